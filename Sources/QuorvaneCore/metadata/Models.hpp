#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/GrantRecords.hpp"
#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteDecisionReplayCache.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

// Rows of collections whose record types live with their own subsystems: kept exactly
// as read and written back unchanged.
using RawRows = std::vector<nlohmann::json>;

// ---------------------------------------------------------------------------
// Metadata document
// ---------------------------------------------------------------------------

// The one persisted document of all non-secret state. A plain value: copies are
// independent, and every field is always present in memory.
struct QuorvaneMetadata {
    // The version of a fresh document and the one the store supports by default.
    static constexpr int schemaVersionCurrent = 30;
    // Documents older than this lose their runtime source authorizations on reading.
    static constexpr int runtimeSourceAuthorizationsSince = 28;
    // The fixed identifier of the default vault.
    static constexpr UUID defaultVaultID = Vault::defaultID;

    int schemaVersion = schemaVersionCurrent;
    std::optional<std::int64_t> minimumAppBuild;
    std::vector<Project> projects;
    std::vector<Environment> environments;
    std::vector<Vault> vaults;
    std::vector<Folder> folders;
    UUID activeVaultID = defaultVaultID;
    std::vector<VaultItem> vaultItems;
    std::vector<Connection> connections;
    std::vector<Binding> bindings;
    std::vector<RuntimeSourceAuthorization> runtimeSourceAuthorizations;
    std::vector<RuntimeInjectionAuthorization> runtimeInjectionAuthorizations;
    std::vector<EnrolledClient> enrolledClients;
    std::vector<Grant> grants;
    std::vector<VaultItemDeletionReservation> vaultItemDeletionReservations;
    std::vector<ProvisionedResource> provisionedResources;
    std::vector<PendingProvisioning> pendingProvisionings;
    std::vector<ResourceMutationKey> resourceMutationKeys;
    // The cached inventory, in display order, and one refresh record per connection.
    std::vector<ResourceRecord> resources;
    std::vector<InventoryRefreshRecord> inventoryRefreshes;
    std::vector<DeployedCredential> deployedCredentials;
    // Ledger rows this build cannot read, kept exactly as stored and written back after the
    // readable rows: a row is never the only record of a live deployment to be thrown away.
    RawRows unreadableDeployedCredentials;
    std::vector<CredentialRotation> rotations;
    std::vector<DevicePairingRecord> devicePairings;
    // Well-formed pins beyond the four phones this computer holds (RemoteDeviceRecords::
    // normalize): set aside at load, written back after the others so that none is lost,
    // and part of no rule until there is room for them again.
    std::vector<DevicePairingRecord> devicePairingsBeyondLimit;
    std::vector<DeviceRevocationRecord> deviceRevocations;
    // Pin and revocation rows this build cannot read, kept as stored and written back after
    // the readable rows; they take no part in any rule. One bad row never costs the owner
    // the rest of the document.
    RawRows unreadableDevicePairings;
    RawRows unreadableDeviceRevocations;
    std::set<std::string> everRevokedDeviceIDs;
    std::set<std::string> everRevokedKeyThumbprints;
    std::map<std::string, std::int64_t> revocationSerialWatermarks;
    // Phone decisions already acted on, in the order burned.
    std::vector<RemoteDecisionReplayEntry> remoteDecisionReplays;
    RemoteMirroringSetting remoteMirroringSetting;
    std::int64_t revocationGeneration = 0;
    std::vector<AuditEvent> audit;

    // A fresh document with load-time repairs 1 to 6 applied.
    // The vaults in display order: the active vault first, then unarchived before
    // archived, then by name ignoring case in the user's locale, then by identifier.
    std::vector<Vault> orderedVaults() const;
    // The first vault whose identifier is activeVaultID.
    std::optional<Vault> activeVault() const;

    static QuorvaneMetadata fresh();
    static QuorvaneMetadata fresh(Date now);
    // The given document with load-time repairs 1 to 6 applied, as built from its fields.
    static QuorvaneMetadata withRepairs(QuorvaneMetadata document);
    static QuorvaneMetadata withRepairs(QuorvaneMetadata document, Date now);

    // Reads a document and applies all seven load-time repairs. Throws DecodingError
    // when the top level is not an object, a scalar key has the wrong type, or a row of a
    // strict collection cannot be read.
    static QuorvaneMetadata fromJSON(const nlohmann::json& object);
    static QuorvaneMetadata fromJSON(const nlohmann::json& object, Date now);
    // The same document, with the same checks and errors, from a text read by
    // platform::parseJSONSettingRowsAside under rowsAsideKey: the vault items, nearly all of
    // a large document, are each decoded from their own text in turn, so the tree of them
    // all is never built.
    static constexpr std::string_view rowsAsideKey = "vaultItems";
    static QuorvaneMetadata fromJSONWithRowsAside(const platform::JSONWithRowsAside& read);
    static QuorvaneMetadata fromJSONWithRowsAside(const platform::JSONWithRowsAside& read,
                                                  Date now);
    // The same, its items read in runs of rowsDecodedTogether on up to `threads` threads
    // (the others take rowDecodingThreads()): the document and any error are the same
    // whatever the count, the error that of the first item that does not read.
    static QuorvaneMetadata fromJSONWithRowsAside(const platform::JSONWithRowsAside& read,
                                                  Date now, std::size_t threads);
    static constexpr std::size_t rowsDecodedTogether = 64;
    // One per processor the process may run on, up to a few.
    static std::size_t rowDecodingThreads();
    // Every key, empty collections included; minimumAppBuild only when present.
    nlohmann::json toJSON() const;

    // The document is large: its copies, moves, destruction and comparison are generated once,
    // in its source file, rather than in every file that uses it.
    QuorvaneMetadata();
    QuorvaneMetadata(const QuorvaneMetadata&);
    QuorvaneMetadata(QuorvaneMetadata&&) noexcept;
    QuorvaneMetadata& operator=(const QuorvaneMetadata&);
    QuorvaneMetadata& operator=(QuorvaneMetadata&&) noexcept;
    ~QuorvaneMetadata();
    friend bool operator==(const QuorvaneMetadata&, const QuorvaneMetadata&);
};

}  // namespace quorvane
