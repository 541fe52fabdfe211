#include "core/alarms/AlarmEvents.h"

#include "core/alarms/AlarmWords.h"
#include "core/time/IsoTime.h"

AlarmObservation AlarmObservation::Reading(int chamber, AlarmClock::time_point at,
                                           const QDateTime &wallTime, const ReadingValues &values) {
    AlarmObservation o;
    o.chamber = chamber;
    o.at = at;
    o.wallTime = wallTime;
    o.values = values;
    return o;
}

AlarmObservation AlarmObservation::Missed(int chamber, AlarmClock::time_point at,
                                          const QDateTime &wallTime, const QString &reason) {
    AlarmObservation o;
    o.chamber = chamber;
    o.at = at;
    o.wallTime = wallTime;
    o.missReason = reason;
    return o;
}

QString AlarmStateName(AlarmState state) {
    switch (state) {
    case AlarmState::Raised:
        return QStringLiteral("raised");
    case AlarmState::Cleared:
        return QStringLiteral("cleared");
    case AlarmState::Notice:
        break;
    }
    return QStringLiteral("notice");
}

AlarmNotification AlarmTestNotification(const QDateTime &time, const QString &host) {
    AlarmNotification n;
    n.kind = AlarmKind::Test;
    n.state = AlarmState::Notice;
    n.time = time;
    ComposeAlarmTestTexts(n, host);
    return n;
}

QString AlarmTimeText(const QDateTime &time) {
    return IsoLocalTime(time.date(), time.time(), time.offsetFromUtc());
}
