#include "platform/CappedFileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CappedFileRead Failed(int error) {
    CappedFileRead read;
    read.error = qt_error_string(error);
    return read;
}

// Opened without waiting for a FIFO's writer, then reading as usual (blocking).
int OpenForReading(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fd;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Up to cap + 1 bytes, so that one byte past the cap tells a file that does not fit.
CappedFileRead ReadUpTo(int fd, qint64 cap) {
    CappedFileRead read;
    QByteArray buffer(cap + 1, Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, size_t(buffer.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failed(errno);
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > cap) {
        read.tooLarge = true;
        return read;
    }
    buffer.truncate(filled);
    read.bytes = buffer;
    return read;
}

} // namespace

CappedFileRead ReadFileCapped(const QString &path, qint64 cap) {
    const int fd = OpenForReading(path);
    if (fd < 0)
        return Failed(errno);
    struct stat status{};
    CappedFileRead read;
    if (::fstat(fd, &status) != 0)
        read = Failed(errno);
    else if (S_ISDIR(status.st_mode))
        read = Failed(EISDIR);
    else if (S_ISREG(status.st_mode) && status.st_size > cap)
        read.tooLarge = true; // known without reading it
    else
        read = ReadUpTo(fd, cap);
    ::close(fd);
    return read;
}
