#include "QuorvaneCore/broker/Broker.hpp"

#include <string>

#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace broker_credential_evidence {

constexpr const char* otherAccountRefusal =
    "This connection names another account than the one Quorvane verified for its credential, "
    "so its vault item may point at another credential. Nothing was sent. Verify the "
    "connection again before using it.";
constexpr const char* otherCredentialRefusal =
    "The credential read is not the one Quorvane verified for this connection. Nothing was "
    "sent. Verify the connection again before using it.";

// A provider's name for an account, as long as a prompt's line gives it.
constexpr std::size_t shownName = 64;

bool differ(const std::optional<std::string>& row, const std::optional<std::string>& record) {
    return row && (!record || *row != *record);
}

}  // namespace broker_credential_evidence

namespace bce = broker_credential_evidence;

QuorvaneBroker::CredentialEvidence QuorvaneBroker::credentialEvidence(const Connection& connection,
                                                                      const VaultItem& item) const {
    CredentialEvidence evidence;
    evidence.record = verifiedCredentials_->record(item.keychainAccount);
    evidence.credential.provider = connection.provider.title();
    if (const auto& record = evidence.record) {
        // The row is the document's, the record the broker's: a row that names another
        // provider or account than the broker verified for this credential was copied from
        // another connection, and its approval would name a credential that is not the one
        // used.
        const auto& verification = connection.verification;
        const bool otherAccount =
            record->provider != connection.provider.rawValue() ||
            (verification && (bce::differ(verification->principalID, record->accountID) ||
                              (!verification->principalID && !record->accountID &&
                               bce::differ(verification->principalLabel, record->accountLogin))));
        if (otherAccount) {
            throw QuorvaneError::policyDenied(bce::otherAccountRefusal);
        }
        evidence.credential.verified = true;
        if (record->accountLogin) {
            evidence.credential.accountLogin =
                platform::text::boundedRun(*record->accountLogin, bce::shownName);
        }
        if (record->accountID) {
            evidence.credential.accountID =
                platform::text::boundedRun(*record->accountID, bce::shownName);
        }
        evidence.credential.verifiedAt = record->verifiedAt;
        evidence.credential.fingerprint = record->shownFingerprint();
    }
    evidence.sentence = RequestDigests::providerEvidenceDescription(evidence.record);
    return evidence;
}

void QuorvaneBroker::requireRecordedCredential(const VaultItem& item,
                                               const VaultSecret& credential) const {
    const auto record = verifiedCredentials_->record(item.keychainAccount);
    if (!record) {
        return;
    }
    const std::string fingerprint = credential.withBytes(
        [&](platform::ByteView bytes) { return verifiedCredentials_->fingerprint(bytes); });
    if (fingerprint != record->fingerprint) {
        throw QuorvaneError::policyDenied(bce::otherCredentialRefusal);
    }
}

std::vector<std::string> QuorvaneBroker::credentialPromptLines(const Connection& connection,
                                                              const VaultItem& item) const {
    const CredentialEvidence evidence = credentialEvidence(connection, item);
    const ApprovalCredential& credential = evidence.credential;
    std::string account = "Account: " + credential.provider + " \u00B7 ";
    if (!credential.verified) {
        return {account + "not verified by Quorvane"};
    }
    account += credential.accountLogin.value_or(credential.accountID.value_or("unknown account"));
    if (credential.accountLogin && credential.accountID) {
        account += " (id " + *credential.accountID + ")";
    }
    // The fingerprint first: it tells this credential from another, the time follows.
    return {account, "Credential: fingerprint " + credential.fingerprint.value_or(std::string()) +
                         " \u00B7 verified " + ownerPromptMoment(*credential.verifiedAt)};
}

}  // namespace quorvane
