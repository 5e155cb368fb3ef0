#pragma once

#include <memory>

namespace quorvane {

class RevealHandle;
class AttachmentRevealHandle;

// Shows a disclosed value to the owner in the capture-proof reveal windows. The window
// layer implements it; the workspace model only hands over the handle. Called on the GUI
// thread; returns once the window is shown, and what the window does next is its own.
class RevealPresenter {
  public:
    virtual ~RevealPresenter() = default;

    virtual void present(std::shared_ptr<RevealHandle> handle) = 0;
    virtual void presentAttachment(std::shared_ptr<AttachmentRevealHandle> handle) = 0;
};

}  // namespace quorvane
