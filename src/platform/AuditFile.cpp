#include "platform/AuditFile.h"

#include "core/logs/Errors.h"
#include "platform/LogFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void FailBecause(const QString &path, const QString &reason) {
    throw AuditTrailError(QStringLiteral("%1: %2").arg(path, reason));
}

[[noreturn]] void Fail(const QString &path, int errorNumber) {
    FailBecause(path, InOutErrorMessage(errorNumber));
}

// Who may write the folder may append to the trail and take its lock: in a folder its group
// may write (operators who share one trail), the group too; elsewhere the owner alone. The
// umask applies as ever. A reader of the folder (a log folder its group reads) cannot open the
// lock, and so cannot hold it and stall the writers.
struct TrailModes {
    mode_t trail;
    mode_t lock;
};

TrailModes ModesIn(const QString &folder) {
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        Fail(folder, errno);
    if (status.st_mode & S_IWGRP)
        return {0664, 0660};
    return {0644, 0600};
}

// A file of the trail's folder: never reached through a symbolic link planted in its place, and
// only a regular file (a FIFO or a device would stall or mislead the writer).
Descriptor OpenTrailFile(const QString &path, int flags, mode_t mode = 0) {
    Descriptor fd(::open(QFile::encodeName(path).constData(),
                         flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (fd.get() < 0 && errno == ELOOP)
        FailBecause(path, QStringLiteral("a symbolic link, which the trail never follows"));
    if (fd.get() < 0)
        Fail(path, errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        Fail(path, errno);
    if (!S_ISREG(status.st_mode))
        FailBecause(path, QStringLiteral("not a regular file"));
    return fd;
}

QByteArray ReadAll(int fd, const QString &path) {
    QByteArray bytes;
    char chunk[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(path, errno);
        if (got == 0)
            return bytes;
        bytes.append(chunk, got);
        at += got;
    }
}

QByteArray ReadFile(const QString &path) {
    const Descriptor fd = OpenTrailFile(path, O_RDONLY);
    return ReadAll(fd.get(), path);
}

void WriteWhole(int fd, const QByteArray &bytes, const QString &path) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            Fail(path, errno);
        done += written;
    }
}

// The head of the newest earlier month's file in the folder; none for the first file.
AuditHead HeadBefore(const QString &folder, const QString &fileName) {
    QStringList earlier =
        QDir(folder).entryList({QStringLiteral("audit-*.jsonl")}, QDir::Files, QDir::Name);
    earlier.erase(std::remove_if(earlier.begin(), earlier.end(),
                                 [&fileName](const QString &name) { return name >= fileName; }),
                  earlier.end());
    for (qsizetype i = earlier.size() - 1; i >= 0; --i)
        if (const auto head = LastAuditHead(ReadFile(QDir(folder).filePath(earlier[i]))))
            return *head;
    return {};
}

// Every entry of the folder named like a trail file, whatever it is: a planted link or folder
// at the newest month's name is refused rather than passed by.
QStringList TrailNames(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("audit-*.jsonl")},
                                  QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

class FolderLock {
public:
    FolderLock(const QString &folder, mode_t mode, const AuditLockWait &keepWaiting)
        : path_(QDir(folder).filePath(QStringLiteral(".audit.lock"))),
          fd_(OpenTrailFile(path_, O_RDONLY | O_CREAT, mode)) {
        narrow(mode);
        take(keepWaiting);
    }
    // Closing the descriptor releases the lock.

private:
    // A lock file of ours left wider than its folder allows (by an earlier version, or by hand).
    void narrow(mode_t mode) {
        struct stat status {};
        if (::fstat(fd_.get(), &status) == 0 && status.st_uid == ::geteuid() &&
            (status.st_mode & 07777 & ~mode) != 0)
            (void)::fchmod(fd_.get(), status.st_mode & mode);
    }

    void take(const AuditLockWait &keepWaiting) {
        for (;;) {
            if (::flock(fd_.get(), keepWaiting ? LOCK_EX | LOCK_NB : LOCK_EX) == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                Fail(path_, errno);
            if (!keepWaiting())
                FailBecause(path_, QStringLiteral("held by another process"));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    QString path_;
    Descriptor fd_;
};

} // namespace

AuditTrailError::AuditTrailError(const QString &place)
    : InOutError(
          QStringLiteral("The audit trail cannot be written (%1); nothing was sent").arg(place)),
      place_(place) {}

QString AuditSettingsPath() {
    const QString path = qEnvironmentVariable("KALVORA_CONFIG");
    return path.isEmpty() ? QStringLiteral("/etc/kalvora/audit.conf") : path;
}

AuditSettings ReadAuditSettings() {
    const QString path = AuditSettingsPath();
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        AuditSettings unreadable;
        unreadable.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return unreadable;
    }
    return ParseAuditSettings(QString::fromUtf8(file.readAll()), path);
}

QString UserName(unsigned uid) {
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

std::optional<unsigned> UserIdOf(const QString &name) {
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(QFile::encodeName(name).constData(), &entry, buffer.data(), buffer.size(),
                     &found) != 0 ||
        !found)
        return std::nullopt;
    return found->pw_uid;
}

QJsonObject CurrentProcessWho(const QString &program) {
    const uid_t uid = ::getuid();
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const QString name = UserName(uid);
    return {{QStringLiteral("user"), name.isEmpty() ? QStringLiteral("unknown") : name},
            {QStringLiteral("uid"), static_cast<qint64>(uid)},
            {QStringLiteral("host"), QString::fromLocal8Bit(host)},
            {QStringLiteral("program"), program},
            {QStringLiteral("pid"), static_cast<qint64>(::getpid())}};
}

AuditHead AppendAuditRecord(const QString &folder, const AuditRecord &record,
                            const AuditLockWait &keepWaiting) {
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
    if (made)
        Fail(folder, made.value());
    const TrailModes modes = ModesIn(folder);
    const FolderLock lock(folder, modes.lock, keepWaiting);
    const QString fileName = AuditFileForLine(record.moment.toUTC().date(), TrailNames(folder));
    const QString path = QDir(folder).filePath(fileName);
    const bool existed = QFile::exists(path);
    const Descriptor fd = OpenTrailFile(path, O_RDWR | O_APPEND | O_CREAT, modes.trail);
    const QByteArray bytes = ReadAll(fd.get(), path);
    const std::optional<AuditHead> own = LastAuditHead(bytes);
    const AuditHead previous = own ? *own : HeadBefore(folder, fileName);
    const QByteArray text = AuditLine(previous, record);
    QByteArray line = text + '\n';
    // A line cut short by a power cut is ended, so that ours starts a line of its own.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        line.prepend('\n');
    WriteWhole(fd.get(), line, path);
    if (::fsync(fd.get()) != 0)
        Fail(path, errno);
    if (!existed) {
        // The new file's name must survive a power cut as well as its line.
        const Descriptor directory(
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory.get() >= 0)
            ::fsync(directory.get());
    }
    return AuditHead{previous.sequence + 1, AuditLineHash(text)};
}
