#include "QuorvaneProviders/adapters/CloudflareTokens.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvaneProvidersTests/adapters/ProviderServerFixture.hpp"
#include "QuorvaneProvidersTests/reply/ReplyBodies.hpp"

namespace quorvane {
namespace cloudflare_tokens_tests {

using testing::errorOf;
using testing::kAccountID;
using testing::kZoneID;
using testing::ProviderServerTest;
using testing::ScriptedReply;
using testing::secretOf;
using Kind = QuorvaneError::Kind;

const std::string kManagingText = "cf-managing-token-canary-0123456789";
const VaultSecret kManaging = secretOf(kManagingText);
const std::string kGroupID = "4755a26eedb94da69e1066d98aa820be";
const std::string kTokenID = "ed17574386854bf78a67040be0a770b0";
const std::string kNewToken = "Yx4-n_TU.0123456789abcdefABCDEF";
const std::string kZoneScope = "com.cloudflare.api.account.zone";
const std::string kAccountScope = "com.cloudflare.api.account";

CloudflareTokenCreationPlan zonePlan(std::string name = "Quorvane: deploy") {
    return {
        CloudflareTokenPolicyTemplate::dnsEditForOneZone(), {kAccountID, kZoneID}, std::move(name)};
}

std::string group(const std::string& id, const std::string& name, const std::string& scopes) {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","scopes":)" + scopes + "}";
}

std::string groupsReply(const std::vector<std::string>& groups) {
    std::string joined;
    for (const auto& entry : groups) {
        joined += (joined.empty() ? "" : ",") + entry;
    }
    return R"({"success":true,"errors":[],"result":[)" + joined + "]}";
}

const std::string kOneGroup =
    groupsReply({group(kGroupID, "DNS Write", R"([")" + kZoneScope + R"("])")});

std::string createdReply(const std::string& value = kNewToken,
                         const std::string& name = "Quorvane: deploy",
                         const std::string& status = "active",
                         const std::string& more = R"(,"expires_on":"2026-12-31T00:00:00Z")") {
    return R"({"success":true,"errors":[],"messages":[],"result":{"id":")" + kTokenID +
           R"(","name":")" + name + R"(","status":")" + status +
           R"(","issued_on":"2026-01-01T00:00:00Z")" + more + R"(,"value":")" + value + R"("}})";
}

ScriptedReply json(int status, const std::string& body) {
    return ScriptedReply::http(status, {{"Content-Type", "application/json"}}, body);
}

class CloudflareTokensTest : public ProviderServerTest {
  protected:
    CloudflareTokens tokens() { return CloudflareTokens(transport_); }
};

TEST_F(CloudflareTokensTest, ATokenIsMintedFromTheOneMatchingPermissionGroup) {
    reply(200,
          groupsReply({
              group(kGroupID, "DNS Write", R"([")" + kZoneScope + R"("])"),
              // Offered only for accounts: a zone template passes it over.
              group("11111111111111111111111111111111", "Zone DNS Edit",
                    R"([")" + kAccountScope + R"("])"),
              group("4755A26EEDB94DA69E1066D98AA820BE", "DNS Records Write",
                    R"([")" + kZoneScope + R"("])"),
              group("22222222222222222222222222222222", "DNS Read", R"([")" + kZoneScope + R"("])"),
              group("33333333333333333333333333333333", "DNS Write", R"(")" + kZoneScope + R"(")"),
          }));
    reply(200, createdReply());
    const CreatedProviderResource created = tokens().create(kManaging, zonePlan());
    EXPECT_EQ(created.kind, ProviderResourceKind::cloudflareAPIToken);
    EXPECT_EQ(created.providerResourceID, kTokenID);
    EXPECT_EQ(created.name, "Quorvane: deploy");
    EXPECT_EQ(created.status, "active");
    EXPECT_EQ(created.expiresAt, platform::parseISO8601("2026-12-31T00:00:00Z"));
    EXPECT_TRUE(created.value.matches(kNewToken));

    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(requestLine(requests()[0]), "GET /client/v4/user/tokens/permission_groups HTTP/1.1");
    EXPECT_EQ(requestLine(requests()[1]), "POST /client/v4/user/tokens HTTP/1.1");
    for (const auto& request : requests()) {
        EXPECT_TRUE(hasHeader(request, "Authorization: Bearer " + kManagingText));
    }
    EXPECT_EQ(
        bodyOf(requests()[1]),
        R"({"name":"Quorvane: deploy","policies":[{"effect":"allow","permission_groups":[{"id":")" +
            kGroupID + R"(","name":"DNS Write"}],"resources":{"com.cloudflare.api.account.zone.)" +
            kZoneID + R"(":"*"}}]})");
}

TEST_F(CloudflareTokensTest, AnExpiryIsReadOnlyInItsDocumentedForm) {
    for (const std::string& more : {std::string(), std::string(R"(,"expires_on":"next week")")}) {
        SCOPED_TRACE(more);
        reply(200, kOneGroup);
        reply(200, createdReply(kNewToken, "Quorvane: deploy", "active", more));
        EXPECT_EQ(tokens().create(kManaging, zonePlan()).expiresAt, std::nullopt);
        settle();
    }
}

TEST_F(CloudflareTokensTest, PlansThatCannotBeMintedAreRefusedBeforeAnyRequest) {
    struct Case {
        const char* name;
        VaultSecret managing;
        CloudflareTokenCreationPlan plan;
        QuorvaneError error;
    };
    const auto invalidName = QuorvaneError::invalidInput("The Cloudflare token name is not valid.");
    auto withoutZone = zonePlan();
    withoutZone.target.zoneID.reset();
    const std::vector<Case> cases = {
        {"no managing token", secretOf(""), zonePlan(),
         QuorvaneError::invalidInput("A Cloudflare token is required.")},
        {"a zone template without a zone", kManaging, withoutZone,
         QuorvaneError::invalidInput(
             "The Zone DNS Edit for one zone template needs a zone ID of 32 "
             "lowercase hexadecimal characters.")},
        {"121 bytes", kManaging, zonePlan(std::string(121, 'n')), invalidName},
        {"empty", kManaging, zonePlan(""), invalidName},
        {"a tab", kManaging, zonePlan("deploy\tkey"), invalidName},
        {"a line feed", kManaging, zonePlan("deploy\nkey"), invalidName},
        {"a line separator", kManaging, zonePlan("deploy\u2028key"), invalidName},
        {"not UTF-8", kManaging, zonePlan("deploy\xff"), invalidName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { tokens().create(c.managing, c.plan); }), c.error);
    }
    EXPECT_EQ(server_.connectionCount(), 0u);

    // 120 bytes is a name: the permission groups are asked for.
    reply(503, "{}");
    EXPECT_EQ(errorOf([&] { tokens().create(kManaging, zonePlan(std::string(120, 'n'))); }),
              QuorvaneError::upstreamUnavailable());
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(CloudflareTokensTest, APermissionGroupIsChosenOnlyWhenExactlyOneFits) {
    const std::string zone = R"([")" + kZoneScope + R"("])";
    const auto notOffered = QuorvaneError::unsupported(
        "Cloudflare did not offer the Zone DNS Edit for one zone permission group to this token. "
        "Quorvane will not substitute a broader permission.");
    struct Case {
        const char* name;
        int status;
        std::string reply;
        // Absent: the group kGroupID is chosen.
        std::optional<QuorvaneError> error;
    };
    const std::vector<Case> cases = {
        {"two that fit", 200,
         groupsReply({group(kGroupID, "DNS Write", zone),
                      group("44444444444444444444444444444444", "Zone DNS Edit", zone)}),
         QuorvaneError::unsupported(
             "Cloudflare returned 2 permission groups matching the Zone DNS Edit for one zone "
             "template. Quorvane will not guess which one the owner meant.")},
        {"only an account group", 200,
         groupsReply({group(kGroupID, "DNS Write", R"([")" + kAccountScope + R"("])")}),
         notOffered},
        {"only an upper-case identifier", 200,
         groupsReply({group("4755A26EEDB94DA69E1066D98AA820BE", "DNS Write", zone)}), notOffered},
        {"a name carrying the managing token", 200,
         groupsReply(
             {group(kGroupID, "DNS Write", zone),
              group("55555555555555555555555555555555", "Zone DNS Edit " + kManagingText, zone)}),
         // Passed over, so the one other group is chosen.
         std::nullopt},
        {"none at all", 200, groupsReply({}), notOffered},
        {"not successful", 200, R"({"success":false,"result":[]})",
         QuorvaneError::providerResultInvalid()},
        {"an entry that is not an object", 200, R"({"success":true,"result":["DNS Write"]})",
         QuorvaneError::providerResultInvalid()},
        {"unavailable", 503, "{}", QuorvaneError::upstreamUnavailable()},
        {"forbidden", 403, "{}", QuorvaneError::permissionMissing()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = requests().size();
        reply(c.status, c.reply);
        if (!c.error) {
            EXPECT_EQ(tokens()
                          .resolvePermissionGroup(
                              CloudflareTokenPolicyTemplate::dnsEditForOneZone(), kManaging)
                          .id,
                      kGroupID);
        } else {
            EXPECT_EQ(errorOf([&] { tokens().create(kManaging, zonePlan()); }), *c.error);
            // Nothing is minted without its one group.
            EXPECT_EQ(requests().size(), before + 1);
        }
        settle();
    }
}

// Once the creation request has been handed over, the token may exist: anything short of
// a reduced reply or a definite refusal leaves the outcome unknown.
TEST_F(CloudflareTokensTest, CreationOutcomesAreUnknownUnlessRefusedOrReduced) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        QuorvaneError error;
    };
    const auto unknown = QuorvaneError::resultUnknown();
    const std::string twice =
        createdReply().substr(0, createdReply().size() - 2) + R"(,"meta":{"value":"x"}}})";
    const std::vector<Case> cases = {
        {"the quoted word value twice", json(200, twice), unknown},
        {"an escape in the token", json(200, createdReply(R"(abcdefghij\/klmnopqrstuvwxyz)")),
         unknown},
        {"a character outside the token alphabet",
         json(200, createdReply("abcdefghij+klmnopqrstu")), unknown},
        {"19 bytes", json(200, createdReply(std::string(19, 'a'))), unknown},
        {"201 bytes", json(200, createdReply(std::string(201, 'a'))), unknown},
        {"the managing token itself", json(200, createdReply(kManagingText)), unknown},
        {"status disabled", json(200, createdReply(kNewToken, "Quorvane: deploy", "disabled")),
         unknown},
        {"another name", json(200, createdReply(kNewToken, "Quorvane: other")), unknown},
        {"an identifier in upper case",
         json(200,
              [] {
                  std::string reply = createdReply();
                  reply.replace(reply.find(kTokenID), kTokenID.size(),
                                "ED17574386854BF78A67040BE0A770B0");
                  return reply;
              }()),
         unknown},
        {"a reply over 64 KiB",
         json(200, createdReply(kNewToken, "Quorvane: deploy", "active",
                                R"(,"padding":")" + std::string(65'536, 'p') + R"(")")),
         unknown},
        {"not successful", json(200, R"({"success":false,"result":{}})"), unknown},
        {"503", json(503, "{}"), unknown},
        {"a lost connection", ScriptedReply::drop(), unknown},
        {"400", json(400, "{}"), QuorvaneError::providerResultInvalid()},
        {"401", json(401, "{}"), QuorvaneError::authenticationFailed()},
        {"429", json(429, "{}"), QuorvaneError::rateLimited()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = requests().size();
        reply(200, kOneGroup);
        server_.enqueue(c.reply);
        const QuorvaneError error = errorOf([&] { tokens().create(kManaging, zonePlan()); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(std::string(error.what()).find(kNewToken), std::string::npos);
        EXPECT_EQ(requests().size(), before + 2);
        settle();
    }
}

TEST(CloudflareTokens, TheTokenIsLiftedFromTheRawReplyBeforeParsing) {
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {"compact", R"({"result":{"value":"abc.DEF-1_2"}})", "abc.DEF-1_2"},
        {"white space around the colon", "{\"value\" \r\n\t: \t\"abc\"}", "abc"},
        {"empty", R"({"value":""})", std::nullopt},
        {"an escape", R"({"value":"ab\u0063"})", std::nullopt},
        {"a number", R"({"value":5})", std::nullopt},
        {"the word as a text", R"({"kind":"value"})", std::nullopt},
        {"twice", R"({"value":"abc","meta":{"value":"def"}})", std::nullopt},
        {"unterminated", R"({"value":"abc)", std::nullopt},
        {"no colon", R"({"value" "abc"})", std::nullopt},
        {"absent", R"({"result":{}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto extracted = CloudflareTokens::extractTokenValue(platform::asBytes(c.reply));
        ASSERT_EQ(extracted.has_value(), c.value.has_value());
        if (!extracted) {
            continue;
        }
        EXPECT_EQ(platform::toString(extracted->value.view()), *c.value);
        std::string redacted = c.reply;
        redacted.replace(redacted.rfind(*c.value), c.value->size(),
                         std::string(c.value->size(), 'x'));
        EXPECT_EQ(platform::toString(extracted->redactedBody), redacted);
    }
}

TEST(CloudflareTokens, SecretShapedFieldsAreFoundToADepthOfEight) {
    struct Case {
        const char* name;
        std::string document;
        bool found;
    };
    const std::vector<Case> cases = {
        {"a text under Value", R"({"result":{"id":"x","Value":"v"}})", true},
        {"in an array", R"([{"plaintext":"p"}])", true},
        {"secret as a number", R"({"secret":5})", false},
        {"text as null", R"({"text":null})", false},
        {"no such key", R"({"result":{"id":"x","token_id":"y"}})", false},
        {"eight levels", testing::nestedObjects(8, "1"), false},
        {"nine levels", testing::nestedObjects(9, "1"), true},
        {"nine arrays", testing::nestedArrays(9, "1"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudflareTokens::containsSecretShapedField(nlohmann::json::parse(c.document)),
                  c.found);
    }
}

TEST_F(CloudflareTokensTest, ARevocationIsConfirmedOnlyByTheProvider) {
    const std::string confirmed =
        R"({"success":true,"errors":[],"result":{"id":")" + kTokenID + R"("}})";
    reply(200, confirmed);
    EXPECT_EQ(tokens().revoke(kManaging, kTokenID), (ProviderResourceRevocation{kTokenID, true}));
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requestLine(requests()[0]),
              "DELETE /client/v4/user/tokens/" + kTokenID + " HTTP/1.1");
    EXPECT_TRUE(hasHeader(requests()[0], "Authorization: Bearer " + kManagingText));
    settle();

    struct Case {
        const char* name;
        ScriptedReply reply;
        QuorvaneError error;
    };
    const std::vector<Case> cases = {
        // Gone, or invisible to this managing token while it still lives: not a revocation.
        {"404", json(404, R"({"success":false})"), QuorvaneError::destinationNotFound()},
        {"a value in the result",
         json(200, R"({"success":true,"result":{"id":")" + kTokenID + R"(","VALUE":"leaked"}})"),
         QuorvaneError::providerResultInvalid()},
        {"another token", json(200, R"({"success":true,"result":{"id":"other"}})"),
         QuorvaneError::providerResultInvalid()},
        {"nested past the walk's depth",
         json(200, R"({"success":true,"result":{"id":")" + kTokenID + R"(","m":)" +
                       testing::nestedObjects(8, "1") + "}}"),
         QuorvaneError::providerResultInvalid()},
        {"503", json(503, "{}"), QuorvaneError::upstreamUnavailable()},
        {"403", json(403, "{}"), QuorvaneError::permissionMissing()},
        {"a lost connection", ScriptedReply::drop(), QuorvaneError::resultUnknown()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.enqueue(c.reply);
        EXPECT_EQ(errorOf([&] { tokens().revoke(kManaging, kTokenID); }), c.error);
        settle();
    }

    const std::size_t sent = server_.connectionCount();
    EXPECT_EQ(errorOf([&] { tokens().revoke(kManaging, "ED17574386854BF78A67040BE0A770B0"); }),
              QuorvaneError::invalidInput(
                  "A Cloudflare token ID must be 32 lowercase hexadecimal characters."));
    EXPECT_EQ(errorOf([&] { tokens().revoke(secretOf(""), kTokenID); }),
              QuorvaneError::invalidInput("A Cloudflare token is required."));
    EXPECT_EQ(server_.connectionCount(), sent);
}

}  // namespace cloudflare_tokens_tests
}  // namespace quorvane
