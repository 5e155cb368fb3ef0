#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane {

// The only way any process reads or changes the metadata document on disk. Each
// load and each read-modify-write runs under an exclusive lock on metadata.lock, so
// the processes that share the directory never lose each other's changes, and the
// document is replaced atomically, so no reader sees half of one.
//
// Closures run inside the locked section: they do quick in-memory work and never
// call a store. A store call made from inside a closure on the same thread fails at
// once with a storage error rather than waiting forever on its own lock.
//
// The lock on metadata.lock is the only thing a store operation waits for, and no
// mutex is held while it waits: every operation opens its own descriptor of the
// lock file, so threads of one process exclude each other through it just as
// processes do.
//
// The process remembers, per document file, the bytes it last read or wrote there
// and the document that decoding those bytes gives. When a read finds exactly those
// bytes again, that document is copied instead of decoded anew; any other bytes are
// decoded as usual. Documents whose decoding depends on the moment it runs, or that
// reports the repairs it makes, are never remembered.
class MetadataStore {
  public:
    static constexpr std::string_view buildChannelInfoKey = "QuorvaneBuildChannel";
    static constexpr std::string_view productionBuildChannel = "production-signed";
    static constexpr std::string_view directoryOverrideEnvironmentKey =
        "QUORVANE_METADATA_DIRECTORY";
    static constexpr std::string_view standardDirectoryName = "QuorvaneBrightloam20260910";
    // The largest document any process reads: a crowded workspace's (ten thousand vault
    // items and their receipts) is some 8 MB. A larger file is refused before it is read,
    // so a sparse file of gigabytes planted under the name costs a reader nothing.
    static constexpr std::size_t largestDocumentBytes = std::size_t{256} << 20;
    static constexpr std::string_view lockRefusal = "Could not lock local metadata.";

    using Environment = std::map<std::string, std::string>;

    explicit MetadataStore(std::filesystem::path directory,
                           int supportedSchemaVersion = QuorvaneMetadata::schemaVersionCurrent);
    virtual ~MetadataStore() = default;
    MetadataStore(const MetadataStore&) = delete;
    MetadataStore& operator=(const MetadataStore&) = delete;

    // The directory this process uses, from its environment and bundle settings.
    static std::filesystem::path defaultDirectory();
    // $XDG_DATA_HOME (or ~/.local/share) joined with the standard directory name.
    static std::filesystem::path standardDirectory();
    static std::filesystem::path resolvedDirectory(const Environment& environment,
                                                   const platform::BundleSettings& bundle);
    // The variable that chose resolvedDirectory: the override's (outside production),
    // XDG_DATA_HOME, or HOME.
    static std::string_view directorySetBy(const Environment& environment,
                                           const platform::BundleSettings& bundle);
    // The bundle's build channel. Our build always declares one; settings that
    // declare none read as the production channel, so a stray override is never
    // honoured by a build that lost its settings.
    static std::optional<std::string> buildChannel(const platform::BundleSettings& bundle);
    // The process's environment as a map.
    static Environment processEnvironment();

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::filesystem::path& lockURL() const { return lockURL_; }
    int supportedSchemaVersion() const { return supportedSchemaVersion_; }

    // The current document, read under the lock; never writes the document.
    virtual QuorvaneMetadata load();
    // The same document, shared: every reader of unchanged bytes in this process gets the
    // one decoded copy the store remembers, so a model holds a large document without a
    // copy of its own.
    virtual std::shared_ptr<const QuorvaneMetadata> loadShared();
    // Runs `change` on a freshly loaded document and saves it before the lock is
    // released; returns the document as saved. A throwing closure saves nothing.
    virtual QuorvaneMetadata update(const std::function<void(QuorvaneMetadata&)>& change);

    // A read of the document in `directory` on a thread of its own, for a process that
    // will ask for it shortly: the window reads it while it connects to the display and
    // builds itself. The next read of that document in this process (which waits for
    // this one's lock) takes the document it decoded instead of reading the file again,
    // when the file is still the one it read: the same file, size and times of change,
    // the same test the window applies to notice a change. Only a document that decodes
    // alike every time is handed on so. Destroying the read waits for it to end.
    class ReadAhead {
      public:
        explicit ReadAhead(std::filesystem::path directory);
        ~ReadAhead();
        ReadAhead(const ReadAhead&) = delete;
        ReadAhead& operator=(const ReadAhead&) = delete;

      private:
        std::thread thread_;
    };

    // As update, returning what the closure returns after the document is saved.
    template <class Change>
    auto updateResult(Change&& change) -> std::invoke_result_t<Change&, QuorvaneMetadata&> {
        using Result = std::invoke_result_t<Change&, QuorvaneMetadata&>;
        if constexpr (std::is_void_v<Result>) {
            update([&](QuorvaneMetadata& document) { change(document); });
        } else {
            std::optional<Result> result;
            update([&](QuorvaneMetadata& document) { result.emplace(change(document)); });
            return std::move(*result);
        }
    }

  private:
    template <class Body>
    auto locked(Body&& body) -> decltype(body());
    std::shared_ptr<const QuorvaneMetadata> readDocument() const;
    void saveDocument(const QuorvaneMetadata& document) const;

    std::filesystem::path fileURL_;
    std::filesystem::path lockURL_;
    std::filesystem::path directory_;
    int supportedSchemaVersion_;
    // Set on a read-ahead's own store: its read leaves the document for the next one.
    bool handsItsReadOn_ = false;
};

// How many rows one removal took out of each collection.
struct MetadataRemovalEffect {
    std::int64_t projects = 0;
    std::int64_t environments = 0;
    std::int64_t connections = 0;
    std::int64_t bindings = 0;
    std::int64_t vaultItems = 0;
    std::int64_t sourceAuthorizations = 0;
    std::int64_t runtimeInjections = 0;

    friend bool operator==(const MetadataRemovalEffect&, const MetadataRemovalEffect&) = default;
};

// What still depends on a vault item: only these block its deletion.
struct VaultItemReferences {
    std::int64_t connections = 0;
    std::int64_t sourceAuthorizations = 0;
    std::int64_t runtimeInjections = 0;

    bool isEmpty() const {
        return connections == 0 && sourceAuthorizations == 0 && runtimeInjections == 0;
    }
    friend bool operator==(const VaultItemReferences&, const VaultItemReferences&) = default;
};

// Removal of the owner's records together with what hangs on them, and the
// reservation that guards deleting a vault item's protected values. Each operation
// checks everything before it changes the document, so a failure leaves it as it
// was; callers run them inside one store update (or on a copy, to preview).
struct MetadataRemoval {
    MetadataRemoval() = delete;

    // What goes with a project: its environments, and the bindings on it or on one of them.
    struct ProjectDependents {
        std::set<UUID> environments;
        std::set<UUID> bindings;
    };
    static ProjectDependents projectDependents(const UUID& id, const QuorvaneMetadata& document);

    static MetadataRemovalEffect project(const UUID& id, QuorvaneMetadata& document);
    static MetadataRemovalEffect environment(const UUID& id, QuorvaneMetadata& document);
    static MetadataRemovalEffect binding(const UUID& id, QuorvaneMetadata& document);
    static MetadataRemovalEffect connection(const UUID& id, QuorvaneMetadata& document);
    // Removes the item's metadata without the reservation protocol; its protected
    // values stay in the keychain, so callers use this only for items they have
    // already emptied (or that never held one).
    static MetadataRemovalEffect vaultItem(const UUID& id, QuorvaneMetadata& document);

    static VaultItemReferences references(const UUID& vaultItemID,
                                          const QuorvaneMetadata& document);
    static std::optional<VaultItemDeletionReservation> deletionReservation(
        const UUID& vaultItemID, const QuorvaneMetadata& document);
    static VaultItem requireUsableVaultItem(const UUID& vaultItemID,
                                            const QuorvaneMetadata& document);
    static VaultItemDeletionReservation reserveVaultItemDeletion(const UUID& vaultItemID,
                                                                 QuorvaneMetadata& document);
    static VaultItemDeletionReservation reserveVaultItemDeletion(const UUID& vaultItemID,
                                                                 QuorvaneMetadata& document,
                                                                 Date now);
    static void clearVaultItemDeletionReservation(const VaultItemDeletionReservation& reservation,
                                                  QuorvaneMetadata& document);
    static MetadataRemovalEffect finalizeVaultItemDeletion(
        const VaultItemDeletionReservation& reservation, QuorvaneMetadata& document);
};

}  // namespace quorvane
