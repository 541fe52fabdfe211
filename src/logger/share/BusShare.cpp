#include "logger/share/BusShare.h"

#include "logger/share/ClientRelay.h"
#include "logger/ClientWriteEvent.h"

#include "logger/share/ExceptionFrame.h"

#include "core/readings/ReadingReport.h"
#include "core/audit/AuditCommands.h"
#include "core/logs/Errors.h"
#include "core/protocol/BusAddress.h"
#include "core/protocol/ModbusRtu.h"
#include "platform/AuditFile.h"
#include "platform/ReadableWait.h"
#include "platform/SharedTerminal.h"

#include <QFile>
#include <QJsonObject>

#include <system_error>

namespace {

using Outcome = ExchangeResult::Outcome;

// A gateway's answer: the way to the chamber is closed to this request.
constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;

const char *DropReason(ClientVerdict verdict) {
    switch (verdict) {
    case ClientVerdict::Damaged:
        return "damaged";
    case ClientVerdict::Unsupported: {
        static const QByteArray text =
            QStringLiteral("unsupported (only function 4 or 16 to chambers 0 to %1)")
                .arg(kHighestBusAddress)
                .toLatin1();
        return text.constData();
    }
    case ClientVerdict::Incomplete:
        return "incomplete";
    case ClientVerdict::Request:
        break;
    }
    return "";
}

} // namespace

BusShare::BusShare(const std::vector<SharedLinkOption> &links, Bus &bus, EventJournal &journal,
                   const QString &trailFolder, Wrote wrote) try
    : bus_(bus), journal_(journal),
      processWho_(CurrentProcessWho(QStringLiteral("kalvora-cli log"))), trail_(trailFolder),
      wrote_(std::move(wrote)) {
    for (const SharedLinkOption &option : links) {
        const QString &path = option.path;
        auto link = std::make_unique<Link>();
        link->path = path;
        link->user = option.user;
        if (!option.user.isEmpty() && !(link->uid = UserIdOf(option.user)))
            throw CliError{kExitUsage,
                           QStringLiteral("--share %1: there is no user %2").arg(path, option.user)};
        std::string warning;
        try {
            link->terminal = std::make_unique<SharedTerminal>(QFile::encodeName(path).toStdString(),
                                                              &warning, link->uid);
        } catch (const SharedTerminal::Refused &refused) {
            throw CliError{kExitFile,
                           QStringLiteral("--share %1").arg(QFile::decodeName(refused.what()))};
        }
        if (!warning.empty())
            PrintWarning(
                QStringLiteral("--share %1: %2").arg(path, QString::fromLocal8Bit(warning)));
        links_.push_back(std::move(link));
    }
    reader_ = std::thread([this] { readClients(); });
} catch (const std::system_error &error) {
    throw CliError{1, QStringLiteral("--share: %1").arg(QString::fromLocal8Bit(error.what()))};
}

BusShare::~BusShare() {
    stop_.notify();
    reader_.join();
}

// The clients' side: bytes are read as they come, so that a pause between them is seen where it
// happens and a torn request is told from a whole one.
void BusShare::readClients() {
    const std::size_t n = links_.size();
    // Each link's client side and its watch of openings and closings, then poke and stop.
    std::vector<int> fds;
    for (const auto &link : links_) {
        fds.push_back(link->terminal->clientFd());
        fds.push_back(link->terminal->watchFd());
    }
    fds.push_back(poke_.fd());
    fds.push_back(stop_.fd());
    while (true) {
        std::optional<Clock::time_point> nextAt;
        const auto earliest = [&nextAt](Clock::time_point at) {
            nextAt = nextAt ? std::min(*nextAt, at) : at;
        };
        {
            std::lock_guard lock(mutex_);
            bool due = false;
            for (const auto &link : links_) {
                if (link->dueAt && *link->dueAt <= Clock::now()) {
                    link->dueAt.reset();
                    due = true;
                }
                if (link->dueAt)
                    earliest(*link->dueAt);
            }
            if (due)
                wake_.notify();
        }
        for (const auto &link : links_)
            if (link->framer.hasPending())
                earliest(link->lastByteAt + ClientRequestFramer::kSilence);
        const std::optional<std::vector<bool>> ready = WaitReadable(fds, nextAt);
        if (!ready || (*ready)[2 * n + 1])
            return;
        if ((*ready)[2 * n])
            poke_.clear();
        for (std::size_t i = 0; i < n; ++i)
            if ((*ready)[2 * i + 1])
                links_[i]->terminal->followClients();
        const auto now = Clock::now();
        for (std::size_t i = 0; i < n; ++i) {
            Link &link = *links_[i];
            if ((*ready)[2 * i]) {
                std::uint8_t chunk[512];
                if (const std::size_t got = link.terminal->readClient(chunk); got > 0) {
                    link.lastByteAt = now;
                    take(link, link.framer.feed(std::span(chunk, got)));
                    continue;
                }
            }
            if (link.framer.hasPending() && now >= link.lastByteAt + ClientRequestFramer::kSilence)
                take(link, link.framer.lineFellSilent());
        }
    }
}

void BusShare::take(Link &link, std::vector<ClientFrame> frames) {
    bool queued = false;
    for (ClientFrame &frame : frames) {
        std::unique_lock lock(mutex_);
        SharedLinkMetrics &c = link.counts;
        if (frame.verdict == ClientVerdict::Request) {
            switch (link.waiting.add(std::move(frame.bytes), link.lastByteAt,
                                     link.terminal->client())) {
            case ClientRequestQueue::Added::QueuedReplacingOlder:
                ++c.replaced;
                [[fallthrough]];
            case ClientRequestQueue::Added::Queued:
                queued = true;
                break;
            case ClientRequestQueue::Added::Overflow:
                ++c.overflow;
                break;
            }
            continue;
        }
        ++(frame.verdict == ClientVerdict::Damaged       ? c.damaged
           : frame.verdict == ClientVerdict::Unsupported ? c.unsupported
                                                         : c.incomplete);
        const bool warn = !link.dropWarned;
        link.dropWarned = true;
        lock.unlock();
        if (warn)
            PrintWarning(QStringLiteral("--share %1: dropped a request that is %2; it never "
                                        "reaches the bus (further drops are only counted)")
                             .arg(link.path, QLatin1String(DropReason(frame.verdict))));
    }
    if (queued)
        wake_.notify();
}

void BusShare::roundStarts(Clock::time_point nextRoundAt) {
    rounds_.roundStarted(Clock::now(), nextRoundAt);
}

void BusShare::roundEnded(Clock::time_point nextRoundAt) {
    rounds_.roundEnded(Clock::now(), nextRoundAt);
    // What waited for the round goes now, if it still ends before the next.
    std::lock_guard lock(mutex_);
    for (const auto &link : links_)
        if (!link->waiting.empty())
            wake_.notify();
}

// The shortest request a client may send (one register read) against the most room the
// logger's rounds ever leave it.
void BusShare::warnIfClientsNeverGo(std::chrono::seconds period) {
    using std::chrono::milliseconds;
    const milliseconds timeout = bus_.options().timeout;
    const Clock::duration shortest =
        LongestTry(BuildReadRequest(0, kReadInputRegisters, 1), timeout);
    if (LoggerRoundsFirst::clientCanEverGo(period, shortest))
        return;
    const milliseconds longestTimeout =
        std::chrono::floor<milliseconds>(period - (shortest - timeout));
    const QString reason =
        QStringLiteral("no client's request can ever go on the bus: its one try may take %1 s "
                       "(--timeout %2), more than a --period of %3 s leaves between the "
                       "logger's rounds, so clients get no answer; give a --period of %4 s or "
                       "more, or a --timeout of %5 ms or less, with room for the round itself")
            .arg(std::chrono::duration<double>(shortest).count(), 0, 'f', 3)
            .arg(timeout.count())
            .arg(period.count())
            .arg(std::chrono::ceil<std::chrono::seconds>(shortest).count())
            .arg(longestTimeout.count());
    for (const auto &link : links_) {
        PrintWarning(QStringLiteral("--share %1: %2").arg(link->path, reason));
        journal_.write(QStringLiteral("share_warning"),
                       {{QStringLiteral("link"), link->path}, {QStringLiteral("reason"), reason}});
    }
}

void BusShare::serve() {
    wake_.clear();
    // One request of each link, starting after the link served last: no client waits behind
    // another's second request.
    const std::size_t total = links_.size();
    const std::size_t first = nextLink_;
    bool more = false;
    for (std::size_t k = 0; k < total; ++k) {
        Link &link = *links_[(first + k) % total];
        std::vector<ClientRequestQueue::Request> stale;
        std::optional<ClientRequestQueue::Request> request;
        Clock::time_point now;
        {
            std::lock_guard lock(mutex_);
            now = Clock::now();
            stale = takeStale(link, now);
            request = takeIfMayGo(link, now);
            more = more || (request && !link.waiting.empty());
        }
        for (const ClientRequestQueue::Request &dropped : stale)
            tellStale(link, dropped, now);
        if (!request)
            continue;
        nextLink_ = (first + k + 1) % total;
        relay(link, std::move(*request));
    }
    if (more)
        wake_.notify();
}

std::vector<ClientRequestQueue::Request> BusShare::takeStale(Link &link, Clock::time_point now) {
    std::vector<ClientRequestQueue::Request> stale;
    while (!link.waiting.empty() &&
           ClientRequestQueue::isStale(link.pacing.dueFor(link.waiting.front().arrivedAt), now)) {
        stale.push_back(link.waiting.takeFront());
        ++link.counts.stale;
    }
    return stale;
}

std::optional<ClientRequestQueue::Request> BusShare::takeIfMayGo(Link &link,
                                                                 Clock::time_point now) {
    if (link.waiting.empty())
        return std::nullopt;
    const Clock::time_point dueAt = link.pacing.dueFor(link.waiting.front().arrivedAt);
    if (now < dueAt) {
        link.dueAt = dueAt;
        poke_.notify();
        return std::nullopt;
    }
    // Held for the logger's round: roundStarts() and roundEnded() bring it back.
    if (!rounds_.clientMayGo(now, LongestTry(link.waiting.front().bytes, bus_.options().timeout)))
        return std::nullopt;
    link.dueAt.reset();
    return link.waiting.takeFront();
}

// A stale request was never sent: no trail line, no client_write, only this report. The client
// heard nothing, as from a silent chamber; the one who runs the logger must hear why.
void BusShare::tellStale(Link &link, const ClientRequestQueue::Request &request,
                         Clock::time_point now) {
    const DropWarningPacing::Verdict verdict = link.staleWarnings.dropped(now);
    if (!verdict.tell)
        return;
    const int chamber = request.bytes[0];
    const int function = request.bytes[1];
    const qint64 waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - request.arrivedAt).count();
    const QString what = function == kWriteMultipleRegisters ? QStringLiteral("a write to")
                                                             : QStringLiteral("a read of");
    QString text = QStringLiteral("--share %1: %2 chamber %3 waited %4 s for the bus and was "
                                  "dropped unsent: the logger's rounds come first (a longer "
                                  "--period or a shorter --timeout leaves clients more room)")
                       .arg(link.path, what)
                       .arg(chamber)
                       .arg(waitedMs / 1000.0, 0, 'f', 1);
    text += verdict.leftOut
                ? QStringLiteral("; %1 more dropped since the last told").arg(verdict.leftOut)
                : QStringLiteral("; later drops on this link are told at most once a minute");
    PrintWarning(text);
    QJsonObject members{{QStringLiteral("link"), link.path},
                        {QStringLiteral("chamber"), chamber},
                        {QStringLiteral("function"), function},
                        {QStringLiteral("waited_ms"), waitedMs}};
    if (verdict.leftOut)
        members.insert(QStringLiteral("left_out"), static_cast<qint64>(verdict.leftOut));
    journal_.write(QStringLiteral("client_request_dropped"), members);
}

void BusShare::relay(Link &link, ClientRequestQueue::Request request) {
    // The request still goes when its client has closed the link meanwhile: a client may send a
    // write and leave without waiting for the answer, as on a line of its own. The answer then
    // goes to no one: the next client would take it for the answer to its own request.
    const auto askerGone = [&] { return link.terminal->client() != request.client; };
    const std::vector<std::uint8_t> &frame = request.bytes;
    const bool isWrite = frame[1] == kWriteMultipleRegisters;
    std::optional<AuditRecord> sending;
    std::optional<AuditHead> sendingHead;
    if (isWrite) {
        try {
            sending = sendingRecord(link, frame);
            sendingHead = trail_.recordSending(*sending);
        } catch (const KalvoraError &error) {
            // A write that would leave no trace is not passed on: the client hears a gateway
            // that cannot reach the chamber.
            if (!askerGone())
                link.terminal->writeReply(
                    ExceptionFrame(frame[0], frame[1], kGatewayPathUnavailable));
            {
                std::lock_guard lock(mutex_);
                ++link.counts.notSent;
            }
            PrintWarning(QStringLiteral("--share %1: %2").arg(link.path, error.message()));
            journal_.write(QStringLiteral("client_write_refused"),
                           {{QStringLiteral("link"), link.path},
                            {QStringLiteral("chamber"), frame[0]},
                            {QStringLiteral("reason"), error.message()}});
            return;
        }
    }
    const auto startedAt = Clock::now();
    if (isWrite)
        link.pacing.wrote(request.arrivedAt, startedAt);
    const RelayedAnswer answer = RelayOnce(bus_, frame);
    const auto endedAt = Clock::now();
    if (!answer.toClient.empty() && !askerGone())
        link.terminal->writeReply(answer.toClient);
    rounds_.clientExchanged(endedAt - startedAt);
    {
        std::lock_guard lock(mutex_);
        SharedLinkMetrics &c = link.counts;
        // A line that never fell quiet took no request: not sent, as a lost port.
        if (answer.result.outcome == Outcome::LineNeverQuiet ||
            !c.sent.count(answer.result.outcome))
            ++c.notSent;
        c.busSeconds += std::chrono::duration<double>(endedAt - startedAt).count();
        c.waitSeconds += std::chrono::duration<double>(startedAt - request.arrivedAt).count();
    }
    if (isWrite) {
        if (wrote_)
            wrote_(link.path, frame, answer.result);
        // The frame went out: should its answer's line fail, the trail's thread tells it, and
        // the first line stands for the write.
        trail_.recordAnswer(*sending, sendingHead->sequence,
                            answer.result.outcome == Outcome::Ok ? QStringLiteral("ok")
                                                                 : OutcomeText(answer.result));
    }
}

AuditRecord BusShare::sendingRecord(const Link &link, std::span<const std::uint8_t> frame) const {
    const Frame bytes(frame.begin(), frame.end());
    QJsonObject who = processWho_;
    // Never a guess: only a link made for one user names a person.
    who.insert(QStringLiteral("user"), link.user.isEmpty() ? QStringLiteral("unknown") : link.user);
    who.insert(QStringLiteral("uid"),
               link.uid ? QJsonValue(static_cast<qint64>(*link.uid)) : QJsonValue());
    who.insert(QStringLiteral("link"), link.path);
    return {QDateTime::currentDateTime(), who, RelayedWriteWhat(bytes), before(bytes[0]),
            QStringLiteral("sending"), QString(), std::nullopt};
}

void BusShare::readingSeen(int chamber, const ReadingValues &values, const QDateTime &at) {
    lastReadings_[chamber] = {values, at};
}

QJsonValue BusShare::before(int chamber) const {
    const auto last = lastReadings_.find(chamber);
    if (last == lastReadings_.end())
        return QJsonValue();
    QJsonObject reading = ReadingJsonObject(chamber, last->second.values);
    reading.remove(QStringLiteral("address"));
    reading.insert(QStringLiteral("read_utc"), last->second.at.toUTC().toString(Qt::ISODateWithMs));
    reading.insert(QStringLiteral("age_s"),
                   last->second.at.msecsTo(QDateTime::currentDateTime()) / 1000.0);
    return reading;
}

std::vector<SharedLinkMetrics> BusShare::metrics() const {
    std::lock_guard lock(mutex_);
    std::vector<SharedLinkMetrics> metrics;
    for (const auto &link : links_) {
        metrics.push_back(link->counts);
        metrics.back().path = link->path;
    }
    return metrics;
}
