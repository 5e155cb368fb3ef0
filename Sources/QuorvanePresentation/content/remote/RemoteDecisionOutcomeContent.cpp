/*
 * Turns the outcome of a decision made on a phone into a headline, a body, a symbol and a tone.
 * The copy class picks the words, looking up refusal and cancel codes in two fixed tables, and the
 * content type adds the look and the line about the failed check. Both switch on the same outcome
 * kind, so a new kind needs a case in each.
 */
#include "QuorvanePresentation/content/remote/RemoteDecisionOutcomeContent.hpp"

#include <array>
#include <utility>

namespace quorvane {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Matched by exact code. The array size is written out: a row added without raising it does not
// compile, and a size set too high leaves blank pairs at the end.
constexpr std::array<Pair, 9> refusalSentences{{
    {"unknown_pending",
     "That request had already finished on this computer before your phone's answer arrived. "
     "Nothing was approved."},
    {"deciding_device_unrecognised",
     "The answer was signed by a phone this computer has no pairing record for. Nothing was "
     "approved. Pair the phone again under Devices & MCP clients."},
    {"roster_unavailable",
     "This computer has no recent list of your devices, so it could not check which phone "
     "answered. Nothing was approved. It will retry on its own once it reaches your account."},
    {"decision_replayed",
     "That answer had already been used once. An answer is good for exactly one request, so "
     "this one was refused and nothing was approved."},
    {"presence_unavailable",
     "This computer could not tell whether you were at it, and an approval that arrives from "
     "somewhere else needs that to be certain. Nothing was approved."},
    {"coverage_empty",
     "The projects you chose don't cover anything in this request, so there was nothing to "
     "approve. Nothing was approved."},
    {"request_changed",
     "The request changed on this computer after your phone was asked about it, so the answer no "
     "longer matches it. Nothing was approved."},
    {"digest_mismatch",
     "What your phone answered about does not match what this computer is holding. Nothing was "
     "approved."},
    {"decision_stale", "That answer arrived after the request had expired. Nothing was approved."},
}};

// Used for a code missing from the table above, so an unfamiliar refusal still says that nothing
// was approved.
constexpr std::string_view unnamedCheckSentence =
    "Your phone's answer was refused by a check this version of Quorvane does not have a name "
    "for. Nothing was approved.";

// What the phone was told, as opposed to what happened here. "request_changed", "digest_mismatch"
// and "decision_stale" stand in both tables with different sentences, so the two cannot be merged.
constexpr std::array<Pair, 7> wireSentences{{
    {"decided_locally", "Your phone was told the request had been decided on this computer."},
    {"decided_remotely", "Your phone was told the request had already been decided."},
    {"request_changed", "Your phone was told the request had changed."},
    {"digest_mismatch", "Your phone was told the request did not match."},
    {"decision_stale", "Your phone was told the request had expired."},
    {"agent_abandoned", "Your phone was told the agent had stopped waiting."},
    {"broker_shutdown", "Your phone was told this computer had stopped serving the request."},
}};

}  // namespace

// Always yields a sentence, unlike wireSentence, which may yield none.
std::string RemoteRefusalCopy::sentence(std::string_view refusalCode) {
    for (const auto& [code, sentence] : refusalSentences) {
        if (code == refusalCode) {
            return std::string(sentence);
        }
    }
    return std::string(unnamedCheckSentence);
}

std::optional<std::string> RemoteRefusalCopy::wireSentence(
    const std::optional<std::string>& cancelCode) {
    if (!cancelCode) {
        return std::nullopt;
    }
    for (const auto& [code, sentence] : wireSentences) {
        if (code == *cancelCode) {
            return std::string(sentence);
        }
    }
    // An unknown code adds nothing: the refusal sentence already stands by itself, and this one is
    // only an extra.
    return std::nullopt;
}

RemoteDecisionOutcomeCopy::RemoteDecisionOutcomeCopy(const RemoteDecisionOutcomeProjection& outcome) {
    using Kind = RemoteDecisionOutcomeProjection::Kind;
    std::string suffix;
    // The device's name is preferred and its identifier is the fallback. A device named "Phone A"
    // gives "Approved on Phone A"; with neither known the headline is just "Approved".
    if (outcome.decidingDeviceName) {
        suffix = " on " + *outcome.decidingDeviceName;
    } else if (outcome.decidingDeviceID) {
        suffix = " on " + *outcome.decidingDeviceID;
    }
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (outcome.kind) {
    case Kind::allowedOnce:
        headline = "Approved" + suffix;
        body = "The agent's request was allowed once. Nothing was granted beyond it, and the "
               "next request asks again.";
        break;
    case Kind::grantedPendingArm:
        headline = "Approved" + suffix + " \u2014 waiting for you here";
        body = "A grant was created and authorizes nothing yet. It arms when you confirm it on "
               "this computer, which is the touch below.";
        break;
    case Kind::denied:
        headline = "Declined" + suffix;
        body = "The agent was told the request was denied. Nothing was read, sent or changed.";
        break;
    case Kind::refused:
        // Leaves out the device suffix, because the refusal happened on this computer and not on
        // the phone.
        headline = "Refused on this computer";
        if (outcome.refusedAtCheck) {
            body = "Check " + *outcome.refusedAtCheck + ". ";
        }
        // Appends, since the check may already stand in `body`. Check "4" with "decision_stale" as
        // both reason and cancel code reads: "Check 4. That answer arrived after the request had
        // expired. Nothing was approved. Your phone was told the request had expired."
        body += RemoteRefusalCopy::sentence(outcome.refusalReason.value_or(""));
        if (auto told = RemoteRefusalCopy::wireSentence(outcome.wireCancelReason)) {
            body += " " + *told;
        }
        break;
    case Kind::noDecisionYet:
        headline = "Still waiting for your phone";
        body = "Nothing has been answered yet. The request is still open on this computer and "
               "expires on its own.";
        break;
    }
    isRefusal = outcome.kind == Kind::refused;
    showsProductionChip = outcome.coveredProduction;
}

RemoteDecisionOutcomeContent RemoteDecisionOutcomeContent::of(
    const RemoteDecisionOutcomeProjection& outcome) {
    using Kind = RemoteDecisionOutcomeProjection::Kind;
    // Words come from the copy; the switch below settles only symbol and tone.
    RemoteDecisionOutcomeCopy copy(outcome);
    RemoteDecisionOutcomeContent content;
    switch (outcome.kind) {
    case Kind::allowedOnce:
    // Both approvals look alike, so only the headline and body tell that a grant still waits to be
    // armed.
    case Kind::grantedPendingArm:
        content.symbol = "checkmark.circle.fill";
        content.tone = RemoteOutcomeTone::success;
        break;
    case Kind::denied:
        content.symbol = "hand.raised.fill";
        content.tone = RemoteOutcomeTone::secondary;
        break;
    case Kind::refused:
        content.symbol = "exclamationmark.triangle.fill";
        content.tone = RemoteOutcomeTone::warning;
        break;
    case Kind::noDecisionYet:
        content.symbol = "clock";
        content.tone = RemoteOutcomeTone::info;
        break;
    }
    content.headline = copy.headline;
    content.body = copy.body;
    content.showsProductionChip = copy.showsProductionChip;
    // Depends on the check being present, not on the kind. A missing reason reads "no reason code"
    // on screen and "none" in the spoken line, where the words "reason code" already come before
    // it.
    if (outcome.refusedAtCheck) {
        content.checkLine = "Refused at check " + *outcome.refusedAtCheck + " \u00b7 " +
                            outcome.refusalReason.value_or("no reason code");
        content.checkLineAccessibility = "Refused at check " + *outcome.refusedAtCheck +
                                         ", reason code " +
                                         outcome.refusalReason.value_or("none");
    }
    content.accessibilityLabel = copy.headline + ". " + copy.body;
    return content;
}

}  // namespace quorvane
