/*
 * Checks the short provider texts against their limits and then the lists of strings that each
 * place builds from them. Most tests start from one complete provider, change a few fields and
 * compare the whole result, so the order of messages and strings counts as well as their content.
 * The last test applies the same checks to each row of the compiled catalog, which makes it the
 * one that fails when a catalog text grows too long.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

// The short provider texts sit on cards and chips, so the catalog's checks hold them to
// their bounds; each place that shows a provider shows only its own texts.
namespace quorvane {
namespace provider_surface_tests {

namespace shortform = ProviderShortForm;
namespace surfaces = ProviderSurfaceProjection;
using Lines = std::vector<std::string>;

// The baseline has to pass all checks, or the tests that change it would report extra breaches.
// Its three verbs are the fewest allowed, so losing one is a breach. The identifier acme begins
// the messages, while the operations shown on the connect panel come from the implemented adapter,
// which is Vercel.
CatalogProvider complete() {
    CatalogProvider provider;
    provider.id = "acme";
    provider.name = "Acme";
    provider.shortName = "AC";
    provider.summary = "Acme hosts things.";
    provider.serviceType = "Hosting";
    provider.category = CatalogCategoryID::deploy;
    provider.availability = CatalogAvailability::available;
    provider.implemented = Provider::vercel;
    provider.authModes = {"API token"};
    provider.valueLine = "Deploy previews from every branch";
    provider.capabilityVerbs = {{"bolt", "Deploy"}, {"list.bullet", "List projects"},
                                {"key", "Set variables"}};
    provider.accessChip = "Team token";
    provider.tokenSource = "Create a token under Account settings.";
    provider.tokenSourceURL = catalogURL("https://acme.example/tokens");
    return provider;
}

// This bound allows one line of at most 9 words and 64 characters. Each failing input breaks a
// single limit, so exactly one message is expected for it.
TEST(ProviderShortForm, LinesAtABoundPassAndEachBreachIsWorded) {
    const shortform::Bound bound = shortform::Bounds::valueLine;
    const std::string nine = "one two three four five six seven eight nine";
    EXPECT_TRUE(shortform::violations({nine}, bound, "f").empty());
    const std::string sixtyFour(64, 'x');
    EXPECT_TRUE(shortform::violations({sixtyFour}, bound, "f").empty());

    // Ten words in 48 characters, so the length limit stays out of it.
    const std::string ten = nine + " ten";
    EXPECT_EQ(shortform::violations({ten}, bound, "acme valueLine"),
              Lines{"acme valueLine line is 10 words, over the 9-word bound: \"" + ten + "\""});
    // The 49 letters make one word and the eight single letters add 16 characters with their
    // spaces: 9 words, which is allowed, and 65 characters, which is not.
    const std::string longNine = std::string(49, 'x') + " a b c d e f g h";  // 65 characters
    EXPECT_EQ(shortform::violations({longNine}, bound, "f"),
              Lines{"f line is 65 characters, over the 64-character bound: \"" + longNine + "\""});
    // Characters are user-perceived: 64 accented letters, each two scalars, pass.
    std::string accented;
    for (int index = 0; index < 64; ++index) {
        // The whole string is 128 scalars or 192 bytes in UTF-8, so a count of either would
        // wrongly exceed 64.
        accented += "e\u0301";
    }
    EXPECT_TRUE(shortform::violations({accented}, bound, "f").empty());
    // Any Unicode white space separates words.
    EXPECT_EQ(shortform::violations({"a\u00a0b\u2003c\td e f g h i j"}, bound, "f").size(), 1u);

    // A line of blanks is reported as empty and not measured any further.
    EXPECT_EQ(shortform::violations({"   "}, bound, "f"), Lines{"f has an empty line"});
    EXPECT_EQ(shortform::violations({"two\nlines"}, bound, "f"),
              Lines{"f line contains a line break: \"two\nlines\""});
    // The number of lines is a rule of its own: none at all is a breach, just as two are.
    EXPECT_EQ(shortform::violations({}, bound, "f"),
              Lines{"f has 0 lines; the bound is 1 to 1"});
    EXPECT_EQ(shortform::violations({"a", "b"}, bound, "f"),
              Lines{"f has 2 lines; the bound is 1 to 1"});
}

// Changes the complete provider in several ways and expects the messages in a fixed order: value
// line, verbs, access chip, token sentence and its link.
TEST(ProviderShortForm, AProvidersWholeShortForm) {
    EXPECT_TRUE(shortform::violations(complete()).empty());

    CatalogProvider twoVerbs = complete();
    // The second verb has a blank icon as well as an empty title, so it yields two messages
    // besides the one about the number of verbs. A blank icon counts as none.
    twoVerbs.capabilityVerbs = {{"bolt", "Deploy"}, {" ", ""}};
    twoVerbs.tokenSourceURL = catalogURL("http://acme.example/tokens");
    EXPECT_EQ(shortform::violations(twoVerbs),
              (Lines{"acme capabilityVerbs has 2 lines; the bound is 3 to 5",
                     "acme capabilityVerbs has an empty line",
                     "acme capability verb \"\" has no icon", "acme tokenSourceURL is not HTTPS"}));

    CatalogProvider noVerbs = complete();
    noVerbs.capabilityVerbs.clear();
    noVerbs.accessChip.reset();
    noVerbs.tokenSourceURL.reset();
    EXPECT_EQ(shortform::violations(noVerbs),
              (Lines{"acme capabilityVerbs has 0 lines; the bound is 3 to 5",
                     "acme has no accessChip",
                     "acme has no tokenSourceURL, so its token sentence links nowhere"}));

    CatalogProvider noValueLine = complete();
    // A missing token sentence is still reported without a value line, although the overlong chip
    // set below is not.
    noValueLine.valueLine.reset();
    noValueLine.tokenSource.reset();
    noValueLine.accessChip = std::string(200, 'x');  // not measured without a value line
    EXPECT_EQ(shortform::violations(noValueLine),
              (Lines{"acme has no valueLine", "acme has no tokenSource"}));

    // Without an adapter the short form is optional, but it is all or nothing: no fields pass, and
    // a value line alone is called partial.
    CatalogProvider planned;
    planned.id = "acme";
    EXPECT_TRUE(shortform::violations(planned).empty());
    planned.valueLine = "Deploy previews";
    EXPECT_EQ(shortform::violations(planned),
              Lines{"acme carries a partial D49 short form with no compiled adapter"});
    CatalogProvider plannedComplete = complete();
    plannedComplete.implemented.reset();
    // A complete form is held to its bounds even without an adapter. The single breach is the
    // tenth word, with no message about a partial form.
    plannedComplete.valueLine = "one two three four five six seven eight nine ten";
    EXPECT_EQ(shortform::violations(plannedComplete).size(), 1u);
}

// Collects the longer prose in the order summary, callout, steps, operations, research notes. The
// empty rate limit note is dropped, and an operation gives its sentence but not its title.
TEST(ProviderShortForm, LongFormTexts) {
    CatalogProvider provider = complete();
    provider.providerCallout = "Use a team token.";
    provider.rateLimitNote = "";
    provider.connectionSteps = {{"Open settings", std::nullopt}};
    provider.operationDetails = {{Operation::vercelListProjects, "List projects",
                                  "Lists the projects.", "Project", false,
                                  CatalogTrustClass::ordinary, true}};
    ResearchManifest research;
    research.notes = {"Values are write-only."};
    provider.research = research;
    EXPECT_EQ(shortform::longFormText(provider),
              (Lines{"Acme hosts things.", "Use a team token.", "Open settings",
                     "Lists the projects.", "Values are write-only."}));
    // A summary that just repeats the service type is left out, so the callout moves to the front.
    provider.summary = provider.serviceType;
    EXPECT_EQ(shortform::longFormText(provider).front(), "Use a team token.");
}

// Compares the surfaces as ordered lists, because their tests read strings by index. The provider
// gets one region, whose label appears on the detail, connected and connect surfaces but not on
// the spotlight or card.
TEST(ProviderSurfaces, EachPlaceShowsItsOwnTexts) {
    CatalogProvider provider = complete();
    provider.regions = {{"eu", "Europe", "eu.acme.example", catalogURL("https://acme.example/eu")}};
    // The label is read once and reused, so the expected lists do not depend on its wording. The
    // next check makes sure it is a label and not the bare identifier.
    const std::string deploy = surfaces::category(provider);
    EXPECT_NE(deploy, "deploy");  // the compiled catalog labels it

    EXPECT_EQ(surfaces::spotlight(provider, false),
              ProviderSurface("spotlight", {"Acme", "AC", "Deploy previews from every branch",
                                            "Connect", "View details"}));
    EXPECT_EQ(surfaces::spotlight(provider, true).strings[3], "Manage");
    EXPECT_EQ(surfaces::card(provider, false),
              ProviderSurface("card", {"Acme", deploy, "Deploy previews from every branch",
                                       "Available", "Enable"}));
    EXPECT_EQ(surfaces::detail(provider),
              ProviderSurface("detail", {"Acme", deploy, "Deploy previews from every branch",
                                         "Deploy", "List projects", "Set variables", "Team token",
                                         "Europe", "Enable"}));
    // The empty last argument leaves no blank entry in the list.
    EXPECT_EQ(surfaces::connected(provider, "Verified", ""),
              ProviderSurface("connected view", {"Acme", "Verified", "Deploy", "List projects",
                                                 "Set variables", "Team token", "Europe"}));

    const ProviderSurface panel = surfaces::connectPanel(provider);
    EXPECT_EQ(panel.name, "connect panel");
    // Guards the range built below, which would otherwise run past the end of a shorter list.
    ASSERT_GE(panel.strings.size(), 7u);
    EXPECT_EQ(Lines(panel.strings.begin(), panel.strings.begin() + 7),
              (Lines{"Enable Acme", "Deploy previews from every branch", "API token",
                     "Team token", "Create a token under Account settings.", "Europe",
                     "vercel.list_projects"}));
    // One trust label per row that is not ordinary, after every row's label.
    std::size_t chips = 0;
    const std::vector<ConnectorOperationRow> rows = ProviderOperationProjection::rows(provider);
    for (const ConnectorOperationRow& row : rows) {
        // The comparison adds 1 for a row that is not ordinary and 0 for the others.
        chips += row.trustClass != CatalogTrustClass::ordinary;
    }
    // Six strings come before the operations: title, value line, sign-in mode, access chip, token
    // sentence and region. After them come one label per row and then the trust labels.
    EXPECT_EQ(panel.strings.size(), 6u + rows.size() + chips);
    // If all rows were ordinary, the sum above would hold without testing a single trust label.
    EXPECT_GT(chips, 0u);
    EXPECT_EQ(panel.strings.back(), "Production-affecting");

    CatalogProvider planned = provider;
    planned.implemented.reset();
    planned.authModes = {"Password"};
    // With no adapter and just a password mode, the panel shows the bare name, without the word
    // Enable or any of the other texts.
    EXPECT_EQ(surfaces::connectPanel(planned), ProviderSurface("connect panel", {"Acme"}));

    // The default set uses fixed sample states. Index 3 is the card of a connected provider and
    // index 6 the connected view, so reordering the set breaks these checks.
    const std::vector<ProviderSurface> all = surfaces::defaultSurfaces(provider);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[6], surfaces::connected(provider, "Verified", "verified 2 hours ago"));
    EXPECT_EQ(all[3], surfaces::card(provider, true));
}

// Covers the fallbacks of a card: the category's identifier where it has no label, and the service
// type where there is no value line.
TEST(ProviderSurfaces, CardsOfSecretManagersAndUnlistedCategories) {
    CatalogProvider vault = complete();
    vault.isSecretManager = true;
    vault.category = CatalogCategoryID::cloudSecrets;  // no row among the categories
    vault.valueLine.reset();
    EXPECT_EQ(surfaces::category(vault), "cloud-secrets");
    EXPECT_EQ(surfaces::card(vault, true),
              ProviderSurface("card", {"Acme", "cloud-secrets", "Hosting",
                                       "Available \u00b7 Connected", "Connected \u2713",
                                       "Vault source"}));
    // Availability decides both the status and the action, although the provider still has an
    // adapter. The vault mark goes with the flag cleared below.
    vault.availability = CatalogAvailability::comingSoon;
    vault.isSecretManager = false;
    EXPECT_EQ(surfaces::card(vault, false).strings,
              (Lines{"Acme", "cloud-secrets", "Hosting", "Coming soon", "Coming soon"}));
    // The constructor itself drops empty strings, so code that builds a surface can pass an absent
    // text as an empty one.
    EXPECT_EQ(ProviderSurface("x", {"", "a", ""}).strings, Lines{"a"});
}

TEST(ProviderSurfaces, TheCompiledCatalogKeepsItsBoundsAndEveryRowAnswers) {
    for (const CatalogProvider& provider : ServiceCatalog::current().providers) {
        SCOPED_TRACE(provider.id);
        // Comparing with an empty list, instead of asking whether it is empty, prints the breaches
        // themselves when the test fails.
        EXPECT_EQ(shortform::violations(provider), Lines{});
        const std::vector<ProviderSurface> all = surfaces::defaultSurfaces(provider);
        ASSERT_EQ(all.size(), 7u);
        for (const ProviderSurface& surface : all) {
            EXPECT_FALSE(surface.strings.empty()) << surface.name;
        }
        // A row with a compiled adapter can always be connected, and is verified by an
        // operation that changes nothing.
        if (provider.implemented) {
            const std::optional<ConnectPanelContent> content = ConnectPanelContent::make(provider);
            // The content is dereferenced next, so a missing one must end the test here. The rows
            // after it are then not checked in that run.
            ASSERT_TRUE(content);
            EXPECT_FALSE(content->fields.empty());
            const std::optional<Operation> probe =
                ProviderOperationProjection::verificationProbe(*provider.implemented);
            ASSERT_TRUE(probe);
            EXPECT_EQ(probe->taxonomy().kind, OperationKind::read);
        }
    }
}

}  // namespace provider_surface_tests
}  // namespace quorvane
