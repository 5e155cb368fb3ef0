#include "QuorvanePresentation/projections/ProjectionOrder.hpp"

#include <algorithm>
#include <compare>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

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

namespace projection_order_detail {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// The collation keys of the names ordered before. A list is ordered again on every change
// of the document, which alters a few names at most, and collating ten thousand names costs
// several frames; the key of a name never changes, the collator being the root locale's.
// The keys stay while the lists are ordered: callers on other threads wait their turn.
struct SortKeys {
    std::mutex lock;
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> byName;
};

SortKeys& sortKeys() {
    static SortKeys keys;
    return keys;
}

// Past this many names the cache starts again, so that names long renamed away are let go.
constexpr std::size_t keptNames = 200000;

}  // namespace projection_order_detail

std::vector<std::size_t> nameOrder(std::size_t count,
                                   const std::function<std::string_view(std::size_t)>& nameOf,
                                   const std::function<platform::UUID(std::size_t)>& idOf) {
    struct Key {
        const std::string* collation;
        platform::UUID id;
    };
    projection_order_detail::SortKeys& cache = projection_order_detail::sortKeys();
    const std::lock_guard<std::mutex> held(cache.lock);
    if (cache.byName.size() + count > projection_order_detail::keptNames) {
        cache.byName.clear();
    }
    std::vector<Key> keys;
    keys.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view name = nameOf(index);
        auto found = cache.byName.find(name);
        if (found == cache.byName.end()) {
            found =
                cache.byName.emplace(std::string(name), platform::text::displaySortKey(name)).first;
        }
        // Entries of an unordered map keep their place while others are added.
        keys.push_back({&found->second, idOf(index)});
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int byName = keys[a].collation->compare(*keys[b].collation);
        return byName != 0 ? byName < 0 : keys[a].id < keys[b].id;
    });
    return order;
}

namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool containsIgnoringCase(std::string_view text, std::string_view piece) {
    if (piece.empty()) {
        return true;
    }
    // Folding ASCII is lowering it, and no other character folds into ASCII unless the
    // text holds one; the lists searched on every key stroke are mostly ASCII.
    if (isASCII(text) && isASCII(piece)) {
        // By hand: the C library's lowering follows the process locale.
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return std::search(text.begin(), text.end(), piece.begin(), piece.end(),
                           [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
    }
    const std::string haystack = platform::text::caseInsensitiveKey(text);
    const std::string needle = platform::text::caseInsensitiveKey(piece);
    return haystack.find(needle) != std::string::npos;
}

}  // namespace quorvane
