#include "QuorvanePlatform/LocalIPC.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/LeftConnections.hpp"
#include "Support/PeerCredentialsSeam.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::platform {
namespace local_ipc_tests {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Outcome = IPCCallResult::Outcome;
using nlohmann::json;

std::string textOf(const std::optional<IPCBody>& body) {
    return std::string(bodyText(body).value_or(""));
}

Clock::time_point in(std::chrono::milliseconds delay) {
    return Clock::now() + delay;
}

// True once `condition` holds, polling for at most five seconds. Every condition here is
// met by another thread within milliseconds, even with a core shared by ten processes;
// the bound only ends a failing wait.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// A listener in a fresh runtime directory whose connections all answer with `handler`,
// and clients connected to it.
class Endpoint {
  public:
    explicit Endpoint(LocalIPCConnection::Handler handler,
                      LocalIPCConnection::Limits limits = LocalIPCConnection::Limits{},
                      std::size_t workers = 8, LocalIPCListener::Spared spared = {})
        : directory_(RuntimeDirectory::open(temp_.path() / "run")),
          limits_(limits),
          pool_(std::make_shared<WorkerPool>(workers, 64)) {
        listener_ = LocalIPCListener::listen(
            directory_, "test.socket", limits_, pool_,
            [this, handler](std::shared_ptr<LocalIPCConnection> connection) {
                // A connection may finish ending on its own thread after the endpoint is
                // gone, so its count outlives the endpoint.
                connection->start(handler, [closed = closed_] { ++*closed; });
                std::lock_guard guard(mutex_);
                accepted_.push_back(std::move(connection));
            },
            std::move(spared));
    }
    ~Endpoint() {
        listener_.reset();
        std::lock_guard guard(mutex_);
        for (auto& connection : accepted_) {
            connection->close();
        }
    }

    std::shared_ptr<LocalIPCConnection> connect(LocalIPCConnection::Handler handler = {}) {
        auto connection = LocalIPCConnection::connect(directory_, "test.socket", limits_,
                                                      std::make_shared<WorkerPool>(4, 16));
        connection->start(handler ? handler : [](IPCIncomingCall&) { return IPCAnswer{}; });
        return connection;
    }
    std::shared_ptr<LocalIPCConnection> accepted(std::size_t index) {
        eventually([&] {
            std::lock_guard guard(mutex_);
            return accepted_.size() > index;
        });
        std::lock_guard guard(mutex_);
        return accepted_.at(index);
    }
    int closedCount() const { return closed_->load(); }
    const files::Directory& directory() const { return directory_; }
    const std::filesystem::path& root() const { return temp_.path(); }

  private:
    testing::TemporaryDirectory temp_;
    files::Directory directory_;
    LocalIPCConnection::Limits limits_;
    std::shared_ptr<WorkerPool> pool_;
    std::unique_ptr<LocalIPCListener> listener_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<LocalIPCConnection>> accepted_;
    std::shared_ptr<std::atomic<int>> closed_ = std::make_shared<std::atomic<int>>(0);
};

IPCAnswer echo(IPCIncomingCall& call) {
    return IPCAnswer{json{{"method", call.method}, {"value", call.value}},
                     call.body ? std::optional(textOf(call.body)) : std::nullopt};
}

TEST(RuntimeDirectoryTest, TheServiceIsFoundWhereTheBuildAndTheAccountSay) {
    const auto development =
        BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    const auto production =
        BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}});
    const ServiceAccount::Identity account{990, 990};
    const auto accountDirectory = ServiceAccount::runtimeRoot() / "1000";
    const RuntimeDirectory::Environment moved = {{"QUORVANE_RUNTIME_DIRECTORY", "/srv/run"},
                                                 {"XDG_RUNTIME_DIR", "/run/user/1000"}};
    const RuntimeDirectory::Environment runtime = {{"XDG_RUNTIME_DIR", "/run/user/1000"}};
    struct Case {
        const char* what;
        RuntimeDirectory::Environment environment;
        BundleSettings bundle;
        std::optional<ServiceAccount::Identity> account;
        std::filesystem::path directory;
        uid_t serviceUser;
        bool accountOwned;
        uid_t user = 1000;
    };
    const std::vector<Case> cases = {
        {"production: the account's directory, whatever the environment", moved, production,
         account, accountDirectory, 990, true},
        // Settings that name no channel count as production.
        {"no channel named", moved, BundleSettings::empty(), account, accountDirectory, 990,
         true},
        {"development with the account: the account's directory, whatever the environment",
         moved, development, account, accountDirectory, 990, true},
        {"development with the account, for root: the override", moved, development, account,
         "/srv/run", 0, false, 0},
        {"development without the account: the override, a service of the user's own", moved,
         development, std::nullopt, "/srv/run", 1000, false},
        {"development with the account", runtime, development, account, accountDirectory, 990,
         true},
        {"development without the account", runtime, development, std::nullopt,
         "/run/user/1000/quorvane", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto location = RuntimeDirectory::locate(c.environment, c.bundle, c.user, c.account);
        EXPECT_EQ(location.directory, c.directory);
        EXPECT_EQ(location.serviceUser, c.serviceUser);
        EXPECT_EQ(location.accountOwned, c.accountOwned);
    }

    // Nowhere to go is said, never answered with a shared temporary directory.
    auto refusal = [](const RuntimeDirectory::Environment& environment,
                      const BundleSettings& bundle) -> std::string {
        try {
            (void)RuntimeDirectory::locate(environment, bundle, 42, std::nullopt);
        } catch (const LocalIPCError& error) {
            return error.what();
        }
        return "";
    };
    EXPECT_NE(refusal(moved, production).find(RuntimeDirectory::noAccountMessage),
              std::string::npos);
    EXPECT_EQ(refusal({{"XDG_RUNTIME_DIR", "relative"}}, development),
              RuntimeDirectory::noRuntimeDirectoryMessage);
    EXPECT_EQ(refusal({}, development), RuntimeDirectory::noRuntimeDirectoryMessage);
}

TEST(RuntimeDirectoryTest, RefusesWhatItWouldHaveToRepair) {
    testing::TemporaryDirectory temp;
    const auto path = temp.path() / "run";
    {
        auto opened = RuntimeDirectory::open(path);
        EXPECT_GE(opened.descriptor(), 0);
    }
    EXPECT_EQ(files::fileMode(path), 0700);

    auto refusal = [](const std::filesystem::path& where, std::optional<uid_t> owner) {
        try {
            RuntimeDirectory::open(where, owner);
        } catch (const FileError& error) {
            return error.code();
        }
        return 0;
    };
    // Another user's directory: the owner check with a uid that is not ours, which needs
    // no second account (and works as root, who owns everything it makes).
    EXPECT_EQ(refusal(path, ::geteuid() + 1), EPERM);

    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    EXPECT_EQ(refusal(path, std::nullopt), EACCES);
    EXPECT_EQ(files::fileMode(path), 0755);  // refused, not repaired
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);

    std::filesystem::create_symlink(path, temp.path() / "link");
    EXPECT_EQ(refusal(temp.path() / "link", std::nullopt), ELOOP);
}

TEST(LocalIPCTest, CallsAndRepliesMatchByIdentifier) {
    // Each call's answer waits the longer the earlier it was sent, so replies come back
    // in the reverse order of the calls.
    Endpoint endpoint([](IPCIncomingCall& call) {
        if (call.value.is_number()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80 - 10 * call.value.get<int>()));
        }
        return echo(call);
    });
    auto client = endpoint.connect();
    std::vector<std::future<IPCCallResult>> calls;
    for (int n = 0; n < 8; ++n) {
        calls.push_back(std::async(std::launch::async, [&, n] {
            const std::string body = "document " + std::to_string(n);
            return client->call("m" + std::to_string(n), n, asBytes(body), in(5s));
        }));
    }
    for (int n = 0; n < 8; ++n) {
        auto result = calls[n].get();
        ASSERT_EQ(result.outcome, Outcome::replied) << n;
        EXPECT_EQ(result.value, (json{{"method", "m" + std::to_string(n)}, {"value", n}}));
        EXPECT_EQ(textOf(result.body), "document " + std::to_string(n));
    }
    // Only a body its sender marks sensitive is read into secure memory.
    Endpoint sensitive([](IPCIncomingCall& call) {
        return IPCAnswer{call.body && call.body->sensitive(), std::nullopt};
    });
    auto marking = sensitive.connect();
    const std::string secret = "kqc1_secret";
    EXPECT_EQ(marking->call("m", nullptr, asBytes(secret), in(5s), nullptr, nullptr, true).value,
              true);
    EXPECT_EQ(marking->call("m", nullptr, asBytes(secret), in(5s)).value, false);
    // A reply's secret goes back the same way.
    Endpoint answeringSecretly([](IPCIncomingCall&) {
        IPCAnswer answer{"entered", std::nullopt};
        answer.sensitiveBody = SecureBytes(asBytes("correct horse"));
        return answer;
    });
    auto secretReply = answeringSecretly.connect()->call("m", nullptr, std::nullopt, in(5s));
    ASSERT_TRUE(secretReply.body);
    EXPECT_TRUE(secretReply.body->sensitive());
    EXPECT_EQ(textOf(secretReply.body), "correct horse");
    // No body and an empty body are told apart.
    auto none = client->call("m", nullptr, std::nullopt, in(5s));
    EXPECT_FALSE(none.body);
    auto empty = client->call("m", nullptr, ByteView{}, in(5s));
    ASSERT_TRUE(empty.body);
    EXPECT_EQ(empty.body->size(), 0u);
    EXPECT_EQ(endpoint.accepted(0)->peer().uid, ::geteuid());
}

TEST(LocalIPCTest, TheServiceCallsBackOnTheSameConnection) {
    std::shared_ptr<LocalIPCConnection> serviceSide;
    Endpoint* endpointPointer = nullptr;
    Endpoint endpoint([&](IPCIncomingCall& call) {
        auto back =
            endpointPointer->accepted(0)->call("approve", call.value, std::nullopt, in(5s), &call);
        return IPCAnswer{json{{"approved", back.value}}, std::nullopt};
    });
    endpointPointer = &endpoint;
    auto client = endpoint.connect([](IPCIncomingCall& call) {
        return IPCAnswer{call.method == "approve" && call.value == "please", std::nullopt};
    });
    auto result = client->call("execute", "please", std::nullopt, in(5s));
    ASSERT_EQ(result.outcome, Outcome::replied);
    EXPECT_EQ(result.value, (json{{"approved", true}}));
}

// What the caller says its prompts have crosses as time left, so the other end's questions
// on the call's behalf end first; a caller that says nothing, or a figure past any call's
// length, bounds nothing past a day.
TEST(LocalIPCTest, TheTimeACallersPromptsHaveCrossesAsTimeLeft) {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::duration> left;
    bool said = false;
    Endpoint endpoint([&](IPCIncomingCall& call) {
        std::lock_guard guard(mutex);
        said = call.answerBy.has_value();
        left = call.answerBy ? std::optional(*call.answerBy - std::chrono::steady_clock::now())
                             : std::nullopt;
        return IPCAnswer{true, std::nullopt};
    });
    auto client = endpoint.connect();
    const auto saying = [&](std::optional<std::chrono::steady_clock::time_point> answerBy) {
        EXPECT_EQ(
            client->call("m", nullptr, std::nullopt, in(60s), nullptr, nullptr, false, answerBy)
                .outcome,
            Outcome::replied);
        std::lock_guard guard(mutex);
        return left;
    };
    const auto within = saying(in(20s));
    ASSERT_TRUE(within);
    EXPECT_LE(*within, 20s);
    EXPECT_GT(*within, 15s);
    EXPECT_FALSE(saying(std::nullopt));
    EXPECT_FALSE(said);
    // A time already past reads as none left, never as a time to come.
    const auto past = saying(std::chrono::steady_clock::now() - 5s);
    ASSERT_TRUE(past);
    EXPECT_LE(*past, 0s);
    const auto far = saying(std::chrono::steady_clock::now() + std::chrono::hours(24 * 400));
    ASSERT_TRUE(far);
    EXPECT_LE(*far, std::chrono::hours(24));
}

TEST(LocalIPCTest, AGivenUpCallIsCancelledOnBothSidesAndItsLateReplyDropped) {
    std::promise<void> cancelledAtService;
    std::atomic<bool> callbackWithdrawn{false};
    std::promise<IPCCallResult::Outcome> callbackOutcome;
    Endpoint* endpointPointer = nullptr;
    Endpoint endpoint([&](IPCIncomingCall& call) {
        if (call.method == "late") {
            std::this_thread::sleep_for(200ms);
            return IPCAnswer{"late", std::nullopt};
        }
        // Asks the caller, who never answers, on behalf of this call.
        auto back =
            endpointPointer->accepted(0)->call("approve", nullptr, std::nullopt, in(30s), &call);
        callbackOutcome.set_value(back.outcome);
        call.cancellation->waitUntil(in(30s));
        cancelledAtService.set_value();
        return IPCAnswer{"too late", std::nullopt};
    });
    endpointPointer = &endpoint;
    std::promise<void> promptShown;
    auto client = endpoint.connect([&](IPCIncomingCall& call) {
        promptShown.set_value();
        call.cancellation->waitUntil(in(30s));
        callbackWithdrawn = call.cancellation->cancelled();
        return IPCAnswer{true, std::nullopt};
    });

    std::future<IPCCallResult> execute = std::async(std::launch::async, [&] {
        return client->call("execute", nullptr, std::nullopt, in(400ms));
    });
    promptShown.get_future().wait();
    EXPECT_EQ(execute.get().outcome, Outcome::timedOut);
    EXPECT_EQ(cancelledAtService.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(callbackOutcome.get_future().get(), Outcome::cancelled);
    EXPECT_TRUE(eventually([&] { return callbackWithdrawn.load(); }));

    // A reply that comes after its caller stopped waiting changes nothing.
    EXPECT_EQ(client->call("late", nullptr, std::nullopt, in(50ms)).outcome, Outcome::timedOut);
    std::this_thread::sleep_for(300ms);
    auto next = client->call("m", 7, std::nullopt, in(5s));
    EXPECT_EQ(next.outcome, Outcome::replied);
    EXPECT_TRUE(client->isOpen());
}

TEST(LocalIPCTest, ALostConnectionEndsWaitingCallsAndLaterOnesAreNotSent) {
    std::promise<void> entered;
    Endpoint endpoint([&](IPCIncomingCall& call) {
        entered.set_value();
        call.cancellation->waitUntil(in(30s));
        return IPCAnswer{};
    });
    auto client = endpoint.connect();
    auto waiting = std::async(std::launch::async,
                              [&] { return client->call("m", nullptr, std::nullopt, in(30s)); });
    entered.get_future().wait();
    endpoint.accepted(0)->close();
    EXPECT_EQ(waiting.get().outcome, Outcome::connectionLost);
    EXPECT_TRUE(eventually([&] { return !client->isOpen(); }));
    EXPECT_EQ(client->call("m", nullptr, std::nullopt, in(5s)).outcome, Outcome::notSent);
    EXPECT_TRUE(eventually([&] { return endpoint.closedCount() == 1; }));
}

TEST(LocalIPCTest, CallsBeyondTheIncomingLimitAreRefusedUnrun) {
    LocalIPCConnection::Limits limits;
    limits.maximumIncomingCalls = 1;
    std::atomic<int> ran{0};
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    Endpoint endpoint(
        [&](IPCIncomingCall&) {
            if (ran++ == 0) {
                entered.set_value();
                released.wait();
            }
            return IPCAnswer{};
        },
        limits);
    auto client = endpoint.connect();
    auto first = std::async(std::launch::async,
                            [&] { return client->call("m", nullptr, std::nullopt, in(5s)); });
    entered.get_future().wait();
    EXPECT_EQ(client->call("m", nullptr, std::nullopt, in(5s)).outcome, Outcome::refused);
    release.set_value();
    EXPECT_EQ(first.get().outcome, Outcome::replied);
    EXPECT_EQ(ran.load(), 1);
}

// A caller that keeps within the limit is never refused, however soon it calls again: it
// may read an answer, and send its next call, before the end that wrote the answer is back
// from writing it. Four connections at the limit of one, each calling again as each answer
// comes.
TEST(LocalIPCTest, ACallerWithinTheIncomingLimitIsNeverRefused) {
    LocalIPCConnection::Limits limits;
    limits.maximumIncomingCalls = 1;
    Endpoint endpoint(echo, limits);
    std::atomic<int> refused{0};
    std::atomic<int> replied{0};
    std::vector<std::thread> callers;
    for (int each = 0; each < 4; ++each) {
        callers.emplace_back([&, client = endpoint.connect()] {
            for (int time = 0; time < 1000; ++time) {
                const auto result = client->call("m", json{{"time", time}}, std::nullopt, in(10s));
                refused += result.outcome == Outcome::refused ? 1 : 0;
                replied += result.replied() ? 1 : 0;
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(replied.load(), 4000);
}

// A raw socket speaking the frame format by hand, for what a well-behaved end never sends.
class RawPeer {
  public:
    explicit RawPeer(const Endpoint& endpoint) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (endpoint.root() / "run" / "test.socket").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        timeval sending{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sending, sizeof sending);
    }
    ~RawPeer() { ::close(fd_); }

    void sendPrefix(std::uint32_t header, std::uint32_t body) {
        const std::uint8_t prefix[8] = {std::uint8_t(header >> 24), std::uint8_t(header >> 16),
                                        std::uint8_t(header >> 8),  std::uint8_t(header),
                                        std::uint8_t(body >> 24),   std::uint8_t(body >> 16),
                                        std::uint8_t(body >> 8),    std::uint8_t(body)};
        ASSERT_EQ(::send(fd_, prefix, sizeof prefix, MSG_NOSIGNAL), 8);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Sends what the other end takes within a second; the bytes sent.
    std::size_t offer(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent =
                ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            done += static_cast<std::size_t>(sent);
        }
        return done;
    }
    // One frame's header, or nothing when the connection ends or five seconds pass first;
    // its body is read and dropped.
    std::optional<json> readFrame() {
        std::uint8_t prefix[8];
        if (!readAll(prefix, sizeof prefix)) {
            return std::nullopt;
        }
        auto length = [&](int at) {
            return (std::uint32_t{prefix[at]} << 24) | (std::uint32_t{prefix[at + 1]} << 16) |
                   (std::uint32_t{prefix[at + 2]} << 8) | std::uint32_t{prefix[at + 3]};
        };
        std::string header(length(0), '\0');
        const std::uint32_t body = length(4);
        std::string bodyBytes(body == 0xFFFF'FFFF ? 0 : body, '\0');
        if (!readAll(reinterpret_cast<std::uint8_t*>(header.data()), header.size()) ||
            !readAll(reinterpret_cast<std::uint8_t*>(bodyBytes.data()), bodyBytes.size())) {
            return std::nullopt;
        }
        return json::parse(header, nullptr, false);
    }
    // True when the other end closed the connection (read gives end of file).
    bool closedByOtherEnd() {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::recv(fd_, &byte, 1, 0);
            if (got == 0) {
                return true;
            }
            if (got < 0) {
                return errno == ECONNRESET;
            }
        }
    }

  private:
    bool readAll(std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::recv(fd_, data + done, size - done, 0);
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    int fd_ = -1;
};

// A whole call frame as its sender writes it.
std::string callFrame(std::uint64_t id, const std::string& method, const std::string& body = {}) {
    const std::string header = json{{"kind", "call"}, {"id", id}, {"method", method}}.dump();
    auto put = [](std::string& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    std::string frame;
    put(frame, static_cast<std::uint32_t>(header.size()));
    put(frame, body.empty() ? 0xFFFF'FFFF : static_cast<std::uint32_t>(body.size()));
    return frame + header + body;
}

// A service that leaves drains each connection: the call it runs is answered, the other
// end hears that it ends and sends nothing new there (its next call is not sent, so its
// caller may send it elsewhere), and the connection ends once nothing is left to answer.
TEST(LocalIPCTest, ADrainedConnectionAnswersWhatRunsTakesNothingNewAndThenEnds) {
    std::atomic<int> ran{0};
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    Endpoint endpoint([&](IPCIncomingCall&) {
        if (ran++ == 0) {
            entered.set_value();
            released.wait();
        }
        return IPCAnswer{json("answered"), std::nullopt};
    });
    auto client = endpoint.connect();
    auto running = std::async(std::launch::async,
                              [&] { return client->call("m", nullptr, std::nullopt, in(10s)); });
    entered.get_future().wait();
    endpoint.accepted(0)->drain();
    EXPECT_TRUE(eventually([&] { return !client->isOpen(); }));
    EXPECT_EQ(client->call("m", nullptr, std::nullopt, in(5s)).outcome, Outcome::notSent);
    EXPECT_EQ(endpoint.closedCount(), 0) << "it ended before it answered the call it runs";
    release.set_value();
    const auto answered = running.get();
    EXPECT_EQ(answered.outcome, Outcome::replied);
    EXPECT_EQ(answered.value, "answered");
    EXPECT_TRUE(eventually([&] { return endpoint.closedCount() == 1; }));
    EXPECT_EQ(ran.load(), 1);
}

// A call the other end sent before it heard that the connection ends is refused unrun; the
// connection ends once the other end says it sends nothing more.
TEST(LocalIPCTest, ACallThatCrossesTheEndingIsRefusedUnrun) {
    std::atomic<int> ran{0};
    Endpoint endpoint([&](IPCIncomingCall&) {
        ++ran;
        return IPCAnswer{};
    });
    RawPeer peer(endpoint);
    endpoint.accepted(0)->drain();
    const auto ending = peer.readFrame();
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->value("kind", ""), "ending");
    peer.send(callFrame(1, "m"));
    const auto refused = peer.readFrame();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value("kind", ""), "reply");
    EXPECT_EQ(refused->value("id", 0), 1);
    EXPECT_EQ(refused->value("refused", false), true);
    const std::string ended = json{{"kind", "ended"}, {"id", 0}}.dump();
    std::string frame;
    for (const std::uint32_t length : {static_cast<std::uint32_t>(ended.size()), 0xFFFF'FFFFu}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((length >> shift) & 0xFF));
        }
    }
    peer.send(frame + ended);
    EXPECT_TRUE(peer.closedByOtherEnd());
    EXPECT_EQ(ran.load(), 0);
}

TEST(LocalIPCTest, OversizedFramesAreRefusedFromTheirPrefixAlone) {
    std::atomic<int> ran{0};
    LocalIPCConnection::Limits limits;
    limits.maximumBodyBytes = 1024;
    Endpoint endpoint(
        [&](IPCIncomingCall& call) {
            ++ran;
            return echo(call);
        },
        limits);
    // Announcing more than the cap ends the connection at once: the service does not wait
    // for (or read) the bytes it announced.
    for (auto [header, body] :
         {std::pair<std::uint32_t, std::uint32_t>{40, 1025}, {4097, 0xFFFF'FFFF}, {0, 0}}) {
        RawPeer peer(endpoint);
        peer.sendPrefix(header, body);
        EXPECT_TRUE(peer.closedByOtherEnd()) << header << "/" << body;
    }
    {
        RawPeer peer(endpoint);
        const std::string header = "not json";
        peer.sendPrefix(static_cast<std::uint32_t>(header.size()), 0xFFFF'FFFF);
        peer.send(header);
        EXPECT_TRUE(peer.closedByOtherEnd());
    }
    EXPECT_EQ(ran.load(), 0);
    // A body of exactly the cap is served.
    auto client = endpoint.connect();
    const std::string full(1024, 'x');
    auto result = client->call("m", nullptr, asBytes(full), in(5s));
    ASSERT_EQ(result.outcome, Outcome::replied);
    EXPECT_EQ(textOf(result.body), full);
    // One byte more is never sent at all.
    const std::string over(1025, 'x');
    EXPECT_EQ(client->call("m", nullptr, asBytes(over), in(5s)).outcome, Outcome::notSent);
    EXPECT_TRUE(client->isOpen());
}

using testing::isAcceptedSide;

TEST(LocalIPCTest, APeerOfAnotherUserIsRefusedBeforeAnythingIsSent) {
    std::atomic<int> ran{0};
    Endpoint endpoint([&](IPCIncomingCall& call) {
        ++ran;
        return echo(call);
    });
    {
        // The client finds a service of another user: it refuses to connect.
        testing::OtherUserSeam seam([](int socket) { return !isAcceptedSide(socket); });
        try {
            endpoint.connect();
            ADD_FAILURE() << "connected to another user's service";
        } catch (const LocalIPCError& error) {
            EXPECT_EQ(error.reason(), LocalIPCError::Reason::peerRefused);
        }
    }
    {
        // The service finds a client of another user: it closes the connection unserved.
        testing::OtherUserSeam seam([](int socket) { return isAcceptedSide(socket); });
        auto client = endpoint.connect();
        auto result = client->call("m", nullptr, std::nullopt, in(5s));
        EXPECT_TRUE(result.outcome == Outcome::connectionLost ||
                    result.outcome == Outcome::notSent);
    }
    EXPECT_EQ(ran.load(), 0);
    // With the seam gone the same endpoint serves again.
    EXPECT_EQ(endpoint.connect()->call("m", nullptr, std::nullopt, in(5s)).outcome,
              Outcome::replied);
}

TEST(LocalIPCTest, ConnectingFindsOnlyASocketThatSomeoneListensOn) {
    testing::TemporaryDirectory temp;
    auto directory = RuntimeDirectory::open(temp.path() / "run");
    auto pool = std::make_shared<WorkerPool>(1, 1);
    auto reason = [&](const std::string& name) {
        try {
            LocalIPCConnection::connect(directory, name, {}, pool);
        } catch (const LocalIPCError& error) {
            return error.reason();
        }
        return LocalIPCError::Reason::failed;
    };
    EXPECT_EQ(reason("missing.socket"), LocalIPCError::Reason::noService);
    files::atomicReplace(temp.path() / "run" / "file.socket", asBytes("x"));
    EXPECT_EQ(reason("file.socket"), LocalIPCError::Reason::failed);
    {
        // A socket whose listener is gone.
        auto listener = LocalIPCListener::listen(directory, "gone.socket", {}, pool,
                                                 [](std::shared_ptr<LocalIPCConnection>) {});
        listener->stop();
        EXPECT_FALSE(directory.contains("gone.socket"));
    }
    EXPECT_EQ(reason("gone.socket"), LocalIPCError::Reason::noService);
}

TEST(LocalIPCTest, AFrameMustArriveWholeWithinItsDeadlineWhileOthersAreServed) {
    LocalIPCConnection::Limits limits;
    limits.frameDeadline = 500ms;
    Endpoint endpoint(echo, limits);
    const std::string frame = callFrame(1, "m", "document");
    const std::size_t prefixAndHeader = frame.size() - std::string("document").size();
    struct Case {
        std::string name;
        // The frame's bytes, sent as pieces with a pause before each piece but the first.
        std::vector<std::string> pieces;
        std::chrono::milliseconds pause;
        bool served;
    };
    const Case cases[] = {
        {"three bytes of the prefix", {frame.substr(0, 3)}, 0ms, false},
        {"the prefix alone", {frame.substr(0, 8)}, 0ms, false},
        {"part of the header", {frame.substr(0, 12)}, 0ms, false},
        {"all but part of the body", {frame.substr(0, prefixAndHeader + 3)}, 0ms, false},
        // Each pause is shorter than the deadline, the frame as a whole is not: the
        // deadline runs from the frame's first byte, not from the last read.
        {"dribbled past the deadline",
         {frame.substr(0, 4), frame.substr(4, 8), frame.substr(12, 8), frame.substr(20, 8),
          frame.substr(28)},
         150ms,
         false},
        {"in pieces within the deadline", {frame.substr(0, 5), frame.substr(5)}, 60ms, true},
    };
    for (const auto& each : cases) {
        RawPeer peer(endpoint);
        const auto started = Clock::now();
        for (std::size_t n = 0; n < each.pieces.size(); ++n) {
            if (n > 0) {
                std::this_thread::sleep_for(each.pause);
            }
            if (peer.offer(each.pieces[n]) != each.pieces[n].size()) {
                break;  // already closed
            }
        }
        // Another client is served while this one stalls.
        EXPECT_TRUE(endpoint.connect()->call("m", 1, std::nullopt, in(5s)).replied()) << each.name;
        if (each.served) {
            auto reply = peer.readFrame();
            ASSERT_TRUE(reply) << each.name;
            EXPECT_EQ((*reply)["id"], 1) << each.name;
            continue;
        }
        EXPECT_TRUE(peer.closedByOtherEnd()) << each.name;
        EXPECT_GE(Clock::now() - started, 480ms) << each.name;
    }
}

TEST(LocalIPCTest, AProcessOverItsConnectionCapIsRefusedWithItsSentence) {
    LocalIPCConnection::Limits limits;
    limits.maximumConnectionsPerProcess = 2;
    Endpoint endpoint(echo, limits);
    auto first = endpoint.connect();
    auto second = endpoint.connect();
    EXPECT_TRUE(first->call("m", 1, std::nullopt, in(5s)).replied());
    EXPECT_TRUE(second->call("m", 2, std::nullopt, in(5s)).replied());

    auto third = endpoint.connect();
    const auto refused = third->call("m", 3, std::nullopt, in(5s)).outcome;
    EXPECT_TRUE(refused == Outcome::notSent || refused == Outcome::connectionLost);
    EXPECT_FALSE(third->isOpen());
    const auto refusal = third->refusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason(), LocalIPCError::Reason::refused);
    EXPECT_EQ(std::string(refusal->what()), LocalIPCListener::processLimitSentence);
    EXPECT_EQ(endpoint.closedCount(), 0);  // never handed to the service

    // The process's place comes back once one of its connections ends; one that ended
    // otherwise has no refusal to tell.
    EXPECT_TRUE(first->call("m", 1, std::nullopt, in(5s)).replied());
    second->close();
    EXPECT_FALSE(second->refusal());
    EXPECT_TRUE(eventually([&] { return endpoint.connect()->call("m", 4, std::nullopt, in(5s)).replied(); }));
}

// Full, a newcomer is admitted in the place of a connection that is not in use: first one
// never served, then one that was served and idles; it is refused, told why, only while every
// connection runs a call.
TEST(LocalIPCTest, AFullListenerMakesRoomFromAConnectionNotInUseAndRefusesOnlyWhenAllAre) {
    LocalIPCConnection::Limits limits;
    limits.maximumConnections = 2;
    limits.maximumConnectionsPerProcess = 10;
    limits.stalledAfter = 300ms;
    std::atomic<int> entered{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    Endpoint endpoint(
        [&](IPCIncomingCall& call) {
            if (call.method == "hold") {
                ++entered;
                released.wait();
            }
            return echo(call);
        },
        limits);
    auto served = endpoint.connect();
    EXPECT_TRUE(served->call("m", 1, std::nullopt, in(5s)).replied());
    RawPeer stalled(endpoint);
    stalled.send(std::string(3, '\0'));
    endpoint.accepted(1);
    std::this_thread::sleep_for(limits.stalledAfter + 100ms);

    // Full: the stalled peer, never served and with nothing in flight for longer than a
    // peer may take to speak, gives way, though the served one has been unused longer.
    auto holding = endpoint.connect();
    auto held = std::async(std::launch::async,
                           [&] { return holding->call("hold", 2, std::nullopt, in(10s)); });
    EXPECT_TRUE(eventually([&] { return entered.load() == 1; }));
    EXPECT_TRUE(stalled.closedByOtherEnd());
    EXPECT_TRUE(served->isOpen());

    // Full again: the served connection that idles gives way; the one whose call runs
    // does not.
    auto second = endpoint.connect();
    auto holdingToo = std::async(std::launch::async,
                                 [&] { return second->call("hold", 3, std::nullopt, in(10s)); });
    EXPECT_TRUE(eventually([&] { return entered.load() == 2; }));
    EXPECT_TRUE(eventually([&] { return !served->isOpen(); }));

    // Full with both in use: the newcomer hears why.
    auto late = endpoint.connect();
    EXPECT_FALSE(late->call("m", 4, std::nullopt, in(5s)).replied());
    auto refusal = late->refusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(std::string(refusal->what()), LocalIPCListener::serviceFullSentence);
    release.set_value();
    EXPECT_TRUE(held.get().replied());
    EXPECT_TRUE(holdingToo.get().replied());
}

// A connection just admitted that has not been read yet is no stalled peer: a newcomer that
// comes at once (another process reconnecting, say) is admitted in the place of one that
// idles, so the client that connected first is not closed before it could speak.
TEST(LocalIPCTest, AConnectionJustAdmittedDoesNotGiveWayAsAStalledPeer) {
    LocalIPCConnection::Limits limits;
    limits.maximumConnections = 2;
    limits.maximumConnectionsPerProcess = 10;
    limits.stalledAfter = 30s;
    Endpoint endpoint([](IPCIncomingCall& call) { return echo(call); }, limits);
    auto served = endpoint.connect();
    EXPECT_TRUE(served->call("m", 1, std::nullopt, in(5s)).replied());
    RawPeer fresh(endpoint);
    endpoint.accepted(1);

    auto newcomer = endpoint.connect();
    EXPECT_TRUE(newcomer->call("m", 2, std::nullopt, in(5s)).replied());
    EXPECT_TRUE(eventually([&] { return !served->isOpen(); }));
    EXPECT_FALSE(fresh.closedByOtherEnd());
}

// Full, with no stalled peer to close: room is made from a connection that idles before one
// that only waits in turn, and from either before one the service spares; within each, from
// the process that holds the most, its connection held longest without use; never from one
// whose call runs, and the newcomer is refused only once every other runs one. A call that
// waited before anything of it ran is answered as refused as its connection goes, its
// caller finding the connection ending, so that it may send the call again; one that waited
// after something of it ran hears that the connection was lost.
TEST(LocalIPCTest, AFullListenerMakesRoomFromWhatIdlesThenWhatWaitsAndLastFromWhatItSpares) {
    testing::PlayedProcesses played;
    LocalIPCConnection::Limits limits;
    limits.maximumConnections = 5;
    limits.maximumConnectionsPerProcess = 4;
    constexpr pid_t sparedProcess = 2;
    std::promise<std::uint64_t> waitingRan;
    std::promise<std::uint64_t> waitingUnrun;
    std::atomic<int> holding{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    Endpoint endpoint(
        [&](IPCIncomingCall& call) {
            if (call.method == "wait-ran" || call.method == "wait-unrun") {
                (call.method == "wait-ran" ? waitingRan : waitingUnrun).set_value(call.id);
                call.cancellation->waitUntil(in(20s));
            } else if (call.method == "hold") {
                ++holding;
                released.wait();
            }
            return echo(call);
        },
        limits, 8,
        [](const LocalIPCConnection& connection) { return connection.peer().pid == sparedProcess; });
    std::size_t accepted = 0;
    auto from = [&](pid_t process) {
        played.as(process);
        auto connection = endpoint.connect();
        if (endpoint.accepted(accepted++) == nullptr) {
            ADD_FAILURE() << "connection " << accepted << " was not accepted";
        }
        return connection;
    };
    std::vector<std::future<IPCCallResult>> holds;
    auto hold = [&](const std::shared_ptr<LocalIPCConnection>& connection) {
        const int before = holding.load();
        holds.push_back(std::async(std::launch::async, [connection] {
            return connection->call("hold", 0, std::nullopt, in(20s));
        }));
        EXPECT_TRUE(eventually([&] { return holding.load() == before + 1; }));
    };
    // Process 1 holds four: one idle, one waiting after something of its call ran, one
    // waiting before anything did, one running a call; process 2, which the service spares,
    // one that idles, used longest ago of all.
    auto spared = from(sparedProcess);
    EXPECT_TRUE(spared->call("m", 1, std::nullopt, in(5s)).replied());
    auto idle = from(1);
    EXPECT_TRUE(idle->call("m", 2, std::nullopt, in(5s)).replied());
    auto ran = from(1);
    auto ranCall = std::async(std::launch::async,
                              [&] { return ran->call("wait-ran", 3, std::nullopt, in(20s)); });
    endpoint.accepted(2)->yieldRoom(waitingRan.get_future().get(), true);
    auto unrun = from(1);
    auto unrunCall = std::async(std::launch::async,
                                [&] { return unrun->call("wait-unrun", 4, std::nullopt, in(20s)); });
    endpoint.accepted(3)->yieldRoom(waitingUnrun.get_future().get(), true, true);
    auto worker = from(1);
    hold(worker);

    // Full. Each newcomer then runs a call of its own. The first gets the idle connection's
    // room though the spared one was used longer ago; the next the waiter used longest ago,
    // whose caller hears the connection was lost; then the waiter whose call never ran,
    // whose caller hears it was refused on a connection that ends; only then the spared.
    auto third = from(3);
    EXPECT_TRUE(eventually([&] { return !idle->isOpen(); }));
    EXPECT_TRUE(spared->isOpen());
    hold(third);
    auto fourth = from(4);
    EXPECT_EQ(ranCall.get().outcome, Outcome::connectionLost);
    EXPECT_TRUE(unrun->isOpen());
    hold(fourth);
    auto fifth = from(5);
    EXPECT_EQ(unrunCall.get().outcome, Outcome::refused);
    EXPECT_FALSE(unrun->isOpen()) << "its caller cannot tell it from a refusal on a live connection";
    EXPECT_TRUE(spared->isOpen());
    hold(fifth);
    auto sixth = from(6);
    EXPECT_TRUE(eventually([&] { return !spared->isOpen(); }));
    hold(sixth);

    // Every connection runs a call: the newcomer hears why it is turned away.
    played.as(7);
    auto late = endpoint.connect();
    EXPECT_FALSE(late->call("m", 5, std::nullopt, in(5s)).replied());
    const auto refusal = late->refusal();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(std::string(refusal->what()), LocalIPCListener::serviceFullSentence);
    release.set_value();
    for (auto& each : holds) {
        EXPECT_TRUE(each.get().replied());
    }
}

// Which connection a full listener closes: of those open, oldest first, by how each is used,
// whether the service spares it, its process and when it was last used.
TEST(LocalIPCTest, MakingRoomChoosesByUseThenSparingThenWhoHoldsMostThenLeastRecentUse) {
    using Candidate = LocalIPCListener::RoomCandidate;
    const auto at = [](int second) { return Clock::time_point{} + std::chrono::seconds(second); };
    const Candidate neverServed{RoomUse::neverServed, false, 1, at(9)};
    struct Case {
        const char* what;
        std::vector<Candidate> open;
        std::optional<std::size_t> chosen;
    };
    const std::vector<Case> cases = {
        {"every one busy", {{RoomUse::busy, false, 1, at(1)}, {RoomUse::busy, true, 2, at(2)}},
         std::nullopt},
        {"the oldest never served, though another idles longer",
         {{RoomUse::idle, false, 2, at(1)}, neverServed, {RoomUse::neverServed, false, 3, at(8)}},
         1},
        {"one never served but spared is no stalled peer",
         {{RoomUse::neverServed, true, 1, at(1)}, {RoomUse::idle, false, 2, at(5)}}, 1},
        {"what idles before what waits, though the waiter was used longer ago",
         {{RoomUse::waits, false, 1, at(1)}, {RoomUse::idle, false, 2, at(5)}}, 1},
        {"what waits before what is spared, though that idles",
         {{RoomUse::idle, true, 1, at(1)}, {RoomUse::waits, false, 2, at(5)}}, 1},
        {"what the service spares and idles before what it spares and waits",
         {{RoomUse::waits, true, 1, at(1)}, {RoomUse::idle, true, 1, at(5)},
          {RoomUse::busy, false, 2, at(0)}},
         1},
        {"of those that idle, the process that holds the most, though its use is newer",
         {{RoomUse::idle, false, 1, at(1)}, {RoomUse::idle, false, 2, at(5)},
          {RoomUse::busy, false, 2, at(6)}},
         1},
        {"a process's busy and waiting connections count toward what it holds",
         {{RoomUse::idle, false, 1, at(1)}, {RoomUse::idle, false, 2, at(5)},
          {RoomUse::waits, false, 2, at(6)}, {RoomUse::busy, false, 2, at(7)}},
         1},
        {"between processes that hold as many, the one used longest ago",
         {{RoomUse::idle, false, 1, at(7)}, {RoomUse::idle, false, 2, at(3)},
          {RoomUse::idle, false, 3, at(5)}},
         1},
        {"one process's connections made room for in the order they were used",
         {{RoomUse::idle, false, 4, at(7)}, {RoomUse::idle, false, 4, at(2)}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LocalIPCListener::roomFrom(c.open), c.chosen);
    }
}

// A connection a process made and left to another before it ended (a child that connected
// and exited) counts, with every other such connection, as one process's: the listener
// knows the ended process by the kernel's handle of it, not by its number. Full, the room
// comes from those together, the largest, though this process's own has been unused longer.
TEST(LocalIPCTest, TheConnectionsOfProcessesThatEndedCountAsOneProcesss) {
    LocalIPCConnection::Limits limits;
    limits.maximumConnections = 4;
    Endpoint endpoint(echo, limits);
    auto own = endpoint.connect();
    EXPECT_TRUE(own->call("m", 1, std::nullopt, in(5s)).replied());
    std::vector<std::unique_ptr<testing::HandSpokenConnection>> left;
    for (int index = 0; index < 3; ++index) {
        left.push_back(std::make_unique<testing::HandSpokenConnection>(
            testing::connectedByEndedChild(endpoint.root() / "run" / "test.socket")));
        ASSERT_TRUE(left.back()->valid());
        ASSERT_TRUE(left.back()->call("m")) << "a left connection is served";
    }
    for (std::size_t index = 1; index <= 3; ++index) {
        const auto accepted = endpoint.accepted(index);
        EXPECT_TRUE(accepted->peerEnded()) << index;
        EXPECT_EQ(accepted->peerProcess(), LocalIPCConnection::endedPeers) << index;
        EXPECT_NE(accepted->peer().pid, ::getpid()) << "the kernel names the child";
    }
    EXPECT_FALSE(endpoint.accepted(0)->peerEnded());
    EXPECT_EQ(endpoint.accepted(0)->peerProcess(), ::getpid());

    auto newcomer = endpoint.connect();
    EXPECT_TRUE(newcomer->call("m", 2, std::nullopt, in(5s)).replied());
    EXPECT_TRUE(left.front()->closedWithin(5s)) << "the oldest of those left gave way";
    EXPECT_TRUE(own->call("m", 3, std::nullopt, in(5s)).replied());
}

// An answer larger than its frame may carry never comes as a refusal, which the caller may
// send again as a call that did not run: the caller hears that it ran, and the connection
// goes on.
TEST(LocalIPCTest, AnAnswerTooLargeForItsFrameIsToldAsRunNeverAsRefused) {
    std::atomic<int> ran{0};
    LocalIPCConnection::Limits limits;
    limits.maximumBodyBytes = 1024;
    Endpoint endpoint(
        [&](IPCIncomingCall& call) {
            ++ran;
            const std::string body(call.value.at("size").get<std::size_t>(), 'x');
            IPCAnswer answer{json("answered"), std::nullopt};
            if (call.value.at("sensitive").get<bool>()) {
                answer.sensitiveBody = SecureBytes(asBytes(body));
            } else {
                answer.body = body;
            }
            return answer;
        },
        limits);
    auto client = endpoint.connect();
    for (const bool sensitive : {false, true}) {
        SCOPED_TRACE(sensitive ? "a sensitive answer" : "a plain answer");
        const auto over =
            client->call("m", {{"size", 1025}, {"sensitive", sensitive}}, std::nullopt, in(5s));
        EXPECT_EQ(over.outcome, Outcome::answerTooLarge);
        EXPECT_FALSE(over.body) << "nothing of the answer comes";
        EXPECT_TRUE(client->isOpen());
        const auto fits =
            client->call("m", {{"size", 1024}, {"sensitive", sensitive}}, std::nullopt, in(5s));
        ASSERT_TRUE(fits.replied());
        EXPECT_EQ(fits.body ? fits.body->size() : 0u, 1024u);
    }
    EXPECT_EQ(ran.load(), 4) << "each call ran once";
}

TEST(LocalIPCTest, AConnectionIdleBeforeItWasEverServedIsClosed) {
    LocalIPCConnection::Limits limits;
    limits.idleLimit = 300ms;
    Endpoint endpoint(
        [](IPCIncomingCall& call) {
            if (call.method == "slow") {
                std::this_thread::sleep_for(900ms);
            }
            return echo(call);
        },
        limits);
    // Connected and silent: closed once the limit passes.
    RawPeer silent(endpoint);
    const auto started = Clock::now();
    EXPECT_TRUE(silent.closedByOtherEnd());
    EXPECT_GE(Clock::now() - started, 280ms);
    // A first call that runs longer than the limit is in flight all along, so it is
    // answered; after it the connection is served and kept however long it idles.
    auto client = endpoint.connect();
    EXPECT_TRUE(client->call("slow", 1, std::nullopt, in(10s)).replied());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(client->isOpen());
    EXPECT_TRUE(client->call("m", 2, std::nullopt, in(5s)).replied());
}

TEST(LocalIPCTest, APeerThatDoesNotReadItsRepliesHoldsNoSharedWorker) {
    // One shared worker: before, it sat in the write of a reply nobody read.
    Endpoint endpoint(echo, LocalIPCConnection::Limits{}, 1);
    RawPeer flooding(endpoint);
    const std::string document(16 * 1024, 'x');
    // Far more replies than its socket holds, and fewer calls than would make it lose
    // the connection for not listening.
    for (std::uint64_t id = 1; id <= 120; ++id) {
        const std::string frame = callFrame(id, "m", document);
        ASSERT_EQ(flooding.offer(frame), frame.size()) << id;
    }
    std::this_thread::sleep_for(300ms);

    auto client = endpoint.connect();
    const auto asked = Clock::now();
    EXPECT_TRUE(client->call("m", 1, std::nullopt, in(10s)).replied());
    EXPECT_LT(Clock::now() - asked, 2s);
    // The replies it is owed waited for it alone: they come once it reads. Refusals of
    // the calls past its limit need no worker, so they may be queued ahead of the first
    // answer, and nothing else may.
    std::optional<json> first;
    for (int frames = 0; frames < 120 && !first; ++frames) {
        auto reply = flooding.readFrame();
        ASSERT_TRUE(reply) << frames;
        if ((*reply)["id"] == 1) {
            first = std::move(reply);
        } else {
            EXPECT_EQ(reply->value("refused", false), true) << reply->dump();
        }
    }
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->contains("refused"));
}

TEST(LocalIPCTest, ACallWhoseFrameCannotBeWrittenEndsByItsDeadline) {
    // A service that accepts but never reads.
    testing::TemporaryDirectory temp;
    auto directory = RuntimeDirectory::open(temp.path() / "run");
    auto pool = std::make_shared<WorkerPool>(1, 4);
    std::mutex mutex;
    std::vector<std::shared_ptr<LocalIPCConnection>> unread;
    auto listener = LocalIPCListener::listen(directory, "deaf.socket", {}, pool,
                                             [&](std::shared_ptr<LocalIPCConnection> connection) {
                                                 std::lock_guard guard(mutex);
                                                 unread.push_back(std::move(connection));
                                             });
    struct Case {
        std::string name;
        std::size_t bodyBytes;
        Outcome outcome;
        bool staysOpen;
    };
    const Case cases[] = {
        // Taken whole by the socket, then unanswered.
        {"a short call", 16, Outcome::timedOut, true},
        // More than the socket takes: the rest would have to come from the caller's
        // memory after the call returned, so the connection ends with the call.
        {"a call larger than the socket holds", 262'144, Outcome::notSent, false},
    };
    for (const auto& each : cases) {
        auto client = LocalIPCConnection::connect(directory, "deaf.socket", {}, pool);
        client->start([](IPCIncomingCall&) { return IPCAnswer{}; });
        auto body = std::make_unique<std::vector<std::uint8_t>>(each.bodyBytes, 'x');
        const auto started = Clock::now();
        const auto result =
            client->call("m", nullptr, ByteView{body->data(), body->size()}, in(300ms));
        EXPECT_LT(Clock::now() - started, 3s) << each.name;
        EXPECT_EQ(result.outcome, each.outcome) << each.name;
        // The caller's memory goes at once; the writer no longer touches it.
        body.reset();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(client->isOpen(), each.staysOpen) << each.name;
        client->close();
    }
    listener.reset();
    std::lock_guard guard(mutex);
    for (auto& connection : unread) {
        connection->close();
    }
}

TEST(WorkerPoolTest, RefusesWorkBeyondItsQueue) {
    WorkerPool pool(1, 1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<void> started;
    ASSERT_TRUE(pool.submit([&] {
        started.set_value();
        released.wait();
    }));
    started.get_future().wait();
    std::atomic<int> ran{0};
    EXPECT_TRUE(pool.submit([&] { ++ran; }));
    EXPECT_FALSE(pool.submit([&] { ++ran; }));
    release.set_value();
    EXPECT_TRUE(eventually([&] { return ran.load() == 1; }));
}

TEST(IPCCancellationTest, ActionsRunOnceAndLateOnesAtOnce) {
    IPCCancellation cancellation;
    int runs = 0;
    cancellation.onCancel([&] { ++runs; });
    EXPECT_FALSE(cancellation.waitUntil(in(1ms)));
    cancellation.cancel();
    cancellation.cancel();
    EXPECT_EQ(runs, 1);
    cancellation.onCancel([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(cancellation.waitUntil(in(0ms)));
}

}  // namespace local_ipc_tests
}  // namespace quorvane::platform
