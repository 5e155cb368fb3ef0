/*
 * Keeps lists of identifiers per parent, read from JSON text and written back to it, and arranges
 * current siblings by them. ordered merges a stored list with the siblings that exist now; move
 * starts from that merged list, so stale and repeated identifiers drop out of a parent's list when
 * it is next changed. A move lasts only if the caller stores the encoded text afterwards.
 */
#include "QuorvanePresentation/navigation/SidebarOrder.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

namespace quorvane {

SidebarOrder::SidebarOrder(std::string_view stored) {
    // The parser refuses text that is not well-formed UTF-8, so no stored identifier is.
    const nlohmann::json object = nlohmann::json::parse(stored, nullptr, false);
    // With exceptions turned off a failed parse yields a discarded value, which is no object and
    // ends here as well.
    if (!object.is_object()) {
        return;
    }
    // Filled aside and moved in at the end, so one malformed entry leaves the order empty instead
    // of half read.
    std::map<std::string, std::vector<std::string>, std::less<>> lists;
    for (const auto& [parent, list] : object.items()) {
        if (!list.is_array()) {
            return;
        }
        std::vector<std::string> ids;
        ids.reserve(list.size());
        for (const nlohmann::json& id : list) {
            if (!id.is_string()) {
                return;
            }
            ids.push_back(id.get<std::string>());
        }
        lists.emplace(parent, std::move(ids));
    }
    lists_ = std::move(lists);
}

std::vector<std::string> SidebarOrder::ordered(const std::vector<std::string>& siblings,
                                               std::string_view parent) const {
    const std::set<std::string_view> known(siblings.begin(), siblings.end());
    std::set<std::string_view> seen;
    std::vector<std::string> result;
    result.reserve(siblings.size());
    // With siblings a, b, c and stored c, x, a, c the result is c, a, b: x is unknown and the
    // second c was seen.
    auto keep = [&](const std::string& id) {
        if (known.contains(id) && seen.insert(id).second) {
            result.push_back(id);
        }
    };
    if (auto stored = lists_.find(parent); stored != lists_.end()) {
        std::ranges::for_each(stored->second, keep);
    }
    std::ranges::for_each(siblings, keep);
    return result;
}

bool SidebarOrder::move(const std::string& moved, const std::string& target,
                        const std::vector<std::string>& siblings, std::string_view parent) {
    if (moved == target) {
        return false;
    }
    auto isSibling = [&siblings](const std::string& id) {
        return std::ranges::find(siblings, id) != siblings.end();
    };
    if (!isSibling(moved) || !isSibling(target)) {
        return false;
    }
    std::vector<std::string> order = ordered(siblings, parent);
    // Erased before the target is looked up, since erasing can invalidate the iterator. Moving c
    // before a in a, b, c gives c, a, b.
    std::erase(order, moved);
    const auto at = std::ranges::find(order, target);
    if (at == order.end()) {
        return false;
    }
    order.insert(at, moved);
    if (auto stored = lists_.find(parent); stored != lists_.end()) {
        stored->second = std::move(order);
    } else {
        lists_.emplace(std::string(parent), std::move(order));
    }
    return true;
}

std::string SidebarOrder::encoded() const {
    // Starts as an object so that no lists give "{}"; a default json value would print as null.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [parent, ids] : lists_) {
        object[parent] = ids;
    }
    try {
        // Strict: an identifier that is not UTF-8 fails the whole text.
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

}  // namespace quorvane
