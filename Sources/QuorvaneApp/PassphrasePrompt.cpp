/*
 * Asks the owner for a passphrase from a worker thread and blocks that thread until there is an
 * answer, a withdrawal or the end of the time limit. The dialog lives on the main thread, so two
 * shared objects link the sides: one carries the answer back, the other lets the waiter close the
 * dialog. The queued job holds both by shared pointer, because it can outlive the call.
 */
#include "QuorvaneApp/PassphrasePrompt.hpp"

#include <memory>
#include <utility>

#include "QuorvaneApp/DialogModule.hpp"
#include "QuorvaneApp/MainThread.hpp"
#include "QuorvaneApp/OwnerDialogs.hpp"
#include "QuorvaneApp/PromptClosing.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

PassphrasePrompt::PassphrasePrompt(bool displayAvailable, std::chrono::milliseconds limit)
    : displayAvailable_(displayAvailable), limit_(limit) {}

bool PassphrasePrompt::isAvailable() const {
    return displayAvailable_ && DialogModule::usable();
}

platform::OwnerPrompt::Answer PassphrasePrompt::askPassphrase(const std::string& reason) {
    return ask(reason, nullptr);
}

platform::OwnerPrompt::Answer PassphrasePrompt::askPassphraseUntilWithdrawn(
    const std::string& reason, const platform::PromptWithdrawal& withdrawal) {
    return ask(reason, &withdrawal);
}

// Call this off the main thread: the wait blocks the caller, and the job that shows the dialog
// could not start while the main thread sat in it.
platform::OwnerPrompt::Answer PassphrasePrompt::ask(const std::string& reason,
                                                    const platform::PromptWithdrawal* withdrawal) {
    if (!displayAvailable_) {
        return {};
    }
    auto pending = std::make_shared<PendingAnswer<Answer>>();
    // Touched on the main thread only.
    auto closing = std::make_shared<PromptClosing>();
    // Fixed before the job is queued, so time spent behind earlier jobs counts against the limit
    // too.
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    if (withdrawal != nullptr) {
        withdrawal->onWithdrawn([pending] { pending->abandon(); });
    }
    MainThread::post([reason = platform::text::singleLine(reason), pending, closing] {
        OwnerDialogs* dialogs = DialogModule::current();
        if (dialogs == nullptr) {
            // Unavailable, as without a display.
            pending->answer(Answer{});
            return;
        }
        dialogs->showPassphrase(
            reason,
            [pending](bool entered, std::span<const std::uint8_t> typed) {
                Answer answer;
                answer.outcome = Outcome::cancelled;
                // The flag decides, not the length of the typed bytes: an empty passphrase that
                // was confirmed still comes back as entered.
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
        // Reached by timeout and withdrawal alike. This job runs after the one above, so it closes
        // a dialog already on screen, or marks one still being made to end at once. The answer
        // that closing produces is dropped, since the wait has been given up.
        MainThread::post([closing] { closing->close(); });
        Answer cancelled;
        cancelled.outcome = Outcome::cancelled;
        return cancelled;
    }
    return std::move(*answer);
}

}  // namespace quorvane
