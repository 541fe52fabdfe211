#pragma once
// The lab's calibration file, read for a command: the one it is given, or the PC's own.
#include "core/calibration/Calibration.h"

#include <QString>

#include <optional>

constexpr const char *kDefaultCalibrationPath = "/etc/kalvora/calibration.yaml";

// The file at `path`, or a CliError (kExitUsage) "PATH: line N: problem" / "PATH: reason".
CalibrationFile LoadCalibrationFile(const QString &path);
// The file given, else the default one when it exists, else none.
std::optional<CalibrationFile> LoadCalibrationOption(const std::optional<QString> &given);
