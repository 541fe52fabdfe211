#include "logger/ServiceWatchdog.h"

#include "core/protocol/ExchangeOutcome.h"

ServiceWatchdog::ServiceWatchdog(const ServiceNotifier &notifier)
    : notifier_(notifier),
      every_(notifier.watchdogInterval()
                 ? std::chrono::duration_cast<Clock::duration>(*notifier.watchdogInterval() / 2)
                 : Clock::duration::max()) {}

void ServiceWatchdog::arm() {
    armed_ = true;
    if (every_ != Clock::duration::max())
        nextPingAt_ = Clock::now() + every_;
}

void ServiceWatchdog::alive() const {
    if (armed_)
        notifier_.watchdog();
}

void ServiceWatchdog::ping() {
    notifier_.watchdog();
    if (every_ != Clock::duration::max())
        nextPingAt_ = Clock::now() + every_;
}

void ServiceWatchdog::handle(const StateEvent &event) {
    namespace ev = state_event;
    // A lost port ends the round: one sign for it, not one for each chamber it silenced.
    const auto *missed = std::get_if<ev::Missed>(&event);
    if ((missed && missed->reason != OutcomeJournalValue(ExchangeOutcome::PortLost)) ||
        std::holds_alternative<ev::Reading>(event) || std::holds_alternative<ev::PortLost>(event) ||
        std::holds_alternative<ev::PortBack>(event))
        alive();
}
