#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane {

// The Qt main thread, where every prompt is shown.
struct MainThread {
    MainThread() = delete;

    // Whether the caller runs on the application's main thread.
    static bool isCurrent();
    // Queues `job` to run on the main thread, after the jobs queued before it. Without an
    // application object the job is dropped.
    static void post(std::function<void()> job);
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
