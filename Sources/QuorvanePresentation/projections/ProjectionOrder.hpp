#pragma once

#include <string_view>

#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// Names the owner typed are listed by the platform's case-insensitive collator; two that
// compare equal fall back on their identifiers (byte order, which is the order of the
// upper-case text), so a list never depends on the order records were stored in.
bool nameOrderBefore(std::string_view a, const platform::UUID& aID, std::string_view b,
                     const platform::UUID& bID);

// Whether `piece` occurs in `text` with letter case ignored.
bool containsIgnoringCase(std::string_view text, std::string_view piece);

}  // namespace quorvane
