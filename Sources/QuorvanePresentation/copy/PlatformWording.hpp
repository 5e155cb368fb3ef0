#pragma once

#include <span>
#include <string_view>

// The texts of the window that say something different on this Linux build than the design
// they come from: keys written with the Command sign become the real Ctrl bindings, and
// promises of mechanisms this build lacks say what really happens. Each row keeps the
// original beside its Linux text, so that every change stays listed in one place.
namespace quorvane {

struct PlatformWordingEntry {
    std::string_view where;     // the view the text belongs to
    std::string_view original;  // the design's text
    std::string_view text;      // what this build shows
};

namespace PlatformWording {

std::span<const PlatformWordingEntry> all();

// This build's text for the design's `original` text in view `where`; `original` itself
// when the row does not exist (the text is unchanged on Linux).
std::string_view text(std::string_view where, std::string_view original);

}  // namespace PlatformWording

}  // namespace quorvane
