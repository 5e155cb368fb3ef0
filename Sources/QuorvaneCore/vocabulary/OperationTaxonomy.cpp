/*
 * Keeps one fixed class record for each provider operation and answers approval, grant and
 * delivery questions from it. A compile-time table is checked against the declaration order of
 * Operation, then copied once into a list that Operation::taxonomy() indexes by the case's number.
 * The approval rule, the delivery tests and the verb label start from that lookup. The rest turns
 * the enumerations and the record into text, JSON and hashes, with one shared text table per
 * enumeration for writing and parsing.
 */
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"

#include <cstddef>
#include <functional>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

namespace {

// The table receives texts without enum values, so position alone ties a text to its case:
// "delete" stands fourth because delete_ is the fourth case. A new case needs its text at the
// matching place and a larger count.
const recordjson::EnumTexts<OperationKind, 5>& operationKindTexts() {
    static const recordjson::EnumTexts<OperationKind, 5> table{
        {"read", "create", "update", "delete", "deliver"}};
    return table;
}

const recordjson::EnumTexts<OperationTrustClass, 4>& trustClassTexts() {
    static const recordjson::EnumTexts<OperationTrustClass, 4> table{
        {"ordinary", "billing", "production-affecting", "admin"}};
    return table;
}

// Display wording, kept apart from the stored texts: the billing class is "Billing data" here and
// "billing" in JSON. label() indexes this array by the case's number, so the order must follow
// OperationTrustClass.
const std::array<std::string, 4>& trustClassLabels() {
    static const std::array<std::string, 4> labels{"Ordinary", "Billing data",
                                                   "Production-affecting", "Admin"};
    return labels;
}

const recordjson::EnumTexts<IdempotencyClass, 3>& idempotencyClassTexts() {
    static const recordjson::EnumTexts<IdempotencyClass, 3> table{
        {"idempotent", "idempotency-key", "not-idempotent"}};
    return table;
}

const recordjson::EnumTexts<ApprovalRequirement, 5>& approvalRequirementTexts() {
    static const recordjson::EnumTexts<ApprovalRequirement, 5> table{
        {"bindings-and-grants", "grant-scoped-to-operation", "native-sheet-every-time",
         "never-auto-allowed", "native-approval-only"}};
    return table;
}

const std::array<std::string, 5>& verbLabels() {
    static const std::array<std::string, 5> labels{"List", "Create", "Update", "Delete", "Deliver"};
    return labels;
}

// One row of the class table. No operation mints a credential, so the flag has no column.
struct TaxonomyRow {
    Operation operation;
    OperationKind kind;
    ResourceKind resource;
    OperationTrustClass trust;
    IdempotencyClass idempotency;
    bool providerReturnsValues;
    bool namesExistingResource;
};

// The fixed class of every operation, in the declaration order of Operation. The last
// column is written out in every row, although only vercelEnvUpdate (a delivery that
// names the existing variable) departs from the kind's default.
// clang-format off
constexpr auto kTaxonomyRows = [] {
    using enum Operation::Value;
    using enum OperationKind;
    using enum ResourceKind;
    using enum OperationTrustClass;
    using enum IdempotencyClass;
    constexpr bool yes = true;
    constexpr bool no = false;
    // operation, kind, resource, trust, idempotency, providerReturnsValues,
    // namesExistingResource
    return std::array<TaxonomyRow, Operation::caseCount>{{
    {githubRateLimit, read, account, ordinary, idempotent, no, no},
    {githubListRepositories, read, repository, ordinary, idempotent, no, no},
    {githubActionsSecretNameList, read, actionsSecret, ordinary, idempotent, no, no},
    {githubActionsSecretPut, deliver, actionsSecret, productionAffecting, idempotent, no, no},
    {openAIListModels, read, model, ordinary, idempotent, no, no},
    {cloudflareVerifyToken, read, account, ordinary, idempotent, no, no},
    {cloudflareWorkerSecretPut, deliver, workerSecret, productionAffecting, notIdempotent, no, no},
    {anthropicListModels, read, model, ordinary, idempotent, no, no},
    {geminiListModels, read, model, ordinary, idempotent, no, no},
    {vercelListProjects, read, deploymentProject, ordinary, idempotent, no, no},
    {netlifyListSites, read, site, ordinary, idempotent, no, no},
    {supabaseListProjects, read, database, ordinary, idempotent, no, no},
    {neonListProjects, read, database, ordinary, idempotent, no, no},
    {resendListDomains, read, domain, ordinary, idempotent, no, no},
    {stripeRetrieveBalance, read, balance, billing, idempotent, no, no},
    {sentryListOrganizations, read, organization, ordinary, idempotent, no, no},
    {railwayListProjects, read, deploymentProject, ordinary, idempotent, no, no},
    {renderListServices, read, deploymentProject, ordinary, idempotent, no, no},
    {renderListProjects, read, environmentProject, ordinary, idempotent, no, no},
    {clerkListDomains, read, domain, ordinary, idempotent, no, no},
    {posthogListOrganizations, read, organization, ordinary, idempotent, no, no},
    {slackTeamInfo, read, account, ordinary, idempotent, no, no},
    {discordListGuilds, read, account, ordinary, idempotent, no, no},
    {sendGridListScopes, read, account, ordinary, idempotent, no, no},
    {twilioListAccounts, read, organization, ordinary, idempotent, no, no},
    {mailgunListDomains, read, domain, ordinary, idempotent, no, no},
    {postmarkGetServer, read, account, ordinary, idempotent, no, no},
    {xaiListModels, read, model, ordinary, idempotent, no, no},
    {mistralListModels, read, model, ordinary, idempotent, no, no},
    {deepSeekListModels, read, model, ordinary, idempotent, no, no},
    {cohereListModels, read, model, ordinary, idempotent, no, no},
    {digitalOceanListProjects, read, deploymentProject, ordinary, idempotent, no, no},
    {apifyListActors, read, deploymentProject, ordinary, idempotent, no, no},
    {gitlabListGroups, read, organization, ordinary, idempotent, no, no},
    {makeListOrganizations, read, organization, ordinary, idempotent, no, no},
    {paddleListProducts, read, product, ordinary, idempotent, no, no},
    {segmentGetWorkspace, read, organization, ordinary, idempotent, no, no},
    {workosListOrganizations, read, organization, ordinary, idempotent, no, no},
    {bitbucketListWorkspaces, read, organization, ordinary, idempotent, no, no},
    {lemonSqueezyListStores, read, organization, ordinary, idempotent, no, no},
    {planetScaleListOrganizations, read, organization, ordinary, idempotent, no, no},
    {glideListTables, read, table, ordinary, idempotent, no, no},
    {hostingerHorizonsListWebsites, read, site, ordinary, idempotent, no, no},
    {v0ListScopes, read, organization, ordinary, idempotent, no, no},
    {dopplerListProjects, read, deploymentProject, ordinary, idempotent, no, no},
    {awsGetCallerIdentity, read, account, ordinary, idempotent, no, no},
    {azureGetOrganization, read, organization, ordinary, idempotent, no, no},
    {googleCloudListProjects, read, deploymentProject, ordinary, idempotent, no, no},
    {cloudflareDNSRecordList, read, dnsRecord, ordinary, idempotent, no, no},
    {cloudflareDNSRecordCreate, create, dnsRecord, productionAffecting, idempotencyKey, no, no},
    {cloudflareDNSRecordUpdate, update, dnsRecord, productionAffecting, idempotent, no, yes},
    {cloudflareDNSRecordDelete, delete_, dnsRecord, productionAffecting, idempotent, no, yes},
    {cloudflareWorkerScriptList, read, workerScript, ordinary, idempotent, no, no},
    {cloudflareWorkerSecretNameList, read, workerSecret, ordinary, idempotent, no, no},
    {vercelProjectCreate, create, deploymentProject, ordinary, idempotencyKey, no, no},
    {vercelEnvList, read, environmentVariable, ordinary, idempotent, yes, no},
    {vercelEnvCreate, deliver, environmentVariable, productionAffecting, idempotencyKey, yes, no},
    {vercelEnvUpdate, deliver, environmentVariable, productionAffecting, idempotent, yes, yes},
    {vercelEnvDelete, delete_, environmentVariable, productionAffecting, idempotent, yes, yes},
    {vercelDomainList, read, domain, ordinary, idempotent, no, no},
    {vercelDomainAdd, create, domain, productionAffecting, idempotencyKey, no, no},
    {vercelDomainRemove, delete_, domain, productionAffecting, idempotent, no, yes},
    }};
}();
// clang-format on

constexpr bool rowsFollowDeclarationOrder() {
    // Compares each row's case number with its position. If vercelEnvList (55) and vercelEnvCreate
    // (56) traded places, position 55 would hold 56 and the result would be false.
    std::size_t index = 0;
    for (const auto& row : kTaxonomyRows) {
        if (static_cast<std::size_t>(row.operation.value()) != index++) {
            return false;
        }
    }
    return index == Operation::caseCount;
}
// Operation::taxonomy() finds a record by position without comparing operations, so a misplaced
// row would give an operation the approval rule of another. This stops the build instead.
static_assert(rowsFollowDeclarationOrder(), "one class row per operation, in declaration order");

// Built on the first call and never changed afterwards, so references to its elements, such as
// those from Operation::taxonomy(), stay valid. Threads that arrive together wait for a single
// build to finish.
const std::vector<OperationTaxonomy>& taxonomies() {
    static const std::vector<OperationTaxonomy> table = [] {
        std::vector<OperationTaxonomy> built;
        built.reserve(Operation::caseCount);
        for (const auto& row : kTaxonomyRows) {
            // The literal false is mintsCredential. The last flag is passed explicitly, so the
            // constructor does not derive it from the kind: vercelEnvUpdate has kind deliver,
            // which would give false, and its row says yes.
            built.emplace_back(row.kind, row.resource, row.trust, row.idempotency, false,
                               row.providerReturnsValues, row.namesExistingResource);
        }
        return built;
    }();
    return table;
}

}  // namespace

// --- Enumerations ------------------------------------------------------------------

const std::string& rawValue(OperationKind kind) noexcept {
    return operationKindTexts().text(kind);
}
std::optional<OperationKind> operationKindFromRawValue(std::string_view text) noexcept {
    return operationKindTexts().parse(text);
}

const std::string& rawValue(OperationTrustClass trust) noexcept {
    return trustClassTexts().text(trust);
}
std::optional<OperationTrustClass> operationTrustClassFromRawValue(std::string_view text) noexcept {
    return trustClassTexts().parse(text);
}
const std::string& label(OperationTrustClass trust) noexcept {
    return trustClassLabels()[static_cast<std::size_t>(trust)];
}

const std::string& rawValue(IdempotencyClass idempotency) noexcept {
    return idempotencyClassTexts().text(idempotency);
}
std::optional<IdempotencyClass> idempotencyClassFromRawValue(std::string_view text) noexcept {
    return idempotencyClassTexts().parse(text);
}

const std::string& rawValue(ApprovalRequirement requirement) noexcept {
    return approvalRequirementTexts().text(requirement);
}
std::optional<ApprovalRequirement> approvalRequirementFromRawValue(std::string_view text) noexcept {
    return approvalRequirementTexts().parse(text);
}

// The library writes a plain enum as its number by default. These overloads write the text
// instead, so reordering the cases does not change the meaning of stored records.
void to_json(nlohmann::json& json, OperationKind value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, OperationKind& value) {
    // The assignment happens after read() returns, so value keeps its former content if read()
    // throws.
    value = operationKindTexts().read(json, "");
}
void to_json(nlohmann::json& json, OperationTrustClass value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, OperationTrustClass& value) {
    value = trustClassTexts().read(json, "");
}
void to_json(nlohmann::json& json, IdempotencyClass value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, IdempotencyClass& value) {
    value = idempotencyClassTexts().read(json, "");
}
void to_json(nlohmann::json& json, ApprovalRequirement value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, ApprovalRequirement& value) {
    value = approvalRequirementTexts().read(json, "");
}

// --- The class record and the approval rule ------------------------------------------

nlohmann::json OperationTaxonomy::toJSON() const {
    // Each inner list is a pair that starts with a string, which makes the library build an
    // object; one entry of another shape would turn the whole result into an array. The keys must
    // match those fromJSON() asks for.
    return {{"kind", rawValue(kind)},
            {"resource", rawValue(resource)},
            {"trust", rawValue(trust)},
            {"idempotency", rawValue(idempotency)},
            {"mintsCredential", mintsCredential},
            {"providerReturnsValues", providerReturnsValues},
            {"namesExistingResource", namesExistingResource}};
}

OperationTaxonomy OperationTaxonomy::fromJSON(const nlohmann::json& object) {
    recordjson::ObjectFields reader(object, "An operation class");
    auto readEnum = [&](const char* key, const auto& table) {
        return recordjson::within(key, [&] { return table.read(reader.require(key), key); });
    };
    const auto kind = readEnum("kind", operationKindTexts());
    // ResourceKind has no text table here, so the value goes through that type's own JSON
    // conversion.
    const ResourceKind resource = recordjson::within(
        "resource", [&] { return reader.require("resource").get<ResourceKind>(); });
    const auto trust = readEnum("trust", trustClassTexts());
    const auto idempotency = readEnum("idempotency", idempotencyClassTexts());
    // The stored namesExistingResource overrides the default taken from the kind, so a delivery
    // stored with true keeps it. The three flags may be read in any order, because C++ leaves the
    // evaluation order of constructor arguments open.
    return OperationTaxonomy(kind, resource, trust, idempotency, reader.boolean("mintsCredential"),
                             reader.boolean("providerReturnsValues"),
                             reader.boolean("namesExistingResource"));
}

ApprovalRequirement approvalRequirementOf(const OperationTaxonomy& taxonomy) noexcept {
    // The built-in table sets this flag to false for each row, so the branch serves records made
    // elsewhere, for example by fromJSON().
    if (taxonomy.mintsCredential) {
        return ApprovalRequirement::nativeApprovalOnly;
    }
    // Stands before the kind tests so that an admin read gets neverAutoAllowed and not the grants
    // open to other reads.
    if (taxonomy.trust == OperationTrustClass::admin) {
        return ApprovalRequirement::neverAutoAllowed;
    }
    // Below admin, trust does not matter for these two kinds: an ordinary delete needs the sheet
    // too. vercelEnvUpdate lands here through its kind deliver, despite its name.
    if (taxonomy.kind == OperationKind::delete_ || taxonomy.kind == OperationKind::deliver) {
        return ApprovalRequirement::nativeSheetEveryTime;
    }
    // cloudflareDNSRecordCreate ends here. Placed after the read test, this would let a
    // production-affecting read be covered by grants.
    if (taxonomy.trust == OperationTrustClass::productionAffecting) {
        return ApprovalRequirement::nativeSheetEveryTime;
    }
    // Must precede the billing test. stripeRetrieveBalance is a billing read and gets
    // bindingsAndGrants here; with the two tests swapped it would need the sheet for each request.
    if (taxonomy.kind == OperationKind::read) {
        return ApprovalRequirement::bindingsAndGrants;
    }
    if (taxonomy.trust == OperationTrustClass::billing) {
        return ApprovalRequirement::nativeSheetEveryTime;
    }
    // What remains is an ordinary create or update. In the built-in table, vercelProjectCreate is
    // the one row that gets this far.
    return ApprovalRequirement::grantScopedToOperation;
}

ApprovalRequirement approvalRequirementOf(Operation operation) noexcept {
    return approvalRequirementOf(operation.taxonomy());
}

// --- What the operation vocabulary derives from its class ------------------------------

const OperationTaxonomy& Operation::taxonomy() const noexcept {
    return taxonomies()[static_cast<std::size_t>(value_)];
}

ApprovalRequirement Operation::approvalRequirement() const noexcept {
    return approvalRequirementOf(taxonomy());
}

bool Operation::isAutoAllowable() const noexcept {
    // Also true where the grant must name the operation: vercelProjectCreate counts as
    // auto-allowable, while vercelEnvDelete needs the sheet and does not.
    return mayBeCoveredByGrant(approvalRequirement());
}

bool Operation::isAgentReachable() const noexcept {
    return !taxonomy().isDelivery();
}

bool Operation::isDelivery() const noexcept {
    return taxonomy().isDelivery();
}

bool Operation::isRemotelyApprovable() const noexcept {
    // With no minting row in the table, this comes down to not being a delivery.
    // cloudflareDNSRecordDelete is therefore remotely approvable although no grant can cover it.
    return taxonomy().isRemotelyApprovable();
}

const std::string& Operation::verbLabel() const noexcept {
    // Follows the kind, not the operation's name: vercelEnvUpdate is a delivery, so it has index 4
    // and shows "Deliver".
    return verbLabels()[static_cast<std::size_t>(taxonomy().kind)];
}

}  // namespace quorvane

std::size_t std::hash<quorvane::OperationTaxonomy>::operator()(
    const quorvane::OperationTaxonomy& taxonomy) const noexcept {
    // Covers the same seven fields that the defaulted operator== compares, so equal records get
    // equal hashes. A new field should be mixed in here too, or records that differ in it alone
    // will collide.
    std::size_t seed = 0;
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(taxonomy.kind));
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(taxonomy.resource));
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(taxonomy.trust));
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(taxonomy.idempotency));
    // Each flag has its own bit, so every combination gives a distinct number from 0 to 7.
    // vercelEnvUpdate has the last two flags set: 2 | 4 = 6.
    quorvane::recordjson::hashCombine(seed, (taxonomy.mintsCredential ? 1u : 0u) |
                                                (taxonomy.providerReturnsValues ? 2u : 0u) |
                                                (taxonomy.namesExistingResource ? 4u : 0u));
    return seed;
}
