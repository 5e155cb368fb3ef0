/*
 * Pins down how a vault's membership list is built, measured, encoded and read back, and how a
 * wire index is derived from it. Entries reach a membership through add, which checks them,
 * through the initialiser, which does not, or through decode, which refuses bad input. The encode
 * tests show the same rules applied again on the way out, so an unchecked entry cannot be written.
 * The index tests then turn a membership, a vault identifier and a key into a look-up from wire
 * identifier to subject. The constants at the top are shared by the tests, and each test builds
 * its own membership.
 */
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vault/VaultMembership.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {
namespace vault_membership_tests {

using platform::Bytes;
using platform::UUID;
using Case = MembershipError::Case;

// Both identifiers are 32 lower-case hex digits, the form add accepts as a key. idA sorts before
// idB, which the expected JSON in the encoding test relies on.
const std::string idA = "0123456789abcdef0123456789abcdef";
const std::string idB = "fedcba9876543210fedcba9876543210";
// Upper case on purpose: VaultRecordSubject::value writes it in lower case, while a subject built
// by hand keeps it as typed, and the tests use both forms.
const std::string minted = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const UUID version = UUID::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301").value();
const UUID vaultID = UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF").value();

// A fixed key keeps computed wire identifiers repeatable, so a test can call VaultWireID::compute
// itself and compare the result with what add or resolving stored.
VaultSecret identityKey() {
    return VaultSecret(Bytes(32, 0x42));
}

using quorvane::testing::thrownBy;

// Compares as text rather than bytes, so a failed expectation prints readable JSON.
std::string encoded(const VaultMembership& membership) {
    return platform::toString(membership.encode());
}

// The limits are written as literal numbers instead of being derived from one another, so changing
// one constant fails here even when the others still agree with it.
TEST(VaultMembership, FormatLimits) {
    // A value's record identifier is the longest form used here: 36 characters of account, a bar
    // and 36 characters of version make 73.
    EXPECT_EQ(VaultMembership::recordIDFieldBytes, 73u);
    EXPECT_EQ(VaultMembership::maximumEntryBytes, 160u);
    EXPECT_EQ(VaultMembership::headerBytes, 2u);
    EXPECT_EQ(VaultMembership::maximumIndexEntriesPerPage, 96u);
    // This equals the 2 header bytes plus 50,521 entries at the 160-byte ceiling, since 50,521 x
    // 160 = 8,083,360.
    EXPECT_EQ(VaultMembership::maximumEncodedBytes, 8'083'362u);
    // The whole record may be 16,384 bytes larger than the encoded membership inside it, and still
    // stays 288,862 bytes under the cap checked next.
    EXPECT_EQ(VaultMembership::maximumVaultRecordBytes, 8'099'746u);
    EXPECT_EQ(VaultMembership::sizeClassCap, 8'388'608u);
    // Copied into a vector so that order counts as well as content. The tomb kind is absent from
    // the list, which is why add refuses it in the tests below.
    const std::vector<VaultRecordKind> listed(VaultMembership::listedKinds.begin(),
                                              VaultMembership::listedKinds.end());
    EXPECT_EQ(listed, (std::vector<VaultRecordKind>{VaultRecordKind::vault, VaultRecordKind::folder,
                                                    VaultRecordKind::item, VaultRecordKind::value,
                                                    VaultRecordKind::blob}));
}

// Measures entries one at a time, then checks that the measured sizes add up to the length of a
// real encoding.
TEST(VaultMembership, EntrySizesOfTheFormat) {
    const auto fullValue = VaultRecordSubject::value(minted, version);
    const auto valueWithoutVersion = VaultRecordSubject::value(minted, std::nullopt);
    const auto folder = VaultRecordSubject::folder(vaultID);
    ASSERT_EQ(fullValue.recordID.size(), 73u);
    // The 139 bytes are 34 for the quoted key, 1 for the colon, 27 up to the record identifier, 75
    // for that identifier in quotes, 1 closing brace and 1 comma.
    EXPECT_EQ(VaultMembership::entryBytes(idA, fullValue), 139u);
    // Without a version the record identifier ends in "|none", so it has 41 characters instead of
    // 73 and the entry is 32 bytes shorter.
    EXPECT_EQ(VaultMembership::entryBytes(idA, valueWithoutVersion), 107u);
    EXPECT_EQ(VaultMembership::entryBytes(idA, folder), 103u);

    // Inside a larger object each entry costs exactly its measured size, less the one
    // comma the last entry does not need.
    VaultMembership membership;
    membership.add(fullValue, idA);
    membership.add(folder, idB);
    // Worked through, this is 2 + 139 + 103 - 1 = 243 bytes. If the measured size drifted from the
    // real output, a limit based on it would no longer hold.
    EXPECT_EQ(membership.encode().size(), VaultMembership::headerBytes + 139 + 103 - 1);
}

TEST(VaultMembership, EncodingIsCompactSortedJSON) {
    VaultMembership empty;
    EXPECT_EQ(encoded(empty), "{}");
    EXPECT_EQ(VaultMembership::decode(platform::toBytes("{}")), empty);
    EXPECT_EQ(VaultMembership::decode(platform::toBytes("{}")).count(), 0u);

    // The entry with the larger key is added first, so the expected text below proves that the
    // output is sorted by key and not by insertion.
    VaultMembership membership;
    membership.add(VaultRecordSubject::folder(vaultID), idB);
    membership.add(VaultRecordSubject::value(minted, std::nullopt), idA);
    const std::string expected =
        R"({"0123456789abcdef0123456789abcdef":{"kind":"value","recordID":)"
        R"("e621e1f8-c36c-495a-93fc-0c247a3e6e5f|none"},)"
        R"("fedcba9876543210fedcba9876543210":{"kind":"folder","recordID":)"
        R"("6f9619ff-8b86-d011-b42d-00c04fc964ff"}})";
    EXPECT_EQ(encoded(membership), expected);
    // Decoding gives back an equal membership because the account was already in lower case when
    // it was stored.
    EXPECT_EQ(VaultMembership::decode(membership.encode()), membership);
    // Whitespace and key order in the input do not matter.
    EXPECT_EQ(
        VaultMembership::decode(platform::toBytes(
            "{ \"" + idB +
            "\": {\"recordID\": \"6f9619ff-8b86-d011-b42d-00c04fc964ff\", "
            "\"kind\": \"folder\"}, \"" +
            idA +
            "\": {\"kind\":\"value\",\"recordID\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f|none\"} "
            "}")),
        membership);

    // Embedded in another record, under "entries".
    EXPECT_EQ(nlohmann::json(membership).dump(), R"({"entries":)" + expected + "}");
    EXPECT_EQ(nlohmann::json(membership).get<VaultMembership>(), membership);
}

// Each row breaks one admission rule, and the first row breaks two to fix which is reported first.
// A refused add must leave the membership as it was.
TEST(VaultMembership, AdmissionRulesInOrder) {
    struct Row {
        std::string name;
        VaultRecordSubject subject;
        std::string wireID;
        MembershipError expected;
        std::string message;
    };
    // These sit on either side of the 73-byte limit: the first is admitted near the end of this
    // test and the second is refused in the rows.
    const std::string id73(73, 'x');
    const std::string id74(74, 'x');
    // Each é takes two bytes, so 19 of them are 38 bytes. With 36 letters in front the identifier
    // has 55 characters but 74 bytes, which shows that the limit counts bytes.
    std::string eAcute19;
    for (int count = 0; count < 19; ++count) {
        eAcute19 += "\xC3\xA9";
    }
    // The messages for a malformed key show its first 16 characters, while the error value carries
    // the whole key. The last row expects the UTF-8 refusal for an identifier well under the
    // length limit.
    const std::vector<Row> rows = {
        {"tomb before the identifier",
         {VaultRecordKind::tomb, "gone"},
         "NOT-AN-ID",
         MembershipError::unlistableKind(VaultRecordKind::tomb),
         "Nothing in this release lists a tomb record in a vault's membership."},
        {"short identifier", VaultRecordSubject::folder(vaultID), idA.substr(1),
         MembershipError::malformedWireID(idA.substr(1)),
         "A vault membership entry is not keyed on a record identifier: 123456789abcdef0."},
        {"upper-case identifier", VaultRecordSubject::folder(vaultID),
         "0123456789ABCDEF0123456789abcdef",
         MembershipError::malformedWireID("0123456789ABCDEF0123456789abcdef"),
         "A vault membership entry is not keyed on a record identifier: 0123456789ABCDEF."},
        {"74-byte blob", VaultRecordSubject::blob(id74), idA, MembershipError::entryTooLarge(74),
         "A vault membership entry of 74 bytes is larger than this format's entry ceiling."},
        {"74-byte folder",
         {VaultRecordKind::folder, id74},
         idA,
         MembershipError::entryTooLarge(74),
         "A vault membership entry of 74 bytes is larger than this format's entry ceiling."},
        {"74 bytes in UTF-8", VaultRecordSubject::blob(std::string(36, 'x') + eAcute19), idA,
         MembershipError::entryTooLarge(74),
         "A vault membership entry of 74 bytes is larger than this format's entry ceiling."},
        {"value of a name", VaultRecordSubject::value("openai-key", std::nullopt), idA,
         MembershipError::unmintedAccount("openai-key"),
         "A credential's account is not one Quorvane minted, so it cannot be listed in a vault's "
         "membership."},
        {"value with a non-hex digit",
         VaultRecordSubject::value("g621e1f8-c36c-495a-93fc-0c247a3e6e5f", version), idA,
         MembershipError::unmintedAccount("g621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
         "A credential's account is not one Quorvane minted, so it cannot be listed in a vault's "
         "membership."},
        {"value without a bar",
         {VaultRecordKind::value, "e621e1f8c36c495a93fc0c247a3e6e5f"},
         idA,
         MembershipError::unmintedAccount("e621e1f8c36c495a93fc0c247a3e6e5f"),
         "A credential's account is not one Quorvane minted, so it cannot be listed in a vault's "
         "membership."},
        {"identifier that is not text", VaultRecordSubject::blob("\xFF\xFE"), idA,
         MembershipError::malformedEncoding(
             "A vault membership entry's record identifier is not UTF-8 text."),
         "A vault membership entry's record identifier is not UTF-8 text."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VaultMembership membership;
        // Starts with one valid entry under another key, so the later comparison would also notice
        // a refused add that cleared or replaced existing entries.
        membership.add(VaultRecordSubject::item(vaultID), idB);
        const auto before = membership;
        auto error = thrownBy<MembershipError>([&] { membership.add(row.subject, row.wireID); });
        EXPECT_EQ(error, row.expected);
        EXPECT_EQ(error.errorDescription(), row.message);
        EXPECT_EQ(membership, before);
    }
    // The unminted account itself never appears in the sentence.
    EXPECT_EQ(rows[6].expected.errorDescription().find("openai"), std::string::npos);

    // The accepted side of the same rules, starting with a blob of exactly 73 bytes.
    VaultMembership membership;
    membership.add(VaultRecordSubject::blob(id73), idA);
    membership.add(VaultRecordSubject::value(minted, version), idB);
    // Adding under a key already in use replaces the entry without an error, so three adds under
    // idB still count as one.
    membership.add(VaultRecordSubject::value(minted, std::nullopt), idB);
    // Upper-case UUID text is a minted account too.
    membership.add({VaultRecordKind::value, minted + "|none"}, idB);
    EXPECT_EQ(membership.count(), 2u);
    // The last add wins, and its upper-case text is kept as given. A value is lower-cased by
    // VaultRecordSubject::value, not by add.
    EXPECT_EQ(membership.entries.at(idB),
              (VaultRecordSubject{VaultRecordKind::value, minted + "|none"}));
}

// Given a key instead of a wire identifier, add works out the identifier from the key and the
// subject, and applies the same refusal of unlistable kinds.
TEST(VaultMembership, AddingUnderTheIdentityKeyUsesTheWireID) {
    const auto key = identityKey();
    const auto subject = VaultRecordSubject::item(vaultID);
    VaultMembership membership;
    membership.add(subject, key);
    ASSERT_EQ(membership.count(), 1u);
    EXPECT_EQ(membership.entries.begin()->first, VaultWireID::compute(key, subject));
    EXPECT_EQ(membership.entries.begin()->second, subject);
    EXPECT_EQ(thrownBy<MembershipError>([&] {
                  membership.add({VaultRecordKind::tomb, "x"}, key);
              }),
              MembershipError::unlistableKind(VaultRecordKind::tomb));
}

TEST(VaultMembership, EncodeRechecksUncheckedEntries) {
    // The initialiser takes entries unchecked; encoding refuses what admission would.
    EXPECT_EQ(thrownBy<MembershipError>([] {
                  VaultMembership({{idA, {VaultRecordKind::tomb, "x"}}}).encode();
              }),
              MembershipError::unlistableKind(VaultRecordKind::tomb));
    // 73 control bytes are admitted by length but escape to far more than 160 bytes.
    VaultMembership membership;
    membership.add(VaultRecordSubject::blob(std::string(73, '\x01')), idA);
    // Reads the subject back from the membership, so the size measured is that of the stored
    // entry.
    const auto size = VaultMembership::entryBytes(idA, membership.entries.at(idA));
    // This comes to 103 - 36 - 2 + 438 = 503 bytes. The length limit in add looks at the raw 73
    // bytes, so only the escaped size in encode can catch this entry.
    EXPECT_EQ(size,
              103u - 36u - 2u + 73u * 6u);  // a folder entry's size, with "blob" and 73 "\u0001"
    EXPECT_EQ(thrownBy<MembershipError>([&] { membership.encode(); }),
              MembershipError::entryTooLarge(static_cast<std::int64_t>(size)));
    // One invalid byte is enough for the refusal, and the caller gets a MembershipError rather
    // than an exception from the JSON library.
    EXPECT_EQ(thrownBy<MembershipError>([] {
                  VaultMembership({{idA, VaultRecordSubject::blob("\xFF")}}).encode();
              }),
              MembershipError::malformedEncoding(
                  "A vault membership entry's record identifier is not UTF-8 text."));
}

// Text of the wrong shape gives one general error, while well-formed entries that break an
// admission rule give the same specific errors as add.
TEST(VaultMembership, DecodingRefusals) {
    const auto notDecoded =
        MembershipError::malformedEncoding("A vault membership did not decode.");
    // An unknown kind such as "drawer" is a decoding failure, but "tomb" is a known kind and is
    // refused as unlistable. In the last row the account is the part before the bar, "name".
    const std::vector<std::pair<std::string, MembershipError>> rows = {
        {"[]", notDecoded},
        {"{", notDecoded},
        {"", notDecoded},
        {"null", notDecoded},
        {"{\"" + idA + "\":{\"kind\":\"drawer\",\"recordID\":\"x\"}}", notDecoded},
        {"{\"" + idA + "\":{\"kind\":\"folder\"}}", notDecoded},
        {"{\"" + idA + "\":{\"kind\":\"folder\",\"recordID\":7}}", notDecoded},
        {"{\"" + idA + "\":\"folder\"}", notDecoded},
        {"{\"" + idA + "\":{\"kind\":\"tomb\",\"recordID\":\"x\"}}",
         MembershipError::unlistableKind(VaultRecordKind::tomb)},
        {R"({"0123456789ABCDEF0123456789abcdef":{"kind":"folder","recordID":"x"}})",
         MembershipError::malformedWireID("0123456789ABCDEF0123456789abcdef")},
        {"{\"" + idA + "\":{\"kind\":\"value\",\"recordID\":\"name|none\"}}",
         MembershipError::unmintedAccount("name")},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        // The capture makes a new name for the text because C++17 does not let a lambda capture a
        // structured binding directly.
        EXPECT_EQ(thrownBy<MembershipError>(
                      [&text = text] { VaultMembership::decode(platform::toBytes(text)); }),
                  expected);
    }
    EXPECT_EQ(rows[9].second.errorDescription(),
              "A vault membership entry is not keyed on a record identifier: 0123456789ABCDEF.");
    EXPECT_EQ(notDecoded.errorDescription(), "A vault membership did not decode.");
    // In embedded form the "entries" key is required. An object without it is an error and is not
    // read as an empty membership.
    EXPECT_THROW(nlohmann::json::parse(R"({"members":{}})").get<VaultMembership>(),
                 MembershipError);
}

// A minted account is a 36-character UUID with its dashes in place, in either case.
TEST(VaultMembership, MintedAccounts) {
    // Several refused rows still have 36 characters: one starts with a space, one ends in G and
    // one has a dash moved by a place. A length check alone would let them through.
    const std::vector<std::pair<std::string, bool>> rows = {
        {minted, true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false},
        {minted + " ", false},
        {" " + minted.substr(1), false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5G", false},
        {"E621E1F8-C36C-495A-93FC0-C247A3E6E5F", false},
        {"", false},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(VaultMembership::isMintedAccount(text), expected) << text;
    }
}

// The index holds the membership's entries plus one for the vault itself, whose wire identifier is
// computed from the key.
TEST(VaultWireIndex, ResolvingAddsTheVaultRecord) {
    const auto key = identityKey();
    const auto vaultSubject = VaultRecordSubject::vault(vaultID);
    const auto vaultWireID = VaultWireID::compute(key, vaultSubject);

    // An empty membership still gives one entry. A look-up of an unknown identifier returns no
    // value instead of failing.
    auto empty = VaultWireIndex::resolving(VaultMembership(), vaultID, key);
    EXPECT_EQ(empty.count(), 1u);
    EXPECT_EQ(empty.subject(vaultWireID), vaultSubject);
    EXPECT_FALSE(empty.subject(idA).has_value());

    VaultMembership membership;
    // idA is not computed from the key, so finding it in the index shows that resolving keeps the
    // membership's identifiers as they stand.
    membership.add(VaultRecordSubject::folder(vaultID), idA);
    auto index = VaultWireIndex::resolving(membership, vaultID, key);
    EXPECT_EQ(index.count(), 2u);
    EXPECT_EQ(index.subject(idA), VaultRecordSubject::folder(vaultID));
    EXPECT_EQ(index.subject(vaultWireID), vaultSubject);

    // Unlike add, record makes no checks: it replaces the folder under idA and accepts both a tomb
    // and a key that is not hex. The count of 3 is the vault, idA and "anything".
    index.record(VaultRecordSubject::item(vaultID), idA);
    index.record({VaultRecordKind::tomb, "unchecked"}, "anything");
    EXPECT_EQ(index.subject(idA), VaultRecordSubject::item(vaultID));
    EXPECT_EQ(index.count(), 3u);

    // Uses the index made from the empty membership, so the expected text has a single entry and
    // its order does not matter.
    const auto json = nlohmann::json(empty);
    EXPECT_EQ(json.dump(),
              R"({"subjects":{")" + vaultWireID +
                  R"(":{"kind":"vault","recordID":"6f9619ff-8b86-d011-b42d-00c04fc964ff"}}})");
    EXPECT_EQ(json.get<VaultWireIndex>(), empty);
}

}  // namespace vault_membership_tests
}  // namespace quorvane
