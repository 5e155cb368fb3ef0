/*
 * Builds the tool table an agent host reads: a name, title, description, argument schema and
 * behaviour hints for each tool. Small helpers make the JSON Schema pieces, the name lists walk
 * the vocabularies, and the schema functions combine the two. tools() then joins the schemas with
 * the descriptions into one array. The table and the three member schemas are function-local
 * statics, built on first use and constant afterwards, so callers can share the returned
 * references for the life of the program.
 */
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"

// What an agent host sees of the six tools. The schemas describe the arguments to the
// host; the checks that decide are those of MCPArguments.cpp, which are stricter. The
// enumerations come from the vocabularies, so a new operation, provider, searchable kind,
// field key, credential field or deploy target appears here without another edit.
namespace quorvane {

namespace {

using json = nlohmann::json;

// Adjacent literals are joined with nothing between them, so in these descriptions a line that
// runs on must end with its own space. The advice to narrow the answer refers to the two optional
// ids in statusSchema, so those names must match the schema's keys.
constexpr std::string_view statusDescription =
    "After native approval, return project, environment, binding, approved runtime-source, and "
    "bound Worker destination metadata with opaque identifiers, plus the deployed-credential "
    "ledger: which credentials Quorvane has delivered into each environment's provider secret "
    "stores, under what destination name and deploy target, and when each was delivered and last "
    "verified. Ledger rows are value-free — the fingerprint is a digest of the source vault "
    "item's identity, never of its value — so an agent can report what is deployed where without "
    "being able to read it. To deliver a credential into a store, use quorvane_deliver. Verifying "
    "what is deployed and rotating with overlap are owner actions in the Quorvane app and have no "
    "tool here. Pass project_id and/or environment_id to narrow the answer to one project or one "
    "environment — prefer that; without them the whole inventory is returned. Never returns "
    "credentials.";

// The sentence on deletes restates the resource_id and confirm members of executeSchema, and the
// last sentence matches the operations agentOperationNames leaves out. A change to either rule has
// to be made in both places, or the agent is told two different things.
constexpr std::string_view executeDescription =
    "Ask for a fresh approval and OS authentication — on the owner's computer, or on a phone they "
    "have paired with it and turned on for approvals — then perform one fixed bound provider "
    "operation: a read, or a create, update or delete of a provider resource inside the scope the "
    "owner bound. Some requests are never sent to a phone and always need the computer: anything "
    "touching a production environment, anything that mints or delivers a credential value, and "
    "anything in the admin, billing or production-affecting trust classes. The request carries a "
    "binding id, resource identifiers and typed fields only — never a URL, a header or a value. "
    "A delete requires the exact resource id and returns a preview unless confirm is true. "
    "Credential values are never accepted and never returned. Writing a value into a provider "
    "secret store is not an action: ask for it with quorvane_deliver.";

// The outcome names are written out by hand, so unlike the enumerations below they do not follow a
// change in the code that produces them. The text also carries the calling pattern: an answer that
// waits for the owner is followed up by calling again with the same provisioning_id.
constexpr std::string_view provisionDescription =
    "Check whether this computer has a verified connection for a provider, then either report the "
    "binding that already covers the capability, or ask the owner — in a Quorvane approval on "
    "their computer, or on a phone they have paired with it and turned on for approvals — to pick an "
    "existing resource or authorize creating a new scoped one. When there is no connection at all, "
    "Quorvane may also ask them to connect the provider from their phone; the outcome then says "
    "the request is waiting for them on their computer or phone, and the next call with the same "
    "provisioning_id reports what they decided. Before proposing creation it checks the cached "
    "Resources inventory and reports any existing resource that matches, so an agent can offer to "
    "bind one rather than create a second. Returns a structured outcome: bound, "
    "connection_required, resource_selection_required, creation_authorization_required, pending, "
    "denied, expired, failed, provider_unsupported, capability_unsupported, or request_invalid. "
    "Credential values are never returned.";

// The kinds of store are named by hand here and again in the binding_id and destination_name texts
// of deliverSchema, so support for another kind means editing these sentences as well as the
// vocabulary.
constexpr std::string_view deliverDescription =
    "Ask the owner, on their computer, to write one vault item's value into a provider secret store the "
    "binding is scoped to — a Vercel environment variable, a Cloudflare Worker secret, a GitHub "
    "Actions secret. The value is read from the vault on the computer and sent only to the provider; it "
    "never travels through this tool. Quorvane checks the destination's entry names before the "
    "write and again after it, and records the delivery in the deployed-credential ledger with "
    "your name. The source must be a vault item the owner has allowed for this binding. One native "
    "approval every time; never covered by a grant, never approved from a phone. Never returns "
    "credentials.";

// Tells the agent to look here before it proposes creating anything, which pairs with the
// inventory check described for quorvane_provision. The promise that a refresh is a human action
// fits the read-only hint this tool gets in tools().
constexpr std::string_view resourcesDescription =
    "After native approval, search the cached cross-provider Resources inventory: projects, sites, "
    "domains, DNS records, Worker scripts, environment-variable names, databases, organizations "
    "and models that the owner's connected providers reported. Rows are value-free — a name, the "
    "provider's own identifier, its container and documented attributes — and never a credential "
    "value. Filter by free text, project, environment, provider and resource kind. Each row says "
    "whether it is stale and which environments it is already bound to, and the reply says when a "
    "refresh is needed; refreshing is a human action in the Quorvane app, and so is binding a "
    "resource to an environment. Use this before proposing to create a provider resource, so an "
    "existing one can be bound instead.";

// The owner confirms with the Quorvane passphrase on this system (there is no fingerprint
// prompt), so the description does not tell the agent to expect one.
constexpr std::string_view pairDescription =
    "Give this agent a name on every Quorvane approval, so the owner can tell it from other agents "
    "and, later, grant it auto-allow for chosen environments. Call once with confirm false: "
    "Quorvane answers with a short code. Show that code to the person at the computer and ask them to "
    "type it on the Quorvane pairing sheet. Then call again with confirm true: the sheet opens on "
    "the computer, the person types the code, names this agent and confirms with the Quorvane "
    "passphrase. The code "
    "expires after ten minutes and allows five wrong entries. Pairing grants no permission by "
    "itself; every action still takes its own approval until the owner creates a grant in the "
    "Quorvane app. An agent Quorvane cannot identify (an unknown launcher) cannot pair.";

// For arguments whose name says enough. The nested braces become an object because nlohmann::json
// reads a list of pairs that each start with a string as members; the schemas below rely on the
// same rule.
json stringProperty() {
    return {{"type", "string"}};
}

json property(std::string_view type, std::string_view description) {
    return {{"type", type}, {"description", description}};
}

// Without a description the member is left out altogether, rather than written as null or as empty
// text. The values must already be a JSON array, as the name lists below return.
json enumeration(std::string_view type, std::optional<std::string_view> description, json values) {
    json member = {{"type", type}, {"enum", std::move(values)}};
    if (description) {
        member["description"] = *description;
    }
    return member;
}

// Closes the schema to unlisted arguments and marks the required ones. Names in required must
// repeat keys of properties exactly, since nothing here compares them. Properties come out sorted
// by name, because json keeps object members in a sorted map, while required keeps the order
// given.
json objectSchema(json properties, std::initializer_list<std::string_view> required) {
    json schema = {
        {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    // An empty list leaves the member out: resourcesSchema passes {} and gets no required at all,
    // while statusSchema gets ["include_bindings"].
    if (required.size() > 0) {
        json names = json::array();
        for (std::string_view name : required) {
            names.push_back(name);
        }
        schema["required"] = std::move(names);
    }
    return schema;
}

// The three flags are neighbouring bools, so two swapped by mistake still compile and the host is
// misinformed; check their order, read-only, destructive, open world, at each call. They are hints
// to the host and enforce nothing here.
json tool(std::string_view name, std::string_view title, std::string_view description,
          json inputSchema, bool readOnly, bool destructive, bool openWorld) {
    return {{"name", name},
            {"title", title},
            {"description", description},
            {"inputSchema", std::move(inputSchema)},
            {"annotations",
             {{"readOnlyHint", readOnly},
              {"destructiveHint", destructive},
              {"openWorldHint", openWorld}}}};
}

// Operations of kind deliver are asked for with quorvane_deliver instead.
json agentOperationNames() {
    // Starting from json::array() makes an empty vocabulary give [] where a default json would
    // stay null, which is not a valid enum. The other name lists start the same way.
    json names = json::array();
    for (Operation operation : Operation::allCases()) {
        // The test is on the operation's kind, not its name, so a new deliver operation is left
        // out without an edit here.
        if (operation.taxonomy().kind != OperationKind::deliver) {
            names.push_back(operation.rawValue());
        }
    }
    return names;
}

json providerSlugs() {
    json names = json::array();
    for (Provider provider : Provider::allCases()) {
        names.push_back(provider.rawValue());
    }
    return names;
}

// Draws on the searchable kinds alone, so a resource kind that exists elsewhere but cannot be
// searched is not offered as a filter.
json searchableKindNames() {
    json names = json::array();
    for (ResourceKind kind : ResourceInventory::searchableKinds()) {
        names.push_back(rawValue(kind));
    }
    return names;
}

// The single-token field is the whole of a credential without fields, never one field.
json sourceFieldNames() {
    json names = json::array();
    for (CompositeCredentialField field : allCompositeCredentialFields) {
        if (field != CompositeCredentialField::token) {
            names.push_back(wireName(field));
        }
    }
    return names;
}

json deliveryTargetNames() {
    json names = json::array();
    for (DeliveryTarget target : allDeliveryTargets) {
        names.push_back(rawValue(target));
    }
    return names;
}

// include_bindings is required, while the two ids are optional and may be given together or alone.
json statusSchema() {
    return objectSchema(
        {{"include_bindings", {{"type", "boolean"}}},
         {"project_id", property("string", "Narrow the answer to this project.")},
         {"environment_id", property("string", "Narrow the answer to this environment.")}},
        {"include_bindings"});
}

// Provider and capability are plain strings here, without the enumeration resourcesSchema uses for
// its provider; the tool's description lists provider_unsupported and capability_unsupported among
// the outcomes. provisioning_id stays optional because a first call has none to pass.
json provisionSchema() {
    return objectSchema(
        {{"project_id", stringProperty()},
         {"environment_id", stringProperty()},
         {"provider", stringProperty()},
         {"capability", stringProperty()},
         {"provisioning_id",
          property("string",
                   "Returned by an earlier call that needed the owner. Pass it to learn what "
                   "they decided.")}},
        {"project_id", "environment_id", "provider", "capability"});
}

// confirm is required so that both steps of pairing are stated outright: false asks for the code,
// true opens the sheet. Leaving it out is not a third way to call the tool.
json pairSchema() {
    return objectSchema(
        {{"confirm",
          property("boolean",
                   "false to request a code; true after the person has the code, to open the "
                   "sheet.")}},
        {"confirm"});
}

}  // namespace

// The lambda lets the field members be gathered in a loop and still initialise a const static. C++
// runs that initialisation once, even when several threads make the first call together.
const json& QuorvaneMCPServer::executeSchema() {
    static const json schema = [] {
        json fieldMembers = json::object();
        for (ResourceFieldKey key : allResourceFieldKeys) {
            fieldMembers[rawValue(key)] = stringProperty();
        }
        json fields = property(
            "object", "Typed fields for a create or an update. Only the keys below exist.");
        // The nested object is closed by hand because it needs a description, which objectSchema
        // does not take. Without additionalProperties set to false here, the outer schema's own
        // setting would not stop unknown keys inside fields.
        fields["properties"] = std::move(fieldMembers);
        fields["additionalProperties"] = false;
        return objectSchema(
            {{"project_id", stringProperty()},
             {"environment_id", stringProperty()},
             {"binding_id", stringProperty()},
             {"operation", enumeration("string", std::nullopt, agentOperationNames())},
             {"resource_id",
              property("string",
                       "The exact provider-side id. Required by every update and every delete; "
                       "refused on everything else.")},
             {"fields", std::move(fields)},
             {"confirm",
              property("boolean",
                       "Delete only. Without it, the call returns a preview of exactly what would "
                       "be removed and removes nothing.")},
             {"idempotency_key",
              property("string",
                       "8 to 64 characters of A-Z a-z 0-9 _ -, for a create that would otherwise "
                       "make a second object if retried. Quorvane refuses a second dispatch under "
                       "the same key; the providers in this slice offer no key of their own.")}},
            {"project_id", "environment_id", "binding_id", "operation"});
    }();
    return schema;
}

// source_field and target are optional because they apply to some deliveries only: a composite
// credential, or a Vercel destination. The schema does not express those conditions, so their
// descriptions are the one place the host learns of them.
const json& QuorvaneMCPServer::deliverSchema() {
    static const json schema = objectSchema(
        {{"project_id", stringProperty()},
         {"environment_id", stringProperty()},
         {"binding_id",
          property("string",
                   "A binding scoped to the store's container — the Vercel project, the Worker "
                   "script, the GitHub repository — that allows the delivery.")},
         {"source_secret_id",
          property("string",
                   "The Quorvane vault item whose value is delivered. The owner must have "
                   "allowed it as a source for this binding. The value itself is never sent "
                   "here.")},
         {"source_field",
          enumeration("string",
                      "For a composite credential only: which one of its fields to deliver.",
                      sourceFieldNames())},
         {"destination_name",
          property("string",
                   "The entry's name at the provider: the environment variable's key, the "
                   "Worker secret's binding name, the Actions secret's name.")},
         {"target",
          enumeration("string", "Vercel only: which deploy target. One target per delivery.",
                      deliveryTargetNames())}},
        {"project_id", "environment_id", "binding_id", "source_secret_id", "destination_name"});
    return schema;
}

// No argument is required, so an empty object is a valid search. The row limit in the text is
// built from InventoryQuery::maximumLimit and follows that constant, but it is wording only: the
// schema itself sets no numeric maximum.
const json& QuorvaneMCPServer::resourcesSchema() {
    static const json schema = objectSchema(
        {{"query",
          property("string",
                   "Free text matched against a resource's name, its provider identifier and its "
                   "container. Local only: it is never sent to a provider.")},
         {"project_id",
          property("string", "Only resources reachable from this project's bindings.")},
         {"environment_id",
          property("string",
                   "Only resources bound into this environment, plus the resources Quorvane "
                   "created for it.")},
         {"provider", enumeration("string", std::nullopt, providerSlugs())},
         {"kind", enumeration("string", std::nullopt, searchableKindNames())},
         {"limit", property("integer", "At most " + std::to_string(InventoryQuery::maximumLimit) +
                                           " rows; the reply always reports the full match "
                                           "count.")}},
        {});
    return schema;
}

// The first call also builds the three member schemas, which are copied into the table, so the
// table holds its own values. A new tool needs its entry here along with a schema and a
// description.
const json& QuorvaneMCPServer::tools() {
    // Status and resources are marked read-only. Execute and deliver are marked destructive and
    // open-world, since they can change things at a provider. Provision is open-world but not
    // destructive, and pairing carries none of the three hints.
    static const json table = json::array({
        tool("quorvane_status", "Discover approved Quorvane bindings", statusDescription,
             statusSchema(), true, false, false),
        tool("quorvane_execute", "Execute an approved provider action", executeDescription,
             executeSchema(), false, true, true),
        tool("quorvane_provision", "Give a project environment a provider capability",
             provisionDescription, provisionSchema(), false, false, true),
        tool("quorvane_deliver", "Deliver a vault value into a provider secret store",
             deliverDescription, deliverSchema(), false, true, true),
        tool("quorvane_resources", "Find a provider resource the owner already has",
             resourcesDescription, resourcesSchema(), true, false, false),
        tool("quorvane_pair", "Pair this agent with the person at the computer", pairDescription,
             pairSchema(), false, false, false),
    });
    return table;
}

}  // namespace quorvane
