#pragma once
// Delivery of alarm notifications: a hook command, a webhook, mail. Each channel has its own
// bounded queue and thread, so that a dead mail server delays neither the hook nor the caller:
// post() only queues. Webhook and mail are retried with back-off until a notification is
// giveUpAfter old; the hook runs once (a second run of a half-done hook could send twice), and
// a webhook's answer other than 5xx is final (the same payload would only be refused again).
// A notification waiting for its retry holds back only the later ones of the same alarm (a
// peer never gets a clear before its raise); the others go ahead.
// The channels are HookChannel, WebhookChannel and MailChannel; the queue is DeliveryQueue.
#include "core/alarms/AlarmRules.h"
#include "logger/alarms/AlarmChannel.h"
#include "logger/alarms/AlarmDeliverySettings.h"
#include "logger/alarms/DeliveryQueue.h"

#include <QString>
#include <atomic>
#include <memory>
#include <vector>

// Sends once through one channel and waits for the outcome: empty when delivered, else why
// not. Setting *stop ends a transfer in flight or kills the hook within a fraction of a second.
QString SendAlarmOnce(AlarmChannel channel, const AlarmNotification &notification,
                      const AlarmDeliverySettings &settings,
                      const std::atomic<bool> *stop = nullptr);

// How the mail channel treats the log-in's password, in words for alarm-test's output; empty
// without a log-in.
QString MailSecurityText(const AlarmDeliverySettings &settings);

class AlarmDelivery {
public:
    // Called for every failed attempt and every drop: from a channel's thread, or for a drop
    // from post()'s caller. It must be thread-safe, and should be quick.
    using ProblemHandler = DeliveryQueue::ProblemHandler;

    AlarmDelivery(const AlarmDeliverySettings &settings, ProblemHandler onProblem);
    // Stops at once (unless finish() came first): transfers in flight are aborted, hooks
    // killed, and every notification not delivered is reported Dropped, "stopped".
    ~AlarmDelivery();
    AlarmDelivery(const AlarmDelivery &) = delete;
    AlarmDelivery &operator=(const AlarmDelivery &) = delete;

    bool hasChannels() const;
    // Queues the notification for every channel; never waits for a delivery.
    void post(const AlarmNotification &notification);
    // Failed attempts so far, per channel: the metrics' delivery-failure counter.
    unsigned long long failures(AlarmChannel channel) const;
    // Notifications waiting or in flight on every channel: zero when all are done.
    std::size_t pending() const;
    // The stop: every waiting notification is tried once more at once, without back-off,
    // within settings.finishWithin; what is then still not delivered is reported Dropped,
    // "stopped". Later posts are dropped the same way. Returns when every channel is done.
    void finish();

private:
    AlarmDeliverySettings settings_;
    std::vector<std::unique_ptr<DeliveryQueue>> queues_;
};
