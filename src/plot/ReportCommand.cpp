#include "ReportCommand.h"

#include "ConditionOptions.h"
#include "OutputFiles.h"
#include "PlotCommandLine.h"
#include "Report.h"
#include "ReportOptions.h"
#include "ReportWords.h"
#include "core/audit/AuditTrail.h"
#include "core/text/IntegerText.h"
#include "core/tools/ExitCodes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <variant>

namespace {

const CommandVoice kVoice(QStringLiteral("kalvora-plot"),
                          QStringLiteral("kalvora-plot report --help"));

struct Failure {
    int exitCode;
    QString message;
};

// Every chamber to report has records in the period; else the report would be empty.
std::optional<Failure> CheckRecords(const ReportContent &report, const ReportSettings &settings) {
    const QString missing = MissingRecords(report, settings);
    if (missing.isEmpty())
        return std::nullopt;
    return Failure{kExitFile, missing};
}

std::optional<Failure> Write(const ReportContent &report, const QString &pdf, const QString &html) {
    for (const auto &[path, write] :
         {std::pair{pdf, &WriteReportPdf}, std::pair{html, &WriteReportHtml}}) {
        if (path.isEmpty())
            continue;
        const QString error = write(report, path);
        if (!error.isEmpty())
            return Failure{kExitFile, path + QStringLiteral(": cannot write: ") + error};
    }
    return std::nullopt;
}

// The trails of --audit: the files of one folder are one trail, in the order of their names
// (a month each), checked as one chain.
std::variant<QList<AuditTrailReport>, Failure> ReadTrails(const QStringList &paths) {
    QMap<QString, QStringList> byFolder;
    for (const QString &path : paths)
        byFolder[QFileInfo(path).absolutePath()].append(path);
    QList<AuditTrailReport> trails;
    for (QStringList &files : byFolder) {
        std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
            return QFileInfo(a).fileName() < QFileInfo(b).fileName();
        });
        files.removeDuplicates();
        AuditTrailReport trail;
        trail.files = files;
        QList<AuditFileBytes> bytes;
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return Failure{kExitFile,
                               path + QStringLiteral(": cannot read: ") + file.errorString()};
            bytes.append({QFileInfo(path).fileName(), file.readAll()});
            trail.lines += AuditLines(bytes.last().bytes);
        }
        trail.verification = VerifyAuditFiles(bytes);
        trails.append(trail);
    }
    return trails;
}

QString ChamberList(const QList<ChamberReadings> &chambers) {
    QStringList labels;
    for (const ChamberReadings &chamber : chambers)
        labels.append(chamber.label);
    return labels.join(QStringLiteral(", "));
}

} // namespace

ReportSettings ReportSettingsOf(const std::optional<RegionalSettings> &formats) {
    ReportSettings settings;
    // Not the process's locale: a service without LANG would mix the report's Russian words
    // with "12/13/26" and "83.6 %".
    settings.settings = formats.value_or(ReportWords::Formats());
    settings.version = QCoreApplication::applicationVersion();
    settings.madeAt = QDateTime::currentDateTime();
    return settings;
}

QString MissingRecords(const ReportContent &report, const ReportSettings &settings) {
    if (report.chambers.isEmpty())
        return QStringLiteral("no readable records in the files (only events journals?)");
    for (const ChamberReport &chamber : report.chambers) {
        if (chamber.summary.first)
            continue;
        if (chamber.chamber.readings.isEmpty() || (!settings.from && !settings.to))
            return chamber.chamber.label + QStringLiteral(": no readable records");
        return chamber.chamber.label + QStringLiteral(": no records between ") +
               (settings.from ? settings.from->toString(Qt::ISODate)
                              : QStringLiteral("the first record")) +
               QStringLiteral(" and ") +
               (settings.to ? settings.to->toString(Qt::ISODate)
                            : QStringLiteral("the last record"));
    }
    return {};
}

std::optional<int> ChooseChambers(const CommandVoice &voice,
                                  const std::optional<QList<int>> &chambers, bool all,
                                  LoadedInput &loaded) {
    if (chambers) {
        QList<ChamberReadings> chosen;
        for (int number : *chambers) {
            const auto found =
                std::find_if(loaded.chambers.cbegin(), loaded.chambers.cend(),
                             [number](const ChamberReadings &c) { return c.chamber == number; });
            if (found == loaded.chambers.cend())
                return voice.usageError(
                    QStringLiteral("--chamber ") + IntToText(number) +
                    QStringLiteral(": no file of that chamber among the files (") +
                    ChamberList(loaded.chambers) + QLatin1Char(')'));
            chosen.append(*found);
        }
        loaded.chambers = chosen;
    } else if (!all && loaded.chambers.size() > 1) {
        return voice.usageError(QStringLiteral("the files hold several chambers (") +
                                ChamberList(loaded.chambers) +
                                QStringLiteral("); name the ones to report with --chamber, e.g. "
                                               "--chamber 1,3 or --chamber all"));
    }
    return std::nullopt;
}

int RunReport(const QStringList &arguments) {
    const ParsedReportCommandLine parsed = ParseReportCommandLine(arguments);
    if (!parsed.options)
        return kVoice.usageError(parsed.usageError);
    const ReportOptions &options = *parsed.options;
    if (const QString clash =
            OutputOverwritesInput({{QStringLiteral("-o"), options.pdfOutput},
                                   {QStringLiteral("--html"), options.htmlOutput}},
                                  options.files + options.auditFiles);
        !clash.isEmpty())
        return kVoice.usageError(clash);

    ConditionFilesRead conditionFiles = ReadConditionFiles(options.conditions);
    if (!conditionFiles.settings) {
        kVoice.say(conditionFiles.error);
        return conditionFiles.exitCode;
    }

    InputSettings input = InputSettingsFor(options.logReading);
    // A day's file may hold only its header; whether anything is left is checked below.
    input.allowEmptyFiles = true;

    auto loaded = LoadCommandInput(kVoice, options.files, input);
    if (!loaded)
        return kExitFile;
    if (const auto usage = ChooseChambers(kVoice, options.chambers, options.allChambers, *loaded))
        return *usage;

    ReportSettings settings = ReportSettingsOf(options.formats);
    settings.title = options.title;
    settings.customer = options.customer;
    settings.conditions = std::move(*conditionFiles.settings);
    settings.band = settings.conditions.tolerances.kelvin;
    settings.from = options.from;
    settings.to = options.to;
    const auto trails = ReadTrails(options.auditFiles);
    if (const auto *failure = std::get_if<Failure>(&trails)) {
        kVoice.say(failure->message);
        return failure->exitCode;
    }
    for (const AuditTrailReport &trail : std::get<QList<AuditTrailReport>>(trails))
        if (!trail.verification.intact)
            kVoice.say(QStringLiteral("audit trail broken: ") + trail.verification.failure);
    LocalClock clock;
    const ReportContent report =
        BuildReport(*loaded, settings, clock, std::get<QList<AuditTrailReport>>(trails));
    if (const auto failure = CheckRecords(report, settings)) {
        kVoice.say(failure->message);
        return failure->exitCode;
    }
    if (const auto failure = Write(report, options.pdfOutput, options.htmlOutput)) {
        kVoice.say(failure->message);
        return failure->exitCode;
    }
    return kExitOk;
}

QString WriteReportOfFiles(const QStringList &files, const InputSettings &input,
                           const QString &path, const QString &title) {
    if (const QString clash = OutputOverwritesInput({{QString(), path}}, files); !clash.isEmpty())
        return clash;
    InputSettings reading = input;
    reading.allowEmptyFiles = true;
    LoadedInput loaded;
    try {
        loaded = LoadInput(files, reading);
    } catch (const InputError &error) {
        return error.message();
    }
    ReportSettings settings = ReportSettingsOf(std::nullopt);
    settings.title = title;
    // The window's report judges as the command does by default: the PC's calibration file.
    ConditionFilesRead conditionFiles = ReadConditionFiles({});
    if (!conditionFiles.settings)
        return conditionFiles.error;
    settings.conditions = std::move(*conditionFiles.settings);
    LocalClock clock;
    const ReportContent report = BuildReport(loaded, settings, clock);
    if (const auto failure = CheckRecords(report, settings))
        return failure->message;
    const bool html =
        QFileInfo(path).suffix().compare(QStringLiteral("html"), Qt::CaseInsensitive) == 0 ||
        QFileInfo(path).suffix().compare(QStringLiteral("htm"), Qt::CaseInsensitive) == 0;
    const auto failure = html ? Write(report, QString(), path) : Write(report, path, QString());
    return failure ? failure->message : QString();
}
