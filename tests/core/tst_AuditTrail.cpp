// The bytes of an audit trail line: the hash chain covers them, so a line written today must be
// byte for byte the line an earlier build wrote for the same write, member order included.
#include "core/audit/AuditTrail.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QtTest>

namespace {

const QJsonObject kWho{
    {"user", "anna"}, {"uid", 1000}, {"host", "lab-pc"}, {"program", "kalvora"}, {"pid", 4121}};
const QJsonObject kWhat{{"chamber", 1},
                        {"command", "set_point"},
                        {"frames", QJsonArray{"01 10 00 0D 00 03 06 00 14 00 00 00 02 C6 B8"}},
                        {"values", QJsonObject{{"temperature_c", -20}}},
                        {"words", QStringLiteral("Уставка ручного задания: −20 °C")}};
const QJsonObject kBefore{{"current_temperature", "21,5"},
                          {"cycle", "0(0)"},
                          {"program", "0"},
                          {"read_utc", "2026-12-11T04:09:57.120Z"},
                          {"set_temperature", "25"},
                          {"step", "0(0)"},
                          {"age_s", 2.4}};

// The members every row shares, as they end each line.
const QByteArray kWhatAndWho =
    "\"what\":{\"chamber\":1,\"command\":\"set_point\",\"frames\":[\"01 10 00 0D 00 03 06 00 14 00 "
    "00 00 02 C6 B8\"],\"values\":{\"temperature_c\":-20},\"words\":\"Уставка ручного задания: "
    "−20 °C\"},\"who\":{\"host\":\"lab-pc\",\"pid\":4121,\"program\":\"kalvora\",\"uid\":1000,"
    "\"user\":\"anna\"}}";

} // namespace

class tst_AuditTrail : public QObject {
    Q_OBJECT
private slots:
    void lineBytes_data() {
        QTest::addColumn<qint64>("sequence"); // of the line before
        QTest::addColumn<QByteArray>("prev");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QJsonValue>("before");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("completes"); // 0: none
        QTest::addColumn<QByteArray>("line");
        const QDate day(2026, 12, 11);
        QTest::newRow("the trail's first line")
            << qint64(0) << QByteArray() << QDateTime(day, QTime(7, 10, 0, 4), QTimeZone(3 * 3600))
            << QJsonValue(kBefore) << "sent" << QStringLiteral("калибровка датчика") << qint64(0)
            << "{\"seq\":1,\"prev\":null,"
               "\"before\":{\"age_s\":2.4,\"current_temperature\":\"21,5\","
               "\"cycle\":\"0(0)\",\"program\":\"0\",\"read_utc\":\"2026-12-11T04:09:57.120Z\","
               "\"set_temperature\":\"25\",\"step\":\"0(0)\"},"
               "\"local\":\"2026-12-11T07:10:00.004+03:00\",\"outcome\":\"sent\","
               "\"reason\":\"калибровка датчика\",\"utc\":\"2026-12-11T04:10:00.004Z\"," +
                   kWhatAndWho;
        QTest::newRow("an answer line, in UTC")
            << qint64(123456788) << QByteArray(64, 'f')
            << QDateTime(day, QTime(4, 10, 0, 120), QTimeZone::utc())
            << QJsonValue(QJsonValue::Null) << "frame 3: no answer" << QString() << qint64(2)
            << "{\"seq\":123456789,"
               "\"prev\":\"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff\","
               "\"before\":null,\"completes\":2,\"local\":\"2026-12-11T04:10:00.120+00:00\","
               "\"outcome\":\"frame 3: no answer\",\"utc\":\"2026-12-11T04:10:00.120Z\"," +
                   kWhatAndWho;
        QTest::newRow("west of UTC, a reason with quotes")
            << qint64(7) << QByteArray("3f3a3635") + QByteArray(56, '0')
            << QDateTime(day, QTime(0, 40), QTimeZone(-(3 * 3600 + 30 * 60)))
            << QJsonValue(QJsonObject{{"unread", "no answer"}}) << "sending"
            << QStringLiteral("door \"B\" \\ seal\ttest") << qint64(0)
            << "{\"seq\":8,"
               "\"prev\":\"3f3a363500000000000000000000000000000000000000000000000000000000\","
               "\"before\":{\"unread\":\"no answer\"},\"local\":\"2026-12-11T00:40:00.000-03:30\","
               "\"outcome\":\"sending\",\"reason\":\"door \\\"B\\\" \\\\ seal\\ttest\","
               "\"utc\":\"2026-12-11T04:10:00.000Z\"," +
                   kWhatAndWho;
        // Left out, as a JSON object leaves out an undefined member.
        QTest::newRow("before undefined")
            << qint64(1) << QByteArray(64, 'a') << QDateTime(day, QTime(7, 10), QTimeZone(3 * 3600))
            << QJsonValue(QJsonValue::Undefined) << "sent" << QString() << qint64(0)
            << "{\"seq\":2,"
               "\"prev\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\","
               "\"local\":\"2026-12-11T07:10:00.000+03:00\",\"outcome\":\"sent\","
               "\"utc\":\"2026-12-11T04:10:00.000Z\"," +
                   kWhatAndWho;
    }
    void lineBytes() {
        QFETCH(qint64, sequence);
        QFETCH(QByteArray, prev);
        QFETCH(QDateTime, moment);
        QFETCH(QJsonValue, before);
        QFETCH(QString, outcome);
        QFETCH(QString, reason);
        QFETCH(qint64, completes);
        QFETCH(QByteArray, line);
        const AuditRecord record{moment,
                                 kWho,
                                 kWhat,
                                 before,
                                 outcome,
                                 reason,
                                 completes ? std::optional<qint64>(completes) : std::nullopt};
        QCOMPARE(AuditLine(AuditHead{sequence, prev}, record), line);
    }

    // The file a line goes into: its month's, unless the folder already holds a later month's
    // (the clock was stepped back). Only names of a month's file count.
    void fileForALine_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("file");
        const QStringList months{"audit-2026-11.jsonl", "audit-2026-12.jsonl"};
        QTest::newRow("an empty folder")
            << QDate(2026, 12, 11) << QStringList() << "audit-2026-12.jsonl";
        QTest::newRow("the newest month") << QDate(2026, 12, 31) << months << "audit-2026-12.jsonl";
        QTest::newRow("a new month") << QDate(2027, 1, 1) << months << "audit-2027-01.jsonl";
        QTest::newRow("the clock behind the newest file")
            << QDate(2026, 11, 30) << months << "audit-2026-12.jsonl";
        QTest::newRow("other names passed over")
            << QDate(2026, 12, 1)
            << QStringList{"audit-2026-11.jsonl", "audit-old.jsonl", "audit-2027-01.jsonl.kept",
                           "audit-2027-1.jsonl", "audit-9999-99.jsonl.bak"}
            << "audit-2026-12.jsonl";
    }
    void fileForALine() {
        QFETCH(QDate, date);
        QFETCH(QStringList, names);
        QFETCH(QString, file);
        QCOMPARE(AuditFileForLine(date, names), file);
    }
};

QTEST_APPLESS_MAIN(tst_AuditTrail)
#include "tst_AuditTrail.moc"
