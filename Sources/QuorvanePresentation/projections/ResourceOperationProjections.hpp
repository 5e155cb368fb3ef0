#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// The provider operations that act on provider objects, as cards an owner can read: what
// each does, how it is classed and what approval it needs; grouped per kind of object,
// with the approval sheet's preview texts and the checked reading of a typed resource
// scope. Pure functions of the fixed operation vocabulary and the service catalog.
namespace quorvane {

struct ResourceOperationCard {
    Operation operation;
    Provider provider;
    std::string verbLabel;
    std::string resourceLabel;
    // May be empty.
    std::string detail;
    OperationKind kind = OperationKind::read;
    OperationTrustClass trustClass = OperationTrustClass::ordinary;
    IdempotencyClass idempotency = IdempotencyClass::idempotent;
    std::string approvalSummary;
    bool alwaysAsks = false;
    bool canBeGranted = false;
    bool namesExactResourceID = false;
    bool isTwoStep = false;
    // Only for operations whose provider answers with values.
    std::optional<std::string> valueDisclosure;
    bool defaultEnabled = false;

    // `row` is the catalog's detail row for the operation, when it has one.
    ResourceOperationCard(Operation operation, const std::optional<CatalogOperation>& row);

    const std::string& id() const noexcept { return operation.rawValue(); }

    friend bool operator==(const ResourceOperationCard&, const ResourceOperationCard&) = default;
};

struct ResourceOperationGroup {
    ResourceKind resource;
    std::string title;
    std::vector<ResourceOperationCard> cards;
};

// The texts of the approval sheet's preview.
struct ResourceOperationPreview {
    std::string resource;
    std::string action;
    std::string safety;
};

namespace ResourceOperationCopy {
std::string groupTitle(ResourceKind kind);
std::string approvalSummary(Operation operation);
ResourceOperationPreview sheetPreview(Operation operation, std::string_view scopeLabel);
}  // namespace ResourceOperationCopy

// Every list of cards is in display order: reads, creates, updates, deletes, deliveries,
// and by wire name within each.
namespace ResourceOperationCatalog {
std::vector<ResourceOperationCard> cards(Provider provider);
std::vector<ResourceOperationCard> cards(const ProviderResourceScope& scope);
std::vector<ResourceOperationGroup> groups(Provider provider);
// The changes the bindings allow that a grant naming the exact operation could cover.
std::vector<ResourceOperationCard> grantableMutations(const std::vector<Binding>& bindings);
std::vector<ProviderResourceScopeKind> scopeKinds(Provider provider);
}  // namespace ResourceOperationCatalog

// The trust class as the catalog's chip and back; a text the other side lacks reads as admin.
CatalogTrustClass chip(OperationTrustClass trust) noexcept;
OperationTrustClass core(CatalogTrustClass trust) noexcept;

namespace ResourceScopeInput {
std::vector<std::string> fieldLabels(ProviderResourceScopeKind kind);
std::string hint(ProviderResourceScopeKind kind);
// The scope the owner typed, trimmed and checked; QuorvaneError::invalidInput otherwise.
ProviderResourceScope validated(ProviderResourceScopeKind kind, std::string_view label,
                                const std::vector<std::string>& identifiers);
}  // namespace ResourceScopeInput

}  // namespace quorvane
