// The web configuration file: what it accepts, and every way a bad file stops the start.
#include "command/CliError.h"
#include "web/WebConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <crypt.h>
#include <ctime>

namespace {

// Made with htpasswd -nbBC 4 (cost 4 keeps the test quick; docs/login-and-tls.md says 10).
const char kAnnaHash[] = "$2y$04$8SVRuSPPekzhMD5g0bK5Ve1kDEonohLqaShEjUO2weAjjQljM49L6";
const char kAnnaPassword[] = "richtig Pferd";
const char kCert[] = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
const char kKey[] = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";

} // namespace

class tst_WebConfig : public QObject {
    Q_OBJECT

private slots:
    void init();
    void acceptsLoginAndTls();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void checksPasswords_data();
    void checksPasswords();
    void unknownUserTakesAsLongAsAKnownOne();

private:
    QString write(const QString &name, const QByteArray &text);
    QTemporaryDir dir_;
};

void tst_WebConfig::init() {
    QVERIFY(dir_.isValid());
    write(QStringLiteral("logger.crt"), kCert);
    write(QStringLiteral("logger.key"), kKey);
}

QString tst_WebConfig::write(const QString &name, const QByteArray &text) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_WebConfig::acceptsLoginAndTls() {
    const QString path =
        write(QStringLiteral("web.yml"), QByteArray("tls_server_config:\n  cert_file: logger.crt\n"
                                                    "  key_file: ") +
                                             dir_.filePath(QStringLiteral("logger.key")).toUtf8() +
                                             "\nbasic_auth_users:\n  anna: " + kAnnaHash + "\n");
    const WebConfig config = LoadWebConfig(path);
    QVERIFY(config.tls());
    QVERIFY(config.login());
    // A relative name is taken from the file's folder, an absolute one as it stands.
    QCOMPARE(config.certFile, dir_.filePath(QStringLiteral("logger.crt")));
    QCOMPARE(config.keyFile, dir_.filePath(QStringLiteral("logger.key")));
    QCOMPARE(config.certPem, QByteArray(kCert));
    QCOMPARE(config.users.size(), std::size_t(1));
}

void tst_WebConfig::refusesBadFiles_data() {
    QTest::addColumn<QByteArray>("text"); // empty: no file at all
    QTest::addColumn<QString>("message");
    const QByteArray users = QByteArray("basic_auth_users:\n  anna: ") + kAnnaHash + "\n";
    QTest::newRow("missing file") << QByteArray() << "cannot read it";
    QTest::newRow("not YAML") << QByteArray("basic_auth_users: [anna\n") << "line ";
    QTest::newRow("empty") << QByteArray("\n") << "neither tls_server_config nor basic_auth_users";
    QTest::newRow("unknown key") << QByteArray("http_server_config: {}\n") + users
                                 << "'http_server_config' is not supported";
    QTest::newRow("misspelt key") << QByteArray("basic_auth_user:\n  anna: x\n")
                                  << "'basic_auth_user' is not supported";
    QTest::newRow("no users") << QByteArray("basic_auth_users: {}\n")
                              << "must name at least one user";
    QTest::newRow("plain password")
        << QByteArray("basic_auth_users:\n  anna: secret\n") << "anna: not a bcrypt hash";
    QTest::newRow("other hash")
        << QByteArray("basic_auth_users:\n  anna: $6$salt$abcdefghijklmnopqrstuvwxyz\n")
        << "anna: not a bcrypt hash";
    QTest::newRow("truncated hash")
        << QByteArray("basic_auth_users:\n  anna: ") + QByteArray(kAnnaHash).left(40) + "\n"
        << "anna: not a bcrypt hash";
    QTest::newRow("key missing") << QByteArray("tls_server_config:\n  cert_file: logger.crt\n")
                                 << "both cert_file and key_file are needed";
    QTest::newRow("key unreadable")
        << QByteArray("tls_server_config:\n  cert_file: logger.crt\n  key_file: none.key\n")
        << "cannot read key";
    QTest::newRow("key not PEM")
        << QByteArray("tls_server_config:\n  cert_file: logger.crt\n  key_file: web.yml\n")
        << "is not a PEM file";
    QTest::newRow("certificate for key")
        << QByteArray("tls_server_config:\n  cert_file: logger.key\n  key_file: logger.key\n")
        << "holds no certificate";
    QTest::newRow("client certificates asked for")
        << QByteArray("tls_server_config:\n  cert_file: logger.crt\n  key_file: logger.key\n"
                      "  client_auth_type: RequireAndVerifyClientCert\n")
        << "'client_auth_type' is not supported";
}

void tst_WebConfig::refusesBadFiles() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const QString path = text.isEmpty() ? dir_.filePath(QStringLiteral("absent.yml"))
                                        : write(QStringLiteral("web.yml"), text);
    try {
        LoadWebConfig(path);
        QFAIL("the file was accepted");
    } catch (const CliError &error) {
        QCOMPARE(error.exitCode, 2);
        QVERIFY2(error.message.startsWith(path + QStringLiteral(": ")), qPrintable(error.message));
        QVERIFY2(error.message.contains(message), qPrintable(error.message));
    }
}

void tst_WebConfig::checksPasswords_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << "anna" << QByteArray(kAnnaPassword) << true;
    QTest::newRow("wrong password") << "anna" << QByteArray("richtig pferd") << false;
    QTest::newRow("empty password") << "anna" << QByteArray() << false;
    QTest::newRow("unknown user") << "boris" << QByteArray(kAnnaPassword) << false;
    QTest::newRow("user's case") << "Anna" << QByteArray(kAnnaPassword) << false;
}

void tst_WebConfig::checksPasswords() {
    QFETCH(QString, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, accepted);
    const WebConfig config = LoadWebConfig(write(
        QStringLiteral("web.yml"), QByteArray("basic_auth_users:\n  anna: ") + kAnnaHash + "\n"));
    QCOMPARE(CheckWebPassword(config, user, password), accepted);
}

namespace {
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace

// At a cost above the usual 10, a name that does not exist must not be told apart by a quicker
// refusal: CPU time, measured from below.
void tst_WebConfig::unknownUserTakesAsLongAsAKnownOne() {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    QVERIFY(crypt_gensalt_rn("$2b$", 12, nullptr, 0, salt, sizeof salt));
    crypt_data data{};
    const QByteArray hash = crypt_r(kAnnaPassword, salt, &data);
    const WebConfig config = LoadWebConfig(
        write(QStringLiteral("web.yml"), QByteArray("basic_auth_users:\n  anna: ") + hash + "\n"));
    double start = ThreadCpuSeconds();
    QVERIFY(!CheckWebPassword(config, QStringLiteral("anna"), "wrong"));
    const double known = ThreadCpuSeconds() - start;
    start = ThreadCpuSeconds();
    QVERIFY(!CheckWebPassword(config, QStringLiteral("boris"), "wrong"));
    const double unknown = ThreadCpuSeconds() - start;
    QVERIFY2(unknown >= known / 2,
             qPrintable(QStringLiteral("%1 s against %2 s").arg(unknown).arg(known)));
}

QTEST_GUILESS_MAIN(tst_WebConfig)
#include "tst_WebConfig.moc"
