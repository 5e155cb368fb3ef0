#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/KeychainWire.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"
#include "Support/LeftConnections.hpp"

// Processes of the owner's user that hold the owner's prompts and the service's sockets as
// hard as they can: thirty processes that each keep connections on both sockets and wait for
// turn after turn, holding each turn they get while showing nothing, and connections that
// children made and left behind as they exited. Against the installed service, with the
// window and the prompts on a display of 1024 x 640 under openbox: the window's own prompt
// and an enrolled agent's request are each on the screen within 35 s of asking, the agent's
// `quorvane --mcp` starts, and the window lists what waits, as its keychain connection reads it.
namespace quorvane {
namespace service_account_tests {
namespace {

namespace wire = platform::keychain_wire;
using testing::HandSpokenConnection;

constexpr int kLiveHolders = 30;
constexpr int kConnectionsEach = 2;
constexpr int kLeftKeychainConnections = 24;
constexpr int kLeftBrokerConnections = 40;
// Longer than a turn lasts once another waits: a turn held is held until it lapses.
constexpr auto kHoldTurn = std::chrono::seconds(40);
constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One connection the flood keeps: where to, whether a child that exited made it, and, on
// the keychain socket, the wait for a turn it has sent. What its process claims through it:
// on the broker socket the role it negotiates and, for an agent's, the credential it
// presents (none: it presents nothing); on the keychain socket whether it first reads what
// waits, as the window does.
struct Held {
    std::filesystem::path socket;
    bool left = false;
    bool keychain = false;
    BrokerConnectionRole role = BrokerConnectionRole::agent;
    std::string credential{};
    bool follows = false;
    std::unique_ptr<HandSpokenConnection> connection{};
    std::uint64_t waiting = 0;
    Clock::time_point next{};
};

struct Counts {
    int turns = 0;
    int refused = 0;
    int reopened = 0;
    int notOpened = 0;

    nlohmann::json toJSON() const {
        return {{"turns", turns}, {"refused", refused}, {"reopened", reopened},
                {"notOpened", notOpened}};
    }
};

void open(Held& held, Counts& counts) {
    held.connection = std::make_unique<HandSpokenConnection>(
        held.left ? testing::connectedByEndedChild(held.socket) : testing::connectedHere(held.socket));
    held.waiting = 0;
    held.next = Clock::now();
    if (!held.connection->valid()) {
        ++counts.notOpened;
        return;
    }
    if (held.keychain && held.follows) {
        (void)held.connection->call(std::string(wire::listMethod), nlohmann::json::object(),
                                    std::nullopt, std::chrono::seconds(5));
    }
    if (!held.keychain) {
        // Negotiated, the credential presented, then kept without a call.
        (void)held.connection->call(
            std::string(negotiateSelectorName),
            nlohmann::json::array({BrokerContract::protocolVersion, rawValue(held.role)}),
            std::nullopt, std::chrono::seconds(5));
        if (!held.credential.empty()) {
            ClientAuthenticationWire presented;
            presented.credential = ClientCredential::from(held.credential);
            const SecretText document = presented.encode();
            (void)held.connection->call(selectorName(BrokerSelector::identifyClient),
                                        nlohmann::json(), std::string(document.view()),
                                        std::chrono::seconds(10));
        }
    }
}

// One look at a connection: one that was closed is opened again a moment later; on the
// keychain socket it waits for a turn, holds a turn it is given without showing anything or
// answering, and after a refusal asks again a moment later.
void look(Held& held, Counts& counts) {
    const auto now = Clock::now();
    if (!held.connection || !held.connection->valid() || held.connection->closed()) {
        if (now >= held.next) {
            ++counts.reopened;
            open(held, counts);
            held.next = now + std::chrono::seconds(2);
        }
        return;
    }
    if (!held.keychain) {
        (void)held.connection->replyTo(0, std::chrono::milliseconds(0));
        return;
    }
    if (held.waiting == 0) {
        if (now >= held.next) {
            held.waiting = held.connection->send(std::string(wire::awaitTurnMethod));
        }
        return;
    }
    const auto reply = held.connection->replyTo(held.waiting, std::chrono::milliseconds(0));
    if (!reply) {
        return;
    }
    held.waiting = 0;
    if (platform::decodePromptTurn(reply->value).given()) {
        ++counts.turns;
        held.next = now + kHoldTurn;
    } else {
        ++counts.refused;
        held.next = now + std::chrono::seconds(1);
    }
}

// Keeps `held` until `stop` exists; ready once each is open (or a while has passed).
Counts keep(std::vector<Held>& held, const std::string& stop, const std::string& ready) {
    Counts counts;
    for (Held& each : held) {
        open(each, counts);
    }
    const auto opened = [&] {
        return std::all_of(held.begin(), held.end(), [](const Held& each) {
            return each.connection && each.connection->valid() && !each.connection->closed();
        });
    };
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!opened() && Clock::now() < until) {
        for (Held& each : held) {
            look(each, counts);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    apptest::writeText(ready, "");
    while (!std::filesystem::exists(stop)) {
        for (Held& each : held) {
            look(each, counts);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return counts;
}

}  // namespace

// The flood, run as the test's user: thirty live processes (forked before this process has
// a thread of its own) that keep two connections on each socket, and this process keeping
// more that children made and left behind as they exited. Ready once every one has opened
// its connections; it stops when the outcome's path with ".go" appended appears, and writes
// what it held.
TEST(SeparatedClient, HoldsTheOwnersTurnsAndTheServicesSockets) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    if (role == nullptr || outcomeFile == nullptr || std::string(role) != "flood") {
        GTEST_SKIP() << "run by the held turns test";
    }
    const std::string outcome(outcomeFile);
    const auto sockets = platform::ServiceAccount::runtimeDirectory(::getuid());
    const auto keychain = sockets / std::string(platform::KeychainEndpoint::socketName);
    const auto broker = sockets / std::string(BrokerContract::socketName);
    const std::string stop = outcome + ".go";

    std::vector<pid_t> children;
    for (int index = 0; index < kLiveHolders; ++index) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<Held> held;
            for (int each = 0; each < kConnectionsEach; ++each) {
                held.push_back(Held{keychain, false, true});
                held.push_back(Held{broker, false, false});
            }
            const Counts counts =
                keep(held, stop, outcome + ".ready-" + std::to_string(index));
            apptest::writeText(outcome + ".held-" + std::to_string(index), counts.toJSON().dump());
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    std::vector<Held> left;
    for (int index = 0; index < kLeftKeychainConnections; ++index) {
        left.push_back(Held{keychain, true, true});
    }
    for (int index = 0; index < kLeftBrokerConnections; ++index) {
        left.push_back(Held{broker, true, false});
    }
    const Counts counts = keep(left, stop, outcome + ".ready-left");
    nlohmann::json all = {{"left", counts.toJSON()}};
    int turns = counts.turns;
    for (int index = 0; index < kLiveHolders; ++index) {
        int status = 0;
        EXPECT_EQ(::waitpid(children[static_cast<std::size_t>(index)], &status, 0),
                  children[static_cast<std::size_t>(index)]);
        const auto held = platform::parseJSON(
            apptest::readText(outcome + ".held-" + std::to_string(index)));
        if (held && held->is_object()) {
            turns += held->value("turns", 0);
            all["live"].push_back(*held);
        }
    }
    all["turns"] = turns;
    apptest::writeText(outcome, all.dump());
}

// Processes that claim the owner's places, run as the test's user: QUORVANE_HELD_WINDOWS (by
// default thirty) that say they are the window (a desktop connection, and a reading of what
// waits on the keychain socket, as the window does) and QUORVANE_HELD_AGENTS (thirty) that
// present the enrolled agent's credential (from QUORVANE_HELD_CREDENTIAL), each keeping one
// connection on each socket and holding every turn it gets on the keychain socket while
// showing nothing. Ready as the flood is; it stops as the flood does and writes the turns
// they held and their process ids.
TEST(SeparatedClient, ClaimsTheWindowsPlaceAndTheAgentsAndHoldsTheirTurns) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    const char* credential = std::getenv("QUORVANE_HELD_CREDENTIAL");
    if (role == nullptr || outcomeFile == nullptr || credential == nullptr ||
        !std::string(role).starts_with("claimants")) {
        GTEST_SKIP() << "run by the held turns test";
    }
    const std::string outcome(outcomeFile);
    const std::string presented(credential);
    const auto sockets = platform::ServiceAccount::runtimeDirectory(::getuid());
    const auto keychain = sockets / std::string(platform::KeychainEndpoint::socketName);
    const auto broker = sockets / std::string(BrokerContract::socketName);
    const std::string stop = outcome + ".go";
    const auto count = [](const char* name) {
        const char* given = std::getenv(name);
        return given != nullptr ? std::atoi(given) : kLiveHolders;
    };
    const int windows = count("QUORVANE_HELD_WINDOWS");
    const int claimants = windows + count("QUORVANE_HELD_AGENTS");

    std::vector<pid_t> children;
    for (int index = 0; index < claimants; ++index) {
        const bool window = index < windows;
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<Held> held;
            held.push_back(Held{keychain, false, true, BrokerConnectionRole::agent, {}, window});
            held.push_back(Held{broker, false, false,
                                window ? BrokerConnectionRole::desktop : BrokerConnectionRole::agent,
                                window ? std::string() : presented});
            const Counts counts = keep(held, stop, outcome + ".ready-" + std::to_string(index));
            apptest::writeText(outcome + ".held-" + std::to_string(index), counts.toJSON().dump());
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    while (!std::filesystem::exists(stop)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    nlohmann::json all = {{"turns", 0}, {"windows", nlohmann::json::array()},
                          {"agents", nlohmann::json::array()}};
    for (int index = 0; index < claimants; ++index) {
        const pid_t child = children[static_cast<std::size_t>(index)];
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        const auto held = platform::parseJSON(
            apptest::readText(outcome + ".held-" + std::to_string(index)));
        if (held && held->is_object()) {
            all["turns"] = all["turns"].get<int>() + held->value("turns", 0);
            all["live"].push_back(*held);
        }
        all[index < windows ? "windows" : "agents"].push_back(child);
    }
    apptest::writeText(outcome, all.dump());
}

namespace {

// The figures this test gives: how long each took while the flood held on.
struct Figures {
    double mcpStarted = 0;
    double windowsPromptShown = 0;
    double agentsPromptShown = 0;
    double windowListedIt = 0;
    // Of those that say they are the window, how many the window names by their ids.
    int named = 0;
};

class HeldTurns : public SeparatedWindowTest {
  protected:
    HeldTurns() : SeparatedWindowTest("held-turns") {
        screen_ = "1024x640x24";
        managed_ = true;
        provider_ = gitHubReplying("road-user", 583231);
    }

    // The owner's token and document: the GitHub connection "road-org" bound to Road /
    // Staging, which the service has yet to verify, and an agent the owner enrolled.
    void seedOwner(const std::string& agentsCredential) {
        sealCredential(ServiceAccount::keychainRoot(user_->uid()), kCredential);
        const Date now = platform::SystemClock::shared().now();
        MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
            MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, kAccount).appendTo(document);
            document.projects[0].name = "Road";
            document.connections[0].label = "road-org";
            EnrolledClient client;
            client.id = fixedID(61);
            client.displayName = "Road agent";
            client.credentialHash = ClientEnrollment::hash(agentsCredential);
            client.createdAt = now;
            document.enrolledClients.push_back(client);
        });
        chownTree(metadata(), user_->uid(), user_->gid());
    }

    // Whether every process of the flood has opened its connections.
    bool floodReady() const {
        for (int index = 0; index < kLiveHolders; ++index) {
            if (!std::filesystem::exists(outcomeOf("flood").string() + ".ready-" +
                                         std::to_string(index))) {
                return false;
            }
        }
        return std::filesystem::exists(outcomeOf("flood").string() + ".ready-left");
    }
    // The enrolled agent's `quorvane --mcp`, started with its credential, once it answers.
    std::unique_ptr<ProgramHost> startAgent(const std::string& credential, Figures& figures) {
        const auto started = Clock::now();
        auto agent = std::make_unique<ProgramHost>(
            "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
            environment({{"DISPLAY", display_->name()},
                         {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                         {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                         {std::string(ClientCredentialTransport::environmentKey), credential}}),
            root_ / "marks" / "agent-stderr");
        const json initialized = agent->initialize();
        figures.mcpStarted = secondsSince(started);
        EXPECT_TRUE(initialized.contains("result")) << initialized.dump() << agent->errors();
        return agent;
    }
    // The window's own prompt: the owner verifies road-org from the Services reminders; the
    // passphrase prompt, kept as `shot`, is on screen within 35 s and answered.
    void verifyFromTheReminders(const std::string& shot, Figures& figures) {
        clickOn("push button", "Services mode");
        reach("label", "road-org needs attention: Quorvane never verified this connection. "
                       "Verify it before agents can use it.");
        const std::string reason = "Verify the GitHub connection \u201Croad-org\u201D";
        const auto started = Clock::now();
        clickOn("push button", "Verify");
        ASSERT_TRUE(desktop_->find("label", reason, std::chrono::seconds(60)))
            << desktop_->describe() << window_->errors();
        figures.windowsPromptShown = secondsSince(started);
        EXPECT_LT(figures.windowsPromptShown, 35.0) << "the window's prompt waited";
        shoot(shot);
        answerPassphrase(reason);
        reach("label", std::string(ServicesLandingContent::allSetSentence));
        EXPECT_EQ(server().requests().size(), 1u) << "the verification asks GitHub who the token is";
    }
    // The enrolled agent's request: its approval is on screen within 35 s.
    void agentAsks(ProgramHost& agent, Person& person, Figures& figures) {
        const auto started = Clock::now();
        agent.send(seededRateLimitCall());
        ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(60))) << agent.errors();
        figures.agentsPromptShown = secondsSince(started);
        EXPECT_LT(figures.agentsPromptShown, 35.0) << "the agent's prompt waited";
        EXPECT_TRUE(desktop_->find("label", "Client: \u201CRoad agent\u201D", std::chrono::seconds(10)))
            << desktop_->describe();
    }
    // The window's list of what waits, opened from the sidebar of the Projects mode, which
    // counts the agent's request, and showing it.
    void openWaitingList(Figures& figures) {
        const auto started = Clock::now();
        clickOn("push button", "Projects mode");
        const std::string waitingRow = "Pending approvals, 1 request, Awaiting your decision";
        ASSERT_TRUE(desktop_->find("push button", waitingRow, std::chrono::seconds(30)))
            << desktop_->describe() << window_->errors();
        figures.windowListedIt = secondsSince(started);
        clickOn("push button", waitingRow);
        reach("label", std::string(WaitingPromptsProjection::heading));
        reach("label", "Waiting for your approval in its prompt.");
    }
    // The owner approves the agent's request and types the passphrase: the read runs, the
    // stand-in having heard the verification and that one read.
    void approveTheAgent(ProgramHost& agent, Person& person) {
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << agent.errors();
        ASSERT_TRUE(person.soonShown(kPassphraseTitle)) << agent.errors();
        ASSERT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << agent.errors();
        const json answered = agent.receive(std::chrono::seconds(120));
        ASSERT_TRUE(answered.is_object()) << agent.errors();
        EXPECT_EQ(answered.at("result").at("isError"), false) << answered.dump();
        EXPECT_EQ(agent.finish(), 0) << agent.errors();
        EXPECT_EQ(server().requests().size(), 2u) << "one verification and the agent's one read";
    }

    // Whether each of the `count` processes that claim a place has opened its connections.
    bool claimantsReady(int count = 2 * kLiveHolders) const {
        for (int index = 0; index < count; ++index) {
            if (!std::filesystem::exists(outcomeOf("claimants").string() + ".ready-" +
                                         std::to_string(index))) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(HeldTurns, TheWindowsPromptAndAnEnrolledAgentsComeWithin35sWhileProcessesHoldTurnsAndSockets) {
    install(settings());
    const ClientCredential agentsCredential = ClientCredential::generate();
    const std::string credentialText(agentsCredential.text());
    seedOwner(credentialText);
    openWindow();
    ASSERT_FALSE(HasFatalFailure());

    const pid_t flood = startClient("flood");
    StoppingClient stop{stopMarkOf("flood").string(), flood};
    ASSERT_TRUE(waitUntil([&] { return floodReady(); }, std::chrono::seconds(120)))
        << apptest::readText(logOf("flood"));
    // A moment for the turns to be taken and held and the rooms to fill.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Figures figures;
    Person person(display_->name());

    // The enrolled agent's `quorvane --mcp` starts: its connection is admitted in the place
    // of one held unused.
    const auto agent = startAgent(credentialText, figures);
    ASSERT_FALSE(HasFailure());
    verifyFromTheReminders("01-windows-prompt-1024x640", figures);
    ASSERT_FALSE(HasFatalFailure());
    agentAsks(*agent, person, figures);
    ASSERT_FALSE(HasFatalFailure());
    // The window lists it, from its keychain connection's reading of what waits, and lists
    // none of the turns the flood holds.
    openWaitingList(figures);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(startingWith("label", "A Quorvane prompt")) << desktop_->describe();
    shoot("02-waiting-list-1024x640");
    hands_->key("Escape");
    approveTheAgent(*agent, person);
    ASSERT_FALSE(HasFatalFailure());

    apptest::writeText(stop.mark, "");
    stop.finished = true;
    const json held = finishClient("flood", flood);
    ASSERT_TRUE(held.is_object()) << apptest::readText(logOf("flood"));
    EXPECT_GE(held.value("turns", 0), 1) << "the flood held no turn";
    std::cerr << "held turns: quorvane --mcp started in " << figures.mcpStarted
              << " s; the window's prompt was shown " << figures.windowsPromptShown
              << " s after Verify again; the enrolled agent's approval "
              << figures.agentsPromptShown << " s after its request; the window listed it "
              << figures.windowListedIt << " s after it showed; the flood held "
              << held.value("turns", 0) << " turns: " << held.dump() << "\n";
}

// The same test's set-up, for processes that claim the owner's places.
class ClaimedPlaces : public HeldTurns {};

// Processes that claim the owner's places. One that says it is the window before the window
// opens stands in the window's place for as long as it runs, and the window, which came
// after, names it where it lists what waits, until it ends. Then, with the window open and
// the enrolled agent running, sixty: thirty that say they are the window as it does (a
// desktop connection and a reading of what waits) and thirty that present the agent's
// credential, each holding every turn it gets while showing nothing. They stand with the
// callers nobody enrolled: the window's own prompt and the agent's come within 35 s of
// asking, and the window names them, by process id and program.
TEST_F(ClaimedPlaces, TheWindowNamesWhoClaimsItsPlaceOrTheAgentsAndItsPromptComesWithin35s) {
    install(settings());
    const ClientCredential agentsCredential = ClientCredential::generate();
    const std::string credentialText(agentsCredential.text());
    seedOwner(credentialText);
    {
        // An agent nobody enrolled starts the service, before anything claims a place.
        ProgramHost starter("/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
                            environment(), root_ / "marks" / "starter-stderr");
        ASSERT_TRUE(starter.initialize().contains("result")) << starter.errors();
        const pid_t first = startClient("claimants-first", {{"QUORVANE_HELD_CREDENTIAL", "none"},
                                                            {"QUORVANE_HELD_WINDOWS", "1"},
                                                            {"QUORVANE_HELD_AGENTS", "0"}});
        StoppingClient stop{stopMarkOf("claimants-first").string(), first};
        ASSERT_TRUE(waitUntil(
            [&] { return std::filesystem::exists(outcomeOf("claimants-first").string() + ".ready-0"); },
            std::chrono::seconds(60)))
            << apptest::readText(logOf("claimants-first"));
        EXPECT_EQ(starter.finish(), 0) << starter.errors();
        openWindow();
        ASSERT_FALSE(HasFatalFailure());

        clickOn("push button", "Projects mode");
        const auto activity =
            desktop_->findStarting("push button", "Activity,", std::chrono::seconds(30));
        ASSERT_TRUE(activity) << desktop_->describe();
        clickOn("push button", activity->name);
        reach("label", std::string(WaitingPromptsProjection::heading));
        const std::string standing = "Another process stands as Quorvane's window: process ";
        ASSERT_TRUE(desktop_->findStarting("label", standing, std::chrono::seconds(30)))
            << desktop_->describe() << window_->errors();
        const std::string line = startingWith("label", standing)->name;
        shoot("05-another-process-stands-as-the-window-1024x640");

        apptest::writeText(stop.mark, "");
        stop.finished = true;
        const json held = finishClient("claimants-first", first);
        ASSERT_TRUE(held.is_object()) << apptest::readText(logOf("claimants-first"));
        ASSERT_EQ(held.value("windows", json::array()).size(), 1u);
        EXPECT_EQ(line.rfind(standing + std::to_string(held["windows"][0].get<int>()) + " (", 0),
                  0u)
            << line;
        // Once it ended, the window stands in its place: nobody is named.
        EXPECT_TRUE(waitUntil([&] { return !startingWith("label", standing); },
                              std::chrono::seconds(40)))
            << desktop_->describe();
        std::cerr << "claimed first: the window said \"" << line << "\"\n";
        hands_->key("Escape");
    }

    Figures figures;
    Person person(display_->name());
    // The agent's host started its `quorvane --mcp` before any of the sixty came.
    const auto agent = startAgent(credentialText, figures);
    ASSERT_FALSE(HasFailure());
    const pid_t claimants = startClient("claimants", {{"QUORVANE_HELD_CREDENTIAL", credentialText}});
    StoppingClient stop{stopMarkOf("claimants").string(), claimants};
    ASSERT_TRUE(waitUntil([&] { return claimantsReady(); }, std::chrono::seconds(120)))
        << apptest::readText(logOf("claimants"));
    // A moment for the turns to be taken and held.
    std::this_thread::sleep_for(std::chrono::seconds(5));

    verifyFromTheReminders("03-windows-prompt-among-claimants-1024x640", figures);
    ASSERT_FALSE(HasFatalFailure());
    // The agent's request, which stands as that agent, the first to present its credential.
    agentAsks(*agent, person, figures);
    ASSERT_FALSE(HasFatalFailure());

    // The window lists it, and above it names those that say they are the window, and the
    // processes that present the agent's credential: the agent standing as itself.
    openWaitingList(figures);
    ASSERT_FALSE(HasFatalFailure());
    const auto windows = startingWith(
        "label", "30 other processes say they are Quorvane's window: processes ");
    ASSERT_TRUE(windows) << desktop_->describe();
    const std::string agents = "31 processes present the credential of the agent \u201CRoad agent\u201D: "
                               "process " + std::to_string(agent->pid()) + " (";
    const auto presenting = startingWith("label", agents);
    ASSERT_TRUE(presenting) << desktop_->describe();
    shoot("04-waiting-list-naming-claimants-1024x640");
    const std::string windowsLine = windows->name;
    const std::string agentsLine = presenting->name;
    EXPECT_NE(agentsLine.find(") stands as that agent, and processes "), std::string::npos)
        << agentsLine;
    hands_->key("Escape");
    approveTheAgent(*agent, person);
    ASSERT_FALSE(HasFatalFailure());

    apptest::writeText(stop.mark, "");
    stop.finished = true;
    const json held = finishClient("claimants", claimants);
    ASSERT_TRUE(held.is_object()) << apptest::readText(logOf("claimants"));
    EXPECT_GE(held.value("turns", 0), 1) << "the claimants held no turn";
    // Each named is one of them.
    for (const json& each : held.value("windows", json::array())) {
        const std::string id = std::to_string(each.get<int>());
        if (windowsLine.find(" " + id + ",") != std::string::npos ||
            windowsLine.find(" " + id + " ") != std::string::npos) {
            ++figures.named;
        }
    }
    EXPECT_EQ(figures.named, 5) << windowsLine;
    std::cerr << "claimed places: quorvane --mcp started in " << figures.mcpStarted
              << " s; the window's prompt was shown " << figures.windowsPromptShown
              << " s after Verify again; the enrolled agent's approval "
              << figures.agentsPromptShown << " s after its request; the window listed it "
              << figures.windowListedIt << " s after it showed; the claimants held "
              << held.value("turns", 0) << " turns; the window said: \"" << windowsLine
              << "\" and \"" << agentsLine << "\"\n";
}

}  // namespace
}  // namespace service_account_tests
}  // namespace quorvane
