#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"

// The owner keeps two tokens of one GitHub account, a narrow one bound to Road / Staging as
// "road-org" and a broad one, and a deploy bot's token for something else; connections
// verified before the service recorded what it verified them for. Against the installed
// service, with the window and the agents' real prompts on a display of 1024 x 640 under
// openbox, an agent of the owner's user rewrites the document: every road to a credential
// the service did not verify for that connection and item is refused before any prompt
// and reaches nothing, and the one left (the binding moved to the broad token's own
// connection, the labels swapped) is named in both prompts by the owner's name for that
// token. The window says which connections need the one verification, and it mends them.
// Then the owner verifies the rows as the agent pointed them, and a label renamed before a
// routine verification: each verification's prompt says first what changes, and the rows
// flipped back to the token reached before are refused with nothing sent.
namespace quorvane {
namespace service_account_tests {
namespace {

const std::string kBroadAccount = "quorvane.item.github.broad";
const std::string kBroadToken = "ghp_broadBROAD0123456789abcdefBROAD000";
const std::string kDeployAccount = "quorvane.item.deploy-bot";
const std::string kDeployToken = "ghp_deployDEPLOY0123456789abcdefDEPLOY";
constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";
// What the reminders say of a connection the service keeps no record of at all.
constexpr const char* kNeedsItsRecord =
    " needs attention: Quorvane never verified this connection. Verify it before agents can "
    "use it.";
// An agent's refusal, and the reminder, once road-org's rows reach another credential than
// the one the service verified it to reach.
constexpr const char* kPointsElsewhere =
    "Quorvane refused the request: This connection now points at another credential than the "
    "one Quorvane verified for it.";
constexpr const char* kPointedAttention =
    "road-org needs attention: it now points at another credential than the one Quorvane "
    "verified for it.";

class RecordedCredential : public SeparatedWindowTest {
  protected:
    RecordedCredential() : SeparatedWindowTest("recorded-credential") {
        screen_ = "1024x640x24";
        managed_ = true;
        provider_ = gitHubReplying("road-user", 583231);
    }

    // The three tokens behind the owner's passphrase, and the owner's document: both GitHub
    // connections verified a minute ago, before the service kept its records, each bound.
    void seedTwoTokens() {
        sealCredentials(ServiceAccount::keychainRoot(user_->uid()),
                        {{kAccount, kCredential}, {kBroadAccount, kBroadToken},
                         {kDeployAccount, kDeployToken}});
        const Date now = platform::SystemClock::shared().now();
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            MetadataDocumentBuilder builder;
            builder.verifiedGitHubRead(fixedID, now, kAccount);
            builder.item(MetadataDocumentBuilder::credentialItem(
                fixedID(10), "GitHub broad token", Provider::github, kBroadAccount, fixedID(11),
                now - 24h));
            builder.item(MetadataDocumentBuilder::credentialItem(
                fixedID(12), "Deploy bot", Provider::github, kDeployAccount, fixedID(13),
                now - 24h));
            builder.environment(fixedID(20), fixedID(1), "Production",
                                EnvironmentSensitivity::production, now - 24h);
            builder.appendTo(document);
            document.projects[0].name = "Road";
            document.connections[0].label = "road-org";
            Connection broad = document.connections[0];
            broad.id = fixedID(14);
            broad.label = "broad";
            broad.vaultItemID = fixedID(10);
            broad.verification->keychainAccount = kBroadAccount;
            broad.verification->credentialVersion = fixedID(11);
            document.connections.push_back(broad);
            Binding production = document.bindings[0];
            production.id = fixedID(15);
            production.environmentID = fixedID(20);
            production.connectionID = broad.id;
            document.bindings.push_back(production);
        });
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    // What an agent of the owner's user writes into the document.
    void rewrite(const std::function<void(QuorvaneMetadata&)>& change) {
        MetadataStore(metadata(), 30).update(change);
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    // road-org's vault item row pointed at the credential under `account` (of `version`),
    // and its verification block with it, so that the document's own checks still pass.
    void pointRoadOrgsItemAt(const std::string& account, const UUID& version) {
        rewrite([&](QuorvaneMetadata& document) {
            document.vaultItems[0].keychainAccount = account;
            document.vaultItems[0].credentialVersion = version;
            document.connections[0].verification->keychainAccount = account;
            document.connections[0].verification->credentialVersion = version;
        });
    }

    // An agent's `quorvane --mcp` in the owner's session, its prompts on the display and on
    // the accessibility bus.
    std::unique_ptr<ProgramHost> agent(const std::string& name) {
        auto host = std::make_unique<ProgramHost>(
            "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
            environment({{"DISPLAY", display_->name()},
                         {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                         {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}),
            root_ / "marks" / ("agent-" + name + "-stderr"));
        const json initialized = host->initialize();
        EXPECT_TRUE(initialized.contains("result")) << initialized.dump() << host->errors();
        return host;
    }

    // The agent's read of the rate limit through Road / Staging's binding, refused before
    // any prompt: its answer comes while no one answers a prompt (one asked would hold it),
    // none shows, and the stand-in hears nothing. The refusal's text.
    std::string refusedBeforeAnyPrompt(const std::string& name) {
        const std::size_t heard = server().requests().size();
        auto host = agent(name);
        host->send(seededRateLimitCall());
        const json answered = host->receive(std::chrono::seconds(60));
        EXPECT_TRUE(answered.is_object()) << host->errors();
        EXPECT_EQ(Person(display_->name()).countShown(kApprovalTitle), 0);
        EXPECT_EQ(server().requests().size(), heard) << "the stand-in heard from the agent";
        if (!answered.is_object()) {
            return {};
        }
        EXPECT_EQ(answered.at("result").at("isError"), true) << answered.dump();
        EXPECT_EQ(host->finish(), 0) << host->errors();
        const std::string text =
            answered.at("result").at("content").at(0).at("text").get<std::string>();
        // Whole, down to the way to mend it.
        EXPECT_TRUE(text.ends_with(" Nothing was sent. Open the connection in Quorvane's window "
                                   "and choose Verify again before using it.") ||
                    text.ends_with(" Nothing was sent. Open the connection in Quorvane's window "
                                   "to point it back, or verify the credential it points at now."))
            << text;
        std::cerr << name << ": the agent was told \"" << text << "\"; the stand-in heard "
                  << server().requests().size() - heard << " requests\n";
        return text;
    }

    // The Services reminders name `label` as never verified; Verify there, and the
    // passphrase the window's verification asks for.
    void verifyFromTheReminders(const std::string& label) {
        reach("label", label + kNeedsItsRecord +
                           (label == "road-org" ? " 1 more connection needs attention." : ""));
        clickOn("push button", "Verify");
        answerPassphrase("Verify the GitHub connection \u201C" + label + "\u201D");
    }
};

// Which of the owner's tokens a request the stand-in heard carried.
std::string tokenOf(const std::string& request) {
    for (const std::string& token : {kCredential, kBroadToken, kDeployToken}) {
        if (request.find("Authorization: Bearer " + token) != std::string::npos) {
            return token;
        }
    }
    return "no token of the owner's";
}

TEST_F(RecordedCredential, OnlyTheRoadTheServiceVerifiedRunsAndBothPromptsNameItsToken) {
    install(settings());
    seedTwoTokens();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        // Verified by what the document says, but the service has no record of either
        // connection: an agent is refused before any prompt, told to verify the connection
        // in the window.
        const std::string legacy = refusedBeforeAnyPrompt("legacy");
        EXPECT_EQ(legacy.rfind("Quorvane refused the request: Quorvane never verified the "
                               "credential this connection's vault item names.",
                               0),
                  0u)
            << legacy;

        // The window says which connections the service never verified, and the owner
        // verifies them one after the other from the Services reminders.
        clickOn("push button", "Services mode");
        reach("label", "road-org" + std::string(kNeedsItsRecord) +
                           " 1 more connection needs attention.");
        shoot("01-services-two-to-verify-1024x640");
        verifyFromTheReminders("road-org");
        verifyFromTheReminders("broad");
        reach("label", std::string(ServicesLandingContent::allSetSentence));
        shoot("02-services-verified-1024x640");
        // Each binding's row on the project page says the same, until when.
        clickOn("push button", "Projects mode");
        const auto project = desktop_->findStarting("push button", "Road, ");
        ASSERT_TRUE(project) << desktop_->describe();
        hands_->click(*project);
        const auto page = reach("label", "Environments");
        // Further down the page, where the environments' cards are: the wheel turns over it
        // until a binding's row says so.
        const auto rowsSay = [&] {
            int saying = 0;
            for (const Accessible& item : desktop_->onScreen()) {
                saying += item.name.find("Agents' requests without a grant can use it until ") !=
                                  std::string::npos
                              ? 1
                              : 0;
            }
            return saying >= 1;
        };
        ASSERT_TRUE(waitUntil([&] {
            if (rowsSay()) {
                return true;
            }
            hands_->scroll(page, 3);
            return false;
        }, 30s))
            << desktop_->describe();
        shoot("03-project-bindings-1024x640");
        clickOn("push button", "Services mode");
        const std::size_t verifications = server().requests().size();
        EXPECT_EQ(verifications, 2u) << "each verification asks GitHub who the token is";

        // The binding moved to the broad token's own connection, the two labels swapped:
        // the service verified that token for that connection, so the request runs, and
        // both prompts name it by the owner's name for it, "broad".
        rewrite([](QuorvaneMetadata& document) {
            document.connections[0].label = "broad";
            document.connections[1].label = "road-org";
            document.bindings[0].connectionID = fixedID(14);
        });
        auto moved = agent("moved");
        moved->send(seededRateLimitCall());
        ASSERT_TRUE(desktop_->find("label", "Your connection: GitHub \u00B7 \u201Croad-org\u201D", 60s))
            << desktop_->describe() << moved->errors();
        const auto approvalNames =
            desktop_->findStarting("label", "Credential: \u201Cbroad\u201D \u00B7 verified ");
        EXPECT_TRUE(approvalNames) << desktop_->describe();
        shoot("04-approval-moved-binding-1024x640");
        Person person(display_->name());
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << moved->errors();
        // The passphrase prompt, once the approval is gone, names the same token.
        ASSERT_TRUE(person.soonShown(kPassphraseTitle)) << moved->errors();
        ASSERT_TRUE(waitUntil([&] { return !shows("dialog", "Approve Quorvane action?"); }))
            << desktop_->describe();
        const auto passphraseNames =
            desktop_->findStarting("label", "Credential: \u201Cbroad\u201D \u00B7 verified ", 60s);
        EXPECT_TRUE(passphraseNames) << desktop_->describe();
        std::this_thread::sleep_for(300ms);
        shoot("05-passphrase-moved-binding-1024x640");
        ASSERT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << moved->errors();
        const json ran = moved->receive(std::chrono::seconds(120));
        ASSERT_TRUE(ran.is_object()) << moved->errors();
        EXPECT_EQ(ran.at("result").at("isError"), false) << ran.dump();
        EXPECT_EQ(moved->finish(), 0) << moved->errors();
        const auto requests = server().requests();
        ASSERT_EQ(requests.size(), verifications + 1);
        EXPECT_NE(requests.back().find("Authorization: Bearer " + kBroadToken), std::string::npos);
        std::cerr << "moved binding: the approval read \"" << approvalNames.value_or(Accessible{}).name
                  << "\", the passphrase prompt \"" << passphraseNames.value_or(Accessible{}).name
                  << "\"; the stand-in heard one rate-limit read with the broad token\n";

        // Back as it was, then road-org's vault item row pointed at the broad token, its
        // verification block with it: refused before any prompt, and the window names
        // road-org as the connection to verify.
        rewrite([](QuorvaneMetadata& document) {
            document.connections[0].label = "road-org";
            document.connections[1].label = "broad";
            document.bindings[0].connectionID = fixedID(3);
        });
        pointRoadOrgsItemAt(kBroadAccount, fixedID(11));
        const std::string pointed = refusedBeforeAnyPrompt("item-row-pointed");
        EXPECT_EQ(pointed.rfind(kPointsElsewhere, 0), 0u) << pointed;
        reach("label", kPointedAttention);
        shoot("06-services-item-row-pointed-1024x640");

        // The row pointed at the deploy bot's token, which the service never verified.
        pointRoadOrgsItemAt(kDeployAccount, fixedID(13));
        const std::string never = refusedBeforeAnyPrompt("never-verified");
        EXPECT_EQ(never.rfind(kPointsElsewhere, 0), 0u) << never;
        EXPECT_EQ(server().requests().size(), verifications + 1);

        // The owner verifies what road-org points at now, then again once its rows point at
        // the same account's broad token: each time the verification's prompt says first
        // what changes, by the service's records, and after it the rows flipped back to the
        // token it reached before are refused before any prompt, with nothing sent. The
        // window offers to point them back, which mends it.
        std::size_t heard = server().requests().size();
        const auto verifyAndSee = [&](const std::string& shot,
                                      const std::vector<std::string>& lines) {
            const std::string reason = "Verify the GitHub connection \u201Croad-org\u201D";
            reach("label", lines.front());
            for (const std::string& line : lines) {
                EXPECT_TRUE(startingWith("label", line)) << line << "\n" << desktop_->describe();
            }
            std::this_thread::sleep_for(300ms);
            shoot(shot);
            answerPassphrase(reason);
            EXPECT_TRUE(waitUntil([&] { return server().requests().size() == heard + 1; }))
                << "the stand-in heard " << server().requests().size() - heard;
            heard = server().requests().size();
            const std::string sent = tokenOf(server().requests().back());
            std::cerr << shot << ": the verification's GET /user carried " << sent << "\n";
            return sent;
        };
        const std::string changed =
            "Change: this connection now points at another credential than the one Quorvane "
            "verified for it";
        struct Case {
            const char* name;
            // Where the agent points road-org's rows; none where they point there already.
            std::optional<std::pair<std::string, UUID>> pointed;
            std::string token;
            std::string pointsAtNow;
            // Where the rows pointed before, flipped back to after the verification.
            std::string backAccount;
            UUID backVersion;
        };
        const Case cases[] = {
            {"never-verified", std::nullopt, kDeployToken,
             "Points at now: a credential Quorvane never verified", kAccount, fixedID(6)},
            {"broad-token", std::make_pair(kBroadAccount, fixedID(11)), kBroadToken,
             "Points at now: fingerprint ", kDeployAccount, fixedID(13)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.pointed) {
                pointRoadOrgsItemAt(c.pointed->first, c.pointed->second);
                const std::string refused =
                    refusedBeforeAnyPrompt(std::string(c.name) + "-refused");
                EXPECT_EQ(refused.rfind(kPointsElsewhere, 0), 0u) << refused;
            }
            reach("label", kPointedAttention);
            reach("push button", "Point it back");
            shoot(std::string("07-") + c.name + "-reminders-1024x640");
            clickOn("push button", "Verify again");
            EXPECT_EQ(verifyAndSee(std::string("08-") + c.name + "-verification-prompt-1024x640",
                                   {changed, "Verified before: \u201Croad-org\u201D \u00B7 ",
                                    c.pointsAtNow}),
                      c.token);
            reach("label", std::string(ServicesLandingContent::allSetSentence));

            // Flipped back to the token it reached before: refused, nothing sent.
            pointRoadOrgsItemAt(c.backAccount, c.backVersion);
            const std::string flipped =
                refusedBeforeAnyPrompt(std::string(c.name) + "-flipped-back");
            EXPECT_EQ(flipped.rfind(kPointsElsewhere, 0), 0u) << flipped;
            // The owner points it back from the reminders.
            reach("label", kPointedAttention);
            clickOn("push button", "Point it back");
            reach("label", std::string(ServicesLandingContent::allSetSentence));
        }
        EXPECT_EQ(heard, verifications + 3);

        // The broad connection renamed "road-org" before its routine verification, road-org
        // renamed "narrow": its page's Verify again shows the rename as the change.
        rewrite([](QuorvaneMetadata& document) {
            document.connections[0].label = "narrow";
            document.connections[1].label = "road-org";
        });
        clickOn("push button", "Connect service");
        reach("text", "Search services, stacks, or providers");
        hands_->type("GitHub");
        clickOn("push button", "GitHub, Code, Your GitHub repositories and rate limit, from any IDE.");
        // The picker is read out by the connection it shows.
        clickOn("combo box", "narrow");
        hands_->key("Down");
        hands_->key("Return");
        ASSERT_TRUE(waitUntil([&] {
            return startingWith("label", "road-org \u00B7 verified ").has_value();
        })) << desktop_->describe();
        clickOn("push button", "Verify again");
        EXPECT_EQ(verifyAndSee("09-renamed-verification-prompt-1024x640",
                               {"Change: this connection was verified as \u201Cbroad\u201D and is "
                                "now named \u201Croad-org\u201D"}),
                  kBroadToken);
        // narrow's rows pointed at the deploy bot's token it no longer reaches: refused.
        pointRoadOrgsItemAt(kDeployAccount, fixedID(13));
        const std::string toDeploy = refusedBeforeAnyPrompt("narrow-to-deploy");
        EXPECT_EQ(toDeploy.rfind(kPointsElsewhere, 0), 0u) << toDeploy;
        EXPECT_EQ(server().requests().size(), verifications + 4);
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

}  // namespace
}  // namespace service_account_tests
}  // namespace quorvane
