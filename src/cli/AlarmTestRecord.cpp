#include "cli/AlarmTestRecord.h"

#include "command/CliError.h"
#include "logger/EventJournal.h"
#include "platform/AppendOnlyFile.h"
#include "platform/AuditFile.h"
#include "platform/LogFolder.h"

#include <QUrl>
#include <cerrno>
#include <cstring>

namespace {

QString ChannelWords(AlarmChannel channel) {
    switch (channel) {
    case AlarmChannel::Command:
        return QStringLiteral("команда");
    case AlarmChannel::Webhook:
        return QStringLiteral("вебхук");
    case AlarmChannel::Mail:
        break;
    }
    return QStringLiteral("почта");
}

} // namespace

QString AlarmTestRecipient(AlarmChannel channel, const AlarmDeliverySettings &settings) {
    switch (channel) {
    case AlarmChannel::Command:
        return settings.command.value(0);
    case AlarmChannel::Webhook:
        return QUrl(settings.webhookUrl)
            .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString();
    case AlarmChannel::Mail:
        break;
    }
    return settings.mailTo.join(QLatin1Char(','));
}

QJsonObject AlarmTestJournalMembers(const AlarmTestResult &result, const QJsonObject &who) {
    return {{QStringLiteral("channel"), AlarmChannelName(result.channel)},
            {QStringLiteral("recipient"), result.recipient},
            {QStringLiteral("outcome"), result.outcome},
            {QStringLiteral("user"), who.value(QLatin1String("user"))},
            {QStringLiteral("uid"), who.value(QLatin1String("uid"))}};
}

QJsonObject AlarmTestAuditWhat(const AlarmTestResult &result) {
    return {{QStringLiteral("command"), QStringLiteral("alarm_test")},
            {QStringLiteral("channel"), AlarmChannelName(result.channel)},
            {QStringLiteral("recipient"), result.recipient},
            {QStringLiteral("words"), QStringLiteral("Проверка оповещения: %1 %2")
                                          .arg(ChannelWords(result.channel), result.recipient)}};
}

AlarmTestRecord::AlarmTestRecord(const QString &journalPath, const AuditSettings &audit)
    : journalPath_(journalPath), audit_(audit),
      who_(CurrentProcessWho(QStringLiteral("kalvora-cli"))) {
    journalFd_ = OpenRegularForAppending(journalPath, &journalError_);
}

AlarmTestRecord::~AlarmTestRecord() {
    if (journalFd_ >= 0)
        CloseAppended(journalFd_);
}

void AlarmTestRecord::write(const AlarmTestResult &result) {
    const QString channel = AlarmChannelName(result.channel);
    if (const QString error = appendToJournal(result); !error.isEmpty()) {
        PrintError(QStringLiteral("the %1 test is not recorded in the events journal (%2: %3)")
                       .arg(channel, journalPath_, error));
        complete_ = false;
    }
    if (const QString error = appendToTrail(result); !error.isEmpty()) {
        PrintError(QStringLiteral("the %1 test is not recorded in the audit trail (%2)")
                       .arg(channel, error));
        complete_ = false;
    }
}

// Empty when the line went in whole: one write, so that it stays whole beside the logger's.
QString AlarmTestRecord::appendToJournal(const AlarmTestResult &result) const {
    if (journalFd_ < 0)
        return journalError_;
    QByteArray line = JournalLine(IsoLocalTime(result.moment), QStringLiteral("alarm_test"),
                                  AlarmTestJournalMembers(result, who_)) +
                      '\n';
    // A line left unfinished (a write cut short) is ended, so that ours is not spoilt with it.
    if (!EndsWithLineEnd(journalFd_))
        line.prepend('\n');
    const qint64 written = AppendInOneWrite(journalFd_, line);
    if (written < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return written == line.size() ? QString() : QStringLiteral("written in part");
}

QString AlarmTestRecord::appendToTrail(const AlarmTestResult &result) const {
    if (!audit_.enabled)
        return {};
    AuditRecord record;
    record.moment = result.moment;
    record.who = who_;
    record.before = QJsonValue(QJsonValue::Undefined); // no chamber, so no reading before
    record.what = AlarmTestAuditWhat(result);
    record.outcome = result.outcome;
    try {
        AppendAuditRecord(audit_.folder.isEmpty() ? DefaultLogFolder() : audit_.folder, record);
    } catch (const AuditTrailError &error) {
        return error.place();
    } catch (const KalvoraError &error) {
        return error.message();
    }
    return {};
}
