#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/SystemTools.hpp"

// A display and a person at it, for the tests that answer the program's dialogs: Xvfb
// provides the display, and the person types on it through xdotool.
namespace quorvane::apptest {

inline constexpr const char* kXvfb = "/usr/bin/Xvfb";
inline constexpr const char* kXdotool = "/usr/bin/xdotool";

// A virtual display of its own, on a display number it picked itself, its screen `screen`
// in Xvfb's "<width>x<height>x<depth>". With a folder, the screen is also kept there as a
// file (Xvfb's -fbdir), which `screenPixel` reads.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(std::string framebufferDirectory = {},
                            std::string screen = "1280x1024x24")
        : framebuffer_(std::move(framebufferDirectory)) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test process that dies without its destructors (an abort under the
            // sanitizers) takes its display with it rather than leaving it running.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            // On a fixed environment: the tests that start it may be root's.
            const std::string path = std::string("PATH=") + testing::kFixedToolPath;
            char* const environment[] = {const_cast<char*>(path.c_str()), nullptr};
            // Without auto-repeat ("-r"): the person's keys are pressed and released by
            // xdotool, and on busy cores a release can reach the server more than its repeat
            // delay after the press, when the server would type that key again of itself (a
            // passphrase with a letter doubled). Nothing here holds a key down.
            if (framebuffer_.empty()) {
                ::execle(kXvfb, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                         "-nolisten", "tcp", "-noreset", "-r", static_cast<char*>(nullptr),
                         environment);
            } else {
                ::execle(kXvfb, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                         "-nolisten", "tcp", "-noreset", "-r", "-fbdir", framebuffer_.c_str(),
                         static_cast<char*>(nullptr), environment);
            }
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        char byte = 0;
        while (::read(ready[0], &byte, 1) == 1 && byte != '\n') {
            number += byte;
        }
        ::close(ready[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

    // The colour (0xRRGGBB) at (`x`, `y`) of the screen as it is now; none without a
    // framebuffer folder or outside the screen. The file is X's window dump format: a
    // header of big-endian 32-bit fields, the window's name, the colour map, then the
    // rows, here 32 bits a pixel in the server's byte order.
    std::optional<std::uint32_t> screenPixel(int x, int y) const {
        if (framebuffer_.empty()) {
            return std::nullopt;
        }
        std::ifstream file(framebuffer_ + "/Xvfb_screen0", std::ios::binary);
        unsigned char header[100];
        if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
            return std::nullopt;
        }
        const auto field = [&](int index) {
            const unsigned char* at = header + index * 4;
            return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 |
                   std::uint32_t(at[2]) << 8 | std::uint32_t(at[3]);
        };
        const std::uint32_t headerSize = field(0), width = field(4), height = field(5),
                            byteOrder = field(7), bitsPerPixel = field(11),
                            bytesPerLine = field(12), colours = field(19);
        if (bitsPerPixel != 32 || x < 0 || y < 0 || std::uint32_t(x) >= width ||
            std::uint32_t(y) >= height) {
            return std::nullopt;
        }
        file.seekg(std::streamoff(headerSize) + std::streamoff(colours) * 12 +
                   std::streamoff(y) * bytesPerLine + std::streamoff(x) * 4);
        unsigned char pixel[4];
        if (!file.read(reinterpret_cast<char*>(pixel), sizeof pixel)) {
            return std::nullopt;
        }
        // Least significant byte first (0) or most (1).
        const std::uint32_t value =
            byteOrder == 0 ? std::uint32_t(pixel[0]) | std::uint32_t(pixel[1]) << 8 |
                                 std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[3]) << 24
                           : std::uint32_t(pixel[3]) | std::uint32_t(pixel[2]) << 8 |
                                 std::uint32_t(pixel[1]) << 16 | std::uint32_t(pixel[0]) << 24;
        return value & 0xFFFFFFu;
    }

  private:
    std::string framebuffer_;
    pid_t pid_ = -1;
    std::string name_;
};

// The person at the display: finds a dialog by its title and types on it.
class Person {
  public:
    explicit Person(std::string display) : display_(std::move(display)) {}

    // How long a person takes to read a prompt before acting on it: longer than a prompt
    // waits, shown and in front, before its Approve or OK takes input.
    static constexpr std::chrono::milliseconds readingTime{1200};

    // Waits for the window titled exactly `title`, gives it the keyboard, reads it for a
    // moment and types `keys` (xdotool key names) after `text`; with neither it only waits
    // for the window. An approval is approved with its mnemonic, "alt+a": Return presses
    // no button the person has not moved to.
    bool answer(const std::string& title, const std::string& text, const std::string& keys) {
        const std::string id = visibleWindow(title);
        if (id.empty()) {
            return false;
        }
        run({"windowfocus", "--sync", id});
        if (!text.empty() || !keys.empty()) {
            std::this_thread::sleep_for(readingTime);
        }
        if (!text.empty()) {
            run({"type", "--delay", "10", "--", text});
        }
        if (!keys.empty()) {
            std::vector<std::string> words = {"key", "--delay", "50"};
            for (auto& key : testing::splitWords(keys)) {
                words.push_back(std::move(key));
            }
            run(words);
        }
        return true;
    }

    // The place of the window titled exactly `title` once it is shown: x, y, width and
    // height on the screen; none when no such window appeared.
    std::optional<std::array<int, 4>> place(const std::string& title) const {
        const std::string id = visibleWindow(title);
        if (id.empty()) {
            return std::nullopt;
        }
        const std::string shell = run({"getwindowgeometry", "--shell", id});
        // WINDOW=… first, then X=, Y=, WIDTH= and HEIGHT=, a line each.
        std::array<int, 4> found{};
        const char* names[] = {"\nX=", "\nY=", "\nWIDTH=", "\nHEIGHT="};
        for (int index = 0; index < 4; ++index) {
            const auto at = shell.find(names[index]);
            if (at == std::string::npos) {
                return std::nullopt;
            }
            found[index] = std::atoi(shell.c_str() + at + std::strlen(names[index]));
        }
        return found;
    }

    // The X window titled exactly `title` once it is shown; 0 when none appeared.
    std::uint32_t windowOf(const std::string& title) const {
        return static_cast<std::uint32_t>(std::strtoul(visibleWindow(title).c_str(), nullptr, 10));
    }

    // The title of the window that has the keyboard now, as the window manager set it
    // (_NET_ACTIVE_WINDOW); empty when none has it or no manager runs.
    std::string activeTitle() const {
        std::string title = run({"getactivewindow", "getwindowname"});
        while (!title.empty() && title.back() == '\n') {
            title.pop_back();
        }
        return title;
    }

    // Whether a window titled exactly `title` shows now, without waiting for one.
    bool shows(const std::string& title) const { return countShown(title) > 0; }
    // How many windows titled exactly `title` show now.
    int countShown(const std::string& title) const {
        const std::string found = run({"search", "--onlyvisible", "--name", "^" + title + "$"});
        return static_cast<int>(std::count(found.begin(), found.end(), '\n'));
    }

    // Whether a window titled exactly `title` shows within `limit`, looked for as often as
    // xdotool can be run: a test that acts the moment a prompt appears waits this way.
    bool soonShown(const std::string& title,
                   std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!shows(title)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
        }
        return true;
    }

    // Waits as soonShown does, and tells a moment no later than the one the window came
    // up at, by the clock every process of the machine reads: when the last look that
    // missed it began, or when the wait began if the first look found it (so a caller
    // waits from before the window can have shown). A prompt comes in front, and starts
    // its wait before taking input, only once it is up, so what a test sends that ends
    // within its wait of this moment reached the prompt within its wait. None when it did
    // not show.
    std::optional<std::chrono::steady_clock::time_point> shownAfter(
        const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        const auto began = std::chrono::steady_clock::now();
        const auto deadline = began + limit;
        auto missed = began;
        for (;;) {
            const auto looking = std::chrono::steady_clock::now();
            if (shows(title)) {
                return missed;
            }
            missed = looking;
            if (looking > deadline) {
                return std::nullopt;
            }
        }
    }

    // Gives the window titled exactly `title`, shown now, the keyboard and at once does
    // `then` (xdotool commands: key presses, a pointer's moves and clicks), in one run of
    // xdotool so that nothing waits between them: what a person busy elsewhere does as a
    // window comes up under their hands. False when no such window shows.
    bool atOnce(const std::string& title, const std::vector<std::string>& then) const {
        if (!shows(title)) {
            return false;
        }
        std::vector<std::string> words = {"search", "--onlyvisible", "--name", "^" + title + "$",
                                          "windowfocus", "--sync"};
        words.insert(words.end(), then.begin(), then.end());
        run(words);
        return true;
    }

  private:
    // The first window titled exactly `title` once one is shown, waiting up to a minute;
    // empty when none appeared.
    // Looked for again and again rather than with xdotool's own wait, which gives up at
    // once when a window it is reading goes away meanwhile (as the prompt before does).
    std::string visibleWindow(const std::string& title) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::string window = run({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (!window.empty() || std::chrono::steady_clock::now() > deadline) {
                return window.substr(0, window.find('\n'));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // xdotool on this display, by its path and on a fixed environment: the tests that
    // run it may be root's.
    std::string run(const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
        return testing::runTool(kXdotool, arguments, {"DISPLAY=" + display_}, limit).output;
    }

    std::string display_;
};

}  // namespace quorvane::apptest
