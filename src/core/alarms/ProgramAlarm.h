#pragma once
// The program rule: a notice when the chamber's program changes (to 0: the run has ended) and
// when its cycles are complete. Nothing is raised, so nothing clears or repeats.
#include "core/alarms/AlarmWatch.h"

#include <optional>

class ProgramAlarm {
public:
    ProgramAlarm(const AlarmRule &rule, int chamber) : watch_(rule, chamber) {}

    const AlarmWatch &watch() const { return watch_; }
    void observe(const AlarmObservation &observation, std::vector<AlarmNotification> &out);
    void advance(AlarmClock::time_point, const QDateTime &, std::vector<AlarmNotification> &) {}

private:
    AlarmWatch watch_;
    bool seenReading_ = false; // the first reading only tells where the chamber stands
    std::optional<unsigned> program_;
    bool cyclesReached_ = false;
};
