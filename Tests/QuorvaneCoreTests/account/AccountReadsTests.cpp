/*
 * Feeds raw JSON bytes to the account reply decoders and checks which bodies become records and
 * which are refused with invalidResponse. Most tests build one valid reply, compare its decoded
 * record in full, then hand expectOutcomes a table of small changes to that reply, each marked
 * accepted or refused. The later tests leave the decoders and cover the error sentences, the
 * records' own toJSON and fromJSON pair, and hashing. The tests share no state: each builds its
 * own data, and the helpers at the top keep nothing between calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {
namespace account_reads_tests {

using json = nlohmann::json;
using Decoding = AccountReadDecoding;
using ErrorCase = AccountReadError::Case;
using Mutation = std::function<void(json&)>;

// Counts from Date{}, the zero point the decoders also use: a reply time of 1000 must equal
// atMilliseconds(1000).
Date atMilliseconds(std::int64_t count) {
    return Date{} + std::chrono::milliseconds(count);
}

// dump() throws on text that is not valid UTF-8, so values built for a case must stay valid UTF-8
// even when they are meant to be refused.
platform::Bytes bodyOf(const json& value) {
    return platform::toBytes(value.dump());
}

// Returns true for an AccountReadError and false when the action completes. A wrong error case
// still returns true but fails the test through the inner expectation. Exceptions of other types
// are not caught here, so they escape to the test instead of passing as a refusal.
template <class Action>
bool refused(Action action) {
    try {
        action();
    } catch (const AccountReadError& error) {
        EXPECT_EQ(error, AccountReadError(ErrorCase::invalidResponse));
        return true;
    }
    return false;
}

// Applies each mutation to a fresh copy of `base` and decodes it with `decode`; a case
// either decodes or is refused with invalidResponse.
template <class Decode>
void expectOutcomes(const json& base, Decode decode,
                    const std::vector<std::tuple<std::string, Mutation, bool>>& cases) {
    // The decoded value is dropped, so an accepted case proves that decoding succeeds but not what
    // it yields. Tests that care about the value compare it separately. A failed case does not end
    // the loop, and its label says which change it was.
    for (const auto& [what, change, accepted] : cases) {
        // The copy keeps changes from piling up: with a shared body, one refused change would make
        // the cases after it fail as well.
        json body = base;
        change(body);
        EXPECT_EQ(!refused([&] { decode(bodyOf(body)); }), accepted) << what;
    }
}

// The count is in units, not bytes: the two-byte unit \xC3\xA9 repeated 33 times gives 66 bytes.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// --- Member readers ----------------------------------------------------------------

TEST(AccountReadDecodingTests, TextLimitsCountBytesAndRefuseControls) {
    struct Case {
        json value;
        std::size_t maximum;
        bool accepted;
    };
    // The limit is measured in UTF-8 bytes: 32 two-byte characters make 64 and fit, while 33 make
    // 66 and are refused although 33 is below 64. A ceiling of 512 bytes holds even when the
    // caller asks for 1000. Control characters are refused in both ranges, tab and 0x7F as well as
    // U+0085, written \xC2\x85, but the neighbouring U+00A0 passes. Empty text is accepted, so a
    // caller that needs content must check for it separately.
    const Case cases[] = {
        {json(std::string(64, 'a')), 64, true},
        {json(std::string(65, 'a')), 64, false},
        {json(repeated("\xC3\xA9", 32)), 64, true},
        {json(repeated("\xC3\xA9", 33)), 64, false},
        {json(""), 64, true},
        {json(std::string(512, 'a')), 1000, true},
        {json(std::string(513, 'a')), 1000, false},
        {json("a\tb"), 64, false},
        {json("a\x7F"), 64, false},
        {json("a\xC2\x85"), 64, false},
        {json("a\xC2\xA0"), 64, true},
        {json(5), 64, false},
        {json(nullptr), 64, false},
        {json::array(), 64, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!refused([&] { Decoding::text(&c.value, c.maximum); }), c.accepted)
            << c.value.dump() << " within " << c.maximum;
    }
    // A null pointer stands for a member that is absent. The required reader refuses it, while the
    // optional one turns it into nullopt.
    EXPECT_TRUE(refused([] { Decoding::text(nullptr, 64); }));
    EXPECT_EQ(Decoding::optionalText(nullptr, 8), std::nullopt);
    // A JSON null counts as absent too, but a value of the wrong type does not: reading 5 as "no
    // text" would hide a malformed reply.
    const json null = nullptr;
    EXPECT_EQ(Decoding::optionalText(&null, 8), std::nullopt);
    const json five = 5;
    EXPECT_TRUE(refused([&] { Decoding::optionalText(&five, 8); }));
}

TEST(AccountReadDecodingTests, NumbersFlagsAndTimes) {
    // Paired by index with the expected integers below, so both arrays must be extended together.
    const json values[] = {json(2.9),
                           json(-2.9),
                           json(7),
                           json(true),
                           json("5"),
                           json(1e300),
                           json(18446744073709551615ULL),
                           json(0),
                           json(nullptr)};
    // Fractions are cut toward zero, so -2.9 gives -2 where rounding down would give -3. Booleans
    // and numeric strings are not converted. 1e300 and 18446744073709551615, which is 2^64 - 1, do
    // not fit in a signed 64-bit integer and give nullopt rather than a wrapped value.
    const std::optional<std::int64_t> integers[] = {
        2, -2, 7, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(Decoding::integer(&values[i]), integers[i]) << values[i].dump();
    }
    EXPECT_EQ(Decoding::integer(nullptr), std::nullopt);

    const json yes = true;
    const json one = 1;
    // No conversion happens in this direction either: 1 is not read as true.
    EXPECT_EQ(Decoding::boolean(&yes), true);
    EXPECT_EQ(Decoding::boolean(&one), std::nullopt);

    // A time must be above zero and below 4'102'444'800'000; one millisecond less is the largest
    // whole value accepted. Unlike integer(), this reader keeps fractions, so 1.5 becomes 1500
    // microseconds.
    const std::pair<json, std::optional<Date>> times[] = {
        {json(0), std::nullopt},
        {json(-5), std::nullopt},
        {json(4'102'444'800'000), std::nullopt},
        {json(4'102'444'799'999), atMilliseconds(4'102'444'799'999)},
        {json(1.5), Date{} + std::chrono::microseconds(1500)},
        {json(false), std::nullopt},
    };
    for (const auto& [value, expected] : times) {
        EXPECT_EQ(Decoding::milliseconds(&value), expected) << value.dump();
    }
    // milliseconds() reports a bad value as nullopt, which would look the same as an absent one.
    // The optional reader keeps the two apart: absent gives nullopt, while a present time that is
    // out of range is refused.
    const json zero = 0;
    EXPECT_TRUE(refused([&] { Decoding::optionalMilliseconds(&zero); }));
    EXPECT_EQ(Decoding::optionalMilliseconds(nullptr), std::nullopt);
}

TEST(AccountReadDecodingTests, WithheldCounts) {
    using Outcome = Decoding::WithheldCount::Outcome;
    // Null and absent mean different things here: null says the count is withheld, while a missing
    // member is invalid. The range is 0 to 100 and applies after the fraction is cut, so 100.7
    // counts as 100 but 101 is invalid.
    const std::pair<std::optional<json>, Outcome> cases[] = {
        {json(nullptr), Outcome::withheld}, {json(0), Outcome::count},
        {json(100), Outcome::count},        {json(100.7), Outcome::count},
        {json(101), Outcome::invalid},      {json(-1), Outcome::invalid},
        {json(true), Outcome::invalid},     {json("3"), Outcome::invalid},
        {std::nullopt, Outcome::invalid},
    };
    for (const auto& [value, outcome] : cases) {
        // The pointer refers into the table entry, which outlives the call; nullptr plays the
        // missing member.
        auto reading = Decoding::withheldCount(value ? &*value : nullptr);
        EXPECT_EQ(reading.outcome, outcome) << (value ? value->dump() : "absent");
    }
    const json hundred = 100;
    EXPECT_EQ(Decoding::withheldCount(&hundred).count, 100);
}

// --- Replies -----------------------------------------------------------------------

TEST(AccountReadDecodingTests, Profile) {
    // The smallest complete profile reply. The changes below each break one member of it, so a
    // refusal can be traced to that member.
    const json base = {
        {"account", {{"id", "acct_1"}, {"email", "owner@example.com"}, {"createdAt", 1000}}}};
    EXPECT_EQ(Decoding::profile(bodyOf(base)),
              (AccountProfile{"acct_1", "owner@example.com", atMilliseconds(1000)}));
    // A null email and a missing one are both allowed, but the next table shows that an email of
    // another type is refused.
    json noEmail = base;
    noEmail["account"]["email"] = nullptr;
    EXPECT_EQ(Decoding::profile(bodyOf(noEmail)).email, std::nullopt);
    // The lengths 255 and 129 lie just past what email and id may hold. A createdAt given as date
    // text is refused, because times in replies are numbers of milliseconds.
    expectOutcomes(
        base, Decoding::profile,
        {
            {"email missing", [](json& b) { b["account"].erase("email"); }, true},
            {"email 5", [](json& b) { b["account"]["email"] = 5; }, false},
            {"email 255 bytes", [](json& b) { b["account"]["email"] = std::string(255, 'e'); },
             false},
            {"id 129 bytes", [](json& b) { b["account"]["id"] = std::string(129, 'i'); }, false},
            {"createdAt in seconds text",
             [](json& b) { b["account"]["createdAt"] = "1970-01-01T00:00:01Z"; }, false},
            {"account missing", [](json& b) { b.erase("account"); }, false},
            {"account an array", [](json& b) { b["account"] = json::array(); }, false},
        });
    // These bodies are written as text because bodyOf can produce only well-formed JSON. They
    // cover an empty body, roots that are not objects, an object cut short, and extra text after a
    // closed object. A parser failure must surface as invalidResponse too, not as the JSON
    // library's own exception.
    for (std::string body : {"", "[]", "{", "\"account\"", "{\"account\":{}} trailing"}) {
        EXPECT_TRUE(refused([&] { Decoding::profile(platform::toBytes(body)); })) << body;
    }
}

// The index goes into both id and createdAt, so a test can tell which entry it is looking at:
// index 199 gives "dev-199" and 1199. Starting from 1000 keeps index 0 away from a time of zero,
// which the decoder refuses.
json deviceJSON(int index) {
    return {{"id", "dev-" + std::to_string(index)},
            {"name", "Studio"},
            {"fingerprint", "ABCD1234EFGH5678"},
            {"status", "active"},
            {"createdAt", 1000 + index}};
}

// Carries a cursor by default; the case for the last page removes it.
json devicesReply(int count) {
    json devices = json::array();
    for (int i = 0; i < count; ++i) {
        devices.push_back(deviceJSON(i));
    }
    return {{"devices", devices}, {"nextCursor", "page-2"}};
}

TEST(AccountReadDecodingTests, DevicesUpToTwoHundred) {
    // 200 is the most devices one reply may hold. With 201 the whole reply is refused instead of
    // being cut to the first 200, so a caller never mistakes a shortened list for a complete one.
    auto listing = Decoding::devices(bodyOf(devicesReply(200)));
    // Asserted, not just expected, because the lines below index entry 199 and would read past the
    // end of a shorter list.
    ASSERT_EQ(listing.devices.size(), 200u);
    EXPECT_EQ(listing.devices[199].id, "dev-199");
    EXPECT_EQ(listing.devices[199].createdAt, atMilliseconds(1199));
    EXPECT_EQ(listing.nextCursor, "page-2");
    EXPECT_TRUE(refused([] { Decoding::devices(bodyOf(devicesReply(201))); }));

    // With two devices in the base, a fault in one entry is seen to refuse the reply even though
    // the other entry is fine; bad entries are not skipped. revokedAt and nextCursor may be
    // absent, but when present they must be valid, so a revokedAt of 0 is refused rather than read
    // as "not revoked".
    expectOutcomes(
        devicesReply(2), Decoding::devices,
        {
            {"64-byte id", [](json& b) { b["devices"][1]["id"] = std::string(64, 'd'); }, true},
            {"65-byte id", [](json& b) { b["devices"][1]["id"] = std::string(65, 'd'); }, false},
            {"33 two-byte characters",
             [](json& b) { b["devices"][1]["id"] = repeated("\xC3\xA9", 33); }, false},
            {"tab in a name", [](json& b) { b["devices"][0]["name"] = "Stu\tdio"; }, false},
            {"revokedAt", [](json& b) { b["devices"][0]["revokedAt"] = 2000; }, true},
            {"revokedAt zero", [](json& b) { b["devices"][0]["revokedAt"] = 0; }, false},
            {"an entry not an object", [](json& b) { b["devices"][1] = "dev"; }, false},
            {"status 25 bytes", [](json& b) { b["devices"][0]["status"] = std::string(25, 's'); },
             false},
            {"no cursor", [](json& b) { b.erase("nextCursor"); }, true},
            {"cursor a number", [](json& b) { b["nextCursor"] = 2; }, false},
            {"devices an object", [](json& b) { b["devices"] = json::object(); }, false},
        });
}

TEST(AccountReadDecodingTests, ActiveDevices) {
    // Being active takes both conditions: the status is exactly "active", with case respected, and
    // there is no revocation time. The third row shows that revokedAt wins over a status that
    // still says active.
    const std::pair<AccountDevice, bool> cases[] = {
        {{"d", "n", "f", "active", Date{}, std::nullopt}, true},
        {{"d", "n", "f", "Active", Date{}, std::nullopt}, false},
        {{"d", "n", "f", "active", Date{}, atMilliseconds(5)}, false},
        {{"d", "n", "f", "suspended", Date{}, std::nullopt}, false},
    };
    for (const auto& [device, active] : cases) {
        EXPECT_EQ(device.isActive(), active) << device.status;
    }
}

TEST(AccountReadDecodingTests, ConnectionsKeepTheServiceGrouping) {
    // "mac-b" stands before "mac-a" so that a decoder which sorted the devices would fail. The
    // empty list is spelled json::array() because empty braces would not produce an array.
    const json base = {
        {"devices",
         {{{"deviceId", "mac-b"},
           {"deviceName", "Desk"},
           {"connections",
            {{{"provider", "github"}, {"label", "Work"}, {"verifiedAt", 5000}},
             {{"provider", "cloudflare"}, {"principalHint", nullptr}}}}},
          {{"deviceId", "mac-a"}, {"deviceName", "Studio"}, {"connections", json::array()}}}},
        {"total", 7}};
    // Total stays at 7 although two connections are listed. The decoder takes the number as sent
    // and does not compare it with what it read. A null principalHint and an absent one both
    // become nullopt.
    const AccountConnectionListing expected{
        {{"mac-b",
          "Desk",
          {{"github", "Work", std::nullopt, atMilliseconds(5000), std::nullopt},
           {"cloudflare", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}},
         {"mac-a", "Studio", {}}},
        7};
    EXPECT_EQ(Decoding::connections(bodyOf(base)), expected);

    // Even with no devices at all, a total of 3 is kept.
    const json empty = {{"devices", json::array()}, {"total", 3}};
    EXPECT_EQ(Decoding::connections(bodyOf(empty)), (AccountConnectionListing{{}, 3}));

    // Each of these entries is valid by itself, since a provider is the one member a connection
    // needs, so the refusal comes from the number of entries alone.
    json many = base;
    many["devices"][0]["connections"] = json::array();
    for (int i = 0; i < 201; ++i) {
        many["devices"][0]["connections"].push_back({{"provider", "github"}});
    }
    EXPECT_TRUE(refused([&] { Decoding::connections(bodyOf(many)); }));

    // A total has no small ceiling: 1'000'000'000'000 passes, which also means it must not be held
    // in 32 bits. A device without connections has to send an empty array; leaving the member out
    // is refused.
    expectOutcomes(
        base, Decoding::connections,
        {
            {"total -1", [](json& b) { b["total"] = -1; }, false},
            {"total missing", [](json& b) { b.erase("total"); }, false},
            {"total true", [](json& b) { b["total"] = true; }, false},
            {"total large", [](json& b) { b["total"] = 1'000'000'000'000; }, true},
            {"connections missing", [](json& b) { b["devices"][1].erase("connections"); }, false},
            {"connections an object",
             [](json& b) { b["devices"][1]["connections"] = json::object(); }, false},
            {"provider 41 bytes",
             [](json& b) { b["devices"][0]["connections"][0]["provider"] = std::string(41, 'p'); },
             false},
            {"updatedAt text",
             [](json& b) { b["devices"][0]["connections"][0]["updatedAt"] = "x"; }, false},
        });
}

TEST(AccountReadDecodingTests, Referral) {
    // The numbers all differ, so two members swapped while decoding would show up in the
    // comparison below.
    const json base = {
        {"referral",
         {{"code", "OWNER1"},
          {"link", "https://example.com/r/OWNER1"},
          {"counts",
           {{"attributed", 4}, {"converted", 3}, {"capped", 0}, {"credited", 2}, {"total", 9}}},
          {"creditsEnabled", true},
          {"monthlyCap", 10},
          {"creditCents", 500}}}};
    EXPECT_EQ(Decoding::referral(bodyOf(base)),
              (AccountReferralSummary{"OWNER1", "https://example.com/r/OWNER1", 4, 3, 0, 2, 9, true,
                                      10, 500}));
    expectOutcomes(
        base, Decoding::referral,
        {
            {"http link", [](json& b) { b["referral"]["link"] = "http://example.com/r"; }, false},
            {"upper-case scheme", [](json& b) { b["referral"]["link"] = "HTTPS://example.com/r"; },
             false},
            {"monthlyCap -1", [](json& b) { b["referral"]["monthlyCap"] = -1; }, false},
            {"a count -1", [](json& b) { b["referral"]["counts"]["capped"] = -1; }, false},
            {"a count true", [](json& b) { b["referral"]["counts"]["total"] = true; }, false},
            {"a count fractional", [](json& b) { b["referral"]["counts"]["total"] = 2.9; }, true},
            {"counts missing", [](json& b) { b["referral"].erase("counts"); }, false},
            {"creditsEnabled 1", [](json& b) { b["referral"]["creditsEnabled"] = 1; }, false},
            {"creditCents missing", [](json& b) { b["referral"].erase("creditCents"); }, false},
            {"code 65 bytes", [](json& b) { b["referral"]["code"] = std::string(65, 'c'); }, false},
        });
}

TEST(AccountReadDecodingTests, Activity) {
    // The base already holds the 100 events a reply may carry, so one more push is enough to cross
    // the limit.
    json events = json::array();
    for (int i = 0; i < 100; ++i) {
        events.push_back({{"type", "sign_in"}, {"at", 1000 + i}});
    }
    // Detail is set on the first event alone, which lets the same reply show both a present and an
    // absent detail.
    events[0]["detail"] = "From Studio";
    const json base = {{"events", events}};
    auto decoded = Decoding::activity(bodyOf(base));
    ASSERT_EQ(decoded.size(), 100u);
    EXPECT_EQ(decoded[0], (AccountActivityEvent{"sign_in", atMilliseconds(1000), "From Studio"}));
    EXPECT_EQ(decoded[99].detail, std::nullopt);
    expectOutcomes(base, Decoding::activity,
                   {
                       {"101 events",
                        [](json& b) {
                            // The added event is well formed, so its refusal can come only from
                            // the count reaching 101.
                            b["events"].push_back({{"type", "x"}, {"at", 1}});
                        },
                        false},
                       {"type 49 bytes",
                        [](json& b) { b["events"][3]["type"] = std::string(49, 't'); }, false},
                       {"at missing", [](json& b) { b["events"][3].erase("at"); }, false},
                       {"events missing", [](json& b) { b.erase("events"); }, false},
                   });
}

TEST(AccountReadDecodingTests, SecondFactorStatus) {
    // The extra braces around the event matter: with one pair fewer, the JSON library would build
    // a single object instead of an array with one object in it.
    const json base = {{"mfa",
                        {{"ready", true},
                         {"enabled", true},
                         {"pendingEnrolment", false},
                         {"enabledAt", 2000},
                         {"backupCodesRemaining", 8},
                         {"recentEvents", {{{"type", "enabled"}, {"at", 2000}}}}}}};
    EXPECT_EQ(Decoding::mfaStatus(bodyOf(base)),
              (AccountMfaStatus{true,
                                true,
                                false,
                                atMilliseconds(2000),
                                8,
                                std::nullopt,
                                {{"enabled", atMilliseconds(2000)}}}));

    // Two kinds of missing data are read differently. A null number of backup codes means it was
    // withheld and gives nullopt, while absent events simply give an empty list.
    json withheld = base;
    withheld["mfa"]["backupCodesRemaining"] = nullptr;
    withheld["mfa"].erase("recentEvents");
    auto decoded = Decoding::mfaStatus(bodyOf(withheld));
    EXPECT_EQ(decoded.backupCodesRemaining, std::nullopt);
    EXPECT_TRUE(decoded.recentEvents.empty());

    // Twenty is the most recent events allowed. Two cases below capture this array by reference,
    // which works because expectOutcomes runs them before it returns.
    json events = json::array();
    for (int i = 0; i < 20; ++i) {
        events.push_back({{"type", "backup_code_used"}, {"at", 3000 + i}});
    }
    // Backup codes keep the withheld-count rule: 0 to 100 or null, with a missing member refused.
    // Events are looser, since null and absent both pass, but text in their place does not. An
    // accountLockedUntil of 0 is refused, so it cannot be used to say "not locked".
    expectOutcomes(
        base, Decoding::mfaStatus,
        {
            {"100 codes", [](json& b) { b["mfa"]["backupCodesRemaining"] = 100; }, true},
            {"101 codes", [](json& b) { b["mfa"]["backupCodesRemaining"] = 101; }, false},
            {"-1 codes", [](json& b) { b["mfa"]["backupCodesRemaining"] = -1; }, false},
            {"true codes", [](json& b) { b["mfa"]["backupCodesRemaining"] = true; }, false},
            {"codes missing", [](json& b) { b["mfa"].erase("backupCodesRemaining"); }, false},
            {"events null", [](json& b) { b["mfa"]["recentEvents"] = nullptr; }, true},
            {"20 events", [&](json& b) { b["mfa"]["recentEvents"] = events; }, true},
            {"21 events",
             [&](json& b) {
                 // Replaces the base's single event with the full twenty before the next line adds
                 // the twenty-first.
                 b["mfa"]["recentEvents"] = events;
                 b["mfa"]["recentEvents"].push_back({{"type", "x"}, {"at", 1}});
             },
             false},
            {"events a text", [](json& b) { b["mfa"]["recentEvents"] = "none"; }, false},
            {"ready 1", [](json& b) { b["mfa"]["ready"] = 1; }, false},
            {"pendingEnrolment missing", [](json& b) { b["mfa"].erase("pendingEnrolment"); },
             false},
            {"locked until", [](json& b) { b["mfa"]["accountLockedUntil"] = 9000; }, true},
            {"locked until zero", [](json& b) { b["mfa"]["accountLockedUntil"] = 0; }, false},
        });
}

TEST(AccountReadDecodingTests, DeletionRequest) {
    // The three times rise in steps of 1000, which leaves room for the cases below to move one of
    // them to, or just past, its neighbour.
    const json base = {{"deletionRequest",
                        {{"status", "scheduled"},
                         {"receiptId", "rcpt-1"},
                         {"requestedAt", 1000},
                         {"completesAt", 2000},
                         {"completesNoLaterThan", 3000},
                         {"credentialsSuspended", true}}}};
    EXPECT_EQ(Decoding::deletionRequest(bodyOf(base)),
              (AccountDeletionRequest{"scheduled", "rcpt-1", atMilliseconds(1000),
                                      atMilliseconds(2000), atMilliseconds(3000), true}));
    // A null member means that no deletion is pending and gives nullopt. A reply without the
    // member is refused, so an unrelated body cannot pass for "nothing pending".
    EXPECT_EQ(Decoding::deletionRequest(bodyOf({{"deletionRequest", nullptr}})), std::nullopt);
    EXPECT_TRUE(refused([] { Decoding::deletionRequest(bodyOf(json::object())); }));
    // The order of the times is checked too. Completion must come strictly after the request, so
    // 1000 against 1000 fails, while the latest date may equal the completion date: 2000 passes
    // and 1999 does not. Status needs at least one byte, but an empty receipt is allowed.
    expectOutcomes(
        base, Decoding::deletionRequest,
        {
            {"completes when requested",
             [](json& b) { b["deletionRequest"]["completesAt"] = 1000; }, false},
            {"completes before requested",
             [](json& b) { b["deletionRequest"]["completesAt"] = 999; }, false},
            {"no-later-than equals completes",
             [](json& b) { b["deletionRequest"]["completesNoLaterThan"] = 2000; }, true},
            {"no-later-than before completes",
             [](json& b) { b["deletionRequest"]["completesNoLaterThan"] = 1999; }, false},
            {"empty status", [](json& b) { b["deletionRequest"]["status"] = ""; }, false},
            {"33-byte status",
             [](json& b) { b["deletionRequest"]["status"] = std::string(33, 's'); }, false},
            {"empty receipt", [](json& b) { b["deletionRequest"]["receiptId"] = ""; }, true},
            {"suspended 1", [](json& b) { b["deletionRequest"]["credentialsSuspended"] = 1; },
             false},
            {"an array", [](json& b) { b["deletionRequest"] = json::array(); }, false},
            {"a text", [](json& b) { b["deletionRequest"] = "none"; }, false},
        });
}

// --- Errors and refusal sentences ----------------------------------------------------

TEST(AccountReadErrorTests, OnlyTwoCasesAreRouteRefusals) {
    // The loop walks the cases by number, which relies on their being numbered from 0 without gaps
    // and on cancelled staying last. A case placed after it would not be visited.
    std::unordered_set<AccountReadError> errors;
    for (int i = 0; i <= static_cast<int>(ErrorCase::cancelled); ++i) {
        const AccountReadError error(static_cast<ErrorCase>(i));
        EXPECT_EQ(error.isRouteRefusal(),
                  error.errorCase() == ErrorCase::deviceSessionNotAccepted ||
                      error.errorCase() == ErrorCase::insufficientScope)
            << error.errorDescription();
        EXPECT_FALSE(error.errorDescription().empty());
        // Each error goes in twice, from separate objects. The set holds 12 at the end only if
        // equal errors hash alike and different cases stay unequal. Adding a case therefore means
        // changing that number.
        errors.insert(error);
        errors.insert(AccountReadError(static_cast<ErrorCase>(i)));
    }
    EXPECT_EQ(errors.size(), 12u);
    EXPECT_FALSE(AccountReadError(ErrorCase::sessionRejected).isRouteRefusal());
}

TEST(AccountReadErrorTests, SentencesOfTheReadsOwnCases) {
    // The literal fixes the wording a user reads, and the comparison after it ties the sentence to
    // the shared constant, so neither can drift alone. The bytes \xE2\x80\x94 are an em dash in
    // UTF-8.
    EXPECT_EQ(AccountReadError(ErrorCase::tokenPredatesMfa).errorDescription(),
              "This token was created before two-factor was enabled \xE2\x80\x94 create a new "
              "one.");
    EXPECT_EQ(AccountReadError(ErrorCase::tokenPredatesMfa).errorDescription(),
              MfaRefusalCopy::tokenPredatesMfa);
    EXPECT_EQ(AccountReadError(ErrorCase::accountDeletionPending).errorDescription(),
              AccountRefusalCopy::accountDeletionPending);
    EXPECT_EQ(AccountReadError(ErrorCase::deviceSessionNotAccepted).errorDescription(),
              "That route does not accept this computer's session. Nothing is wrong with this computer and "
              "it is still linked.");
    // what() returns a C string, so the contents are compared, not the pointers.
    EXPECT_STREQ(AccountReadError(ErrorCase::cancelled).what(), "Cancelled.");
    EXPECT_EQ(AccountReadError(ErrorCase::rateLimited).errorDescription(),
              "Too many requests. Try again shortly.");
}

// --- The records' own JSON form ------------------------------------------------------

TEST(AccountRecordCodingTests, RoundTripsWithMillisecondTimes) {
    // Chosen for the edges of the format: a time with half a millisecond, the largest time a reply
    // may hold, and a count that is not there.
    const AccountMfaStatus status{true,
                                  false,
                                  true,
                                  Date{} + std::chrono::microseconds(1500),
                                  std::nullopt,
                                  atMilliseconds(4'102'444'799'999),
                                  {{"enabled", atMilliseconds(2000)}}};
    const json encoded = status.toJSON();
    // Times are written in milliseconds and keep their fraction; rounding here would break the
    // round trip below.
    EXPECT_EQ(encoded["enabledAt"], json(1.5));
    EXPECT_EQ(encoded["accountLockedUntil"], json(4'102'444'799'999));
    // An absent value is left out, not written as null. This form therefore differs from a server
    // reply: Decoding::mfaStatus refuses a body without backupCodesRemaining, while fromJSON reads
    // it back as nullopt.
    EXPECT_FALSE(encoded.contains("backupCodesRemaining"));
    EXPECT_EQ(encoded["recentEvents"][0], json({{"type", "enabled"}, {"at", 2000}}));
    EXPECT_EQ(AccountMfaStatus::fromJSON(encoded), status);

    const AccountConnectionListing listing{
        {{"mac-a", "Studio", {{"github", "Work", "octo", atMilliseconds(5), std::nullopt}}}}, 1};
    EXPECT_EQ(AccountConnectionListing::fromJSON(listing.toJSON()), listing);
    // The request time is Date{} itself and must survive the trip, although a reply that gives a
    // time as 0 is refused. The stricter time rules belong to the reply decoders, not to fromJSON.
    const AccountDeletionRequest request{"scheduled",       "",   Date{}, atMilliseconds(1),
                                         atMilliseconds(1), false};
    EXPECT_EQ(AccountDeletionRequest::fromJSON(request.toJSON()), request);
    const AccountReferralSummary referral{"C", "https://x", 1, 2, 3, 4, 5, true, 6, 7};
    EXPECT_EQ(AccountReferralSummary::fromJSON(referral.toJSON()), referral);
    const AccountDeviceListing devices{{{"d", "n", "f", "active", atMilliseconds(3), std::nullopt}},
                                       "next"};
    EXPECT_EQ(AccountDeviceListing::fromJSON(devices.toJSON()), devices);
    const AccountProfile profile{"acct", std::nullopt, atMilliseconds(9)};
    EXPECT_EQ(AccountProfile::fromJSON(profile.toJSON()), profile);
    const AccountActivityEvent event{"sign_in", atMilliseconds(9), "detail"};
    EXPECT_EQ(AccountActivityEvent::fromJSON(event.toJSON()), event);

    // Bad stored JSON raises DecodingError, not the AccountReadError that a bad reply raises, so
    // callers have to catch a different type here.
    EXPECT_THROW(AccountProfile::fromJSON(json({{"id", "acct"}, {"createdAt", "soon"}})),
                 DecodingError);
}

TEST(AccountRecordCodingTests, EqualRecordsHashAlike) {
    // The first two devices are equal and collapse into one entry. The third differs only in
    // revokedAt and stays, which shows that equality takes the revocation time into account.
    std::unordered_set<AccountDevice> devices;
    devices.insert({"d", "n", "f", "active", atMilliseconds(3), std::nullopt});
    devices.insert({"d", "n", "f", "active", atMilliseconds(3), std::nullopt});
    devices.insert({"d", "n", "f", "active", atMilliseconds(3), atMilliseconds(4)});
    EXPECT_EQ(devices.size(), 2u);
}

}  // namespace account_reads_tests
}  // namespace quorvane
