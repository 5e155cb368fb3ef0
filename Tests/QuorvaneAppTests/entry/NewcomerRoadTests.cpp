#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/SessionBus.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"

// A newcomer's first session with the desktop window, as a person at the screen has it:
// the real program started by the owner's user against the broker service installed for
// the quorvane account, GitHub's stand-in where the build reaches it, and every step taken
// with the pointer and the keyboard on what the window shows, found by the names the
// window gives its controls. The agent is started from the snippet the window issued.
namespace quorvane {
namespace service_account_tests {
namespace {

const std::string kNewcomerToken = "github_pat_11NEWCOMER0123456789abcdefghijklmnop";

class NewcomerRoad : public SeparatedWindowTest {
  protected:
    NewcomerRoad() : SeparatedWindowTest("newcomer-road") {}
};

TEST_F(NewcomerRoad, FromTheFirstPassphraseToAnAgentsReceiptWithoutEverRefocusingTheWindow) {
    install(settings());
    openWindow();
    ASSERT_FALSE(HasFatalFailure());

    try {
        // The first passphrase, typed twice.
        ASSERT_TRUE(desktop_->find("dialog", "Choose a Quorvane passphrase", std::chrono::seconds(60)))
            << desktop_->describe() << window_->errors();
        shoot("01-first-passphrase");
        typeInto("New passphrase:", kPassphrase);
        typeInto("Type it again:", kPassphrase);
        clickOn("push button", "Set Passphrase");
        ASSERT_TRUE(waitUntil([&] { return !shows("dialog", "Choose a Quorvane passphrase"); }))
            << desktop_->describe() << window_->errors();
        shoot("02-main-window");

        // GitHub, found by a search in Services, connected with a token and verified.
        clickOn("push button", "Services mode");
        findGitHubInTheCatalogue();
        clickOn("push button", "Enable GitHub");
        typeInto("Fine-grained personal access token", kNewcomerToken);
        shoot("03-github-token");
        clickOn("push button", "Configure");
        // The token is sealed under the passphrase, and the service reads it back to ask
        // GitHub who it is: one press, one owner action, one passphrase.
        answerPassphrase("Quorvane wants to save a protected value.");
        ASSERT_TRUE(waitUntil([&] {
            return shows("filler", "Verify with GitHub: done") ||
                   startingWith("label", "Verify the GitHub connection").has_value();
        }))
            << desktop_->describe() << window_->errors();
        EXPECT_FALSE(startingWith("label", "Verify the GitHub connection").has_value())
            << "Configure asked for the passphrase a second time";
        ASSERT_TRUE(waitUntil([&] { return shows("filler", "Verify with GitHub: done"); }))
            << desktop_->describe() << window_->errors() << "requests: " << server().requests().size()
            << " services: " << services().size() << " rogue: " << rogue_.connectionCount();
        shoot("04-github-verified");
        {
            const auto requests = server().requests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back().rfind("GET /user ", 0), 0u) << requests.back();
            EXPECT_NE(requests.back().find("Authorization: Bearer " + kNewcomerToken),
                      std::string::npos);
        }
        clickOn("push button", "Close the GitHub connection panel");

        // A project with a cloud environment.
        clickOn("push button", "Projects mode");
        clickOn("push button", "New Project");
        typeInto("Project name", "Newcomer app");
        typeInto("Name of a cloud environment to add", "staging");
        clickOn("push button", "Add");
        shoot("05-new-project");
        clickOn("push button", "Create project");
        reach("label", "Created project Newcomer app with 1 environment.");
        shoot("06-project-page");

        // A binding from the project page, further down it.
        const auto page = reach("label", "Environments");
        clickOn("push button", "New binding", page);
        shoot("07-new-binding");
        clickOn("push button", "Create binding");
        ASSERT_TRUE(waitUntil([&] { return !shows("heading", "New binding"); }))
            << desktop_->describe();
        // The page stays on the binding just made, below its notice, above the window's
        // bottom edge.
        const auto window = Person(display_->name()).place("Quorvane");
        ASSERT_TRUE(window);
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto row = startingWith("panel", "Binding for staging, GitHub");
                const auto notice = startingWith("label", "Created a binding in Newcomer app");
                return row && notice && row->y >= notice->y + notice->height &&
                       row->y + row->height <= (*window)[1] + (*window)[3];
            },
            std::chrono::seconds(10)))
            << desktop_->describe();
        shoot("08-binding-made");

        // An MCP client enrolled in Settings, on MCP setup: the account menu opens on
        // Settings, which Return chooses.
        clickOn("push button", "Account menu");
        shoot("09-account-menu");
        hands_->key("Return");
        const auto settingsPage = reach("heading", "MCP setup");
        shoot("10-mcp-setup");
        clickOn("push button", "Open Enrolled clients, Name this host on every approval");
        typeInto("Client name", "Newcomer agent");
        clickOn("push button", "Enroll\u2026", settingsPage);
        // The snippet is taken as a person takes it: copied, and read from the clipboard
        // (its view tells the accessibility bus nothing of the credential).
        reach("filler", "Install snippet");
        shoot("11-issued-snippet");
        clickOn("push button", "Copy snippet");
        // The sheet itself says where the snippet went.
        ASSERT_TRUE(waitUntil(
            [&] { return startingWith("label", "The snippet is on the clipboard").has_value(); },
            std::chrono::seconds(10)))
            << desktop_->describe();
        const auto pasted = apptest::clipboardText(display_->name());
        ASSERT_TRUE(pasted) << "nothing is on the clipboard after Copy snippet";
        const auto snippet = platform::parseJSON(*pasted);
        ASSERT_TRUE(snippet && snippet->contains("mcpServers")) << *pasted;
        const json server = snippet->at("mcpServers").at("quorvane");
        clickOn("push button", "Done");
        clickOn("push button", "Close Settings");

        // The project overview, scrolled down to its runtime delivery, stays where it was
        // left while the window follows the document. The page kept the place the binding was
        // made at: the owner goes back to the projects and opens this one afresh from its
        // row in the sidebar.
        clickOn("push button", "Back to Projects");
        reach("heading", "Quick actions");
        const auto projectRow = desktop_->findStarting("push button", "Newcomer app, ");
        ASSERT_TRUE(projectRow) << desktop_->describe();
        hands_->click(*projectRow);
        // The wheel turns over the environment's card, below the page's notice.
        const auto card = desktop_->findStarting("panel", "staging, Cloud");
        ASSERT_TRUE(card) << desktop_->describe();
        reach("label", "Local runtime delivery", card);
        // Where the owner left the overview: its scroll bar, the rightmost on the screen, read
        // by a look that finds one.
        const auto overviewPosition = [&]() -> std::optional<double> {
            std::optional<double> position;
            waitUntil(
                [&] {
                    std::optional<Accessible> bar;
                    for (const auto& item : desktop_->onScreen()) {
                        if (item.role == "scroll bar" && item.height > item.width &&
                            (!bar || item.x > bar->x)) {
                            bar = item;
                        }
                    }
                    position = bar ? desktop_->value(*bar) : std::nullopt;
                    return position.has_value();
                },
                apptest::WindowAtHand::lookLimit);
            return position;
        };
        const auto scrolled = overviewPosition();
        ASSERT_TRUE(scrolled && *scrolled > 0) << desktop_->describe();
        shoot("12-overview-scrolled");

        // The agent host starts the client exactly as the snippet says, in the owner's
        // session, and asks for GitHub's rate limit.
        std::map<std::string, std::string> agentSession = {
            {"DISPLAY", display_->name()}, {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}};
        for (const auto& [name, value] : server.at("env").items()) {
            agentSession[name] = value.get<std::string>();
        }
        std::vector<std::string> command = {server.at("command").get<std::string>()};
        for (const auto& argument : server.at("args")) {
            command.push_back(argument.get<std::string>());
        }
        auto agent = std::make_unique<ProgramHost>("/usr/bin/setpriv", user_->command(command),
                                                   environment(agentSession),
                                                   root_ / "marks" / "agent-stderr");
        const json initialized = agent->initialize();
        ASSERT_TRUE(initialized.contains("result")) << initialized.dump() << agent->errors();
        const auto document = MetadataStore(metadata(), 30).load();
        ASSERT_EQ(document.bindings.size(), 1u);
        const auto& binding = document.bindings.front();
        agent->send({{"jsonrpc", "2.0"},
                     {"id", 1},
                     {"method", "tools/call"},
                     {"params",
                      {{"name", "quorvane_execute"},
                       {"arguments",
                        {{"project_id", binding.projectID.toString()},
                         {"environment_id", binding.environmentID.toString()},
                         {"binding_id", binding.id.toString()},
                         {"operation", "github.rate_limit"}}}}}});
        Person person(display_->name());
        ASSERT_TRUE(person.answer("Approve Quorvane action\\?", "", "alt+a")) << agent->errors();
        shoot("13-approval");
        ASSERT_TRUE(person.answer("Quorvane passphrase", kPassphrase, "Return")) << agent->errors();
        const json answered = agent->receive(std::chrono::seconds(120));
        ASSERT_TRUE(answered.is_object()) << agent->errors();
        EXPECT_EQ(answered.at("result").at("isError"), false) << answered.dump();
        EXPECT_NE(answered.dump().find("4990"), std::string::npos) << answered.dump();
        EXPECT_EQ(agent->finish(), 0) << agent->errors();

        // The receipt reaches the sidebar's count within a poll, the window untouched.
        // The count of receipts, once the request waits for no decision any more.
        ASSERT_TRUE(waitUntil(
            [&] {
                return startingWith("push button", "Activity, 1").has_value() &&
                       !startingWith("push button", "Pending approvals").has_value();
            },
            apptest::WindowAtHand::lookLimit))
            << desktop_->describe();
        shoot("14-activity-counted");
        EXPECT_EQ(overviewPosition(), scrolled) << "the overview moved when the receipt came";
        EXPECT_NE(reach("label", "RECENT RECEIPTS").y, 0);

        // The receipt on the Activity sheet, opened from the count; the overview is where
        // it was after the polls since.
        clickOn("push button", "Activity, 1 event");
        ASSERT_TRUE(desktop_->findStarting("panel", "Rate limit check, Executed"))
            << desktop_->describe();
        shoot("15-activity-sheet");
        clickOn("push button", "Close");
        EXPECT_EQ(overviewPosition(), scrolled) << "the overview moved across the polls";
        // Nothing of the road brought the window forward by itself.
        EXPECT_EQ(window_->errors().find("brought forward"), std::string::npos)
            << window_->errors();
        const auto invocations = ReceiptStore(metadata()).invocations();
        EXPECT_EQ(invocations.size(), 1u);
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

// An owner whose programs keep their data under an XDG_DATA_HOME of their own (not HOME's
// .local/share) runs the main road: the agent's request through `quorvane --mcp` is approved
// and runs, and its receipt is where the window reads it, which shows it in the sidebar.
TEST_F(NewcomerRoad, AnOwnerWithADataDirectoryOfTheirOwnSeesTheAgentsReceiptInTheWindow) {
    install(settings());
    dataHome_ = root_ / "data";
    std::filesystem::create_directories(metadata());
    seed();
    chownTree(root_ / "data", user_->uid(), user_->gid());
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        reach("push button", "Projects mode");
        auto agent = std::make_unique<ProgramHost>(
            "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
            environment({{"DISPLAY", display_->name()}, {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}}),
            root_ / "marks" / "agent-stderr");
        const json initialized = agent->initialize();
        ASSERT_TRUE(initialized.contains("result")) << initialized.dump() << agent->errors();
        agent->send(seededRateLimitCall());
        Person person(display_->name());
        ASSERT_TRUE(person.answer("Approve Quorvane action\\?", "", "alt+a")) << agent->errors();
        ASSERT_TRUE(person.answer("Quorvane passphrase", kPassphrase, "Return")) << agent->errors();
        const json answered = agent->receive(std::chrono::seconds(120));
        ASSERT_TRUE(answered.is_object()) << agent->errors();
        EXPECT_EQ(answered.at("result").at("isError"), false) << answered.dump();
        EXPECT_EQ(agent->finish(), 0) << agent->errors();

        ASSERT_TRUE(waitUntil([&] { return startingWith("push button", "Activity, 1").has_value(); },
                              std::chrono::seconds(15)))
            << desktop_->describe();
        shoot("data-home-receipt");
        EXPECT_EQ(ReceiptStore(metadata()).invocations().size(), 1u);
        EXPECT_TRUE(std::filesystem::is_empty(home() / ".local" / "share" /
                                              std::string(MetadataStore::standardDirectoryName)))
            << "something of the owner's was kept under HOME's data directory instead";

        // Ctrl+Q over the open Activity sheet ends the window cleanly, its polls of the
        // service included.
        clickOn("push button", "Activity, 1 event");
        reach("heading", "Activity & Approvals");
        const auto quit = apptest::quitWithCtrlQ(*hands_, *window_);
        EXPECT_EQ(quit.status, 0) << window_->errors();
        std::cerr << "Ctrl+Q over the Activity sheet ended the window in " << quit.took.count()
                  << " ms\n";
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

}  // namespace
}  // namespace service_account_tests
}  // namespace quorvane
