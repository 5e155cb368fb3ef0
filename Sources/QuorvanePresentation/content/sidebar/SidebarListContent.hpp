#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"

// What the sidebar's services and projects lists share: the search filter every row
// passes through, the menu items their rows offer, and the plain-text payload a row is
// dragged with. Pure.
namespace quorvane {

namespace SidebarSearch {
// Whether a row whose text is `text` passes the sidebar search `query`: always for a query
// that is empty once white space and line breaks are trimmed from its ends, otherwise when
// the text holds the trimmed query with letter case ignored.
bool keep(std::string_view query, std::string_view text);
}  // namespace SidebarSearch

// One entry of a sidebar row's menu: an item that does `action`, or a divider. Items whose
// condition does not hold are left out; only the order items are ever disabled.
template <typename Action>
struct SidebarMenuItem {
    enum class Kind : std::uint8_t { item, divider };

    Kind kind = Kind::item;
    std::string label;
    bool enabled = true;
    bool destructive = false;
    Action action{};
    // The move of a "Move up" or "Move down" item.
    std::optional<SiblingOrderMenuItem> move;

    static SidebarMenuItem divider() { return SidebarMenuItem{Kind::divider, {}, true, false, {}, {}}; }
    static SidebarMenuItem item(std::string label, Action action, bool destructive = false) {
        return SidebarMenuItem{Kind::item, std::move(label), true, destructive, action, {}};
    }
    // The sibling order's items, each doing `moveAction`.
    static std::vector<SidebarMenuItem> orderItems(const std::vector<SiblingOrderMenuItem>& moves,
                                                   Action moveAction) {
        std::vector<SidebarMenuItem> items;
        for (const SiblingOrderMenuItem& move : moves) {
            items.push_back(SidebarMenuItem{Kind::item, move.label, !move.disabled, false,
                                            moveAction, move});
        }
        return items;
    }

    friend bool operator==(const SidebarMenuItem&, const SidebarMenuItem&) = default;
};

// The text a sidebar row is dragged with: "quorvane-sidebar:", the area, ":" and the
// row's identifier.
namespace SidebarDragPayload {
inline constexpr std::string_view prefix = "quorvane-sidebar:";
inline constexpr std::string_view servicesArea = "services";
inline constexpr std::string_view projectsArea = "projects";

std::string make(std::string_view area, std::string_view id);
// The identifier a drop of `strings` onto a row of `area` carries: exactly one string,
// beginning with that area's prefix; none otherwise.
std::optional<std::string> dropped(const std::vector<std::string>& strings, std::string_view area);
}  // namespace SidebarDragPayload

}  // namespace quorvane
