#include "logger/CalibrationWatch.h"

#include "command/CalibrationFile.h"
#include "command/CliError.h"
#include "logger/EventJournal.h"

#include <QFileInfo>
#include <QJsonArray>

CalibrationWatch::CalibrationWatch(const QString &path, CalibrationFile file,
                                   EventJournal &journal)
    : path_(QFileInfo(path).absoluteFilePath()), journal_(journal), current_(std::move(file)),
      stamp_(StampOfFile(path_)) {
    journalCalibration();
}


// Looked at between rounds, never on a signal: SIGHUP keeps its meaning for the service and
// stops the logger (README, `log --help`); a renewed file is taken by this look instead. The
// stamp is raw stat numbers: a local time here would read the time zone beside the page's
// threads, which read it under the clock's lock.
bool CalibrationWatch::look() {
    const Stamp now = StampOfFile(path_);
    if (now == stamp_)
        return false;
    stamp_ = now;
    try {
        CalibrationFile file = LoadCalibrationFile(path_);
        if (file.sha256Hex == current_.sha256Hex)
            return false; // touched, or copied anew with the same bytes
        current_ = std::move(file);
    } catch (const CliError &error) {
        // Once for each change of the file: the stamp is taken, the next look finds it unchanged.
        PrintWarning(QStringLiteral("%1; the calibration read before stays").arg(error.message));
        journal_.write(QStringLiteral("calibration_refused"),
                       {{QStringLiteral("path"), path_}, {QStringLiteral("error"), error.message}});
        return false;
    }
    journalCalibration();
    return true;
}

void CalibrationWatch::journalCalibration() {
    QJsonArray chambers;
    for (const auto &[address, calibration] : current_.chambers)
        chambers.append(address);
    journal_.write(QStringLiteral("calibration"),
                   {{QStringLiteral("path"), path_},
                    {QStringLiteral("sha256"), QString::fromLatin1(current_.sha256Hex)},
                    {QStringLiteral("chambers"), chambers}});
}
