
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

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

// What the repairs are given: the moment, and for a document whose items had their own
// repairs as each was decoded, the first failure among those (null when none failed).
struct RepairContext {
    Date now;
    const std::exception_ptr* itemsRepairedWithFailure = nullptr;
};

// Vaults and folders: the default vault, names, nesting and item filing. The document
// keeps times at whole seconds, so a default vault made now is stamped at whole seconds
// too and compares equal to itself once saved and read again.
void repairVaultOrganization(QuorvaneMetadata& document, const RepairContext& context) {
    const Date at = std::chrono::floor<std::chrono::seconds>(context.now);
    if (context.itemsRepairedWithFailure != nullptr) {
        VaultOrganization::normalizeWithItemsRepaired(document, at,
                                                      *context.itemsRepairedWithFailure);
    } else {
        VaultOrganization::normalize(document, at);
    }
}
void repairConnectionRegions(QuorvaneMetadata& document, const RepairContext&) {
    ConnectionRegions::normalize(document);
}
void repairConnectionTenants(QuorvaneMetadata& document, const RepairContext&) {
    ConnectionTenants::normalize(document);
}
// The cached provider resources and their refresh runs. It runs after the connections'
// repairs, since it drops the records of connections that are gone.
void repairResourceInventory(QuorvaneMetadata& document, const RepairContext&) {
    ResourceInventory::normalize(document);
}
// The ledger of credentials delivered into providers' secret stores.
void repairDeployedCredentialLedger(QuorvaneMetadata& document, const RepairContext&) {
    DeployedCredentialLedger::normalize(document);
}
// Rotations with overlap and their steps.
void repairCredentialRotations(QuorvaneMetadata& document, const RepairContext&) {
    CredentialRotationStore::normalize(document);
}
// Paired phones, and revocations folded into the ever-revoked sets and watermarks.
void repairRemoteDeviceRecords(QuorvaneMetadata& document, const RepairContext&) {
    RemoteDeviceRecords::normalize(document);
}

struct RepairStep {
    void (*apply)(QuorvaneMetadata&, const RepairContext&);
    // Runs only on a document read from JSON, never on a fresh or assembled one.
    bool onlyWhenRead;
};

constexpr RepairStep kLoadTimeRepairs[] = {
    {repairVaultOrganization, false},        {repairConnectionRegions, false},
    {repairConnectionTenants, false},        {repairResourceInventory, false},
    {repairDeployedCredentialLedger, false}, {repairCredentialRotations, false},
    {repairRemoteDeviceRecords, true},
};

void applyLoadTimeRepairs(QuorvaneMetadata& document, const RepairContext& context,
                          bool readFromJSON) {
    for (const auto& step : kLoadTimeRepairs) {
        if (readFromJSON || !step.onlyWhenRead) {
            step.apply(document, context);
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

// The processors the whole process may run on: the main thread's, which the read-ahead
// thread that decodes at start-up gives up to leave the window's thread its own.
std::optional<cpu_set_t> processorsOfTheProcess() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(::getpid(), sizeof allowed, &allowed) != 0) {
        return std::nullopt;
    }
    return allowed;
}

// One row set aside as text, read by readRow(row, index) as readStrictList reads the list
// it came from: its error placed at its index, whose text is written only for an error.
// `readRow` takes the row as the quick reader read it, or as an nlohmann value when that
// reader leaves it to parseJSONQuickly; it reads both alike.
template <typename Row, typename ReadRow>
Row readRowText(platform::QuickJSONReader& reader, std::string_view text, bool followedByRoom,
                std::string_view key, std::size_t index, ReadRow& readRow) {
    try {
        if (const std::optional<platform::QuickJSONValue> row = reader.read(text, followedByRoom)) {
            return readRow(*row, index);
        }
        // Every text was read once already as part of the document: only a lack of
        // memory stops it reading now.
        std::optional<json> row = platform::parseJSONQuickly(text);
        if (!row) {
            throw std::bad_alloc();
        }
        return readRow(*row, index);
    } catch (const DecodingError& error) {
        throw error.inside(indexed(key, index));
    }
}

// The first failure, by item, of the items' own repairs made on the decoding threads. The
// decode goes on past it, so that a later item that does not decode is still the error
// reported, and the failure is thrown where the load-time repairs would have met it.
class FirstItemRepairFailure {
  public:
    void record(std::size_t index, std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_ || index < index_) {
            index_ = index;
            failure_ = std::move(failure);
        }
    }
    std::exception_ptr failure() const {
        const std::lock_guard lock(mutex_);
        return failure_;
    }

  private:
    mutable std::mutex mutex_;
    std::size_t index_ = 0;
    std::exception_ptr failure_;
};

// Rows set aside as texts, read as readStrictList reads the list they came from: what it
// reads, or the error of the first row that does not read. The rows are independent, so
// runs of them are read on up to `threads` threads, each run in order; a run stops at its
// first failure, runs after a failed one are skipped, and the failure reported is that of
// the earliest failed run, whose rows before it all read.
template <typename Row, typename ReadRow>
std::vector<Row> readRowTexts(const std::vector<std::string_view>& texts, bool followedByRoom,
                              std::string_view key, ReadRow&& readRow, std::size_t threads) {
    constexpr std::size_t runLength = QuorvaneMetadata::rowsDecodedTogether;
    const std::size_t runs = (texts.size() + runLength - 1) / runLength;
    threads = std::min(threads, runs);
    if (threads <= 1) {
        platform::QuickJSONReader reader;
        std::vector<Row> rows;
        rows.reserve(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            rows.push_back(readRowText<Row>(reader, texts[i], followedByRoom, key, i, readRow));
        }
        return rows;
    }
    std::vector<std::vector<Row>> read(runs);
    std::vector<std::exception_ptr> failures(runs);
    std::atomic<std::size_t> nextRun{0};
    std::atomic<std::size_t> firstFailedRun{runs};
    const auto readRuns = [&]() noexcept {
        std::optional<platform::QuickJSONReader> reader;
        for (std::size_t run = nextRun++; run < runs; run = nextRun++) {
            if (run > firstFailedRun.load()) {
                continue;
            }
            const std::size_t end = std::min(texts.size(), (run + 1) * runLength);
            try {
                if (!reader) {
                    reader.emplace();
                }
                read[run].reserve(end - run * runLength);
                for (std::size_t i = run * runLength; i < end; ++i) {
                    read[run].push_back(
                        readRowText<Row>(*reader, texts[i], followedByRoom, key, i, readRow));
                }
            } catch (...) {
                failures[run] = std::current_exception();
                std::size_t earliest = firstFailedRun.load();
                while (run < earliest && !firstFailedRun.compare_exchange_weak(earliest, run)) {
                }
            }
        }
    };
    // The helpers may run on any of the process's processors: the thread that calls here
    // may be kept to fewer, and the window's thread is often idle while it waits for this.
    const std::optional<cpu_set_t> processors = processorsOfTheProcess();
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        while (helpers.size() + 1 < threads) {
            helpers.emplace_back(readRuns);
            if (processors) {
                (void)::pthread_setaffinity_np(helpers.back().native_handle(),
                                               sizeof *processors, &*processors);
            }
        }
    } catch (const std::system_error&) {
        // Fewer helpers than asked for: this thread reads whatever they leave.
    }
    readRuns();
    for (auto& helper : helpers) {
        helper.join();
    }
    if (const std::size_t failed = firstFailedRun.load(); failed < runs) {
        std::rethrow_exception(failures[failed]);
    }
    std::vector<Row> rows;
    rows.reserve(texts.size());
    for (auto& run : read) {
        rows.insert(rows.end(), std::make_move_iterator(run.begin()),
                    std::make_move_iterator(run.end()));
        std::vector<Row>().swap(run);
    }
    return rows;
}

// With the items' rows set aside, each item also has its own repairs as soon as it is
// decoded, on the decoding threads: they touch that item alone and come last among the
// vault organisation's repairs, which then leave them out (their first failure, if any,
// goes to `itemRepairFailure`).
QuorvaneMetadata readDocument(const json& object, const platform::JSONWithRowsAside* rowsAside,
                              std::size_t threads, std::exception_ptr& itemRepairFailure) {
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
    if (rowsAside != nullptr) {
        FirstItemRepairFailure repairFailure;
        const auto readItem = [&repairFailure](const auto& row, std::size_t index) {
            VaultItem item = VaultItem::fromJSON(row);
            try {
                VaultItemTypes::normalize(item);
            } catch (...) {
                repairFailure.record(index, std::current_exception());
            }
            return item;
        };
        document.vaultItems = readRowTexts<VaultItem>(
            *rowsAside->rows, rowsAside->rowsFollowedByRoom, "vaultItems", readItem, threads);
        itemRepairFailure = repairFailure.failure();
    } else {
        document.vaultItems =
            readStrictList<VaultItem>(reader.find("vaultItems"), "vaultItems",
                                      [](const json& row) { return VaultItem::fromJSON(row); });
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
QuorvaneMetadata decodedDocument(const json& object, const platform::JSONWithRowsAside* rowsAside,
                                 Date now, std::size_t threads = 1) {
    QuorvaneMetadata document;
    std::exception_ptr itemRepairFailure;
    try {
        document = readDocument(object, rowsAside, threads, itemRepairFailure);
    } catch (const DecodingError&) {
        throw;
    } catch (const nlohmann::json::exception&) {
        // The readers check every type first; this only guards against a gap there.
        throw DecodingError("The metadata document holds a value of an unexpected kind.");
    }
    RepairContext context{now};
    if (rowsAside != nullptr) {
        context.itemsRepairedWithFailure = &itemRepairFailure;
    }
    applyLoadTimeRepairs(document, context, true);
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
    applyLoadTimeRepairs(document, RepairContext{now}, false);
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
    return fromJSONWithRowsAside(read, now, rowDecodingThreads());
}

QuorvaneMetadata QuorvaneMetadata::fromJSONWithRowsAside(const platform::JSONWithRowsAside& read,
                                                         Date now, std::size_t threads) {
    return decodedDocument(read.value, read.rows ? &read : nullptr, now, threads);
}

std::size_t QuorvaneMetadata::rowDecodingThreads() {
    // Beyond a few threads the rows are read sooner than the threads are started.
    constexpr std::size_t mostThreads = 4;
    const std::optional<cpu_set_t> processors = processorsOfTheProcess();
    const auto count = processors ? static_cast<std::size_t>(CPU_COUNT(&*processors)) : 1;
    return std::clamp<std::size_t>(count, 1, mostThreads);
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
