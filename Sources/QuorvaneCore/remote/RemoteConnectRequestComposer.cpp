/*
 * Composes the request that asks one paired phone for a provider credential. compose checks the
 * contract, the thumbprint and the pin before it builds a summary, seals that for the chosen phone
 * and returns the request body together with the pending record. The returned composition keeps
 * the values agreed at that moment, and its two methods later derive the signing context and the
 * consumption request from them. The same request id, capability and schema id therefore run
 * through all these records.
 */
#include "QuorvaneCore/remote/RemoteConnectRequestComposer.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteSummaryComposer.hpp"
#include "QuorvaneCore/remote/RemoteSummarySealing.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

namespace {

constexpr const char* malformedThumbprintMessage =
    "This computer's kex thumbprint is malformed; re-pair before connecting from a phone.";
constexpr const char* nobodyMessage = "No phone is paired with this computer, so there is nobody to ask.";
constexpr const char* incoherentPinMessage =
    "A paired phone's pin record is incoherent; re-pair it before connecting.";
constexpr const char* noRecipientMessage = "A connect summary composed to no recipient.";

// Checks shape alone: 32 bytes are 256 bits, which at 6 bits a character take 43 characters
// without padding. The explicit ranges keep the test independent of the locale.
bool isBase64URLThumbprint(std::string_view text) {
    return text.size() == 43 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

}  // namespace

// The phone id comes from the chosen recipient, so RemoteConnectContextVerification::verify
// accepts the context only with a pin for that same phone. issuedAt is the caller's to supply, as
// the composition does not hold it as a plain member here.
RemoteConnectContext RemoteConnectRequestComposition::context(std::int64_t issuedAt) const {
    return {connectRequestID,      accountSubject, macDeviceID,          recipient.phoneDeviceID,
            contract.providerSlug, capability,     contract.fieldSchemaId, macKexThumbprint,
            issuedAt};
}

RemoteConnectConsumptionRequest RemoteConnectRequestComposition::consumptionRequest(
    std::string keychainAccount, UUID credentialVersion, Date expiresAt) const {
    // Filled by position in the struct's declared order; most members are strings, so a swap would
    // compile. The caller adds just the keychain account, credential version and expiry.
    return {connectRequestID,        accountSubject,        macDeviceID,
            recipient.phoneDeviceID, contract.providerSlug, capability,
            creation.connectionLabel, macKexThumbprint,     std::move(keychainAccount),
            credentialVersion,       expiresAt};
}

std::string RemoteConnectRequestComposer::freshConnectRequestID() {
    // Lowercased so the id has one spelling, whatever case toString uses.
    return platform::text::lowercased(UUID::random().toString());
}

std::string RemoteConnectRequestComposer::brokerRequestDigest(
    const std::string& provider, const std::string& capability, const std::string& fieldSchemaId,
    const std::string& connectionLabel, const std::string& projectName,
    const std::string& environmentName) {
    // Six values follow the "6", and their order is part of the digest. Neither the request id nor
    // a time goes in, so asking again with the same six values gives the same digest.
    return CanonicalDigest::hex({std::string(brokerDigestKind), "6", provider, capability,
                                 fieldSchemaId, connectionLabel, projectName, environmentName});
}

// Throws unsupported for a provider or contract it cannot word, invalidInput for a bad thumbprint,
// no phones or a bad pin, and storage when the summary reaches no recipient.
RemoteConnectRequestComposition RemoteConnectRequestComposer::compose(
    const Request& request, const std::vector<DevicePairingRecord>& recipients,
    RemotePresence presence, std::int64_t openPendingCount, std::int64_t issuedAt) {
    const auto contract = RemoteConnectContract::compiled(request.provider);
    if (!contract) {
        throw QuorvaneError::unsupported("This version of Quorvane cannot connect " +
                                         request.provider + " from a phone.");
    }
    const auto capabilities = contract->compiledCapabilities();
    // front() is reached only when there is exactly one capability. None or several leave wording
    // empty, and the request is refused rather than one being picked for the owner.
    const auto wording =
        capabilities.size() == 1 ? contract->wording(capabilities.front()) : std::nullopt;
    if (!wording) {
        throw QuorvaneError::unsupported(
            request.provider +
            "'s compiled connect contract does not name exactly one capability, so this computer "
            "cannot say what the owner would be asked for.");
    }
    const std::string& capability = capabilities.front();
    if (!isBase64URLThumbprint(request.macKexThumbprint)) {
        throw QuorvaneError::invalidInput(malformedThumbprintMessage);
    }
    if (recipients.empty()) {
        throw QuorvaneError::invalidInput(nobodyMessage);
    }
    // Asks the phone with the smallest device id, so the choice does not depend on list order: of
    // "b2" and "a1", "a1" is asked. The empty check above must come first, since dereferencing the
    // end iterator is undefined.
    const DevicePairingRecord& recipient = *std::min_element(
        recipients.begin(), recipients.end(),
        [](const DevicePairingRecord& a, const DevicePairingRecord& b) {
            return a.phoneDeviceID < b.phoneDeviceID;
        });
    // Checks the chosen phone alone; a bad pin stops the request and does not fall back to the
    // next phone.
    if (!recipient.isWellFormed()) {
        throw QuorvaneError::invalidInput(incoherentPinMessage);
    }

    RemotePublicationRequest summaryRequest;
    summaryRequest.pendingId = request.connectRequestID;
    summaryRequest.accountSubject = request.accountSubject;
    summaryRequest.macDeviceId = request.macDeviceID;
    summaryRequest.summaryClass = RemoteApprovalClass::connect;
    summaryRequest.agentState = request.agentState;
    summaryRequest.agentLabel = request.agentLabel;
    summaryRequest.agentClientId = request.agentClientID;
    summaryRequest.provider = contract->providerSlug;
    summaryRequest.connectionLabel = request.connectionLabel;
    summaryRequest.projectName = request.projectName;
    summaryRequest.environmentName = request.environmentName;
    summaryRequest.sensitivity = rawValue(request.sensitivity);
    summaryRequest.isProduction = request.isProduction;
    summaryRequest.operation = "connection.connect";
    summaryRequest.verb = "connect";
    // The wording the owner reads comes from the compiled contract, not from the caller's request.
    summaryRequest.effect = *wording;
    summaryRequest.trustClass = "ordinary";
    summaryRequest.custodyClass = RemoteCustodyClass::presenceRequired;
    summaryRequest.brokerDigestKind = std::string(brokerDigestKind);
    // Digests the same provider, capability, schema id and labels that the summary carries in its
    // own fields, so both must change together.
    summaryRequest.brokerRequestDigest =
        brokerRequestDigest(contract->providerSlug, capability, contract->fieldSchemaId,
                            request.connectionLabel, request.projectName, request.environmentName);
    summaryRequest.connect = RemoteConnectSection{contract->providerSlug, request.connectionLabel,
                                                  capability, contract->fieldSchemaId};

    // Computed once and given to both the summary and the pending record, so the two expire at the
    // same moment.
    const std::int64_t expiresAt = issuedAt + lifetimeSeconds;
    const RemotePublication publication = RemoteSummaryComposer::compose(
        summaryRequest, {recipient}, presence, openPendingCount, issuedAt, expiresAt);
    // front() on an empty list is undefined, so this check has to precede it. One recipient went
    // in, so the first entry is the one used.
    if (publication.perRecipient.empty()) {
        throw QuorvaneError::storage(noRecipientMessage);
    }
    // A reference into publication, which must stay alive until the summary is copied into the
    // result.
    const RemoteRecipientPublication& entry = publication.perRecipient.front();
    const RemoteSealedSummary sealed = RemoteSummarySealing::seal(entry);

    RemoteRetainedFieldLists retained;
    // Recorded under the phone's id before retained is moved into the pending record below.
    retained.record(entry.retainedVersion(), recipient.phoneDeviceID);

    RemoteConnectRequestCreation creation;
    creation.id = request.connectRequestID;
    creation.provider = contract->providerSlug;
    creation.capability = capability;
    creation.connectionLabel = request.connectionLabel;
    creation.summaryCiphertext = RemoteBase64URL::encode(sealed.envelope);
    creation.recipientDeviceId = recipient.phoneDeviceID;
    creation.recipientThumbprint = sealed.recipientThumbprint;
    // Counts the sealed bytes, not the base64url text sent: a 300-byte envelope becomes 400
    // characters, and byteLength stays 300.
    creation.byteLength = static_cast<std::int64_t>(sealed.envelope.size());

    // Braced initialisers run left to right and creation is moved first, so the later ones read
    // from request, recipient and contract instead. The pending record starts with the same
    // request id that creation carries.
    return {std::move(creation),
            RemotePendingPublication(request.connectRequestID, RemoteApprovalClass::connect,
                                     issuedAt, expiresAt, {recipient.phoneDeviceID},
                                     RemotePendingState::pending, std::move(retained),
                                     RemoteRepublishBudget(0, issuedAt, false)),
            entry.summary,
            recipient,
            *contract,
            capability,
            *wording,
            request.macKexThumbprint,
            request.accountSubject,
            request.macDeviceID,
            request.connectRequestID};
}

}  // namespace quorvane
