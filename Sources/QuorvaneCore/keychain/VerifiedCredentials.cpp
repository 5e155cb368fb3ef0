/*
 * Keeps the record of which credential each connection was verified to reach, and turns those
 * records into JSON bytes and back. A passed verification goes through recordVerification, which
 * writes the credential's record, then the connection's, then takes the connection out of the
 * credential it reached before. forgetConnection undoes this in its own order, leaving a memo
 * first, and recordedVerifications joins both kinds of record to say which connections still hold.
 * These three sit in the base class and work through virtual steps, which one subclass does on
 * maps under a mutex and the other on keychain records sharing one lock file. The steps lock one
 * at a time, so another caller can run between two of them, and it is their order that keeps a
 * partial failure harmless.
 */
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/keychain/BrokerOnlyRecord.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace verified_credentials {

// Hashed in front of each credential by fingerprintUnder. Another text here gives other
// fingerprints, so stored records would stop matching values that have not changed.
constexpr std::string_view fingerprintDomain = "quorvane.credential.fingerprint.v1";
constexpr std::string_view unreadableRecord =
    "Quorvane's record of what it verified for a credential could not be read.";

constexpr std::string_view unreadableConnection =
    "Quorvane's record of the credential it verified a connection to reach could not be read.";

const BrokerOnlyRecord::Texts recordTexts = {
    "Quorvane's record of what it verified for a credential could not be read (",
    "Quorvane could not record what it verified for a credential ("};

const BrokerOnlyRecord::Texts listTexts = {
    "Quorvane's list of the connections it verified could not be read (",
    "Quorvane could not list a connection it verified ("};

constexpr std::string_view unreadableList =
    "Quorvane's list of the connections it verified could not be read.";

// The credential, connection and list records share one lock file. Several methods below spell the
// same name out as a literal, so a change here has to be made there too, or the records no longer
// exclude one another.
constexpr const char* lockName = "verified-credentials.lock";

// The connections the broker keeps records of, in the order first recorded, and those the
// owner removed: {"connections":["<id>", ...]}, "removed":[RemovedConnection, ...] when
// there are any. A build that reads "connections" alone passes over "removed".
struct ConnectionList {
    // Kept free of duplicates by add, which appends new ids at the end; recordedConnections
    // answers in this order.
    std::vector<UUID> ids;
    std::vector<RemovedConnection> removed;

    platform::Bytes encoded() const {
        nlohmann::json listed = nlohmann::json::array();
        for (const UUID& id : ids) {
            listed.push_back(recordjson::uuidJSON(id));
        }
        nlohmann::json object{{"connections", std::move(listed)}};
        // With nothing removed the key is left out, and removedIn reads a missing key as an empty
        // vector, so the list comes back equal.
        if (!removed.empty()) {
            nlohmann::json gone = nlohmann::json::array();
            for (const RemovedConnection& each : removed) {
                gone.push_back(each.toJSON());
            }
            object["removed"] = std::move(gone);
        }
        const std::string text = object.dump();
        return platform::Bytes(text.begin(), text.end());
    }
    // Only ever a description for a later prompt: what does not read is left out, and
    // never makes the list of records unreadable.
    static std::vector<RemovedConnection> removedIn(const nlohmann::json& object) {
        std::vector<RemovedConnection> read;
        const auto gone = object.find("removed");
        if (gone == object.end() || !gone->is_array()) {
            return read;
        }
        // Each entry has its own try, so one damaged memo is skipped and those after it are still
        // read.
        for (const nlohmann::json& each : *gone) {
            try {
                read.push_back(RemovedConnection::fromJSON(each));
            } catch (const std::exception&) {
            }
        }
        // Trims from the front, where the oldest are: of 40 entries read, the first 8 go and the
        // latest 32 stay.
        if (read.size() > VerifiedCredentials::mostRemoved) {
            read.erase(read.begin(),
                       read.end() - static_cast<std::ptrdiff_t>(VerifiedCredentials::mostRemoved));
        }
        return read;
    }
    // Strict about the ids, where removedIn is lenient: one id that does not read fails the whole
    // list. Syntax errors and missing fields end in the same storage error, which is what the
    // callers here catch to begin the list again or to leave it alone.
    static ConnectionList decoded(platform::ByteView bytes) {
        try {
            const auto object = nlohmann::json::parse(bytes.begin(), bytes.end());
            recordjson::ObjectFields fields(object, "The list of verified connections");
            const nlohmann::json& listed = fields.require("connections");
            if (!listed.is_array()) {
                throw QuorvaneError::storage(std::string(unreadableList));
            }
            ConnectionList list;
            for (const nlohmann::json& id : listed) {
                list.ids.push_back(recordjson::readUUID(id, "connections"));
            }
            list.removed = removedIn(object);
            return list;
        } catch (const std::exception&) {
            throw QuorvaneError::storage(std::string(unreadableList));
        }
    }
    // Adds those not listed yet; whether any was.
    bool add(const std::vector<UUID>& more) {
        // With [A, B] listed, adding {B, C, C} leaves [A, B, C] and returns true; adding {B} alone
        // changes nothing and returns false, which lets list() skip a write. Ids already listed
        // keep their place.
        bool added = false;
        for (const UUID& id : more) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
                added = true;
            }
        }
        return added;
    }
    void remember(const RemovedConnection& gone) {
        removed.push_back(gone);
        // At the limit the push makes 33 entries and the erase drops the first, the one removed
        // longest ago.
        if (removed.size() > VerifiedCredentials::mostRemoved) {
            removed.erase(removed.begin(),
                          removed.end() -
                              static_cast<std::ptrdiff_t>(VerifiedCredentials::mostRemoved));
        }
    }
    friend bool operator==(const ConnectionList&, const ConnectionList&) = default;
};

}  // namespace verified_credentials

namespace vc = verified_credentials;

nlohmann::json CredentialVerifiedFor::toJSON() const {
    return {{"connectionID", recordjson::uuidJSON(connectionID)},
            {"vaultItemID", recordjson::uuidJSON(vaultItemID)},
            {"connectionLabel", connectionLabel},
            {"verifiedAt", recordjson::dateJSON(verifiedAt)}};
}

CredentialVerifiedFor CredentialVerifiedFor::fromJSON(const nlohmann::json& object) {
    recordjson::ObjectFields fields(object, "A connection a credential was verified for");
    CredentialVerifiedFor use;
    use.connectionID = fields.uuid("connectionID");
    use.vaultItemID = fields.uuid("vaultItemID");
    use.connectionLabel = fields.text("connectionLabel");
    use.verifiedAt = fields.date("verifiedAt");
    return use;
}

nlohmann::json RemovedConnection::toJSON() const {
    // The four fields that fromJSON requires are written unconditionally; the id is added apart
    // because a memo may lack it.
    nlohmann::json object = {{"connectionLabel", connectionLabel},
                             {"verifiedAt", recordjson::dateJSON(verifiedAt)},
                             {"fingerprint", fingerprint},
                             {"removedAt", recordjson::dateJSON(removedAt)}};
    recordjson::putOptionalUUID(object, "connectionID", connectionID);
    return object;
}

RemovedConnection RemovedConnection::fromJSON(const nlohmann::json& object) {
    recordjson::ObjectFields fields(object, "A removed connection");
    RemovedConnection removed;
    removed.connectionLabel = fields.text("connectionLabel");
    removed.verifiedAt = fields.date("verifiedAt");
    removed.fingerprint = fields.text("fingerprint");
    removed.removedAt = fields.date("removedAt");
    removed.connectionID = fields.optionalUUID("connectionID");
    return removed;
}

nlohmann::json RecordedVerification::toJSON() const {
    // Begins with the object of the verification and adds its own keys at the same level, so no
    // key here may repeat one of CredentialVerifiedFor's. fromJSON relies on this when it hands
    // one object to both readers.
    nlohmann::json object = verifiedFor.toJSON();
    object["keychainAccount"] = keychainAccount;
    if (providerExpiresAt) {
        object["providerExpiresAt"] = recordjson::dateJSON(*providerExpiresAt);
    }
    // Written only when true; a missing key reads as false, so an entry without it is one the gate
    // takes.
    if (earlier) {
        object["earlier"] = true;
    }
    // The three kinds map to a "valueName" object, a "valueUnnamed" flag, or neither key. Leaving
    // both out is itself the encoding of unknown, so a new kind needs a key of its own to survive
    // the round trip.
    switch (valueNaming.kind) {
        case ValueNaming::Kind::named: {
            nlohmann::json name = {{"itemID", recordjson::uuidJSON(valueNaming.as.itemID)},
                                   {"itemName", valueNaming.as.itemName}};
            recordjson::putOptionalUUID(name, "fieldID", valueNaming.as.fieldID);
            object["valueName"] = std::move(name);
            break;
        }
        case ValueNaming::Kind::unnamed:
            object["valueUnnamed"] = true;
            break;
        case ValueNaming::Kind::unknown:
            break;
    }
    return object;
}

RecordedVerification RecordedVerification::fromJSON(const nlohmann::json& object) {
    recordjson::ObjectFields fields(object, "A recorded verification");
    // Aggregate initialisation: the values follow the order in which RecordedVerification declares
    // its members, so reordering those means reordering these. The check against nullptr comes
    // before boolean(), so a missing "earlier" is false rather than an error.
    RecordedVerification recorded{fields.text("keychainAccount"),
                                  CredentialVerifiedFor::fromJSON(object),
                                  fields.optionalDate("providerExpiresAt"),
                                  fields.find("earlier") != nullptr && fields.boolean("earlier"),
                                  {}};
    // A name wins over the flag: with "valueName" present, "valueUnnamed" is not looked at. With
    // neither, the naming keeps the default it was built with.
    if (const nlohmann::json* name = fields.find("valueName")) {
        recordjson::ObjectFields named(*name, "A recorded value's name");
        recorded.valueNaming = {ValueNaming::Kind::named,
                                {named.uuid("itemID"), named.text("itemName"),
                                 named.optionalUUID("fieldID")}};
    } else if (fields.find("valueUnnamed") != nullptr && fields.boolean("valueUnnamed")) {
        recorded.valueNaming.kind = ValueNaming::Kind::unnamed;
    }
    return recorded;
}

platform::Bytes VerifiedConnection::encoded() const {
    nlohmann::json object = {{"connectionID", recordjson::uuidJSON(connectionID)},
                             {"keychainAccount", keychainAccount},
                             {"vaultItemID", recordjson::uuidJSON(vaultItemID)},
                             {"fingerprint", fingerprint},
                             {"connectionLabel", connectionLabel},
                             {"verifiedAt", recordjson::dateJSON(verifiedAt)}};
    // Both optional fields are left out when empty instead of written as null, and decoded reads
    // them with the optional readers, so absence survives the round trip.
    if (providerExpiresAt) {
        object["providerExpiresAt"] = recordjson::dateJSON(*providerExpiresAt);
    }
    if (unconfirmedFingerprint) {
        object["unconfirmedFingerprint"] = *unconfirmedFingerprint;
    }
    const std::string text = object.dump();
    return platform::Bytes(text.begin(), text.end());
}

VerifiedConnection VerifiedConnection::decoded(platform::ByteView bytes) {
    // Whatever fails to parse, is missing or has the wrong type comes out as one storage error
    // with a fixed text. Callers can thus catch QuorvaneError alone, and the message repeats
    // nothing of the record's content.
    try {
        const auto object = nlohmann::json::parse(bytes.begin(), bytes.end());
        recordjson::ObjectFields fields(object, "A verified connection");
        VerifiedConnection record;
        record.connectionID = fields.uuid("connectionID");
        record.keychainAccount = fields.text("keychainAccount");
        record.vaultItemID = fields.uuid("vaultItemID");
        record.fingerprint = fields.text("fingerprint");
        record.connectionLabel = fields.text("connectionLabel");
        record.verifiedAt = fields.date("verifiedAt");
        record.providerExpiresAt = fields.optionalDate("providerExpiresAt");
        record.unconfirmedFingerprint = fields.optionalText("unconfirmedFingerprint");
        return record;
    } catch (const std::exception&) {
        throw QuorvaneError::storage(std::string(vc::unreadableConnection));
    }
}

platform::Bytes VerifiedCredential::encoded() const {
    nlohmann::json object = {{"provider", provider},
                             {"verifiedAt", recordjson::dateJSON(verifiedAt)},
                             {"fingerprint", fingerprint}};
    if (accountID) {
        object["accountID"] = *accountID;
    }
    if (accountLogin) {
        object["accountLogin"] = *accountLogin;
    }
    // An empty vector writes no key, the same form as a record from before connections were kept;
    // decoded reads both as empty.
    if (!verifiedFor.empty()) {
        nlohmann::json uses = nlohmann::json::array();
        for (const CredentialVerifiedFor& use : verifiedFor) {
            uses.push_back(use.toJSON());
        }
        object["verifiedFor"] = std::move(uses);
    }
    const std::string text = object.dump();
    return platform::Bytes(text.begin(), text.end());
}

VerifiedCredential VerifiedCredential::decoded(platform::ByteView bytes) {
    try {
        const auto object = nlohmann::json::parse(bytes.begin(), bytes.end());
        recordjson::ObjectFields fields(object, "A verified credential");
        VerifiedCredential record;
        record.provider = fields.text("provider");
        record.verifiedAt = fields.date("verifiedAt");
        record.fingerprint = fields.text("fingerprint");
        record.accountID = fields.optionalText("accountID");
        record.accountLogin = fields.optionalText("accountLogin");
        // A record from before the broker kept the connections has none.
        if (const nlohmann::json* uses = fields.find("verifiedFor")) {
            if (!uses->is_array()) {
                throw QuorvaneError::storage(std::string(vc::unreadableRecord));
            }
            // One use that does not read fails the whole record, unlike the removed memos, where a
            // bad entry is passed over: these entries decide what the gate accepts.
            for (const nlohmann::json& use : *uses) {
                record.verifiedFor.push_back(CredentialVerifiedFor::fromJSON(use));
            }
        }
        return record;
    } catch (const std::exception&) {
        throw QuorvaneError::storage(std::string(vc::unreadableRecord));
    }
}

// The pointer leads into this record's own vector, so it holds only while the record lives and
// verifiedFor is unchanged. Both ids must match: a connection verified through one vault item is
// not found through another.
const CredentialVerifiedFor* VerifiedCredential::verificationFor(
    const UUID& connectionID, const UUID& vaultItemID) const noexcept {
    for (const CredentialVerifiedFor& use : verifiedFor) {
        if (use.names(connectionID, vaultItemID)) {
            return &use;
        }
    }
    return nullptr;
}

VerifiedCredential VerifiedCredential::replacing(
    const std::optional<VerifiedCredential>& before) const {
    VerifiedCredential made = *this;
    // accountLogin is left out of the comparison, so a login renamed under the same account id
    // keeps the earlier connections. Two records without an account id count as equal there, since
    // two empty optionals compare equal.
    const bool sameCredential = before && before->provider == provider &&
                                before->fingerprint == fingerprint &&
                                before->accountID == accountID;
    // A new value, account or provider starts afresh: what was verified for the old credential
    // says nothing of the new one, so none of its connections carry over.
    if (!sameCredential) {
        return made;
    }
    // Another connection over the same vault item, or another item naming the same
    // credential, stays verified; what this record says of a connection replaces it.
    std::vector<CredentialVerifiedFor> kept;
    // Compared by connection alone, not by vault item, so a connection now verified through
    // another item replaces its old entry instead of standing beside it. With A, B, C before and B
    // verified now, the result is A, C, B.
    for (const CredentialVerifiedFor& use : before->verifiedFor) {
        const bool replaced = std::any_of(
            verifiedFor.begin(), verifiedFor.end(),
            [&](const CredentialVerifiedFor& mine) { return mine.connectionID == use.connectionID; });
        if (!replaced) {
            kept.push_back(use);
        }
    }
    // This record's own entries go last, as the latest, so the trim below takes older ones first:
    // 16 kept and 1 new make 17, and the first of the kept is dropped.
    kept.insert(kept.end(), verifiedFor.begin(), verifiedFor.end());
    if (kept.size() > mostConnections) {
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(mostConnections));
    }
    made.verifiedFor = std::move(kept);
    return made;
}

void VerifiedCredentials::recordVerification(const std::string& keychainAccount,
                                             const VerifiedCredential& record,
                                             const VerifiedConnection& connectionRecord) const {
    // A connection's record that no longer reads is replaced, as a credential's is: it can
    // be nothing but the broker's own, and keeping it would leave the connection never
    // verifiable again. The credential it named may still list the connection then, but the
    // gate reaches a credential only through the connection's record, which names this one.
    std::optional<VerifiedConnection> before;
    // Read before anything is written, because keepConnection overwrites the record that tells
    // which account the connection reached until now. When it does not read, `before` stays empty
    // and the last step is skipped.
    try {
        before = connection(connectionRecord.connectionID);
    } catch (const QuorvaneError&) {
    }
    keep(keychainAccount, record);
    keepConnection(connectionRecord);
    // Skipped when the account is the same, since forget would then take out the very entry that
    // keep has just written. When it differs, the old credential's record loses this connection
    // and keeps its others.
    if (before && before->keychainAccount != keychainAccount) {
        forget(before->keychainAccount, connectionRecord.connectionID);
    }
}

bool VerifiedCredentials::forgetConnection(const UUID& connectionID,
                                           const std::vector<std::string>& accounts,
                                           Date removedAt) const {
    // A record that no longer reads is forgotten all the same; only a readable one says
    // what the connection was verified as.
    std::optional<VerifiedConnection> own;
    // Only QuorvaneError is caught. An unreadable record leaves `own` empty, just as a missing one
    // does, and the work goes on with the accounts the caller gave.
    try {
        own = connection(connectionID);
    } catch (const QuorvaneError&) {
    }
    std::vector<std::string> where;
    // The recorded account comes first and repeats are dropped below, so each account is visited
    // once even if the caller names it again.
    if (own) {
        where.push_back(own->keychainAccount);
    }
    for (const std::string& account : accounts) {
        if (std::find(where.begin(), where.end(), account) == where.end()) {
            where.push_back(account);
        }
    }
    // Without a record of its own, the latest a credential's record says of it.
    std::optional<RemovedConnection> removed;
    // The connection's own record settles the memo when there is one; the search below then cannot
    // replace it, as its condition requires `own` to be empty.
    if (own) {
        removed = RemovedConnection{own->connectionLabel, own->verifiedAt, own->fingerprint,
                                    removedAt, connectionID};
    }
    // Unreadable credential records are passed over for the memo only: their accounts stay in
    // `where` and still go through forget below.
    for (const std::string& account : where) {
        std::optional<VerifiedCredential> credential;
        try {
            credential = record(account);
        } catch (const QuorvaneError&) {
        }
        if (!credential) {
            continue;
        }
        for (const CredentialVerifiedFor& use : credential->verifiedFor) {
            // Keeps the latest verification: if two credentials name the connection, verified at
            // times 10 and 20, the memo takes the label, time and fingerprint of the one at 20. On
            // equal times the first found stays.
            if (use.connectionID == connectionID && !own &&
                (!removed || use.verifiedAt > removed->verifiedAt)) {
                removed = RemovedConnection{use.connectionLabel, use.verifiedAt,
                                            credential->fingerprint, removedAt, connectionID};
            }
        }
    }
    // In this order a failure part way leaves at most a memo beside a connection still
    // recorded, or one the gate no longer takes (its credential's record no longer names
    // it), never one that reaches more than before.
    if (removed) {
        keepRemoved(*removed);
    }
    // An exception from forget leaves at once, before dropConnection, so the connection's own
    // record is still there and the call can be made again.
    for (const std::string& account : where) {
        forget(account, connectionID);
    }
    dropConnection(connectionID);
    // Tells whether a memo could be made, not whether something was deleted: with an unreadable
    // record of its own and no credential naming it, the connection is dropped and the answer is
    // false.
    return removed.has_value();
}

std::vector<RecordedVerification> VerifiedCredentials::recordedVerifications() const {
    std::vector<RecordedVerification> recorded;
    // Goes by the connection records, so a connection that only a credential's record names does
    // not appear in the result.
    for (const VerifiedConnection& listed : recordedConnections()) {
        const VerifiedConnection* found = &listed;
        // Told as the broker's gate takes it: the credential's own record still holds the
        // value verified and names the connection, or the connection is told as one only an
        // earlier record names, which the gate refuses until it is verified once more.
        const auto credential = record(found->keychainAccount);
        // Three things must hold: the credential's record exists, its fingerprint equals the
        // connection's, and it names this connection through this vault item. If the value under
        // the account was verified anew for connection B, the fingerprint changed, and connection
        // A, still holding the old one, is told as earlier.
        const bool taken = credential && credential->fingerprint == found->fingerprint &&
                           credential->verificationFor(found->connectionID, found->vaultItemID);
        // The last member, the value's naming, is left at its default, as neither record read here
        // holds a name for the value.
        recorded.push_back({found->keychainAccount,
                            {found->connectionID, found->vaultItemID, found->connectionLabel,
                             found->verifiedAt},
                            found->providerExpiresAt,
                            !taken,
                            {}});
    }
    return recorded;
}

void VerifiedCredential::forget(const UUID& connectionID) {
    // Removes each entry of that connection, whatever vault item it names. The credential's record
    // stays even when its list becomes empty.
    std::erase_if(verifiedFor, [&](const CredentialVerifiedFor& use) {
        return use.connectionID == connectionID;
    });
}

// Sixteen digits make four groups and three spaces, 19 characters. The substr call stops at the
// end of the text, so a length that is no multiple of four gives a shorter last group, and an
// empty fingerprint gives an empty text.
std::string VerifiedCredential::shown(std::string_view fingerprint) {
    std::string shown;
    for (std::size_t at = 0; at < fingerprint.size(); at += 4) {
        if (at > 0) {
            shown += ' ';
        }
        shown += fingerprint.substr(at, 4);
    }
    return shown;
}

std::string VerifiedCredentials::fingerprintUnder(platform::ByteView key,
                                                  platform::ByteView credential) {
    // The domain keeps the code apart from every other use of the key; the code is cut to
    // eight bytes, which tell credentials apart at a glance and say nothing of the value.
    platform::Bytes message(vc::fingerprintDomain.begin(), vc::fingerprintDomain.end());
    // The zero byte marks where the domain ends, so a longer domain that begins with the same text
    // cannot produce the same message by borrowing from the credential's first bytes.
    message.push_back(0);
    // The copy that holds the credential lives in SecureBytes; the ordinary `message` buffer
    // carries nothing but the domain and the zero byte. For a credential of 40 bytes the frame is
    // 34 + 1 + 40 = 75 bytes.
    platform::SecureBytes framed(message.size() + credential.size());
    auto into = framed.mutableView();
    std::copy(message.begin(), message.end(), into.begin());
    std::copy(credential.begin(), credential.end(), into.begin() + message.size());
    const auto code = platform::crypto::hmacSHA256(key, framed.view());
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // High half of the byte first: 0xAF becomes "af". Eight bytes give the sixteen lower-case
    // digits that the records' comments promise; another count would match no stored fingerprint.
    for (std::size_t i = 0; i < 8; ++i) {
        hex += digits[code[i] >> 4];
        hex += digits[code[i] & 0xF];
    }
    return hex;
}

// --- In memory ------------------------------------------------------------------------------

InMemoryVerifiedCredentials::InMemoryVerifiedCredentials() : key_(32) {
    // Each instance draws its own key, so fingerprints from two instances do not compare equal for
    // the same credential. If no random bytes can be had the constructor throws, and no instance
    // exists with a predictable key.
    if (!platform::crypto::tryRandomBytes(key_.mutableView())) {
        throw QuorvaneError::storage("Quorvane could not obtain secure random bytes.");
    }
}

std::optional<VerifiedCredential> InMemoryVerifiedCredentials::record(
    const std::string& keychainAccount) const {
    std::lock_guard guard(lock_);
    const auto found = records_.find(keychainAccount);
    if (found == records_.end()) {
        return std::nullopt;
    }
    // Returns a copy, made while the lock is held, so the caller's record does not change under it
    // when another thread keeps or forgets.
    return found->second;
}

void InMemoryVerifiedCredentials::keep(const std::string& keychainAccount,
                                       const VerifiedCredential& record) const {
    // One lock covers the lookup and the write. If it were released between them, another thread's
    // record could be replaced without its connections being carried over.
    std::lock_guard guard(lock_);
    const auto found = records_.find(keychainAccount);
    records_[keychainAccount] = record.replacing(
        found == records_.end() ? std::nullopt : std::optional<VerifiedCredential>(found->second));
}

std::optional<VerifiedConnection> InMemoryVerifiedCredentials::connection(
    const UUID& connectionID) const {
    std::lock_guard guard(lock_);
    const auto found = connections_.find(connectionID);
    if (found == connections_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void InMemoryVerifiedCredentials::keepConnection(const VerifiedConnection& record) const {
    std::lock_guard guard(lock_);
    // Only an id not yet recorded joins the order; a connection verified again keeps its first
    // place while its record is overwritten below.
    if (connections_.find(record.connectionID) == connections_.end()) {
        recordedOrder_.push_back(record.connectionID);
    }
    connections_[record.connectionID] = record;
}

std::vector<VerifiedConnection> InMemoryVerifiedCredentials::recordedConnections() const {
    std::lock_guard guard(lock_);
    std::vector<VerifiedConnection> listed;
    listed.reserve(recordedOrder_.size());
    for (const UUID& id : recordedOrder_) {
        // at() throws for an id without a record. It does not here, because keepConnection and
        // dropConnection change the map and the order together under the same lock.
        listed.push_back(connections_.at(id));
    }
    return listed;
}

void InMemoryVerifiedCredentials::forget(const std::string& keychainAccount,
                                         const UUID& connectionID) const {
    std::lock_guard guard(lock_);
    const auto found = records_.find(keychainAccount);
    // An account without a record is passed over quietly, as is a connection the record does not
    // name.
    if (found != records_.end()) {
        found->second.forget(connectionID);
    }
}

std::vector<RemovedConnection> InMemoryVerifiedCredentials::removedConnections() const {
    std::lock_guard guard(lock_);
    return removed_;
}

void InMemoryVerifiedCredentials::keepRemoved(const RemovedConnection& removed) const {
    std::lock_guard guard(lock_);
    removed_.push_back(removed);
    // One erase is enough, since the vector grows by a single entry per call and so is never more
    // than one over the limit.
    if (removed_.size() > mostRemoved) {
        removed_.erase(removed_.begin());
    }
}

void InMemoryVerifiedCredentials::dropConnection(const UUID& connectionID) const {
    std::lock_guard guard(lock_);
    // Both containers must lose the id within one lock; an id left in recordedOrder_ alone would
    // make recordedConnections throw.
    connections_.erase(connectionID);
    std::erase(recordedOrder_, connectionID);
}

std::string InMemoryVerifiedCredentials::fingerprint(platform::ByteView credential) const {
    // Takes no lock, because key_ is filled in the constructor and not changed by the other
    // methods.
    return fingerprintUnder(key_.view(), credential);
}

// --- In the keychain ------------------------------------------------------------------------

KeychainVerifiedCredentials::KeychainVerifiedCredentials(
    std::string service, KeychainAccessGroup::LaunchDecision accessGroupDecision,
    std::shared_ptr<platform::Keychain> keychain)
    : key_(std::move(service), std::string(keyAccount), keyByteCount,
           std::move(accessGroupDecision), std::move(keychain),
           {"The key of Quorvane's credential fingerprints is unavailable (",
            "The key of Quorvane's credential fingerprints is not a 32-byte key.",
            "Could not create the key of Quorvane's credential fingerprints.",
            "The key of Quorvane's credential fingerprints was created by another process and "
            "could not be read back.",
            "Could not save the key of Quorvane's credential fingerprints ("}) {}

std::optional<VerifiedCredential> KeychainVerifiedCredentials::record(
    const std::string& keychainAccount) const {
    // The prefix keeps credential records apart from the connection records and the list, which
    // share the same service and key object: account "x" is stored under
    // "verified-credential.v1:x".
    const BrokerOnlyRecord stored(key_, std::string(recordPrefix) + keychainAccount,
                                  "verified-credentials.lock", vc::recordTexts);
    return stored.readAs<VerifiedCredential>();
}

void KeychainVerifiedCredentials::keep(const std::string& keychainAccount,
                                       const VerifiedCredential& record) const {
    const BrokerOnlyRecord stored(key_, std::string(recordPrefix) + keychainAccount,
                                  "verified-credentials.lock", vc::recordTexts);
    // What was verified now is what the record says, beside the other connections the same
    // credential was verified for. A record that no longer reads is replaced: it can be
    // nothing but the broker's own, and the verification that passed now stands on its own.
    stored.change([&](const std::optional<platform::SecureBytes>& before) {
        // Stays empty both when there is no record and when the old one does not read; replacing()
        // then returns the new record as it is. Reading the old one inside the callback keeps the
        // merge and the write in one change.
        std::optional<VerifiedCredential> previous;
        if (before) {
            try {
                previous = VerifiedCredential::decoded(before->view());
            } catch (const QuorvaneError&) {
            }
        }
        return std::optional<platform::Bytes>(record.replacing(previous).encoded());
    });
}

std::optional<VerifiedConnection> KeychainVerifiedCredentials::connection(
    const UUID& connectionID) const {
    const BrokerOnlyRecord stored(key_, std::string(connectionPrefix) + connectionID.toString(),
                                  "verified-credentials.lock", vc::recordTexts);
    return stored.readAs<VerifiedConnection>();
}

void KeychainVerifiedCredentials::list(const std::vector<UUID>& ids, bool onlyWhenAbsent) const {
    const BrokerOnlyRecord listed(key_, std::string(connectionListAccount), vc::lockName,
                                  vc::listTexts);
    listed.change([&](const std::optional<platform::SecureBytes>& before)
                      -> std::optional<platform::Bytes> {
        // Checked again inside the change, although listEarlierConnectionsFrom has looked already:
        // another process may have written a list in between, and that one must stand.
        if (before && onlyWhenAbsent) {
            return std::nullopt;
        }
        // A list that no longer reads can be nothing but the broker's own: it is begun
        // again, naming at least the records written from now on.
        vc::ConnectionList list;
        if (before) {
            try {
                list = vc::ConnectionList::decoded(before->view());
            } catch (const QuorvaneError&) {
            }
        }
        // add runs first because it also does the adding. Nothing new in an existing list means no
        // write, but a missing list is written even with no ids, as {"connections":[]}; its
        // existence is what stops the search for earlier connections from running again.
        if (!list.add(ids) && before) {
            return std::nullopt;
        }
        return list.encoded();
    });
}

std::vector<VerifiedConnection> KeychainVerifiedCredentials::recordedConnections() const {
    const BrokerOnlyRecord listed(key_, std::string(connectionListAccount), vc::lockName,
                                  vc::listTexts);
    // Outside the try, so an unreadable list reaches the caller as an error, whereas a single
    // unreadable record below costs only its own entry.
    const auto list = listed.readAs<vc::ConnectionList>();
    std::vector<VerifiedConnection> found;
    if (!list) {
        return found;
    }
    for (const UUID& id : list->ids) {
        try {
            // An id without a record is passed over. That is expected, because keepConnection
            // lists the id before it writes the record.
            if (auto record = connection(id)) {
                found.push_back(std::move(*record));
            }
        } catch (const QuorvaneError&) {
        }
    }
    return found;
}

void KeychainVerifiedCredentials::listEarlierConnectionsFrom(
    const std::function<std::vector<UUID>()>& where) const {
    const BrokerOnlyRecord listed(key_, std::string(connectionListAccount), vc::lockName,
                                  vc::listTexts);
    try {
        // Asks only whether something is stored, without decoding it, so a list whose content does
        // not parse still counts as present here.
        if (listed.read()) {
            return;
        }
    } catch (const QuorvaneError&) {
        // Whether a list exists is unknown after a failed read, so nothing is written; a later
        // call can try again.
        return;
    }
    std::vector<UUID> recorded;
    std::set<UUID> asked;
    for (const UUID& id : where()) {
        // insert reports false for an id already seen, so the record of an id named by several
        // sources is read once and listed once.
        if (!asked.insert(id).second) {
            continue;
        }
        try {
            if (connection(id)) {
                recorded.push_back(id);
            }
        } catch (const QuorvaneError&) {
            // An unreadable record is still the broker's: listed, it reads as none.
            recorded.push_back(id);
        }
    }
    // Called even when nothing was found, so that an empty list is written and later calls return
    // at the first check.
    list(recorded, true);
}

void KeychainVerifiedCredentials::keepConnection(const VerifiedConnection& record) const {
    // Listed first: a list naming a record whose write then failed names nothing more.
    list({record.connectionID}, false);
    const BrokerOnlyRecord stored(key_,
                                  std::string(connectionPrefix) + record.connectionID.toString(),
                                  "verified-credentials.lock", vc::recordTexts);
    // The stored record is ignored and replaced whole. Nothing carries over from it, so a caller
    // that wants to keep a field, such as unconfirmedFingerprint, has to put it in `record`.
    stored.change([&](const std::optional<platform::SecureBytes>&) {
        return std::optional<platform::Bytes>(record.encoded());
    });
}

void KeychainVerifiedCredentials::forget(const std::string& keychainAccount,
                                         const UUID& connectionID) const {
    const BrokerOnlyRecord stored(key_, std::string(recordPrefix) + keychainAccount,
                                  "verified-credentials.lock", vc::recordTexts);
    // A record that no longer reads names nothing the gate would take.
    stored.change([&](const std::optional<platform::SecureBytes>& before)
                      -> std::optional<platform::Bytes> {
        if (!before) {
            return std::nullopt;
        }
        try {
            VerifiedCredential record = VerifiedCredential::decoded(before->view());
            const std::size_t was = record.verifiedFor.size();
            record.forget(connectionID);
            // forget returns nothing, so the size before and after tells whether an entry went. If
            // none did, the callback gives back no bytes and the stored record is left as it is.
            if (record.verifiedFor.size() == was) {
                return std::nullopt;
            }
            return record.encoded();
        } catch (const QuorvaneError&) {
            return std::nullopt;
        }
    });
}

std::vector<RemovedConnection> KeychainVerifiedCredentials::removedConnections() const {
    const BrokerOnlyRecord listed(key_, std::string(connectionListAccount), vc::lockName,
                                  vc::listTexts);
    // Unlike recordedConnections, which lets an unreadable list surface as an error, this answers
    // with none, because the memos serve only to describe.
    try {
        if (const auto list = listed.readAs<vc::ConnectionList>()) {
            return list->removed;
        }
    } catch (const QuorvaneError&) {
    }
    return {};
}

void KeychainVerifiedCredentials::keepRemoved(const RemovedConnection& removed) const {
    const BrokerOnlyRecord listed(key_, std::string(connectionListAccount), vc::lockName,
                                  vc::listTexts);
    listed.change([&](const std::optional<platform::SecureBytes>& before) {
        // A list that no longer reads is begun again, as a record's addition begins it.
        vc::ConnectionList list;
        // Decoding the whole list and writing it back keeps the connection ids beside the new
        // memo. With no list stored, one is begun that holds the memo and no ids.
        if (before) {
            try {
                list = vc::ConnectionList::decoded(before->view());
            } catch (const QuorvaneError&) {
            }
        }
        list.remember(removed);
        return std::optional<platform::Bytes>(list.encoded());
    });
}

void KeychainVerifiedCredentials::dropConnection(const UUID& connectionID) const {
    // The record first: a list naming a record no longer there names nothing more.
    const BrokerOnlyRecord stored(key_, std::string(connectionPrefix) + connectionID.toString(),
                                  "verified-credentials.lock", vc::recordTexts);
    // If this throws, the list still names a record that may be there, and recordedConnections
    // goes on finding it.
    stored.remove();
    const BrokerOnlyRecord listed(key_, std::string(connectionListAccount), vc::lockName,
                                  vc::listTexts);
    listed.change([&](const std::optional<platform::SecureBytes>& before)
                      -> std::optional<platform::Bytes> {
        if (!before) {
            return std::nullopt;
        }
        vc::ConnectionList list;
        try {
            list = vc::ConnectionList::decoded(before->view());
        } catch (const QuorvaneError&) {
            return std::nullopt;
        }
        // std::erase returns how many it took out; with none there is nothing to write. Otherwise
        // the list goes back with its removed memos, among them the one forgetConnection kept just
        // before.
        if (std::erase(list.ids, connectionID) == 0) {
            return std::nullopt;
        }
        return list.encoded();
    });
}

std::string KeychainVerifiedCredentials::fingerprint(platform::ByteView credential) const {
    // What key() returns lives until the end of this statement, so the view into it stays valid
    // for the whole call; do not store the view and use it later. The fingerprints stay comparable
    // between runs as long as the stored key stays the same.
    return fingerprintUnder(key_.key()->view(), credential);
}

}  // namespace quorvane
