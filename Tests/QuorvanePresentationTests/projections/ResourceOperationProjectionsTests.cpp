/*
 * Checks how provider operations are presented: which cards a scope or provider offers, in what
 * order and groups, what each card says about approval, and how typed scope fields are validated.
 * The tests need no inventory document; they start from operation ids, providers or scope kinds
 * and compare the results directly. Card lists are reduced to their ids first, so the comparisons
 * pin order as well as content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"
#include "QuorvanePresentation/projections/ResourceOperationProjections.hpp"

namespace quorvane {
namespace {

// Keeps order and duplicates, so a card that is listed twice or moved makes a comparison fail.
std::vector<std::string> ids(const std::vector<ResourceOperationCard>& cards) {
    std::vector<std::string> result;
    for (const auto& card : cards) {
        result.push_back(card.id());
    }
    return result;
}

// The lookup result is dereferenced without a check, so wire must be an id that Operation::from
// knows.
Operation op(const char* wire) { return *Operation::from(wire); }

// Sets only the kind and leaves ids and label at their defaults, which is enough for the catalog
// lookups here.
ProviderResourceScope scopeOf(ProviderResourceScopeKind kind) {
    ProviderResourceScope scope;
    scope.kind = kind;
    return scope;
}

// The order is fixed by hand and not alphabetical: reads come first, and for a Vercel project
// env.delete stands before env.create. The scope also limits the list, since
// vercel.project.create, used further down, is not offered for a single project.
TEST(ResourceOperationCatalog, ScopesListTheirOperationsInDisplayOrder) {
    EXPECT_EQ(ids(ResourceOperationCatalog::cards(scopeOf(ProviderResourceScopeKind::cloudflareZone))),
              (std::vector<std::string>{"cloudflare.dns_record.list", "cloudflare.dns_record.create",
                                        "cloudflare.dns_record.update",
                                        "cloudflare.dns_record.delete"}));
    EXPECT_EQ(ids(ResourceOperationCatalog::cards(scopeOf(ProviderResourceScopeKind::vercelProject))),
              (std::vector<std::string>{"vercel.domain.list", "vercel.env.list", "vercel.domain.add",
                                        "vercel.domain.remove", "vercel.env.delete",
                                        "vercel.env.create", "vercel.env.update"}));
    EXPECT_EQ(ids(ResourceOperationCatalog::cards(Provider::github)),
              (std::vector<std::string>{"github.actions.secret.list", "github.list_repositories",
                                        "github.rate_limit", "github.actions.secret.put"}));
}

TEST(ResourceOperationCatalog, GroupsFollowFirstAppearanceOfKinds) {
    const auto titles = [](Provider provider) {
        std::vector<std::string> result;
        for (const auto& group : ResourceOperationCatalog::groups(provider)) {
            result.push_back(group.title);
        }
        return result;
    };
    EXPECT_EQ(titles(Provider::cloudflare),
              (std::vector<std::string>{"DNS records", "Account", "Worker scripts",
                                        "Worker secrets"}));
    // Following the GitHub order in the test above, secret.list opens the first group,
    // list_repositories the second and rate_limit the third. The final secret.put opens no fourth
    // group but joins one that already exists.
    EXPECT_EQ(titles(Provider::github),
              (std::vector<std::string>{"Actions secret", "Repository", "Account"}));
    const auto groups = ResourceOperationCatalog::groups(Provider::cloudflare);
    EXPECT_EQ(ids(groups[0].cards),
              (std::vector<std::string>{"cloudflare.dns_record.list", "cloudflare.dns_record.create",
                                        "cloudflare.dns_record.update",
                                        "cloudflare.dns_record.delete"}));
    EXPECT_EQ(ids(groups[1].cards), (std::vector<std::string>{"cloudflare.verify_token"}));
    EXPECT_EQ(ids(groups[3].cards).back(), "cloudflare.worker.secret.put");
}

TEST(ResourceOperationCatalog, ScopeKindsPerProvider) {
    using K = ProviderResourceScopeKind;
    EXPECT_EQ(ResourceOperationCatalog::scopeKinds(Provider::cloudflare),
              (std::vector<K>{K::cloudflareZone, K::cloudflareAccount, K::cloudflareWorkerScript}));
    EXPECT_EQ(ResourceOperationCatalog::scopeKinds(Provider::vercel),
              (std::vector<K>{K::vercelProject, K::vercelAccount}));
    EXPECT_EQ(ResourceOperationCatalog::scopeKinds(Provider::github),
              (std::vector<K>{K::githubRepository}));
    // A provider without resource scopes gives an empty list, not an error.
    EXPECT_TRUE(ResourceOperationCatalog::scopeKinds(Provider::openAI).empty());
}

TEST(ResourceOperationCatalog, GrantableMutationsAreTheExactlyNamedChanges) {
    // None of these four can be granted: two are reads, and the Vercel variable changes always
    // ask. Creating counts here as much as deleting, so the result is empty although the binding
    // allows them.
    Binding readsAndDeletes;
    readsAndDeletes.allowedOperations = {op("vercel.env.list"), op("vercel.env.delete"),
                                         op("vercel.env.create"), op("cloudflare.dns_record.list")};
    EXPECT_TRUE(ResourceOperationCatalog::grantableMutations({readsAndDeletes}).empty());

    Binding creation;
    creation.allowedOperations = {op("vercel.project.create")};
    // The operations of all given bindings are considered together, and the one from the second
    // binding is all that remains.
    const auto cards = ResourceOperationCatalog::grantableMutations({readsAndDeletes, creation});
    ASSERT_EQ(ids(cards), (std::vector<std::string>{"vercel.project.create"}));
    EXPECT_TRUE(cards[0].canBeGranted);
    EXPECT_FALSE(cards[0].alwaysAsks);
    EXPECT_EQ(cards[0].approvalSummary,
              "Asks every time, unless you give it a grant that names this exact change.");
}

TEST(ResourceOperationCard, ValueDisclosureOnlyOnVercelEnvironmentVariables) {
    // Runs over every operation, so a newly added one is checked without an edit here. The prefix
    // ends in a dot and covers listing and deleting variables too, not only the calls that write a
    // value.
    for (const Operation& operation : Operation::allCases()) {
        const ResourceOperationCard card(operation, std::nullopt);
        const bool vercelVariable = operation.rawValue().rfind("vercel.env.", 0) == 0;
        EXPECT_EQ(card.valueDisclosure.has_value(), vercelVariable) << operation.rawValue();
        // The two flags must stay exact opposites: an operation either always asks or can be
        // covered by a grant.
        EXPECT_EQ(card.canBeGranted, !card.alwaysAsks);
    }
}

TEST(ResourceOperationCard, WithoutACatalogRowTheKindSpeaks) {
    // Without a catalog row the labels are built from the operation and its kind. The description
    // stays empty and the operation is off by default.
    const ResourceOperationCard card(op("cloudflare.dns_record.delete"), std::nullopt);
    EXPECT_EQ(card.verbLabel, "Delete dns record");
    EXPECT_EQ(card.resourceLabel, "DNS record");
    EXPECT_EQ(card.detail, "");
    EXPECT_FALSE(card.defaultEnabled);
    EXPECT_TRUE(card.isTwoStep);
    EXPECT_TRUE(card.alwaysAsks);
    EXPECT_EQ(card.approvalSummary,
              "Always asks, and the sheet names the exact resource id. No grant can cover it.");

    const auto preview = ResourceOperationCopy::sheetPreview(card.operation, "zone example.com");
    EXPECT_EQ(preview.resource, "DNS record on zone example.com");
    EXPECT_EQ(preview.action, "Delete the dns record whose id is shown exactly.");
    // Compared with the constant from the core, so the approval sheet and the core cannot end up
    // with different wording.
    EXPECT_EQ(preview.safety, ResourceOperationDisclosure::deleteSafetySentence);
    EXPECT_EQ(ResourceOperationCopy::sheetPreview(op("cloudflare.dns_record.list"), "z").action,
              "List what Quorvane can see there. Nothing is changed.");
    EXPECT_EQ(ResourceOperationCopy::sheetPreview(op("cloudflare.dns_record.create"), "z").safety,
              "Approved on this computer and receipted. The provider credential stays in the encrypted "
              "local keychain and is never returned to the agent.");
}

TEST(ResourceScopeInput, ValidatesCountsShapesAndTrims) {
    using K = ProviderResourceScopeKind;
    const std::string zoneHint = ResourceScopeInput::hint(K::cloudflareZone);
    // Built from hint(), so a reworded hint does not break the cases below.
    const std::string zoneError = "That is not a valid cloudflare.zone identifier. " + zoneHint;
    // A zone id is 32 characters long and lower case here; the cases below change one property at
    // a time, using capitals or one character fewer.
    const std::string zone(32, 'a');
    const struct {
        K kind;
        const char* label;
        std::vector<std::string> identifiers;
        std::string error;  // empty: accepted
    } cases[] = {
        {K::cloudflareWorkerScript, "Site", {zone}, "A Worker scope needs the account id and the script name."},
        {K::cloudflareZone, "Site", {}, "A zone scope needs the zone id."},
        {K::cloudflareZone, "Site", {std::string(32, 'A')}, zoneError},
        {K::cloudflareZone, "Site", {std::string(31, 'a')}, zoneError},
        {K::cloudflareZone, "", {zone}, zoneError},
        {K::cloudflareZone, "Site!", {zone}, zoneError},
        {K::cloudflareZone, "  Site\n", {" " + zone + "\n"}, ""},
        {K::vercelAccount, "Team", {"x", "y"}, ""},
        {K::githubRepository, "Repo", {"octocat/hello-world"}, ""},
    };
    // A missing identifier gets a message that names the needed fields, while a bad id or a bad
    // label gets the general text for the kind. Spaces and line breaks around label and id are
    // trimmed before the check. A Vercel account has no fields, and its two surplus values do not
    // cause an error.
    for (const auto& c : cases) {
        // Both outcomes check the same field: a scope accepted by mistake fails because its
        // expected error is not empty, and one refused by mistake fails in the handler because it
        // is.
        try {
            const ProviderResourceScope scope =
                ResourceScopeInput::validated(c.kind, c.label, c.identifiers);
            EXPECT_EQ(c.error, "") << c.label;
            EXPECT_TRUE(scope.isWellFormed());
            if (c.kind == K::cloudflareZone) {
                // Compares with the bare id, so the trimmed value must be the one stored, not just
                // the one checked.
                EXPECT_EQ(scope.zoneID, zone);
                EXPECT_EQ(scope.label, "Site");
            }
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
            EXPECT_EQ(std::string{error.what()}, c.error) << c.label;
        }
    }
    EXPECT_EQ(ResourceScopeInput::fieldLabels(K::cloudflareWorkerScript),
              (std::vector<std::string>{"Account ID", "Worker script name"}));
    EXPECT_TRUE(ResourceScopeInput::fieldLabels(K::vercelAccount).empty());
}

TEST(ResourceOperationTrust, ChipRoundTrips) {
    // If two trust classes shared one chip, core() could return only one of them and the round
    // trip would fail for the other.
    for (OperationTrustClass trust : allOperationTrustClasses) {
        EXPECT_EQ(core(chip(trust)), trust);
        EXPECT_EQ(rawValue(chip(trust)), rawValue(trust));
    }
}

}  // namespace
}  // namespace quorvane
