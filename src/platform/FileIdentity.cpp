#include "FileIdentity.h"

#include <QFile>
#include <sys/stat.h>

std::optional<FileIdentity> IdentityOfFile(const QString &path) {
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<FileStamp> StampOfFile(const QString &path) {
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    const auto nanoseconds = [](const timespec &t) {
        return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return FileStamp{{status.st_dev, status.st_ino}, static_cast<qint64>(status.st_size),
                     nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}
