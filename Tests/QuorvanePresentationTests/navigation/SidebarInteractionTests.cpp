#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvanePresentation/navigation/SidebarInteraction.hpp"

namespace quorvane {
namespace sidebar_interaction_tests {

using platform::UUID;
using namespace SidebarInteraction;

UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

const platform::Date at{};

// Personal (writable): Work > Sub > Deep, Other, items in Work and Sub and one unfiled.
// Team (writable): Shared with one item. Attic (archived, so not writable): Old with one item.
struct Fixture {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID team = uuid(2, 0x20);
    UUID attic = uuid(3, 0x20);
    UUID work = uuid(1, 0x40), sub = uuid(2, 0x40), deep = uuid(3, 0x40), other = uuid(4, 0x40);
    UUID shared = uuid(5, 0x40), old = uuid(6, 0x40);
    UUID inWork = uuid(1, 0x30), inSub = uuid(2, 0x30), loose = uuid(3, 0x30);
    UUID inShared = uuid(4, 0x30), inOld = uuid(5, 0x30);

    Fixture() {
        document.vaults.push_back(Vault(team, "Team", VaultKind::local(), at));
        document.vaults.push_back(Vault(attic, "Attic", VaultKind::local(), at, at));
        document.folders = {Folder(work, personal, std::nullopt, "Work", 0),
                            Folder(sub, personal, work, "Sub", 0),
                            Folder(deep, personal, sub, "Deep", 0),
                            Folder(other, personal, std::nullopt, "Other", 1),
                            Folder(shared, team, std::nullopt, "Shared", 0),
                            Folder(old, attic, std::nullopt, "Old", 0)};
        document.vaultItems = {
            item(inWork, "Stripe live", personal, work), item(inSub, "deploy key", personal, sub),
            item(loose, "Loose", personal, std::nullopt), item(inShared, "Team key", team, shared),
            item(inOld, "Old key", attic, old)};
    }

    static VaultItem item(const UUID& id, std::string label, const UUID& vault,
                          std::optional<UUID> folder) {
        VaultItem result;
        result.id = id;
        result.label = std::move(label);
        result.vaultID = vault;
        result.folderID = folder;
        result.createdAt = at;
        return result;
    }

    VaultLandingProjection projection() const { return VaultLandingProjection(document); }

    VaultRailEntry entry(const std::string& id) const {
        for (const VaultRailEntry& line : projection().railEntries()) {
            if (line.id() == id) {
                return line;
            }
        }
        ADD_FAILURE() << "no rail entry " << id;
        return {};
    }
};

std::string vaultRow(const UUID& id) {
    return "vault." + id.toString();
}
std::string folderRow(const UUID& id) {
    return "folder." + id.toString();
}
std::string itemRow(const UUID& id) {
    return "item." + id.toString();
}
std::string unfiledRow(const UUID& id) {
    return "unfiled." + id.toString();
}

TEST(SidebarInteraction, ParentKeysFollowTheRowsTheyHangUnder) {
    Fixture f;
    const VaultLandingProjection projection = f.projection();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {vaultRow(f.personal), "vault-roots"},      {vaultRow(f.attic), "vault-roots"},
        {folderRow(f.work), vaultRow(f.personal)},  {unfiledRow(f.personal), vaultRow(f.personal)},
        {folderRow(f.sub), folderRow(f.work)},      {folderRow(f.deep), folderRow(f.sub)},
        {itemRow(f.inSub), folderRow(f.sub)},       {itemRow(f.loose), unfiledRow(f.personal)},
        {itemRow(f.inShared), folderRow(f.shared)},
    };
    for (const auto& [row, key] : cases) {
        EXPECT_EQ(parent(f.entry(row), projection), key) << row;
    }
    // A folder no vault holds has no key.
    VaultRailEntry stray;
    stray.kind = VaultRailEntry::Kind::folder;
    stray.scope = VaultScope::folder(uuid(99, 0x40));
    EXPECT_EQ(parent(stray, projection), "");
}

TEST(SidebarInteraction, TheDropTable) {
    Fixture f;
    const VaultLandingProjection projection = f.projection();
    const UUID gone = uuid(77, 0x40);
    struct Case {
        std::string source;
        std::string target;
        DropIntent intent;
        std::optional<Drop> expected;
        const char* why;
    };
    const std::vector<Case> cases = {
        {folderRow(f.work), folderRow(f.work), DropIntent::before, std::nullopt, "onto itself"},
        {folderRow(f.work), folderRow(f.work), DropIntent::inside, std::nullopt, "into itself"},
        {folderRow(gone), folderRow(f.work), DropIntent::before, std::nullopt,
         "a source deleted since the drag began"},
        {folderRow(f.work), folderRow(gone), DropIntent::inside, std::nullopt,
         "a target deleted since it was drawn"},
        // Before: siblings under the same parent, sub-folders and items alike, in rail order.
        {itemRow(f.inSub), folderRow(f.deep), DropIntent::before,
         Reorder{folderRow(f.sub), {folderRow(f.deep), itemRow(f.inSub)}},
         "an item before a sibling folder"},
        {unfiledRow(f.personal), folderRow(f.work), DropIntent::before,
         Reorder{vaultRow(f.personal),
                 {folderRow(f.work), folderRow(f.other), unfiledRow(f.personal)}},
         "the unfiled row among the top-level folders"},
        {vaultRow(f.attic), vaultRow(f.personal), DropIntent::before,
         Reorder{"vault-roots", {vaultRow(f.personal), vaultRow(f.team), vaultRow(f.attic)}},
         "vault rows among themselves"},
        {folderRow(f.sub), folderRow(f.other), DropIntent::before, std::nullopt,
         "before an entry under another parent"},
        {vaultRow(f.attic), vaultRow(f.attic), DropIntent::before, std::nullopt, "same id"},
        // Inside: only folders and items move, within their vault, into a writable one.
        {folderRow(f.other), folderRow(f.work), DropIntent::inside, FolderMove{f.other, f.work},
         "a folder nests under a sibling"},
        {folderRow(f.sub), vaultRow(f.personal), DropIntent::inside,
         FolderMove{f.sub, std::nullopt}, "the vault row is the top level"},
        {folderRow(f.sub), unfiledRow(f.personal), DropIntent::inside,
         FolderMove{f.sub, std::nullopt}, "the unfiled row is the top level for a folder"},
        {folderRow(f.work), folderRow(f.deep), DropIntent::inside, std::nullopt,
         "into its own descendant"},
        {folderRow(f.work), folderRow(f.shared), DropIntent::inside, std::nullopt,
         "into another vault"},
        {folderRow(f.work), itemRow(f.loose), DropIntent::inside, std::nullopt, "into an item"},
        {folderRow(f.old), vaultRow(f.attic), DropIntent::inside, std::nullopt,
         "within a vault that is not writable"},
        {itemRow(f.inOld), vaultRow(f.attic), DropIntent::inside, std::nullopt,
         "an item of a vault that is not writable"},
        {vaultRow(f.team), vaultRow(f.personal), DropIntent::inside, std::nullopt,
         "a vault row never moves"},
        {unfiledRow(f.personal), folderRow(f.work), DropIntent::inside, std::nullopt,
         "an unfiled row never moves"},
        {itemRow(f.inSub), unfiledRow(f.personal), DropIntent::inside,
         ItemMove{f.inSub, f.personal, std::nullopt}, "an item into its vault's unfiled group"},
        {itemRow(f.loose), folderRow(f.deep), DropIntent::inside,
         ItemMove{f.loose, f.personal, f.deep}, "an item into a nested folder"},
        {itemRow(f.inWork), vaultRow(f.personal), DropIntent::inside,
         ItemMove{f.inWork, f.personal, std::nullopt}, "an item onto its vault row"},
        {itemRow(f.inShared), folderRow(f.work), DropIntent::inside, std::nullopt,
         "an item into another vault"},
        {itemRow(f.inSub), folderRow(f.sub), DropIntent::inside,
         ItemMove{f.inSub, f.personal, f.sub}, "already there: the move decides that"},
    };
    for (const Case& c : cases) {
        VaultRailEntry target;
        if (c.target == folderRow(gone)) {
            target.kind = VaultRailEntry::Kind::folder;
            target.scope = VaultScope::folder(gone);
        } else {
            target = f.entry(c.target);
        }
        EXPECT_EQ(drop(c.source, target, c.intent, projection), c.expected) << c.why;
    }
}

TEST(SidebarInteraction, TheDecisionReadsTheTargetAsItIsNowNotAsItWasDrawn) {
    Fixture f;
    // Drawn when Sub was still at the top level of the vault.
    VaultRailEntry drawn = f.entry(folderRow(f.sub));
    drawn.ancestors.clear();
    EXPECT_EQ(drop(folderRow(f.other), drawn, DropIntent::before, f.projection()), std::nullopt);
    // Drawn before Deep was moved under Work: the current tree still makes it a cycle.
    VaultRailEntry stale = f.entry(folderRow(f.deep));
    stale.ancestors.clear();
    EXPECT_EQ(drop(folderRow(f.work), stale, DropIntent::inside, f.projection()), std::nullopt);
    // A drawn title or indent that changed since does not matter.
    VaultRailEntry renamed = f.entry(folderRow(f.other));
    renamed.title = "Renamed";
    renamed.indent = 7;
    EXPECT_EQ(drop(folderRow(f.work), renamed, DropIntent::inside, f.projection()),
              (std::optional<Drop>(FolderMove{f.work, f.other})));
}

TEST(SidebarInteraction, CollapsedVaultsAndFoldersHideWhatLiesInside) {
    Fixture f;
    const VaultLandingProjection projection = f.projection();
    auto shown = [&](const std::set<UUID>& vaults, const std::set<UUID>& folders) {
        std::vector<std::string> ids;
        for (const VaultRailEntry& entry : projection.railEntries()) {
            if (visible(entry, projection, vaults, folders)) {
                ids.push_back(entry.id());
            }
        }
        return ids;
    };
    const std::vector<std::string> personalCollapsed = shown({f.personal}, {});
    EXPECT_EQ(personalCollapsed,
              (std::vector<std::string>{vaultRow(f.personal), vaultRow(f.team), folderRow(f.shared),
                                        itemRow(f.inShared), vaultRow(f.attic), folderRow(f.old),
                                        itemRow(f.inOld)}));
    // A collapsed folder keeps its own row; nested folders keep their own state.
    const std::vector<std::string> workCollapsed = shown({}, {f.work, f.deep});
    EXPECT_EQ(std::count(workCollapsed.begin(), workCollapsed.end(), folderRow(f.work)), 1);
    for (const std::string& hidden :
         {folderRow(f.sub), folderRow(f.deep), itemRow(f.inSub), itemRow(f.inWork)}) {
        EXPECT_EQ(std::count(workCollapsed.begin(), workCollapsed.end(), hidden), 0) << hidden;
    }
    EXPECT_EQ(shown({}, {f.sub}),
              (std::vector<std::string>{vaultRow(f.personal), folderRow(f.work), folderRow(f.sub),
                                        itemRow(f.inWork), folderRow(f.other),
                                        unfiledRow(f.personal), itemRow(f.loose), vaultRow(f.team),
                                        folderRow(f.shared), itemRow(f.inShared), vaultRow(f.attic),
                                        folderRow(f.old), itemRow(f.inOld)}));
}

TEST(SidebarInteraction, CuesDashboardAndToggle) {
    EXPECT_EQ(dropCue(DropIntent::before, "Work"), "Reorder before Work");
    EXPECT_EQ(dropCue(DropIntent::inside, "Work"), "Move into Work");

    EXPECT_FALSE(opensDashboard(false, false, ""));
    EXPECT_FALSE(opensDashboard(true, true, ""));
    EXPECT_FALSE(opensDashboard(true, false, "abc"));
    EXPECT_TRUE(opensDashboard(true, false, "  \n"));
    EXPECT_TRUE(opensDashboard(true, false, ""));

    std::set<int> collapsed{1};
    toggle(2, collapsed);
    toggle(1, collapsed);
    EXPECT_EQ(collapsed, (std::set<int>{2}));
}

TEST(SidebarInteraction, PayloadsCarryTheirSectionAndAnotherSectionsAreRefused) {
    const std::string id = "folder.5641554C-0001-4000-8000-000000000001";
    EXPECT_EQ(payload(DragSection::vault, id), "quorvane-sidebar:vault:" + id);
    EXPECT_EQ(payloadID(DragSection::vault, payload(DragSection::vault, id)), id);
    EXPECT_EQ(payloadID(DragSection::projects, payload(DragSection::services, "X")), std::nullopt);
    EXPECT_EQ(payloadID(DragSection::services, "quorvane-sidebar:services:ABC"), "ABC");
    EXPECT_EQ(payloadID(DragSection::vault, id), std::nullopt);
}

}  // namespace sidebar_interaction_tests
}  // namespace quorvane
