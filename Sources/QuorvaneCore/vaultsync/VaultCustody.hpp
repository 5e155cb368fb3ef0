#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvaneCore/vaultsync/VaultHeadRefusalStore.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

class VaultDeletionQueue;
class VaultFoldFailureStore;
class VaultMetadataPlane;
class VaultSyncApply;
class VaultSyncTransport;
class PresenceEvaluating;

// --- The records of the vault custody verbs ----------------------------------------------
//
// Each travels across the broker's contract as one JSON object: keys equal to the field
// names, an absent optional field leaves its key out (null reads as absent), a required
// list is always written (empty as []) and must be there when read, identifiers are
// upper-case text (read in either case), bytes standard base64. Unknown keys are
// ignored. A reading error is a DecodingError; nothing half-read is returned.

// The payload of stage and applyHead.
struct VaultApplyHeadRequest {
    struct Pair {
        std::string wireID;
        std::int64_t revision = 0;

        nlohmann::json toJSON() const;
        static Pair fromJSON(const nlohmann::json& json);
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    struct Page {
        std::string headDigest;
        std::int64_t index = 0;
        std::vector<VaultSealedRecord> records;

        nlohmann::json toJSON() const;
        static Page fromJSON(const nlohmann::json& json);
        friend bool operator==(const Page&, const Page&) = default;
    };

    platform::UUID vaultID;
    SignedVaultHead head;
    std::vector<Pair> namedPairs;
    // Read by the stage verb only; absent stages no records.
    std::optional<Page> page;
    // Seconds since 1970 of the caller's wall clock; the apply dates the head's acceptance.
    std::int64_t wallNow = 0;

    nlohmann::json toJSON() const;
    static VaultApplyHeadRequest fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultApplyHeadRequest&, const VaultApplyHeadRequest&) = default;
};

// The last head applied to a vault on this computer: the three optional fields are there
// together or not at all.
struct VaultWatermarkProjection {
    platform::UUID vaultID;
    std::optional<std::int64_t> keyGeneration;
    std::optional<std::int64_t> headSeq;
    std::optional<std::string> headDigest;

    nlohmann::json toJSON() const;
    static VaultWatermarkProjection fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultWatermarkProjection&,
                           const VaultWatermarkProjection&) = default;
};

struct VaultTransferOutcomeProjection {
    platform::UUID vaultID;
    std::int64_t staged = 0;
    std::int64_t named = 0;
    bool readyToApply = false;
    std::int64_t applied = 0;
    std::int64_t unnamedDiscarded = 0;
    VaultWatermarkProjection watermark;

    nlohmann::json toJSON() const;
    static VaultTransferOutcomeProjection fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultTransferOutcomeProjection&,
                           const VaultTransferOutcomeProjection&) = default;
};

// Who acknowledged the newest retained head, in its acknowledgements' order.
struct VaultLivenessProjection {
    struct Device {
        std::string deviceID;
        std::int64_t headSeq = 0;

        nlohmann::json toJSON() const;
        static Device fromJSON(const nlohmann::json& json);
        friend bool operator==(const Device&, const Device&) = default;
    };

    platform::UUID vaultID;
    std::vector<Device> devices;

    nlohmann::json toJSON() const;
    static VaultLivenessProjection fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultLivenessProjection&, const VaultLivenessProjection&) = default;
};

struct VaultFenceProjection {
    platform::UUID vaultID;
    std::string stage;
    double elapsedSeconds = 0;
    std::int64_t unsentChanges = 0;
    bool offlineByDesign = false;
    // Only while a refused head holds the vault and its marker is on file.
    std::optional<std::string> refusalNotice;

    // Throws DecodingError when the elapsed time is not finite.
    nlohmann::json toJSON() const;
    static VaultFenceProjection fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultFenceProjection&, const VaultFenceProjection&) = default;
};

struct VaultSurfaceProjection {
    struct Item {
        platform::UUID itemID;
        std::string label;
        std::string type;
        std::optional<platform::UUID> folderID;
        std::int64_t revision = 0;
        std::vector<std::string> attachmentNames;
        std::vector<std::int64_t> attachmentBytes;

        nlohmann::json toJSON() const;
        static Item fromJSON(const nlohmann::json& json);
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Folder {
        platform::UUID folderID;
        std::optional<platform::UUID> parentID;
        std::string name;
        std::int64_t sortOrder = 0;

        nlohmann::json toJSON() const;
        static Folder fromJSON(const nlohmann::json& json);
        friend bool operator==(const Folder&, const Folder&) = default;
    };

    platform::UUID vaultID;
    // "current" or "foldFailed".
    std::string state;
    // Only with "foldFailed".
    std::optional<std::string> notice;
    std::optional<std::string> waitingNotice;
    std::int64_t appliedNotYetFolded = 0;
    std::int64_t recordsWaiting = 0;
    std::vector<Item> items;
    std::vector<Folder> folders;

    nlohmann::json toJSON() const;
    static VaultSurfaceProjection fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultSurfaceProjection&, const VaultSurfaceProjection&) = default;
};

// The payload of writeMetadata. The plaintext is a vault, folder or item record's body
// (names and structure), never a credential value: the plane refuses those.
struct VaultWriteMetadataRequest {
    platform::UUID vaultID;
    std::optional<std::string> displayName;
    std::string subjectKind;
    std::string subjectID;
    std::int64_t revision = 0;
    std::int64_t keyGeneration = 0;
    platform::Bytes plaintext;

    nlohmann::json toJSON() const;
    static VaultWriteMetadataRequest fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultWriteMetadataRequest&,
                           const VaultWriteMetadataRequest&) = default;
};

struct VaultEnqueueDeletionRequest {
    platform::UUID vaultID;
    std::string wireID;
    std::string subjectKind;
    std::string subjectID;
    std::int64_t revision = 0;
    std::int64_t lamport = 0;

    nlohmann::json toJSON() const;
    static VaultEnqueueDeletionRequest fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultEnqueueDeletionRequest&,
                           const VaultEnqueueDeletionRequest&) = default;
};

struct VaultRestoreDeletionRequest {
    platform::UUID vaultID;
    std::string wireID;

    nlohmann::json toJSON() const;
    static VaultRestoreDeletionRequest fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultRestoreDeletionRequest&,
                           const VaultRestoreDeletionRequest&) = default;
};

struct VaultDeletionQueueCountProjection {
    platform::UUID vaultID;
    std::int64_t queued = 0;
    std::int64_t restored = 0;

    nlohmann::json toJSON() const;
    static VaultDeletionQueueCountProjection fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultDeletionQueueCountProjection&,
                           const VaultDeletionQueueCountProjection&) = default;
};

struct VaultDeletionQueueProjectionList {
    struct Row {
        std::string wireID;
        std::string label;
        std::string type;
        std::optional<platform::UUID> folderID;
        double queuedAtMonotonic = 0;

        // Throws DecodingError when the time is not finite.
        nlohmann::json toJSON() const;
        static Row fromJSON(const nlohmann::json& json);
        friend bool operator==(const Row&, const Row&) = default;
    };

    platform::UUID vaultID;
    std::vector<Row> rows;

    nlohmann::json toJSON() const;
    static VaultDeletionQueueProjectionList fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultDeletionQueueProjectionList&,
                           const VaultDeletionQueueProjectionList&) = default;
};

// The renderList payload: the vault and the name the owner last opened it under.
struct VaultRenderListRequest {
    platform::UUID vaultID;
    std::optional<std::string> lastOpenedName;

    nlohmann::json toJSON() const;
    static VaultRenderListRequest fromJSON(const nlohmann::json& json);
    friend bool operator==(const VaultRenderListRequest&, const VaultRenderListRequest&) = default;
};

// --- The compositions the broker may hold -----------------------------------------------

// The local vault plane over one broker container: the per-vault stores, the sync apply,
// the deletion queue, the fence, and the plane, verifier and identity key the host hands
// in. The verbs and the sync apply share one instance of each store, so every change to a
// vault's files goes through the one store that serialises it. Building it touches no
// file; everything is fixed once built.
class VaultCustodyComposition {
  public:
    static constexpr std::int64_t headByteBudget = 67'108'864;

    VaultCustodyComposition(std::string accountSubject, BrokerContainer container,
                            std::shared_ptr<VaultMetadataPlane> plane,
                            std::shared_ptr<const VaultHeadVerifying> verifier,
                            VaultSecret identityKey, std::shared_ptr<PresenceEvaluating> presence,
                            std::shared_ptr<const MonotonicClock> monotonic);
    VaultCustodyComposition(const VaultCustodyComposition&) = delete;
    VaultCustodyComposition& operator=(const VaultCustodyComposition&) = delete;
    ~VaultCustodyComposition();

    const std::string& accountSubject() const noexcept { return accountSubject_; }
    const BrokerContainer& container() const noexcept { return container_; }
    VaultCipherStore& store() const noexcept { return *store_; }
    VaultHeadChainStore& heads() const noexcept { return *heads_; }
    VaultFoldFailureStore& foldFailures() const noexcept { return *foldFailures_; }
    VaultHeadRefusalStore& headRefusals() const noexcept { return *headRefusals_; }
    VaultSyncApply& apply() const noexcept { return *apply_; }
    VaultDeletionQueue& queue() const noexcept { return *queue_; }
    VaultMetadataPlane& plane() const noexcept { return *plane_; }
    VaultFenceAccumulator& fence() const noexcept { return *fence_; }
    const VaultHeadVerifying& headVerifier() const noexcept { return *verifier_; }
    const VaultSecret& identityKey() const noexcept { return identity_; }

  private:
    std::string accountSubject_;
    BrokerContainer container_;
    std::shared_ptr<VaultCipherStore> store_;
    std::shared_ptr<VaultHeadChainStore> heads_;
    std::shared_ptr<VaultFoldFailureStore> foldFailures_;
    std::shared_ptr<VaultHeadRefusalStore> headRefusals_;
    std::shared_ptr<VaultSyncApply> apply_;
    std::shared_ptr<VaultDeletionQueue> queue_;
    std::shared_ptr<VaultMetadataPlane> plane_;
    std::shared_ptr<VaultFenceAccumulator> fence_;
    std::shared_ptr<const VaultHeadVerifying> verifier_;
    VaultSecret identity_;
};

// What a sync run asks for. Named pairs present and not empty stage by name; absent or
// empty stage by pages. An absent list is not an empty one.
struct VaultSyncRequest {
    platform::UUID vaultID;
    std::int64_t wallNow = 0;
    std::optional<std::vector<VaultApplyHeadRequest::Pair>> namedPairs;

    friend bool operator==(const VaultSyncRequest&, const VaultSyncRequest&) = default;
};

struct VaultSyncRunOutcome {
    struct Result {
        enum Value : std::uint8_t {
            alreadyCurrent,
            noHeadYet,
            applied,
            refused,
            staging,
            alreadySpent
        };

        constexpr Result() noexcept = default;
        constexpr Result(Value value) noexcept : value_(value) {}
        constexpr operator Value() const noexcept { return value_; }

        const std::string& rawValue() const noexcept;
        // Exactly the six case names, letter case included.
        static std::optional<Result> from(std::string_view rawValue) noexcept;

      private:
        Value value_ = alreadyCurrent;
    };

    platform::UUID vaultID;
    Result result;
    std::optional<std::string> headDigest;
    std::int64_t pagesFetched = 0;
    std::int64_t recordsStaged = 0;
    std::int64_t recordsApplied = 0;
    bool acknowledged = false;
    std::optional<std::string> refusalReason;
    VaultWatermarkProjection watermark;
    std::string fenceStage;
    std::vector<VaultHeadRefusalMarker> receipts;

    friend bool operator==(const VaultSyncRunOutcome&, const VaultSyncRunOutcome&) = default;
};

// The broker's hold on the relay: the transport, the signer of this computer's
// acknowledgements and the device identifier the relay knows this computer by.
struct VaultSyncComposition {
    std::shared_ptr<VaultSyncTransport> transport;
    std::shared_ptr<const VaultHeadSigning> acknowledgementSigner;
    std::string deviceID;
};

}  // namespace quorvane
