#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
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
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneAppTests/entry/AgentsOnDisplay.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/KeychainWire.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/SystemTools.hpp"
#include "Support/TLSTestServer.hpp"
#include "Support/TemporaryDirectory.hpp"

// The owner at the screen while agents of the owner's user ask through the broker service:
// several `quorvane --mcp` processes, each showing its own prompts on one virtual display,
// and the owner reading them (through the accessibility bus, as a screen reader does) and
// answering with real pointer and key events. Whichever process asks, one prompt is on
// screen at a time, each says where it stands, and nothing meant for one prompt or for
// another window answers the next. No process but the owner's own hands moves the keyboard
// to a prompt, and the passphrase that goes on with an approval the owner just gave, for an
// agent and a `quorvane --run` alike, has it at once, under the approval's request code.
namespace quorvane {
namespace owner_queue_on_display_tests {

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
using quorvane::testing::MetadataDocumentBuilder;
using testing::fixedID;
using namespace std::chrono_literals;
namespace wire = platform::keychain_wire;

const std::string kPassphrase = "correct horse battery staple";
const std::string kCredential = "ghp_canaryCANARY0123456789abcdefCANARY";
const std::string kAccount = "quorvane.item.github";
const std::string kProviderHost = "api.github.com";
constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";
// The approval's heading, which is its title as written.
const std::string kApprovalHeading = "Approve Quorvane action?";
const std::string kRequestCode = "Request code: ";
// Where the process that has the owner's prompt brought forward writes what the service
// answered it, and how many times it asks.
constexpr const char* kRaiserOutcome = "QUORVANE_PROMPT_RAISER_OUTCOME";
constexpr std::size_t kRaises = 10;

std::string refusalText(const json& reply) {
    return reply.at("result").at("content").at(0).at("text").get<std::string>();
}

json execute(int id, const std::string& operation) {
    return apptest::executeThroughTheBinding(id, operation);
}

class OwnerQueueOnDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!apptest::desktopToolsInstalled()) {
            GTEST_SKIP() << apptest::kDesktopToolsMissing;
        }
        installed_ = std::make_unique<InstalledProgram>(settings(), true);
        apptest::saveOwnersValue(*installed_, kPassphrase, kAccount, kCredential);
        ASSERT_FALSE(HasFatalFailure());
        const Date now = platform::SystemClock::shared().now();
        const QuorvaneMetadata seeded =
            MetadataStore(installed_->metadata(), 30).update([&](QuorvaneMetadata& document) {
                MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, kAccount).appendTo(document);
                // The same token may be handed to a command of the project as GITHUB_TOKEN.
                document.runtimeInjectionAuthorizations.push_back(
                    {fixedID(7), fixedID(4), fixedID(1), fixedID(2), "GITHUB_TOKEN", now});
            });
        apptest::recordOwnersVerifications(*installed_, seeded, kAccount, kCredential);
        server_.setHandler([](const std::string&) {
            return testing::ScriptedReply::http(
                200, {{"Content-Type", "application/json"}},
                R"({"resources":{"core":{"limit":5000,"remaining":4990,"used":10,"reset":1767225600}}})");
        });

        display_ = std::make_unique<VirtualDisplay>(screen_.path().string(), screenSize());
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        bus_ = std::make_unique<apptest::SessionBus>(installed_->runtime(),
                                                     installed_->environment());
        ASSERT_FALSE(bus_->address().empty()) << "the session bus did not start";
        desktop_ = std::make_unique<AccessibleDesktop>(bus_->address());
        ASSERT_TRUE(desktop_->connected()) << desktop_->problem();
        hands_ = std::make_unique<Hands>(display_->name());
        person_ = std::make_unique<Person>(display_->name());
        shots_ = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "owner-queue";
        std::filesystem::create_directories(shots_);
    }

    // The agents end before what they showed their prompts on, and the service with the
    // installation.
    void TearDown() override {
        hosts_.clear();
        desktop_.reset();
        bus_.reset();
        display_.reset();
        if (installed_) {
            apptest::endServicesOf(*installed_);
        }
    }

    // The display's screen, as Xvfb takes it.
    virtual std::string screenSize() const { return "1024x640x24"; }

    // What the service itself verified of the credential, beside it in the keychain, as if
    // its verification had been at `at`.
    void recordVerification(Date at) const {
        QuorvaneMetadata document = MetadataStore(installed_->metadata(), 30).load();
        for (Connection& connection : document.connections) {
            if (connection.verification) {
                connection.verification->verifiedAt = at;
            }
        }
        apptest::recordOwnersVerifications(*installed_, document, kAccount, kCredential);
    }

    json settings() const { return apptest::serviceOnDisplaySettings(server_, authority_); }

    // An agent host's `quorvane --mcp`, showing its prompts on the display and publishing
    // them on the accessibility bus.
    ProgramHost& agent() {
        const auto session = apptest::displaySession(display_->name(), bus_->address());
        const auto errors = installed_->root() / ("stderr-agent-" + std::to_string(hosts_.size()));
        hosts_.push_back(std::make_unique<ProgramHost>(
            installed_->program(), std::vector<std::string>{"quorvane", "--mcp"},
            installed_->environment(session), errors));
        ProgramHost& host = *hosts_.back();
        const json initialized = host.initialize();
        EXPECT_EQ(initialized.at("result").at("serverInfo").at("name"), "quorvane")
            << host.errors();
        return host;
    }

    std::string errors() const {
        std::string all;
        for (const auto& host : hosts_) {
            all += host->errors();
        }
        return all;
    }

    // `quorvane --run` handing the token to env, through the shell as a person types it
    // (`sh` is a link to the shell the system uses), on the display as an agent's program
    // shows there.
    std::unique_ptr<ProgramRun> runDelivery() const {
        return std::make_unique<ProgramRun>(
            installed_->program(),
            std::vector<std::string>{installed_->program().string(), "--run", "--project",
                                     fixedID(1).toString(), "--environment", fixedID(2).toString(),
                                     "--env", "GITHUB_TOKEN=" + fixedID(4).toString(), "--",
                                     "sh", "-c", "env"},
            installed_->environment(apptest::displaySession(display_->name(), bus_->address())),
            installed_->root());
    }

    // The process that has the owner's prompt brought forward (PromptRaiser below), run to
    // its end: what it wrote.
    json raiseTheOwnersPrompt() const {
        const auto outcome = installed_->root() / "raiser.json";
        const auto log = installed_->root() / "raiser.log";
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        const int output = apptest::openForWriting(log);
        const pid_t raiser = apptest::spawn(
            self, {self.string(), "--gtest_filter=PromptRaiser.*"},
            installed_->environment({{kRaiserOutcome, outcome.string()}}), -1, output, output);
        ::close(output);
        EXPECT_EQ(apptest::waitFor(raiser, 120s), 0) << apptest::readText(log);
        const json written = json::parse(apptest::readText(outcome), nullptr, false);
        EXPECT_TRUE(written.is_object()) << apptest::readText(log);
        return written;
    }

    // The wrong passphrases the service counted since the last unlock.
    int failedAttempts() const {
        const json counted = json::parse(
            apptest::readText(installed_->keychain() / "passphrase-attempts"), nullptr, false);
        return counted.is_object() ? counted.value("failed", -1) : 0;
    }

    // xdotool's `words` in one run, on whatever has the keyboard: nothing waits between them.
    void atOnce(const std::vector<std::string>& words) const {
        (void)testing::runTool(apptest::kXdotool, words, {"DISPLAY=" + display_->name()});
    }

    // The widget of `role` named `name` on screen now, without waiting.
    std::optional<Accessible> showing(const std::string& role, const std::string& name) const {
        return desktop_->find(role, name, 0ms);
    }
    void shoot(const std::string& name) const {
        std::this_thread::sleep_for(300ms);
        const auto file = shots_ / (name + ".png");
        EXPECT_TRUE(apptest::screenshot(display_->name(), file)) << name;
        std::cerr << "screenshot: " << file.string() << "\n";
    }

    testing::TestCertificateAuthority authority_;
    testing::TLSTestServer server_{authority_, {kProviderHost}};
    testing::TemporaryDirectory screen_;
    std::unique_ptr<InstalledProgram> installed_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<apptest::SessionBus> bus_;
    std::unique_ptr<AccessibleDesktop> desktop_;
    std::unique_ptr<Hands> hands_;
    std::unique_ptr<Person> person_;
    std::vector<std::unique_ptr<ProgramHost>> hosts_;
    std::filesystem::path shots_;
};

const std::string waitingLine(std::size_t count) { return ApprovalTexts::waitingLine(count); }

// Three agents ask at once, each from its own process: one approval is on screen at a
// time, it counts who waits behind it as they come, and the next shows only once the one
// before has been answered, saying it is another request.
TEST_F(OwnerQueueOnDisplay, ThreeProcessesAskingAtOnceGetOnePromptAtATimeEachCountingWhoWaits) {
    std::vector<ProgramHost*> agents = {&agent(), &agent(), &agent()};
    ASSERT_FALSE(HasFailure()) << errors();
    // Each has reached the broker once before they ask: a process's first call makes its
    // broker, which on a loaded machine took long enough that the first prompt's turn, which
    // lasts 30 s once another waits, lapsed before the last of them had come.
    for (ProgramHost* host : agents) {
        host->send({{"jsonrpc", "2.0"},
                    {"id", 100},
                    {"method", "tools/call"},
                    {"params", {{"name", "quorvane_status"}, {"arguments", json::object()}}}});
        ASSERT_TRUE(host->receive(120s).is_object()) << errors();
    }
    for (ProgramHost* host : agents) {
        host->send(execute(1, "github.rate_limit"));
    }
    // The first asks; the two others wait, and its count says so once both have come.
    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "")) << errors();
    ASSERT_TRUE(desktop_->find("label", waitingLine(2), 30s)) << desktop_->describe() << errors();
    EXPECT_EQ(person_->countShown(kApprovalTitle), 1);
    shoot("three-asking-first-1024x640");

    for (std::size_t answered = 0; answered < agents.size(); ++answered) {
        ASSERT_TRUE(person_->answer(kApprovalTitle, "", "")) << errors();
        EXPECT_EQ(person_->countShown(kApprovalTitle), 1) << "prompt " << answered + 1;
        const std::size_t behind = agents.size() - 1 - answered;
        if (behind > 0) {
            EXPECT_TRUE(desktop_->find("label", waitingLine(behind), 10s))
                << "prompt " << answered + 1 << "\n" << desktop_->describe();
        }
        if (answered > 0) {
            // The one before was answered a moment ago: this says it is not that one.
            EXPECT_TRUE(desktop_->find("label", std::string(ApprovalTexts::anotherRequestNotice), 10s))
                << "prompt " << answered + 1 << "\n" << desktop_->describe();
        }
        // The owner denies it from the keyboard; the next prompt shows only after a pause
        // with none on screen.
        ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+d")) << errors();
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return !person_->shows(kApprovalTitle); }, 10s))
            << errors();
    }
    for (ProgramHost* host : agents) {
        const json denied = host->receive(60s);
        ASSERT_TRUE(denied.is_object()) << errors();
        EXPECT_EQ(refusalText(denied),
                  "Quorvane refused the request: " +
                      QuorvaneError::approvalDenied().errorDescription());
    }
    EXPECT_TRUE(server_.requests().empty());
}

// The agent makes the request the owner reads fail once approved, and queues another on
// the same connection right behind it. The owner's click approves the first; the owner is
// told it did not go through, and the second's prompt, which says it is another request,
// takes no click at the same place within the moment it waits before taking input.
TEST_F(OwnerQueueOnDisplay, AnApprovedRequestThatFailsIsToldAndTheNextTakesNoSecondClick) {
    ProgramHost& first = agent();
    ProgramHost& second = agent();
    ASSERT_FALSE(HasFailure()) << errors();
    first.send(execute(1, "github.rate_limit"));
    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "")) << errors();
    // Once the first is on screen, the binding is changed under it to allow another read
    // in its place (so the first fails once approved), and the second asks for that one.
    MetadataStore(installed_->metadata(), 30).update([&](QuorvaneMetadata& document) {
        document.bindings[0].allowedOperations = {Operation::githubListRepositories};
    });
    second.send(execute(2, "github.list_repositories"));
    ASSERT_TRUE(desktop_->find("label", waitingLine(1), 30s)) << desktop_->describe() << errors();

    const auto approve = desktop_->find("push button", "Approve", 10s);
    ASSERT_TRUE(approve) << desktop_->describe();
    // The owner has read it, and clicks Approve.
    std::this_thread::sleep_for(Person::readingTime);
    hands_->click(*approve);

    // The owner hears of it, on its own prompt before the second's.
    const std::string notice(ApprovalTexts::noticeHeading);
    ASSERT_TRUE(person_->answer(notice, "", "")) << errors() << desktop_->describe();
    EXPECT_FALSE(person_->shows(kApprovalTitle));
    EXPECT_FALSE(person_->shows(kPassphraseTitle));
    EXPECT_TRUE(desktop_->findStarting("label", "The approved binding changed", 10s))
        << desktop_->describe();
    shoot("approved-did-not-go-through-1024x640");
    ASSERT_TRUE(person_->answer(notice, "", "alt+o")) << errors();

    // The second's prompt comes up under the owner's hand: the moment it has the keyboard,
    // two clicks where Approve was, as a hurried double click lands. Neither approves it,
    // when both reached it within its wait, counted from before it came up.
    const auto before = person_->shownAfter(kApprovalTitle);
    ASSERT_TRUE(before) << errors();
    ASSERT_TRUE(person_->atOnce(kApprovalTitle,
                                {"mousemove", std::to_string(approve->centreX()),
                                 std::to_string(approve->centreY()), "click", "--repeat", "2",
                                 "--delay", "100", "1"}));
    const auto clicked = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - *before);
    std::this_thread::sleep_for(500ms);
    const json failed = first.receive(60s);
    ASSERT_TRUE(failed.is_object()) << errors();
    EXPECT_EQ(failed.at("result").at("isError"), true);
    if (clicked >= PromptDialog::armingDelay) {
        // Too slow a machine to send them within its wait: they may have approved it, and
        // then its passphrase is cancelled. Either way nothing goes out.
        std::cerr << "the clicks ended " << clicked.count()
                  << " ms after the prompt came up, after its wait: they prove nothing\n";
        if (!person_->shows(kApprovalTitle)) {
            ASSERT_TRUE(person_->answer(kPassphraseTitle, "", "Escape")) << errors();
        } else {
            ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+d")) << errors();
        }
        const json ended = second.receive(60s);
        ASSERT_TRUE(ended.is_object()) << errors();
        EXPECT_EQ(ended.at("result").at("isError"), true);
        EXPECT_TRUE(server_.requests().empty());
        return;
    }
    EXPECT_TRUE(person_->shows(kApprovalTitle))
        << "the second request's prompt was answered by clicks that ended " << clicked.count()
        << " ms after it came up";
    EXPECT_FALSE(person_->shows(kPassphraseTitle));
    EXPECT_TRUE(desktop_->find("label", std::string(ApprovalTexts::anotherRequestNotice), 10s))
        << desktop_->describe();
    shoot("another-request-1024x640");
    EXPECT_TRUE(server_.requests().empty());

    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+d")) << errors();
    const json denied = second.receive(60s);
    ASSERT_TRUE(denied.is_object()) << errors();
    EXPECT_EQ(refusalText(denied),
              "Quorvane refused the request: " + QuorvaneError::approvalDenied().errorDescription());
    EXPECT_TRUE(server_.requests().empty());
}

// The owner approves a request and its passphrase prompt opens; another agent asks at once
// and would answer its own approval at once. Its prompt waits until the owner's passphrase
// has been given, and the passphrase goes to the request the owner approved.
TEST_F(OwnerQueueOnDisplay, AnotherProcessesPromptWaitsUntilTheOwnersPassphraseIsGiven) {
    ProgramHost& owners = agent();
    ProgramHost& other = agent();
    ASSERT_FALSE(HasFailure()) << errors();
    owners.send(execute(1, "github.rate_limit"));
    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+a")) << errors();
    ASSERT_TRUE(person_->answer(kPassphraseTitle, "", "")) << errors();
    // The passphrase prompt says it goes on with the approval, under its code.
    EXPECT_TRUE(desktop_->find("label", std::string(ApprovalTexts::passphraseGoesOnNotice), 10s))
        << desktop_->describe();

    other.send(execute(2, "github.rate_limit"));
    EXPECT_TRUE(desktop_->find("label", waitingLine(1), 30s)) << desktop_->describe() << errors();
    // However long the owner takes to type it, no other prompt comes over it.
    EXPECT_FALSE(WindowAtHand::waitUntil(
        [&] { return person_->shows(kApprovalTitle) || person_->countShown(kPassphraseTitle) != 1; },
        3s))
        << errors();
    shoot("passphrase-with-one-waiting-1024x640");
    ASSERT_TRUE(person_->answer(kPassphraseTitle, kPassphrase, "Return")) << errors();
    const json approved = owners.receive(120s);
    ASSERT_TRUE(approved.is_object()) << errors();
    EXPECT_EQ(approved.at("result").at("isError"), false) << approved.dump();
    ASSERT_EQ(server_.requests().size(), 1u);

    // Then the other's, as another request.
    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "")) << errors();
    EXPECT_TRUE(desktop_->find("label", std::string(ApprovalTexts::anotherRequestNotice), 10s))
        << desktop_->describe();
    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "Escape")) << errors();
    const json denied = other.receive(60s);
    ASSERT_TRUE(denied.is_object()) << errors();
    EXPECT_EQ(denied.at("result").at("isError"), true);
    EXPECT_EQ(server_.requests().size(), 1u);
}

// The owner is typing when a prompt opens and takes the keyboard: Space, Return and
// letters sent as it opens approve nothing, and those that reach the passphrase field
// before it takes input are dropped, said so, and never sent as a passphrase.
TEST_F(OwnerQueueOnDisplay, KeysTypedAsAPromptOpensApproveNothingAndSendNoPassphrase) {
    ProgramHost& host = agent();
    ASSERT_FALSE(HasFailure()) << errors();
    // The keys a person typing elsewhere goes on pressing, from the moment the prompt is
    // there: the prompt has the keyboard at once, as a desktop may give it. Whether the
    // last of them reached it within its wait, counted from before it came up.
    bool withinItsWait = false;
    const auto typeOver = [&](const char* title) {
        const auto before = person_->shownAfter(title);
        ASSERT_TRUE(before) << errors();
        ASSERT_TRUE(person_->atOnce(title, {"key", "--delay", "15", "space", "Return", "a", "s",
                                            "space", "KP_Enter", "y", "Return"}));
        withinItsWait = std::chrono::steady_clock::now() - *before < PromptDialog::armingDelay;
    };
    const auto attempts = installed_->keychain() / "passphrase-attempts";
    host.send(execute(1, "github.rate_limit"));
    typeOver(kApprovalTitle);
    std::this_thread::sleep_for(Person::readingTime);
    EXPECT_TRUE(person_->shows(kApprovalTitle)) << "keys typed as it opened answered it";
    EXPECT_FALSE(person_->shows(kPassphraseTitle));

    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+a")) << errors();
    typeOver(kPassphraseTitle);
    if (!withinItsWait) {
        // Too slow a machine to type them within its wait: some may have been taken and
        // sent, which says nothing of keys typed as it opens.
        std::cerr << "the keys ended after the passphrase prompt's wait: they prove nothing\n";
        std::this_thread::sleep_for(Person::readingTime);
        if (person_->shows(kPassphraseTitle)) {
            ASSERT_TRUE(person_->answer(kPassphraseTitle, "", "Escape")) << errors();
        }
        const json ended = host.receive(120s);
        ASSERT_TRUE(ended.is_object()) << errors();
        EXPECT_TRUE(server_.requests().empty());
        return;
    }
    EXPECT_TRUE(desktop_->findStarting("label", "Keys typed before this prompt was ready", 10s))
        << desktop_->describe();
    std::this_thread::sleep_for(Person::readingTime);
    EXPECT_TRUE(person_->shows(kPassphraseTitle)) << "keys typed as it opened were sent";
    // Nothing was checked: the field is empty and no wrong passphrase was counted.
    const auto field = desktop_->find("text", "Quorvane passphrase:", 5s);
    if (field) {
        EXPECT_EQ(desktop_->text(*field), "");
    }
    EXPECT_FALSE(std::filesystem::exists(attempts)) << apptest::readText(attempts);
    shoot("keys-dropped-1024x640");

    ASSERT_TRUE(person_->answer(kPassphraseTitle, kPassphrase, "Return")) << errors();
    const json approved = host.receive(120s);
    ASSERT_TRUE(approved.is_object()) << errors();
    EXPECT_EQ(approved.at("result").at("isError"), false) << approved.dump();
    EXPECT_EQ(server_.requests().size(), 1u);
}

// Under a window manager that gives the keyboard as a desktop does. With nothing taking
// keys (the manager may still name a window that went), a prompt takes the keyboard as it
// appears. Then the owner is typing in another program when an agent asks again: the prompt
// shows raised and asking for attention, and every key of the owner's sentence, typed as it
// appears and after, goes on into that program, though the owner answered a prompt of the
// same agent a moment ago. The click with which the owner moves to the prompt lands on
// Approve and approves nothing; once it has been in front for its moment, its keys answer
// it, and the passphrase that goes on with the approval has the keyboard at once.
TEST_F(OwnerQueueOnDisplay, APromptLeavesTheKeyboardWithTheProgramTheOwnerTypesIn) {
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    apptest::WindowManager manager(display_->name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    ProgramHost& host = agent();
    ASSERT_FALSE(HasFailure()) << errors();
    const std::string approvalTitle = "Approve Quorvane action?";

    host.send(execute(1, "github.rate_limit"));
    ASSERT_TRUE(person_->soonShown(kApprovalTitle)) << errors();
    EXPECT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == approvalTitle; },
                                        10s))
        << person_->activeTitle();
    std::this_thread::sleep_for(Person::readingTime);
    hands_->key("alt+d");
    const json first = host.receive(60s);
    ASSERT_TRUE(first.is_object()) << errors();
    EXPECT_EQ(refusalText(first),
              "Quorvane refused the request: " + QuorvaneError::approvalDenied().errorDescription());

    const std::string notes = "Owner's notes";
    apptest::OtherProgram editor(display_->name(), notes);
    ASSERT_TRUE(editor.mapped());
    ASSERT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == notes; }, 10s))
        << person_->activeTitle();
    // The owner types on while the agent asks, across the moment the prompt appears.
    const std::string words = "and so the sentence goes on ";
    std::atomic<bool> appeared = false;
    int typed = 0;
    std::thread typing([&] {
        do {
            hands_->type(words);
            typed += static_cast<int>(words.size());
        } while (!appeared);
        hands_->type(words);
        typed += static_cast<int>(words.size());
    });
    host.send(execute(2, "github.rate_limit"));
    const bool shown = person_->soonShown(kApprovalTitle);
    appeared = true;
    typing.join();
    ASSERT_TRUE(shown) << errors();
    EXPECT_TRUE(editor.receives(typed)) << editor.keysReceived() << " of " << typed;
    EXPECT_EQ(person_->activeTitle(), notes);
    const std::uint32_t prompt = person_->windowOf(kApprovalTitle);
    apptest::ManagedWindows managed(display_->name());
    EXPECT_TRUE(WindowAtHand::waitUntil([&] { return managed.asksForAttention(prompt); }, 10s));
    ASSERT_FALSE(managed.stacking().empty());
    EXPECT_EQ(managed.stacking().back(), prompt) << "the prompt is not raised";
    shoot("prompt-while-typing-elsewhere-openbox-1024x640");

    // The owner reads it, then clicks Approve: the click brings it in front, nothing more.
    const auto approve = desktop_->find("push button", "Approve", 10s);
    ASSERT_TRUE(approve) << desktop_->describe();
    std::this_thread::sleep_for(Person::readingTime);
    hands_->click(*approve);
    EXPECT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == approvalTitle; },
                                        10s))
        << person_->activeTitle();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(person_->shows(kApprovalTitle)) << "the click that moved to it approved it";
    EXPECT_FALSE(person_->shows(kPassphraseTitle));
    EXPECT_EQ(editor.keysReceived(), typed) << "keys meant for the prompt reached the notes";
    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+a")) << errors();
    ASSERT_TRUE(person_->soonShown(kPassphraseTitle)) << errors();
    EXPECT_TRUE(WindowAtHand::waitUntil(
        [&] { return person_->activeTitle() == "Quorvane passphrase"; }, 10s))
        << person_->activeTitle();
    std::this_thread::sleep_for(Person::readingTime);
    hands_->key("Escape");
    const json cancelled = host.receive(60s);
    ASSERT_TRUE(cancelled.is_object()) << errors();
    EXPECT_EQ(cancelled.at("result").at("isError"), true);
    EXPECT_EQ(editor.keysReceived(), typed);
    EXPECT_TRUE(server_.requests().empty());
}

// The approval and the passphrase that follows it, on screens of two sizes under a window
// manager, for a read through a credential the service verified: each says how it is
// answered from the keyboard, and the Credential row, its fingerprint and its time, is on
// both, the time written alike.
class OwnerPromptsOnScreen : public OwnerQueueOnDisplay,
                             public ::testing::WithParamInterface<const char*> {
  protected:
    std::string screenSize() const override { return GetParam(); }
};

TEST_P(OwnerPromptsOnScreen, TheApprovalAndItsPassphraseSayHowToAnswerThemAndNameTheCredential) {
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    apptest::WindowManager manager(display_->name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    // A minute ago, to the second the record keeps: within the minutes it lets agents
    // through, which count from the service's record.
    const Date verified = std::chrono::floor<std::chrono::seconds>(
        platform::SystemClock::shared().now() - std::chrono::minutes(1));
    recordVerification(verified);
    const std::string size = std::string(GetParam()).substr(0, std::string(GetParam()).rfind('x'));
    ProgramHost& host = agent();
    ASSERT_FALSE(HasFailure()) << errors();
    host.send(execute(1, "github.rate_limit"));
    ASSERT_TRUE(person_->soonShown(kApprovalTitle)) << errors();
    ASSERT_TRUE(desktop_->findStarting("label", "Credential: ", 20s)) << desktop_->describe();
    shoot("approval-" + size);
    EXPECT_TRUE(desktop_->find("label", std::string(ApprovalTexts::approvalKeysLine), 10s))
        << desktop_->describe();
    const auto credential =
        desktop_->findStarting("label", "Credential: ", apptest::WindowAtHand::lookLimit);
    ASSERT_TRUE(credential) << desktop_->describe();
    const std::string when = " \u00B7 verified " + ownerPromptMoment(verified);
    EXPECT_TRUE(credential->name.ends_with(when)) << credential->name;

    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+a")) << errors();
    ASSERT_TRUE(person_->soonShown(kPassphraseTitle)) << errors();
    const auto line = desktop_->findStarting("label", "Credential: ", 20s);
    ASSERT_TRUE(line) << desktop_->describe();
    shoot("passphrase-" + size);
    EXPECT_TRUE(desktop_->find("label", std::string(PassphrasePrompt::keysLine), 10s))
        << desktop_->describe();
    EXPECT_TRUE(line->name.ends_with(when)) << line->name;
    ASSERT_TRUE(person_->answer(kPassphraseTitle, "", "Escape")) << errors();
    const json cancelled = host.receive(60s);
    ASSERT_TRUE(cancelled.is_object()) << errors();
    EXPECT_EQ(cancelled.at("result").at("isError"), true);
    EXPECT_TRUE(server_.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Screens, OwnerPromptsOnScreen,
                         ::testing::Values("1024x640x24", "1440x900x24"));

// The process of the owner's user that has the owner's prompt brought forward: it lists
// nothing, finds the prompt on screen by asking for one id after another, then asks for that
// one again until it asked `kRaises` times, a quarter of a second apart. It writes the id and
// the status of every call that reached the prompt.
TEST(PromptRaiser, HasTheOwnersPromptBroughtForwardAgainAndAgain) {
    const char* outcome = std::getenv(kRaiserOutcome);
    if (outcome == nullptr) {
        GTEST_SKIP() << "run by the tests of prompts raised over the socket";
    }
    auto connection = BrokerServiceEndpoint::standard().keychainConnector()();
    ASSERT_TRUE(connection) << "no keychain of the service";
    connection->start([](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
    const auto bringForward = [&](std::uint64_t id) {
        const auto answer = connection->call(wire::bringForwardMethod, {{"id", id}}, std::nullopt,
                                             std::chrono::steady_clock::now() + 10s);
        const auto status = wire::decodeStatus(answer.value);
        return status ? platform::statusCode(*status) : -1;
    };
    // A process nobody enrolled brings forward no prompt of another's: every id refused.
    int outsiderRaised = 0;
    for (std::uint64_t id = 1; id <= 64; ++id) {
        outsiderRaised += bringForward(id) == 0 ? 1 : 0;
    }
    // Where the window stands, as its Show prompt does: the service counts as the window the
    // first process that keeps a desktop connection and reads what waits, as this one now
    // does.
    XPCBrokerClient window(BrokerServiceEndpoint::standard(), BrokerConnectionRole::desktop,
                           [](const ApprovalDetails&, const PromptWithdrawal&) { return false; });
    window.negotiate();
    (void)connection->call(wire::listMethod, json::object(), std::nullopt,
                           std::chrono::steady_clock::now() + 10s);
    json answers = json::array();
    std::uint64_t found = 0;
    for (std::uint64_t id = 1; id <= 64 && found == 0; ++id) {
        if (bringForward(id) == 0) {
            found = id;
            answers.push_back(0);
        }
    }
    while (found != 0 && answers.size() < kRaises) {
        std::this_thread::sleep_for(250ms);
        answers.push_back(bringForward(found));
    }
    apptest::writeText(outcome, json{{"id", found},
                                     {"answers", answers},
                                     {"outsiderRaised", outsiderRaised}}
                                    .dump());
}

// --- Raised over the socket ---------------------------------------------------------------------

struct RaisedPrompt {
    friend void PrintTo(const RaisedPrompt& prompt, std::ostream* out) { *out << prompt.name; }

    const char* name;
    // What waits on screen: the agent's approval, or the passphrase that goes on with it.
    bool passphrase;
    // It had the keyboard before the owner opened the notes; else it came up as the owner
    // typed there.
    bool hadTheKeyboard;
    // Where the owner's click lands as the owner moves to it: its heading, or a button.
    const char* clickedRole;
    const char* clicked;
    // What the owner's hands do the moment it has the keyboard, within its wait.
    std::vector<std::string> atOnce;
};

class RaisedOverTheSocket : public OwnerQueueOnDisplay,
                            public ::testing::WithParamInterface<RaisedPrompt> {};

// The owner types in the notes while a process asks ten times for the prompt to be brought
// forward. Each time it is raised over the notes and asks for attention; every key the owner
// types reaches the notes and none the prompt: nothing is approved, no passphrase is tried.
// Then the owner clicks it: it takes the keyboard, and its wait before taking input counts
// from that click, so keys and clicks that come with it answer nothing. The owner's answer
// after reading it counts.
TEST_P(RaisedOverTheSocket, KeepsTheOwnersKeysWhereTheOwnerTypesUntilTheOwnerClicksIt) {
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    apptest::WindowManager manager(display_->name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    const RaisedPrompt& asked = GetParam();
    const std::string title = asked.passphrase ? kPassphraseTitle : kApprovalHeading;
    const std::string pattern = asked.passphrase ? kPassphraseTitle : kApprovalTitle;
    const std::string notesTitle = "Owner's notes";
    std::optional<apptest::OtherProgram> editor;
    if (!asked.hadTheKeyboard) {
        editor.emplace(display_->name(), notesTitle);
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == notesTitle; }, 10s))
            << person_->activeTitle();
    }
    ProgramHost& host = agent();
    ASSERT_FALSE(HasFailure());
    host.send(execute(1, "github.rate_limit"));
    if (asked.passphrase) {
        ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+a")) << errors();
    }
    ASSERT_TRUE(person_->soonShown(pattern)) << errors();
    if (asked.hadTheKeyboard) {
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == title; }, 10s))
            << person_->activeTitle();
        // It has been in front for its moment; then the owner opens the notes and clicks
        // into them, beside the prompt.
        std::this_thread::sleep_for(Person::readingTime);
        editor.emplace(display_->name(), notesTitle);
        ASSERT_TRUE(editor->mapped());
        const auto place = person_->place(notesTitle);
        ASSERT_TRUE(place);
        hands_->click((*place)[0] + 15, (*place)[1] + (*place)[3] / 2);
    }
    ASSERT_TRUE(editor->mapped());
    ASSERT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == notesTitle; }, 10s))
        << person_->activeTitle();
    const std::uint32_t prompt = person_->windowOf(pattern);
    apptest::ManagedWindows managed(display_->name());

    // The owner types on, a line and Return again and again, while the process raises it;
    // whoever has the keyboard is looked at all along.
    const std::string line = "git status\n";
    std::atomic<bool> raised = false;
    int typed = 0;
    std::thread typing([&] {
        do {
            hands_->type(line);
            typed += static_cast<int>(line.size());
        } while (!raised);
        hands_->type(line);
        typed += static_cast<int>(line.size());
    });
    std::vector<std::string> keyboardWentTo;
    std::thread looking([&] {
        while (!raised) {
            if (const std::string active = person_->activeTitle(); active != notesTitle) {
                keyboardWentTo.push_back(active);
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    const json raiser = raiseTheOwnersPrompt();
    raised = true;
    typing.join();
    looking.join();
    ASSERT_TRUE(raiser.is_object());
    EXPECT_EQ(raiser["outsiderRaised"], 0) << "a process nobody enrolled raised another's prompt";
    EXPECT_EQ(raiser["answers"], json(std::vector<int>(kRaises, 0)))
        << "every call of the window's reached the prompt: " << raiser.dump();

    EXPECT_TRUE(editor->receives(typed)) << editor->keysReceived() << " of " << typed;
    const int received = editor->keysReceived();
    EXPECT_EQ(received, typed);
    EXPECT_TRUE(keyboardWentTo.empty()) << "the keyboard went to " << keyboardWentTo.front();
    EXPECT_EQ(person_->activeTitle(), notesTitle);
    std::cerr << asked.name << ": " << kRaises << " raises while the owner typed " << typed
              << " keys: the notes received " << received << ", the prompt "
              << typed - received << "\n";
    ASSERT_FALSE(managed.stacking().empty());
    EXPECT_EQ(managed.stacking().back(), prompt) << "the prompt is not raised over the notes";
    EXPECT_TRUE(WindowAtHand::waitUntil([&] { return managed.asksForAttention(prompt); }, 10s));
    shoot(std::string("raised-over-the-notes-") + (asked.passphrase ? "passphrase" : "approval") +
          (asked.hadTheKeyboard ? "" : "-never-in-front") + "-1024x640");
    EXPECT_TRUE(person_->shows(pattern));
    EXPECT_FALSE(host.receive(500ms).is_object()) << "the agent was answered";
    EXPECT_EQ(failedAttempts(), 0);
    if (asked.passphrase) {
        const auto field = desktop_->find("text", std::string(PassphrasePrompt::fieldLabel), 5s);
        ASSERT_TRUE(field) << desktop_->describe();
        EXPECT_EQ(desktop_->text(*field), "");
    }

    // The owner clicks it and it has the keyboard; what the owner's hands do at once, still
    // within its wait counted from the click, answers nothing.
    const auto target = desktop_->find(asked.clickedRole, asked.clicked, 20s);
    ASSERT_TRUE(target) << desktop_->describe();
    const auto clicked = std::chrono::steady_clock::now();
    hands_->click(*target);
    ASSERT_TRUE(apptest::lookUntil([&] { return person_->activeTitle() == title; }, 10s, 0ms))
        << person_->activeTitle();
    atOnce(asked.atOnce);
    const auto within = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - clicked);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(editor->keysReceived(), received) << "keys meant for the prompt reached the notes";
    if (within >= PromptDialog::armingDelay) {
        std::cerr << "the keys ended " << within.count()
                  << " ms after the click, after the prompt's wait: they prove nothing\n";
    } else {
        EXPECT_TRUE(person_->shows(pattern))
            << "answered by what came " << within.count() << " ms after the click";
        EXPECT_FALSE(host.receive(0ms).is_object()) << "the agent was answered";
        EXPECT_EQ(failedAttempts(), 0);
        if (asked.passphrase) {
            // What came into its field then was dropped, and the prompt says so.
            EXPECT_TRUE(desktop_->findStarting("label", "Keys typed before this prompt was ready", 10s))
                << desktop_->describe();
            const auto field = desktop_->find("text", std::string(PassphrasePrompt::fieldLabel), 5s);
            ASSERT_TRUE(field);
            EXPECT_EQ(desktop_->text(*field), "");
        }
    }
    if (!person_->shows(pattern)) {
        const json ended = host.receive(60s);
        ASSERT_TRUE(ended.is_object()) << errors();
        EXPECT_TRUE(server_.requests().empty());
        return;
    }

    // Read, and answered: the owner's own keys count.
    std::this_thread::sleep_for(Person::readingTime);
    if (asked.passphrase) {
        hands_->type(kPassphrase);
        hands_->key("Return");
    } else {
        hands_->key("alt+d");
    }
    const json answered = host.receive(120s);
    ASSERT_TRUE(answered.is_object()) << errors() << desktop_->describe();
    EXPECT_EQ(answered.at("result").at("isError"), !asked.passphrase) << answered.dump();
    EXPECT_EQ(server_.requests().size(), asked.passphrase ? 1u : 0u);
    EXPECT_EQ(editor->keysReceived(), received);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, RaisedOverTheSocket,
    ::testing::Values(
        RaisedPrompt{"an approval the owner left for the notes", false, true, "label",
                     "Approve Quorvane action?", {"key", "--delay", "15", "alt+a"}},
        RaisedPrompt{"an approval that came up as the owner typed", false, false, "push button",
                     "Deny", {"key", "--delay", "15", "Escape", "alt+d", "alt+a"}},
        RaisedPrompt{"a passphrase the owner left for the notes", true, true, "label",
                     "Quorvane passphrase", {"type", "--delay", "15", "git status\n"}}),
    [](const auto& info) {
        std::string name;
        for (const char* at = info.param.name; *at != '\0'; ++at) {
            name += std::isalnum(static_cast<unsigned char>(*at)) != 0 ? *at : '_';
        }
        return name;
    });

// --- Going on with an approval ------------------------------------------------------------------

struct ApprovedRequest {
    friend void PrintTo(const ApprovedRequest& request, std::ostream* out) { *out << request.name; }

    const char* name;
    bool run;
};

class GoingOnWithTheApproval : public OwnerQueueOnDisplay,
                               public ::testing::WithParamInterface<ApprovedRequest> {};

// The owner works in a terminal when the approval comes up, leaving the keyboard there; the
// owner moves to it, reads it and approves with Alt+A. The passphrase that follows has the
// keyboard at once, carries the approval's request code and says it goes on with it: the
// passphrase typed then goes into it, nothing into the terminal, and the request goes
// through.
TEST_P(GoingOnWithTheApproval, ThePassphraseTakesTheKeyboardUnderTheApprovalsCode) {
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    apptest::WindowManager manager(display_->name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    const std::string terminalTitle = "Terminal";
    apptest::OtherProgram terminal(display_->name(), terminalTitle);
    ASSERT_TRUE(terminal.mapped());
    ASSERT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == terminalTitle; }, 10s))
        << person_->activeTitle();
    std::unique_ptr<ProgramRun> run;
    ProgramHost* host = nullptr;
    if (GetParam().run) {
        run = runDelivery();
    } else {
        host = &agent();
        ASSERT_FALSE(HasFailure());
        host->send(execute(1, "github.rate_limit"));
    }
    const auto said = [&] { return run ? run->errors() : errors(); };
    ASSERT_TRUE(person_->soonShown(kApprovalTitle)) << said();
    const auto approvalCode = desktop_->findStarting("label", kRequestCode, 20s);
    ASSERT_TRUE(approvalCode) << desktop_->describe();
    EXPECT_EQ(person_->activeTitle(), terminalTitle);
    shoot(std::string("approval-") + (GetParam().run ? "run" : "agent") + "-1024x640");
    // Both prompts of a run name its command by the file the launcher starts.
    const std::string command = "Command: " + std::filesystem::canonical("/usr/bin/sh").string();
    if (GetParam().run) {
        EXPECT_TRUE(desktop_->find("label", command, 10s)) << desktop_->describe();
    }

    const auto heading = desktop_->find("label", kApprovalHeading, 10s);
    ASSERT_TRUE(heading) << desktop_->describe();
    hands_->click(*heading);
    ASSERT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == kApprovalHeading; }, 10s))
        << person_->activeTitle();
    std::this_thread::sleep_for(Person::readingTime);
    hands_->key("alt+a");

    ASSERT_TRUE(person_->soonShown(kPassphraseTitle)) << said();
    ASSERT_TRUE(WindowAtHand::waitUntil([&] { return !person_->shows(kApprovalTitle); }, 10s));
    EXPECT_TRUE(WindowAtHand::waitUntil([&] { return person_->activeTitle() == kPassphraseTitle; }, 10s))
        << "the keyboard is with " << person_->activeTitle();
    EXPECT_TRUE(desktop_->find("label", std::string(ApprovalTexts::passphraseGoesOnNotice), 20s))
        << desktop_->describe();
    const auto passphraseCode = desktop_->findStarting("label", kRequestCode, 10s);
    ASSERT_TRUE(passphraseCode) << desktop_->describe();
    EXPECT_EQ(passphraseCode->name, approvalCode->name);
    std::cerr << GetParam().name << ": the approval's " << approvalCode->name
              << ", the passphrase's " << passphraseCode->name << "\n";
    shoot(std::string("passphrase-going-on-") + (GetParam().run ? "run" : "agent") + "-1024x640");
    if (GetParam().run) {
        EXPECT_TRUE(desktop_->find("label", command, 10s)) << desktop_->describe();
        for (const Accessible& item : desktop_->onScreen()) {
            EXPECT_FALSE(item.name.starts_with("Command: ") && item.name != command) << item.name;
        }
    }

    std::this_thread::sleep_for(Person::readingTime);
    hands_->type(kPassphrase);
    hands_->key("Return");
    if (GetParam().run) {
        ASSERT_EQ(run->finish(120s), 0) << run->errors();
        EXPECT_NE(run->output().find("GITHUB_TOKEN=" + kCredential + "\n"), std::string::npos);
    } else {
        const json executed = host->receive(120s);
        ASSERT_TRUE(executed.is_object()) << errors();
        EXPECT_EQ(executed.at("result").at("isError"), false) << executed.dump();
        EXPECT_EQ(server_.requests().size(), 1u);
    }
    EXPECT_EQ(terminal.keysReceived(), 0);
    EXPECT_EQ(failedAttempts(), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, GoingOnWithTheApproval,
                         ::testing::Values(ApprovedRequest{"an agent's execute", false},
                                           ApprovedRequest{"a run", true}),
                         [](const auto& info) { return std::string(info.param.run ? "Run" : "Agent"); });

// --- How a passphrase prompt ended -----------------------------------------------------------------

struct PromptEnding {
    friend void PrintTo(const PromptEnding& ending, std::ostream* out) { *out << ending.name; }

    const char* name;
    bool run;
    // What the owner types into the passphrase prompt before Return; none: Escape.
    std::optional<std::string> typed;
    // The first sentence the requester is given.
    std::string sentence;
};

class PromptEndings : public OwnerQueueOnDisplay,
                      public ::testing::WithParamInterface<PromptEnding> {};

// The owner approves, then ends the passphrase prompt: by Escape, or with a passphrase that
// is not the one. Both prompts carry one request code; the requester reads the ending as it
// was (a mistyped passphrase never as the owner's no), nothing reaches GitHub, and a run
// returns as soon as it has printed it, with no notice holding it.
TEST_P(PromptEndings, EachEndingIsToldAsItselfUnderTheRequestsOneCode) {
    const PromptEnding& ending = GetParam();
    std::unique_ptr<ProgramRun> run;
    ProgramHost* host = nullptr;
    if (ending.run) {
        run = runDelivery();
    } else {
        host = &agent();
        ASSERT_FALSE(HasFailure());
        host->send(execute(1, "github.rate_limit"));
    }
    const auto said = [&] { return run ? run->errors() : errors(); };
    ASSERT_TRUE(person_->soonShown(kApprovalTitle)) << said();
    const auto approvalCode = desktop_->findStarting("label", kRequestCode, 20s);
    ASSERT_TRUE(approvalCode) << desktop_->describe();
    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+a")) << said();
    ASSERT_TRUE(person_->soonShown(kPassphraseTitle)) << said();
    ASSERT_TRUE(WindowAtHand::waitUntil([&] { return !person_->shows(kApprovalTitle); }, 10s));
    const auto passphraseCode = desktop_->findStarting("label", kRequestCode, 10s);
    ASSERT_TRUE(passphraseCode) << desktop_->describe();
    EXPECT_EQ(passphraseCode->name, approvalCode->name);

    const std::string kind = ending.run ? "run" : "agent";
    const std::string how = ending.typed ? "mistyped" : "escape";
    if (ending.typed) {
        ASSERT_TRUE(person_->answer(kPassphraseTitle, *ending.typed, "Return")) << said();
    } else {
        ASSERT_TRUE(person_->answer(kPassphraseTitle, "", "Escape")) << said();
    }
    const auto answered = std::chrono::steady_clock::now();
    if (ending.run) {
        // Nobody answers anything more: the run ends by itself, at once.
        EXPECT_EQ(run->finish(20s), 70) << run->errors();
        const auto took = std::chrono::steady_clock::now() - answered;
        EXPECT_LT(took, 10s) << "the run was held after it printed its refusal";
        const std::string errors = run->errors();
        EXPECT_TRUE(errors.ends_with("quorvane: " + ending.sentence + "\n")) << errors;
        EXPECT_EQ(run->output(), "");
        // Its first line names the request by the code both prompts showed.
        const std::string code = approvalCode->name.substr(kRequestCode.size());
        const auto audit = MetadataStore(installed_->metadata(), 30).load().audit;
        ASSERT_FALSE(audit.empty());
        EXPECT_EQ(audit.front().result.rfind("Runtime delivery awaiting approval; request " + code +
                                                  " (digest ",
                                              0),
                  0u)
            << audit.front().result;
        std::cerr << ending.name << ": " << errors << "returned "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                  << " ms after the answer\n";
    } else {
        const json refused = host->receive(60s);
        if (!refused.is_object()) {
            shoot("ending-" + std::string(ending.typed ? "mistyped" : "escape") + "-unanswered");
        }
        ASSERT_TRUE(refused.is_object()) << errors() << desktop_->describe();
        EXPECT_EQ(refusalText(refused), "Quorvane refused the request: " + ending.sentence);
    }
    // Whatever is still on screen of this request is under its one code.
    std::this_thread::sleep_for(Person::readingTime);
    shoot("ending-" + kind + "-" + how + "-1024x640");
    for (const Accessible& item : desktop_->onScreen()) {
        EXPECT_FALSE(item.name.starts_with(kRequestCode) && item.name != approvalCode->name)
            << item.name;
    }
    EXPECT_FALSE(person_->shows("The request you approved did not go through"));
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(failedAttempts(), ending.typed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, PromptEndings,
    ::testing::Values(
        PromptEnding{"a run cancelled", true, std::nullopt, "The action was not approved."},
        PromptEnding{"a run mistyped", true, "not the passphrase",
                     "The passphrase was not accepted."},
        PromptEnding{"an execute cancelled", false, std::nullopt, "The action was not approved."},
        PromptEnding{"an execute mistyped", false, "not the passphrase",
                     "The passphrase was not accepted."}),
    [](const auto& info) {
        std::string name;
        for (const char* at = info.param.name; *at != '\0'; ++at) {
            name += std::isalnum(static_cast<unsigned char>(*at)) != 0 ? *at : '_';
        }
        return name;
    });

}  // namespace owner_queue_on_display_tests
}  // namespace quorvane
