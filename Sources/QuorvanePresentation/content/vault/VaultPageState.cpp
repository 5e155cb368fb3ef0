/*
 * Turns the page's own fields, a model snapshot and a projection of the document into answers: the
 * scope to show, the sheet to raise, the wording of a request. Commands and launch routes only set
 * fields; requested() reads one sheet's field as a target, sheetToShow() picks one sheet from
 * those answers, and close() clears the field so that the next can follow. The static functions
 * work from their arguments alone and change nothing. Lookups by identifier go through the
 * projection for folders, sections and rows, and through the document for stored items.
 */
#include "QuorvanePresentation/content/vault/VaultPageState.hpp"

#include <string>
#include <utility>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace vault_page_state {

// Reads the limit from Folder, so both wordings of the new-folder request follow it when it
// changes.
std::string depthText() {
    return std::to_string(Folder::maximumDepth);
}

}  // namespace vault_page_state

VaultPageState VaultPageState::initial(const DevelopmentRoutes& routes) {
    VaultPageState state;
    const std::optional<std::string> branch = routes.importBranch();
    // Any branch opens the import sheet, while only the exact text "images" picks images. An
    // absent branch compares unequal to the literal, so the next line needs no check of its own.
    state.showImport = branch.has_value();
    state.importImages = branch == "images";
    state.showTransfer = routes.opensTransfer();
    return state;
}

VaultScope VaultPageState::resolvedScope(const VaultLandingProjection& projection,
                                         const Model& model,
                                         const std::optional<std::string>& folderRoute) {
    if (model.vaultScope && projection.vaultID(*model.vaultScope)) {
        return *model.vaultScope;
    }
    if (folderRoute) {
        for (const VaultRailEntry& line : projection.railEntries()) {
            if (platform::text::equalsIgnoringCase(line.title, *folderRoute)) {
                return line.scope;
            }
        }
    }
    // Reached also when a folder route matches no rail title. Without a document there is no
    // active vault to read, so the default vault's identifier takes its place.
    const platform::UUID active =
        model.document != nullptr ? model.document->activeVaultID : QuorvaneMetadata::defaultVaultID;
    return VaultScope::vault(active);
}

bool VaultPageState::showsDashboard(const Model& model,
                                    const std::optional<std::string>& folderRoute) const {
    // Tests the model's raw scope, because resolvedScope() always answers with some scope and
    // could not tell that none was chosen. A query of spaces alone counts as blank, but a folder
    // route that is present counts whatever its text.
    return !model.vaultScope && !model.selectedItemID &&
           platform::text::trimmed(query).empty() && !folderRoute;
}

std::string VaultPageState::joinedBreadcrumb(const VaultLandingProjection& projection,
                                             const VaultScope& scope) {
    return platform::text::joined(projection.breadcrumb(scope), breadcrumbSeparator);
}

VaultPageState::Header VaultPageState::header(const VaultLandingProjection& projection,
                                              const VaultScope& scope,
                                              const platform::UUID& activeVaultID) {
    const platform::UUID vault = projection.vaultID(scope).value_or(activeVaultID);
    const std::optional<VaultSection> section = projection.section(vault);
    Header header;
    // A vault without a section leaves adding disabled; testing the section first also keeps an
    // empty optional from being read. The hint is filled in either way.
    header.addEnabled = section && section->isWritable;
    header.addHint = "Opens the add protected item sheet, filed into " +
                     joinedBreadcrumb(projection, scope);
    return header;
}

// A target carries only the sheet and an identifier. Two requests with the same identifier
// therefore compare equal even if their other contents differ, and a new identifier is what makes
// sheetToShow() see a different sheet.
std::optional<VaultPageState::SheetTarget> VaultPageState::requested(Sheet sheet) const {
    switch (sheet) {
        case Sheet::add:
            return showAdd ? std::optional<SheetTarget>(SheetTarget{sheet, std::nullopt})
                           : std::nullopt;
        case Sheet::detail:
            return detail ? std::optional<SheetTarget>(SheetTarget{sheet, detail->id})
                          : std::nullopt;
        case Sheet::import:
            return showImport ? std::optional<SheetTarget>(SheetTarget{sheet, std::nullopt})
                              : std::nullopt;
        case Sheet::transfer:
            return showTransfer ? std::optional<SheetTarget>(SheetTarget{sheet, std::nullopt})
                                : std::nullopt;
        case Sheet::edit:
            return editing ? std::optional<SheetTarget>(SheetTarget{sheet, editing->id})
                           : std::nullopt;
        case Sheet::blocked:
            return blocked ? std::optional<SheetTarget>(SheetTarget{sheet, blocked->id})
                           : std::nullopt;
        case Sheet::name:
            return naming ? std::optional<SheetTarget>(SheetTarget{sheet, naming->id})
                          : std::nullopt;
        case Sheet::deleteVault:
            return deletingVault ? std::optional<SheetTarget>(SheetTarget{sheet, *deletingVault})
                                 : std::nullopt;
        case Sheet::deleteFolder:
            return deletingFolder
                       ? std::optional<SheetTarget>(SheetTarget{sheet, *deletingFolder})
                       : std::nullopt;
    }
    // Every case above returns, so only a value outside the enumerators gets here.
    return std::nullopt;
}

std::optional<VaultPageState::SheetTarget> VaultPageState::sheetToShow(
    const std::optional<SheetTarget>& shown) const {
    // Compares the target as well as the sheet. With edit up on item A, setting showAdd changes
    // nothing, although add comes earlier in allSheets; once edit is closed, the loop below
    // returns add. If editing moves to item B instead, the match fails and the loop starts from
    // the front, so a waiting add would come before edit on B.
    if (shown && requested(shown->sheet) == shown) {
        return shown;
    }
    for (Sheet sheet : allSheets) {
        if (auto wanted = requested(sheet)) {
            return wanted;
        }
    }
    return std::nullopt;
}

// Has to run when a sheet goes away: while the field stays set, sheetToShow() keeps answering with
// the same sheet. Closing add leaves addType as it was, and closing import leaves importImages.
void VaultPageState::close(Sheet sheet) {
    switch (sheet) {
        case Sheet::add:
            showAdd = false;
            return;
        case Sheet::detail:
            detail.reset();
            return;
        case Sheet::import:
            showImport = false;
            return;
        case Sheet::transfer:
            showTransfer = false;
            return;
        case Sheet::edit:
            editing.reset();
            return;
        case Sheet::blocked:
            blocked.reset();
            return;
        case Sheet::name:
            naming.reset();
            return;
        case Sheet::deleteVault:
            deletingVault.reset();
            return;
        case Sheet::deleteFolder:
            deletingFolder.reset();
            return;
    }
}

void VaultPageState::openAdd(VaultItemType type) {
    // The type outlives the sheet, so it is set at each opening; addItem() passes the default and
    // so returns to password after another type was used.
    addType = std::move(type);
    showAdd = true;
}

std::optional<VaultScope> VaultPageState::scopeAfterFolderDeletion(
    const Model& model, const platform::UUID& folderID, const platform::UUID& folderVaultID) {
    const platform::UUID active =
        model.document != nullptr ? model.document->activeVaultID : QuorvaneMetadata::defaultVaultID;
    // Uses the model's scope as it stands, without asking a projection whether the folder still
    // exists. The function only names the scope to move to; the caller has to apply it.
    const VaultScope current = model.vaultScope.value_or(VaultScope::vault(active));
    if (current == VaultScope::folder(folderID)) {
        return VaultScope::vault(folderVaultID);
    }
    return std::nullopt;
}

VaultPageState::NameRequest VaultPageState::newVaultRequest(const platform::UUID& id) {
    NameRequest request;
    request.id = id;
    request.kind = NameRequest::Kind::newVault;
    request.title = "New vault";
    request.explanation =
        "A vault groups items and owns its own attachment content key. Creating one moves "
        "nothing and reads no value.";
    return request;
}

VaultPageState::NameRequest VaultPageState::newFolderRequest(
    const VaultLandingProjection& projection, const VaultScope& scope,
    const platform::UUID& activeVaultID, const platform::UUID& id, bool collection) {
    NameRequest request;
    request.id = id;
    request.kind = NameRequest::Kind::newFolder;
    // A folder scope's own identifier is the folder's, so the vault has to come from the
    // projection. The folder's identifier goes into parentID instead, which stays empty for other
    // scopes.
    request.targetID = projection.vaultID(scope).value_or(activeVaultID);
    if (scope.kind == VaultScope::Case::folder) {
        request.parentID = scope.id;
    }
    const std::string depth = vault_page_state::depthText();
    // Only the wording differs: the kind is newFolder in both branches, so a collection is
    // requested as a folder.
    if (collection) {
        request.title = "New collection";
        request.explanation =
            "A collection organises items. It holds no value, and collections may be nested "
            "up to " +
            depth + " levels deep.";
    } else {
        request.title = "New folder";
        request.explanation =
            "A folder organises items. It holds no value, and folders may be nested up to " +
            depth + " levels deep.";
    }
    return request;
}

VaultPageState::NameRequest VaultPageState::renameRequest(const VaultLandingProjection& projection,
                                                          const VaultScope& scope,
                                                          const platform::UUID& id) {
    NameRequest request;
    request.id = id;
    // Unlike in newFolderRequest(), the target is the scope's own identifier, because the thing
    // renamed is the folder or vault that the scope names.
    request.targetID = scope.id;
    if (scope.kind == VaultScope::Case::folder) {
        request.kind = NameRequest::Kind::renameFolder;
        request.title = "Rename folder";
        request.explanation =
            "Renaming a folder changes a label. No item or protected value is touched.";
        if (const auto node = folderNode(scope.id, projection)) {
            request.initial = node->name;
        }
    } else {
        request.kind = NameRequest::Kind::renameVault;
        request.title = "Rename vault";
        request.explanation =
            "Renaming a vault changes a label. No item, folder or protected value is touched.";
        if (const auto section = projection.section(scope.id)) {
            request.initial = section->name;
        }
    }
    return request;
}

std::optional<VaultFolderNode> VaultPageState::folderNode(const platform::UUID& folderID,
                                                          const VaultLandingProjection& projection) {
    // The caller gives no vault, so each vault's trees are searched until one matches.
    for (const auto& [vault, roots] : projection.foldersByVault()) {
        (void)vault;
        for (const VaultFolderNode& root : roots) {
            for (VaultFolderNode& node : root.flattened()) {
                if (node.id == folderID) {
                    // Moves the match, children included, out of the flattened list, which is not
                    // read again after this return.
                    return std::move(node);
                }
            }
        }
    }
    return std::nullopt;
}

std::string VaultPageState::parentName(const platform::UUID& folderID,
                                       const VaultLandingProjection& projection) {
    const std::string root = "the vault root";
    const std::optional<VaultFolderNode> node = folderNode(folderID, projection);
    if (!node) {
        return root;
    }
    // The first lookup supplied the vault; the parent is now sought in that vault's trees as the
    // folder whose children include the identifier. With Work holding Keys and Keys holding Old,
    // Old is found among the children of Keys and the answer is "Keys". Work is no folder's child,
    // so it falls through to its vault's section name.
    const auto tree = projection.foldersByVault().find(node->vaultID);
    if (tree != projection.foldersByVault().end()) {
        for (const VaultFolderNode& top : tree->second) {
            for (const VaultFolderNode& folder : top.flattened()) {
                for (const VaultFolderNode& child : folder.children) {
                    if (child.id == folderID) {
                        return folder.name;
                    }
                }
            }
        }
    }
    if (const std::optional<VaultSection> section = projection.section(node->vaultID)) {
        return section->name;
    }
    return root;
}

void VaultPageState::editItem(const platform::UUID& itemID, const QuorvaneMetadata& document) {
    // Cleared before the search, so an unknown identifier cannot leave the previous item open for
    // editing. What is stored on a match is a copy of the document's item.
    editing.reset();
    for (const VaultItem& item : document.vaultItems) {
        if (item.id == itemID) {
            editing = item;
            return;
        }
    }
}

void VaultPageState::openLanding(std::string_view page) {
    // showsDashboard() needs a blank query, so leftover search text would keep the dashboard
    // hidden. The scope and the selection it also tests belong to the model and are not touched
    // here.
    if (page == "vault") {
        query.clear();
    }
}

void VaultPageState::deleteScope(const VaultScope& scope) {
    // Setting one field leaves the other alone. If both are set, the vault's sheet comes first, as
    // it precedes the folder's in allSheets.
    if (scope.kind == VaultScope::Case::folder) {
        deletingFolder = scope.id;
    } else {
        deletingVault = scope.id;
    }
}

std::optional<VaultItem> VaultPageState::deleteRow(const VaultItemRow& row,
                                                  const QuorvaneMetadata& document) {
    // One use of any of the three kinds is enough: counts of 0, 0 and 1 block the deletion. The
    // answer is none both here and when the item is gone, but only this path fills blocked.
    if (row.connectionCount != 0 || row.runtimeSourceCount != 0 ||
        row.runtimeInjectionCount != 0) {
        blocked = BlockedDeletion{row.id, std::string(row.label()), row.blockingReferences()};
        return std::nullopt;
    }
    // The row is only a view of the item, so the stored item is looked up by identifier and
    // returned as a copy; nothing is removed here.
    for (const VaultItem& item : document.vaultItems) {
        if (item.id == row.id) {
            return item;
        }
    }
    return std::nullopt;
}

VaultPageState::ReminderRoute VaultPageState::reminderRoute(
    const std::optional<platform::UUID>& target, bool advanced,
    const VaultLandingProjection& projection) {
    using Kind = ReminderRoute::Kind;
    // A target that no row matches is treated like no target. For an existing item the answer is
    // selectItem or openDetail with its row; for a missing one it is openConnectionsSettings or
    // openServices without a row.
    if (target) {
        for (const VaultItemRow& row : projection.rows()) {
            if (row.id == *target) {
                return {advanced ? Kind::selectItem : Kind::openDetail, row};
            }
        }
    }
    return {advanced ? Kind::openConnectionsSettings : Kind::openServices, std::nullopt};
}

void VaultPageState::applyDevelopmentRoutes(const DevelopmentRoutes& routes, const Model& model,
                                            const IdentifierSource& identifiers) {
    // Everything below relies on this check: the projection and the active vault are both read
    // through the document pointer.
    if (model.document == nullptr) {
        return;
    }
    // The page asks at every showing, and a launch without these routes must not pay for a
    // projection of the whole document: it is built only for a route that reads it.
    std::optional<VaultLandingProjection> built;
    const auto projected = [&]() -> const VaultLandingProjection& {
        // Built at the first call and reused after that, so the detail and collection routes share
        // one projection. The returned reference is good only within this function.
        if (!built) {
            built.emplace(*model.document);
        }
        return *built;
    };
    if (!detail) {
        if (const std::optional<std::string> label = routes.vaultItemLabel()) {
            for (const VaultItemRow& row : projected().rows()) {
                if (platform::text::equalsIgnoringCase(row.label(), *label)) {
                    // Stores a copy of the row, since the projection it comes from ends with this
                    // call.
                    detail = row;
                    break;
                }
            }
        }
    }
    if (!naming && routes.opensNewCollection()) {
        const VaultLandingProjection& projection = projected();
        const VaultScope scope = resolvedScope(projection, model, routes.vaultFolderName());
        // Calling an empty std::function throws, so without a source a random identifier is used.
        // The last argument selects the collection wording.
        naming = newFolderRequest(projection, scope, model.document->activeVaultID,
                                  identifiers ? identifiers() : platform::UUID::random(), true);
    }
    if (!showAdd) {
        if (const std::optional<std::string> raw = routes.addItemType()) {
            const VaultItemType type(*raw);
            // An unsupported type name is passed over: the add sheet stays closed and addType
            // keeps its value.
            if (type.isSupported()) {
                openAdd(type);
            }
        }
    }
}

}  // namespace quorvane
