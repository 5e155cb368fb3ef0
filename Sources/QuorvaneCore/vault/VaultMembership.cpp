/*
 * Turns a vault's map of wire identifiers to record subjects into bytes or JSON and back, and
 * answers which subject an identifier names. Entries meet the membership's rules in the string
 * form of add; the keyed form computes the identifier first, and both readers pass what they
 * parsed through the same checks. The entries map is public, so encode tests kinds and sizes again
 * before it writes. A wire index starts as a copy of a membership's entries, gains the vault's own
 * record, and is read back without those checks.
 */
#include "QuorvaneCore/vault/VaultMembership.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

constexpr const char* notDecoded = "A vault membership did not decode.";
constexpr const char* notText = "A vault membership entry's record identifier is not UTF-8 text.";

// The description of a case, or with `forOwner` its owner sentence.
std::string describe(MembershipError::Case errorCase, VaultRecordKind kind, std::int64_t bytes,
                     const std::string& text, bool forOwner) {
    using Case = MembershipError::Case;
    // Only the owner sentence leaves out the quoted text. The other cases fall through to the same
    // wording for both uses.
    if (forOwner && errorCase == Case::malformedWireID) {
        return "A vault membership entry is not keyed on a record identifier.";
    }
    switch (errorCase) {
        case Case::unlistableKind:
            return "Nothing in this release lists a " + kind.rawValue() +
                   " record in a vault's membership.";
        // The quoted identifier is cut to its first 16 graphemes, so a long malformed key cannot
        // swell the message.
        case Case::malformedWireID:
            return "A vault membership entry is not keyed on a record identifier: " +
                   platform::text::graphemePrefix(text, 16) + ".";
        case Case::entryTooLarge:
            return "A vault membership entry of " + std::to_string(bytes) +
                   " bytes is larger than this format's entry ceiling.";
        // The account is left out of this sentence even for the description, although the error
        // still carries it in text().
        case Case::unmintedAccount:
            return "A credential's account is not one Quorvane minted, so it cannot be listed in "
                   "a vault's membership.";
        case Case::malformedEncoding:
            return text;
    }
    return text;
}

bool isListed(VaultRecordKind kind) {
    const auto& listed = VaultMembership::listedKinds;
    return std::find(listed.begin(), listed.end(), kind) != listed.end();
}

nlohmann::json subjectsObject(const std::map<std::string, VaultRecordSubject, std::less<>>& map) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [wireID, subject] : map) {
        object[wireID] = subject;
    }
    return object;
}

// Reads an object from identifier to subject; absent when the JSON is anything else.
std::optional<VaultMembership::Entries> subjectsFrom(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    VaultMembership::Entries entries;
    // A subject that fails to parse throws inside the loop, and the whole object then counts as
    // unreadable: no partial map is returned.
    try {
        for (const auto& [wireID, subject] : object.items()) {
            entries.insert_or_assign(wireID, subject.get<VaultRecordSubject>());
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return entries;
}

// Runs each parsed entry through the string form of add, in key order. The first refusal throws,
// and the membership built so far is dropped.
VaultMembership admitted(const VaultMembership::Entries& parsed) {
    VaultMembership membership;
    for (const auto& [wireID, subject] : parsed) {
        membership.add(subject, wireID);
    }
    return membership;
}

}  // namespace

// --- Errors -------------------------------------------------------------------

MembershipError::MembershipError(Case errorCase, VaultRecordKind kind, std::int64_t bytes,
                                 std::string text)
    : OwnerFacingError(errorCase == Case::unlistableKind      ? Kind::unsupported
                       : errorCase == Case::malformedEncoding ? Kind::storage
                                                              : Kind::invalidInput,
                       describe(errorCase, kind, bytes, text, true)),
      case_(errorCase),
      kind_(kind),
      bytes_(bytes),
      text_(std::move(text)),
      description_(describe(case_, kind_, bytes_, text_, false)) {}

MembershipError MembershipError::unlistableKind(VaultRecordKind kind) {
    return {Case::unlistableKind, kind, 0, {}};
}

MembershipError MembershipError::malformedWireID(std::string text) {
    return {Case::malformedWireID, {}, 0, std::move(text)};
}

MembershipError MembershipError::entryTooLarge(std::int64_t bytes) {
    return {Case::entryTooLarge, {}, bytes, {}};
}

MembershipError MembershipError::unmintedAccount(std::string account) {
    return {Case::unmintedAccount, {}, 0, std::move(account)};
}

MembershipError MembershipError::malformedEncoding(std::string message) {
    return {Case::malformedEncoding, {}, 0, std::move(message)};
}

// --- Membership ---------------------------------------------------------------

void VaultMembership::add(const VaultRecordSubject& subject, const VaultSecret& identityKey) {
    // The identifier is computed before the kind is tested, so an unlistable subject is refused
    // only after the key has been used.
    add(subject, VaultWireID::compute(identityKey, subject));
}

void VaultMembership::add(const VaultRecordSubject& subject, const std::string& wireID) {
    if (!isListed(subject.kind)) {
        throw MembershipError::unlistableKind(subject.kind);
    }
    if (!VaultWireID::isWellFormed(wireID)) {
        throw MembershipError::malformedWireID(wireID);
    }
    // The limit is in bytes, not characters: 36 for the account, 1 for the bar and 36 left for
    // what follows give 73. A record identifier of exactly 73 bytes passes.
    if (subject.recordID.size() > recordIDFieldBytes) {
        throw MembershipError::entryTooLarge(static_cast<std::int64_t>(subject.recordID.size()));
    }
    if (subject.kind == VaultRecordKind::value) {
        std::string_view recordID = subject.recordID;
        // With no bar in the identifier, find returns npos and substr yields the whole text, so a
        // bare account is tested as it stands.
        std::string_view account = recordID.substr(0, recordID.find('|'));
        if (!isMintedAccount(account)) {
            throw MembershipError::unmintedAccount(std::string(account));
        }
    }
    // An identifier that is not text has no JSON form, so the membership could never be
    // written; refusing it here keeps every admitted membership encodable.
    if (!platform::text::isValidUTF8(subject.recordID)) {
        throw MembershipError::malformedEncoding(notText);
    }
    // This is the only change, and it comes after the last check, which is why a refused entry
    // leaves the map as it was.
    entries.insert_or_assign(wireID, subject);
}

// Dumps a one-entry object and subtracts 1: the two braces go and one comma comes. An object of 8
// bytes such as {"ab":1} measures 7, its 6 inner bytes and the comma. Summing this over a
// membership and adding the 2 header bytes gives at least the encoded length, since the last entry
// has no comma.
std::size_t VaultMembership::entryBytes(std::string_view wireID,
                                        const VaultRecordSubject& subject) {
    nlohmann::json object = nlohmann::json::object();
    object[std::string(wireID)] = subject;
    // The same text as the membership encoding for every identifier that can be
    // admitted; the replacing handler only keeps a measurement of anything else from
    // throwing.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() - 1;
}

platform::Bytes VaultMembership::encode() const {
    // Entries set directly or through the constructor have not passed add, so kind and size are
    // tested here. The 160-byte limit applies to the entry as encoded, with its key and JSON
    // escapes, and not to the raw record identifier.
    for (const auto& [wireID, subject] : entries) {
        if (!isListed(subject.kind)) {
            throw MembershipError::unlistableKind(subject.kind);
        }
        std::size_t size = entryBytes(wireID, subject);
        if (size > maximumEntryBytes) {
            throw MembershipError::entryTooLarge(static_cast<std::int64_t>(size));
        }
    }
    try {
        return platform::toBytes(platform::jsonCompactSorted(subjectsObject(entries)));
    } catch (const nlohmann::json::exception&) {
        throw MembershipError::malformedEncoding(notText);
    }
}

VaultMembership VaultMembership::decode(platform::ByteView bytes) {
    // Bytes that are not JSON, JSON that is not an object and a subject that does not parse all
    // end in the same error. An entry that parses but breaks a rule throws the error add gives it.
    auto json = platform::parseJSON(platform::toString(bytes));
    auto parsed = json ? subjectsFrom(*json) : std::nullopt;
    if (!parsed) {
        throw MembershipError::malformedEncoding(notDecoded);
    }
    return admitted(*parsed);
}

bool VaultMembership::isMintedAccount(std::string_view account) noexcept {
    return account.size() == 36 && platform::UUID::parse(account).has_value();
}

void to_json(nlohmann::json& json, const VaultMembership& membership) {
    json = nlohmann::json::object();
    json["entries"] = subjectsObject(membership.entries);
}

void from_json(const nlohmann::json& json, VaultMembership& membership) {
    // The key is looked up only once the JSON is known to be an object.
    auto parsed = json.is_object() && json.contains("entries") ? subjectsFrom(json.at("entries"))
                                                               : std::nullopt;
    if (!parsed) {
        throw MembershipError::malformedEncoding(notDecoded);
    }
    // The target is assigned after every entry has been admitted, so a failed read leaves it
    // unchanged.
    membership = admitted(*parsed);
}

// --- Wire index ---------------------------------------------------------------

VaultWireIndex VaultWireIndex::resolving(const VaultMembership& membership,
                                         const platform::UUID& vaultID,
                                         const VaultSecret& identityKey) {
    // The entries are copied, so later changes to the membership do not reach this index.
    VaultWireIndex index(Subjects(membership.entries.begin(), membership.entries.end()));
    auto vaultRecord = VaultRecordSubject::vault(vaultID);
    // The vault's own record goes in last and replaces an entry under the same identifier. The
    // identity key must be the one the membership's identifiers were computed with, or the two
    // will not match what is looked up.
    index.record(vaultRecord, VaultWireID::compute(identityKey, vaultRecord));
    return index;
}

void VaultWireIndex::record(const VaultRecordSubject& subject, const std::string& wireID) {
    subjects.insert_or_assign(wireID, subject);
}

std::optional<VaultRecordSubject> VaultWireIndex::subject(std::string_view wireID) const {
    // The map's transparent comparator lets the view be searched for without building a string.
    auto found = subjects.find(wireID);
    if (found == subjects.end()) {
        return std::nullopt;
    }
    return found->second;
}

void to_json(nlohmann::json& json, const VaultWireIndex& index) {
    json = nlohmann::json::object();
    json["subjects"] = subjectsObject(index.subjects);
}

void from_json(const nlohmann::json& json, VaultWireIndex& index) {
    // The subjects are not admitted, so an index may hold kinds and identifiers that a membership
    // refuses.
    auto parsed = json.is_object() && json.contains("subjects") ? subjectsFrom(json.at("subjects"))
                                                                : std::nullopt;
    if (!parsed) {
        throw DecodingError("A vault wire index is not a map of record subjects.");
    }
    index = VaultWireIndex(VaultWireIndex::Subjects(parsed->begin(), parsed->end()));
}

}  // namespace quorvane
