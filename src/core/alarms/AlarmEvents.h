#pragma once
// What goes into the alarm monitor (one round's observation of one chamber) and what comes out
// of it (a notification, with its figures and its texts in Russian and English).
#include "core/alarms/AlarmKind.h"
#include "core/readings/ReadingValues.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

using AlarmClock = std::chrono::steady_clock;

// What one round learnt of one chamber.
struct AlarmObservation {
    int chamber = 0;
    AlarmClock::time_point at;
    QDateTime wallTime; // local time, for the notification texts
    // A reply that decoded; its current temperature is absent when it failed its plausibility
    // bound (the sensor). Absent: no good reading this round, for missReason.
    std::optional<ReadingValues> values;
    // "silence", "damaged replies", "exception N", "line never quiet", "port lost".
    QString missReason;

    static AlarmObservation Reading(int chamber, AlarmClock::time_point at,
                                    const QDateTime &wallTime, const ReadingValues &values);
    static AlarmObservation Missed(int chamber, AlarmClock::time_point at,
                                   const QDateTime &wallTime, const QString &reason);
};

enum class AlarmState { Raised, Cleared, Notice };
QString AlarmStateName(AlarmState state); // "raised", "cleared", "notice"

struct AlarmNotification {
    int chamber = 0;
    AlarmKind kind = AlarmKind::High;
    AlarmState state = AlarmState::Raised;
    bool repeated = false; // a raise sent again after the repeat interval
    QDateTime time;
    // high, low: the temperature; deviation: the temperature minus the set temperature;
    // silent: seconds since the last good reading (or since the start); program: the program.
    std::optional<double> value;
    // The rule's limit, band or seconds.
    std::optional<double> limit;
    std::optional<double> temperature;
    std::optional<double> setTemperature;
    QString reason; // silent: why the last round had no good reading
    // program notices
    std::optional<unsigned> program;
    std::optional<unsigned> previousProgram;
    std::optional<unsigned> cycle;
    std::optional<unsigned> cycles;
    QString messageRu;
    QString messageEn;
};

// One notification that tries every channel without any alarm behind it.
AlarmNotification AlarmTestNotification(const QDateTime &time, const QString &host);

// 2026-12-10T14:03:04+03:00, the offset always written out.
QString AlarmTimeText(const QDateTime &time);
