#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultstore/VaultBatchPresence.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// One record hidden on this computer only.
struct VaultDeletionQueueEntry {
    platform::UUID vaultID;
    VaultRecordKind recordKind;
    std::string recordID;
    // Names the entry within its vault's queue.
    std::string wireID;
    std::int64_t revisionAtQueueing = 0;
    std::int64_t lamportAtQueueing = 0;
    // Seconds of the monotonic clock; meaningless after the machine restarts.
    double queuedAtMonotonic = 0;

    friend bool operator==(const VaultDeletionQueueEntry&,
                           const VaultDeletionQueueEntry&) = default;
};

// JSON: the seven field names as keys, "vaultID" in upper case (either case is read).
// Reading requires every member with its type and a known record kind; anything else
// throws DecodingError.
void to_json(nlohmann::json& json, const VaultDeletionQueueEntry& entry);
void from_json(const nlohmann::json& json, VaultDeletionQueueEntry& entry);

// One row of the owner's list of hidden records.
struct VaultDeletionQueueProjection {
    std::string wireID;
    std::string label;
    std::string type;
    std::optional<platform::UUID> folderID;
    double queuedAtMonotonic = 0;

    friend bool operator==(const VaultDeletionQueueProjection&,
                           const VaultDeletionQueueProjection&) = default;
};

// Why a hidden record was not un-hidden. Its description is its owner sentence, which
// never names the wire identifier.
class VaultDeletionQueueRefusal : public OwnerFacingError {
  public:
    enum class Case { notQueued, presenceDenied };

    static VaultDeletionQueueRefusal notQueued(std::string wireID);
    static VaultDeletionQueueRefusal presenceDenied();

    Case errorCase() const noexcept { return case_; }
    const std::string& wireID() const noexcept { return wireID_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const VaultDeletionQueueRefusal& a,
                           const VaultDeletionQueueRefusal& b) noexcept {
        return a.case_ == b.case_ && a.wireID_ == b.wireID_;
    }

  private:
    VaultDeletionQueueRefusal(Case errorCase, std::string wireID);

    Case case_;
    std::string wireID_;
};

// The fixed texts about deletions on this computer only.
struct VaultDeletionQueueNotice {
    VaultDeletionQueueNotice() = delete;

    static constexpr std::string_view macOSSuppressed =
        "deleted on this computer only \u2014 deletions do not yet sync to your other devices";
    static constexpr std::string_view iOSSuppressed =
        "deleted on this iPhone only \u2014 it can still be filled by AutoFill until deletions "
        "sync";
    static constexpr std::string_view freesNoStorage =
        "Hiding a record here frees no storage, on this computer or on the server.";
    static std::string vaultSurface(std::int64_t count);
};

// Which records the owner hid on this computer, per vault, so that listings leave them out
// and the owner can bring them back. The sealed records themselves stay where they are.
// Hiding asks nothing; un-hiding asks for the owner's presence, outside the queue's
// lock, so other calls are not held up while the owner answers.
//
// A queue file this build cannot decode reads as an empty queue, but is never written
// over: a change finding one moves it aside under a name of its own and reports it, so
// its entries are not lost.
class VaultDeletionQueue {
  public:
    // What a resolver says of a hidden record for the owner's list.
    struct Resolved {
        std::string label;
        std::string type;
        std::optional<platform::UUID> folderID;
    };
    using Resolve = std::function<std::optional<Resolved>(const VaultDeletionQueueEntry&)>;

    static constexpr std::string_view restoreOneReason =
        "Un-hide 1 record deleted on this computer only?";
    static constexpr std::string_view createFileMessage =
        "Could not create the deletion queue file.";
    static constexpr std::string_view unreadableMessage =
        "This computer's list of hidden records could not be read, so nothing was hidden or restored.";

    VaultDeletionQueue(BrokerContainer container, std::shared_ptr<PresenceEvaluating> presence,
                       std::shared_ptr<const MonotonicClock> monotonic);
    VaultDeletionQueue(const VaultDeletionQueue&) = delete;
    VaultDeletionQueue& operator=(const VaultDeletionQueue&) = delete;

    std::filesystem::path root() const;
    // "<vault UUID in lower case>.json" in root.
    std::filesystem::path file(const platform::UUID& vaultID) const;

    // Hides the record: any entry of the same wire identifier goes, the new one is
    // appended. Throws what the write throws.
    VaultDeletionQueueEntry enqueueLocalDeletion(const platform::UUID& vaultID,
                                                 const VaultRecordSubject& subject,
                                                 const std::string& wireID, std::int64_t revision,
                                                 std::int64_t lamport);
    std::vector<VaultDeletionQueueEntry> entries(const platform::UUID& vaultID);
    bool isSuppressed(const platform::UUID& vaultID, const std::string& wireID);
    std::int64_t count(const platform::UUID& vaultID);
    // One row per entry the resolver resolves, in queue order; the others stay queued.
    std::vector<VaultDeletionQueueProjection> listLocalDeletions(const platform::UUID& vaultID,
                                                                 const Resolve& resolve);
    // Un-hides one record after the owner's presence; returns 1.
    std::int64_t restoreLocalDeletion(const platform::UUID& vaultID, const std::string& wireID);
    // Un-hides the records the owner was asked about; returns how many came back.
    // Records hidden while the owner was being asked stay hidden.
    std::int64_t restoreAllLocalDeletions(const platform::UUID& vaultID);

    // Writes a vault's entries; an empty list removes its file.
    void save(const std::vector<VaultDeletionQueueEntry>& entries, const platform::UUID& vaultID);

  private:
    // The queue a change starts from; throws rather than let a change write over a file
    // it could not read.
    std::vector<VaultDeletionQueueEntry> readForChange(const platform::UUID& vaultID);
    void askPresence(const std::string& reason);

    BrokerContainer container_;
    std::shared_ptr<PresenceEvaluating> presence_;
    std::shared_ptr<const MonotonicClock> monotonic_;
    std::mutex mutex_;
};

}  // namespace quorvane
