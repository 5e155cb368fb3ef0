#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"

namespace quorvane::platform {

// Who stands where in the owner's one queue of prompts: which process the service counts as
// the window and as each enrolled client, and so who may read every request that waits.
// The service decides it from its own records of its callers' connections; the queue only
// orders what it is given, and the keychain endpoint asks this of the processes that wait
// or read on its socket, tells it which of them follow the queue as the window does, and
// names to a reader the processes that claim a place beside it. Every member may be called
// from any thread.
class PromptStanding {
  public:
    // A connection through which its process claims something, for as long as `live`
    // answers true (the connection is open and the process that made it runs).
    struct Claimant {
        const void* connection = nullptr;
        pid_t process = 0;
        std::function<bool()> live;
    };

    virtual ~PromptStanding() = default;

    // Who asks for the running process `process`.
    virtual OwnerPromptQueue::Party partyOf(pid_t process) const = 0;
    // The claimant's process follows the owner's queue: it reads what waits there, as the
    // window does.
    virtual void follows(Claimant claimant) = 0;
    // The connection ended: whatever it claimed goes.
    virtual void forget(const void* connection) = 0;
    // The processes that claim a place beside `reader`, for it to name; none for a reader
    // that does not itself claim the window's place.
    virtual std::vector<StandingProcess> beside(pid_t reader) const = 0;
    // A count that moves with every claim and every forget(): a reader that waits for a
    // change of what beside() says looks at it rather than at the whole.
    virtual std::uint64_t changes() const = 0;
    // The process the service counts as the window now, with its start time in clock ticks
    // since boot (PromptStandingNow's `window` and `windowStarted`); {0, 0} for nobody.
    struct Window {
        pid_t process = 0;
        std::uint64_t started = 0;
    };
    virtual Window standingWindow() const { return {}; }
    // The running processes other than that one whose claim of the window's place is complete
    // (a second window of the owner's opened beside whatever stands there, among any other
    // process that claims it), in the order their claims were complete, at most
    // PromptStandingNow::mostBesideTold of them: what a start of the program looks at on the
    // display, where the window it opened beside a claimant cannot be asked at its socket.
    virtual std::vector<Window> besideTheWindow() const { return {}; }
};

}  // namespace quorvane::platform
