#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"

#include <memory>
#include <utility>

#include "QuorvaneApp/prompts/DialogModule.hpp"
#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneApp/prompts/OwnerDialogs.hpp"
#include "QuorvaneApp/prompts/PromptClosing.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

namespace {

// The dialog's field types into secure memory of the application's own: as much as the
// keyring takes, so that anything longer is refused rather than kept.
class TypingMemory final : public OwnerDialogs::SecretBuffer {
  public:
    TypingMemory() : bytes_(platform::TerminalOwnerPrompt::longestPassphrase) {}
    std::span<std::uint8_t> bytes() override { return bytes_.mutableView(); }

  private:
    platform::SecureBytes bytes_;
};

}  // namespace

PassphrasePrompt::PassphrasePrompt(bool displayAvailable, std::chrono::milliseconds limit,
                                   std::shared_ptr<platform::OwnerPrompt> fallback)
    : displayAvailable_(displayAvailable), limit_(limit), fallback_(std::move(fallback)) {}

bool PassphrasePrompt::isAvailable() const {
    return displayAvailable_ &&
           (DialogModule::usable() || (fallback_ != nullptr && fallback_->isAvailable()));
}

platform::OwnerPrompt::Answer PassphrasePrompt::askFallback(
    const std::string& reason, const platform::PromptWithdrawal* withdrawal) {
    if (fallback_ == nullptr) {
        return {};
    }
    return withdrawal != nullptr ? fallback_->askPassphraseUntilWithdrawn(reason, *withdrawal)
                                 : fallback_->askPassphrase(reason);
}

platform::OwnerPrompt::Answer PassphrasePrompt::askPassphrase(const std::string& reason) {
    return ask(reason, nullptr);
}

platform::OwnerPrompt::Answer PassphrasePrompt::askPassphraseUntilWithdrawn(
    const std::string& reason, const platform::PromptWithdrawal& withdrawal) {
    return ask(reason, &withdrawal);
}

platform::OwnerPrompt::Answer PassphrasePrompt::ask(const std::string& reason,
                                                    const platform::PromptWithdrawal* withdrawal) {
    if (!displayAvailable_) {
        return {};
    }
    if (!DialogModule::usable()) {
        return askFallback(reason, withdrawal);
    }
    auto pending = std::make_shared<PendingAnswer<Answer>>();
    // Touched on the main thread only.
    auto closing = std::make_shared<PromptClosing>();
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    if (withdrawal != nullptr) {
        withdrawal->onWithdrawn([pending] { pending->abandon(); });
    }
    // One fact a line, each line one bounded run, whoever wrote the reason.
    MainThread::post([reason = ApprovalTexts::passphraseContent(reason), pending, closing] {
        OwnerDialogs* dialogs = DialogModule::current();
        if (dialogs == nullptr) {
            // Unavailable: the asking thread turns to the fallback.
            pending->answer(Answer{});
            return;
        }
        dialogs->showPassphrase(
            reason, std::make_unique<TypingMemory>(),
            [pending](bool entered, std::span<const std::uint8_t> typed) {
                Answer answer;
                answer.outcome = Outcome::cancelled;
                if (entered) {
                    answer.outcome = Outcome::entered;
                    answer.passphrase = platform::SecureBytes(typed);
                }
                pending->answer(std::move(answer));
            },
            closing);
    });
    auto answer = pending->wait(deadline);
    if (!answer) {
        MainThread::post([closing] { closing->close(); });
        Answer cancelled;
        cancelled.outcome = Outcome::cancelled;
        return cancelled;
    }
    if (answer->outcome == Outcome::unavailable) {
        return askFallback(reason, withdrawal);
    }
    return std::move(*answer);
}

}  // namespace quorvane
