#pragma once

#include <map>
#include <optional>
#include <set>

#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/keychain/ValueNaming.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// Replacing the credential behind an existing provider connection, tentatively: the
// connection moves to another vault item and is unverified until that item is verified,
// and when it is not, the move is undone. The connection keeps its identity, label and
// bindings throughout. Its own namespace keeps it apart from the rotation with overlap,
// which shares nothing with it but the name.
namespace replacement {

// The credential a replacement (or a move to another region) replaces, fixed when the owner
// opened the panel for it: the one the broker's record names for the connection (the
// keychain account it was verified with, through the vault item it was verified through),
// or, where the broker keeps no record of the connection, the one the document named then.
// The rotation moves the connection off this and nothing else, and the deletion after it
// may remove only this, whatever the document comes to say meanwhile.
struct ReplacedCredential {
    UUID connectionID;
    // The connection's name as the panel showed it, for the refusal's words.
    std::string connectionLabel;
    UUID vaultItemID;
    std::string keychainAccount;
    // Whether the broker's record names it for the connection, and the connection's name as
    // that record has it. A record of the connection's id counts only where that name is
    // the one the owner sees on the row, in either canonical form: the row is any program's
    // to write, under any connection's id, and a name that only reads alike may be another
    // connection's own.
    bool recorded = false;
    std::string recordedAs;
    // Where the broker's record of the connection's id has it under another name than the
    // row's, however alike the two read: that name, and the keychain account the record
    // names. No record of this connection, so nothing is deleted; what is kept is told with
    // both names.
    std::optional<std::string> recordedUnder;
    std::string recordedUnderAccount;
    // Whether the document named it for the connection when the panel opened.
    bool namedWhenOpened = false;
    // The item's row as the document had it then, if it did: what the deletion after the
    // replacement knows of it.
    std::optional<VaultItem> item;
    // What the keychain names the value, as the broker service told it with its record;
    // unknown without a record.
    ValueNaming naming;
    // A move to another region replaces it, not a replacement: the refusal's way on says so.
    bool regionMove = false;

    // From the document and the broker's records as the window has them now; none when the
    // document has no such connection. Records the window never read count as none, and so
    // does a record of the connection's id under another name than the row's.
    static std::optional<ReplacedCredential> fixed(
        const UUID& connectionID, const QuorvaneMetadata& document,
        const std::optional<std::vector<RecordedVerification>>& records);

    // Throws the refusal (policy denied, one sentence with the way on) when the document's
    // connection no longer names this item under this account: "The connection “road-org”
    // changed while the panel was open: another program pointed it elsewhere. Nothing was
    // changed. …", or, where it named another already when the panel opened, that it does
    // not point at the credential Quorvane verified for it. Where the document has the
    // connection no longer, the refusal (invalid input) says so ("That connection no longer
    // exists, so there is nothing to replace.").
    void requireNamedBy(const QuorvaneMetadata& document) const;
    // What the two refusals say of the connection, by which a caller tells them.
    static constexpr std::string_view changedMark = " changed while the panel was open: ";
    static constexpr std::string_view elsewhereMark =
        " does not point at the credential Quorvane verified for it, ";
    static bool refusedAsPointedElsewhere(std::string_view message) {
        return message.find(changedMark) != std::string_view::npos ||
               message.find(elsewhereMark) != std::string_view::npos;
    }
    // How every refusal of a replacement or a move whose connection is gone begins.
    static constexpr std::string_view removedMark = "That connection no longer exists, ";
    static bool refusedAsRemoved(std::string_view message) {
        return message.starts_with(removedMark);
    }

    friend bool operator==(const ReplacedCredential&, const ReplacedCredential&) = default;
};

// What a flow of the window may delete of a credential it replaced or a value it saved: the
// item row as the flow knows it (as it saved it, or as it read it when the owner opened the
// panel), never as the document says now, and which of its values are the flow's though the
// keychain names none.
struct OwnValues {
    VaultItem asKnown;
    // What the owner is asked when the keychain wants the passphrase for the deletion.
    std::string prompt;
    // Whose rows another program changed, as the notice of what was kept ends: "the
    // replaced credential".
    std::string whose;
    // The accounts whose value the flow may delete though the keychain keeps no name for it:
    // the ones it saved itself, and the one the broker's record named for the replaced
    // connection. Any other value saved before values were named stays.
    std::set<std::string> unnamedOwn;
    // What the keychain names values as the flow knows it without asking (what it saved them
    // as, what the broker service told of a recorded one), for the notices of what was kept
    // where the deletion read no name of its own.
    std::map<std::string, ValueNaming> namings;
    // The deletion is a step of the panel's owner action, whose passphrase may answer its
    // prompt: only where it deletes the replaced credential as the broker recorded it.
    bool stepOfTheAction = false;
    // The replaced connection's name, where the broker's records named nothing for it when
    // the panel opened (never verified, forgotten, or not read): nothing is deleted then, and
    // each value is told kept by the keychain's name, read under the deletion's
    // authentication, since no record says the value was the connection's.
    std::optional<std::string> unrecordedFor;
    // With `unrecordedFor`, where the broker's record of the connection's id named it under
    // another name (ReplacedCredential::recordedUnder): that name, and the account the record
    // names, which is told kept as verified for that name, not this one.
    std::optional<std::string> recordedUnder;
    std::string recordedUnderAccount;
    // What the owner is told a deleted value was, after its keychain name: "the token you
    // replaced" ("Quorvane deleted “road-org credential”, the token you replaced."). Empty:
    // nothing is told of what went.
    std::string deletedAs;

    friend bool operator==(const OwnValues&, const OwnValues&) = default;
};

// What the owner reads of such a deletion: each value that went, by the keychain's name, and
// each that stayed, with why, or why the deletion did not complete.
struct DeletionTold {
    std::vector<std::string> deleted;
    std::vector<std::string> kept;

    friend bool operator==(const DeletionTold&, const DeletionTold&) = default;
};

// What undoes one replacement. It lives in memory only while the replacement is in
// progress and is never written to the document.
struct CredentialRotation {
    UUID connectionID;
    UUID previousVaultItemID;
    UUID newVaultItemID;
    ConnectionState previousState = ConnectionState::unverified;
    // Kept whole and put back whole: it was evidence for the previous credential only.
    std::optional<ConnectionVerification> previousVerification;
    std::optional<Date> previousVerifiedAt;
    // The previous item's row as the flow knew it (as it read it when the panel opened, or
    // when the rotation began where it was given nothing): what a deletion after the
    // replacement may remove, whatever the row comes to say meanwhile.
    std::optional<VaultItem> previousItem;

    friend bool operator==(const CredentialRotation&, const CredentialRotation&) = default;
};

// The two steps, each run by its caller inside one update of the metadata store so that
// its checks and its change happen together under the document's lock. A refusal is a
// QuorvaneError (invalid input or policy denied) with one sentence for the owner, and
// leaves the document exactly as it was.
struct CredentialRotationPlan {
    CredentialRotationPlan() = delete;

    // Switches the connection to the new item, unverified and without evidence, and
    // returns what undoes the switch. With `replaced`, only while the connection still
    // names that credential (ReplacedCredential::requireNamedBy), after the other refusals.
    static CredentialRotation begin(const UUID& connectionID, const UUID& newVaultItemID,
                                    QuorvaneMetadata& document,
                                    const std::optional<ReplacedCredential>& replaced = std::nullopt);
    // Puts the connection back on its previous item with its previous state, evidence and
    // verification time, unless it has moved on meanwhile or that item is gone.
    static void rollBack(const CredentialRotation& rotation, QuorvaneMetadata& document);
};

}  // namespace replacement
}  // namespace quorvane
