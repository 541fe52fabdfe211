#include "logger/alarms/AlarmFeed.h"

#include "logger/state/LoggerState.h"

void AlarmFeed::handle(const StateEvent &event) {
    if (const auto *reading = std::get_if<state_event::Reading>(&event)) {
        alarms_.observe(AlarmObservation::Reading(reading->chamber, reading->observedAt,
                                                  reading->at, reading->values));
        publish();
    } else if (const auto *missed = std::get_if<state_event::Missed>(&event)) {
        alarms_.observe(AlarmObservation::Missed(missed->chamber, missed->observedAt,
                                                 missed->at, missed->reason));
        publish();
    }
}

void AlarmFeed::advance(AlarmClock::time_point now, const QDateTime &wallTime) {
    alarms_.advance(now, wallTime);
    publish();
}

void AlarmFeed::publish() {
    std::vector<LoggerState::Alarm> active;
    for (const AlarmCenter::Active &alarm : alarms_.active())
        active.push_back({alarm.chamber, AlarmKindName(alarm.kind), alarm.since});
    state_.alarmsNow(active, alarms_.metrics());
}
