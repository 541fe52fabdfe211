#pragma once
// What changes in a logging run, as LoggerState tells its listeners: the files, the journal with
// its stderr warnings, the alarms, the page's history, the shared links and the watchdog each
// take the events they need, in the order they happened.
#include "core/alarms/AlarmRules.h"
#include "core/readings/ReadingValues.h"
#include "platform/LineExchange.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

namespace state_event {

// A chamber's reply, decoded; the temperature may be implausible (sensorOk false).
struct Reading {
    int chamber = 0;
    QDateTime at;
    AlarmClock::time_point observedAt; // the round's moment, the alarms' time of the reading
    ReadingValues values;
    bool sensorOk = false;
};
// An exchange that brought no reading: every one, lost chamber or not.
struct Missed {
    int chamber = 0;
    QDateTime at;
    AlarmClock::time_point observedAt;
    QString reason; // the journal's: "silence", "damaged replies", "port lost", ...
};
// The first exchange without a reading after one with. warning: for stderr; empty when the
// outage is the port's, which is told once for every chamber.
struct ChamberLost {
    int chamber = 0;
    QDateTime at;
    QString reason;
    QString warning;
};
struct ChamberBack {
    int chamber = 0;
    QDateTime at;
    qint64 outageSeconds = 0;
    bool warn = true; // false when the outage was the port's
};
struct SensorImplausible {
    int chamber = 0;
};
struct SensorBack {
    int chamber = 0;
    double temperature = 0;
};
struct PortLost {
    QString port;
    QString device;
    QString reason;
};
struct PortBack {
    QString port;
    QString device;
    qint64 outageSeconds = 0;
};
// A chamber's new pair of files, once its headers are written. why: "start", "date", "offset".
struct NewFile {
    int chamber = 0;
    QString path;
    QString why;
};
struct AlarmRaised {
    int chamber = 0;
    QString kind;
    QDateTime since;
};
struct AlarmCleared {
    int chamber = 0;
    QString kind;
};
// A client's write (function 16) through a shared link, sent on the bus, and the chamber's answer.
struct ClientWrite {
    QString link;
    std::vector<std::uint8_t> frame;
    ExchangeResult result;
};

} // namespace state_event

using StateEvent =
    std::variant<state_event::Reading, state_event::Missed, state_event::ChamberLost,
                 state_event::ChamberBack, state_event::SensorImplausible, state_event::SensorBack,
                 state_event::PortLost, state_event::PortBack, state_event::NewFile,
                 state_event::AlarmRaised, state_event::AlarmCleared, state_event::ClientWrite>;

class StateListener {
public:
    virtual ~StateListener() = default;
    // From the bus's thread, one event at a time, in order.
    virtual void handle(const StateEvent &event) = 0;
};
