#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneBrokerService/ServiceMain.hpp"

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerService/BrokerService.hpp"
#include "QuorvaneBrokerService/CallerStanding.hpp"
#include "QuorvaneBrokerService/ServiceComposition.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/ProcessHardening.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace {

using namespace quorvane;

constexpr int usageStatus = 64;
constexpr int unavailableStatus = 69;
// How long a new service waits for the one it follows to leave (which may finish what it
// runs for up to its leave limit), its lock looked at in steps, and whether another answers
// already, between them.
constexpr std::chrono::milliseconds handOverWait =
    std::chrono::duration_cast<std::chrono::milliseconds>(BrokerService::leaveLimit) +
    std::chrono::milliseconds(5'000);
constexpr std::chrono::milliseconds lockStep{250};

// Said once, on standard error, by a service that runs as the owner it serves.
constexpr std::string_view unprotectedLine = "unprotected: the broker runs as your own user";

void say(const std::string& line) {
    std::fprintf(stderr, "quorvane-broker-service: %s\n",
                 platform::ServiceIdentity::described(line).c_str());
}

// Started by a client with --detach: the process forks once more and the first one
// returns as soon as the service listens (or gave up), so the client that started it
// reaps it at once and the service itself has no parent waiting on it. The first one's
// status tells the two apart: 0 once a service serves this user, unavailableStatus when
// the new one ended without serving, so the client stops waiting for a socket at once.
class Readiness {
  public:
    // In the parent of a detaching start this does not return.
    explicit Readiness(bool detach) {
        if (!detach) {
            return;
        }
        int pipe[2];
        if (::pipe(pipe) != 0) {
            return;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(pipe[0]);
            ::close(pipe[1]);
            return;
        }
        if (child > 0) {
            ::close(pipe[1]);
            char byte = 0;
            ssize_t got = 0;
            while ((got = ::read(pipe[0], &byte, 1)) < 0 && errno == EINTR) {
            }
            ::_exit(got == 1 && byte == serving ? 0 : unavailableStatus);
        }
        ::close(pipe[0]);
        write_ = pipe[1];
    }
    // Ending without signal() tells the waiting parent that this service gave up.
    ~Readiness() {
        if (write_ >= 0) {
            ::close(write_);
        }
    }
    Readiness(const Readiness&) = delete;
    Readiness& operator=(const Readiness&) = delete;

    // A service serves this user: this one listens, or another already did.
    void signal() {
        if (write_ >= 0) {
            // A failed write ends the pipe all the same, which reads as giving up; the
            // client then finds the socket on its next start, so it needs no answer.
            [[maybe_unused]] const ssize_t written = ::write(write_, &serving, 1);
            ::close(write_);
            write_ = -1;
            // The client that started it read this service's standard error only to tell
            // the owner why a start failed; once it serves, nobody reads there.
            const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (nowhere >= 0) {
                ::dup2(nowhere, STDERR_FILENO);
                ::close(nowhere);
            }
        }
    }

  private:
    static constexpr char serving = 1;
    int write_ = -1;
};

// Made before anything else runs; answers the exit status when the process must not go
// on. What the caller chose at exec (ignored or blocked signals, low limits, open
// descriptors) would otherwise stay with a set-user-ID service, where a write of the
// wrong-passphrase count cut short or a descriptor of the caller's could make it fail open.
std::optional<int> takeOverProcess() {
    try {
        if (auto refusal = platform::resetInheritedProcessState()) {
            std::fprintf(stderr, "%s\n", refusal->c_str());
            return unavailableStatus;
        }
    } catch (...) {
        return unavailableStatus;
    }
    // Its own choice: a client that went away mid-reply ends that reply, not the service.
    ::signal(SIGPIPE, SIG_IGN);
    // A start set-user-ID drops the environment its caller chose: no
    // variable of theirs moves a directory, names a test script or a key log, or reaches
    // a library this process loads. It runs on a fixed one for the rest of its life.
    platform::ServiceIdentity::replaceCallersEnvironment();
    // Before anything else: a process that other processes of the same user could read
    // or that could leave a core file must never hold a credential.
    if (auto failure = platform::hardenProcess()) {
        std::fprintf(stderr, "%s\n", failure->message().c_str());
        return platform::hardeningFailureExitStatus;
    }
    return std::nullopt;
}

// The program file this process runs, as it was when it started: once another file is
// installed under its name (an upgrade, or the build writing it again), the service
// leaves, so no process of the old program goes on serving. SIGTERM asks the same
// (scripts/install-account sends it): it is taken here, between the service's looks,
// never by the default action, which would end calls mid-write.
class LeaveWhenReplaced {
  public:
    LeaveWhenReplaced() {
        sigemptyset(&asked_);
        sigaddset(&asked_, SIGTERM);
        // Before any thread starts, so every thread leaves it to the looks.
        ::pthread_sigmask(SIG_BLOCK, &asked_, nullptr);
        std::error_code unread;
        program_ = std::filesystem::read_symlink("/proc/self/exe", unread);
        struct stat running {};
        if (!program_.empty() && ::stat("/proc/self/exe", &running) == 0) {
            running_ = {running.st_dev, running.st_ino};
        }
    }

    // True once SIGTERM came or the program's name holds another file, or none.
    bool shouldLeave() {
        const timespec now{0, 0};
        if (::sigtimedwait(&asked_, nullptr, &now) == SIGTERM) {
            return true;
        }
        if (!running_) {
            return false;
        }
        struct stat installed {};
        return ::stat(program_.c_str(), &installed) != 0 ||
               std::pair{installed.st_dev, installed.st_ino} != *running_;
    }

  private:
    sigset_t asked_{};
    std::filesystem::path program_;
    std::optional<std::pair<dev_t, ino_t>> running_;
};

// Each installed folder's service keeps roots of its own; a copy of this one elsewhere
// would reach the keychains of the folder it was built for, so it says so and stops.
bool runsFromItsFolder() {
    std::error_code unread;
    const auto running = std::filesystem::read_symlink("/proc/self/exe", unread);
    const auto built =
        std::filesystem::weakly_canonical(platform::ServiceAccount::installedService(), unread);
    if (!running.empty() && running == built) {
        return true;
    }
    say("this executable runs from " + running.string() + ", not from " + built.string() +
        ", the folder it was built for, so it does not start: the service of each folder keeps "
        "keychains of its own. " +
        std::string(platform::ServiceAccount::installInstruction));
    return false;
}

// Whether a service listens on `name` in `directory` already.
// Which process stood as the window, kept in the service's runtime directory: the account's
// own, where no process of the owner's may write, so what a service that starts again finds
// there is what the service before it wrote.
CallerStanding::PlaceBook placeBook(const platform::files::Directory& directory) {
    // Who stood, and apart, who waits beside the place: a service of the build before reads
    // the first as it wrote it.
    static constexpr const char* name = "window-place";
    static constexpr const char* asideName = "window-aside";
    const platform::files::Directory* held = &directory;
    const auto reader = [held](const char* file, std::size_t largest) {
        return [held, file, largest]() -> std::string {
            // As the account, whose directory it is (nothing changes in a service of the
            // user's).
            platform::AccountFileScope scope;
            try {
                const auto bytes = held->readFile(file, largest);
                return std::string(bytes.begin(), bytes.end());
            } catch (const platform::FileError&) {
                return {};
            }
        };
    };
    const auto writer = [held](const char* file) {
        return [held, file](const std::string& text) {
            platform::AccountFileScope scope;
            held->replaceFile(file, platform::asBytes(text));
        };
    };
    CallerStanding::PlaceBook book;
    book.read = reader(name, 64);
    book.write = writer(name);
    book.readAside = reader(asideName, CallerStanding::longestAsideRecord);
    book.writeAside = writer(asideName);
    return book;
}

bool answers(const platform::files::Directory& directory, const std::string& name) {
    try {
        platform::LocalIPCConnection::connect(directory, name, {},
                                              std::make_shared<platform::WorkerPool>(1, 1))
            ->close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// One service per user: whoever holds the lock serves. Takes it into `lock`, waiting for a
// service that is leaving (an upgrade replaced it: it answers no more but holds the lock
// until it is gone); false, holding nothing, once another service answers, so this one
// leaves quietly, or when none let go in time. Throws FileError for a lock it cannot use.
bool takeServiceLock(const platform::files::Directory& directory,
                     const BrokerContract::ServiceNames& names,
                     std::optional<platform::files::FileLock>& lock) {
    const auto until = std::chrono::steady_clock::now() + handOverWait;
    for (;;) {
        try {
            lock.emplace(directory, names.lock, 0600, lockStep);
            return true;
        } catch (const platform::FileError& error) {
            if (error.code() != ETIMEDOUT) {
                throw;
            }
        }
        if (answers(directory, names.socket) || std::chrono::steady_clock::now() >= until) {
            return false;
        }
    }
}

// A test script may have the peers read as another user's, or each connection as a
// process of its own.
void playPeers(const ServiceSettings& settings) {
    if (settings.script && settings.script->peersAsAnotherUser) {
        platform::setPeerCredentialsReaderForTesting([](int) {
            return std::optional(platform::PeerCredentials{0, ::geteuid() + 1, ::getegid()});
        });
    } else if (settings.script && settings.script->peersApart) {
        // A socket's number is one no other open connection has.
        platform::setPeerCredentialsReaderForTesting([](int socket) {
            return std::optional(
                platform::PeerCredentials{1'000'000 + socket, ::geteuid(), ::getegid()});
        });
    }
}

}  // namespace

namespace quorvane {

int runBrokerService(int argc, char** argv, const ServiceScripting* scripting) {
    if (auto ended = takeOverProcess()) {
        return *ended;
    }
    bool detach = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--detach") == 0) {
            detach = true;
        } else {
            say("the only option is --detach.");
            return usageStatus;
        }
    }
    LeaveWhenReplaced replacement;
    Readiness readiness(detach);

    // Started set-user-ID, the service still runs as its account here: it makes its
    // directories and binds its socket as the account, so clients find the account's
    // identity on it, then takes its owner's identity for everything else.
    const bool underAccount = platform::ServiceIdentity::startedSetUserID();
    std::optional<platform::files::Directory> directory;
    std::optional<platform::files::FileLock> lock;
    std::optional<platform::LocalIPCBoundSocket> socket;
    std::optional<platform::LocalIPCBoundSocket> keychainSocket;
    ServiceSettings settings;
    // A service of the account goes by the standard names; one of the user's own by those
    // of the metadata directory it serves (see BrokerContract::serviceNames).
    BrokerContract::ServiceNames names = BrokerContract::serviceNames();
    auto holdService = [&]() -> std::optional<int> {
        try {
            if (!takeServiceLock(*directory, names, lock)) {
                say("another broker service already serves this user.");
                readiness.signal();
                return 0;
            }
        } catch (const platform::FileError& error) {
            say(std::string("the service lock is unusable: ") + error.what());
            return unavailableStatus;
        }
        try {
            socket.emplace(platform::LocalIPCListener::bind(*directory, names.socket));
            keychainSocket.emplace(
                platform::LocalIPCListener::bind(*directory, names.keychainSocket));
        } catch (const std::exception& error) {
            say(std::string("the service socket could not be made: ") + error.what());
            return unavailableStatus;
        }
        return std::nullopt;
    };

    if (underAccount) {
        const auto account = platform::ServiceAccount::lookup();
        if (!account || ::geteuid() != account->uid) {
            say("this executable is set-user-ID to another user than the quorvane account, so "
                "it does not start. " +
                std::string(platform::ServiceAccount::installInstruction));
            return unavailableStatus;
        }
        if (!runsFromItsFolder()) {
            return unavailableStatus;
        }
        const uid_t owner = platform::ServiceIdentity::owner();
        try {
            auto data = platform::files::Directory::openPrivate(
                platform::ServiceAccount::dataRoot(), false,
                platform::files::Directory::Demands{account->uid, true, std::nullopt});
            (void)data.openPrivateChild(std::to_string(owner), true);
            auto runtime = platform::openAccountDirectory(platform::ServiceAccount::runtimeRoot(),
                                                          account->uid, false, 0755);
            (void)runtime;
            directory.emplace(platform::openAccountDirectory(
                platform::ServiceAccount::runtimeDirectory(owner), account->uid, true, 0755));
        } catch (const std::exception& error) {
            say(std::string("the service account's directories are refused: ") + error.what() +
                " " + std::string(platform::ServiceAccount::installInstruction));
            return unavailableStatus;
        }
        if (auto ended = holdService()) {
            return *ended;
        }
        try {
            platform::ServiceIdentity::takeOwnerIdentity(*account);
            platform::ServiceIdentity::adoptCallersDataHome();
            settings = ServiceSettings::fromProcess(scripting);
        } catch (const std::exception& error) {
            say(Redactor::publicError(error));
            return unavailableStatus;
        }
    } else {
        try {
            settings = ServiceSettings::fromProcess(scripting);
        } catch (const std::exception& error) {
            say(Redactor::publicError(error));
            return usageStatus;
        }
        if (ServiceSettings::productionBuild()) {
            say("this production build runs only under the quorvane system account, and it was "
                "not started set-user-ID to it. " +
                std::string(platform::ServiceAccount::installInstruction));
            return unavailableStatus;
        }
        if (!settings.script && platform::ServiceAccount::lookup() &&
            platform::RuntimeDirectory::locateForProcess().accountOwned) {
            say("this machine has the quorvane account, so the broker service must run under "
                "it, and this executable is not set-user-ID to it. " +
                std::string(platform::ServiceAccount::installInstruction));
            return unavailableStatus;
        }
        say(std::string(unprotectedLine));
        playPeers(settings);
        try {
            directory.emplace(platform::RuntimeDirectory::open(settings.runtimeDirectory,
                                                               settings.runtimeDirectoryOwner));
        } catch (const std::exception& error) {
            say(std::string("the runtime directory is refused: ") + error.what());
            return unavailableStatus;
        }
        names = BrokerContract::serviceNamesForProcess(
            platform::RuntimeDirectory::locateForProcess().accountOwned);
        if (auto ended = holdService()) {
            return *ended;
        }
    }

    try {
        ServiceParts parts = ServiceParts::make(settings, scripting);
        parts.standing = std::make_shared<CallerStanding>(CallerStanding::Naming{},
                                                          placeBook(*directory));
        BrokerService service(std::move(parts), settings.idleLimit);
        service.listen(std::move(*socket), std::move(keychainSocket));
        socket.reset();
        readiness.signal();
        if (!service.serveUntilIdle([&] { return replacement.shouldLeave(); })) {
            // Left with calls still running (a provider that does not answer): their
            // clients hear the connection end, and the service that follows needs the lock
            // now, not when they end.
            ::_exit(0);
        }
    } catch (const std::exception& error) {
        say(std::string("the service stopped: ") + error.what());
        return unavailableStatus;
    }
    return 0;
}

}  // namespace quorvane
