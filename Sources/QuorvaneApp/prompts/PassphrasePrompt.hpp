#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

// The owner's passphrase asked in a dialog: the reason the caller gives, one field whose
// typing is never shown, "OK" and "Cancel". Like the approval callbacks it is asked from
// a worker thread, shown on the main thread through the dialog module, and answers
// `timedOut` when nobody answers within the time limit, `timedOutAfterGivingWay` when, shown
// and left alone, it gave way to other requests' prompts and its turn did not come again in
// time, and `unavailable` when no turn came for it at all. Unavailable where
// there is no display (the process then keeps the terminal prompt); once the dialogs
// turned out unusable after all, it asks through `fallback` (the prompt it replaced) as
// if no display had been there.
class PassphrasePrompt final : public platform::OwnerPrompt {
  public:
    static constexpr std::string_view windowTitle = "Quorvane passphrase";
    static constexpr std::string_view fieldLabel = "Quorvane passphrase:";
    // How the prompt is answered from the keyboard, as it says above its buttons.
    static constexpr std::string_view keysLine =
        "Return or Alt+O sends the passphrase, Alt+C or Escape cancels; Tab moves to the "
        "buttons.";
    // Shorter than a broker call that may wait for the owner, so that the call's caller
    // hears that nobody answered.
    static std::chrono::milliseconds timeLimit() noexcept {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            BrokerContract::promptLimitForProcess());
    }

    explicit PassphrasePrompt(bool displayAvailable, std::chrono::milliseconds limit = timeLimit(),
                              std::shared_ptr<platform::OwnerPrompt> fallback = nullptr);

    // How the owner answered the last passphrase asked for on the calling thread, until
    // forgotten: the road that asked after an approval learns whether the owner went on
    // with it. None when none was asked since.
    static std::optional<Outcome> lastAnswerOnThisThread();
    static void forgetOnThisThread();

    bool isAvailable() const override;
    Answer askPassphrase(const std::string& reason) override;
    // The dialog closes, as a cancel, once the asking call is withdrawn.
    Answer askPassphraseUntilWithdrawn(const std::string& reason,
                                       const platform::PromptWithdrawal& withdrawal) override;

  private:
    Answer ask(const std::string& reason, const platform::PromptWithdrawal* withdrawal);
    Answer askOnce(const std::string& reason, const platform::PromptWithdrawal* withdrawal);
    Answer askFallback(const std::string& reason, const platform::PromptWithdrawal* withdrawal);

    bool displayAvailable_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<platform::OwnerPrompt> fallback_;
};

}  // namespace quorvane
