
#include <algorithm>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// Rows of the cached inventory: a value that is no list reads as no rows, and a row that
// does not read is dropped while the others keep their order.
template <typename Row, typename Decoded>
std::vector<Row> readTolerantRows(const json* value) {
    std::vector<Row> rows;
    if (value == nullptr || !value->is_array()) {
        return rows;
    }
    for (const auto& element : *value) {
        if (auto decoded = Decoded::fromJSON(element).record) {
            rows.push_back(std::move(*decoded));
        }
    }
    return rows;
}

// The ledger is read row by row. A row this build cannot read is kept exactly as it was
// stored and written back unchanged: it may be the only record that a credential is
// deployed somewhere. A value that is no list reads as an empty ledger.
void readDeployedCredentialRows(const json* value, QuorvaneMetadata& document) {
    if (value == nullptr || !value->is_array()) {
        return;
    }
    for (const auto& element : *value) {
        try {
            document.deployedCredentials.push_back(DeployedCredential::fromJSON(element));
        } catch (const DecodingError&) {
            document.unreadableDeployedCredentials.push_back(element);
        } catch (const nlohmann::json::exception&) {
            document.unreadableDeployedCredentials.push_back(element);
        }
    }
}

// Rotations are read row by row; a rotation that cannot be read is dropped alone, and a
// value that is no list reads as no rotations.
std::vector<CredentialRotation> readRotationRows(const json* value) {
    std::vector<CredentialRotation> rotations;
    if (value == nullptr || !value->is_array()) {
        return rotations;
    }
    for (const auto& element : *value) {
        try {
            rotations.push_back(CredentialRotation::fromJSON(element));
        } catch (const DecodingError&) {
        } catch (const nlohmann::json::exception&) {
        }
    }
    return rotations;
}

json deployedCredentialRowsJSON(const QuorvaneMetadata& document) {
    json array = rowsJSON(document.deployedCredentials);
    for (const auto& row : document.unreadableDeployedCredentials) {
        array.push_back(row);
    }
    return array;
}

// The load-time repairs, in their fixed order. Repairs whose rules belong to other parts
// of the system are hooks here that each of those parts fills; until then they leave the
// document as it is.

// Vaults and folders: the default vault, names, nesting and item filing. The document
// keeps times at whole seconds, so a default vault made now is stamped at whole seconds
// too and compares equal to itself once saved and read again.
void repairVaultOrganization(QuorvaneMetadata& document, Date now) {
    VaultOrganization::normalize(document, std::chrono::floor<std::chrono::seconds>(now));
}
void repairConnectionRegions(QuorvaneMetadata& document, Date) {
    ConnectionRegions::normalize(document);
}
void repairConnectionTenants(QuorvaneMetadata& document, Date) {
    ConnectionTenants::normalize(document);
}
// The cached provider resources and their refresh runs. It runs after the connections'
// repairs, since it drops the records of connections that are gone.
void repairResourceInventory(QuorvaneMetadata& document, Date) {
    ResourceInventory::normalize(document);
}
// The ledger of credentials delivered into providers' secret stores.
void repairDeployedCredentialLedger(QuorvaneMetadata& document, Date) {
    DeployedCredentialLedger::normalize(document);
}
// Rotations with overlap and their steps.
void repairCredentialRotations(QuorvaneMetadata& document, Date) {
    CredentialRotationStore::normalize(document);
}
// Paired phones, and revocations folded into the ever-revoked sets and watermarks.
void repairRemoteDeviceRecords(QuorvaneMetadata& document, Date) {
    RemoteDeviceRecords::normalize(document);
}

struct RepairStep {
    void (*apply)(QuorvaneMetadata&, Date);
    // Runs only on a document read from JSON, never on a fresh or assembled one.
    bool onlyWhenRead;
};

constexpr RepairStep kLoadTimeRepairs[] = {
    {repairVaultOrganization, false},        {repairConnectionRegions, false},
    {repairConnectionTenants, false},        {repairResourceInventory, false},
    {repairDeployedCredentialLedger, false}, {repairCredentialRotations, false},
    {repairRemoteDeviceRecords, true},
};

void applyLoadTimeRepairs(QuorvaneMetadata& document, Date now, bool readFromJSON) {
    for (const auto& step : kLoadTimeRepairs) {
        if (readFromJSON || !step.onlyWhenRead) {
            step.apply(document, now);
        }
    }
}

// Pin and revocation rows are read one by one; a row that does not decode is kept raw
// beside the readable ones instead of failing the whole document.
template <typename Row>
void readDeviceRows(const json* value, std::string_view key, std::vector<Row>& rows,
                    RawRows& unreadable) {
    if (value == nullptr || value->is_null()) {
        return;
    }
    if (!value->is_array()) {
        fail("The key " + quoted(key) + " must hold a list.");
    }
    for (const auto& element : *value) {
        try {
            rows.push_back(Row::fromJSON(element));
        } catch (const DecodingError&) {
            unreadable.push_back(element);
        } catch (const nlohmann::json::exception&) {
            unreadable.push_back(element);
        }
    }
}

json deviceRowsJSON(const json& readable, const RawRows& unreadable) {
    json array = readable;
    for (const auto& row : unreadable) {
        array.push_back(row);
    }
    return array;
}

// Rows set aside as texts, read as readStrictList reads the list they came from: each
// in turn, its error placed at its index.
template <typename Row, typename ReadRow>
std::vector<Row> readRowTexts(const std::vector<std::string_view>& texts, std::string_view key,
                              ReadRow&& readRow) {
    std::vector<Row> rows;
    rows.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        rows.push_back(within(indexed(key, i), [&] {
            // Every text was read once already as part of the document: only a lack of
            // memory stops it reading now.
            std::optional<json> row = platform::parseJSONQuickly(texts[i]);
            if (!row) {
                throw std::bad_alloc();
            }
            return readRow(*row);
        }));
    }
    return rows;
}

QuorvaneMetadata readDocument(const json& object,
                              const std::vector<std::string_view>* vaultItemRows) {
    ObjectReader reader(object, "The metadata document");
    QuorvaneMetadata document;

    document.schemaVersion = 1;
    if (const json* value = reader.find("schemaVersion")) {
        std::int64_t version = readInteger(*value, "schemaVersion");
        if (version < std::numeric_limits<int>::min() ||
            version > std::numeric_limits<int>::max()) {
            fail("The key \"schemaVersion\" holds a version out of range.");
        }
        document.schemaVersion = static_cast<int>(version);
    }
    if (const json* value = reader.find("minimumAppBuild")) {
        document.minimumAppBuild = readInteger(*value, "minimumAppBuild");
    }
    document.projects =
        readStrictList<Project>(reader.find("projects"), "projects", Project::fromJSON);
    document.environments = readStrictList<Environment>(reader.find("environments"), "environments",
                                                        Environment::fromJSON);
    document.vaults = readStrictList<Vault>(reader.find("vaults"), "vaults",
                                            [](const json& row) { return Vault::fromJSON(row); });
    document.folders = readStrictList<Folder>(reader.find("folders"), "folders", Folder::fromJSON);
    if (const json* value = reader.find("activeVaultID")) {
        document.activeVaultID = readUUID(*value, "activeVaultID");
    }
    if (vaultItemRows != nullptr) {
        document.vaultItems =
            readRowTexts<VaultItem>(*vaultItemRows, "vaultItems", VaultItem::fromJSON);
    } else {
        document.vaultItems =
            readStrictList<VaultItem>(reader.find("vaultItems"), "vaultItems", VaultItem::fromJSON);
    }
    document.connections =
        readStrictList<Connection>(reader.find("connections"), "connections", Connection::fromJSON);
    document.bindings =
        readStrictList<Binding>(reader.find("bindings"), "bindings", Binding::fromJSON);
    if (document.schemaVersion >= QuorvaneMetadata::runtimeSourceAuthorizationsSince) {
        document.runtimeSourceAuthorizations = readStrictList<RuntimeSourceAuthorization>(
            reader.find("runtimeSourceAuthorizations"), "runtimeSourceAuthorizations",
            RuntimeSourceAuthorization::fromJSON);
    }
    document.runtimeInjectionAuthorizations = readStrictList<RuntimeInjectionAuthorization>(
        reader.find("runtimeInjectionAuthorizations"), "runtimeInjectionAuthorizations",
        RuntimeInjectionAuthorization::fromJSON);
    document.enrolledClients = readStrictList<EnrolledClient>(
        reader.find("enrolledClients"), "enrolledClients", EnrolledClient::fromJSON);
    document.grants = readStrictList<Grant>(reader.find("grants"), "grants", Grant::fromJSON);
    document.vaultItemDeletionReservations = readStrictList<VaultItemDeletionReservation>(
        reader.find("vaultItemDeletionReservations"), "vaultItemDeletionReservations",
        VaultItemDeletionReservation::fromJSON);
    document.provisionedResources = readStrictList<ProvisionedResource>(
        reader.find("provisionedResources"), "provisionedResources", ProvisionedResource::fromJSON);
    document.pendingProvisionings = readStrictList<PendingProvisioning>(
        reader.find("pendingProvisionings"), "pendingProvisionings", PendingProvisioning::fromJSON);
    document.resourceMutationKeys = readStrictList<ResourceMutationKey>(
        reader.find("resourceMutationKeys"), "resourceMutationKeys", ResourceMutationKey::fromJSON);
    document.resources =
        readTolerantRows<ResourceRecord, DecodedResourceRecord>(reader.find("resources"));
    document.inventoryRefreshes = readTolerantRows<InventoryRefreshRecord, DecodedInventoryRefresh>(
        reader.find("inventoryRefreshes"));
    readDeployedCredentialRows(reader.find("deployedCredentials"), document);
    document.rotations = readRotationRows(reader.find("rotations"));
    readDeviceRows(reader.find("devicePairings"), "devicePairings", document.devicePairings,
                   document.unreadableDevicePairings);
    readDeviceRows(reader.find("deviceRevocations"), "deviceRevocations", document.deviceRevocations,
                   document.unreadableDeviceRevocations);
    document.everRevokedDeviceIDs =
        readTextSet(reader.find("everRevokedDeviceIDs"), "everRevokedDeviceIDs");
    document.everRevokedKeyThumbprints =
        readTextSet(reader.find("everRevokedKeyThumbprints"), "everRevokedKeyThumbprints");
    if (const json* value = reader.find("revocationSerialWatermarks")) {
        if (!value->is_object()) {
            fail("The key \"revocationSerialWatermarks\" must hold a JSON object of numbers.");
        }
        for (const auto& [key, serial] : value->items()) {
            document.revocationSerialWatermarks[key] =
                within("revocationSerialWatermarks",
                       [&serial = serial] { return readInteger(serial, "serial"); });
        }
    }
    document.remoteDecisionReplays = readStrictList<RemoteDecisionReplayEntry>(
        reader.find("remoteDecisionReplays"), "remoteDecisionReplays",
        RemoteDecisionReplayEntry::fromJSON);
    document.remoteMirroringSetting =
        RemoteMirroringSetting::leniently(reader.find("remoteMirroringSetting"));
    if (const json* value = reader.find("revocationGeneration")) {
        document.revocationGeneration = readInteger(*value, "revocationGeneration");
    }
    document.audit =
        readStrictList<AuditEvent>(reader.find("audit"), "audit", AuditEvent::fromJSON);
    return document;
}

// The document decoded and repaired, from the whole tree or with its vault items set
// aside as texts.
QuorvaneMetadata decodedDocument(const json& object,
                                 const std::vector<std::string_view>* vaultItemRows, Date now) {
    QuorvaneMetadata document;
    try {
        document = readDocument(object, vaultItemRows);
    } catch (const DecodingError&) {
        throw;
    } catch (const nlohmann::json::exception&) {
        // The readers check every type first; this only guards against a gap there.
        throw DecodingError("The metadata document holds a value of an unexpected kind.");
    }
    applyLoadTimeRepairs(document, now, true);
    return document;
}

}  // namespace

// --- Vaults and folders in the document ----------------------------------------

std::vector<Vault> QuorvaneMetadata::orderedVaults() const {
    return VaultOrganization::orderedVaults(*this);
}

std::optional<Vault> QuorvaneMetadata::activeVault() const {
    for (const auto& vault : vaults) {
        if (vault.id == activeVaultID) {
            return vault;
        }
    }
    return std::nullopt;
}

QuorvaneMetadata QuorvaneMetadata::fresh() {
    return fresh(std::chrono::system_clock::now());
}

QuorvaneMetadata QuorvaneMetadata::fresh(Date now) {
    return withRepairs(QuorvaneMetadata{}, now);
}

QuorvaneMetadata QuorvaneMetadata::withRepairs(QuorvaneMetadata document) {
    return withRepairs(std::move(document), std::chrono::system_clock::now());
}

QuorvaneMetadata QuorvaneMetadata::withRepairs(QuorvaneMetadata document, Date now) {
    applyLoadTimeRepairs(document, now, false);
    return document;
}

QuorvaneMetadata QuorvaneMetadata::fromJSON(const json& object) {
    return fromJSON(object, std::chrono::system_clock::now());
}

QuorvaneMetadata QuorvaneMetadata::fromJSON(const json& object, Date now) {
    return decodedDocument(object, nullptr, now);
}

QuorvaneMetadata QuorvaneMetadata::fromJSONWithRowsAside(const platform::JSONWithRowsAside& read) {
    return fromJSONWithRowsAside(read, std::chrono::system_clock::now());
}

QuorvaneMetadata QuorvaneMetadata::fromJSONWithRowsAside(const platform::JSONWithRowsAside& read,
                                                         Date now) {
    return decodedDocument(read.value, read.rows ? &*read.rows : nullptr, now);
}

json QuorvaneMetadata::toJSON() const {
    json object = json::object();
    object["schemaVersion"] = schemaVersion;
    if (minimumAppBuild) {
        object["minimumAppBuild"] = *minimumAppBuild;
    }
    object["projects"] = rowsJSON(projects);
    object["environments"] = rowsJSON(environments);
    object["vaults"] = rowsJSON(vaults);
    object["folders"] = rowsJSON(folders);
    object["activeVaultID"] = uuidJSON(activeVaultID);
    object["vaultItems"] = rowsJSON(vaultItems);
    object["connections"] = rowsJSON(connections);
    object["bindings"] = rowsJSON(bindings);
    object["runtimeSourceAuthorizations"] = rowsJSON(runtimeSourceAuthorizations);
    object["runtimeInjectionAuthorizations"] = rowsJSON(runtimeInjectionAuthorizations);
    object["enrolledClients"] = rowsJSON(enrolledClients);
    object["grants"] = rowsJSON(grants);
    object["vaultItemDeletionReservations"] = rowsJSON(vaultItemDeletionReservations);
    object["provisionedResources"] = rowsJSON(provisionedResources);
    object["pendingProvisionings"] = rowsJSON(pendingProvisionings);
    object["resourceMutationKeys"] = rowsJSON(resourceMutationKeys);
    object["resources"] = rowsJSON(resources);
    object["inventoryRefreshes"] = rowsJSON(inventoryRefreshes);
    object["deployedCredentials"] = deployedCredentialRowsJSON(*this);
    object["rotations"] = rowsJSON(rotations);
    json pins = rowsJSON(devicePairings);
    for (const auto& pin : devicePairingsBeyondLimit) {
        pins.push_back(pin.toJSON());
    }
    object["devicePairings"] = deviceRowsJSON(pins, unreadableDevicePairings);
    object["deviceRevocations"] =
        deviceRowsJSON(rowsJSON(deviceRevocations), unreadableDeviceRevocations);
    object["everRevokedDeviceIDs"] = json(everRevokedDeviceIDs);
    object["everRevokedKeyThumbprints"] = json(everRevokedKeyThumbprints);
    json watermarks = json::object();
    for (const auto& [device, serial] : revocationSerialWatermarks) {
        watermarks[device] = serial;
    }
    object["revocationSerialWatermarks"] = watermarks;
    object["remoteDecisionReplays"] = rowsJSON(remoteDecisionReplays);
    object["remoteMirroringSetting"] = remoteMirroringSetting.toJSON();
    object["revocationGeneration"] = revocationGeneration;
    object["audit"] = rowsJSON(audit);
    return object;
}

QuorvaneMetadata::QuorvaneMetadata() = default;
QuorvaneMetadata::QuorvaneMetadata(const QuorvaneMetadata&) = default;
QuorvaneMetadata::QuorvaneMetadata(QuorvaneMetadata&&) noexcept = default;
QuorvaneMetadata& QuorvaneMetadata::operator=(const QuorvaneMetadata&) = default;
QuorvaneMetadata& QuorvaneMetadata::operator=(QuorvaneMetadata&&) noexcept = default;
QuorvaneMetadata::~QuorvaneMetadata() = default;
bool operator==(const QuorvaneMetadata&, const QuorvaneMetadata&) = default;

}  // namespace quorvane
