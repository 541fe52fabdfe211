#pragma once
// A file written only at its end, each piece in one write: O_APPEND keeps the pieces whole even
// beside another writer, so that a reader following the file never sees two pieces mixed.
#include <QByteArray>
#include <QString>

// Opens `path` for appending, creating it (mode 0644). -1 with errno set when it cannot.
int OpenForAppending(const QString &path);
// Writes all of `bytes` in one write, again when a signal interrupts it: how many went in (fewer
// on a full disk), or -1 with errno set.
qint64 AppendInOneWrite(int fd, const QByteArray &bytes);
void CloseAppended(int fd);

// Opens `path` for appending beside another writer of the same file, as a file of a folder that
// others may write too: never through a symbolic link put in its place, and only a regular file (a
// FIFO would stall the writer). A new file is made for the folder's group to append to where the
// group may write the folder (0664, else 0644, less the umask), so that the other writer keeps
// its access. -1 with *whyNot set when it cannot.
int OpenRegularForAppending(const QString &path, QString *whyNot);
// Whether the file is empty or ends with a line end: a line appended then stands on its own.
bool EndsWithLineEnd(int fd);
