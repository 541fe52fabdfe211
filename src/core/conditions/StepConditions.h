#pragma once
// Whether a chamber held its test's conditions, step by step, at its control sensor:
//
// - a step is a run of records with one (program, step, cycle), from its first record to the
//   next step's first (or its own last);
// - its change ΔT is the set-point minus the temperature at the step's start; a step whose |ΔT|
//   is below the tolerance has no ramp;
// - the measured rate is 0.8·|ΔT| / (t90 − t10), K/min, between the first moments the
//   temperature passed 10 % and 90 % of the change (interpolated between records); the
//   programmed rate is |ΔT| over the step's time to mode;
// - the overshoot is how far the temperature went beyond the set-point after first crossing it,
//   in the direction of the change, and when (0 when it crossed and went no further);
// - the time to the band runs from the step's start until the temperature enters ±tolerance
//   of the set-point and stays there to the step's end;
// - the hold is the settled part, from that moment to the step's end: over it, the largest
//   |T − mean|, the mean's deviation from the set-point and the extremes; when it is shorter
//   than the stable window, the figures are of the whole hold and the row says so;
// - a gap of more than twice the usual distance between records inside a step is an outage:
//   a figure whose span it cuts is not had.
//
// A figure that cannot be had says why, never 0. Pure: samples in, figures out. The caller
// gives indicated or corrected temperatures (core/calibration) and runs this once for each.
#include <QList>
#include <QtGlobal>

#include <optional>

struct ConditionSample {
    qint64 instant = 0; // seconds since the epoch; samples in time order
    std::optional<double> temperature;
    std::optional<double> setTemperature; // from the readings CSV, or the program file
    std::optional<int> program, step, cycle;
    std::optional<int> timeToModeMinutes; // the step's programmed time to mode
};

struct ConditionTolerances {
    double kelvin = 2.0;                 // ± around the set-point
    std::optional<double> ratePercent;   // ± of the programmed rate; empty: rates not judged
    int stableWindowMinutes = 30;
};

// Why a figure is missing.
enum class Unavailable {
    None,
    NoSetPoint,       // the data give no set-point for the step
    NoRamp,           // |ΔT| below the tolerance: a hold without a ramp
    NoProgrammedTime, // no time to mode to take a programmed rate from
    NotReached,       // the temperature never passed 90 % of the change, or the set-point
    NotSettled,       // it never entered the band to stay
    Outage,           // an outage cuts the span the figure needs
};
// "no_set_point", "no_ramp", "no_programmed_time", "not_reached", "not_settled", "outage".
const char *UnavailableKey(Unavailable why);

struct ConditionFigure {
    std::optional<double> value;
    std::optional<qint64> at; // when it was seen (overshoot, extremes)
    Unavailable why = Unavailable::None; // set when value is empty

    static ConditionFigure missing(Unavailable reason) { return {std::nullopt, std::nullopt, reason}; }
};

enum class ConditionVerdict {
    Met,
    NotMet,
    Unknown, // a figure the verdict needs is not had
};

struct StepConditions {
    int program = 0, step = 0, cycle = 0;
    qint64 start = 0, end = 0; // instants
    std::optional<double> setPoint;
    std::optional<double> startTemperature;
    ConditionFigure programmedRate; // K/min
    ConditionFigure measuredRate;   // K/min
    ConditionFigure overshoot;      // K, with its moment
    ConditionFigure timeToBand;     // seconds from the start
    ConditionFigure stability;      // K, the largest |T − mean| of the hold
    ConditionFigure meanDeviation;  // K, signed: mean − set-point
    ConditionFigure minimum, maximum; // °C, with their moments
    qint64 holdSeconds = 0;
    bool holdShorterThanWindow = false;
    // Met: settled in the band, and, where rates are judged and the step ramps, the measured
    // rate within the rate tolerance of the programmed one.
    ConditionVerdict verdict = ConditionVerdict::Unknown;
    bool rateMissed = false; // NotMet because of the rate
};

struct ConditionsAssessment {
    QList<StepConditions> steps; // in time order
    // The worst row of each column: its index in `steps`, where any row has the figure.
    std::optional<int> worstRate;      // the measured rate farthest from the programmed one
    std::optional<int> worstOvershoot; // the largest overshoot
    std::optional<int> worstTimeToBand;
    std::optional<int> worstStability;
    std::optional<int> worstMeanDeviation; // the largest |mean − set-point|
    // Met when every row is met; NotMet when any is not; else Unknown (no rows, or some unknown).
    ConditionVerdict verdict = ConditionVerdict::Unknown;
};

ConditionsAssessment AssessConditions(const QList<ConditionSample> &samples,
                                      const ConditionTolerances &tolerances);
