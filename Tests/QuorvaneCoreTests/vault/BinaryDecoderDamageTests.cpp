/*
 * Damages valid encodings at random and feeds them to three readers: vault membership, the
 * composite credential layout and RSA private key text. Each test builds one good sample and
 * damages a fresh copy of it in each round, so changes do not pile up across rounds. A reader may
 * refuse the bytes or accept what it can still read, and what it accepts is checked for a property
 * that must hold on damaged input too. The seeds are fixed, though the membership sample holds
 * random identifiers and so differs between runs.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/RSAPrivateKeyMaterial.hpp"
#include "QuorvaneCore/vault/VaultMembership.hpp"
#include "QuorvaneCoreTests/secrets/TestRSAKeys.hpp"
#include "QuorvanePlatform/Bytes.hpp"

// The byte formats read back from the keychain and from sealed records: damaged input
// ends in the reader's own refusal, never a crash or a read outside the buffer (the
// sanitizers watch every round).
namespace quorvane {
namespace binary_decoder_damage_tests {

using platform::Bytes;
using platform::ByteView;
using platform::UUID;

// `original` with one to four random changes: a byte overwritten, a run cut out, or a
// run copied from elsewhere.
Bytes damaged(const Bytes& original, std::mt19937& random) {
    Bytes bytes = original;
    const int changes = 1 + static_cast<int>(random() % 4);
    // An earlier cut can empty the buffer, and the remainder by a size of zero below would then be
    // undefined, so the loop stops early.
    for (int change = 0; change < changes && !bytes.empty(); ++change) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 3) {
            case 0:
                bytes[at] = static_cast<std::uint8_t>(random() % 256);
                break;
            case 1:
                // Cuts 1 to 16 bytes, clamped to the end: with 20 bytes, `at` 15 and a remainder
                // of 9, the end would be 25 and becomes 20, so 5 bytes go.
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(bytes.size(), at + 1 + random() % 16)));
                break;
            default: {
                const std::size_t from = random() % bytes.size();
                const std::size_t length = std::min<std::size_t>(8, bytes.size() - from);
                // The run is copied out first because a vector may not insert a range of its own
                // elements.
                Bytes run(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                          bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(),
                             run.end());
                break;
            }
        }
    }
    return bytes;
}

TEST(BinaryDecoderDamageTest, MembershipRefusesOrReadsAnAdmissibleMembership) {
    const VaultSecret identityKey(Bytes(32, 0x5A));
    VaultMembership membership;
    membership.add(VaultRecordSubject::vault(UUID::random()), identityKey);
    membership.add(VaultRecordSubject::folder(UUID::random()), identityKey);
    membership.add(VaultRecordSubject::item(UUID::random()), identityKey);
    const Bytes original = membership.encode();
    ASSERT_EQ(VaultMembership::decode(original), membership);

    std::mt19937 random(2203);
    for (int round = 0; round < 800; ++round) {
        const Bytes bytes = damaged(original, random);
        try {
            // What decodes was admitted entry by entry, so it encodes and decodes again.
            const VaultMembership read = VaultMembership::decode(bytes);
            EXPECT_EQ(VaultMembership::decode(read.encode()), read);
        } catch (const MembershipError&) {
        }
    }
}

TEST(BinaryDecoderDamageTest, CompositeLayoutStaysInsideTheEnvelope) {
    const VaultSecret envelope = CompositeCredential::envelope(
        CompositeCredentialKind::accessKeyPair,
        {{CompositeCredentialField::identifier, VaultSecret(platform::toBytes("AKIDEXAMPLE"))},
         {CompositeCredentialField::secret, VaultSecret(platform::toBytes("s3cr3t-value"))}});
    const Bytes original = envelope.withBytes([](ByteView b) { return Bytes(b.begin(), b.end()); });

    std::mt19937 random(1116);
    for (int round = 0; round < 2000; ++round) {
        const Bytes bytes = damaged(original, random);
        const auto entries = CompositeCredential::layout(bytes);
        // An empty result is the refusal here. The loop has no catch, so an exception would fail
        // the test.
        if (!entries) {
            continue;
        }
        for (const auto& entry : *entries) {
            // The offset comes first, since the subtraction on the next line is meaningful only
            // when the offset lies within the buffer. With 40 bytes and offset 30, a length of up
            // to 10 passes.
            EXPECT_LE(entry.offset, bytes.size());
            EXPECT_LE(entry.length, bytes.size() - entry.offset);
        }
    }
}

TEST(BinaryDecoderDamageTest, DamagedPrivateKeysAreRefusedCleanly) {
    auto key = testing::generateRSAKey();
    const std::string pem = testing::pkcs8PEM(key.get());
    const Bytes original(pem.begin(), pem.end());

    std::mt19937 random(7163);
    for (int round = 0; round < 400; ++round) {
        const Bytes bytes = damaged(original, random);
        try {
            // Damage can leave a key readable, for example when a byte is overwritten with its own
            // value, so reaching the callback is no failure. Only QuorvaneError counts as a
            // refusal.
            RSAPrivateKeyMaterialProbe::withPKCS1DER(bytes, [](ByteView der) {
                EXPECT_FALSE(der.empty());
                return 0;
            });
        } catch (const QuorvaneError&) {
        }
    }
}

}  // namespace binary_decoder_damage_tests
}  // namespace quorvane
