#include "ConditionsJson.h"

#include "core/time/IsoTime.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

QJsonValue Moment(qint64 instant) {
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(instant);
    return IsoLocalTime(moment.date(), moment.time(), moment.offsetFromUtc());
}

// To a thousandth: the figures' arithmetic leaves digits that no sensor gives.
QJsonValue Number(const std::optional<double> &value) {
    return value ? QJsonValue(std::round(*value * 1000) / 1000) : QJsonValue(QJsonValue::Null);
}

QString VerdictKey(ConditionVerdict verdict) {
    switch (verdict) {
    case ConditionVerdict::Met:
        return QStringLiteral("met");
    case ConditionVerdict::NotMet:
        return QStringLiteral("not_met");
    case ConditionVerdict::Unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

// {"value": 1.5, "at": "..."} or {"value": null, "why": "no_ramp"}.
QJsonObject Figure(const ConditionFigure &figure) {
    QJsonObject object{{"value", Number(figure.value)}};
    if (figure.at)
        object.insert(QStringLiteral("at"), Moment(*figure.at));
    if (!figure.value)
        object.insert(QStringLiteral("why"), QString::fromLatin1(UnavailableKey(figure.why)));
    return object;
}

QJsonObject Figures(const StepConditions &step) {
    return {{"start_temperature", Number(step.startTemperature)},
            {"programmed_rate", Figure(step.programmedRate)},
            {"measured_rate", Figure(step.measuredRate)},
            {"overshoot", Figure(step.overshoot)},
            {"time_to_band", Figure(step.timeToBand)},
            {"stability", Figure(step.stability)},
            {"mean_deviation", Figure(step.meanDeviation)},
            {"minimum", Figure(step.minimum)},
            {"maximum", Figure(step.maximum)},
            {"hold_seconds", step.holdSeconds},
            {"hold_shorter_than_window", step.holdShorterThanWindow},
            {"verdict", VerdictKey(step.verdict)},
            {"rate_missed", step.rateMissed}};
}

QJsonValue Row(const std::optional<int> &index) {
    return index ? QJsonValue(*index) : QJsonValue(QJsonValue::Null);
}

// The verdict and the rows (indexes into "steps") of the worst of each column.
QJsonObject Assessment(const ConditionsAssessment &assessment) {
    return {{"verdict", VerdictKey(assessment.verdict)},
            {"worst", QJsonObject{{"rate", Row(assessment.worstRate)},
                                  {"overshoot", Row(assessment.worstOvershoot)},
                                  {"time_to_band", Row(assessment.worstTimeToBand)},
                                  {"stability", Row(assessment.worstStability)},
                                  {"mean_deviation", Row(assessment.worstMeanDeviation)}}}};
}

QJsonArray Steps(const ChamberConditions &conditions) {
    QJsonArray steps;
    const QList<StepConditions> &indicated = conditions.indicated.steps;
    for (qsizetype i = 0; i < indicated.size(); ++i) {
        const StepConditions &step = indicated[i];
        const StepConditions *corrected = nullptr;
        if (conditions.corrected)
            for (const StepConditions &other : conditions.corrected->steps)
                if (other.start == step.start)
                    corrected = &other;
        const StepConditions &judged = corrected ? *corrected : step;
        steps.append(QJsonObject{
            {"program", step.program},
            {"step", step.step},
            {"cycle", step.cycle},
            {"start", Moment(step.start)},
            {"end", Moment(step.end)},
            {"set_point", Number(step.setPoint)},
            {"verdict", VerdictKey(judged.verdict)},
            {"indicated", Figures(step)},
            {"corrected", corrected ? QJsonValue(Figures(*corrected)) : QJsonValue::Null}});
    }
    return steps;
}

QJsonValue Calibration(const ChamberConditions &conditions, const QDate &today) {
    if (!conditions.calibration)
        return QJsonValue::Null;
    const ChamberCalibration &calibration = *conditions.calibration;
    QJsonArray points;
    for (const CalibrationPoint &point : calibration.points)
        points.append(QJsonObject{{"at", point.at}, {"correction", point.correction}});
    return QJsonObject{{"certificate", calibration.certificate},
                       {"calibrated", calibration.calibrated.toString(Qt::ISODate)},
                       {"due", calibration.due.toString(Qt::ISODate)},
                       {"status", QString::fromLatin1(CalibrationStatusKey(
                                      CalibrationStatusOn(calibration, today)))},
                       {"corrections", points}};
}

QJsonObject Chamber(const ChamberReport &chamber, const QDate &today) {
    const ChamberConditions &conditions = chamber.conditions;
    QJsonArray overdue;
    for (const OverduePeriod &period : conditions.overdue)
        overdue.append(QJsonObject{{"from", Moment(period.from)}, {"to", Moment(period.to)}});
    return {{"chamber", chamber.chamber.chamber ? QJsonValue(*chamber.chamber.chamber)
                                                : QJsonValue(QJsonValue::Null)},
            {"label", chamber.chamber.label},
            {"calibration", Calibration(conditions, today)},
            {"judged_by", conditions.corrected ? "corrected" : "indicated"},
            {"overdue_periods", overdue},
            {"verdict", VerdictKey(conditions.judged().verdict)},
            {"indicated", Assessment(conditions.indicated)},
            {"corrected", conditions.corrected ? QJsonValue(Assessment(*conditions.corrected))
                                               : QJsonValue::Null},
            {"steps", Steps(conditions)}};
}

} // namespace

ConditionVerdict OverallVerdict(const ReportContent &report) {
    bool unknown = report.chambers.isEmpty();
    for (const ChamberReport &chamber : report.chambers) {
        const ConditionVerdict verdict = chamber.conditions.judged().verdict;
        if (verdict == ConditionVerdict::NotMet)
            return verdict;
        unknown = unknown || verdict == ConditionVerdict::Unknown;
    }
    return unknown ? ConditionVerdict::Unknown : ConditionVerdict::Met;
}

QByteArray ConditionsJson(const ReportContent &report) {
    const ConditionSettings &settings = report.settings.conditions;
    const ConditionTolerances &tolerances = settings.tolerances;
    const QDate today = report.settings.madeAt.date();
    QJsonArray chambers;
    for (const ChamberReport &chamber : report.chambers)
        chambers.append(Chamber(chamber, today));
    const QJsonValue file =
        settings.calibration
            ? QJsonValue(
                  QJsonObject{{"path", settings.calibrationPath},
                              {"sha256", QString::fromLatin1(settings.calibration->sha256Hex)}})
            : QJsonValue(QJsonValue::Null);
    const QJsonObject document{{"tolerance", tolerances.kelvin},
                               {"rate_tolerance_percent", Number(tolerances.ratePercent)},
                               {"stable_window_minutes", tolerances.stableWindowMinutes},
                               {"calibration_file", file},
                               {"verdict", VerdictKey(OverallVerdict(report))},
                               {"chambers", chambers}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
