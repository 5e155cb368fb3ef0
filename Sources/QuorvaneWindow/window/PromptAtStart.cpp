/*
 * Asks once, on a worker thread, who holds the owner's turn and keeps the answer under a mutex for
 * two readers. onScreen waits a limited time for it and then looks for that process's dialog,
 * while turnHolder reports what is known so far. The destructor joins the worker.
 */
#include "QuorvaneWindow/window/PromptAtStart.hpp"

#include <unistd.h>

#include <utility>

namespace quorvane::window {

PromptAtStart::PromptAtStart(Ask ask, Find find) : find_(std::move(find)) {
    // thread_ is the last member declared, so the mutex, condition and answer fields already exist
    // when the worker starts.
    thread_ = std::thread([this, ask = std::move(ask)] {
        pid_t turn = 0;
        try {
            if (ask) {
                turn = ask().value_or(platform::PromptStandingNow{}).turn;
            }
        } catch (...) {
            // A service that cannot be reached says nobody holds the turn.
        }
        {
            std::lock_guard guard(mutex_);
            answered_ = true;
            turn_ = turn;
        }
        told_.notify_all();
    });
}

PromptAtStart::~PromptAtStart() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::optional<desktop::OtherWindows::Prompt> PromptAtStart::onScreen(
    std::chrono::milliseconds within) {
    pid_t turn = 0;
    {
        std::unique_lock lock(mutex_);
        // The predicate lets an answer that came before this wait return at once.
        if (!told_.wait_for(lock, within, [this] { return answered_; })) {
            return std::nullopt;
        }
        turn = turn_;
    }
    if (turn <= 0 || turn == ::getpid() || !find_) {
        return std::nullopt;
    }
    return find_(turn);
}

pid_t PromptAtStart::turnHolder() {
    std::lock_guard guard(mutex_);
    return answered_ && turn_ > 0 && turn_ != ::getpid() ? turn_ : 0;
}

}  // namespace quorvane::window
