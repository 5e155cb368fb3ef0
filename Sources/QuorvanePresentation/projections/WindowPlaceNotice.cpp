#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    // "process 4242 (python3)", "processes 4242, 4243 and 28 more (python3); 4300 (bash)".
    std::string label(const std::vector<const StandingProcess*>& processes) const {
        return processesByProgram(
            processes, [this](const StandingProcess& process) { return shortName(process); },
            WindowPlaceNotice::mostProcessesNamed);
    }

    // What each executable among them is, the first of each with its command line.
    std::string described(const std::vector<const StandingProcess*>& processes) const {
        std::vector<std::pair<std::string, std::vector<const StandingProcess*>>> runs;
        for (const StandingProcess* process : processes) {
            const std::string path = executable(*process);
            auto found = std::find_if(runs.begin(), runs.end(),
                                      [&](const auto& entry) { return entry.first == path; });
            if (found == runs.end()) {
                runs.emplace_back(path, std::vector<const StandingProcess*>{});
                found = std::prev(runs.end());
            }
            found->second.push_back(process);
        }
        std::string text;
        std::size_t shown = 0;
        for (const auto& [path, of] : runs) {
            if (shown == WindowPlaceNotice::mostProgramsDescribed) {
                std::size_t rest = 0;
                for (std::size_t index = shown; index < runs.size(); ++index) {
                    rest += runs[index].second.size();
                }
                text += " " + std::to_string(rest) + (rest == 1 ? " more runs" : " more run") +
                        " other programs.";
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
            if (path.empty()) {
                sentence += one ? ": what it runs cannot be read; it may have ended."
                                : ": what they run cannot be read; they may have ended.";
            } else {
                sentence += (one ? " runs " : " run ") + oneLine(path, 200) +
                            (isInstalled(*of.front()) ? ", the installed quorvane"
                                                      : ", not the installed quorvane");
                const NamedProcess* read = of.front() != nullptr ? this->of(of.front()->process)
                                                                 : nullptr;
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
                    " Quorvane shows one prompt at a time; yours opens once that one is answered "
                    "or cancelled.";
    notice.showsPrompt = shown->id;
    notice.endButton = WindowPlaceNotice::showPromptButton;
    return notice;
}

}  // namespace window_place_notice

using window_place_notice::Reading;
using platform::StandingProcess;

std::optional<WindowPlaceNotice> WindowPlaceNotice::of(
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
        if (reading.isInstalled(*standing)) {
            notice.standsAside = true;
            notice.title = (notice.requestWaits ? waits + "this" : std::string("This")) +
                           " window stands aside for " + who +
                           ", the Quorvane window opened before it.";
            notice.waits = "Waits: this window stands aside for " + who + ".";
            notice.detail = reading.described({standing}) +
                            " That window shows your prompts and lists every request that waits; "
                            "this one lists only its own, and its requests wait with those of "
                            "the callers you did not enroll. Use that window, or end it here and "
                            "this one takes its place.";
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
        const std::string who =
            (claiming.size() == 1 ? std::string("another process claims")
                                  : std::to_string(claiming.size()) + " other processes claim") +
            " Quorvane's window: " + reading.label(claiming) + ".";
        notice.title = notice.requestWaits ? "Your request waits while " + who : capitalized(who);
        // Many programs among them make a long list: the line under a control is cut, the
        // banner above the page names them all.
        notice.waits =
            "Waits while " +
            std::string(claiming.size() == 1 ? "another process claims"
                                             : std::to_string(claiming.size()) +
                                                   " other processes claim") +
            " Quorvane's window: " +
            window_place_notice::oneLine(reading.label(claiming),
                                         WindowPlaceNotice::longestWaitsLabel) +
            ".";
        notice.detail = reading.described(claiming) +
                        " This window keeps its place, and their prompts wait with those of "
                        "the callers you did not enroll. If you did not start them, end them.";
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
    notice.endButton = notice.ends.size() == 1
                           ? "End process " + std::to_string(notice.ends.front())
                           : "End these " + std::to_string(notice.ends.size()) + " processes";
    return notice;
}

}  // namespace quorvane
