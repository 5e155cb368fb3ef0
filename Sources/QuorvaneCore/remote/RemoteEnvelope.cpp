/*
 * Turns a plaintext into a fixed-size sealed envelope and back, and converts the records that
 * travel with it to and from JSON. Sealing pads first, encrypts the padded buffer, then writes the
 * version and suite bytes, the encapsulated key and the ciphertext in that order. Opening checks
 * the outer shape, cuts the envelope at the same offsets, decrypts, then strips the padding. Both
 * directions must be given the same info bytes, and the size tables in the header must agree with
 * this layout.
 */
#include "QuorvaneCore/remote/RemoteEnvelope.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

// Picks the smallest bucket that still leaves two bytes for the length prefix: 1022 bytes fit
// 1024, while 1023 move up to 2048. This relies on the buckets being listed in ascending order.
std::optional<std::size_t> RemoteEnvelopePadding::bucket(std::size_t plaintextLength) {
    for (std::size_t size : buckets) {
        if (plaintextLength <= size - 2) {
            return size;
        }
    }
    return std::nullopt;
}

platform::SecureBytes RemoteEnvelopePadding::pad(platform::ByteView plaintext) {
    const auto size = bucket(plaintext.size());
    if (!size || plaintext.size() > maximumPlaintextBytes) {
        throw QuorvaneError::invalidInput("credential_too_large");
    }
    platform::SecureBytes padded(*size);
    // unpad rejects any nonzero byte after the plaintext, so the tail has to be zero before the
    // copy.
    std::fill(padded.data(), padded.data() + padded.size(), std::uint8_t{0});
    // High byte first: 1500 bytes are stored as 5 and 220, which unpad reads back as 5 * 256 +
    // 220.
    padded.data()[0] = static_cast<std::uint8_t>(plaintext.size() >> 8);
    padded.data()[1] = static_cast<std::uint8_t>(plaintext.size() & 0xFF);
    std::copy(plaintext.begin(), plaintext.end(), padded.data() + 2);
    return padded;
}

platform::SecureBytes RemoteEnvelopePadding::unpad(platform::ByteView padded) {
    // Comes first because the reads of the two length bytes and the subtraction of 2 below need a
    // buffer of at least that size.
    if (std::find(buckets.begin(), buckets.end(), padded.size()) == buckets.end()) {
        throw QuorvaneError::invalidInput("A sealed payload is not one of the four bucket sizes.");
    }
    const std::size_t length = std::size_t{padded[0]} * 256 + padded[1];
    if (length > padded.size() - 2) {
        throw QuorvaneError::invalidInput("A sealed payload declares more plaintext than it carries.");
    }
    if (std::any_of(padded.begin() + 2 + static_cast<std::ptrdiff_t>(length), padded.end(),
                    [](std::uint8_t b) { return b != 0; })) {
        throw QuorvaneError::invalidInput("A sealed payload's padding is not zero.");
    }
    return platform::SecureBytes(padded.subspan(2, length));
}

bool RemoteSealedEnvelope::isWellFormed(platform::ByteView envelope) {
    const auto& sizes = RemoteEnvelopePadding::rawEnvelopeSizes;
    // The size test must stay first: it short-circuits, so an empty envelope is never indexed.
    return std::find(sizes.begin(), sizes.end(), envelope.size()) != sizes.end() &&
           envelope[0] == version && envelope[1] == suite;
}

platform::Bytes RemoteSealedEnvelope::seal(platform::ByteView recipientPublicKey,
                                           platform::ByteView info, platform::ByteView plaintext) {
    // Padding precedes the key check, so an oversized plaintext is reported even when the key is
    // also unusable.
    const auto padded = RemoteEnvelopePadding::pad(plaintext);
    if (!platform::crypto::p256IsValidPublicKey(recipientPublicKey)) {
        throw QuorvaneError::invalidInput("The recipient key is not a usable P-256 point.");
    }
    // The same info serves as HPKE info and as additional data; open repeats this, and a different
    // value there fails to decrypt.
    auto sealed = platform::crypto::hpkeSeal(recipientPublicKey, info, info, padded.view());
    platform::Bytes envelope(2 + sealed.encapsulatedKey.size() + sealed.ciphertext.size());
    envelope[0] = version;
    envelope[1] = suite;
    std::copy(sealed.encapsulatedKey.begin(), sealed.encapsulatedKey.end(), envelope.begin() + 2);
    std::copy(sealed.ciphertext.begin(), sealed.ciphertext.end(),
              envelope.begin() + 2 + static_cast<std::ptrdiff_t>(sealed.encapsulatedKey.size()));
    return envelope;
}

std::optional<platform::SecureBytes> RemoteSealedEnvelope::open(
    platform::ByteView envelope, platform::ByteView recipientPublicKey,
    const std::function<std::optional<platform::SecureBytes>(platform::ByteView)>& agree,
    platform::ByteView info) {
    if (!isWellFormed(envelope)) {
        return std::nullopt;
    }
    // The key occupies bytes 2 to 66 and the ciphertext starts at 67. For a 1107-byte envelope
    // that leaves 1040 bytes: the 1024-byte bucket and a 16-byte tag.
    auto padded = platform::crypto::hpkeOpen(recipientPublicKey, agree,
                                             envelope.subspan(2, encapsulatedKeySize), info, info,
                                             envelope.subspan(2 + encapsulatedKeySize));
    if (!padded) {
        return std::nullopt;
    }
    // Bad padding inside a payload that decrypted throws instead of returning empty, so callers
    // must handle both outcomes.
    return RemoteEnvelopePadding::unpad(padded->view());
}

// Version and suite get no keys of their own because they are the first two bytes of the envelope.
nlohmann::json RemoteSealedSummary::toJSON() const {
    return {{"phoneDeviceID", phoneDeviceID},
            {"envelope", platform::crypto::base64Encode(envelope)},
            {"recipientThumbprint", recipientThumbprint},
            {"isSensitive", isSensitive},
            {"sealedAt", sealedAt}};
}

RemoteSealedSummary RemoteSealedSummary::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields fields(value, "A sealed summary");
    auto envelope = platform::crypto::base64Decode(fields.text("envelope"));
    if (!envelope) {
        recordjson::fail("The key \"envelope\" must hold standard base64.");
    }
    // Values are matched to members by position, so reordering the struct's fields means
    // reordering this list; two swapped strings would still compile.
    return {fields.text("phoneDeviceID"), std::move(*envelope), fields.text("recipientThumbprint"),
            fields.boolean("isSensitive"),
            recordjson::readInteger(fields.require("sealedAt"), "sealedAt")};
}

nlohmann::json RemoteRoutingHeader::toJSON() const {
    return {{"summaryClass", rawValue(summaryClass)},   {"verb", verb},
            {"sensitivityBucket", sensitivityBucket},   {"presence", rawValue(presence)},
            {"expiresAt", expiresAt},                   {"openPendingCount", openPendingCount},
            {"requestDigest", requestDigest}};
}

RemoteRoutingHeader RemoteRoutingHeader::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields fields(value, "A routing header");
    auto summaryClass = remoteApprovalClass(fields.text("summaryClass"));
    auto presence = remotePresence(fields.text("presence"));
    // Unknown text is refused instead of falling back to the member defaults. The dereferences
    // below depend on fail not returning.
    if (!summaryClass || !presence) {
        recordjson::fail("A routing header holds a value this build does not know.");
    }
    return {*summaryClass,
            fields.text("verb"),
            fields.text("sensitivityBucket"),
            *presence,
            recordjson::readInteger(fields.require("expiresAt"), "expiresAt"),
            recordjson::readInteger(fields.require("openPendingCount"), "openPendingCount"),
            fields.text("requestDigest")};
}

}  // namespace quorvane
