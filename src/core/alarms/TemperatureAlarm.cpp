#include "core/alarms/TemperatureAlarm.h"

#include <cmath>

namespace {

// What one reading says of the rule's condition.
struct Verdict {
    bool beyond = false; // the condition holds
    bool back = false;   // inside by the hysteresis: clears an active alarm
};

std::optional<Verdict> JudgeLimit(const AlarmRule &rule, const ReadingValues &v,
                                  AlarmNotification &n) {
    if (!v.currentTemperature)
        return std::nullopt;
    const double t = *v.currentTemperature;
    const double past = rule.kind == AlarmKind::High ? t - rule.limit : rule.limit - t;
    n.value = t;
    n.limit = rule.limit;
    return Verdict{past > 0, past <= -rule.hysteresis};
}

std::optional<Verdict> JudgeBand(const AlarmRule &rule, const ReadingValues &v,
                                 AlarmNotification &n) {
    if (!v.currentTemperature || !v.setTemperature)
        return std::nullopt;
    const double off = *v.currentTemperature - *v.setTemperature;
    n.value = std::round(off * 10) / 10;
    n.limit = rule.limit;
    return Verdict{std::abs(off) > rule.limit, std::abs(off) <= rule.limit - rule.hysteresis};
}

Verdict JudgeSensor(const ReadingValues &v, AlarmNotification &n) {
    if (v.currentTemperature)
        n.value = *v.currentTemperature;
    return Verdict{!v.currentTemperature, v.currentTemperature.has_value()};
}

// None when the reading lacks a figure the rule needs; fills the notification's figures.
std::optional<Verdict> Judge(const AlarmRule &rule, const ReadingValues &v, AlarmNotification &n) {
    n.temperature = v.currentTemperature;
    n.setTemperature = v.setTemperature;
    switch (rule.kind) {
    case AlarmKind::High:
    case AlarmKind::Low:
        return JudgeLimit(rule, v, n);
    case AlarmKind::Deviation:
        return JudgeBand(rule, v, n);
    case AlarmKind::Sensor:
        return JudgeSensor(v, n);
    default:
        return std::nullopt;
    }
}

} // namespace

void TemperatureAlarm::observe(const AlarmObservation &o, std::vector<AlarmNotification> &out) {
    AlarmNotification n = watch_.notification(o.wallTime);
    const std::optional<Verdict> verdict =
        o.values ? Judge(watch_.rule(), *o.values, n) : std::nullopt;
    // A round without the figures neither confirms nor refutes the condition, so it leaves the
    // state and the time it has held as they were.
    if (!verdict)
        return advance(o.at, o.wallTime, out);
    if (watch_.active()) {
        if (verdict->back) {
            holdingSince_.reset();
            return watch_.clear(n, o.at, out);
        }
        watch_.keepLatestFigures(n);
        return advance(o.at, o.wallTime, out);
    }
    if (!verdict->beyond) {
        holdingSince_.reset(); // a blip inside the delay raises nothing
        return;
    }
    if (!holdingSince_)
        holdingSince_ = o.at;
    if (o.at - *holdingSince_ >= watch_.rule().delay)
        watch_.raise(n, o.at, out);
}
