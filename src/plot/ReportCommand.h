#pragma once
// `kalvora-plot report`: the test report of logs, readings CSV files and events journals.
#include "PlotCommandLine.h"
#include "PlotInput.h"
#include "ReportModel.h"

#include <QStringList>

// Runs the command inside an existing application object (arguments: program, "report", ...);
// messages go to stderr. The exit status as RunPlot's.
int RunReport(const QStringList &arguments);

// The report of every chamber in the files, to path (.html: HTML, else PDF), for the window.
// An error text, or an empty string.
QString WriteReportOfFiles(const QStringList &files, const InputSettings &input,
                           const QString &path, const QString &title);

// What `conditions` shares with the report:
// Keeps the chambers `chambers` names, in its order. A usage error (said by `voice`, its exit
// status returned) for a chamber without a file, or for files of several chambers when neither
// a list nor `all` is given.
std::optional<int> ChooseChambers(const CommandVoice &voice,
                                  const std::optional<QList<int>> &chambers, bool all,
                                  LoadedInput &loaded);
// Why the report would be empty: no chamber, or one without records in the period; or empty.
QString MissingRecords(const ReportContent &report, const ReportSettings &settings);
// The settings of the tool, made now, its dates and numbers in `formats` (--locale) or else
// in the report's own.
ReportSettings ReportSettingsOf(const std::optional<RegionalSettings> &formats);
