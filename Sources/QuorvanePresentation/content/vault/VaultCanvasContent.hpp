#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

// What the vault page shows below its header when it does not show the dashboard: the
// scope's breadcrumb with its storage help, the permanent note on how values are locked,
// the first-run pair or the item list (or the list's empty state), and the three quick
// actions; with the decisions the page takes next to it: deleting from a row, following a
// dashboard reminder, asking for a new folder, the folder look-ups of the folder sheets and
// whether the dashboard takes the canvas's place. Pure functions of the page projection,
// the scope, the search text and the model's loaded flag, selection and items; nothing here
// reads or shows a value.
namespace quorvane {

struct VaultCanvasContent {
    static constexpr std::string_view wordingPlace = "Vault canvas";
    // Two spaces, the single right-pointing angle quotation mark, two spaces.
    static constexpr std::string_view breadcrumbSeparator = "  \u203A  ";
    static constexpr std::string_view loadingMessage = "Loading protected items\u2026";
    static constexpr std::string_view storageHelpTitle = "Vault storage";
    static constexpr std::string_view storageHelpOriginal =
        "Values are saved only as user-presence-protected Keychain records. Vaults and folders "
        "are metadata: filing an item never changes what may be done with its value.";
    static constexpr std::string_view lockedSymbol = "lock.fill";
    static constexpr std::string_view lockedNoticeOriginal =
        "Locked by macOS. Every value here requires user presence \u2014 Touch ID or your "
        "password \u2014 at the moment it is used, and there is no unlock that keeps it open.";
    static constexpr std::string_view searchEmptyMessage =
        "Search matches an item's label, the provider it was saved for, and where it is filed. "
        "It never searches values \u2014 Quorvane cannot read them.";
    static constexpr std::string_view nothingFiledMessage = "Nothing is filed here yet.";
    static constexpr std::string_view clearSearchTitle = "Clear search";
    static constexpr std::string_view addHereTitle = "Add an item here";
    static constexpr std::string_view addDetailOriginal =
        "Save a value as a protected Keychain record in ";

    enum class Section { loading, firstRun, list };

    // The list's header columns in the wide layout; a width of none takes what is left.
    struct Column {
        std::string title;
        std::optional<int> width;
        friend bool operator==(const Column&, const Column&) = default;
    };

    enum class EmptyAction { none, clearSearch, addItem };

    struct EmptyState {
        std::string title;
        std::string symbol;
        std::string message;
        EmptyAction action = EmptyAction::none;
        // The button's title; empty without an action.
        std::string actionTitle;
        friend bool operator==(const EmptyState&, const EmptyState&) = default;
    };

    enum class Tint { accent, neutral };

    struct QuickAction {
        std::string id;
        std::string title;
        std::string detail;
        std::string symbol;
        Tint tint = Tint::neutral;
        friend bool operator==(const QuickAction&, const QuickAction&) = default;
    };

    // What the page's name sheet is asked for when a folder (or a collection, from the
    // dashboard) is to be made in the scope.
    struct NewFolderRequest {
        std::optional<UUID> vaultID;
        std::optional<UUID> parent;
        std::string title;
        std::string explanation;
        friend bool operator==(const NewFolderRequest&, const NewFolderRequest&) = default;
    };

    // What the canvas reads of the page and the model.
    struct Input {
        bool compact = false;
        bool hasLoaded = false;
        VaultScope scope;
        std::string query;
        std::optional<UUID> activeVaultID;
    };

    Section section = Section::loading;
    bool compact = false;
    std::string breadcrumb;
    std::string storageHelp;
    std::string lockedNotice;
    // The wide layout's header; none when compact.
    std::vector<Column> columns;
    // The rows of the scope matching the search, in the projection's order; they share the
    // projection's rows rather than copy thousands of them on every rebuild.
    VaultRowSlice rows;
    // Set exactly when the list shows no row.
    std::optional<EmptyState> empty;
    // "Protected items in {breadcrumb}, {n} shown".
    std::string listAccessibilityLabel;
    int quickActionColumns = 3;
    std::vector<QuickAction> quickActions;
    // The folder the "New folder" quick action asks for, fixed when the canvas is built.
    NewFolderRequest newFolder;

    static VaultCanvasContent of(const VaultLandingProjection& projection, const Input& input);

    // No item, exactly one vault and no folder in it: the first run, whatever the scope
    // and the search.
    static bool isUntouched(const VaultLandingProjection& projection);
    static std::string breadcrumbText(const VaultLandingProjection& projection,
                                      const VaultScope& scope);
    static std::string emptyTitle(const VaultScope& scope, const VaultLandingProjection& projection,
                                  const std::string& query);
    static std::vector<Column> wideColumns();

    enum class RequestCaller { quickAction, dashboard };
    static NewFolderRequest newFolderRequest(const VaultLandingProjection& projection,
                                             const VaultScope& scope,
                                             const std::optional<UUID>& activeVaultID,
                                             RequestCaller caller);

    // Deleting from a row: the blocked-deletion sheet while a connection or a runtime
    // authorization uses the item (its bindings play no part), else the model's removal
    // request for the item, else, when the item is gone, nothing.
    struct Deletion {
        enum class Kind { blocked, remove, nothing };
        Kind kind = Kind::nothing;
        UUID id;
        std::string label;
        std::vector<std::string> references;
        std::optional<VaultItem> item;
    };
    static Deletion deletion(const VaultItemRow& row, const std::vector<VaultItem>& items);

    // The item a row's edit action opens, or none when it is gone.
    static std::optional<VaultItem> editedItem(const VaultItemRow& row,
                                               const std::vector<VaultItem>& items);

    // Following a dashboard reminder: with a target that still exists, select it in its
    // vault (advanced) or open its detail sheet; otherwise the settings' connections
    // section (advanced) or the services mode.
    struct Reminder {
        enum class Kind { selectInVault, openDetail, openSettingsSection, selectMode };
        Kind kind = Kind::selectMode;
        std::optional<VaultItemRow> row;
        SettingsSection section = SettingsSection::connections;
        AppMode mode = AppMode::services;
    };
    static Reminder reminder(const std::optional<UUID>& targetID, bool advanced,
                             const VaultLandingProjection& projection);

    // Where the first-run card's "link account" goes: the settings section that "account"
    // names.
    static SettingsSection linkAccountSection();

    // The folder with `id` in any vault's tree; none when no vault holds it.
    static std::optional<VaultFolderNode> folderNode(const UUID& id,
                                                     const VaultLandingProjection& projection);
    // The name of the folder's parent, its vault's name for a top-level folder, "the vault
    // root" when neither is known.
    static std::string parentName(const UUID& id, const VaultLandingProjection& projection);

    // The dashboard stands in the canvas's place only with no scope, no selected item, a
    // blank search and no folder route.
    static bool showsDashboard(const std::optional<VaultScope>& scope,
                               const std::optional<UUID>& selectedItemID,
                               const std::string& query,
                               const std::optional<std::string>& folderRoute);
};

}  // namespace quorvane
