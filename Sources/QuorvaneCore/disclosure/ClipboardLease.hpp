#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/disclosure/DisclosureTime.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

enum class ClipboardLeaseOutcome {
    // Not settled: the value may still be on the clipboard.
    pending,
    // The clipboard was found unchanged and cleared.
    cleared,
    // Something else wrote to the clipboard after the copy, so it was left alone.
    superseded,
};
const std::string& rawValue(ClipboardLeaseOutcome outcome) noexcept;
std::optional<ClipboardLeaseOutcome> clipboardLeaseOutcomeFromRawValue(
    std::string_view text) noexcept;
// JSON: the raw value, exactly; anything else throws DecodingError.
void to_json(nlohmann::json& json, ClipboardLeaseOutcome outcome);
void from_json(const nlohmann::json& json, ClipboardLeaseOutcome& outcome);

// Every value this process placed on a clipboard and may still own there, so that what
// nothing else has replaced can be cleared when the application quits. One lock guards
// the rows and is held only while they change; no clipboard is called under it.
class ClipboardOwnership {
  public:
    // The process's registry; never destroyed, so a lease settled while the process
    // ends still finds it.
    static ClipboardOwnership& shared();

    ClipboardOwnership() = default;
    ClipboardOwnership(const ClipboardOwnership&) = delete;
    ClipboardOwnership& operator=(const ClipboardOwnership&) = delete;

    // Enters or replaces the row of one placed value: its clipboard and the change
    // count right after placing it.
    void add(const UUID& id, std::shared_ptr<ConcealedPasteboard> pasteboard,
             std::int64_t changeCountAtWrite);
    void remove(const UUID& id);
    std::size_t count() const;
    // Empties the registry, then clears each owned value whose clipboard still shows
    // its change count; answers how many it cleared. Changes no lease's outcome.
    std::size_t settleAll();

  private:
    struct Row {
        std::shared_ptr<ConcealedPasteboard> pasteboard;
        std::int64_t changeCountAtWrite = 0;
    };

    mutable std::mutex lock_;
    std::unordered_map<UUID, Row> rows_;
};

// The limited claim of one copy on the clipboard. At its end it clears the clipboard,
// but only when nothing has written to it since the copy: an unchanged change count is
// the only sign that the clipboard still holds the copied value. It settles exactly
// once, to cleared or superseded, and takes its row out of ClipboardOwnership::shared.
// One mutex makes each settling one step, so the clipboard is cleared at most once.
class ClipboardLease {
  public:
    // The standard lease, in seconds.
    static constexpr double defaultDuration = 45;

    // Makes a new ownership key; `expiresAt` is `copiedAt` plus `duration` seconds
    // (refused as disclosureDuration refuses). Registers nothing: the copy verb does.
    ClipboardLease(UUID itemID, std::string itemLabel,
                   std::shared_ptr<ConcealedPasteboard> pasteboard, std::int64_t changeCountAtWrite,
                   Date copiedAt, double duration, DisclosureClock clock);
    ClipboardLease(const ClipboardLease&) = delete;
    ClipboardLease& operator=(const ClipboardLease&) = delete;

    const UUID& itemID() const noexcept { return itemID_; }
    const std::string& itemLabel() const noexcept { return itemLabel_; }
    Date copiedAt() const noexcept { return copiedAt_; }
    Date expiresAt() const noexcept { return expiresAt_; }
    // The lease's key in the ownership registry.
    const UUID& ownership() const noexcept { return ownership_; }

    ClipboardLeaseOutcome state();
    // Whole seconds left, cut toward zero; 0 once settled. Never settles.
    int remainingSeconds();
    // Settles once the lease has ended (its end itself counts); pending before that.
    ClipboardLeaseOutcome settle();
    // Settles now. A settled lease answers its outcome and touches nothing.
    ClipboardLeaseOutcome clearNow();

  private:
    ClipboardLeaseOutcome clearNowLocked();

    const UUID ownership_;
    const UUID itemID_;
    const std::string itemLabel_;
    const Date copiedAt_;
    const Date expiresAt_;
    const std::shared_ptr<ConcealedPasteboard> pasteboard_;
    const std::int64_t changeCountAtWrite_;
    const DisclosureClock clock_;
    std::mutex mutex_;
    ClipboardLeaseOutcome outcome_ = ClipboardLeaseOutcome::pending;
};

}  // namespace quorvane
