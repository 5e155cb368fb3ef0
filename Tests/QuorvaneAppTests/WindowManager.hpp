#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Support/SystemTools.hpp"
#include "Support/TemporaryDirectory.hpp"

// A real window manager on a test's display, as an owner's desktop has one: it decides which
// window gets the keyboard when one maps (openbox follows the window's _NET_WM_USER_TIME, as
// the common desktops do), raises, stacks and decorates windows. A display without one gives
// the keyboard to whatever asks for it, so what a prompt does to the program the owner types
// in shows only under a manager.
namespace quorvane::apptest {

inline constexpr const char* kOpenbox = "/usr/bin/openbox";

inline bool windowManagerInstalled() { return std::filesystem::exists(kOpenbox); }
inline constexpr const char* kWindowManagerMissing =
    "openbox is needed to manage the test display's windows (scripts/setup installs it)";

class WindowManager {
  public:
    // Starts openbox on `display` and waits until it manages the screen (it has set the
    // root window's _NET_SUPPORTING_WM_CHECK); `running()` says whether it does.
    explicit WindowManager(const std::string& display) : display_(display) {
        if (!windowManagerInstalled() || display.empty()) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // It ends with the test process, an abort under the sanitizers included.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setsid();
            // Its notes (a menu file it does not find) are no part of a test's output.
            const int nothing = ::open("/dev/null", O_RDWR);
            if (nothing >= 0) {
                ::dup2(nothing, 0);
                ::dup2(nothing, 1);
                ::dup2(nothing, 2);
            }
            // On a fixed environment, with a home of the test's own for its settings and
            // session files: the tests that start it may be root's.
            const std::string home = "HOME=" + home_.path().string();
            const std::string shown = "DISPLAY=" + display;
            const std::string path = std::string("PATH=") + testing::kFixedToolPath;
            char* const environment[] = {const_cast<char*>(path.c_str()),
                                         const_cast<char*>(home.c_str()),
                                         const_cast<char*>(shown.c_str()), nullptr};
            ::execle(kOpenbox, "openbox", "--sm-disable", static_cast<char*>(nullptr),
                     environment);
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(running_ = managesNewWindows(deadline)) &&
               std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return running_; }

  private:
    using Reply = std::unique_ptr<void, decltype(&std::free)>;

    // Whether the manager has taken the screen and gives the keyboard to a window that maps
    // now: a probe window is mapped and must become the active one (_NET_ACTIVE_WINDOW) among
    // the windows it manages (_NET_CLIENT_LIST). Openbox announces itself on the root window
    // before it handles new windows, and one mapped in between is taken over later without
    // the keyboard, so the announcement alone is not enough. Nor is the active window alone:
    // openbox leaves it naming a window that is gone, and a probe of a later connection may
    // be given the same id.
    bool managesNewWindows(std::chrono::steady_clock::time_point deadline) const {
        xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
        if (connection == nullptr || xcb_connection_has_error(connection)) {
            if (connection != nullptr) {
                xcb_disconnect(connection);
            }
            return false;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
        const xcb_atom_t active = atom(connection, "_NET_ACTIVE_WINDOW");
        const xcb_atom_t clients = atom(connection, "_NET_CLIENT_LIST");
        bool managing = false;
        if (screen != nullptr && check != XCB_ATOM_NONE && active != XCB_ATOM_NONE &&
            clients != XCB_ATOM_NONE &&
            rootWindowProperty(connection, screen->root, check) != XCB_WINDOW_NONE) {
            const xcb_window_t probe = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 40, 40,
                              0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            // Takes input (the ICCCM hints' input flag), as a program's window does.
            const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_HINTS,
                                XCB_ATOM_WM_HINTS, 32, 9, hints);
            xcb_map_window(connection, probe);
            xcb_flush(connection);
            const auto probing = std::min(deadline, std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(2));
            while (!(managing = rootWindowProperty(connection, screen->root, active) == probe &&
                                manages(connection, screen->root, clients, probe)) &&
                   std::chrono::steady_clock::now() < probing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            xcb_destroy_window(connection, probe);
            // The probe leaves nothing behind: the manager has let it go, and the keyboard with
            // it, before a test's window maps. (The active window goes on naming it: openbox
            // clears that only when it makes another window active.)
            while (managing &&
                   (manages(connection, screen->root, clients, probe) ||
                    hasTheKeyboard(connection, probe)) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        xcb_disconnect(connection);
        return managing;
    }

    static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
        Reply reply(
            xcb_intern_atom_reply(
                connection,
                xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? static_cast<xcb_intern_atom_reply_t*>(reply.get())->atom
                     : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // The windows a root window property of type WINDOW names, at most `most` of them; none
    // when it is not set.
    static std::vector<xcb_window_t> rootWindowsProperty(xcb_connection_t* connection,
                                                         xcb_window_t root, xcb_atom_t property,
                                                         std::uint32_t most) {
        Reply reply(xcb_get_property_reply(connection,
                                           xcb_get_property(connection, 0, root, property,
                                                            XCB_ATOM_WINDOW, 0, most),
                                           nullptr),
                    &std::free);
        auto* value = static_cast<xcb_get_property_reply_t*>(reply.get());
        if (value == nullptr) {
            return {};
        }
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(value));
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(value)) /
                           sizeof(xcb_window_t);
        return std::vector<xcb_window_t>(windows, windows + count);
    }

    // The window a root window property of type WINDOW names; none when it is not set.
    static xcb_window_t rootWindowProperty(xcb_connection_t* connection, xcb_window_t root,
                                           xcb_atom_t property) {
        const std::vector<xcb_window_t> named = rootWindowsProperty(connection, root, property, 1);
        return named.empty() ? static_cast<xcb_window_t>(XCB_WINDOW_NONE) : named.front();
    }

    // Whether the windows the manager manages (its _NET_CLIENT_LIST) hold `window`.
    static bool manages(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clients,
                        xcb_window_t window) {
        const std::vector<xcb_window_t> managed =
            rootWindowsProperty(connection, root, clients, 1024);
        return std::find(managed.begin(), managed.end(), window) != managed.end();
    }

    // Whether `window` has the display's keyboard focus.
    static bool hasTheKeyboard(xcb_connection_t* connection, xcb_window_t window) {
        Reply reply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr),
                    &std::free);
        auto* focus = static_cast<xcb_get_input_focus_reply_t*>(reply.get());
        return focus != nullptr && focus->focus == window;
    }

    std::string display_;
    testing::TemporaryDirectory home_;
    pid_t pid_ = -1;
    bool running_ = false;
};

}  // namespace quorvane::apptest
