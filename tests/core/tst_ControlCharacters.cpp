// Texts given by a person are refused with a control character, and shown with each escaped:
// the characters that end a line, steer a terminal or reorder a row, and no others.
#include "core/text/ControlCharacters.h"

#include <QtTest>

class tst_ControlCharacters : public QObject {
    Q_OBJECT
private slots:
    void escapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "door seal test, step 2"
                               << "door seal test, step 2";
        QTest::newRow("cyrillic, signs and a backslash") << "калибровка −20 °C, C:\\n"
                                                         << "калибровка −20 °C, C:\\n";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("line ends and a tab") << "a\nb\r\tc"
                                             << "a\\nb\\r\\tc";
        QTest::newRow("an escape sequence") << "\x1b[2Jx"
                                            << "\\x1b[2Jx";
        QTest::newRow("NUL and DEL")
            << QString(QChar(0)) + QStringLiteral("a\x7f") << "\\x00a\\x7f";
        QTest::newRow("C1: next line, CSI")
            << QString(QChar(0x85)) + QChar(0x9b) << "\\u0085\\u009b";
        QTest::newRow("the first above C1 stands") << QString(QChar(0xa0)) << QString(QChar(0xa0));
        QTest::newRow("line and paragraph separators")
            << QString(QChar(0x2028)) + QChar(0x2029) << "\\u2028\\u2029";
        QTest::newRow("a right-to-left override and isolate")
            << QString(QChar(0x202e)) + QChar(0x2067) << "\\u202e\\u2067";
        QTest::newRow("a character beyond the first plane stands")
            << QString::fromUcs4(U"\U0001F321") << QString::fromUcs4(U"\U0001F321");
    }
    void escapes() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(EscapeControlCharacters(text), shown);
        // The check refuses exactly the texts whose escaping changes them, naming the first.
        const std::optional<QString> first = FirstControlCharacter(text);
        QCOMPARE(first.has_value(), shown != text);
        if (first)
            QVERIFY2(shown.contains(*first), qPrintable(*first));
    }
};

QTEST_APPLESS_MAIN(tst_ControlCharacters)
#include "tst_ControlCharacters.moc"
