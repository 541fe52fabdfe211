// The report's chart: the texts of the program, step and cycle marks sit in a band below the
// plot, never on the curve nor on each other; those with no room are counted for the legend.
#include "LogFixture.h"
#include "ReportChart.h"
#include "ReportWords.h"

#include <QtTest>

namespace {

// A program stepping every `minutesAStep` minutes for an hour: a mark at each step.
ChamberReadings SteppingChamber(int minutesAStep) {
    ChamberReadings chamber{1, ChamberLabel(1), {}, false};
    for (int minute = 0; minute <= 60; ++minute) {
        Reading reading = ReadingAt(QDate(2026, 12, 10), QTime(10, 0).addSecs(60 * minute));
        reading.temperature = minute % 2 ? 20 : 25;
        reading.program = 2;
        reading.step = 1 + minute / minutesAStep;
        reading.steps = 99;
        reading.cycle = 1;
        reading.cycles = 1;
        chamber.readings.append(reading);
    }
    return chamber;
}

} // namespace

class tst_ReportChart : public QObject {
    Q_OBJECT

private slots:
    void markTextsKeepClear_data() {
        QTest::addColumn<int>("minutesAStep");
        QTest::addColumn<bool>("someHidden");
        QTest::newRow("a step every 20 minutes: room for all") << 20 << false;
        // Crowded at the left as at the start of a program: more texts than the rows hold.
        QTest::newRow("a step every minute") << 1 << true;
    }
    void markTextsKeepClear() {
        QFETCH(int, minutesAStep);
        QFETCH(bool, someHidden);
        LocalClock clock;
        const ChamberReadings chamber = SteppingChamber(minutesAStep);
        const ChartModel model = BuildChartModel({chamber}, QStringLiteral("t"), clock);
        const qsizetype marks = model.chambers.first().marks.size();
        LaidOutChart chart(model, RegionalSettings{});
        const MarkLabelLayout layout = chart.markLabels();

        QCOMPARE(layout.placed.size() + layout.hidden, marks);
        QCOMPARE(layout.hidden > 0, someHidden);
        QVERIFY(!layout.placed.isEmpty());
        const QRectF plot = chart.plotArea();
        const QRectF whole(QPointF(0, 0), kReportChartLayoutSize);
        for (qsizetype i = 0; i < layout.placed.size(); ++i) {
            const QRectF box = layout.placed[i].box;
            QVERIFY2(box.top() > plot.bottom(), qPrintable(layout.placed[i].text));
            QVERIFY(whole.contains(box));
            for (qsizetype j = i + 1; j < layout.placed.size(); ++j)
                QVERIFY2(!box.intersects(layout.placed[j].box),
                         qPrintable(layout.placed[i].text + " / " + layout.placed[j].text));
        }
        const QString legend = ReportWords::ChartLegend(chamber, layout.hidden);
        QCOMPARE(legend.contains(QStringLiteral("не поместились")), someHidden);
    }
};

QTEST_MAIN(tst_ReportChart)
#include "tst_ReportChart.moc"
