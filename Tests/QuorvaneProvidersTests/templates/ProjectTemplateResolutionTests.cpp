/*
 * Checks how templates are matched against the provider catalog fixture. Resolving turns the
 * provider ids in each slot into catalog entries; a missing first choice fails the whole template,
 * while a missing alternative is merely left out. The resolved slots then answer which options can
 * be connected now and which one is a paid placement. Lookups of templates by id are checked at
 * the end.
 */
#include <gtest/gtest.h>

#include "QuorvaneProviders/templates/ProjectTemplates.hpp"
#include "QuorvaneProvidersTests/templates/TemplateFixtures.hpp"

namespace quorvane {
namespace {

using templatefixtures::catalog;
using templatefixtures::feedTemplate;

// Reduces catalog entries to their ids in the given order, so the comparisons below check order as
// well as content.
std::vector<std::string> ids(const std::vector<CatalogProvider>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row.id);
    }
    return result;
}

TEST(ProjectTemplateResolution, AMissingFirstChoiceResolvesToNothing) {
    auto broken = feedTemplate("broken");
    // "heroku" is not in the catalog fixture. One slot without its first choice leaves the
    // template unresolved, even though the other slot is fine.
    broken.slots[1].firstChoice = "heroku";
    EXPECT_FALSE(broken.resolve(catalog()));

    const std::vector<ProjectTemplate> list{feedTemplate("one"), broken, feedTemplate("two")};
    // The broken template is dropped without stopping the rest, and the remaining ones keep their
    // order.
    const auto resolved = ProjectTemplateCatalog::resolvedAll(list, catalog());
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[0].id(), "one");
    EXPECT_EQ(resolved[1].id(), "two");
}

TEST(ProjectTemplateResolution, AlternativesAvailabilityAndUseCase) {
    auto value = feedTemplate();
    // Of these four, "heroku" is unknown and disappears. The other three keep their order, but
    // only "netlify" is available, so the available list is shorter than the list of alternatives.
    value.slots[1].alternatives = {"heroku", "postmark", "netlify", "resend"};
    // Being unavailable is not the same as being missing: a first choice that is coming soon is
    // still in the catalog, so the template resolves but is not fully connectable.
    value.slots[0].firstChoice = "resend";  // coming soon
    const auto resolved = value.resolve(catalog());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->template_, value);
    ASSERT_EQ(resolved->slots.size(), 2u);
    const auto& hosting = resolved->slots[1];
    EXPECT_EQ(hosting.id(), "Hosting");
    EXPECT_EQ(ids(hosting.alternatives),
              (std::vector<std::string>{"postmark", "netlify", "resend"}));
    EXPECT_EQ(ids(hosting.options()),
              (std::vector<std::string>{"vercel", "postmark", "netlify", "resend"}));
    EXPECT_EQ(ids(hosting.availableAlternatives()), (std::vector<std::string>{"netlify"}));
    EXPECT_TRUE(hosting.offersConnect());

    const auto& source = resolved->slots[0];
    EXPECT_EQ(source.availability(), CatalogAvailability::comingSoon);
    EXPECT_FALSE(source.offersConnect());
    ASSERT_EQ(resolved->slotsWithoutAvailableFirstChoice().size(), 1u);
    EXPECT_EQ(resolved->slotsWithoutAvailableFirstChoice()[0].id(), "Source");
    EXPECT_FALSE(resolved->isFullyConnectable());
    EXPECT_TRUE(feedTemplate().resolve(catalog())->isFullyConnectable());

    ASSERT_TRUE(resolved->useCase);
    EXPECT_EQ(resolved->useCase->id, "launch");
    // The use case is matched with case. A miss leaves it empty and does not stop the template
    // from resolving.
    value.useCaseID = "Launch";
    EXPECT_FALSE(value.resolve(catalog())->useCase);
}

TEST(ProjectTemplateResolution, PaidPlacementsNeedALabelAndAnOfferedAlternative) {
    struct Case {
        const char* what;
        std::vector<std::string> alternatives;
        std::optional<std::string> sponsored;
        std::optional<std::string> label;
        std::optional<std::string> paid;
    };
    // A placement counts only if the sponsored id is among the alternatives, is found in the
    // catalog and comes with a label. Sponsoring the first choice "vercel" therefore gives
    // nothing, and neither does "heroku", which is listed as an alternative but dropped during
    // resolution.
    const Case cases[] = {
        {"second alternative", {"netlify", "cloudflare"}, "cloudflare", "Partner", "cloudflare"},
        {"first choice", {"netlify"}, "vercel", "Partner", std::nullopt},
        {"no label", {"netlify"}, "netlify", std::nullopt, std::nullopt},
        {"not in the catalog", {"netlify", "heroku"}, "heroku", "Partner", std::nullopt},
        {"none", {"netlify"}, std::nullopt, "Partner", std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = feedTemplate();
        value.slots[1].alternatives = c.alternatives;
        value.slots[1].sponsoredProviderID = c.sponsored;
        value.slots[1].sponsorLabel = c.label;
        // The slot is copied out because the resolved template is a temporary that ends with this
        // statement.
        const auto slot = value.resolve(catalog())->slots[1];
        const auto sponsorship = slot.optionSponsorship();
        // This must stop the test on a mismatch, since the optional is dereferenced below.
        ASSERT_EQ(sponsorship.has_value(), c.paid.has_value()) << c.what;
        if (c.paid) {
            EXPECT_EQ(sponsorship->provider, *catalog().provider(*c.paid)) << c.what;
            EXPECT_EQ(sponsorship->label, "Partner");
            EXPECT_EQ(sponsorship->explanation,
                      "Paid placement; it does not affect compatibility.");
            EXPECT_EQ(slot.sponsoredOption()->id, *c.paid);
            EXPECT_EQ(slot.sponsorship(),
                      (TemplateSponsorshipText{
                          "Partner", "Paid placement; it does not affect compatibility."}));
        } else {
            EXPECT_FALSE(slot.sponsoredOption()) << c.what;
            EXPECT_FALSE(slot.sponsorship()) << c.what;
        }
    }

    auto value = feedTemplate();
    // The template's own sponsorship needs both the flag and a label. The three steps try the flag
    // alone, both together, and the label alone; only the middle one shows a text.
    value.sponsored = true;
    EXPECT_FALSE(value.resolve(catalog())->sponsorship());
    value.sponsorLabel = "Sponsored by Vercel";
    EXPECT_EQ(value.resolve(catalog())->sponsorship(),
              (TemplateSponsorshipText{"Sponsored by Vercel",
                                       std::string(TemplateSponsorshipCopy::explanation)}));
    value.sponsored = false;
    EXPECT_FALSE(value.resolve(catalog())->sponsorship());
    EXPECT_EQ(TemplateSponsorshipCopy::label, "Sponsored");
}

TEST(ProjectTemplateResolution, LookUpByIdIsCaseSensitive) {
    const std::vector<ProjectTemplate> list{feedTemplate("launch"), feedTemplate("ai")};
    // An id that matches nothing, whether through case or by being empty, gives an empty result
    // and not some default template.
    EXPECT_EQ(ProjectTemplateCatalog::templateWithID("ai", list)->id, "ai");
    EXPECT_FALSE(ProjectTemplateCatalog::templateWithID("Launch", list));
    EXPECT_FALSE(ProjectTemplateCatalog::templateWithID("", list));
}

}  // namespace
}  // namespace quorvane
