#include "core/alarms/AlarmWatch.h"

#include "core/alarms/AlarmWords.h"

AlarmWatch::AlarmWatch(const AlarmRule &rule, int chamber) : rule_(rule), chamber_(chamber) {}

AlarmNotification AlarmWatch::notification(const QDateTime &wallTime) const {
    AlarmNotification n;
    n.chamber = chamber_;
    n.kind = rule_.kind;
    n.time = wallTime;
    return n;
}

void AlarmWatch::raise(AlarmNotification n, AlarmClock::time_point at,
                       std::vector<AlarmNotification> &out) {
    active_ = true;
    send(std::move(n), AlarmState::Raised, at, out);
}

void AlarmWatch::clear(AlarmNotification n, AlarmClock::time_point at,
                       std::vector<AlarmNotification> &out) {
    active_ = false;
    send(std::move(n), AlarmState::Cleared, at, out);
}

void AlarmWatch::notice(AlarmNotification n, AlarmClock::time_point at,
                        std::vector<AlarmNotification> &out) {
    send(std::move(n), AlarmState::Notice, at, out);
}

void AlarmWatch::keepLatestFigures(const AlarmNotification &latest) {
    last_.value = latest.value;
    last_.temperature = latest.temperature;
    last_.setTemperature = latest.setTemperature;
}

void AlarmWatch::repeatIfDue(AlarmClock::time_point now, const QDateTime &wallTime,
                             std::vector<AlarmNotification> &out, const Update &update) {
    if (!active_ || rule_.repeat.count() <= 0 || now - lastSent_ < rule_.repeat)
        return;
    AlarmNotification n = last_;
    n.state = AlarmState::Raised;
    n.repeated = true;
    n.time = wallTime;
    if (update)
        update(n);
    ComposeAlarmTexts(n);
    lastSent_ = now;
    out.push_back(n);
}

void AlarmWatch::send(AlarmNotification n, AlarmState state, AlarmClock::time_point at,
                      std::vector<AlarmNotification> &out) {
    n.state = state;
    ComposeAlarmTexts(n);
    out.push_back(n);
    lastSent_ = at;
    if (state != AlarmState::Notice)
        last_ = n;
}
