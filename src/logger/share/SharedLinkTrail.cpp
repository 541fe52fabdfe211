#include "logger/share/SharedLinkTrail.h"

#include "command/CliError.h"
#include "core/logs/Errors.h"
#include "platform/AuditFile.h"

#include <QDateTime>
#include <QJsonObject>

SharedLinkTrail::SharedLinkTrail(QString folder)
    : folder_(std::move(folder)), writer_([this] { writeLines(); }) {}

SharedLinkTrail::~SharedLinkTrail() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

AuditHead SharedLinkTrail::recordSending(const AuditRecord &sending,
                                         std::chrono::milliseconds bound) {
    auto line = std::make_shared<Line>();
    line->record = sending;
    line->sending = true;
    std::unique_lock lock(mutex_);
    waiting_.push_back(line);
    changed_.notify_all();
    if (!changed_.wait_for(lock, bound, [&line] { return line->head || line->error; })) {
        line->givenUp = true;
        throw InOutError(QStringLiteral("The audit trail cannot be written (%1: the line was not "
                                        "written within %2 s: the trail's lock held, or a slow "
                                        "disk); nothing was sent")
                             .arg(folder_, QString::number(bound.count() / 1000.0)));
    }
    if (line->error)
        throw InOutError(*line->error);
    return *line->head;
}

void SharedLinkTrail::recordAnswer(const AuditRecord &sending, qint64 sequence,
                                   const QString &outcome) {
    auto line = std::make_shared<Line>();
    line->record = AuditAnswerRecord(sending, sequence, outcome);
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(line));
    }
    changed_.notify_all();
}

void SharedLinkTrail::writeLines() {
    for (;;) {
        std::shared_ptr<Line> line;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty())
                return;
            line = waiting_.front();
            waiting_.pop_front();
            if (line->givenUp)
                continue;
        }
        const std::optional<AuditHead> head = append(*line);
        bool late = false;
        {
            std::lock_guard lock(mutex_);
            late = line->sending && line->givenUp;
        }
        // Written just after the bus's thread stopped waiting: the write was refused, and the
        // trail must not leave it looking sent.
        if (late && head) {
            Line notSent;
            notSent.record = AuditAnswerRecord(line->record, head->sequence,
                                               kAuditLineTooLate);
            append(notSent);
        }
    }
}

std::optional<AuditHead> SharedLinkTrail::append(Line &line) {
    // While another process holds the lock: a "sending" line a short while, an answer's as long
    // as the logger runs.
    const auto lockUntil = std::chrono::steady_clock::now() + kLockBound;
    const auto keepWaiting = [this, &line, lockUntil] {
        if (line.sending && std::chrono::steady_clock::now() >= lockUntil)
            return false;
        std::lock_guard lock(mutex_);
        return !stopping_ && !(line.sending && line.givenUp);
    };
    std::optional<AuditHead> head;
    std::optional<QString> error;
    try {
        head = AppendAuditRecord(folder_, line.record, keepWaiting);
    } catch (const KalvoraError &failure) {
        error = failure.message();
    } catch (const std::exception &failure) { // the thread must go on, whatever the cause
        error = QString::fromLocal8Bit(failure.what());
    }
    {
        std::lock_guard lock(mutex_);
        line.head = head;
        line.error = error;
    }
    changed_.notify_all();
    // A refused write is told by the bus's thread; a lost answer's line only here.
    if (error && !line.sending)
        PrintWarning(QStringLiteral("--share %1: %2")
                         .arg(line.record.who.value(QLatin1String("link")).toString(), *error));
    return head;
}

AuditRecord AuditAnswerRecord(const AuditRecord &sending, qint64 sequence, const QString &outcome) {
    QJsonObject what;
    for (const char *key : {"chamber", "command", "words"})
        what.insert(QLatin1String(key), sending.what.value(QLatin1String(key)));
    return {QDateTime::currentDateTime(),
            sending.who,
            what,
            QJsonValue(),
            outcome,
            QString(),
            sequence};
}
