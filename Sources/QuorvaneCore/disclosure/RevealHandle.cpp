#include "QuorvaneCore/disclosure/RevealHandle.hpp"

#include <utility>

namespace quorvane {

// --- SingleRendering --------------------------------------------------------------------

SingleRendering::SingleRendering(VaultSecret value, Date openedAt, double window,
                                 DisclosureClock clock)
    : expiresAt_(openedAt + std::chrono::duration_cast<Date::duration>(disclosureDuration(window))),
      clock_(std::move(clock)),
      value_(std::move(value)) {}

bool SingleRendering::expireIfElapsedLocked() {
    if (!value_) {
        return false;
    }
    if (clock_() >= expiresAt_) {
        value_.reset();
        return true;
    }
    return false;
}

bool SingleRendering::isLive() {
    std::lock_guard guard(mutex_);
    expireIfElapsedLocked();
    return value_.has_value();
}

bool SingleRendering::hasRendered() {
    std::lock_guard guard(mutex_);
    return rendered_;
}

int SingleRendering::remainingSeconds() {
    std::lock_guard guard(mutex_);
    expireIfElapsedLocked();
    if (!value_) {
        return 0;
    }
    return secondsUntil(clock_(), expiresAt_);
}

void SingleRendering::dismiss() {
    std::lock_guard guard(mutex_);
    value_.reset();
}

bool SingleRendering::expireIfElapsed() {
    std::lock_guard guard(mutex_);
    return expireIfElapsedLocked();
}

// --- RevealHandle -----------------------------------------------------------------------

RevealHandle::RevealHandle(UUID itemID, std::string itemLabel, std::string fieldKey,
                           VaultSecret secret, Date openedAt, double window, DisclosureClock clock)
    : SingleRendering(std::move(secret), openedAt, window, std::move(clock)),
      itemID_(itemID),
      itemLabel_(std::move(itemLabel)),
      fieldKey_(std::move(fieldKey)),
      openedAt_(openedAt) {}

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
