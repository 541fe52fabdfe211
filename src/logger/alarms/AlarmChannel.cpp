#include "logger/alarms/AlarmChannel.h"

QString AlarmChannelName(AlarmChannel channel) {
    switch (channel) {
    case AlarmChannel::Command:
        return QStringLiteral("command");
    case AlarmChannel::Webhook:
        return QStringLiteral("webhook");
    case AlarmChannel::Mail:
        break;
    }
    return QStringLiteral("mail");
}
