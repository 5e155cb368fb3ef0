#include "QuorvaneApp/selfcheck/SignedXPCParityProof.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneApp/entry/QuorvaneEntry.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneBrokerClientTests/FakeBrokerService.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane {
namespace parity_proof_tests {

using apptest::InstalledProgram;
using apptest::ProgramRun;
using json = nlohmann::json;

// Said by the client of a service that runs as the test's own user, as every service here
// does; a service of the system account would say nothing.
const std::string kUnprotected = "quorvane: unprotected: the broker runs as your own user\n";
const std::string kRefused = std::string(SignedXPCParityProof::refusalLine) + "\n";

// A development-signed build whose broker is the service, with `changes` made to it;
// a null value removes the key.
json settingsWith(const std::map<std::string, json>& changes = {}) {
    json settings = InstalledProgram::builtSettings();
    settings["QuorvaneBuildChannel"] = "development-signed";
    settings["QuorvaneBrokerTransport"] = "xpc";
    for (const auto& [key, value] : changes) {
        if (value.is_null()) {
            settings.erase(key);
        } else {
            settings[key] = value;
        }
    }
    return settings;
}

std::filesystem::path fixtureDirectory(const InstalledProgram& installed) {
    return installed.root() / "quorvane-xpc-parity-run";
}

// The installed program's environment with the metadata directory moved to `directory`,
// or left out when it is empty.
std::vector<std::string> environmentFor(const InstalledProgram& installed,
                                        const std::filesystem::path& directory) {
    std::vector<std::string> entries;
    const std::string key = std::string(MetadataStore::directoryOverrideEnvironmentKey) + "=";
    for (auto& entry : installed.environment()) {
        if (entry.rfind(key, 0) != 0) {
            entries.push_back(std::move(entry));
        }
    }
    if (!directory.empty()) {
        entries.push_back(key + directory.string());
    }
    return entries;
}

struct Outcome {
    int status;
    std::string output;
    std::string errors;
};

Outcome prove(const InstalledProgram& installed, const std::filesystem::path& directory,
              std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    ProgramRun run(installed.program(), {installed.program().string(), "--xpc-parity-proof"},
                   environmentFor(installed, directory), installed.root());
    const int status = run.finish(limit);
    return {status, run.output(), run.errors()};
}

bool processRuns(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// The owner's own service beside the proof: the standard metadata directory, under the
// standard names, in the installation's runtime directory; listening once made, when it
// could start.
class OwnersService {
  public:
    explicit OwnersService(const InstalledProgram& installed)
        : service_(installed.program().parent_path() / "quorvane-broker-service"),
          runtime_(installed.runtime() / "quorvane"),
          run_(service_, {service_.string()}, environmentFor(installed, {}), installed.root()) {
        for (int wait = 0; wait < 1000 && !listening(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~OwnersService() { ::kill(run_.pid(), SIGTERM); }

    const std::filesystem::path& runtime() const { return runtime_; }
    bool listening() const {
        return std::filesystem::exists(runtime_ / std::string(BrokerContract::socketName));
    }
    pid_t pid() const { return run_.pid(); }
    std::string errors() const { return run_.errors(); }

  private:
    std::filesystem::path service_;
    std::filesystem::path runtime_;
    ProgramRun run_;
};

// Against the real service, started by the proof's own client under the names of the
// fixture directory, while a service of the owner's own directory keeps serving beside it.
TEST(SignedXPCParityProof, PassesAgainstTheServiceOfItsOwnDirectoryBesideTheOwnersService) {
    InstalledProgram installed(settingsWith(), true);
    const OwnersService owners(installed);
    ASSERT_TRUE(owners.listening()) << owners.errors();
    const auto& runtime = owners.runtime();

    const auto fixture = fixtureDirectory(installed);
    const std::string success = std::string(SignedXPCParityProof::successLine) + "\n";
    // A second run in the same directory replaces the first world and proves again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Outcome outcome = prove(installed, fixture);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(outcome.output, success);
        EXPECT_EQ(outcome.errors, kUnprotected);

        // The service wrote what it served into the fixture: the denied request.
        const QuorvaneMetadata document = MetadataStore(fixture).load();
        ASSERT_EQ(document.projects.size(), 1u);
        EXPECT_EQ(document.projects[0].name, "Synthetic XPC fixture");
        EXPECT_EQ(document.vaultItems.size(), 2u);
        EXPECT_EQ(document.connections.size(), 2u);
        EXPECT_EQ(document.resources.size(), 1u);
        EXPECT_EQ(document.pendingProvisionings.size(), static_cast<std::size_t>(round + 1));
    }

    const auto names = BrokerContract::serviceNames(fixture);
    EXPECT_NE(names, BrokerContract::serviceNames());
    EXPECT_TRUE(std::filesystem::exists(runtime / names.socket));
    // The owner's service was neither reached nor replaced.
    EXPECT_TRUE(processRuns(owners.pid()));
    EXPECT_TRUE(owners.listening());
    const auto ownersDirectory =
        installed.root() / "data" / std::string(MetadataStore::standardDirectoryName);
    EXPECT_TRUE(MetadataStore(ownersDirectory).load().projects.empty());
}

// The environment of `installed` moved to `directory`, less `key`.
std::vector<std::string> without(std::vector<std::string> entries, std::string_view key) {
    const std::string prefix = std::string(key) + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    return entries;
}

// Where the quorvane account exists, a client of root's that names no runtime directory
// of its own reaches the account's service, which serves the owner's own metadata and
// ignores the fixture's. The proof still proves against a service of its own: in root's
// own runtime directory, under the fixture's names, while the owner's service of the
// standard directory keeps serving beside it, and it leaves the account's directory alone.
TEST(SignedXPCParityProof, PassesWhereTheAccountExistsWithNoRuntimeDirectoryNamed) {
    if (::geteuid() != 0 || !platform::ServiceAccount::lookup()) {
        GTEST_SKIP() << "needs root on a computer with the quorvane account, as the test "
                        "command runs";
    }
    InstalledProgram installed(settingsWith(), true);
    const OwnersService owners(installed);
    ASSERT_TRUE(owners.listening()) << owners.errors();
    const auto accountDirectory = platform::ServiceAccount::runtimeDirectory(0);
    const bool accountDirectoryWasThere = std::filesystem::exists(accountDirectory);

    const auto fixture = fixtureDirectory(installed);
    ProgramRun run(installed.program(), {installed.program().string(), "--xpc-parity-proof"},
                   without(environmentFor(installed, fixture),
                           platform::RuntimeDirectory::overrideEnvironmentKey),
                   installed.root());
    EXPECT_EQ(run.finish(std::chrono::seconds(60)), 0) << run.errors();
    EXPECT_EQ(run.output(), std::string(SignedXPCParityProof::successLine) + "\n");
    EXPECT_EQ(run.errors(), kUnprotected);

    EXPECT_EQ(MetadataStore(fixture).load().pendingProvisionings.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(owners.runtime() /
                                        BrokerContract::serviceNames(fixture).socket));
    EXPECT_TRUE(processRuns(owners.pid()));
    EXPECT_TRUE(owners.listening());
    const auto ownersDirectory =
        installed.root() / "data" / std::string(MetadataStore::standardDirectoryName);
    EXPECT_TRUE(MetadataStore(ownersDirectory).load().projects.empty());
    if (!accountDirectoryWasThere) {
        EXPECT_FALSE(std::filesystem::exists(accountDirectory));
    }
}

// Anyone but root, where the account exists, reaches the account's service alone, and the
// proof says so rather than failing against the owner's metadata: nothing written, no
// service started.
TEST(SignedXPCParityProof, RefusesAUserWhoReachesOnlyTheAccountsService) {
    if (::geteuid() != 0 || !platform::ServiceAccount::lookup()) {
        GTEST_SKIP() << "needs root to run the proof as another user, on a computer with the "
                        "quorvane account";
    }
    InstalledProgram installed(settingsWith(), true);
    // The installation, readable by the user the proof runs as.
    for (const auto& path : {installed.root(), installed.root() / "bin"}) {
        ::chmod(path.c_str(), 0755);
    }
    for (const char* file : {"bin/quorvane-bundle.json", "lsan.supp", "asan.supp"}) {
        ::chmod((installed.root() / file).c_str(), 0644);
    }
    const auto fixture = fixtureDirectory(installed);
    const std::string nobody = "65534";
    ProgramRun run("/usr/bin/setpriv",
                   {"setpriv", "--reuid=" + nobody, "--regid=" + nobody, "--clear-groups", "--",
                    installed.program().string(), "--xpc-parity-proof"},
                   environmentFor(installed, fixture), installed.root());
    EXPECT_EQ(run.finish(std::chrono::seconds(60)), 64);
    EXPECT_EQ(run.output(), "");
    EXPECT_EQ(run.errors(), std::string(SignedXPCParityProof::accountServiceRefusal) + "\n");
    EXPECT_FALSE(std::filesystem::exists(fixture));
    EXPECT_TRUE(std::filesystem::is_empty(installed.metadata()));
    EXPECT_FALSE(std::filesystem::exists(installed.runtime() / "quorvane"));
}

TEST(SignedXPCParityProof, RefusesAnythingButAnIsolatedDevelopmentSignedFixture) {
    const std::string unavailable = std::string(QuorvaneEntry::parityProofRefusal) + "\n";
    struct Case {
        std::string name;
        json settings;
        // Relative to the installation; empty: no override.
        std::string directory;
        std::string errors;
    };
    const Case cases[] = {
        {"production", settingsWith({{"QuorvaneBuildChannel", "production-signed"}}),
         "quorvane-xpc-parity-run", unavailable},
        {"no channel", settingsWith({{"QuorvaneBuildChannel", nullptr}}),
         "quorvane-xpc-parity-run", unavailable},
        {"in-process broker", settingsWith({{"QuorvaneBrokerTransport", "in-process"}}),
         "quorvane-xpc-parity-run", kRefused},
        {"no transport", settingsWith({{"QuorvaneBrokerTransport", nullptr}}),
         "quorvane-xpc-parity-run", kRefused},
        {"transport not a text", settingsWith({{"QuorvaneBrokerTransport", json::array({"xpc"})}}),
         "quorvane-xpc-parity-run", kRefused},
        {"no override", settingsWith(), "", kRefused},
        {"another directory", settingsWith(), "parity-run", kRefused},
        {"inside a fixture directory", settingsWith(), "quorvane-xpc-parity-run/inner", kRefused},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        InstalledProgram installed(expected.settings, true);
        const auto directory =
            expected.directory.empty() ? std::filesystem::path() : installed.root() / expected.directory;
        const Outcome outcome = prove(installed, directory);
        EXPECT_EQ(outcome.status, 64);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.errors, expected.errors);
        // Nothing written, no service started.
        EXPECT_FALSE(std::filesystem::exists(fixtureDirectory(installed)));
        EXPECT_TRUE(std::filesystem::is_empty(installed.metadata()));
        EXPECT_FALSE(std::filesystem::exists(installed.runtime() / "quorvane"));
    }
}

// A binding left in the fixture survives the first world, which replaces only its own
// collections, and the last step finds it.
TEST(SignedXPCParityProof, AFixtureThatHeldABindingFailsAtTheLastStep) {
    InstalledProgram installed(settingsWith(), true);
    const auto fixture = fixtureDirectory(installed);
    MetadataStore(fixture).update([](QuorvaneMetadata& document) {
        Binding binding;
        binding.id = UUID::random();
        binding.projectID = UUID::random();
        binding.environmentID = UUID::random();
        binding.connectionID = UUID::random();
        document.bindings.push_back(binding);
    });
    const Outcome outcome = prove(installed, fixture);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, kUnprotected +
                                  "Parity assertion: no unintended authority\n"
                                  "Signed XPC parity FAILED: Quorvane operation failed.\n");
    EXPECT_EQ(MetadataStore(fixture).load().bindings.size(), 1u);
}

// A service that takes the connection and never answers: the mode's watchdog ends it.
TEST(SignedXPCParityProof, AServiceThatNeverAnswersEndsAtTheWatchdog) {
    InstalledProgram installed(settingsWith());
    const auto fixture = fixtureDirectory(installed);
    // The handler holds the one call until released, and the fake must outlive it.
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    clienttest::FakeBrokerService silent(
        [released, returned, calls](const clienttest::Received&, platform::IPCIncomingCall&,
                                    platform::LocalIPCConnection&) {
            ++*calls;
            while (!*released) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            *returned = true;
            return platform::IPCAnswer{};
        },
        installed.runtime() / "quorvane", BrokerContract::serviceNames(fixture).socket);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = prove(installed, fixture, std::chrono::seconds(90));
    const auto took = std::chrono::steady_clock::now() - started;
    *released = true;
    while (*calls > 0 && !*returned) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(outcome.status, 124);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, kUnprotected);
    EXPECT_EQ(*calls, 1);
    EXPECT_GE(took, std::chrono::seconds(59));
    // The first world was written before the first call.
    EXPECT_EQ(MetadataStore(fixture).load().projects.size(), 1u);
}

}  // namespace parity_proof_tests
}  // namespace quorvane
