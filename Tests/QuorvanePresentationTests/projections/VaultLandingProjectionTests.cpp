/*
 * Builds small metadata documents and checks what a VaultLandingProjection makes of them: the rail
 * of vaults, folders and items, the sorted rows, scoped searches, breadcrumbs and metric tiles.
 * Most tests start from Fixture, change its document and only then build the projection, because
 * edits made afterwards are not expected to show. Identifiers come from uuid and are predictable,
 * so a test can name an item or folder without keeping it. Several later tests destroy the
 * projection or document first and then read the rows and slices taken from them, which checks who
 * keeps the data alive.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/projections/ProjectionOrder.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {
namespace vault_landing_tests {

using platform::UUID;

// Only the first and last bytes vary. The first keeps kinds of record apart, so item 1 (0x30) and
// folder 1 (0x40) do not collide, and the last orders records within a kind, which the tie-break
// tests rely on. The fixed 0x40 and 0x80 mark a version 4 UUID of the standard variant.
UUID uuid(std::uint8_t last, std::uint8_t first = 0x10) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// One date for all records, so creation time cannot influence the orders under test.
const platform::Date at{};

// The identifier is uuid(n, 0x30), and tests look items up again by that value. Reusing n within a
// document gives two items the same identifier.
VaultItem item(std::uint8_t n, std::string label, const UUID& vault,
               std::optional<UUID> folder = std::nullopt,
               std::optional<Provider> provider = std::nullopt) {
    VaultItem result;
    result.id = uuid(n, 0x30);
    result.label = std::move(label);
    result.vaultID = vault;
    result.folderID = folder;
    result.provider = provider;
    result.createdAt = at;
    return result;
}

// One local active vault "Personal" with folder Work (holding Sub) and an unfiled item,
// and an archived second vault without folders.
struct Fixture {
    // These members are initialised in this order before the constructor's body runs, so the body
    // can already use the identifiers. The fresh document brings the vault "Personal" under
    // defaultVaultID, which is why only the second vault is added.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID attic = uuid(2, 0x20);
    UUID work = uuid(1, 0x40);
    UUID sub = uuid(2, 0x40);

    Fixture() {
        // The second date is what archives the vault. The vaults added in
        // SectionsMessagesAndBreadcrumbs pass a single date and are not archived.
        document.vaults.push_back(Vault(attic, "Attic", VaultKind::local(), at, at));
        document.folders.push_back(Folder(work, personal, std::nullopt, "Work", 0));
        document.folders.push_back(Folder(sub, personal, work, "Sub", 0));
        document.vaultItems = {item(1, "Stripe live", personal, work, Provider::stripe),
                               item(2, "deploy key", personal, sub), item(3, "Loose", personal),
                               item(4, "Old", attic)};
    }
};

TEST(VaultLanding, RailLinesIdsAndSpokenLabels) {
    Fixture f;
    const VaultLandingProjection projection(f.document);
    const std::vector<VaultRailEntry> rail = projection.railEntries();
    std::vector<std::string> ids;
    for (const VaultRailEntry& line : rail) {
        ids.push_back(line.id());
    }
    const std::string p = f.personal.toString();
    // The rail goes depth first, with subfolders ahead of a folder's own items: Work, then Sub
    // with item 2, and only then Work's item 1. Unfiled items follow the folders, and the archived
    // vault comes last.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "vault." + p, "folder." + f.work.toString(), "folder." + f.sub.toString(),
                       "item." + uuid(2, 0x30).toString(), "item." + uuid(1, 0x30).toString(),
                       "unfiled." + p, "item." + uuid(3, 0x30).toString(),
                       "vault." + f.attic.toString(), "item." + uuid(4, 0x30).toString()}));
    // Written out because the list above takes the vault's identifier from the document and would
    // follow it if it changed.
    EXPECT_EQ(ids[0], "vault.5641554C-0001-4000-8000-000000000001");

    // Counts include what lies deeper. Personal has 3 items, one in Work, one in Sub and one
    // unfiled, while Work has 2, its own and the one in Sub.
    EXPECT_EQ(rail[0].accessibilityLabel("Personal"), "Vault Personal, active vault, 3 items");
    EXPECT_EQ(rail[1].accessibilityLabel("Personal"), "Folder Work, level 1, in Personal, 2 items");
    EXPECT_EQ(rail[2].accessibilityLabel("Personal"), "Folder Sub, level 2, in Personal, 1 item");
    EXPECT_EQ(rail[3].accessibilityLabel("Personal"),
              "Protected item deploy key, in Personal, value concealed");
    // The indent counts the lines the item sits beneath, here Personal, Work and Sub. The
    // ancestors below list folders only, outermost first, without the vault.
    EXPECT_EQ(rail[3].indent, 3);
    EXPECT_EQ(rail[3].ancestors, (std::vector<UUID>{f.work, f.sub}));
    EXPECT_EQ(rail[5].accessibilityLabel("Personal"), "Unfiled items in Personal, 1 item");
    // Personal has folders, so its loose item sits under a separate unfiled line and takes that
    // line's scope and one more level of indent.
    EXPECT_EQ(rail[6].scope, VaultScope::unfiled(f.personal));
    EXPECT_EQ(rail[6].indent, 2);
    EXPECT_EQ(rail[7].accessibilityLabel("Attic"), "Vault Attic, archived, 1 item");
    // Without folders an unfiled item sits right under its vault with the vault's scope.
    EXPECT_EQ(rail[8].scope, VaultScope::vault(f.attic));
    EXPECT_EQ(rail[8].indent, 1);
    EXPECT_TRUE(rail[7].hasChildren);

    // Scope entries leave out the item lines: of the nine rail lines four are items, which leaves
    // two vaults, two folders and one unfiled line.
    EXPECT_EQ(projection.scopeEntries().size(), 5U);
}

TEST(VaultLanding, SectionsMessagesAndBreadcrumbs) {
    Fixture f;
    UUID external = uuid(3, 0x20);
    UUID strange = uuid(4, 0x20);
    f.document.vaults.push_back(Vault(external, "Team", VaultKind::external(uuid(9)), at));
    f.document.vaults.push_back(Vault(strange, "Future", VaultKind::unsupported("quantum"), at));
    const VaultLandingProjection projection(f.document);

    ASSERT_EQ(projection.vaults().size(), 4U);
    EXPECT_EQ(projection.vaults()[0].name, "Personal");
    // Attic was added before Team and Future but is listed after them, because archived vaults go
    // to the end.
    EXPECT_EQ(projection.vaults().back().name, "Attic");
    EXPECT_EQ(projection.section(f.attic)->emptyMessage(),
              "Attic is archived. Its items are kept and its folders are kept; unarchive it to "
              "add or move anything.");
    EXPECT_EQ(projection.section(external)->emptyMessage(),
              "Team is not a local vault, so Quorvane does not hold its items on this computer.");
    EXPECT_EQ(projection.section(external)->kindTitle, "Connected secret manager");
    EXPECT_EQ(projection.section(strange)->kindTitle, "Not supported by this version");
    EXPECT_EQ(projection.section(f.personal)->kindTitle, "Local");
    // Only "Loose" counts. Items in a folder are not unfiled, however deep the folder is.
    EXPECT_EQ(projection.section(f.personal)->unfiledCount, 1);

    EXPECT_EQ(projection.breadcrumb(VaultScope::folder(f.sub)),
              (std::vector<std::string>{"Personal", "Work", "Sub"}));
    // Names that cannot be found get a general word: "Vault" for an unknown vault and "Folder" for
    // an unknown folder. The path is never empty here.
    EXPECT_EQ(projection.breadcrumb(VaultScope::unfiled(uuid(77))),
              (std::vector<std::string>{"Vault", "Unfiled"}));
    EXPECT_EQ(projection.breadcrumb(VaultScope::folder(uuid(77))),
              (std::vector<std::string>{"Folder"}));
    EXPECT_EQ(projection.vaultID(VaultScope::folder(f.sub)), f.personal);
}

TEST(VaultLanding, FoldersBelowTheEighthLevelAreAbsent) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    const UUID vault = QuorvaneMetadata::defaultVaultID;
    std::optional<UUID> parent;
    // Each folder becomes the parent of the next, and only L1 has none. That makes a single chain
    // of nine, one longer than the tree keeps, with the sole item in the folder that is cut off.
    for (std::uint8_t level = 1; level <= 9; ++level) {
        document.folders.push_back(
            Folder(uuid(level, 0x50), vault, parent, "L" + std::to_string(level), 0));
        parent = uuid(level, 0x50);
    }
    document.vaultItems = {item(1, "Deep", vault, uuid(9, 0x50))};
    const VaultLandingProjection projection(document);

    const VaultFolderNode& top = projection.foldersByVault().at(vault).front();
    // The flattened list includes the top folder itself, so L1 to L8 make eight.
    EXPECT_EQ(top.flattened().size(), 8U);
    // The item in L9 is not credited to the nearest folder that is shown: it drops out of the
    // count along with its folder.
    EXPECT_EQ(top.totalItemCount, 0);
    EXPECT_EQ(projection.vaultID(VaultScope::folder(uuid(9, 0x50))), std::nullopt);
    // The two look-ups differ for a folder that is too deep. No vault is found for it, but its
    // name still is, while a folder the document does not hold would read "Folder".
    EXPECT_EQ(projection.breadcrumb(VaultScope::folder(uuid(9, 0x50))),
              (std::vector<std::string>{"L9"}));
    for (const VaultRailEntry& line : projection.railEntries()) {
        EXPECT_NE(line.title, "L9");
        EXPECT_NE(line.title, "Deep");
    }
    const std::vector<DashboardMetric> tiles = projection.metrics();
    ASSERT_EQ(tiles.size(), 3U);
    // The tile counts the folders in the trees, 8, and not the 9 stored in the document.
    EXPECT_EQ(tiles[2], (DashboardMetric{"Folders", 8, "Folders across every vault"}));
}

TEST(VaultLanding, SiblingAndRowOrder) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    const UUID vault = QuorvaneMetadata::defaultVaultID;
    // The stored position comes first, so "zulu" at -1 leads despite its name. Within position 0
    // names compare without regard to case, and "SAME" precedes "same" because its identifier is
    // lower.
    document.folders = {Folder(uuid(4, 0x60), vault, std::nullopt, "beta", 0),
                        Folder(uuid(3, 0x60), vault, std::nullopt, "Alpha", 0),
                        Folder(uuid(2, 0x60), vault, std::nullopt, "same", 0),
                        Folder(uuid(1, 0x60), vault, std::nullopt, "SAME", 0),
                        Folder(uuid(5, 0x60), vault, std::nullopt, "zulu", -1)};
    // "B" and "b" tie once case is ignored, so identifier 1 goes ahead of 2 although it is stored
    // after it.
    document.vaultItems = {item(2, "b", vault), item(1, "B", vault), item(3, "a", vault)};
    const VaultLandingProjection projection(document);
    std::vector<std::string> names;
    for (const VaultFolderNode& node : projection.vaults()[0].folders) {
        names.push_back(node.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"zulu", "Alpha", "beta", "SAME", "same"}));
    std::vector<UUID> rows;
    for (const VaultItemRow& row : projection.rows()) {
        rows.push_back(row.id);
    }
    EXPECT_EQ(rows, (std::vector<UUID>{uuid(3, 0x30), uuid(1, 0x30), uuid(2, 0x30)}));
}

TEST(VaultLanding, ScopedSearch) {
    Fixture f;
    const VaultLandingProjection projection(f.document);
    const auto labels = [&](const VaultScope& scope, std::string_view query) {
        std::vector<std::string> result;
        for (const VaultItemRow& row : projection.rows(scope, query)) {
            // A string is built from each label, so the result owns its texts and does not depend
            // on the rows that the call returned.
            result.emplace_back(row.label());
        }
        return result;
    };
    // A query of nothing but white space filters nothing, like an empty one. The scope of Work
    // takes in its subfolders, which brings in "deploy key" from Sub.
    EXPECT_EQ(labels(VaultScope::folder(f.work), " \n "),
              (std::vector<std::string>{"deploy key", "Stripe live"}));
    EXPECT_EQ(labels(VaultScope::unfiled(f.personal), ""), (std::vector<std::string>{"Loose"}));
    EXPECT_EQ(labels(VaultScope::vault(f.personal), ""),
              (std::vector<std::string>{"deploy key", "Loose", "Stripe live"}));
    // "ENER" sits inside "Generic", the title of items without a provider.
    EXPECT_EQ(labels(VaultScope::vault(f.personal), "ENER"),
              (std::vector<std::string>{"deploy key", "Loose"}));
    // The query is also matched against the item's location, again without regard to case.
    // "Personal / Work / Sub" contains it, while "Personal / Work", where "Stripe live" is, does
    // not.
    EXPECT_EQ(labels(VaultScope::vault(f.personal), "work / SUB"),
              (std::vector<std::string>{"deploy key"}));
}

// The canvas keeps a slice of the rows after the page has dropped the projection it came
// from (the model replaces its projection on every reload): the slice must still read the
// same rows, by position and in order, and a copied projection shares rather than loses them.
TEST(VaultLanding, SliceReadsTheScopedRowsAfterItsProjectionIsGone) {
    Fixture f;
    // Declared outside the block below so that they outlive both projections made in it.
    std::vector<VaultItemRow> expected;
    VaultRowSlice slice;
    VaultRowSlice searched;
    {
        const auto projection = std::make_unique<VaultLandingProjection>(f.document);
        expected = projection->rows(VaultScope::vault(f.personal), "");
        // One slice is taken from the copy and the other from the original, and both projections
        // end with this block, so neither slice can lean on the one it did not come from.
        const VaultLandingProjection copy = *projection;
        slice = copy.slice(VaultScope::vault(f.personal), "");
        searched = projection->slice(VaultScope::folder(f.work), "stripe");
    }
    ASSERT_EQ(slice.size(), 3U);
    EXPECT_EQ(slice.copied(), expected);
    EXPECT_EQ(slice[1].label(), "Loose");
    EXPECT_EQ(slice.back().label(), "Stripe live");
    std::vector<std::string> labels;
    // Steps back before reading, since end() itself refers to no row. An empty slice would skip
    // the loop entirely.
    for (auto it = slice.end(); it != slice.begin();) {
        labels.emplace_back((--it)->label());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Stripe live", "Loose", "deploy key"}));
    ASSERT_EQ(searched.size(), 1U);
    EXPECT_EQ(searched.front().label(), "Stripe live");
    EXPECT_TRUE(VaultRowSlice().empty());
}

// Both slices walk their positions as random-access iterators: stepping, jumping and
// indexing through an iterator read the same lines as indexing the slice itself.
TEST(VaultLanding, SliceIteratorsStepJumpAndIndexAsTheSliceDoes) {
    static_assert(std::random_access_iterator<VaultRowSlice::const_iterator>);
    static_assert(std::random_access_iterator<VaultRailSlice::const_iterator>);
    Fixture f;
    const VaultLandingProjection projection(f.document);
    // Takes the slice and a function that reduces a line to a comparable value, so rows and rail
    // lines go through the same steps. A failed ASSERT leaves only this lambda, and the other
    // slice is still checked.
    const auto check = [](const auto& slice, const auto& read) {
        ASSERT_GE(slice.size(), 3U);
        const auto size = static_cast<std::ptrdiff_t>(slice.size());
        const auto first = slice.begin();
        EXPECT_EQ(slice.end() - first, size);
        for (std::ptrdiff_t k = 0; k < size; ++k) {
            const auto at = static_cast<std::size_t>(k);
            EXPECT_EQ(read(*(first + k)), read(slice[at])) << k;
            EXPECT_EQ(read(*(k + first)), read(slice[at])) << k;
            EXPECT_EQ(read(first[k]), read(slice[at])) << k;
            // Reaches the same line by counting from the end. With three lines, k = 0 reads end()
            // - 3 and k = 2 reads end() - 1.
            EXPECT_EQ(read(*(slice.end() - (size - k))), read(slice[at])) << k;
        }
        auto it = first;
        it += 2;
        EXPECT_EQ(read(*it), read(slice[2]));
        it -= 1;
        EXPECT_EQ(read(*it), read(slice[1]));
        EXPECT_EQ(read(*it++), read(slice[1]));
        EXPECT_EQ(read(*it), read(slice[2]));
        EXPECT_EQ(read(*it--), read(slice[2]));
        EXPECT_EQ(read(*--it), read(slice[0]));
        EXPECT_EQ(it, first);
        EXPECT_LT(first, first + 1);
        EXPECT_GT(slice.end(), first);
    };
    check(projection.slice(VaultScope::vault(f.personal), ""),
          [](const VaultItemRow& row) { return row.label(); });
    check(projection.railEntries(), [](const VaultRailEntry& line) { return line.id(); });
}

TEST(VaultLanding, MetricTiles) {
    QuorvaneMetadata empty = QuorvaneMetadata::fresh(at);
    // A folder on its own is not enough for tiles: without items the list is empty.
    empty.folders.push_back(Folder(uuid(1, 0x40), empty.activeVaultID, std::nullopt, "F", 0));
    EXPECT_TRUE(VaultLandingProjection(empty).metrics().empty());

    Fixture f;
    VaultItemDeletionReservation reservation;
    // Points at "Loose" by its identifier. One reservation is what adds the "Deletion pending"
    // tile at the end, with the value 1.
    reservation.vaultItemID = uuid(3, 0x30);
    f.document.vaultItemDeletionReservations.push_back(reservation);
    const std::vector<DashboardMetric> tiles = VaultLandingProjection(f.document).metrics();
    std::vector<std::string> labels;
    for (const DashboardMetric& tile : tiles) {
        labels.push_back(tile.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Protected items", "Connected", "Vaults", "Folders",
                                                "Deletion pending"}));
    // Four items include the one in the archived Attic, and the two vaults counted below include
    // Attic as well.
    EXPECT_EQ(tiles[0].value, 4);
    EXPECT_EQ(tiles[0].detail, "Saved as protected records in the encrypted local keychain");
    EXPECT_EQ(tiles[2].value, 2);
    EXPECT_EQ(tiles[3].value, 2);
    EXPECT_EQ(tiles[4].value, 1);
}

// Copies the fields so that they compare with an item's own vector. Begin and end come from two
// separate calls to fields(), so both have to walk the same storage.
std::vector<VaultItemField> fieldsOf(const VaultItemRow& row) {
    return {row.fields().begin(), row.fields().end()};
}

// The reference points into the projection's rows, so it is good only while that projection lives,
// and a test that outlasts it has to copy the row. An unknown identifier records a failure and
// yields the first row so the test can go on, which needs at least one row to exist.
const VaultItemRow& rowOf(const VaultLandingProjection& projection, const UUID& id) {
    for (const VaultItemRow& row : projection.rows()) {
        if (row.id == id) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << id.toString();
    return projection.rows().front();
}

TEST(VaultItemRows, ReferenceCountsAndWhatBlocksDeletion) {
    Fixture f;
    const UUID stripe = uuid(1, 0x30);
    const UUID loose = uuid(3, 0x30);
    const UUID old = uuid(4, 0x30);
    const auto connection = [&](std::uint8_t n, const UUID& item) {
        Connection row;
        row.id = uuid(n, 0x50);
        row.provider = Provider::stripe;
        row.vaultItemID = item;
        return row;
    };
    // A binding names a connection and not an item. The second number must be that of a connection
    // below, otherwise no item is credited with the binding.
    const auto binding = [&](std::uint8_t n, std::uint8_t connectionNumber) {
        Binding row;
        row.id = uuid(n, 0x60);
        row.connectionID = uuid(connectionNumber, 0x50);
        return row;
    };
    // Three connections on one item, two bindings on the first and one on the third.
    f.document.connections = {connection(1, stripe), connection(2, stripe), connection(3, stripe),
                              connection(4, loose)};
    f.document.bindings = {binding(1, 1), binding(2, 1), binding(3, 3)};
    // These two name the item directly and are counted as runtime delivery authorizations, apart
    // from the runtime source authorization that follows.
    f.document.runtimeInjectionAuthorizations = {
        {uuid(1, 0x70), loose, uuid(1, 1), uuid(1, 2), "API_KEY", at},
        {uuid(2, 0x70), loose, uuid(1, 1), uuid(1, 2), "OTHER_KEY", at}};
    f.document.runtimeSourceAuthorizations = {
        {uuid(3, 0x70), stripe, uuid(1, 0x60), uuid(1, 1), uuid(1, 2)}};
    f.document.vaultItemDeletionReservations = {{uuid(1, 0x80), old, "account", std::nullopt, at}};
    const VaultLandingProjection projection(f.document);

    const VaultItemRow& busy = rowOf(projection, stripe);
    EXPECT_EQ(busy.connectionCount, 3);
    // Reached through the connections: two bindings on the first, none on the second and one on
    // the third make 3.
    EXPECT_EQ(busy.bindingCount, 3);
    EXPECT_EQ(busy.runtimeSourceCount, 1);
    EXPECT_FALSE(busy.isDeletable());
    // Bindings are counted on the row but not listed among the blockers. The connections they hang
    // on are what the list shows.
    EXPECT_EQ(busy.blockingReferences(),
              (std::vector<std::string>{"3 connections using this credential",
                                        "1 runtime source authorization"}));

    const VaultItemRow& linked = rowOf(projection, loose);
    EXPECT_EQ(linked.blockingReferences(),
              (std::vector<std::string>{"1 connection using this credential",
                                        "2 runtime delivery authorizations"}));
    EXPECT_FALSE(linked.isDeletable());
    // References stand in the way of deletion only. The item can still be moved to another place.
    EXPECT_TRUE(linked.isMovable());

    // Unreferenced but reserved for deletion: deletable, not movable.
    const VaultItemRow& reserved = rowOf(projection, old);
    EXPECT_TRUE(reserved.deletionPending);
    EXPECT_TRUE(reserved.isDeletable());
    EXPECT_FALSE(reserved.isMovable());
    EXPECT_TRUE(reserved.blockingReferences().empty());
}

TEST(VaultItemRows, LocationsWhenVaultOrFolderIsGone) {
    Fixture f;
    // The vault is missing but the folder exists, so the path opens with the general word "Vault"
    // and still spells out Work and Sub.
    VaultItem orphan = item(5, "Orphan", uuid(9, 0x20), f.sub);
    VaultItem lost = item(6, "Lost", f.personal, uuid(9, 0x40));
    f.document.vaultItems.push_back(orphan);
    f.document.vaultItems.push_back(lost);
    const VaultLandingProjection projection(f.document);
    EXPECT_EQ(rowOf(projection, orphan.id).locationTitle(), "Vault / Work / Sub");
    EXPECT_EQ(rowOf(projection, orphan.id).providerTitle(), "Generic");
    // With the folder missing the path stops at the vault. The row nevertheless keeps the folder
    // identifier stored in the item, as the next check shows.
    EXPECT_EQ(rowOf(projection, lost.id).locationPath(), (std::vector<std::string>{"Personal"}));
    EXPECT_EQ(rowOf(projection, lost.id).folderID, std::optional<UUID>(uuid(9, 0x40)));
    EXPECT_EQ(rowOf(projection, uuid(1, 0x30)).providerTitle(), "Stripe");
}

TEST(VaultItemRows, FieldsAttachmentsAndPrimaryFieldName) {
    Fixture f;
    VaultItem typed = item(5, "Typed", f.personal);
    // The field whose account equals this one is the primary field. Token qualifies by that match
    // and not by its place, since Recovery, another secret, comes before it.
    typed.keychainAccount = "account-primary";
    typed.fields = {VaultItemField::plain(uuid(1, 0x90), "Username", std::string("octo")),
                    // Secret without an account: neither protected nor the primary field.
                    VaultItemField::secret(uuid(2, 0x90), "Recovery", std::nullopt),
                    VaultItemField::secret(uuid(3, 0x90), "Token", std::string("account-primary")),
                    VaultItemField::secret(uuid(4, 0x90), "Backup", std::string("account-2"))};
    CertificateSummary summary;
    summary.subject = "CN=api.example.com";
    const std::string fileID(64, 'a');
    typed.attachments = {
        VaultItemAttachment(fileID, f.personal, "image/png", "logo.png", 10,
                            VaultAttachmentRole::image, std::nullopt, at),
        VaultItemAttachment(std::string(64, 'b'), f.personal, "application/x-pem-file", "api.pem",
                            20, VaultAttachmentRole::certificate, summary, at)};
    f.document.vaultItems.push_back(typed);

    // Stored type names beside the titles expected for them. "passkey" stands for a type the
    // program does not know, which must still yield a readable title.
    const std::vector<std::pair<std::string, std::string>> types = {
        {"apiKey", "API Key"},
        {"password", "Password"},
        {"secureNote", "Secure Note"},
        {"sshKey", "SSH Key"},
        {"certificate", "Certificate"},
        {"custom", "Custom"},
        {"passkey", "Not supported by this version"}};
    std::uint8_t n = 10;
    for (const auto& [stored, name] : types) {
        // Numbering starts at 10, clear of items 1 to 5, and n has already moved on when the
        // field's identifier is made. The loop at the end restarts at 10 to find the same items in
        // the same order.
        VaultItem bare = item(n++, stored, f.personal);
        bare.storedType = stored;
        bare.fields = {VaultItemField::plain(uuid(n, 0x91), "Note", std::string("text"))};
        f.document.vaultItems.push_back(bare);
    }
    const VaultLandingProjection projection(f.document);

    const VaultItemRow& row = rowOf(projection, typed.id);
    EXPECT_EQ(fieldsOf(row), typed.fields);
    // Token and Backup are the two. Username is plain, and Recovery is a secret without an
    // account.
    EXPECT_EQ(row.protectedFieldCount(), 2);
    EXPECT_EQ(row.primaryFieldName(), "Token");
    EXPECT_TRUE(row.hasPrimaryValue());
    ASSERT_TRUE(row.imageAttachment().has_value());
    EXPECT_EQ(row.imageAttachment()->fileName, "logo.png");
    EXPECT_EQ(row.certificate(), std::optional<CertificateSummary>(summary));

    n = 10;
    for (const auto& [stored, name] : types) {
        const VaultItemRow& bare = rowOf(projection, uuid(n++, 0x30));
        // An item without a primary field falls back to the title of its type. The raw name beside
        // it keeps the stored text unchanged, even for the unknown type.
        EXPECT_EQ(bare.primaryFieldName(), name) << stored;
        EXPECT_EQ(bare.type.rawName(), stored);
        EXPECT_FALSE(bare.hasPrimaryValue());
        EXPECT_EQ(bare.protectedFieldCount(), 0);
        EXPECT_FALSE(bare.certificate().has_value());
    }
}

// The rows' order is kept from one build to the next and only the items that changed are
// placed again: after each edit the rows must still be in the order a full sort gives.
TEST(VaultLanding, RowsKeepTheNameOrderThroughEveryKindOfEdit) {
    Fixture f;
    std::vector<VaultItem>& items = f.document.vaultItems;
    items.clear();
    for (std::uint8_t n = 0; n < 120; ++n) {
        // 37 and 120 have no common factor, so the remainders run through 0 to 119 once each in a
        // scattered order: 0, 37, 74, 111, 28 and so on. The items start with distinct names, out
        // of name order.
        items.push_back(item(n, "Key " + std::to_string((n * 37) % 120), f.personal));
    }
    // The yardstick: a full sort of the items as they stand now. nameOrder returns positions in
    // the list, which are turned into identifiers to compare with the rows.
    const auto sortedIDs = [&] {
        std::vector<UUID> ids;
        for (const std::size_t index : nameOrder(
                 items.size(), [&](std::size_t i) -> std::string_view { return items[i].label; },
                 [&](std::size_t i) { return items[i].id; })) {
            ids.push_back(items[index].id);
        }
        return ids;
    };
    const auto rowIDs = [&] {
        std::vector<UUID> ids;
        // Each call builds a new projection, so every edit is followed by exactly one build, and
        // an order carried over always comes from the state one edit earlier.
        const VaultLandingProjection projection(f.document);
        for (const VaultItemRow& row : projection.rows()) {
            ids.push_back(row.id);
        }
        return ids;
    };
    struct Edit {
        std::string what;
        std::function<void()> apply;
    };
    // The edits add up: each works on the list the previous ones left, so their order matters and
    // the indexes used must still exist at that point. The first changes nothing and checks the
    // initial build.
    const std::vector<Edit> edits = {
        {"nothing", [] {}},
        {"a rename to the front", [&] { items[60].label = "aaa"; }},
        {"a rename to the back", [&] { items[7].label = "zzz"; }},
        {"a name another item has", [&] { items[8].label = items[9].label; }},
        {"the same name in upper case", [&] { items[10].label = "KEY 11"; }},
        {"an item added", [&] { items.push_back(item(200, "Key 5", f.personal)); }},
        {"an item removed", [&] { items.erase(items.begin() + 30); }},
        {"two items swapped", [&] { std::swap(items[3], items[90]); }},
        {"an identifier twice", [&] {
             // The two copies tie on name and on identifier, so the compared lists are equal
             // whichever copy comes first.
             const VaultItem twice = items[40];
             items.push_back(twice);
         }},
        {"every item renamed",
         [&] {
             for (std::size_t i = 0; i < items.size(); ++i) {
                 // Seven names are spread over 121 items, so identifiers decide the order within
                 // each name, after an edit that leaves no item's old name in place.
                 items[i].label = "Token " + std::to_string(i % 7);
             }
         }},
        {"a few renamed after that", [&] { items[1].label = "Token 9"; items[2].label = ""; }},
        {"every item gone", [&] { items.clear(); }},
        {"items again", [&] { items = {item(1, "b", f.personal), item(2, "a", f.personal)}; }},
    };
    for (const Edit& edit : edits) {
        edit.apply();
        // The message names the edit, as a failure here may stem from an order carried over from
        // an earlier one.
        EXPECT_EQ(rowIDs(), sortedIDs()) << edit.what;
    }
}

// Rows read their texts where the projection keeps them: a row copied out keeps them after
// the projection and the document are gone, and a change to one copy reaches no other.
TEST(VaultLanding, ARowCopiedOutKeepsItsTextsAndChangesAloneOfItsCopies) {
    Fixture f;
    // Index 0 is "Stripe live", which sits in Work. The edits come before the document is copied
    // below, and the fixture keeps its own copy to compare with afterwards.
    f.document.vaultItems[0].fields = {
        VaultItemField::secret(uuid(1, 0x90), "Token", std::string("account-1")),
        VaultItemField::plain(uuid(2, 0x90), "Note", std::string("text"))};
    f.document.vaultItems[0].keychainAccount = "account-1";
    auto document = std::make_shared<const QuorvaneMetadata>(f.document);
    auto projection = std::make_unique<VaultLandingProjection>(document);
    // The copy matters: rowOf returns a reference into the projection, which is destroyed two
    // lines further on.
    VaultItemRow kept = rowOf(*projection, uuid(1, 0x30));
    VaultRowSlice slice = projection->slice(VaultScope::folder(f.work), "");
    projection.reset();
    document.reset();

    EXPECT_EQ(kept.label(), "Stripe live");
    EXPECT_EQ(kept.locationPath(), (std::vector<std::string>{"Personal", "Work"}));
    EXPECT_EQ(fieldsOf(kept), f.document.vaultItems[0].fields);
    EXPECT_TRUE(kept.hasPrimaryValue());
    ASSERT_EQ(slice.size(), 2U);
    // Work's scope holds "deploy key" and then "Stripe live", so the kept row is at index 1.
    EXPECT_EQ(slice[1], kept);

    // A row made by hand with the same values is the same row.
    VaultItemRow made = kept;
    // Sets the text it already has. Rows compare by value, so going through a setter does not make
    // them differ.
    made.setLabel("Stripe live");
    EXPECT_EQ(made, kept);
    made.setLabel("Renamed");
    made.setFields({});
    EXPECT_EQ(made.label(), "Renamed");
    EXPECT_EQ(kept.label(), "Stripe live");
    EXPECT_EQ(kept.fields().size(), 2U);
    // Only the label and the fields were replaced, so the location is still the same in both
    // copies.
    EXPECT_EQ(made.locationPath(), kept.locationPath());
    // Whether the item holds its value is what was read, whatever the fields become.
    EXPECT_TRUE(made.hasPrimaryValue());
    EXPECT_NE(made, kept);
    // A row that came from no projection has no texts behind it and must read as empty.
    EXPECT_EQ(VaultItemRow().label(), "");
    EXPECT_FALSE(VaultItemRow().hasPrimaryValue());
}

// A projection built over a document it does not share copies what its rows read and no
// more: it answers as one over the shared document, after the document is gone, and so does
// a row copied out of it after the projection is gone too.
TEST(VaultLanding, AProjectionOverACopyAnswersAsOneOverTheDocumentOnceItIsGone) {
    Fixture f;
    VaultItem& held = f.document.vaultItems[0];
    held.keychainAccount = "account-1";
    held.fields = {VaultItemField::secret(uuid(1, 0x90), "Token", std::string("account-1")),
                   VaultItemField::plain(uuid(2, 0x90), "Note", std::string("text"))};
    held.attachments = {VaultItemAttachment(std::string(64, 'a'), f.personal, "image/png",
                                            "logo.png", 10, VaultAttachmentRole::image,
                                            std::nullopt, at)};
    // A secret field naming an account other than the item's own: no value of its own.
    VaultItem& elsewhere = f.document.vaultItems[1];
    elsewhere.keychainAccount = "account-2";
    elsewhere.fields = {VaultItemField::secret(uuid(3, 0x90), "Key", std::string("account-3"))};
    // Serves as the reference for the comparison. It is built after the edits above, because it
    // holds its own copy of the document and would miss later ones.
    const VaultLandingProjection shared(std::make_shared<const QuorvaneMetadata>(f.document));

    auto document = std::make_unique<QuorvaneMetadata>(f.document);
    auto copied = std::make_unique<VaultLandingProjection>(*document);
    // Destroyed before the first row is read, so the checks below show what the projection copied
    // for itself.
    document.reset();
    // Stops the test when the sizes differ, which keeps the indexes in the loop within both lists.
    ASSERT_EQ(copied->rows().size(), shared.rows().size());
    for (std::size_t index = 0; index < shared.rows().size(); ++index) {
        EXPECT_EQ(copied->rows()[index], shared.rows()[index]) << index;
    }
    // Checked by identifier as well as by comparison: "account-1" matches the item's own account,
    // while "account-3" does not match "account-2".
    EXPECT_TRUE(rowOf(*copied, held.id).hasPrimaryValue());
    EXPECT_FALSE(rowOf(*copied, elsewhere.id).hasPrimaryValue());
    EXPECT_EQ(copied->railEntries(), shared.railEntries());

    // Taken by value while the projection still exists, since the next line destroys it.
    VaultItemRow out = rowOf(*copied, held.id);
    copied.reset();
    EXPECT_EQ(out, rowOf(shared, held.id));
    EXPECT_EQ(out.label(), "Stripe live");
    EXPECT_EQ(out.locationPath(), (std::vector<std::string>{"Personal", "Work"}));
    ASSERT_TRUE(out.imageAttachment().has_value());
    EXPECT_EQ(out.imageAttachment()->fileName, "logo.png");
}

// The scope look-ups answer from one index of the trees' folders: a folder in a tree finds
// its vault and that vault's section, however many folders share the index; a folder no
// tree holds (too deep, in a vault the document lacks, or unknown) finds neither.
TEST(VaultLanding, ScopesFindTheirVaultAndSectionThroughTheFolderIndex) {
    Fixture f;
    const UUID gone = uuid(9, 0x20);
    std::vector<UUID> shallow;
    for (std::uint8_t n = 0; n < 40; ++n) {
        shallow.push_back(uuid(n, 0x50));
        f.document.folders.push_back(
            Folder(shallow.back(), n % 2 == 0 ? f.personal : f.attic, std::nullopt,
                   "Top " + std::to_string(n), n));
    }
    // A chain ten levels deep under Work's Sub: levels three to eight are in the tree.
    std::vector<UUID> chain;
    std::optional<UUID> parent = f.sub;
    // Work is level 1 and Sub level 2, so chain[0] is level 3, chain[5] is level 8, the last one
    // kept, and chain[6] is level 9.
    for (std::uint8_t level = 3; level <= 10; ++level) {
        chain.push_back(uuid(level, 0x60));
        f.document.folders.push_back(
            Folder(chain.back(), f.personal, parent, "Level " + std::to_string(level), 0));
        parent = chain.back();
    }
    const UUID orphan = uuid(1, 0x70);
    f.document.folders.push_back(Folder(orphan, gone, std::nullopt, "Orphan", 0));
    const VaultLandingProjection projection(f.document);

    struct Case {
        std::string what;
        VaultScope scope;
        std::optional<UUID> vault;
    };
    std::vector<Case> cases = {
        {"a vault", VaultScope::vault(f.attic), f.attic},
        {"a vault's unfiled items", VaultScope::unfiled(f.personal), f.personal},
        {"a vault the document lacks", VaultScope::vault(gone), gone},
        {"a nested folder", VaultScope::folder(f.sub), f.personal},
        {"the eighth level", VaultScope::folder(chain[5]), f.personal},
        {"the ninth level", VaultScope::folder(chain[6]), std::nullopt},
        {"a folder of a vault the document lacks", VaultScope::folder(orphan), std::nullopt},
        {"an unknown folder", VaultScope::folder(uuid(99, 0x70)), std::nullopt},
    };
    for (std::size_t n = 0; n < shallow.size(); ++n) {
        cases.push_back({"top folder " + std::to_string(n), VaultScope::folder(shallow[n]),
                         n % 2 == 0 ? f.personal : f.attic});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(projection.vaultID(c.scope), c.vault) << c.what;
        const VaultSection* section = projection.scopeSection(c.scope);
        const VaultSection* expected = c.vault ? projection.findSection(*c.vault) : nullptr;
        // Compares pointers: the scope must lead to the very section that findSection returns, not
        // to an equal copy. Where no vault is expected, the result has to be null.
        EXPECT_EQ(section, expected) << c.what;
    }
    // The loop compares two look-ups with each other and would pass if both were wrong in the same
    // way. These lines fix one result by name, folder 1 being odd and so in Attic, and one as
    // null.
    EXPECT_EQ(projection.scopeSection(VaultScope::folder(shallow[1]))->name, "Attic");
    EXPECT_EQ(projection.scopeSection(VaultScope::vault(gone)), nullptr);
}

}  // namespace vault_landing_tests
}  // namespace quorvane
