#include "QuorvaneCore/metadata/MetadataStore.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/UUID.hpp"

extern char** environ;

namespace quorvane {

namespace files = platform::files;

namespace {

// Set while this thread is inside a store's locked section: a nested store call
// would wait on a lock its own thread holds.
thread_local bool insideLockedSection = false;

constexpr const char* reentrantCallMessage =
    "Local metadata is already being changed on this thread, so it cannot be read or "
    "changed again until that change finishes.";

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

// "~" and "~/x" use the caller's home, "~name/x" that user's home.
std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') {
        return path;
    }
    auto slash = path.find('/');
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    if (user.empty()) {
        return homeDirectory().string() + rest;
    }
    if (const passwd* entry = ::getpwnam(user.c_str()); entry && entry->pw_dir) {
        return std::string(entry->pw_dir) + rest;
    }
    return path;
}

std::filesystem::path standardised(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    // A trailing separator leaves an empty last component; drop it.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

MetadataStore::MetadataStore(std::filesystem::path directory, int supportedSchemaVersion)
    : fileURL_(directory / "metadata.json"),
      lockURL_(directory / "metadata.lock"),
      directory_(std::move(directory)),
      supportedSchemaVersion_(supportedSchemaVersion) {}

MetadataStore::Environment MetadataStore::processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            environment.emplace(std::string(text.substr(0, equals)),
                                std::string(text.substr(equals + 1)));
        }
    }
    return environment;
}

std::filesystem::path MetadataStore::defaultDirectory() {
    return resolvedDirectory(processEnvironment(), platform::BundleSettings::main());
}

std::filesystem::path MetadataStore::standardDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base = data != nullptr && data[0] == '/'
                                     ? std::filesystem::path(data)
                                     : homeDirectory() / ".local" / "share";
    return base / std::string(standardDirectoryName);
}

std::optional<std::string> MetadataStore::buildChannel(const platform::BundleSettings& bundle) {
    return bundle.buildChannel();
}

std::filesystem::path MetadataStore::resolvedDirectory(const Environment& environment,
                                                       const platform::BundleSettings& bundle) {
    if (buildChannel(bundle) != productionBuildChannel) {
        auto found = environment.find(std::string(directoryOverrideEnvironmentKey));
        if (found != environment.end() && !found->second.empty()) {
            std::filesystem::path path = expandTilde(found->second);
            if (path.is_relative()) {
                path = std::filesystem::current_path() / path;
            }
            return standardised(path);
        }
    }
    return standardDirectory();
}

template <class Body>
auto MetadataStore::locked(Body&& body) -> decltype(body()) {
    if (insideLockedSection) {
        throw QuorvaneError::storage(reentrantCallMessage);
    }
    std::lock_guard serial(mutex_);
    // The platform's own error passes through when the directory cannot be made.
    files::createDirectories(lockURL_.parent_path(), 0700);
    std::optional<files::FileLock> lock;
    try {
        lock.emplace(lockURL_, 0600);
    } catch (const platform::FileError&) {
        throw QuorvaneError::storage("Could not lock local metadata.");
    }
    insideLockedSection = true;
    struct Reset {
        ~Reset() { insideLockedSection = false; }
    } reset;
    return body();
}

QuorvaneMetadata MetadataStore::readDocument() const {
    if (!files::exists(fileURL_)) {
        return QuorvaneMetadata::fresh();
    }
    QuorvaneMetadata document;
    try {
        auto bytes = files::readFile(fileURL_);
        auto json = platform::parseJSON(platform::toString(bytes));
        if (!json) {
            throw std::runtime_error(
                "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
        }
        document = QuorvaneMetadata::fromJSON(*json);
    } catch (const QuorvaneError&) {
        throw;
    } catch (const std::exception& error) {
        throw QuorvaneError::storage(std::string("Could not read local metadata: ") + error.what());
    }
    if (document.schemaVersion > supportedSchemaVersion_) {
        throw QuorvaneError::storage("Unsupported local metadata version.");
    }
    return document;
}

void MetadataStore::saveDocument(const QuorvaneMetadata& document) const {
    try {
        files::createDirectories(directory_, 0700);
        (void)::chmod(directory_.c_str(), 0700);
        std::string encoded = platform::jsonPrettySorted(document.toJSON());
        files::ReplaceOptions options;
        options.temporaryName = "metadata-" + platform::UUID::random().toString() + ".tmp";
        // A first document is created 0600 directly; a replaced one keeps its mode.
        options.newFileMode = 0600;
        files::atomicReplace(fileURL_, platform::asBytes(encoded), options);
    } catch (const QuorvaneError&) {
        throw;
    } catch (const std::exception& error) {
        throw QuorvaneError::storage(std::string("Could not save local metadata: ") + error.what());
    }
}

QuorvaneMetadata MetadataStore::load() {
    return locked([&] { return readDocument(); });
}

QuorvaneMetadata MetadataStore::update(const std::function<void(QuorvaneMetadata&)>& change) {
    return locked([&] {
        QuorvaneMetadata document = readDocument();
        change(document);
        document.schemaVersion = supportedSchemaVersion_;
        saveDocument(document);
        return document;
    });
}

}  // namespace quorvane

// --- Cascading removal ------------------------------------------------------------

namespace quorvane {

namespace {

template <class Row, class Predicate>
std::int64_t removeRows(std::vector<Row>& rows, Predicate&& matches) {
    auto before = rows.size();
    std::erase_if(rows, matches);
    return static_cast<std::int64_t>(before - rows.size());
}

template <class Row>
bool containsID(const std::vector<Row>& rows, const UUID& id) {
    return std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
}

const VaultItem* firstItem(const QuorvaneMetadata& document, const UUID& id) {
    for (const auto& item : document.vaultItems) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

std::string detachMessage(const VaultItemReferences& references) {
    return "Detach its " + std::to_string(references.connections) + " connection(s), " +
           std::to_string(references.sourceAuthorizations) +
           " runtime source authorization(s), and " + std::to_string(references.runtimeInjections) +
           " runtime injection authorization(s) before deleting this protected vault item.";
}

// The stored reservation still matches the item and the caller's copy of it.
bool reservationStands(const VaultItemDeletionReservation& reservation,
                       const QuorvaneMetadata& document) {
    const VaultItem* item = firstItem(document, reservation.vaultItemID);
    if (item == nullptr || item->keychainAccount != reservation.keychainAccount ||
        item->credentialVersion != reservation.credentialVersion) {
        return false;
    }
    const auto& rows = document.vaultItemDeletionReservations;
    return std::find(rows.begin(), rows.end(), reservation) != rows.end();
}

}  // namespace

MetadataRemovalEffect MetadataRemoval::project(const UUID& id, QuorvaneMetadata& document) {
    if (!containsID(document.projects, id)) {
        throw QuorvaneError::invalidInput("The project no longer exists.");
    }
    std::set<UUID> environments;
    for (const auto& environment : document.environments) {
        if (environment.projectID == id) {
            environments.insert(environment.id);
        }
    }
    std::set<UUID> bindings;
    for (const auto& binding : document.bindings) {
        if (binding.projectID == id || environments.count(binding.environmentID) > 0) {
            bindings.insert(binding.id);
        }
    }
    MetadataRemovalEffect effect;
    effect.projects =
        removeRows(document.projects, [&](const Project& row) { return row.id == id; });
    effect.environments = removeRows(document.environments, [&](const Environment& row) {
        return environments.count(row.id) > 0;
    });
    effect.bindings = removeRows(document.bindings,
                                 [&](const Binding& row) { return bindings.count(row.id) > 0; });
    effect.sourceAuthorizations = removeRows(
        document.runtimeSourceAuthorizations, [&](const RuntimeSourceAuthorization& row) {
            return row.projectID == id || environments.count(row.environmentID) > 0 ||
                   bindings.count(row.bindingID) > 0;
        });
    effect.runtimeInjections = removeRows(
        document.runtimeInjectionAuthorizations, [&](const RuntimeInjectionAuthorization& row) {
            return row.projectID == id || environments.count(row.environmentID) > 0;
        });
    return effect;
}

MetadataRemovalEffect MetadataRemoval::environment(const UUID& id, QuorvaneMetadata& document) {
    if (!containsID(document.environments, id)) {
        throw QuorvaneError::invalidInput("The environment no longer exists.");
    }
    std::set<UUID> bindings;
    for (const auto& binding : document.bindings) {
        if (binding.environmentID == id) {
            bindings.insert(binding.id);
        }
    }
    MetadataRemovalEffect effect;
    effect.environments =
        removeRows(document.environments, [&](const Environment& row) { return row.id == id; });
    effect.bindings = removeRows(document.bindings,
                                 [&](const Binding& row) { return bindings.count(row.id) > 0; });
    effect.sourceAuthorizations = removeRows(
        document.runtimeSourceAuthorizations, [&](const RuntimeSourceAuthorization& row) {
            return row.environmentID == id || bindings.count(row.bindingID) > 0;
        });
    effect.runtimeInjections = removeRows(
        document.runtimeInjectionAuthorizations,
        [&](const RuntimeInjectionAuthorization& row) { return row.environmentID == id; });
    return effect;
}

MetadataRemovalEffect MetadataRemoval::binding(const UUID& id, QuorvaneMetadata& document) {
    if (!containsID(document.bindings, id)) {
        throw QuorvaneError::invalidInput("The binding no longer exists.");
    }
    MetadataRemovalEffect effect;
    effect.bindings =
        removeRows(document.bindings, [&](const Binding& row) { return row.id == id; });
    effect.sourceAuthorizations =
        removeRows(document.runtimeSourceAuthorizations,
                   [&](const RuntimeSourceAuthorization& row) { return row.bindingID == id; });
    return effect;
}

MetadataRemovalEffect MetadataRemoval::connection(const UUID& id, QuorvaneMetadata& document) {
    if (!containsID(document.connections, id)) {
        throw QuorvaneError::invalidInput("The connection no longer exists.");
    }
    std::set<UUID> bindings;
    for (const auto& binding : document.bindings) {
        if (binding.connectionID == id) {
            bindings.insert(binding.id);
        }
    }
    MetadataRemovalEffect effect;
    effect.connections =
        removeRows(document.connections, [&](const Connection& row) { return row.id == id; });
    effect.bindings = removeRows(document.bindings,
                                 [&](const Binding& row) { return bindings.count(row.id) > 0; });
    effect.sourceAuthorizations = removeRows(
        document.runtimeSourceAuthorizations,
        [&](const RuntimeSourceAuthorization& row) { return bindings.count(row.bindingID) > 0; });
    return effect;
}

VaultItemReferences MetadataRemoval::references(const UUID& vaultItemID,
                                                const QuorvaneMetadata& document) {
    VaultItemReferences references;
    for (const auto& connection : document.connections) {
        references.connections += connection.vaultItemID == vaultItemID ? 1 : 0;
    }
    for (const auto& authorization : document.runtimeSourceAuthorizations) {
        references.sourceAuthorizations += authorization.sourceVaultItemID == vaultItemID ? 1 : 0;
    }
    for (const auto& authorization : document.runtimeInjectionAuthorizations) {
        references.runtimeInjections += authorization.vaultItemID == vaultItemID ? 1 : 0;
    }
    return references;
}

std::optional<VaultItemDeletionReservation> MetadataRemoval::deletionReservation(
    const UUID& vaultItemID, const QuorvaneMetadata& document) {
    for (const auto& reservation : document.vaultItemDeletionReservations) {
        if (reservation.vaultItemID == vaultItemID) {
            return reservation;
        }
    }
    return std::nullopt;
}

VaultItem MetadataRemoval::requireUsableVaultItem(const UUID& vaultItemID,
                                                  const QuorvaneMetadata& document) {
    const VaultItem* item = firstItem(document, vaultItemID);
    if (item == nullptr) {
        throw QuorvaneError::invalidInput("The protected vault item no longer exists.");
    }
    if (deletionReservation(vaultItemID, document)) {
        throw QuorvaneError::policyDenied(
            "The protected vault item is being deleted and cannot be used.");
    }
    return *item;
}

VaultItemDeletionReservation MetadataRemoval::reserveVaultItemDeletion(const UUID& vaultItemID,
                                                                       QuorvaneMetadata& document) {
    return reserveVaultItemDeletion(vaultItemID, document, platform::SystemClock::shared().now());
}

VaultItemDeletionReservation MetadataRemoval::reserveVaultItemDeletion(const UUID& vaultItemID,
                                                                       QuorvaneMetadata& document,
                                                                       Date now) {
    const VaultItem* item = firstItem(document, vaultItemID);
    if (item == nullptr) {
        throw QuorvaneError::invalidInput("The protected vault item no longer exists.");
    }
    if (deletionReservation(vaultItemID, document)) {
        throw QuorvaneError::policyDenied(
            "Deletion of this protected vault item is already pending.");
    }
    auto referencing = references(vaultItemID, document);
    if (!referencing.isEmpty()) {
        throw QuorvaneError::policyDenied(detachMessage(referencing));
    }
    VaultItemDeletionReservation reservation;
    reservation.id = UUID::random();
    reservation.vaultItemID = vaultItemID;
    reservation.keychainAccount = item->keychainAccount;
    reservation.credentialVersion = item->credentialVersion;
    // The document keeps whole seconds; the caller's copy must equal the stored row
    // when it comes back to clear or finish the deletion.
    reservation.reservedAt = std::chrono::floor<std::chrono::seconds>(now);
    document.vaultItemDeletionReservations.push_back(reservation);
    return reservation;
}

void MetadataRemoval::clearVaultItemDeletionReservation(
    const VaultItemDeletionReservation& reservation, QuorvaneMetadata& document) {
    if (!reservationStands(reservation, document)) {
        throw QuorvaneError::policyDenied(
            "The protected vault item changed while deletion was awaiting authentication.");
    }
    removeRows(document.vaultItemDeletionReservations,
               [&](const VaultItemDeletionReservation& row) { return row.id == reservation.id; });
}

MetadataRemovalEffect MetadataRemoval::finalizeVaultItemDeletion(
    const VaultItemDeletionReservation& reservation, QuorvaneMetadata& document) {
    if (!reservationStands(reservation, document)) {
        throw QuorvaneError::policyDenied(
            "The protected vault item changed while deletion was awaiting authentication. "
            "Metadata was retained.");
    }
    if (!references(reservation.vaultItemID, document).isEmpty()) {
        throw QuorvaneError::policyDenied(
            "A new connection or runtime authorization was added while deletion was awaiting "
            "authentication. Metadata was retained.");
    }
    MetadataRemovalEffect effect;
    effect.vaultItems = removeRows(document.vaultItems, [&](const VaultItem& row) {
        return row.id == reservation.vaultItemID;
    });
    removeRows(document.vaultItemDeletionReservations,
               [&](const VaultItemDeletionReservation& row) { return row.id == reservation.id; });
    return effect;
}

MetadataRemovalEffect MetadataRemoval::vaultItem(const UUID& id, QuorvaneMetadata& document) {
    if (firstItem(document, id) == nullptr) {
        throw QuorvaneError::invalidInput("The protected vault item no longer exists.");
    }
    if (deletionReservation(id, document)) {
        throw QuorvaneError::policyDenied(
            "Deletion of this protected vault item is already pending.");
    }
    auto referencing = references(id, document);
    if (!referencing.isEmpty()) {
        throw QuorvaneError::policyDenied(detachMessage(referencing));
    }
    MetadataRemovalEffect effect;
    effect.vaultItems =
        removeRows(document.vaultItems, [&](const VaultItem& row) { return row.id == id; });
    return effect;
}

}  // namespace quorvane
