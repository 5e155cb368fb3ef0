#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

struct ApprovalDetails;

// How a request's approval through the owner's prompt came out: approved; declined (the
// owner's no, or a prompt that ended unanswered before its time was up); not answered, when
// the prompt stayed up until its time ran out and nobody answered it (an approve hook says so
// by throwing notAnsweredError(), and the request is recorded and refused as that, never as
// the owner's no); or never asked, when no prompt could be
// shown in time: the owner's prompts were taken until the request could wait no longer, or
// as many of its caller's requests waited already as may. An approve hook says the last by
// throwing notAskedError(). A verb records a request that was never asked as blocked, with
// notAskedRecord, and refuses it with notAskedError(), never as the owner's no: the owner
// decided nothing.
class OwnerApproval {
  public:
    enum class Outcome { approved, declined, notAnswered, notAsked, callerLeft };

    static constexpr std::string_view notAskedMessage =
        "The owner was not asked in time, so nothing was done: other requests held the "
        "owner's prompts until this one could wait no longer. Ask again later.";
    static constexpr std::string_view notAskedRecord =
        "Not asked: no prompt could be shown to the owner in time, so nothing was done.";

    static constexpr std::string_view notAnsweredRecord =
        "Quorvane's approval prompt was not answered in time; nothing was done.";

    // A caller that stopped waiting (it hung up, or gave up on its call) while its approval
    // prompt was up: nobody is left to tell, and the owner said nothing.
    static constexpr std::string_view callerLeftMessage =
        "The request ended before Quorvane's approval prompt was answered. Nothing was done.";
    static constexpr std::string_view callerLeftRecord =
        "The caller stopped waiting before Quorvane's approval prompt was answered; nothing "
        "was done.";

    // What the approve hook throws for a request it never showed.
    static QuorvaneError notAskedError();
    static bool isNotAsked(const QuorvaneError& error);
    // What the approve hook throws for a prompt it showed until its time ran out, answered by
    // nobody: an approvalDenied told as that.
    static QuorvaneError notAnsweredError();
    static bool isNotAnswered(const QuorvaneError& error);
    // What the approve hook throws when the caller stopped waiting before anyone answered.
    static QuorvaneError callerLeftError();
    static bool isCallerLeft(const QuorvaneError& error);

    // Asks through `hook`; an error other than notAskedError() goes through unchanged.
    static OwnerApproval ask(const std::function<bool(const ApprovalDetails&)>& hook,
                             const ApprovalDetails& details);

    explicit OwnerApproval(Outcome outcome) : outcome_(outcome) {}

    Outcome outcome() const noexcept { return outcome_; }
    bool approved() const noexcept { return outcome_ == Outcome::approved; }
    // What a refusal is recorded as: `declined` and `declinedText` for the owner's no;
    // `declined` and notAnsweredRecord for a prompt nobody answered in time, and
    // callerLeftRecord for one whose caller stopped waiting; blocked and notAskedRecord for
    // a request the owner never saw.
    AuditDecision decision(AuditDecision declined = AuditDecision::denied) const noexcept;
    std::string recorded(std::string declinedText) const;
    // The refusal: approvalDenied for the owner's no, notAnsweredError() for a prompt nobody
    // answered in time, callerLeftError() for one whose caller left, notAskedError() for
    // one never shown.
    [[noreturn]] void refuse() const;

  private:
    Outcome outcome_;
};

}  // namespace quorvane
