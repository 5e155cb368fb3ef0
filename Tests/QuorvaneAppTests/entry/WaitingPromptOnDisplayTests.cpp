#include <gtest/gtest.h>

#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OtherProgram.hpp"
#include "QuorvaneAppTests/OwnersValue.hpp"
#include "QuorvaneAppTests/SessionBus.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneAppTests/entry/AgentsOnDisplay.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/projections/ActivityProjection.hpp"
#include "QuorvanePresentation/projections/ProjectsLandingProjection.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TLSTestServer.hpp"
#include "Support/TemporaryDirectory.hpp"

// The owner at a desktop with a window manager, the window open, while an agent's
// `quorvane --mcp` asks through the broker service: the agent's approval prompt, shown by
// the agent's own process, goes behind the window at a click on it, and the window counts
// it, lists it and brings it to the front again, asking for attention, without answering it
// or taking the keyboard from the window. A `quorvane --run` killed at its approval is listed
// at once as a request whose caller stopped waiting.
namespace quorvane {
namespace waiting_prompt_on_display_tests {

using apptest::Accessible;
using apptest::AccessibleDesktop;
using apptest::Hands;
using apptest::InstalledProgram;
using apptest::Person;
using apptest::ProgramHost;
using apptest::ProgramRun;
using apptest::VirtualDisplay;
using apptest::WindowAtHand;
using json = nlohmann::json;
using testing::fixedID;
using namespace std::chrono_literals;

const std::string kPassphrase = "correct horse battery staple";
const std::string kCredential = "ghp_canaryCANARY0123456789abcdefCANARY";
const std::string kAccount = "quorvane.item.github";
const std::string kProviderHost = "api.github.com";
constexpr const char* kApprovalPattern = "Approve Quorvane action\\?";
const std::string kApprovalTitle = "Approve Quorvane action?";
const std::string kWindowTitle = "Quorvane";
constexpr const char* kPassphrasePattern = "Quorvane passphrase";
const std::string kRun = "Local runtime delivery, ";
const std::string kStoppedWaiting =
    kRun + std::string(ReceiptLine::callerLeftTitle) + ", Runtime delivery awaiting approval; request ";
const std::string kDelivered =
    kRun + "Delivered to a local process, Delivered 1 variable (GITHUB_TOKEN) to " +
    std::filesystem::canonical("/usr/bin/printenv").string() +
    "; the child exited with status 0.";

// The titles of the managed windows from the bottom of the stack to its top, as the window
// manager keeps them (_NET_CLIENT_LIST_STACKING).
std::vector<std::string> stackingTitles(const std::string& display) {
    std::vector<std::string> titles;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
        return titles;
    }
    const auto atom = [connection](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found =
            reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    const xcb_atom_t stacking = atom("_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t wmName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* list = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, stacking, XCB_ATOM_WINDOW, 0, 1024),
        nullptr);
    if (list != nullptr) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
        const int count = xcb_get_property_value_length(list) / 4;
        for (int index = 0; index < count; ++index) {
            auto* name = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, windows[index], wmName, utf8, 0, 256),
                nullptr);
            if (name != nullptr) {
                titles.emplace_back(static_cast<const char*>(xcb_get_property_value(name)),
                                    static_cast<std::size_t>(xcb_get_property_value_length(name)));
            }
            std::free(name);
        }
    }
    std::free(list);
    xcb_disconnect(connection);
    return titles;
}

// Whether the window titled `upper` stands above the one titled `lower`.
bool stacksAbove(const std::vector<std::string>& titles, const std::string& upper,
                 const std::string& lower) {
    const auto top = std::find(titles.rbegin(), titles.rend(), upper);
    const auto under = std::find(titles.rbegin(), titles.rend(), lower);
    return top != titles.rend() && under != titles.rend() && top < under;
}

std::string joined(const std::vector<std::string>& titles) {
    std::string all;
    for (const std::string& title : titles) {
        all += "[" + title + "] ";
    }
    return all;
}

class WaitingPromptOnDisplay : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!apptest::desktopToolsInstalled()) {
            GTEST_SKIP() << apptest::kDesktopToolsMissing;
        }
        if (!apptest::windowManagerInstalled()) {
            GTEST_SKIP() << apptest::kWindowManagerMissing;
        }
        installed_ = std::make_unique<InstalledProgram>(settings(), true);
        apptest::saveOwnersValue(*installed_, kPassphrase, kAccount, kCredential);
        ASSERT_FALSE(HasFatalFailure());
        const Date now = platform::SystemClock::shared().now();
        const QuorvaneMetadata seeded =
            MetadataStore(installed_->metadata(), 30).update([&](QuorvaneMetadata& document) {
                testing::MetadataDocumentBuilder()
                    .verifiedGitHubRead(fixedID, now, kAccount)
                    .appendTo(document);
            });
        apptest::recordOwnersVerifications(*installed_, seeded, kAccount, kCredential);
        display_ = std::make_unique<VirtualDisplay>(std::string(), GetParam() + "x24");
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        manager_ = std::make_unique<apptest::WindowManager>(display_->name());
        ASSERT_TRUE(manager_->running()) << "openbox did not take the display";
        bus_ = std::make_unique<apptest::SessionBus>(installed_->runtime(),
                                                     installed_->environment());
        ASSERT_FALSE(bus_->address().empty()) << "the session bus did not start";
        desktop_ = std::make_unique<AccessibleDesktop>(bus_->address());
        ASSERT_TRUE(desktop_->connected()) << desktop_->problem();
        hands_ = std::make_unique<Hands>(display_->name());
        person_ = std::make_unique<Person>(display_->name());
        shots_ = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "waiting-prompt";
        std::filesystem::create_directories(shots_);
    }

    // The agent and the window end before what they show on, and the service with the
    // installation.
    void TearDown() override {
        runs_.clear();
        agent_.reset();
        at_.reset();
        window_.reset();
        desktop_.reset();
        bus_.reset();
        manager_.reset();
        display_.reset();
        if (installed_) {
            apptest::endServicesOf(*installed_);
        }
    }

    json settings() const { return apptest::serviceOnDisplaySettings(server_, authority_); }
    std::map<std::string, std::string> session() const {
        return apptest::displaySession(display_->name(), bus_->address());
    }

    void openWindow() {
        auto environment = session();
        environment[std::string(DesktopSession::reportVariable)] = "1";
        window_ = std::make_unique<ProgramRun>(
            installed_->program(), std::vector<std::string>{installed_->program().string()},
            installed_->environment(environment), installed_->root());
        ASSERT_TRUE(window_->waitForErrors(std::string(DesktopSession::reportPrefix) + "opened at ",
                                           60s))
            << window_->errors();
        at_ = std::make_unique<WindowAtHand>(*desktop_, *hands_, [this] { return notes(); });
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == kWindowTitle; },
                                            30s))
            << "active: " << person_->activeTitle();
    }

    void startAgent() {
        agent_ = std::make_unique<ProgramHost>(
            installed_->program(), std::vector<std::string>{"quorvane", "--mcp"},
            installed_->environment(session()), installed_->root() / "stderr-agent");
        const json initialized = agent_->initialize();
        ASSERT_EQ(initialized.at("result").at("serverInfo").at("name"), "quorvane") << notes();
    }

    // A click on the window's title bar, where it acts on nothing in the window, as a person
    // clicks a window to work in it.
    void clickTheWindow() {
        const auto place = person_->place(kWindowTitle);
        ASSERT_TRUE(place);
        const int x = (*place)[0] + (*place)[2] - 160;
        const int y = (*place)[1] >= 12 ? (*place)[1] - 8 : (*place)[1] + 4;
        hands_->click(x, y);
    }

    // The line the project's card prints, as typed in a terminal, handing the token to
    // `printenv` with `names`; the run's prompts on the display.
    ProgramRun& startRun(const std::vector<std::string>& names) {
        std::vector<std::string> line = {"quorvane", "--run", "--project", fixedID(1).toString(),
                                         "--environment", fixedID(2).toString(), "--env",
                                         "GITHUB_TOKEN=" + fixedID(4).toString(), "--",
                                         "printenv"};
        line.insert(line.end(), names.begin(), names.end());
        runs_.push_back(std::make_unique<ProgramRun>(installed_->program(), std::move(line),
                                                     installed_->environment(session()),
                                                     installed_->root()));
        return *runs_.back();
    }

    // The request code the approval on screen shows: the first 16 digits of its digest.
    // The request as the approval on screen names it: its code, and its digest's first
    // sixteen digits.
    struct ShownRequest {
        std::string code;
        std::string digest;
        // As its lines name it.
        std::string named() const { return code + " (digest " + digest + ")"; }
    };
    ShownRequest shownRequest() const {
        const std::string codeTitle = "Request code: ";
        const std::string digestTitle = "Request digest: ";
        const auto code = desktop_->findStarting("label", codeTitle, 30s);
        const auto digest = desktop_->findStarting("label", digestTitle, 30s);
        EXPECT_TRUE(code && digest) << desktop_->describe();
        return {code ? code->name.substr(codeTitle.size()) : std::string(),
                digest ? digest->name.substr(digestTitle.size(), 16) : std::string()};
    }

    // The names of the receipt rows on screen, one a line.
    std::vector<std::string> runRows() const {
        std::vector<std::string> rows;
        for (const Accessible& item : desktop_->onScreen()) {
            if (item.role == "panel" && item.name.starts_with(kRun)) {
                rows.push_back(item.name);
            }
        }
        return rows;
    }
    static std::size_t startingWith(const std::vector<std::string>& rows,
                                    const std::string& start) {
        return static_cast<std::size_t>(std::count_if(
            rows.begin(), rows.end(), [&](const std::string& row) { return row.starts_with(start); }));
    }

    // The receipt log's lines, in order.
    std::vector<DurableReceipt> receiptLines() const {
        std::vector<DurableReceipt> lines;
        std::ifstream log(installed_->metadata() / std::string(ReceiptStore::logFileName));
        for (std::string line; std::getline(log, line);) {
            if (auto receipt = DurableReceipt::decodeLine(line)) {
                lines.push_back(*receipt);
            }
        }
        return lines;
    }

    std::string notes() const {
        std::string all;
        if (window_) {
            all += "window: " + window_->errors();
        }
        if (agent_) {
            all += "agent: " + agent_->errors();
        }
        for (const auto& run : runs_) {
            all += "run: " + run->errors();
        }
        return all;
    }

    void shoot(const std::string& name) const {
        std::this_thread::sleep_for(300ms);
        const auto file = shots_ / (name + "-" + GetParam() + ".png");
        EXPECT_TRUE(apptest::screenshot(display_->name(), file)) << name;
        std::cerr << "screenshot: " << file.string() << "\n";
    }

    testing::TestCertificateAuthority authority_;
    testing::TLSTestServer server_{authority_, {kProviderHost}};
    std::unique_ptr<InstalledProgram> installed_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<apptest::WindowManager> manager_;
    std::unique_ptr<apptest::SessionBus> bus_;
    std::unique_ptr<AccessibleDesktop> desktop_;
    std::unique_ptr<Hands> hands_;
    std::unique_ptr<Person> person_;
    std::unique_ptr<WindowAtHand> at_;
    std::unique_ptr<ProgramRun> window_;
    std::unique_ptr<ProgramHost> agent_;
    std::vector<std::unique_ptr<ProgramRun>> runs_;
    std::filesystem::path shots_;
};

TEST_P(WaitingPromptOnDisplay, AnApprovalBehindTheWindowIsCountedListedAndBroughtToTheFront) {
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    startAgent();
    ASSERT_FALSE(HasFatalFailure());
    agent_->send(apptest::executeThroughTheBinding(1, "github.rate_limit"));

    // The agent's process shows its prompt; the window counts it from the moment it asks.
    ASSERT_TRUE(person_->soonShown(kApprovalPattern)) << notes();
    const std::string waitingRow = "Pending approvals, 1 request, Awaiting your decision";
    ASSERT_TRUE(desktop_->find("push button", waitingRow, 30s)) << desktop_->describe() << notes();

    // A click on the window puts the prompt behind it.
    clickTheWindow();
    ASSERT_TRUE(WindowAtHand::waitUntil(
        [&] {
            return person_->activeTitle() == kWindowTitle &&
                   stacksAbove(stackingTitles(display_->name()), kWindowTitle, kApprovalTitle);
        },
        10s))
        << "active: " << person_->activeTitle() << "; stack: " << joined(stackingTitles(display_->name()));
    EXPECT_TRUE(person_->shows(kApprovalPattern));
    shoot("01-prompt-behind-the-window");

    // The window leads back to it: its row opens the sheet, which lists it.
    at_->clickOn("push button", waitingRow);
    at_->reach("heading", "Activity & Approvals");
    at_->reach("label", std::string(WaitingPromptsProjection::heading));
    at_->reach("label", "Rate limit check");
    at_->reach("label", "Waiting for your approval in its prompt.");
    shoot("02-listed-in-activity");

    // "Show prompt" brings it to the front asking for attention, and leaves the keyboard
    // with the window; it stays unanswered, and the owner's click gives it the keyboard.
    at_->clickOn("push button", std::string(WaitingPromptsProjection::bringForwardButton));
    const std::uint32_t prompt = person_->windowOf(kApprovalPattern);
    apptest::ManagedWindows managed(display_->name());
    ASSERT_TRUE(WindowAtHand::waitUntil(
        [&] {
            return stacksAbove(stackingTitles(display_->name()), kApprovalTitle, kWindowTitle) &&
                   managed.asksForAttention(prompt);
        },
        10s))
        << "active: " << person_->activeTitle() << "; stack: " << joined(stackingTitles(display_->name()))
        << notes();
    EXPECT_EQ(person_->activeTitle(), kWindowTitle);
    shoot("03-brought-to-the-front");
    EXPECT_TRUE(person_->shows(kApprovalPattern));
    EXPECT_FALSE(agent_->receive(500ms).is_object()) << "the agent was answered";
    EXPECT_TRUE(server_.requests().empty());
    at_->clickOn("label", kApprovalTitle);
    EXPECT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == kApprovalTitle; },
                                        10s))
        << person_->activeTitle();
    EXPECT_TRUE(person_->shows(kApprovalPattern));

    // Settings > Support counts it too.
    clickTheWindow();
    hands_->key("Escape");
    at_->clickOn("push button", "Account menu");
    hands_->key("Return");
    at_->reach("heading", "Settings");
    at_->clickOn("push button", "Support. How to reach us, and what we can and cannot see.",
                 at_->reach("panel", "Settings sections"));
    at_->reach("panel",
               "Waiting for you, 1 request, Receipts and approvals are reviewed in Activity & "
               "Approvals, on this computer.",
               at_->reach("heading", "Support"));
    shoot("04-support-counts-it");
    // Enrolled clients stands above Support in the list, which a small screen scrolled down.
    const Accessible sections = at_->reach("panel", "Settings sections");
    hands_->scroll(sections, -15);
    at_->clickOn("push button",
                 "Enrolled clients. Which agents are named in an approval prompt, and which may "
                 "act without one.",
                 sections);
    std::this_thread::sleep_for(1s);
    shoot("05-enrolled-clients");
    at_->typeInto("Client name", "Shot agent");
    at_->clickOn("push button", "Enroll\u2026");
    at_->reach("filler", "Install snippet");
    shoot("06-issued-snippet");
    hands_->key("Escape");
    hands_->key("Escape");

    // Answered in the prompt itself, it leaves the window's count.
    ASSERT_TRUE(person_->answer(kApprovalPattern, "", "alt+d")) << notes();
    const json denied = agent_->receive(60s);
    ASSERT_TRUE(denied.is_object()) << notes();
    EXPECT_EQ(denied.at("result").at("isError"), true);
    EXPECT_TRUE(WindowAtHand::waitUntil(
        [&] { return !at_->startingWith("push button", "Pending approvals").has_value(); }, 20s))
        << desktop_->describe();
    EXPECT_TRUE(server_.requests().empty());
}

// A `quorvane --run` killed while its approval is on screen (its prompt goes with it), then
// another command's run to its end: the Activity sheet lists each as one request on a line of
// its own, the killed one at once as its caller having stopped waiting under the request code
// its approval showed, and so again once the next run's start closed it, the finished one by
// what it came to, and the window's counts agree.
TEST_P(WaitingPromptOnDisplay, ARunKilledAtItsApprovalReadsAsItsCallerGoneOnALineOfItsOwn) {
    MetadataStore(installed_->metadata(), 30).update([](QuorvaneMetadata& document) {
        // The token may be handed to a command of the project as GITHUB_TOKEN.
        document.runtimeInjectionAuthorizations.push_back(
            {fixedID(7), fixedID(4), fixedID(1), fixedID(2),
             "GITHUB_TOKEN", platform::SystemClock::shared().now()});
    });
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    hands_->key("ctrl+2");
    at_->clickOnStarting("push button", "Activity", 20s);
    at_->reach("heading", "Activity & Approvals");

    // The first run asks; while its approval is on screen the sheet, which reads the
    // receipt log every second, lists no line of it: it is under way.
    ProgramRun& interrupted = startRun({"GITHUB_TOKEN"});
    ASSERT_TRUE(person_->soonShown(kApprovalPattern)) << notes();
    const ShownRequest interruptedRequest = shownRequest();
    ASSERT_EQ(interruptedRequest.code.size(), 7u);
    ASSERT_EQ(interruptedRequest.digest.size(), 16u);
    const std::string interruptedCode = interruptedRequest.named();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(runRows().empty()) << desktop_->describe();
    shoot("run-01-approval-on-screen");

    // The run is killed, its prompt with it.
    ASSERT_EQ(::kill(interrupted.pid(), SIGKILL), 0);
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(interrupted.finish(10s), -1) << "the run outlived its kill";
    // The sheet says so at once, under the code its approval showed.
    ASSERT_TRUE(WindowAtHand::waitUntil(
        [&] { return startingWith(runRows(), kStoppedWaiting + interruptedCode + ".") == 1; },
        WindowAtHand::lookLimit))
        << desktop_->describe() << notes();
    const auto shown = std::chrono::steady_clock::now() - closed;
    std::cerr << "caller stopped waiting on the sheet "
              << std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()
              << " ms after the kill\n";
    EXPECT_FALSE(person_->shows(kApprovalPattern));
    EXPECT_EQ(runRows().size(), 1u) << desktop_->describe();
    at_->reach("push button", "Activity, 1 event");
    // Nothing counts it as waiting for the owner, though the log still holds it open.
    {
        const QuorvaneMetadata document = MetadataStore(installed_->metadata(), 30).load();
        const auto invocations = ReceiptStore(installed_->metadata(), {}, false).invocations();
        ASSERT_EQ(invocations.size(), 1u);
        EXPECT_FALSE(invocations.front().terminal());
        EXPECT_TRUE(invocations.front().abandoned);
        EXPECT_TRUE(invocations.front().callerStoppedWaiting());
        const ActivityProjection activity(document, invocations,
                                          platform::SystemClock::shared().now());
        EXPECT_EQ(activity.receipts.size(), 1u);
        EXPECT_TRUE(activity.pendingApprovals.empty());
    }
    shoot("run-02-interrupted");

    // Another command goes through to its end.
    ProgramRun& finished = startRun({"GITHUB_TOKEN", "HOME"});
    ASSERT_TRUE(person_->soonShown(kApprovalPattern)) << notes();
    const ShownRequest finishedRequest = shownRequest();
    ASSERT_EQ(finishedRequest.code.size(), 7u);
    EXPECT_NE(finishedRequest.code, interruptedRequest.code);
    ASSERT_TRUE(person_->answer(kApprovalPattern, "", "alt+a")) << notes();
    ASSERT_TRUE(person_->soonShown(kPassphrasePattern)) << notes();
    ASSERT_TRUE(person_->answer(kPassphrasePattern, kPassphrase, "Return")) << notes();
    ASSERT_EQ(finished.finish(), 0) << notes();
    EXPECT_EQ(finished.output(),
              kCredential + "\n" + (installed_->root() / "home").string() + "\n");

    // Two lines, each its own request's: the killed one now by what the next start recorded of
    // it, its caller having stopped waiting.
    ASSERT_TRUE(WindowAtHand::waitUntil(
        [&] { return startingWith(runRows(), kDelivered) == 1; }, 20s))
        << desktop_->describe() << notes();
    const std::vector<std::string> rows = runRows();
    EXPECT_EQ(rows.size(), 2u) << desktop_->describe();
    EXPECT_EQ(startingWith(rows, kRun + std::string(ReceiptLine::callerLeftTitle) + ", " +
                                     std::string(OwnerApproval::callerLeftRecord)),
              1u)
        << desktop_->describe();
    EXPECT_EQ(startingWith(rows, kRun + std::string(ReceiptLine::neverFinishedTitle)), 0u)
        << desktop_->describe();
    shoot("run-03-after-the-next-run");

    // Behind the lines: each audit line names its own request, whose receipts carry the
    // code its approval showed.
    const std::vector<DurableReceipt> receipts = receiptLines();
    std::map<std::string, UUID> requestOfCode;
    for (const DurableReceipt& receipt : receipts) {
        requestOfCode.emplace(receipt.requestDigest.substr(0, 16), receipt.correlationID);
    }
    ASSERT_EQ(requestOfCode.size(), 2u);
    const UUID first = requestOfCode.at(interruptedRequest.digest);
    const UUID second = requestOfCode.at(finishedRequest.digest);
    std::vector<std::pair<UUID, AuditDecision>> logged;
    for (const DurableReceipt& receipt : receipts) {
        logged.emplace_back(receipt.correlationID, receipt.decision);
    }
    // The next run's start closed the one its process left open, as its caller gone.
    EXPECT_EQ(logged, (std::vector<std::pair<UUID, AuditDecision>>{
                          {first, AuditDecision::pending},
                          {first, AuditDecision::runtimeDenied},
                          {second, AuditDecision::pending},
                          {second, AuditDecision::approved},
                          {second, AuditDecision::approved},
                          {second, AuditDecision::runtimeDelivered}}));
    for (const DurableReceipt& receipt : receipts) {
        EXPECT_EQ(receipt.result.find("result is unknown"), std::string::npos) << receipt.result;
    }
    const QuorvaneMetadata document = MetadataStore(installed_->metadata(), 30).load();
    const auto invocations = ReceiptStore(installed_->metadata(), {}, false).invocations();
    std::vector<std::pair<std::optional<UUID>, std::string_view>> listed;
    for (const AuditEvent* event : listedReceipts(document.audit, invocations)) {
        listed.emplace_back(event->correlationID, ReceiptLine(*event).statusTitle());
    }
    EXPECT_EQ(listed, (std::vector<std::pair<std::optional<UUID>, std::string_view>>{
                          {first, ReceiptLine::callerLeftTitle},
                          {second, "Delivered to a local process"}}));
    const ProjectsLandingProjection landing(document, invocations);
    ASSERT_EQ(landing.projects().size(), 1u);
    EXPECT_EQ(landing.projects().front().receiptCount, 2);

    // The window counts two requests wherever it shows a count: the sidebar, the Vault's
    // activity, the project's card and its environment's.
    hands_->key("Escape");
    at_->reach("push button", "Activity, 2 events");
    at_->clickOn("push button", "Vault mode");
    at_->reach("filler", "General activity, 2");
    shoot("run-04-vault-activity");
    at_->clickOn("push button", "Projects mode");
    at_->clickOnStarting("push button", "Website, ", 30s);
    at_->reach("panel", "Receipts: 2. Locally recorded decisions in this project");
    EXPECT_FALSE(at_->startingWith("panel", "Pending")) << desktop_->describe();
    shoot("run-05-project");
    at_->reach("panel", "Receipts: 2. Locally recorded decisions naming this environment",
               at_->reach("label", "Environments"));
    shoot("run-06-environment");
}

INSTANTIATE_TEST_SUITE_P(Screens, WaitingPromptOnDisplay, ::testing::Values("1024x640", "1440x900"));

}  // namespace waiting_prompt_on_display_tests
}  // namespace quorvane
