#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryRefresh.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

// What the broker's inventory verbs ask of the cached inventory beyond its records: the
// agent's search and its answer, the scope a cached object can be bound as, the reads
// that refresh a connection and how their answers become records, and the cached objects
// that match a provisioning request. The broker reaches them through InventoryQueries;
// a composition without one answers the inventory verbs as unavailable. Values only:
// none of these records holds a secret.
namespace quorvane {

struct QuorvaneMetadata;

// The inventory's rules that the broker's verbs call. Every member is a pure function of
// its arguments (the document is one snapshot the caller passes in) and may run on any
// thread.
class InventoryQueries {
  public:
    virtual ~InventoryQueries() = default;

    // At most `limit` cached objects of the provider and scope kinds that could serve a
    // provisioning request of that project environment.
    virtual std::vector<ProvisioningInventoryMatch> provisioningMatches(
        Provider provider, const std::set<ProviderResourceScopeKind>& scopeKinds,
        const UUID& projectID, const UUID& environmentID, const QuorvaneMetadata& document,
        Date now, std::size_t limit) const = 0;

    // The query with its text trimmed and its limit capped, or QuorvaneError::invalidInput.
    virtual InventoryQuery validated(const InventoryQuery& query) const = 0;
    // The query in words, for sheets and audit texts.
    virtual std::string description(const InventoryQuery& query) const = 0;
    // The answer to a validated query from the cached records alone.
    virtual InventoryPage search(const InventoryQuery& query, const QuorvaneMetadata& document,
                                 Date now) const = 0;

    // The scope the record can be bound as, if its kind can be one.
    virtual std::optional<ProviderResourceScope> scope(const ResourceRecord& record) const = 0;
    // The operations a binding gets when confined to the scope; may be empty.
    virtual std::set<Operation> defaultOperations(const ProviderResourceScope& scope) const = 0;

    // The reads of the connection's bindings that list its objects, in plan order.
    virtual std::vector<InventoryRefreshStep> refreshSteps(
        const UUID& connectionID, const QuorvaneMetadata& document) const = 0;
    // The records of a read that ran as a resource operation.
    virtual InventoryReadRecords recordsFromResourceRead(Operation operation,
                                                         const ResourceOperationResult& result,
                                                         const ProviderResourceScope& scope,
                                                         const UUID& connectionID,
                                                         Date at) const = 0;
    // The records of an ordinary read, from its value-free fields.
    virtual InventoryReadRecords recordsFromTableRead(
        Operation operation, const std::map<std::string, std::string>& fields,
        const UUID& connectionID, Date at) const = 0;
    // The notice that an ordinary read covered only its first page, if its fields say so.
    virtual std::optional<std::string> coverageNotice(
        const std::map<std::string, std::string>& fields) const = 0;
    // The list reads of the provider that feed the inventory.
    virtual std::vector<Operation> supportedOperations(Provider provider) const = 0;
};

// The rules of the cached inventory itself (ResourceInventory, InventoryRefreshPlan and
// InventoryReadProjection), which every broker composition gives its brokers.
class ResourceInventoryQueries final : public InventoryQueries {
  public:
    // One value serves every broker of the process: it holds no state.
    static std::shared_ptr<const InventoryQueries> shared();

    std::vector<ProvisioningInventoryMatch> provisioningMatches(
        Provider provider, const std::set<ProviderResourceScopeKind>& scopeKinds,
        const UUID& projectID, const UUID& environmentID, const QuorvaneMetadata& document,
        Date now, std::size_t limit) const override;
    InventoryQuery validated(const InventoryQuery& query) const override;
    std::string description(const InventoryQuery& query) const override;
    InventoryPage search(const InventoryQuery& query, const QuorvaneMetadata& document,
                         Date now) const override;
    std::optional<ProviderResourceScope> scope(const ResourceRecord& record) const override;
    std::set<Operation> defaultOperations(const ProviderResourceScope& scope) const override;
    std::vector<InventoryRefreshStep> refreshSteps(const UUID& connectionID,
                                                   const QuorvaneMetadata& document) const override;
    InventoryReadRecords recordsFromResourceRead(Operation operation,
                                                 const ResourceOperationResult& result,
                                                 const ProviderResourceScope& scope,
                                                 const UUID& connectionID, Date at) const override;
    InventoryReadRecords recordsFromTableRead(Operation operation,
                                              const std::map<std::string, std::string>& fields,
                                              const UUID& connectionID, Date at) const override;
    std::optional<std::string> coverageNotice(
        const std::map<std::string, std::string>& fields) const override;
    std::vector<Operation> supportedOperations(Provider provider) const override;
};

}  // namespace quorvane
