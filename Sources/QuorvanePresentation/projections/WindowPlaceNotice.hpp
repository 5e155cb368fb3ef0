#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/WaitingPrompts.hpp"

// What the window says above the page the owner is on while another process stands in the
// window's place or claims it beside this one (as the service names them,
// platform::StandingProcess), and whether this window's own request waits meanwhile: who
// they are, by process id and by the executable the kernel names for each, with its command
// line beside it and whether it is the installed quorvane, and the offer to end them. No mark
// a process of the owner's can make proves it is a Quorvane window (any program may hide its
// executable, as Quorvane's own processes do, and any may start the installed quorvane): one
// that may be, a second window of the owner's as far as this window can tell, is offered to
// be brought forward as well as to be ended. With nobody beside it, a request of this
// window's that waits behind another prompt is told too, with the offer to bring that prompt
// to the front. Pure.
namespace quorvane {

// A process as the window read it from the system at once: the executable the kernel names
// for it (/proc/<pid>/exe; empty when it cannot be read) and its command line, as the process
// wrote it. Where the executable cannot be read, whether the kernel says the process runs: a
// process that makes itself undumpable, as every Quorvane process does, lets no other process
// of the owner's read its executable, yet runs; one that does not run has ended.
struct NamedProcess {
    pid_t process = 0;
    std::string executable;
    std::string commandLine;
    // It runs, and `executable` is empty: it hides what it runs.
    bool hidesExecutable = false;
    friend bool operator==(const NamedProcess&, const NamedProcess&) = default;
};

// What holds the window's link socket while this window runs: as this window's own start
// found it, a process that brought no window forward (not the one the broker service counts
// as the window, or that one showing no window, or, where no service keeps the owner's queue,
// one none of whose windows the start could see become active), so the start opened this
// window instead; or a process that took the socket's path after this window listened there.
// The holder is the process that holds the socket now, looked for by the socket itself, never
// only the one the kernel recorded when it listened (which may have handed it on and ended,
// its id taken since).
struct LinkHolder {
    // The process that holds it; 0 where none can be told (the one that listened ended, and
    // the one that holds it now hides what it runs).
    pid_t process = 0;
    // Its start time as ProcessSnapshot gives it, and in clock ticks since boot: End reaches
    // that process alone.
    std::int64_t started = 0;
    std::uint64_t startTicks = 0;
    // Why the start did not take its answer: the service counts another process, or none, as
    // the window (`notTheWindow`); no service keeps the queue and none of its windows became
    // active (`broughtNone`); the service counts it as the window, but no window of it came
    // forward and no prompt the service vouches for was on screen (`showedNoWindow`). Or this
    // window listened there, and the path leads to that process's socket now
    // (`inThisWindowsPlace`). `saidShown` where it answered that its window had come forward,
    // `saidWaits` where it answered that a prompt kept it back.
    enum class Why { notTheWindow, broughtNone, showedNoWindow, inThisWindowsPlace };
    Why why = Why::notTheWindow;
    bool saidShown = false;
    bool saidWaits = false;
    // What lies at the socket's path: a socket, which a process holds (the above), or, where
    // none does, what the window cannot listen at and nobody can reach it through: a plain
    // file, a directory, a symbolic link (to another socket, or anywhere: nothing is handed
    // through it), or something else. For those, `path` is the socket's path and `leadsTo`
    // where the symbolic link says it leads (outside text, one bounded line).
    // Or the folder the socket lies in is no private folder of the owner's, which no start
    // trusts, whatever listens in it: a folder of the owner's of another mode than 0700
    // (`mode`), a symbolic link (`leadsTo`), something else than a folder, a folder of another
    // user's, or none at all, as the runtime folder XDG_RUNTIME_DIR names does not exist either
    // (`path` that runtime folder then). For those, `path` is the folder's path.
    enum class Lying {
        socket,
        file,
        directory,
        symbolicLink,
        other,
        folderMode,
        folderLink,
        folderNotAFolder,
        folderOfAnother,
        folderMissing,
    };
    Lying lying = Lying::socket;
    std::string path;
    std::string leadsTo;
    unsigned mode = 0;
    // What is told is the folder the socket lies in, not what lies at its path.
    bool aboutTheFolder() const {
        return lying == Lying::folderMode || lying == Lying::folderLink ||
               lying == Lying::folderNotAFolder || lying == Lying::folderOfAnother ||
               lying == Lying::folderMissing;
    }
    friend bool operator==(const LinkHolder&, const LinkHolder&) = default;
};

struct WindowPlaceNotice {
    // None while no other process stands in the window's place or claims it, none holds
    // the window's link socket and nothing of this window's waits behind another prompt.
    // `named` holds what the window read of each process the service names, and of the
    // link's holder; `installed` is the installed quorvane's executable (this window's own).
    // `besideHolder`: while this window stands beside the link socket's holder, the process
    // that holds the socket this window listens at beside it, which the banner names with
    // the others, End ending it too.
    static std::optional<WindowPlaceNotice> of(const std::vector<platform::StandingProcess>& beside,
                                               const std::vector<platform::WaitingPrompt>& prompts,
                                               const std::vector<NamedProcess>& named,
                                               std::string_view installed,
                                               const std::optional<LinkHolder>& holder = std::nullopt,
                                               const std::optional<LinkHolder>& besideHolder = std::nullopt);

    // One sentence in bold: who stands or claims, and that this window's request waits
    // when it does.
    std::string title;
    // What they run, what it means for the owner's requests, and what to do.
    std::string detail;
    // The processes the End button ends, and its title: every process named, whatever it
    // runs (this window itself is never among those the service names to it).
    std::vector<pid_t> ends;
    std::string endButton;
    // Where the processes named differ (one may be a window of the owner's and another not,
    // or they run different programs), what is offered for each instead of one End for all:
    // its own End, and Show where it may be a window, so the owner can end some and keep
    // others. Empty where one End (and at most one Show) serves them all.
    struct Offer {
        // Who it is, as the banner names it on the offer's line.
        std::string who;
        std::vector<pid_t> ends;
        std::string endButton;
        // The process whose window its Show brings forward; 0 for none.
        pid_t showsWindow = 0;
        friend bool operator==(const Offer&, const Offer&) = default;
    };
    std::vector<Offer> offers;
    // The most processes offered one by one; the rest are ended together.
    static constexpr std::size_t mostOffered = 4;
    // Where one process named may be a Quorvane window of the owner's (it runs the installed
    // quorvane, or hides what it runs as Quorvane's own windows do): that process, whose
    // window the Show button brings forward; 0 otherwise.
    pid_t showsWindow = 0;
    // Where nobody is named and this window's request waits behind the prompt on screen:
    // that prompt's id, which the Show button brings to the front; 0 otherwise.
    std::uint64_t showsPrompt = 0;
    // The Show button's title (showWindowButton or showPromptButton); empty without one.
    std::string showButton;
    // A process that may be another window of the owner's stands in the place: this one
    // stands aside.
    bool standsAside = false;
    // This window's own request waits for its turn.
    bool requestWaits = false;
    // While it does, what the control the owner pressed for that request says under it,
    // in the title's words and bounded to one short line; empty otherwise.
    std::string waits;

    static constexpr std::string_view waitsBehindPrompt =
        "Your request waits: the prompt on screen goes first.";
    static constexpr std::string_view showPromptButton = "Show prompt";
    static constexpr std::string_view showPromptHint =
        "Brings the prompt on screen to the front. It approves and answers nothing.";
    static constexpr std::string_view endHint =
        "Asks each of them to end (SIGTERM), and makes any that still runs a few seconds later "
        "end (SIGKILL). They are processes of your own user; this window takes its place once "
        "they have ended.";
    static constexpr std::string_view showWindowButton = "Show that window";
    static constexpr std::string_view showWindowHint =
        "Brings that window to the front. It ends nothing.";

    // What became of the processes the button ended, as the banner says it once they were
    // waited for: "Process 21629 did not end; end it from a terminal: `kill -9 21629`.".
    static std::string endedSentence(const std::vector<pid_t>& ended,
                                     const std::vector<pid_t>& running,
                                     const std::vector<pid_t>& spared = {});
    // What a start and the banner say of what lies at the link socket's path where it is no
    // socket (LinkHolder::lying), and what the owner can do: remove it, and the window listens
    // there again within a few seconds. Of a folder no start trusts, what it is, and the
    // command that makes it the owner's private folder again where there is one.
    static std::string lyingSentence(const LinkHolder& lying);
    // The longest path, or a symbolic link's target, the sentence shows before it is cut.
    static constexpr std::size_t longestPathShown = 160;
    // What the banner says where the window of `process` did not come forward: none of its
    // windows is on this display, or this desktop lets no window bring another forward.
    static std::string notBroughtForwardSentence(pid_t process, bool displayAllows);
    // Process ids named in the title before the rest are counted.
    static constexpr std::size_t mostProcessesNamed = 4;
    // The longest list of processes the line under a waiting control names before it is cut.
    static constexpr std::size_t longestWaitsLabel = 120;
    // Executables described in the detail before the rest are counted.
    static constexpr std::size_t mostProgramsDescribed = 2;
};

}  // namespace quorvane
