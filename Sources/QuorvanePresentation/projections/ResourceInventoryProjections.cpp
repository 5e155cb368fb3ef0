/*
 * Builds what the owner reads about cached provider resources: a page with sections by connection,
 * a card for one project environment, and hits for the search palette. The page's constructor runs
 * the inventory search once, joins the rows it returns with the document's records, connections
 * and environment names, and files them into sections; the label and message methods then work
 * from the stored fields. The environment card and the palette construct that same page, narrowed
 * by an environment or a query, and take its flattened rows, so a change to how the page picks or
 * orders rows reaches both. Whether a refresh may run is settled against the `now` given at
 * construction and does not move afterwards.
 */
#include "QuorvanePresentation/projections/ResourceInventoryProjections.hpp"

#include "QuorvanePresentation/projections/ProjectionText.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {
namespace {

namespace text = platform::text;

std::string lowerASCII(std::string value) {
    // The cast to unsigned char matters: std::tolower is undefined for a negative value, which a
    // plain char can hold for the bytes of non-ASCII text.
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value;
}

std::string abbreviated(Date moment) {
    return platform::localMoment(moment, platform::LocalDatePart::mediumDateAndShortTime);
}

}  // namespace

// Splits the key at underscores, recases each piece and joins the pieces with single spaces.
// Letters after the first of a word are lowered, so "_DNS__record" reads "Dns Record": the leading
// and the doubled underscore each meet an empty piece, which adds nothing.
std::string ResourceAttribute::label() const {
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&] {
        if (piece.empty())
            return;
        bool wordStart = true;
        for (char& c : piece) {
            const auto byte = static_cast<unsigned char>(c);
            // A space inside a piece also begins a word, so "zone name_id" reads "Zone Name Id".
            if (c == ' ') {
                wordStart = true;
                continue;
            }
            c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
            wordStart = false;
        }
        pieces.push_back(piece);
        piece.clear();
    };
    for (char c : key) {
        if (c == '_')
            flush();
        else
            piece += c;
    }
    // The last piece has no underscore after it to flush it; without this call "created_on" would
    // read only "Created".
    flush();
    return text::joined(pieces, " ");
}

// An operation name that Operation::from does not recognise is shown as recorded, so the failure's
// message still reaches the owner.
std::string ResourceRefreshFailure::line() const {
    if (const auto known = Operation::from(operation)) {
        std::string kind = lowerASCII(quorvane::label(known->taxonomy().resource));
        // "repository" reads "repositories", not "repositorys"; every other label takes "s".
        const bool consonantY = kind.size() >= 2 && kind.back() == 'y' &&
                                std::string_view("aeiou").find(kind[kind.size() - 2]) ==
                                    std::string_view::npos;
        // The plural "s" is added in the return below, so only the "y" changes here: "repository"
        // becomes "repositorie", then "repositories". A vowel before the "y" leaves the word
        // alone, as in "gateway" and "gateways".
        if (consonantY) {
            kind.replace(kind.size() - 1, 1, "ie");
        }
        return known->verbLabel() + " " + kind + "s — " + message;
    }
    return operation + ": " + message;
}

// `row` and `record` must describe the same resource, since the fields are taken from both: the
// provider, connection and kind from the record, the rest from the search's row. The page's
// constructor ensures this by looking the record up by the row's id.
ResourceModuleRow::ResourceModuleRow(const InventoryRow& row, const ResourceRecord& record,
                                     const std::map<UUID, std::string>& environmentNames)
    : id(row.id),
      provider(record.provider),
      connectionID(record.connectionID),
      connectionLabel(row.connectionLabel),
      kind(record.kind),
      name(row.name),
      providerResourceID(row.providerResourceID),
      parent(row.parent),
      region(row.region),
      fetchedAt(row.fetchedAt),
      isStale(row.isStale),
      boundEnvironmentIDs(row.boundEnvironmentIDs),
      bindable(row.bindable) {
    for (const auto& [key, value] : row.attributes)
        attributes.push_back({key, value});
    // An environment id with no name in the map stays in boundEnvironmentIDs but adds no name, so
    // the two lists can differ in length and must not be paired by index.
    for (const auto& environmentID : boundEnvironmentIDs) {
        if (const auto found = environmentNames.find(environmentID);
            found != environmentNames.end()) {
            boundEnvironmentNames.push_back(found->second);
        }
    }
}

// The hit list shows this label too, while openingPhrase takes the kind's general label and so
// does not carry the Render wording.
std::string ResourceModuleRow::kindLabel() const {
    if (provider == Provider::render && kind == ResourceKind::deploymentProject)
        return "Service";
    return quorvane::label(kind);
}

// Runs from the container to the resource: parent, region, then the provider's id. The id is added
// unconditionally, so a row with neither parent nor region still has a part to show.
std::string ResourceModuleRow::detail() const {
    std::vector<std::string> parts;
    if (parent)
        parts.push_back(*parent);
    if (region)
        parts.push_back(*region);
    parts.push_back(providerResourceID);
    return text::joined(parts, " · ");
}

std::optional<std::string> ResourceModuleRow::staleLabel() const {
    if (!isStale)
        return std::nullopt;
    return "Stale · last seen " + abbreviated(fetchedAt);
}

// Depends on the resolved names, not the ids: a row whose bound environments are all absent from
// the name map gets no label.
std::optional<std::string> ResourceModuleRow::boundLabel() const {
    if (boundEnvironmentNames.empty())
        return std::nullopt;
    return "Bound to " + text::joined(boundEnvironmentNames, ", ");
}

std::optional<std::string> ResourceModuleRow::unbindableReason() const {
    if (bindable)
        return std::nullopt;
    return openingPhrase(kind) + " is not a container a binding can be scoped to. Bind the " +
           parentContainerLabel() + " it lives in instead.";
}

// Takes the first word of the parent text as the container's kind, lowered to fit mid-sentence.
// For "  Site blog", start is 2 and end is 6, so four characters are cut and "site" is returned. A
// parent of one word is taken to its end, and a missing or all-space parent gives the generic
// "container".
std::string ResourceModuleRow::parentContainerLabel() const {
    if (!parent)
        return "container";
    const auto start = parent->find_first_not_of(' ');
    if (start == std::string::npos)
        return "container";
    const auto end = parent->find(' ', start);
    return lowerASCII(parent->substr(start, end == std::string::npos ? end : end - start));
}

// article returns "a" or "an", so there is a first character to raise. An empty article would make
// opening[0] unusable as a letter.
std::string ResourceModuleRow::openingPhrase(ResourceKind kind) {
    std::string opening = article(kind);
    opening[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(opening[0])));
    return opening + " " + quorvane::label(kind);
}

// The kinds that take "an" are listed by hand rather than worked out from their labels. A new kind
// falls to "a" unless it is added here, and the compiler does not point it out because of the
// default.
std::string ResourceModuleRow::article(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::account:
        case ResourceKind::environmentVariable:
        case ResourceKind::organization:
        case ResourceKind::actionsSecret:
        case ResourceKind::apiToken:
            return "an";
        default:
            return "a";
    }
}

// The test for at least one record keeps a refreshed connection with nothing cached from counting
// as wholly stale, since 0 equals 0. With three records, three stale ones ask for a refresh and
// two do not.
bool ResourceProviderSection::needsRefresh() const {
    return !lastRefreshedAt || refreshInterrupted || !failures.empty() ||
           (recordCount >= 1 && staleCount == recordCount);
}

std::string ResourceProviderSection::lastRefreshedLabel() const {
    if (!lastRefreshedAt)
        return "Never refreshed";
    return "Refreshed " + abbreviated(*lastRefreshedAt);
}

// The missing binding is told first because waiting would not lift it. The time is given only when
// canRefresh is false and a next moment is known; seconds are shown because the wait may be
// shorter than a minute.
std::optional<std::string> ResourceProviderSection::refreshDisabledReason() const {
    if (hasNoRefreshableBinding) {
        return "No binding allows a read that would list " + providerTitle() +
               " resources. Bind this connection to a project environment first.";
    }
    if (canRefresh || !nextRefreshAllowedAt)
        return std::nullopt;
    return "Refreshed moments ago. Available again " +
           platform::localMomentWithPattern(*nextRefreshAllowedAt, "HH:mm:ss") + ".";
}

// The order of the checks picks the most basic cause: no usable binding, then never refreshed,
// then a search that matched nothing, and only then what the last refresh brought. A filtered page
// therefore still says "Not refreshed yet" for a connection that was never read. The section does
// not know whether the page is filtered, so the caller passes it in.
std::string ResourceProviderSection::emptyMessage(bool isFiltered) const {
    if (hasNoRefreshableBinding) {
        return "Bind this " + providerTitle() +
               " connection to a project environment, then refresh to see what it can reach.";
    }
    if (!lastRefreshedAt) {
        return "Not refreshed yet. Refresh to list the " + providerTitle() +
               " resources this connection can see. Nothing is fetched until you ask.";
    }
    if (isFiltered)
        return "No " + providerTitle() + " resource matches this search.";
    if (failures.empty())
        return providerTitle() + " reported no resources for this connection.";
    return "Every " + providerTitle() +
           " read failed on the last refresh, so nothing could be listed.";
}

ResourcesModuleProjection::ResourcesModuleProjection(const QuorvaneMetadata& document, Date now,
                                                     const std::optional<UUID>& project,
                                                     const std::optional<UUID>& environment,
                                                     const std::optional<Provider>& provider,
                                                     std::string_view query) {
    InventoryQuery search;
    // Trimming comes before the emptiness test, so a query of spaces counts as no search.
    // Narrowing by project, environment or provider does not set isFiltered either; only text
    // does.
    search.text = text::trimmed(query);
    isFiltered = !search.text.empty();
    search.projectID = project;
    search.environmentID = environment;
    search.provider = provider;
    // The rows are bounded by this limit, while the totals copied from the page at the end may
    // count resources beyond the rows listed.
    search.limit = InventoryQuery::maximumLimit;
    const InventoryPage page = ResourceInventory::search(search, document, now);

    // These maps point into `document` and live only as long as this constructor; what the
    // sections keep is copied out of them. If an id occurred twice, emplace would keep the first
    // entry.
    std::map<UUID, const ResourceRecord*> records;
    for (const auto& record : document.resources)
        records.emplace(record.id, &record);
    std::map<UUID, std::string> environmentNames;
    for (const auto& each : document.environments)
        environmentNames.emplace(each.id, shownName(each.name));
    std::map<UUID, const Connection*> connections;
    for (const auto& connection : document.connections)
        connections.emplace(connection.id, &connection);

    // Rows keep the search's order within their connection. A row whose record is not in the
    // document is dropped, since its provider, connection and kind come from that record.
    std::map<UUID, std::vector<ResourceModuleRow>> groups;
    for (const auto& row : page.rows) {
        const auto record = records.find(row.id);
        if (record == records.end())
            continue;
        ResourceModuleRow built(row, *record->second, environmentNames);
        groups[built.connectionID].push_back(std::move(built));
    }

    // Sections follow the search's connection list rather than the groups, so a connection without
    // a matching row still gets a section, with its refresh state and its own empty message.
    for (const auto& status : page.connections) {
        const auto connection = connections.find(status.id);
        if (connection == connections.end())
            continue;
        ResourceProviderSection section;
        section.id = status.id;
        section.provider = connection->second->provider;
        section.connectionLabel = shownName(connection->second->label);
        if (auto group = groups.find(status.id); group != groups.end()) {
            section.rows = std::move(group->second);
        }
        section.recordCount = status.recordCount;
        section.staleCount = status.staleCount;
        section.lastRefreshedAt = status.lastRefreshedAt;
        section.refreshInterrupted = status.refreshInterrupted;
        section.hasNoRefreshableBinding = status.hasNoRefreshableBinding;
        // Only outcomes that carry a failure are kept, because needsRefresh and emptyMessage read
        // an empty list as no failed read.
        for (const auto& outcome : status.failures) {
            if (!outcome.failure)
                continue;
            section.failures.push_back({outcome.operation, *outcome.failure});
        }
        section.nextRefreshAllowedAt = ResourceInventory::nextRefreshAllowed(status.id, document);
        // Needs nextRefreshAllowedAt set just above. The boundary counts as allowed: with a next
        // moment of 12:00:30, `now` at 12:00:30 may refresh and 12:00:29 may not.
        section.canRefresh =
            !section.hasNoRefreshableBinding &&
            (!section.nextRefreshAllowedAt || *section.nextRefreshAllowedAt <= now);
        section.firstPageOnly = status.firstPageOnly.value_or(false);
        sections.push_back(std::move(section));
    }
    totalMatching = page.totalMatching;
    staleCount = page.staleCount;
    refreshNeeded = page.refreshNeeded;
}

// Returns copies, section after section, so the order is by connection first and the search's
// order only within each one.
std::vector<ResourceModuleRow> ResourcesModuleProjection::allRows() const {
    std::vector<ResourceModuleRow> rows;
    for (const auto& section : sections)
        rows.insert(rows.end(), section.rows.begin(), section.rows.end());
    return rows;
}

// True both without sections and with sections that hold no rows; emptyMessage tells the two
// apart.
bool ResourcesModuleProjection::isEmpty() const {
    for (const auto& section : sections) {
        if (!section.rows.empty())
            return false;
    }
    return true;
}

// Adds one title per section in page order, so a provider with two connections in need can appear
// twice.
std::vector<std::string> ResourcesModuleProjection::providersNeedingRefresh() const {
    std::vector<std::string> titles;
    for (const auto& section : sections) {
        if (section.needsRefresh())
            titles.push_back(section.providerTitle());
    }
    return titles;
}

std::vector<DashboardMetric> ResourcesModuleProjection::metrics() const {
    const auto providers = static_cast<std::int64_t>(sections.size());
    return {
        {"Resources", totalMatching,
         totalMatching != 0 ? "Across " + counted(providers, "connected provider")
                            : std::string("Nothing cached yet")},
        {"Providers", providers,
         providers > 0 ? "Refreshed on demand, never polled" : "No connection is bound yet"},
        {"Stale", staleCount,
         staleCount != 0 ? "Refresh to check them against the provider"
                         : "Everything cached is current"},
    };
}

// Having no section is checked before the filter, since no change of search text would help an
// owner with nothing connected.
std::string ResourcesModuleProjection::emptyMessage() const {
    if (sections.empty()) {
        return "Connect a provider in Services and bind it to a project environment. Quorvane "
               "then lists what that provider already has — projects, sites, domains, DNS "
               "records — so you can bind one instead of creating another.";
    }
    if (isFiltered)
        return "No resource matches this search.";
    return "Nothing cached yet. Refresh a provider to list what it can see. Quorvane never "
           "polls: a refresh happens only when you ask.";
}

// The placeholder name stands when the document has no environment with this id. The rest is still
// gathered by id, so tokens recorded for a removed environment remain listed.
EnvironmentResourcesProjection::EnvironmentResourcesProjection(const QuorvaneMetadata& document,
                                                               const UUID& environmentID, Date now)
    : environmentID(environmentID), environmentName("(removed environment)") {
    for (const auto& environment : document.environments) {
        if (environment.id != environmentID)
            continue;
        environmentName = shownName(environment.name);
        isProduction = environment.isProduction();
        break;
    }
    const ResourcesModuleProjection module(document, now, std::nullopt, environmentID, std::nullopt,
                                           "");
    rows = module.allRows();
    staleCount = module.staleCount;

    // Only the items holding this environment's tokens are looked up.
    std::set<UUID> named;
    for (const auto& resource : document.provisionedResources) {
        if (resource.environmentID == environmentID)
            named.insert(resource.vaultItemID);
    }
    std::map<UUID, std::string> labels;
    if (!named.empty()) {
        for (const auto& item : document.vaultItems) {
            if (named.contains(item.id))
                labels.emplace(item.id, shownName(item.label));
        }
    }
    for (const auto& resource : document.provisionedResources) {
        if (resource.environmentID != environmentID)
            continue;
        // A token whose vault item is gone is still listed, only without a label.
        std::optional<std::string> label;
        if (const auto found = labels.find(resource.vaultItemID); found != labels.end()) {
            label = found->second;
        }
        provisioned.emplace_back(resource, label);
    }
    // Tokens created at the same moment keep the document's order, so the card does not reshuffle
    // them between builds.
    std::stable_sort(provisioned.begin(), provisioned.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
}

// Parts with nothing to count are left out: no rows, one token and nothing stale reads "1 created
// by Quorvane". The first part counts the listed rows, while the stale count may reach beyond
// them.
std::string EnvironmentResourcesProjection::summary() const {
    if (isEmpty())
        return "No resources bound yet";
    std::vector<std::string> parts;
    if (!rows.empty())
        parts.push_back(counted(static_cast<std::int64_t>(rows.size()), "resource"));
    if (!provisioned.empty()) {
        parts.push_back(std::to_string(provisioned.size()) + " created by Quorvane");
    }
    if (staleCount > 0)
        parts.push_back(std::to_string(staleCount) + " stale");
    return text::joined(parts, " · ");
}

std::string EnvironmentResourcesProjection::emptyMessage() const {
    // A resource, not a binding: the environment's bindings are listed beside this, and
    // "nothing is bound" would deny them.
    return "No resource is bound to " + environmentName +
           " yet. Open a connected service's Resources tab, pick a resource and choose Bind to "
           "environment, or let an agent ask Quorvane for one — either way you approve it here.";
}

// The provider's title is the one part that does not depend on the row's state, so the text starts
// with it, as in "<provider> · bound to Staging, Preview · stale".
std::string ResourceSearchHit::detail() const {
    std::vector<std::string> parts{providerTitle()};
    if (!boundEnvironmentNames.empty()) {
        parts.push_back("bound to " + text::joined(boundEnvironmentNames, ", "));
    }
    if (isStale)
        parts.push_back("stale");
    return text::joined(parts, " · ");
}

std::string ResourceGlobalSearch::kindHeading(ResourceKind kind) {
    return pluralKindHeading(kind);
}

std::vector<ResourceSearchHit> ResourceGlobalSearch::hits(const QuorvaneMetadata& document,
                                                          std::string_view typed, Date now,
                                                          std::size_t limit) {
    const std::string query = text::trimmed(typed);
    // The blank text must stop here, because the page takes an empty query as no filter and would
    // list resources instead of matching them. The length is counted in bytes after trimming: 128
    // are searched, 129 are not, and a letter outside ASCII uses up more than one.
    if (query.empty() || query.size() > maximumTextBytes || limit == 0)
        return {};
    const ResourcesModuleProjection module(document, now, std::nullopt, std::nullopt, std::nullopt,
                                           query);
    std::vector<ResourceSearchHit> found;
    for (const auto& row : module.allRows()) {
        // The limit cuts the flattened list, so earlier sections fill it first: with a limit of 20
        // and 25 matches in the first section, later sections add no hit.
        if (found.size() >= limit)
            break;
        // The values are matched to ResourceSearchHit's fields by position, so reordering those
        // fields means reordering this list. The path uses the kind's heading, while the label
        // after it is the row's own and can read "Service" for Render.
        found.push_back({"resource-" + row.id.toString(), row.id, row.name,
                         "SERVICES › " + text::uppercased(row.providerTitle()) + " › " +
                             text::uppercased(kindHeading(row.kind)),
                         row.kindLabel(), row.provider, row.connectionID, row.isStale,
                         row.boundEnvironmentNames});
    }
    return found;
}

}  // namespace quorvane
