#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"

#include "QuorvaneCore/inventory/ResourceInventory.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using recordjson::ObjectFields;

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

std::optional<bool> optionalBool(const ObjectFields& fields, std::string_view key) {
    const json* value = fields.find(key);
    return value ? std::optional(recordjson::readBool(*value, key)) : std::nullopt;
}

}  // namespace

// --- Searchable kinds --------------------------------------------------------------------

const std::vector<ResourceKind>& ResourceInventory::searchableKinds() {
    static const std::vector<ResourceKind> kinds = [] {
        std::vector<ResourceKind> found;
        for (Operation operation : Operation::allCases()) {
            const OperationTaxonomy& taxonomy = operation.taxonomy();
            const ResourceKind kind = taxonomy.resource;
            if (kind == ResourceKind::account || kind == ResourceKind::balance ||
                kind == ResourceKind::apiToken) {
                continue;
            }
            // A route whose reply carries values never feeds the inventory; the variable
            // list does, because the transport strips its values.
            if (taxonomy.providerReturnsValues && operation != Operation::vercelEnvList) {
                continue;
            }
            const bool secretStore =
                kind == ResourceKind::environmentVariable || kind == ResourceKind::workerSecret;
            if (secretStore && !operation.isResourceOperation()) {
                continue;
            }
            if (std::find(found.begin(), found.end(), kind) == found.end()) {
                found.push_back(kind);
            }
        }
        std::sort(found.begin(), found.end(),
                  [](ResourceKind a, ResourceKind b) { return rawValue(a) < rawValue(b); });
        return found;
    }();
    return kinds;
}

bool ResourceInventory::isSearchable(ResourceKind kind) {
    const auto& kinds = searchableKinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// --- Query -----------------------------------------------------------------------------

InventoryQuery InventoryQuery::validated() const {
    InventoryQuery query = *this;
    query.text = platform::text::trimmed(text);
    if (query.text.size() > maximumTextBytes) {
        throw QuorvaneError::invalidInput("A resource search is at most " +
                                          std::to_string(maximumTextBytes) + " characters.");
    }
    if (platform::text::containsControl(query.text)) {
        throw QuorvaneError::invalidInput("A resource search cannot contain control characters.");
    }
    if (query.limit < 1) {
        throw QuorvaneError::invalidInput("A resource search returns at least one row.");
    }
    query.limit = std::min(query.limit, maximumLimit);
    return query;
}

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

json InventoryRow::toJSON() const {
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

json InventoryPage::toJSON() const {
    return {{"rows", recordjson::rowsJSON(rows)},
            {"totalMatching", totalMatching},
            {"staleCount", staleCount},
            {"refreshNeeded", refreshNeeded},
            {"connections", recordjson::rowsJSON(connections)},
            {"provisioned", recordjson::rowsJSON(provisioned)},
            {"message", message}};
}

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

}  // namespace quorvane
