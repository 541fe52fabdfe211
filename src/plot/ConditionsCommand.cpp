#include "ConditionsCommand.h"

#include "ConditionOptions.h"
#include "ConditionsJson.h"
#include "PlotCommandLine.h"
#include "PlotOptions.h"
#include "ReportCommand.h"
#include "ReportOptions.h"
#include "ReportPlainText.h"
#include "ReportWords.h"
#include "core/protocol/AddressList.h"
#include "core/tools/ExitCodes.h"
#include "core/tools/HelpText.h"

#include <QCommandLineParser>
#include <cstdio>

namespace {

const CommandVoice kVoice(QStringLiteral("kalvora-plot"),
                          QStringLiteral("kalvora-plot conditions --help"));

struct ConditionsCommandOptions {
    QStringList files;
    bool json = false;
    std::optional<QList<int>> chambers;
    bool allChambers = false;
    std::optional<QDateTime> from, to;
    ConditionChoices conditions;
    LogReadingChoices logReading;
    std::optional<RegionalSettings> formats; // of the table; the JSON has none
};

struct ParsedConditions {
    std::optional<ConditionsCommandOptions> options;
    QString usageError;
};

ParsedConditions Usage(const QString &error) { return {std::nullopt, error}; }

void Describe(QCommandLineParser &parser) {
    parser.setApplicationDescription(WrapHelpText(QStringLiteral(
        "Prints, per chamber, the conditions of each step of each cycle in the readings logs "
        "and readings CSV files, as the test report gives them: the programmed and the "
        "measured rate, the overshoot, the time to the band, the stability and the mean "
        "deviation of the hold, the extremes and whether the step held its tolerances; with "
        "a calibration, corrected beside indicated, judged by the corrected figures "
        "(/usr/share/doc/kalvora/conditions.md).\n\n"
        "Exit status: 0 done (the tolerances were met, or could not be judged: see the "
        "verdict), 2 wrong command line (also files of several chambers without --chamber, or "
        "a calibration file that cannot be read or is wrong), 5 a program file fails its "
        "checks, 6 a file could not be read, or no records, 9 a step did not hold its "
        "tolerances.")));
}

// --chamber: "1,3,5-8" or "all".
bool ReadChamberChoice(const QString &text, ConditionsCommandOptions &options) {
    if (text == QStringLiteral("all")) {
        options.allChambers = true;
        return true;
    }
    const AddressListResult list = ParseAddressList(text, AddressOrder::AsWritten);
    if (!list.error.isEmpty())
        return false;
    options.chambers = QList<int>(list.addresses.begin(), list.addresses.end());
    return true;
}

struct ConditionsParser {
    QCommandLineParser parser;
    HelpOptions help;
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("Print one JSON document in place of the table.")};
    QCommandLineOption chamber{QStringLiteral("chamber"),
                               QStringLiteral("The chambers (1,3,5-8 or all); needed when the "
                                              "files hold several."),
                               QStringLiteral("LIST")};
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("From this local time on (YYYY-MM-DD or "
                                           "\"YYYY-MM-DD HH:MM[:SS]\")."),
                            QStringLiteral("TIME")};
    QCommandLineOption to{QStringLiteral("to"),
                          QStringLiteral("Up to this local time (a date alone: to its end)."),
                          QStringLiteral("TIME")};
    QCommandLineOption locale = ReportLocaleOption();
    ConditionOptions conditions;
    LogReadingOptions logReading;

    ConditionsParser() {
        Describe(parser);
        help.addTo(parser);
        parser.addOptions({json, chamber, from, to, locale});
        conditions.addTo(parser);
        logReading.addTo(parser);
        parser.addPositionalArgument(
            QStringLiteral("FILE"), QStringLiteral("Log files and readings CSV files, in any mix."),
            QStringLiteral("conditions FILE..."));
    }
};

ParsedConditions ReadOptions(const ConditionsParser &p, ConditionsCommandOptions options) {
    const QCommandLineParser &parser = p.parser;
    options.files = parser.positionalArguments();
    options.json = parser.isSet(p.json);
    if (options.files.isEmpty())
        return Usage(QStringLiteral("no files given"));
    if (parser.isSet(p.chamber) && !ReadChamberChoice(parser.value(p.chamber), options))
        return Usage(QStringLiteral("--chamber takes bus addresses such as 1,3,5-8, or all: ") +
                     parser.value(p.chamber));
    if (parser.isSet(p.from) && !(options.from = ReadReportMoment(parser.value(p.from), false)))
        return Usage(QStringLiteral("--from takes YYYY-MM-DD or \"YYYY-MM-DD HH:MM[:SS]\": ") +
                     parser.value(p.from));
    if (parser.isSet(p.to) && !(options.to = ReadReportMoment(parser.value(p.to), true)))
        return Usage(QStringLiteral("--to takes YYYY-MM-DD or \"YYYY-MM-DD HH:MM[:SS]\": ") +
                     parser.value(p.to));
    if (options.from && options.to && *options.to < *options.from)
        return Usage(QStringLiteral("--to is before --from"));
    QString error;
    if (!ReadReportLocale(parser, p.locale, options.formats, error))
        return Usage(error);
    const auto conditions = p.conditions.read(parser, error);
    if (!conditions)
        return Usage(error);
    options.conditions = *conditions;
    const auto logReading = p.logReading.read(parser, error);
    if (!logReading)
        return Usage(error);
    options.logReading = *logReading;
    return {options, {}};
}

ParsedConditions ParseConditionsCommandLine(const QStringList &arguments) {
    ConditionsParser p;
    QStringList afterCommand = arguments;
    if (afterCommand.size() > 1)
        afterCommand.removeAt(1);
    if (!p.parser.parse(afterCommand))
        return Usage(p.parser.errorText());
    if (p.help.asked(p.parser))
        ShowToolHelp(p.parser);
    return ReadOptions(p, {});
}

QString PlainText(const ReportContent &report) {
    QString text;
    for (const ChamberReport &chamber : report.chambers) {
        ReportBlock title;
        title.kind = ReportBlock::Kind::Title;
        title.text = chamber.chamber.label;
        text += ReportBlocksText(QList<ReportBlock>{title} +
                                 ConditionsBlocks(report.settings, chamber));
    }
    return text;
}

// The report's figures of the files, or the exit status with its cause said.
std::optional<ReportContent> Assess(const ConditionsCommandOptions &options, int &status) {
    ConditionFilesRead conditionFiles = ReadConditionFiles(options.conditions);
    if (!conditionFiles.settings) {
        kVoice.say(conditionFiles.error);
        status = conditionFiles.exitCode;
        return std::nullopt;
    }
    InputSettings input = InputSettingsFor(options.logReading);
    input.allowEmptyFiles = true;
    auto loaded = LoadCommandInput(kVoice, options.files, input);
    status = kExitFile;
    if (!loaded)
        return std::nullopt;
    if (const auto usage = ChooseChambers(kVoice, options.chambers, options.allChambers, *loaded)) {
        status = *usage;
        return std::nullopt;
    }
    ReportSettings settings = ReportSettingsOf(options.formats);
    settings.conditions = std::move(*conditionFiles.settings);
    settings.band = settings.conditions.tolerances.kelvin;
    settings.from = options.from;
    settings.to = options.to;
    LocalClock clock;
    ReportContent report = BuildReport(*loaded, settings, clock);
    if (const QString missing = MissingRecords(report, settings); !missing.isEmpty()) {
        kVoice.say(missing);
        return std::nullopt;
    }
    status = kExitOk;
    return report;
}

} // namespace

int RunConditions(const QStringList &arguments) {
    const ParsedConditions parsed = ParseConditionsCommandLine(arguments);
    if (!parsed.options)
        return kVoice.usageError(parsed.usageError);
    int status = kExitOk;
    const auto report = Assess(*parsed.options, status);
    if (!report)
        return status;
    const QByteArray out =
        parsed.options->json ? ConditionsJson(*report) : PlainText(*report).toUtf8();
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    std::fflush(stdout);
    return OverallVerdict(*report) == ConditionVerdict::NotMet ? kExitConditionsNotMet : kExitOk;
}
