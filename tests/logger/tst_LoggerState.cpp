// The run's state on its own: replies, silences and a lost port in, the events its listeners
// hear out, in order, and the state the views read.
#include "logger/state/LoggerState.h"

#include <QtTest>

namespace {

namespace ev = state_event;

// Each event in a few words: "lost 1 silence warned", "back 1 after 8 s", ...
QString Words(const StateEvent &event) {
    if (const auto *e = std::get_if<ev::Reading>(&event))
        return QStringLiteral("reading %1%2").arg(e->chamber).arg(e->sensorOk ? "" : " implausible");
    if (const auto *e = std::get_if<ev::Missed>(&event))
        return QStringLiteral("missed %1 %2").arg(e->chamber).arg(e->reason);
    if (const auto *e = std::get_if<ev::ChamberLost>(&event))
        return QStringLiteral("lost %1 %2%3")
            .arg(e->chamber)
            .arg(e->reason, e->warning.isEmpty() ? "" : " warned");
    if (const auto *e = std::get_if<ev::ChamberBack>(&event))
        return QStringLiteral("back %1 after %2 s%3")
            .arg(e->chamber)
            .arg(e->outageSeconds)
            .arg(e->warn ? " warned" : "");
    if (const auto *e = std::get_if<ev::SensorImplausible>(&event))
        return QStringLiteral("sensor implausible %1").arg(e->chamber);
    if (const auto *e = std::get_if<ev::SensorBack>(&event))
        return QStringLiteral("sensor back %1 at %2").arg(e->chamber).arg(e->temperature);
    if (const auto *e = std::get_if<ev::PortLost>(&event))
        return QStringLiteral("port lost %1").arg(e->reason);
    if (const auto *e = std::get_if<ev::PortBack>(&event))
        return QStringLiteral("port back after %1 s").arg(e->outageSeconds);
    if (const auto *e = std::get_if<ev::NewFile>(&event))
        return QStringLiteral("new file %1 %2").arg(e->chamber).arg(e->why);
    if (const auto *e = std::get_if<ev::AlarmRaised>(&event))
        return QStringLiteral("alarm raised %1 %2").arg(e->chamber).arg(e->kind);
    if (const auto *e = std::get_if<ev::AlarmCleared>(&event))
        return QStringLiteral("alarm cleared %1 %2").arg(e->chamber).arg(e->kind);
    return QStringLiteral("?");
}

class Recorder : public StateListener {
public:
    void handle(const StateEvent &event) override { heard << Words(event); }
    QStringList heard;
};

ReadingValues Values(std::optional<double> temperature) {
    ReadingValues values;
    values.currentTemperature = temperature;
    values.setTemperature = 80;
    return values;
}

// Steps, 4 s apart from 12:00:00: "r" a reply, "i" a reply with an implausible temperature,
// "s" silence, "d" a damaged reply, "P" the port lost, "B" the port back; a digit before a step
// names the chamber (1 otherwise).
void Play(LoggerState &state, const QString &steps) {
    const QDateTime start(QDate(2026, 12, 13), QTime(12, 0), Qt::OffsetFromUTC, 3600);
    int chamber = 1;
    int at = 0;
    for (const QChar step : steps) {
        if (step.isDigit()) {
            chamber = step.digitValue();
            continue;
        }
        const QDateTime moment = start.addSecs(4 * at++);
        const AlarmClock::time_point observed{};
        switch (step.toLatin1()) {
        case 'r':
            state.replied(chamber, moment, observed, Values(21.5), {});
            break;
        case 'i':
            state.replied(chamber, moment, observed, Values(std::nullopt), {});
            break;
        case 's':
            state.missed(chamber, moment, observed, QStringLiteral("silence"),
                         QStringLiteral("no answer"));
            break;
        case 'd':
            state.missed(chamber, moment, observed, QStringLiteral("damaged replies"),
                         QStringLiteral("damaged reply"));
            break;
        case 'P':
            state.portLost(moment, observed, QStringLiteral("Input/output error"));
            break;
        case 'B':
            state.portBack(moment);
            break;
        }
        chamber = 1;
    }
}

} // namespace

class tst_LoggerState : public QObject {
    Q_OBJECT
private slots:
    void eventsFollowTheExchanges_data();
    void eventsFollowTheExchanges();
    void viewsReadTheState();
    void alarmsChangeByKind();
    void eventsToldWhileTellingWaitTheirTurn();
};

void tst_LoggerState::eventsFollowTheExchanges_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("replies") << "rr" << QStringList{"reading 1", "reading 1"};
    QTest::newRow("first silence is an outage, the next ones are not")
        << "ss" << QStringList{"lost 1 silence warned", "missed 1 silence", "missed 1 silence"};
    QTest::newRow("a reply after an outage says how long it was")
        << "rsdr"
        << QStringList{"reading 1",          "lost 1 silence warned", "missed 1 silence",
                       "missed 1 damaged replies", "reading 1",       "back 1 after 8 s warned"};
    QTest::newRow("implausible temperature, and plausible again")
        << "riir"
        << QStringList{"reading 1", "sensor implausible 1", "reading 1 implausible",
                       "reading 1 implausible", "sensor back 1 at 21.5", "reading 1"};
    QTest::newRow("implausible from the first reply")
        << "i" << QStringList{"sensor implausible 1", "reading 1 implausible"};
    QTest::newRow("a lost port silences every chamber once, told with the port")
        << "r2rP2sBr"
        << QStringList{"reading 1",
                       "reading 2",
                       "port lost Input/output error",
                       "lost 1 port lost",
                       "missed 1 port lost",
                       "lost 2 port lost",
                       "missed 2 port lost",
                       "missed 2 silence",
                       "port back after 8 s",
                       "reading 1",
                       "back 1 after 12 s"};
    QTest::newRow("a chamber of no run is ignored") << "9r9s" << QStringList{};
}

void tst_LoggerState::eventsFollowTheExchanges() {
    QFETCH(QString, steps);
    QFETCH(QStringList, events);
    LoggerState state;
    Recorder recorder;
    state.addListener(recorder);
    state.begin({}, {1, 2});
    Play(state, steps);
    QCOMPARE(recorder.heard, events);
}

// What /metrics and /api/chambers read: the last reading kept through an outage, its start, and
// the tries by outcome.
void tst_LoggerState::viewsReadTheState() {
    LoggerState state;
    state.begin({QStringLiteral("1.0"), {}, QStringLiteral("COM1"), QStringLiteral("/dev/pts/3"), 4},
                {1, 2});
    for (ExchangeOutcome outcome : {ExchangeOutcome::Ok, ExchangeOutcome::BadCrc,
                                    ExchangeOutcome::BadCrc, ExchangeOutcome::Timeout,
                                    ExchangeOutcome::PortLost})
        state.tried(1, outcome);
    Play(state, "rs");
    const RunState run = state.snapshot();
    QCOMPARE(run.port, QStringLiteral("COM1"));
    QCOMPARE(run.chambers.size(), std::size_t(2));
    const ChamberState &one = run.chambers[0];
    QVERIFY(!one.up);
    QVERIFY(!one.values);
    QCOMPARE(one.lastValues->currentTemperature, std::optional<double>(21.5));
    QCOMPARE(one.silentSince.time(), QTime(12, 0, 4));
    QCOMPARE(one.exchanges.ok, 1ull);
    QCOMPARE(one.exchanges.damagedReply, 2ull);
    QCOMPARE(one.exchanges.timeout, 1ull);
    QVERIFY(!run.chambers[1].lastGoodReading.isValid());
    QVERIFY(run.portUp);
}

void tst_LoggerState::alarmsChangeByKind() {
    LoggerState state;
    Recorder recorder;
    state.addListener(recorder);
    state.begin({}, {1, 2});
    const QDateTime since(QDate(2026, 12, 13), QTime(12, 0));
    state.alarmsNow({{1, "high", since}, {2, "silent", since}}, {});
    state.alarmsNow({{1, "high", since}, {1, "deviation", since}}, {});
    state.alarmsNow({}, {});
    QCOMPARE(recorder.heard,
             (QStringList{"alarm raised 1 high", "alarm raised 2 silent", "alarm raised 1 deviation",
                          "alarm cleared 2 silent", "alarm cleared 1 high",
                          "alarm cleared 1 deviation"}));
    QVERIFY(state.snapshot().chambers[0].alarms.empty());
}

// A listener that answers a reading with an input of its own (the alarms do): every listener
// hears the reading before anyone hears the answer.
void tst_LoggerState::eventsToldWhileTellingWaitTheirTurn() {
    class Answering : public StateListener {
    public:
        explicit Answering(LoggerState &state) : state_(state) {}
        void handle(const StateEvent &event) override {
            if (std::holds_alternative<ev::Reading>(event))
                state_.alarmsNow({{1, "high", {}}}, {});
        }

    private:
        LoggerState &state_;
    };
    LoggerState state;
    Answering answering(state);
    Recorder recorder;
    state.addListener(answering);
    state.addListener(recorder);
    state.begin({}, {1});
    Play(state, "sr");
    QCOMPARE(recorder.heard,
             (QStringList{"lost 1 silence warned", "missed 1 silence", "reading 1",
                          "alarm raised 1 high", "back 1 after 4 s warned"}));
}

QTEST_GUILESS_MAIN(tst_LoggerState)
#include "tst_LoggerState.moc"
