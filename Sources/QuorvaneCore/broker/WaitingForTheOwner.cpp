/*
 * Writes and recognises the sentences that say a request is waiting for the owner, and words the
 * audit entry when its caller leaves. The fixed prefixes are the only link between the two sides:
 * `sentence` puts one in front, and `of` and `approvedRequestCode` look for it again.
 */
#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"

#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"

namespace quorvane {

namespace {

// The words between the passphrase's prompt and the request's code in an approval's sentence.
constexpr std::string_view approvedRequest = "the owner approved request ";

}  // namespace

std::string WaitingForTheOwner::sentence(Prompt prompt, std::string_view waiting) {
    return std::string(prompt == Prompt::approval ? approvalPrefix : passphrasePrefix) +
           std::string(waiting);
}

// Code "AB-12" gives the passphrase prefix, "the owner approved request AB-12: " and then
// `waiting`. The code is not checked here; one containing a colon would be cut short when read
// back.
std::string WaitingForTheOwner::approved(std::string_view requestCode, std::string_view waiting) {
    return sentence(Prompt::passphrase,
                    std::string(approvedRequest) + std::string(requestCode) + ": " +
                        std::string(waiting));
}

std::optional<std::string> WaitingForTheOwner::approvedRequestCode(std::string_view result) {
    const std::string head = std::string(passphrasePrefix) + std::string(approvedRequest);
    if (!result.starts_with(head)) {
        return std::nullopt;
    }
    const std::string_view rest = result.substr(head.size());
    const std::size_t end = rest.find(':');
    // Without a colon this takes the whole rest, and the `npos` test below rejects it. A code of
    // 16 characters passes; 17, or any lower-case letter, does not.
    const std::string_view code = rest.substr(0, end);
    // A code is a few capitals, digits and a hyphen; anything else is no code of ours.
    constexpr std::size_t longestCode = 16;
    if (end == std::string_view::npos || code.empty() || code.size() > longestCode ||
        code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(code);
}

// A sentence made by `approved` reads as a passphrase prompt, since it starts with that prefix.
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
    const bool delivery = operation == runOperation;
    Ending ending;
    ending.decision = delivery ? AuditDecision::runtimeDenied : AuditDecision::denied;
    // `+` binds tighter than `?:`, so the "nothing was" ending is joined to the passphrase record
    // only; the approval record is used as it stands.
    ending.result = prompt == Prompt::approval
                        ? std::string(OwnerApproval::callerLeftRecord)
                        : std::string(OwnerAuthenticating::passphraseCallerLeftRecord) + "; " +
                              (delivery ? "nothing was delivered." : "nothing was done.");
    return ending;
}

}  // namespace quorvane
