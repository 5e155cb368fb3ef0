#include "QuorvaneProviders/reply/ValueFree.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneProvidersTests/reply/ReplyBodies.hpp"

namespace quorvane {
namespace value_free_cleaner_tests {

using nlohmann::json;
using testing::body;
using testing::errorOf;
using testing::nestedArrays;
using testing::nestedObjects;
using testing::text;

std::string cleaned(const std::string& reply) {
    return text(ValueFree::withoutForeignSecrets(body(reply)));
}

void expectRefused(const std::string& reply) {
    const auto error = errorOf([&] { ValueFree::withoutForeignSecrets(body(reply)); });
    EXPECT_EQ(error.kind(), QuorvaneError::Kind::providerResultInvalid) << reply.substr(0, 60);
    EXPECT_EQ(error.errorDescription(), "The provider returned an unexpected result.");
}

TEST(ValueFreeCleaner, KeySetsHoldTheDocumentedMembers) {
    EXPECT_EQ(ValueFree::forbiddenReplyKeys().size(), 28u);
    EXPECT_EQ(ValueFree::documentedReplyKeys().size(), 106u);
    for (const char* key : {"proxy", "proxypassword", "apitokens", "runnerstoken", "tokenpreview",
                            "secrets", "idtoken", "assertion", "codeverifier", "signature",
                            "autheduser", "value", "signingsecret", "auth_token"}) {
        EXPECT_TRUE(ValueFree::forbiddenReplyKeys().contains(key)) << key;
    }
    for (const char* key : {"data", "avatar", "total_count", "hasMore", "request-id", "Web.URL"}) {
        EXPECT_TRUE(ValueFree::isDocumentedKey(key)) << key;
    }
    EXPECT_FALSE(ValueFree::isDocumentedKey("DATABASE_URL"));
}

TEST(ValueFreeCleaner, RefusesABareNameToValueMap) {
    struct Case {
        std::string reply;
        bool refused;
    };
    const std::vector<Case> cases = {
        {R"({"DATABASE_URL":"postgres://db","REDIS_URL":"redis://cache"})", true},
        {R"({"DATABASE_URL":"postgres://db","REDIS_URL":"redis://cache","count":"2"})", false},
        // Documented keys are compared folded.
        {R"({"DATABASE_URL":"postgres://db","Total-Count":"1"})", false},
        {R"({"DATABASE_URL":"postgres://db","REDIS_PORT":6379})", false},
        {R"({"DATABASE_URL":"postgres://db","flags":null})", false},
        {R"({"API_HOST":"example"})", true},
        {R"({})", false},
        // Only the top level is examined.
        {R"([{"DATABASE_URL":"postgres://db"}])", false},
        {R"({"nested":{"DATABASE_URL":"postgres://db"}})", false},
    };
    for (const auto& c : cases) {
        const json parsed = json::parse(c.reply);
        if (c.refused) {
            const auto error = errorOf([&] { ValueFree::refusingABareNameToValueMap(parsed); });
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::providerResultInvalid) << c.reply;
            expectRefused(c.reply);
        } else {
            EXPECT_NO_THROW(ValueFree::refusingABareNameToValueMap(parsed)) << c.reply;
            EXPECT_NO_THROW(ValueFree::withoutForeignSecrets(body(c.reply))) << c.reply;
        }
    }
}

// A map of values beside a forbidden member that is no text passes the first look at the
// reply; once that member is gone, the map is refused as a bare one from the start is.
TEST(ValueFreeCleaner, RefusesWhatIsABareNameToValueMapOnceTheForbiddenKeysAreGone) {
    for (const std::string& reply : {
             std::string(
                 R"({"DATABASE_URL":"postgres://u:p@h/db","STRIPE_LIVE":"sk_live_example",)"
                 R"("token":null})"),
             std::string(R"({"":"","Token":0})"),
             std::string(R"({"API_HOST":"example","secrets":{"API_KEY":"k"}})"),
             std::string(R"({"API_HOST":"example","Password":["p"],"client_secret":true})"),
         }) {
        EXPECT_NO_THROW(ValueFree::refusingABareNameToValueMap(json::parse(reply))) << reply;
        expectRefused(reply);
    }
    struct Case {
        std::string reply;
        std::string expected;
    };
    const std::vector<Case> kept = {
        // What stays beside the map is a documented key or a value that is no text.
        {R"({"DATABASE_URL":"x","token":null,"count":"1"})", R"({"DATABASE_URL":"x","count":"1"})"},
        {R"({"DATABASE_URL":"x","token":null,"port":5432})", R"({"DATABASE_URL":"x","port":5432})"},
        // Nothing is left: no map of values.
        {R"({"token":null,"Secret":0})", R"({})"},
        // Only the top level is examined.
        {R"({"data":{"DATABASE_URL":"x","token":null}})", R"({"data":{"DATABASE_URL":"x"}})"},
        {R"([{"DATABASE_URL":"x","token":null}])", R"([{"DATABASE_URL":"x"}])"},
    };
    for (const Case& c : kept) {
        EXPECT_EQ(cleaned(c.reply), c.expected) << c.reply;
    }
}

// What the cleaner returns it returns again unchanged: never a reply it would refuse. Every
// object of up to three members drawn from keys that are undocumented, documented and
// forbidden, with values that are texts, no texts and objects holding forbidden keys.
TEST(ValueFreeCleaner, CleansItsOwnOutputToItself) {
    const std::vector<std::string> keys = {"", "Token", "count", "DATABASE_URL", "apiKey"};
    const std::vector<std::string> values = {
        R"("")", R"("x")", "0", "null", "{}", R"({"Token":"t"})", R"([{"":"","token":0}])"};
    std::size_t passed = 0;
    std::size_t refused = 0;
    for (unsigned members = 1; members < (1u << keys.size()); ++members) {
        std::vector<std::string> chosen;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if ((members & (1u << k)) != 0) {
                chosen.push_back(keys[k]);
            }
        }
        if (chosen.size() > 3) {
            continue;
        }
        std::vector<std::size_t> at(chosen.size(), 0);
        for (bool more = true; more;) {
            std::string reply = "{";
            for (std::size_t m = 0; m < chosen.size(); ++m) {
                reply += (m == 0 ? "\"" : ",\"") + chosen[m] + "\":" + values[at[m]];
            }
            reply += "}";
            for (const std::string& each : {reply, "[" + reply + "]"}) {
                std::string once;
                try {
                    once = cleaned(each);
                } catch (const QuorvaneError& error) {
                    EXPECT_EQ(error.kind(), QuorvaneError::Kind::providerResultInvalid) << each;
                    ++refused;
                    continue;
                }
                ++passed;
                std::string twice;
                EXPECT_NO_THROW(twice = cleaned(once)) << each << " -> " << once;
                EXPECT_EQ(twice, once) << each;
            }
            more = false;
            for (std::size_t m = 0; m < at.size() && !more; ++m) {
                more = ++at[m] < values.size();
                if (!more) {
                    at[m] = 0;
                }
            }
        }
    }
    // Both ways are taken, so the property is tested on replies the cleaner lets through.
    EXPECT_GT(passed, 0u);
    EXPECT_GT(refused, 0u);
}

TEST(ValueFreeCleaner, RemovesForbiddenKeysAtAnyDepthAndWritesCompactSortedJSON) {
    struct Case {
        std::string reply;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {R"({"data":[{"id":"a1","client_secret":"s3cr3t","nested":{"Password":"p"}}]})",
         R"({"data":[{"id":"a1","nested":{}}]})"},
        {R"({"id":"x","token_preview":"ab","tokenPreview":"cd"})", R"({"id":"x"})"},
        {R"({ "z" : 1, "data" : [ {"b":2, "a":1} ], "m" : "t" })",
         R"({"data":[{"a":1,"b":2}],"m":"t","z":1})"},
        // A forbidden key goes whatever it holds, null and deep values included.
        // An account row's auth token goes like the other secrets of a row; the resource
        // replies' own set keeps it (ResourceValueFree).
        {R"({"id":"x","secret":null,"ApiTokens":[{"token":"t"}],"auth_token":"a","AuthToken":1})",
         R"({"id":"x"})"},
        {R"({"id":"x","secrets":)" + nestedArrays(20, "1") + "}", R"({"id":"x"})"},
        {R"([{"id_token":"a","code_verifier":"b","SIGNATURE":"c","authedUser":{}}])", R"([{}])"},
        {R"([])", R"([])"},
        // The JSON library skips a leading byte-order mark, so such a body is JSON too.
        {"\xEF\xBB\xBF{\"id\":\"x\",\"token\":\"t\"}", R"({"id":"x"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleaned(c.reply), c.expected) << c.reply;
    }
}

TEST(ValueFreeCleaner, RemovesEveryForbiddenReplyKeyInItsCommonSpellings) {
    for (const auto& key : ValueFree::forbiddenReplyKeys().members()) {
        std::string upper = key;
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        for (const std::string& spelling : {key, upper, "_" + key + "-"}) {
            const std::string reply = json{{"id", "x"}, {spelling, "v"}}.dump();
            EXPECT_EQ(cleaned(reply), R"({"id":"x"})") << spelling;
        }
    }
}

TEST(ValueFreeCleaner, AdmitsEightLevelsOfNestingAndRefusesNine) {
    // Depth 0 is the top-level value: eight enclosing containers put the value at 8.
    EXPECT_EQ(cleaned(nestedArrays(8, "1")), nestedArrays(8, "1"));
    EXPECT_EQ(cleaned(nestedObjects(8, "1")), nestedObjects(8, "1"));
    EXPECT_EQ(cleaned(nestedArrays(4, nestedObjects(4, R"("x")"))),
              nestedArrays(4, nestedObjects(4, R"("x")")));
    expectRefused(nestedArrays(9, "1"));
    expectRefused(nestedObjects(9, "1"));
    expectRefused(nestedObjects(5, nestedArrays(4, "null")));
    expectRefused(R"({"id":"x","list":)" + nestedArrays(8, R"("deep")") + "}");
}

TEST(ValueFreeCleaner, LeavesABodyThatIsNoJSONDocumentByteForByteUnchanged) {
    for (const std::string& reply : std::vector<std::string>{
             "",
             "<?xml version=\"1.0\"?><Error><Code>x</Code></Error>",
             "plain text with \"token\": \"abc\"",
             R"("a bare JSON text")",
             "42",
             "true",
             "null",
             R"({"password":"unterminated")",
             "[1,2",
             R"({"a":1} trailing)",
             // A NUL in front ends the library's input before any document.
             std::string("\0{\"token\":\"x\"}", 14),
             std::string("{\"token\"\0:\"x\"}", 14),
             "\xff\xfe{}",
             // Malformed however deep: not JSON, so it passes as any other text does.
             std::string(100'000, '['),
         }) {
        EXPECT_EQ(cleaned(reply), reply) << reply.substr(0, 40);
    }
}

// The JSON library ends its input at a NUL byte, so it reads the document in front of one,
// forbidden keys and all; such a body must not pass as text that is no JSON.
TEST(ValueFreeCleaner, RefusesJSONFollowedByANul) {
    using namespace std::string_literals;
    for (const std::string& reply : {
             "{\"token\":\"\"}\0"s,
             "{\"a\":1}\0{\"token\":\"x\"}"s,
             "{\"id\":\"x\"}\0\0\0"s,
             " [{\"secret\":\"s\"}] \r\n\0<html>"s,
             "\xEF\xBB\xBF{\"password\":\"p\"}\0"s,
             "\"a bare JSON text\"\0"s,
         }) {
        ASSERT_TRUE(json::accept(reply.begin(), reply.end())) << reply;
        expectRefused(reply);
    }
    const std::string tokenThenNul = "{\"token\":\"\"}\0"s;
    EXPECT_EQ(json::parse(tokenThenNul.begin(), tokenThenNul.end()), json({{"token", ""}}));
}

TEST(ValueFreeCleaner, RefusesJSONNestedFarBeyondTheLimitWithoutExhaustingTheStack) {
    // Far beyond what the parser builds: it must not pass as a body that is not JSON.
    expectRefused(nestedArrays(100'000, ""));
    expectRefused(nestedArrays(100'000, R"({"token":"t"})"));
    expectRefused(nestedObjects(100'000, "1"));
    expectRefused(R"({"id":"x","secret":)" + nestedArrays(100'000, "") + "}");
    expectRefused(nestedArrays(513, ""));
    expectRefused(nestedArrays(512, ""));
}

TEST(ValueFreeCleaner, ReducesAVeryWideReplyWithinTheReplyCap) {
    // 10,000 rows, each with a forbidden key: every one is removed.
    std::string rows;
    std::string kept;
    for (int i = 0; i < 10'000; ++i) {
        const std::string id = "\"r" + std::to_string(i) + "\"";
        rows += (i == 0 ? "{\"id\":" : ",{\"id\":") + id + ",\"token\":\"t\"}";
        kept += (i == 0 ? "{\"id\":" : ",{\"id\":") + id + "}";
    }
    const std::string wide = "{\"data\":[" + rows + "]}";
    ASSERT_LE(wide.size(), ValueFree::maximumReplyBytes);
    const std::string result = cleaned(wide);
    EXPECT_EQ(result, "{\"data\":[" + kept + "]}");
    const auto listed = ValueFree::list(ValueFree::rows(ValueFree::object(body(result)), "data"),
                                        VaultSecret(platform::asBytes("sk-test")), "id",
                                        std::nullopt, "ids", "names");
    EXPECT_EQ(listed.at("count"), "10000");
    EXPECT_EQ(listed.at("ids").substr(listed.at("ids").rfind(' ') + 1), "r24");

    // One object with 8,000 members, each holding a forbidden key; the output is sorted.
    std::map<std::string, int> members;
    for (int i = 0; i < 8'000; ++i) {
        members["k" + std::to_string(i)] = i;
    }
    std::string flat = "{";
    std::string reduced = "{";
    for (const auto& [key, n] : members) {
        const std::string separator = flat.size() > 1 ? "," : "";
        flat += separator + "\"" + key + "\":{\"n\":" + std::to_string(n) + ",\"Secret\":\"s\"}";
        reduced += separator + "\"" + key + "\":{\"n\":" + std::to_string(n) + "}";
    }
    flat += "}";
    reduced += "}";
    ASSERT_LE(flat.size(), ValueFree::maximumReplyBytes);
    EXPECT_EQ(cleaned(flat), reduced);
}

TEST(ValueFreeCleaner, RefusesABodyLargerThanTheReplyCap) {
    // A valid reply of exactly the cap passes; one byte more is refused.
    const std::string head = R"({"id":"x","padding":")";
    const std::string atCap =
        head + std::string(ValueFree::maximumReplyBytes - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(atCap.size(), ValueFree::maximumReplyBytes);
    EXPECT_EQ(cleaned(atCap), atCap);
    expectRefused(atCap + " ");
    expectRefused(std::string(ValueFree::maximumReplyBytes + 1, 'x'));
}

}  // namespace value_free_cleaner_tests
}  // namespace quorvane
