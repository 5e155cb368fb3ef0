#include "QuorvanePresentation/copy/PlatformWording.hpp"

#include <array>

namespace quorvane {

namespace {

constexpr std::array entries{
    // The keyboard shortcuts sheet lists the shell's bindings, which on Linux hold Ctrl.
    PlatformWordingEntry{"Keyboard shortcuts", "\u23181", "Ctrl+1"},
    PlatformWordingEntry{"Keyboard shortcuts", "\u23182", "Ctrl+2"},
    PlatformWordingEntry{"Keyboard shortcuts", "\u23183", "Ctrl+3"},
    PlatformWordingEntry{"Keyboard shortcuts", "\u2318K", "Ctrl+K"},
};

}  // namespace

std::span<const PlatformWordingEntry> PlatformWording::all() { return entries; }

std::string_view PlatformWording::text(std::string_view where, std::string_view original) {
    for (const PlatformWordingEntry& entry : entries) {
        if (entry.where == where && entry.original == original) {
            return entry.text;
        }
    }
    return original;
}

}  // namespace quorvane
