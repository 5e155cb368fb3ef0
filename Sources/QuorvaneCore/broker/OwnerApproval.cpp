/*
 * Turns what an approve hook returned or threw into one kept outcome, from which the decision, the
 * receipt text and the error of a refusal are derived. The error builders and their matching tests
 * are two ends of one channel: a hook throws what a builder makes, and ask() recognises it.
 * recordedOutcome() goes the other way, from a stored line's decision and words back to an
 * outcome, so the wording of the records is part of how they are read.
 */
#include "QuorvaneCore/broker/OwnerApproval.hpp"

#include <utility>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"

namespace quorvane {

QuorvaneError OwnerApproval::notAskedError() {
    return QuorvaneError::policyDenied(std::string(notAskedMessage));
}

QuorvaneError OwnerApproval::notAskedInItsOwnTimeError() {
    return QuorvaneError::policyDenied(std::string(notAskedInItsOwnTimeMessage));
}

// The not-asked errors and callerLeftError() are all policyDenied and are told apart by equality
// alone, so their message texts must stay distinct.
bool OwnerApproval::isNotAsked(const QuorvaneError& error) {
    return error == notAskedError() || error == notAskedInItsOwnTimeError();
}

QuorvaneError OwnerApproval::notAnsweredError(bool afterGivingWay) {
    return QuorvaneError::approvalDenied(
        afterGivingWay ? QuorvaneError::Ending::approvalNotAnsweredAfterGivingWay
                       : QuorvaneError::Ending::approvalNotAnswered);
}

// Goes by kind and ending rather than equality, so both forms match. An approvalDenied with any
// other ending does not, and ask() lets it through.
bool OwnerApproval::isNotAnswered(const QuorvaneError& error) {
    const auto ending = error.ending();
    return error.kind() == QuorvaneError::Kind::approvalDenied &&
           (ending == QuorvaneError::Ending::approvalNotAnswered ||
            ending == QuorvaneError::Ending::approvalNotAnsweredAfterGivingWay);
}

QuorvaneError OwnerApproval::callerLeftError() {
    return QuorvaneError::policyDenied(std::string(callerLeftMessage));
}

bool OwnerApproval::isCallerLeft(const QuorvaneError& error) {
    return error == callerLeftError();
}

OwnerApproval OwnerApproval::ask(const std::function<bool(const ApprovalDetails&)>& hook,
                                 const ApprovalDetails& details) {
    try {
        // An empty hook counts as declined, so a request without a prompt is never approved.
        return OwnerApproval(hook && hook(details) ? Outcome::approved : Outcome::declined);
    } catch (const QuorvaneError& error) {
        if (isNotAsked(error)) {
            return OwnerApproval(error == notAskedInItsOwnTimeError() ? Outcome::notAskedInItsOwnTime
                                                                      : Outcome::notAsked);
        }
        if (isNotAnswered(error)) {
            return OwnerApproval(error.ending() ==
                                         QuorvaneError::Ending::approvalNotAnsweredAfterGivingWay
                                     ? Outcome::notAnsweredAfterGivingWay
                                     : Outcome::notAnswered);
        }
        if (isCallerLeft(error)) {
            return OwnerApproval(Outcome::callerLeft);
        }
        // Any other error keeps its own meaning; taking it as declined would record a no the owner
        // never gave.
        throw;
    }
}

// Only the two never-asked outcomes replace the caller's value: notAnswered with the default gives
// denied, notAsked gives blocked. An approved outcome also returns `declined`, so the result means
// something only for a refusal.
AuditDecision OwnerApproval::decision(AuditDecision declined) const noexcept {
    return outcome_ == Outcome::notAsked || outcome_ == Outcome::notAskedInItsOwnTime
               ? AuditDecision::blocked
               : declined;
}

std::string OwnerApproval::recorded(std::string declinedText) const {
    switch (outcome_) {
        case Outcome::notAsked:
        case Outcome::notAskedInItsOwnTime:
            return std::string(notAskedRecord);
        case Outcome::notAnswered:
            return std::string(notAnsweredRecord);
        case Outcome::notAnsweredAfterGivingWay:
            // Must go on beginning with notAnsweredPrefix, by which recordedOutcome() finds it
            // again.
            return std::string(notAnsweredPrefix) + ": " +
                   std::string(OwnerAuthenticating::gaveWayRecord) + "; nothing was done.";
        case Outcome::callerLeft:
            return std::string(callerLeftRecord);
        case Outcome::approved:
        case Outcome::declined:
            break;
    }
    return declinedText;
}

std::optional<OwnerApproval::Outcome> OwnerApproval::recordedOutcome(
    AuditDecision decision, std::string_view result) noexcept {
    switch (decision) {
        case AuditDecision::denied:
        case AuditDecision::blocked:
        case AuditDecision::failed:
        case AuditDecision::runtimeDenied:
        case AuditDecision::humanDenied:
            break;
        default:
            // Whatever a line that went through says, its prompt was answered.
            return std::nullopt;
    }
    // The approval's receipt and the passphrase's, for each ending, as every verb writes
    // them (the passphrase's through OwnerAuthenticating::unlockEnding).
    constexpr std::string_view callerLeftPrefix = "The caller stopped waiting before Quorvane's ";
    // These checks stop the build when a record's wording drifts from the prefix it is looked up
    // by; without them such receipts would silently read as having no outcome.
    static_assert(callerLeftRecord.starts_with(callerLeftPrefix));
    static_assert(OwnerAuthenticating::passphraseCallerLeftRecord.starts_with(callerLeftPrefix));
    static_assert(notAnsweredRecord.starts_with(notAnsweredPrefix));
    constexpr std::string_view notAskedPrefix = "Not asked:";
    static_assert(notAskedRecord.starts_with(notAskedPrefix));
    // A prefix match takes in both endings, so a receipt written for notAnsweredAfterGivingWay
    // reads back as plain notAnswered.
    if (result.starts_with(notAnsweredPrefix) ||
        result.starts_with(OwnerAuthenticating::passphraseNotAnsweredRecord)) {
        return Outcome::notAnswered;
    }
    if (result.starts_with(callerLeftPrefix)) {
        return Outcome::callerLeft;
    }
    // Both never-asked outcomes are written with the same record, so notAskedInItsOwnTime also
    // comes back as notAsked.
    if (result.starts_with(notAskedPrefix)) {
        return Outcome::notAsked;
    }
    return std::nullopt;
}

// Throws the same errors that ask() recognises, so a refusal passed through another hook keeps its
// outcome.
void OwnerApproval::refuse() const {
    if (outcome_ == Outcome::notAsked) {
        throw notAskedError();
    }
    if (outcome_ == Outcome::notAskedInItsOwnTime) {
        throw notAskedInItsOwnTimeError();
    }
    if (outcome_ == Outcome::notAnswered || outcome_ == Outcome::notAnsweredAfterGivingWay) {
        throw notAnsweredError(outcome_ == Outcome::notAnsweredAfterGivingWay);
    }
    if (outcome_ == Outcome::callerLeft) {
        throw callerLeftError();
    }
    // Reached by everything not handled above, approved included, so approved() has to be checked
    // before calling this.
    throw QuorvaneError::approvalDenied();
}

}  // namespace quorvane
