#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/SocketHolders.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

namespace quorvane {

// The second launch's half of the deep-link hand-over: a launch that names a quorvane://
// link gives it to the instance already running for this user, over that instance's socket
// in the private runtime directory, and ends. The socket is trusted only when it sits in
// a 0700 directory of this user and its listener is this user (SO_PEERCRED). A link that
// carries a device link's state goes only to a listener that answers the launch's
// challenge as the window that minted that state does; one that carries a proof without
// a state goes to nobody (DeepLinks::HandOverTerms). The link is never written anywhere
// else.
namespace DeepLinkHandOver {

enum class Outcome {
    delivered,   // the running instance took it
    dropped,     // an instance runs, but the text is over the limit and was not sent
    noInstance,  // nobody of this user listens: this launch carries on itself
    withheld,    // a proof with no state to check the listener against: nothing was sent
    unverified,  // the listener could not prove it started the link: nothing was sent
    malformed,   // the text holds a control character (malformed): nothing was sent
};

// How long the launch waits for each answer of the listener.
inline constexpr int answerMilliseconds = 2000;
// How long a connection to the listener may take: its queue full, it takes none.
inline constexpr int connectMilliseconds = 1000;
// The status of a launch that kept its link from the listener.
inline constexpr int withheldStatus = 77;
inline constexpr std::string_view withheldLine =
    "Quorvane: this sign-in link did not come from a sign-in started in Quorvane, so it was "
    "not passed on.";
inline constexpr std::string_view unverifiedLine =
    "Quorvane: the program listening for Quorvane's links could not show that it started "
    "this sign-in, so the link was not passed on.";
inline constexpr std::string_view malformedLine =
    "Quorvane: this link holds a control character, such as a line break, which no link "
    "carries, so it was refused as malformed: it opens nothing and was not passed on.";
// Whether the text holds a control character (a line break, a tab, a format character):
// no link carries one, and the hand-over, a line of text, would cut it at a line break and
// hand on what comes before as if it were the link.
bool malformed(std::string_view link);
// The line a launch says for an outcome that kept the link back; none for the others.
std::optional<std::string_view> refusalLine(Outcome outcome);

// What a launch says of a link that opens nothing in Quorvane: a settings link that names no
// section Quorvane has, one that names a section but goes on past its name (a query or a
// fragment, which a Settings link does not carry), or a link of no form Quorvane reads at all;
// none for one that opens something, or that is not handed on as it is (a sign-in's return,
// a malformed link, whose refusal is said instead). The launch goes on as with any link; the
// link itself is never said.
std::optional<std::string> unroutedLine(std::string_view link);
inline constexpr std::string_view noSectionLine =
    "Quorvane: this link names no Settings section Quorvane has, so it opens none. A Settings "
    "link opens the section whose name follows \u201Csettings/\u201D, such as "
    "\u201Cappearance\u201D.";
// Of a Settings link that names `section` and goes on past its name: the section, and that the
// link without what follows the name opens it.
std::string pastTheSectionLine(SettingsSection section);
inline constexpr std::string_view opensNothingLine =
    "Quorvane: this link is of no form Quorvane reads, so it opens nothing.";

// The first argument before "--" that is a quorvane: link (scheme in any case).
std::optional<std::string> linkArgument(const std::vector<std::string>& arguments);

Outcome handOver(const std::filesystem::path& directory, std::string_view link,
                 std::string_view name = DeepLinks::handOverSocketName);

// A launch with no link, while an instance runs: that instance's window is asked to come
// forward. Whatever answers is a process of this user's that holds the socket, which need not
// be Quorvane's: the launch believes the answer only from the process the broker service
// counts as the window, and sees for itself whether a window of it came forward.
enum class Forward {
    shown,       // it answered that its window is the active one now
    waits,       // a Quorvane prompt on screen keeps its window where it is
    kept,        // it runs, but its window did not come forward (or it said nothing)
    noInstance,  // nobody of this user listens (any more): this launch may open its own
};
struct ForwardAnswer {
    Forward outcome = Forward::noInstance;
    // The running instance's process, as the kernel names it for the socket.
    pid_t listener = 0;
    // That process as the connection found it: its start time, and whether that very
    // process still runs (its id may name another by now).
    platform::SocketPeer peer;
    // The process that wrote the answer, as the kernel told it with the answer, and its start
    // time: the one serving the socket now, which may be another than the one that listened
    // (a child it handed the socket to); 0 where nothing was written or it ended since.
    pid_t answeredBy = 0;
    std::uint64_t answeredByStarted = 0;
    // For `waits`: the name of the prompt it gave, on one line and bounded, as it wrote it.
    std::string prompt;
};
ForwardAnswer bringForward(const std::filesystem::path& directory,
                           std::string_view name = DeepLinks::handOverSocketName);
// The process of this user's that listens on the socket in `directory`; none where nobody
// of this user does. Sends it nothing.
std::optional<pid_t> listener(const std::filesystem::path& directory);
// Who holds the socket in `directory` now (platform::holderOfListeningSocket), `believed`
// being the process thought to hold it (none: the one a connection finds listening); sends
// nothing. None where nothing listens there.
std::optional<LinkHolder> holder(const std::filesystem::path& directory,
                                 const std::optional<LinkHolder>& believed = std::nullopt);
// The same, kept to be looked at again: what was found, and how (the sockets that listened,
// whether the holder's own descriptors were read).
struct HolderLook {
    std::optional<LinkHolder> holder;
    platform::SocketHolding holding;
};
HolderLook lookAtTheHolder(const std::filesystem::path& directory,
                           const std::optional<LinkHolder>& believed = std::nullopt,
                           std::string_view name = DeepLinks::handOverSocketName);
// Whether what `last` found still holds, by a look at that holder alone
// (platform::stillHeld, with the holder's `handle` where one is open): false where a whole
// look is needed.
bool stillHeld(const std::filesystem::path& directory, const HolderLook& last, int handle = -1,
               std::string_view name = DeepLinks::handOverSocketName);
// What a launch says when a Quorvane prompt keeps the running window where it is, and its
// status.
std::string waitingLine(pid_t listener, std::string_view prompt);
// What a launch says as it opens a window of its own because the process that holds the
// socket is not the window as far as it can tell (0: no process can be told).
std::string holderLine(pid_t listener, std::string_view program);
// What the process the service counts as the window answered when asked to bring its window
// forward, where none of its windows came forward: nothing (or that it stays where it is),
// that it had, or that a prompt keeps it back (`prompt`) while no prompt the service vouches
// for is on screen; asked of the display, where another process holds the socket.
enum class Answered { nothing, shown, waits, display };
// What a launch says where the process the service counts as the window brought no window of
// its own forward: with `opens`, that this start opens a window of its own beside it.
std::string showedNoWindowLine(pid_t window, std::string_view program, Answered answered,
                               std::string_view prompt, bool opens);
// What a launch says where the window came forward while another process holds the link
// socket in its stead.
std::string elsewhereLine(pid_t holder, std::string_view program, pid_t window);
// What a launch says where another process than the window holds the owner's prompt turn
// but shows no prompt the owner can see (none of its dialogs is in front, drawn and on the
// workspace on screen), so that nothing on screen keeps the window back.
std::string turnUnseenLine(pid_t turn, std::string_view program);
// What a launch says where the window the service counts did not come forward, but the
// process that holds the link socket brought a window of its own forward: a window of the
// owner's that stands aside, as far as this start can tell.
std::string asideLine(pid_t holder, std::string_view program, pid_t window);
// What a launch says where the window an earlier start opened beside the process that holds
// the socket (`holder`) came forward instead of another one opening: `window`.
std::string besideLine(pid_t holder, std::string_view program, pid_t window);
// What a launch says where that window's process names a prompt and a dialog of it is up: the
// prompt waits, as far as the launch can tell, with how to end the process if it is no
// window of the owner's.
std::string besideWaitingLine(pid_t window, std::string_view prompt);
// What a launch says as it gives a process that listens on the socket, started `age` ago, the
// rest of `within` from its start to stand as the window.
std::string youngListenerLine(pid_t listener, std::string_view program,
                              std::chrono::milliseconds age, std::chrono::milliseconds within);
inline constexpr int keptStatus = 69;

// How a launch with no link finds the open window: what it asks the broker service and the
// display. Each may be absent in a test, which then counts as no answer.
struct Asking {
    // Who the service counts as the window, and whose prompt is on screen; none where no
    // service keeps the owner's queue or it cannot be reached.
    std::function<std::optional<platform::PromptStandingNow>()> standing;
    // Whether a window of the process shows where the owner sees it (mapped, drawn and on the
    // workspace on screen), or does within the time: the one proof that something came
    // forward, whatever any process answered.
    std::function<bool(pid_t, std::chrono::milliseconds)> shows;
    // Asks the display to bring a window of the process forward; whether it could ask.
    std::function<bool(pid_t)> bringForward;
    // Asks the display to bring a window of the first process (restored where minimized)
    // right below the dialog of the second that is where the owner sees it, neither given the
    // keyboard; whether it could ask.
    std::function<bool(pid_t, pid_t)> bringBelow;
    // Whether a dialog of the process is on the display; one that lies under other windows
    // is brought above them (never given the keyboard).
    std::function<bool(pid_t)> showsPrompt;
    // The name the system gives a process, for the launch's words.
    std::function<std::string(pid_t)> programOf;
    // Says a line at once, while the launch still waits; absent: the line is only among
    // those the launch ends with.
    std::function<void(const std::string&)> say;
    // How long the launch waits for a window that listens but does not stand yet to stand,
    // from that process's start: a window claims its place within its first second, and
    // within a few on a computer that is busy.
    std::chrono::milliseconds newWindow{10'000};
    std::chrono::milliseconds lookEvery{200};
    std::chrono::milliseconds shownWithin{1'500};
};
// How the launch ended.
struct Asked {
    enum class End {
        cameForward,  // a window of the owner's came forward where the owner sees it: status 0
        promptWaits,  // a prompt the service vouches for, or the window's own dialog, is up,
                      // the window of the owner's right below it: keptStatus
        opensBeside,  // no window came forward: this launch opens its own, naming the holder
        free,         // nobody listens any more: this launch may take the socket
    };
    End end = End::free;
    int status = 0;
    // What the launch says, a line each.
    std::vector<std::string> lines;
    // For opensBeside: what holds the socket.
    std::optional<LinkHolder> holder;
    // For cameForward and promptWaits: where the window that came forward can be handed a
    // link, at the socket it answered at (the window's link socket, or the one beside the
    // holder) where the launch believed that answer, or nowhere (it was brought forward by the
    // display alone).
    enum class Reached { nowhere, linkSocket, besideSocket };
    Reached reached = Reached::nowhere;
};
Asked askForTheWindow(const std::filesystem::path& directory, const Asking& asking);
// Whether a launch with a link hands it at once to what listens at the link socket in
// `directory`: no service says who stands as the window (`standing` answers none), nothing
// listens there (the launch goes on to open the window), or what listens is the process the
// service counts as the window. Otherwise the launch decides who gets the link as a start
// without one decides who comes forward (askForTheWindow): a listener just started is given
// its moments, and a process that does not stand gets nothing.
bool handsOverAtOnce(const std::filesystem::path& directory,
                     const std::function<std::optional<platform::PromptStandingNow>()>& standing);
// What a launch with a link says where the window came forward but no socket of it could be
// handed the link: another process holds where it listens.
std::string linkNotReachedLine();
// A launch that reached no listener at the window's link socket, with a link to hand on
// there (`linkFor`: the socket's path) or none: it took the socket (its path was free: removed, or
// left by a listener that ended), or it could listen nowhere, `lying` being what lies at the path
// where that is no socket. Where the service counts a process that runs as the window, the launch
// asks the display to bring that window forward: right below the dialog of the process holding
// the owner's turn, or of the window itself, where one is on the display (raised where it lies
// covered), without the keyboard (promptWaits, keptStatus), or to the front (cameForward), and
// ends so only once a window of it shows where the owner sees it, saying what lies at the path and
// that its link was not handed on. Otherwise `free`, and the launch opens its own.
Asked askWithTheSocketFree(const Asking& asking,
                           const std::optional<LinkHolder>& lying = std::nullopt,
                           const std::optional<std::filesystem::path>& linkFor = std::nullopt);
// What lies at the link socket's path in `directory` where it is no socket (a LinkHolder of
// no process, its `lying` and `path` set); none where nothing lies there, a socket does, or the
// directory is not this user's private one.
std::optional<LinkHolder> lyingAtThePath(const std::filesystem::path& directory,
                                         std::string_view name = DeepLinks::handOverSocketName);
// What is wrong with `directory`, the folder the link socket lies in, where it is no private
// folder of this user's, which no start trusts (a LinkHolder of no process, its `lying` one of
// the folder's): its mode, a symbolic link, something else, another user's folder, or nothing
// at all where the runtime folder it lies in does not exist either. None where it is this
// user's 0700 folder, or where it alone is missing (the window makes it again).
std::optional<LinkHolder> folderFault(const std::filesystem::path& directory);
// What a launch says of the link it was given where the window came forward (`window`) but
// its link folder is no folder a start trusts (folderFault).
std::string notHandedOnLine(pid_t window, const LinkHolder& folder);
// What a launch says of the link it was given where the window came forward (`window`) but
// could not be reached for links at `socket`: nothing listened there (the window listens there
// again shortly where the path was its own), or what lies there is no socket.
std::string notHandedOnLine(pid_t window, const std::filesystem::path& socket, bool pathFree);
// Where the link socket lies in `directory`.
std::filesystem::path socketPath(const std::filesystem::path& directory);

}  // namespace DeepLinkHandOver

}  // namespace quorvane
