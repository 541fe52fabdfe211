#include "logger/alarms/AlarmDeliverySettings.h"

std::vector<AlarmChannel> AlarmDeliverySettings::channels() const {
    std::vector<AlarmChannel> result;
    if (!command.isEmpty())
        result.push_back(AlarmChannel::Command);
    if (!webhookUrl.isEmpty())
        result.push_back(AlarmChannel::Webhook);
    if (!mailTo.isEmpty())
        result.push_back(AlarmChannel::Mail);
    return result;
}
