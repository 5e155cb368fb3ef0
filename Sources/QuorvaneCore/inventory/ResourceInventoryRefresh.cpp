/*
 * Plans which provider reads refresh one connection's cached resources, and turns the answers of
 * those reads into resource records. Planning walks the connection's bindings in id order and
 * keeps one step for each distinct pair of operation and scope. An answer is projected in one of
 * two ways: table reads arrive as comma-separated columns whose meaning comes from a shared layout
 * table, while reads bound to a scope arrive as structured items. The same eligibility rule guards
 * the plan and both projections, so an operation the plan refuses for that reason yields no
 * records either.
 */
#include "QuorvaneCore/inventory/ResourceInventoryRefresh.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using Fields = std::map<std::string, std::string>;

// Orders by the text of the raw value, which need not be the order in which Operation itself
// compares.
bool byWireName(Operation a, Operation b) {
    return a.rawValue() < b.rawValue();
}

// Gives plans and operation lists an order that depends on the wire names alone, whatever
// container the operations came from.
std::vector<Operation> sortedByWireName(std::vector<Operation> operations) {
    std::stable_sort(operations.begin(), operations.end(), byWireName);
    return operations;
}

// The view points into the map's own string, so it holds only while the map is alive and that
// entry unchanged. An absent key gives nullopt, which keeps it apart from a key with empty text.
std::optional<std::string_view> field(const Fields& fields, const std::string& key) {
    const auto found = fields.find(key);
    if (found == fields.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

// An absent column and a column with nothing but blanks or commas both come back as an empty list;
// the projection treats the two alike.
std::vector<std::string> column(const Fields& fields, const std::string& key) {
    const auto text = field(fields, key);
    return text ? InventoryReadProjection::splitColumn(*text) : std::vector<std::string>{};
}

// Absent both when the read sent no count and when its text is not a whole number in range, so a
// bad count never turns into zero.
std::optional<std::int64_t> reportedCount(const Fields& fields) {
    const auto text = field(fields, "count");
    return text ? InventoryReadProjection::count(*text) : std::nullopt;
}

// Takes the key of the identifier column, the key of the name column if the read has one, and a
// map from column key to the attribute name its values are stored under.
InventoryReadProjection::TableFields row(std::string identifiers, std::optional<std::string> names,
                                         std::map<std::string, std::string> attributes = {}) {
    return {std::move(identifiers), std::move(names), std::move(attributes)};
}

}  // namespace

// --- Report ---------------------------------------------------------------------------

std::vector<InventoryOperationOutcome> InventoryRefreshReport::failures() const {
    // Copies the failed outcomes in the order in which the operations were recorded.
    std::vector<InventoryOperationOutcome> failed;
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(failed),
                 [](const InventoryOperationOutcome& outcome) { return outcome.failure; });
    return failed;
}

// The check for an empty list matters: with no operations, zero failures would equal zero
// operations and a refresh that had nothing to do would count as failed.
bool InventoryRefreshReport::isTotalFailure() const {
    return !operations.empty() && failures().size() == operations.size();
}

// The failures are not written separately, because they can be worked out again from the
// operations.
json InventoryRefreshReport::toJSON() const {
    return {{"connectionID", recordjson::uuidJSON(connectionID)},
            {"provider", provider},
            {"connectionLabel", connectionLabel},
            {"startedAt", recordjson::dateJSON(startedAt)},
            {"finishedAt", recordjson::dateJSON(finishedAt)},
            {"operations", recordjson::rowsJSON(operations)},
            {"recordCount", recordCount},
            {"summary", summary}};
}

// Reads the same keys that toJSON writes; a key renamed on one side only breaks the round trip.
InventoryRefreshReport InventoryRefreshReport::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "An inventory refresh report");
    InventoryRefreshReport report;
    report.connectionID = fields.uuid("connectionID");
    report.provider = fields.text("provider");
    report.connectionLabel = fields.text("connectionLabel");
    report.startedAt = fields.date("startedAt");
    report.finishedAt = fields.date("finishedAt");
    report.operations = recordjson::readStrictList<InventoryOperationOutcome>(
        &fields.require("operations"), "operations",
        [](const json& item) { return InventoryOperationOutcome::fromJSON(item); });
    report.recordCount = recordjson::readInteger(fields.require("recordCount"), "recordCount");
    report.summary = fields.text("summary");
    return report;
}

// --- Plan -----------------------------------------------------------------------------

std::vector<InventoryRefreshStep> InventoryRefreshPlan::steps(const UUID& connectionID,
                                                              const QuorvaneMetadata& document) {
    // An unknown connection gives an empty plan, the same answer as a connection whose bindings
    // allow no usable read.
    const Connection* connection = firstWithID(document.connections, connectionID);
    if (connection == nullptr) {
        return {};
    }
    const Provider provider = connection->provider;

    // The pointers refer to elements of the document's own list, which stays unchanged here, so
    // sorting them does not copy or reorder the bindings.
    std::vector<const Binding*> bindings;
    for (const auto& binding : document.bindings) {
        if (binding.connectionID == connectionID) {
            bindings.push_back(&binding);
        }
    }
    // The byte order of the ids is the order of their upper-case text.
    std::stable_sort(bindings.begin(), bindings.end(),
                     [](const Binding* a, const Binding* b) { return a->id < b->id; });

    std::vector<InventoryRefreshStep> steps;
    // Holds one key for each step already planned. Since bindings are visited in ascending id
    // order, the binding with the lowest id supplies the step when several ask for the same read.
    std::unordered_set<std::string> keys;
    for (const Binding* binding : bindings) {
        // A binding whose project or environment is gone, or whose environment belongs to another
        // project, adds no steps but does not stop the rest of the plan.
        const Project* project = firstWithID(document.projects, binding->projectID);
        const Environment* environment = firstWithID(document.environments, binding->environmentID);
        if (project == nullptr || environment == nullptr || environment->projectID != project->id) {
            continue;
        }
        const std::vector<Operation> operations = sortedByWireName(
            {binding->allowedOperations.begin(), binding->allowedOperations.end()});
        for (Operation operation : operations) {
            if (operation.provider() != provider ||
                operation.taxonomy().kind != OperationKind::read ||
                !InventoryReadProjection::isEligible(operation)) {
                continue;
            }
            // Stays empty for table reads, which cover the whole connection.
            std::optional<ProviderResourceScope> scope;
            if (operation.isResourceOperation()) {
                // A resource read needs a well-formed scope of the connection's provider and of a
                // kind the operation accepts. Failing that, only this operation is skipped; the
                // binding's other operations are still considered.
                const auto& bound = binding->resourceScope;
                if (!bound || !bound->isWellFormed() || bound->provider() != provider ||
                    !ProviderResourceScope::kinds(operation).contains(bound->kind)) {
                    continue;
                }
                scope = bound;
            }
            // The key leaves out project, environment and binding, as they do not change what the
            // provider is asked. Two bindings to one scope that both allow the same read give one
            // step, and a table read, whose key ends in "|none", is planned once however many
            // bindings allow it.
            const std::string key = operation.rawValue() + "|" +
                                    (scope ? platform::text::joined(scope->canonicalFields(), "|")
                                           : std::string("none"));
            if (!keys.insert(key).second) {
                continue;
            }
            // The scope is moved away here, so the key has to be built before this point.
            steps.push_back({project->id, environment->id, binding->id, operation,
                             operation.taxonomy().resource, std::move(scope)});
        }
    }
    return steps;
}

// --- Read projection ------------------------------------------------------------------

const std::set<ResourceKind>& InventoryReadProjection::secretStoreKinds() {
    // Objects of these kinds are listed only through a read bound to a scope; isEligible refuses
    // them for table reads.
    static const std::set<ResourceKind> kinds = {ResourceKind::environmentVariable,
                                                 ResourceKind::workerSecret};
    return kinds;
}

// Membership lifts the refusal of reads that the taxonomy marks as returning values. The
// projection passes item attributes on as they come, so an operation belongs here only if its
// result has already lost its values.
const std::set<Operation>& InventoryReadProjection::valueStrippedReads() {
    static const std::set<Operation> reads = {Operation::vercelEnvList};
    return reads;
}

const std::map<Operation, InventoryReadProjection::TableFields>&
InventoryReadProjection::tableFields() {
    // Built once, on first use, and read-only afterwards. For the repositories entry, the
    // "repositories" column supplies the identifiers, there is no name column, and the nth value
    // of "visibilities" becomes the "visibility" attribute of the nth record. The column keys must
    // match the field names in the operation's result, or the column reads as empty.
    static const std::map<Operation, TableFields> table = [] {
        using O = Operation;
        std::map<Operation, TableFields> rows;
        rows.emplace(O::githubListRepositories,
                     row("repositories", std::nullopt,
                         {{"visibilities", "visibility"}, {"archived", "archived"}}));
        rows.emplace(O::openAIListModels, row("models", std::nullopt));
        rows.emplace(O::anthropicListModels, row("models", std::nullopt));
        rows.emplace(O::geminiListModels, row("models", std::nullopt));
        rows.emplace(O::vercelListProjects, row("projects", "names"));
        rows.emplace(O::netlifyListSites, row("sites", "names"));
        rows.emplace(O::supabaseListProjects, row("projects", "names", {{"statuses", "status"}}));
        rows.emplace(O::neonListProjects, row("projects", "names"));
        rows.emplace(O::resendListDomains, row("domains", "names", {{"statuses", "status"}}));
        rows.emplace(O::sentryListOrganizations, row("organizations", "slugs"));
        rows.emplace(O::railwayListProjects, row("projects", "names"));
        rows.emplace(O::renderListServices, row("services", "names", {{"types", "type"}}));
        rows.emplace(O::renderListProjects, row("projects", "names"));
        rows.emplace(O::clerkListDomains, row("domains", "names"));
        rows.emplace(O::posthogListOrganizations, row("organizations", "names"));
        rows.emplace(O::twilioListAccounts, row("accounts", "names", {{"statuses", "status"}}));
        rows.emplace(O::mailgunListDomains,
                     row("domains", "names", {{"states", "state"}, {"disabled", "disabled"}}));
        rows.emplace(O::xaiListModels, row("models", std::nullopt));
        rows.emplace(O::mistralListModels, row("models", std::nullopt));
        rows.emplace(O::deepSeekListModels, row("models", std::nullopt));
        rows.emplace(O::cohereListModels,
                     row("models", std::nullopt,
                         {{"fine_tuned", "fine_tuned"}, {"deprecated", "deprecated"}}));
        rows.emplace(O::digitalOceanListProjects,
                     row("projects", "names", {{"environments", "environment"}}));
        rows.emplace(O::apifyListActors, row("actors", "names", {{"owners", "owner"}}));
        rows.emplace(O::gitlabListGroups, row("groups", "names", {{"visibilities", "visibility"}}));
        rows.emplace(O::makeListOrganizations,
                     row("organizations", "names", {{"paused", "paused"}}));
        rows.emplace(O::paddleListProducts, row("products", "names", {{"statuses", "status"}}));
        rows.emplace(O::segmentGetWorkspace, row("workspaces", "names"));
        rows.emplace(O::workosListOrganizations, row("organizations", "names"));
        rows.emplace(O::bitbucketListWorkspaces, row("workspaces", std::nullopt));
        rows.emplace(O::lemonSqueezyListStores, row("stores", "names"));
        rows.emplace(O::planetScaleListOrganizations, row("organizations", "names"));
        rows.emplace(O::glideListTables, row("tables", "names"));
        rows.emplace(
            O::hostingerHorizonsListWebsites,
            row("websites", std::nullopt, {{"statuses", "status"}, {"domains", "domain"}}));
        rows.emplace(O::v0ListScopes, row("scopes", "names"));
        rows.emplace(O::dopplerListProjects, row("projects", "names", {{"slugs", "slug"}}));
        // A read of a single object fits the same layout: a field without a comma splits into one
        // value, which gives one record.
        rows.emplace(O::azureGetOrganization, row("tenant_id", "display_name"));
        rows.emplace(O::googleCloudListProjects, row("projects", "project_names"));
        return rows;
    }();
    return table;
}

// Takes plain facts instead of an operation, so the rule can be applied without looking up a
// taxonomy.
bool InventoryReadProjection::isEligible(ResourceKind resource, bool returnsValues,
                                         bool isResourceRouted, bool isValueStripped) {
    // These kinds are refused first, whatever the other arguments say.
    if (resource == ResourceKind::account || resource == ResourceKind::balance ||
        resource == ResourceKind::apiToken) {
        return false;
    }
    // Both halves must hold. A worker secret read with no values passes when bound to a scope and
    // fails as a table read. An environment variable read that returns values passes only if it is
    // both stripped and bound to a scope.
    return (isValueStripped || !returnsValues) &&
           (isResourceRouted || !secretStoreKinds().contains(resource));
}

// Does not ask whether the operation is a read; steps, supportedOperations and unmappedTableReads
// test that themselves.
bool InventoryReadProjection::isEligible(Operation operation) {
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    return isEligible(taxonomy.resource, taxonomy.providerReturnsValues,
                      operation.isResourceOperation(), valueStrippedReads().contains(operation));
}

// Gives the same kind that both projections store in their records.
std::optional<ResourceKind> InventoryReadProjection::kind(Operation operation) {
    if (!isEligible(operation)) {
        return std::nullopt;
    }
    return operation.taxonomy().resource;
}

// A table read also needs a layout, since its columns mean nothing without one. A resource read
// needs none, because its items carry their own fields.
std::vector<Operation> InventoryReadProjection::supportedOperations(Provider provider) {
    std::vector<Operation> supported;
    for (Operation operation : Operation::allCases()) {
        if (operation.provider() == provider && operation.taxonomy().kind == OperationKind::read &&
            isEligible(operation) &&
            (operation.isResourceOperation() || tableFields().contains(operation))) {
            supported.push_back(operation);
        }
    }
    return sortedByWireName(std::move(supported));
}

InventoryReadRecords InventoryReadProjection::recordsFromTableRead(Operation operation,
                                                                   const Fields& fields,
                                                                   const UUID& connectionID,
                                                                   Date at) {
    const auto table = tableFields().find(operation);
    // A refused operation returns no reported count either, unlike the mismatch further down.
    if (!isEligible(operation) || table == tableFields().end()) {
        return {};
    }
    const TableFields& layout = table->second;
    InventoryReadRecords read;
    // Set before the columns are compared, so the provider's count survives even when no record
    // can be built.
    read.reportedCount = reportedCount(fields);

    const std::vector<std::string> ids = column(fields, layout.identifiers);
    const std::vector<std::string> names =
        layout.names ? column(fields, *layout.names) : std::vector<std::string>{};
    // Names are never paired with identifiers they may not belong to.
    if (!names.empty() && names.size() != ids.size()) {
        // Three identifiers with two names end here with no records. Three identifiers with no
        // names at all go on and give three records without a name.
        return read;
    }
    // Position is the only link between a value and its identifier, so a column of another length
    // is dropped whole while the records are kept. For three identifiers, "active,,paused" splits
    // into two values and its attribute is left out.
    std::vector<std::pair<std::string, std::vector<std::string>>> kept;
    for (const auto& [key, attribute] : layout.attributes) {
        std::vector<std::string> values = column(fields, key);
        if (values.size() == ids.size()) {
            kept.emplace_back(attribute, std::move(values));
        }
    }

    // All records of one read share this moment and so become stale together.
    const Date staleAfter = at + ResourceInventory::freshness;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::map<std::string, std::string> attributes;
        for (const auto& [attribute, values] : kept) {
            attributes.emplace(attribute, values[i]);
        }
        // A row for which no record can be made is skipped and the others stay, so there can be
        // fewer records than the reported count. No container is passed, as a table read has no
        // scope to take it from.
        auto record = ResourceRecord::make(
            connectionID, operation.provider(), operation.taxonomy().resource,
            names.empty() ? std::nullopt : std::optional<std::string>(names[i]), ids[i],
            std::nullopt, std::nullopt, attributes, at, staleAfter);
        if (record) {
            read.records.push_back(std::move(*record));
        }
    }
    return read;
}

// The scope must be the one the read ran against: its container is set on every record, and
// nothing here compares it with the operation or the result.
InventoryReadRecords InventoryReadProjection::recordsFromResourceRead(
    Operation operation, const ResourceOperationResult& result, const ProviderResourceScope& scope,
    const UUID& connectionID, Date at) {
    if (!isEligible(operation)) {
        return {};
    }
    InventoryReadRecords read;
    read.reportedCount = result.count;
    const std::optional<ResourceParent> container = parent(scope);
    const Date staleAfter = at + ResourceInventory::freshness;
    for (const auto& item : result.items) {
        // Label, identifier and attributes come from one item, so the length checks of the table
        // projection are not needed.
        auto record = ResourceRecord::make(
            connectionID, operation.provider(), operation.taxonomy().resource, item.label, item.id,
            container, std::nullopt, item.attributes, at, staleAfter);
        if (record) {
            read.records.push_back(std::move(*record));
        }
    }
    return read;
}

// Names the container that objects read through this scope belong to, or nothing if the scope has
// none.
std::optional<ResourceParent> InventoryReadProjection::parent(const ProviderResourceScope& scope) {
    using Kind = ProviderResourceScopeKind;
    std::optional<ResourceParent::Kind> kind;
    // Points at the scope's own field instead of copying it; null means that the scope kind has no
    // container.
    const std::optional<std::string>* id = nullptr;
    switch (scope.kind) {
        case Kind::cloudflareZone:
            kind = ResourceParent::Kind::zone;
            id = &scope.zoneID;
            break;
        case Kind::cloudflareAccount:
            kind = ResourceParent::Kind::account;
            id = &scope.accountID;
            break;
        case Kind::cloudflareWorkerScript:
            kind = ResourceParent::Kind::workerScript;
            id = &scope.scriptName;
            break;
        case Kind::vercelProject:
            kind = ResourceParent::Kind::project;
            id = &scope.projectID;
            break;
        case Kind::githubRepository:
            kind = ResourceParent::Kind::repository;
            id = &scope.repository;
            break;
        // Objects read at this level get no parent. Both variables stay unset and the check below
        // returns nullopt.
        case Kind::vercelAccount:
            break;
    }
    // A scope of a known kind that lacks its identifier also gives no parent, so a parent always
    // comes with an identifier.
    if (!kind || id == nullptr || !id->has_value()) {
        return std::nullopt;
    }
    return ResourceParent{*kind, **id, scope.label};
}

// Only the exact text "first_page" gives the notice; a missing field or any other text gives none.
std::optional<std::string> InventoryReadProjection::coverageNotice(const Fields& fields) {
    const auto scope = field(fields, "inventory_scope");
    if (scope && *scope == "first_page") {
        return std::string(firstPageNotice);
    }
    return std::nullopt;
}

// Lists, over all providers, the eligible table reads that recordsFromTableRead answers with
// nothing because they have no layout. A new table read shows up here until it gets an entry in
// tableFields.
std::vector<Operation> InventoryReadProjection::unmappedTableReads() {
    std::vector<Operation> unmapped;
    for (Operation operation : Operation::allCases()) {
        if (operation.taxonomy().kind == OperationKind::read && !operation.isResourceOperation() &&
            isEligible(operation) && !tableFields().contains(operation)) {
            unmapped.push_back(operation);
        }
    }
    return sortedByWireName(std::move(unmapped));
}

// The table is ordered by Operation's own comparison, hence the separate sort by wire name.
std::vector<Operation> InventoryReadProjection::columnBearingReads() {
    std::vector<Operation> bearing;
    for (const auto& [operation, layout] : tableFields()) {
        if (!layout.attributes.empty()) {
            bearing.push_back(operation);
        }
    }
    return sortedByWireName(std::move(bearing));
}

// Drops blank pieces, so positions can shift against another column; callers that pair columns
// must compare lengths first. For " a, ,b" the pieces are "a", a blank one that is dropped, and
// "b".
std::vector<std::string> InventoryReadProjection::splitColumn(std::string_view column) {
    std::vector<std::string> values;
    std::size_t start = 0;
    // The bound includes the column's size, so the text after a trailing comma is still visited as
    // an empty piece. When no comma is left, the search result is cut to the size, and the next
    // start lies one past it and ends the loop.
    while (start <= column.size()) {
        const std::size_t comma = std::min(column.find(',', start), column.size());
        std::string piece = platform::text::trimmedWhiteSpace(column.substr(start, comma - start));
        if (!piece.empty()) {
            values.push_back(std::move(piece));
        }
        start = comma + 1;
    }
    return values;
}

// Accepts one optional sign and then ASCII digits only: "+12" gives 12 and "007" gives 7, while
// "12.5", " 3" and an empty text give nullopt.
std::optional<std::int64_t> InventoryReadProjection::count(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The empty check is needed because all_of holds for an empty range, which would let a lone
    // "+" through.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Read with its sign, so the most negative count is within range too.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Digits alone do not ensure a fit: "9223372036854775808" is one above the largest value and
    // gives nullopt, while the same digits with a minus sign are read.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace quorvane

// A field may be mixed in only if equality compares it too; otherwise equal steps could hash
// differently and be missed in a hash container.
std::size_t std::hash<quorvane::InventoryRefreshStep>::operator()(
    const quorvane::InventoryRefreshStep& step) const noexcept {
    std::size_t seed = std::hash<quorvane::UUID>{}(step.projectID);
    quorvane::recordjson::hashCombine(seed, std::hash<quorvane::UUID>{}(step.environmentID));
    quorvane::recordjson::hashCombine(seed, std::hash<quorvane::UUID>{}(step.bindingID));
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(step.operation.value()));
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(step.kind));
    // A step without a scope simply keeps the hash of its other five fields.
    if (step.scope) {
        quorvane::recordjson::hashCombine(
            seed, std::hash<quorvane::ProviderResourceScope>{}(*step.scope));
    }
    return seed;
}
