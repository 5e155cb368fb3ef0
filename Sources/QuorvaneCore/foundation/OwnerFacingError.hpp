#pragma once

#include <exception>
#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

// The common base of the core's area errors: the vault format, the sealed vault store
// (records, attachments, import, presence, the deletion queue) and the account client.
// QuorvaneError stays apart; this base is for the errors that keep their own cases and
// payloads. Each carries, fixed when it is made, the sentence the owner is shown for it
// and a kind from QuorvaneError's list, which reads the same way (policyDenied is a
// refusal, approvalDenied an owner who did not confirm, and so on).
//
// The owner sentence is what Redactor::publicError shows, so it may reach an agent, a
// receipt or an audit event. It is built from fixed text, numbers, the system's own
// names and identifiers the system has checked; a value offered from outside (an
// identifier that failed its check, a cell of an imported file, another device's name),
// a path or a system message never enters it, even where the error's own description
// names it for the caller. For most cases the two texts are the same.
class OwnerFacingError : public std::exception {
  public:
    using Kind = QuorvaneError::Kind;

    Kind errorKind() const noexcept { return kind_; }
    const std::string& ownerSentence() const noexcept { return ownerSentence_; }
    // The owner sentence, unless the area error describes itself otherwise.
    const char* what() const noexcept override { return ownerSentence_.c_str(); }

  protected:
    OwnerFacingError(Kind kind, std::string ownerSentence);
    // Copied and moved only as part of an area error, never sliced off one.
    OwnerFacingError(const OwnerFacingError&) = default;
    OwnerFacingError(OwnerFacingError&&) = default;
    OwnerFacingError& operator=(const OwnerFacingError&) = default;
    OwnerFacingError& operator=(OwnerFacingError&&) = default;

  private:
    Kind kind_;
    std::string ownerSentence_;
};

}  // namespace quorvane
