/*
 * Checks how a vault head is turned into bytes, signed, admitted and rebuilt, using heads and
 * seeded signers built by the shared support helpers. A head first becomes a list of strings, the
 * list becomes the canonical preimage, and both the chain digest and the signature are taken over
 * that preimage. Admission then judges a signed head by format, size, signature and the last
 * applied watermark. The rebuilding tests go the other way, from preimage bytes back to a head,
 * and expect nothing back unless the bytes are exactly what the head would encode to. JSON is a
 * separate form, used here for round trips and for measuring size.
 */
#include "QuorvaneCore/vaultsync/VaultHead.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {
namespace vault_head_tests {

using platform::Bytes;
using quorvane::testing::thrownBy;
using vaultsynctest::headAt;
using vaultsynctest::signerFromSeed;
using vaultsynctest::signHead;
using vaultsynctest::vaultNumber;

// The account that heads are signed and admitted under unless a test names another. It is one of
// the preimage strings, so a head signed under this value does not verify under a different one.
const std::string subject = "account-a";

// Gives each acknowledgement a time derived from its sequence number, so that two with different
// numbers differ in both fields: sequence 4 gives 1700000004. The key generation is fixed at 3.
VaultHeadAck ack(std::string device, std::int64_t seq) {
    return {std::move(device), 3, seq, std::string(64, 'a'), 1'700'000'000 + seq};
}

// --- Records, preimages and digests -------------------------------------------------

TEST(VaultHeadTest, PreimageIsTwelveStringsWithTheLowerCaseVaultAndDecimalNumbers) {
    // The preimage must keep its twelve strings whatever the number of acknowledgements, because
    // they enter it as one digest in field 9 and not one by one.
    for (std::size_t ackCount : {0u, 1u, 5u}) {
        auto head = headAt(vaultNumber(1), -3, 0, VaultHead::genesisPreviousDigest());
        // A negative time, like the key generation of -3 above, shows that numbers are written as
        // plain signed decimal, with a minus sign and no padding.
        head.writtenAt = -12;
        for (std::size_t i = 0; i < ackCount; ++i) {
            head.acks.push_back(ack("device-" + std::to_string(i), 1));
        }
        const auto fields = head.preimageFields(subject);
        ASSERT_EQ(fields.size(), 12u);
        EXPECT_EQ(fields[0], "quorvane.vault.head.v2");
        // The second string is the count of the strings that follow it: twelve in all, less the
        // tag and the count itself, is 10.
        EXPECT_EQ(fields[1], "10");
        EXPECT_EQ(fields[2], "1");
        EXPECT_EQ(fields[3], subject);
        EXPECT_EQ(fields[4], "7a1b2c3d-4e5f-4a6b-8c7d-000000000001");
        EXPECT_EQ(fields[5], "-3");
        EXPECT_EQ(fields[6], "0");
        EXPECT_EQ(fields[9], VaultHeadAck::digest(head.acks));
        EXPECT_EQ(fields[10], "-12");
        // The bytes that are signed and the digest that a later head points back to must come from
        // the same list, so a field added to one is bound by the other too.
        EXPECT_EQ(head.preimage(subject), CanonicalDigest::encode(fields));
        EXPECT_EQ(head.chainDigest(subject), CanonicalDigest::hex(fields));
    }
}

// The literal digests pin the stored format. The comparisons with CanonicalDigest alone would
// still pass if the canonical encoding changed on both sides, while the literals would not.
TEST(VaultHeadTest, DigestConstants) {
    EXPECT_EQ(VaultHeadAck::digest({}),
              "4fbdece8a498a41bb3e10662f80870ea853f8682c3ded91bd504ad77476430b5");
    // An empty list is not hashed as nothing: the tag is followed by a count of "0".
    EXPECT_EQ(VaultHeadAck::digest({}), CanonicalDigest::hex({"quorvane.vault.head.acks.v1", "0"}));
    EXPECT_EQ(VaultHead::genesisPreviousDigest(),
              "bf0490a74c5dcdc4b9557bd7c1fa78824cfc5fb6998de3bbda6332b16d5c3fc3");
    EXPECT_NE(VaultHead::genesisPreviousDigest(),
              CanonicalDigest::hex({"quorvane.vault.head.genesis.v1", "0"}));
}

// Two devices may be listed in either order without changing the digest, since the entries are
// sorted by device before hashing. The expected list shows the layout: tag, count "2", then
// device, key generation, sequence, digest and time for each entry.
TEST(VaultHeadTest, AcksDigestSortsByDeviceStably) {
    const auto a = ack("device-a", 1);
    const auto b = ack("device-b", 2);
    EXPECT_EQ(VaultHeadAck::digest({a, b}), VaultHeadAck::digest({b, a}));
    EXPECT_EQ(VaultHeadAck::digest({a, b}),
              CanonicalDigest::hex({"quorvane.vault.head.acks.v1", "2", "device-a", "3", "1",
                                    a.ackedHeadDigest, "1700000001", "device-b", "3", "2",
                                    b.ackedHeadDigest, "1700000002"}));
    // Two entries for the same device compare equal in the sort, which keeps them in the order
    // given. Swapping them therefore changes the digest, so the order of duplicates matters where
    // the order of distinct devices does not.
    const auto a2 = ack("device-a", 7);
    EXPECT_NE(VaultHeadAck::digest({a, a2}), VaultHeadAck::digest({a2, a}));

    // The same independence of order has to reach the head's preimage, or two parties holding one
    // set of acknowledgements in different orders could not verify the same signature.
    auto head = headAt(vaultNumber(1), 1, 1, VaultHead::genesisPreviousDigest());
    auto swapped = head;
    head.acks = {a, b};
    swapped.acks = {b, a};
    EXPECT_EQ(head.preimage(subject), swapped.preimage(subject));
}

// An acknowledgement carries neither the account nor the vault in its own fields, so both are
// passed in and become part of what is encoded. The "7" counts the strings after it, out of nine
// in all.
TEST(VaultHeadTest, AckPreimageBindsAccountAndVault) {
    const auto fields = ack("device-a", 4).preimageFields(subject, vaultNumber(2));
    EXPECT_EQ(fields, (std::vector<std::string>{"quorvane.vault.ack.v1", "7", subject,
                                                "7a1b2c3d-4e5f-4a6b-8c7d-000000000002",
                                                "device-a", "3", "4", std::string(64, 'a'),
                                                "1700000004"}));
}

// One head gives different digests and signatures under different accounts, so a signature made
// for account-a proves nothing for account-b.
TEST(VaultHeadTest, AccountSubjectSeparatesChainDigestsAndSignatures) {
    const auto signer = signerFromSeed(1);
    const auto verifier = signer.verifier();
    const auto head = headAt(vaultNumber(1), 1, 1, VaultHead::genesisPreviousDigest());
    EXPECT_NE(head.chainDigest("account-a"), head.chainDigest("account-b"));
    const auto signature = signer.sign(head.preimage("account-a"));
    EXPECT_EQ(signature.size(), 64u);
    EXPECT_TRUE(verifier.verify(signature, head.preimage("account-a")));
    EXPECT_FALSE(verifier.verify(signature, head.preimage("account-b")));
    EXPECT_FALSE(signerFromSeed(2).verifier().verify(signature, head.preimage("account-a")));

    // A signature one byte short or one byte long, and a key of only 5 bytes, must make verify
    // return false and not throw, so callers need handle just one kind of failure here.
    Bytes shorter(signature.begin(), signature.end() - 1);
    Bytes longer = signature;
    longer.push_back(0);
    EXPECT_FALSE(verifier.verify(shorter, head.preimage("account-a")));
    EXPECT_FALSE(verifier.verify(longer, head.preimage("account-a")));
    EXPECT_FALSE(VaultHeadSigVerifier(Bytes(5, 1)).verify(signature, head.preimage("account-a")));
}

// A watermark orders heads by key generation first and by sequence within it. Against generation
// 5, sequence 7, the pair 6/1 passes although its sequence is lower, 5/7 fails because equal is
// not greater, and 4/100 fails because no sequence makes up for an older generation.
TEST(VaultHeadTest, WatermarkAndDelta) {
    const VaultHeadWatermark mark{5, 7, "D"};
    EXPECT_TRUE(mark.admits(6, 1));
    EXPECT_TRUE(mark.admits(5, 8));
    EXPECT_FALSE(mark.admits(5, 7));
    EXPECT_FALSE(mark.admits(4, 100));

    EXPECT_TRUE((VaultHeadDelta{0, 0, false}).isEmpty());
    EXPECT_FALSE((VaultHeadDelta{0, 0, true}).isEmpty());
    EXPECT_FALSE((VaultHeadDelta{1, 0, false}).isEmpty());
    // Empty means exactly zero counts and no flag, so -1 is a change. The writer relies on this
    // when it decides which deltas to refuse.
    EXPECT_FALSE((VaultHeadDelta{0, -1, false}).isEmpty());
}

// Slashes are placed in the previous digest, a device name and the signature, so the size check
// covers the escaping in each. Bytes of 0xFB encode to "+/v7" for every three bytes, so the
// 64-byte signature alone holds 21 slashes.
TEST(VaultHeadTest, JsonFormRoundTripsAndSizesTheEscapedText) {
    auto head = headAt(vaultNumber(1), 2, 3, "a/b");
    head.acks = {ack("device/a", 1)};
    const auto signedHead = head.signedWith(Bytes(64, 0xFB));
    const nlohmann::json json = signedHead;
    EXPECT_EQ(json["head"]["vaultID"], "7A1B2C3D-4E5F-4A6B-8C7D-000000000001");
    EXPECT_EQ(json["signature"].get<std::string>().substr(0, 4), "+/v7");
    EXPECT_EQ(json.get<SignedVaultHead>(), signedHead);
    const std::string dumped = json.dump();
    // The encoder writes every solidus as "\/", one byte more than nlohmann's text.
    EXPECT_EQ(signedHead.byteCount(),
              static_cast<std::int64_t>(dumped.size() +
                                        std::count(dumped.begin(), dumped.end(), '/')));

    // The JSON writes the vault in upper case while the preimage uses lower case. Reading accepts
    // either, and both decode to the same head.
    auto lower = json;
    lower["head"]["vaultID"] = "7a1b2c3d-4e5f-4a6b-8c7d-000000000001";
    EXPECT_EQ(lower.get<SignedVaultHead>(), signedHead);
    // A missing field must be a decoding error and not a default value, since a head filled in
    // with defaults would no longer be the one that was signed.
    for (const char* key : {"writtenAt", "acks", "vaultID"}) {
        auto missing = json;
        missing["head"].erase(key);
        EXPECT_THROW(missing.get<SignedVaultHead>(), DecodingError) << key;
    }
    const VaultHeadWatermark mark{5, 7, "D"};
    EXPECT_EQ(nlohmann::json(mark).get<VaultHeadWatermark>(), mark);
}

// The writer name is not valid UTF-8 and so has no JSON form. The size then comes out above the
// limit instead of throwing, which lets a plain size comparison turn such a head away.
TEST(VaultHeadTest, AHeadThatCannotBeEncodedCountsAsTooLarge) {
    auto head = headAt(vaultNumber(1), 1, 1, VaultHead::genesisPreviousDigest());
    head.writerDeviceId = "\xff\xfe";
    EXPECT_GT(head.signedWith(Bytes(64, 0)).byteCount(), VaultHead::maximumBytes);
}

// --- Admission ----------------------------------------------------------------------

class VaultHeadAdmissionTest : public ::testing::Test {
  protected:
    VaultHeadSigSigner signer = signerFromSeed(9);
    VaultHeadSigVerifier verifier = signer.verifier();
    // Admission is told which formats are implemented. With only this one listed, a head of any
    // other format is refused as unimplemented.
    std::set<std::int64_t> formats{VaultHead::sliceAFormat};

    // Turns admission's throw into a value, so that tests can compare outcomes: nothing means
    // admitted. An exception of another type is not caught and fails the test.
    std::optional<VaultHeadRefusal> refusal(const SignedVaultHead& head,
                                            const std::optional<VaultHeadWatermark>& mark,
                                            const std::string& account = subject) {
        try {
            VaultHeadAdmission::admit(head, account, mark, verifier, formats);
            return std::nullopt;
        } catch (const VaultHeadRefusal& refused) {
            return refused;
        }
    }

    // A head padded through its writer so that its signed JSON is exactly `bytes` long.
    SignedVaultHead headOfSize(std::int64_t bytes) {
        // A solidus in the signature's base64 costs two bytes, so the padding is sized for
        // a signature without one and its last letter varied until the signature has none.
        auto head = headAt(vaultNumber(1), 1, 1, VaultHead::genesisPreviousDigest());
        // An all-zero signature encodes to base64 without a slash, so this is the size before
        // padding, with a signature that costs no escapes. The requested size must be larger than
        // this, because the unsigned padding is reduced by one below.
        const auto base = head.signedWith(Bytes(64, 0)).byteCount();
        const auto padding = static_cast<std::size_t>(bytes - base);
        const std::string writer = head.writerDeviceId + std::string(padding - 1, 'x');
        SignedVaultHead signedHead;
        // Each new last letter changes the preimage and so the signature, while the length stays
        // the same. With a fixed seed the same letter is found on each run; the expectation after
        // the loop fails if none of the 26 fits.
        for (char last = 'a'; last <= 'z'; ++last) {
            head.writerDeviceId = writer + last;
            signedHead = signHead(head, signer, subject);
            if (signedHead.byteCount() == bytes) {
                break;
            }
        }
        EXPECT_EQ(signedHead.byteCount(), bytes);
        return signedHead;
    }
};

// The limit is inclusive: 65536 bytes is admitted and 65537 is refused, with the actual size in
// the refusal.
TEST_F(VaultHeadAdmissionTest, SizeLimitAndFormatComeBeforeTheSignature) {
    EXPECT_EQ(refusal(headOfSize(65536), std::nullopt), std::nullopt);
    const auto large = refusal(headOfSize(65537), std::nullopt);
    ASSERT_TRUE(large);
    EXPECT_EQ(*large, VaultHeadRefusal::tooLarge(65537));
    EXPECT_EQ(large->errorDescription(),
              "A vault head of 65537 bytes is larger than this format allows.");

    // This head breaks three rules at once. Cutting the signature to 3 bytes shortens its base64
    // from 88 characters to 4, which leaves the head at 69916 bytes, still over the limit, with a
    // signature that cannot verify. The format refusal must win, so that the user is told to
    // update and not that the head is too large.
    auto upgraded = headOfSize(70000);
    upgraded.head.headFormat = VaultHead::sliceCFormat;
    upgraded.signature = Bytes(3, 0);
    const auto format = refusal(upgraded, std::nullopt);
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, VaultHeadRefusal::unimplementedFormat(2));
    EXPECT_EQ(format->errorDescription(),
              "This vault has been upgraded; update Quorvane on this computer.");
}

TEST_F(VaultHeadAdmissionTest, SignatureIsCheckedUnderTheAccountBeforeTheWatermark) {
    const auto head = signHead(headAt(vaultNumber(1), 5, 8, "E"), signer, "account-a");
    EXPECT_EQ(refusal(head, std::nullopt, "account-a"), std::nullopt);
    EXPECT_EQ(refusal(head, std::nullopt, "account-b"), VaultHeadRefusal::signatureInvalid());
    auto forged = head;
    forged.signature[0] ^= 1;
    // Against this watermark the head would also be a chain break, as it follows "E" and not "D".
    // Getting the signature refusal shows that nothing in an unverified head is compared with the
    // watermark first.
    EXPECT_EQ(refusal(forged, VaultHeadWatermark{5, 7, "D"}, "account-a"),
              VaultHeadRefusal::signatureInvalid());
    EXPECT_EQ(VaultHeadRefusal::signatureInvalid().errorDescription(),
              "A vault head did not verify against this vault's sequencer.");
}

TEST_F(VaultHeadAdmissionTest, WatermarkCases) {
    const VaultHeadWatermark mark{5, 7, "D"};
    struct Case {
        std::int64_t generation, seq;
        std::string previous;
        std::optional<VaultHeadRefusal> expected;
    };
    // Generation is judged before sequence, and sequence before the chain. Within generation 5 a
    // jump from 7 to 9 is admitted as long as the head names "D" as its predecessor, while 8
    // naming "E" breaks the chain. A newer generation starts afresh: 6/1 passes whatever it names.
    const std::vector<Case> cases = {
        {4, 100, "D", VaultHeadRefusal::lowerKeyGeneration(4, 5)},
        {5, 7, "D", VaultHeadRefusal::headSeqNotStrictlyGreater(7, 7)},
        {5, 9, "D", std::nullopt},
        {5, 8, "E", VaultHeadRefusal::chainBreak("D", "E")},
        {6, 1, "anything", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto head = signHead(headAt(vaultNumber(1), c.generation, c.seq, c.previous), signer,
                                   subject);
        EXPECT_EQ(refusal(head, mark), c.expected) << c.generation << "/" << c.seq;
        // With no head applied yet there is nothing to compare with, so even the heads refused
        // above are admitted on their signature alone.
        EXPECT_EQ(refusal(head, std::nullopt), std::nullopt) << "no watermark admits";
    }
    EXPECT_EQ(VaultHeadRefusal::chainBreak("D", "E").errorDescription(),
              "A vault head does not follow the last head this computer applied.");
}

// The time and writer served beside a head must equal the signed ones. When both differ, only the
// time is reported, because it is compared first.
TEST_F(VaultHeadAdmissionTest, ServedMatchesSignedNamesWrittenAtFirst) {
    const auto head = headAt(vaultNumber(1), 1, 1, "p");
    EXPECT_NO_THROW(VaultHeadAdmission::servedMatchesSigned(head, head.writtenAt, "sequencer"));
    const auto both = thrownBy<VaultHeadRefusal>(
        [&] { VaultHeadAdmission::servedMatchesSigned(head, head.writtenAt + 1, "other"); });
    EXPECT_EQ(both, VaultHeadRefusal::servedFieldDiffersFromSigned("writtenAt"));
    EXPECT_EQ(both.errorDescription(),
              "A vault head's writtenAt does not match the value its sequencer signed.");
    EXPECT_EQ(thrownBy<VaultHeadRefusal>([&] {
                  VaultHeadAdmission::servedMatchesSigned(head, head.writtenAt, "other");
              }),
              VaultHeadRefusal::servedFieldDiffersFromSigned("writerDeviceId"));
}

// --- Rebuilding a served head ------------------------------------------------------

TEST(VaultHeadRebuiltTest, AcceptsOnlyTheExactCanonicalPreimage) {
    // The preimage holds only a digest of the acknowledgements, so rebuilding needs the list
    // itself as a separate argument and checks it against that digest.
    auto head = headAt(vaultNumber(3), 5, 2, "prev");
    head.acks = {ack("device-a", 1), ack("device-b", 2)};
    const auto fields = head.preimageFields(subject);
    EXPECT_EQ(VaultHead::rebuilt(head.preimage(subject), subject, head.vaultID, head.acks), head);

    // A reordered list has the same sorted digest and is accepted. The rebuilt head keeps the
    // order it was given, so it is equal in its preimage but not in its list.
    auto reordered = head.acks;
    std::swap(reordered[0], reordered[1]);
    auto rebuilt = VaultHead::rebuilt(head.preimage(subject), subject, head.vaultID, reordered);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->acks, reordered);

    // Changes one string and encodes the list properly again, so a refusal is due to that string
    // and not to broken framing.
    auto with = [&](std::size_t index, std::string value) {
        auto changed = fields;
        changed[index] = std::move(value);
        return CanonicalDigest::encode(changed);
    };
    auto withThirteen = fields;
    withThirteen.push_back("extra");
    auto zeroPrefix = head.preimage(subject);
    zeroPrefix.insert(zeroPrefix.begin(), '0');
    // Several of these read as the right value in a lenient parser: "+5" and "05" are both 5, and
    // "010" is 10. They must still be refused, because a head has one encoding and its digest and
    // signature cover exactly those bytes. The last entry is one byte over the size limit.
    const std::vector<std::pair<std::string, Bytes>> refused = {
        {"upper-case vault", with(4, head.vaultID.toString())},
        {"plus sign", with(5, "+5")},
        {"leading zero", with(5, "05")},
        {"minus zero", with(6, "-0")},
        {"count 010", with(1, "010")},
        {"13 strings", CanonicalDigest::encode(withThirteen)},
        {"other account", with(3, "account-b")},
        {"acks digest", with(9, VaultHeadAck::digest({}))},
        {"length prefix with a leading zero", zeroPrefix},
        {"not a number", with(10, "soon")},
        {"oversized", Bytes(65537, '0')},
    };
    for (const auto& [name, bytes] : refused) {
        EXPECT_EQ(VaultHead::rebuilt(bytes, subject, head.vaultID, head.acks), std::nullopt)
            << name;
    }
    // Here the bytes are valid but the arguments are not theirs: first another vault, then an
    // empty list that does not match the acknowledgements digest.
    EXPECT_EQ(VaultHead::rebuilt(head.preimage(subject), subject, vaultNumber(4), head.acks),
              std::nullopt);
    EXPECT_EQ(VaultHead::rebuilt(head.preimage(subject), subject, head.vaultID, {}), std::nullopt);
}

}  // namespace vault_head_tests
}  // namespace quorvane
