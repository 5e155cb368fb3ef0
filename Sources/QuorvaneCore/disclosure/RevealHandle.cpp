/*
 * Keeps one value until it is dismissed or its deadline is found passed, and tells an observer
 * once how long it was shown. Deadlines are tested when a method is called; no timer runs here.
 * Methods ending in Locked need mutex_ held by the caller, and reportIfEnded needs it free, since
 * it takes the lock itself. The two handle classes add only labels and a copying form of the
 * single rendering.
 */
#include "QuorvaneCore/disclosure/RevealHandle.hpp"

#include <algorithm>
#include <utility>

namespace quorvane {

// --- SingleRendering --------------------------------------------------------------------

SingleRendering::SingleRendering(VaultSecret value, Date openedAt, double window,
                                 DisclosureClock clock)
    : expiresAt_(openedAt + std::chrono::duration_cast<Date::duration>(disclosureDuration(window))),
      clock_(std::move(clock)),
      value_(std::move(value)) {}

// The drop time is set only by the call that really drops the value, so a later dismiss cannot
// lengthen the time shown.
void SingleRendering::dropLocked() {
    if (value_) {
        value_.reset();
        droppedAt_ = clock_();
    }
}

// True only for the call that drops the value; a value already gone gives false.
bool SingleRendering::expireIfElapsedLocked() {
    if (!value_) {
        return false;
    }
    if (clock_() >= expiresAt_) {
        dropLocked();
        return true;
    }
    return false;
}

void SingleRendering::reportIfEnded() {
    Ended ended;
    std::optional<double> seconds;
    {
        std::lock_guard guard(mutex_);
        // Without an observer the end is left unreported, so that whenEnded can still deliver it
        // later.
        if (value_ || endReported_ || !ended_) {
            return;
        }
        // Flag and observer are taken under the lock, so two threads cannot both make the call.
        endReported_ = true;
        ended = std::move(ended_);
        if (renderedAt_ && droppedAt_) {
            const std::chrono::duration<double> shown = *droppedAt_ - *renderedAt_;
            // A clock set back between the two readings would give a negative time, which becomes
            // zero.
            seconds = std::max(0.0, shown.count());
        }
    }
    // Called with the lock released, so the observer may use the handle without deadlock.
    ended(seconds);
}

void SingleRendering::whenEnded(Ended ended) {
    {
        std::lock_guard guard(mutex_);
        if (endReported_) {
            return;
        }
        // Until the end is reported, a later observer replaces an earlier one.
        ended_ = std::move(ended);
    }
    reportIfEnded();
}

bool SingleRendering::isLive() {
    bool live = false;
    {
        std::lock_guard guard(mutex_);
        expireIfElapsedLocked();
        live = value_.has_value();
    }
    reportIfEnded();
    return live;
}

bool SingleRendering::hasRendered() {
    std::lock_guard guard(mutex_);
    return rendered_;
}

int SingleRendering::remainingSeconds() {
    int remaining = 0;
    {
        std::lock_guard guard(mutex_);
        expireIfElapsedLocked();
        if (value_) {
            remaining = secondsUntil(clock_(), expiresAt_);
        }
    }
    reportIfEnded();
    return remaining;
}

void SingleRendering::dismiss() {
    {
        std::lock_guard guard(mutex_);
        dropLocked();
    }
    reportIfEnded();
}

bool SingleRendering::expireIfElapsed() {
    bool dropped = false;
    {
        std::lock_guard guard(mutex_);
        dropped = expireIfElapsedLocked();
    }
    reportIfEnded();
    return dropped;
}

// --- RevealHandle -----------------------------------------------------------------------

RevealHandle::RevealHandle(UUID itemID, std::string itemLabel, std::string fieldKey,
                           VaultSecret secret, Date openedAt, double window, DisclosureClock clock)
    : SingleRendering(std::move(secret), openedAt, window, std::move(clock)),
      itemID_(itemID),
      itemLabel_(std::move(itemLabel)),
      fieldKey_(std::move(fieldKey)),
      openedAt_(openedAt) {}

// Copying does not drop the handle's own value, which stays until dismissal or expiry.
SecretText RevealHandle::renderedOnce() {
    return withRevealedText([](std::string_view text) { return SecretText(text); });
}

// --- AttachmentRevealHandle -------------------------------------------------------------

AttachmentRevealHandle::AttachmentRevealHandle(UUID itemID, std::string itemLabel,
                                               VaultItemAttachment attachment, VaultSecret bytes,
                                               Date openedAt, double window, DisclosureClock clock)
    : SingleRendering(std::move(bytes), openedAt, window, std::move(clock)),
      itemID_(itemID),
      itemLabel_(std::move(itemLabel)),
      attachment_(std::move(attachment)),
      openedAt_(openedAt) {}

VaultSecret AttachmentRevealHandle::renderedOnce() {
    return withRevealedBytes([](platform::ByteView bytes) { return VaultSecret(bytes); });
}

}  // namespace quorvane
