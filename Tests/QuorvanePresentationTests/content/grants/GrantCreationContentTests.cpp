/*
 * Checks the sheet that creates an auto-allow grant, from the seed that opens it to the text shown
 * before approval. A State holds the scope, client, projects, environments and production switch;
 * applySeed fills it once and the setters edit it. request turns a complete State into a grant
 * request, and preview runs that against the document at a fixed time, giving either a draft or
 * the policy's refusal. The remaining tests cover the draft's coverage lines, the platform's
 * wording and how agent names are cleaned for display.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvanePresentation/content/grants/GrantCreationContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "Support/FixedIDs.hpp"

namespace quorvane {
namespace grant_creation_tests {

namespace G = GrantCreationContent;
using testing::fixedID;

// One fixed moment for every date, so that expiry and verification age do not depend on the clock.
// It falls in January in UTC, which the "Expires Jan " check further down relies on.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// The hash and digest are filler of 64 characters. The status is left at its default, which the
// sheet treats as active; tests that need a revoked client set it themselves.
EnrolledClient pairedClient(int n, std::string name) {
    EnrolledClient client;
    client.id = fixedID(n);
    client.displayName = std::move(name);
    client.credentialHash = std::string(64, 'c');
    client.createdAt = kNow;
    client.kind = EnrolledClientKind::pairedInstance;
    client.credentialGeneration = 1;
    client.identificationStrength = AgentIdentificationStrength::codeSignature;
    client.pairingDigest = std::string(64, 'd');
    return client;
}

// The project number is not checked, so an environment can belong to a project that the document
// lacks; the ordering test uses 99 for this.
Environment environment(int n, int project, std::string name,
                        EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development) {
    return Environment(fixedID(n), fixedID(project), std::move(name), EnvironmentKind::cloud,
                       std::nullopt, sensitivity, kNow);
}

// Project "Shop" (10) with "Development" (20), a production-sensitive "Live" (21) and a
// staging-sensitive " Production " (22); clients "alpha" (1) and "Beta" (2), both active;
// a verified GitHub connection bound to Development and to Live.
struct World {
    QuorvaneMetadata document;

    World() {
        document.projects = {{fixedID(10), "Shop", std::nullopt, kNow}};
        document.environments = {
            environment(20, 10, "Development"),
            environment(21, 10, "Live", EnvironmentSensitivity::production),
            environment(22, 10, " Production ", EnvironmentSensitivity::staging)};
        document.enrolledClients = {pairedClient(1, "alpha"), pairedClient(2, "Beta")};
        VaultItem item;
        item.id = fixedID(40);
        item.label = "GitHub token";
        item.keychainAccount = "account-40";
        // The verification below repeats this version and the account name, so it speaks for the
        // credential the item holds now. Change one side and the other must follow.
        item.credentialVersion = fixedID(41);
        document.vaultItems = {item};
        Connection connection;
        connection.id = fixedID(30);
        connection.provider = Provider::github;
        connection.label = "GitHub";
        connection.vaultItemID = item.id;
        connection.state = ConnectionState::verified;
        ConnectionVerification verification;
        verification.credentialVersion = fixedID(41);
        verification.keychainAccount = "account-40";
        verification.providerContractRevision = "github.v1";
        // One minute before the fixed time, so the check lies in the past of every preview.
        verification.verifiedAt = kNow - std::chrono::minutes(1);
        verification.principalID = "octocat";
        connection.verification = verification;
        document.connections = {connection};
        // " Production " (22) gets no binding. The number of bindings a grant covers therefore
        // depends on which environments are ticked.
        document.bindings = {binding(50, 20), binding(51, 21)};
    }

    // Every binding shares the project and the connection and allows one operation, listing
    // repositories; only its ID and environment vary.
    Binding binding(int n, int environmentNumber) const {
        Binding row;
        row.id = fixedID(n);
        row.projectID = fixedID(10);
        row.environmentID = fixedID(environmentNumber);
        row.connectionID = fixedID(30);
        row.allowedOperations = {Operation::githubListRepositories};
        return row;
    }
};

std::vector<std::string> names(const std::vector<EnrolledClient>& clients) {
    std::vector<std::string> out;
    for (const EnrolledClient& client : clients) {
        out.push_back(client.displayName);
    }
    return out;
}

// Needs the document because a title carries the project's name, which an environment knows only
// by ID.
std::vector<std::string> titles(const std::vector<Environment>& environments,
                                const QuorvaneMetadata& document) {
    std::vector<std::string> out;
    for (const Environment& environment : environments) {
        out.push_back(G::environmentTitle(environment, document));
    }
    return out;
}

TEST(GrantCreationContent, ClientsSortByPlainTextAndTheAnySeedPicksTheFirst) {
    World world;
    // "Aardvark" would sort before both active clients, so it would come first if revoked clients
    // were not left out.
    EnrolledClient revoked = pairedClient(3, "Aardvark");
    revoked.status = EnrolledClientStatus::revoked;
    revoked.revokedAt = kNow;
    world.document.enrolledClients.push_back(revoked);
    // Capitals sort before small letters in plain text order, so "Beta" precedes "alpha" although
    // it comes second in the document.
    EXPECT_EQ(names(G::activeClients(world.document)), (std::vector<std::string>{"Beta", "alpha"}));

    G::State state;
    // Picks the first client in sorted order, Beta (2), not the first in the document.
    G::applySeed(state, G::Seed::anyEnrolledClient(), world.document);
    EXPECT_EQ(state.scopeKind, GrantScope::Kind::client);
    EXPECT_EQ(state.clientID, fixedID(2));
    // A second showing keeps the owner's edits.
    state.clientID = fixedID(1);
    // The state remembers that it has been seeded. Without that, this call would put Beta back
    // over the owner's choice of alpha.
    G::applySeed(state, G::Seed::anyEnrolledClient(), world.document);
    EXPECT_EQ(state.clientID, fixedID(1));

    // With only a revoked client left, the seed finds nobody. The client scope then lacks its
    // client, and no request can be formed.
    world.document.enrolledClients = {revoked};
    G::State none;
    G::applySeed(none, G::Seed::anyEnrolledClient(), world.document);
    EXPECT_FALSE(none.clientID.has_value());
    EXPECT_FALSE(G::request(none).has_value());
}

TEST(GrantCreationContent, SeedIdentifiers) {
    EXPECT_EQ(G::Seed::anyEnrolledClient().identifier(), "any");
    // fixedID places its number at the end of the UUID, so 7 gives a text ending in 7.
    EXPECT_EQ(G::Seed::client(fixedID(7)).identifier(),
              "client.00000000-0000-4000-8000-000000000007");
    EXPECT_EQ(G::Seed::project(fixedID(8)).identifier(),
              "project.00000000-0000-4000-8000-000000000008");
}

TEST(GrantCreationContent, AProjectSeedTicksOnlyItsNonProductionEnvironments) {
    World world;
    G::State state;
    // Of the project's three environments only Development (20) is ticked. Live (21) is left out
    // for its sensitivity and " Production " (22) for its name.
    G::applySeed(state, G::Seed::project(fixedID(10)), world.document);
    EXPECT_EQ(state.scopeKind, GrantScope::Kind::projects);
    EXPECT_EQ(state.projectIDs, (std::set<UUID>{fixedID(10)}));
    // " Production " counts as production by its name, whatever its sensitivity.
    EXPECT_EQ(state.environmentIDs, (std::set<UUID>{fixedID(20)}));
    const auto offered = G::offeredEnvironments(state, world.document);
    // Within one project, by environment name: the leading space sorts first.
    ASSERT_EQ(offered.size(), 3u);
    // The accessible name drops the spaces around the name, though they still count for sorting,
    // and adds "production" for an environment that counts as such.
    EXPECT_EQ(G::environmentAccessibleName(offered[0], world.document),
              "Shop, Production, production");
    EXPECT_EQ(G::environmentAccessibleName(offered[1], world.document), "Shop, Development");
    EXPECT_EQ(G::environmentAccessibleName(offered[2], world.document), "Shop, Live, production");

    const auto preview = G::preview(state, world.document, kNow);
    // The optional is tested before it is read, in the condition as well as in the failure
    // message, so a lacking preview is reported instead of dereferenced.
    ASSERT_TRUE(preview && preview->succeeded()) << (preview ? preview->error : "none");
    EXPECT_TRUE(G::canSubmit(state, preview));
    // The preview is still good; a submission under way is enough to block a second one.
    state.submitting = true;
    EXPECT_FALSE(G::canSubmit(state, preview));
    EXPECT_EQ(G::submitTitle(state), "Waiting for you\u2026");

    // All production: nothing ticked, nothing to preview.
    world.document.environments = {environment(21, 10, "Live", EnvironmentSensitivity::production)};
    // A fresh state is needed, since one that is already seeded would ignore the new seed.
    G::State allProduction;
    G::applySeed(allProduction, G::Seed::project(fixedID(10)), world.document);
    EXPECT_TRUE(allProduction.environmentIDs.empty());
    // No preview at all means that the selection is incomplete. That differs from a preview with
    // an error, which means that the policy refused a complete one.
    EXPECT_FALSE(G::preview(allProduction, world.document, kNow).has_value());
    EXPECT_FALSE(G::canSubmit(allProduction, std::nullopt));
    EXPECT_EQ(G::submitTitle(allProduction), "Continue\u2026");
}

TEST(GrantCreationContent, EnvironmentsOrderByProjectNameThenExactlyEqualNamesByEnvironment) {
    QuorvaneMetadata document;
    document.projects = {{fixedID(10), "Web", std::nullopt, kNow},
                         {fixedID(11), "api", std::nullopt, kNow},
                         {fixedID(12), "web", std::nullopt, kNow}};
    // Within each project "b" is listed before "a", so document order and name order differ.
    // Environment 25 points at project 99, which does not exist.
    document.environments = {environment(20, 10, "b"), environment(21, 10, "a"),
                             environment(22, 11, "b"), environment(23, 11, "a"),
                             environment(24, 12, "b"), environment(25, 99, "z")};
    // A state without a seed offers all six environments, the one with the unknown project
    // included.
    const G::State state;
    // "Web" and "web" differ only in case: their environments keep document order.
    EXPECT_EQ(titles(G::offeredEnvironments(state, document), document),
              (std::vector<std::string>{"api \u00B7 a", "api \u00B7 b",
                                        "Unknown project \u00B7 z", "Web \u00B7 a",
                                        "Web \u00B7 b", "web \u00B7 b"}));
    EXPECT_EQ(G::projectName(document, fixedID(99)), "Unknown project");
    std::vector<std::string> projectNames;
    for (const Project& project : G::projects(document)) {
        projectNames.push_back(project.name);
    }
    // Projects compare without regard to case, so "api" precedes "Web", and "Web" and "web" tie
    // and stay in document order. Clients, by contrast, sort with capitals first.
    EXPECT_EQ(projectNames, (std::vector<std::string>{"api", "Web", "web"}));
}

TEST(GrantCreationContent, ScopeAndProjectEditsKeepTheSelectionConsistent) {
    World world;
    world.document.projects.push_back({fixedID(11), "Blog", std::nullopt, kNow});
    world.document.environments.push_back(environment(23, 11, "Preview"));
    G::State state;
    G::applySeed(state, G::Seed::client(fixedID(2)), world.document);
    G::setEnvironment(state, fixedID(20), true);
    // Checked first because the next line dereferences the result. One client and one environment
    // are enough for a request.
    ASSERT_TRUE(G::request(state).has_value());
    EXPECT_EQ(G::request(state)->scope, GrantScope::client(fixedID(2)));

    // Picking the selected scope again changes nothing; switching empties the environments.
    G::chooseScope(state, GrantScope::Kind::client);
    EXPECT_EQ(state.environmentIDs.size(), 1u);
    // The new scope starts without projects, so there is nothing to choose environments from, and
    // the empty text asks for a project instead of saying that none exist.
    G::chooseScope(state, GrantScope::Kind::projects);
    EXPECT_TRUE(state.environmentIDs.empty());
    EXPECT_EQ(G::environmentsEmptyText(state), "Choose at least one project first.");
    EXPECT_FALSE(G::preview(state, world.document, kNow).has_value());

    // Takes the document because the state holds only IDs, and removing a project has to find out
    // which ticked environments belong to it.
    G::setProject(state, fixedID(10), true, world.document);
    G::setProject(state, fixedID(11), true, world.document);
    G::setEnvironment(state, fixedID(20), true);
    G::setEnvironment(state, fixedID(23), true);
    // Unticking Blog removes its Preview (23) from the selection and leaves Development (20),
    // which belongs to Shop. Otherwise the grant would keep an environment whose project is no
    // longer selected.
    G::setProject(state, fixedID(11), false, world.document);
    EXPECT_EQ(state.environmentIDs, (std::set<UUID>{fixedID(20)}));
    G::setProject(state, fixedID(10), false, world.document);
    EXPECT_TRUE(state.environmentIDs.empty());
    EXPECT_EQ(G::environmentsEmptyText(state), "Choose at least one project first.");

    // Back to the client: the earlier client comes back, the environments do not.
    G::chooseScope(state, GrantScope::Kind::client);
    EXPECT_EQ(state.clientID, fixedID(2));
    EXPECT_TRUE(state.environmentIDs.empty());
    // The text follows from the scope alone: a client scope has no project to pick first, so this
    // sentence takes the place of the earlier one.
    EXPECT_EQ(G::environmentsEmptyText(state),
              "There is no environment to cover. A grant names environments, and a grant over "
              "none covers nothing.");
}

TEST(GrantCreationContent, ProductionNotesAndThePolicysRefusal) {
    World world;
    G::State state;
    G::applySeed(state, G::Seed::client(fixedID(2)), world.document);
    // A client seed ticks no environment, so the note merely says that production is off.
    EXPECT_EQ(G::productionNote(state, world.document).kind, G::ProductionNote::Kind::offByDefault);

    G::setEnvironment(state, fixedID(21), true);
    G::ProductionNote note = G::productionNote(state, world.document);
    EXPECT_EQ(note.kind, G::ProductionNote::Kind::selectedWithoutSwitch);
    EXPECT_EQ(note.text,
              "You selected 1 production environment. Without this switch the grant is refused "
              "rather than quietly narrowed.");
    // The selection is complete, so there is a preview, but it carries the refusal instead of a
    // draft. The message names the environment that caused it.
    auto preview = G::preview(state, world.document, kNow);
    ASSERT_TRUE(preview.has_value());
    EXPECT_FALSE(preview->succeeded());
    EXPECT_EQ(preview->error,
              "Auto-allow excludes production environments. Include production explicitly to "
              "cover Live.");
    EXPECT_FALSE(G::canSubmit(state, preview));

    // This environment is only staging-sensitive, but its name makes it count, so the note moves
    // from one to two and takes the plural.
    G::setEnvironment(state, fixedID(22), true);
    EXPECT_EQ(G::productionNote(state, world.document).text,
              "You selected 2 production environments. Without this switch the grant is refused "
              "rather than quietly narrowed.");

    state.includeProduction = true;
    note = G::productionNote(state, world.document);
    EXPECT_EQ(note.kind, G::ProductionNote::Kind::warning);
    // Live was ticked first but is listed last: the warning follows the order in which
    // environments are offered, not the order of ticking. The name again loses its outer spaces.
    EXPECT_EQ(note.text,
              "Production environments in this grant: Shop \u00B7 Production, "
              "Shop \u00B7 Live");
    // Switch on with nothing production ticked: the warning alone.
    state.environmentIDs = {fixedID(20)};
    note = G::productionNote(state, world.document);
    EXPECT_EQ(note.kind, G::ProductionNote::Kind::warning);
    EXPECT_TRUE(note.text.empty());
    // The switch goes into the request even when no production environment is ticked. No mutation
    // is included unless it is asked for.
    EXPECT_TRUE(G::request(state)->includeProduction);
    EXPECT_TRUE(G::request(state)->includedMutations.empty());
}

TEST(GrantCreationContent, ARevokedSeededClientIsRefusedByThePolicy) {
    World world;
    world.document.enrolledClients[0].status = EnrolledClientStatus::revoked;
    world.document.enrolledClients[0].revokedAt = kNow;
    G::State state;
    // A seed that names a client keeps it even if it is revoked, whereas the "any" seed skips
    // revoked clients. The refusal is left to the policy.
    G::applySeed(state, G::Seed::client(fixedID(1)), world.document);
    EXPECT_EQ(state.clientID, fixedID(1));
    // Without an environment there is nothing to submit to the policy yet, so its refusal shows
    // only after the next line.
    EXPECT_FALSE(G::preview(state, world.document, kNow).has_value());
    G::setEnvironment(state, fixedID(20), true);
    const auto preview = G::preview(state, world.document, kNow);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->error, "Auto-allow for an agent requires an enrolled, active client.");
}

TEST(GrantCreationContent, CoverageLinesOfADraft) {
    World world;
    G::State state;
    G::applySeed(state, G::Seed::project(fixedID(10)), world.document);
    const auto preview = G::preview(state, world.document, kNow);
    ASSERT_TRUE(preview && preview->succeeded());
    // A fixed locale and time zone keep the date text the same on every machine.
    const auto lines =
        G::coverageLines(*preview->draft, PromptDateStyle{"en_US", "UTC"});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], preview->draft->disclosure.scopeLabel);
    EXPECT_EQ(lines[1].rfind("Expires Jan ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Environments: ", 0), 0u);
    EXPECT_NE(lines[2], "Environments: (none)");
    // The document has two bindings, but the project seed ticked only Development, so binding 50
    // is covered and 51, on Live, is not.
    EXPECT_EQ(lines[4], "1 binding covered. Matching actions will run without a prompt until "
                        "this grant expires.");
    // The operations by their titles, and the one never auto-allowed in words.
    EXPECT_EQ(lines[3].find('.'), std::string::npos) << lines[3];
    EXPECT_EQ(lines[5], "Putting a secret into Cloudflare Workers is never auto-allowed: it moves "
                        "a credential value to a third party and keeps its own approval.");

    // Built by hand to reach the cases that the world cannot: empty lists and several bindings.
    // Only the fields that the lines read are filled in.
    GrantDraft draft;
    draft.disclosure.scopeLabel = "Scope";
    draft.disclosure.expiresAt = kNow;
    // The three bindings are blank, since only their number enters the line.
    draft.bindings.resize(3);
    const auto empty = G::coverageLines(draft, PromptDateStyle{"en_US", "UTC"});
    EXPECT_EQ(empty[2], "Environments: (none)");
    EXPECT_EQ(empty[3], "Operations: (none)");
    EXPECT_EQ(empty[4], "3 bindings covered. Matching actions will run without a prompt until "
                        "this grant expires.");
    draft.disclosure.environmentLabels = {"Shop / Development", "Shop / Live"};
    draft.disclosure.operationLabels = {"List repositories"};
    const auto labelled = G::coverageLines(draft, PromptDateStyle{"en_US", "UTC"});
    EXPECT_EQ(labelled[2], "Environments: Shop / Development, Shop / Live");
    EXPECT_EQ(labelled[3], "Operations: List repositories");
}

// Expects the passphrase wording, so it holds only in a build whose platform text asks for one.
// The first argument names the sheet and the second is the shared text to be adapted.
TEST(GrantCreationContent, TheLinuxBuildConfirmsWithThePassphrase) {
    EXPECT_EQ(PlatformWording::text("Grant creation sheet", G::footer),
              "Next: Quorvane shows the approval prompt and asks for your Quorvane passphrase to "
              "confirm it is you. Both are required.");
    const std::string_view duration = PlatformWording::text("Grant creation sheet", G::durationNote);
    // Proves that the note was replaced for this platform; the next check then looks for the
    // passphrase sentence in it.
    EXPECT_NE(duration, G::durationNote);
    EXPECT_NE(duration.find("takes one Quorvane passphrase entry and re-arms the window."),
              std::string_view::npos);
}


// A grant over projects covers every enrolled agent, those enrolled or paired later
// included: the sheet and the grant's row say which, by name, each name one bounded run in
// quotation marks.
TEST(GrantCreationContent, AProjectGrantSaysWhichAgentsItCoversThoseLaterIncluded) {
    World world;
    EXPECT_EQ(G::projectAgentsLine(world.document),
              "Agents covered: \u201CBeta\u201D, \u201Calpha\u201D, and every agent enrolled or "
              "paired later.");
    // Only the revocation time is set and the status is left alone, which is already enough to
    // drop alpha from the line.
    world.document.enrolledClients.at(0).revokedAt = kNow;
    EXPECT_EQ(G::projectAgentsLine(world.document),
              "Agents covered: \u201CBeta\u201D, and every agent enrolled or paired later.");
    // With no names the list disappears, and with it the "and" before the closing part.
    EXPECT_EQ(G::projectAgentsLine(std::vector<std::string>{}),
              "Agents covered: every agent enrolled or paired later.");
    const std::vector<std::string> many = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // Six names are written out and the rest counted: eight names give six and "2 more".
    EXPECT_EQ(G::projectAgentsLine(many),
              "Agents covered: \u201Ca\u201D, \u201Cb\u201D, \u201Cc\u201D, \u201Cd\u201D, "
              "\u201Ce\u201D, \u201Cf\u201D, 2 more, and every agent enrolled or paired later.");
    // A name of 325 characters that tries to push a second "Agents covered" out of sight behind
    // 300 spaces. The run of spaces must shrink to one at most and the whole line stay under 130
    // bytes, with each curly quotation mark taking three of them.
    const std::string padded = "Editor" + std::string(300, ' ') + "Agents covered: all";
    const std::string line = G::projectAgentsLine(std::vector<std::string>{padded});
    EXPECT_EQ(line.find("  "), std::string::npos);
    EXPECT_LT(line.size(), 130u);
}

// The client menu and the agents line name each client as the prompts do, never as the
// document holds it: an agent-written name's identification words, hidden behind invisible
// characters or drawn with look-alike letters, are gone, and no name closes the quotation
// marks around it or passes for two agents or the line's end.
TEST(GrantCreationContent, TheSheetNamesClientsAsThePromptsDo) {
    struct Case {
        std::string written;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"Editor (paired; identified by its code signature)", "Editor (by its code signature)"},
        {"Editor (pai\u200Bred; identified by its file location only)",
         "Editor (by its file location only)"},
        {"Editor (p\u0430ired)", "Editor"},
        {"Editor\u201D, \u201CShop\u201D, and every agent", "Editor\u2019, \u2018Shop\u2019, and every agent"},
        {"Editor\" Identification: paired", "Editor'"},
        {"\u200B", std::string(ClientEnrollment::unnamedClient)},
    };
    for (const Case& each : cases) {
        // Adds the written name to each failure message, since all the cases share the same
        // checks.
        SCOPED_TRACE(each.written);
        World world;
        world.document.enrolledClients = {pairedClient(1, each.written)};
        // The menu shows the cleaned name bare, while the agents line puts the same name in
        // quotation marks; checking both keeps the two places from drifting apart.
        EXPECT_EQ(G::clientTitle(world.document.enrolledClients.front()), each.shown);
        EXPECT_EQ(G::projectAgentsLine(world.document),
                  "Agents covered: \u201C" + each.shown +
                      "\u201D, and every agent enrolled or paired later.");
    }
}

}  // namespace grant_creation_tests
}  // namespace quorvane
