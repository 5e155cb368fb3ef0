#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"

#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"

namespace quorvane {

namespace {

// The one writer of these receipts so far, the local runtime delivery, under its operation's
// name: it records a refusal as runtimeDenied, and says of a passphrase it was not given that
// nothing was delivered.
constexpr std::string_view runtimeDelivery = "runtime.env.deliver";

}  // namespace

std::string WaitingForTheOwner::sentence(Prompt prompt, std::string_view waiting) {
    return std::string(prompt == Prompt::approval ? approvalPrefix : passphrasePrefix) +
           std::string(waiting);
}

std::optional<WaitingForTheOwner::Prompt> WaitingForTheOwner::of(std::string_view result) noexcept {
    if (result.starts_with(approvalPrefix)) {
        return Prompt::approval;
    }
    if (result.starts_with(passphrasePrefix)) {
        return Prompt::passphrase;
    }
    return std::nullopt;
}

WaitingForTheOwner::Ending WaitingForTheOwner::callerGone(std::string_view operation,
                                                          Prompt prompt) {
    const bool delivery = operation == runtimeDelivery;
    Ending ending;
    ending.decision = delivery ? AuditDecision::runtimeDenied : AuditDecision::denied;
    ending.result = prompt == Prompt::approval
                        ? std::string(OwnerApproval::callerLeftRecord)
                        : std::string(OwnerAuthenticating::passphraseCallerLeftRecord) + "; " +
                              (delivery ? "nothing was delivered." : "nothing was done.");
    return ending;
}

}  // namespace quorvane
