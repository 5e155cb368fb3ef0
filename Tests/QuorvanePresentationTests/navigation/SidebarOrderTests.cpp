/*
 * Pins down how SidebarOrder reads JSON text that maps a parent to a list of identifiers, and how
 * a move changes it. ordered() merges the stored list with the siblings the caller passes, move()
 * writes one parent's merged list back, and encoded() gives text that a new SidebarOrder can load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvanePresentation/navigation/SidebarOrder.hpp"

namespace quorvane {
namespace sidebar_order_tests {

using IDs = std::vector<std::string>;

TEST(SidebarOrder, StoredOrderFirstThenNewSiblingsStaleAndDuplicateIgnored) {
    const SidebarOrder order(R"({"a":["deleted","3","3"],"b":["y","x"]})");
    // In the first row "deleted" is no sibling and the second "3" is a repeat, so 3 leads and 1
    // and 2 follow in the order passed in.
    const std::vector<std::tuple<IDs, std::string, IDs>> cases = {
        {{"1", "2", "3"}, "a", {"3", "1", "2"}},
        {{"1", "2"}, "a", {"1", "2"}},
        {IDs{}, "a", IDs{}},
        {{"x", "y", "z"}, "b", {"y", "x", "z"}},
        {{"x", "y", "z"}, "c", {"x", "y", "z"}},
    };
    for (const auto& [siblings, parent, expected] : cases) {
        EXPECT_EQ(order.ordered(siblings, parent), expected) << parent;
    }
}

TEST(SidebarOrder, AMoveStoresTheWholeListOfItsParentAndSurvivesAReload) {
    SidebarOrder order(R"({"a":["deleted","3","3"],"b":["2","3","1"]})");
    const IDs siblings{"1", "2", "3"};
    // The merged order of a is 3, 1, 2; taking 2 out and placing it directly before 3 gives 2, 3,
    // 1, and that full list replaces the stored one.
    ASSERT_TRUE(order.move("2", "3", siblings, "a"));
    EXPECT_EQ(order.ordered(siblings, "a"), (IDs{"2", "3", "1"}));
    EXPECT_EQ(order.lists().at("a"), (IDs{"2", "3", "1"}));
    // Another parent's list is untouched; it still drops what is not a sibling.
    EXPECT_EQ(order.lists().at("b"), (IDs{"2", "3", "1"}));
    EXPECT_EQ(order.ordered({"1", "4"}, "b"), (IDs{"1", "4"}));

    const SidebarOrder reloaded(order.encoded());
    EXPECT_EQ(reloaded.lists(), order.lists());
    EXPECT_EQ(reloaded.ordered(siblings, "a"), (IDs{"2", "3", "1"}));
    // Compact JSON, no insignificant white space.
    EXPECT_EQ(order.encoded().find_first_of(" \n"), std::string::npos);
}

TEST(SidebarOrder, RefusedMovesChangeNothing) {
    const std::string stored = R"({"a":["3","1","2"]})";
    const IDs siblings{"1", "2", "3"};
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"2", "2"},        // before itself
        {"9", "1"},        // a foreign or deleted entry
        {"1", "9"},        // a target that is gone
        {"deleted", "3"},  // named in the stored list but no longer a sibling
    };
    for (const auto& [moved, target] : refused) {
        SidebarOrder order(stored);
        // The baseline is encoded text, not the input, so the check does not hang on how the
        // encoder spells the same lists.
        const std::string before = order.encoded();
        EXPECT_FALSE(order.move(moved, target, siblings, "a")) << moved << " before " << target;
        EXPECT_EQ(order.encoded(), before);
    }
}

TEST(SidebarOrder, UnreadableTextIsTheEmptyOrderAndTheFirstMoveReplacesIt) {
    // One bad value discards the whole text: ["1",2] does not keep its "1".
    for (const std::string& stored :
         {std::string("{}"), std::string(), std::string("not json"), std::string("[1,2]"),
          std::string(R"({"a":7})"), std::string(R"({"a":["1",2]})"),
          std::string("{\"a\":[\"\xff\"]}")}) {
        SidebarOrder order(stored);
        EXPECT_TRUE(order.lists().empty()) << stored;
        EXPECT_EQ(order.ordered({"3", "1", "2"}, "a"), (IDs{"3", "1", "2"}));
        ASSERT_TRUE(order.move("2", "3", {"3", "1", "2"}, "b"));
        EXPECT_EQ(SidebarOrder(order.encoded()).lists(),
                  (SidebarOrder(R"({"b":["2","3","1"]})").lists()));
    }
}

TEST(SidebarOrder, AnIdentifierThatCannotBeWrittenEncodesAsTheEmptyObject) {
    SidebarOrder order(R"({"a":["1","2"]})");
    // The byte 0xff is not valid UTF-8, which JSON text needs. The move still succeeds in memory,
    // but the encoded text then loses the list of a as well.
    ASSERT_TRUE(order.move("\xff", "1", {"1", "\xff"}, "b"));
    EXPECT_EQ(order.encoded(), "{}");
}

}  // namespace sidebar_order_tests
}  // namespace quorvane
