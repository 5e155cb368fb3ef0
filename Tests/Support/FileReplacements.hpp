#pragma once

#include "QuorvanePlatform/Files.hpp"

namespace quorvane::testing {

// Counts the files an atomic replace puts in place on this thread while it lives.
class CountedReplacements {
  public:
    CountedReplacements() {
        platform::files::setReplaceFaultHook([this](platform::files::ReplaceStep step) {
            placed_ += step == platform::files::ReplaceStep::rename ? 1 : 0;
            return true;
        });
    }
    ~CountedReplacements() { platform::files::setReplaceFaultHook(nullptr); }
    CountedReplacements(const CountedReplacements&) = delete;
    CountedReplacements& operator=(const CountedReplacements&) = delete;

    int count() const { return placed_; }

  private:
    int placed_ = 0;
};

}  // namespace quorvane::testing
