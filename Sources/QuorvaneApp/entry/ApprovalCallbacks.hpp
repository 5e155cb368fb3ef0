#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/broker/Broker.hpp"

namespace quorvane {

struct ApprovalDetails;
struct PairingSheetDetails;
struct PairingSheetReply;

// The approve and pair callbacks a broker user hands its broker, built the same way
// everywhere over its one NativeApproval. A callback may be called from any thread but
// the main one: it posts the request to the main thread, where it waits for the
// serializer's slot (refused at once when four already wait); then it waits for the
// owner's turn of the session's one queue of prompts, unless the service that asks gave
// the turn already; then the prompt is shown, and the callback blocks its caller until the
// owner answers. When no answer comes within the time limit, or the caller's call is
// withdrawn, the prompt is closed (or never shown) and the answer is no. A turn that lapses
// before the owner answered takes the prompt down until the request's next turn.
//
// Without a display nothing can be shown: every callback answers no at once.
class ApprovalCallbacks {
  public:
    // Shorter than a broker call that may wait for the owner, so that the call's caller
    // hears that nobody answered.
    static std::chrono::milliseconds promptTimeLimit() noexcept {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            BrokerContract::promptLimitForProcess());
    }

    // Runs `withdraw` once, on any thread, when the caller no longer waits for the answer;
    // absent: never withdrawn.
    using Withdrawal = std::function<void(std::function<void()> withdraw)>;

    ApprovalCallbacks(std::shared_ptr<NativeApproval> approval, bool displayAvailable,
                      std::chrono::milliseconds timeLimit = promptTimeLimit());

    // `turn`: the one the service gave the prompt; none given, the prompt waits for one.
    // Throws OwnerApproval::notAskedError() when no prompt could be shown in time (no slot,
    // no turn), and OwnerApproval::notAnsweredError() when the prompt stayed up until its
    // time ran out with nobody answering it: either way the owner decided nothing.
    bool approve(const ApprovalDetails& details, const Withdrawal& withdrawal = {},
                 const platform::PromptTurn& turn = {}) const;
    std::optional<PairingSheetReply> pair(const PairingSheetDetails& details,
                                          const Withdrawal& withdrawal = {},
                                          const platform::PromptTurn& turn = {}) const;
    // Tells the owner that the request of `details`, which the owner approved, did not go
    // through, and why; returns once the owner closed the notice.
    void notice(const ApprovalDetails& details, const std::string& sentence,
                const Withdrawal& withdrawal = {}, const platform::PromptTurn& turn = {}) const;

    // The two as an in-process broker takes them.
    QuorvaneBroker::ApproveHook approveHook() const;
    QuorvaneBroker::PairingSheetHook pairHook() const;
    // The two as the broker service's client takes them: a prompt the service withdraws
    // is closed.
    BrokerApprove serviceApprove() const;
    BrokerPair servicePair() const;
    BrokerNotice serviceNotice() const;

    const std::shared_ptr<NativeApproval>& approval() const noexcept { return approval_; }
    bool displayAvailable() const noexcept { return displayAvailable_; }

  private:
    std::shared_ptr<NativeApproval> approval_;
    bool displayAvailable_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace quorvane
