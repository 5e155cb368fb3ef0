/*
 * Checks the forms vault sync data takes on the wire: heads and records turned back from their
 * served columns, the wording of refusals, digests over served lines, and the split of a push into
 * pages. Most failure tests start from a good value, spoil one column and read the refusal through
 * reasonOf, which also requires the malformedAnswer case. Expected sentences, codes and hash
 * inputs are written out literally, so a change to any of them in the library shows up here as a
 * failure. The tests share only constants and builder functions, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncTransport.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace vault_sync_records_tests {

using platform::Bytes;
using testing::thrownBy;
using vaultsynctest::headAt;
using vaultsynctest::signerFromSeed;
using vaultsynctest::signHead;
using vaultsynctest::vaultNumber;
using Case = VaultSyncRefusal::Case;

constexpr std::string_view subject = "acct-subject";

// Encodes with the library's own encoder, so tests built on it cannot notice a wrong alphabet by
// themselves; the literal "-_8" in the base64url test pins that.
std::string b64(const Bytes& bytes) {
    return vault_sync_text::base64URL(bytes);
}

// Uses EXPECT, not ASSERT, because gtest's fatal assertions need a function returning void. A
// wrong case is therefore recorded and the reason is still returned for the caller to compare.
template <class Action>
std::string reasonOf(Action&& action) {
    const auto refusal = thrownBy<VaultSyncRefusal>(action);
    EXPECT_EQ(refusal.errorCase(), Case::malformedAnswer);
    return refusal.reason();
}

SignedVaultHead sampleHead() {
    VaultHead head = headAt(vaultNumber(1), 2, 5, std::string(64, 'a'));
    // The ack is set before signHead is called, so the finished head, ack included, is what gets
    // signed and served.
    head.acks = {VaultHeadAck{"phone", 2, 4, std::string(64, 'b'), 1'700'000'100}};
    return signHead(head, signerFromSeed(7), subject);
}

TEST(VaultSyncRecords, AHeadRoundTripsThroughItsServedForm) {
    const SignedVaultHead signedHead = sampleHead();
    const auto served = VaultSyncServedHead::outbound(signedHead, subject);
    EXPECT_EQ(served.digest, signedHead.head.chainDigest(subject));
    EXPECT_EQ(served.storedAt, 0);
    EXPECT_EQ(served.signedHead(subject, vaultNumber(1)), signedHead);
    // The served columns are not trusted: the body answers for the head.
    auto upper = served;
    // Capitals spell the same hex value, yet the head is refused: the digest column is compared as
    // exact text. The cast to unsigned char is needed because toupper is undefined for negative
    // char values.
    for (char& c : upper.digest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(reasonOf([&] { upper.signedHead(subject, vaultNumber(1)); }),
              "a served head's columns disagree with its own signed body");
    auto badSignature = served;
    badSignature.signature = "*";
    EXPECT_EQ(reasonOf([&] { badSignature.signedHead(subject, vaultNumber(1)); }),
              "a served head's signature is not base64url");
    // Nothing in the served head is changed here. Only the subject asked for differs, and that
    // alone makes the signed body unacceptable.
    EXPECT_EQ(reasonOf([&] { served.signedHead("another", vaultNumber(1)); }),
              "a served head's signed body is not this account's format-1 head");
}

TEST(VaultSyncRecords, HeadBodiesAndAcksAreBoundedAndReadBeforeTheRebuild) {
    auto served = VaultSyncServedHead::outbound(sampleHead(), subject);
    // The bound counts decoded bytes and is inclusive: 65,536 bytes, which is 87,382 characters of
    // unpadded base64url, gets through to the body check, and one byte more is stopped earlier
    // with a different reason.
    served.headBody = b64(Bytes(65'536, 'x'));
    // Passes the size bound and fails as a body, not as too large.
    EXPECT_EQ(reasonOf([&] { served.signedHead(subject, vaultNumber(1)); }),
              "a served head's signed body is not this account's format-1 head");
    served.headBody = b64(Bytes(65'537, 'x'));
    EXPECT_EQ(reasonOf([&] { served.signedHead(subject, vaultNumber(1)); }),
              "a served head's body is not base64url under 64 KiB");

    // Starts again from a good head, because an oversized body left in place would be a second
    // cause for refusal.
    served = VaultSyncServedHead::outbound(sampleHead(), subject);
    // Readable JSON of the wrong shape: an object where a list is expected. The refusal surfaces
    // through signedHead, so bad acks block the whole head even when its body is good.
    served.acks = b64(platform::toBytes(R"({"not":"a list"})"));
    EXPECT_EQ(reasonOf([&] { served.signedHead(subject, vaultNumber(1)); }),
              "a served head's acks are not this format's acks");
    // The outer shape is now a list, but its entry has only a deviceId. An incomplete ack refuses
    // the list instead of being skipped.
    served.acks = b64(platform::toBytes(R"([{"deviceId":"x"}])"));
    EXPECT_EQ(reasonOf([&] { served.decodedAcks(); }),
              "a served head's acks are not this format's acks");
    // This text fails at the base64url step, before any JSON is read, hence the other sentence.
    served.acks = "!!";
    EXPECT_EQ(reasonOf([&] { served.decodedAcks(); }),
              "a served head's acks are not base64url under 64 KiB");
}

TEST(VaultSyncRecords, Base64URLIsReadInEitherAlphabetWithOrWithoutPadding) {
    const Bytes bytes = {0xFB, 0xFF, 0xBF};
    // The 16 bits split into six-bit values 62, 63 and 60, written "-", "_" and "8". No padding is
    // emitted on the way out, though it is accepted on the way in.
    EXPECT_EQ(b64({0xFB, 0xFF}), "-_8");
    for (const char* text : {"-_-_", "+/+/"}) {
        EXPECT_EQ(vault_sync_text::fromBase64URL(text), Bytes({0xFB, 0xFF, 0xBF})) << text;
    }
    for (const char* text : {"-_8", "-_8=", "+/8="}) {
        EXPECT_EQ(vault_sync_text::fromBase64URL(text), Bytes({0xFB, 0xFF})) << text;
    }
    EXPECT_EQ(vault_sync_text::fromBase64URL(""), Bytes());
    // Lengths 1 and 5 leave a lone character, whose six bits cannot fill a byte. "-_8==" has one
    // pad too many for its three characters. Spaces, dots and newlines are refused, not skipped.
    for (const char* text : {"A", "AAAAA", "-_8==", "ab c", "ab.c", "AA\n="}) {
        EXPECT_FALSE(vault_sync_text::fromBase64URL(text)) << text;
    }
}

TEST(VaultSyncRecords, ServedRecordsConvertOnlyWhenWholeAndConsistent) {
    // The distinct numbers show where each column goes: the sealed record takes 7 and then 1, the
    // reverse of the served order, while the 2, the etag and the byte length are not carried over.
    VaultSyncServedRecord record{std::string(32, 'a'), 2, 1, 7, "etag", 10,
                                 b64(Bytes(10, 0x5A))};
    EXPECT_EQ(record.sealedRecord(), (VaultSealedRecord{std::string(32, 'a'), 7, 1, Bytes(10, 0x5A)}));
    // 128 bits is exactly 32 hex digits, so the three bad values are one capital, one digit short
    // and one digit over.
    for (std::string wireID : {std::string(31, 'a') + "A", std::string(31, 'a'), std::string(33, 'a')}) {
        auto bad = record;
        bad.wireId = wireID;
        EXPECT_EQ(reasonOf([&] { bad.sealedRecord(); }),
                  "a served record's wireID is not 128 bits of lowercase hex");
    }
    auto empty = record;
    empty.ciphertext = "";
    empty.byteLength = 0;
    EXPECT_EQ(reasonOf([&] { empty.sealedRecord(); }), "a served record's ciphertext is not base64url");
    auto longer = record;
    // byteLength is held against the decoded bytes, not the text: the ciphertext here is 14
    // characters long but decodes to 10 bytes, so 11 is refused.
    longer.byteLength = 11;
    EXPECT_EQ(reasonOf([&] { longer.sealedRecord(); }),
              "a served record's byteLength is not its ciphertext's length");
}

TEST(VaultSyncRecords, EnvelopesTakeAKindThatIsAByte) {
    const VaultSealedRecord sealed{std::string(32, 'c'), 3, 2, Bytes{0xFB, 0xFF}};
    // A sealed record has no kind, so the caller supplies it. The 3 and 2 change places in the
    // envelope, and 255 is the highest kind accepted.
    const VaultSyncRecordEnvelope envelope(sealed, 255);
    EXPECT_EQ(envelope, VaultSyncRecordEnvelope(std::string(32, 'c'), 255, 2, 3, "-_8"));
    // These sit just outside 0 to 255. Refusing them matters because narrowing to a byte would
    // turn 256 into 0 and -1 into 255, both of which look like valid kinds.
    for (std::int64_t kind : {256, -1}) {
        EXPECT_EQ(reasonOf([&] { VaultSyncRecordEnvelope(sealed, kind); }), "a record kind is not a byte");
    }
    EXPECT_EQ(reasonOf([&] { VaultSyncRecordEnvelope({"C" + std::string(31, 'c'), 1, 1, {}}, 1); }),
              "a record's wireID is not 128 bits of lowercase hex");
}

TEST(VaultSyncRecords, RefusalsCarryTheirSentencesAndCodes) {
    // Compared as a vector, so the order of the codes is pinned as well as their spelling.
    const std::vector<std::string> expectedCodes = {
        "api_token_not_accepted", "device_session_not_accepted", "device_kind_not_permitted",
        "device_revoked", "rate_limited", "transfer_record_count_exceeded",
        "transfer_byte_count_exceeded", "record_too_large", "invalid_size_bucket",
        "vault_record_limit_exceeded", "vault_byte_limit_exceeded",
        "device_record_window_exceeded", "head_chain_conflict", "head_not_successor",
        "duplicate_wire_id", "record_generation_mismatch", "ack_not_successor",
        "recovery_envelope_disabled", "recovery_envelope_not_found",
        "recovery_envelope_not_successor", "blob_store_unavailable", "blob_not_found",
        "blob_tombstoned", "request_too_large"};
    EXPECT_EQ(VaultSyncRefusal::namedCodes(), expectedCodes);

    const std::map<Case, std::string> sentences = {
        {Case::headChainConflict, "The head this push names is not the relay's current head."},
        {Case::headNotSuccessor, "The head this push carries does not advance the watermark."},
        {Case::apiTokenNotAccepted, "A vault route refused an API token."},
        {Case::deviceSessionNotAccepted, "A vault route refused this device session."},
        {Case::deviceKindNotPermitted, "A vault route refused this device kind."},
        {Case::deviceRevoked, "This device is on the account's revocation list."},
        {Case::rateLimited, "A vault route's own budget refused this request."},
        {Case::transferRecordCountExceeded, "A transfer carried more records than bound 1 admits."},
        {Case::transferByteCountExceeded, "A transfer carried more bytes than bound 1 admits."},
        {Case::recordTooLarge, "A record is over the ceiling for a record stored in the relay's rows."},
        {Case::invalidSizeBucket, "A sealed length is not one of the record format's buckets."},
        {Case::vaultRecordLimitExceeded, "This vault is at bound 2's record cap."},
        {Case::vaultByteLimitExceeded, "This vault is at bound 2's byte cap."},
        {Case::deviceRecordWindowExceeded, "This device is at bound 3's sliding window."},
        {Case::duplicateWireID, "One transfer named a record twice."},
        {Case::recordGenerationMismatch, "A record's generation is not the head's."},
        {Case::ackNotSuccessor, "An acknowledgement did not advance."},
        {Case::recoveryEnvelopeDisabled, "The recovery envelope is off on this service."},
        {Case::recoveryEnvelopeNotFound, "This vault has no live recovery envelope."},
        {Case::recoveryEnvelopeNotSuccessor, "A recovery envelope was put at a lower generation."},
        {Case::blobStoreUnavailable, "The relay has no blob store bound."},
        {Case::blobNotFound, "The relay does not hold this blob."},
        {Case::blobTombstoned, "This blob is tombstoned and inside its grace."},
        {Case::requestTooLarge, "A request body was over the route's cap."},
        {Case::sessionRejected, "This computer's account session was refused."},
        {Case::transportUnavailable, "This computer could not reach its relay."},
    };
    for (std::size_t index = 0; index < expectedCodes.size(); ++index) {
        const auto named = VaultSyncRefusal::named(expectedCodes[index]);
        // Must be fatal, since the next lines dereference the optional.
        ASSERT_TRUE(named) << expectedCodes[index];
        // A code that maps to a case with no entry in the table makes at() throw, which fails the
        // test.
        EXPECT_EQ(named->errorDescription(), sentences.at(named->errorCase()));
        // A refusal built from a code alone carries no current head; headChainConflict can be
        // given one.
        EXPECT_FALSE(named->current());
    }
    for (const auto& [errorCase, sentence] : sentences) {
        EXPECT_EQ(VaultSyncRefusal::of(errorCase).errorDescription(), sentence);
    }
    EXPECT_EQ(VaultSyncRefusal::malformedRequest("invalid_x").errorDescription(),
              "A vault route refused the request's shape (invalid_x).");
    EXPECT_EQ(VaultSyncRefusal::unrecognized(502, std::nullopt).errorDescription(),
              "A vault route answered 502, which this build does not name.");
    // The unknown code stays out of the sentence, but it still counts when refusals are compared,
    // as the 500 checks below show.
    EXPECT_EQ(VaultSyncRefusal::unrecognized(502, "secret_code").errorDescription(),
              "A vault route answered 502, which this build does not name.");
    EXPECT_EQ(VaultSyncRefusal::malformedAnswer("a reason").errorDescription(),
              "A vault route's answer was not usable: a reason.");
    // The 26 sentences in the table plus malformedRequest, unrecognized and malformedAnswer, whose
    // text takes a parameter, make 29. A new case fails here until it gets a sentence.
    EXPECT_EQ(sentences.size() + 3, VaultSyncRefusal::caseCount);

    EXPECT_FALSE(VaultSyncRefusal::named("Rate_Limited"));
    EXPECT_FALSE(VaultSyncRefusal::named(""));
    EXPECT_NE(VaultSyncRefusal::unrecognized(500, std::nullopt),
              VaultSyncRefusal::unrecognized(500, "x"));
    EXPECT_EQ(VaultSyncRefusal::unrecognized(500, "x"), VaultSyncRefusal::unrecognized(500, "x"));
    const auto head = VaultSyncServedHead::outbound(sampleHead(), subject);
    EXPECT_NE(VaultSyncRefusal::headChainConflict(head), VaultSyncRefusal::headChainConflict({}));
}

TEST(VaultSyncRecords, ServedBytesDigestsHashTheLinesAsServed) {
    EXPECT_EQ(VaultSyncServedBytes::digest(std::vector<VaultSyncServedRecord>{}),
              "dd46141e48c0a8932b51b0bb1cd42520743a3765c42f493bad001f67655be8c7");
    // Spells out the hashed text for no records: the header line, then the count, with no newline
    // at the end.
    EXPECT_EQ(VaultSyncServedBytes::digest(std::vector<VaultSyncServedRecord>{}),
              platform::crypto::sha256Hex(std::string_view("quorvane.vault.served.v1\n0")));
    EXPECT_EQ(VaultSyncServedBytes::digest(std::map<std::int64_t, std::vector<VaultSyncServedRecord>>{}),
              "077889b8090fcf9ca6eb79622b2411d2c9dd7cd808080784a3c6929dbd6f7e8b");

    const VaultSyncServedRecord a{std::string(32, 'a'), 2, 1, -7, "e1", 2, "-_8"};
    const VaultSyncServedRecord b{std::string(32, 'b'), 2, 1, 7, "e2", 2, "AAA"};
    // The fields are joined by newlines after the count, and the etag is absent. The view points
    // into a temporary string that lives only to the end of this full expression, so the hash has
    // to be taken inside it.
    EXPECT_EQ(VaultSyncServedBytes::digest({a}),
              platform::crypto::sha256Hex(std::string_view(
                  "quorvane.vault.served.v1\n1\n" + std::string(32, 'a') + "\n2\n1\n-7\n2\n-_8")));
    using List = std::vector<VaultSyncServedRecord>;
    EXPECT_NE(VaultSyncServedBytes::digest(List{a, b}), VaultSyncServedBytes::digest(List{b, a}));
    auto otherTag = a;
    otherTag.etag = "different";
    EXPECT_EQ(VaultSyncServedBytes::digest({a}), VaultSyncServedBytes::digest({otherTag}));
    auto padded = a;
    // Both spellings decode to the same two bytes, yet the digests differ, because the text is
    // hashed as it was served and never normalised.
    padded.ciphertext = "-_8=";
    EXPECT_NE(VaultSyncServedBytes::digest({a}), VaultSyncServedBytes::digest({padded}));

    // Written with 10 first on purpose: the map orders its integer keys by value, so page 2 is
    // hashed before page 10, where text order would reverse them. In the expected text the first 2
    // is the number of pages and the second is a key.
    const std::map<std::int64_t, std::vector<VaultSyncServedRecord>> pages = {{10, {a}}, {2, {b}}};
    const std::string expected = platform::crypto::sha256Hex(std::string_view(
        "quorvane.vault.servedsequence.v1\n2\n2\n" + VaultSyncServedBytes::digest({b}) + "\n10\n" +
        VaultSyncServedBytes::digest({a})));
    EXPECT_EQ(VaultSyncServedBytes::digest(pages), expected);
}

// The length is in base64url characters, not bytes: 4 characters stand for 3 bytes.
VaultSyncRecordEnvelope envelopeOfLength(std::size_t characters, char fill = 'A') {
    return {std::string(32, 'e'), 3, 1, 1, std::string(characters, fill)};
}

TEST(VaultSyncRecords, PushPlansCutAtTheTransferBounds) {
    const VaultSyncWrapEnvelope wrap{"device", "wrap-1", "thumb", "cipher", "sig"};
    const VaultSyncWrapEnvelope other{"device-2", "wrap-2", "thumb", "cipher", "sig"};

    const VaultSyncPushPlan none({}, {wrap, other});
    // With no records there is still one page, since the wraps need something to travel on.
    ASSERT_EQ(none.count(), 1);
    EXPECT_EQ(none.pages[0], (VaultSyncPushPlan::Page{0, {}, {wrap, other}}));

    // One record over the 1,024 a page holds, each only 3 bytes long so that the count alone
    // forces the cut. They all share one wireID, so the plan does not refuse repeats.
    const std::vector<VaultSyncRecordEnvelope> many(1'025, envelopeOfLength(4));
    const VaultSyncPushPlan two(many, {wrap});
    ASSERT_EQ(two.count(), 2);
    EXPECT_EQ(two.pages[0].records.size(), 1'024u);
    EXPECT_EQ(two.pages[0].wraps, std::vector<VaultSyncWrapEnvelope>{wrap});
    EXPECT_EQ(two.pages[1].index, 1);
    EXPECT_EQ(two.pages[1].records.size(), 1u);
    // Wraps go out with the first page only and are not repeated on later ones.
    EXPECT_TRUE(two.pages[1].wraps.empty());

    // Each record is estimated at 12,000,000 × 3 / 4 = 9,000,000 bytes. Three pages for three
    // records means two of them, 18,000,000 bytes together, do not fit on one page.
    const std::vector<VaultSyncRecordEnvelope> large(3, envelopeOfLength(12'000'000));
    EXPECT_EQ(VaultSyncPushPlan::estimatedBytes(large[0]), 9'000'000);
    EXPECT_EQ(VaultSyncPushPlan(large, {}).count(), 3);
    // Five characters leave a lone one over, which no base64url text can have. One such record
    // refuses the whole plan during construction, so no partial plan results.
    EXPECT_EQ(reasonOf([&] { VaultSyncPushPlan({envelopeOfLength(4), envelopeOfLength(5)}, {}); }),
              "a record's ciphertext is not base64url");

    VaultSyncPushOutcome outcome{"d", 1, 2, {{0, 3, 0, 0, false}, {1, 4, 0, 0, true}}, {}};
    // The sum of the second value in each page entry, 3 + 4.
    EXPECT_EQ(outcome.recordCount(), 7);
    EXPECT_EQ(outcome.pageCount(), 2);
}

}  // namespace vault_sync_records_tests
}  // namespace quorvane
