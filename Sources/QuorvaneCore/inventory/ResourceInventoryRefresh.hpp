#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

// Refreshing the cached inventory: which reads of a connection's bindings a refresh
// performs, which reads may feed the inventory at all, how one read's value-free answer
// becomes cached records, and the report the owner gets. Pure functions and constants;
// nothing here reads a provider, a keychain item or a file.
namespace quorvane {

struct QuorvaneMetadata;
struct ResourceOperationResult;

// One planned read of a refresh, performed as an action of the binding's project and
// environment.
struct InventoryRefreshStep {
    UUID projectID;
    UUID environmentID;
    UUID bindingID;
    Operation operation;
    // What the read lists: the operation's resource kind.
    ResourceKind kind = ResourceKind::account;
    // A copy of the binding's scope, present exactly when the read is a resource
    // operation; such a read runs against that scope alone.
    std::optional<ProviderResourceScope> scope;

    friend bool operator==(const InventoryRefreshStep&, const InventoryRefreshStep&) = default;
};

// The value-free records one read's answer yields, and the count the provider reported.
struct InventoryReadRecords {
    std::vector<ResourceRecord> records;
    std::optional<std::int64_t> reportedCount;

    friend bool operator==(const InventoryReadRecords&, const InventoryReadRecords&) = default;
};

// The desktop's answer of one refresh.
struct InventoryRefreshReport {
    UUID connectionID;
    // The provider's slug.
    std::string provider;
    std::string connectionLabel;
    Date startedAt;
    Date finishedAt;
    // One per planned read, in plan order.
    std::vector<InventoryOperationOutcome> operations;
    // The connection's cached records after the merge.
    std::int64_t recordCount = 0;
    std::string summary;

    // The outcomes that carry a failure, in order.
    std::vector<InventoryOperationOutcome> failures() const;
    // At least one read ran and every one failed.
    bool isTotalFailure() const;

    // Keys named after the fields, all required on reading.
    nlohmann::json toJSON() const;
    static InventoryRefreshReport fromJSON(const nlohmann::json& object);

    friend bool operator==(const InventoryRefreshReport&, const InventoryRefreshReport&) = default;
};

// The reads a refresh of one connection performs. A refresh never reads through
// anything but the owner's own bindings: each step is a read some binding of the
// connection already allows, in that binding's project and environment, and a read that
// addresses one provider object runs against that binding's scope.
struct InventoryRefreshPlan {
    InventoryRefreshPlan() = delete;

    // The steps in the order they are to be performed: bindings by id, each binding's
    // reads by wire name; a table read once per plan (carried by the first binding that
    // allows it), a resource read once per distinct scope. Empty for an unknown
    // connection or when nothing qualifies. Never fails.
    static std::vector<InventoryRefreshStep> steps(const UUID& connectionID,
                                                   const QuorvaneMetadata& document);
};

// Which reads may feed the inventory, and how their answers become records.
struct InventoryReadProjection {
    InventoryReadProjection() = delete;

    // Where an ordinary list read keeps its columns in its flat field map: one record per
    // identifier, parallel names, and further columns stored as attributes.
    struct TableFields {
        std::string identifiers;
        std::optional<std::string> names;
        // Column key in the field map -> attribute key on each record.
        std::map<std::string, std::string> attributes;

        friend bool operator==(const TableFields&, const TableFields&) = default;
    };

    static constexpr std::string_view firstPageNotice =
        "Inventory covers the first page only; additional resources may exist.";

    // Secret stores: listed only through a binding's scope.
    static const std::set<ResourceKind>& secretStoreKinds();
    // Reads whose provider reply carries values the engine strips before the broker
    // sees it.
    static const std::set<Operation>& valueStrippedReads();
    // The ordinary list reads the inventory understands.
    static const std::map<Operation, TableFields>& tableFields();

    // Never account, balance or token kinds; never a read whose reply carries values
    // unless they are stripped; a secret store only through a scope.
    static bool isEligible(ResourceKind resource, bool returnsValues, bool isResourceRouted,
                           bool isValueStripped);
    // The rule applied to the operation's own class.
    static bool isEligible(Operation operation);
    // The kind the operation's records get, or absent when it may not feed the inventory.
    static std::optional<ResourceKind> kind(Operation operation);
    // The provider's reads that feed the inventory, by wire name.
    static std::vector<Operation> supportedOperations(Provider provider);

    // The records of an ordinary list read from its value-free fields. A name column
    // whose count differs from the identifiers' gives no records; an attribute column
    // whose count differs is dropped for every record.
    static InventoryReadRecords recordsFromTableRead(
        Operation operation, const std::map<std::string, std::string>& fields,
        const UUID& connectionID, Date at);
    // The records of a read that ran as a resource operation against `scope`; each gets
    // the scope's object as its parent.
    static InventoryReadRecords recordsFromResourceRead(Operation operation,
                                                        const ResourceOperationResult& result,
                                                        const ProviderResourceScope& scope,
                                                        const UUID& connectionID, Date at);
    // The container that records listed under the scope get, or absent.
    static std::optional<ResourceParent> parent(const ProviderResourceScope& scope);
    // The notice when the fields say that only the first page was read.
    static std::optional<std::string> coverageNotice(
        const std::map<std::string, std::string>& fields);

    // Eligible ordinary reads without a table row, by wire name (none with these tables).
    static std::vector<Operation> unmappedTableReads();
    // The reads whose table row carries at least one attribute column, by wire name.
    static std::vector<Operation> columnBearingReads();

    // A column's values: cut at commas, each piece trimmed of spaces and tabs, empty
    // pieces dropped.
    static std::vector<std::string> splitColumn(std::string_view column);
    // A signed decimal count: an optional sign and one or more ASCII digits within 64
    // bits, nothing else.
    static std::optional<std::int64_t> count(std::string_view text);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::InventoryRefreshStep> {
    std::size_t operator()(const quorvane::InventoryRefreshStep& step) const noexcept;
};
