/*
 * Builds small metadata documents by hand and checks what the landing page projection derives from
 * them: statuses, counts, provider titles, tiles and name order. The helpers number their records,
 * and records join by those numbers, since an owner's identifier is rebuilt from its number
 * instead of being looked up. A test therefore fills the document first and then constructs the
 * projection from it. The last two tests need no document: they compare setup snippets and
 * environment texts with literal strings, so a change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {
namespace projects_landing_tests {

using platform::UUID;

// The record's number goes into the last byte and a prefix for its type into the first, so project
// 1 and environment 1 get different identifiers. The helpers use 0x10 for projects, 0x20 for
// environments, 0x30 for connections and 0x40 for bindings. Note the order of the arguments: the
// number comes first, although it is stored last.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// Projects and environments share this one creation time, so no order expected below can come from
// their age.
const platform::Date at{};

Project project(std::uint8_t n, std::string name) {
    Project result;
    result.id = uuid(n, 0x10);
    result.name = std::move(name);
    result.createdAt = at;
    return result;
}

// A caller that leaves out the sensitivity gets development, so such an environment can count as
// production only through something else, such as its name.
Environment environment(std::uint8_t n, std::uint8_t projectN, std::string name,
                        EnvironmentKind kind = EnvironmentKind::cloud,
                        EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development) {
    Environment result;
    result.id = uuid(n, 0x20);
    result.projectID = uuid(projectN, 0x10);
    result.name = std::move(name);
    result.kind = kind;
    result.sensitivity = sensitivity;
    result.createdAt = at;
    return result;
}

// None of the three numbers is checked against a document, so a test can bind to an environment or
// a connection that does not exist. The landing test does both.
Binding binding(std::uint8_t n, std::uint8_t projectN, std::uint8_t environmentN,
                std::uint8_t connectionN) {
    Binding result;
    result.id = uuid(n, 0x40);
    result.projectID = uuid(projectN, 0x10);
    result.environmentID = uuid(environmentN, 0x20);
    result.connectionID = uuid(connectionN, 0x30);
    return result;
}

Connection connection(std::uint8_t n, Provider provider) {
    Connection result;
    result.id = uuid(n, 0x30);
    result.provider = provider;
    return result;
}

// Reduces the summaries to their names in the order given, so that one comparison checks both
// which projects are present and how they are sorted.
std::vector<std::string> names(const std::vector<ProjectSummary>& projects) {
    std::vector<std::string> result;
    for (const ProjectSummary& summary : projects) {
        result.push_back(summary.name);
    }
    return result;
}

// Four projects cover the four statuses: no environment, environments without a binding, some
// environments bound, and all of them bound. The expected numbers depend on the exact records
// below, so adding a binding or an environment changes several of them at once.
TEST(ProjectsLanding, StatusesAttentionAndCounts) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    document.projects = {project(1, "Empty"), project(2, "Unbound"), project(3, "Half"),
                         project(4, "Full")};
    // The arguments are the environment's number, then its project's. Environment 5 keeps the
    // default development sensitivity, so its padded name is what makes project 4 a production
    // project.
    document.environments = {environment(1, 2, "dev"), environment(2, 3, "a"),
                             environment(3, 3, "b"), environment(4, 4, "x"),
                             environment(5, 4, " Production ", EnvironmentKind::cloud)};
    // Connections 1 and 5 are both Vercel and both are bound in project 4, which tests that a
    // provider is listed once however many of its connections are used.
    document.connections = {connection(1, Provider::vercel), connection(2, Provider::xai),
                            connection(3, Provider::v0), connection(4, Provider::anthropic),
                            connection(5, Provider::vercel)};
    document.bindings = {binding(1, 1, 9, 1),  // names Empty, whose environments are none
                         binding(2, 3, 2, 1),
                         binding(3, 4, 4, 1), binding(4, 4, 5, 2), binding(5, 4, 5, 3),
                         binding(6, 4, 5, 4), binding(7, 4, 5, 5),
                         binding(8, 4, 4, 77)};  // connection gone: counted, no provider
    // This receipt names project 4 and environment 4 and must be counted for both. The loose one
    // beside it must add nothing to the project's count, which stays 1.
    AuditEvent event;
    event.projectID = uuid(4, 0x10);
    event.environmentID = uuid(4, 0x20);
    AuditEvent loose;  // names neither
    document.audit = {event, loose};
    const ProjectsLandingProjection projection(document);

    // The input order is Empty, Unbound, Half, Full, so a projection that merely kept it would
    // fail here.
    EXPECT_EQ(names(projection.projects()),
              (std::vector<std::string>{"Empty", "Full", "Half", "Unbound"}));
    // The optionals are dereferenced at once, so each identifier asked for here must belong to a
    // project in the document.
    const ProjectSummary empty = *projection.project(uuid(1, 0x10));
    const ProjectSummary full = *projection.project(uuid(4, 0x10));
    const ProjectSummary half = *projection.project(uuid(3, 0x10));
    const ProjectSummary unbound = *projection.project(uuid(2, 0x10));
    // Binding 1 belongs to this project but names environment 9, which does not exist. The status
    // still asks for an environment, so a stray binding does not hide that there is none.
    EXPECT_EQ(empty.status(), "Needs an environment");
    EXPECT_FALSE(empty.hasProductionEnvironment());
    EXPECT_EQ(unbound.status(), "No binding yet \u2014 nothing can be requested for this project");
    EXPECT_EQ(half.status(), "1 of 2 environments bound");
    // Environment 4 has bindings 3 and 8, environment 5 has 4 to 7, which makes 6. Binding 8
    // counts although its connection 77 is gone.
    EXPECT_EQ(full.status(), "6 bindings across 2 environments");
    EXPECT_TRUE(full.hasProductionEnvironment());
    // Shown as one run: the spaces around the name go.
    EXPECT_EQ(full.environments[0].name, "Production");
    EXPECT_EQ(full.environments[0].bindingCount, 4);
    EXPECT_EQ(full.receiptCount, 1);
    EXPECT_EQ(full.environments[1].receiptCount, 1);
    std::vector<std::string> titles;
    for (const Provider provider : full.providers) {
        titles.push_back(provider.title());
    }
    // Titles with a capital come before those with a small letter. An order that ignored case
    // would put v0 before Vercel, because the digit sorts before the letter e.
    EXPECT_EQ(titles, (std::vector<std::string>{"Anthropic", "Vercel", "v0", "xAI"}));

    // A single unbound environment is enough to need attention: Half has one of two bound and is
    // listed, while Full is left out.
    EXPECT_EQ(names(projection.needsAttention()),
              (std::vector<std::string>{"Empty", "Half", "Unbound"}));
    EXPECT_EQ(projection.project(std::nullopt), std::nullopt);
    EXPECT_EQ(projection.project(uuid(99, 0x10)), std::nullopt);

    const std::vector<DashboardMetric> tiles = projection.metrics();
    ASSERT_EQ(tiles.size(), 5U);
    EXPECT_EQ(tiles[0], (DashboardMetric{"Projects", 4, "Local project records"}));
    EXPECT_EQ(tiles[1], (DashboardMetric{"Environments", 5, "Environments across every project"}));
    // The tile counts binding records, not usable ones: 1 of Empty, 1 of Half and 6 of Full make
    // 8, including the two whose environment or connection is missing.
    EXPECT_EQ(tiles[2].value, 8);
    EXPECT_EQ(tiles[3], (DashboardMetric{"Production", 1, "Environments treated as production"}));
    EXPECT_EQ(tiles[4].label, "Receipts");
}

// Follows the tiles as the document grows: none without projects, two with projects but no
// environments, and five in the test above, where environments exist.
TEST(ProjectsLanding, NameOrderTilesAndRoots) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    EXPECT_TRUE(ProjectsLandingProjection(document).metrics().empty());
    EXPECT_TRUE(ProjectsLandingProjection(document).needsAttention().empty());

    // Given in the reverse of the expected order. Alpha and alpha differ only in case, and Alpha
    // also has the lower identifier.
    document.projects = {project(3, "beta"), project(2, "alpha"), project(1, "Alpha")};
    const ProjectsLandingProjection bare(document);
    EXPECT_EQ(names(bare.projects()), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    ASSERT_EQ(bare.metrics().size(), 2U);
    EXPECT_EQ(bare.metrics()[1].value, 0);

    // A root path recorded on a cloud environment must not be shown as a local folder, so the kind
    // decides and not whether a path is present.
    Environment cloud = environment(1, 1, "cloud");
    cloud.rootPath = "/srv/app";
    document.environments = {cloud};
    EXPECT_EQ(ProjectsLandingProjection(document).project(uuid(1, 0x10))->environments[0].localRoot,
              std::nullopt);
}

// The bodies are compared whole, so indentation, line breaks and the lack of a final newline are
// all part of what is checked. The place of the credential is taken by the notice, which sends the
// reader to the settings.
TEST(MCPSetupPreviewBodies, EveryHostByteExactWithoutCredential) {
    const std::string notice = "this line is completed once, by Settings \u203a Enrolled clients";
    const std::string json =
        "{\n  \"mcpServers\": {\n    \"quorvane\": {\n      \"command\": \"/opt/q\\\"uo\\\\rv\",\n"
        "      \"args\": [\"--mcp\"],\n      \"env\": {\n        \"QUORVANE_CLIENT_CREDENTIAL\": \"" +
        notice + "\"\n      }\n    }\n  }\n}";
    // This host takes the program and its argument as one command array and names the variables
    // environment, where the JSON above has separate args and env.
    const std::string openCode =
        "{\n  \"mcp\": {\n    \"quorvane\": {\n      \"type\": \"local\",\n"
        "      \"command\": [\"/opt/q\\\"uo\\\\rv\", \"--mcp\"],\n      \"enabled\": true,\n"
        "      \"environment\": {\n        \"QUORVANE_CLIENT_CREDENTIAL\": \"" +
        notice + "\"\n      }\n    }\n  }\n}";
    const std::string codex =
        "[mcp_servers.quorvane]\ncommand = \"/opt/q\\\"uo\\\\rv\"\nargs = [\"--mcp\"]\n\n"
        "[mcp_servers.quorvane.env]\nQUORVANE_CLIENT_CREDENTIAL = \"" +
        notice + "\"";
    // Holds a double quote and a backslash, the characters that must be escaped in both JSON and
    // TOML strings. The expected bodies contain the same path with a backslash before each.
    const std::string path = "/opt/q\"uo\\rv";
    using Host = MCPInstallSnippet::Host;
    EXPECT_EQ(MCPSetupPreview::body(Host::claudeCode, path), json);
    EXPECT_EQ(MCPSetupPreview::body(Host::cursor, path), json);
    EXPECT_EQ(MCPSetupPreview::body(Host::openCode, path), openCode);
    EXPECT_EQ(MCPSetupPreview::body(Host::codex, path), codex);
    // Goes through allCases instead of the four hosts named above, so a host added to that list is
    // held to this rule without a change here.
    for (const Host host : MCPInstallSnippet::allCases) {
        EXPECT_EQ(MCPSetupPreview::body(host, path).find("kqc1_"), std::string::npos);
    }
    EXPECT_EQ(MCPSetupPreview::configPath(Host::claudeCode), "<project>/.mcp.json");
    EXPECT_EQ(MCPSetupPreview::configPath(Host::openCode), "~/.config/opencode/opencode.json");
}

TEST(EnvironmentCopy, KindAndSensitivityTexts) {
    EXPECT_EQ(EnvironmentKindCopy::label(EnvironmentKind::local), "Local");
    // An empty path counts as no folder, so the text does not end in a colon with nothing after
    // it.
    EXPECT_EQ(EnvironmentKindCopy::detail(EnvironmentKind::local, std::string(), 0),
              "A local project folder. No folder is recorded.");
    // Unlike an environment's name, the path is shown as stored: its own spaces stay, which gives
    // two before the slash and one before the full stop.
    EXPECT_EQ(EnvironmentKindCopy::detail(EnvironmentKind::local, std::string(" /w "), 0),
              "Local project folder:  /w . Quorvane stores this path as metadata and never runs it.");
    EXPECT_EQ(EnvironmentKindCopy::detail(EnvironmentKind::cloud, std::nullopt, 1),
              "A cloud environment: 1 bound connection and the resources they reach.");
    EXPECT_EQ(EnvironmentKindCopy::detail(EnvironmentKind::cloud, std::nullopt, 0),
              "A cloud environment: a mapping of provider connections and the resources bound to "
              "them. Nothing is bound here yet.");
    EXPECT_EQ(EnvironmentSensitivityCopy::detail(EnvironmentSensitivity::staging, false),
              "Staging. Not production: no separate production warning, and no production "
              "inclusion is required on a grant that covers this environment.");
    // The second argument outweighs the stored sensitivity: a development environment treated as
    // production gets the production text.
    EXPECT_EQ(EnvironmentSensitivityCopy::detail(EnvironmentSensitivity::development, true),
              "Production. Runtime delivery carries a separate warning here, and an auto-allow "
              "grant never covers this environment unless you include it explicitly.");
    // Surrounding white space and letter case are ignored, but the rest must match the whole word:
    // staging-eu merely begins with staging and falls back to development, as does any other name
    // in this list.
    for (const auto& [name, sensitivity] :
         std::vector<std::pair<std::string, EnvironmentSensitivity>>{
             {"staging", EnvironmentSensitivity::staging},
             {" STAGING\n", EnvironmentSensitivity::staging},
             {"Production", EnvironmentSensitivity::production},
             {"staging-eu", EnvironmentSensitivity::development},
             {"dev", EnvironmentSensitivity::development}}) {
        EXPECT_EQ(EnvironmentSensitivityCopy::named(name), sensitivity) << name;
    }
}

}  // namespace projects_landing_tests
}  // namespace quorvane
