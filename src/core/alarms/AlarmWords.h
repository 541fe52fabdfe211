#pragma once
// The words of the alarm notifications, in Russian and English. One table holds them, a row per
// kind and situation with every text it has, so that the two languages are read, and changed,
// side by side.
#include "core/alarms/AlarmEvents.h"

// messageRu and messageEn from the figures the notification already carries, " (повтор)" and
// " (repeated)" after a repeat. A test notice keeps the texts it was given, which name a host.
void ComposeAlarmTexts(AlarmNotification &n);
void ComposeAlarmTestTexts(AlarmNotification &n, const QString &host);
