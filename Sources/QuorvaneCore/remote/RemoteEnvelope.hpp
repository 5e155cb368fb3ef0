#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// Every sealed payload is padded to one of four sizes, so its length says little about
// what it holds: a 2-byte big-endian length, the plaintext, then zeros. The padded
// buffer may hold a credential, so it lives in zeroing storage.
struct RemoteEnvelopePadding {
    RemoteEnvelopePadding() = delete;

    static constexpr std::array<std::size_t, 4> buckets = {1024, 2048, 4096, 8192};
    static constexpr std::size_t maximumPlaintextBytes = 8190;
    static constexpr std::array<std::size_t, 4> rawEnvelopeSizes = {1107, 2131, 4179, 8275};
    // version, suite, encapsulated key, tag
    static constexpr std::size_t envelopeOverhead = 83;

    static std::optional<std::size_t> bucket(std::size_t plaintextLength);
    static constexpr std::size_t rawEnvelopeSize(std::size_t bucket) {
        return bucket + envelopeOverhead;
    }
    // Throws QuorvaneError::invalidInput("credential_too_large") past 8190 bytes.
    static platform::SecureBytes pad(platform::ByteView plaintext);
    // Throws QuorvaneError::invalidInput: size, then declared length, then padding.
    static platform::SecureBytes unpad(platform::ByteView padded);
};

// The HPKE suite every sealed payload of this system uses: base mode, DHKEM(P-256,
// HKDF-SHA256), HKDF-SHA256, AES-256-GCM, one message. An envelope is the version and
// suite bytes, the 65-byte encapsulated key, then the ciphertext with its tag.
struct RemoteSealedEnvelope {
    RemoteSealedEnvelope() = delete;

    static constexpr std::uint8_t version = 1;
    static constexpr std::uint8_t suite = 1;
    static constexpr std::size_t encapsulatedKeySize = 65;

    // One of the four sealed sizes, opening with version and suite.
    static bool isWellFormed(platform::ByteView envelope);
    // Pads and seals; throws the padding error, or QuorvaneError::invalidInput when the
    // recipient key is not a usable point.
    static platform::Bytes seal(platform::ByteView recipientPublicKey, platform::ByteView info,
                                platform::ByteView plaintext);
    // Opens and unpads with `info` as both info and additional data. Absent for an envelope
    // that is not well formed or does not open; throws the unpadding errors.
    static std::optional<platform::SecureBytes> open(platform::ByteView envelope,
                                                     platform::ByteView recipientPublicKey,
                                                     const std::function<std::optional<platform::SecureBytes>(
                                                         platform::ByteView)>& agree,
                                                     platform::ByteView info);
};

// One phone's sealed summary.
struct RemoteSealedSummary {
    static constexpr std::uint8_t version = RemoteSealedEnvelope::version;
    static constexpr std::uint8_t suite = RemoteSealedEnvelope::suite;

    std::string phoneDeviceID;
    platform::Bytes envelope;
    std::string recipientThumbprint;
    bool isSensitive = false;
    std::int64_t sealedAt = 0;

    bool isWellFormed() const { return RemoteSealedEnvelope::isWellFormed(envelope); }

    // The five keys, the envelope in standard base64.
    nlohmann::json toJSON() const;
    // Throws DecodingError.
    static RemoteSealedSummary fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteSealedSummary&, const RemoteSealedSummary&) = default;
};

// What the account service may read of a publication.
struct RemoteRoutingHeader {
    RemoteApprovalClass summaryClass = RemoteApprovalClass::action;
    std::string verb;
    std::string sensitivityBucket;
    RemotePresence presence = RemotePresence::unknown;
    std::int64_t expiresAt = 0;
    std::int64_t openPendingCount = 0;
    std::string requestDigest;

    static std::string sensitivityBucketFor(bool isProduction) {
        return isProduction ? "production" : "non_production";
    }

    nlohmann::json toJSON() const;
    static RemoteRoutingHeader fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteRoutingHeader&, const RemoteRoutingHeader&) = default;
};

}  // namespace quorvane
