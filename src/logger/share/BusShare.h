#pragma once
// The logger's bus shared with other masters: each --share path links a pseudo-terminal that a
// client (the window program, kalvora-cli, any Modbus RTU master) opens as if it were the bus.
// A thread reads the clients and frames their requests; the logger's thread sends each valid
// one on the real bus between its own tries (serve()), one try, and hands the reply, or
// silence, back to that client only. What waits on a link, and what a newer request does to it,
// is core/sharing/ClientRequestQueue; after a write, the client's next request keeps the pause the
// client kept (core/sharing/ClientPacing). The logger's records come first: a client's request goes
// on the bus only while the logger's rounds keep their period (core/sharing/LoggerRoundsFirst).
// Each write a client sends goes on record in the audit trail before it goes on the bus, with the
// link's user (docs/audit.md); a write whose line cannot be written, or not soon enough, is not
// relayed (logger/share/SharedLinkTrail).
#include "command/Bus.h"
#include "logger/EventJournal.h"
#include "logger/metrics/SharedLinkMetrics.h"
#include "logger/share/SharedLinkTrail.h"

#include "core/audit/AuditTrail.h"
#include "core/sharing/ClientPacing.h"
#include "core/sharing/ClientRequestFramer.h"
#include "core/sharing/ClientRequestQueue.h"
#include "core/sharing/DropWarningPacing.h"
#include "core/sharing/LoggerRoundsFirst.h"
#include "core/readings/ReadingValues.h"
#include "core/sharing/SharedLinkOption.h"
#include "platform/EventSignal.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <span>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

class SharedTerminal;

class BusShare {
public:
    using Clock = std::chrono::steady_clock;

    // Makes every link (its pty given to the group dialout, mode 0660, or to the link's user
    // alone) and starts reading. The audit trail of the relayed writes goes to `trailFolder`.
    // Throws CliError(kExitFile) when a link cannot be made, naming it; a link that points at a
    // pty another running program holds (another logger's link) is never taken over.
    // A client's write (function 16) that went on the bus, and the chamber's answer.
    using Wrote = std::function<void(const QString &link, std::span<const std::uint8_t> frame,
                                     const ExchangeResult &result)>;
    BusShare(const std::vector<SharedLinkOption> &links, Bus &bus, EventJournal &journal,
             const QString &trailFolder, Wrote wrote = {});
    // Stops reading and removes every link that still points at its own pty.
    ~BusShare();
    BusShare(const BusShare &) = delete;
    BusShare &operator=(const BusShare &) = delete;

    // Readable when a request may go; serve() empties it.
    int wakeFd() const { return wake_.fd(); }
    // Sends each link's waiting request once, links in turn, and hands back the replies. From
    // the thread that owns the bus only, as are the two below.
    void serve();
    // The logger's round begins; it must end by nextRoundAt, when the next one is due.
    void roundStarts(Clock::time_point nextRoundAt);
    // The logger's round has ended; the next one is due at nextRoundAt.
    void roundEnded(Clock::time_point nextRoundAt);
    // Warns on stderr and in the journal, once for each link, when rounds due every `period`
    // can never leave a client's request room on the bus, and says which options to change.
    void warnIfClientsNeverGo(std::chrono::seconds period);
    // Each link's requests by result, drops by reason, bus and queue time, for /metrics.
    std::vector<SharedLinkMetrics> metrics() const;
    // The logger's last good reading of a chamber, the "before" of a write's trail line.
    void readingSeen(int chamber, const ReadingValues &values, const QDateTime &at);

private:
    struct Link {
        QString path;
        QString user;                // empty: the link is not made for one user
        std::optional<unsigned> uid; // of the user
        std::unique_ptr<SharedTerminal> terminal;
        ClientRequestFramer framer; // the reader's thread only
        Clock::time_point lastByteAt;
        ClientRequestQueue waiting;             // under mutex_
        std::optional<Clock::time_point> dueAt; // under mutex_: the first waiting may go then
        SharedLinkMetrics counts;               // under mutex_; its path left empty
        bool dropWarned = false;
        ClientPacing pacing;             // the bus's thread only
        DropWarningPacing staleWarnings; // the bus's thread only
    };

    void readClients();
    void take(Link &link, std::vector<ClientFrame> frames);
    // Under mutex_: the link's waiting requests that went stale, taken off the queue.
    std::vector<ClientRequestQueue::Request> takeStale(Link &link, Clock::time_point now);
    // Under mutex_: the link's first waiting request, taken when it may go on the bus now.
    std::optional<ClientRequestQueue::Request> takeIfMayGo(Link &link, Clock::time_point now);
    void tellStale(Link &link, const ClientRequestQueue::Request &request, Clock::time_point now);
    void relay(Link &link, ClientRequestQueue::Request request);
    // The trail's "sending" line of a write from `link`.
    AuditRecord sendingRecord(const Link &link, std::span<const std::uint8_t> frame) const;
    QJsonValue before(int chamber) const;

    Bus &bus_;
    EventJournal &journal_;
    const QJsonObject processWho_; // the logger's user, host, program and pid
    SharedLinkTrail trail_;
    Wrote wrote_;
    struct LastReading {
        ReadingValues values;
        QDateTime at;
    };
    std::map<int, LastReading> lastReadings_; // the bus's thread only
    std::vector<std::unique_ptr<Link>> links_;
    std::size_t nextLink_ = 0;
    LoggerRoundsFirst rounds_; // the bus's thread only
    EventSignal wake_;
    EventSignal stop_;
    EventSignal poke_; // a link got a time to be due: the reader looks at its timing again
    mutable std::mutex mutex_;
    std::thread reader_;
};
