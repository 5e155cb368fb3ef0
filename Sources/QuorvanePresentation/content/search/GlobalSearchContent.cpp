/*
 * Collects search hits from the document and the catalog into one flat list, then answers what the
 * palette asks of that list. results() appends source after source and stops at maximumResults.
 * groups(), position() and highlightedHit() speak in indexes into that vector, so an index holds
 * only for the list it was taken from. opening() works from the destination stored in a hit when
 * it was built, looking services up in the catalog again. No state is kept between calls.
 */
#include "QuorvanePresentation/content/search/GlobalSearchContent.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ProjectionOrder.hpp"
#include "QuorvanePresentation/projections/ResourceInventoryProjections.hpp"

namespace quorvane::GlobalSearchContent {

namespace global_search_detail {

// The caller trims the query first; an empty one matches every text, so a blank search lists
// everything up to the cut.
bool matches(std::string_view text, std::string_view trimmedQuery) {
    return trimmedQuery.empty() || containsIgnoringCase(text, trimmedQuery);
}

// The vault's name ("Vault" when it is gone), then its folders from the top down to the
// item's, upper-cased.
std::string locationPath(const VaultItem& item, const QuorvaneMetadata& document) {
    std::vector<std::string> components;
    const auto vault = std::find_if(document.vaults.begin(), document.vaults.end(),
                                    [&item](const Vault& each) { return each.id == item.vaultID; });
    // The vault comes first even when it is gone, so the path is never empty. A folder Keys inside
    // Work in the vault Home gives "HOME › WORK › KEYS".
    components.push_back(vault == document.vaults.end() ? std::string("Vault")
                                                        : shownName(vault->name));
    if (item.folderID) {
        for (const Folder& folder : VaultOrganization::path(*item.folderID, document)) {
            components.push_back(shownName(folder.name));
        }
    }
    // groups() compares this finished text, so items with equal paths are listed under one
    // heading.
    return platform::text::uppercased(platform::text::joined(components, pathSeparator));
}

}  // namespace global_search_detail

std::vector<Hit> results(const QuorvaneMetadata& document, const ServiceCatalog& catalog,
                         std::string_view query, platform::Date now,
                         const ProviderStanding::AgentUseOf& agentUse) {
    using global_search_detail::matches;
    // Trimmed once here and used for all four sources, so " aws " and "aws" find the same hits.
    const std::string q = platform::text::trimmed(query);
    std::vector<Hit> hits;
    // Holds the list by reference, so each call sees its present size.
    const auto full = [&hits] { return hits.size() >= maximumResults; };

    // The sources come in a fixed order and the cut keeps the first 40, so once the list is
    // full nothing later can enter it. Vault items are listed in the vault page's order
    // (by label, ties by id); only the matching labels are ordered, and only the hits that
    // make the list get a path.
    std::vector<const VaultItem*> matching;
    // The list holds pointers into the document, so sorting moves no items; they stay good because
    // the document is not changed during the call.
    for (const VaultItem& item : document.vaultItems) {
        if (matches(item.label, q)) {
            matching.push_back(&item);
        }
    }
    // Only the first forty can enter the list, so only they are put in order: each other
    // label is collated against the greatest of the forty kept so far.
    const auto before = [](const VaultItem* a, const VaultItem* b) {
        return nameOrderBefore(a->label, a->id, b->label, b->id);
    };
    // With 100 matches this is the position after the fortieth; with 3 it is the end, and all of
    // them are sorted.
    const auto kept = matching.begin() +
                      static_cast<std::ptrdiff_t>(std::min(matching.size(), maximumResults));
    // What lies from `kept` onward is left in no particular order, so the loop below must stop
    // there.
    std::partial_sort(matching.begin(), kept, matching.end(), before);
    for (auto each = matching.begin(); each != kept; ++each) {
        if (full()) {
            return hits;
        }
        const VaultItem& item = **each;
        // The prefix keeps an item and a project with equal UUIDs apart, which matters because
        // hits are compared and found by id alone.
        hits.push_back({"item-" + item.id.toString(),
                        shownName(item.label),
                        global_search_detail::locationPath(item, document),
                        item.type().title(),
                        Tint::violet,
                        {Destination::Kind::vaultItem, item.id, {}}});
    }
    // Projects keep the document's order and fill only the room the vault items left.
    for (const Project& project : document.projects) {
        if (full()) {
            return hits;
        }
        if (!matches(project.name, q)) {
            continue;
        }
        // The title is the name prepared for display, while the destination carries the stored
        // name, which opening() passes on.
        hits.push_back({"project-" + project.id.toString(),
                        shownName(project.name),
                        std::string(projectsPath),
                        "Project",
                        Tint::blue,
                        {Destination::Kind::project, std::nullopt, project.name}});
    }
    // Connections are gathered by provider once, so the loop over the catalog needs one lookup per
    // service. A connection whose provider is not in the catalog adds no hit here.
    std::map<std::string, std::vector<const Connection*>, std::less<>> connected;
    for (const Connection& connection : document.connections) {
        // An entry is created only together with its first connection, so no list in the map is
        // empty when its standing is worked out.
        connected[connection.provider.rawValue()].push_back(&connection);
    }
    for (const CatalogProvider& provider : catalog.providers) {
        if (full()) {
            return hits;
        }
        if (!matches(provider.name, q)) {
            continue;
        }
        // A service the catalog only lists was asked for by others, not by this owner:
        // "Requested" beside it read as the owner's own request.
        Hit hit{"provider-" + provider.id, provider.name, std::string(servicesPath),
                provider.availability == CatalogAvailability::requested
                    ? std::string(listedOnlyLabel)
                    : label(provider.availability),
                Tint::cyan,
                {Destination::Kind::provider, std::nullopt, provider.id}};
        // For a service with connections, the standing replaces the path, kind and tint chosen
        // from the catalog; id, title and destination stay.
        if (const auto connections = connected.find(provider.id); connections != connected.end()) {
            const std::optional<ProviderStanding> standing =
                ProviderStanding::of(connections->second, agentUse);
            hit.path = connectedServicesPath;
            hit.kindLabel = standing->text;
            hit.tint = standing->tone == ProviderStanding::Tone::success   ? Tint::success
                       : standing->tone == ProviderStanding::Tone::warning ? Tint::warning
                                                                           : Tint::danger;
        }
        hits.push_back(std::move(hit));
    }
    // The check inside the loop runs only before a further provider, so a list filled by the last
    // one is caught here, before the resources are searched.
    if (full()) {
        return hits;
    }
    // The resource search has its own limit, which takes no account of the room left: with 38 hits
    // already listed, only the first two resources enter.
    for (const ResourceSearchHit& resource :
         ResourceGlobalSearch::hits(document, q, now, ResourceGlobalSearch::maximumHits)) {
        if (full()) {
            break;
        }
        // The text is the provider's slug, because opening() finds the page to open by it.
        hits.push_back({resource.id, resource.title, resource.path, resource.kindLabel,
                        resource.isStale ? Tint::warning : Tint::amber,
                        {Destination::Kind::resource, resource.resourceID,
                         resource.provider.rawValue()}});
    }
    return hits;
}

// A path that comes back later joins its earlier group. Services that are connected, not connected
// and connected again give the positions {0, 2} and {1}, so the order on screen can differ from
// the flat order.
std::vector<Group> groups(const std::vector<Hit>& results) {
    std::vector<Group> out;
    for (std::size_t index = 0; index < results.size(); ++index) {
        const std::string& path = results[index].path;
        auto group = std::find_if(out.begin(), out.end(),
                                  [&path](const Group& each) { return each.path == path; });
        if (group == out.end()) {
            out.push_back({path, {}});
            // Adding a group can move the vector's storage, so the iterator is taken anew from the
            // end.
            group = std::prev(out.end());
        }
        group->positions.push_back(index);
    }
    return out;
}

std::optional<std::size_t> position(const std::vector<Hit>& results, std::string_view id) {
    const auto found = std::find_if(results.begin(), results.end(),
                                    [id](const Hit& hit) { return hit.id == id; });
    if (found == results.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - results.begin());
}

// With 3 hits, a step of +1 from 2 stays at 2 and a step of -1 from 0 stays at 0. A highlight of 9
// left from a longer list comes back to 2. The empty list is handled first, since the upper bound
// would otherwise be -1.
int moved(int highlighted, int step, std::size_t count) {
    if (count == 0) {
        return highlighted;
    }
    return std::min(static_cast<int>(count) - 1, std::max(0, highlighted + step));
}

std::optional<Hit> highlightedHit(const std::vector<Hit>& results, int highlighted) {
    if (highlighted < 0 || static_cast<std::size_t>(highlighted) >= results.size()) {
        return std::nullopt;
    }
    // The hit is returned as a copy, so it stays usable after the list is computed anew.
    return results[static_cast<std::size_t>(highlighted)];
}

Opening opening(const Hit& hit, const ServiceCatalog& catalog) {
    Opening out;
    switch (hit.destination.kind) {
        case Destination::Kind::vaultItem:
            out.kind = Opening::Kind::vaultItem;
            out.itemID = hit.destination.id;
            break;
        case Destination::Kind::project:
            out.kind = Opening::Kind::project;
            out.projectName = hit.destination.text;
            break;
        case Destination::Kind::provider:
        case Destination::Kind::resource:
            // A resource opens its provider's page; the resource itself is not a page.
            if (auto provider = catalog.provider(hit.destination.text)) {
                // The kind is set only once the provider is found; otherwise it keeps its default,
                // `nothing`.
                out.kind = Opening::Kind::provider;
                out.provider = std::move(provider);
            }
            break;
    }
    return out;
}

std::string emptyText(std::string_view query) {
    if (query.empty()) {
        return std::string(idleText);
    }
    return "Nothing matches \u201C" + std::string(query) + "\u201D.";
}

std::string rowAccessibleName(const Hit& hit) {
    return hit.title + ", " + hit.kindLabel + ", in " + hit.path;
}

// Built from the hit's id and not its position, so a row keeps its identifier when a new list puts
// it elsewhere.
std::string rowIdentifier(const Hit& hit) {
    return "palette." + hit.id;
}

}  // namespace quorvane::GlobalSearchContent
