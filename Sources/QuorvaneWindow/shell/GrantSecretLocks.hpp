#pragma once

#include <functional>
#include <vector>

namespace quorvane::GrantSecretLocks {

// A lock handler: forgets the grant secrets it caches, then calls `done` once with whether
// the lock was confirmed. The window's models register theirs; the rail footer's lock, the
// lock signals, stealth mode and quit run them.
using Handler = std::function<void(std::function<void(bool confirmed)> done)>;

// Runs `handlers` one after another, each once the one before has answered, every one of
// them even after one refused; then `finished` with whether all confirmed (an empty list
// confirms). A handler that answers twice counts once.
void runInOrder(std::vector<Handler> handlers, std::function<void(bool allConfirmed)> finished);

}  // namespace quorvane::GrantSecretLocks
