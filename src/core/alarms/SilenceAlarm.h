#pragma once
// The silent rule: no good reading from the chamber for the rule's seconds, counted from its
// last good reading, or from the first round when it never gave one. A reply whose temperature
// is implausible is still a reply. The time alone raises it, without any observation (a lost
// port), and the first good reading clears it.
#include "core/alarms/AlarmWatch.h"

#include <optional>

class SilenceAlarm {
public:
    SilenceAlarm(const AlarmRule &rule, int chamber) : watch_(rule, chamber) {}

    const AlarmWatch &watch() const { return watch_; }
    void observe(const AlarmObservation &observation, std::vector<AlarmNotification> &out);
    void advance(AlarmClock::time_point now, const QDateTime &wallTime,
                 std::vector<AlarmNotification> &out);

private:
    AlarmClock::time_point quietSince() const;

    AlarmWatch watch_;
    std::optional<AlarmClock::time_point> firstSeen_;
    std::optional<AlarmClock::time_point> lastGood_;
    QString lastReason_; // why the latest round had no good reading
};
