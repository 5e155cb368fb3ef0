/*
 * Takes one remote connect request from its sealed envelope to a stored and verified credential.
 * consume wraps run, which does the work as a fixed sequence: local checks, fetching the envelope,
 * checking the signature, opening, parsing, storing, verifying and reporting. The order matters,
 * since each step relies on what the earlier ones established and a refusal ends the sequence.
 * Refusals for pairing or presence stay local, while the later ones in run are also posted to the
 * account service. envelopeOpener builds a callback of the kind the constructor takes for the
 * opening step.
 */
#include "QuorvaneCore/remote/RemoteConnectConsumer.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCore/remote/RemoteEnvelope.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace connect_consumer_detail {

// Whole seconds since 1970, the fraction dropped toward zero.
std::int64_t wholeSeconds(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

// The label wins over the identifier whenever it is present. A label that is present but empty
// gives no hint, and the identifier is not tried.
std::optional<std::string> principalHint(const ConnectionVerification& verification) {
    const auto& chosen = verification.principalLabel ? verification.principalLabel
                                                     : verification.principalID;
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    // Cuts by grapheme rather than by byte, so a character made of several code points is not
    // split at the limit.
    return platform::text::graphemePrefix(*chosen, RemoteConnectResult::maximumPrincipalHintCharacters);
}

}  // namespace connect_consumer_detail

namespace ccd = connect_consumer_detail;

std::string RemoteConnectOutcome::ownerSentence() const {
    if (!failure) {
        return {};
    }
    // Only a failed verification can leave a credential behind, so the sentence saying so needs
    // both conditions. Other failures use the general sentence for their code.
    if (*failure == RemoteConnectFailure::verificationFailed && deletionFailed) {
        return std::string(stillStoredSentence);
    }
    // The qualification is needed: inside this member the plain name would find the member itself.
    return quorvane::ownerSentence(*failure);
}

// A locked, sleeping or unknown state counts as unable to prompt, so run refuses before it touches
// the envelope.
bool canPromptForPresence(RemotePresence presence) {
    return presence == RemotePresence::active || presence == RemotePresence::idle;
}

// The connections pointer may be null, and run then skips that report. The other four pointers are
// dereferenced without a test and must be set.
RemoteConnectConsumer::RemoteConnectConsumer(std::shared_ptr<RemoteConnectTransport> transport,
                                             std::shared_ptr<RemotePresenceProbe> presence,
                                             std::shared_ptr<RemoteConnectCustody> custody,
                                             std::shared_ptr<RemoteConnectVerifier> verifier,
                                             DevicePairingRecord pin,
                                             std::shared_ptr<RemoteConnectReporting> connections,
                                             OpenEnvelope openEnvelope)
    : transport_(std::move(transport)),
      presence_(std::move(presence)),
      custody_(std::move(custody)),
      verifier_(std::move(verifier)),
      pin_(std::move(pin)),
      connections_(std::move(connections)),
      openEnvelope_(std::move(openEnvelope)) {}

RemoteConnectOutcome RemoteConnectConsumer::consume(
    const RemoteConnectConsumptionRequest& request, const Connection& connection,
    const VaultItem& item, const QuorvaneMetadata& pairedIn, Date now,
    const std::function<void(const RemoteConnectTrace&)>& trace) const {
    RemoteConnectTrace steps;
    // This refusal is what the caller gets if run throws. The steps live outside the try, so
    // whatever run recorded before throwing still reaches the trace.
    RemoteConnectOutcome outcome = RemoteConnectOutcome::refused(RemoteConnectFailure::envelopeInvalid, false);
    try {
        outcome = run(request, connection, item, pairedIn, now, steps);
    } catch (...) {
        // Only an allocation can fail outside the guarded steps; nothing was stored then.
    }
    // Called once, after the outcome is settled. It sits outside the try, so an exception from the
    // callback reaches the caller.
    if (trace) {
        trace(steps);
    }
    return outcome;
}

RemoteConnectOutcome RemoteConnectConsumer::run(const RemoteConnectConsumptionRequest& request,
                                                const Connection& connection,
                                                const VaultItem& item,
                                                const QuorvaneMetadata& pairedIn, Date now,
                                                RemoteConnectTrace& trace) const {
    using F = RemoteConnectFailure;
    // Posts a refusal and builds the matching outcome. The flag is set before the call, so it
    // records that a post was attempted, not that it arrived.
    const auto report = [&](F failure, bool deletionFailed = false) {
        trace.resultPosted = true;
        try {
            transport_->reportConnectResult(request.connectRequestID,
                                            {false, std::nullopt, std::nullopt, wireResultCode(failure)});
        } catch (...) {
            // The outcome is the same whether or not the service took the post.
        }
        return RemoteConnectOutcome::refused(failure, true, deletionFailed);
    };

    // This refusal and the next return directly instead of through report: nothing is posted and
    // the envelope has not been requested.
    if (!RemoteDevicePairingPolicy::isServedAndPaired(pin_.phoneDeviceID, pairedIn)) {
        return RemoteConnectOutcome::refused(F::pairingRevoked, false);
    }
    if (!canPromptForPresence(presence_->currentPresence())) {
        return RemoteConnectOutcome::refused(F::presenceUnavailable, false);
    }
    // The expiry is exclusive: with now equal to expiresAt the request has already expired.
    // Checking before the fetch means that an expired request does not consume its envelope.
    if (!(now < request.expiresAt)) {
        return report(F::approvalExpired);
    }

    trace.consumeAttempted = true;
    std::optional<RemoteConsumedEnvelope> consumed;
    try {
        consumed = transport_->consumeEnvelope(request.connectRequestID);
    } catch (...) {
        return report(F::envelopeInvalid);
    }
    // An answer without an envelope is reported as already consumed, whereas a call that throws is
    // reported as an invalid envelope.
    if (!consumed) {
        return report(F::envelopeConsumed);
    }

    // Measures the encoded text first, so an oversized answer is refused before it is decoded.
    if (consumed->ciphertext.size() > RemoteConsumedEnvelope::maximumResponseBytes) {
        return report(F::envelopeInvalid);
    }
    const auto envelope = RemoteBase64URL::decode(consumed->ciphertext);
    if (!envelope || envelope->size() > RemoteConsumedEnvelope::maximumResponseBytes ||
        !RemoteSealedEnvelope::isWellFormed(*envelope)) {
        return report(F::envelopeInvalid);
    }

    // The contract is looked up by the request's provider, not by anything in the envelope. Its
    // schema, provider and field names are the yardstick for the checks below.
    const auto contract = RemoteConnectContract::compiled(request.providerSlug);
    if (!contract || !contract->permits(request.capability)) {
        return report(F::capabilityNotCompiled);
    }

    // Everything here comes from the request or the contract except issuedAt, which the service's
    // answer supplies. The signature is checked against these values before the envelope is
    // opened.
    const RemoteConnectContext context{request.connectRequestID, request.accountSubject,
                                       request.macDeviceID,      request.phoneDeviceID,
                                       request.providerSlug,     request.capability,
                                       contract->fieldSchemaId,  request.macKexThumbprint,
                                       consumed->issuedAt};
    const auto signature = RemoteBase64URL::decode(consumed->connectSignature);
    if (!signature || signature->size() != 64 ||
        !RemoteConnectContextVerification::verify(*signature, context, pin_)) {
        return report(F::connectSignatureInvalid);
    }

    const RemoteConnectEnvelopeInfo info{request.connectRequestID, request.accountSubject,
                                         request.macDeviceID,      request.providerSlug,
                                         request.phoneDeviceID,    request.macKexThumbprint,
                                         contract->fieldSchemaId};
    platform::SecureBytes opened;
    try {
        opened = openEnvelope_(*envelope, info);
    } catch (...) {
        return report(F::envelopeInvalid);
    }
    // Declared outside the try because the parsed values are needed after it. If parsing throws,
    // the opened buffer is cleared before the refusal is posted.
    std::optional<RemoteConnectPlaintext::Parsed> parsed;
    try {
        parsed = RemoteConnectPlaintext::parse(opened.view());
    } catch (...) {
        opened.clear();
        return report(F::envelopeInvalid);
    }
    // The values now live in their own zeroing secrets; the opened buffer goes at once.
    opened.clear();

    // The header inside the envelope is readable only now, and it must agree with the contract and
    // the requested capability before its fields are used.
    if (parsed->header.fieldSchemaId != contract->fieldSchemaId ||
        parsed->header.providerSlug != contract->providerSlug ||
        parsed->header.capability != request.capability) {
        return report(F::schemaMismatch);
    }
    // Comparing as sets ignores order but demands the same names. With a contract of one field, a
    // plaintext carrying that field and another is refused, and so is one missing it.
    const std::set<std::string> read(parsed->fieldNames.begin(), parsed->fieldNames.end());
    const std::set<std::string> expected(contract->fieldNames.begin(), contract->fieldNames.end());
    if (read != expected) {
        return report(F::unknownField);
    }
    // Only the contract's first field becomes the credential, so the contract must name at least
    // one: front on an empty list is undefined. The rest of the parsed plaintext is dropped before
    // anything is stored.
    const auto credential = parsed->secret(contract->fieldNames.front());
    parsed.reset();
    if (!credential || credential->byteCount() == 0) {
        return report(F::envelopeInvalid);
    }

    // The credential is stored before it is verified, so a failed verification has to undo the
    // store. If storing itself throws, no deletion is attempted.
    trace.keychainSaveAttempted = true;
    try {
        custody_->storeCredential(*credential, request.keychainAccount);
    } catch (...) {
        return report(F::storageFailed);
    }

    trace.verificationAttempted = true;
    std::optional<ConnectionVerification> verification;
    try {
        verification = verifier_->verify(connection, item, *credential);
    } catch (...) {
        // Undoes the store above. Whether the deletion failed travels through report into the
        // outcome, where ownerSentence uses it to choose its wording.
        trace.keychainDeleteAttempted = true;
        bool deletionFailed = false;
        try {
            custody_->deleteCredential(request.keychainAccount);
        } catch (...) {
            // The refusal stands; the owner is told the credential is still stored.
            deletionFailed = true;
        }
        return report(F::verificationFailed, deletionFailed);
    }

    // The credential is stored and verified by now, so a failed post is swallowed and neither
    // removes it nor changes the outcome. The report to connections below is treated the same way.
    trace.resultPosted = true;
    try {
        transport_->reportConnectResult(
            request.connectRequestID,
            {true, ccd::principalHint(*verification), ccd::wholeSeconds(verification->verifiedAt),
             std::nullopt});
    } catch (...) {
    }
    if (connections_) {
        trace.connectionReported = true;
        try {
            connections_->reportVerifiedConnection(pairedIn, connection, *verification);
        } catch (...) {
        }
    }
    // Moved only here, as both reports above still read the verification.
    return RemoteConnectOutcome::verified(std::move(*verification));
}

RemoteConnectConsumer::OpenEnvelope RemoteConnectConsumer::envelopeOpener(
    platform::Bytes recipientPublicKey,
    std::function<std::optional<platform::SecureBytes>(platform::ByteView)> agree) {
    // The returned function owns the public key and the agreement callback, so it can outlive this
    // call. It is given no private key and leaves that step to agree.
    return [recipientPublicKey = std::move(recipientPublicKey), agree = std::move(agree)](
               platform::ByteView envelope, const RemoteConnectEnvelopeInfo& info) {
        // The info is rebuilt from the request on each call and encoded canonically, so equal
        // fields give equal bytes.
        const auto infoBytes =
            CanonicalDigest::encode(RemoteApprovalDigests::connectEnvelopeInfoFields(info));
        auto opened = RemoteSealedEnvelope::open(envelope, recipientPublicKey, agree, infoBytes);
        // Turns an empty result into an exception, the form of failure run expects from its opener
        // and reports as an invalid envelope.
        if (!opened) {
            throw QuorvaneError::invalidInput(ownerSentence(RemoteConnectFailure::envelopeInvalid));
        }
        return std::move(*opened);
    };
}

}  // namespace quorvane
