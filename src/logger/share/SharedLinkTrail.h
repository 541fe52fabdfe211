#pragma once
// The audit trail's lines of the writes relayed through the shared links, written by a thread of
// their own. The trail's lock is shared with other processes (the window, kalvora-cli, another
// logger), and one of them may hold it for long: the bus's thread must never wait on it, or the
// readings stop. So the bus's thread hands a write's "sending" line over and waits for it a short
// while at most; a line not written by then refuses the write (it never goes on the bus), and the
// line is not written later. The writer waits for the lock a shorter while still for a
// "sending" line, so that a held lock is told to the client at once. An answer's line is handed
// over and not waited for: the writer waits for the lock as long as the logger runs, and lines
// keep their order.
#include "core/audit/AuditTrail.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class SharedLinkTrail {
public:
    // How long a write waits for its "sending" line: a free lock and a synced line take
    // milliseconds; beyond this, the readings would lag.
    static constexpr std::chrono::milliseconds kSendingBound{1000};
    // How long the writer waits for a lock another process holds, for a "sending" line.
    static constexpr std::chrono::milliseconds kLockBound{250};

    explicit SharedLinkTrail(QString folder);
    // Writes what waits, where the lock is free; gives up on the rest, with a warning.
    ~SharedLinkTrail();
    SharedLinkTrail(const SharedLinkTrail &) = delete;
    SharedLinkTrail &operator=(const SharedLinkTrail &) = delete;

    // The "sending" line of a write, once it is written and synced. Throws InOutError when it
    // could not be, or not within `bound`. A line that went to disk just after the bound is
    // completed by a line saying the write was not sent.
    AuditHead recordSending(const AuditRecord &sending,
                            std::chrono::milliseconds bound = kSendingBound);
    // The chamber's answer to the write whose "sending" line is `sending`, at `sequence`.
    void recordAnswer(const AuditRecord &sending, qint64 sequence, const QString &outcome);

private:
    struct Line {
        AuditRecord record;
        bool sending = false;
        // Under mutex_:
        bool givenUp = false; // the bus's thread waits no more: the write is refused
        std::optional<AuditHead> head;
        std::optional<QString> error;
    };

    void writeLines();
    std::optional<AuditHead> append(Line &line);

    const QString folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Line>> waiting_; // under mutex_
    bool stopping_ = false;                     // under mutex_
    std::thread writer_;
};

// The line of an answer: who and which write, without the frames and values (they are on the
// line it completes) and without a reading.
AuditRecord AuditAnswerRecord(const AuditRecord &sending, qint64 sequence, const QString &outcome);
