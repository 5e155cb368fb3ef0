#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>

namespace quorvane::testing {

// Counts the files put in place in `directory` while it lives, whichever thread renames
// them there (an atomic replace puts its file in place by a rename).
class CountedReplacements {
  public:
    explicit CountedReplacements(const std::filesystem::path& directory)
        : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (descriptor_ >= 0) {
            (void)::inotify_add_watch(descriptor_, directory.c_str(), IN_MOVED_TO);
        }
    }
    ~CountedReplacements() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    CountedReplacements(const CountedReplacements&) = delete;
    CountedReplacements& operator=(const CountedReplacements&) = delete;

    // The files put in place so far; a rename the kernel has done is counted at once.
    int count() {
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t read = ::read(descriptor_, buffer.data(), buffer.size());
            if (read <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset < read;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                placed_ += 1;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return placed_;
    }

  private:
    int descriptor_;
    int placed_ = 0;
};

}  // namespace quorvane::testing
