// The audit trail's outcomes in the words of `audit show` and the report: every answer a writer
// stores, trails written by earlier builds included, in Russian; anything else as it stands.
#include "core/audit/AuditWords.h"

#include <QtTest>

class tst_AuditWords : public QObject {
    Q_OBJECT
private slots:
    void outcomeWords_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("words");
        QTest::newRow("the window's") << "sent"
                                      << "отправлено";
        QTest::newRow("no answer line") << "sending"
                                        << "отправлено, ответ не записан";
        QTest::newRow("ok") << "ok"
                            << "принято";
        QTest::newRow("refused, its line too late")
            << "not sent (its line came too late)"
            << "не отправлено (строка журнала записана слишком поздно)";
        QTest::newRow("no answer") << "no answer"
                                   << "нет ответа";
        QTest::newRow("damaged reply") << "damaged reply"
                                       << "искажённые ответы";
        QTest::newRow("damaged reply, as first written") << "damaged reply (CRC or layout)"
                                                         << "искажённые ответы";
        QTest::newRow("exception") << "exception 2 (illegal data address)"
                                   << "ответ-исключение 2 (illegal data address)";
        QTest::newRow("line never quiet") << "line never quiet"
                                          << "линия не затихает";
        QTest::newRow("stopped") << "stopped"
                                 << "остановлено";
        QTest::newRow("port lost") << "port lost: Input/output error"
                                   << "порт потерян: Input/output error";
        QTest::newRow("cannot write") << "cannot write to the port: Broken pipe"
                                      << "не удалось записать в порт: Broken pipe";
        QTest::newRow("a later frame") << "frame 3: no answer"
                                       << "кадр 3: нет ответа";
        QTest::newRow("a later frame's exception")
            << "frame 12: exception 6 (slave device busy)"
            << "кадр 12: ответ-исключение 6 (slave device busy)";
        // What no writer of ours stores is shown as it stands.
        QTest::newRow("a newer writer's") << "brownout"
                                          << "brownout";
        QTest::newRow("a later frame, unknown") << "frame 3: brownout"
                                                << "frame 3: brownout";
        QTest::newRow("words, then more") << "no answer yet"
                                          << "no answer yet";
        QTest::newRow("a journal's value") << "silence"
                                           << "silence";
        QTest::newRow("empty") << ""
                               << "";
    }
    void outcomeWords() {
        QFETCH(QString, outcome);
        QFETCH(QString, words);
        QCOMPARE(AuditOutcomeWords(outcome), words);
    }
};

QTEST_APPLESS_MAIN(tst_AuditWords)
#include "tst_AuditWords.moc"
