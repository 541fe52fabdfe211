#pragma once
// What the logger knows of its run at one moment: the bus, each chamber (its last reading with
// its moment, the link, the sensor, its alarms, the run's end and its calibration), the alarm
// rules' states and the shared links' counts. LoggerState keeps it; /metrics, /api/chambers and the pages read
// copies of it.
#include "logger/metrics/AlarmMetrics.h"
#include "logger/metrics/SharedLinkMetrics.h"

#include "core/calibration/Calibration.h"
#include "core/programs/RunEndEstimate.h"
#include "core/protocol/ExchangeCounts.h"
#include "core/readings/ReadingValues.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

struct ActiveAlarm {
    QString kind;    // "high", as the rules and the metrics name it
    QDateTime since; // when it was raised; invalid when not known
};

struct ChamberState {
    int address = 0;
    bool up = false;                         // answered its last exchange
    std::optional<ReadingValues> values;     // of the last good reading, while up
    std::optional<double> lastGoodReadingAt; // Unix time, seconds
    std::optional<bool> sensorOk;            // of the last reply; none before the first
    ExchangeCounts exchanges;
    // For the overview page, which shows the last reading through an outage, marked as old.
    std::optional<ReadingValues> lastValues; // of the last good reading, kept while down
    QDateTime lastGoodReading;               // invalid before the first
    QDateTime silentSince;                   // the outage's start; invalid while up
    std::vector<ActiveAlarm> alarms;
    RunEnd runEnd; // of the last good reading
    std::optional<ChamberCalibration> calibration; // from the lab's calibration file
};

struct RunState {
    bool portUp = true;
    std::vector<ChamberState> chambers;
    std::optional<AlarmMetrics> alarms;         // with --alarm
    std::vector<SharedLinkMetrics> sharedLinks; // with --share
    // The run, for the overview page.
    QString version;
    QDateTime started;
    QString port;
    QString device;
    int periodSeconds = 0;
};
