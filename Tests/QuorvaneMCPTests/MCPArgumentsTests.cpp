/*
 * Checks how the MCP server reads tool arguments, from both sides. A table of bad calls goes
 * through callTool, and each must come back as one exact refusal without reaching the scripted
 * broker. The tests after it call the parse functions directly and look at the typed requests that
 * good arguments produce. Both parts start from small builders of valid arguments, which with()
 * and without() alter one member at a time. Rows with two faults fix the order of the checks, so
 * reordering checks in the server can fail a row although every check is still there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvaneMCPTests/ScriptedBroker.hpp"

namespace quorvane {
namespace mcp_arguments_tests {

using json = nlohmann::json;
using testing::fixedUUID;
using testing::ScriptedBroker;

// Identifiers are compared as parsed UUIDs through fixedUUID, not as text. The parser takes the
// plain hyphenated form; the same project identifier wrapped in braces is refused in the table
// below.
const std::string projectID = "11111111-1111-4111-8111-111111111111";
const std::string environmentID = "11111111-0000-4000-8000-000000000001";
const std::string bindingID = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string sourceID = "bbbbbbbb-0000-4000-8000-000000000001";

// Takes the object by value, so the caller's arguments stay as they were and calls can be nested.
// An existing member is replaced whole, not merged. Passing nullptr stores a JSON null, which the
// server treats as a present, wrong value and not as a missing one.
json with(json arguments, const std::string& key, json value) {
    arguments[key] = std::move(value);
    return arguments;
}

// Removes the member altogether, the counterpart of storing null through with().
json without(json arguments, const std::string& key) {
    arguments.erase(key);
    return arguments;
}

// These four members are the full set for a plain read such as github.rate_limit, where even a
// confirm is one too many. Other operations add to them. The nested braces become a JSON object
// because each inner pair starts with a string.
json action(const std::string& operation) {
    return {{"project_id", projectID},
            {"environment_id", environmentID},
            {"binding_id", bindingID},
            {"operation", operation}};
}

// A complete create that passes every check, so a row that changes one member is refused for that
// member. The key has 12 characters, within the 8 to 64 allowed.
json dnsCreate() {
    return with(with(action("cloudflare.dns_record.create"), "fields",
                     {{"record_type", "A"}, {"name", "www"}, {"content", "192.0.2.10"}}),
                "idempotency_key", "create-www-1");
}

// Carries no binding, unlike the execute and deliver arguments. Adding binding_id here is refused
// as unexpected.
json provision() {
    return {{"project_id", projectID},
            {"environment_id", environmentID},
            {"provider", "cloudflare"},
            {"capability", "dns"}};
}

// Holds just the required members; the optional source_field and target are added by the cases
// that need them. The secret is named by its identifier, and a "value" member is refused.
json delivery() {
    return {{"project_id", projectID},
            {"environment_id", environmentID},
            {"binding_id", bindingID},
            {"source_secret_id", sourceID},
            {"destination_name", "API_KEY"}};
}

// One row of the table: a call and the sentence that must answer it. The label describes the row
// and takes no part in the check.
struct Refusal {
    std::string label;
    // Sent exactly as written, since tool names are case-sensitive: "Quorvane_status" is an
    // unknown tool.
    std::string tool;
    // Absent: the call carries no arguments at all.
    std::optional<json> arguments;
    // Holds the sentence alone. The test puts the common opening "Quorvane refused the request: "
    // in front of it.
    std::string sentence;
};

// GoogleTest finds this overload through the namespace of Refusal, so it must stay beside the
// type. A failing row then prints its label instead of the raw bytes of the struct.
void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.label;
}

// One sentence covers several faults: a missing member, a number, text that is no identifier, and
// an operation that may not be asked for, such as vault.human.reveal. The caller is not told which
// of them applied.
const std::string actionRequired =
    "project_id, environment_id, binding_id, and an allowed operation are required.";
// Answers a missing capability, a provider that is not text, and an environment_id that is no
// identifier. A provider that is text but badly formed gets a different sentence, later in the
// checks.
const std::string provisionRequired =
    "project_id, environment_id, provider, and capability are required.";
const std::string deliverRequired =
    "project_id, environment_id, binding_id, source_secret_id and destination_name are required.";
const std::string deliveryOperation =
    " is a delivery. Ask for it with quorvane_deliver, which the owner approves on their computer "
    "and which records what it delivered.";
// Refused examples in the table are "1ABC", "a-b", an empty name, 129 letters and "API_KEY"
// followed by a line break. The last one shows that the whole text must match, up to its final
// character.
const std::string conservativeName =
    "destination_name must be a conservative identifier: letters, digits, underscores and $, not "
    "starting with a digit, at most 128 bytes.";
// These are wire names and need not match the names used in the code: "field5" is read as
// CompositeCredentialField::keyIdentifier, while "identifier" is a separate entry in the list.
const std::string sourceField =
    "source_field must name one field of a composite credential: document, field5, field6, "
    "field7, identifier, secret.";
// Lists the searchable kinds in alphabetical order. Existing kinds can still be missing from it:
// "account" and "api_token" are both refused with this sentence, so adding a resource kind does
// not by itself make it searchable.
const std::string kindList =
    "kind must be one of actions_secret, database, deployment_project, dns_record, domain, "
    "environment_project, environment_variable, model, organization, product, repository, site, "
    "table, worker_script, worker_secret.";

// Builds the table grouped by tool, roughly in the order the server makes its checks. A row whose
// label says "before" has two faults and expects the sentence of the earlier check. For example,
// an update with fields "x" and resource_id 5 must complain about fields. The sentences are
// compared in full, so rewording one in the server means changing it here too.
std::vector<Refusal> refusals() {
    // One member for each of the thirteen field names. Adding "extra" makes fourteen, and the
    // expected answer is about the number of members, not about "extra" being unknown, so the
    // count is checked before the names.
    const json thirteen = {
        {"record_type", "A"}, {"name", "www"},        {"content", "x"},   {"ttl", 1},
        {"proxied", false},   {"priority", 1},        {"comment", "c"},   {"target", "preview"},
        {"git_branch", "b"},  {"variable_type", "x"}, {"framework", "x"}, {"domain", "x"},
        {"redirect", "x"}};
    // Resource searches show the finest ordering. Provider comes before kind, kind before the type
    // of limit, and that type before the identifiers. The range of limit comes later: 129 letters
    // with a limit of 0 are refused for the text. Similarly, a delivery operation is turned away
    // before its other members are looked at, so vercel.env.create with fields "anything" gets the
    // delivery sentence. A missing idempotency key and an empty one have different sentences, and
    // the first contains an en dash that must match exactly.
    return {
        // Status.
        {"status without arguments", "quorvane_status", std::nullopt,
         "include_bindings must be a boolean."},
        {"status with an empty object", "quorvane_status", json::object(),
         "include_bindings must be a boolean."},
        {"status with include_bindings as text", "quorvane_status",
         json{{"include_bindings", "true"}}, "include_bindings must be a boolean."},
        {"status with include_bindings null", "quorvane_status",
         json{{"include_bindings", nullptr}}, "include_bindings must be a boolean."},
        {"status with project_id null", "quorvane_status",
         json{{"include_bindings", true}, {"project_id", nullptr}},
         "project_id must be a Quorvane identifier."},
        {"status with a braced project_id", "quorvane_status",
         json{{"include_bindings", true}, {"project_id", "{" + projectID + "}"}},
         "project_id must be a Quorvane identifier."},
        {"status with a numeric environment_id", "quorvane_status",
         json{{"include_bindings", false}, {"environment_id", 5}},
         "environment_id must be a Quorvane identifier."},
        {"status checks project_id before environment_id", "quorvane_status",
         json{{"include_bindings", true}, {"project_id", "x"}, {"environment_id", "y"}},
         "project_id must be a Quorvane identifier."},

        // Execute: the base members.
        {"execute without arguments", "quorvane_execute", std::nullopt, actionRequired},
        {"execute without an operation", "quorvane_execute",
         without(action("github.rate_limit"), "operation"), actionRequired},
        {"execute with a binding_id that is no identifier", "quorvane_execute",
         with(action("github.rate_limit"), "binding_id", "binding-1"), actionRequired},
        {"execute with a numeric project_id", "quorvane_execute",
         with(action("github.rate_limit"), "project_id", 7), actionRequired},
        {"execute of an owner-only disclosure", "quorvane_execute", action("vault.human.reveal"),
         actionRequired},
        {"execute of a wire name in another case", "quorvane_execute", action("GitHub.rate_limit"),
         actionRequired},
        // Deliveries, before any other member is looked at.
        {"execute of vercel.env.create with more members", "quorvane_execute",
         with(action("vercel.env.create"), "fields", "anything"),
         "vercel.env.create" + deliveryOperation},
        {"execute of vercel.env.update with an unknown member", "quorvane_execute",
         with(action("vercel.env.update"), "value", "s3cret"),
         "vercel.env.update" + deliveryOperation},
        {"execute of github.actions.secret.put", "quorvane_execute",
         action("github.actions.secret.put"), "github.actions.secret.put" + deliveryOperation},
        {"execute of cloudflare.worker.secret.put", "quorvane_execute",
         action("cloudflare.worker.secret.put"),
         "cloudflare.worker.secret.put" + deliveryOperation},
        // Member sets.
        {"execute of a plain read with confirm", "quorvane_execute",
         with(action("github.rate_limit"), "confirm", true),
         "Unexpected arguments for this operation."},
        {"execute of a delete with fields", "quorvane_execute",
         with(action("cloudflare.dns_record.delete"), "fields", json::object()),
         "Unexpected arguments for cloudflare.dns_record.delete. It takes binding_id, confirm, "
         "environment_id, operation, project_id, resource_id."},
        {"execute of a resource list with a resource_id", "quorvane_execute",
         with(action("cloudflare.dns_record.list"), "resource_id", "abc"),
         "Unexpected arguments for cloudflare.dns_record.list. It takes binding_id, "
         "environment_id, operation, project_id."},
        {"execute of a create with a resource_id", "quorvane_execute",
         with(dnsCreate(), "resource_id", "abc"),
         "Unexpected arguments for cloudflare.dns_record.create. It takes binding_id, "
         "environment_id, fields, idempotency_key, operation, project_id."},
        // Fields.
        {"fields as an array", "quorvane_execute",
         with(action("vercel.domain.add"), "fields", json::array({"domain"})),
         "fields must be an object of typed field names."},
        {"fields with fourteen members", "quorvane_execute",
         with(dnsCreate(), "fields", with(thirteen, "extra", "x")),
         "fields carries more members than there are field names."},
        {"a field with a fraction", "quorvane_execute",
         with(dnsCreate(), "fields", {{"ttl", 300.5}}),
         "ttl must be a string, a boolean or an integer."},
        {"a field holding null", "quorvane_execute",
         with(dnsCreate(), "fields", {{"name", nullptr}}),
         "name must be a string, a boolean or an integer."},
        {"a field holding a list", "quorvane_execute",
         with(dnsCreate(), "fields", {{"content", json::array({"a"})}}),
         "content must be a string, a boolean or an integer."},
        {"a field name in another case", "quorvane_execute",
         with(dnsCreate(), "fields", {{"TTL", "300"}}), "TTL is not a Quorvane resource field."},
        {"fields are checked before resource_id", "quorvane_execute",
         with(with(action("cloudflare.dns_record.update"), "fields", "x"), "resource_id", 5),
         "fields must be an object of typed field names."},
        // The other mutation members.
        {"a resource_id that is not text", "quorvane_execute",
         with(action("cloudflare.dns_record.delete"), "resource_id", 5),
         "resource_id must be a string."},
        {"a confirm that is not a boolean", "quorvane_execute",
         with(action("vercel.domain.remove"), "confirm", "yes"), "confirm must be a boolean."},
        {"an idempotency key that is not text", "quorvane_execute",
         with(dnsCreate(), "idempotency_key", 12345678), "idempotency_key must be a string."},
        {"a create without its idempotency key", "quorvane_execute",
         without(dnsCreate(), "idempotency_key"),
         "cloudflare.dns_record.create requires idempotency_key: a string of 8\u201364 letters, "
         "digits, `_` or `-` you choose once per intended change and repeat exactly on a retry."},
        // The field rules, unchanged.
        {"an empty idempotency key", "quorvane_execute", with(dnsCreate(), "idempotency_key", ""),
         "idempotency_key must be 8 to 64 characters of A-Z a-z 0-9 _ -"},
        {"a field the operation does not take", "quorvane_execute",
         with(dnsCreate(), "fields",
              {{"record_type", "A"},
               {"name", "www"},
               {"content", "192.0.2.10"},
               {"framework", "nextjs"}}),
         "cloudflare.dns_record.create does not take framework."},
        {"a field the operation requires", "quorvane_execute",
         with(dnsCreate(), "fields", {{"record_type", "A"}, {"name", "www"}}),
         "cloudflare.dns_record.create requires content."},
        {"an update without its resource id", "quorvane_execute",
         with(action("cloudflare.dns_record.update"), "fields",
              {{"record_type", "A"}, {"name", "www"}, {"content", "192.0.2.10"}}),
         "cloudflare.dns_record.update requires the exact resource id."},

        // Provision.
        {"provision without arguments", "quorvane_provision", std::nullopt, provisionRequired},
        {"provision without a capability", "quorvane_provision", without(provision(), "capability"),
         provisionRequired},
        {"provision with a numeric provider", "quorvane_provision",
         with(provision(), "provider", 5), provisionRequired},
        {"provision with an environment_id that is no identifier", "quorvane_provision",
         with(provision(), "environment_id", "dev"), provisionRequired},
        {"provision with an extra member and a bad provider", "quorvane_provision",
         with(with(provision(), "provider", "GitHub"), "binding_id", bindingID),
         "Unexpected arguments for quorvane_provision."},
        {"provision with an upper-case provider", "quorvane_provision",
         with(provision(), "provider", "GitHub"),
         "provider and capability must be short lowercase identifiers."},
        {"provision with a 65-byte capability", "quorvane_provision",
         with(provision(), "capability", std::string(65, 'a')),
         "provider and capability must be short lowercase identifiers."},
        {"provision with a capability ending in a line break", "quorvane_provision",
         with(provision(), "capability", "dns\n"),
         "provider and capability must be short lowercase identifiers."},
        {"provision with an empty provider", "quorvane_provision",
         with(provision(), "provider", ""),
         "provider and capability must be short lowercase identifiers."},
        {"provision with a provisioning_id that is no identifier", "quorvane_provision",
         with(provision(), "provisioning_id", "p-1"),
         "provisioning_id must be a Quorvane provisioning identifier."},
        {"provision with provisioning_id null", "quorvane_provision",
         with(provision(), "provisioning_id", nullptr),
         "provisioning_id must be a Quorvane provisioning identifier."},

        // Deliver.
        {"deliver without arguments", "quorvane_deliver", std::nullopt, deliverRequired},
        {"deliver with a source that is no identifier", "quorvane_deliver",
         with(delivery(), "source_secret_id", "item"), deliverRequired},
        {"deliver with a numeric destination", "quorvane_deliver",
         with(delivery(), "destination_name", 5), deliverRequired},
        {"deliver with a value", "quorvane_deliver", with(delivery(), "value", "s3cret"),
         "Unexpected arguments for quorvane_deliver. It takes binding_id, destination_name, "
         "environment_id, project_id, source_field, source_secret_id, target."},
        {"deliver to a name beginning with a digit", "quorvane_deliver",
         with(delivery(), "destination_name", "1ABC"), conservativeName},
        {"deliver to a 129-byte name", "quorvane_deliver",
         with(delivery(), "destination_name", std::string(129, 'A')), conservativeName},
        {"deliver to a name ending in a line break", "quorvane_deliver",
         with(delivery(), "destination_name", "API_KEY\n"), conservativeName},
        {"deliver to an empty name", "quorvane_deliver", with(delivery(), "destination_name", ""),
         conservativeName},
        {"deliver checks the name before the target", "quorvane_deliver",
         with(with(delivery(), "destination_name", "a-b"), "target", "Production"),
         conservativeName},
        {"deliver to a capitalised target", "quorvane_deliver",
         with(delivery(), "target", "Production"),
         "target must be one of production, preview, development."},
        {"deliver to target null", "quorvane_deliver", with(delivery(), "target", nullptr),
         "target must be one of production, preview, development."},
        {"deliver the token field", "quorvane_deliver", with(delivery(), "source_field", "token"),
         sourceField},
        {"deliver a field named by number", "quorvane_deliver", with(delivery(), "source_field", 2),
         sourceField},

        // Resources.
        {"resources with an unknown member", "quorvane_resources", json{{"text", "api"}},
         "Unexpected arguments for quorvane_resources. It takes environment_id, kind, limit, "
         "project_id, provider, query."},
        {"resources with a numeric query", "quorvane_resources", json{{"query", 5}},
         "query must be a string."},
        // The list of 43 slugs reaches the agent cut to the public-error length.
        {"resources with an unknown provider", "quorvane_resources", json{{"provider", "GitHub"}},
         "provider must be one of anthropic, apify, aws, azure, bitbucket, clerk, cloudflare, "
         "cohere, deepseek, digitalocean, discord, doppler, github, gitlab, glide, google-cloud, "
         "google-gemini, hostinger-horizons, lemon-squeezy, mailgun, make, mist"},
        {"resources checks the provider before the kind", "quorvane_resources",
         json{{"provider", "nope"}, {"kind", "nope"}},
         "provider must be one of anthropic, apify, aws, azure, bitbucket, clerk, cloudflare, "
         "cohere, deepseek, digitalocean, discord, doppler, github, gitlab, glide, google-cloud, "
         "google-gemini, hostinger-horizons, lemon-squeezy, mailgun, make, mist"},
        {"resources of a kind that is not searchable", "quorvane_resources",
         json{{"kind", "account"}}, kindList},
        {"resources of a kind in another case", "quorvane_resources", json{{"kind", "DNS_RECORD"}},
         kindList},
        {"resources checks the kind before the limit", "quorvane_resources",
         json{{"kind", "api_token"}, {"limit", "5"}}, kindList},
        {"resources with a limit as text", "quorvane_resources", json{{"limit", "5"}},
         "limit must be an integer."},
        {"resources with a limit with a fraction", "quorvane_resources", json{{"limit", 5.5}},
         "limit must be an integer."},
        {"resources checks the limit before the identifiers", "quorvane_resources",
         json{{"limit", true}, {"project_id", "x"}}, "limit must be an integer."},
        {"resources with a project_id that is no identifier", "quorvane_resources",
         json{{"project_id", "web"}}, "project_id must be a Quorvane identifier."},
        {"resources with an environment_id null", "quorvane_resources",
         json{{"environment_id", nullptr}}, "environment_id must be a Quorvane identifier."},
        {"resources with a limit of 0", "quorvane_resources", json{{"limit", 0}},
         "A resource search returns at least one row."},
        {"resources with a negative limit", "quorvane_resources", json{{"limit", -3}},
         "A resource search returns at least one row."},
        {"resources with a 129-byte query", "quorvane_resources",
         json{{"query", "  " + std::string(129, 'q') + "  "}},
         "A resource search is at most 128 characters."},
        {"resources checks the text before the limit", "quorvane_resources",
         json{{"query", std::string(129, 'q')}, {"limit", 0}},
         "A resource search is at most 128 characters."},
        {"resources with a control character", "quorvane_resources",
         json{{"query", "api\u0007key"}}, "A resource search cannot contain control characters."},

        // Pair.
        {"pair without arguments", "quorvane_pair", std::nullopt, "confirm must be a boolean."},
        {"pair with confirm as text", "quorvane_pair", json{{"confirm", "true"}},
         "confirm must be a boolean."},
        {"pair without confirm", "quorvane_pair", json{{"name", "agent"}},
         "confirm must be a boolean."},
        {"pair with a second member", "quorvane_pair", json{{"confirm", true}, {"name", "agent"}},
         "quorvane_pair takes exactly confirm."},

        // The tool name.
        {"a tool name in another case", "Quorvane_status", json{{"include_bindings", true}},
         "Unknown Quorvane tool."},
        {"a tool that does not exist", "quorvane_reveal", std::nullopt, "Unknown Quorvane tool."},
    };
}

// Needs no shared state: each row runs as its own test, with a server, broker and limit built
// inside the body.
class MCPArgumentRefusals : public ::testing::TestWithParam<Refusal> {};

// Each refusal is the sentence of the first check that fails, in the one refusal shape,
// and the broker never hears of the call; its slot is free again.
TEST_P(MCPArgumentRefusals, RefuseWithTheirSentenceBeforeTheBroker) {
    const Refusal& row = GetParam();
    // Shared ownership lets the test keep the broker it hands to the server and read its recorded
    // calls afterwards.
    auto broker = std::make_shared<ScriptedBroker>();
    QuorvaneMCPServer server(broker);
    // The in-flight limit belongs to the caller and is passed into callTool, which is why its
    // count can be read once the call has returned.
    QuorvaneMCPServer::InFlightLimit limit;
    // A row without arguments is passed on as an empty object, so for such a row the first
    // required member is what the server finds missing.
    const json answer = server.callTool(limit, row.tool, row.arguments.value_or(json::object()));
    // The inner braces make "content" an array holding one text object, and isError marks the
    // answer as a refusal. The whole document is compared, so an extra member in the answer fails
    // the row as surely as a wrong sentence.
    const json expected = {
        {"content",
         {{{"type", "text"}, {"text", "Quorvane refused the request: " + row.sentence}}}},
        {"isError", true}};
    EXPECT_EQ(answer, expected);
    // The right sentence is not enough: a server that asked the broker first and refused
    // afterwards would pass the comparison above and fail here.
    EXPECT_TRUE(broker->calls().empty());
    // Refusals have to give their slot back too. If one kept it, repeated bad calls would use up
    // the limit for good ones.
    EXPECT_EQ(limit.count(), 0);
}

// Rows are numbered by position in the generated test names, so inserting one renumbers those
// after it. The label in the failure output is the steadier way to find a row.
INSTANTIATE_TEST_SUITE_P(Table, MCPArgumentRefusals, ::testing::ValuesIn(refusals()));

// --- What the checks let through ---------------------------------------------------------

TEST(MCPArguments, StatusIgnoresMembersItDoesNotDefineAndReadsIdentifiersInEitherCase) {
    // "verbose" is passed over here, whereas quorvane_provision and quorvane_deliver refuse a
    // member they do not know. The identifier is sent ending in "abcd" and compared with one
    // ending in "ABCD", so letter case must not matter.
    const auto parsed =
        QuorvaneMCPServer::parseStatus({{"include_bindings", true},
                                        {"project_id", "11111111-1111-4111-8111-11111111abcd"},
                                        {"verbose", "yes"}});
    EXPECT_TRUE(parsed.includeBindings);
    EXPECT_EQ(parsed.projectID, fixedUUID("11111111-1111-4111-8111-11111111ABCD"));
    // Leaving environment_id out is allowed and stays visible as an empty optional; sending a
    // malformed one is refused in the table.
    EXPECT_FALSE(parsed.environmentID.has_value());
}

// Whether resourceMutation is present depends on the operation, not on the members sent: both
// calls carry the same four, yet the resource read gets a mutation object and the plain read gets
// none.
TEST(MCPArguments, APlainReadCarriesNoMutationAndAResourceReadAnEmptyOne) {
    const ActionRequest plain = QuorvaneMCPServer::parseAction(action("github.rate_limit"));
    EXPECT_EQ(plain.operation, Operation::githubRateLimit);
    EXPECT_EQ(plain.bindingID, fixedUUID(bindingID.c_str()));
    EXPECT_FALSE(plain.resourceMutation.has_value());

    const ActionRequest list = QuorvaneMCPServer::parseAction(action("cloudflare.dns_record.list"));
    // Must be fatal, because the next check dereferences the optional, which is undefined when it
    // is empty.
    ASSERT_TRUE(list.resourceMutation.has_value());
    // The expected object has no optional value set, no fields and a false flag, so a read cannot
    // pick up a leftover id or confirmation.
    EXPECT_EQ(*list.resourceMutation,
              ResourceMutationArguments(std::nullopt, {}, false, std::nullopt, std::nullopt));
}

TEST(MCPArguments, FieldValuesBecomeTextByKind) {
    // with() replaces the fields object as a whole, so the three required fields are repeated
    // beside the two that are not text.
    const json arguments = with(dnsCreate(), "fields",
                                {{"record_type", "A"},
                                 {"name", "www"},
                                 {"content", "192.0.2.10"},
                                 {"ttl", 300},
                                 {"proxied", true}});
    const ActionRequest request = QuorvaneMCPServer::parseAction(arguments);
    ASSERT_TRUE(request.resourceMutation.has_value());
    // Every value ends up as text: the integer 300 becomes "300", the boolean true becomes "true",
    // and strings pass unchanged. A fraction such as 300.5 is refused in the table instead of
    // being rounded.
    const ResourceMutationArguments::Fields expected = {{ResourceFieldKey::recordType, "A"},
                                                        {ResourceFieldKey::name, "www"},
                                                        {ResourceFieldKey::content, "192.0.2.10"},
                                                        {ResourceFieldKey::ttl, "300"},
                                                        {ResourceFieldKey::proxied, "true"}};
    EXPECT_EQ(request.resourceMutation->fields, expected);
    EXPECT_EQ(request.resourceMutation->idempotencyKey, "create-www-1");
    // A create gives no source secret, so this stays empty; secrets are named through the delivery
    // request instead.
    EXPECT_FALSE(request.resourceMutation->sourceVaultItemID.has_value());
}

// Both parts must arrive unchanged: the exact id says what is removed, and confirmDelete records
// the caller's consent. For a domain the id is the domain name itself.
TEST(MCPArguments, ADeleteCarriesItsExactIdAndConfirmation) {
    const ActionRequest request = QuorvaneMCPServer::parseAction(with(
        with(action("vercel.domain.remove"), "resource_id", "shop.example.com"), "confirm", true));
    ASSERT_TRUE(request.resourceMutation.has_value());
    EXPECT_EQ(request.resourceMutation->resourceID, "shop.example.com");
    EXPECT_TRUE(request.resourceMutation->confirmDelete);
}

TEST(MCPArguments, ProvisioningKeepsTheCallersTexts) {
    // Provider and capability are checked for shape, short lowercase identifiers, and then kept as
    // plain text. This differs from a resource search, where the provider must be one of a known
    // list and becomes a Provider.
    const ProvisioningRequest request = QuorvaneMCPServer::parseProvisioning(
        with(provision(), "provisioning_id", "cccccccc-0000-4000-8000-00000000000c"));
    EXPECT_EQ(request.provider, "cloudflare");
    EXPECT_EQ(request.capability, "dns");
    EXPECT_EQ(request.provisioningID, fixedUUID("CCCCCCCC-0000-4000-8000-00000000000C"));
}

// The first request leaves out both optional members, the second sets both. Its name also ends in
// "$", the one accepted character that is neither letter, digit nor underscore.
TEST(MCPArguments, DeliveryTakesAConservativeNameATargetAndOneField) {
    const CredentialDeliveryRequest plain =
        QuorvaneMCPServer::parseDelivery(with(delivery(), "destination_name", "API_KEY_$"));
    EXPECT_EQ(plain.destinationName, "API_KEY_$");
    EXPECT_FALSE(plain.sourceField.has_value());
    EXPECT_FALSE(plain.target.has_value());
    // None of the members quorvane_deliver takes names a rotation, so a request parsed from
    // arguments has none.
    EXPECT_FALSE(plain.rotationID.has_value());

    const CredentialDeliveryRequest field = QuorvaneMCPServer::parseDelivery(
        with(with(delivery(), "source_field", "field5"), "target", "preview"));
    // The wire name and the code name differ here. Callers send "field5", and changing that
    // mapping would silently deliver another part of the credential.
    EXPECT_EQ(field.sourceField, CompositeCredentialField::keyIdentifier);
    EXPECT_EQ(field.target, DeliveryTarget::preview);
    // The argument source_secret_id fills sourceVaultItemID; the two names mean the same item.
    EXPECT_EQ(field.sourceVaultItemID, fixedUUID(sourceID.c_str()));
}

TEST(MCPArguments, AResourceSearchDefaultsTrimsAndLowersItsLimit) {
    // No member is required for a search. An empty object must equal a default InventoryQuery, so
    // the parser and the type share one set of defaults, with a limit of 50.
    const InventoryQuery empty = QuorvaneMCPServer::parseResourceQuery(json::object());
    EXPECT_EQ(empty, InventoryQuery{});
    EXPECT_EQ(empty.limit, 50);

    // Exactly the longest text allowed. With its padding the query is 140 characters long, so it
    // passes because trimming comes before the length check. The line break among the padding
    // passes for the same reason, while a control character inside the text is refused.
    const std::string text(128, 'q');
    const InventoryQuery query =
        QuorvaneMCPServer::parseResourceQuery({{"query", "      " + text + "\n     "},
                                               {"limit", 500},
                                               {"provider", "vercel"},
                                               {"kind", "environment_variable"},
                                               {"environment_id", environmentID}});
    EXPECT_EQ(query.text, text);
    // Too high a limit is lowered and not refused: 500 becomes 100. The low end is stricter, as 0
    // and -3 are both refused in the table.
    EXPECT_EQ(query.limit, 100);
    EXPECT_EQ(query.provider, Provider(Provider::vercel));
    EXPECT_EQ(query.kind, ResourceKind::environmentVariable);
    EXPECT_EQ(query.environmentID, fixedUUID(environmentID.c_str()));
    EXPECT_FALSE(query.projectID.has_value());
}

// The parser checks that confirm is a boolean, not that it is true. A false is a valid answer and
// reaches the request as given, so code using the request must look at confirm itself.
TEST(MCPArguments, PairingPassesFalseOn) {
    EXPECT_FALSE(QuorvaneMCPServer::parsePairing({{"confirm", false}}).confirm);
    EXPECT_TRUE(QuorvaneMCPServer::parsePairing({{"confirm", true}}).confirm);
}

}  // namespace mcp_arguments_tests
}  // namespace quorvane
