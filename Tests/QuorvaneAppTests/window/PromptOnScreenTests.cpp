#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OtherProgram.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneWindow/desktop/OtherWindows.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "Support/TemporaryDirectory.hpp"

// What counts as a prompt on screen: a dialog of the process the broker service says holds
// the owner's prompt turn, mapped and large enough to be read, wherever it lies in the stack
// (one lying under other windows is told as covered, for the window to bring it above them).
// A dialog of any other process counts for nothing, whatever it calls itself: pid 1's, an
// unknown pid's, in Quorvane's own window class. Nor does one the owner cannot see: shaped to
// nothing, kept in the bottom layer, on another workspace, rolled up, off the screen, drawn
// see-through by a compositing manager (without one, whatever a window says of its opacity, it
// is drawn opaque); and one brought above the others is in view only where no window drawn
// over it stays there (one the manager keeps above every other, whatever opacity it claims
// with no compositing manager, or one it does not manage, however many parts its shape has).
// Read from a real display under openbox, by the test binary itself on that display.
namespace quorvane {
namespace prompt_on_screen_tests {

using namespace std::chrono_literals;

// Run by the test below on its display: what OtherWindows::promptOf finds of the process
// QUORVANE_PROMPT_PROBE names, written as JSON to QUORVANE_PROMPT_PROBE_OUT.
TEST(PromptProbe, TellsWhatDialogOfTheTurnHolderIsOnScreen) {
    const char* process = std::getenv("QUORVANE_PROMPT_PROBE");
    const char* out = std::getenv("QUORVANE_PROMPT_PROBE_OUT");
    if (process == nullptr || out == nullptr) {
        GTEST_SKIP() << "run by the prompt-on-screen test";
    }
    static int count = 0;
    char** words = DesktopApplication::qtArguments("xcb", count);
    QApplication application(count, words);
    const pid_t holder = static_cast<pid_t>(std::atoi(process));
    const auto found = desktop::OtherWindows::promptOf(holder);
    nlohmann::json told = nullptr;
    if (found) {
        // Then brought above the others, as a start does, and looked at again.
        const auto seen =
            desktop::OtherWindows::inView(holder, desktop::OtherWindows::stackedWithin);
        told = {{"title", found->title},
                {"covered", found->covered},
                {"process", found->process},
                {"inView", seen.has_value()}};
    }
    apptest::writeText(out, told.dump());
}

TEST(PromptOnScreen, OnlyADialogOfTheProcessHoldingTheTurnCountsWhateverItCallsItself) {
    if (!std::filesystem::exists(apptest::kXvfb) || !apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    apptest::VirtualDisplay display(std::string(), "1024x640x24");
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    apptest::WindowManager manager(display.name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    const apptest::ManagedWindows managed(display.name());
    quorvane::testing::TemporaryDirectory temp;
    // The turn's holder as the service would name it; the windows only say they are its.
    constexpr std::uint32_t holder = 4242;
    using Look = apptest::OtherProgram::Look;
    struct Window {
        std::string title;
        Look look;
        bool lowered = false;
        // A state the window is put in once the manager took it, as a pager asks for it.
        std::string askedState = {};
        // Moved off the screen by itself once the manager took it, as far as the manager lets
        // it go.
        bool movedOff = false;
    };
    struct Case {
        const char* what;
        std::vector<Window> windows;
        // What counts: the title, and whether it lies under another window; none: nothing.
        std::optional<std::string> counts;
        bool covered = false;
        // Whether it is in view once brought above the others.
        bool inView = true;
    };
    const Look dialogOfTheHolder{true, holder, "quorvane"};
    const auto holders = [&](const auto& made) {
        Look look = dialogOfTheHolder;
        made(look);
        return look;
    };
    // A program over the whole screen, and a window nobody manages over it too.
    Look overAll;
    overAll.width = 1000;
    overAll.height = 600;
    Look keptAbove = overAll;
    keptAbove.states = {"_NET_WM_STATE_ABOVE"};
    Look unmanaged = overAll;
    unmanaged.unmanaged = true;
    Look keptAboveDrawingNothing = keptAbove;
    keptAboveDrawingNothing.shapedToNothing = true;
    // An opaque program kept above that says it is drawn at 6%, which only a compositing
    // manager would draw it as.
    Look keptAboveSayingFaint = keptAbove;
    keptAboveSayingFaint.opacity = 0x0F5C28F5;
    // A window nobody manages over the whole screen, shaped of more parts than are read: the
    // first 4,096 single pixels, the rest over the dialog.
    Look unmanagedOfManyParts = unmanaged;
    unmanagedOfManyParts.width = 1024;
    unmanagedOfManyParts.height = 640;
    unmanagedOfManyParts.shapeParts = 4701;
    // A compositing manager, as the display learns of one: a window of its own that owns the
    // manager's selection.
    Look compositing;
    compositing.unmanaged = true;
    compositing.width = 1;
    compositing.height = 1;
    compositing.ownsCompositing = true;
    const std::vector<Case> cases = {
        {"the holder's dialog, on top", {{"Approve Quorvane action?", dialogOfTheHolder}},
         "Approve Quorvane action?"},
        {"the holder's dialog, lowered under every window",
         {{"Approve Quorvane action?", dialogOfTheHolder, true}, {"Another program", Look{}}},
         "Approve Quorvane action?", true},
        {"the holder's dialog, shaped to nothing",
         {{"Approve Quorvane action?", holders([](Look& look) { look.shapedToNothing = true; })}},
         std::nullopt},
        {"the holder's dialog, kept in the bottom layer under another program",
         {{"Approve Quorvane action?",
           holders([](Look& look) { look.states = {"_NET_WM_STATE_BELOW"}; })},
          {"Another program", overAll}},
         std::nullopt},
        {"the holder's dialog, on another workspace",
         {{"Approve Quorvane action?", holders([](Look& look) { look.desktop = 2; })}},
         std::nullopt},
        {"the holder's dialog, rolled up to its title",
         {{"Approve Quorvane action?", dialogOfTheHolder, false, "_NET_WM_STATE_SHADED"}},
         std::nullopt},
        {"the holder's dialog, put in the bottom layer once shown",
         {{"Approve Quorvane action?", dialogOfTheHolder, false, "_NET_WM_STATE_BELOW"}},
         std::nullopt},
        {"the holder's dialog, moved off the screen but for a corner",
         {{"Approve Quorvane action?", dialogOfTheHolder, false, {}, true}}, std::nullopt},
        {"the holder's dialog, saying it is drawn see-through, with no compositing manager to "
         "draw it so: drawn opaque",
         {{"Approve Quorvane action?", holders([](Look& look) { look.opacity = 0x10000000; })}},
         "Approve Quorvane action?"},
        {"the holder's dialog, drawn see-through by a compositing manager",
         {{"A compositing manager", compositing},
          {"Approve Quorvane action?", holders([](Look& look) { look.opacity = 0x10000000; })}},
         std::nullopt},
        {"the holder's dialog, under a program kept above that says it is drawn at 6%, with no "
         "compositing manager to draw it so",
         {{"Approve Quorvane action?", dialogOfTheHolder}, {"Another program", keptAboveSayingFaint}},
         "Approve Quorvane action?", true, false},
        {"the holder's dialog, under a window nobody manages shaped of 4,701 parts, those past "
         "the 4,096 read lying over it",
         {{"Approve Quorvane action?", dialogOfTheHolder}, {"A cover", unmanagedOfManyParts}},
         "Approve Quorvane action?", false, false},
        {"the holder's dialog, under a program kept above every other",
         {{"Approve Quorvane action?", dialogOfTheHolder}, {"Another program", keptAbove}},
         "Approve Quorvane action?", true, false},
        {"the holder's dialog, under a window nobody manages",
         {{"Approve Quorvane action?", dialogOfTheHolder}, {"A menu", unmanaged}},
         "Approve Quorvane action?", false, false},
        {"the holder's dialog, under a window kept above that draws nothing",
         {{"Approve Quorvane action?", dialogOfTheHolder},
          {"Another program", keptAboveDrawingNothing}},
         "Approve Quorvane action?", true, true},
        {"the holder's dialog of 1 x 1", {{"Approve Quorvane action?", {true, holder, "quorvane", 1, 1}}},
         std::nullopt},
        {"a plain window of the holder's", {{"Quorvane", {false, holder, "quorvane"}}}, std::nullopt},
        {"a dialog of pid 1 in Quorvane's class, lowered",
         {{"Approve Quorvane action?", {true, 1, "quorvane"}, true}, {"Another program", Look{}}},
         std::nullopt},
        {"a dialog of an unknown pid in Quorvane's class",
         {{"Approve Quorvane action?", {true, 4999999, "quorvane"}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<apptest::OtherProgram>> shown;
        for (const Window& window : c.windows) {
            shown.push_back(std::make_unique<apptest::OtherProgram>(display.name(), window.title, window.look));
            ASSERT_TRUE(shown.back()->mapped());
            const std::uint32_t id = shown.back()->window();
            if (window.look.unmanaged) {
                ASSERT_TRUE(
                    apptest::WindowAtHand::waitUntil([&] { return managed.viewable(id); }, 10s))
                    << window.title << " never showed";
                continue;
            }
            ASSERT_TRUE(apptest::WindowAtHand::waitUntil(
                [&] {
                    const auto stack = managed.stacking();
                    return std::find(stack.begin(), stack.end(), id) != stack.end();
                },
                10s))
                << "the manager never took " << window.title;
        }
        for (std::size_t index = 0; index < c.windows.size(); ++index) {
            if (const std::string& state = c.windows[index].askedState; !state.empty()) {
                const std::uint32_t id = shown[index]->window();
                shown[index]->askForState(state);
                ASSERT_TRUE(apptest::WindowAtHand::waitUntil(
                    [&] { return managed.inState(id, state.c_str()); }, 10s))
                    << "the manager did not put it in " << state;
            }
            if (c.windows[index].movedOff) {
                shown[index]->moveTo(-2000, -2000);
                ASSERT_TRUE(apptest::WindowAtHand::waitUntil(
                    [&] {
                        const auto corner = shown[index]->place();
                        return corner && corner->first < 0 && corner->second < 0;
                    },
                    10s))
                    << "the manager kept it where it was";
            }
            if (c.windows[index].lowered) {
                shown[index]->lower();
                const std::uint32_t id = shown[index]->window();
                ASSERT_TRUE(apptest::WindowAtHand::waitUntil(
                    [&] {
                        const auto stack = managed.stacking();
                        return !stack.empty() && stack.front() == id;
                    },
                    10s))
                    << "it was not lowered";
            }
        }
        // The display holds the windows as the case made them: the manager sizes a window
        // by what it knew of its id, which a new program may be handed as soon as the one
        // before it closed.
        for (std::size_t index = 0; index < shown.size(); ++index) {
            const std::pair<int, int> asked(c.windows[index].look.width, c.windows[index].look.height);
            EXPECT_TRUE(apptest::WindowAtHand::waitUntil(
                [&] { return shown[index]->size() == asked; }, 10s))
                << c.windows[index].title << " is not " << asked.first << " x " << asked.second;
            if (const std::uint32_t parts = c.windows[index].look.shapeParts; parts > 0) {
                EXPECT_EQ(shown[index]->shapeRectangles(), static_cast<int>(parts))
                    << "the display joined the parts of " << c.windows[index].title;
            }
        }
        const auto out = temp.path() / "probe.json";
        std::filesystem::remove(out);
        const pid_t probe = apptest::spawn(
            "/proc/self/exe", {"QuorvaneAppTests", "--gtest_filter=PromptProbe.*"},
            {"DISPLAY=" + display.name(), "DBUS_SESSION_BUS_ADDRESS=" + std::string(apptest::kNoSessionBus),
             "QUORVANE_PROMPT_PROBE=" + std::to_string(holder), "QUORVANE_PROMPT_PROBE_OUT=" + out.string(),
             "PATH=/usr/bin:/bin", "HOME=" + temp.path().string()},
            -1, -1, 2);
        ASSERT_EQ(apptest::waitFor(probe, 60s), 0);
        const auto told = nlohmann::json::parse(apptest::readText(out), nullptr, false);
        ASSERT_FALSE(told.is_discarded()) << apptest::readText(out);
        if (c.counts) {
            ASSERT_TRUE(told.is_object()) << told.dump();
            EXPECT_EQ(told.value("title", ""), *c.counts);
            EXPECT_EQ(told.value("covered", !c.covered), c.covered);
            EXPECT_EQ(told.value("process", 0), static_cast<int>(holder));
            EXPECT_EQ(told.value("inView", !c.inView), c.inView);
        } else {
            EXPECT_TRUE(told.is_null()) << told.dump();
        }
        // The case's windows go, and the next case begins once the manager let go of them:
        // their ids may be the next case's.
        std::vector<std::uint32_t> ids;
        for (std::size_t index = 0; index < shown.size(); ++index) {
            if (!c.windows[index].look.unmanaged) {
                ids.push_back(shown[index]->window());
            }
        }
        shown.clear();
        EXPECT_TRUE(apptest::WindowAtHand::waitUntil(
            [&] {
                const auto stack = managed.stacking();
                return std::none_of(ids.begin(), ids.end(), [&](std::uint32_t id) {
                    return std::find(stack.begin(), stack.end(), id) != stack.end();
                });
            },
            10s))
            << "the manager still holds the case's windows";
    }
}

}  // namespace prompt_on_screen_tests
}  // namespace quorvane
