#pragma once
// The webhook: the notification as a JSON object, POSTed to the lab's http:// or https://
// address. Only the server's own trouble (5xx) is worth another try; any other answer is final.
#include "logger/alarms/AlarmChannel.h"
#include "logger/alarms/AlarmDeliverySettings.h"

ChannelAttempt PostAlarmWebhook(const AlarmNotification &n, const AlarmDeliverySettings &settings,
                                const std::atomic<bool> *stop);
