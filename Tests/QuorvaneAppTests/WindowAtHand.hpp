#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"

// What a person at the screen does with the window of the tests that drive the real
// program from outside: finds a control by the name the window gives it, scrolls to it,
// clicks, types, and waits for what the screen shows. A step that cannot be taken fails the
// test with what the screen showed, and throws to end the walk there.
namespace quorvane::apptest {

class WindowAtHand {
  public:
    // `notes` says what the program wrote meanwhile, for a failure's message.
    WindowAtHand(const AccessibleDesktop& desktop, const Hands& hands,
                 std::function<std::string()> notes)
        : desktop_(desktop), hands_(hands), notes_(std::move(notes)) {}

    // How long a look that must find something waits for it. A look walks every widget over
    // the accessibility bus, call by call: one taken while the page builds a row again, or
    // while a loaded machine keeps the program from answering in time, can miss a widget the
    // screen shows. So what must be on the screen is waited for, bounded, as `reach` waits;
    // what must not be there is read from one look. The bound is one on a hang: such waits
    // took up to some five seconds on two busy cores held to half their time.
    static constexpr std::chrono::milliseconds lookLimit{30'000};

    // Waits for a control of `role` named `name` on the screen; when the page holds it out
    // of its view, turns the wheel over `over` until it is in, as a person scrolls to it.
    Accessible reach(const std::string& role, const std::string& name,
                     std::optional<Accessible> over = std::nullopt,
                     std::chrono::milliseconds limit = std::chrono::seconds(45)) const {
        return reachWhere(
            [&](const Accessible& item) { return item.role == role && item.name == name; },
            role + " named '" + name + "'", name, std::move(over), limit);
    }

    // As `reach`, for the first control of `role` whose name begins with `start`.
    Accessible reachStarting(const std::string& role, const std::string& start,
                             std::chrono::milliseconds limit = std::chrono::seconds(45)) const {
        return reachWhere(
            [&](const Accessible& item) {
                return item.role == role && item.name.rfind(start, 0) == 0;
            },
            role + " named '" + start + "\u2026'", start, std::nullopt, limit);
    }

    // Whether a control of `role` named `name` is on the screen, waited for up to lookLimit.
    bool appears(const std::string& role, const std::string& name) const {
        return desktop_.find(role, name, lookLimit).has_value();
    }

    // The first control of `role` whose name begins with `start`, waited for up to lookLimit.
    std::optional<Accessible> appearsStarting(const std::string& role,
                                              const std::string& start) const {
        return desktop_.findStarting(role, start, lookLimit);
    }

    // Clicks the control of `role` named `name` once it takes input: a press on a control the
    // window shows disabled (a step still under way, a button about to be made again) is lost,
    // as a person's would be, so the hand waits for it as a person waits for the button to
    // light up. Scrolled into view over `over` as `reach` does.
    void clickOn(const std::string& role, const std::string& name,
                 std::optional<Accessible> over = std::nullopt) const {
        hands_.click(reachWhere(
            [&](const Accessible& item) { return item.role == role && item.name == name; },
            "enabled " + role + " named '" + name + "'", name, std::move(over),
            std::chrono::seconds(45), true));
    }
    // The same for the first control of `role` whose name begins with `start`.
    void clickOnStarting(const std::string& role, const std::string& start,
                         std::chrono::milliseconds limit = std::chrono::seconds(45)) const {
        hands_.click(reachWhere(
            [&](const Accessible& item) {
                return item.role == role && item.name.rfind(start, 0) == 0;
            },
            "enabled " + role + " named '" + start + "\u2026'", start, std::nullopt, limit, true));
    }

    // Waits until the passphrase prompt on the screen takes input: its field drops what is
    // typed until then, and the prompt starts that wait only once it has heard it is in
    // front, which on busy cores comes well after the display put it there. Its OK, disabled
    // until then, says when, as it would tell a person.
    void awaitTakingInput() const {
        reachWhere(
            [](const Accessible& item) { return item.role == "push button" && item.name == "OK"; },
            "enabled push button named 'OK'", "OK", std::nullopt, std::chrono::seconds(30), true);
    }

    // Clicks into the field named `name` and types `text` in it.
    void typeInto(const std::string& name, const std::string& text) const {
        clickOn("text", name);
        hands_.type(text);
    }

    // Waits until `condition` holds over what is on the screen.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return lookUntil(condition, limit, std::chrono::milliseconds(100));
    }

    // How long a person reads a prompt before answering it: longer than a prompt waits,
    // shown and in front, before its field and its OK take input.
    static constexpr std::chrono::milliseconds readingTime{1200};

    // Answers the passphrase dialog that says `reason`: reads it, types the passphrase and
    // clicks OK, and waits until the dialog is gone.
    void answerPassphrase(const std::string& reason, const std::string& passphrase) const {
        reach("label", reason);
        std::this_thread::sleep_for(readingTime);
        awaitTakingInput();
        typeInto("Quorvane passphrase:", passphrase);
        clickOn("push button", "OK");
        if (!waitUntil([&] { return !shows("label", reason); })) {
            ADD_FAILURE() << "the passphrase dialog for '" << reason << "' stayed:\n"
                          << desktop_.describe();
            throw std::runtime_error("the walk stops at " + reason);
        }
    }

    bool shows(const std::string& role, const std::string& name) const {
        return desktop_.find(role, name, std::chrono::milliseconds(0)).has_value();
    }

    std::optional<Accessible> startingWith(const std::string& role,
                                           const std::string& start) const {
        return desktop_.findStarting(role, start, std::chrono::milliseconds(0));
    }

    const AccessibleDesktop& desktop() const { return desktop_; }
    const Hands& hands() const { return hands_; }

  private:
    // With `enabled`, what is found counts only once it takes input; one found that does not
    // yet is waited for where it is, the page not scrolled past it.
    Accessible reachWhere(const std::function<bool(const Accessible&)>& wanted,
                          const std::string& described, const std::string& stop,
                          std::optional<Accessible> over, std::chrono::milliseconds limit,
                          bool enabled = false) const {
        std::optional<Accessible> found;
        const auto look = [&] {
            found = desktop_.waitForOne(wanted, std::chrono::milliseconds(0));
            if (!found && over) {
                hands_.scroll(*over, 3);
            }
            return found.has_value() && (!enabled || found->enabled);
        };
        bool reached = false;
        if (over) {
            // Scrolling to it: each look turns the wheel, and a long page needs many turns
            // within the limit, so the looks follow each other as the page moves.
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!(reached = look()) && std::chrono::steady_clock::now() <= deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        } else {
            reached = lookUntil(look, limit, std::chrono::milliseconds(200));
        }
        if (!reached) {
            ADD_FAILURE() << "no " << described << " on the screen"
                          << (found ? " (it shows, disabled)" : "") << ":\n"
                          << desktop_.describe() << notes_();
            throw std::runtime_error("the walk stops at " + stop);
        }
        return *found;
    }

    const AccessibleDesktop& desktop_;
    const Hands& hands_;
    std::function<std::string()> notes_;
};

// Ctrl+Q typed into the window of `program`: the program's exit status once it ended, and
// how long that took from the key, which the tests print for the record.
struct QuitByKey {
    int status = -1;
    std::chrono::milliseconds took{0};
};
inline QuitByKey quitWithCtrlQ(Hands& hands, ProgramRun& program,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto pressed = std::chrono::steady_clock::now();
    hands.key("ctrl+q");
    QuitByKey quit;
    quit.status = program.finish(limit);
    quit.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - pressed);
    return quit;
}

}  // namespace quorvane::apptest
