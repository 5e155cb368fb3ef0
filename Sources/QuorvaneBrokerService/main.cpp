#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerService/BrokerService.hpp"
#include "QuorvaneBrokerService/ServiceComposition.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/ProcessHardening.hpp"

namespace {

using namespace quorvane;

constexpr int usageStatus = 64;
constexpr int unavailableStatus = 69;
constexpr std::chrono::milliseconds lockWait{3000};

void say(const std::string& line) {
    std::fprintf(stderr, "quorvane-broker-service: %s\n", line.c_str());
}

// Started by a client with --detach: the process forks once more and the first one
// returns as soon as the service listens (or gave up), so the client that started it
// reaps it at once and the service itself has no parent waiting on it.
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
            while (::read(pipe[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(pipe[0]);
        write_ = pipe[1];
    }
    ~Readiness() { signal(); }

    void signal() {
        if (write_ >= 0) {
            const char byte = 1;
            // The waiting parent returns on this byte or on the pipe's end alike, so a
            // failed write needs no answer.
            [[maybe_unused]] const ssize_t written = ::write(write_, &byte, 1);
            ::close(write_);
            write_ = -1;
        }
    }

  private:
    int write_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: a process that other processes of the same user could read
    // or that could leave a core file must never hold a credential.
    if (auto failure = platform::hardenProcess()) {
        std::fprintf(stderr, "%s\n", failure->message().c_str());
        return platform::hardeningFailureExitStatus;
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
    Readiness readiness(detach);

    ServiceSettings settings;
    try {
        settings = ServiceSettings::fromProcess();
    } catch (const std::exception& error) {
        say(Redactor::publicError(error));
        return usageStatus;
    }
    if (settings.script && settings.script->peersAsAnotherUser) {
        platform::setPeerCredentialsReaderForTesting([](int) {
            return std::optional(platform::PeerCredentials{0, ::geteuid() + 1, ::getegid()});
        });
    }

    std::optional<platform::files::Directory> directory;
    try {
        directory.emplace(platform::RuntimeDirectory::open(settings.runtimeDirectory,
                                                           settings.runtimeDirectoryOwner));
    } catch (const std::exception& error) {
        say(std::string("the runtime directory is refused: ") + error.what());
        return unavailableStatus;
    }

    // One service per user: whoever holds the lock serves; a second one leaves quietly.
    std::optional<platform::files::FileLock> lock;
    try {
        lock.emplace(*directory, std::string(BrokerContract::serviceLockName), 0600, lockWait);
    } catch (const platform::FileError& error) {
        if (error.code() == ETIMEDOUT) {
            say("another broker service already serves this user.");
            return 0;
        }
        say(std::string("the service lock is unusable: ") + error.what());
        return unavailableStatus;
    }

    try {
        BrokerService service(ServiceParts::make(settings), settings.idleLimit);
        service.listen(*directory);
        readiness.signal();
        service.serveUntilIdle();
    } catch (const std::exception& error) {
        say(std::string("the service stopped: ") + error.what());
        return unavailableStatus;
    }
    return 0;
}
