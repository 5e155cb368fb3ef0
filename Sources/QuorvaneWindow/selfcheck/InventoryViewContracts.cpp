// The resources module over a cached inventory built in memory: its sections in provider
// title order, which empty state wins under filters and searches, which rows are offered a
// bind and why the others are not, and what the palette finds.
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneCore/inventory/InventoryRecords.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/projections/ResourceInventoryProjections.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

// Fills a document with connections, bindings, cached resources and refresh rows, then checks what
// the resources page and the palette search make of it. InventoryWorld's constructor prepares the
// document and normalizes it at the end; page() then projects it at a fixed time under optional
// filters. The four checks cover section order, the choice between empty messages, bind offers and
// search hits. Each builds its own constant world, so none can disturb another.
constexpr std::string_view inventorySuite = "BL-092 resources module";

void inventoryCheck(bool holds, std::string_view message) {
    AppSelfTests::check(holds, inventorySuite, message);
}

void inventoryGuard(bool holds, std::string_view message) {
    AppSelfTests::require(holds, inventorySuite, message);
}

// Gives readable, repeatable ids: 20 becomes 00000000-0000-4000-8000-000000000020. The buffer
// holds the 36 characters and the terminating zero. The number must not be negative, since a sign
// would land among the digits and the parsed result is dereferenced untested.
UUID inventoryID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// With no argument this is the present moment of these checks, 12:00:00Z. Negative seconds lie
// before it, so -600 is 11:50:00Z, and 3600 is 13:00:00Z.
Date inventoryAt(std::int64_t seconds = 0) {
    return *platform::parseISO8601("2026-09-10T12:00:00Z") + std::chrono::seconds(seconds);
}

// A website project whose production environment binds a GitHub repository and a
// Cloudflare zone, a bound but never refreshed Vercel connection and an unbound Amazon Web
// Services one. GitHub has a repository cached; Cloudflare a zone's DNS record.
struct InventoryWorld {
    // Numbers are grouped to avoid clashes: 1 to 3 for the project and its environments, 10 to 13
    // for connections, and 20 to 22 for the bindings made in the constructor.
    QuorvaneMetadata document;
    UUID project = inventoryID(1);
    UUID production = inventoryID(2);
    UUID staging = inventoryID(3);
    UUID github = inventoryID(10);
    UUID cloudflare = inventoryID(11);
    UUID vercel = inventoryID(12);
    UUID aws = inventoryID(13);

    InventoryWorld() {
        Project website;
        website.id = project;
        website.name = "Website";
        website.createdAt = inventoryAt(-86400);
        document.projects.push_back(website);
        for (const auto& [id, name] : {std::pair{production, "Production"}, std::pair{staging, "Staging"}}) {
            Environment environment;
            environment.id = id;
            environment.projectID = project;
            environment.name = name;
            environment.createdAt = inventoryAt(-86400);
            document.environments.push_back(environment);
        }
        // The connections are added in an order that differs from their provider titles, Amazon
        // Web Services coming last. The ordering check can thus tell sorted sections from ones
        // left in document order.
        connect(github, Provider::github, "octo-org");
        connect(cloudflare, Provider::cloudflare, "Cloudflare main");
        connect(vercel, Provider::vercel, "Vercel team");
        connect(aws, Provider::aws, "aws prod");

        ProviderResourceScope repository;
        repository.kind = ProviderResourceScopeKind::githubRepository;
        repository.repository = "octo/site";
        repository.label = "octo/site";
        bind(20, github, {Operation::githubListRepositories}, repository);
        ProviderResourceScope zone;
        zone.kind = ProviderResourceScopeKind::cloudflareZone;
        // The same identifier is given as the parent of the cached DNS record below. The two must
        // stay equal, or the record no longer lives in the zone that is bound to production.
        zone.zoneID = "0123456789abcdef0123456789abcdef";
        zone.label = "marketing-zone";
        bind(21, cloudflare, {Operation::cloudflareDNSRecordList}, zone);
        // Vercel gets a binding but neither a refresh row nor a resource, which puts its section
        // in the never refreshed state. Amazon Web Services gets no binding at all.
        bind(22, vercel, {Operation::vercelListProjects}, std::nullopt);

        // The id matches the bound repository, while the display name adds "marketing". That word
        // lets the palette find this row by its name and the DNS record by its zone.
        cache(github, Provider::github, ResourceKind::repository, "octo/site", "octo/site-marketing",
              std::nullopt);
        cache(cloudflare, Provider::cloudflare, ResourceKind::dnsRecord, "rec1", "www",
              ResourceParent{ResourceParent::Kind::zone, "0123456789abcdef0123456789abcdef",
                             "marketing-zone"});
        // Each refresh row holds two times ten seconds apart, the later one equal to the time
        // given to the cached records. GitHub and Cloudflare get such rows; the other two
        // connections do not.
        document.inventoryRefreshes.push_back(
            {UUID::random(), github, inventoryAt(-600), inventoryAt(-590), {}});
        document.inventoryRefreshes.push_back(
            {UUID::random(), cloudflare, inventoryAt(-600), inventoryAt(-590), {}});
        // Normalizing works on the finished document, so it has to stay after the last row is
        // added; rows added later would miss it.
        ResourceInventory::normalize(document);
    }

    void connect(const UUID& id, Provider provider, std::string label) {
        Connection row;
        row.id = id;
        row.provider = provider;
        row.label = std::move(label);
        row.vaultItemID = UUID::random();
        row.state = ConnectionState::verified;
        document.connections.push_back(row);
    }

    // Places the binding in production whatever the connection. Staging therefore has no bindings,
    // which the environment filter check relies on.
    void bind(int n, const UUID& connection, std::set<Operation> operations,
              std::optional<ProviderResourceScope> scope) {
        Binding row;
        row.id = inventoryID(n);
        row.projectID = project;
        row.environmentID = production;
        row.connectionID = connection;
        row.allowedOperations = std::move(operations);
        row.resourceScope = std::move(scope);
        document.bindings.push_back(row);
    }

    // Takes the id before the name, while ResourceRecord::make wants the name first; both are
    // text, so a swap would still compile. Making a record can fail, and the guard reports that
    // before the result is dereferenced.
    void cache(const UUID& connection, Provider provider, ResourceKind kind, std::string_view id,
               std::string name, std::optional<ResourceParent> parent) {
        const std::optional<ResourceRecord> made =
            ResourceRecord::make(connection, provider, kind, name, id, parent, std::nullopt, {},
                                 inventoryAt(-590), inventoryAt(3600));
        inventoryGuard(made.has_value(), "a fixture resource record could not be made");
        document.resources.push_back(*made);
    }

    // With no arguments this is the whole module, unfiltered. Each argument narrows the page by
    // one filter, and the time is fixed so that ages do not change between runs.
    ResourcesModuleProjection page(std::optional<Provider> provider = std::nullopt,
                                   std::string_view query = "",
                                   std::optional<UUID> environment = std::nullopt) const {
        return ResourcesModuleProjection(document, inventoryAt(), std::nullopt, environment, provider,
                                         query);
    }
};

std::vector<std::string> sectionTitles(const ResourcesModuleProjection& page) {
    std::vector<std::string> titles;
    for (const ResourceProviderSection& section : page.sections) {
        titles.push_back(section.providerTitle());
    }
    return titles;
}

// Returns a pointer into the page's own sections, so the page must outlive it; callers keep the
// page in a named variable. It is null when the provider has no section, and callers guard against
// that before reading it.
const ResourceProviderSection* sectionOf(const ResourcesModuleProjection& page, Provider provider) {
    for (const ResourceProviderSection& section : page.sections) {
        if (section.provider == provider) {
            return &section;
        }
    }
    return nullptr;
}

}  // namespace

// Compares section titles with the sorted list, then checks that rows follow their sections and
// that a provider filter leaves that provider's section alone.
void InventoryViewContracts::ordering() {
    const InventoryWorld world;
    const ResourcesModuleProjection page = world.page();
    const std::vector<std::string> titles = sectionTitles(page);
    inventoryCheck(titles == std::vector<std::string>{"Amazon Web Services", "Cloudflare", "GitHub", "Vercel"},
                   "the resources sections are not in provider-title order: " + listed(titles));
    // The fixture caches one repository and one DNS record, so both the count and the flattened
    // rows must come to 2.
    inventoryCheck(page.totalMatching == 2 && page.allRows().size() == 2,
                   "the resources module does not list every cached resource once");
    // The Amazon Web Services section comes first but has no rows, so the first row overall
    // belongs to Cloudflare.
    inventoryCheck(page.allRows().front().provider == Provider::cloudflare,
                   "the rows do not follow their sections' order");
    const ResourcesModuleProjection onlyGitHub = world.page(Provider::github);
    inventoryCheck(sectionTitles(onlyGitHub) == std::vector<std::string>{"GitHub"},
                   "the provider filter kept another provider's section");
}

// Checks which message wins when several would fit. Having no connection outranks a search, and so
// do a missing binding and a missing first refresh. The search is named once those are out of the
// way.
void InventoryViewContracts::emptyStatePrecedence() {
    const ResourcesModuleProjection nothing(QuorvaneMetadata{}, inventoryAt(), std::nullopt, std::nullopt,
                                            std::nullopt, "");
    // Calling rfind with position 0 can match at the start alone, so comparing its result with 0
    // is a prefix test and the rest of the message may vary.
    inventoryCheck(nothing.isEmpty() && nothing.emptyMessage().rfind("Connect a provider in Services", 0) == 0,
                   "with no connection the module does not say to connect a provider");
    const ResourcesModuleProjection searchedNothing(QuorvaneMetadata{}, inventoryAt(), std::nullopt,
                                                    std::nullopt, std::nullopt, "www");
    inventoryCheck(searchedNothing.emptyMessage().rfind("Connect a provider in Services", 0) == 0,
                   "a search over no connection hides that nothing is connected");

    const InventoryWorld world;
    // The query has spaces and a line break around it and matches no fixture resource. Connections
    // exist this time, so the page message may speak of the search.
    const ResourcesModuleProjection searched = world.page(std::nullopt, "  zzz \n");
    inventoryCheck(searched.isFiltered && searched.isEmpty() &&
                       searched.emptyMessage() == "No resource matches this search.",
                   "a search that matches nothing does not say so");
    const ResourcesModuleProjection page = world.page();
    const ResourceProviderSection* aws = sectionOf(page, Provider::aws);
    const ResourceProviderSection* vercel = sectionOf(page, Provider::vercel);
    inventoryGuard(aws != nullptr && vercel != nullptr, "a connection's section is missing");
    // The flag passed to emptyMessage says whether the page is filtered. Getting equal texts for
    // both values shows that a search does not hide the need for a binding.
    inventoryCheck(aws->hasNoRefreshableBinding && !aws->canRefresh &&
                       aws->emptyMessage(true) == aws->emptyMessage(false) &&
                       contains(aws->emptyMessage(false), "Bind this Amazon Web Services connection"),
                   "an unbound connection's section does not ask for a binding first, search or not");
    inventoryCheck(!vercel->lastRefreshedAt && vercel->emptyMessage(true) == vercel->emptyMessage(false) &&
                       vercel->emptyMessage(false).rfind("Not refreshed yet.", 0) == 0,
                   "a never-refreshed section does not say it was never refreshed, search or not");
    // "octo" occurs in the GitHub repository but not in the Cloudflare record or its zone. The
    // Cloudflare section must remain on the page with no rows, so that it can explain itself.
    const ResourcesModuleProjection searchedWorld = world.page(std::nullopt, "octo");
    const ResourceProviderSection* cloudflare = sectionOf(searchedWorld, Provider::cloudflare);
    inventoryGuard(cloudflare != nullptr, "the searched page lost the cloudflare section");
    inventoryCheck(cloudflare->rows.empty() &&
                       cloudflare->emptyMessage(searchedWorld.isFiltered) ==
                           "No Cloudflare resource matches this search.",
                   "a refreshed section without a match does not name the search");
    // The same section asked as if there were no search: with the connection bound and refreshed,
    // having no rows now reads as the provider's own answer.
    inventoryCheck(cloudflare->emptyMessage(false) == "Cloudflare reported no resources for this connection.",
                   "a refreshed section with nothing does not say the provider reported nothing");
}

// Looks at one row that can be bound and one that cannot, then at where a resource counts as
// bound.
void InventoryViewContracts::offers() {
    const InventoryWorld world;
    const ResourcesModuleProjection page = world.page();
    std::optional<ResourceModuleRow> repository;
    std::optional<ResourceModuleRow> record;
    // The rows are copied into the optionals, so they stay usable after the loop whatever
    // allRows() returns. The guard below covers a kind that was not found.
    for (const ResourceModuleRow& row : page.allRows()) {
        if (row.kind == ResourceKind::repository) {
            repository = row;
        } else if (row.kind == ResourceKind::dnsRecord) {
            record = row;
        }
    }
    inventoryGuard(repository && record, "the fixture's repository or dns record row is missing");
    inventoryCheck(repository->bindable && !repository->unbindableReason(),
                   "a repository is not offered a bind");
    inventoryCheck(!record->bindable, "a dns record is offered a bind although no binding can be scoped to it");
    inventoryCheck(record->unbindableReason() ==
                       std::optional<std::string>("A DNS record is not a container a binding can be "
                                                  "scoped to. Bind the zone it lives in instead."),
                   "a dns record's refusal does not name the zone to bind instead");
    // The record cannot be bound itself, yet it still shows a binding, because the zone it lives
    // in is bound to production.
    inventoryCheck(record->boundLabel() == std::optional<std::string>("Bound to Production"),
                   "a bound resource does not say where it is bound");
    // The staging environment exists but has no bindings, so filtering by it must leave no rows.
    const ResourcesModuleProjection staging = world.page(std::nullopt, "", world.staging);
    inventoryCheck(staging.allRows().empty(), "the environment filter kept resources bound elsewhere");
}

// Runs the palette search over the same document and checks its order, wording, ids and limits.
void InventoryViewContracts::paletteSource() {
    const InventoryWorld world;
    // The spaces around the word must not prevent a match. It occurs in the repository's name and
    // in the label of the record's zone, so two hits are expected.
    const std::vector<ResourceSearchHit> hits =
        ResourceGlobalSearch::hits(world.document, " marketing ", inventoryAt(), ResourceGlobalSearch::maximumHits);
    inventoryGuard(hits.size() == 2, "the palette did not find both marketing resources");
    // GitHub was cached first, so finding Cloudflare in front shows that hits follow the page's
    // title order rather than the order of caching.
    inventoryCheck(hits[0].provider == Provider::cloudflare && hits[1].provider == Provider::github,
                   "the palette's hits do not follow the resources module's order");
    inventoryCheck(hits[0].title == "www" && hits[0].path == "SERVICES \u203a CLOUDFLARE \u203a DNS RECORDS",
                   "a hit found by its zone does not show the record and its path");
    inventoryCheck(hits[0].id == "resource-" + hits[0].resourceID.toString(),
                   "a palette hit's id does not name its resource");
    inventoryCheck(hits[1].detail() == "GitHub \u00b7 bound to Production",
                   "a palette hit's detail does not name its provider and binding");
    // Blank text must give no hits rather than list everything, and a text of 129 characters must
    // give none either.
    inventoryCheck(ResourceGlobalSearch::hits(world.document, " \t ", inventoryAt(), 20).empty() &&
                       ResourceGlobalSearch::hits(world.document, std::string(129, 'w'), inventoryAt(), 20).empty(),
                   "the palette searched a blank or over-long text");
    // The same word finds two resources above, so a limit of 1 has to cut the list.
    inventoryCheck(ResourceGlobalSearch::hits(world.document, "marketing", inventoryAt(), 1).size() == 1,
                   "the palette went past its limit");
}

}  // namespace quorvane
