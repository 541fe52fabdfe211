#pragma once
// Reading a file whole, but never more than a cap: a device without end (/dev/zero), a pipe or a
// huge file costs at most the cap in memory and time.
#include <QByteArray>
#include <QString>

struct CappedFileRead {
    QByteArray bytes;      // the whole file when it fits the cap; empty otherwise
    bool tooLarge = false; // the file holds more than the cap
    QString error;         // why it could not be opened or read ("No such file or directory")
};

// A FIFO without a writer reads as empty rather than holding the open.
CappedFileRead ReadFileCapped(const QString &path, qint64 cap);
