/*
 * Filters rows by a search query, and writes and reads the text a row is dragged with.
 * SidebarDragPayload::dropped gets its expected start by calling make with an empty identifier, so
 * writer and reader share one layout.
 */
#include "QuorvanePresentation/content/sidebar/SidebarListContent.hpp"

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/projections/ProjectionOrder.hpp"

namespace quorvane {

bool SidebarSearch::keep(std::string_view query, std::string_view text) {
    const std::string trimmed = platform::text::trimmed(query);
    if (trimmed.empty()) {
        return true;
    }
    return containsIgnoringCase(text, trimmed);
}

std::string SidebarDragPayload::make(std::string_view area, std::string_view id) {
    std::string payload(prefix);
    payload.append(area);
    payload.push_back(':');
    payload.append(id);
    return payload;
}

std::optional<std::string> SidebarDragPayload::dropped(const std::vector<std::string>& strings,
                                                       std::string_view area) {
    if (strings.size() != 1) {
        return std::nullopt;
    }
    const std::string areaPrefix = make(area, "");
    const std::string& text = strings.front();
    if (!text.starts_with(areaPrefix)) {
        return std::nullopt;
    }
    // Only the leading area part is cut off, so an identifier that contains colons comes back
    // whole.
    return text.substr(areaPrefix.size());
}

}  // namespace quorvane
