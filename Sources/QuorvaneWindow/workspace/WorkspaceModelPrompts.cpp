#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <memory>
#include <utility>
#include <vector>

#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane {

void WorkspaceModel::watchPrompts() {
    if (!services_.prompts) {
        return;
    }
    // Heard on the watch's thread, applied on this one.
    promptWatch_ = std::make_unique<platform::WaitingPromptsWatch>(
        services_.prompts, [this](platform::WaitingList waiting) {
            QMetaObject::invokeMethod(
                this,
                [this, waiting = std::move(waiting)]() mutable {
                    if (waiting == waiting_) {
                        return;
                    }
                    waiting_ = std::move(waiting);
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

}  // namespace quorvane
