#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

// The open receipts of an action that waits for the owner's answer in one of its own
// prompts, nothing of it done yet: its writer records one before it asks for the approval
// and one once the owner approved, before it asks for the passphrase, and, once the prompts
// are answered and before anything of the action is done, an open receipt without these
// words. So an action whose last receipt waits so and whose process is gone was left by a
// caller that stopped waiting before the prompt was answered: nothing was done, and it is
// closed and shown as that, never as a result that is unknown. No earlier build wrote these
// words, so none of its lines is taken for such a receipt.
struct WaitingForTheOwner {
    enum class Prompt : std::uint8_t { approval, passphrase };

    static constexpr std::string_view approvalPrefix = "Waiting for the owner's approval: ";
    static constexpr std::string_view passphrasePrefix = "Waiting for the owner's passphrase: ";

    // The receipt's sentence: the prompt's words, then what waits ("runtime delivery of 1
    // variable: TOKEN.").
    static std::string sentence(Prompt prompt, std::string_view waiting);
    // The sentence of the receipt written once the owner approved the request its prompts
    // named by `requestCode`, before the passphrase is asked: "Waiting for the owner's
    // passphrase: the owner approved request RQK-9ND: runtime delivery of 1 variable: TOKEN.".
    static std::string approved(std::string_view requestCode, std::string_view waiting);
    // The request code such a sentence names; none for any other sentence (an earlier build's
    // approval named none).
    static std::optional<std::string> approvedRequestCode(std::string_view result);
    // The one writer of these receipts so far: the local runtime delivery, under its
    // operation's name.
    static constexpr std::string_view runOperation = "runtime.env.deliver";
    // What a run the owner approved says it came to where its process ended before its
    // outcome was recorded: its command may have run, and what it did is unknown.
    static constexpr std::string_view approvedRunEnded =
        "You approved this run, and it ended before Quorvane recorded what its command did";
    // The prompt a receipt's sentence says its action waits at; none for any other sentence.
    static std::optional<Prompt> of(std::string_view result) noexcept;

    // What an action of `operation` left waiting at `prompt` by a caller that is gone is
    // closed as: the decision its writer records a refusal of the owner's prompts by, and
    // the sentence its writer would have written had the caller stopped waiting while it
    // still ran.
    struct Ending {
        AuditDecision decision = AuditDecision::denied;
        std::string result;
    };
    static Ending callerGone(std::string_view operation, Prompt prompt);
};

}  // namespace quorvane
