/*
 * Checks the pure functions that turn activity and enrolled clients into the sidebar's sections,
 * without building a widget. Small helpers make the input, a projection with a chosen number of
 * waiting prompts, provisioning requests and grants, and a recorder supplies the actions the rows
 * are to call. The tests then read the returned rows as data: titles, counts, dot colours and the
 * sentence for a screen reader. Running a row's action shows where it leads, because the recorder
 * counts the calls by destination.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/shell/SidebarActivity.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"
#include "QuorvaneAppTests/shell/WindowFixture.hpp"

namespace quorvane {
namespace sidebar_activity_tests {

using shell::activitySectionContent;
using shell::agentsSectionContent;
using shell::badgeSubtitle;
using shell::SidebarRowFields;
using shell::SidebarSectionActions;
using shell::SidebarSectionContent;
using windowtest::fixedID;
using windowtest::now;

// What the sidebar is built from: the document's activity, holding `provisioning` open
// provisioning requests and the given active grants, and `pending` approvals waiting in the
// owner's queue of prompts (the first on screen).
struct Activity {
    // The two sources are kept apart because the functions under test take them apart: grants and
    // provisioning requests come from the projection, what waits for the owner from the queue.
    ActivityProjection projection;
    WaitingPromptsProjection waiting;
};

std::vector<platform::WaitingPrompt> approvalsWaiting(std::size_t pending) {
    std::vector<platform::WaitingPrompt> prompts;
    for (std::size_t index = 0; index < pending; ++index) {
        platform::WaitingPrompt prompt;
        prompt.id = index + 1;
        prompt.kind = platform::PromptKind::approval;
        prompt.subject = "github.rate_limit";
        // Only the first prompt is on screen, and only it has a turn other than 0. For two
        // approvals this gives id 1, shown, with turn 9, and id 2, not shown, with turn 0.
        prompt.shown = index == 0;
        prompt.turn = prompt.shown ? 9 : 0;
        prompts.push_back(prompt);
    }
    return prompts;
}

// The vector holds one flag per active grant, true where the grant includes production, so {false,
// true} makes two grants of which the second reaches production.
Activity activity(std::size_t pending, std::size_t provisioning,
                  std::vector<bool> grantsIncludingProduction = {}) {
    ActivityProjection made(QuorvaneMetadata{}, {}, now);
    for (std::size_t index = 0; index < provisioning; ++index) {
        ProvisioningRequestCard card;
        // Each request gets one second more than the one before, 125 and then 126, so their
        // remaining times are never equal.
        card.remainingSeconds = 125 + static_cast<std::int64_t>(index);
        made.openProvisioningRequests.push_back(card);
    }
    // The first grant has 600 seconds left, which the row reads as "10m left"; each further one
    // has an hour more, so the second has 4200.
    std::int64_t remaining = 600;
    for (bool production : grantsIncludingProduction) {
        GrantSummary grant;
        // Set by hand, because the grants are placed straight into the projection and do not pass
        // through whatever would normally work out these flags.
        grant.isActive = true;
        grant.isVerified = true;
        grant.includesProduction = production;
        grant.remainingSeconds = remaining;
        remaining += 3600;
        made.activeGrants.push_back(grant);
    }
    return {std::move(made), WaitingPromptsProjection(approvalsWaiting(pending))};
}

// Passes both halves of an Activity to the function under test, so a test can write its input as
// one value.
SidebarSectionContent built(const Activity& shown, std::size_t auditCount,
                              const SidebarSectionActions& actions) {
    return activitySectionContent(shown.projection, shown.waiting, auditCount, actions);
}

// Counts the calls per destination. The actions capture this, so a Recorded has to outlive every
// section built with its actions whose rows are still going to be run.
struct Recorded {
    int activity = 0;
    int agents = 0;
    std::vector<SettingsSection> settings;
    SidebarSectionActions actions() {
        // The order is fixed by position: the activity sheet, the agents sheet, the settings
        // section. The first two have the same shape, so swapping them would still compile and
        // only the counts would tell.
        return {[this] { ++activity; }, [this] { ++agents; },
                [this](SettingsSection section) { settings.push_back(section); }};
    }
};

// The titles in row order, so one comparison checks which rows are there and how they follow one
// another.
std::vector<QString> titles(const SidebarSectionContent& section) {
    std::vector<QString> out;
    for (const auto& row : section.rows) {
        out.push_back(row.fields.title);
    }
    return out;
}

TEST(SidebarBadge, SaysWhatWaitsJoinedByMiddleDots) {
    struct Case {
        Activity shown;
        std::optional<QString> badge;
    };
    // The parts come in the order waiting, provisioning, grants, and a part that is zero is left
    // out with its dot. With all three zero there is no text at all, which is not the same as an
    // empty one. Only the grants change with their number: "1 active grant", "2 active grants".
    const std::vector<Case> cases{
        {activity(0, 0), std::nullopt},
        {activity(2, 0, {false}), QString::fromUtf8("2 waiting \u00B7 1 active grant")},
        {activity(0, 0, {false, false}), QStringLiteral("2 active grants")},
        {activity(1, 3, {true}), QString::fromUtf8("1 waiting \u00B7 3 provisioning \u00B7 1 active grant")},
        {activity(0, 1), QStringLiteral("1 provisioning")},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(badgeSubtitle(test.shown.projection, test.shown.waiting), test.badge);
    }
}

TEST(SidebarActivitySection, EmptyActivityIsTheActivityRowAloneWithTheAuditCount) {
    Recorded recorded;
    // The activity is a temporary that is gone after this statement, so the section has to hold
    // its own copies of what it shows.
    const SidebarSectionContent section =
        built(activity(0, 0), 40, recorded.actions());
    EXPECT_EQ(section.title, "Activity & Approvals");
    // The heading has no count of its own; the 40 audit events stand on the row.
    EXPECT_EQ(section.count, std::nullopt);
    ASSERT_EQ(section.rows.size(), 1u);
    const SidebarRowFields& row = section.rows[0].fields;
    EXPECT_EQ(row.count, 40);
    EXPECT_EQ(row.statusColor, std::nullopt);
    EXPECT_EQ(row.subtitle, std::nullopt);
    EXPECT_EQ(row.statusLabel, std::nullopt);
    EXPECT_FALSE(row.showsActions);
    EXPECT_EQ(row.accessibilityText(), "Activity, 40 events");
}

TEST(SidebarActivitySection, OneWaitingRequestColoursTheActivityRowAndAddsItsRow) {
    Recorded recorded;
    const SidebarSectionContent section =
        built(activity(1, 0), 40, recorded.actions());
    // In the sentence for the Activity row "1 waiting" is heard twice, once before the number of
    // events and once after it, while the waiting row names its request once and then says what it
    // waits for.
    ASSERT_EQ(titles(section), (std::vector<QString>{"Activity", "Pending approvals"}));
    EXPECT_EQ(section.rows[0].fields.statusColor, QColor(kit::V::warning));
    EXPECT_EQ(section.rows[0].fields.accessibilityText(),
              "Activity, 1 waiting, 40 events, 1 waiting");
    EXPECT_EQ(section.rows[1].fields.accessibilityText(),
              "Pending approvals, 1 request, Awaiting your decision");
    EXPECT_EQ(section.rows[1].fields.statusColor, QColor(kit::V::warning));
}

// What waits is what the owner's queue lists, named by the step on screen: an invocation
// the receipt log holds open is no prompt the owner can answer, and counts for nothing here.
TEST(SidebarActivitySection, TheWaitingRowFollowsTheQueueInTheWordsOfTheStepOnScreen) {
    using platform::PromptKind;
    // A shown prompt takes its own id as its turn and a hidden one has turn 0, so the two fields
    // never contradict each other.
    const auto prompt = [](std::uint64_t id, PromptKind kind, bool shown) {
        platform::WaitingPrompt made;
        made.id = id;
        made.kind = kind;
        made.shown = shown;
        made.turn = shown ? id : 0;
        return made;
    };
    // Takes the prompt by value and returns the changed copy, so a request code can be added
    // within the table below.
    const auto coded = [](platform::WaitingPrompt made, std::string code) {
        made.requestCode = std::move(code);
        return made;
    };
    struct Case {
        std::vector<platform::WaitingPrompt> queue;
        // The whole sentence the second row should read out, or nothing where that row must be
        // missing.
        std::optional<QString> waitingRow;
    };
    // The prompt on screen chooses the words and the whole queue gives the number: an approval
    // shown with a pairing behind it reads "Pending approvals, 2 requests". In the last case the
    // queue holds two prompts, but the bare turn is not counted, so the passphrase behind it makes
    // "1 request", in the general words since it is not itself on screen.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{prompt(1, PromptKind::approval, true), prompt(2, PromptKind::pairing, false)},
         QStringLiteral("Pending approvals, 2 requests, Awaiting your decision")},
        // Between two turns nothing is on screen, and what waits is still counted.
        {{prompt(2, PromptKind::approval, false)},
         QStringLiteral("Pending approvals, 1 request, Awaiting your decision")},
        {{prompt(3, PromptKind::passphrase, true)},
         QStringLiteral("Waiting for you, 1 request, Awaiting your passphrase")},
        {{prompt(4, PromptKind::notice, true), prompt(5, PromptKind::approval, false)},
         QStringLiteral("Waiting for you, 2 requests, A notice awaits you")},
        // A notice under the code of the approval it tells of.
        {{coded(prompt(4, PromptKind::notice, true), "FE9-9AE")},
         QStringLiteral("Waiting for you, 1 request, A notice awaits you, request code FE9-9AE")},
        // A turn only taken, with nothing known to be on screen, is no request.
        {{prompt(6, PromptKind::prompt, true)}, std::nullopt},
        {{prompt(6, PromptKind::prompt, true), prompt(7, PromptKind::passphrase, false)},
         QStringLiteral("Waiting for you, 1 request, Awaiting your decision")},
    };
    // The receipt log holds an invocation open, with no decision.
    ActivityProjection open(QuorvaneMetadata{}, {}, now);
    // Present in every case, including the empty queue. If this line were counted, the first case
    // would get a second row and each number below would be one too high.
    open.pendingApprovals.push_back(ReceiptLine{});
    Recorded recorded;
    for (const Case& test : cases) {
        const SidebarSectionContent shown =
            activitySectionContent(open, WaitingPromptsProjection(test.queue), 3, recorded.actions());
        // With nothing waiting the Activity row has to stay plain as well, so the missing row is
        // not the only thing checked.
        if (!test.waitingRow) {
            ASSERT_EQ(shown.rows.size(), 1u);
            EXPECT_EQ(shown.rows[0].fields.statusColor, std::nullopt);
            EXPECT_EQ(shown.rows[0].fields.subtitle, std::nullopt);
            continue;
        }
        ASSERT_EQ(shown.rows.size(), 2u) << test.waitingRow->toStdString();
        // The key stays "pending" while the title changes between "Pending approvals" and "Waiting
        // for you", so the row can be recognised by it whatever is on screen.
        EXPECT_EQ(shown.rows[1].key, "pending");
        EXPECT_EQ(shown.rows[1].fields.accessibilityText(), *test.waitingRow);
        // The number under the Activity row is the projection's own count, so it cannot drift from
        // the number the waiting row reads out.
        EXPECT_EQ(shown.rows[0].fields.subtitle,
                  QString::number(WaitingPromptsProjection(test.queue).count()) +
                      QStringLiteral(" waiting"));
    }
}

TEST(SidebarActivitySection, EverythingPresentGivesFourRowsInOrderEachOpeningTheSheet) {
    Recorded recorded;
    // Two of everything: approvals, provisioning requests with 125 and 126 seconds left, and
    // grants with 600 and 4200, the second of them reaching production.
    const Activity shown = activity(2, 2, {false, true});
    const ActivityProjection& projection = shown.projection;
    const SidebarSectionContent section =
        built(shown, 7, recorded.actions());
    ASSERT_EQ(titles(section), (std::vector<QString>{"Activity", "Pending approvals",
                                                     "Provisioning requests", "Active grants"}));
    // Waiting approvals decide this dot, even with a production grant active; the danger colour
    // belongs to the grants row.
    EXPECT_EQ(section.rows[0].fields.statusColor, QColor(kit::V::warning));
    const SidebarRowFields& provisioning = section.rows[2].fields;
    EXPECT_EQ(provisioning.count, 2);
    EXPECT_TRUE(provisioning.accessibilityText().startsWith("Provisioning requests, 2 requests, "))
        << provisioning.accessibilityText().toStdString();
    EXPECT_EQ(provisioning.statusColor, QColor(kit::V::warning));
    // Compared with the first request's own label instead of a fixed text, so the way a remaining
    // time is worded can change without touching this test.
    EXPECT_EQ(provisioning.statusLabel,
              QString::fromStdString(projection.openProvisioningRequests[0].remainingLabel()));
    const SidebarRowFields& grants = section.rows[3].fields;
    EXPECT_EQ(grants.count, 2);
    // One grant reaching production colours the row as danger.
    EXPECT_EQ(grants.statusColor, QColor(kit::V::danger));
    // The 600 seconds of the first grant; the 4200 of the second appear nowhere in the row.
    EXPECT_EQ(grants.statusLabel, "10m left");
    EXPECT_EQ(grants.accessibilityText(), "Active grants, 2 grants, 10m left");
    for (const auto& row : section.rows) {
        EXPECT_FALSE(row.fields.showsActions);
        EXPECT_FALSE(row.fields.selected);
        EXPECT_FALSE(row.fields.statusPulses);
        // Run for all four rows. Each opens the activity sheet, which gives the 4 checked below,
        // and none goes to the agents.
        row.fields.action();
    }
    EXPECT_EQ(recorded.activity, 4);
    EXPECT_EQ(recorded.agents, 0);
}

TEST(SidebarActivitySection, GrantsAloneColourTheActivityRowWithTheAccentAndProvisioningNever) {
    // Together with the tests above this gives the order for the Activity row's dot: warning while
    // something waits, otherwise the accent while a grant is active, otherwise none. A
    // provisioning request alone leaves it without a dot, though it still adds its own row.
    Recorded recorded;
    EXPECT_EQ(built(activity(0, 0, {false}), 0, recorded.actions())
                  .rows[0]
                  .fields.statusColor,
              QColor(kit::V::accent));
    const SidebarSectionContent provisioningOnly =
        built(activity(0, 1), 0, recorded.actions());
    EXPECT_EQ(provisioningOnly.rows[0].fields.statusColor, std::nullopt);
    EXPECT_EQ(titles(provisioningOnly),
              (std::vector<QString>{"Activity", "Provisioning requests"}));
}

EnrolledClient client(int n, std::string name, EnrolledClientStatus status,
                      std::optional<std::string> host = std::nullopt) {
    EnrolledClient made;
    // The same number gives the same id, so a test can work out the key it expects from fixedID(1)
    // without holding on to the client.
    made.id = fixedID(n);
    made.displayName = std::move(name);
    made.status = status;
    made.hostLabel = std::move(host);
    return made;
}

// Three clients that differ in what the rows show: one with a host label, one revoked and one
// active without a host. The revoked one stands in the middle, so moving or dropping it would
// change the order the tests compare.
QuorvaneMetadata clients() {
    QuorvaneMetadata document;
    document.enrolledClients = {
        client(1, "Claude Desktop", EnrolledClientStatus::active, "studio"),
        client(2, "Cursor", EnrolledClientStatus::revoked),
        client(3, "Codex CLI", EnrolledClientStatus::active),
    };
    return document;
}

TEST(SidebarAgentsSection, ListsClientsGrantsAndSetupWithTheirDotsAndActions) {
    Recorded recorded;
    const auto sections =
        agentsSectionContent(clients(), activity(0, 0, {true}).projection, "", recorded.actions());
    // The sections are taken by index from here on, so a wrong number has to stop the test.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, "Enrolled clients");
    EXPECT_EQ(sections[0].count, 3);
    EXPECT_EQ(titles(sections[0]),
              (std::vector<QString>{"Claude Desktop", "Cursor", "Codex CLI"}));
    // The row is keyed by the client's id and not by its name, so two clients with the same name
    // would still have different keys.
    EXPECT_EQ(sections[0].rows[0].key, fixedID(1).toString());
    EXPECT_EQ(sections[0].rows[0].fields.accessibilityText(), "Claude Desktop, studio, Active");
    EXPECT_EQ(sections[0].rows[0].fields.statusColor, QColor(kit::V::accent));
    // A revoked client keeps its row, with the warning dot.
    EXPECT_EQ(sections[0].rows[1].fields.accessibilityText(), "Cursor, Revoked");
    EXPECT_EQ(sections[0].rows[1].fields.statusColor, QColor(kit::V::warning));

    EXPECT_EQ(sections[1].title, "Grants");
    EXPECT_EQ(sections[1].count, 1);
    ASSERT_EQ(titles(sections[1]), (std::vector<QString>{"Active grants"}));
    // Production or not, the agents section's grants row keeps the accent.
    EXPECT_EQ(sections[1].rows[0].fields.statusColor, QColor(kit::V::accent));

    EXPECT_EQ(sections[2].title, "Setup");
    // No count is different from a count of 0: Setup never shows a number, while the other two
    // sections show theirs even when it is zero.
    EXPECT_EQ(sections[2].count, std::nullopt);
    EXPECT_EQ(titles(sections[2]), (std::vector<QString>{"MCP setup", "Runtime delivery"}));

    for (const auto& section : sections) {
        for (const auto& row : section.rows) {
            EXPECT_TRUE(row.fields.showsActions) << row.fields.title.toStdString();
            EXPECT_FALSE(row.fields.selected);
            EXPECT_FALSE(row.fields.statusPulses);
            // Six rows are run in all. The three clients lead to the agents sheet, the grants row
            // to the activity sheet, and the two Setup rows to the settings, in the order in which
            // they are listed.
            row.fields.action();
        }
    }
    EXPECT_EQ(recorded.agents, 3);
    EXPECT_EQ(recorded.activity, 1);
    EXPECT_EQ(recorded.settings,
              (std::vector<SettingsSection>{SettingsSection::mcp, SettingsSection::runtimeDelivery}));
}

TEST(SidebarAgentsSection, TheQueryFiltersClientsButNeverTheirCount) {
    Recorded recorded;
    struct Case {
        std::string query;
        std::vector<QString> shown;
    };
    // The query is trimmed and compared without regard to case, anywhere in the name. So " c"
    // becomes c and matches all three names, "  desk " finds Claude Desktop in the middle of its
    // name, and a query of blanks alone filters nothing.
    const std::vector<Case> cases{
        {"", {"Claude Desktop", "Cursor", "Codex CLI"}},
        {"   \n", {"Claude Desktop", "Cursor", "Codex CLI"}},
        {" c", {"Claude Desktop", "Cursor", "Codex CLI"}},
        {"CODEX", {"Codex CLI"}},
        {"  desk ", {"Claude Desktop"}},
        {"nothing like it", {}},
    };
    for (const Case& test : cases) {
        const auto sections =
            agentsSectionContent(clients(), activity(0, 0).projection, test.query, recorded.actions());
        EXPECT_EQ(titles(sections[0]), test.shown) << test.query;
        // The count comes from the document and not from the rows, so it stays 3 even where the
        // query leaves no row.
        EXPECT_EQ(sections[0].count, 3);
    }
}

TEST(SidebarAgentsSection, NoClientsAndNoGrantsShowZeroesWithoutRowsOrDots) {
    Recorded recorded;
    const auto sections =
        agentsSectionContent(QuorvaneMetadata{}, activity(0, 0).projection, "", recorded.actions());
    EXPECT_EQ(sections[0].count, 0);
    // The section itself stays, with its count of 0, so the indexes of those after it do not move.
    EXPECT_TRUE(sections[0].rows.empty());
    EXPECT_EQ(sections[1].count, 0);
    // Unlike the clients, the grants keep their single row at zero. It reads "0 grants" and has no
    // dot, since the accent stands for at least one active grant.
    ASSERT_EQ(sections[1].rows.size(), 1u);
    EXPECT_EQ(sections[1].rows[0].fields.count, 0);
    EXPECT_EQ(sections[1].rows[0].fields.statusColor, std::nullopt);
    EXPECT_EQ(sections[1].rows[0].fields.accessibilityText(), "Active grants, 0 grants");
}

}  // namespace sidebar_activity_tests
}  // namespace quorvane
