#pragma once
// The options that say how a run's conditions are judged, shared by `report` and `conditions`:
// the tolerances, the program files that give set-points the logs lack, and the calibration
// file; and the reading of those files.
#include "ReportModel.h"
#include "core/conditions/StepConditions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>

struct ConditionChoices {
    ConditionTolerances tolerances;
    QStringList programFiles;               // --program
    std::optional<QString> calibrationPath; // --calibration; empty: the PC's own file if any
};

struct ConditionOptions {
    ConditionOptions();
    void addTo(QCommandLineParser &parser) const;
    // Empty, with `error` set, for a value out of its range.
    std::optional<ConditionChoices> read(const QCommandLineParser &parser, QString &error) const;

    QCommandLineOption tolerance;
    QCommandLineOption band; // the older name of --tolerance
    QCommandLineOption rateTolerance;
    QCommandLineOption stableWindow;
    QCommandLineOption program;
    QCommandLineOption calibration;
};

struct ConditionFilesRead {
    std::optional<ConditionSettings> settings;
    int exitCode = 0; // set when settings is empty
    QString error;
};

// Reads the program files (each must name its program number) and the calibration file.
ConditionFilesRead ReadConditionFiles(const ConditionChoices &choices);
