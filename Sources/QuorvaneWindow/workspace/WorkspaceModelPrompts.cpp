#include <unistd.h>

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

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
                    waiting_ = std::move(waiting);
                    requestWaits_ = std::move(waits);
                    notify(ActivityAspect);
                },
                Qt::QueuedConnection);
        });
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

void WorkspaceModel::endProcesses(std::vector<platform::ProcessToEnd> processes,
                                  std::function<void(std::vector<platform::ProcessEnding>)> done,
                                  std::chrono::milliseconds grace,
                                  std::chrono::milliseconds afterKill) {
    // The wait for them is seconds long: a thread of the runner's, never this one.
    auto told = std::make_shared<std::function<void(std::vector<platform::ProcessEnding>)>>(
        std::move(done));
    background().run(
        this,
        [processes = std::move(processes), grace, afterKill] {
            return platform::endProcesses(processes, grace, afterKill);
        },
        [told](std::vector<platform::ProcessEnding> endings) { (*told)(std::move(endings)); },
        [told](std::exception_ptr) { (*told)({}); });
}

}  // namespace quorvane
