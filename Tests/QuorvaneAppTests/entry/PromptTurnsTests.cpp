#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/KeychainWire.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"

// The owner's one queue of prompts against the installed service, as a process of the
// owner's user would try it: one that takes turns over the keychain endpoint, shows nothing
// on them and ends each saying its owner approved, and an agent that asks more at once than
// may wait. The owner's own prompts come on the display, under a window manager, and are
// answered there.
namespace quorvane {
namespace prompt_turns_tests {

using namespace service_account_tests;
using apptest::Person;
using apptest::ProgramHost;
using apptest::VirtualDisplay;
using apptest::WindowManager;
using namespace std::chrono_literals;
namespace wire = platform::keychain_wire;

// The approval prompt's title, as a pattern of xdotool's.
constexpr const char* kApproval = "Approve Quorvane action\\?";

// Steady time as every process of this machine reads it, in milliseconds.
std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The client half of the test below, run as the test's user: one process that holds four
// connections to the service's keychain, each taking the owner's turn again and again,
// showing nothing for a while on it and ending it with "approved", until told to stop (the
// outcome's path with ".go" appended appears). It writes every turn it had: its number,
// code, what it followed and when it came; and, after each, their count beside the outcome.
TEST(SeparatedClient, TakesTheOwnersTurnsAndShowsNothingOnThem) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    if (role == nullptr || outcomeFile == nullptr || std::string(role) != "hoarder") {
        GTEST_SKIP() << "run by the prompt turn tests";
    }
    const std::string outcome(outcomeFile);
    const auto connect = BrokerServiceEndpoint::standard().keychainConnector();
    const auto stopped = [&] { return std::filesystem::exists(outcome + ".go"); };
    std::mutex mutex;
    nlohmann::json turns = nlohmann::json::array();
    std::vector<std::thread> connections;
    for (int index = 0; index < 4; ++index) {
        connections.emplace_back([&] {
            auto connection = connect();
            ASSERT_TRUE(connection) << "no keychain of the service";
            connection->start([](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
            while (!stopped()) {
                // Waited for as long as the test may take: a wait given up as its turn
                // came would leave a turn the outcome does not list, read as another's.
                const auto taken = connection->call(wire::awaitTurnMethod, nlohmann::json::object(),
                                                    std::nullopt,
                                                    std::chrono::steady_clock::now() + 120s);
                const platform::PromptTurn turn = platform::decodePromptTurn(taken.value);
                if (!turn.given()) {
                    continue;
                }
                const char* follows[] = {"nothing", "itsApproval", "anotherRequest"};
                {
                    std::lock_guard guard(mutex);
                    turns.push_back({{"turn", turn.number},
                                     {"code", turn.requestCode},
                                     {"follows", follows[static_cast<int>(turn.follows)]},
                                     {"at", steadyMilliseconds()}});
                    apptest::writeText(outcome + ".count", std::to_string(turns.size()));
                }
                // Nothing on the screen; then "the owner approved".
                for (int waited = 0; waited < 30 && !stopped(); ++waited) {
                    std::this_thread::sleep_for(100ms);
                }
                (void)connection->call(wire::endTurnMethod,
                                       {{"turn", turn.number}, {"approved", true}}, std::nullopt,
                                       std::chrono::steady_clock::now() + 5s);
            }
        });
    }
    for (auto& each : connections) {
        each.join();
    }
    apptest::writeText(outcome, turns.dump());
}

class PromptTurns : public SeparatedTest {
  protected:
    void SetUp() override {
        SeparatedTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (!std::filesystem::exists(apptest::kXvfb) || !std::filesystem::exists(apptest::kXdotool)) {
            GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
        }
        if (!apptest::windowManagerInstalled()) {
            GTEST_SKIP() << apptest::kWindowManagerMissing;
        }
        if (!hasStandIn()) {
            GTEST_SKIP() << "this build compiles in no provider stand-in (scripts/test names one)";
        }
        display_.emplace(std::string(), "1024x640x24");
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        manager_ = std::make_unique<WindowManager>(display_->name());
        ASSERT_TRUE(manager_->running()) << "openbox did not manage the display";
        install(settings());
        seed();
        serveRateLimit();
    }
    void TearDown() override {
        manager_.reset();
        display_.reset();
        SeparatedTest::TearDown();
    }

    // The user's `quorvane --mcp`, an agent's host, on the test's display.
    std::unique_ptr<ProgramHost> agentHost() {
        return std::make_unique<ProgramHost>(
            "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
            environment(apptest::displayWithoutBus(display_->name())), root_ / "marks" / "stderr");
    }
    // The agent's call for the seeded read, numbered `id`.
    static nlohmann::json read(int id) {
        nlohmann::json call = seededRateLimitCall();
        call["id"] = id;
        return call;
    }

    std::optional<VirtualDisplay> display_;
    std::unique_ptr<WindowManager> manager_;
};

// A process of the owner's takes turn after turn over the keychain endpoint, shows nothing
// on them and ends each with "approved". The agent's request that comes meanwhile waits at
// most for the turn in hand: its prompt is on the screen before the process has had another,
// and its passphrase follows its approval on the very next turn, kept for the service's own
// request, while nothing the process said kept a turn for it.
TEST_F(PromptTurns, AProcessThatSelfApprovesItsTurnsDelaysAnotherPromptByOneTurnAtMost) {
    const pid_t hoarder = startClient("hoarder");
    StoppingClient stop{stopMarkOf("hoarder").string(), hoarder};
    const auto count = [&] {
        const auto text = apptest::readText(outcomeOf("hoarder").string() + ".count");
        return text.empty() ? 0 : std::stoi(text);
    };
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         count() < 2 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GE(count(), 2) << apptest::readText(logOf("hoarder"));

    auto host = agentHost();
    ASSERT_TRUE(host->initialize().is_object()) << host->errors();
    Person person(display_->name());
    const std::int64_t asked = steadyMilliseconds();
    host->send(read(1));
    ASSERT_TRUE(person.soonShown(kApproval)) << host->errors();
    const std::int64_t shown = steadyMilliseconds();
    ASSERT_TRUE(person.answer(kApproval, "", "alt+a")) << host->errors();
    ASSERT_TRUE(person.answer("Quorvane passphrase", kPassphrase, "Return")) << host->errors();
    const nlohmann::json answered = host->receive(120s);
    apptest::writeText(stop.mark, "");
    stop.finished = true;
    const nlohmann::json outcome = finishClient("hoarder", hoarder);
    ASSERT_TRUE(answered.is_object()) << host->errors();
    EXPECT_EQ(answered.at("result").at("isError"), false) << answered.dump();
    EXPECT_EQ(server().requests().size(), 1u);
    EXPECT_EQ(host->finish(), 0) << host->errors();

    ASSERT_TRUE(outcome.is_array()) << apptest::readText(logOf("hoarder"));
    std::set<std::uint64_t> numbers;
    std::set<std::string> codes;
    int givenWhileAsked = 0;
    for (const auto& turn : outcome) {
        numbers.insert(turn.at("turn").get<std::uint64_t>());
        codes.insert(turn.at("code").get<std::string>());
        EXPECT_NE(turn.at("follows"), "itsApproval") << "a turn was kept on the process's word";
        const auto at = turn.at("at").get<std::int64_t>();
        givenWhileAsked += at > asked && at < shown ? 1 : 0;
    }
    EXPECT_EQ(codes.size(), outcome.size()) << "each turn of the process is a request of its own";
    EXPECT_LE(givenWhileAsked, 1) << "the process had more turns while the agent's request waited";
    // The turns the process did not have are the owner's two, one right after the other.
    std::vector<std::uint64_t> others;
    for (std::uint64_t number = *numbers.begin(); number <= *numbers.rbegin(); ++number) {
        if (!numbers.contains(number)) {
            others.push_back(number);
        }
    }
    ASSERT_EQ(others.size(), 2u) << outcome.dump();
    EXPECT_EQ(others[1], others[0] + 1) << "another turn came between the approval and its passphrase";
}

// An agent asks six reads at once: one is on the screen, four wait behind it, and the sixth,
// which may not wait, is refused at once in words that say the owner was not asked. The
// owner denies the five; the trail holds five of the owner's noes and one request not asked,
// and the provider's stand-in received nothing.
TEST_F(PromptTurns, ARequestThatGotNoTurnIsRefusedAsNotAskedAndRecordedSo) {
    auto host = agentHost();
    ASSERT_TRUE(host->initialize().is_object()) << host->errors();
    for (int id = 1; id <= 6; ++id) {
        host->send(read(id));
    }
    Person person(display_->name());
    ASSERT_TRUE(person.soonShown(kApproval)) << host->errors();
    // The one refused comes back while the first prompt waits for the owner.
    const nlohmann::json refused = host->receive(60s);
    ASSERT_TRUE(refused.is_object()) << host->errors();
    EXPECT_EQ(refused.at("result").at("isError"), true) << refused.dump();
    EXPECT_NE(refused.dump().find(std::string(OwnerApproval::notAskedMessage)), std::string::npos)
        << refused.dump();
    EXPECT_TRUE(person.shows(kApproval)) << "the prompt on screen went";
    for (int denied = 0; denied < 5; ++denied) {
        ASSERT_TRUE(person.answer(kApproval, "", "alt+d")) << denied;
        const nlohmann::json answer = host->receive(60s);
        ASSERT_TRUE(answer.is_object()) << host->errors();
        EXPECT_NE(answer.dump().find("The action was not approved."), std::string::npos)
            << answer.dump();
    }
    EXPECT_EQ(host->finish(), 0) << host->errors();

    std::map<std::pair<AuditDecision, std::string>, int> recorded;
    for (const auto& event : MetadataStore(metadata(), 30).load().audit) {
        if (event.operation == "github.rate_limit") {
            ++recorded[{event.decision, event.result}];
        }
    }
    EXPECT_EQ(recorded,
              (std::map<std::pair<AuditDecision, std::string>, int>{
                  {{AuditDecision::denied, "Human denied approval."}, 5},
                  {{AuditDecision::blocked, std::string(OwnerApproval::notAskedRecord)}, 1}}));
    EXPECT_TRUE(server().requests().empty());
}

}  // namespace prompt_turns_tests
}  // namespace quorvane
