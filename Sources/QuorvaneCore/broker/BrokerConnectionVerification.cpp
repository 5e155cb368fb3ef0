#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/broker/VerificationReason.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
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

}  // namespace broker_connection_verification

using namespace broker_connection_verification;

std::vector<RecordedVerification> QuorvaneBroker::recordedVerifications() {
    const QuorvaneMetadata document = metadata_->load();
    std::vector<std::string> accounts;
    accounts.reserve(document.vaultItems.size());
    for (const VaultItem& item : document.vaultItems) {
        accounts.push_back(item.keychainAccount);
    }
    return verifiedCredentials_->recordedVerifications(accounts);
}

Connection QuorvaneBroker::verifyConnection(const UUID& connectionID) {
    if (!verifier_ || !verificationProbe_) {
        throw QuorvaneError::unsupported(noVerifier);
    }
    const QuorvaneMetadata document = metadata_->load();
    const Connection* found = findConnection(document, connectionID);
    if (found == nullptr) {
        throw QuorvaneError::invalidInput(connectionGone);
    }
    const Connection connection = *found;
    const VaultItem* usable = usableItem(document, connection);
    if (usable == nullptr) {
        throw QuorvaneError::policyDenied(itemUnavailable);
    }
    const VaultItem item = *usable;

    std::exception_ptr failure;
    try {
        std::optional<ConnectionVerification> verification;
        {
            // The owner's proof is the unlocking of the credential; the value ends with
            // the provider's answer.
            const VaultSecret secret = vault_->read(
                item.keychainAccount, ownerPromptLines({connectionVerificationReason(connection)}));
            // The document may have changed while the owner answered; the provider is
            // asked only about the item as it was found.
            const QuorvaneMetadata fresh = metadata_->load();
            const VaultItem* current = findItem(fresh, item.id);
            if (current == nullptr || current->keychainAccount != item.keychainAccount ||
                current->credentialVersion != item.credentialVersion ||
                MetadataRemoval::deletionReservation(item.id, fresh)) {
                throw QuorvaneError::policyDenied(itemChangedWhileVerifying);
            }
            verification = verifier_->verify(connection, item, secret);
            // What the provider said, kept where only the broker writes, before the
            // document is marked: the prompts name the credential by this record, whatever
            // the document comes to say. It names the connection and the vault item this
            // verification went through, and the connection by the name the owner's
            // passphrase prompt gave it: a request that reaches the credential any other
            // way is refused.
            VerifiedCredential record;
            record.provider = connection.provider.rawValue();
            record.accountID = keptName(verification->principalID);
            record.accountLogin = keptName(verification->principalLabel);
            record.verifiedAt = verification->verifiedAt;
            record.fingerprint = secret.withBytes(
                [&](platform::ByteView bytes) { return verifiedCredentials_->fingerprint(bytes); });
            record.verifiedFor.push_back({connection.id, item.id,
                                          keptName(connection.label).value_or(std::string()),
                                          verification->verifiedAt});
            verifiedCredentials_->keep(item.keychainAccount, record);
        }
        Connection stored;
        metadata_->update([&](QuorvaneMetadata& latest) {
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
    // attempt's, not this marking's. The evidence goes, so nothing is done through the
    // connection until a verification passes again; the time of the last one that passed
    // stays, so the owner is not told that a connection used a moment ago was never
    // verified.
    try {
        metadata_->update([&](QuorvaneMetadata& latest) {
            if (Connection* target = findConnection(latest, connectionID)) {
                target->state = ConnectionState::failed;
                target->verification.reset();
            }
        });
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

}  // namespace quorvane
