#include "QuorvaneWindow/window/PromptAtStart.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <cstdint>
#include <vector>

// What a window that starts takes for the prompt on screen: the dialog of the process the
// service says holds the owner's turn, once the service answered; never one of its own
// process, and nothing where the service names nobody, cannot say, or has not answered yet.
namespace quorvane::window {
namespace prompt_at_start_tests {

using namespace std::chrono_literals;
using Prompt = desktop::OtherWindows::Prompt;

platform::PromptStandingNow holding(pid_t turn) {
    platform::PromptStandingNow standing;
    standing.window = 4100;
    standing.turn = turn;
    return standing;
}

TEST(PromptAtStart, IsTheDialogOfTheProcessTheServiceSaysHoldsTheTurn) {
    // The display shows a dialog of process 4242 alone.
    std::vector<pid_t> looked;
    const PromptAtStart::Find find = [&looked](pid_t process) -> std::optional<Prompt> {
        looked.push_back(process);
        if (process != 4242) {
            return std::nullopt;
        }
        return Prompt{77, process, "Approve Quorvane action?", true};
    };
    struct Case {
        const char* what;
        PromptAtStart::Ask ask;
        std::optional<std::uint32_t> found;
        std::vector<pid_t> looked;
    };
    const std::vector<Case> cases = {
        {"the service names the process whose dialog is up",
         [] { return std::optional(holding(4242)); }, 77, {4242}},
        {"it names another process, which shows no dialog here",
         [] { return std::optional(holding(5000)); }, std::nullopt, {5000}},
        {"nobody holds the turn", [] { return std::optional(holding(0)); }, std::nullopt, {}},
        {"this process holds it: none of its own dialogs is another's prompt",
         [] { return std::optional(holding(::getpid())); }, std::nullopt, {}},
        {"no service keeps the queue", [] { return std::optional<platform::PromptStandingNow>(); },
         std::nullopt, {}},
        {"the service cannot be reached",
         []() -> std::optional<platform::PromptStandingNow> {
             throw std::runtime_error("no socket");
         },
         std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        looked.clear();
        PromptAtStart start(c.ask, find);
        const auto prompt = start.onScreen(10s);
        EXPECT_EQ(prompt ? std::optional(prompt->window) : std::nullopt, c.found);
        EXPECT_EQ(looked, c.looked);
    }
}

// A service that answers late: the first show does not wait past its patience and finds no
// prompt; the look after the first frame finds it once the answer came.
TEST(PromptAtStart, AnAnswerThatComesLateIsFoundByALaterLook) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PromptAtStart start(
        [released] {
            released.wait();
            return std::optional(holding(4242));
        },
        [](pid_t process) { return std::optional(Prompt{77, process, "Approve", false}); });
    EXPECT_FALSE(start.onScreen(20ms));
    EXPECT_FALSE(start.onScreen(0ms));
    release.set_value();
    const auto prompt = start.onScreen(10s);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->process, 4242);
    EXPECT_TRUE(start.onScreen(0ms));
}

}  // namespace prompt_at_start_tests
}  // namespace quorvane::window
