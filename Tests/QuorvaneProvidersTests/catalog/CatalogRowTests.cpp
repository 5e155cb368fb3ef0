/*
 * Checks what a catalog row answers about itself: which operations it offers, which searches, use
 * cases and industries it matches, and which tags and industries are derived for it. Rows come
 * from fullRow() when the texts matter and from row() when the category, id or availability does.
 * Tags link the parts: row() derives them from category and id, use cases match on shared tags,
 * and industries follow from the tags or the id. Expected lists are compared in order, so the
 * derivations must keep their order as well as their content.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProvidersTests/catalog/CatalogFixtures.hpp"

namespace quorvane {
namespace catalog_row_tests {

using catalogfixtures::fullRow;
using catalogfixtures::row;

// The operations come from the provider in implemented, not from the row's id, which is why each
// row has to set that field after row() returns. For Vercel the count and both ends are checked,
// for GitHub the full list.
TEST(CatalogRowOperations, AreTheImplementedProvidersInDeclarationOrder) {
    CatalogProvider vercel = row("vercel", "Vercel");
    vercel.implemented = Provider::vercel;
    const std::vector<Operation> operations = vercel.operations();
    ASSERT_EQ(operations.size(), 9u);
    EXPECT_EQ(operations.front(), Operation::vercelListProjects);
    EXPECT_EQ(operations.back(), Operation::vercelDomainRemove);

    CatalogProvider github = row("github", "GitHub");
    github.implemented = Provider::github;
    EXPECT_EQ(github.operations(),
              (std::vector<Operation>{Operation::githubRateLimit, Operation::githubListRepositories,
                                      Operation::githubActionsSecretNameList,
                                      Operation::githubActionsSecretPut}));

    // The detail rows never stand in for an adapter.
    CatalogProvider described = fullRow();
    // Two detail rows are still in place, yet without an adapter the answer must be empty.
    // Otherwise a row could offer operations that nothing can carry out.
    described.implemented.reset();
    ASSERT_FALSE(described.operationDetails.empty());
    EXPECT_TRUE(described.operations().empty());
}

TEST(CatalogRowOperations, DetailIsTheFirstRowOfTheOperation) {
    CatalogProvider described = fullRow();
    // A copy, not a reference: push_back below may move the vector's storage, and a reference into
    // it would then dangle. With the changed label, the result shows which of the two rows for the
    // same operation was picked.
    CatalogOperation second = described.operationDetails[0];
    second.verbLabel = "List projects again";
    described.operationDetails.push_back(second);
    ASSERT_TRUE(described.detail(Operation::vercelListProjects));
    EXPECT_EQ(described.detail(Operation::vercelListProjects)->verbLabel, "List projects");
    EXPECT_EQ(described.detail(Operation::vercelDomainRemove)->resource, "Domains");
    // An operation that the row does not describe gives an absent result, so callers have to test
    // it before reading a field.
    EXPECT_FALSE(described.detail(Operation::vercelEnvCreate));
}

// signalValueLine() prefers the row's own value line and uses the service type when there is none,
// so the sample row goes from "Which projects your token can see." to "Deployment and hosting".
TEST(CatalogRowMatching, TheValueLineFallsBackToTheServiceType) {
    CatalogProvider described = fullRow();
    EXPECT_EQ(described.signalValueLine(), "Which projects your token can see.");
    described.valueLine.reset();
    EXPECT_EQ(described.signalValueLine(), "Deployment and hosting");
    // The service type is then searched twice, once in its own place and once as the value
    // line, so a phrase running from the availability label into it is found.
    EXPECT_TRUE(described.matches("available deployment and hosting"));
}

TEST(CatalogRowMatching, QueriesAgainstTheSearchedTexts) {
    // The name gets an accent so that the cases can cover case and Unicode form along with the
    // choice of searched texts. The remaining texts stay as fullRow() sets them, and the queries
    // below quote them.
    CatalogProvider described = fullRow();
    described.name = "Café Cloud";
    struct Case {
        std::string query;
        bool matches;
        const char* why;
    };
    // The query is trimmed and compared without regard to case, so "  café CLOUD \n" is treated as
    // "café cloud". The searched texts are joined by a space, so "cloud a sample" runs from the
    // end of the name into the summary. Composed and decomposed accents are the same letter, but
    // "cafe" must not match "café", so accents are not stripped. The false cases list fields that
    // stay out of the search; adding one to it means changing its case here.
    const std::vector<Case> cases = {
        {"", true, "an empty query matches every row"},
        {"   ", true, "spaces only"},
        {"\n", true, "a lone line break"},
        {"\u2028\t \u3000", true, "Unicode white space and separators"},
        {"  café CLOUD \n", true, "the name in other case, trimmed"},
        {"caf\u00e9", true, "precomposed accent"},
        {"cafe\u0301", true, "decomposed accent matches the precomposed name"},
        {"CAFE\u0301 CLOUD", true, "decomposed and upper case"},
        {"cafe cloud", false, "no accent is another letter"},
        {"cafe", false, "a base letter does not match inside an accented one"},
        {"caf é", false, "a space inserted in the middle"},
        {"a sample deployment", true, "summary"},
        {"deployment and hosting", true, "service type"},
        {"available", true, "availability label"},
        {"which projects", true, "value line"},
        {"bind it to", true, "a verb label"},
        {"frontend & deployment", true, "a tag's display text"},
        {"oauth", true, "an auth mode"},
        {"cloud a sample", true, "a phrase across the name and the summary"},
        {"sample-cloud", false, "the id is not searched"},
        {"sc", false, "the short name is not searched"},
        {"scope the token", false, "the callout is not searched"},
        {"list.bullet", false, "verb symbols are not searched"},
        {"reads up to 25", false, "operation details are not searched"},
        {"api.eu.example.com", false, "regions are not searched"},
        {"team token", false, "the access chip is not searched"},
        {"sample secrets", false, "the research is not searched"},
        {"env vars", false, "capability labels are not searched"},
        {"deploy", true, "a word inside the service type, not the category"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(described.matches(c.query), c.matches) << c.why;
    }

    // A decomposed name matches a precomposed query just the same.
    described.name = "Cafe\u0301 Cloud";
    // Turns the earlier case round, with the decomposed form now in the name, so both sides of the
    // comparison need the same treatment of accents.
    EXPECT_TRUE(described.matches("CAFÉ"));
}

TEST(CatalogRowMatching, TheAvailabilityLabelIsSearched) {
    // The name "Soon" alone cannot satisfy "coming soon", so the match must come from the
    // availability label. No other text of this bare row contains "available".
    const CatalogProvider soon = row("soon", "Soon", CatalogAvailability::comingSoon);
    EXPECT_TRUE(soon.matches("coming soon"));
    EXPECT_FALSE(soon.matches("available"));
    EXPECT_TRUE(row("later", "Later", CatalogAvailability::requested).matches("Requested"));
}

TEST(CatalogRowMatching, UseCasesMatchBySharedTags) {
    const CatalogProvider deploy = row("host", "Host");  // frontend and backend tags
    // Shares just backendAndCloud with the row, whose deploy category gives it the frontend and
    // backend tags. One tag in common is enough; the payments tag, which the row lacks, does no
    // harm.
    CatalogUseCase useCase{"launch",
                           "Launch",
                           "Detail",
                           "paperplane.fill",
                           CatalogAccent::violet,
                           {DiscoveryTag::payments, DiscoveryTag::backendAndCloud},
                           {}};
    EXPECT_TRUE(deploy.matches(useCase));
    useCase.tags = {DiscoveryTag::payments};
    EXPECT_FALSE(deploy.matches(useCase));
    // With no tags on one side there is nothing to share, so an empty use case matches no row
    // instead of all. The untagged row below shows the same from the other side.
    useCase.tags.clear();
    EXPECT_FALSE(deploy.matches(useCase));

    CatalogProvider untagged = row("bare", "Bare");
    untagged.tags.clear();
    useCase.tags = {DiscoveryTag::backendAndCloud};
    EXPECT_FALSE(untagged.matches(useCase));
}

TEST(CatalogRowMatching, IndustriesMatchByTheDerivedIDs) {
    const CatalogProvider stripe =
        row("stripe", "Stripe", CatalogAvailability::available, CatalogCategoryID::monetize);
    // The lists are left empty because just the id counts here: it is looked up among the
    // industries derived for the row. A monetize row earns "fintech" but not "education", and
    // "Fintech" fails because ids are compared exactly.
    CatalogIndustry industry{"fintech",           "Fintech", "building.columns.fill",
                             CatalogAccent::cyan, {},        {}};
    EXPECT_TRUE(stripe.matches(industry));
    industry.id = "education";
    EXPECT_FALSE(stripe.matches(industry));
    industry.id = "Fintech";
    EXPECT_FALSE(stripe.matches(industry));
}

TEST(CatalogTags, FollowTheCategoryAndForConnectTheID) {
    using enum DiscoveryTag;
    using enum CatalogCategoryID;
    struct Case {
        CatalogCategoryID category;
        std::string id;
        std::vector<DiscoveryTag> tags;
    };
    // Outside connect the id makes no difference: "resend" under ai keeps the AI tag. Within
    // connect it picks email, SMS or, for an id that is not listed, automation. The comparison is
    // exact, so "Resend" and " twilio" fall through to automation.
    const std::vector<Case> cases = {
        {build, "lovable", {designAndUIComponents, frontendAndDeployment}},
        {ai, "openai", {aiAndLLM}},
        {ai, "resend", {aiAndLLM}},
        {code, "github", {projectManagement, frontendAndDeployment}},
        {backend, "supabase", {backendAndCloud, storageAndMedia}},
        {backendCloud, "aws", {backendAndCloud, storageAndMedia}},
        {cloudSecrets, "vault", {backendAndCloud, storageAndMedia}},
        {deploy, "vercel", {frontendAndDeployment, backendAndCloud}},
        {deploy, "twilio", {frontendAndDeployment, backendAndCloud}},
        {secure, "auth0", {authenticationAndSecurity}},
        {connect, "sendgrid", {email}},
        {connect, "resend", {email}},
        {connect, "mailgun", {email}},
        {connect, "postmark", {email}},
        {connect, "twilio", {smsAndVoice}},
        {connect, "telegram", {smsAndVoice}},
        {connect, "zapier", {automationAndWorkflows}},
        {connect, "Resend", {automationAndWorkflows}},
        {connect, " twilio", {automationAndWorkflows}},
        {observe, "segment", {analyticsAndTelemetry}},
        {monetize, "stripe", {payments}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServiceCatalog::tags(c.category, c.id), c.tags)
            << rawValue(c.category) << " " << c.id;
    }
}

TEST(CatalogIndustries, StartWithSaasAndFollowTheTable) {
    using enum CatalogCategoryID;
    using V = std::vector<std::string>;
    struct Case {
        CatalogCategoryID category;
        std::string id;
        V industries;
    };
    // "saas" comes first in every result. Some industries are earned by id as well as by tag:
    // "sift" has the same connect category and automation tag as "zapier", but also gets fintech.
    // "Segment" with a capital misses the id test, yet as a monetize row it still gets fintech.
    const std::vector<Case> cases = {
        {connect, "twilio", {"saas", "e-commerce", "fintech"}},
        {monetize, "stripe", {"saas", "e-commerce", "fintech"}},
        {observe, "segment", {"saas", "fintech"}},
        {observe, "posthog", {"saas"}},
        {ai, "anthropic", {"saas", "media-creator", "education"}},
        {ai, "persona", {"saas", "fintech", "media-creator", "education"}},
        {connect, "resend", {"saas", "e-commerce"}},
        {connect, "zapier", {"saas"}},
        {connect, "sift", {"saas", "fintech"}},
        {secure, "clerk", {"saas", "healthcare-wellness"}},
        {backend, "neon", {"saas", "healthcare-wellness", "media-creator"}},
        {build, "lovable", {"saas", "media-creator", "education"}},
        {code, "gitlab", {"saas", "education"}},
        {deploy, "vercel", {"saas"}},
        {monetize, "Segment", {"saas", "e-commerce", "fintech"}},
    };
    for (const Case& c : cases) {
        // row() derives the tags from the category and id given here, so these cases run both
        // derivations together. The id also serves as the name.
        const CatalogProvider subject = row(c.id, c.id, CatalogAvailability::available, c.category);
        EXPECT_EQ(ServiceCatalog::industriesFor(subject), c.industries) << c.id;
    }

    // Every test at once: all six, each once.
    CatalogProvider everything = row("alloy", "Alloy");
    // Replaces the tags that row() derived for a deploy row. The id "alloy" earns fintech without
    // help, as the last check shows once the tags are gone, so the other four industries after
    // "saas" come from these tags.
    everything.tags = {DiscoveryTag::payments, DiscoveryTag::storageAndMedia,
                       DiscoveryTag::projectManagement, DiscoveryTag::email};
    EXPECT_EQ(
        ServiceCatalog::industriesFor(everything),
        (V{"saas", "e-commerce", "fintech", "healthcare-wellness", "media-creator", "education"}));
    everything.tags.clear();
    EXPECT_EQ(ServiceCatalog::industriesFor(everything), (V{"saas", "fintech"}));
}

}  // namespace catalog_row_tests
}  // namespace quorvane
