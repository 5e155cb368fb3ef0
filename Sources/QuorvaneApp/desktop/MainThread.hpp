#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane {

class OwnerDialogs;

// The main thread, where every prompt is shown. A command-line mode serves it with a
// loop of its own until a prompt opens the dialogs' application, whose event loop then
// serves it; jobs keep their order across the change.
struct MainThread {
    MainThread() = delete;

    // Queues `job` to run on the main thread, after the jobs queued before it. Without a
    // loop (none opened, or the last one has ended) the job is dropped.
    static void post(std::function<void()> job);

    // Opens the loop: from here on posted jobs wait for `serve`.
    static void open();
    // On the main thread: runs the posted jobs in order until a job calls `stop`; once a
    // job handed the thread to the dialogs, their application's loop serves from then
    // on, until `stop`. The loop is closed when this returns.
    static void serve();
    // From a job on the main thread: `serve` returns once this job has.
    static void stop();
    // From the main thread: the jobs still waiting, and every later one, run on the loop
    // of the dialogs' application.
    static void handOver(OwnerDialogs& dialogs);
    // Whether the calling thread is the process's main thread, the one it started with.
    static bool isCurrent();
};

// One answer that the main thread gives and another thread waits for, within a time
// limit. The first answer counts; once the waiter gave up (the limit passed, or its call
// was withdrawn), the answer is abandoned and later ones are dropped.
template <class Answer>
class PendingAnswer {
  public:
    void answer(Answer value) {
        {
            std::lock_guard guard(mutex_);
            if (answer_ || abandoned_) {
                return;
            }
            answer_ = std::move(value);
        }
        changed_.notify_all();
    }
    // Wakes the waiter with nothing.
    void abandon() {
        {
            std::lock_guard guard(mutex_);
            abandoned_ = !answer_;
        }
        changed_.notify_all();
    }
    bool abandoned() const {
        std::lock_guard guard(mutex_);
        return abandoned_;
    }
    // The answer, or nothing once `deadline` passed or the answer was abandoned; an
    // answer that did not come in time is abandoned here. Called once: the answer is
    // handed over, not copied.
    std::optional<Answer> wait(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [this] { return answer_ || abandoned_; });
        if (!answer_) {
            abandoned_ = true;
            return std::nullopt;
        }
        return std::move(answer_);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Answer> answer_;
    bool abandoned_ = false;
};

}  // namespace quorvane
