#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {
namespace record_tests {

using nlohmann::json;

const char* kA = "A0000000-0000-4000-8000-00000000000A";
const char* kB = "B0000000-0000-4000-8000-00000000000B";
const char* kC = "C0000000-0000-4000-8000-00000000000C";
const char* kD = "D0000000-0000-4000-8000-00000000000D";
const char* kE = "E0000000-0000-4000-8000-00000000000E";

json bindingRow() {
    return {{"id", kA},
            {"projectID", kB},
            {"environmentID", kC},
            {"connectionID", kD},
            {"allowedOperations",
             json::array({"cloudflare.worker.secret.put", "cloudflare.verify_token"})}};
}

json destinationRow() {
    return {{"accountID", "acc"},
            {"scriptName", "worker"},
            {"deploymentMode", "immediateScriptUpdate"},
            {"destinationClass", "unknown"}};
}

template <typename Record>
void expectEachKeyRequired(const json& row, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        json missing = row;
        missing.erase(key);
        EXPECT_THROW(Record::fromJSON(missing), DecodingError) << key;
    }
}

TEST(RecordTests, BindingRoundTripAndOptionalParts) {
    Binding binding = Binding::fromJSON(bindingRow());
    EXPECT_EQ(binding.allowedOperations, (std::set<Operation>{Operation::cloudflareWorkerSecretPut,
                                                              Operation::cloudflareVerifyToken}));
    EXPECT_FALSE(binding.cloudflareWorkerDestination.has_value());
    EXPECT_FALSE(binding.resourceScope.has_value());
    json written = binding.toJSON();
    EXPECT_FALSE(written.contains("cloudflareWorkerDestination"));
    EXPECT_FALSE(written.contains("resourceScope"));
    EXPECT_EQ(Binding::fromJSON(written), binding);

    json full = bindingRow();
    full["cloudflareWorkerDestination"] = destinationRow();
    full["resourceScope"] = {{"kind", "cloudflare.worker_script"},
                             {"accountID", "acc"},
                             {"scriptName", "worker"},
                             {"label", "worker (acc)"}};
    Binding scoped = Binding::fromJSON(full);
    ASSERT_TRUE(scoped.cloudflareWorkerDestination.has_value());
    EXPECT_EQ(scoped.cloudflareWorkerDestination->destinationClass,
              CloudflareDestinationClass::unknown);
    EXPECT_EQ(scoped.cloudflareWorkerDestination->toJSON(), destinationRow());
    EXPECT_EQ(scoped.resourceScope->toJSON(), full["resourceScope"]);
    EXPECT_EQ(Binding::fromJSON(scoped.toJSON()), scoped);
}

TEST(RecordTests, BindingOperationsAreAStrictSet) {
    json empty = bindingRow();
    empty["allowedOperations"] = json::array();
    EXPECT_TRUE(Binding::fromJSON(empty).allowedOperations.empty());

    json reordered = bindingRow();
    reordered["allowedOperations"] =
        json::array({"cloudflare.verify_token", "cloudflare.worker.secret.put"});
    EXPECT_EQ(Binding::fromJSON(reordered), Binding::fromJSON(bindingRow()));

    expectEachKeyRequired<Binding>(
        bindingRow(), {"id", "projectID", "environmentID", "connectionID", "allowedOperations"});
    json unknown = bindingRow();
    unknown["allowedOperations"].push_back("cloudflare.purge_everything");
    EXPECT_THROW(Binding::fromJSON(unknown), DecodingError);
    json notAList = bindingRow();
    notAList["allowedOperations"] = "cloudflare.verify_token";
    EXPECT_THROW(Binding::fromJSON(notAList), DecodingError);
}

TEST(RecordTests, WorkerDestinationIsStrict) {
    expectEachKeyRequired<CloudflareWorkerDestination>(
        destinationRow(), {"accountID", "scriptName", "deploymentMode", "destinationClass"});
    for (const char* text : {"Production", "prod", ""}) {
        json row = destinationRow();
        row["destinationClass"] = text;
        EXPECT_THROW(CloudflareWorkerDestination::fromJSON(row), DecodingError) << text;
    }
    json badMode = destinationRow();
    badMode["deploymentMode"] = "gradual";
    EXPECT_THROW(CloudflareWorkerDestination::fromJSON(badMode), DecodingError);
    const char* names[] = {"development", "staging", "production", "unknown"};
    for (std::size_t i = 0; i < allCloudflareDestinationClasses.size(); ++i) {
        EXPECT_EQ(rawValue(allCloudflareDestinationClasses[i]), names[i]);
        EXPECT_EQ(cloudflareDestinationClassFromRawValue(names[i]),
                  allCloudflareDestinationClasses[i]);
    }
    EXPECT_EQ(rawValue(CloudflareDeploymentMode::immediateScriptUpdate), "immediateScriptUpdate");
}

TEST(RecordTests, ResourceScopeKindsAndEquality) {
    const std::pair<ProviderResourceScopeKind, const char*> kinds[] = {
        {ProviderResourceScopeKind::cloudflareZone, "cloudflare.zone"},
        {ProviderResourceScopeKind::cloudflareAccount, "cloudflare.account"},
        {ProviderResourceScopeKind::cloudflareWorkerScript, "cloudflare.worker_script"},
        {ProviderResourceScopeKind::vercelProject, "vercel.project"},
        {ProviderResourceScopeKind::vercelAccount, "vercel.account"},
        {ProviderResourceScopeKind::githubRepository, "github.repository"},
    };
    for (const auto& [kind, text] : kinds) {
        EXPECT_EQ(rawValue(kind), text);
        json row = {{"kind", text}, {"label", "x"}};
        EXPECT_EQ(ProviderResourceScope::fromJSON(row).kind, kind);
        EXPECT_EQ(ProviderResourceScope::fromJSON(row).toJSON(), row);
    }
    EXPECT_THROW(ProviderResourceScope::fromJSON({{"kind", "github.org"}, {"label", "x"}}),
                 DecodingError);
    EXPECT_THROW(ProviderResourceScope::fromJSON({{"kind", "github.repository"}}), DecodingError);
    EXPECT_THROW(ProviderResourceScope::fromJSON({{"label", "x"}}), DecodingError);

    ProviderResourceScope a{ProviderResourceScopeKind::githubRepository,
                            std::nullopt,
                            std::nullopt,
                            std::nullopt,
                            std::nullopt,
                            "octo/site",
                            "octo/site"};
    ProviderResourceScope b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ProviderResourceScope>{}(a), std::hash<ProviderResourceScope>{}(b));
    b.projectID = "octo/site";
    b.repository.reset();
    EXPECT_NE(a, b);
}

TEST(RecordTests, RuntimeAuthorizations) {
    json source = {{"id", kA},
                   {"sourceVaultItemID", kB},
                   {"bindingID", kC},
                   {"projectID", kD},
                   {"environmentID", kE}};
    EXPECT_EQ(RuntimeSourceAuthorization::fromJSON(source).toJSON(), source);
    expectEachKeyRequired<RuntimeSourceAuthorization>(
        source, {"id", "sourceVaultItemID", "bindingID", "projectID", "environmentID"});

    json injection = {{"id", kA},
                      {"vaultItemID", kB},
                      {"projectID", kC},
                      {"environmentID", kD},
                      {"variableName", "API_TOKEN"},
                      {"createdAt", "2026-09-10T08:30:00Z"},
                      {"ignored", true}};
    auto row = RuntimeInjectionAuthorization::fromJSON(injection);
    injection.erase("ignored");
    EXPECT_EQ(row.toJSON(), injection);
    expectEachKeyRequired<RuntimeInjectionAuthorization>(
        injection,
        {"id", "vaultItemID", "projectID", "environmentID", "variableName", "createdAt"});
    auto lowerCase = row;
    lowerCase.variableName = "api_token";
    EXPECT_NE(lowerCase, row);
}

TEST(RecordTests, AuditDecisionsAndEvents) {
    const std::pair<AuditDecision, const char*> decisions[] = {
        {AuditDecision::pending, "pending"},
        {AuditDecision::approved, "approved"},
        {AuditDecision::denied, "denied"},
        {AuditDecision::blocked, "blocked"},
        {AuditDecision::executed, "executed"},
        {AuditDecision::failed, "failed"},
        {AuditDecision::resultUnknown, "resultUnknown"},
        {AuditDecision::runtimeDelivered, "runtimeDelivered"},
        {AuditDecision::runtimeDenied, "runtimeDenied"},
        {AuditDecision::humanRevealed, "humanRevealed"},
        {AuditDecision::humanCopied, "humanCopied"},
        {AuditDecision::humanDenied, "humanDenied"},
    };
    for (std::size_t i = 0; i < std::size(decisions); ++i) {
        const auto& [decision, text] = decisions[i];
        EXPECT_EQ(allAuditDecisions[i], decision);
        EXPECT_EQ(rawValue(decision), text);
        EXPECT_EQ(auditDecisionFromRawValue(text), decision);
        EXPECT_EQ(isTerminal(decision), i >= 2) << text;
    }
    EXPECT_FALSE(auditDecisionFromRawValue("Pending").has_value());

    json row = {{"id", kA},
                {"at", "2026-09-10T08:30:00Z"},
                {"operation", "github.rate_limit"},
                {"decision", "executed"},
                {"result", "Rate limit read."}};
    AuditEvent event = AuditEvent::fromJSON(row);
    EXPECT_FALSE(event.projectID || event.environmentID || event.connectionID ||
                 event.decidingDeviceID || event.decidingDeviceName || event.correlationID);
    EXPECT_EQ(event.toJSON(), row);
    json full = row;
    full["projectID"] = kB;
    full["environmentID"] = kC;
    full["connectionID"] = kD;
    full["decidingDeviceID"] = "phone-1";
    full["decidingDeviceName"] = "Owner's phone";
    full["correlationID"] = kE;
    EXPECT_EQ(AuditEvent::fromJSON(full).toJSON(), full);
    EXPECT_EQ(AuditEvent::fromJSON(full).correlationID, UUID::parse(kE));

    expectEachKeyRequired<AuditEvent>(row, {"id", "at", "operation", "decision", "result"});
    for (const char* text : {"Pending", "done", ""}) {
        json bad = row;
        bad["decision"] = text;
        EXPECT_THROW(AuditEvent::fromJSON(bad), DecodingError) << text;
    }
    // The verb name of a non-operation row is kept as written.
    json verb = row;
    verb["operation"] = "grant.revoke";
    EXPECT_EQ(AuditEvent::fromJSON(verb).operation, "grant.revoke");
}

TEST(RecordTests, AuditKeepsTheNewestFiveHundred) {
    std::vector<AuditEvent> audit;
    for (int i = 0; i < 500; ++i) {
        AuditEvent event;
        event.result = std::to_string(i);
        AuditEvent::append(audit, event);
    }
    EXPECT_EQ(audit.size(), 500u);
    EXPECT_EQ(audit.front().result, "0");
    AuditEvent newest;
    newest.result = "500";
    AuditEvent::append(audit, newest);
    ASSERT_EQ(audit.size(), AuditEvent::maximumRows);
    EXPECT_EQ(audit.front().result, "1");
    EXPECT_EQ(audit.back().result, "500");
}

TEST(RecordTests, ActionRequest) {
    json row = {{"projectID", kA},
                {"environmentID", kB},
                {"bindingID", kC},
                {"operation", "vercel.env.create"}};
    ActionRequest request = ActionRequest::fromJSON(row);
    EXPECT_EQ(request.operation, Operation::vercelEnvCreate);
    EXPECT_FALSE(request.resourceMutation.has_value());
    EXPECT_EQ(request.toJSON(), row);

    json mutation = row;
    mutation["resourceMutation"] = {
        {"fields", json::array({"name", "API_URL", "target", "production"})},
        {"confirmDelete", false}};
    ActionRequest withMutation = ActionRequest::fromJSON(mutation);
    ASSERT_TRUE(withMutation.resourceMutation.has_value());
    EXPECT_EQ(withMutation.resourceMutation->fields.at(ResourceFieldKey::name), "API_URL");
    EXPECT_EQ(withMutation.toJSON(), mutation);
    EXPECT_NE(withMutation, request);
    EXPECT_EQ(std::hash<ActionRequest>{}(withMutation),
              std::hash<ActionRequest>{}(ActionRequest::fromJSON(mutation)));

    expectEachKeyRequired<ActionRequest>(row,
                                         {"projectID", "environmentID", "bindingID", "operation"});
    json unknown = row;
    unknown["operation"] = "vercel.env.purge";
    EXPECT_THROW(ActionRequest::fromJSON(unknown), DecodingError);
    json notObject = row;
    notObject["resourceMutation"] = "name=API_URL";
    EXPECT_THROW(ActionRequest::fromJSON(notObject), DecodingError);
    json oddFields = mutation;
    oddFields["resourceMutation"]["fields"] = json::array({"name"});
    EXPECT_THROW(ActionRequest::fromJSON(oddFields), DecodingError);
}

TEST(RecordTests, ProviderReceipt) {
    json row = {{"provider", "cloudflare"},     {"accountID", "acc"},
                {"scriptName", "worker"},       {"variableName", "API_TOKEN"},
                {"bindingType", "secret_text"}, {"status", "created"},
                {"valueVerified", true}};
    EXPECT_EQ(ProviderReceipt::fromJSON(row).toJSON(), row);
    expectEachKeyRequired<ProviderReceipt>(
        row, {"provider", "accountID", "scriptName", "variableName", "bindingType", "status",
              "valueVerified"});
    json text = row;
    text["valueVerified"] = "true";
    EXPECT_THROW(ProviderReceipt::fromJSON(text), DecodingError);
}

TEST(RecordTests, ActionResult) {
    json row = {{"summary", "Listed 2 projects."}, {"fields", {{"count", "2"}, {"first", "web"}}}};
    ActionResult result = ActionResult::fromJSON(row);
    EXPECT_EQ(result.toJSON(), row);
    EXPECT_EQ(
        ActionResult::fromJSON({{"summary", "Nothing."}, {"fields", json::object()}}).fields.size(),
        0u);
    EXPECT_THROW(ActionResult::fromJSON({{"summary", "Listed 2 projects."}}), DecodingError);
    EXPECT_THROW(ActionResult::fromJSON({{"fields", json::object()}}), DecodingError);
    EXPECT_THROW(ActionResult::fromJSON({{"summary", "x"}, {"fields", {{"count", 2}}}}),
                 DecodingError);

    ActionResult forward{"Done.", {}};
    forward.fields.emplace("a", "1");
    forward.fields.emplace("b", "2");
    ActionResult backward{"Done.", {}};
    backward.fields.emplace("b", "2");
    backward.fields.emplace("a", "1");
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(std::hash<ActionResult>{}(forward), std::hash<ActionResult>{}(backward));
}

}  // namespace record_tests
}  // namespace quorvane
