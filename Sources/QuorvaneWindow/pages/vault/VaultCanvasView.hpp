#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePresentation/content/vault/VaultCanvasContent.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QLabel;
class QVBoxLayout;

namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::kit {
class LazyColumn;
class ListColumnHeader;
class QuickActionGrid;
}  // namespace quorvane::kit

namespace quorvane::pages {

class VaultItemRowView;

// What the vault page shows below its header when it does not show the dashboard, for the
// page's resolved scope: the breadcrumb with its storage help, the note on how values are
// locked, then the first-run pair on an untouched workspace or the item list (one row per
// matching item, built only near the viewport, so ten thousand items cost a few dozen
// rows), and the three quick actions. Before the model's first load it is only a loading
// state.
//
// The canvas keeps no state of the page: the page hands it the scope, the search text and
// the layout, and the canvas rebuilds itself from the model whenever the model's document
// or selection changes. What opens sheets or changes the page goes back through the
// callbacks; removing an unreferenced item and following a reminder go to the model.
class VaultCanvasView : public QWidget {
    Q_OBJECT

  public:
    // The first-run card (its add action runs the add path, its link action opens the
    // account's settings) and the type picker below it. Either may be absent; the canvas
    // then shows nothing in its place.
    using FirstRunCardFactory = std::function<QWidget*(
        QWidget* parent, std::function<void()> onAddFirstSecret, std::function<void()> onLinkAccount)>;
    using TypePickerFactory = std::function<QWidget*(
        QWidget* parent, bool compact, std::function<void(const VaultItemType&)> choose)>;

    struct Callbacks {
        // The add path: the "Add item" quick action, the empty state's "Add an item here" and
        // the first-run card ask for a password; the type picker for the type chosen. The
        // page sets its add type, then opens the add sheet.
        std::function<void(const VaultItemType&)> onAdd;
        // A row's Details: the page opens the item's detail sheet.
        std::function<void(const VaultItemRow&)> onDetail;
        // A row's Edit with the item of the document; never called for an item that is gone.
        std::function<void(const VaultItem&)> onEdit;
        // A row's Delete while a connection or a runtime authorization uses the item: the page
        // opens its blocked-deletion sheet with the row's id, label and one reference text per
        // kind of use. An unreferenced item goes to the model's removal request instead.
        std::function<void(const UUID& id, const std::string& label,
                           const std::vector<std::string>& references)>
            onBlockedDeletion;
        // The "New folder" quick action: the page opens its name sheet for a new folder in
        // the request's vault, under its parent, with its title and explanation.
        std::function<void(const VaultCanvasContent::NewFolderRequest&)> onNewFolder;
        // The "Import a CSV" quick action: the page opens the import sheet.
        std::function<void()> onImport;
        // The empty state's "Clear search": the page empties its search text.
        std::function<void()> onClearSearch;
        // The first-run card's link action; without it the canvas posts the settings section
        // that "account" names ("quorvane.openSettingsSection") on the window's bus.
        std::function<void()> onLinkAccount;
        FirstRunCardFactory firstRunCard;
        TypePickerFactory typePicker;
    };

    // The list is at most this many rows tall; it scrolls inside itself beyond that.
    static constexpr int visibleRowLimit = 10;

    VaultCanvasView(WorkspaceModel& model, VaultScope scope, Callbacks callbacks,
                    QWidget* parent = nullptr);
    ~VaultCanvasView() override;

    void setScope(const VaultScope& scope);
    void setQuery(const std::string& query);
    void setCompact(bool compact);
    const VaultScope& scope() const { return scope_; }

    // Builds the canvas again from the model's state.
    void reload();

    const VaultCanvasContent& content() const { return content_; }
    const std::shared_ptr<const VaultLandingProjection>& projection() const { return projection_; }
    kit::LazyColumn* list() const { return list_; }
    // The row view of the item, when the list has built it.
    VaultItemRowView* rowView(const UUID& itemID) const;
    QWidget* listPanel() const { return listPanel_; }
    QWidget* emptyState() const { return empty_; }
    QWidget* firstRun() const { return firstRun_; }
    kit::QuickActionGrid* quickActions() const { return quickActions_; }

    // A row's delete action: the blocked-deletion sheet while something uses the item,
    // else the model's removal request (which asks the owner to confirm), else nothing.
    void remove(const VaultItemRow& row);

    // Following a dashboard reminder row that names `targetID`: selects the item in its
    // vault (advanced) or hands it to `openDetail`; without a target that exists, opens the
    // settings' connections section (advanced) or switches to the services mode, by posting
    // on the window's bus.
    static void reviewReminder(WorkspaceModel& model, const std::optional<UUID>& targetID,
                               bool advanced, const VaultLandingProjection& projection,
                               const std::function<void(const VaultItemRow&)>& openDetail);

  private:
    void rebuild();
    void showLoading();
    void showFirstRun();
    void showList();
    void rebuildQuickActions();
    void makeList();
    void linkAccount();
    // The shown row whose id is `key`, or null.
    const VaultItemRow* rowAt(const std::string& key) const;

    WorkspaceModel& model_;
    VaultScope scope_;
    Callbacks callbacks_;
    std::string query_;
    bool compact_ = false;
    std::shared_ptr<const VaultLandingProjection> projection_;
    VaultCanvasContent content_;
    // The ids the list was last given, in order.
    std::vector<UUID> shownIDs_;

    QVBoxLayout* layout_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* breadcrumb_ = nullptr;
    QWidget* lockedNotice_ = nullptr;
    QWidget* firstRun_ = nullptr;
    QWidget* listPanel_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    kit::ListColumnHeader* columnHeader_ = nullptr;
    kit::LazyColumn* list_ = nullptr;
    QWidget* empty_ = nullptr;
    kit::QuickActionGrid* quickActions_ = nullptr;
    std::vector<VaultCanvasContent::QuickAction> shownQuickActions_;
    int shownQuickColumns_ = 0;
    bool listIsCompact_ = false;
};

}  // namespace quorvane::pages
