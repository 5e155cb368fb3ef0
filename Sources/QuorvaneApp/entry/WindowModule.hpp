#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Where the desktop window comes from: the window module, installed beside the executable
// and loaded by that fixed path only (never through the environment or the working
// directory). The module carries its own copy of everything below the application and
// exports two functions (the window, the self-checks), so the executable itself links no Qt and its other modes start
// without any of it.
//
// The module takes over the process's main thread for the window's event loop and
// answers the process's exit status.
struct WindowModule {
    WindowModule() = delete;

    static constexpr std::string_view fileName = "quorvane-window.so";
    // The module's one exported function: runs the desktop application on the calling
    // (main) thread for the process's arguments and answers the exit status; `noModule`
    // when the caller was built with another interface version.
    static constexpr const char* entryPoint = "quorvane_desktop_window";
    static constexpr int interfaceVersion = 1;
    using Entry = int (*)(int interfaceVersion, int argc, char** argv);
    // Its other one: runs the built-in self-checks on the calling (main) thread, offscreen,
    // and answers their status; `noModule` likewise.
    static constexpr const char* selfTestEntryPoint = "quorvane_window_self_tests";
    using SelfTestEntry = int (*)(int interfaceVersion);
    // And an optional third, called before the window's: the executable hands the module a
    // function that waits for the font configuration it began to load on a thread of its
    // own before it loaded the module, and the module calls it just before the window may
    // first need fonts, after connecting to the display, so the loading goes on meanwhile.
    // Without it the executable waits itself before the window runs.
    static constexpr const char* fontConfigurationEntryPoint =
        "quorvane_window_font_configuration";
    using FontConfigurationWait = void (*)();
    using FontConfigurationEntry = void (*)(FontConfigurationWait wait);

    // The window cannot open: no display, a display that does not answer, or a module
    // that is missing or of another build.
    static constexpr int unavailableStatus = 69;

    static constexpr std::string_view noDisplayLine =
        "Quorvane: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set), so "
        "the window cannot open.";
    static constexpr std::string_view unreachableDisplayLine =
        "Quorvane: the display could not be opened, so the window cannot open.";

    // The module beside this program (/proc/self/exe's directory); empty when the
    // program's own path cannot be read.
    static std::filesystem::path besideThisProgram();

    // The one line that says why the window cannot open (or, for the self-checks, what
    // `consequence` names) when the module at `module` is missing or cannot be loaded
    // (`why`: the loader's own words, may be empty).
    static constexpr std::string_view windowConsequence = "the window cannot open";
    static constexpr std::string_view selfTestConsequence = "the self-checks cannot run";
    static std::string unusableLine(const std::filesystem::path& module, std::string_view why,
                                    std::string_view consequence = windowConsequence);

    // Whether the environment names a display for the window: DISPLAY, WAYLAND_DISPLAY, or
    // a platform chosen through QT_QPA_PLATFORM (the offscreen one included, which the
    // captures and the tests use).
    static bool displayNamed();

    // Loads the module beside this program and runs the window through it on this thread;
    // a module that cannot be loaded is said in one line on standard error and answers
    // `unavailableStatus`.
    static int run(int argc, char** argv);

    // Loads the module the same way and runs the self-checks through it, which need no
    // display; a module that cannot be loaded answers `unavailableStatus` likewise.
    static int runSelfTests();
};

}  // namespace quorvane
