/*
 * Checks how a write certificate is turned into signed bytes and in what order the verifier turns
 * one down. A Phone holds the approval key; its pin goes into the metadata document as the pairing
 * record, and its signature covers the certificate's preimage together with the account. The pin
 * and the signature must come from the same Phone, and a certificate changed after signing has to
 * be signed again, or a test meets signatureInvalid instead of the refusal it is after.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace {

using platform::Bytes;
using quorvane::testing::optionalErrorOf;
using Refusal = VaultWriteCertificateRefusal;
using Verifier = VaultWriteCertificateVerifier;

// Written in capitals on purpose: device ids are matched by exact text, and a later test uses the
// lowercase form as an unknown device.
const std::string phone = "8A8A8A8A-0000-4000-8000-00000000000A";
const std::string account = "acct_writes";

struct Phone {
    // Made anew for each Phone, so a signature from one does not verify against the pin of
    // another.
    platform::crypto::P256PrivateKey approval = platform::crypto::p256Generate();

    DevicePairingRecord pin(const std::string& id = phone) const {
        std::vector<Bytes> keys;
        for (int i = 0; i < 5; ++i) {
            keys.push_back(platform::crypto::p256PublicKey(platform::crypto::p256Generate()));
        }
        // The other four keys are unrelated to the signer. Verification can therefore succeed only
        // against the key in this position, and reading another slot would fail.
        keys[2] = platform::crypto::p256PublicKey(approval);
        return DevicePairingRecord::make(id, "Ada's phone", keys[0], keys[1], keys[2], keys[3],
                                         keys[4], Date{} + std::chrono::seconds(1'780'000'000), 1);
    }
    Bytes sign(const VaultWriteCertificate& certificate) const {
        return platform::crypto::p256Sign(approval, certificate.preimage(account));
    }
};

// The body digest is computed from the body given, so a test that serves other bytes gets a
// mismatch. The second digest is 64 capital "D"s, to show that the preimage keeps its case.
VaultWriteCertificate certificate(const Bytes& body, std::vector<VaultWriteCertificate::Pair> pairs = {}) {
    return VaultWriteCertificate{vaultsynctest::vaultNumber(1), 3, phone, 12,
                                 VaultWriteCertificate::bodyDigestOf(body), std::string(64, 'D'),
                                 std::move(pairs)};
}

// With no pairs in the target, the verifier compares the vault and the generation but leaves the
// certificate's records unchecked.
Verifier::Target targetOf(const VaultWriteCertificate& certificate) {
    return {certificate.vaultID, certificate.keyGeneration, std::nullopt};
}

TEST(VaultWriteCertificateTest, ThePreimageCountsItsFieldsAndKeepsThePairsInOrder) {
    auto bare = certificate({});
    auto fields = bare.preimageFields(account);
    // Ten fields with a stated count of "8": the count leaves out the leading tag and itself. The
    // last field is the number of pairs, "0" here.
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[0], "quorvane.vault.write.v2");
    EXPECT_EQ(fields[1], "8");
    EXPECT_EQ(fields[3], bare.vaultID.lowercased());
    EXPECT_EQ(fields[5], phone);
    EXPECT_EQ(fields[8], std::string(64, 'D'));
    EXPECT_EQ(fields[9], "0");
    EXPECT_EQ(bare.preimage(account), CanonicalDigest::encode(fields));

    // A pair adds two fields, its name and its number in decimal, so the total goes from 10 to 12
    // and the count from 8 to 10.
    auto one = certificate({}, {{"W1", -2}});
    fields = one.preimageFields(account);
    ASSERT_EQ(fields.size(), 12u);
    EXPECT_EQ(fields[1], "10");
    EXPECT_EQ(fields[10], "W1");
    EXPECT_EQ(fields[11], "-2");
    EXPECT_NE(certificate({}, {{"a", 1}, {"b", 2}}).preimage(account),
              certificate({}, {{"b", 2}, {"a", 1}}).preimage(account));

    // An empty body is a body: the digest of no bytes.
    EXPECT_EQ(VaultWriteCertificate::bodyDigestOf({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // The JSON form uses toString for the vault id while the preimage uses lowercase. A missing
    // pairs list is an error and is not read as an empty one, which would make it a different
    // certificate.
    const nlohmann::json json = one;
    EXPECT_EQ(json["vaultID"], one.vaultID.toString());
    EXPECT_EQ(json.get<VaultWriteCertificate>(), one);
    nlohmann::json missing = json;
    missing.erase("pairs");
    EXPECT_THROW(missing.get<VaultWriteCertificate>(), DecodingError);
}

TEST(VaultWriteCertificateTest, VerificationRefusesInItsOrder) {
    const Phone device;
    const Bytes body{1, 2, 3};
    const auto good = certificate(body, {{"w", 1}});
    const Bytes signature = device.sign(good);
    QuorvaneMetadata document;
    document.devicePairings = {device.pin()};
    auto refusalOf = [&](const VaultWriteCertificate& cert, const Bytes& sig, const Bytes& served,
                         const QuorvaneMetadata& doc, const Verifier::Target& target,
                         std::optional<std::int64_t> highest) {
        return optionalErrorOf<Refusal>(
            [&] { Verifier::verify(cert, sig, served, account, doc, target, highest); });
    };

    EXPECT_FALSE(refusalOf(good, signature, body, document, targetOf(good), std::nullopt));
    // The certificate's sequence number is 12. The highest one seen must be strictly lower: 11
    // passes, 12 is a replay, and nullopt means that none has been seen.
    EXPECT_FALSE(refusalOf(good, signature, body, document, targetOf(good), 11));
    EXPECT_EQ(refusalOf(good, signature, body, document, targetOf(good), 12),
              Refusal::deviceSeqReplay(12, 12));

    // The pairing record is still in the document, so the revocation has to be looked at first;
    // otherwise this write would pass.
    QuorvaneMetadata revoked = document;
    revoked.everRevokedDeviceIDs.insert(phone);
    EXPECT_EQ(refusalOf(good, signature, body, revoked, targetOf(good), std::nullopt),
              Refusal::revokedDevice(phone));

    // Signed again after the change, so the letter case of the id is all that is wrong.
    auto otherCase = good;
    otherCase.deviceId = "8a8a8a8a-0000-4000-8000-00000000000a";
    EXPECT_EQ(refusalOf(otherCase, device.sign(otherCase), body, document, targetOf(good), std::nullopt),
              Refusal::unpairedDevice(otherCase.deviceId));

    // The first record of the device decides, even when a later one is sound.
    QuorvaneMetadata illFormed;
    auto broken = device.pin();
    broken.pinGeneration = 0;
    illFormed.devicePairings = {broken, device.pin()};
    EXPECT_EQ(refusalOf(good, signature, body, illFormed, targetOf(good), std::nullopt),
              Refusal::unpairedDevice(phone));

    // The body before the signature, the signature before the replay.
    const Bytes wrongSignature(64, 7);
    EXPECT_EQ(refusalOf(good, wrongSignature, Bytes{9}, document, targetOf(good), std::nullopt),
              Refusal::bodyDigestMismatch());
    EXPECT_EQ(refusalOf(good, wrongSignature, body, document, targetOf(good), 100),
              Refusal::signatureInvalid());
    // Cutting to 63 or 0 bytes and padding with zeros to 65 or 70 must all be refused: the good
    // signature at the front does not help when the length is wrong.
    for (std::size_t size : {63u, 65u, 70u, 0u}) {
        Bytes resized = signature;
        resized.resize(size, 0);
        EXPECT_EQ(refusalOf(good, resized, body, document, targetOf(good), std::nullopt),
                  Refusal::signatureInvalid())
            << size;
    }
    // The digest names the right bytes and the signature is sound, but hex in capitals does not
    // match the computed lowercase text.
    auto upper = good;
    for (auto& c : upper.bodyDigest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(refusalOf(upper, device.sign(upper), body, document, targetOf(good), std::nullopt),
              Refusal::bodyDigestMismatch());
}

TEST(VaultWriteCertificateTest, ACertificateVouchesOnlyForTheVaultGenerationAndRecordsItNames) {
    const Phone device;
    const Bytes body{4};
    const auto good = certificate(body, {{"w", 1}});
    const Bytes signature = device.sign(good);
    QuorvaneMetadata document;
    document.devicePairings = {device.pin()};
    // One target differs in the vault, one in the generation and one in the number paired with
    // "w", 2 instead of 1. All three end in targetMismatch with the same text, although the
    // signature and the body are good.
    const std::vector<Verifier::Target> others = {
        {vaultsynctest::vaultNumber(2), 3, std::nullopt},
        {good.vaultID, 4, std::nullopt},
        {good.vaultID, 3, std::vector<VaultWriteCertificate::Pair>{{"w", 2}}},
    };
    for (const auto& target : others) {
        const auto refusal = optionalErrorOf<Refusal>(
            [&] { Verifier::verify(good, signature, body, account, document, target, std::nullopt); });
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->errorCase(), Refusal::Case::targetMismatch);
        EXPECT_EQ(refusal->errorDescription(),
                  "A write certificate names another vault or key generation.");
    }
    // When the target does list pairs, they have to equal those of the certificate, as they do
    // here.
    EXPECT_NO_THROW(Verifier::verify(good, signature, body, account, document,
                                     {good.vaultID, 3, good.pairs}, std::nullopt));

    // These texts are fixed sentences: neither the device id nor the sequence numbers passed in
    // appear in them.
    EXPECT_EQ(Refusal::unpairedDevice("x").errorDescription(),
              "A write arrived from a device this computer has not paired with.");
    EXPECT_EQ(Refusal::revokedDevice("x").errorDescription(),
              "A write arrived from a device you revoked, and was refused.");
    EXPECT_EQ(Refusal::deviceSeqReplay(1, 1).errorDescription(),
              "A write certificate was replayed and was refused.");
    EXPECT_EQ(Refusal::signatureInvalid().errorDescription(),
              "A write certificate did not verify against that device's pinned key.");
    EXPECT_EQ(Refusal::bodyDigestMismatch().errorDescription(),
              "A write certificate does not cover the records it was served with.");
}

}  // namespace
}  // namespace quorvane
