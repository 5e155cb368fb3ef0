#include "QuorvaneCore/broker/OwnerApproval.hpp"

#include <utility>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"

namespace quorvane {

QuorvaneError OwnerApproval::notAskedError() {
    return QuorvaneError::policyDenied(std::string(notAskedMessage));
}

bool OwnerApproval::isNotAsked(const QuorvaneError& error) {
    return error == notAskedError();
}

QuorvaneError OwnerApproval::notAnsweredError() {
    return QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalNotAnswered);
}

bool OwnerApproval::isNotAnswered(const QuorvaneError& error) {
    return error.kind() == QuorvaneError::Kind::approvalDenied &&
           error.ending() == QuorvaneError::Ending::approvalNotAnswered;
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
        return OwnerApproval(hook && hook(details) ? Outcome::approved : Outcome::declined);
    } catch (const QuorvaneError& error) {
        if (isNotAsked(error)) {
            return OwnerApproval(Outcome::notAsked);
        }
        if (isNotAnswered(error)) {
            return OwnerApproval(Outcome::notAnswered);
        }
        if (isCallerLeft(error)) {
            return OwnerApproval(Outcome::callerLeft);
        }
        throw;
    }
}

AuditDecision OwnerApproval::decision(AuditDecision declined) const noexcept {
    return outcome_ == Outcome::notAsked ? AuditDecision::blocked : declined;
}

std::string OwnerApproval::recorded(std::string declinedText) const {
    switch (outcome_) {
        case Outcome::notAsked:
            return std::string(notAskedRecord);
        case Outcome::notAnswered:
            return std::string(notAnsweredRecord);
        case Outcome::callerLeft:
            return std::string(callerLeftRecord);
        case Outcome::approved:
        case Outcome::declined:
            break;
    }
    return declinedText;
}

void OwnerApproval::refuse() const {
    if (outcome_ == Outcome::notAsked) {
        throw notAskedError();
    }
    if (outcome_ == Outcome::notAnswered) {
        throw notAnsweredError();
    }
    if (outcome_ == Outcome::callerLeft) {
        throw callerLeftError();
    }
    throw QuorvaneError::approvalDenied();
}

}  // namespace quorvane
