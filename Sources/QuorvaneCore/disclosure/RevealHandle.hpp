#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvaneCore/disclosure/DisclosureTime.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

namespace quorvane {

// What both reveal handles are: a value handed out at most once, and dropped when
// dismissed or once its window is found elapsed. One mutex makes every operation one
// step, so two callers can never both be handed the value, and the window test and the
// drop cannot be separated. Dropping releases the handle's holder of the value, which
// is zeroed when its last holder lets go.
class SingleRendering {
  public:
    SingleRendering(const SingleRendering&) = delete;
    SingleRendering& operator=(const SingleRendering&) = delete;

    Date expiresAt() const noexcept { return expiresAt_; }

    // Whether the value is still held and its window has not elapsed; a window found
    // elapsed (the end itself counts) drops the value.
    bool isLive();
    bool hasRendered();
    // Whole seconds left, cut toward zero; 0 once the value is gone.
    int remainingSeconds();
    void dismiss();
    // Drops the value if the window has elapsed; whether it dropped it now.
    bool expireIfElapsed();

    // How long the value was on screen, from its rendering to its drop; absent for a value
    // dropped before it was ever rendered.
    using Ended = std::function<void(std::optional<double> secondsShown)>;
    // Calls `ended` once, on the thread that drops the value (at once when it is gone
    // already), outside the handle's lock.
    void whenEnded(Ended ended);

    // The receipt written for this disclosure, so that its line can say how long the value
    // was really shown: its audit event and the name of what was shown. Set once, before
    // the handle is handed out.
    struct Receipt {
        UUID eventID;
        std::string shown;
    };
    const std::optional<Receipt>& receipt() const noexcept { return receipt_; }
    void setReceipt(Receipt receipt) { receipt_ = std::move(receipt); }

  protected:
    // `expiresAt` is `openedAt` plus `window` seconds; refuses a window that
    // disclosureDuration refuses.
    SingleRendering(VaultSecret value, Date openedAt, double window, DisclosureClock clock);
    ~SingleRendering() = default;

    // Runs `body` with the value once: refused with `shownSentence` after an earlier
    // rendering (even once dropped), with `expiredSentence` when the value is gone. The
    // rendering counts even when `body` throws. `body` runs under the handle's lock, so
    // it must not call back into the handle.
    template <class Body>
    decltype(auto) render(std::string_view shownSentence, std::string_view expiredSentence,
                          Body&& body) {
        std::lock_guard guard(mutex_);
        expireIfElapsedLocked();
        if (rendered_) {
            throw QuorvaneError::policyDenied(std::string(shownSentence));
        }
        if (!value_) {
            throw QuorvaneError::policyDenied(std::string(expiredSentence));
        }
        rendered_ = true;
        renderedAt_ = clock_();
        return std::forward<Body>(body)(*value_);
    }

  private:
    bool expireIfElapsedLocked();
    void dropLocked();
    // Calls the ended observer once the value is gone, if it has not been called yet.
    void reportIfEnded();

    const Date expiresAt_;
    const DisclosureClock clock_;
    std::mutex mutex_;
    std::optional<VaultSecret> value_;
    bool rendered_ = false;
    std::optional<Date> renderedAt_;
    std::optional<Date> droppedAt_;
    Ended ended_;
    bool endReported_ = false;
    std::optional<Receipt> receipt_;
};

// One revealed protected field on its way to the owner's reveal window: the only holder
// of the value once the reveal verb returns. It hands the value out once, as text, and
// drops it when dismissed, when its window is found elapsed, or when the verb's timer
// fires. Showing it again takes a new disclosure and a new owner authentication.
class RevealHandle final : public SingleRendering {
  public:
    // The standard reveal window, in seconds.
    static constexpr double defaultWindow = 20;

    static constexpr std::string_view shownSentence =
        "This reveal has already been shown. Authenticate again to reveal it a second time.";
    static constexpr std::string_view expiredSentence =
        "This reveal expired. Authenticate again to reveal it a second time.";

    RevealHandle(UUID itemID, std::string itemLabel, std::string fieldKey, VaultSecret secret,
                 Date openedAt, double window, DisclosureClock clock);

    const UUID& itemID() const noexcept { return itemID_; }
    const std::string& itemLabel() const noexcept { return itemLabel_; }
    const std::string& fieldKey() const noexcept { return fieldKey_; }
    Date openedAt() const noexcept { return openedAt_; }

    // Hands the value to `body` once as text (see VaultSecret::withDisclosureText).
    // After that, and once the value is gone, refuses with QuorvaneError::policyDenied:
    // shownSentence after a rendering, expiredSentence otherwise.
    template <class Body>
    decltype(auto) withRevealedText(Body&& body) {
        return render(shownSentence, expiredSentence,
                      [&](const VaultSecret& secret) -> decltype(auto) {
                          return secret.withDisclosureText(std::forward<Body>(body));
                      });
    }
    // The same single rendering, the text copied into a secret text of the caller's.
    SecretText renderedOnce();

  private:
    const UUID itemID_;
    const std::string itemLabel_;
    const std::string fieldKey_;
    const Date openedAt_;
};

// One opened sealed attachment on its way to the owner's preview: the same single
// rendering as RevealHandle, of bytes rather than text.
class AttachmentRevealHandle final : public SingleRendering {
  public:
    static constexpr std::string_view shownSentence =
        "This attachment has already been shown. Authenticate again to show it a second time.";
    static constexpr std::string_view expiredSentence =
        "This preview expired. Authenticate again to show it a second time.";

    AttachmentRevealHandle(UUID itemID, std::string itemLabel, VaultItemAttachment attachment,
                           VaultSecret bytes, Date openedAt, double window, DisclosureClock clock);

    const UUID& itemID() const noexcept { return itemID_; }
    const std::string& itemLabel() const noexcept { return itemLabel_; }
    const VaultItemAttachment& attachment() const noexcept { return attachment_; }
    Date openedAt() const noexcept { return openedAt_; }

    // Hands the plaintext to `body` once, as a read-only view valid only during the
    // call, with no text check; refuses as RevealHandle does, with this handle's
    // sentences.
    template <class Body>
    decltype(auto) withRevealedBytes(Body&& body) {
        return render(shownSentence, expiredSentence,
                      [&](const VaultSecret& bytes) -> decltype(auto) {
                          return bytes.withBytes(std::forward<Body>(body));
                      });
    }
    // The same single rendering, the bytes copied into a secret holder of the caller's.
    VaultSecret renderedOnce();

  private:
    const UUID itemID_;
    const std::string itemLabel_;
    const VaultItemAttachment attachment_;
    const Date openedAt_;
};

}  // namespace quorvane
