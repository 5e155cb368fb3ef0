/*
 * Checks how a vault record is turned into a sealed box and back. Sealing checks the kind and then
 * the wire identifier, frames the plaintext with a four-byte length, pads it to a bucket of its
 * size class and encrypts it with AES-GCM. Account, vault, subject, key generation and revision
 * are bound in as authenticated data. Opening must be given the same context, and it reports a
 * wrong key, altered bytes and a bad frame as one and the same error. The tests work up from
 * kinds, buckets and identifiers to whole records and their JSON form.
 */
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace vault_record_envelope_tests {

namespace crypto = platform::crypto;
using platform::Bytes;
using platform::ByteView;
using platform::UUID;
using Case = VaultRecordError::Case;

// Parsed from upper case, while the record identifiers expected further down are lower case, so
// the tests also cover that conversion.
const UUID vaultID = UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF").value();
// The next value after vaultID, so the two share all but their last digits and a comparison of a
// prefix would confuse them.
const UUID otherVaultID = UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC96500").value();
const std::string account = "acct_7Qm2";
const std::string wireID = "0123456789abcdef0123456789abcdef";

VaultSecret secretOf(const Bytes& bytes) {
    return VaultSecret(bytes);
}

// Copies the bytes out of the callback so that a test can compare them after withBytes has
// returned.
Bytes bytesOf(const VaultSecret& secret) {
    return secret.withBytes([](ByteView bytes) { return Bytes(bytes.begin(), bytes.end()); });
}

// Gives the same bytes on each call, which lets a test rebuild the fixture's key with
// patterned(32). The values start 7, 38, 69 and repeat only after 256 bytes, so shifted or
// reordered data shows up.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<std::uint8_t>(index * 31 + 7);
    }
    return bytes;
}

// Supplies one valid subject per kind. Folder and item use otherVaultID so that their record
// identifier differs from the vault's own, and mixing up the two would change the authenticated
// data.
VaultRecordSubject subjectOf(VaultRecordKind kind) {
    switch (kind) {
        case VaultRecordKind::vault:
            return VaultRecordSubject::vault(vaultID);
        case VaultRecordKind::folder:
            return VaultRecordSubject::folder(otherVaultID);
        case VaultRecordKind::item:
            return VaultRecordSubject::item(otherVaultID);
        case VaultRecordKind::value:
            return VaultRecordSubject::value("3F2504E0-4F89-11D3-9A0C-0305E82C3301", otherVaultID);
        case VaultRecordKind::blob:
            return VaultRecordSubject::blob("attachment-1");
        case VaultRecordKind::tomb:
            break;
    }
    // The tomb subject is built from its two fields directly. Standing after the switch, this
    // return also gives the function a result on every path.
    return {VaultRecordKind::tomb, "gone"};
}

using quorvane::testing::thrownBy;

class VaultRecordEnvelopeTest : public ::testing::Test {
  protected:
    // 32 bytes, the key length of AES-256. AKeyTheCipherCannotUseIsASealFailure shows that 16
    // bytes are refused.
    VaultSecret key = secretOf(patterned(32));

    // The default generation 3 and revision 11 differ on purpose: both are 64-bit integers, so a
    // swap would compile and only the values would reveal it.
    VaultSealedRecord seal(const Bytes& plaintext, const VaultRecordSubject& subject,
                           std::int64_t keyGeneration = 3, std::int64_t revision = 11,
                           const std::string& id = wireID) const {
        return VaultRecordEnvelope::seal(secretOf(plaintext), key, account, vaultID, subject,
                                         keyGeneration, revision, id);
    }

    // Uses the same key, account and vault as seal, so a failure here comes from the record or the
    // subject a test passes in.
    Bytes open(const VaultSealedRecord& record, const VaultRecordSubject& subject) const {
        return bytesOf(VaultRecordEnvelope::open(record, key, account, vaultID, subject));
    }
};

// --- Vocabulary ----------------------------------------------------------------

TEST(VaultRecordKind, RawValuesSizeClassesAndOrder) {
    struct Row {
        VaultRecordKind kind;
        std::string raw;
        VaultRecordSizeClass sizeClass;
        bool sliceA;
    };
    const std::vector<Row> rows = {
        {VaultRecordKind::vault, "vault", VaultRecordSizeClass::vault, true},
        {VaultRecordKind::folder, "folder", VaultRecordSizeClass::metadata, true},
        {VaultRecordKind::item, "item", VaultRecordSizeClass::metadata, true},
        {VaultRecordKind::value, "value", VaultRecordSizeClass::value, true},
        {VaultRecordKind::blob, "blob", VaultRecordSizeClass::blob, true},
        {VaultRecordKind::tomb, "tomb", VaultRecordSizeClass::metadata, false},
    };
    // ASSERT stops the test at once, because the loop below indexes allCases() by row and would
    // read past the end of a shorter list.
    ASSERT_EQ(VaultRecordKind::allCases().size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        SCOPED_TRACE(row.raw);
        // Compares position by position, so the order of allCases() is fixed along with its
        // contents.
        EXPECT_EQ(VaultRecordKind::allCases()[index], row.kind);
        EXPECT_EQ(row.kind.rawValue(), row.raw);
        EXPECT_EQ(row.kind.sizeClass(), row.sizeClass);
        EXPECT_EQ(row.kind.isSliceA(), row.sliceA);
        EXPECT_EQ(VaultRecordKind::from(row.raw), row.kind);
        EXPECT_EQ(nlohmann::json(row.kind), nlohmann::json(row.raw));
        EXPECT_EQ(nlohmann::json(row.raw).get<VaultRecordKind>(), row.kind);
    }
    // Matching is exact and case-sensitive. An unknown name gives an empty optional from from()
    // but a DecodingError when it is read from JSON.
    for (const char* unknown : {"Vault", "tombstone", ""}) {
        EXPECT_FALSE(VaultRecordKind::from(unknown).has_value()) << unknown;
        EXPECT_THROW(nlohmann::json(unknown).get<VaultRecordKind>(), DecodingError);
    }
    EXPECT_THROW(nlohmann::json(3).get<VaultRecordKind>(), DecodingError);
}

// A size class maps a length to the smallest bucket that holds it, and to no value beyond the
// largest.
TEST(VaultRecordSizeClass, BucketsAndBoundaries) {
    struct Row {
        VaultRecordSizeClass sizeClass;
        std::string raw;
        std::size_t count;
        std::size_t smallest;
        std::size_t largest;
    };
    // The counts fit the sizes: 160 steps of 65,536 make the blob maximum of 10,485,760, and 128
    // such steps plus four smaller buckets make the 132 of the vault class.
    const std::vector<Row> rows = {
        {VaultRecordSizeClass::metadata, "metadata", 4, 256, 16'384},
        {VaultRecordSizeClass::vault, "vault", 132, 256, 8'388'608},
        {VaultRecordSizeClass::value, "value", 7, 256, 1'048'576},
        {VaultRecordSizeClass::blob, "blob", 160, 65'536, 10'485'760},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        auto buckets = row.sizeClass.buckets();
        EXPECT_EQ(row.sizeClass.rawValue(), row.raw);
        EXPECT_EQ(VaultRecordSizeClass::from(row.raw), row.sizeClass);
        EXPECT_EQ(buckets.size(), row.count);
        EXPECT_EQ(buckets.front(), row.smallest);
        EXPECT_EQ(buckets.back(), row.largest);
        // is_sorted alone would let equal neighbours pass. The loop at the end of this block rules
        // them out, since a length one above a bucket must land in the next entry.
        EXPECT_TRUE(std::is_sorted(buckets.begin(), buckets.end()));
        EXPECT_EQ(row.sizeClass.bucket(0), row.smallest);
        EXPECT_EQ(row.sizeClass.bucket(row.largest), row.largest);
        EXPECT_FALSE(row.sizeClass.bucket(row.largest + 1).has_value());
        // One byte over a bucket moves to the next one up: for metadata, 257 goes to 1,024.
        for (std::size_t index = 1; index < buckets.size(); ++index) {
            EXPECT_EQ(row.sizeClass.bucket(buckets[index - 1] + 1), buckets[index]);
        }
    }
    // Each bucket is four times the one before, from 256 up to 1,048,576.
    const std::vector<std::size_t> valueBuckets = {256,    1'024,   4'096,    16'384,
                                                   65'536, 262'144, 1'048'576};
    auto value = VaultRecordSizeClass(VaultRecordSizeClass::value).buckets();
    EXPECT_EQ(std::vector<std::size_t>(value.begin(), value.end()), valueBuckets);
    // The vault class leaves the factor of four here: after 65,536 comes 131,072, not 262,144.
    auto vault = VaultRecordSizeClass(VaultRecordSizeClass::vault).buckets();
    EXPECT_EQ(vault[3], 16'384u);
    EXPECT_EQ(vault[4], 65'536u);
    EXPECT_EQ(vault[5], 131'072u);
}

// UUIDs are written in lower case and blob identifiers are kept exactly as given. A value's
// identifier joins its lower-cased first argument and the version with a bar, using the word none
// when there is no version.
TEST(VaultRecordSubject, ConstructorsWriteTheirRecordIdentifiers) {
    const auto version = UUID::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301").value();
    const std::string minted = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    struct Row {
        VaultRecordSubject subject;
        VaultRecordKind kind;
        std::string recordID;
    };
    const std::vector<Row> rows = {
        {VaultRecordSubject::vault(vaultID), VaultRecordKind::vault,
         "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {VaultRecordSubject::folder(vaultID), VaultRecordKind::folder,
         "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {VaultRecordSubject::item(vaultID), VaultRecordKind::item,
         "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {VaultRecordSubject::blob("Blob/ID Kept"), VaultRecordKind::blob, "Blob/ID Kept"},
        {VaultRecordSubject::value("ACCOUNT.Name", std::nullopt), VaultRecordKind::value,
         "account.name|none"},
        {VaultRecordSubject::value(minted, version), VaultRecordKind::value,
         "e621e1f8-c36c-495a-93fc-0c247a3e6e5f|3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.recordID);
        EXPECT_EQ(row.subject.kind, row.kind);
        EXPECT_EQ(row.subject.recordID, row.recordID);
    }
    // Two UUIDs of 36 characters and the bar between them make 73.
    EXPECT_EQ(rows.back().subject.recordID.size(), 73u);

    auto json = nlohmann::json(rows[1].subject);
    // The comparison of the dumped text depends on key order, and nlohmann's default object type
    // sorts its keys by name.
    EXPECT_EQ(json.dump(),
              R"({"kind":"folder","recordID":"6f9619ff-8b86-d011-b42d-00c04fc964ff"})");
    EXPECT_EQ(json.get<VaultRecordSubject>(), rows[1].subject);
    EXPECT_NE(rows[0].subject, rows[1].subject);  // same identifier, other kind
    // Equal hashes would be legal for unequal subjects. The check makes sure that the kind goes
    // into the hash as well as the identifier.
    EXPECT_NE(std::hash<VaultRecordSubject>{}(rows[0].subject),
              std::hash<VaultRecordSubject>{}(rows[1].subject));
    // A missing identifier, a missing kind, an unknown kind and an array in place of an object.
    // Each must surface as DecodingError, not as an exception type of the JSON library.
    for (const char* bad : {R"({"kind":"folder"})", R"({"recordID":"x"})",
                            R"({"kind":"drawer","recordID":"x"})", R"(["folder","x"])"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<VaultRecordSubject>(), DecodingError) << bad;
    }
}

// --- Authenticated data and wire identifiers -------------------------------------

TEST(VaultRecordAAD, FieldsAndCanonicalEncoding) {
    // A folder whose identifier differs from vaultID, so that exchanged vault and record fields
    // would not pass. The arguments end with generation 3 and then revision -2, and the negative
    // number keeps its sign in the text.
    const auto subject = VaultRecordSubject::folder(otherVaultID);
    const std::vector<std::string> expected = {"quorvane.vault.record.v2",
                                               "6",
                                               "acct_7Qm2",
                                               "6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                               "folder",
                                               "6f9619ff-8b86-d011-b42d-00c04fc96500",
                                               "3",
                                               "-2"};
    EXPECT_EQ(VaultRecordAAD::fields(account, vaultID, subject, 3, -2), expected);
    // Each field is written as its byte length, a colon and its bytes, with nothing in between.
    // The tail 1:32:-2 therefore reads as "3" followed by "-2". The lengths keep field boundaries
    // unambiguous: without them "ab" + "c" and "a" + "bc" would authenticate as the same data.
    // Records sealed under one layout do not open under another.
    EXPECT_EQ(platform::toString(VaultRecordAAD::encode(account, vaultID, subject, 3, -2)),
              "24:quorvane.vault.record.v21:69:acct_7Qm236:6f9619ff-8b86-d011-b42d-00c04fc964ff"
              "6:folder36:6f9619ff-8b86-d011-b42d-00c04fc965001:32:-2");
}

// The identifier is a function of key and subject alone, so computing it twice gives the same
// result, and changing the key or the kind gives another.
TEST(VaultWireID, KeyedDigestOfDomainKindAndRecordID) {
    const auto identityKey = secretOf(patterned(32));
    const auto subject = VaultRecordSubject::item(vaultID);
    const std::string id = VaultWireID::compute(identityKey, subject);

    // Rebuilds the digest by hand: the domain string, the raw kind and the record identifier run
    // together without separators.
    const auto message = platform::toBytes("quorvane.vault.wireid.v1item" + subject.recordID);
    const auto code = crypto::hmacSHA256(patterned(32), message);
    // The first 16 of the 32 HMAC bytes are kept, which gives the 32 hex digits that isWellFormed
    // asks for.
    EXPECT_EQ(id, crypto::hex(ByteView(code).first(16)));
    EXPECT_TRUE(VaultWireID::isWellFormed(id));
    EXPECT_EQ(VaultWireID::compute(identityKey, subject), id);

    Bytes otherKey = patterned(32);
    // A single changed bit in the key is enough to give a different identifier.
    otherKey[0] ^= 1;
    EXPECT_NE(VaultWireID::compute(secretOf(otherKey), subject), id);
    // The record identifier is the same as the item's, so only the kind in the message can make
    // the difference.
    EXPECT_NE(VaultWireID::compute(identityKey, VaultRecordSubject::folder(vaultID)), id);
}

TEST(VaultWireID, WellFormedIsExactlyThirtyTwoLowerCaseHexDigits) {
    // Covers one digit too few, one too many, upper case, a letter just past f, a space and the
    // empty string. The check concerns form only and does not show that such a record exists.
    const std::vector<std::pair<std::string, bool>> rows = {
        {wireID, true},
        {"ffffffffffffffffffffffffffffffff", true},
        {wireID.substr(0, 31), false},
        {wireID + "0", false},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdeg0123456789abcdef", false},
        {"0123456789abcdef 123456789abcdef", false},
        {"", false},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(VaultWireID::isWellFormed(text), expected) << text;
    }
}

// --- Sealing and opening ----------------------------------------------------------

TEST_F(VaultRecordEnvelopeTest, EveryKindRoundTripsInEveryBucketBoundary) {
    for (auto kind : VaultRecordKind::allCases()) {
        // Passes over tomb, which seal refuses to write.
        if (!kind.isSliceA()) {
            continue;
        }
        const auto subject = subjectOf(kind);
        const auto buckets = kind.sizeClass().buckets();
        // Empty, both sides of the first boundary, and the largest that fits.
        std::vector<std::size_t> lengths = {0, buckets[0] - 4, buckets[0] - 3, buckets.back() - 4};
        for (std::size_t length : lengths) {
            SCOPED_TRACE(kind.rawValue() + " " + std::to_string(length));
            const Bytes plaintext = patterned(length);
            const auto record = seal(plaintext, subject);
            // The four-byte length frame counts toward the bucket. With a first bucket of 256, a
            // length of 252 fills it exactly, while 253 needs 257 bytes and moves up to the next
            // one.
            const std::size_t bucket = kind.sizeClass().bucket(length + 4).value();
            // The 28 extra bytes are the 12-byte nonce in front and the 16-byte tag at the end.
            // GCM does not lengthen the text itself.
            EXPECT_EQ(record.byteCount(), bucket + 28);
            EXPECT_EQ(record.wireID, wireID);
            EXPECT_EQ(record.keyGeneration, 3);
            EXPECT_EQ(record.revision, 11);
            EXPECT_EQ(open(record, subject), plaintext);
        }
    }
}

TEST_F(VaultRecordEnvelopeTest, PaddedSizesFollowTheBuckets) {
    struct Row {
        VaultRecordKind kind;
        std::size_t length;
        std::size_t sealedBytes;
    };
    // The same overflow leads to different buckets by class: one byte past 16,384 takes a vault
    // record to 65,536, whereas a folder has no larger bucket and is refused, as the next test
    // shows.
    const std::vector<Row> rows = {
        {VaultRecordKind::folder, 0, 256 + 28},
        {VaultRecordKind::vault, 0, 256 + 28},
        {VaultRecordKind::value, 0, 256 + 28},
        {VaultRecordKind::blob, 0, 65'536 + 28},
        {VaultRecordKind::item, 252, 256 + 28},
        {VaultRecordKind::item, 253, 1'024 + 28},
        {VaultRecordKind::folder, 16'380, 16'384 + 28},
        {VaultRecordKind::vault, 16'381, 65'536 + 28},
        {VaultRecordKind::value, 1'048'572, 1'048'576 + 28},
        {VaultRecordKind::blob, 10'485'756, 10'485'760 + 28},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind.rawValue() + " " + std::to_string(row.length));
        EXPECT_EQ(seal(Bytes(row.length, 0xA5), subjectOf(row.kind)).byteCount(), row.sealedBytes);
        // Calls pad on its own to show that the size is settled before encryption, which then adds
        // its constant 28 bytes.
        auto padded = bytesOf(
            VaultRecordEnvelope::pad(Bytes(row.length, 0xA5), row.kind.sizeClass(), row.kind));
        EXPECT_EQ(padded.size() + 28, row.sealedBytes);
    }
}

// Each length is one more than fits. For a folder, 16,381 + 4 is 16,385, over the last bucket of
// 16,384. The error names the caller's 16,381, not the framed length.
TEST_F(VaultRecordEnvelopeTest, OversizedPlaintextIsRefusedWithItsOwnLength) {
    struct Row {
        VaultRecordKind kind;
        std::size_t length;
        std::string message;
    };
    const std::vector<Row> rows = {
        {VaultRecordKind::folder, 16'381,
         "A folder record of 16381 bytes is larger than any size bucket this format defines."},
        {VaultRecordKind::item, 16'381,
         "A item record of 16381 bytes is larger than any size bucket this format defines."},
        {VaultRecordKind::vault, 8'388'605,
         "A vault record of 8388605 bytes is larger than any size bucket this format defines."},
        {VaultRecordKind::value, 1'048'573,
         "A value record of 1048573 bytes is larger than any size bucket this format defines."},
        {VaultRecordKind::blob, 10'485'757,
         "A blob record of 10485757 bytes is larger than any size bucket this format defines."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        const Bytes plaintext(row.length, 1);
        auto error = thrownBy<VaultRecordError>([&] { seal(plaintext, subjectOf(row.kind)); });
        EXPECT_EQ(error, VaultRecordError::overBucket(row.kind, row.length));
        EXPECT_EQ(error.errorDescription(), row.message);
        EXPECT_STREQ(error.what(), row.message.c_str());
        // Calling pad directly gives an equal error, so seal passes the refusal on unchanged.
        EXPECT_EQ(thrownBy<VaultRecordError>(
                      [&] { VaultRecordEnvelope::pad(plaintext, row.kind.sizeClass(), row.kind); }),
                  error);
    }
}

// Fixes the order of seal's checks: kind first, then identifier, then size. Each step is shown by
// passing input that breaks a later check as well and seeing which error comes out.
TEST_F(VaultRecordEnvelopeTest, TombAndMalformedIdentifiersAreRefusedBeforePadding) {
    const Bytes oversized(16'381, 1);  // would fail padding for a metadata kind
    auto tomb = thrownBy<VaultRecordError>([&] { seal({}, {VaultRecordKind::tomb, "x"}); });
    EXPECT_EQ(tomb, VaultRecordError::sliceCKind(VaultRecordKind::tomb));
    EXPECT_EQ(tomb.errorDescription(),
              "Quorvane writes no tomb record: a deletion stays on this computer and is not "
              "synced to other devices.");
    // The kind is looked at before the identifier.
    EXPECT_EQ(thrownBy<VaultRecordError>([&] {
                  // Three faults at once: a tomb, a malformed identifier and too much plaintext.
                  // Only the one about the kind is reported.
                  seal(oversized, {VaultRecordKind::tomb, "x"}, 3, 11, "bad");
              }),
              tomb);

    struct Row {
        std::string id;
        std::string message;
    };
    // The message shows at most the first 16 characters, so identifiers of 31 and 33 characters
    // read the same there. text() keeps the whole string, which is why it is checked separately.
    const std::vector<Row> rows = {
        {wireID.substr(0, 31), "That is not a record identifier: 0123456789abcdef."},
        {wireID + "f", "That is not a record identifier: 0123456789abcdef."},
        {"0123456789ABCDEF0123456789abcdef", "That is not a record identifier: 0123456789ABCDEF."},
        {"short", "That is not a record identifier: short."},
        {"", "That is not a record identifier: ."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // The plaintext is too large as well, so getting the identifier error proves that this
        // check comes before padding.
        auto error = thrownBy<VaultRecordError>(
            [&] { seal(oversized, subjectOf(VaultRecordKind::item), 3, 11, row.id); });
        EXPECT_EQ(error, VaultRecordError::malformedWireID(row.id));
        EXPECT_EQ(error.text(), row.id);
        EXPECT_EQ(error.errorDescription(), row.message);
    }
}

// Changes one thing per row and expects the same error each time, so a caller cannot tell from it
// which input was wrong.
TEST_F(VaultRecordEnvelopeTest, AnyChangedInputOrByteFailsToOpenWithOneError) {
    const auto subject = subjectOf(VaultRecordKind::item);
    const Bytes plaintext = platform::toBytes(R"({"label":"Staging token"})");
    const auto record = seal(plaintext, subject);
    const auto expected = VaultRecordError::authenticationFailed(wireID, 11);
    const std::string message = "A sealed record did not open (01234567\u2026, revision 11).";

    auto opening = [&](VaultSealedRecord sealed, const VaultSecret& withKey,
                       const std::string& withAccount, const UUID& withVault,
                       const VaultRecordSubject& withSubject) {
        // Captures by copy because the action runs later, in the loop, when temporaries such as
        // secretOf(otherKey) and the flipped records are already gone.
        return [=] {
            VaultRecordEnvelope::open(sealed, withKey, withAccount, withVault, withSubject);
        };
    };
    // Changes a single bit in a copy, so the original record stays usable for the following rows
    // and for the last check.
    auto flipped = [&](std::size_t offset) {
        auto copy = record;
        copy.sealed[offset] ^= 0x01;
        return copy;
    };
    auto truncated = [&](std::size_t size) {
        auto copy = record;
        copy.sealed.resize(size);
        return copy;
    };
    // The generation travels beside the sealed bytes in plain form. Changing it must still break
    // opening, because it is part of the authenticated data.
    auto withGeneration = [&](std::int64_t generation) {
        auto copy = record;
        copy.keyGeneration = generation;
        return copy;
    };
    Bytes otherKey = patterned(32);
    otherKey[31] ^= 0x80;
    // The tag is the last 16 bytes, so the byte just before it is the end of the ciphertext. The
    // 25 bytes of plaintext and the frame fill 29 of 256, which makes that byte padding, and
    // padding is authenticated too.
    const std::size_t tagStart = record.byteCount() - 16;

    // The two shortest rows hold 27 bytes and none, less than the 28 that nonce and tag need. They
    // must end in the ordinary error and not in a read past the end.
    const std::vector<std::pair<std::string, std::function<void()>>> rows = {
        {"account subject", opening(record, key, "acct_7Qm3", vaultID, subject)},
        {"vault", opening(record, key, account, otherVaultID, subject)},
        {"kind",
         opening(record, key, account, vaultID, {VaultRecordKind::folder, subject.recordID})},
        {"record id", opening(record, key, account, vaultID, VaultRecordSubject::item(vaultID))},
        {"key generation", opening(withGeneration(4), key, account, vaultID, subject)},
        {"key", opening(record, secretOf(otherKey), account, vaultID, subject)},
        {"nonce first byte", opening(flipped(0), key, account, vaultID, subject)},
        {"nonce last byte", opening(flipped(11), key, account, vaultID, subject)},
        {"ciphertext first byte", opening(flipped(12), key, account, vaultID, subject)},
        {"ciphertext padding byte", opening(flipped(tagStart - 1), key, account, vaultID, subject)},
        {"tag first byte", opening(flipped(tagStart), key, account, vaultID, subject)},
        {"tag last byte", opening(flipped(record.byteCount() - 1), key, account, vaultID, subject)},
        {"lost last byte",
         opening(truncated(record.byteCount() - 1), key, account, vaultID, subject)},
        {"below nonce and tag", opening(truncated(27), key, account, vaultID, subject)},
        {"empty", opening(truncated(0), key, account, vaultID, subject)},
    };
    for (const auto& [name, action] : rows) {
        SCOPED_TRACE(name);
        auto error = thrownBy<VaultRecordError>(action);
        EXPECT_EQ(error, expected);
        EXPECT_EQ(error.errorDescription(), message);
    }
    // The revision is authenticated too; the error names the record's own revision.
    auto otherRevision = record;
    otherRevision.revision = 12;
    EXPECT_EQ(thrownBy<VaultRecordError>(opening(otherRevision, key, account, vaultID, subject)),
              VaultRecordError::authenticationFailed(wireID, 12));
    // Nothing of the above damaged the original.
    EXPECT_EQ(open(record, subject), plaintext);
}

// Encrypts a faulty frame correctly, so the tag check passes and the frame check is what fails. On
// its own unpad throws a storage error for such a frame, but open must report
// authenticationFailed.
TEST_F(VaultRecordEnvelopeTest, AnAuthenticBoxWithABadFrameDoesNotOpen) {
    const auto subject = subjectOf(VaultRecordKind::folder);
    // A frame declaring 300 bytes in a 256-byte bucket, sealed with the right data.
    Bytes padded(256, 0);
    // The length is big-endian: 0x01 0x2C is 256 + 44 = 300, more than the 252 bytes that follow
    // the frame.
    padded[2] = 0x01;
    padded[3] = 0x2C;
    // Mind the order: the record takes revision 5 and then generation 2, while encode takes
    // generation and then revision. A mix-up would break the tag, and the test would still pass
    // without ever reaching the frame.
    VaultSealedRecord record{
        wireID, 5, 2,
        crypto::aesGCMSeal(patterned(32), padded,
                           VaultRecordAAD::encode(account, vaultID, subject, 2, 5))};
    EXPECT_EQ(thrownBy<VaultRecordError>([&] { open(record, subject); }),
              VaultRecordError::authenticationFailed(wireID, 5));
}

// Sealing the same text twice must give different boxes. Reusing a nonce under one GCM key would
// reveal how two plaintexts differ and make forged tags possible.
TEST_F(VaultRecordEnvelopeTest, EverySealDrawsAFreshNonce) {
    const auto subject = subjectOf(VaultRecordKind::value);
    const auto first = seal(platform::toBytes("sk_live_example"), subject);
    const auto second = seal(platform::toBytes("sk_live_example"), subject);
    EXPECT_EQ(first.byteCount(), second.byteCount());
    // Compares the first 12 bytes, the nonce, separately: unequal records alone would not show
    // that the nonce was what changed.
    EXPECT_NE(Bytes(first.sealed.begin(), first.sealed.begin() + 12),
              Bytes(second.sealed.begin(), second.sealed.begin() + 12));
    EXPECT_NE(first, second);
}

TEST_F(VaultRecordEnvelopeTest, AKeyTheCipherCannotUseIsASealFailure) {
    // Kind, identifier and size are all in order here, so the 16-byte key is the only possible
    // cause. The cipher's failure is turned into a VaultRecordError, so callers of seal have one
    // type to catch.
    auto error = thrownBy<VaultRecordError>([&] {
        VaultRecordEnvelope::seal(secretOf({1, 2, 3}), secretOf(patterned(16)), account, vaultID,
                                  subjectOf(VaultRecordKind::item), 1, 1, wireID);
    });
    EXPECT_EQ(error, VaultRecordError::storage("Could not seal a record."));
    EXPECT_EQ(error.errorDescription(), "Could not seal a record.");
}

// unpad trusts the declared length and ignores whatever comes after the plaintext. It does not
// require zeros, nor a total that matches a bucket.
TEST(VaultRecordPadding, UnpadReadsTheFrameOnly) {
    auto unpad = [](const Bytes& padded) { return bytesOf(VaultRecordEnvelope::unpad(padded)); };
    EXPECT_EQ(unpad({0, 0, 0, 0}), Bytes{});
    EXPECT_EQ(unpad({0, 0, 0, 2, 'h', 'i', 0xFF, 0x7E}), platform::toBytes("hi"));  // junk padding
    EXPECT_EQ(unpad({0, 0, 0, 3, 'a', 'b', 'c'}), platform::toBytes("abc"));

    // Fewer than four bytes cannot hold the length. In the last row the declared length is
    // 4,294,967,295: adding the 4 frame bytes in 32-bit arithmetic would wrap to 3 and let it
    // pass, so the comparison must avoid that.
    const std::vector<std::pair<Bytes, std::string>> refused = {
        {{}, "A sealed record's padding frame is truncated."},
        {{0, 0, 0}, "A sealed record's padding frame is truncated."},
        {{0, 0, 0, 5, 1, 2, 3, 4}, "A sealed record declares more plaintext than it carries."},
        {{0xFF, 0xFF, 0xFF, 0xFF, 1}, "A sealed record declares more plaintext than it carries."},
    };
    for (const auto& [padded, message] : refused) {
        SCOPED_TRACE(message);
        // Discarding the result is fine here, since only the exception matters.
        auto error =
            thrownBy<VaultRecordError>([&padded = padded] { VaultRecordEnvelope::unpad(padded); });
        EXPECT_EQ(error, VaultRecordError::storage(message));
        EXPECT_EQ(error.errorDescription(), message);
    }

    auto padded = bytesOf(VaultRecordEnvelope::pad(
        platform::toBytes("abc"), VaultRecordSizeClass::metadata, VaultRecordKind::folder));
    // The expected layout is the length 3 in the fourth byte, then the text, then zeros up to 256.
    // Earlier cases show that unpad accepts other filler, but pad writes zeros.
    Bytes expected(256, 0);
    expected[3] = 3;
    expected[4] = 'a';
    expected[5] = 'b';
    expected[6] = 'c';
    EXPECT_EQ(padded, expected);
}

TEST(VaultRecordError, MessagesShortenIdentifiers) {
    // The ellipsis is added even when the identifier is exactly eight characters long and nothing
    // was cut off.
    EXPECT_EQ(VaultRecordError::authenticationFailed("01234567", 7).errorDescription(),
              "A sealed record did not open (01234567\u2026, revision 7).");
    EXPECT_EQ(VaultRecordError::authenticationFailed("0123456789abcdef0123456789abcdef", -1)
                  .errorDescription(),
              "A sealed record did not open (01234567\u2026, revision -1).");
    // The cut counts characters, not bytes. Each accented letter takes two bytes in UTF-8, so the
    // 16 characters kept here are 18 bytes, and cutting by bytes could split a letter in half.
    EXPECT_EQ(VaultRecordError::malformedWireID("\xC3\xA9t\xC3\xA9-0123456789abcdefXYZ")
                  .errorDescription(),
              "That is not a record identifier: \xC3\xA9t\xC3\xA9-0123456789ab.");
    // Equality covers the revision and, for overBucket, the kind, so tests that compare errors
    // also check these details.
    EXPECT_NE(VaultRecordError::authenticationFailed(wireID, 7),
              VaultRecordError::authenticationFailed(wireID, 8));
    EXPECT_NE(VaultRecordError::overBucket(VaultRecordKind::item, 9),
              VaultRecordError::overBucket(VaultRecordKind::folder, 9));
}

TEST(VaultSealedRecord, JSONHasFourKeysAndStandardBase64) {
    // Filled by position as wire identifier, revision 9, generation -1 and sealed bytes. The three
    // bytes were chosen because they encode to +/8A, which contains both characters that differ in
    // the URL-safe alphabet.
    const VaultSealedRecord record{wireID, 9, -1, Bytes{0xFB, 0xFF, 0x00}};
    const auto json = nlohmann::json(record);
    EXPECT_EQ(json.dump(),
              R"({"keyGeneration":-1,"revision":9,"sealed":"+/8A","wireID":")" + wireID + R"("})");
    EXPECT_EQ(json.get<VaultSealedRecord>(), record);

    // In turn: no wireID, a revision given as text, a fractional revision, a generation too large
    // for a signed 64-bit integer, and URL-safe base64. Each must be refused, not rounded, wrapped
    // or converted.
    for (const char* bad :
         {R"({"revision":9,"keyGeneration":1,"sealed":""})",
          R"({"wireID":"x","revision":"9","keyGeneration":1,"sealed":""})",
          R"({"wireID":"x","revision":9.5,"keyGeneration":1,"sealed":""})",
          R"({"wireID":"x","revision":9,"keyGeneration":18446744073709551615,"sealed":""})",
          R"({"wireID":"x","revision":9,"keyGeneration":1,"sealed":"-_8A"})"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<VaultSealedRecord>(), DecodingError) << bad;
    }
    // Only form is read: a short identifier and extra keys pass.
    auto loose = nlohmann::json::parse(
                     R"({"wireID":"x","revision":0,"keyGeneration":0,"sealed":"","extra":1})")
                     .get<VaultSealedRecord>();
    EXPECT_EQ(loose.wireID, "x");
    // An empty box decodes without complaint. It is refused only when it is opened, as the "empty"
    // row of the tampering test shows.
    EXPECT_EQ(loose.byteCount(), 0u);
}

}  // namespace vault_record_envelope_tests
}  // namespace quorvane
