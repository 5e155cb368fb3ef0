#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"

#include <utility>

#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"

namespace quorvane {

namespace {

// One request through the serializer and its prompt, on the main thread. `show` presents
// the prompt and hands its answer on; a refused slot answers `refused` without a prompt,
// and a request whose caller already gave up gives its slot straight back.
template <class Answer, class Show>
std::optional<Answer> throughThePrompt(const std::shared_ptr<NativeApproval>& approval,
                                       std::chrono::milliseconds timeLimit,
                                       const ApprovalCallbacks::Withdrawal& withdrawal,
                                       Answer refused, Show show) {
    auto pending = std::make_shared<PendingAnswer<Answer>>();
    // Touched on the main thread only.
    auto closing = std::make_shared<PromptClosing>();
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    if (withdrawal) {
        withdrawal([pending] { pending->abandon(); });
    }
    MainThread::post([approval, pending, closing, refused, show = std::move(show)]() mutable {
        approval->serializer().acquire(
            [approval, pending, closing, refused, show = std::move(show)](bool holdsSlot) mutable {
                if (!holdsSlot) {
                    pending->answer(std::move(refused));
                    return;
                }
                if (pending->abandoned()) {
                    approval->serializer().release();
                    return;
                }
                show(*approval, closing, [approval, pending](Answer answer) {
                    approval->serializer().release();
                    pending->answer(std::move(answer));
                });
            });
    });
    auto answer = pending->wait(deadline);
    if (!answer) {
        MainThread::post([closing] { closing->close(); });
    }
    return answer;
}

}  // namespace

ApprovalCallbacks::ApprovalCallbacks(std::shared_ptr<NativeApproval> approval,
                                     bool displayAvailable, std::chrono::milliseconds timeLimit)
    : approval_(std::move(approval)), displayAvailable_(displayAvailable), timeLimit_(timeLimit) {}

bool ApprovalCallbacks::approve(const ApprovalDetails& details,
                                const Withdrawal& withdrawal) const {
    if (!displayAvailable_) {
        return false;
    }
    const auto answer = throughThePrompt<bool>(
        approval_, timeLimit_, withdrawal, false,
        [details](const NativeApproval& approval, const std::shared_ptr<PromptClosing>& closing,
                  std::function<void(bool)> done) {
            approval.present(details, std::move(done), closing);
        });
    return answer.value_or(false);
}

std::optional<PairingSheetReply> ApprovalCallbacks::pair(const PairingSheetDetails& details,
                                                         const Withdrawal& withdrawal) const {
    if (!displayAvailable_) {
        return std::nullopt;
    }
    using Reply = std::optional<PairingSheetReply>;
    const auto answer = throughThePrompt<Reply>(
        approval_, timeLimit_, withdrawal, std::nullopt,
        [details](const NativeApproval& approval, const std::shared_ptr<PromptClosing>& closing,
                  std::function<void(Reply)> done) {
            approval.presentPairing(details, std::move(done), closing);
        });
    return answer ? *answer : std::nullopt;
}

QuorvaneBroker::ApproveHook ApprovalCallbacks::approveHook() const {
    return
        [callbacks = *this](const ApprovalDetails& details) { return callbacks.approve(details); };
}

QuorvaneBroker::PairingSheetHook ApprovalCallbacks::pairHook() const {
    return
        [callbacks = *this](const PairingSheetDetails& details) { return callbacks.pair(details); };
}

namespace {

ApprovalCallbacks::Withdrawal withdrawalOf(const PromptWithdrawal& withdrawal) {
    return [withdrawal](std::function<void()> withdraw) {
        withdrawal.onWithdrawn(std::move(withdraw));
    };
}

}  // namespace

BrokerApprove ApprovalCallbacks::serviceApprove() const {
    return [callbacks = *this](const ApprovalDetails& details, const PromptWithdrawal& withdrawal) {
        return callbacks.approve(details, withdrawalOf(withdrawal));
    };
}

BrokerPair ApprovalCallbacks::servicePair() const {
    return [callbacks = *this](const PairingSheetDetails& details,
                               const PromptWithdrawal& withdrawal) {
        return callbacks.pair(details, withdrawalOf(withdrawal));
    };
}

}  // namespace quorvane
