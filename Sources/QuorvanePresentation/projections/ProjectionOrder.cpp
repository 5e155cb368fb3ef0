#include "QuorvanePresentation/projections/ProjectionOrder.hpp"

#include <sched.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "QuorvanePlatform/ProcessInfo.hpp"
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

// Fewer keys than this are made on the calling thread: a helper costs more to start than
// a few hundred keys take to make.
constexpr std::size_t keysPerHelper = 1024;
constexpr std::size_t mostKeyThreads = 4;

// The processors the process may run on: the thread that orders may have been kept to
// fewer, and the window's thread mostly idles while a loaded document is ordered.
std::size_t processorCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return 1;
    }
    return static_cast<std::size_t>(std::max(CPU_COUNT(&allowed), 1));
}

// A key's first eight bytes as a number that orders as the bytes do. A collation key holds
// no zero byte, so a key shorter than eight bytes, padded with zeros, still orders before
// every longer key it begins.
std::uint64_t keyHead(std::string_view key) noexcept {
    std::uint64_t head = 0;
    for (std::size_t at = 0; at < 8; ++at) {
        const auto byte = at < key.size() ? static_cast<unsigned char>(key[at]) : 0u;
        head = head << 8 | byte;
    }
    return head;
}

void forgetKeys() {
    SortKeys& cache = sortKeys();
    const std::lock_guard<std::mutex> held(cache.lock);
    decltype(cache.byName)().swap(cache.byName);
}

std::vector<std::string> collationKeys(std::span<const std::string_view> names,
                                       std::size_t threads) {
    std::vector<std::string> keys(names.size());
    threads =
        std::clamp<std::size_t>(std::min(threads, names.size() / keysPerHelper), 1, mostKeyThreads);
    // Each thread makes the keys of one stretch of names with its own collator: the
    // platform keeps one per thread.
    const std::size_t stretch = (names.size() + threads - 1) / threads;
    std::vector<std::exception_ptr> failures(threads);
    const auto make = [&](std::size_t part) noexcept {
        try {
            const std::size_t end = std::min(names.size(), (part + 1) * stretch);
            for (std::size_t index = part * stretch; index < end; ++index) {
                keys[index] = platform::text::displaySortKey(names[index]);
            }
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    std::size_t part = 1;
    try {
        for (; part < threads; ++part) {
            helpers.emplace_back(make, part);
            // A new thread starts where this one runs, and the scheduler spreads it to an
            // idle processor only milliseconds later: about the time the keys take.
            platform::keepOffThisProcessor(helpers.back());
        }
    } catch (...) {
        // Fewer helpers than asked for (no thread, or no memory for one): this thread makes
        // the stretches they leave.
    }
    make(0);
    for (; part < threads; ++part) {
        make(part);
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return keys;
}

}  // namespace projection_order_detail

std::vector<std::size_t> nameOrder(std::size_t count,
                                   const std::function<std::string_view(std::size_t)>& nameOf,
                                   const std::function<platform::UUID(std::size_t)>& idOf) {
    // What a record is ordered by, side by side, so that the sort reads no other memory
    // until two keys share their first bytes; the position makes the order a stable one.
    struct Key {
        std::uint64_t head = 0;
        const std::string* collation = nullptr;
        platform::UUID id;
        std::size_t position = 0;
    };
    projection_order_detail::SortKeys& cache = projection_order_detail::sortKeys();
    const std::lock_guard<std::mutex> held(cache.lock);
    if (cache.byName.size() + count > projection_order_detail::keptNames) {
        cache.byName.clear();
    }
    const std::size_t processors = projection_order_detail::processorCount();
    std::vector<Key> keys(count);
    // The names no key is kept for: on a first load, every one of them.
    std::vector<std::size_t> unkept;
    std::vector<std::string_view> unkeptNames;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view name = nameOf(index);
        keys[index].id = idOf(index);
        // A first load finds no key kept: no name is looked for.
        const auto found = cache.byName.empty() ? cache.byName.end() : cache.byName.find(name);
        if (found != cache.byName.end()) {
            // Entries of an unordered map keep their place, and what they hold, while others
            // are added.
            keys[index].collation = &found->second;
        } else {
            unkept.push_back(index);
            unkeptNames.push_back(name);
        }
    }
    std::vector<std::string> made;
    if (!unkept.empty()) {
        made = projection_order_detail::collationKeys(unkeptNames, processors);
        for (std::size_t at = 0; at < unkept.size(); ++at) {
            keys[unkept[at]].collation = &made[at];
        }
    }
    // The cache takes copies of the new keys, while the records are sorted by the ones made:
    // on a first load, keeping ten thousand names costs about what sorting them does.
    std::exception_ptr keepingFailed;
    const auto keep = [&]() noexcept {
        try {
            if (unkept.size() >= projection_order_detail::keysPerHelper) {
                // Room for them all at once, rather than the table growing step by step;
                // not for a few, which would make the table again on every order.
                cache.byName.reserve(cache.byName.size() + unkept.size());
            }
            for (std::size_t at = 0; at < unkept.size(); ++at) {
                // A name twice among them keeps the key made first: the two are the same.
                cache.byName.emplace(std::string(unkeptNames[at]), made[at]);
            }
        } catch (...) {
            keepingFailed = std::current_exception();
        }
    };
    for (std::size_t index = 0; index < count; ++index) {
        keys[index].head = projection_order_detail::keyHead(*keys[index].collation);
        keys[index].position = index;
    }
    const auto before = [](const Key& a, const Key& b) noexcept {
        if (a.head != b.head) {
            return a.head < b.head;
        }
        if (const int byName = a.collation->compare(*b.collation); byName != 0) {
            return byName < 0;
        }
        if (a.id != b.id) {
            return a.id < b.id;
        }
        return a.position < b.position;
    };
    const bool large = count >= 2 * projection_order_detail::keysPerHelper && processors > 1;
    const auto beside = [](std::optional<std::thread>& helper, const auto& work) {
        try {
            helper.emplace(work);
            platform::keepOffThisProcessor(*helper);
        } catch (...) {
            // No helper (no thread, or no memory for one): this thread does the work itself.
        }
    };
    std::optional<std::thread> keeper;
    if (unkept.size() >= projection_order_detail::keysPerHelper && processors > 1) {
        beside(keeper, keep);
    }
    if (!keeper) {
        keep();
    }
    // No two records compare equal, so two halves sorted side by side and merged are in the
    // one order a single sort gives: done so when no keys are being kept beside the sort.
    std::optional<std::thread> sorter;
    const auto middle = keys.begin() + static_cast<std::ptrdiff_t>(count / 2);
    if (large && !keeper) {
        beside(sorter, [&] { std::sort(keys.begin(), middle, before); });
    }
    if (sorter) {
        std::sort(middle, keys.end(), before);
        sorter->join();
        std::inplace_merge(keys.begin(), middle, keys.end(), before);
    } else {
        std::sort(keys.begin(), keys.end(), before);
    }
    if (keeper) {
        keeper->join();
    }
    if (keepingFailed) {
        std::rethrow_exception(keepingFailed);
    }
    std::vector<std::size_t> order(count);
    for (std::size_t rank = 0; rank < count; ++rank) {
        order[rank] = keys[rank].position;
    }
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
