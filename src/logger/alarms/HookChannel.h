#pragma once
// The hook: the lab's command, run without a shell, the notification in its environment.
#include "logger/alarms/AlarmChannel.h"
#include "logger/alarms/AlarmDeliverySettings.h"

// Any end but exit status 0 is final: a second run of a half-done hook could send twice.
ChannelAttempt RunAlarmHook(const AlarmNotification &n, const AlarmDeliverySettings &settings,
                            const std::atomic<bool> *stop);
