/*
 * Drives the account client's vault calls against a fake service and checks both sides of the
 * exchange: the request as the service logged it, and the value or refusal the client made of the
 * answer. The fixture links the client before a test runs, so a test starts with a session and may
 * then drop it or let it lapse. Replies scripted for a method and path are used up in the order
 * they were queued; once none is left, the fake relay answers from what was stored in it. Tests
 * therefore script just the answers they want to bend, and compare request counts to prove that a
 * refusal came before anything was sent.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncTransport.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Cancellation.hpp"

// The relay routes of the account client, over the fake service's in-memory relay on the
// local TLS server: the session, the proof and the caps run for real.

namespace quorvane {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// VaultSyncRefusal and not in the test namespace below. A refusal without a code prints "-", which
// keeps it apart from one whose code is the empty string.
inline void PrintTo(const VaultSyncRefusal& refusal, std::ostream* out) {
    *out << refusal.errorDescription() << " [" << refusal.code().value_or("-") << "]";
}

namespace vault_sync_relay_tests {

using nlohmann::json;
using platform::Bytes;
using testing::FakeAccountService;
using testing::ScriptedReply;
using testing::optionalErrorOf;
using testing::thrownBy;
using Case = VaultSyncRefusal::Case;

constexpr std::string_view subject = "acct-subject";
// Taken from the client's own bound, so the edge tests follow it when it changes: a body of
// exactly this many bytes must be read, one byte more must be refused.
constexpr std::int64_t cap = VaultSyncBounds::maximumAnswerBytes;

const platform::UUID vault = vaultsynctest::vaultNumber(4);

// Gives 32 copies of one character. With a lowercase hex digit that is a valid wireID, since 32
// hex digits make 128 bits; tests spoil it by dropping a character or putting in a capital.
std::string wire(char fill) {
    return std::string(32, fill);
}

// The defaults 1, 2, 3 and 4 are all different, so a reader that swapped two members would fail
// the comparison with VaultSyncVaultFacts{1, 2, {3, 4}}.
json facts(std::int64_t records = 1) {
    return {{"recordCount", records}, {"byteCount", 2}, {"limits", {{"maxRecords", 3}, {"maxBytes", 4}}}};
}

// Signs with a key from a fixed seed and under the shared subject. The same subject has to be
// passed to signedHead when a fetched head is compared with this one.
VaultSyncServedHead sampleHead(std::int64_t headSeq = 5) {
    VaultHead head = vaultsynctest::headAt(vault, 2, headSeq, std::string(64, 'a'));
    return VaultSyncServedHead::outbound(
        vaultsynctest::signHead(head, vaultsynctest::signerFromSeed(3), subject), subject);
}

// A served head has two members more than a pushed one, so the push fields are taken over and
// writerDeviceId and storedAt are added to them.
json headJSON(const VaultSyncServedHead& head) {
    json fields = head.pushFields();
    fields["writerDeviceId"] = head.writerDeviceId;
    fields["storedAt"] = head.storedAt;
    return fields;
}

// The ciphertext "-_8" is unpadded base64url for the two bytes FB FF, which is why byteLength is
// 2. Change the two together.
json recordJSON(const std::string& wireID, std::int64_t generation = 1) {
    return {{"wireId", wireID},   {"recordKind", 2},     {"keyGeneration", generation},
            {"revision", 1},      {"etag", "e"},         {"byteLength", 2},
            {"ciphertext", "-_8"}};
}

class VaultSyncRelayTest : public testing::AccountClientFixture {
  protected:
    // Without linking there would be no session, and calls would end in sessionRejected before
    // they reached the service.
    void SetUp() override { link(); }

    std::string path(std::string_view suffix) const {
        return DeviceAccountClient::vaultPath(vault, suffix);
    }
    void script(const std::string& method, std::string_view suffix, ScriptedReply reply) {
        service.script(method, path(suffix), std::move(reply));
    }
    void scriptJSON(const std::string& method, std::string_view suffix, int status, const json& body) {
        script(method, suffix, FakeAccountService::json(status, body));
    }
    // Counts the requests the service logged for a route. The query is kept apart from the path,
    // so requests with different queries count together.
    std::size_t sent(const std::string& method, std::string_view suffix) const {
        return service.requests(method, path(suffix)).size();
    }
    template <class Action>
    VaultSyncRefusal refusal(Action&& action) {
        return thrownBy<VaultSyncRefusal>(action);
    }
    // Checks the case and then hands back the reason text, so that callers can compare the exact
    // wording. It uses EXPECT and not ASSERT because the fatal form can only return from a void
    // function.
    template <class Action>
    std::string reason(Action&& action) {
        const auto refused = refusal(action);
        EXPECT_EQ(refused.errorCase(), Case::malformedAnswer) << refused.errorDescription();
        return refused.reason();
    }
};

// --- The frame -------------------------------------------------------------------------

TEST_F(VaultSyncRelayTest, AnswersUpToTheCapAreReadAndLongerOnesRefusedWhateverTheirStatus) {
    std::string body = json{{"head", nullptr}, {"vault", facts()}}.dump();
    // JSON allows trailing spaces, so padding brings the body to exactly the cap while it still
    // parses. Nothing but the length is on trial here.
    body.resize(cap, ' ');
    script("GET", "head", ScriptedReply::http(200, {{"Content-Type", "application/json"}}, body));
    EXPECT_EQ(client->fetchHead(vault).vault, (VaultSyncVaultFacts{1, 2, {3, 4}}));

    // With status 500 this would otherwise be read as a refusal answer. The cap reason wins, so
    // the length is judged before the status is given a meaning.
    script("GET", "head", ScriptedReply::announced(500, cap + 1, cap + 1));
    EXPECT_EQ(reason([&] { client->fetchHead(vault); }), "an answer was over this transport's cap");
    // The same limit has to hold for a reply built as a stream, here 4,096 bytes past the cap, and
    // on a route that writes.
    script("PUT", "acks", ScriptedReply::streamed(200, cap + 4096));
    EXPECT_EQ(reason([&] { client->putAck(vault, {"d", 1, 1, std::string(64, 'c'), 1}, Bytes{1}); }),
              "an answer was over this transport's cap");

    // The account routes keep their own cap.
    service.script("GET", "/api/perks", ScriptedReply::announced(200, 65'537, 65'537));
    // This request goes straight to the client's transport and not through a vault call, so the
    // failure comes out as AccountClientError and not as a VaultSyncRefusal. The 65,537 bytes are
    // 64 KiB plus one.
    AccountHTTPRequest request;
    request.url = "https://account.quorvane.com/api/perks";
    request.method = "GET";
    EXPECT_EQ(thrownBy<AccountClientError>([&] { client->transport().send(request); }),
              AccountClientError::invalidResponse());
}

TEST_F(VaultSyncRelayTest, TheSessionAndTheStatusRangeAreTheFramesToJudge) {
    // A 401 ends the session even when its code is one the client has no case for: the caller
    // still sees the status and the code, while the stored session is removed.
    scriptJSON("GET", "acks", 401, {{"error", "dpop_replay_detected"}});
    EXPECT_EQ(refusal([&] { client->fetchAcks(vault); }),
              VaultSyncRefusal::unrecognized(401, "dpop_replay_detected"));
    EXPECT_FALSE(holds(DeviceAccountClient::Key::deviceSession));
    // With the session gone the second call is refused on this side. The request count stays at 1,
    // which shows that it never left.
    EXPECT_EQ(refusal([&] { client->fetchAcks(vault); }), VaultSyncRefusal::of(Case::sessionRejected));
    EXPECT_EQ(sent("GET", "acks"), 1u);
}

TEST_F(VaultSyncRelayTest, StatusesOutsideTheHTTPRangeAreTheAccountClientsFailures) {
    // Raw replies are needed to put a status line outside 100 to 599 on the wire. The two ends
    // come out differently: 600 is reported as an unavailable transport, 099 as a malformed
    // answer. The "{}" body would be a fine answer to fetchAcks, so the status alone causes the
    // refusal.
    script("GET", "acks", ScriptedReply::raw("HTTP/1.1 600 Odd\r\nContent-Length: 2\r\n\r\n{}"));
    EXPECT_EQ(refusal([&] { client->fetchAcks(vault); }),
              VaultSyncRefusal::of(Case::transportUnavailable));
    script("GET", "acks", ScriptedReply::raw("HTTP/1.1 099 Odd\r\nContent-Length: 2\r\n\r\n{}"));
    EXPECT_EQ(reason([&] { client->fetchAcks(vault); }), "a vault route could not be addressed");
}

TEST_F(VaultSyncRelayTest, NothingIsSentWithoutALiveSessionOrForACancelledTask) {
    {
        // The block matters: the scope ends with it, so the calls further down run without the
        // cancelled token and fail for their own reasons.
        platform::CancellationToken token;
        token.cancel();
        platform::CancellationScope scope(token);
        EXPECT_EQ(refusal([&] { client->fetchHead(vault); }),
                  VaultSyncRefusal::of(Case::transportUnavailable));
    }
    // One second past the lifetime is enough for the client to refuse by its own clock, without
    // asking the service.
    advance(FakeAccountService::sessionLifetime + std::chrono::seconds(1));
    EXPECT_EQ(refusal([&] { client->fetchHead(vault); }), VaultSyncRefusal::of(Case::sessionRejected));
    // An argument check comes before the session.
    EXPECT_EQ(reason([&] { client->fetchBlob(vault, "A" + wire('a').substr(1), 1); }),
              "a wireID is not 128 bits of lowercase hex");
    // Covers both fetchHead calls above, the cancelled one and the one with the lapsed session.
    EXPECT_EQ(sent("GET", "head"), 0u);
}

TEST_F(VaultSyncRelayTest, AnswersMustBeObjectsAndRecordsStrictlyShaped) {
    // "[]" is valid JSON and an empty body is not JSON at all, yet both get the same reason,
    // because the frame asks for an object before any member is looked at.
    script("GET", "acks", FakeAccountService::text(200, "[]"));
    EXPECT_EQ(reason([&] { client->fetchAcks(vault); }), "an answer is not a JSON object");
    script("GET", "acks", FakeAccountService::text(200, ""));
    EXPECT_EQ(reason([&] { client->fetchAcks(vault); }), "an answer is not a JSON object");

    const json ack = {{"deviceId", "phone"}, {"ackedKeyGeneration", 1}, {"ackedHeadSeq", 2},
                      {"ackedHeadDigest", std::string(64, 'c')}, {"ackedAt", 3}, {"signature", "s"}};
    // An unknown member is ignored, so the relay may add fields without breaking this reader. A
    // missing or misshapen known member is still refused, as the loop below shows.
    json extra = ack;
    extra["unknown"] = true;
    // An integral number written with a fraction part is read as that integer.
    json integral = ack;
    integral["ackedHeadSeq"] = 2.0;
    scriptJSON("GET", "acks", 200, {{"acknowledgements", {extra, integral}}});
    const auto read = client->fetchAcks(vault);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], (VaultSyncAcknowledgement{"phone", 1, 2, std::string(64, 'c'), 3, "s"}));
    EXPECT_EQ(read[1], read[0]);

    json missing = ack;
    missing.erase("signature");
    json fractional = ack;
    fractional["ackedAt"] = 3.5;
    // The list is spelled out as json::array because braces around a single object could be taken
    // for that object itself. One bad entry fails the whole answer; it is not skipped. 3.5 is
    // refused where 2.0 was read as 2, since it has no integer value.
    for (const json& bad : {missing, fractional}) {
        scriptJSON("GET", "acks", 200, {{"acknowledgements", json::array({bad})}});
        EXPECT_EQ(reason([&] { client->fetchAcks(vault); }),
                  "an answer carried a field this build cannot read");
    }
    // A missing list counts as an empty one, unlike a missing member inside an entry.
    scriptJSON("GET", "acks", 200, json::object());
    EXPECT_TRUE(client->fetchAcks(vault).empty());
}

TEST_F(VaultSyncRelayTest, OnlyTheSessionProofAndBodyTypeHeadersAreSentWithAFreshProofEachTime) {
    client->fetchAcks(vault);
    client->putRecoveryEnvelope(vault, 3, Bytes{0xFB, 0xFF});
    client->fetchAcks(vault);
    const auto get = service.requests("GET", path("acks"));
    const auto put = service.requests("PUT", path("recovery-envelope"));
    ASSERT_EQ(get.size(), 2u);
    ASSERT_EQ(put.size(), 1u);
    // Host and Content-Length belong to the HTTP layer, so they are left out; what remains is what
    // the client chose to send. The order of the names is compared too.
    const auto named = [](const testing::AccountServiceRequest& request) {
        std::vector<std::string> names;
        for (const auto& name : request.headerNames()) {
            if (name != "Host" && name != "Content-Length") {
                names.push_back(name);
            }
        }
        return names;
    };
    EXPECT_EQ(named(get[0]), (std::vector<std::string>{"Authorization", "DPoP"}));
    EXPECT_EQ(named(put[0]), (std::vector<std::string>{"Authorization", "DPoP", "Content-Type"}));
    EXPECT_EQ(put[0].header("Content-Type"), "application/json");
    // Both requests have the same method and path, so equal proofs would mean that one was reused.
    // The next check shows that the service accepted them all.
    EXPECT_NE(get[0].header("DPoP"), get[1].header("DPoP"));
    EXPECT_TRUE(service.refusedRequests().empty());
}

TEST_F(VaultSyncRelayTest, EveryPushPageReadsTheSessionAgain) {
    // A page holds at most 1,024 records, so 1,025 is the smallest push that needs a second page.
    // The hold must be in place before the push starts, or the first page could be answered too
    // early.
    std::vector<VaultSyncRecordEnvelope> records(1'025, VaultSyncRecordEnvelope(wire('a'), 2, 2, 1, "AAAA"));
    service.holdNext("PUT", path("head"));
    auto pushed = std::async(std::launch::async, [&] {
        return optionalErrorOf<VaultSyncRefusal>([&] { client->pushHead(vault, sampleHead(), records, {}); });
    });
    // The order here is what the test rests on: wait until page one is held, remove the session,
    // then release. Removing it earlier could stop page one as well, and removing it later could
    // let page two through.
    ASSERT_TRUE(service.waitUntilHeld());
    // Signed out while the first page is on its way: the second page is not sent.
    client->remove(DeviceAccountClient::Key::deviceSession);
    service.release();
    EXPECT_EQ(pushed.get(), VaultSyncRefusal::of(Case::sessionRejected));
    EXPECT_EQ(sent("PUT", "head"), 1u);
}

TEST_F(VaultSyncRelayTest, PathsAndDigestsAreLowerCase) {
    // The id is written in lowercase inside the path, and the service matches requests by that
    // path, so the case is part of the contract.
    EXPECT_EQ(DeviceAccountClient::vaultPath(vault, "records"),
              "/api/vaults/7a1b2c3d-4e5f-4a6b-8c7d-000000000004/records");
    EXPECT_EQ(DeviceAccountClient::vaultDigest(std::string(64, 'f')), std::string(64, 'f'));
    // One digit short, one too many, a capital, and a letter just past the hex range. A bad digest
    // is refused and not converted, so a capital is never quietly lowered.
    for (std::string text : {std::string(63, 'f'), std::string(65, 'f'), std::string(63, 'f') + "F",
                             std::string(63, 'f') + "g"}) {
        EXPECT_EQ(reason([&] { DeviceAccountClient::vaultDigest(text); }),
                  "a digest is not 64 lowercase hex digits");
    }
}

// --- Refusals -----------------------------------------------------------------------------

TEST_F(VaultSyncRelayTest, RefusalAnswersBecomeTheCasesTheyName) {
    struct Row {
        int status;
        std::string body;
        VaultSyncRefusal expected;
    };
    // A body that is no object, or whose error is missing or not a string, leaves the status with
    // no code. A 400 becomes malformedRequest when its code starts with "invalid_" or ends in
    // "_too_large" or "_too_many", even for a made-up name such as "invalid_x". An exact name goes
    // first: "invalid_size_bucket" has its own case although it fits the prefix. Case is kept, so
    // "Device_Revoked" stays unrecognized, and an empty code is still a code, distinct from none.
    const std::vector<Row> rows = {
        {429, R"({"error":"rate_limited","retryAfterSeconds":30})", VaultSyncRefusal::of(Case::rateLimited)},
        {502, "not json", VaultSyncRefusal::unrecognized(502, std::nullopt)},
        {502, R"(["error"])", VaultSyncRefusal::unrecognized(502, std::nullopt)},
        {502, R"({"error":7})", VaultSyncRefusal::unrecognized(502, std::nullopt)},
        {502, "{}", VaultSyncRefusal::unrecognized(502, std::nullopt)},
        {400, R"({"error":"invalid_x"})", VaultSyncRefusal::malformedRequest("invalid_x")},
        {400, R"({"error":"x_too_large"})", VaultSyncRefusal::malformedRequest("x_too_large")},
        {400, R"({"error":"x_too_many"})", VaultSyncRefusal::malformedRequest("x_too_many")},
        {400, R"({"error":"invalid_json"})", VaultSyncRefusal::malformedRequest("invalid_json")},
        {413, R"({"error":"record_too_large"})", VaultSyncRefusal::of(Case::recordTooLarge)},
        {413, R"({"error":"request_too_large"})", VaultSyncRefusal::of(Case::requestTooLarge)},
        {400, R"({"error":"invalid_size_bucket"})", VaultSyncRefusal::of(Case::invalidSizeBucket)},
        {403, R"({"error":"Device_Revoked"})", VaultSyncRefusal::unrecognized(403, "Device_Revoked")},
        {400, R"({"error":""})", VaultSyncRefusal::unrecognized(400, "")},
        {404, R"({"error":"blob_not_found"})", VaultSyncRefusal::of(Case::blobNotFound)},
    };
    for (const auto& row : rows) {
        // Any route would do, as the mapping works on status and body. The body is added to the
        // failure message because many rows share a status.
        script("GET", "acks", FakeAccountService::text(row.status, row.body));
        EXPECT_EQ(refusal([&] { client->fetchAcks(vault); }), row.expected) << row.body;
    }
    EXPECT_EQ(VaultSyncRefusal::unrecognized(502, std::nullopt).errorDescription(),
              "A vault route answered 502, which this build does not name.");
}

TEST_F(VaultSyncRelayTest, AHeadChainRefusalCarriesTheRelaysCurrentHeadExceptOnTheHeadRoute) {
    const auto current = sampleHead(9);
    // The refused push makes the client fetch the head on its own, so two replies are scripted for
    // one call. The head from the second answer, sequence 9, is what the refusal carries.
    scriptJSON("PUT", "head", 409, {{"error", "head_chain_conflict"}});
    scriptJSON("GET", "head", 200, {{"head", headJSON(current)}, {"vault", facts()}});
    EXPECT_EQ(refusal([&] { client->pushHead(vault, sampleHead(), {}, {}); }),
              VaultSyncRefusal::headChainConflict(current));

    scriptJSON("PUT", "head", 409, {{"error", "head_not_successor"}});
    // When the follow-up fetch fails, its 500 is dropped and the caller still gets the push
    // refusal, with no head in it. The first failure is the one worth reporting.
    scriptJSON("GET", "head", 500, {{"error", "boom"}});
    EXPECT_EQ(refusal([&] { client->pushHead(vault, sampleHead(), {}, {}); }),
              VaultSyncRefusal::headNotSuccessor(std::nullopt));

    // On the head route itself a follow-up would ask the same question again. The count rises by
    // exactly one, so the client does not fetch a second time.
    const auto before = sent("GET", "head");
    scriptJSON("GET", "head", 409, {{"error", "head_chain_conflict"}});
    EXPECT_EQ(refusal([&] { client->fetchHead(vault); }),
              VaultSyncRefusal::headChainConflict(std::nullopt));
    EXPECT_EQ(sent("GET", "head"), before + 1);
}

// --- Heads ------------------------------------------------------------------------------

TEST_F(VaultSyncRelayTest, APushedHeadIsTheRelaysCurrentHeadAndItsRecordsAreServed) {
    const auto head = sampleHead();
    const VaultSyncWrapEnvelope wrap{"device-b", "wrap", "thumb", "c/+", "sig"};
    const VaultSyncWrapEnvelope other{"device-c", "wrap-2", "thumb", "c", "sig"};
    const auto outcome = client->pushHead(vault, head, {}, {wrap, other});
    EXPECT_EQ(outcome.digest, head.digest);
    EXPECT_EQ(outcome.headSeq, 5);
    // A push without records still makes one page, numbered 0, because the head and the wraps have
    // to travel. The 2 is the number of wraps.
    ASSERT_EQ(outcome.pages, (std::vector<VaultSyncPushPageOutcome>{{0, 0, 0, 2, false}}));
    const auto pushes = service.requests("PUT", path("head"));
    ASSERT_EQ(pushes.size(), 1u);
    // The list is sent as an empty array and not left out.
    EXPECT_EQ(pushes[0].json().at("records"), json::array());
    EXPECT_EQ(pushes[0].json().at("wraps").size(), 2u);
    // Sorted, compact, "/" as it is.
    EXPECT_NE(pushes[0].body.find(R"("ciphertext":"c/+")"), std::string::npos);
    // Keys are sorted at both levels, so "head" opens the body and "acks" opens the head. These
    // checks read the raw text because parsing would hide key order and escaping.
    EXPECT_TRUE(pushes[0].body.starts_with(R"({"head":{"acks":)"));

    const auto fetched = client->fetchHead(vault);
    ASSERT_TRUE(fetched.head);
    // Compares the signed heads and not the served envelopes, since an envelope also has storedAt,
    // which is no part of what was pushed.
    EXPECT_EQ(fetched.head->signedHead(subject, vault), head.signedHead(subject, vault));
    EXPECT_EQ(fetched.vault.limits.maxRecords, 50'521);
}

TEST_F(VaultSyncRelayTest, PushPagesCarryTheSameHeadAndTheLastPageGivesTheVaultFacts) {
    const auto head = sampleHead();
    std::vector<VaultSyncRecordEnvelope> records;
    for (int index = 0; index < 1'025; ++index) {
        char id[33];
        // Zero-padded hex gives 1,025 distinct valid wireIDs. The buffer needs 33 characters: 32
        // digits and the terminating null.
        std::snprintf(id, sizeof id, "%032x", index);
        records.emplace_back(id, 2, 2, 1, "AAAA");
    }
    const VaultSyncWrapEnvelope wrap{"device-b", "wrap", "thumb", "c", "sig"};
    // One reply is scripted, so it answers page 0 and page 1 goes on to the relay. The two pages
    // thus report different vault facts, and the test can tell whose were kept.
    script("PUT", "head", FakeAccountService::json(200, {{"retried", true}, {"vault", facts(7)}}));
    const auto outcome = client->pushHead(vault, head, records, {wrap});
    ASSERT_EQ(outcome.pageCount(), 2);
    // 1,025 records split into 1,024 and 1. The wrap goes with page 0 alone, and the retried flag
    // comes from the scripted answer to that page.
    EXPECT_EQ(outcome.pages[0], (VaultSyncPushPageOutcome{0, 1'024, 0, 1, true}));
    EXPECT_EQ(outcome.pages[1], (VaultSyncPushPageOutcome{1, 1, 3, 0, false}));
    EXPECT_EQ(outcome.recordCount(), 1'025);
    // The relay saw just the one record of page 1, so it counts 1. A 7 here would mean that the
    // facts of the first page had been kept.
    EXPECT_EQ(outcome.vault.recordCount, 1);
    const auto pages = service.requests("PUT", path("head"));
    ASSERT_EQ(pages.size(), 2u);
    // Both pages repeat the same head, but each is a request of its own and needs its own proof.
    EXPECT_EQ(pages[0].json().at("head"), pages[1].json().at("head"));
    EXPECT_EQ(pages[1].json().at("wraps"), json::array());
    EXPECT_NE(pages[0].header("DPoP"), pages[1].header("DPoP"));

    // A refusal on the second page fails the push.
    service.script("PUT", path("head"), FakeAccountService::json(200, {{"vault", facts()}}));
    scriptJSON("PUT", "head", 400, {{"error", "duplicate_wire_id"}});
    EXPECT_EQ(refusal([&] { client->pushHead(vault, head, records, {}); }),
              VaultSyncRefusal::of(Case::duplicateWireID));
    script("PUT", "head", FakeAccountService::json(200, json::object()));
    EXPECT_EQ(reason([&] { client->pushHead(vault, head, {}, {}); }), "an answer carried no vault facts");

    // Five characters can never be whole base64url, because a last group of one character holds
    // too few bits for a byte. The ciphertext is checked before sending, so the count does not
    // move.
    const auto before = sent("PUT", "head");
    EXPECT_EQ(reason([&] { client->pushHead(vault, head, {{wire('a'), 1, 1, 1, "AAAAA"}}, {}); }),
              "a record's ciphertext is not base64url");
    EXPECT_EQ(sent("PUT", "head"), before);
}

TEST_F(VaultSyncRelayTest, HeadFactsReadTheirMembersInOrder) {
    // A null head is a normal answer and means there is none yet; acknowledgements may be absent.
    // The steps below keep absent and null apart: a null acknowledgements list cannot be read, an
    // absent vault is reported as missing facts, and a null vault as an unreadable field.
    scriptJSON("GET", "head", 200, {{"head", nullptr}, {"vault", facts()}});
    EXPECT_EQ(client->fetchHead(vault),
              (VaultSyncHeadFacts{std::nullopt, {}, VaultSyncVaultFacts{1, 2, {3, 4}}, 0}));
    scriptJSON("GET", "head", 200, {{"head", nullptr}, {"acknowledgements", nullptr}, {"vault", facts()}});
    EXPECT_EQ(reason([&] { client->fetchHead(vault); }), "an answer carried a field this build cannot read");
    scriptJSON("GET", "head", 200, {{"head", headJSON(sampleHead())}});
    EXPECT_EQ(reason([&] { client->fetchHead(vault); }), "an answer carried no vault facts");
    scriptJSON("GET", "head", 200, {{"vault", nullptr}});
    EXPECT_EQ(reason([&] { client->fetchHead(vault); }), "an answer carried a field this build cannot read");
}

TEST_F(VaultSyncRelayTest, ChainPagesAreBoundedAndReadLeniently) {
    // The starting digest is checked before the request is built, so neither of these reaches the
    // service.
    for (std::string from : {std::string(64, 'A'), std::string(63, 'a')}) {
        EXPECT_EQ(reason([&] { client->walkHeads(vault, from); }),
                  "a digest is not 64 lowercase hex digits");
    }
    EXPECT_EQ(sent("GET", "heads"), 0u);

    const std::string from(64, 'f');
    const json one = headJSON(sampleHead());
    // Chain flags are read leniently: "yes" is no boolean and counts as false, and the gap digest
    // is passed on as it stands, even as "x". The page also returns the digest the caller asked
    // from.
    scriptJSON("GET", "heads", 200, {{"heads", json::array()}, {"truncated", "yes"}, {"gap", true},
                                     {"gapAfterDigest", "x"}, {"currentHead", nullptr}});
    EXPECT_EQ(client->walkHeads(vault, from),
              (VaultSyncChainPage{from, {}, false, true, "x", std::nullopt}));
    EXPECT_EQ(service.requests("GET", path("heads")).back().query, "from=" + from);

    // 256 heads are the most a page may carry, and 257 refuse the whole page; it is not cut down
    // to the bound. Repeated heads are fine here, as walkHeads does not check how they link.
    scriptJSON("GET", "heads", 200, {{"heads", json(std::vector<json>(256, one))}});
    EXPECT_EQ(client->walkHeads(vault, from).heads.size(), 256u);
    scriptJSON("GET", "heads", 200, {{"heads", json(std::vector<json>(257, one))}});
    EXPECT_EQ(reason([&] { client->walkHeads(vault, from); }),
              "a chain page carried more heads than the page bound");
    scriptJSON("GET", "heads", 200, json::object());
    EXPECT_EQ(client->walkHeads(vault, from), (VaultSyncChainPage{from, {}, false, false, {}, {}}));

    // All scripted replies are used up by now, so the push and the walk both reach the relay and
    // the current head is the one just pushed.
    client->pushHead(vault, sampleHead(), {}, {});
    const auto page = client->walkHeads(vault, from);
    ASSERT_TRUE(page.currentHead);
    EXPECT_EQ(page.currentHead->headSeq, 5);
}

// --- Records ----------------------------------------------------------------------------

TEST_F(VaultSyncRelayTest, RecordPagesWalkTheCursorAndCheckTheServedDigest) {
    // Three records at two a page give a full first page that ends at "b" and a second with "c".
    // The cursor is the last wireID served, and the next page starts after it.
    service.setRelayPageSize(2);
    for (char fill : {'a', 'b', 'c'}) {
        service.relayRecord(vault, recordJSON(wire(fill), 4));
    }
    const auto first = client->pageRecords(vault, 4, std::nullopt);
    EXPECT_EQ(first.records.size(), 2u);
    EXPECT_FALSE(first.complete);
    ASSERT_EQ(first.nextAfter, wire('b'));
    const auto second = client->pageRecords(vault, 4, first.nextAfter);
    EXPECT_TRUE(second.complete);
    ASSERT_EQ(second.records.size(), 1u);
    EXPECT_EQ(second.records[0].sealedRecord().wireID, wire('c'));
    EXPECT_EQ(service.requests("GET", path("records")).back().query,
              "generation=4&after=" + wire('b'));

    // With neither a generation nor a cursor the query is absent, not empty.
    const auto unasked = client->pageRecords(vault, std::nullopt, std::nullopt);
    EXPECT_EQ(unasked.keyGeneration, 0);
    EXPECT_FALSE(service.requests("GET", path("records")).back().query);

    // The largest counter accepted has fifteen nines. One more, or any value below zero, is
    // refused before sending, which is why the requests are counted after this call.
    client->pageRecords(vault, 999'999'999'999'999, std::nullopt);
    const auto pages = sent("GET", "records");
    for (std::int64_t generation : {std::int64_t{1'000'000'000'000'000}, std::int64_t{-1}}) {
        EXPECT_EQ(reason([&] { client->pageRecords(vault, generation, std::nullopt); }),
                  "a counter is out of range");
    }
    EXPECT_EQ(reason([&] { client->pageRecords(vault, 1, wire('a').substr(1)); }),
              "a wireID is not 128 bits of lowercase hex");
    EXPECT_EQ(sent("GET", "records"), pages);

    const json records = json::array({recordJSON(wire('a'))});
    // The digest is right apart from its letter case, so this shows that it is compared as exact
    // text. A missing digest gets a reason of its own, so a page is not accepted unchecked.
    std::string upper = FakeAccountService::servedBytesDigest(records);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    scriptJSON("GET", "records", 200, {{"records", records}, {"servedBytesDigest", upper}, {"vault", facts()}});
    EXPECT_EQ(reason([&] { client->pageRecords(vault, 1, std::nullopt); }),
              "a serve's served-bytes digest is not the digest of what it served");
    scriptJSON("GET", "records", 200, {{"records", records}, {"vault", facts()}});
    EXPECT_EQ(reason([&] { client->pageRecords(vault, 1, std::nullopt); }),
              "a serve carried no served-bytes digest");
}

TEST_F(VaultSyncRelayTest, ServedListsAreHeldToBoundOne) {
    // Computes the true digest for whatever list it serves, so that a refusal can come from the
    // bounds alone.
    const auto serve = [&](const json& records) {
        scriptJSON("GET", "records", 200,
                   {{"records", records},
                    {"servedBytesDigest", FakeAccountService::servedBytesDigest(records)},
                    {"vault", facts()}});
        return client->pageRecords(vault, std::nullopt, std::nullopt);
    };
    EXPECT_EQ(serve(json(std::vector<json>(1'024, recordJSON(wire('a'))))).records.size(), 1'024u);
    EXPECT_EQ(refusal([&] { serve(json(std::vector<json>(1'025, recordJSON(wire('a'))))); }),
              VaultSyncRefusal::of(Case::transferRecordCountExceeded));
    json big = recordJSON(wire('a'));
    // Sizes are summed from the declared byteLength, not from the ciphertext, which is two bytes
    // here. Twice 8,388,608 is 16,777,216, exactly 16 MiB, and passes; one byte more in each
    // record gives 16,777,218 and is refused.
    big["byteLength"] = 8'388'608;
    EXPECT_EQ(serve(json::array({big, big})).records.size(), 2u);
    big["byteLength"] = 8'388'609;
    EXPECT_EQ(refusal([&] { serve(json::array({big, big})); }),
              VaultSyncRefusal::of(Case::transferByteCountExceeded));
    // Adding two of these as signed 64-bit numbers would overflow, so the bound has to be tested
    // without forming that sum. The result must be the same refusal and not a wrapped total that
    // looks small.
    big["byteLength"] = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(refusal([&] { serve(json::array({big, big})); }),
              VaultSyncRefusal::of(Case::transferByteCountExceeded));
}

TEST_F(VaultSyncRelayTest, NamedRecordsAnswerOnlyForWhatWasAsked) {
    service.relayRecord(vault, recordJSON(wire('a')));
    // The relay holds "a" and not "b". A record it lacks is named under missing and is no error
    // for the call.
    const auto named = client->fetchRecords(vault, 1, {wire('a'), wire('b')});
    ASSERT_EQ(named.records.size(), 1u);
    EXPECT_EQ(named.missing, std::vector<std::string>{wire('b')});
    EXPECT_EQ(service.requests("POST", path("records/by-wire-id")).back().json(),
              (json{{"keyGeneration", 1}, {"wireIds", json::array({wire('a'), wire('b')})}}));

    // An empty selector is refused rather than taken to mean all records. The limit counts the
    // names as given: 1,024 copies of one wireID pass and bring back 1,024 records, so repeats are
    // not merged.
    EXPECT_EQ(reason([&] { client->fetchRecords(vault, 1, {}); }),
              "a named-record selector is empty or over bound 1");
    EXPECT_EQ(reason([&] { client->fetchRecords(vault, 1, std::vector<std::string>(1'025, wire('a'))); }),
              "a named-record selector is empty or over bound 1");
    EXPECT_EQ(client->fetchRecords(vault, 1, std::vector<std::string>(1'024, wire('a'))).records.size(),
              1'024u);

    const json empty = json::array();
    const std::string emptyDigest = FakeAccountService::servedBytesDigest(empty);
    // The digest fits the empty list, so the answer passes that check and fails on its missing
    // list, which names a wireID outside the request.
    scriptJSON("POST", "records/by-wire-id", 200,
               {{"missing", json::array({wire('c')})}, {"servedBytesDigest", emptyDigest}});
    EXPECT_EQ(reason([&] { client->fetchRecords(vault, 1, {wire('a')}); }),
              "a named-record answer carried a wireID this computer did not ask for");
    // The same digits in capitals are a different wireID: names are matched exactly, for records
    // as well as for missing.
    json upper = recordJSON("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    scriptJSON("POST", "records/by-wire-id", 200,
               {{"records", json::array({upper})},
                {"servedBytesDigest", FakeAccountService::servedBytesDigest(json::array({upper}))}});
    EXPECT_EQ(reason([&] { client->fetchRecords(vault, 1, {wire('a')}); }),
              "a named-record answer carried a wireID this computer did not ask for");
    // An entry that is not a string gets the reason for a bad wireID, not the one for an
    // unreadable field.
    scriptJSON("POST", "records/by-wire-id", 200, {{"deferred", json::array({5})}, {"servedBytesDigest", emptyDigest}});
    EXPECT_EQ(reason([&] { client->fetchRecords(vault, 1, {wire('a')}); }),
              "a wireID is not 128 bits of lowercase hex");
    script("POST", "records/by-wire-id", FakeAccountService::text(200, "[]"));
    EXPECT_EQ(reason([&] { client->fetchRecords(vault, 1, {wire('a')}); }), "an answer is not a JSON object");
    // The answer names no generation, so the page takes over the 6 that was asked for.
    scriptJSON("POST", "records/by-wire-id", 200, {{"servedBytesDigest", emptyDigest}});
    EXPECT_EQ(client->fetchRecords(vault, 6, {wire('a')}).keyGeneration, 6);
}

// --- Wraps, acknowledgements, blobs and the recovery envelope --------------------------

TEST_F(VaultSyncRelayTest, WrapsArePutListedAndDeletedPerDevice) {
    // The device id is given in capitals while the wrap is stored under the lowercase form. The
    // client lowers it before sending, which is what lets the relay find "w1" and the deletion hit
    // it.
    const std::string device = "0A1B2C3D-0000-4000-8000-00000000000A";
    const std::string lower = "0a1b2c3d-0000-4000-8000-00000000000a";
    // With nothing to store the client answers 0 itself and sends no request.
    EXPECT_EQ(client->putWraps(vault, 3, {}), 0);
    EXPECT_EQ(sent("PUT", "wraps"), 0u);
    EXPECT_EQ(client->putWraps(vault, 3, {{lower, "w1", "t", "c", "s"}, {"other", "w2", "t", "c", "s"}}), 2);
    const auto listed = client->fetchWraps(vault, device, 3);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].wrapId, "w1");
    EXPECT_EQ(service.requests("GET", path("wraps")).back().query,
              "recipientDeviceId=" + lower + "&generation=3");
    EXPECT_EQ(client->fetchWraps(vault, std::nullopt, std::nullopt).size(), 2u);
    EXPECT_FALSE(service.requests("GET", path("wraps")).back().query);
    EXPECT_EQ(client->deleteWraps(vault, device, std::nullopt), 1);
    EXPECT_EQ(service.requests("DELETE", path("wraps")).back().json(), (json{{"recipientDeviceId", lower}}));

    EXPECT_EQ(reason([&] { client->fetchWraps(vault, "not-a-uuid", std::nullopt); }),
              "a device id is not a UUID");
    EXPECT_EQ(reason([&] { client->fetchWraps(vault, std::nullopt, -1); }), "a counter is out of range");
    // A null list is refused, while a stored count of the wrong type, "2" as text, is read as 0
    // and does not fail the call.
    scriptJSON("GET", "wraps", 200, {{"wraps", nullptr}});
    EXPECT_EQ(reason([&] { client->fetchWraps(vault, std::nullopt, std::nullopt); }),
              "an answer carried a field this build cannot read");
    scriptJSON("PUT", "wraps", 200, {{"stored", "2"}});
    EXPECT_EQ(client->putWraps(vault, -5, {{lower, "w3", "t", "c", "s"}}), 0);
}

TEST_F(VaultSyncRelayTest, AnAcknowledgementSendsItsFiveFieldsAndNoDevice) {
    const VaultHeadAck ack{"this-device", 2, 7, std::string(64, 'e'), 1'700'000'000};
    client->putAck(vault, ack, Bytes{0xFB, 0xFF, 0xFE, 0x01});
    const auto put = service.requests("PUT", path("acks")).back();
    // Compared as raw text to pin the sorted keys and the signature's encoding: FB FF FE 01
    // becomes "-__-AQ", in the URL alphabet and without padding. The ack's device id does not
    // appear.
    EXPECT_EQ(put.body, R"({"ackedAt":1700000000,"ackedHeadDigest":")" + std::string(64, 'e') +
                            R"(","ackedHeadSeq":7,"ackedKeyGeneration":2,"signature":"-__-AQ"})");
    ASSERT_EQ(client->fetchAcks(vault).size(), 1u);

    for (std::string digest : {std::string(63, 'e') + "E", std::string(63, 'e')}) {
        auto bad = ack;
        bad.ackedHeadDigest = digest;
        EXPECT_EQ(reason([&] { client->putAck(vault, bad, Bytes{1}); }),
                  "a digest is not 64 lowercase hex digits");
    }
    EXPECT_EQ(sent("PUT", "acks"), 1u);
    // A success status is enough here: the body is not read, so an empty or unparsable one does
    // not throw.
    for (const char* body : {"", "not json"}) {
        script("PUT", "acks", FakeAccountService::text(200, body));
        client->putAck(vault, ack, Bytes{1});
    }
}

TEST_F(VaultSyncRelayTest, BlobsTravelAsRawBytesWithinTheSealedRecordCeiling) {
    const std::string id = wire('d');
    // An empty blob and one a single byte over the ceiling get the same case. Both are stopped
    // before sending, and the next call shows that 10,551,296 bytes, the ceiling itself, go
    // through.
    EXPECT_EQ(refusal([&] { client->putBlob(vault, id, 1, {}); }), VaultSyncRefusal::of(Case::recordTooLarge));
    EXPECT_EQ(refusal([&] { client->putBlob(vault, id, 1, Bytes(10'551'297, 1)); }),
              VaultSyncRefusal::of(Case::recordTooLarge));
    EXPECT_EQ(sent("PUT", "blobs/" + id), 0u);
    EXPECT_EQ(client->putBlob(vault, id, 999'999'999'999'999, Bytes(10'551'296, 7)), 10'551'296);
    const auto put = service.requests("PUT", path("blobs/" + id)).back();
    EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(put.query, "generation=999999999999999");
    EXPECT_EQ(client->fetchBlob(vault, id, 1), Bytes(10'551'296, 7));

    // Without a byteLength in the answer the result is the size of what was sent, 5. When the
    // answer has one it wins, even if it differs, as with 42.
    script("PUT", "blobs/" + id, FakeAccountService::json(200, json::object()));
    EXPECT_EQ(client->putBlob(vault, id, 1, Bytes(5, 1)), 5);
    script("PUT", "blobs/" + id, FakeAccountService::json(200, {{"byteLength", 42}}));
    EXPECT_EQ(client->putBlob(vault, id, 1, Bytes(5, 1)), 42);
    // Unlike putAck, putBlob does read its answer, so an empty body or an array is refused.
    for (const char* body : {"", "[]"}) {
        script("PUT", "blobs/" + id, FakeAccountService::text(200, body));
        EXPECT_EQ(reason([&] { client->putBlob(vault, id, 1, Bytes(5, 1)); }), "an answer is not a JSON object");
    }
    // The fetch side holds to the same limits as the upload: an empty 200 is no blob, and neither
    // is one a byte above the ceiling.
    for (const ScriptedReply& reply :
         {ScriptedReply::http(200), ScriptedReply::announced(200, 10'551'297, 10'551'297)}) {
        script("GET", "blobs/" + id, reply);
        EXPECT_EQ(reason([&] { client->fetchBlob(vault, id, 1); }),
                  "a served blob is empty or over the sealed-record ceiling");
    }
    // The bad generation is refused on this side, so the blob is still there for the deletion that
    // follows. The fetch after it gets the relay's own not-found refusal.
    EXPECT_EQ(reason([&] { client->deleteBlob(vault, id, 1'000'000'000'000'000); }), "a counter is out of range");
    client->deleteBlob(vault, id, 1);
    EXPECT_EQ(refusal([&] { client->fetchBlob(vault, id, 1); }), VaultSyncRefusal::of(Case::blobNotFound));
}

TEST_F(VaultSyncRelayTest, TheRecoveryEnvelopeIsPutFetchedAndDeleted) {
    client->putRecoveryEnvelope(vault, 3, Bytes{0xFB, 0xFF});
    EXPECT_EQ(service.requests("PUT", path("recovery-envelope")).back().body,
              R"({"envelope":"-_8","keyGeneration":3})");
    const auto fetched = client->fetchRecoveryEnvelope(vault, std::nullopt);
    EXPECT_EQ(fetched.envelope, "-_8");
    EXPECT_EQ(fetched.byteLength, 2);
    EXPECT_FALSE(service.requests("GET", path("recovery-envelope")).back().query);
    // Generation 0 is a real value and goes into the query; leaving the generation out sends no
    // query at all.
    client->fetchRecoveryEnvelope(vault, 0);
    EXPECT_EQ(service.requests("GET", path("recovery-envelope")).back().query, "generation=0");
    EXPECT_EQ(reason([&] { client->fetchRecoveryEnvelope(vault, -1); }), "a counter is out of range");

    // One member of the wrong type, a createdAt given as text, fails the whole envelope, and with
    // a reason of its own rather than the general one for unreadable fields.
    scriptJSON("GET", "recovery-envelope", 200,
               {{"keyGeneration", 1}, {"envelope", "x"}, {"createdAt", "soon"}, {"byteLength", 1}});
    EXPECT_EQ(reason([&] { client->fetchRecoveryEnvelope(vault, std::nullopt); }),
              "a recovery envelope answer is not the envelope shape");
    EXPECT_EQ(client->deleteRecoveryEnvelope(vault), 1);
    // A missing count is read as 0, but an empty body is refused, because the answer must be an
    // object first.
    scriptJSON("DELETE", "recovery-envelope", 200, json::object());
    EXPECT_EQ(client->deleteRecoveryEnvelope(vault), 0);
    script("DELETE", "recovery-envelope", FakeAccountService::text(200, ""));
    EXPECT_EQ(reason([&] { client->deleteRecoveryEnvelope(vault); }), "an answer is not a JSON object");

    scriptJSON("PUT", "recovery-envelope", 409, {{"error", "recovery_envelope_not_successor"}});
    const auto refused = refusal([&] { client->putRecoveryEnvelope(vault, 2, Bytes{1}); });
    EXPECT_EQ(refused, VaultSyncRefusal::of(Case::recoveryEnvelopeNotSuccessor));
    EXPECT_EQ(refused.errorDescription(), "A recovery envelope was put at a lower generation.");
}

}  // namespace vault_sync_relay_tests
}  // namespace quorvane
