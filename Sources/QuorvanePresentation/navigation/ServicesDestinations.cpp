/*
 * Works out the services area's pages from a ServiceCatalog passed in on each call, and keeps no
 * state of its own. A ServicesDestination selects a branch in two helpers: pageTexts gives the
 * page's words, and baseProviders its unfiltered rows, which visibleProviders narrows by the query
 * and then sorts. ServicesStart::from parses the page name through ServicesPages::destination
 * before it looks up the provider, and sets either a detail page or a connect panel request, not
 * both. A name the catalog lacks leads to a fallback heading, an empty list or an absent answer.
 */
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"

#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace services_destinations {

using Kind = ServicesDestination::Kind;

// The result points into `catalog.categories`, so it is good only while that catalog lives and its
// vector is unchanged. Null when no category has the id.
const CatalogCategory* categoryWithID(const ServiceCatalog& catalog, CatalogCategoryID id) {
    for (const CatalogCategory& category : catalog.categories) {
        if (category.id == id) {
            return &category;
        }
    }
    return nullptr;
}

// Serves use cases and industries alike, since it needs nothing but an `id` that compares with a
// string_view. The first match wins, and the pointer refers to the caller's vector, so a temporary
// vector must not be passed if the result is kept.
template <class Entry>
const Entry* entryWithID(const std::vector<Entry>& entries, std::string_view id) {
    for (const Entry& entry : entries) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

// The page's texts in one place, so that title, summary, filters and starter paths always
// describe the same catalog entry.
struct PageTexts {
    std::string title;
    std::optional<std::string> summary;
    std::vector<std::string> filters;
    std::vector<std::string> starterPaths;
};

// Copies the texts, so the result does not depend on the entry's lifetime. The values are matched
// to PageTexts by position, and filters and starterPaths have the same type there, so swapping
// them would still compile.
PageTexts fromCategory(const CatalogCategory& category) {
    return {category.title, category.summary, category.filters, category.starterPaths};
}

PageTexts pageTexts(const ServicesDestination& destination, const ServiceCatalog& catalog) {
    switch (destination.kind) {
        case Kind::landing:
            return {"Services", std::nullopt, {}, {}};
        case Kind::allServices:
            return {"All services",
                    "Every service in the compiled catalog, and exactly what Quorvane can do "
                    "with each one.",
                    {},
                    {}};
        case Kind::secretManagers:
            // These texts come from a static function and not from the `catalog` argument, whereas
            // baseProviders takes this page's rows from the catalog it is given.
            return fromCategory(ServiceCatalog::secretManagerDestination());
        case Kind::category:
            if (const CatalogCategory* found = categoryWithID(catalog, destination.category)) {
                return fromCategory(*found);
            }
            // A category missing from the catalog gets the landing page's texts, while the two
            // id-based kinds below fall back to a generic heading of their own.
            return {"Services", std::nullopt, {}, {}};
        case Kind::useCase:
            if (const CatalogUseCase* found = entryWithID(catalog.useCases, destination.id)) {
                // A use case has its filters derived from its tags, in tag order, as their raw
                // values.
                std::vector<std::string> tags;
                for (DiscoveryTag tag : found->tags) {
                    tags.push_back(rawValue(tag));
                }
                return {found->title, found->detail, std::move(tags), found->starterPaths};
            }
            return {"Use case", std::nullopt, {}, {}};
        case Kind::industry:
            if (const CatalogIndustry* found = entryWithID(catalog.industries, destination.id)) {
                // The summary is composed from the title: an entry titled "Retail" would read
                // "Services commonly used to build for Retail."
                return {found->title, "Services commonly used to build for " + found->title + ".",
                        found->filters, found->starterPaths};
            }
            return {"Industry", std::nullopt, {}, {}};
    }
    // Reached only when `kind` holds a value outside the enumerators. Leaving out a default branch
    // lets a compiler warn when a new kind is not handled.
    return {"Services", std::nullopt, {}, {}};
}

// Returns the rows by value, which visibleProviders relies on when it moves them out.
std::vector<CatalogProvider> baseProviders(const ServicesDestination& destination,
                                           const ServiceCatalog& catalog) {
    switch (destination.kind) {
        case Kind::landing:
        case Kind::allServices:
            return catalog.providers;
        case Kind::secretManagers:
            return catalog.secretManagers();
        case Kind::category:
            return catalog.providersIn(destination.category);
        case Kind::useCase:
            if (const CatalogUseCase* found = entryWithID(catalog.useCases, destination.id)) {
                return catalog.providersFor(*found);
            }
            // An unknown id lists nothing instead of the whole catalog, in step with the bare "Use
            // case" heading from pageTexts.
            return {};
        case Kind::industry:
            if (const CatalogIndustry* found = entryWithID(catalog.industries, destination.id)) {
                return catalog.providersFor(*found);
            }
            return {};
    }
    return {};
}

// Lower ranks sort first. A value outside the enumerators ranks with `requested`, at the end.
int availabilityRank(CatalogAvailability availability) {
    switch (availability) {
        case CatalogAvailability::available:
            return 0;
        case CatalogAvailability::comingSoon:
            return 1;
        case CatalogAvailability::requested:
            return 2;
    }
    return 2;
}

}  // namespace services_destinations

bool operator==(const ServicesDestination& a, const ServicesDestination& b) {
    if (a.kind != b.kind) {
        return false;
    }
    // Only the payload that belongs to the kind counts: two allServices values are equal even if
    // their unused `id` fields differ.
    switch (a.kind) {
        case ServicesDestination::Kind::category:
            return a.category == b.category;
        case ServicesDestination::Kind::useCase:
        case ServicesDestination::Kind::industry:
            return a.id == b.id;
        default:
            return true;
    }
}

bool operator==(const ConnectPanelPurpose& a, const ConnectPanelPurpose& b) {
    if (a.kind != b.kind) {
        return false;
    }
    // The kinds already match here, so replacing and reconnecting the same connection remain
    // different purposes. Two absent ids compare equal.
    if (a.kind == ConnectPanelPurpose::Kind::replaceCredential ||
        a.kind == ConnectPanelPurpose::Kind::reconnectRegion) {
        return a.connectionID == b.connectionID;
    }
    return true;
}

ConnectPanelRequest ConnectPanelRequest::fresh(CatalogProvider provider,
                                               ConnectPanelPurpose purpose,
                                               std::optional<PanelCaptureState> capture) {
    return {UUID::random(), std::move(provider), std::move(purpose), capture};
}

std::optional<std::string> ConnectPanelRequest::initialRegion(
    const std::vector<Connection>& connections) const {
    // The empty check has to come first, because front() on an empty vector is undefined.
    auto firstRegion = [&]() -> std::optional<std::string> {
        if (provider.regions.empty()) {
            return std::nullopt;
        }
        return provider.regions.front().id;
    };
    const bool namesConnection = purpose.kind == ConnectPanelPurpose::Kind::replaceCredential ||
                                 purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion;
    // The fields are public, so a purpose can have a naming kind and still lack an id. This check
    // is what allows the dereference in the loop below.
    if (!namesConnection || !purpose.connectionID) {
        return firstRegion();
    }
    for (const Connection& connection : connections) {
        if (connection.id == *purpose.connectionID) {
            // The stored region is resolved against the provider instead of being returned as it
            // stands, so a region that gets no answer falls back to the first one.
            if (auto region = ProviderRegionChoice::region(connection.region, provider)) {
                return region->id;
            }
            return firstRegion();
        }
    }
    return firstRegion();
}

ServicesLaunchRoute ServicesLaunchRoute::of(const DevelopmentRoutes& routes) {
    // Matched to the fields by position. The destination and the provider id are both optional
    // strings, so their order matters and the compiler would not catch a swap.
    return {routes.servicesDestination(), routes.providerID(), routes.panelCapture()};
}

// Like the three functions after it, this builds the complete PageTexts and keeps one field, so
// asking for all four does the lookup and the copying four times.
std::string ServicesPages::title(const ServicesDestination& destination,
                                 const ServiceCatalog& catalog) {
    return services_destinations::pageTexts(destination, catalog).title;
}

std::optional<std::string> ServicesPages::summary(const ServicesDestination& destination,
                                                  const ServiceCatalog& catalog) {
    return services_destinations::pageTexts(destination, catalog).summary;
}

std::vector<std::string> ServicesPages::filters(const ServicesDestination& destination,
                                                const ServiceCatalog& catalog) {
    return services_destinations::pageTexts(destination, catalog).filters;
}

std::vector<std::string> ServicesPages::starterPaths(const ServicesDestination& destination,
                                                     const ServiceCatalog& catalog) {
    return services_destinations::pageTexts(destination, catalog).starterPaths;
}

std::vector<CatalogProvider> ServicesPages::visibleProviders(const ServicesDestination& destination,
                                                             std::string_view query,
                                                             const ServiceCatalog& catalog) {
    // Only the ids of the search results are used. The order search returns them in is dropped,
    // and the rows come from the destination's own list.
    std::unordered_set<std::string> matching;
    for (const CatalogProvider& provider : catalog.search(query)) {
        matching.insert(provider.id);
    }
    std::vector<CatalogProvider> kept;
    // The loop keeps the returned temporary vector alive until it ends, so moving a row out of it
    // leaves the catalog untouched. The id is read before the move.
    for (CatalogProvider& provider : services_destinations::baseProviders(destination, catalog)) {
        if (matching.contains(provider.id)) {
            kept.push_back(std::move(provider));
        }
    }
    // Stability is what keeps the destination's order for rows with equal rank and equal name. For
    // example, coming-soon "Alpha", available "beta" and available "Acme" come out as Acme, beta,
    // Alpha.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CatalogProvider& a, const CatalogProvider& b) {
                         const int rankA = services_destinations::availabilityRank(a.availability);
                         const int rankB = services_destinations::availabilityRank(b.availability);
                         if (rankA != rankB) {
                             return rankA < rankB;
                         }
                         return platform::text::compareIgnoringCase(a.name, b.name) < 0;
                     });
    return kept;
}

std::optional<ServicesDestination> ServicesPages::destination(std::string_view route,
                                                              const ServiceCatalog& catalog) {
    // The fixed names are tested before the split, since they hold no colon and would be refused
    // there.
    if (route == "all" || route == "all-services") {
        return ServicesDestination::allServices();
    }
    if (route == "secret-managers" || route == "secretManagers") {
        return ServicesDestination::secretManagers();
    }
    // One split at a colon, empty pieces dropped: exactly two pieces name a page. Leading
    // colons only make empty pieces, so the split falls at the first colon after them.
    const std::string_view trimmed =
        route.substr(std::min(route.find_first_not_of(':'), route.size()));
    // The min above covers a route that is empty or all colons: find_first_not_of gives npos, and
    // substr(npos) would throw, while substr(size) yields an empty view that is refused here.
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    // `trimmed` does not begin with a colon, so `head` is not empty. "use-case:a:b" gives
    // "use-case" and "a:b", and later colons stay in the id.
    const std::string_view head = trimmed.substr(0, colon);
    const std::string_view rest = trimmed.substr(colon + 1);
    if (rest.empty()) {
        return std::nullopt;
    }
    if (head == "category") {
        for (const CatalogCategory& category : catalog.categories) {
            // Matching against the catalog's own categories means a category id without an entry
            // there is refused, even if the enum has it.
            if (rawValue(category.id) == rest) {
                return ServicesDestination::inCategory(category.id);
            }
        }
        return std::nullopt;
    }
    if (head == "use-case" || head == "useCase") {
        if (services_destinations::entryWithID(catalog.useCases, rest) != nullptr) {
            // `rest` is a view into the caller's route, so the id is copied into a string the
            // destination owns.
            return ServicesDestination::useCase(std::string(rest));
        }
        return std::nullopt;
    }
    if (head == "industry") {
        if (services_destinations::entryWithID(catalog.industries, rest) != nullptr) {
            return ServicesDestination::industry(std::string(rest));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

ServicesStart ServicesStart::from(const ServicesLaunchRoute& route, const ServiceCatalog& catalog) {
    ServicesStart start;
    if (route.destination) {
        // A page name that does not parse leaves the default landing page in place, and the
        // provider is still considered.
        if (auto parsed = ServicesPages::destination(*route.destination, catalog)) {
            start.destination = std::move(*parsed);
        }
    }
    if (!route.providerID) {
        return start;
    }
    // With no provider named or found the function returns early, so a capture state without a
    // provider has no effect.
    std::optional<CatalogProvider> provider = catalog.provider(*route.providerID);
    if (!provider) {
        return start;
    }
    // This comes after the lookup so that an unknown provider leaves the landing page as it is. A
    // page the route did name, such as a category, stays behind the provider.
    if (start.destination.kind == ServicesDestination::Kind::landing) {
        start.destination = ServicesDestination::allServices();
    }
    // Both branches move from `provider`, which must not be read afterwards.
    if (route.capture) {
        start.connectPanel = ConnectPanelRequest::fresh(
            std::move(*provider), ConnectPanelPurpose::connect(), route.capture);
    } else {
        start.detail = std::move(provider);
    }
    return start;
}

}  // namespace quorvane
