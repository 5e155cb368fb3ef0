#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// Where one owner prompt stands in the owner's one queue of prompts (OwnerPromptQueue):
// which turn it is, the short code of the request it asks for, whether it follows that
// request's own approval or comes right after another request's prompt, and how many
// requests wait behind it, which changes while it is shown.
//
// Defined here whole: the dialog module, which links none of the libraries below the
// application, reads it too.
namespace quorvane::platform {

// How many requests wait behind the prompt on screen. Set from the thread that hears of
// a change; whoever shows the count listens. Thread-safe.
class PromptWaiting {
  public:
    explicit PromptWaiting(std::size_t count = 0) : count_(count) {}

    std::size_t count() const {
        std::lock_guard guard(mutex_);
        return count_;
    }
    void set(std::size_t count) { tell(count, std::nullopt); }
    // The count as its sender told it, `told` being the number the sender gave that
    // telling, higher for each later one. Each telling may be read on a thread of its own,
    // and so in another order than it was sent: one sent before the count set last is
    // older, and dropped.
    void set(std::size_t count, std::uint64_t told) { tell(count, told); }
    // Replaces the listener; an empty one stops listening. It runs on the thread that sets
    // the count, never while the count's lock is held, and hears the counts in the order
    // they were set; it may read the count, never set it.
    void listen(std::function<void(std::size_t)> listener) {
        std::lock_guard guard(mutex_);
        listener_ = std::move(listener);
    }

  private:
    void tell(std::size_t count, std::optional<std::uint64_t> told) {
        // One at a time, listener and all: of two counts set at once, the listener never
        // hears the one set first last.
        std::lock_guard telling(telling_);
        std::function<void(std::size_t)> listener;
        {
            std::lock_guard guard(mutex_);
            if (told) {
                if (told_ && *told <= *told_) {
                    return;
                }
                told_ = told;
            }
            if (count == count_) {
                return;
            }
            count_ = count;
            listener = listener_;
        }
        if (listener) {
            listener(count);
        }
    }

    std::mutex telling_;
    mutable std::mutex mutex_;
    std::size_t count_;
    // The number of the latest telling set.
    std::optional<std::uint64_t> told_;
    std::function<void(std::size_t)> listener_;
};

struct PromptTurn {
    // What the owner answered just before this prompt.
    enum class Follows {
        // Nothing within the last moments.
        nothing,
        // The approval of this same request, which the owner gave: this prompt goes on
        // with it (its passphrase, the notice that it did not run).
        itsApproval,
        // The prompt of another request.
        anotherRequest,
    };

    // The queue's count of turns; 0 for a prompt no queue gave a turn to.
    std::uint64_t number = 0;
    // The request's short code, the same on each of its prompts; empty without a queue.
    std::string requestCode;
    Follows follows = Follows::nothing;
    // Never null once the turn is given.
    std::shared_ptr<PromptWaiting> waiting;

    bool given() const noexcept { return number != 0; }
};

}  // namespace quorvane::platform
