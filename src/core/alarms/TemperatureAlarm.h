#pragma once
// The rules on the temperature read: high and low (beyond a limit), deviation (outside a band
// around the set temperature) and sensor (a temperature that fails its plausibility bound). The
// condition must hold for the rule's delay before the alarm is raised, and the temperature must
// come back inside by the hysteresis before it clears.
#include "core/alarms/AlarmWatch.h"

#include <optional>

class TemperatureAlarm {
public:
    TemperatureAlarm(const AlarmRule &rule, int chamber) : watch_(rule, chamber) {}

    const AlarmWatch &watch() const { return watch_; }
    void observe(const AlarmObservation &observation, std::vector<AlarmNotification> &out);
    void advance(AlarmClock::time_point now, const QDateTime &wallTime,
                 std::vector<AlarmNotification> &out) {
        watch_.repeatIfDue(now, wallTime, out);
    }

private:
    AlarmWatch watch_;
    std::optional<AlarmClock::time_point> holdingSince_; // the condition, not yet raised
};
