#include "WindowCommandLine.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

// The options that QApplication, QGuiApplication and the X11 plugin take off the command line
// themselves; each may be written with one dash or two.
constexpr std::array<std::string_view, 17> kToolkitOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "geometry", "title", "icon", "display", "name", "visual", "session", "style",
    "stylesheet", "qmljsdebugger"};
constexpr std::array<std::string_view, 5> kToolkitFlags = {"reverse", "widgetcount", "testability",
                                                           "nograb", "dograb"};
// Those that may carry their value after "=" instead.
constexpr std::array<std::string_view, 3> kToolkitOptionsWithJoinedValue = {"style", "stylesheet",
                                                                            "qmljsdebugger"};

template <std::size_t N>
bool IsOneOf(std::string_view word, const std::array<std::string_view, N> &words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The option's name without its dashes, or nothing for an argument that is not an option.
std::optional<std::string_view> OptionName(std::string_view argument) {
    if (argument.size() < 2 || argument[0] != '-')
        return std::nullopt;
    argument.remove_prefix(argument.rfind("--", 0) == 0 ? 2 : 1);
    return argument;
}

bool IsToolkitOptionWithJoinedValue(std::string_view name) {
    const std::size_t equals = name.find('=');
    return equals != std::string_view::npos &&
           IsOneOf(name.substr(0, equals), kToolkitOptionsWithJoinedValue);
}

WindowStartDecision Wrong(const std::string &problem) {
    return {WindowStart::WrongCommandLine, problem + " (try: kalvora --help)"};
}

// The platform the toolkit will pick, "" for its default (X11 or Wayland, from the session).
std::string PlatformChosen(const std::optional<std::string> &platformArgument,
                           const DisplayEnvironment &environment) {
    const std::string platform = platformArgument.value_or(environment.qtPlatform);
    return platform.substr(0, platform.find(':')); // "xcb:option" names xcb
}

// Why the toolkit would find no display, or nothing when it will find one (or needs none).
std::optional<std::string> MissingDisplay(const std::string &platform, bool displayArgument,
                                          const DisplayEnvironment &environment) {
    if (displayArgument || !environment.x11Display.empty())
        return std::nullopt;
    if (platform.empty() && environment.waylandDisplay.empty())
        return "DISPLAY and WAYLAND_DISPLAY are unset";
    if (platform == "xcb")
        return "DISPLAY is unset";
    return std::nullopt;
}

} // namespace

WindowStartDecision DecideWindowStart(const std::vector<std::string> &arguments,
                                      const DisplayEnvironment &environment) {
    std::optional<std::string> platformArgument;
    bool displayArgument = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "-h" || argument == "--help")
            return {WindowStart::ShowHelp, {}};
        if (argument == "-v" || argument == "--version")
            return {WindowStart::ShowVersion, {}};
        const std::optional<std::string_view> name = OptionName(argument);
        if (!name)
            return Wrong("unexpected argument '" + argument + "'");
        if (IsOneOf(*name, kToolkitFlags) || IsToolkitOptionWithJoinedValue(*name))
            continue;
        if (!IsOneOf(*name, kToolkitOptionsWithValue))
            return Wrong("unknown option '" + argument + "'");
        if (i + 1 == arguments.size())
            return Wrong("option '" + argument + "' needs a value");
        ++i;
        if (*name == "platform")
            platformArgument = arguments[i];
        displayArgument = displayArgument || *name == "display";
    }
    if (const std::optional<std::string> missing = MissingDisplay(
            PlatformChosen(platformArgument, environment), displayArgument, environment))
        return {WindowStart::NoDisplay, "no display to open the window on: " + *missing +
                                            " (start it in a desktop session, or over ssh -X)"};
    return {};
}
