#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/OtherProgram.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/OwnerPassphraseDialog.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

// A window started while an agent's approval is up, against the installed service, with the
// real window and the real prompt on a display under openbox: started by a process that moves
// no focus (an agent host, a link handler, an autostart), it comes up below the prompt, which
// keeps the keyboard, also where a link handler starts it with a link; started while the owner
// works in another program, it comes up in front of that program but below the prompt, and the
// keyboard stays with that program. A link handed to the window already running does the same:
// its page opens below the prompt.
namespace quorvane {
namespace service_account_tests {
namespace window_under_prompt_tests {

constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kWindowTitle = "Quorvane";

using Clock = std::chrono::steady_clock;

class WindowUnderPrompt : public SeparatedWindowTest {
  protected:
    WindowUnderPrompt() : SeparatedWindowTest("window-under-prompt") {
        screen_ = "1024x640x24";
        managed_ = true;
        provider_ = gitHubReplying("octo-user", 4242);
    }

    // The service installed, the owner's document seeded, and the window open and at rest.
    void openAtRest() {
        install(settings());
        seed();
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(window_->waitForErrors("at rest", std::chrono::seconds(90))) << window_->errors();
    }

    // An agent nobody enrolled, as its host starts it on the owner's desktop, asking for the
    // rate limit: its approval is on the screen.
    struct Asking {
        std::unique_ptr<ProgramHost> agent;
        std::uint32_t approval = 0;
    };
    Asking agentAsks(Person& person) {
        Asking asking{std::make_unique<ProgramHost>(
            "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
            environment({{"DISPLAY", display_->name()},
                         {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                         {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}),
            root_ / "marks" / "agent-stderr")};
        ProgramHost& agent = *asking.agent;
        const json initialized = agent.initialize();
        EXPECT_TRUE(initialized.contains("result")) << initialized.dump() << agent.errors();
        agent.send(seededRateLimitCall());
        EXPECT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(60))) << agent.errors();
        asking.approval = person.windowOf(kApprovalTitle);
        EXPECT_NE(asking.approval, 0u) << "no approval window";
        return asking;
    }

    // The owner's Escape in the approval refuses the request; its caller hears so and ends.
    void refusedByEscape(ProgramHost& agent) {
        hands_->key("Escape");
        const json answered = agent.receive(std::chrono::seconds(60));
        ASSERT_TRUE(answered.is_object()) << agent.errors();
        EXPECT_EQ(answered.at("result").at("isError"), true) << answered.dump();
        EXPECT_EQ(agent.finish(), 0) << agent.errors();
    }

    // Where `window` lies in the manager's stack, counted from the bottom; -1 where it does not.
    static long stackedIn(const apptest::ManagedWindows& managed, std::uint32_t window) {
        const auto stack = managed.stacking();
        const auto found = std::find(stack.begin(), stack.end(), window);
        return found == stack.end() ? -1L : static_cast<long>(found - stack.begin());
    }

    // Where the prompt and the window lie now, as the manager stacks them, and who has the
    // keyboard.
    struct Look {
        bool windowShown = false;
        bool promptAbove = false;
        // The window lies above the window `under` (the program the owner works in).
        bool windowAbove = false;
        std::uint32_t active = 0;
    };
    Look look(const apptest::ManagedWindows& managed, const Person& person,
              std::uint32_t under) const {
        const auto stack = managed.stacking();
        const auto at = [&](std::uint32_t window) {
            return std::find(stack.begin(), stack.end(), window) - stack.begin();
        };
        const std::uint32_t prompt = person.windowOf(kApprovalTitle);
        const std::uint32_t main = person.windowOf(kWindowTitle);
        Look seen;
        seen.windowShown = main != 0 && std::find(stack.begin(), stack.end(), main) != stack.end();
        seen.promptAbove = prompt != 0 && seen.windowShown && at(prompt) > at(main);
        seen.windowAbove = seen.windowShown && at(main) > at(under);
        seen.active = managed.active();
        return seen;
    }

    // The window started by a process that moves no focus: from the moment it is on the
    // screen until it has drawn, settled and had the seconds in which it would have asked
    // for the keyboard, the prompt lies above it and the keyboard stays with `keyboard`;
    // once it settled, it lies above that window where that is not the prompt, as a window
    // started from a program comes in front of it.
    void startUnder(const apptest::ManagedWindows& managed, const Person& person,
                    std::uint32_t keyboard, const std::string& shot,
                    std::vector<std::string> arguments = {}) {
        const auto started = Clock::now();
        restartWindow(std::move(arguments));
        ASSERT_FALSE(HasFatalFailure());
        int looks = 0;
        std::optional<Clock::time_point> shown;
        std::optional<Clock::time_point> stacked;
        const auto settled = [&] {
            return stacked && Clock::now() - *stacked > std::chrono::seconds(4) &&
                   window_->errors().find("at rest") != std::string::npos;
        };
        while (!settled()) {
            ASSERT_LT(Clock::now() - started, std::chrono::seconds(90))
                << "the window never came to rest on the screen: " << window_->errors();
            const Look seen = look(managed, person, keyboard);
            if (seen.windowShown) {
                shown = shown.value_or(Clock::now());
                // From the moment the manager lists it, as it maps it, until the window has
                // stacked itself and long had its first frame and the moment it would have
                // asked for the keyboard, it lies below the prompt.
                ASSERT_TRUE(seen.promptAbove) << "the window came over the prompt";
                if (!stacked && window_->errors().find(std::string(
                                    DesktopSession::stackedBelowAPromptReport)) != std::string::npos) {
                    stacked = Clock::now();
                }
            }
            ASSERT_EQ(seen.active, keyboard) << "the keyboard moved to window " << seen.active
                                             << " (of process " << managed.processOf(seen.active)
                                             << ")";
            ++looks;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (keyboard != person.windowOf(kApprovalTitle)) {
            const auto stack = managed.stacking();
            std::string named;
            for (const std::uint32_t each : stack) {
                named += each == person.windowOf(kApprovalTitle) ? " approval"
                         : each == person.windowOf(kWindowTitle) ? " window"
                         : each == keyboard                      ? " keyboard's"
                                                                 : " " + std::to_string(each);
            }
            EXPECT_TRUE(look(managed, person, keyboard).windowAbove)
                << "the window lies under the program the owner works in; the stack, bottom first:"
                << named << "\n" << window_->errors();
        }
        shoot(shot);
        std::cerr << shot << ": " << looks << " looks over "
                  << std::chrono::duration<double>(Clock::now() - started).count()
                  << " s from the start\n";
    }

    // A link handed to the running window, as a browser's link handler starts the program
    // with it, while an agent's approval is up: the link's start ends at once, the page the
    // link names opens, and for the seconds after it the approval lies above the window and
    // the keyboard stays with `keyboard`.
    void handLink(const apptest::ManagedWindows& managed, const Person& person,
                  std::uint32_t keyboard, const std::string& section, const std::string& shot) {
        const auto started = Clock::now();
        auto link = startWindow({}, {"quorvane://settings/" + section});
        EXPECT_EQ(link->finish(std::chrono::seconds(30)), 0) << link->errors();
        const double handedIn = std::chrono::duration<double>(Clock::now() - started).count();
        ASSERT_TRUE(window_->waitForErrors("settings shows " + section, std::chrono::seconds(30)))
            << window_->errors();
        const auto opened = Clock::now();
        int looks = 0;
        while (Clock::now() - opened < std::chrono::seconds(3)) {
            const Look seen = look(managed, person, keyboard);
            ASSERT_TRUE(seen.promptAbove) << "the window came over the approval";
            ASSERT_EQ(seen.active, keyboard)
                << "the keyboard moved to window " << seen.active << " (of process "
                << managed.processOf(seen.active) << ")";
            ++looks;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(person.countShown(kWindowTitle), 1) << "the link opened a second window";
        shoot(shot);
        std::cerr << shot << ": the link's start ended in " << handedIn << " s; " << looks
                  << " looks over the 3 s after its page opened\n";
    }

    // An unenrolled agent's approval, which the owner is in; the window started by a process
    // that moves no focus, then while the owner works in another program; then the owner
    // answers the prompt from the keyboard, which never left it.
    void walk(const std::string& size) {
        install(settings());
        seed();
        openDesktop();
        ASSERT_FALSE(HasFatalFailure());
        const apptest::ManagedWindows managed(display_->name());
        Person person(display_->name());
        const auto asking = agentAsks(person);
        ASSERT_FALSE(HasFatalFailure());
        const std::uint32_t prompt = asking.approval;
        ASSERT_TRUE(waitUntil([&] { return managed.active() == prompt; }, std::chrono::seconds(10)))
            << "the prompt never had the keyboard";

        // The owner works in another program, which came above the prompt as it took the
        // keyboard.
        {
            apptest::OtherProgram other(display_->name(), "Another program");
            ASSERT_TRUE(other.mapped());
            ASSERT_TRUE(waitUntil(
                [&] {
                    other.askToBeActive();
                    return managed.active() == other.window();
                },
                std::chrono::seconds(10)));
            startUnder(managed, person, other.window(), "01-started-from-another-program-" + size);
            ASSERT_FALSE(HasFatalFailure());
            window_.reset();
        }

        // The owner moves to the prompt; the window is started by a process that moves no
        // focus.
        ASSERT_TRUE(person.answer(kApprovalTitle, "", ""));
        ASSERT_TRUE(waitUntil([&] { return managed.active() == prompt; }, std::chrono::seconds(10)));
        startUnder(managed, person, prompt, "02-started-under-the-approval-" + size);
        ASSERT_FALSE(HasFatalFailure());
        // So does a window a link handler starts with a link that brings the window forward;
        // the link is taken, and the page it names shows under the prompt.
        startUnder(managed, person, prompt, "03-started-with-a-link-under-the-approval-" + size,
                   {"quorvane://settings/appearance"});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(window_->waitForErrors("settings shows appearance")) << window_->errors();

        // The owner's keys reach the prompt, as they did before the window came: the request
        // is refused, and its caller hears so.
        refusedByEscape(*asking.agent);
        EXPECT_FALSE(person.shows(kApprovalTitle));
    }
};

// The window running and an agent's approval up, the owner in it, then in another program: a
// link to a Settings section opens it in the window, which stays below the approval, in front
// of that program, and the keyboard stays where the owner is. The owner then answers the
// approval from the keyboard.
TEST_F(WindowUnderPrompt, ALinkHandedToTheWindowOpensItsPageBelowTheApprovalAndLeavesTheKeyboard) {
    openAtRest();
    ASSERT_FALSE(HasFatalFailure());
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    const auto asking = agentAsks(person);
    ASSERT_FALSE(HasFatalFailure());
    const std::uint32_t prompt = asking.approval;
    // It came up leaving the keyboard in the window; the owner moves to it.
    ASSERT_TRUE(person.answer(kApprovalTitle, "", ""));
    ASSERT_TRUE(waitUntil([&] { return managed.active() == prompt; }, std::chrono::seconds(10)))
        << "the prompt never had the keyboard";
    handLink(managed, person, prompt, "clients", "04-a-link-under-the-approval-1024x640");
    ASSERT_FALSE(HasFatalFailure());
    {
        const auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        handLink(managed, person, other->window(), "appearance",
                 "05-a-link-from-another-program-under-the-approval-1024x640");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([&] { return look(managed, person, other->window()).windowAbove; },
                              std::chrono::seconds(10)))
            << "the window the link opened a page in lies under the program the owner works in";
    }
    ASSERT_TRUE(person.answer(kApprovalTitle, "", ""));
    ASSERT_TRUE(waitUntil([&] { return managed.active() == prompt; }, std::chrono::seconds(10)));
    refusedByEscape(*asking.agent);
}

// A fresh owner's window, which asks for the first passphrase: started while an agent's
// approval is up and the owner is in it, the window and its "Choose a Quorvane passphrase"
// come up below the approval, which keeps the keyboard; once the owner has answered the
// approval and is in the passphrase dialog, a second start by a process that moves no focus
// names that dialog and exits 69: one window, one passphrase dialog, the keyboard in it.
class FirstPassphraseStart : public WindowUnderPrompt {
  protected:
    // An owner who has not chosen a passphrase yet: a verified GitHub connection and its
    // binding in the document, which an agent may ask to use, and what the service recorded of
    // that verification; no passphrase, and no value in the keychain.
    void seedWithoutAPassphrase() {
        const Date now = platform::SystemClock::shared().now();
        const QuorvaneMetadata seeded =
            MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
                MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, kAccount).appendTo(document);
            });
        chownTree(metadata(), user_->uid(), user_->gid());
        const auto keychainRoot = ServiceAccount::keychainRoot(user_->uid());
        std::filesystem::create_directories(keychainRoot);
        ::chmod(keychainRoot.parent_path().c_str(), 0700);
        ::chmod(keychainRoot.c_str(), 0700);
        recordVerifications(seeded, {{kAccount, kCredential}});
    }
    // The process the service counts as the window now; 0: none.
    pid_t standingWindow() const {
        const std::string kept = apptest::readText(socketDirectory() / "window-place");
        return kept.empty() ? 0 : static_cast<pid_t>(std::atoi(kept.c_str()));
    }
};

class WindowUnderPromptWide : public WindowUnderPrompt {
  protected:
    WindowUnderPromptWide() { screen_ = "1440x900x24"; }
};

TEST_F(WindowUnderPrompt, AWindowStartedUnderAnApprovalStaysBelowItAndLeavesTheKeyboard) {
    walk("1024x640");
}

// The window running and an agent's approval up: each start, with the window minimized while
// the owner is in the approval, and with the window under another program the owner works in,
// brings the window right below the approval, which stays on top with the keyboard where the
// owner is, and exits 69 naming it.
TEST_F(WindowUnderPrompt, EachStartBringsTheWindowRightBelowAnAgentsApprovalAndLeavesTheKeyboard) {
    openAtRest();
    ASSERT_FALSE(HasFatalFailure());
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    const std::uint32_t main = person.windowOf(kWindowTitle);
    ASSERT_NE(main, 0u);
    const auto asking = agentAsks(person);
    ASSERT_FALSE(HasFatalFailure());
    const std::uint32_t approval = asking.approval;
    const auto stackedAt = [&](std::uint32_t window) { return stackedIn(managed, window); };
    const auto xdotool = [&](const std::vector<std::string>& arguments) {
        const auto ran = testing::runTool(apptest::kXdotool, arguments, {"DISPLAY=" + display_->name()});
        EXPECT_EQ(ran.status, 0) << ran.output;
    };
    std::string figures;
    for (const bool minimized : {true, false}) {
        const std::string name = minimized ? "minimized" : "under-another-program";
        SCOPED_TRACE(name);
        std::unique_ptr<apptest::OtherProgram> other;
        if (minimized) {
            ASSERT_TRUE(person.answer(kApprovalTitle, "", ""));
            ASSERT_TRUE(waitUntil([&] { return managed.active() == approval; }, std::chrono::seconds(10)));
            xdotool({"windowminimize", "--sync", std::to_string(main)});
            ASSERT_TRUE(waitUntil([&] { return managed.inState(main, "_NET_WM_STATE_HIDDEN"); },
                                  std::chrono::seconds(10)));
        } else {
            other = workElsewhere(managed);
            ASSERT_FALSE(HasFailure());
            // The program the owner is in lies over the window.
            ASSERT_TRUE(waitUntil([&] { return stackedAt(other->window()) > stackedAt(main); },
                                  std::chrono::seconds(10)));
        }
        const std::uint32_t keyboard = minimized ? approval : other->window();
        const auto started = Clock::now();
        auto again = startWindow();
        const int status = again->finish(std::chrono::seconds(60));
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_EQ(status, DeepLinkHandOver::keptStatus) << again->errors();
        EXPECT_EQ(again->errors().rfind("Quorvane is open in process " + std::to_string(window_->pid()) +
                                            ", and a Quorvane prompt waits for your answer: \u201C",
                                        0),
                  0u)
            << again->errors();
        // The window shows, right below the approval, which has the keyboard where the owner
        // was in it; otherwise the keyboard stays in the program the owner works in.
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto stack = managed.stacking();
                return managed.viewable(main) && !managed.inState(main, "_NET_WM_STATE_HIDDEN") &&
                       stack.size() >= 2 && stack.back() == approval && stack[stack.size() - 2] == main;
            },
            std::chrono::seconds(10)))
            << "the window does not lie right below the approval";
        EXPECT_EQ(managed.active(), keyboard) << "the keyboard moved to window " << managed.active();
        EXPECT_EQ(person.countShown(kWindowTitle), 1) << "a second window opened";
        shoot("08-a-start-with-the-window-" + name + "-under-an-approval-1024x640");
        figures += " " + name + ": " + std::to_string(took) + " s;";
    }
    ASSERT_TRUE(person.answer(kApprovalTitle, "", ""));
    ASSERT_TRUE(waitUntil([&] { return managed.active() == approval; }, std::chrono::seconds(10)));
    // The approval came up while the owner was in the window, its buttons held until the owner
    // has been in it a moment: the owner answers once they take input.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto deny = desktop_->find("push button", "Deny", std::chrono::seconds(0));
            return deny && deny->enabled;
        },
        std::chrono::seconds(30)))
        << desktop_->describe();
    refusedByEscape(*asking.agent);
    std::cerr << "starts under an agent's approval ended in" << figures << "\n";
}

TEST_F(WindowUnderPromptWide, AWindowStartedUnderAnApprovalStaysBelowItAndLeavesTheKeyboard) {
    walk("1440x900");
}

TEST_F(FirstPassphraseStart, TheFirstPassphraseComesBelowAnApprovalAndASecondStartNamesIt) {
    install(settings());
    seedWithoutAPassphrase();
    openDesktop();
    ASSERT_FALSE(HasFatalFailure());
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    const std::string heading(OwnerPassphraseDialog::heading);
    const auto asking = agentAsks(person);
    ASSERT_FALSE(HasFatalFailure());
    const std::uint32_t approval = asking.approval;
    ASSERT_TRUE(waitUntil([&] { return managed.active() == approval; }, std::chrono::seconds(10)))
        << "the approval never had the keyboard";

    // The window is started by a process that moves no focus: it and its first dialog come up
    // below the approval, which keeps the keyboard all the while.
    restartWindow();
    ASSERT_FALSE(HasFatalFailure());
    const auto stackedAt = [&](std::uint32_t window) { return stackedIn(managed, window); };
    const auto started = Clock::now();
    std::optional<Clock::time_point> dialogUp;
    std::uint32_t dialog = 0;
    // Each stack the manager showed meanwhile, bottom first, to tell how a fault came.
    std::string stacks;
    std::vector<std::uint32_t> lastStack;
    while (!dialogUp || Clock::now() - *dialogUp < std::chrono::seconds(4)) {
        ASSERT_LT(Clock::now() - started, std::chrono::seconds(90))
            << "the first passphrase never came: " << window_->errors();
        if (!dialogUp && person.shows(heading)) {
            dialog = person.windowOf(heading);
            dialogUp = Clock::now();
        }
        if (const auto stack = managed.stacking(); stack != lastStack) {
            const std::uint32_t main = person.windowOf(kWindowTitle);
            stacks += std::to_string(std::chrono::duration<double>(Clock::now() - started).count()) + " s:";
            for (const std::uint32_t each : stack) {
                stacks += each == approval ? " approval"
                          : each == main   ? " window"
                          : each == dialog && dialog != 0 ? " passphrase"
                                                          : " " + std::to_string(each);
            }
            stacks += "\n";
            lastStack = stack;
        }
        if (dialog != 0 && stackedAt(dialog) >= 0) {
            ASSERT_GT(stackedAt(approval), stackedAt(dialog))
                << "the first passphrase came over the approval: " << window_->errors()
                << "the stacks, bottom first:\n" << stacks;
        }
        ASSERT_EQ(managed.active(), approval)
            << "the keyboard moved to window " << managed.active() << " (of process "
            << managed.processOf(managed.active()) << ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::uint32_t main = person.windowOf(kWindowTitle);
    EXPECT_GT(stackedAt(approval), stackedAt(main)) << "the window came over the approval";
    shoot("04-the-first-passphrase-below-an-approval-1024x640");

    // A link handed on meanwhile, with the owner in the approval and then in another program:
    // its page opens, and the approval stays above the window and the first passphrase both,
    // with the keyboard where the owner is.
    const auto linkKeepsTheApprovalOnTop = [&](std::uint32_t keyboard, const std::string& section,
                                              const std::string& shot) {
        auto link = startWindow({}, {"quorvane://settings/" + section});
        EXPECT_EQ(link->finish(std::chrono::seconds(30)), 0) << link->errors();
        ASSERT_TRUE(window_->waitForErrors("settings shows " + section, std::chrono::seconds(30)))
            << window_->errors();
        const auto opened = Clock::now();
        while (Clock::now() - opened < std::chrono::seconds(3)) {
            ASSERT_GT(stackedAt(approval), stackedAt(dialog)) << "the first passphrase came over the approval";
            ASSERT_GT(stackedAt(approval), stackedAt(main)) << "the window came over the approval";
            ASSERT_EQ(managed.active(), keyboard)
                << "the keyboard moved to window " << managed.active() << " (of process "
                << managed.processOf(managed.active()) << ")";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(person.countShown(heading), 1) << "a second passphrase dialog opened";
        shoot(shot);
    };
    linkKeepsTheApprovalOnTop(approval, "clients", "06-a-link-with-the-first-passphrase-and-the-approval-up-1024x640");
    ASSERT_FALSE(HasFatalFailure());
    {
        const auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        linkKeepsTheApprovalOnTop(other->window(), "appearance",
                                  "07-a-link-from-another-program-with-the-first-passphrase-up-1024x640");
        ASSERT_FALSE(HasFatalFailure());
    }
    // A start meanwhile names the prompt it raised, the agent's, and leaves it on top.
    ASSERT_TRUE(person.answer(kApprovalTitle, "", ""));
    ASSERT_TRUE(waitUntil([&] { return managed.active() == approval; }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return standingWindow() == window_->pid(); }, std::chrono::seconds(60)))
        << "the window does not stand";
    {
        auto both = startWindow();
        EXPECT_EQ(both->finish(std::chrono::seconds(60)), DeepLinkHandOver::keptStatus) << both->errors();
        EXPECT_EQ(both->errors().find(heading), std::string::npos)
            << "the start named the first passphrase where the approval is up: " << both->errors();
        EXPECT_GT(stackedAt(approval), stackedAt(dialog)) << "the first passphrase came over the approval";
        EXPECT_EQ(managed.active(), approval) << "the start moved the keyboard";
    }

    // The owner refuses the agent from the keyboard, which never left the approval.
    refusedByEscape(*asking.agent);
    ASSERT_FALSE(HasFatalFailure());

    // The owner is in the passphrase dialog; Quorvane is started again by a process that moves
    // no focus.
    ASSERT_TRUE(person.answer(heading, "", ""));
    ASSERT_TRUE(waitUntil([&] { return managed.active() == dialog; }, std::chrono::seconds(10)))
        << "the passphrase dialog never had the keyboard";
    ASSERT_TRUE(waitUntil([&] { return standingWindow() == window_->pid(); }, std::chrono::seconds(60)))
        << "the window does not stand";
    const auto startedAgain = Clock::now();
    auto again = startWindow();
    const int status = again->finish(std::chrono::seconds(60));
    const double took = std::chrono::duration<double>(Clock::now() - startedAgain).count();
    EXPECT_EQ(status, DeepLinkHandOver::keptStatus) << again->errors();
    EXPECT_EQ(again->errors(), DeepLinkHandOver::waitingLine(window_->pid(), heading) + "\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    shoot("05-a-second-start-with-the-first-passphrase-up-1024x640");
    EXPECT_EQ(person.countShown(kWindowTitle), 1) << "a second window opened";
    EXPECT_EQ(person.countShown(heading), 1) << "a second passphrase dialog opened";
    EXPECT_EQ(managed.active(), dialog) << "the keyboard left the passphrase dialog";

    // The passphrase the owner chooses there is the one that takes.
    typeInto("New passphrase:", kPassphrase);
    typeInto("Type it again:", kPassphrase);
    clickOn("push button", "Set Passphrase");
    EXPECT_TRUE(waitUntil([&] { return !person.shows(heading); })) << window_->errors();
    std::cerr << "a second start with the first passphrase up ended in " << took << " s\n";
}

}  // namespace window_under_prompt_tests
}  // namespace service_account_tests
}  // namespace quorvane
