// Synthetic runs through the conditions' figures: each row is a temperature trace drawn through
// a few points, read once a minute unless it says otherwise, with the answer worked out by hand.
#include "core/conditions/StepConditions.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr qint64 kStart = 1'790'000'000;
qint64 At(double minute) { return kStart + std::llround(minute * 60); }

struct Point {
    double minute;
    double temperature;
};

double TemperatureAt(const QList<Point> &points, double minute) {
    for (qsizetype i = 1; i < points.size(); ++i) {
        const Point &a = points[i - 1], &b = points[i];
        if (minute <= b.minute)
            return a.temperature +
                   (b.temperature - a.temperature) * (minute - a.minute) / (b.minute - a.minute);
    }
    return points.last().temperature;
}

// One step of program 1, cycle 1, from minute 0 to the last point.
QList<ConditionSample> Trace(const QList<Point> &points, std::optional<double> setPoint,
                             std::optional<int> timeToMode = 30, qint64 every = 60) {
    QList<ConditionSample> samples;
    for (qint64 second = 0; second <= std::llround(points.last().minute * 60); second += every) {
        ConditionSample s;
        s.instant = kStart + second;
        s.temperature = TemperatureAt(points, second / 60.0);
        s.setTemperature = setPoint;
        s.program = s.step = s.cycle = 1;
        s.timeToModeMinutes = timeToMode;
        samples.append(s);
    }
    return samples;
}

// Points a minute apart from `fromMinute`, through `pattern` `times` over.
QList<Point> Repeated(double fromMinute, const QList<double> &pattern, int times) {
    QList<Point> points;
    for (int i = 0; i < times; ++i)
        for (double t : pattern)
            points.append({fromMinute + points.size(), t});
    return points;
}

// The records of minutes [from, to] lost, as when the chamber did not answer.
QList<ConditionSample> Without(QList<ConditionSample> samples, double from, double to) {
    samples.removeIf(
        [&](const ConditionSample &s) { return s.instant >= At(from) && s.instant <= At(to); });
    return samples;
}

// Records from minute `from` on without a temperature, as when the sensor failed.
QList<ConditionSample> Unread(QList<ConditionSample> samples, double from) {
    for (ConditionSample &s : samples)
        if (s.instant >= At(from))
            s.temperature.reset();
    return samples;
}

// The samples as step `step` of cycle `cycle` of program `program`, moved on by `minutes`.
QList<ConditionSample> AsStep(QList<ConditionSample> samples, int program, int step, int cycle,
                              double minutes) {
    for (ConditionSample &s : samples) {
        s.program = program;
        s.step = step;
        s.cycle = cycle;
        s.instant += std::llround(minutes * 60);
    }
    return samples;
}

ConditionFigure Had(double value, std::optional<qint64> at = std::nullopt) {
    return {value, at, Unavailable::None};
}
ConditionFigure Missing(Unavailable why) { return ConditionFigure::missing(why); }

void CompareFigure(const ConditionFigure &actual, const ConditionFigure &expected,
                   const char *name) {
    const QByteArray what = QByteArray(name) + ": ";
    QVERIFY2(qstrcmp(UnavailableKey(actual.why), UnavailableKey(expected.why)) == 0,
             what + "missing for '" + UnavailableKey(actual.why) + "', expected '" +
                 UnavailableKey(expected.why) + "'");
    QVERIFY2(actual.value.has_value() == expected.value.has_value(), what + "value had or not");
    if (expected.value)
        QVERIFY2(std::abs(*actual.value - *expected.value) < 1e-6,
                 what + QByteArray::number(*actual.value, 'g', 12) + " instead of " +
                     QByteArray::number(*expected.value, 'g', 12));
    QVERIFY2(actual.at == expected.at, what + "moment");
}

// Reads the one step a trace makes.
StepConditions OnlyStep(const QList<ConditionSample> &samples,
                        const ConditionTolerances &tolerances = {}) {
    const ConditionsAssessment assessment = AssessConditions(samples, tolerances);
    if (assessment.steps.size() != 1)
        qFatal("the trace makes %d steps", int(assessment.steps.size()));
    return assessment.steps.first();
}

// 20 → 80 °C at 2 K/min, then an hour's hold: enters ±2 K at 78 °C, minute 29.
const QList<Point> kHeating{{0, 20}, {30, 80}, {90, 80}};
// The same, leaving the band for good at its end.
const QList<Point> kLeaving{{0, 20}, {30, 80}, {60, 80}, {70, 85}, {90, 85}};
// 20 → 80 °C at 6 K/min after ten minutes of dead time.
const QList<Point> kLate{{0, 20}, {10, 20}, {20, 80}, {50, 80}};
// A hold at 80 °C: mean 79.9, the farthest 0.4 from it, 79.5 first at minute 1, 80.3 at 3.
const QList<Point> kFluctuating = Repeated(0, {79.9, 79.5, 79.9, 80.3}, 10);

using Samples = QList<ConditionSample>;

} // namespace

Q_DECLARE_METATYPE(ConditionFigure)
Q_DECLARE_METATYPE(ConditionTolerances)
Q_DECLARE_METATYPE(ConditionVerdict)
Q_DECLARE_METATYPE(std::optional<double>)

class tst_StepConditions : public QObject {
    Q_OBJECT

private slots:
    void rates_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<ConditionFigure>("measured");
        QTest::addColumn<ConditionFigure>("programmed");
        using U = Unavailable;
        QTest::newRow("heating at 2 K/min") << Trace(kHeating, 80) << Had(2.0) << Had(2.0);
        // Read every 90 s: 74 °C (10 %) at 240 s falls between readings, 26 °C (90 %) on one.
        QTest::newRow("cooling at 1.5 K/min, passings between readings")
            << Trace({{0, 80}, {40, 20}, {70, 20}}, 20, 48, 90) << Had(1.5) << Had(60.0 / 48);
        QTest::newRow("dead time is not in the measured rate")
            << Trace(kLate, 80) << Had(6.0) << Had(2.0);
        QTest::newRow("a change just as large as the tolerance ramps")
            << Trace({{0, 78}, {2, 80}, {30, 80}}, 80, 2) << Had(1.0) << Had(1.0);
        QTest::newRow("a change just under the tolerance does not")
            << Trace({{0, 78.01}, {2, 80}, {30, 80}}, 80, 2) << Missing(U::NoRamp)
            << Missing(U::NoRamp);
        QTest::newRow("no time to mode")
            << Trace(kHeating, 80, std::nullopt) << Had(2.0) << Missing(U::NoProgrammedTime);
        QTest::newRow("a time to mode of 0")
            << Trace(kHeating, 80, 0) << Had(2.0) << Missing(U::NoProgrammedTime);
        QTest::newRow("never past 90 %")
            << Trace({{0, 20}, {30, 73}, {60, 73}}, 80) << Missing(U::NotReached) << Had(2.0);
        QTest::newRow("an outage between 10 % and 90 %")
            << Without(Trace(kHeating, 80), 10, 15) << Missing(U::Outage) << Had(2.0);
        QTest::newRow("an outage in the hold leaves the ramp")
            << Without(Trace(kHeating, 80), 40, 45) << Had(2.0) << Had(2.0);
        QTest::newRow("an outage where 90 % was not yet passed")
            << Without(Trace({{0, 20}, {30, 73}, {60, 73}}, 80), 40, 45) << Missing(U::Outage)
            << Had(2.0);
        QTest::newRow("no set-point")
            << Trace(kHeating, std::nullopt) << Missing(U::NoSetPoint) << Missing(U::NoSetPoint);
    }
    void rates() {
        QFETCH(Samples, samples);
        QFETCH(ConditionFigure, measured);
        QFETCH(ConditionFigure, programmed);
        const StepConditions row = OnlyStep(samples);
        CompareFigure(row.measuredRate, measured, "measured");
        CompareFigure(row.programmedRate, programmed, "programmed");
    }

    void overshoot_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<ConditionFigure>("overshoot");
        using U = Unavailable;
        const QList<Point> past{{0, 20}, {30, 80}, {33, 83.5}, {40, 80}, {90, 80}};
        QTest::newRow("heating past the set-point") << Trace(past, 80) << Had(3.5, At(33));
        QTest::newRow("cooling below it")
            << Trace({{0, 80}, {30, 20}, {35, 18}, {40, 20}, {90, 20}}, 20) << Had(2.0, At(35));
        QTest::newRow("reaching it and no further") << Trace(kHeating, 80) << Had(0.0, At(30));
        QTest::newRow("a dip after the crossing is no overshoot")
            << Trace({{0, 20}, {30, 81}, {35, 77}, {40, 80}, {90, 80}}, 80) << Had(1.0, At(30));
        QTest::newRow("settling short of it")
            << Trace({{0, 20}, {30, 79.5}, {90, 79.5}}, 80) << Missing(U::NotReached);
        QTest::newRow("an outage after the crossing")
            << Without(Trace(past, 80), 50, 55) << Missing(U::Outage);
        QTest::newRow("no ramp") << Trace(kFluctuating, 80) << Missing(U::NoRamp);
        QTest::newRow("no set-point") << Trace(past, std::nullopt) << Missing(U::NoSetPoint);
    }
    void overshoot() {
        QFETCH(Samples, samples);
        QFETCH(ConditionFigure, overshoot);
        CompareFigure(OnlyStep(samples).overshoot, overshoot, "overshoot");
    }

    // Rates not judged: the verdict is whether the temperature settled.
    void timeToBand_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<ConditionFigure>("timeToBand");
        QTest::addColumn<qint64>("holdSeconds");
        QTest::addColumn<ConditionVerdict>("verdict");
        using U = Unavailable;
        using V = ConditionVerdict;
        QTest::newRow("entering the band at 78 °C")
            << Trace(kHeating, 80) << Had(29 * 60) << qint64(61 * 60) << V::Met;
        QTest::newRow("an excursion just inside the band")
            << Trace({{0, 20}, {30, 80}, {60, 80}, {61, 82}, {62, 80}, {90, 80}}, 80)
            << Had(29 * 60) << qint64(61 * 60) << V::Met;
        // Back in at 82 °C, 0.01/2.01 of the minute after 82.01 °C.
        QTest::newRow("an excursion just out of it")
            << Trace({{0, 20}, {30, 80}, {60, 80}, {61, 82.01}, {62, 80}, {90, 80}}, 80)
            << Had(61 * 60 + 60 * 0.01 / 2.01) << qint64(1740) << V::Met;
        QTest::newRow("leaving the band for good")
            << Trace(kLeaving, 80) << Missing(U::NotSettled) << qint64(0) << V::NotMet;
        QTest::newRow("in the band from the start")
            << Trace(kFluctuating, 80) << Had(0) << qint64(39 * 60) << V::Met;
        QTest::newRow("an outage before settling")
            << Without(Trace(kHeating, 80), 20, 26) << Missing(U::Outage) << qint64(61 * 60)
            << V::Met;
        QTest::newRow("an outage in the hold") << Without(Trace(kHeating, 80), 50, 55)
                                               << Had(29 * 60) << qint64(61 * 60) << V::Unknown;
        // It may have come back while nothing was read.
        QTest::newRow("out of the band, then no readings")
            << Unread(Trace(kLeaving, 80), 80) << Missing(U::Outage) << qint64(0) << V::Unknown;
        QTest::newRow("no set-point")
            << Trace(kHeating, std::nullopt) << Missing(U::NoSetPoint) << qint64(0) << V::Unknown;
    }
    void timeToBand() {
        QFETCH(Samples, samples);
        QFETCH(ConditionFigure, timeToBand);
        QFETCH(qint64, holdSeconds);
        QFETCH(ConditionVerdict, verdict);
        const StepConditions row = OnlyStep(samples);
        CompareFigure(row.timeToBand, timeToBand, "time to band");
        QCOMPARE(row.holdSeconds, holdSeconds);
        QCOMPARE(row.verdict, verdict);
    }

    void hold_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<ConditionTolerances>("tolerances");
        QTest::addColumn<ConditionFigure>("stability");
        QTest::addColumn<ConditionFigure>("meanDeviation");
        QTest::addColumn<ConditionFigure>("minimum");
        QTest::addColumn<ConditionFigure>("maximum");
        QTest::addColumn<bool>("shorterThanWindow");
        using U = Unavailable;
        ConditionTolerances tolerances;
        tolerances.stableWindowMinutes = 39; // kFluctuating's hold
        QTest::newRow("a fluctuating hold as long as the window")
            << Trace(kFluctuating, 80) << tolerances << Had(0.4) << Had(-0.1) << Had(79.5, At(1))
            << Had(80.3, At(3)) << false;
        // Entering ±0.5 K between minutes 29 and 30: the ramp's 78.1 °C is not of the hold.
        tolerances.stableWindowMinutes = 30;
        tolerances.kelvin = 0.5;
        QTest::newRow("the ramp is not of the hold")
            << Trace(QList<Point>{{0, 20}, {30, 80.1}} + Repeated(31, {80.5, 80.1, 79.7, 80.1}, 10),
                     80)
            << tolerances << Had(0.4) << Had(0.1) << Had(79.7, At(33)) << Had(80.5, At(31))
            << false;
        tolerances = {};
        tolerances.stableWindowMinutes = 40;
        QTest::newRow("a minute shorter than the window: figures of the whole hold")
            << Trace(kFluctuating, 80) << tolerances << Had(0.4) << Had(-0.1) << Had(79.5, At(1))
            << Had(80.3, At(3)) << true;
        QTest::newRow("a hold cut by an outage")
            << Without(Trace(kFluctuating, 80), 10, 15) << ConditionTolerances{}
            << Missing(U::Outage) << Missing(U::Outage) << Missing(U::Outage) << Missing(U::Outage)
            << false;
        QTest::newRow("never settled")
            << Trace(kLeaving, 80) << ConditionTolerances{} << Missing(U::NotSettled)
            << Missing(U::NotSettled) << Missing(U::NotSettled) << Missing(U::NotSettled) << false;
    }
    void hold() {
        QFETCH(Samples, samples);
        QFETCH(ConditionTolerances, tolerances);
        QFETCH(ConditionFigure, stability);
        QFETCH(ConditionFigure, meanDeviation);
        QFETCH(ConditionFigure, minimum);
        QFETCH(ConditionFigure, maximum);
        QFETCH(bool, shorterThanWindow);
        const StepConditions row = OnlyStep(samples, tolerances);
        CompareFigure(row.stability, stability, "stability");
        CompareFigure(row.meanDeviation, meanDeviation, "mean deviation");
        CompareFigure(row.minimum, minimum, "minimum");
        CompareFigure(row.maximum, maximum, "maximum");
        QCOMPARE(row.holdShorterThanWindow, shorterThanWindow);
    }

    void noSetPoint() {
        const StepConditions row = OnlyStep(Trace(kHeating, std::nullopt));
        QVERIFY(!row.setPoint);
        QCOMPARE(row.startTemperature, std::optional<double>(20));
        for (const ConditionFigure *figure :
             {&row.programmedRate, &row.measuredRate, &row.overshoot, &row.timeToBand,
              &row.stability, &row.meanDeviation, &row.minimum, &row.maximum})
            CompareFigure(*figure, Missing(Unavailable::NoSetPoint), "figure");
        QCOMPARE(row.verdict, ConditionVerdict::Unknown);
    }

    void verdict_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<std::optional<double>>("ratePercent");
        QTest::addColumn<ConditionVerdict>("verdict");
        QTest::addColumn<bool>("rateMissed");
        using V = ConditionVerdict;
        const std::optional<double> none;
        QTest::newRow("rates not judged, rate far off")
            << Trace(kLate, 80) << none << V::Met << false;
        QTest::newRow("rate as programmed")
            << Trace(kHeating, 80) << std::optional(10.0) << V::Met << false;
        // 2 K/min against 60/33: 10 % off.
        QTest::newRow("rate just within")
            << Trace(kHeating, 80, 33) << std::optional(10.01) << V::Met << false;
        QTest::newRow("rate just outside")
            << Trace(kHeating, 80, 33) << std::optional(9.99) << V::NotMet << true;
        QTest::newRow("rate far off")
            << Trace(kLate, 80) << std::optional(10.0) << V::NotMet << true;
        QTest::newRow("not settled")
            << Trace(kLeaving, 80) << std::optional(10.0) << V::NotMet << false;
        QTest::newRow("not settled, no programmed rate")
            << Trace(kLeaving, 80, std::nullopt) << std::optional(10.0) << V::NotMet << false;
        QTest::newRow("no programmed rate to judge by")
            << Trace(kHeating, 80, std::nullopt) << std::optional(10.0) << V::Unknown << false;
        QTest::newRow("no programmed rate, rates not judged")
            << Trace(kHeating, 80, std::nullopt) << none << V::Met << false;
        QTest::newRow("no ramp, rates judged")
            << Trace(kFluctuating, 80) << std::optional(10.0) << V::Met << false;
        QTest::newRow("measured rate lost to an outage")
            << Without(Trace(kHeating, 80), 10, 15) << std::optional(10.0) << V::Unknown << false;
    }
    void verdict() {
        QFETCH(Samples, samples);
        QFETCH(std::optional<double>, ratePercent);
        QFETCH(ConditionVerdict, verdict);
        QFETCH(bool, rateMissed);
        ConditionTolerances tolerances;
        tolerances.ratePercent = ratePercent;
        const StepConditions row = OnlyStep(samples, tolerances);
        QCOMPARE(row.verdict, verdict);
        QCOMPARE(row.rateMissed, rateMissed);
    }

    // Heat and cool twice, by hand before and stopped after: four rows, each ending at the
    // next one's first record, the last at its own.
    void stepsOfTwoCycles() {
        const Samples heat = Trace({{0, 20}, {30, 80}, {60, 80}}, 80);
        const Samples cool = Trace({{0, 80}, {30, 20}, {60, 20}}, 20);
        Samples samples = Trace({{0, 20}, {4, 20}}, std::nullopt);
        for (ConditionSample &s : samples) {
            s.program.reset();
            s.instant -= 5 * 60;
        }
        samples += AsStep(heat, 2, 1, 1, 0) + AsStep(cool, 2, 2, 1, 61) +
                   AsStep(heat, 2, 1, 2, 122) + AsStep(cool, 2, 2, 2, 183);
        Samples stopped = AsStep(Trace({{0, 20}, {4, 20}}, 20), 0, 0, 0, 244);
        samples += stopped;

        const ConditionsAssessment assessment = AssessConditions(samples, {});
        QCOMPARE(assessment.steps.size(), qsizetype(4));
        const int expected[4][3] = {{2, 1, 1}, {2, 2, 1}, {2, 1, 2}, {2, 2, 2}};
        for (int i = 0; i < 4; ++i) {
            const StepConditions &row = assessment.steps[i];
            QCOMPARE(row.program, expected[i][0]);
            QCOMPARE(row.step, expected[i][1]);
            QCOMPARE(row.cycle, expected[i][2]);
            QCOMPARE(row.start, At(61 * i));
            QCOMPARE(row.end, i < 3 ? At(61 * (i + 1)) : At(61 * i + 60));
            QCOMPARE(row.setPoint, std::optional<double>(i % 2 ? 20 : 80));
            QCOMPARE(row.startTemperature, std::optional<double>(i % 2 ? 80 : 20));
            CompareFigure(row.measuredRate, Had(2.0), "measured");
            QCOMPARE(row.verdict, ConditionVerdict::Met);
        }
        QCOMPARE(assessment.verdict, ConditionVerdict::Met);
    }

    void worstRows() {
        // Rate as programmed, 1 K over at minute 32; its hold from 78 °C is the least steady.
        const Samples a = Trace({{0, 20}, {30, 80}, {32, 81}, {34, 80}, {60, 80}}, 80, 30);
        // 3 K/min against 2 programmed, 3 K under at minute 23.
        const Samples b = Trace({{0, 80}, {20, 20}, {23, 17}, {26, 20}, {60, 20}}, 20, 30);
        // Slow, into the band at minute 59, and 1.5 K short of the set-point.
        const Samples c = Trace({{0, 20}, {60, 48.5}, {90, 48.5}}, 50, 60);
        const Samples unset = Trace({{0, 50}, {10, 50}}, std::nullopt);
        const Samples samples = AsStep(a, 1, 1, 1, 0) + AsStep(b, 1, 2, 1, 61) +
                                AsStep(c, 1, 3, 1, 122) + AsStep(unset, 1, 4, 1, 213);

        const ConditionsAssessment assessment = AssessConditions(samples, {});
        QCOMPARE(assessment.steps.size(), qsizetype(4));
        QCOMPARE(assessment.worstRate, std::optional(1));
        QCOMPARE(assessment.worstOvershoot, std::optional(1));
        QCOMPARE(assessment.worstTimeToBand, std::optional(2));
        QCOMPARE(assessment.worstStability, std::optional(0));
        QCOMPARE(assessment.worstMeanDeviation, std::optional(2));
        QCOMPARE(assessment.verdict, ConditionVerdict::Unknown);
    }

    void overallVerdict_data() {
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<ConditionVerdict>("verdict");
        using V = ConditionVerdict;
        const Samples met = AsStep(Trace(kHeating, 80), 1, 1, 1, 0);
        const Samples unknown = AsStep(Trace(kHeating, std::nullopt), 1, 2, 1, 91);
        const Samples notMet = AsStep(Trace(kLeaving, 80), 1, 3, 1, 182);
        QTest::newRow("every row met") << met << V::Met;
        QTest::newRow("a row unknown") << met + unknown << V::Unknown;
        QTest::newRow("a row not met beside an unknown") << met + unknown + notMet << V::NotMet;
        Samples manual = Trace(kHeating, 80);
        for (ConditionSample &s : manual)
            s.step.reset();
        QTest::newRow("no rows: run by hand") << manual << V::Unknown;
    }
    void overallVerdict() {
        QFETCH(Samples, samples);
        QFETCH(ConditionVerdict, verdict);
        const ConditionsAssessment assessment = AssessConditions(samples, {});
        QCOMPARE(assessment.verdict, verdict);
        if (assessment.steps.isEmpty())
            QVERIFY(!assessment.worstRate && !assessment.worstOvershoot &&
                    !assessment.worstTimeToBand && !assessment.worstStability &&
                    !assessment.worstMeanDeviation);
    }
};

QTEST_GUILESS_MAIN(tst_StepConditions)
#include "tst_StepConditions.moc"
