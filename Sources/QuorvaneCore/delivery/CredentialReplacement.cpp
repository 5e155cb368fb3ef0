#include "QuorvaneCore/delivery/CredentialReplacement.hpp"

#include <algorithm>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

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

CredentialRotation CredentialRotationPlan::begin(const UUID& connectionID,
                                                 const UUID& newVaultItemID,
                                                 QuorvaneMetadata& document) {
    Connection* connection = connectionWithID(document, connectionID);
    if (connection == nullptr) {
        throw QuorvaneError::invalidInput(
            "That connection no longer exists, so there is nothing to replace.");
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
    CredentialRotation rotation{
        connection->id,    connection->vaultItemID,  item->id,
        connection->state, connection->verification, connection->lastVerifiedAt,
        std::nullopt};
    if (const VaultItem* previous = itemWithID(document, connection->vaultItemID)) {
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
        throw QuorvaneError::invalidInput(
            "That connection no longer exists, so its previous credential was left in place.");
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
