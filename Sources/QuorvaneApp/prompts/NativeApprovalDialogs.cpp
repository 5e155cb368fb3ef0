#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvaneApp/prompts/DialogModule.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneApp/prompts/OwnerDialogs.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane {

namespace {

// An operation by the title the window gives it, so the prompt and the window's rows and
// receipts name one action alike, in words, whether a provider's or the broker's own.
std::string operationTitle(std::string_view operation) {
    return ReceiptLine::operationTitle(operation);
}

// `done`, which also ends the prompt's place among those this process shows (what the
// owner's window lists of it, and how it is brought forward).
template <class... Answer>
std::function<void(Answer...)> listedWhileShown(std::function<void(Answer...)> done,
                                                const platform::PromptTurn& turn,
                                                platform::PromptKind kind,
                                                const std::string& subject) {
    auto entry = std::make_shared<platform::ShownPrompts::Entry>(
        platform::ShownPrompts::ofThisProcess().add(turn.number, kind, subject,
                                                    turn.requestCode));
    return [entry, done = std::move(done)](Answer... answer) {
        entry->end();
        done(std::move(answer)...);
    };
}

}  // namespace

NativeApproval::NativeApproval(std::optional<std::string> signedOutDisclosure,
                               PromptDateStyle dates)
    : texts_(std::move(signedOutDisclosure), std::move(dates), operationTitle) {}

// The words are composed by ApprovalTexts; the dialog module only shows them.

void NativeApproval::present(const ApprovalDetails& details, ApprovalAnswer done,
                             std::shared_ptr<PromptClosing> closing,
                             const platform::PromptTurn& turn) const {
    if (closing && closing->isClosed()) {
        done(false);
        return;
    }
    OwnerDialogs* dialogs = DialogModule::current();
    if (dialogs == nullptr) {
        done(false);
        return;
    }
    dialogs->showApproval(
        texts_.approvalPrompt(details, turn),
        listedWhileShown(std::move(done), turn, platform::PromptKind::approval, details.operation),
        std::move(closing), turn);
}

void NativeApproval::presentPairing(const PairingSheetDetails& details, PairingAnswer done,
                                    std::shared_ptr<PromptClosing> closing,
                                    const platform::PromptTurn& turn) const {
    if (closing && closing->isClosed()) {
        done(std::nullopt);
        return;
    }
    OwnerDialogs* dialogs = DialogModule::current();
    if (dialogs == nullptr) {
        done(std::nullopt);
        return;
    }
    dialogs->showPairing(texts_.pairingPrompt(details, turn),
                         listedWhileShown(std::move(done), turn, platform::PromptKind::pairing, {}),
                         std::move(closing), turn);
}

void NativeApproval::presentNotice(const ApprovalDetails& details, const std::string& sentence,
                                   std::function<void()> done,
                                   std::shared_ptr<PromptClosing> closing,
                                   const platform::PromptTurn& turn) const {
    OwnerDialogs* dialogs = (closing && closing->isClosed()) ? nullptr : DialogModule::current();
    if (dialogs == nullptr) {
        done();
        return;
    }
    dialogs->showNotice(
        texts_.noticePrompt(details, sentence, turn),
        listedWhileShown(std::move(done), turn, platform::PromptKind::notice, details.operation),
        std::move(closing), turn);
}

}  // namespace quorvane
