#include "QuorvaneCore/metadata/MetadataStore.hpp"

#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/Text.hpp"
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

// --- What this process last read or wrote ---------------------------------------

// What a document file held when this process last read or wrote it (its length and
// digest, not a copy of its text: see documentDigest), and the document
// that decoding exactly those bytes gives. Never changed once made, so it is shared
// between threads without a lock; the document itself is handed out as it is, so the
// store's memory and every model that holds the document share one decoded copy.
struct DecodedBytes {
    std::size_t size = 0;
    platform::crypto::Digest256 digest{};
    std::shared_ptr<const QuorvaneMetadata> document;
    int supportedSchemaVersion = QuorvaneMetadata::schemaVersionCurrent;
};

// One entry per document file, shared by every store of the process: the desktop
// and the broker make several stores on one directory, some of them afresh for a
// single call. Entries are kept for the few most recently used files only. The
// mutex is held just to look up or swap an entry, never across file I/O or a lock
// wait.
class DecodedDocuments {
  public:
    static DecodedDocuments& shared() {
        static DecodedDocuments documents;
        return documents;
    }

    std::shared_ptr<const DecodedBytes> find(const std::string& file) {
        std::lock_guard guard(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->first == file) {
                std::rotate(entries_.begin(), entry, entry + 1);
                return entries_.front().second;
            }
        }
        return nullptr;
    }

    void remember(const std::string& file, std::shared_ptr<const DecodedBytes> decoded) {
        std::shared_ptr<const DecodedBytes> released;
        {
            std::lock_guard guard(mutex_);
            auto entry = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const auto& pair) { return pair.first == file; });
            if (entry == entries_.end()) {
                if (entries_.size() >= maximumFiles) {
                    released = std::move(entries_.back().second);
                    entries_.pop_back();
                }
                entries_.emplace(entries_.begin(), file, std::move(decoded));
            } else {
                released = std::exchange(entry->second, std::move(decoded));
                std::rotate(entries_.begin(), entry, entry + 1);
            }
        }
        // A large document is freed after the mutex is released.
    }

    void forget(const std::string& file) {
        std::shared_ptr<const DecodedBytes> released;
        std::lock_guard guard(mutex_);
        auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const auto& pair) { return pair.first == file; });
        if (entry != entries_.end()) {
            released = std::move(entry->second);
            entries_.erase(entry);
        }
    }

  private:
    static constexpr std::size_t maximumFiles = 4;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<const DecodedBytes>>> entries_;
};

// A file as the system describes it: which file it is, its size and when it last
// changed. A replacement is another file, and a write in place changes the times.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                        nanoseconds(status.st_ctim)};
}

// What a read-ahead decoded, left for the next read of the same file in the process.
// Taken once, by that read, whether or not the file is still the one it describes.
class ReadAheadHandOff {
  public:
    struct Left {
        std::string file;
        FileIdentity identity;
        std::shared_ptr<const QuorvaneMetadata> document;
        int supportedSchemaVersion = QuorvaneMetadata::schemaVersionCurrent;
    };

    static ReadAheadHandOff& shared() {
        static ReadAheadHandOff handOff;
        return handOff;
    }

    void leave(Left left) {
        std::lock_guard guard(mutex_);
        left_ = std::move(left);
    }

    std::optional<Left> take(const std::string& file) {
        std::optional<Left> taken;
        std::lock_guard guard(mutex_);
        if (left_ && left_->file == file) {
            taken = std::move(left_);
            left_.reset();
        }
        return taken;
    }

    // A read-ahead of `file` begins, and ends once it has let go of the file's lock.
    void begins(const std::string& file) {
        std::lock_guard guard(mutex_);
        reading_.push_back(file);
    }
    void ends(const std::string& file) {
        {
            std::lock_guard guard(mutex_);
            reading_.erase(std::find(reading_.begin(), reading_.end(), file));
        }
        ended_.notify_all();
    }

    // Returns once no read-ahead of `file` is under way. A read-ahead holds the file's
    // lock while it reads, and a lock held elsewhere is retried after sleeps that grow
    // to tens of milliseconds: the window's first load, waiting so, took the decoded
    // document that much after it was done.
    void awaitReadsAhead(const std::string& file) {
        std::unique_lock guard(mutex_);
        ended_.wait(guard, [&] {
            return std::find(reading_.begin(), reading_.end(), file) == reading_.end();
        });
    }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<Left> left_;
    std::vector<std::string> reading_;
};

// A decode of a document this large leaves megabytes of parse garbage in the allocator's
// free lists, which it keeps unless asked: the window's resident memory stayed a fifth
// above what it used.
constexpr std::size_t largeDocumentBytes = 1 << 20;

// The digest of a document's bytes, only ever compared within the process and always with
// that of bytes of the same length, so the length chooses the function. A large document's
// is SHA-256 by OpenSSL, on the processor's SHA instructions (4.5 ms over a crowded vault's
// document, against 12.6 ms for BLAKE2b and twice that for libsodium's SHA-256); a smaller
// one's stays BLAKE2b, so that reading it never loads OpenSSL into a process that needs it
// for nothing else.
platform::crypto::Digest256 documentDigest(platform::ByteView bytes) {
    return bytes.size() >= largeDocumentBytes ? platform::crypto::sha256ByOpenSSL(bytes)
                                              : platform::crypto::blake2b256(bytes);
}

bool sameBytes(const DecodedBytes& known, platform::ByteView read) {
    return known.size == read.size() && known.digest == documentDigest(read);
}

// Decoding is the same whenever it runs, and leaves no trace but its result, unless
// the document holds no vault (the repair then makes the default one, stamped with
// the time of reading) or a connection region the provider does not document (the
// repair notes each one in the process's region diagnostics). Such a document is
// decoded on every read, so each read stamps and notes as it always has.
bool decodesAlikeEveryTime(const nlohmann::json& stored, const QuorvaneMetadata& decoded) {
    auto vaults = stored.find("vaults");
    if (vaults == stored.end() || !vaults->is_array() || vaults->empty()) {
        return false;
    }
    auto connections = stored.find("connections");
    if (connections == stored.end() || connections->is_null()) {
        return decoded.connections.empty();
    }
    if (!connections->is_array() || connections->size() != decoded.connections.size()) {
        return false;
    }
    for (std::size_t i = 0; i < decoded.connections.size(); ++i) {
        const auto& row = (*connections)[i];
        auto region = row.is_object() ? row.find("region") : row.end();
        if (region != row.end() && region->is_string() &&
            !ProviderRegionDirectory::isDocumented(region->get_ref<const std::string&>(),
                                                   decoded.connections[i].provider)) {
            return false;
        }
    }
    return true;
}

// The same test on a document about to be written: decoding what it writes would
// stamp a new default vault or note a region.
bool writesAlikeEveryTime(const QuorvaneMetadata& document) {
    if (document.vaults.empty()) {
        return false;
    }
    return std::all_of(
        document.connections.begin(), document.connections.end(), [](const Connection& connection) {
            return !connection.region ||
                   ProviderRegionDirectory::isDocumented(*connection.region, connection.provider);
        });
}

// Whether the text written from `value` parses back to `value`. It does for every
// value but the ones JSON text has no form for (NaN and the infinities are written as
// null, binary values as objects, discarded values not at all) and nesting deeper than
// the reader accepts.
bool readsBackAsWritten(const nlohmann::json& value, std::size_t depth = 1) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::array:
            if (depth > platform::maximumJSONNestingDepth) {
                return false;
            }
            for (const auto& element : value) {
                if (!readsBackAsWritten(element, depth + 1)) {
                    return false;
                }
            }
            return true;
        case nlohmann::json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            return false;
        default:
            return true;
    }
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

std::string_view MetadataStore::directorySetBy(const Environment& environment,
                                              const platform::BundleSettings& bundle) {
    if (buildChannel(bundle) != productionBuildChannel) {
        auto found = environment.find(std::string(directoryOverrideEnvironmentKey));
        if (found != environment.end() && !found->second.empty()) {
            return directoryOverrideEnvironmentKey;
        }
    }
    const auto data = environment.find("XDG_DATA_HOME");
    return data != environment.end() && data->second.starts_with('/') ? "XDG_DATA_HOME" : "HOME";
}

template <class Body>
auto MetadataStore::locked(Body&& body) -> decltype(body()) {
    if (insideLockedSection) {
        throw QuorvaneError::storage(reentrantCallMessage);
    }
    if (!handsItsReadOn_) {
        ReadAheadHandOff::shared().awaitReadsAhead(fileURL_.string());
    }
    // A directory that cannot be made is reported with its place and why, for the owner
    // to mend.
    try {
        files::createDirectories(lockURL_.parent_path(), 0700);
    } catch (const platform::FileError& error) {
        throw QuorvaneError::unusableDirectory(lockURL_.parent_path(), error.code());
    }
    // No mutex is held while this waits: another process may keep the lock for long,
    // and this process's other work goes on meanwhile. The lock's own descriptor
    // keeps this process's other threads out as well.
    std::optional<files::FileLock> lock;
    try {
        lock.emplace(lockURL_, 0600);
    } catch (const platform::FileError& error) {
        throw QuorvaneError::storage(files::lockFailureSentence(lockRefusal, error));
    }
    insideLockedSection = true;
    struct Reset {
        ~Reset() { insideLockedSection = false; }
    } reset;
    return body();
}

std::shared_ptr<const QuorvaneMetadata> MetadataStore::readDocument() const {
    auto& remembered = DecodedDocuments::shared();
    const std::string file = fileURL_.string();
    if (!files::exists(fileURL_)) {
        remembered.forget(file);
        return std::make_shared<const QuorvaneMetadata>(QuorvaneMetadata::fresh());
    }
    if (!handsItsReadOn_) {
        if (auto left = ReadAheadHandOff::shared().take(file);
            left && left->supportedSchemaVersion == supportedSchemaVersion_ &&
            identityOf(fileURL_) == left->identity) {
            return std::move(left->document);
        }
    }
    std::shared_ptr<const QuorvaneMetadata> document;
    std::shared_ptr<const DecodedBytes> decoded;
    bool large = false;
    // The file a read-ahead is about to read, to hand its document on only when the
    // bytes it read were that file's throughout.
    const std::optional<FileIdentity> readAheadOf =
        handsItsReadOn_ ? identityOf(fileURL_) : std::nullopt;
    try {
        // Read into a buffer the parser reads in place, with room for its reading ahead.
        const files::PageBuffer bytes =
            files::readFileLeavingRoom(fileURL_, platform::jsonReadingRoom, largestDocumentBytes);
        auto known = remembered.find(file);
        if (known && known->supportedSchemaVersion == supportedSchemaVersion_ &&
            sameBytes(*known, bytes)) {
            document = known->document;
        } else {
            known.reset();
            remembered.forget(file);
            large = bytes.size() >= largeDocumentBytes;
            const std::size_t size = bytes.size();
            const platform::crypto::Digest256 digest = documentDigest(bytes);
            // The vault items are decoded from their texts one at a time, so the bytes
            // stay until the document is decoded.
            const std::optional<platform::JSONWithRowsAside> read =
                platform::parseJSONSettingRowsAsideInPlace(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    QuorvaneMetadata::rowsAsideKey);
            if (!read) {
                throw std::runtime_error(
                    "The data couldn\u2019t be read because it isn\u2019t in the correct "
                    "format.");
            }
            document = std::make_shared<const QuorvaneMetadata>(
                QuorvaneMetadata::fromJSONWithRowsAside(*read));
            if (decodesAlikeEveryTime(read->value, *document)) {
                decoded = std::make_shared<const DecodedBytes>(
                    DecodedBytes{size, digest, document, supportedSchemaVersion_});
            }
        }
    } catch (const QuorvaneError&) {
        remembered.forget(file);
        throw;
    } catch (const std::exception& error) {
        remembered.forget(file);
        throw QuorvaneError::storage(std::string("Could not read local metadata: ") + error.what());
    }
    if (large) {
        // The text and the parsed tree are gone by now; hand their pages back.
        ::malloc_trim(0);
    }
    if (document->schemaVersion > supportedSchemaVersion_) {
        remembered.forget(file);
        throw QuorvaneError::storage("Unsupported local metadata version.");
    }
    if (decoded) {
        remembered.remember(file, std::move(decoded));
        if (readAheadOf && identityOf(fileURL_) == readAheadOf) {
            ReadAheadHandOff::shared().leave(
                {file, *readAheadOf, document, supportedSchemaVersion_});
        }
    }
    return document;
}

void MetadataStore::saveDocument(const QuorvaneMetadata& document) const {
    auto& remembered = DecodedDocuments::shared();
    const std::string file = fileURL_.string();
    // Whatever this process remembered of the file no longer describes it once a
    // write begins, whether or not the write gets through.
    remembered.forget(file);
    (void)ReadAheadHandOff::shared().take(file);
    nlohmann::json json;
    std::string bytes;
    try {
        files::createDirectories(directory_, 0700);
        (void)::chmod(directory_.c_str(), 0700);
        json = document.toJSON();
        bytes = platform::jsonPrettySorted(json);
        files::ReplaceOptions options;
        options.temporaryName = "metadata-" + platform::UUID::random().toString() + ".tmp";
        // A first document is created 0600 directly; a replaced one keeps its mode.
        options.newFileMode = 0600;
        // Every writer of these temporaries holds the lock this one holds, so any
        // left here belong to a writer that died before renaming its own.
        options.staleTemporaryPrefix = "metadata-";
        options.staleTemporarySuffix = ".tmp";
        files::atomicReplace(fileURL_, platform::asBytes(bytes), options);
    } catch (const QuorvaneError&) {
        throw;
    } catch (const std::exception& error) {
        throw QuorvaneError::storage(std::string("Could not save local metadata: ") + error.what());
    }
    // Remember what reading these bytes back will give, which is not always the
    // document as saved: times lose their fraction of a second, the reader's repairs
    // mend whatever the change left for them, and an older version drops what it
    // cannot hold. So the written JSON is decoded as a read would decode it, without
    // parsing the text again; that is the same only when the text parses back to
    // this JSON.
    if (!writesAlikeEveryTime(document) || !readsBackAsWritten(json)) {
        return;
    }
    try {
        auto decoded = std::make_shared<const QuorvaneMetadata>(QuorvaneMetadata::fromJSON(json));
        const platform::crypto::Digest256 digest = documentDigest(platform::asBytes(bytes));
        remembered.remember(
            file, std::make_shared<const DecodedBytes>(DecodedBytes{
                      bytes.size(), digest, std::move(decoded), supportedSchemaVersion_}));
    } catch (const std::exception&) {
        // A document the reader refuses is reported by the next read, which decodes it.
    }
}

MetadataStore::ReadAhead::ReadAhead(std::filesystem::path directory) {
    // The stores' shared memory is made before the thread, so it outlives the thread's
    // last use of it whenever the process ends.
    (void)DecodedDocuments::shared();
    auto& handOff = ReadAheadHandOff::shared();
    std::string file = MetadataStore(directory).fileURL().string();
    handOff.begins(file);
    try {
        thread_ = std::thread([&handOff, file, directory = std::move(directory)] {
            struct Ends {
                ReadAheadHandOff& handOff;
                const std::string& file;
                ~Ends() { handOff.ends(file); }
            } ends{handOff, file};
            try {
                MetadataStore store(directory);
                store.handsItsReadOn_ = true;
                (void)store.loadShared();
            } catch (...) {
                // The read that needs the document reads it and meets the failure itself.
            }
        });
    } catch (...) {
        handOff.ends(file);
        throw;
    }
    // Beside the thread that starts it, which goes on building the window meanwhile.
    platform::keepOffThisProcessor(thread_);
}

MetadataStore::ReadAhead::~ReadAhead() {
    thread_.join();
}

QuorvaneMetadata MetadataStore::load() {
    return locked([&] { return QuorvaneMetadata(*readDocument()); });
}

std::shared_ptr<const QuorvaneMetadata> MetadataStore::loadShared() {
    return locked([&] { return readDocument(); });
}

QuorvaneMetadata MetadataStore::update(const std::function<void(QuorvaneMetadata&)>& change) {
    return locked([&] {
        // A copy of its own: a closure that throws half-way leaves nothing behind.
        QuorvaneMetadata document = *readDocument();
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
    using platform::text::counted;
    return "Detach its " + counted(references.connections, "connection") + ", " +
           counted(references.sourceAuthorizations, "runtime source authorization") + ", and " +
           counted(references.runtimeInjections, "runtime injection authorization") +
           " before deleting this protected vault item.";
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

MetadataRemoval::ProjectDependents MetadataRemoval::projectDependents(
    const UUID& id, const QuorvaneMetadata& document) {
    ProjectDependents dependents;
    for (const auto& environment : document.environments) {
        if (environment.projectID == id) {
            dependents.environments.insert(environment.id);
        }
    }
    for (const auto& binding : document.bindings) {
        if (binding.projectID == id || dependents.environments.count(binding.environmentID) > 0) {
            dependents.bindings.insert(binding.id);
        }
    }
    return dependents;
}

MetadataRemovalEffect MetadataRemoval::project(const UUID& id, QuorvaneMetadata& document) {
    if (!containsID(document.projects, id)) {
        throw QuorvaneError::invalidInput("The project no longer exists.");
    }
    const ProjectDependents dependents = projectDependents(id, document);
    const std::set<UUID>& environments = dependents.environments;
    const std::set<UUID>& bindings = dependents.bindings;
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
