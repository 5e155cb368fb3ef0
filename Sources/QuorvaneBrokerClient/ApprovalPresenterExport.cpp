#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"

namespace quorvane {

ApprovalPresenterExport::ApprovalPresenterExport(BrokerApprove approve, BrokerPair pair,
                                                 std::shared_ptr<platform::OwnerPrompt> ownerPrompt,
                                                 BrokerNotice notice)
    : approve_(std::move(approve)),
      pair_(std::move(pair)),
      ownerPrompt_(std::move(ownerPrompt)),
      notice_(std::move(notice)) {}

bool ApprovalPresenterExport::presentApproval(std::optional<std::string_view> text,
                                              const PromptWithdrawal& withdrawal,
                                              bool* unanswered) const {
    std::optional<ApprovalDetails> details;
    try {
        details = BrokerWire::decode<ApprovalWire>(text).details();
    } catch (...) {
        // A malformed approval is answered no, and nobody is asked.
        return false;
    }
    if (!approve_) {
        return false;
    }
    try {
        return approve_(*details, withdrawal);
    } catch (const QuorvaneError& error) {
        if (unanswered != nullptr) {
            *unanswered = OwnerApproval::isNotAnswered(error);
        }
    } catch (...) {
    }
    return false;
}

std::optional<std::string> ApprovalPresenterExport::presentPairing(
    std::optional<std::string_view> text, const PromptWithdrawal& withdrawal) const {
    if (!pair_) {
        return std::nullopt;
    }
    std::optional<PairingSheetDetails> details;
    try {
        details = BrokerWire::decode<PairingSheetDetails>(text);
    } catch (...) {
        return std::nullopt;
    }
    try {
        auto reply = pair_(*details, withdrawal);
        if (!reply) {
            return std::nullopt;
        }
        return BrokerWire::encode(*reply);
    } catch (...) {
        return std::nullopt;
    }
}

platform::OwnerPrompt::Answer ApprovalPresenterExport::presentOwnerAuthentication(
    std::optional<std::string_view> text, const PromptWithdrawal& withdrawal) const {
    using Outcome = platform::OwnerPrompt::Outcome;
    platform::OwnerPrompt::Answer unavailable;
    unavailable.outcome = Outcome::unavailable;
    if (!ownerPrompt_) {
        return unavailable;
    }
    std::optional<OwnerAuthenticationWire> wire;
    try {
        wire = BrokerWire::decode<OwnerAuthenticationWire>(text);
    } catch (...) {
        return unavailable;
    }
    try {
        if (!ownerPrompt_->isAvailable()) {
            return unavailable;
        }
        // The service names the owner action only for a prompt that tells nothing but what
        // that action wrote; the window's prompt then knows it as that action's.
        std::optional<platform::PromptForOwnerAction> action;
        if (wire->action) {
            action.emplace(*wire->action);
        }
        auto answer = ownerPrompt_->askPassphraseUntilWithdrawn(wire->reason, withdrawal);
        if (withdrawal.withdrawn()) {
            // Typed for a call that has ended: it is wiped here and reaches nobody.
            answer.passphrase.clear();
            answer.outcome = Outcome::cancelled;
        }
        return answer;
    } catch (...) {
        return unavailable;
    }
}

bool ApprovalPresenterExport::presentNotice(std::optional<std::string_view> text,
                                            const PromptWithdrawal& withdrawal) const {
    if (!notice_) {
        return false;
    }
    std::optional<ApprovalNoticeWire> wire;
    try {
        wire = BrokerWire::decode<ApprovalNoticeWire>(text);
    } catch (...) {
        return false;
    }
    try {
        notice_(wire->approval.details(), wire->sentence, withdrawal);
        return true;
    } catch (...) {
        return false;
    }
}

platform::IPCAnswer ApprovalPresenterExport::answer(platform::IPCIncomingCall& call) const {
    const auto callback = brokerCallbackFromSelectorName(call.method);
    if (callback == BrokerCallback::presentWaiting) {
        // A count for a prompt of this connection's, shown while its turn lasts.
        if (call.value.is_object()) {
            const auto turn = call.value.value("turn", nlohmann::json());
            const auto waiting = call.value.value("waiting", nlohmann::json());
            if (turn.is_number_unsigned() && waiting.is_number_unsigned()) {
                // Each count runs on a thread of its own, in no set order: the call's number
                // says which the service sent last.
                counts_->update(turn.get<std::uint64_t>(),
                                static_cast<std::size_t>(
                                    std::min<std::uint64_t>(waiting.get<std::uint64_t>(), 9999)),
                                call.id);
            }
        }
        return platform::IPCAnswer{};
    }
    if (callback == BrokerCallback::raisePrompt) {
        // The owner asked, from the window, to see the prompt of this turn again: this
        // process brings it to the front when it shows one there, and answers nothing.
        const auto turn =
            call.value.is_object() ? call.value.value("turn", nlohmann::json()) : nlohmann::json();
        if (turn.is_number_unsigned()) {
            platform::ShownPrompts::ofThisProcess().raise(turn.get<std::uint64_t>());
        }
        return platform::IPCAnswer{};
    }
    // The turn of the owner's queue the service gave the prompt; none from a service that
    // gave none, whose prompt then waits for a turn of its own.
    const platform::PromptTurn turn = platform::decodePromptTurn(call.value);
    counts_->add(turn);
    const PromptWithdrawal withdrawal(call.cancellation, turn);
    switch (callback.value_or(BrokerCallback{-1})) {
        case BrokerCallback::presentApproval: {
            bool unanswered = false;
            const bool approved =
                presentApproval(platform::bodyText(call.body), withdrawal, &unanswered);
            return platform::IPCAnswer{approved,
                                       unanswered ? std::optional<std::string>(
                                                        UnansweredPromptWire::document())
                                                  : std::nullopt};
        }
        case BrokerCallback::presentPairing:
            return platform::IPCAnswer{nullptr,
                                       presentPairing(platform::bodyText(call.body), withdrawal)};
        case BrokerCallback::presentOwnerAuthentication: {
            auto owner = presentOwnerAuthentication(platform::bodyText(call.body), withdrawal);
            platform::IPCAnswer answer{OwnerAuthenticationWire::outcomeWord(owner.outcome),
                                       OwnerAuthenticationWire::outcomeDocument(owner.outcome)};
            if (owner.outcome == platform::OwnerPrompt::Outcome::entered) {
                answer.sensitiveBody = std::move(owner.passphrase);
            }
            return answer;
        }
        case BrokerCallback::presentNotice:
            return platform::IPCAnswer{presentNotice(platform::bodyText(call.body), withdrawal),
                                       std::nullopt};
        case BrokerCallback::presentWaiting:
        case BrokerCallback::raisePrompt:
            break;
    }
    return platform::IPCAnswer{};
}

}  // namespace quorvane
