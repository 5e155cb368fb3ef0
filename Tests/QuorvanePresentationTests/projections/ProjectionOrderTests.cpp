#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/projections/ProjectionOrder.hpp"

namespace quorvane {
namespace projection_order_tests {

using platform::UUID;

// Names that differ only in letter case collate equal; accents, compatibility forms and
// decomposed letters do not, or collate equal in ways only the collator knows.
const std::vector<std::string> stems = {"alpha",
                                        "Alpha",
                                        "ALPHA",
                                        "\xC3\x85lpha",
                                        "\xC3\xA4lpha",
                                        "a\xCC\x88lpha",
                                        "\xC3\xA9lan",
                                        "\xC3\x89lan",
                                        "elan",
                                        "ELAN",
                                        "Zo\xC3\xAB",
                                        "zoe",
                                        "Zoe",
                                        "stra\xC3\x9F"
                                        "e",
                                        "STRASSE",
                                        "strasse",
                                        "\xC4\xB0stanbul",
                                        "istanbul",
                                        "\xE6\x97\xA5\xE6\x9C\xAC",
                                        "\xC7\x84"
                                        "emal",
                                        "\xC7\x86"
                                        "emal",
                                        "",
                                        " alpha",
                                        "alpha ",
                                        "\xEF\xAC\x81le",
                                        "file",
                                        "Key 10",
                                        "key 9",
                                        "KEY 010"};

// A list long enough to be collated on several threads, of names mostly no other test
// orders, so that their keys are not kept yet; `count` is no multiple of the threads' share.
std::vector<std::string> coldNames(std::string_view tag, std::size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& stem = stems[(i * 7) % stems.size()];
        if (i % 3 == 2) {
            // Every third name repeats one before it exactly.
            names.push_back(names[i - 1]);
        } else if (i % 5 == 4) {
            // Short names, some beginning others, have keys of a few bytes.
            names.push_back(stem);
        } else {
            names.push_back(std::string(tag) + " " + stem + " " + std::to_string(i % 41));
        }
    }
    return names;
}

UUID idOf(std::size_t i) {
    // Neighbours share identifiers, so equal names with equal identifiers keep their places.
    const auto n = static_cast<std::uint16_t>(i / 2);
    return UUID(UUID::ByteArray{0x50, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0,
                                static_cast<std::uint8_t>(n >> 8),
                                static_cast<std::uint8_t>(n & 0xFF)});
}

TEST(ProjectionOrder, KeysMadeOnSeveralThreadsAreTheKeysOfOne) {
    const std::vector<std::string> names = coldNames("threaded keys", 5003);
    const std::vector<std::string_view> views(names.begin(), names.end());
    for (const std::size_t threads :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{64}}) {
        SCOPED_TRACE(threads);
        const std::vector<std::string> keys =
            projection_order_detail::collationKeys(views, threads);
        ASSERT_EQ(keys.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(keys[i], platform::text::displaySortKey(names[i])) << i << ": " << names[i];
        }
    }
    EXPECT_TRUE(projection_order_detail::collationKeys({}, 4).empty());
}

TEST(ProjectionOrder, ColdAndKeptKeysGiveTheComparatorsOrder) {
    const std::vector<std::string> names = coldNames("cold order", 6007);
    const auto nameAt = [&](std::size_t i) -> std::string_view { return names[i]; };
    // What the order means: the collator's comparison, then the identifiers, then the
    // places the records had.
    std::vector<std::size_t> expected(names.size());
    std::iota(expected.begin(), expected.end(), std::size_t{0});
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
        return nameOrderBefore(names[a], idOf(a), names[b], idOf(b));
    });
    // The first order makes every key, on several threads; the second finds them all kept.
    EXPECT_EQ(nameOrder(names.size(), nameAt, idOf), expected);
    EXPECT_EQ(nameOrder(names.size(), nameAt, idOf), expected);

    // A few new names among kept ones are collated on the ordering thread alone.
    std::vector<std::string> mixed = names;
    for (std::size_t i = 0; i < mixed.size(); i += 500) {
        mixed[i] = "cold order renamed " + stems[i % stems.size()];
    }
    std::vector<std::size_t> mixedExpected(mixed.size());
    std::iota(mixedExpected.begin(), mixedExpected.end(), std::size_t{0});
    std::stable_sort(mixedExpected.begin(), mixedExpected.end(), [&](std::size_t a, std::size_t b) {
        return nameOrderBefore(mixed[a], idOf(a), mixed[b], idOf(b));
    });
    EXPECT_EQ(nameOrder(
                  mixed.size(), [&](std::size_t i) -> std::string_view { return mixed[i]; }, idOf),
              mixedExpected);
}

}  // namespace projection_order_tests
}  // namespace quorvane
