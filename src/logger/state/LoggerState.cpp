#include "logger/state/LoggerState.h"

#include <algorithm>

namespace ev = state_event;

void LoggerState::begin(const Run &run, const std::vector<int> &chambers) {
    std::lock_guard lock(mutex_);
    state_.version = run.version;
    state_.started = run.started;
    state_.port = run.port;
    state_.device = run.device;
    state_.periodSeconds = run.periodSeconds;
    for (int address : chambers) {
        ChamberState c;
        c.address = address;
        state_.chambers.push_back(c);
    }
}

ChamberState *LoggerState::chamber(int address) {
    const auto found = std::find_if(state_.chambers.begin(), state_.chambers.end(),
                                    [address](const ChamberState &c) { return c.address == address; });
    return found == state_.chambers.end() ? nullptr : &*found;
}

void LoggerState::tried(int address, ExchangeOutcome outcome) {
    std::lock_guard lock(mutex_);
    if (ChamberState *c = chamber(address))
        c->exchanges.count(outcome);
}

void LoggerState::replied(int address, const QDateTime &at, AlarmClock::time_point observedAt,
                          const ReadingValues &values, const RunEnd &runEnd) {
    const bool sensorOk = values.currentTemperature.has_value();
    Link &link = links_[address];
    const bool back = link.answering == false;
    const bool warnBack = !link.lostWithPort;
    link.answering = true;
    qint64 outage = 0;
    std::optional<bool> sensorBefore;
    {
        std::lock_guard lock(mutex_);
        ChamberState *c = chamber(address);
        if (!c)
            return;
        sensorBefore = c->sensorOk;
        if (back)
            outage = c->silentSince.secsTo(at);
        c->up = true;
        c->sensorOk = sensorOk;
        c->values = values;
        c->lastGoodReadingAt = at.toMSecsSinceEpoch() / 1000.0;
        c->lastValues = values;
        c->lastGoodReading = at;
        c->silentSince = QDateTime();
        c->runEnd = runEnd;
    }
    if (sensorBefore.value_or(true) != sensorOk) {
        if (sensorOk)
            tell(ev::SensorBack{address, *values.currentTemperature});
        else
            tell(ev::SensorImplausible{address});
    }
    tell(ev::Reading{address, at, observedAt, values, sensorOk});
    if (back)
        tell(ev::ChamberBack{address, at, outage, warnBack});
}

void LoggerState::missed(int address, const QDateTime &at, AlarmClock::time_point observedAt,
                         const QString &reason, const QString &warning) {
    Link &link = links_[address];
    const bool lost = link.answering != false;
    if (lost)
        link.lostWithPort = warning.isEmpty();
    link.answering = false;
    {
        std::lock_guard lock(mutex_);
        ChamberState *c = chamber(address);
        if (!c)
            return;
        if (lost)
            c->silentSince = at;
        c->up = false;
        c->values.reset();
    }
    if (lost)
        tell(ev::ChamberLost{address, at, reason, warning});
    tell(ev::Missed{address, at, observedAt, reason});
}

void LoggerState::portLost(const QDateTime &at, AlarmClock::time_point observedAt,
                           const QString &reason) {
    std::vector<int> addresses;
    ev::PortLost lost;
    {
        std::lock_guard lock(mutex_);
        state_.portUp = false;
        lost = {state_.port, state_.device, reason};
        for (const ChamberState &c : state_.chambers)
            addresses.push_back(c.address);
    }
    portLostAt_ = at;
    tell(lost);
    for (int address : addresses)
        missed(address, at, observedAt, OutcomeJournalValue(ExchangeOutcome::PortLost), QString());
}

void LoggerState::portBack(const QDateTime &at) {
    ev::PortBack back;
    {
        std::lock_guard lock(mutex_);
        state_.portUp = true;
        back = {state_.port, state_.device, portLostAt_.secsTo(at)};
    }
    tell(back);
}

void LoggerState::newFile(int address, const QString &path, const QString &why) {
    tell(ev::NewFile{address, path, why});
}

void LoggerState::clientWrote(const QString &link, std::span<const std::uint8_t> frame,
                              const ExchangeResult &result) {
    tell(ev::ClientWrite{link, {frame.begin(), frame.end()}, result});
}

void LoggerState::alarmsNow(const std::vector<Alarm> &active, const AlarmMetrics &metrics) {
    std::vector<StateEvent> changes;
    {
        std::lock_guard lock(mutex_);
        state_.alarms = metrics;
        for (ChamberState &c : state_.chambers) {
            std::vector<ActiveAlarm> now;
            for (const Alarm &alarm : active)
                if (alarm.chamber == c.address)
                    now.push_back({alarm.kind, alarm.since});
            const auto in = [](const std::vector<ActiveAlarm> &list, const QString &kind) {
                return std::any_of(list.begin(), list.end(),
                                   [&kind](const ActiveAlarm &a) { return a.kind == kind; });
            };
            for (const ActiveAlarm &alarm : now)
                if (!in(c.alarms, alarm.kind))
                    changes.push_back(ev::AlarmRaised{c.address, alarm.kind, alarm.since});
            for (const ActiveAlarm &alarm : c.alarms)
                if (!in(now, alarm.kind))
                    changes.push_back(ev::AlarmCleared{c.address, alarm.kind});
            c.alarms = std::move(now);
        }
    }
    for (StateEvent &change : changes)
        tell(std::move(change));
}

void LoggerState::sharedLinksNow(std::vector<SharedLinkMetrics> links) {
    std::lock_guard lock(mutex_);
    state_.sharedLinks = std::move(links);
}

void LoggerState::calibrationNow(const CalibrationFile &file) {
    std::lock_guard lock(mutex_);
    for (ChamberState &c : state_.chambers) {
        const ChamberCalibration *calibration = file.find(c.address);
        c.calibration = calibration ? std::optional(*calibration) : std::nullopt;
    }
}

RunState LoggerState::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// An event told while another is being told (a listener's own input, such as the alarms' answer
// to a reading) waits until every listener has heard the first: each hears the events in one
// order. A listener that throws (a file that cannot be written) ends the telling; what waited
// is dropped with it, as the exchange that caused it has failed.
void LoggerState::tell(StateEvent event) {
    pending_.push_back(std::move(event));
    if (telling_)
        return;
    telling_ = true;
    try {
        while (!pending_.empty()) {
            const StateEvent next = std::move(pending_.front());
            pending_.pop_front();
            for (StateListener *listener : listeners_)
                listener->handle(next);
        }
    } catch (...) {
        pending_.clear();
        telling_ = false;
        throw;
    }
    telling_ = false;
}
