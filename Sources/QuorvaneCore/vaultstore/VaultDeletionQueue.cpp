/*
 * Keeps one JSON file per vault listing the records hidden on this computer, and does every change
 * as read, edit in memory, write back. Changes go through readForChange, which throws when the
 * existing file can't be used, and end in save; listings go through entries, which takes such a
 * file as empty. One mutex covers each read-edit-write, but the question to the owner is asked
 * with the mutex free. No list is kept in memory between calls, so each answer reflects the file
 * at that moment.
 */
#include "QuorvaneCore/vaultstore/VaultDeletionQueue.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace fs = std::filesystem;
using platform::UUID;
using namespace vault_store_detail;

// --- Entries -------------------------------------------------------------------

void to_json(nlohmann::json& json, const VaultDeletionQueueEntry& entry) {
    // These keys must match the ones from_json looks up; renaming one here alone would make
    // existing queue files undecodable.
    json = nlohmann::json{{"vaultID", entry.vaultID.toString()},
                          {"recordKind", entry.recordKind},
                          {"recordID", entry.recordID},
                          {"wireID", entry.wireID},
                          {"revisionAtQueueing", entry.revisionAtQueueing},
                          {"lamportAtQueueing", entry.lamportAtQueueing},
                          {"queuedAtMonotonic", entry.queuedAtMonotonic}};
}

// Checks presence and type of the members before converting them, so a failure is a DecodingError
// that says what is wrong. One bad entry makes readQueue give up the whole list.
void from_json(const nlohmann::json& json, VaultDeletionQueueEntry& entry) {
    if (!json.is_object()) {
        throw DecodingError("is not an object");
    }
    // Uses find because operator[] on a const JSON object has undefined behaviour for an absent
    // key. The reference points into json and lives only as long as it does.
    auto member = [&](const char* key) -> const nlohmann::json& {
        auto found = json.find(key);
        if (found == json.end()) {
            throw DecodingError("is missing", key);
        }
        return *found;
    };
    const auto& vaultID = member("vaultID");
    const auto& recordID = member("recordID");
    const auto& wireID = member("wireID");
    const auto& revision = member("revisionAtQueueing");
    const auto& lamport = member("lamportAtQueueing");
    const auto& queuedAt = member("queuedAtMonotonic");
    // The revision and Lamport values must be integers, while the clock reading may be any number:
    // 12 and 12.5 are both accepted.
    if (!vaultID.is_string() || !recordID.is_string() || !wireID.is_string() ||
        !revision.is_number_integer() || !lamport.is_number_integer() || !queuedAt.is_number()) {
        throw DecodingError("has a member of the wrong type");
    }
    auto parsed = UUID::parse(vaultID.get_ref<const std::string&>());
    if (!parsed) {
        throw DecodingError("is not an identifier", "vaultID");
    }
    entry.vaultID = *parsed;
    entry.recordKind = member("recordKind").get<VaultRecordKind>();
    entry.recordID = recordID.get<std::string>();
    entry.wireID = wireID.get<std::string>();
    entry.revisionAtQueueing = revision.get<std::int64_t>();
    entry.lamportAtQueueing = lamport.get<std::int64_t>();
    entry.queuedAtMonotonic = queuedAt.get<double>();
}

// --- Refusals and notices ------------------------------------------------------

VaultDeletionQueueRefusal::VaultDeletionQueueRefusal(Case errorCase, std::string wireID)
    : OwnerFacingError(errorCase == Case::notQueued ? Kind::invalidInput : Kind::approvalDenied,
                       errorCase == Case::notQueued
                           ? "That record is not hidden on this computer."
                           : "Quorvane could not confirm it is you, so nothing was restored."),
      case_(errorCase),
      wireID_(std::move(wireID)) {}

VaultDeletionQueueRefusal VaultDeletionQueueRefusal::notQueued(std::string wireID) {
    return {Case::notQueued, std::move(wireID)};
}

// Carries no wire identifier, so two presence denials always compare equal.
VaultDeletionQueueRefusal VaultDeletionQueueRefusal::presenceDenied() {
    return {Case::presenceDenied, {}};
}

// Only a count of exactly 1 takes the singular: 1 gives "1 item deleted on this computer only",
// while 0 and 3 give "0 items" and "3 items".
std::string VaultDeletionQueueNotice::vaultSurface(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " item" : " items") + " deleted on this computer only";
}

// --- Queue ---------------------------------------------------------------------

namespace {

// Listings treat all states but decoded as an empty list. Changes need the difference: missing
// starts a new list, unreadable leaves the file alone, undecodable moves it aside.
enum class ReadState { missing, decoded, unreadable, undecodable };

struct ReadQueue {
    ReadState state = ReadState::missing;
    std::vector<VaultDeletionQueueEntry> entries;
};

// Reports file and decoding failures through the state rather than by throwing, and leaves the
// entries empty unless the state is decoded.
ReadQueue readQueue(const fs::path& file) {
    ReadQueue read;
    platform::Bytes bytes;
    try {
        bytes = platform::files::readFile(file);
    } catch (const platform::FileError& error) {
        read.state = error.isNotFound() ? ReadState::missing : ReadState::unreadable;
        return read;
    }
    auto json = platform::parseJSON(platform::toString(bytes));
    if (!json || !json->is_array()) {
        read.state = ReadState::undecodable;
        return read;
    }
    try {
        read.entries = json->get<std::vector<VaultDeletionQueueEntry>>();
        // Set only after the conversion succeeds, since a single malformed entry throws out of the
        // line above.
        read.state = ReadState::decoded;
    } catch (const std::exception&) {
        read.state = ReadState::undecodable;
        read.entries.clear();
    }
    return read;
}

void removeWireID(std::vector<VaultDeletionQueueEntry>& entries, const std::string& wireID) {
    std::erase_if(entries,
                  [&](const VaultDeletionQueueEntry& entry) { return entry.wireID == wireID; });
}

}  // namespace

VaultDeletionQueue::VaultDeletionQueue(BrokerContainer container,
                                       std::shared_ptr<PresenceEvaluating> presence,
                                       std::shared_ptr<const MonotonicClock> monotonic)
    : container_(std::move(container)),
      presence_(std::move(presence)),
      monotonic_(std::move(monotonic)) {}

fs::path VaultDeletionQueue::root() const {
    return container_.directory(VaultContainerPath::deletionQueue);
}

fs::path VaultDeletionQueue::file(const UUID& vaultID) const {
    return root() / (vaultID.lowercased() + ".json");
}

// Call with mutex_ held, and keep it until save, or another change could slip in between and be
// overwritten.
std::vector<VaultDeletionQueueEntry> VaultDeletionQueue::readForChange(const UUID& vaultID) {
    const fs::path path = file(vaultID);
    ReadQueue read = readQueue(path);
    switch (read.state) {
        case ReadState::missing:
        case ReadState::decoded:
            return std::move(read.entries);
        case ReadState::unreadable:
            throw VaultCipherStoreError::storage(std::string(unreadableMessage));
        case ReadState::undecodable:
            break;
    }
    // Possibly entries of a newer build: they stay on disk under another name, and the
    // owner learns why this change did not happen.
    const std::string asideName =
        vaultID.lowercased() + ".json.unreadable-" + UUID::random().toString();
    // rename replaces an existing target, so the random part of the name keeps files set aside
    // earlier from being lost. If the move fails, the file stays where it was and the change is
    // still refused.
    if (::rename(path.c_str(), (root() / asideName).c_str()) != 0) {
        throw VaultCipherStoreError::storage(std::string(unreadableMessage));
    }
    (void)platform::files::syncDirectory(root());
    // Thrown even though the move worked, so the current change never happens. The next one finds
    // no file and starts from an empty list.
    throw VaultCipherStoreError::storage(
        "This computer's list of hidden records could not be read. It was kept as " + asideName +
        " in the deletion queue, and nothing was hidden or restored. Try again to start a new "
        "list.");
}

void VaultDeletionQueue::save(const std::vector<VaultDeletionQueueEntry>& entries,
                              const UUID& vaultID) {
    // A missing file already reads as an empty list, so no empty array is ever written.
    if (entries.empty()) {
        std::error_code ignored;
        fs::remove(file(vaultID), ignored);
        return;
    }
    container_.ensure();
    createPrivateDirectory(root());
    const std::string encoded = platform::jsonExactCompact(nlohmann::json(entries));
    try {
        replacePrivateFile(file(vaultID), platform::asBytes(encoded), temporaryName("queue-"));
    } catch (const platform::FileError& error) {
        // Only a failure to create the temporary file gets the owner's message; other file errors
        // pass through unchanged.
        if (failedCreatingTemporary(error)) {
            throw VaultCipherStoreError::storage(std::string(createFileMessage));
        }
        throw;
    }
}

VaultDeletionQueueEntry VaultDeletionQueue::enqueueLocalDeletion(const UUID& vaultID,
                                                                 const VaultRecordSubject& subject,
                                                                 const std::string& wireID,
                                                                 std::int64_t revision,
                                                                 std::int64_t lamport) {
    // mutex_ is not recursive, so code holding it must not call entries or the methods built on
    // it.
    std::lock_guard guard(mutex_);
    auto queue = readForChange(vaultID);
    VaultDeletionQueueEntry entry{vaultID,  subject.kind, subject.recordID,    wireID,
                                  revision, lamport,      monotonic_->uptime()};
    // Removing before appending keeps one entry per wire identifier and moves a re-hidden record
    // to the end: with a, b queued, hiding a again gives b, a.
    removeWireID(queue, wireID);
    queue.push_back(entry);
    save(queue, vaultID);
    return entry;
}

std::vector<VaultDeletionQueueEntry> VaultDeletionQueue::entries(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return readQueue(file(vaultID)).entries;
}

// Reads and decodes the file on every call; for many records, one call to entries is cheaper.
bool VaultDeletionQueue::isSuppressed(const UUID& vaultID, const std::string& wireID) {
    for (const auto& entry : entries(vaultID)) {
        if (entry.wireID == wireID) {
            return true;
        }
    }
    return false;
}

std::int64_t VaultDeletionQueue::count(const UUID& vaultID) {
    return static_cast<std::int64_t>(entries(vaultID).size());
}

// The resolver runs on a copy after entries has released the mutex, so it may itself call the
// queue.
std::vector<VaultDeletionQueueProjection> VaultDeletionQueue::listLocalDeletions(
    const UUID& vaultID, const Resolve& resolve) {
    std::vector<VaultDeletionQueueProjection> rows;
    for (const auto& entry : entries(vaultID)) {
        if (auto resolved = resolve(entry)) {
            rows.push_back({entry.wireID, std::move(resolved->label), std::move(resolved->type),
                            resolved->folderID, entry.queuedAtMonotonic});
        }
    }
    return rows;
}

// A throw and a null result both count as refusal, so callers continue only with a confirmed
// presence. Call it without mutex_ held.
void VaultDeletionQueue::askPresence(const std::string& reason) {
    std::shared_ptr<EvaluatedPresence> evaluated;
    try {
        evaluated = presence_->evaluate(reason);
    } catch (...) {
        throw VaultDeletionQueueRefusal::presenceDenied();
    }
    if (!evaluated) {
        throw VaultDeletionQueueRefusal::presenceDenied();
    }
    // A confirmation only: it opens nothing, so it ends at once.
    evaluated->invalidate();
}

std::int64_t VaultDeletionQueue::restoreLocalDeletion(const UUID& vaultID,
                                                      const std::string& wireID) {
    askPresence(std::string(restoreOneReason));
    std::lock_guard guard(mutex_);
    // Read after the owner answers, so changes made during the prompt are included.
    auto queue = readForChange(vaultID);
    const auto before = queue.size();
    removeWireID(queue, wireID);
    // An unchanged size means nothing matched; throwing here leaves the file untouched.
    if (queue.size() == before) {
        throw VaultDeletionQueueRefusal::notQueued(wireID);
    }
    save(queue, vaultID);
    return 1;
}

std::int64_t VaultDeletionQueue::restoreAllLocalDeletions(const UUID& vaultID) {
    std::vector<VaultDeletionQueueEntry> asked;
    {
        // This scope ends the lock before the prompt; asked then remembers exactly which entries
        // the owner was told about.
        std::lock_guard guard(mutex_);
        asked = readForChange(vaultID);
    }
    askPresence("Un-hide " +
                platform::text::counted(static_cast<std::int64_t>(asked.size()), "record") +
                " deleted on this computer only?");
    std::lock_guard guard(mutex_);
    auto queue = readForChange(vaultID);
    const auto before = queue.size();
    // Compares whole entries, not just wire identifiers. If a and b were asked about and c was
    // hidden meanwhile, a and b go, c is saved and 2 is returned. An entry replaced during the
    // prompt with a new clock reading no longer matches and stays hidden.
    std::erase_if(queue, [&](const VaultDeletionQueueEntry& entry) {
        return std::find(asked.begin(), asked.end(), entry) != asked.end();
    });
    // Counts what was actually removed, so an entry already restored by another call during the
    // prompt is not counted twice.
    const auto restored = static_cast<std::int64_t>(before - queue.size());
    save(queue, vaultID);
    return restored;
}

}  // namespace quorvane
