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

#include <xcb/xcb.h>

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

// A connection of the test's own to a display, for reading what its screen shows: the
// screen is null when the server could not be reached.
class ScreenReader {
  public:
    explicit ScreenReader(const std::string& display) {
        int screenNumber = 0;
        connection_ = xcb_connect(display.c_str(), &screenNumber);
        if (connection_ == nullptr || xcb_connection_has_error(connection_) != 0) {
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
            xcb_screen_next(&screens);
        }
        screen_ = screens.data;
    }
    ~ScreenReader() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    const xcb_screen_t* screen() const { return screen_; }

  private:
    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
};

// The person at the display: finds a dialog by its title and types on it.
class Person {
  public:
    explicit Person(std::string display) : display_(std::move(display)) {}

    // How long a person takes to read a prompt before acting on it: longer than a prompt
    // waits, shown and in front, before its Approve or OK takes input.
    static constexpr std::chrono::milliseconds readingTime{1200};
    // How long a prompt in front may take to show that it takes input before the person
    // takes it for hung.
    static constexpr std::chrono::seconds takingInputWithin{30};

    // Waits for the window titled exactly `title`, gives it the keyboard, reads it for a
    // moment and, once it shows that it takes input, types `keys` (xdotool key names) after
    // `text`; with neither it only waits for the window. An approval is approved with its
    // mnemonic, "alt+a": Return presses no button the person has not moved to. False when
    // no such window appeared, or it never showed that it takes input.
    //
    // A prompt starts its wait before taking input only once it has heard that it is in
    // front, which on busy cores can come well after the display gave it the keyboard: the
    // person types once its accepting button (the last, at its bottom right) is drawn as
    // one that takes input, as a person would look for it, not after a fixed time.
    bool answer(const std::string& title, const std::string& text, const std::string& keys) {
        const std::string id = visibleWindow(title);
        if (id.empty()) {
            return false;
        }
        run({"windowfocus", "--sync", id});
        if (text.empty() && keys.empty()) {
            return true;
        }
        std::this_thread::sleep_for(readingTime);
        if (!takesInput(title)) {
            return false;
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

    // Waits until the window titled exactly `title` shows that it takes input, as `answer`
    // does before it types; false when it did not within `takingInputWithin`.
    bool takesInput(const std::string& title) const {
        const auto deadline = std::chrono::steady_clock::now() + takingInputWithin;
        for (;;) {
            const std::string found = run({"search", "--onlyvisible", "--name", "^" + title + "$"});
            const auto window =
                static_cast<std::uint32_t>(std::strtoul(found.c_str(), nullptr, 10));
            if (window != 0 && acceptingButtonLit(window)) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Whether the last button of the prompt in `window`, at its bottom right corner, is drawn
    // as one that takes input, as the screen shows it now: the owner's look writes a button's
    // words in its light text colour then, and in its muted grey (at most 0x89 in any
    // channel) while the button waits. The corner holds that button's words alone: the
    // buttons are at least 80 pixels wide, and the one before it begins further left.
    bool acceptingButtonLit(std::uint32_t window) const {
        const ScreenReader reader(display_);
        xcb_connection_t* connection = reader.connection();
        const xcb_screen_t* screen = reader.screen();
        if (screen == nullptr || screen->root_depth != 24) {
            return false;
        }
        bool lit = false;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        xcb_translate_coordinates_reply_t* origin =
            geometry != nullptr
                ? xcb_translate_coordinates_reply(
                      connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0),
                      nullptr)
                : nullptr;
        if (origin != nullptr) {
            // The corner, within the screen.
            const int right =
                std::min<int>(origin->dst_x + geometry->width - 4, screen->width_in_pixels);
            const int bottom =
                std::min<int>(origin->dst_y + geometry->height - 4, screen->height_in_pixels);
            const int left = std::max(0, right - 76);
            const int top = std::max(0, bottom - 52);
            if (right > left && bottom > top) {
                const auto width = static_cast<std::uint16_t>(right - left);
                const auto height = static_cast<std::uint16_t>(bottom - top);
                xcb_get_image_reply_t* image = xcb_get_image_reply(
                    connection,
                    xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                  static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                  width, height, ~0u),
                    nullptr);
                if (image != nullptr &&
                    xcb_get_image_data_length(image) >= int(width) * int(height) * 4) {
                    // Depth 24 comes as 32 bits a pixel, blue first.
                    const std::uint8_t* pixels = xcb_get_image_data(image);
                    for (int at = 0; at < int(width) * int(height) && !lit; ++at) {
                        const std::uint8_t* pixel = pixels + at * 4;
                        lit = std::min({pixel[0], pixel[1], pixel[2]}) >= 0xC0;
                    }
                }
                std::free(image);
            }
        }
        std::free(origin);
        std::free(geometry);
        return lit;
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
