/*
 * Chains the lock handlers through their answers: each first answer calls `step` again, which
 * starts the next handler or, past the last, reports the combined result.
 */
#include "QuorvaneWindow/shell/GrantSecretLocks.hpp"

#include <cstddef>
#include <memory>
#include <utility>

namespace quorvane {

namespace grant_secret_locks {

struct Run : std::enable_shared_from_this<Run> {
    std::vector<GrantSecretLocks::Handler> handlers;
    std::function<void(bool)> finished;
    std::size_t next = 0;
    bool confirmed = true;

    void step() {
        if (next >= handlers.size()) {
            if (finished) {
                auto done = std::move(finished);
                finished = nullptr;
                done(confirmed);
            }
            return;
        }
        // `next` advances before the call, as a handler may answer at once and re-enter `step`.
        GrantSecretLocks::Handler handler = handlers[next++];
        // Once `runInOrder` returns, this reference, held by the pending answer, keeps the run
        // alive.
        auto self = shared_from_this();
        auto answered = std::make_shared<bool>(false);
        auto done = [self, answered](bool ok) {
            if (*answered) {
                return;
            }
            *answered = true;
            // Answers of true, false, true end as false.
            self->confirmed = self->confirmed && ok;
            self->step();
        };
        if (handler) {
            handler(std::move(done));
        } else {
            // An empty handler counts as confirmed.
            done(true);
        }
    }
};

}  // namespace grant_secret_locks

void GrantSecretLocks::runInOrder(std::vector<Handler> handlers,
                                  std::function<void(bool allConfirmed)> finished) {
    auto run = std::make_shared<grant_secret_locks::Run>();
    run->handlers = std::move(handlers);
    run->finished = std::move(finished);
    run->step();
}

}  // namespace quorvane
