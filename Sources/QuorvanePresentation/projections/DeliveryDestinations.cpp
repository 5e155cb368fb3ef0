/*
 * Works out which deliveries an environment offers and packages them as sorted options. available
 * walks the document's bindings and drops one at the first test it fails: environment, connection,
 * destination, store provider, allowed writes, then at least one value to send. What survives
 * becomes an Option, and the list is ordered by normalised title at the end. deliverableFields
 * answers a separate question for a single item from the service catalog. Nothing here changes the
 * document, so the results are a snapshot of it and go stale when it is edited.
 */
#include "QuorvanePresentation/projections/DeliveryDestinations.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

namespace delivery_destinations_detail {

struct Destination {
    SecretStore store;
    std::string scopeLabel;
};

// Maps a scope kind back to the first store in allCases order that declares it. A kind that no
// store declares gives nullopt, and destinationOf then yields no destination for the binding.
std::optional<SecretStore> storeNaming(ProviderResourceScopeKind kind) {
    for (const SecretStore store : SecretStore::allCases()) {
        if (store.scopeKind() == kind) {
            return store;
        }
    }
    return std::nullopt;
}

// Where the binding lets a value be written: its Worker on a Cloudflare connection, else
// the container its resource scope names, when that scope is sound and names one.
std::optional<Destination> destinationOf(const Binding& binding, const Connection& connection) {
    // The Worker destination is tried first, so it wins even when the binding also carries a
    // resource scope. On a connection of another provider it is ignored and the scope decides.
    if (binding.cloudflareWorkerDestination && connection.provider == Provider::cloudflare) {
        return Destination{SecretStore::cloudflareWorkerSecret,
                           binding.cloudflareWorkerDestination->scriptName};
    }
    if (!binding.resourceScope || !binding.resourceScope->isWellFormed()) {
        return std::nullopt;
    }
    const ProviderResourceScope& scope = *binding.resourceScope;
    const auto store = storeNaming(scope.kind);
    if (!store) {
        return std::nullopt;
    }
    // The repository is put in front only when it adds something. Repository "acme/site" with
    // label "production" reads "acme/site (production)", while a label equal to the repository is
    // shown once.
    if (!scope.repository || *scope.repository == scope.label) {
        return Destination{*store, scope.label};
    }
    return Destination{*store, *scope.repository + " (" + scope.label + ")"};
}

// One missing operation is enough to refuse the store, because a delivery that needs several
// writes could not be completed with part of them.
bool allowsEveryWrite(const Binding& binding, SecretStore store) {
    const auto& needed = store.deliveryOperations();
    return std::all_of(needed.begin(), needed.end(), [&](Operation operation) {
        return binding.allowedOperations.contains(operation);
    });
}

// Every value the vault could deliver: its item's provider does not matter.
std::vector<const VaultItem*> deliverableItems(const QuorvaneMetadata& document) {
    // The pointers refer into document.vaultItems, so the document must stay alive and unchanged
    // while the list is used. Items reserved for deletion are left out along with those that hold
    // no protected value.
    std::vector<const VaultItem*> items;
    for (const auto& item : document.vaultItems) {
        if (item.hasProtectedValue() && !MetadataRemoval::deletionReservation(item.id, document)) {
            items.push_back(&item);
        }
    }
    return items;
}

}  // namespace delivery_destinations_detail

using namespace delivery_destinations_detail;

std::string DeliveryDestinations::Option::title() const {
    return store.label() + " on " + scopeLabel;
}

std::vector<DeliveryDestinations::Option> DeliveryDestinations::available(
    const QuorvaneMetadata& document, const UUID& environmentID) {
    // Gathered once before the loop, since the candidates are the same for each binding; only the
    // connection's own item is taken out per binding below.
    const std::vector<const VaultItem*> deliverable = deliverableItems(document);
    std::vector<Option> options;
    for (const auto& binding : document.bindings) {
        if (binding.environmentID != environmentID) {
            continue;
        }
        const auto connection =
            std::find_if(document.connections.begin(), document.connections.end(),
                         [&](const Connection& row) { return row.id == binding.connectionID; });
        if (connection == document.connections.end()) {
            continue;
        }
        auto destination = destinationOf(binding, *connection);
        // A resource scope can name a store of one provider while the binding sits on a connection
        // of another, so the store's provider is compared with the connection's before the option
        // counts.
        if (!destination || destination->store.provider() != connection->provider ||
            !allowsEveryWrite(binding, destination->store)) {
            continue;
        }
        // The connection's own credential is never offered as a value to deliver.
        std::vector<UUID> sources;
        for (const VaultItem* item : deliverable) {
            if (item->id != connection->vaultItemID) {
                sources.push_back(item->id);
            }
        }
        if (sources.empty()) {
            continue;
        }
        options.push_back({binding.id, binding.projectID, environmentID, destination->store,
                           std::move(destination->scopeLabel), connection->label,
                           std::move(sources)});
    }
    // Scalar order of the canonical forms is the byte order of their UTF-8.
    std::vector<std::pair<std::string, Option>> keyed;
    keyed.reserve(options.size());
    for (auto& option : options) {
        // The title is read before the option is moved from: std::move is only a cast, and the
        // pair is built after both arguments are evaluated.
        keyed.emplace_back(platform::text::nfc(option.title()), std::move(option));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    options.clear();
    for (auto& [key, option] : keyed) {
        options.push_back(std::move(option));
    }
    return options;
}

std::vector<CompositeCredentialField> DeliveryDestinations::deliverableFields(
    const VaultItem& item) {
    if (!item.provider) {
        return {};
    }
    const auto row = ServiceCatalog::current().provider(item.provider->rawValue());
    if (!row || !isComposite(row->custodyKind)) {
        return {};
    }
    const auto declared = fields(row->custodyKind);
    return {declared.begin(), declared.end()};
}

}  // namespace quorvane

// Source ids are combined in list order, so the same ids in another order generally hash
// differently, in keeping with an equality that compares the vectors element by element.
std::size_t std::hash<quorvane::DeliveryDestinations::Option>::operator()(
    const quorvane::DeliveryDestinations::Option& option) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<quorvane::UUID> ids;
    std::size_t seed = ids(option.bindingID);
    hashCombine(seed, ids(option.projectID));
    hashCombine(seed, ids(option.environmentID));
    hashCombine(seed, static_cast<std::size_t>(option.store.value()));
    hashCombine(seed, std::hash<std::string>{}(option.scopeLabel));
    hashCombine(seed, std::hash<std::string>{}(option.connectionLabel));
    for (const auto& id : option.sourceItemIDs) {
        hashCombine(seed, ids(id));
    }
    return seed;
}
