#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

class OwnerDialogs;

// Where the owner's dialogs come from: the dialog module, installed beside the
// executable and loaded by that fixed path only (never through the environment or the
// working directory), on the main thread, when the first prompt is to be shown. Until
// then the process holds no Qt at all.
//
// The session arms it with the platforms to open once it found a display; a process
// that made its own application object and links the module (the dialogs' tests) adopts
// the module's dialogs instead.
struct DialogModule {
    DialogModule() = delete;

    static constexpr std::string_view fileName = "quorvane-dialogs.so";

    // The module beside this program (/proc/self/exe's directory); empty when the
    // program's own path cannot be read.
    static std::filesystem::path besideThisProgram();
    // Whether a regular file is there, without loading it.
    static bool installed(const std::filesystem::path& module);

    // The one line that says why no prompt can be shown when the module at `module`
    // is missing or cannot be loaded (`why`: the loader's own words, may be empty).
    static std::string unusableLine(const std::filesystem::path& module, std::string_view why);

    // From here on the first prompt opens the dialogs' application on `platforms` (Qt's
    // list, tried in order).
    static void arm(std::string platforms);
    // A process that made its own application object: its prompts use `dialogs`, and
    // posted jobs run on that application's loop.
    static void adopt(OwnerDialogs& dialogs);

    // Main thread: the dialogs, loading the module and opening its application on first
    // use and handing the main thread's loop to it. Null when no prompt can be shown:
    // never armed, the module could not be loaded, or the application found no display;
    // the last two say so once in one line on standard error.
    static OwnerDialogs* current();
    // From any thread: false once the dialogs were found unusable.
    static bool usable();
    // Main thread, once the loop has ended: ends the application object current()
    // opened; an adopted one stays its maker's.
    static void closeApplication();

    // Installs the session's clipboard as the core's general one, until the dialogs'
    // application is about to quit: then every value this process placed and nothing
    // replaced is cleared and the general clipboard is taken back out. Main thread.
    static void installSessionPasteboard(OwnerDialogs& dialogs);
};

}  // namespace quorvane
