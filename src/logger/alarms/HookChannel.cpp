#include "logger/alarms/HookChannel.h"

#include "logger/alarms/AlarmPayload.h"

#include "platform/ChildProcess.h"

namespace {

QString SecondsText(std::chrono::milliseconds ms) {
    return QString::number(static_cast<double>(ms.count()) / 1000, 'g', 6) + QStringLiteral(" s");
}

ChannelAttempt HookOutcome(const ChildOutcome &outcome, const AlarmDeliverySettings &settings) {
    switch (outcome.end) {
    case ChildOutcome::End::Exited:
        if (outcome.code == 0)
            return {};
        return {QStringLiteral("exit status %1").arg(outcome.code), true};
    case ChildOutcome::End::Signalled:
        return {QStringLiteral("ended by signal %1").arg(outcome.code), true};
    case ChildOutcome::End::TimedOut:
        return {QStringLiteral("no end after %1: killed").arg(SecondsText(settings.commandTimeout)),
                true};
    case ChildOutcome::End::Stopped:
        return {QStringLiteral("killed: the logger stops"), true};
    case ChildOutcome::End::CannotStart:
        return {QStringLiteral("cannot run %1: %2").arg(settings.command.value(0), outcome.error),
                true};
    case ChildOutcome::End::Unknown:
        break;
    }
    return {QStringLiteral("outcome unknown: ") + outcome.error, true};
}

} // namespace

ChannelAttempt RunAlarmHook(const AlarmNotification &n, const AlarmDeliverySettings &settings,
                            const std::atomic<bool> *stop) {
    ChildRequest child;
    child.command = settings.command;
    child.timeLimit = settings.commandTimeout;
    // The logger's environment, with the notification's variables in place of any inherited.
    for (QByteArray &variable : CurrentEnvironment())
        if (!variable.startsWith("KALVORA_ALARM_"))
            child.environment.push_back(std::move(variable));
    for (const QString &v : AlarmEnvironment(n, settings.host))
        child.environment.push_back(v.toUtf8());
    return HookOutcome(RunChild(child, stop), settings);
}
