/*
 * Checks the folder and item filing rules of VaultOrganization on small in-memory documents. Each
 * test starts from the same four vaults, puts folders and items into the document's lists, then
 * calls queries or operations that edit the document in place or must refuse with a given kind and
 * message. Filling the lists directly lets a test store trees the operations would refuse, such as
 * cycles, missing parents and chains deeper than eight. Several tests reuse one document across
 * steps, so later expectations build on earlier edits.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvaneCoreTests/vault/VaultTestSupport.hpp"

namespace quorvane {
namespace folder_operations_tests {

using vaulttest::at;
using vaulttest::expectRefusal;
using vaulttest::folder;
using vaulttest::id;
using vaulttest::item;
using vaulttest::Kind;
using vaulttest::vault;

// Vaults take the low identifiers and the tests number folders and items from 10 up, so the two do
// not collide. Numbers such as 77, 98, 99 and 999 stand for things absent from the document.
const UUID kHome = id(1);
const UUID kWork = id(2);
const UUID kOld = id(3);
const UUID kTeam = id(4);

// Home and Work accept changes, Old is archived and Team is external, which gives the refusal
// tests one vault for each of those two refusals. There are no folders or items yet.
QuorvaneMetadata vaults() {
    QuorvaneMetadata document;
    document.vaults = {vault(kHome, "Home"), vault(kWork, "Work"), vault(kOld, "Old", true),
                       vault(kTeam, "Team", false, VaultKind::external(id(9)))};
    document.activeVaultID = kHome;
    return document;
}

// A chain of `levels` folders in `vaultID`, identifiers first, first + 1, ...; the first at
// the top level. Returns the last one.
UUID addChain(QuorvaneMetadata& document, const UUID& vaultID, int first, int levels,
              const std::string& prefix = "Level") {
    // Stays empty for the first folder, which puts it at the top level. `levels` must be at least
    // 1, because the return dereferences this value.
    std::optional<UUID> parent;
    for (int k = 0; k < levels; ++k) {
        document.folders.push_back(
            folder(id(first + k), vaultID, parent, prefix + " " + std::to_string(k + 1)));
        parent = id(first + k);
    }
    return *parent;
}

std::vector<std::string> names(const std::vector<Folder>& folders) {
    std::vector<std::string> result;
    for (const auto& f : folders) {
        result.push_back(f.name);
    }
    return result;
}

// The reference points into the document's folder list, so it must not be kept across a change to
// that list. Throwing on an unknown identifier ends the test instead of comparing against a
// made-up folder.
const Folder& folderWith(const QuorvaneMetadata& document, const UUID& folderID) {
    for (const auto& f : document.folders) {
        if (f.id == folderID) {
            return f;
        }
    }
    throw std::runtime_error("no such folder");
}

// --- Queries over the tree -------------------------------------------------------------

TEST(FolderQueryTests, DepthHeightDescendantsAndPath) {
    QuorvaneMetadata document = vaults();
    const UUID deepest = addChain(document, kHome, 100, 4);
    document.folders.push_back(folder(id(200), kHome, id(101), "Side"));
    EXPECT_EQ(VaultOrganization::depth(id(100), document), 1);
    EXPECT_EQ(VaultOrganization::depth(deepest, document), 4);
    // An unknown folder has depth 0, since no folder is found on the way up, yet its height below
    // is 1, the same as a leaf.
    EXPECT_EQ(VaultOrganization::depth(id(999), document), 0);
    EXPECT_EQ(VaultOrganization::height(id(100), document), 4);
    EXPECT_EQ(VaultOrganization::height(deepest, document), 1);
    EXPECT_EQ(VaultOrganization::height(id(999), document), 1);
    EXPECT_EQ(VaultOrganization::descendants(id(101), document),
              (std::set<UUID>{id(102), id(103), id(200)}));
    EXPECT_TRUE(VaultOrganization::descendants(deepest, document).empty());
    EXPECT_EQ(names(VaultOrganization::path(id(200), document)),
              (std::vector<std::string>{"Level 1", "Level 2", "Side"}));
    EXPECT_TRUE(VaultOrganization::path(id(999), document).empty());

    // A chain that ends at a missing parent counts what it finds.
    document.folders.push_back(folder(id(300), kHome, id(888), "Stray"));
    EXPECT_EQ(VaultOrganization::depth(id(300), document), 1);
    EXPECT_EQ(names(VaultOrganization::path(id(300), document)),
              (std::vector<std::string>{"Stray"}));
}

TEST(FolderQueryTests, HeightStopsCountingAtSeventeen) {
    // Height is exact up to 17 and stays there for taller chains, so 30 levels also give 17. That
    // is still well above the nesting limit of 8, so a capped height is enough to refuse a move.
    for (const auto& [levels, expected] :
         {std::pair(8, 8), std::pair(16, 16), std::pair(17, 17), std::pair(30, 17)}) {
        QuorvaneMetadata document = vaults();
        addChain(document, kHome, 100, levels);
        EXPECT_EQ(VaultOrganization::height(id(100), document), expected) << levels;
    }
}

TEST(FolderQueryTests, StoredCyclesAreSurvived) {
    QuorvaneMetadata document = vaults();
    // A and B are each other's parent, so a walk up or down without a stop would not end. The list
    // is assigned directly because moveFolder refuses to put a folder inside its own descendant.
    document.folders = {folder(id(10), kHome, id(11), "A"), folder(id(11), kHome, id(10), "B")};
    try {
        VaultOrganization::depth(id(10), document);
        ADD_FAILURE() << "expected the cycle error";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), Kind::storage);
        EXPECT_EQ(error.errorDescription(),
                  "The folder tree contains a cycle and was not changed.");
    }
    // The walk from A goes up to B and stops on meeting A again; the result lists the outermost
    // first, hence B before A. Unlike depth, path, descendants and height still give an answer for
    // a cycle.
    EXPECT_EQ(names(VaultOrganization::path(id(10), document)),
              (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(VaultOrganization::descendants(id(10), document), (std::set<UUID>{id(11)}));
    EXPECT_EQ(VaultOrganization::height(id(10), document), 2);

    // The cycle refuses the operations that measure depth, and leaves the document alone.
    document.folders.push_back(folder(id(12), kHome, std::nullopt, "Top"));
    expectRefusal(
        document,
        [&] { VaultOrganization::createFolder(kHome, id(10), "Child", id(13), document); },
        Kind::storage, "The folder tree contains a cycle and was not changed.");
    // Top lies outside the cycle, so the refusal comes from the destination B and not from the
    // folder being moved.
    expectRefusal(
        document, [&] { VaultOrganization::moveFolder(id(12), id(11), document); }, Kind::storage,
        "The folder tree contains a cycle and was not changed.");
}

// --- Create ------------------------------------------------------------------------------

TEST(FolderOperationsTests, CreateAssignsSortOrdersAmongSiblings) {
    QuorvaneMetadata document = vaults();
    auto first = VaultOrganization::createFolder(kHome, std::nullopt, " Bills ", id(10), document);
    EXPECT_EQ(first, folder(id(10), kHome, std::nullopt, "Bills", 0));
    EXPECT_EQ(
        VaultOrganization::createFolder(kHome, std::nullopt, "Taxes", id(11), document).sortOrder,
        1);
    // Another vault, and a folder under a parent, start their own count.
    EXPECT_EQ(
        VaultOrganization::createFolder(kWork, std::nullopt, "Bills", id(12), document).sortOrder,
        0);
    EXPECT_EQ(VaultOrganization::createFolder(kHome, id(10), "Bills", id(13), document).sortOrder,
              0);
    // Passing true lifts the contents. The top level then holds Taxes with order 1 and the lifted
    // Bills with order 0, so the next folder gets 1 + 1 = 2.
    VaultOrganization::deleteFolder(id(10), true, document);
    // The child lifted to the top level keeps its order; the next one goes past the largest.
    EXPECT_EQ(VaultOrganization::createFolder(kHome, std::nullopt, "Receipts", id(14), document)
                  .sortOrder,
              2);
    EXPECT_EQ(document.folders.back().id, id(14)) << "new folders are appended";

    // An order stored at the very top of the range does not wrap round.
    document.folders.push_back(
        folder(id(15), kWork, std::nullopt, "Max", std::numeric_limits<std::int64_t>::max()));
    // One past the maximum would overflow, so the order stays at the maximum and After ties with
    // Max. Sort orders are therefore not unique among siblings.
    EXPECT_EQ(
        VaultOrganization::createFolder(kWork, std::nullopt, "After", id(16), document).sortOrder,
        std::numeric_limits<std::int64_t>::max());
}

TEST(FolderOperationsTests, CreateRespectsTheDepthLimit) {
    QuorvaneMetadata document = vaults();
    // Folders 100 to 106 sit at depths 1 to 7, so the next one lands on the limit of 8 and the one
    // below that would be at 9.
    const UUID seventh = addChain(document, kHome, 100, 7);
    auto eighth = VaultOrganization::createFolder(kHome, seventh, "Eighth", id(200), document);
    EXPECT_EQ(VaultOrganization::depth(eighth.id, document), 8);
    expectRefusal(
        document,
        [&] { VaultOrganization::createFolder(kHome, id(200), "Ninth", id(201), document); },
        Kind::policyDenied, "Folders may be nested at most 8 levels deep.");
}

TEST(FolderOperationsTests, CreateRefusals) {
    QuorvaneMetadata document = vaults();
    document.folders = {folder(id(10), kHome, std::nullopt, "Bills"),
                        folder(id(11), kWork, std::nullopt, "Elsewhere")};
    // Returns a closure, so the call runs only inside the loop below. The arguments are copied
    // because they are gone by then; the document is captured by reference so that the cases act
    // on the shared one.
    auto create = [&](UUID vaultID, std::optional<UUID> parent, std::string name, UUID folderID) {
        return [&document, vaultID, parent, name, folderID] {
            VaultOrganization::createFolder(vaultID, parent, name, folderID, document);
        };
    };
    // The name of 129 characters is one over the limit. Identifier 11 belongs to a folder in Work
    // and still blocks a new folder in Home, so folder identifiers are unique across vaults. BILLS
    // clashes with the stored Bills, so names are compared without regard to case, and the message
    // repeats the name as it was given.
    const struct {
        std::function<void()> body;
        Kind kind;
        const char* message;
    } cases[] = {
        {create(kHome, std::nullopt, "  ", id(20)), Kind::invalidInput,
         "A folder name is required."},
        {create(kHome, std::nullopt, std::string(129, 'f'), id(20)), Kind::invalidInput,
         "A folder name may be at most 128 characters."},
        {create(kHome, std::nullopt, "Tab\there", id(20)), Kind::invalidInput,
         "A folder name cannot contain control characters."},
        // The name is checked before the vault.
        {create(id(77), std::nullopt, "", id(20)), Kind::invalidInput,
         "A folder name is required."},
        {create(id(77), std::nullopt, "New", id(20)), Kind::invalidInput,
         "That vault no longer exists."},
        {create(kOld, std::nullopt, "New", id(20)), Kind::policyDenied,
         "Old is archived. Unarchive it before changing what it holds."},
        {create(kTeam, std::nullopt, "New", id(20)), Kind::policyDenied,
         "Team is not a local vault, so Quorvane cannot file items into it from here."},
        {create(kHome, std::nullopt, "New", id(11)), Kind::invalidInput,
         "That folder already exists."},
        {create(kHome, id(99), "New", id(20)), Kind::invalidInput,
         "The parent folder no longer exists."},
        {create(kHome, id(11), "New", id(20)), Kind::invalidInput,
         "A folder cannot be created under a parent in another vault."},
        {create(kHome, std::nullopt, "BILLS", id(20)), Kind::invalidInput,
         "A folder called BILLS is already here."},
    };
    // The cases share one document and reuse identifier 20, which works because a refused call
    // adds no folder.
    for (const auto& c : cases) {
        expectRefusal(document, c.body, c.kind, c.message);
    }
    // The same name is fine at another place.
    VaultOrganization::createFolder(kHome, id(10), "Bills", id(20), document);
    // Identifier 20 is taken by the folder just created, hence 21. Names need to differ only among
    // folders with the same vault and parent; the previous call even gave a child its parent's
    // name.
    VaultOrganization::createFolder(kWork, std::nullopt, "Bills", id(21), document);
}

// --- Rename ------------------------------------------------------------------------------

TEST(FolderOperationsTests, Rename) {
    QuorvaneMetadata document = vaults();
    document.folders = {folder(id(10), kHome, std::nullopt, "bills", 4),
                        folder(id(11), kHome, std::nullopt, "Taxes"),
                        folder(id(12), kHome, id(10), "Taxes"),
                        folder(id(13), kOld, std::nullopt, "Archived")};
    // The new name equals the old one apart from case and spaces, so this works only because a
    // folder is not compared with itself. Parent and sort order 4 are kept.
    VaultOrganization::renameFolder(id(10), " Bills ", document);
    EXPECT_EQ(folderWith(document, id(10)), folder(id(10), kHome, std::nullopt, "Bills", 4));
    VaultOrganization::renameFolder(id(12), "Receipts", document);
    expectRefusal(
        document, [&] { VaultOrganization::renameFolder(id(10), "TAXES", document); },
        Kind::invalidInput, "A folder called TAXES is already here.");
    expectRefusal(
        document, [&] { VaultOrganization::renameFolder(id(99), "New", document); },
        Kind::invalidInput, "That folder no longer exists.");
    expectRefusal(
        document, [&] { VaultOrganization::renameFolder(id(13), "New", document); },
        Kind::policyDenied, "Old is archived. Unarchive it before changing what it holds.");
    // Both the name and the identifier are bad, and the message shows that the name is checked
    // first.
    expectRefusal(
        document, [&] { VaultOrganization::renameFolder(id(99), "", document); },
        Kind::invalidInput, "A folder name is required.");
}

// --- Move --------------------------------------------------------------------------------

TEST(FolderOperationsTests, MoveWithinTheDepthLimit) {
    QuorvaneMetadata document = vaults();
    const UUID fifth = addChain(document, kHome, 100, 6);  // 100 .. 105, depths 1 to 6
    const UUID sixth = id(105);
    ASSERT_EQ(fifth, sixth);
    addChain(document, kHome, 200, 3, "Sub");  // a subtree of height 3 headed by 200
    document.vaultItems = {item(id(50), kHome, id(202))};

    // The destination's depth plus the height of the moved subtree must not exceed 8. Under 105
    // that is 6 + 3 = 9, which is refused; under 104 it is 5 + 3 = 8, which is allowed.
    expectRefusal(
        document, [&] { VaultOrganization::moveFolder(id(200), sixth, document); },
        Kind::policyDenied, "That move would nest folders more than 8 levels deep.");
    VaultOrganization::moveFolder(id(200), id(104), document);
    EXPECT_EQ(folderWith(document, id(200)).parentID, id(104));
    EXPECT_EQ(VaultOrganization::depth(id(202), document), 8);
    EXPECT_EQ(document.vaultItems[0].folderID, id(202)) << "items travel with their folder";
    EXPECT_EQ(folderWith(document, id(201)).parentID, id(200));

    // Back to the top level: only a height above 8 would refuse.
    VaultOrganization::moveFolder(id(200), std::nullopt, document);
    EXPECT_FALSE(folderWith(document, id(200)).parentID.has_value());
    EXPECT_EQ(folderWith(document, id(200)).sortOrder, 1) << "past the top-level Level 1";

    QuorvaneMetadata tall = vaults();
    // createFolder would refuse a chain of 20, so it is stored directly. Its head then gets 400 as
    // its parent, because moving a folder to the parent it already has is a no-op and this case
    // needs a real move.
    addChain(tall, kHome, 300, 20);
    tall.folders.push_back(folder(id(400), kHome, std::nullopt, "Other"));
    // A stored subtree deeper than the limit cannot go anywhere, the top level included.
    tall.folders[0].parentID = id(400);
    expectRefusal(
        tall, [&] { VaultOrganization::moveFolder(id(300), std::nullopt, tall); },
        Kind::policyDenied, "That move would nest folders more than 8 levels deep.");
}

TEST(FolderOperationsTests, MoveRefusals) {
    QuorvaneMetadata document = vaults();
    // Home holds Bills > Paid > 2026 and paid > Bills, so lifting either 11 or 16 to the top level
    // meets a folder of the same name there.
    document.folders = {folder(id(10), kHome, std::nullopt, "Bills"),
                        folder(id(11), kHome, id(10), "Paid"),
                        folder(id(12), kHome, id(11), "2026"),
                        folder(id(13), kWork, std::nullopt, "Elsewhere"),
                        folder(id(14), kHome, std::nullopt, "paid"),
                        folder(id(15), kOld, std::nullopt, "Archived"),
                        folder(id(16), kHome, id(14), "Bills")};
    auto move = [&](UUID folderID, std::optional<UUID> parent) {
        return [&document, folderID, parent] {
            VaultOrganization::moveFolder(folderID, parent, document);
        };
    };
    // Folder 15 is already at the top level, yet moving it there is refused: the archived vault is
    // checked before the no-change case. Folder 12 is two levels below 10, so the check against a
    // folder's own descendants covers more than direct children. Paid clashes with paid, and the
    // message uses the moved folder's spelling.
    const struct {
        std::function<void()> body;
        Kind kind;
        const char* message;
    } cases[] = {
        {move(id(99), std::nullopt), Kind::invalidInput, "That folder no longer exists."},
        {move(id(15), std::nullopt), Kind::policyDenied,
         "Old is archived. Unarchive it before changing what it holds."},
        {move(id(10), id(10)), Kind::invalidInput, "A folder cannot be moved inside itself."},
        {move(id(10), id(98)), Kind::invalidInput, "The destination folder no longer exists."},
        {move(id(10), id(13)), Kind::invalidInput, "A folder cannot be moved into another vault."},
        {move(id(10), id(12)), Kind::invalidInput,
         "A folder cannot be moved inside one of its own folders."},
        {move(id(11), std::nullopt), Kind::invalidInput, "A folder called Paid is already there."},
        {move(id(16), std::nullopt), Kind::invalidInput, "A folder called Bills is already there."},
    };
    for (const auto& c : cases) {
        expectRefusal(document, c.body, c.kind, c.message);
    }
    // Moving to the parent it already has changes nothing, even beside a clashing name.
    document.folders.push_back(folder(id(17), kHome, id(10), "PAID"));
    const QuorvaneMetadata withClash = document;
    VaultOrganization::moveFolder(id(11), id(10), document);
    EXPECT_TRUE(document == withClash);

    // A real move assigns a new sort order at the destination: 12 goes from order 0 under 11 to
    // order 1 under 14.
    VaultOrganization::moveFolder(id(12), id(14), document);
    EXPECT_EQ(folderWith(document, id(12)).parentID, id(14));
    EXPECT_EQ(folderWith(document, id(12)).sortOrder, 1) << "one past the sibling Bills";
}

// --- Delete ------------------------------------------------------------------------------

TEST(FolderOperationsTests, DeleteRefusesAFolderThatHoldsAnything) {
    QuorvaneMetadata document = vaults();
    // Receipts holds a folder and items, Box only an item and Parent only a folder, so either kind
    // of content is shown to block deletion by itself.
    document.folders = {folder(id(10), kHome, std::nullopt, "Receipts"),
                        folder(id(11), kHome, id(10), "Paid"),
                        folder(id(12), kHome, std::nullopt, "Empty"),
                        folder(id(13), kHome, std::nullopt, "Box"),
                        folder(id(14), kOld, std::nullopt, "Archived"),
                        folder(id(15), kHome, std::nullopt, "Parent"),
                        folder(id(16), kHome, id(15), "Child")};
    document.vaultItems = {item(id(20), kHome, id(10)), item(id(21), kHome, id(10)),
                           item(id(22), kHome, id(13))};
    // False asks for a refusal when the folder holds something; true would lift the contents one
    // level instead.
    auto remove = [&](UUID folderID) {
        return
            [&document, folderID] { VaultOrganization::deleteFolder(folderID, false, document); };
    };
    expectRefusal(document, remove(id(10)), Kind::policyDenied,
                  "Receipts still holds 1 folder and 2 items. Move them up a level, or empty the "
                  "folder first.");
    expectRefusal(document, remove(id(13)), Kind::policyDenied,
                  "Box still holds 0 folders and 1 item. Move them up a level, or empty the "
                  "folder first.");
    expectRefusal(document, remove(id(15)), Kind::policyDenied,
                  "Parent still holds 1 folder and 0 items. Move them up a level, or empty the "
                  "folder first.");
    // This folder is empty, so the refusal comes from the archived vault alone.
    expectRefusal(document, remove(id(14)), Kind::policyDenied,
                  "Old is archived. Unarchive it before changing what it holds.");
    expectRefusal(document, remove(id(99)), Kind::invalidInput, "That folder no longer exists.");

    // In these effects the second number is the folders deleted and the third the items moved. An
    // empty folder moves nothing, so only the second is set.
    EXPECT_EQ(VaultOrganization::deleteFolder(id(12), false, document),
              (VaultOrganizationEffect{0, 1, 0}));
    EXPECT_EQ(VaultOrganization::deleteFolder(id(11), false, document),
              (VaultOrganizationEffect{0, 1, 0}));
}

TEST(FolderOperationsTests, DeleteMovingContentsLiftsThemOneLevel) {
    QuorvaneMetadata document = vaults();
    // The tree is Top > Middle > Lower > Lowest, with a second folder called lower under Top.
    // Items 20 and 22 sit in Middle and 21 in Lower, so deleting Middle moves two items.
    document.folders = {
        folder(id(10), kHome, std::nullopt, "Top"), folder(id(11), kHome, id(10), "Middle", 3),
        folder(id(12), kHome, id(11), "Lower", 7), folder(id(13), kHome, id(12), "Lowest"),
        folder(id(14), kHome, id(10), "lower")};
    document.vaultItems = {item(id(20), kHome, id(11)), item(id(21), kHome, id(12)),
                           item(id(22), kHome, id(11))};
    auto effect = VaultOrganization::deleteFolder(id(11), true, document);
    EXPECT_EQ(effect, (VaultOrganizationEffect{0, 1, 2})) << "only items are counted as moved";
    // The child keeps its name and order even beside a clashing sibling; only direct
    // children and items move.
    EXPECT_EQ(folderWith(document, id(12)), folder(id(12), kHome, id(10), "Lower", 7));
    EXPECT_EQ(folderWith(document, id(13)).parentID, id(12));
    EXPECT_EQ(document.vaultItems[0].folderID, id(10));
    EXPECT_EQ(document.vaultItems[1].folderID, id(12));
    EXPECT_EQ(document.vaultItems[2].folderID, id(10));
    EXPECT_EQ(document.folders.size(), 4u);

    // A top-level folder's contents land at the vault's top level.
    effect = VaultOrganization::deleteFolder(id(10), true, document);
    // The two moved items are 20 and 22 again, which the first deletion had put in Top. The
    // folders Lower and lower rise too but are not counted.
    EXPECT_EQ(effect, (VaultOrganizationEffect{0, 1, 2}));
    EXPECT_FALSE(folderWith(document, id(12)).parentID.has_value());
    EXPECT_FALSE(document.vaultItems[0].folderID.has_value());
    EXPECT_EQ(document.vaultItems[0].vaultID, kHome);
}

// --- Filing items ----------------------------------------------------------------------

TEST(ItemFilingTests, MoveItemIntoVaultsAndFolders) {
    QuorvaneMetadata document = vaults();
    document.folders = {folder(id(10), kHome, std::nullopt, "Bills"),
                        folder(id(11), kWork, std::nullopt, "Projects")};
    // The items start in the archived, the external and a writable vault. Only the destination has
    // to accept changes, which is why 20 and 21 may leave.
    document.vaultItems = {item(id(20), kOld), item(id(21), kTeam), item(id(22), kHome, id(10))};

    // Out of an archived or external vault into a writable one.
    VaultOrganization::moveItem(id(20), kWork, id(11), document);
    EXPECT_EQ(document.vaultItems[0].vaultID, kWork);
    EXPECT_EQ(document.vaultItems[0].folderID, id(11));
    VaultOrganization::moveItem(id(21), kHome, std::nullopt, document);
    EXPECT_EQ(document.vaultItems[1].vaultID, kHome);
    // The vault stays the same and only the folder is cleared, which is how an item is taken out
    // of a folder.
    VaultOrganization::moveItem(id(22), kHome, std::nullopt, document);
    EXPECT_FALSE(document.vaultItems[2].folderID.has_value());
    EXPECT_EQ(document.vaultItems[2].fields, item(id(22), kHome).fields);

    auto move = [&](UUID itemID, UUID vaultID, std::optional<UUID> folderID) {
        return [&document, itemID, vaultID, folderID] {
            VaultOrganization::moveItem(itemID, vaultID, folderID, document);
        };
    };
    expectRefusal(document, move(id(99), kHome, std::nullopt), Kind::invalidInput,
                  "The protected vault item no longer exists.");
    expectRefusal(document, move(id(20), kOld, std::nullopt), Kind::policyDenied,
                  "Old is archived. Unarchive it before changing what it holds.");
    expectRefusal(document, move(id(20), kTeam, std::nullopt), Kind::policyDenied,
                  "Team is not a local vault, so Quorvane cannot file items into it from here.");
    expectRefusal(document, move(id(20), id(77), std::nullopt), Kind::invalidInput,
                  "That vault no longer exists.");
    expectRefusal(document, move(id(20), kHome, id(98)), Kind::invalidInput,
                  "That folder no longer exists.");
    // Folder 11 exists, but in Work. The vault and the folder given must agree; the folder does
    // not override the vault.
    expectRefusal(document, move(id(20), kHome, id(11)), Kind::invalidInput,
                  "That folder is in another vault.");

    // A pending deletion is refused before the destination is looked at.
    document.vaultItemDeletionReservations = {
        VaultItemDeletionReservation{id(30), id(20), "account", std::nullopt, at()}};
    // Vault 77 and folder 98 are both missing, and still the pending deletion is the reason given.
    // The reservation is added last because from here on it blocks moves of item 20.
    expectRefusal(document, move(id(20), id(77), id(98)), Kind::policyDenied,
                  "A protected deletion is pending for this item, so it cannot be moved.");
}

}  // namespace folder_operations_tests
}  // namespace quorvane
