/*
 * Checks the decisions behind the vault page: which scope it shows, which sheets have been asked
 * for and which one is up. Commands such as newVault(), editItem() or deleteScope() only fill
 * fields of a VaultPageState; sheetToShow() then picks one target, given the one already up, and
 * close() clears a field so the next can follow. Scope, header, naming requests and reminder
 * routes come from static functions that work on a Model or a projection and need no state.
 * Fixture supplies the document and Launch the environment that the development routes read. The
 * last test stands apart and holds the command notification names to their literal strings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/vault/VaultPageState.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"

namespace quorvane {
namespace vault_page_state_tests {

using platform::BundleSettings;
using platform::UUID;
using Sheet = VaultPageState::Sheet;
using SheetTarget = VaultPageState::SheetTarget;
using Kind = VaultPageState::NameRequest::Kind;

// last goes into byte 15 and first into byte 0. In the fixture 0x20 marks vaults, 0x30 items and
// 0x40 folders, so records of different kinds can share a last byte without sharing an id.
UUID uuid(std::uint8_t last, std::uint8_t first) {
    return UUID(UUID::ByteArray{first, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// No case here compares dates, so a value-initialised one will do. It even archives Attic, because
// what counts there is that a second date is given, not which one it is.
const platform::Date at{};

// Personal (active, writable): Work > Sub, and "Stripe live" in Work, "stripe LIVE" and
// "Deploy key" unfiled. Team (writable, a folder also titled "Work"). Attic (archived).
struct Fixture {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at);
    UUID personal = QuorvaneMetadata::defaultVaultID;
    UUID team = uuid(2, 0x20);
    UUID attic = uuid(3, 0x20);
    // Not added to the document, like deletedFolder below. These two ids play the vault and the
    // folder that a scope still points to after they have been removed.
    UUID gone = uuid(9, 0x20);
    UUID work = uuid(1, 0x40), sub = uuid(2, 0x40), teamWork = uuid(3, 0x40);
    UUID deletedFolder = uuid(9, 0x40);
    UUID inWork = uuid(1, 0x30), looseTwin = uuid(2, 0x30), deploy = uuid(3, 0x30);
    // The id handed to naming requests. Being known in advance, it lets a case check that a
    // request carries the id it was given.
    UUID request = uuid(1, 0x50);

    Fixture() {
        document.vaults.push_back(Vault(team, "Team", VaultKind::local(), at));
        document.vaults.push_back(Vault(attic, "Attic", VaultKind::local(), at, at));
        // Two folders share the title "Work", one in Personal and one in Team. The folder route
        // goes by title, so this pair is what shows which of them it picks.
        document.folders = {Folder(work, personal, std::nullopt, "Work", 0),
                            Folder(sub, personal, work, "Sub", 0),
                            Folder(teamWork, team, std::nullopt, "Work", 0)};
        // "Deploy key" has to stay last: the test about editing an item that is gone removes it
        // with pop_back(). The first two labels differ only in case, which the item route needs.
        document.vaultItems = {item(inWork, "Stripe live", personal, work),
                               item(looseTwin, "stripe LIVE", personal, std::nullopt),
                               item(deploy, "Deploy key", personal, std::nullopt)};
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

    // Hands over the document's address, so the fixture has to outlive the model. Passing false
    // for loaded gives the page as it is before the first load, when an empty scope does not yet
    // mean that nothing was chosen.
    VaultPageState::Model model(std::optional<VaultScope> scope = std::nullopt,
                                std::optional<UUID> selected = std::nullopt,
                                bool loaded = true) const {
        return {&document, scope, selected, loaded};
    }
};

// A launch environment the routes read each time they are asked.
struct Launch {
    LaunchEnvironment environment;

    // The lambda captures this object, so a Launch must stay alive as long as its routes are used.
    // It returns the environment as it is at the time of the call, and the channel travels
    // separately in the bundle settings.
    DevelopmentRoutes routes(std::string channel = "development-signed") const {
        return DevelopmentRoutes([this] { return environment; },
                                 BundleSettings::fromJSON({{"QuorvaneBuildChannel", channel}}));
    }
};

// The limit itself is already wide: 859.9 is compact and 860 is not.
TEST(VaultPageState, CompactBelowEightHundredSixtyPoints) {
    struct Case {
        double width;
        bool compact;
    };
    for (const Case& c : {Case{859.9, true}, Case{860, false}, Case{640, true},
                          Case{1440, false}}) {
        EXPECT_EQ(VaultPageState::isCompact(c.width), c.compact) << c.width;
    }
}

// Only a folder scope is checked against the projection. If that folder is gone, the route is
// tried next and the active vault last, the same path as when there is no scope at all. The route
// matches vault titles as well as folder titles and ignores case, so "team" finds the vault Team.
TEST(VaultPageState, ResolvesTheModelsScopeThenTheFolderRouteThenTheActiveVault) {
    const Fixture f;
    const VaultLandingProjection projection = f.projection();
    struct Case {
        const char* name;
        std::optional<VaultScope> scope;
        std::optional<std::string> route;
        VaultScope expected;
    };
    const std::vector<Case> cases = {
        {"a folder that exists", VaultScope::folder(f.sub), "Team", VaultScope::folder(f.sub)},
        // A vault or unfiled scope passes without being looked up.
        {"a removed vault", VaultScope::vault(f.gone), std::nullopt, VaultScope::vault(f.gone)},
        {"an unfiled list", VaultScope::unfiled(f.team), "Work", VaultScope::unfiled(f.team)},
        {"a deleted folder, route matches", VaultScope::folder(f.deletedFolder), "team",
         VaultScope::vault(f.team)},
        {"a deleted folder, route matches nothing", VaultScope::folder(f.deletedFolder),
         "Nowhere", VaultScope::vault(f.personal)},
        {"a deleted folder, no route", VaultScope::folder(f.deletedFolder), std::nullopt,
         VaultScope::vault(f.personal)},
        // Two lines titled "Work": the first in rail order (the active vault's) wins.
        {"no scope, route in other case", std::nullopt, "WORK", VaultScope::folder(f.work)},
        {"no scope, no route", std::nullopt, std::nullopt, VaultScope::vault(f.personal)},
    };
    for (const Case& c : cases) {
        // The route is passed in as a plain title, so these cases need no launch environment.
        EXPECT_EQ(VaultPageState::resolvedScope(projection, f.model(c.scope), c.route), c.expected)
            << c.name;
    }
}

// The hint gives the whole path from the vault down and is filled in even when the button is
// disabled. An unfiled scope adds the crumb "Unfiled", while a vault scope stops at the vault's
// name.
TEST(VaultPageState, AddSecretNeedsAWritableVaultAndItsHintNamesTheBreadcrumb) {
    const Fixture f;
    const VaultLandingProjection projection = f.projection();
    struct Case {
        VaultScope scope;
        bool enabled;
        std::string hint;
    };
    // The sheet's lead is the same for each case, so only the breadcrumb after it varies. Its
    // separator has two spaces on either side.
    const std::string lead = "Opens the add protected item sheet, filed into ";
    const std::vector<Case> cases = {
        {VaultScope::folder(f.sub), true, lead + "Personal  \u203A  Work  \u203A  Sub"},
        {VaultScope::unfiled(f.team), true, lead + "Team  \u203A  Unfiled"},
        {VaultScope::vault(f.attic), false, lead + "Attic"},
        // A vault the projection has no name for: disabled, and the crumb is "Vault".
        {VaultScope::vault(f.gone), false, lead + "Vault"},
    };
    for (const Case& c : cases) {
        const VaultPageState::Header header =
            VaultPageState::header(projection, c.scope, f.document.activeVaultID);
        // The hint doubles as the failure label, since it is different for each case.
        EXPECT_EQ(header.addEnabled, c.enabled) << c.hint;
        EXPECT_EQ(header.addHint, c.hint);
    }
}

// Five things must hold together: the model has loaded, there is no scope, no selected item, no
// folder route, and the search is blank. Each case that expects false breaks just one of them, so
// a failure points at the condition that was lost.
TEST(VaultPageState, ShowsTheDashboardOnlyWhenNothingIsChosenAndTheModelHasLoaded) {
    const Fixture f;
    struct Case {
        const char* name;
        VaultPageState::Model model;
        std::string query;
        std::optional<std::string> route;
        bool dashboard;
    };
    const std::vector<Case> cases = {
        {"nothing chosen", f.model(), "", std::nullopt, true},
        {"spaces and a line break only", f.model(), "  \n ", std::nullopt, true},
        {"before the first load", f.model(std::nullopt, std::nullopt, false), "", std::nullopt,
         false},
        {"a scope", f.model(VaultScope::vault(f.team)), "", std::nullopt, false},
        {"a selected item", f.model(std::nullopt, f.deploy), "", std::nullopt, false},
        {"a search", f.model(), " key", std::nullopt, false},
        {"the folder route", f.model(), "", "Work", false},
    };
    for (const Case& c : cases) {
        VaultPageState state;
        // The search counts as blank once surrounding white space is ignored: "  \n " still shows
        // the dashboard, " key" does not.
        state.query = c.query;
        EXPECT_EQ(state.showsDashboardNow(c.model, c.route), c.dashboard) << c.name;
    }
}

// Import accepts two values, "1" for the plain sheet and "images" for the sheet with images;
// transfer accepts only "1". Other values such as "csv" or "true" leave the page as if the
// variable were not set.
TEST(VaultPageState, ALaunchRouteOpensTheImportSheetOrTheChooserFromTheStart) {
    struct Case {
        LaunchEnvironment environment;
        bool import;
        bool images;
        bool transfer;
    };
    const std::vector<Case> cases = {
        {{}, false, false, false},
        {{{"QUORVANE_OPEN_IMPORT", "1"}}, true, false, false},
        {{{"QUORVANE_OPEN_IMPORT", "images"}}, true, true, false},
        {{{"QUORVANE_OPEN_IMPORT", "csv"}}, false, false, false},
        {{{"QUORVANE_OPEN_TRANSFER", "1"}}, false, false, true},
        {{{"QUORVANE_OPEN_TRANSFER", "true"}}, false, false, false},
    };
    for (const Case& c : cases) {
        // Kept in a named variable because the routes read from it by address while initial()
        // runs.
        const Launch launch{c.environment};
        // The same in the production channel.
        for (const char* channel : {"development-signed", "production-signed"}) {
            const VaultPageState state = VaultPageState::initial(launch.routes(channel));
            EXPECT_EQ(state.showImport, c.import) << channel;
            EXPECT_EQ(state.importImages, c.images) << channel;
            EXPECT_EQ(state.showTransfer, c.transfer) << channel;
            // The import and transfer variables do not open the add sheet, whatever their value.
            EXPECT_FALSE(state.showAdd);
        }
    }
}

// Several requests can be stored at once, but only one sheet is presented. A sheet that is up
// keeps its place as long as its field is set; only when that is cleared do the waiting ones get
// their turn.
TEST(VaultPageState, OneSheetIsUpAtATimeAndACommandMeanwhileWaitsItsTurn) {
    const Fixture f;
    const VaultLandingProjection projection = f.projection();
    VaultPageState state;
    // The argument is the target now on screen, empty when there is none, and an empty result
    // means that nothing is to be shown.
    EXPECT_EQ(state.sheetToShow(std::nullopt), std::nullopt);

    state.newVault(f.request);
    const std::optional<SheetTarget> naming = state.sheetToShow(std::nullopt);
    ASSERT_TRUE(naming);
    // A target is a sheet plus the id it is about. For naming this is the id of the request, so a
    // new request counts as a new target.
    EXPECT_EQ(*naming, (SheetTarget{Sheet::name, f.request}));

    // The add command sets its own field only; the name sheet stays up.
    state.addItem();
    EXPECT_TRUE(state.naming);
    EXPECT_EQ(state.sheetToShow(naming), naming);

    // Closing the name sheet lets the add sheet come up.
    state.close(Sheet::name);
    // The old target is passed on purpose: its field has just been cleared, so it no longer holds
    // the place and the waiting add sheet comes up. That sheet is about no particular record and
    // has no id.
    EXPECT_EQ(state.sheetToShow(naming), (SheetTarget{Sheet::add, std::nullopt}));

    // With nothing up, the first sheet in attach order wins.
    VaultPageState many;
    // The requests are made in the reverse of the order in which they come up: deletion, import,
    // edit here, but import, edit, deletion on screen. The order of the calls has no influence.
    many.deleteScope(VaultScope::folder(f.work));
    many.importCSV();
    many.editItem(f.deploy, f.document);
    EXPECT_EQ(many.sheetToShow(std::nullopt), (SheetTarget{Sheet::import, std::nullopt}));
    many.close(Sheet::import);
    EXPECT_EQ(many.sheetToShow(std::nullopt), (SheetTarget{Sheet::edit, f.deploy}));
    many.close(Sheet::edit);
    EXPECT_EQ(many.sheetToShow(std::nullopt), (SheetTarget{Sheet::deleteFolder, f.work}));
    (void)projection;
}

TEST(VaultPageState, EditingAnItemThatIsGoneClosesTheEditSheet) {
    Fixture f;
    VaultPageState state;
    // The item is looked up by id in the document passed in, and the state keeps what it found,
    // which is how the label can be read from it.
    state.editItem(f.deploy, f.document);
    ASSERT_TRUE(state.editing);
    EXPECT_EQ(state.editing->label, "Deploy key");
    const std::optional<SheetTarget> shown = state.sheetToShow(std::nullopt);

    // Another item's edit replaces the sheet's target.
    state.editItem(f.inWork, f.document);
    // The edit sheet keeps its place, but the target returned is the new one, not the one passed
    // in. The same sheet with another id tells the view to change what it is showing.
    EXPECT_EQ(state.sheetToShow(shown), (SheetTarget{Sheet::edit, f.inWork}));

    // Removes "Deploy key", the last item of the fixture, so the next lookup for it fails.
    f.document.vaultItems.pop_back();
    state.editItem(f.deploy, f.document);
    // The failed lookup also drops the edit of "Stripe live" that was still open. Keeping it would
    // leave the sheet on an item other than the one just asked for.
    EXPECT_FALSE(state.editing);
    EXPECT_EQ(state.sheetToShow(shown), std::nullopt);
}

// The page name is compared exactly: "Vault" with a capital and the empty name both leave the
// search as it is, and only "vault" clears it.
TEST(VaultPageState, OpenLandingClearsTheSearchOnlyForTheVaultPage) {
    for (const char* page : {"projects", "Vault", "", "home"}) {
        VaultPageState state;
        state.query = "stripe";
        state.openLanding(page);
        EXPECT_EQ(state.query, "stripe") << page;
    }
    VaultPageState state;
    state.query = "stripe";
    state.openLanding("vault");
    EXPECT_EQ(state.query, "");
}

TEST(VaultPageState, AddAndImportCommandsOpenTheirSheetsWhateverTheHeaderSays) {
    const Fixture f;
    // The archived vault disables "Add secret"; the commands still open their sheets.
    ASSERT_FALSE(VaultPageState::header(f.projection(), VaultScope::vault(f.attic),
                                        f.document.activeVaultID)
                     .addEnabled);
    VaultPageState state;
    // Set to something other than the default so that the reset shows: addItem() puts the type
    // back to password, and a type chosen earlier does not leak into the new sheet.
    state.addType = VaultItemType::sshKey;
    state.addItem();
    state.importCSV();
    EXPECT_TRUE(state.showAdd);
    EXPECT_EQ(state.addType, VaultItemType(VaultItemType::password));
    // Both requests are stored side by side. Which of the two sheets is presented is left to
    // sheetToShow().
    EXPECT_TRUE(state.showImport);
}

// A request holds all that the name sheet needs: kind, target, optional parent, title, explanation
// and the initial text. Building one changes nothing, neither in the document nor in a page state.
TEST(VaultPageState, NameRequestsForTheResolvedScope) {
    const Fixture f;
    const VaultLandingProjection projection = f.projection();
    const UUID active = f.document.activeVaultID;

    const auto vault = VaultPageState::newVaultRequest(f.request);
    EXPECT_EQ(vault.kind, Kind::newVault);
    EXPECT_EQ(vault.id, f.request);
    EXPECT_EQ(vault.title, "New vault");
    EXPECT_EQ(vault.explanation,
              "A vault groups items and owns its own attachment content key. Creating one "
              "moves nothing and reads no value.");
    // A new vault starts with an empty name; only renaming has a present name to begin with.
    EXPECT_EQ(vault.initial, "");

    struct FolderCase {
        VaultScope scope;
        UUID vault;
        std::optional<UUID> parent;
    };
    // A folder scope nests the new folder below it and takes the vault from that folder. Vault and
    // unfiled scopes have no parent, so the folder goes to the root. For the deleted folder the
    // vault falls back to the active one, but its id is still passed on as the parent.
    for (const FolderCase& c : {FolderCase{VaultScope::folder(f.sub), f.personal, f.sub},
                                FolderCase{VaultScope::unfiled(f.team), f.team, std::nullopt},
                                FolderCase{VaultScope::vault(f.team), f.team, std::nullopt},
                                // A folder that no vault holds files into the active vault.
                                FolderCase{VaultScope::folder(f.deletedFolder), active,
                                           f.deletedFolder}}) {
        const auto folder = VaultPageState::newFolderRequest(projection, c.scope, active, f.request);
        EXPECT_EQ(folder.kind, Kind::newFolder);
        EXPECT_EQ(folder.targetID, c.vault);
        EXPECT_EQ(folder.parentID, c.parent);
        EXPECT_EQ(folder.title, "New folder");
        EXPECT_EQ(folder.explanation,
                  "A folder organises items. It holds no value, and folders may be nested up "
                  "to 8 levels deep.");
    }
    // The last argument turns "folder" into "collection" in the title and the explanation.
    const auto collection = VaultPageState::newFolderRequest(
        projection, VaultScope::vault(f.team), active, f.request, true);
    EXPECT_EQ(collection.title, "New collection");
    EXPECT_EQ(collection.explanation,
              "A collection organises items. It holds no value, and collections may be nested "
              "up to 8 levels deep.");

    struct RenameCase {
        VaultScope scope;
        Kind kind;
        std::string title;
        std::string initial;
    };
    // An unfiled scope renames its vault, because the unfiled list has no name of its own. When
    // the name cannot be found, as for a deleted folder or a removed vault, the request is still
    // made and starts with an empty text.
    for (const RenameCase& c :
         {RenameCase{VaultScope::folder(f.sub), Kind::renameFolder, "Rename folder", "Sub"},
          RenameCase{VaultScope::folder(f.deletedFolder), Kind::renameFolder, "Rename folder", ""},
          RenameCase{VaultScope::unfiled(f.team), Kind::renameVault, "Rename vault", "Team"},
          RenameCase{VaultScope::vault(f.gone), Kind::renameVault, "Rename vault", ""}}) {
        const auto rename = VaultPageState::renameRequest(projection, c.scope, f.request);
        EXPECT_EQ(rename.kind, c.kind);
        // The target is the id of the scope as given, not the result of a lookup.
        EXPECT_EQ(rename.targetID, c.scope.id);
        EXPECT_EQ(rename.title, c.title);
        EXPECT_EQ(rename.initial, c.initial);
    }
    EXPECT_EQ(VaultPageState::renameRequest(projection, VaultScope::folder(f.sub), f.request)
                  .explanation,
              "Renaming a folder changes a label. No item or protected value is touched.");
    EXPECT_EQ(VaultPageState::renameRequest(projection, VaultScope::vault(f.team), f.request)
                  .explanation,
              "Renaming a vault changes a label. No item, folder or protected value is touched.");
}

TEST(VaultPageState, DeletingAScopeAndClosingAFolderDeletion) {
    const Fixture f;
    VaultPageState state;
    state.deleteScope(VaultScope::folder(f.sub));
    // A scope fills just one of the two deletion fields, the folder's or the vault's, so that only
    // one confirmation is asked for.
    EXPECT_EQ(state.deletingFolder, f.sub);
    EXPECT_FALSE(state.deletingVault);
    VaultPageState unfiled;
    // Deleting from the unfiled list deletes its vault.
    unfiled.deleteScope(VaultScope::unfiled(f.team));
    EXPECT_EQ(unfiled.deletingVault, f.team);
    EXPECT_FALSE(unfiled.deletingFolder);

    // Showing that folder: the page moves up to its vault, deleted or not.
    EXPECT_EQ(VaultPageState::scopeAfterFolderDeletion(f.model(VaultScope::folder(f.sub)), f.sub,
                                                       f.personal),
              VaultScope::vault(f.personal));
    // Showing another scope, or the folder only through the launch route: nothing moves.
    EXPECT_EQ(VaultPageState::scopeAfterFolderDeletion(f.model(VaultScope::folder(f.work)), f.sub,
                                                       f.personal),
              std::nullopt);
    // Without a scope in the model there is nothing to move, even if a launch route has the page
    // showing that folder. An empty result means "stay where you are", not "go to the active
    // vault".
    EXPECT_EQ(VaultPageState::scopeAfterFolderDeletion(f.model(), f.sub, f.personal),
              std::nullopt);
}

// The nearest container wins: Sub lies in Work and names that, while a folder at the root names
// its vault. The two folders titled "Work" get different answers because the lookup goes by id.
TEST(VaultPageState, AFoldersParentIsItsFolderOrItsVault) {
    const Fixture f;
    const VaultLandingProjection projection = f.projection();
    EXPECT_EQ(VaultPageState::parentName(f.sub, projection), "Work");
    EXPECT_EQ(VaultPageState::parentName(f.work, projection), "Personal");
    EXPECT_EQ(VaultPageState::parentName(f.teamWork, projection), "Team");
    // A folder that the projection does not know gets a general phrase instead of an empty name,
    // so a sentence built with it still reads well.
    EXPECT_EQ(VaultPageState::parentName(f.deletedFolder, projection), "the vault root");
    ASSERT_TRUE(VaultPageState::folderNode(f.sub, projection));
    EXPECT_EQ(VaultPageState::folderNode(f.sub, projection)->vaultID, f.personal);
    EXPECT_FALSE(VaultPageState::folderNode(f.deletedFolder, projection));
}

// The three variables are read independently and can all take effect in one call. They differ in
// strictness: the item label ignores case and surrounding white space, the add type ignores white
// space but not case, and the collection takes only an exact "1".
TEST(VaultPageState, LaunchRoutesOpenTheDetailTheNewCollectionAndTheAddSheet) {
    const Fixture f;
    // The page asks this source for an id when it has to create a naming request, which lets the
    // tests decide the ids.
    const VaultPageState::IdentifierSource ids = [&f] { return f.request; };
    struct Case {
        const char* name;
        LaunchEnvironment environment;
        std::optional<UUID> detail;
        bool naming;
        std::optional<VaultItemType> add;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt, false, std::nullopt},
        // "Stripe live" and "stripe LIVE" differ only in case: the first in label order.
        {"an item in other case", {{"QUORVANE_OPEN_ITEM", " STRIPE live\t"}}, f.inWork, false,
         std::nullopt},
        {"an item nobody has", {{"QUORVANE_OPEN_ITEM", "Nope"}}, std::nullopt, false,
         std::nullopt},
        {"collection true", {{"QUORVANE_OPEN_COLLECTION", "true"}}, std::nullopt, false,
         std::nullopt},
        {"collection yes", {{"QUORVANE_OPEN_COLLECTION", "yes"}}, std::nullopt, false,
         std::nullopt},
        {"collection spaced", {{"QUORVANE_OPEN_COLLECTION", " 1"}}, std::nullopt, false,
         std::nullopt},
        {"collection", {{"QUORVANE_OPEN_COLLECTION", "1"}}, std::nullopt, true, std::nullopt},
        {"add Password", {{"QUORVANE_OPEN_ADD", "Password"}}, std::nullopt, false, std::nullopt},
        {"add note", {{"QUORVANE_OPEN_ADD", "note"}}, std::nullopt, false, std::nullopt},
        {"add password", {{"QUORVANE_OPEN_ADD", "password"}}, std::nullopt, false,
         VaultItemType::password},
        {"add sshKey", {{"QUORVANE_OPEN_ADD", " sshKey "}}, std::nullopt, false,
         VaultItemType::sshKey},
        {"all three",
         {{"QUORVANE_OPEN_ITEM", "deploy key"},
          {"QUORVANE_OPEN_COLLECTION", "1"},
          {"QUORVANE_OPEN_ADD", "certificate"}},
         f.deploy, true, VaultItemType::certificate},
    };
    for (const Case& c : cases) {
        const Launch launch{c.environment};
        // The routes act the same in both channels, so the expected values do not depend on the
        // channel.
        for (const char* channel : {"development-signed", "production-signed"}) {
            VaultPageState state;
            state.applyDevelopmentRoutes(launch.routes(channel), f.model(), ids);
            // Both branches have to be spelled as an optional id, since the state holds a whole
            // item and the comparison needs only its id.
            EXPECT_EQ(state.detail ? std::optional<UUID>(state.detail->id) : std::nullopt,
                      c.detail)
                << c.name << " " << channel;
            EXPECT_EQ(state.naming.has_value(), c.naming) << c.name;
            EXPECT_EQ(state.showAdd, c.add.has_value()) << c.name;
            if (c.add) {
                // The type is compared only when a case expects the sheet; without one, addType
                // just keeps its default.
                EXPECT_EQ(state.addType, *c.add) << c.name;
            }
        }
    }
}

// The model has no scope, so the folder route decides. "Sub" resolves to the folder in Personal,
// and the collection is filed below it, not at the root of the active vault.
TEST(VaultPageState, TheNewCollectionRouteFilesIntoTheResolvedScope) {
    const Fixture f;
    const Launch launch{{{"QUORVANE_OPEN_COLLECTION", "1"}, {"QUORVANE_OPEN_FOLDER", "Sub"}}};
    VaultPageState state;
    state.applyDevelopmentRoutes(launch.routes(), f.model(), [&f] { return f.request; });
    ASSERT_TRUE(state.naming);
    EXPECT_EQ(state.naming->title, "New collection");
    EXPECT_EQ(state.naming->targetID, f.personal);
    EXPECT_EQ(state.naming->parentID, f.sub);
}

TEST(VaultPageState, ASecondRouteCallKeepsTheSheetsAlreadyUpAndReopensClosedOnes) {
    const Fixture f;
    const Launch launch{{{"QUORVANE_OPEN_ITEM", "Deploy key"},
                         {"QUORVANE_OPEN_COLLECTION", "1"},
                         {"QUORVANE_OPEN_ADD", "apiKey"}}};
    int made = 0;
    // Counts how many ids have been drawn and makes each one different, so the test can tell a
    // kept request from a newly made one.
    const VaultPageState::IdentifierSource ids = [&] { return uuid(std::uint8_t(++made), 0x60); };
    VaultPageState state;
    state.applyDevelopmentRoutes(launch.routes(), f.model(), ids);
    const auto first = state.naming;
    // Plays a user who picks another type while the sheet is open. The second call must not set it
    // back to apiKey.
    state.addType = VaultItemType::custom;
    state.applyDevelopmentRoutes(launch.routes(), f.model(), ids);
    EXPECT_EQ(state.naming, first);
    // The second call finds the name sheet's request still there and draws no id at all, so the
    // count stays at 1 and the request stays equal to the first.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(state.addType, VaultItemType(VaultItemType::custom));

    state.close(Sheet::name);
    state.close(Sheet::add);
    state.applyDevelopmentRoutes(launch.routes(), f.model(), ids);
    EXPECT_TRUE(state.naming);
    // After closing, the route makes a second request with the id ending in 2, so it counts as a
    // new target and not as the old sheet come back.
    EXPECT_NE(state.naming, first);
    EXPECT_TRUE(state.showAdd);
    // The type is taken from the route again, as the sheet had been closed; the custom type chosen
    // before is not kept.
    EXPECT_EQ(state.addType, VaultItemType(VaultItemType::apiKey));
}

TEST(VaultPageState, DeletingARowThatSomethingUsesOpensTheBlockedSheetInstead) {
    const Fixture f;
    VaultLandingProjection projection = f.projection();
    VaultItemRow row;
    // The row is searched by id, because the projection sorts its rows in an order of its own and
    // the position in the document says nothing about it.
    for (const VaultItemRow& candidate : projection.rows()) {
        if (candidate.id == f.deploy) {
            row = candidate;
        }
    }
    // Stops the test if the loop found nothing; the rest would otherwise run on an empty row.
    ASSERT_EQ(row.label(), "Deploy key");

    // Bindings only: on to the model's confirmed removal.
    VaultPageState state;
    row.bindingCount = 3;
    // A returned item is the caller's cue to go on with the removal; the state itself deletes
    // nothing. An empty result means that there is nothing for the caller to do.
    const std::optional<VaultItem> removal = state.deleteRow(row, f.document);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->id, f.deploy);
    EXPECT_FALSE(state.blocked);

    // One connection: the blocked sheet, and nothing reaches the model.
    row.connectionCount = 1;
    EXPECT_FALSE(state.deleteRow(row, f.document));
    ASSERT_TRUE(state.blocked);
    EXPECT_EQ(state.blocked->id, f.deploy);
    EXPECT_EQ(state.blocked->label, "Deploy key");
    // The row still has 3 bindings from above, yet only the connection is listed. Bindings neither
    // block a deletion nor appear among the reasons.
    EXPECT_EQ(state.blocked->references,
              (std::vector<std::string>{"1 connection using this credential"}));

    // Unused, but gone from the document meanwhile: nothing at all.
    VaultPageState later;
    VaultItemRow gone = row;
    gone.id = uuid(9, 0x30);
    // The copy still has the connection set above, which would open the blocked sheet before the
    // missing item could matter. The count has to be 0 to reach the lookup in the document.
    gone.connectionCount = 0;
    EXPECT_FALSE(later.deleteRow(gone, f.document));
    EXPECT_FALSE(later.blocked);
}

// For an item that exists, the advanced flag chooses between selecting its row and opening its
// detail. A target that cannot be found leads to the connection settings and a missing target to
// the services page.
TEST(VaultPageState, FollowingAReminder) {
    const Fixture f;
    const VaultLandingProjection projection = f.projection();
    using RouteKind = VaultPageState::ReminderRoute::Kind;
    struct Case {
        std::optional<UUID> target;
        bool advanced;
        RouteKind kind;
    };
    for (const Case& c : {Case{f.deploy, true, RouteKind::selectItem},
                          Case{f.deploy, false, RouteKind::openDetail},
                          Case{uuid(9, 0x30), true, RouteKind::openConnectionsSettings},
                          Case{std::nullopt, false, RouteKind::openServices}}) {
        const auto route = VaultPageState::reminderRoute(c.target, c.advanced, projection);
        EXPECT_EQ(route.kind, c.kind);
        // A route carries a row only when it leads to an item, so callers have to look at the kind
        // before using it.
        EXPECT_EQ(route.row.has_value(), c.kind == RouteKind::selectItem ||
                                             c.kind == RouteKind::openDetail);
    }
}

// The literals repeat the names on purpose: a sender and an observer of a notification meet only
// through the string, so a changed constant has to show up here. All sixteen literals are
// different, so matching them also proves the names distinct.
TEST(CommandNotifications, TheSixteenNamesAreDistinctAndInTheirFamilies) {
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {CommandNotifications::selectMode, "quorvane.selectMode"},
        {CommandNotifications::openSettings, "quorvane.openSettings"},
        {CommandNotifications::startPairing, "quorvane.remote.startPairing"},
        {CommandNotifications::openGlobalSearch, "quorvane.openGlobalSearch"},
        {CommandNotifications::addItem, "quorvane.vault.addItem"},
        {CommandNotifications::newFolder, "quorvane.vault.newFolder"},
        {CommandNotifications::rename, "quorvane.vault.rename"},
        {CommandNotifications::deleteScope, "quorvane.vault.deleteScope"},
        {CommandNotifications::importCSV, "quorvane.vault.importCSV"},
        {CommandNotifications::openItem, "quorvane.vault.openItem"},
        {CommandNotifications::editItem, "quorvane.vault.editItem"},
        {CommandNotifications::openLanding, "quorvane.openLanding"},
        {CommandNotifications::openProject, "quorvane.projects.openProject"},
        {CommandNotifications::manageMappings, "quorvane.projects.manageMappings"},
        {CommandNotifications::newVault, "quorvane.vault.newVault"},
        {CommandNotifications::connectProvider, "quorvane.services.connectProvider"},
    };
    // The loop indexes both lists with the same counter, so their sizes have to agree first; an
    // EXPECT would let it run past the end of the shorter one.
    ASSERT_EQ(CommandNotifications::all.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, expected[i].second);
        // The list is compared position by position. A new name therefore has to go to the same
        // place in both lists, not just into each of them.
        EXPECT_EQ(CommandNotifications::all[i], expected[i].second);
    }
}

}  // namespace vault_page_state_tests
}  // namespace quorvane
