// The conditions of a real run: the simulated chamber runs a three-step program at a known
// rate, overshoot and noise while the logger records it, and `kalvora-plot conditions` must
// find the chamber's model in the logger's CSV.
//
// One fast clock: the simulator runs kSpeedUp simulated seconds a real second, and the logger
// runs under faketime at the same rate, its timers included. The instants it stamps are then
// the chamber's own seconds (less a constant), so rates are compared in K/min as they are; in
// real time the CSV's whole seconds could not resolve a ramp at this speed.
#include "CliProcess.h"
#include "FileBytes.h"
#include "TimingSlack.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <numbers>

namespace {

constexpr double kSpeedUp = 12; // simulated seconds a real second, on both clocks
constexpr double kRate = 10;    // K/min: the program's times to mode ask for it too
constexpr double kOvershoot = 3;
constexpr double kNoise = 0.3;
constexpr int kPeriodSeconds = 5; // between the logger's readings, 0.42 s of real time
constexpr double kTolerance = 1;
constexpr double kAmbient = 20; // where the simulated chamber stands at rest
// How far a reported temperature may lie from the true one: the noise, then the tenths.
constexpr double kReportedOff = kNoise + 0.05;
// An instant is the reading's second, cut to whole seconds and stamped a moment after the
// chamber answered.
constexpr double kStampSlack = 2;

const QString kFakeTimeLibrary =
    QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");

struct ProgramStep {
    double setPoint;
    int holdMinutes;
    int timeToModeMinutes;
};
// 20→50 °C and a hold, 50→30 °C and a hold, a hold at 30 °C: about 50 s of real time. The
// holds outlast the overshoot, which is over a minute after the set-point is reached.
constexpr ProgramStep kProgram[] = {{50, 2, 3}, {30, 2, 2}, {30, 1, 0}};

QByteArray ProgramCsv() {
    QByteArray csv = "# T, stabilisation h, min, time to mode h, min\n";
    for (const ProgramStep &step : kProgram)
        csv += QStringLiteral("%1,0,%2,0,%3\n")
                   .arg(step.setPoint)
                   .arg(step.holdMinutes)
                   .arg(step.timeToModeMinutes)
                   .toUtf8();
    return csv;
}

// The simulator's overshoot eases out to its peak 15 s after the set-point is reached (a
// quarter sine) and back onto the set-point 45 s later (a half cosine).
constexpr double kPeakSeconds = 15;
constexpr double kReturnSeconds = 45;

// Seconds after the set-point was reached at which the overshoot is back down to `share` of it.
double OvershootBackTo(double share) {
    return kPeakSeconds + kReturnSeconds / std::numbers::pi * std::acos(2 * share - 1);
}

// The least share of its peak the overshoot stands at within `seconds` of the peak: the rise
// is the steeper side.
double OvershootNearPeak(double seconds) {
    return std::cos(std::numbers::pi / 2 * std::min(seconds, kPeakSeconds) / kPeakSeconds);
}

struct Row {
    qint64 instant = 0;
    double temperature = 0;
    double setPoint = 0;
    int program = 0, step = 0;
};

// The logger's readings CSV: time, current and set temperature, ..., program (8th), step.
QList<Row> ReadRows(const QString &path) {
    QList<Row> rows;
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].split(',');
        if (cells.size() < 12)
            continue;
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(cells[0]), Qt::ISODate);
        rows.append({at.toSecsSinceEpoch(), cells[1].toDouble(), cells[2].toDouble(),
                     cells[7].toInt(), cells[8].toInt()});
    }
    return rows;
}

bool ProgramEnded(const QList<Row> &rows) {
    const auto ran = std::find_if(rows.begin(), rows.end(), [](const Row &r) { return r.program; });
    return ran != rows.end() &&
           std::any_of(ran, rows.end(), [](const Row &r) { return !r.program; });
}

// Indexes of the step's first and last row; -1 when it has none.
std::pair<qsizetype, qsizetype> StepRows(const QList<Row> &rows, int step) {
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].program == 1 && rows[i].step == step) {
            first = first < 0 ? i : first;
            last = i;
        }
    return {first, last};
}

// The longest distance between neighbouring rows from row `from` to row `to`.
qint64 LongestGap(const QList<Row> &rows, qsizetype from, qsizetype to) {
    qint64 longest = 0;
    for (qsizetype i = std::max<qsizetype>(from, 0) + 1; i <= to && i < rows.size(); ++i)
        longest = std::max(longest, rows[i].instant - rows[i - 1].instant);
    return longest;
}

// The longest gap over a step and up to its first row: what the figures' bounds allow for.
qint64 StepGap(const QList<Row> &rows, int step) {
    const auto [first, last] = StepRows(rows, step);
    return LongestGap(rows, first - 1, last);
}

// A gap over twice the usual distance is an outage to the figures: the logger was held up
// longer than a period, as a loaded machine may do. Empty when there is none in the program.
QString Stall(const QList<Row> &rows) {
    QList<qint64> distances;
    for (qsizetype i = 1; i < rows.size(); ++i)
        distances.append(rows[i].instant - rows[i - 1].instant);
    if (distances.isEmpty())
        return QStringLiteral("no readings");
    std::sort(distances.begin(), distances.end());
    const qint64 usual = distances[distances.size() / 2];
    const qint64 longest =
        LongestGap(rows, StepRows(rows, 1).first - 1, StepRows(rows, 3).second + 1);
    if (longest <= 2 * usual)
        return {};
    return QStringLiteral("a gap of %1 s between readings %2 s apart").arg(longest).arg(usual);
}

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

Outcome RunPlot(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral(KALVORA_PLOT_PATH), arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
}

QJsonArray Steps(const QByteArray &json) {
    return QJsonDocument::fromJson(json)
        .object()
        .value(QStringLiteral("chambers"))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("steps"))
        .toArray();
}

QJsonObject Figure(const QJsonObject &figures, const char *name) {
    return figures.value(QLatin1String(name)).toObject();
}

double Value(const QJsonObject &figures, const char *name) {
    return Figure(figures, name).value(QStringLiteral("value")).toDouble(qQNaN());
}

QString Why(const QJsonObject &figures, const char *name) {
    return Figure(figures, name).value(QStringLiteral("why")).toString();
}

void CheckWithin(const char *what, double value, double low, double high) {
    QVERIFY2(value >= low && value <= high, qPrintable(QStringLiteral("%1 %2, not within %3..%4")
                                                           .arg(QLatin1String(what))
                                                           .arg(value)
                                                           .arg(low)
                                                           .arg(high)));
}

// A ramp from `from` (the true temperature, the chamber's at the step's start), against the
// model. `gap`: the longest the logger left between readings over the step, in seconds.
void CheckRamp(const QJsonObject &figures, double from, const ProgramStep &step, double gap) {
    const double change = std::abs(step.setPoint - from);
    const double start = figures.value(QStringLiteral("start_temperature")).toDouble();
    const double measuredChange = std::abs(step.setPoint - start);
    // The first reading comes up to a gap after the start, the ramp under way.
    CheckWithin("programmed rate", Value(figures, "programmed_rate"),
                (change - kReportedOff - kRate * gap / 60) / step.timeToModeMinutes,
                (change + kReportedOff) / step.timeToModeMinutes);
    // The 10 % and 90 % passings: each may be early or late by the noise's worth of the ramp
    // and by a gap between readings (and a stamp's slack).
    const double span = 0.8 * measuredChange;
    const double late = gap + kStampSlack;
    CheckWithin("measured rate", Value(figures, "measured_rate"),
                span / ((span + 2 * kReportedOff) / kRate + 2 * late / 60),
                span / ((span - 2 * kReportedOff) / kRate - 2 * late / 60));
    // Some reading lies within half a gap of the peak.
    CheckWithin("overshoot", Value(figures, "overshoot"),
                kOvershoot * OvershootNearPeak((gap + 1) / 2) - kReportedOff,
                kOvershoot + kReportedOff);
    // Readings are surely outside the band while the overshoot is beyond the tolerance plus
    // the noise, and surely inside once it is within the tolerance less the noise; the step's
    // first reading and the last one outside may each come a gap late.
    const double ramp = change / kRate * 60;
    CheckWithin("time to band", Value(figures, "time_to_band"),
                ramp + OvershootBackTo((kTolerance + kReportedOff) / kOvershoot) - 2 * late,
                ramp + OvershootBackTo((kTolerance - kReportedOff) / kOvershoot) + late);
}

// A hold at the set-point it started on: its spread is the noise's.
void CheckHold(const QJsonObject &figures, const ProgramStep &step) {
    QCOMPARE(Why(figures, "measured_rate"), QStringLiteral("no_ramp"));
    QCOMPARE(Why(figures, "overshoot"), QStringLiteral("no_ramp"));
    QCOMPARE(Value(figures, "time_to_band"), 0.0);
    for (const char *extreme : {"minimum", "maximum"})
        CheckWithin(extreme, Value(figures, extreme), step.setPoint - kReportedOff,
                    step.setPoint + kReportedOff);
    // A dozen readings of the noise spread over half of it or more, but for a chance of a few
    // in a million.
    const double meanOff = std::abs(Value(figures, "mean_deviation"));
    CheckWithin("stability", Value(figures, "stability"), kNoise / 4, kReportedOff + meanOff);
}

} // namespace

class tst_ConditionsEndToEnd : public QObject {
    Q_OBJECT

    // The logger on the fast clock.
    static QProcessEnvironment FastClock() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), kFakeTimeLibrary);
        environment.insert(QStringLiteral("FAKETIME"), QStringLiteral("+0 x%1").arg(kSpeedUp));
        environment.remove(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"));
        return environment;
    }

    // The program, written and started through the logger's shared link, run to its end while
    // the logger records it; `csv` names the logger's readings file.
    static void recordProgramRun(const QString &folder, QString &csv) {
        const QDir dir(folder);
        QProcess sim;
        StopOnExit stopSim{sim};
        sim.start(QStringLiteral(SIM_BINARY),
                  {"--link", dir.filePath("chamber"), "--speed-up", QString::number(kSpeedUp),
                   "--rate", QString::number(kRate), "--overshoot", QString::number(kOvershoot),
                   "--temperature-noise", QString::number(kNoise), "--seed", "7"});
        QVERIFY(sim.waitForStarted());
        QByteArray banner;
        QTRY_VERIFY_WITH_TIMEOUT((banner += sim.readAllStandardOutput()).contains("chambers 1 on"),
                                 kEventTimeoutMs);

        QVERIFY(dir.mkpath(QStringLiteral("logs")));
        const QString link = dir.filePath(QStringLiteral("COM2"));
        QProcess logger;
        StopOnExit stopLogger{logger};
        logger.setProcessEnvironment(FastClock());
        // Time-outs are on the fast clock: 1000 ms is 83 real ms, and three tries fit a period.
        logger.start(QStringLiteral(CLI_BINARY),
                     {"log", "1", "--period", QString::number(kPeriodSeconds), "--csv", "--timeout",
                      "1000", "--tries", "3", "--dir", dir.filePath("logs"), "--port",
                      dir.filePath("chamber"), "--share", link});
        QVERIFY(logger.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), kEventTimeoutMs);

        const QString program = dir.filePath(QStringLiteral("program.csv"));
        QVERIFY(WriteFile(program, ProgramCsv()));
        // A relayed request waits for a gap in the logger's rounds: the time-out is generous.
        const QStringList through{"--port", link, "--confirm", "--timeout", "15000"};
        const CliRun written =
            RunCli(QStringList{"write-program", "1", program, "--program", "1", "--cycles", "1"} +
                   through);
        QVERIFY2(written.exitCode == 0, qPrintable(written.err));
        const CliRun started = RunCli(QStringList{"start-program", "1", "1"} + through);
        QVERIFY2(started.exitCode == 0, qPrintable(started.err));

        const QStringList csvs = QDir(dir.filePath("logs")).entryList({"*.csv"}, QDir::Files);
        QCOMPARE(csvs.size(), 1);
        csv = dir.filePath(QStringLiteral("logs/") + csvs.first());
        // About 50 s; the time-out only ends a run that went wrong.
        QTRY_VERIFY_WITH_TIMEOUT(ProgramEnded(ReadRows(csv)), 240000);
        ::kill(static_cast<pid_t>(logger.processId()), SIGTERM);
        QVERIFY(logger.waitForFinished(kEventTimeoutMs));
        QCOMPARE(logger.exitCode(), 0);
    }

    // Records the run again while the machine held the logger up, three times at most.
    void recordSteadyRun() {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const QString folder = dir_.filePath(QString::number(attempt));
            QVERIFY(QDir().mkpath(folder));
            recordProgramRun(folder, csv_);
            if (QTest::currentTestFailed())
                return;
            rows_ = ReadRows(csv_);
            if (Stall(rows_).isEmpty())
                break;
            qWarning("run %d: %s", attempt, qPrintable(Stall(rows_)));
        }
        QVERIFY2(Stall(rows_).isEmpty(),
                 qPrintable(QStringLiteral("in each of three runs, ") + Stall(rows_)));
        for (int step = 1; step <= 3; ++step)
            QVERIFY2(StepRows(rows_, step).first >= 0,
                     qPrintable(QStringLiteral("no readings of step %1").arg(step)));
    }

    QTemporaryDir dir_;
    QString csv_;
    QList<Row> rows_;

private slots:
    void initTestCase() {
#ifdef KALVORA_SANITIZED
        QSKIP("a sanitizer's runtime must come first among the libraries; faketime's cannot");
#endif
        if (!QFileInfo::exists(kFakeTimeLibrary))
            QSKIP("faketime is not installed (./test.sh installs it)");
        QVERIFY(dir_.isValid());
        recordSteadyRun();
    }

    void figuresMatchTheModel() {
        const Outcome judged =
            RunPlot({"conditions", csv_, "--json", "--tolerance", QString::number(kTolerance)});
        QCOMPARE(judged.err, QString());
        QCOMPARE(judged.exitCode, 0);
        const QJsonObject document = QJsonDocument::fromJson(judged.out).object();
        QCOMPARE(document.value(QStringLiteral("verdict")).toString(), QStringLiteral("met"));
        const QJsonArray steps = Steps(judged.out);
        QCOMPARE(steps.size(), 3);
        double from = kAmbient;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject step = steps[i].toObject();
            const QJsonObject figures = step.value(QStringLiteral("indicated")).toObject();
            qInfo("step %d: %s", i + 1,
                  QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
            QCOMPARE(step.value(QStringLiteral("step")).toInt(), i + 1);
            QCOMPARE(step.value(QStringLiteral("set_point")).toDouble(), kProgram[i].setPoint);
            QCOMPARE(step.value(QStringLiteral("verdict")).toString(), QStringLiteral("met"));
            QVERIFY(!std::isnan(Value(figures, "stability"))); // settled
            if (kProgram[i].setPoint != from)
                CheckRamp(figures, from, kProgram[i], double(StepGap(rows_, i + 1)));
            else
                CheckHold(figures, kProgram[i]);
            if (QTest::currentTestFailed())
                return;
            from = kProgram[i].setPoint;
        }
    }

    // A band narrower than the noise, and than the tenths the chamber reports: a step holds only
    // when its last reading sits on the set-point itself, as one in six do; the others miss.
    void aBandNarrowerThanTheNoiseIsNotHeld() {
        const Outcome judged = RunPlot({"conditions", csv_, "--json", "--tolerance", "0.05"});
        QCOMPARE(judged.err, QString());
        const QJsonArray steps = Steps(judged.out);
        QCOMPARE(steps.size(), 3);
        bool anyMissed = false;
        for (int i = 0; i < 3; ++i) {
            const Row &last = rows_[StepRows(rows_, i + 1).second];
            const bool held = std::abs(last.temperature - last.setPoint) < 0.01;
            anyMissed = anyMissed || !held;
            const QJsonObject step = steps[i].toObject();
            QCOMPARE(step.value(QStringLiteral("verdict")).toString(),
                     held ? QStringLiteral("met") : QStringLiteral("not_met"));
            if (!held)
                QCOMPARE(Why(step.value(QStringLiteral("indicated")).toObject(), "stability"),
                         QStringLiteral("not_settled"));
        }
        QCOMPARE(judged.exitCode, anyMissed ? 9 : 0);
    }
};

QTEST_GUILESS_MAIN(tst_ConditionsEndToEnd)
#include "tst_ConditionsEndToEnd.moc"
