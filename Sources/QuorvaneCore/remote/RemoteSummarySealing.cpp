/*
 * Encrypts a composed summary with HPKE to a phone's P-256 summary key, and opens such an envelope
 * with the matching private key. Both directions encode the envelope information through
 * infoBytes, so the opener has to supply the same six values the sealer used. seal takes the key,
 * the information and the plaintext from a publication that compose has filled. open goes the
 * other way: shape check, decryption, unpadding, then JSON decoding.
 */
#include "QuorvaneCore/remote/RemoteSummarySealing.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"

namespace quorvane {

namespace {

constexpr const char* unusableKeyMessage =
    "A paired phone's summary key is not a usable P-256 point; re-pair it before mirroring.";
constexpr const char* malformedEnvelopeMessage =
    "A sealed summary's version, suite or length is wrong.";
constexpr const char* unopenedMessage =
    "A sealed summary did not open with this key and envelope information.";

platform::Bytes infoBytes(const RemoteSummaryEnvelopeInfo& info) {
    return CanonicalDigest::encode(RemoteApprovalDigests::summaryEnvelopeInfoFields(info));
}

}  // namespace

RemoteSealedSummary RemoteSummarySealing::seal(const RemoteRecipientPublication& publication) {
    const DevicePairingRecord& recipient = publication.recipient;
    // envelopeInfo picks the thumbprint by the same flag. The two choices must stay in step, or
    // the envelope would name a key other than the one it is sealed to.
    const platform::Bytes& key =
        publication.isSensitive ? recipient.sum2PublicKey : recipient.sumPublicKey;
    if (!platform::crypto::p256IsValidPublicKey(key)) {
        throw QuorvaneError::invalidInput(unusableKeyMessage);
    }
    const RemoteSummaryEnvelopeInfo info = publication.envelopeInfo();
    const platform::Bytes plaintext = RemoteSummaryComposer::plaintext(publication.summary);

    RemoteSealedSummary sealed;
    sealed.phoneDeviceID = recipient.phoneDeviceID;
    sealed.envelope = RemoteSealedEnvelope::seal(key, infoBytes(info), plaintext);
    // The relay can see an envelope's size, so a size outside the list would tell it more than the
    // padding bucket.
    const auto& sizes = RemoteEnvelopePadding::rawEnvelopeSizes;
    if (std::find(sizes.begin(), sizes.end(), sealed.envelope.size()) == sizes.end()) {
        throw QuorvaneError::storage("A sealed summary is " +
                                     std::to_string(sealed.envelope.size()) +
                                     " bytes, which is not one of the four permitted sizes.");
    }
    sealed.recipientThumbprint = info.recipientThumbprint;
    sealed.isSensitive = publication.isSensitive;
    // The issue time rather than the clock at sealing, so it equals the time held in the envelope
    // information.
    sealed.sealedAt = publication.summary.issuedAt;
    return sealed;
}

RemoteApprovalSummary RemoteSummarySealing::open(
    const RemoteSealedSummary& sealed, const RemoteSummaryEnvelopeInfo& info,
    const platform::crypto::P256PrivateKey& recipientPrivateKey) {
    // Has to come first: the subspan calls below are valid only when the envelope holds at least 2
    // + encapsulatedKeySize bytes.
    if (!sealed.isWellFormed()) {
        throw QuorvaneError::invalidInput(malformedEnvelopeMessage);
    }
    const platform::Bytes additional = infoBytes(info);
    const platform::ByteView envelope = sealed.envelope;
    // Layout: two leading bytes, the encapsulated key, then the ciphertext up to the end.
    const auto padded = platform::crypto::hpkeOpen(
        recipientPrivateKey, envelope.subspan(2, RemoteSealedEnvelope::encapsulatedKeySize),
        additional, additional, envelope.subspan(2 + RemoteSealedEnvelope::encapsulatedKeySize));
    if (!padded) {
        throw QuorvaneError::invalidInput(unopenedMessage);
    }
    const platform::SecureBytes plaintext = RemoteEnvelopePadding::unpad(padded->view());
    // A view into plaintext, not a copy, so plaintext must stay alive until fromJSON returns.
    const auto bytes = plaintext.view();
    return RemoteApprovalSummary::fromJSON(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace quorvane
