/*
 * Keeps sealed vault records as one file for each revision, the current and the arriving one, told
 * apart by suffix in a directory for each vault. A record arrives beside the current revision and
 * is then renamed over it or discarded, and reading reports both. Its file text is headed by a
 * line whose digest covers the kind, the vault, the record identifier and the content, and reading
 * rebuilds that line to compare it. The store's public operations on records hold its mutex, and
 * writes also hold a lock file of the vault, which is how temporaries of dead writers are told
 * from those in use. Static tables beside the store say which directories may exist in the
 * container and which metadata collections may sync.
 */
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <system_error>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vault/VaultRecordBudget.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::ByteView;
using platform::FileError;
using platform::UUID;

// --- Shared file steps ---------------------------------------------------------

namespace vault_store_detail {

namespace {
// The files layer names the step that failed first in its message.
constexpr std::string_view creatingTemporaryOperation = "Creating a temporary file";
// The largest file of the store read: a sealed record of the largest size the format
// allows, in its file's text, with room to spare. Anything larger is not one of ours, and
// is refused before it is read.
constexpr std::size_t largestStoredFileBytes =
    2 * static_cast<std::size_t>(VaultRecordBudget::maximumSealedRecordBytes);
}  // namespace

// Writes the bytes to a temporary under the name the caller chose and swaps it in at the
// destination with mode 0600. A normal return means the new file is in place, though perhaps not
// yet proof against a power loss. An exception means the destination was not replaced, so the
// caller may report the write as failed.
void replacePrivateFile(const fs::path& destination, ByteView bytes,
                        const std::string& temporaryName, std::string_view staleTemporaryPrefix) {
    platform::files::ReplaceOptions options;
    options.temporaryName = temporaryName;
    options.newFileMode = 0600;
    options.forcedMode = 0600;
    // The prefix and suffix together pick the leftovers that may be swept. The suffix has to stay
    // the one temporaryName() appends, or leftovers would no longer match.
    options.staleTemporaryPrefix = std::string(staleTemporaryPrefix);
    options.staleTemporarySuffix = ".tmp";
    try {
        platform::files::atomicReplace(destination, bytes, options);
    } catch (const FileError& error) {
        // The whole new file is in place and every reader sees it; only its
        // survival of a power loss is uncertain, which a retry would not change.
        if (!error.isInPlace()) {
            // The destination was not replaced, so the error goes on to the caller.
            // VaultCipherStore::write turns it into a storage error.
            throw;
        }
    }
}

// Sweeps leftovers only while holding the writers' lock, and returns how many files went. slots()
// uses the count to decide whether its listing is out of date.
std::size_t removeTemporariesOfDeadWriters(const fs::path& directory, const fs::path& lockFile,
                                           std::string_view prefix) noexcept {
    try {
        // A zero wait tries the lock once: a writer holding it is alive, and will sweep
        // at its own next write what it does not rename now.
        const platform::files::FileLock lock(lockFile, 0600, std::chrono::milliseconds(0));
        // The lock is a local object, so it is held until the sweep has finished and no writer
        // using the same lock file can create a temporary in the meantime.
        return platform::files::removeStaleTemporaries(directory, prefix, ".tmp");
    } catch (const std::exception&) {
        // A lock that is taken and a sweep that fails both count as nothing removed. Callers are
        // readers, and they go on with the listing they have.
        return 0;
    }
}

// Recognises the failed step by the opening words of the error's message. It depends on the
// wording of the files layer: if that changes, write() falls back to its general message instead
// of the one about creating a file.
bool failedCreatingTemporary(const FileError& error) {
    return std::string_view(error.what()).starts_with(creatingTemporaryOperation);
}

// The second call matters for a directory that was there already, since it brings that directory's
// mode to 0700 as well.
void createPrivateDirectory(const fs::path& directory) {
    platform::files::createDirectories(directory, 0700, false);
    setModeIgnoringFailure(directory, 0700);
}

// Best effort: chmod fails, for example, on a file owned by another user, and the caller then goes
// on with the mode the file already has.
void setModeIgnoringFailure(const fs::path& path, mode_t mode) noexcept {
    (void)::chmod(path.c_str(), mode);
}

// Lists the names directly inside the directory, in no particular order. A directory that is
// missing or cannot be opened gives an empty list, and a listing that breaks off gives the names
// read up to then, so an absent name is no proof that the file is absent.
std::vector<std::string> entryNames(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) {
        return names;
    }
    for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) {
            break;
        }
        names.push_back(entries->path().filename().string());
    }
    return names;
}

// Folds every FileError into an empty result, so a missing file, one over the size limit and an
// unreadable one look alike here. VaultCipherStore::record() reads the file itself because it has
// to tell a missing file from a damaged one.
std::optional<Bytes> readIfPossible(const fs::path& file) {
    try {
        return platform::files::readRegularFile(file, largestStoredFileBytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// The random identifier keeps two writers from choosing the same temporary. The prefix and the
// ending are what the sweeps match.
std::string temporaryName(std::string_view prefix) {
    return std::string(prefix) + UUID::random().toString() + ".tmp";
}

// Puts one line in front of the body: the tag, the kind, the names and the digest, separated by
// single spaces and ended by a newline. With the names v and r the line reads tag, kind, v, r,
// digest, and the body follows unchanged.
std::string SealedFileLine::sealed(std::string_view kind, const std::vector<std::string>& names,
                                   std::string_view body) {
    // The domain leads the list so that this digest differs from one taken over the same values
    // for another purpose. The names are part of it, so the same body stored for another vault or
    // record has another digest.
    std::vector<std::string> preimage = {std::string(digestDomain), std::string(kind)};
    preimage.insert(preimage.end(), names.begin(), names.end());
    preimage.emplace_back(body);
    const std::string digest = CanonicalDigest::hex(preimage);
    std::string text;
    // Only an estimate to save reallocations: 64 bytes leave room for a 36-character UUID and its
    // space. A longer name still works, since the string grows as needed.
    text.reserve(tag.size() + kind.size() + digest.size() + body.size() + 64 * names.size());
    text.append(tag).append(" ").append(kind);
    for (const auto& name : names) {
        text.append(" ").append(name);
    }
    text.append(" ").append(digest).append("\n").append(body);
    return text;
}

// Gives back the content in one of three ways. Bytes that do not start with the tag count as
// content without a line and are returned whole. Bytes with the tag must match the line rebuilt
// for this kind and these names, and then the part after the line is returned. A tag without a
// newline, or a line that differs, gives nothing.
std::optional<std::string> SealedFileLine::body(std::string_view kind,
                                                const std::vector<std::string>& names,
                                                std::string_view bytes) {
    if (!bytes.starts_with(tag)) {
        return std::string(bytes);
    }
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the first newline ends the line, so the body may hold newlines of its own: after a line
    // followed by "x\ny", the content is "x\ny".
    const std::string_view content = bytes.substr(end + 1);
    // The line is rebuilt from the content and compared whole, so nothing in it may
    // differ: the tag, the kind, the names, the digest, the spacing.
    if (sealed(kind, names, content) != bytes) {
        return std::nullopt;
    }
    return std::string(content);
}

// Splits UTF-8 text into scalars, each paired with a view of the bytes it came from. Those views
// point into the caller's text, which must outlive the result. Ill-formed bytes do not stop the
// scan: they become U+FFFD, so the views joined together are the original text only when the input
// was well formed.
std::vector<Scalar> scalarsOf(std::string_view text) {
    // Entries for ill-formed bytes view this constant rather than the input. It has static
    // storage, so the views stay valid after the function returns.
    static constexpr std::string_view replacement = "\uFFFD";
    std::vector<Scalar> scalars;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        UChar32 scalar = 0;
        // The macro moves offset past the sequence it read and sets scalar negative if that was
        // ill-formed. It moves on by at least one byte either way, so the loop ends. For "é", the
        // bytes C3 A9, offset goes from 0 to 2 and the view below is the two bytes from start.
        U8_NEXT(bytes, offset, text.size(), scalar);
        if (scalar < 0) {
            scalars.push_back({U'\uFFFD', replacement});
        } else {
            scalars.push_back({static_cast<char32_t>(scalar), text.substr(start, offset - start)});
        }
    }
    return scalars;
}

}  // namespace vault_store_detail

using namespace vault_store_detail;

namespace {

// Names only the last component of the path in the message, not the directories above it. The
// error number is taken by value, so calls made while the message is built cannot change it. The
// last argument is true for ENOENT alone, which marks the file as not found.
[[noreturn]] void throwFileError(const std::string& operation, const fs::path& path, int error) {
    throw FileError(
        operation + " failed for \"" + path.filename().string() + "\": " + std::strerror(error),
        error, error == ENOENT);
}

// Kept per thread, so a hook set on one thread does not disturb promotions on another. While it is
// empty, every step is allowed.
thread_local VaultCipherStore::PromoteFaultHook promoteFaultHook;

bool promoteStepAllowed(VaultCipherStore::PromoteStep step) {
    if (promoteFaultHook && !promoteFaultHook(step)) {
        // A refused step must look like a system call that failed, because promoteArriving() reads
        // errno to report a refused rename.
        errno = EIO;
        return false;
    }
    return true;
}

// Works on the text of the path alone: links are not resolved and nothing has to exist.
// "/a/b/../c/" becomes "/a/c/" and then "/a/c".
fs::path standardized(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "/a/b/" normalises to "/a/b/" with an empty last component; the directory is
    // the same one without it.
    if (normal.has_parent_path() && normal.filename().empty()) {
        // For "/" itself the parent is again "/", so the root directory comes through unchanged.
        normal = normal.parent_path();
    }
    return normal;
}

// Looks a stored name up by exact, case-sensitive comparison, and gives nothing for an unknown
// one, so callers decide whether that is an error.
template <class Table, class Value>
std::optional<Value> fromTable(const Table& table, std::string_view rawValue) {
    for (const auto& [value, name] : table) {
        if (name == rawValue) {
            return value;
        }
    }
    return std::nullopt;
}

// Returns a reference into the table, so the table must outlive the result; the tables used here
// live at namespace scope. A value without a row gets the name in the first row, so a new
// enumerator needs its row added, or it would be written out under another's name.
template <class Table, class Value>
const std::string& nameIn(const Table& table, Value value) {
    for (const auto& [candidate, name] : table) {
        if (candidate == value) {
            return name;
        }
    }
    return table.front().second;
}

// Record identifiers become parts of file names, so the public methods that take one check it
// before they build a path. A malformed one ends in an exception before the disk is touched.
void requireWireID(const std::string& wireID) {
    if (!VaultWireID::isWellFormed(wireID)) {
        throw VaultCipherStoreError::malformedWireID(wireID);
    }
}

}  // namespace

// --- Container paths -----------------------------------------------------------

namespace {
// rawValue() uses the numeric value as the index here, so the rows must stand in the order of the
// enumerators. The strings are also directory names on disk: changing one would leave existing
// data under the old name.
const std::array<std::pair<VaultContainerPath, std::string>, VaultContainerPath::caseCount>
    containerPathNames = {{
        {VaultContainerPath::cipherStore, "VaultCipherStore"},
        {VaultContainerPath::heads, "heads"},
        {VaultContainerPath::deletionQueue, "deletionQueue"},
        {VaultContainerPath::fence, "fence"},
        {VaultContainerPath::foldFailures, "foldFailures"},
        {VaultContainerPath::headRefusals, "headRefusals"},
        {VaultContainerPath::durations, "durations"},
    }};
}  // namespace

const std::string& VaultContainerPath::rawValue() const noexcept {
    return containerPathNames[static_cast<std::size_t>(value_)].second;
}

std::optional<VaultContainerPath> VaultContainerPath::from(std::string_view rawValue) noexcept {
    // The value type appears only in the template's return type, where it cannot be deduced, so
    // both template arguments are spelt out.
    return fromTable<decltype(containerPathNames), VaultContainerPath>(containerPathNames,
                                                                       rawValue);
}

const std::array<VaultContainerPath, VaultContainerPath::caseCount>&
VaultContainerPath::allCases() noexcept {
    static const std::array<VaultContainerPath, caseCount> cases = {
        cipherStore, heads, deletionQueue, fence, foldFailures, headRefusals, durations};
    return cases;
}

void to_json(nlohmann::json& json, VaultContainerPath path) {
    json = path.rawValue();
}

// A value that is not a string and a string that names no container path both end in the same
// DecodingError, and path is left as it was.
void from_json(const nlohmann::json& json, VaultContainerPath& path) {
    if (json.is_string()) {
        if (auto found = VaultContainerPath::from(json.get_ref<const std::string&>())) {
            path = *found;
            return;
        }
    }
    throw DecodingError("is not a container path");
}

// --- Container -----------------------------------------------------------------

BrokerContainer::BrokerContainer(const fs::path& root) : root_(standardized(root)) {}

BrokerContainer BrokerContainer::inMetadataDirectory(const fs::path& metadataDirectory) {
    return BrokerContainer(metadataDirectory / std::string(directoryName));
}

// Only computes the path. The directory may not exist yet, and write() creates the one it needs.
fs::path BrokerContainer::directory(VaultContainerPath path) const {
    return root_ / path.rawValue();
}

// May be called again and again: an existing root is kept and its mode is set back to 0700.
// write() calls it before creating directories further down.
void BrokerContainer::ensure() const {
    platform::files::createDirectories(root_, 0700, false);
    setModeIgnoringFailure(root_, 0700);
}

// --- Manifest ------------------------------------------------------------------

namespace {
using Manifest = VaultContainerManifest;

// This table and the three after it are searched by value, so their order is free except for the
// first row, whose name nameIn() returns for a value without a row.
const std::array<std::pair<Manifest::Platform, std::string>, 4> platformNames = {{
    {Manifest::Platform::macOS, "macOS"},
    {Manifest::Platform::both, "both"},
    {Manifest::Platform::iOSContainingApp, "iOSContainingApp"},
    {Manifest::Platform::iOSExtensionShared, "iOSExtensionShared"},
}};
const std::array<std::pair<Manifest::Location, std::string>, 3> locationNames = {{
    {Manifest::Location::brokerContainer, "brokerContainer"},
    {Manifest::Location::metadataDirectory, "metadataDirectory"},
    {Manifest::Location::memoryOnly, "memoryOnly"},
}};
const std::array<std::pair<Manifest::ProtectionClass, std::string>, 3> protectionNames = {{
    {Manifest::ProtectionClass::completeUntilFirstUserAuthentication,
     "completeUntilFirstUserAuthentication"},
    {Manifest::ProtectionClass::posixOnly, "posixOnly"},
    {Manifest::ProtectionClass::notApplicable, "notApplicable"},
}};
const std::array<std::pair<Manifest::Slice, std::string>, 3> sliceNames = {{
    {Manifest::Slice::a, "A"},
    {Manifest::Slice::c, "C"},
    {Manifest::Slice::shipped, "shipped"},
}};

// Declares where each kind of data lives, for which platform and how long. Rows in the broker
// container carry a path, while memory-only and metadata-directory rows have none, the latter
// listing file names instead. The same path may appear once per platform with a different
// description. containerPaths() selects by platform, location, path and slice, so those four
// fields decide which directories count as declared.
std::vector<Manifest::Row> makeRows() {
    using P = Manifest::Platform;
    using L = Manifest::Location;
    using C = Manifest::ProtectionClass;
    using S = Manifest::Slice;
    using V = VaultContainerPath;
    const C sealed = C::completeUntilFirstUserAuthentication;
    return {
        {P::macOS,
         L::brokerContainer,
         V::cipherStore,
         {},
         "sealed records — vault, item, folder, value, blob",
         sealed,
         "the live set, plus at most one arriving revision per record until its first open "
         "promotes or discards it (§7.1); a record leaves when the head stops naming it",
         S::a},
        {P::macOS,
         L::brokerContainer,
         V::heads,
         {},
         "the retained chain (§3.1's seventh kind) — head, signature, acceptedAtMonotonic, "
         "accumulators",
         sealed,
         "30 days or 64 MiB per vault, oldest-first above the shared retentionFloor",
         S::a},
        {P::macOS,
         L::brokerContainer,
         V::deletionQueue,
         {},
         "§7.3 part A's entries — kind, id, revision, Lamport, queuedAtMonotonic, vault",
         sealed,
         "until restored; nothing else takes an entry out",
         S::a},
        {P::macOS,
         L::brokerContainer,
         V::fence,
         {},
         "§3.3's persisted accumulator and the unsent-changes queue",
         sealed,
         "zeroed at each successful head exchange; the queue until it transcodes and pushes",
         S::a},
        {P::macOS,
         L::brokerContainer,
         V::foldFailures,
         {},
         "§7.1's fold markers — one per (vault, record), a set; a vault or folder marker "
         "blocks the vault, anything else is a record waiting for a readable copy",
         sealed,
         "until a later arriving revision for that record opens",
         S::a},
        {P::macOS,
         L::brokerContainer,
         V::headRefusals,
         {},
         "§7.1's head refusals — one per vault, keyed on the head digest **and the "
         "served-bytes digest**, so the same bytes are not re-fetched in a loop and an honest "
         "re-serve of the same head is not refused from disk",
         sealed,
         "until this device admits a head for that vault, or the same head carrying different "
         "bytes",
         S::a},
        {P::both,
         L::memoryOnly,
         std::nullopt,
         {},
         "`VaultWireIndex`, the resolved form of the `vault` record's membership — **derived "
         "and memory-only**, rebuilt from that record at every open and never written down",
         C::notApplicable,
         "the broker process's lifetime",
         S::a},
        {P::macOS,
         L::metadataDirectory,
         std::nullopt,
         {"metadata.json", "metadata.lock"},
         "QuorvaneMetadata itself, which is what enforcement (a) enumerates",
         C::posixOnly,
         "the life of the install",
         S::shipped},
        {P::macOS,
         L::metadataDirectory,
         std::nullopt,
         {"receipts.jsonl", "receipts.quarantine.jsonl", "receipts.lock"},
         "the never-sync receipt log, and from slice A the discard receipt's home",
         C::posixOnly,
         "append-only; nothing sweeps it in release one",
         S::shipped},
        {P::both,
         L::memoryOnly,
         std::nullopt,
         {},
         "the list projection",
         C::notApplicable,
         "memory only; declaring a path for it is the failure the manifest exists to catch",
         S::a},
        {P::macOS,
         L::brokerContainer,
         V::durations,
         {},
         "W, both accumulator horizons, the pending run and its deadline, the aggregation day",
         sealed,
         "per §7.3 part C",
         S::c},
        {P::iOSContainingApp,
         L::brokerContainer,
         V::heads,
         {},
         "the retained chain, as macOS",
         sealed,
         "as macOS — non-purgeable, never a Caches directory",
         S::a},
        {P::iOSContainingApp,
         L::brokerContainer,
         V::deletionQueue,
         {},
         "§7.3 part A's entries, same shape",
         sealed,
         "until restored; nothing else takes an entry out",
         S::a},
        {P::iOSContainingApp,
         L::brokerContainer,
         V::foldFailures,
         {},
         "§7.1's fold markers, same shape — the iOS form follows this column",
         sealed,
         "as macOS",
         S::a},
        {P::iOSContainingApp,
         L::brokerContainer,
         V::headRefusals,
         {},
         "§7.1's head refusals, same shape",
         sealed,
         "as macOS",
         S::a},
        {P::iOSContainingApp,
         L::brokerContainer,
         V::cipherStore,
         {},
         "sealed records for the vaults not enabled for AutoFill",
         sealed,
         "as macOS",
         S::a},
        {P::iOSExtensionShared,
         L::brokerContainer,
         V::cipherStore,
         {},
         "sealed records for the AutoFill-enabled vaults only",
         sealed,
         "as macOS",
         S::a},
    };
}

// Collects the names of the container directories declared for macOS, optionally only those of
// slice A. With the present rows the full set has seven names and the slice A set has six, since
// durations belongs to slice C.
std::set<std::string> containerPaths(bool sliceAOnly) {
    std::set<std::string> names;
    for (const auto& row : Manifest::rows()) {
        // The iOS rows name some of the same directories, but they describe another device's
        // container. Leaving them out means that a directory declared for iOS alone would not
        // count as declared here.
        const bool thisPlatform =
            row.platform == Manifest::Platform::macOS || row.platform == Manifest::Platform::both;
        if (row.location != Manifest::Location::brokerContainer || !thisPlatform || !row.path) {
            continue;
        }
        if (sliceAOnly && row.slice != Manifest::Slice::a) {
            continue;
        }
        names.insert(row.path->rawValue());
    }
    return names;
}

}  // namespace

const std::string& VaultContainerManifest::rawValue(Platform platform) noexcept {
    return nameIn(platformNames, platform);
}
const std::string& VaultContainerManifest::rawValue(Location location) noexcept {
    return nameIn(locationNames, location);
}
const std::string& VaultContainerManifest::rawValue(ProtectionClass protectionClass) noexcept {
    return nameIn(protectionNames, protectionClass);
}
const std::string& VaultContainerManifest::rawValue(Slice slice) noexcept {
    return nameIn(sliceNames, slice);
}
// This lookup and the three after it reverse rawValue(), except that an unknown name gives nothing
// instead of falling back to the first row.
std::optional<Manifest::Platform> VaultContainerManifest::platformFrom(
    std::string_view rawValue) noexcept {
    return fromTable<decltype(platformNames), Platform>(platformNames, rawValue);
}
std::optional<Manifest::Location> VaultContainerManifest::locationFrom(
    std::string_view rawValue) noexcept {
    return fromTable<decltype(locationNames), Location>(locationNames, rawValue);
}
std::optional<Manifest::ProtectionClass> VaultContainerManifest::protectionClassFrom(
    std::string_view rawValue) noexcept {
    return fromTable<decltype(protectionNames), ProtectionClass>(protectionNames, rawValue);
}
std::optional<Manifest::Slice> VaultContainerManifest::sliceFrom(
    std::string_view rawValue) noexcept {
    return fromTable<decltype(sliceNames), Slice>(sliceNames, rawValue);
}

// The description is built from the two members, not from the parameters, which have been moved
// from by then. This needs path_ and reason_ to be declared before description_ in the class,
// since members are initialised in declaration order.
VaultContainerManifest::Violation::Violation(std::string path, std::string reason)
    : path_(std::move(path)), reason_(std::move(reason)), description_(path_ + ": " + reason_) {}

// Built on first use and kept for the life of the program, so references to the rows stay valid.
// Initialisation of a local static is thread-safe.
const std::vector<Manifest::Row>& VaultContainerManifest::rows() {
    static const std::vector<Row> built = makeRows();
    return built;
}

std::set<std::string> VaultContainerManifest::declaredPaths() {
    return containerPaths(false);
}

std::set<std::string> VaultContainerManifest::sliceAPaths() {
    return containerPaths(true);
}

// Compares the direct children of the container's root with the declared directories and reports
// what does not belong. A directory "heads" passes, a plain file "heads" is reported as a file,
// and a directory "old" is reported as undeclared. Nothing is changed on disk, and the contents of
// declared directories are not examined.
std::vector<Manifest::Violation> VaultContainerManifest::undeclared(
    const BrokerContainer& container) {
    std::vector<Violation> violations;
    const fs::path& root = container.root();
    // Before the first write there may be no root yet. That is an empty container with no
    // violations, not a failed listing.
    if (!platform::files::exists(root)) {
        return violations;
    }
    std::error_code error;
    fs::directory_iterator entries(root, error);
    if (error) {
        throwFileError("Listing the directory", root, error.value());
    }
    // The full set is used, not slice A's, so a durations directory is no violation.
    const std::set<std::string> declared = declaredPaths();
    for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
        if (error) {
            throwFileError("Listing the directory", root, error.value());
        }
        const std::string name = entries->path().filename().string();
        // Hidden entries are passed over, whether files or directories; ".DS_Store" is a common
        // one on macOS.
        if (name.starts_with(".")) {
            continue;
        }
        // A link is not followed: only a real directory can be a declared path.
        std::error_code statusError;
        // An entry whose status cannot be read counts as no directory, so it is reported and not
        // silently dropped.
        const bool isDirectory =
            fs::is_directory(fs::symlink_status(entries->path(), statusError)) && !statusError;
        if (!isDirectory) {
            violations.emplace_back(name, std::string(undeclaredFileReason));
        } else if (declared.count(name) == 0) {
            violations.emplace_back(name, std::string(undeclaredDirectoryReason));
        }
    }
    return violations;
}

// --- Sync classification -------------------------------------------------------

namespace {
// As with the container paths, rawValue() indexes this table by the numeric value, so the order of
// the rows is fixed by the enumerators.
const std::array<std::pair<VaultSyncClassification, std::string>, 3> classificationNames = {{
    {VaultSyncClassification::never, "never"},
    {VaultSyncClassification::syncsValueFree, "syncsValueFree"},
    {VaultSyncClassification::connectionOnly, "connectionOnly"},
}};
}  // namespace

const std::string& VaultSyncClassification::rawValue() const noexcept {
    return classificationNames[static_cast<std::size_t>(value_)].second;
}

std::optional<VaultSyncClassification> VaultSyncClassification::from(
    std::string_view rawValue) noexcept {
    return fromTable<decltype(classificationNames), VaultSyncClassification>(classificationNames,
                                                                             rawValue);
}

// Joins the declared collections with the classes named below. A collection without an entry gets
// never: "vaults" becomes syncsValueFree, while "projects" has no entry and stays on the device. A
// newly declared collection therefore does not sync until it is given a class here.
const VaultSyncClassification::Table& VaultSyncClassification::table() {
    static const Table built = [] {
        const std::map<std::string, VaultSyncClassification> classes = {
            {"vaults", syncsValueFree},
            {"folders", syncsValueFree},
            {"vaultItems", syncsValueFree},
            {"connections", connectionOnly},
            {"deployedCredentials", syncsValueFree},
        };
        Table rows;
        // The loop runs over the declared names, so the rows keep their order, and a class given
        // to a name that is not declared has no effect.
        for (const auto& name : declaredCollections(QuorvaneMetadata{})) {
            auto found = classes.find(name);
            rows.emplace_back(
                name, found == classes.end() ? VaultSyncClassification(never) : found->second);
        }
        return rows;
    }();
    return built;
}

// An empty result means the name is no declared collection, which differs from never, the answer
// for a declared collection that must not sync.
std::optional<VaultSyncClassification> VaultSyncClassification::classification(
    std::string_view collection) {
    for (const auto& [name, value] : table()) {
        if (name == collection) {
            return value;
        }
    }
    return std::nullopt;
}

// The document passed in is not read; the list is the same for every document. It has to be
// extended by hand when QuorvaneMetadata gains a collection, since a name left out here gets no
// row in table(), not even never.
std::vector<std::string> VaultSyncClassification::declaredCollections(const QuorvaneMetadata&) {
    // The collection members of QuorvaneMetadata in declaration order; its scalar members
    // (schemaVersion, minimumAppBuild, activeVaultID, remoteMirroringSetting,
    // revocationGeneration) have no class. The unreadable ledger rows are stored under
    // "deployedCredentials" and are no field of their own.
    return {"projects",
            "environments",
            "vaults",
            "folders",
            "vaultItems",
            "connections",
            "bindings",
            "runtimeSourceAuthorizations",
            "runtimeInjectionAuthorizations",
            "enrolledClients",
            "grants",
            "vaultItemDeletionReservations",
            "provisionedResources",
            "pendingProvisionings",
            "resourceMutationKeys",
            "resources",
            "inventoryRefreshes",
            "deployedCredentials",
            "rotations",
            "devicePairings",
            "deviceRevocations",
            "everRevokedDeviceIDs",
            "everRevokedKeyThumbprints",
            "revocationSerialWatermarks",
            "remoteDecisionReplays",
            "audit"};
}

// --- Errors --------------------------------------------------------------------

namespace {

// An unknown record's identifier passed the wire-identifier check before the store
// looked for it, so its start may be shown; a storage payload is the store's sentence.
std::string cipherStoreSentence(VaultCipherStoreError::Case errorCase, const std::string& payload) {
    switch (errorCase) {
        case VaultCipherStoreError::Case::malformedWireID:
            // The identifier failed the check and may hold anything, so this sentence leaves it
            // out. Only the error's description quotes its start.
            return "That is not a record identifier.";
        case VaultCipherStoreError::Case::unknownRecord:
            // The prefix counts graphemes and not bytes, so a character is never cut in half.
            // "abcdefghijkl" is shown as "abcdefgh" and an ellipsis.
            return "This computer holds no record " + platform::text::graphemePrefix(payload, 8) +
                   "\u2026.";
        case VaultCipherStoreError::Case::storage:
            break;
    }
    return payload;
}

}  // namespace

// The base class is initialised before the members, so the sentence is made while payload is still
// whole, and only then is it moved into payload_. The description reads the member for that
// reason. It differs from the owner's sentence only for a malformed identifier, where it adds up
// to 16 characters of it.
VaultCipherStoreError::VaultCipherStoreError(Case errorCase, std::string payload)
    : OwnerFacingError(errorCase == Case::storage ? Kind::storage : Kind::invalidInput,
                       cipherStoreSentence(errorCase, payload)),
      case_(errorCase),
      payload_(std::move(payload)),
      description_(case_ == Case::malformedWireID
                       ? "That is not a record identifier: " +
                             platform::text::graphemePrefix(payload_, 16) + "."
                       : ownerSentence()) {}

VaultCipherStoreError VaultCipherStoreError::malformedWireID(std::string wireID) {
    return {Case::malformedWireID, std::move(wireID)};
}
VaultCipherStoreError VaultCipherStoreError::unknownRecord(std::string wireID) {
    return {Case::unknownRecord, std::move(wireID)};
}
// The message becomes the owner's sentence unchanged, so callers pass a complete sentence fit to
// be shown.
VaultCipherStoreError VaultCipherStoreError::storage(std::string message) {
    return {Case::storage, std::move(message)};
}

// --- Record store --------------------------------------------------------------

void VaultCipherStore::setPromoteFaultHook(PromoteFaultHook hook) {
    // Takes effect for the calling thread only. Passing an empty function removes the hook again.
    promoteFaultHook = std::move(hook);
}

VaultCipherStore::VaultCipherStore(BrokerContainer container) : container_(std::move(container)) {}

fs::path VaultCipherStore::root() const {
    return container_.directory(VaultContainerPath::cipherStore);
}

// The identifier is always written in lower case, so a vault has one directory even on a
// case-sensitive file system. The lock file and the sealed line use the same spelling.
fs::path VaultCipherStore::vaultDirectory(const UUID& vaultID) const {
    return root() / vaultID.lowercased();
}

// The suffix chooses between the current and the arriving revision, which stand side by side in
// the vault's directory. The identifier is used as it is, so callers must have checked it.
fs::path VaultCipherStore::file(const std::string& wireID, const UUID& vaultID,
                                std::string_view suffix) const {
    return vaultDirectory(vaultID) / (wireID + std::string(suffix));
}

// The digest is taken over exactly this text. Reading checks the stored text and does not encode
// the record again, so a later change in the encoding leaves existing files readable.
std::string VaultCipherStore::encode(const VaultSealedRecord& record) {
    return platform::jsonExactCompact(nlohmann::json(record));
}

// Text that is not JSON and JSON that is not a sealed record give the same empty result, so the
// caller sees one kind of damage and no exception.
std::optional<VaultSealedRecord> VaultCipherStore::decode(std::string_view text) {
    auto json = platform::parseJSON(text);
    if (!json) {
        return std::nullopt;
    }
    try {
        return json->get<VaultSealedRecord>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Binds the file to its place: the vault and the record identifier enter the line, so a copy under
// another vault or another name fails the comparison in fromFile().
std::string VaultCipherStore::fileText(const VaultSealedRecord& record, const UUID& vaultID) {
    return SealedFileLine::sealed(fileKind, {vaultID.lowercased(), record.wireID}, encode(record));
}

std::optional<VaultSealedRecord> VaultCipherStore::fromFile(std::string_view bytes,
                                                            const std::string& wireID,
                                                            const UUID& vaultID) {
    const auto body = SealedFileLine::body(fileKind, {vaultID.lowercased(), wireID}, bytes);
    auto decoded = body ? decode(*body) : std::nullopt;
    // Content without a line has no digest tying it to its file name, so the identifier inside the
    // record is compared with the one asked for. With a line, this also rejects a record sealed
    // under a name that is not its own.
    if (!decoded || decoded->wireID != wireID) {
        return std::nullopt;
    }
    return decoded;
}

// Lies beside the vault's directory and not in it, so it never shows up in the listing of the
// vault's records.
fs::path VaultCipherStore::lockFile(const UUID& vaultID) const {
    return root() / (vaultID.lowercased() + ".lock");
}

// Shared by storeArriving() and storeCurrent(), which have checked the identifier and hold mutex_;
// the mutex also protects swept_. Directories come first, then the lock, the sweep and the
// replacement. Failures on the way reach the caller as storage errors with a fixed message, not
// with the text of the system error.
void VaultCipherStore::write(const VaultSealedRecord& record, const UUID& vaultID,
                             std::string_view suffix) {
    const fs::path destination = file(record.wireID, vaultID, suffix);
    const fs::path directory = destination.parent_path();
    std::string encoded;
    // Declared outside the try block so that the lock lasts until the function returns. If it
    // ended with the first block, another process could sweep this writer's temporary before its
    // rename.
    std::optional<platform::files::FileLock> lock;
    try {
        // The lock file lies in the record store's root, so the directories must exist before the
        // lock can be taken.
        container_.ensure();
        platform::files::createDirectories(directory, 0700, false);
        setModeIgnoringFailure(directory, 0700);
        // The parent is the root of the record store. It may have just been created along with the
        // vault's directory or be older, and it gets the same mode.
        setModeIgnoringFailure(directory.parent_path(), 0700);
        encoded = fileText(record, vaultID);
        lock.emplace(lockFile(vaultID));
        // Whatever a writer killed before its rename left: the lock is held, so no
        // temporary of the vault belongs to a writer still alive. A directory of tens of
        // thousands of records is listed once per store, not at every write.
        if (!swept_.contains(vaultID)) {
            platform::files::removeStaleTemporaries(directory, temporaryPrefix, ".tmp");
            // Noted only after the sweep has succeeded. If it throws, this write fails and the
            // next one tries the sweep again.
            swept_.insert(vaultID);
        }
    } catch (const std::exception&) {
        throw VaultCipherStoreError::storage(std::string(writeMessage));
    }
    try {
        replacePrivateFile(destination, platform::asBytes(encoded),
                           temporaryName(temporaryPrefix));
    } catch (const FileError& error) {
        throw VaultCipherStoreError::storage(
            std::string(failedCreatingTemporary(error) ? createFileMessage : writeMessage));
    }
}

// Puts a revision beside the current one without touching it. The result tells whether an earlier
// arriving revision was there and has now been replaced.
bool VaultCipherStore::storeArriving(const VaultSealedRecord& record, const UUID& vaultID) {
    requireWireID(record.wireID);
    std::lock_guard guard(mutex_);
    // Has to be asked before the write, after which the file exists in any case.
    const bool existed = platform::files::exists(file(record.wireID, vaultID, arrivingSuffix));
    write(record, vaultID, arrivingSuffix);
    return existed;
}

// Stores a revision directly as the current one and drops whatever was waiting.
void VaultCipherStore::storeCurrent(const VaultSealedRecord& record, const UUID& vaultID) {
    requireWireID(record.wireID);
    std::lock_guard guard(mutex_);
    // The current revision is written first: if that throws, the arriving file is still there. If
    // the removal afterwards fails, the arriving revision simply remains and record() still
    // reports it.
    write(record, vaultID, currentSuffix);
    std::error_code ignored;
    fs::remove(file(record.wireID, vaultID, arrivingSuffix), ignored);
}

// Makes the arriving revision the current one. The file is not decoded here, so the caller must
// already know that it opens. A second call for the same arrival throws unknownRecord, because the
// rename has taken the arriving file away.
void VaultCipherStore::promoteArriving(const std::string& wireID, const UUID& vaultID) {
    requireWireID(wireID);
    std::lock_guard guard(mutex_);
    const fs::path arriving = file(wireID, vaultID, arrivingSuffix);
    const fs::path current = file(wireID, vaultID, currentSuffix);
    if (!platform::files::exists(arriving)) {
        throw VaultCipherStoreError::unknownRecord(wireID);
    }
    // One rename replaces the current revision or leaves it as it was: there is no
    // moment at which this computer holds neither. A failed rename is reported, never
    // worked around by removing the current file first.
    if (!promoteStepAllowed(PromoteStep::rename) ||
        ::rename(arriving.c_str(), current.c_str()) != 0) {
        throwFileError("Promoting the arriving revision", arriving, errno);
    }
    // From here on the promotion has happened, so a failure of the remaining steps is not
    // reported; an exception would suggest that the old revision is still current. Syncing the
    // directory helps the rename survive a power loss.
    if (promoteStepAllowed(PromoteStep::syncDirectory)) {
        (void)platform::files::syncDirectory(current.parent_path());
    }
    if (promoteStepAllowed(PromoteStep::setMode)) {
        setModeIgnoringFailure(current, 0600);
    }
}

// Leaves the current revision alone. A file that is already gone is no error, so the call may be
// repeated.
void VaultCipherStore::discardArriving(const std::string& wireID, const UUID& vaultID) {
    requireWireID(wireID);
    std::lock_guard guard(mutex_);
    std::error_code ignored;
    fs::remove(file(wireID, vaultID, arrivingSuffix), ignored);
}

// Changes nothing on disk: keeping the revision means leaving its file where it is. The call only
// confirms that there is one, and throws unknownRecord otherwise.
void VaultCipherStore::retainUnopenable(const std::string& wireID, const UUID& vaultID) {
    requireWireID(wireID);
    std::lock_guard guard(mutex_);
    if (!platform::files::exists(file(wireID, vaultID, arrivingSuffix))) {
        throw VaultCipherStoreError::unknownRecord(wireID);
    }
}

// Reads both revisions and keeps three outcomes apart for each. A missing file leaves the revision
// and its damage empty, a file that decodes fills the revision, and one that is there but cannot
// be read or decoded fills the damage. A record the store does not hold therefore comes back with
// everything empty and not as an exception.
VaultStoredRecord VaultCipherStore::record(const std::string& wireID, const UUID& vaultID) {
    requireWireID(wireID);
    std::lock_guard guard(mutex_);
    VaultStoredRecord found{wireID, std::nullopt, std::nullopt};
    const auto read = [&](std::string_view suffix, std::optional<VaultSealedRecord>& revision,
                          std::optional<std::string>& damage) {
        const fs::path path = file(wireID, vaultID, suffix);
        std::optional<Bytes> bytes;
        try {
            bytes = platform::files::readRegularFile(path, largestStoredFileBytes);
        } catch (const FileError& error) {
            // Only a missing file ends here. Other errors, such as a file over the size limit or
            // without read permission, go on with bytes empty and are reported as damage.
            if (error.isNotFound()) {
                return;
            }
        }
        revision = bytes ? fromFile(platform::toString(*bytes), wireID, vaultID) : std::nullopt;
        if (!revision) {
            damage = std::string(damagedMessage);
        }
    };
    // Both reads happen under one hold of the mutex, so a promotion through this store object
    // cannot fall between them and make the record look absent.
    read(currentSuffix, found.current, found.currentDamage);
    read(arrivingSuffix, found.arriving, found.arrivingDamage);
    return found;
}

// Takes no lock itself, since record() does. A missing and a damaged current revision both give
// nothing; a caller that must tell them apart needs record().
std::optional<VaultSealedRecord> VaultCipherStore::currentRevision(const std::string& wireID,
                                                                   const UUID& vaultID) {
    return record(wireID, vaultID).current;
}

// Reads and decodes the file and does not merely look for it, so a damaged current revision counts
// as none, and so does a record that has only arrived.
bool VaultCipherStore::hasOpenedRevision(const std::string& wireID, const UUID& vaultID) {
    return record(wireID, vaultID).current.has_value();
}

// Takes both revisions away. Missing files and failed removals pass silently, so a caller that
// needs certainty has to look again.
void VaultCipherStore::remove(const std::string& wireID, const UUID& vaultID) {
    requireWireID(wireID);
    std::lock_guard guard(mutex_);
    std::error_code ignored;
    fs::remove(file(wireID, vaultID, currentSuffix), ignored);
    fs::remove(file(wireID, vaultID, arrivingSuffix), ignored);
}

// Lists the vault's directory for the counting and naming methods, which already hold mutex_. It
// may delete leftovers on the way, but only when it has seen a temporary, so an ordinary listing
// never tries the lock file.
std::vector<std::string> VaultCipherStore::slots(const UUID& vaultID) const {
    const fs::path directory = vaultDirectory(vaultID);
    auto names = entryNames(directory);
    const auto isTemporary = [](const std::string& name) {
        return name.starts_with(temporaryPrefix) && name.ends_with(".tmp");
    };
    // A result of 0 keeps the first listing, which may still contain temporaries. That does no
    // harm to the callers, since they accept only names that pass isRecordFile().
    if (std::any_of(names.begin(), names.end(), isTemporary) &&
        removeTemporariesOfDeadWriters(directory, lockFile(vaultID), temporaryPrefix) > 0) {
        names = entryNames(directory);
    }
    return names;
}

namespace {

// Whether the name is a record file's: a well-formed wire identifier and the suffix. A
// temporary, or anything else placed in the directory, is no record of the vault.
bool isRecordFile(std::string_view name, std::string_view suffix) {
    // The suffix is tested first, which guarantees that the name is at least as long and the
    // subtraction cannot wrap around.
    return name.ends_with(suffix) &&
           VaultWireID::isWellFormed(name.substr(0, name.size() - suffix.size()));
}

std::int64_t countEndingIn(const std::vector<std::string>& names, std::string_view suffix) {
    return std::count_if(names.begin(), names.end(),
                         [&](const std::string& name) { return isRecordFile(name, suffix); });
}

// The wire identifiers of the record files with one of the suffixes.
std::set<std::string> recordNames(const std::vector<std::string>& names,
                                  std::initializer_list<std::string_view> suffixes) {
    // A set, so a record with both a current and an arriving file appears once.
    std::set<std::string> found;
    for (const auto& name : names) {
        for (auto suffix : suffixes) {
            if (isRecordFile(name, suffix)) {
                found.insert(name.substr(0, name.size() - suffix.size()));
                break;
            }
        }
    }
    return found;
}

}  // namespace

// Counts by file name without opening anything, so a damaged current revision is included here
// although currentRevision() would give nothing for it.
std::int64_t VaultCipherStore::liveRecordCount(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return countEndingIn(slots(vaultID), currentSuffix);
}

std::int64_t VaultCipherStore::arrivingRecordCount(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return countEndingIn(slots(vaultID), arrivingSuffix);
}

// Adds up the sizes of both revisions: a record with a current file of 4096 bytes and an arriving
// one of 1000 counts as 5096. These are file sizes, so the sealed line is included.
std::int64_t VaultCipherStore::byteCount(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    const fs::path directory = vaultDirectory(vaultID);
    std::int64_t total = 0;
    for (const auto& name : slots(vaultID)) {
        // Only the records count against the vault's budget: a temporary a writer left,
        // or anything else placed here, holds none of them.
        const bool isRecord =
            isRecordFile(name, currentSuffix) || isRecordFile(name, arrivingSuffix);
        struct stat info {};
        // lstat does not follow a link, so a link named like a record adds nothing. A file that
        // vanishes between the listing and this call is skipped too.
        if (isRecord && ::lstat((directory / name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            total += static_cast<std::int64_t>(info.st_size);
        }
    }
    return total;
}

std::set<std::string> VaultCipherStore::liveWireIDs(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return recordNames(slots(vaultID), {currentSuffix});
}

// Includes records that have only an arriving revision, which liveWireIDs() leaves out. The
// difference between the two sets is the records that have never had a revision promoted or are
// without a current file now.
std::set<std::string> VaultCipherStore::wireIDs(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return recordNames(slots(vaultID), {currentSuffix, arrivingSuffix});
}

// --- Guard ---------------------------------------------------------------------

std::optional<std::string> VaultSealedStoreGuard::refusal(std::int64_t appBuild,
                                                          const QuorvaneMetadata& document) {
    // An empty result means the build may go on, which is also the answer when the document sets
    // no minimum. The minimum itself is enough: with a minimum of 120, build 120 passes and build
    // 119 gets the sentence below with both numbers.
    if (!document.minimumAppBuild || appBuild >= *document.minimumAppBuild) {
        return std::nullopt;
    }
    return "This computer's vault was last written by a newer version of Quorvane (build " +
           std::to_string(*document.minimumAppBuild) + "), and this build (" +
           std::to_string(appBuild) +
           ") cannot read its sealed records. Nothing has been changed. Please update Quorvane.";
}

}  // namespace quorvane
