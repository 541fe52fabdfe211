// `kalvora-cli log`'s files as the lab meets them: names that kalvora-plot dates whatever locale
// either of them runs under (a service started without LANG, a PC set up in Russian), no file
// for a chamber that never answers, and a file date format that could not be read back refused.
#include "CliProcess.h"
#include "FileBytes.h"
#include "SimulatedLine.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>
#include <csignal>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The test's environment without any locale variable; with `locale`, that one for everything.
QProcessEnvironment LocaleEnvironment(const QString &locale) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") ||
            name.startsWith(QLatin1String("LC_")))
            env.remove(name);
    if (!locale.isEmpty()) {
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("LC_ALL"), locale);
    }
    return env;
}

bool LocaleInstalled(const QString &locale) {
    if (locale.isEmpty())
        return true;
    const locale_t handle = ::newlocale(LC_ALL_MASK, locale.toLatin1().constData(), locale_t{});
    if (handle)
        ::freelocale(handle);
    return handle != locale_t{};
}

int RequestsTo(const SimulatedLine &line, int address) {
    int count = 0;
    for (const ReceivedFrame &frame : line.received())
        count += frame.isRequest && !frame.bytes.empty() && frame.bytes[0] == address;
    return count;
}

// Logs until chamber 1 has its files and `silent` (when given) has been asked twice, then stops
// with SIGTERM, which writes the pending record: the log holds one at least. The exit code.
int LogAWhile(const QStringList &arguments, const QProcessEnvironment &env, const QString &folder,
              const SimulatedLine &line, int silent = 0) {
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CLI_BINARY), QStringList{"log"} + arguments);
    StopOnExit stop{cli};
    if (!cli.waitForStarted())
        return -1;
    const QDir dir(folder);
    for (int wait = 0; wait < 600; ++wait) {
        const bool filesMade = !dir.entryList({QStringLiteral("*№1 *.txt")}, QDir::Files).isEmpty();
        if (filesMade && (silent == 0 || RequestsTo(line, silent) >= 2))
            break;
        if (cli.waitForFinished(100))
            return -1; // ended on its own
    }
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    if (!cli.waitForFinished(20000))
        return -1;
    return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
}

// The times of the readings CSV's rows, as written (ISO 8601 with the offset).
QStringList CsvTimes(const QString &path) {
    QStringList times;
    const QList<QByteArray> rows = ReadAll(path).trimmed().split('\n');
    for (qsizetype i = 1; i < rows.size(); ++i)
        times << QString::fromLatin1(rows[i].left(rows[i].indexOf(',')));
    return times;
}

int RecordCount(const QString &logPath) {
    static const QRegularExpression record(QStringLiteral("\r\n {4}\\d\\d:\\d\\d:\\d\\d;"));
    return int(QString::fromLatin1(ReadAll(logPath)).count(record));
}

} // namespace

class tst_CliLogFiles : public QObject {
    Q_OBJECT
private slots:
    void plotDatesTheLoggersNamesInAnyLocale_data();
    void plotDatesTheLoggersNamesInAnyLocale();
    void chamberThatNeverAnswersLeavesNoFile();
    void unreadableFileDateFormatIsRefused_data();
    void unreadableFileDateFormatIsRefused();
};

void tst_CliLogFiles::plotDatesTheLoggersNamesInAnyLocale_data() {
    QTest::addColumn<QString>("loggerLocale"); // empty: no LANG or LC_* at all
    QTest::addColumn<QString>("plotLocale");
    QTest::addColumn<QString>("configLine"); // a line of the logger's option file
    QTest::addColumn<QString>("nameDate");   // how the date stands in the name (QDate format)
    QTest::newRow("service without LANG, read in Russian") << ""
                                                           << "ru_RU.UTF-8"
                                                           << ""
                                                           << "dd.MM.yyyy";
    QTest::newRow("service in Russian, read without LANG") << "ru_RU.UTF-8"
                                                           << ""
                                                           << ""
                                                           << "dd.MM.yyyy";
    QTest::newRow("service in C.UTF-8, read in Russian") << "C.UTF-8"
                                                         << "ru_RU.UTF-8"
                                                         << ""
                                                         << "dd.MM.yyyy";
    QTest::newRow("the lab's ISO dates, read in Russian") << ""
                                                          << "ru_RU.UTF-8"
                                                          << "file-date-format=%Y-%m-%d"
                                                          << "yyyy-MM-dd";
}

// The log alone goes to kalvora-plot: the date of its records can come only from its name. Each
// record comes out with the moment of the CSV row of the same reading.
void tst_CliLogFiles::plotDatesTheLoggersNamesInAnyLocale() {
    QFETCH(QString, loggerLocale);
    QFETCH(QString, plotLocale);
    QFETCH(QString, configLine);
    QFETCH(QString, nameDate);
    for (const QString &locale : {loggerLocale, plotLocale})
        if (!LocaleInstalled(locale))
            QSKIP(qPrintable(locale + QStringLiteral(" is not installed (./test.sh makes it)")));
    SimulatedLine line({1});
    line.setTemperatures(1, 235, 250);
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(configLine.toUtf8() + "\nchambers=1\nperiod=1\nrecord-every=1\ncsv\n");
    }
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkdir(logs));
    QCOMPARE(LogAWhile({"--config", config, "--dir", logs, "--port", line.slavePath()},
                       LocaleEnvironment(loggerLocale), logs, line),
             0);

    const QStringList names = QDir(logs).entryList({QStringLiteral("*.txt")}, QDir::Files);
    QCOMPARE(names.size(), 1);
    const QString log = QDir(logs).filePath(names.first());
    const QStringList csvTimes = CsvTimes(log.chopped(4) + QStringLiteral(".csv"));
    QVERIFY(!csvTimes.isEmpty());
    const QDate firstDate = QDateTime::fromString(csvTimes.first(), Qt::ISODate).date();
    QVERIFY2(names.first().startsWith(QStringLiteral("ЖЫМ№1 ") + firstDate.toString(nameDate) +
                                      QLatin1Char(' ')),
             qPrintable(names.first()));

    QProcess plot;
    plot.setProcessEnvironment(LocaleEnvironment(plotLocale));
    const QString plotCsv = dir.filePath(QStringLiteral("plot.csv"));
    plot.start(QStringLiteral(PLOT_BINARY), {log, QStringLiteral("--csv"), plotCsv});
    QVERIFY(plot.waitForFinished(60000));
    QVERIFY2(plot.exitCode() == 0, plot.readAllStandardError().constData());
    const QStringList plotted = CsvTimes(plotCsv);
    QCOMPARE(plotted.size(), RecordCount(log));
    for (const QString &time : plotted)
        QVERIFY2(csvTimes.contains(time), qPrintable(time));
}

// Chamber 2 is asked in every round and never answers: the run leaves chamber 1's files only,
// and the journal tells of no other.
void tst_CliLogFiles::chamberThatNeverAnswersLeavesNoFile() {
    SimulatedLine line({1});
    line.setTemperatures(1, 235, 250);
    QTemporaryDir dir;
    QCOMPARE(LogAWhile(
                 {"1,2", "--period", "1", "--csv", "--dir", dir.path(), "--port", line.slavePath()},
                 QProcessEnvironment::systemEnvironment(), dir.path(), line, 2),
             0);
    const QDir folder(dir.path());
    const QStringList files = folder.entryList({QStringLiteral("ЖЫМ№*")}, QDir::Files);
    QCOMPARE(files.size(), 2);
    for (const QString &name : files)
        QVERIFY2(name.startsWith(QStringLiteral("ЖЫМ№1 ")), qPrintable(name));
    QStringList newFiles;
    for (const QByteArray &text : ReadAll(folder.filePath("events.jsonl")).split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(text).object();
        if (event.value(QStringLiteral("event")).toString() == QLatin1String("new_file"))
            newFiles << QStringLiteral("%1 %2")
                            .arg(event.value(QStringLiteral("chamber")).toInt())
                            .arg(event.value(QStringLiteral("why")).toString());
    }
    QCOMPARE(newFiles, QStringList{"1 start"});
}

void tst_CliLogFiles::unreadableFileDateFormatIsRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("configLine"); // when not empty, the value comes from the file
    QTest::newRow("no year") << QStringList{"--file-date-format", "%d.%m"} << "";
    QTest::newRow("a month's name") << QStringList{"--file-date-format", "%d %B %Y"} << "";
    QTest::newRow("day written twice, no month")
        << QStringList{"--file-date-format", "%d.%d.%Y"} << "";
    QTest::newRow("empty") << QStringList{"--file-date-format", ""} << "";
    QTest::newRow("from the option file") << QStringList{} << "file-date-format=%x";
}

// Refused before anything starts: no file, not even the journal.
void tst_CliLogFiles::unreadableFileDateFormatIsRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, configLine);
    QTemporaryDir dir;
    if (!configLine.isEmpty()) {
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(configLine.toUtf8() + '\n');
        arguments << "--config" << config;
    }
    const QString logs = dir.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkdir(logs));
    const CliRun run =
        RunCli(QStringList{"log", "1", "--dir", logs, "--port", dir.filePath("tty")} + arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("kalvora-cli: --file-date-format: ")),
             qPrintable(run.err));
    QCOMPARE(QDir(logs).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(tst_CliLogFiles)
#include "tst_CliLogFiles.moc"
