#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {

// The vault page's own state and every rule the page decides by: which scope it shows,
// dashboard or canvas, the header's "Add secret", which of its nine sheets is up and on
// what, the requests its name sheet serves, and what each command and launch route sets.
// Pure: the page widget reads the workspace model into a Model, asks these functions, and
// presents what they answer. Nothing here reads, shows or copies a value.
struct VaultPageState {
    // Joins a breadcrumb wherever the page shows one as a single text.
    static constexpr std::string_view breadcrumbSeparator = "  \u203A  ";
    // A page this wide or wider is wide; anything narrower is compact.
    static constexpr double compactBelowWidth = 860;

    // A create or rename that the name sheet serves. A fresh identifier makes each
    // request a new sheet.
    struct NameRequest {
        enum class Kind : std::uint8_t { renameVault, newFolder, renameFolder, newVault };

        platform::UUID id;
        Kind kind = Kind::newVault;
        // The vault renamed or filed into (renameVault, newFolder), or the folder renamed
        // (renameFolder); unused for newVault.
        platform::UUID targetID;
        // newFolder only: the folder the new one goes under; none for a top-level folder.
        std::optional<platform::UUID> parentID;
        std::string title;
        std::string explanation;
        // The text the name field starts with.
        std::string initial;

        friend bool operator==(const NameRequest&, const NameRequest&) = default;
    };

    // A deletion refused because something still uses the item.
    struct BlockedDeletion {
        platform::UUID id;
        std::string label;
        std::vector<std::string> references;

        friend bool operator==(const BlockedDeletion&, const BlockedDeletion&) = default;
    };

    // The nine sheets, in the order the page attaches them.
    enum class Sheet : std::uint8_t {
        add,
        detail,
        import,
        transfer,
        edit,
        blocked,
        name,
        deleteVault,
        deleteFolder,
    };
    static constexpr std::array<Sheet, 9> allSheets = {
        Sheet::add,     Sheet::detail, Sheet::import,      Sheet::transfer,    Sheet::edit,
        Sheet::blocked, Sheet::name,   Sheet::deleteVault, Sheet::deleteFolder};

    // A sheet and what it is built on: the item, request, vault or folder; none for the
    // sheets that take no target (add, import, transfer).
    struct SheetTarget {
        Sheet sheet = Sheet::add;
        std::optional<platform::UUID> target;

        friend bool operator==(const SheetTarget&, const SheetTarget&) = default;
    };

    // What the page reads of the workspace model at the moment it decides.
    struct Model {
        const QuorvaneMetadata* document = nullptr;
        std::optional<VaultScope> vaultScope;
        std::optional<platform::UUID> selectedItemID;
        bool hasLoaded = false;
    };

    // The header's "Add secret".
    struct Header {
        bool addEnabled = false;
        std::string addHint;

        friend bool operator==(const Header&, const Header&) = default;
    };

    // Makes a fresh request identifier; tests give a fixed one.
    using IdentifierSource = std::function<platform::UUID()>;

    // --- The fields -------------------------------------------------------------------
    std::string query;
    bool showAdd = false;
    VaultItemType addType = VaultItemType::password;
    std::optional<VaultItemRow> detail;
    bool showImport = false;
    // Read once, at creation: the import sheet's branch is "images" or the spreadsheet.
    bool importImages = false;
    bool showTransfer = false;
    std::optional<VaultItem> editing;
    std::optional<BlockedDeletion> blocked;
    std::optional<NameRequest> naming;
    std::optional<platform::UUID> deletingVault;
    std::optional<platform::UUID> deletingFolder;

    // A new page: the import sheet open when QUORVANE_OPEN_IMPORT names a branch, the
    // import-or-export chooser when QUORVANE_OPEN_TRANSFER is "1"; everything else closed.
    static VaultPageState initial(const DevelopmentRoutes& routes);

    // --- Frame ------------------------------------------------------------------------

    static bool isCompact(double width) noexcept { return width < compactBelowWidth; }

    // The model's scope when its vault is known (a vault or unfiled scope always is; a
    // folder that no vault holds is passed over); else the first rail line, in rail
    // order, whose title equals the folder route ignoring case; else the active vault.
    static VaultScope resolvedScope(const VaultLandingProjection& projection, const Model& model,
                                    const std::optional<std::string>& folderRoute);

    // No scope chosen, no item selected, a blank search and no folder route.
    bool showsDashboard(const Model& model, const std::optional<std::string>& folderRoute) const;
    // The dashboard once the model has loaded and the rule holds; the canvas otherwise,
    // whose loading state covers the time before the first load.
    bool showsDashboardNow(const Model& model, const std::optional<std::string>& folderRoute) const {
        return model.hasLoaded && showsDashboard(model, folderRoute);
    }

    // Enabled only when the resolved scope's vault (or the active vault, when the scope
    // names none) has a writable section; the hint names where a new item is filed.
    static Header header(const VaultLandingProjection& projection, const VaultScope& scope,
                         const platform::UUID& activeVaultID);
    static std::string joinedBreadcrumb(const VaultLandingProjection& projection,
                                        const VaultScope& scope);

    // --- Sheets -----------------------------------------------------------------------

    // Whether the page's fields ask for `sheet`, and on what.
    std::optional<SheetTarget> requested(Sheet sheet) const;
    // The sheet to show, given the one shown now: that one while its field still asks for
    // it on the same target, since one sheet is up at a time and a command that arrives
    // meanwhile only sets its own field; otherwise the first sheet asked for, in the order
    // the page attaches them; none when no field asks for a sheet.
    std::optional<SheetTarget> sheetToShow(const std::optional<SheetTarget>& shown) const;
    // What closing `sheet` clears (its field only).
    void close(Sheet sheet);

    // The add path: the password type, then the add sheet.
    void openAdd(VaultItemType type = VaultItemType::password);

    // Closing the folder deletion of `folderVaultID`'s folder `folderID`: when the page's
    // current scope (the model's, or the active vault when none is chosen) is that
    // folder, the scope the model moves to (its vault); none when the scope stays.
    static std::optional<VaultScope> scopeAfterFolderDeletion(const Model& model,
                                                              const platform::UUID& folderID,
                                                              const platform::UUID& folderVaultID);

    // --- Name requests ----------------------------------------------------------------

    static NameRequest newVaultRequest(const platform::UUID& id);
    // A top-level folder of a vault or unfiled scope, or one under a folder scope's folder,
    // in the scope's vault (the active vault when the projection knows none). `collection`
    // words it as the dashboard's new collection.
    static NameRequest newFolderRequest(const VaultLandingProjection& projection,
                                        const VaultScope& scope,
                                        const platform::UUID& activeVaultID,
                                        const platform::UUID& id, bool collection = false);
    // Renames the scope's folder, or the vault of a vault or unfiled scope; the field
    // starts with the current name, empty when the projection has none.
    static NameRequest renameRequest(const VaultLandingProjection& projection,
                                     const VaultScope& scope, const platform::UUID& id);

    // The folder node of `folderID` in any vault's tree.
    static std::optional<VaultFolderNode> folderNode(const platform::UUID& folderID,
                                                     const VaultLandingProjection& projection);

    // The name of what holds the folder: its parent folder, or its vault for a top-level
    // folder; "the vault root" when the folder or its vault is unknown.
    static std::string parentName(const platform::UUID& folderID,
                                  const VaultLandingProjection& projection);

    // --- Commands ---------------------------------------------------------------------
    // Each takes the scope the page resolves now, and sets its own field only.

    // The first item with that identifier, or none (an open edit sheet closes).
    void editItem(const platform::UUID& itemID, const QuorvaneMetadata& document);
    // "vault" clears the search; any other page name changes nothing.
    void openLanding(std::string_view page);
    void addItem() { openAdd(); }
    void importCSV() { showImport = true; }
    void newVault(const platform::UUID& id) { naming = newVaultRequest(id); }
    void newFolder(const VaultLandingProjection& projection, const VaultScope& scope,
                   const platform::UUID& activeVaultID, const platform::UUID& id) {
        naming = newFolderRequest(projection, scope, activeVaultID, id);
    }
    void rename(const VaultLandingProjection& projection, const VaultScope& scope,
                const platform::UUID& id) {
        naming = renameRequest(projection, scope, id);
    }
    // A folder scope opens its folder's deletion; a vault or unfiled scope its vault's.
    void deleteScope(const VaultScope& scope);

    // --- Rows and reminders -------------------------------------------------------------

    // A row's delete: while a connection or a runtime authorization uses the item, the
    // blocked-deletion sheet and no removal; otherwise the stored item to hand to the
    // model's confirmed removal, none when it is gone. Bindings alone block nothing.
    std::optional<VaultItem> deleteRow(const VaultItemRow& row, const QuorvaneMetadata& document);

    // Where following a dashboard reminder leads.
    struct ReminderRoute {
        enum class Kind : std::uint8_t {
            // The advanced route to an item that exists: the model selects it in its vault.
            selectItem,
            // The plain route to an item that exists: its detail sheet.
            openDetail,
            // No item: the settings' connections section (advanced) or the services mode.
            openConnectionsSettings,
            openServices,
        };
        Kind kind = Kind::openServices;
        std::optional<VaultItemRow> row;
    };
    static ReminderRoute reminderRoute(const std::optional<platform::UUID>& target, bool advanced,
                                       const VaultLandingProjection& projection);

    // --- Launch routes ----------------------------------------------------------------

    // In order, each only while its sheet is not already asked for: the detail of the
    // first row, in label order, whose label equals QUORVANE_OPEN_ITEM ignoring case; the
    // new-collection request when QUORVANE_OPEN_COLLECTION is "1"; the add sheet on the
    // type QUORVANE_OPEN_ADD names exactly. Honoured in every build channel.
    void applyDevelopmentRoutes(const DevelopmentRoutes& routes, const Model& model,
                                const IdentifierSource& identifiers);
};

}  // namespace quorvane
