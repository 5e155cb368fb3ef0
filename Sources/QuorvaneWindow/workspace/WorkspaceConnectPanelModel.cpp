/*
 * Forwards the connect panel's operations to the WorkspaceModel it holds by reference, adapting
 * argument order and callback shapes on the way. Saving a protected item, verifying a connection
 * and one kind of vault item deletion also carry the token, read from `action` at the moment of
 * the call. Nothing is cached here, so the model must outlive this object.
 */
#include "QuorvaneWindow/workspace/WorkspaceConnectPanelModel.hpp"

#include <utility>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane {

// The model swaps in a new document when a reload finds a change, so don't keep this reference
// across an asynchronous step.
const QuorvaneMetadata& WorkspaceConnectPanelModel::state() const {
    return model_.state();
}

std::optional<std::vector<RecordedVerification>> WorkspaceConnectPanelModel::recordedVerifications()
    const {
    return model_.recordedVerifications();
}

void WorkspaceConnectPanelModel::readRecordedVerifications(
    Outcome<std::vector<RecordedVerification>> done) {
    // The model's callback carries no error, so the panel is given a null one even when the
    // optional is empty. `done` is called unchecked and must hold a function.
    model_.readRecordedVerificationsNow(
        [done = std::move(done)](std::optional<std::vector<RecordedVerification>> records) {
            done(std::move(records), nullptr);
        });
}

void WorkspaceConnectPanelModel::saveProtectedItem(const std::string& label, Provider provider,
                                                   platform::SecureBytes secret,
                                                   const std::string& prompt,
                                                   Outcome<VaultItem> done) {
    // The secret is moved on, not copied. The token goes before the prompt, and both are strings,
    // so swapping them would still compile.
    model_.saveProtectedItem(label, provider, std::move(secret), std::nullopt, std::nullopt,
                             std::move(done), token(), prompt);
}

void WorkspaceConnectPanelModel::createConnection(Provider provider, const VaultItem& item,
                                                  const std::string& label,
                                                  const std::optional<std::string>& region,
                                                  Outcome<Connection> done) {
    model_.createConnection(provider, item, label, region, std::move(done));
}

void WorkspaceConnectPanelModel::reconnectConnection(
    const Connection& connection, const std::optional<std::string>& region, const VaultItem& item,
    const std::optional<replacement::ReplacedCredential>& replaced, Outcome<Connection> done) {
    // The model takes `replaced` after the callback, the reverse of this method's order.
    model_.reconnectConnection(connection, region, item, std::move(done), replaced);
}

void WorkspaceConnectPanelModel::beginCredentialRotation(
    const UUID& connectionID, const VaultItem& item,
    const std::optional<replacement::ReplacedCredential>& replaced,
    Outcome<replacement::CredentialRotation> done) {
    model_.beginCredentialRotation(connectionID, item, std::move(done), replaced);
}

void WorkspaceConnectPanelModel::verifyConnection(const WrittenConnection& written,
                                                  std::function<void(std::exception_ptr)> done) {
    // The service is told which of the owner's actions this verification belongs to, so that
    // the passphrase typed for it may answer a prompt that tells nothing else.
    WrittenConnection named = written;
    // Overwrites whatever action the caller's value carried; with no action under way it becomes
    // empty.
    named.action = token();
    model_.verifyWrittenConnection(named, std::move(done));
}

void WorkspaceConnectPanelModel::rollBackCredentialRotation(
    const replacement::CredentialRotation& rotation, std::function<void()> done) {
    // `done` has no argument, so the caller can't tell from it whether the rollback succeeded.
    model_.rollBackCredentialRotation(rotation, std::move(done));
}

// With `stepOfTheAction` false the token sent is empty, even while an owner action is under way.
void WorkspaceConnectPanelModel::deleteOwnVaultItem(const OwnValues& own, Told done) {
    // A step of the owner's action only where it deletes the replaced credential as the broker
    // recorded it; any other deletion asks the owner.
    model_.deleteOwnVaultItem(own, own.stepOfTheAction ? token() : std::string(), std::move(done));
}

void WorkspaceConnectPanelModel::discardFailedConnectAttempt(const std::optional<UUID>& connectionID,
                                                             const std::optional<VaultItem>& saved,
                                                             const std::string& prompt,
                                                             const std::string& whose,
                                                             std::function<void()> done) {
    // The strings the model answers with are dropped; the panel learns only that the answer came.
    model_.discardFailedConnectAttempt(connectionID, saved, prompt, whose,
                                       [done](std::vector<std::string>) { done(); });
}

void WorkspaceConnectPanelModel::takeBackRefusedRows(const std::optional<UUID>& connectionID,
                                                     const std::optional<UUID>& vaultItemID,
                                                     std::function<void()> done) {
    model_.takeBackRefusedRows(connectionID, vaultItemID, std::move(done));
}

void WorkspaceConnectPanelModel::restoreSavedItemRow(const VaultItem& asSaved,
                                                     Outcome<VaultItem> done) {
    model_.restoreSavedItemRow(asSaved, std::move(done));
}

void WorkspaceConnectPanelModel::setSeededAllowedOperations(const UUID& connectionID,
                                                            std::set<Operation> operations) {
    // Replaces the connection's earlier set rather than merging: seeding two operations and then a
    // third leaves only the third. An empty set is stored too, which differs from no entry. The
    // model stops offering the seed once a binding names the connection.
    model_.setSeededAllowedOperations(connectionID, std::move(operations));
}

}  // namespace quorvane
