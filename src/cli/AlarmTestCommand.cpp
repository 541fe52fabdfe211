// kalvora-cli alarm-test: one test notification through every configured channel, so that a lab
// sees its mail settings work before it trusts them.
#include "cli/AlarmTestRecord.h"
#include "core/protocol/AddressList.h"
#include "core/tools/ConfigFile.h"
#include "logger/LoggerClock.h"
#include "cli/Commands.h"
#include "logger/alarms/AlarmDelivery.h"
#include "logger/alarms/AlarmOptions.h"
#include "logger/LogCommand.h"
#include "platform/AuditFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

// The alarm options (and the chambers, to check the rules against, and the folder or journal the
// test is recorded in) of a `log` configuration file; its other options are the logger's business.
QStringList AlarmArgumentsOfConfig(const QStringList &arguments) {
    QString path;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--config") && i + 1 < arguments.size())
            path = arguments[i + 1];
        else if (arguments[i].startsWith(QLatin1String("--config=")))
            path = arguments[i].mid(9);
    }
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CliError{kExitFile,
                       QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    CommandLine log(QStringLiteral("log"), QString(), QString(), {1, 500});
    AddLogOptions(log);
    const ConfigArguments config =
        ParseConfigText(QString::fromUtf8(file.readAll()), log.valueOptions(), log.flags());
    if (!config.error.isEmpty())
        throw CliError{kExitUsage, path + QStringLiteral(": ") + config.error};
    QStringList wanted = AlarmOptionNames();
    wanted << QStringLiteral("chambers") << QStringLiteral("dir") << QStringLiteral("events");
    QStringList kept;
    const QStringList &a = config.arguments;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const bool hasValue = i + 1 < a.size() && !a[i + 1].startsWith(QLatin1String("--"));
        if (wanted.contains(a[i].mid(2))) {
            kept << a[i];
            if (hasValue)
                kept << a[i + 1];
        }
        if (hasValue)
            ++i;
    }
    return kept;
}

QString ChannelTitle(AlarmChannel channel, const AlarmDeliverySettings &settings) {
    switch (channel) {
    case AlarmChannel::Command:
        return QStringLiteral("command %1").arg(settings.command.join(QLatin1Char(' ')));
    case AlarmChannel::Webhook:
        return QStringLiteral("webhook %1").arg(settings.webhookUrl);
    case AlarmChannel::Mail:
        break;
    }
    const QString security = MailSecurityText(settings);
    return QStringLiteral("mail to %1 via %2")
               .arg(settings.mailTo.join(QLatin1Char(',')), settings.smtpUrl) +
           (security.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(security));
}

void AddAlarmTestOptions(CommandLine &line) {
    AddAlarmOptions(line);
    line.addValueOption(QStringLiteral("config"), QStringLiteral("FILE"),
                        QStringLiteral("The logger's configuration file (its alarm options, "
                                       "chambers, dir and events are used, the others ignored)."));
    line.addValueOption(QStringLiteral("chambers"), QStringLiteral("ADDRS"),
                        QStringLiteral("The chambers the rules must be among (default: from "
                                       "--config, else not checked)."));
    line.addValueOption(QStringLiteral("dir"), QStringLiteral("DIR"),
                        QStringLiteral("The logger's folder, whose events journal records the "
                                       "test (default: from --config, else the current folder)."));
    line.addValueOption(QStringLiteral("events"), QStringLiteral("FILE"),
                        QStringLiteral("The logger's events journal (default: events.jsonl in "
                                       "--dir)."));
}

std::vector<int> ChambersOption(const CommandLine &line) {
    if (!line.isSet(QStringLiteral("chambers")))
        return {};
    const AddressListResult list =
        ParseAddressList(line.value(QStringLiteral("chambers")), AddressOrder::Ascending);
    if (!list.error.isEmpty())
        throw CliError{kExitUsage, QStringLiteral("--chambers: ") + list.error};
    return list.addresses;
}

// The journal the logger writes, as `log` finds it.
QString JournalPath(const CommandLine &line) {
    if (line.isSet(QStringLiteral("events")))
        return line.value(QStringLiteral("events"));
    const QString dir =
        line.isSet(QStringLiteral("dir")) ? line.value(QStringLiteral("dir")) : QStringLiteral(".");
    return QDir(dir).filePath(QStringLiteral("events.jsonl"));
}

// Refused before anything is sent, as every command refuses settings it does not understand.
AuditSettings CheckedAuditSettings() {
    const AuditSettings settings = ReadAuditSettings();
    if (!settings.error.isEmpty())
        throw CliError{kExitUsage, settings.error};
    return settings;
}

} // namespace

int RunAlarmTest(const QStringList &arguments) {
    CommandLine line(
        QStringLiteral("alarm-test"), QString(),
        QStringLiteral(
            "Sends one test notification (kind \"test\", state \"notice\") through every alarm\n"
            "channel of the `log` configuration in --config FILE and of the alarm options given\n"
            "here (which win), once each, without retries, and prints one line per channel:\n"
            "\"delivered\" or \"failed: REASON\". The rules are checked as `log` checks them.\n"
            "Each channel's outcome, recipient, time and user are recorded in the logger's\n"
            "events journal (event \"alarm_test\") and, where the lab keeps one, in the audit\n"
            "trail; a line that cannot be recorded is named on stderr, and the test goes on.\n"
            "\n"
            "Exit status: 0 every channel delivered and was recorded, 7 at least one did not\n"
            "deliver, 6 a file cannot be read or a result not recorded, 2 no channel is\n"
            "configured or an option is wrong."),
        std::nullopt);
    AddAlarmTestOptions(line);
    if (const auto done = line.parse(AlarmArgumentsOfConfig(arguments) + arguments))
        return *done;
    if (!line.positional().isEmpty())
        throw CliError{kExitUsage, QStringLiteral("alarm-test takes no arguments (try: "
                                                  "kalvora-cli alarm-test --help)")};
    const AlarmSettings settings = ReadAlarmOptions(line, ChambersOption(line));
    const std::vector<AlarmChannel> channels = settings.delivery.channels();
    if (channels.empty())
        throw CliError{kExitUsage, QStringLiteral("no alarm channel configured: give --on-alarm, "
                                                  "--alarm-webhook or --alarm-mail")};
    AlarmTestRecord record(JournalPath(line), CheckedAuditSettings());

    SystemClock clock;
    const AlarmNotification test = AlarmTestNotification(clock.now(), settings.delivery.host);
    int failed = 0;
    for (AlarmChannel channel : channels) {
        const QString title = ChannelTitle(channel, settings.delivery);
        const QString reason = SendAlarmOnce(channel, test, settings.delivery);
        const QString result =
            reason.isEmpty() ? QStringLiteral("delivered") : QStringLiteral("failed: ") + reason;
        std::fprintf(stdout, "%s: %s\n", title.toLocal8Bit().constData(),
                     result.toLocal8Bit().constData());
        std::fflush(stdout);
        record.write({channel, AlarmTestRecipient(channel, settings.delivery),
                      reason.isEmpty() ? QStringLiteral("delivered") : reason, clock.now()});
        if (!reason.isEmpty())
            ++failed;
    }
    if (failed > 0)
        return kExitDelivery;
    return record.complete() ? kExitOk : kExitFile;
}
