/*
 * Keeps a bounded list of waits, oldest first, with every change made under one mutex. An arrival
 * is refused, appended, or let in at the cost of the wait that OwnerPromptQueue::givingWay picks,
 * which is then cancelled. The number admit() hands back is what end() later removes the wait by.
 */
#include "QuorvanePlatform/PromptWaits.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace quorvane::platform {

PromptWaits::PromptWaits(std::size_t most, std::size_t mostPerProcess)
    : most_(most), mostPerProcess_(mostPerProcess) {}

std::optional<std::uint64_t> PromptWaits::admit(const OwnerPromptQueue::Party& party,
                                                std::int64_t process,
                                                std::shared_ptr<IPCCancellation> ended) {
    std::shared_ptr<IPCCancellation> ending;
    std::uint64_t id = 0;
    {
        std::lock_guard guard(mutex_);
        const auto ofProcess = std::count_if(waits_.begin(), waits_.end(), [&](const Wait& wait) {
            return wait.process == process;
        });
        // This cap is tested before the shared one, so a process at its limit is refused even
        // while places are free: with mostPerProcess_ at 2, its third wait gets none.
        if (static_cast<std::size_t>(ofProcess) >= mostPerProcess_) {
            return std::nullopt;
        }
        if (waits_.size() >= most_) {
            std::vector<std::pair<OwnerPromptQueue::Party, std::int64_t>> held;
            held.reserve(waits_.size());
            for (const Wait& wait : waits_) {
                // Same order as waits_, since the index givingWay answers with is used as a
                // position in that list.
                held.emplace_back(wait.party, wait.process);
            }
            const auto giving = OwnerPromptQueue::givingWay(held, party, process);
            if (!giving) {
                return std::nullopt;
            }
            auto gone = std::next(waits_.begin(), static_cast<std::ptrdiff_t>(*giving));
            ending = std::move(gone->ended);
            waits_.erase(gone);
        }
        id = nextID_++;
        waits_.push_back(Wait{id, party, process, std::move(ended)});
    }
    // Outside the lock: whatever waits on it may come back here.
    if (ending) {
        ending->cancel();
    }
    return id;
}

void PromptWaits::end(std::uint64_t id) {
    std::lock_guard guard(mutex_);
    // A wait that already gave way matches nothing here, and numbers are not reused, so its late
    // end() removes no other wait.
    std::erase_if(waits_, [id](const Wait& wait) { return wait.id == id; });
}

}  // namespace quorvane::platform
