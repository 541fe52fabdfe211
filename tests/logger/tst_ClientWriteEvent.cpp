// The journal's client_write event: the chamber's answer in the journal's words, those of every
// other event (docs/events.md).
#include "logger/ClientWriteEvent.h"

#include <QtTest>

Q_DECLARE_METATYPE(ExchangeOutcome)

class tst_ClientWriteEvent : public QObject {
    Q_OBJECT
private slots:
    void answer_data() {
        QTest::addColumn<ExchangeOutcome>("outcome");
        QTest::addColumn<QString>("answer");
        using O = ExchangeOutcome;
        QTest::newRow("ok") << O::Ok << "ok";
        QTest::newRow("exception") << O::Exception << "exception 2";
        QTest::newRow("silence") << O::Timeout << "silence";
        QTest::newRow("damaged") << O::BadCrc << "damaged replies";
        QTest::newRow("line never quiet") << O::LineNeverQuiet << "line never quiet";
        QTest::newRow("stopped") << O::Stopped << "stopped";
        QTest::newRow("port lost") << O::PortLost << "port lost";
        QTest::newRow("write failed") << O::WriteFailed << "port lost";
    }
    void answer() {
        QFETCH(ExchangeOutcome, outcome);
        QFETCH(QString, answer);
        ExchangeResult result;
        result.outcome = outcome;
        result.exceptionCode = 2;
        // Chamber 3, registers 13 to 15: 20, 0, 2.
        const std::uint8_t write[] = {3,    0x10, 0x00, 0x0D, 0x00, 0x03, 0x06, 0x00,
                                      0x14, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
        const QJsonObject members = ClientWriteMembers(QStringLiteral("/run/COM2"), write, result);
        QCOMPARE(members.value(QStringLiteral("answer")).toString(), answer);
        QCOMPARE(members.value(QStringLiteral("chamber")).toInt(), 3);
        QCOMPARE(members.value(QStringLiteral("count")).toInt(), 3);
    }
};

QTEST_APPLESS_MAIN(tst_ClientWriteEvent)
#include "tst_ClientWriteEvent.moc"
