#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// How a command-line mode runs: the mode's own work runs on a worker thread while the
// main thread serves the jobs it posts, among them the prompts; the status the work
// returns ends the process. Prompts can be shown when the environment names a display
// whose socket answers and the dialog module is installed; the module and its
// application are loaded only when the first prompt is shown (see DialogModule), and a
// display that turns out unusable then is said in one line too. Without a display the
// mode answers every prompt no.
class CommandLineSession {
  public:
    // Whether prompts can be shown, and when not, the one line that says why.
    struct Display {
        bool available = false;
        std::string unavailableLine;
    };

    static constexpr std::string_view noDisplayLine =
        "Quorvane: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set), so "
        "every approval and pairing prompt of this run is answered no.";
    static constexpr std::string_view unreachableDisplayLine =
        "Quorvane: the display could not be opened, so every approval and pairing prompt of "
        "this run is answered no.";

    using Work = std::function<int(const CommandLineSession& session)>;

    // Runs `work` on a worker thread while the main thread serves the main thread's loop,
    // and answers the work's status once the loop has ended. Must be called on the
    // process's main thread, once. With a display, the owner's passphrase is asked in a
    // dialog from here on.
    static int run(const Work& work);

    const Display& display() const noexcept { return display_; }
    bool displayAvailable() const noexcept { return display_.available; }
    // Writes the unavailable line once to standard error; nothing when a display is there.
    void reportMissingDisplay() const;

    // Ends the process with `status` from the main thread after `delay`, whatever the work
    // is doing then.
    void endAfter(std::chrono::milliseconds delay, int status) const;

  private:
    explicit CommandLineSession(Display display) : display_(std::move(display)) {}

    Display display_;
};

}  // namespace quorvane
