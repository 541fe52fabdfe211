#pragma once
// Each chamber's state in a logging run, kept in one place: the logger tells it what each
// exchange brought, and it works out what changed (a chamber lost or back, a sensor implausible
// or back, the port, new files, alarms raised or cleared) and tells every listener, in order.
// The views (/metrics, /api/chambers, the pages) read a copy of the state at any time, from any
// thread; the inputs and the listeners belong to the bus's thread.
#include "logger/state/RunState.h"
#include "logger/state/StateEvents.h"

#include <deque>
#include <span>
#include <map>
#include <mutex>
#include <vector>

class LoggerState {
public:
    // Listeners hear every event in the order they were added. Before the first input only.
    void addListener(StateListener &listener) { listeners_.push_back(&listener); }

    // The run begins: its chambers, none answering yet.
    struct Run {
        QString version;
        QDateTime started;
        QString port;
        QString device;
        int periodSeconds = 0;
    };
    void begin(const Run &run, const std::vector<int> &chambers);

    // Each try of an exchange with a chamber, by its outcome.
    void tried(int chamber, ExchangeOutcome outcome);
    // A reply that decoded. runEnd: when the program the reading shows will end.
    void replied(int chamber, const QDateTime &at, AlarmClock::time_point observedAt,
                 const ReadingValues &values, const RunEnd &runEnd);
    // An exchange without a reading. warning: the outcome in words for stderr.
    void missed(int chamber, const QDateTime &at, AlarmClock::time_point observedAt,
                const QString &reason, const QString &warning);
    // The port is gone: no chamber answers until it is back.
    void portLost(const QDateTime &at, AlarmClock::time_point observedAt, const QString &reason);
    void portBack(const QDateTime &at);
    void newFile(int chamber, const QString &path, const QString &why);
    void clientWrote(const QString &link, std::span<const std::uint8_t> frame,
                     const ExchangeResult &result);

    struct Alarm {
        int chamber = 0;
        QString kind;
        QDateTime since;
    };
    // The alarms active now, each chamber's in the rules' order, and the rules' states.
    void alarmsNow(const std::vector<Alarm> &active, const AlarmMetrics &metrics);
    void sharedLinksNow(std::vector<SharedLinkMetrics> links);
    // The calibration file read last: each chamber's calibration, none for a chamber it omits.
    void calibrationNow(const CalibrationFile &file);

    RunState snapshot() const;

private:
    struct Link {
        std::optional<bool> answering; // none before the first exchange
        bool lostWithPort = false;     // its outage is the port's
    };
    ChamberState *chamber(int address);
    void tell(StateEvent event);

    std::vector<StateListener *> listeners_;
    std::deque<StateEvent> pending_; // told after the event being told
    bool telling_ = false;
    std::map<int, Link> links_;
    QDateTime portLostAt_;
    mutable std::mutex mutex_; // guards state_ between the bus's thread and the views
    RunState state_;
};
