#pragma once
// A chamber's conditions step by step, as the report and `kalvora-plot conditions` give them:
// its readings turned into samples (set-points and times to mode that the readings lack taken
// from the program files), assessed on the indicated temperatures and, where the calibration
// file holds the chamber, on the corrected ones too; and when readings were recorded while that
// calibration was overdue.
#include "PlotInput.h"
#include "core/calibration/Calibration.h"
#include "core/conditions/StepConditions.h"
#include "core/programs/ControlInput.h"

#include <QList>
#include <QString>
#include <map>
#include <optional>

struct ConditionSettings {
    ConditionTolerances tolerances;
    std::map<int, ProgramInput> programs; // by program number, from --program
    std::optional<CalibrationFile> calibration;
    QString calibrationPath; // of `calibration`
};

// From the first to the last reading recorded past the calibration's due date, as instants.
struct OverduePeriod {
    qint64 from = 0, to = 0;
};

struct ChamberConditions {
    std::optional<ChamberCalibration> calibration; // the chamber's, when the file holds it
    ConditionsAssessment indicated;
    std::optional<ConditionsAssessment> corrected; // with a calibration
    QList<OverduePeriod> overdue;

    // What the verdicts go by: the corrected figures where there are any.
    const ConditionsAssessment &judged() const { return corrected ? *corrected : indicated; }
};

// `instants`: seconds since the epoch of each reading; those outside from..to are left out.
QList<ConditionSample> ConditionSamplesOf(const QList<Reading> &readings,
                                          const QList<qint64> &instants,
                                          const std::map<int, ProgramInput> &programs,
                                          std::optional<qint64> from, std::optional<qint64> to);

ChamberConditions AssessChamberConditions(const ChamberReadings &chamber,
                                          const QList<qint64> &instants,
                                          const ConditionSettings &settings,
                                          std::optional<qint64> from, std::optional<qint64> to);
