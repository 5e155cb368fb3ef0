#include "QuorvanePresentation/projections/ProjectionOrder.hpp"

#include <compare>
#include <string>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

bool nameOrderBefore(std::string_view a, const platform::UUID& aID, std::string_view b,
                     const platform::UUID& bID) {
    const std::weak_ordering order = platform::text::compareIgnoringCase(a, b);
    if (order != std::weak_ordering::equivalent) {
        return order == std::weak_ordering::less;
    }
    return aID < bID;
}

bool containsIgnoringCase(std::string_view text, std::string_view piece) {
    if (piece.empty()) {
        return true;
    }
    const std::string haystack = platform::text::caseInsensitiveKey(text);
    const std::string needle = platform::text::caseInsensitiveKey(piece);
    return haystack.find(needle) != std::string::npos;
}

}  // namespace quorvane
