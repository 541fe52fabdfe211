#pragma once
// The command line of `kalvora-plot report`.
#include "ConditionOptions.h"
#include "PlotCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct ReportOptions {
    QStringList files;
    QStringList auditFiles;            // --audit
    QString pdfOutput;                 // -o
    QString htmlOutput;                // --html
    std::optional<QDateTime> from, to; // local times of this machine
    QString title;
    QString customer;
    std::optional<QList<int>> chambers; // --chamber; empty optional: not given
    bool allChambers = false;           // --chamber all
    ConditionChoices conditions; // the tolerance is also the band of the summary
    LogReadingChoices logReading;
    std::optional<RegionalSettings> formats; // --locale: its formats; empty: the report's own
};

struct ParsedReportCommandLine {
    std::optional<ReportOptions> options;
    QString usageError; // set when options is empty
};

// Arguments with the program's name first and "report" second. --help prints and ends the
// program, as QCommandLineParser does.
ParsedReportCommandLine ParseReportCommandLine(const QStringList &arguments);

// --locale NAME: dates and numbers in that locale's formats in place of the report's own,
// which follow its language whatever the process's locale is.
QCommandLineOption ReportLocaleOption();
// The formats --locale names (empty when not given); false, with `error` set, for a locale
// this machine lacks.
bool ReadReportLocale(const QCommandLineParser &parser, const QCommandLineOption &option,
                      std::optional<RegionalSettings> &formats, QString &error);

// "2026-12-10", "2026-12-10 14:05" or "2026-12-10T14:05:33"; a date alone is the start of the
// day, or with `endOfDay` its last second.
std::optional<QDateTime> ReadReportMoment(const QString &text, bool endOfDay);
