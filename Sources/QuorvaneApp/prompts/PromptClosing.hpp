#pragma once

#include <functional>
#include <utility>

namespace quorvane {

// Lets whoever asked for a prompt take it back: the call it was shown for ended, or its
// time ran out. Closing answers the prompt as a "no" (a cancelled pairing, a cancelled
// passphrase), and a prompt closed before it was shown is never shown. Main thread only.
//
// Defined here whole: the dialog module, which links none of the application's own
// libraries, attaches its prompts to it too.
class PromptClosing {
  public:
    void close() {
        closed_ = true;
        // The closer ends the prompt, whose end detaches it: it is taken out first.
        auto closer = std::move(closer_);
        closer_ = nullptr;
        if (closer) {
            closer();
        }
    }
    bool isClosed() const noexcept { return closed_; }

    // The prompt on screen installs how it is closed, and takes it out when it ends.
    void attach(std::function<void()> closer) {
        if (closed_) {
            // Closed while the prompt was being made: it ends at once.
            if (closer) {
                closer();
            }
            return;
        }
        closer_ = std::move(closer);
    }
    void detach() { closer_ = nullptr; }

  private:
    bool closed_ = false;
    std::function<void()> closer_;
};

}  // namespace quorvane
