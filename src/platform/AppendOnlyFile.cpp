#include "platform/AppendOnlyFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenForAppending(const QString &path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0644);
}

qint64 AppendInOneWrite(int fd, const QByteArray &bytes) {
    ssize_t written = 0;
    do
        written = ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (written < 0 && errno == EINTR);
    return written;
}

void CloseAppended(int fd) { ::close(fd); }

int OpenRegularForAppending(const QString &path, QString *whyNot) {
    struct stat folder {};
    const bool groupWrites =
        ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0 &&
        (folder.st_mode & S_IWGRP);
    // Read too: the last byte tells whether a line was left unfinished.
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               groupWrites ? 0664 : 0644);
    if (fd < 0) {
        *whyNot = errno == ELOOP ? QStringLiteral("a symbolic link, which is never followed")
                                 : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *whyNot = QStringLiteral("not a regular file");
        return -1;
    }
    return fd;
}

bool EndsWithLineEnd(int fd) {
    struct stat status {};
    char last = '\n';
    if (::fstat(fd, &status) == 0 && status.st_size > 0 &&
        ::pread(fd, &last, 1, status.st_size - 1) != 1)
        return true; // unreadable: no reason to think a line was left open
    return last == '\n';
}
