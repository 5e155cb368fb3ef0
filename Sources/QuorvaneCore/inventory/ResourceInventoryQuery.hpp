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
    // bytes, a text holding a control character, and a limit below 1.
    InventoryQuery validated() const;

    nlohmann::json toJSON() const;
    static InventoryQuery fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryQuery&, const InventoryQuery&) = default;
};

// One cached provider object.
struct InventoryRow {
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
