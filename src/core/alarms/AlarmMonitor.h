#pragma once
// The monitor that turns a stream of observations into notifications: every rule watches every
// chamber it covers among those read, each in the manner of its family. Pure: the caller
// supplies every moment, so tests drive it with a clock of their own and a wall clock jump
// never shortens or stretches a delay.
#include "core/alarms/AlarmEvents.h"
#include "core/alarms/AlarmRule.h"
#include "core/alarms/ProgramAlarm.h"
#include "core/alarms/SilenceAlarm.h"
#include "core/alarms/TemperatureAlarm.h"

#include <variant>
#include <vector>

// Whether an alarm of this kind is active at this chamber (any of its rules), for the metrics.
struct AlarmStatus {
    int chamber = 0;
    AlarmKind kind = AlarmKind::High;
    bool active = false;
    bool operator==(const AlarmStatus &) const = default;
};

class AlarmMonitor {
public:
    // Rules apply to the chambers read only; chambers outside chambersRead are never watched.
    AlarmMonitor(const std::vector<AlarmRule> &rules, const std::vector<int> &chambersRead);

    // Feed every chamber's outcome of every round. Observations of chambers not read are ignored.
    std::vector<AlarmNotification> observe(const AlarmObservation &observation);
    // Time passing without observations (a lost port): silence and repeats fall due.
    std::vector<AlarmNotification> advance(AlarmClock::time_point now, const QDateTime &wallTime);

    // One entry per chamber and kind that has a rule (program notices excepted), in order.
    std::vector<AlarmStatus> status() const;

private:
    using Watch = std::variant<TemperatureAlarm, SilenceAlarm, ProgramAlarm>;
    static Watch WatchFor(const AlarmRule &rule, int chamber);
    static const AlarmWatch &StateOf(const Watch &watch);

    std::vector<Watch> watches_;
};
