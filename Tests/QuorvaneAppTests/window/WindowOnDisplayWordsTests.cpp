#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/PrintedCommandLines.hpp"
#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"
#include "QuorvanePresentation/content/runtime/RuntimeDeliveryContent.hpp"

// What the window says, read on the real program at the screens a newcomer has, 1024 × 640
// and 1440 × 900: every command line it prints runs as written, and its pages say what is
// true in an owner's words, never the code's.
namespace quorvane {
namespace window_on_display_tests {
namespace words {

class WindowOnDisplayWords : public WindowOnDisplay,
                             public ::testing::WithParamInterface<std::string> {
  protected:
    // The screen's size, for the pictures' names.
    std::string size() const { return GetParam().substr(0, GetParam().rfind('x')); }

    // A GitHub connection in the project Website, environment Staging, whose token two
    // variables deliver there and one more in a project since removed; an enrolled client;
    // three rate-limit checks, the middle one failed.
    void seed() {
        const Date now = platform::SystemClock::shared().now();
        seedVerifiedGitHub([&](QuorvaneMetadata& document) {
            const auto authorize = [&](int id, const std::string& name, const UUID& project) {
                RuntimeInjectionAuthorization authorization;
                authorization.id = testing::fixedID(id);
                authorization.vaultItemID = testing::fixedID(4);
                authorization.projectID = project;
                authorization.environmentID = testing::fixedID(2);
                authorization.variableName = name;
                authorization.createdAt = now;
                document.runtimeInjectionAuthorizations.push_back(authorization);
            };
            authorize(51, "GITHUB_TOKEN", testing::fixedID(1));
            authorize(52, "API_KEY", testing::fixedID(1));
            authorize(53, "ORPHAN", testing::fixedID(59));
            EnrolledClient client;
            client.id = testing::fixedID(61);
            client.displayName = "Newcomer agent";
            client.hostLabel = "Claude Code";
            client.credentialHash = std::string(64, 'a');
            client.createdAt = now;
            document.enrolledClients.push_back(client);
            for (int index = 0; index < 3; ++index) {
                AuditEvent event;
                event.id = testing::fixedID(70 + index);
                event.at = now - std::chrono::minutes(10 - index);
                event.projectID = testing::fixedID(1);
                event.environmentID = testing::fixedID(2);
                event.connectionID = testing::fixedID(3);
                event.operation = "github.rate_limit";
                event.decision = index == 1 ? AuditDecision::failed : AuditDecision::executed;
                event.result = index == 1 ? "GitHub answered 500." : "GitHub answered 200.";
                document.audit.push_back(event);
            }
        });
    }

    // The first thing on the screen of `role` whose name `wanted` takes; when the pane holds
    // it out of view, turns the wheel over `over` until it is in.
    Accessible reachWhere(const std::string& role,
                          const std::function<bool(const std::string&)>& wanted,
                          const Accessible& over) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
        for (;;) {
            if (auto found = desktop_->waitForOne(
                    [&](const Accessible& item) { return item.role == role && wanted(item.name); },
                    std::chrono::milliseconds(0))) {
                return *found;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "nothing wanted on the screen:\n" << desktop_->describe();
                throw std::runtime_error("the walk stops at a " + role);
            }
            hands_->scroll(over, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Projects mode, then the project Website from the list of projects.
    void openWebsite() {
        at_->clickOn("push button", "Projects mode");
        at_->clickOnStarting("push button", "Website, ", std::chrono::seconds(30));
    }

    // How many things on the screen of `role` have a name starting with `start`.
    std::ptrdiff_t count(const std::string& role, const std::string& start) const {
        const std::vector<Accessible> shown = desktop_->onScreen();
        return std::count_if(shown.begin(), shown.end(), [&](const Accessible& item) {
            return item.role == role && item.name.starts_with(start);
        });
    }

    // Every name on the screen, one a line.
    std::string everything() const {
        std::string texts;
        for (const Accessible& item : desktop_->onScreen()) {
            texts += item.role + " '" + item.name + "'\n";
        }
        return texts;
    }

    // From one settings section to another by its row in the list of sections, scrolled
    // to where the list holds it; the pane's title, to scroll the pane by.
    Accessible openSection(const std::string& section) {
        const Accessible list = at_->reach("filler", "Settings sections");
        const std::string start = section + ". ";
        const Accessible row = reachWhere(
            "push button", [&](const std::string& name) { return name.starts_with(start); }, list);
        hands_->click(row);
        return at_->reach("heading", section);
    }

    // The words on the screen hold none of `absent`; the picture is kept under `name`.
    void saysNone(const std::string& name, const std::vector<std::string>& absent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        shoot(name + "-" + size());
        const std::string shown = everything();
        for (const std::string& words : absent) {
            EXPECT_EQ(shown.find(words), std::string::npos) << words << "\n" << shown;
        }
    }
};

// The settings print the lines an owner pastes: the MCP host's line starts this program's
// server, and Runtime delivery prints, for the one project environment its variables run
// in, the line the launcher reads as that environment with those variables. The panes speak
// of the kind of build, what waits and where the records are, never of channels, schema
// versions or custody; the Devices page lists the MCP clients its name promises.
TEST_P(WindowOnDisplayWords, TheSettingsPrintLinesThatRunAndSayWhatIsTrue) {
    seed();
    choosePassphrase();
    open(GetParam(), true, true);
    const std::string program = installed_.program().string();
    walk("words-settings-" + size(), [&] {
        openSettingsAt("MCP setup");
        const Accessible mcp = reachWhere(
            "label", [](const std::string& name) { return name.ends_with(" --mcp"); },
            at_->reach("heading", "MCP setup"));
        const auto mcpWords = apptest::shellWords(mcp.name);
        ASSERT_TRUE(mcpWords) << mcp.name;
        EXPECT_EQ(*mcpWords, (std::vector<std::string>{program, "--mcp"}));
        EXPECT_EQ(apptest::launcherReads(*mcpWords).mode, QuorvaneEntry::Mode::mcp);
        saysNone("words-mcp", {});

        openSection("Runtime delivery");
        const Accessible pane = at_->reach("heading", "What runtime delivery gives up");
        at_->reach("heading", "How a run is invoked", pane);
        const Accessible run = reachWhere(
            "label",
            [](const std::string& name) {
                return name.find(" --run ") != std::string::npos ||
                       name.find(" --run\n") != std::string::npos ||
                       name.find(" --run \\") != std::string::npos;
            },
            pane);
        // Filled in as the note beside it says, the line runs the command written in.
        reachWhere(
            "label",
            [](const std::string& name) { return name == RuntimeDeliveryContent::replaceNote; },
            pane);
        for (const apptest::FilledCommand& command : apptest::filledCommands()) {
            const std::string pasted = apptest::filledIn(run.name, command.typed);
            const auto runWords = apptest::shellWords(pasted);
            ASSERT_TRUE(runWords) << "the shell refuses the line:\n" << pasted;
            EXPECT_EQ(runWords->front(), program);
            const apptest::LauncherReading read = apptest::launcherReads(*runWords);
            EXPECT_EQ(read.mode, QuorvaneEntry::Mode::run);
            ASSERT_TRUE(read.run) << read.refusal << "\n" << pasted;
            EXPECT_EQ(read.run->projectID, testing::fixedID(1));
            EXPECT_EQ(read.run->environmentID, testing::fixedID(2));
            std::vector<std::string> variables;
            for (const auto& variable : read.run->variables) {
                variables.push_back(variable.name);
                EXPECT_EQ(variable.vaultItemID, testing::fixedID(4));
            }
            EXPECT_EQ(variables, (std::vector<std::string>{"API_KEY", "GITHUB_TOKEN"}));
            EXPECT_EQ(read.run->command, command.words);
        }
        // The variable of the removed project is listed to be revoked, and runs nowhere: the
        // screen holds one line to run, read once a look finds any.
        std::ptrdiff_t lines = 0;
        WindowAtHand::waitUntil(
            [&] {
                const std::vector<Accessible> shown = desktop_->onScreen();
                lines = std::count_if(shown.begin(), shown.end(), [](const Accessible& item) {
                    return item.role == "label" && item.name.find("--run") != std::string::npos &&
                           item.name.find("--project") != std::string::npos;
                });
                return lines > 0;
            },
            WindowAtHand::lookLimit);
        EXPECT_EQ(lines, 1) << everything();
        saysNone("words-runtime", {"--env <id>", "--project <id>"});

        const Accessible vaults = openSection("Vaults & Keychain");
        at_->reach("label", "Kind of build", vaults);
        at_->reach("label", "Development build", vaults);
        saysNone("words-vaults",
                 {"development-signed", "Build channel", "agent-facing custody", "XPC"});

        const Accessible advanced = openSection("Advanced");
        at_->reach("label", "Kept in", advanced);
        saysNone("words-advanced", {"Metadata schema", "Version 30", "schema"});

        const Accessible devices = openSection("Devices & MCP clients");
        at_->reach("label",
                   "This computer has no Quorvane account service, so linking computers and "
                   "pairing a phone are not available.");
        at_->reach("heading", "MCP clients enrolled here", devices);
        at_->reach("label", "Newcomer agent", devices);
        saysNone("words-devices", {});

        const Accessible support = openSection("Support");
        at_->reach("label", "Waiting for you", support);
        at_->reach("label", "Development build", support);
        saysNone("words-support", {"Open invocations", "development-signed", "Channel"});
    });
}

// What's new names the version Support names; the Vault's activity says what each request
// came to; a project's resources say "no resource" beside its binding, and its state reads
// whole in the list of projects.
TEST_P(WindowOnDisplayWords, TheWindowsRowsSayWhatEachCameTo) {
    seed();
    choosePassphrase();
    open(GetParam(), true, true);
    walk("words-rows-" + size(), [&] {
        // The account menu's rows by the keyboard: Settings, Theme, Support, then What's new
        // (the browser extension's row is dimmed and takes no keyboard).
        at_->clickOn("push button", "Account menu");
        hands_->key("Down Down Down Return");
        at_->reach("heading", "What's new");
        at_->reach("label", "Version 0.1.0 (010)");
        saysNone("words-whats-new", {"Build 13", "Build 9"});
        hands_->key("Escape");

        at_->clickOn("push button", "Vault mode");
        at_->reach("heading", "General activity");
        // Each row is read as it is seen, with what its request came to.
        const auto failed = WindowAtHand::waitUntil(
            [&] {
                return at_->startingWith("panel", "Rate limit check, Failed \u00B7 ").has_value();
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(failed) << everything();
        EXPECT_TRUE(at_->appearsStarting("panel", "Rate limit check, Executed \u00B7 "))
            << everything();
        saysNone("words-vault-activity", {});

        openWebsite();
        ASSERT_FALSE(HasFatalFailure());
        const Accessible environments = at_->reach("label", "Environments");
        // Where the page has room for its list of projects (not on the small screen, which
        // shows a row of chips), the list says the project's state, whole.
        if (GetParam().starts_with("1440")) {
            at_->reach("push button", "Website, 1 binding across 1 environment");
        }
        at_->reach("label",
                   "No resource is bound to Staging yet. Open a connected service's Resources "
                   "tab, pick a resource and choose Bind to environment, or let an agent ask "
                   "Quorvane for one \u2014 either way you approve it here.",
                   environments);
        saysNone("words-project", {"Nothing is bound", "Resources module"});
    });
}

// Before anything was asked, the Activity sheet says what it will hold, and what it will
// not: a request refused before it reaches the owner, and a request to read the projects
// and bindings, leave no receipt.
TEST_P(WindowOnDisplayWords, AnEmptyActivitySheetSaysWhatItRecords) {
    choosePassphrase();
    open(GetParam(), true, true);
    walk("words-activity-" + size(), [&] {
        openActivity();
        at_->reach("panel",
                   "No activity yet. Each request to act with a credential, and what you "
                   "decided, is recorded here on this computer. Some are refused before they "
                   "reach you and leave no record: one whose connection was not verified in "
                   "the last 15 minutes, for example. A request to read your projects and "
                   "bindings is asked of you but leaves no record.");
        saysNone("words-activity", {"recorded here locally"});
    });
}

// Two local runs and two executes in Website's Staging, as the broker and the launcher record
// them: each run its pending step and its outcome, each execute its outcome alone.
void recordTwoRunsAndTwoExecutes(QuorvaneMetadata& document) {
    const Date now = platform::SystemClock::shared().now();
    document.audit.clear();
    int id = 80;
    const auto record = [&](int minutesAgo, const std::string& operation, AuditDecision decision,
                            const std::string& result, bool connected) {
        AuditEvent event;
        event.id = testing::fixedID(id++);
        event.at = now - std::chrono::minutes(minutesAgo);
        event.projectID = testing::fixedID(1);
        event.environmentID = testing::fixedID(2);
        if (connected) {
            event.connectionID = testing::fixedID(3);
        }
        event.operation = operation;
        event.decision = decision;
        event.result = result;
        document.audit.push_back(event);
    };
    for (const int minutes : {9, 5}) {
        record(minutes, "runtime.env.deliver", AuditDecision::pending,
               "Runtime delivery awaiting approval; request 2ac66b7154d987c6.", false);
        record(minutes - 1, "runtime.env.deliver", AuditDecision::runtimeDelivered,
               "Delivered 1 variable (GITHUB_TOKEN) to /usr/bin/printenv; the child exited with "
               "status 0.",
               false);
        record(minutes - 2, "github.rate_limit", AuditDecision::executed, "GitHub answered 200.",
               true);
    }
}

// Two `--run`s and two executes are four requests wherever the window lists and counts
// them: the Vault's activity, the project's figures and the Activity sheet, each run by what
// it came to, never by the step it began with.
TEST_P(WindowOnDisplayWords, RunsAndExecutesAreOneRequestEachWhereverTheyAreListed) {
    seedVerifiedGitHub(recordTwoRunsAndTwoExecutes);
    choosePassphrase();
    open(GetParam(), true, true);
    walk("words-requests-" + size(), [&] {
        at_->clickOn("push button", "Vault mode");
        at_->reach("heading", "General activity");
        // The panel counts four and lists each run by what it came to.
        at_->reach("filler", "General activity, 4");
        at_->reach("push button", "Activity, 4 events");
        EXPECT_TRUE(at_->startingWith("panel", "Local runtime delivery, Delivered to a local "
                                               "process \u00B7 "))
            << everything();
        EXPECT_EQ(count("panel", "Local runtime delivery, "),
                  count("panel", "Local runtime delivery, Delivered to a local process \u00B7 "))
            << everything();
        saysNone("words-requests-vault", {"Requested", "Never finished", "awaiting approval"});

        openWebsite();
        ASSERT_FALSE(HasFatalFailure());
        // The project's figure, then its environment's card further down, each four.
        at_->reach("panel", "Receipts: 4. Locally recorded decisions in this project");
        const Accessible environments = at_->reach("label", "Environments");
        saysNone("words-requests-project", {"Receipts: 6", "Receipts: 7"});
        at_->reach("panel", "Receipts: 4. Locally recorded decisions naming this environment",
                   environments);
        saysNone("words-requests-environment", {"Receipts: 6", "Receipts: 7"});

        openActivity();
        const Accessible grants = at_->reach(
            "label",
            "A grant skips the approval prompt for actions it already covers, and nothing else: "
            "every one of them is still re-validated and still writes a receipt naming the "
            "grant.");
        const Accessible receipts = reachWhere(
            "label", [](const std::string& name) { return name == "Receipts"; }, grants);
        const std::vector<Accessible> sheet = desktop_->onScreen();
        const auto header = std::find_if(sheet.begin(), sheet.end(), [&](const Accessible& item) {
            return item.role == "label" && item.name == "Receipts" && item.y == receipts.y;
        });
        ASSERT_NE(header, sheet.end());
        ASSERT_NE(header + 1, sheet.end());
        EXPECT_EQ((header + 1)->name, "4") << everything();
        saysNone("words-requests-activity",
                 {"Requested", "Never finished", "awaiting approval", "approval sheet"});
    });
}

// A cloud environment typed and never added is created with the project, and the notice of
// the creation stays on the project's page: the Activity sheet opens without it.
TEST_P(WindowOnDisplayWords, ANewProjectTakesTheEnvironmentStillTypedAndItsNoticeStaysPut) {
    choosePassphrase();
    open(GetParam(), true, true);
    walk("words-new-project-" + size(), [&] {
        at_->clickOn("push button", "Projects mode");
        at_->clickOn("push button", "New Project");
        at_->typeInto("Project name", "Newcomer App");
        at_->typeInto("Name of a cloud environment to add", "staging");
        saysNone("words-new-project-typed", {});
        at_->clickOn("push button", "Create project");
        at_->reach("label", "Created project Newcomer App with 1 environment.");
        saysNone("words-new-project-created", {"This project has no environment"});
        const QuorvaneMetadata document = MetadataStore(installed_.metadata(), 30).load();
        ASSERT_EQ(document.environments.size(), 1u);
        EXPECT_EQ(document.environments.front().name, "staging");

        // The page keeps its notice; the sheet over it opens without one of its own.
        const auto notices = [&] {
            return count("label", "Created project Newcomer App with 1 environment.");
        };
        EXPECT_EQ(notices(), 1) << everything();
        openActivity();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(notices(), 1) << everything();
        saysNone("words-new-project-activity", {});
    });
}

// A client's name longer than a name is kept says it is cut as it is typed and on its
// snippet's sheet, whose title ends in "…" before the host and reads whole in its tooltip.
TEST_P(WindowOnDisplayWords, ALongClientNameSaysItIsCutAndItsSnippetTitleEndsInAnEllipsis) {
    choosePassphrase();
    open(GetParam(), true, true);
    const std::string typed =
        "Claude Code on the build machine in the basement, running the nightly API jobs!";
    const std::string note =
        "A client's name is kept to its first 64 characters, so this one is enrolled as "
        "\u201C" + typed.substr(0, 64) + "\u201D.";
    walk("words-long-client-" + size(), [&] {
        openSettingsAt("Enrolled clients");
        at_->typeInto("Client name", typed);
        at_->reach("label", note);
        saysNone("words-long-client-typed", {});
        at_->clickOn("push button", "Enroll\u2026");
        const Accessible title =
            at_->reach("heading", typed.substr(0, 64) + " \u2014 Claude Code");
        at_->reach("label", note);
        saysNone("words-long-client-snippet", {});
        // Where the title is drawn, it ends in "…" before the host: the pixels say so only
        // to a person, and the tooltip says the rest.
        hands_->point(title);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        shoot("words-long-client-tooltip-" + size());
    });
}

// The connect panel says when a verification stops counting.
TEST_P(WindowOnDisplayWords, TheConnectPanelSaysWhenAVerificationStopsCounting) {
    seedVerifiedGitHub();
    choosePassphrase();
    server_.setHandler([](const std::string& request) { return gitHubUser(request, true); });
    open(GetParam(), true, true);
    walk("words-verified-" + size(), [&] {
        connectAnotherGitHub();
        ASSERT_FALSE(HasFatalFailure());
        at_->reach("label",
                   "Verification is one fixed capability probe, not provider scope "
                   "introspection, and its evidence expires 15 minutes after the check, unless "
                   "an auto-allow grant that covers the action keeps it current. This "
                   "connection grants nothing until you bind it to a project environment.");
        saysNone("words-verified", {});
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnDisplayWords,
                         ::testing::Values("1024x640x24", "1440x900x24"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.rfind('x'));
                         });

}  // namespace words
}  // namespace window_on_display_tests
}  // namespace quorvane
