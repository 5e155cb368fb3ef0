#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/runtime/RuntimeRunCommandLine.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/projections/ProcessNames.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"

namespace quorvane {

// Named, not unnamed: a unity batch puts other files' helpers of the same names beside these.
namespace window_place_notice {

using platform::StandingProcess;

// A command line as the process wrote it, on one line and cut where it would crowd the view.
constexpr std::size_t longestCommandShown = 120;

// What a process wrote of itself is outside text: shown as one bounded run, so no control,
// bidi mark or run of blanks in a command line can push the banner's own words aside.
std::string oneLine(std::string_view text, std::size_t most) {
    return platform::text::boundedRun(text, most);
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

struct Reading {
    const std::vector<NamedProcess>& named;
    std::string_view installed;

    const NamedProcess* of(pid_t process) const {
        const auto found = std::find_if(named.begin(), named.end(), [&](const NamedProcess& each) {
            return each.process == process;
        });
        return found != named.end() ? &*found : nullptr;
    }
    std::string executable(const StandingProcess& process) const {
        const NamedProcess* read = of(process.process);
        return read != nullptr ? read->executable : std::string();
    }
    // The program's short name: the executable's, as the kernel names it, or where that
    // cannot be read, the first word of the command line the service read.
    std::string shortName(const StandingProcess& process) const {
        const std::string path = executable(process);
        return oneLine(baseName(path.empty() ? process.program : path), 64);
    }
    bool isInstalled(const StandingProcess& process) const {
        return !installed.empty() && executable(process) == installed;
    }
    bool hides(const StandingProcess& process) const {
        const NamedProcess* read = of(process.process);
        return read != nullptr && read->executable.empty() && read->hidesExecutable;
    }
    // It runs the installed quorvane, or hides what it runs as Quorvane's own windows do: it
    // may be a window of the owner's, which this window offers to bring forward. Neither
    // proves it: any program of the owner's may hide its executable or start the installed
    // quorvane, so it is offered to be ended all the same.
    bool mayBeQuorvane(const StandingProcess& process) const {
        return isInstalled(process) || hides(process);
    }

    // "process 4242 (python3)", "processes 4242, 4243 and 28 more (python3); 4300 (bash)". A
    // process that hides its executable is named by what its command line says, which another
    // process's executable may share: it is never counted with that one, and is told as one
    // that hides it ("4846 (syncd, executable hidden); 6099 (syncd)").
    std::string label(const std::vector<const StandingProcess*>& processes) const {
        return processesByProgram(
            processes,
            [this, &processes](const StandingProcess& process) {
                std::string name = shortName(process);
                const bool shared =
                    hides(process) &&
                    std::any_of(processes.begin(), processes.end(), [&](const StandingProcess* other) {
                        return !hides(*other) && shortName(*other) == name;
                    });
                return shared ? name + ", executable hidden" : name;
            },
            WindowPlaceNotice::mostProcessesNamed);
    }

    // What each executable among them is, the first of each with its command line.
    std::string described(const std::vector<const StandingProcess*>& processes) const {
        // By what they run: an executable, or none readable (those that hide it apart from
        // those that ended).
        struct Run {
            std::string path;
            bool hidden = false;
            bool read = false;
            std::vector<const StandingProcess*> of;
        };
        std::vector<Run> runs;
        for (const StandingProcess* process : processes) {
            const std::string path = executable(*process);
            const bool hidden = hides(*process);
            const bool read = this->of(process->process) != nullptr;
            auto found = std::find_if(runs.begin(), runs.end(), [&](const Run& entry) {
                return entry.path == path && entry.hidden == hidden && entry.read == read;
            });
            if (found == runs.end()) {
                runs.push_back(Run{path, hidden, read, {}});
                found = std::prev(runs.end());
            }
            found->of.push_back(process);
        }
        std::string text;
        std::size_t shown = 0;
        for (const auto& [path, hidden, wasRead, of] : runs) {
            if (shown == WindowPlaceNotice::mostProgramsDescribed) {
                std::size_t rest = 0;
                for (std::size_t index = shown; index < runs.size(); ++index) {
                    rest += runs[index].of.size();
                }
                // One program or more among them, run by one process or more.
                const bool oneProgram = runs.size() - shown == 1;
                text += " " + std::to_string(rest) + (rest == 1 ? " more runs " : " more run ") +
                        (oneProgram ? "another program." : "other programs.");
                break;
            }
            ++shown;
            const bool one = of.size() == 1;
            std::vector<std::string> numbers;
            for (const StandingProcess* process : of) {
                numbers.push_back(std::to_string(process->process));
            }
            std::string sentence = (one ? "Process " : "Processes ") +
                                   joinedCounted(numbers, WindowPlaceNotice::mostProcessesNamed);
            if (path.empty() && !hidden) {
                // The kernel said it no longer runs when the window read it.
                sentence += wasRead ? (one ? " has ended." : " have ended.")
                                    : (one ? ": what it runs cannot be read."
                                           : ": what they run cannot be read.");
            } else {
                if (hidden) {
                    sentence += std::string(one ? " runs" : " run") +
                                " a program that hides its executable, as Quorvane's own "
                                "windows do";
                } else {
                    sentence += (one ? " runs " : " run ") + oneLine(path, 200) +
                                (isInstalled(*of.front()) ? ", the installed quorvane"
                                                          : ", not the installed quorvane");
                }
                const NamedProcess* read = this->of(of.front()->process);
                if (read != nullptr && !read->commandLine.empty()) {
                    sentence += std::string(one ? "; its" : "; the first one's") +
                                " command line: " + oneLine(read->commandLine, longestCommandShown);
                }
                sentence += ".";
            }
            text += (text.empty() ? "" : " ") + sentence;
        }
        return text;
    }
};

// With nobody beside this window: while a request of its own waits for its turn behind the
// prompt on screen, that prompt, as the sheet names it, and the offer to bring it to the
// front. Between two turns (a pause, a follow-up kept for the request before) nothing is on
// screen and nothing is said: a request joins the line for a moment on its way to its turn.
std::optional<WindowPlaceNotice> behindAnotherPrompt(
    const std::vector<platform::WaitingPrompt>& prompts) {
    const bool waits =
        std::any_of(prompts.begin(), prompts.end(), [](const platform::WaitingPrompt& prompt) {
            return prompt.ofThisProcess && !prompt.shown;
        });
    const auto shown = std::find_if(prompts.begin(), prompts.end(),
                                    [](const platform::WaitingPrompt& prompt) { return prompt.shown; });
    if (!waits || shown == prompts.end()) {
        return std::nullopt;
    }
    WindowPlaceNotice notice;
    notice.requestWaits = true;
    const WaitingPromptRow row = WaitingPromptsProjection::row(*shown);
    notice.title = WindowPlaceNotice::waitsBehindPrompt;
    notice.waits = "Waits: the prompt on screen goes first.";
    notice.detail = "On screen first: " + row.title + ". " + row.detail +
                    " Quorvane's prompts take turns: yours comes in its turn, when that one is "
                    "answered or gives way to the next.";
    notice.showsPrompt = shown->id;
    notice.showButton = WindowPlaceNotice::showPromptButton;
    return notice;
}

}  // namespace window_place_notice

using window_place_notice::Reading;
using platform::StandingProcess;

namespace window_place_notice {

std::optional<WindowPlaceNotice> placeNotice(const std::vector<StandingProcess>& beside,
                                             const std::vector<platform::WaitingPrompt>& prompts,
                                             const std::vector<NamedProcess>& named,
                                             std::string_view installed);

// The End button's title for the processes it ends.
std::string endButtonFor(const std::vector<pid_t>& ends) {
    return ends.size() == 1 ? "End process " + std::to_string(ends.front())
                            : "End these " + std::to_string(ends.size()) + " processes";
}

// Where the processes named differ, what is offered for each: its own End, and Show where it
// may be a window of the owner's, the first few one by one and the rest together. None where
// they are alike (none may be a window, and all run one program): one End serves them all.
std::vector<WindowPlaceNotice::Offer> offersFor(const std::vector<const StandingProcess*>& all,
                                                const Reading& reading) {
    std::vector<const StandingProcess*> distinct;
    for (const StandingProcess* process : all) {
        if (std::none_of(distinct.begin(), distinct.end(), [&](const StandingProcess* each) {
                return each->process == process->process;
            })) {
            distinct.push_back(process);
        }
    }
    if (distinct.size() < 2) {
        return {};
    }
    const bool alike = std::all_of(distinct.begin(), distinct.end(), [&](const StandingProcess* each) {
        return !reading.mayBeQuorvane(*each) &&
               reading.executable(*each) == reading.executable(*distinct.front()) &&
               reading.shortName(*each) == reading.shortName(*distinct.front());
    });
    if (alike) {
        return {};
    }
    std::vector<WindowPlaceNotice::Offer> offers;
    const std::size_t single =
        distinct.size() <= WindowPlaceNotice::mostOffered ? distinct.size()
                                                           : WindowPlaceNotice::mostOffered - 1;
    for (std::size_t index = 0; index < single; ++index) {
        const StandingProcess& process = *distinct[index];
        WindowPlaceNotice::Offer offer;
        offer.who = capitalized(reading.label({&process}));
        offer.ends = {process.process};
        offer.endButton = endButtonFor(offer.ends);
        offer.showsWindow = reading.mayBeQuorvane(process) ? process.process : 0;
        offers.push_back(std::move(offer));
    }
    if (single < distinct.size()) {
        WindowPlaceNotice::Offer rest;
        const std::vector<const StandingProcess*> others(distinct.begin() + static_cast<std::ptrdiff_t>(single),
                                                         distinct.end());
        rest.who = capitalized(reading.label(others));
        for (const StandingProcess* process : others) {
            rest.ends.push_back(process->process);
        }
        rest.endButton = "End the other " + std::to_string(rest.ends.size()) + " processes";
        offers.push_back(std::move(rest));
    }
    return offers;
}

// What the holder answered when this window's start asked it to bring Quorvane's window
// forward, and why that was not taken at its word.
std::string answeredSentence(const LinkHolder& holder) {
    switch (holder.why) {
        case LinkHolder::Why::notTheWindow:
            return " The broker service does not count it as Quorvane's window, so what it "
                   "answered when asked to bring the window forward was not taken at its word.";
        case LinkHolder::Why::showedNoWindow:
            if (holder.saidWaits) {
                return " Asked to bring its window forward, it answered that a Quorvane prompt "
                       "waits for your answer, but no prompt the broker service vouches for was "
                       "on screen.";
            }
            return holder.saidShown
                       ? " Asked to bring its window forward, it answered that it had, but none "
                         "of its windows became active."
                       : " Asked to bring its window forward, it brought none forward.";
        case LinkHolder::Why::broughtNone:
            return holder.saidShown
                       ? " Asked to bring Quorvane's window forward, it answered that it had, but "
                         "none of its windows became active."
                       : " Asked to bring Quorvane's window forward, it brought none forward.";
        case LinkHolder::Why::inThisWindowsPlace:
            break;
    }
    return {};
}

// The holder as the banner names it: by what the system says it runs, or the first word of
// its command line.
StandingProcess holderAsNamed(const LinkHolder& holder, const Reading& reading) {
    StandingProcess as{holder.process, {}, StandingProcess::Place::window, {}, false};
    if (const NamedProcess* read = reading.of(holder.process); read != nullptr) {
        as.program = read->commandLine.substr(0, read->commandLine.find(' '));
    }
    return as;
}

// The one the service counts as the window holds the socket and showed no window when this
// window's start asked for one: it leads the banner, with Show that window and End, whatever
// else the service names beside it.
WindowPlaceNotice showedNoWindow(std::optional<WindowPlaceNotice> notice, const LinkHolder& holder,
                                 const Reading& reading) {
    const StandingProcess as = holderAsNamed(holder, reading);
    const std::string who = reading.label({&as});
    const bool waits = notice && notice->requestWaits;
    WindowPlaceNotice told = notice ? std::move(*notice) : WindowPlaceNotice{};
    told.standsAside = true;
    told.title = (waits ? "Your request waits: " + who : capitalized(who)) +
                 " stands as Quorvane's window, but showed no window, so this window opened "
                 "beside it.";
    told.detail = reading.described({&as}) + answeredSentence(holder) +
                  " It holds Quorvane's link socket: until it ends, links you open and each start "
                  "of Quorvane go to it; then this window takes the socket." +
                  (reading.hides(as) ? " It may be a second Quorvane window, or another program "
                                       "that hides what it runs."
                                     : std::string()) +
                  " Show that window finds any window it has; if you did not open it as "
                  "Quorvane's window, end it.";
    if (std::find(told.ends.begin(), told.ends.end(), holder.process) == told.ends.end()) {
        told.ends.insert(told.ends.begin(), holder.process);
    }
    told.endButton = endButtonFor(told.ends);
    if (told.offers.empty()) {
        told.showsWindow = holder.process;
        told.showButton = WindowPlaceNotice::showWindowButton;
    }
    for (WindowPlaceNotice::Offer& offer : told.offers) {
        if (offer.ends == std::vector<pid_t>{holder.process}) {
            offer.showsWindow = holder.process;
        }
    }
    return told;
}

// The folder's mode as chmod writes it: "0755".
std::string octalMode(unsigned mode) {
    std::string digits;
    for (int shift = 9; shift >= 0; shift -= 3) {
        digits.push_back(static_cast<char>('0' + ((mode >> shift) & 07)));
    }
    return digits;
}

// What lies at the link socket's path where it is no socket, or what is wrong with its folder,
// as the banner's title names it.
std::string lyingTitle(const LinkHolder& lying) {
    constexpr std::string_view cannotReach = ", so links cannot reach this window.";
    constexpr std::string_view whereTheFolderBelongs =
        " lies where the folder of Quorvane's link socket belongs";
    std::string thing;
    switch (lying.lying) {
        case LinkHolder::Lying::file:
            thing = "A plain file";
            break;
        case LinkHolder::Lying::directory:
            thing = "A directory";
            break;
        case LinkHolder::Lying::symbolicLink:
            thing = "A symbolic link";
            break;
        case LinkHolder::Lying::socket:
        case LinkHolder::Lying::other:
            thing = "Something other than a socket";
            break;
        case LinkHolder::Lying::folderMode:
            return "The folder of Quorvane's link socket has mode " + octalMode(lying.mode) +
                   std::string(cannotReach);
        case LinkHolder::Lying::folderLink:
            return "A symbolic link" + std::string(whereTheFolderBelongs) +
                   std::string(cannotReach);
        case LinkHolder::Lying::folderNotAFolder:
            return "Something other than a folder" + std::string(whereTheFolderBelongs) +
                   std::string(cannotReach);
        case LinkHolder::Lying::folderOfAnother:
            return "The folder of Quorvane's link socket belongs to another user" +
                   std::string(cannotReach);
        case LinkHolder::Lying::folderMissing:
            return "The folder XDG_RUNTIME_DIR names does not exist" + std::string(cannotReach);
    }
    return thing + " lies where Quorvane's link socket belongs" + std::string(cannotReach);
}

// Of a folder no start trusts: what it is, and what makes it the owner's private folder again.
std::string folderSentence(const LinkHolder& folder, const std::string& path,
                           const std::string& quoted) {
    constexpr std::string_view unreached =
        "the links you open and each start of Quorvane cannot reach the window through it. ";
    constexpr std::string_view makesItAgain =
        "; the window makes its folder there again and listens in it within a few seconds.";
    switch (folder.lying) {
        case LinkHolder::Lying::folderMode:
            return path + ", the folder Quorvane's link socket lies in, has mode " +
                   octalMode(folder.mode) +
                   ", and only a folder of mode 0700, yours alone, is trusted: " +
                   std::string(unreached) + "Make it so from a terminal (`chmod 700 " + quoted +
                   "`); links reach the window again within a few seconds.";
        case LinkHolder::Lying::folderLink:
            return path + ", where the folder of Quorvane's link socket belongs, is a symbolic link" +
                   (folder.leadsTo.empty()
                        ? std::string()
                        : " to " + window_place_notice::oneLine(
                                       folder.leadsTo, WindowPlaceNotice::longestPathShown)) +
                   ", which no start of Quorvane follows: " + std::string(unreached) +
                   "If you did not put it there, remove the link from a terminal (`rm " + quoted +
                   "`), which leaves what it leads to as it is" + std::string(makesItAgain);
        case LinkHolder::Lying::folderNotAFolder:
            return path + ", where the folder of Quorvane's link socket belongs, is no folder: " +
                   std::string(unreached) + "If you did not put it there, remove it from a "
                   "terminal (`rm " + quoted + "`)" + std::string(makesItAgain);
        case LinkHolder::Lying::folderOfAnother:
            return path + ", the folder Quorvane's link socket lies in, belongs to another user, "
                   "and only a folder of yours is trusted: " + std::string(unreached) +
                   "Its owner, or root, can remove it; the window then makes a folder of yours "
                   "there and listens in it within a few seconds.";
        case LinkHolder::Lying::folderMissing:
            return path + ", the folder XDG_RUNTIME_DIR names for your session's private files, "
                   "does not exist, so Quorvane has no folder there for its link socket: " +
                   std::string(unreached) +
                   "Start Quorvane, and open its links, in your desktop session, whose "
                   "XDG_RUNTIME_DIR names a folder that exists; where that is this session, log "
                   "out and log in again, which makes it.";
        default:
            break;
    }
    return {};
}

// What lies at the link socket's path where it is no socket: named, with what to do, and
// nothing offered to be ended (no process holds it).
std::optional<WindowPlaceNotice> withLying(std::optional<WindowPlaceNotice> notice,
                                           const LinkHolder& lying) {
    const std::string sentence = WindowPlaceNotice::lyingSentence(lying);
    if (notice) {
        notice->detail += " " + sentence;
        return notice;
    }
    notice.emplace();
    notice->title = lyingTitle(lying);
    notice->detail = sentence;
    return notice;
}

// What is said of the process that holds the window's link socket, with whatever else the
// banner says.
std::optional<WindowPlaceNotice> withHolder(std::optional<WindowPlaceNotice> notice,
                                            const LinkHolder& holder,
                                            const std::vector<StandingProcess>& beside,
                                            const std::vector<NamedProcess>& named,
                                            std::string_view installed) {
    if (holder.lying != LinkHolder::Lying::socket) {
        return withLying(std::move(notice), holder);
    }
    const bool inItsPlace = holder.why == LinkHolder::Why::inThisWindowsPlace;
    const std::string goes =
        inItsPlace ? "links you open and each start of Quorvane go to it until it ends; then this "
                     "window takes the socket again."
                   : "until it ends, links you open and each start of Quorvane go to it; then "
                     "this window takes the socket.";
    if (holder.process <= 0) {
        // Nothing tells which process holds it: nothing is offered to be ended, lest End reach
        // a process that took the id of the one that listened.
        const std::string unknown =
            "The process that opened Quorvane's link socket has ended, and the one that holds it "
            "now hides what it runs, so Quorvane cannot tell which it is and offers no End. ";
        if (notice) {
            notice->detail += " A process Quorvane cannot tell holds Quorvane's link socket" +
                              std::string(inItsPlace ? " in this window's place: " : ": ") + goes;
            return notice;
        }
        notice.emplace();
        notice->standsAside = !inItsPlace;
        notice->title = inItsPlace ? "A process Quorvane cannot tell holds Quorvane's link socket "
                                     "in this window's place."
                                   : "A process Quorvane cannot tell holds Quorvane's link socket, "
                                     "so this window opened beside it.";
        notice->detail = unknown + "U" + goes.substr(1) +
                         " End the programs of yours that you did not start, or log out and in "
                         "again.";
        return notice;
    }
    const Reading reading{named, installed};
    if (holder.why == LinkHolder::Why::showedNoWindow) {
        return showedNoWindow(std::move(notice), holder, reading);
    }
    const std::string number = std::to_string(holder.process);
    const bool alsoInPlace =
        std::any_of(beside.begin(), beside.end(), [&](const StandingProcess& process) {
            return process.place == StandingProcess::Place::window &&
                   process.process == holder.process;
        });
    const StandingProcess as = holderAsNamed(holder, reading);
    if (notice) {
        notice->detail += " Process " + number + " holds Quorvane's link socket" +
                          (alsoInPlace ? " too" : "") +
                          (inItsPlace ? " in this window's place: " : ": ") + goes;
    } else {
        notice.emplace();
        notice->standsAside = !inItsPlace;
        const std::string who = reading.label({&as});
        notice->title = capitalized(who) + (inItsPlace ? " holds Quorvane's link socket in this "
                                                         "window's place."
                                                       : " holds Quorvane's link socket, so this "
                                                         "window opened beside it.");
        notice->detail =
            reading.described({&as}) + answeredSentence(holder) + " " +
            capitalized(goes) +
            (reading.hides(as) ? " It may be a second Quorvane window, or another program that "
                                 "hides what it runs."
                               : std::string()) +
            (inItsPlace ? " If you did not start it, end it."
                        : " If you did not open it as Quorvane's window, end it.");
        if (reading.mayBeQuorvane(as)) {
            notice->showsWindow = holder.process;
            notice->showButton = WindowPlaceNotice::showWindowButton;
        }
    }
    if (std::find(notice->ends.begin(), notice->ends.end(), holder.process) == notice->ends.end()) {
        notice->ends.push_back(holder.process);
        if (!notice->offers.empty()) {
            WindowPlaceNotice::Offer offer;
            offer.who = capitalized(reading.label({&as}));
            offer.ends = {holder.process};
            offer.endButton = endButtonFor(offer.ends);
            offer.showsWindow = reading.mayBeQuorvane(as) ? holder.process : 0;
            notice->offers.push_back(std::move(offer));
        }
    }
    notice->endButton = endButtonFor(notice->ends);
    return notice;
}

// What is said of the process that holds the socket this window listens at beside the link
// socket's holder: a later start asks a window there to come forward, so while another holds
// it no start reaches this one there. Named with the rest, and ended with them.
std::optional<WindowPlaceNotice> withBesideHolder(std::optional<WindowPlaceNotice> notice,
                                                  const LinkHolder& holder,
                                                  const std::vector<NamedProcess>& named,
                                                  std::string_view installed) {
    if (holder.lying != LinkHolder::Lying::socket || holder.process <= 0) {
        // Nothing a process holds, or none that can be told: nothing to end, and a start finds
        // this window on the display all the same.
        return notice;
    }
    const Reading reading{named, installed};
    const StandingProcess as = holderAsNamed(holder, reading);
    const std::string who = reading.label({&as});
    const bool namedAlready =
        notice && std::find(notice->ends.begin(), notice->ends.end(), holder.process) != notice->ends.end();
    if (namedAlready) {
        // The one named already holds that socket too: what to do with it is said.
        notice->detail += " Process " + std::to_string(holder.process) +
                          " also holds the socket where this window listens for later starts of "
                          "Quorvane beside it, so they cannot ask this window there.";
    } else if (notice) {
        notice->detail += " " + capitalized(who) +
                          " holds the socket where this window listens for later starts of "
                          "Quorvane beside it, so they cannot ask this window there; if you did "
                          "not start it, end it.";
    } else {
        notice.emplace();
        notice->title = capitalized(who) +
                        " holds the socket where this window listens for later starts of Quorvane.";
        notice->detail = reading.described({&as}) + " Later starts cannot ask this window there; "
                                                    "if you did not start it, end it.";
    }
    if (std::find(notice->ends.begin(), notice->ends.end(), holder.process) == notice->ends.end()) {
        notice->ends.push_back(holder.process);
        if (!notice->offers.empty()) {
            WindowPlaceNotice::Offer offer;
            offer.who = capitalized(who);
            offer.ends = {holder.process};
            offer.endButton = endButtonFor(offer.ends);
            notice->offers.push_back(std::move(offer));
        }
    }
    notice->endButton = endButtonFor(notice->ends);
    return notice;
}

}  // namespace window_place_notice

std::optional<WindowPlaceNotice> WindowPlaceNotice::of(
    const std::vector<StandingProcess>& beside, const std::vector<platform::WaitingPrompt>& prompts,
    const std::vector<NamedProcess>& named, std::string_view installed,
    const std::optional<LinkHolder>& holder, const std::optional<LinkHolder>& besideHolder) {
    auto notice = window_place_notice::placeNotice(beside, prompts, named, installed);
    if (holder) {
        notice = window_place_notice::withHolder(std::move(notice), *holder, beside, named, installed);
    }
    if (besideHolder) {
        notice = window_place_notice::withBesideHolder(std::move(notice), *besideHolder, named,
                                                       installed);
    }
    return notice;
}

std::optional<WindowPlaceNotice> window_place_notice::placeNotice(
    const std::vector<StandingProcess>& beside, const std::vector<platform::WaitingPrompt>& prompts,
    const std::vector<NamedProcess>& named, std::string_view installed) {
    const Reading reading{named, installed};
    const StandingProcess* standing = nullptr;
    std::vector<const StandingProcess*> claiming;
    for (const StandingProcess& process : beside) {
        if (process.place != StandingProcess::Place::window) {
            continue;
        }
        if (process.stands && standing == nullptr) {
            standing = &process;
        } else if (!process.stands) {
            claiming.push_back(&process);
        }
    }
    if (standing == nullptr && claiming.empty()) {
        return window_place_notice::behindAnotherPrompt(prompts);
    }
    WindowPlaceNotice notice;
    notice.requestWaits =
        std::any_of(prompts.begin(), prompts.end(), [](const platform::WaitingPrompt& prompt) {
            return prompt.ofThisProcess && !prompt.shown;
        });
    using window_place_notice::capitalized;
    const std::string waits = "Your request waits: ";
    std::vector<const StandingProcess*> all;
    if (standing != nullptr) {
        all.push_back(standing);
        const std::string who = reading.label({standing});
        if (reading.mayBeQuorvane(*standing)) {
            notice.standsAside = true;
            notice.title = (notice.requestWaits ? waits + "this" : std::string("This")) +
                           " window stands aside for " + who + ", which stands as Quorvane's window.";
            notice.waits = "Waits: this window stands aside for " + who + ".";
            // Short: at the window's smallest size the page below leaves the banner little room.
            notice.detail = reading.described({standing}) +
                            (reading.hides(*standing)
                                 ? " It may be a second Quorvane window, or another program that "
                                   "hides what it runs."
                                 : std::string()) +
                            " A Quorvane window shows your prompts and every request that waits; "
                            "once it is closed, this one takes its place. If you did not open it, "
                            "end it.";
            notice.showsWindow = standing->process;
        } else {
            notice.title = (notice.requestWaits ? waits + who : capitalized(who)) +
                           " stands as Quorvane's window.";
            notice.waits = "Waits: " + who + " stands as Quorvane's window.";
            notice.detail = reading.described({standing}) +
                            " It reads every request that waits and its prompts go before your "
                            "agents'; this window lists only its own requests, and they wait with "
                            "those of the callers you did not enroll. If you did not open it as "
                            "Quorvane's window, end it.";
        }
        if (!claiming.empty()) {
            notice.detail += " " + (claiming.size() == 1
                                        ? std::string("1 other process claims the place too.")
                                        : std::to_string(claiming.size()) +
                                              " other processes claim the place too.");
        }
    } else {
        const bool one = claiming.size() == 1;
        const std::string who =
            (one ? std::string("another process claims")
                 : std::to_string(claiming.size()) + " other processes claim") +
            " Quorvane's window: " + reading.label(claiming) + ".";
        notice.title = notice.requestWaits ? "Your request waits while " + who : capitalized(who);
        // Many programs among them make a long list: the line under a control is cut, the
        // banner above the page names them all.
        notice.waits =
            "Waits while " +
            std::string(one ? "another process claims"
                            : std::to_string(claiming.size()) + " other processes claim") +
            " Quorvane's window: " +
            window_place_notice::oneLine(reading.label(claiming),
                                         WindowPlaceNotice::longestWaitsLabel) +
            ".";
        // Each that may be a window of the owner's is named as one, the others as what they
        // are: a second Quorvane window among strangers is still told as one that may be.
        std::vector<const StandingProcess*> hiding;
        std::vector<const StandingProcess*> installedOnes;
        for (const StandingProcess* process : claiming) {
            if (reading.hides(*process)) {
                hiding.push_back(process);
            } else if (reading.isInstalled(*process)) {
                installedOnes.push_back(process);
            }
        }
        const bool anyMayBe = !hiding.empty() || !installedOnes.empty();
        const auto numbers = [](const std::vector<const StandingProcess*>& processes) {
            std::vector<std::string> ids;
            for (const StandingProcess* process : processes) {
                ids.push_back(std::to_string(process->process));
            }
            return (processes.size() == 1 ? "process " : "processes ") +
                   joinedCounted(ids, WindowPlaceNotice::mostProcessesNamed);
        };
        std::string advice;
        if (!hiding.empty()) {
            const bool single = hiding.size() == 1;
            advice += " " + (one ? std::string("It") : capitalized(numbers(hiding))) +
                      (single ? " may be a second Quorvane window, which waits so beside this "
                                "one, or another program that hides what it runs."
                              : " may be Quorvane windows, which wait so beside this one, or "
                                "other programs that hide what they run.");
        }
        if (!installedOnes.empty()) {
            const bool single = installedOnes.size() == 1;
            advice += " If " + (one ? std::string("it") : numbers(installedOnes)) +
                      (single ? " is a second Quorvane window, it waits" : " are Quorvane windows, they wait") +
                      " so beside this one.";
        }
        if (anyMayBe) {
            advice += one ? " If you did not open it, end it." : " End those you did not open.";
        } else {
            advice = one ? " If you did not start it, end it." : " If you did not start them, end them.";
        }
        notice.detail = reading.described(claiming) + " This window keeps its place; " +
                        (one ? "the prompts of that process wait" : "the prompts of those processes wait") +
                        " with those of the callers you did not enroll." + advice;
        if (anyMayBe && one) {
            notice.showsWindow = claiming.front()->process;
        }
    }
    if (!notice.requestWaits) {
        notice.waits.clear();
    }
    all.insert(all.end(), claiming.begin(), claiming.end());
    for (const StandingProcess* process : all) {
        if (std::find(notice.ends.begin(), notice.ends.end(), process->process) ==
            notice.ends.end()) {
            notice.ends.push_back(process->process);
        }
    }
    notice.endButton = window_place_notice::endButtonFor(notice.ends);
    notice.offers = window_place_notice::offersFor(all, reading);
    if (!notice.offers.empty()) {
        // Each is offered on a line of its own.
        notice.showsWindow = 0;
    }
    if (notice.showsWindow != 0) {
        notice.showButton = WindowPlaceNotice::showWindowButton;
    }
    return notice;
}

namespace window_place_notice {

std::string numbered(const std::vector<pid_t>& processes) {
    std::vector<std::string> numbers;
    for (const pid_t process : processes) {
        numbers.push_back(std::to_string(process));
    }
    return (processes.size() == 1 ? "Process " : "Processes ") +
           joinedCounted(numbers, WindowPlaceNotice::mostProcessesNamed);
}

}  // namespace window_place_notice

std::string WindowPlaceNotice::endedSentence(const std::vector<pid_t>& ended,
                                             const std::vector<pid_t>& running,
                                             const std::vector<pid_t>& spared) {
    using window_place_notice::numbered;
    std::string text;
    if (!ended.empty()) {
        text = numbered(ended) + " ended.";
    }
    if (!spared.empty()) {
        text += (text.empty() ? "" : " ") + numbered(spared) +
                (spared.size() == 1 ? " no longer holds" : " no longer hold") +
                " Quorvane's link socket, so " + (spared.size() == 1 ? "it was" : "they were") +
                " left alone.";
    }
    if (!running.empty()) {
        // Every one of them in the command, however many the sentence counts.
        std::string command = "kill -9";
        for (const pid_t process : running) {
            command += " " + std::to_string(process);
        }
        text += (text.empty() ? "" : " ") + numbered(running) +
                (running.size() == 1 ? " did not end; end it" : " did not end; end them") +
                " from a terminal: `" + command + "`.";
    }
    return text;
}

std::string WindowPlaceNotice::lyingSentence(const LinkHolder& lying) {
    const std::string path = window_place_notice::oneLine(lying.path, longestPathShown);
    // The path is this computer's runtime directory's, named by the environment: shown as one
    // bounded run, in the command as well.
    const std::string quoted = window_place_notice::oneLine(
        RuntimeRunCommandLine::shellQuoted(lying.path), 2 * longestPathShown);
    if (lying.aboutTheFolder()) {
        return window_place_notice::folderSentence(lying, path, quoted);
    }
    std::string what;
    std::string remove = "`rm " + quoted + "`";
    switch (lying.lying) {
        case LinkHolder::Lying::file:
            what = "is a plain file";
            break;
        case LinkHolder::Lying::directory:
            what = "is a directory";
            remove = "`rm -r " + quoted + "`";
            break;
        case LinkHolder::Lying::symbolicLink:
            what = lying.leadsTo.empty()
                       ? std::string("is a symbolic link")
                       : "is a symbolic link to " +
                             window_place_notice::oneLine(lying.leadsTo, longestPathShown);
            break;
        default:
            what = "is something other than a socket";
            break;
    }
    return path + " " + what +
           ", not the socket Quorvane's window listens on: the links you open and each start of "
           "Quorvane cannot reach the window there, and nothing is handed on through it. If you "
           "did not put it there, remove it from a terminal (" +
           remove + "); the window listens there again within a few seconds.";
}

std::string WindowPlaceNotice::notBroughtForwardSentence(pid_t process, bool displayAllows) {
    const std::string number = std::to_string(process);
    if (!displayAllows) {
        return "This desktop lets no window bring another forward: find the window of process " +
               number + " among your windows.";
    }
    return "No window of process " + number +
           " is on this display. If no other Quorvane window of yours is open, it is not "
           "Quorvane's: end it, here or from a terminal: `kill -9 " + number + "`.";
}

}  // namespace quorvane
