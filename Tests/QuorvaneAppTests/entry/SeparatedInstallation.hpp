#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/ElfImage.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/KeychainStorage.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "QuorvaneProviders/transport/FixedTransportConfiguration.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/RecordedVerifications.hpp"
#include "Support/Processes.hpp"
#include "Support/SystemTools.hpp"
#include "Support/TLSTestServer.hpp"

// The installation the separation tests run against: the broker service installed
// set-user-ID to the quorvane account, the program beside its settings in a folder of
// root's, an ordinary user made for the test, and the provider's stand-in where the build
// reaches it. The tests that start the window as that user share it.
namespace quorvane {
namespace service_account_tests {

using json = nlohmann::json;
using platform::ServiceAccount;
using quorvane::testing::MetadataDocumentBuilder;
using namespace std::chrono_literals;

inline const std::string kPassphrase = "correct horse battery staple";
inline const std::string kCredential = "ghp_canaryCANARY0123456789abcdefCANARY";
inline const std::string kAccount = "quorvane.item.github";
inline const std::string kProviderHost = "api.github.com";

using testing::fixedID;

// The agent's MCP call for GitHub's rate limit through the binding seed() makes.
inline json seededRateLimitCall() {
    return {{"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "tools/call"},
            {"params",
             {{"name", "quorvane_execute"},
              {"arguments",
               {{"project_id", fixedID(1).toString()},
                {"environment_id", fixedID(2).toString()},
                {"binding_id", fixedID(5).toString()},
                {"operation", "github.rate_limit"}}}}}};
}

inline constexpr const char* kUseradd = "/usr/sbin/useradd";
inline constexpr const char* kUserdel = "/usr/sbin/userdel";

// The user database's tools, run as root: by absolute path on a fixed environment.
inline bool runQuietly(const std::string& tool, const std::vector<std::string>& arguments) {
    return testing::runTool(tool, arguments).succeeded();
}

inline void chownTree(const std::filesystem::path& root, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0) << root;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
    }
}

// Runs `step` with `uid` and `gid` as its file user, on a thread of its own (a file user is a
// thread's, not the process's): it opens and writes the files of another user's process as
// that user, and that process, which may be working in them meanwhile, never finds them
// another user's, as it would while they were handed to the test and back.
inline void withFileUser(uid_t uid, gid_t gid, const std::function<void()>& step) {
    std::exception_ptr failed;
    std::thread worker([&] {
        ::setfsgid(gid);
        ::setfsuid(uid);
        // Asked with an id the kernel cannot take, each answers the current one.
        if (::setfsuid(static_cast<uid_t>(-1)) != static_cast<int>(uid) ||
            ::setfsgid(static_cast<gid_t>(-1)) != static_cast<int>(gid)) {
            ADD_FAILURE() << "the step could not take uid " << uid << " as its file user";
            return;
        }
        try {
            step();
        } catch (...) {
            failed = std::current_exception();
        }
    });
    worker.join();
    if (failed) {
        std::rethrow_exception(failed);
    }
}

// Copies a program or module of the build into `folder` (never linked: a change of owner or
// mode would change the build's own file), and beside it every library of the build it
// loads, which the build's programs find beside themselves. What another user runs then
// needs nothing of the checkout or the build tree, which that user may not be able to
// enter (a home directory of mode 0700).
inline void placeWithItsLibraries(const std::filesystem::path& file,
                                  const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
    ::chmod((folder / file.filename()).c_str(), 0755);
    for (const auto& name : apptest::ElfImage(file).needed()) {
        const auto beside = file.parent_path() / name;
        if (fs::exists(beside) && !fs::exists(folder / name)) {
            placeWithItsLibraries(beside, folder);
        }
    }
}

// A set-user-ID service about to be replaced or removed: its bit and every permission go
// first, so a descriptor anyone kept of it runs nothing; then, with `remove`, the file.
inline void retireService(const std::filesystem::path& service, bool remove = true) {
    struct stat info {};
    if (::lstat(service.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        ::chmod(service.c_str(), 0);
    }
    if (remove) {
        std::error_code ignored;
        std::filesystem::remove(service, ignored);
    }
}

// An ordinary user of this machine, made for one test and removed after it, with a name
// and IDs no other user, group or process has: what an earlier test left behind, under a
// user of its own, cannot meet this one. Its entry's comment names the test process that
// made it, so one whose process ended without removing it (a run cut short) is known for
// a leftover and removed by the next.
class ThrowawayUser {
  public:
    static constexpr const char* kMark = "quorvane test user, process ";

    // `home` is the user's home directory in the user database (not made here): the
    // service under its account finds the owner's data below it, whatever a caller says.
    explicit ThrowawayUser(const std::filesystem::path& home) {
        removeLeftoversOfEndedRuns();
        for (int attempt = 0; attempt < 64 && !made_; ++attempt) {
            const uid_t id = unusedIdentity();
            name_ = "qvtest" + std::to_string(::getpid()) + "-" + std::to_string(++madeHere());
            made_ = id != 0 &&
                    runQuietly(kUseradd, {"--user-group", "--no-create-home", "--home-dir",
                                          home.string(), "--shell", "/usr/sbin/nologin", "--uid",
                                          std::to_string(id), "--comment",
                                          kMark + std::to_string(::getpid()), name_});
        }
        if (const passwd* entry = made_ ? ::getpwnam(name_.c_str()) : nullptr) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
        } else {
            made_ = false;
        }
    }
    // Ends what still runs as the user and removes it; a test whose user had something
    // running fails, naming it (the fixture ends what it knows it started first).
    ~ThrowawayUser() {
        if (!made_) {
            return;
        }
        const auto left = remove();
        EXPECT_TRUE(left.running.empty())
            << "still running as the test's user " << name_
            << " when it was removed (ended then): " << testing::describe(left.running);
        EXPECT_TRUE(left.problem.empty()) << left.problem;
    }
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    bool made() const { return made_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::string& name() const { return name_; }

    // `command` run as this user alone, through setpriv.
    std::vector<std::string> command(std::vector<std::string> command) const {
        std::vector<std::string> words = {"setpriv", "--reuid=" + std::to_string(uid_),
                                          "--regid=" + std::to_string(gid_), "--clear-groups",
                                          "--"};
        words.insert(words.end(), command.begin(), command.end());
        return words;
    }

    // What removing a user found: the processes that still ran as it (by real, effective
    // or saved ID) and were ended first, and what kept it from going, if anything did.
    struct Removal {
        std::vector<testing::RunningProcess> running;
        std::string problem;
    };

    // Ends every process of the user and waits for them, then removes the user and its
    // group, and checks that both are gone. Once only: later calls find nothing to do.
    Removal remove() {
        Removal removal;
        if (!made_) {
            return removal;
        }
        made_ = false;
        removal.running = processesOf(uid_);
        removal.problem = removeUser(name_, uid_, gid_);
        return removal;
    }

  private:
    static int& madeHere() {
        static int count = 0;
        return count;
    }

    static std::vector<testing::RunningProcess> processesOf(uid_t uid) {
        return testing::runningProcesses(
            [uid](const testing::RunningProcess& process) { return process.runsAs(uid); });
    }

    // Ends the user's processes, removes the user, and says what went wrong, if anything.
    static std::string removeUser(const std::string& name, uid_t uid, gid_t gid) {
        const bool ended = testing::endProcesses(
            [uid](const testing::RunningProcess& process) { return process.runsAs(uid); });
        if (!ended) {
            return "these processes of " + name + " could not be ended: " +
                   testing::describe(processesOf(uid));
        }
        if (!runQuietly(kUserdel, {name})) {
            return "userdel could not remove the test's user " + name;
        }
        if (::getpwnam(name.c_str()) != nullptr || ::getpwuid(uid) != nullptr) {
            return "the test's user " + name + " is still in the user database";
        }
        if (::getgrnam(name.c_str()) != nullptr || ::getgrgid(gid) != nullptr) {
            return "the test's group " + name + " is still in the group database";
        }
        return {};
    }

    // A user ID in a range of its own that no user, group or running process has yet,
    // started from a place this process and its count pick so that test processes running
    // side by side rarely try the same one; 0 when none is found.
    static uid_t unusedIdentity() {
        constexpr uid_t first = 30000;
        constexpr uid_t count = 29000;
        const auto running = testing::runningProcesses();
        uid_t candidate = first + static_cast<uid_t>((::getpid() * 61 + madeHere() * 7) % count);
        for (uid_t tried = 0; tried < count; ++tried, candidate = first + (candidate - first + 1) % count) {
            if (::getpwuid(candidate) != nullptr || ::getgrgid(candidate) != nullptr) {
                continue;
            }
            const bool busy = std::any_of(running.begin(), running.end(), [&](const auto& process) {
                return process.runsAs(candidate);
            });
            if (!busy) {
                return candidate;
            }
        }
        return 0;
    }

    // The users an earlier test process made and did not remove: their process has ended.
    static void removeLeftoversOfEndedRuns() {
        struct Leftover {
            std::string name;
            uid_t uid;
            gid_t gid;
        };
        std::vector<Leftover> leftovers;
        ::setpwent();
        while (const passwd* entry = ::getpwent()) {
            const std::string comment = entry->pw_gecos != nullptr ? entry->pw_gecos : "";
            const std::string name = entry->pw_name;
            // This fixture's users, and the link handler script test's.
            if ((name.rfind("qvtest", 0) != 0 && name.rfind("qvlink", 0) != 0) ||
                comment.rfind(kMark, 0) != 0) {
                continue;
            }
            const std::string maker = comment.substr(std::string(kMark).size());
            if (maker.empty() || maker.find_first_not_of("0123456789") != std::string::npos ||
                maker.size() > 9) {
                continue;
            }
            const pid_t pid = static_cast<pid_t>(std::stol(maker));
            if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
                leftovers.push_back({name, entry->pw_uid, entry->pw_gid});
            }
        }
        ::endpwent();
        for (const auto& leftover : leftovers) {
            (void)removeUser(leftover.name, leftover.uid, leftover.gid);
        }
    }

    std::string name_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Where a set-user-ID program may run: a temporary directory on a file system that honours
// the bit, searchable by the test's user.
inline std::filesystem::path suidCapableTemporary() {
    for (const char* base : {"/var/tmp", "/tmp"}) {
        struct statvfs info {};
        if (::statvfs(base, &info) == 0 && (info.f_flag & ST_NOSUID) == 0) {
            std::string pattern = std::string(base) + "/quorvane-account-test-XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) {
                ::chmod(pattern.c_str(), 0755);
                return pattern;
            }
        }
    }
    return {};
}

// Where the build's service, started set-user-ID, reaches its provider stand-in: compiled
// in, since such a start reads no settings file. Absent in a build that names none.
struct StandIn {
    std::uint16_t port = 0;
    std::filesystem::path authorityFile;

    static std::optional<StandIn> compiled() {
        const auto value = platform::BundleSettings::fromJSON(platform::BundleSettings::compiled())
                               .infoValue(FixedTransportConfiguration::settingKey);
        if (!value || !value->is_object() || !value->contains("connectionOverrides") ||
            !value->contains("certificateAuthorityFile")) {
            return std::nullopt;
        }
        for (const auto& entry : value->at("connectionOverrides")) {
            if (entry.value("host", "") == kProviderHost) {
                return StandIn{entry.at("port").get<std::uint16_t>(),
                               value->at("certificateAuthorityFile").get<std::string>()};
            }
        }
        return std::nullopt;
    }
};

// The installation under test: `quorvane`, its dialog module and settings in a folder of
// root's, and the broker service copied (never linked: the bit and the owner would change
// the build's own file) where the build's clients look for it, owned by the account and
// set-user-ID to it; the owner's home and directories belong to the user. The installed
// service, its folder and the stand-in's port are the build's own, one for all tests in a
// namespace, so the tests of this fixture there take turns.
class SeparatedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "making a user and installing a set-user-ID service needs root; the "
                            "test command runs as root in CI";
        }
        // The shards share the machine's own installation folder and loopback with every
        // group's namespace: a test of this fixture there would meet the other groups'.
        ASSERT_EQ(std::getenv("GTEST_TOTAL_SHARDS"), nullptr)
            << "a test of the separated fixture runs in a shard: name its suite in one of the "
               "groups of Tests/QuorvaneAppTests/CMakeLists.txt that take turns";
        account_ = ServiceAccount::lookup();
        ASSERT_TRUE(account_) << "there is no quorvane account: scripts/setup creates it";
        // The lock lies in the installation folder the tests share: where a group of them
        // runs with a folder of its own (a namespace of its own), it takes turns only with
        // the tests of its group.
        const auto folder = ServiceAccount::installDirectory();
        std::filesystem::create_directories(folder);
        turn_ = ::open((folder / ".separated-tests.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                       0600);
        ASSERT_GE(turn_, 0);
        ASSERT_EQ(::flock(turn_, LOCK_EX), 0);
        root_ = suidCapableTemporary();
        ASSERT_FALSE(root_.empty()) << "no temporary directory honours set-user-ID programs";
        // What the user's programs start in: ctest's folder lies in the build tree, which
        // the user may not be able to enter.
        testsFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        user_ = std::make_unique<ThrowawayUser>(home());
        ASSERT_TRUE(user_->made()) << "useradd could not make the test's user";
        removeServiceDirectories();
        for (const char* name : {"bin", "home", "config", "run", "marks", "decoy"}) {
            std::filesystem::create_directories(root_ / name);
        }
        std::filesystem::create_directories(metadata());
        ::chmod((root_ / "run").c_str(), 0700);
        apptest::writeText(root_ / "lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
        apptest::writeText(root_ / "asan.supp", "interceptor_via_lib:libxkbcommon-x11.so\n");
        standIn_ = StandIn::compiled();
        if (standIn_) {
            server_.emplace(authority_, std::vector<std::string>{kProviderHost}, standIn_->port);
        }
    }

    void TearDown() override {
        // The services the user's programs started wait a minute for another client; they
        // are ended here, and anything else still running as the user fails the test when
        // the user is removed.
        if (user_ && account_) {
            EXPECT_TRUE(testing::endProcesses([&](const testing::RunningProcess& process) {
                // The service keeps the account as its effective or (once it took its
                // owner's identity) its saved user.
                return process.real == user_->uid() &&
                       (process.effective == account_->uid || process.saved == account_->uid);
            })) << "the user's services could not be ended";
        }
        removeServiceDirectories();
        std::error_code ignored;
        retireService(service());
        if (standIn_) {
            std::filesystem::remove(standIn_->authorityFile, ignored);
        }
        if (!testsFolder_.empty()) {
            std::filesystem::current_path(testsFolder_, ignored);
        }
        user_.reset();
        if (!root_.empty()) {
            std::filesystem::remove_all(root_, ignored);
        }
        server_.reset();
        if (turn_ >= 0) {
            ::close(turn_);
        }
    }

    // The tests that need the provider's stand-in skip without it.
    bool hasStandIn() const { return standIn_.has_value(); }

    // Copies the programs in; the owner's directories then belong to the user, the service
    // to the account, in a folder of root's; the stand-in's authority goes where the build
    // says.
    void install(const json& settings) {
        namespace fs = std::filesystem;
        placeWithItsLibraries(QUORVANE_EXECUTABLE, root_ / "bin");
        placeWithItsLibraries(QUORVANE_DIALOG_MODULE, root_ / "bin");
        apptest::writeText(root_ / "bin" / "quorvane-bundle.json", settings.dump(2));
        chownTree(root_, user_->uid(), user_->gid());
        ASSERT_EQ(::chown((root_ / "bin").c_str(), 0, 0), 0);
        const auto folder = ServiceAccount::installDirectory();
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        // The roots of this folder's service, as scripts/install-account makes them.
        makeAccountRoots(ServiceAccount::dataRoot(), ServiceAccount::runtimeRoot());
        // As scripts/install-account does it: the new one made beside, the old one's bit and
        // permissions taken away, then the new renamed over it.
        const auto staged = folder / ".quorvane-broker-service.new";
        retireService(staged);
        fs::copy_file(QUORVANE_BROKER_SERVICE_EXECUTABLE, staged);
        ASSERT_EQ(::chown(staged.c_str(), account_->uid, account_->gid), 0);
        ASSERT_EQ(::chmod(staged.c_str(), 04755), 0);
        retireService(service(), false);
        fs::rename(staged, service());
        if (standIn_) {
            fs::copy_file(authority_.certificateFile(), standIn_->authorityFile,
                          fs::copy_options::overwrite_existing);
            ::chmod(standIn_->authorityFile.c_str(), 0644);
        }
    }

    // The roots of a folder's service: its keychains' (the account's alone) and its
    // sockets' (the account's, searchable by all).
    void makeAccountRoots(const std::filesystem::path& data,
                          const std::filesystem::path& runtime) const {
        for (const auto& [root, mode] : {std::pair{data, 0700}, std::pair{runtime, 0755}}) {
            std::filesystem::create_directories(root);
            ASSERT_EQ(::chown(root.c_str(), account_->uid, account_->gid), 0) << root;
            ASSERT_EQ(::chmod(root.c_str(), static_cast<mode_t>(mode)), 0) << root;
        }
    }

    // The settings of the programs the user starts. Their provider connection points at a
    // server of its own, which only a service that read this file would reach.
    json settings() const {
        json made = apptest::InstalledProgram::builtSettings();
        made["QuorvaneBrokerTransport"] = "xpc";
        made[std::string(FixedTransportConfiguration::settingKey)] = {
            {"connectionOverrides",
             {{{"host", kProviderHost}, {"address", "127.0.0.1"}, {"port", rogue_.port()}}}},
            {"certificateAuthorityFile", authority_.certificateFile().string()}};
        return made;
    }

    testing::TLSTestServer& server() { return *server_; }
    // The stand-in answers GitHub's rate limit to a request that names its agent.
    void serveRateLimit() {
        server().setHandler(testing::refusingRequestsWithoutUserAgent(testing::ScriptedReply::http(
            200, {{"Content-Type", "application/json"}},
            R"({"resources":{"core":{"limit":5000,"remaining":4990,"used":10,"reset":1767225600}}})")));
    }

    // Runs the client half of a test (a SeparatedClient test of this binary, copied beside
    // the programs) as the user for `role`, and returns the outcome it wrote; `limit` bounds
    // a client that hangs.
    json runClient(const std::string& role, std::chrono::seconds limit = std::chrono::seconds(120)) {
        return finishClient(role, startClient(role), limit);
    }

    // The same in two steps, for a test that acts while the client runs: the client's
    // process, then, once it ended, its outcome. Its outcome's path is outcomeOf(role).
    pid_t startClient(const std::string& role, std::map<std::string, std::string> extra = {}) {
        const auto client = root_ / "bin" / "QuorvaneAppTests";
        if (!std::filesystem::exists(client)) {
            placeWithItsLibraries(std::filesystem::read_symlink("/proc/self/exe"), root_ / "bin");
        }
        chownTree(root_ / "marks", user_->uid(), user_->gid());
        // A shell of the user's starts it, so the agent host the service reads is the
        // user's, the same one every time.
        const std::string command = "'" + client.string() +
                                    "' --gtest_filter=SeparatedClient.* >'" +
                                    logOf(role).string() + "' 2>&1; exit $?";
        extra["QUORVANE_SEPARATED_CLIENT"] = role;
        extra["QUORVANE_SEPARATED_OUTCOME"] = outcomeOf(role).string();
        return apptest::spawn("/usr/bin/setpriv", user_->command({"/bin/sh", "-c", command}),
                              environment(std::move(extra)), -1, -1, -1);
    }
    json finishClient(const std::string& role, pid_t pid,
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
        EXPECT_EQ(apptest::waitFor(pid, limit), 0) << apptest::readText(logOf(role));
        const auto parsed = platform::parseJSON(apptest::readText(outcomeOf(role)));
        return parsed ? *parsed : json();
    }
    // A client started with startClient that runs until its outcome's path with ".go"
    // appended appears: told so however the test ends, and waited for unless `finished`,
    // so that it never outlives the test.
    struct StoppingClient {
        std::string mark;
        pid_t pid;
        bool finished = false;
        ~StoppingClient() {
            apptest::writeText(mark, "");
            if (!finished) {
                (void)apptest::waitFor(pid, std::chrono::seconds(60));
            }
        }
    };
    std::filesystem::path stopMarkOf(const std::string& role) const {
        return outcomeOf(role).string() + ".go";
    }

    std::filesystem::path outcomeOf(const std::string& role) const {
        return root_ / "marks" / (role + ".json");
    }
    std::filesystem::path logOf(const std::string& role) const {
        return root_ / "marks" / (role + ".log");
    }

    // Every file of the owner's keychain under the account but the ones that count and
    // lock: what a write would change. A write in progress is not one of them: its
    // temporary is renamed into place (or swept) by the time the write ends, and it may go
    // while the folder is listed, as may a file a write replaces.
    std::map<std::string, std::string> keychainFiles() const {
        namespace storage = platform::keychain_storage;
        std::map<std::string, std::string> files;
        std::error_code failed;
        for (std::filesystem::recursive_directory_iterator entry(
                 ServiceAccount::keychainRoot(user_->uid()), failed),
             end;
             !failed && entry != end; entry.increment(failed)) {
            const auto name = entry->path().filename().string();
            const bool temporary = name.starts_with(storage::temporaryPrefix) &&
                                   name.ends_with(storage::temporarySuffix);
            std::error_code gone;
            if (entry->is_regular_file(gone) && !temporary && !name.ends_with(".lock") &&
                name != "passphrase-attempts") {
                files[entry->path().string()] = apptest::readText(entry->path());
            }
        }
        return files;
    }

    std::filesystem::path program() const { return root_ / "bin" / "quorvane"; }
    std::filesystem::path service() const { return ServiceAccount::installedService(); }
    std::filesystem::path home() const { return root_ / "home"; }
    // Where the owner's programs keep their data: HOME's .local/share, or the directory a
    // test names in their XDG_DATA_HOME.
    std::filesystem::path dataHome() const {
        return dataHome_.value_or(home() / ".local" / "share");
    }
    std::filesystem::path metadata() const {
        return dataHome() / std::string(MetadataStore::standardDirectoryName);
    }
    std::filesystem::path dataDirectory() const {
        return ServiceAccount::dataDirectory(user_->uid());
    }
    std::filesystem::path socketDirectory() const {
        return ServiceAccount::runtimeDirectory(user_->uid());
    }

    // The user's environment: its own directories, and none of the overrides that would
    // move the service: the account's layout is where the client looks.
    std::vector<std::string> environment(std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> values = {
            {"HOME", home().string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            {"LSAN_OPTIONS",
             "suppressions=" + (root_ / "lsan.supp").string() + ":print_suppressions=0"},
            {"ASAN_OPTIONS", "suppressions=" + (root_ / "asan.supp").string()},
        };
        if (const char* value = std::getenv("UBSAN_OPTIONS")) {
            values["UBSAN_OPTIONS"] = value;
        }
        if (dataHome_) {
            values["XDG_DATA_HOME"] = dataHome_->string();
        }
        for (auto& [key, value] : extra) {
            values[key] = value;
        }
        std::vector<std::string> entries;
        for (const auto& [key, value] : values) {
            entries.push_back(key + "=" + value);
        }
        return entries;
    }

    // The owner's credential in the service's keychain behind the passphrase, a verified
    // GitHub connection and binding in the owner's document, and what the service recorded
    // of that verification.
    void seed() {
        sealCredential(ServiceAccount::keychainRoot(user_->uid()), kCredential);

        const Date now = platform::SystemClock::shared().now();
        const QuorvaneMetadata seeded =
            MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
                MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, kAccount).appendTo(document);
                // The same token may be handed to a command of the project's as GITHUB_TOKEN.
                document.runtimeInjectionAuthorizations.push_back(
                    {fixedID(7), fixedID(4), fixedID(1), fixedID(2), "GITHUB_TOKEN", now});
            });
        chownTree(metadata(), user_->uid(), user_->gid());
        recordVerifications(seeded, {{kAccount, kCredential}});
    }

    // What the service records when it verifies a connection, for each verified connection
    // of `document` whose value `values` holds by keychain account: as if the service had
    // verified it.
    void recordVerifications(const QuorvaneMetadata& document,
                             const std::map<std::string, std::string>& values) {
        const auto keychainRoot = ServiceAccount::keychainRoot(user_->uid());
        // The keychain opens only for the account that owns it: the test's, while it writes.
        chownTree(keychainRoot.parent_path(), ::getuid(), ::getgid());
        testing::recordVerifications(
            KeychainVerifiedCredentials(std::string(KeychainVault::service), accessGroup(),
                                        std::make_shared<platform::Keychain>(keychainRoot, nullptr)),
            document, [&](const std::string& account) -> std::optional<std::string> {
                const auto found = values.find(account);
                return found == values.end() ? std::nullopt
                                             : std::optional<std::string>(found->second);
            });
        chownTree(keychainRoot.parent_path(), account_->uid, account_->gid);
    }

    // The keychain access group the installed programs decide on.
    KeychainAccessGroup::LaunchDecision accessGroup() const {
        const auto bundle = platform::BundleSettings::fromJSON(settings());
        return KeychainAccessGroup::decide(
            KeychainAccessGroup::declaration(bundle),
            KeychainAccessGroup::posture(bundle.signingInformation().value_or(nullptr)),
            KeychainAccessGroup::developerOverrideIsCompiledIn);
    }

    // A keychain at `keychainRoot` (in an owner's directory under the account) with the
    // owner's passphrase and `value` sealed under it as the GitHub credential, the account's;
    // or each of `values` under its keychain account.
    void sealCredential(const std::filesystem::path& keychainRoot, const std::string& value) {
        sealCredentials(keychainRoot, {{kAccount, value}});
    }
    void sealCredentials(const std::filesystem::path& keychainRoot,
                         const std::map<std::string, std::string>& values) {
        const auto directory = keychainRoot.parent_path();
        std::filesystem::create_directories(keychainRoot);
        ::chmod(directory.c_str(), 0700);
        ::chmod(keychainRoot.c_str(), 0700);
        auto keyring = std::make_shared<platform::OwnerKeyring>(
            keychainRoot, nullptr, platform::PasswordHashLimits::minimum());
        ASSERT_EQ(keyring->setPassphrase(platform::asBytes(kPassphrase)),
                  platform::KeychainStatus::success);
        auto keychain = std::make_shared<platform::Keychain>(keychainRoot, keyring);
        for (const auto& [account, value] : values) {
            KeychainVault(accessGroup(), keychain).save(platform::asBytes(value), account);
        }
        chownTree(directory, account_->uid, account_->gid);
    }

    // The services running the installed executable.
    // The services of this test's user: the processes running the installed service whose
    // real user is the owner's. Another group's tests, in a namespace of their own, run a
    // service of the same path for users of their own.
    std::vector<pid_t> services() const {
        if (root_.empty() || !user_) {
            return {};
        }
        std::vector<pid_t> found = apptest::processesRunning(service());
        std::erase_if(found, [&](pid_t process) { return realUserOf(process) != user_->uid(); });
        return found;
    }

    // The real user of `process` as /proc gives it, or -1 once it has ended.
    static uid_t realUserOf(pid_t process) {
        std::ifstream status("/proc/" + std::to_string(process) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) == 0) {
                return static_cast<uid_t>(std::stoul(line.substr(4)));
            }
        }
        return static_cast<uid_t>(-1);
    }

    void removeServiceDirectories() const {
        if (!user_) {
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(dataDirectory(), ignored);
        std::filesystem::remove_all(socketDirectory(), ignored);
    }

    std::optional<ServiceAccount::Identity> account_;
    // The owner's XDG_DATA_HOME, when a test gives them one.
    std::optional<std::filesystem::path> dataHome_;
    int turn_ = -1;
    std::filesystem::path testsFolder_;
    std::unique_ptr<ThrowawayUser> user_;
    std::filesystem::path root_;
    std::optional<StandIn> standIn_;
    testing::TestCertificateAuthority authority_;
    std::optional<testing::TLSTestServer> server_;
    // Where a service that honoured a settings file would send the owner's token.
    testing::TLSTestServer rogue_{authority_, {kProviderHost}};
};
}  // namespace service_account_tests
}  // namespace quorvane
