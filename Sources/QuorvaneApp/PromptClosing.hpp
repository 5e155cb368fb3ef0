#pragma once

#include <functional>

namespace quorvane {

// Lets whoever asked for a prompt take it back: the call it was shown for ended, or its
// time ran out. Closing answers the prompt as a "no" (a cancelled pairing, a cancelled
// passphrase), and a prompt closed before it was shown is never shown. Main thread only.
class PromptClosing {
  public:
    void close();
    bool isClosed() const noexcept { return closed_; }

    // The prompt on screen installs how it is closed, and takes it out when it ends.
    void attach(std::function<void()> closer);
    void detach();

  private:
    bool closed_ = false;
    std::function<void()> closer_;
};

}  // namespace quorvane
