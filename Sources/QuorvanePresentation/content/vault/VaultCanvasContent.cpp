/*
 * Turns the vault projection and the page's input into one value that describes the canvas, and
 * decides what nearby actions should do. The `of` function picks the section first: loading
 * returns at once, an untouched vault gives the first run, and anything else gives the list with
 * its rows or empty state. Quick actions and the new-folder request are filled for both loaded
 * sections. The other functions are independent decisions about deletion, reminders, folder
 * look-ups and the dashboard, which return a result for the caller to act on and change nothing
 * themselves.
 */
#include "QuorvanePresentation/content/vault/VaultCanvasContent.hpp"

#include <utility>

#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {

namespace vault_canvas_content_detail {

// Looks the sentence up under the canvas's wording place, so the text passed in must be the fixed
// original and not one with names already added.
std::string worded(std::string_view original) {
    return std::string(PlatformWording::text(VaultCanvasContent::wordingPlace, original));
}

// Empty text counts as blank too, since the search then also finds nothing. Only ASCII white space
// is recognised; a non-breaking space makes the text non-blank.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// Joins the trees in root order. The moves are fine because each subtree is a local copy that is
// not used again.
std::vector<VaultFolderNode> flattenedFolders(const std::vector<VaultFolderNode>& roots) {
    std::vector<VaultFolderNode> all;
    for (const VaultFolderNode& root : roots) {
        std::vector<VaultFolderNode> subtree = root.flattened();
        all.insert(all.end(), std::make_move_iterator(subtree.begin()),
                   std::make_move_iterator(subtree.end()));
    }
    return all;
}

}  // namespace vault_canvas_content_detail

bool VaultCanvasContent::isUntouched(const VaultLandingProjection& projection) {
    return projection.rows().empty() && projection.vaults().size() == 1 &&
           projection.vaults().front().folders.empty();
}

std::string VaultCanvasContent::breadcrumbText(const VaultLandingProjection& projection,
                                               const VaultScope& scope) {
    std::string text;
    for (const std::string& name : projection.breadcrumb(scope)) {
        // The separator goes in only once there is text before it, so "Work" and "Keys" give "Work
        // ›  Keys" with none at either end.
        if (!text.empty()) {
            text += breadcrumbSeparator;
        }
        text += name;
    }
    return text;
}

std::string VaultCanvasContent::emptyTitle(const VaultScope& scope,
                                           const VaultLandingProjection& projection,
                                           const std::string& query) {
    // A search takes precedence over the scope's own wording. The test is for an empty query, not
    // a blank one, so a single space is quoted as a search.
    if (!query.empty()) {
        return "No item matches \u201C" + query + "\u201D";
    }
    switch (scope.kind) {
        case VaultScope::Case::vault: {
            const std::optional<VaultSection> section = projection.section(scope.id);
            return (section ? section->name : std::string("This vault")) + " is empty";
        }
        case VaultScope::Case::folder:
            return "This folder is empty";
        case VaultScope::Case::unfiled:
            // Leaves the switch for the unfiled sentence below, which also serves as the return
            // the function needs after the switch.
            break;
    }
    return "Nothing is unfiled here";
}

std::vector<VaultCanvasContent::Column> VaultCanvasContent::wideColumns() {
    // The first column has no width and takes what the others leave: they use 80 + 88 + 44 + 452 =
    // 664 between them. The last one has no heading.
    return {{"Item and where it is filed", std::nullopt},
            {"Provider", 80},
            {"Protection", 88},
            {"Bound", 44},
            {"", 452}};
}

VaultCanvasContent::NewFolderRequest VaultCanvasContent::newFolderRequest(
    const VaultLandingProjection& projection, const VaultScope& scope,
    const std::optional<UUID>& activeVaultID, RequestCaller caller) {
    NewFolderRequest request;
    request.vaultID = projection.vaultID(scope);
    // The scope's own vault wins over the active one. If neither is known the request carries no
    // vault, so the caller must handle that case.
    if (!request.vaultID) {
        request.vaultID = activeVaultID;
    }
    if (scope.kind == VaultScope::Case::folder) {
        request.parent = scope.id;
    }
    const std::string depth = std::to_string(8);
    // The caller changes only the words; the vault and parent are worked out the same way for
    // both.
    if (caller == RequestCaller::quickAction) {
        request.title = "New folder";
        request.explanation =
            "A folder organises items. It holds no value, and folders may be nested up to " +
            depth + " levels deep.";
    } else {
        request.title = "New collection";
        request.explanation =
            "A collection organises items. It holds no value, and collections may be nested up "
            "to " +
            depth + " levels deep.";
    }
    return request;
}

VaultCanvasContent VaultCanvasContent::of(const VaultLandingProjection& projection,
                                          const Input& input) {
    using vault_canvas_content_detail::worded;
    VaultCanvasContent content;
    content.compact = input.compact;
    // Until the model has loaded, the projection is not consulted, so an empty one is not mistaken
    // for a first run. Every field other than the section and `compact` keeps its default.
    if (!input.hasLoaded) {
        content.section = Section::loading;
        return content;
    }
    content.section = isUntouched(projection) ? Section::firstRun : Section::list;
    content.breadcrumb = breadcrumbText(projection, input.scope);
    content.storageHelp = worded(storageHelpOriginal);
    content.lockedNotice = worded(lockedNoticeOriginal);

    // In the first run the columns, rows, empty state and list label stay at their defaults.
    if (content.section == Section::list) {
        if (!input.compact) {
            content.columns = wideColumns();
        }
        content.rows = projection.slice(input.scope, input.query);
        if (content.rows.empty()) {
            EmptyState empty;
            empty.title = emptyTitle(input.scope, projection, input.query);
            // This symbol stands for every empty state except a search, which replaces it below.
            empty.symbol = "folder";
            const std::optional<UUID> vaultID = projection.vaultID(input.scope);
            const std::optional<VaultSection> section =
                vaultID ? projection.section(*vaultID) : std::nullopt;
            // The order of these branches matters: a search without matches offers to clear it
            // even in a vault that is unknown or not writable. After that, a missing section must
            // be ruled out before its writability is read.
            if (!input.query.empty()) {
                empty.symbol = "magnifyingglass";
                empty.message = std::string(searchEmptyMessage);
                empty.action = EmptyAction::clearSearch;
                empty.actionTitle = std::string(clearSearchTitle);
            } else if (!section) {
                empty.message = std::string(nothingFiledMessage);
            } else if (section->isWritable) {
                empty.message = section->emptyMessage();
                empty.action = EmptyAction::addItem;
                empty.actionTitle = std::string(addHereTitle);
            } else {
                // A vault that cannot be written to gets its message but no button, because adding
                // an item there is not on offer.
                empty.message = section->emptyMessage();
            }
            content.empty = std::move(empty);
        }
        // Built last because it needs both the breadcrumb and the final row count; an empty list
        // reads "0 shown".
        content.listAccessibilityLabel = "Protected items in " + content.breadcrumb + ", " +
                                         std::to_string(content.rows.size()) + " shown";
    }

    content.quickActionColumns = input.compact ? 1 : 3;
    content.quickActions = {
        {"add", "Add item", worded(addDetailOriginal) + content.breadcrumb, "key.fill",
         Tint::accent},
        {"folder", "New folder", "Organise this vault. A folder is metadata and holds no value",
         "folder.badge.plus", Tint::neutral},
        {"import", "Import a CSV",
         "Generic, Chrome or Safari export \u2014 previewed without showing a value",
         "square.and.arrow.down", Tint::neutral},
    };
    content.newFolder =
        newFolderRequest(projection, input.scope, input.activeVaultID, RequestCaller::quickAction);
    return content;
}

VaultCanvasContent::Deletion VaultCanvasContent::deletion(const VaultItemRow& row,
                                                          const std::vector<VaultItem>& items) {
    Deletion deletion;
    deletion.id = row.id;
    deletion.label = row.label();
    // One use of any of the three kinds is enough to block. A row with no connections, one runtime
    // source and no injections returns its references and leaves `item` unset.
    if (row.connectionCount != 0 || row.runtimeSourceCount != 0 ||
        row.runtimeInjectionCount != 0) {
        deletion.kind = Deletion::Kind::blocked;
        deletion.references = row.blockingReferences();
        return deletion;
    }
    deletion.item = editedItem(row, items);
    // The row may outlast its item. The kind follows from whether the item was found, so `remove`
    // always comes with an item.
    deletion.kind = deletion.item ? Deletion::Kind::remove : Deletion::Kind::nothing;
    return deletion;
}

std::optional<VaultItem> VaultCanvasContent::editedItem(const VaultItemRow& row,
                                                        const std::vector<VaultItem>& items) {
    for (const VaultItem& item : items) {
        if (item.id == row.id) {
            return item;
        }
    }
    return std::nullopt;
}

VaultCanvasContent::Reminder VaultCanvasContent::reminder(
    const std::optional<UUID>& targetID, bool advanced, const VaultLandingProjection& projection) {
    Reminder reminder;
    // A target that is no longer among the rows falls through to the same result as no target at
    // all.
    if (targetID) {
        for (const VaultItemRow& row : projection.rows()) {
            if (row.id == *targetID) {
                reminder.kind = advanced ? Reminder::Kind::selectInVault
                                         : Reminder::Kind::openDetail;
                reminder.row = row;
                return reminder;
            }
        }
    }
    // No row is set here. The destination is in the `section` and `mode` defaults, and `kind`
    // tells the caller which of them to read.
    reminder.kind = advanced ? Reminder::Kind::openSettingsSection : Reminder::Kind::selectMode;
    return reminder;
}

SettingsSection VaultCanvasContent::linkAccountSection() {
    // If the route does not know the name, the security section opens instead.
    return SettingsRoute::section(std::string_view("account")).value_or(SettingsSection::security);
}

std::optional<VaultFolderNode> VaultCanvasContent::folderNode(
    const UUID& id, const VaultLandingProjection& projection) {
    for (const auto& [vaultID, roots] : projection.foldersByVault()) {
        // Top-level folders are found only if flattened() includes the node it is called on. The
        // list is a temporary copy, so the match can be moved out without touching the projection.
        for (VaultFolderNode& node : vault_canvas_content_detail::flattenedFolders(roots)) {
            if (node.id == id) {
                return std::move(node);
            }
        }
    }
    return std::nullopt;
}

std::string VaultCanvasContent::parentName(const UUID& id,
                                           const VaultLandingProjection& projection) {
    static const std::string vaultRoot = "the vault root";
    // The folder is looked up first to learn its vault, so that only that vault's tree is searched
    // for the parent.
    const std::optional<VaultFolderNode> node = folderNode(id, projection);
    if (!node) {
        return vaultRoot;
    }
    const auto roots = projection.foldersByVault().find(node->vaultID);
    if (roots != projection.foldersByVault().end()) {
        for (const VaultFolderNode& folder :
             vault_canvas_content_detail::flattenedFolders(roots->second)) {
            // A node is not asked for its parent; instead, the folder whose direct children
            // include the identifier is the parent. With "Keys" inside "Work", the scan stops at
            // "Work" and returns that name.
            for (const VaultFolderNode& child : folder.children) {
                if (child.id == id) {
                    return folder.name;
                }
            }
        }
    }
    // No folder lists this one as a child, so it is at the top level and the vault's name stands
    // in for the parent.
    const std::optional<VaultSection> section = projection.section(node->vaultID);
    return section ? section->name : vaultRoot;
}

bool VaultCanvasContent::showsDashboard(const std::optional<VaultScope>& scope,
                                        const std::optional<UUID>& selectedItemID,
                                        const std::string& query,
                                        const std::optional<std::string>& folderRoute) {
    // A query of spaces alone still shows the dashboard, while a folder route that is set hides it
    // even when its text is empty.
    return !scope && !selectedItemID && vault_canvas_content_detail::isBlank(query) &&
           !folderRoute;
}

}  // namespace quorvane
