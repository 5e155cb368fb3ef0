/*
 * Decides whether a push fits the sync limits, and words the refusal when it does not. The push
 * check judges one request by itself and keeps nothing, while the device window remembers past
 * admissions per device, so its answer depends on earlier calls and on the clock. Both report a
 * breach by throwing a VaultBudgetRefusal, whose factories pair the numbers of the breach with a
 * sentence from VaultRecordBudget. The window's map is shared between threads and is touched only
 * under its mutex.
 */
#include "QuorvaneCore/vault/VaultRecordBudget.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quorvane {

namespace {

std::shared_ptr<const platform::Clock> orSystemClock(std::shared_ptr<const platform::Clock> clock) {
    if (clock) {
        return clock;
    }
    // The system clock is a process-wide instance; the pointer does not own it.
    return std::shared_ptr<const platform::Clock>(std::shared_ptr<const platform::Clock>(),
                                                  &platform::SystemClock::shared());
}

// The window is a whole number of seconds, so ages compare exactly in clock ticks.
constexpr auto windowLength =
    std::chrono::seconds(static_cast<std::int64_t>(VaultRecordBudget::deviceWindow));
// The cast above drops any fraction, so a deviceWindow of 86,400.5 would quietly become 86,400;
// this stops the build instead.
static_assert(static_cast<double>(windowLength.count()) == VaultRecordBudget::deviceWindow);

// Whether an admission at `at` still counts at `now`: younger than the window.
bool isWithinWindow(platform::MonotonicTime at, platform::MonotonicTime now) {
    // The bound is strict: an admission exactly 86,400 seconds old has expired, one a tick younger
    // still counts.
    return now - at < windowLength;
}

}  // namespace

// The record limit follows its constant, but 16 MB is plain text and has to be changed together
// with maximumPushBodyBytes.
std::string VaultRecordBudget::pushTooLargeMessage(std::int64_t records, std::int64_t) {
    return "A device tried to send " + std::to_string(records) +
           " records in one push. Quorvane accepts at most " +
           std::to_string(maximumRecordsPerPush) +
           " records or 16 MB at a time, so nothing was folded in.";
}

std::string VaultRecordBudget::deviceRateMessage(std::string_view deviceName,
                                                 std::int64_t records) {
    return std::string(deviceName) + " has added " + std::to_string(records) +
           " items in the last day, which is as many as one device may add. It can add more "
           "once the day has passed. Nothing has been lost.";
}

// The base class is initialized first, so it reads description before the last initializer moves
// from it.
VaultBudgetRefusal::VaultBudgetRefusal(Case refusalCase, std::int64_t records, std::int64_t bytes,
                                       std::string deviceID, std::string description)
    : OwnerFacingError(
          refusalCase == Case::deviceWindowExhausted ? Kind::rateLimited : Kind::policyDenied,
          refusalCase == Case::deviceWindowExhausted
              ? VaultRecordBudget::deviceRateMessage("A device", records)
              : description),
      case_(refusalCase),
      records_(records),
      bytes_(bytes),
      deviceID_(std::move(deviceID)),
      description_(std::move(description)) {}

VaultBudgetRefusal VaultBudgetRefusal::pushTooLarge(std::int64_t records, std::int64_t bytes) {
    return {Case::pushTooLarge,
            records,
            bytes,
            {},
            VaultRecordBudget::pushTooLargeMessage(records, bytes)};
}

VaultBudgetRefusal VaultBudgetRefusal::vaultFull(std::int64_t liveRecords,
                                                 std::int64_t sealedBytes) {
    return {Case::vaultFull,
            liveRecords,
            sealedBytes,
            {},
            std::string(VaultRecordBudget::vaultFullMessage)};
}

VaultBudgetRefusal VaultBudgetRefusal::recordTooLarge(std::int64_t bytes) {
    return {
        Case::recordTooLarge, 0, bytes, {}, std::string(VaultRecordBudget::recordTooLargeMessage)};
}

VaultBudgetRefusal VaultBudgetRefusal::deviceWindowExhausted(std::string deviceID,
                                                             std::int64_t records) {
    // The sentence is built first because the next line moves deviceID away.
    std::string description = VaultRecordBudget::deviceRateMessage(deviceID, records);
    return {Case::deviceWindowExhausted, records, 0, std::move(deviceID), std::move(description)};
}

void VaultPushBudget::admit(std::int64_t records, std::int64_t bodyBytes) {
    if (records > VaultRecordBudget::maximumRecordsPerPush ||
        bodyBytes > VaultRecordBudget::maximumPushBodyBytes) {
        throw VaultBudgetRefusal::pushTooLarge(records, bodyBytes);
    }
}

VaultDeviceRateWindow::VaultDeviceRateWindow(std::shared_ptr<const platform::Clock> monotonic)
    : monotonic_(orSystemClock(std::move(monotonic))) {}

void VaultDeviceRateWindow::admit(std::int64_t records, const std::string& deviceID) {
    // Checked before the map is touched, so an invalid call neither prunes nor creates an entry.
    if (records < 0) {
        throw std::invalid_argument("A device cannot add a negative number of records.");
    }
    std::lock_guard lock(mutex_);
    // Read under the lock, so entries are appended in time order even when several threads admit
    // at once.
    const auto now = monotonic_->monotonicNow();
    Admissions& kept = pushes_[deviceID];
    std::erase_if(kept,
                  [&](const auto& admission) { return !isWithinWindow(admission.first, now); });
    // The total never exceeds 2,000, because each append had to pass the check below. With 1,990
    // kept, 10 more are admitted and 11 are refused.
    std::int64_t keptCount = 0;
    for (const auto& admission : kept) {
        keptCount += admission.second;
    }
    // Written as a subtraction: a huge count cannot overflow the comparison.
    const bool exhausted =
        records > VaultRecordBudget::maximumRecordsPerDevicePerWindow - keptCount;
    // A count of zero passes even at the limit but leaves no entry.
    if (!exhausted && records > 0) {
        // Records admitted at the same instant share one entry.
        if (!kept.empty() && kept.back().first == now) {
            kept.back().second += records;
        } else {
            kept.emplace_back(now, records);
        }
    }
    // Expired admissions are dropped either way; a device with none left is forgotten,
    // which reads exactly like an empty list.
    if (kept.empty()) {
        // This destroys the list that kept refers to, so nothing after it may use kept; the throw
        // below needs only keptCount.
        pushes_.erase(deviceID);
    }
    if (exhausted) {
        throw VaultBudgetRefusal::deviceWindowExhausted(deviceID, keptCount);
    }
}

// Skips expired entries without removing them; the next admit for the same device prunes them.
std::int64_t VaultDeviceRateWindow::recorded(const std::string& deviceID) const {
    std::lock_guard lock(mutex_);
    const auto now = monotonic_->monotonicNow();
    auto found = pushes_.find(deviceID);
    if (found == pushes_.end()) {
        return 0;
    }
    std::int64_t count = 0;
    for (const auto& admission : found->second) {
        if (isWithinWindow(admission.first, now)) {
            count += admission.second;
        }
    }
    return count;
}

}  // namespace quorvane
