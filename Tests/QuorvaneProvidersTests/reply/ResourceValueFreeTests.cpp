/*
 * Checks how resource replies are screened for keys that would carry a secret value. A key is
 * folded and then looked up whole in a set of forbidden keys. A walk over the parsed JSON applies
 * that test to object members and also answers true once it gets past depth 8, so true can mean
 * "too deep to tell". The envelope check is separate: it takes raw bytes and either returns the
 * parsed JSON or throws.
 */
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneProvidersTests/reply/ReplyBodies.hpp"

namespace quorvane {
namespace resource_value_free_tests {

using nlohmann::json;
using testing::body;
using testing::errorOf;
using testing::nestedArrays;
using testing::nestedObjects;

TEST(ResourceValueFree, ForbidsTheSixteenResourceReplyKeys) {
    const auto& keys = ResourceValueFree::forbiddenKeys();
    EXPECT_EQ(keys.size(), 16u);
    for (const char* key :
         {"value", "decrypted", "vsmvalue", "text", "secret", "plaintext", "password", "token",
          "content_value", "privatekey", "apikey", "secretkey", "accesstoken", "refreshtoken",
          "clientsecret", "signingsecret"}) {
        EXPECT_TRUE(keys.contains(key)) << key;
    }
}

TEST(ResourceValueFree, FoldsCaseAndSeparatorsAndMatchesWholeKeysOnly) {
    // Folding lower-cases the key and drops underscores, hyphens, dots and spaces, so "A-b.C d_E"
    // becomes "abcde".
    EXPECT_EQ(ResourceValueFree::fold("Client_Secret"), "clientsecret");
    EXPECT_EQ(ResourceValueFree::fold("content_value"), "contentvalue");
    EXPECT_EQ(ResourceValueFree::fold("A-b.C d_E"), "abcde");

    struct Case {
        std::string key;
        bool forbidden;
    };
    // The folded key has to equal an entry: "tokenPreview" becomes "tokenpreview" and passes,
    // where a substring match would refuse it. A tab is not a dropped separator, so the last row
    // does not turn into "token".
    const std::vector<Case> cases = {
        {"Client-Secret", true},
        {"CONTENT.VALUE", true},
        {"contentValue", true},
        {"client_secret", true},
        {"clientSecret", true},
        {"TOKEN", true},
        {"pass word", true},
        {"_value_", true},
        // The Kelvin sign lower-cases to "k": a look-alike spelling is still caught.
        {"api\u212Aey", true},
        {"tokenPreview", false},
        {"valueType", false},
        {"secretName", false},
        {"auth_token", false},
        {"", false},
        {"tok\ten", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResourceValueFree::isForbidden(c.key, ResourceValueFree::forbiddenKeys()),
                  c.forbidden)
            << c.key;
    }
}

TEST(ResourceValueFree, AnAddedKeyIsFoldedLikeTheOthers) {
    // adding() returns a larger set and leaves the base set as it was, which the last check
    // confirms: the new key is still allowed there.
    const ReplyKeySet denied = ResourceValueFree::forbiddenKeys().adding({"encryptedvalue"});
    EXPECT_EQ(denied.size(), 17u);
    EXPECT_TRUE(ResourceValueFree::isForbidden("encrypted_value", denied));
    EXPECT_TRUE(ResourceValueFree::isForbidden("EncryptedValue", denied));
    EXPECT_TRUE(ResourceValueFree::isForbidden("password", denied));
    EXPECT_FALSE(
        ResourceValueFree::isForbidden("encrypted_value", ResourceValueFree::forbiddenKeys()));
}

TEST(ResourceValueFree, TellsWhetherAReplyCarriesAForbiddenValue) {
    struct Case {
        std::string reply;
        bool carries;
    };
    // A forbidden key holding null carries nothing, but an empty string, false or an empty object
    // counts as a value. Depth starts at 0, so eight arrays put the 1 at depth 8, which is
    // allowed, and nine put it at 9. Past the limit even a null gives true.
    const std::vector<Case> cases = {
        {R"({"value":null})", false},
        {R"({"value":""})", true},
        {R"({"list":[{"Secret":1}]})", true},
        {R"({"id":"a","tokenPreview":"abc","valueType":"x"})", false},
        {R"({"value":null,"nested":{"ok":[1,{"client_secret":false}]}})", true},
        {R"([{"id":1},{"name":"n","Password":{}}])", true},
        {R"("a bare text")", false},
        {nestedArrays(9, "1"), true},
        {nestedArrays(8, "1"), false},
        // Nine levels of arrays put the innermost, empty one at depth 8: nothing deeper.
        {nestedArrays(9, ""), false},
        {nestedArrays(10, ""), true},
        {nestedObjects(8, "null"), false},
        {nestedObjects(9, "null"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResourceValueFree::carriesForbiddenValue(json::parse(c.reply),
                                                           ResourceValueFree::forbiddenKeys(), 0),
                  c.carries)
            << c.reply;
    }
    // A caller further down a reply passes its own depth.
    EXPECT_TRUE(
        ResourceValueFree::carriesForbiddenValue(json(1), ResourceValueFree::forbiddenKeys(), 9));
}

TEST(ResourceValueFree, StopsWalkingAtTheDepthLimitHoweverDeepTheValue) {
    // The deepest value the parser builds; the walk answers at depth 9 instead of
    // descending 500 levels.
    const json deep = json::parse(nestedArrays(500, "1"));
    // The value holds no object and so no key, which means that true can only come from the depth
    // limit.
    EXPECT_TRUE(
        ResourceValueFree::carriesForbiddenValue(deep, ResourceValueFree::forbiddenKeys(), 0));
}

TEST(ResourceValueFree, AcceptsOnlyACloudflareEnvelopeThatSucceeded) {
    // On success the whole envelope comes back, not just its result member.
    const json envelope =
        ResourceValueFree::cloudflareEnvelope(body(R"({"success":true,"result":{"id":"x"}})"));
    EXPECT_EQ(envelope, json::parse(R"({"success":true,"result":{"id":"x"}})"));

    // Only the boolean true counts as success, so the text "true" and the number 1 are refused
    // like a missing member. Bodies that are no JSON object, and one nested 100,000 levels deep,
    // end in the same error kind.
    for (const std::string& reply : std::vector<std::string>{
             R"({"success":"true"})",
             R"({"success":false,"result":{}})",
             R"({"success":1})",
             R"({"result":{}})",
             R"({})",
             R"([{"success":true}])",
             R"("success")",
             "",
             "<html>error</html>",
             nestedObjects(100'000, R"({"success":true})"),
         }) {
        const auto error = errorOf([&] { ResourceValueFree::cloudflareEnvelope(body(reply)); });
        // The reply is cut for the failure message because the last one is over 600,000 bytes
        // long.
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::providerResultInvalid) << reply.substr(0, 40);
    }
}

}  // namespace resource_value_free_tests
}  // namespace quorvane
