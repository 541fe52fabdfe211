#pragma once
// What the lab configured for delivery: the channels' addresses and log-in, and the queue's
// time limits and bound.
#include "logger/alarms/AlarmChannel.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <vector>

struct AlarmDeliverySettings {
    QStringList command; // the hook: program and arguments, run without a shell; empty: none
    std::chrono::milliseconds commandTimeout{30000};
    QString webhookUrl; // http:// or https://; empty: none
    QStringList mailTo; // empty: no mail
    QString smtpUrl;    // smtp://host:port (STARTTLS when offered) or smtps://host:port
    QString smtpUser;   // empty: no log-in
    QString smtpPassword;
    // With a log-in, mail goes only over TLS (smtps://, or STARTTLS on smtp://) unless the lab
    // allows the password to go out unencrypted to a server that offers no TLS.
    bool smtpPasswordUnencrypted = false;
    QString mailFrom;
    QString host; // this machine, named in every notification
    // One webhook or mail attempt, connection included.
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds firstRetry{10000};    // then doubled after each failure...
    std::chrono::milliseconds longestRetry{120000}; // ...up to this
    std::chrono::milliseconds giveUpAfter{600000};  // since the notification was posted
    std::size_t queueCapacity = 100;                // per channel
    std::chrono::milliseconds finishWithin{5000};   // finish(): the last tries at a stop

    std::vector<AlarmChannel> channels() const;
};
