#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

struct ApprovalDetails;

// How a request's approval through the owner's prompt came out: approved; declined (the
// owner's no, or a prompt that ended unanswered before its time was up); not answered, when
// the prompt was shown and nobody answered it before its time ran out (an approve hook says so
// by throwing notAnsweredError(), and the request is recorded and refused as that, never as
// the owner's no), also when it gave way to other requests' prompts and was waiting for its
// turn again as its time ran out (notAnsweredAfterGivingWay, which says both); or never asked,
// when no prompt could be shown in time: the owner's prompts were taken until the request
// could wait no longer, as many of its caller's requests waited already as may, or the call's
// own time for an answer ran out first (notAskedInItsOwnTime). An approve hook says the last
// by throwing notAskedError() (or notAskedInItsOwnTimeError()). A verb records a request that was never
// asked as blocked, with notAskedRecord, and refuses it with that error, never as the owner's
// no: the owner decided nothing.
class OwnerApproval {
  public:
    enum class Outcome { approved, declined, notAnswered, notAsked, callerLeft,
                         notAnsweredAfterGivingWay, notAskedInItsOwnTime };

    static constexpr std::string_view notAskedMessage =
        "The owner was not asked in time, so nothing was done: other requests held the "
        "owner's prompts until this one could wait no longer. Ask again later.";
    // The call itself gave the owner's answer too little time (its own bound, shorter than
    // the service's): no other request need have held anything.
    static constexpr std::string_view notAskedInItsOwnTimeMessage =
        "The owner was not asked, so nothing was done: this call's own time for the owner's "
        "answer ran out before a prompt could be shown. Ask again, allowing more time.";
    static constexpr std::string_view notAskedRecord =
        "Not asked: no prompt could be shown to the owner in time, so nothing was done.";

    // How the receipt of an approval prompt nobody answered in time begins; it goes on with
    // "; nothing was done." (notAnsweredRecord) or, once the prompt gave way to others', with
    // what OwnerAuthenticating::gaveWayRecord says.
    static constexpr std::string_view notAnsweredPrefix =
        "Quorvane's approval prompt was not answered in time";
    static constexpr std::string_view notAnsweredRecord =
        "Quorvane's approval prompt was not answered in time; nothing was done.";

    // A caller that stopped waiting (it hung up, or gave up on its call) while its approval
    // prompt was up: nobody is left to tell, and the owner said nothing.
    static constexpr std::string_view callerLeftMessage =
        "The request ended before Quorvane's approval prompt was answered. Nothing was done.";
    static constexpr std::string_view callerLeftRecord =
        "The caller stopped waiting before Quorvane's approval prompt was answered; nothing "
        "was done.";

    // What the approve hook throws for a request it never showed: while others held the
    // owner's prompts, or once the call's own time ran out.
    static QuorvaneError notAskedError();
    static QuorvaneError notAskedInItsOwnTimeError();
    static bool isNotAsked(const QuorvaneError& error);
    // What the approve hook throws for a prompt it showed that nobody answered before its time
    // ran out: an approvalDenied told as that, and, `afterGivingWay`, as one that gave way to
    // other requests' prompts and waited for its turn again when its time ran out.
    static QuorvaneError notAnsweredError(bool afterGivingWay = false);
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
    // `declined` and notAnsweredRecord (or, after giving way, its longer form) for a prompt
    // nobody answered in time, and callerLeftRecord for one whose caller stopped waiting;
    // blocked and notAskedRecord for a request the owner never saw. The decisions are those
    // every receipt log holds already; what the owner's lists call them is
    // recordedOutcome()'s.
    AuditDecision decision(AuditDecision declined = AuditDecision::denied) const noexcept;
    std::string recorded(std::string declinedText) const;

    // What a recorded refusal says came of its prompt, from its decision (a refusal's) and how
    // its words begin, as every build wrote them: notAnswered for a prompt (the approval's or
    // the passphrase's) nobody answered in time, callerLeft for one whose caller stopped
    // waiting, notAsked for a request never shown to the owner; none for any other line.
    static std::optional<Outcome> recordedOutcome(AuditDecision decision,
                                                  std::string_view result) noexcept;
    // The refusal: approvalDenied for the owner's no, notAnsweredError() for a prompt nobody
    // answered in time, callerLeftError() for one whose caller left, notAskedError() for
    // one never shown.
    [[noreturn]] void refuse() const;

  private:
    Outcome outcome_;
};

}  // namespace quorvane
