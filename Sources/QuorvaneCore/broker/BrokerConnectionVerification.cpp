#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/broker/VerificationReason.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace broker_connection_verification {

constexpr const char* noVerifier =
    "The Quorvane credential broker service has no way to ask providers to verify a "
    "connection.";
constexpr const char* connectionGone = "The connection is no longer in Quorvane.";
constexpr const char* itemUnavailable =
    "The connection's protected item is unavailable or being deleted.";
constexpr const char* itemChangedWhileVerifying =
    "The protected vault item changed or is being deleted.";
constexpr const char* changedWhileVerifying =
    "The connection or credential changed while verification was in progress.";

const VaultItem* findItem(const QuorvaneMetadata& document, const UUID& id) {
    auto found = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                              [&](const VaultItem& item) { return item.id == id; });
    return found == document.vaultItems.end() ? nullptr : &*found;
}

template <typename Document>
auto findConnection(Document& document, const UUID& id) -> decltype(&document.connections[0]) {
    auto found = std::find_if(document.connections.begin(), document.connections.end(),
                              [&](const Connection& connection) { return connection.id == id; });
    return found == document.connections.end() ? nullptr : &*found;
}

// The item exists, was made for no provider or for the connection's, and is not being
// deleted.
const VaultItem* usableItem(const QuorvaneMetadata& document, const Connection& connection) {
    const VaultItem* item = findItem(document, connection.vaultItemID);
    if (item == nullptr || (item->provider && *item->provider != connection.provider) ||
        MetadataRemoval::deletionReservation(item->id, document)) {
        return nullptr;
    }
    return item;
}

// A provider's name for an account as the broker's record keeps it: one bounded run, or
// nothing when nothing is left.
std::optional<std::string> keptName(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    std::string kept = platform::text::boundedRun(*name, VerifiedCredential::longestName);
    if (kept.empty()) {
        return std::nullopt;
    }
    return kept;
}

constexpr const char* replacedUnseen =
    "The credential this connection's vault item holds was replaced since Quorvane verified "
    "it, so nothing was recorded. Choose Verify again: its prompt shows the change.";

// What a verification would change of what the broker recorded for a connection, which its
// passphrase prompt tells the owner after the action, in words, by the broker's own records
// and the keychain's: a connection it never verified, another one it verified under a name
// that reads the same, another credential than the one recorded for the connection, one
// recorded for another connection, or another name than the one it was verified under.
// Nothing of the document's own account of past verifications is taken for it.
struct VerificationChange {
    // The prompt's lines for it: what changes, then what the records say of before and
    // after, then what the owner does if they made no change; none when nothing changes.
    std::vector<std::string> changes;
    std::vector<std::string> facts;
    std::vector<std::string> ending;
    // The broker's record of the connection; none when it has none.
    std::optional<VerifiedConnection> before;
    // Whether the rows reach the credential through another item or account than recorded.
    bool moved = false;
    // The fingerprint the prompt told the owner the connection reaches after it: the one
    // recorded for it when it names no change of credential. A value read that is not this
    // one (nor the one recorded for the connection) was not shown to the owner. None when
    // the prompt named none.
    std::optional<std::string> expected;
    // The change rows a flow of the window accounts for when the rows read are the ones it
    // wrote: that the connection is new, or reaches another credential (the one the flow
    // saved), and the row of a name other than the one it was verified under.
    std::vector<std::string> ownable;
    std::optional<std::string> renamed;
    // The keychain names the value as another item than the row does.
    bool misnamed = false;
};

// A record as a verification reads it: one that no longer reads names nothing, and the
// verification that passes replaces it, as it replaces a credential's own.
template <typename Read>
auto readable(const Read& read) -> decltype(read()) {
    try {
        return read();
    } catch (const QuorvaneError&) {
        return std::nullopt;
    }
}

// "“road-org” · 2026-12-31 15:29 UTC · fingerprint e769 379b 29e9 8fdf"
std::string recordedAs(const VerifiedConnection& record) {
    return quotedName(record.connectionLabel) + " \u00B7 " + ownerPromptMoment(record.verifiedAt) +
           " \u00B7 fingerprint " + VerifiedCredential::shown(record.fingerprint);
}

// A connection the credential under `account` was verified for, by its own record, which
// names the account and the value: "“broad” (2026-12-31 15:29 UTC)". What the document calls
// it is not asked.
std::vector<std::string> othersRecordedFor(const VerifiedCredentials& records,
                                           const std::string& account,
                                           const VerifiedCredential& credential,
                                           const UUID& connectionID) {
    std::vector<std::string> names;
    for (const CredentialVerifiedFor& use : credential.verifiedFor) {
        if (use.connectionID == connectionID) {
            continue;
        }
        const auto other = readable([&] { return records.connection(use.connectionID); });
        if (other && other->reachesThrough(use.vaultItemID, account) &&
            other->fingerprint == credential.fingerprint) {
            names.push_back(quotedName(other->connectionLabel) + " (" +
                            ownerPromptMoment(other->verifiedAt) + ")");
        }
    }
    return names;
}

// A verification of the connection recorded before the broker kept its records of
// connections, from the records of the document's credentials: it only ever describes, and
// one under another account than `account` is preferred, since that is what would change.
std::optional<VerifiedConnection> earlierRecord(const VerifiedCredentials& records,
                                                const QuorvaneMetadata& document,
                                                const UUID& connectionID,
                                                const std::string& account) {
    std::optional<VerifiedConnection> found;
    std::set<std::string> asked;
    for (const VaultItem& item : document.vaultItems) {
        if (!asked.insert(item.keychainAccount).second) {
            continue;
        }
        const std::optional<VerifiedCredential> credential =
            readable([&] { return records.record(item.keychainAccount); });
        if (!credential) {
            continue;
        }
        for (const CredentialVerifiedFor& use : credential->verifiedFor) {
            if (use.connectionID != connectionID) {
                continue;
            }
            if (!found || (found->keychainAccount == account && item.keychainAccount != account)) {
                found = VerifiedConnection{connectionID,       item.keychainAccount,
                                           use.vaultItemID,    credential->fingerprint,
                                           use.connectionLabel, use.verifiedAt,
                                           std::nullopt,       std::nullopt};
            }
        }
    }
    return found;
}

// The most connections with a name that reads like this one's a prompt names, the latest.
constexpr std::size_t mostLookAlikes = 3;

// The rows telling of other connections verified under a name that reads like this
// one's, latest first, one row for each name they were shown under, with each time and
// fingerprint: "another connection was verified as “road-org” · 2027-01-01 18:22 UTC ·
// fingerprint de40 …", "2 other connections were verified as “road-org” · … ; …". Records
// that differ only by their fingerprint read as one change, told once. At most
// mostLookAlikes names, and the latest mostLookAlikes verifications of each.
std::vector<std::string> lookAlikeRows(std::vector<VerifiedConnection> alike) {
    std::stable_sort(alike.begin(), alike.end(),
                     [](const auto& a, const auto& b) { return a.verifiedAt > b.verifiedAt; });
    struct Named {
        std::string shown;
        std::size_t count = 0;
        std::vector<std::string> times;
    };
    std::vector<Named> names;
    for (const VerifiedConnection& record : alike) {
        const std::string shown = quotedName(record.connectionLabel);
        auto named = std::find_if(names.begin(), names.end(),
                                  [&](const Named& each) { return each.shown == shown; });
        if (named == names.end()) {
            if (names.size() == mostLookAlikes) {
                continue;
            }
            named = names.insert(names.end(), Named{shown, 0, {}});
        }
        ++named->count;
        if (named->times.size() < mostLookAlikes) {
            named->times.push_back(ownerPromptMoment(record.verifiedAt) + " \u00B7 fingerprint " +
                                   VerifiedCredential::shown(record.fingerprint));
        }
    }
    std::vector<std::string> rows;
    for (const Named& named : names) {
        std::string row = named.count == 1
                              ? "another connection was verified as " + named.shown
                              : std::to_string(named.count) +
                                    " other connections were verified as " + named.shown;
        if (named.count > named.times.size()) {
            row += ", the latest " + std::to_string(named.times.size());
        }
        rows.push_back(row + " \u00B7 " + platform::text::joined(named.times, "; "));
    }
    return rows;
}

// Whether the broker forgot a record it kept of `connectionID` (the memo of removed
// connections names it).
bool forgottenUnder(const VerifiedCredentials& records, const UUID& connectionID) {
    const std::vector<RemovedConnection> removed = records.removedConnections();
    return std::any_of(removed.begin(), removed.end(), [&](const RemovedConnection& each) {
        return each.connectionID == connectionID;
    });
}

// The connections removed from Quorvane (whose records the broker forgot) under a name that
// reads as `name`, the latest first: "“road-org” · 2026-12-31 15:29 UTC · fingerprint …".
std::vector<std::string> removedReadAlike(const VerifiedCredentials& records,
                                          const std::string& name) {
    std::vector<RemovedConnection> alike;
    for (const RemovedConnection& removed : records.removedConnections()) {
        if (namesReadAlike(removed.connectionLabel, name)) {
            alike.push_back(removed);
        }
    }
    std::sort(alike.begin(), alike.end(), [](const auto& a, const auto& b) {
        return a.removedAt > b.removedAt;
    });
    std::vector<std::string> told;
    // A connection forgotten more than once (written back under its id, then removed again)
    // is one connection: told once, by its latest removal.
    std::set<UUID> toldOf;
    for (const RemovedConnection& removed : alike) {
        if (told.size() == mostLookAlikes) {
            break;
        }
        if (removed.connectionID && !toldOf.insert(*removed.connectionID).second) {
            continue;
        }
        told.push_back(quotedName(removed.connectionLabel) + " \u00B7 " +
                       ownerPromptMoment(removed.verifiedAt) + " \u00B7 fingerprint " +
                       VerifiedCredential::shown(removed.fingerprint));
    }
    return told;
}

// What the keychain says the value under `account` was saved as; unknown where it cannot
// say.
ValueNaming namingOf(SecretVault& vault, const std::string& account) {
    try {
        return vault.naming(account);
    } catch (const std::exception&) {
        return {};
    }
}

ValueNaming namingOf(SecretVault& vault, const VaultItem& item) {
    return namingOf(vault, item.keychainAccount);
}

// Whether the keychain names the value as another item than the row (another id or name):
// the row was pointed at a value saved for something else.
bool namedOtherwise(const ValueNaming& naming, const VaultItem& item) {
    return naming.kind == ValueNaming::Kind::named &&
           (naming.as.itemID != item.id || naming.as.itemName != item.label);
}

// The item the rows point at, by what the keychain keeps of it, never the document's name
// where the keychain has one: "vault item “CI token” stored 2026-12-30 10:12 UTC". A value
// saved before Quorvane named its values goes by the row's name, and says so.
std::string itemNamed(SecretVault& vault, const VaultItem& item) {
    const ValueNaming naming = namingOf(vault, item);
    std::string named = "vault item " + quotedName(naming.kind == ValueNaming::Kind::named
                                                       ? naming.as.itemName
                                                       : item.label);
    if (const std::optional<Date> stored = readable([&] { return vault.storedAt(item.keychainAccount); })) {
        named += " stored " + ownerPromptMoment(*stored);
    }
    if (naming.kind == ValueNaming::Kind::unnamed) {
        named += " \u00B7 saved before Quorvane named its values";
    }
    return named;
}

// What the rows reach now, by the item's keychain facts and the credential's record:
// "vault item “CI token” stored … · fingerprint … · account “octocat”".
std::string reachedNow(SecretVault& vault, const VaultItem& item,
                       const std::optional<VerifiedCredential>& target) {
    std::string reached = itemNamed(vault, item);
    if (!target) {
        return reached + " \u00B7 a credential Quorvane never verified";
    }
    reached += " \u00B7 fingerprint " + VerifiedCredential::shown(target->fingerprint);
    if (target->accountLogin) {
        reached += " \u00B7 account " + quotedName(*target->accountLogin);
    }
    return reached;
}

VerificationChange verificationChange(const VerifiedCredentials& records, SecretVault& vault,
                                      const QuorvaneMetadata& document,
                                      const Connection& connection, const VaultItem& item) {
    constexpr PromptRowTitle changeRow{"Change"};
    constexpr PromptRowTitle beforeRow{"Verified before"};
    constexpr PromptRowTitle nowRow{"Points at now"};
    constexpr PromptRowTitle alsoRow{"Also verified for"};
    VerificationChange change;
    change.before = readable([&] { return records.connection(connection.id); });
    const std::optional<VerifiedConnection> described =
        change.before ? change.before
                      : earlierRecord(records, document, connection.id, item.keychainAccount);
    const std::optional<VerifiedCredential> target =
        readable([&] { return records.record(item.keychainAccount); });
    const bool moved = described && !described->reachesThrough(item.id, item.keychainAccount);
    change.moved = moved;
    // Rows that reach the recorded value through another item or account: the same
    // credential, told as such.
    const bool sameCredential = moved && target && target->fingerprint == described->fingerprint;
    // The same rows, but the value under them is not the one recorded for the connection:
    // another connection's verification recorded another, or one of its own read one.
    std::optional<std::string> replacedBy;
    if (described && !moved) {
        if (target && target->fingerprint != described->fingerprint) {
            replacedBy = target->fingerprint;
        } else if (described->unconfirmedFingerprint &&
                   *described->unconfirmedFingerprint != described->fingerprint) {
            replacedBy = described->unconfirmedFingerprint;
        }
    }
    const bool joins = !described || (moved && !sameCredential);
    const std::vector<std::string> others =
        target && joins ? othersRecordedFor(records, item.keychainAccount, *target, connection.id)
                        : std::vector<std::string>{};
    const std::string name = keptName(connection.label).value_or(std::string());

    const std::string reached = reachedNow(vault, item, target);
    // What the rows reach now, and, on a row of its own so that no width cuts its times
    // short, the other connections the service verified that credential for.
    const auto pointsAtNow = [&](const std::string& now) {
        change.facts.push_back(nowRow.line(now));
        if (!others.empty()) {
            change.facts.push_back(alsoRow.line(platform::text::joined(others, ", ")));
        }
    };

    if (!described) {
        // Forgotten at a caller's word, it is not new: Quorvane verified it once and keeps
        // no record of it now, which is all it can say.
        change.changes.push_back(changeRow.line(
            forgottenUnder(records, connection.id)
                ? "Quorvane no longer keeps a record of this connection"
                : "this connection is new to Quorvane, which never verified it"));
        change.ownable.push_back(change.changes.back());
    }
    // Another connection the owner verified under a name that reads as this one's, whether
    // or not its row is still in the document: told when this connection takes the name,
    // new to the broker's records or renamed, not at each verification after the one that
    // told it. A record only the document's credentials keep is no record of the broker's
    // own, so its connection is still told.
    std::vector<VerifiedConnection> alike;
    const bool takesTheName =
        !change.before || !namesReadAlike(change.before->connectionLabel, name);
    for (const VerifiedConnection& recorded :
         takesTheName ? readable([&] { return std::optional(records.recordedConnections()); })
                            .value_or(std::vector<VerifiedConnection>{})
                      : std::vector<VerifiedConnection>{}) {
        if (recorded.connectionID != connection.id && namesReadAlike(recorded.connectionLabel, name)) {
            alike.push_back(recorded);
        }
    }
    for (const std::string& row : lookAlikeRows(std::move(alike))) {
        change.changes.push_back(changeRow.line(row));
    }
    // One removed from Quorvane, whose record the broker forgot, is told the same way: a
    // connection written back under its id or its name does not undo the removal unseen.
    // Who removed it the broker cannot know: any process that speaks as the window may ask.
    for (const std::string& removed :
         takesTheName ? removedReadAlike(records, name) : std::vector<std::string>{}) {
        change.changes.push_back(
            changeRow.line("a connection removed from Quorvane was verified as " + removed));
    }

    if (sameCredential) {
        change.changes.push_back(changeRow.line(
            "this connection reaches the credential Quorvane verified for it through another "
            "vault item"));
        change.ownable.push_back(change.changes.back());
        change.facts.push_back(beforeRow.line(recordedAs(*described)));
        change.facts.push_back(nowRow.line(reached + " \u00B7 the same credential"));
        change.expected = target->fingerprint;
    } else if (moved || replacedBy) {
        change.changes.push_back(changeRow.line(
            "this connection now points at another credential than the one Quorvane verified "
            "for it"));
        change.ownable.push_back(change.changes.back());
        change.facts.push_back(beforeRow.line(recordedAs(*described)));
        if (replacedBy) {
            change.facts.push_back(nowRow.line(
                "another value under the same " + itemNamed(vault, item) + " \u00B7 fingerprint " +
                VerifiedCredential::shown(*replacedBy)));
            change.expected = replacedBy;
        } else {
            pointsAtNow(reached);
        }
    } else if (!described) {
        if (!others.empty()) {
            change.changes.push_back(changeRow.line(
                "this connection now points at the credential Quorvane verified for " +
                platform::text::joined(others, ", ")));
            change.ownable.push_back(change.changes.back());
        }
        pointsAtNow(reached);
    } else if (!others.empty()) {
        change.changes.push_back(
            changeRow.line("this connection now points at the credential Quorvane verified for " +
                           platform::text::joined(others, ", ")));
        change.ownable.push_back(change.changes.back());
        pointsAtNow(reached);
    }
    if (change.before && !moved && !replacedBy) {
        change.expected = change.before->fingerprint;
    }
    // A row pointed at a value the keychain names as another item's: told by both names.
    const ValueNaming naming = namingOf(vault, item);
    if (namedOtherwise(naming, item)) {
        change.misnamed = true;
        change.changes.push_back(changeRow.line(
            "the vault item " + quotedName(item.label) + " points at the value Quorvane saved as " +
            quotedName(naming.as.itemName)));
    }
    if (described && described->connectionLabel != name) {
        change.changes.push_back(changeRow.line("this connection was verified as " +
                                                quotedName(described->connectionLabel) +
                                                " and is now named " + quotedName(name)));
        change.renamed = change.changes.back();
    }
    if (!change.changes.empty()) {
        change.ending.push_back(
            "If you made no change, cancel: nothing is recorded, and what agents could do "
            "through this connection stays as it was.");
        if (moved) {
            change.ending.push_back(
                "Then open the connection in Quorvane's window on this computer and choose "
                "Point it back.");
        }
    }
    return change;
}

// What the window's flow did, in the owner's words: the first line after the action, in
// place of the rows that would tell it as a change nobody named.
std::string ownersChange(const WrittenConnection& written, const Connection& connection,
                         const VaultItem& item) {
    const std::string name = quotedName(keptName(connection.label).value_or(std::string()));
    const bool replaces = written.flow == WrittenConnection::Flow::replaceCredential;
    std::string credential;
    switch (written.source) {
        case WrittenConnection::Source::entered:
            credential = replaces ? "the one you pasted" : "the credential you pasted";
            break;
        case WrittenConnection::Source::keyFile:
            credential = "the key file you chose";
            break;
        case WrittenConnection::Source::chosenItem:
            credential = "the vault item " + quotedName(item.label) + " you chose";
            break;
    }
    switch (written.flow) {
        case WrittenConnection::Flow::connect:
            return "Connects " + name + " with " + credential;
        case WrittenConnection::Flow::replaceCredential:
            return "Replaces the credential of " + name + " with " + credential;
        case WrittenConnection::Flow::reconnect:
            return "Reconnects " + name + " with " + credential;
    }
    return {};
}

// A verification of what the window's flow wrote, once its rows are known to be those: the
// rows that flow accounts for are told as the owner's own change, with no advice to undo it;
// what it does not account for (another connection verified under a name that reads the
// same, a name other than the one recorded) stays, with the advice to cancel, since the
// owner may have meant another connection than the one the prompt goes on to tell. True
// when nothing but the owner's own change is left to tell, so that the action's passphrase
// may answer the prompt.
bool tellAsTheOwnersOwn(VerificationChange& change, const WrittenConnection& written,
                        const Connection& connection, const VaultItem& item) {
    std::erase_if(change.changes, [&](const std::string& row) {
        return std::find(change.ownable.begin(), change.ownable.end(), row) != change.ownable.end();
    });
    const bool nothingElse = change.changes.empty();
    change.changes.insert(change.changes.begin(), ownersChange(written, connection, item));
    change.ending.clear();
    if (change.renamed) {
        change.ending.push_back(
            "If you made no change, cancel: nothing is recorded, and what agents could do "
            "through this connection stays as it was.");
    } else if (!nothingElse) {
        change.ending.push_back("If this is not the connection you meant, cancel.");
    }
    return nothingElse;
}

// "The vault item “Staging deploy token” points at the value Quorvane saved as “Deploy bot
// token”: …": the other item by the keychain's name, which no process of the owner's writes.
// A new connection's flow takes its connection back, and says so.
QuorvaneError misnamedRefusal(SecretVault& vault, const VaultItem& item,
                              const WrittenConnection& written) {
    return QuorvaneError::policyDenied(
        "The vault item " + quotedName(keptName(item.label).value_or(std::string())) +
        std::string(WrittenConnection::misnamedMark) +
        quotedName(keptName(namingOf(vault, item).as.itemName).value_or(std::string())) +
        ": another program changed its row. " +
        (written.flow == WrittenConnection::Flow::connect
             ? "Nothing was sent and no connection was kept."
             : "Nothing was sent."));
}

// A flow of the window verifies what it saved or chose: a row whose value the keychain names
// as another item is none of that, and is refused with nothing asked or sent.
void requireNamedAsWritten(const VerificationChange& change, const WrittenConnection* written,
                           SecretVault& vault, const VaultItem& item) {
    if (written != nullptr && change.misnamed) {
        throw misnamedRefusal(vault, item, *written);
    }
}

// Whether the broker's own records tie the value under the item's account to that item: the
// connection was verified through it, or the credential's record names the item as one it
// was verified through for some connection. Nothing of the document's account says so.
bool recordedThrough(const VerifiedCredentials& records, const Connection& connection,
                     const VaultItem& item) {
    const auto own = readable([&] { return records.connection(connection.id); });
    if (own && own->reachesThrough(item.id, item.keychainAccount)) {
        return true;
    }
    const auto credential = readable([&] { return records.record(item.keychainAccount); });
    return credential &&
           std::any_of(credential->verifiedFor.begin(), credential->verifiedFor.end(),
                       [&](const CredentialVerifiedFor& use) { return use.vaultItemID == item.id; });
}

// A flow of the window verifies a value as the item it chose: a value saved before Quorvane
// named its values, which no record of the broker's ties to that item, could be any other
// value the row was pointed at, so it is refused before anything is asked or sent. Its
// name is written by nobody: only a save of this build names a value.
void requireKnownAsTheItem(const WrittenConnection* written, SecretVault& vault,
                           const VerifiedCredentials& records, const Connection& connection,
                           const VaultItem& item) {
    if (written == nullptr || namingOf(vault, item).kind != ValueNaming::Kind::unnamed ||
        recordedThrough(records, connection, item)) {
        return;
    }
    throw QuorvaneError::policyDenied(
        quotedName(keptName(item.label).value_or(std::string())) +
        std::string(WrittenConnection::unnamedMark) +
        "Quorvane cannot tell that the value is that item's. Paste the token again to connect "
        "with it: Reveal on the item's row in Vault shows the token saved there.");
}

// "The connection “road-org” changed while Quorvane verified it: …", before anything was
// sent or, once the provider answered, before anything was recorded.
QuorvaneError rewrittenMeanwhile(const WrittenConnection& written, bool sent) {
    return QuorvaneError::policyDenied(
        "The connection " + quotedName(keptName(written.connectionLabel).value_or(std::string())) +
        std::string(WrittenConnection::rewrittenMark) + "another program rewrote it. " +
        // The flow takes back what it wrote, so nothing leads the owner to verify the
        // rewritten rows: a try of the flow again writes its own.
        (written.flow == WrittenConnection::Flow::connect
             ? (sent ? std::string("Nothing was recorded and no connection was kept. Try again.")
                     : std::string(WrittenConnection::takenBackNew))
             : (sent ? std::string("Nothing was recorded and your connection is as it was. Try "
                                   "again.")
                     : std::string(WrittenConnection::takenBack))));
}

// Whether the document's rows are exactly what the flow wrote: the connection under its id,
// name and provider, the item under its id, keychain account and version, and no binding
// through the connection but those the flow left.
bool namesWhatWasWritten(const QuorvaneMetadata& document, const WrittenConnection& written) {
    const Connection* connection = findConnection(document, written.connectionID);
    if (connection == nullptr || connection->vaultItemID != written.vaultItemID ||
        connection->label != written.connectionLabel ||
        connection->provider.rawValue() != written.provider) {
        return false;
    }
    const VaultItem* item = findItem(document, written.vaultItemID);
    if (item == nullptr || item->keychainAccount != written.keychainAccount ||
        item->credentialVersion != written.credentialVersion) {
        return false;
    }
    std::set<UUID> bindings;
    for (const Binding& binding : document.bindings) {
        if (binding.connectionID == written.connectionID) {
            bindings.insert(binding.id);
        }
    }
    return bindings == std::set<UUID>(written.bindingIDs.begin(), written.bindingIDs.end());
}

void requireWhatWasWritten(const QuorvaneMetadata& document, const WrittenConnection* written,
                           bool sent = false) {
    if (written != nullptr && !namesWhatWasWritten(document, *written)) {
        throw rewrittenMeanwhile(*written, sent);
    }
}

// The connection to verify and the item it reaches its credential through, or the refusal.
std::pair<Connection, VaultItem> verifiable(const QuorvaneMetadata& document,
                                            const UUID& connectionID) {
    const Connection* found = findConnection(document, connectionID);
    if (found == nullptr) {
        throw QuorvaneError::invalidInput(connectionGone);
    }
    const VaultItem* usable = usableItem(document, *found);
    if (usable == nullptr) {
        throw QuorvaneError::policyDenied(itemUnavailable);
    }
    return {*found, *usable};
}

// Where records kept before the broker listed its connections may lie: under the
// document's connections, and under those the records of its credentials name.
std::vector<UUID> earlierPlaces(const VerifiedCredentials& records,
                                const QuorvaneMetadata& document) {
    std::vector<UUID> ids;
    for (const Connection& connection : document.connections) {
        ids.push_back(connection.id);
    }
    std::set<std::string> asked;
    for (const VaultItem& item : document.vaultItems) {
        if (!asked.insert(item.keychainAccount).second) {
            continue;
        }
        if (const auto credential = readable([&] { return records.record(item.keychainAccount); })) {
            for (const CredentialVerifiedFor& use : credential->verifiedFor) {
                ids.push_back(use.connectionID);
            }
        }
    }
    return ids;
}

// Only looked at once, before the list is first written; from then on the list alone is read.
void listEarlierRecords(const VerifiedCredentials& records, const QuorvaneMetadata& document) {
    records.listEarlierConnectionsFrom([&] { return earlierPlaces(records, document); });
}

}  // namespace broker_connection_verification

using namespace broker_connection_verification;

std::vector<RecordedVerification> QuorvaneBroker::recordedVerifications() {
    const QuorvaneMetadata document = metadata_->load();
    listEarlierRecords(*verifiedCredentials_, document);
    std::vector<RecordedVerification> told = verifiedCredentials_->recordedVerifications();
    // A connection the records of the document's credentials name, verified before the
    // broker kept records of connections, is one it verified once: told as earlier, so the
    // window asks for one verification more of it and a first one of a connection no record
    // names. The document only says where to look; what is told is the records' own.
    std::set<UUID> named;
    for (const RecordedVerification& recorded : told) {
        named.insert(recorded.verifiedFor.connectionID);
    }
    std::set<std::string> asked;
    for (const VaultItem& item : document.vaultItems) {
        if (!asked.insert(item.keychainAccount).second) {
            continue;
        }
        const auto credential =
            readable([&] { return verifiedCredentials_->record(item.keychainAccount); });
        if (!credential) {
            continue;
        }
        for (const CredentialVerifiedFor& use : credential->verifiedFor) {
            if (named.insert(use.connectionID).second) {
                told.push_back({item.keychainAccount, use, std::nullopt, true, {}});
            }
        }
    }
    // The keychain's name of each value told, which the window names it by where it would
    // otherwise have only the document's: read here from the service's own files, where no
    // process of the owner's writes, once for each account.
    std::map<std::string, ValueNaming> names;
    for (RecordedVerification& recorded : told) {
        auto known = names.find(recorded.keychainAccount);
        if (known == names.end()) {
            known = names.emplace(recorded.keychainAccount,
                                  namingOf(*vault_, recorded.keychainAccount)).first;
        }
        recorded.valueNaming = known->second;
    }
    return told;
}

Connection QuorvaneBroker::verifyConnection(const UUID& connectionID) {
    return verify(connectionID, nullptr);
}

Connection QuorvaneBroker::verifyWrittenConnection(const WrittenConnection& written) {
    // The action's token is the broker's word, not the caller's: one it never drew on this
    // connection, or drew for another value, names no action, and every prompt goes to the
    // owner.
    WrittenConnection checked = written;
    if (!checked.action.empty()) {
        std::lock_guard guard(mutex_);
        const auto found = ownerActions_.find(checked.action);
        if (found == ownerActions_.end() ||
            (found->second && *found->second != checked.keychainAccount)) {
            checked.action.clear();
        } else {
            found->second = checked.keychainAccount;
        }
    }
    return verify(checked.connectionID, &checked);
}

std::string QuorvaneBroker::beginOwnerAction() {
    std::string token = platform::crypto::hex(platform::crypto::randomBytes(
        16, "Quorvane could not draw the random name of an owner action."));
    std::lock_guard guard(mutex_);
    // A window asks for one per flow; a connection that asks without end keeps the latest.
    constexpr std::size_t mostActions = 64;
    if (ownerActions_.size() >= mostActions) {
        ownerActions_.erase(ownerActions_.begin());
    }
    ownerActions_.emplace(token, std::nullopt);
    return token;
}

Connection QuorvaneBroker::verify(const UUID& connectionID, const WrittenConnection* written) {
    if (!verifier_ || !verificationProbe_) {
        throw QuorvaneError::unsupported(noVerifier);
    }
    const QuorvaneMetadata document = metadata_->load();
    // What the window's flow wrote is checked before anything is asked or read: rows
    // rewritten since are refused with nothing sent.
    requireWhatWasWritten(document, written);
    const std::pair<Connection, VaultItem> rows = verifiable(document, connectionID);
    const Connection& connection = rows.first;
    const VaultItem& item = rows.second;
    listEarlierRecords(*verifiedCredentials_, document);

    // What this verification would change of the broker's records is said first, before the
    // owner unlocks anything.
    VerificationChange change = verificationChange(*verifiedCredentials_, *vault_, document,
                                                   connection, item);
    // A row whose value the keychain names as another item is none a flow of the window wrote.
    requireNamedAsWritten(change, written, *vault_, item);
    requireKnownAsTheItem(written, *vault_, *verifiedCredentials_, connection, item);
    // The owner's passphrase for the action answers the prompt only when it tells nothing
    // but what that action wrote; any other change is put to the owner.
    const bool answersForTheAction =
        written != nullptr && tellAsTheOwnersOwn(change, *written, connection, item) &&
        !written->action.empty();
    std::vector<std::string> details = change.changes;
    details.insert(details.end(), change.facts.begin(), change.facts.end());
    details.insert(details.end(), change.ending.begin(), change.ending.end());

    // Set only by the provider's answer that the credential does not work, the one ending
    // that fails the verification. Any other (the owner cancelled or mistyped the
    // passphrase, no prompt could be shown, the provider could not be reached or gave no
    // verdict, a row changed meanwhile) leaves the connection, its evidence and the broker's
    // records as they were: a verification that proved nothing takes nothing away, so a
    // working connection keeps working and one pointed elsewhere can still be pointed back.
    bool refused = false;
    std::exception_ptr failure;
    try {
        std::optional<ConnectionVerification> verification;
        std::string fingerprint;
        {
            // The owner's proof is the unlocking of the credential; the value ends with
            // the provider's answer.
            std::optional<platform::PromptForOwnerAction> action;
            if (answersForTheAction) {
                action.emplace(written->action);
            }
            const VaultSecret secret =
                vault_->read(item.keychainAccount,
                              ownerPromptLines({connectionVerificationReason(connection)}, details));
            action.reset();
            // The document may have changed while the owner answered; the provider is
            // asked only about the item as it was found.
            const QuorvaneMetadata fresh = metadata_->load();
            requireWhatWasWritten(fresh, written);
            const VaultItem* current = findItem(fresh, item.id);
            if (current == nullptr || current->keychainAccount != item.keychainAccount ||
                current->credentialVersion != item.credentialVersion ||
                MetadataRemoval::deletionReservation(item.id, fresh)) {
                throw QuorvaneError::policyDenied(itemChangedWhileVerifying);
            }
            fingerprint = secret.withBytes(
                [&](platform::ByteView bytes) { return verifiedCredentials_->fingerprint(bytes); });
            // Another value than the prompt named: the owner was not shown this change.
            // Nothing is recorded of it but its fingerprint, for the next prompt to name. The
            // value recorded for the connection through the same rows is no unseen change
            // (a value replaced and then written back), and passing clears what was noted.
            const bool recordedValue = change.before && !change.moved &&
                                       fingerprint == change.before->fingerprint;
            if (change.expected && fingerprint != *change.expected && !recordedValue) {
                if (change.before && !change.moved) {
                    VerifiedConnection unseen = *change.before;
                    unseen.unconfirmedFingerprint = fingerprint;
                    verifiedCredentials_->keepConnection(unseen);
                }
                throw QuorvaneError::policyDenied(replacedUnseen);
            }
            try {
                verification = verifier_->verify(connection, item, secret);
            } catch (const QuorvaneError& error) {
                refused = error.kind() == QuorvaneError::Kind::authenticationFailed;
                throw;
            }
        }
        Connection stored;
        metadata_->update([&](QuorvaneMetadata& latest) {
            // Under the document's lock: nothing is recorded of rows rewritten meanwhile.
            requireWhatWasWritten(latest, written, true);
            Connection* target = findConnection(latest, connectionID);
            // The evidence is for the item this attempt read; a connection pointed at
            // another item meanwhile is not marked with it.
            if (target == nullptr || target->vaultItemID != connection.vaultItemID) {
                throw QuorvaneError::policyDenied(changedWhileVerifying);
            }
            const VaultItem* named = usableItem(latest, *target);
            const std::optional<Operation> probe = verificationProbe_(connection.provider);
            if (named == nullptr || !probe ||
                !verification->permits(*probe, *named, connection.provider, currentTime(),
                                       std::nullopt)) {
                throw QuorvaneError::policyDenied(changedWhileVerifying);
            }
            // What the provider said, kept where only the broker writes, before the
            // document is marked: the prompts name the credential by this record, whatever
            // the document comes to say. It names the connection and the vault item this
            // verification went through, and the connection by the name the owner's
            // passphrase prompt gave it: a request that reaches the credential any other
            // way is refused. Written only once the rows are known to be the ones read, and
            // under the document's lock, so an attempt whose rows changed records nothing.
            const std::string name = keptName(connection.label).value_or(std::string());
            VerifiedCredential record;
            record.provider = connection.provider.rawValue();
            record.accountID = keptName(verification->principalID);
            record.accountLogin = keptName(verification->principalLabel);
            record.verifiedAt = verification->verifiedAt;
            record.fingerprint = fingerprint;
            record.verifiedFor.push_back({connection.id, item.id, name, verification->verifiedAt});
            // From now on the connection reaches this credential alone, and its minutes count
            // from this record.
            verifiedCredentials_->recordVerification(
                item.keychainAccount, record,
                VerifiedConnection{connection.id, item.keychainAccount, item.id, fingerprint, name,
                                   verification->verifiedAt, verification->providerExpiresAt,
                                   std::nullopt});
            target->state = ConnectionState::verified;
            target->lastVerifiedAt = verification->verifiedAt;
            target->verification = verification;
            stored = *target;
        });
        return stored;
    } catch (...) {
        failure = std::current_exception();
    }
    // The secret is gone before anything else happens; the failure the owner sees is the
    // attempt's, not this marking's. A credential the provider refused loses its evidence,
    // so nothing is done through the connection until a verification passes again; the time
    // of the last one that passed stays, so the owner is not told that a connection used a
    // moment ago was never verified.
    if (refused) {
        try {
            metadata_->update([&](QuorvaneMetadata& latest) {
                if (Connection* target = findConnection(latest, connectionID)) {
                    target->state = ConnectionState::failed;
                    target->verification.reset();
                }
            });
        } catch (...) {
        }
    }
    std::rethrow_exception(failure);
}

}  // namespace quorvane
