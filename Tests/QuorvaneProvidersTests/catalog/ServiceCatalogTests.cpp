/*
 * Checks lookup, filtering, search and spotlight from two sides: small catalogs built here, where
 * exact results can be spelled out, and the shipped catalog, where totals and positions are
 * pinned. The small catalogs join hand-made rows to the real category, use-case and industry
 * tables, so they also depend on the order and tags of those tables. Results are mostly compared
 * as id lists, which makes order part of the expectation as well as membership. Adding or
 * re-marking a shipped row means updating the figures in the last test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProvidersTests/catalog/CatalogFixtures.hpp"

namespace quorvane {
namespace service_catalog_tests {

using catalogfixtures::row;
using Texts = std::vector<std::string>;
using enum CatalogAvailability;

// Keeps the order and any duplicates of the rows, so a single comparison covers membership, order
// and count, and a mismatch prints short ids instead of whole rows.
Texts idsOf(const std::vector<CatalogProvider>& rows) {
    Texts ids;
    for (const auto& provider : rows) {
        ids.push_back(provider.id);
    }
    return ids;
}

// Takes the rows by value, so a test can pass a braced list or keep its own vector and derive
// variants from it. The rows are not sorted here: the order given is the catalog order that the
// filters must keep.
ServiceCatalog catalogOf(std::vector<CatalogProvider> rows) {
    return {std::move(rows), CatalogData::categories(), CatalogData::useCases(),
            CatalogData::industries()};
}

TEST(ServiceCatalogCurrent, IsTheAssembledRowsAndTables) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    EXPECT_EQ(catalog.providers, CatalogData::providers());
    EXPECT_EQ(catalog.categories, CatalogData::categories());
    EXPECT_EQ(catalog.useCases, CatalogData::useCases());
    EXPECT_EQ(catalog.industries, CatalogData::industries());
    // Compares addresses, because equal contents would also be true of a catalog rebuilt on each
    // call. The references held by these tests rely on there being one object.
    EXPECT_EQ(&ServiceCatalog::current(), &catalog);
}

TEST(ServiceCatalogCurrent, ConcurrentReadersShareOneValue) {
    // Sized before any thread starts, so the vector never reallocates while readers hold a
    // reference to it, and each reader writes only its own element. That is why no lock is needed.
    std::vector<const ServiceCatalog*> seen(8, nullptr);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        readers.emplace_back([&seen, i] {
            seen[i] = &ServiceCatalog::current();
            // Readers query without locks.
            (void)seen[i]->search("cloud");
        });
    }
    // Joining comes before reading the slots: it makes the readers' writes visible here, and
    // destroying a thread that is still joinable would end the process.
    for (std::thread& reader : readers) {
        reader.join();
    }
    for (const ServiceCatalog* catalog : seen) {
        EXPECT_EQ(catalog, &ServiceCatalog::current());
    }
}

TEST(ServiceCatalogLookup, ProviderIDsMatchExactly) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    // An assertion that stops the test, because the next line dereferences the result.
    ASSERT_TRUE(catalog.provider("github"));
    EXPECT_EQ(catalog.provider("github")->name, "GitHub");
    // Lookup by id neither folds case nor trims, unlike search, where padded and differently cased
    // queries still match.
    EXPECT_FALSE(catalog.provider("GitHub"));
    EXPECT_FALSE(catalog.provider(" github"));
    EXPECT_FALSE(catalog.provider(""));
    EXPECT_FALSE(catalog.provider("nothing-here"));
}

TEST(ServiceCatalogFilters, KeepCatalogOrder) {
    CatalogProvider flaggedHost = row("d-host", "D Host", available, CatalogCategoryID::deploy);
    // The flag goes on a deploy row while c-vault sits in cloudSecrets without it, so reading the
    // category instead of the flag would pick the wrong row.
    flaggedHost.isSecretManager = true;
    const ServiceCatalog catalog = catalogOf({
        row("a-host", "A Host", comingSoon, CatalogCategoryID::deploy),
        row("b-pay", "B Pay", available, CatalogCategoryID::monetize),
        row("c-vault", "C Vault", requested, CatalogCategoryID::cloudSecrets),
        flaggedHost,
    });
    EXPECT_EQ(idsOf(catalog.providersIn(CatalogCategoryID::deploy)), (Texts{"a-host", "d-host"}));
    EXPECT_EQ(catalog.count(CatalogCategoryID::deploy), 2u);
    EXPECT_EQ(catalog.count(CatalogCategoryID::ai), 0u);
    EXPECT_EQ(idsOf(catalog.availableProviders()), (Texts{"b-pay", "d-host"}));
    EXPECT_EQ(catalog.count(available), 2u);
    EXPECT_EQ(catalog.count(comingSoon), 1u);
    EXPECT_EQ(catalog.count(requested), 1u);
    // Only the flag makes a secret manager, never the category.
    EXPECT_EQ(idsOf(catalog.secretManagers()), (Texts{"d-host"}));

    // The use case is taken by position from the shipped table; the id check below stops the test
    // if that table is reordered.
    const CatalogUseCase& payments = catalog.useCases[5];
    ASSERT_EQ(payments.id, "payments");
    EXPECT_EQ(idsOf(catalog.providersFor(payments)), (Texts{"b-pay"}));
    EXPECT_EQ(catalog.count(payments), 1u);
    const CatalogUseCase& launch = catalog.useCases[0];
    EXPECT_EQ(idsOf(catalog.providersFor(launch)), (Texts{"a-host", "c-vault", "d-host"}));
    // A copy that differs only in having no tags shows that matching goes through the tags, and
    // that an empty list matches nothing instead of lifting the restriction.
    CatalogUseCase untagged = launch;
    untagged.tags.clear();
    EXPECT_TRUE(catalog.providersFor(untagged).empty());
    EXPECT_EQ(catalog.count(untagged), 0u);

    const CatalogIndustry& fintech = catalog.industries[2];
    ASSERT_EQ(fintech.id, "fintech");
    EXPECT_EQ(idsOf(catalog.providersFor(fintech)), (Texts{"b-pay"}));
    // The first industry takes in all four rows, whatever their category or availability.
    EXPECT_EQ(catalog.count(catalog.industries[0]), 4u);
}

TEST(ServiceCatalogFilters, TheShippedCatalogHasNoSecretManagerCategory) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    EXPECT_TRUE(catalog.providersIn(CatalogCategoryID::cloudSecrets).empty());
    EXPECT_EQ(catalog.count(CatalogCategoryID::cloudSecrets), 0u);
    const Texts managers = idsOf(catalog.secretManagers());
    // Only checks that these ids are present, so further managers would pass here; the exact list
    // is pinned in the last test.
    for (const char* id : {"1password", "bitwarden", "doppler", "firebase", "infisical"}) {
        EXPECT_NE(std::find(managers.begin(), managers.end(), id), managers.end()) << id;
    }
    // Every row belongs to the SaaS industry.
    EXPECT_EQ(catalog.count(catalog.industries.front()), catalog.providers.size());
    // Adding up the categories catches rows that fall outside the table: a row whose category is
    // not listed would be counted nowhere and leave the sum short of the total.
    std::size_t perCategory = 0;
    for (const CatalogCategory& category : catalog.categories) {
        perCategory += catalog.count(category.id);
    }
    EXPECT_EQ(perCategory, catalog.providers.size());
}

TEST(ServiceCatalogDestination, IsTheFixedSecretManagerCategory) {
    const CatalogCategory destination = ServiceCatalog::secretManagerDestination();
    EXPECT_EQ(destination, ServiceCatalog::secretManagerDestination());
    EXPECT_EQ(destination.id, CatalogCategoryID::cloudSecrets);
    EXPECT_EQ(destination.label, "Secret managers");
    EXPECT_EQ(destination.title, "Secret managers");
    EXPECT_EQ(destination.summary,
              "Managed secret stores Quorvane can reference instead of copying values.");
    EXPECT_EQ(destination.symbol, "key.fill");
    EXPECT_EQ(destination.accent, CatalogAccent::violet);
    EXPECT_EQ(destination.filters, (Texts{"Secret stores", "Cloud", "Versions", "Access control"}));
    EXPECT_EQ(destination.starterPaths,
              (Texts{"Choose a cloud vault", "Link an environment", "Review secret lifecycle"}));
    // The destination is kept apart from the category table, so code that walks the table will not
    // come across it.
    const auto& categories = ServiceCatalog::current().categories;
    EXPECT_EQ(std::find(categories.begin(), categories.end(), destination), categories.end());
}

TEST(ServiceCatalogSearch, OrdersByAvailabilityThenNameAndKeepsTies) {
    // Availability outranks the name, so Aardvark, though first alphabetically, comes sixth behind
    // the available and coming-soon rows. The names beta and Beta are equal once case is ignored,
    // so they stay in the order given, lower before upper; a case-sensitive sort would swap them.
    const ServiceCatalog catalog = catalogOf({
        row("aardvark", "Aardvark", requested),
        row("zulu", "Zulu", available),
        row("lower", "beta", comingSoon),
        row("upper", "Beta", comingSoon),
        row("alpha", "alpha", available),
        row("gamma", "Gamma", comingSoon),
        row("omega", "Omega", requested),
    });
    EXPECT_EQ(idsOf(catalog.search("")),
              (Texts{"alpha", "zulu", "lower", "upper", "gamma", "aardvark", "omega"}));
    // Whitespace, newlines included, is trimmed before matching, so this query counts as empty and
    // returns every row.
    EXPECT_EQ(idsOf(catalog.search(" \n ")), idsOf(catalog.search("")));
    EXPECT_EQ(idsOf(catalog.search("  BETA ")), (Texts{"lower", "upper"}));
    // None of the ids or names above contains this word, yet exactly the two requested rows are
    // found: the query is matched against availability too.
    EXPECT_EQ(idsOf(catalog.search("requested")), (Texts{"aardvark", "omega"}));
    EXPECT_TRUE(catalog.search("nothing like it").empty());
}

TEST(ServiceCatalogSearch, ABlankQueryGivesEveryShippedRowInGroups) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    const std::vector<CatalogProvider> found = catalog.search("  ");
    ASSERT_EQ(found.size(), catalog.providers.size());
    // This local hides the enumerator of the same name brought in by the using declaration, which
    // is why the enum is written out in full below.
    std::size_t available = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].availability == CatalogAvailability::available) {
            ++available;
        }
        if (i == 0) {
            continue;
        }
        const CatalogProvider& before = found[i - 1];
        const CatalogProvider& after = found[i];
        // Relies on the enum being declared in display order: available, then coming soon, then
        // requested. Reordering the enumerators would change what this comparison means.
        ASSERT_LE(before.availability, after.availability) << before.id << " / " << after.id;
        if (before.availability == after.availability) {
            // Zero is allowed, since names that differ only in case may stand next to each other.
            EXPECT_TRUE(platform::text::compareIgnoringCase(before.name, after.name) <= 0)
                << before.name << " / " << after.name;
        }
    }
    EXPECT_EQ(available, catalog.count(CatalogAvailability::available));
}

TEST(ServiceCatalogSearch, MatchesAccentsCanonicallyAndCaseInsensitively) {
    CatalogProvider cafe = row("cafe", "Caf\u00e9 Cloud");
    const ServiceCatalog catalog = catalogOf({cafe, row("plain", "Cafe Hosting")});
    // The row holds the single character U+00E9, while the query spells it as E followed by the
    // combining accent U+0301. They match only if both sides are brought to one canonical form as
    // well as one case.
    EXPECT_EQ(idsOf(catalog.search("CAFE\u0301")), (Texts{"cafe"}));
    EXPECT_EQ(idsOf(catalog.search("caf\u00c9")), (Texts{"cafe"}));
    // Accents still count: the plain spelling finds Cafe Hosting but not the accented row.
    EXPECT_EQ(idsOf(catalog.search("cafe")), (Texts{"plain"}));
}

TEST(ServiceCatalogSpotlight, GivesTheAvailableFeaturedRowsInFeaturedOrder) {
    // Cloudflare precedes GitHub here but follows it in the results, so the featured order wins
    // over catalog order. Vercel is built like the others yet never appears, even with a limit of
    // ten, so being available is not enough.
    const std::vector<CatalogProvider> rows = {row("cloudflare", "Cloudflare"),
                                               row("github", "GitHub"), row("openai", "OpenAI"),
                                               row("vercel", "Vercel")};
    const ServiceCatalog catalog = catalogOf(rows);
    EXPECT_TRUE(catalog.spotlight(0).empty());
    EXPECT_EQ(idsOf(catalog.spotlight(1)), (Texts{"github"}));
    EXPECT_EQ(idsOf(catalog.spotlight(2)), (Texts{"github", "cloudflare"}));
    EXPECT_EQ(idsOf(catalog.spotlight(10)), (Texts{"github", "cloudflare", "openai"}));

    std::vector<CatalogProvider> withoutCloudflare = rows;
    // Removes the first row, cloudflare. With a limit of two, openai moves up, so a featured id
    // that has no row does not use up a place.
    withoutCloudflare.erase(withoutCloudflare.begin());
    EXPECT_EQ(idsOf(catalogOf(withoutCloudflare).spotlight(2)), (Texts{"github", "openai"}));

    std::vector<CatalogProvider> cloudflareRequested = rows;
    // The same holds for a featured row that is present but not available: it must be dropped
    // before the limit is applied, or only github would come back.
    cloudflareRequested[0].availability = requested;
    EXPECT_EQ(idsOf(catalogOf(cloudflareRequested).spotlight(2)), (Texts{"github", "openai"}));
}

TEST(ServiceCatalogSpotlight, TheShippedCatalogFeaturesWhatIsAvailable) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    Texts expected;
    // Builds the expectation from the featured ids themselves, skipping those that are absent or
    // unavailable, so this test survives a change of that list as long as no more than ten
    // qualify.
    for (std::string_view id : ServiceCatalog::spotlightIDs) {
        auto found = catalog.provider(id);
        if (found && found->availability == CatalogAvailability::available) {
            expected.emplace_back(id);
        }
    }
    EXPECT_EQ(idsOf(catalog.spotlight(10)), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "cloudflare"), expected.end());
    EXPECT_NE(std::find(expected.begin(), expected.end(), "openai"), expected.end());
}

TEST(ServiceCatalogShipped, TheCompleteCatalogAnswersEveryQueryWithItsFigures) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    ASSERT_EQ(catalog.providers.size(), 88u);
    EXPECT_EQ(catalog.count(CatalogAvailability::available), 43u);
    EXPECT_EQ(catalog.count(CatalogAvailability::comingSoon), 5u);
    EXPECT_EQ(catalog.count(CatalogAvailability::requested), 40u);

    const std::vector<CatalogProvider> everything = catalog.search("");
    ASSERT_EQ(everything.size(), 88u);
    // The group boundaries follow from the counts above: 43 available rows fill indexes 0 to 42,
    // five coming-soon rows fill 43 to 47, and the 40 requested rows start at 48.
    EXPECT_EQ(everything[42].availability, CatalogAvailability::available);
    EXPECT_EQ(everything[43].availability, CatalogAvailability::comingSoon);
    EXPECT_EQ(everything[47].availability, CatalogAvailability::comingSoon);
    EXPECT_EQ(everything[48].availability, CatalogAvailability::requested);

    EXPECT_EQ(idsOf(catalog.spotlight(2)), (Texts{"github", "cloudflare"}));
    EXPECT_EQ(idsOf(catalog.spotlight(10)), (Texts{"github", "cloudflare", "openai"}));
    EXPECT_EQ(idsOf(catalog.secretManagers()),
              (Texts{"1password", "bitwarden", "doppler", "firebase", "infisical"}));
    ASSERT_TRUE(catalog.provider("github"));
    EXPECT_FALSE(catalog.provider("GitHub"));
    EXPECT_FALSE(catalog.provider(" github"));

    // Every adapter row is found by its own name and is available.
    for (const std::string& id : ServiceCatalog::runbookOnboarded()) {
        const auto row = catalog.provider(id);
        ASSERT_TRUE(row) << id;
        EXPECT_EQ(row->availability, CatalogAvailability::available) << id;
        const std::vector<CatalogProvider> found = catalog.search(row->name);
        // Searching by name may return other rows as well, so the id only has to be among the
        // hits.
        EXPECT_NE(std::find_if(found.begin(), found.end(),
                               [&](const CatalogProvider& hit) { return hit.id == id; }),
                  found.end())
            << id;
    }
}

}  // namespace service_catalog_tests
}  // namespace quorvane
