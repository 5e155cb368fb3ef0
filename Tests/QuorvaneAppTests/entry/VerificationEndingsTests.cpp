#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneAppTests/entry/TwoGitHubRoads.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"

// The owner's road-org connection, verified before the service kept its records, and a deploy
// bot's token GitHub does not accept, against the installed service with the window and the
// real prompts on a display of 1024 x 640 under openbox. The owner starts a verification and
// stops it at its passphrase prompt, from each state the connection can be in, or the
// provider cannot be reached: each time nothing is sent, the box says the verification left
// road-org as it was, and the page, the reminders and an agent's request say what they said
// before; Point it back is still there for a connection an agent pointed elsewhere. Only
// GitHub's refusal of the token the rows point at marks the connection failed.
namespace quorvane {
namespace service_account_tests {
namespace verification_endings_tests {

constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";
constexpr const char* kReason = "Verify the GitHub connection \u201Croad-org\u201D";
// What the reminders say of a connection the service has no record of at all.
constexpr const char* kNeedsItsRecord =
    "road-org needs attention: Quorvane never verified this connection. Verify it before agents "
    "can use it.";
constexpr const char* kPointedAttention =
    "road-org needs attention: it now points at another credential than the one Quorvane "
    "verified for it.";
constexpr const char* kNotApproved =
    "The action was not approved. Nothing was sent, and this verification left road-org as it "
    "was.";

constexpr const char* kNotAccepted =
    "The passphrase was not accepted. Nothing was sent, and this verification left road-org as "
    "it was.";

class VerificationEndings : public SeparatedWindowTest {
  protected:
    VerificationEndings() : SeparatedWindowTest("verification-endings") {
        screen_ = "1024x640x24";
        managed_ = true;
        // GitHub as the stand-in plays it: the owner's token is road-user's, the deploy bot's
        // is refused as GitHub refuses a revoked token, and while `unreachable` every
        // verification is answered as a GitHub that is down.
        provider_ = [unreachable = unreachable_](const std::string& request) {
            if (request.rfind("GET /user ", 0) == 0 && *unreachable) {
                return testing::ScriptedReply::http(503, {{"Content-Type", "text/plain"}},
                                                    "Service Unavailable");
            }
            if (request.find("Authorization: Bearer " + kDeployToken) != std::string::npos) {
                return testing::ScriptedReply::http(
                    401, {{"Content-Type", "application/json"}},
                    R"({"message":"Bad credentials","status":"401"})");
            }
            return gitHubReplying("road-user", 583231)(request);
        };
    }

    // The two tokens behind the owner's passphrase, and the owner's document: road-org
    // verified a minute ago, before the service kept its records, bound to Road / Staging.
    void seedTheTokens() {
        sealCredentials(ServiceAccount::keychainRoot(user_->uid()),
                        {{kAccount, kCredential}, {kDeployAccount, kDeployToken}});
        const Date now = platform::SystemClock::shared().now();
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            MetadataDocumentBuilder builder;
            builder.verifiedGitHubRead(fixedID, now, kAccount);
            builder.item(MetadataDocumentBuilder::credentialItem(
                fixedID(12), "Deploy bot", Provider::github, kDeployAccount, fixedID(13),
                now - 24h));
            builder.appendTo(document);
            document.projects[0].name = "Road";
            document.connections[0].label = "road-org";
        });
        chownTree(metadata(), user_->uid(), user_->gid());
    }
    // The same, road-org as the owner's verification in the window leaves it: the service
    // recorded the owner's token for it.
    void seedTheTokensVerified() {
        seedTheTokens();
        recordVerifications(MetadataStore(metadata(), 30).load(), {{kAccount, kCredential}});
    }

    // What an agent of the owner's user writes into the document: road-org's vault item row
    // pointed at the credential under `account`, its verification block with it.
    void pointRoadOrgsItemAt(const std::string& account, const UUID& version) {
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            document.vaultItems[0].keychainAccount = account;
            document.vaultItems[0].credentialVersion = version;
            document.connections[0].verification->keychainAccount = account;
            document.connections[0].verification->credentialVersion = version;
        });
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    // An agent's read of the rate limit through Road / Staging's binding: the owner approves
    // it and types the passphrase when it is asked. "ran" or the refusal's text.
    std::string agentsRead(const std::string& name) {
        const std::size_t heard = server().requests().size();
        auto host = std::make_unique<ProgramHost>(
            "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
            environment({{"DISPLAY", display_->name()},
                         {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                         {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}),
            root_ / "marks" / ("agent-" + name + "-stderr"));
        const json initialized = host->initialize();
        EXPECT_TRUE(initialized.contains("result")) << initialized.dump() << host->errors();
        host->send(seededRateLimitCall());
        Person person(display_->name());
        // A request the service takes asks the owner; one it refuses answers first.
        std::string outcome;
        if (person.soonShown(kApprovalTitle, std::chrono::seconds(15))) {
            EXPECT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << host->errors();
            EXPECT_TRUE(person.soonShown(kPassphraseTitle)) << host->errors();
            EXPECT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << host->errors();
        }
        const json answered = host->receive(std::chrono::seconds(120));
        EXPECT_TRUE(answered.is_object()) << host->errors();
        if (answered.is_object()) {
            const json& result = answered.at("result");
            outcome = result.at("isError") == false
                          ? std::string("ran")
                          : result.at("content").at(0).at("text").get<std::string>();
        }
        EXPECT_EQ(host->finish(), 0) << host->errors();
        const auto requests = server().requests();
        std::cerr << name << ": the agent's read " << outcome << "; the stand-in heard "
                  << requests.size() - heard << " requests\n";
        if (outcome == "ran") {
            EXPECT_EQ(requests.size(), heard + 1);
            EXPECT_NE(requests.back().find("GET /rate_limit "), std::string::npos);
            EXPECT_NE(requests.back().find("Authorization: Bearer " + kCredential),
                      std::string::npos);
        } else {
            EXPECT_EQ(requests.size(), heard) << "a refused request sent something";
        }
        return outcome;
    }

    // The owner stops the verification just asked for at its passphrase prompt, by `keys`
    // (Escape) or by its Cancel button, after reading it; the stand-in hears nothing and the
    // box says what the verification left, which the owner reads and closes.
    void stopAtThePassphrase(const std::string& shot, bool escape) {
        const std::size_t heard = server().requests().size();
        reach("label", kReason);
        std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
        shoot(shot + "-prompt-1024x640");
        if (escape) {
            Person person(display_->name());
            ASSERT_TRUE(person.answer(kPassphraseTitle, "", "Escape"));
        } else {
            clickOn("push button", "Cancel");
        }
        reach("label", kNotApproved);
        shoot(shot + "-box-1024x640");
        clickOn("push button", "OK");
        ASSERT_TRUE(waitUntil([&] { return !shows("label", kNotApproved); }))
            << desktop_->describe();
        EXPECT_EQ(server().requests().size(), heard) << "a cancelled verification sent something";
        std::cerr << shot << ": the box read \"" << kNotApproved << "\"; the stand-in heard "
                  << server().requests().size() - heard << " requests\n";
    }

    // The GitHub page, found as a person finds it: through the services' search.
    void openTheGitHubPage() {
        findGitHubInTheCatalogue();
        ASSERT_TRUE(waitUntil([&] {
            return startingWith("label", "road-org \u00B7 verified ").has_value();
        })) << desktop_->describe();
    }

    std::shared_ptr<std::atomic<bool>> unreachable_ = std::make_shared<std::atomic<bool>>(false);
};

// Each of the walks a fixture of its own, so that each runs in a group of its own.
class VerificationEndingsVerified : public VerificationEndings {};
class VerificationEndingsPointed : public VerificationEndings {};

TEST_F(VerificationEndings, ANeverRecordedConnectionStoppedAtItsPromptStillAsksForItsVerification) {
    install(settings());
    seedTheTokens();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        // Never recorded: the reminders ask for the one verification; stopped at its prompt,
        // they ask for it still.
        clickOn("push button", "Services mode");
        reach("label", kNeedsItsRecord);
        clickOn("push button", "Verify");
        stopAtThePassphrase("01-never-recorded-escape", true);
        reach("label", kNeedsItsRecord);
        reach("push button", "Verify");
        shoot("01-never-recorded-escape-reminders-1024x640");
        const std::string legacy = agentsRead("never-recorded-after-cancel");
        EXPECT_EQ(legacy.rfind("Quorvane refused the request: Quorvane never verified the "
                               "credential this connection's vault item names.",
                               0),
                  0u)
            << legacy;

        // The owner verifies it: one GET /user with the owner's token, then all is set.
        const std::size_t before = server().requests().size();
        clickOn("push button", "Verify");
        answerPassphrase(kReason);
        reach("label", std::string(ServicesLandingContent::allSetSentence));
        ASSERT_EQ(server().requests().size(), before + 1);
        EXPECT_NE(server().requests().back().find("GET /user "), std::string::npos);
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(VerificationEndingsVerified, ACancelAMistypedPassphraseOrGitHubDownChangesNothing) {
    install(settings());
    seedTheTokensVerified();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        // The services' page, as the owner's verification leaves it: all set.
        clickOn("push button", "Services mode");
        reach("label", std::string(ServicesLandingContent::allSetSentence));

        // Verified: Verify again on its page, stopped with Escape at the passphrase prompt.
        // The page still says verified and until when agents can use it, nothing needs
        // attention, and an agent's read runs.
        openTheGitHubPage();
        clickOn("push button", "Verify again");
        stopAtThePassphrase("02-verified-escape", true);
        reach("filler", "Verified");
        EXPECT_TRUE(startingWith("label", "road-org \u00B7 verified "));
        EXPECT_TRUE(startingWith("label", "Agents' requests without a grant can use it until "))
            << desktop_->describe();
        EXPECT_FALSE(shows("filler", "Needs attention"));
        shoot("02-verified-escape-page-1024x640");
        EXPECT_EQ(agentsRead("verified-after-escape"), "ran");

        // A passphrase mistyped: the box says the passphrase was not accepted, never that the
        // owner said no, and the page is as it was.
        {
            const std::size_t mistyped = server().requests().size();
            clickOn("push button", "Verify again");
            at_->answerPassphrase(kReason, "not the passphrase");
            reach("label", kNotAccepted);
            shoot("02-verified-mistyped-box-1024x640");
            clickOn("push button", "OK");
            EXPECT_EQ(server().requests().size(), mistyped)
                << "a mistyped passphrase sent something";
            reach("filler", "Verified");
            EXPECT_FALSE(shows("filler", "Needs attention"));
        }

        // GitHub down while the owner verifies: the box says so and that it changed nothing.
        *unreachable_ = true;
        const std::size_t down = server().requests().size();
        clickOn("push button", "Verify again");
        answerPassphrase(kReason);
        const std::string unavailable =
            "The provider is temporarily unavailable. This verification left road-org as it was.";
        reach("label", unavailable);
        shoot("03-verified-unreachable-box-1024x640");
        clickOn("push button", "OK");
        *unreachable_ = false;
        EXPECT_EQ(server().requests().size(), down + 1);
        reach("filler", "Verified");
        EXPECT_TRUE(startingWith("label", "Agents' requests without a grant can use it until "))
            << desktop_->describe();
        shoot("03-verified-unreachable-page-1024x640");
        EXPECT_EQ(agentsRead("verified-after-unreachable"), "ran");
    } catch (const std::runtime_error& stopped) {
        shoot("verified-stopped");
        FAIL() << stopped.what();
    }
}

TEST_F(VerificationEndingsPointed, OnlyGitHubsRefusalFailsAVerificationAndACancelChangesNothing) {
    install(settings());
    seedTheTokensVerified();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        // Pointed elsewhere by an agent: the reminders offer to point it back. Verify again
        // there, cancelled at its prompt, which names the change: Point it back stays, and
        // mends it.
        pointRoadOrgsItemAt(kDeployAccount, fixedID(13));
        clickOn("push button", "Services mode");
        reach("label", kPointedAttention);
        reach("push button", "Point it back");
        shoot("04-pointed-reminders-1024x640");
        clickOn("push button", "Verify again");
        reach("label",
              "Change: this connection now points at another credential than the one Quorvane "
              "verified for it");
        stopAtThePassphrase("04-pointed-cancel", false);
        reach("label", kPointedAttention);
        reach("push button", "Point it back");
        reach("push button", "Verify again");
        shoot("04-pointed-cancel-reminders-1024x640");
        const std::string pointed = agentsRead("pointed-after-cancel");
        EXPECT_EQ(pointed.rfind("Quorvane refused the request: This connection now points at "
                                "another credential than the one Quorvane verified for it.",
                                0),
                  0u)
            << pointed;
        clickOn("push button", "Point it back");
        reach("label", std::string(ServicesLandingContent::allSetSentence));
        shoot("05-pointed-back-1024x640");
        EXPECT_EQ(agentsRead("pointed-back"), "ran");

        // Pointed at the deploy bot's token again, and verified: GitHub refuses that token,
        // which is the one ending that fails the verification.
        pointRoadOrgsItemAt(kDeployAccount, fixedID(13));
        reach("label", kPointedAttention);
        const std::size_t refusedAt = server().requests().size();
        clickOn("push button", "Verify again");
        answerPassphrase(kReason);
        const auto box = at_->reachStarting(
            "label",
            "Provider authentication failed. Nothing was removed: the credential, its bindings "
            "and the record of its last successful verification, ");
        shoot("06-pointed-refused-box-1024x640");
        EXPECT_TRUE(box.name.ends_with(
            " Until a verification passes again, agents' requests through road-org are refused."))
            << box.name;
        clickOn("push button", "OK");
        ASSERT_EQ(server().requests().size(), refusedAt + 1);
        EXPECT_NE(server().requests().back().find("Authorization: Bearer " + kDeployToken),
                  std::string::npos);
        reach("label", "road-org needs attention: its last verification failed.");
        reach("push button", "Reconnect");
        shoot("06-pointed-refused-reminders-1024x640");
        const std::string failed = agentsRead("after-refusal");
        EXPECT_EQ(failed.rfind("Quorvane refused the request: ", 0), 0u) << failed;
    } catch (const std::runtime_error& stopped) {
        shoot("pointed-stopped");
        FAIL() << stopped.what();
    }
}

}  // namespace verification_endings_tests
}  // namespace service_account_tests
}  // namespace quorvane
