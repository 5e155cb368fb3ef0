/*
 * These tests fix the vocabulary that deliveries are described with: secret stores, targets,
 * statuses, doors and destinations. Tables list each value beside its stored text, label and
 * properties, and loops check the lookups in both directions. A destination joins a store, an
 * entry name, an optional target and a scope, and the tests follow it from a provider scope
 * through the shape check to its text, JSON and hash forms. The stored texts end up in saved data
 * and in digests, so changing one here means that data already saved no longer matches.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace delivery_vocabulary_tests {

using nlohmann::json;
using namespace deliveryfixtures;

// One row per secret store holds all its properties, so a new store needs a full row here before
// the size check passes.
TEST(DeliveryVocabularyTests, SecretStoreTable) {
    struct Row {
        SecretStore store;
        const char* raw;
        Provider provider;
        ProviderResourceScopeKind scopeKind;
        const char* label;
        const char* inlineLabel;
        // Vercel needs two operations here, one to create a variable and one to update it. The
        // other two stores write with a single put.
        std::vector<Operation> delivery;
        Operation nameList;
        bool usesTargets;
        std::size_t maximumBytes;
    };
    const Row rows[] = {
        {SecretStore::cloudflareWorkerSecret,
         "cloudflare.worker_secret",
         Provider::cloudflare,
         ProviderResourceScopeKind::cloudflareWorkerScript,
         "Worker secret",
         "worker secret",
         {Operation::cloudflareWorkerSecretPut},
         Operation::cloudflareWorkerSecretNameList,
         false,
         5120},
        {SecretStore::vercelEnvironmentVariable,
         "vercel.environment_variable",
         Provider::vercel,
         ProviderResourceScopeKind::vercelProject,
         "Environment variable",
         "environment variable",
         {Operation::vercelEnvCreate, Operation::vercelEnvUpdate},
         Operation::vercelEnvList,
         true,
         61440},
        {SecretStore::githubActionsSecret,
         "github.actions_secret",
         Provider::github,
         ProviderResourceScopeKind::githubRepository,
         "Actions secret",
         "Actions secret",
         {Operation::githubActionsSecretPut},
         Operation::githubActionsSecretNameList,
         false,
         49152},
    };
    // The sizes must match before the loop indexes allCases with the same counter, so this is a
    // fatal assertion.
    ASSERT_EQ(SecretStore::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        // The order of allCases is part of the check, because each row is compared with the store
        // at the same position.
        EXPECT_EQ(SecretStore::allCases()[i], row.store);
        EXPECT_EQ(row.store.rawValue(), row.raw);
        EXPECT_EQ(SecretStore::from(row.raw), row.store);
        EXPECT_EQ(json(row.store), json(row.raw));
        EXPECT_EQ(json(row.raw).get<SecretStore>(), row.store);
        EXPECT_EQ(row.store.provider(), row.provider);
        EXPECT_EQ(row.store.scopeKind(), row.scopeKind);
        EXPECT_EQ(row.store.label(), row.label);
        EXPECT_EQ(row.store.inlineLabel(), row.inlineLabel);
        EXPECT_EQ(row.store.deliveryOperations(), row.delivery);
        EXPECT_EQ(row.store.nameListOperation(), row.nameList);
        EXPECT_EQ(row.store.usesTargets(), row.usesTargets);
        // There is no separate column for returnsIdentifier: in this table, the store that uses
        // targets is also the one that returns an identifier for a written entry. A store that
        // differs in this would need its own column.
        EXPECT_EQ(row.store.returnsIdentifier(), row.usesTargets);
        EXPECT_EQ(row.store.maximumValueBytes(), row.maximumBytes);
    }
    // Stored texts are matched exactly. A capital C is enough to fail the lookup, and in the next
    // line a hyphen in place of the underscore makes decoding throw.
    EXPECT_FALSE(SecretStore::from("Cloudflare.worker_secret"));
    EXPECT_THROW(json("github.actions-secret").get<SecretStore>(), DecodingError);
}

TEST(DeliveryVocabularyTests, StoreOfOperation) {
    // Going through all operations also proves the negative: an operation outside the listed cases
    // must belong to no store.
    for (auto operation : Operation::allCases()) {
        std::optional<SecretStore> expected;
        switch (operation) {
            case Operation::cloudflareWorkerSecretPut:
            case Operation::cloudflareWorkerSecretNameList:
                expected = SecretStore::cloudflareWorkerSecret;
                break;
            case Operation::vercelEnvList:
            case Operation::vercelEnvCreate:
            case Operation::vercelEnvUpdate:
            // Deleting a variable maps to the Vercel store although it is not among that store's
            // delivery operations, so this mapping is wider than deliveryOperations.
            case Operation::vercelEnvDelete:
                expected = SecretStore::vercelEnvironmentVariable;
                break;
            case Operation::githubActionsSecretNameList:
            case Operation::githubActionsSecretPut:
                expected = SecretStore::githubActionsSecret;
                break;
            // A newly added operation lands here and is expected to have no store. If it does act
            // on one, it needs a case above.
            default:
                break;
        }
        EXPECT_EQ(SecretStore::of(operation), expected) << operation.rawValue();
    }
}

TEST(DeliveryVocabularyTests, EntryNamesPerStore) {
    // At 128 characters a name is accepted by all three stores; one more character and all three
    // refuse it.
    const std::string longest(128, 'A');
    struct Case {
        std::string name;
        bool worker, vercel, github;
    };
    // The columns give the result for Worker, Vercel and GitHub. The dollar sign passes for
    // Workers alone, and lower case fails for GitHub alone. GITHUB_TOKEN has permitted characters
    // but fails for GitHub, which reserves names starting with GITHUB_. A leading digit, a hyphen,
    // a space, a non-ASCII letter and the empty name fail everywhere.
    const Case cases[] = {
        {longest, true, true, true},         {longest + "A", false, false, false},
        {"", false, false, false},           {"API$KEY", true, false, false},
        {"$KEY", true, false, false},        {"api_key", true, true, false},
        {"GITHUB_TOKEN", true, true, false}, {"_PRIVATE", true, true, true},
        {"DATABASE_URL", true, true, true},  {"9LIVES", false, false, false},
        {"KEY-NAME", false, false, false},   {"KEY NAME", false, false, false},
        {"K\xC3\x89Y", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The enumerator is wrapped in a SecretStore because isCanonicalName is a member of that
        // class and not of the plain enumerator.
        EXPECT_EQ(SecretStore(SecretStore::cloudflareWorkerSecret).isCanonicalName(c.name),
                  c.worker);
        EXPECT_EQ(SecretStore(SecretStore::vercelEnvironmentVariable).isCanonicalName(c.name),
                  c.vercel);
        EXPECT_EQ(SecretStore(SecretStore::githubActionsSecret).isCanonicalName(c.name), c.github);
    }
}

TEST(DeliveryVocabularyTests, TargetsStatusesAndDoors) {
    // The second column is the label shown to people, with a capital letter. The stored form is
    // lower case, as the two checks after the loop show, so a label cannot be decoded as a target.
    const std::pair<DeliveryTarget, const char*> targets[] = {
        {DeliveryTarget::production, "Production"},
        {DeliveryTarget::preview, "Preview"},
        {DeliveryTarget::development, "Development"}};
    for (auto [target, text] : targets) {
        EXPECT_EQ(label(target), text);
        // Production is the one target that counts as live traffic.
        EXPECT_EQ(isLiveTraffic(target), target == DeliveryTarget::production);
        EXPECT_EQ(json(target).get<DeliveryTarget>(), target);
    }
    EXPECT_EQ(json(DeliveryTarget::preview), json("preview"));
    EXPECT_THROW(json("Production").get<DeliveryTarget>(), DecodingError);

    struct Status {
        DeployedCredentialStatus status;
        const char* raw;
        const char* label;
        bool live;
    };
    // A delivery that could not be verified still counts as live, because the value was written
    // and may be in use. Superseded and revoked rows are not live, and the ledger relies on this
    // when it has to make room.
    const Status statuses[] = {
        {DeployedCredentialStatus::delivered, "delivered", "Delivered", true},
        {DeployedCredentialStatus::verifyFailed, "verify-failed", "Not verified", true},
        {DeployedCredentialStatus::superseded, "superseded", "Superseded", false},
        {DeployedCredentialStatus::revoked, "revoked", "Revoked", false},
    };
    for (std::size_t i = 0; i < std::size(statuses); ++i) {
        const auto& s = statuses[i];
        // The table follows the order of allDeployedCredentialStatuses, so a status moved there
        // has to move here too.
        EXPECT_EQ(allDeployedCredentialStatuses[i], s.status);
        EXPECT_EQ(rawValue(s.status), s.raw);
        EXPECT_EQ(label(s.status), s.label);
        EXPECT_EQ(isLive(s.status), s.live);
        EXPECT_EQ(json(s.raw).get<DeployedCredentialStatus>(), s.status);
    }
    // Close spellings are refused, including the enumerator name, the label and a text with a
    // leading space.
    for (const char* wrong : {"verify_failed", "verifyFailed", "Delivered", " delivered"}) {
        EXPECT_FALSE(deployedCredentialStatusFromRawValue(wrong)) << wrong;
    }
    // Doors are matched by their exact lower-case text as well, so the capitalised form in the
    // last check finds none.
    EXPECT_EQ(deliveryDoorFromRawValue("agent"), DeliveryDoor::agent);
    EXPECT_EQ(rawValue(DeliveryDoor::owner), "owner");
    EXPECT_FALSE(deliveryDoorFromRawValue("Owner"));
}

TEST(DeliveryVocabularyTests, DestinationFromScope) {
    // Builds a scope with the fields of all the kinds filled in, so a destination that picks the
    // wrong one as its scope id is noticed.
    auto scope = [](ProviderResourceScopeKind kind) {
        ProviderResourceScope scope;
        scope.kind = kind;
        scope.accountID = "0123456789abcdef0123456789abcdef";
        scope.scriptName = "api-worker";
        scope.projectID = "prj_example";
        scope.repository = "octo/site";
        scope.label = "web-app";
        return scope;
    };
    auto worker =
        DeliveryDestination::from(scope(ProviderResourceScopeKind::cloudflareWorkerScript),
                                  " API_KEY ", DeliveryTarget::production);
    ASSERT_TRUE(worker);
    // The name is taken over with its spaces, since from does not clean it. The production target
    // is dropped, because a Worker secret has none.
    EXPECT_EQ(*worker, (DeliveryDestination{SecretStore::cloudflareWorkerSecret, " API_KEY ",
                                            std::nullopt, "api-worker", "web-app"}));

    auto vercelWithout = DeliveryDestination::from(scope(ProviderResourceScopeKind::vercelProject),
                                                   "API_KEY", std::nullopt);
    ASSERT_TRUE(vercelWithout);
    EXPECT_EQ(vercelWithout->store, SecretStore::vercelEnvironmentVariable);
    EXPECT_EQ(vercelWithout->scopeID, "prj_example");
    // A Vercel scope without a target still gives a destination, but one that fails the shape
    // check. Getting a value from this function is therefore not enough; the caller also has to
    // ask isWellFormed.
    EXPECT_FALSE(vercelWithout->isWellFormed());
    auto vercelWith = DeliveryDestination::from(scope(ProviderResourceScopeKind::vercelProject),
                                                "API_KEY", DeliveryTarget::preview);
    ASSERT_TRUE(vercelWith);
    EXPECT_TRUE(vercelWith->isWellFormed());

    auto repository = DeliveryDestination::from(scope(ProviderResourceScopeKind::githubRepository),
                                                "API_KEY", DeliveryTarget::preview);
    ASSERT_TRUE(repository);
    EXPECT_EQ(repository->scopeID, "octo/site");
    // As with the Worker, a target passed for a repository is discarded instead of making the call
    // fail.
    EXPECT_FALSE(repository->target);

    auto noRepository = scope(ProviderResourceScopeKind::githubRepository);
    // Without the field that would become the scope id, there is no destination at all.
    noRepository.repository.reset();
    EXPECT_FALSE(DeliveryDestination::from(noRepository, "API_KEY", std::nullopt));
    // These kinds of scope name a zone or an account, which holds no entries of the three secret
    // stores, so the result is empty although the other fields are filled.
    for (auto kind :
         {ProviderResourceScopeKind::cloudflareZone, ProviderResourceScopeKind::cloudflareAccount,
          ProviderResourceScopeKind::vercelAccount}) {
        EXPECT_FALSE(DeliveryDestination::from(scope(kind), "API_KEY", std::nullopt));
    }
}

TEST(DeliveryVocabularyTests, DestinationShapes) {
    struct Case {
        const char* what;
        DeliveryDestination destination;
        bool wellFormed;
    };
    // The label limit is counted in bytes and is inclusive: 96 passes, and the case with one more
    // fails.
    const std::string label96(96, 'a');
    // A target is required for Vercel and forbidden for the other two stores. Labels accept a
    // small set of ASCII punctuation and refuse #, & and accented letters. Scope ids follow rules
    // per store: a dot is fine in a Worker script but not in a Vercel project id, and a repository
    // needs exactly one slash, a non-empty owner without a hyphen at either end, and a name other
    // than "." or "..".
    const Case cases[] = {
        {"vercel", vercel("API_KEY"), true},
        {"vercel without target",
         {SecretStore::vercelEnvironmentVariable, "API_KEY", std::nullopt, "prj_1", "web"},
         false},
        {"worker with target",
         {SecretStore::cloudflareWorkerSecret, "API_KEY", DeliveryTarget::preview, "w", "w"},
         false},
        {"github with target",
         {SecretStore::githubActionsSecret, "API_KEY", DeliveryTarget::production, "o/r", "o/r"},
         false},
        {"bad name", vercel("API-KEY"), false},
        {"label of 96 bytes", vercel("API_KEY", DeliveryTarget::preview, "prj_1", label96), true},
        {"label of 97 bytes", vercel("API_KEY", DeliveryTarget::preview, "prj_1", label96 + "a"),
         false},
        {"empty label", vercel("API_KEY", DeliveryTarget::preview, "prj_1", ""), false},
        {"label with #", vercel("API_KEY", DeliveryTarget::preview, "prj_1", "web #1"), false},
        {"label with &", vercel("API_KEY", DeliveryTarget::preview, "prj_1", "a&b"), false},
        {"label with accent", vercel("API_KEY", DeliveryTarget::preview, "prj_1", "caf\xC3\xA9"),
         false},
        {"label punctuation",
         vercel("API_KEY", DeliveryTarget::preview, "prj_1", "Web app (prod): o'brien/x@y_z.-"),
         true},
        {"vercel project with dot", vercel("API_KEY", DeliveryTarget::preview, "prj.1", "web"),
         false},
        {"worker script", worker("API_KEY", "my.worker_1-a"), true},
        {"worker script with ..", worker("API_KEY", "my..worker"), false},
        {"repository", github("API_KEY", "octo-cat/site.io"), true},
        {"two slashes", github("API_KEY", "octo/site/x"), false},
        {"empty owner", github("API_KEY", "/site"), false},
        {"owner starting with -", github("API_KEY", "-octo/site"), false},
        {"owner ending with -", github("API_KEY", "octo-/site"), false},
        {"name ..", github("API_KEY", "octo/.."), false},
        {"name .", github("API_KEY", "octo/."), false},
    };
    for (const auto& c : cases) {
        // Failures print the case's description, because several cases differ only in a label or
        // scope id.
        EXPECT_EQ(c.destination.isWellFormed(), c.wellFormed) << c.what;
    }
}

TEST(DeliveryVocabularyTests, DestinationTextsAndFields) {
    auto variable = vercel("DATABASE_URL");
    // The order of these fields matters, since the ledger feeds them into the digest that makes a
    // row's id. Reordering or adding one would give existing destinations new ids.
    EXPECT_EQ(variable.canonicalFields(),
              (std::vector<std::string>{"destination", "vercel.environment_variable",
                                        "DATABASE_URL", "production", "prj_example", "web-app"}));
    EXPECT_EQ(variable.sheetLine(), "Environment variable DATABASE_URL (production) on web-app");
    // The target keeps its position when there is none, filled with the word "none", so the scope
    // id stays at index 4 for each store.
    EXPECT_EQ(worker("API_KEY").canonicalFields()[3], "none");
    EXPECT_EQ(github("API_KEY").canonicalFields()[3], "none");
    EXPECT_EQ(worker("API_KEY").sheetLine(), "Worker secret API_KEY on api-worker");

    EXPECT_EQ(github("API_KEY").containerLine(), "octo/site");
    DeliveryDestination labelled{SecretStore::githubActionsSecret, "API_KEY", std::nullopt,
                                 "octo/site", "Marketing site"};
    // For a repository the line leads with the scope id and adds a different label in parentheses.
    // The Vercel line above shows the label web-app and leaves out prj_example.
    EXPECT_EQ(labelled.containerLine(), "octo/site (Marketing site)");
    EXPECT_EQ(labelled.sheetLine(), "Actions secret API_KEY on octo/site (Marketing site)");
}

TEST(DeliveryVocabularyTests, DestinationJSONAndEquality) {
    auto variable = vercel("DATABASE_URL", DeliveryTarget::preview);
    json written = variable.toJSON();
    EXPECT_EQ(written, json({{"store", "vercel.environment_variable"},
                             {"name", "DATABASE_URL"},
                             {"target", "preview"},
                             {"scopeID", "prj_example"},
                             {"scopeLabel", "web-app"}}));
    EXPECT_EQ(DeliveryDestination::fromJSON(written), variable);
    // A destination without a target omits the key, which is why the next block has to add a null
    // by hand.
    EXPECT_FALSE(worker("A").toJSON().contains("target"));

    json nullTarget = worker("A").toJSON();
    nullTarget["target"] = nullptr;
    // Reading is more lenient than writing: a null target means the same as no target.
    EXPECT_EQ(DeliveryDestination::fromJSON(nullTarget), worker("A"));

    // These four keys are required. Target is absent from the list because leaving it out is
    // allowed for decoding.
    for (const char* key : {"store", "name", "scopeID", "scopeLabel"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(DeliveryDestination::fromJSON(missing), DecodingError) << key;
    }
    json capital = written;
    capital["target"] = "Production";
    EXPECT_THROW(DeliveryDestination::fromJSON(capital), DecodingError);

    // Equality covers every field; texts compare by canonical equivalence.
    EXPECT_NE(vercel("A", DeliveryTarget::preview, "p", "web"),
              vercel("A", DeliveryTarget::preview, "p", "Web"));
    DeliveryDestination composed{SecretStore::cloudflareWorkerSecret, "A", std::nullopt, "w",
                                 "caf\xC3\xA9"};
    DeliveryDestination decomposed = composed;
    // The label is now spelled with a plain e and a combining accent. Both spellings must compare
    // equal and hash alike, or a lookup in an unordered container could miss an entry that is
    // equal.
    decomposed.scopeLabel = "cafe\xCC\x81";
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<DeliveryDestination>{}(composed),
              std::hash<DeliveryDestination>{}(decomposed));
}

}  // namespace delivery_vocabulary_tests
}  // namespace quorvane
