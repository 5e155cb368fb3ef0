#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvaneCore/vaultsync/VaultStateFile.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// What this device remembers of one served head it refused, or is still fetching page
// by page (a hold). Keyed on the head digest and on the served-pages digest of each
// refused copy, so the same bytes are not fetched and refused again in a loop while an
// honestly re-served copy is still considered; the counters bound what one head may cost.
// Every marker is normalised when made: at most 8 served digests (the oldest), staged
// page indices distinct, ascending and at most 64 (the lowest).
struct VaultHeadRefusalMarker {
    static constexpr std::size_t maximumRefusedServedDigests = 8;
    static constexpr std::int64_t maximumAttemptsPerHead = 8;
    static constexpr std::int64_t maximumBytesFetchedPerHead = 134'217'728;
    static constexpr std::size_t maximumStagedPageIndices = 64;

    using Reason = VaultRefusalNotice::Reason;

    platform::UUID vaultID;
    std::string headDigest;
    std::vector<std::string> servedDigests;
    std::int64_t attempts = 0;
    std::int64_t bytesFetched = 0;
    Reason refusalReason;
    std::string reason;
    std::vector<std::int64_t> stagedPageIndices;
    std::optional<double> lastPageCompletedAtUptime;

    VaultHeadRefusalMarker() = default;
    VaultHeadRefusalMarker(platform::UUID vaultID, std::string headDigest,
                           std::vector<std::string> servedDigests, std::int64_t attempts,
                           std::int64_t bytesFetched, Reason refusalReason, std::string reason,
                           std::vector<std::int64_t> stagedPageIndices = {},
                           std::optional<double> lastPageCompletedAtUptime = std::nullopt);

    // A hold: the head's pages are still arriving; it has not been refused.
    bool isInProgress() const noexcept { return refusalReason == Reason::pagesInProgress; }
    // Listed, or out of attempts or bytes, which answers for every copy.
    bool answersFor(std::string_view servedDigest) const;

    // The fingerprint of one served copy of a head's records: pages by index, records
    // by wire identifier and revision, each as its wire identifier, revision and the
    // SHA-256 of its sealed bytes. The key generation does not enter.
    static std::string servedDigest(const std::map<std::int64_t, std::vector<VaultSealedRecord>>& pages);
    // The records as page 0.
    static std::string servedDigest(const std::vector<VaultSealedRecord>& records);

    friend bool operator==(const VaultHeadRefusalMarker&, const VaultHeadRefusalMarker&) = default;
};

// JSON: keys equal to the field names, "lastPageCompletedAtUptime" only when present,
// "vaultID" upper case. On reading, missing lists are empty and missing counters 0;
// "vaultID", "headDigest", "refusalReason" and "reason" are required and a reason that
// names none throws DecodingError. What is read is normalised.
void to_json(nlohmann::json& json, const VaultHeadRefusalMarker& marker);
void from_json(const nlohmann::json& json, VaultHeadRefusalMarker& marker);

// The refusal markers of each vault: one JSON array per vault in the container's
// "headRefusals" directory (a VaultStateFile), read afresh by every call and replaced
// whole by every change; an empty list removes the file. A file that cannot be read, is
// damaged, does not decode or holds a marker of another vault reads as no markers: never
// as other counters or digests, which could let a refused head be fetched again sooner.
// Calls on one store run one at a time; changes of any two stores hold the vault's lock.
class VaultHeadRefusalStore {
  public:
    static constexpr std::string_view createFileMessage = "Could not create a head-refusal marker.";

    explicit VaultHeadRefusalStore(BrokerContainer container);
    VaultHeadRefusalStore(const VaultHeadRefusalStore&) = delete;
    VaultHeadRefusalStore& operator=(const VaultHeadRefusalStore&) = delete;

    std::filesystem::path root() const;
    static std::filesystem::path file(const BrokerContainer& container,
                                      const platform::UUID& vaultID);

    std::vector<VaultHeadRefusalMarker> markers(const platform::UUID& vaultID);
    // The latest refusal in store order, else the last hold, else none.
    std::optional<VaultHeadRefusalMarker> refusal(const platform::UUID& vaultID);
    std::optional<VaultHeadRefusalMarker> marker(const platform::UUID& vaultID,
                                                 std::string_view headDigest);
    bool hasRefused(const platform::UUID& vaultID, std::string_view headDigest,
                    std::string_view servedDigest);
    // A hold is stored (never over a refusal) and answers false. A refusal counts one
    // more attempt and the bytes (a negative count as none), lists the served digest
    // while fewer than 8 are listed, and answers whether it did.
    bool record(const VaultHeadRefusalMarker& marker, std::string_view servedDigest,
                std::int64_t bytesFetched);
    void clear(const platform::UUID& vaultID, std::string_view headDigest);
    // Removes the vault's file under its lock; never throws.
    void clear(const platform::UUID& vaultID);
    // Zeroes the counters; the copies already refused stay refused.
    void resetForOwnerRetry(const platform::UUID& vaultID, std::string_view headDigest);
    void pruneToRetainedHeads(const platform::UUID& vaultID, const std::set<std::string>& retained);

    // Whether the vault's file holds any marker, a hold included; reads without a store.
    static bool isHoldingARefusal(const BrokerContainer& container, const platform::UUID& vaultID);

  private:
    static std::vector<VaultHeadRefusalMarker> read(const BrokerContainer& container,
                                                    const platform::UUID& vaultID);
    void writeHold(const VaultHeadRefusalMarker& hold);
    void write(const std::vector<VaultHeadRefusalMarker>& markers, const platform::UUID& vaultID);

    BrokerContainer container_;
    vault_sync_detail::VaultStateFile file_;
    std::mutex mutex_;
};

}  // namespace quorvane
