#include "logger/http/RunMetrics.h"
#include "logger/metrics/PrometheusWriter.h"

#include "core/protocol/ExchangeOutcome.h"

#include <algorithm>
#include <functional>

namespace {

MetricLabel Chamber(int address) { return {QStringLiteral("chamber"), QString::number(address)}; }

struct Gauge {
    const char *name;
    const char *help;
    std::function<std::optional<double>(const ChamberState &)> value;
};

std::optional<double> FromReading(const ChamberState &c,
                                  const std::function<std::optional<double>(const ReadingValues &)> &f) {
    if (!c.up || !c.values)
        return std::nullopt;
    return f(*c.values);
}

template <class T> std::optional<double> AsDouble(const std::optional<T> &v) {
    return v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt;
}

const std::vector<Gauge> &Gauges() {
    static const std::vector<Gauge> gauges{
        {"kalvora_chamber_up", "Whether the chamber answered its last reading (1) or not (0).",
         [](const ChamberState &c) { return std::optional<double>(c.up ? 1 : 0); }},
        {"kalvora_chamber_temperature_celsius", "Current temperature of the chamber in degrees Celsius.",
         [](const ChamberState &c) {
             return FromReading(c, [](const ReadingValues &v) { return v.currentTemperature; });
         }},
        {"kalvora_chamber_set_temperature_celsius", "Set temperature of the chamber in degrees Celsius.",
         [](const ChamberState &c) {
             return FromReading(c, [](const ReadingValues &v) { return v.setTemperature; });
         }},
        {"kalvora_chamber_program", "Number of the chamber's current program.",
         [](const ChamberState &c) {
             return FromReading(c, [](const ReadingValues &v) { return AsDouble(v.program); });
         }},
        {"kalvora_chamber_step", "Current step of the chamber's program.",
         [](const ChamberState &c) {
             return FromReading(c, [](const ReadingValues &v) { return AsDouble(v.step); });
         }},
        {"kalvora_chamber_cycle", "Current cycle of the chamber's program.",
         [](const ChamberState &c) {
             return FromReading(c, [](const ReadingValues &v) { return AsDouble(v.cycle); });
         }},
        {"kalvora_chamber_sensor_ok",
         "Whether the chamber's last reply held a plausible temperature (1) or not (0).",
         [](const ChamberState &c) {
             return c.sensorOk ? std::optional<double>(*c.sensorOk ? 1 : 0) : std::nullopt;
         }},
        {"kalvora_chamber_last_reading_timestamp_seconds",
         "Unix time of the chamber's last good reading.",
         [](const ChamberState &c) { return c.lastGoodReadingAt; }},
    };
    return gauges;
}

// The Unix time of the local midnight that ends the due date: from then on, overdue.
double DueMidnight(const QDate &due) {
    return static_cast<double>(due.addDays(1).startOfDay().toSecsSinceEpoch());
}

void WriteCalibrationMetrics(PrometheusWriter &out, const std::vector<ChamberState> &chambers) {
    auto &due = out.family(
        QStringLiteral("kalvora_calibration_due_timestamp_seconds"), PrometheusWriter::Type::Gauge,
        QStringLiteral("Unix time of the local midnight that ends the chamber's calibration "
                       "(its due date, the last day it holds), from the lab's calibration file."));
    for (const ChamberState &c : chambers)
        if (c.calibration)
            due.add({Chamber(c.address)}, DueMidnight(c.calibration->due));
}

} // namespace

QString PrometheusText(const RunState &bus, unsigned long long failedLogins,
                       unsigned long long busyLogins) {
    using Type = PrometheusWriter::Type;
    PrometheusWriter out;
    out.family(QStringLiteral("kalvora_port_up"), Type::Gauge,
               QStringLiteral("Whether the serial port is open and working (1) or lost (0)."))
        .add({}, bus.portUp ? 1 : 0);
    for (const Gauge &gauge : Gauges()) {
        auto &family = out.family(QLatin1String(gauge.name), Type::Gauge,
                                  QLatin1String(gauge.help));
        for (const ChamberState &c : bus.chambers)
            if (const auto value = gauge.value(c))
                family.add({Chamber(c.address)}, *value);
    }
    auto &exchanges = out.family(
        QStringLiteral("kalvora_chamber_exchanges_total"), Type::Counter,
        QStringLiteral("Exchanges with the chamber by result: ok, timeout (no reply), bad_crc "
                       "(damaged reply), exception (refused), line_never_quiet (the line never "
                       "fell quiet for the request)."));
    for (const ChamberState &c : bus.chambers) {
        using O = ExchangeOutcome;
        const std::pair<O, unsigned long long> results[] = {
            {O::Ok, c.exchanges.ok},
            {O::Timeout, c.exchanges.timeout},
            {O::BadCrc, c.exchanges.damagedReply},
            {O::Exception, c.exchanges.exception},
            {O::LineNeverQuiet, c.exchanges.lineNeverQuiet}};
        for (const auto &[result, count] : results)
            exchanges.addCount(
                {Chamber(c.address), {QStringLiteral("result"), OutcomeMetricLabel(result)}}, count);
    }
    if (std::any_of(bus.chambers.begin(), bus.chambers.end(),
                    [](const ChamberState &c) { return c.calibration.has_value(); }))
        WriteCalibrationMetrics(out, bus.chambers);
    out.family(QStringLiteral("kalvora_http_failed_logins_total"), Type::Counter,
               QStringLiteral("Requests to the pages, the API or /metrics with a wrong user or "
                              "password (0 without a login)."))
        .addCount({}, failedLogins);
    out.family(QStringLiteral("kalvora_http_busy_logins_total"), Type::Counter,
               QStringLiteral("Requests answered 503 at once because another login's password "
                              "was being checked: guesses from that peer (0 without a login)."))
        .addCount({}, busyLogins);
    if (bus.alarms)
        WriteAlarmMetrics(out, *bus.alarms);
    if (!bus.sharedLinks.empty())
        WriteSharedLinkMetrics(out, bus.sharedLinks);
    return out.text();
}
