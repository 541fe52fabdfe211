#pragma once
// Mail: the notification as a message to every address of the lab's list, through its SMTP
// server. With a log-in, the password goes out only inside TLS unless the lab allowed otherwise.
#include "logger/alarms/AlarmChannel.h"
#include "logger/alarms/AlarmDeliverySettings.h"

ChannelAttempt SendAlarmMail(const AlarmNotification &n, const AlarmDeliverySettings &settings,
                             const std::atomic<bool> *stop);

// A log-in is configured and its password may not go out unencrypted.
bool MailPasswordNeedsTls(const AlarmDeliverySettings &settings);
