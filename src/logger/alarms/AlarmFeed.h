#pragma once
// The alarms as a listener of the run's state: every reading and every exchange without one goes
// to the rules, and what the rules hold active goes back into the state, for the pages and
// /metrics.
#include "logger/alarms/AlarmCenter.h"
#include "logger/state/StateEvents.h"

class LoggerState;

class AlarmFeed : public StateListener {
public:
    AlarmFeed(AlarmCenter &alarms, LoggerState &state) : alarms_(alarms), state_(state) {}

    void handle(const StateEvent &event) override;
    // Lets the alarms' silence and repeats fall due between rounds and while the port is lost.
    void advance(AlarmClock::time_point now, const QDateTime &wallTime);
    // Hands the state what the alarms hold now.
    void publish();

private:
    AlarmCenter &alarms_;
    LoggerState &state_;
};
