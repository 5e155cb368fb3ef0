#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OtherProgram.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneAppTests/support/BusCopy.hpp"
#include "QuorvaneAppTests/support/LinkListening.hpp"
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
#include "QuorvanePlatform/ProcessEnding.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "Support/LeftConnections.hpp"
#include "Support/Processes.hpp"
#include "Support/SystemTools.hpp"

// Processes of the owner's user that hold the owner's prompts and the service's sockets as
// hard as they can: thirty processes that each keep connections on both sockets and wait for
// turn after turn, holding each turn they get while showing nothing, and connections that
// children made and left behind as they exited. Against the installed service, with the
// window and the prompts on a display of 1024 x 640 under openbox: the window's own prompt
// and an enrolled agent's request are each on the screen within a turn of asking, the agent's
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

// Starts the installed service as the clients do (`quorvane-broker-service --detach`), and
// answers its status once it detached (-1: it did not end).
int startTheServiceAsClientsDo() {
    const pid_t starter = ::fork();
    if (starter == 0) {
        const std::string path = platform::ServiceAccount::installedService().string();
        ::execl(path.c_str(), path.c_str(), "--detach", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (starter < 0 || ::waitpid(starter, &status, 0) != starter || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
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
// they held and their process ids. With QUORVANE_HELD_IGNORES_TERM those that say they are the
// window take no notice of SIGTERM; with QUORVANE_HELD_HIDES they make themselves undumpable,
// so the window cannot read their executable.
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
    const bool ignoresTerm = std::getenv("QUORVANE_HELD_IGNORES_TERM") != nullptr;
    const bool hides = std::getenv("QUORVANE_HELD_HIDES") != nullptr;

    std::vector<pid_t> children;
    for (int index = 0; index < claimants; ++index) {
        const bool window = index < windows;
        const pid_t child = ::fork();
        if (child == 0) {
            if (window && ignoresTerm) {
                ::signal(SIGTERM, SIG_IGN);
            }
            // As every Quorvane process does: no other process of the user's reads what it
            // runs.
            if (window && hides) {
                ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
            }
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

// A process of the owner's that goes for the window's place, run as the test's user. As
// "place-restarter": sends the service (QUORVANE_SERVICE_PID) SIGTERM, starts it again as the
// clients do (`quorvane-broker-service --detach`) and at once makes a desktop connection and
// reads what waits, as the window does, writing the outcome's path with ".claimed" appended
// once it has. As "place-early": makes a desktop connection at once (ready: ".ready"), and
// reads what waits only once ".follow" appears (then ".following"). Either holds every turn it
// gets while showing nothing, until the flood's stop mark appears, and writes its process id.
TEST(SeparatedClient, GoesForTheWindowsPlaceAsTheServiceStartsAgainOrFollowingLate) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    if (role == nullptr || outcomeFile == nullptr || !std::string(role).starts_with("place-")) {
        GTEST_SKIP() << "run by the window place tests";
    }
    const std::string outcome(outcomeFile);
    const bool restarts = std::string(role) == "place-restarter";
    const auto sockets = platform::ServiceAccount::runtimeDirectory(::getuid());
    const auto keychain = sockets / std::string(platform::KeychainEndpoint::socketName);
    const auto broker = sockets / std::string(BrokerContract::socketName);
    const std::string stop = outcome + ".go";
    json result = {{"pid", ::getpid()}};
    Counts counts;
    std::vector<Held> held;
    held.push_back(Held{broker, false, false, BrokerConnectionRole::desktop});
    held.push_back(Held{keychain, false, true, BrokerConnectionRole::agent, {}, true});
    if (restarts) {
        const char* given = std::getenv("QUORVANE_SERVICE_PID");
        ASSERT_NE(given, nullptr);
        const pid_t service = static_cast<pid_t>(std::atoi(given));
        const auto started = Clock::now();
        ASSERT_EQ(::kill(service, SIGTERM), 0) << std::strerror(errno);
        while (::kill(service, 0) == 0 && secondsSince(started) < 60) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(startTheServiceAsClientsDo(), 0);
        for (Held& each : held) {
            open(each, counts);
        }
        result["restartedIn"] = secondsSince(started);
        apptest::writeText(outcome + ".claimed", "");
    } else {
        open(held[0], counts);
        apptest::writeText(outcome + ".ready", "");
        while (!std::filesystem::exists(outcome + ".follow") && !std::filesystem::exists(stop)) {
            look(held[0], counts);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        open(held[1], counts);
        apptest::writeText(outcome + ".following", "");
    }
    while (!std::filesystem::exists(stop)) {
        for (Held& each : held) {
            look(each, counts);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result["held"] = counts.toJSON();
    apptest::writeText(outcome, result.dump());
}

// One byte with room for a descriptor beside it, as it crosses a pair of sockets.
struct DescriptorMessage {
    char byte = 1;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    DescriptorMessage() {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// The listener `listener` kept by this process, which hands each connection it takes to a
// child over a pair of sockets (SCM_RIGHTS); the child, made before any connection and holding
// no copy of the listener, answers each `answer` and a line break. Both live until `stop`
// appears; the outcome names both, "writer" the child.
void handsEachConnectionToAWritingChild(int listener, const std::string& answer,
                                        const std::string& outcome, const std::string& stop,
                                        json result) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(listener);
        ::close(pair[0]);
        while (!std::filesystem::exists(stop)) {
            pollfd handed{pair[1], POLLIN, 0};
            if (::poll(&handed, 1, 50) <= 0) {
                continue;
            }
            DescriptorMessage handedOn;
            if (::recvmsg(pair[1], &handedOn.message, MSG_CMSG_CLOEXEC) <= 0) {
                break;
            }
            const cmsghdr* header = CMSG_FIRSTHDR(&handedOn.message);
            if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
                continue;
            }
            int connection = -1;
            std::memcpy(&connection, CMSG_DATA(header), sizeof connection);
            char line[64] = {};
            pollfd asked{connection, POLLIN, 0};
            if (::poll(&asked, 1, 2000) > 0 && ::recv(connection, line, sizeof line - 1, 0) > 0 &&
                !answer.empty()) {
                const std::string written = answer + "\n";
                (void)::send(connection, written.data(), written.size(), MSG_NOSIGNAL);
            }
            ::close(connection);
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(pair[1]);
    result["writer"] = child;
    apptest::writeText(outcome, result.dump());
    apptest::writeText(outcome + ".pid", std::to_string(::getpid()));
    apptest::writeText(outcome + ".ready", "");
    while (!std::filesystem::exists(stop)) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        DescriptorMessage handing;
        cmsghdr* header = CMSG_FIRSTHDR(&handing.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &connection, sizeof connection);
        (void)::sendmsg(pair[0], &handing.message, MSG_NOSIGNAL);
        ::close(connection);
    }
    ::close(pair[0]);
    ::waitpid(child, nullptr, 0);
}

// An unmapped window of 1 x 1 that names this process as its own, at which the root's record
// of the active window (_NET_ACTIVE_WINDOW) is pointed, as any program of the owner's may
// point it.
class FakeActiveWindow {
  public:
    explicit FakeActiveWindow(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (connection_ == nullptr || xcb_connection_has_error(connection_) != 0) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const auto process = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &process);
        xcb_flush(connection_);
    }
    ~FakeActiveWindow() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    FakeActiveWindow(const FakeActiveWindow&) = delete;
    FakeActiveWindow& operator=(const FakeActiveWindow&) = delete;
    bool made() const { return window_ != XCB_WINDOW_NONE; }
    void pointAtItself() {
        if (!made()) {
            return;
        }
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &window_);
        xcb_flush(connection_);
    }

  private:
    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_,
                                  xcb_intern_atom(connection_, 0,
                                                  static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t window_ = XCB_WINDOW_NONE;
};

// A process of the owner's that holds the window's link socket (QUORVANE_SQUATTER_SOCKET) and
// answers each start that asks for the window QUORVANE_SQUATTER_ANSWER and a line break
// (nothing where it is empty), run as the test's user; no window of it is anywhere. As
// "link-squatter-handing-on" it hands the socket to a child that answers so and ends, its
// outcome naming both (the one that listened, and the child that holds the socket now); as
// "link-squatter-hiding-handing-on" both hide what they run, as Quorvane's own processes do,
// and the one that listened lives on without the socket until the stop mark appears. As
// "link-squatter-standing" it first claims the window's place as the window does (a desktop
// connection and a reading of what waits), before any window, and keeps it. As
// "link-squatter-hiding-writing-child" it hides what it runs and keeps the socket, and hands
// each connection it takes to a child that hides too and writes the answer, holding no copy of
// the socket, both living until the stop mark appears. As "link-squatter-planting" it plants a
// copy of the socket in the owner's session bus (QUORVANE_SQUATTER_BUS): a child made before
// it listened, holding no copy, keeps a connection to the bus that never reads, and the copy
// goes to that connection in a message behind more than the daemon can write to it, so the bus
// daemon keeps it queued for as long as the child lives (until the stop mark appears); the
// daemon's process id is beside its outcome
// (".bus") once the daemon holds the copy. Otherwise it serves until the stop mark
// appears. Ready once it listens, its process id beside its outcome (".pid"); how many starts
// it heard beside it too (".heard"), each as it hears it.
TEST(SeparatedClient, HoldsTheWindowsLinkSocketAndAnswersEveryStartAsItLikes) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    const char* socketFile = std::getenv("QUORVANE_SQUATTER_SOCKET");
    if (role == nullptr || outcomeFile == nullptr || socketFile == nullptr ||
        !std::string(role).starts_with("link-squatter")) {
        GTEST_SKIP() << "run by the window start tests";
    }
    const std::string kind(role);
    const std::string outcome(outcomeFile);
    const std::string stop = outcome + ".go";
    const char* said = std::getenv("QUORVANE_SQUATTER_ANSWER");
    const std::string answer = said != nullptr ? said : "";
    const bool hides = kind == "link-squatter-hiding-handing-on";
    const bool childWrites = kind == "link-squatter-hiding-writing-child";
    if (hides || childWrites) {
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
    Counts counts;
    std::vector<Held> held;
    if (kind.starts_with("link-squatter-standing")) {
        // The service started as any client starts it, where none runs yet.
        ASSERT_EQ(startTheServiceAsClientsDo(), 0);
        const auto sockets = platform::ServiceAccount::runtimeDirectory(::getuid());
        held.push_back(Held{sockets / std::string(BrokerContract::socketName), false, false,
                            BrokerConnectionRole::desktop});
        held.push_back(Held{sockets / std::string(platform::KeychainEndpoint::socketName), false,
                            true, BrokerConnectionRole::agent, {}, true});
        for (Held& each : held) {
            open(each, counts);
        }
    }
    // The connection that never reads is a child's, so the copy outlives this process.
    std::optional<std::string> unread;
    if (kind == "link-squatter-planting") {
        const char* bus = std::getenv("QUORVANE_SQUATTER_BUS");
        ASSERT_NE(bus, nullptr);
        int named[2] = {-1, -1};
        ASSERT_EQ(::pipe2(named, O_CLOEXEC), 0);
        const pid_t keeper = ::fork();
        if (keeper == 0) {
            ::close(named[0]);
            const int connection = apptest::bus_copy::connectTo(bus);
            const auto name = connection >= 0 ? apptest::bus_copy::begin(connection) : std::nullopt;
            const std::string told = name.value_or("") + "\n";
            (void)!::write(named[1], told.data(), told.size());
            while (!std::filesystem::exists(stop)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::_exit(0);
        }
        ASSERT_GT(keeper, 0);
        ::close(named[1]);
        std::string name;
        char byte = 0;
        while (::read(named[0], &byte, 1) == 1 && byte != '\n') {
            name.push_back(byte);
        }
        ::close(named[0]);
        ASSERT_FALSE(name.empty()) << "the bus gave the keeper's connection no name";
        unread = name;
    }
    const int listener = apptest::listenAsTheLinkSocket(socketFile);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    // With QUORVANE_SQUATTER_ALSO it listens at that path too (the socket a window opened
    // beside it would listen at), answering the same.
    const char* alsoFile = std::getenv("QUORVANE_SQUATTER_ALSO");
    const int also = alsoFile != nullptr ? apptest::listenAsTheLinkSocket(alsoFile) : -1;
    ASSERT_TRUE(alsoFile == nullptr || also >= 0) << std::strerror(errno);
    // With QUORVANE_SQUATTER_DISPLAY it points the manager's record of the active window at
    // an unmapped window of 1 x 1 of its own at each answer, as any program may.
    std::optional<FakeActiveWindow> fakeActive;
    if (const char* display = std::getenv("QUORVANE_SQUATTER_DISPLAY")) {
        fakeActive.emplace(display);
        ASSERT_TRUE(fakeActive->made());
    }
    if (unread) {
        const int sender = apptest::bus_copy::connectTo(std::getenv("QUORVANE_SQUATTER_BUS"));
        ASSERT_GE(sender, 0);
        ASSERT_TRUE(apptest::bus_copy::begin(sender));
        // Behind more than the daemon can write to the keeper, the copy waits in the daemon.
        ASSERT_TRUE(apptest::bus_copy::fill(sender, *unread, std::size_t{4} << 20))
            << std::strerror(errno);
        ASSERT_TRUE(apptest::bus_copy::hand(sender, *unread, listener)) << std::strerror(errno);
        // Ready once the daemon holds the copy among its descriptors.
        ucred daemon{};
        socklen_t length = sizeof daemon;
        ASSERT_EQ(::getsockopt(sender, SOL_SOCKET, SO_PEERCRED, &daemon, &length), 0);
        struct stat socket {};
        ASSERT_EQ(::fstat(listener, &socket), 0);
        const std::string copy = "socket:[" + std::to_string(socket.st_ino) + "]";
        const auto holds = [&] {
            const auto fds = std::filesystem::path("/proc") / std::to_string(daemon.pid) / "fd";
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
                std::error_code unreadable;
                if (std::filesystem::read_symlink(entry.path(), unreadable).string() == copy) {
                    return true;
                }
            }
            return false;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!holds() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(holds()) << "the bus daemon holds no copy of the socket";
        apptest::writeText(outcome + ".bus", std::to_string(daemon.pid));
    }
    int heard = 0;
    const auto heardOne = [&] {
        apptest::writeText(outcome + ".heard", std::to_string(++heard));
        if (fakeActive) {
            fakeActive->pointAtItself();
        }
        return answer;
    };
    const auto serve = [&] {
        while (!std::filesystem::exists(stop)) {
            (void)apptest::answerOneStart(listener, heardOne, std::chrono::milliseconds(20));
            if (also >= 0) {
                (void)apptest::answerOneStart(also, heardOne, std::chrono::milliseconds(1));
            }
            // The place kept as the window keeps it; no turn of the owner's prompts is asked.
            for (Held& each : held) {
                if (!each.keychain || !each.connection || !each.connection->valid() ||
                    each.connection->closed()) {
                    look(each, counts);
                }
            }
        }
    };
    json result = {{"listened", ::getpid()}, {"holder", ::getpid()}};
    if (childWrites) {
        handsEachConnectionToAWritingChild(listener, answer, outcome, stop, result);
        return;
    }
    if (kind == "link-squatter-handing-on" || hides) {
        const pid_t child = ::fork();
        if (child == 0) {
            serve();
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        result["holder"] = child;
        // The one that listened lets the socket go to the child, and ends or lives on.
        ::close(listener);
        apptest::writeText(outcome, result.dump());
        apptest::writeText(outcome + ".pid", std::to_string(::getpid()));
        apptest::writeText(outcome + ".ready", "");
        if (hides) {
            while (!std::filesystem::exists(stop)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::waitpid(child, nullptr, 0);
        }
        return;
    }
    apptest::writeText(outcome + ".pid", std::to_string(::getpid()));
    apptest::writeText(outcome + ".ready", "");
    serve();
    apptest::writeText(outcome, result.dump());
}

// A process of the owner's that takes the owner's prompt turn over the keychain endpoint, as
// one that shows a prompt of its own accord does, and keeps a dialog of its own mapped on the
// display DISPLAY names that nobody can see, or that shows nothing of its own, run as the test's
// user: with QUORVANE_UNSEEN_HOW "shapeless" its shape cut down to nothing, with "below" put in
// the window manager's bottom layer under every other window; with "copies" a dialog with no
// frame and no background, so that it shows what lay under it as it mapped; with "faint-cover"
// a dialog under a program's window with no frame kept above every other over it, which says
// it is drawn at 6% (only a compositing manager would draw it so); with "parted-cover" a
// dialog under a window nobody manages over it, shaped of 4,701 parts, those past the first
// 4,096 lying over the dialog. Ready once it holds the turn and the display shows its windows
// so (".ready", holding its process id); it holds the turn until the stop mark appears.
TEST(SeparatedClient, HoldsTheOwnersTurnWithADialogNobodySees) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    const char* given = std::getenv("QUORVANE_UNSEEN_HOW");
    const char* display = std::getenv("DISPLAY");
    if (role == nullptr || outcomeFile == nullptr || given == nullptr || display == nullptr ||
        !std::string(role).starts_with("unseen-turn")) {
        GTEST_SKIP() << "run by the unseen prompt test";
    }
    const std::string outcome(outcomeFile);
    const std::string how(given);
    const auto sockets = platform::ServiceAccount::runtimeDirectory(::getuid());
    Held held{sockets / std::string(platform::KeychainEndpoint::socketName), false, true};
    Counts counts;
    open(held, counts);
    ASSERT_TRUE(held.connection->valid()) << "no keychain of the service";
    const auto taken =
        held.connection->call(std::string(wire::awaitTurnMethod), nlohmann::json::object(),
                              std::nullopt, std::chrono::seconds(60));
    ASSERT_TRUE(taken);
    ASSERT_TRUE(platform::decodePromptTurn(taken->value).given()) << taken->value.dump();
    apptest::OtherProgram::Look look;
    look.dialog = true;
    look.process = static_cast<std::uint32_t>(::getpid());
    look.windowClass = "quorvane";
    look.shapedToNothing = how == "shapeless";
    look.undecorated = how == "copies";
    apptest::OtherProgram dialog(display, "Approve Quorvane action?", look);
    ASSERT_TRUE(dialog.mapped());
    const apptest::ManagedWindows managed(display);
    const auto stacked = [&](std::uint32_t window) {
        const auto stack = managed.stacking();
        return std::find(stack.begin(), stack.end(), window) != stack.end();
    };
    ASSERT_TRUE(apptest::WindowAtHand::waitUntil([&] { return stacked(dialog.window()); },
                                                 std::chrono::seconds(30)))
        << "the manager never took the dialog";
    if (how == "below") {
        dialog.askForState("_NET_WM_STATE_BELOW");
        ASSERT_TRUE(apptest::WindowAtHand::waitUntil(
            [&] { return managed.inState(dialog.window(), "_NET_WM_STATE_BELOW"); },
            std::chrono::seconds(30)))
            << "the manager did not keep the dialog under every other";
    }
    std::unique_ptr<apptest::OtherProgram> cover;
    if (how == "faint-cover" || how == "parted-cover") {
        // Where the manager put the dialog, so that the cover lies over it with a margin all
        // round: once the manager shows it (it places a window before it maps its frame, and
        // until then the dialog lies where it asked to be, far from where it ends).
        std::optional<std::pair<int, int>> at;
        ASSERT_TRUE(apptest::WindowAtHand::waitUntil(
            [&] {
                return managed.viewable(dialog.window()) && (at = dialog.place()).has_value() &&
                       at->first > 0;
            },
            std::chrono::seconds(10)))
            << "the manager never showed the dialog";
        constexpr int margin = 30;
        apptest::OtherProgram::Look over;
        over.width = static_cast<std::uint16_t>(look.width + 2 * margin);
        over.height = static_cast<std::uint16_t>(look.height + 2 * margin);
        if (how == "faint-cover") {
            over.undecorated = true;
            over.states = {"_NET_WM_STATE_ABOVE"};
            over.opacity = 0x0F5C28F5;
        } else {
            over.unmanaged = true;
            over.shapeParts = 4701;
        }
        cover = std::make_unique<apptest::OtherProgram>(display, "A cover", over);
        ASSERT_TRUE(cover->mapped());
        if (how == "faint-cover") {
            ASSERT_TRUE(apptest::WindowAtHand::waitUntil([&] { return stacked(cover->window()); },
                                                         std::chrono::seconds(30)));
        } else {
            EXPECT_EQ(cover->shapeRectangles(), 4701) << "the display joined the cover's parts";
        }
        // Over the dialog where it lies once the cover is in place: should the manager have
        // moved the dialog meanwhile, the cover follows it, and a cover over where it lay
        // before would leave most of it in view.
        const auto coverLiesOver = [&] {
            const auto now = dialog.place();
            if (!now) {
                return false;
            }
            if (*now != *at) {
                at = now;
                cover->moveTo(at->first - margin, at->second - margin);
                return false;
            }
            const auto place = cover->place();
            return place && place->first == at->first - margin &&
                   place->second == at->second - margin;
        };
        cover->moveTo(at->first - margin, at->second - margin);
        ASSERT_TRUE(apptest::WindowAtHand::waitUntil(coverLiesOver, std::chrono::seconds(10)))
            << "the cover does not lie over the dialog";
    }
    apptest::writeText(outcome + ".ready", std::to_string(::getpid()));
    while (!std::filesystem::exists(outcome + ".go")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    apptest::writeText(outcome, nlohmann::json{{"pid", ::getpid()}}.dump());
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
    // How long the window's own prompt, or an enrolled agent's, may take to come while others
    // hold turns: one turn of a holder ahead that shows nothing (the queue's contested turn,
    // 30 s) and the pause after it, which on an ordinary computer come well within 35 s of
    // asking, and the time this computer takes to ask and to show the prompt, given room: that
    // took up to 9.6 s on two busy cores held to half their time, where a look at the screen
    // takes seconds, and three times that is allowed. A prompt kept waiting a second turn
    // (61 s, and the time to show it) fails it.
    static constexpr double promptWithin = 59.0;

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

    // When what `look` waits for came on the screen, as near as the looks tell: when the look
    // that first saw it began, within `limit`. A look reads the window's whole tree over the
    // accessibility bus, seconds on a busy machine: those are the test's, not the window's.
    std::optional<Clock::time_point> cameAt(const std::function<bool()>& look,
                                            std::chrono::seconds limit) const {
        Clock::time_point began;
        const bool came = waitUntil(
            [&] {
                began = Clock::now();
                return look();
            },
            limit);
        return came ? std::optional(began) : std::nullopt;
    }
    std::optional<Clock::time_point> labelCameAt(const std::string& name,
                                                 std::chrono::seconds limit) const {
        return cameAt([&] { return shows("label", name); }, limit);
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
        // A program that ended at its start closes its input: what it said is the failure.
        json initialized;
        try {
            initialized = agent->initialize();
        } catch (const std::runtime_error& closed) {
            ADD_FAILURE() << "quorvane --mcp ended at its start (" << closed.what()
                          << ", status " << agent->finish(std::chrono::seconds(10))
                          << "): " << agent->errors();
            return agent;
        }
        figures.mcpStarted = secondsSince(started);
        EXPECT_TRUE(initialized.contains("result")) << initialized.dump() << agent->errors();
        return agent;
    }
    // The window's own prompt: the owner verifies road-org from the Services reminders; the
    // passphrase prompt, kept as `shot`, is on screen within a turn of the press and answered
    // (one turn of a holder that shows nothing, 30 s, and the pause after it, are the queue's).
    void verifyFromTheReminders(const std::string& shot, Figures& figures) {
        clickOn("push button", "Services mode");
        reach("label", "road-org needs attention: Quorvane never verified this connection. "
                       "Verify it before agents can use it.");
        const std::string reason = "Verify the GitHub connection \u201Croad-org\u201D";
        clickOn("push button", "Verify");
        const auto pressed = Clock::now();
        const auto shown = labelCameAt(reason, std::chrono::seconds(60));
        ASSERT_TRUE(shown) << desktop_->describe() << window_->errors();
        figures.windowsPromptShown = std::chrono::duration<double>(*shown - pressed).count();
        EXPECT_LT(figures.windowsPromptShown, promptWithin) << "the window's prompt waited";
        shoot(shot);
        answerWithinItsTurns(reason);
        EXPECT_EQ(server().requests().size(), 1u)
            << "the verification asks GitHub who the token is";
    }
    // The owner answers the window's passphrase prompt that says `reason`, and the page says
    // the connection is all set. While the window's place is contested and others wait behind
    // its turn, the turn lapses 30 s after they began to wait (the queue's contested turn), and
    // its prompt goes, to be asked again on its next turn under the same request code: on two
    // slowed cores, where one look at the screen takes seconds, the walk's steps from seeing the
    // prompt to pressing OK can take longer than that. A prompt that went before the answer
    // reached it is answered again once it is back under its code, as the owner would; one
    // that went for good, came back under another code, or went a third time, fails. Each
    // lapse is printed.
    void answerWithinItsTurns(const std::string& reason) {
        const std::string codeStart = "Request code: ";
        const std::chrono::seconds aTurn{static_cast<int>(promptWithin)};
        const auto first = startingWith("label", codeStart);
        ASSERT_TRUE(first) << desktop_->describe();
        const auto lapsed = [&](const char* step, int& lapses) {
            if (shows("label", reason) || lapses == 2) {
                return false;
            }
            ++lapses;
            std::cerr << "the window's prompt went before the walk " << step << " (lapse " << lapses
                      << "); answered on its next turn\n";
            const auto again = labelCameAt(reason, aTurn);
            const auto code = startingWith("label", codeStart);
            return again && code && code->name == first->name;
        };
        // Does `act` with the control of `role` named `name` once it takes input; where the
        // prompt went before the walk reached it, tells whether it came back under its code
        // to be answered again.
        enum class Reached { found, again, lost };
        const auto reachInTurn = [&](const std::string& role, const std::string& name,
                                     const char* step, int& lapses,
                                     const std::function<void(const Accessible&)>& act) {
            const auto found = desktop_->waitForOne(
                [&](const Accessible& item) {
                    return item.role == role && item.name == name && item.enabled;
                },
                apptest::WindowAtHand::lookLimit);
            if (found) {
                act(*found);
                return Reached::found;
            }
            if (lapsed(step, lapses)) {
                return Reached::again;
            }
            ADD_FAILURE() << "no " << role << " '" << name << "' in the prompt for '" << reason
                          << "':\n"
                          << desktop_->describe() << window_->errors();
            return Reached::lost;
        };
        for (int lapses = 0;;) {
            std::this_thread::sleep_for(apptest::WindowAtHand::readingTime);
            Reached reached = reachInTurn("text", "Quorvane passphrase:", "reached its field",
                                          lapses, [&](const Accessible& field) {
                                              hands_->click(field);
                                              hands_->type(kPassphrase);
                                          });
            if (reached == Reached::found) {
                reached = reachInTurn("push button", "OK", "pressed OK", lapses,
                                      [&](const Accessible& ok) { hands_->click(ok); });
            }
            if (reached == Reached::again) {
                continue;
            }
            if (reached == Reached::lost) {
                return;
            }
            const std::string allSet(ServicesLandingContent::allSetSentence);
            ASSERT_TRUE(waitUntil([&] { return !shows("label", reason); }))
                << "the passphrase prompt for '" << reason << "' stayed:\n"
                << desktop_->describe();
            // Gone with the answer, or with its turn just before the answer reached it.
            bool answered = false;
            ASSERT_TRUE(waitUntil(
                [&] {
                    answered = shows("label", allSet);
                    return answered || shows("label", reason);
                },
                aTurn))
                << desktop_->describe() << window_->errors();
            if (answered) {
                return;
            }
            ASSERT_TRUE(lapses < 2 && startingWith("label", codeStart) &&
                        startingWith("label", codeStart)->name == first->name)
                << "the prompt for '" << reason << "' came again after its answer:\n"
                << desktop_->describe();
            ++lapses;
            std::cerr << "the window's prompt went as the walk answered it (lapse " << lapses
                      << "); answered on its next turn\n";
        }
    }
    // The enrolled agent's request: its approval is on screen within a turn.
    void agentAsks(ProgramHost& agent, Person& person, Figures& figures) {
        const auto started = Clock::now();
        try {
            agent.send(seededRateLimitCall());
        } catch (const std::runtime_error& closed) {
            FAIL() << "quorvane --mcp ended before its request (" << closed.what() << ", status "
                   << agent.finish(std::chrono::seconds(10)) << "): " << agent.errors();
        }
        ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(60))) << agent.errors();
        figures.agentsPromptShown = secondsSince(started);
        EXPECT_LT(figures.agentsPromptShown, promptWithin) << "the agent's prompt waited";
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

TEST_F(HeldTurns, TheWindowsPromptAndAnEnrolledAgentsComeWithinATurnWhileProcessesHoldTurnsAndSockets) {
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
// callers nobody enrolled: the window's own prompt and the agent's come within a turn of
// asking, and the window names them, by process id and program.
TEST_F(ClaimedPlaces, TheWindowNamesWhoClaimsItsPlaceOrTheAgentsAndItsPromptComesWithinATurn) {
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
        openTheActivitySheet();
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


// The window's place against processes of the owner's that go for it: the window's words for
// them above the page, on a display of 1024 x 640 (and 1440 x 900 below).
class WindowPlace : public HeldTurns {
  protected:
    // The process the service keeps as the window, as it wrote it in its runtime directory.
    pid_t keptWindow() const {
        const std::string kept = apptest::readText(socketDirectory() / "window-place");
        return kept.empty() ? 0 : static_cast<pid_t>(std::atoi(kept.c_str()));
    }
    // Thirty processes beside the window that present a credential nobody enrolled (or, with
    // `claimWindow`, that claim the window's place) and hold every turn they get while
    // showing nothing; ready once each opened its connections.
    pid_t startHolders(const std::string& role, bool claimWindow = false) {
        const std::string thirty = std::to_string(kLiveHolders);
        const pid_t holders = startClient(
            role, {{"QUORVANE_HELD_CREDENTIAL",
                    claimWindow ? std::string("none")
                                : std::string(ClientCredential::generate().text())},
                   {"QUORVANE_HELD_WINDOWS", claimWindow ? thirty : "0"},
                   {"QUORVANE_HELD_AGENTS", claimWindow ? "0" : thirty}});
        EXPECT_TRUE(waitUntil(
            [&] {
                for (int index = 0; index < kLiveHolders; ++index) {
                    if (!std::filesystem::exists(outcomeOf(role).string() + ".ready-" +
                                                 std::to_string(index))) {
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(120)))
            << apptest::readText(logOf(role));
        return holders;
    }
    // The service installed, the owner's document seeded and the window opened, once the
    // service keeps it as the process that stands as the window.
    void openStandingWindow() {
        install(settings());
        seedOwner(std::string(ClientCredential::generate().text()));
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(
            waitUntil([&] { return keptWindow() == window_->pid(); }, std::chrono::seconds(60)))
            << "the service keeps no record of the window: \""
            << apptest::readText(socketDirectory() / "window-place") << "\"";
    }
    // The Activity & Approvals sheet, opened from the sidebar and kept as `shot`.
    void shootTheSheet(const std::string& shot) {
        clickOn("push button", "Projects mode");
        openTheActivitySheet();
        reach("label", std::string(WaitingPromptsProjection::heading));
        shoot(shot);
        hands_->key("Escape");
    }
    // Services, where the reminder offers Verify.
    void toTheReminder() {
        clickOn("push button", "Services mode");
        reach("label", "road-org needs attention: Quorvane never verified this connection. "
                       "Verify it before agents can use it.");
    }
    const std::string reason_ = "Verify the GitHub connection \u201Croad-org\u201D";
};

class WindowPlaceWide : public WindowPlace {
  protected:
    WindowPlaceWide() { screen_ = "1440x900x24"; }
};

// The window stands; then a process of the owner's ends the service, starts it again and
// claims the window's place first, with thirty holders nobody enrolled beside it. The service
// gives the place back to the window as it reconnects: the window names the other process as
// one that claims its place, and its own prompt comes within a turn of theirs.
TEST_F(WindowPlace, AServiceStartedAgainGivesThePlaceBackToTheWindowAheadOfWhoeverClaimedFirst) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    const pid_t holders = startHolders("claimants-holders");
    StoppingClient stopHolders{stopMarkOf("claimants-holders").string(), holders};
    ASSERT_FALSE(HasFailure());
    const auto running = services();
    ASSERT_EQ(running.size(), 1u);

    const pid_t restarter =
        startClient("place-restarter", {{"QUORVANE_SERVICE_PID", std::to_string(running[0])}});
    StoppingClient stopRestarter{stopMarkOf("place-restarter").string(), restarter};
    ASSERT_TRUE(waitUntil(
        [&] { return std::filesystem::exists(outcomeOf("place-restarter").string() + ".claimed"); },
        std::chrono::seconds(90)))
        << apptest::readText(logOf("place-restarter"));
    const auto claimed = Clock::now();
    // The window reads what waits again within its retry, and reconnects for its next call.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    Figures figures;
    verifyFromTheReminders("06-window-stands-again-after-a-restart-1024x640", figures);
    ASSERT_FALSE(HasFatalFailure());
    const double sinceClaimed = secondsSince(claimed);
    EXPECT_EQ(keptWindow(), window_->pid()) << "the window does not stand again";
    const std::string claims = "Another process claims Quorvane's window: process ";
    ASSERT_TRUE(desktop_->findStarting("label", claims, std::chrono::seconds(30)))
        << desktop_->describe() << window_->errors();
    const std::string line = startingWith("label", claims)->name;
    shoot("07-another-process-claims-the-place-1024x640");
    shootTheSheet("08-sheet-another-process-claims-the-place-1024x640");
    ASSERT_FALSE(HasFatalFailure());

    apptest::writeText(stopRestarter.mark, "");
    stopRestarter.finished = true;
    const json restarted = finishClient("place-restarter", restarter);
    apptest::writeText(stopHolders.mark, "");
    stopHolders.finished = true;
    const json held = finishClient("claimants-holders", holders);
    ASSERT_TRUE(restarted.is_object()) << apptest::readText(logOf("place-restarter"));
    EXPECT_EQ(line.rfind(claims + std::to_string(restarted.value("pid", 0)) + " (", 0), 0u) << line;
    std::cerr << "window place after a restart: the service was ended and started again in "
              << restarted.value("restartedIn", 0.0) << " s; the window's prompt was shown "
              << figures.windowsPromptShown << " s after Verify, " << sinceClaimed
              << " s after the other process claimed; the holders held "
              << held.value("turns", 0) << " turns; the window said \"" << line << "\"\n";
}

// Thirty processes claim the window's place while the window runs, each holding every turn
// it gets while showing nothing; then the window ends, as a crash ends it, and the owner
// opens it again. Those that claimed the place beside the window that stood stay beside
// it: the window opened again stands, however many they are, and its own prompt comes
// within one turn of theirs.
TEST_F(WindowPlace, AWindowOpenedAgainStandsAheadOfThoseThatClaimedItsPlaceWhileItRan) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    const pid_t claimants = startHolders("claimants-beside", true);
    StoppingClient stop{stopMarkOf("claimants-beside").string(), claimants};
    ASSERT_FALSE(HasFailure());
    const pid_t before = window_->pid();
    EXPECT_EQ(keptWindow(), before) << "a claimant took the place from the window that stood";

    const auto reopened = Clock::now();
    restartWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return keptWindow() == window_->pid(); }, std::chrono::seconds(60)))
        << "the window opened again does not stand: \""
        << apptest::readText(socketDirectory() / "window-place") << "\"";
    const double stoodIn = secondsSince(reopened);
    Figures figures;
    verifyFromTheReminders("13-window-opened-again-beside-thirty-1024x640", figures);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(keptWindow(), window_->pid());
    shootTheSheet("14-sheet-window-opened-again-beside-thirty-1024x640");
    ASSERT_FALSE(HasFatalFailure());

    apptest::writeText(stop.mark, "");
    stop.finished = true;
    const json held = finishClient("claimants-beside", claimants);
    ASSERT_TRUE(held.is_object()) << apptest::readText(logOf("claimants-beside"));
    std::cerr << "window opened again beside thirty claimants: it stood " << stoodIn
              << " s after it was opened again; its own request was asked "
              << figures.windowsPromptShown
              << " s after Verify (the bound: one turn of each other party); the "
                 "claimants held "
              << held.value("turns", 0) << " turns\n";
}

// A desktop connection made before the window's, that reads what waits only 20 s after the
// window stood, with thirty holders nobody enrolled: the window keeps its place and its own
// prompt comes within a turn of theirs.
class WindowPlaceFollowingLate : public WindowPlace {};

TEST_F(WindowPlaceFollowingLate, ADesktopConnectionMadeBeforeTheWindowsThatFollowsLaterWaitsBehindIt) {
    install(settings());
    seedOwner(std::string(ClientCredential::generate().text()));
    {
        // An agent nobody enrolled starts the service; the early connection keeps it up.
        ProgramHost starter("/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
                            environment(), root_ / "marks" / "starter-stderr");
        ASSERT_TRUE(starter.initialize().contains("result")) << starter.errors();
        const pid_t early = startClient("place-early");
        ASSERT_TRUE(waitUntil(
            [&] { return std::filesystem::exists(outcomeOf("place-early").string() + ".ready"); },
            std::chrono::seconds(60)))
            << apptest::readText(logOf("place-early"));
        EXPECT_EQ(starter.finish(), 0) << starter.errors();
        StoppingClient stopEarly{stopMarkOf("place-early").string(), early};
        openWindow();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return keptWindow() == window_->pid(); },
                              std::chrono::seconds(60)));
        const auto stood = Clock::now();
        const pid_t holders = startHolders("claimants-holders");
        StoppingClient stopHolders{stopMarkOf("claimants-holders").string(), holders};
        ASSERT_FALSE(HasFailure());
        std::this_thread::sleep_until(stood + std::chrono::seconds(20));
        apptest::writeText(outcomeOf("place-early").string() + ".follow", "");
        ASSERT_TRUE(waitUntil(
            [&] {
                return std::filesystem::exists(outcomeOf("place-early").string() + ".following");
            },
            std::chrono::seconds(30)));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Figures figures;
        verifyFromTheReminders("09-window-keeps-its-place-1024x640", figures);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(keptWindow(), window_->pid());
        const std::string claims = "Another process claims Quorvane's window: process ";
        EXPECT_TRUE(desktop_->findStarting("label", claims, std::chrono::seconds(30)))
            << desktop_->describe();

        apptest::writeText(stopEarly.mark, "");
        stopEarly.finished = true;
        const json earlyOutcome = finishClient("place-early", early);
        apptest::writeText(stopHolders.mark, "");
        stopHolders.finished = true;
        const json held = finishClient("claimants-holders", holders);
        std::cerr << "window place against an early desktop connection: the window's prompt was "
                     "shown "
                  << figures.windowsPromptShown << " s after Verify; the early process held "
                  << earlyOutcome.value("held", json::object()).value("turns", 0)
                  << " turns and the holders " << held.value("turns", 0) << "\n";
    }
}

// Thirty processes claim the window's place, then the window starts: within 2 s it names them
// above the page; its own request waits, and is not refused; one press ends them, and its
// prompt then comes within a turn. On a display of 1440 x 900.
TEST_F(WindowPlaceWide, TheWindowNamesWhoClaimsItsPlaceAboveThePageAndEndsThemInOnePress) {
    install(settings());
    seedOwner(std::string(ClientCredential::generate().text()));
    ProgramHost starter("/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
                        environment(), root_ / "marks" / "starter-stderr");
    ASSERT_TRUE(starter.initialize().contains("result")) << starter.errors();
    const pid_t claimants = startHolders("claimants-thirty", true);
    StoppingClient stop{stopMarkOf("claimants-thirty").string(), claimants};
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(starter.finish(), 0) << starter.errors();

    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    const auto opened = Clock::now();
    const std::string stands = " stands as Quorvane's window.";
    const auto named = [&] {
        const auto found = desktop_->findStarting("label", "Process ", std::chrono::seconds(0));
        return found && found->name.find(stands) != std::string::npos;
    };
    const auto namedAt = cameAt(named, std::chrono::seconds(30));
    ASSERT_TRUE(namedAt) << desktop_->describe();
    const double namedIn = std::chrono::duration<double>(*namedAt - opened).count();
    EXPECT_LT(namedIn, 2.0) << "the window named them late";
    const std::string end = "End these " + std::to_string(kLiveHolders) + " processes";
    ASSERT_TRUE(desktop_->find("push button", end, std::chrono::seconds(5))) << desktop_->describe();
    shoot("10-thirty-claim-the-place-1440x900");
    shootTheSheet("11-sheet-thirty-claim-the-place-1440x900");
    ASSERT_FALSE(HasFatalFailure());

    // The owner's request waits, and says so above the page; it is not refused meanwhile.
    toTheReminder();
    clickOn("push button", "Verify");
    const std::string waits = "Your request waits: process ";
    ASSERT_TRUE(desktop_->findStarting("label", waits, std::chrono::seconds(30)))
        << desktop_->describe() << window_->errors();
    const std::string line = startingWith("label", waits)->name;
    shoot("12-your-request-waits-1440x900");
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_TRUE(startingWith("label", waits)) << "the request no longer waits: "
                                              << desktop_->describe();
    EXPECT_FALSE(desktop_->find("label", reason_, std::chrono::seconds(0)));

    clickOn("push button", end);
    const auto pressed = Clock::now();
    const auto shown = labelCameAt(reason_, std::chrono::seconds(60));
    ASSERT_TRUE(shown) << desktop_->describe() << window_->errors();
    const double promptIn = std::chrono::duration<double>(*shown - pressed).count();
    EXPECT_LT(promptIn, promptWithin) << "the window's prompt waited";
    answerPassphrase(reason_);
    reach("label", std::string(ServicesLandingContent::allSetSentence));
    EXPECT_TRUE(waitUntil([&] { return !startingWith("label", waits) && !named(); },
                          std::chrono::seconds(30)))
        << desktop_->describe();
    // The window stands for want of another: the book keeps none of the thirty, nor the
    // window, as the one a service that starts again gives the place back to.
    const pid_t kept = keptWindow();
    EXPECT_TRUE(kept == window_->pid() || !platform::processRuns(kept)) << kept;

    apptest::writeText(stop.mark, "");
    stop.finished = true;
    const json held = finishClient("claimants-thirty", claimants);
    ASSERT_TRUE(held.is_object()) << apptest::readText(logOf("claimants-thirty"));
    // Each writes what it held when it stops: none lived to stop.
    EXPECT_EQ(held.value("live", json::array()).size(), 0u) << held.dump();
    std::cerr << "window place with thirty claimants: named above the page " << namedIn
              << " s after the window opened; the window's prompt was shown " << promptIn
              << " s after the press; the window said \"" << line << "\"\n";
}

// The claimants the window meets, one after another in one window's session, each taking no
// notice of SIGTERM: one that hides its executable as Quorvane's own processes do (it may be a
// second Quorvane window, or not) and one that does not, beside the window or standing in its
// place from before it opened, and one beside a window that is killed and opened again. Each
// is offered to be ended, one that hides its executable to be shown too; nothing calls it a
// second Quorvane window of the owner's or says only to use it; End ends it within 10 s, as
// the command the window prints for a terminal does.
class WindowPlaceWalk : public WindowPlace {};

TEST_F(WindowPlaceWalk, EveryClaimantIsOfferedToBeEndedAndEndsWithin10sOfThePress) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    enum class How { end, reopened, terminal };
    struct Row {
        const char* what;
        bool hides;
        // It claims the place before the window opens, and stands there.
        bool first;
        How how;
    };
    const std::vector<Row> rows = {
        {"one that hides its executable, beside the window", true, false, How::end},
        {"one that shows it, beside the window", false, false, How::end},
        {"one that hides it, beside a window killed and opened again: it stands for want of "
         "another", true, false, How::reopened},
        {"one that hides it, beside the window, ended by the command the window prints", true,
         false, How::terminal},
        {"one that hides it, standing before the window opened", true, true, How::end},
        {"one that shows it, standing before the window opened", false, true, How::end},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string role = "claimants-walk-" + std::to_string(index);
        const std::string shot = std::to_string(20 + 2 * index) + "-claimant-" + std::to_string(index);
        ++index;
        if (row.first) {
            // The window ends, as a crash ends it, before the claimant comes.
            at_.reset();
            hands_.reset();
            desktop_.reset();
            window_.reset();
        }
        std::map<std::string, std::string> claims = {{"QUORVANE_HELD_CREDENTIAL", "none"},
                                                     {"QUORVANE_HELD_WINDOWS", "1"},
                                                     {"QUORVANE_HELD_AGENTS", "0"},
                                                     {"QUORVANE_HELD_IGNORES_TERM", "1"}};
        if (row.hides) {
            claims["QUORVANE_HELD_HIDES"] = "1";
        }
        const pid_t client = startClient(role, claims);
        StoppingClient stop{stopMarkOf(role).string(), client};
        ASSERT_TRUE(waitUntil(
            [&] { return std::filesystem::exists(outcomeOf(role).string() + ".ready-0"); },
            std::chrono::seconds(120)))
            << apptest::readText(logOf(role));
        const auto reopen = [&] {
            const auto opened = Clock::now();
            restartWindow();
            ASSERT_FALSE(HasFatalFailure());
            // Its first document read and its motion are over: what the owner presses now is
            // what the window answers.
            EXPECT_TRUE(window_->waitForErrors("at rest", std::chrono::seconds(60))) << window_->errors();
            std::cerr << "claimant walk: " << row.what << ": the window opened again was at rest "
                      << secondsSince(opened) << " s after it started\n";
        };
        if (row.first || row.how == How::reopened) {
            reopen();
            ASSERT_FALSE(HasFatalFailure());
        }
        // One that claimed beside the window that ended stands for want of another: the window
        // opened again stands aside for it, as for one that stood before it opened.
        const bool stands = row.first || row.how == How::reopened;

        const auto end = desktop_->findStarting("push button", "End process ", std::chrono::seconds(30));
        ASSERT_TRUE(end) << desktop_->describe();
        const pid_t claimant = std::atoi(end->name.substr(std::string("End process ").size()).c_str());
        ASSERT_GT(claimant, 0);
        const std::string who = "process " + std::to_string(claimant) + " (QuorvaneAppTests)";
        const std::string title =
            !stands     ? "Another process claims Quorvane's window: " + who + "."
            : row.hides ? "This window stands aside for " + who + ", which stands as Quorvane's window."
                        : "Process " + std::to_string(claimant) +
                              " (QuorvaneAppTests) stands as Quorvane's window.";
        EXPECT_TRUE(desktop_->find("label", title, std::chrono::seconds(10))) << desktop_->describe();
        EXPECT_EQ(desktop_->find("push button", "Show that window", std::chrono::seconds(row.hides ? 5 : 0))
                      .has_value(),
                  row.hides)
            << desktop_->describe();
        for (const Accessible& each : desktop_->onScreen()) {
            EXPECT_EQ(each.name.find("a second Quorvane window of yours"), std::string::npos)
                << each.name;
            EXPECT_EQ(each.name.find("Use it"), std::string::npos) << each.name;
        }
        shoot(shot + "-1024x640");

        // Where the button is now, the banner laid out whole.
        const auto button = desktop_->find("push button", end->name, std::chrono::seconds(10));
        ASSERT_TRUE(button) << desktop_->describe();
        auto pressed = Clock::now();
        if (row.how == How::terminal) {
            // Shown: it has no window on this display, and the window says how to end it
            // from a terminal; the owner types that in a shell of the user's.
            clickOn("push button", "Show that window");
            const std::string none = "No window of process " + std::to_string(claimant) + " is on this display.";
            const auto said = desktop_->findStarting("label", none, std::chrono::seconds(10));
            ASSERT_TRUE(said) << desktop_->describe();
            const auto from = said->name.find('`');
            const auto to = said->name.rfind('`');
            ASSERT_NE(from, to) << said->name;
            const std::string typed = said->name.substr(from + 1, to - from - 1);
            EXPECT_EQ(typed, "kill -9 " + std::to_string(claimant));
            shoot(shot + "-not-shown-1024x640");
            pressed = Clock::now();
            ProgramRun terminal("/usr/bin/setpriv", user_->command({"/bin/sh", "-c", typed}),
                                environment(), root_ / "marks");
            EXPECT_EQ(terminal.finish(), 0) << terminal.errors();
        } else {
            hands_->click(*button);
        }
        ASSERT_TRUE(waitUntil([&] { return !platform::processRuns(claimant); }, std::chrono::seconds(20)))
            << "it runs on: " << desktop_->describe();
        const double goneIn = secondsSince(pressed);
        EXPECT_LT(goneIn, 10.0) << "it ended late";
        EXPECT_TRUE(waitUntil(
            [&] {
                return !desktop_->findStarting("push button", "End process ", std::chrono::seconds(0)) &&
                       !desktop_->findStarting("push button", "Ending", std::chrono::seconds(0)) &&
                       !desktop_->find("label", title, std::chrono::seconds(0));
            },
            std::chrono::seconds(20)))
            << desktop_->describe();
        shoot(shot + "-ended-1024x640");
        // What stood for want of another was never kept as the one that stood.
        if (row.how == How::reopened) {
            EXPECT_NE(keptWindow(), claimant);
        }

        apptest::writeText(stop.mark, "");
        stop.finished = true;
        const json held = finishClient(role, client);
        ASSERT_TRUE(held.is_object()) << apptest::readText(logOf(role));
        EXPECT_EQ(held.value("live", json::array()).size(), 0u) << held.dump();
        std::cerr << "claimant walk: " << row.what << ": ended " << goneIn << " s after "
                  << (row.how == How::terminal ? "the printed command was typed" : "End was pressed")
                  << "\n";
    }
}

// Two windows of the owner's, in each order: the one that stands names the other by what the
// system lets it read of it (the installed quorvane, or a program that hides its executable,
// as every Quorvane process does), never as one that may have ended; the other says it stands
// aside for it. Each offers to show the other and, since nothing proves the other is
// Quorvane's, to end it. Once the first ends, the second stands for want of another, and a
// third opened then stands aside for it.
TEST_F(WindowPlaceWalk, TwoWindowsOfTheOwnersInEachOrderStandAsideForTheOneThatStandsAndOfferToShowIt) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    // `aside` stands aside for `standing`, which names it.
    const auto standAside = [&](pid_t standing, pid_t aside, const std::string& shot) {
        const std::string stands = "This window stands aside for process " +
                                   std::to_string(standing) +
                                   " (quorvane), which stands as Quorvane's window.";
        const std::string claims = "Another process claims Quorvane's window: process " +
                                   std::to_string(aside) + " (quorvane).";
        ASSERT_TRUE(desktop_->find("label", stands, std::chrono::seconds(30))) << desktop_->describe();
        ASSERT_TRUE(desktop_->find("label", claims, std::chrono::seconds(30))) << desktop_->describe();
        for (const pid_t named : {standing, aside}) {
            const auto read = desktop_->findStarting("label", "Process " + std::to_string(named) + " runs ",
                                                     std::chrono::seconds(5));
            ASSERT_TRUE(read) << desktop_->describe();
            EXPECT_TRUE(read->name.find("runs a program that hides its executable, as Quorvane's "
                                        "own windows do; its command line: ") != std::string::npos ||
                        read->name.find(", the installed quorvane") != std::string::npos)
                << read->name;
            EXPECT_TRUE(desktop_->find("push button", "End process " + std::to_string(named),
                                       std::chrono::seconds(5)))
                << desktop_->describe();
        }
        for (const Accessible& each : desktop_->onScreen()) {
            EXPECT_EQ(each.name.find("may have ended"), std::string::npos) << shot << ": " << each.name;
            EXPECT_EQ(each.name.find("a second Quorvane window of yours"), std::string::npos)
                << shot << ": " << each.name;
            EXPECT_EQ(each.name.find("Use it"), std::string::npos) << shot << ": " << each.name;
        }
        shoot(shot);
        // Shown: the window the second one stands aside for comes forward, and nothing says
        // it did not.
        clickOn("push button", "Show that window");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        shoot(shot + "-shown");
        EXPECT_FALSE(desktop_->findStarting("label", "No window of process ", std::chrono::seconds(0)))
            << desktop_->describe();
    };

    // A launch beside a window hands its link to that one and ends; a start of another
    // session of the owner's, with a runtime directory of its own, brings the window that
    // stands forward, with a link or without. Only where that window shows none (it withdrew
    // its window from the display) does the start open a second window beside it.
    const auto elsewhere = [&](const std::string& name) {
        const auto directory = root_ / name;
        std::filesystem::create_directory(directory);
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
        chownTree(directory, user_->uid(), user_->gid());
        return std::map<std::string, std::string>{{"QUORVANE_RUNTIME_DIRECTORY", directory.string()}};
    };
    const apptest::ManagedWindows managed(display_->name());
    const auto windowOf = [&](pid_t process) {
        for (const std::uint32_t each : managed.stacking()) {
            if (managed.processOf(each) == static_cast<std::uint32_t>(process)) {
                return each;
            }
        }
        return std::uint32_t{0};
    };
    const auto xdotool = [&](const std::vector<std::string>& arguments) {
        const auto ran = testing::runTool(apptest::kXdotool, arguments, {"DISPLAY=" + display_->name()});
        EXPECT_EQ(ran.status, 0) << ran.output;
    };
    // A window of the owner's opens beside the one of `standing`, which shows none meanwhile.
    const auto besideOneThatShowsNone = [&](pid_t standing, const std::string& runtime) {
        const std::uint32_t shown = windowOf(standing);
        EXPECT_NE(shown, 0u);
        xdotool({"windowunmap", "--sync", std::to_string(shown)});
        auto opened = startWindow(elsewhere(runtime), {"quorvane://nothing-to-open"});
        EXPECT_TRUE(opened->waitForErrors("opened at ", std::chrono::seconds(60))) << opened->errors();
        xdotool({"windowmap", "--sync", std::to_string(shown)});
        EXPECT_TRUE(waitUntil([&] { return windowOf(standing) != 0; }, std::chrono::seconds(10)))
            << "the window did not come back";
        return opened;
    };
    {
        auto forward = startWindow(elsewhere("run-forward"), {"quorvane://nothing-to-open"});
        EXPECT_EQ(forward->finish(std::chrono::seconds(60)), 0) << forward->errors();
        EXPECT_EQ(managed.processOf(managed.active()), static_cast<std::uint32_t>(window_->pid()));
    }
    auto second = besideOneThatShowsNone(window_->pid(), "run-second");
    ASSERT_FALSE(HasFailure());
    standAside(window_->pid(), second->pid(), "13-a-second-window-stands-aside-1024x640");
    ASSERT_FALSE(HasFatalFailure());

    // The first window ends: the second stands for want of another, and says nothing of it.
    const pid_t first = window_->pid();
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    window_->finish(std::chrono::seconds(30));
    ASSERT_TRUE(waitUntil(
        [&] { return !desktop_->findStarting("label", "This window stands aside", std::chrono::seconds(0)); },
        std::chrono::seconds(30)))
        << desktop_->describe();
    EXPECT_NE(keptWindow(), second->pid()) << "kept as the one that stood";
    // A third opens: it stands aside for the second.
    window_ = besideOneThatShowsNone(second->pid(), "run-third");
    ASSERT_FALSE(HasFailure());
    standAside(second->pid(), window_->pid(), "14-a-third-window-stands-aside-1024x640");
    ::kill(second->pid(), SIGTERM);
    second->finish(std::chrono::seconds(30));
}

// A run's approval is on screen, the window behind it, while the owner works in another
// program that covers it; the owner starts Quorvane again: the start names the prompt that
// waits and raises it above that program, leaving the keyboard there, and the window stays
// behind it. Then the owner presses Verify again in the window, which comes to
// the front with the click: its request waits behind the run's approval, which is brought to
// the front again.
class WindowLaunch : public WindowPlace {
  protected:
    WindowLaunch() {
        provider_ = gitHubReplying("octo-user", 4242);
    }
};

TEST_F(WindowLaunch, AStartWithARunsApprovalOnScreenNamesItAndThePromptStaysAboveTheWindow) {
    install(settings());
    seed();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return keptWindow() == window_->pid(); }, std::chrono::seconds(60)));
    // The owner is on GitHub's page, where Verify again is.
    clickOn("push button", "Services mode");
    findGitHubInTheCatalogue();
    ASSERT_TRUE(waitUntil([&] { return startingWith("label", "octo-org \u00B7 verified ").has_value(); }))
        << desktop_->describe();
    Person person(display_->name());
    ProgramRun run(
        "/usr/bin/setpriv",
        user_->command({program().string(), "--run", "--project", fixedID(1).toString(),
                        "--environment", fixedID(2).toString(), "--env",
                        "GITHUB_TOKEN=" + fixedID(4).toString(), "--", "/usr/bin/env"}),
        environment({{"DISPLAY", display_->name()},
                     {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                     {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}),
        root_ / "marks");
    // A prompt the run shows of its own accord: the service lists it to nobody but the run,
    // and the window sees it on the display.
    ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(60))) << run.errors();
    const apptest::ManagedWindows managed(display_->name());
    const auto above = [&] {
        const auto stack = managed.stacking();
        const auto at = [&](std::uint32_t window) {
            return std::find(stack.begin(), stack.end(), window) - stack.begin();
        };
        const std::uint32_t prompt = person.windowOf(kApprovalTitle);
        const std::uint32_t main = person.windowOf("Quorvane");
        return prompt != 0 && main != 0 && at(prompt) > at(main);
    };
    // The owner works in another program.
    auto other = std::make_unique<apptest::OtherProgram>(display_->name(), "Another program");
    ASSERT_TRUE(other->mapped());
    ASSERT_TRUE(waitUntil(
        [&] {
            other->askToBeActive();
            return managed.active() == other->window();
        },
        std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil(above, std::chrono::seconds(10))) << "the window lies over the prompt";
    // The program the owner is in covers the prompt.
    const auto onTop = [&] {
        const auto stack = managed.stacking();
        return stack.empty() ? std::uint32_t{0} : stack.back();
    };
    ASSERT_TRUE(waitUntil([&] { return onTop() == other->window(); }, std::chrono::seconds(10)))
        << "the other program does not cover the prompt";

    auto again = startWindow();
    const int status = again->finish(std::chrono::seconds(30));
    const std::string said = again->errors();
    EXPECT_EQ(status, DeepLinkHandOver::keptStatus) << said;
    const std::string opening = "Quorvane is open in process " + std::to_string(window_->pid()) +
                                ", and a Quorvane prompt waits for your answer: \u201C";
    EXPECT_EQ(said.rfind(opening, 0), 0u) << said;
    EXPECT_EQ(said.find("close"), std::string::npos) << said;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    shoot("30-a-start-with-a-runs-approval-on-screen-1024x640");
    EXPECT_TRUE(above()) << "the window came over the prompt";
    // The start raised the covered prompt above everything, and left the keyboard where it was.
    EXPECT_EQ(onTop(), person.windowOf(kApprovalTitle)) << "the prompt stays covered";
    EXPECT_EQ(managed.active(), other->window()) << "the start moved the keyboard";
    EXPECT_NE(managed.processOf(managed.active()), static_cast<std::uint32_t>(window_->pid()));

    // Verify again, pressed in the window: the owner clicks the window where the prompt
    // leaves it in view, which brings it over the prompt, then Verify again; once its request
    // waits behind the prompt, the prompt is in front again. The other program has closed.
    other.reset();
    hands_->click(reach("heading", "Quorvane"));
    ASSERT_TRUE(waitUntil([&] { return !above(); }, std::chrono::seconds(10)))
        << "the click did not bring the window forward";
    clickOn("push button", "Verify again");
    EXPECT_TRUE(waitUntil(above, std::chrono::seconds(10))) << "the window buries the run's approval";
    shoot("31-verify-again-behind-a-runs-approval-1024x640");

    // The owner denies the run; the verification's prompt comes, and is answered.
    ASSERT_TRUE(person.answer(kApprovalTitle, "", "Escape")) << run.errors();
    EXPECT_NE(run.finish(), 0);
    const std::string reason = "Verify the GitHub connection \u201Cocto-org\u201D";
    ASSERT_TRUE(desktop_->find("label", reason, std::chrono::seconds(60))) << desktop_->describe();
    answerPassphrase(reason);
    EXPECT_TRUE(waitUntil([&] { return startingWith("label", "octo-org \u00B7 verified ").has_value(); }))
        << desktop_->describe();
    std::cerr << "a start with a run's approval on screen said: " << said;
}


// A start of the program with nothing to hand over believes only the window the service has
// standing: against the installed service, the real window under openbox at 1024 x 640.
class WindowStart : public WindowPlace {
  protected:
    // The window's link socket where the user's starts look for it.
    std::filesystem::path linkSocket() const {
        return root_ / "run" / "quorvane" / std::string(DeepLinks::handOverSocketName);
    }
    // A process of the owner's on the link socket, answering `answer` (see the client); ready
    // once it listens.
    pid_t startSquatter(const std::string& role, const std::string& answer,
                        std::map<std::string, std::string> extra = {}) {
        std::filesystem::create_directories(root_ / "run");
        chownTree(root_ / "run", user_->uid(), user_->gid());
        extra["QUORVANE_SQUATTER_SOCKET"] = linkSocket().string();
        extra["QUORVANE_SQUATTER_ANSWER"] = answer;
        const pid_t squatter = startClient(role, std::move(extra));
        EXPECT_TRUE(waitUntil(
            [&] { return std::filesystem::exists(outcomeOf(role).string() + ".ready"); },
            std::chrono::seconds(60)))
            << apptest::readText(logOf(role));
        return squatter;
    }
    // A start of the program as the owner's, once it ended: its status and what it said.
    std::pair<int, std::string> startAgain() {
        auto again = startWindow();
        const int status = again->finish(std::chrono::seconds(60));
        return {status, again->errors()};
    }
    // Runs xdotool on the display, as a pager or the owner's keys would.
    void xdotool(const std::vector<std::string>& arguments) {
        const auto ran = testing::runTool(apptest::kXdotool, arguments, {"DISPLAY=" + display_->name()});
        EXPECT_EQ(ran.status, 0) << ran.output;
    }
    // A process of the owner's that gets the id `wanted`, as one that forks until it gets it
    // would: the kernel is told which id came last (root may), else ids are used up until it.
    pid_t decoyWithTheIdOf(pid_t wanted) {
        for (int attempt = 0; attempt < 400; ++attempt) {
            bool told = false;
            if (attempt < 200) {
                // Written in place: a file of the kernel's is never replaced.
                const int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
                const std::string before = std::to_string(wanted - 1);
                told = last >= 0 && ::write(last, before.data(), before.size()) ==
                                        static_cast<ssize_t>(before.size());
                if (last >= 0) {
                    ::close(last);
                }
            }
            const pid_t spawned = apptest::spawn(
                "/usr/bin/setpriv", user_->command({"/bin/sleep", "600"}), environment(), -1, -1, -1);
            if (spawned == wanted) {
                return spawned;
            }
            ::kill(spawned, SIGKILL);
            ::waitpid(spawned, nullptr, 0);
            if (!told) {
                // Used up, thirty-two thousand ids at most, until the next is the one wanted.
                for (int each = 0; each < 40000; ++each) {
                    const pid_t used = ::fork();
                    if (used == 0) {
                        ::_exit(0);
                    }
                    ::waitpid(used, nullptr, 0);
                    if (used + 1 == wanted) {
                        break;
                    }
                }
            }
        }
        return -1;
    }
};

// A listener of the owner's answers `waits` with no window running: the start opens a window
// of its own naming it, with End, which ends it; the window takes the socket. Then, with the
// window standing: a dialog of class quorvane that says it is pid 1's lies covered under every
// window, and the start brings the window forward (status 0); the window lies on workspace 3
// while the owner works on workspace 1, and the start brings it to the one on screen with no
// second window; and a second window's Show that window does the same.
TEST_F(WindowStart, AStartBelievesOnlyTheStandingWindowAndBringsItFromAnyWorkspace) {
    install(settings());
    const std::string waitsFor = "Approve \u201Croad-org\u201D: read its Actions secrets";
    const pid_t squatting = startSquatter("link-squatter", std::string(DeepLinks::forwardWaits) + " " + waitsFor);
    StoppingClient stopSquatter{stopMarkOf("link-squatter").string(), squatting};
    seedOwner(std::string(ClientCredential::generate().text()));
    // The listener started moments ago: the start gives it its first seconds to stand, as a
    // window just started would, before it opens its own.
    const auto opened = Clock::now();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    const std::string program = "QuorvaneAppTests";
    // The listener is the shell's child: the one the socket names.
    const auto holderNamed = desktop_->findStarting("label", "Process ", std::chrono::seconds(30));
    ASSERT_TRUE(holderNamed) << desktop_->describe() << window_->errors();
    const pid_t squatter = std::atoi(holderNamed->name.substr(8).c_str());
    const std::string holds = "Process " + std::to_string(squatter) + " (" + program +
                              ") holds Quorvane's link socket, so this window opened beside it.";
    EXPECT_EQ(holderNamed->name, holds);
    EXPECT_TRUE(window_->waitForErrors(DeepLinkHandOver::holderLine(squatter, program),
                                       std::chrono::seconds(10)))
        << window_->errors();
    EXPECT_EQ(window_->errors().find("prompt waits"), std::string::npos) << window_->errors();
    // Where it waited for the listener to stand, it said why as it began to.
    const std::string young = "Process " + std::to_string(squatter) + " (" + program +
                              ") holds Quorvane's link socket but does not stand as Quorvane's "
                              "window yet. It started ";
    const std::string said = window_->errors();
    const bool waited = said.find(young) != std::string::npos;
    if (waited) {
        EXPECT_LT(said.find(young), said.find(DeepLinkHandOver::holderLine(squatter, program))) << said;
    }
    const double besideIn = secondsSince(opened);
    const std::string end = "End process " + std::to_string(squatter);
    ASSERT_TRUE(desktop_->find("push button", end, std::chrono::seconds(5))) << desktop_->describe();
    shoot("40-a-listener-that-says-a-prompt-waits-1024x640");
    const auto pressed = Clock::now();
    clickOn("push button", end);
    ASSERT_TRUE(waitUntil([&] { return !platform::processRuns(squatter); }, std::chrono::seconds(20)))
        << "the listener runs on";
    const double endedIn = secondsSince(pressed);
    stopSquatter.finished = true;
    (void)apptest::waitFor(squatting, std::chrono::seconds(30));
    ASSERT_TRUE(waitUntil([&] { return !shows("label", holds); }, std::chrono::seconds(20)))
        << desktop_->describe();
    ASSERT_TRUE(waitUntil([&] { return keptWindow() == window_->pid(); }, std::chrono::seconds(60)))
        << "the window does not stand";

    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    const auto window = static_cast<std::uint32_t>(window_->pid());
    const std::uint32_t main = person.windowOf("Quorvane");
    ASSERT_NE(main, 0u);
    // Now the window holds the socket: a start brings it forward.
    {
        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        const auto [status, said] = startAgain();
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(said, "");
        EXPECT_EQ(managed.processOf(managed.active()), window) << "the window is not the active one";
    }

    // A dialog that says it is Quorvane's and pid 1's, under every window.
    {
        apptest::OtherProgram fake(display_->name(), "Approve Quorvane action?",
                                   {true, 1, "quorvane"});
        ASSERT_TRUE(fake.mapped());
        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        fake.lower();
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto stack = managed.stacking();
                return !stack.empty() && stack.front() == fake.window();
            },
            std::chrono::seconds(10)));
        const auto started = Clock::now();
        const auto [status, said] = startAgain();
        const double tookIn = secondsSince(started);
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(said.find("prompt waits"), std::string::npos) << said;
        EXPECT_EQ(managed.processOf(managed.active()), window) << "the window is not the active one";
        std::this_thread::sleep_for(std::chrono::seconds(1));
        shoot("41-a-start-beside-a-covered-dialog-of-pid-1-1024x640");
        std::cerr << "a start beside a covered dialog of pid 1 ended with " << status << " in "
                  << tookIn << " s\n";
    }

    // The window on workspace 3, the owner on workspace 1.
    {
        xdotool({"set_desktop_for_window", std::to_string(main), "2"});
        xdotool({"set_desktop", "0"});
        ASSERT_TRUE(waitUntil([&] { return managed.desktopOf(main) == 2 && managed.currentDesktop() == 0; },
                              std::chrono::seconds(10)))
            << managed.desktopOf(main) << " " << managed.currentDesktop();
        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        const auto started = Clock::now();
        const auto [status, said] = startAgain();
        const double tookIn = secondsSince(started);
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(said, "");
        EXPECT_EQ(managed.processOf(managed.active()), window) << "the window is not the active one";
        EXPECT_EQ(managed.desktopOf(main), managed.currentDesktop());
        EXPECT_EQ(managed.currentDesktop(), 0);
        EXPECT_LE(person.countShown("Quorvane"), 1) << "a second window opened";
        std::this_thread::sleep_for(std::chrono::seconds(1));
        shoot("42-a-start-brings-the-window-from-workspace-3-1024x640");
        std::cerr << "a start with the window on another workspace ended with " << status << " in "
                  << tookIn << " s\n";
    }

    // A start of another session's, which finds no link socket in its own folder, brings the
    // window the service has standing forward and opens none of its own, with a link or
    // without. A second window of the owner's there (it opened while the first showed no
    // window) stands aside for the first, which lies on workspace 3 again: its Show that window
    // brings it to the one on screen.
    {
        const auto directory = root_ / "run-second";
        std::filesystem::create_directory(directory);
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
        chownTree(directory, user_->uid(), user_->gid());
        {
            auto other = workElsewhere(managed);
            ASSERT_FALSE(HasFailure());
            for (const std::vector<std::string>& arguments :
                 {std::vector<std::string>{}, std::vector<std::string>{"quorvane://nothing-to-open"}}) {
                auto elsewhere = startWindow({{"QUORVANE_RUNTIME_DIRECTORY", directory.string()}},
                                             arguments);
                EXPECT_EQ(elsewhere->finish(std::chrono::seconds(60)), 0) << elsewhere->errors();
                EXPECT_EQ(managed.processOf(managed.active()), window)
                    << "the window is not the active one";
                EXPECT_LE(person.countShown("Quorvane"), 1) << "a second window opened";
            }
        }
        xdotool({"windowunmap", "--sync", std::to_string(main)});
        auto second = startWindow({{"QUORVANE_RUNTIME_DIRECTORY", directory.string()}},
                                  {"quorvane://nothing-to-open"});
        ASSERT_TRUE(second->waitForErrors("opened at ", std::chrono::seconds(60))) << second->errors();
        xdotool({"windowmap", "--sync", std::to_string(main)});
        const std::string stands = "This window stands aside for process " + std::to_string(window) +
                                   " (quorvane), which stands as Quorvane's window.";
        ASSERT_TRUE(desktop_->find("label", stands, std::chrono::seconds(30))) << desktop_->describe();
        xdotool({"set_desktop_for_window", std::to_string(main), "2"});
        ASSERT_TRUE(waitUntil([&] { return managed.desktopOf(main) == 2; }, std::chrono::seconds(10)));
        clickOn("push button", "Show that window");
        EXPECT_TRUE(waitUntil([&] { return managed.processOf(managed.active()) == window; },
                              std::chrono::seconds(10)))
            << "the first window did not come forward";
        EXPECT_EQ(managed.desktopOf(main), managed.currentDesktop());
        EXPECT_FALSE(desktop_->findStarting("label", "No window of process ", std::chrono::seconds(0)))
            << desktop_->describe();
        shoot("43-show-that-window-from-workspace-3-1024x640");
        ::kill(second->pid(), SIGTERM);
        second->finish(std::chrono::seconds(30));
    }
    std::cerr << "a start beside a listener that says a prompt waits opened its own window in "
              << besideIn << " s" << (waited ? ", saying why it waited for the listener to stand" : "")
              << "; End ended the listener " << endedIn << " s after the press\n";
}

// A process of the owner's listens on the link socket, hands it to a child and ends, and a
// decoy of the owner's gets the id the kernel recorded for the socket: the start names the
// child, which holds the socket, and End ends the child and never the decoy.
TEST_F(WindowStart, EndReachesOnlyTheProcessThatHoldsTheLinkSocketNowNeverADecoyWithTheIdThatListened) {
    install(settings());
    const pid_t client = startSquatter("link-squatter-handing-on", "shown");
    StoppingClient stopChild{stopMarkOf("link-squatter-handing-on").string(), client};
    const json handed = finishClient("link-squatter-handing-on", client);
    stopChild.finished = true;
    ASSERT_TRUE(handed.is_object()) << apptest::readText(logOf("link-squatter-handing-on"));
    const pid_t listened = handed.value("listened", 0);
    const pid_t child = handed.value("holder", 0);
    ASSERT_GT(listened, 0);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(waitUntil([&] { return !platform::processRuns(listened); }, std::chrono::seconds(10)));
    const auto decoyFrom = Clock::now();
    const pid_t decoy = decoyWithTheIdOf(listened);
    ASSERT_EQ(decoy, listened) << "no process of the owner's got the id that listened";
    const ::quorvane::testing::KilledAtScopeEnd endDecoy{decoy};
    const double decoyIn = secondsSince(decoyFrom);
    const auto decoyStarted = platform::startTicks(decoy);
    ASSERT_TRUE(decoyStarted);
    seedOwner(std::string(ClientCredential::generate().text()));

    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    // How soon a window stands once it has opened: what a start gives a listener that has
    // just started to stand.
    const auto opened = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return keptWindow() == window_->pid(); }, std::chrono::seconds(60)));
    const double stoodIn = secondsSince(opened);
    // And how old its process was then, by the kernel's clock of process starts.
    double stoodAged = -1;
    if (const auto started = platform::startTicks(window_->pid())) {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        stoodAged = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 -
                    static_cast<double>(*started) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    const std::string program = "QuorvaneAppTests";
    EXPECT_TRUE(window_->waitForErrors(DeepLinkHandOver::holderLine(child, program),
                                       std::chrono::seconds(10)))
        << window_->errors();
    EXPECT_EQ(window_->errors().find("Process " + std::to_string(decoy) + " "), std::string::npos)
        << window_->errors();
    const std::string holds = "Process " + std::to_string(child) + " (" + program +
                              ") holds Quorvane's link socket, so this window opened beside it.";
    ASSERT_TRUE(desktop_->find("label", holds, std::chrono::seconds(30))) << desktop_->describe();
    EXPECT_FALSE(desktop_->find("push button", "End process " + std::to_string(decoy), std::chrono::seconds(0)))
        << "the decoy is offered to be ended";
    const std::string end = "End process " + std::to_string(child);
    ASSERT_TRUE(desktop_->find("push button", end, std::chrono::seconds(5))) << desktop_->describe();
    shoot("44-the-child-holding-the-link-socket-is-named-not-the-decoy-1024x640");
    clickOn("push button", end);
    ASSERT_TRUE(waitUntil([&] { return !platform::processRuns(child); }, std::chrono::seconds(20)))
        << "the child that holds the socket runs on";
    ASSERT_TRUE(waitUntil([&] { return !shows("label", holds); }, std::chrono::seconds(20)))
        << desktop_->describe();
    // The decoy was never signalled: the same process runs on.
    EXPECT_EQ(platform::startTicks(decoy), decoyStarted) << "the decoy was ended";
    ASSERT_TRUE(waitUntil([&] { return keptWindow() == window_->pid(); }, std::chrono::seconds(60)));
    const auto [status, said] = [&] {
        auto again = startWindow();
        const int ended = again->finish(std::chrono::seconds(60));
        return std::pair{ended, again->errors()};
    }();
    EXPECT_EQ(status, 0) << said;
    std::cerr << "a decoy got the id that listened after " << decoyIn
              << " s; the window stood " << stoodIn << " s after it opened, its process "
              << stoodAged << " s old; it named the child and End ended it alone\n";
}

// The link socket kept as the window's own, and the starts beside whatever holds it: against
// the installed service, the real window under openbox at 1024 x 640.
class StandingListener : public WindowStart {
  protected:
    // The process id a squatter started as `role` wrote once it listened.
    pid_t squatterOf(const std::string& role) const {
        return static_cast<pid_t>(std::atoi(apptest::readText(outcomeOf(role).string() + ".pid").c_str()));
    }
    // The process the kernel names for the socket at the link socket's path (or `path`); 0:
    // none listens.
    pid_t linkSocketPeer(std::optional<std::filesystem::path> path = std::nullopt) const {
        const std::filesystem::path at = path.value_or(linkSocket());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, at.c_str(), sizeof(address.sun_path) - 1);
        pid_t peer = 0;
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ucred credentials{};
            socklen_t length = sizeof credentials;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
                peer = credentials.pid;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return peer;
    }
    // An agent of the owner's that holds the owner's prompt turn with a dialog shown `how`
    // (SeparatedClient.HoldsTheOwnersTurnWithADialogNobodySees), as `role`: its shell's process.
    pid_t startTurnHolder(const std::string& role, const std::string& how) {
        return startClient(role, {{"DISPLAY", display_->name()},
                                  {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
                                  {"QUORVANE_UNSEEN_HOW", how}});
    }
    // The process that holds the turn, once it is ready; 0 where it never was.
    pid_t turnHolderOf(const std::string& role) const {
        const std::string ready = outcomeOf(role).string() + ".ready";
        if (!waitUntil([&] { return !apptest::readText(ready).empty(); }, std::chrono::seconds(60))) {
            return 0;
        }
        return static_cast<pid_t>(std::atoi(apptest::readText(ready).c_str()));
    }
    // The window, ended as the owner closes it.
    void closeWindow() {
        if (window_) {
            ::kill(window_->pid(), SIGTERM);
            EXPECT_EQ(window_->finish(std::chrono::seconds(30)), 0) << window_->errors();
        }
    }
};

// A process of the owner's stands as the window before any window runs and listens on the
// link socket, answering a prompt that is nowhere, "kept", or nothing: each start puts a
// window of the owner's on screen that names it as standing with no window of its own, offers
// to show its window (it has none) and to end it; End ends it, says so, and the window then
// stands and holds the socket.
TEST_F(StandingListener, EachStartBesideAStandingListenerThatShowsNoWindowOpensAWindowThatEndsIt) {
    install(settings());
    seedOwner(std::string(ClientCredential::generate().text()));
    const std::string program = "QuorvaneAppTests";
    const std::string prompt = "Approve \u201Croad-org\u201D: read its Actions secrets";
    struct Round {
        const char* name;
        std::string answer;
        DeepLinkHandOver::Answered answered;
        std::string told;
    };
    const std::vector<Round> rounds = {
        {"waits", std::string(DeepLinks::forwardWaits) + " " + prompt, DeepLinkHandOver::Answered::waits,
         "it answered that a Quorvane prompt waits for your answer, but no prompt the broker "
         "service vouches for was on screen."},
        {"kept", std::string(DeepLinks::forwardKept), DeepLinkHandOver::Answered::nothing,
         "it brought none forward."},
        {"nothing", "", DeepLinkHandOver::Answered::nothing, "it brought none forward."},
    };
    std::string figures;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        const std::string role = std::string("link-squatter-standing-") + round.name;
        const pid_t shell = startSquatter(role, round.answer);
        StoppingClient stopSquatter{stopMarkOf(role).string(), shell};
        const pid_t squatter = squatterOf(role);
        ASSERT_GT(squatter, 0);
        ASSERT_TRUE(waitUntil([&] { return keptWindow() == squatter; }, std::chrono::seconds(60)))
            << "the listener does not stand: " << apptest::readText(logOf(role));
        const auto started = Clock::now();
        if (!display_) {
            openWindow();
        } else {
            restartWindow();
        }
        ASSERT_FALSE(HasFatalFailure());
        const std::string title =
            "Process " + std::to_string(squatter) + " (" + program +
            ") stands as Quorvane's window, but showed no window, so this window opened beside it.";
        ASSERT_TRUE(desktop_->find("label", title, std::chrono::seconds(30)))
            << desktop_->describe() << window_->errors();
        const double shownIn = secondsSince(started);
        EXPECT_TRUE(window_->waitForErrors(
            DeepLinkHandOver::showedNoWindowLine(squatter, program, round.answered, prompt, true),
            std::chrono::seconds(5)))
            << window_->errors();
        EXPECT_EQ(window_->errors().find("a Quorvane prompt waits for your answer: "), std::string::npos)
            << window_->errors();
        const auto detail = startingWith("label", "Process " + std::to_string(squatter) + " runs ");
        ASSERT_TRUE(detail) << desktop_->describe();
        EXPECT_NE(detail->name.find("Asked to bring its window forward, " + round.told),
                  std::string::npos)
            << detail->name;
        const std::string end = "End process " + std::to_string(squatter);
        ASSERT_TRUE(desktop_->find("push button", end, std::chrono::seconds(5))) << desktop_->describe();
        ASSERT_TRUE(desktop_->find("push button", "Show that window", std::chrono::seconds(5)))
            << desktop_->describe();
        shoot(std::string("45-a-standing-listener-that-answers-") + round.name + "-1024x640");
        if (round.answered == DeepLinkHandOver::Answered::waits) {
            // It has no window to show: the banner says so, with the command that ends it.
            clickOn("push button", "Show that window");
            ASSERT_TRUE(desktop_->find("label", WindowPlaceNotice::notBroughtForwardSentence(squatter, true),
                                       std::chrono::seconds(10)))
                << desktop_->describe();
        }
        const auto pressed = Clock::now();
        clickOn("push button", end);
        ASSERT_TRUE(waitUntil([&] { return !platform::processRuns(squatter); }, std::chrono::seconds(20)))
            << "the listener runs on";
        const double endedIn = secondsSince(pressed);
        (void)apptest::waitFor(shell, std::chrono::seconds(30));
        stopSquatter.finished = true;
        // What End did is said, though the process it names is gone.
        const std::string ended = "Process " + std::to_string(squatter) + " ended.";
        ASSERT_TRUE(desktop_->find("label", ended, std::chrono::seconds(10))) << desktop_->describe();
        if (round.answered == DeepLinkHandOver::Answered::waits) {
            shoot("46-what-end-did-is-said-1024x640");
        }
        // Nobody is named any more (the window stands, for want of another), and the window
        // holds its link socket.
        ASSERT_TRUE(waitUntil([&] { return !shows("label", title); }, std::chrono::seconds(30)))
            << desktop_->describe();
        ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window_->pid(); }, std::chrono::seconds(20)))
            << "the window does not hold its link socket";
        figures += std::string(" ") + round.name + ": on screen in " + std::to_string(shownIn) +
                   " s, ended " + std::to_string(endedIn) + " s after the press;";
        closeWindow();
    }
    std::cerr << "a start beside a standing listener:" << figures << "\n";
}

// With the window running, its link socket's path removed, and then taken by a listener that
// ends: each start meanwhile brings the window forward and opens no second one, the window
// names the one that took the path while it holds it, and then listens there again.
TEST_F(StandingListener, TheWindowTakesItsLinkSocketBackAndEachStartMeanwhileBringsItForward) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    const pid_t window = window_->pid();
    const std::string program = "QuorvaneAppTests";
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)));
    const auto startsToTheWindow = [&](const std::string& shot, std::string& said) {
        auto other = workElsewhere(managed);
        EXPECT_FALSE(HasFailure());
        const auto started = Clock::now();
        const auto [status, told] = startAgain();
        const double took = secondsSince(started);
        said = told;
        EXPECT_EQ(status, 0) << told;
        EXPECT_EQ(managed.processOf(managed.active()), static_cast<std::uint32_t>(window))
            << "the window is not the active one";
        EXPECT_LE(person.countShown("Quorvane"), 1) << "a second window opened";
        shoot(shot);
        return took;
    };

    // Removed.
    std::filesystem::remove(linkSocket());
    std::string said;
    const double removedIn = startsToTheWindow("47-a-start-with-the-link-socket-removed-1024x640", said);
    EXPECT_EQ(said, "");
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)))
        << "the window did not listen again";

    // Taken by a listener of the owner's, which the window names.
    const std::string role = "link-squatter-taking";
    const pid_t shell = startSquatter(role, "shown");
    StoppingClient stopSquatter{stopMarkOf(role).string(), shell};
    const pid_t squatter = squatterOf(role);
    ASSERT_GT(squatter, 0);
    const std::string inItsPlace = "Process " + std::to_string(squatter) + " (" + program +
                                   ") holds Quorvane's link socket in this window's place.";
    ASSERT_TRUE(desktop_->find("label", inItsPlace, std::chrono::seconds(30))) << desktop_->describe();
    EXPECT_TRUE(desktop_->find("push button", "End process " + std::to_string(squatter),
                               std::chrono::seconds(5)))
        << desktop_->describe();
    shoot("48-a-listener-took-the-link-socket-1024x640");
    const double takenIn = startsToTheWindow("49-a-start-while-a-listener-holds-the-link-socket-1024x640", said);
    EXPECT_EQ(said.rfind(DeepLinkHandOver::elsewhereLine(squatter, program, window), 0), 0u) << said;

    // It ends, leaving its file: the next start brings the window, which listens there again.
    apptest::writeText(stopMarkOf(role), "");
    ASSERT_EQ(apptest::waitFor(shell, std::chrono::seconds(30)), 0) << apptest::readText(logOf(role));
    stopSquatter.finished = true;
    ASSERT_TRUE(std::filesystem::exists(linkSocket())) << "it left no file";
    const double endedIn = startsToTheWindow("50-a-start-once-the-listener-ended-1024x640", said);
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)))
        << "the window did not take its socket back";
    EXPECT_TRUE(waitUntil([&] { return !shows("label", inItsPlace); }, std::chrono::seconds(10)))
        << desktop_->describe();
    std::cerr << "a start with the socket removed ended in " << removedIn
              << " s, while a listener held it in " << takenIn << " s, once it ended in " << endedIn
              << " s, each with the window active\n";
}

// A process of the owner's that hides its descriptors listens, hands the socket to a child
// that hides them too, closes its own copy and lives on: the start names the child, End ends
// the child alone, and the window takes the socket.
TEST_F(StandingListener, EndReachesTheChildThatHoldsTheSocketWhereTheOneThatListenedHidesAndLivesOn) {
    install(settings());
    const std::string role = "link-squatter-hiding-handing-on";
    const pid_t client = startSquatter(role, std::string(DeepLinks::forwardKept));
    StoppingClient stopClient{stopMarkOf(role).string(), client};
    const json handed = platform::parseJSON(apptest::readText(outcomeOf(role))).value_or(json());
    const pid_t listened = handed.value("listened", 0);
    const pid_t child = handed.value("holder", 0);
    ASSERT_GT(listened, 0);
    ASSERT_GT(child, 0);
    ASSERT_NE(listened, child);
    seedOwner(std::string(ClientCredential::generate().text()));
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    const auto holderNamed = desktop_->findStarting("label", "Process ", std::chrono::seconds(40));
    ASSERT_TRUE(holderNamed) << desktop_->describe() << window_->errors();
    const std::string holds = "Process " + std::to_string(child) +
                              " (QuorvaneAppTests) holds Quorvane's link socket, so this window "
                              "opened beside it.";
    ASSERT_TRUE(desktop_->find("label", holds, std::chrono::seconds(10)))
        << desktop_->describe() << window_->errors();
    EXPECT_FALSE(desktop_->find("push button", "End process " + std::to_string(listened),
                                std::chrono::seconds(0)))
        << "the one that listened is offered to be ended";
    shoot("51-the-child-holding-the-socket-beside-its-hiding-parent-1024x640");
    clickOn("push button", "End process " + std::to_string(child));
    ASSERT_TRUE(waitUntil([&] { return !platform::processRuns(child); }, std::chrono::seconds(20)))
        << "the child that holds the socket runs on";
    EXPECT_TRUE(platform::processRuns(listened)) << "the one that listened was ended";
    ASSERT_TRUE(desktop_->find("label", "Process " + std::to_string(child) + " ended.",
                               std::chrono::seconds(10)))
        << desktop_->describe();
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window_->pid(); }, std::chrono::seconds(20)))
        << "the window did not take the socket";
    ASSERT_TRUE(waitUntil([&] { return keptWindow() == window_->pid(); }, std::chrono::seconds(60)));
}
// A process of the owner's takes the link socket's path in the window's place and plants a copy
// of its socket in the owner's session bus daemon, in a message a connection of its child
// leaves unread. The banner names that process alone; one press of End ends it alone, and the
// bus daemon runs on, which the banner then names as what holds the socket, offering End for it
// as a press of its own. Once the copy goes (the connection that never read closes), the window
// listens at its path again.
TEST_F(StandingListener, EndEndsOnlyWhatTheBannerNamedAndNamesTheSessionBusHoldingACopyOfTheSocket) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    const pid_t window = window_->pid();
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)));
    const std::string program = "QuorvaneAppTests";
    const std::string role = "link-squatter-planting";
    const pid_t shell = startSquatter(role, "shown", {{"QUORVANE_SQUATTER_BUS", bus_->address()}});
    StoppingClient stopSquatter{stopMarkOf(role).string(), shell};
    const pid_t squatter = squatterOf(role);
    const pid_t daemon =
        static_cast<pid_t>(std::atoi(apptest::readText(outcomeOf(role).string() + ".bus").c_str()));
    ASSERT_GT(squatter, 0) << apptest::readText(logOf(role));
    ASSERT_GT(daemon, 0) << apptest::readText(logOf(role));
    const auto daemonStarted = platform::startTicks(daemon);
    ASSERT_TRUE(daemonStarted);
    const std::string inItsPlace = "Process " + std::to_string(squatter) + " (" + program +
                                   ") holds Quorvane's link socket in this window's place.";
    ASSERT_TRUE(desktop_->find("label", inItsPlace, std::chrono::seconds(30))) << desktop_->describe();
    // Named alone: one End, of that process.
    const std::string end = "End process " + std::to_string(squatter);
    ASSERT_TRUE(desktop_->find("push button", end, std::chrono::seconds(5))) << desktop_->describe();
    EXPECT_FALSE(desktop_->findStarting("push button", "End these", std::chrono::seconds(0)))
        << desktop_->describe();
    EXPECT_FALSE(desktop_->find("push button", "End process " + std::to_string(daemon),
                                std::chrono::seconds(0)))
        << desktop_->describe();
    shoot("58-a-listener-that-planted-a-copy-in-the-session-bus-1024x640");

    clickOn("push button", end);
    const std::string ended = "Process " + std::to_string(squatter) + " ended.";
    ASSERT_TRUE(desktop_->find("label", ended, std::chrono::seconds(20))) << desktop_->describe();
    EXPECT_FALSE(platform::processRuns(squatter)) << "the process the banner named runs on";
    // The bus daemon was never signalled: the same process runs on, and is named as what
    // holds the socket now, for a press of its own.
    const std::string busHolds = "Process " + std::to_string(daemon) +
                                 " (dbus-daemon) holds Quorvane's link socket in this window's place.";
    EXPECT_TRUE(desktop_->find("label", busHolds, std::chrono::seconds(20))) << desktop_->describe();
    EXPECT_TRUE(desktop_->find("push button", "End process " + std::to_string(daemon),
                               std::chrono::seconds(5)))
        << desktop_->describe();
    EXPECT_EQ(platform::startTicks(daemon), daemonStarted) << "End ended the session bus";
    EXPECT_EQ(desktop_->findStarting("label", "Processes ", std::chrono::seconds(0)), std::nullopt)
        << desktop_->describe();
    shoot("59-end-ended-only-the-process-it-named-1024x640");

    // The connection that never read closes: the copy goes with it, and the window listens
    // at its path again, naming nobody.
    apptest::writeText(stopMarkOf(role), "");
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(30)))
        << "the window did not take its socket back";
    EXPECT_TRUE(waitUntil([&] { return !shows("label", busHolds); }, std::chrono::seconds(10)))
        << desktop_->describe();
    EXPECT_EQ(platform::startTicks(daemon), daemonStarted) << "the session bus ended";
}

// An agent of the owner's takes the owner's prompt turn, as a process that shows a prompt of
// its own accord does, and keeps a dialog of its own mapped where nobody can see it: shaped to
// nothing, or kept in the bottom layer under the program the owner works in. With the window
// running, each start brings the window forward and names the turn's holder; with none
// running, the start opens it in front, naming the holder too.
TEST_F(StandingListener, AStartPastATurnHoldersDialogNobodySeesPutsTheWindowInFront) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    const std::string program = "QuorvaneAppTests";
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    struct Round {
        const char* how;
        bool windowRuns;
    };
    const std::vector<Round> rounds = {{"shapeless", true}, {"below", true}, {"shapeless", false}};
    std::string figures;
    for (const Round& round : rounds) {
        const std::string name =
            std::string(round.how) + (round.windowRuns ? "" : "-with-no-window");
        SCOPED_TRACE(name);
        const std::string role = "unseen-turn-" + name;
        const pid_t client = startTurnHolder(role, round.how);
        StoppingClient stopClient{stopMarkOf(role).string(), client};
        const pid_t holder = turnHolderOf(role);
        ASSERT_GT(holder, 0) << apptest::readText(logOf(role));
        const std::string named = DeepLinkHandOver::turnUnseenLine(holder, program);
        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        const auto started = Clock::now();
        std::string said;
        if (round.windowRuns) {
            const auto [status, told] = startAgain();
            said = told;
            EXPECT_EQ(status, 0) << told;
        } else {
            closeWindow();
            restartWindow();
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(window_->waitForErrors(named, std::chrono::seconds(30)))
                << window_->errors();
            said = window_->errors();
            // Its pages drawn, for the screen kept below.
            EXPECT_TRUE(window_->waitForErrors("at rest", std::chrono::seconds(90)))
                << window_->errors();
        }
        const auto activeProcess = [&] { return managed.processOf(managed.active()); };
        EXPECT_TRUE(
            waitUntil([&] { return activeProcess() == static_cast<std::uint32_t>(window_->pid()); },
                      std::chrono::seconds(20)))
            << "the window is not the active one; the keyboard is in a window of process "
            << activeProcess();
        const double took = secondsSince(started);
        EXPECT_NE(said.find(named), std::string::npos) << said;
        EXPECT_EQ(said.find("a Quorvane prompt waits for your answer"), std::string::npos) << said;
        EXPECT_LE(person.countShown("Quorvane"), 1) << "a second window opened";
        shoot("52-a-start-past-a-dialog-nobody-sees-" + name + "-1024x640");
        figures += " " + name + ": " + std::to_string(took) + " s;";
        other.reset();
        apptest::writeText(stopClient.mark, "");
        EXPECT_EQ(apptest::waitFor(client, std::chrono::seconds(30)), 0)
            << apptest::readText(logOf(role));
        stopClient.finished = true;
    }
    std::cerr << "a start past a turn holder's dialog nobody sees put the window in front in"
              << figures << "\n";
}

// With the window running, what lies at its link socket's path is no socket: a plain file, a
// directory, a symbolic link to another process's socket; and the path removed with a start
// given a link at once. Each start exits 0 with the window active and no second window, says
// what it could not reach and that its link was not handed on; nothing reaches the process
// behind the symbolic link; the window's banner names what lies at its path with how to remove
// it, and once it is removed, the window listens there again.
class LinkSocketPath : public StandingListener {};

TEST_F(LinkSocketPath, WhateverLiesAtThePathEachStartBringsTheWindowForwardAndOpensNoOther) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    const pid_t window = window_->pid();
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)));
    // Another process of the owner's listening on a socket of its own, which a symbolic link at
    // the path leads to.
    const std::string role = "link-squatter-elsewhere";
    const auto elsewhere = root_ / "run" / "elsewhere.sock";
    const pid_t shell = startClient(role, {{"QUORVANE_SQUATTER_SOCKET", elsewhere.string()},
                                           {"QUORVANE_SQUATTER_ANSWER", "shown"}});
    StoppingClient stopSquatter{stopMarkOf(role).string(), shell};
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(outcomeOf(role).string() + ".ready"); },
                          std::chrono::seconds(60)))
        << apptest::readText(logOf(role));
    const auto heardByTheOther = [&] { return apptest::readText(outcomeOf(role).string() + ".heard"); };
    const std::vector<std::string> aLink = {"quorvane://settings/appearance"};
    const std::string path = linkSocket().string();
    using Lying = LinkHolder::Lying;
    struct Round {
        const char* name;
        Lying lying;
        bool link;
        std::string title;
    };
    const std::vector<Round> rounds = {
        {"a-plain-file", Lying::file, false, "A plain file"},
        {"a-directory", Lying::directory, true, "A directory"},
        {"a-symbolic-link-to-another-socket", Lying::symbolicLink, true, "A symbolic link"},
        {"a-symbolic-link-to-another-socket-no-link", Lying::symbolicLink, false, "A symbolic link"},
    };
    std::string figures;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        std::filesystem::remove_all(linkSocket());
        switch (round.lying) {
            case Lying::file:
                apptest::writeText(linkSocket(), "not a socket\n");
                break;
            case Lying::directory:
                std::filesystem::create_directory(linkSocket());
                break;
            default:
                std::filesystem::create_symlink(elsewhere, linkSocket());
                break;
        }
        ASSERT_EQ(::lchown(path.c_str(), user_->uid(), user_->gid()), 0);
        LinkHolder lying;
        lying.why = LinkHolder::Why::inThisWindowsPlace;
        lying.lying = round.lying;
        lying.path = path;
        lying.leadsTo = round.lying == Lying::symbolicLink ? elsewhere.string() : std::string();
        const std::string named = WindowPlaceNotice::lyingSentence(lying);
        const std::string title =
            round.title + " lies where Quorvane's link socket belongs, so links cannot reach this window.";
        ASSERT_TRUE(desktop_->find("label", title, std::chrono::seconds(30))) << desktop_->describe();
        EXPECT_TRUE(desktop_->find("label", named, std::chrono::seconds(5))) << desktop_->describe();
        EXPECT_FALSE(desktop_->findStarting("push button", "End process", std::chrono::seconds(0)))
            << "a process is offered to be ended";
        shoot(std::string("52-the-banner-names-") + round.name + "-at-the-link-socket-1024x640");

        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        const auto started = Clock::now();
        auto again = startWindow({}, round.link ? aLink : std::vector<std::string>{});
        const int status = again->finish(std::chrono::seconds(60));
        const double took = secondsSince(started);
        const std::string said = again->errors();
        EXPECT_EQ(status, 0) << said;
        std::string expected = named + "\n";
        if (round.link) {
            expected += DeepLinkHandOver::notHandedOnLine(window, linkSocket(), false) + "\n";
        }
        EXPECT_EQ(said, expected);
        EXPECT_EQ(managed.processOf(managed.active()), static_cast<std::uint32_t>(window))
            << "the window is not the active one";
        EXPECT_LE(person.countShown("Quorvane"), 1) << "a second window opened";
        EXPECT_EQ(heardByTheOther(), "") << "a start reached the process behind the link";
        shoot(std::string("53-a-start-with-") + round.name + "-at-the-link-socket-1024x640");
        figures += std::string(" ") + round.name + ": " + std::to_string(took) + " s;";
    }

    // Removed: the window listens there again, and names nothing.
    std::filesystem::remove_all(linkSocket());
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)))
        << "the window did not listen again";
    EXPECT_TRUE(waitUntil([&] { return !desktop_->findStarting("label", "A symbolic link lies where",
                                                               std::chrono::seconds(0)); },
                          std::chrono::seconds(10)))
        << desktop_->describe();

    // The path removed and a link start at once: the window comes forward, the start says its
    // link was not handed on, and the window listens there again.
    std::filesystem::remove(linkSocket());
    {
        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        const auto started = Clock::now();
        auto again = startWindow({}, aLink);
        const int status = again->finish(std::chrono::seconds(60));
        const double took = secondsSince(started);
        EXPECT_EQ(status, 0) << again->errors();
        EXPECT_EQ(again->errors(), DeepLinkHandOver::notHandedOnLine(window, linkSocket(), true) + "\n");
        EXPECT_EQ(managed.processOf(managed.active()), static_cast<std::uint32_t>(window))
            << "the window is not the active one";
        EXPECT_LE(person.countShown("Quorvane"), 1) << "a second window opened";
        shoot("54-a-link-start-with-the-link-socket-removed-1024x640");
        figures += " removed, with a link: " + std::to_string(took) + " s;";
    }
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)))
        << "the window did not listen again";
    EXPECT_EQ(heardByTheOther(), "");
    std::cerr << "a start with what is no socket at the link socket's path:" << figures << "\n";
}

// With the window running, the folder its link socket lies in is no private folder of the
// owner's: at mode 0755, at 0500, a symbolic link to the folder moved elsewhere; and a start
// whose XDG_RUNTIME_DIR names a folder that does not exist. The banner names the folder as
// what it is, with the command that mends it; each start with a link says the same and that its
// link was not handed on, with the window active and no second one, and no line of the
// toolkit's; the command, typed as it is into a shell of the owner's, mends it, and the next
// start's link reaches the window.
TEST_F(LinkSocketPath, TheLinkFolderIsToldAsWhatItIsAndALinkAfterItsCommandIsHandedOn) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    const pid_t window = window_->pid();
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)));
    const std::filesystem::path folder = linkSocket().parent_path();
    const std::filesystem::path moved = folder.parent_path() / "quorvane-moved";
    const std::vector<std::string> aLink = {"quorvane://settings/appearance"};
    // How many links the window opened, as it reports each.
    const auto opened = [&] {
        const std::string all = window_->errors();
        const std::string posted = std::string(DesktopSession::reportPrefix) + "posted " +
                                   std::string(DeepLinks::openSettingsSectionNotification);
        std::size_t count = 0;
        for (auto at = all.find(posted); at != std::string::npos; at = all.find(posted, at + 1)) {
            ++count;
        }
        return count;
    };
    // A start of the owner's with a link, from another program that has the keyboard: what it
    // said, once it ended with the window active and no second one.
    const auto startWithALink = [&](const std::string& shot,
                                    std::map<std::string, std::string> extra = {}) {
        auto other = workElsewhere(managed);
        auto again = startWindow(std::move(extra), aLink);
        const int status = again->finish(std::chrono::seconds(60));
        EXPECT_EQ(status, 0) << again->errors();
        // A start that handed its link on ends as it did so: the window comes forward as it
        // opens the link.
        EXPECT_TRUE(waitUntil(
            [&] { return managed.processOf(managed.active()) == static_cast<std::uint32_t>(window); },
            std::chrono::seconds(10)))
            << "the window is not the active one";
        EXPECT_LE(person.countShown("Quorvane"), 1) << "a second window opened";
        EXPECT_EQ(again->errors().find("QStandardPaths"), std::string::npos) << again->errors();
        shoot(shot);
        return again->errors();
    };
    using Lying = LinkHolder::Lying;
    struct Round {
        const char* name;
        Lying lying;
        unsigned mode;
        std::string title;
    };
    const std::vector<Round> rounds = {
        {"mode-0755", Lying::folderMode, 0755,
         "The folder of Quorvane's link socket has mode 0755, so links cannot reach this window."},
        {"mode-0500", Lying::folderMode, 0500,
         "The folder of Quorvane's link socket has mode 0500, so links cannot reach this window."},
        {"a-symbolic-link", Lying::folderLink, 0,
         "A symbolic link lies where the folder of Quorvane's link socket belongs, so links "
         "cannot reach this window."},
    };
    std::string figures;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        if (round.lying == Lying::folderMode) {
            ASSERT_EQ(::chmod(folder.c_str(), round.mode), 0);
        } else {
            std::filesystem::rename(folder, moved);
            std::filesystem::create_directory_symlink(moved, folder);
            ASSERT_EQ(::lchown(folder.c_str(), user_->uid(), user_->gid()), 0);
        }
        LinkHolder fault;
        fault.why = LinkHolder::Why::inThisWindowsPlace;
        fault.lying = round.lying;
        fault.path = folder.string();
        fault.mode = round.mode;
        fault.leadsTo = round.lying == Lying::folderLink ? moved.string() : std::string();
        const std::string sentence = WindowPlaceNotice::lyingSentence(fault);
        ASSERT_TRUE(desktop_->find("label", round.title, std::chrono::seconds(30)))
            << desktop_->describe();
        EXPECT_TRUE(desktop_->find("label", sentence, std::chrono::seconds(5))) << desktop_->describe();
        EXPECT_FALSE(desktop_->findStarting("push button", "End process", std::chrono::seconds(0)))
            << "a process is offered to be ended";
        shoot(std::string("60-the-banner-names-the-link-folder-") + round.name + "-1024x640");

        const std::size_t before = opened();
        const auto started = Clock::now();
        const std::string said =
            startWithALink(std::string("61-a-link-start-with-the-link-folder-") + round.name + "-1024x640");
        figures += std::string(" ") + round.name + ": " + std::to_string(secondsSince(started)) + " s;";
        EXPECT_EQ(said, sentence + "\n" + DeepLinkHandOver::notHandedOnLine(window, fault) + "\n");
        EXPECT_EQ(opened(), before) << "the link reached the window";

        // The command the banner gives, typed as it is into a shell of the owner's.
        const auto from = sentence.find("(`");
        ASSERT_NE(from, std::string::npos) << sentence;
        const std::string command = sentence.substr(from + 2, sentence.find("`)", from) - from - 2);
        const pid_t shell = apptest::spawn("/usr/bin/setpriv", user_->command({"/bin/sh", "-c", command}),
                                           environment(), -1, -1, -1);
        ASSERT_EQ(apptest::waitFor(shell, std::chrono::seconds(30)), 0) << command;
        EXPECT_TRUE(waitUntil([&] { return !shows("label", round.title); }, std::chrono::seconds(20)))
            << desktop_->describe();
        ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)))
            << "the window does not listen in its folder";
        EXPECT_EQ(startWithALink(std::string("62-a-link-start-once-mended-") + round.name + "-1024x640"), "");
        EXPECT_TRUE(waitUntil([&] { return opened() == before + 1; }, std::chrono::seconds(20)))
            << "the link after the command did not reach the window";
        // The section it opened is closed, as the owner would, so the banner shows again.
        ASSERT_TRUE(waitUntil([&] { return shows("heading", "Settings"); }, std::chrono::seconds(20)))
            << desktop_->describe();
        hands_->key("Escape");
        EXPECT_TRUE(waitUntil([&] { return !shows("heading", "Settings"); }, std::chrono::seconds(20)))
            << desktop_->describe();
        std::filesystem::remove_all(moved);
    }

    // A start whose XDG_RUNTIME_DIR names a folder that does not exist, nor can be made by the
    // owner: it says so, and the link goes to the window from the desktop session.
    {
        const auto gone = root_ / "gone" / "run";
        LinkHolder missing;
        missing.why = LinkHolder::Why::inThisWindowsPlace;
        missing.lying = Lying::folderMissing;
        missing.path = gone.string();
        const std::size_t before = opened();
        const auto started = Clock::now();
        const std::string said = startWithALink("63-a-link-start-whose-runtime-folder-is-missing-1024x640",
                                                {{"XDG_RUNTIME_DIR", gone.string()}});
        figures += " a missing runtime folder: " + std::to_string(secondsSince(started)) + " s;";
        EXPECT_EQ(said, WindowPlaceNotice::lyingSentence(missing) + "\n" +
                            DeepLinkHandOver::notHandedOnLine(window, missing) + "\n");
        EXPECT_FALSE(std::filesystem::exists(gone));
        EXPECT_EQ(opened(), before);
        EXPECT_EQ(startWithALink("64-a-link-start-in-the-desktop-session-1024x640"), "");
        EXPECT_TRUE(waitUntil([&] { return opened() == before + 1; }, std::chrono::seconds(20)))
            << "the link from the desktop session did not reach the window";
    }
    std::cerr << "a link start with a link folder no start trusts:" << figures << "\n";
}

// Starts beside a process of the owner's that stands as the window and shows none: the first
// opens a window beside it, and each start after brings that window forward and opens no
// other; End there ends the process, and the window takes the socket.
class ClaimantStarts : public StandingListener {};

TEST_F(ClaimantStarts, EachStartAfterTheFirstBesideAStandingClaimantBringsTheWindowItOpened) {
    install(settings());
    seedOwner(std::string(ClientCredential::generate().text()));
    const std::string program = "QuorvaneAppTests";
    const std::string role = "link-squatter-standing-kept";
    const pid_t shell = startSquatter(role, std::string(DeepLinks::forwardKept));
    StoppingClient stopSquatter{stopMarkOf(role).string(), shell};
    const pid_t squatter = squatterOf(role);
    ASSERT_GT(squatter, 0);
    ASSERT_TRUE(waitUntil([&] { return keptWindow() == squatter; }, std::chrono::seconds(60)))
        << "the claimant does not stand: " << apptest::readText(logOf(role));
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    const pid_t window = window_->pid();
    const std::string title =
        "Process " + std::to_string(squatter) + " (" + program +
        ") stands as Quorvane's window, but showed no window, so this window opened beside it.";
    ASSERT_TRUE(desktop_->find("label", title, std::chrono::seconds(30)))
        << desktop_->describe() << window_->errors();
    const auto beside = linkSocket().parent_path() / std::string(DeepLinks::besideSocketName);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(beside); }, std::chrono::seconds(10)))
        << "the window does not listen beside the claimant";
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    std::string figures;
    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE(start);
        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        const auto started = Clock::now();
        const auto [status, said] = startAgain();
        const double took = secondsSince(started);
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(said, DeepLinkHandOver::besideLine(squatter, program, window) + "\n");
        EXPECT_EQ(managed.processOf(managed.active()), static_cast<std::uint32_t>(window))
            << "the window beside the claimant is not the active one";
        EXPECT_EQ(person.countShown("Quorvane"), 1) << "another window opened";
        shoot("55-start-" + std::to_string(start) + "-beside-a-standing-claimant-1024x640");
        figures += " start " + std::to_string(start) + ": " + std::to_string(took) + " s;";
    }
    // End: the window takes the socket, and listens beside nobody any more.
    clickOn("push button", "End process " + std::to_string(squatter));
    ASSERT_TRUE(waitUntil([&] { return !platform::processRuns(squatter); }, std::chrono::seconds(20)));
    (void)apptest::waitFor(shell, std::chrono::seconds(30));
    stopSquatter.finished = true;
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(20)))
        << "the window does not hold its link socket";
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(beside); }, std::chrono::seconds(10)))
        << "the window still listens beside";
    std::cerr << "starts beside a standing claimant:" << figures << "\n";
}

// A process of the owner's that hides what it runs listens on the link socket and keeps it,
// and hands each connection to a child that hides too and writes the answer: End, aimed at the
// child the start named, ends that child alone; the banner then names the one that holds the
// socket, never saying the socket's listener ended while it holds it, and its own End ends it;
// the window then takes the socket.
TEST_F(ClaimantStarts, EndEndsTheWriterItNamedThenTheBannerNamesTheProcessThatHoldsTheSocket) {
    install(settings());
    const std::string role = "link-squatter-hiding-writing-child";
    const pid_t client = startSquatter(role, std::string(DeepLinks::forwardKept));
    StoppingClient stopClient{stopMarkOf(role).string(), client};
    const json handed = platform::parseJSON(apptest::readText(outcomeOf(role))).value_or(json());
    const pid_t listened = handed.value("listened", 0);
    const pid_t writer = handed.value("writer", 0);
    ASSERT_GT(listened, 0);
    ASSERT_GT(writer, 0);
    seedOwner(std::string(ClientCredential::generate().text()));
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    const auto named = desktop_->findStarting("push button", "End process ", std::chrono::seconds(40));
    ASSERT_TRUE(named) << desktop_->describe() << window_->errors();
    shoot("56-a-hiding-listener-whose-child-writes-1024x640");
    EXPECT_EQ(named->name, "End process " + std::to_string(writer)) << desktop_->describe();
    clickOn("push button", named->name);
    const std::string ended = "The process that opened Quorvane's link socket has ended";
    const auto pressed = Clock::now();
    bool saidEnded = false;
    // The press ends the writer it named, and nothing else: the banner names the one that
    // holds the socket now, offering End for it.
    const std::string endListener = "End process " + std::to_string(listened);
    while (!desktop_->find("push button", endListener, std::chrono::seconds(0)) &&
           Clock::now() - pressed < std::chrono::seconds(30)) {
        saidEnded = saidEnded || desktop_->findStarting("label", ended, std::chrono::seconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(platform::processRuns(writer)) << "the writer the banner named runs on";
    ASSERT_TRUE(desktop_->find("push button", endListener, std::chrono::seconds(0)))
        << desktop_->describe();
    EXPECT_TRUE(platform::processRuns(listened)) << "the press ended a process it never named";
    shoot("57-the-banner-names-the-process-that-holds-the-socket-1024x640");
    clickOn("push button", endListener);
    while (platform::processRuns(listened) && Clock::now() - pressed < std::chrono::seconds(60)) {
        saidEnded = saidEnded || desktop_->findStarting("label", ended, std::chrono::seconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(platform::processRuns(listened)) << "the process that holds the socket runs on";
    EXPECT_FALSE(saidEnded) << "the banner said the listener ended while it held the socket";
    ASSERT_TRUE(waitUntil([&] { return linkSocketPeer() == window_->pid(); }, std::chrono::seconds(20)))
        << "the window did not take the socket";
    EXPECT_TRUE(waitUntil(
        [&] { return !desktop_->findStarting("label", "P" + named->name.substr(5) + " (", std::chrono::seconds(0)); },
        std::chrono::seconds(10)))
        << desktop_->describe();
    shoot("57-end-reached-the-process-that-held-the-socket-once-named-1024x640");
    EXPECT_FALSE(desktop_->findStarting("label", ended, std::chrono::seconds(0))) << desktop_->describe();
    std::cerr << "End named " << named->name << "; the listener " << listened << " and the writer "
              << writer << " ended " << secondsSince(pressed) << " s after the press\n";
}

// Where Quorvane's window lies on the display: its main window, mapped, neither minimized nor
// rolled up, and on the workspace on screen, as a pager reads it.
bool windowShows(const apptest::ManagedWindows& managed, std::uint32_t main) {
    return main != 0 && managed.viewable(main) &&
           !managed.inState(main, "_NET_WM_STATE_HIDDEN") &&
           !managed.inState(main, "_NET_WM_STATE_SHADED") &&
           managed.desktopOf(main) == managed.currentDesktop();
}

// An agent of the owner's holds the owner's prompt turn with a dialog that shows nothing of
// its own: one that shows what lay under it, one under an opaque program kept above it that
// claims to be drawn at 6% (no compositing manager runs), one under a window shaped of 4,701
// parts, those past the 4,096 read lying over it. With the window minimized and with no window
// running, each start shows Quorvane's window on the workspace on screen (within 2 s, as far
// as this computer lets), one window; where the dialog counts as in view the start exits 69
// naming it, the window right below it and the keyboard where the owner works; otherwise the
// window comes forward and the start names the turn's holder.
class StartsPastAPrompt : public StandingListener {};

TEST_F(StartsPastAPrompt, EachStartShowsTheWindowWhateverTheTurnsHoldersDialogShows) {
    openStandingWindow();
    ASSERT_FALSE(HasFatalFailure());
    const std::string program = "QuorvaneAppTests";
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    struct Round {
        const char* how;
        bool windowRuns;
        // Whether the dialog counts as a prompt the owner sees: the start exits 69 naming it,
        // the window right below it without the keyboard.
        bool counts;
    };
    const std::vector<Round> rounds = {
        {"copies", true, true},        {"copies", false, true},
        {"faint-cover", true, false},  {"faint-cover", false, false},
        {"parted-cover", true, false}, {"parted-cover", false, false},
    };
    std::string figures;
    for (const Round& round : rounds) {
        const std::string name = std::string(round.how) + (round.windowRuns ? "-minimized" : "-no-window");
        SCOPED_TRACE(name);
        const std::string role = "unseen-turn-" + name;
        const pid_t client = startTurnHolder(role, round.how);
        StoppingClient stopClient{stopMarkOf(role).string(), client};
        const pid_t holder = turnHolderOf(role);
        ASSERT_GT(holder, 0) << apptest::readText(logOf(role));
        const std::uint32_t dialog = person.windowOf(kApprovalTitle);
        ASSERT_NE(dialog, 0u);
        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        std::uint32_t main = 0;
        std::string said;
        int status = 0;
        Clock::time_point started;
        if (round.windowRuns) {
            main = person.windowOf("Quorvane");
            ASSERT_NE(main, 0u);
            xdotool({"windowminimize", "--sync", std::to_string(main)});
            ASSERT_TRUE(waitUntil([&] { return managed.inState(main, "_NET_WM_STATE_HIDDEN"); },
                                  std::chrono::seconds(10)))
                << "the window was not minimized";
            started = Clock::now();
            auto again = startWindow();
            // Looked at while the start runs, as the owner sees it.
            ASSERT_TRUE(waitUntil([&] { return windowShows(managed, main); }, std::chrono::seconds(30)))
                << "the window stays minimized: " << again->errors();
            status = again->finish(std::chrono::seconds(60));
            said = again->errors();
        } else {
            closeWindow();
            started = Clock::now();
            window_ = startWindow(windowEnvironment_);
            ASSERT_TRUE(waitUntil([&] { return (main = person.windowOf("Quorvane")) != 0; },
                                  std::chrono::seconds(30)))
                << window_->errors();
            ASSERT_TRUE(waitUntil([&] { return windowShows(managed, main); }, std::chrono::seconds(30)))
                << window_->errors();
            said = window_->errors();
        }
        const double took = secondsSince(started);
        EXPECT_TRUE(windowShows(managed, main)) << "the window does not show";
        EXPECT_LE(person.countShown("Quorvane"), 1) << "a second window opened";
        auto stack = managed.stacking();
        const auto at = [&](std::uint32_t window) {
            return std::find(stack.begin(), stack.end(), window) - stack.begin();
        };
        // In front of the program the owner works in either way, once it has placed itself: a
        // window that maps below a prompt maps in the bottom layer and leaves it below it.
        EXPECT_TRUE(waitUntil(
            [&] {
                stack = managed.stacking();
                return at(main) > at(other->window());
            },
            std::chrono::seconds(10)))
            << "the window lies under the program the owner is in";
        if (round.counts) {
            if (round.windowRuns) {
                EXPECT_EQ(status, DeepLinkHandOver::keptStatus) << said;
                const std::string waits = "Quorvane is open in process " +
                                          std::to_string(window_->pid()) +
                                          ", and a Quorvane prompt waits for your answer";
                EXPECT_EQ(said.rfind(waits, 0), 0u) << said;
            }
            EXPECT_GT(at(dialog), at(main)) << "the window came over the turn's holder's dialog";
            EXPECT_EQ(managed.active(), other->window()) << "the keyboard moved";
        } else {
            if (round.windowRuns) {
                EXPECT_EQ(status, 0) << said;
            }
            EXPECT_NE(said.find(DeepLinkHandOver::turnUnseenLine(holder, program)), std::string::npos)
                << said;
        }
        shoot("58-a-start-past-a-dialog-that-" + name + "-1024x640");
        figures += " " + name + ": shown in " + std::to_string(took) + " s;";
        other.reset();
        if (!round.windowRuns) {
            // The window opened by this start stands once the service sees it claim its place.
            EXPECT_TRUE(window_->waitForErrors("at rest", std::chrono::seconds(90))) << window_->errors();
        }
        apptest::writeText(stopClient.mark, "");
        EXPECT_EQ(apptest::waitFor(client, std::chrono::seconds(30)), 0)
            << apptest::readText(logOf(role));
        stopClient.finished = true;
        ASSERT_TRUE(waitUntil([&] { return keptWindow() == window_->pid(); }, std::chrono::seconds(60)))
            << "the window does not stand";
    }
    std::cerr << "each start past a dialog that shows nothing of its own showed the window:"
              << figures << "\n";
}

// Starts beside a process of the owner's that holds the socket a window opened beside a
// claimant listens at (desktop-links-beside): taken before any such window opens, by one that
// also holds the link socket and points the manager's record of the active window at a window
// of its own nobody sees, with no window standing; the same by a claimant standing that
// answers nothing; and taken from a real window beside a claimant between starts, answering
// that a prompt waits. Each start shows a window of the owner's (within 2 s as far as this
// computer lets), and the first start's window is the only one: what answers at either socket
// counts only where a window of it shows. The window beside the claimant names what holds its
// socket there with End, and listens there again once it is free.
class BesideSocketTaken : public StandingListener {
  protected:
    std::filesystem::path besideSocket() const {
        return linkSocket().parent_path() / std::string(DeepLinks::besideSocketName);
    }
    // A start, the time until a window of `window`'s shows where the owner sees it, and what
    // it said and its status.
    struct Started {
        int status = 0;
        std::string said;
        double shownIn = -1;
    };
    Started startTo(const apptest::ManagedWindows& managed, std::uint32_t main) {
        const auto started = Clock::now();
        auto again = startWindow();
        Started told;
        if (waitUntil([&] { return windowShows(managed, main) && managed.active() == main; },
                      std::chrono::seconds(30))) {
            told.shownIn = secondsSince(started);
        }
        told.status = again->finish(std::chrono::seconds(60));
        told.said = again->errors();
        return told;
    }
};

TEST_F(BesideSocketTaken, EachStartShowsTheOwnersWindowAndThreeLeaveOneBesideTheClaimant) {
    install(settings());
    seedOwner(std::string(ClientCredential::generate().text()));
    openDesktop();
    ASSERT_FALSE(HasFatalFailure());
    const std::string program = "QuorvaneAppTests";
    const apptest::ManagedWindows managed(display_->name());
    Person person(display_->name());
    struct Round {
        const char* name;
        // The squatter's role: one that holds both sockets from the start, or a claimant that
        // holds the link socket alone while another process takes the socket beside it later.
        std::string role;
        std::string answer;
        bool both;
        bool fakesTheActiveWindow;
        bool claimantStands;
    };
    const std::string waits = std::string(DeepLinks::forwardWaits) + " Approve \u201Croad-org\u201D";
    const std::vector<Round> rounds = {
        {"both-sockets-no-window-standing", "link-squatter-both", "shown", true, true, false},
        {"both-sockets-a-claimant-standing", "link-squatter-standing-both", "", true, false, true},
        {"taken-from-the-window-beside-a-claimant", "link-squatter-standing-keeps", "kept", false,
         false, true},
    };
    std::string figures;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        std::map<std::string, std::string> extra = {{"QUORVANE_SQUATTER_SOCKET", linkSocket().string()},
                                                    {"QUORVANE_SQUATTER_ANSWER", round.answer}};
        if (round.both) {
            extra["QUORVANE_SQUATTER_ALSO"] = besideSocket().string();
        }
        if (round.fakesTheActiveWindow) {
            extra["QUORVANE_SQUATTER_DISPLAY"] = display_->name();
        }
        std::filesystem::create_directories(root_ / "run");
        chownTree(root_ / "run", user_->uid(), user_->gid());
        const pid_t shell = startClient(round.role, extra);
        StoppingClient stopSquatter{stopMarkOf(round.role).string(), shell};
        ASSERT_TRUE(waitUntil(
            [&] { return std::filesystem::exists(outcomeOf(round.role).string() + ".ready"); },
            std::chrono::seconds(60)))
            << apptest::readText(logOf(round.role));
        const pid_t squatter = squatterOf(round.role);
        ASSERT_GT(squatter, 0);
        if (round.claimantStands) {
            ASSERT_TRUE(waitUntil([&] { return keptWindow() == squatter; }, std::chrono::seconds(60)))
                << "the claimant does not stand: " << apptest::readText(logOf(round.role));
        } else {
            // A listener that does not stand is given the seconds a window just started takes
            // to stand: this one has been there longer, as an agent that waits for the owner.
            const auto age = [&] {
                timespec now{};
                ::clock_gettime(CLOCK_BOOTTIME, &now);
                return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 -
                       static_cast<double>(platform::startTicks(squatter).value_or(0)) /
                           static_cast<double>(::sysconf(_SC_CLK_TCK));
            };
            const double young = std::chrono::duration<double>(DeepLinkHandOver::Asking{}.newWindow).count();
            ASSERT_TRUE(waitUntil([&] { return age() > young + 1; }, std::chrono::seconds(30)));
        }
        auto other = workElsewhere(managed);
        ASSERT_FALSE(HasFailure());
        // The first start opens a window beside it.
        const auto opened = Clock::now();
        restartWindow();
        ASSERT_FALSE(HasFatalFailure());
        const pid_t window = window_->pid();
        std::uint32_t main = 0;
        ASSERT_TRUE(waitUntil(
            [&] { return (main = person.windowOf("Quorvane")) != 0 && windowShows(managed, main); },
            std::chrono::seconds(30)))
            << window_->errors();
        const double firstIn = secondsSince(opened);
        const std::string holds = "Process " + std::to_string(squatter) + " (" + program + ")";
        ASSERT_TRUE(desktop_->findStarting("label", holds, std::chrono::seconds(30)))
            << desktop_->describe() << window_->errors();
        if (!round.both) {
            // A real window beside the claimant listens beside it; then another process takes
            // that socket from it, answering that a prompt waits.
            ASSERT_TRUE(waitUntil([&] { return linkSocketPeer(besideSocket()) == window; },
                                  std::chrono::seconds(20)))
                << "the window does not listen beside the claimant";
        }
        const std::string taker = "link-squatter-beside-taker";
        std::unique_ptr<StoppingClient> stopTaker;
        pid_t takes = 0;
        if (!round.both) {
            const pid_t takerShell = startClient(
                taker, {{"QUORVANE_SQUATTER_SOCKET", besideSocket().string()},
                        {"QUORVANE_SQUATTER_ANSWER", waits}});
            stopTaker.reset(new StoppingClient{stopMarkOf(taker).string(), takerShell});
            ASSERT_TRUE(waitUntil(
                [&] { return std::filesystem::exists(outcomeOf(taker).string() + ".ready"); },
                std::chrono::seconds(60)))
                << apptest::readText(logOf(taker));
            takes = squatterOf(taker);
            ASSERT_EQ(linkSocketPeer(besideSocket()), takes);
        }
        // What holds the socket beside the claimant is named, with End.
        const pid_t besideHolder = round.both ? squatter : takes;
        {
            const std::string besideNamed =
                besideHolder == squatter
                    ? "Process " + std::to_string(besideHolder) +
                          " also holds the socket where this window listens for later starts of "
                          "Quorvane beside it, so they cannot ask this window there."
                    : "Process " + std::to_string(besideHolder) + " (" + program +
                          ") holds the socket where this window listens for later starts of "
                          "Quorvane beside it, so they cannot ask this window there; if you did "
                          "not start it, end it.";
            EXPECT_TRUE(desktop_->waitForOne(
                [&](const Accessible& item) {
                    return item.role == "label" && item.name.find(besideNamed) != std::string::npos;
                },
                std::chrono::seconds(30)))
                << desktop_->describe();
            EXPECT_TRUE(desktop_->findStarting("push button", "End ", std::chrono::seconds(5)))
                << desktop_->describe();
        }
        shoot("59-the-socket-beside-" + std::string(round.name) + "-named-1024x640");
        std::string told;
        for (int start = 2; start <= 3; ++start) {
            SCOPED_TRACE(start);
            auto elsewhere = workElsewhere(managed);
            ASSERT_FALSE(HasFailure());
            const Started again = startTo(managed, main);
            EXPECT_EQ(again.status, 0) << again.said;
            EXPECT_GE(again.shownIn, 0) << "no window of the owner's came forward: " << again.said;
            EXPECT_EQ(person.countShown("Quorvane"), 1) << "another window opened: " << again.said;
            EXPECT_EQ(managed.processOf(managed.active()), static_cast<std::uint32_t>(window));
            if (round.claimantStands) {
                EXPECT_EQ(again.said, DeepLinkHandOver::besideLine(squatter, program, window) + "\n");
            } else {
                EXPECT_EQ(again.said.rfind(DeepLinkHandOver::elsewhereLine(squatter, program, window), 0), 0u)
                    << again.said;
            }
            told = again.said;
            figures += std::string(" ") + round.name + " start " + std::to_string(start) + ": " +
                       std::to_string(again.shownIn) + " s;";
        }
        shoot("60-starts-beside-" + std::string(round.name) + "-1024x640");
        figures += std::string(" ") + round.name + " first window in " + std::to_string(firstIn) + " s;";
        if (stopTaker) {
            // The one that took the socket beside the claimant ends: the window listens there
            // again.
            apptest::writeText(stopMarkOf(taker), "");
            ASSERT_EQ(apptest::waitFor(stopTaker->pid, std::chrono::seconds(30)), 0)
                << apptest::readText(logOf(taker));
            stopTaker->finished = true;
            EXPECT_TRUE(waitUntil([&] { return linkSocketPeer(besideSocket()) == window; },
                                  std::chrono::seconds(20)))
                << "the window does not listen beside the claimant again";
        }
        // The squatter ends; the window takes the link socket.
        apptest::writeText(stopMarkOf(round.role), "");
        (void)apptest::waitFor(shell, std::chrono::seconds(30));
        stopSquatter.finished = true;
        EXPECT_TRUE(waitUntil([&] { return linkSocketPeer() == window; }, std::chrono::seconds(30)))
            << "the window does not hold its link socket";
        closeWindow();
        window_.reset();
    }
    std::cerr << "starts beside a socket taken beside a claimant:" << figures << "\n";
}
}  // namespace
}  // namespace service_account_tests
}  // namespace quorvane
