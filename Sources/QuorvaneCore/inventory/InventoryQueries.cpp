/*
 * Answers inventory questions by passing each call on to the inventory rules, the refresh plan,
 * the read projection or the query itself. No method here keeps anything between calls: the
 * document, the records and the current time come from the caller each time. One shared instance
 * can therefore serve every caller, and a change to a rule belongs in the function called, not
 * here.
 */
#include "QuorvaneCore/inventory/InventoryQueries.hpp"

#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

std::shared_ptr<const InventoryQueries> ResourceInventoryQueries::shared() {
    // Built on the first call and kept until the process ends; the language makes this
    // initialisation happen once even when several threads arrive together. Callers receive a
    // pointer to const that shares ownership, so a copy they hold keeps the object alive.
    static const std::shared_ptr<const InventoryQueries> rules =
        std::make_shared<const ResourceInventoryQueries>();
    return rules;
}

std::vector<ProvisioningInventoryMatch> ResourceInventoryQueries::provisioningMatches(
    Provider provider, const std::set<ProviderResourceScopeKind>& scopeKinds, const UUID& projectID,
    const UUID& environmentID, const QuorvaneMetadata& document, Date now,
    std::size_t limit) const {
    return ResourceInventory::provisioningMatches(provider, scopeKinds, projectID, environmentID,
                                                  document, now, limit);
}

InventoryQuery ResourceInventoryQueries::validated(const InventoryQuery& query) const {
    // Whatever the query's own check returns or throws reaches the caller unchanged.
    return query.validated();
}

std::string ResourceInventoryQueries::description(const InventoryQuery& query) const {
    return query.description();
}

InventoryPage ResourceInventoryQueries::search(const InventoryQuery& query,
                                               const QuorvaneMetadata& document, Date now) const {
    // The query goes on as given; validated is not called at this point.
    return ResourceInventory::search(query, document, now);
}

std::optional<ProviderResourceScope> ResourceInventoryQueries::scope(
    const ResourceRecord& record) const {
    return ResourceInventory::scope(record);
}

std::set<Operation> ResourceInventoryQueries::defaultOperations(
    const ProviderResourceScope& scope) const {
    return ResourceInventory::defaultOperations(scope);
}

std::vector<InventoryRefreshStep> ResourceInventoryQueries::refreshSteps(
    const UUID& connectionID, const QuorvaneMetadata& document) const {
    return InventoryRefreshPlan::steps(connectionID, document);
}

InventoryReadRecords ResourceInventoryQueries::recordsFromResourceRead(
    Operation operation, const ResourceOperationResult& result, const ProviderResourceScope& scope,
    const UUID& connectionID, Date at) const {
    // The caller supplies the scope, connection and time of the read, as nothing here looks them
    // up.
    return InventoryReadProjection::recordsFromResourceRead(operation, result, scope, connectionID,
                                                            at);
}

InventoryReadRecords ResourceInventoryQueries::recordsFromTableRead(
    Operation operation, const std::map<std::string, std::string>& fields, const UUID& connectionID,
    Date at) const {
    // Unlike a resource read, a table read arrives as plain text fields and carries no scope.
    return InventoryReadProjection::recordsFromTableRead(operation, fields, connectionID, at);
}

std::optional<std::string> ResourceInventoryQueries::coverageNotice(
    const std::map<std::string, std::string>& fields) const {
    return InventoryReadProjection::coverageNotice(fields);
}

std::vector<Operation> ResourceInventoryQueries::supportedOperations(Provider provider) const {
    return InventoryReadProjection::supportedOperations(provider);
}

}  // namespace quorvane
