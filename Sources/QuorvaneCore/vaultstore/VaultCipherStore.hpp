#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// The fixed sub-directories of the broker container, one per kind of vault state.
struct VaultContainerPath {
    enum Value : std::uint8_t {
        cipherStore,
        heads,
        deletionQueue,
        fence,
        foldFailures,
        headRefusals,
        durations
    };
    static constexpr std::size_t caseCount = 7;

    constexpr VaultContainerPath() noexcept = default;
    constexpr VaultContainerPath(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // The directory name, as "VaultCipherStore" or "deletionQueue".
    const std::string& rawValue() const noexcept;
    // Exact, case-sensitive match against the seven directory names.
    static std::optional<VaultContainerPath> from(std::string_view rawValue) noexcept;
    static const std::array<VaultContainerPath, caseCount>& allCases() noexcept;

  private:
    Value value_ = cipherStore;
};

// JSON: the directory name; any other value throws DecodingError.
void to_json(nlohmann::json& json, VaultContainerPath path);
void from_json(const nlohmann::json& json, VaultContainerPath& path);

// The broker's private directory of sealed vault state, "broker" inside the metadata
// directory. Several stores write in it at once without a lock between them: each
// replaces whole files atomically, so no reader meets half a file.
class BrokerContainer {
  public:
    static constexpr std::string_view directoryName = "broker";

    // The container at `root`, its "." and ".." segments resolved.
    explicit BrokerContainer(const std::filesystem::path& root);
    // The container inside a metadata directory.
    static BrokerContainer inMetadataDirectory(const std::filesystem::path& metadataDirectory);

    const std::filesystem::path& root() const noexcept { return root_; }
    // The root plus the path's directory name; nothing is created.
    std::filesystem::path directory(VaultContainerPath path) const;

    // Creates the root (and missing parents) with mode 0700 and narrows an existing
    // root to 0700. A failure to create throws platform::FileError; a failure to set
    // the mode is ignored.
    void ensure() const;

    friend bool operator==(const BrokerContainer&, const BrokerContainer&) = default;

  private:
    std::filesystem::path root_;
};

// The declaration, held in the program, of every piece of vault state: where it lives,
// how it is protected and how long it lasts. Checks compare the container against it.
struct VaultContainerManifest {
    VaultContainerManifest() = delete;

    enum class Platform { macOS, both, iOSContainingApp, iOSExtensionShared };
    enum class Location { brokerContainer, metadataDirectory, memoryOnly };
    enum class ProtectionClass { completeUntilFirstUserAuthentication, posixOnly, notApplicable };
    enum class Slice { a, c, shipped };

    // The case names; a slice's are "A", "C" and "shipped".
    static const std::string& rawValue(Platform platform) noexcept;
    static const std::string& rawValue(Location location) noexcept;
    static const std::string& rawValue(ProtectionClass protectionClass) noexcept;
    static const std::string& rawValue(Slice slice) noexcept;
    static std::optional<Platform> platformFrom(std::string_view rawValue) noexcept;
    static std::optional<Location> locationFrom(std::string_view rawValue) noexcept;
    static std::optional<ProtectionClass> protectionClassFrom(std::string_view rawValue) noexcept;
    static std::optional<Slice> sliceFrom(std::string_view rawValue) noexcept;

    struct Row {
        Platform platform;
        Location location;
        std::optional<VaultContainerPath> path;
        std::vector<std::string> fileNames;
        std::string kind;
        ProtectionClass protectionClass;
        std::string horizon;
        Slice slice;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // An entry of the container root that no row declares.
    class Violation : public std::exception {
      public:
        Violation(std::string path, std::string reason);

        // The entry's name in the root, not a full path.
        const std::string& path() const noexcept { return path_; }
        const std::string& reason() const noexcept { return reason_; }
        // "<path>: <reason>".
        const std::string& description() const noexcept { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const Violation& a, const Violation& b) noexcept {
            return a.path_ == b.path_ && a.reason_ == b.reason_;
        }

      private:
        std::string path_;
        std::string reason_;
        std::string description_;
    };

    static constexpr std::string_view undeclaredDirectoryReason =
        "an undeclared path class under the broker's container";
    static constexpr std::string_view undeclaredFileReason =
        "a file in the broker's container root is declared by no manifest row";

    // The seventeen rows, built once.
    static const std::vector<Row>& rows();
    // Directory names of container rows for this platform (macOS or both).
    static std::set<std::string> declaredPaths();
    // The same, of slice A only.
    static std::set<std::string> sliceAPaths();

    // The root's entries (hidden names skipped) that no row declares, in listing order.
    // A missing root gives none and creates nothing; a root that cannot be listed throws
    // platform::FileError.
    static std::vector<Violation> undeclared(const BrokerContainer& container);
};

// Which collections of the metadata document may leave this computer, and how.
struct VaultSyncClassification {
    enum Value : std::uint8_t { never, syncsValueFree, connectionOnly };

    constexpr VaultSyncClassification() noexcept = default;
    constexpr VaultSyncClassification(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    const std::string& rawValue() const noexcept;
    static std::optional<VaultSyncClassification> from(std::string_view rawValue) noexcept;

    using Table = std::vector<std::pair<std::string, VaultSyncClassification>>;
    // Every collection of the document with its class, in the document's field order.
    static const Table& table();
    // The class of one collection; absent for a name that is not one.
    static std::optional<VaultSyncClassification> classification(std::string_view collection);
    // The names of the document's fields that hold arrays, sets or dictionaries, in
    // the document's field order. Kept beside the document's definition: a test holds
    // the two together.
    static std::vector<std::string> declaredCollections(const QuorvaneMetadata& document);

  private:
    Value value_ = never;
};

// The error of every store in the broker container. The description of malformedWireID
// shows the start of the text offered; its owner sentence does not, since that text
// may be anything. The other cases' descriptions are their owner sentences.
class VaultCipherStoreError : public OwnerFacingError {
  public:
    enum class Case { malformedWireID, unknownRecord, storage };

    static VaultCipherStoreError malformedWireID(std::string wireID);
    static VaultCipherStoreError unknownRecord(std::string wireID);
    static VaultCipherStoreError storage(std::string message);

    Case errorCase() const noexcept { return case_; }
    // The wire identifier as offered, or the storage sentence.
    const std::string& payload() const noexcept { return payload_; }
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const VaultCipherStoreError& a,
                           const VaultCipherStoreError& b) noexcept {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

  private:
    VaultCipherStoreError(Case errorCase, std::string payload);

    Case case_;
    std::string payload_;
    std::string description_;
};

// What a read of one record finds on disk. A revision whose file is there but holds no
// whole record of this vault and wire identifier is absent, and its damage sentence says
// so: it is never read as a revision, nor taken for a file that is not there.
struct VaultStoredRecord {
    std::string wireID;
    std::optional<VaultSealedRecord> current;
    std::optional<VaultSealedRecord> arriving;
    std::optional<std::string> currentDamage = std::nullopt;
    std::optional<std::string> arrivingDamage = std::nullopt;

    bool hasArriving() const noexcept { return arriving.has_value(); }
    std::size_t byteCount() const noexcept {
        return (current ? current->byteCount() : 0) + (arriving ? arriving->byteCount() : 0);
    }

    friend bool operator==(const VaultStoredRecord&, const VaultStoredRecord&) = default;
};

// The sealed records this computer holds, one small file per revision in one directory
// per vault: "<wire id>.current" for the revision this computer opened and accepted,
// "<wire id>.arriving" for one received and not yet opened. It never opens the sealed
// bytes. Only well-formed wire identifiers become file names, so no identifier reaches
// outside its vault's directory.
//
// A record file opens with the container's sealed line (SealedFileLine) of the kind
// "record", filed under its vault and its wire identifier, and then the record's JSON; the
// two revisions share it, so a promotion renames the file as it is. The sealed envelope
// vouches for its bytes only to whoever opens it; the line lets a read tell a damaged file
// from a revision without opening it. Files written before the line existed are the JSON
// alone and still read.
//
// Calls on one store run one at a time; several stores over one container are not
// serialised with each other, and whole-file replacement is what keeps their readers
// safe. Every writer holds "<vault>.lock" beside the vault's directory while its
// temporary file exists, so the temporaries a killed writer left ("record-...tmp") can be
// told apart and removed: by the first write of a vault through a store, and by any
// listing that meets them while no writer holds the lock. They are never counted as the
// vault's bytes. Nothing is cached: every answer comes from the disk.
class VaultCipherStore {
  public:
    static constexpr std::string_view directoryName = "VaultCipherStore";
    static constexpr std::string_view currentSuffix = ".current";
    static constexpr std::string_view arrivingSuffix = ".arriving";
    static constexpr std::string_view createFileMessage = "Could not create a sealed record file.";
    static constexpr std::string_view writeMessage = "Could not write a sealed record.";
    static constexpr std::string_view temporaryPrefix = "record-";
    static constexpr std::string_view fileKind = "record";
    static constexpr std::string_view damagedMessage =
        "This computer's copy of a sealed record is damaged, so it was not read.";

    // The steps of promoting an arriving revision, in order; a fault can be injected
    // at each.
    enum class PromoteStep { rename, syncDirectory, setMode };
    // Test seam: called before each step; false makes that step fail as if the system
    // had refused it. Thread-local, like the files layer's replace hook.
    using PromoteFaultHook = std::function<bool(PromoteStep)>;
    static void setPromoteFaultHook(PromoteFaultHook hook);

    explicit VaultCipherStore(BrokerContainer container);
    VaultCipherStore(const VaultCipherStore&) = delete;
    VaultCipherStore& operator=(const VaultCipherStore&) = delete;

    const BrokerContainer& container() const noexcept { return container_; }
    std::filesystem::path root() const;
    std::filesystem::path vaultDirectory(const platform::UUID& vaultID) const;

    // Writes the arriving revision; true when one was already there (it is replaced).
    bool storeArriving(const VaultSealedRecord& record, const platform::UUID& vaultID);
    // Writes the current revision, then drops any arriving one.
    void storeCurrent(const VaultSealedRecord& record, const platform::UUID& vaultID);
    // The arriving revision replaces the current one in one rename; the current file
    // is never removed first, so a failure leaves both revisions as they were.
    // unknownRecord without an arriving revision; a failed rename throws
    // platform::FileError.
    void promoteArriving(const std::string& wireID, const platform::UUID& vaultID);
    void discardArriving(const std::string& wireID, const platform::UUID& vaultID);
    // Keeps the arriving revision as it is; unknownRecord when there is none.
    void retainUnopenable(const std::string& wireID, const platform::UUID& vaultID);

    // Both revisions. A file that is there but cannot be read, does not match its line,
    // does not decode, or holds a record of another wire identifier than its name reads
    // as absent with the damage sentence: the name is what the record is looked up by.
    VaultStoredRecord record(const std::string& wireID, const platform::UUID& vaultID);
    std::optional<VaultSealedRecord> currentRevision(const std::string& wireID,
                                                     const platform::UUID& vaultID);
    bool hasOpenedRevision(const std::string& wireID, const platform::UUID& vaultID);
    void remove(const std::string& wireID, const platform::UUID& vaultID);

    // Listings of the vault directory's record files (a well-formed wire identifier with
    // its suffix); a directory that cannot be listed gives nothing.
    std::int64_t liveRecordCount(const platform::UUID& vaultID);
    std::int64_t arrivingRecordCount(const platform::UUID& vaultID);
    // The size of the vault's record files: the ".current" and ".arriving" files of
    // well-formed wire identifiers. Temporary files and anything else are not the vault's.
    std::int64_t byteCount(const platform::UUID& vaultID);
    std::set<std::string> liveWireIDs(const platform::UUID& vaultID);
    std::set<std::string> wireIDs(const platform::UUID& vaultID);

    // The compact, sorted, slash-escaped JSON of one record, as its file holds it after
    // the line.
    static std::string encode(const VaultSealedRecord& record);
    // Absent when the text is not one sealed record's JSON.
    static std::optional<VaultSealedRecord> decode(std::string_view text);
    // The whole file of a revision of `record` in `vaultID`: the line, then the JSON.
    static std::string fileText(const VaultSealedRecord& record, const platform::UUID& vaultID);
    // The record a file's bytes hold for this wire identifier and vault; absent for
    // anything else.
    static std::optional<VaultSealedRecord> fromFile(std::string_view bytes,
                                                     const std::string& wireID,
                                                     const platform::UUID& vaultID);

  private:
    void write(const VaultSealedRecord& record, const platform::UUID& vaultID,
               std::string_view suffix);
    // The vault directory's names; temporaries of dead writers met there are removed and
    // left out.
    std::vector<std::string> slots(const platform::UUID& vaultID) const;
    std::filesystem::path file(const std::string& wireID, const platform::UUID& vaultID,
                               std::string_view suffix) const;
    std::filesystem::path lockFile(const platform::UUID& vaultID) const;

    BrokerContainer container_;
    std::mutex mutex_;
    // The vaults whose directory this store swept at a write already.
    std::set<platform::UUID> swept_;
};

// Refuses sealed records written by a newer build of the program.
struct VaultSealedStoreGuard {
    VaultSealedStoreGuard() = delete;

    // The sentence that refuses, or absent when this build may read the records.
    static std::optional<std::string> refusal(std::int64_t appBuild,
                                              const QuorvaneMetadata& document);
};

// File steps shared by the stores of the broker container and the attachment store.
namespace vault_store_detail {

// Replaces `destination` with `bytes` through the temporary `temporaryName` in the same
// directory, flushed before the rename, ending with mode 0600. A new file in place whose
// directory flush alone failed counts as written. With `staleTemporaryPrefix`, the
// temporaries "<prefix>...tmp" that a killed writer left in the directory go first: only
// for a caller holding the lock every writer of such temporaries holds. Throws
// platform::FileError.
void replacePrivateFile(const std::filesystem::path& destination, platform::ByteView bytes,
                        const std::string& temporaryName,
                        std::string_view staleTemporaryPrefix = {});
// Removes the temporaries "<prefix>...tmp" in `directory` when `lockFile`, which every
// writer of them holds from before it creates one until after it renames or removes it,
// is free at once: then none of them belongs to a writer still alive. Never waits and
// never throws; answers how many went.
std::size_t removeTemporariesOfDeadWriters(const std::filesystem::path& directory,
                                           const std::filesystem::path& lockFile,
                                           std::string_view prefix) noexcept;
// Whether a replace failed before anything was written: its temporary file could not
// be created.
bool failedCreatingTemporary(const platform::FileError& error);
// Creates the directory and missing parents with mode 0700 and sets 0700 on it.
void createPrivateDirectory(const std::filesystem::path& directory);
void setModeIgnoringFailure(const std::filesystem::path& path, mode_t mode) noexcept;
// The names in a directory, one level, hidden names included; empty when it cannot be
// listed.
std::vector<std::string> entryNames(const std::filesystem::path& directory);
// The whole file, or absent when it cannot be read.
std::optional<platform::Bytes> readIfPossible(const std::filesystem::path& file);
// "<prefix><fresh upper-case UUID>.tmp".
std::string temporaryName(std::string_view prefix);

// The first line every file the container keeps per vault and record opens with: the tag,
// the file's kind, the names it is filed under (its vault, then its record where it has
// one) and the digest of the JSON after the line over all of them. So a flipped bit, a
// cut, or a file copied under another vault's or record's name reads as damaged and never
// as another value. The digest guards against damage, not against a writer: anything that
// may write here may as well remove the file.
struct SealedFileLine {
    SealedFileLine() = delete;

    static constexpr std::string_view tag = "quorvane-vault-state 1";
    static constexpr std::string_view digestDomain = "quorvane.vault.state.v1";

    // The line and then `body`.
    static std::string sealed(std::string_view kind, const std::vector<std::string>& names,
                              std::string_view body);
    // The JSON text `bytes` hold for this kind and these names: what follows a first line
    // that matches it exactly, or the whole of a file written before files had one (the
    // store's decoder then decides; no damage turns a sealed file into one, since what is
    // left of its line is no JSON). Absent for anything else.
    static std::optional<std::string> body(std::string_view kind,
                                           const std::vector<std::string>& names,
                                           std::string_view bytes);
};

// One Unicode scalar of a UTF-8 text: its value and its bytes as written. An ill-formed
// sequence reads as U+FFFD, with that character's own bytes.
struct Scalar {
    char32_t value = 0;
    std::string_view text;
};
std::vector<Scalar> scalarsOf(std::string_view text);

}  // namespace vault_store_detail

}  // namespace quorvane
