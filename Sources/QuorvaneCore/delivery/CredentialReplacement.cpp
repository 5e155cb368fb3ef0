#include "QuorvaneCore/delivery/CredentialReplacement.hpp"

#include <algorithm>
#include <string>

#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane::replacement {

namespace credential_replacement_detail {

Connection* connectionWithID(QuorvaneMetadata& document, const UUID& id) {
    const auto found = std::find_if(document.connections.begin(), document.connections.end(),
                                    [&](const Connection& row) { return row.id == id; });
    return found == document.connections.end() ? nullptr : &*found;
}

const VaultItem* itemWithID(const QuorvaneMetadata& document, const UUID& id) {
    const auto found = std::find_if(document.vaultItems.begin(), document.vaultItems.end(),
                                    [&](const VaultItem& row) { return row.id == id; });
    return found == document.vaultItems.end() ? nullptr : &*found;
}

}  // namespace credential_replacement_detail

using namespace credential_replacement_detail;

std::optional<ReplacedCredential> ReplacedCredential::fixed(
    const UUID& connectionID, const QuorvaneMetadata& document,
    const std::optional<std::vector<RecordedVerification>>& records) {
    const auto connection = std::find_if(document.connections.begin(), document.connections.end(),
                                         [&](const Connection& row) { return row.id == connectionID; });
    if (connection == document.connections.end()) {
        return std::nullopt;
    }
    ReplacedCredential replaced;
    replaced.connectionID = connection->id;
    replaced.connectionLabel = connection->label;
    const VaultItem* named = itemWithID(document, connection->vaultItemID);
    const RecordedVerification* record = nullptr;
    if (records) {
        for (const RecordedVerification& each : *records) {
            if (each.verifiedFor.connectionID == connectionID) {
                record = &each;
                break;
            }
        }
    }
    // The row's id says which record to look at, never that the record is of the connection
    // the owner sees: another program may have written another connection's row under this
    // name. Only a record under the row's own name does, in whichever canonical form either
    // is written. A name that only reads alike may be another connection's own (two kana
    // apart by a voicing mark, a letter and the same letter accented): that is told where a
    // name is taken, and says nothing of whose value this is.
    if (record != nullptr &&
        !platform::text::canonicallyEquivalent(record->verifiedFor.connectionLabel,
                                               connection->label)) {
        replaced.recordedUnder = record->verifiedFor.connectionLabel;
        replaced.recordedUnderAccount = record->keychainAccount;
        record = nullptr;
    }
    if (record != nullptr) {
        replaced.vaultItemID = record->verifiedFor.vaultItemID;
        replaced.keychainAccount = record->keychainAccount;
        replaced.recorded = true;
        replaced.recordedAs = record->verifiedFor.connectionLabel;
        replaced.naming = record->valueNaming;
    } else {
        replaced.vaultItemID = connection->vaultItemID;
        replaced.keychainAccount = named != nullptr ? named->keychainAccount : std::string();
    }
    replaced.namedWhenOpened = named != nullptr && named->id == replaced.vaultItemID &&
                               named->keychainAccount == replaced.keychainAccount;
    if (replaced.namedWhenOpened) {
        replaced.item = *named;
    } else if (const VaultItem* row = itemWithID(document, replaced.vaultItemID);
               row != nullptr && row->keychainAccount == replaced.keychainAccount) {
        replaced.item = *row;
    }
    return replaced;
}

void ReplacedCredential::requireNamedBy(const QuorvaneMetadata& document) const {
    const auto connection = std::find_if(document.connections.begin(), document.connections.end(),
                                         [&](const Connection& row) { return row.id == connectionID; });
    if (connection == document.connections.end()) {
        throw QuorvaneError::invalidInput(std::string(removedMark) + "so there is nothing to " +
                                          (regionMove ? "reconnect." : "replace."));
    }
    const VaultItem* item = itemWithID(document, connection->vaultItemID);
    if (connection->vaultItemID == vaultItemID && item != nullptr &&
        item->keychainAccount == keychainAccount) {
        return;
    }
    const std::string again = regionMove ? "change the region again" : "replace the credential again";
    if (namedWhenOpened) {
        throw QuorvaneError::policyDenied(
            "The connection " + quotedName(connectionLabel) + std::string(changedMark) +
            "another program pointed it elsewhere. Nothing was changed. Close this panel and "
            "choose Point it back on the connection's page, then " + again + ".");
    }
    throw QuorvaneError::policyDenied(
        "The connection " + quotedName(connectionLabel) + std::string(elsewhereMark) +
        "so Quorvane cannot tell which one " + (regionMove ? "it leaves" : "to replace") +
        ". Nothing was changed. Close this panel and choose Point it back or Verify again on "
        "the connection's page, then " + again + ".");
}

CredentialRotation CredentialRotationPlan::begin(const UUID& connectionID,
                                                 const UUID& newVaultItemID,
                                                 QuorvaneMetadata& document,
                                                 const std::optional<ReplacedCredential>& replaced) {
    Connection* connection = connectionWithID(document, connectionID);
    if (connection == nullptr) {
        throw QuorvaneError::invalidInput(std::string(ReplacedCredential::removedMark) +
                                          "so there is nothing to replace.");
    }
    const VaultItem* item = itemWithID(document, newVaultItemID);
    if (item == nullptr) {
        throw QuorvaneError::invalidInput("The new credential could not be found.");
    }
    // An item tied to no provider may stand behind any connection.
    if (item->provider && *item->provider != connection->provider) {
        throw QuorvaneError::invalidInput("Select a vault item created for " +
                                          connection->provider.title() + ".");
    }
    if (MetadataRemoval::deletionReservation(item->id, document)) {
        throw QuorvaneError::policyDenied("The new credential is being deleted.");
    }
    if (item->id == connection->vaultItemID) {
        throw QuorvaneError::invalidInput("That is already this connection's credential.");
    }
    // What the owner set out to replace, by the broker's records as the panel read them: a
    // connection pointed elsewhere meanwhile is not moved off what it points at now.
    if (replaced) {
        replaced->requireNamedBy(document);
    }
    CredentialRotation rotation{
        connection->id,    connection->vaultItemID,  item->id,
        connection->state, connection->verification, connection->lastVerifiedAt,
        std::nullopt};
    if (replaced) {
        rotation.previousItem = replaced->item;
    } else if (const VaultItem* previous = itemWithID(document, connection->vaultItemID)) {
        rotation.previousItem = *previous;
    }
    // The evidence went with the old credential: kept, it could let the new one act
    // before it was ever verified.
    connection->vaultItemID = item->id;
    connection->state = ConnectionState::unverified;
    connection->verification.reset();
    connection->lastVerifiedAt.reset();
    return rotation;
}

void CredentialRotationPlan::rollBack(const CredentialRotation& rotation,
                                      QuorvaneMetadata& document) {
    Connection* connection = connectionWithID(document, rotation.connectionID);
    if (connection == nullptr) {
        throw QuorvaneError::invalidInput(std::string(ReplacedCredential::removedMark) +
                                          "so its previous credential was left in place.");
    }
    // Another replacement or a reconnection has moved it on: that change stands.
    if (connection->vaultItemID != rotation.newVaultItemID) {
        throw QuorvaneError::policyDenied(
            "This connection changed while the panel was open, so it was left as it is.");
    }
    if (itemWithID(document, rotation.previousVaultItemID) == nullptr) {
        throw QuorvaneError::policyDenied(
            "The previous credential is gone, so the connection was left on the new one. "
            "Verify it or replace it again.");
    }
    connection->vaultItemID = rotation.previousVaultItemID;
    connection->state = rotation.previousState;
    connection->verification = rotation.previousVerification;
    connection->lastVerifiedAt = rotation.previousVerifiedAt;
}

}  // namespace quorvane::replacement
