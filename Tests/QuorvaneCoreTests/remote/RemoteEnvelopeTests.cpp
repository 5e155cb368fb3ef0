/*
 * Checks how plaintexts are padded to fixed bucket sizes, which sealed byte strings count as well
 * formed, how the routing header reads and writes JSON, and that sealing and opening undo each
 * other. Padding puts a two-byte big-endian length before the plaintext and fills the rest with
 * zeros, so a bucket holds two bytes less than its size. A sealed envelope is 83 bytes longer than
 * the bucket inside it, and the size checks rest on that sum.
 */
#include "QuorvaneCore/remote/RemoteEnvelope.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace remote_envelope_tests {

using Padding = RemoteEnvelopePadding;
using platform::Bytes;
namespace crypto = platform::crypto;

Bytes bytesOf(const platform::SecureBytes& secure) {
    return Bytes(secure.data(), secure.data() + secure.size());
}

std::string unpadError(const Bytes& padded) {
    return testing::errorOf([&] { Padding::unpad(padded); }).errorDescription();
}

TEST(RemoteEnvelope, PaddingBuckets) {
    // The length prefix of an empty plaintext is zero as well, so the whole bucket is zeros.
    const auto empty = bytesOf(Padding::pad({}));
    EXPECT_EQ(empty, Bytes(1024, 0));
    EXPECT_TRUE(Padding::unpad(empty).empty());
    struct Row {
        std::size_t length;
        std::size_t bucket;
    };
    // The prefix decides the edges: 1022 + 2 fills 1024 exactly, 1023 + 2 = 1025 moves up to 2048,
    // and 8190 + 2 fills the largest bucket.
    for (const Row& row : {Row{1022, 1024}, Row{1023, 2048}, Row{8190, 8192}, Row{0, 1024}}) {
        const Bytes plaintext(row.length, 0xAB);
        const auto padded = Padding::pad(plaintext);
        EXPECT_EQ(padded.size(), row.bucket) << row.length;
        EXPECT_EQ(Padding::bucket(row.length), row.bucket);
        EXPECT_EQ(bytesOf(Padding::unpad(padded.view())), plaintext);
    }
    // 8191 + 2 = 8193 fits no bucket. The size query answers with an empty optional, whereas
    // padding throws.
    EXPECT_FALSE(Padding::bucket(8191));
    const auto tooLarge = testing::errorOf([] { Padding::pad(Bytes(8191, 1)); });
    EXPECT_EQ(tooLarge.errorDescription(), "credential_too_large");
    EXPECT_EQ(tooLarge.kind(), QuorvaneError::Kind::invalidInput);
    // 300 is 0x012C, stored high byte first.
    const auto three = bytesOf(Padding::pad(Bytes(300, 7)));
    EXPECT_EQ(three[0], 0x01);
    EXPECT_EQ(three[1], 0x2C);

    EXPECT_EQ(unpadError(Bytes(1000, 0)), "A sealed payload is not one of the four bucket sizes.");
    Bytes overlong(1024, 0);
    // 0x03FF declares 1023 bytes, one more than the 1022 that follow the prefix.
    overlong[0] = 0x03;
    overlong[1] = 0xFF;
    EXPECT_EQ(unpadError(overlong), "A sealed payload declares more plaintext than it carries.");
    Bytes dirty(1024, 0);
    // A length of 10 covers indices 2 to 11, so index 12 is the first padding byte.
    dirty[1] = 10;
    dirty[12] = 0x01;
    EXPECT_EQ(unpadError(dirty), "A sealed payload's padding is not zero.");
    Bytes full(1024, 9);
    // 0x03FE declares 1022 bytes, which leaves no padding, so the nonzero fill is all plaintext.
    full[0] = 0x03;
    full[1] = 0xFE;
    EXPECT_EQ(Padding::unpad(full).size(), 1022u);
    // A short plaintext in a larger bucket reads back.
    Bytes roomy(4096, 0);
    roomy[1] = 1;
    roomy[2] = 'x';
    EXPECT_EQ(bytesOf(Padding::unpad(roomy)), Bytes{'x'});
}

TEST(RemoteEnvelope, SealedSummaryShapeAndHeader) {
    const auto envelope = [](std::size_t size, std::uint8_t a, std::uint8_t b) {
        Bytes bytes(size, 0);
        bytes[0] = a;
        bytes[1] = b;
        return RemoteSealedSummary{"p", bytes, "t", false, 1};
    };
    // 2131 is 2048 + 83. One byte less or more is refused, and so is a 2 in either of the first
    // two bytes.
    EXPECT_TRUE(envelope(2131, 1, 1).isWellFormed());
    EXPECT_FALSE(envelope(2130, 1, 1).isWellFormed());
    EXPECT_FALSE(envelope(2132, 1, 1).isWellFormed());
    EXPECT_FALSE(envelope(2131, 2, 1).isWellFormed());
    EXPECT_FALSE(envelope(2131, 1, 2).isWellFormed());
    EXPECT_EQ(Padding::rawEnvelopeSize(4096), 4179u);
    EXPECT_EQ(RemoteRoutingHeader::sensitivityBucketFor(false), "non_production");
    EXPECT_EQ(RemoteRoutingHeader::sensitivityBucketFor(true), "production");

    const auto summary = envelope(1107, 1, 1);
    EXPECT_EQ(RemoteSealedSummary::fromJSON(summary.toJSON()), summary);
    const RemoteRoutingHeader header{RemoteApprovalClass::provisioningSelection, "read",
                                     "non_production", RemotePresence::idle, 1900, 3,
                                     std::string(64, 'a')};
    const auto json = header.toJSON();
    EXPECT_EQ(json.size(), 7u);
    EXPECT_EQ(json["summaryClass"], "provisioning_selection");
    EXPECT_EQ(RemoteRoutingHeader::fromJSON(json), header);
    auto unknown = json;
    // A presence name that is not known makes decoding throw; it is not replaced by a default.
    unknown["presence"] = "away";
    EXPECT_THROW(RemoteRoutingHeader::fromJSON(unknown), DecodingError);
}

TEST(RemoteEnvelope, SealOpenEveryBucket) {
    const auto key = crypto::p256Generate();
    const Bytes publicKey = crypto::p256PublicKey(key);
    // Opening gets the key agreement as a function of the peer's public key, so the private key
    // itself is not passed to it.
    const auto agree = [&](platform::ByteView peer) { return crypto::p256SharedSecret(key, peer); };
    const Bytes info = platform::toBytes("2:ab");
    // These lengths reach all four buckets: 0 and 1022 use 1024, 1023 uses 2048, 3000 uses 4096
    // and 8190 uses 8192.
    for (std::size_t length : {0u, 1022u, 1023u, 3000u, 8190u}) {
        const Bytes plaintext(length, 0x5A);
        const auto sealed = RemoteSealedEnvelope::seal(publicKey, info, plaintext);
        EXPECT_TRUE(RemoteSealedEnvelope::isWellFormed(sealed)) << length;
        EXPECT_EQ(sealed.size(), Padding::rawEnvelopeSize(*Padding::bucket(length)));
        const auto opened = RemoteSealedEnvelope::open(sealed, publicKey, agree, info);
        ASSERT_TRUE(opened);
        EXPECT_EQ(bytesOf(*opened), plaintext);
        // The info string must match the one used for sealing. A mismatch gives an empty result,
        // as does the single flipped bit below.
        EXPECT_FALSE(RemoteSealedEnvelope::open(sealed, publicKey, agree, platform::toBytes("2:ac")));
        auto tampered = sealed;
        tampered.back() ^= 1;
        EXPECT_FALSE(RemoteSealedEnvelope::open(tampered, publicKey, agree, info));
    }
    // 65 bytes starting with 4 have the length and prefix of an uncompressed P-256 point, so a
    // check of those two alone would accept this key.
    EXPECT_EQ(testing::errorOf([&] { RemoteSealedEnvelope::seal(Bytes(65, 4), info, {}); }).kind(),
              QuorvaneError::Kind::invalidInput);
}

}  // namespace remote_envelope_tests
}  // namespace quorvane
