/*
 * Pins down how every operation is classified and what approval follows from that classification.
 * One hand-written table, kClassTable, supplies the expected values; the tests that walk it pair
 * row i with Operation::allCases()[i], so the table has to keep the order and length of the
 * enumeration. Other tests build OperationTaxonomy values by hand to reach combinations the table
 * does not hold, such as admin trust or minting. The rest cover the enumeration texts, the JSON
 * form and the way ConnectionVerification decides on an operation. The tests share only constant
 * data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace operation_taxonomy_tests {

using nlohmann::json;

// The published class table, one row per operation in declaration order, written in raw
// values so that the texts are checked along with the cases.
struct ClassRow {
    const char* wireName;
    const char* kind;
    const char* resource;
    const char* trust;
    const char* idempotency;
    bool providerReturnsValues;
    // Follows the kind in all rows but one: updates and deletes have it set, the others do not,
    // and vercel.env.update is a delivery that has it set too. That row therefore cannot take the
    // flag from the constructor's default.
    bool namesExistingResource;
    // Belongs to the operation and not to its taxonomy, and cannot be worked out from the resource
    // column: cloudflare.worker.secret.list and cloudflare.worker.secret.put share worker_secret,
    // yet the first is true and the second false.
    bool isResourceOperation;
    // Computed from the class, not stored among its keys. A read with ordinary or billing trust
    // gives bindings-and-grants, an ordinary create gives grant-scoped-to-operation, and the
    // production-affecting rows give native-sheet-every-time.
    const char* requirement;
};

// Position carries meaning here: most users of this array index it with an operation's place in
// allCases(), and VerificationPermitsWithTheTableKinds indexes it with the enumerator's value. A
// new operation needs its row at the same position as its enumerator, along with new numbers in
// TableTotals.
const ClassRow kClassTable[] = {
    {"github.rate_limit", "read", "account", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"github.list_repositories", "read", "repository", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"github.actions.secret.list", "read", "actions_secret", "ordinary", "idempotent", false, false,
     true, "bindings-and-grants"},
    {"github.actions.secret.put", "deliver", "actions_secret", "production-affecting", "idempotent",
     false, false, true, "native-sheet-every-time"},
    {"openai.list_models", "read", "model", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"cloudflare.verify_token", "read", "account", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"cloudflare.worker.secret.put", "deliver", "worker_secret", "production-affecting",
     "not-idempotent", false, false, false, "native-sheet-every-time"},
    {"anthropic.list_models", "read", "model", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"google-gemini.list_models", "read", "model", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"vercel.list_projects", "read", "deployment_project", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"netlify.list_sites", "read", "site", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"supabase.list_projects", "read", "database", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"neon.list_projects", "read", "database", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"resend.list_domains", "read", "domain", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"stripe.retrieve_balance", "read", "balance", "billing", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"sentry.list_organizations", "read", "organization", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"railway.list_projects", "read", "deployment_project", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"render.list_services", "read", "deployment_project", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"render.list_projects", "read", "environment_project", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"clerk.list_domains", "read", "domain", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"posthog.list_organizations", "read", "organization", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"slack.team_info", "read", "account", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"discord.list_guilds", "read", "account", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"sendgrid.list_scopes", "read", "account", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"twilio.list_accounts", "read", "organization", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"mailgun.list_domains", "read", "domain", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"postmark.get_server", "read", "account", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"xai.list_models", "read", "model", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"mistral.list_models", "read", "model", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"deepseek.list_models", "read", "model", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"cohere.list_models", "read", "model", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"digitalocean.list_projects", "read", "deployment_project", "ordinary", "idempotent", false,
     false, false, "bindings-and-grants"},
    {"apify.list_actors", "read", "deployment_project", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"gitlab.list_groups", "read", "organization", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"make.list_organizations", "read", "organization", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"paddle.list_products", "read", "product", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"segment.get_workspace", "read", "organization", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"workos.list_organizations", "read", "organization", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"bitbucket.list_workspaces", "read", "organization", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"lemon-squeezy.list_stores", "read", "organization", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"planetscale.list_organizations", "read", "organization", "ordinary", "idempotent", false,
     false, false, "bindings-and-grants"},
    {"glide.list_tables", "read", "table", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"hostinger-horizons.list_websites", "read", "site", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"v0.list_scopes", "read", "organization", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"doppler.list_projects", "read", "deployment_project", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"aws.get_caller_identity", "read", "account", "ordinary", "idempotent", false, false, false,
     "bindings-and-grants"},
    {"azure.get_organization", "read", "organization", "ordinary", "idempotent", false, false,
     false, "bindings-and-grants"},
    {"google-cloud.list_projects", "read", "deployment_project", "ordinary", "idempotent", false,
     false, false, "bindings-and-grants"},
    {"cloudflare.dns_record.list", "read", "dns_record", "ordinary", "idempotent", false, false,
     true, "bindings-and-grants"},
    {"cloudflare.dns_record.create", "create", "dns_record", "production-affecting",
     "idempotency-key", false, false, true, "native-sheet-every-time"},
    {"cloudflare.dns_record.update", "update", "dns_record", "production-affecting", "idempotent",
     false, true, true, "native-sheet-every-time"},
    {"cloudflare.dns_record.delete", "delete", "dns_record", "production-affecting", "idempotent",
     false, true, true, "native-sheet-every-time"},
    {"cloudflare.worker.script.list", "read", "worker_script", "ordinary", "idempotent", false,
     false, true, "bindings-and-grants"},
    {"cloudflare.worker.secret.list", "read", "worker_secret", "ordinary", "idempotent", false,
     false, true, "bindings-and-grants"},
    {"vercel.project.create", "create", "deployment_project", "ordinary", "idempotency-key", false,
     false, true, "grant-scoped-to-operation"},
    {"vercel.env.list", "read", "environment_variable", "ordinary", "idempotent", true, false, true,
     "bindings-and-grants"},
    {"vercel.env.create", "deliver", "environment_variable", "production-affecting",
     "idempotency-key", true, false, true, "native-sheet-every-time"},
    {"vercel.env.update", "deliver", "environment_variable", "production-affecting", "idempotent",
     true, true, true, "native-sheet-every-time"},
    {"vercel.env.delete", "delete", "environment_variable", "production-affecting", "idempotent",
     true, true, true, "native-sheet-every-time"},
    {"vercel.domain.list", "read", "domain", "ordinary", "idempotent", false, false, true,
     "bindings-and-grants"},
    {"vercel.domain.add", "create", "domain", "production-affecting", "idempotency-key", false,
     false, true, "native-sheet-every-time"},
    {"vercel.domain.remove", "delete", "domain", "production-affecting", "idempotent", false, true,
     true, "native-sheet-every-time"},
};

// Stops the build when an operation is added or removed without its row. The loops below run to
// Operation::caseCount, so a shorter table would be read past its end. Only lengths are compared;
// a swapped pair of rows is caught at run time by the name check in the next test.
static_assert(std::size(kClassTable) == Operation::caseCount);

TEST(OperationTaxonomyTests, EveryOperationHasItsPublishedClass) {
    for (std::size_t i = 0; i < Operation::caseCount; ++i) {
        const ClassRow& row = kClassTable[i];
        const Operation operation = Operation::allCases()[i];
        SCOPED_TRACE(row.wireName);
        // ASSERT ends the test at the first name out of step, since after a shift the remaining
        // columns would be compared with another operation's row and report a string of misleading
        // failures.
        ASSERT_EQ(operation.rawValue(), row.wireName);
        const OperationTaxonomy& taxonomy = operation.taxonomy();
        EXPECT_EQ(rawValue(taxonomy.kind), row.kind);
        EXPECT_EQ(rawValue(taxonomy.resource), row.resource);
        EXPECT_EQ(rawValue(taxonomy.trust), row.trust);
        EXPECT_EQ(rawValue(taxonomy.idempotency), row.idempotency);
        // No column exists for this flag because it is false for all 62 operations. The effect of
        // minting is exercised in ApprovalRuleOrder with hand-built classes.
        EXPECT_FALSE(taxonomy.mintsCredential);
        EXPECT_EQ(taxonomy.providerReturnsValues, row.providerReturnsValues);
        EXPECT_EQ(taxonomy.namesExistingResource, row.namesExistingResource);
        EXPECT_EQ(operation.isResourceOperation(), row.isResourceOperation);
    }
}

// The requirement can be asked for in three ways: from the operation, through the free function
// given the operation, and through the same function given only the taxonomy. All three must agree
// with the table, so the taxonomy has to be enough to decide.
TEST(OperationTaxonomyTests, ApprovalRuleOverEveryRow) {
    for (std::size_t i = 0; i < Operation::caseCount; ++i) {
        const ClassRow& row = kClassTable[i];
        const Operation operation = Operation::allCases()[i];
        SCOPED_TRACE(row.wireName);
        EXPECT_EQ(rawValue(operation.approvalRequirement()), row.requirement);
        EXPECT_EQ(rawValue(approvalRequirementOf(operation)), row.requirement);
        EXPECT_EQ(rawValue(approvalRequirementOf(operation.taxonomy())), row.requirement);
        // A std::string copy, because == between the row's const char* and a literal would compare
        // addresses. The next test does the same with the kind.
        const std::string requirement = row.requirement;
        // Worked out from the expected text and not from mayBeCoveredByGrant, which keeps the
        // check independent of the library's own predicate. With the present rows it is true for
        // 52 of 62 operations: the 51 under bindings-and-grants and vercel.project.create.
        const bool coverable =
            requirement == "bindings-and-grants" || requirement == "grant-scoped-to-operation";
        EXPECT_EQ(operation.isAutoAllowable(), coverable);
    }
}

TEST(OperationTaxonomyTests, DerivedPredicatesOverEveryRow) {
    // Expected label per kind. All reads share "List", also those that list nothing, such as
    // github.rate_limit and stripe.retrieve_balance. at() throws for a kind missing from this map,
    // so a new kind fails the test and does not slip through with an empty label.
    const std::map<std::string, std::string> verbs = {{"read", "List"},
                                                      {"create", "Create"},
                                                      {"update", "Update"},
                                                      {"delete", "Delete"},
                                                      {"deliver", "Deliver"}};
    for (std::size_t i = 0; i < Operation::caseCount; ++i) {
        const ClassRow& row = kClassTable[i];
        const Operation operation = Operation::allCases()[i];
        SCOPED_TRACE(row.wireName);
        const std::string kind = row.kind;
        EXPECT_EQ(operation.verbLabel(), verbs.at(kind));
        EXPECT_EQ(operation.isDelivery(), kind == "deliver");
        EXPECT_EQ(operation.isAgentReachable(), kind != "deliver");
        // Nothing in the table mints, so only deliveries are kept from phones.
        EXPECT_EQ(operation.isRemotelyApprovable(), kind != "deliver");
        EXPECT_EQ(operation.taxonomy().isTwoStepDelete(), kind == "delete");
        EXPECT_EQ(operation.taxonomy().requiresExactResourceID(), row.namesExistingResource);
    }
}

// Tallies the library's answers without consulting kClassTable, so an edit made to both the code
// and its row still shows up here unless the counts balance out. Each group adds up to 62, the
// number of operations; for the kinds that is 51 + 4 + 3 + 1 + 3.
TEST(OperationTaxonomyTests, TableTotals) {
    std::map<std::string, int> kinds, trusts, idempotencies, requirements;
    for (auto operation : Operation::allCases()) {
        const auto& taxonomy = operation.taxonomy();
        ++kinds[rawValue(taxonomy.kind)];
        ++trusts[rawValue(taxonomy.trust)];
        ++idempotencies[rawValue(taxonomy.idempotency)];
        ++requirements[rawValue(operation.approvalRequirement())];
    }
    // Map equality compares keys as well as counts, so an unexpected class fails too: a first
    // admin operation would add an entry to the trusts. A class with no operations has no entry at
    // all, not one with zero.
    EXPECT_EQ(kinds,
              (std::map<std::string, int>{
                  {"read", 51}, {"deliver", 4}, {"create", 3}, {"update", 1}, {"delete", 3}}));
    EXPECT_EQ(trusts, (std::map<std::string, int>{
                          {"ordinary", 51}, {"billing", 1}, {"production-affecting", 10}}));
    EXPECT_EQ(idempotencies,
              (std::map<std::string, int>{
                  {"idempotent", 57}, {"idempotency-key", 4}, {"not-idempotent", 1}}));
    EXPECT_EQ(requirements, (std::map<std::string, int>{{"bindings-and-grants", 51},
                                                        {"native-sheet-every-time", 10},
                                                        {"grant-scoped-to-operation", 1}}));
    EXPECT_EQ(Operation(Operation::vercelProjectCreate).approvalRequirement(),
              ApprovalRequirement::grantScopedToOperation);
}

// Takes the rule apart with hand-built classes, since the table has no minting or admin rows to
// show which test comes first. The cases fix this precedence: minting, then admin, then delete,
// delivery or production-affecting, then reads, and last the remaining writes, where billing asks
// each time and ordinary takes a scoped grant. A create that mints with admin trust shows the
// first step: it gives nativeApprovalOnly and not neverAutoAllowed.
TEST(OperationTaxonomyTests, ApprovalRuleOrder) {
    using K = OperationKind;
    using T = OperationTrustClass;
    using R = ApprovalRequirement;
    struct Case {
        K kind;
        T trust;
        bool mints;
        R expected;
    };
    const Case cases[] = {
        // A minting operation needs the Mac whatever else it is.
        {K::read, T::ordinary, true, R::nativeApprovalOnly},
        {K::create, T::admin, true, R::nativeApprovalOnly},
        // Admin is never automatic, for every kind.
        {K::read, T::admin, false, R::neverAutoAllowed},
        {K::create, T::admin, false, R::neverAutoAllowed},
        {K::update, T::admin, false, R::neverAutoAllowed},
        {K::delete_, T::admin, false, R::neverAutoAllowed},
        {K::deliver, T::admin, false, R::neverAutoAllowed},
        // Deletes and deliveries always ask, even when ordinary.
        {K::delete_, T::ordinary, false, R::nativeSheetEveryTime},
        {K::deliver, T::ordinary, false, R::nativeSheetEveryTime},
        // Production-affecting asks, and is tested before the read rule.
        {K::read, T::productionAffecting, false, R::nativeSheetEveryTime},
        {K::create, T::productionAffecting, false, R::nativeSheetEveryTime},
        // A billing read is covered like any read; a billing write asks.
        {K::read, T::billing, false, R::bindingsAndGrants},
        {K::create, T::billing, false, R::nativeSheetEveryTime},
        {K::update, T::billing, false, R::nativeSheetEveryTime},
        {K::read, T::ordinary, false, R::bindingsAndGrants},
        {K::create, T::ordinary, false, R::grantScopedToOperation},
        {K::update, T::ordinary, false, R::grantScopedToOperation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.kind) + " " + rawValue(c.trust) + (c.mints ? " mints" : ""));
        // Resource and idempotency are held constant, so differences in the result come from kind,
        // trust and minting alone. With six arguments namesExistingResource falls back to the
        // kind's default, which this test does not look at.
        const OperationTaxonomy taxonomy(c.kind, ResourceKind::account, c.trust,
                                         IdempotencyClass::idempotent, c.mints, false);
        EXPECT_EQ(approvalRequirementOf(taxonomy), c.expected);
        // Checked only in this direction: a class that does not mint may still be barred from
        // remote approval, as deliveries are.
        if (c.mints) {
            EXPECT_FALSE(taxonomy.isRemotelyApprovable());
        }
    }
}

// In each row the first flag is the answer of mayBeCoveredByGrant and the second that of
// requiresExplicitGrantInclusion. The second is true only where the first is, and it is what
// separates grantScopedToOperation from bindingsAndGrants. The three remaining requirements give
// false for both.
TEST(OperationTaxonomyTests, RequirementPredicates) {
    const std::pair<ApprovalRequirement, std::pair<bool, bool>> rows[] = {
        {ApprovalRequirement::bindingsAndGrants, {true, false}},
        {ApprovalRequirement::grantScopedToOperation, {true, true}},
        {ApprovalRequirement::nativeSheetEveryTime, {false, false}},
        {ApprovalRequirement::neverAutoAllowed, {false, false}},
        {ApprovalRequirement::nativeApprovalOnly, {false, false}},
    };
    for (const auto& [requirement, expected] : rows) {
        SCOPED_TRACE(rawValue(requirement));
        EXPECT_EQ(mayBeCoveredByGrant(requirement), expected.first);
        EXPECT_EQ(requiresExplicitGrantInclusion(requirement), expected.second);
    }
}

TEST(OperationTaxonomyTests, NotableRows) {
    // The temporary Operation is gone after this statement, so the reference stays valid only as
    // long as taxonomy() does not hand out a part of that object. A reference to a member would
    // leave this one, and envDelete below, dangling.
    const auto& envUpdate = Operation(Operation::vercelEnvUpdate).taxonomy();
    EXPECT_TRUE(envUpdate.isDelivery());
    EXPECT_TRUE(envUpdate.requiresExactResourceID());
    EXPECT_FALSE(envUpdate.isTwoStepDelete());
    EXPECT_FALSE(envUpdate.isRemotelyApprovable());

    // Unlike the deliveries in the same family, the delete may be approved remotely, although it
    // is production-affecting and asks every time. That the provider returns values does not
    // change this.
    const auto& envDelete = Operation(Operation::vercelEnvDelete).taxonomy();
    EXPECT_TRUE(envDelete.isTwoStepDelete());
    EXPECT_TRUE(envDelete.requiresExactResourceID());
    EXPECT_TRUE(envDelete.providerReturnsValues);
    EXPECT_TRUE(envDelete.isRemotelyApprovable());

    const Operation workerSecret = Operation::cloudflareWorkerSecretPut;
    EXPECT_TRUE(workerSecret.isDelivery());
    EXPECT_FALSE(workerSecret.isAgentReachable());
    EXPECT_FALSE(workerSecret.isResourceOperation());
}

// With six arguments the constructor derives namesExistingResource from the kind: true for update
// and delete_, false for read, create and deliver. The loop goes through allOperationKinds, so a
// kind added there is expected to default to false unless the condition below is extended.
TEST(OperationTaxonomyTests, NamesExistingResourceDefaultsFromTheKind) {
    for (auto kind : allOperationKinds) {
        const OperationTaxonomy taxonomy(kind, ResourceKind::dnsRecord,
                                         OperationTrustClass::ordinary,
                                         IdempotencyClass::idempotent, false, false);
        EXPECT_EQ(taxonomy.namesExistingResource,
                  kind == OperationKind::update || kind == OperationKind::delete_)
            << rawValue(kind);
    }
    // The seventh argument overrides the default, which would be false for a delivery. The
    // vercel.env.update row has these same values.
    const OperationTaxonomy explicitFlag(OperationKind::deliver, ResourceKind::environmentVariable,
                                         OperationTrustClass::productionAffecting,
                                         IdempotencyClass::idempotent, false, true, true);
    EXPECT_TRUE(explicitFlag.namesExistingResource);
}

// Three spellings must be kept apart: the enumerator in code, the raw text used in JSON, and the
// label. For one trust class they are productionAffecting, "production-affecting" and
// "Production-affecting"; the raw text is the one the parsing functions take back.
TEST(OperationTaxonomyTests, EnumerationTexts) {
    EXPECT_EQ(rawValue(OperationKind::delete_), "delete");
    EXPECT_EQ(operationKindFromRawValue("delete"), OperationKind::delete_);
    EXPECT_EQ(operationKindFromRawValue("Delete"), std::nullopt);

    const std::pair<OperationTrustClass, const char*> labels[] = {
        {OperationTrustClass::ordinary, "Ordinary"},
        {OperationTrustClass::billing, "Billing data"},
        {OperationTrustClass::productionAffecting, "Production-affecting"},
        {OperationTrustClass::admin, "Admin"},
    };
    for (const auto& [trust, text] : labels) {
        EXPECT_EQ(label(trust), text);
        EXPECT_EQ(operationTrustClassFromRawValue(rawValue(trust)), trust);
    }
    EXPECT_EQ(operationTrustClassFromRawValue("productionAffecting"), std::nullopt);

    for (auto idempotency : allIdempotencyClasses) {
        EXPECT_EQ(idempotencyClassFromRawValue(rawValue(idempotency)), idempotency);
    }
    EXPECT_EQ(rawValue(IdempotencyClass::idempotencyKey), "idempotency-key");

    EXPECT_EQ(approvalRequirementFromRawValue("native-sheet-every-time"),
              ApprovalRequirement::nativeSheetEveryTime);
    EXPECT_EQ(approvalRequirementFromRawValue("nativeSheetEveryTime"), std::nullopt);
    // Unknown text is reported in two ways: the FromRawValue functions return an empty optional,
    // while reading through JSON throws DecodingError.
    EXPECT_THROW(json("nativeSheetEveryTime").get<ApprovalRequirement>(), DecodingError);
    EXPECT_EQ(json("never-auto-allowed").get<ApprovalRequirement>(),
              ApprovalRequirement::neverAutoAllowed);
    EXPECT_EQ(json(ApprovalRequirement::grantScopedToOperation), json("grant-scoped-to-operation"));
}

TEST(OperationTaxonomyTests, JSONRoundTripAndRequiredKeys) {
    // This operation makes a telling sample: its namesExistingResource is true while the default
    // for a delivery is false, so a decoder that ignored the key and fell back on the constructor
    // would not compare equal.
    const OperationTaxonomy& taxonomy = Operation(Operation::vercelEnvUpdate).taxonomy();
    const json encoded = taxonomy.toJSON();
    EXPECT_EQ(encoded, json({{"kind", "deliver"},
                             {"resource", "environment_variable"},
                             {"trust", "production-affecting"},
                             {"idempotency", "idempotent"},
                             {"mintsCredential", false},
                             {"providerReturnsValues", true},
                             {"namesExistingResource", true}}));
    EXPECT_EQ(OperationTaxonomy::fromJSON(encoded), taxonomy);
    EXPECT_EQ(std::hash<OperationTaxonomy>{}(OperationTaxonomy::fromJSON(encoded)),
              std::hash<OperationTaxonomy>{}(taxonomy));
    // Removes one key at a time from a fresh copy, seven passes in all. namesExistingResource is
    // among them, so decoding must not fall back on the kind's default although the constructor
    // does.
    for (const auto& [key, value] : encoded.items()) {
        SCOPED_TRACE(key);
        json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(OperationTaxonomy::fromJSON(missing), DecodingError);
    }
    json caseName = encoded;
    caseName["trust"] = "productionAffecting";
    EXPECT_THROW(OperationTaxonomy::fromJSON(caseName), DecodingError);
    json flagText = encoded;
    flagText["mintsCredential"] = "false";
    EXPECT_THROW(OperationTaxonomy::fromJSON(flagText), DecodingError);
}

// The five-argument form lets a listed read of the provider stand in for any of its
// operations that is not a plain read, using the table's kinds.
TEST(OperationTaxonomyTests, VerificationPermitsWithTheTableKinds) {
    const UUID version = *UUID::parse("B2B2B2B2-0000-4000-8000-000000000002");
    const Date verifiedAt = *platform::parseISO8601("2026-09-10T08:30:00Z");
    ConnectionVerification verification;
    verification.credentialVersion = version;
    verification.keychainAccount = "account-1";
    verification.providerContractRevision = "older.revision.v0";
    verification.verifiedAt = verifiedAt;
    // Answers from kClassTable and not from the library, so the two forms of permits are compared
    // with independent sources for what counts as a read. The enumerator's value is used directly
    // as the row index, which requires the values to start at 0 and run without gaps in table
    // order.
    const auto tableSaysRead = [](Operation operation) {
        return std::string(kClassTable[static_cast<std::size_t>(operation.value())].kind) == "read";
    };
    // The sets cover a listed plain read, a delivery with no read listed, and reads of two
    // providers at once. With three providers and 62 operations each, that makes 3 x 3 x 62 = 558
    // comparisons.
    for (const std::set<Operation>& capabilities :
         {std::set<Operation>{Operation::githubRateLimit},
          std::set<Operation>{Operation::githubActionsSecretPut},
          std::set<Operation>{Operation::vercelEnvList, Operation::cloudflareVerifyToken}}) {
        verification.capabilities = capabilities;
        for (Provider provider : {Provider::github, Provider::vercel, Provider::cloudflare}) {
            VaultItem item;
            item.provider = provider;
            item.keychainAccount = "account-1";
            item.credentialVersion = version;
            for (auto operation : Operation::allCases()) {
                SCOPED_TRACE(operation.rawValue());
                // Compares the two forms with each other and says nothing on whether the answer is
                // true; the fixed expectations come after the loop.
                EXPECT_EQ(verification.permits(operation, item, provider, verifiedAt, std::nullopt),
                          verification.permits(operation, item, provider, verifiedAt, std::nullopt,
                                               tableSaysRead));
            }
        }
    }
    // A listed GitHub read covers the secret-name list (a resource read) but not another
    // plain read.
    verification.capabilities = {Operation::githubRateLimit};
    // Carries the same account and version as the verification, so the two answers below differ by
    // the operation alone.
    VaultItem github;
    github.provider = Provider::github;
    github.keychainAccount = "account-1";
    github.credentialVersion = version;
    EXPECT_TRUE(verification.permits(Operation::githubActionsSecretNameList, github,
                                     Provider::github, verifiedAt, std::nullopt));
    EXPECT_FALSE(verification.permits(Operation::githubListRepositories, github, Provider::github,
                                      verifiedAt, std::nullopt));
}

}  // namespace operation_taxonomy_tests
}  // namespace quorvane
