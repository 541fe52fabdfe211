// Texts from outside quoted for a terminal line: nothing in them ends the line or moves it.
#include "core/text/TerminalText.h"

#include <QtTest>

class tst_TerminalText : public QObject {
    Q_OBJECT

private slots:
    void quoted_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "anna" << "'anna'";
        QTest::newRow("empty") << "" << "''";
        QTest::newRow("letters of other scripts") << "Jürgen Анна" << "'Jürgen Анна'";
        // Unquoted, the name's quote would end the field and the line end begin a line.
        QTest::newRow("a forged line")
            << "x' from 10.9.8.7\nkalvora-cli" << "'x\\' from 10.9.8.7\\nkalvora-cli'";
        QTest::newRow("a terminal's escape") << "\x1b[2Jx" << "'\\x1b[2Jx'";
        // A backslash that came is told from one that escapes.
        QTest::newRow("a backslash and an n") << "a\\nb" << "'a\\\\nb'";
    }
    void quoted() {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(QuotedForTerminal(text), quoted);
    }
};

QTEST_APPLESS_MAIN(tst_TerminalText)
#include "tst_TerminalText.moc"
