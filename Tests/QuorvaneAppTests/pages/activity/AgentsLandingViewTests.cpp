#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/V1ChecklistHero.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/pages/activity/AgentsLandingView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace agents_landing_tests {

using approvaltest::offscreenApplication;

const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

EnrolledClient client(std::string name, bool active = true) {
    EnrolledClient row;
    row.id = UUID::random();
    row.displayName = std::move(name);
    row.createdAt = now - std::chrono::hours(48);
    row.status = active ? EnrolledClientStatus::active : EnrolledClientStatus::revoked;
    return row;
}

GrantSummary expiringIn(std::chrono::seconds left, std::optional<std::string> clientName = {}) {
    GrantSummary grant;
    grant.id = UUID::random();
    grant.scopeLabel = "Shop";
    grant.clientName = std::move(clientName);
    grant.operations = {"github.read", "github.write"};
    grant.expiresAt = now + left;
    grant.isActive = true;
    grant.isVerified = true;
    grant.remainingSeconds = left.count();
    return grant;
}

AuditEvent event(std::string operation, int minutesAgo, bool project = false) {
    AuditEvent row;
    row.id = UUID::random();
    row.at = now - std::chrono::minutes(minutesAgo);
    row.operation = std::move(operation);
    row.decision = AuditDecision::executed;
    if (project) {
        row.projectID = UUID::random();
    }
    return row;
}

TEST(AgentsLanding, SortsActiveClientsByCodePointAndLeavesRevokedOnesOut) {
    QuorvaneMetadata state;
    state.enrolledClients = {client("alice"), client("Zed"), client("gone", false), client("Bob"),
                             client("Zed")};
    state.enrolledClients[4].installPathHint = "second";
    const std::vector<EnrolledClient> sorted = AgentsLandingView::pairedAgents(state);
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0].displayName, "Bob");
    EXPECT_EQ(sorted[1].displayName, "Zed");
    EXPECT_EQ(sorted[1].installPathHint, std::nullopt);  // equal names keep document order
    EXPECT_EQ(sorted[2].displayName, "Zed");
    EXPECT_EQ(sorted[3].displayName, "alice");
}

TEST(AgentsLanding, CountsGrantsExpiringWithinADayIncludingTheBoundary) {
    ActivityProjection projection(QuorvaneMetadata{}, {}, now);
    projection.activeGrants = {expiringIn(std::chrono::hours(23)),
                               expiringIn(std::chrono::hours(25))};
    const auto expiring = AgentsLandingView::expiringGrants(projection, now);
    EXPECT_EQ(expiring.size(), 1u);
    EXPECT_EQ(AgentsLandingView::expiringSentence(expiring.size()),
              QStringLiteral("1 grant expires within a day."));
    EXPECT_EQ(AgentsLandingView::expiringSentence(2), QStringLiteral("2 grants expire within a day."));
    projection.activeGrants = {expiringIn(std::chrono::seconds(86'400)),
                               expiringIn(std::chrono::seconds(86'401))};
    EXPECT_EQ(AgentsLandingView::expiringGrants(projection, now).size(), 1u);
}

TEST(AgentsLanding, PendingApprovalsPushOlderEventsOutOfTheThreeActivityLines) {
    QuorvaneMetadata state;
    state.audit = {event("agent.pair", 50), event("grant.create", 10), event("vault.read", 1),
                   event("github.read", 30, true), event("agent.revoke", 20),
                   event("grant.revoke", 40)};
    ActivityProjection projection(QuorvaneMetadata{}, {}, now);
    EXPECT_EQ(AgentsLandingView::activityLines(state, {}, projection).size(), 3u);
    const auto withoutPending = AgentsLandingView::activityLines(state, {}, projection);
    EXPECT_EQ(withoutPending[0].operation, "grant.create");  // the unqualified vault.read is left out
    EXPECT_EQ(withoutPending[1].operation, "agent.revoke");
    EXPECT_EQ(withoutPending[2].operation, "github.read");   // it names a project

    ReceiptLine waiting(UUID::random(), std::nullopt, "github.write", AuditDecision::pending, "w");
    projection.pendingApprovals = {waiting, waiting};
    const auto lines = AgentsLandingView::activityLines(state, {}, projection);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].decision, AuditDecision::pending);
    EXPECT_EQ(lines[1].decision, AuditDecision::pending);
    EXPECT_EQ(lines[2].operation, "grant.create");
}

TEST(AgentsLanding, WritesDecisionsOperationsAndGrantDetailsAsThePageShowsThem) {
    EXPECT_EQ(AgentsLandingView::decisionLabel(AuditDecision::pending), QStringLiteral("Pending"));
    EXPECT_EQ(AgentsLandingView::decisionLabel(AuditDecision::resultUnknown),
              QStringLiteral("Resultunknown"));
    EXPECT_EQ(AgentsLandingView::decisionLabel(AuditDecision::humanDenied),
              QStringLiteral("Humandenied"));
    EXPECT_EQ(AgentsLandingView::operationLabel("agent.pair.confirm"),
              QStringLiteral("agent pair confirm"));
    const GrantSummary anyClient = expiringIn(std::chrono::hours(2));
    EXPECT_EQ(AgentsLandingView::grantDetail(anyClient),
              QStringLiteral("Any client · github.read, github.write"));
    EXPECT_EQ(AgentsLandingView::grantAccessibility(anyClient),
              QStringLiteral("Shop, any client, ") + QString::fromStdString(anyClient.remainingLabel()));
    EXPECT_EQ(AgentsLandingView::grantDetail(expiringIn(std::chrono::hours(2), "Claude")),
              QStringLiteral("Claude · github.read, github.write"));
}

// The page over a model loaded from `document`, with what it asked the window recorded.
struct PageFixture {
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<desktop::Defaults> defaults;
    std::vector<SettingsSection> settings;
    int activity = 0;
    std::unique_ptr<AgentsLandingView> page;

    explicit PageFixture(const std::function<void(QuorvaneMetadata&)>& document = {}) {
        offscreenApplication();
        store = std::make_shared<MetadataStore>(directory / "metadata");
        if (document) {
            store->update([&](QuorvaneMetadata& metadata) { document(metadata); });
        }
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        defaults = std::make_unique<desktop::Defaults>(directory / "defaults");
        build();
    }

    void build() {
        AgentsLandingView::Inputs inputs;
        inputs.model = model.get();
        inputs.defaults = defaults.get();
        inputs.openSettings = [this](SettingsSection section) { settings.push_back(section); };
        inputs.openActivity = [this] { ++activity; };
        inputs.now = [] { return now; };
        page = std::make_unique<AgentsLandingView>(std::move(inputs));
        page->resize(1000, 800);
        page->show();
        apptest::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    }

    QWidget* id(const char* name) const {
        return apptest::findId(page.get(), QString::fromLatin1(name));
    }
    QLabel* label(const char* name) const { return qobject_cast<QLabel*>(id(name)); }
    void click(const char* name) const {
        auto* widget = id(name);
        ASSERT_NE(widget, nullptr) << name;
        apptest::click(widget);
        apptest::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    }
    QStringList texts() const {
        QStringList all;
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->isVisibleTo(page.get())) {
                all << label->text();
            }
        }
        return all;
    }
};

TEST(AgentsLandingPage, TheGettingStartedCardGoesAndComesBackAndTheChoiceSurvivesRelaunch) {
    PageFixture fixture([](QuorvaneMetadata& document) {
        document.enrolledClients = {client("gone", false)};
    });
    auto* hero = qobject_cast<kit::V1ChecklistHero*>(fixture.id("getting-started"));
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(hero->steps().size(), 2u);
    EXPECT_FALSE(hero->steps()[0].done);
    EXPECT_FALSE(hero->steps()[1].done);
    EXPECT_TRUE(fixture.texts().contains(QStringLiteral("No paired agents yet.")));
    EXPECT_NE(fixture.id("manage-agents"), nullptr);

    fixture.defaults->set(AgentsLandingView::checklistDismissedKey, true);
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(fixture.id("getting-started"), nullptr);
    ASSERT_NE(fixture.label("onboarding-sentence"), nullptr);
    EXPECT_EQ(fixture.label("onboarding-sentence")->text(),
              QStringLiteral("Set up MCP and pair your first agent."));

    // A new page over the same defaults file still has it put away.
    fixture.defaults = std::make_unique<desktop::Defaults>(fixture.directory / "defaults");
    fixture.build();
    EXPECT_EQ(fixture.id("getting-started"), nullptr);
    fixture.click("continue-onboarding");
    EXPECT_FALSE(fixture.page->checklistDismissed());
    EXPECT_NE(fixture.id("getting-started"), nullptr);
}

TEST(AgentsLandingPage, ListsThreePairedAgentsAndCountsTheRest) {
    PageFixture fixture([](QuorvaneMetadata& document) {
        document.enrolledClients = {client("alice"), client("Zed"), client("Bob"), client("Cy"),
                                    client("old", false)};
    });
    EXPECT_EQ(fixture.id("getting-started"), nullptr);
    const auto rows = fixture.id("panel-paired-agents")->findChildren<QWidget*>(QStringLiteral("paired-agent"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Bob"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("Cy"));
    EXPECT_EQ(rows[2]->accessibleName(), QStringLiteral("Zed"));
    ASSERT_NE(fixture.label("more-agents"), nullptr);
    EXPECT_EQ(fixture.label("more-agents")->text(), QStringLiteral("+1 more"));
    // One active client and nothing expiring: all clear.
    EXPECT_TRUE(fixture.texts().contains(QStringLiteral("No agent access needs attention right now.")));
    EXPECT_TRUE(fixture.texts().contains(QStringLiteral("No agent activity yet.")));
    EXPECT_TRUE(fixture.texts().contains(QStringLiteral(
        "No auto-allow grant is running. Every agent request takes an approval prompt.")));
}

TEST(AgentsLandingPage, EveryShortcutLeadsWhereItSays) {
    PageFixture fixture;
    fixture.click("mcp-setup");
    fixture.click("manage-agents");
    fixture.click("quick-set-up-mcp");
    fixture.click("quick-pair-an-agent");
    fixture.click("quick-review-access");
    fixture.click("quick-runtime-delivery");
    const std::vector<SettingsSection> expected{SettingsSection::mcp, SettingsSection::clients,
                                                SettingsSection::mcp, SettingsSection::clients,
                                                SettingsSection::runtimeDelivery};
    EXPECT_EQ(fixture.settings, expected);
    EXPECT_EQ(fixture.activity, 1);
    // Typing in the search field changes nothing on the page.
    const QStringList before = fixture.texts();
    fixture.page->header()->searchField()->setQuery(QStringLiteral("zzz"));
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(fixture.page->query(), QStringLiteral("zzz"));
    EXPECT_EQ(fixture.texts(), before);
}

TEST(AgentsLandingPage, AShortWindowDropsTheActivityRowFirst) {
    PageFixture fixture;
    fixture.page->resize(1000, 420);
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    const std::vector<double>& heights = fixture.page->canvas()->heights();
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_GT(heights[0], 0);
    EXPECT_EQ(heights[2], 0);
}

}  // namespace agents_landing_tests
}  // namespace quorvane::pages
