#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuorvanePresentation/projects/ProjectConnectTaskRows.hpp"
#include "QuorvaneProvidersTests/templates/TemplateFixtures.hpp"

namespace quorvane {
namespace project_connect_task_rows_tests {

using Kind = ProjectConnectTask::Kind;
using namespace std::chrono_literals;
namespace fixtures = templatefixtures;

const Date kCreated = Date(std::chrono::seconds(1'797'530'400)) + 250ms;

// The fixture template with a third slot whose provider the catalog does not know and an
// enforced stack-wide row.
ProjectTemplate stackTemplate() {
    ProjectTemplate value = fixtures::feedTemplate("edge");
    TemplateSlot mail;
    mail.role = "Email";
    mail.firstChoice = "mailfox";
    mail.alternatives = {"resend"};
    value.slots.push_back(mail);
    value.checklist.push_back(fixtures::row(std::nullopt, std::nullopt,
                                            "Agents never receive a credential's value.", true));
    value.version = 4;
    return value;
}

struct Expected {
    Kind kind;
    std::optional<std::string> role;
    std::optional<std::string> providerID;
    std::string text;
    bool enforced;
};

void expectTasks(const std::vector<ProjectConnectTask>& tasks,
                 const std::vector<Expected>& expected, const UUID& projectID) {
    ASSERT_EQ(tasks.size(), expected.size());
    std::set<UUID> ids;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(tasks[i].kind, expected[i].kind);
        EXPECT_EQ(tasks[i].role, expected[i].role);
        EXPECT_EQ(tasks[i].providerID, expected[i].providerID);
        EXPECT_EQ(tasks[i].text, expected[i].text);
        EXPECT_EQ(tasks[i].enforcedByQuorvane, expected[i].enforced);
        EXPECT_EQ(tasks[i].projectID, projectID);
        EXPECT_EQ(tasks[i].templateID, "edge");
        EXPECT_EQ(tasks[i].templateVersion, 4);
        EXPECT_EQ(tasks[i].createdAt, kCreated);
        EXPECT_EQ(tasks[i].completedAt, std::nullopt);
        ids.insert(tasks[i].id);
    }
    EXPECT_EQ(ids.size(), tasks.size()) << "every task has its own id";
}

TEST(TemplateConnectTasksTest, RecordsUnconnectedSlotsThenTheChecklistThatApplies) {
    const ProjectTemplate stack = stackTemplate();
    const UUID project = UUID::random();
    const std::string separation = fixtures::separationText();
    const Expected sourceRow{Kind::checklist, "Source", std::nullopt, "Protect the default branch.",
                             false};
    const Expected spending{Kind::checklist, std::nullopt, std::nullopt, "Set a spending limit.",
                            false};
    const Expected enforced{Kind::checklist, std::nullopt, std::nullopt,
                            "Agents never receive a credential's value.", true};
    const Expected stackWide{Kind::checklist, std::nullopt, std::nullopt, separation, false};

    // No selection: every slot's first choice.
    expectTasks(templateConnectTasks(stack, std::nullopt, project, {}, kCreated),
                {{Kind::slot, "Source", "github", "Connect github", false},
                 {Kind::slot, "Hosting", "vercel", "Connect vercel", false},
                 {Kind::slot, "Email", "mailfox", "Connect mailfox", false},
                 stackWide,
                 sourceRow,
                 {Kind::checklist, "Hosting", std::nullopt,
                  "Turn on deployment protection for previews.", false},
                 spending,
                 enforced},
                project);

    // An alternative chosen for one slot, a provider another slot does not offer, and the
    // connected providers skipped.
    TemplateSelection selection;
    selection.choose("netlify", "Hosting");
    selection.choose("postmark", "Email");
    expectTasks(templateConnectTasks(stack, selection, project, {"github", "vercel"}, kCreated),
                {{Kind::slot, "Hosting", "netlify", "Connect netlify", false},
                 {Kind::slot, "Email", "mailfox", "Connect mailfox", false},
                 stackWide,
                 sourceRow,
                 {Kind::checklist, "Hosting", std::nullopt,
                  "Put deploy previews behind a password.", false},
                 spending,
                 enforced},
                project);

    // Every slot connected: checklist tasks only. The match is exact.
    const auto connected = templateConnectTasks(
        stack, std::nullopt, project, {"github", "vercel", "mailfox", "Resend"}, kCreated);
    ASSERT_EQ(connected.size(), 5u);
    for (const ProjectConnectTask& task : connected) {
        EXPECT_EQ(task.kind, Kind::checklist);
    }
    EXPECT_EQ(templateConnectTasks(stack, std::nullopt, project, {"GitHub", "vercel", "mailfox"},
                                   kCreated)
                  .front()
                  .providerID,
              "github");
}

TEST(TemplateProjectEnvironmentsTest, FollowTheTemplateAndTheGivenRoot) {
    ProjectTemplate stack = stackTemplate();
    stack.environments = {{"Local", TemplateEnvironment::Kind::local},
                          {"Production", TemplateEnvironment::Kind::cloud},
                          {"PROD-EU", TemplateEnvironment::Kind::cloud},
                          {"Staging", TemplateEnvironment::Kind::cloud},
                          {"Preview", TemplateEnvironment::Kind::cloud},
                          {"production", TemplateEnvironment::Kind::local}};
    struct Row {
        EnvironmentKind kind;
        std::optional<std::string> root;
        EnvironmentSensitivity sensitivity;
    };
    const auto cloud = [](EnvironmentSensitivity sensitivity) {
        return Row{EnvironmentKind::cloud, std::nullopt, sensitivity};
    };
    const Row development = cloud(EnvironmentSensitivity::development);
    const Row production = cloud(EnvironmentSensitivity::production);
    struct Case {
        std::optional<std::string> root;
        std::vector<Row> rows;
    };
    const Row local{EnvironmentKind::local, "/home/owner/site",
                    EnvironmentSensitivity::development};
    const Row spaces{EnvironmentKind::local, "   ", EnvironmentSensitivity::development};
    const std::vector<Case> cases = {
        {"/home/owner/site", {local, production, production, development, development, local}},
        {std::nullopt,
         {development, production, production, development, development, development}},
        {"", {development, production, production, development, development, development}},
        {"   ", {spaces, production, production, development, development, spaces}},
    };
    const UUID project = UUID::random();
    const Date now = kCreated + 1h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.value_or("(none)"));
        const std::vector<Environment> environments =
            templateProjectEnvironments(stack, project, c.root, now);
        ASSERT_EQ(environments.size(), c.rows.size());
        std::set<UUID> ids;
        for (std::size_t i = 0; i < environments.size(); ++i) {
            SCOPED_TRACE(stack.environments[i].name);
            EXPECT_EQ(environments[i].name, stack.environments[i].name);
            EXPECT_EQ(environments[i].projectID, project);
            EXPECT_EQ(environments[i].kind, c.rows[i].kind);
            EXPECT_EQ(environments[i].rootPath, c.rows[i].root);
            EXPECT_EQ(environments[i].sensitivity, c.rows[i].sensitivity);
            EXPECT_EQ(environments[i].createdAt, now);
            ids.insert(environments[i].id);
        }
        EXPECT_EQ(ids.size(), environments.size());
    }
}

Connection connectionTo(Provider provider, ConnectionState state) {
    Connection connection;
    connection.id = UUID::random();
    connection.provider = provider;
    connection.label = "Owner";
    connection.state = state;
    return connection;
}

TEST(ProjectConnectTaskRowsTest, OrderAndDoneStateFollowTheConnectionsOfTheMoment) {
    const ProjectTemplate stack = stackTemplate();
    const UUID project = UUID::random();
    const UUID other = UUID::random();
    const ServiceCatalog catalog = fixtures::catalog();

    const std::vector<ProjectConnectTask> tasks =
        templateConnectTasks(stack, std::nullopt, project, {}, kCreated);
    // Tasks of a later creation for the same project, stored after the first, and tasks of
    // another project in between.
    const auto later = templateConnectTasks(stack, std::nullopt, project, {}, kCreated + 1h);
    const auto foreign = templateConnectTasks(stack, std::nullopt, other, {}, kCreated);
    std::vector<ProjectConnectTask> stored = foreign;
    stored.insert(stored.end(), later.begin(), later.end());
    stored.insert(stored.end(), tasks.begin(), tasks.end());

    QuorvaneMetadata state;
    // A connection whose provider the project uses, in another state and of no project.
    state.connections = {connectionTo(Provider::vercel, ConnectionState::failed)};
    const std::vector<ProjectConnectTaskRow> rows =
        projectConnectTaskRows(stored, project, state, catalog);
    ASSERT_EQ(rows.size(), tasks.size() + later.size());
    // Slots of both creations (earlier first), then checklists of both (earlier first).
    std::vector<UUID> order;
    for (Kind kind : {Kind::slot, Kind::checklist}) {
        for (const auto* list : {&tasks, &later}) {
            for (const ProjectConnectTask& task : *list) {
                if (task.kind == kind) {
                    order.push_back(task.id);
                }
            }
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id(), order[i]) << "row " << i;
        EXPECT_EQ(rows[i].task.projectID, project);
    }

    struct Shown {
        std::string title;
        std::optional<std::string> detail;
        bool done;
        bool offersConnect;
    };
    const std::vector<Shown> first = {
        {"Connect GitHub", "Source", false, true},
        {"Connect Vercel", "Hosting", true, false},
        {"Connect mailfox", "Email", false, false},
    };
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(first[i].title);
        EXPECT_EQ(rows[i].title(), first[i].title);
        EXPECT_EQ(rows[i].detail(), first[i].detail);
        EXPECT_EQ(rows[i].isDone, first[i].done);
        EXPECT_EQ(rows[i].offersConnect(), first[i].offersConnect);
    }
    EXPECT_EQ(rows[2].provider, std::nullopt);
    EXPECT_EQ(rows[0].provider->id, "github");

    const std::vector<Shown> checklist = {
        {fixtures::separationText(), "You apply this in the provider's dashboard", false, false},
        {"Protect the default branch.", "Source \u00B7 you apply this in the provider's dashboard",
         false, false},
        {"Turn on deployment protection for previews.",
         "Hosting \u00B7 you apply this in the provider's dashboard", false, false},
        {"Set a spending limit.", "You apply this in the provider's dashboard", false, false},
        {"Agents never receive a credential's value.", "Enforced by Quorvane", true, false},
    };
    for (std::size_t i = 0; i < checklist.size(); ++i) {
        const ProjectConnectTaskRow& row = rows[6 + i];
        SCOPED_TRACE(checklist[i].title);
        EXPECT_EQ(row.title(), checklist[i].title);
        EXPECT_EQ(row.detail(), checklist[i].detail);
        EXPECT_EQ(row.isDone, checklist[i].done);
        EXPECT_FALSE(row.offersConnect());
    }

    // Disconnecting makes the slot open again; ticking a checklist row makes it done; the
    // stored tasks themselves never change.
    QuorvaneMetadata none;
    stored.back().completedAt = kCreated + 2h;
    const auto again = projectConnectTaskRows(stored, project, none, catalog);
    EXPECT_FALSE(again[1].isDone);
    EXPECT_TRUE(again[1].offersConnect());
    EXPECT_TRUE(again.back().isDone) << "the ticked row, and the enforced one";
    EXPECT_EQ(again[1].task, rows[1].task);
    EXPECT_TRUE(projectConnectTaskRows(stored, UUID::random(), state, catalog).empty());
}

TEST(ProjectConnectTaskRowsTest, SlotTitlesFallBackAndOnlyAvailableProvidersOfferConnect) {
    struct Case {
        std::optional<std::string> providerID;
        std::string title;
        bool offersConnect;
    };
    const std::vector<Case> cases = {
        {"neon", "Connect Neon", true},
        {"resend", "Connect Resend", false},      // coming soon
        {"postmark", "Connect Postmark", false},  // requested
        {"mailfox", "Connect mailfox", false},    // not in the catalog
        {std::nullopt, "Connect provider", false},
    };
    const UUID project = UUID::random();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ProjectConnectTask task;
        task.id = UUID::random();
        task.projectID = project;
        task.kind = Kind::slot;
        task.providerID = c.providerID;
        task.text = "Connect";
        const auto rows =
            projectConnectTaskRows({task}, project, QuorvaneMetadata(), fixtures::catalog());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].title(), c.title);
        EXPECT_EQ(rows[0].detail(), std::nullopt) << "a slot task without a role";
        EXPECT_FALSE(rows[0].isDone);
        EXPECT_EQ(rows[0].offersConnect(), c.offersConnect);
        const std::unordered_set<ProjectConnectTaskRow> set = {rows[0], rows[0]};
        EXPECT_EQ(set.size(), 1u);
    }
}

}  // namespace project_connect_task_rows_tests
}  // namespace quorvane
