/*
 * Drives sidebar reordering from end to end: a move is checked against the document's current
 * siblings, merged with the stored list and written to user defaults on disk. The tests seed the
 * defaults with order text, call ordered(), orderMenu() or reorder(), and then read the text back
 * through the storage or as raw file bytes. The parent string, such as "services" or a vault's row
 * identifier, decides both which list is stored and which part of the document supplies the
 * siblings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvanePlatform/UserDefaults.hpp"
#include "QuorvanePresentation/navigation/SidebarSiblingOrder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace sidebar_sibling_order_tests {

using platform::UUID;
using IDs = std::vector<std::string>;

// The first byte keeps kinds apart and the last byte tells records of one kind apart, so uuid(1,
// 0x50) and uuid(1, 0x60) differ although both are number 1. The 0x40 and 0x80 bytes are the
// version 4 and variant marks.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// One fixed date for all records, so that no result depends on the clock.
const platform::Date at{};

// Three connections and three projects in document order, and the order text kept in real
// user defaults in a temporary directory.
struct Fixture {
    // Declaration order matters here: each of the next three members is built from the one before
    // it, and destruction runs in reverse, so the directory outlives the defaults that write into
    // it.
    testing::TemporaryDirectory directory;
    platform::UserDefaults defaults{directory.path()};
    UserDefaultsSiblingOrder storage{defaults};
    SidebarSiblingOrder order{storage};
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    std::string c1 = uuid(1, 0x50).toString(), c2 = uuid(2, 0x50).toString(),
                c3 = uuid(3, 0x50).toString();
    std::string p1 = uuid(1, 0x60).toString(), p2 = uuid(2, 0x60).toString(),
                p3 = uuid(3, 0x60).toString();

    Fixture() {
        // The identifiers built here must match the strings c1 to c3, so that c1 names
        // document.connections[0] and so on.
        for (std::uint8_t n : {1, 2, 3}) {
            Connection connection;
            connection.id = uuid(n, 0x50);
            connection.provider = Provider::stripe;
            connection.label = "Account " + std::to_string(n);
            connection.vaultItemID = uuid(n, 0x30);
            document.connections.push_back(connection);
        }
        // Named so that the projects projection (by name) draws them as P3, P2, P1.
        for (auto [n, name] : std::vector<std::pair<std::uint8_t, std::string>>{
                 {1, "Zeta"}, {2, "Mid"}, {3, "Alpha"}}) {
            document.projects.push_back(Project{uuid(n, 0x60), name, std::nullopt, at});
        }
    }

    // Reads the defaults file as raw bytes, with binary mode to rule out newline translation. A
    // file that cannot be opened gives an empty string.
    std::string file() const {
        std::ifstream in(directory.path() / platform::UserDefaults::fileName, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // Parses the stored text afresh, so it sees what was saved and not what the order object
    // holds. A parent without a list makes at() throw, which fails the test.
    IDs stored(const std::string& parent) const {
        return SidebarOrder(storage.text()).lists().at(parent);
    }
};

TEST(SidebarSiblingOrder, StoredListsApplyAndAMoveStoresTheReconciledList) {
    Fixture f;
    f.defaults.set(UserDefaultsSiblingOrder::key, R"({"services":["deleted",")" + f.c3 + R"(",")" +
                                                      f.c3 + R"("],"b":["1","2","3"]})");
    EXPECT_EQ(f.order.ordered({f.c1, f.c2, f.c3}, "services"), (IDs{f.c3, f.c1, f.c2}));

    // The list "deleted", c3, c3 merges with the document's connections to c3, c1, c2, and c2
    // before c3 then gives c2, c3, c1.
    ASSERT_TRUE(f.order.reorder(f.c2, f.c3, f.document, "services"));
    EXPECT_EQ(f.stored("services"), (IDs{f.c2, f.c3, f.c1}));
    // Another parent's list is as it was, and its siblings still come out in that order.
    EXPECT_EQ(f.stored("b"), (IDs{"1", "2", "3"}));
    EXPECT_EQ(f.order.ordered({"1", "2", "3"}, "b"), (IDs{"1", "2", "3"}));
    EXPECT_EQ(f.order.orderedRecords(f.document.connections, "services"),
              (std::vector<Connection>{f.document.connections[1], f.document.connections[2],
                                       f.document.connections[0]}));
    // A connection added later follows the ones with a stored place.
    Connection added = f.document.connections[0];
    // The new connection goes to the front of the document, which shows that its last place comes
    // from having no stored place and not from its position in the input.
    added.id = uuid(0, 0x50);
    f.document.connections.insert(f.document.connections.begin(), added);
    EXPECT_EQ(f.order.ordered({added.id.toString(), f.c1, f.c2, f.c3}, "services"),
              (IDs{f.c2, f.c3, f.c1, added.id.toString()}));
}

TEST(SidebarSiblingOrder, ARefusedMoveLeavesTheDefaultsTextByteIdentical) {
    Fixture f;
    // An unrelated key makes the byte comparison cover the rest of the file too.
    f.defaults.set("quorvane.page", "vault");
    // The stored list is deliberately partial. Writing the merged list c3, c1, c2 before refusing
    // a move would change the bytes and be caught.
    f.defaults.set(UserDefaultsSiblingOrder::key, R"({"services":[")" + f.c3 + R"("]})");
    const std::string before = f.file();
    ASSERT_FALSE(before.empty());
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        {f.c1, f.c1, "services"},                      // before itself
        {f.p1, f.c1, "services"},                      // dragged from the projects section
        {uuid(9, 0x50).toString(), f.c1, "services"},  // deleted since the menu was drawn
        {f.c1, "deleted", "services"},                 // a target that is gone
        {f.c1, f.p2, "projects"},                      // a connection among the projects
        {"vault.X", "vault.Y", "vault-roots"},         // rows of no vault
    };
    for (const auto& [moved, target, parent] : refused) {
        EXPECT_FALSE(f.order.reorder(moved, target, f.document, parent)) << moved;
        EXPECT_EQ(f.file(), before) << moved << " before " << target;
    }
}

TEST(SidebarSiblingOrder, UnreadableTextShowsNaturalOrderAndTheFirstMoveReplacesIt) {
    // A json built from a string literal holds that string and does not parse it. The first two
    // values are therefore text with a wrong shape and text that is not JSON, while the last two
    // are not strings at all.
    for (const nlohmann::json& value :
         {nlohmann::json(R"({"services":5})"), nlohmann::json("not json"), nlohmann::json(42),
          nlohmann::json::object()}) {
        Fixture f;
        f.defaults.set(UserDefaultsSiblingOrder::key, value);
        EXPECT_EQ(f.order.ordered({f.c1, f.c2, f.c3}, "services"), (IDs{f.c1, f.c2, f.c3}));
        ASSERT_TRUE(f.order.reorder(f.c3, f.c1, f.document, "services"));
        // Comparing the whole parsed object ignores spacing and also proves that nothing of the
        // old value is left beside the new list.
        EXPECT_EQ(nlohmann::json::parse(f.storage.text()),
                  (nlohmann::json{{"services", {f.c3, f.c1, f.c2}}}))
            << value.dump();
    }
    // Nothing stored at all reads as the empty order.
    Fixture f;
    EXPECT_EQ(f.storage.text(), "{}");
}

TEST(SidebarSiblingOrder, MenusMoveOnePlaceAndDisableAtTheEnds) {
    Fixture f;
    const IDs siblings{f.c1, f.c2, f.c3};
    const auto first = f.order.orderMenu(f.c1, siblings, "services");
    ASSERT_EQ(first.size(), 2u);
    // The fields are label, disabled, moved and target. The first sibling has nothing above it, so
    // its target is empty.
    EXPECT_EQ(first[0], (SiblingOrderMenuItem{"Move up", true, f.c1, ""}));
    EXPECT_EQ(first[1], (SiblingOrderMenuItem{"Move down", false, f.c2, f.c1}));
    const auto last = f.order.orderMenu(f.c3, siblings, "services");
    EXPECT_EQ(last[0], (SiblingOrderMenuItem{"Move up", false, f.c3, f.c2}));
    EXPECT_TRUE(last[1].disabled);
    // A row that is not among the siblings gets no items at all, rather than two disabled ones.
    EXPECT_TRUE(f.order.orderMenu(f.p1, siblings, "services").empty());

    // "Move down" on c1 puts the next sibling, c2, directly before it.
    const SiblingOrderMenuItem down = first[1];
    ASSERT_TRUE(f.order.reorder(down.moved, down.target, f.document, "services"));
    EXPECT_EQ(f.stored("services"), (IDs{f.c2, f.c1, f.c3}));
}

TEST(SidebarSiblingOrder, ProjectsMovesReconcileAgainstTheDocumentOrder) {
    Fixture f;
    // Drawn by name: P3, P2, P1. The menus and moves use the document order P1, P2, P3.
    const IDs drawn{f.p3, f.p2, f.p1};
    EXPECT_EQ(f.order.ordered(drawn, "projects"), drawn);
    // P3 is last in document order, so it can go up but not down. The drawn order, where it comes
    // first, would give the opposite.
    const auto menu = f.order.orderMenu(f.p3, {f.p1, f.p2, f.p3}, "projects");
    EXPECT_FALSE(menu[0].disabled);
    EXPECT_TRUE(menu[1].disabled);
    // "Move up" on P3 means P3 before P2, which turns P1, P2, P3 into P1, P3, P2. Once stored,
    // that list also overrides the order by name.
    ASSERT_TRUE(f.order.reorder(menu[0].moved, menu[0].target, f.document, "projects"));
    EXPECT_EQ(f.stored("projects"), (IDs{f.p1, f.p3, f.p2}));
    EXPECT_EQ(f.order.ordered(drawn, "projects"), (IDs{f.p1, f.p3, f.p2}));
}

TEST(SidebarSiblingOrder, VaultTreeMovesTakeTheirSiblingsFromTheRail) {
    Fixture f;
    const UUID team = uuid(2, 0x20);
    const UUID work = uuid(1, 0x40), other = uuid(2, 0x40);
    f.document.vaults.push_back(Vault(team, "Team", VaultKind::local(), at));
    f.document.folders = {
        Folder(work, QuorvaneMetadata::defaultVaultID, std::nullopt, "Work", 0),
        Folder(other, QuorvaneMetadata::defaultVaultID, std::nullopt, "Other", 1)};
    VaultItem loose;
    // This item has no folder, so it belongs to the vault's unfiled row, which is a sibling of the
    // top folders.
    loose.id = uuid(1, 0x30);
    loose.label = "Loose";
    loose.vaultID = QuorvaneMetadata::defaultVaultID;
    loose.createdAt = at;
    f.document.vaultItems.push_back(loose);
    const std::string personal = "vault." + QuorvaneMetadata::defaultVaultID.toString();
    const std::string teamRow = "vault." + team.toString();
    EXPECT_EQ(SidebarSiblingOrder::siblings(f.document, "vault-roots"), (IDs{personal, teamRow}));
    EXPECT_EQ(SidebarSiblingOrder::siblings(f.document, personal),
              (IDs{"folder." + work.toString(), "folder." + other.toString(),
                   "unfiled." + QuorvaneMetadata::defaultVaultID.toString()}));

    ASSERT_TRUE(f.order.reorder(teamRow, personal, f.document, "vault-roots"));
    EXPECT_EQ(f.stored("vault-roots"), (IDs{teamRow, personal}));
    ASSERT_TRUE(f.order.reorder("folder." + other.toString(), "folder." + work.toString(),
                                f.document, personal));
    // The unfiled row did not move but is stored as well, because the list of a parent is written
    // whole.
    EXPECT_EQ(f.stored(personal), (IDs{"folder." + other.toString(), "folder." + work.toString(),
                                       "unfiled." + QuorvaneMetadata::defaultVaultID.toString()}));
    // A folder of another parent is no sibling here.
    EXPECT_FALSE(f.order.reorder("folder." + work.toString(), teamRow, f.document, personal));
}

}  // namespace sidebar_sibling_order_tests
}  // namespace quorvane
