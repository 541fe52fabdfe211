#pragma once
// The lab's calibration file over a logging run: journaled at the start, looked at once a round
// and read again when it changed, so that a calibration renewed while the chambers are logged
// reaches the page, /metrics and the journal without a restart. A file that became bad is
// refused with one warning, and the calibration read before it stays.
#include "core/calibration/Calibration.h"
#include "platform/FileIdentity.h"

#include <QString>
#include <optional>

class EventJournal;

class CalibrationWatch {
public:
    // `file` was read from `path` by LoadCalibrationFile; journals it as `calibration`.
    CalibrationWatch(const QString &path, CalibrationFile file, EventJournal &journal);

    const CalibrationFile &current() const { return current_; }
    // One look at the file's stamp; a changed file is read again. True when its calibration is
    // a new one (another SHA-256), false when nothing changed or the file was refused.
    bool look();

private:
    // What a stat tells of the file (empty: gone); a change is worth reading it again.
    using Stamp = std::optional<FileStamp>;
    void journalCalibration();

    QString path_; // absolute
    EventJournal &journal_;
    CalibrationFile current_;
    Stamp stamp_;
};
