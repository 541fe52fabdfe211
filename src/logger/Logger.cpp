#include "logger/Logger.h"

#include "command/CliError.h"
#include "command/PortText.h"

#include "core/protocol/ModbusRtu.h"
#include "core/programs/RunEndEstimate.h"
#include "core/readings/ReadingValues.h"

#include <algorithm>
#include <cstring>

namespace {

using Outcome = ExchangeResult::Outcome;

// A silent chamber is still asked at least once a minute: a round may start late, so one
// round short of a minute.
long MaxBackoffRounds(std::chrono::seconds period) {
    return std::max<long>(1, static_cast<long>(std::chrono::seconds(60) / period) - 1);
}

} // namespace

QString MissReason(const ExchangeResult &result) {
    return OutcomeJournalValue(result.outcome, result.exceptionCode);
}

Logger::Logger(const LogSettings &settings, Bus &bus, const LoggerClock &clock,
               LoggerState &state, const KnownPrograms *programs)
    : settings_(settings), bus_(bus), clock_(clock), state_(state), programs_(programs) {
    for (int address : settings_.addresses)
        chambers_.push_back({address, SilentChamberBackoff(MaxBackoffRounds(settings_.period))});
}

Logger::RoundEnd Logger::readRound(AlarmClock::time_point moment) {
    observedAt_ = moment;
    // Silent chambers that fall due together are spread over the rounds, as few a round as
    // still asks each of them within its longest interval: their time-outs must not all land
    // in one round of the live chambers.
    const long maxInterval = MaxBackoffRounds(settings_.period);
    const long backedOff = std::count_if(chambers_.begin(), chambers_.end(),
                                         [](const Chamber &c) { return c.backoff.interval() > 1; });
    const long silentAsksAllowed = std::max<long>(1, (backedOff + maxInterval - 1) / maxInterval);
    long silentAsks = 0;
    RoundEnd end = RoundEnd::Done;
    for (Chamber &c : chambers_) {
        if (!c.backoff.due(round_))
            continue;
        if (c.backoff.interval() > 1 && silentAsks++ >= silentAsksAllowed)
            continue; // stays due: asked in a later round
        if (!read(c)) {
            end = lost_.outcome == Outcome::Stopped ? RoundEnd::Stopped : RoundEnd::PortLost;
            break;
        }
    }
    ++round_;
    return end;
}

bool Logger::read(Chamber &c) {
    const auto request = BuildReadRequest(static_cast<std::uint8_t>(c.address), 4, 15);
    const ExchangeResult result = bus_.exchange(
        request, [this, &c](const ExchangeResult &each) { state_.tried(c.address, each.outcome); });
    switch (result.outcome) {
    case Outcome::Stopped:
    case Outcome::PortLost:
    case Outcome::WriteFailed:
        lost_ = result;
        return false;
    case Outcome::Ok:
        took(c, result.reply);
        c.backoff.answered(round_);
        break;
    default:
        if (result.outcome == Outcome::LineNeverQuiet && !lineNoiseReported_) {
            PrintWarning(QStringLiteral("%1: the line never fell quiet for a request "
                                        "(noise, or a device that keeps sending)")
                             .arg(portText()));
            lineNoiseReported_ = true;
        }
        state_.missed(c.address, clock_.now(), observedAt_, MissReason(result),
                      OutcomeText(result));
        c.backoff.missed(round_);
        break;
    }
    if (result.outcome != Outcome::LineNeverQuiet)
        lineNoiseReported_ = false;
    return true;
}

void Logger::took(Chamber &c, const std::vector<std::uint8_t> &reply) {
    const QDateTime now = clock_.now();
    const ReadingValues values = DecodeReadingValues(reply.data());
    const ProgramInput *table =
        programs_ && values.program
            ? programs_->table(c.address, static_cast<int>(*values.program))
            : nullptr;
    state_.replied(c.address, now, observedAt_, values, EstimateRunEnd(values, table, now));
}

QString Logger::portText() const {
    return PortText(bus_.portName(), bus_.devicePath());
}

void Logger::portLost(const ExchangeResult &result) {
    state_.portLost(clock_.now(), AlarmClock::now(),
                    QString::fromLocal8Bit(std::strerror(result.errorNumber)));
    for (Chamber &c : chambers_)
        c.backoff.answered(round_); // asked at once when the port is back
}

void Logger::portBack() { state_.portBack(clock_.now()); }
