/*
 * Checks how the service catalog is put together, first with small made-up inputs and then with
 * the shipped tables. Donor entries and adapter entries merge into one support list, manifests
 * merge into a map by id, and rowsFrom turns both, plus the roadmap, into sorted rows. The first
 * group of tests calls these steps directly; the second compares the shipped lists, rows and
 * counts with ids written out here. An id moved, added or dropped in the shipped data therefore
 * has to be changed in these expectations as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProvidersTests/catalog/CatalogFixtures.hpp"

namespace quorvane {
namespace catalog_assembly_tests {

using catalogfixtures::manifest;
using catalogfixtures::supportEntry;
using Entries = std::vector<CatalogData::SupportEntry>;
using Texts = std::vector<std::string>;

// A support entry is a catalog row, so one reading serves the entries and the rows.
Texts idsOf(const std::vector<CatalogProvider>& rows) {
    // Order and duplicates are kept, so comparing the result with a literal list checks sequence
    // and count together.
    Texts ids;
    for (const auto& row : rows) {
        ids.push_back(row.id);
    }
    return ids;
}

// Returns a reference into `rows`, so the vector must outlive it. With duplicate ids the first row
// wins.
const CatalogProvider& rowWithID(const std::vector<CatalogProvider>& rows, const std::string& id) {
    auto found = std::find_if(rows.begin(), rows.end(),
                              [&](const CatalogProvider& row) { return row.id == id; });
    if (found == rows.end()) {
        // Throwing ends the test with the missing id in the message, where returning would leave
        // the caller with a reference to nothing.
        throw std::runtime_error("no row " + id);
    }
    return *found;
}

// Whether `part` appears in `whole` in the same order, possibly with gaps.
bool isOrderedSubsequence(const Texts& part, const Texts& whole) {
    // The search resumes where the last match ended, so one pass decides. With whole {a, b, c},
    // part {a, c} passes and {c, a} fails, because nothing is left after c. An empty part passes.
    auto cursor = whole.begin();
    for (const std::string& id : part) {
        cursor = std::find(cursor, whole.end(), id);
        if (cursor == whole.end()) {
            return false;
        }
        // Stepping past the match makes a repeated id in `part` need a second occurrence in
        // `whole`.
        ++cursor;
    }
    return true;
}

// --- The steps over given inputs ---------------------------------------------------------

TEST(CatalogAssembly, AnAdapterEntryReplacesTheDonorEntryWhole) {
    // The donor sets a flag, an auth mode and a callout that the adapter entry lacks. Any
    // field-by-field merge would let one of them show through in the result.
    CatalogData::SupportEntry donor = supportEntry("vault", "Vault Secrets", std::nullopt, true);
    donor.authModes = {"Service token"};
    donor.providerCallout = "Donor callout.";
    const Entries donors = {supportEntry("alpha", "Alpha", std::nullopt), donor,
                            supportEntry("omega", "Omega", std::nullopt)};
    CatalogData::SupportEntry adapter = supportEntry("vault", "Vault Platform", Provider::doppler);
    const Entries runbook = {supportEntry("delta", "Delta", Provider::vercel), adapter};

    const Entries support = CatalogData::supportFrom(donors, runbook);
    // The donor vault leaves its middle place and the adapter's entry appears where the runbook
    // holds it, after the surviving donors.
    EXPECT_EQ(idsOf(support), (Texts{"alpha", "omega", "delta", "vault"}));
    const CatalogData::SupportEntry& kept = support.back();
    EXPECT_EQ(kept.name, "Vault Platform");
    EXPECT_FALSE(kept.isSecretManager);
    EXPECT_TRUE(kept.authModes.empty());
    EXPECT_FALSE(kept.providerCallout);

    // With an empty runbook nothing is replaced, so the donors come back whole and in their own
    // order.
    EXPECT_EQ(idsOf(CatalogData::supportFrom(donors, {})), (Texts{"alpha", "vault", "omega"}));
}

TEST(CatalogAssembly, AnEntrysManifestShadowsTheDonorManifest) {
    // Three situations are covered: alpha has a donor manifest only, vault has one on both sides,
    // and twice has none from the donors but two entries under one id.
    const CatalogData::ResearchByID donorResearch = {{"alpha", manifest("Donor alpha")},
                                                     {"vault", manifest("Donor vault")}};
    CatalogData::SupportEntry vault = supportEntry("vault", "Vault", Provider::doppler);
    vault.research = manifest("Adapter vault");
    CatalogData::SupportEntry first = supportEntry("twice", "Twice", std::nullopt);
    first.research = manifest("First");
    CatalogData::SupportEntry second = first;
    second.research = manifest("Second");
    const Entries support = {supportEntry("alpha", "Alpha", std::nullopt), vault, first, second};

    const CatalogData::ResearchByID merged = CatalogData::researchFrom(donorResearch, support);
    // The two entries under twice share one key, so four entries give three manifests. The size is
    // asserted first because at() throws on a missing id.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged.at("alpha").service, "Donor alpha");
    EXPECT_EQ(merged.at("vault").service, "Adapter vault");
    // When two entries carry a manifest under the same id, the later one in the support list
    // stays.
    EXPECT_EQ(merged.at("twice").service, "Second");
}

TEST(CatalogAssembly, RowsComeFromEntriesThenUnseenRoadmapRows) {
    // This entry carries its own manifest, but the research map below has no stripe key. That
    // difference lets the test tell which of the two sources rowsFrom reads.
    CatalogData::SupportEntry adapter =
        supportEntry("stripe", "Stripe", Provider::stripe, false, CatalogCategoryID::monetize);
    adapter.research = manifest("Carried by the entry");
    adapter.valueLine = "Your balance.";
    const Entries support = {supportEntry("vault", "Vault", std::nullopt, true), adapter};
    const CatalogData::ResearchByID research = {{"vault", manifest("Vault research")},
                                                {"listed", manifest("Listed research")}};
    // Two of the four rows must be dropped: stripe already has a support entry, and the second
    // listed row repeats an id taken by the first. The dropped rows differ in name, so a wrong
    // pick would show.
    const CatalogData::RoadmapRow roadmap[] = {
        {"stripe", "Stripe Payments", "ST", CatalogCategoryID::monetize, "Payments and billing"},
        {"listed", "Listed", "LI", CatalogCategoryID::connect, "Automation and orchestration"},
        {"telegram", "Telegram", "TG", CatalogCategoryID::connect, "Messaging and collaboration"},
        {"listed", "Listed Again", "LA", CatalogCategoryID::ai, "AI model provider"},
    };

    const std::vector<CatalogProvider> rows = CatalogData::rowsFrom(support, research, roadmap);
    // Two entries and two surviving roadmap rows give four rows, ordered by name: Listed, Stripe,
    // Telegram, Vault.
    EXPECT_EQ(idsOf(rows), (Texts{"listed", "stripe", "telegram", "vault"}));

    const CatalogProvider& stripe = rowWithID(rows, "stripe");
    EXPECT_EQ(stripe.name, "Stripe");
    // Availability follows the source: an entry with an implemented provider is available, an
    // entry without one is coming soon, as vault shows, and a roadmap row is requested.
    EXPECT_EQ(stripe.availability, CatalogAvailability::available);
    EXPECT_EQ(stripe.implemented, Provider::stripe);
    EXPECT_EQ(stripe.valueLine, "Your balance.");
    EXPECT_EQ(stripe.tags, std::vector<DiscoveryTag>{DiscoveryTag::payments});
    // Only the merged map is read, never the entry's own field.
    EXPECT_FALSE(stripe.research);

    const CatalogProvider& vault = rowWithID(rows, "vault");
    EXPECT_EQ(vault.availability, CatalogAvailability::comingSoon);
    EXPECT_TRUE(vault.isSecretManager);
    // Asserted rather than expected, since the next line dereferences the optional.
    ASSERT_TRUE(vault.research);
    EXPECT_EQ(vault.research->service, "Vault research");

    const CatalogProvider& listed = rowWithID(rows, "listed");
    EXPECT_EQ(listed.name, "Listed");
    EXPECT_EQ(listed.shortName, "LI");
    EXPECT_EQ(listed.category, CatalogCategoryID::connect);
    EXPECT_EQ(listed.availability, CatalogAvailability::requested);
    // A roadmap row has a single descriptive text, which fills both the summary and the service
    // type.
    EXPECT_EQ(listed.summary, "Automation and orchestration");
    EXPECT_EQ(listed.serviceType, "Automation and orchestration");
    EXPECT_EQ(listed.tags, std::vector<DiscoveryTag>{DiscoveryTag::automationAndWorkflows});
    ASSERT_TRUE(listed.research);
    EXPECT_EQ(listed.research->service, "Listed research");
    // A roadmap row supplies no provider, flag, auth modes, capabilities or operations, so these
    // stay empty and the credential fields take the single-token, fixed-token values checked
    // below.
    EXPECT_FALSE(listed.implemented);
    EXPECT_FALSE(listed.isSecretManager);
    EXPECT_TRUE(listed.authModes.empty());
    EXPECT_TRUE(listed.capabilities.empty());
    EXPECT_TRUE(listed.operationDetails.empty());
    EXPECT_EQ(listed.custodyKind, CompositeCredentialKind::singleToken);
    EXPECT_EQ(listed.credentialClass, CredentialClass::fixedToken());

    // Telegram shares its category with listed but gets another tag, so the category alone does
    // not decide the tags.
    EXPECT_EQ(rowWithID(rows, "telegram").tags,
              std::vector<DiscoveryTag>{DiscoveryTag::smsAndVoice});
}

TEST(CatalogAssembly, RowsAreSortedByNameIgnoringCaseAndKeepTiesInAssemblyOrder) {
    // The names mix digits, lower case and a tie. sentry from the support list and Sentry from the
    // roadmap compare equal once case is ignored, so only assembly order can separate them.
    const Entries support = {supportEntry("z", "Zapier", std::nullopt),
                             supportEntry("lower", "sentry", std::nullopt),
                             supportEntry("w", "Amazon Web Services", Provider::aws),
                             supportEntry("v", "Vercel", Provider::vercel)};
    const CatalogData::RoadmapRow roadmap[] = {
        {"upper", "Sentry", "ST", CatalogCategoryID::observe, "Data and analytics"},
        {"one", "1Password", "1P", CatalogCategoryID::secure, "Secret management service"},
        {"x", "xAI", "XA", CatalogCategoryID::ai, "AI model provider"},
        {"c", "Amazon Cognito", "CG", CatalogCategoryID::secure, "Auth and identity"},
        {"v0", "v0", "V0", CatalogCategoryID::build, "App builder and vibe-coding platform"},
        {"xn", "Xano", "XN", CatalogCategoryID::backend, "Backend and database service"},
    };
    const std::vector<CatalogProvider> rows = CatalogData::rowsFrom(support, {}, roadmap);
    // By name this reads 1Password, Amazon Cognito, Amazon Web Services, sentry, Sentry, v0,
    // Vercel, xAI, Xano, Zapier. The support entry stays ahead of its roadmap twin, which an
    // unstable sort would not guarantee.
    EXPECT_EQ(idsOf(rows), (Texts{"one", "c", "w", "lower", "upper", "v0", "v", "x", "xn", "z"}));
}

TEST(CatalogAssembly, FlagsClearedAreDonorSecretManagersAnAdapterDoesNotFlag) {
    // Each donor stands for one case: zeta and aws are replaced by unflagged entries, doppler by a
    // flagged one, vault by none, and plain was not flagged to begin with.
    const Entries donors = {
        supportEntry("zeta", "Zeta Secrets", std::nullopt, true),
        supportEntry("aws", "AWS Secrets Manager", std::nullopt, true),
        supportEntry("doppler", "Doppler", std::nullopt, true),
        supportEntry("vault", "Vault", std::nullopt, true),
        supportEntry("plain", "Plain", std::nullopt, false),
    };
    const Entries runbook = {
        supportEntry("doppler", "Doppler", Provider::doppler, true),
        supportEntry("aws", "Amazon Web Services", Provider::aws, false),
        supportEntry("plain", "Plain", Provider::vercel, false),
        supportEntry("zeta", "Zeta", Provider::azure, false),
        // Only the first entry under an id counts.
        supportEntry("doppler", "Doppler again", Provider::doppler, false),
    };
    // The result does not follow donor order, where zeta comes before aws. Doppler is absent
    // because its first runbook entry keeps the flag, although a later one drops it.
    EXPECT_EQ(CatalogData::secretManagerFlagsCleared(donors, runbook), (Texts{"aws", "zeta"}));
    // Without a runbook no donor is replaced, so no flag can be cleared.
    EXPECT_TRUE(CatalogData::secretManagerFlagsCleared(donors, {}).empty());
}

// --- The shipped assembly ------------------------------------------------------------------

// The adapters' entries, list by list, in the order their lists hold them.
const std::vector<Texts>& adapterGroups() {
    // The position of a group matters: the list test pairs group i with the i-th support list. The
    // groups hold 9, 15, 2, 4, 3, 4, 3 and 1 ids, 41 in all. Being static, they are built once and
    // the returned reference stays valid between calls.
    static const std::vector<Texts> groups = {
        {"anthropic", "google-gemini", "vercel", "netlify", "supabase", "neon", "resend", "stripe",
         "sentry"},
        {"railway", "render", "clerk", "posthog", "slack", "discord", "sendgrid", "twilio",
         "mailgun", "postmark", "xai", "mistral", "deepseek", "cohere", "digitalocean"},
        {"apify", "gitlab"},
        {"make", "paddle", "segment", "workos"},
        {"bitbucket", "lemon-squeezy", "planetscale"},
        {"glide", "hostinger-horizons", "v0", "doppler"},
        {"aws", "azure", "google-cloud"},
        {"github"},
    };
    return groups;
}

// Joins the groups in order, which is the order expected of the complete runbook.
Texts allAdapterIDs() {
    Texts ids;
    for (const Texts& group : adapterGroups()) {
        ids.insert(ids.end(), group.begin(), group.end());
    }
    return ids;
}

TEST(ShippedCatalogAssembly, TheAdapterListsHoldTheirOwnMembersInOrder) {
    // Must run parallel to adapterGroups, one list per group and in the same order, because the
    // loop below uses one index for both.
    const std::vector<const Entries*> lists = {
        &CatalogData::wave1Support(), &CatalogData::wave2Support(), &CatalogData::wave3Support(),
        &CatalogData::wave4Support(), &CatalogData::wave5Support(), &CatalogData::bl116Support(),
        &CatalogData::bl117Support(), &CatalogData::bl128Support()};
    Texts joined;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const Texts ids = idsOf(*lists[i]);
        // A subsequence lets a list lack some of its group's ids, but an id from outside the group
        // or two ids in swapped order fails. The check for complete lists is in a later test.
        EXPECT_TRUE(isOrderedSubsequence(ids, adapterGroups()[i])) << "list " << i + 1;
        for (const CatalogData::SupportEntry& entry : *lists[i]) {
            // An adapter entry needs both a provider and a manifest: the provider makes its row
            // available, and the manifest is what shadows the donor's.
            EXPECT_TRUE(entry.implemented) << entry.id;
            EXPECT_TRUE(entry.research) << entry.id;
        }
        joined.insert(joined.end(), ids.begin(), ids.end());
    }
    // The runbook is the lists end to end, and the public ServiceCatalog view must give the same
    // ids in the same order.
    EXPECT_EQ(idsOf(CatalogData::runbookSupport()), joined);
    EXPECT_EQ(ServiceCatalog::runbookOnboarded(), joined);
    EXPECT_TRUE(isOrderedSubsequence(joined, allAdapterIDs()));
}

TEST(ShippedCatalogAssembly, SupportIsTheUnreplacedDonorsThenTheRunbook) {
    const Entries& donors = CatalogDataInspection::donors();
    const Entries& runbook = CatalogData::runbookSupport();
    // Recomputes the merge from its two inputs, so the shipped support list cannot drift from what
    // supportFrom gives.
    EXPECT_EQ(idsOf(CatalogData::support()), idsOf(CatalogData::supportFrom(donors, runbook)));
    // The seven donors no adapter replaces always stay, in donor order, ahead of the runbook.
    const Texts support = idsOf(CatalogData::support());
    const Texts remaining = {"openai",    "cloudflare", "1password", "infisical",
                             "bitwarden", "firebase",   "auth0"};
    EXPECT_TRUE(isOrderedSubsequence(remaining, support));
    const Texts runbookIDs = idsOf(runbook);
    // Counts the donors whose id also occurs in the runbook; these are the ones supportFrom leaves
    // out.
    const auto replaced = std::count_if(donors.begin(), donors.end(), [&](const auto& donor) {
        return std::find(runbookIDs.begin(), runbookIDs.end(), donor.id) != runbookIDs.end();
    });
    // Each replaced donor goes and each runbook entry is added. With the complete runbook this is
    // 7 remaining donors plus 41 entries, 48 in all. The cast is there because count_if returns a
    // signed number.
    EXPECT_EQ(support.size(), donors.size() - static_cast<std::size_t>(replaced) + runbook.size());
}

TEST(ShippedCatalogAssembly, TheCatalogsRowsAreTheAssemblyOfTheOfferedTables) {
    // The program's catalog is assembled from lists and donor tables made for it alone,
    // none of them the tables offered here; both assemblies give the same rows, in order.
    const std::vector<CatalogProvider> fromTables = CatalogData::rowsFrom(
        CatalogData::support(), CatalogData::research(), CatalogData::roadmap());
    // Vector equality compares length and then row by row, so a different order fails even when
    // the same rows are present.
    EXPECT_EQ(CatalogData::assembledProviders(), fromTables);
    EXPECT_EQ(ServiceCatalog::current().providers, fromTables);
}

TEST(ShippedCatalogAssembly, RowsAreUniqueSortedAndDerivedFromTheirSource) {
    const std::vector<CatalogProvider>& rows = CatalogData::providers();
    std::unordered_set<std::string> ids;
    for (const CatalogProvider& row : rows) {
        // insert reports false in `second` when the id is already in the set, which turns filling
        // the set into the check for duplicates.
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        EXPECT_EQ(row.tags, ServiceCatalog::tags(row.category, row.id)) << row.id;
        // Compares two booleans, so it fails both for an available row without a provider and for
        // a row that has a provider but another availability.
        EXPECT_EQ(row.availability == CatalogAvailability::available, row.implemented.has_value())
            << row.id;
        // The category exists in the enumeration, yet no row may be filed under it.
        EXPECT_NE(row.category, CatalogCategoryID::cloudSecrets) << row.id;
    }
    // The union of support and roadmap ids. A set absorbs ids found in both, just as rowsFrom
    // gives them a single row, so nothing may be lost or invented on the way.
    std::unordered_set<std::string> expected;
    for (const auto& entry : CatalogData::support()) {
        expected.insert(entry.id);
    }
    for (const auto& listed : CatalogData::roadmap()) {
        expected.insert(std::string(listed.id));
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(rows.size(), 88u);

    // Starts at 1 because each row is compared with the one before it. Equal names are allowed,
    // hence <= 0.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(platform::text::compareIgnoringCase(rows[i - 1].name, rows[i].name) <= 0)
            << rows[i - 1].name << " / " << rows[i].name;
    }
    EXPECT_EQ(rows.front().name, "1Password");
    EXPECT_EQ(rows.back().name, "Zapier");
    // Names are copied out in row order so that positions can be compared through iterators.
    const Texts names = [&] {
        Texts all;
        for (const auto& row : rows) {
            all.push_back(row.name);
        }
        return all;
    }();
    const auto v0 = std::find(names.begin(), names.end(), "v0");
    ASSERT_NE(v0, names.end());
    // v0 comes directly before Vercel because the digit 0 sorts ahead of the letter e.
    EXPECT_EQ(*(v0 + 1), "Vercel");
    // Ignoring case, xai comes before xano. A plain byte comparison would reverse them, since
    // capital X sorts before small x.
    EXPECT_LT(std::find(names.begin(), names.end(), "xAI"),
              std::find(names.begin(), names.end(), "Xano"));
}

TEST(ShippedCatalogAssembly, DonorAndRoadmapRowsKeepTheirOwnTexts) {
    // Looks at single rows by id. at() on the donor manifests throws if an id has none, so those
    // lines also require that the donor manifest exists.
    const std::vector<CatalogProvider>& rows = CatalogData::providers();

    const CatalogProvider& openAI = rowWithID(rows, "openai");
    EXPECT_EQ(openAI.availability, CatalogAvailability::available);
    EXPECT_EQ(openAI.implemented, Provider::openAI);
    EXPECT_EQ(openAI.summary, "List the model IDs an account can see with a saved API key.");
    EXPECT_EQ(openAI.research, CatalogDataInspection::donorResearch().at("openai"));

    // Cloudflare is available without a manifest, while Firebase below is coming soon and has one:
    // availability does not depend on research.
    const CatalogProvider& cloudflare = rowWithID(rows, "cloudflare");
    EXPECT_EQ(cloudflare.availability, CatalogAvailability::available);
    EXPECT_FALSE(cloudflare.research);
    EXPECT_EQ(cloudflare.operationDetails.size(), 8u);

    for (const char* id : {"1password", "infisical", "bitwarden", "firebase", "auth0"}) {
        EXPECT_EQ(rowWithID(rows, id).availability, CatalogAvailability::comingSoon) << id;
    }
    EXPECT_EQ(rowWithID(rows, "firebase").name, "Firebase Secrets");
    EXPECT_EQ(rowWithID(rows, "firebase").research,
              CatalogDataInspection::donorResearch().at("firebase"));
    EXPECT_EQ(rowWithID(rows, "auth0").research,
              CatalogDataInspection::donorResearch().at("auth0"));
    EXPECT_EQ(rowWithID(rows, "sentry").shortName, "SY");

    // Cursor comes from the roadmap, so its one text appears twice and the fields a roadmap row
    // cannot supply stay empty.
    const CatalogProvider& cursor = rowWithID(rows, "cursor");
    EXPECT_EQ(cursor.availability, CatalogAvailability::requested);
    EXPECT_EQ(cursor.summary, "AI coding assistant");
    EXPECT_EQ(cursor.serviceType, "AI coding assistant");
    EXPECT_TRUE(cursor.authModes.empty());
    EXPECT_TRUE(cursor.capabilities.empty());
    EXPECT_EQ(cursor.custodyKind, CompositeCredentialKind::singleToken);
    EXPECT_EQ(cursor.credentialClass, CredentialClass::fixedToken());
    EXPECT_FALSE(cursor.research);

    // Ids that extend another id, such as aws-bedrock beside aws or firebase-auth beside firebase,
    // are rows of their own with their own category and name.
    const CatalogProvider& bedrock = rowWithID(rows, "aws-bedrock");
    EXPECT_EQ(bedrock.category, CatalogCategoryID::ai);
    EXPECT_EQ(bedrock.summary, "AI model provider");
    EXPECT_EQ(rowWithID(rows, "aws-step-functions").category, CatalogCategoryID::connect);
    EXPECT_EQ(rowWithID(rows, "ga4").name, "Google Analytics 4");
    EXPECT_EQ(rowWithID(rows, "firebase-auth").name, "Firebase Auth");
    EXPECT_EQ(rowWithID(rows, "github-copilot").name, "GitHub Copilot");
}

TEST(ShippedCatalogAssembly, FlagsClearedAreTheCloudSecretStoresWhoseAdapterIsIn) {
    const Texts cleared = CatalogData::secretManagerFlagsClearedByAnAdapter();
    EXPECT_EQ(ServiceCatalog::secretManagerFlagsClearedByAnAdapter(), cleared);
    const Texts runbook = idsOf(CatalogData::runbookSupport());
    // The expectation is built from the ids the runbook really holds, so it stays right for a
    // runbook with only some of the three. The fixed order of the loop also fixes the order
    // required of the result.
    Texts expected;
    for (const char* id : {"aws", "azure", "google-cloud"}) {
        if (std::find(runbook.begin(), runbook.end(), id) != runbook.end()) {
            expected.push_back(id);
        }
    }
    EXPECT_EQ(cleared, expected);
}

TEST(ShippedCatalogAssembly, TokenActionsPendingIsTheRunbookWithoutDeepSeekAndGitHub) {
    // The order here is not the runbook's: xai follows google-gemini, though their lists lie
    // apart. The literal comparison fixes this order and rules out duplicates.
    const Texts pending = ServiceCatalog::tokenActionsPending();
    EXPECT_EQ(pending, (Texts{"anthropic",     "google-gemini",
                              "xai",           "mistral",
                              "cohere",        "vercel",
                              "netlify",       "railway",
                              "render",        "digitalocean",
                              "supabase",      "neon",
                              "planetscale",   "gitlab",
                              "bitbucket",     "apify",
                              "aws",           "azure",
                              "clerk",         "discord",
                              "doppler",       "glide",
                              "google-cloud",  "hostinger-horizons",
                              "lemon-squeezy", "mailgun",
                              "make",          "paddle",
                              "posthog",       "postmark",
                              "resend",        "segment",
                              "sendgrid",      "sentry",
                              "slack",         "stripe",
                              "twilio",        "v0",
                              "workos"}));
    // The second check ignores order and compares membership only: the 41 adapter ids less the two
    // erased leave the 39 listed above.
    std::set<std::string> adapters;
    for (const std::string& id : allAdapterIDs()) {
        adapters.insert(id);
    }
    adapters.erase("deepseek");
    adapters.erase("github");
    EXPECT_EQ(std::set<std::string>(pending.begin(), pending.end()), adapters);
    EXPECT_EQ(ServiceCatalog::revision, 1);
    EXPECT_FALSE(ServiceCatalog::sourceNote.empty());
}

TEST(ShippedCatalogAssembly, TheCompleteCatalogHasEveryAdapterEntryAndItsCounts) {
    // Full equality this time: a missing adapter entry, which the subsequence checks tolerate,
    // fails here.
    EXPECT_EQ(idsOf(CatalogData::runbookSupport()), allAdapterIDs());
    EXPECT_EQ(CatalogData::runbookSupport().size(), 41u);

    const Texts support = idsOf(CatalogData::support());
    // Must be an assertion, because the slices below step seven places into the vector.
    ASSERT_EQ(support.size(), 48u);
    const Texts remaining = {"openai",    "cloudflare", "1password", "infisical",
                             "bitwarden", "firebase",   "auth0"};
    EXPECT_EQ(Texts(support.begin(), support.begin() + 7), remaining);
    EXPECT_EQ(Texts(support.begin() + 7, support.end()), allAdapterIDs());

    const std::vector<CatalogProvider>& rows = CatalogData::providers();
    // Also guards the direct indexing of the first five rows further down.
    ASSERT_EQ(rows.size(), 88u);
    const auto count = [&](CatalogAvailability availability) {
        return std::count_if(rows.begin(), rows.end(), [&](const CatalogProvider& row) {
            return row.availability == availability;
        });
    };
    // The 43 are the 41 adapters plus OpenAI and Cloudflare, and the 5 are the other remaining
    // donors. The 40 requested rows are what the roadmap adds to the 48 support ids, making 88.
    EXPECT_EQ(count(CatalogAvailability::available), 43);
    EXPECT_EQ(count(CatalogAvailability::comingSoon), 5);
    EXPECT_EQ(count(CatalogAvailability::requested), 40);
    const Texts firstNames = {rows[0].name, rows[1].name, rows[2].name, rows[3].name,
                              rows[4].name};
    EXPECT_EQ(firstNames, (Texts{"1Password", "Amazon Cognito", "Amazon Web Services",
                                 "Amplitude", "Anthropic"}));

    EXPECT_EQ(CatalogData::secretManagerFlagsClearedByAnAdapter(),
              (Texts{"aws", "azure", "google-cloud"}));
    // Asking twice must give the same answer, so the call may not use up or alter what it reads.
    EXPECT_EQ(CatalogData::secretManagerFlagsClearedByAnAdapter(),
              CatalogData::secretManagerFlagsClearedByAnAdapter());

    // Every adapter entry's manifest shadows the donor's; only three donor manifests stay.
    for (const std::string& id : allAdapterIDs()) {
        ASSERT_TRUE(rowWithID(rows, id).research) << id;
        EXPECT_EQ(rowWithID(rows, id).research, CatalogData::research().at(id)) << id;
    }
    for (const char* id : {"openai", "firebase", "auth0"}) {
        EXPECT_EQ(rowWithID(rows, id).research, CatalogDataInspection::donorResearch().at(id))
            << id;
    }
    // Stripe has a donor manifest too, as at() requires, but its row must carry a different one.
    EXPECT_NE(rowWithID(rows, "stripe").research,
              CatalogDataInspection::donorResearch().at("stripe"));
}

TEST(ShippedCatalogAssembly, EveryProviderCanBeConnectedThroughTheEngine) {
    const std::vector<CatalogProvider>& rows = CatalogData::providers();
    for (const Provider provider : Provider::allCases()) {
        // These two are expected to have no manifest in the route table; each other provider must
        // have one. Comparing the pointer test with !engineHeld covers both directions in one
        // line.
        const bool engineHeld = provider == Provider::openAI || provider == Provider::cloudflare;
        EXPECT_EQ(ProviderRouteTable::shared().manifest(provider) != nullptr, !engineHeld)
            << provider.rawValue();
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const CatalogProvider& r) {
            // `implemented` is optional, and an empty one equals no provider, so roadmap and
            // coming-soon rows are passed over.
            return r.implemented == provider;
        });
        // Stops the test before the next line would dereference the end iterator.
        ASSERT_NE(row, rows.end()) << provider.rawValue();
        EXPECT_EQ(row->availability, CatalogAvailability::available) << provider.rawValue();
    }
}

}  // namespace catalog_assembly_tests
}  // namespace quorvane
