#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
//   and no other program of Quorvane does: of those, the one whose claim was complete first
//   (both done), while it still runs. A connection made early and a read made later make a
//   claim only once both are there, so a process kept idle from before the window came
//   waits behind it.
// - A process whose claim was complete while another stood there (or was kept there) waits
//   beside it, and stays beside the place for as long as it runs, however often it claims
//   again: the service knows it claimed while another stood, and knows nothing that tells a
//   second window of the owner's from any other program that claims. So a window opened
//   again stands ahead of them, however many they are, once the one they claimed beside has
//   ended, unless one of them alone still claims the place: that one stands there for want
//   of another (the owner's window, once the owner ended whoever stood ahead of it; a second
//   window of the owner's, or any other process, once the one it claimed beside ended), and
//   every later claim waits beside it, as beside any that stands, until it ends; two or
//   more wait, and nobody stands until a claim comes.
// - The process that stood as the window, by a claim of its own rather than for want of
//   another, is kept where only the service writes (PlaceBook: its pid and the start time
//   the kernel gives it), so a service that starts again gives the place back to that
//   process, ahead of every claim made since, for as long as it runs; while it runs and has
//   not claimed again, nobody stands there. Those that wait beside the place are kept there
//   too, so that a service that starts again keeps them beside it: one that stood for want
//   of another is never given the place ahead of a claim.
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
    // Where the service keeps which process stood as the window: `read` gives what was
    // kept (empty when nothing was), `write` replaces it; and, apart, which processes wait
    // beside the place (`readAside`, `writeAside`). Only the service writes there; what is
    // read is checked against the kernel before it counts.
    struct PlaceBook {
        std::function<std::string()> read;
        std::function<void(const std::string&)> write;
        std::function<std::string()> readAside;
        std::function<void(const std::string&)> writeAside;
    };
    // The most processes kept beside the place: those that ended are forgotten first, then
    // the longest kept.
    static constexpr std::size_t mostAside = 1024;
    // The longest record of them the service reads back: a line of two numbers each.
    static constexpr std::size_t longestAsideRecord = mostAside * 48;
    explicit CallerStanding(Naming naming = {}, PlaceBook book = {});
    ~CallerStanding() override;
    CallerStanding(const CallerStanding&) = delete;
    CallerStanding& operator=(const CallerStanding&) = delete;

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
    // The process that stands as the window, or, while nobody does, the one a service that
    // ran before kept as the one that stood, for as long as it runs.
    Window standingWindow() const override;
    std::vector<Window> besideTheWindow() const override;
    // Whether two or more running processes claim the window's place (the one kept for a
    // process that stood there counting while it runs): then no turn of the one standing
    // there lasts longer than any caller's.
    bool windowContested() const;
    // The service leaves: its connections end in no order that says who stood, so what is
    // kept stays as it was.
    void leaving();

    // The start time the kernel gives process `process` (field 22 of /proc/<pid>/stat, in
    // clock ticks since boot); none when it does not run or cannot be read.
    static std::optional<std::uint64_t> startTicks(pid_t process);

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
    // The first process whose claim of the window's place is complete and that never
    // claimed it beside another: the one that stands by a claim of its own; 0 for none.
    pid_t firmLocked() const;
    // Under the lock: `process` waits beside the place from now on.
    void setAsideLocked(pid_t process);
    pid_t clientLocked(const std::string& client) const;
    // Under the lock: whether the process kept as the window still runs (forgotten once it
    // does not).
    bool keptRunsLocked() const;
    // Keeps the process that stands as the window now by a claim of its own, when it
    // changed, and those that wait beside the place, when they changed.
    void keepPlace();
    void readKept();
    void readAside();

    const Naming naming_;
    mutable std::mutex mutex_;
    // Every claim, in the order they came.
    std::map<std::uint64_t, Record> records_;
    // Each claiming process's program, read when it first claimed.
    std::map<pid_t, std::string> programs_;
    std::uint64_t next_ = 1;
    // For each process whose claim of the window's place is complete, when it was (in the
    // order of records_), until its records go.
    std::map<pid_t, std::uint64_t> completed_;
    // The processes whose claim was complete while another stood in the window's place (or
    // was kept there), each with the start time the kernel gave it (so a pid taken since by
    // another process is not among them) and when it was set aside: they wait beside the
    // place for as long as they run, whatever they claim again; one left alone among them
    // stands for want of another, never kept in the book (windowLocked).
    struct Aside {
        std::optional<std::uint64_t> started;
        std::uint64_t since = 0;
    };
    std::map<pid_t, Aside> aside_;
    // The one of them that stands for want of another, while it claims the place.
    mutable std::optional<pid_t> alone_;
    // Counts each change of aside_, and the count the book last kept.
    std::uint64_t asideChanges_ = 0;
    std::uint64_t asideWritten_ = 0;
    // The process kept as the window by a service that ran before, while it runs: its pid,
    // and a descriptor of it (pidfd) that tells when it ends, or -1.
    struct Kept {
        pid_t process = 0;
        std::uint64_t started = 0;
        int descriptor = -1;
    };
    mutable std::optional<Kept> kept_;
    const PlaceBook book_;
    std::mutex bookMutex_;
    pid_t written_ = 0;
    bool leaving_ = false;
    std::atomic<std::uint64_t> changes_{0};
};

}  // namespace quorvane
