#pragma once
// The words of the report's section on the conditions step by step, in the style of the rest
// (ReportWords): its labels, how each figure is written, and why one is missing.
#include "ReportModel.h"

#include <QString>
#include <QStringList>

namespace ReportWords {

QString ConditionsHeading();
QString TolerancesLabel();
QString Tolerances(const ReportSettings &settings);
QString CalibrationLabel();
// The chamber's certificate, dates, status on the report's day and corrections, then the
// calibration file and its SHA-256 (the last line, set fine), or that none is on file.
QStringList Calibration(const ReportSettings &settings, const ChamberConditions &conditions);
QString JudgedByLabel();
QString JudgedBy(const ChamberConditions &conditions);
QString OverdueLabel();
// One line a period, or "нет".
QStringList Overdue(const RegionalSettings &settings, const ChamberConditions &conditions);

QStringList ConditionsHead();
// What the columns mean, and the words of a missing figure.
QString MissingLegend();
QString StepName(const StepConditions &step); // "2 / 1 / 1"
QString StepStart(const RegionalSettings &settings, const StepConditions &step);
QString SetPoint(const RegionalSettings &settings, const StepConditions &step);
QString Rate(const RegionalSettings &settings, const ConditionFigure &figure);
QString Overshoot(const RegionalSettings &settings, const ConditionFigure &figure);
QString TimeToBand(const ConditionFigure &figure);
QString Stability(const RegionalSettings &settings, const StepConditions &step);
QString MeanDeviation(const RegionalSettings &settings, const ConditionFigure &figure);
QString Extremes(const RegionalSettings &settings, const StepConditions &step);
QString Verdict(const StepConditions &step);
QString Verdict(ConditionVerdict verdict);
// A corrected figure's second line: the indicated one beside it.
QString Indicated(const QString &figure);
QString WorstLabel();
QString WorstOf(const StepConditions &step); // "шаг 2 / 1 / 1"
// What the run came to, and by which figures.
QString ConditionsOutcome(const ChamberConditions &conditions);
QString UniformityNote();
// Why a figure is missing, in words.
QString Missing(Unavailable why);

} // namespace ReportWords
