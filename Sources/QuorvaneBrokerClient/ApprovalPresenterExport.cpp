#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"

#include <utility>

#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"

namespace quorvane {

ApprovalPresenterExport::ApprovalPresenterExport(BrokerApprove approve, BrokerPair pair,
                                                 std::shared_ptr<platform::OwnerPrompt> ownerPrompt)
    : approve_(std::move(approve)), pair_(std::move(pair)), ownerPrompt_(std::move(ownerPrompt)) {}

bool ApprovalPresenterExport::presentApproval(std::optional<std::string_view> text,
                                              const PromptWithdrawal& withdrawal) const {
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
    } catch (...) {
        return false;
    }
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

platform::IPCAnswer ApprovalPresenterExport::answer(platform::IPCIncomingCall& call) const {
    const PromptWithdrawal withdrawal(call.cancellation);
    switch (brokerCallbackFromSelectorName(call.method).value_or(BrokerCallback{-1})) {
        case BrokerCallback::presentApproval:
            return platform::IPCAnswer{presentApproval(platform::bodyText(call.body), withdrawal),
                                       std::nullopt};
        case BrokerCallback::presentPairing:
            return platform::IPCAnswer{nullptr,
                                       presentPairing(platform::bodyText(call.body), withdrawal)};
        case BrokerCallback::presentOwnerAuthentication: {
            auto owner = presentOwnerAuthentication(platform::bodyText(call.body), withdrawal);
            platform::IPCAnswer answer{OwnerAuthenticationWire::outcomeWord(owner.outcome),
                                       std::nullopt};
            if (owner.outcome == platform::OwnerPrompt::Outcome::entered) {
                answer.sensitiveBody = std::move(owner.passphrase);
            }
            return answer;
        }
    }
    return platform::IPCAnswer{};
}

}  // namespace quorvane
