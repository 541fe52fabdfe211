#include "ConditionWords.h"

#include "ReportWords.h"
#include "core/text/IntegerText.h"
#include "core/text/NumberText.h"

#include <QDateTime>
#include <cmath>

namespace ReportWords {

namespace {

// Two decimals: a calibration's correction is often a tenth or two, and must show.
QString Decimal(const RegionalSettings &settings, double value, int decimals = 2) {
    const double scale = std::pow(10.0, decimals);
    return FloatToText(std::round(value * scale) / scale, settings.decimalSeparator);
}

QString Signed(const RegionalSettings &settings, double value) {
    const QString text = Decimal(settings, value);
    return value > 0 && text != QStringLiteral("0") ? QStringLiteral("+") + text : text;
}

QString Date(const RegionalSettings &settings, const QDate &date) {
    return FormatDate(settings, AsTm(date, QTime(0, 0)));
}

QString At(const RegionalSettings &settings, qint64 instant) {
    return Moment(settings, QDateTime::fromSecsSinceEpoch(instant));
}

QString TimeOfDay(const RegionalSettings &settings, qint64 instant) {
    return FormatTime(settings, AsTm(QDateTime::fromSecsSinceEpoch(instant)));
}

QString Status(CalibrationStatus status) {
    switch (status) {
    case CalibrationStatus::Valid:
        return QStringLiteral("действительна");
    case CalibrationStatus::DueSoon:
        return QStringLiteral("срок истекает в ближайшие ") + IntToText(kCalibrationDueSoonDays) +
               QStringLiteral(" дней");
    case CalibrationStatus::Overdue:
        return QStringLiteral("ПРОСРОЧЕНА");
    }
    return {};
}

QString Corrections(const RegionalSettings &settings, const ChamberCalibration &calibration) {
    QStringList points;
    for (const CalibrationPoint &point : calibration.points)
        points.append(Decimal(settings, point.at) + QStringLiteral(" °C: ") +
                      Signed(settings, point.correction));
    return QStringLiteral("Поправки к показаниям: ") + points.join(QStringLiteral("; ")) +
           QStringLiteral(" °C (между точками — линейно, за крайними — как в крайней)");
}

QString CalibrationFileLine(const ReportSettings &settings) {
    const ConditionSettings &conditions = settings.conditions;
    return QStringLiteral("Файл калибровки ") + conditions.calibrationPath;
}

QString CalibrationFileDigest(const ReportSettings &settings) {
    return QStringLiteral("SHA-256 ") +
           QString::fromLatin1(settings.conditions.calibration->sha256Hex);
}

} // namespace

QString ConditionsHeading() { return QStringLiteral("Условия испытания по шагам"); }
QString TolerancesLabel() { return QStringLiteral("Допуски"); }
QString CalibrationLabel() { return QStringLiteral("Калибровка"); }
QString JudgedByLabel() { return QStringLiteral("Оценка по"); }
QString OverdueLabel() { return QStringLiteral("Записи при просроченной калибровке"); }
QString WorstLabel() { return QStringLiteral("Наихудшее"); }

QString Tolerances(const ReportSettings &settings) {
    const RegionalSettings &regional = settings.settings;
    const ConditionTolerances &tolerances = settings.conditions.tolerances;
    const QString rate = tolerances.ratePercent ? QStringLiteral("скорость — ±") +
                                                      Decimal(regional, *tolerances.ratePercent) +
                                                      QStringLiteral(" % от скорости по программе")
                                                : QStringLiteral("скорость не оценивается");
    return QStringLiteral("температура — ±") + Decimal(regional, tolerances.kelvin) +
           QStringLiteral(" °C от заданной; ") + rate + QStringLiteral("; окно стабильности — ") +
           IntToText(tolerances.stableWindowMinutes) + QStringLiteral(" мин");
}

QStringList Calibration(const ReportSettings &settings, const ChamberConditions &conditions) {
    const RegionalSettings &regional = settings.settings;
    if (!settings.conditions.calibration)
        return {QStringLiteral("файла калибровки нет: поправки не применены")};
    if (!conditions.calibration)
        return {QStringLiteral("в файле калибровки этой камеры нет: поправки не применены"),
                CalibrationFileLine(settings), CalibrationFileDigest(settings)};
    const ChamberCalibration &calibration = *conditions.calibration;
    const QDate today = settings.madeAt.date();
    return {QStringLiteral("Свидетельство ") + calibration.certificate +
                QStringLiteral(", калибровка ") + Date(regional, calibration.calibrated) +
                QStringLiteral(", действительна по ") + Date(regional, calibration.due),
            QStringLiteral("Состояние на ") + Date(regional, today) + QStringLiteral(": ") +
                Status(CalibrationStatusOn(calibration, today)),
            Corrections(regional, calibration), CalibrationFileLine(settings),
            CalibrationFileDigest(settings)};
}

QString JudgedBy(const ChamberConditions &conditions) {
    return conditions.corrected
               ? QStringLiteral("исправленным значениям (показание + поправка по калибровке; "
                                "заданная температура не исправляется). В ячейках: значение с "
                                "поправкой, под ним в скобках — по показаниям")
               : QStringLiteral("показаниям датчика камеры без поправок");
}

QStringList Overdue(const RegionalSettings &settings, const ChamberConditions &conditions) {
    QStringList lines;
    for (const OverduePeriod &period : conditions.overdue)
        lines.append(At(settings, period.from) + QStringLiteral(" – ") + At(settings, period.to));
    if (lines.isEmpty())
        return {QStringLiteral("нет")};
    lines.prepend(QStringLiteral("ЗАПИСАНЫ ПОСЛЕ СРОКА ДЕЙСТВИЯ КАЛИБРОВКИ:"));
    return lines;
}

QStringList ConditionsHead() {
    return {QStringLiteral("Прогр. / шаг / цикл"),
            QStringLiteral("Уставка, °C"),
            QStringLiteral("Скорость прогр., °C/мин"),
            QStringLiteral("Скорость измер., °C/мин"),
            QStringLiteral("Выброс, °C"),
            QStringLiteral("Выход в допуск"),
            QStringLiteral("Разброс, ±°C"),
            QStringLiteral("Среднее − уставка, °C"),
            QStringLiteral("Мин. … макс., °C"),
            QStringLiteral("Допуски выдержаны")};
}

QString MissingLegend() {
    return QStringLiteral("Скорость измеренная — 0,8·|ΔT| между прохождением 10 % и 90 % "
                          "изменения ΔT; по программе — |ΔT| за время выхода на режим. Выброс — "
                          "наибольший заход за заданную после первого её пересечения. Выход в "
                          "допуск — от начала шага до входа в допуск без выхода из него до конца "
                          "шага; выдержка — от этого момента до конца шага. Разброс — наибольшее "
                          "|T − среднее| на выдержке; * — выдержка (в скобках) короче окна стабильности, и "
                          "разброс, среднее и крайние значения взяты по всей выдержке. Уставка — "
                          "заданная температура шага. Нет перехода — изменение меньше допуска; "
                          "не достигнута — температура не прошла 90 % изменения или заданную; "
                          "не вошла в допуск — не осталась в нём до конца шага; перерыв связи "
                          "разрывает нужный отрезок записей.");
}

QString StepName(const StepConditions &step) {
    return IntToText(step.program) + QStringLiteral(" / ") + IntToText(step.step) +
           QStringLiteral(" / ") + IntToText(step.cycle);
}

QString StepStart(const RegionalSettings &settings, const StepConditions &step) {
    return QStringLiteral("с ") + At(settings, step.start);
}

QString SetPoint(const RegionalSettings &settings, const StepConditions &step) {
    return step.setPoint ? Decimal(settings, *step.setPoint) : Missing(Unavailable::NoSetPoint);
}

QString Rate(const RegionalSettings &settings, const ConditionFigure &figure) {
    return figure.value ? Decimal(settings, *figure.value) : Missing(figure.why);
}

QString Overshoot(const RegionalSettings &settings, const ConditionFigure &figure) {
    if (!figure.value)
        return Missing(figure.why);
    const QString value = Decimal(settings, *figure.value);
    return figure.at && *figure.value > 0
               ? value + QStringLiteral(" в ") + TimeOfDay(settings, *figure.at)
               : value;
}

QString TimeToBand(const ConditionFigure &figure) {
    return figure.value ? Duration(std::llround(*figure.value)) : Missing(figure.why);
}

QString Stability(const RegionalSettings &settings, const StepConditions &step) {
    if (!step.stability.value)
        return Missing(step.stability.why);
    const QString value = Decimal(settings, *step.stability.value);
    return step.holdShorterThanWindow
               ? value + QStringLiteral("* (") + Duration(step.holdSeconds) + QLatin1Char(')')
               : value;
}

QString MeanDeviation(const RegionalSettings &settings, const ConditionFigure &figure) {
    return figure.value ? Signed(settings, *figure.value) : Missing(figure.why);
}

QString Extremes(const RegionalSettings &settings, const StepConditions &step) {
    if (!step.minimum.value || !step.maximum.value)
        return Missing(step.minimum.value ? step.maximum.why : step.minimum.why);
    return Decimal(settings, *step.minimum.value) + QStringLiteral(" … ") +
           Decimal(settings, *step.maximum.value);
}

QString Verdict(ConditionVerdict verdict) {
    switch (verdict) {
    case ConditionVerdict::Met:
        return QStringLiteral("да");
    case ConditionVerdict::NotMet:
        return QStringLiteral("НЕТ");
    case ConditionVerdict::Unknown:
        return QStringLiteral("неясно");
    }
    return {};
}

QString Verdict(const StepConditions &step) {
    return step.rateMissed ? Verdict(step.verdict) + QStringLiteral(" (скорость)")
                           : Verdict(step.verdict);
}

QString Indicated(const QString &figure) { return QLatin1Char('(') + figure + QLatin1Char(')'); }

QString WorstOf(const StepConditions &step) { return QStringLiteral("шаг ") + StepName(step); }

QString ConditionsOutcome(const ChamberConditions &conditions) {
    const ConditionsAssessment &judged = conditions.judged();
    const QString by = conditions.corrected ? QStringLiteral(" (по исправленным значениям)")
                                            : QStringLiteral(" (по показаниям без поправок)");
    QStringList failed;
    for (const StepConditions &step : judged.steps)
        if (step.verdict == ConditionVerdict::NotMet)
            failed.append(StepName(step));
    switch (judged.verdict) {
    case ConditionVerdict::Met:
        return QStringLiteral("Итог: допуски выдержаны на всех шагах") + by + QLatin1Char('.');
    case ConditionVerdict::NotMet:
        return QStringLiteral("Итог: допуски НЕ ВЫДЕРЖАНЫ") + by + QStringLiteral(" на шагах ") +
               failed.join(QStringLiteral(", ")) + QLatin1Char('.');
    case ConditionVerdict::Unknown:
        return judged.steps.isEmpty()
                   ? QStringLiteral("Итог: не определён — в периоде нет шагов.")
                   : QStringLiteral("Итог: не определён — не на всех шагах есть данные для "
                                    "оценки") +
                         by + QLatin1Char('.');
    }
    return {};
}

QString UniformityNote() {
    return QStringLiteral("Показатели получены по одному датчику — датчику регулирования "
                          "камеры. Равномерность температуры по рабочему объёму требует "
                          "отдельных многоточечных измерений (аттестации с картированием "
                          "рабочего объёма); эти показатели их не заменяют.");
}

QString Missing(Unavailable why) {
    switch (why) {
    case Unavailable::None:
        return NoValue();
    case Unavailable::NoSetPoint:
        return QStringLiteral("нет заданной");
    case Unavailable::NoRamp:
        return QStringLiteral("нет перехода");
    case Unavailable::NoProgrammedTime:
        return QStringLiteral("нет времени выхода");
    case Unavailable::NotReached:
        return QStringLiteral("заданная не достигнута");
    case Unavailable::NotSettled:
        return QStringLiteral("не вошла в допуск");
    case Unavailable::Outage:
        return QStringLiteral("перерыв связи");
    }
    return {};
}

} // namespace ReportWords
