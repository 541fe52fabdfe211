#pragma once
// kalvora-plot run as a process, as an operator runs it: in a folder of the test's files, in UTC,
// with a runtime folder of its own (Qt warns on stderr without one), and without a display
// unless the caller's environment gives one.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct PlotOutcome {
    int exitCode = -1; // -1: it did not finish within two minutes
    QString out;
    QString err;
};

inline QProcessEnvironment PlotToolEnvironment(const QString &runtimeFolder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC0"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    return environment;
}

inline PlotOutcome RunPlotTool(const QStringList &arguments, const QString &folder,
                               const QProcessEnvironment &environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(KALVORA_PLOT_PATH), arguments);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}
