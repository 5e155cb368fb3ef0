/*
 * Answers questions about the cached inventory from one metadata document: which resources match a
 * search, how fresh each connection is, which existing resource could be bound, and what to tell
 * the reader. search filters the stored records with the help of boundEnvironmentIDs and scope,
 * adds a status per connection and lets message turn the counts into sentences. Scopes and records
 * meet in identifiers, which reduces a scope to plain id texts. The record types convert to and
 * from JSON, and the hashes at the end are taken from that JSON.
 */
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"

#include "QuorvaneCore/inventory/ResourceInventory.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryRefresh.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using recordjson::ObjectFields;

// Starts from an explicit array, so an empty list is written as [] and not as null, the value of a
// default-made json.
json uuidListJSON(const std::vector<UUID>& ids) {
    json array = json::array();
    for (const auto& id : ids) {
        array.push_back(recordjson::uuidJSON(id));
    }
    return array;
}

std::vector<UUID> readUUIDList(const ObjectFields& fields, std::string_view key) {
    return recordjson::readStrictList<UUID>(&fields.require(key), key, [&](const json& item) {
        return recordjson::readUUID(item, key);
    });
}

template <typename Row>
std::vector<Row> readRows(const ObjectFields& fields, std::string_view key) {
    return recordjson::readStrictList<Row>(&fields.require(key), key,
                                           [](const json& item) { return Row::fromJSON(item); });
}

std::int64_t integer(const ObjectFields& fields, std::string_view key) {
    return recordjson::readInteger(fields.require(key), key);
}

// An absent key stays apart from a stored false, which firstPageOnly relies on to survive being
// written and read back.
std::optional<bool> optionalBool(const ObjectFields& fields, std::string_view key) {
    const json* value = fields.find(key);
    return value ? std::optional(recordjson::readBool(*value, key)) : std::nullopt;
}

}  // namespace

// --- Searchable kinds --------------------------------------------------------------------

const std::vector<ResourceKind>& ResourceInventory::searchableKinds() {
    // Built on the first call and kept for the life of the process; the language lets one thread
    // build it while others wait. The returned reference therefore stays valid.
    static const std::vector<ResourceKind> kinds = [] {
        std::vector<ResourceKind> found;
        for (Operation operation : Operation::allCases()) {
            const auto kind = InventoryReadProjection::kind(operation);
            // Several operations can read the same kind, so a kind is added only once; an
            // operation without a kind adds nothing.
            if (kind && std::find(found.begin(), found.end(), *kind) == found.end()) {
                found.push_back(*kind);
            }
        }
        std::sort(found.begin(), found.end(),
                  [](ResourceKind a, ResourceKind b) { return rawValue(a) < rawValue(b); });
        return found;
    }();
    return kinds;
}

// A linear search, because the list is sorted by raw value and not by the enum's own order, which
// a plain binary search would assume.
bool ResourceInventory::isSearchable(ResourceKind kind) {
    const auto& kinds = searchableKinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// --- Query -----------------------------------------------------------------------------

InventoryQuery InventoryQuery::validated() const {
    InventoryQuery query = *this;
    // Trimming comes before the checks, so outer white space counts neither towards the length nor
    // as a line break. "api" followed by a line break is accepted as "api", while a line break
    // between two words is refused below.
    query.text = platform::text::trimmed(text);
    if (query.text.size() > maximumTextBytes) {
        throw QuorvaneError::invalidInput("A resource search is at most " +
                                          std::to_string(maximumTextBytes) + " characters.");
    }
    if (platform::text::containsControl(query.text) ||
        platform::text::containsLineBreak(query.text)) {
        throw QuorvaneError::invalidInput("A resource search cannot contain control characters.");
    }
    // A limit that is too small is an error but one that is too large is only lowered, so a caller
    // may ask for more than maximumLimit and gets maximumLimit.
    if (query.limit < 1) {
        throw QuorvaneError::invalidInput("A resource search returns at least one row.");
    }
    query.limit = std::min(query.limit, maximumLimit);
    return query;
}

// Builds the phrase that message puts into its first sentence. The parts follow a fixed order and
// name a project or environment without its id; a query with a provider and a project reads as
// "on" plus the provider's title, then "in one project".
std::string InventoryQuery::description() const {
    std::vector<std::string> parts;
    if (!text.empty()) {
        parts.push_back("matching \"" + text + "\"");
    }
    if (provider) {
        parts.push_back("on " + provider->title());
    }
    if (kind) {
        parts.push_back("of kind " + platform::text::lowercased(label(*kind)));
    }
    if (projectID) {
        parts.push_back("in one project");
    }
    if (environmentID) {
        parts.push_back("bound to one environment");
    }
    return parts.empty() ? std::string("every cached resource")
                         : platform::text::joined(parts, ", ");
}

// Text and limit are written every time and the filters only when set, so an absent filter and a
// set one give different JSON. The hash of a query is built on this.
json InventoryQuery::toJSON() const {
    json object = {{"text", text}, {"limit", limit}};
    recordjson::putOptionalUUID(object, "projectID", projectID);
    recordjson::putOptionalUUID(object, "environmentID", environmentID);
    if (provider) {
        object["provider"] = provider->rawValue();
    }
    if (kind) {
        object["kind"] = rawValue(*kind);
    }
    return object;
}

// Reads the fields as they are stored; trimming and the limit's range are left to validated, which
// has to be called separately.
InventoryQuery InventoryQuery::fromJSON(const json& object) {
    ObjectFields fields(object, "A resource search");
    InventoryQuery query;
    query.text = fields.text("text");
    query.projectID = fields.optionalUUID("projectID");
    query.environmentID = fields.optionalUUID("environmentID");
    if (const json* value = fields.find("provider")) {
        query.provider = recordjson::readProvider(*value, "provider");
    }
    if (const json* value = fields.find("kind")) {
        query.kind = value->get<ResourceKind>();
    }
    query.limit = integer(fields, "limit");
    return query;
}

// --- Page ------------------------------------------------------------------------------

InventoryRow::InventoryRow(const ResourceRecord& record, std::string connectionLabel, bool isStale,
                           std::vector<UUID> boundEnvironmentIDs, bool bindable)
    : id(record.id),
      provider(record.provider.rawValue()),
      providerTitle(record.provider.title()),
      kind(rawValue(record.kind)),
      kindLabel(label(record.kind)),
      name(record.name),
      providerResourceID(record.providerResourceID),
      parent(record.parent ? std::optional(record.parent->display()) : std::nullopt),
      region(record.region),
      attributes(record.attributes),
      connectionID(record.connectionID),
      connectionLabel(std::move(connectionLabel)),
      fetchedAt(record.fetchedAt),
      isStale(isStale),
      boundEnvironmentIDs(std::move(boundEnvironmentIDs)),
      bindable(bindable) {}

json InventoryRow::toJSON() const {
    // An explicit object makes a row without attributes write {}, which fromJSON needs because it
    // refuses anything but an object there.
    json details = json::object();
    for (const auto& [key, value] : attributes) {
        details[key] = value;
    }
    json object = {{"id", recordjson::uuidJSON(id)},
                   {"provider", provider},
                   {"providerTitle", providerTitle},
                   {"kind", kind},
                   {"kindLabel", kindLabel},
                   {"name", name},
                   {"providerResourceID", providerResourceID},
                   {"attributes", details},
                   {"connectionID", recordjson::uuidJSON(connectionID)},
                   {"connectionLabel", connectionLabel},
                   {"fetchedAt", recordjson::dateJSON(fetchedAt)},
                   {"isStale", isStale},
                   {"boundEnvironmentIDs", uuidListJSON(boundEnvironmentIDs)},
                   {"bindable", bindable}};
    // Parent and region are the two fields a row may lack, so they are added apart from the rest
    // and read back with optionalText.
    recordjson::putOptionalText(object, "parent", parent);
    recordjson::putOptionalText(object, "region", region);
    return object;
}

InventoryRow InventoryRow::fromJSON(const json& object) {
    ObjectFields fields(object, "An inventory row");
    InventoryRow row;
    row.id = fields.uuid("id");
    row.provider = fields.text("provider");
    row.providerTitle = fields.text("providerTitle");
    row.kind = fields.text("kind");
    row.kindLabel = fields.text("kindLabel");
    row.name = fields.text("name");
    row.providerResourceID = fields.text("providerResourceID");
    row.parent = fields.optionalText("parent");
    row.region = fields.optionalText("region");
    const json& details = fields.require("attributes");
    // The check has to precede the loop: items() also walks arrays and single values, so the wrong
    // JSON type would otherwise reach the attributes.
    if (!details.is_object()) {
        recordjson::fail("The key \"attributes\" must hold a JSON object of texts.");
    }
    for (const auto& [key, value] : details.items()) {
        row.attributes[key] = recordjson::readText(value, key);
    }
    row.connectionID = fields.uuid("connectionID");
    row.connectionLabel = fields.text("connectionLabel");
    row.fetchedAt = fields.date("fetchedAt");
    row.isStale = fields.boolean("isStale");
    row.boundEnvironmentIDs = readUUIDList(fields, "boundEnvironmentIDs");
    row.bindable = fields.boolean("bindable");
    return row;
}

// Stale records count only when all of them are stale: with 3 records and nothing else amiss, 2
// stale gives false and 3 stale gives true. The recordCount test keeps a finished refresh that
// found nothing from matching as 0 stale of 0.
bool InventoryConnectionStatus::needsRefresh() const noexcept {
    return !lastRefreshedAt || refreshInterrupted || !failures.empty() ||
           (recordCount >= 1 && staleCount == recordCount);
}

// The first two answers stand alone and hide every other state; a connection without a refreshable
// binding gets its sentence even if it was refreshed before. After that the line grows by parts in
// a fixed order, for example "3 resources", "refreshed" with the local time, and "1 stale".
std::string InventoryConnectionStatus::statusLine() const {
    if (hasNoRefreshableBinding) {
        return "No binding allows a read that would list resources here. Bind this connection "
               "to an environment first.";
    }
    if (!lastRefreshedAt) {
        return "Never refreshed.";
    }
    const std::string separator = " \u00B7 ";
    std::string line = std::to_string(recordCount) + " resource" + (recordCount == 1 ? "" : "s") +
                       separator + "refreshed " +
                       platform::localMediumDateShortTime(*lastRefreshedAt);
    if (firstPageOnly.value_or(false)) {
        line += separator + "first page only; additional resources may exist";
    }
    if (refreshInterrupted) {
        line += separator + "that refresh was interrupted";
    }
    // Failed reads take the place of the stale count, so of 2 failures and 5 stale records the
    // line mentions only "2 reads failed".
    if (!failures.empty()) {
        line += separator + std::to_string(failures.size()) + " read" +
                (failures.size() == 1 ? "" : "s") + " failed";
    } else if (staleCount >= 1) {
        line += separator + std::to_string(staleCount) + " stale";
    }
    return line;
}

json InventoryConnectionStatus::toJSON() const {
    json object = {{"id", recordjson::uuidJSON(id)},
                   {"provider", provider},
                   {"providerTitle", providerTitle},
                   {"connectionLabel", connectionLabel},
                   {"recordCount", recordCount},
                   {"staleCount", staleCount},
                   {"refreshInterrupted", refreshInterrupted},
                   {"failures", recordjson::rowsJSON(failures)},
                   {"hasNoRefreshableBinding", hasNoRefreshableBinding}};
    recordjson::putOptionalDate(object, "lastRefreshedAt", lastRefreshedAt);
    // Left out when unknown, so that reading it back gives an absent value and not false.
    if (firstPageOnly) {
        object["firstPageOnly"] = *firstPageOnly;
    }
    return object;
}

InventoryConnectionStatus InventoryConnectionStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "An inventory connection");
    InventoryConnectionStatus status;
    status.id = fields.uuid("id");
    status.provider = fields.text("provider");
    status.providerTitle = fields.text("providerTitle");
    status.connectionLabel = fields.text("connectionLabel");
    status.recordCount = integer(fields, "recordCount");
    status.staleCount = integer(fields, "staleCount");
    status.lastRefreshedAt = fields.optionalDate("lastRefreshedAt");
    status.refreshInterrupted = fields.boolean("refreshInterrupted");
    status.failures = readRows<InventoryOperationOutcome>(fields, "failures");
    status.hasNoRefreshableBinding = fields.boolean("hasNoRefreshableBinding");
    status.firstPageOnly = optionalBool(fields, "firstPageOnly");
    return status;
}

json InventoryProvisionedRow::toJSON() const {
    return {{"id", recordjson::uuidJSON(id)},
            {"provider", provider},
            {"kind", kind},
            {"label", label},
            {"providerResourceID", providerResourceID},
            {"createdAt", recordjson::dateJSON(createdAt)},
            {"status", status}};
}

InventoryProvisionedRow InventoryProvisionedRow::fromJSON(const json& object) {
    ObjectFields fields(object, "A provisioned resource row");
    InventoryProvisionedRow row;
    row.id = fields.uuid("id");
    row.provider = fields.text("provider");
    row.kind = fields.text("kind");
    row.label = fields.text("label");
    row.providerResourceID = fields.text("providerResourceID");
    row.createdAt = fields.date("createdAt");
    row.status = fields.text("status");
    return row;
}

json InventoryBindOutcome::toJSON() const {
    json object = {{"resourceID", recordjson::uuidJSON(resourceID)},
                   {"bindingID", recordjson::uuidJSON(bindingID)},
                   {"projectID", recordjson::uuidJSON(projectID)},
                   {"environmentID", recordjson::uuidJSON(environmentID)},
                   {"connectionID", recordjson::uuidJSON(connectionID)},
                   {"scopeKind", scopeKind},
                   {"scopeLabel", scopeLabel},
                   {"addedOperations", addedOperations},
                   {"alreadyAllowedOperations", alreadyAllowedOperations},
                   {"summary", summary}};
    recordjson::putOptionalText(object, "replacedScope", replacedScope);
    return object;
}

InventoryBindOutcome InventoryBindOutcome::fromJSON(const json& object) {
    ObjectFields fields(object, "An inventory binding outcome");
    InventoryBindOutcome outcome;
    outcome.resourceID = fields.uuid("resourceID");
    outcome.bindingID = fields.uuid("bindingID");
    outcome.projectID = fields.uuid("projectID");
    outcome.environmentID = fields.uuid("environmentID");
    outcome.connectionID = fields.uuid("connectionID");
    outcome.scopeKind = fields.text("scopeKind");
    outcome.scopeLabel = fields.text("scopeLabel");
    outcome.replacedScope = fields.optionalText("replacedScope");
    outcome.addedOperations =
        recordjson::readTextList(fields.require("addedOperations"), "addedOperations");
    outcome.alreadyAllowedOperations = recordjson::readTextList(
        fields.require("alreadyAllowedOperations"), "alreadyAllowedOperations");
    outcome.summary = fields.text("summary");
    return outcome;
}

json InventoryPage::toJSON() const {
    return {{"rows", recordjson::rowsJSON(rows)},
            {"totalMatching", totalMatching},
            {"staleCount", staleCount},
            {"refreshNeeded", refreshNeeded},
            {"connections", recordjson::rowsJSON(connections)},
            {"provisioned", recordjson::rowsJSON(provisioned)},
            {"message", message}};
}

// The counts and the message are read as stored and not worked out again from the rows. They could
// not be, since totalMatching and staleCount also cover matches beyond the limit.
InventoryPage InventoryPage::fromJSON(const json& object) {
    ObjectFields fields(object, "A resource search page");
    InventoryPage page;
    page.rows = readRows<InventoryRow>(fields, "rows");
    page.totalMatching = integer(fields, "totalMatching");
    page.staleCount = integer(fields, "staleCount");
    page.refreshNeeded = fields.boolean("refreshNeeded");
    page.connections = readRows<InventoryConnectionStatus>(fields, "connections");
    page.provisioned = readRows<InventoryProvisionedRow>(fields, "provisioned");
    page.message = fields.text("message");
    return page;
}

// --- Scopes and bound environments ------------------------------------------------------

namespace {

// The label alphabet of a binding's scope, as its well-formedness check reads it.
bool isScopeLabelText(std::string_view text) {
    // Narrower than the name pattern of the cache: * and + are allowed in a cached name but not
    // here, which is one reason scopeLabel needs a fallback.
    return platform::text::isNonEmptyRunOf(text, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view(" ._:/@()'-").find(c) != std::string_view::npos;
    });
}

constexpr std::size_t maximumScopeLabelBytes = 96;

// Whether a binding's scope names the record itself or the object it lives in.
bool names(const ProviderResourceScope& scope, const ResourceRecord& record) {
    // One shared identifier is enough, whichever field of the scope it comes from. A scope with
    // account id "a1" names a record whose parent id is "a1", even though the record's own id is a
    // different one.
    const std::set<std::string> ids = ResourceInventory::identifiers(scope);
    return ids.contains(record.providerResourceID) ||
           (record.parent && ids.contains(record.parent->id));
}

// Keeps the order of the list it is given and repeats a title for each connection that has it. The
// pointers must not be null.
std::string titles(const std::vector<const InventoryConnectionStatus*>& statuses) {
    std::vector<std::string> list;
    for (const auto* status : statuses) {
        list.push_back(status->providerTitle);
    }
    return platform::text::joined(list, ", ");
}

std::string provisionedStatus(const ProvisionedResource& resource) {
    // Revocation outranks a failed attempt: a resource with both times set, as when a second
    // attempt succeeds, reads as "revoked".
    if (resource.revokedAt) {
        return "revoked";
    }
    if (resource.revocationFailedAt) {
        return "revocation_failed";
    }
    return "live";
}

InventoryProvisionedRow provisionedRow(const ProvisionedResource& resource,
                                       const QuorvaneMetadata& document) {
    // The vault item may be gone while the resource's record stays, so a null result is expected
    // and gets a placeholder label. The braces fill the row by position, so the values must keep
    // this order.
    const VaultItem* item = firstWithID(document.vaultItems, resource.vaultItemID);
    return {resource.id,
            resource.provider.rawValue(),
            rawValue(resource.kind),
            item ? item->label : std::string("(removed vault item)"),
            resource.providerResourceID,
            resource.createdAt,
            provisionedStatus(resource)};
}

}  // namespace

std::string ResourceInventory::scopeLabel(const ResourceRecord& record) {
    // "web app" passes and is used as it stands; "jobs+cron" or a name of 97 bytes gives way to
    // the provider id, and so does an empty name.
    if (record.name.size() <= maximumScopeLabelBytes && isScopeLabelText(record.name)) {
        return record.name;
    }
    return record.providerResourceID;
}

// Each branch sets the scope kind and its ids, and isWellFormed has the last word. search uses the
// mere presence of a result as its bindable flag, and provisioningMatches takes the kind from it,
// so a new case here changes both.
std::optional<ProviderResourceScope> ResourceInventory::scope(const ResourceRecord& record) {
    ProviderResourceScope scope;
    if (record.provider == Provider::github && record.kind == ResourceKind::repository) {
        scope.kind = ProviderResourceScopeKind::githubRepository;
        scope.repository = record.providerResourceID;
    } else if (record.provider == Provider::vercel &&
               record.kind == ResourceKind::deploymentProject) {
        scope.kind = ProviderResourceScopeKind::vercelProject;
        scope.projectID = record.providerResourceID;
    } else if (record.provider == Provider::cloudflare &&
               record.kind == ResourceKind::workerScript && record.parent &&
               record.parent->kind == ResourceParent::Kind::account) {
        // The scope carries the account id next to the script name, so a worker script without an
        // account as parent yields no scope.
        scope.kind = ProviderResourceScopeKind::cloudflareWorkerScript;
        scope.accountID = record.parent->id;
        scope.scriptName = record.providerResourceID;
    } else {
        return std::nullopt;
    }
    // The label has to be set before the check, so that isWellFormed sees the finished scope.
    scope.label = scopeLabel(record);
    if (!scope.isWellFormed()) {
        return std::nullopt;
    }
    return scope;
}

std::set<std::string> ResourceInventory::identifiers(const ProviderResourceScope& scope) {
    std::set<std::string> ids;
    // The loop walks pointers to the optional fields and so copies none of them; the first *
    // reaches the optional, the second the text in it. Unset fields add nothing, and equal ids
    // collapse in the set.
    for (const auto* id : {&scope.accountID, &scope.zoneID, &scope.scriptName, &scope.projectID,
                           &scope.repository}) {
        if (*id) {
            ids.insert(**id);
        }
    }
    return ids;
}

std::vector<UUID> ResourceInventory::boundEnvironmentIDs(const ResourceRecord& record,
                                                         const QuorvaneMetadata& document) {
    std::vector<UUID> environments;
    for (const auto& binding : document.bindings) {
        // An unscoped binding on the same connection is passed over and does not make the record
        // count as bound. The presence test must come before the dereference in the call to names.
        if (binding.connectionID != record.connectionID || !binding.resourceScope ||
            !names(*binding.resourceScope, record)) {
            continue;
        }
        if (std::find(environments.begin(), environments.end(), binding.environmentID) ==
            environments.end()) {
            environments.push_back(binding.environmentID);
        }
    }
    // The byte order of the ids is the order of their upper-case text.
    std::sort(environments.begin(), environments.end());
    return environments;
}

// Worked out from the operation list on each call, so a new read operation joins the defaults as
// soon as its taxonomy, provider and scope kinds fit.
std::set<Operation> ResourceInventory::defaultOperations(const ProviderResourceScope& scope) {
    std::set<Operation> operations;
    for (Operation operation : Operation::allCases()) {
        if (operation.taxonomy().kind == OperationKind::read &&
            operation.provider() == scope.provider() &&
            ProviderResourceScope::kinds(operation).contains(scope.kind)) {
            operations.insert(operation);
        }
    }
    return operations;
}

// --- Provisioning matches ---------------------------------------------------------------------

std::vector<ProvisioningInventoryMatch> ResourceInventory::provisioningMatches(
    Provider provider, const std::set<ProviderResourceScopeKind>& scopeKinds, const UUID& projectID,
    const UUID& environmentID, const QuorvaneMetadata& document, Date now, std::size_t limit) {
    std::vector<ProvisioningInventoryMatch> matches;
    // A limit of 0 has to be answered here, because the loop compares only after adding a match
    // and would return one.
    if (scopeKinds.empty() || limit == 0) {
        return matches;
    }
    const std::set<UUID> connections = connectionIDs(projectID, document);
    if (document.resources.empty()) {
        return matches;
    }
    for (const auto& record : document.resources) {
        if (record.provider != provider || !connections.contains(record.connectionID)) {
            continue;
        }
        const auto confined = scope(record);
        if (!confined || !scopeKinds.contains(confined->kind)) {
            continue;
        }
        std::vector<UUID> bound = boundEnvironmentIDs(record, document);
        // Only the requesting environment rules a record out; being bound elsewhere is reported in
        // the detail.
        if (std::find(bound.begin(), bound.end(), environmentID) != bound.end()) {
            continue;
        }
        ProvisioningInventoryMatch match;
        match.id = record.id;
        match.provider = record.provider.rawValue();
        match.kind = rawValue(record.kind);
        match.name = record.name;
        match.providerResourceID = record.providerResourceID;
        if (record.parent) {
            match.parent = record.parent->display();
        }
        match.isStale = record.isStale(now);
        const std::string& title = record.provider.title();
        match.detail = "An existing " + title + " " +
                       platform::text::lowercased(label(record.kind)) + " named " + record.name +
                       " matches. Bind it instead of creating a new one: the owner approves that "
                       "in Quorvane.";
        // The requesting environment was ruled out above, so the count holds other environments
        // alone.
        if (!bound.empty()) {
            match.detail += " It is already bound to " +
                            platform::text::counted(static_cast<std::int64_t>(bound.size()),
                                                    "other environment") +
                            ".";
        }
        if (match.isStale) {
            match.detail += " This row is stale; ask the owner to refresh " + title +
                            " resources before relying on it.";
        }
        // Moved last, because the detail text still needs the size of bound.
        match.boundEnvironmentIDs = std::move(bound);
        matches.push_back(std::move(match));
        if (matches.size() >= limit) {
            break;
        }
    }
    return matches;
}

// --- Connection status and message ------------------------------------------------------------

std::set<UUID> ResourceInventory::connectionIDs(const UUID& projectID,
                                                const QuorvaneMetadata& document) {
    // Bindings count whether or not they carry a scope. A project without bindings gives an empty
    // set, which search and provisioningMatches treat as no connection at all.
    std::set<UUID> ids;
    for (const auto& binding : document.bindings) {
        if (binding.projectID == projectID) {
            ids.insert(binding.connectionID);
        }
    }
    return ids;
}

InventoryConnectionStatus ResourceInventory::status(const Connection& connection,
                                                    const QuorvaneMetadata& document, Date now) {
    InventoryConnectionStatus status;
    status.id = connection.id;
    status.provider = connection.provider.rawValue();
    status.providerTitle = connection.provider.title();
    status.connectionLabel = connection.label;
    // Counts every cached record of the connection, whatever a search filters on, so these numbers
    // can exceed the page's own.
    for (const auto& record : document.resources) {
        if (record.connectionID == connection.id) {
            ++status.recordCount;
            if (record.isStale(now)) {
                ++status.staleCount;
            }
        }
    }
    const std::optional<InventoryRefreshRecord> refresh = lastRefresh(connection.id, document);
    if (refresh) {
        // A refresh without a finish time falls back to its start, so an interrupted first refresh
        // counts as refreshed at that time and not as never refreshed; refreshInterrupted tells
        // the two apart.
        status.lastRefreshedAt = refresh->finishedAt.value_or(refresh->startedAt);
        status.refreshInterrupted = refresh->isInFlight();
        status.failures = refresh->failures();
    }
    // Asks the refresh plan instead of looking at bindings here, so the flag is set exactly when
    // the plan has no step to run.
    status.hasNoRefreshableBinding = InventoryRefreshPlan::steps(connection.id, document).empty();
    // Render's lists are read one page at a time, so its inventory is never known whole.
    if (connection.provider == Provider::render) {
        // Set even without a refresh, so message also tests lastRefreshedAt before it speaks of a
        // first page.
        status.firstPageOnly = true;
    } else if (refresh) {
        // For other providers one successful read that covered only its first page is enough.
        // Without one the field stays absent and is not set to false.
        for (const auto& outcome : refresh->succeeded()) {
            if (outcome.firstPageOnly.value_or(false)) {
                status.firstPageOnly = true;
                break;
            }
        }
    }
    return status;
}

// Appends sentences in a fixed order and joins them with spaces. From search, matched and
// staleCount cover all matches while returned counts the rows on the page, so 120 matches with 50
// rows read as "50 of 120".
std::string ResourceInventory::message(std::int64_t matched, std::int64_t returned,
                                       std::int64_t staleCount,
                                       const std::vector<InventoryConnectionStatus>& statuses,
                                       const InventoryQuery& query) {
    const std::string description = query.description();
    std::vector<std::string> sentences;
    if (matched == 0) {
        sentences.push_back("No cached resource matches " + description + ".");
    } else if (returned >= matched) {
        sentences.push_back(std::to_string(matched) + " cached resource" +
                            (matched == 1 ? "" : "s") + " matching " + description + ".");
    } else {
        sentences.push_back(std::to_string(returned) + " of " + std::to_string(matched) +
                            " cached resources matching " + description + ".");
    }

    // A connection no binding can read is named once, in its own sentence: what it last
    // read tells the agent nothing it could act on.
    const auto selected = [&](const std::function<bool(const InventoryConnectionStatus&)>& test) {
        // The pointers refer into statuses, which outlives this call, so no status is copied.
        std::vector<const InventoryConnectionStatus*> chosen;
        for (const auto& status : statuses) {
            if (test(status)) {
                chosen.push_back(&status);
            }
        }
        return chosen;
    };
    const auto firstPage = selected([](const InventoryConnectionStatus& status) {
        return !status.hasNoRefreshableBinding && status.firstPageOnly.value_or(false) &&
               status.lastRefreshedAt;
    });
    if (!firstPage.empty()) {
        sentences.push_back(titles(firstPage) +
                            " inventory covers the first page only; additional resources may "
                            "exist.");
    }
    const auto neverRefreshed = selected([](const InventoryConnectionStatus& status) {
        return !status.lastRefreshedAt && !status.hasNoRefreshableBinding;
    });
    if (!neverRefreshed.empty()) {
        sentences.push_back(titles(neverRefreshed) +
                            " has never been refreshed, so resources there are not listed here "
                            "yet.");
    }
    if (staleCount >= 1) {
        sentences.push_back(std::to_string(staleCount) + " row" +
                            (staleCount == 1 ? " is" : "s are") +
                            " stale and may no longer match the provider.");
    }
    const auto failed = selected([](const InventoryConnectionStatus& status) {
        return !status.hasNoRefreshableBinding && !status.failures.empty();
    });
    if (!failed.empty()) {
        sentences.push_back("The last refresh of " + titles(failed) +
                            " had a failed read, so that provider's list may be incomplete.");
    }
    const auto unbound = selected(
        [](const InventoryConnectionStatus& status) { return status.hasNoRefreshableBinding; });
    if (!unbound.empty()) {
        sentences.push_back(titles(unbound) +
                            " has no binding that allows a resource read, so nothing can be "
                            "listed for it.");
    }
    // Exactly one of two endings is added. A first-page limit or a missing binding alone leads to
    // the second one, which does not ask for a refresh.
    if (staleCount >= 1 || !neverRefreshed.empty() || !failed.empty()) {
        sentences.push_back(
            "Refreshing is a human action: ask the owner to open Services in Quorvane and "
            "refresh the provider's resources. Values are never cached and never returned "
            "here.");
    } else {
        sentences.push_back(
            "Values are never cached and never returned here. Binding a resource to an "
            "environment is approved by the owner in Quorvane.");
    }
    return platform::text::joined(sentences, " ");
}

// --- Search -------------------------------------------------------------------------------------

InventoryPage ResourceInventory::search(const InventoryQuery& query,
                                        const QuorvaneMetadata& document, Date now) {
    // A damaged document may name one connection twice; the first one counts.
    std::unordered_map<UUID, const Connection*> connections;
    // The map holds pointers into document.connections, valid because the document is not changed
    // during the search.
    for (const auto& connection : document.connections) {
        connections.try_emplace(connection.id, &connection);
    }
    // Absent means no project filter; present but empty means a project without bindings, for
    // which no record and no connection passes.
    std::optional<std::set<UUID>> allowed;
    if (query.projectID) {
        allowed = connectionIDs(*query.projectID, document);
    }
    // Both sides are lowercased, so the search ignores case; "API" finds "my-api".
    const std::string needle = platform::text::lowercased(query.text);
    const auto contains = [&](std::string_view text) {
        return platform::text::lowercased(text).find(needle) != std::string::npos;
    };

    InventoryPage page;
    // A negative limit would turn into a huge unsigned number, so it is raised to 0 first. With 0
    // the page has no rows but still has its counts; this matters for a query that never went
    // through validated.
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, query.limit));
    for (const auto& record : document.resources) {
        const auto connection = connections.find(record.connectionID);
        // A record whose connection is not in the document is dropped here, which is what allows
        // the label to be read through the iterator below.
        if (connection == connections.end() ||
            (query.provider && record.provider != *query.provider) ||
            (query.kind && record.kind != *query.kind) ||
            (allowed && !allowed->contains(record.connectionID))) {
            continue;
        }
        // Bindings of any project count here, so the two filters are independent: the project
        // limits which connections are used, the environment which records are bound.
        std::vector<UUID> bound = boundEnvironmentIDs(record, document);
        if (query.environmentID &&
            std::find(bound.begin(), bound.end(), *query.environmentID) == bound.end()) {
            continue;
        }
        const std::string& connectionLabel = connection->second->label;
        // Any one of five texts may match: name, provider id, parent label, parent id or
        // connection label. An empty needle lets everything through without lowercasing any of
        // them.
        if (!needle.empty() && !contains(record.name) && !contains(record.providerResourceID) &&
            !contains(record.parent ? record.parent->label.value_or("") : "") &&
            !contains(record.parent ? record.parent->id : "") && !contains(connectionLabel)) {
            continue;
        }
        // Counted before the limit is looked at, so totalMatching and staleCount describe all
        // matches and not just the rows returned.
        ++page.totalMatching;
        const bool stale = record.isStale(now);
        if (stale) {
            ++page.staleCount;
        }
        if (page.rows.size() < limit) {
            page.rows.emplace_back(record, connectionLabel, stale, std::move(bound),
                                   scope(record).has_value());
        }
    }

    for (const auto& connection : document.connections) {
        // Only provider and project narrow the connections. Text, kind and environment do not, so
        // a connection without a single matching record still reports its state.
        if ((query.provider && connection.provider != *query.provider) ||
            (allowed && !allowed->contains(connection.id))) {
            continue;
        }
        page.connections.push_back(status(connection, document, now));
    }
    // Unicode scalar order of UTF-8 text is its byte order.
    std::stable_sort(page.connections.begin(), page.connections.end(),
                     [](const InventoryConnectionStatus& a, const InventoryConnectionStatus& b) {
                         // Connections with the same title keep the order of the document, as the
                         // sort is stable.
                         return a.providerTitle < b.providerTitle;
                     });

    if (query.environmentID) {
        std::vector<const ProvisionedResource*> minted;
        for (const auto& resource : document.provisionedResources) {
            // Provisioned resources are picked by environment alone; provider, kind, text and
            // limit have no effect on them.
            if (resource.environmentID == *query.environmentID) {
                minted.push_back(&resource);
            }
        }
        std::stable_sort(minted.begin(), minted.end(),
                         [](const ProvisionedResource* a, const ProvisionedResource* b) {
                             return a->createdAt > b->createdAt;
                         });
        for (const auto* resource : minted) {
            page.provisioned.push_back(provisionedRow(*resource, document));
        }
    }

    // Broader than needsRefresh alone: a single stale match among 10 records sets the flag,
    // although its connection would not ask for a refresh on that ground.
    page.refreshNeeded =
        page.staleCount > 0 ||
        std::any_of(page.connections.begin(), page.connections.end(),
                    [](const InventoryConnectionStatus& status) { return status.needsRefresh(); });
    page.message = message(page.totalMatching, static_cast<std::int64_t>(page.rows.size()),
                           page.staleCount, page.connections, query);
    return page;
}

}  // namespace quorvane

// The json type keeps its object keys sorted, so equal queries give the same text and the same
// hash. A field that toJSON leaves out does not affect the hash, and dump() throws on text that is
// not valid UTF-8.
std::size_t std::hash<quorvane::InventoryQuery>::operator()(
    const quorvane::InventoryQuery& query) const {
    return std::hash<std::string>{}(query.toJSON().dump());
}

std::size_t std::hash<quorvane::InventoryRow>::operator()(const quorvane::InventoryRow& row) const {
    return std::hash<std::string>{}(row.toJSON().dump());
}

// Writes out the whole page, with its rows and connections, on each call, so the cost grows with
// the page.
std::size_t std::hash<quorvane::InventoryPage>::operator()(
    const quorvane::InventoryPage& page) const {
    return std::hash<std::string>{}(page.toJSON().dump());
}
