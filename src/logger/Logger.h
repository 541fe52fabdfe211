#pragma once
// The logging rounds of `kalvora-cli log`: asks every chamber that is due once a round, decodes
// each reply once, and tells the run's state what each exchange brought; the state tells the
// files, the journal, the alarms and the rest. The loop that paces rounds and records lives in
// LogRun.
#include "command/Bus.h"
#include "logger/LoggerClock.h"
#include "logger/state/LoggerState.h"

#include "core/polling/SilentChamberBackoff.h"
#include "core/programs/KnownPrograms.h"

#include <chrono>
#include <vector>

struct LogSettings {
    QString dir;
    std::chrono::seconds period{4};
    std::chrono::seconds recordEvery{60};
    bool csv = false;
    std::vector<int> addresses;
};

class Logger {
public:
    // programs: the tables the chambers hold, for the estimate of a run's end; it may change
    // between rounds.
    Logger(const LogSettings &settings, Bus &bus, const LoggerClock &clock, LoggerState &state,
           const KnownPrograms *programs = nullptr);

    enum class RoundEnd { Done, Stopped, PortLost };
    // Asks every chamber that is due; ends early on a stop or a lost port (lostResult() then
    // says why). moment: when the round was due. The alarms take it as the time of the round's
    // readings, so that rounds are exactly a period apart for them: a delay of whole periods is
    // met after as many rounds, never one round later because an exchange took a millisecond
    // longer than the one that first showed the condition.
    RoundEnd readRound(AlarmClock::time_point moment);

    // The port is gone: every chamber stops answering.
    void portLost(const ExchangeResult &result);
    void portBack();
    const ExchangeResult &lostResult() const { return lost_; }
    QString portText() const;

private:
    struct Chamber {
        int address = 0;
        SilentChamberBackoff backoff;
    };

    bool read(Chamber &c); // false: the round ends here
    void took(Chamber &c, const std::vector<std::uint8_t> &reply);

    const LogSettings &settings_;
    Bus &bus_;
    const LoggerClock &clock_;
    LoggerState &state_;
    const KnownPrograms *programs_;
    std::vector<Chamber> chambers_;
    long round_ = 0;
    AlarmClock::time_point observedAt_{}; // the alarms' time of the readings now taken
    ExchangeResult lost_;
    bool lineNoiseReported_ = false;
};

// The journal's name for a failed exchange (ExchangeOutcome): "silence", "damaged replies",
// "exception 2", "line never quiet", "port lost".
QString MissReason(const ExchangeResult &result);
