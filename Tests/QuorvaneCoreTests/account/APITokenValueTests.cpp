/*
 * Checks how a token value is cut out of a reply's raw bytes before a JSON reader sees it, and how
 * it is then handed out at most once. Extraction accepts exactly one well-formed value member of
 * the outer object, returns it as a secret and overwrites its letters in the caller's buffer, also
 * when it refuses the reply. The later tests spend the one-time holder by hand-over, by closure
 * and by discard, and race two threads for it. The constants and builders at the top serve both
 * halves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace api_token_value_tests {

using Extraction = APITokenValueExtraction;

// kID must stay above kValue, since these strings are initialised in the order they are defined.
// It holds an underscore itself, so splitting the value at underscores would give Ab3 and not the
// full id.
const std::string kID = "Ab3_-x9Z";
// The length is 56: 4 for qrn_, 8 for kID, 1 underscore, then 26 small and 17 capital letters.
// kRedacted has the same length, so redaction leaves the other bytes where they were.
const std::string kValue = "qrn_" + kID + "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
const std::string kRedacted(56, 'x');

// `name` is pasted in unescaped, so it must already be valid inside a JSON string. The prefix
// member repeats the first 12 characters of the value, which a search for the whole value does not
// hit.
std::string tokenObject(const std::string& name = "CI") {
    return R"({"id":")" + kID + R"(","name":")" + name + R"(","prefix":"qrn_)" + kID +
           R"(","scopes":["account:read"],"createdAt":1789029000000,"createdBy":"desktop","status":"active"})";
}

// The member is passed whole, key included, so a test can break its quotes, colon or type, or put
// in two members.
std::string reply(const std::string& valueMember = "\"value\":\"" + kValue + "\"") {
    return R"({"token":)" + tokenObject() + "," + valueMember + "}";
}

// The buffer is local and gone on return, so tests that look at what is left in it call
// Extraction::extract themselves.
std::optional<Extraction::Extracted> extract(std::string text) {
    platform::Bytes body = platform::toBytes(text);
    return Extraction::extract(body);
}

TEST(APITokenValueExtractionTests, TakesTheValueOutBeforeAnyReaderSeesIt) {
    const std::string text = reply();
    platform::Bytes body = platform::toBytes(text);
    auto extracted = Extraction::extract(body);
    ASSERT_TRUE(extracted);
    EXPECT_EQ(extracted->id, kID);
    EXPECT_EQ(extracted->secret.byteCount(), 56u);
    EXPECT_TRUE(extracted->secret.matches(kValue));

    // Comparing the complete body shows that nothing outside the value changed. `text` can serve
    // as the source because extraction worked on a separate buffer.
    std::string expected = text;
    expected.replace(text.find(kValue), kValue.size(), kRedacted);
    EXPECT_EQ(platform::toString(extracted->redactedBody), expected);
    // The caller's own buffer no longer holds the value either.
    EXPECT_EQ(platform::toString(body), expected);

    // What the reader then sees is an ordinary reply whose token record decodes.
    auto parsed = platform::parseJSON(platform::toString(extracted->redactedBody));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["value"], kRedacted);
    EXPECT_EQ(APITokenResponseDecoding::record((*parsed)["token"]).id, kID);
}

TEST(APITokenValueExtractionTests, WhiteSpaceAroundTheColon) {
    // These are the four white space characters JSON allows, and the same run is put on both sides
    // of the colon.
    for (std::string space : {" ", "\t", "\r\n", " \t\r\n "}) {
        auto extracted = extract(reply("\"value\"" + space + ":" + space + "\"" + kValue + "\""));
        ASSERT_TRUE(extracted) << nlohmann::json(space).dump();
        EXPECT_TRUE(extracted->secret.matches(kValue));
    }
    auto spaced =
        extract("\n { \"value\" : \"" + kValue + "\" , \"token\" : " + tokenObject() + " } \n");
    EXPECT_TRUE(spaced);
}

TEST(APITokenValueExtractionTests, RefusesAnythingButOneWellFormedValue) {
    const std::string valueMember = "\"value\":\"" + kValue + "\"";
    struct Case {
        std::string what;
        std::string body;
    };
    // Several bad values keep the right length, so length cannot be what refuses them: 54
    // characters plus a two-byte letter make 56 bytes, as do 55 plus a full stop. The escape case
    // would decode to the correct value, yet it is refused because the value must stand literally
    // in the bytes. An escaped spelling of the key still counts as a second value.
    const Case cases[] = {
        {"an escape",
         reply("\"value\":\"qrn_" + kID + "_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP\\u0051\"")},
        {"55 characters", reply("\"value\":\"" + kValue.substr(0, 55) + "\"")},
        {"57 characters", reply("\"value\":\"" + kValue + "Q\"")},
        {"no underscore thirteenth",
         reply("\"value\":\"qrn_" + kID + "-" + kValue.substr(13) + "\"")},
        {"another prefix", reply("\"value\":\"qrx_" + kValue.substr(4) + "\"")},
        {"a non-ASCII byte", reply("\"value\":\"" + kValue.substr(0, 54) + "\xC3\xA9\"")},
        {"punctuation", reply("\"value\":\"" + kValue.substr(0, 55) + ".\"")},
        {"not a string", reply("\"value\":12")},
        {"an object", reply("\"value\":{\"v\":\"" + kValue + "\"}")},
        {"no value", R"({"token":)" + tokenObject() + "}"},
        {"a second value", reply(valueMember + "," + valueMember)},
        {"a second value spelt with an escape", reply(valueMember + ",\"\\u0076alue\":\"x\"")},
        {"a second value that is a number", reply(valueMember + ",\"value\":1")},
        {"the reply is an array", "[" + tokenObject() + ",{" + valueMember + "}]"},
        {"the value is only nested", R"({"token":{"value":")" + kValue + R"("}})"},
        {"trailing bytes", reply() + "x"},
        {"a second document", reply() + reply()},
        {"cut short", reply().substr(0, reply().size() - 1)},
        {"cut inside the value", R"({"value":")" + kValue.substr(0, 20)},
        {"no colon", R"({"value" ")" + kValue + R"("})"},
        {"empty", ""},
        {"seven bytes", "\"value\""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(extract(c.body)) << c.what;
    }
}

// The value is the reply object's own member, so the same letters elsewhere (a token
// named value, a nested member, a string holding the marker) no longer cost the owner a
// minted token.
TEST(APITokenValueExtractionTests, TheLettersElsewhereAreNotTheValue) {
    const std::string valueMember = "\"value\":\"" + kValue + "\"";
    // To pass these, the scan has to skip strings with their escapes, ignore nested members, and
    // match the key in full and in case.
    const std::string bodies[] = {
        R"({"token":)" + tokenObject("value") + "," + valueMember + "}",
        "{" + valueMember + R"(,"token":)" + tokenObject("value") + "}",
        R"({"meta":{"value":"qrn_zzzzzzzz_x","list":[{"value":1},["value"]]},)" + valueMember + "}",
        R"({"note":"\"value\":\"qrn_zzzzzzzz_\"",)" + valueMember + "}",
        R"({"valu":1,"values":2,"Value":3,"":4,)" + valueMember + "}",
        R"({"a":-1.5e3,"b":true,"c":null,"d":[],"e":{},)" + valueMember + "}",
    };
    for (const auto& body : bodies) {
        auto extracted = extract(body);
        ASSERT_TRUE(extracted) << body;
        EXPECT_EQ(extracted->id, kID);
        EXPECT_TRUE(extracted->secret.matches(kValue));
    }
}

TEST(APITokenValueExtractionTests, ARefusedValueIsWipedFromTheBufferToo) {
    const std::string valueMember = "\"value\":\"" + kValue + "\"";
    // The four refusals are a doubled value, 57 characters, a trailing byte, and a body that ends
    // right after the value with no closing quote. Wiping therefore cannot wait for the parse to
    // succeed, and in the first case both copies must go.
    for (std::string text :
         {reply(valueMember + "," + valueMember), reply("\"value\":\"" + kValue + "Q\""),
          reply() + "x", R"({"token":{},"value":")" + kValue}) {
        platform::Bytes body = platform::toBytes(text);
        EXPECT_FALSE(Extraction::extract(body));
        EXPECT_EQ(platform::toString(body).find(kValue), std::string::npos) << text;
    }
}

TEST(APITokenValueExtractionTests, NestingIsBounded) {
    const std::string valueMember = "\"value\":\"" + kValue + "\"";
    auto nested = [&](std::size_t depth) {
        return R"({"deep":)" + std::string(depth, '[') + std::string(depth, ']') + "," +
               valueMember + "}";
    };
    // The outer object counts as one level, so one array fewer than the limit reaches it exactly
    // and passes, while as many arrays as the limit exceed it by one.
    EXPECT_TRUE(extract(nested(100)));
    EXPECT_TRUE(extract(nested(platform::maximumJSONNestingDepth - 1)));
    EXPECT_FALSE(extract(nested(platform::maximumJSONNestingDepth)));
    EXPECT_FALSE(extract(nested(100'000)));
    // Brackets must pair by kind, and a value that follows arrays left open is not the outer
    // object's own member.
    EXPECT_FALSE(extract(R"({"deep":[[[}]],)" + valueMember + "}"));
    EXPECT_FALSE(extract(R"({"deep":[[[)" + valueMember + "}"));
}

// --- One-time value ----------------------------------------------------------------

OneTimeTokenValue liveValue() {
    return OneTimeTokenValue(VaultSecret(platform::asBytes(kValue)), "qrn_" + kID);
}

// Tries both ways of getting the value, and each must throw APITokenError. withValue has to refuse
// before it runs the closure, which the flag proves.
void expectSpent(OneTimeTokenValue& value) {
    EXPECT_FALSE(value.isLive());
    try {
        value.consumedOnce();
        ADD_FAILURE() << "a spent value was handed out";
    } catch (const APITokenError& error) {
        EXPECT_EQ(error, APITokenError(APITokenError::Case::valueAlreadyConsumed));
    }
    bool called = false;
    EXPECT_THROW(value.withValue([&](const VaultSecret&) { called = true; }), APITokenError);
    EXPECT_FALSE(called);
}

TEST(OneTimeTokenValueTests, ConsumedOnce) {
    auto value = liveValue();
    EXPECT_TRUE(value.isLive());
    EXPECT_EQ(value.prefix(), "qrn_Ab3_-x9Z");
    VaultSecret secret = value.consumedOnce();
    EXPECT_TRUE(secret.matches(kValue));
    expectSpent(value);
}

TEST(OneTimeTokenValueTests, WithValueSpendsItEvenWhenTheBodyThrows) {
    auto value = liveValue();
    EXPECT_EQ(value.withValue([](const VaultSecret& secret) { return secret.byteCount(); }), 56u);
    expectSpent(value);

    // The closure's own exception reaches the caller, and the value is spent all the same: a
    // failed use gives no second try.
    auto failing = liveValue();
    EXPECT_THROW(failing.withValue([](const VaultSecret&) { throw std::runtime_error("paste"); }),
                 std::runtime_error);
    expectSpent(failing);
}

TEST(OneTimeTokenValueTests, DiscardSpendsItAndRepeatsHarmlessly) {
    auto value = liveValue();
    value.discard();
    // A repeated discard does nothing, where a repeated read throws.
    value.discard();
    expectSpent(value);
}

TEST(OneTimeTokenValueTests, ConcurrentCallersGetItExactlyOnce) {
    for (int round = 0; round < 200; ++round) {
        auto value = liveValue();
        std::atomic<int> received{0};
        std::atomic<int> refused{0};
        // The latch holds each thread until both have arrived, so that the two calls overlap as
        // closely as possible.
        std::latch start(2);
        auto take = [&](bool viaClosure) {
            start.arrive_and_wait();
            try {
                if (viaClosure) {
                    value.withValue(
                        [&](const VaultSecret& secret) { EXPECT_TRUE(secret.matches(kValue)); });
                } else {
                    EXPECT_TRUE(value.consumedOnce().matches(kValue));
                }
                ++received;
            } catch (const APITokenError&) {
                ++refused;
            }
        };
        std::thread first(take, false);
        // The first thread uses consumedOnce; the second uses withValue in even rounds and
        // consumedOnce in odd ones, so each pairing is raced 100 times.
        std::thread second(take, round % 2 == 0);
        // Both threads refer to locals of this round, so they must be joined before the counts are
        // read and before a failed assertion can leave the function.
        first.join();
        second.join();
        ASSERT_EQ(received.load(), 1) << "round " << round;
        ASSERT_EQ(refused.load(), 1) << "round " << round;
    }
}

TEST(IssuedAPITokenTests, CopiesShareOneValue) {
    // The holder sits behind a shared pointer, so discarding it through one copy spends it for the
    // other. With a holder in each copy, the value could be handed out twice.
    IssuedAPIToken issued{APITokenRecord{}, std::make_shared<OneTimeTokenValue>(
                                                VaultSecret(platform::asBytes(kValue)), "qrn_")};
    IssuedAPIToken copy = issued;
    copy.value->discard();
    EXPECT_FALSE(issued.value->isLive());
}

}  // namespace api_token_value_tests
}  // namespace quorvane
