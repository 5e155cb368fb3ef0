#include "QuorvaneApp/PromptClosing.hpp"

#include <utility>

namespace quorvane {

void PromptClosing::close() {
    closed_ = true;
    // The closer ends the prompt, whose end detaches it: it is taken out first.
    auto closer = std::move(closer_);
    closer_ = nullptr;
    if (closer) {
        closer();
    }
}

void PromptClosing::attach(std::function<void()> closer) {
    if (closed_) {
        // Closed while the prompt was being made: it ends at once.
        if (closer) {
            closer();
        }
        return;
    }
    closer_ = std::move(closer);
}

void PromptClosing::detach() {
    closer_ = nullptr;
}

}  // namespace quorvane
