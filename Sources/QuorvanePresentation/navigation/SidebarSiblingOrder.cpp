/*
 * Applies the owner's sidebar order to current siblings and saves changes to it through a storage
 * object. The stored text is parsed into a SidebarOrder, used for one call and dropped, so no
 * order is cached between calls. reorder collects the siblings from the metadata, lets
 * SidebarOrder::move accept or refuse, and stores the encoded text only on success. orderMenu
 * prepares the pairs of identifiers that a later reorder takes.
 */
#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "QuorvanePlatform/UserDefaults.hpp"
#include "QuorvanePresentation/navigation/SidebarInteraction.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {

std::string UserDefaultsSiblingOrder::text() const {
    return defaults_.string(key).value_or("{}");
}

void UserDefaultsSiblingOrder::store(const std::string& text) {
    defaults_.set(key, text);
}

std::vector<std::string> SidebarSiblingOrder::ordered(const std::vector<std::string>& ids,
                                                      std::string_view parent) const {
    return SidebarOrder(storage_.text()).ordered(ids, parent);
}

namespace sidebar_sibling_order_detail {

// Connections and projects come from the document alone; nullopt for a vault parent.
std::optional<std::vector<std::string>> documentSiblings(const QuorvaneMetadata& document,
                                                         std::string_view parent) {
    std::vector<std::string> ids;
    if (parent == SidebarOrder::servicesParent) {
        for (const Connection& connection : document.connections) {
            ids.push_back(connection.id.toString());
        }
        return ids;
    }
    if (parent == SidebarOrder::projectsParent) {
        for (const Project& project : document.projects) {
            ids.push_back(project.id.toString());
        }
        return ids;
    }
    return std::nullopt;
}

}  // namespace sidebar_sibling_order_detail

std::vector<std::string> SidebarSiblingOrder::siblings(const QuorvaneMetadata& document,
                                                       std::string_view parent) {
    if (auto ids = sidebar_sibling_order_detail::documentSiblings(document, parent)) {
        // Moved explicitly because `*ids` is a part of the optional, which a plain return would
        // copy.
        return std::move(*ids);
    }
    // The projection is built only past the document test, so connections and projects do not pay
    // for one.
    return siblings(document, VaultLandingProjection(document), parent);
}

std::vector<std::string> SidebarSiblingOrder::siblings(const QuorvaneMetadata& document,
                                                       const VaultLandingProjection& projection,
                                                       std::string_view parent) {
    if (auto ids = sidebar_sibling_order_detail::documentSiblings(document, parent)) {
        return std::move(*ids);
    }
    std::vector<std::string> ids;
    for (const VaultRailEntry& entry : projection.railEntries()) {
        // Parent names are compared over the rail, with no regard to collapsed rows or a query.
        if (SidebarInteraction::parent(entry, projection) == parent) {
            ids.push_back(entry.id());
        }
    }
    return ids;
}

bool SidebarSiblingOrder::reorder(const std::string& moved, const std::string& target,
                                  const QuorvaneMetadata& document, std::string_view parent) {
    SidebarOrder order(storage_.text());
    // The siblings come from the metadata, so an identifier that is not there now is refused
    // before anything is stored.
    if (!order.move(moved, target, siblings(document, parent), parent)) {
        return false;
    }
    // `order` is a local copy, so if store throws, nothing in this object has changed.
    storage_.store(order.encoded());
    return true;
}

bool SidebarSiblingOrder::reorder(const std::string& moved, const std::string& target,
                                  const QuorvaneMetadata& document,
                                  const VaultLandingProjection& projection,
                                  std::string_view parent) {
    SidebarOrder order(storage_.text());
    if (!order.move(moved, target, siblings(document, projection, parent), parent)) {
        return false;
    }
    storage_.store(order.encoded());
    return true;
}

std::vector<SiblingOrderMenuItem> SidebarSiblingOrder::orderMenu(
    const std::string& id, const std::vector<std::string>& siblings,
    std::string_view parent) const {
    const std::vector<std::string> order = ordered(siblings, parent);
    const auto at = std::ranges::find(order, id);
    if (at == order.end()) {
        return {};
    }
    // In the order a, b, c the row b gets "Move up" as b before a, and "Move down" as c before b,
    // which gives a, c, b. An end row keeps both items, with the impossible one disabled and its
    // missing neighbour left as an empty text.
    const bool first = at == order.begin();
    const bool last = std::next(at) == order.end();
    // Moving down is moving the next sibling in front of this one.
    return {
        SiblingOrderMenuItem{"Move up", first, id, first ? std::string() : *std::prev(at)},
        SiblingOrderMenuItem{"Move down", last, last ? std::string() : *std::next(at), id},
    };
}

}  // namespace quorvane
