#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

// The search of the cached resources inventory: the query, its checks and the value-free
// page it answers with. Every row names a provider object by its name, its
// provider identifier, its container and documented attributes; never a value.
//
// Records travel as JSON objects keyed by their field names; an absent optional field is
// left out, never written as null. Reading requires every non-optional key; an optional
// key that is missing or null reads as absent.
namespace quorvane {

// One search. `text` is matched locally only; it is never sent to a provider.
struct InventoryQuery {
    static constexpr std::size_t maximumTextBytes = 128;
    static constexpr std::int64_t defaultLimit = 50;
    static constexpr std::int64_t maximumLimit = 100;

    std::string text;
    std::optional<UUID> projectID;
    std::optional<UUID> environmentID;
    std::optional<Provider> provider;
    std::optional<ResourceKind> kind;
    std::int64_t limit = defaultLimit;

    // The query with its text trimmed and its limit lowered to the maximum. Throws
    // QuorvaneError::invalidInput, in this order, for a trimmed text longer than 128
    // bytes, a text holding a control character or a line break, and a limit below 1.
    InventoryQuery validated() const;
    // The query in words, for the owner's approval sheet and the search message:
    // "matching "api", on Vercel, of kind domain, in one project", or "every cached
    // resource" for a query without text and filters.
    std::string description() const;

    nlohmann::json toJSON() const;
    static InventoryQuery fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryQuery&, const InventoryQuery&) = default;
};

// One cached provider object.
struct InventoryRow {
    InventoryRow() = default;
    // The row of one cached record and what the search found out about it.
    InventoryRow(const ResourceRecord& record, std::string connectionLabel, bool isStale,
                 std::vector<UUID> boundEnvironmentIDs, bool bindable);

    UUID id;
    std::string provider;
    std::string providerTitle;
    std::string kind;
    std::string kindLabel;
    std::string name;
    std::string providerResourceID;
    std::optional<std::string> parent;
    std::optional<std::string> region;
    std::map<std::string, std::string> attributes;
    UUID connectionID;
    std::string connectionLabel;
    Date fetchedAt;
    bool isStale = false;
    std::vector<UUID> boundEnvironmentIDs;
    bool bindable = false;

    nlohmann::json toJSON() const;
    static InventoryRow fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryRow&, const InventoryRow&) = default;
};

// What the inventory holds of one connection.
struct InventoryConnectionStatus {
    UUID id;
    std::string provider;
    std::string providerTitle;
    std::string connectionLabel;
    std::int64_t recordCount = 0;
    std::int64_t staleCount = 0;
    std::optional<Date> lastRefreshedAt;
    bool refreshInterrupted = false;
    std::vector<InventoryOperationOutcome> failures;
    bool hasNoRefreshableBinding = false;
    std::optional<bool> firstPageOnly;

    // Never refreshed, interrupted, a failed read recorded, or every one of at least one
    // cached record stale. Not encoded.
    bool needsRefresh() const noexcept;
    // One line for the owner, as "12 resources · refreshed Sep 10, 2026, 2:00 PM · 2
    // reads failed", with the time in the process's locale and time zone. Not encoded.
    std::string statusLine() const;

    nlohmann::json toJSON() const;
    static InventoryConnectionStatus fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryConnectionStatus&,
                           const InventoryConnectionStatus&) = default;
};

// A provider object the broker created for the owner.
struct InventoryProvisionedRow {
    UUID id;
    std::string provider;
    std::string kind;
    std::string label;
    std::string providerResourceID;
    Date createdAt;
    std::string status;

    nlohmann::json toJSON() const;
    static InventoryProvisionedRow fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryProvisionedRow&,
                           const InventoryProvisionedRow&) = default;
};

// The answer to the owner's binding of a cached object to an environment.
struct InventoryBindOutcome {
    UUID resourceID;
    UUID bindingID;
    UUID projectID;
    UUID environmentID;
    UUID connectionID;
    // The scope kind's raw value.
    std::string scopeKind;
    std::string scopeLabel;
    // The earlier scope's sheet target, when a different one was replaced.
    std::optional<std::string> replacedScope;
    // Wire names, ascending.
    std::vector<std::string> addedOperations;
    std::vector<std::string> alreadyAllowedOperations;
    std::string summary;

    nlohmann::json toJSON() const;
    static InventoryBindOutcome fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryBindOutcome&, const InventoryBindOutcome&) = default;
};

// The answer of one search.
struct InventoryPage {
    std::vector<InventoryRow> rows;
    std::int64_t totalMatching = 0;
    std::int64_t staleCount = 0;
    bool refreshNeeded = false;
    std::vector<InventoryConnectionStatus> connections;
    std::vector<InventoryProvisionedRow> provisioned;
    std::string message;

    nlohmann::json toJSON() const;
    static InventoryPage fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryPage&, const InventoryPage&) = default;
};

}  // namespace quorvane

// Equal records hash alike: the hash is the one of the record's JSON form.
template <>
struct std::hash<quorvane::InventoryQuery> {
    std::size_t operator()(const quorvane::InventoryQuery& query) const;
};
template <>
struct std::hash<quorvane::InventoryRow> {
    std::size_t operator()(const quorvane::InventoryRow& row) const;
};
template <>
struct std::hash<quorvane::InventoryPage> {
    std::size_t operator()(const quorvane::InventoryPage& page) const;
};
