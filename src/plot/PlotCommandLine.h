#pragma once
// What the commands of kalvora-plot (the chart, `report` and `program`) share on their command
// lines: how a command speaks on stderr, its help options, the options that say how to read the
// dates and times of the logs, and the reading of the files named.
#include "PlotInput.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// A command's lines on stderr, each behind its name ("kalvora-plot: …"); a wrong command line is
// followed by where the command's help is.
class CommandVoice {
public:
    CommandVoice(QString name, QString helpCall);
    void say(const QString &text) const;
    int usageError(const QString &text) const; // says it, and returns kExitUsage

private:
    QString name_;
    QString helpCall_;
};

// -h/--help, and a hidden --help-all as one more name of it. Not addHelpOption(): its --help-all
// would list Qt's own options, which are no business of this tool's users.
struct HelpOptions {
    HelpOptions();
    void addTo(QCommandLineParser &parser) const;
    bool asked(const QCommandLineParser &parser) const;

    QCommandLineOption help;
    QCommandLineOption helpAll;
};

// What --date-format, --time-format and --date chose; empty: the machine's own formats, and the
// date that the log's name gives.
struct LogReadingChoices {
    std::optional<QString> dateFormat; // strftime patterns in place of the regional ones
    std::optional<QString> timeFormat;
    std::optional<QDate> date; // for logs whose name gives no date
};

struct LogReadingOptions {
    LogReadingOptions();
    void addTo(QCommandLineParser &parser) const;
    // Empty, with `error` set, for a --date that is not a valid YYYY-MM-DD.
    std::optional<LogReadingChoices> read(const QCommandLineParser &parser, QString &error) const;

    QCommandLineOption dateFormat;
    QCommandLineOption timeFormat;
    QCommandLineOption date;
};

// This machine's regional settings with the choices applied.
InputSettings InputSettingsFor(const LogReadingChoices &choices);

// The files a command reads, each warning said by `voice`. A file that cannot be read is said,
// and nothing comes back; `error`, when given, gets the reason for a caller that shows it too.
std::optional<LoadedInput> LoadCommandInput(const CommandVoice &voice, const QStringList &files,
                                            const InputSettings &input, QString *error = nullptr);
