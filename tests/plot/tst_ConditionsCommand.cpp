// `kalvora-plot conditions` and the report's section on the conditions step by step, run as a
// lab runs them: a readings file of a ramp then a hold, the lab's calibration file, a program
// file standing in for the set-points a log lacks; the options' bad values refused.
#include "FileBytes.h"
#include "LogFixture.h"
#include "PlotTool.h"
#include "core/programs/ProgramFile.h"
#include "core/readings/ReadingsCsv.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QtTest>

namespace {

using Outcome = PlotOutcome;

const QString kReadings = QStringLiteral("ЖЫМ№1 09.06.2026 23_00_00.csv");
const QString kLog = QStringLiteral("ЖЫМ№1 10.06.2026 10_00_00.txt");
const QStringList kRussianFormats = {QStringLiteral("--date-format"), QStringLiteral("%d.%m.%Y"),
                                     QStringLiteral("--time-format"), QStringLiteral("%H:%M:%S")};

// Program 2: step 1 ramps from 20 to 80 °C at 2.5 K/min (programmed: 30 min), overshoots to
// 81 at minute 26 and holds at 80 ± 0.2; step 2 holds at 80.1 without a ramp.
double Temperature(int minute) {
    if (minute <= 24)
        return 20 + 2.5 * minute;
    if (minute >= 60)
        return 80.1;
    static const QList<double> overshoot = {80.8, 81.0, 80.6};
    if (minute <= 27)
        return overshoot[minute - 25];
    return minute % 2 == 0 ? 80.2 : 79.8;
}

// From 23:00 on 9 June 2026 to 00:39 the next day, a row a minute.
QByteArray ReadingsBytes() {
    QByteArray csv = ReadingsCsvHeader() + '\n';
    const QDateTime start(QDate(2026, 6, 9), QTime(23, 0), QTimeZone::utc());
    for (int minute = 0; minute < 100; ++minute) {
        const bool ramp = minute < 60;
        csv += start.addSecs(60 * minute).toString("yyyy-MM-ddTHH:mm:ss").toUtf8() + "+00:00," +
               QByteArray::number(Temperature(minute)) + ",80,,," + (ramp ? "00:30" : "00:00") +
               ",,2," + (ramp ? "1" : "2") + ",2,1,1\n";
    }
    return csv;
}

// The same run's step 1 as the window's log keeps it: no set temperature, no time to mode.
QByteArray LogOfStepOne() {
    QList<Record> records;
    for (int minute = 0; minute < 60; ++minute)
        records.append({QTime(10, 0).addSecs(60 * minute).toString(QStringLiteral("HH:mm:ss")),
                        QString::number(Temperature(minute)).replace('.', ','), "2", "1(2)",
                        "1(1)"});
    return LogBytes(records);
}

QByteArray CalibrationBytes(const QString &due) {
    return "chambers:\n"
           "  1:\n"
           "    certificate: K-117/2026\n"
           "    calibrated: 2025-06-10\n"
           "    due: " +
           due.toUtf8() +
           "\n"
           "    corrections:\n"
           "      - { at: 0, correction: 0.4 }\n"
           "      - { at: 100, correction: -0.6 }\n";
}

// const, so that [] reads and does not insert.
const QJsonObject Step(const QJsonObject &document, int index) {
    return document["chambers"][0]["steps"][index].toObject();
}

} // namespace

class tst_ConditionsCommand : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QTemporaryDir runtime_;

    QString Path(const QString &name) const { return folder_.filePath(name); }

    Outcome Run(const QStringList &arguments) {
        return RunPlotTool(arguments, folder_.path(), PlotToolEnvironment(runtime_.path()));
    }

    // `conditions --json` of the readings file; its exit status into `exitCode`.
    QJsonObject Json(const QStringList &options, int &exitCode) {
        const Outcome outcome = Run(QStringList{"conditions", kReadings, "--json"} + options);
        exitCode = outcome.exitCode;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(outcome.out.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            qWarning("%s%s", qPrintable(outcome.out), qPrintable(outcome.err));
        return document.object();
    }

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid() && runtime_.isValid());
        QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
        QVERIFY(WriteFile(Path(kReadings), ReadingsBytes()));
        QVERIFY(WriteFile(Path(kLog), LogOfStepOne()));
        QVERIFY(WriteFile(Path("valid.yaml"), CalibrationBytes("2099-12-31")));
        QVERIFY(WriteFile(Path("lapsed.yaml"), CalibrationBytes("2026-06-09")));
        QVERIFY(WriteFile(Path("broken.yaml"), "chambers:\n  1:\n    due: soon\n"));
        ProgramTexts texts;
        texts.programNumber = "2";
        texts.steps = "2";
        texts.cycles = "1";
        texts.cells[0] = {"80", "0", "30", "0", "30"};
        texts.cells[1] = {"80", "0", "40", "0", "0"};
        QVERIFY(WriteFile(Path("program.csv"), WriteProgramFile(texts, false)));
        QVERIFY(WriteFile(Path("notes.txt"), "not a program\n"));
    }

    void badOptions_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // a line on stderr, after "kalvora-plot: "
        QTest::newRow("tolerance 0") << QStringList{"--tolerance", "0"} << 2
                                     << "--tolerance takes kelvins above 0 and up to 100: 0";
        QTest::newRow("tolerance text") << QStringList{"--tolerance", "two"} << 2
                                        << "--tolerance takes kelvins above 0 and up to 100: two";
        QTest::newRow("band too wide") << QStringList{"--band", "101"} << 2
                                       << "--band takes degrees above 0 and up to 100: 101";
        QTest::newRow("band and tolerance")
            << QStringList{"--band", "1", "--tolerance", "1"} << 2
            << "--band is the older name of --tolerance: give one of them";
        QTest::newRow("rate tolerance 0")
            << QStringList{"--rate-tolerance", "0"} << 2
            << "--rate-tolerance takes a percentage above 0 and up to 100: 0";
        QTest::newRow("rate tolerance 150")
            << QStringList{"--rate-tolerance", "150"} << 2
            << "--rate-tolerance takes a percentage above 0 and up to 100: 150";
        QTest::newRow("stable window 0") << QStringList{"--stable-window", "0"} << 2
                                         << "--stable-window takes whole minutes from 1 to 1440: 0";
        QTest::newRow("stable window fraction")
            << QStringList{"--stable-window", "2.5"} << 2
            << "--stable-window takes whole minutes from 1 to 1440: 2.5";
        QTest::newRow("calibration missing")
            << QStringList{"--calibration", "none.yaml"} << 2
            << "none.yaml: cannot read it: No such file or directory";
        QTest::newRow("program missing") << QStringList{"--program", "none.csv"} << 6
                                         << "none.csv: cannot read: No such file or directory";
        QTest::newRow("program not a program")
            << QStringList{"--program", "notes.txt"} << 5
            << "notes.txt: not a program file (/usr/share/doc/kalvora/programs.md)";
    }
    void badOptions() {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        for (const QStringList &command :
             {QStringList{"conditions", kReadings},
              QStringList{"report", kReadings, "--html", "refused.html"}}) {
            const Outcome outcome = Run(command + options);
            QCOMPARE(outcome.exitCode, exitCode);
            QVERIFY2(outcome.err.split('\n').contains("kalvora-plot: " + message),
                     qPrintable(outcome.err));
            QVERIFY(outcome.out.isEmpty());
            QVERIFY(!QFile::exists(Path("refused.html")));
        }
        // A calibration file that says something wrong is named with its line.
        const Outcome broken = Run({"conditions", kReadings, "--calibration", "broken.yaml"});
        QCOMPARE(broken.exitCode, 2);
        QVERIFY2(broken.err.startsWith("kalvora-plot: broken.yaml: line "), qPrintable(broken.err));
    }

    // The ramp and the hold as figures; a tolerance the hold's swing exceeds fails step 1.
    void figuresOfARampAndAHold() {
        int exitCode = -1;
        const QJsonObject document = Json({"--rate-tolerance", "30"}, exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(document["verdict"].toString(), "met");
        QCOMPARE(document["calibration_file"], QJsonValue(QJsonValue::Null));
        QCOMPARE(document["chambers"][0]["judged_by"].toString(), "indicated");
        const QJsonObject ramp = Step(document, 0);
        QCOMPARE(ramp["program"].toInt(), 2);
        QCOMPARE(ramp["step"].toInt(), 1);
        QCOMPARE(ramp["start"].toString(), "2026-06-09T23:00:00+00:00");
        QCOMPARE(ramp["set_point"].toDouble(), 80.0);
        const QJsonObject figures = ramp["indicated"].toObject();
        QCOMPARE(figures["programmed_rate"]["value"].toDouble(), 2.0); // 60 K in 30 min
        QCOMPARE(figures["measured_rate"]["value"].toDouble(), 2.5);
        QCOMPARE(figures["overshoot"]["value"].toDouble(), 1.0);
        QCOMPARE(figures["overshoot"]["at"].toString(), "2026-06-09T23:26:00+00:00");
        QCOMPARE(figures["maximum"]["value"].toDouble(), 81.0);
        QCOMPARE(figures["verdict"].toString(), "met");
        QCOMPARE(ramp["corrected"], QJsonValue(QJsonValue::Null));
        const QJsonObject hold = Step(document, 1)["indicated"].toObject();
        QCOMPARE(hold["measured_rate"]["value"], QJsonValue(QJsonValue::Null));
        QCOMPARE(hold["measured_rate"]["why"].toString(), "no_ramp");
        QCOMPARE(hold["time_to_band"]["value"].toDouble(), 0.0);
        QCOMPARE(hold["mean_deviation"]["value"].toDouble(), 0.1);

        const QJsonObject tight = Json({"--tolerance", "0.15"}, exitCode);
        QCOMPARE(exitCode, 9);
        QCOMPARE(tight["verdict"].toString(), "not_met");
        QCOMPARE(Step(tight, 0)["verdict"].toString(), "not_met");
        QCOMPARE(Step(tight, 0)["indicated"]["stability"]["why"].toString(), "not_settled");
        QCOMPARE(Step(tight, 1)["verdict"].toString(), "met");

        // The plain table says the same in the report's words.
        const Outcome table = Run({"conditions", kReadings, "--tolerance", "0.15"});
        QCOMPARE(table.exitCode, 9);
        QVERIFY2(table.out.contains("Условия испытания по шагам"), qPrintable(table.out));
        QVERIFY(table.out.contains("не вошла в допуск"));
        QVERIFY(table.out.contains("Итог: допуски НЕ ВЫДЕРЖАНЫ"));
        // In the report's formats whatever the locale (the tests run under C.UTF-8), unless
        // --locale names one.
        QVERIFY2(table.out.contains("с 09.06.2026 23:00:00"), qPrintable(table.out));
        const Outcome asked = Run({"conditions", kReadings, "--locale", "C"});
        QVERIFY2(asked.out.contains("с 06/09/26 23:00:00"), qPrintable(asked.out));
    }

    // Corrected beside indicated: the hold at 80.1 °C reads 0.401 K lower (the correction
    // interpolated between +0.4 at 0 °C and -0.6 at 100 °C), and the verdict goes by it.
    void calibrationCorrectsAndJudges() {
        int exitCode = -1;
        const QJsonObject plain = Json({"--tolerance", "0.5"}, exitCode);
        QCOMPARE(exitCode, 0);
        const QJsonObject document =
            Json({"--tolerance", "0.5", "--calibration", "valid.yaml"}, exitCode);
        QCOMPARE(exitCode, 9);
        QCOMPARE(document["calibration_file"]["path"].toString(), "valid.yaml");
        QCOMPARE(document["calibration_file"]["sha256"].toString(),
                 QString::fromLatin1(QCryptographicHash::hash(CalibrationBytes("2099-12-31"),
                                                              QCryptographicHash::Sha256)
                                         .toHex()));
        const QJsonObject chamber = document["chambers"][0].toObject();
        QCOMPARE(chamber["judged_by"].toString(), "corrected");
        QCOMPARE(chamber["calibration"]["certificate"].toString(), "K-117/2026");
        QCOMPARE(chamber["calibration"]["status"].toString(), "valid");
        QCOMPARE(chamber["overdue_periods"].toArray().size(), 0);
        const QJsonObject hold = Step(document, 1);
        QCOMPARE(hold["set_point"].toDouble(), 80.0); // never corrected
        QCOMPARE(hold["indicated"]["minimum"]["value"].toDouble(), 80.1);
        QCOMPARE(hold["corrected"]["minimum"]["value"].toDouble(), 79.699);
        QCOMPARE(hold["corrected"]["mean_deviation"]["value"].toDouble(), -0.301);
        // The hold swings to 79.8, corrected 79.402: outside ±0.5 though the indication is not.
        const QJsonObject ramp = Step(document, 0);
        QCOMPARE(ramp["indicated"]["verdict"].toString(), "met");
        QCOMPARE(ramp["corrected"]["verdict"].toString(), "not_met");
        QCOMPARE(ramp["verdict"].toString(), "not_met");
        QCOMPARE(Step(plain, 0)["verdict"].toString(), "met");
    }

    // Readings of the day after the due date: from midnight to the last one.
    void overdueReadingsAreFlagged() {
        int exitCode = -1;
        const QJsonObject document = Json({"--calibration", "lapsed.yaml"}, exitCode);
        const QJsonObject chamber = document["chambers"][0].toObject();
        QCOMPARE(chamber["calibration"]["status"].toString(), "overdue");
        QCOMPARE(chamber["overdue_periods"].toArray(),
                 QJsonArray({QJsonObject{{"from", "2026-06-10T00:00:00+00:00"},
                                         {"to", "2026-06-10T00:39:00+00:00"}}}));
    }

    // A log carries no set temperature: without a program file the figures say so, with one
    // they are had.
    void programFileGivesTheSetPoints() {
        const auto step = [this](const QStringList &options) {
            const Outcome outcome =
                Run(QStringList{"conditions", kLog, "--json"} + kRussianFormats + options);
            return QJsonDocument::fromJson(outcome.out.toUtf8())["chambers"][0]["steps"][0]
                .toObject();
        };
        const QJsonObject without = step({});
        QCOMPARE(without["set_point"], QJsonValue(QJsonValue::Null));
        QCOMPARE(without["indicated"]["time_to_band"]["why"].toString(), "no_set_point");
        const QJsonObject with = step({"--program", "program.csv"});
        QCOMPARE(with["set_point"].toDouble(), 80.0);
        QCOMPARE(with["indicated"]["programmed_rate"]["value"].toDouble(), 2.0);
        QCOMPARE(with["indicated"]["measured_rate"]["value"].toDouble(), 2.5);
    }

    // The report's section: tolerances, the calibration with its file's digest, the overdue
    // period, a row a step, the outcome and the note on uniformity.
    void reportHasTheSection() {
        const Outcome outcome = Run({"report", kReadings, "--calibration", "lapsed.yaml",
                                     "--tolerance", "0.5", "--html", "conditions.html"});
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        const QString html = QString::fromUtf8(ReadAll(Path("conditions.html")));
        const QString section = html.section(QStringLiteral("Условия испытания по шагам"), 1)
                                    .section(QStringLiteral("<h2>"), 0, 0);
        QVERIFY2(section.contains("±0,5 °C от заданной"), qPrintable(section));
        QVERIFY(section.contains("Свидетельство K-117/2026"));
        QVERIFY(section.contains("ПРОСРОЧЕНА"));
        QVERIFY(section.contains(QString::fromLatin1(
            QCryptographicHash::hash(CalibrationBytes("2026-06-09"), QCryptographicHash::Sha256)
                .toHex())));
        QVERIFY(section.contains("ЗАПИСАНЫ ПОСЛЕ СРОКА ДЕЙСТВИЯ КАЛИБРОВКИ"));
        QVERIFY(section.contains("исправленным значениям"));
        QVERIFY(section.contains("2 / 1 / 1"));
        QVERIFY(section.contains("2 / 2 / 1"));
        QVERIFY(section.contains("(нет перехода)")); // the indicated figure under the corrected
        QVERIFY(section.contains("Наихудшее"));
        QVERIFY(section.contains("Итог: допуски НЕ ВЫДЕРЖАНЫ"));
        QVERIFY(section.contains("Равномерность температуры по рабочему объёму"));

        const Outcome plain = Run({"report", kReadings, "--html", "plain.html"});
        QCOMPARE(plain.exitCode, 0);
        QVERIFY(ReadAll(Path("plain.html")).contains("файла калибровки нет"));
    }
};

QTEST_GUILESS_MAIN(tst_ConditionsCommand)
#include "tst_ConditionsCommand.moc"
