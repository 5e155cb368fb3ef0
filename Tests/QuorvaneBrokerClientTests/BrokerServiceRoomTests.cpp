#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerService/BrokerService.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "ServiceWorld.hpp"
#include "Support/LeftConnections.hpp"

// The service's broker socket full of processes that each keep one connection and use it
// every second, and more that come: making room for them closes neither the window's idle
// connection nor an agent's connection whose request waits for its turn.
namespace quorvane::servicetest {
namespace broker_service_room_tests {

using Clock = std::chrono::steady_clock;
using testing::HandSpokenConnection;

constexpr int kKeepers = 62;
constexpr int kComers = 2;

// A child forked before this process has a thread of its own, which waits for its go, then
// runs `body` and leaves with its status; nothing of the parent's ends with it.
pid_t forkWaiting(int go, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        const ssize_t read = ::read(go, &byte, 1);
        ::_exit(read == 1 ? body() : 3);
    }
    return child;
}

std::unique_ptr<HandSpokenConnection> negotiated(const std::filesystem::path& socket) {
    auto connection = std::make_unique<HandSpokenConnection>(testing::connectedHere(socket));
    if (connection->valid()) {
        (void)connection->call(std::string(negotiateSelectorName),
                               nlohmann::json::array({BrokerContract::protocolVersion,
                                                      rawValue(BrokerConnectionRole::agent)}),
                               std::nullopt, std::chrono::seconds(5));
    }
    return connection;
}

// One connection kept and used every second until `stop` exists; opened again a moment
// after it was closed. Each `comes` seconds it opens a new one, keeping the one before
// until the next: a newcomer while the socket is full, and one more connection than the
// socket holds. Writes how often its connection was closed.
int keep(const std::filesystem::path& socket, const std::filesystem::path& stop,
         const std::filesystem::path& report, int comes) {
    int closed = 0;
    auto connection = negotiated(socket);
    std::unique_ptr<HandSpokenConnection> before;
    auto cameAt = Clock::now();
    while (!std::filesystem::exists(stop)) {
        if (!connection || !connection->valid() || connection->closed()) {
            ++closed;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            connection = negotiated(socket);
            continue;
        }
        if (comes > 0 && Clock::now() - cameAt >= std::chrono::seconds(comes)) {
            before = std::exchange(connection, negotiated(socket));
            cameAt = Clock::now();
            continue;
        }
        // Used: a call and its answer (a second negotiation, which it may not make). No
        // answer: the connection was closed.
        if (!connection->call(std::string(negotiateSelectorName),
                              nlohmann::json::array({BrokerContract::protocolVersion,
                                                     rawValue(BrokerConnectionRole::agent)}),
                              std::nullopt, std::chrono::seconds(2))) {
            connection.reset();
            continue;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::ofstream(report) << closed;
    return 0;
}

TEST(BrokerServiceRoom, AFullSocketClosesNeitherTheWindowsConnectionNorARequestThatWaits) {
    ServiceWorld world;
    const std::filesystem::path socket = world.runtimeDirectory() / world.names().socket;
    const std::filesystem::path stop = world.runtimeDirectory().parent_path() / "stop";
    const std::filesystem::path agentsOutcome =
        world.runtimeDirectory().parent_path() / "agent.outcome";
    const auto reportOf = [&](int index) {
        return world.runtimeDirectory().parent_path() / ("keeper-" + std::to_string(index));
    };

    // Forked first, while this process has no thread: the agent and every keeper.
    int agentsGo[2];
    int floodsGo[2];
    ASSERT_EQ(::pipe(agentsGo), 0);
    ASSERT_EQ(::pipe(floodsGo), 0);
    const pid_t agent = forkWaiting(agentsGo[0], [&] {
        Owner owner;
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                               owner.keyboard);
        try {
            client.negotiate();
            std::ofstream(agentsOutcome) << client.execute(world.fixture().request()).summary;
            return 0;
        } catch (const QuorvaneError& error) {
            std::ofstream(agentsOutcome) << error.errorDescription();
        } catch (...) {
        }
        return 1;
    });
    std::vector<pid_t> keepers;
    for (int index = 0; index < kKeepers + kComers; ++index) {
        keepers.push_back(forkWaiting(floodsGo[0], [&, index] {
            return keep(socket, stop, reportOf(index), index < kKeepers ? 0 : 2);
        }));
    }
    ::close(agentsGo[0]);
    ::close(floodsGo[0]);
    world.start();

    // The window: a desktop connection, negotiated and then idle, and its reading of what
    // waits; its own request holds the owner's turn, its approval on screen.
    auto directory = platform::RuntimeDirectory::open(world.runtimeDirectory());
    auto idle = platform::LocalIPCConnection::connect(directory, world.names().socket, {},
                                                     std::make_shared<platform::WorkerPool>(1, 4));
    idle->start([](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
    ASSERT_TRUE(idle->call(std::string(negotiateSelectorName),
                           nlohmann::json::array({BrokerContract::protocolVersion,
                                                  rawValue(BrokerConnectionRole::desktop)}),
                           std::nullopt, Clock::now() + std::chrono::seconds(10))
                    .replied());
    auto prompt = std::make_shared<OwnerAtTheKeyboard>();
    platform::Keychain reading(world.endpoint().keychainConnector(), prompt);
    ASSERT_TRUE(reading.waitingPrompts({}, Clock::now(), nullptr));
    Owner owner;
    owner.holdApprovals();
    XPCBrokerClient window(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                           owner.keyboard);
    window.negotiate();
    auto windowsRequest = std::async(std::launch::async,
                                     [&] { return window.execute(world.fixture().request()).summary; });
    ASSERT_TRUE(owner.waitForPrompts(1));

    // The agent's request waits behind it, as the window lists it.
    const auto listed = [&] {
        const auto list = reading.waitingPrompts({}, Clock::now(), nullptr);
        return list ? list->prompts : std::vector<platform::WaitingPrompt>{};
    };
    char go = 1;
    ASSERT_EQ(::write(agentsGo[1], &go, 1), 1);
    ASSERT_TRUE(eventually([&] { return listed().size() == 2; }, std::chrono::seconds(20)));
    const std::vector<platform::WaitingPrompt> waiting = listed();
    EXPECT_TRUE(waiting[0].shown);
    EXPECT_EQ(waiting[1].kind, platform::PromptKind::approval);
    EXPECT_FALSE(waiting[1].shown);

    // The keepers fill the socket, and the comers make room for themselves again and again.
    for (int index = 0; index < kKeepers + kComers; ++index) {
        ASSERT_EQ(::write(floodsGo[1], &go, 1), 1);
    }
    std::this_thread::sleep_for(std::chrono::seconds(20));
    EXPECT_TRUE(idle->isOpen()) << "the window's idle connection was closed";
    EXPECT_EQ(listed(), waiting) << "the agent's request was closed and asked again";
    std::ofstream(stop) << "";
    int closed = 0;
    for (int index = 0; index < kKeepers + kComers; ++index) {
        int status = 0;
        EXPECT_EQ(::waitpid(keepers[static_cast<std::size_t>(index)], &status, 0),
                  keepers[static_cast<std::size_t>(index)]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << index;
        int each = 0;
        std::ifstream(reportOf(index)) >> each;
        closed += each;
    }
    EXPECT_GT(closed, 0) << "nothing had to make room";

    // Once the window's prompt is answered, the agent's comes and is answered, and its
    // request runs on the connection it waited on.
    owner.releaseApprovals();
    EXPECT_EQ(windowsRequest.get(), "Rate limit read.");
    int status = 0;
    EXPECT_EQ(::waitpid(agent, &status, 0), agent);
    std::string outcome;
    std::getline(std::ifstream(agentsOutcome), outcome);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << outcome;
    EXPECT_EQ(outcome, "Rate limit read.");
    EXPECT_TRUE(idle->isOpen());
    EXPECT_EQ(world.providerCalls().size(), 2u);
    std::cerr << "the keepers' and comers' connections were closed " << closed
              << " times to make room\n";
    ::close(agentsGo[1]);
    ::close(floodsGo[1]);
}

}  // namespace broker_service_room_tests
}  // namespace quorvane::servicetest
