#pragma once
// `kalvora-plot conditions`: the conditions step by step of logs and readings CSV files, as the
// report gives them, on stdout as a plain table or as JSON.
#include <QStringList>

// Runs the command inside an existing application object (arguments: program, "conditions",
// ...); messages go to stderr. The exit status as the report's, or kExitConditionsNotMet.
int RunConditions(const QStringList &arguments);
