#include "core/calibration/Calibration.h"

#include <QtTest>

namespace {

// Line by line as the errors count them.
const QByteArray kFile = "chambers:\n"                            // 1
                         "  1:\n"                                 // 2
                         "    certificate: K-117/2026\n"          // 3
                         "    calibrated: 2026-06-02\n"           // 4
                         "    due: 2027-06-01\n"                  // 5
                         "    corrections:\n"                     // 6
                         "      - { at: 80, correction: -0.3 }\n" // 7
                         "      - { at: -40, correction: 0.4 }\n" // 8
                         "      - { at: 25, correction: 0.1 }\n"; // 9

QByteArray Replaced(const QByteArray &from, const QByteArray &to) {
    QByteArray bytes = kFile;
    Q_ASSERT(bytes.contains(from));
    return bytes.replace(from, to);
}

ChamberCalibration DueOn(const QDate &due) {
    ChamberCalibration calibration;
    calibration.calibrated = due.addYears(-1);
    calibration.due = due;
    calibration.points = {{20, 0}};
    return calibration;
}

} // namespace

class tst_Calibration : public QObject {
    Q_OBJECT

private slots:
    void readsTheFile() {
        const CalibrationParse parse = ParseCalibration(kFile);
        QCOMPARE(parse.error, QString());
        QVERIFY(parse.file);
        QCOMPARE(parse.file->chambers.size(), size_t(1));
        QVERIFY(!parse.file->find(2));
        const ChamberCalibration *chamber = parse.file->find(1);
        QVERIFY(chamber);
        QCOMPARE(chamber->certificate, QStringLiteral("K-117/2026"));
        QCOMPARE(chamber->calibrated, QDate(2026, 6, 2));
        QCOMPARE(chamber->due, QDate(2027, 6, 1));
        QCOMPARE(chamber->points.size(), 3);
        QCOMPARE(chamber->points.front().at, -40.0); // sorted, whatever the file's order
        QCOMPARE(parse.file->sha256Hex,
                 QByteArray("6311167b9fc96af249c68f4707983d88ad194195570171765d13b969c8114e64"));
    }

    // Linear between the calibrated points, the end points' correction beyond them.
    void interpolatesBetweenThePoints_data() {
        QTest::addColumn<double>("indicated");
        QTest::addColumn<double>("correction");
        QTest::newRow("far below") << -70.0 << 0.4;
        QTest::newRow("lowest point") << -40.0 << 0.4;
        QTest::newRow("half way up to 25") << -7.5 << 0.25;
        QTest::newRow("middle point") << 25.0 << 0.1;
        QTest::newRow("half way up to 80") << 52.5 << -0.1;
        QTest::newRow("highest point") << 80.0 << -0.3;
        QTest::newRow("far above") << 180.0 << -0.3;
    }
    void interpolatesBetweenThePoints() {
        QFETCH(double, indicated);
        QFETCH(double, correction);
        const CalibrationParse parse = ParseCalibration(kFile);
        QVERIFY(parse.file);
        const ChamberCalibration &chamber = *parse.file->find(1);
        QVERIFY(qAbs(chamber.correctionAt(indicated) - correction) < 1e-12);
        QVERIFY(qAbs(chamber.corrected(indicated) - (indicated + correction)) < 1e-12);
    }

    void onePointCorrectsEverywhereAlike() {
        ChamberCalibration chamber = DueOn(QDate(2027, 6, 1));
        chamber.points = {{20, 0.2}};
        QCOMPARE(chamber.correctionAt(-50), 0.2);
        QCOMPARE(chamber.correctionAt(20), 0.2);
        QCOMPARE(chamber.correctionAt(150), 0.2);
    }

    // `due` is the last day that holds; "due soon" is under 30 days before it.
    void statusAroundTheDueDate_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QByteArray>("status");
        const QDate due(2027, 6, 1);
        QTest::newRow("31 days before") << due.addDays(-31) << QByteArray("valid");
        QTest::newRow("30 days before") << due.addDays(-30) << QByteArray("valid");
        QTest::newRow("29 days before") << due.addDays(-29) << QByteArray("due_soon");
        QTest::newRow("the day before") << due.addDays(-1) << QByteArray("due_soon");
        QTest::newRow("the due day") << due << QByteArray("due_soon");
        QTest::newRow("the day after") << due.addDays(1) << QByteArray("overdue");
        QTest::newRow("a year after") << due.addYears(1) << QByteArray("overdue");
    }
    void statusAroundTheDueDate() {
        QFETCH(QDate, today);
        QFETCH(QByteArray, status);
        const ChamberCalibration chamber = DueOn(QDate(2027, 6, 1));
        QCOMPARE(QByteArray(CalibrationStatusKey(CalibrationStatusOn(chamber, today))), status);
        QCOMPARE(chamber.overdueOn(today), status == "overdue");
    }

    // Each refused, naming the line of what is wrong.
    void refusesBadFiles_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown key")
            << Replaced("    due: 2027-06-01\n", "    due: 2027-06-01\n    sensor: pt100\n")
            << "line 6: chamber 1: 'sensor' is not a known key";
        QTest::newRow("key twice")
            << Replaced("    due: 2027-06-01\n", "    due: 2027-06-01\n    due: 2027-07-01\n")
            << "line 6: chamber 1: due is given twice";
        QTest::newRow("no such day")
            << Replaced("2027-06-01", "2027-06-31") << "line 5: due: not a date (YYYY-MM-DD)";
        QTest::newRow("date not ISO") << Replaced("2026-06-02", "02.06.2026")
                                      << "line 4: calibrated: not a date (YYYY-MM-DD)";
        QTest::newRow("due before calibrated")
            << Replaced("2027-06-01", "2026-06-01") << "line 5: due: before the calibration";
        QTest::newRow("no certificate") << Replaced("    certificate: K-117/2026\n", "")
                                        << "line 2: chamber 1: certificate is missing";
        QTest::newRow("no points")
            << kFile.left(kFile.indexOf("    corrections:")) + "    corrections: []\n"
            << "line 6: corrections: no points";
        QTest::newRow("point twice") << Replaced("at: 25,", "at: -40.0,")
                                     << "line 9: corrections: the point at -40 is given twice";
        QTest::newRow("chamber 251")
            << Replaced("  1:\n", "  251:\n") << "line 2: '251' is not a chamber's bus address";
        QTest::newRow("chamber twice")
            << kFile + kFile.mid(kFile.indexOf("  1:")).replace("  1:", "  01:")
            << "line 10: chamber 1 is given twice";
        QTest::newRow("not YAML") << Replaced("correction: 0.4 }", "correction: 0.4") << "line 9: ";
        QTest::newRow("not finite")
            << Replaced("0.4", ".nan") << "line 8: correction: not a finite number";
        QTest::newRow("beyond a double")
            << Replaced("at: 80", "at: 1e999") << "line 7: at: not a finite number";
    }
    void refusesBadFiles() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const CalibrationParse parse = ParseCalibration(text);
        QVERIFY(!parse.file);
        QVERIFY2(parse.error.startsWith(error), qPrintable(parse.error));
    }
};

QTEST_GUILESS_MAIN(tst_Calibration)
#include "tst_Calibration.moc"
