/*
 * Keeps, for each vault, a JSON file of markers that remember which head digests were refused or
 * are held in progress, and what was served for them. A marker counts attempts and bytes fetched,
 * so that hasRefused can answer from disk whether a head and its served content need another try.
 * The store's changing methods read the whole list, edit it in memory and hand it to write, which
 * replaces the file or removes it when the list is empty. The in-process mutex guards these steps,
 * and edits of an existing file also hold a per-vault file lock. Each head digest gets one marker,
 * which record and writeHold update in place.
 */
#include "QuorvaneCore/vaultsync/VaultHeadRefusalStore.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

using platform::UUID;

namespace vault_head_refusal_detail {

// Adds without signed overflow by comparing against the room left before adding. With value two
// below the maximum and more = 5, the room is 2, so the maximum is returned. The subtraction
// itself stays in range only for a value of zero or above.
std::int64_t saturatingAdd(std::int64_t value, std::int64_t more) {
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    return more > highest - value ? highest : value + more;
}

// An absent key gives the fallback, but a key that is present with the wrong type throws, so a
// damaged counter is not mistaken for a fresh one.
std::int64_t integerOr(const nlohmann::json& json, const char* key, std::int64_t fallback) {
    if (!json.contains(key)) {
        return fallback;
    }
    const auto& field = json.at(key);
    if (recordjson::holdsInt64(field)) {
        return field.get<std::int64_t>();
    }
    throw DecodingError("is not a 64-bit integer", key);
}

std::string requiredString(const nlohmann::json& json, const char* key) {
    if (!json.contains(key) || !json.at(key).is_string()) {
        throw DecodingError("is not a string", key);
    }
    return json.at(key).get<std::string>();
}

}  // namespace vault_head_refusal_detail

// --- Markers ------------------------------------------------------------------------

VaultHeadRefusalMarker::VaultHeadRefusalMarker(UUID vaultID, std::string headDigest,
                                               std::vector<std::string> servedDigests,
                                               std::int64_t attempts, std::int64_t bytesFetched,
                                               Reason refusalReason, std::string reason,
                                               std::vector<std::int64_t> stagedPageIndices,
                                               std::optional<double> lastPageCompletedAtUptime)
    : vaultID(vaultID),
      headDigest(std::move(headDigest)),
      servedDigests(std::move(servedDigests)),
      attempts(attempts),
      bytesFetched(bytesFetched),
      refusalReason(refusalReason),
      reason(std::move(reason)),
      stagedPageIndices(std::move(stagedPageIndices)),
      lastPageCompletedAtUptime(lastPageCompletedAtUptime) {
    // The constructor enforces the limits itself, so decoded and freshly built markers obey them
    // alike. The members are reached through this-> because the bare names are the parameters,
    // which have already been moved from. Trimming keeps the earliest digests in the list.
    if (this->servedDigests.size() > maximumRefusedServedDigests) {
        this->servedDigests.resize(maximumRefusedServedDigests);
    }
    auto& pages = this->stagedPageIndices;
    // Sorting must come before unique, which drops only adjacent equals, and both come before the
    // cap so that duplicates take up no room. {4, 1, 4, 2} becomes {1, 2, 4}; when there are too
    // many, the lowest indices stay.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    if (pages.size() > maximumStagedPageIndices) {
        pages.resize(maximumStagedPageIndices);
    }
}

// Once either the attempt or the byte budget is reached, the marker answers for every served
// digest, even one it has never seen. Below both budgets it answers only for digests on its list.
bool VaultHeadRefusalMarker::answersFor(std::string_view servedDigest) const {
    return attempts >= maximumAttemptsPerHead || bytesFetched >= maximumBytesFetchedPerHead ||
           std::find(servedDigests.begin(), servedDigests.end(), servedDigest) !=
               servedDigests.end();
}

// Builds a digest of what was served that does not depend on the order of records within a page.
// The map already yields pages by ascending index. The page count and per-page record counts go
// into the list so that moving a record from one page to the next changes the result. One page at
// index 0 with two records gives ten strings: tag, 1, 0, 2, then three for each record.
std::string VaultHeadRefusalMarker::servedDigest(
    const std::map<std::int64_t, std::vector<VaultSealedRecord>>& pages) {
    std::vector<std::string> list{"quorvane.vault.servedpages.v1", std::to_string(pages.size())};
    for (const auto& [index, records] : pages) {
        list.push_back(std::to_string(index));
        list.push_back(std::to_string(records.size()));
        // Pointers are sorted instead of records, which leaves the caller's pages untouched and
        // avoids copying the sealed bytes.
        std::vector<const VaultSealedRecord*> sorted;
        sorted.reserve(records.size());
        for (const auto& record : records) {
            sorted.push_back(&record);
        }
        // Revision breaks ties between records with the same wireID, so their order is fixed as
        // well.
        std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
            return a->wireID != b->wireID ? a->wireID < b->wireID : a->revision < b->revision;
        });
        for (const auto* record : sorted) {
            list.push_back(record->wireID);
            list.push_back(std::to_string(record->revision));
            list.push_back(platform::crypto::sha256Hex(record->sealed));
        }
    }
    return CanonicalDigest::hex(list);
}

// Treats a flat record list as a single page at index 0, so it yields the same digest as a
// one-page map with that index.
std::string VaultHeadRefusalMarker::servedDigest(const std::vector<VaultSealedRecord>& records) {
    return servedDigest(std::map<std::int64_t, std::vector<VaultSealedRecord>>{{0, records}});
}

void to_json(nlohmann::json& json, const VaultHeadRefusalMarker& marker) {
    json = nlohmann::json{{"vaultID", marker.vaultID.toString()},
                          {"headDigest", marker.headDigest},
                          {"servedDigests", marker.servedDigests},
                          {"attempts", marker.attempts},
                          {"bytesFetched", marker.bytesFetched},
                          {"refusalReason", marker.refusalReason},
                          {"reason", marker.reason},
                          {"stagedPageIndices", marker.stagedPageIndices}};
    // The key is left out when there is no time, and from_json reads an absent key back as empty.
    if (marker.lastPageCompletedAtUptime) {
        json["lastPageCompletedAtUptime"] = *marker.lastPageCompletedAtUptime;
    }
}

// Vault ID, head digest, refusal reason and reason text are required; the lists default to empty,
// the counters to 0 and the page time to none. Any failure throws, which read turns into an empty
// result.
void from_json(const nlohmann::json& json, VaultHeadRefusalMarker& marker) {
    using namespace vault_head_refusal_detail;
    if (!json.is_object()) {
        throw DecodingError("is not an object");
    }
    auto vaultID = UUID::parse(requiredString(json, "vaultID"));
    if (!vaultID) {
        throw DecodingError("is not an identifier", "vaultID");
    }
    if (!json.contains("refusalReason")) {
        throw DecodingError("is missing", "refusalReason");
    }
    std::vector<std::string> served;
    if (json.contains("servedDigests")) {
        served = json.at("servedDigests").get<std::vector<std::string>>();
    }
    std::vector<std::int64_t> pages;
    if (json.contains("stagedPageIndices")) {
        pages = json.at("stagedPageIndices").get<std::vector<std::int64_t>>();
    }
    std::optional<double> lastPage;
    // An explicit null counts the same as a missing key; any other non-number is an error.
    if (json.contains("lastPageCompletedAtUptime") &&
        !json.at("lastPageCompletedAtUptime").is_null()) {
        if (!json.at("lastPageCompletedAtUptime").is_number()) {
            throw DecodingError("is not a number", "lastPageCompletedAtUptime");
        }
        lastPage = json.at("lastPageCompletedAtUptime").get<double>();
    }
    // Going through the constructor reapplies the caps and the sorting to whatever the file held.
    marker = VaultHeadRefusalMarker(
        *vaultID, requiredString(json, "headDigest"), std::move(served),
        integerOr(json, "attempts", 0), integerOr(json, "bytesFetched", 0),
        json.at("refusalReason").get<VaultRefusalNotice::Reason>(), requiredString(json, "reason"),
        std::move(pages), lastPage);
}

// --- Store --------------------------------------------------------------------------

VaultHeadRefusalStore::VaultHeadRefusalStore(BrokerContainer container)
    : container_(std::move(container)) {}

std::filesystem::path VaultHeadRefusalStore::root() const {
    return container_.directory(VaultContainerPath::headRefusals);
}

std::filesystem::path VaultHeadRefusalStore::file(const BrokerContainer& container,
                                                  const UUID& vaultID) {
    return container.directory(VaultContainerPath::headRefusals) / (vaultID.lowercased() + ".json");
}

// Takes no lock itself, so methods that go on to write must already hold theirs. A file that can't
// be read, isn't JSON or isn't an array counts as no markers.
std::vector<VaultHeadRefusalMarker> VaultHeadRefusalStore::read(const BrokerContainer& container,
                                                                const UUID& vaultID) {
    auto bytes = vault_store_detail::readIfPossible(file(container, vaultID));
    if (!bytes) {
        return {};
    }
    auto json = platform::parseJSON(platform::toString(*bytes));
    if (!json || !json->is_array()) {
        return {};
    }
    try {
        // The array decodes as a unit: one marker that fails to decode empties the whole result,
        // not just its own entry.
        return json->get<std::vector<VaultHeadRefusalMarker>>();
    } catch (const std::exception&) {
        return {};
    }
}

// True for any marker on file, including one still in progress. It is answered from the container
// alone, without the store's mutex.
bool VaultHeadRefusalStore::isHoldingARefusal(const BrokerContainer& container,
                                              const UUID& vaultID) {
    return !read(container, vaultID).empty();
}

std::vector<VaultHeadRefusalMarker> VaultHeadRefusalStore::markers(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return read(container_, vaultID);
}

// Prefers the last settled marker in file order and falls back to the last in-progress one. New
// heads are appended and known heads updated in place, so the order is that of first recording,
// not of latest change. For [settled A, settled B, in-progress C] the answer is B.
std::optional<VaultHeadRefusalMarker> VaultHeadRefusalStore::refusal(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    const auto all = read(container_, vaultID);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!it->isInProgress()) {
            return *it;
        }
    }
    if (all.empty()) {
        return std::nullopt;
    }
    return all.back();
}

std::optional<VaultHeadRefusalMarker> VaultHeadRefusalStore::marker(const UUID& vaultID,
                                                                    std::string_view headDigest) {
    std::lock_guard guard(mutex_);
    for (auto& found : read(container_, vaultID)) {
        if (found.headDigest == headDigest) {
            // The list is this call's own copy, so the match can be moved out of it.
            return std::move(found);
        }
    }
    return std::nullopt;
}

// Takes no lock here because marker locks the same mutex itself.
bool VaultHeadRefusalStore::hasRefused(const UUID& vaultID, std::string_view headDigest,
                                       std::string_view servedDigest) {
    const auto found = marker(vaultID, headDigest);
    return found && found->answersFor(servedDigest);
}

// Counts one more refused attempt for the head and returns true only if the served digest was
// newly added to its list. False therefore does not mean that nothing was saved: a repeated digest
// still raises the counters.
bool VaultHeadRefusalStore::record(const VaultHeadRefusalMarker& given,
                                   std::string_view servedDigest, std::int64_t bytesFetched) {
    using vault_head_refusal_detail::saturatingAdd;
    // Handed over before the mutex is taken, since writeHold locks it too. A hold adds no attempt
    // and no bytes.
    if (given.isInProgress()) {
        writeHold(given);
        return false;
    }
    std::lock_guard guard(mutex_);
    // The file lock is taken before the read and held until after the write, so that another
    // holder of the lock can't change the list in between.
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), given.vaultID, createFileMessage);
    auto all = read(container_, given.vaultID);
    auto existing = std::find_if(all.begin(), all.end(), [&](const auto& marker) {
        return marker.headDigest == given.headDigest;
    });
    // For a head not yet on file, the given marker's own counters are the starting point, so one
    // arriving with 0 attempts is stored with 1.
    VaultHeadRefusalMarker updated = given;
    if (existing != all.end()) {
        // An in-progress marker becomes the given refusal but keeps its digests and counters; its
        // staged pages and page time are dropped by leaving out those arguments. A marker already
        // settled keeps its first reason, and the given one is ignored.
        updated = existing->isInProgress()
                      ? VaultHeadRefusalMarker(existing->vaultID, existing->headDigest,
                                               existing->servedDigests, existing->attempts,
                                               existing->bytesFetched, given.refusalReason,
                                               given.reason)
                      : *existing;
    }
    updated.attempts = saturatingAdd(updated.attempts, 1);
    // A negative byte count adds nothing, so the total can't be lowered.
    updated.bytesFetched = saturatingAdd(updated.bytesFetched, std::max<std::int64_t>(0, bytesFetched));
    const bool listed = std::find(updated.servedDigests.begin(), updated.servedDigests.end(),
                                  servedDigest) != updated.servedDigests.end();
    // The list is changed directly here, past the constructor's trimming, so the cap is checked by
    // hand. When the list is full the digest is not stored, yet the attempt and its bytes still
    // count.
    const bool appended =
        !listed && updated.servedDigests.size() < VaultHeadRefusalMarker::maximumRefusedServedDigests;
    if (appended) {
        updated.servedDigests.emplace_back(servedDigest);
    }
    if (existing == all.end()) {
        all.push_back(std::move(updated));
    } else {
        *existing = std::move(updated);
    }
    write(all, given.vaultID);
    return appended;
}

// Saves progress for a head without spending its budget. An existing hold takes the new reason,
// staged pages and page time but keeps its own digests and counters, whatever the incoming hold
// carries.
void VaultHeadRefusalStore::writeHold(const VaultHeadRefusalMarker& hold) {
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), hold.vaultID, createFileMessage);
    auto all = read(container_, hold.vaultID);
    auto existing = std::find_if(all.begin(), all.end(), [&](const auto& marker) {
        return marker.headDigest == hold.headDigest;
    });
    if (existing == all.end()) {
        all.push_back(hold);
    } else if (existing->isInProgress()) {
        *existing = VaultHeadRefusalMarker(existing->vaultID, existing->headDigest,
                                           existing->servedDigests, existing->attempts,
                                           existing->bytesFetched, hold.refusalReason, hold.reason,
                                           hold.stagedPageIndices, hold.lastPageCompletedAtUptime);
    } else {
        // A settled refusal is never turned back into a hold; the file stays as it was.
        return;
    }
    write(all, hold.vaultID);
}

void VaultHeadRefusalStore::clear(const UUID& vaultID, std::string_view headDigest) {
    std::lock_guard guard(mutex_);
    // Nothing on file is nothing to change, and no directory is made for it.
    std::optional<platform::files::FileLock> fileLock;
    if (std::filesystem::exists(file(container_, vaultID))) {
        fileLock.emplace(vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage));
    }
    auto all = read(container_, vaultID);
    std::erase_if(all, [&](const auto& marker) { return marker.headDigest == headDigest; });
    // If that was the last marker, the list is now empty and write removes the file.
    write(all, vaultID);
}

// Drops every marker of the vault at once. A file that is already absent is no error, and a failed
// removal is not reported.
void VaultHeadRefusalStore::clear(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    std::error_code ignored;
    std::filesystem::remove(file(container_, vaultID), ignored);
}

// Gives the head a fresh attempt and byte budget but keeps its served digests. Content that was
// already refused is still answered for, while different content can be tried again.
void VaultHeadRefusalStore::resetForOwnerRetry(const UUID& vaultID, std::string_view headDigest) {
    std::lock_guard guard(mutex_);
    // Nothing on file is nothing to change, and no directory is made for it.
    std::optional<platform::files::FileLock> fileLock;
    if (std::filesystem::exists(file(container_, vaultID))) {
        fileLock.emplace(vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage));
    }
    auto all = read(container_, vaultID);
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const auto& marker) { return marker.headDigest == headDigest; });
    if (found == all.end()) {
        return;
    }
    found->attempts = 0;
    found->bytesFetched = 0;
    write(all, vaultID);
}

// Keeps only markers whose head digest is in the retained set; an empty set removes them all, and
// the file with them.
void VaultHeadRefusalStore::pruneToRetainedHeads(const UUID& vaultID,
                                                 const std::set<std::string>& retained) {
    std::lock_guard guard(mutex_);
    // Nothing on file is nothing to change, and no directory is made for it.
    std::optional<platform::files::FileLock> fileLock;
    if (std::filesystem::exists(file(container_, vaultID))) {
        fileLock.emplace(vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage));
    }
    auto all = read(container_, vaultID);
    std::erase_if(all, [&](const auto& marker) { return !retained.contains(marker.headDigest); });
    write(all, vaultID);
}

// Callers hold the mutex. An empty list is stored as no file at all, so that "no markers" has a
// single form on disk.
void VaultHeadRefusalStore::write(const std::vector<VaultHeadRefusalMarker>& markers,
                                  const UUID& vaultID) {
    const auto destination = file(container_, vaultID);
    if (markers.empty()) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        return;
    }
    // The container and the directory must exist before the replacement file can be put in place.
    container_.ensure();
    vault_store_detail::createPrivateDirectory(root());
    const std::string encoded = platform::jsonExactCompact(nlohmann::json(markers));
    try {
        vault_store_detail::replacePrivateFile(destination, platform::asBytes(encoded),
                                               vault_store_detail::temporaryName("refusal-"));
    } catch (const platform::FileError& error) {
        // Only a failure to create the temporary file is reported as a storage error with the
        // store's own message; other file errors pass through unchanged.
        if (vault_store_detail::failedCreatingTemporary(error)) {
            throw VaultCipherStoreError::storage(std::string(createFileMessage));
        }
        throw;
    }
}

}  // namespace quorvane
