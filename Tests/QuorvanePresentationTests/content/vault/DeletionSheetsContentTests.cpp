/*
 * Pins the wording and rules behind the sheets that confirm deleting a vault, a folder or an item.
 * Sentence tests use hand-built sections and folder nodes, so counts can be set freely, while
 * destinations and parent names are read from a document through its VaultLandingProjection. Texts
 * are compared whole, so a change to wording, plurals or punctuation must be made here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/vault/DeletionSheetsContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {
namespace deletion_sheets_content_tests {

namespace content = DeletionSheetsContent;
using platform::UUID;

// Only the first and last bytes vary, so ids are fixed and readable. Bytes 6 and 8 carry the UUID
// version 4 and variant bits.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

const platform::Date at{};

// Both counts are taken as given and never derived from children, so a case that nests items must
// pass a matching total itself.
VaultFolderNode node(std::string name, std::int64_t direct, std::int64_t total,
                     std::vector<VaultFolderNode> children = {}) {
    VaultFolderNode folder;
    folder.id = UUID::random();
    folder.name = std::move(name);
    folder.directItemCount = direct;
    folder.totalItemCount = total;
    folder.children = std::move(children);
    return folder;
}

// itemCount is independent of the folders: the 2000-item case below has folders that all count 0.
VaultSection section(std::int64_t items, std::vector<VaultFolderNode> folders) {
    VaultSection vault;
    vault.id = UUID::random();
    vault.name = "Work";
    vault.itemCount = items;
    vault.folders = std::move(folders);
    return vault;
}

// The folder figure covers the whole tree: A > B > C beside D gives 4, where counting only the top
// level would give 2.
TEST(DeletionSheetsContent, TheEffectSentenceCountsEveryFolderAndTheItems) {
    struct Case {
        const char* name;
        VaultSection vault;
        std::string sentence;
    };
    // Zero items replace the promise about moving with a short sentence, and zero folders still
    // take the plural.
    const std::vector<Case> cases{
        {"three folders, two nested in the third, no items",
         section(0, {node("A", 0, 0, {node("B", 0, 0), node("C", 0, 0)})}),
         "This removes the vault and 3 folders. It holds no protected item."},
        {"one folder, one item", section(1, {node("A", 1, 1)}),
         "This removes the vault and 1 folder. It holds 1 protected item; those are moved, never "
         "deleted, and their values are not touched."},
        {"no folder, many items", section(12, {}),
         "This removes the vault and 0 folders. It holds 12 protected items; those are moved, "
         "never deleted, and their values are not touched."},
        {"deep and wide", section(2000, {node("A", 0, 0, {node("B", 0, 0, {node("C", 0, 0)})}),
                                         node("D", 0, 0)}),
         "This removes the vault and 4 folders. It holds 2000 protected items; those are moved, "
         "never deleted, and their values are not touched."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content::effectSentence(c.vault), c.sentence);
    }
    EXPECT_EQ(content::vaultTitle("Work"), "Delete the vault Work?");
    EXPECT_EQ(content::destinationAccessibleName(3), "Vault to move the 3 items into");
}

// Two conditions must hold: another vault exists, and a destination is chosen if there are items
// to move. An empty vault needs no destination.
TEST(DeletionSheetsContent, DeletingAVaultNeedsAnotherVaultAndADestinationForItems) {
    const UUID target = UUID::random();
    struct Case {
        bool others;
        std::int64_t items;
        std::optional<UUID> destination;
        bool enabled;
    };
    // The row with false, 4 and a target isolates the first condition: a chosen destination does
    // not make up for having no other vault. The last two rows isolate the second.
    const std::vector<Case> cases{
        // The only vault the owner can file into, with or without items.
        {false, 0, std::nullopt, false},
        {false, 4, std::nullopt, false},
        {false, 4, target, false},
        {true, 0, std::nullopt, true},
        {true, 1, std::nullopt, false},
        {true, 1, target, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.others) + " " + std::to_string(c.items));
        EXPECT_EQ(content::canDelete(c.others, c.items, c.destination), c.enabled);
    }
    EXPECT_EQ(content::onlyVault,
              "This is the only vault Quorvane can use. Create another vault first \u2014 the rail "
              "must always have somewhere to put an item.");
}

// Personal (active) holds Work > Sub; Team and Shared are writable, Attic is archived.
struct Fixture {
    // The constructor does not add Personal; the fixture relies on fresh() having put the default
    // vault first.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    UUID personal = QuorvaneMetadata::defaultVaultID;
    // The first byte keeps vault ids (0x20) apart from folder ids (0x40), since the last bytes
    // repeat: team and sub both end in 2.
    UUID team = uuid(2, 0x20), attic = uuid(3, 0x20), shared = uuid(4, 0x20);
    UUID work = uuid(1, 0x40), sub = uuid(2, 0x40);

    Fixture() {
        document.vaults.push_back(Vault(team, "Team", VaultKind::local(), at));
        // The second date is what marks this vault as archived; the other vaults leave it out.
        document.vaults.push_back(Vault(attic, "Attic", VaultKind::local(), at, at));
        document.vaults.push_back(Vault(shared, "Shared", VaultKind::local(), at));
        // Sub points to Work by id, and nullopt puts Work at the top level of Personal.
        document.folders = {Folder(work, personal, std::nullopt, "Work", 0),
                            Folder(sub, personal, work, "Sub", 0)};
    }
    // Builds a new projection on each call, so a call made after editing the document reflects the
    // edit.
    VaultLandingProjection projection() const { return VaultLandingProjection(document); }
};

// Keeps the order of the sections, so comparing the result checks order as well as membership.
std::vector<std::string> names(const std::vector<VaultSection>& sections) {
    std::vector<std::string> result;
    for (const VaultSection& section : sections) {
        result.push_back(section.name);
    }
    return result;
}

TEST(DeletionSheetsContent, DestinationsAreTheOtherWritableVaultsInOrder) {
    Fixture f;
    const VaultLandingProjection projection = f.projection();
    // The expected order is read from the projection, so the test does not fix how vaults are
    // sorted, only that destinations() keeps that order.
    std::vector<std::string> expected;
    for (const VaultSection& vault : projection.vaults()) {
        if (vault.name == "Team" || vault.name == "Shared") {
            expected.push_back(vault.name);
        }
    }
    EXPECT_EQ(names(content::destinations(projection, f.personal)), expected);
    // Four vaults less Team itself and the archived Attic leave Personal and Shared, so the active
    // vault is a valid destination.
    EXPECT_EQ(names(content::destinations(projection, f.team)).size(), 2u);

    // Keeps only the first vault, Personal, whose folders stay valid. The projection must be built
    // again afterwards, as the one above was made from four vaults.
    f.document.vaults.resize(1);
    EXPECT_TRUE(content::destinations(f.projection(), f.personal).empty());
}

// Sentence and button must agree on what counts as empty: no direct items and no sub-folder. The
// item figure is the direct count, so Old with 0 direct and 2 in total reads "0 items directly".
TEST(DeletionSheetsContent, TheFolderSentenceAndButtonFollowItsContents) {
    struct Case {
        const char* name;
        VaultFolderNode folder;
        std::string sentence;
        std::string button;
    };
    // The empty sub-folder row has 0 for both item counts, yet still takes the longer text,
    // because a child folder alone has to be moved up.
    const std::vector<Case> cases{
        {"empty", node("Old", 0, 0),
         "It is empty. Deleting it removes a label and nothing else.", "Delete folder"},
        {"only a sub-folder with items", node("Old", 0, 2, {node("Inner", 2, 2)}),
         "It holds 0 items directly and 1 folder. Deleting it moves them up one level, into "
         "Personal. Nothing is deleted but the folder itself, and no protected value is read or "
         "changed.",
         "Move contents up and delete"},
        {"an empty sub-folder", node("Old", 0, 0, {node("Inner", 0, 0)}),
         "It holds 0 items directly and 1 folder. Deleting it moves them up one level, into "
         "Personal. Nothing is deleted but the folder itself, and no protected value is read or "
         "changed.",
         "Move contents up and delete"},
        {"one item", node("Old", 1, 1),
         "It holds 1 item directly and 0 folders. Deleting it moves them up one level, into "
         "Personal. Nothing is deleted but the folder itself, and no protected value is read or "
         "changed.",
         "Move contents up and delete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content::folderSentence(c.folder, "Personal"), c.sentence);
        EXPECT_EQ(content::folderButtonTitle(c.folder), c.button);
    }
    EXPECT_EQ(content::folderTitle("Old"), "Delete the folder Old?");

    const Fixture f;
    // The name comes from the parent folder if there is one, otherwise from the vault. An unknown
    // id gets a fixed phrase instead of failing.
    EXPECT_EQ(content::parentName(f.sub, f.projection()), "Work");
    EXPECT_EQ(content::parentName(f.work, f.projection()), "Personal");
    EXPECT_EQ(content::parentName(UUID::random(), f.projection()), "the vault root");
}

// Three bindings alone give nullopt, which means the deletion may go ahead.
TEST(DeletionSheetsContent, ConnectionsAndRuntimeAuthorizationsBlockADeletionBindingsDoNot) {
    VaultItemRow row;
    row.id = UUID::random();
    row.setLabel("Deploy key");
    row.bindingCount = 3;
    EXPECT_EQ(content::blockedDeletion(row), std::nullopt);

    // bindingCount is still 3 here, so the exact two-entry list below also proves that bindings
    // are not reported as references.
    row.connectionCount = 2;
    row.runtimeInjectionCount = 1;
    const std::optional<BlockedDeletion> blocked = content::blockedDeletion(row);
    // Stops the test before an empty optional could be dereferenced.
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->id, row.id);
    EXPECT_EQ(blocked->label, "Deploy key");
    EXPECT_EQ(blocked->references, (std::vector<std::string>{"2 connections using this credential",
                                                             "1 runtime delivery authorization"}));

    // Clears the earlier counts, so the single expected entry shows that a source authorization
    // blocks by itself and that zero counts add no line.
    row.connectionCount = 0;
    row.runtimeInjectionCount = 0;
    row.runtimeSourceCount = 1;
    EXPECT_EQ(content::blockedDeletion(row)->references,
              (std::vector<std::string>{"1 runtime source authorization"}));
    EXPECT_EQ(content::blockedTitle("Deploy key"), "Deploy key is still in use");
}

TEST(DeletionSheetsContent, TheMoveNoteSaysNothingIsReadFromTheLocalKeychain) {
    EXPECT_EQ(content::destinationNote(),
              "Items land at the root of the destination vault, because their folders do not "
              "exist there. Nothing is read from the encrypted local keychain and no value "
              "changes.");
}

}  // namespace deletion_sheets_content_tests
}  // namespace quorvane
