#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneApp/prompts/ApprovalSerializer.hpp"
#include "QuorvaneApp/prompts/PromptClosing.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"

namespace quorvane {

struct ApprovalDetails;
struct PairingSheetDetails;
struct PairingSheetReply;

// The owner's point of consent: the approval and pairing prompts of one broker user,
// shown as modal dialogs on the main thread, and the serializer that keeps them one at
// a time. Every process or component that holds a broker makes its own.
//
// The words are composed first (ApprovalTexts, pure); the dialogs only show them.
class NativeApproval {
  public:
    using ApprovalAnswer = std::function<void(bool approved)>;
    using PairingAnswer = std::function<void(std::optional<PairingSheetReply> reply)>;

    // `signedOutDisclosure` leads every prompt's text when set. A fresh serializer (idle,
    // no one waiting) comes with the approval.
    explicit NativeApproval(std::optional<std::string> signedOutDisclosure = std::nullopt,
                            PromptDateStyle dates = {});
    NativeApproval(const NativeApproval&) = delete;
    NativeApproval& operator=(const NativeApproval&) = delete;

    // The words its prompts show.
    const ApprovalTexts& texts() const noexcept { return texts_; }
    ApprovalSerializer& serializer() noexcept { return serializer_; }

    // Main thread only. Shown through the dialog module (see DialogModule); where no
    // prompt can be shown, `done` answers no at once. Each is shown on `turn` of the
    // owner's one queue of prompts, which the caller holds.
    // Shows the approval prompt, modal, in front; `done` runs once with true only when the
    // owner chose "Approve" (any other ending, `closing` included, is a no).
    void present(const ApprovalDetails& details, ApprovalAnswer done,
                 std::shared_ptr<PromptClosing> closing = nullptr,
                 const platform::PromptTurn& turn = {}) const;
    // Shows the pairing prompt; `done` runs once with the two fields exactly as typed when
    // the person chose "Pair", with nothing otherwise.
    void presentPairing(const PairingSheetDetails& details, PairingAnswer done,
                        std::shared_ptr<PromptClosing> closing = nullptr,
                        const platform::PromptTurn& turn = {}) const;
    // Tells the owner that the request of `details`, which the owner approved, did not go
    // through, and why; `done` runs once when the notice is closed.
    void presentNotice(const ApprovalDetails& details, const std::string& sentence,
                       std::function<void()> done, std::shared_ptr<PromptClosing> closing = nullptr,
                       const platform::PromptTurn& turn = {}) const;

  private:
    const ApprovalTexts texts_;
    ApprovalSerializer serializer_;
};

}  // namespace quorvane
