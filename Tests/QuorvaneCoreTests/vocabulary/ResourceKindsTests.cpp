/*
 * Pins the wire texts, display labels and validity rules of resource kinds and provider scopes.
 * Several tests start from scope(), which builds a valid scope for a kind, then change one part
 * and check that isWellFormed refuses the result. The static shape checks are also tested on their
 * own at their length and character limits, so a failure in a whole scope can be traced to one
 * rule. The closing tests cover the text forms of a scope and the scope kinds that each operation
 * accepts.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {
namespace resource_kinds_tests {

using nlohmann::json;
using Kind = ProviderResourceScopeKind;

// Thirty-two lower-case hex digits, the shape that isCanonicalCloudflareID accepts. The account
// and zone values differ, so a value placed in the wrong slot shows up when canonicalFields is
// compared.
const std::string kAccount = "0123456789abcdef0123456789abcdef";
const std::string kZone = "fedcba9876543210fedcba9876543210";

// Fills in the identifiers that belong to the kind and leaves the others unset, because
// isWellFormed refuses a foreign identifier as well as a missing one. Callers pass their own label
// when they test the label rule.
ProviderResourceScope scope(Kind kind, std::string label = "Main site") {
    ProviderResourceScope s;
    s.kind = kind;
    s.label = std::move(label);
    switch (kind) {
        case Kind::cloudflareZone:
            s.zoneID = kZone;
            break;
        case Kind::cloudflareAccount:
            s.accountID = kAccount;
            break;
        // A script is named within an account, so this kind needs two identifiers; dropping either
        // leaves the scope incomplete.
        case Kind::cloudflareWorkerScript:
            s.accountID = kAccount;
            s.scriptName = "api.edge";
            break;
        case Kind::vercelProject:
            s.projectID = "prj_Ab12-cd";
            break;
        // There is no identifier to set here: the label alone describes this scope, and adding an
        // identifier makes it malformed.
        case Kind::vercelAccount:
            break;
        case Kind::githubRepository:
            s.repository = "team-one/web.app";
            break;
    }
    return s;
}

// Checks each kind in both directions: kind to raw text and label, and raw text back to kind,
// directly and through JSON. The two project kinds share the label "Project", so a label cannot be
// turned back into a kind.
TEST(ResourceKindsTests, ResourceKindTextsAndLabels) {
    const std::tuple<ResourceKind, const char*, const char*> rows[] = {
        {ResourceKind::account, "account", "Account"},
        {ResourceKind::dnsRecord, "dns_record", "DNS record"},
        {ResourceKind::workerScript, "worker_script", "Worker script"},
        {ResourceKind::workerSecret, "worker_secret", "Worker secret"},
        {ResourceKind::deploymentProject, "deployment_project", "Project"},
        {ResourceKind::environmentProject, "environment_project", "Project"},
        {ResourceKind::environmentVariable, "environment_variable", "Environment variable"},
        {ResourceKind::domain, "domain", "Domain"},
        {ResourceKind::model, "model", "Model"},
        {ResourceKind::site, "site", "Site"},
        {ResourceKind::database, "database", "Database"},
        {ResourceKind::organization, "organization", "Organization"},
        {ResourceKind::balance, "balance", "Balance"},
        {ResourceKind::product, "product", "Product"},
        {ResourceKind::table, "table", "Table"},
        {ResourceKind::repository, "repository", "Repository"},
        {ResourceKind::actionsSecret, "actions_secret", "Actions secret"},
        {ResourceKind::apiToken, "api_token", "API token"},
    };
    // This has to be fatal: the loop runs to allResourceKinds.size() and indexes rows with the
    // same counter, so a longer kind list would read past the end of the table.
    ASSERT_EQ(std::size(rows), allResourceKinds.size());
    for (std::size_t i = 0; i < allResourceKinds.size(); ++i) {
        const auto& [kind, raw, text] = rows[i];
        SCOPED_TRACE(raw);
        // Order is part of the check. Entry i of the list must be row i of the table, so a new
        // kind goes in the same position in both.
        EXPECT_EQ(allResourceKinds[i], kind);
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(label(kind), text);
        EXPECT_EQ(resourceKindFromRawValue(raw), kind);
        EXPECT_EQ(json(kind), json(raw));
        EXPECT_EQ(json(raw).get<ResourceKind>(), kind);
    }
    // Lookup takes the wire text, not the enumerator's spelling: "dns_record" is found,
    // "dnsRecord" is not. Unknown text gives nullopt here, while the JSON conversion below throws
    // DecodingError, even for a genuine display label.
    EXPECT_EQ(resourceKindFromRawValue("dnsRecord"), std::nullopt);
    EXPECT_THROW(json("DNS record").get<ResourceKind>(), DecodingError);
}

// The provider is checked both through the free function and through the scope's own method, so
// the two cannot drift apart.
TEST(ResourceKindsTests, ScopeKindsBelongToTheirProviders) {
    const std::pair<Kind, Provider> rows[] = {
        {Kind::cloudflareZone, Provider::cloudflare},
        {Kind::cloudflareAccount, Provider::cloudflare},
        {Kind::cloudflareWorkerScript, Provider::cloudflare},
        {Kind::vercelProject, Provider::vercel},
        {Kind::vercelAccount, Provider::vercel},
        {Kind::githubRepository, Provider::github},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(allProviderResourceScopeKinds[i], rows[i].first);
        EXPECT_EQ(provider(rows[i].first), rows[i].second);
        EXPECT_EQ(scope(rows[i].first).provider(), rows[i].second);
        // Confirms that the fixture is valid for each kind. The refusal tests rely on this, since
        // they change one part of it and blame the refusal on that part.
        EXPECT_TRUE(scope(rows[i].first).isWellFormed()) << rawValue(rows[i].first);
    }
}

// The shape is exactly 32 characters from 0-9 and a-f. The fourth refused value has the right
// length and fails on its last character, "g".
TEST(ResourceKindsTests, CloudflareIDShape) {
    EXPECT_TRUE(ProviderResourceScope::isCanonicalCloudflareID(kAccount));
    const std::string refused[] = {
        "0123456789ABCDEF0123456789ABCDEF",  // upper case
        kAccount.substr(1),                  // 31
        kAccount + "0",                      // 33
        "0123456789abcdef0123456789abcdeg",
        "",
    };
    for (const auto& id : refused) {
        EXPECT_FALSE(ProviderResourceScope::isCanonicalCloudflareID(id)) << id;
    }
}

// Both shapes allow 1 to 128 characters, tested at 128 and 129. A dot separates them: a script
// name may hold single dots but not two in a row, while a project ID may hold none.
TEST(ResourceKindsTests, ScriptNameAndVercelProjectIDShapes) {
    EXPECT_TRUE(ProviderResourceScope::isCanonicalScriptName("api.edge"));
    EXPECT_TRUE(ProviderResourceScope::isCanonicalScriptName("my_worker-2"));
    EXPECT_TRUE(ProviderResourceScope::isCanonicalScriptName(std::string(128, 'a')));
    EXPECT_FALSE(ProviderResourceScope::isCanonicalScriptName(std::string(129, 'a')));
    EXPECT_FALSE(ProviderResourceScope::isCanonicalScriptName("api..edge"));
    EXPECT_FALSE(ProviderResourceScope::isCanonicalScriptName(""));
    EXPECT_FALSE(ProviderResourceScope::isCanonicalScriptName("api/edge"));
    EXPECT_FALSE(ProviderResourceScope::isCanonicalScriptName("api edge"));

    EXPECT_TRUE(ProviderResourceScope::isCanonicalVercelProjectID("prj_Ab12-cd"));
    EXPECT_TRUE(ProviderResourceScope::isCanonicalVercelProjectID(std::string(128, 'Z')));
    EXPECT_FALSE(ProviderResourceScope::isCanonicalVercelProjectID(std::string(129, 'Z')));
    EXPECT_FALSE(ProviderResourceScope::isCanonicalVercelProjectID("prj.1"));
    EXPECT_FALSE(ProviderResourceScope::isCanonicalVercelProjectID(""));
}

// The owner allows at most 39 characters, with hyphens neither first, last nor doubled, and no
// underscore. The name allows up to 100 characters and may hold underscores and dots, even a final
// dot, but may not be "." or "..". Exactly one slash joins them.
TEST(ResourceKindsTests, GitHubRepositoryShape) {
    const std::string owner39(39, 'a');
    const std::string accepted[] = {
        "team-one/web.app",
        "a/b",
        "A1/x_y-z.",
        owner39 + "/" + std::string(100, 'n'),
    };
    for (const auto& repository : accepted) {
        EXPECT_TRUE(ProviderResourceScope::isCanonicalGitHubRepository(repository)) << repository;
    }
    // The over-long rows exceed one limit each: owner39 + "a" makes a 40-character owner with a
    // one-character name, and 101 letters make the name too long although the whole text is just
    // 106 bytes.
    const std::string refused[] = {
        "-team/x", "team-/x",       "te--am/x",
        "team/.",  "team/..",       "team//x",
        "/x",      "team/",         "team",
        "a/b/c",   owner39 + "a/x", "team/" + std::string(101, 'n'),
        "t_am/x",  "team/a b",
    };
    for (const auto& repository : refused) {
        EXPECT_FALSE(ProviderResourceScope::isCanonicalGitHubRepository(repository)) << repository;
    }
    // The pieces' own limits already cap a repository at 140 bytes; one byte more fails.
    const std::string total141 = owner39 + "/" + std::string(101, 'n');
    EXPECT_EQ(total141.size(), 141u);
    EXPECT_FALSE(ProviderResourceScope::isCanonicalGitHubRepository(total141));
}

TEST(ResourceKindsTests, WellFormedNeedsExactlyTheKindsIdentifiers) {
    // Each kind refuses every identifier that is not its own, even a canonical one.
    for (Kind kind : allProviderResourceScopeKinds) {
        SCOPED_TRACE(rawValue(kind));
        const ProviderResourceScope base = scope(kind);
        // Without a valid starting point, the refusals below could pass for a reason unrelated to
        // the added identifier.
        ASSERT_TRUE(base.isWellFormed());
        ProviderResourceScope extra = base;
        // Picks a slot the kind leaves empty. A zone scope gains an account; a worker script
        // already has an account, so it gains a zone.
        if (!extra.accountID) {
            extra.accountID = kAccount;
        } else if (!extra.zoneID) {
            extra.zoneID = kZone;
        }
        EXPECT_FALSE(extra.isWellFormed());
        ProviderResourceScope repo = base;
        // The GitHub kind already owns this slot, so it is skipped; the other five kinds must
        // refuse the canonical "team/app".
        if (!repo.repository) {
            repo.repository = "team/app";
            EXPECT_FALSE(repo.isWellFormed());
        }
    }
    ProviderResourceScope zone = scope(Kind::cloudflareZone);
    zone.accountID = kAccount;
    EXPECT_FALSE(zone.isWellFormed());

    // A missing or malformed own identifier.
    ProviderResourceScope noZone = scope(Kind::cloudflareZone);
    noZone.zoneID.reset();
    EXPECT_FALSE(noZone.isWellFormed());
    ProviderResourceScope upperZone = scope(Kind::cloudflareZone);
    // The same digits as kZone in upper case, which shows that isWellFormed checks the shape of an
    // identifier and not just its presence.
    upperZone.zoneID = "FEDCBA9876543210FEDCBA9876543210";
    EXPECT_FALSE(upperZone.isWellFormed());
    ProviderResourceScope noScript = scope(Kind::cloudflareWorkerScript);
    noScript.scriptName.reset();
    EXPECT_FALSE(noScript.isWellFormed());
    ProviderResourceScope badScript = scope(Kind::cloudflareWorkerScript);
    badScript.scriptName = "api..edge";
    EXPECT_FALSE(badScript.isWellFormed());
    ProviderResourceScope badRepository = scope(Kind::githubRepository);
    badRepository.repository = "team--x/app";
    EXPECT_FALSE(badRepository.isWellFormed());

    // Pointers to members let one loop write to each of the five identifier slots in turn. A fresh
    // scope per round keeps one refusal from hiding the next.
    for (auto identifier : {&ProviderResourceScope::accountID, &ProviderResourceScope::zoneID,
                            &ProviderResourceScope::scriptName, &ProviderResourceScope::projectID,
                            &ProviderResourceScope::repository}) {
        ProviderResourceScope account = scope(Kind::vercelAccount);
        account.*identifier = "x";
        EXPECT_FALSE(account.isWellFormed());
    }
}

TEST(ResourceKindsTests, LabelRule) {
    // These 13 characters are repeated to build a label of exactly 96: seven full rounds give 91,
    // and five more end it on a dot, so the longest label also exercises the whole set.
    const std::string allowed = "Aa0 ._:/@()'-";
    std::string label96;
    while (label96.size() < 96) {
        label96 += allowed[label96.size() % allowed.size()];
    }
    // Length limits are 1 to 96, so label96 + "a" fails at 97. The last three rows fail on one
    // character: a hash sign, a line break and a two-byte UTF-8 letter.
    const std::pair<std::string, bool> labels[] = {
        {label96, true},
        {"Main site (prod) - team's", true},
        {"", false},
        {label96 + "a", false},
        {"Main #1", false},
        {"Main\nsite", false},
        {"Caf\xC3\xA9", false},
    };
    for (const auto& [text, expected] : labels) {
        for (Kind kind : allProviderResourceScopeKinds) {
            EXPECT_EQ(scope(kind, text).isWellFormed(), expected) << text << " " << rawValue(kind);
        }
    }
}

TEST(ResourceKindsTests, CanonicalFields) {
    using Fields = std::vector<std::string>;
    // The positions are fixed: tag, kind, account, zone, script, project, label. An unset
    // identifier is written as "none" so later entries do not shift. The parentheses around
    // Fields{...} keep the macro from splitting the list at its commas.
    EXPECT_EQ(scope(Kind::cloudflareZone).canonicalFields(),
              (Fields{"scope", "cloudflare.zone", "none", kZone, "none", "none", "Main site"}));
    EXPECT_EQ(scope(Kind::cloudflareWorkerScript).canonicalFields(),
              (Fields{"scope", "cloudflare.worker_script", kAccount, "none", "api.edge", "none",
                      "Main site"}));
    EXPECT_EQ(
        scope(Kind::vercelProject).canonicalFields(),
        (Fields{"scope", "vercel.project", "none", "none", "none", "prj_Ab12-cd", "Main site"}));
    EXPECT_EQ(scope(Kind::vercelAccount).canonicalFields(),
              (Fields{"scope", "vercel.account", "none", "none", "none", "none", "Main site"}));
    // The repository pair comes after the label.
    EXPECT_EQ(scope(Kind::githubRepository).canonicalFields(),
              (Fields{"scope", "github.repository", "none", "none", "none", "none", "Main site",
                      "repository", "team-one/web.app"}));
}

TEST(ResourceKindsTests, SheetTargets) {
    // A worker is named by its script and a repository by its path; the other kinds are named by
    // their label.
    EXPECT_EQ(scope(Kind::cloudflareZone).sheetTarget(), "zone Main site");
    EXPECT_EQ(scope(Kind::cloudflareAccount).sheetTarget(), "Cloudflare account Main site");
    EXPECT_EQ(scope(Kind::cloudflareWorkerScript).sheetTarget(), "Worker api.edge");
    EXPECT_EQ(scope(Kind::vercelProject).sheetTarget(), "Vercel project Main site");
    EXPECT_EQ(scope(Kind::vercelAccount).sheetTarget(), "Vercel account Main site");
    EXPECT_EQ(scope(Kind::githubRepository).sheetTarget(), "GitHub repository team-one/web.app");

    // With the identifier gone the scope is no longer well formed, yet sheetTarget still gives a
    // readable text by falling back to the label.
    ProviderResourceScope worker = scope(Kind::cloudflareWorkerScript);
    worker.scriptName.reset();
    EXPECT_EQ(worker.sheetTarget(), "Worker Main site");
    ProviderResourceScope repository = scope(Kind::githubRepository);
    repository.repository.reset();
    EXPECT_EQ(repository.sheetTarget(), "GitHub repository Main site");
}

TEST(ResourceKindsTests, ScopeKindsOfOperations) {
    std::size_t withKinds = 0;
    for (auto operation : Operation::allCases()) {
        SCOPED_TRACE(operation.rawValue());
        const auto kinds = ProviderResourceScope::kinds(operation);
        // An operation has scope kinds exactly when it is a resource operation, so the two answers
        // must change together.
        EXPECT_EQ(!kinds.empty(), operation.isResourceOperation());
        EXPECT_LE(kinds.size(), 1u);
        for (Kind kind : kinds) {
            EXPECT_EQ(provider(kind), operation.provider());
        }
        withKinds += kinds.empty() ? 0 : 1;
    }
    // Pins how many operations carry a scope kind. Giving another operation one changes this
    // total, which makes the change a deliberate one.
    EXPECT_EQ(withKinds, 16u);
    using Set = std::set<Kind>;
    EXPECT_EQ(ProviderResourceScope::kinds(Operation::githubActionsSecretPut),
              Set{Kind::githubRepository});
    EXPECT_EQ(ProviderResourceScope::kinds(Operation::cloudflareDNSRecordDelete),
              Set{Kind::cloudflareZone});
    EXPECT_EQ(ProviderResourceScope::kinds(Operation::cloudflareWorkerScriptList),
              Set{Kind::cloudflareAccount});
    EXPECT_EQ(ProviderResourceScope::kinds(Operation::cloudflareWorkerSecretNameList),
              Set{Kind::cloudflareWorkerScript});
    // The kind names the container being acted in: a project is created in an account, while a
    // domain is removed from a project.
    EXPECT_EQ(ProviderResourceScope::kinds(Operation::vercelProjectCreate),
              Set{Kind::vercelAccount});
    EXPECT_EQ(ProviderResourceScope::kinds(Operation::vercelDomainRemove),
              Set{Kind::vercelProject});
    // Listing a worker's secret names needs a script scope, but putting a secret has no scope
    // kind.
    EXPECT_TRUE(ProviderResourceScope::kinds(Operation::cloudflareWorkerSecretPut).empty());
}

}  // namespace resource_kinds_tests
}  // namespace quorvane
