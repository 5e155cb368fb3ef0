#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/PromptStanding.hpp"

namespace quorvane {

// Who stands where in the owner's queue of prompts, as the service decides it from what its
// callers' connections did: the kernel cannot tell two programs of the owner's user apart,
// and any of them may say what the window says or present an enrolled agent's credential.
// So each place is one process's at a time:
// - The window's place goes to a process that keeps a desktop connection to the broker and
//   follows the owner's queue (reads what waits on the keychain socket), as the window does
//   and no other program of Quorvane does: of those, the one whose desktop connection came
//   first, while it still runs.
// - An enrolled client's place goes to the first process that presented its credential,
//   while it still runs.
// Every other process, however it announced itself, stands with the callers nobody
// enrolled. A process that came before the window (or the agent) takes its place until it
// ends; the window names, through beside(), every process that claims the window's place or
// presents the credential of an enrolled client another process presents too, so that the
// owner sees who holds the place and can end it.
class CallerStanding final : public platform::PromptStanding {
  public:
    // How a process is named: the program its command line names (the system's record by
    // default), read once, when it first claims a place.
    using Naming = std::function<std::string(pid_t process)>;
    explicit CallerStanding(Naming naming = {});

    // The claimant's connection, one of the broker's, negotiated the desktop role.
    void desktop(Claimant claimant);
    // The claimant's connection presented the credential of the enrolled client whose
    // identifier is `client` and whose name the broker read as `name`; an empty `client`:
    // what it presents now is no enrolled client's.
    void presented(Claimant claimant, const std::string& client, const std::string& name);

    platform::OwnerPromptQueue::Party partyOf(pid_t process) const override;
    void follows(Claimant claimant) override;
    void forget(const void* connection) override;
    std::vector<platform::StandingProcess> beside(pid_t reader) const override;
    std::uint64_t changes() const override { return changes_.load(); }

  private:
    enum class Claim { desktop, follows, client };
    struct Record {
        const void* connection = nullptr;
        Claim claim = Claim::desktop;
        pid_t process = 0;
        // The enrolled client's identifier and name, for a client's claim.
        std::string client;
        std::string name;
        std::function<bool()> live;
    };

    void add(Claimant claimant, Claim claim, const std::string& client = {},
             const std::string& name = {});
    // Under the lock, each looking only as far as it must: whether the connection is open
    // and its process runs is asked of the kernel at each look.
    static bool holds(const Record& record) { return record.live && record.live(); }
    bool claimsWindowLocked(pid_t process) const;
    // The process that stands as the window, or as the enrolled client `client`; 0 for
    // none.
    pid_t windowLocked() const;
    pid_t clientLocked(const std::string& client) const;

    const Naming naming_;
    mutable std::mutex mutex_;
    // Every claim, in the order they came.
    std::map<std::uint64_t, Record> records_;
    // Each claiming process's program, read when it first claimed.
    std::map<pid_t, std::string> programs_;
    std::uint64_t next_ = 1;
    std::atomic<std::uint64_t> changes_{0};
};

}  // namespace quorvane
