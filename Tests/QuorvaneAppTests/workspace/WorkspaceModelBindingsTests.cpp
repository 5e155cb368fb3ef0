/*
 * Runs a real WorkspaceModel over a metadata store in a temporary directory and checks how
 * bindings are created, have their allowed operations changed, and gain or lose agent sources.
 * Each test builds a World, which seeds the store with one fixed document and waits for the
 * model's first load. A test then calls the model, serves events until the completion answers, and
 * compares three places: the stored document, the model's error message, and the status text of a
 * page. Refusals are checked against a copy of the document loaded beforehand, so a partial write
 * would show as a difference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_model_bindings_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using testing::MetadataDocumentBuilder;

using testing::fixedID;

// Floored to whole seconds, the precision the stored document keeps, and read once so that the
// dates in the fixture agree with each other.
const Date now = std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());
// Expected both from creating a binding with no operation and from an update whose set holds
// nothing of the binding's provider.
constexpr const char* emptySet =
    "A binding must allow at least one operation. Remove the binding instead.";
// Expected from both paths that can add the Worker write: creating a binding without a
// destination, and updating one that was made without it.
constexpr const char* workerNeedsDestination =
    "Worker secret delivery needs an exact destination. Create a new binding for it.";

// "Website" (1) with Staging (2) and "Shop" (20) with Live (21); the GitHub connection
// "octo-org" (3) over "GitHub token" (4) with the binding (5) allowing the rate limit and
// the Actions secret write; "Spare" (10), an item of no provider; the Cloudflare connection
// "edge" (13) over "Edge token" (12) with a binding (14) that names no Worker.
QuorvaneMetadata workspace() {
    // The builder's GitHub read supplies records 1 to 5. The second project exists so that
    // environment 21 can be paired with the wrong project, 1, and later with its own, 20.
    QuorvaneMetadata document =
        MetadataDocumentBuilder()
            .verifiedGitHubRead(fixedID, now, "github-account")
            .project(fixedID(20), "Shop", now)
            .environment(fixedID(21), fixedID(20), "Live", EnvironmentSensitivity::production, now)
            .build();
    // The secret write is the delivery operation that lets binding 5 take agent sources. The tests
    // that allow or withdraw "Spare" depend on it.
    document.bindings.front().allowedOperations = {Operation::githubRateLimit,
                                                   Operation::githubActionsSecretPut};
    // A stored default vault: a document without one gets a fresh one on every load.
    document.vaults = {Vault::personal(now)};
    document.vaultItems.push_back(MetadataDocumentBuilder::credentialItem(
        fixedID(10), "Spare", std::nullopt, "spare-account", fixedID(11), now));
    document.vaultItems.push_back(MetadataDocumentBuilder::credentialItem(
        fixedID(12), "Edge token", Provider::cloudflare, "edge-account", fixedID(15), now));
    Connection edge;
    edge.id = fixedID(13);
    edge.provider = Provider::cloudflare;
    edge.label = "edge";
    edge.vaultItemID = fixedID(12);
    document.connections.push_back(edge);
    // No destination is set here, and its one operation delivers nothing. Binding 14 therefore
    // serves both the refused Worker write and the refused agent source.
    Binding plain;
    plain.id = fixedID(14);
    plain.projectID = fixedID(1);
    plain.environmentID = fixedID(2);
    plain.connectionID = edge.id;
    plain.allowedOperations = {Operation::cloudflareVerifyToken};
    // Appended after the builder's binding, so binding 5 stays at the front and bindings created
    // by a test start at index 2.
    document.bindings.push_back(plain);
    return document;
}

// Member order matters: the store is initialised from the directory, and the model holds a pointer
// to the background, so both are declared ahead of what uses them and destroyed after it.
struct World {
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    desktop::Background background{1};
    std::unique_ptr<WorkspaceModel> model;

    World() {
        offscreenApplication();
        // Replaces the whole stored document before the model exists, so its first load already
        // sees the fixture.
        store->update([](QuorvaneMetadata& stored) { stored = workspace(); });
        WorkspaceServices services;
        services.vault = std::make_shared<workspacetest::ScriptedSecretVault>();
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        // Set before any action because the status texts are kept by page, and the tests look for
        // theirs under projects.
        model->setActivePage(ShellPage::projects);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot
        // be used in a constructor. A load that never ends is reported and the test goes on.
        EXPECT_TRUE(serveUntil([&] { return loaded; }));
    }
    // The model goes first so that it starts nothing more. The wait then lets work already under
    // way finish while the store and the directory still exist.
    ~World() {
        model.reset();
        background.waitForIdle();
    }

    // Gives a reference into the rows it was passed. A test that needs the record after the
    // model's state may have changed takes a copy, as the ones holding a Binding by value do. An
    // unknown id throws, which fails the test instead of yielding an empty record.
    template <class Record>
    static const Record& find(const std::vector<Record>& rows, int id) {
        for (const auto& row : rows) {
            if (row.id == fixedID(id)) {
                return row;
            }
        }
        throw std::logic_error("no such record");
    }
    const Project& project(int id) const { return find(model->state().projects, id); }
    const Environment& environment(int id) const { return find(model->state().environments, id); }
    const Connection& connection(int id) const { return find(model->state().connections, id); }
    const Binding& binding(int id) const { return find(model->state().bindings, id); }
    const VaultItem& item(int id) const { return find(model->state().vaultItems, id); }

    // Turns a call that answers later into one that returns. The optional separates "not answered
    // yet" from "answered false": both come back as false, but only a missing answer also fails
    // the EXPECT here.
    bool await(const std::function<void(std::function<void(bool)>)>& start) {
        std::optional<bool> answer;
        start([&](bool stored) { answer = stored; });
        EXPECT_TRUE(serveUntil([&] { return answer.has_value(); }));
        return answer.value_or(false);
    }
    // Loaded from the store rather than taken from the model's state, so it shows what was really
    // written.
    std::vector<AuditEvent> audit() const { return store->load().audit; }
};

// The account is the same in every destination, so two made with the same script name compare
// equal.
CloudflareWorkerDestination worker(std::string scriptName) {
    CloudflareWorkerDestination destination;
    destination.accountID = "0123456789abcdef0123456789abcdef";
    destination.scriptName = std::move(scriptName);
    return destination;
}

// --- Creating a binding -------------------------------------------------------------------

TEST(WorkspaceModelBindings, ABindingIsRefusedUnlessItsRecordsAndOperationsHold) {
    World world;
    const char* changed =
        "The project, environment, connection, or protected item changed while creating this "
        "binding.";
    const char* badName =
        "A Worker script name is required and cannot contain \"/\", \"?\", "
        "\"#\", \"..\" or a control character.";
    // Numbers stand for fixedID values, and the project is 1 in every row. An absent source means
    // the binding is requested without one.
    struct Case {
        const char* name;
        int environment;
        int connection;
        std::set<Operation> operations;
        std::optional<CloudflareWorkerDestination> destination;
        std::optional<int> source;
        std::string refusal;
    };
    // Each row breaks a single rule and is otherwise acceptable, so its text shows which check
    // refused it. The last row, for example, uses a delivery operation and differs from a valid
    // request only in naming item 4, the credential under connection 3 itself.
    const std::vector<Case> cases = {
        {"environment of another project", 21, 3, {Operation::githubRateLimit}, {}, {}, changed},
        {"no operation", 2, 3, {}, {}, {}, emptySet},
        {"another provider's operation",
         2,
         3,
         {Operation::cloudflareVerifyToken},
         {},
         {},
         "A binding can allow only its connection's own operations that are not locked."},
        {"Worker write without a destination",
         2,
         13,
         {Operation::cloudflareWorkerSecretPut},
         {},
         {},
         workerNeedsDestination},
        {"script name with a slash",
         2,
         13,
         {Operation::cloudflareWorkerSecretPut},
         worker("a/b"),
         {},
         badName},
        {"script name with a query",
         2,
         13,
         {Operation::cloudflareWorkerSecretPut},
         worker("a?b"),
         {},
         badName},
        {"script name with a fragment",
         2,
         13,
         {Operation::cloudflareWorkerSecretPut},
         worker("a#b"),
         {},
         badName},
        {"script name stepping up",
         2,
         13,
         {Operation::cloudflareWorkerSecretPut},
         worker("a..b"),
         {},
         badName},
        {"script name with a control character",
         2,
         13,
         {Operation::cloudflareWorkerSecretPut},
         worker("a\tb"),
         {},
         badName},
        {"no script name", 2, 13, {Operation::cloudflareWorkerSecretPut}, worker(""), {}, badName},
        {"a source without a delivery operation",
         2,
         3,
         {Operation::githubRateLimit},
         {},
         10,
         "This binding allows no delivery, so there is nothing an agent could deliver from it. "
         "Allow a delivery operation first."},
        {"the connection's own credential as source",
         2,
         3,
         {Operation::githubActionsSecretPut},
         {},
         4,
         "The connection's own credential cannot be a source for its own destination."},
    };
    // Two loads can be compared as a whole only because the fixture stores a default vault.
    const auto before = world.store->load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neighbouring rows expect the same text, so a message left from the previous row could
        // pass for this one's.
        world.model->setErrorMessage(std::nullopt);
        std::optional<UUID> source;
        if (c.source) {
            source = fixedID(*c.source);
        }
        EXPECT_FALSE(world.await([&](auto done) {
            world.model->bind(world.project(1), world.environment(c.environment),
                              world.connection(c.connection), c.operations, c.destination, source,
                              done);
        }));
        EXPECT_EQ(world.model->errorMessage(), c.refusal);
        EXPECT_EQ(world.store->load(), before);
    }
}

TEST(WorkspaceModelBindings, ABindingKeepsItsOperationsDestinationAndFirstSource) {
    World world;
    ASSERT_TRUE(world.await([&](auto done) {
        world.model->bind(world.project(1), world.environment(2), world.connection(13),
                          {Operation::cloudflareWorkerSecretPut}, worker("edge-worker"),
                          std::nullopt, done);
    })) << world.model->errorMessage().value_or("");
    // Environment 21 is accepted here because it comes with its own project, 20. Item 10 may be
    // the source because connection 3 uses item 4.
    ASSERT_TRUE(world.await([&](auto done) {
        world.model->bind(world.project(20), world.environment(21), world.connection(3),
                          {Operation::githubActionsSecretPut}, std::nullopt, fixedID(10), done);
    })) << world.model->errorMessage().value_or("");

    const auto document = world.store->load();
    // Two bindings from the fixture and two made here. Fatal, because indexes 2 and 3 are read
    // next.
    ASSERT_EQ(document.bindings.size(), 4u);
    const Binding& toWorker = document.bindings[2];
    EXPECT_EQ(toWorker.connectionID, fixedID(13));
    EXPECT_EQ(toWorker.allowedOperations,
              std::set<Operation>{Operation::cloudflareWorkerSecretPut});
    EXPECT_EQ(toWorker.cloudflareWorkerDestination, worker("edge-worker"));
    const Binding& withSource = document.bindings[3];
    EXPECT_EQ(withSource.projectID, fixedID(20));
    // Only the second binding named a source, so a single row is expected, and it must carry that
    // binding's new id.
    ASSERT_EQ(document.runtimeSourceAuthorizations.size(), 1u);
    EXPECT_EQ(document.runtimeSourceAuthorizations[0].bindingID, withSource.id);
    EXPECT_EQ(document.runtimeSourceAuthorizations[0].sourceVaultItemID, fixedID(10));
    // A new binding is neither audited nor announced.
    EXPECT_TRUE(document.audit.empty());
    EXPECT_EQ(world.model->status(ShellPage::projects), std::nullopt);
    // No refresh was asked for: the model's own state already includes both new bindings when the
    // completions have answered.
    EXPECT_EQ(world.model->state().bindings.size(), 4u);
}

// --- Allowed operations -------------------------------------------------------------------

TEST(WorkspaceModelBindings, ChangingTheAllowedOperationsAuditsTheNewSetOnThePageItStartedOn) {
    World world;
    const auto github = *ServiceCatalog::current().provider("github");
    // Dropping the only delivery operation also withdraws the binding's agent sources.
    world.store->update(
        [](QuorvaneMetadata& document) { AgentSources::allow(fixedID(10), fixedID(5), document); });
    // The source above went straight into the store after the model had loaded, and no refresh
    // follows. Its removal is therefore checked against the stored document, not the model's
    // earlier state.
    const Binding binding = world.binding(5);
    std::optional<bool> stored;
    // Called without await, because the page has to change between the start of the update and its
    // completion.
    world.model->updateAllowedOperations(
        binding, {Operation::githubRateLimit, Operation::githubListRepositories}, github,
        [&](bool answer) { stored = answer; });
    // Switched before events are served, so the completion arrives while the vault page is active.
    // The status must still land on projects.
    world.model->setActivePage(ShellPage::vault);
    ASSERT_TRUE(serveUntil([&] { return stored.has_value(); }));
    ASSERT_TRUE(*stored) << world.model->errorMessage().value_or("");

    EXPECT_EQ(world.model->status(ShellPage::projects), "Allowed operations updated.");
    EXPECT_EQ(world.model->status(ShellPage::vault), std::nullopt);
    const auto document = world.store->load();
    EXPECT_EQ(document.bindings.front().allowedOperations,
              (std::set<Operation>{Operation::githubRateLimit, Operation::githubListRepositories}));
    EXPECT_TRUE(document.runtimeSourceAuthorizations.empty());
    // Seeding the source through the store left no audit entry, so the one found here belongs to
    // the update.
    ASSERT_EQ(document.audit.size(), 1u);
    const AuditEvent& event = document.audit.front();
    EXPECT_EQ(event.operation, "binding.policy.update");
    EXPECT_EQ(event.decision, AuditDecision::executed);
    EXPECT_EQ(event.result,
              "Allowed operations are now: github.list_repositories, github.rate_limit.")
        << "the wire names, sorted";
    EXPECT_EQ(event.projectID, fixedID(1));
    EXPECT_EQ(event.environmentID, fixedID(2));
    EXPECT_EQ(event.connectionID, fixedID(3));
}

TEST(WorkspaceModelBindings, AnUnchangedEmptyOrUnplaceableSetIsNotStored) {
    World world;
    const auto github = *ServiceCatalog::current().provider("github");
    const auto cloudflare = *ServiceCatalog::current().provider("cloudflare");
    const auto before = world.store->load();

    // The same set, and a set of only another provider's operations: nothing starts.
    bool called = false;
    // Both calls are judged at once, without serving events. An unchanged set leaves no message,
    // while a refused one sets its text before the call returns.
    world.model->updateAllowedOperations(world.binding(5), world.binding(5).allowedOperations,
                                         github, [&](bool) { called = true; });
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);
    // The set is not empty, but nothing in it belongs to GitHub, so it is refused with the same
    // text as an empty one.
    world.model->updateAllowedOperations(world.binding(5), {Operation::openAIListModels}, github,
                                         [&](bool) { called = true; });
    EXPECT_EQ(world.model->errorMessage(), emptySet);

    // A Worker write on a binding made without a destination.
    world.model->setErrorMessage(std::nullopt);
    EXPECT_FALSE(world.await([&](auto done) {
        world.model->updateAllowedOperations(
            world.binding(14),
            {Operation::cloudflareVerifyToken, Operation::cloudflareWorkerSecretPut}, cloudflare,
            done);
    }));
    EXPECT_EQ(world.model->errorMessage(), workerNeedsDestination);

    // A binding removed meanwhile.
    Binding gone = world.binding(5);
    // A copy with an id the store does not hold stands for a stale record on a page. The requested
    // set differs from the copy's own two operations, so the call is not dropped as unchanged and
    // reaches the stored document.
    gone.id = fixedID(99);
    EXPECT_FALSE(world.await([&](auto done) {
        world.model->updateAllowedOperations(gone, {Operation::githubRateLimit}, github, done);
    }));
    EXPECT_EQ(world.model->errorMessage(), "The binding no longer exists.");

    // Checked last: the two awaits above served events, so a late callback from the first two
    // calls had a chance to show.
    EXPECT_FALSE(called);
    EXPECT_EQ(world.store->load(), before);
    EXPECT_EQ(world.model->status(ShellPage::projects), std::nullopt);
}

// --- Agent sources ------------------------------------------------------------------------

TEST(WorkspaceModelBindings, AllowingASourceTwiceKeepsOneRowAndAuditsBoth) {
    World world;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(world.await([&](auto done) {
            world.model->allowAgentSource(world.binding(5), world.item(10), done);
        })) << world.model->errorMessage().value_or("");
    }
    auto document = world.store->load();
    // The second round finds the row already there and still answers true. The repeat is visible
    // only in the audit, which has an entry for each round.
    EXPECT_EQ(document.runtimeSourceAuthorizations.size(), 1u);
    ASSERT_EQ(document.audit.size(), 2u);
    for (const auto& event : document.audit) {
        EXPECT_EQ(event.operation, "binding.sources.update");
        EXPECT_EQ(event.result,
                  "Allowed \"Spare\" as a source an agent may deliver from this "
                  "binding. Every delivery is still approved here.");
    }
    EXPECT_EQ(world.model->status(ShellPage::projects),
              "An agent may now ask to deliver \"Spare\" from this binding; you approve each "
              "delivery.");

    // Withdrawing twice: the second finds nothing to remove and is still recorded.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(world.await([&](auto done) {
            world.model->disallowAgentSource(world.binding(5), world.item(10), done);
        }));
    }
    document = world.store->load();
    EXPECT_TRUE(document.runtimeSourceAuthorizations.empty());
    // Two entries from allowing and two from withdrawing. The last one comes from the round that
    // had nothing left to remove, and it reads like any other withdrawal.
    ASSERT_EQ(document.audit.size(), 4u);
    EXPECT_EQ(document.audit.back().result,
              "Withdrew \"Spare\" from the sources an agent may deliver from this binding. "
              "Anything already delivered is unchanged.");
    EXPECT_EQ(world.model->status(ShellPage::projects),
              "An agent can no longer ask to deliver \"Spare\" from this binding.");
}

// Binding 14 allows only the token check, so a source is refused with the text that creating such
// a binding gives. Unlike a repeated withdrawal, which is recorded though it changes nothing, a
// refusal leaves no audit entry and no status.
TEST(WorkspaceModelBindings, ARefusedSourceIsShownAndNotAudited) {
    World world;
    EXPECT_FALSE(world.await([&](auto done) {
        world.model->allowAgentSource(world.binding(14), world.item(10), done);
    }));
    EXPECT_EQ(world.model->errorMessage(),
              "This binding allows no delivery, so there is nothing an agent could deliver from "
              "it. Allow a delivery operation first.");
    EXPECT_TRUE(world.audit().empty());
    EXPECT_EQ(world.model->status(ShellPage::projects), std::nullopt);
}

}  // namespace workspace_model_bindings_tests
}  // namespace quorvane
