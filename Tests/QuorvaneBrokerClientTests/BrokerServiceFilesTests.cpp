#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerService/BrokerService.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ChildProcess.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/ServiceAnswers.hpp"
#include "ServiceWorld.hpp"
#include "Support/LeftConnections.hpp"
#include "Support/LockCrowd.hpp"
#include "Support/TemporaryDirectory.hpp"

// The owner's files as the service reads them, with something else planted in their place,
// held by another process, or the service itself stopped: every call is answered, at once
// or within its bound, with a sentence that says what is wrong, and nothing stays wedged.
namespace quorvane::servicetest {
namespace broker_service_files_tests {

using Clock = std::chrono::steady_clock;
using testing::HandSpokenConnection;

// Seconds since `began`, for the figures the tests print.
double since(Clock::time_point began) {
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// What a call of the window's got: the error it threw (empty: none) and how long it took.
struct Outcome {
    std::string error;
    double seconds = 0;
};

Outcome listGrants(XPCBrokerClient& client) {
    const auto began = Clock::now();
    Outcome outcome;
    try {
        (void)client.listGrants();
    } catch (const QuorvaneError& error) {
        outcome.error = error.errorDescription();
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    outcome.seconds = since(began);
    return outcome;
}

// Whether any thread of process `pid` waits in the kernel for a pipe's other end.
bool waitsOnAPipe(pid_t pid) {
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::string channel;
        std::getline(std::ifstream(task.path() / "wchan"), channel);
        if (channel.find("pipe") != std::string::npos || channel.find("fifo") != std::string::npos ||
            channel == "wait_for_partner") {
            return true;
        }
    }
    return false;
}

// A named pipe, a directory, a 2 GB sparse file in place of the document, and a named pipe
// in place of its lock, while the window's document calls come: each call is refused within
// 2 seconds, saying which file is wrong and how; once the document is put back the next
// call is answered as before, and no thread of the service waits on a pipe.
TEST(BrokerServiceFiles, NothingPlantedAtTheDocumentsNamesWedgesTheService) {
    ServiceWorld world;
    const pid_t service = world.start();
    Owner owner;
    XPCBrokerClient window(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                           owner.keyboard);
    window.negotiate();
    ASSERT_EQ(listGrants(window).error, "");

    const auto document = world.metadataDirectory() / "metadata.json";
    const auto lock = world.metadataDirectory() / "metadata.lock";
    const auto kept = world.metadataDirectory().parent_path() / "kept.json";
    struct Planted {
        const char* what;
        std::filesystem::path at;
        std::function<void(const std::filesystem::path&)> plant;
        std::vector<std::string> said;
    };
    const std::vector<Planted> cases = {
        {"a named pipe at the document", document,
         [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         {"Could not read local metadata", "\"metadata.json\"", "it is a named pipe"}},
        {"a directory at the document", document,
         [](const auto& at) { std::filesystem::create_directory(at); },
         {"Could not read local metadata", "\"metadata.json\"", "it is a directory"}},
        {"a 2 GB sparse file at the document", document,
         [](const auto& at) {
             std::ofstream(at).close();
             std::filesystem::resize_file(at, std::uintmax_t{2} << 30);
         },
         {"Could not read local metadata", "\"metadata.json\"", "it is larger than the"}},
        {"a named pipe at the document's lock", lock,
         [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         {"Could not lock local metadata.", "\"metadata.lock\"", "it is a named pipe"}},
    };
    constexpr int kCalls = 8;
    for (const auto& planted : cases) {
        SCOPED_TRACE(planted.what);
        const std::filesystem::path aside =
            planted.at == document ? kept : std::filesystem::path(kept.string() + ".lock");
        std::filesystem::rename(planted.at, aside);
        planted.plant(planted.at);
        std::vector<std::future<Outcome>> calls;
        for (int index = 0; index < kCalls; ++index) {
            calls.push_back(std::async(std::launch::async, [&] { return listGrants(window); }));
        }
        double longest = 0;
        for (auto& call : calls) {
            const Outcome outcome = call.get();
            longest = std::max(longest, outcome.seconds);
            EXPECT_LT(outcome.seconds, 2.0);
            for (const auto& words : planted.said) {
                EXPECT_NE(outcome.error.find(words), std::string::npos) << outcome.error;
            }
        }
        EXPECT_FALSE(waitsOnAPipe(service)) << "a thread of the service waits on the pipe";
        std::filesystem::remove_all(planted.at);
        std::filesystem::rename(aside, planted.at);
        const Outcome after = listGrants(window);
        EXPECT_EQ(after.error, "");
        EXPECT_LT(after.seconds, 2.0);
        std::cerr << planted.what << ": " << kCalls << " calls refused, the longest in "
                  << longest << " s; the next answered in " << after.seconds << " s\n";
    }
    EXPECT_FALSE(waitsOnAPipe(service));
}

// The peak resident memory of process `pid` so far, in KiB (0 when it cannot be read).
std::uint64_t peakResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

// The receipt log replaced by a 1 GiB sparse file and the service restarted: the next call
// that reads the log is refused within 5 seconds naming the file, its size and what to do,
// the service's peak memory stays where a clean log left it, the document's calls are
// answered meanwhile, and once the log is moved aside the service reads a fresh one.
TEST(BrokerServiceFiles, AHugeReceiptLogIsRefusedAtOnceAfterARestartNamingIt) {
    ServiceWorld world;
    const auto log = world.metadataDirectory() / "receipts.jsonl";
    Owner owner;
    std::uint64_t cleanPeak = 0;
    {
        const pid_t service = world.start();
        XPCBrokerClient window(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(),
                               {}, owner.keyboard);
        window.negotiate();
        EXPECT_TRUE(window.recoverDurableReceipts().isClean());
        cleanPeak = peakResidentKilobytes(service);
        world.kill(service);
    }
    std::filesystem::remove(log);
    std::ofstream(log).close();
    std::filesystem::resize_file(log, std::uintmax_t{1} << 30);

    const pid_t service = world.start();
    XPCBrokerClient window(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                           owner.keyboard);
    window.negotiate();
    const auto began = Clock::now();
    std::string refusal;
    try {
        (void)window.recoverDurableReceipts();
    } catch (const QuorvaneError& error) {
        refusal = error.errorDescription();
    }
    const double took = since(began);
    EXPECT_LT(took, 5.0);
    for (const char* words : {"\"receipts.jsonl\" holds 1073741824 bytes",
                              "Move it out of its folder to keep its receipts"}) {
        EXPECT_NE(refusal.find(words), std::string::npos) << refusal;
    }
    const std::uint64_t peak = peakResidentKilobytes(service);
    EXPECT_LT(peak, cleanPeak + 64 * 1024) << "peak " << peak << " KiB, clean " << cleanPeak;
    EXPECT_EQ(std::filesystem::file_size(log), std::uintmax_t{1} << 30);
    EXPECT_FALSE(std::filesystem::exists(world.metadataDirectory() / "receipts.quarantine.jsonl"));
    EXPECT_EQ(listGrants(window).error, "");

    std::filesystem::rename(log, world.metadataDirectory() / "receipts-aside.jsonl");
    EXPECT_TRUE(window.recoverDurableReceipts().isClean());
    std::cerr << "a 1 GiB receipt log refused in " << took << " s; the service's peak "
              << peak / 1024 << " MiB (" << cleanPeak / 1024 << " MiB with a clean log)\n";
}

// A child forked before this process has a thread of its own, which waits for its go, then
// runs `body` and leaves with its status.
pid_t forkWaiting(int go, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        const ssize_t read = ::read(go, &byte, 1);
        ::_exit(read == 1 ? body() : 3);
    }
    return child;
}

// Eight desktop connections of one process, each negotiated and then sending one call that
// reads the document, and the answer each got within `limit`: its status and sentence, one
// line each, "closed" for a connection the service closed, "none" for no answer.
int callAndReport(const std::filesystem::path& socket, const std::filesystem::path& report,
                  std::chrono::seconds limit) {
    std::vector<std::unique_ptr<HandSpokenConnection>> connections;
    std::vector<std::uint64_t> calls;
    // Why a connection sent no call, where it sent none.
    std::vector<std::string> unsent;
    for (int index = 0; index < 8; ++index) {
        auto connection = std::make_unique<HandSpokenConnection>(testing::connectedHere(socket));
        std::uint64_t call = 0;
        std::string why;
        if (!connection->valid()) {
            why = "none: it could not connect";
        } else if (!connection->call(std::string(negotiateSelectorName),
                                     nlohmann::json::array({BrokerContract::protocolVersion,
                                                            rawValue(BrokerConnectionRole::desktop)}),
                                     std::nullopt, std::chrono::seconds(10))) {
            why = "none: its negotiation got no answer in 10 s";
        } else {
            call = connection->send(selectorName(BrokerSelector::listGrants), nullptr);
        }
        connections.push_back(std::move(connection));
        calls.push_back(call);
        unsent.push_back(why);
    }
    // Each answer read as it comes, on a thread of its own: the child has forked before its
    // parent had any thread.
    const auto sent = Clock::now();
    std::vector<std::string> lines(connections.size());
    std::vector<std::thread> readers;
    for (std::size_t index = 0; index < connections.size(); ++index) {
        readers.emplace_back([&, index] {
            auto reply = calls[index] == 0 ? std::nullopt
                                           : connections[index]->replyTo(
                                                 calls[index],
                                                 std::chrono::duration_cast<std::chrono::milliseconds>(limit));
            if (reply && reply->body.empty()) {
                // Refused unrun as its connection gave its room to a newcomer.
                lines[index] = "refused";
            } else if (reply) {
                std::string body = reply->body;
                std::replace(body.begin(), body.end(), '\n', ' ');
                lines[index] = "replied " + std::to_string(since(sent)) + " " +
                               reply->value.dump() + " " + body;
            } else {
                lines[index] = connections[index]->closed() ? "closed"
                               : !unsent[index].empty() ? unsent[index]
                                                        : "none: its call got no answer";
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    std::ofstream out(report);
    for (const auto& line : lines) {
        out << line << "\n";
    }
    return 0;
}

// The document's lock held by another process while 64 calls of eight other processes wait
// for it: each is answered after the 8 seconds a call waits for it, or at once beyond the
// calls the service lets wait, refused with a sentence that names the process holding the
// lock; the window's connection stays open, and a new agent's connection is admitted or told
// why. The window's own call hears who holds the lock within its client's wait.
TEST(BrokerServiceFiles, CallsWaitingForAHeldDocumentLockGiveWayAndNameItsHolder) {
    // What a call that waited its time may take beyond that time: its turn among the 64
    // calls a busy service, on two busy cores held to half their time, takes up as they come
    // (some seconds). A call that waited for the lock until its holder let go would take the
    // holder's two minutes, and the callers' 45 seconds end first.
    const auto waitedAtMost = std::chrono::duration<double>(
                                  BrokerService::longestLockWait + std::chrono::seconds(12))
                                  .count();
    ServiceWorld world;
    const std::filesystem::path socket = world.runtimeDirectory() / world.names().socket;
    const auto reportOf = [&](int index) {
        return world.runtimeDirectory().parent_path() / ("caller-" + std::to_string(index));
    };
    constexpr int kProcesses = 8;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> callers;
    for (int index = 0; index < kProcesses; ++index) {
        callers.push_back(forkWaiting(go[0], [&, index] {
            return callAndReport(socket, reportOf(index), std::chrono::seconds(45));
        }));
    }
    ::close(go[0]);
    world.start();

    // The window: a desktop connection and its reading of what waits, then idle.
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

    // Another process of the owner's takes the document's lock and keeps it.
    const auto lockFile = world.metadataDirectory() / "metadata.lock";
    // flock keeps the lock itself (-o: its command does not inherit it) until it ends.
    const pid_t holder =
        platform::spawnProcess("/usr/bin/flock", {"-o", lockFile.string(), "sleep", "120"}, {});
    ASSERT_TRUE(eventually([&] { return platform::files::lockHolder(lockFile).has_value(); }));
    const auto began = Clock::now();
    char byte = 1;
    for (int index = 0; index < kProcesses; ++index) {
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // A new agent comes while the calls wait: admitted, or told why.
    Owner agentsOwner;
    XPCBrokerClient agent(world.endpoint(), BrokerConnectionRole::agent, agentsOwner.approve());
    std::string agentsOutcome = "admitted";
    const auto agentBegan = Clock::now();
    try {
        agent.negotiate();
    } catch (const QuorvaneError& error) {
        agentsOutcome = error.errorDescription();
    }
    const double agentSeconds = since(agentBegan);
    EXPECT_LT(agentSeconds, 10.0);
    EXPECT_TRUE(agentsOutcome == "admitted" ||
                agentsOutcome.find("Quorvane refused this connection") != std::string::npos)
        << agentsOutcome;
    EXPECT_TRUE(idle->isOpen()) << "the window's connection was closed";

    // The window's own call meanwhile: it takes a place among those that wait, and hears
    // who holds the lock.
    Owner owner;
    XPCBrokerClient window(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                           owner.keyboard);
    window.negotiate();
    const Outcome windows = listGrants(window);
    EXPECT_NE(windows.error.find("Could not lock local metadata. Process " +
                                 std::to_string(holder) + " (flock) holds the lock"),
              std::string::npos)
        << windows.error;
    // Within its client's wait, which a refusal that names the holder could not have come
    // after.
    EXPECT_LT(windows.seconds,
              std::chrono::duration<double>(BrokerContract::negotiationTimeout).count());

    int named = 0;
    int replied = 0;
    int refusedAtOnce = 0;
    int waitedItsTime = 0;
    int gaveWay = 0;
    int closedForRoom = 0;
    for (int index = 0; index < kProcesses; ++index) {
        int status = 0;
        EXPECT_EQ(::waitpid(callers[static_cast<std::size_t>(index)], &status, 0),
                  callers[static_cast<std::size_t>(index)]);
        std::ifstream report(reportOf(index));
        for (std::string line; std::getline(report, line);) {
            if (line.starts_with("replied")) {
                ++replied;
                const double seconds = std::stod(line.substr(std::string("replied ").size()));
                // Refused at once, beyond the calls the service lets wait; or after the
                // lock's wait; or as it gave its place to a caller who waited less.
                if (line.find("as many calls waiting for a lock as it lets wait") !=
                    std::string::npos) {
                    ++refusedAtOnce;
                    EXPECT_LT(seconds, 2.0) << line;
                } else if (line.find("waited for it for the 8 seconds") != std::string::npos) {
                    ++waitedItsTime;
                    EXPECT_LT(seconds, waitedAtMost) << line;
                } else {
                    EXPECT_NE(line.find("went to another caller's"), std::string::npos) << line;
                    ++gaveWay;
                }
                named += line.find("Could not lock local metadata. Process " +
                                   std::to_string(holder) + " (flock)") != std::string::npos
                             ? 1
                             : 0;
                EXPECT_NE(line.find("Could not lock local metadata."), std::string::npos) << line;
            } else {
                EXPECT_TRUE(line == "closed" || line == "refused") << "a call got no answer: " << line;
                ++closedForRoom;
            }
        }
    }
    const double allAnswered = since(began);
    EXPECT_EQ(replied + closedForRoom, kProcesses * 8);
    EXPECT_EQ(named, replied) << "a refusal did not name the lock's holder";
    EXPECT_LT(allAnswered, waitedAtMost);
    EXPECT_TRUE(idle->isOpen()) << "the window's connection was closed";

    // Its command first, then flock, which lets go of the lock as it ends.
    std::ifstream children("/proc/" + std::to_string(holder) + "/task/" +
                           std::to_string(holder) + "/children");
    for (pid_t child = 0; children >> child;) {
        ::kill(child, SIGKILL);
    }
    ::kill(holder, SIGTERM);
    (void)platform::waitForChild(holder);
    const Outcome after = listGrants(window);
    EXPECT_EQ(after.error, "");
    std::cerr << kProcesses * 8 << " calls waiting on the held lock: " << replied
              << " refused naming its holder (" << refusedAtOnce << " at once, "
              << waitedItsTime << " after the 8 s a call waits, " << gaveWay
              << " giving their place to another caller's), " << closedForRoom
              << " closed to make room; all answered within " << allAnswered
              << " s; the new agent " << agentsOutcome << " in " << agentSeconds
              << " s; the window's own call refused naming the holder in " << windows.seconds
              << " s; the window's connection stayed open; with the lock free, a call "
                 "answered in "
              << after.seconds << " s\n";
    ::close(go[1]);
}

// The document's lock left by a process that ended to its child, while another process of
// the owner's holds 16,000 descriptors of a file carrying 1,000 locks: the window's call is
// refused within 10 seconds, naming the process that holds the lock and the wait that ran,
// and the search for it costs the service a fraction of that.
TEST(BrokerServiceFiles, AHeldDocumentLockIsRefusedInTimeWhateverOtherProcessesHold) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "raising the descriptor limit to 16,000 takes root";
    }
    testing::TemporaryDirectory scratch;
    const auto crowded = scratch.path() / "crowded";
    std::ofstream(crowded) << std::string(4096, 'x');
    testing::Helper crowd;
    ASSERT_GT(testing::startChild(crowd, 0, [&] { return testing::holdCrowdedDescriptors(crowded); }),
              0);
    ServiceWorld world;
    world.start();
    const auto lockFile = world.metadataDirectory() / "metadata.lock";
    std::ofstream(lockFile).flush();
    testing::Helper taker;
    testing::Helper keeper;
    keeper.pid = testing::startChild(taker, 0, [&] { return testing::takeAndLeave(lockFile, false); });
    ASSERT_GT(keeper.pid, 0);
    taker.end();

    Owner owner;
    XPCBrokerClient window(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                           owner.keyboard);
    window.negotiate();
    const Outcome refused = listGrants(window);
    std::cout << "[          ] refused in " << refused.seconds << " s: " << refused.error
              << std::endl;
    EXPECT_LT(refused.seconds, 10.0);
    EXPECT_NE(refused.error.find("Could not lock local metadata. Process " +
                                 std::to_string(keeper.pid) + " ("),
              std::string::npos)
        << refused.error;
    EXPECT_NE(refused.error.find("the 8 seconds a call waits before anything of it runs"),
              std::string::npos)
        << refused.error;
}

// The service stopped with SIGSTOP while a call of the window's waits: the window hears,
// within the watch's bound, that the service does not answer and which process it is; once
// the service is continued the call is answered and the silence is over.
TEST(BrokerServiceFiles, AStoppedServiceIsToldAndAnswersAgainOnceContinued) {
    ServiceWorld world;
    const pid_t service = world.start();
    Owner owner;
    XPCBrokerClient window(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                           owner.keyboard);
    window.negotiate();
    ASSERT_EQ(listGrants(window).error, "");
    ASSERT_FALSE(platform::ServiceAnswers::shared().silence());

    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    const auto stopped = Clock::now();
    auto call = std::async(std::launch::async, [&] { return listGrants(window); });
    ASSERT_TRUE(eventually([] { return platform::ServiceAnswers::shared().silence().has_value(); },
                           std::chrono::seconds(10)));
    const double told = since(stopped);
    const auto silence = *platform::ServiceAnswers::shared().silence();
    EXPECT_EQ(silence.service, service);
    EXPECT_EQ(silence.name, "quorvane-broker-service-scripted");
    EXPECT_LE(told, std::chrono::duration<double>(platform::ServiceWatch::bound).count() + 1.0);
    EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    ASSERT_EQ(::kill(service, SIGCONT), 0);
    const auto continued = Clock::now();
    const Outcome outcome = call.get();
    EXPECT_EQ(outcome.error, "");
    ASSERT_TRUE(eventually([] { return !platform::ServiceAnswers::shared().silence(); },
                           std::chrono::seconds(5)));
    const double answered = since(continued);
    EXPECT_EQ(listGrants(window).error, "");

    // The window keeps a read of what waits for the owner open all the time: stopped while
    // only that read waits, the service is told all the same.
    auto prompt = std::make_shared<OwnerAtTheKeyboard>();
    platform::Keychain reading(world.endpoint().keychainConnector(), prompt);
    const auto seen = reading.waitingPrompts({}, Clock::now(), nullptr);
    ASSERT_TRUE(seen);
    auto listing = std::async(std::launch::async, [&] {
        return reading.waitingPrompts(*seen, Clock::now() + std::chrono::seconds(6), nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    const auto idleStopped = Clock::now();
    ASSERT_TRUE(eventually([] { return platform::ServiceAnswers::shared().silence().has_value(); },
                           std::chrono::seconds(10)));
    const double toldIdle = since(idleStopped);
    EXPECT_LE(toldIdle, std::chrono::duration<double>(platform::ServiceWatch::bound).count() + 1.0);
    ASSERT_EQ(::kill(service, SIGCONT), 0);
    ASSERT_TRUE(eventually([] { return !platform::ServiceAnswers::shared().silence(); },
                           std::chrono::seconds(25)));
    (void)listing.get();
    std::cerr << "stopped: the silence was told after " << told << " s (bound "
              << platform::ServiceWatch::bound.count() << " ms); continued: answered and the "
              << "silence over after " << answered << " s; stopped while only the window's "
              << "read of what waits was open: told after " << toldIdle << " s\n";
}

}  // namespace broker_service_files_tests
}  // namespace quorvane::servicetest
