// Kalvora: supervision and control of climatic test chambers over an RS-485 line.
#include "ApplicationWindows.h"
#include "PortUnit.h"
#include "WindowCommandLine.h"
#include "core/tools/ExitCodes.h"
#include "main.h"
#include "platform/RuntimeFolder.h"
#include "platform/SystemRegionalSettings.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kHelp[] = R"(Usage: kalvora [--help | --version] [Qt options]

The window program: watch climatic test chambers on an RS-485 line, log their
readings and write programs, a set-point and start/stop commands to them.

Options:
  -h, --help     Show this help and exit.
  -v, --version  Show the version and exit.

Qt's own options are taken as well, such as -platform NAME (offscreen needs
no display), -style NAME and -display HOST:N.

Exit status: 0 the window was closed, 1 no display to open it on, 2 wrong
command line.

Environment:
  KALVORA_COMn   the device that port COMn opens (for example
                 KALVORA_COM1=/dev/serial/by-id/usb-...); without it, the
                 mapping in ~/.config/kalvora/ports.conf, then
                 /etc/kalvora/ports.conf, then /dev/ttyS<n-1>.
)";

constexpr int kExitNoDisplay = 1;

std::string Variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// --help, --version, a wrong command line and a missing display are answered before the
// toolkit starts: it needs a display, and aborts the program when it finds none.
bool AnswersOnItsOwn(int argc, char *argv[], int &exitCode) {
    const WindowStartDecision decision = DecideWindowStart(
        std::vector<std::string>(argv + 1, argv + argc),
        {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("QT_QPA_PLATFORM")});
    switch (decision.start) {
    case WindowStart::OpenWindow:
        return false;
    case WindowStart::ShowHelp:
        std::fputs(kHelp, stdout);
        exitCode = kExitOk;
        return true;
    case WindowStart::ShowVersion:
        std::printf("kalvora %s\n", KALVORA_VERSION);
        exitCode = kExitOk;
        return true;
    case WindowStart::WrongCommandLine:
        exitCode = kExitUsage;
        break;
    case WindowStart::NoDisplay:
        exitCode = kExitNoDisplay;
        break;
    }
    std::fprintf(stderr, "kalvora: %s\n", decision.problem.c_str());
    return true;
}

QtMessageHandler ToolkitMessages = nullptr;

// A display that is named but cannot be reached is found by the toolkit alone, which then ends
// the program with a fatal message and an abort; end it with one more line and a failure
// status instead.
void EndOnFailedStart(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type != QtFatalMsg) {
        ToolkitMessages(type, context, text);
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    std::fprintf(stderr, "kalvora: the window cannot be opened: %s\n",
                 display.isEmpty() ? "Qt could not start its platform plugin"
                                   : ("Qt could not start on the display " + display).constData());
    std::_Exit(kExitNoDisplay);
}

} // namespace

int main(int argc, char *argv[]) {
    if (int exitCode = 0; AnswersOnItsOwn(argc, argv, exitCode))
        return exitCode;
    UseRuntimeFolderWhenUnset();
    ToolkitMessages = qInstallMessageHandler(EndOnFailedStart);
    QApplication application(argc, argv);  // also calls setlocale(LC_ALL, "")
    qInstallMessageHandler(ToolkitMessages);
    PortUnit::Regional = ReadSystemRegionalSettings();
    CreateApplicationWindows();
    Form1->show();
    Form1->move(0, 0);
    return application.exec();
}
