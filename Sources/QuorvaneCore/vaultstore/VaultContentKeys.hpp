#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultstore/VaultBatchPresence.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// --- Owner presence and key custody -----------------------------------------------

// The roles a vault key can have.
struct VaultKeyRole {
    enum Value : std::uint8_t { contentKey, identityKey, itemKey, recoveryRecipient };
    static constexpr std::size_t caseCount = 4;

    constexpr VaultKeyRole() noexcept = default;
    constexpr VaultKeyRole(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    const std::string& rawValue() const noexcept;
    // Exactly the four case names, letter case included.
    static std::optional<VaultKeyRole> from(std::string_view rawValue) noexcept;
    static const std::array<VaultKeyRole, caseCount>& allCases() noexcept;

  private:
    Value value_ = contentKey;
};

// The custody of this build: which device key opens vault keys, and so which keychain
// access group it lives in, is not decided, so every key is refused after the owner has
// approved.
class SliceBPendingKeyCustody final : public VaultKeyCustody {
  public:
    static constexpr std::string_view refusal =
        "This build cannot open a vault key yet. Creating the device key that opens them "
        "fixes which Keychain access group it lives in, and that decision has not been taken.";

    VaultSecret itemKey(const ValueSubject& subject, const EvaluatedPresence& presence) override;
    VaultSecret keychainValue(const KeychainSubject& subject,
                              const EvaluatedPresence& presence) override;
    VaultSecret vaultContentKey(const VaultSubject& subject,
                                const EvaluatedPresence& presence) override;
};

// The owner check of this machine: the owner keyring's passphrase prompt, asked afresh
// every time (an earlier unlock never stands in). The prompt runs on a worker thread
// while the caller waits, so the caller must not be the thread the prompt itself needs
// (the desktop's interface thread). Any failed, cancelled or impossible check is
// presenceDenied, never the keyring's own reason.
class LocalAuthenticationPresence final : public PresenceEvaluating {
  public:
    // The keyring of the process's keychain.
    LocalAuthenticationPresence();
    explicit LocalAuthenticationPresence(std::shared_ptr<platform::OwnerKeyring> keyring);

    std::shared_ptr<EvaluatedPresence> evaluate(const std::string& reason) override;

  private:
    std::shared_ptr<platform::OwnerKeyring> keyring_;
};

// The vault sync applier, which lives with vault sync; the plane only holds one.
class VaultSyncApply;

// --- Metadata plane -----------------------------------------------------------------

// What the owner's vault list shows of one vault.
struct VaultListProjection {
    struct Folder {
        platform::UUID folderID;
        std::optional<platform::UUID> parentID;
        std::string name;
        std::int64_t sortOrder = 0;

        friend bool operator==(const Folder&, const Folder&) = default;
    };
    struct Item {
        platform::UUID itemID;
        std::string label;
        std::string type;
        std::optional<platform::UUID> folderID;
        std::int64_t revision = 0;
        std::vector<std::string> attachmentNames;
        std::vector<std::int64_t> attachmentBytes;

        friend bool operator==(const Item&, const Item&) = default;
    };

    platform::UUID vaultID;
    std::string vaultName;
    std::vector<Folder> folders;
    std::vector<Item> items;
    std::int64_t waitingRecords = 0;
    // The vault's fold markers of item, value, blob and tomb records.
    std::int64_t recordsWaitingForAReadableCopy = 0;

    friend bool operator==(const VaultListProjection&, const VaultListProjection&) = default;
};

// The projection to show, or the notice that the vault cannot be updated here with the
// last projection there was.
struct VaultSurfaceState {
    enum class Kind { current, foldFailed };

    static VaultSurfaceState current(VaultListProjection projection);
    static VaultSurfaceState foldFailed(std::string notice,
                                        std::optional<VaultListProjection> previousProjection);

    Kind kind = Kind::current;
    // The projection of `current`, the previous one of `foldFailed`.
    std::optional<VaultListProjection> projection;
    std::string notice;

    friend bool operator==(const VaultSurfaceState&, const VaultSurfaceState&) = default;
};

// Keeps per vault what the vault list shows, seals the records that carry names and
// structure (vault, folder and item records, never a credential value) and folds records
// that have arrived. Every sealing and fold runs inside one metadata-plane flow: the
// owner is asked once and each vault's content key is opened through the flow.
//
// Operations on one plane run one at a time over its state, but the state is not held
// while the owner is asked: a flow's owner check and key openings run outside it. The
// fold bridge and projection source are called with the state held and must not call
// back into the plane.
class VaultMetadataPlane {
  public:
    struct WaitingRecord {
        std::string wireID;
        VaultRecordSubject subject;

        friend bool operator==(const WaitingRecord&, const WaitingRecord&) = default;
    };
    // Opens one waiting record under the vault's content key; valid only during the
    // bridge call. Any failure is VaultRecordError::authenticationFailed.
    using Opener =
        std::function<VaultSecret(const VaultSealedRecord& record, const VaultRecordSubject&)>;
    using FoldBridge = std::function<VaultFoldOutcome(
        const platform::UUID& vaultID, const std::vector<WaitingRecord>& pending, const Opener&)>;
    using ProjectionSource = std::function<VaultListProjection(const platform::UUID& vaultID)>;

    static constexpr std::string_view notMintedMessage =
        "A credential's account must be an identifier Quorvane minted.";
    static constexpr std::string_view notMetadataMessage =
        "Only a vault, item or folder record is sealed through the metadata plane.";
    static constexpr std::string_view sealedNothingMessage = "The metadata plane sealed nothing.";

    VaultMetadataPlane(std::string accountSubject, std::shared_ptr<VaultBatchPresence> presence,
                       std::shared_ptr<VaultCipherStore> store,
                       std::shared_ptr<VaultSyncApply> apply,
                       std::shared_ptr<VaultFoldFailureStore> foldFailures);
    VaultMetadataPlane(const VaultMetadataPlane&) = delete;
    VaultMetadataPlane& operator=(const VaultMetadataPlane&) = delete;

    // Records applied for the vault and not yet folded; a non-empty list also arms a
    // retry of a vault blocked by a fold failure.
    void noteApplied(const platform::UUID& vaultID, const std::vector<WaitingRecord>& records);
    std::int64_t waitingCount(const platform::UUID& vaultID);
    bool hasProjection(const platform::UUID& vaultID);
    void dropProjection(const platform::UUID& vaultID);

    // The vault's projection, folding first (one owner prompt) when it has none or
    // records wait; a vault blocked by a fold failure without an armed retry answers
    // with the notice and asks nobody.
    VaultSurfaceState renderList(const platform::UUID& vaultID,
                                 const std::optional<VaultLastOpenedName>& lastOpenedName);
    std::optional<std::string> recordsWaitingNotice(const platform::UUID& vaultID,
                                                    std::int64_t liveRecords);
    // One flow over the vaults: each content key is opened and the vault folded, in
    // order; the display name of a vault is the one at its index, else empty.
    void openMetadataPlane(const std::vector<platform::UUID>& vaultIDs,
                           const std::vector<std::string>& displayNames);
    // Seals one vault, folder or item record inside a flow over its vault and returns it
    // unfiled. A value, blob or tomb record, or a vault name over 64 characters, is
    // refused before the owner is asked.
    VaultSealedRecord writeMetadata(const platform::UUID& vaultID, const std::string& displayName,
                                    const VaultRecordSubject& subject, const VaultSecret& plaintext,
                                    std::int64_t revision, std::int64_t keyGeneration,
                                    const VaultSecret& identityKey);

    void installFoldBridge(FoldBridge bridge);
    void installProjectionSource(ProjectionSource source);

  private:
    void foldAndProject(const platform::UUID& vaultID, const std::string& displayName,
                        const VaultSecret& contentKey);
    std::int64_t recordsWaitingForAReadableCopy(const platform::UUID& vaultID) const;
    std::optional<VaultListProjection> projectionOf(const platform::UUID& vaultID) const;

    std::shared_ptr<VaultBatchPresence> presence_;
    std::shared_ptr<VaultCipherStore> store_;
    std::shared_ptr<VaultSyncApply> apply_;
    std::shared_ptr<VaultFoldFailureStore> foldFailures_;
    std::string accountSubject_;

    std::mutex mutex_;
    std::map<platform::UUID, VaultListProjection> projections_;
    std::map<platform::UUID, std::vector<WaitingRecord>> waiting_;
    std::set<platform::UUID> retryArmed_;
    FoldBridge foldBridge_;
    ProjectionSource projectionSource_;
};

}  // namespace quorvane
