#include <gtest/gtest.h>

#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "Support/SystemTools.hpp"

// The owner starts Quorvane again from the desktop while its window is open, behind the
// program the owner works in: the second launch brings the open window forward and ends
// without opening another; where that window does not come forward, the launch says so in
// one line and fails. Read from the display as the window manager keeps it: which window is
// the active one (_NET_ACTIVE_WINDOW on the root window) and whose process it is.
namespace quorvane {
namespace window_on_display_tests {
namespace second_launch_tests {

using namespace std::chrono_literals;

// Another program's window on the display, which has the keyboard until something takes it.
class OtherProgramWindow {
  public:
    explicit OtherProgramWindow(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        active_ = atom("_NET_ACTIVE_WINDOW");
        pid_ = atom("_NET_WM_PID");
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 40, 40, 400,
                          300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        const std::string title = "Another program";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()),
                            title.data());
        // Takes input (the ICCCM hints' input flag), as a program's window does.
        const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, 9, hints);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~OtherProgramWindow() { xcb_disconnect(connection_); }
    OtherProgramWindow(const OtherProgramWindow&) = delete;
    OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;

    // Whether the window manager has made this window the active one within `limit`, as
    // the owner's click on it asks (a pager's request, source 2, again each half second: a
    // manager that guards the keyboard may give a window that maps as another one settles
    // no keyboard of its own).
    bool takesTheKeyboard(std::chrono::milliseconds limit = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window_;
            message.type = active_;
            message.data.data32[0] = 2;
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection_, 0, screen_->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
            xcb_flush(connection_);
            if (waitFor([&] { return activeWindow() == window_; }, 500ms)) {
                return true;
            }
        }
        return false;
    }

    // The process of the active window, as that window names it; 0 for this one, or none.
    std::uint32_t activeProcess() const {
        const xcb_window_t window = activeWindow();
        if (window == XCB_WINDOW_NONE || window == window_) {
            return 0;
        }
        const auto value = property(window, pid_, XCB_ATOM_CARDINAL);
        return value ? *value : 0;
    }

    template <class Condition>
    static bool waitFor(Condition condition, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

  private:
    using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

    xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_,
                                  xcb_intern_atom(connection_, 0,
                                                  static_cast<std::uint16_t>(std::strlen(name)),
                                                  name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    std::optional<std::uint32_t> property(xcb_window_t window, xcb_atom_t name,
                                          xcb_atom_t type) const {
        Reply reply(xcb_get_property_reply(
                        connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1),
                        nullptr),
                    &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) < 4) {
            return std::nullopt;
        }
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }

    xcb_window_t activeWindow() const {
        return property(screen_->root, active_, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
    }

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
    xcb_atom_t active_ = XCB_ATOM_NONE;
    xcb_atom_t pid_ = XCB_ATOM_NONE;
    xcb_window_t window_ = XCB_WINDOW_NONE;
};

struct Case {
    const char* name;
    // What the first window was started with.
    std::map<std::string, std::string> first;
    // The owner minimized the first window before starting the program again.
    bool minimized;
    // The first window comes forward: the launch ends at once, silent and successful.
    bool comesForward;

    friend void PrintTo(const Case& test, std::ostream* out) { *out << test.name; }
};

class SecondLaunch : public WindowOnDisplay, public ::testing::WithParamInterface<Case> {};

TEST_P(SecondLaunch, BringsTheOpenWindowForwardOrSaysItCouldNotAndOpensNoOther) {
    const Case& test = GetParam();
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    seedVerifiedGitHub();
    choosePassphrase();
    open("1024x640x24", false, true, test.first);
    ASSERT_FALSE(HasFatalFailure());
    const auto first = static_cast<std::uint32_t>(window_->pid());
    Person person(display_->name());

    // The window has come up whole (it asks for the keyboard once its first frame is out),
    // and then the owner works in another program.
    ASSERT_TRUE(window_->waitForErrors(prefix + "at rest", 60s)) << window_->errors();
    OtherProgramWindow other(display_->name());
    ASSERT_TRUE(other.takesTheKeyboard()) << "the other program never had the keyboard";
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(person.activeTitle(), "Another program");
    if (test.minimized) {
        // As a click on its minimize button does.
        (void)testing::runTool(apptest::kXdotool,
                               {"search", "--onlyvisible", "--name", "^Quorvane$", "windowminimize"},
                               {"DISPLAY=" + display_->name()});
        ASSERT_TRUE(OtherProgramWindow::waitFor([&] { return !person.shows("Quorvane"); }, 10s))
            << "the window was not minimized";
    }

    const auto started = std::chrono::steady_clock::now();
    ProgramRun again(installed_.program(), {installed_.program().string()}, session_,
                     installed_.root());
    const int status = again.finish(30s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::cerr << test.name << ": the second launch ended with " << status << " after "
              << took.count() << " ms\n";
    // What the owner sees once the window has had a moment to draw.
    std::this_thread::sleep_for(1s);
    shoot(std::string("second-launch-") + test.name + "-1024x640");

    if (test.comesForward) {
        EXPECT_EQ(status, 0) << again.errors();
        EXPECT_EQ(again.errors(), "");
        EXPECT_EQ(other.activeProcess(), first) << "the open window is not the active one";
        EXPECT_EQ(person.activeTitle(), "Quorvane");
    } else {
        EXPECT_EQ(status, DeepLinkHandOver::keptStatus) << again.errors();
        EXPECT_EQ(again.errors(),
                  DeepLinkHandOver::keptLine(static_cast<pid_t>(first)) + "\n");
        EXPECT_EQ(person.activeTitle(), "Another program");
    }
    // One window stands, the first, which runs on.
    EXPECT_LE(person.countShown("Quorvane"), 1);
    EXPECT_EQ(::kill(window_->pid(), 0), 0) << window_->errors();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SecondLaunch,
    ::testing::Values(Case{"behind", {}, false, true}, Case{"minimized", {}, true, true},
                      // A capture launch keeps out of the owner's way, asked or not.
                      Case{"quiet", {{std::string(QuietCaptureMode::variable), "1"}}, false,
                           false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace second_launch_tests
}  // namespace window_on_display_tests
}  // namespace quorvane
