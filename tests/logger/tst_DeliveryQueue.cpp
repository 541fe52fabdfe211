// The delivery queue's back-off: the wait doubles after each failure up to the longest, and
// stays there however many failures follow.
#include "logger/alarms/DeliveryQueue.h"

#include <QtTest>

class tst_DeliveryQueue : public QObject {
    Q_OBJECT
private slots:
    void retryWait_data();
    void retryWait();
};

void tst_DeliveryQueue::retryWait_data() {
    QTest::addColumn<qint64>("firstMs");
    QTest::addColumn<qint64>("longestMs");
    QTest::addColumn<int>("failures");
    QTest::addColumn<qint64>("waitMs");
    QTest::newRow("after the first failure") << 10000LL << 120000LL << 1 << 10000LL;
    QTest::newRow("doubled after the second") << 10000LL << 120000LL << 2 << 20000LL;
    QTest::newRow("doubled again") << 10000LL << 120000LL << 4 << 80000LL;
    QTest::newRow("capped at the longest") << 10000LL << 120000LL << 5 << 120000LL;
    QTest::newRow("capped without overflow") << 10000LL << 120000LL << 100000 << 120000LL;
    QTest::newRow("longest not a doubling of the first") << 10000LL << 30000LL << 3 << 30000LL;
    QTest::newRow("first above the longest") << 200000LL << 120000LL << 1 << 120000LL;
}

void tst_DeliveryQueue::retryWait() {
    QFETCH(qint64, firstMs);
    QFETCH(qint64, longestMs);
    QFETCH(int, failures);
    QFETCH(qint64, waitMs);
    DeliveryPolicy policy;
    policy.firstRetry = std::chrono::milliseconds(firstMs);
    policy.longestRetry = std::chrono::milliseconds(longestMs);
    QCOMPARE(RetryWait(policy, failures).count(), waitMs);
}

QTEST_APPLESS_MAIN(tst_DeliveryQueue)
#include "tst_DeliveryQueue.moc"
