/*
 * Checks how route strings, a catalog and the launch environment decide which services page opens,
 * what it is headed with, which providers it lists and whether a connect panel starts open. Most
 * tests run against a small catalog built here, whose names, order and tags are chosen so that
 * each listing rule changes the result; a few use the compiled catalog to tie the rules to real
 * entries. The last tests follow the whole path: variables are read into a launch route, and the
 * route and a catalog give the starting page, detail or panel. Connections and panel requests are
 * made by hand, with no store behind them.
 */
#include "QuorvanePresentation/navigation/ServicesDestinations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace services_destinations_tests {

using Destination = ServicesDestination;
using Purpose = ConnectPanelPurpose;

// Gives a fixed id for a small number, so that two calls with the same number compare equal:
// uuid(1) ends in 000000000001. The number must not be negative, since a minus sign would take the
// place of a digit.
UUID uuid(int n) {
    // Room for the 36 characters of the text form and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    // The result is dereferenced without a check, so the format above has to stay a valid id.
    return *UUID::parse(text);
}

// Fills the fields that the listing rules look at. Tags, regions and the secret manager flag stay
// at their defaults until a test sets them.
CatalogProvider row(std::string id, std::string name, CatalogAvailability availability,
                    CatalogCategoryID category = CatalogCategoryID::build) {
    CatalogProvider provider;
    // Copied and not moved, because the id is used again for the summary. The search test relies
    // on that text.
    provider.id = id;
    provider.name = std::move(name);
    provider.summary = "Summary of " + id;
    provider.serviceType = "Service";
    provider.availability = availability;
    provider.category = category;
    return provider;
}

// A small catalog whose order and names make every rule of the list visible.
ServiceCatalog catalog() {
    ServiceCatalog catalog;
    CatalogProvider zed = row("zed", "Zed", CatalogAvailability::requested);
    // Written in lower case on purpose: sorting by raw characters would put "beta" after "Twin",
    // while ignoring case puts it right after "Alpha".
    CatalogProvider beta =
        row("beta", "beta", CatalogAvailability::available, CatalogCategoryID::deploy);
    beta.tags = {DiscoveryTag::payments};
    CatalogProvider vault =
        row("vaulty", "Vaulty", CatalogAvailability::comingSoon, CatalogCategoryID::deploy);
    // The flag sits on a provider of the deploy category, so the same row must show up both on the
    // secret managers page and on the deploy page.
    vault.isSecretManager = true;
    CatalogProvider alpha = row("alpha", "Alpha", CatalogAvailability::available);
    alpha.tags = {DiscoveryTag::payments, DiscoveryTag::email};
    // First by name but not yet available, so it shows that availability is compared before the
    // name.
    CatalogProvider aardvark = row("aardvark", "Aardvark", CatalogAvailability::comingSoon);
    // Two rows whose names compare equal keep their catalog order.
    CatalogProvider twinA = row("twin-a", "Twin", CatalogAvailability::available);
    // Differs from its twin only in letter case, which makes the two a tie for a comparison that
    // ignores case.
    CatalogProvider twinB = row("twin-b", "TWIN", CatalogAvailability::available);
    // The twins stand here with B before A, the reverse of their ids, so falling back to the id in
    // a tie would give a different order from keeping this one.
    catalog.providers = {zed, beta, vault, twinB, alpha, aardvark, twinA};

    // The only category with an entry. Providers above use another one, and a page for a category
    // without an entry has to fall back to general words.
    CatalogCategory deploy;
    deploy.id = CatalogCategoryID::deploy;
    deploy.label = "Deploy";
    deploy.title = "Deploy and host";
    deploy.summary = "Where your code runs.";
    deploy.filters = {"Hosting", "Edge"};
    deploy.starterPaths = {"Ship a preview"};
    catalog.categories = {deploy};

    CatalogUseCase payments;
    payments.id = "take-payments";
    payments.title = "Take payments";
    payments.detail = "Charge customers.";
    // These tags serve twice: they select the page's providers, and their labels become its
    // filters. No provider here carries the second tag, so one shared tag is enough to be listed.
    payments.tags = {DiscoveryTag::payments, DiscoveryTag::aiAndLLM};
    payments.starterPaths = {"Add checkout"};
    catalog.useCases = {payments};

    CatalogIndustry colon;
    // The colon inside the id shows whether a route string is cut at its first colon or at every
    // one.
    colon.id = "a:b";
    // Starts in lower case so that a summary which changed the title's letters would be noticed.
    colon.title = "healthcare / Wellness";
    colon.filters = {"Care"};
    colon.starterPaths = {"Protect patient access"};
    catalog.industries = {colon};
    return catalog;
}

// Reduces a list to its ids in the same order, so one comparison checks both which providers are
// listed and how they are ranked.
std::vector<std::string> ids(const std::vector<CatalogProvider>& providers) {
    std::vector<std::string> result;
    for (const CatalogProvider& provider : providers) {
        result.push_back(provider.id);
    }
    return result;
}

// A route string is accepted only if its page exists in the catalog passed in, so the same text
// can be valid for one catalog and not for another.
TEST(ServicesDestinations, RouteStringsNameOnlyPagesTheCatalogCarries) {
    const ServiceCatalog& compiled = ServiceCatalog::current();
    struct Case {
        std::string route;
        std::optional<Destination> expected;
    };
    // Fixed pages have a dashed and a second spelling, while entries need a kind, a colon and an
    // id. Letter case counts on both sides of the colon: "Category:backend-cloud" and
    // "category:Backend-cloud" are both refused.
    const std::vector<Case> cases = {
        {"all", Destination::allServices()},
        {"all-services", Destination::allServices()},
        {"secret-managers", Destination::secretManagers()},
        {"secretManagers", Destination::secretManagers()},
        {"category:backend-cloud", Destination::inCategory(CatalogCategoryID::backendCloud)},
        {"category:Backend", std::nullopt},
        {"category:Backend-cloud", std::nullopt},
        // The secret managers are no category of the catalog.
        {"category:cloud-secrets", std::nullopt},
        {"category:Backend", std::nullopt},
        {"industry:healthcare-wellness", Destination::industry("healthcare-wellness")},
        {"industry:nowhere", std::nullopt},
        {"use-case:", std::nullopt},
        {"useCase:", std::nullopt},
        {":all", std::nullopt},
        {"landing", std::nullopt},
        {"All", std::nullopt},
        {"Category:backend-cloud", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(ServicesPages::destination(entry.route, compiled), entry.expected) << entry.route;
    }
    // Stops the test here if the list is empty, because front() on an empty vector is undefined.
    ASSERT_FALSE(compiled.useCases.empty());
    // Taken from the catalog and not written out, so renaming a use case does not break the test.
    const std::string useCase = compiled.useCases.front().id;
    // The kind may be spelled use-case or useCase, and both lead to the same destination.
    EXPECT_EQ(ServicesPages::destination("use-case:" + useCase, compiled),
              Destination::useCase(useCase));
    EXPECT_EQ(ServicesPages::destination("useCase:" + useCase, compiled),
              Destination::useCase(useCase));

    // Everything after the first colon is the id, colons included.
    const ServiceCatalog small = catalog();
    EXPECT_EQ(ServicesPages::destination("industry:a:b", small), Destination::industry("a:b"));
    // The id is compared whole: "a" is only the beginning of "a:b" and finds nothing.
    EXPECT_EQ(ServicesPages::destination("industry:a", small), std::nullopt);
    // Leading colons make only empty pieces, which are dropped.
    EXPECT_EQ(ServicesPages::destination("::industry:a:b", small), Destination::industry("a:b"));
    // Only colons in front of the kind are dropped. Here the second colon stays with the id, which
    // becomes ":a:b" and matches no industry.
    EXPECT_EQ(ServicesPages::destination("industry::a:b", small), std::nullopt);
    EXPECT_EQ(ServicesPages::destination("::", small), std::nullopt);
}

// Four functions share one destination and catalog, and a destination the catalog does not know
// must still get a title, with no summary, filters or starter paths.
TEST(ServicesDestinations, EachPageIsHeadedFromItsCatalogEntry) {
    const ServiceCatalog small = catalog();
    struct Case {
        Destination destination;
        std::string title;
        // Empty when the page has no summary at all, which is not the same as a summary with no
        // text.
        std::optional<std::string> summary;
        std::vector<std::string> filters;
        std::vector<std::string> starterPaths;
    };
    // An unknown page takes a title by kind: a missing category reads "Services", a missing use
    // case "Use case" and a missing industry "Industry". The use case's filters are not stored
    // with it; they are the labels of its tags, so aiAndLLM appears as "AI & LLM".
    const std::vector<Case> cases = {
        {Destination::landing(), "Services", std::nullopt, {}, {}},
        {Destination::allServices(),
         "All services",
         "Every service in the compiled catalog, and exactly what Quorvane can do with each one.",
         {},
         {}},
        {Destination::secretManagers(),
         "Secret managers",
         "Managed secret stores Quorvane can reference instead of copying values.",
         {"Secret stores", "Cloud", "Versions", "Access control"},
         {"Choose a cloud vault", "Link an environment", "Review secret lifecycle"}},
        {Destination::inCategory(CatalogCategoryID::deploy),
         "Deploy and host",
         "Where your code runs.",
         {"Hosting", "Edge"},
         {"Ship a preview"}},
        {Destination::inCategory(CatalogCategoryID::ai), "Services", std::nullopt, {}, {}},
        {Destination::useCase("take-payments"),
         "Take payments",
         "Charge customers.",
         {"Payments", "AI & LLM"},
         {"Add checkout"}},
        {Destination::useCase("nothing"), "Use case", std::nullopt, {}, {}},
        // The title goes into the sentence as it is, letter case and all.
        {Destination::industry("a:b"),
         "healthcare / Wellness",
         "Services commonly used to build for healthcare / Wellness.",
         {"Care"},
         {"Protect patient access"}},
        {Destination::industry("nothing"), "Industry", std::nullopt, {}, {}},
    };
    for (const Case& entry : cases) {
        // Names the row in a failure, since the four checks below look the same for all of them.
        SCOPED_TRACE(entry.title);
        EXPECT_EQ(ServicesPages::title(entry.destination, small), entry.title);
        EXPECT_EQ(ServicesPages::summary(entry.destination, small), entry.summary);
        EXPECT_EQ(ServicesPages::filters(entry.destination, small), entry.filters);
        EXPECT_EQ(ServicesPages::starterPaths(entry.destination, small), entry.starterPaths);
    }
    // The same sentence built from the compiled catalog, where the title has a capital letter and
    // so does the summary.
    EXPECT_EQ(ServicesPages::summary(Destination::industry("healthcare-wellness"),
                                     ServiceCatalog::current()),
              "Services commonly used to build for Healthcare / Wellness.");
}

// The page narrows the rows first and the query narrows them further, so a query can never bring
// in a provider from another page.
TEST(ServicesDestinations, VisibleProvidersFilterThePagesRowsAndRankThem) {
    const ServiceCatalog small = catalog();
    struct Case {
        Destination destination;
        std::string query;
        std::vector<std::string> expected;
    };
    // Available providers come first, then those coming soon, then requested ones. Within a group
    // the names are compared without letter case: Aardvark comes before Vaulty but after all four
    // available rows, and the equal twins stay as B then A.
    const std::vector<std::string> everything = {"alpha",    "beta",   "twin-b", "twin-a",
                                                 "aardvark", "vaulty", "zed"};
    // A query of nothing but spaces, tabs and newlines filters nothing. "  SUMMARY OF Z " is
    // trimmed and matched without letter case against the summaries, where only "Summary of zed"
    // contains it. The landing page lists the same rows as the page of all services, and an
    // unknown page lists none.
    const std::vector<Case> cases = {
        {Destination::landing(), "", everything},
        {Destination::allServices(), " \n\t ", everything},
        {Destination::allServices(), "no such words", {}},
        {Destination::allServices(), "  SUMMARY OF Z ", {"zed"}},
        // The flag decides, not the category.
        {Destination::secretManagers(), "", {"vaulty"}},
        {Destination::inCategory(CatalogCategoryID::deploy), "", {"beta", "vaulty"}},
        {Destination::inCategory(CatalogCategoryID::deploy), "vaulty", {"vaulty"}},
        {Destination::inCategory(CatalogCategoryID::ai), "", {}},
        {Destination::useCase("take-payments"), "", {"alpha", "beta"}},
        {Destination::useCase("nothing"), "", {}},
        {Destination::industry("nothing"), "", {}},
    };
    for (const Case& entry : cases) {
        // Compares order as well as content, so a wrong rank fails even when the right providers
        // are present.
        EXPECT_EQ(ids(ServicesPages::visibleProviders(entry.destination, entry.query, small)),
                  entry.expected)
            << entry.query;
    }
}

// The stored region is used only if the purpose names a connection, that connection is found, it
// has a region and the provider still lists it. Otherwise the provider's first region is chosen.
TEST(ServicesDestinations, TheConnectPanelPreselectsAStillDocumentedStoredRegion) {
    CatalogProvider regional = row("regional", "Regional", CatalogAvailability::available);
    // The order matters: "us" stands first and is therefore the fallback, so a stored "eu" is the
    // one answer that can only come from a connection.
    regional.regions = {{"us", "United States", "api.us.example", catalogURL("https://a.example")},
                        {"eu", "Europe", "api.eu.example", catalogURL("https://b.example")}};
    const CatalogProvider flat = row("flat", "Flat", CatalogAvailability::available);

    // Sets just the id and the region, the two fields that this choice depends on.
    auto connection = [](int id, std::optional<std::string> region) {
        Connection made;
        made.id = uuid(id);
        made.region = std::move(region);
        return made;
    };
    // Id 1 appears twice with different regions, and the first one counts, so the answer is "eu"
    // and not "us". Id 2 stores a region the provider does not list, and id 3 stores none.
    const std::vector<Connection> connections = {connection(1, "eu"), connection(2, "gone"),
                                                 connection(3, std::nullopt), connection(1, "us")};
    struct Case {
        Purpose purpose;
        std::optional<std::string> regional;
    };
    // Replacing a credential and reconnecting a region both look up their connection. Ids 2, 3 and
    // 9 each miss for a different reason, a region no longer listed, no region and no such
    // connection, and all end at "us". The last two purposes carry no connection to look up.
    const std::vector<Case> cases = {
        {Purpose::replaceCredential(uuid(1)), "eu"},
        {Purpose::reconnectRegion(uuid(1)), "eu"},
        {Purpose::replaceCredential(uuid(2)), "us"},
        {Purpose::replaceCredential(uuid(3)), "us"},
        {Purpose::replaceCredential(uuid(9)), "us"},
        {Purpose::connect(), "us"},
        {Purpose::overview(), "us"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(ConnectPanelRequest::fresh(regional, entry.purpose).initialRegion(connections),
                  entry.regional);
        // A provider without regions gets no region, even when the purpose names a connection that
        // has one stored.
        EXPECT_EQ(ConnectPanelRequest::fresh(flat, entry.purpose).initialRegion(connections),
                  std::nullopt);
    }
    // With no connections to search, the lookup fails like an unknown id and gives the first
    // region.
    EXPECT_EQ(
        ConnectPanelRequest::fresh(regional, Purpose::replaceCredential(uuid(1))).initialRegion({}),
        "us");
}

// Requests and purposes compare in opposite ways: a request by which one it is, whatever it holds,
// and a purpose by its kind and the id it carries.
TEST(ServicesDestinations, RequestsAreTheirIdentityAndPurposesTheirPayload) {
    const CatalogProvider provider = row("alpha", "Alpha", CatalogAvailability::available);
    const ConnectPanelRequest first = ConnectPanelRequest::fresh(provider, Purpose::connect());
    const ConnectPanelRequest second = ConnectPanelRequest::fresh(provider, Purpose::connect());
    // Same provider and same purpose, yet different requests, so opening the same panel twice
    // counts as two openings.
    EXPECT_NE(first, second);
    // A copy keeps the identity of its source, and changing the purpose afterwards does not give
    // it a new one.
    ConnectPanelRequest same = first;
    same.purpose = Purpose::overview();
    EXPECT_EQ(same, first);

    EXPECT_EQ(Purpose::replaceCredential(uuid(1)), Purpose::replaceCredential(uuid(1)));
    EXPECT_NE(Purpose::replaceCredential(uuid(1)), Purpose::replaceCredential(uuid(2)));
    // The same connection id under another kind of purpose is not equal, so the kind has to be
    // compared along with the id.
    EXPECT_NE(Purpose::replaceCredential(uuid(1)), Purpose::reconnectRegion(uuid(1)));
    EXPECT_NE(Purpose::connect(), Purpose::overview());

    EXPECT_EQ(Destination::inCategory(CatalogCategoryID::ai),
              Destination::inCategory(CatalogCategoryID::ai));
    EXPECT_NE(Destination::inCategory(CatalogCategoryID::ai),
              Destination::inCategory(CatalogCategoryID::code));
    // The text is the same on both sides, so only the kind of page can tell them apart.
    EXPECT_NE(Destination::useCase("x"), Destination::industry("x"));
    EXPECT_NE(Destination::landing(), Destination::allServices());
}

// The spellings are written out here as literals, so renaming a raw value fails even if both
// conversions change together.
TEST(ServicesDestinations, CaptureStatesReadOnlyTheirExactRawValues) {
    const std::vector<std::pair<std::string, PanelCaptureState>> states = {
        {"signin", PanelCaptureState::signIn},
        {"signin-waiting", PanelCaptureState::signInWaiting},
        {"enable", PanelCaptureState::enableEmpty},
        {"enable-filled", PanelCaptureState::enableFilled},
        {"enable-revealed", PanelCaptureState::enableRevealed},
        {"enable-details", PanelCaptureState::enableDetails},
        {"verifying", PanelCaptureState::verifying},
        {"error", PanelCaptureState::error},
    };
    for (const auto& [text, state] : states) {
        EXPECT_EQ(rawValue(state), text);
        EXPECT_EQ(panelCaptureStateFromRawValue(text), state);
        EXPECT_EQ(forcesSignInBody(state), text.starts_with("signin")) << text;
    }
    // "1" is refused because the short form belongs to reading the environment variable, and
    // "enable-empty" because that state's raw value is plain "enable".
    for (const std::string text : {"SIGNIN", "Enable", " enable", "1", "", "enable-empty"}) {
        EXPECT_EQ(panelCaptureStateFromRawValue(text), std::nullopt) << text;
    }
}

// The page, the provider and the capture are resolved in turn, and a part the catalog does not
// find is dropped without spoiling the rest.
TEST(ServicesDestinations, LaunchRoutesOpenWhatTheCatalogFinds) {
    const ServiceCatalog small = catalog();
    struct Case {
        std::string why;
        ServicesLaunchRoute route;
        Destination destination;
        std::optional<std::string> detail;
        std::optional<PanelCaptureState> panel;
    };
    // A provider without a usable page opens over all services, not over the landing page. A
    // capture needs a provider that was found, and it then opens the connect panel in place of the
    // detail, so the alpha row has a panel and no detail.
    const std::vector<Case> cases = {
        {"nothing", {}, Destination::landing(), std::nullopt, std::nullopt},
        {"a page",
         {"secret-managers", std::nullopt, std::nullopt},
         Destination::secretManagers(),
         std::nullopt,
         std::nullopt},
        {"an unknown page",
         {"category:Deploy", std::nullopt, std::nullopt},
         Destination::landing(),
         std::nullopt,
         std::nullopt},
        {"a provider",
         {std::nullopt, "beta", std::nullopt},
         Destination::allServices(),
         "beta",
         std::nullopt},
        {"a page and a provider",
         {"category:deploy", "beta", std::nullopt},
         Destination::inCategory(CatalogCategoryID::deploy),
         "beta",
         std::nullopt},
        {"an unknown provider skips the capture",
         {"all", "nobody", PanelCaptureState::error},
         Destination::allServices(),
         std::nullopt,
         std::nullopt},
        {"a capture without a provider",
         {std::nullopt, std::nullopt, PanelCaptureState::error},
         Destination::landing(),
         std::nullopt,
         std::nullopt},
        {"a provider with a capture",
         {std::nullopt, "alpha", PanelCaptureState::signIn},
         Destination::allServices(),
         std::nullopt,
         PanelCaptureState::signIn},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.why);
        const ServicesStart start = ServicesStart::from(entry.route, small);
        EXPECT_EQ(start.destination, entry.destination);
        // Compares ids only, so a row can name the expected provider by its id and need not hold a
        // whole one.
        EXPECT_EQ(start.detail ? std::optional(start.detail->id) : std::nullopt, entry.detail);
        // Must stop the test on a mismatch: the block below reads the panel only when there is
        // one, so a missing panel would otherwise pass without being checked.
        ASSERT_EQ(start.connectPanel.has_value(), entry.panel.has_value());
        if (start.connectPanel) {
            EXPECT_EQ(start.connectPanel->provider.id, entry.route.providerID);
            // The launch route has no field for a purpose, so a panel opened this way always
            // starts as a plain connect.
            EXPECT_EQ(start.connectPanel->purpose, Purpose::connect());
            EXPECT_EQ(start.connectPanel->capture, entry.panel);
        }
    }
}

// Only the reading is tested here. The destination is kept as the raw text, and whether a catalog
// has such a page is settled later, when the start is worked out.
TEST(ServicesDestinations, TheLaunchRouteIsReadFromTheEnvironment) {
    const LaunchEnvironment environment = {{"QUORVANE_OPEN_DESTINATION", "industry:health"},
                                           {"QUORVANE_OPEN_PROVIDER", "github"},
                                           {"QUORVANE_OPEN_CONNECT", "1"}};
    // The inner function refers to the environment above and hands out a copy on each read, so the
    // routes may be used only while that variable is alive. Both builds read the same values and
    // differ in the channel alone.
    const auto routes = [&](const char* channel) {
        return DevelopmentRoutes(
            [&] { return environment; },
            platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", channel}}));
    };
    const ServicesLaunchRoute development = ServicesLaunchRoute::of(routes("development-signed"));
    EXPECT_EQ(development.destination, std::optional<std::string>("industry:health"));
    EXPECT_EQ(development.providerID, std::optional<std::string>("github"));
    // The "1" has already been turned into a state at this point, so the code that opens the page
    // never sees the raw text of the variable.
    EXPECT_EQ(development.capture, PanelCaptureState::enableEmpty);
    // A production build opens the page, never a forced panel state.
    const ServicesLaunchRoute production = ServicesLaunchRoute::of(routes("production-signed"));
    EXPECT_EQ(production.providerID, std::optional<std::string>("github"));
    // The connect variable is still set to "1" here; the channel alone removes the capture, and
    // the provider is kept.
    EXPECT_EQ(production.capture, std::nullopt);
}

}  // namespace services_destinations_tests
}  // namespace quorvane
