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

OwnerApproval OwnerApproval::ask(const std::function<bool(const ApprovalDetails&)>& hook,
                                 const ApprovalDetails& details) {
    try {
        return OwnerApproval(hook && hook(details) ? Outcome::approved : Outcome::declined);
    } catch (const QuorvaneError& error) {
        if (isNotAsked(error)) {
            return OwnerApproval(Outcome::notAsked);
        }
        throw;
    }
}

AuditDecision OwnerApproval::decision(AuditDecision declined) const noexcept {
    return outcome_ == Outcome::notAsked ? AuditDecision::blocked : declined;
}

std::string OwnerApproval::recorded(std::string declinedText) const {
    return outcome_ == Outcome::notAsked ? std::string(notAskedRecord) : std::move(declinedText);
}

void OwnerApproval::refuse() const {
    if (outcome_ == Outcome::notAsked) {
        throw notAskedError();
    }
    throw QuorvaneError::approvalDenied();
}

}  // namespace quorvane
