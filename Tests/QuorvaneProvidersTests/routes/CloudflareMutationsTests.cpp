#include "QuorvaneProviders/routes/CloudflareMutations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneProvidersTests/adapters/ProviderServerFixture.hpp"

namespace quorvane {
namespace cloudflare_mutations_tests {

using testing::argumentsOf;
using testing::errorOf;
using testing::kRecordID;
using testing::scopeOf;
using testing::secretOf;
using Key = ResourceFieldKey;
using Kind = QuorvaneError::Kind;

const VaultSecret kToken = secretOf("cf-token-canary-0123456789");

std::string bodyOf(const ResourceMutationArguments::Fields& fields,
                   Operation operation = Operation::cloudflareDNSRecordCreate) {
    const auto payload = CloudflareMutations::body(operation, argumentsOf(fields));
    if (!payload) {
        return "(none)";
    }
    return payload->withBytes([](platform::ByteView bytes) { return platform::toString(bytes); });
}

ResourceOperationResult projected(
    Operation operation, std::string_view reply,
    const ResourceMutationArguments& arguments = argumentsOf(),
    ProviderResourceScopeKind scope = ProviderResourceScopeKind::cloudflareZone) {
    return CloudflareMutations::project(operation, platform::asBytes(reply), kToken, scopeOf(scope),
                                        arguments);
}

TEST(CloudflareMutations, RecordBodiesFollowTheirFields) {
    struct Case {
        const char* name;
        ResourceMutationArguments::Fields fields;
        std::string body;
    };
    const ResourceMutationArguments::Fields a = {
        {Key::recordType, "A"}, {Key::name, "www"}, {Key::content, "192.0.2.1"}};
    auto with = [](ResourceMutationArguments::Fields fields,
                   ResourceMutationArguments::Fields more) {
        fields.insert(more.begin(), more.end());
        return fields;
    };
    const ResourceMutationArguments::Fields txt = {
        {Key::recordType, "TXT"}, {Key::name, "@"}, {Key::content, "v=spf1"}};
    const ResourceMutationArguments::Fields mx = {
        {Key::recordType, "MX"}, {Key::name, "@"}, {Key::content, "mail.example.com"}};
    const std::vector<Case> cases = {
        {"no ttl sends 1", a, R"({"content":"192.0.2.1","name":"www","ttl":1,"type":"A"})"},
        {"ttl 300", with(a, {{Key::ttl, "300"}}),
         R"({"content":"192.0.2.1","name":"www","ttl":300,"type":"A"})"},
        {"signed ttl", with(a, {{Key::ttl, "+60"}}),
         R"({"content":"192.0.2.1","name":"www","ttl":60,"type":"A"})"},
        {"ttl not a decimal integer", with(a, {{Key::ttl, "5m"}}),
         R"({"content":"192.0.2.1","name":"www","ttl":1,"type":"A"})"},
        {"ttl past 64 bits", with(a, {{Key::ttl, "99999999999999999999"}}),
         R"({"content":"192.0.2.1","name":"www","ttl":1,"type":"A"})"},
        {"proxied on a proxiable type", with(a, {{Key::proxied, "true"}}),
         R"({"content":"192.0.2.1","name":"www","proxied":true,"ttl":1,"type":"A"})"},
        {"proxied in capitals is false", with(a, {{Key::proxied, "TRUE"}}),
         R"({"content":"192.0.2.1","name":"www","proxied":false,"ttl":1,"type":"A"})"},
        {"proxied on TXT is not sent", with(txt, {{Key::proxied, "true"}}),
         R"({"content":"v=spf1","name":"@","ttl":1,"type":"TXT"})"},
        {"priority on MX", with(mx, {{Key::priority, "10"}}),
         R"({"content":"mail.example.com","name":"@","priority":10,"ttl":1,"type":"MX"})"},
        {"priority not an integer", with(mx, {{Key::priority, "ten"}}),
         R"({"content":"mail.example.com","name":"@","ttl":1,"type":"MX"})"},
        {"priority on A is not sent", with(a, {{Key::priority, "10"}}),
         R"({"content":"192.0.2.1","name":"www","ttl":1,"type":"A"})"},
        {"comment", with(a, {{Key::comment, "edge (primary)"}}),
         R"j({"comment":"edge (primary)","content":"192.0.2.1","name":"www","ttl":1,"type":"A"})j"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bodyOf(c.fields), c.body);
    }
    EXPECT_EQ(bodyOf(a, Operation::cloudflareDNSRecordUpdate), bodyOf(a));
    for (Operation operation :
         {Operation::cloudflareDNSRecordList, Operation::cloudflareDNSRecordDelete,
          Operation::cloudflareWorkerScriptList, Operation::cloudflareWorkerSecretNameList}) {
        EXPECT_EQ(bodyOf(a, operation), "(none)");
    }
}

TEST(CloudflareMutations, ARecordBodyMayTakeExactly4096Bytes) {
    // {"content":"","name":"n","ttl":1,"type":"TXT"} is 45 bytes around the content.
    const std::string frame = R"({"content":"","name":"n","ttl":1,"type":"TXT"})";
    auto fields = [&](std::size_t total) {
        return ResourceMutationArguments::Fields{
            {Key::recordType, "TXT"},
            {Key::name, "n"},
            {Key::content, std::string(total - frame.size(), 'c')}};
    };
    EXPECT_EQ(bodyOf(fields(4096)).size(), 4096u);
    EXPECT_EQ(errorOf([&] { bodyOf(fields(4097)); }),
              QuorvaneError::invalidInput(std::string(CloudflareMutations::bodyRefusal)));
}

TEST(CloudflareMutations, BodyRefusalsAreExact) {
    EXPECT_EQ(errorOf([] {
                  bodyOf({{Key::recordType, "A"}, {Key::name, "www"}});
              }),
              QuorvaneError::invalidInput("A DNS record needs record_type, name and content."));
    EXPECT_EQ(errorOf([] {
                  bodyOf({{Key::recordType, "A"}, {Key::name, "\xff"}, {Key::content, "x"}});
              }),
              QuorvaneError::invalidInput(std::string(CloudflareMutations::bodyRefusal)));
    EXPECT_EQ(
        errorOf([] { bodyOf({}, Operation::vercelEnvList); }),
        QuorvaneError::unsupported("vercel.env.list is not a Cloudflare resource operation."));
}

TEST(CloudflareMutations, ARecordListReportsAtMost25RecordsOfTheTotal) {
    std::string records;
    for (int index = 0; index < 30; ++index) {
        records += (index == 0 ? "" : ",");
        records += R"({"id":"rec)" + std::to_string(index) +
                   R"(","name":"www.example.com","type":"A","content":"192.0.2.1","proxied":true})";
    }
    struct Case {
        const char* name;
        std::string info;
        std::int64_t total;
    };
    const std::vector<Case> cases = {
        {"no result_info", "", 30},
        {"result_info without total_count", R"(,"result_info":{"page":1})", 30},
        {"a total that is not an integer", R"(,"result_info":{"total_count":"120"})", 30},
        {"a stated total", R"(,"result_info":{"total_count":120})", 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            projected(Operation::cloudflareDNSRecordList,
                      R"({"success":true,"result":[)" + records + "]" + c.info + "}");
        EXPECT_EQ(result.count, c.total);
        EXPECT_EQ(result.items.size(), 25u);
        EXPECT_EQ(result.effect, "Listed 25 of " + std::to_string(c.total) +
                                     " DNS records on zone Fixture. Nothing was changed.");
    }
}

TEST(CloudflareMutations, RecordRowsCarryOnlyAdmittedTexts) {
    const auto result = projected(Operation::cloudflareDNSRecordList, R"({"success":true,"result":[
        {"id":"r1","name":"www.example.com","type":"A","content":"192.0.2.1","proxied":false},
        {"id":"r2","name":"example.com","type":"LOC","content":"v=spf1 include:x ~all"},
        {"id":"r3","name":"cf-token-canary-0123456789.example.com","type":"A"},
        {"name":"no-id.example.com"}
    ]})");
    EXPECT_EQ(result.count, 4);
    EXPECT_EQ(result.items,
              (std::vector<ResourceOperationItem>{
                  {"r1",
                   "www.example.com",
                   {{"type", "A"}, {"proxied", "false"}, {"content", "192.0.2.1"}}},
                  {"r2", "example.com", {{"type", "unknown"}, {"proxied", "unknown"}}}}));
}

TEST(CloudflareMutations, RecordWritesNameTheRecordTheyWrote) {
    const auto created = projected(Operation::cloudflareDNSRecordCreate,
                                   R"({"success":true,"result":{"id":"r9","type":"CNAME"}})",
                                   argumentsOf({{Key::name, "docs"}}));
    EXPECT_EQ(created.resourceID, "r9");
    EXPECT_EQ(created.kind, OperationKind::create);
    EXPECT_EQ(created.items,
              (std::vector<ResourceOperationItem>{{"r9", "docs", {{"type", "CNAME"}}}}));
    EXPECT_EQ(created.effect, "Created the CNAME record docs on zone Fixture. Its id is r9.");

    const auto updated = projected(Operation::cloudflareDNSRecordUpdate,
                                   R"({"success":true,"result":{"id":")" + kRecordID +
                                       R"(","name":"www.example.com","type":"NS"}})",
                                   argumentsOf({}, kRecordID));
    EXPECT_EQ(
        updated.effect,
        "Updated the unknown record www.example.com on zone Fixture. Its id is " + kRecordID + ".");

    const auto unnamed =
        projected(Operation::cloudflareDNSRecordCreate, R"({"success":true,"result":{"id":"r9"}})");
    EXPECT_EQ(unnamed.items.at(0).label, "unknown");
}

TEST(CloudflareMutations, DeletesConfirmTheRecordWhenTheReplyNamesOne) {
    const auto arguments = argumentsOf({}, kRecordID, true);
    const std::string expected = "Deleted the DNS record " + kRecordID +
                                 " from zone Fixture. This is not reversible from Quorvane.";
    EXPECT_EQ(
        projected(Operation::cloudflareDNSRecordDelete, R"({"success":true})", arguments).effect,
        expected);
    EXPECT_EQ(projected(Operation::cloudflareDNSRecordDelete,
                        R"({"success":true,"result":{"id":")" + kRecordID + R"("}})", arguments)
                  .resourceID,
              kRecordID);
    EXPECT_EQ(errorOf([&] {
                  projected(Operation::cloudflareDNSRecordDelete,
                            R"({"success":true,"result":{"id":"another"}})", arguments);
              }).kind(),
              Kind::providerResultInvalid);
    EXPECT_EQ(
        errorOf([] { projected(Operation::cloudflareDNSRecordDelete, R"({"success":true})"); }),
        QuorvaneError::invalidInput("A delete requires the exact resource id."));
}

TEST(CloudflareMutations, WorkerListsCountEveryEntryAndShowTheAdmittedOnes) {
    const auto scripts = projected(
        Operation::cloudflareWorkerScriptList,
        R"({"success":true,"result":[{"id":"edge-worker"},{"id":"has space"},{"id":""},{"name":"x"}]})",
        argumentsOf(), ProviderResourceScopeKind::cloudflareAccount);
    EXPECT_EQ(scripts.count, 4);
    EXPECT_EQ(scripts.items,
              (std::vector<ResourceOperationItem>{{"edge-worker", std::nullopt, {}}}));
    EXPECT_EQ(scripts.effect,
              "Listed 1 of 4 Worker scripts on Cloudflare account Fixture. Script source, bindings "
              "and secrets were not read.");

    const auto secrets = projected(
        Operation::cloudflareWorkerSecretNameList,
        R"({"success":true,"result":[{"name":"API_KEY","type":"secret_text"},{"name":"CERT","type":"secret_key"},{"name":"X"}]})",
        argumentsOf(), ProviderResourceScopeKind::cloudflareWorkerScript);
    EXPECT_EQ(secrets.count, 3);
    EXPECT_EQ(
        secrets.items,
        (std::vector<ResourceOperationItem>{{"API_KEY", "API_KEY", {{"type", "secret_text"}}}}));
    EXPECT_EQ(secrets.effect,
              "Listed 1 Worker secret names on Worker edge-worker. Cloudflare does not return a "
              "secret's value on this route, and Quorvane never asks for one.");
}

TEST(CloudflareMutations, RepliesOfTheWrongShapeAreRefused) {
    struct Case {
        const char* name;
        Operation operation;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"not successful", Operation::cloudflareDNSRecordList, R"({"success":false,"result":[]})"},
        {"success as text", Operation::cloudflareDNSRecordList,
         R"({"success":"true","result":[]})"},
        {"a value anywhere", Operation::cloudflareDNSRecordList,
         R"({"success":true,"result":[{"id":"r","name":"n","meta":{"value":"x"}}]})"},
        {"a secret in the envelope", Operation::cloudflareWorkerSecretNameList,
         R"({"success":true,"result":[],"secret":"s"})"},
        {"list result not an array", Operation::cloudflareDNSRecordList,
         R"({"success":true,"result":{}})"},
        {"list entry not an object", Operation::cloudflareWorkerScriptList,
         R"({"success":true,"result":["edge-worker"]})"},
        {"write without a result", Operation::cloudflareDNSRecordCreate, R"({"success":true})"},
        {"write result without an id", Operation::cloudflareDNSRecordCreate,
         R"({"success":true,"result":{"name":"www"}})"},
        {"update of another record", Operation::cloudflareDNSRecordUpdate,
         R"({"success":true,"result":{"id":"another"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            errorOf([&] { projected(c.operation, c.reply, argumentsOf({}, kRecordID)); }).kind(),
            Kind::providerResultInvalid);
    }
    EXPECT_EQ(
        errorOf([] { projected(Operation::vercelEnvList, R"({"success":true})"); }),
        QuorvaneError::unsupported("vercel.env.list is not a Cloudflare resource operation."));
}

}  // namespace cloudflare_mutations_tests
}  // namespace quorvane
