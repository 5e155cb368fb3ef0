#pragma once

// A broker service world for tests: temporary runtime, metadata and keychain directories
// seeded with one project, environment, verified GitHub connection and binding, a test
// script with the provider's answers, and the real broker service executable started
// over them. The owner types the passphrase at the prompt of the client whose call needs
// it (OwnerAtTheKeyboard).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerService/ServiceComposition.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "Support/ScriptedBrokerService.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/ChildProcess.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/RecordedVerifications.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::servicetest {

using namespace std::chrono_literals;

inline constexpr const char* passphrase = "correct horse battery staple";

// True once `condition` holds, polling for at most `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// A process that has ended but not been reaped (an orphan whose new parent does not
// reap) no longer runs.
inline bool processRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

// The owner at a client's passphrase prompt: types the world's passphrase, a wrong one,
// or cancels, at once or once let go; or holds the prompt open until it is withdrawn and
// then types the passphrase all the same. Keeps the reason of every prompt shown.
class OwnerAtTheKeyboard final : public platform::OwnerPrompt {
  public:
    // `unanswered`: the prompt stays up until its time runs out, and nobody answers it.
    // `hangUp`: the process the prompt is up in ends, answering nothing.
    enum class Typing { passphrase, wrongPassphrase, cancel, untilWithdrawn, unanswered, hangUp };

    explicit OwnerAtTheKeyboard(Typing typing = Typing::passphrase) : typing_(typing) {}

    // Each prompt waits until release() before it answers.
    void holdPrompts() {
        std::lock_guard guard(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

    bool isAvailable() const override { return true; }
    Answer askPassphrase(const std::string& reason) override {
        return askPassphraseUntilWithdrawn(reason, platform::PromptWithdrawal());
    }
    Answer askPassphraseUntilWithdrawn(const std::string& reason,
                                       const platform::PromptWithdrawal& withdrawal) override {
        {
            std::unique_lock lock(mutex_);
            reasons_.push_back(reason);
            actions_.push_back(platform::PromptForOwnerAction::current());
            turns_.push_back(withdrawal.turn());
            changed_.notify_all();
            changed_.wait_for(lock, 30s, [&] { return !held_; });
        }
        Answer answer;
        answer.outcome = Outcome::entered;
        switch (typing_) {
            case Typing::passphrase:
                break;
            case Typing::wrongPassphrase:
                answer.passphrase = platform::SecureBytes(platform::asBytes("not the passphrase"));
                return answer;
            case Typing::cancel:
                answer.outcome = Outcome::cancelled;
                return answer;
            case Typing::unanswered:
                answer.outcome = Outcome::timedOut;
                return answer;
            case Typing::hangUp:
                std::_Exit(0);
            case Typing::untilWithdrawn: {
                const bool withdrawn = withdrawal.waitUntil(std::chrono::steady_clock::now() + 30s);
                std::lock_guard guard(mutex_);
                withdrawals_ += withdrawn ? 1 : 0;
                changed_.notify_all();
                break;
            }
        }
        answer.passphrase = platform::SecureBytes(platform::asBytes(passphrase));
        return answer;
    }

    std::vector<std::string> reasons() const {
        std::lock_guard guard(mutex_);
        return reasons_;
    }
    // The owner action the service named with each prompt, if any.
    std::vector<std::optional<std::string>> actions() const {
        std::lock_guard guard(mutex_);
        return actions_;
    }
    // The turn of the owner's queue each prompt was shown on.
    std::vector<platform::PromptTurn> turns() const {
        std::lock_guard guard(mutex_);
        return turns_;
    }
    bool waitForPrompts(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return reasons_.size() >= count; });
    }
    bool waitForWithdrawals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return withdrawals_ >= count; });
    }

  private:
    const Typing typing_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<std::string> reasons_;
    std::vector<std::optional<std::string>> actions_;
    std::vector<platform::PromptTurn> turns_;
    int withdrawals_ = 0;
};

// The owner at the approval prompt: answers from a script, or holds each prompt open
// until the service withdraws it; and at the passphrase prompt of the same client.
class Owner {
  public:
    bool approves = true;
    bool holdsPrompts = false;
    // Nobody answers the approval before its time runs out: the window's hook says so.
    bool leavesUnanswered = false;
    std::shared_ptr<OwnerAtTheKeyboard> keyboard = std::make_shared<OwnerAtTheKeyboard>();
    // Runs as the owner approves, before the answer goes back.
    std::function<void()> whileApproving;

    // Each approval waits until release() before it answers.
    void holdApprovals() {
        std::lock_guard guard(mutex_);
        held_ = true;
    }
    void releaseApprovals() {
        {
            std::lock_guard guard(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }

    BrokerApprove approve() {
        return [this](const ApprovalDetails& details, const PromptWithdrawal& withdrawal) {
            {
                std::unique_lock lock(mutex_);
                shown_.push_back(details);
                turns_.push_back(withdrawal.turn());
                changed_.notify_all();
                changed_.wait_for(lock, 30s, [&] { return !held_; });
            }
            changed_.notify_all();
            if (whileApproving && approves) {
                whileApproving();
            }
            if (leavesUnanswered) {
                throw OwnerApproval::notAnsweredError();
            }
            if (holdsPrompts) {
                const bool withdrawn = withdrawal.waitUntil(std::chrono::steady_clock::now() + 30s);
                std::lock_guard guard(mutex_);
                withdrawn_ += withdrawn ? 1 : 0;
                changed_.notify_all();
                // What the owner clicks after the prompt was withdrawn reaches nobody.
                return true;
            }
            return approves;
        };
    }
    bool waitForPrompts(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return shown_.size() >= count; });
    }
    bool waitForWithdrawals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return withdrawn_ >= count; });
    }
    std::vector<ApprovalDetails> shown() {
        std::lock_guard guard(mutex_);
        return shown_;
    }
    std::vector<platform::PromptTurn> turns() {
        std::lock_guard guard(mutex_);
        return turns_;
    }

    // What the owner is told of an approved request that did not go through.
    struct Told {
        std::string operation;
        std::string sentence;
        platform::PromptTurn turn;
    };
    // With `holdsNotices`, a notice stays up until releaseNotices() or its withdrawal.
    bool holdsNotices = false;
    // A notice is asked for on a thread of its own, after the call it is about has been
    // answered: it may still be returning when the owner goes, so what it touches is its own.
    BrokerNotice notice() {
        return [notices = notices_, holds = holdsNotices](const ApprovalDetails& details,
                                                          const std::string& sentence,
                                                          const PromptWithdrawal& withdrawal) {
            std::unique_lock lock(notices->mutex);
            notices->told.push_back({details.operation, sentence, withdrawal.turn()});
            notices->changed.notify_all();
            while (holds && !notices->released && !withdrawal.withdrawn()) {
                notices->changed.wait_for(lock, std::chrono::milliseconds(20));
            }
        };
    }
    void releaseNotices() {
        std::lock_guard guard(notices_->mutex);
        notices_->released = true;
        notices_->changed.notify_all();
    }
    std::vector<Told> told() {
        std::lock_guard guard(notices_->mutex);
        return notices_->told;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<ApprovalDetails> shown_;
    std::vector<platform::PromptTurn> turns_;
    struct Notices {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Told> told;
        bool released = false;
    };
    std::shared_ptr<Notices> notices_ = std::make_shared<Notices>();
    int withdrawn_ = 0;
};

class ServiceWorld {
  public:
    // `verifiedAt`: when the fixture's connection was verified, a minute ago unless given;
    // two worlds compared with each other are given one moment, which their records keep.
    explicit ServiceWorld(std::optional<Date> verifiedAt = std::nullopt) {
        std::filesystem::create_directories(metadataDirectory());
        std::filesystem::create_directories(keychainRoot());
        seed(verifiedAt.value_or(platform::SystemClock::shared().now() - std::chrono::seconds(60)));
        script = {
            {"provider",
             {{"github.rate_limit",
               {{"summary", "Rate limit read."}, {"fields", {{"remaining", "4999"}}}}}}},
            {"providerLog", providerLog().string()},
            {"idleSeconds", 30},
        };
    }
    ~ServiceWorld() { stop(); }
    ServiceWorld(const ServiceWorld&) = delete;
    ServiceWorld& operator=(const ServiceWorld&) = delete;

    std::filesystem::path runtimeDirectory() const { return temp_.path() / "run"; }
    std::filesystem::path metadataDirectory() const { return temp_.path() / "metadata"; }
    std::filesystem::path keychainRoot() const { return temp_.path() / "keychain"; }
    std::filesystem::path providerLog() const { return temp_.path() / "provider.log"; }
    std::filesystem::path scriptFile() const { return temp_.path() / "script.json"; }

    // What the service got instead of the outside world; written when it starts.
    nlohmann::json script;

    // The service's environment: this world's directories and script, nothing else.
    std::vector<std::string> environment() {
        writeScript();
        return {
            "QUORVANE_METADATA_DIRECTORY=" + metadataDirectory().string(),
            "QUORVANE_KEYCHAIN_DIRECTORY=" + keychainRoot().string(),
            "QUORVANE_RUNTIME_DIRECTORY=" + runtimeDirectory().string(),
            std::string(BrokerContract::serviceTestScriptEnvironmentKey) + "=" +
                scriptFile().string(),
        };
    }

    // Starts the service executable beside this test binary and waits until it listens.
    // Holding, the connection that found it listening stays open until release(): a test
    // with a short idle limit holds it until its own client is connected, so a slow start
    // of that client is never taken for idleness.
    pid_t start(bool holding = false) {
        const pid_t pid = spawn();
        EXPECT_TRUE(eventually([&] { return listening(holding) || !processRuns(pid); }));
        return pid;
    }
    void release() { held_.reset(); }
    // Starts it without waiting for anything.
    pid_t spawn() {
        const pid_t pid =
            platform::spawnProcess(QUORVANE_SCRIPTED_SERVICE_EXECUTABLE, {}, environment());
        started_.push_back(pid);
        return pid;
    }
    // The exit status of a service this world started, once it ends.
    std::optional<int> exitStatus(pid_t pid) {
        auto status = platform::waitForChild(pid);
        std::erase(started_, pid);
        return status;
    }
    void kill(pid_t pid) {
        ::kill(pid, SIGKILL);
        exitStatus(pid);
    }
    void stop() {
        for (pid_t pid : std::vector<pid_t>(started_)) {
            kill(pid);
        }
    }

    // The names the service of this world's metadata directory goes by.
    BrokerContract::ServiceNames names() const {
        return BrokerContract::serviceNames(metadataDirectory());
    }

    // Both of the service's sockets take connections. The service binds its broker socket
    // before its keychain one, so a world that waited for the first alone could hand a
    // test a service whose keychain socket was not there yet.
    bool listening(bool holding = false) {
        try {
            auto directory = platform::RuntimeDirectory::open(runtimeDirectory());
            std::shared_ptr<platform::LocalIPCConnection> broker;
            for (const auto& name : {names().socket, names().keychainSocket}) {
                auto connection = platform::LocalIPCConnection::connect(
                    directory, name, {}, std::make_shared<platform::WorkerPool>(1, 1));
                if (holding && name == names().socket) {
                    broker = std::move(connection);
                } else {
                    connection->close();
                }
            }
            held_ = std::move(broker);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Where a client finds this world's service; it starts one itself only when told to.
    BrokerServiceEndpoint endpoint(bool startsService = false) {
        BrokerServiceEndpoint endpoint;
        endpoint.runtimeDirectory = runtimeDirectory();
        endpoint.socketName = names().socket;
        endpoint.keychainSocketName = names().keychainSocket;
        endpoint.metadataDirectory = metadataDirectory();
        if (startsService) {
            endpoint.serviceExecutable = QUORVANE_SCRIPTED_SERVICE_EXECUTABLE;
            endpoint.serviceEnvironment = environment();
        }
        return endpoint;
    }

    // The settings the service reads from its environment, for composing the same broker
    // in this process.
    ServiceSettings settings() {
        writeScript();
        ServiceSettings settings;
        settings.runtimeDirectory = runtimeDirectory();
        settings.metadataDirectory = metadataDirectory();
        settings.keychainRoot = keychainRoot();
        settings.script = readServiceTestScript(scriptFile());
        return settings;
    }

    std::vector<std::string> providerCalls() const {
        std::vector<std::string> lines;
        std::ifstream log(providerLog());
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    const brokertest::BrokerWorld& fixture() const { return fixture_; }

    // The passphrase prompt's lines naming the world's credential, as the service's own
    // record of it reads.
    std::string credentialLines() {
        const KeychainVerifiedCredentials records(
            std::string(KeychainVault::service), KeychainAccessGroup::current(),
            std::make_shared<platform::Keychain>(keychainRoot(), nullptr));
        return brokertest::recordedCredentialLines(
            records.record(brokertest::BrokerWorld::account), "GitHub");
    }

  private:
    void writeScript() { std::ofstream(scriptFile(), std::ios::trunc) << script.dump(); }

    // The fixture's document, verified just now, its credential in this world's keychain
    // behind the owner's passphrase, and what the service recorded of that verification.
    void seed(Date verifiedAt) {
        const QuorvaneMetadata seeded =
            MetadataStore(metadataDirectory()).update([&](QuorvaneMetadata& document) {
                fixture_.seed(document);
                for (auto& connection : document.connections) {
                    connection.lastVerifiedAt = verifiedAt;
                    connection.verification->verifiedAt = verifiedAt;
                }
            });
        auto keyring = std::make_shared<platform::OwnerKeyring>(
            keychainRoot(), std::make_shared<platform::UnavailableOwnerPrompt>(),
            platform::PasswordHashLimits::minimum());
        ASSERT_EQ(keyring->setPassphrase(platform::asBytes(passphrase)),
                  platform::KeychainStatus::success);
        auto keychain = std::make_shared<platform::Keychain>(keychainRoot(), keyring);
        KeychainVault(KeychainAccessGroup::current(), keychain)
            .save(platform::asBytes(brokertest::BrokerWorld::credential),
                  brokertest::BrokerWorld::account);
        testing::recordVerifications(
            KeychainVerifiedCredentials(std::string(KeychainVault::service),
                                        KeychainAccessGroup::current(), keychain),
            seeded, [](const std::string& account) -> std::optional<std::string> {
                if (account == brokertest::BrokerWorld::account) {
                    return brokertest::BrokerWorld::credential;
                }
                return std::nullopt;
            });
    }

    testing::TemporaryDirectory temp_;
    std::shared_ptr<platform::LocalIPCConnection> held_;
    brokertest::BrokerWorld fixture_;
    std::vector<pid_t> started_;
};

// How many rate-limit checks the world's service recorded with each decision and result.
inline std::map<std::pair<AuditDecision, std::string>, int> recordedRateLimitChecks(
    ServiceWorld& world) {
    std::map<std::pair<AuditDecision, std::string>, int> recorded;
    for (const auto& event : MetadataStore(world.metadataDirectory()).load().audit) {
        if (event.operation == "github.rate_limit") {
            ++recorded[{event.decision, event.result}];
        }
    }
    return recorded;
}

}  // namespace quorvane::servicetest
