#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvaneWindow/desktop/OtherWindows.hpp"

namespace quorvane::window {

// Whose prompt holds the owner's screen as the window starts, as the broker service says:
// asked on a thread of its own as the start begins, so that the answer is there by the time
// the window first shows, which then comes up below that prompt and leaves the keyboard where
// it is. A prompt the service lists is shown by the process that holds the owner's turn, as a
// prompt it does not list is (a run's approval): a dialog of that process on the display is
// the prompt on screen, and a dialog of any other process counts for nothing, whatever it
// calls itself.
class PromptAtStart {
  public:
    // Asks the service; none where no service keeps the queue or it cannot say.
    using Ask = std::function<std::optional<platform::PromptStandingNow>()>;
    // Finds the dialog of a process where the owner sees it on the display
    // (OtherWindows::inView).
    using Find = std::function<std::optional<desktop::OtherWindows::Prompt>(pid_t process)>;

    PromptAtStart(Ask ask, Find find);
    // Waits for the question, which the service answers within its own limit.
    ~PromptAtStart();
    PromptAtStart(const PromptAtStart&) = delete;
    PromptAtStart& operator=(const PromptAtStart&) = delete;

    // The dialog of the process that holds the owner's turn, as the display shows it now,
    // once the service answered, waited for at most `within`; none while nobody holds the
    // turn, where the answer has not come, or where that process (never this one) shows no
    // dialog here.
    std::optional<desktop::OtherWindows::Prompt> onScreen(std::chrono::milliseconds within);
    // The process that holds the owner's turn, as the service answered: 0 for nobody, for
    // this process, or while the answer has not come.
    pid_t turnHolder();

  private:
    Find find_;
    std::mutex mutex_;
    std::condition_variable told_;
    bool answered_ = false;
    pid_t turn_ = 0;
    std::thread thread_;
};

}  // namespace quorvane::window
