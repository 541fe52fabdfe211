#include "logger/share/ShareFeed.h"

#include "logger/share/BusShare.h"
#include "logger/state/LoggerState.h"

void ShareFeed::handle(const StateEvent &event) {
    namespace ev = state_event;
    if (const auto *reading = std::get_if<ev::Reading>(&event))
        share_.readingSeen(reading->chamber, reading->values, reading->at);
    if (std::holds_alternative<ev::Reading>(event) || std::holds_alternative<ev::Missed>(event) ||
        std::holds_alternative<ev::PortLost>(event) || std::holds_alternative<ev::PortBack>(event))
        state_.sharedLinksNow(share_.metrics());
}
