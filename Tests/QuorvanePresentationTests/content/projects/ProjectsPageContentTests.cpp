/*
 * Checks the logic behind the projects page without drawing it: the page state, binding rows,
 * environment cards, overview sections, setup previews and the forms of the sheets. Row builders
 * with fixed ids feed one shared three-project document, which tests copy and alter; projections
 * are built from it and handed to the content functions. A projection is built anew after a change
 * to the document that the page must show. State and form tests run as sequences, so later
 * expectations in a test depend on the calls before them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"
#include "QuorvanePresentation/content/projects/ProjectSheetsContent.hpp"
#include "QuorvanePresentation/content/projects/ProjectsPageState.hpp"

namespace quorvane {
namespace projects_page_content_tests {

using namespace std::chrono_literals;
using platform::Date;
using platform::UUID;

// The first byte separates kinds of record and the last numbers them, so project 1, environment 1
// and connection 1 never share an id. Kinds 4 and 5 are used below for vault items and bindings.
UUID uuid(std::uint8_t kind, std::uint8_t n) {
    return UUID(UUID::ByteArray{kind, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}
UUID project(std::uint8_t n) { return uuid(1, n); }
UUID environment(std::uint8_t n) { return uuid(2, n); }
UUID connection(std::uint8_t n) { return uuid(3, n); }

// A fixed instant, so the records and the dashboard built from it do not depend on the clock.
const Date t0 = Date{} + 1'700'000'000s;

// Creation times grow by one second per number, so project 2 is one second younger than project 1
// and no two numbers tie.
Project projectRow(std::uint8_t n, std::string name, std::optional<std::string> folder = {}) {
    Project row;
    row.id = project(n);
    row.name = std::move(name);
    row.folder = std::move(folder);
    row.createdAt = t0 + std::chrono::seconds(n);
    return row;
}

// The sensitivity defaults to development, so a row named "production" can be treated as
// production only through its name.
Environment environmentRow(std::uint8_t n, const UUID& projectID, std::string name,
                           EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development) {
    return Environment(environment(n), projectID, std::move(name), EnvironmentKind::cloud,
                       std::nullopt, sensitivity, t0);
}

Connection connectionRow(std::uint8_t n, ConnectionState state = ConnectionState::verified) {
    Connection row;
    row.id = connection(n);
    row.provider = Provider::github;
    row.label = "Personal";
    row.vaultItemID = uuid(4, n);
    row.state = state;
    return row;
}

// The project is fixed to number 1, while the environment and connection ids are free, so a test
// can point them at records that do not exist.
Binding bindingRow(std::uint8_t n, const UUID& environmentID, const UUID& connectionID,
                   std::set<Operation> operations) {
    Binding row;
    row.id = uuid(5, n);
    row.projectID = project(1);
    row.environmentID = environmentID;
    row.connectionID = connectionID;
    row.allowedOperations = std::move(operations);
    return row;
}

// Web (folder /srv/web, environment "staging"), API gateway (environment "production"),
// Tools (no folder, no environment).
QuorvaneMetadata threeProjects() {
    QuorvaneMetadata document;
    document.projects = {projectRow(1, "Web", "/srv/web"), projectRow(2, "API gateway"),
                         projectRow(3, "Tools")};
    document.environments = {environmentRow(1, project(1), "staging"),
                             environmentRow(2, project(2), "production")};
    return document;
}

// Sorting makes the comparison independent of the projection's order, so expected lists must be
// written in sorted order: "API gateway", "Tools", "Web".
std::vector<std::string> names(const std::vector<ProjectSummary>& projects) {
    std::vector<std::string> out;
    for (const auto& summary : projects) {
        out.push_back(summary.name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// --- The page's state machine --------------------------------------------------------

TEST(ProjectsPageState, SearchMatchesNameFolderAndEnvironmentIgnoringCaseAndSpaces) {
    const ProjectsLandingProjection projection(threeProjects());
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // Blank queries match everything. "srv" finds Web through its folder and "STAGING" through its
    // environment; "prod" finds API gateway through "production". "o" hits Tools by name and API
    // gateway only by that same environment, while nothing in Web contains it.
    const std::vector<Case> cases = {
        {"", {"API gateway", "Tools", "Web"}},
        {"  \n\t ", {"API gateway", "Tools", "Web"}},
        {"  WEB ", {"Web"}},
        {"srv", {"Web"}},
        {"STAGING", {"Web"}},
        {"prod", {"API gateway"}},
        {"o", {"API gateway", "Tools"}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(names(ProjectsPageState::visibleProjects(projection, c.query)), c.expected);
    }
}

TEST(ProjectsPageState, LandingNeedsALoadedModelNoFoundSelectionAndABlankQuery) {
    const ProjectsLandingProjection projection(threeProjects());
    const UUID gone = project(9);
    // Until the model is loaded the landing stays hidden, even with no selection and an empty
    // query.
    EXPECT_FALSE(ProjectsPageState::showsLanding(false, projection, std::nullopt, ""));
    EXPECT_TRUE(ProjectsPageState::showsLanding(true, projection, std::nullopt, " \n"));
    // An id that no project has counts as no selection, so the landing shows instead of a page for
    // a missing project.
    EXPECT_TRUE(ProjectsPageState::showsLanding(true, projection, gone, ""));
    EXPECT_FALSE(ProjectsPageState::showsLanding(true, projection, project(1), ""));
    EXPECT_FALSE(ProjectsPageState::showsLanding(true, projection, std::nullopt, "w"));

    ProjectsPageState state;
    EXPECT_EQ(state.content(false, projection, false), ProjectsPageState::Content::loading);
    EXPECT_EQ(state.content(true, projection, false), ProjectsPageState::Content::landing);
    // No project matches "x", yet the page still browses: the empty content below comes from a
    // document with no projects, not from a search without hits.
    state.query = "x";
    EXPECT_EQ(state.content(true, projection, ProjectsPageState::isCompact(859.5)),
              ProjectsPageState::Content::compactBrowsing);
    EXPECT_EQ(state.content(true, projection, ProjectsPageState::isCompact(860)),
              ProjectsPageState::Content::wideBrowsing);
    const ProjectsLandingProjection none{QuorvaneMetadata{}};
    EXPECT_EQ(state.content(true, none, false), ProjectsPageState::Content::empty);
    // With a blank query the landing wins over the empty content, even when there are no projects.
    state.query.clear();
    EXPECT_EQ(state.content(true, none, false), ProjectsPageState::Content::landing);
}

// Opening by name needs equality apart from case, unlike the search, which accepts parts of a
// name. The query is set first to show that neither a hit nor a miss touches it.
TEST(ProjectsPageState, OpenProjectMatchesTheWholeNameIgnoringCaseAndKeepsTheSearch) {
    const ProjectsLandingProjection projection(threeProjects());
    ProjectsPageState state;
    state.query = "keep";
    state.openProject(projection, "web");
    EXPECT_EQ(state.selectedProjectID, project(1));
    state.openProject(projection, "api gateway");
    EXPECT_EQ(state.selectedProjectID, project(2));
    // A prefix is no name: the open project closes.
    state.openProject(projection, "api");
    EXPECT_EQ(state.selectedProjectID, std::nullopt);
    EXPECT_EQ(state.query, "keep");
}

TEST(ProjectsPageState, OnlyTheExactLandingObjectReturnsToTheLanding) {
    ProjectsPageState state;
    state.selectedProjectID = project(1);
    state.query = "web";
    state.routedProject = "api";
    // A copy of the whole state is kept, so a rejected word must leave selection, query and routed
    // name alike unchanged.
    const ProjectsPageState before = state;
    // Case and a trailing space both count here: "Projects" and "projects " are refused, unlike in
    // the name matching above.
    for (const char* other : {"Projects", "PROJECTS", "vault", "", "projects "}) {
        state.openLanding(other);
        EXPECT_EQ(state, before) << other;
    }
    state.openLanding("projects");
    EXPECT_EQ(state.selectedProjectID, std::nullopt);
    EXPECT_EQ(state.query, "");
    EXPECT_EQ(state.routedProject, std::nullopt);
}

TEST(ProjectsPageState, TheRoutedNameOpensTheFirstContainingProjectOnceOnLoad) {
    const ProjectsLandingProjection projection(threeProjects());
    ProjectsPageState state = ProjectsPageState::initial("api", false);
    // A change that reports not loaded keeps the routed name waiting; the first loaded one uses it
    // up. "api" then finds "API gateway", as part of the name and ignoring case.
    state.loadedChanged(false, projection);
    EXPECT_EQ(state.routedProject, "api");
    state.loadedChanged(true, projection);
    EXPECT_EQ(state.selectedProjectID, project(2));
    EXPECT_EQ(state.routedProject, std::nullopt);
    // The selection is cleared by hand to show that a second load does not open the project again,
    // since the routed name is already gone.
    state.selectedProjectID.reset();
    state.loadedChanged(true, projection);
    EXPECT_EQ(state.selectedProjectID, std::nullopt);

    ProjectsPageState missing = ProjectsPageState::initial("zzz", true);
    EXPECT_TRUE(missing.showEnvMapping);
    // A name that matches nothing is used up as well, so it cannot open a project added later.
    missing.loadedChanged(true, projection);
    EXPECT_EQ(missing.selectedProjectID, std::nullopt);
    EXPECT_EQ(missing.routedProject, std::nullopt);
}

TEST(ProjectsPageState, HeaderAndSheetsFollowTheRecordsThatExist) {
    QuorvaneMetadata document = threeProjects();
    ProjectsPageState state;
    state.selectedProjectID = project(1);
    EXPECT_EQ(state.header(ProjectsLandingProjection(document)),
              (ProjectsPageState::Header{"Web", "Projects"}));
    // The sheet takes its project from the document by id; a selection whose record is gone opens
    // no sheet, as the binding request further down shows.
    state.requestAddEnvironment(document, state.selectedProjectID);
    ASSERT_TRUE(state.addEnvironmentTo);
    EXPECT_EQ(state.addEnvironmentTo->name, "Web");
    // The open project is removed: the header and the landing come back, the id stays.
    document.projects.erase(document.projects.begin());
    const ProjectsLandingProjection after(document);
    EXPECT_EQ(state.header(after), (ProjectsPageState::Header{"Projects", std::nullopt}));
    EXPECT_EQ(state.content(true, after, false), ProjectsPageState::Content::landing);
    EXPECT_EQ(state.selectedProjectID, project(1));
    state.requestBuildBinding(document, state.selectedProjectID);
    EXPECT_EQ(state.buildBindingFor, std::nullopt);

    state.showNewProject = true;
    // Finishing without an id closes the sheet and leaves the selection alone; finishing with one
    // selects that project.
    state.newProjectFinished(std::nullopt);
    EXPECT_FALSE(state.showNewProject);
    EXPECT_EQ(state.selectedProjectID, project(1));
    state.showNewProject = true;
    state.newProjectFinished(project(3));
    EXPECT_EQ(state.selectedProjectID, project(3));
}

TEST(ProjectsPageState, RailPickerAndNoMatchTexts) {
    const ProjectsLandingProjection projection(threeProjects());
    ProjectsPageState state;
    state.query = " x ";
    const auto rail = state.rail(projection);
    // With no match only the dashboard row remains, and its count is still all 3 projects, not the
    // number of hits. The message quotes the query with its spaces, untrimmed.
    ASSERT_EQ(rail.rows.size(), 1u);
    EXPECT_EQ(rail.rows[0].title, "Dashboard");
    EXPECT_EQ(rail.rows[0].count, 3);
    EXPECT_EQ(rail.noMatch, "No project matches \u201c x \u201d.");
    EXPECT_EQ(state.noMatchTitle(), "No project matches \u201c x \u201d");

    state.query = "";
    state.selectedProjectID = project(2);
    const auto full = state.rail(projection);
    // One dashboard row plus the three projects; with a project open, the dashboard row is no
    // longer the selected one.
    ASSERT_EQ(full.rows.size(), 4u);
    EXPECT_FALSE(full.rows[0].selected);
    // Found by title because the order of project rows is not assumed; the check after it keeps an
    // end iterator from being dereferenced.
    const auto api = std::find_if(full.rows.begin(), full.rows.end(),
                                  [](const auto& row) { return row.title == "API gateway"; });
    ASSERT_NE(api, full.rows.end());
    EXPECT_TRUE(api->selected);
    EXPECT_EQ(api->statusLabel, "Has a production environment");
    const auto chips = state.picker(projection);
    EXPECT_EQ(chips[0].accessibility, "Project dashboard");
    const auto chip = std::find_if(chips.begin(), chips.end(),
                                   [](const auto& c) { return c.text == "API gateway"; });
    EXPECT_TRUE(chip->warning);
    EXPECT_TRUE(chip->selected);
}

TEST(ProjectsPageState, QuickActionsSayWhyTheyAreDisabled) {
    QuorvaneMetadata document = threeProjects();
    ProjectsPageState state;
    state.selectedProjectID = project(1);
    // Web is open, so adding an environment is allowed, but the document has no connection and the
    // binding tile says to connect one first.
    auto tiles = state.quickActions(ProjectsLandingProjection(document), document);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_TRUE(tiles[1].isEnabled);
    EXPECT_EQ(tiles[1].detail, "Add one to Web");
    EXPECT_FALSE(tiles[2].isEnabled);
    EXPECT_EQ(tiles[2].disabledReason, "Connect a service first \u2014 a binding names one connection");
    // Now a connection exists and no project is open, so both tiles are disabled and the binding
    // tile's reason changes to the missing project.
    document.connections = {connectionRow(1)};
    state.selectedProjectID.reset();
    // The tiles are values computed from the state and document, so they must be asked for again
    // after either changes.
    tiles = state.quickActions(ProjectsLandingProjection(document), document);
    EXPECT_FALSE(tiles[1].isEnabled);
    EXPECT_EQ(tiles[1].detail, "Choose a project first");
    EXPECT_FALSE(tiles[2].isEnabled);
    EXPECT_EQ(tiles[2].disabledReason, "Open a project from the rail, then build a binding in it");
    EXPECT_EQ(ProjectsPageState::quickActionColumns(true), 1);
    EXPECT_EQ(ProjectsPageState::quickActionColumns(false), 4);
}

// --- Binding rows and environment cards -----------------------------------------------

TEST(BindingRowContent, MissingRecordsProductionByNameAndWorkerLine) {
    QuorvaneMetadata document = threeProjects();
    // Padded, capitalised and of development sensitivity, so the production mark expected below
    // can come only from the name, trimmed and compared without case.
    document.environments.push_back(environmentRow(3, project(1), " Production "));
    document.connections = {connectionRow(1, ConnectionState::unverified)};

    // Neither id 9 exists in the document. The row must still be built, with placeholder words, so
    // that a binding whose records are gone can be seen and removed.
    const auto orphan = BindingRowContent::of(
        bindingRow(1, environment(9), connection(9), {Operation::githubRateLimit}), document);
    EXPECT_EQ(orphan.environmentName, "Unknown environment");
    EXPECT_FALSE(orphan.showsProduction);
    EXPECT_EQ(orphan.connectionChip, "Connection missing");
    EXPECT_EQ(orphan.connectionTint, ContentTint::danger);
    EXPECT_EQ(orphan.removeAccessibility, "Remove the binding for this environment");
    EXPECT_NE(orphan.accessibility.find("an unknown environment, connection missing"),
              std::string::npos);

    Binding worker = bindingRow(2, environment(3), connection(1),
                                {Operation::githubRateLimit, Operation::githubListRepositories});
    // The destination is optional and must be given a value before its fields are set through the
    // arrow.
    worker.cloudflareWorkerDestination = CloudflareWorkerDestination{};
    worker.cloudflareWorkerDestination->accountID = "acc";
    worker.cloudflareWorkerDestination->scriptName = "edge";
    worker.cloudflareWorkerDestination->destinationClass = CloudflareDestinationClass::staging;
    const auto named = BindingRowContent::of(worker, document);
    EXPECT_TRUE(named.showsProduction);
    // An unverified connection is a warning; a missing one, as in the orphan above, is danger.
    EXPECT_EQ(named.connectionTint, ContentTint::warning);
    EXPECT_EQ(named.workerLine, "Worker destination: account acc, script edge, staging. 0 "
                                "approved source items.");
    EXPECT_NE(named.accessibility.find(", production, GitHub Personal, allowing "),
              std::string::npos);

    // The authorization is tied to the binding by its id, which raises the count from 0 to 1 and
    // switches "items" to "item".
    RuntimeSourceAuthorization one;
    one.bindingID = worker.id;
    document.runtimeSourceAuthorizations = {one};
    EXPECT_EQ(BindingRowContent::of(worker, document).workerLine,
              "Worker destination: account acc, script edge, staging. 1 approved source item.");
    EXPECT_EQ(approvedSourceItems(0), "0 approved source items.");
    EXPECT_EQ(approvedSourceItems(2), "2 approved source items.");
}

// A binding's pill names the provider and the connection, and a connection called after
// its provider names it once.
TEST(BindingRowContent, TheConnectionPillNamesTheProviderOnce) {
    struct Case {
        std::string label;
        std::string chip;
        std::string spoken;
    };
    // The label is compared with the provider's name after trimming and without case, so " github
    // " collapses to "GitHub". "GitHub 2" is not equal, so both names stay, and the spoken text
    // repeats the word.
    for (const Case& c : std::vector<Case>{
             {"Personal", "GitHub \u00B7 Personal",
              "Binding for staging, GitHub Personal, allowing "},
             {"GitHub", "GitHub", "Binding for staging, GitHub, allowing "},
             {" github ", "GitHub", "Binding for staging, GitHub, allowing "},
             {"GitHub 2", "GitHub \u00B7 GitHub 2",
              "Binding for staging, GitHub GitHub 2, allowing "},
         }) {
        QuorvaneMetadata document = threeProjects();
        Connection row = connectionRow(1);
        row.label = c.label;
        document.connections = {row};
        const auto content = BindingRowContent::of(
            bindingRow(1, environment(1), connection(1), {Operation::githubRateLimit}), document);
        EXPECT_EQ(content.connectionChip, c.chip) << c.label;
        // rfind with position 0 can match only at the start, so this is a prefix test; the
        // operations named after "allowing" are not pinned.
        EXPECT_EQ(content.accessibility.rfind(c.spoken, 0), 0u) << content.accessibility;
    }
}

TEST(EnvironmentCardContent, MetricColumnsReceiptsAndNeverCoveredOperations) {
    struct Columns {
        bool compact;
        std::size_t metrics;
        int expected;
    };
    // Compact is 2 columns whatever the count. Wide gives one column per metric for 1, 3 and 4,
    // still 1 for none, and 3 for 5 or 7, so five metrics take rows of 3 and 2.
    for (const Columns& c : std::vector<Columns>{{true, 7, 2}, {true, 0, 2}, {false, 0, 1},
                                                 {false, 1, 1}, {false, 3, 3}, {false, 4, 4},
                                                 {false, 5, 3}, {false, 7, 3}}) {
        EXPECT_EQ(metricColumns(c.compact, c.metrics), c.expected) << c.metrics;
    }

    EnvironmentDashboardCard card;
    card.name = "production";
    // The sensitivity says development while the production flag is set; the chip must follow the
    // flag.
    card.sensitivity = EnvironmentSensitivity::development;
    card.isProduction = true;
    card.allowedOperations = {Operation::githubActionsSecretPut, Operation::githubRateLimit};
    // Four receipts are on the card out of 12 in total, hence "4 of 12". When the total is also 4,
    // nothing is hidden and the trailing text is absent.
    card.recentReceipts.resize(4);
    card.receiptCount = 12;
    const auto content = EnvironmentCardContent::of(card, false);
    EXPECT_TRUE(content.productionChip);
    EXPECT_EQ(content.sensitivityChip, "Production");
    EXPECT_EQ(content.receiptsTrailing, "4 of 12");
    ASSERT_EQ(content.operations.size(), 2u);
    EXPECT_EQ(content.operations[0].tint, FlowChipItem::Tint::warning);
    EXPECT_EQ(content.operations[0].symbol, "hand.raised");
    // The spoken form adds the restriction in words, so it does not rest on colour and symbol
    // alone.
    EXPECT_EQ(content.operations[0].accessibility,
              content.operations[0].text + ", never auto-allowable");
    EXPECT_EQ(content.operations[1].tint, FlowChipItem::Tint::neutral);
    EXPECT_TRUE(content.showsNeverCoveredNote);

    // With the secret write gone, no operation left on the card is barred from automatic approval,
    // so the note disappears.
    card.allowedOperations = {Operation::githubRateLimit};
    card.receiptCount = 4;
    const auto covered = EnvironmentCardContent::of(card, true);
    EXPECT_FALSE(covered.showsNeverCoveredNote);
    EXPECT_EQ(covered.receiptsTrailing, std::nullopt);
}

// --- The overview's sections -----------------------------------------------------------

TEST(ProjectOverviewContent, ANewProjectOffersNothingThatNeedsAnEnvironmentOrClient) {
    QuorvaneMetadata document = threeProjects();
    document.connections = {connectionRow(1)};
    const ProjectsLandingProjection projection(document);
    // Tools and its dashboard are taken once; the later steps change only the document, so
    // differing results come from that argument alone.
    const auto tools = *projection.project(project(3));
    const auto dashboard =
        ProjectDashboardProjection::make(project(3), document, {}, t0, 4);
    // The dashboard may have no value, and the calls below take the address of its contents, so
    // the test must stop here if it is missing.
    ASSERT_TRUE(dashboard);
    auto content = ProjectOverviewContent::of(tools, document, &*dashboard, 0, false);
    EXPECT_FALSE(content.canBuildBinding);
    EXPECT_FALSE(content.canGrant);
    EXPECT_FALSE(content.canProvision);
    EXPECT_EQ(content.provisionHintText,
              "Add a cloud environment first \u2014 provisioning maps a provider resource to one");
    EXPECT_EQ(content.grantHintText,
              "Enroll an MCP client first \u2014 a grant is scoped to an enrolled client");
    EXPECT_TRUE(content.showsNoBinding);

    // An active client changes the grant hint, yet granting stays unavailable while Tools has no
    // environment.
    EnrolledClient client;
    client.status = EnrolledClientStatus::active;
    document.enrolledClients = {client};
    content = ProjectOverviewContent::of(tools, document, &*dashboard, 0, false);
    EXPECT_FALSE(content.canGrant);
    EXPECT_EQ(content.grantHintText, "Opens the scope and duration sheet for this project");

    // Without any connection the notice about a missing service replaces the one about a missing
    // binding; the two are not shown together.
    document.connections.clear();
    content = ProjectOverviewContent::of(tools, document, &*dashboard, 0, false);
    EXPECT_TRUE(content.showsNoService);
    EXPECT_FALSE(content.showsNoBinding);
}

TEST(ProjectOverviewContent, RequestsResolveByTheRecordsNotByTheirNames) {
    ProvisioningRequestCard card;
    // A real name in parentheses looks like the placeholder "(removed project)". The flag decides,
    // so this card resolves and the one marked unresolvable does not.
    card.projectName = "(beta)";
    card.environmentName = "staging";
    card.connectionLabel = "Cloudflare";
    card.resolvable = true;
    EXPECT_TRUE(ProjectOverviewContent::canResolve(card));
    card.resolvable = false;
    card.projectName = "(removed project)";
    EXPECT_FALSE(ProjectOverviewContent::canResolve(card));
    card.resolvable = true;
    // The flag alone is not enough: without a connection label the request cannot be resolved
    // either.
    card.connectionLabel.reset();
    EXPECT_FALSE(ProjectOverviewContent::canResolve(card));

    card.projectName = "Web";
    card.environmentName = "staging";
    EXPECT_EQ(ProjectOverviewContent::declineMessage(card),
              card.stepTitle() +
                  "\nWeb / staging\n\nThe agent is told the owner declined and not to retry "
                  "automatically. Nothing is created and no binding changes.");
    ProvisionedResourceRow row;
    row.label = "Edge token";
    const std::string resource = ProjectOverviewContent::revokeResourceMessage(row);
    // A prefix test. The detail line is taken from the row itself, so its wording is not pinned
    // here, only its place between the label and the explanation.
    EXPECT_EQ(resource.rfind("Edge token\n" + row.detail() + "\n\nQuorvane asks Cloudflare", 0), 0u);
    // This build confirms with the Quorvane passphrase, not an operating-system prompt.
    EXPECT_NE(resource.find("your approval and your Quorvane passphrase, then asks the provider"),
              std::string::npos);
    EXPECT_EQ(resource.find("macOS"), std::string::npos);

    GrantSummary grant;
    grant.scopeLabel = "Web / staging";
    EXPECT_EQ(ProjectOverviewContent::revokeGrantMessage(grant),
              "Web / staging\n\nEvery matching action asks you again from the moment you revoke. "
              "Revoking removes no binding, no connection and no protected value.");
}

TEST(MCPSetupContent, EachHostNamesItsFileAndPreviewsWithoutACredential) {
    // On Linux this path names the running executable, so the test needs no installed helper.
    const auto codex = MCPSetupContent::of(MCPInstallSnippet::Host::codex, "/proc/self/exe");
    EXPECT_EQ(codex.instruction,
              "Write this file at ~/.codex/config.toml, set it to 0600, then restart Codex.");
    EXPECT_TRUE(codex.toml);
    EXPECT_NE(codex.preview.find("[mcp_servers.quorvane]"), std::string::npos);
    EXPECT_NE(codex.preview.find(MCPSetupPreview::credentialNotice), std::string::npos);
    EXPECT_EQ(codex.previewAccessibility,
              "Preview of the Codex configuration file. It contains no credential.");
    // Each render makes its own credential and drops it; the texts still agree byte for byte.
    EXPECT_EQ(MCPSetupContent::of(MCPInstallSnippet::Host::codex, "/proc/self/exe").preview,
              codex.preview);
    for (auto host : {MCPInstallSnippet::Host::claudeCode, MCPInstallSnippet::Host::cursor,
                      MCPInstallSnippet::Host::openCode}) {
        const auto json = MCPSetupContent::of(host, "/proc/self/exe");
        EXPECT_FALSE(json.toml);
        // The first character is enough to tell a JSON object from the TOML that the Codex host
        // gets.
        EXPECT_EQ(json.preview.front(), '{');
    }
}

// --- The sheets' forms -----------------------------------------------------------------

TEST(NewProjectForm, DuplicatesCloudNamesAndTheRequest) {
    const QuorvaneMetadata document = threeProjects();
    NewProjectForm form;
    // The clash with "Web" is found after trimming and without case, while the message shows the
    // name as typed, trimmed only.
    form.name = "  web ";
    EXPECT_EQ(form.duplicateMessage(document),
              "A project called web already exists. Two projects with the same name would be "
              "indistinguishable in an approval prompt.");
    EXPECT_FALSE(form.canCreate(document));
    // A blank name is no duplicate and gives no message, yet creation is still refused, so the
    // button cannot rely on the message alone.
    form.name = "   ";
    EXPECT_EQ(form.duplicateMessage(document), std::nullopt);
    EXPECT_FALSE(form.canCreate(document));
    form.name = "Shop";
    EXPECT_TRUE(form.canCreate(document));

    // A successful add trims the name and clears the field, so the next name can be typed at once.
    // "Staging" is then refused, because it equals the stored "staging" apart from case.
    form.newCloudEnvironment = " staging ";
    EXPECT_TRUE(form.addCloudEnvironment());
    EXPECT_EQ(form.newCloudEnvironment, "");
    form.newCloudEnvironment = "Staging";
    EXPECT_FALSE(form.addCloudEnvironment());
    // This clashes with the form's own local environment name, not with a cloud one; emptying that
    // name frees it for the cloud.
    form.newCloudEnvironment = "Local";
    EXPECT_FALSE(form.canAddCloudEnvironment());
    form.localEnvironmentName = "";
    EXPECT_TRUE(form.canAddCloudEnvironment());
    // The danger tint is chosen by name regardless of case, but the chip keeps the name as typed.
    form.newCloudEnvironment = "PRODUCTION";
    EXPECT_TRUE(form.addCloudEnvironment());
    EXPECT_EQ(form.cloudChips().back().tint, FlowChipItem::Tint::danger);
    EXPECT_EQ(form.cloudChips().back().accessibility, "Cloud environment PRODUCTION");

    // No folder has been chosen yet, so the request asks for no local environment.
    EXPECT_EQ(form.request().localEnvironment, std::nullopt);
    // A folder of spaces still counts as chosen and is passed on untrimmed. The local name was
    // emptied above, so the request falls back to "local".
    form.folder = "  ";
    const auto request = form.request();
    ASSERT_TRUE(request.localEnvironment);
    EXPECT_EQ(request.localEnvironment->first, "local");
    EXPECT_EQ(request.localEnvironment->second, "  ");
    EXPECT_EQ(request.cloudEnvironments, (std::vector<std::string>{"staging", "PRODUCTION"}));
    // Drops PRODUCTION, the last one added, and leaves only staging as the base for the cases
    // below.
    form.removeLastCloudEnvironment();
    EXPECT_EQ(form.cloudEnvironments, (std::vector<std::string>{"staging"}));

    // A name still in the field is created with the rest when it could be added, and only
    // then.
    struct Typed {
        const char* field;
        std::vector<std::string> created;
    };
    const Typed typed[] = {
        {" qa ", {"staging", "qa"}},
        {"STAGING", {"staging"}},
        {"   ", {"staging"}},
        {"", {"staging"}},
    };
    // One form serves all the cases: "qa" appears in its own request but not in the next, so
    // building a request does not store the typed name in the form.
    for (const Typed& t : typed) {
        form.newCloudEnvironment = t.field;
        EXPECT_EQ(form.request().cloudEnvironments, t.created) << "'" << t.field << "'";
    }
}

TEST(AddEnvironmentForm, ProductionByNameDuplicatesAndTheFolder) {
    const Project web = projectRow(1, "Web");
    const std::vector<Environment> environments = {environmentRow(1, web.id, "staging")};
    AddEnvironmentForm form;
    // The whole name decides, trimmed and without case. "production-eu" and "prod" only contain or
    // begin the word, so they leave the choice to the owner.
    for (const char* forced : {"Production", " production ", "PRODUCTION"}) {
        form.name = forced;
        EXPECT_TRUE(form.forcedProduction()) << forced;
        EXPECT_EQ(form.sensitivityToApply(), EnvironmentSensitivity::production);
    }
    for (const char* free : {"production-eu", "prod"}) {
        form.name = free;
        EXPECT_FALSE(form.forcedProduction()) << free;
    }
    // The name is still "prod" from the loop above, so the chosen sensitivity is applied as it is.
    form.sensitivity = EnvironmentSensitivity::staging;
    EXPECT_EQ(form.sensitivityToApply(), EnvironmentSensitivity::staging);

    // Duplicates are looked for only in the list passed in: the same name is refused next to
    // "staging" and accepted with an empty list.
    form.name = " STAGING ";
    EXPECT_EQ(form.duplicateMessage(web, environments),
              "Web already has an environment called STAGING.");
    EXPECT_FALSE(form.canAdd(environments));
    EXPECT_TRUE(form.canAdd({}));

    form.name = "dev";
    form.kind = EnvironmentKind::local;
    // A local environment needs a root that is more than spaces. The same blank root is ignored
    // once the kind is cloud, and rootPath() then has no value.
    form.root = "  ";
    EXPECT_FALSE(form.canAdd(environments));
    form.kind = EnvironmentKind::cloud;
    EXPECT_TRUE(form.canAdd(environments));
    EXPECT_EQ(form.rootPath(), std::nullopt);
}

}  // namespace projects_page_content_tests
}  // namespace quorvane
