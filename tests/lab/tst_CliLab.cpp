// kalvora-cli lab as a user meets it: what its command line refuses, and its page behind a login
// over TLS.
#include "CliProcess.h"
#include "HttpClient.h"
#include "LoopbackPort.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Made with htpasswd -nbBC 4 (cost 4 keeps the test quick).
const char kAnnaHash[] = "$2y$04$8SVRuSPPekzhMD5g0bK5Ve1kDEonohLqaShEjUO2weAjjQljM49L6";
const char kAnnaPassword[] = "richtig Pferd";

void WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Prometheus's query API as far as the lab asks it, each query on a thread of its own: the
// series set for its PromQL with answer() (none otherwise), after a delay, or an answer that
// never ends.
class FakePrometheus {
public:
    FakePrometheus() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(fd_, 64);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakePrometheus() {
        stop_ = true;
        thread_.join();
        for (std::thread &answering : answering_)
            answering.join();
        ::close(fd_);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    void answer(const QString &promql, const QByteArray &result) {
        std::lock_guard lock(mutex_);
        results_[promql] = result;
    }
    void delay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }
    void endless(bool on) { endless_ = on; }
    int queries() const { return queries_; }
    qint64 mostSent() const { return mostSent_; } // the longest answer's bytes

private:
    bool readable(int fd) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 50) > 0;
    }
    void serve() {
        while (!stop_) {
            if (!readable(fd_))
                continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                answering_.emplace_back([this, client] {
                    respond(client);
                    ::close(client);
                });
        }
    }
    QString promqlOf(int client) const {
        QByteArray request;
        char buffer[4096];
        while (!stop_ && !request.contains("\r\n\r\n")) {
            if (!readable(client))
                continue;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QUrl target(QString::fromLatin1(line.value(1)));
        return QUrlQuery(target).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
    }
    bool send(int client, const QByteArray &bytes, qint64 &sent) {
        if (::send(client, bytes.constData(), bytes.size(), MSG_NOSIGNAL) != bytes.size())
            return false;
        sent += bytes.size();
        qint64 most = mostSent_;
        while (sent > most && !mostSent_.compare_exchange_weak(most, sent)) {
        }
        return true;
    }
    void respond(int client) {
        const QString promql = promqlOf(client);
        ++queries_;
        for (int waited = 0; !stop_ && waited < delayMs_; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qint64 sent = 0;
        const QByteArray head = "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\","
                                "\"result\":[";
        if (endless_) {
            // One label's value that never ends: cheap to read whole, were it read.
            const QByteArray value(64 * 1024, 'x');
            send(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         "Connection: close\r\n\r\n" + head + "{\"metric\":{\"job\":\"", sent);
            while (!stop_ && sent < kEndlessBytes && send(client, value, sent)) {
            }
            return;
        }
        QByteArray result;
        {
            std::lock_guard lock(mutex_);
            result = results_.count(promql) ? results_.at(promql) : QByteArray();
        }
        const QByteArray body = head + result + "]}}";
        send(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
             sent);
    }

    static constexpr qint64 kEndlessBytes = 64 * 1024 * 1024;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false}, endless_{false};
    std::atomic<int> delayMs_{0}, queries_{0};
    std::atomic<qint64> mostSent_{0};
    std::mutex mutex_;
    std::map<QString, QByteArray> results_;
    std::thread thread_;
    std::vector<std::thread> answering_; // touched by the accepting thread only, until joined
};

// A lab over `prometheus` on a port of its own.
struct LabOver {
    explicit LabOver(const FakePrometheus &prometheus) : port(FreePort()) {
        process.start(QStringLiteral(CLI_BINARY),
                      {QStringLiteral("lab"), "--prometheus=" + prometheus.url(),
                       QStringLiteral("--http=127.0.0.1:%1").arg(port)});
    }
    QString url(const char *path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    }
    int port;
    QProcess process;
    StopOnExit stop{process};
};

QJsonObject JsonOf(const HttpReply &reply) { return QJsonDocument::fromJson(reply.body).object(); }

} // namespace

class tst_CliLab : public QObject {
    Q_OBJECT

private slots:
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();
    void startBehindLogin();
    void pageOnlyBehindItsLogin_data();
    void pageOnlyBehindItsLogin();
    void failedLoginsWarned();
    void onlyWebLinksUnderPolicy();
    void slowPrometheusHoldsNoRequest_data();
    void slowPrometheusHoldsNoRequest();
    void endlessAnswerCut();
    void cleanupTestCase();

private:
    HttpReply fetch(const QString &scheme, const QString &path, const QByteArray &user,
                    const QByteArray &password) const;

    QTemporaryDir dir_;
    QProcess lab_; // serving TLS with a login, from startBehindLogin on
    int port_ = 0;
    QByteArray stderr_;
};

void tst_CliLab::refusesBadCommandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    const QString prometheus = QStringLiteral("--prometheus=http://127.0.0.1:1");
    const QString dir = dir_.path();
    WriteFile(dir + "/plain.yml", "basic_auth_users:\n  anna: secret\n");

    QTest::newRow("no Prometheus")
        << QStringList{} << 2 << "--prometheus: '' is not an http:// or https:// URL";
    QTest::newRow("not HTTP") << QStringList{"--prometheus=ftp://prometheus:9090"} << 2
                              << "'ftp://prometheus:9090' is not an http:// or https:// URL";
    QTest::newRow("no host") << QStringList{"--prometheus=http://"} << 2
                             << "is not an http:// or https:// URL";
    QTest::newRow("user without password") << QStringList{prometheus, "--prometheus-user=lab"} << 2
                                           << "--prometheus-user needs --prometheus-password-file";
    QTest::newRow("password file unreadable")
        << QStringList{prometheus, "--prometheus-user=lab",
                       "--prometheus-password-file=" + dir + "/none"}
        << 6 << "cannot read " + dir + "/none";
    QTest::newRow("bad listen address") << QStringList{prometheus, "--http=127.0.0.1:99999"} << 2
                                        << "--http: '127.0.0.1:99999' is not [HOST:]PORT";
    QTest::newRow("password in the URL")
        << QStringList{"--prometheus=http://kalvora:S3cret-scrape@127.0.0.1:1",
                       "--http=127.0.0.1:" + QString::number(FreePort())}
        << 2 << "--prometheus: a user and password go in --prometheus-user and "
                "--prometheus-password-file";
    QTest::newRow("user in the URL")
        << QStringList{"--prometheus=https://kalvora@127.0.0.1:1",
                       "--http=127.0.0.1:" + QString::number(FreePort())}
        << 2 << "--prometheus-user";
    QTest::newRow("spare argument") << QStringList{prometheus, "1,2"} << 2 << "no arguments";
    QTest::newRow("web config missing")
        << QStringList{prometheus, "--web-config=" + dir + "/none.yml"} << 2
        << dir + "/none.yml: cannot read it";
    QTest::newRow("web config with a plain password")
        << QStringList{prometheus, "--web-config=" + dir + "/plain.yml"} << 2 << dir + "/plain.yml";
}

void tst_CliLab::refusesBadCommandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const CliRun run = RunCli(QStringList{QStringLiteral("lab")} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("page is at")), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("S3cret")), qPrintable(run.err));
}

void tst_CliLab::startBehindLogin() {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is missing (./test.sh installs it)");
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                         "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                         dir_.filePath("lab.key"), "-out", dir_.filePath("lab.crt")});
    QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
    WriteFile(dir_.filePath("web.yml"),
              QByteArray("tls_server_config:\n  cert_file: lab.crt\n  key_file: lab.key\n"
                         "basic_auth_users:\n  anna: ") +
                  kAnnaHash + "\n");
    port_ = FreePort();
    // Prometheus out of reach: the page still answers, with its banner.
    lab_.start(QStringLiteral(CLI_BINARY),
               {QStringLiteral("lab"), QStringLiteral("--prometheus=http://127.0.0.1:1"),
                QStringLiteral("--http=127.0.0.1:%1").arg(port_),
                "--web-config=" + dir_.filePath("web.yml")});
    QVERIFY(lab_.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(lab_.state() == QProcess::NotRunning ||
                                 fetch("https", "/", "anna", kAnnaPassword).status == 200,
                             30000);
    QVERIFY2(lab_.state() == QProcess::Running, lab_.readAllStandardError().constData());
}

HttpReply tst_CliLab::fetch(const QString &scheme, const QString &path, const QByteArray &user,
                            const QByteArray &password) const {
    HttpRequest request;
    request.user = user;
    request.password = password;
    request.caFile = dir_.filePath(QStringLiteral("lab.crt"));
    return HttpFetch(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port_).arg(path),
                     request);
}

void tst_CliLab::pageOnlyBehindItsLogin_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<long>("status");
    for (const char *path : {"/", "/api/lab", "/static/lab.js", "/static/kalvora.css"}) {
        const QString p = QString::fromLatin1(path);
        QTest::addRow("%s without credentials", path)
            << "https" << p << QByteArray() << QByteArray() << 401L;
        QTest::addRow("%s wrong password", path)
            << "https" << p << QByteArray("anna") << QByteArray("falsch") << 401L;
        QTest::addRow("%s wrong user", path)
            << "https" << p << QByteArray("boris") << QByteArray(kAnnaPassword) << 401L;
        QTest::addRow("%s the right login", path)
            << "https" << p << QByteArray("anna") << QByteArray(kAnnaPassword) << 200L;
    }
    QTest::newRow("plain HTTP to the TLS port")
        << "http"
        << "/api/lab" << QByteArray("anna") << QByteArray(kAnnaPassword) << 0L;
}

// With a web configuration the page, its files and its API answer only a TLS request with the
// right login: never open to whoever asks.
void tst_CliLab::pageOnlyBehindItsLogin() {
    QFETCH(QString, scheme);
    QFETCH(QString, path);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(long, status);
    const HttpReply reply = fetch(scheme, path, user, password);
    QCOMPARE(reply.status, status);
    if (status == 401) {
        QVERIFY(reply.header("WWW-Authenticate").startsWith("Basic"));
        QVERIFY2(!reply.body.contains("kalvora") && !reply.body.contains("<html"),
                 reply.body.constData());
    }
    if (status == 200 && path == QLatin1String("/api/lab"))
        QVERIFY2(reply.body.contains("\"reachable\":false"), reply.body.constData());
}

// Wrong logins are warnings naming the user and the peer, never the password, at a bounded pace:
// the failures above (eight, from one peer within a minute) are one line.
void tst_CliLab::failedLoginsWarned() {
    QCOMPARE(fetch("https", "/", "boris", "geheim wort").status, 401L);
    const QByteArray first = "failed login to the lab's page as 'anna' from 127.0.0.1";
    QTRY_VERIFY_WITH_TIMEOUT((stderr_ += lab_.readAllStandardError()).contains(first), 30000);
    QCOMPARE(stderr_.count("failed login"), 1);
    QVERIFY(!stderr_.contains("geheim") && !stderr_.contains("falsch"));
}

// A scraped target's own page label is no link unless it is an http(s) address, and the page
// runs no script but its own files.
void tst_CliLab::onlyWebLinksUnderPolicy() {
    FakePrometheus prometheus;
    prometheus.answer(QStringLiteral("last_over_time(kalvora_port_up[24h])"),
                      R"({"metric":{"job":"kalvora","instance":"pc1:9731",)"
                      R"("page":"javascript:alert(document.domain)//"},"value":[0,"1"]})");
    prometheus.answer(QStringLiteral("up"),
                      R"({"metric":{"job":"kalvora","instance":"pc1:9731"},"value":[0,"1"]})");
    LabOver lab(prometheus);
    QVERIFY(lab.process.waitForStarted());
    QJsonObject answer;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(answer = JsonOf(HttpFetch(lab.url("/api/lab"))))[QStringLiteral("benches")]
             .toArray()
             .isEmpty(),
        30000);
    QCOMPARE(answer[QStringLiteral("benches")][0][QStringLiteral("page")].toString(),
             QStringLiteral("http://pc1:9731/"));
    const HttpReply page = HttpFetch(lab.url("/"));
    QCOMPARE(page.status, 200L);
    const QByteArray policy = page.header("Content-Security-Policy");
    QVERIFY2(policy.contains("script-src 'self';") && policy.contains("object-src 'none'") &&
                 !policy.contains("unsafe"),
             policy.constData());
}

void tst_CliLab::slowPrometheusHoldsNoRequest_data() {
    QTest::addColumn<int>("delayMs");
    QTest::newRow("1 s a query") << 1000;
    QTest::newRow("4 s a query") << 4000;
}

// However slowly Prometheus answers, four pages asking at once are each answered, never held
// past the server's time limit; an answer says how old it is.
void tst_CliLab::slowPrometheusHoldsNoRequest() {
    QFETCH(int, delayMs);
    FakePrometheus prometheus;
    prometheus.delay(std::chrono::milliseconds(delayMs));
    LabOver lab(prometheus);
    QVERIFY(lab.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(HttpFetch(lab.url("/")).status == 200, 30000);
    std::atomic<bool> reached{false};
    std::mutex mutex;
    QStringList faults;
    QElapsedTimer asking;
    asking.start();
    const auto ask = [&] {
        // Past the server's 10 s for a request, and until Prometheus's answer is shown.
        while ((!reached || asking.elapsed() < 12000) && asking.elapsed() < 90000) {
            const HttpReply reply = HttpFetch(lab.url("/api/lab"));
            const QJsonObject json = JsonOf(reply);
            QThread::msleep(200);
            std::lock_guard lock(mutex);
            if (reply.status == 503 && !json[QStringLiteral("error")].toString().isEmpty())
                continue; // nothing known yet
            if (reply.status != 200 || !json[QStringLiteral("age_seconds")].isDouble())
                faults << QStringLiteral("%1 %2 %3").arg(reply.status).arg(reply.error,
                                                                          reply.body.left(200));
            else if (json[QStringLiteral("prometheus")][QStringLiteral("reachable")].toBool())
                reached = true;
        }
    };
    std::vector<std::thread> pages;
    for (int i = 0; i < 4; ++i)
        pages.emplace_back(ask);
    for (std::thread &page : pages)
        page.join();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    QVERIFY(reached);
}

// An answer too large to be Prometheus's is cut short with a reason, not read whole.
void tst_CliLab::endlessAnswerCut() {
    FakePrometheus prometheus;
    prometheus.endless(true);
    LabOver lab(prometheus);
    QVERIFY(lab.process.waitForStarted());
    QJsonObject answer;
    QTRY_VERIFY_WITH_TIMEOUT(
        (answer = JsonOf(HttpFetch(lab.url("/api/lab"))))[QStringLiteral("prometheus")]
            [QStringLiteral("error")].toString().contains(QStringLiteral("larger than")),
        60000);
    QVERIFY2(prometheus.mostSent() < 32 * 1024 * 1024,
             qPrintable(QString::number(prometheus.mostSent())));
}

void tst_CliLab::cleanupTestCase() {
    if (lab_.state() == QProcess::NotRunning)
        return;
    lab_.terminate();
    QVERIFY(lab_.waitForFinished(30000));
    QCOMPARE(lab_.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_CliLab)
#include "tst_CliLab.moc"
