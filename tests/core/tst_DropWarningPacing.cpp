// Which of a link's dropped requests are told: the first at once, then one a minute at most,
// with the count of those left out between.
#include "core/sharing/DropWarningPacing.h"

#include <QtTest>

using Clock = DropWarningPacing::Clock;
using std::chrono::seconds;

class tst_DropWarningPacing : public QObject {
    Q_OBJECT
private slots:
    void dropped_data();
    void dropped();
};

// Drops at the given seconds: which are told, and with how many left out before them.
void tst_DropWarningPacing::dropped_data() {
    QTest::addColumn<QList<int>>("atSeconds");
    QTest::addColumn<QList<int>>("toldLeftOut"); // -1: not told
    QTest::newRow("the first at once") << QList<int>{5} << QList<int>{0};
    QTest::newRow("a flood: one a minute, with the count between")
        << QList<int>{0, 1, 2, 30, 59, 60, 61, 125} << QList<int>{0, -1, -1, -1, -1, 4, -1, 1};
    QTest::newRow("after a quiet minute, told again with none left out")
        << QList<int>{0, 200} << QList<int>{0, 0};
}

void tst_DropWarningPacing::dropped() {
    QFETCH(QList<int>, atSeconds);
    QFETCH(QList<int>, toldLeftOut);
    DropWarningPacing pacing;
    const Clock::time_point start{};
    for (qsizetype i = 0; i < atSeconds.size(); ++i) {
        const DropWarningPacing::Verdict verdict = pacing.dropped(start + seconds(atSeconds[i]));
        QCOMPARE(verdict.tell ? static_cast<int>(verdict.leftOut) : -1, toldLeftOut[i]);
    }
}

QTEST_APPLESS_MAIN(tst_DropWarningPacing)
#include "tst_DropWarningPacing.moc"
