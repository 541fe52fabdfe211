// `kalvora-cli log --share` as a process against the simulated chambers: clients on the shared
// links (kalvora-cli, mbpoll, raw bytes) get their own chamber's replies, refused requests never
// reach the bus, writes go to the journal, and the links go when the logger does.
#include "CliProcess.h"
#include "FileBytes.h"
#include "HexBytes.h"
#include "HttpClient.h"
#include "ModbusFrames.h"
#include "PtyPair.h"
#include "SimulatedLine.h"
#include "TimingSlack.h"

#include "core/sharing/ClientRequestQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "LoopbackPort.h"

Q_DECLARE_METATYPE(Bytes)

using namespace std::chrono_literals;

namespace {

// A client's end of a link, opened raw as a master's port would be.
struct RawClient {
    int fd = -1;
    explicit RawClient(const QString &path) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~RawClient() {
        if (fd >= 0)
            ::close(fd);
    }
    bool write(const Bytes &bytes) const {
        return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
};

// Chamber 2's fifteen input registers, each its own value.
constexpr std::array<std::uint16_t, 15> kChamber2Registers{235, 0,  200, 3,  4,  5,  6,  7,
                                                           8,   30, 3,   12, 13, 14, 605};

QJsonObject LastEvent(const QString &path, const QString &event) {
    QJsonObject last;
    for (const QByteArray &line : ReadAll(path).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(QStringLiteral("event")).toString() == event)
            last = object;
    }
    return last;
}

int EventCount(const QString &path, const QString &event) {
    int count = 0;
    for (const QByteArray &line : ReadAll(path).split('\n'))
        count += QJsonDocument::fromJson(line).object().value(QStringLiteral("event")).toString() ==
                 event;
    return count;
}

// Every thread of the process has stopped (SIGSTOP takes effect a moment after kill()).
bool EveryThreadStopped(pid_t pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        const QByteArray stat = ReadAll(tasks.filePath(thread + QStringLiteral("/stat")));
        const qsizetype state = stat.lastIndexOf(')') + 2; // after "pid (name) "
        if (state < 2 || state >= stat.size() || stat[state] != 'T')
            return false;
    }
    return !threads.isEmpty();
}

} // namespace

class tst_CliShare : public QObject {
    Q_OBJECT

    std::unique_ptr<SimulatedLine> line_;
    QTemporaryDir dir_;
    QProcess logger_;
    int metricsPort_ = 0;
    QString link2_, link3_;
    QString loggerErr_;

    QString events() const { return dir_.filePath(QStringLiteral("events.jsonl")); }

    QString metrics() const {
        return QString::fromUtf8(
            HttpGet(static_cast<quint16>(metricsPort_), QStringLiteral("/metrics")).body);
    }

    // A drop counter of link 2, -1 while /metrics does not show it.
    long long dropped(const QString &text, const QString &reason) const {
        const QRegularExpression line(
            QStringLiteral("^kalvora_client_dropped_total\\{link=\"%1\",reason=\"%2\"\\} (\\d+)$")
                .arg(QRegularExpression::escape(link2_), reason),
            QRegularExpression::MultilineOption);
        const auto match = line.match(text);
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    }

    // The logger's own requests: the 15 registers of chambers 1 to 3.
    static bool IsLoggersOwn(const Bytes &frame) {
        for (int address = 1; address <= 3; ++address)
            if (frame == ReadRequest(address, 0, 15))
                return true;
        return false;
    }

private slots:
    void initTestCase() {
        // Chamber 0 is a chamber like any other on this bus; the logger logs 1 to 3.
        line_ = std::make_unique<SimulatedLine>(std::vector<int>{0, 1, 2, 3});
        for (int reg = 0; reg < 15; ++reg)
            line_->setRawInput(2, reg, kChamber2Registers[reg]);
        line_->setTemperatures(3, 651, 200);
        link2_ = dir_.filePath(QStringLiteral("COM2"));
        link3_ = dir_.filePath(QStringLiteral("COM3"));
        metricsPort_ = FreePort();
        // The links come from the options file, one line each.
        const QString config = dir_.filePath(QStringLiteral("bench.conf"));
        QVERIFY(WriteFile(config, "share=" + QFile::encodeName(link2_) + "\nshare " +
                                      QFile::encodeName(link3_) + "\n"));
        logger_.start(QStringLiteral(CLI_BINARY),
                      {"log", "1,2,3", "--period", "1", "--dir", dir_.path(), "--port",
                       line_->slavePath(), "--config", config, "--metrics",
                       QStringLiteral("127.0.0.1:%1").arg(metricsPort_), "--alarm", "1 program"});
        QVERIFY(logger_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link2_).isSymLink() && QFileInfo(link3_).isSymLink(),
                                 kEventTimeoutMs);
        // Only those who may use the real port may use the shared one.
        const QFileInfo device(QFileInfo(link2_).symLinkTarget());
        QCOMPARE(device.permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(device.permissions() & QFile::WriteGroup);
        QCOMPARE(device.group(), QStringLiteral("dialout"));
    }

    void cleanupTestCase() {
        if (logger_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(logger_.processId()), SIGTERM);
        QVERIFY(logger_.waitForFinished(kEventTimeoutMs));
        QCOMPARE(logger_.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(link2_) && !QFileInfo(link2_).isSymLink());
        QVERIFY(!QFileInfo(link3_).isSymLink());
    }

    void twoClientsAtOnceEachGetTheirOwnChamber() {
        for (int round = 0; round < 5; ++round) {
            QProcess a, b;
            a.start(QStringLiteral(CLI_BINARY), {"read", "2", "--port", link2_});
            b.start(QStringLiteral(CLI_BINARY), {"read", "3", "--port", link3_});
            QVERIFY(a.waitForFinished(kEventTimeoutMs) && b.waitForFinished(kEventTimeoutMs));
            const QString outA = QString::fromUtf8(a.readAllStandardOutput());
            const QString outB = QString::fromUtf8(b.readAllStandardOutput());
            QVERIFY2(a.exitCode() == 0 && outA.contains(QStringLiteral("°C: 23.5\n")),
                     qPrintable(outA + QString::fromUtf8(a.readAllStandardError())));
            QVERIFY2(b.exitCode() == 0 && outB.contains(QStringLiteral("°C: 65.1\n")),
                     qPrintable(outB + QString::fromUtf8(b.readAllStandardError())));
            QVERIFY(outA.contains(QStringLiteral("Step: 3(12)")));
        }
    }

    void refusedRequestsNeverReachTheBus_data() {
        QTest::addColumn<Bytes>("bytes");
        Bytes damaged = ReadRequest(2, 0, 7);
        damaged.back() ^= 0x55;
        const Bytes whole = ReadRequest(2, 0, 7);
        QTest::newRow("damaged CRC") << damaged;
        QTest::newRow("function 3") << WithCrc({2, 3, 0, 0, 0, 7});
        QTest::newRow("half a request, then silence") << Bytes(whole.begin(), whole.begin() + 4);
    }
    void refusedRequestsNeverReachTheBus() {
        QFETCH(Bytes, bytes);
        RawClient client(link2_);
        QVERIFY(client.fd >= 0);
        line_->clearReceived();
        QVERIFY(client.write(bytes));
        QVERIFY(ReadFor(client.fd, 1, 1000ms).empty()); // the client gets silence
        for (const ReceivedFrame &frame : line_->received())
            QVERIFY2(frame.isRequest && IsLoggersOwn(frame.bytes),
                     qPrintable(HexText(frame.bytes)));
        // The link serves on, and what was dropped is never joined to the next request.
        const Bytes request = ReadRequest(2, 0, 7);
        QVERIFY(client.write(request));
        const Bytes reply = ReadFor(client.fd, 19, std::chrono::milliseconds(kEventTimeoutMs));
        QCOMPARE(
            HexText(Bytes(reply.begin(), reply.begin() + std::min<std::size_t>(3, reply.size()))),
            QStringLiteral("02 04 0E"));
    }

    // A client that asks again before its first request went out wants only the newer answer:
    // of a read, or of the same write sent again.
    void newerRequestReplacesOneNotYetSent_data() {
        QTest::addColumn<Bytes>("older");
        QTest::addColumn<Bytes>("newer");
        QTest::addColumn<int>("replyLength");
        QTest::newRow("a read, then another") << ReadRequest(2, 0, 7) << ReadRequest(2, 0, 8) << 21;
        const Bytes write = WriteRequest(2, 13, {25, 0, 1}); // set-point 25
        QTest::newRow("a write, then the same again") << write << write << 8;
    }
    void newerRequestReplacesOneNotYetSent() {
        QFETCH(Bytes, older);
        QFETCH(Bytes, newer);
        QFETCH(int, replyLength);
        RawClient client(link2_);
        QVERIFY(client.fd >= 0);
        line_->clearReceived();
        Bytes both = older;
        both.insert(both.end(), newer.begin(), newer.end());
        QVERIFY(client.write(both));
        const Bytes reply =
            ReadFor(client.fd, replyLength, std::chrono::milliseconds(kEventTimeoutMs));
        QCOMPARE(reply.size(), std::size_t(replyLength));
        QCOMPARE(HexText(Bytes(reply.begin(), reply.begin() + 2)),
                 HexText(Bytes(newer.begin(), newer.begin() + 2)));
        QVERIFY(ReadFor(client.fd, 1, 500ms).empty()); // nothing more: the older one never went
        int olderSeen = 0, newerSeen = 0;
        for (const ReceivedFrame &frame : line_->received()) {
            olderSeen += frame.bytes == older;
            newerSeen += frame.bytes == newer;
        }
        QCOMPARE(newerSeen, 1);
        QCOMPARE(olderSeen, older == newer ? 1 : 0);
    }

    // A drop of each reason, counted by reason, and one warning for the link, not one each.
    void dropsAreCountedAndWarnedOnce() {
        QCOMPARE(RunCli({"read", "3", "--port", link3_}).exitCode, 0);
        const QStringList reasons{"damaged", "unsupported", "incomplete", "replaced"};
        QString text;
        QTRY_VERIFY_WITH_TIMEOUT(dropped(text = metrics(), QStringLiteral("damaged")) >= 0,
                                 kEventTimeoutMs);
        QMap<QString, long long> before;
        for (const QString &reason : reasons)
            before[reason] = dropped(text, reason);
        {
            RawClient client(link2_);
            QVERIFY(client.fd >= 0);
            Bytes damaged = ReadRequest(2, 0, 7);
            damaged.back() ^= 0x55;
            const Bytes whole = ReadRequest(2, 0, 7);
            const std::vector<std::pair<QString, Bytes>> refusals{
                {QStringLiteral("damaged"), damaged},
                {QStringLiteral("unsupported"), WithCrc({2, 3, 0, 0, 0, 7})},
                {QStringLiteral("incomplete"), Bytes(whole.begin(), whole.begin() + 4)}};
            for (const auto &[reason, refused] : refusals) {
                QVERIFY(client.write(refused));
                // The next bytes go only once the logger has judged these: a relay that reads
                // late would see a half request and the next one as one piece of the line.
                QTRY_VERIFY_WITH_TIMEOUT(dropped(text = metrics(), reason) == before[reason] + 1,
                                         kEventTimeoutMs);
                QVERIFY(ReadFor(client.fd, 1, 300ms).empty());
            }
            Bytes both = ReadRequest(2, 0, 7);
            const Bytes newer = ReadRequest(2, 0, 8);
            both.insert(both.end(), newer.begin(), newer.end());
            QVERIFY(client.write(both));
            QCOMPARE(ReadFor(client.fd, 21, std::chrono::milliseconds(kEventTimeoutMs)).size(),
                     std::size_t(21));
        }
        QTRY_VERIFY_WITH_TIMEOUT(dropped(text = metrics(), QStringLiteral("replaced")) >=
                                     before[QStringLiteral("replaced")] + 1,
                                 kEventTimeoutMs);
        for (const QString &reason : reasons)
            QVERIFY2(dropped(text, reason) == before[reason] + 1, qPrintable(reason + '\n' + text));
        QVERIFY(text.contains(
            QStringLiteral("kalvora_client_requests_total{link=\"%1\",result=\"ok\"} ")
                .arg(link3_)));
        QVERIFY(text.contains(QStringLiteral("# TYPE kalvora_client_bus_seconds_total counter")));
        // Nothing else reads the logger's stderr: it holds every warning of the run so far.
        QTRY_VERIFY_WITH_TIMEOUT(
            (loggerErr_ += QString::fromUtf8(logger_.readAllStandardError())).contains(link2_),
            kEventTimeoutMs);
        QCOMPARE(loggerErr_.count(QStringLiteral("--share %1: dropped").arg(link2_)), 1);
        QCOMPARE(loggerErr_.count(QStringLiteral("--share %1: dropped").arg(link3_)), 0);
    }

    void writesGoToTheJournal_data() {
        QTest::addColumn<QString>("chamber");
        QTest::addColumn<QString>("answer");
        QTest::newRow("answered") << "2"
                                  << "ok";
        QTest::newRow("no chamber there") << "9"
                                          << "silence";
        // Passed on as to any chamber: the chamber at 0 stores it and answers. (On this bus 0
        // is no broadcast; the other chambers ignore it.)
        QTest::newRow("chamber 0") << "0"
                                   << "ok";
    }
    void writesGoToTheJournal() {
        QFETCH(QString, chamber);
        QFETCH(QString, answer);
        // A write nobody answers is a warning, not a failure, for the tool as for the window.
        QCOMPARE(RunCli({"set-point", chamber, "-20", "--port", link3_}).exitCode, 0);
        QJsonObject event;
        // Its own event: on this link, for this chamber (an earlier test wrote through the other).
        QTRY_VERIFY_WITH_TIMEOUT((event = LastEvent(events(), QStringLiteral("client_write")))
                                             .value(QStringLiteral("chamber"))
                                             .toInt() == chamber.toInt() &&
                                     event.value(QStringLiteral("link")).toString() == link3_,
                                 kEventTimeoutMs);
        QCOMPARE(event.value(QStringLiteral("link")).toString(), link3_);
        QCOMPARE(event.value(QStringLiteral("start")).toInt(), 13);
        QCOMPARE(event.value(QStringLiteral("count")).toInt(), 3);
        QCOMPARE(QJsonDocument(event.value(QStringLiteral("values")).toArray())
                     .toJson(QJsonDocument::Compact),
                 QByteArray("[20,0,2]"));
        QCOMPARE(event.value(QStringLiteral("answer")).toString(), answer);
        if (chamber == QStringLiteral("0")) {
            QCOMPARE(line_->holdingRegisters(0)[13], std::uint16_t(20));
            QVERIFY(line_->holdingRegisters(1)[13] != 20);
        }
    }

    // A program started by a client shows in the logger's next reading, as a change made at the
    // chamber would: the alarms' notice follows the journal's record of the writes.
    void programStartedThroughALinkRaisesTheNotice() {
        const QString csv = dir_.filePath(QStringLiteral("program.csv"));
        QVERIFY(WriteFile(csv, "25,0,5,0,10\n30,0,5,0,10\n"));
        QCOMPARE(
            RunCli({"write-program", "1", "--program", "3", "--cycles", "1", csv, "--port", link3_})
                .exitCode,
            0);
        QCOMPARE(RunCli({"start-program", "1", "3", "--port", link3_}).exitCode, 0);
        QJsonObject notice;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(notice = LastEvent(events(), QStringLiteral("notice"))).isEmpty(), kEventTimeoutMs);
        QCOMPARE(notice.value(QStringLiteral("chamber")).toInt(), 1);
        QCOMPARE(notice.value(QStringLiteral("previous_program")).toInt(), 0);
        QCOMPARE(notice.value(QStringLiteral("program")).toInt(), 3);
        const QJsonObject start = LastEvent(events(), QStringLiteral("client_write"));
        QCOMPARE(QJsonDocument(start.value(QStringLiteral("values")).toArray())
                     .toJson(QJsonDocument::Compact),
                 QByteArray("[1,3]"));
    }

    void linkThatCannotBeMadeEndsTheStart_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such folder") << "missing/COM2"
                                        << "No such file or directory";
        QTest::newRow("a file that is no link") << "plain"
                                                << "exists and is not a symlink";
    }
    void linkThatCannotBeMadeEndsTheStart() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        SimulatedLine line({1});
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("plain")), "kept"));
        const QString path = dir.filePath(name);
        const CliRun run =
            RunCli({"log", "1", "--dir", dir.path(), "--port", line.slavePath(), "--share",
                    dir.filePath(QStringLiteral("fine")), "--share", path});
        QCOMPARE(run.exitCode, 6);
        QVERIFY2(run.err.contains(QStringLiteral("--share %1: ").arg(path)) &&
                     run.err.contains(reason),
                 qPrintable(run.err));
        QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("fine"))).isSymLink()); // undone
        QCOMPARE(ReadAll(dir.filePath(QStringLiteral("plain"))), QByteArray("kept"));
        QVERIFY(!ReadAll(dir.filePath(QStringLiteral("events.jsonl"))).contains("started"));
    }

    void mbpollReadsTheInputRegisters() {
        const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        QVERIFY2(!mbpoll.isEmpty(), "mbpoll is missing (./test.sh installs the Debian package)");
        QProcess run;
        // -r counts registers from 1: register 1 is the chamber's input register 0.
        run.start(mbpoll, {"-m", "rtu",  "-a", "2", "-b", "57600", "-d", "8",  "-s", "1",
                           "-P", "none", "-t", "3", "-r", "1",     "-c", "15", "-1", link2_});
        QVERIFY(run.waitForFinished(kEventTimeoutMs));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        QVERIFY2(run.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(run.readAllStandardError())));
        static const QRegularExpression value(QStringLiteral("^\\[(\\d+)\\]:\\s+(-?\\d+)$"),
                                              QRegularExpression::MultilineOption);
        QList<int> got;
        for (auto it = value.globalMatch(out); it.hasNext();) {
            const auto match = it.next();
            QCOMPARE(match.captured(1).toInt(), got.size() + 1);
            got << match.captured(2).toInt();
        }
        QList<int> expected;
        for (std::uint16_t v : kChamber2Registers)
            expected << static_cast<std::int16_t>(v); // mbpoll prints them signed
        QCOMPARE(got, expected);
    }

    // A client's exclusive use (TIOCEXCL) would outlive it while the logger holds the pty, and
    // every later client but root's would find the link busy.
    void exclusiveUseEndsWithTheClient() {
        QCOMPARE(RunCli({"read", "2", "--port", link2_}).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                RawClient probe(link2_);
                int exclusive = 1;
                return probe.fd >= 0 && ::ioctl(probe.fd, TIOCGEXCL, &exclusive) == 0 &&
                       exclusive == 0;
            }(),
            kEventTimeoutMs);
    }

    // The window writes a program's steps half a second apart without waiting for replies. The
    // pause each step keeps on the bus must not make the next step find it still waiting, nor
    // the last steps go stale: a program arrives whole, in order, however many steps it has. (A
    // relay that let its pause grow step by step would have the last steps dropped as stale.)
    void programOfFifteenStepsArrivesWhole() {
        RawClient client(link2_);
        QVERIFY(client.fd >= 0);
        line_->clearReceived();
        std::vector<Bytes> steps;
        for (int step = 1; step <= 15; ++step) {
            steps.push_back(
                WriteRequest(2, 0, {4, step, 20 + step, 0, 5, 0, 10, 0, 0, 0, 0, 15, 1}));
            QVERIFY(client.write(steps.back()));
            std::this_thread::sleep_for(500ms);
        }
        std::vector<ReceivedFrame> arrived;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                arrived.clear();
                for (const ReceivedFrame &frame : line_->received())
                    if (frame.bytes.size() > 1 && frame.bytes[1] == 16)
                        arrived.push_back(frame);
                return arrived.size() >= steps.size();
            }(),
            kEventTimeoutMs);
        QVERIFY(ReadFor(client.fd, 15 * 8 + 1, 1000ms).size() == 15 * 8); // every reply, once
        QCOMPARE(arrived.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i)
            QCOMPARE(HexText(arrived[i].bytes), HexText(steps[i]));
    }

    // The close of one client may be handled after the next client has opened the link (here
    // the logger is stopped meanwhile): the next one's exclusive use stays.
    void closeOfOneClientSparesTheNext() {
        const auto openExclusive = [this] {
            auto client = std::make_unique<RawClient>(link2_);
            return client->fd >= 0 && ::ioctl(client->fd, TIOCEXCL) == 0 ? std::move(client)
                                                                           : nullptr;
        };
        const auto pid = static_cast<pid_t>(logger_.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        QTRY_VERIFY_WITH_TIMEOUT(EveryThreadStopped(pid), kEventTimeoutMs);
        QVERIFY(openExclusive() != nullptr); // opened, held exclusively, closed
        const std::unique_ptr<RawClient> next = openExclusive();
        QVERIFY(next != nullptr);
        resume.dismiss();
        QCOMPARE(::kill(pid, SIGCONT), 0);
        // The logger has taken both: the next client's request is answered.
        QVERIFY(next->write(ReadRequest(2, 0, 7)));
        QCOMPARE(ReadFor(next->fd, 19, std::chrono::milliseconds(kEventTimeoutMs)).size(),
                 std::size_t(19));
        // Another opener is kept out (root gets in, and sees the link still held exclusively).
        RawClient probe(link2_);
        if (probe.fd < 0) {
            QCOMPARE(errno, EBUSY);
        } else {
            int exclusive = 0;
            QCOMPARE(::ioctl(probe.fd, TIOCGEXCL, &exclusive), 0);
            QCOMPARE(exclusive, 1);
        }
    }

    // A client that gives up and closes the link leaves its reply behind: the next client must
    // not take that reply for the answer to its own request. (Chamber 0 answers late here, within
    // the relay's time-out, and the first client has gone meanwhile.)
    void replyToAClientThatLeftGoesToNoOne() {
        chambersim::ChamberFaults late;
        late.replyDelayMs = 200;
        line_->setFaults(0, late);
        auto onTime = qScopeGuard([this] { line_->setFaults(0, {}); });
        line_->clearReceived();
        const Bytes first = ReadRequest(0, 0, 7), second = ReadRequest(0, 0, 8);
        {
            RawClient leaving(link2_);
            QVERIFY(leaving.fd >= 0);
            QVERIFY(leaving.write(first));
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const ReceivedFrame &frame : line_->received())
                        if (frame.bytes == first)
                            return true;
                    return false;
                }(),
                kEventTimeoutMs);
        }
        RawClient next(link2_);
        QVERIFY(next.fd >= 0);
        QVERIFY(next.write(second));
        const Bytes reply = ReadFor(next.fd, 21, std::chrono::milliseconds(kEventTimeoutMs));
        QCOMPARE(reply.size(), std::size_t(21));
        QCOMPARE(int(reply[2]), 16); // eight registers: its own answer, not the first one's seven
        QVERIFY(ReadFor(next.fd, 1, 500ms).empty());
    }

    // A second logger given the same link leaves it to the one that serves it.
    void secondLoggerLeavesALiveLinkAlone() {
        const QString target = QFileInfo(link2_).symLinkTarget();
        SimulatedLine line({1});
        QTemporaryDir dir;
        // A leftover link whose pty is gone is no obstacle.
        const QString leftover = dir.filePath(QStringLiteral("leftover"));
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/999999"), leftover));
        const CliRun run =
            RunCli({"log", "1", "--dir", dir.path(), "--port", line.slavePath(), "--share",
                    leftover, "--share", link2_},
                   kEventTimeoutMs);
        QCOMPARE(run.exitCode, 6);
        QVERIFY2(run.err.contains(QStringLiteral("--share %1: links to %2, which another running "
                                                 "program holds")
                                      .arg(link2_, target)),
                 qPrintable(run.err));
        QVERIFY(!run.err.contains(leftover));
        QCOMPARE(QFileInfo(link2_).symLinkTarget(), target);
        QCOMPARE(RunCli({"read", "2", "--port", link2_}).exitCode, 0);
    }

    // The logger's records come first: a client that asks a silent address all the time gets
    // the bus only while the rounds keep their period. Six chambers at a period of 1 s, the
    // bus at its real speed, mbpoll asking address 9 every 50 ms (with a 50 ms time-out of its
    // own): before, chamber 1 got 4 rows in 10 s.
    void clientOnASilentAddressLeavesTheRecordsTheirPeriod() {
        const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
        QVERIFY2(!mbpoll.isEmpty(), "mbpoll is missing (./test.sh installs the Debian package)");
        SimulatedLine line({1, 2, 3, 4, 5, 6});
        line.setLineSpeed(true);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("COM4"));
        QProcess logger;
        logger.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logger.start(QStringLiteral(CLI_BINARY),
                     {"log", "1-6", "--period", "1", "--csv", "--dir", dir.path(), "--port",
                      line.slavePath(), "--share", link});
        const StopOnExit stopLogger{logger};
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), kEventTimeoutMs);
        QProcess client;
        client.start(mbpoll, {"-m", "rtu", "-a", "9", "-b", "57600", "-d", "8", "-s", "1", "-P",
                              "none", "-t", "3", "-r", "1", "-c", "15", "-o", "0.05", "-l", "50",
                              link});
        const StopOnExit stopClient{client};
        QVERIFY(client.waitForStarted());
        const QDateTime from = QDateTime::currentDateTime().addSecs(1);
        QTest::qWait(10000);
        const QDateTime to = QDateTime::currentDateTime().addSecs(-1);
        QList<qint64> rows;
        const QDir logs(dir.path());
        for (const QString &file :
             logs.entryList({QStringLiteral("*№1 *.csv")}, QDir::Files, QDir::Name))
            for (const QByteArray &row : ReadAll(logs.filePath(file)).split('\n')) {
                const QDateTime at = QDateTime::fromString(
                    QString::fromUtf8(row.left(row.indexOf(','))), Qt::ISODate);
                if (at.isValid() && at >= from && at <= to)
                    rows << at.toSecsSinceEpoch();
            }
        const qint64 span = from.secsTo(to);
        int asked = 0; // the client's requests that reached the bus
        for (const ReceivedFrame &frame : line.received())
            asked += !frame.bytes.empty() && frame.bytes[0] == 9;
        qInfo("chamber 1: %lld rows in %lld s; the client's requests on the bus: %d",
              static_cast<long long>(rows.size()), static_cast<long long>(span), asked);
        QVERIFY(asked > 0); // the client is served too
#ifndef KALVORA_SANITIZED
        // Whole seconds: a reading a moment late may show one second more than it was.
        QVERIFY2(rows.size() >= span - 1, qPrintable(QStringLiteral("%1 rows in %2 s")
                                                     .arg(rows.size())
                                                     .arg(span)));
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY2(rows[i] - rows[i - 1] <= 2,
                     qPrintable(QStringLiteral("%1 s between rows").arg(rows[i] - rows[i - 1])));
#endif
    }

    // A time-out as long as the period leaves a client's request no room between the logger's
    // rounds: that is said at the start, and a client's write that waited in vain is told when
    // it is dropped, once for a burst, and never recorded as sent. (It used to vanish: only a
    // counter knew of it, and the client heard no answer.)
    void noRoomForClientsIsToldAtTheStartAndAtTheDrop() {
        SimulatedLine line({1, 2});
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("COM5"));
        const QString journal = dir.filePath(QStringLiteral("events.jsonl"));
        QProcess logger;
        logger.start(QStringLiteral(CLI_BINARY),
                     {"log", "1", "--period", "3", "--timeout", "3000", "--dir", dir.path(),
                      "--port", line.slavePath(), "--share", link});
        const StopOnExit stopLogger{logger};
        QJsonObject warning;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(warning = LastEvent(journal, QStringLiteral("share_warning"))).isEmpty(),
            kEventTimeoutMs);
        QCOMPARE(warning.value(QStringLiteral("link")).toString(), link);
        const QString reason = warning.value(QStringLiteral("reason")).toString();
        QVERIFY2(reason.contains(QStringLiteral("--period of 4 s or more")) &&
                     reason.contains(QStringLiteral("--timeout of 2993 ms or less")),
                 qPrintable(reason));
        line.clearReceived();
        QJsonObject drop;
        {
            RawClient client(link);
            QVERIFY(client.fd >= 0);
            Bytes both = WriteRequest(2, 13, {25, 0, 1});
            const Bytes next = WriteRequest(2, 13, {26, 0, 1}); // the next step waits its turn
            both.insert(both.end(), next.begin(), next.end());
            QVERIFY(client.write(both));
            QTRY_VERIFY_WITH_TIMEOUT(
                !(drop = LastEvent(journal, QStringLiteral("client_request_dropped"))).isEmpty(),
                kEventTimeoutMs);
            QVERIFY(ReadFor(client.fd, 1, 100ms).empty());
        }
        QCOMPARE(drop.value(QStringLiteral("link")).toString(), link);
        QCOMPARE(drop.value(QStringLiteral("chamber")).toInt(), 2);
        QCOMPARE(drop.value(QStringLiteral("function")).toInt(), 16);
        QVERIFY(drop.value(QStringLiteral("waited_ms")).toInteger() >
                std::chrono::milliseconds(ClientRequestQueue::kStaleAfter).count());
        QTest::qWait(3500); // a round more: the second write has gone stale too
        logger.terminate();
        QVERIFY(logger.waitForFinished(kEventTimeoutMs));
        const QString err = QString::fromUtf8(logger.readAllStandardError());
        QCOMPARE(err.count(QStringLiteral("--share %1: no client's request can ever go").arg(link)),
                 1);
        QCOMPARE(err.count(QStringLiteral("--share %1: a write to chamber 2 waited").arg(link)), 1);
        QCOMPARE(EventCount(journal, QStringLiteral("client_request_dropped")), 1);
        QCOMPARE(EventCount(journal, QStringLiteral("client_write")), 0);
        // Neither write went on the bus, nor in the trail.
        for (const ReceivedFrame &frame : line.received())
            QVERIFY2(frame.bytes.size() < 2 || frame.bytes[1] != 16,
                     qPrintable(HexText(frame.bytes)));
        const QDir folder(dir.path());
        for (const QString &name : folder.entryList({QStringLiteral("audit-*.jsonl")}))
            QVERIFY(!ReadAll(folder.filePath(name)).contains(QFile::encodeName(link)));
        // A period with room for the clients gets no such warning (the shared logger's 1 s).
        QCOMPARE(EventCount(events(), QStringLiteral("share_warning")), 0);
    }
};

QTEST_MAIN(tst_CliShare)
#include "tst_CliShare.moc"
