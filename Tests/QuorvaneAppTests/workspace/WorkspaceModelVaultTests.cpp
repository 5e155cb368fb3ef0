/*
 * Drives a real WorkspaceModel over a temporary metadata store and checks what an owner would see
 * when vaults, folders, items, projects and connections are moved, deleted, exported or removed.
 * Each test builds a World, which seeds the store and the secret vault double from one document,
 * loads the model and then serves events until a status line, an error or a state change arrives.
 * Operations run on a background runner and deliver later, so an expectation placed straight after
 * a call sees the immediate effect and one placed after a wait sees the result. Tests that need
 * the document to change unnoticed write to the store directly and reload the model afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/workspace/Removals.hpp"
#include "QuorvaneWindow/workspace/VaultChanges.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/InProcessBroker.hpp"
#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "QuorvaneCore/account/DeviceConnectionReport.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_model_vault_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using testing::MetadataDocumentBuilder;

using testing::fixedID;

// A fixed instant, 56 years of 365 days after the default Date, so the documents built here do not
// depend on the clock.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
const UUID personal = QuorvaneMetadata::defaultVaultID;
const UUID work = fixedID(10);

// Personal and Work; Work holds Clients (11) > Acme (12) > Invoices (13) and the items
// "Deploy key" (21, in Acme) and "Mail" (22); the project "Website" (1) has the
// environments Staging (2) and Production (7), the GitHub connection "octo-org" (3) over
// "GitHub token" (4) and one binding (5).
QuorvaneMetadata workspace() {
    QuorvaneMetadata document =
        MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, "github-account").build();
    document.environments.push_back(
        MetadataDocumentBuilder::environmentRow(fixedID(7), fixedID(1), "Production"));
    // Deleting Work moves its items to the personal vault, so the document must have one even when
    // the builder adds none.
    if (document.vaults.empty()) {
        document.vaults = {Vault::personal(now)};
    }
    // Parents come before children, because each folder names the ID of the one created just
    // before it. The finished chain 11 > 12 > 13 is what the cycle, nested search and export tests
    // rely on.
    VaultOrganization::createVault("Work", VaultKind::local(), work, now, document);
    VaultOrganization::createFolder(work, std::nullopt, "Clients", fixedID(11), document);
    VaultOrganization::createFolder(work, fixedID(11), "Acme", fixedID(12), document);
    VaultOrganization::createFolder(work, fixedID(12), "Invoices", fixedID(13), document);
    // Derives the other identifiers from the number: item 21 gets the account "acct-21" and the
    // second ID 121. The deletion tests look up accounts by this pattern.
    auto item = [&](int id, std::string label, std::optional<UUID> folder) {
        VaultItem row = MetadataDocumentBuilder::credentialItem(
            fixedID(id), std::move(label), std::nullopt, "acct-" + std::to_string(id),
            fixedID(id + 100), now);
        row.vaultID = work;
        row.folderID = folder;
        document.vaultItems.push_back(row);
    };
    item(21, "Deploy key", fixedID(12));
    item(22, "Mail", std::nullopt);
    return document;
}

// Counts the connection reports the model sends.
class CountingReports final : public DeviceConnectionReporting {
  public:
    // Counts calls and keeps the size of the last report only, which is enough to tell a report
    // sent twice from one sent with outdated contents.
    void reportConnections(const std::vector<DeviceConnectionReport>& reports) override {
        ++sends;
        lastCount = reports.size();
    }
    // Atomic, so that a test can read the counters whichever thread the report is made on.
    std::atomic<int> sends = 0;
    std::atomic<std::size_t> lastCount = 0;
};

// A model over a temporary store, with a keychain double, a scripted save panel and a
// runner of one thread, so that the store sees the operations in the order they were made.
struct World {
    // The model is the last member and is given plain pointers to the runner and the panel. Both,
    // and the directory under the store, must therefore outlive it, so keep this order when adding
    // members.
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    std::shared_ptr<workspacetest::ScriptedSecretVault> vault =
        std::make_shared<workspacetest::ScriptedSecretVault>();
    desktop::Background background{1};
    desktop::ScriptedFilePanel panel;
    std::shared_ptr<CountingReports> reports = std::make_shared<CountingReports>();
    std::unique_ptr<WorkspaceModel> model;

    // Fills the store and the vault double before the model exists, so that its first load already
    // sees the whole document. A test that needs extra items passes its own document, and their
    // accounts are then held too.
    explicit World(const QuorvaneMetadata& document = workspace()) {
        offscreenApplication();
        store->update([&](QuorvaneMetadata& stored) { stored = document; });
        for (const auto& item : document.vaultItems) {
            // An item can have several protected fields, each with its own account. One left out
            // here would have no value for a later deletion to remove.
            for (const auto& account : VaultItemTypes::keychainAccounts(item)) {
                vault->hold(account);
            }
        }
        WorkspaceServices services;
        services.vault = vault;
        services.background = &background;
        services.filePanel = &panel;
        services.connectionReports = reports;
        // A service that answers, with no record of anything it verified: a deletion goes
        // only where the service told what its records say a connection reaches.
        services.composeBroker = [broker = apptest::inProcessBroker(store, vault, nullptr,
                                                                     nullptr)] { return broker; };
        model = std::make_unique<WorkspaceModel>(store, false, services);
        // Progress and results are kept per page, so the vault page must be active before an
        // operation starts for its lines to be found under ShellPage::vault.
        model->setActivePage(ShellPage::vault);
        reload();
    }
    ~World() {
        // The model goes first so that it can start no further work. Steps already queued then
        // finish while the store, the vault double and the reports still exist.
        model.reset();
        background.waitForIdle();
    }

    // A failed ASSERT leaves only this function, not the test that called it. The constructor
    // relies on this method as well, since ASSERT macros cannot be used in a constructor.
    void reload() {
        bool done = false;
        model->refresh([&] { done = true; });
        ASSERT_TRUE(serveUntil([&] { return done; }));
    }
    // Matches the whole line exactly. The result says whether it appeared, so callers wrap it in
    // ASSERT_TRUE to stop before checking a state that never arrived.
    bool awaitStatus(const std::string& message) {
        return serveUntil([&] { return model->status(ShellPage::vault) == message; });
    }
    bool awaitError() {
        return serveUntil([&] { return model->errorMessage().has_value(); });
    }
    // Lets every step started so far finish and deliver.
    void settle() {
        // Draining the runner comes before the refresh, so the reload reads a store that already
        // has the effects of earlier steps. Tests call this before expecting that something did
        // not happen, because a late error or report would otherwise go unseen.
        bool done = false;
        background.waitForIdle();
        model->refresh([&] { done = true; });
        ASSERT_TRUE(serveUntil([&] { return done; }));
    }
};

TEST(WorkspaceModelVault, AFolderMoveShowsItsProgressAtOnceOnThePageItStartedOn) {
    World world;
    // No parent means the top level of the vault: Invoices leaves Acme.
    world.model->moveFolder(fixedID(13), std::nullopt);
    // Switching pages before any event is served shows that the line belongs to the page where the
    // move began, not to the one now active.
    world.model->setActivePage(ShellPage::projects);
    EXPECT_EQ(world.model->status(ShellPage::vault), "Moving the folder\u2026");
    EXPECT_EQ(world.model->status(ShellPage::projects), std::nullopt);
    ASSERT_TRUE(world.awaitStatus("Moved the folder."));
    for (const auto& folder : world.model->state().folders) {
        if (folder.id == fixedID(13)) {
            EXPECT_EQ(folder.parentID, std::nullopt);
        }
    }
}

TEST(WorkspaceModelVault, ARefusedMoveWithdrawsOnlyItsOwnProgressLine) {
    {
        World world;
        // Clients into Invoices would close a loop, since Invoices lies in Acme and Acme in
        // Clients.
        world.model->moveFolder(fixedID(11), fixedID(13));
        ASSERT_TRUE(world.awaitError());
        EXPECT_EQ(world.model->errorMessage(),
                  "A folder cannot be moved inside one of its own folders.");
        EXPECT_EQ(world.model->status(ShellPage::vault), std::nullopt);
    }
    {
        World world;
        world.model->moveFolder(fixedID(11), fixedID(13));
        // Another operation's line replaces the progress line before the refusal arrives.
        world.model->moveItem(fixedID(22), work, fixedID(11), "Mail");
        // The single runner thread takes the folder move first, so its refusal arrives while the
        // item move is still shown as in progress. Withdrawing whatever line is current would wipe
        // out the wrong one.
        ASSERT_TRUE(world.awaitError());
        EXPECT_EQ(world.model->status(ShellPage::vault), "Moving the item\u2026");
        ASSERT_TRUE(
            world.awaitStatus("Moved Mail to Work / Clients. Its protected value was not "
                              "touched."));
        // The later success does not clear the earlier refusal; both stay visible.
        EXPECT_EQ(world.model->errorMessage(),
                  "A folder cannot be moved inside one of its own folders.");
    }
}

TEST(WorkspaceModelVault, OrganisationResultsReachThePageAndTheReloadedState) {
    World world;
    // The counts in the message come from the fixture: folders 11, 12 and 13 go, and items 21 and
    // 22 move to Personal.
    world.model->deleteVault(work, personal);
    ASSERT_TRUE(world.awaitStatus(
        "Deleted Work and 3 folders. 2 items moved to Personal; no value was touched."))
        << world.model->errorMessage().value_or("");
    EXPECT_EQ(world.model->state().vaults.size(), 1u);
    EXPECT_TRUE(world.model->state().folders.empty());
    // Moving items between vaults changes metadata only, so the vault double must have seen no
    // deletion.
    EXPECT_EQ(world.vault->deleted(), std::vector<std::string>{});

    // Selecting a vault says nothing and leaves the last line.
    world.model->createVault("  Side ");
    // The spaces around the typed name are trimmed before it is stored and reported.
    ASSERT_TRUE(world.awaitStatus("Created the vault Side and made it active."));
    world.model->selectVault(personal);
    ASSERT_TRUE(serveUntil([&] { return world.model->state().activeVaultID == personal; }));
    EXPECT_EQ(world.model->status(ShellPage::vault), "Created the vault Side and made it active.");
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);
}

// A credential item filed in the Invoices folder, written to the store behind the model.
void fileATokenInInvoices(World& world, int number, const std::string& label) {
    // Bypasses the model, which keeps its old document until the next refresh. Number 25 gives the
    // account "acct-25", which the vault double does not hold; these tests read metadata only.
    world.store->update([&](QuorvaneMetadata& document) {
        VaultItem item = MetadataDocumentBuilder::credentialItem(
            fixedID(number), label, std::nullopt, "acct-" + std::to_string(number),
            fixedID(100 + number), now);
        item.vaultID = work;
        item.folderID = fixedID(13);
        document.vaultItems.push_back(item);
    });
}

// Until something reads the vault landing projection (a window that opens on another mode)
// a load delivers its document without it and builds it afterwards, off the window's
// thread; once read, it comes with every load.
TEST(WorkspaceModelVault, TheVaultLandingComesAfterTheDocumentUntilSomethingReadsIt) {
    World world;
    // Looked at as the load is delivered: the build after it may already have ended by the
    // time the fixture's own wait returns.
    fileATokenInInvoices(world, 25, "First token");
    bool delivered = false;
    bool deliveredWithIt = true;
    // Both values are captured inside the callback, the one moment at which the document is known
    // to be delivered and the build after it has not yet been.
    world.model->refresh([&] {
        deliveredWithIt = world.model->hasVaultLanding();
        delivered = true;
    });
    ASSERT_TRUE(serveUntil([&] { return delivered; }));
    EXPECT_FALSE(deliveredWithIt);
    ASSERT_TRUE(serveUntil([&] { return world.model->hasVaultLanding(); }));
    // This read is what makes later loads bring the projection along, so the check after the
    // reload needs no further wait.
    const auto built = world.model->vaultLanding();
    // Building a second projection from the loaded state gives the expected rows and rail without
    // spelling them out.
    const VaultLandingProjection fresh(world.model->state());
    EXPECT_EQ(built->rows(), fresh.rows());
    EXPECT_EQ(built->rail(), fresh.rail());

    fileATokenInInvoices(world, 24, "Later token");
    world.reload();
    EXPECT_TRUE(world.model->hasVaultLanding());
    const auto reloaded = world.model->vaultLanding();
    // Compares the handles, not the contents: a new load must give a new projection.
    EXPECT_NE(reloaded, built);
    EXPECT_EQ(reloaded->rows(), VaultLandingProjection(world.model->state()).rows());
    // The item lies in Invoices, two levels below Clients, so the folder scope has to include
    // nested folders. The lower-case query also has to match "Later token" regardless of case.
    EXPECT_EQ(reloaded->rows(VaultScope::folder(fixedID(11)), "later").size(), 1u);
}

// The model keeps one vault landing projection per loaded document: shared between
// readers, and never the one of a document it has since reloaded.
TEST(WorkspaceModelVault, TheKeptVaultLandingIsTheLoadedDocumentsUntilTheNextReload) {
    World world;
    const auto kept = world.model->vaultLanding();
    ASSERT_NE(kept, nullptr);
    // A second read without a reload returns the very same projection rather than an equal copy.
    EXPECT_EQ(world.model->vaultLanding(), kept);
    const VaultLandingProjection fresh(world.model->state());
    EXPECT_EQ(kept->rows(), fresh.rows());
    EXPECT_EQ(kept->rail(), fresh.rail());

    fileATokenInInvoices(world, 23, "Fresh token");
    world.reload();
    const auto reloaded = world.model->vaultLanding();
    ASSERT_NE(reloaded, nullptr);
    // The first projection is still held here, so the new one cannot have taken over its address,
    // and different handles do mean different projections.
    EXPECT_NE(reloaded, kept);
    const VaultLandingProjection after(world.model->state());
    EXPECT_EQ(reloaded->rows(), after.rows());
    EXPECT_EQ(reloaded->rail(), after.rail());
    EXPECT_EQ(reloaded->rows(VaultScope::folder(fixedID(11)), "fresh").size(), 1u);
    // A reader still holding the earlier projection keeps a whole one.
    EXPECT_EQ(kept->rows(VaultScope::folder(fixedID(11)), "fresh").size(), 0u);
}

TEST(WorkspaceModelVault, ExportingAStructureReportsOnlyWhatTheOwnerChose) {
    World world;
    const auto structure = NavigationStructure::folder(fixedID(11), world.model->state());
    ASSERT_TRUE(structure.has_value());

    // No answer stands for an owner who dismisses the save panel. That is a choice and not a
    // failure, so neither a status nor an error may appear.
    world.panel.answers.push_back(std::nullopt);
    world.model->exportStructure(*structure);
    // The outcome is read without waiting, so the export has to be complete when the call returns.
    EXPECT_EQ(world.model->status(ShellPage::vault), std::nullopt);
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);

    // The folder "missing" is never created, so opening the file for writing fails.
    world.panel.answers.push_back(world.directory / "missing" / "structure.json");
    world.model->exportStructure(*structure);
    EXPECT_EQ(world.model->errorMessage(),
              "The structure file could not be saved. Try a writable destination.");

    const auto destination = world.directory / "structure.json";
    world.panel.answers.push_back(destination);
    world.model->exportStructure(*structure);
    EXPECT_EQ(world.model->status(ShellPage::vault),
              "Exported structure only. No protected values or access permissions were "
              "exported.");
    std::ifstream file(destination);
    std::stringstream text;
    text << file.rdbuf();
    // Invoices is the deepest folder below Clients, so finding its name shows that the export
    // covers the whole subtree.
    EXPECT_NE(text.str().find("Invoices"), std::string::npos);
}

TEST(WorkspaceModelRemovals, AConfirmationOpenWhileTheProjectChangedRemovesNothing) {
    World world;
    world.model->requestRemove(world.model->state().projects.front());
    ASSERT_TRUE(world.model->pendingRemoval().has_value());
    // The two environments are Staging and Production, and the binding is the fixture's only one.
    EXPECT_EQ(world.model->pendingRemoval()->detail,
              "This removes 2 environments, 1 binding, and 0 source authorizations associated "
              "with Website. Saved connections and protected vault values stay local.");

    // Renames the project in the store while the model still shows "Website", so the document the
    // owner was asked about is no longer the stored one.
    world.store->update([](QuorvaneMetadata& document) { document.projects.front().name = "Web"; });
    world.model->confirmPendingRemoval();
    // Confirming consumes the pending removal at once, before the outcome is known, so a refused
    // one has to be requested again.
    EXPECT_FALSE(world.model->pendingRemoval().has_value());
    ASSERT_TRUE(world.awaitError());
    EXPECT_EQ(world.model->errorMessage(), std::string(Removals::changedWhileOpen));
    world.settle();
    EXPECT_EQ(world.model->state().projects.size(), 1u);
    EXPECT_EQ(world.model->state().projects.front().name, "Web");

    // Asked again, the owner sees the current document, and confirming twice removes once.
    world.model->setErrorMessage(std::nullopt);
    world.model->requestRemove(world.model->state().projects.front());
    world.model->confirmPendingRemoval();
    // The first confirmation has already taken the pending removal, so this one finds nothing to
    // do.
    world.model->confirmPendingRemoval();
    ASSERT_TRUE(serveUntil([&] { return world.model->state().projects.empty(); }));
    // Gives a wrongly started second removal time to report its error before the check below.
    world.settle();
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);
    EXPECT_TRUE(world.model->state().environments.empty());
    EXPECT_EQ(world.model->status(ShellPage::vault), std::nullopt);
}

TEST(WorkspaceModelRemovals, ARefusedRequestKeepsTheEarlierPendingRemoval) {
    World world;
    // A copy, because its ID is compared after further calls on the model, which may replace the
    // state.
    const Connection connection = world.model->state().connections.front();
    world.model->requestRemove(connection);
    ASSERT_TRUE(world.model->pendingRemoval().has_value());
    EXPECT_EQ(world.model->pendingRemoval()->title, "Remove connection octo-org?");

    // The first item is "GitHub token", which the connection "octo-org" still uses. The refusal is
    // immediate and must not replace the connection's open confirmation.
    world.model->requestRemove(world.model->state().vaultItems.front());
    EXPECT_EQ(world.model->errorMessage(),
              "GitHub token is still used by 1 connection, 0 runtime source authorizations, and 0 "
              "runtime injection authorizations. Detach them before deleting this protected "
              "vault item.");
    ASSERT_TRUE(world.model->pendingRemoval().has_value());
    EXPECT_EQ(world.model->pendingRemoval()->targetID, connection.id);
}

TEST(WorkspaceModelRemovals, OnlyARemovedConnectionIsReportedAndOnlyOnce) {
    World world;
    // Production was added last, so it is the one removed and Staging remains.
    world.model->requestRemove(world.model->state().environments.back());
    world.model->confirmPendingRemoval();
    ASSERT_TRUE(serveUntil([&] { return world.model->state().environments.size() == 1; }));
    // Without this wait, zero reports could simply mean that one had not arrived yet.
    world.settle();
    EXPECT_EQ(world.reports->sends, 0);

    world.model->requestRemove(world.model->state().connections.front());
    world.model->confirmPendingRemoval();
    ASSERT_TRUE(serveUntil([&] { return world.model->state().connections.empty(); }));
    world.settle();
    EXPECT_EQ(world.reports->sends, 1);
    // The report is of the document after the removal.
    EXPECT_EQ(world.reports->lastCount, 0u);
}

TEST(WorkspaceModelDeletion, APartialDeletionIsReportedAndTheResumptionCompletes) {
    QuorvaneMetadata document = workspace();
    VaultItem login = MetadataDocumentBuilder::credentialItem(
        fixedID(40), "Server login", std::nullopt, "acct-a", fixedID(41), now);
    // The item now has three protected fields in the order acct-a, acct-b, acct-c. Failing on the
    // second leaves one deleted and gives the "1 of 3" in the message.
    login.fields.push_back(VaultItemField::secret(fixedID(42), "Recovery", "acct-b"));
    login.fields.push_back(VaultItemField::secret(fixedID(43), "Token", "acct-c"));
    document.vaultItems.push_back(login);
    World world(document);
    world.vault->failOn({"acct-b"});

    world.model->requestRemove(login);
    ASSERT_TRUE(world.model->pendingRemoval().has_value());
    EXPECT_EQ(world.model->pendingRemoval()->title, "Delete protected vault item Server login?");
    world.model->confirmPendingRemoval();
    ASSERT_TRUE(world.awaitError());
    EXPECT_EQ(world.model->errorMessage(),
              "The protected value was deleted, but its metadata was retained because 1 of 3 "
              "protected fields were deleted before one failed (" +
                  std::string(workspacetest::ScriptedSecretVault::deleteFailure) +
                  "). The item stays reserved: delete it again to finish. Do not treat this as a "
                  "completed removal.");
    // Reloads the state, so the model knows of the reservation left by the failed attempt before
    // the deletion is requested again.
    world.settle();

    world.vault->failOn({});
    world.model->setErrorMessage(std::nullopt);
    // The same copy of the item as before is passed in, yet the title changes to "Resume". The
    // model decides this from the stored reservation, not from the item it is handed.
    world.model->requestRemove(login);
    ASSERT_TRUE(world.model->pendingRemoval().has_value());
    EXPECT_EQ(world.model->pendingRemoval()->title,
              "Resume deletion of protected vault item Server login?");
    world.model->confirmPendingRemoval();
    // Three items are left: GitHub token, Deploy key and Mail.
    ASSERT_TRUE(serveUntil([&] { return world.model->state().vaultItems.size() == 3u; }));
    EXPECT_TRUE(world.model->state().vaultItemDeletionReservations.empty());
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);
    // The resumed run must also reach the field after the one that failed, not just retry that
    // one.
    EXPECT_EQ(world.vault->values().count("acct-c"), 0u);
}

TEST(WorkspaceModelDeletion, TheUnconfirmedCleanUpReportsTheCallersSentences) {
    World world;
    bool done = false;
    // No confirmation is opened on this path. Item 4 is still used by the connection, so the
    // caller's second sentence is shown word for word.
    world.model->deleteUnreferencedVaultItem(fixedID(4), "gone", "The credential is still used.",
                                             [&] { done = true; });
    ASSERT_TRUE(serveUntil([&] { return done; }));
    EXPECT_EQ(world.model->errorMessage(), "The credential is still used.");

    // Without this reset the next wait would end at once on the first call's result.
    done = false;
    world.model->deleteUnreferencedVaultItem(fixedID(22), "gone", "in use", [&] { done = true; });
    ASSERT_TRUE(serveUntil([&] { return done; }));
    for (const auto& item : world.model->state().vaultItems) {
        EXPECT_NE(item.id, fixedID(22));
    }
    // Nothing refers to Mail, so both its metadata and its protected value go.
    EXPECT_EQ(world.vault->values().count("acct-22"), 0u);
}

}  // namespace workspace_model_vault_tests
}  // namespace quorvane
