#pragma once
// The shared links as a listener of the run's state: each chamber's latest reading is the
// "before" of a client's write in the audit trail, and the links' counts go into the state after
// every exchange of the logger's, for /metrics.
#include "logger/state/StateEvents.h"

class BusShare;
class LoggerState;

class ShareFeed : public StateListener {
public:
    ShareFeed(BusShare &share, LoggerState &state) : share_(share), state_(state) {}
    void handle(const StateEvent &event) override;

private:
    BusShare &share_;
    LoggerState &state_;
};
