#pragma once
// Every chamber's files in a logging run: each reading with a plausible temperature composes the
// chamber's record (written on the record period) and, with --csv, each reply goes on its own
// row of the readings CSV at once. A chamber's first reading makes its files; a new pair of
// files is told to the run's state.
#include "logger/ChamberFiles.h"
#include "logger/state/StateEvents.h"

#include "core/readings/ReadingsDecoder.h"
#include "core/time/RegionalSettings.h"

#include <map>

class LoggerState;

class ReadingsFiles : public StateListener {
public:
    // regional: the formats of the records' times and decimal separator, and of the names.
    ReadingsFiles(const QString &folder, const std::vector<int> &chambers,
                  const RegionalSettings &regional, bool csv, LoggerState &state);

    // Whether a file can be made in the folder, before any chamber answers: throws
    // CliError(kExitFile) when not, leaving nothing behind.
    void checkFolder() const;
    // Writes every record composed since the last write, each into the file of its own moment.
    void writeRecords();

    void handle(const StateEvent &event) override;

private:
    struct Chamber {
        ChamberFiles files;
        KeptTexts kept;
        QString record;
        bool recordPending = false; // composed by a reading since the last write
        QDateTime recordMoment;     // of the reading that composed it
    };
    void take(const state_event::Reading &reading);

    QString folder_;
    RegionalSettings regional_;
    std::vector<Chamber> chambers_; // in the run's order
};
