#include <unistd.h>

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvanePlatform/ProcessEnding.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/ServiceAnswers.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/OtherWindows.hpp"
#include "QuorvaneWindow/workspace/NamedProcesses.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane {

void WorkspaceModel::watchPrompts() {
    if (!services_.prompts) {
        return;
    }
    // Heard on the watch's thread, applied on this one.
    promptWatch_ = std::make_unique<platform::WaitingPromptsWatch>(
        services_.prompts, [this](platform::WaitingList waiting) {
            // A process the service names is named by the executable the system names for
            // it, which this window may read of its own user's processes: the service has
            // only the first word of its command line, which the process wrote itself.
            std::vector<NamedProcess> named;
            for (platform::StandingProcess& process : waiting.beside) {
                NamedProcess read = readNamedProcess(process.process);
                if (!read.executable.empty()) {
                    const std::string& path = read.executable;
                    process.program = path.substr(path.rfind('/') + 1);
                }
                named.push_back(std::move(read));
            }
            // What the control whose request waits says, as the banner above the page
            // says it, of the same reading.
            static const std::string installed = [] {
                const auto self = platform::readProcess(::getpid());
                return self ? self->executablePath : std::string();
            }();
            const std::optional<WindowPlaceNotice> notice =
                WindowPlaceNotice::of(waiting.beside, waiting.prompts, named, installed);
            std::string waits = notice ? notice->waits : std::string();
            // A call may wait for as long as a prompt waits for the owner: no silence of
            // the service's is told meanwhile.
            platform::ServiceWatch::shared().setOwnerAsked(!waiting.prompts.empty());
            QMetaObject::invokeMethod(
                this,
                [this, waiting = std::move(waiting), waits = std::move(waits)]() mutable {
                    if (waiting == waiting_ && waits == requestWaits_) {
                        return;
                    }
                    raiseWhatTheRequestWaitsBehind(waiting.prompts);
                    waiting_ = std::move(waiting);
                    requestWaits_ = std::move(waits);
                    notify(ActivityAspect);
                },
                Qt::QueuedConnection);
        });
}

void WorkspaceModel::setLinkHolder(std::optional<LinkHolder> holder) {
    if (holder == linkHolder_) {
        return;
    }
    linkHolder_ = holder;
    notify(ActivityAspect);
}

void WorkspaceModel::setBesideHolder(std::optional<LinkHolder> holder) {
    if (holder == besideHolder_) {
        return;
    }
    besideHolder_ = std::move(holder);
    notify(ActivityAspect);
}

void WorkspaceModel::raiseWhatTheRequestWaitsBehind(
    const std::vector<platform::WaitingPrompt>& prompts) {
    // The owner pressed for a request in this window (Verify again), which came to the front
    // with the press, over another process's prompt on screen (a run's approval): once the
    // request waits behind that prompt, the prompt is brought to the front again, so the
    // window does not hide what the owner is to answer first. It gets no keyboard by it.
    const bool joined =
        std::any_of(prompts.begin(), prompts.end(), [&](const platform::WaitingPrompt& prompt) {
            return prompt.ofThisProcess && !prompt.shown &&
                   std::none_of(waiting_.prompts.begin(), waiting_.prompts.end(),
                                [&](const platform::WaitingPrompt& before) {
                                    return before.id == prompt.id;
                                });
        });
    if (!joined) {
        return;
    }
    const auto onScreen =
        std::find_if(prompts.begin(), prompts.end(), [](const platform::WaitingPrompt& prompt) {
            return prompt.shown && !prompt.ofThisProcess;
        });
    if (onScreen != prompts.end()) {
        bringPromptForward(onScreen->id);
        return;
    }
    // A prompt another process shows of its own accord is not listed: the service says whose
    // turn it is, the display shows that process's dialog, and the window goes below it.
    const std::shared_ptr<platform::OwnerPromptsReader> reader = services_.prompts;
    if (services_.panelParent == nullptr || !reader) {
        return;
    }
    background().run(
        this, [reader] { return reader->standing().value_or(platform::PromptStandingNow{}).turn; },
        [this](pid_t holder) {
            if (holder <= 0 || holder == ::getpid() || services_.panelParent == nullptr) {
                return;
            }
            if (const auto prompt = desktop::OtherWindows::promptOf(holder)) {
                (void)desktop::OtherWindows::placeBelow(*services_.panelParent, prompt->window);
            }
        },
        [](std::exception_ptr) {});
}

void WorkspaceModel::bringPromptForward(std::uint64_t id) {
    const std::shared_ptr<platform::OwnerPromptsReader> prompts = services_.prompts;
    if (!prompts) {
        return;
    }
    // What the process that shows it does with the request is its own: the window learns
    // nothing back but the prompt coming to the front.
    background().run(
        this, [prompts, id] { (void)prompts->bringForward(id); }, [] {},
        [](std::exception_ptr) {});
}

void WorkspaceModel::askTurnHolder(std::function<void(pid_t)> told) {
    const std::shared_ptr<platform::OwnerPromptsReader> reader = services_.prompts;
    if (!reader) {
        told(0);
        return;
    }
    auto shared = std::make_shared<std::function<void(pid_t)>>(std::move(told));
    // Its own thread: the background pool may be busy with reads that wait for the service,
    // and End with the processes it waits for.
    if (!asking_) {
        asking_ = std::make_unique<desktop::Background>(1);
    }
    asking_->run(
        this, [reader] { return reader->standing().value_or(platform::PromptStandingNow{}).turn; },
        [shared](pid_t holder) { (*shared)(holder); }, [shared](std::exception_ptr) { (*shared)(0); });
}

void WorkspaceModel::endProcesses(std::vector<platform::ProcessToEnd> processes,
                                  std::function<void(std::vector<platform::ProcessEnding>)> done,
                                  std::chrono::milliseconds grace,
                                  std::chrono::milliseconds afterKill) {
    // The wait for them is seconds long: a thread of its own, never this one.
    auto told = std::make_shared<std::function<void(std::vector<platform::ProcessEnding>)>>(
        std::move(done));
    if (!ending_) {
        ending_ = std::make_unique<desktop::Background>(1);
    }
    struct Ended {
        std::vector<platform::ProcessEnding> endings;
        // Who holds the link socket as the press found it, where its holder was among them.
        std::optional<std::optional<LinkHolder>> holder;
    };
    ending_->run(
        this,
        [processes = std::move(processes), grace, afterKill, believed = linkHolder_,
         check = linkHolderCheck_]() mutable {
            Ended ended;
            std::vector<platform::ProcessEnding> spared;
            const bool holderNamed = believed && believed->process > 0 && check;
            if (holderNamed) {
                const auto named = std::find_if(processes.begin(), processes.end(),
                                                [&](const platform::ProcessToEnd& process) {
                                                    return process.process == believed->process;
                                                });
                if (named != processes.end()) {
                    std::optional<LinkHolder> now = check(*believed);
                    ended.holder = now;
                    if (!now || now->process != believed->process ||
                        now->started != believed->started) {
                        spared.push_back({named->process, false, false, true});
                        processes.erase(named);
                    }
                }
            }
            // The press ends what the banner named and nothing else: a process found holding
            // the socket once those ended (a copy of it handed to another, even one queued in
            // the owner's session bus) is named in the banner, for the owner to end or not.
            ended.endings = platform::endProcesses(processes, grace, afterKill);
            if (holderNamed && ended.holder) {
                ended.holder = check(*believed);
            }
            ended.endings.insert(ended.endings.end(), spared.begin(), spared.end());
            return ended;
        },
        [this, told](Ended ended) {
            if (ended.holder && *ended.holder && linkHolder_ && **ended.holder != *linkHolder_) {
                setLinkHolder(**ended.holder);
            }
            (*told)(std::move(ended.endings));
        },
        [told](std::exception_ptr) { (*told)({}); });
}

}  // namespace quorvane
