/*
 * Checks the sheet that names or renames a vault, folder or collection: the rule for an acceptable
 * name, the trimmed form that is saved, and the NameRequest that sets up each use. Requests are
 * built either from explicit ids or from a VaultScope looked up in a projection, and their kind
 * carries the ids the later change applies to.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuorvanePresentation/content/vault/NameSheetContent.hpp"

namespace quorvane {
namespace name_sheet_content_tests {

namespace content = NameSheetContent;
using platform::UUID;

// Fixed ids let a request's kind be compared with an expected value built separately.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

const platform::Date at{};

// times counts clusters, not bytes: 128 thumbs-up clusters of 8 UTF-8 bytes each make 1024 bytes
// but 128 characters.
std::string repeated(std::string_view cluster, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += cluster;
    }
    return text;
}

// A name is trimmed first; what is left must have 1 to 128 user-perceived characters and no
// control character or line separator.
TEST(NameSheetContent, SaveFollowsTheVaultOrganisationsNameRule) {
    // A thumbs-up with a skin tone is two scalars and one user-perceived character.
    const std::string thumbsUp = "\U0001F44D\U0001F3FD";
    struct Case {
        std::string text;
        bool accepted;
    };
    // Length is measured after trimming, so 128 letters with two spaces on each side pass although
    // the text has 132 characters. A tab or newline is refused inside a name but harmless at its
    // ends. An e with a combining accent counts once, so 256 scalars still fit.
    const std::vector<Case> cases{
        {"", false},
        {"     ", false},
        {" \n\t ", false},
        {"Work", true},
        {" Work ", true},
        {"Wo\trk", false},
        {"Wo\nrk", false},
        {"Wo\u0007rk", false},
        {"Wo\u2028rk", false},
        {repeated("a", 128), true},
        {repeated("a", 129), false},
        {"  " + repeated("a", 128) + "  ", true},
        {repeated(thumbsUp, 128), true},
        {repeated(thumbsUp, 129), false},
        {repeated("e\u0301", 128), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(content::canSave(c.text), c.accepted);
    }
    // Whitespace of any tested kind is removed at the ends, while the space inside "Team vault"
    // stays.
    EXPECT_EQ(content::savedName(" Work "), "Work");
    EXPECT_EQ(content::savedName("\n Team vault \t"), "Team vault");
    EXPECT_EQ(content::rule(), "At most 128 characters, no control characters.");
}

TEST(NameSheetContent, TheFixedRequestsCarryTheirTitlesExplanationsAndFreshIdentifiers) {
    const UUID vault = uuid(1, 0x10), folder = uuid(2, 0x40);
    const NameRequest newVault = content::newVault();
    EXPECT_EQ(newVault.title, "New vault");
    EXPECT_EQ(newVault.explanation,
              "A vault groups items and owns its own attachment content key. Creating one moves "
              "nothing and reads no value.");
    EXPECT_EQ(newVault.initial, "");
    // NewVault is checked by type alone, as there is no vault or folder id to compare yet.
    EXPECT_TRUE(std::holds_alternative<NameRequest::NewVault>(newVault.kind));
    // Each call must produce a new id, so that opening the same sheet twice gives two distinct
    // requests.
    EXPECT_NE(content::newVault().id, newVault.id);

    const NameRequest newFolder = content::newFolder(vault, folder);
    EXPECT_EQ(newFolder.title, "New folder");
    EXPECT_EQ(newFolder.explanation,
              "A folder organises items. It holds no value, and folders may be nested up to 8 "
              "levels deep.");
    // Wrapping the expected value in Kind makes both sides the same variant, so the comparison
    // covers the alternative as well as its ids.
    EXPECT_EQ(newFolder.kind, NameRequest::Kind(NameRequest::NewFolder{vault, folder}));

    // nullopt as the folder means the top level of the vault.
    const NameRequest collection = content::newCollection(vault, std::nullopt);
    EXPECT_EQ(collection.title, "New collection");
    EXPECT_EQ(collection.explanation,
              "A collection organises items. It holds no value, and collections may be nested up "
              "to 8 levels deep.");
    // The accessible name is the request's title followed by "name".
    EXPECT_EQ(content::fieldAccessibleName(collection), "New collection name");

    const NameRequest renameFolder = content::renameFolder(folder, "Work");
    EXPECT_EQ(renameFolder.title, "Rename folder");
    EXPECT_EQ(renameFolder.explanation,
              "Renaming a folder changes a label. No item or protected value is touched.");
    EXPECT_EQ(renameFolder.initial, "Work");
    const NameRequest renameVault = content::renameVault(vault, "Personal");
    EXPECT_EQ(renameVault.title, "Rename vault");
    EXPECT_EQ(renameVault.explanation,
              "Renaming a vault changes a label. No item, folder or protected value is touched.");
    EXPECT_EQ(renameVault.kind, NameRequest::Kind(NameRequest::RenameVault{vault}));
}

// Personal holds Work > Sub; Team holds nothing.
struct Fixture {
    // gone is never added to the document, so it can stand for a folder or vault that no longer
    // exists.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID team = uuid(2, 0x20);
    UUID work = uuid(1, 0x40), sub = uuid(2, 0x40), gone = uuid(9, 0x40);

    Fixture() {
        document.vaults.push_back(Vault(team, "Team", VaultKind::local(), at));
        document.folders = {Folder(work, personal, std::nullopt, "Work", 0),
                            Folder(sub, personal, work, "Sub", 0)};
    }
    VaultLandingProjection projection() const { return VaultLandingProjection(document); }
};

// Vault and unfiled scopes give the vault with no parent folder, while a folder scope makes that
// folder the parent and uses the vault that owns it.
TEST(NameSheetContent, ScopeRequestsTargetTheScopesVaultAndFolder) {
    const Fixture f;
    const VaultLandingProjection projection = f.projection();
    struct Case {
        const char* name;
        VaultScope scope;
        NameRequest::NewFolder folder;
    };
    const std::vector<Case> cases{
        {"vault", VaultScope::vault(f.team), {f.team, std::nullopt}},
        {"unfiled list: a top-level folder", VaultScope::unfiled(f.team), {f.team, std::nullopt}},
        {"folder", VaultScope::folder(f.sub), {f.personal, f.sub}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Personal is passed as the last argument, yet the Team scopes must still target Team: a
        // scope that names its vault takes precedence.
        EXPECT_EQ(content::newFolder(projection, c.scope, f.personal).kind,
                  NameRequest::Kind(c.folder));
        const NameRequest collection = content::newCollection(projection, c.scope, f.personal);
        // A collection has the same kind as a folder and differs only in its wording, so both are
        // created in the same way.
        EXPECT_EQ(collection.kind, NameRequest::Kind(c.folder));
        EXPECT_EQ(collection.title, "New collection");
    }

    const NameRequest folder = content::rename(projection, VaultScope::folder(f.sub));
    EXPECT_EQ(folder.kind, NameRequest::Kind(NameRequest::RenameFolder{f.sub}));
    EXPECT_EQ(folder.initial, "Sub");
    // The unfiled list has no name of its own, so renaming it renames its vault.
    const NameRequest unfiled = content::rename(projection, VaultScope::unfiled(f.team));
    EXPECT_EQ(unfiled.kind, NameRequest::Kind(NameRequest::RenameVault{f.team}));
    EXPECT_EQ(unfiled.title, "Rename vault");
    EXPECT_EQ(unfiled.initial, "Team");
    // A folder or vault the projection no longer holds starts an empty field.
    EXPECT_EQ(content::rename(projection, VaultScope::folder(f.gone)).initial, "");
    EXPECT_EQ(content::rename(projection, VaultScope::vault(f.gone)).initial, "");
    // Depth counts from 1 at the top level, so Sub inside Work is at 2.
    EXPECT_EQ(content::folderNode(f.sub, projection)->depth, 2);
    EXPECT_EQ(content::folderNode(f.gone, projection), std::nullopt);
}

}  // namespace name_sheet_content_tests
}  // namespace quorvane
