#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OwnersValue.hpp"
#include "QuorvaneAppTests/SessionBus.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/entry/AgentsOnDisplay.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TLSTestServer.hpp"
#include "Support/TemporaryDirectory.hpp"

// The owner at the screen while agents of the owner's user ask through the broker service:
// several `quorvane --mcp` processes, each showing its own prompts on one virtual display,
// and the owner reading them (through the accessibility bus, as a screen reader does) and
// answering with real pointer and key events. Whichever process asks, one prompt is on
// screen at a time, each says where it stands, and nothing meant for one prompt or for
// another window answers the next.
namespace quorvane {
namespace owner_queue_on_display_tests {

using apptest::Accessible;
using apptest::AccessibleDesktop;
using apptest::Hands;
using apptest::InstalledProgram;
using apptest::Person;
using apptest::ProgramHost;
using apptest::VirtualDisplay;
using apptest::WindowAtHand;
using json = nlohmann::json;
using quorvane::testing::MetadataDocumentBuilder;
using testing::fixedID;
using namespace std::chrono_literals;

const std::string kPassphrase = "correct horse battery staple";
const std::string kCredential = "ghp_canaryCANARY0123456789abcdefCANARY";
const std::string kAccount = "quorvane.item.github";
const std::string kProviderHost = "api.github.com";
constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";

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
        MetadataStore(installed_->metadata(), 30).update([&](QuorvaneMetadata& document) {
            MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, kAccount).appendTo(document);
        });
        server_.setHandler([](const std::string&) {
            return testing::ScriptedReply::http(
                200, {{"Content-Type", "application/json"}},
                R"({"resources":{"core":{"limit":5000,"remaining":4990,"used":10,"reset":1767225600}}})");
        });

        display_ = std::make_unique<VirtualDisplay>(screen_.path().string(), "1024x640x24");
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
    const json failed = first.receive(60s);
    ASSERT_TRUE(failed.is_object()) << errors();
    EXPECT_EQ(failed.at("result").at("isError"), true);

    // The second's prompt comes up under the owner's hand: the moment it has the keyboard,
    // two clicks where Approve was, as a hurried double click lands. Neither approves it.
    ASSERT_TRUE(person_->soonShown(kApprovalTitle)) << errors();
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(person_->atOnce(kApprovalTitle,
                                {"mousemove", std::to_string(approve->centreX()),
                                 std::to_string(approve->centreY()), "click", "--repeat", "2",
                                 "--delay", "100", "1"}));
    const auto clicked = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - shown);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(person_->shows(kApprovalTitle))
        << "the second request's prompt was answered by clicks sent " << clicked.count()
        << " ms after it showed";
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
    // there: the prompt has the keyboard at once, as a desktop may give it.
    const auto typeOver = [&](const char* title) {
        ASSERT_TRUE(person_->soonShown(title)) << errors();
        ASSERT_TRUE(person_->atOnce(title, {"key", "--delay", "15", "space", "Return", "a", "s",
                                            "space", "KP_Enter", "y", "Return"}));
    };
    const auto attempts = installed_->keychain() / "passphrase-attempts";
    host.send(execute(1, "github.rate_limit"));
    typeOver(kApprovalTitle);
    std::this_thread::sleep_for(Person::readingTime);
    EXPECT_TRUE(person_->shows(kApprovalTitle)) << "keys typed as it opened answered it";
    EXPECT_FALSE(person_->shows(kPassphraseTitle));

    ASSERT_TRUE(person_->answer(kApprovalTitle, "", "alt+a")) << errors();
    typeOver(kPassphraseTitle);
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

}  // namespace owner_queue_on_display_tests
}  // namespace quorvane
