#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"

#include <utility>

#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"

namespace quorvane {

ApprovalPresenterExport::ApprovalPresenterExport(BrokerApprove approve, BrokerPair pair)
    : approve_(std::move(approve)), pair_(std::move(pair)) {}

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

platform::IPCAnswer ApprovalPresenterExport::answer(platform::IPCIncomingCall& call) const {
    const PromptWithdrawal withdrawal(call.cancellation);
    switch (brokerCallbackFromSelectorName(call.method).value_or(BrokerCallback{-1})) {
        case BrokerCallback::presentApproval:
            return platform::IPCAnswer{presentApproval(platform::bodyText(call.body), withdrawal),
                                       std::nullopt};
        case BrokerCallback::presentPairing:
            return platform::IPCAnswer{nullptr,
                                       presentPairing(platform::bodyText(call.body), withdrawal)};
    }
    return platform::IPCAnswer{};
}

}  // namespace quorvane
