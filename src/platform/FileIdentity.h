#pragma once
// Which file a path names, as the file system tells it: two names (a hard link, a symbolic
// link, "./x" and "x") that lead to one file have one identity.
#include <QString>
#include <QtGlobal>
#include <optional>
#include <sys/types.h>

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

// Follows symbolic links; empty when nothing can be reached by that name.
std::optional<FileIdentity> IdentityOfFile(const QString &path);

// What one stat tells of a file's contents having changed: its identity, size and the times of
// its last change, in nanoseconds. Raw numbers, no local time: the time zone is read by no one
// but the clock that serialises it.
struct FileStamp {
    FileIdentity identity;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 statusChangedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

// Follows symbolic links; empty when nothing can be reached by that name.
std::optional<FileStamp> StampOfFile(const QString &path);
