#include "logger/EventReport.h"

#include "command/CliError.h"
#include "command/PortText.h"
#include "logger/ClientWriteEvent.h"
#include "logger/EventJournal.h"

#include "core/text/NumberText.h"

namespace {

const QString kChamber = QStringLiteral("chamber");

} // namespace

void EventReport::handle(const StateEvent &event) {
    std::visit([this](const auto &e) { report(e); }, event);
}

void EventReport::report(const state_event::ChamberLost &e) {
    if (!e.warning.isEmpty())
        PrintWarning(QStringLiteral("chamber %1: %2; no records until it answers again")
                         .arg(e.chamber)
                         .arg(e.warning));
    journal_.write(QStringLiteral("chamber_lost"),
                   {{kChamber, e.chamber}, {QStringLiteral("reason"), e.reason}});
}

void EventReport::report(const state_event::ChamberBack &e) {
    if (e.warn)
        PrintWarning(QStringLiteral("chamber %1 answers again").arg(e.chamber));
    journal_.write(QStringLiteral("chamber_back"),
                   {{kChamber, e.chamber}, {QStringLiteral("outage_seconds"), e.outageSeconds}});
}

void EventReport::report(const state_event::SensorImplausible &e) {
    PrintWarning(QStringLiteral("chamber %1: implausible temperature; no records until it is "
                                "plausible again")
                     .arg(e.chamber));
    journal_.write(QStringLiteral("sensor_implausible"), {{kChamber, e.chamber}});
}

void EventReport::report(const state_event::SensorBack &e) {
    PrintWarning(QStringLiteral("chamber %1: the temperature is plausible again (%2 °C)")
                     .arg(e.chamber)
                     .arg(FloatToText(e.temperature, decimalSeparator_)));
    journal_.write(QStringLiteral("sensor_back"),
                   {{kChamber, e.chamber}, {QStringLiteral("temperature"), e.temperature}});
}

void EventReport::report(const state_event::PortLost &e) {
    PrintWarning(QStringLiteral("%1 lost: %2; opening it again every few seconds")
                     .arg(PortText(e.port, e.device), e.reason));
    journal_.write(QStringLiteral("port_lost"), {{QStringLiteral("port"), e.port},
                                                 {QStringLiteral("device"), e.device},
                                                 {QStringLiteral("reason"), e.reason}});
}

void EventReport::report(const state_event::PortBack &e) {
    PrintWarning(QStringLiteral("%1 is back").arg(PortText(e.port, e.device)));
    journal_.write(QStringLiteral("port_back"),
                   {{QStringLiteral("port"), e.port},
                    {QStringLiteral("device"), e.device},
                    {QStringLiteral("outage_seconds"), e.outageSeconds}});
}

void EventReport::report(const state_event::NewFile &e) {
    journal_.write(QStringLiteral("new_file"), {{kChamber, e.chamber},
                                                {QStringLiteral("path"), e.path},
                                                {QStringLiteral("why"), e.why}});
}

void EventReport::report(const state_event::ClientWrite &e) {
    journal_.write(QStringLiteral("client_write"), ClientWriteMembers(e.link, e.frame, e.result));
}
