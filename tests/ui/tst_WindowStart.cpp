// The window program's start: its command line and a missing display answered in one line
// before the toolkit starts (as a user meets them, from the built program with no display), and
// Qt's own dialog texts in Russian whatever the process locale.
#include "AppFixture.h"
#include "WindowAudit.h"
#include "WindowCommandLine.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QProcess>
#include <QTimer>

namespace {

struct WindowRun {
    bool finished = false;
    int exitCode = -1; // -1: ended by a signal (an abort)
    QStringList outLines;
    QStringList errLines;
};

// Runs build/kalvora as from a console with no desktop session: no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM, plus `extra` variables. A program still running after `waitMs` is stopped.
WindowRun RunWindowProgram(const QStringList &arguments, const QStringList &extra = {},
                           int waitMs = 60000) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), QDir::homePath());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const QString &assignment : extra)
        environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                           assignment.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KALVORA_BINARY), arguments);
    WindowRun run;
    run.finished = process.waitForFinished(waitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const auto lines = [](const QByteArray &bytes) {
        return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    run.outLines = lines(process.readAllStandardOutput());
    run.errLines = lines(process.readAllStandardError());
    return run;
}

std::vector<std::string> Words(const QString &line) {
    std::vector<std::string> words;
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.push_back(word.toStdString());
    return words;
}

QStringList ButtonTexts(const QDialogButtonBox *buttons) {
    QStringList texts;
    for (const QAbstractButton *button : buttons->buttons())
        texts << button->text().remove(QLatin1Char('&'));
    return texts;
}

} // namespace

Q_DECLARE_METATYPE(WindowStart)

class tst_WindowStart : public QObject {
    Q_OBJECT

private slots:
    void commandLineIsDecidedBeforeTheToolkit_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("qtPlatform");
        QTest::addColumn<WindowStart>("expected");
        using enum WindowStart;
        QTest::newRow("desktop session") << "" << ":0" << "" << OpenWindow;
        QTest::newRow("no display") << "" << "" << "" << NoDisplay;
        QTest::newRow("help before a wrong option") << "-h --bogus" << "" << "" << ShowHelp;
        QTest::newRow("version") << "--version" << "" << "" << ShowVersion;
        QTest::newRow("short version") << "-v" << "" << "" << ShowVersion;
        QTest::newRow("unknown option") << "--bogus" << ":0" << "" << WrongCommandLine;
        QTest::newRow("unknown single-dash option") << "-x" << ":0" << "" << WrongCommandLine;
        QTest::newRow("a stray argument") << "file.txt" << ":0" << "" << WrongCommandLine;
        QTest::newRow("qt option without its value") << "-style" << ":0" << "" << WrongCommandLine;
        QTest::newRow("platform joined by =") << "-platform=offscreen" << "" << ""
                                              << WrongCommandLine;
        QTest::newRow("qt platform needs no display") << "-platform offscreen" << "" << ""
                                                      << OpenWindow;
        QTest::newRow("qt options with two dashes") << "--platform offscreen --reverse" << "" << ""
                                                    << OpenWindow;
        QTest::newRow("platform from the environment") << "" << "" << "offscreen" << OpenWindow;
        QTest::newRow("platform argument over the environment") << "-platform xcb" << ""
                                                                << "offscreen" << NoDisplay;
        QTest::newRow("xcb with options, no display") << "" << "" << "xcb:fontengine=freetype"
                                                      << NoDisplay;
        QTest::newRow("display named on the command line") << "-display :0" << "" << ""
                                                           << OpenWindow;
        QTest::newRow("qt options with values") << "-style fusion -stylesheet=a.qss -name lab "
                                                   "-qwindowgeometry 800x600 -widgetcount"
                                                << ":0" << "" << OpenWindow;
        // The value of a Qt option is not read as an option of ours.
        QTest::newRow("value that looks like an option") << "-qwindowtitle --help" << ":0" << ""
                                                         << OpenWindow;
    }
    void commandLineIsDecidedBeforeTheToolkit() {
        QFETCH(QString, arguments);
        QFETCH(QString, display);
        QFETCH(QString, qtPlatform);
        QFETCH(WindowStart, expected);
        const WindowStartDecision decision = DecideWindowStart(
            Words(arguments), {display.toStdString(), {}, qtPlatform.toStdString()});
        QCOMPARE(decision.start, expected);
        const bool error = expected == WindowStart::WrongCommandLine ||
                           expected == WindowStart::NoDisplay;
        QCOMPARE(decision.problem.empty(), !error);
    }

    void waylandAloneIsADisplay() {
        QCOMPARE(DecideWindowStart({}, {{}, "wayland-0", {}}).start, WindowStart::OpenWindow);
    }

    void answersWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errStart");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << QStringList{} << 2
                                        << "kalvora: unknown option '--bogus'";
        QTest::newRow("stray argument") << QStringList{"file.txt"} << QStringList{} << 2
                                        << "kalvora: unexpected argument 'file.txt'";
        QTest::newRow("no display") << QStringList{} << QStringList{} << 1
                                    << "kalvora: no display to open the window on";
        QTest::newRow("xcb, no display") << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb"}
                                         << 1 << "kalvora: no display to open the window on";
    }
    void answersWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, exitCode);
        QFETCH(QString, errStart);
        const WindowRun run = RunWindowProgram(arguments, environment);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines.first().startsWith(errStart), qPrintable(run.errLines.first()));
        QVERIFY(run.outLines.isEmpty());
    }

    void versionWithoutADisplay() {
        const WindowRun run = RunWindowProgram({QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.outLines, QStringList{QStringLiteral("kalvora " KALVORA_VERSION)});
        QVERIFY(run.errLines.isEmpty());
    }

    // A display that is named but not there is found by Qt alone: the program still ends with
    // a status of its own, not an abort.
    void unreachableDisplayEndsWithoutAbort() {
        const WindowRun run = RunWindowProgram({}, {QStringLiteral("DISPLAY=:7391")});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errLines.value(run.errLines.size() - 1)
                     .startsWith(QStringLiteral("kalvora: the window cannot be opened")),
                 qPrintable(run.errLines.join(QLatin1Char('\n'))));
    }

    // Qt's own options reach Qt: the window opens offscreen and keeps running.
    void qtPlatformOptionOpensTheWindow() {
        const QTemporaryDir runtime;
        const WindowRun run = RunWindowProgram(
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
             QStringLiteral("fusion")},
            {QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path()}, 3000);
        QVERIFY2(!run.finished, qPrintable(run.errLines.join(QLatin1Char('\n'))));
    }

    // In Russian whatever the process locale (the tests run in the C locale): "ОК" in
    // Cyrillic letters, where Qt's catalogue keeps the Latin ones.
    void standardButtonsSpeakRussian() {
        AppFixture app;
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                 QDialogButtonBox::Yes | QDialogButtonBox::No);
        QStringList texts = ButtonTexts(&buttons);
        texts.sort(); // the order is the platform's
        QCOMPARE(texts, (QStringList{"Да", "Нет", "ОК", "Отмена"}));
    }

    void reasonBoxSpeaksRussian() {
        AppFixture app;
        QStringList texts;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&texts, &poll] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            texts = ButtonTexts(box->findChild<QDialogButtonBox *>());
            box->reject();
        });
        poll.start(10);
        QCOMPARE(AskAuditReason(QStringLiteral("Уставка 50 °C")), std::nullopt);
        QCOMPARE(texts, (QStringList{"ОК", "Отмена"}));
    }
};

QTEST_MAIN(tst_WindowStart)
#include "tst_WindowStart.moc"
