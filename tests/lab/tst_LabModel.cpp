// The lab page's rules on Prometheus answers written by hand: which bench is down, which chamber
// silent, alarmed or old, and how Prometheus's own errors read.
#include "lab/LabModel.h"

#include <QJsonArray>
#include <QtTest>

namespace {

PromSample Sample(const QString &instance, std::optional<int> chamber, double value,
                  std::map<QString, QString> more = {}) {
    more[QStringLiteral("job")] = QStringLiteral("kalvora");
    more[QStringLiteral("instance")] = instance;
    if (chamber)
        more[QStringLiteral("chamber")] = QString::number(*chamber);
    return {more, value};
}

// Two benches: bench1 scraped, chamber 1 answering, 2 silent, 3 with a failed sensor and an
// alarm; bench2 no longer scraped, its chamber 7 known from the look-back window.
LabInputs TwoBenches() {
    LabInputs in;
    in.now = 1000;
    const QString one = QStringLiteral("pc1:9731"), two = QStringLiteral("pc2:9731");
    in.up = {Sample(one, {}, 1), Sample(two, {}, 0)};
    in.portUp = {Sample(one, {}, 1, {{QStringLiteral("bench"), QStringLiteral("bench1")}}),
                 Sample(two, {}, 1, {{QStringLiteral("bench"), QStringLiteral("bench2")},
                                     {QStringLiteral("page"), QStringLiteral("https://pc2:9731")}})};
    in.chamberLast[QStringLiteral("kalvora_chamber_up")] = {
        Sample(one, 1, 1), Sample(one, 2, 0), Sample(one, 3, 1), Sample(two, 7, 1)};
    in.chamberLast[QStringLiteral("kalvora_chamber_temperature_celsius")] = {
        Sample(one, 1, 25.5), Sample(one, 2, 40), Sample(two, 7, -20)};
    in.chamberLast[QStringLiteral("kalvora_chamber_sensor_ok")] = {
        Sample(one, 1, 1), Sample(one, 3, 0)};
    in.chamberLast[QStringLiteral("kalvora_chamber_last_reading_timestamp_seconds")] = {
        Sample(one, 1, 998), Sample(two, 7, 400)};
    in.alarms = {Sample(one, 3, 1, {{QStringLiteral("kind"), QStringLiteral("sensor")}})};
    return in;
}

} // namespace

class tst_LabModel : public QObject {
    Q_OBJECT

private slots:
    void benchesAndStates();
    void apiAnswer();
    void onlyWebPagesLinked_data();
    void onlyWebPagesLinked();
    void promAnswers_data();
    void promAnswers();
    void calibrationFromItsMetric_data();
    void calibrationFromItsMetric();
};

void tst_LabModel::benchesAndStates() {
    const std::vector<LabBench> lab = BuildLab(TwoBenches());
    QCOMPARE(lab.size(), std::size_t(2));
    QCOMPARE(lab[0].name, QStringLiteral("bench1"));
    QVERIFY(lab[0].up);
    QCOMPARE(lab[0].page, QStringLiteral("http://pc1:9731/"));
    QCOMPARE(lab[0].chambers.size(), std::size_t(3));
    QCOMPARE(lab[0].chambers[0].state, QStringLiteral("answering"));
    QVERIFY(lab[0].chambers[0].answering);
    QCOMPARE(lab[0].chambers[1].state, QStringLiteral("silent"));
    QVERIFY(!lab[0].chambers[1].answering); // its 40 °C is the last before the outage
    QCOMPARE(lab[0].chambers[2].state, QStringLiteral("alarm"));
    QVERIFY(lab[0].chambers[2].sensorFailed);
    // The bench Prometheus cannot scrape keeps its chamber, every figure old.
    QCOMPARE(lab[1].name, QStringLiteral("bench2"));
    QVERIFY(!lab[1].up);
    QCOMPARE(lab[1].chambers.size(), std::size_t(1));
    QCOMPARE(lab[1].chambers[0].state, QStringLiteral("bench_down"));
    QVERIFY(!lab[1].chambers[0].answering);
    QCOMPARE(lab[1].chambers[0].temperature, std::optional<double>(-20));
}

void tst_LabModel::apiAnswer() {
    const QJsonObject json = LabJson(BuildLab(TwoBenches()), 1000,
                                     QStringLiteral("http://prom:9090"), QString());
    QVERIFY(json[QStringLiteral("prometheus")][QStringLiteral("reachable")].toBool());
    const QJsonArray benches = json[QStringLiteral("benches")].toArray();
    const QJsonObject seven = benches[1][QStringLiteral("chambers")][0].toObject();
    QCOMPARE(seven[QStringLiteral("page")].toString(), QStringLiteral("https://pc2:9731/chamber/7"));
    QCOMPARE(seven[QStringLiteral("age_seconds")].toDouble(), 600.0);
    const QJsonObject one = benches[0][QStringLiteral("chambers")][0].toObject();
    QCOMPARE(one[QStringLiteral("current_temperature")].toDouble(), 25.5);
    QVERIFY(one[QStringLiteral("set_temperature")].isNull());
    const QJsonObject down = LabJson({}, 1000, QStringLiteral("http://prom:9090"),
                                     QStringLiteral("Couldn't connect to server"));
    QVERIFY(!down[QStringLiteral("prometheus")][QStringLiteral("reachable")].toBool());
    QCOMPARE(down[QStringLiteral("prometheus")][QStringLiteral("error")].toString(),
             QStringLiteral("Couldn't connect to server"));
}

void tst_LabModel::onlyWebPagesLinked_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("page");
    const QString instancePage = QStringLiteral("http://pc1:9731/");
    QTest::newRow("http") << "http://pc1.lab:8080/logger/" << "http://pc1.lab:8080/logger/";
    QTest::newRow("https") << "https://pc1:9731" << "https://pc1:9731";
    QTest::newRow("script") << "javascript:alert(document.domain)//" << instancePage;
    QTest::newRow("script in capitals") << "JavaScript:alert(1)" << instancePage;
    QTest::newRow("script after a space") << " javascript:alert(1)" << instancePage;
    QTest::newRow("script with a tab") << "java\tscript:alert(1)" << instancePage;
    QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << instancePage;
    QTest::newRow("another scheme") << "ftp://pc1/" << instancePage;
    QTest::newRow("no scheme") << "//evil.example/" << instancePage;
    QTest::newRow("a path") << "/chamber" << instancePage;
    QTest::newRow("no host") << "http:///chamber" << instancePage;
    QTest::newRow("a space inside") << "http://pc1/ x" << instancePage;
}

// A target's page label becomes a link on the lab's page: only an absolute http(s) address is
// taken, anything else falls back to the logger's own address.
void tst_LabModel::onlyWebPagesLinked() {
    QFETCH(QString, label);
    QFETCH(QString, page);
    LabInputs in;
    in.now = 1000;
    in.portUp = {Sample(QStringLiteral("pc1:9731"), {}, 1, {{QStringLiteral("page"), label}})};
    in.chamberLast[QStringLiteral("kalvora_chamber_up")] = {Sample(QStringLiteral("pc1:9731"), 1, 1)};
    const std::vector<LabBench> lab = BuildLab(in);
    QCOMPARE(lab.size(), std::size_t(1));
    QCOMPARE(lab[0].page, page);
    const QJsonObject json = LabJson(lab, 1000, QStringLiteral("http://prom:9090"), QString());
    const QString tile =
        json[QStringLiteral("benches")][0][QStringLiteral("chambers")][0][QStringLiteral("page")]
            .toString();
    QVERIFY2(tile.startsWith(page), qPrintable(tile));
}

void tst_LabModel::calibrationFromItsMetric_data() {
    QTest::addColumn<int>("daysBeforeDue"); // the lab's date, at noon
    QTest::addColumn<QString>("status");
    QTest::newRow("30 days ahead") << 30 << "valid";
    QTest::newRow("29 days ahead") << 29 << "due_soon";
    QTest::newRow("its last day") << 0 << "due_soon";
    QTest::newRow("the day after") << -1 << "overdue";
}

// The logger's metric is the local midnight that ends the due date: the page gets the date back
// and its status on the lab's date; a chamber without the metric has none.
void tst_LabModel::calibrationFromItsMetric() {
    QFETCH(int, daysBeforeDue);
    QFETCH(QString, status);
    const QDate due(2027, 3, 27); // a clock change follows in much of Europe
    LabInputs in;
    in.now = QDateTime(due.addDays(-daysBeforeDue), QTime(12, 0)).toSecsSinceEpoch();
    const QString pc = QStringLiteral("pc1:9731");
    in.up = {Sample(pc, {}, 1)};
    in.portUp = {Sample(pc, {}, 1)};
    in.chamberLast[QStringLiteral("kalvora_chamber_up")] = {Sample(pc, 1, 1), Sample(pc, 2, 1)};
    in.chamberLast[QStringLiteral("kalvora_calibration_due_timestamp_seconds")] = {
        Sample(pc, 1, static_cast<double>(due.addDays(1).startOfDay().toSecsSinceEpoch()))};
    const QJsonObject json = LabJson(BuildLab(in), in.now, QStringLiteral("http://prom:9090"), {});
    const QJsonArray chambers = json[QStringLiteral("benches")][0][QStringLiteral("chambers")].toArray();
    QCOMPARE(chambers.size(), 2);
    const QJsonObject calibration = chambers[0][QStringLiteral("calibration")].toObject();
    QCOMPARE(calibration[QStringLiteral("due")].toString(), QStringLiteral("2027-03-27"));
    QCOMPARE(calibration[QStringLiteral("status")].toString(), status);
    QVERIFY(chambers[1][QStringLiteral("calibration")].isNull());
}

void tst_LabModel::promAnswers_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("error");
    QTest::newRow("vector") << QByteArray(R"({"status":"success","data":{"resultType":"vector",
        "result":[{"metric":{"instance":"a"},"value":[1000,"25.5"]},
                  {"metric":{"instance":"b"},"value":[1000,"NaN"]}]}})")
                            << 1 << QString();
    QTest::newRow("Prometheus's error")
        << QByteArray(R"({"status":"error","errorType":"bad_data","error":"parse error"})") << 0
        << "parse error";
    QTest::newRow("a matrix where a vector was asked")
        << QByteArray(R"({"status":"success","data":{"resultType":"matrix","result":[]}})") << 0
        << "Prometheus answered a matrix, not a vector";
    QTest::newRow("not JSON") << QByteArray("<html>") << 0 << "not a Prometheus answer";
}

void tst_LabModel::promAnswers() {
    QFETCH(QByteArray, json);
    QFETCH(int, samples);
    QFETCH(QString, error);
    const PromVector vector = ParsePromVector(json);
    QCOMPARE(static_cast<int>(vector.samples.size()), samples);
    QVERIFY2(error.isEmpty() ? vector.error.isEmpty() : vector.error.startsWith(error),
             qPrintable(vector.error));
}

QTEST_GUILESS_MAIN(tst_LabModel)
#include "tst_LabModel.moc"
