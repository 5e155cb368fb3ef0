#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

// A run's caller stopping it while the run waits at its own prompts: SIGTERM, SIGHUP (its
// terminal closed) or SIGINT withdraws the prompt on screen, which then ends as one whose
// caller stopped waiting and is recorded as that before the process goes, ended by the
// same signal (endAsStopped). Before the prompts and once they are answered, those signals
// end the process at once, as they always did. One a process, while it is in scope.
class StopsAtThePrompts {
  public:
    StopsAtThePrompts();
    ~StopsAtThePrompts();
    StopsAtThePrompts(const StopsAtThePrompts&) = delete;
    StopsAtThePrompts& operator=(const StopsAtThePrompts&) = delete;

    // From here on a stop withdraws the prompts instead of ending the process.
    void begin();
    // The prompts are over: a stop ends the process at once again. False when a stop came
    // first, whose prompt's answer is then not to be used.
    bool end();
    // The signal that stopped the run at its prompts; 0 while none did.
    int stopped() const;
    // Runs `withdraw` once, on the thread that sees the stop, when one comes at the prompts
    // (at once when one came already).
    void onStop(std::function<void()> withdraw);
    // Ends the process by the signal that stopped it at its prompts, once what it came to is
    // recorded and printed; returns when none did.
    void endAsStopped() const;

    // The passphrase prompt `inner` asked so that a stop withdraws it: it then answers
    // callerLeft, and so does one asked after a stop.
    std::shared_ptr<platform::OwnerPrompt> withdrawing(
        std::shared_ptr<platform::OwnerPrompt> inner);

  private:
    void watch();

    int pipe_[2] = {-1, -1};
    std::thread watcher_;
    mutable std::mutex mutex_;
    bool atThePrompts_ = false;
    int stopped_ = 0;
    std::vector<std::function<void()>> withdrawals_;
};

}  // namespace quorvane
