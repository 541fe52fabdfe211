#include "core/alarms/SilenceAlarm.h"

#include "core/protocol/ExchangeOutcome.h"

namespace {

double Seconds(AlarmClock::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

} // namespace

AlarmClock::time_point SilenceAlarm::quietSince() const { return lastGood_.value_or(*firstSeen_); }

void SilenceAlarm::observe(const AlarmObservation &o, std::vector<AlarmNotification> &out) {
    if (!firstSeen_)
        firstSeen_ = o.at;
    if (!o.values) {
        lastReason_ = o.missReason;
        return advance(o.at, o.wallTime, out);
    }
    const AlarmClock::time_point since = quietSince();
    lastGood_ = o.at;
    if (!watch_.active())
        return;
    AlarmNotification n = watch_.notification(o.wallTime);
    n.value = Seconds(o.at - since);
    n.limit = watch_.rule().limit;
    watch_.clear(n, o.at, out);
}

void SilenceAlarm::advance(AlarmClock::time_point now, const QDateTime &wallTime,
                           std::vector<AlarmNotification> &out) {
    if (!firstSeen_)
        firstSeen_ = now;
    const double quiet = Seconds(now - quietSince());
    if (watch_.active()) {
        return watch_.repeatIfDue(now, wallTime, out, [&](AlarmNotification &n) {
            n.value = quiet;
            if (!lastReason_.isEmpty())
                n.reason = lastReason_;
        });
    }
    if (quiet < watch_.rule().limit)
        return;
    AlarmNotification n = watch_.notification(wallTime);
    n.value = quiet;
    n.limit = watch_.rule().limit;
    n.reason = lastReason_.isEmpty() ? OutcomeJournalValue(ExchangeOutcome::Timeout) : lastReason_;
    watch_.raise(n, now, out);
}
