#include "ConditionOptions.h"

#include "command/CalibrationFile.h"
#include "command/CliError.h"
#include "core/programs/ProgramFile.h"
#include "core/tools/ExitCodes.h"
#include "platform/CappedFileRead.h"

namespace {

std::optional<double> ReadNumber(QString text) {
    bool ok = false;
    const double value = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// A half width in kelvins, above 0 and up to 100; `what` names it in the error.
bool ReadTolerance(const QString &text, const QString &what, double &into, QString &error) {
    const auto value = ReadNumber(text);
    if (!value || !(*value > 0) || *value > 100) {
        error = what + text;
        return false;
    }
    into = *value;
    return true;
}

bool ReadRateTolerance(const QString &text, ConditionTolerances &into, QString &error) {
    const auto value = ReadNumber(text);
    if (!value || !(*value > 0) || *value > 100) {
        error =
            QStringLiteral("--rate-tolerance takes a percentage above 0 and up to 100: ") + text;
        return false;
    }
    into.ratePercent = *value;
    return true;
}

bool ReadStableWindow(const QString &text, ConditionTolerances &into, QString &error) {
    bool ok = false;
    const int minutes = text.toInt(&ok);
    if (!ok || minutes < 1 || minutes > 24 * 60) {
        error = QStringLiteral("--stable-window takes whole minutes from 1 to 1440: ") + text;
        return false;
    }
    into.stableWindowMinutes = minutes;
    return true;
}

ConditionFilesRead Refused(int exitCode, const QString &error) {
    return {std::nullopt, exitCode, error};
}

// The program of a file that names its number, as `kalvora-cli read --program` takes one.
ConditionFilesRead AddProgram(const QString &path, ConditionSettings &settings) {
    const CappedFileRead file = ReadFileCapped(path, kMaxProgramFileBytes);
    if (!file.error.isEmpty())
        return Refused(kExitFile, path + QStringLiteral(": cannot read: ") + file.error);
    if (file.tooLarge)
        return Refused(kExitRejected, ProgramFileTooLarge(path));
    if (!LooksLikeProgramFile(file.bytes))
        return Refused(kExitRejected,
                       path + QStringLiteral(": not a program file "
                                             "(/usr/share/doc/kalvora/programs.md)"));
    const ProgramFileRead read = ReadProgramFile(file.bytes, path);
    if (!read.program)
        return Refused(kExitRejected, read.error);
    if (read.programNumber == 0)
        return Refused(kExitRejected, path + QStringLiteral(": the file names no program number"));
    if (settings.programs.count(read.programNumber) > 0)
        return Refused(kExitUsage, path + QStringLiteral(": a second file of program ") +
                                       QString::number(read.programNumber));
    settings.programs[read.programNumber] = *read.program;
    return {settings, 0, {}};
}

} // namespace

ConditionOptions::ConditionOptions()
    : tolerance(QStringLiteral("tolerance"),
                QStringLiteral("Half width in K of the band around the set temperature that a "
                               "step must settle in (default 2)."),
                QStringLiteral("K")),
      band(QStringLiteral("band"), QStringLiteral("The older name of --tolerance."),
           QStringLiteral("DEGREES")),
      rateTolerance(QStringLiteral("rate-tolerance"),
                    QStringLiteral("Judge each ramp's measured rate too: within PERCENT of the "
                                   "programmed rate (default: rates are not judged)."),
                    QStringLiteral("PERCENT")),
      stableWindow(QStringLiteral("stable-window"),
                   QStringLiteral("The stable window in minutes: a hold shorter than it is "
                                  "marked so (default 30)."),
                   QStringLiteral("MIN")),
      program(QStringLiteral("program"),
              QStringLiteral("A program file (/usr/share/doc/kalvora/programs.md) naming its "
                             "program number: its set-points and times to mode stand in where "
                             "the readings lack them (logs carry none). Repeatable, one file a "
                             "program."),
              QStringLiteral("FILE")),
      calibration(QStringLiteral("calibration"),
                  QStringLiteral("The lab's calibration file (default: "
                                 "/etc/kalvora/calibration.yaml when it exists): figures are "
                                 "judged corrected."),
                  QStringLiteral("FILE")) {}

void ConditionOptions::addTo(QCommandLineParser &parser) const {
    parser.addOptions({tolerance, band, rateTolerance, stableWindow, program, calibration});
}

std::optional<ConditionChoices> ConditionOptions::read(const QCommandLineParser &parser,
                                                       QString &error) const {
    ConditionChoices choices;
    ConditionTolerances &tolerances = choices.tolerances;
    if (parser.isSet(tolerance) && parser.isSet(band)) {
        error = QStringLiteral("--band is the older name of --tolerance: give one of them");
        return std::nullopt;
    }
    if (parser.isSet(tolerance) &&
        !ReadTolerance(parser.value(tolerance),
                       QStringLiteral("--tolerance takes kelvins above 0 and up to 100: "),
                       tolerances.kelvin, error))
        return std::nullopt;
    if (parser.isSet(band) &&
        !ReadTolerance(parser.value(band),
                       QStringLiteral("--band takes degrees above 0 and up to 100: "),
                       tolerances.kelvin, error))
        return std::nullopt;
    if (parser.isSet(rateTolerance) &&
        !ReadRateTolerance(parser.value(rateTolerance), tolerances, error))
        return std::nullopt;
    if (parser.isSet(stableWindow) &&
        !ReadStableWindow(parser.value(stableWindow), tolerances, error))
        return std::nullopt;
    choices.programFiles = parser.values(program);
    if (parser.isSet(calibration)) {
        if (parser.value(calibration).isEmpty()) {
            error = QStringLiteral("--calibration needs a file name");
            return std::nullopt;
        }
        choices.calibrationPath = parser.value(calibration);
    }
    return choices;
}

ConditionFilesRead ReadConditionFiles(const ConditionChoices &choices) {
    ConditionSettings settings;
    settings.tolerances = choices.tolerances;
    for (const QString &path : choices.programFiles) {
        ConditionFilesRead read = AddProgram(path, settings);
        if (!read.settings)
            return read;
    }
    try {
        settings.calibration = LoadCalibrationOption(choices.calibrationPath);
    } catch (const CliError &error) {
        return Refused(error.exitCode, error.message);
    }
    if (settings.calibration)
        settings.calibrationPath =
            choices.calibrationPath.value_or(QString::fromLatin1(kDefaultCalibrationPath));
    return {settings, 0, {}};
}
