#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneApp/prompts/KeptApprovalTurn.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane {

namespace {

// The owner's turn for a prompt that no service gave one: the one queue of the owner's
// session, reached through this process's keychain (the service's, or this process's own).
std::optional<platform::HeldPromptTurn> ownTurn(
    std::chrono::steady_clock::time_point deadline,
    const std::shared_ptr<platform::IPCCancellation>& gaveUp) {
    try {
        return platform::Keychain::system()->takePromptTurn(deadline, gaveUp);
    } catch (...) {
        return std::nullopt;
    }
}

// One request through the approval's serializer, the owner's turn and its prompt. `show`
// presents the prompt on the main thread and hands its answer on. A refused slot or turn
// answers `refused` without a prompt; a request whose caller already gave up gives its slot
// straight back. `wentOn` says of an answer whether the owner went on with the request,
// which then keeps the next turn for its own next prompt where the queue is this process's
// own, and keeps the turn itself where this thread said a prompt of its own follows
// (KeptApprovalTurn); a prompt asked where such a turn is kept shows on it. A turn of the
// service's queue that lapses before the owner answers takes the prompt down, and the
// request waits for its next turn to show it again; one that cannot have its turn again once
// it was shown comes to no answer, as one nobody answered, never to `refused`. `course`, when
// given, says whether a prompt was shown at all, and whether it had given way and waited for
// its turn again when it came to no answer. `code`, when given, is the request's own code,
// which a turn this process takes shows in place of the one the queue drew.
struct PromptCourse {
    bool shown = false;
    bool waitingAgain = false;
};
template <class Answer, class Show, class WentOn>
std::optional<Answer> throughThePrompt(const std::shared_ptr<NativeApproval>& approval,
                                       std::chrono::milliseconds timeLimit,
                                       const ApprovalCallbacks::Withdrawal& withdrawal,
                                       Answer refused, const platform::PromptTurn& given,
                                       Show show, WentOn wentOn, PromptCourse* course = nullptr,
                                       const std::optional<std::string>& code = std::nullopt) {
    PromptCourse unread;
    PromptCourse& went = course != nullptr ? *course : unread;
    auto slot = std::make_shared<PendingAnswer<bool>>();
    auto gaveUp = std::make_shared<platform::IPCCancellation>();
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    if (withdrawal) {
        withdrawal([slot, gaveUp] {
            slot->abandon();
            gaveUp->cancel();
        });
    }
    // First this approval's own slot, on the main thread.
    MainThread::post([approval, slot] {
        approval->serializer().acquire([approval, slot](bool holdsSlot) {
            slot->answer(holdsSlot);
            if (holdsSlot && slot->abandoned()) {
                // The caller gave up first: the slot goes straight back.
                approval->serializer().release();
            }
        });
    });
    const auto holdsSlot = slot->wait(deadline);
    if (!holdsSlot) {
        return std::nullopt;
    }
    if (!*holdsSlot) {
        return refused;
    }
    const auto release = [approval] {
        MainThread::post([approval] { approval->serializer().release(); });
    };
    for (;;) {
        auto pending = std::make_shared<PendingAnswer<Answer>>();
        gaveUp->onCancel([pending] { pending->abandon(); });
        // Touched on the main thread only.
        auto closing = std::make_shared<PromptClosing>();
        // Then the owner's turn, unless the service that asks gave it already.
        std::optional<platform::HeldPromptTurn> held;
        platform::PromptTurn turn = given;
        if (!turn.given()) {
            held = KeptApprovalTurn::take();
            if (!held) {
                held = ownTurn(deadline, gaveUp);
            }
            if (!held) {
                release();
                if (went.shown && !gaveUp->cancelled()) {
                    // It gave way and could not have its turn again: nobody answered it.
                    went.waitingAgain = true;
                    return std::nullopt;
                }
                if (gaveUp->cancelled() || std::chrono::steady_clock::now() >= deadline) {
                    return std::nullopt;
                }
                return refused;
            }
            if (code) {
                held->nameRequest(*code);
            }
            turn = held->prompt();
            held->onLapse([pending] { pending->abandon(); });
        }
        went.shown = true;
        MainThread::post([approval, pending, closing, turn, show]() mutable {
            show(*approval, closing, turn,
                 [pending](Answer answer) { pending->answer(std::move(answer)); });
        });
        auto answer = pending->wait(deadline);
        if (!answer) {
            MainThread::post([closing] { closing->close(); });
            if (held && held->lapsed() && !gaveUp->cancelled() &&
                std::chrono::steady_clock::now() < deadline) {
                continue;
            }
        }
        release();
        if (held) {
            const bool goesOn = answer && wentOn(*answer);
            if (!goesOn || !KeptApprovalTurn::keep(*held)) {
                held->end(goesOn);
            }
        }
        return answer;
    }
}

}  // namespace

ApprovalCallbacks::ApprovalCallbacks(std::shared_ptr<NativeApproval> approval,
                                     bool displayAvailable, std::chrono::milliseconds timeLimit)
    : approval_(std::move(approval)), displayAvailable_(displayAvailable), timeLimit_(timeLimit) {}

bool ApprovalCallbacks::approve(const ApprovalDetails& details, const Withdrawal& withdrawal,
                                const platform::PromptTurn& turn) const {
    if (!displayAvailable_) {
        return false;
    }
    PromptCourse course;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
    const auto answer = throughThePrompt<bool>(
        approval_, timeLimit_, withdrawal, false, turn,
        [details](const NativeApproval& approval, const std::shared_ptr<PromptClosing>& closing,
                  const platform::PromptTurn& shown, std::function<void(bool)> done) {
            approval.present(details, std::move(done), closing, shown);
        },
        [](bool approved) { return approved; }, &course, details.requestCode);
    if (!course.shown) {
        // No prompt came to the owner (no slot or turn in time): not the owner's no.
        throw OwnerApproval::notAskedError();
    }
    if (!answer && (course.waitingAgain || std::chrono::steady_clock::now() >= deadline)) {
        // Shown and answered by nobody before its time was over, on screen or waiting for its
        // turn again after giving way: not the owner's no either.
        throw OwnerApproval::notAnsweredError(course.waitingAgain);
    }
    return answer.value_or(false);
}

std::optional<PairingSheetReply> ApprovalCallbacks::pair(const PairingSheetDetails& details,
                                                         const Withdrawal& withdrawal,
                                                         const platform::PromptTurn& turn) const {
    if (!displayAvailable_) {
        return std::nullopt;
    }
    using Reply = std::optional<PairingSheetReply>;
    const auto answer = throughThePrompt<Reply>(
        approval_, timeLimit_, withdrawal, std::nullopt, turn,
        [details](const NativeApproval& approval, const std::shared_ptr<PromptClosing>& closing,
                  const platform::PromptTurn& shown, std::function<void(Reply)> done) {
            approval.presentPairing(details, std::move(done), closing, shown);
        },
        [](const Reply& reply) { return reply.has_value(); });
    return answer ? *answer : std::nullopt;
}

void ApprovalCallbacks::notice(const ApprovalDetails& details, const std::string& sentence,
                               const Withdrawal& withdrawal,
                               const platform::PromptTurn& turn) const {
    if (!displayAvailable_) {
        return;
    }
    (void)throughThePrompt<bool>(
        approval_, timeLimit_, withdrawal, false, turn,
        [details, sentence](const NativeApproval& approval,
                            const std::shared_ptr<PromptClosing>& closing,
                            const platform::PromptTurn& shown, std::function<void(bool)> done) {
            approval.presentNotice(details, sentence, [done] { done(true); }, closing, shown);
        },
        [](bool) { return false; }, nullptr, details.requestCode);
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
        try {
            return callbacks.approve(details, withdrawalOf(withdrawal), withdrawal.turn());
        } catch (const QuorvaneError& error) {
            if (OwnerApproval::isNotAnswered(error)) {
                // Told beside the no, so that the service knows it for nobody's answer.
                throw;
            }
            // The service's answer is yes or no: a prompt never shown here is no.
            return false;
        }
    };
}

BrokerPair ApprovalCallbacks::servicePair() const {
    return [callbacks = *this](const PairingSheetDetails& details,
                               const PromptWithdrawal& withdrawal) {
        return callbacks.pair(details, withdrawalOf(withdrawal), withdrawal.turn());
    };
}

BrokerNotice ApprovalCallbacks::serviceNotice() const {
    return [callbacks = *this](const ApprovalDetails& details, const std::string& sentence,
                               const PromptWithdrawal& withdrawal) {
        callbacks.notice(details, sentence, withdrawalOf(withdrawal), withdrawal.turn());
    };
}

}  // namespace quorvane
