#include "QuorvaneCore/broker/Broker.hpp"

#include <optional>
#include <string>

#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace broker_credential_evidence {

// Each refusal ends on the owner's way to a credential the broker can vouch for again: the
// window's verification, which the owner authenticates. A refusal keeps 240 characters.
constexpr const char* otherAccountRefusal =
    "This connection names another account than the one Quorvane verified for its credential, "
    "so its vault item may point at another credential. Nothing was sent. Open the connection "
    "in Quorvane's window and choose Verify again before using it.";
constexpr const char* otherCredentialRefusal =
    "The credential read is not the one Quorvane verified for this connection. Nothing was "
    "sent. Open the connection in Quorvane's window and choose Verify again before using it.";
constexpr const char* neverVerifiedRefusal =
    "Quorvane never verified the credential this connection's vault item names. Nothing was "
    "sent. Open the connection in Quorvane's window and choose Verify again before using it.";
// The connection's rows reach another credential than the one the broker's record says it
// verified the connection to reach: the way back is to point them back, or to verify what
// they point at now, which the verification's prompt shows as the change it is.
constexpr const char* pointsElsewhereRefusal =
    "This connection now points at another credential than the one Quorvane verified for it. "
    "Nothing was sent. Open the connection in Quorvane's window to point it back, or verify "
    "the credential it points at now.";
constexpr const char* notVerifiedHereRefusal =
    "Quorvane did not verify this credential for this connection and its vault item, or did "
    "before it recorded them. Nothing was sent. Open the connection in Quorvane's window and "
    "choose Verify again before using it.";

// A provider's name for an account, as long as a prompt's line gives it.
constexpr std::size_t shownName = 64;
// The owner's name for the credential's connection, as long as the Credential row gives
// it: the time of the verification that follows stays whole on the smallest screen.
constexpr std::size_t shownConnectionName = 24;

bool differ(const std::optional<std::string>& row, const std::optional<std::string>& record) {
    return row && (!record || *row != *record);
}

}  // namespace broker_credential_evidence

namespace bce = broker_credential_evidence;

QuorvaneBroker::CredentialEvidence QuorvaneBroker::credentialEvidence(const Connection& connection,
                                                                      const VaultItem& item,
                                                                      bool usesCredential) const {
    CredentialEvidence evidence;
    evidence.credential.provider = connection.provider.title();
    std::optional<VerifiedCredential> record = verifiedCredentials_->record(item.keychainAccount);
    // The broker's record of the connection names the one credential it reaches: the
    // document's rows are anyone's to rewrite, and a row pointed at another credential of the
    // same account would otherwise read as the usual one. The credential's own record must
    // still be of that value and name the connection.
    const std::optional<VerifiedConnection> reached =
        verifiedCredentials_->connection(connection.id);
    const CredentialVerifiedFor* verifiedFor =
        record ? record->verificationFor(connection.id, item.id) : nullptr;
    const char* refusal = nullptr;
    if (!reached) {
        refusal = record ? bce::notVerifiedHereRefusal : bce::neverVerifiedRefusal;
    } else if (!reached->reachesThrough(item.id, item.keychainAccount) || verifiedFor == nullptr ||
               record->fingerprint != reached->fingerprint) {
        refusal = bce::pointsElsewhereRefusal;
    }
    if (refusal != nullptr) {
        if (usesCredential) {
            throw QuorvaneError::policyDenied(refusal);
        }
        evidence.sentence = RequestDigests::providerEvidenceDescription(std::nullopt);
        return evidence;
    }
    // The row is the document's, the record the broker's: a row that names another provider
    // or account than the broker verified for this credential was copied from another
    // connection, and its approval would name a credential that is not the one used.
    const auto& verification = connection.verification;
    const bool otherAccount =
        record->provider != connection.provider.rawValue() ||
        (verification && (bce::differ(verification->principalID, record->accountID) ||
                          (!verification->principalID && !record->accountID &&
                           bce::differ(verification->principalLabel, record->accountLogin))));
    if (otherAccount) {
        throw QuorvaneError::policyDenied(bce::otherAccountRefusal);
    }
    ApprovalCredential& credential = evidence.credential;
    credential.verified = true;
    if (record->accountLogin) {
        credential.accountLogin = platform::text::boundedRun(*record->accountLogin, bce::shownName);
    }
    if (record->accountID) {
        credential.accountID = platform::text::boundedRun(*record->accountID, bce::shownName);
    }
    credential.name = platform::text::boundedRun(reached->connectionLabel, bce::shownName);
    credential.verifiedAt = reached->verifiedAt;
    credential.fingerprint = record->shownFingerprint();
    evidence.sentence = RequestDigests::providerEvidenceDescription(record);
    evidence.record = std::move(record);
    return evidence;
}

void QuorvaneBroker::requireRecordedCredential(const Connection& connection, const VaultItem& item,
                                               const VaultSecret& credential) const {
    const auto reached = verifiedCredentials_->connection(connection.id);
    if (!reached) {
        throw QuorvaneError::policyDenied(bce::neverVerifiedRefusal);
    }
    if (!reached->reachesThrough(item.id, item.keychainAccount)) {
        throw QuorvaneError::policyDenied(bce::pointsElsewhereRefusal);
    }
    const std::string fingerprint = credential.withBytes(
        [&](platform::ByteView bytes) { return verifiedCredentials_->fingerprint(bytes); });
    if (fingerprint != reached->fingerprint) {
        throw QuorvaneError::policyDenied(bce::otherCredentialRefusal);
    }
}

std::vector<std::string> QuorvaneBroker::credentialPromptLines(const Connection& connection,
                                                              const VaultItem& item) const {
    const CredentialEvidence evidence = credentialEvidence(connection, item);
    return credentialLines(evidence.credential);
}

std::vector<std::string> QuorvaneBroker::credentialLines(const ApprovalCredential& credential) {
    constexpr PromptRowTitle accountRow{"Account"};
    std::string account = credential.provider + " \u00B7 ";
    if (!credential.verified) {
        return {accountRow.line(account + "not verified by Quorvane")};
    }
    account += credential.accountLogin.value_or(credential.accountID.value_or("unknown account"));
    if (credential.accountLogin && credential.accountID) {
        account += " (id " + *credential.accountID + ")";
    }
    // The credential by the owner's own name for it when it was verified, then when: the
    // name tells the owner which of their credentials this is, and the time is kept whole.
    std::string named;
    if (credential.name && !credential.name->empty()) {
        named += quotedName(platform::text::boundedRun(*credential.name, bce::shownConnectionName)) +
                 " \u00B7 ";
    }
    named += "verified " + ownerPromptMoment(credential.verifiedAt.value_or(Date{}));
    std::vector<std::string> lines{accountRow.line(account),
                                   PromptRowTitle("Credential").line(named)};
    if (credential.fingerprint) {
        lines.push_back(PromptRowTitle("Fingerprint").line(*credential.fingerprint));
    }
    return lines;
}

}  // namespace quorvane
