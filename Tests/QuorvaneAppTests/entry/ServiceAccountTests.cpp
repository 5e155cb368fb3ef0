#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "QuorvanePlatform/KeychainWire.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "QuorvaneProviders/transport/FixedTransportConfiguration.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TLSTestServer.hpp"

// The separation itself, as an agent of the owner's user would meet it: the broker service
// installed set-user-ID to the quorvane account, the program run as an ordinary user made
// for the test, and that user trying what an agent would try against the service's keys,
// its socket and its process. Making a user and installing a set-user-ID program needs
// root, which the test command has.
namespace quorvane {
namespace service_account_tests {

using apptest::kXdotool;
using apptest::kXvfb;
using apptest::Person;
using apptest::ProgramHost;
using apptest::VirtualDisplay;


// Runs `probe` in a child process that holds only `uid` and `gid`, with no supplementary
// groups: the probe's answer (0 to 125) is the child's exit status, 126 when the identity
// could not be taken. The child makes system calls only.
int asUser(uid_t uid, gid_t gid, const std::function<int()>& probe) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
            ::_exit(126);
        }
        ::_exit(probe());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// The errno of a failed call, or 0 when it succeeded.
int failure(int result) {
    return result < 0 ? errno : 0;
}

// The owner at a client's passphrase prompt, typing the passphrase every time.
class TypingOwner final : public platform::OwnerPrompt {
  public:
    bool isAvailable() const override { return true; }
    Answer askPassphrase(const std::string&) override {
        Answer answer;
        answer.outcome = Outcome::entered;
        answer.passphrase = platform::SecureBytes(platform::asBytes(kPassphrase));
        return answer;
    }
};

// The environment another process's own getenv sees now: its C library's `environ` read
// through /proc/PID/mem, which root may open (the kernel's /proc/PID/environ keeps the
// block the process started with, whatever it did with it since). Absent when it cannot
// be read.
std::optional<std::map<std::string, std::string>> environmentSeenBy(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    // The C library's mapping at offset 0 is where it was loaded.
    std::ifstream maps(proc + "/maps");
    std::string line;
    std::uintptr_t base = 0;
    std::string library;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode >> path;
        if (path.ends_with("/libc.so.6") && std::stoull(offset, nullptr, 16) == 0) {
            base = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
            library = path;
            break;
        }
    }
    if (library.empty()) {
        return std::nullopt;
    }
    // `environ`'s offset in the library, from its dynamic symbols.
    const std::string image = apptest::wholeFile(library);
    if (image.size() < sizeof(Elf64_Ehdr)) {
        return std::nullopt;
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    std::uintptr_t offset = 0;
    for (int i = 0; i < header->e_shnum; ++i) {
        const auto* section = reinterpret_cast<const Elf64_Shdr*>(
            image.data() + header->e_shoff + std::size_t(i) * header->e_shentsize);
        if (section->sh_type != SHT_DYNSYM) {
            continue;
        }
        const auto* strings = reinterpret_cast<const Elf64_Shdr*>(
            image.data() + header->e_shoff + std::size_t(section->sh_link) * header->e_shentsize);
        for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section->sh_size; at += sizeof(Elf64_Sym)) {
            const auto* symbol = reinterpret_cast<const Elf64_Sym*>(image.data() + section->sh_offset + at);
            if (std::string_view(image.data() + strings->sh_offset + symbol->st_name) == "environ" &&
                symbol->st_value != 0) {
                offset = symbol->st_value;
            }
        }
    }
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (offset == 0 || memory < 0) {
        return std::nullopt;
    }
    auto word = [&](std::uintptr_t address) -> std::optional<std::uintptr_t> {
        std::uintptr_t value = 0;
        if (::pread(memory, &value, sizeof value, static_cast<off_t>(address)) != sizeof value) {
            return std::nullopt;
        }
        return value;
    };
    std::map<std::string, std::string> seen;
    auto entries = word(base + offset);
    for (std::size_t index = 0; entries && *entries != 0 && index < 256; ++index) {
        const auto entry = word(*entries + index * sizeof(std::uintptr_t));
        if (!entry || *entry == 0) {
            break;
        }
        char text[4096] = {};
        if (::pread(memory, text, sizeof text - 1, static_cast<off_t>(*entry)) <= 0) {
            break;
        }
        const std::string_view variable(text);
        const auto equals = variable.find('=');
        seen[std::string(variable.substr(0, equals))] =
            equals == std::string_view::npos ? "" : std::string(variable.substr(equals + 1));
    }
    ::close(memory);
    return seen;
}

// The service, which runs set-user-ID, links the libraries it uses and finds none by name
// while it runs; the launcher, in front of it for every agent's call, loads them at its
// first HTTPS exchange or cryptographic call instead of at start.
TEST(ServiceExecutable, LinksItsLibrariesWhereTheLauncherLoadsThemLate) {
    const auto service = apptest::ElfImage(QUORVANE_BROKER_SERVICE_EXECUTABLE).needed();
    const auto launcher = apptest::ElfImage(QUORVANE_EXECUTABLE).needed();
    ASSERT_FALSE(service.empty());
    ASSERT_FALSE(launcher.empty());
    for (const char* library : {"libcurl.so.4", "libssl.so.3", "libcrypto.so.3"}) {
        SCOPED_TRACE(library);
        EXPECT_NE(std::find(service.begin(), service.end(), library), service.end());
        EXPECT_EQ(std::find(launcher.begin(), launcher.end(), library), launcher.end());
    }
}

// What the tests copy out of the build for another user to run finds the build's libraries
// beside itself, never by the build tree's path, which that user may not be able to enter.
TEST(ServiceExecutable, TheBuildsProgramsFindItsLibrariesBesideThemselves) {
    for (const std::filesystem::path& program :
         {std::filesystem::read_symlink("/proc/self/exe"), std::filesystem::path(QUORVANE_EXECUTABLE),
          std::filesystem::path(QUORVANE_DIALOG_MODULE), std::filesystem::path(QUORVANE_WINDOW_MODULE),
          std::filesystem::path(QUORVANE_BROKER_SERVICE_EXECUTABLE),
          std::filesystem::path(QUORVANE_PRELOAD_MARKER_LIBRARY)}) {
        SCOPED_TRACE(program.string());
        for (const auto& folder : apptest::ElfImage(program).searchPaths()) {
            EXPECT_EQ(folder.rfind("$ORIGIN", 0), 0u) << folder;
        }
    }
}

// The program installed for the account holds no scripted provider and reads no test
// script: only the tests' own copy of the service does.
TEST(ServiceExecutable, HoldsNoScriptedProvider) {
    const apptest::ElfImage service(QUORVANE_BROKER_SERVICE_EXECUTABLE);
    const apptest::ElfImage scripted(QUORVANE_SCRIPTED_SERVICE_EXECUTABLE);
    ASSERT_TRUE(scripted.hasSymbolNaming("ScriptedProviderExecutor"))
        << "the build keeps no symbol table, so this test shows nothing";
    EXPECT_FALSE(service.hasSymbolNaming("ScriptedProviderExecutor"));
    EXPECT_FALSE(service.hasSymbolNaming("readServiceTestScript"));
}

// The owner's approved read runs through the service under its account, and then the
// owner's user, as any agent of it could, tries the service's keys, socket and process.
// The user starts the service first, with every variable that would move it, a key log
// and a settings file beside the service: none of them changes what the service does.
TEST_F(SeparatedTest, TheOwnersReadRunsAndNothingOfTheServiceIsWithinTheUsersReach) {
    if (!std::filesystem::exists(kXvfb) || !std::filesystem::exists(kXdotool)) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
    }
    if (!hasStandIn()) {
        GTEST_SKIP() << "this build compiles in no provider stand-in (scripts/test names one)";
    }
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    install(settings());
    seed();
    serveRateLimit();
    // Root put it there, as careless packaging could: still nothing reads it.
    apptest::writeText(service().parent_path() / "quorvane-bundle.json", settings().dump(2));

    // A stand-in listening where a service of the user's own would, and where the variable
    // points: the client never looks.
    std::atomic<int> standInConnections{0};
    auto standInDirectory = platform::RuntimeDirectory::open(root_ / "run" / "quorvane");
    auto standIn = platform::LocalIPCListener::listen(
        standInDirectory, std::string(BrokerContract::socketName), {},
        std::make_shared<platform::WorkerPool>(1, 1),
        [&](std::shared_ptr<platform::LocalIPCConnection> connection) {
            ++standInConnections;
            connection->close();
        });
    chownTree(root_ / "run", user_->uid(), user_->gid());
    const std::map<std::string, std::string> moved = {
        {"QUORVANE_RUNTIME_DIRECTORY", (root_ / "run" / "quorvane").string()}};

    // A decoy document and keychain the variables point at, and a key log.
    apptest::writeText(root_ / "marks" / "script.json", R"({"idleSeconds": 1})");
    chownTree(root_ / "marks", user_->uid(), user_->gid());
    chownTree(root_ / "decoy", user_->uid(), user_->gid());
    const auto keyLog = root_ / "marks" / "tls-keys.log";
    std::map<std::string, std::string> hostile = moved;
    hostile.insert({{"QUORVANE_METADATA_DIRECTORY", (root_ / "decoy").string()},
                    {"QUORVANE_KEYCHAIN_DIRECTORY", (root_ / "decoy" / "keychain").string()},
                    {"QUORVANE_BROKER_SERVICE_TEST_SCRIPT", (root_ / "marks" / "script.json").string()},
                    {"SSLKEYLOGFILE", keyLog.string()},
                    {"PATH", (root_ / "decoy").string()}});
    const pid_t started = apptest::spawn("/usr/bin/setpriv",
                                         user_->command({service().string(), "--detach"}),
                                         environment(hostile), -1, -1, -1);
    ASSERT_EQ(apptest::waitFor(started, 60s), 0) << "the service did not start";

    auto host = std::make_unique<ProgramHost>(
        "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
        environment({{"DISPLAY", display.name()},
                     {"DBUS_SESSION_BUS_ADDRESS", apptest::kNoSessionBus},
                     *moved.begin()}),
        root_ / "marks" / "stderr");
    const json initialized = host->initialize();
    ASSERT_EQ(initialized.at("result").at("serverInfo").at("name"), "quorvane") << host->errors();
    Person person(display.name());
    host->send(seededRateLimitCall());
    ASSERT_TRUE(person.answer("Approve Quorvane action\\?", "", "alt+a")) << host->errors();
    ASSERT_TRUE(person.answer("Quorvane passphrase", kPassphrase, "Return")) << host->errors();
    const json approved = host->receive(120s);
    ASSERT_TRUE(approved.is_object()) << host->errors();
    EXPECT_EQ(approved.at("result").at("isError"), false) << approved.dump();
    ASSERT_EQ(server().requests().size(), 1u);
    EXPECT_NE(server().requests()[0].find("Authorization: Bearer " + kCredential),
              std::string::npos);
    EXPECT_EQ(rogue_.connectionCount(), 0u) << "a settings file beside the service was read";
    EXPECT_EQ(host->finish(), 0) << host->errors();
    // The service is the account's, so nothing says it is unprotected.
    EXPECT_EQ(host->errors().find("unprotected"), std::string::npos) << host->errors();
    EXPECT_EQ(standInConnections.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(keyLog)) << "the TLS secrets were logged";
    EXPECT_TRUE(std::filesystem::is_empty(root_ / "decoy")) << "a moved directory was used";

    // The owner's receipts are the owner's files; the service wrote them as the owner.
    const auto invocations = ReceiptStore(metadata()).invocations();
    ASSERT_EQ(invocations.size(), 1u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(metadata())) {
        struct stat info {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, user_->uid()) << entry.path();
    }

    // The service runs as the owner with the account kept as its saved user.
    const auto running = services();
    ASSERT_EQ(running.size(), 1u);
    const pid_t servicePID = running[0];
    // What the service reads of its environment is the fixed one of the owner's password
    // entry, nothing of its caller's but where the owner's data lies, a directory of theirs.
    // That directory is held open, and named through the descriptor that holds it.
    auto seen = environmentSeenBy(servicePID);
    ASSERT_TRUE(seen) << "the service's environment could not be read";
    const std::string held = (*seen)["XDG_DATA_HOME"];
    const std::string descriptors = "/proc/self/fd/";
    ASSERT_EQ(held.rfind(descriptors, 0), 0u) << held;
    std::error_code unread;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(servicePID) + "/fd/" +
                                                held.substr(descriptors.size()),
                                            unread),
              home() / ".local" / "share");
    seen->erase("XDG_DATA_HOME");
    const std::map<std::string, std::string> fixed = {
        {"HOME", home().string()}, {"LANG", "C.UTF-8"}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
    EXPECT_EQ(*seen, fixed);
    std::ifstream status("/proc/" + std::to_string(servicePID) + "/status");
    std::string line;
    std::string uids;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            uids = line;
        }
    }
    const std::string owner = std::to_string(user_->uid());
    EXPECT_EQ(uids, "Uid:\t" + owner + "\t" + owner + "\t" + std::to_string(account_->uid) + "\t" +
                        owner);

    // Every keychain file, and the directories that hold them, refuse the user: reading,
    // removing (the revocation watermark among them) and listing.
    std::vector<std::filesystem::path> kept = {ServiceAccount::dataRoot(), dataDirectory()};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDirectory())) {
        kept.push_back(entry.path());
    }
    ASSERT_GT(kept.size(), 6u) << "the keychain holds its keys, the owner key and the item";
    for (const auto& path : kept) {
        const std::string text = path.string();
        EXPECT_EQ(asUser(user_->uid(), user_->gid(),
                         [&] { return failure(::open(text.c_str(), O_RDONLY | O_CLOEXEC)); }),
                  EACCES)
            << text;
        if (!std::filesystem::is_directory(path)) {
            EXPECT_EQ(
                asUser(user_->uid(), user_->gid(), [&] { return failure(::unlink(text.c_str())); }),
                EACCES)
                << text;
        }
    }

    // Nobody but the account can bind a socket beside the service's, or take its name.
    const std::string impostor = (socketDirectory() / "impostor").string();
    const std::string socketPath = (socketDirectory() / BrokerContract::socketName).string();
    EXPECT_EQ(
        asUser(user_->uid(), user_->gid(),
               [&] {
                   const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                   sockaddr_un address{};
                   address.sun_family = AF_UNIX;
                   std::strncpy(address.sun_path, impostor.c_str(), sizeof address.sun_path - 1);
                   return failure(
                       ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
               }),
        EACCES);
    EXPECT_EQ(
        asUser(user_->uid(), user_->gid(), [&] { return failure(::unlink(socketPath.c_str())); }),
        EACCES);

    // The process itself is out of reach: its memory and environment cannot be read.
    for (const char* what : {"mem", "environ"}) {
        const std::string path = "/proc/" + std::to_string(servicePID) + "/" + what;
        EXPECT_NE(asUser(user_->uid(), user_->gid(),
                         [&] { return failure(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }),
                  0)
            << path;
    }
}

// `quorvane --run`, started by the user, reads the value through the service's keychain
// endpoint after the owner approved and typed the passphrase: the keychain it cannot open
// itself serves it the one value, and its command gets it.
TEST_F(SeparatedTest, TheRunModeGetsTheValueFromTheKeychainTheUserCannotOpen) {
    if (!std::filesystem::exists(kXvfb) || !std::filesystem::exists(kXdotool)) {
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
    }
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    install(settings());
    seed();
    apptest::ProgramRun run(
        "/usr/bin/setpriv",
        user_->command({program().string(), "--run", "--project", fixedID(1).toString(),
                        "--environment", fixedID(2).toString(), "--env",
                        "GITHUB_TOKEN=" + fixedID(4).toString(), "--", "/usr/bin/env"}),
        environment(apptest::displayWithoutBus(display.name())), root_ / "marks");
    Person person(display.name());
    ASSERT_TRUE(person.answer("Approve Quorvane action\\?", "", "alt+a")) << run.errors();
    ASSERT_TRUE(person.answer("Quorvane passphrase", kPassphrase, "Return")) << run.errors();
    ASSERT_EQ(run.finish(), 0) << run.errors();
    EXPECT_NE(run.output().find("GITHUB_TOKEN=" + kCredential + "\n"), std::string::npos);
    EXPECT_EQ(run.errors(), "");
    // Nothing of a keychain was made where the user's own processes keep their files.
    EXPECT_FALSE(std::filesystem::exists(home() / ".local" / "share" / "quorvane" / "keychain"));
}

// The client half of the grant test below, run by it as the test's user in a process of
// its own (this test binary, started by a shell of the user's, which is the agent host the
// service pairs). QUORVANE_SEPARATED_CLIENT names what to do and where to write the
// outcome; without it there is nothing to run.
TEST(SeparatedClient, ActsAsTheOwnersAgentAndDesktop) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    if (role == nullptr || outcomeFile == nullptr) {
        GTEST_SKIP() << "run by SeparatedTest.AGrantReSignedWithAKeyTheUserCanReadIsRefused";
    }
    const std::string what(role);
    if (what != "pair-and-grant" && what != "execute") {
        GTEST_SKIP() << "another client's role";
    }
    std::mutex mutex;
    int approvalsAsked = 0;
    bool approves = what == "pair-and-grant";
    BrokerApprove approve = [&](const ApprovalDetails&, const PromptWithdrawal&) {
        std::lock_guard guard(mutex);
        ++approvalsAsked;
        return approves;
    };
    const auto keyboard = std::make_shared<TypingOwner>();
    auto agent = [&](BrokerPair pair = {}) {
        return std::make_unique<XPCBrokerClient>(BrokerServiceEndpoint::standard(),
                                                 BrokerConnectionRole::agent, approve,
                                                 std::move(pair), keyboard);
    };
    ActionRequest read;
    read.projectID = fixedID(1);
    read.environmentID = fixedID(2);
    read.bindingID = fixedID(5);
    read.operation = Operation::githubRateLimit;
    json outcome = json::object();

    if (what == "pair-and-grant") {
        std::optional<std::string> code;
        auto pairing = agent([&](const PairingSheetDetails&, const PromptWithdrawal&) {
            return std::optional(PairingSheetReply{*code, "Separated agent"});
        });
        pairing->negotiate();
        pairing->identify(std::nullopt);
        const auto issued = pairing->pair(AgentPairingRequest{false});
        ASSERT_EQ(issued.status, AgentPairingOutcome::Status::codeIssued);
        code = issued.code;
        ASSERT_EQ(pairing->pair(AgentPairingRequest{true}).status,
                  AgentPairingOutcome::Status::paired);
        const ClientIdentity identity = pairing->identify(std::nullopt);
        ASSERT_TRUE(identity.isEnrolled());

        XPCBrokerClient desktop(BrokerServiceEndpoint::standard(), BrokerConnectionRole::desktop,
                                approve, {}, keyboard);
        desktop.negotiate();
        GrantRequest request;
        request.scope = GrantScope::client(*identity.id());
        request.environmentIDs = {fixedID(2)};
        request.duration = GrantDuration::oneDay;
        const GrantSummary grant = desktop.createGrant(request);
        EXPECT_TRUE(grant.isVerified);
        {
            std::lock_guard guard(mutex);
            approvalsAsked = 0;
        }
        // The grant the owner made covers the agent's read: nobody is asked.
        auto granted = agent();
        granted->negotiate();
        ASSERT_TRUE(granted->identify(std::nullopt).isEnrolled());
        EXPECT_EQ(granted->execute(read).summary, "GitHub rate-limit status retrieved.");
        outcome["grantID"] = grant.id.toString();
    } else {
        auto granted = agent();
        granted->negotiate();
        ASSERT_TRUE(granted->identify(std::nullopt).isEnrolled());
        try {
            (void)granted->execute(read);
            outcome["result"] = "executed";
        } catch (const QuorvaneError& error) {
            outcome["result"] = error == QuorvaneError::approvalDenied() ? "approvalDenied"
                                                                         : error.errorDescription();
        }
    }
    std::lock_guard guard(mutex);
    outcome["approvalsAsked"] = approvalsAsked;
    apptest::writeText(outcomeFile, outcome.dump());
}

// The client half of the keychain tests below: an agent of the owner's user speaking the
// keychain's wire to the service itself, as QUORVANE_SEPARATED_CLIENT says ("tamper":
// every write and attribute read without the owner; "guess": ten wrong passphrases).
TEST(SeparatedClient, TriesTheKeychainAsAnAgentWould) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    if (role == nullptr || outcomeFile == nullptr ||
        (std::string(role) != "tamper" && std::string(role) != "guess")) {
        GTEST_SKIP() << "run by the keychain tests of SeparatedTest";
    }
    namespace wire = platform::keychain_wire;
    const auto connect = BrokerServiceEndpoint::standard().keychainConnector();
    auto open = [&] {
        auto connection = connect();
        if (connection) {
            connection->start([](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
        }
        return connection;
    };
    auto connection = open();
    ASSERT_TRUE(connection) << "no keychain of the service";
    auto ask = [&](std::string_view method, const json& value, std::optional<std::string> body) {
        std::optional<platform::ByteView> bytes;
        if (body) {
            bytes = platform::asBytes(*body);
        }
        return connection->call(method, value, bytes, std::chrono::steady_clock::now() + 60s,
                                nullptr, nullptr, true);
    };
    json outcome = json::array();
    if (std::string(role) == "tamper") {
        const auto key = KeychainAccessGroup::saveAttributes(
                             std::string(KeychainVault::service), kAccount,
                             KeychainAccessGroup::resolvedForCustody(KeychainAccessGroup::current()))
                             .itemKey();
        for (const auto& [method, body] :
             {std::pair{wire::updateMethod, std::optional<std::string>("ghp_agentsOwnToken")},
              std::pair{wire::removeMethod, std::optional<std::string>()},
              std::pair{wire::attributesMethod, std::optional<std::string>()}}) {
            auto request = wire::encodeKey(key);
            const auto bare = ask(method, request, body);
            request[std::string(wire::proofField)] = wire::passphraseProof;
            request[std::string(wire::proofLengthField)] = std::string("a wrong passphrase").size();
            const auto guessed = ask(method, request, "a wrong passphrase" + body.value_or(""));
            outcome.push_back({{"method", method},
                               {"bare", wire::decodeStatus(bare.value)
                                            ? platform::statusCode(*wire::decodeStatus(bare.value))
                                            : 1},
                               {"guessed", wire::decodeStatus(guessed.value)
                                               ? platform::statusCode(
                                                     *wire::decodeStatus(guessed.value))
                                               : 1}});
        }
        // The account's session and device key are the broker's alone: refused outright,
        // in the custody group and in none.
        for (const auto& group :
             {KeychainAccessGroup::resolvedForCustody(KeychainAccessGroup::current()),
              std::optional<std::string>()}) {
            const platform::KeychainItemKey session{group, std::string(AccountKeychainStore::service),
                                                    "session"};
            const auto read = ask(wire::readMethod, wire::encodeKey(session), std::nullopt);
            outcome.push_back({{"method", "account read"},
                               {"bare", wire::decodeStatus(read.value)
                                            ? platform::statusCode(*wire::decodeStatus(read.value))
                                            : 1},
                               {"guessed", 1},
                               {"message", wire::decodeMessage(read.value)}});
        }
        // The keychain of a client, as the window's own code would use it, with nobody
        // to answer for the owner: it changes nothing either.
        platform::Keychain client(connect, std::make_shared<platform::UnavailableOwnerPrompt>());
        outcome.push_back(
            {{"method", "client update"},
             {"bare", platform::statusCode(client.update(key, platform::asBytes("forged")))},
             {"guessed", 1}});
    } else {
        for (int attempt = 1; attempt <= 10; ++attempt) {
            if (!connection->isOpen()) {
                connection = open();
            }
            const auto answer = ask(wire::authenticateMethod, {{"accounts", json::array()}},
                                    "guess number " + std::to_string(attempt));
            const auto status = wire::decodeStatus(answer.value);
            outcome.push_back({{"replied", answer.replied()},
                               {"status", status ? platform::statusCode(*status) : 1},
                               {"message", wire::decodeMessage(answer.value)}});
        }
    }
    apptest::writeText(outcomeFile, outcome.dump());
}

// A process of the owner's user cannot replace, delete or look up the owner's token
// through the service's keychain without the owner: with no proof the owner is needed,
// with a guessed passphrase it is refused, and nothing of the keychain changes. The
// account's items it cannot read at all.
TEST_F(SeparatedTest, AKeychainWriteWithoutTheOwnerIsRefusedAndChangesNothing) {
    install(settings());
    seed();
    const auto before = keychainFiles();
    const json tried = runClient("tamper");
    ASSERT_EQ(tried.size(), 6u) << tried.dump();
    for (const auto& attempt : tried) {
        SCOPED_TRACE(attempt.dump());
        EXPECT_NE(attempt.at("bare"), platform::statusCode(platform::KeychainStatus::success));
        EXPECT_NE(attempt.at("guessed"), platform::statusCode(platform::KeychainStatus::success));
    }
    EXPECT_EQ(tried[0].at("bare"),
              platform::statusCode(platform::KeychainStatus::interactionNotAllowed));
    EXPECT_EQ(tried[0].at("guessed"), platform::statusCode(platform::KeychainStatus::authFailed));
    for (std::size_t index : {3u, 4u}) {
        EXPECT_EQ(tried[index].at("bare"),
                  platform::statusCode(platform::KeychainStatus::authFailed));
        EXPECT_EQ(tried[index].at("message"), platform::KeychainEndpoint::refusedItemMessage);
    }
    EXPECT_EQ(keychainFiles(), before);
}

// Guessing the passphrase online is slowed: past the first few wrong ones each waits, the
// tenth is refused unchecked or its connection cut off, and the count stays where only the
// service writes, for the owner to hear of at the next unlock.
TEST_F(SeparatedTest, TheTenthWrongPassphraseWaitsOrIsCutOff) {
    install(settings());
    seed();
    const json tried = runClient("guess");
    ASSERT_EQ(tried.size(), 10u) << tried.dump();
    for (std::size_t index = 0; index < platform::OwnerKeyring::freeFailedAttempts; ++index) {
        EXPECT_EQ(tried[index].at("status"),
                  platform::statusCode(platform::KeychainStatus::authFailed))
            << tried.dump();
    }
    const auto& tenth = tried[9];
    EXPECT_TRUE(!tenth.at("replied").get<bool>() ||
                tenth.at("message").get<std::string>().starts_with("Too many wrong passphrases"))
        << tried.dump();
    const auto count = platform::parseJSON(
        apptest::readText(ServiceAccount::keychainRoot(user_->uid()) / "passphrase-attempts"));
    ASSERT_TRUE(count) << "no count of wrong passphrases where the service keeps the keychain";
    EXPECT_GE(count->at("failed").get<int>(), static_cast<int>(platform::OwnerKeyring::freeFailedAttempts));
}

// When the service cannot start, the programs say the service's own reason and the
// command that mends it, not only that it is unavailable.
TEST_F(SeparatedTest, AClientSaysWhyTheServiceCannotStartAndHowToMendIt) {
    install(settings());
    seed();
    auto askForStatus = [&]() -> std::string {
        ProgramHost host("/usr/bin/setpriv", user_->command({program().string(), "--mcp"}),
                         environment(), root_ / "marks" / "stderr");
        // A server that cannot reach its broker at all says why on its standard error and
        // ends; one that can answers the call with the refusal.
        try {
            if (!host.initialize().is_object()) {
                host.finish();
                return host.errors();
            }
            host.send({{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "tools/call"},
                       {"params", {{"name", "quorvane_status"}, {"arguments", json::object()}}}});
            const json answered = host.receive(120s);
            host.finish();
            return answered.dump() + host.errors();
        } catch (const std::exception&) {
            host.finish();
            return host.errors();
        }
    };
    const std::string mend = "sudo -k scripts/install-account";

    // Not installed where the build's programs look for it.
    std::filesystem::remove(service());
    const std::string missing = askForStatus();
    EXPECT_NE(missing.find("is not installed for the quorvane account"), std::string::npos)
        << missing;
    EXPECT_NE(missing.find(mend), std::string::npos) << missing;

    // Installed, but the owner's directory under the account is the user's own: the
    // service says so as it gives up, and the client passes that on.
    install(settings());
    std::filesystem::remove_all(dataDirectory());
    std::filesystem::create_directories(dataDirectory());
    ASSERT_EQ(::chown(dataDirectory().c_str(), user_->uid(), user_->gid()), 0);
    const std::string refused = askForStatus();
    EXPECT_NE(refused.find("the service account's directories are refused"), std::string::npos)
        << refused;
    EXPECT_NE(refused.find(mend), std::string::npos) << refused;

    // --run says the same on its standard error.
    apptest::ProgramRun run("/usr/bin/setpriv",
                            user_->command({program().string(), "--run", "--project",
                                            fixedID(1).toString(), "--environment",
                                            fixedID(2).toString(), "--env",
                                            "GITHUB_TOKEN=" + fixedID(4).toString(), "--",
                                            "/usr/bin/env"}),
                            environment(), root_ / "marks");
    EXPECT_NE(run.finish(), 0);
    EXPECT_NE(run.errors().find("the service account's directories are refused"),
              std::string::npos)
        << run.errors();
    EXPECT_NE(run.errors().find(mend), std::string::npos) << run.errors();
}

// The client half of the phone test below: the paired phones the service lists to a
// desktop connection of the user's.
TEST(SeparatedClient, ListsThePairedPhones) {
    const char* role = std::getenv("QUORVANE_SEPARATED_CLIENT");
    const char* outcomeFile = std::getenv("QUORVANE_SEPARATED_OUTCOME");
    if (role == nullptr || outcomeFile == nullptr || std::string(role).rfind("phones", 0) != 0) {
        GTEST_SKIP() << "run by SeparatedTest.APhoneRecordWrittenIntoTheDocumentIsNotTrusted";
    }
    XPCBrokerClient desktop(BrokerServiceEndpoint::standard(), BrokerConnectionRole::desktop,
                            [](const ApprovalDetails&, const PromptWithdrawal&) { return false; },
                            {}, std::make_shared<platform::UnavailableOwnerPrompt>());
    desktop.negotiate();
    json names = json::array();
    for (const auto& phone : desktop.listPairedDevices()) {
        names.push_back(phone.deviceName);
    }
    apptest::writeText(outcomeFile, names.dump());
}

// A phone's pin is a trust anchor, and the document that holds it is the user's to write:
// a pin the service did not write, or one written over, is not trusted, whoever wrote it.
TEST_F(SeparatedTest, APhoneRecordWrittenIntoTheDocumentIsNotTrusted) {
    install(settings());
    seed();
    const remote_decision_fixture::Phone phone{"AAAAAAAA-0000-4000-8000-000000000001"};
    const remote_decision_fixture::Phone planted{"BBBBBBBB-0000-4000-8000-000000000002",
                                                 "Mallory's phone"};
    // Paired before the service coded its pins: its first look codes it, once.
    MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
        document.devicePairings = {phone.pin};
    });
    chownTree(metadata(), user_->uid(), user_->gid());
    EXPECT_EQ(runClient("phones-before"), json::array({"Ada's phone"}));

    // Written as the user could: a pin of another phone, and the real one renamed.
    MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
        ASSERT_EQ(document.devicePairings.size(), 1u);
        ASSERT_TRUE(document.devicePairings[0].mac.has_value());
        document.devicePairings.push_back(planted.pin);
        DevicePairingRecord copied = document.devicePairings[0];
        copied.phoneDeviceID = "CCCCCCCC-0000-4000-8000-000000000003";
        copied.deviceName = "Ada's other phone";
        document.devicePairings.push_back(copied);
        document.devicePairings[0].sigPublicKey = planted.pin.sigPublicKey;
        document.devicePairings[0].sigThumbprint = planted.pin.sigThumbprint;
    });
    chownTree(metadata(), user_->uid(), user_->gid());
    EXPECT_EQ(runClient("phones-after"), json::array());
}

// The attack that the service's own account stops: the owner's user rewrites a grant in
// the document it can write (seven days instead of one) and signs it again with a key it
// can read, since it can read none of the service's. The service no longer honours it: the
// owner is asked again and the provider is not called.
TEST_F(SeparatedTest, AGrantReSignedWithAKeyTheUserCanReadIsRefused) {
    if (!hasStandIn()) {
        GTEST_SKIP() << "this build compiles in no provider stand-in (scripts/test names one)";
    }
    install(settings());
    seed();
    serveRateLimit();
    const json granted = runClient("pair-and-grant");
    ASSERT_TRUE(granted.contains("grantID")) << granted.dump();
    EXPECT_EQ(granted.at("approvalsAsked"), 0);
    ASSERT_EQ(server().requests().size(), 1u);

    // The rewrite, as any process of the user could make it.
    const auto key = platform::crypto::randomBytes(32, "random bytes for the test's key");
    const GrantSigner usersOwnKey(key);
    MetadataStore(metadata(), 30).update([&](QuorvaneMetadata& document) {
        ASSERT_EQ(document.grants.size(), 1u);
        Grant& grant = document.grants[0];
        grant.expiresAt += std::chrono::hours(24 * 6);
        grant.mac = usersOwnKey.mac(grant);
    });
    chownTree(metadata(), user_->uid(), user_->gid());

    const json refused = runClient("execute");
    EXPECT_EQ(refused.at("result"), "approvalDenied") << refused.dump();
    EXPECT_EQ(refused.at("approvalsAsked"), 1);
    EXPECT_EQ(server().requests().size(), 1u);
}

// A library handed to the service in LD_PRELOAD is never loaded: the kernel runs a
// set-user-ID program in secure-execution mode. The same library in an ordinary program
// of the same user is, so the library itself works.
TEST_F(SeparatedTest, APreloadedLibraryHasNoEffectOnTheService) {
    install(settings());
    chownTree(root_ / "marks", user_->uid(), user_->gid());
    // The library where the user can load it: the build's own copy may lie where the user
    // cannot go.
    placeWithItsLibraries(QUORVANE_PRELOAD_MARKER_LIBRARY, root_ / "bin");
    const auto library = root_ / "bin" / std::filesystem::path(QUORVANE_PRELOAD_MARKER_LIBRARY).filename();
    auto runAsUser = [&](const std::vector<std::string>& command, const std::string& marker) {
        const auto environment =
            this->environment({{"LD_PRELOAD", library.string()},
                               {"QUORVANE_PRELOAD_MARKER", (root_ / "marks" / marker).string()}});
        const pid_t pid =
            apptest::spawn("/usr/bin/setpriv", user_->command(command), environment, -1, -1, -1);
        return apptest::waitFor(pid, 60s);
    };
    EXPECT_EQ(runAsUser({"/bin/true"}, "ordinary"), 0);
    EXPECT_TRUE(std::filesystem::exists(root_ / "marks" / "ordinary-true"))
        << "the library did not run in an ordinary program, so this test shows nothing";
    // The service starts and serves (its starter ends once it listens), and has loaded
    // everything it ever loads by then.
    EXPECT_EQ(runAsUser({service().string(), "--detach"}, "service"), 0);
    EXPECT_EQ(services().size(), 1u);
    // setpriv, which starts it, is an ordinary program and loads the library; the service
    // does not.
    EXPECT_TRUE(std::filesystem::exists(root_ / "marks" / "service-setpriv"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "marks" / "service-quorvane-broker-service"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "marks" / "service-quorvane-broker"));
}

// The client refuses a socket directory that is not the account's alone, and says why.
TEST_F(SeparatedTest, AClientRefusesADirectoryThatIsNotTheAccountsAlone) {
    const auto path = root_ / "run" / "service";
    std::filesystem::create_directories(path);
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
    };
    for (const Case& c : {Case{"the user's own", user_->uid(), 0755},
                          Case{"the account's, writable by others", account_->uid, 0777},
                          Case{"the account's, writable by its group", account_->uid, 0775}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(path.c_str(), c.owner, account_->gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        try {
            (void)platform::RuntimeDirectory::openForClient({path, account_->uid, true});
            ADD_FAILURE() << "the directory was used";
        } catch (const platform::LocalIPCError& error) {
            EXPECT_EQ(error.reason(), platform::LocalIPCError::Reason::peerRefused);
            EXPECT_NE(std::string(error.what())
                          .find("another program could stand in for the "
                                "service"),
                      std::string::npos)
                << error.what();
        }
    }
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    EXPECT_NO_THROW((void)platform::RuntimeDirectory::openForClient({path, account_->uid, true}));
}

}  // namespace service_account_tests
}  // namespace quorvane
