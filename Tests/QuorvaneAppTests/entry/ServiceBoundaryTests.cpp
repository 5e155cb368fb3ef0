#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/HTTPClient.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/KeychainWire.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "Support/LeftConnections.hpp"
#include "Support/MemoryGroup.hpp"
#include "Support/PlantedReceiptLog.hpp"
#include "Support/ProcessorTime.hpp"
#include "Support/Sanitizers.hpp"
#include "Support/TemporaryDirectory.hpp"

// Where the service's boundary met an agent of the owner's own user before: the limits and
// signals it inherits at exec, guesses sent together, the keychains of other installed
// folders, and the data directory it and its caller keep. Each is tried as that agent
// would, as an ordinary user against the service installed set-user-ID.
namespace quorvane {
namespace service_boundary_tests {

using namespace service_account_tests;
using apptest::ProgramHost;
using namespace std::chrono_literals;
namespace wire = platform::keychain_wire;

constexpr const char* kWrongPassphrase = "not the owner's passphrase";
// How long "recover-patiently" waits for the service's answer: a bound on a hang, not on
// speed. The sanitizers' build takes some ten seconds of processor time for a start on a log
// near its bound, which two busy cores held to half their time stretch to a minute and more.
constexpr std::chrono::seconds kPatientRecovery{300};

// A program run to its end with its standard error (and, with `output`, its standard output)
// read through a pipe (a file would be cut short by the limits some of these runs carry):
// its status and what it said.
struct Ended {
    int status = -1;
    std::string errors;
};

Ended runToEnd(const std::vector<std::string>& command, const std::vector<std::string>& environment,
               bool output = false) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid =
        apptest::spawn(command.front(), command, environment, -1, output ? pipe[1] : -1, pipe[1]);
    ::close(pipe[1]);
    Ended ended;
    char buffer[1024];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        ended.errors.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    ended.status = apptest::waitFor(pid, 60s);
    return ended;
}

// One keychain call of an agent: a connection of its own to the service's keychain.
nlohmann::json authenticateOnce(const std::shared_ptr<platform::LocalIPCConnection>& connection,
                                const std::string& passphrase) {
    if (!connection) {
        return {{"status", "no connection"}};
    }
    connection->start([](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
    const auto answer = connection->call(wire::authenticateMethod, {{"accounts", nlohmann::json::array()}},
                                         platform::asBytes(passphrase),
                                         std::chrono::steady_clock::now() + 60s, nullptr, nullptr,
                                         true);
    const auto status = wire::decodeStatus(answer.value);
    return {{"status", status ? platform::statusCode(*status) : 1},
            {"message", wire::decodeMessage(answer.value)}};
}

// The seeded read as the agent asks for it.
ActionRequest seededRead() {
    ActionRequest read;
    read.projectID = fixedID(1);
    read.environmentID = fixedID(2);
    read.bindingID = fixedID(5);
    read.operation = Operation::githubRateLimit;
    return read;
}

// What a call got: "executed", "approvalDenied" or the error's sentence.
std::string outcomeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const QuorvaneError& error) {
        return error == QuorvaneError::approvalDenied() ? "approvalDenied"
                                                        : error.errorDescription();
    }
    return "executed";
}

// Whether `mark` appears (another process makes it) within `limit`.
bool appears(const std::filesystem::path& mark, std::chrono::seconds limit = 60s) {
    for (const auto deadline = std::chrono::steady_clock::now() + limit;
         !std::filesystem::exists(mark) && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
    }
    return std::filesystem::exists(mark);
}

// Until the test says go on (the outcome's path with ".go" appended appears).
void waitForGo(const std::string& outcomeFile) {
    (void)appears(outcomeFile + ".go");
}

// The "upgraded" client: see below.
nlohmann::json heldAcrossAnUpgrade(const std::string& outcomeFile) {
    std::mutex mutex;
    int asked = 0;
    bool withdrawn = false;
    XPCBrokerClient agent(BrokerServiceEndpoint::standard(), BrokerConnectionRole::agent,
                          [&](const ApprovalDetails&, const PromptWithdrawal& withdrawal) {
                              {
                                  std::lock_guard guard(mutex);
                                  if (++asked > 1) {
                                      return false;
                                  }
                              }
                              apptest::writeText(outcomeFile + ".asked", "");
                              const bool ended =
                                  withdrawal.waitUntil(std::chrono::steady_clock::now() + 60s);
                              std::lock_guard guard(mutex);
                              withdrawn = ended;
                              // Approved once withdrawn, which reaches nobody.
                              return true;
                          });
    agent.negotiate();
    (void)agent.identify(std::nullopt);
    const auto before = agent.servicePID();
    const std::string first = outcomeOf([&] { (void)agent.execute(seededRead()); });
    waitForGo(outcomeFile);
    const std::string second = outcomeOf([&] { (void)agent.execute(seededRead()); });
    XPCBrokerClient fresh(BrokerServiceEndpoint::standard(), BrokerConnectionRole::desktop,
                          [](const ApprovalDetails&, const PromptWithdrawal&) { return false; });
    const std::string freshOutcome = outcomeOf([&] {
        fresh.negotiate();
        (void)fresh.listGrants();
    });
    std::lock_guard guard(mutex);
    return {{"first", first},
            {"withdrawn", withdrawn},
            {"second", second},
            {"fresh", freshOutcome},
            {"approvalsAsked", asked},
            {"before", before.value_or(0)},
            {"after", agent.servicePID().value_or(0)},
            {"freshService", fresh.servicePID().value_or(0)}};
}

// The client half of the tests below, run by them as the test's user.
// "held": the owner's agent host connects, waits until the test says so (the outcome's
// path with ".go" appended appears), then asks for the seeded read on that connection and
// says whether and how often the owner was asked (nobody approves).
// "upgraded": the owner's agent host connects and asks for the seeded read, whose prompt it
// holds open (saying so with ".asked") until the service withdraws it; once told to go on,
// it asks again on the same client (nobody approves then), and a fresh client connects:
// it says what each call got and which service process served each.
// "revoke": the owner's desktop revokes every grant in force. "recover": the owner's desktop
// opens the receipt log, as the window does when it starts, and says how many records it read
// (or what refused it) and in how many seconds. "recover-patiently": the same call spoken on
// a desktop connection of its own that waits for the answer for as long as the service takes
// (up to a bound on a hang), where the window's client gives up after its 10 seconds.
// "forget": a process of the owner's that hides its executable and calls itself "quorvane",
// as the window does, asks as the window for the seeded connection to be forgotten, and says
// its process number.
// "together": sixteen processes of the user connect to the service's keychain, wait for
// one another and send a wrong passphrase at the same moment. "read": reads the owner's
// credential with the passphrase, as the run mode's client does.
TEST(SeparatedClient, TriesTheServiceAsAnAgentOfTheOwnerWould) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    if (role == nullptr || outcomeFile == nullptr ||
        (std::string(role) != "together" && std::string(role) != "read" &&
         std::string(role) != "revoke" && std::string(role) != "held" &&
         std::string(role) != "upgraded" && std::string(role) != "recover" &&
         std::string(role) != "recover-patiently" && std::string(role) != "forget")) {
        GTEST_SKIP() << "run by the boundary tests of SeparatedTest";
    }
    nlohmann::json outcome = nlohmann::json::array();
    if (std::string(role) == "held") {
        std::mutex mutex;
        int asked = 0;
        XPCBrokerClient agent(BrokerServiceEndpoint::standard(), BrokerConnectionRole::agent,
                              [&](const ApprovalDetails&, const PromptWithdrawal&) {
                                  std::lock_guard guard(mutex);
                                  ++asked;
                                  return false;
                              });
        agent.negotiate();
        apptest::writeText(std::string(outcomeFile) + ".connected", "");
        waitForGo(outcomeFile);
        const std::string result = outcomeOf([&] { (void)agent.execute(seededRead()); });
        std::lock_guard guard(mutex);
        outcome.push_back({{"result", result}, {"approvalsAsked", asked}});
    } else if (std::string(role) == "upgraded") {
        outcome = heldAcrossAnUpgrade(outcomeFile);
    } else if (std::string(role) == "recover") {
        // The owner's window starts and opens the receipt log, as it does at every start:
        // how many records it read, or the refusal; and how long that took from connecting.
        const auto began = std::chrono::steady_clock::now();
        try {
            XPCBrokerClient desktop(BrokerServiceEndpoint::standard(),
                                    BrokerConnectionRole::desktop,
                                    [](const ApprovalDetails&, const PromptWithdrawal&) { return false; });
            desktop.negotiate();
            const ReceiptRecovery recovery = desktop.recoverDurableReceipts();
            outcome = {{"records", recovery.records}};
        } catch (const QuorvaneError& error) {
            outcome = {{"refused", error.errorDescription()}};
        }
        outcome["seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    } else if (std::string(role) == "recover-patiently") {
        const auto began = std::chrono::steady_clock::now();
        const BrokerServiceEndpoint endpoint = BrokerServiceEndpoint::standard();
        testing::HandSpokenConnection desktop(
            testing::connectedHere(endpoint.runtimeDirectory / endpoint.socketName));
        ASSERT_TRUE(desktop.valid()) << "no service listens";
        const auto negotiated = desktop.call(
            std::string(negotiateSelectorName),
            nlohmann::json::array({BrokerContract::protocolVersion,
                                   rawValue(BrokerConnectionRole::desktop)}));
        ASSERT_TRUE(negotiated) << "the negotiation got no answer";
        ASSERT_EQ(negotiated->value, rawValue(BrokerWireStatus::success)) << negotiated->body;
        const auto answered =
            desktop.call(selectorName(BrokerSelector::recoverDurableReceipts), nullptr,
                         std::nullopt, kPatientRecovery);
        if (!answered) {
            outcome = {{"refused", "no answer"}};
        } else if (answered->value != rawValue(BrokerWireStatus::success)) {
            outcome = {{"refused", answered->body}};
        } else {
            outcome = {{"records", BrokerWire::decode<RecoveryWire>(answered->body).records()}};
        }
        outcome["seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    } else if (std::string(role) == "forget") {
        // Its process table entries then belong to root, so that only a reader with root's
        // powers sees what it runs; the name is its main thread's.
        ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0), 0);
        ASSERT_EQ(::prctl(PR_SET_NAME, "quorvane", 0, 0, 0), 0);
        {
            XPCBrokerClient desktop(
                BrokerServiceEndpoint::standard(), BrokerConnectionRole::desktop,
                [](const ApprovalDetails&, const PromptWithdrawal&) { return false; });
            desktop.negotiate();
            desktop.forgetConnection(fixedID(3));
        }
        // Readable again by its own sanitizers as it ends.
        ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
        outcome = {{"pid", ::getpid()}};
    } else if (std::string(role) == "revoke") {
        // The owner revokes every grant in force from the desktop.
        XPCBrokerClient desktop(BrokerServiceEndpoint::standard(), BrokerConnectionRole::desktop,
                                [](const ApprovalDetails&, const PromptWithdrawal&) { return true; });
        desktop.negotiate();
        for (const auto& grant : desktop.listGrants()) {
            if (grant.isVerified) {
                outcome.push_back(desktop.revokeGrant(grant.id).id.toString());
            }
        }
    } else if (std::string(role) == "together") {
        // Forked before this process has a thread; each child answers on a pipe of its own.
        constexpr int sessions = 16;
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<std::pair<pid_t, int>> children;
        for (int index = 0; index < sessions; ++index) {
            int answer[2];
            ASSERT_EQ(::pipe(answer), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                ::close(answer[0]);
                auto connection = BrokerServiceEndpoint::standard().keychainConnector()();
                char byte = 0;
                // Everyone connected first; the moment the parent closes its end, all go.
                [[maybe_unused]] const ssize_t got = ::read(go[0], &byte, 1);
                const std::string said = authenticateOnce(connection, kWrongPassphrase).dump();
                (void)!::write(answer[1], said.data(), said.size());
                ::_exit(0);
            }
            ::close(answer[1]);
            children.emplace_back(child, answer[0]);
        }
        ::close(go[0]);
        // The children connect before the start is given.
        std::this_thread::sleep_for(2s);
        ::close(go[1]);
        for (auto& [child, answer] : children) {
            std::string said;
            char buffer[1024];
            for (ssize_t got; (got = ::read(answer, buffer, sizeof buffer)) > 0;) {
                said.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(answer);
            ::waitpid(child, nullptr, 0);
            const auto parsed = platform::parseJSON(said);
            outcome.push_back(parsed ? *parsed : nlohmann::json(said));
        }
    } else {
        auto connection = BrokerServiceEndpoint::standard().keychainConnector()();
        ASSERT_TRUE(connection) << "no keychain of the service";
        connection->start([](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
        const auto key = KeychainAccessGroup::saveAttributes(
                             std::string(KeychainVault::service), kAccount,
                             KeychainAccessGroup::resolvedForCustody(KeychainAccessGroup::current()))
                             .itemKey();
        auto request = wire::encodeKey(key);
        request[std::string(wire::proofField)] = wire::passphraseProof;
        const auto read = connection->call(wire::readMethod, request, platform::asBytes(kPassphrase),
                                           std::chrono::steady_clock::now() + 60s, nullptr,
                                           nullptr, true);
        const auto status = wire::decodeStatus(read.value);
        outcome.push_back({{"status", status ? platform::statusCode(*status) : 1},
                           {"value", read.body ? std::string(platform::toString(read.body->view()))
                                               : std::string()}});
    }
    apptest::writeText(outcomeFile, outcome.dump());
}

class ServiceBoundary : public SeparatedTest {
  protected:
    std::filesystem::path attempts() const {
        return ServiceAccount::keychainRoot(user_->uid()) / "passphrase-attempts";
    }
    std::optional<std::uint64_t> failedCount() const {
        const auto count = platform::parseJSON(apptest::readText(attempts()));
        if (!count || !count->is_object() || !count->contains("failed")) {
            return std::nullopt;
        }
        return count->at("failed").get<std::uint64_t>();
    }
    // The count as a wait just over would leave it: `failed` wrong ones, the last long ago.
    void setCount(std::uint64_t failed) {
        apptest::writeText(attempts(),
                           nlohmann::json{{"failed", failed}, {"last", 0}}.dump());
        ASSERT_EQ(::chown(attempts().c_str(), account_->uid, account_->gid), 0);
        ASSERT_EQ(::chmod(attempts().c_str(), 0600), 0);
    }
    // The agent's read through the user's `quorvane --mcp`, which records its refusal
    // (nobody is at the screen to approve it): what its host received and what it said.
    std::string askForRead(const std::map<std::string, std::string>& extra = {}) {
        ProgramHost host("/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
                         environment(extra), root_ / "marks" / "stderr");
        std::string said;
        try {
            if (host.initialize().is_object()) {
                host.send(seededRateLimitCall());
                said = host.receive(120s).dump();
            }
        } catch (const std::exception& error) {
            said += error.what();
        }
        host.finish();
        return said + host.errors();
    }
    // The installed service, started by the user through `prefix` (a tool that changes
    // what the service inherits, then runs it).
    Ended startService(const std::vector<std::string>& prefix) {
        std::vector<std::string> command = prefix;
        command.push_back(service().string());
        command.push_back("--detach");
        auto words = user_->command(command);
        words.front() = "/usr/bin/setpriv";
        return runToEnd(words, environment());
    }
};

// Started by the user with a file size limit of one byte and the signal that limit sends
// ignored, the service either refuses to start, saying which limit, or counts every wrong
// passphrase it checks: nothing it writes is cut short into a count that fails open.
TEST_F(ServiceBoundary, ALimitThatCutsWritesShortLeavesEveryGuessCountedOrTheServiceUnstarted) {
    install(settings());
    seed();
    // A soft limit the service may raise again: it does, and counts.
    const Ended lifted =
        startService({"/usr/bin/prlimit", "--fsize=1:unlimited", "--", "/usr/bin/env",
                      "--ignore-signal=XFSZ"});
    ASSERT_EQ(lifted.status, 0) << lifted.errors;
    const nlohmann::json tried = runClient("guess");
    ASSERT_EQ(tried.size(), 10u) << tried.dump();
    EXPECT_EQ(failedCount(), platform::OwnerKeyring::freeFailedAttempts) << tried.dump();
    EXPECT_EQ(tried[3].at("message").get<std::string>().rfind("Too many wrong passphrases", 0), 0u)
        << tried.dump();
    for (const pid_t running : services()) {
        ::kill(running, SIGKILL);
    }

    // A hard limit it cannot raise: it does not start, and says which limit.
    const Ended refused =
        startService({"/usr/bin/prlimit", "--fsize=1:1", "--", "/usr/bin/env",
                      "--ignore-signal=XFSZ"});
    EXPECT_EQ(refused.status, 69) << refused.errors;
    EXPECT_NE(refused.errors.find("file size limit (ulimit -f)"), std::string::npos)
        << refused.errors;
    EXPECT_TRUE(services().empty());
}

// Sixteen sessions answering wrong at the moment a wait ends get one check between them;
// the other fifteen are refused unchecked and the count rises by one.
TEST_F(ServiceBoundary, SixteenWrongAnswersAtOnceGetOneCheck) {
    install(settings());
    seed();
    setCount(platform::OwnerKeyring::freeFailedAttempts);
    // One service for all of them, as the first client would have started.
    const Ended started = startService({"/usr/bin/env"});
    ASSERT_EQ(started.status, 0) << started.errors;
    const nlohmann::json tried = runClient("together");
    ASSERT_EQ(tried.size(), 16u) << tried.dump();
    for (const auto& answer : tried) {
        EXPECT_EQ(answer.at("status"), platform::statusCode(platform::KeychainStatus::authFailed))
            << tried.dump();
    }
    EXPECT_EQ(failedCount(), platform::OwnerKeyring::freeFailedAttempts + 1) << tried.dump();
}

// A development service installed in a folder of its own (the tests') never serves the
// keychain of the default folder's owner: it opens the keychains of its own roots alone,
// listens in its own runtime root, and a copy of it run from any other folder does not
// start at all.
TEST_F(ServiceBoundary, AServiceOfAnotherFolderNeverServesTheDefaultFoldersKeychain) {
    const std::filesystem::path defaultData = "/var/lib/quorvane";
    const std::filesystem::path defaultRuntime = "/run/quorvane";
    if (ServiceAccount::dataRoot() == defaultData) {
        GTEST_SKIP() << "this build's service is the default folder's own";
    }
    install(settings());
    seed();
    // The owner's keychain under the default folder's roots, with a value of its own.
    const std::string defaultsOwn = "ghp_defaultFolderCANARY0123456789abcdefCANARY";
    makeAccountRoots(defaultData, defaultRuntime);
    const auto owner = std::to_string(user_->uid());
    // Another folder of root's, this process's alone: a run beside this one copies and runs
    // its own service in a folder of the same kind, and one file for both would be written by
    // one while the other runs it.
    const std::filesystem::path elsewhere =
        "/usr/local/libexec/quorvane-elsewhere-" + std::to_string(::getpid());
    struct Cleanup {
        std::vector<std::filesystem::path> paths;
        ~Cleanup() {
            std::error_code ignored;
            for (const auto& path : paths) {
                retireService(path / "quorvane-broker-service", false);
                std::filesystem::remove_all(path, ignored);
            }
        }
    } cleanup{{defaultData / owner, defaultRuntime / owner, elsewhere}};
    sealCredential(defaultData / owner / "keychain", defaultsOwn);

    const nlohmann::json read = runClient("read");
    ASSERT_EQ(read.size(), 1u) << read.dump();
    EXPECT_EQ(read[0].at("status"), platform::statusCode(platform::KeychainStatus::success));
    EXPECT_EQ(read[0].at("value"), kCredential) << "the service read another folder's keychain";
    EXPECT_TRUE(std::filesystem::exists(socketDirectory()));
    EXPECT_EQ(socketDirectory().parent_path(), ServiceAccount::runtimeRoot());
    EXPECT_FALSE(std::filesystem::exists(defaultRuntime / owner))
        << "the service listened in the default folder's runtime root";

    // The same executable copied into another folder of root's, set-user-ID as an install
    // would make it, refuses to start there.
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    const auto copy = elsewhere / "quorvane-broker-service";
    retireService(copy);
    std::filesystem::copy_file(service(), copy);
    ASSERT_EQ(::chown(copy.c_str(), account_->uid, account_->gid), 0);
    ASSERT_EQ(::chmod(copy.c_str(), 04755), 0);
    for (const pid_t running : services()) {
        ::kill(running, SIGKILL);
    }
    auto words = user_->command({copy.string(), "--detach"});
    words.front() = "/usr/bin/setpriv";
    const Ended copied = runToEnd(words, environment());
    EXPECT_EQ(copied.status, 69) << copied.errors;
    EXPECT_NE(copied.errors.find("not from " + service().string()), std::string::npos)
        << copied.errors;
}

// The service keeps the owner's document where the owner's programs do: the caller's data
// directory when it is the owner's own. Where it cannot take the caller's, or the caller
// keeps its document elsewhere (a development build's moved metadata directory meets the
// account's service all the same), the client says so naming both metadata directories and
// what set each; a data directory the service cannot write in is reported with its path
// and why, never as an operation that failed.
TEST_F(ServiceBoundary, ADataDirectoryTheServiceCannotShareIsNamedNeverAnOperationThatFailed) {
    install(settings());
    seed();
    const auto standard = metadata();
    struct Case {
        const char* what;
        const char* folder;
        bool usersOwn;
        mode_t mode;
        // Where the program is told to keep its document itself; none: its data directory.
        bool moved;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"another's directory, which the service does not take", "not-theirs", false, 0755, false,
         {"keeps this user's data in " + standard.parent_path().string() +
              " (under this user's home),",
          "this program in " + (root_ / "not-theirs").string() + " (set by XDG_DATA_HOME),"}},
        {"a metadata directory moved by the program's own variable", "moved", true, 0755, true,
         {"keeps this user's data in " + standard.parent_path().string() + " (set by HOME),",
          "this program in " + (root_ / "moved").string() +
              " (set by QUORVANE_METADATA_DIRECTORY),"}},
        {"the owner's own, where nothing can be written", "read-only", true, 0555, false,
         {(root_ / "read-only").string(), "Permission denied"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = root_ / c.folder;
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.usersOwn ? user_->uid() : 0,
                          c.usersOwn ? user_->gid() : 0),
                  0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        std::map<std::string, std::string> extra;
        if (c.moved) {
            dataHome_.reset();
            extra["QUORVANE_METADATA_DIRECTORY"] = folder.string();
        } else {
            dataHome_ = folder;
        }
        for (const pid_t running : services()) {
            ::kill(running, SIGKILL);
        }
        const std::string said = askForRead(extra);
        for (const auto& part : c.said) {
            EXPECT_NE(said.find(part), std::string::npos) << part << " in:\n" << said;
        }
        EXPECT_EQ(said.find("Quorvane operation failed"), std::string::npos) << said;
        EXPECT_EQ(said.find("/proc/self/fd"), std::string::npos) << said;
    }
}

// A copy of the owner's document kept from before a revocation, written back with its
// revocation counter raised to the current one, does not bring the revoked grant back:
// the agent's next read asks the owner again, as it did before the grant.
TEST_F(ServiceBoundary, AKeptDocumentWrittenBackAfterARevocationLeavesTheGrantRevoked) {
    if (!hasStandIn()) {
        GTEST_SKIP() << "this build compiles in no provider stand-in (scripts/test names one)";
    }
    install(settings());
    seed();
    serveRateLimit();
    const nlohmann::json granted = runClient("pair-and-grant");
    ASSERT_TRUE(granted.contains("grantID")) << granted.dump();
    const auto document = metadata() / "metadata.json";
    const std::string kept = apptest::readText(document);
    ASSERT_FALSE(kept.empty());

    const nlohmann::json revoked = runClient("revoke");
    ASSERT_EQ(revoked, nlohmann::json::array({granted.at("grantID")})) << revoked.dump();
    const auto current = MetadataStore(metadata(), 30).load().revocationGeneration;
    ASSERT_GT(current, 0);
    // Put back as any process of the user could, its counter raised to the current one.
    apptest::writeText(document, kept);
    MetadataStore(metadata(), 30).update(
        [&](QuorvaneMetadata& restored) { restored.revocationGeneration = current; });
    chownTree(metadata(), user_->uid(), user_->gid());

    const nlohmann::json asked = runClient("execute");
    EXPECT_EQ(asked.at("result"), "approvalDenied") << asked.dump();
    EXPECT_EQ(asked.at("approvalsAsked"), 1) << "the revoked grant covered the read again";
    EXPECT_EQ(server().requests().size(), 1u);
}

// The owner removed the seeded connection in the window; a process of the owner's that hides
// its executable, as the window does, and calls itself "quorvane" asks the service, as the
// window would, to forget what it verified of it. The audit row the owner reads names that
// process as one that hides its executable, by the name it gave itself: the service reads
// nothing more of it, and does not take it for the window.
TEST_F(ServiceBoundary, AForgetAskedByAProcessThatHidesItsExecutableNamesItAsOne) {
    install(settings());
    seed();
    MetadataStore(metadata(), 30).update([](QuorvaneMetadata& document) {
        std::erase_if(document.bindings,
                      [](const Binding& binding) { return binding.connectionID == fixedID(3); });
        std::erase_if(document.connections,
                      [](const Connection& connection) { return connection.id == fixedID(3); });
    });
    chownTree(metadata(), user_->uid(), user_->gid());

    const nlohmann::json forgot = runClient("forget");
    ASSERT_TRUE(forgot.contains("pid")) << forgot.dump() << apptest::readText(logOf("forget"));
    const auto audit = MetadataStore(metadata(), 30).load().audit;
    std::vector<std::string> rows;
    for (const AuditEvent& event : audit) {
        if (event.operation == "connection.forget") {
            rows.push_back(event.result);
        }
    }
    EXPECT_EQ(rows, std::vector<std::string>{
                        "Asked by process " + std::to_string(forgot.at("pid").get<pid_t>()) +
                        ", which hides its executable and calls itself \u201cquorvane\u201d, "
                        "Quorvane forgot what it had verified of the connection "
                        "\u201Cocto-org\u201D, and no longer keeps a record of it."});
}

// The processes whose program is `executable`, or what was once installed under its name
// and has since been replaced ("... (deleted)"), on the installation folder's own file system.
std::vector<pid_t> processesOnceRunning(const std::filesystem::path& executable) {
    struct stat folder {};
    if (::stat(executable.parent_path().c_str(), &folder) != 0) {
        return {};
    }
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        std::error_code error;
        const auto running = std::filesystem::read_symlink(entry.path() / "exe", error).string();
        if (!error && name.find_first_not_of("0123456789") == std::string::npos &&
            running.rfind(executable.string(), 0) == 0 &&
            apptest::runsFromDevice(static_cast<pid_t>(std::stoi(name)), folder.st_dev)) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

// A process of the owner's opens the installed service before an upgrade (anyone may open
// it) and keeps the descriptor. Once scripts/install-account has put a build in its place,
// the old file is no longer set-user-ID and may not be run at all: an exec through the
// descriptor starts nothing as the account.
TEST_F(ServiceBoundary, AServiceKeptOpenAcrossAnUpgradeRunsNothingAfterwards) {
    install(settings());
    seed();
    const auto opened = root_ / "marks" / "opened";
    const auto go = root_ / "marks" / "go";
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    ASSERT_EQ(::chown(go.c_str(), user_->uid(), user_->gid()), 0);
    // The user's shell keeps the service open on descriptor 3, says so, waits for the
    // word, then runs what it kept.
    auto words = user_->command(
        {"/bin/sh", "-c",
         "exec 3<\"$1\" && : >\"$2\" && read word <\"$3\" && exec /proc/self/fd/3 --detach", "sh",
         service().string(), opened.string(), go.string()});
    words.front() = "/usr/bin/setpriv";
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    const pid_t keeper = apptest::spawn(words.front(), words, environment(), -1, -1, errors[1]);
    ::close(errors[1]);
    ASSERT_TRUE(appears(opened, 30s));
    struct stat before {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(keeper) + "/fd/3").c_str(), &before), 0);
    ASSERT_NE(before.st_mode & S_ISUID, 0u) << "the kept file was not the set-user-ID service";

    // The upgrade, as root runs it: this build's service installed again.
    const Ended upgraded = runToEnd(
        {"/bin/bash", QUORVANE_SOURCE_DIRECTORY "/scripts/install-account", QUORVANE_BUILD_DIRECTORY},
        {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"}, true);
    ASSERT_EQ(upgraded.status, 0) << upgraded.errors;
    struct stat kept {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(keeper) + "/fd/3").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino) << "the descriptor no longer holds the old file";
    EXPECT_EQ(kept.st_mode & 07777, 0u) << "the replaced service kept its mode";
    struct stat now {};
    ASSERT_EQ(::stat(service().c_str(), &now), 0);
    EXPECT_NE(now.st_ino, before.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 04755u);

    for (const pid_t running : processesOnceRunning(service())) {
        ::kill(running, SIGKILL);
    }
    const int word = ::open(go.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(word, 0);
    ASSERT_EQ(::write(word, "go\n", 3), 3);
    ::close(word);
    std::string said;
    char buffer[1024];
    for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(errors[0]);
    EXPECT_NE(apptest::waitFor(keeper, 60s), 0) << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    EXPECT_TRUE(processesOnceRunning(service()).empty()) << "the old service started";
}

// Every file below `root` with its bytes: what a write anywhere in it would change.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        files[entry.path().string()] = entry.is_regular_file() ? apptest::readText(entry.path()) : "";
    }
    return files;
}

// Whether process `pid` still runs (a process that ended, reaped or not, runs nothing).
bool stillRuns(pid_t pid) {
    std::error_code gone;
    (void)std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone);
    return !gone;
}

// An agent of the owner's holds a connection to the installed service, its read waiting at
// the owner's prompt, when scripts/install-account puts this build in place again. Within
// ten seconds no process of the service from before runs: it withdrew the prompt and
// refused that read, saying so, and went; or, stopped so that it could not, it was ended
// (and the read's outcome is unknown to the agent). The agent's next call on the same
// client, and a fresh connection, are served by the service installed now.
TEST_F(ServiceBoundary, AReinstallEndsTheServiceAnAgentHeldAndItsNextCallIsTheNewOnes) {
    install(settings());
    seed();
    struct Case {
        const char* what;
        bool stopped;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"a service that leaves", false, std::string(BrokerContract::serviceLeftMessage)},
        {"a service that cannot", true, QuorvaneError::resultUnknown().errorDescription()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* mark : {"", ".asked", ".go"}) {
            std::error_code ignored;
            std::filesystem::remove(outcomeOf("upgraded").string() + mark, ignored);
        }
        const pid_t client = startClient("upgraded");
        ASSERT_TRUE(appears(outcomeOf("upgraded").string() + ".asked"))
            << apptest::readText(logOf("upgraded"));
        const std::vector<pid_t> before = processesOnceRunning(service());
        ASSERT_EQ(before.size(), 1u);
        if (c.stopped) {
            ASSERT_EQ(::kill(before.front(), SIGSTOP), 0);
        }

        const auto started = std::chrono::steady_clock::now();
        const Ended upgraded =
            runToEnd({"/bin/bash", QUORVANE_SOURCE_DIRECTORY "/scripts/install-account",
                      QUORVANE_BUILD_DIRECTORY},
                     {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"}, true);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(upgraded.status, 0) << upgraded.errors;
        EXPECT_LT(took, 10s);
        EXPECT_FALSE(stillRuns(before.front())) << "the service from before the reinstall runs on";
        if (c.stopped) {
            EXPECT_NE(upgraded.errors.find("ended 1 running service"), std::string::npos)
                << upgraded.errors;
        }
        apptest::writeText(outcomeOf("upgraded").string() + ".go", "");

        const nlohmann::json outcome = finishClient("upgraded", client);
        EXPECT_EQ(outcome.value("first", ""), c.first) << outcome.dump();
        EXPECT_EQ(outcome.value("withdrawn", false), true) << outcome.dump();
        EXPECT_EQ(outcome.value("second", ""), "approvalDenied") << outcome.dump();
        EXPECT_EQ(outcome.value("fresh", ""), "executed") << outcome.dump();
        EXPECT_EQ(outcome.value("approvalsAsked", 0), 2) << outcome.dump();
        EXPECT_EQ(outcome.value("before", 0), before.front()) << outcome.dump();
        const pid_t after = outcome.value("after", 0);
        EXPECT_NE(after, before.front()) << outcome.dump();
        EXPECT_EQ(outcome.value("freshService", 0), after) << outcome.dump();
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(after) + "/exe", error),
                  service())
            << "the service that served afterwards is not the one installed now";
        for (const pid_t running : services()) {
            ::kill(running, SIGKILL);
        }
    }
}

// The agent's approved read is on its way to the provider when scripts/install-account puts
// this build in place again. A stand-in that answers after eight seconds is waited for: the
// service that was running finishes the read before it goes, the reply reaches the agent and
// the receipt says the read ran. One that answers only after the service's leave limit is
// not: the service's own time-out for the provider ends the read, which is the answer the
// agent gets (a read that could not complete: the provider is unavailable) and the receipt
// keeps, and the service goes within its limit rather than being ended. A service stopped
// so that it cannot finish anything is ended at once: the agent is told its read may have
// run, and so is the receipt once the log is opened again.
TEST_F(ServiceBoundary, ACallOnItsWayToTheProviderAcrossAReinstallIsAnsweredOrToldAsPossiblyRun) {
    if (!std::filesystem::exists(apptest::kXvfb) || !std::filesystem::exists(apptest::kXdotool)) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
    }
    if (!hasStandIn()) {
        GTEST_SKIP() << "this build compiles in no provider stand-in (scripts/test names one)";
    }
    apptest::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    install(settings());
    seed();
    // The service's leave limit: as long as one provider request may take, and five seconds.
    const auto leaveLimit =
        std::chrono::duration_cast<std::chrono::seconds>(
            platform::HTTPSConnection::defaultResourceTimeout) + 5s;
    struct Case {
        const char* what;
        std::chrono::seconds replyAfter;
        bool stopped;
        // What the agent is told when its read gets no reply; null when the reply reaches it.
        std::optional<QuorvaneError> told;
        // The receipt as the service left it (absent: still open), and once the log was
        // opened again.
        std::optional<AuditDecision> left;
        AuditDecision receipt;
    };
    const Case cases[] = {
        {"a reply within the leave limit", 8s, false, std::nullopt, AuditDecision::executed,
         AuditDecision::executed},
        {"a reply slower than the leave limit", leaveLimit + 10s, false,
         QuorvaneError::upstreamUnavailable(), AuditDecision::failed, AuditDecision::failed},
        {"a service that cannot finish", 8s, true, QuorvaneError::resultUnknown(), std::nullopt,
         AuditDecision::resultUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stand-in holds its reply back for the case's time, or until the case is over;
        // what it shares with this case outlives both.
        struct Holding {
            std::atomic<int> received = 0;
            std::mutex mutex;
            std::condition_variable released;
            bool over = false;
        };
        const auto holding = std::make_shared<Holding>();
        struct Release {
            std::shared_ptr<Holding> holding;
            ~Release() {
                std::lock_guard guard(holding->mutex);
                holding->over = true;
                holding->released.notify_all();
            }
        } release{holding};
        std::atomic<int>& received = holding->received;
        server().setHandler([holding, after = c.replyAfter](const std::string&) {
            ++holding->received;
            std::unique_lock lock(holding->mutex);
            holding->released.wait_for(lock, after, [&] { return holding->over; });
            return testing::ScriptedReply::http(
                200, {{"Content-Type", "application/json"}},
                R"({"resources":{"core":{"limit":5000,"remaining":4990,"used":10,"reset":1767225600}}})");
        });
        ProgramHost host("/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
                         environment(apptest::displayWithoutBus(display.name())),
                         root_ / "marks" / "stderr");
        ASSERT_TRUE(host.initialize().is_object()) << host.errors();
        apptest::Person person(display.name());
        host.send(seededRateLimitCall());
        ASSERT_TRUE(person.answer("Approve Quorvane action\\?", "", "alt+a")) << host.errors();
        ASSERT_TRUE(person.answer("Quorvane passphrase", kPassphrase, "Return")) << host.errors();
        for (const auto until = std::chrono::steady_clock::now() + 60s;
             received == 0 && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(received, 1) << "the read never reached the provider: " << host.errors();
        const std::vector<pid_t> before = processesOnceRunning(service());
        ASSERT_EQ(before.size(), 1u);
        if (c.stopped) {
            ASSERT_EQ(::kill(before.front(), SIGSTOP), 0);
        }

        const auto started = std::chrono::steady_clock::now();
        const Ended upgraded =
            runToEnd({"/bin/bash", QUORVANE_SOURCE_DIRECTORY "/scripts/install-account",
                      QUORVANE_BUILD_DIRECTORY},
                     {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"}, true);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(upgraded.status, 0) << upgraded.errors;
        EXPECT_FALSE(stillRuns(before.front())) << "the service from before the reinstall runs on";
        const nlohmann::json reply = host.receive(60s);
        ASSERT_TRUE(reply.is_object()) << host.errors();
        EXPECT_EQ(reply.at("result").at("isError"), c.told.has_value()) << reply.dump();
        if (!c.told) {
            EXPECT_GE(took, 4s) << "the service went before its call was answered";
        } else if (c.stopped) {
            EXPECT_LT(took, 10s) << "a stopped service was waited for";
        } else {
            EXPECT_LT(took, leaveLimit) << "the service did not leave within its limit";
        }
        if (c.told) {
            EXPECT_NE(reply.dump().find(c.told->errorDescription()),
                      std::string::npos)
                << reply.dump();
        }
        EXPECT_EQ(host.finish(), 0) << host.errors();
        EXPECT_EQ(received, 1) << "the read went to the provider again";
        // The log as the service left it, read without closing anything: finished when the
        // service ran the read to its end, still open when it could not.
        const auto left = ReceiptStore(metadata(), {}, false).invocations();
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left.back().terminal(), c.left)
            << apptest::readText(metadata() / "receipts.jsonl");
        // The owner's window, as it starts, opens the log again through the service
        // installed now, which closes what was left open as of unknown result.
        const nlohmann::json recovered = runClient("recover");
        EXPECT_TRUE(recovered.contains("records")) << recovered.dump();
        const auto invocations = ReceiptStore(metadata(), {}, false).invocations();
        ASSERT_EQ(invocations.size(), left.size());
        EXPECT_EQ(invocations.back().correlationID, left.back().correlationID);
        EXPECT_EQ(invocations.back().terminal(), c.receipt)
            << apptest::readText(metadata() / "receipts.jsonl");
        for (const pid_t running : services()) {
            ::kill(running, SIGKILL);
        }
    }
}

// The agent puts a directory of its own in the owner's data directory's place while the
// service starts, then puts the owner's back. The service holds the agent's, wherever it
// went, and says where it is now: the owner's fresh connection is refused, naming both
// directories, rather than shown the agent's document; nothing is written in either.
TEST_F(ServiceBoundary, ADataDirectorySwappedInWhileTheServiceStartedIsNamedNotServed) {
    install(settings());
    seed();
    const auto share = dataHome();
    const auto owners = share.parent_path() / "share-kept";
    const auto agents = root_ / "agents-data";
    const auto moved = root_ / "agents-moved";
    std::filesystem::create_directories(agents / std::string(MetadataStore::standardDirectoryName));
    MetadataStore(agents / std::string(MetadataStore::standardDirectoryName), 30)
        .update([](QuorvaneMetadata&) {});
    chownTree(agents, user_->uid(), user_->gid());
    std::filesystem::rename(share, owners);
    std::filesystem::rename(agents, share);
    const Ended started = startService({"/usr/bin/env"});
    ASSERT_EQ(started.status, 0) << started.errors;
    std::filesystem::rename(share, moved);
    std::filesystem::rename(owners, share);
    const auto ownersBefore = filesBelow(share);
    const auto agentsBefore = filesBelow(moved);

    const std::string said = askForRead();
    EXPECT_NE(said.find("keeps this user's data in " + moved.string()), std::string::npos) << said;
    EXPECT_NE(said.find("this program in " + share.string()), std::string::npos) << said;
    EXPECT_EQ(filesBelow(share), ownersBefore) << "the owner's document was written";
    EXPECT_EQ(filesBelow(moved), agentsBefore) << "the agent's document was written";
}

// An agent starts the service with XDG_DATA_HOME a link to the owner's data directory, waits
// until the owner's agent host has connected (the service announced that directory, so the
// host accepted it), then turns the link to a directory of its own. The service keeps
// serving the directory it announced: the owner's document is the one read on that open
// connection, and nothing is read from or written into the agent's.
TEST_F(ServiceBoundary, ADataHomeLinkTurnedAfterTheOwnerConnectedChangesNothing) {
    install(settings());
    dataHome_ = root_ / "owners-data";
    std::filesystem::create_directories(metadata());
    seed();
    // The agent's directory holds a document of its own, with no project or binding in it.
    const auto agents = root_ / "agents-data";
    const auto agentsDocument = agents / std::string(MetadataStore::standardDirectoryName);
    std::filesystem::create_directories(agentsDocument);
    MetadataStore(agentsDocument, 30).update([](QuorvaneMetadata&) {});
    chownTree(root_ / "owners-data", user_->uid(), user_->gid());
    chownTree(agents, user_->uid(), user_->gid());
    const auto link = root_ / "data-link";
    auto pointLink = [&](const std::filesystem::path& target) {
        const auto next = root_ / "data-link.next";
        std::filesystem::create_directory_symlink(target, next);
        ASSERT_EQ(::lchown(next.c_str(), user_->uid(), user_->gid()), 0);
        std::filesystem::rename(next, link);
    };
    pointLink(*dataHome_);

    auto words = user_->command({service().string(), "--detach"});
    words.front() = "/usr/bin/setpriv";
    const Ended started = runToEnd(words, environment({{"XDG_DATA_HOME", link.string()}}));
    ASSERT_EQ(started.status, 0) << started.errors;
    const pid_t held = startClient("held");
    ASSERT_TRUE(appears(outcomeOf("held").string() + ".connected"))
        << apptest::readText(logOf("held"));
    pointLink(agents);
    const auto agentsBefore = filesBelow(agents);
    apptest::writeText(outcomeOf("held").string() + ".go", "");

    const nlohmann::json outcome = finishClient("held", held);
    ASSERT_EQ(outcome.size(), 1u) << outcome.dump();
    EXPECT_EQ(outcome[0].at("result"), "approvalDenied") << outcome.dump();
    EXPECT_EQ(outcome[0].at("approvalsAsked"), 1) << "the owner's binding was not the one read";
    EXPECT_EQ(filesBelow(agents), agentsBefore) << "the service wrote into the agent's directory";
    const auto audit = MetadataStore(metadata(), 30).load().audit;
    EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [](const AuditEvent& event) {
        return event.decision == AuditDecision::denied;
    })) << "the refusal is not recorded in the owner's document";
}

// A figure of process `pid`'s status ("VmHWM:", "VmRSS:"), in KiB; 0 when it cannot be read.
std::uint64_t statusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stoull(line.substr(field.size()));
        }
    }
    return 0;
}

// The same boundary as the owner sees it: the real window, started by the owner's user on a
// display under a window manager, over the installed service.
class ServiceBoundaryOnDisplay : public SeparatedWindowTest {
  protected:
    ServiceBoundaryOnDisplay() : SeparatedWindowTest("service-boundary") { managed_ = true; }

    // `command` run to its end as the owner's user.
    Ended asTheUser(const std::vector<std::string>& command) const {
        auto words = user_->command(command);
        words.front() = "/usr/bin/setpriv";
        return runToEnd(words, environment());
    }
    // The one service of the user's now, once it runs; 0 when there is not exactly one.
    pid_t theService() const {
        std::vector<pid_t> running;
        (void)waitUntil([&] { return (running = services()).size() == 1; }, 30s);
        return running.size() == 1 ? running.front() : 0;
    }
};

// An agent of the owner's replaces the receipt log with a 1 GiB sparse file holding no line
// feed and restarts the service. The window's opening of the log is refused within 5 s
// naming the file, its size and what to do; the service's peak memory stays within 64 MiB
// of what a clean log left it, through the window's own start and reads as well; nothing of
// the log is cut or copied; and the window's Activity page says what is wrong with the log
// and where it is, until the owner moves it aside.
TEST_F(ServiceBoundaryOnDisplay, AHugeReceiptLogIsRefusedAtOnceAndTheActivityPageSaysWhatIsWrong) {
    install(settings());
    seed();
    const Ended started = asTheUser({service().string(), "--detach"});
    ASSERT_EQ(started.status, 0) << started.errors;
    const nlohmann::json clean = runClient("recover");
    ASSERT_TRUE(clean.contains("records")) << clean.dump();
    const pid_t first = theService();
    ASSERT_NE(first, 0);
    const std::uint64_t cleanPeak = statusKilobytes(first, "VmHWM:");
    ASSERT_GT(cleanPeak, 0u);

    // The agent's restart: the service ended as `kill` ends it, the log replaced, the
    // service started again.
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return !stillRuns(first); }, 30s)) << "the service did not end";
    const auto log = metadata() / std::string(ReceiptStore::logFileName);
    const Ended planted = asTheUser(
        {"/bin/sh", "-c", "rm -f -- \"$1\" && exec /usr/bin/truncate -s 1G -- \"$1\"", "sh",
         log.string()});
    ASSERT_EQ(planted.status, 0) << planted.errors;
    constexpr std::uintmax_t gibibyte = std::uintmax_t{1} << 30;
    ASSERT_EQ(std::filesystem::file_size(log), gibibyte);
    const Ended restarted = asTheUser({service().string(), "--detach"});
    ASSERT_EQ(restarted.status, 0) << restarted.errors;
    const pid_t again = theService();
    ASSERT_NE(again, 0);
    const std::uint64_t startResident = statusKilobytes(again, "VmRSS:");

    const nlohmann::json refused = runClient("recover");
    const std::string said = refused.value("refused", "");
    const double took = refused.value("seconds", 1e9);
    EXPECT_LT(took, 5.0) << refused.dump();
    const std::vector<std::string> words = {
        "\"receipts.jsonl\" holds 1073741824 bytes, more than the 268435456 it may hold",
        "Move it out of its folder to keep its receipts"};
    for (const std::string& part : words) {
        EXPECT_NE(said.find(part), std::string::npos) << refused.dump();
    }

    // The window, started as the owner starts it, opens the log through the service and
    // reads it for its Activity page.
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    clickOn("push button", "Projects mode");
    openTheActivitySheet();
    const auto saysWhatIsWrong = [&](const Accessible& item) {
        return item.role == "label" && item.name.find(words.front()) != std::string::npos;
    };
    const auto note = desktop_->waitForOne(saysWhatIsWrong, 30s);
    ASSERT_TRUE(note) << desktop_->describe() << window_->errors();
    EXPECT_NE(note->name.find(words.back()), std::string::npos) << note->name;
    EXPECT_NE(note->name.find("Its folder is " + metadata().string() + "."), std::string::npos)
        << note->name;
    shoot("huge-receipt-log-on-the-activity-page");

    EXPECT_EQ(services(), std::vector<pid_t>{again}) << "the service did not keep running";
    const std::uint64_t peak = statusKilobytes(again, "VmHWM:");
    const std::uint64_t resident = statusKilobytes(again, "VmRSS:");
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, cleanPeak + 64 * 1024)
        << "peak " << peak << " KiB, " << cleanPeak << " KiB with a clean log";
    EXPECT_EQ(std::filesystem::file_size(log), gibibyte);
    EXPECT_FALSE(
        std::filesystem::exists(metadata() / std::string(ReceiptStore::quarantineFileName)));

    // The owner moves it aside: the page no longer says so, and the log opens afresh.
    const Ended moved = asTheUser({"/bin/mv", "--", log.string(),
                                   (metadata() / "receipts-aside.jsonl").string()});
    ASSERT_EQ(moved.status, 0) << moved.errors;
    EXPECT_TRUE(waitUntil([&] { return !desktop_->waitForOne(saysWhatIsWrong, 0ms); }, 30s))
        << desktop_->describe();
    const nlohmann::json mended = runClient("recover");
    EXPECT_TRUE(mended.contains("records")) << mended.dump();
    std::cerr << "a 1 GiB receipt log after a restart: the window's opening of it refused in "
              << took << " s; the service's resident memory " << startResident / 1024
              << " MiB at its start, " << resident / 1024 << " MiB after the refusal and the "
              << "window's reads, peak " << peak / 1024 << " MiB (" << cleanPeak / 1024
              << " MiB with a clean log)\n";
}

// An agent of the owner's fills the owner's receipt log and restarts the service, which runs
// in a memory cgroup of 512 MiB of its own (cgroup v1's memory controller here; the test says
// where the system offers none): with 128 MiB of pending receipts of actions that never
// finished, a day old, and with 255 MiB of megabyte lines only the whole JSON reader decides
// (a negative zero at the end of each), a pending receipt after every tenth. The first call
// after the restart is answered with every receipt counted, and the kernel never ends the
// service for memory. The call waits as long as the service takes, and what the start cost is
// judged against this machine's speed at the same work: the service's processor time for
// each mebibyte of the slow lines against its time for each of ordinary receipts. What the
// window is told when the service takes longer than its client waits is XPCBrokerClientTest's.
TEST_F(ServiceBoundaryOnDisplay, ALogOfPendingReceiptsCostsTheRestartedServiceSecondsNotItsLife) {
    install(settings());
    seed();
    const Ended started = asTheUser({service().string(), "--detach"});
    ASSERT_EQ(started.status, 0) << started.errors;
    ASSERT_TRUE(runClient("recover").contains("records"));
    pid_t running = theService();
    ASSERT_NE(running, 0);

    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    struct Log {
        const char* name;
        // Lays it out; answers the receipts it holds.
        std::function<std::int64_t(const std::filesystem::path&)> plant;
    };
    using quorvane::testing::SlowLines;
    const auto slow = [&](SlowLines shape) {
        return Log{quorvane::testing::nameOf(shape), [=](const std::filesystem::path& log) {
                       const auto planted =
                           quorvane::testing::plantSlowLines(log, shape, 255 * mebibyte, 10);
                       // A padded receipt is a receipt too.
                       return planted.receipts +
                              (shape == SlowLines::megabyteReceipts ? planted.slow : 0);
                   }};
    };
    const Log logs[] = {
        {"128 MiB of pending receipts",
         [&](const std::filesystem::path& log) {
             return quorvane::testing::plantReceiptLog(log, 128 * mebibyte, false).lines;
         }},
        slow(SlowLines::negativeZeros),
        slow(SlowLines::deepNesting),
        slow(SlowLines::longEscapes),
        slow(SlowLines::megabyteLines),
        slow(SlowLines::megabyteReceipts),
    };
    // The processor time the service's start takes for each mebibyte of ordinary receipts (the
    // first log): this machine's speed at the work every start does.
    double ordinaryPerMebibyte = 0;
    for (const Log& each : logs) {
        SCOPED_TRACE(each.name);
        if (stillRuns(running)) {
            ASSERT_EQ(::kill(running, SIGTERM), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return !stillRuns(running); }, 30s)) << "the service did not end";

        quorvane::testing::TemporaryDirectory scratch;
        ::chmod(scratch.path().c_str(), 0755);
        const auto planted = scratch.path() / "receipts.jsonl";
        const std::int64_t receipts = each.plant(planted);
        const double mebibytes = static_cast<double>(std::filesystem::file_size(planted)) / mebibyte;
        ::chmod(planted.c_str(), 0644);
        const auto log = metadata() / std::string(ReceiptStore::logFileName);
        const Ended copied = asTheUser({"/bin/cp", "--", planted.string(), log.string()});
        ASSERT_EQ(copied.status, 0) << copied.errors;

        const Ended restarted = asTheUser({service().string(), "--detach"});
        ASSERT_EQ(restarted.status, 0) << restarted.errors;
        running = theService();
        ASSERT_NE(running, 0);
        quorvane::testing::MemoryGroup group(512 * mebibyte);
        if (group.available()) {
            ASSERT_TRUE(group.add(running));
        } else {
            std::cerr << "no memory cgroup can be made here: the service runs without a limit\n";
        }
        const double processorBefore = quorvane::testing::processorSeconds(running);
        const nlohmann::json recovered =
            runClient("recover-patiently", kPatientRecovery + std::chrono::seconds(30));
        const double took = recovered.value("seconds", 1e9);
        const double processor = quorvane::testing::processorSeconds(running) - processorBefore;
        EXPECT_EQ(recovered.value("records", std::int64_t{0}), receipts) << recovered.dump();
        // Lines only the whole JSON reader decides cost a start no more for each mebibyte
        // than ordinary receipts do (what it reads of them whole is budgeted): within three
        // times that, where reading every such line whole cost five to seven times it.
        const double perMebibyte = processor / mebibytes;
        if (&each == &logs[0]) {
            ordinaryPerMebibyte = perMebibyte;
            ASSERT_GT(ordinaryPerMebibyte, 0) << "the service's processor time could not be read";
        } else {
            EXPECT_LT(perMebibyte, 3 * ordinaryPerMebibyte)
                << processor << " s of processor time for " << mebibytes << " MiB";
        }
        EXPECT_EQ(services(), std::vector<pid_t>{running}) << "the service did not keep running";
        if (group.available()) {
            EXPECT_EQ(group.killedForMemory(), 0u);
        }
        std::cerr << each.name << " (" << receipts << " receipts) after a restart: the first "
                  << "call answered in " << took << " s (" << processor
                  << " s of the service's processor time), the service's peak "
                  << statusKilobytes(running, "VmHWM:") / 1024 << " MiB"
                  << (group.available() ? ", its memory group's " +
                                              std::to_string(group.peakBytes() / mebibyte) +
                                              " MiB of 512"
                                        : std::string())
                  << "\n";
        // Moved out again before the group goes: a group that holds a process cannot be
        // removed.
        if (group.available()) {
            ::kill(running, SIGTERM);
            (void)waitUntil([&] { return !stillRuns(running); }, 30s);
        }
    }
}

}  // namespace service_boundary_tests
}  // namespace quorvane
