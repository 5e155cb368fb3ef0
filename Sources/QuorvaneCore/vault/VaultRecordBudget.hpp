#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

// The bounds on what one push, one vault and one device may send through the relay,
// and the sentences that report a breach.
struct VaultRecordBudget {
    VaultRecordBudget() = delete;

    static constexpr std::int64_t maximumRecordsPerPush = 1'024;
    static constexpr std::int64_t maximumPushBodyBytes = 16'777'216;
    static constexpr std::int64_t maximumPagesPerHead = 64;
    static constexpr double pageSequenceStallSeconds = 900.0;
    static constexpr std::int64_t maximumAddressableRecordsPerVault = 50'000;
    // The addressable records spread over index pages of 96 entries, rounded up.
    static constexpr std::int64_t maximumIndexPagesPerVault = 521;
    static constexpr std::int64_t maximumLiveRecordsPerVault = 50'521;
    static constexpr std::int64_t maximumSealedBytesPerVault = 2'147'483'648;
    // The largest blob bucket plus 65,536.
    static constexpr std::int64_t maximumSealedRecordBytes = 10'551'296;
    static constexpr std::int64_t maximumRecordsPerDevicePerWindow = 2'000;
    static constexpr double deviceWindow = 86'400.0;

    // A vault record of the largest membership must fit the vault size class.
    static constexpr bool vaultClassFitsTheRecordBound =
        VaultRecordSizeClass(VaultRecordSizeClass::vault).largestBucket() == 8'388'608;

    static constexpr std::string_view vaultFullMessage =
        "Open this vault to fold in the changes waiting for it. Changes that have arrived and "
        "not been opened are stored twice, and folding them in is the one thing in this release "
        "that frees space. This vault is full \u2014 50,000 items, fields and attachments, or 2 "
        "GB. Nothing else frees space in this version. If a device has been adding records you "
        "did not make, revoke it in Settings \u203a Devices to stop it adding more. To keep "
        "working, export this vault and start a new one. Freeing space needs deletion sync, which "
        "is not in this release.";
    // The same without the advice to revoke a device, for a vault the relay filled.
    static constexpr std::string_view relayCausedVaultFullMessage =
        "Open this vault to fold in the changes waiting for it. Changes that have arrived and "
        "not been opened are stored twice, and folding them in is the one thing in this release "
        "that frees space. This vault is full \u2014 50,000 items, fields and attachments, or 2 "
        "GB. Nothing else frees space in this version. To keep working, export this vault and "
        "start a new one. Freeing space needs deletion sync, which is not in this release.";
    static constexpr std::string_view recordTooLargeMessage =
        "A device sent a record larger than any Quorvane record can legally be, so it was not "
        "stored. Nothing already in this vault has changed.";

    // The byte count is not shown.
    static std::string pushTooLargeMessage(std::int64_t records, std::int64_t bytes);
    static std::string deviceRateMessage(std::string_view deviceName, std::int64_t records);
};

static_assert(VaultRecordBudget::maximumLiveRecordsPerVault ==
              VaultRecordBudget::maximumAddressableRecordsPerVault +
                  VaultRecordBudget::maximumIndexPagesPerVault);
static_assert(
    VaultRecordBudget::maximumSealedRecordBytes ==
    static_cast<std::int64_t>(VaultRecordSizeClass(VaultRecordSizeClass::blob).largestBucket()) +
        65'536);

// The limits one vault's sync measures transfers and records against.
struct VaultVaultBudget {
    std::int64_t maximumLiveRecords = 0;
    std::int64_t maximumSealedBytes = 0;
    std::int64_t maximumSealedRecordBytes = 0;
    std::int64_t maximumRecordsPerTransfer = 0;
    std::int64_t maximumTransferBodyBytes = 0;

    // The production budget.
    static const VaultVaultBudget shipped;

    friend bool operator==(const VaultVaultBudget&, const VaultVaultBudget&) = default;
};

inline constexpr VaultVaultBudget VaultVaultBudget::shipped{
    VaultRecordBudget::maximumLiveRecordsPerVault, VaultRecordBudget::maximumSealedBytesPerVault,
    VaultRecordBudget::maximumSealedRecordBytes, VaultRecordBudget::maximumRecordsPerPush,
    VaultRecordBudget::maximumPushBodyBytes};

// A breach of a budget. The description is the owner-facing sentence of the case. The
// owner sentence is the same, except that deviceWindowExhausted speaks of "A device":
// the identifier came from that device.
class VaultBudgetRefusal : public OwnerFacingError {
  public:
    enum class Case { pushTooLarge, vaultFull, recordTooLarge, deviceWindowExhausted };

    static VaultBudgetRefusal pushTooLarge(std::int64_t records, std::int64_t bytes);
    static VaultBudgetRefusal vaultFull(std::int64_t liveRecords, std::int64_t sealedBytes);
    static VaultBudgetRefusal recordTooLarge(std::int64_t bytes);
    static VaultBudgetRefusal deviceWindowExhausted(std::string deviceID, std::int64_t records);

    Case refusalCase() const noexcept { return case_; }
    // The record count of pushTooLarge and deviceWindowExhausted.
    std::int64_t records() const noexcept { return records_; }
    // The body bytes of pushTooLarge, the sealed size of recordTooLarge.
    std::int64_t bytes() const noexcept { return bytes_; }
    // The payload of vaultFull.
    std::int64_t liveRecords() const noexcept { return records_; }
    std::int64_t sealedBytes() const noexcept { return bytes_; }
    // The device of deviceWindowExhausted; empty otherwise.
    const std::string& deviceID() const noexcept { return deviceID_; }

    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const VaultBudgetRefusal& a, const VaultBudgetRefusal& b) noexcept {
        return a.case_ == b.case_ && a.records_ == b.records_ && a.bytes_ == b.bytes_ &&
               a.deviceID_ == b.deviceID_;
    }

  private:
    VaultBudgetRefusal(Case refusalCase, std::int64_t records, std::int64_t bytes,
                       std::string deviceID, std::string description);

    Case case_;
    std::int64_t records_;
    std::int64_t bytes_;
    std::string deviceID_;
    std::string description_;
};

// The admission check of one push.
struct VaultPushBudget {
    VaultPushBudget() = delete;

    // Passes up to 1,024 records and 16,777,216 body bytes; throws pushTooLarge
    // carrying both numbers otherwise.
    static void admit(std::int64_t records, std::int64_t bodyBytes);
};

// How many records each device added within the last day, on the monotonic clock. Held
// in memory only, so a new window starts empty. Safe to use from several threads: each
// operation reads the clock once and completes under the window's lock, so two
// admissions for one device never interleave between the count and the append.
class VaultDeviceRateWindow {
  public:
    // A null clock reads the system's monotonic clock.
    explicit VaultDeviceRateWindow(std::shared_ptr<const platform::Clock> monotonic = nullptr);

    // Admits `records` (not negative) for the device, or throws deviceWindowExhausted
    // carrying the number it already added within the window; a refused push records
    // nothing. Throws std::invalid_argument for a negative count.
    void admit(std::int64_t records, const std::string& deviceID);
    // The records the device added within the window.
    std::int64_t recorded(const std::string& deviceID) const;

  private:
    // Admissions of one device in the order they were made: when, and how many records.
    // One entry stands for every record admitted at that instant.
    using Admissions = std::vector<std::pair<platform::MonotonicTime, std::int64_t>>;

    std::shared_ptr<const platform::Clock> monotonic_;
    mutable std::mutex mutex_;
    std::map<std::string, Admissions, std::less<>> pushes_;
};

}  // namespace quorvane
