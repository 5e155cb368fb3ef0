/*
 * Carries out the timed claim on a copied clipboard value and the process-wide registry of such
 * claims. A lease and its registry row hold the same clipboard and change count, joined by the
 * lease's ownership key. A lease ends through settle or clearNow, which share one locked step that
 * compares counts, records the outcome and removes the row. The registry's settleAll makes the
 * same comparison without going through the leases.
 */
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

const recordjson::EnumTexts<ClipboardLeaseOutcome, 3>& leaseOutcomeTexts() {
    // Listed in the order in which the enumerators are declared.
    static const recordjson::EnumTexts<ClipboardLeaseOutcome, 3> table{
        {"pending", "cleared", "superseded"}};
    return table;
}

}  // namespace

const std::string& rawValue(ClipboardLeaseOutcome outcome) noexcept {
    return leaseOutcomeTexts().text(outcome);
}

std::optional<ClipboardLeaseOutcome> clipboardLeaseOutcomeFromRawValue(
    std::string_view text) noexcept {
    return leaseOutcomeTexts().parse(text);
}

void to_json(nlohmann::json& json, ClipboardLeaseOutcome outcome) {
    json = rawValue(outcome);
}

void from_json(const nlohmann::json& json, ClipboardLeaseOutcome& outcome) {
    outcome = recordjson::readEnum(json, "", leaseOutcomeTexts());
}

// --- ClipboardOwnership -----------------------------------------------------------------

ClipboardOwnership& ClipboardOwnership::shared() {
    static auto* registry = new ClipboardOwnership();
    return *registry;
}

void ClipboardOwnership::add(const UUID& id, std::shared_ptr<ConcealedPasteboard> pasteboard,
                             std::int64_t changeCountAtWrite) {
    std::lock_guard guard(lock_);
    rows_[id] = Row{std::move(pasteboard), changeCountAtWrite};
}

void ClipboardOwnership::remove(const UUID& id) {
    std::lock_guard guard(lock_);
    // Erasing an absent key does nothing, so a lease that settles after settleAll has emptied the
    // registry can still call this.
    rows_.erase(id);
}

std::size_t ClipboardOwnership::count() const {
    std::lock_guard guard(lock_);
    return rows_.size();
}

std::size_t ClipboardOwnership::settleAll() {
    std::unordered_map<UUID, Row> owned;
    {
        std::lock_guard guard(lock_);
        // Swapping takes all the rows in one step and frees the lock before the clipboard calls
        // below. A row added from here on lands in the emptied map and waits for a later pass.
        owned.swap(rows_);
    }
    std::size_t cleared = 0;
    for (auto& [id, row] : owned) {
        // A row written at count 7 is cleared if the clipboard still reports 7; at 8 it is left
        // alone and not counted.
        if (row.pasteboard->changeCount() == row.changeCountAtWrite) {
            row.pasteboard->clear();
            ++cleared;
        }
    }
    return cleared;
}

// --- ClipboardLease ---------------------------------------------------------------------

ClipboardLease::ClipboardLease(UUID itemID, std::string itemLabel,
                               std::shared_ptr<ConcealedPasteboard> pasteboard,
                               std::int64_t changeCountAtWrite, Date copiedAt, double duration,
                               DisclosureClock clock)
    : ownership_(UUID::random()),
      itemID_(itemID),
      itemLabel_(std::move(itemLabel)),
      copiedAt_(copiedAt),
      expiresAt_(copiedAt +
                 std::chrono::duration_cast<Date::duration>(disclosureDuration(duration))),
      pasteboard_(std::move(pasteboard)),
      changeCountAtWrite_(changeCountAtWrite),
      clock_(std::move(clock)) {}

ClipboardLeaseOutcome ClipboardLease::state() {
    std::lock_guard guard(mutex_);
    // Does not read the clock: a lease past its end still answers pending until something settles
    // it.
    return outcome_;
}

int ClipboardLease::remainingSeconds() {
    std::lock_guard guard(mutex_);
    if (outcome_ != ClipboardLeaseOutcome::pending) {
        return 0;
    }
    // Can be 0 while the lease is pending: with half a second left, the cut gives 0.
    return secondsUntil(clock_(), expiresAt_);
}

ClipboardLeaseOutcome ClipboardLease::settle() {
    std::lock_guard guard(mutex_);
    if (outcome_ != ClipboardLeaseOutcome::pending) {
        return outcome_;
    }
    if (clock_() >= expiresAt_) {
        return clearNowLocked();
    }
    return ClipboardLeaseOutcome::pending;
}

ClipboardLeaseOutcome ClipboardLease::clearNow() {
    std::lock_guard guard(mutex_);
    return clearNowLocked();
}

// The caller must hold mutex_, which is not recursive; that is why settle calls this and not
// clearNow.
ClipboardLeaseOutcome ClipboardLease::clearNowLocked() {
    if (outcome_ != ClipboardLeaseOutcome::pending) {
        return outcome_;
    }
    if (pasteboard_->changeCount() == changeCountAtWrite_) {
        pasteboard_->clear();
        // Set only after clear returns, so if that throws, the lease stays pending with its row
        // registered, and a later call can try again.
        outcome_ = ClipboardLeaseOutcome::cleared;
    } else {
        outcome_ = ClipboardLeaseOutcome::superseded;
    }
    // Takes the registry's lock while mutex_ is held. The registry never takes a lease's mutex, so
    // the two cannot deadlock.
    ClipboardOwnership::shared().remove(ownership_);
    return outcome_;
}

}  // namespace quorvane
