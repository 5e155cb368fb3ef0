#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"

// What the window says of what it counts and of what a step did, read off the real program
// on a small screen: counts from the list they count, a failed check that keeps what passed
// before, a connection by its own name, a revocation that asks first, a receipt in words,
// and a settings list and a sheet that keep still and keep their keys under the pointer.
namespace quorvane {
namespace window_on_display_tests {
namespace {

class WindowOnDisplayTruth : public WindowOnDisplay {
  protected:
    // A client enrolled with a snippet, named `name`, active, in the document the window
    // opens.
    void enrolClient(const std::string& name, EnrolledClientKind kind) {
        MetadataStore(installed_.metadata(), 30).update([&](QuorvaneMetadata& document) {
            (void)ClientEnrollment::enroll(name, std::nullopt, std::nullopt,
                                           platform::SystemClock::shared().now(), kind, document);
        });
    }

    // One invocation the receipt log holds from start to end: it waits on no one.
    void finishedInvocation() {
        ReceiptStore receipts(installed_.metadata());
        DurableReceipt line;
        line.correlationID = UUID::random();
        line.operation = "github.rate_limit";
        line.requestDigest = std::string(64, 'a');
        for (const AuditDecision decision : {AuditDecision::pending, AuditDecision::executed}) {
            line.eventID = UUID::random();
            line.at = platform::SystemClock::shared().now();
            line.decision = decision;
            line.result = decision == AuditDecision::executed ? "Completed." : "Asked.";
            receipts.append(line);
        }
    }

    // A credential the broker did not accept, recorded as the broker records it.
    void refusedCredential() {
        MetadataStore(installed_.metadata(), 30).update([&](QuorvaneMetadata& document) {
            AuditEvent event;
            event.id = UUID::random();
            event.at = platform::SystemClock::shared().now();
            event.operation = "client.identify";
            event.decision = AuditDecision::blocked;
            event.result =
                "A revoked client credential was presented. The connection continues as "
                "unenrolled.";
            AuditEvent::append(document.audit, event);
        });
    }

    // Clicks the settings row named `section`, turning the list's wheel first where the
    // row lies below what the small screen shows of it.
    void clickSection(const std::string& section, int screenHeight) {
        for (int turn = 0; turn < 10; ++turn) {
            const auto row = at_->startingWith("push button", section + ". ");
            if (row && row->y + row->height <= screenHeight - 24) {
                hands_->click(*row);
                return;
            }
            const auto first = at_->appearsStarting("push button", "Security. ");
            ASSERT_TRUE(first) << desktop_->describe();
            hands_->scroll(*first, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        FAIL() << section << " never came into view\n" << desktop_->describe();
    }

    // Where every row of the settings list stands on the screen now, by its name.
    std::map<std::string, int> sectionRows() const {
        std::map<std::string, int> rows;
        for (const Accessible& item : desktop_->onScreen()) {
            const auto dot = item.name.find(". ");
            if (item.role == "push button" && dot != std::string::npos && item.x < 360 &&
                item.height == 48) {
                rows[item.name.substr(0, dot)] = item.y;
            }
        }
        return rows;
    }
};

// Settings counts what it counts as the rest of the window does, on a 1024 × 640 screen:
// an invocation the receipt log lists from start to end waits on no one; revoking the only
// client asks first, says what it does, and leaves no client enrolled and active, the
// revoked one counted apart and folded away; and the Activity sheet names the refused
// credential in words, never as a stopped request.
TEST_F(WindowOnDisplayTruth, CountsAndReceiptsReadWhatIsSoOnASmallScreen) {
    choosePassphrase();
    enrolClient("Laptop agent", EnrolledClientKind::legacyBearer);
    finishedInvocation();
    refusedCredential();
    open("1024x640x24");
    walk("truth-counts", [&] {
        openSettingsAt("Enrolled clients");
        at_->clickOn("push button", "Revoke Laptop agent");
        at_->reach("heading", "Revoke this client?");
        EXPECT_TRUE(at_->appearsStarting("label", "Laptop agent stops being named on approvals"))
            << desktop_->describe();
        shoot("truth-revoke-confirmation-1024x640");
        at_->clickOn("push button", "Keep it");
        EXPECT_TRUE(MetadataStore(installed_.metadata(), 30).load().enrolledClients.front().isActive());
        at_->clickOn("push button", "Revoke Laptop agent");
        at_->reach("heading", "Revoke this client?");
        // The confirmation's own button, named as the row's, stands beside "Keep it".
        const Accessible keep = at_->reach("push button", "Keep it");
        const std::optional<Accessible> confirm = desktop_->waitForOne(
            [&](const Accessible& item) {
                return item.role == "push button" && item.name == "Revoke Laptop agent" &&
                       std::abs(item.y - keep.y) <= 4;
            },
            WindowAtHand::lookLimit);
        ASSERT_TRUE(confirm) << desktop_->describe();
        hands_->click(*confirm);
        at_->reach("push button", "Show 1 revoked client");
        shoot("truth-revoked-1024x640");

        at_->clickOnStarting("push button", "MCP setup. ");
        at_->reach("label", "No client is enrolled and active on this computer; 1 was revoked.");
        EXPECT_FALSE(showsName("1 client enrolled on this computer.")) << desktop_->describe();
        shoot("truth-mcp-1024x640");

        clickSection("Support", 640);
        ASSERT_FALSE(HasFatalFailure());
        const Accessible help = at_->reach("heading", "What support can and cannot see");
        at_->reach("label", "Nothing is waiting on a human right now.", help);
        EXPECT_FALSE(showsName("1 waiting on a human")) << desktop_->describe();
        shoot("truth-support-1024x640");
        hands_->key("Escape");
        ASSERT_TRUE(WindowAtHand::waitUntil([&] { return !at_->shows("heading", "Settings"); },
                                            std::chrono::seconds(10)));

        openActivity();
        const auto refused = WindowAtHand::waitUntil(
            [&] { return desktop_->findStarting("panel", "MCP client's credential, Credential "
                                                         "refused, A revoked client credential")
                      .has_value(); },
            std::chrono::seconds(20));
        shoot("truth-activity-1024x640");
        EXPECT_TRUE(refused) << desktop_->describe();
        const std::string everything = desktop_->describe();
        EXPECT_EQ(everything.find("client.identify"), std::string::npos) << everything;
        EXPECT_EQ(everything.find("Blocked"), std::string::npos) << everything;
    });
}

// The settings list keeps still under the pointer on a 1024 × 640 screen, where it does not
// fit: a click on a row low in the list selects it and moves no row, so the next click lands
// on the row the owner sees there.
TEST_F(WindowOnDisplayTruth, TheSettingsListKeepsStillUnderThePointer) {
    choosePassphrase();
    open("1024x640x24");
    walk("truth-sections", [&] {
        openSettingsAt("MCP setup");
        at_->reach("heading", "MCP setup");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::map<std::string, int> before;
        WindowAtHand::waitUntil(
            [&] {
                before = sectionRows();
                return before.contains("Connected providers") && before.contains("Security");
            },
            WindowAtHand::lookLimit);
        ASSERT_TRUE(before.contains("Connected providers") && before.contains("Security"))
            << desktop_->describe();
        at_->clickOnStarting("push button", "Connected providers. ");
        at_->reach("heading", "Connected providers");
        // The scroll a focus asks for takes 180 ms; the list is read after it would end.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        shoot("truth-sections-after-click-1024x640");
        // A look that missed a row would read it as moved: the rows are read until the
        // same ones are there.
        std::map<std::string, int> after;
        WindowAtHand::waitUntil(
            [&] {
                after = sectionRows();
                return std::equal(after.begin(), after.end(), before.begin(), before.end(),
                                  [](const auto& one, const auto& other) {
                                      return one.first == other.first;
                                  });
            },
            WindowAtHand::lookLimit);
        EXPECT_EQ(after, before) << desktop_->describe();

        // Where "Security" stood before, a click opens Security.
        const Accessible security = at_->reachStarting("push button", "Security. ");
        hands_->click(security.centreX(), before.at("Security") + security.height / 2);
        at_->reach("heading", "Security");
    });
}

// After a click on the grant sheet's dimmed "Continue…", Escape still closes the sheet.
TEST_F(WindowOnDisplayTruth, AClickOnADimmedContinueLeavesEscapeClosingTheGrantSheet) {
    choosePassphrase();
    seedVerifiedGitHub();
    enrolClient("Editor", EnrolledClientKind::pairedInstance);
    open("1024x640x24");
    walk("truth-grant-escape", [&] {
        openActivity();
        at_->clickOn("push button", "Grant auto-allow\u2026");
        at_->reach("heading", "Grant auto-allow");
        const Accessible next = at_->reach("push button", "Continue\u2026");
        hands_->click(next);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(at_->appears("heading", "Grant auto-allow")) << "the dimmed button did nothing";
        hands_->key("Escape");
        EXPECT_TRUE(WindowAtHand::waitUntil([&] { return !at_->shows("heading", "Grant auto-allow"); },
                                            std::chrono::seconds(10)))
            << desktop_->describe();
        shoot("truth-grant-escape-1024x640");
    });
}

// A check the provider fails after one that passed keeps what passed: the page says when the
// connection last verified and that the latest check failed, and the failure says what was
// kept and what it stops, not only the provider's answer.
TEST_F(WindowOnDisplayTruth, AFailedCheckKeepsTheLastSuccessfulVerificationInView) {
    apptest::saveOwnersValue(installed_, kPassphrase, "quorvane.item.github", kToken);
    ASSERT_FALSE(HasFatalFailure());
    seedVerifiedGitHub([](QuorvaneMetadata& document) {
        document.connections.front().label = "GitHub";
    });
    // The service verified it itself: the time the page keeps is its record's.
    apptest::recordOwnersVerifications(installed_, MetadataStore(installed_.metadata(), 30).load(),
                                       "quorvane.item.github", kToken);
    // The provider no longer accepts the token.
    server_.setHandler([](const std::string&) {
        return testing::ScriptedReply::http(401, {{"Content-Type", "application/json"}},
                                            R"({"message":"Bad credentials"})");
    });
    open("1024x640x24");
    walk("truth-verify", [&] {
        openGitHubFromTheCatalogue();
        at_->clickOn("push button", "Verify again");
        const std::string refused = "Provider authentication failed.";
        answerPassphrasesUntil([&] { return at_->startingWith("label", refused).has_value(); },
                               std::chrono::seconds(60));
        const auto told = at_->appearsStarting("label", refused);
        shoot("truth-verify-failed-1024x640");
        ASSERT_TRUE(told) << desktop_->describe();
        EXPECT_NE(told->name.find("Nothing was removed: the credential, its bindings and the "
                                  "record of its last successful verification"),
                  std::string::npos)
            << told->name;
        hands_->key("Return");
        const auto line = WindowAtHand::waitUntil(
            [&] { return at_->startingWith("label", "GitHub \u00B7 last verified ").has_value(); },
            std::chrono::seconds(20));
        shoot("truth-verify-page-1024x640");
        EXPECT_TRUE(line) << desktop_->describe();
        EXPECT_FALSE(at_->shows("label", "GitHub \u00B7 never verified")) << desktop_->describe();
    });
}

// A second GitHub connection is told by its own name when it verifies, and the catalogue
// counts both connections, as the sidebar lists them.
TEST_F(WindowOnDisplayTruth, ASecondConnectionIsNamedAndCountedAsListed) {
    choosePassphrase();
    seedVerifiedGitHub([](QuorvaneMetadata& document) {
        document.connections.front().label = "GitHub";
    });
    server_.setHandler([](const std::string& request) { return gitHubUser(request, true); });
    open("1024x640x24");
    walk("truth-second", [&] {
        connectAnotherGitHub();
        ASSERT_FALSE(HasFatalFailure());
        at_->reach("label", "GitHub 2 is connected and verified.");
        EXPECT_FALSE(at_->shows("label", "GitHub is connected and verified."));
        shoot("truth-second-verified-1024x640");
        hands_->key("Escape");
        ASSERT_TRUE(WindowAtHand::waitUntil(
            [&] { return !at_->shows("push button", "Close the GitHub connection panel"); },
            std::chrono::seconds(10)));

        at_->clickOn("push button", "Services mode");
        at_->clickOn("push button", "Connect service");
        EXPECT_TRUE(WindowAtHand::waitUntil([&] { return showsName("2 Connected"); },
                                            std::chrono::seconds(20)))
            << desktop_->describe();
        EXPECT_FALSE(showsName("1 Connected")) << desktop_->describe();
        shoot("truth-second-catalogue-1024x640");
    });
}

// A connection verified before Quorvane kept its own record of which credential each
// connection reaches, bound to nothing yet, as an upgrade leaves it: the Services reminders
// name it, its page says in a sentence why it needs one more verification, with no Verified
// badge beside that, and one verification mends it. On both screen sizes, under a window
// manager.
class WindowOnDisplayUpgrade : public WindowOnDisplay,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowOnDisplayUpgrade, AConnectionWithoutTheServicesRecordIsNamedBoundOrNot) {
    if (!apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    apptest::saveOwnersValue(installed_, kPassphrase, "quorvane.item.github", kToken);
    ASSERT_FALSE(HasFatalFailure());
    seedVerifiedGitHub([](QuorvaneMetadata& document) {
        document.connections.front().label = "road-org";
        document.bindings.clear();
    });
    // What the earlier release kept of its verification: the credential's record alone.
    apptest::recordOwnersEarlierVerifications(installed_, MetadataStore(installed_.metadata(), 30).load(),
                                              "quorvane.item.github", kToken);
    server_.setHandler([](const std::string& request) { return gitHubUser(request, true); });
    open(GetParam());
    apptest::WindowManager manager(display_->name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    const std::string screen = GetParam();
    const std::string size = screen.substr(0, screen.rfind('x'));
    walk("upgrade-" + size, [&] {
        at_->clickOn("push button", "Services mode");
        at_->reach("label",
                   "road-org needs attention: Quorvane keeps its own record of which credential "
                   "each connection reaches and has none for it yet: verify it once more before "
                   "agents can use it.");
        at_->reach("push button", "Verify again");
        shoot("upgrade-services-" + size);
        openGitHubFromTheCatalogue();
        at_->reach("label", "road-org \u00B7 needs one more verification");
        at_->reach("label",
                   "Agents' requests through it are refused until you verify it once more: "
                   "Quorvane keeps its own record of which credential each connection reaches, "
                   "and has none for this one.");
        EXPECT_TRUE(at_->shows("filler", "Needs a fresh verification")) << desktop_->describe();
        EXPECT_FALSE(at_->shows("filler", "Verified")) << desktop_->describe();
        shoot("upgrade-github-" + size);
        at_->clickOn("push button", "Verify again");
        answerPassphrasesUntil([&] {
            return at_->startingWith("label", "Agents' requests without a grant can use it until ")
                .has_value();
        });
        EXPECT_TRUE(at_->startingWith("label", "road-org \u00B7 verified ")) << desktop_->describe();
        EXPECT_TRUE(at_->shows("filler", "Verified")) << desktop_->describe();
        shoot("upgrade-github-verified-" + size);
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnDisplayUpgrade,
                         ::testing::Values("1024x640x24", "1440x900x24"));

}  // namespace
}  // namespace window_on_display_tests
}  // namespace quorvane
