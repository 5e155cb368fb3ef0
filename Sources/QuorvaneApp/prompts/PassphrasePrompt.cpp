#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"

#include <memory>
#include <string>
#include <utility>

#include "QuorvaneApp/prompts/DialogModule.hpp"
#include "QuorvaneApp/prompts/KeptApprovalTurn.hpp"
#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneApp/prompts/OwnerDialogs.hpp"
#include "QuorvaneApp/prompts/PromptClosing.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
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

thread_local std::optional<platform::OwnerPrompt::Outcome> lastAnswer;

}  // namespace

std::optional<platform::OwnerPrompt::Outcome> PassphrasePrompt::lastAnswerOnThisThread() {
    return lastAnswer;
}

void PassphrasePrompt::forgetOnThisThread() {
    lastAnswer.reset();
}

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
    Answer answer = askOnce(reason, withdrawal);
    lastAnswer = answer.outcome;
    return answer;
}

platform::OwnerPrompt::Answer PassphrasePrompt::askOnce(
    const std::string& reason, const platform::PromptWithdrawal* withdrawal) {
    if (!displayAvailable_) {
        return {};
    }
    if (!DialogModule::usable()) {
        return askFallback(reason, withdrawal);
    }
    auto gaveUp = std::make_shared<platform::IPCCancellation>();
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    Answer cancelled;
    cancelled.outcome = Outcome::cancelled;
    if (withdrawal != nullptr) {
        withdrawal->onWithdrawn([gaveUp] { gaveUp->cancel(); });
    }
    std::optional<Answer> answer;
    // Whether the prompt was on screen: one that gave way and cannot have its turn again is
    // one nobody answered, never a cancel. It is asked again under the code it showed.
    bool shown = false;
    std::string shownCode;
    for (;;) {
        auto pending = std::make_shared<PendingAnswer<Answer>>();
        gaveUp->onCancel([pending] { pending->abandon(); });
        // Touched on the main thread only.
        auto closing = std::make_shared<PromptClosing>();
        // The owner's turn of the session's one queue of prompts: the one the service that
        // asks gave, the one of the approval this goes on with, or one this process waits
        // for now.
        std::optional<platform::HeldPromptTurn> held;
        platform::PromptTurn turn =
            withdrawal != nullptr ? withdrawal->turn() : platform::PromptTurn{};
        if (!turn.given()) {
            held = KeptApprovalTurn::take();
            try {
                if (!held) {
                    held = platform::Keychain::system()->takePromptTurn(deadline, gaveUp);
                }
            } catch (...) {
                held.reset();
            }
            if (!held) {
                if (gaveUp->cancelled()) {
                    return cancelled;
                }
                // Shown before, it gave way to other requests' prompts and its turn did not
                // come again in time; never shown, nobody was asked.
                Answer unanswered;
                unanswered.outcome = shown ? Outcome::timedOutAfterGivingWay : Outcome::unavailable;
                return unanswered;
            }
            if (shown) {
                held->nameRequest(shownCode);
            }
            turn = held->prompt();
            held->onLapse([pending] { pending->abandon(); });
        }
        shown = true;
        shownCode = turn.requestCode;
        // One fact a line, each line one bounded run, whoever wrote the reason; then what
        // the turn says of it.
        PromptContent content = ApprovalTexts::passphraseContent(reason);
        ApprovalTexts::withTurn(content, turn, true);
        MainThread::post([content = std::move(content), turn, pending, closing] {
            OwnerDialogs* dialogs = DialogModule::current();
            if (dialogs == nullptr) {
                // Unavailable: the asking thread turns to the fallback.
                pending->answer(Answer{});
                return;
            }
            // Among the prompts this process shows until it is answered.
            auto shown = std::make_shared<platform::ShownPrompts::Entry>(
                platform::ShownPrompts::ofThisProcess().add(
                    turn.number, platform::PromptKind::passphrase, {}, turn.requestCode));
            dialogs->showPassphrase(
                content, std::make_unique<TypingMemory>(),
                [pending, shown](bool entered, std::span<const std::uint8_t> typed) {
                    shown->end();
                    Answer answer;
                    answer.outcome = Outcome::cancelled;
                    if (entered) {
                        answer.outcome = Outcome::entered;
                        answer.passphrase = platform::SecureBytes(typed);
                    }
                    pending->answer(std::move(answer));
                },
                closing, turn);
        });
        answer = pending->wait(deadline);
        if (!answer) {
            MainThread::post([closing] { closing->close(); });
            // Its turn lapsed before the owner answered: it is asked again on its next one.
            if (held && held->lapsed() && !gaveUp->cancelled() &&
                std::chrono::steady_clock::now() < deadline) {
                continue;
            }
            if (!gaveUp->cancelled() && std::chrono::steady_clock::now() >= deadline) {
                // Shown until its time ran out and answered by nobody: no one cancelled it.
                Answer unanswered;
                unanswered.outcome = Outcome::timedOut;
                return unanswered;
            }
            return cancelled;
        }
        if (held) {
            // A typed passphrase goes on with its request: where this thread said a prompt of
            // its own may follow, the notice that the request stopped short shows on this
            // same turn, under the code the owner has just seen twice.
            const bool entered = answer->outcome == Outcome::entered;
            if (!entered || !KeptApprovalTurn::keep(*held)) {
                held->end(entered);
            }
        }
        break;
    }
    if (answer->outcome == Outcome::unavailable) {
        return askFallback(reason, withdrawal);
    }
    return std::move(*answer);
}

}  // namespace quorvane
