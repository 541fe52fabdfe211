#pragma once
// The window program's command line, read before the toolkit starts: the toolkit cannot start
// without a display, and it aborts the program when it finds none. So --help, --version, a
// wrong option and a missing display are all answered here, in one line where it is an error.
#include <string>
#include <vector>

// What the environment says about a display, as the toolkit will read it.
struct DisplayEnvironment {
    std::string x11Display;     // DISPLAY
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string qtPlatform;     // QT_QPA_PLATFORM
};

enum class WindowStart { OpenWindow, ShowHelp, ShowVersion, WrongCommandLine, NoDisplay };

struct WindowStartDecision {
    WindowStart start = WindowStart::OpenWindow;
    std::string problem; // the one line of WrongCommandLine and NoDisplay, without the tool name
};

// `arguments` without the program's name. The toolkit's own options (-platform NAME, -style
// NAME, -display HOST:N, ...) are let through for it to take.
WindowStartDecision DecideWindowStart(const std::vector<std::string> &arguments,
                                      const DisplayEnvironment &environment);
