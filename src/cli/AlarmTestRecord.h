#pragma once
// The record of an alarm test that a lab shows its inspectors: which channel, which recipient,
// when, delivered or not, and who ran it; a line per channel in the logger's events journal and,
// where the lab keeps one, in the audit trail. A line that cannot be written is said on stderr at
// once, so that a test that left no record never looks recorded.
#include "core/audit/AuditSettings.h"
#include "logger/alarms/AlarmChannel.h"
#include "logger/alarms/AlarmDeliverySettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

struct AlarmTestResult {
    AlarmChannel channel = AlarmChannel::Command;
    QString recipient;
    QString outcome; // "delivered", or the channel's reason for not
    QDateTime moment;
};

// The mail addresses, the webhook's address without the credentials, query and fragment that may
// hold its secrets, the hook's program (its arguments are the lab's business).
QString AlarmTestRecipient(AlarmChannel channel, const AlarmDeliverySettings &settings);

// The members of the journal's "alarm_test" line after "time" and "event".
QJsonObject AlarmTestJournalMembers(const AlarmTestResult &result, const QJsonObject &who);
// The "what" of the trail's line: command "alarm_test", the channel, the recipient, in words.
QJsonObject AlarmTestAuditWhat(const AlarmTestResult &result);

class AlarmTestRecord {
public:
    // `audit`: the lab's settings, read and found valid; a trail is written when they say so.
    AlarmTestRecord(const QString &journalPath, const AuditSettings &audit);
    ~AlarmTestRecord();
    AlarmTestRecord(const AlarmTestRecord &) = delete;
    AlarmTestRecord &operator=(const AlarmTestRecord &) = delete;

    void write(const AlarmTestResult &result);
    // Every line went where it belongs.
    bool complete() const { return complete_; }

private:
    QString appendToJournal(const AlarmTestResult &result) const;
    QString appendToTrail(const AlarmTestResult &result) const;

    QString journalPath_;
    int journalFd_ = -1;
    QString journalError_; // why the journal could not be opened
    AuditSettings audit_;
    QJsonObject who_;
    bool complete_ = true;
};
