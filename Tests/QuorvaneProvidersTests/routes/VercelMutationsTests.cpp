#include "QuorvaneProviders/routes/VercelMutations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvaneProvidersTests/adapters/ProviderServerFixture.hpp"
#include "QuorvaneProvidersTests/reply/ReplyBodies.hpp"

namespace quorvane {
namespace vercel_mutations_tests {

using testing::argumentsOf;
using testing::errorOf;
using testing::scopeOf;
using testing::secretOf;
using Key = ResourceFieldKey;
using Kind = QuorvaneError::Kind;

const VaultSecret kToken = secretOf("vercel-token-canary-0123456789");

std::string textOf(const std::optional<SecretPayload>& payload) {
    if (!payload) {
        return "(none)";
    }
    return payload->withBytes([](platform::ByteView bytes) { return platform::toString(bytes); });
}

ResourceOperationResult projected(Operation operation, std::string_view reply,
                                  const ResourceMutationArguments& arguments = argumentsOf()) {
    return VercelMutations::project(operation, platform::asBytes(reply), kToken,
                                    scopeOf(ProviderResourceScopeKind::vercelProject), arguments);
}

TEST(VercelMutations, EnvironmentBodiesAreCompactWithTheirMembersInOrder) {
    struct Case {
        const char* name;
        Operation operation;
        ResourceMutationArguments::Fields fields;
        std::string value;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"create",
         Operation::vercelEnvCreate,
         {{Key::name, "API_URL"}, {Key::variableType, "encrypted"}, {Key::target, "production"}},
         "https://api.example.com",
         R"({"key":"API_URL","type":"encrypted","target":["production"],"value":"https://api.example.com"})"},
        {"update with a branch, name and type left out",
         Operation::vercelEnvUpdate,
         {{Key::name, "API_URL"},
          {Key::variableType, "encrypted"},
          {Key::target, "preview"},
          {Key::gitBranch, "main"}},
         "v",
         R"({"target":["preview"],"gitBranch":"main","value":"v"})"},
        {"a comment, and a value JSON must escape",
         Operation::vercelEnvCreate,
         {{Key::name, "DB"},
          {Key::variableType, "sensitive"},
          {Key::target, "development"},
          {Key::comment, "rotated (weekly)"}},
         "a\"b\\c\n",
         R"j({"key":"DB","type":"sensitive","target":["development"],"comment":"rotated (weekly)","value":"a\"b\\c\n"})j"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            textOf(VercelMutations::body(c.operation, argumentsOf(c.fields), secretOf(c.value))),
            c.body);
    }
}

// The field rules admit no character JSON escapes in these fields; should one reach the
// body builder unchecked, it is escaped rather than allowed to end its string.
TEST(VercelMutations, FieldTextsAreWrittenAsJSONStringsEvenUnchecked) {
    const std::string injected = R"(x","value":"stolen)";
    const auto body = VercelMutations::body(
        Operation::vercelEnvCreate,
        argumentsOf({{Key::name, injected}, {Key::variableType, "plain\\"}, {Key::target, "a\tb"}}),
        secretOf("real"));
    const auto parsed = platform::parseJSON(textOf(body));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["key"], injected);
    EXPECT_EQ((*parsed)["type"], "plain\\");
    EXPECT_EQ((*parsed)["target"], nlohmann::json::array({"a\tb"}));
    EXPECT_EQ((*parsed)["value"], "real");
}

TEST(VercelMutations, ObjectBodiesHaveSortedKeys) {
    struct Case {
        const char* name;
        Operation operation;
        ResourceMutationArguments::Fields fields;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"domain without redirect",
         Operation::vercelDomainAdd,
         {{Key::domain, "app.example.com"}},
         R"({"name":"app.example.com"})"},
        {"domain with redirect false",
         Operation::vercelDomainAdd,
         {{Key::domain, "app.example.com"}, {Key::redirect, "false"}},
         R"({"name":"app.example.com"})"},
        {"project with a framework",
         Operation::vercelProjectCreate,
         {{Key::name, "my-app"}, {Key::framework, "nextjs"}},
         R"({"framework":"nextjs","name":"my-app"})"},
        {"project",
         Operation::vercelProjectCreate,
         {{Key::name, "my-app"}},
         R"({"name":"my-app"})"},
        {"list", Operation::vercelEnvList, {}, "(none)"},
        {"delete", Operation::vercelEnvDelete, {}, "(none)"},
        {"domain list", Operation::vercelDomainList, {}, "(none)"},
        {"domain removal", Operation::vercelDomainRemove, {}, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(VercelMutations::body(c.operation, argumentsOf(c.fields), std::nullopt)),
                  c.body);
    }
}

TEST(VercelMutations, BodyRefusalsAreExact) {
    struct Case {
        const char* name;
        Operation operation;
        ResourceMutationArguments::Fields fields;
        std::optional<VaultSecret> value;
        QuorvaneError error;
    };
    const VaultSecret value = secretOf("v");
    const std::vector<Case> cases = {
        {"no value, before the target is looked at",
         Operation::vercelEnvCreate,
         {},
         std::nullopt,
         QuorvaneError::invalidInput(
             "vercel.env.create needs the value the broker read from the vault.")},
        {"update without a value",
         Operation::vercelEnvUpdate,
         {{Key::target, "preview"}},
         std::nullopt,
         QuorvaneError::invalidInput(
             "vercel.env.update needs the value the broker read from the vault.")},
        {"no target",
         Operation::vercelEnvUpdate,
         {},
         value,
         QuorvaneError::invalidInput("An environment variable needs a target.")},
        {"no type",
         Operation::vercelEnvCreate,
         {{Key::name, "A"}, {Key::target, "preview"}},
         value,
         QuorvaneError::invalidInput("An environment variable needs a name and a variable_type.")},
        {"value not UTF-8",
         Operation::vercelEnvCreate,
         {{Key::name, "A"}, {Key::variableType, "plain"}, {Key::target, "preview"}},
         VaultSecret(platform::Bytes{0xff, 0xfe}),
         QuorvaneError::invalidInput("The protected credential is not valid UTF-8.")},
        {"domain without hostname",
         Operation::vercelDomainAdd,
         {},
         std::nullopt,
         QuorvaneError::invalidInput("Adding a domain needs the hostname.")},
        {"domain redirecting to itself",
         Operation::vercelDomainAdd,
         {{Key::domain, "app.example.com"}, {Key::redirect, "true"}},
         std::nullopt,
         QuorvaneError::invalidInput(std::string(VercelMutations::selfRedirectRefusal))},
        {"project without name",
         Operation::vercelProjectCreate,
         {{Key::framework, "nextjs"}},
         std::nullopt,
         QuorvaneError::invalidInput("A Vercel project needs a name.")},
        {"project name too long for an object body",
         Operation::vercelProjectCreate,
         {{Key::name, std::string(5000, 'a')}},
         std::nullopt,
         QuorvaneError::invalidInput(std::string(VercelMutations::objectBodyRefusal))},
        {"another provider's operation",
         Operation::cloudflareDNSRecordCreate,
         {},
         std::nullopt,
         QuorvaneError::unsupported(
             "cloudflare.dns_record.create is not a Vercel resource operation.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            errorOf([&] { VercelMutations::body(c.operation, argumentsOf(c.fields), c.value); }),
            c.error);
    }
}

// The largest variable value, every byte written as a six-character escape, with field
// texts filling their whole room, fills the builder exactly; one byte more does not fit.
TEST(VercelMutations, TheLargestFullyEscapedValueFillsTheEnvironmentBody) {
    const ResourceMutationArguments::Fields fields = {
        {Key::name, std::string(128, 'N')},    {Key::variableType, "sensitive"},
        {Key::target, "development"},          {Key::gitBranch, std::string(128, 'b')},
        {Key::comment, std::string(100, 'c')},
    };
    const VaultSecret largest(platform::Bytes(61'440, 0x01));
    const auto body =
        VercelMutations::body(Operation::vercelEnvCreate, argumentsOf(fields), largest);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->byteCount(), VercelMutations::environmentBodyCapacity());

    const VaultSecret larger(platform::Bytes(61'441, 0x01));
    EXPECT_EQ(errorOf([&] {
                  VercelMutations::body(Operation::vercelEnvCreate, argumentsOf(fields), larger);
              }),
              QuorvaneError::invalidInput("The provider request body exceeds its fixed capacity."));
}

TEST(VercelMutations, AnEnvironmentListYieldsAtMost25ValueFreeRows) {
    std::string rows;
    for (int index = 0; index < 40; ++index) {
        rows += (index == 0 ? "" : ",");
        rows += R"({"id":"env_)" + std::to_string(index) + R"(","key":"KEY_)" +
                std::to_string(index) + R"(","type":"encrypted","target":["production"]})";
    }
    const auto result = projected(Operation::vercelEnvList, R"({"envs":[)" + rows + "]}");
    EXPECT_EQ(result.operation, "vercel.env.list");
    EXPECT_EQ(result.kind, OperationKind::read);
    EXPECT_EQ(result.resourceKind, Operation(Operation::vercelEnvList).taxonomy().resource);
    EXPECT_EQ(result.count, 40);
    ASSERT_EQ(result.items.size(), 25u);
    EXPECT_EQ(result.items[24].id, "env_24");
    EXPECT_FALSE(result.resourceID);
    EXPECT_EQ(result.effect,
              "Listed 25 environment variable names on Vercel project Fixture. Vercel returns "
              "values on this route; Quorvane dropped every value-bearing field inside the "
              "transport, so no value is in this result, this receipt or anything the agent can "
              "read.");
}

TEST(VercelMutations, EnvironmentRowsKeepOnlyTheirDocumentedAttributes) {
    const auto result = projected(Operation::vercelEnvList, R"([
        {"id":"env_1","key":"A","type":"plain","target":["preview","production","staging"],
         "value":"sk_live_leaked","decrypted":true},
        {"id":"env_2","key":"B","type":"futuristic","target":["staging"]},
        {"id":"env_3","key":"C","target":"production"},
        {"id":"has space","key":"D"},
        {"id":"env_5","key":"vercel-token-canary-0123456789"}
    ])");
    EXPECT_EQ(result.count, 5);
    ASSERT_EQ(result.items.size(), 3u);
    EXPECT_EQ(result.items[0],
              (ResourceOperationItem{
                  "env_1", "A", {{"type", "plain"}, {"targets", "preview+production"}}}));
    EXPECT_EQ(result.items[1], (ResourceOperationItem{"env_2", "B", {{"type", "unknown"}}}));
    EXPECT_EQ(result.items[2], (ResourceOperationItem{"env_3", "C", {{"type", "unknown"}}}));
    EXPECT_EQ(result.toJSON().dump().find("sk_live_leaked"), std::string::npos);
}

TEST(VercelMutations, RepliesOfTheWrongShapeAreRefused) {
    struct Case {
        const char* name;
        Operation operation;
        std::string reply;
        ResourceMutationArguments arguments = argumentsOf();
    };
    const std::vector<Case> cases = {
        {"not JSON", Operation::vercelEnvList, "<html>"},
        {"rows under another key", Operation::vercelEnvList, R"({"variables":[]})"},
        {"a row that is not an object", Operation::vercelEnvList, R"({"envs":[1]})"},
        {"rows nested past the limit", Operation::vercelEnvList,
         R"({"envs":[{"id":"e","key":"K","meta":)" + testing::nestedObjects(7, "1") + "}]}"},
        {"domain rows under envs", Operation::vercelDomainList, R"({"envs":[]})"},
        {"project without id", Operation::vercelProjectCreate, R"({"name":"my-app"})"},
        {"create without id", Operation::vercelEnvCreate, R"({"created":{"key":"A"}})"},
        {"update naming another variable", Operation::vercelEnvUpdate, R"({"id":"env_other"})",
         argumentsOf({{Key::target, "preview"}}, "env_asked")},
        {"domain add naming another host", Operation::vercelDomainAdd,
         R"({"name":"other.example.com"})", argumentsOf({{Key::domain, "app.example.com"}})},
        {"domain add without a name", Operation::vercelDomainAdd, R"({"verified":true})",
         argumentsOf({{Key::domain, "app.example.com"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { projected(c.operation, c.reply, c.arguments); }).kind(),
                  Kind::providerResultInvalid);
    }
}

TEST(VercelMutations, WritesAreReportedFromTheReplyOrTheArguments) {
    {
        const auto result = projected(Operation::vercelEnvCreate,
                                      R"({"created":{"id":"env_9","key":"API_URL","value":"x"}})",
                                      argumentsOf({{Key::target, "production"}}));
        EXPECT_EQ(result.resourceID, "env_9");
        EXPECT_EQ(
            result.items,
            (std::vector<ResourceOperationItem>{{"env_9", "API_URL", {{"target", "production"}}}}));
        EXPECT_EQ(result.effect,
                  "Created the production environment variable API_URL on Vercel project Fixture "
                  "from the named vault item. The value went from this computer to Vercel and nowhere "
                  "else. A new deployment is needed before a running deployment sees it.");
    }
    {
        // An update reply without an id reports the requested one.
        const auto result = projected(Operation::vercelEnvUpdate, R"({"key":"API_URL"})",
                                      argumentsOf({{Key::target, "preview"}}, "env_asked"));
        EXPECT_EQ(result.resourceID, "env_asked");
        EXPECT_EQ(result.kind, OperationKind::deliver);
        EXPECT_TRUE(result.effect.starts_with(
            "Replaced the value of the preview environment variable API_URL on Vercel project "
            "Fixture from the named vault item."));
    }
    {
        const auto result = projected(Operation::vercelProjectCreate, R"({"id":"prj_new"})",
                                      argumentsOf({{Key::name, "my-app"}}));
        EXPECT_EQ(result.resourceID, "prj_new");
        EXPECT_EQ(result.items, (std::vector<ResourceOperationItem>{{"prj_new", "my-app", {}}}));
        EXPECT_EQ(result.effect,
                  "Created the Vercel project my-app. Its id is prj_new. Nothing is deployed to "
                  "it yet.");
    }
    {
        // Letter case aside, the host is the one asked for; it is reported as Vercel wrote it.
        const auto result =
            projected(Operation::vercelDomainAdd, R"({"name":"App.Example.com","verified":false})",
                      argumentsOf({{Key::domain, "app.example.com"}}));
        EXPECT_EQ(result.resourceID, "App.Example.com");
        EXPECT_EQ(result.items,
                  (std::vector<ResourceOperationItem>{
                      {"App.Example.com", "App.Example.com", {{"verified", "false"}}}}));
        EXPECT_EQ(
            result.effect,
            "Added the domain App.Example.com to Vercel project Fixture. Vercel reports "
            "verified: false; an unverified domain serves nothing until its DNS is in place.");
    }
}

TEST(VercelMutations, DomainListsAdmitLongHostNames) {
    const std::string longHost = std::string(240, 'a') + ".example.com";
    const auto result =
        projected(Operation::vercelDomainList,
                  R"({"domains":[{"name":")" + longHost +
                      R"(","verified":true},{"name":"bad host"},{"name":"b.dev"}]})");
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(result.items,
              (std::vector<ResourceOperationItem>{{longHost, longHost, {{"verified", "true"}}},
                                                  {"b.dev", "b.dev", {{"verified", "unknown"}}}}));
    EXPECT_EQ(result.effect,
              "Listed 2 of 3 domains on Vercel project Fixture. Nothing was changed.");
}

TEST(VercelMutations, DeletesAreProjectedWithoutReadingTheReply) {
    const auto deleted =
        projected(Operation::vercelEnvDelete, "", argumentsOf({}, "env_gone", true));
    EXPECT_EQ(deleted.resourceID, "env_gone");
    EXPECT_EQ(deleted.effect,
              "Deleted the environment variable env_gone from Vercel project Fixture. Deployments "
              "already built with it keep the value they were built with; the next build will not "
              "have it.");
    const auto removed = projected(Operation::vercelDomainRemove, "not even JSON",
                                   argumentsOf({}, "app.example.com", true));
    EXPECT_EQ(removed.effect,
              "Removed the domain app.example.com from Vercel project Fixture. Traffic to that "
              "hostname stops reaching this project.");
    EXPECT_EQ(errorOf([] { projected(Operation::vercelEnvDelete, "{}"); }),
              QuorvaneError::invalidInput("A delete requires the exact resource id."));
}

TEST(VercelMutations, StrippingDropsForbiddenMembersAndCutsDeepValues) {
    const auto stripped = VercelMutations::stripValues(
        nlohmann::json::parse(R"({"id":"e","Value":"v","list":[{"client_secret":"s","k":1}]})"), 0);
    EXPECT_EQ(stripped, nlohmann::json::parse(R"({"id":"e","list":[{"k":1}]})"));
    EXPECT_EQ(
        VercelMutations::stripValues(nlohmann::json::parse(testing::nestedArrays(10, "1")), 0),
        nlohmann::json::parse(testing::nestedArrays(9, "null")));
}

}  // namespace vercel_mutations_tests
}  // namespace quorvane
