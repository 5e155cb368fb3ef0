/*
 * Turns untrusted vault labels into short one-line display names, keeps one file per vault of the
 * records that could not be folded in, and words the sentences the owner reads when a vault is
 * held back. A label passes through renderAsData before it becomes a last-opened name, and resolve
 * falls back to a hash-based name when none is left. Fold markers are read whole, changed in
 * memory and saved whole, with an unreadable file set aside before the next save. The store's
 * mutex serialises threads sharing one instance, and record also takes the vault's file lock
 * before it reads. The notice functions only build text from their arguments.
 */
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

using platform::UUID;

// --- Display names -------------------------------------------------------------

VaultDisplayNameError::VaultDisplayNameError(Case errorCase, std::string sentence,
                                             VaultRecordKind kind, std::int64_t characters,
                                             std::int64_t cap)
    : OwnerFacingError(Kind::invalidInput, std::move(sentence)),
      case_(errorCase),
      kind_(kind),
      characters_(characters),
      cap_(cap) {}

// Both counts are zero because the label's length was never looked at; the refusal rests on the
// record's kind alone.
VaultDisplayNameError VaultDisplayNameError::notTheVaultRecord(VaultRecordKind kind) {
    return {Case::notTheVaultRecord,
            "A vault's name comes from its own record's label field; a " + kind.rawValue() +
                " record cannot supply one.",
            kind, 0, 0};
}

// The character count is that of the name as typed, so it can be at or under the cap when the name
// was refused for how it renders.
VaultDisplayNameError VaultDisplayNameError::nameTooLong(std::int64_t characters,
                                                         std::int64_t cap) {
    return {Case::nameTooLong, "A vault's name is at most " + std::to_string(cap) + " characters.",
            VaultRecordKind::vault, characters, cap};
}

// The label is rendered here, once, so resolve can show the stored text without cleaning or
// shortening it again. A label made only of separators gives an empty rendered name, which resolve
// treats as no name.
VaultLastOpenedName VaultLastOpenedName::fromOpenedVaultRecord(const VaultRecordSubject& subject,
                                                               std::string_view label) {
    if (subject.kind != VaultRecordKind::vault) {
        throw VaultDisplayNameError::notTheVaultRecord(subject.kind);
    }
    return {VaultDisplayName::renderAsData(label)};
}

namespace vault_display_name_detail {

// Decides which code points may not reach the owner's screen as they are: whitespace, control and
// format characters (zero-width joiners and direction overrides among them), private-use
// characters and surrogates. Unassigned code points are not in the mask and pass through as text.
bool isNameSeparator(char32_t scalar) {
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) {
        return true;
    }
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_Z_MASK | U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CO_MASK | U_GC_CS_MASK)) != 0;
}

}  // namespace vault_display_name_detail

// Folds each run of separators into one space and drops those at either end, so "  Home", a tab, a
// line feed and "Bank " come out as "Home Bank". The result cannot break a line or reorder the
// sentence around it with hidden direction marks.
std::string VaultDisplayName::renderAsData(std::string_view name) {
    std::string rendered;
    // Starting as if a separator had just been seen is what drops leading ones: no space is
    // written until some text has been.
    bool lastWasSeparator = true;
    for (const auto& scalar : vault_store_detail::scalarsOf(name)) {
        if (vault_display_name_detail::isNameSeparator(scalar.value)) {
            if (!lastWasSeparator) {
                rendered += ' ';
            }
            lastWasSeparator = true;
        } else {
            rendered += scalar.text;
            lastWasSeparator = false;
        }
    }
    // Trimming comes before the count, or a trailing space could push a name that fits over the
    // maximum and have it cut.
    while (!rendered.empty() && rendered.back() == ' ') {
        rendered.pop_back();
    }
    // Length is counted in graphemes, what a reader sees as one character, so an accented letter
    // built from two code points counts once and is never cut in half.
    if (platform::text::graphemeCount(rendered) <= maximumRenderedCharacters) {
        return rendered;
    }
    // The mark is added on top of the maximum, so a shortened name is longer than the cap by the
    // mark. requireWritableName recognises a shortened name by this ending.
    return platform::text::graphemePrefix(rendered, maximumRenderedCharacters) +
           std::string(truncationMark);
}

// Refuses a name that could not be shown in full later. The typed length alone is not enough,
// because rendering can lengthen a name: three emoji tied by two zero-width joiners are one
// character as typed, but five once each joiner becomes a space. A name that itself ends in the
// truncation mark is refused too, since it would look like a shortened one.
void VaultDisplayName::requireWritableName(std::string_view name) {
    const std::size_t characters = platform::text::graphemeCount(name);
    if (characters > maximumRenderedCharacters || renderAsData(name).ends_with(truncationMark)) {
        throw VaultDisplayNameError::nameTooLong(static_cast<std::int64_t>(characters),
                                                 static_cast<std::int64_t>(maximumRenderedCharacters));
    }
}

// The first 8 hex digits of a SHA-256 over the account followed by the vault's identifier: stable
// for one account and vault, and different when either changes. The identifier's letter case is
// part of the hashed text, so changing it would change the short name owners already see.
std::string VaultDisplayName::shortID(std::string_view accountSubject, const UUID& vaultID) {
    const std::string text = std::string(accountSubject) + vaultID.lowercased();
    return platform::crypto::sha256Hex(std::string_view(text)).substr(0, 8);
}

std::string VaultDisplayName::resolve(const std::optional<VaultLastOpenedName>& lastOpenedName,
                                      const UUID& vaultID, std::string_view accountSubject) {
    if (lastOpenedName && !lastOpenedName->rendered.empty()) {
        return lastOpenedName->rendered;
    }
    return "the vault " + shortID(accountSubject, vaultID);
}

// --- Fold markers --------------------------------------------------------------

void to_json(nlohmann::json& json, const VaultFoldMarker& marker) {
    json = nlohmann::json{{"vaultID", marker.vaultID.toString()},
                          {"wireID", marker.wireID},
                          {"revision", marker.revision},
                          {"recordKind", marker.recordKind}};
}

// Checks only the shape of one marker. Whether it belongs to the vault whose file held it is
// checked in read, which knows that vault.
void from_json(const nlohmann::json& json, VaultFoldMarker& marker) {
    const recordjson::ObjectFields fields(json, "A fold marker");
    marker.vaultID = fields.uuid("vaultID");
    marker.wireID = fields.text("wireID");
    marker.revision = recordjson::readInteger(fields.require("revision"), "revision");
    marker.recordKind = fields.require("recordKind").get<VaultRecordKind>();
}

// container_ copies the argument and file_ then moves from it, so container_ has to be declared
// before file_ in the class; the other way round, it would copy a moved-from value.
VaultFoldFailureStore::VaultFoldFailureStore(BrokerContainer container)
    : container_(container),
      file_(std::move(container), VaultContainerPath::foldFailures, "marker", createFileMessage) {}

std::filesystem::path VaultFoldFailureStore::root() const {
    return file_.directory();
}

std::filesystem::path VaultFoldFailureStore::file(const UUID& vaultID) const {
    return file_.file(vaultID);
}

// Takes no lock itself, so each caller decides what to hold. An absent file gives no markers and a
// clear undecodable flag; a file that cannot be understood gives no markers with the flag set,
// which is how record and clear know to set it aside before saving.
VaultFoldFailureStore::Read VaultFoldFailureStore::read(const UUID& vaultID) const {
    Read result;
    const auto bytes = file_.readBytes(vaultID);
    if (!bytes) {
        return result;
    }
    const auto body = file_.body(vaultID, *bytes);
    auto json = body ? platform::parseJSON(*body) : std::nullopt;
    if (!json || !json->is_array()) {
        result.undecodable = true;
        return result;
    }
    try {
        for (const auto& element : *json) {
            auto marker = element.get<VaultFoldMarker>();
            // A marker names a record of this vault by its wire identifier, or it is
            // none this store wrote.
            if (marker.vaultID != vaultID || !VaultWireID::isWellFormed(marker.wireID)) {
                throw DecodingError("names another vault or no record");
            }
            // Exact duplicates collapse to one. Two markers for the same record with different
            // revisions both stay, which is why record counts the markers held for its record.
            if (std::find(result.markers.begin(), result.markers.end(), marker) ==
                result.markers.end()) {
                result.markers.push_back(std::move(marker));
            }
        }
    } catch (const std::exception&) {
        // One bad element discards the markers already read, so a caller never acts on part of a
        // file.
        result.markers.clear();
        result.undecodable = true;
    }
    return result;
}

std::vector<VaultFoldMarker> VaultFoldFailureStore::markersSynchronously(
    const UUID& vaultID) const {
    return read(vaultID).markers;
}

// Goes without the mutex because isFolded calls it while holding that mutex; locking here would
// take it twice on that path.
bool VaultFoldFailureStore::isFoldedSynchronously(const UUID& vaultID) const {
    const auto markers = markersSynchronously(vaultID);
    return std::any_of(markers.begin(), markers.end(),
                       [](const auto& marker) { return marker.blocksVault(); });
}

std::vector<VaultFoldMarker> VaultFoldFailureStore::markers(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return read(vaultID).markers;
}

bool VaultFoldFailureStore::isFolded(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return isFoldedSynchronously(vaultID);
}

// Counts the markers isFolded ignores. With three markers of which one blocks the vault, this
// returns 2 while isFolded is true.
std::int64_t VaultFoldFailureStore::recordsWaitingForAReadableCopy(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    const auto markers = read(vaultID).markers;
    return static_cast<std::int64_t>(std::count_if(
        markers.begin(), markers.end(), [](const auto& marker) { return !marker.blocksVault(); }));
}

// Leaves exactly one marker for the record, the newest given. The file lock is taken before the
// read and held through the save, so a change made by another holder of that lock cannot fall
// between the two and be lost.
void VaultFoldFailureStore::record(const VaultFoldMarker& marker) {
    std::lock_guard guard(mutex_);
    const auto fileLock = file_.lock(marker.vaultID);
    auto [markers, undecodable] = read(marker.vaultID);
    // A record folded again while it still waits is marked as it was: nothing to write.
    const auto ofRecord = std::count_if(markers.begin(), markers.end(), [&](const auto& held) {
        return held.wireID == marker.wireID;
    });
    // Requiring exactly one held marker means a file with an older marker beside the equal one is
    // still rewritten down to one. An undecodable file never returns here, as it has to be
    // replaced.
    if (!undecodable && ofRecord == 1 &&
        std::find(markers.begin(), markers.end(), marker) != markers.end()) {
        return;
    }
    std::erase_if(markers, [&](const auto& held) { return held.wireID == marker.wireID; });
    markers.push_back(marker);
    save(std::move(markers), marker.vaultID, undecodable);
}

// Clearing a record that has no marker is harmless: the other markers are saved back as they were.
// When the last marker goes, save removes the file.
void VaultFoldFailureStore::clear(const UUID& vaultID, std::string_view wireID) {
    std::lock_guard guard(mutex_);
    // Nothing on file is nothing to change, and no directory is made for it.
    std::optional<platform::files::FileLock> fileLock;
    if (std::filesystem::exists(file(vaultID))) {
        fileLock.emplace(file_.lock(vaultID));
    }
    auto [markers, undecodable] = read(vaultID);
    std::erase_if(markers, [&](const auto& held) { return held.wireID == wireID; });
    save(std::move(markers), vaultID, undecodable);
}

// Expects the caller to hold the mutex and to pass the vault's full list, since what is written
// replaces the file.
void VaultFoldFailureStore::save(std::vector<VaultFoldMarker> markers, const UUID& vaultID,
                                 bool setAsideFirst) {
    // Has to come first: both the removal and the write below act on the same path and would
    // otherwise hit the unreadable file itself.
    if (setAsideFirst) {
        vault_sync_detail::setAside(file(vaultID));
    }
    if (markers.empty()) {
        file_.remove(vaultID);
        return;
    }
    // Sorted by wire identifier, so the order on disk does not depend on the order in which
    // records failed.
    std::sort(markers.begin(), markers.end(),
              [](const auto& a, const auto& b) { return a.wireID < b.wireID; });
    (void)file_.write(vaultID, platform::jsonExactCompact(nlohmann::json(markers)));
}

std::string VaultFoldFailureNotice::text(std::string_view vaultDisplayName) {
    return std::string(vaultDisplayName) +
           " can't be updated on this computer. A change relayed for this vault arrived as a record "
           "this computer could not read, so nothing in this vault has changed here and nothing has "
           "been sent from here. Your other devices are unaffected. This clears when a readable "
           "copy arrives.";
}

// Only a count of exactly 1 takes the singular, so 0 reads "0 records are waiting for a readable
// copy."
std::string VaultFoldFailureNotice::recordsWaiting(std::int64_t count, bool hasOtherLiveRecords) {
    std::string sentence = std::to_string(count) + (count == 1 ? " record is" : " records are") +
                           " waiting for a readable copy.";
    if (hasOtherLiveRecords) {
        sentence += " Everything else in this vault is up to date.";
    }
    return sentence;
}

// --- Refusal notices -------------------------------------------------------------

namespace vault_refusal_notice_detail {

// Indexed by the enum's value in rawValue, so the order must match the enum's. A name left out
// would not fail to compile; it would leave an empty string at the end.
const std::array<std::string, VaultRefusalNotice::Reason::caseCount> reasonNames = {
    "boundOne",        "boundTwo",        "maximumSealedRecordBytes", "namedAndNotServed",
    "pagesIncomplete", "pagesInProgress", "vaultRecordOverItsCap"};

constexpr std::string_view fullVault =
    "Open this vault to fold in the changes waiting for it. Changes that have arrived and not "
    "been opened are stored twice, and folding them in is the one thing in this release that "
    "frees space. This vault is full \u2014 50,000 items, fields and attachments, or 2 GB. "
    "Nothing else frees space in this version. To keep working, export this vault and start a "
    "new one. Freeing space needs deletion sync, which is not in this release.";

}  // namespace vault_refusal_notice_detail

const std::string& VaultRefusalNotice::Reason::rawValue() const noexcept {
    return vault_refusal_notice_detail::reasonNames[value_];
}

// Exact, case-sensitive match; an unknown name gives no value rather than a default reason.
std::optional<VaultRefusalNotice::Reason> VaultRefusalNotice::Reason::from(
    std::string_view rawValue) noexcept {
    for (auto reason : allCases()) {
        if (reason.rawValue() == rawValue) {
            return reason;
        }
    }
    return std::nullopt;
}

const std::array<VaultRefusalNotice::Reason, VaultRefusalNotice::Reason::caseCount>&
VaultRefusalNotice::Reason::allCases() noexcept {
    // from searches only this list, so a reason missing here could be written by name but not read
    // back.
    static constexpr std::array<Reason, caseCount> cases = {
        boundOne,        boundTwo,        maximumSealedRecordBytes, namedAndNotServed,
        pagesIncomplete, pagesInProgress, vaultRecordOverItsCap};
    return cases;
}

void to_json(nlohmann::json& json, VaultRefusalNotice::Reason reason) {
    json = reason.rawValue();
}

void from_json(const nlohmann::json& json, VaultRefusalNotice::Reason& reason) {
    // The pointer is null when the JSON value is not a string, so a number or null ends in the
    // same DecodingError as an unknown name.
    const auto* text = json.get_ptr<const nlohmann::json::string_t*>();
    auto parsed = text ? VaultRefusalNotice::Reason::from(*text) : std::nullopt;
    if (!parsed) {
        throw DecodingError("is not a refusal reason this format defines");
    }
    reason = *parsed;
}

// Returns the middle of headRefused's sentence, so each phrase must read on from "A change relayed
// for this vault". The size reasons leave the switch and share the last return.
std::string VaultRefusalNotice::cause(Reason reason) {
    switch (reason) {
        case Reason::namedAndNotServed:
        case Reason::pagesIncomplete:
            return "arrived incomplete";
        case Reason::pagesInProgress:
            return "is still arriving";
        case Reason::boundOne:
        case Reason::boundTwo:
        case Reason::maximumSealedRecordBytes:
        case Reason::vaultRecordOverItsCap:
            break;
    }
    return "was larger than this computer will accept";
}

// Two reasons need a whole sentence of their own and are answered before cause is asked. The
// full-vault text speaks of "this vault", so the display name goes unused there.
std::string VaultRefusalNotice::headRefused(std::string_view vaultDisplayName, Reason reason) {
    if (reason == Reason::boundTwo) {
        return std::string(vault_refusal_notice_detail::fullVault);
    }
    if (reason == Reason::vaultRecordOverItsCap) {
        return vaultRecordOverItsCap(vaultDisplayName);
    }
    return std::string(vaultDisplayName) +
           " can't be updated on this computer. A change relayed for this vault " + cause(reason) +
           ", so nothing in this vault has changed here and nothing has been sent from here. Your "
           "other devices are unaffected. This clears when a change this computer can accept arrives.";
}

std::string VaultRefusalNotice::headRefused(Reason reason) {
    return headRefused(unnamedVaultSubject, reason);
}

std::string VaultRefusalNotice::vaultRecordOverItsCap(std::string_view vaultDisplayName) {
    return std::string(vaultDisplayName) +
           " can't take any more records on this computer. This vault holds as many records as one "
           "vault can, so the change you just made was not saved and nothing already in this "
           "vault has changed. To keep working, export this vault and start a new one.";
}

}  // namespace quorvane
