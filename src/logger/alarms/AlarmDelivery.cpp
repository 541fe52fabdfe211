#include "logger/alarms/AlarmDelivery.h"

#include "logger/alarms/HookChannel.h"
#include "logger/alarms/MailChannel.h"
#include "logger/alarms/WebhookChannel.h"

namespace {

ChannelAttempt AttemptOnce(AlarmChannel channel, const AlarmNotification &notification,
                           const AlarmDeliverySettings &settings, const std::atomic<bool> *stop) {
    switch (channel) {
    case AlarmChannel::Command:
        return RunAlarmHook(notification, settings, stop);
    case AlarmChannel::Webhook:
        return PostAlarmWebhook(notification, settings, stop);
    case AlarmChannel::Mail:
        break;
    }
    return SendAlarmMail(notification, settings, stop);
}

DeliveryPolicy PolicyFor(AlarmChannel channel, const AlarmDeliverySettings &settings) {
    DeliveryPolicy policy;
    policy.firstRetry = settings.firstRetry;
    policy.longestRetry = settings.longestRetry;
    policy.giveUpAfter = settings.giveUpAfter;
    // The hook runs once: a second run of a half-done hook could send twice.
    policy.retries = channel != AlarmChannel::Command;
    policy.capacity = settings.queueCapacity;
    return policy;
}

} // namespace

QString MailSecurityText(const AlarmDeliverySettings &settings) {
    if (settings.smtpUser.isEmpty())
        return {};
    return MailPasswordNeedsTls(settings)
               ? QStringLiteral("password only over TLS")
               : QStringLiteral("password unencrypted if the server offers no TLS");
}

QString SendAlarmOnce(AlarmChannel channel, const AlarmNotification &notification,
                      const AlarmDeliverySettings &settings, const std::atomic<bool> *stop) {
    return AttemptOnce(channel, notification, settings, stop).reason;
}

AlarmDelivery::AlarmDelivery(const AlarmDeliverySettings &settings, ProblemHandler onProblem)
    : settings_(settings) {
    for (AlarmChannel channel : settings_.channels()) {
        ChannelSend send = [this, channel](const AlarmNotification &n,
                                           const std::atomic<bool> *stop) {
            return AttemptOnce(channel, n, settings_, stop);
        };
        queues_.push_back(std::make_unique<DeliveryQueue>(channel, std::move(send),
                                                          PolicyFor(channel, settings_), onProblem));
    }
}

AlarmDelivery::~AlarmDelivery() {
    // Every channel is told first, so that they stop together rather than one after another.
    for (auto &queue : queues_)
        queue->requestStop();
    queues_.clear();
}

void AlarmDelivery::finish() {
    const auto deadline = std::chrono::steady_clock::now() + settings_.finishWithin;
    for (auto &queue : queues_)
        queue->startFinishing();
    for (auto &queue : queues_)
        queue->finishedBy(deadline);
    for (auto &queue : queues_)
        queue->requestStop();
    for (auto &queue : queues_)
        queue->join();
}

bool AlarmDelivery::hasChannels() const { return !queues_.empty(); }

void AlarmDelivery::post(const AlarmNotification &notification) {
    for (auto &queue : queues_)
        queue->post(notification);
}

unsigned long long AlarmDelivery::failures(AlarmChannel channel) const {
    for (const auto &queue : queues_)
        if (queue->channel() == channel)
            return queue->failures();
    return 0;
}

std::size_t AlarmDelivery::pending() const {
    std::size_t n = 0;
    for (const auto &queue : queues_)
        n += queue->pending();
    return n;
}
