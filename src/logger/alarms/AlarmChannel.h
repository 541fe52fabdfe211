#pragma once
// The ways a notification reaches a person, and what one attempt through one of them looks like
// to the delivery queue: the queue knows a channel only as a function that tries once.
#include "core/alarms/AlarmRules.h"

#include <QString>
#include <atomic>
#include <functional>

enum class AlarmChannel { Command, Webhook, Mail };

// "command", "webhook", "mail": the names of the events journal and the metrics.
QString AlarmChannelName(AlarmChannel channel);

// One attempt's outcome: empty reason when delivered; final when trying the same again is no use.
struct ChannelAttempt {
    QString reason;
    bool final = false;
};

// Tries once and waits for the outcome. Setting *stop ends a transfer in flight or kills the
// hook within a fraction of a second.
using ChannelSend =
    std::function<ChannelAttempt(const AlarmNotification &, const std::atomic<bool> *stop)>;
