/*
 * Keeps the ledger of delivered credentials inside a metadata document consistent, bounded and
 * ordered, and sums up its health. Stored rows pass through normalizedRows, which repairs them,
 * merges rows that describe one entry, makes room within the limits and sorts what is left. A new
 * row first goes through admit, which builds the resulting ledger on copies, so a refusal leaves
 * the document as it was; recordRefusal asks the same question before a delivery. The status
 * changes edit rows in place and neither trim nor sort. The document passed in is the one shared
 * state and nothing here locks it, so callers that share one between threads must take turns.
 */
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeliveryRecordSupport.hpp"
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using deliveryrecords::sameOptionalText;
using deliveryrecords::sameText;

// Stands between the parts of an identity key, so that the parts "ab", "c" and "a", "bc" do not
// run together into one key.
constexpr char kUnitSeparator = '\x1F';

// Plain ranges instead of the C library's character tests keep the answer independent of the
// locale. Control characters, white space and every byte above 127 are refused, so accepted text
// is pure ASCII.
bool isIdentifierCharacter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ':' || c == '/' || c == '@' || c == '-';
}

// Widens the identifier set by the space, parentheses and apostrophe that occur in readable names.
// A name with an accented letter is refused, because its UTF-8 bytes lie outside ASCII.
bool isPrincipalCharacter(char c) noexcept {
    return isIdentifierCharacter(c) || c == ' ' || c == '(' || c == ')' || c == '\'';
}

// Trimmed of white space and line breaks at both ends, then accepted whole or not at all.
template <typename Accepts>
std::optional<std::string> cleaned(std::string_view text, std::size_t maximumBytes,
                                   Accepts&& accepts) {
    std::string trimmed = platform::text::trimmed(text);
    // The length is measured in bytes and after trimming, so outer blanks do not count against the
    // limit. With a limit of 128, a text of 128 bytes passes and one of 129 is absent, not cut
    // short.
    if (trimmed.empty() || trimmed.size() > maximumBytes) {
        return std::nullopt;
    }
    // One bad character refuses the whole text. As an identifier, " abc_1 " becomes "abc_1", while
    // "abc 1" gives nothing because of the space inside; as a principal the second text is
    // accepted.
    if (!std::all_of(trimmed.begin(), trimmed.end(), accepts)) {
        return std::nullopt;
    }
    return trimmed;
}

// Returns a reference, so the text for an absent target has to be static; a temporary would be
// gone before displayOrder compares it. That text is empty and sorts ahead of any other.
const std::string& targetKey(const std::optional<DeliveryTarget>& target) {
    static const std::string none;
    return target ? rawValue(*target) : none;
}

// The row's environment, when the document holds it and it belongs to the row's
// project. The first environment of an id wins if a document repeats one.
using EnvironmentProjects = std::unordered_map<UUID, UUID>;

EnvironmentProjects environmentProjects(const std::vector<Environment>& environments) {
    EnvironmentProjects index;
    index.reserve(environments.size());
    for (const auto& environment : environments) {
        // emplace leaves an existing entry alone, which is what lets the first environment of a
        // repeated id win; assigning through the index operator would let the last one win.
        index.emplace(environment.id, environment.projectID);
    }
    return index;
}

// The rows a rotation still in progress works through. Such a row may already be
// superseded, but forgetting it would silently take a destination out of the rotation and
// could let the old credential be revoked while that destination still depends on it.
using PinnedRows = std::unordered_set<UUID>;

PinnedRows rowsOfOpenRotations(const QuorvaneMetadata& document) {
    PinnedRows pinned;
    for (const auto& rotation : document.rotations) {
        // Rows of a rotation that is no longer open lose their pin and compete for room like other
        // superseded or revoked rows.
        if (!isOpen(rotation.state)) {
            continue;
        }
        for (const auto& step : rotation.steps) {
            // Each step pins its row whatever the step's own state, so destinations already
            // verified stay in the ledger until the whole rotation closes.
            pinned.insert(step.ledgerRowID);
        }
    }
    return pinned;
}

// The rows a document keeps of `stored`: repaired, one per identity key, within the
// limits, in display order. Room is made by dropping superseded and revoked rows, the
// oldest first; live rows, rows an open rotation works through and the `unreadable`
// stored rows are never dropped for room, so a ledger that only they fill may stay above
// a limit.
std::vector<DeployedCredential> normalizedRows(const std::vector<DeployedCredential>& stored,
                                               const EnvironmentProjects& environments,
                                               std::size_t unreadable, const PinnedRows& pinned) {
    std::vector<DeployedCredential> held;
    std::unordered_map<std::string, std::size_t> byIdentity;
    for (const auto& row : stored) {
        auto environment = environments.find(row.environmentID);
        // A row whose environment is gone, or belongs to another project, is dropped here. This
        // happens before the limits are counted, so such a row takes up no room.
        if (environment == environments.end() || environment->second != row.projectID) {
            continue;
        }
        auto repaired = row.repaired();
        if (!repaired) {
            continue;
        }
        // The slot remembers where the entry's row will sit in `held`. held.size() is read before
        // the push below, so it is exactly the index the new row receives.
        auto [slot, inserted] = byIdentity.emplace(repaired->identityKey(), held.size());
        if (inserted) {
            held.push_back(std::move(*repaired));
        } else if (DeployedCredentialLedger::recencyOrder(*repaired, held[slot->second])) {
            // The newer row takes over the older one's position, which keeps the stored index
            // valid. On a complete tie recencyOrder is false and the row met first stays.
            held[slot->second] = std::move(*repaired);
        }
    }
    // Newest first matters for the trimming below: rows that may be dropped are admitted in this
    // order until the room is gone, so the oldest are the ones left out.
    std::stable_sort(held.begin(), held.end(), DeployedCredentialLedger::recencyOrder);

    auto mustKeep = [&](const DeployedCredential& row) {
        return isLive(row.status) || pinned.contains(row.id);
    };
    std::unordered_map<UUID, std::size_t> perEnvironment;
    // Unreadable rows take room in the whole ledger but in no environment's count, since that
    // count is built from readable rows alone.
    std::size_t total = unreadable;
    for (const auto& row : held) {
        // Rows that must stay are counted in a pass of their own, before any other row is
        // admitted. In a single pass a new superseded row could take room that an older live row
        // further down still needs. With a limit of 5, 4 live rows and 3 superseded ones, one
        // place is left and the newest superseded row gets it.
        if (mustKeep(row)) {
            ++perEnvironment[row.environmentID];
            ++total;
        }
    }
    std::vector<DeployedCredential> kept;
    kept.reserve(held.size());
    for (auto& row : held) {
        if (!mustKeep(row)) {
            std::size_t& inEnvironment = perEnvironment[row.environmentID];
            // Both limits must have room. A row refused for its own environment's limit does not
            // end the loop, because an older row of another environment may still fit.
            if (inEnvironment >= DeployedCredentialLedger::maximumRecordsPerEnvironment ||
                total >= DeployedCredentialLedger::maximumRecords) {
                continue;
            }
            ++inEnvironment;
            ++total;
        }
        kept.push_back(std::move(row));
    }
    // displayOrder does not compare the scope, so entries with the same environment, store, name
    // and target in two containers tie. The stable sort then leaves the more recent one first.
    std::stable_sort(kept.begin(), kept.end(), DeployedCredentialLedger::displayOrder);
    return kept;
}

// Counts one environment's rows in an already normalized list; admit compares the figure before
// and after a change.
std::size_t rowsIn(const std::vector<DeployedCredential>& rows, const UUID& environmentID) {
    return static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(),
        [&](const DeployedCredential& row) { return row.environmentID == environmentID; }));
}

// What recording `row` would leave as the ledger, or the sentence that refuses it: a
// row may replace another, or take the room of a superseded or revoked row, but never
// grow a limit that rows which may not be forgotten already fill.
struct Admission {
    // The complete normalized ledger with the new row in it, ready to replace the document's list.
    std::vector<DeployedCredential> rows;
    // The unreadable stored rows that stay: those of the row's own id describe the entry
    // the new delivery has just replaced.
    RawRows unreadable;
    // The stored row that had the same id, as it stood before any repair.
    std::optional<DeployedCredential> replaced;
    // When this is set the rows above may already be filled in, so it has to be tested before they
    // are written to the document.
    std::optional<std::string> refusal;
};

// Builds the ledger twice, once as it stands and once with the new row, and refuses when a limit
// is exceeded and the count has grown. The document is only read.
Admission admit(const QuorvaneMetadata& document, const DeployedCredential& row) {
    Admission admission;
    std::vector<DeployedCredential> candidate;
    candidate.reserve(document.deployedCredentials.size() + 1);
    for (const auto& existing : document.deployedCredentials) {
        if (existing.id == row.id) {
            // Every stored row with this id is left out of the candidate list, but the first one
            // is the one reported as replaced.
            if (!admission.replaced) {
                admission.replaced = existing;
            }
            continue;
        }
        candidate.push_back(existing);
    }
    candidate.push_back(row);
    for (const auto& stored : document.unreadableDeployedCredentials) {
        // A stored row from which no id can be read compares unequal and therefore stays.
        if (deliveryrecords::storedRowID(stored) != std::optional(row.id)) {
            admission.unreadable.push_back(stored);
        }
    }

    auto environments = environmentProjects(document.environments);
    auto pinned = rowsOfOpenRotations(document);
    std::size_t unreadableBefore = document.unreadableDeployedCredentials.size();
    std::size_t unreadableAfter = admission.unreadable.size();
    // The present ledger is normalized too, so that both counts follow the same rules. Take a
    // limit of 5 and an environment storing 5 live rows and 2 that repair drops: a new entry makes
    // 6. Against the raw 7 that would not look like growth; against the normalized 5 it does, and
    // it is refused.
    auto before =
        normalizedRows(document.deployedCredentials, environments, unreadableBefore, pinned);
    admission.rows = normalizedRows(candidate, environments, unreadableAfter, pinned);

    std::size_t environmentBefore = rowsIn(before, row.environmentID);
    std::size_t environmentAfter = rowsIn(admission.rows, row.environmentID);
    // Being over the limit is not enough for a refusal, or an overfull environment could no longer
    // renew an entry it already has. With a limit of 5, going from 6 rows to 6 by replacement
    // passes, and going from 5 to 6 does not. Superseded and revoked rows without a pin have
    // already made way in normalizedRows.
    if (environmentAfter > DeployedCredentialLedger::maximumRecordsPerEnvironment &&
        environmentAfter > environmentBefore) {
        admission.refusal = std::string(DeployedCredentialLedger::environmentFullRefusal);
        return admission;
    }
    std::size_t totalBefore = before.size() + unreadableBefore;
    std::size_t totalAfter = admission.rows.size() + unreadableAfter;
    // The same growth test for the whole ledger, with unreadable rows on both sides. Replacing an
    // unreadable row of the same id removes one and adds one, so the total does not grow.
    if (totalAfter > DeployedCredentialLedger::maximumRecords && totalAfter > totalBefore) {
        admission.refusal = std::string(DeployedCredentialLedger::ledgerFullRefusal);
    }
    return admission;
}

// Applies a change to the first row with the id and stops. An unknown id changes nothing and is
// not reported to the caller.
template <typename Change>
void changeFirst(QuorvaneMetadata& document, const UUID& rowID, Change&& change) {
    for (auto& row : document.deployedCredentials) {
        if (row.id == rowID) {
            change(row);
            return;
        }
    }
}

// The count chooses between the singular and plural wording. For " entry has" and " entries have",
// 1 gives "1 entry has never been verified since delivery." and 3 gives "3 entries have never been
// verified since delivery." The parts bring their own leading spaces.
std::string countedSentence(std::int64_t count, std::string_view one, std::string_view many,
                            std::string_view rest) {
    std::string sentence = std::to_string(count);
    sentence += count == 1 ? one : many;
    sentence += rest;
    return sentence;
}

// An absent date becomes JSON null. DeliveryHealth::toJSON tests its dates first, so there the key
// is left out instead.
json optionalDateJSON(const std::optional<Date>& date) {
    return date ? json(platform::formatISO8601(*date)) : json();
}

}  // namespace

// --- Row members --------------------------------------------------------------------

DeliveryDoor DeployedCredential::door() const noexcept {
    // A row that does not say who asked for it counts as the owner's.
    return requestedBy.value_or(DeliveryDoor::owner);
}

// Two rows with equal keys are merged by normalizedRows even when their ids differ. The key is
// built from the same fields as rowID, so a change to one calls for the same change to the other.
std::string DeployedCredential::identityKey() const {
    std::string key = environmentID.toString();
    for (const auto& field : destination.canonicalFields()) {
        key += kUnitSeparator;
        key += field;
    }
    return key;
}

bool DeployedCredential::verificationIsStale(
    Date at, std::chrono::system_clock::duration window) const noexcept {
    // An entry that was never verified is stale whatever the window. The window itself is
    // inclusive: with 24 hours, a check exactly 24 hours old is still fresh and one a second older
    // is stale.
    return !lastVerifiedAt || at - *lastVerifiedAt > window;
}

// Problems with what the row identifies make it absent, while problems with its optional details
// only clear or fill in those details. The work is done on a copy, so the stored row is unchanged.
std::optional<DeployedCredential> DeployedCredential::repaired() const {
    if (!destination.isWellFormed()) {
        return std::nullopt;
    }
    auto written = Operation::from(operation);
    // The operation must be one that belongs to the row's own store. An operation tied to no store
    // yields an absent value, which never equals the destination's store, so it is refused as
    // well.
    if (!written || SecretStore::of(*written) != std::optional(destination.store)) {
        return std::nullopt;
    }
    // Dates are whole time points here; none can be NaN or infinite.
    if (!DeployedCredentialLedger::isCanonicalFingerprint(fingerprint) ||
        provider != destination.store.provider()) {
        return std::nullopt;
    }
    DeployedCredential row = *this;
    // A source field of `token` is stored as absent, so the two spellings become one and such rows
    // compare equal.
    if (row.sourceField == CompositeCredentialField::token) {
        row.sourceField.reset();
    }
    // A check made before the delivery says nothing about the value now in place. Verified at
    // 10:00 and delivered at 10:05 clears the check; equal times keep it.
    if (row.lastVerifiedAt && *row.lastVerifiedAt < row.deliveredAt) {
        row.lastVerifiedAt.reset();
    }
    // Makes the two closing dates agree with the status: a superseded row has supersededAt alone,
    // a revoked row has revokedAt alone, and the remaining states have neither. A missing date
    // falls back to the delivery time, the earliest moment it could have been.
    switch (row.status) {
        case DeployedCredentialStatus::superseded:
            row.supersededAt = row.supersededAt.value_or(row.deliveredAt);
            row.revokedAt.reset();
            break;
        case DeployedCredentialStatus::revoked:
            row.supersededAt.reset();
            row.revokedAt = row.revokedAt.value_or(row.deliveredAt);
            break;
        case DeployedCredentialStatus::delivered:
        case DeployedCredentialStatus::verifyFailed:
            row.supersededAt.reset();
            row.revokedAt.reset();
            break;
    }
    if (row.providerResourceID) {
        // An identifier that fails the character or length test is cleared and the row survives
        // without it.
        row.providerResourceID = DeployedCredentialLedger::identifier(row.providerResourceID);
        if (!row.destination.store.returnsIdentifier()) {
            row.providerResourceID.reset();
        }
    }
    if (row.principal) {
        row.principal = DeployedCredentialLedger::principal(*row.principal);
    }
    return row;
}

// Texts go through the helpers instead of plain comparison, so an accented letter matches whether
// it is stored as one code point or as a letter with a combining mark. The hash at the end must
// agree with this: a field added here may be left out there, but rows equal here must hash alike.
bool operator==(const DeployedCredential& a, const DeployedCredential& b) {
    return a.id == b.id && a.projectID == b.projectID && a.environmentID == b.environmentID &&
           a.bindingID == b.bindingID && a.connectionID == b.connectionID &&
           a.sourceVaultItemID == b.sourceVaultItemID && a.sourceField == b.sourceField &&
           sameText(a.fingerprint, b.fingerprint) && a.provider == b.provider &&
           sameOptionalText(a.principal, b.principal) && a.destination == b.destination &&
           sameText(a.operation, b.operation) &&
           sameOptionalText(a.providerResourceID, b.providerResourceID) &&
           a.deliveredAt == b.deliveredAt && a.lastVerifiedAt == b.lastVerifiedAt &&
           a.expiresAt == b.expiresAt && a.status == b.status && a.supersededAt == b.supersededAt &&
           a.revokedAt == b.revokedAt && a.rotationID == b.rotationID &&
           a.requestedBy == b.requestedBy && a.requestingClientID == b.requestingClientID;
}

// --- Identity -----------------------------------------------------------------------

UUID DeployedCredentialLedger::rowID(const UUID& environmentID,
                                     const DeliveryDestination& destination) {
    // The id depends on the environment and destination alone, so delivering to the same entry
    // again gives the same id and admit can replace the old row. The leading tag and the order of
    // the list are part of the digest; changing either would give new ids that no longer match
    // stored rows.
    std::vector<std::string> list = {"quorvane.deployed.row.v1", environmentID.toString()};
    for (auto& field : destination.canonicalFields()) {
        list.push_back(std::move(field));
    }
    std::string hex = CanonicalDigest::hex(list);
    // A shorter text would make substr throw or yield short groups. A random id matches no stored
    // row, but normalizedRows still merges the entry through its identity key.
    if (hex.size() < 32) {
        return UUID::random();
    }
    // The digest's first 128 bits become the id as they are: no version or variant bits.
    std::string text = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                       hex.substr(16, 4) + "-" + hex.substr(20, 12);
    // Digits starting 00112233445566778899aabbccddeeff, for example, are read as
    // 00112233-4455-6677-8899-aabbccddeeff.
    if (auto id = UUID::parse(text)) {
        return *id;
    }
    return UUID::random();
}

std::string DeployedCredentialLedger::fingerprint(const UUID& vaultItemID,
                                                  const std::optional<UUID>& credentialVersion) {
    // The digest covers the item id and its credential version, not the credential itself. An item
    // without a version is digested with the word "none", so it still has a stable fingerprint.
    std::string hex = CanonicalDigest::hex(
        {"quorvane.deployed.fingerprint.v1", vaultItemID.toString(),
         credentialVersion ? credentialVersion->toString() : std::string("none")});
    // Keeps the first 32 digits, 128 bits, which is the length isCanonicalFingerprint demands.
    return hex.substr(0, 32);
}

// Uses the item's current version, so once that version changes the result differs from the
// fingerprint in rows delivered earlier.
std::string DeployedCredentialLedger::fingerprint(const VaultItem& item) {
    return fingerprint(item.id, item.credentialVersion);
}

// Upper-case digits are refused, so one fingerprint has one spelling and can be compared as text.
bool DeployedCredentialLedger::isCanonicalFingerprint(std::string_view text) noexcept {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::string> DeployedCredentialLedger::identifier(
    const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return cleaned(*text, DeployedCredential::maximumIdentifierBytes, isIdentifierCharacter);
}

// Gives an absent value for text that is blank, too long or holds a refused character; repaired
// then clears the row's principal and keeps the row.
std::optional<std::string> DeployedCredentialLedger::principal(std::string_view text) {
    return cleaned(text, DeployedCredential::maximumPrincipalBytes, isPrincipalCharacter);
}

// --- Orders ---------------------------------------------------------------------------

// Rows are ordered only after their repair, which admits ASCII keys alone, so byte order
// is the order of their scalar values.
bool DeployedCredentialLedger::displayOrder(const DeployedCredential& a,
                                            const DeployedCredential& b) {
    if (a.environmentID != b.environmentID) {
        return a.environmentID.toString() < b.environmentID.toString();
    }
    // Stores are ordered by their raw text and not by their place in the enum:
    // "github.actions_secret" comes before "vercel.environment_variable" although the enum lists
    // Vercel first.
    if (a.destination.store != b.destination.store) {
        return a.destination.store.rawValue() < b.destination.store.rawValue();
    }
    if (a.destination.name != b.destination.name) {
        return a.destination.name < b.destination.name;
    }
    return targetKey(a.destination.target) < targetKey(b.destination.target);
}

// True when `a` is the newer row. It serves both as the sort order and as the test for which of
// two rows for one entry survives. The id settles equal delivery times, so the result does not
// depend on how the rows were stored.
bool DeployedCredentialLedger::recencyOrder(const DeployedCredential& a,
                                            const DeployedCredential& b) {
    if (a.deliveredAt != b.deliveredAt) {
        return a.deliveredAt > b.deliveredAt;
    }
    return a.id.toString() < b.id.toString();
}

// --- Changes --------------------------------------------------------------------------

std::optional<DeployedCredential> DeployedCredentialLedger::record(DeployedCredential row,
                                                                   QuorvaneMetadata& document) {
    // The refusal is thrown before either assignment, so a failed call leaves both lists of the
    // document untouched.
    Admission admission = admit(document, row);
    if (admission.refusal) {
        throw QuorvaneError::policyDenied(*admission.refusal);
    }
    document.deployedCredentials = std::move(admission.rows);
    document.unreadableDeployedCredentials = std::move(admission.unreadable);
    // The caller receives the row that had this id before, or nothing when the entry is new.
    return admission.replaced;
}

std::optional<std::string> DeployedCredentialLedger::recordRefusal(
    const UUID& environmentID, const DeliveryDestination& destination,
    const QuorvaneMetadata& document) {
    auto environment =
        std::find_if(document.environments.begin(), document.environments.end(),
                     [&](const Environment& candidate) { return candidate.id == environmentID; });
    // Without the environment there is no project to build a row for, so no refusal is given; an
    // absent answer therefore does not prove that the environment exists.
    if (environment == document.environments.end()) {
        return std::nullopt;
    }
    // A stand-in for the row the delivery would record, newer than every stored row.
    DeployedCredential row;
    // The same id a real delivery would get, so an entry already in the ledger is counted as
    // replaced and not as growth.
    row.id = rowID(environmentID, destination);
    row.projectID = environment->projectID;
    row.environmentID = environmentID;
    row.fingerprint = std::string(32, '0');
    row.provider = destination.store.provider();
    row.destination = destination;
    // Relies on the store listing at least one delivery operation, since front() of an empty list
    // is undefined.
    row.operation = destination.store.deliveryOperations().front().rawValue();
    row.deliveredAt = Date::max();
    row.status = DeployedCredentialStatus::delivered;
    return admit(document, row).refusal;
}

// Moves a live row between delivered and verify-failed, in both directions, so a later successful
// check clears an earlier failure. Superseded and revoked rows keep their status.
void DeployedCredentialLedger::applyVerification(const UUID& rowID, bool present, Date at,
                                                 QuorvaneMetadata& document) {
    changeFirst(document, rowID, [&](DeployedCredential& row) {
        if (!isLive(row.status)) {
            return;
        }
        if (present) {
            row.status = DeployedCredentialStatus::delivered;
            row.lastVerifiedAt = at;
        } else {
            // lastVerifiedAt is left alone, so a row that now fails still shows when it was last
            // seen.
            row.status = DeployedCredentialStatus::verifyFailed;
        }
    });
}

void DeployedCredentialLedger::markSuperseded(const UUID& rowID, const UUID& rotationID, Date at,
                                              QuorvaneMetadata& document) {
    changeFirst(document, rowID, [&](DeployedCredential& row) {
        // A row already superseded keeps its first date and rotation, and a revoked row is not
        // turned back into a superseded one.
        if (!isLive(row.status)) {
            return;
        }
        row.status = DeployedCredentialStatus::superseded;
        row.supersededAt = at;
        row.rotationID = rotationID;
    });
}

// Touches every row of the item that is not yet revoked, superseded ones included, and returns how
// many it changed. A second call returns 0 and leaves the first revocation date in place.
std::size_t DeployedCredentialLedger::markRevoked(const UUID& sourceVaultItemID, Date at,
                                                  QuorvaneMetadata& document) {
    std::size_t changed = 0;
    for (auto& row : document.deployedCredentials) {
        if (row.sourceVaultItemID != sourceVaultItemID ||
            row.status == DeployedCredentialStatus::revoked) {
            continue;
        }
        row.status = DeployedCredentialStatus::revoked;
        // A revoked row carries no superseded date, the same rule repaired applies.
        row.supersededAt.reset();
        row.revokedAt = at;
        ++changed;
    }
    return changed;
}

// The new list is built completely before it replaces the old one. Unreadable rows are counted
// toward the limit but stay as they are.
void DeployedCredentialLedger::normalize(QuorvaneMetadata& document) {
    document.deployedCredentials = normalizedRows(
        document.deployedCredentials, environmentProjects(document.environments),
        document.unreadableDeployedCredentials.size(), rowsOfOpenRotations(document));
}

// --- Reading --------------------------------------------------------------------------

std::vector<DeployedCredential> DeployedCredentialLedger::entriesInEnvironment(
    const QuorvaneMetadata& document, const UUID& environmentID) {
    // Returns copies in the ledger's order, superseded and revoked rows included, since health
    // counts those as well.
    std::vector<DeployedCredential> rows;
    for (const auto& row : document.deployedCredentials) {
        if (row.environmentID == environmentID) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Crosses environments and projects, and includes rows of every status.
std::vector<DeployedCredential> DeployedCredentialLedger::entriesOfSourceItem(
    const QuorvaneMetadata& document, const UUID& sourceVaultItemID) {
    std::vector<DeployedCredential> rows;
    for (const auto& row : document.deployedCredentials) {
        if (row.sourceVaultItemID == sourceVaultItemID) {
            rows.push_back(row);
        }
    }
    return rows;
}

// These rows take up room in the ledger, but health does not see them, so a caller has to report
// them separately.
std::size_t DeployedCredentialLedger::unreadableRowCount(
    const QuorvaneMetadata& document) noexcept {
    return document.unreadableDeployedCredentials.size();
}

// Counts every row by status, then judges freshness and expiry for delivered and verify-failed
// rows only. Nothing is changed or looked up; the answer depends on the rows and the time given.
DeliveryHealth DeployedCredentialLedger::health(const std::vector<DeployedCredential>& rows,
                                                Date at) {
    DeliveryHealth health;
    bool everyLiveRowVerified = true;
    for (const auto& row : rows) {
        ++health.total;
        switch (row.status) {
            case DeployedCredentialStatus::delivered:
                ++health.delivered;
                break;
            case DeployedCredentialStatus::verifyFailed:
                ++health.verifyFailed;
                break;
            case DeployedCredentialStatus::superseded:
                ++health.superseded;
                // Inside the switch, continue goes on to the next row, so the checks below are
                // skipped; break would let a replaced credential be reported as expired.
                continue;
            case DeployedCredentialStatus::revoked:
                ++health.revoked;
                continue;
        }
        // A failed check already has its own count, so a verify-failed row is not also counted as
        // never verified or stale. Its expiry is still examined below.
        if (row.status == DeployedCredentialStatus::delivered) {
            if (!row.lastVerifiedAt) {
                ++health.neverVerified;
            } else if (at - *row.lastVerifiedAt > verificationFreshness) {
                ++health.staleVerification;
            }
        }
        if (row.expiresAt) {
            // A credential expiring exactly at `at` counts as expired, and one expiring exactly at
            // the end of the warning window counts as expiring soon. No row is counted in both.
            if (*row.expiresAt <= at) {
                ++health.expired;
            } else if (*row.expiresAt - at <= expiryWarningWindow) {
                ++health.expiringSoon;
            }
        }
        if (row.lastVerifiedAt) {
            if (!health.lastVerifiedAt || *row.lastVerifiedAt > *health.lastVerifiedAt) {
                health.lastVerifiedAt = row.lastVerifiedAt;
            }
            if (!health.oldestVerifiedAt || *row.lastVerifiedAt < *health.oldestVerifiedAt) {
                health.oldestVerifiedAt = row.lastVerifiedAt;
            }
        } else {
            everyLiveRowVerified = false;
        }
    }
    // The oldest check is a statement about all live rows: each was seen at that time or later.
    // One live row without a check makes it untrue, so the date is withdrawn, while the latest
    // check stays.
    if (!everyLiveRowVerified) {
        health.oldestVerifiedAt.reset();
    }

    // Warnings appear in this fixed order and only for counts above zero, so an empty ledger gives
    // none. The day and the two weeks are written out in the texts; changing verificationFreshness
    // or expiryWarningWindow means changing the wording too.
    auto& warnings = health.warnings;
    if (auto n = health.verifyFailed; n > 0) {
        warnings.push_back(countedSentence(
            n, " entry was", " entries were",
            std::string(" delivered but the last check did not list ") +
                (n == 1 ? "its name" : "their names") +
                ". The deployment may still be fine; run Verify deployed to look again."));
    }
    if (auto n = health.neverVerified; n > 0) {
        warnings.push_back(countedSentence(n, " entry has", " entries have",
                                           " never been verified since delivery."));
    }
    if (auto n = health.staleVerification; n > 0) {
        warnings.push_back(countedSentence(n, " entry was", " entries were",
                                           " last verified more than a day ago."));
    }
    if (auto n = health.expired; n > 0) {
        warnings.push_back(countedSentence(
            n, " delivered credential has", " delivered credentials have",
            " passed the expiry the provider stated. Rotate before the deployment starts "
            "failing."));
    }
    if (auto n = health.expiringSoon; n > 0) {
        warnings.push_back(countedSentence(n, " delivered credential expires",
                                           " delivered credentials expire", " within two weeks."));
    }
    if (auto n = health.superseded; n > 0) {
        warnings.push_back(countedSentence(
            n, " entry is", " entries are",
            " mid-rotation: a newer credential has been delivered and the old one has not been "
            "revoked yet."));
    }
    return health;
}

DeliveryHealth DeployedCredentialLedger::health(const QuorvaneMetadata& document,
                                                const UUID& environmentID, Date at) {
    return health(entriesInEnvironment(document, environmentID), at);
}

// --- Health records -------------------------------------------------------------------

json DeliveryHealth::toJSON() const {
    // Each element is a pair that starts with a text, which is what makes nlohmann build an object
    // here and not an array.
    json object = {{"total", total},
                   {"delivered", delivered},
                   {"verifyFailed", verifyFailed},
                   {"superseded", superseded},
                   {"revoked", revoked},
                   {"neverVerified", neverVerified},
                   {"staleVerification", staleVerification},
                   {"expiringSoon", expiringSoon},
                   {"expired", expired},
                   {"warnings", warnings},
                   {"isAdvisory", isAdvisory}};
    if (lastVerifiedAt) {
        object["lastVerifiedAt"] = optionalDateJSON(lastVerifiedAt);
    }
    if (oldestVerifiedAt) {
        object["oldestVerifiedAt"] = optionalDateJSON(oldestVerifiedAt);
    }
    return object;
}

// Reads the counts and warnings as they were written and recomputes nothing from rows. The two
// dates may be missing, which matches toJSON leaving out absent ones.
DeliveryHealth DeliveryHealth::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A delivery health summary");
    auto count = [&](std::string_view key) {
        return recordjson::readInteger(fields.require(key), key);
    };
    DeliveryHealth health;
    health.total = count("total");
    health.delivered = count("delivered");
    health.verifyFailed = count("verifyFailed");
    health.superseded = count("superseded");
    health.revoked = count("revoked");
    health.neverVerified = count("neverVerified");
    health.staleVerification = count("staleVerification");
    health.expiringSoon = count("expiringSoon");
    health.expired = count("expired");
    health.lastVerifiedAt = fields.optionalDate("lastVerifiedAt");
    health.oldestVerifiedAt = fields.optionalDate("oldestVerifiedAt");
    const json& warnings = fields.require("warnings");
    // Tested before the loop because nlohmann would iterate over a lone text as a single element
    // and over null as an empty list.
    if (!warnings.is_array()) {
        recordjson::fail("The key \"warnings\" must hold a list of texts.");
    }
    for (const auto& warning : warnings) {
        health.warnings.push_back(recordjson::readText(warning, "warnings"));
    }
    health.isAdvisory = fields.boolean("isAdvisory");
    return health;
}

}  // namespace quorvane

// Uses textHash wherever operator== compares by canonical equivalence; a plain string hash could
// give equal rows different results and lose them in a hash table.
std::size_t std::hash<quorvane::DeployedCredential>::operator()(
    const quorvane::DeployedCredential& row) const noexcept {
    using quorvane::deliveryrecords::textHash;
    using quorvane::recordjson::hashCombine;
    auto optionalText = [](const std::optional<std::string>& text) {
        // Adding 1 keeps a present value whose hash is 0 apart from an absent one, which gives 0.
        // The helpers for dates and ids do the same.
        return text ? textHash(*text) + 1 : 0;
    };
    auto optionalDate = [](const std::optional<quorvane::Date>& date) {
        return date ? std::hash<quorvane::Date::rep>{}(date->time_since_epoch().count()) + 1 : 0;
    };
    auto optionalID = [](const std::optional<quorvane::UUID>& id) {
        return id ? std::hash<quorvane::UUID>{}(*id) + 1 : 0;
    };
    std::size_t seed = std::hash<quorvane::UUID>{}(row.id);
    for (const auto* id : {&row.projectID, &row.environmentID, &row.bindingID, &row.connectionID,
                           &row.sourceVaultItemID}) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(*id));
    }
    hashCombine(seed, row.sourceField ? static_cast<std::size_t>(*row.sourceField) + 1 : 0);
    hashCombine(seed, textHash(row.fingerprint));
    hashCombine(seed, std::hash<quorvane::Provider>{}(row.provider));
    hashCombine(seed, optionalText(row.principal));
    hashCombine(seed, std::hash<quorvane::DeliveryDestination>{}(row.destination));
    hashCombine(seed, textHash(row.operation));
    hashCombine(seed, optionalText(row.providerResourceID));
    hashCombine(seed, optionalDate(row.deliveredAt));
    hashCombine(seed, optionalDate(row.lastVerifiedAt));
    hashCombine(seed, optionalDate(row.expiresAt));
    hashCombine(seed, static_cast<std::size_t>(row.status));
    hashCombine(seed, optionalDate(row.supersededAt));
    hashCombine(seed, optionalDate(row.revokedAt));
    hashCombine(seed, optionalID(row.rotationID));
    // Absent gives 0, owner 1 and agent 2. door() reads an absent value as the owner, but
    // operator== tells the two apart, and so does this.
    hashCombine(seed, row.requestedBy ? static_cast<std::size_t>(*row.requestedBy) + 1 : 0);
    hashCombine(seed, optionalID(row.requestingClientID));
    return seed;
}

std::size_t std::hash<quorvane::DeliveryHealth>::operator()(
    const quorvane::DeliveryHealth& health) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = 0;
    for (auto count :
         {health.total, health.delivered, health.verifyFailed, health.superseded, health.revoked,
          health.neverVerified, health.staleVerification, health.expiringSoon, health.expired}) {
        hashCombine(seed, std::hash<std::int64_t>{}(count));
    }
    for (const auto& date : {health.lastVerifiedAt, health.oldestVerifiedAt}) {
        hashCombine(
            seed,
            date ? std::hash<quorvane::Date::rep>{}(date->time_since_epoch().count()) + 1 : 0);
    }
    // Warnings are hashed byte for byte, unlike the texts of a row.
    for (const auto& warning : health.warnings) {
        hashCombine(seed, std::hash<std::string>{}(warning));
    }
    hashCombine(seed, std::hash<bool>{}(health.isAdvisory));
    return seed;
}
