#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneAppTests/PrintedCommandLines.hpp"
#include "QuorvanePresentation/content/runtime/RuntimeDeliveryContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsWorkspaceSectionsContent.hpp"
#include "QuorvanePresentation/projections/MCPSetupPreview.hpp"

// Every command line the window prints, pasted into a shell as written, starts the mode it
// names and reads as the launcher's own parser reads it, wherever the program was put: a
// path with a blank and a quote in it included.
namespace quorvane {
namespace printed_command_lines_tests {

using apptest::launcherReads;
using apptest::shellWords;

const std::vector<std::string> kPaths = {"/usr/bin/quorvane", "/home/o/My Apps/it's/quorvane"};

struct Workspace {
    QuorvaneMetadata document;
    Project shop{UUID::random(), "Shop", std::nullopt, Date{}};
    Environment staging;
    Environment production;
    UUID stripe = UUID::random();
    UUID github = UUID::random();

    Workspace() {
        staging.id = UUID::random();
        staging.projectID = shop.id;
        staging.name = "staging";
        production = staging;
        production.id = UUID::random();
        production.name = "production";
        VaultItem item;
        item.id = stripe;
        item.label = "Stripe key";
        document.vaultItems.push_back(item);
        item.id = github;
        item.label = "GitHub token";
        document.vaultItems.push_back(item);
        document.projects = {shop};
        document.environments = {staging, production};
        authorize("STRIPE_KEY", stripe, shop.id, staging.id);
        authorize("GH_TOKEN", github, shop.id, staging.id);
        authorize("STRIPE_KEY", stripe, shop.id, production.id);
        // Its project is gone: listed to be revoked, runnable nowhere.
        authorize("ORPHAN", stripe, UUID::random(), staging.id);
    }
    void authorize(const std::string& name, const UUID& item, const UUID& project,
                   const UUID& environment) {
        RuntimeInjectionAuthorization authorization;
        authorization.id = UUID::random();
        authorization.vaultItemID = item;
        authorization.projectID = project;
        authorization.environmentID = environment;
        authorization.variableName = name;
        document.runtimeInjectionAuthorizations.push_back(authorization);
    }
};

// The variables a `--run` request names, as NAME=item.
std::vector<std::string> variables(const RuntimeRunRequest& request) {
    std::vector<std::string> named;
    for (const auto& variable : request.variables) {
        named.push_back(variable.name + "=" + variable.vaultItemID.toString());
    }
    return named;
}

// Settings › Runtime delivery and a project environment's card print lines that start
// `--run` for exactly that project environment and its variables, with the placeholder
// where the command's words go: the owner writes the command there, as the note under the
// line says, and runs the rest unchanged.
TEST(PrintedCommandLines, EveryRunLineReadsAsTheProjectEnvironmentItNames) {
    const Workspace workspace;
    for (const std::string& path : kPaths) {
        const auto settings = RuntimeDeliverySectionContent::make(workspace.document, path);
        struct Line {
            std::string where;
            std::string text;
            UUID environment;
            std::vector<std::string> variables;
        };
        const std::string stripe = "STRIPE_KEY=" + workspace.stripe.toString();
        const std::string github = "GH_TOKEN=" + workspace.github.toString();
        std::vector<Line> lines = {
            {"the staging card",
             RuntimeDeliveryContent::of(workspace.shop, workspace.staging, workspace.document, path)
                 .command,
             workspace.staging.id,
             {github, stripe}},
            {"the production card",
             RuntimeDeliveryContent::of(workspace.shop, workspace.production, workspace.document,
                                        path)
                 .command,
             workspace.production.id,
             {stripe}},
        };
        ASSERT_EQ(settings.invocations.size(), 2u);
        for (const auto& invocation : settings.invocations) {
            const bool onStaging = invocation.id == workspace.staging.id.toString();
            lines.push_back({"Settings, " + invocation.title, invocation.command,
                             onStaging ? workspace.staging.id : workspace.production.id,
                             onStaging ? std::vector<std::string>{github, stripe}
                                       : std::vector<std::string>{stripe}});
        }
        // Each place says how to fill the line in, in the same words.
        EXPECT_EQ(settings.invocationNote, RuntimeDeliveryContent::replaceNote);
        EXPECT_EQ(RuntimeDeliveryContent::of(workspace.shop, workspace.staging,
                                             workspace.document, path)
                      .commandNote,
                  RuntimeDeliveryContent::replaceNote);
        for (const Line& line : lines) {
            for (const apptest::FilledCommand& command : apptest::filledCommands()) {
                const std::string pasted = apptest::filledIn(line.text, command.typed);
                SCOPED_TRACE(line.where + ", " + path + ":\n" + pasted);
                const auto words = shellWords(pasted);
                ASSERT_TRUE(words) << "the shell refuses the line";
                EXPECT_EQ(words->front(), path);
                const auto read = launcherReads(*words);
                EXPECT_EQ(read.mode, QuorvaneEntry::Mode::run);
                ASSERT_TRUE(read.run) << read.refusal;
                EXPECT_EQ(read.run->projectID, workspace.shop.id);
                EXPECT_EQ(read.run->environmentID, line.environment);
                EXPECT_EQ(variables(*read.run), line.variables);
                EXPECT_EQ(read.run->command, command.words);
            }
        }
    }

    // A card with nothing to deliver prints its line greyed, not to be copied, and says
    // what makes it runnable: the launcher would refuse it with its own sentence.
    Workspace empty;
    empty.document.runtimeInjectionAuthorizations.clear();
    const auto card = RuntimeDeliveryContent::of(empty.shop, empty.staging, empty.document, "");
    EXPECT_FALSE(card.canCopy);
    EXPECT_EQ(card.commandNote, RuntimeDeliveryContent::unrunnableNote);
    const auto words = shellWords(apptest::filledIn(card.command, "printenv"));
    ASSERT_TRUE(words);
    EXPECT_EQ(words->front(), "quorvane");
    EXPECT_EQ(launcherReads(*words).refusal,
              "At least one --env NAME=<vault-item-uuid> is required.");
    // Settings prints no line at all then.
    EXPECT_TRUE(RuntimeDeliverySectionContent::make(empty.document, "").invocations.empty());
}

// The command of a host's configuration: the words it starts the program with.
std::vector<std::string> snippetWords(MCPInstallSnippet::Host host, const std::string& body) {
    if (MCPInstallSnippet::format(host) == MCPInstallSnippet::Format::toml) {
        // command = "<path>" and args = [...], each a TOML basic string, which reads as JSON.
        std::vector<std::string> words;
        for (const std::string key : {"command = ", "args = "}) {
            const auto at = body.find("\n" + key);
            const auto end = body.find('\n', at + 1);
            const auto value =
                nlohmann::json::parse(body.substr(at + 1 + key.size(), end - at - 1 - key.size()));
            if (value.is_string()) {
                words.push_back(value.get<std::string>());
            } else {
                for (const auto& word : value) {
                    words.push_back(word.get<std::string>());
                }
            }
        }
        return words;
    }
    const nlohmann::json document = nlohmann::json::parse(body);
    if (host == MCPInstallSnippet::Host::openCode) {
        return document.at("mcp").at("quorvane").at("command").get<std::vector<std::string>>();
    }
    const auto& server = document.at("mcpServers").at("quorvane");
    std::vector<std::string> words = {server.at("command").get<std::string>()};
    for (const auto& word : server.at("args")) {
        words.push_back(word.get<std::string>());
    }
    return words;
}

// MCP setup prints the line an MCP host runs, and every host's configuration starts the
// same program with the same mode.
TEST(PrintedCommandLines, EveryMCPLineStartsTheServerOfThisProgram) {
    for (const std::string& path : kPaths) {
        SCOPED_TRACE(path);
        for (const std::optional<std::string>& channel :
             {std::optional<std::string>("production-signed"),
              std::optional<std::string>("development-signed")}) {
            const std::string line = MCPSetupSectionContent::make(channel, path, 0).command;
            const auto words = shellWords(line);
            ASSERT_TRUE(words) << line;
            EXPECT_EQ(*words, (std::vector<std::string>{path, "--mcp"})) << line;
            EXPECT_EQ(launcherReads(*words).mode, QuorvaneEntry::Mode::mcp);
        }
        for (const MCPInstallSnippet::Host host : MCPInstallSnippet::allCases) {
            const std::string body = MCPSetupPreview::body(host, path);
            const auto words = snippetWords(host, body);
            EXPECT_EQ(words, (std::vector<std::string>{path, "--mcp"}))
                << MCPInstallSnippet::rawValue(host) << ":\n"
                << body;
            EXPECT_EQ(launcherReads(words).mode, QuorvaneEntry::Mode::mcp);
        }
    }
    // Where the program's path is unknown, the lines name it as it is installed.
    const auto words =
        shellWords(MCPSetupSectionContent::make(std::nullopt, std::nullopt, 0).command);
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (std::vector<std::string>{"quorvane", "--mcp"}));
}

}  // namespace printed_command_lines_tests
}  // namespace quorvane
