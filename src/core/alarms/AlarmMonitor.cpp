#include "core/alarms/AlarmMonitor.h"

#include <algorithm>
#include <map>

namespace {

bool Covers(const AlarmRule &rule, int chamber) {
    return rule.chambers.empty() ||
           std::find(rule.chambers.begin(), rule.chambers.end(), chamber) != rule.chambers.end();
}

} // namespace

AlarmMonitor::Watch AlarmMonitor::WatchFor(const AlarmRule &rule, int chamber) {
    switch (rule.kind) {
    case AlarmKind::Silent:
        return SilenceAlarm(rule, chamber);
    case AlarmKind::Program:
        return ProgramAlarm(rule, chamber);
    default:
        return TemperatureAlarm(rule, chamber);
    }
}

const AlarmWatch &AlarmMonitor::StateOf(const Watch &watch) {
    return std::visit([](const auto &family) -> const AlarmWatch & { return family.watch(); },
                      watch);
}

AlarmMonitor::AlarmMonitor(const std::vector<AlarmRule> &rules,
                           const std::vector<int> &chambersRead) {
    for (int chamber : chambersRead)
        for (const AlarmRule &rule : rules)
            if (Covers(rule, chamber))
                watches_.push_back(WatchFor(rule, chamber));
}

std::vector<AlarmNotification> AlarmMonitor::observe(const AlarmObservation &observation) {
    std::vector<AlarmNotification> out;
    for (Watch &watch : watches_)
        if (StateOf(watch).chamber() == observation.chamber)
            std::visit([&](auto &family) { family.observe(observation, out); }, watch);
    return out;
}

std::vector<AlarmNotification> AlarmMonitor::advance(AlarmClock::time_point now,
                                                     const QDateTime &wallTime) {
    std::vector<AlarmNotification> out;
    for (Watch &watch : watches_)
        std::visit([&](auto &family) { family.advance(now, wallTime, out); }, watch);
    return out;
}

std::vector<AlarmStatus> AlarmMonitor::status() const {
    std::map<std::pair<int, int>, bool> active;
    for (const Watch &watch : watches_) {
        const AlarmWatch &state = StateOf(watch);
        if (state.rule().kind != AlarmKind::Program)
            active[{state.chamber(), static_cast<int>(state.rule().kind)}] |= state.active();
    }
    std::vector<AlarmStatus> result;
    for (const auto &[key, on] : active)
        result.push_back({key.first, static_cast<AlarmKind>(key.second), on});
    return result;
}
