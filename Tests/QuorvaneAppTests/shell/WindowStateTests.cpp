#include <gtest/gtest.h>

#include <any>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneAppTests/shell/WindowFixture.hpp"
#include "Support/FileReplacements.hpp"

namespace quorvane {
namespace window_state_tests {

using platform::BundleSettings;
using shell::WindowState;
using windowtest::fixedID;
using windowtest::now;
using windowtest::Window;
using Step = PendingProvisioning::Step;

TEST(WindowState, WithNothingStoredShowsTheProjectsModeAndTheHomePage) {
    Window window;
    EXPECT_EQ(window.state->mode(), AppMode::projects);
    EXPECT_EQ(window.state->page(), ShellPage::home);
    EXPECT_EQ(window.state->presentedPage(), ShellPage::projects);
    EXPECT_EQ(window.state->routedMode(), std::nullopt);
    EXPECT_FALSE(window.state->showSettings());
    EXPECT_FALSE(window.state->showActivity());
    EXPECT_FALSE(window.state->showGlobalSearch());
    EXPECT_EQ(window.stored("quorvane.mode"), std::nullopt);
}

TEST(WindowState, StoredTextsAreReadByExactMatch) {
    Window window({}, BundleSettings::empty(), [](desktop::Defaults& defaults) {
        defaults.set("quorvane.mode", "vault");
        defaults.set("quorvane.page", "Vault");
    });
    EXPECT_EQ(window.state->mode(), AppMode::projects);
    EXPECT_EQ(window.state->page(), ShellPage::home);
    // Another writer of the defaults is seen at once.
    int changes = 0;
    QObject::connect(window.state.get(), &WindowState::changed, [&] { ++changes; });
    window.defaults->set("quorvane.mode", "Services");
    window.defaults->set("quorvane.presentation", "b");
    EXPECT_EQ(window.state->mode(), AppMode::services);
    EXPECT_EQ(window.state->presentedPage(), ShellPage::home);
    EXPECT_EQ(changes, 2);
}

TEST(WindowState, LaunchModeRoutesWithoutWritingDefaultsUntilTheFirstMove) {
    // The mode route is a navigation route: honoured whatever the channel, a bundle that
    // names none included.
    for (const auto& bundle :
         {BundleSettings::empty(),
          BundleSettings::fromJSON(
              {{"QuorvaneBuildChannel", std::string(platform::productionBuildChannel)}})}) {
        Window window(LaunchEnvironment{{"QUORVANE_OPEN_MODE", " Services "}}, bundle,
                      [](desktop::Defaults& defaults) {
                          defaults.set("quorvane.mode", "Vault");
                          defaults.set("quorvane.page", "agents");
                      });
        EXPECT_EQ(window.state->routedMode(), AppMode::services);
        EXPECT_EQ(window.state->mode(), AppMode::services);
        EXPECT_EQ(window.state->page(), ShellPage::services);
        EXPECT_EQ(window.state->presentedPage(), ShellPage::services);
        EXPECT_EQ(window.onDisk("quorvane.mode"), "Vault");
        EXPECT_EQ(window.onDisk("quorvane.page"), "agents");

        window.state->selectPage(ShellPage::home);
        EXPECT_EQ(window.state->routedMode(), std::nullopt);
        EXPECT_EQ(window.state->mode(), AppMode::vault);
        EXPECT_EQ(window.state->page(), ShellPage::home);
        EXPECT_EQ(window.onDisk("quorvane.page"), "home");
    }
    Window lowerCase(LaunchEnvironment{{"QUORVANE_OPEN_MODE", "services"}});
    EXPECT_EQ(lowerCase.state->routedMode(), std::nullopt);
    EXPECT_EQ(lowerCase.state->mode(), AppMode::projects);
}

TEST(WindowState, SelectAndSelectPageWriteModePageAndActivePageTogether) {
    struct Move {
        std::function<void(WindowState&)> act;
        const char* mode;
        const char* page;
        ShellPage active;
    };
    // Each step starts from where the one before left the window.
    const std::vector<Move> moves = {
        {[](WindowState& s) { s.select(AppMode::vault); }, "Vault", "vault", ShellPage::vault},
        {[](WindowState& s) { s.selectPage(ShellPage::home); }, "Vault", "home", ShellPage::home},
        {[](WindowState& s) { s.selectPage(ShellPage::agents); }, "Vault", "agents",
         ShellPage::agents},
        {[](WindowState& s) { s.selectPage(ShellPage::services); }, "Services", "services",
         ShellPage::services},
        {[](WindowState& s) { s.select(AppMode::projects); }, "Projects", "projects",
         ShellPage::projects},
    };
    Window window;
    // Each move is announced once, when its mode and page are both in place: the views
    // that follow it never see a page without its mode.
    std::vector<std::pair<std::string, std::string>> announced;
    QObject::connect(window.state.get(), &WindowState::changed, window.state.get(), [&] {
        announced.emplace_back(std::string(rawValue(window.state->mode())),
                               std::string(rawValue(window.state->page())));
    });
    for (std::size_t step = 0; step < moves.size(); ++step) {
        window.state->setShowCompactSidebar(true);
        announced.clear();
        moves[step].act(*window.state);
        EXPECT_EQ(announced, (std::vector<std::pair<std::string, std::string>>{
                                 {moves[step].mode, moves[step].page}}))
            << step;
        EXPECT_EQ(window.onDisk("quorvane.mode"), moves[step].mode) << step;
        EXPECT_EQ(window.onDisk("quorvane.page"), moves[step].page) << step;
        EXPECT_EQ(window.model->activePage(), moves[step].active) << step;
        EXPECT_FALSE(window.state->showCompactSidebar()) << step;
    }
}

// A page's confirmation ("Created a binding in ...") is read on its page and goes when the
// owner moves to another, as the page's own state does; it stayed for the whole session. A
// confirmation raised for a page the owner has left meanwhile waits there for the visit.
TEST(WindowState, LeavingAPageTakesItsConfirmationAlongAndKeepsAnotherPagesNotice) {
    struct Step {
        std::function<void(WindowState&, WorkspaceModel&)> act;
        std::optional<std::string> projects;
        std::optional<std::string> vault;
    };
    const std::string made = "Created a binding in Website / Production.";
    const std::string moved = "Moved the folder.";
    // Each step starts from where the one before left the window.
    const std::vector<Step> steps = {
        {[&](WindowState& s, WorkspaceModel& m) {
             s.select(AppMode::projects);
             m.presentNotice(ShellPage::projects, made);
         },
         made, std::nullopt},
        // Choosing the page shown again is no move.
        {[](WindowState& s, WorkspaceModel&) { s.selectPage(ShellPage::projects); }, made,
         std::nullopt},
        {[](WindowState& s, WorkspaceModel&) { s.select(AppMode::vault); }, std::nullopt,
         std::nullopt},
        // An operation begun on Projects finishes after the owner moved to Vault.
        {[&](WindowState&, WorkspaceModel& m) { m.presentNotice(ShellPage::projects, made); },
         made, std::nullopt},
        {[](WindowState& s, WorkspaceModel&) { s.selectPage(ShellPage::services); }, made,
         std::nullopt},
        {[](WindowState& s, WorkspaceModel&) { s.openLanding(ShellPage::projects); }, made,
         std::nullopt},
        {[](WindowState& s, WorkspaceModel&) { s.selectPage(ShellPage::home); }, std::nullopt,
         std::nullopt},
        {[&](WindowState& s, WorkspaceModel& m) {
             s.select(AppMode::vault);
             m.presentNotice(ShellPage::vault, moved);
         },
         std::nullopt, moved},
        {[](WindowState& s, WorkspaceModel&) { s.selectPage(ShellPage::agents); }, std::nullopt,
         std::nullopt},
    };
    Window window;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        steps[step].act(*window.state, *window.model);
        EXPECT_EQ(window.model->status(ShellPage::projects), steps[step].projects) << step;
        EXPECT_EQ(window.model->status(ShellPage::vault), steps[step].vault) << step;
    }
}

TEST(WindowState, OpenLandingClearsScopeSelectionQueryAndServicesThenAnnounces) {
    Window window;
    window.model->setSelectedVaultItemID(fixedID(4));
    window.state->setSidebarQuery("git");
    window.nav.setQuery("stripe");
    std::vector<std::string> landings;
    std::optional<std::string> queryWhenAnnounced;
    window.bus.subscribe<std::string>(window.state.get(), shell::openLandingNotification,
                                      [&](const std::string& page) {
                                          landings.push_back(page);
                                          queryWhenAnnounced = window.state->sidebarQuery();
                                      });

    window.state->openLanding(ShellPage::vault);

    EXPECT_EQ(window.model->vaultScope(), std::nullopt);
    EXPECT_EQ(window.model->selectedVaultItemID(), std::nullopt);
    EXPECT_EQ(window.state->sidebarQuery(), "");
    EXPECT_EQ(window.nav.query(), "");
    EXPECT_EQ(window.nav.destination(), ServicesDestination::landing());
    EXPECT_EQ(landings, std::vector<std::string>{"vault"});
    EXPECT_EQ(queryWhenAnnounced, "");
    EXPECT_EQ(window.onDisk("quorvane.mode"), "Vault");
    EXPECT_EQ(window.onDisk("quorvane.page"), "vault");
    EXPECT_EQ(window.model->activePage(), ShellPage::vault);
}

// A move stores its mode and page in one write of the defaults file, made in the
// background and in the file once the defaults have flushed.
TEST(WindowState, AMoveWritesTheDefaultsFileOnce) {
    struct Move {
        std::function<void(WindowState&)> act;
        int writes;
        const char* mode;
        const char* page;
    };
    // Each step starts from where the one before left the window.
    const std::vector<Move> moves = {
        {[](WindowState& s) { s.openLanding(ShellPage::vault); }, 1, "Vault", "vault"},
        {[](WindowState& s) { s.openLanding(ShellPage::services); }, 1, "Services", "services"},
        {[](WindowState& s) { s.selectPage(ShellPage::home); }, 1, "Services", "home"},
        {[](WindowState& s) { s.select(AppMode::projects); }, 1, "Projects", "projects"},
        {[](WindowState& s) { s.openLanding(ShellPage::projects); }, 0, "Projects", "projects"},
    };
    Window window;
    // The file's directory is made by its first write; the count starts after it.
    window.defaults->set("unrelated", true);
    testing::CountedReplacements replaced(window.directory / "defaults");
    int written = 0;
    for (std::size_t step = 0; step < moves.size(); ++step) {
        moves[step].act(*window.state);
        window.defaults->flush();
        written += moves[step].writes;
        EXPECT_EQ(replaced.count(), written) << step;
        EXPECT_EQ(window.onDisk("quorvane.mode"), moves[step].mode) << step;
        EXPECT_EQ(window.onDisk("quorvane.page"), moves[step].page) << step;
    }
}

// Opening a landing clears the vault's scope and selection, and says so only when one was
// set: every view of the vault follows those announcements, the page being left included.
TEST(WindowState, OpenLandingAnnouncesOnlyTheVaultScopeAndSelectionItClears) {
    Window window;
    std::vector<WorkspaceModel::Aspects> heard;
    QObject::connect(window.model.get(), &WorkspaceModel::changed,
                     [&](WorkspaceModel::Aspects aspects) { heard.push_back(aspects); });
    const WorkspaceModel::Aspects vaultAspects =
        WorkspaceModel::VaultScopeAspect | WorkspaceModel::SelectionAspect;
    const auto announced = [&] {
        QCoreApplication::sendPostedEvents();
        WorkspaceModel::Aspects all;
        for (const WorkspaceModel::Aspects aspects : heard) {
            all |= aspects;
        }
        heard.clear();
        return all & vaultAspects;
    };

    window.state->openLanding(ShellPage::home);
    EXPECT_EQ(announced(), WorkspaceModel::Aspects());

    window.model->setSelectedVaultItemID(fixedID(4));
    ASSERT_EQ(announced(), WorkspaceModel::SelectionAspect);
    window.state->openLanding(ShellPage::vault);
    EXPECT_EQ(announced(), WorkspaceModel::SelectionAspect);

    window.model->setVaultScope(VaultScope::vault(QuorvaneMetadata::defaultVaultID));
    window.model->setSelectedVaultItemID(fixedID(4));
    ASSERT_EQ(announced(), vaultAspects);
    window.state->openLanding(ShellPage::projects);
    EXPECT_EQ(announced(), vaultAspects);
    EXPECT_EQ(window.model->vaultScope(), std::nullopt);
    EXPECT_EQ(window.model->selectedVaultItemID(), std::nullopt);
}

TEST(WindowState, SheetRoutesOpenWhatTheLaunchNames) {
    Window window(LaunchEnvironment{{"QUORVANE_OPEN_SETTINGS", " no-such-section "},
                   {"QUORVANE_OPEN_ACTIVITY", "1"},
                   {"QUORVANE_OPEN_SEARCH", "stripe"}});
    EXPECT_TRUE(window.state->showSettings());
    EXPECT_EQ(window.state->settingsSection(), SettingsSection::mcp);
    EXPECT_TRUE(window.state->showActivity());
    EXPECT_TRUE(window.state->showGlobalSearch());

    Window named(LaunchEnvironment{{"QUORVANE_OPEN_SETTINGS", "security"},
                                   {"QUORVANE_OPEN_ACTIVITY", "yes"}});
    EXPECT_TRUE(named.state->showSettings());
    EXPECT_EQ(named.state->settingsSection(), SettingsSection::security);
    EXPECT_FALSE(named.state->showActivity());
}

TEST(WindowState, CreateRouteOpensTheSheetAtTheFirstTickAfterAMatchingCreationRequest) {
    Window window(LaunchEnvironment{{"QUORVANE_OPEN_PROVISIONING", " Create "}});
    EXPECT_EQ(window.state->routedProvisioning(), "create");
    const auto request = [&](int id, Step step) {
        window.store->update([&](QuorvaneMetadata& document) {
            document.pendingProvisionings.push_back(PendingProvisioning(
                fixedID(id), fixedID(1), fixedID(2), Provider::cloudflare,
                ProvisioningCapability::cloudflareDNSEdit, fixedID(3), step, {}, now));
        });
        window.settle();
    };

    // A request whose project is gone and a selection request are passed over.
    window.store->update([&](QuorvaneMetadata& document) {
        document.pendingProvisionings.push_back(
            PendingProvisioning(fixedID(70), fixedID(99), fixedID(2), Provider::cloudflare,
                                ProvisioningCapability::cloudflareDNSEdit, fixedID(3),
                                Step::creationAuthorization, {}, now));
    });
    request(71, Step::resourceSelection);
    window.state->applyProvisioningRoute(now);
    EXPECT_EQ(window.state->provisioningRequest(), std::nullopt);
    EXPECT_EQ(window.state->routedProvisioning(), "create");

    request(72, Step::creationAuthorization);
    window.state->applyProvisioningRoute(now);
    ASSERT_TRUE(window.state->provisioningRequest());
    EXPECT_EQ(window.state->provisioningRequest()->id, fixedID(72));
    EXPECT_EQ(window.state->routedProvisioning(), std::nullopt);

    // The route is spent: a closed sheet is not opened again.
    window.state->clearProvisioningRequest();
    request(73, Step::creationAuthorization);
    window.state->applyProvisioningRoute(now);
    EXPECT_EQ(window.state->provisioningRequest(), std::nullopt);
}

TEST(WindowState, SidebarReviewFixturesSetUpTheirSidebarState) {
    Window window({}, BundleSettings::empty(), [](desktop::Defaults& defaults) {
        defaults.set("quorvane.mode", "Vault");
        defaults.set("quorvane.page", "agents");
    });
    window.state->applySidebarReviewFixture(std::nullopt);
    EXPECT_TRUE(window.model->collapsedVaults().empty());

    window.state->applySidebarReviewFixture(SidebarReviewFixture::rootCollapsed);
    EXPECT_TRUE(window.model->collapsedVaults().contains(window.model->state().activeVaultID));
    window.state->applySidebarReviewFixture(SidebarReviewFixture::parentCollapsed);
    EXPECT_EQ(window.state->collapsedPages(), std::set<ShellPage>{ShellPage::agents});

    window.model->setActivePage(ShellPage::vault);
    window.state->applySidebarReviewFixture(SidebarReviewFixture::projectsSuccess);
    EXPECT_EQ(window.model->status(ShellPage::projects),
              "Created synthetic project with 1 environment.");
    // The tabbed sidebar presents the vault mode's page again.
    EXPECT_EQ(window.model->activePage(), ShellPage::vault);

    window.state->applySidebarReviewFixture(SidebarReviewFixture::vaultSuccess);
    EXPECT_EQ(window.model->status(ShellPage::vault), "Moved the synthetic folder.");
    EXPECT_EQ(window.model->status(ShellPage::projects), std::nullopt);
    window.state->applySidebarReviewFixture(SidebarReviewFixture::dropInside);
    EXPECT_EQ(window.model->status(ShellPage::vault), "Moved the synthetic folder.");
}

TEST(WindowState, ABodyNarrowerThan860IsCompact) {
    EXPECT_TRUE(shell::isCompactWidth(859));
    EXPECT_TRUE(shell::isCompactWidth(859.5));
    EXPECT_FALSE(shell::isCompactWidth(860));
    EXPECT_FALSE(shell::isCompactWidth(1200));
}

}  // namespace window_state_tests
}  // namespace quorvane
