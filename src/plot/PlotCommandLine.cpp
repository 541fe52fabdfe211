#include "PlotCommandLine.h"

#include "core/tools/ExitCodes.h"
#include "platform/SystemRegionalSettings.h"

#include <cstdio>
#include <utility>

CommandVoice::CommandVoice(QString name, QString helpCall)
    : name_(std::move(name)), helpCall_(std::move(helpCall)) {}

void CommandVoice::say(const QString &text) const {
    std::fputs((name_ + QStringLiteral(": ") + text + QLatin1Char('\n')).toLocal8Bit(), stderr);
}

int CommandVoice::usageError(const QString &text) const {
    say(text);
    say(QStringLiteral("see ") + helpCall_);
    return kExitUsage;
}

HelpOptions::HelpOptions()
    : help({QStringLiteral("h"), QStringLiteral("help")},
           QStringLiteral("Show this help and exit.")),
      helpAll(QStringList{QStringLiteral("help-all"), QStringLiteral("?")}) {
    helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
}

void HelpOptions::addTo(QCommandLineParser &parser) const { parser.addOptions({help, helpAll}); }

bool HelpOptions::asked(const QCommandLineParser &parser) const {
    return parser.isSet(help) || parser.isSet(helpAll);
}

LogReadingOptions::LogReadingOptions()
    : dateFormat(QStringLiteral("date-format"),
                 QStringLiteral("strftime pattern of the date in the log file names (default: "
                                "this machine's regional short date format)."),
                 QStringLiteral("PATTERN")),
      timeFormat(QStringLiteral("time-format"),
                 QStringLiteral("strftime pattern of the times in the log file names and records "
                                "(default: this machine's regional long time format)."),
                 QStringLiteral("PATTERN")),
      date(QStringLiteral("date"),
           QStringLiteral("Date of the first record, for logs whose file name gives none."),
           QStringLiteral("YYYY-MM-DD")) {}

void LogReadingOptions::addTo(QCommandLineParser &parser) const {
    parser.addOptions({dateFormat, timeFormat, date});
}

std::optional<LogReadingChoices> LogReadingOptions::read(const QCommandLineParser &parser,
                                                         QString &error) const {
    LogReadingChoices choices;
    if (parser.isSet(dateFormat))
        choices.dateFormat = parser.value(dateFormat);
    if (parser.isSet(timeFormat))
        choices.timeFormat = parser.value(timeFormat);
    if (parser.isSet(date)) {
        const QString text = parser.value(date);
        const QDate given = QDate::fromString(text, Qt::ISODate);
        if (!given.isValid() || text.size() != 10) {
            error = QStringLiteral("--date takes YYYY-MM-DD: ") + text;
            return std::nullopt;
        }
        choices.date = given;
    }
    return choices;
}

InputSettings InputSettingsFor(const LogReadingChoices &choices) {
    InputSettings input;
    input.settings = ReadSystemRegionalSettings();
    if (choices.dateFormat)
        input.settings.shortDateFormat = *choices.dateFormat;
    if (choices.timeFormat)
        input.settings.longTimeFormat = *choices.timeFormat;
    input.fallbackDate = choices.date;
    return input;
}

std::optional<LoadedInput> LoadCommandInput(const CommandVoice &voice, const QStringList &files,
                                            const InputSettings &input, QString *error) {
    LoadedInput loaded;
    try {
        loaded = LoadInput(files, input);
    } catch (const InputError &failure) {
        voice.say(failure.message());
        if (error)
            *error = failure.message();
        return std::nullopt;
    }
    for (const QString &warning : loaded.warnings)
        voice.say(warning);
    return loaded;
}
