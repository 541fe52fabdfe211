// `kalvora-cli log --http` as the overview page's browser meets it: the JSON API against the
// simulated chambers (one of the three logged stays silent), its refusals, the history filled
// from the CSV files of an earlier run, the page's own files, and the logging rounds kept on
// time while a hundred clients poll and ten never finish their requests.
#include "CliProcess.h"
#include "SimulatedLine.h"

#include "core/logs/LogFormat.h"
#include "core/readings/ReadingsCsv.h"

#include "FileBytes.h"
#include "TimingSlack.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "HttpClient.h"
#include "LoopbackPort.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Answer {
    int status = 0; // 0: no answer
    std::string type;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Answer Get(int port, const std::string &path) {
    HttpRequest request;
    request.timeoutMs = kEventTimeoutMs;
    const HttpReply reply = HttpGet(port, QString::fromStdString(path), request);
    return {int(reply.status), reply.header("Content-Type").toStdString(), reply.body};
}

// A logger of chambers 1, 2 and 3 on a line where only 1 and 2 answer.
class Logger {
public:
    Logger(SimulatedLine &line, const QString &dir, int period, QStringList more = {})
        : port_(FreePort()), stop_{process_} {
        process_.start(QStringLiteral(CLI_BINARY),
                       QStringList{"log", "1,2,3", "--period", QString::number(period), "--timeout",
                                   "100", "--tries", "1", "--csv", "--dir", dir, "--port",
                                   line.slavePath(), "--http",
                                   QStringLiteral("127.0.0.1:%1").arg(port_)} +
                           more.replaceInStrings(QStringLiteral("<http>"),
                                                 QStringLiteral("127.0.0.1:%1").arg(port_)));
    }
    int port() const { return port_; }
    QProcess &process() { return process_; }
    // Ends it with SIGTERM; true when it exited 0.
    bool stop() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        return process_.waitForFinished(15000) && process_.exitCode() == 0;
    }

private:
    int port_;
    QProcess process_;
    StopOnExit stop_;
};

QJsonObject ChamberOf(const QJsonObject &chambers, int address) {
    for (const QJsonValue &c : chambers.value("chambers").toArray())
        if (c.toObject().value("address").toInt() == address)
            return c.toObject();
    return {};
}

// Waits until /api/chambers shows chamber 1 answering and chamber 3 silent.
QJsonObject SettledChambers(int port) {
    QJsonObject json;
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        json = Get(port, "/api/chambers").json();
        if (ChamberOf(json, 1).value("answering").toBool() &&
            ChamberOf(json, 2).value("answering").toBool() &&
            ChamberOf(json, 3).value("silent_since").isString())
            break;
        std::this_thread::sleep_for(200ms);
    }
    return json;
}

// A calibration file of one chamber, due `dueInDays` from today, its SHA-256 returned.
QByteArray WriteCalibration(const QString &path, int chamber, const QString &certificate,
                            int dueInDays) {
    const QByteArray text = QStringLiteral("chambers:\n"
                                           "  %1:\n"
                                           "    certificate: %2\n"
                                           "    calibrated: 2026-01-15\n"
                                           "    due: %3\n"
                                           "    corrections:\n"
                                           "      - { at: 20, correction: 0.1 }\n")
                                .arg(chamber)
                                .arg(certificate,
                                     QDate::currentDate().addDays(dueInDays).toString(Qt::ISODate))
                                .toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return {};
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QList<QJsonObject> JournalLines(const QString &path, const QString &event) {
    QList<QJsonObject> found;
    for (const QByteArray &line : ReadAll(path).split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        if (e.value("event").toString() == event)
            found << e;
    }
    return found;
}

// Every row time of a chamber's CSV files in dir, as seconds since the epoch.
std::vector<qint64> CsvRowTimes(const QString &dir, int address) {
    const QString prefix = WithChamberNumber(NewLogFileName(QString(), QString()), address);
    const QString start = prefix.left(prefix.indexOf(QLatin1Char(' ')) + 1);
    std::vector<qint64> times;
    for (const QFileInfo &info : QDir(dir).entryInfoList({"*.csv"}, QDir::Files)) {
        if (!info.fileName().startsWith(start))
            continue;
        const auto file = ReadReadingsCsv(ReadAll(info.filePath()));
        for (const Reading &r : file ? file->readings : QList<Reading>{})
            times.push_back(EpochSeconds(r.date, r.time, r.utcOffsetSeconds.value_or(0)));
    }
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace

class tst_CliOverview : public QObject {
    Q_OBJECT
private slots:
    void chambersAsTheSimulatorHasThem();
    void refusesWhatItDoesNotServe_data();
    void refusesWhatItDoesNotServe();
    void historyStartsFromTheCsvFiles();
    void conflictingAddressesAreAUsageError_data();
    void conflictingAddressesAreAUsageError();
    void roundsStayOnTimeUnderLoad();
};

void tst_CliOverview::chambersAsTheSimulatorHasThem() {
    SimulatedLine line({1, 2});
    line.setTemperatures(1, 235, 800);
    line.setTemperatures(2, 65136, 0); // -40.0
    const CliRun read = RunCli({"read", "1", "--json", "--port", line.slavePath()});
    QCOMPARE(read.exitCode, 0);
    const QJsonObject expected = QJsonDocument::fromJson(read.out.toUtf8()).object();
    QVERIFY(!expected.isEmpty());

    QTemporaryDir dir;
    const QString calibration = dir.filePath("calibration.yaml");
    const QByteArray firstSha = WriteCalibration(calibration, 1, "K-117/2026", 10);
    QVERIFY(!firstSha.isEmpty());
    // --metrics names the same server: the same address twice is no conflict.
    Logger logger(line, dir.path(), 1, {"--metrics", "<http>", "--calibration", calibration});
    QVERIFY(logger.process().waitForStarted());
    const QJsonObject json = SettledChambers(logger.port());
    const Answer answer = Get(logger.port(), "/api/chambers");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.type, std::string("application/json; charset=utf-8"));

    const QJsonObject run = json.value("logger").toObject();
    QCOMPARE(run.value("version").toString(), QStringLiteral(PROJECT_VERSION_TEXT));
    QCOMPARE(run.value("device").toString(), line.slavePath());
    QCOMPARE(run.value("port_up").toBool(), true);
    QCOMPARE(run.value("period_seconds").toInt(), 1);
    for (const char *time : {"started", "now"})
        QVERIFY2(run.value(time).toString().contains(QRegularExpression(
                     "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$")),
                 time);

    const QJsonArray chambers = json.value("chambers").toArray();
    QCOMPARE(chambers.size(), 3);
    QCOMPARE(chambers[0].toObject().value("address").toInt(), 1); // the order of ADDRS
    QCOMPARE(chambers[2].toObject().value("address").toInt(), 3);
    const QJsonObject first = chambers[0].toObject();
    // Every key of `read --json`, with its value.
    for (auto member = expected.begin(); member != expected.end(); ++member)
        QVERIFY2(first.value(member.key()) == member.value(), qPrintable(member.key()));
    QCOMPARE(first.value("current_temperature").toDouble(), 23.5);
    QCOMPARE(ChamberOf(json, 2).value("current_temperature").toDouble(), -40.0);
    QCOMPARE(first.value("sensor_ok").toBool(), true);
    QVERIFY(first.value("silent_since").isNull());
    QVERIFY(first.value("last_good_reading").isString());
    QVERIFY(first.value("age_seconds").toDouble() >= 0);
    QCOMPARE(first.value("alarms").toArray(), QJsonArray());
    const QDate firstDue = QDate::currentDate().addDays(10);
    QCOMPARE(first.value("calibration").toObject(),
             (QJsonObject{{"certificate", "K-117/2026"},
                          {"calibrated", "2026-01-15"},
                          {"due", firstDue.toString(Qt::ISODate)},
                          {"status", "due_soon"}}));
    QVERIFY(ChamberOf(json, 2).value("calibration").isNull());

    const QJsonObject silent = chambers[2].toObject();
    QCOMPARE(silent.value("answering").toBool(), false);
    QVERIFY(silent.value("sensor_ok").isNull());
    QVERIFY(silent.value("last_good_reading").isNull());
    QVERIFY(silent.value("age_seconds").isNull());
    for (auto member = expected.begin(); member != expected.end(); ++member)
        if (member.key() != QLatin1String("address"))
            QVERIFY2(silent.value(member.key()).isNull(), qPrintable(member.key()));

    // A few rounds later: the history holds them, oldest first.
    QJsonObject history;
    QTRY_VERIFY_WITH_TIMEOUT(
        (history = Get(logger.port(), "/api/chambers/1/history?minutes=5").json(),
         history.value("points").toArray().size() >= 3),
        20000);
    QCOMPARE(history.value("address").toInt(), 1);
    QCOMPARE(history.value("minutes").toInt(), 5);
    QCOMPARE(
        history.value("columns").toArray(),
        (QJsonArray{"t", "current_temperature", "set_temperature", "program", "step", "cycle"}));
    const QJsonArray points = history.value("points").toArray();
    double previous = 0;
    for (const QJsonValue &p : points) {
        const QJsonArray point = p.toArray();
        QCOMPARE(point.size(), 6);
        QVERIFY(point[0].toDouble() > previous);
        previous = point[0].toDouble();
        QCOMPARE(point[1].toDouble(), 23.5);
        QCOMPARE(point[2].toDouble(), 80.0);
        QCOMPARE(point[3], first.value("program"));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(now - previous < 10000 && now - previous > -10000);
    QCOMPARE(Get(logger.port(), "/api/chambers/3/history").json().value("points").toArray(),
             QJsonArray());
    QCOMPARE(Get(logger.port(), "/api/chambers/1/history").json().value("minutes").toInt(), 60);

    // Events: the silent chamber's outage is one of the lines since the start.
    const QString started = run.value("started").toString();
    const Answer events =
        Get(logger.port(), "/api/events?since=" + QUrl::toPercentEncoding(started).toStdString());
    QCOMPARE(events.status, 200);
    QStringList names;
    for (const QJsonValue &e : events.json().value("events").toArray())
        names << e.toObject().value("event").toString();
    QVERIFY2(names.contains("chamber_lost") && names.contains("metrics_listening"),
             qPrintable(names.join(',')));
    QVERIFY2(names.contains("started"), qPrintable(names.join(','))); // at or after S
    // An unescaped "+" arrives as a space, and is still taken for the offset's sign.
    QCOMPARE(Get(logger.port(), "/api/events?since=" + started.toStdString()).status, 200);
    const QJsonArray recent = Get(logger.port(), "/api/events").json().value("events").toArray();
    QVERIFY(std::any_of(recent.begin(), recent.end(), [](const QJsonValue &e) {
        return e.toObject().value("event").toString() == QLatin1String("started");
    }));
    const QString future = QDateTime::currentDateTime()
                               .addDays(1)
                               .toOffsetFromUtc(0)
                               .toString(Qt::ISODate)
                               .replace("Z", "+00:00");
    QCOMPARE(
        Get(logger.port(), "/api/events?since=" + QUrl::toPercentEncoding(future).toStdString())
            .json()
            .value("events")
            .toArray(),
        QJsonArray());

    // The page and its files.
    const Answer page = Get(logger.port(), "/");
    QCOMPARE(page.status, 200);
    QCOMPARE(page.type, std::string("text/html; charset=utf-8"));
    QCOMPARE(Get(logger.port(), "/chamber/3").status, 200);
    QCOMPARE(Get(logger.port(), "/chamber/9").status, 404);
    QCOMPARE(Get(logger.port(), "/static/overview.js").type,
             std::string("text/javascript; charset=utf-8"));
    QCOMPARE(Get(logger.port(), "/static/kalvora.css").type,
             std::string("text/css; charset=utf-8"));
    if (QFileInfo::exists(QStringLiteral(KALVORA_DYGRAPHS_DIR "/dygraph.min.js"))) {
        const Answer chart = Get(logger.port(), "/static/dygraph.min.js");
        QCOMPARE(chart.status, 200);
        QCOMPARE(chart.body, ReadAll(QStringLiteral(KALVORA_DYGRAPHS_DIR "/dygraph.min.js")));
        QCOMPARE(Get(logger.port(), "/static/dygraph.css").status, 200);
    }
    const QByteArray metrics = Get(logger.port(), "/metrics").body;
    QVERIFY(metrics.contains("kalvora_chamber_up{chamber=\"3\"} 0"));
    QVERIFY2(metrics.contains(QStringLiteral("\nkalvora_calibration_due_timestamp_seconds{chamber="
                                             "\"1\"} %1\n")
                                  .arg(firstDue.addDays(1).startOfDay().toSecsSinceEpoch())
                                  .toUtf8()),
             metrics.constData());
    QVERIFY(!metrics.contains("kalvora_calibration_due_timestamp_seconds{chamber=\"2\"}"));

    // The journal names the file read at the start by its SHA-256. A renewed file is read again
    // while the run goes on; one that became bad is refused once, and the last good one stays.
    const QString journal = dir.filePath("events.jsonl");
    QList<QJsonObject> journaled = JournalLines(journal, "calibration");
    QCOMPARE(journaled.size(), 1);
    QCOMPARE(journaled[0].value("path").toString(), QFileInfo(calibration).absoluteFilePath());
    QCOMPARE(journaled[0].value("sha256").toString().toLatin1(), firstSha);
    QCOMPARE(journaled[0].value("chambers").toArray(), QJsonArray{1});
    const QByteArray secondSha = WriteCalibration(calibration, 2, "K-9/2025", -3);
    QTRY_VERIFY_WITH_TIMEOUT(!ChamberOf(Get(logger.port(), "/api/chambers").json(), 2)
                                  .value("calibration")
                                  .isNull(),
                             20000);
    const QJsonObject renewed = Get(logger.port(), "/api/chambers").json();
    QVERIFY(ChamberOf(renewed, 1).value("calibration").isNull());
    QCOMPARE(ChamberOf(renewed, 2).value("calibration")["status"].toString(), "overdue");
    journaled = JournalLines(journal, "calibration");
    QCOMPARE(journaled.size(), 2);
    QCOMPARE(journaled[1].value("sha256").toString().toLatin1(), secondSha);
    QCOMPARE(journaled[1].value("chambers").toArray(), QJsonArray{2});

    {
        QFile bad(calibration);
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("chambers:\n  2:\n    certificate: K-9/2025\n    calibrated: 2026-01-15\n"
                  "    due: soon\n");
    }
    QTRY_COMPARE_WITH_TIMEOUT(JournalLines(journal, "calibration_refused").size(), 1, 20000);
    const QString refused = JournalLines(journal, "calibration_refused")[0].value("error").toString();
    QVERIFY2(refused.startsWith(calibration + ": line "), qPrintable(refused));
    std::this_thread::sleep_for(2500ms); // rounds that find the file as it was refused
    QCOMPARE(ChamberOf(Get(logger.port(), "/api/chambers").json(), 2).value("calibration")["due"],
             QJsonValue(QDate::currentDate().addDays(-3).toString(Qt::ISODate)));
    QVERIFY(logger.stop());
    const QString err = QString::fromUtf8(logger.process().readAllStandardError());
    QCOMPARE(err.count(QStringLiteral("the calibration read before stays")), 1);
    QCOMPARE(JournalLines(journal, "calibration_refused").size(), 1);
    QCOMPARE(JournalLines(journal, "calibration").size(), 2);
}

void tst_CliOverview::refusesWhatItDoesNotServe_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("a chamber not logged") << "/api/chambers/4/history" << 404;
    QTest::newRow("beyond the bus") << "/api/chambers/251/history" << 404;
    QTest::newRow("a huge number") << "/api/chambers/99999999999999999999/history" << 404;
    QTest::newRow("not a number") << "/api/chambers/one/history" << 400;
    QTest::newRow("signed") << "/api/chambers/+1/history" << 400;
    QTest::newRow("negative") << "/api/chambers/-1/history" << 400;
    QTest::newRow("a space") << "/api/chambers/%201/history" << 400;
    QTest::newRow("empty") << "/api/chambers//history" << 400;
    QTest::newRow("no minutes") << "/api/chambers/1/history?minutes=" << 400;
    QTest::newRow("minutes 0") << "/api/chambers/1/history?minutes=0" << 400;
    QTest::newRow("minutes over a day") << "/api/chambers/1/history?minutes=1441" << 400;
    QTest::newRow("minutes not whole") << "/api/chambers/1/history?minutes=1.5" << 400;
    QTest::newRow("minutes a whole day") << "/api/chambers/1/history?minutes=1440" << 200;
    QTest::newRow("since without offset") << "/api/events?since=2026-12-10T17:03:04" << 400;
    QTest::newRow("since not a time") << "/api/events?since=yesterday" << 400;
    QTest::newRow("since Z") << "/api/events?since=2026-12-10T17:03:04Z" << 200;
    QTest::newRow("unknown API path") << "/api/nothing" << 404;
    QTest::newRow("under a chamber") << "/api/chambers/1/other" << 404;
    QTest::newRow("unknown page") << "/nothing" << 404;
    QTest::newRow("page of a chamber not logged") << "/chamber/4" << 404;
    QTest::newRow("page of no chamber") << "/chamber/x" << 404;
}

void tst_CliOverview::refusesWhatItDoesNotServe() {
    QFETCH(QString, path);
    QFETCH(int, status);
    static SimulatedLine line({1, 2});
    static QTemporaryDir dir;
    static Logger logger(line, dir.path(), 1);
    static const bool started = logger.process().waitForStarted();
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(Get(logger.port(), "/api/chambers").status == 200, 20000);
    const Answer answer = Get(logger.port(), path.toStdString());
    QCOMPARE(answer.status, status);
    if (path.startsWith("/api/")) {
        QCOMPARE(answer.type, std::string("application/json; charset=utf-8"));
        if (status != 200)
            QVERIFY2(answer.json().value("error").isString(), answer.body.constData());
    }
}

// A restart keeps the day's trend: the history starts from the CSV rows of the last 24 h,
// with a gap where the logger was not running.
void tst_CliOverview::historyStartsFromTheCsvFiles() {
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    const auto writeCsv = [&](int address, const QDateTime &first, int rows) {
        const QDateTime named = first.toOffsetFromUtc(first.offsetFromUtc());
        const QString path =
            WithChamberNumber(NewLogFileName(dir.path() + "/", named.toString("yyyyMMdd HHmmss")),
                              address)
                .chopped(4) +
            ".csv";
        QByteArray bytes = ReadingsCsvHeader() + "\n";
        for (int i = 0; i < rows; ++i) {
            const QDateTime t = named.addSecs(2 * i);
            bytes += IsoLocalTime(t.date(), t.time(), t.offsetFromUtc()).toUtf8() +
                     ",30.5,40,,,,,2,1,3,1,5\n";
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    writeCsv(1, now.addSecs(-3 * 3600), 1800); // 3 h to 2 h ago, a row every 2 s
    writeCsv(2, now.addSecs(-30 * 3600), 10);  // too old
    SimulatedLine line({1, 2});
    Logger logger(line, dir.path(), 2);
    QVERIFY(logger.process().waitForStarted());
    // One point a minute (its last row), then the gap up to this run's readings, once the
    // first round has brought one.
    QJsonArray points;
    qsizetype gap = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            points = Get(logger.port(), "/api/chambers/1/history?minutes=240")
                         .json()
                         .value("points")
                         .toArray();
            for (gap = 0; gap < points.size() && !points[gap].toArray()[1].isNull();)
                ++gap;
            return gap + 1 < points.size();
        }(),
        20000);
    QVERIFY2(gap >= 60 && gap <= 61, QByteArray::number(gap).constData());
    for (qsizetype i = 0; i < gap; ++i) {
        const QJsonArray point = points[i].toArray();
        QCOMPARE(point[1].toDouble(), 30.5);
        QCOMPARE(point[3].toInt(), 2);
        if (i > 0)
            QCOMPARE(qint64(point[0].toDouble()) / 60000,
                     qint64(points[i - 1].toArray()[0].toDouble()) / 60000 + 1);
    }
    const qint64 firstRow = now.addSecs(-3 * 3600).toSecsSinceEpoch();
    QVERIFY(qint64(points[0].toArray()[0].toDouble()) / 1000 >= firstRow);
    QVERIFY(qint64(points[0].toArray()[0].toDouble()) / 1000 < firstRow + 60);
    const QJsonArray live =
        Get(logger.port(), "/api/chambers/1/history?minutes=60").json().value("points").toArray();
    QVERIFY(!live.isEmpty());
    QVERIFY(!live.first().toArray()[1].isNull()); // the file's rows are older than an hour
    const QJsonArray old =
        Get(logger.port(), "/api/chambers/2/history?minutes=1440").json().value("points").toArray();
    for (const QJsonValue &p : old)
        QVERIFY(qint64(p.toArray()[0].toDouble()) > now.addDays(-1).toMSecsSinceEpoch());
    QVERIFY(logger.stop());
}

void tst_CliOverview::conflictingAddressesAreAUsageError_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("config"); // a --config file's text, when not empty
    QTest::addColumn<int>("exitCode");
    QTest::newRow("two addresses")
        << QStringList{"--http", "127.0.0.1:1", "--metrics", "127.0.0.1:2"} << "" << 2;
    QTest::newRow("one in the config file")
        << QStringList{"--metrics", "127.0.0.1:2"} << "http=127.0.0.1:1\n"
        << 2;
    QTest::newRow("malformed in the config file") << QStringList{} << "http=localhost\n" << 2;
}

void tst_CliOverview::conflictingAddressesAreAUsageError() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, config);
    QFETCH(int, exitCode);
    SimulatedLine line({1});
    QTemporaryDir dir;
    if (!config.isEmpty()) {
        QFile file(dir.filePath("log.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
        arguments << "--config" << file.fileName();
    }
    const CliRun run = RunCli(
        QStringList{"log", "1", "--dir", dir.path(), "--port", line.slavePath()} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains("--http"), qPrintable(run.err));
    QCOMPARE(QDir(dir.path()).entryList({"*.txt"}, QDir::Files), QStringList());
}

// The test's own clients, a hundred threads on the logger's two cores, would otherwise take the
// logger's turns on them: clients of a logger run on other machines. They yield to it, and the
// server still has all the work they send.
static void YieldToTheLogger() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19); }

// A hundred clients poll the chambers as fast as they are answered and ten open connections
// that never finish a request, for a minute: every poll is answered, and no round is late.
void tst_CliOverview::roundsStayOnTimeUnderLoad() {
#ifdef KALVORA_SANITIZED
    QSKIP("a timing test: instrumented builds run several times slower");
#endif
    constexpr int kPeriod = 2;
    SimulatedLine line({1, 2});
    QTemporaryDir dir;
    Logger logger(line, dir.path(), kPeriod);
    QVERIFY(logger.process().waitForStarted());
    SettledChambers(logger.port());
    line.clearReceived();

    std::atomic<bool> done{false};
    std::atomic<long> answered{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 100; ++i)
        clients.emplace_back([&] {
            YieldToTheLogger();
            HttpSession client;
            HttpRequest request;
            request.timeoutMs = kEventTimeoutMs;
            const QString url = QStringLiteral("http://127.0.0.1:%1/api/chambers").arg(logger.port());
            while (!done) {
                const HttpReply reply = client.fetch(url, request);
                if (reply.status == 200 && reply.body.contains("\"address\": 3"))
                    ++answered;
                else
                    ++failed;
            }
        });
    clients.emplace_back([&] {
        YieldToTheLogger();
        std::vector<int> slow;
        while (!done) {
            std::erase_if(slow, [](int fd) {
                pollfd watched{fd, POLLIN, 0};
                char byte;
                if (::poll(&watched, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) {
                    ::close(fd);
                    return true;
                }
                return false;
            });
            while (slow.size() < 10) {
                const int fd = ConnectLoopback(logger.port());
                if (fd < 0)
                    break;
                ::send(fd, "GET /api/chambers HTTP/1.1\r\nHost:", 33, MSG_NOSIGNAL);
                slow.push_back(fd);
            }
            std::this_thread::sleep_for(100ms);
        }
        for (int fd : slow)
            ::close(fd);
    });
    std::this_thread::sleep_for(60s);
    done = true;
    for (std::thread &client : clients)
        client.join();
    QVERIFY(logger.stop());

    QCOMPARE(failed.load(), 0L);
    QVERIFY(answered.load() > 100);
    // The rounds as the chamber saw them, and the rows the logger wrote.
    std::vector<Clock::time_point> asked;
    for (const ReceivedFrame &frame : line.received())
        if (frame.isRequest && !frame.bytes.empty() && frame.bytes[0] == 1)
            asked.push_back(frame.at);
    QVERIFY(asked.size() >= 25);
    Clock::duration worst{};
    for (std::size_t i = 1; i < asked.size(); ++i)
        worst = std::max(worst, asked[i] - asked[i - 1]);
    qInfo("%ld requests answered; worst gap between two rounds %lld ms", answered.load(),
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(worst).count()));
    QVERIFY(worst < std::chrono::milliseconds(1500 * kPeriod));
    // The rows follow the rounds. Their spacing is not bounded here: a row needs the simulated
    // chamber's answer too, and that comes from this process, busy with its own 100 clients; on
    // a loaded machine it came late enough for a round to go without a row.
    for (int address : {1, 2}) {
        const std::vector<qint64> rows = CsvRowTimes(dir.path(), address);
        QVERIFY2(rows.size() >= 25, QByteArray::number(qulonglong(rows.size())).constData());
        QVERIFY(std::is_sorted(rows.begin(), rows.end()));
    }
}

QTEST_GUILESS_MAIN(tst_CliOverview)
#include "tst_CliOverview.moc"
