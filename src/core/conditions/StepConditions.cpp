#include "core/conditions/StepConditions.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

struct StepKey {
    int program = 0, step = 0, cycle = 0;
    bool operator==(const StepKey &) const = default;
};

// A chamber that is stopped, or run by hand, counts no program: its records belong to no step.
std::optional<StepKey> KeyOf(const ConditionSample &sample) {
    if (!sample.program || !sample.step || !sample.cycle)
        return std::nullopt;
    if (*sample.program <= 0 || *sample.step <= 0 || *sample.cycle <= 0)
        return std::nullopt;
    return StepKey{*sample.program, *sample.step, *sample.cycle};
}

struct Reading {
    qint64 instant = 0;
    double temperature = 0;
};

struct Gap {
    double from = 0, to = 0;
};

// One step's records, as the figures need them.
struct StepRecords {
    StepKey key;
    qint64 start = 0, end = 0;
    QList<Reading> readings; // the records with a temperature, no instant twice
    std::optional<double> setPoint;
    std::optional<int> timeToModeMinutes;
    QList<Gap> outages;

    // Whether an outage lies inside the span (from, to), or holds a moment of it.
    bool cut(double from, double to) const {
        return std::any_of(outages.begin(), outages.end(),
                           [&](const Gap &gap) { return gap.from < to && gap.to > from; });
    }
};

// The median distance between neighbouring records: the logging interval, whatever a few
// outages did to the mean.
std::optional<double> UsualDistance(const QList<ConditionSample> &samples) {
    QList<qint64> distances;
    for (qsizetype i = 1; i < samples.size(); ++i)
        distances.append(samples[i].instant - samples[i - 1].instant);
    if (distances.isEmpty())
        return std::nullopt;
    std::sort(distances.begin(), distances.end());
    const qsizetype middle = distances.size() / 2;
    if (distances.size() % 2 == 1)
        return double(distances[middle]);
    return (double(distances[middle - 1]) + double(distances[middle])) / 2;
}

// A record without a temperature tells nothing of it, so an outage is measured between
// readings, and from the step's start and to its end.
QList<Gap> Outages(const StepRecords &step, std::optional<double> usualDistance) {
    QList<Gap> gaps;
    if (!usualDistance)
        return gaps;
    QList<qint64> moments{step.start};
    for (const Reading &reading : step.readings)
        moments.append(reading.instant);
    moments.append(step.end);
    for (qsizetype i = 1; i < moments.size(); ++i)
        if (double(moments[i] - moments[i - 1]) > 2 * *usualDistance)
            gaps.append({double(moments[i - 1]), double(moments[i])});
    return gaps;
}

// The step's set-point and time to mode as its last records give them: a chamber that reports
// the set-point it ramps through reaches the step's own at the end.
StepRecords Collect(const QList<ConditionSample> &samples, qsizetype first, qsizetype last) {
    StepRecords step;
    step.key = *KeyOf(samples[first]);
    step.start = samples[first].instant;
    step.end = samples[last].instant;
    for (qsizetype i = first; i <= last; ++i) {
        const ConditionSample &sample = samples[i];
        if (sample.temperature &&
            (step.readings.isEmpty() || step.readings.last().instant < sample.instant))
            step.readings.append({sample.instant, *sample.temperature});
        if (sample.setTemperature)
            step.setPoint = sample.setTemperature;
        if (sample.timeToModeMinutes)
            step.timeToModeMinutes = sample.timeToModeMinutes;
    }
    return step;
}

QList<StepRecords> SplitSteps(const QList<ConditionSample> &samples) {
    const std::optional<double> usual = UsualDistance(samples);
    QList<StepRecords> steps;
    qsizetype first = 0;
    while (first < samples.size()) {
        const std::optional<StepKey> key = KeyOf(samples[first]);
        qsizetype last = first;
        while (last + 1 < samples.size() && KeyOf(samples[last + 1]) == key)
            ++last;
        if (key) {
            StepRecords step = Collect(samples, first, last);
            // The next step's first record ends this one; a stop or manual run does not.
            if (last + 1 < samples.size() && KeyOf(samples[last + 1]))
                step.end = samples[last + 1].instant;
            step.outages = Outages(step, usual);
            steps.append(step);
        }
        first = last + 1;
    }
    return steps;
}

struct Change {
    double startTemperature = 0, setPoint = 0;
    double delta = 0; // set-point minus start temperature
    bool ramps = false;
};

// The first moment the temperature had gone `fraction` of the change, between readings.
std::optional<double> FirstPassing(const QList<Reading> &readings, const Change &change,
                                   double fraction) {
    const auto progress = [&](const Reading &r) {
        return (r.temperature - change.startTemperature) / change.delta;
    };
    for (qsizetype i = 1; i < readings.size(); ++i) {
        const double now = progress(readings[i]);
        if (now < fraction)
            continue;
        const double before = progress(readings[i - 1]);
        const double share = (fraction - before) / (now - before);
        return double(readings[i - 1].instant) +
               share * double(readings[i].instant - readings[i - 1].instant);
    }
    return std::nullopt;
}

ConditionFigure ProgrammedRate(const StepRecords &step, const Change &change) {
    if (!change.ramps)
        return ConditionFigure::missing(Unavailable::NoRamp);
    if (step.timeToModeMinutes.value_or(0) <= 0)
        return ConditionFigure::missing(Unavailable::NoProgrammedTime);
    return {std::abs(change.delta) / *step.timeToModeMinutes, std::nullopt, Unavailable::None};
}

ConditionFigure MeasuredRate(const StepRecords &step, const Change &change) {
    if (!change.ramps)
        return ConditionFigure::missing(Unavailable::NoRamp);
    const std::optional<double> t10 = FirstPassing(step.readings, change, 0.1);
    const std::optional<double> t90 = FirstPassing(step.readings, change, 0.9);
    if (!t90) // an outage may hide the passing
        return ConditionFigure::missing(step.cut(step.start, step.end) ? Unavailable::Outage
                                                                       : Unavailable::NotReached);
    // The start temperature counts as much as the passings: the span runs from the start.
    if (step.cut(step.start, *t90))
        return ConditionFigure::missing(Unavailable::Outage);
    const double minutes = (*t90 - *t10) / 60;
    return {0.8 * std::abs(change.delta) / minutes, std::nullopt, Unavailable::None};
}

// An outage anywhere may hide the crossing or a larger excursion after it.
ConditionFigure Overshoot(const StepRecords &step, const Change &change) {
    if (!change.ramps)
        return ConditionFigure::missing(Unavailable::NoRamp);
    if (step.cut(step.start, step.end))
        return ConditionFigure::missing(Unavailable::Outage);
    const double direction = change.delta > 0 ? 1.0 : -1.0;
    const auto beyond = [&](const Reading &r) {
        return direction * (r.temperature - change.setPoint);
    };
    const auto crossing = std::find_if(step.readings.begin(), step.readings.end(),
                                       [&](const Reading &r) { return beyond(r) >= 0; });
    if (crossing == step.readings.end())
        return ConditionFigure::missing(Unavailable::NotReached);
    const auto farthest =
        std::max_element(crossing, step.readings.end(),
                         [&](const Reading &a, const Reading &b) { return beyond(a) < beyond(b); });
    return {beyond(*farthest), farthest->instant, Unavailable::None};
}

struct Settling {
    std::optional<double> at;  // the moment the temperature entered the band to stay
    qsizetype firstInside = 0; // the hold's first reading
    Unavailable why = Unavailable::None;
};

Settling Settle(const StepRecords &step, double setPoint, double tolerance) {
    const auto outside = [&](const Reading &r) {
        return std::abs(r.temperature - setPoint) > tolerance;
    };
    const QList<Reading> &readings = step.readings;
    qsizetype lastOutside = readings.size() - 1;
    while (lastOutside >= 0 && !outside(readings[lastOutside]))
        --lastOutside;
    if (lastOutside < 0)
        return {double(readings.first().instant), 0, Unavailable::None};
    const Reading &out = readings[lastOutside];
    if (lastOutside == readings.size() - 1) // unless an outage after it hid the entry
        return {std::nullopt, 0,
                step.cut(double(out.instant), double(step.end)) ? Unavailable::Outage
                                                                : Unavailable::NotSettled};
    const Reading &in = readings[lastOutside + 1];
    const double edge = out.temperature > setPoint ? setPoint + tolerance : setPoint - tolerance;
    const double share = (out.temperature - edge) / (out.temperature - in.temperature);
    return {double(out.instant) + share * double(in.instant - out.instant), lastOutside + 1,
            Unavailable::None};
}

ConditionFigure TimeToBand(const StepRecords &step, const Settling &settling) {
    if (!settling.at)
        return ConditionFigure::missing(settling.why);
    if (step.cut(double(step.start), *settling.at))
        return ConditionFigure::missing(Unavailable::Outage);
    return {*settling.at - double(step.start), std::nullopt, Unavailable::None};
}

void SetHoldMissing(StepConditions &row, Unavailable why) {
    row.stability = row.meanDeviation = row.minimum = row.maximum = ConditionFigure::missing(why);
}

// The mean is the plain mean of the hold's readings, not weighted by time: a logger reads at a
// steady pace, and a figure a reader can check by hand against the log is worth more here.
void FillHold(StepConditions &row, const StepRecords &step, const Settling &settling,
              const ConditionTolerances &tolerances) {
    if (!settling.at)
        return SetHoldMissing(row, settling.why);
    row.holdSeconds = std::llround(double(step.end) - *settling.at);
    row.holdShorterThanWindow = row.holdSeconds < qint64(tolerances.stableWindowMinutes) * 60;
    if (step.cut(*settling.at, double(step.end)))
        return SetHoldMissing(row, Unavailable::Outage);
    const auto hold = step.readings.mid(settling.firstInside);
    double sum = 0;
    for (const Reading &r : hold)
        sum += r.temperature;
    const double mean = sum / double(hold.size());
    const auto byTemperature = [](const Reading &a, const Reading &b) {
        return a.temperature < b.temperature;
    };
    // The first of equal extremes: when it was first seen.
    const auto lowest = std::min_element(hold.begin(), hold.end(), byTemperature);
    const auto highest = std::max_element(hold.begin(), hold.end(), byTemperature);
    double largest = 0;
    for (const Reading &r : hold)
        largest = std::max(largest, std::abs(r.temperature - mean));
    row.stability = {largest, std::nullopt, Unavailable::None};
    row.meanDeviation = {mean - *row.setPoint, std::nullopt, Unavailable::None};
    row.minimum = {lowest->temperature, lowest->instant, Unavailable::None};
    row.maximum = {highest->temperature, highest->instant, Unavailable::None};
}

void SetAllMissing(StepConditions &row, Unavailable why) {
    row.programmedRate = row.measuredRate = row.overshoot = row.timeToBand =
        ConditionFigure::missing(why);
    SetHoldMissing(row, why);
}

// The hold's figures are had exactly when the temperature settled and nothing hides whether it
// stayed in the band; a known failure outweighs a figure not had.
void Judge(StepConditions &row, const ConditionTolerances &tolerances, bool ramps) {
    bool failed = false, unknown = false;
    if (row.stability.why == Unavailable::NotSettled)
        failed = true;
    else if (!row.stability.value)
        unknown = true;
    if (tolerances.ratePercent && ramps) {
        if (row.measuredRate.value && row.programmedRate.value) {
            const double allowed = *row.programmedRate.value * *tolerances.ratePercent / 100;
            row.rateMissed =
                std::abs(*row.measuredRate.value - *row.programmedRate.value) > allowed;
            failed = failed || row.rateMissed;
        } else {
            unknown = true;
        }
    }
    row.verdict = failed    ? ConditionVerdict::NotMet
                  : unknown ? ConditionVerdict::Unknown
                            : ConditionVerdict::Met;
}

StepConditions Assess(const StepRecords &step, const ConditionTolerances &tolerances) {
    StepConditions row;
    row.program = step.key.program;
    row.step = step.key.step;
    row.cycle = step.key.cycle;
    row.start = step.start;
    row.end = step.end;
    row.setPoint = step.setPoint;
    if (!step.readings.isEmpty())
        row.startTemperature = step.readings.first().temperature;
    // A step the sensor gave no temperature in has all its figures lost to the outage.
    if (!row.setPoint || !row.startTemperature) {
        SetAllMissing(row, row.setPoint ? Unavailable::Outage : Unavailable::NoSetPoint);
        row.verdict = ConditionVerdict::Unknown;
        return row;
    }
    Change change{*row.startTemperature, *row.setPoint, *row.setPoint - *row.startTemperature};
    change.ramps = change.delta != 0 && std::abs(change.delta) >= tolerances.kelvin;
    row.programmedRate = ProgrammedRate(step, change);
    row.measuredRate = MeasuredRate(step, change);
    row.overshoot = Overshoot(step, change);
    const Settling settling = Settle(step, *row.setPoint, tolerances.kelvin);
    row.timeToBand = TimeToBand(step, settling);
    FillHold(row, step, settling, tolerances);
    Judge(row, tolerances, change.ramps);
    return row;
}

// The row with the largest score, the first of equals; none when no row has a score.
std::optional<int>
Worst(const QList<StepConditions> &rows,
      const std::function<std::optional<double>(const StepConditions &)> &score) {
    std::optional<int> worst;
    std::optional<double> largest;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const std::optional<double> value = score(rows[i]);
        if (value && (!largest || *value > *largest)) {
            largest = value;
            worst = int(i);
        }
    }
    return worst;
}

std::optional<double> Absolute(const ConditionFigure &figure) {
    if (!figure.value)
        return std::nullopt;
    return std::abs(*figure.value);
}

void FindWorst(ConditionsAssessment &out) {
    out.worstRate = Worst(out.steps, [](const StepConditions &row) -> std::optional<double> {
        if (!row.measuredRate.value || !row.programmedRate.value)
            return std::nullopt;
        return std::abs(*row.measuredRate.value - *row.programmedRate.value);
    });
    out.worstOvershoot =
        Worst(out.steps, [](const StepConditions &r) { return r.overshoot.value; });
    out.worstTimeToBand =
        Worst(out.steps, [](const StepConditions &r) { return r.timeToBand.value; });
    out.worstStability =
        Worst(out.steps, [](const StepConditions &r) { return r.stability.value; });
    out.worstMeanDeviation =
        Worst(out.steps, [](const StepConditions &r) { return Absolute(r.meanDeviation); });
}

ConditionVerdict Overall(const QList<StepConditions> &rows) {
    const auto any = [&](ConditionVerdict verdict) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const StepConditions &row) { return row.verdict == verdict; });
    };
    if (any(ConditionVerdict::NotMet))
        return ConditionVerdict::NotMet;
    if (rows.isEmpty() || any(ConditionVerdict::Unknown))
        return ConditionVerdict::Unknown;
    return ConditionVerdict::Met;
}

} // namespace

const char *UnavailableKey(Unavailable why) {
    switch (why) {
    case Unavailable::None:
        return "";
    case Unavailable::NoSetPoint:
        return "no_set_point";
    case Unavailable::NoRamp:
        return "no_ramp";
    case Unavailable::NoProgrammedTime:
        return "no_programmed_time";
    case Unavailable::NotReached:
        return "not_reached";
    case Unavailable::NotSettled:
        return "not_settled";
    case Unavailable::Outage:
        return "outage";
    }
    return "";
}

ConditionsAssessment AssessConditions(const QList<ConditionSample> &samples,
                                      const ConditionTolerances &tolerances) {
    ConditionsAssessment out;
    for (const StepRecords &step : SplitSteps(samples))
        out.steps.append(Assess(step, tolerances));
    FindWorst(out);
    out.verdict = Overall(out.steps);
    return out;
}
