#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/vault/VaultPageState.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QAbstractButton;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace quorvane::pages {

// What the page hands its canvas: the model, a fresh projection, the resolved scope and
// the page's layout and search, and the ways the canvas sets the page's state. The canvas
// reads and calls only these; it never reaches the page.
struct VaultCanvasInputs {
    WorkspaceModel* model = nullptr;
    // Valid only during the call it is handed to.
    const VaultLandingProjection* projection = nullptr;
    VaultScope scope;
    bool compact = false;
    std::string query;
    // The window's bus, for what the canvas posts.
    desktop::NotificationBus* bus = nullptr;

    // The add path with a type ("Add item", the empty state, the first-run card and its
    // type picker).
    std::function<void(const VaultItemType&)> onAdd;
    // A row's open action: the item's detail sheet.
    std::function<void(const VaultItemRow&)> onOpen;
    // A row's edit action: the edit sheet of the item, none when it is gone.
    std::function<void(const VaultItemRow&)> onEdit;
    // The same with the stored item a canvas found for the row.
    std::function<void(const VaultItem&)> onEditItem;
    // A row's delete action: the blocked-deletion sheet while something uses the item,
    // otherwise the model's confirmed removal.
    std::function<void(const VaultItemRow&)> onDelete;
    // A deletion the canvas found blocked: the blocked-deletion sheet.
    std::function<void(const VaultPageState::BlockedDeletion&)> onBlocked;
    // The "New folder" quick action: a new folder in the scope.
    std::function<void()> onNewFolder;
    // The "Import a CSV" quick action.
    std::function<void()> onImport;
    // The empty state's "Clear search".
    std::function<void()> onClearSearch;
};

// What the page hands its dashboard.
struct VaultDashboardInputs {
    WorkspaceModel* model = nullptr;
    // Valid only during the call it is handed to.
    const VaultLandingProjection* projection = nullptr;
    bool compact = false;
    // No item, one vault and no folder.
    bool isFirstRun = false;
    // The window's bus, for what the dashboard posts.
    desktop::NotificationBus* bus = nullptr;
    std::function<void()> onAddSecret;
    std::function<void()> onImportOrExport;
    std::function<void()> onNewCollection;
    // A reminder followed, with the item it names (if any) and whether the owner chose the
    // advanced route.
    std::function<void(const std::optional<UUID>& target, bool advanced)> onReviewReminder;
};

// A part the page shows in its content area, and how it takes new inputs in place (empty:
// the page builds the part anew on every change).
template <class Inputs>
struct VaultPagePart {
    QWidget* widget = nullptr;
    std::function<void(const Inputs&)> update;
};

// The views the page is built from. Each sheet factory presents its sheet on `host` and
// answers the presentation's token; `dismiss` closes that presentation, and the page
// clears the field that opened it once the host reports it closed. A factory left empty
// shows a plain stand-in, so the page runs before every view exists.
struct VaultPageParts {
    using Token = SheetHost::Token;
    using Dismiss = std::function<void()>;

    std::function<VaultPagePart<VaultCanvasInputs>(const VaultCanvasInputs&)> canvas;
    std::function<VaultPagePart<VaultDashboardInputs>(const VaultDashboardInputs&)> dashboard;

    std::function<Token(SheetHost&, WorkspaceModel&, const VaultScope& destination,
                        const VaultItemType& type, Dismiss)>
        addSheet;
    std::function<Token(SheetHost&, WorkspaceModel&, const VaultItemRow&, Dismiss)> detailSheet;
    std::function<Token(SheetHost&, std::function<void()> onImport, Dismiss onClose)> chooser;
    std::function<Token(SheetHost&, WorkspaceModel&, const VaultItem&, Dismiss)> editSheet;
    std::function<Token(SheetHost&, const VaultPageState::BlockedDeletion&, Dismiss)>
        blockedSheet;
    std::function<Token(SheetHost&, WorkspaceModel&, const VaultPageState::NameRequest&, Dismiss)>
        nameSheet;
    // The vault's section and the other writable vaults, in the projection's order.
    std::function<Token(SheetHost&, WorkspaceModel&, const VaultSection&,
                        const std::vector<VaultSection>& others, Dismiss)>
        deleteVaultSheet;
    // The folder's node and the name of what holds it.
    std::function<Token(SheetHost&, WorkspaceModel&, const VaultFolderNode&,
                        const std::string& parentName, Dismiss)>
        deleteFolderSheet;
};

// The main window's vault page: the command header "Vault" with "Add secret", its add menu
// and "Import or export", the model's notice for the page, then the vault dashboard or the
// scrolling canvas of the scope it resolves, and the nine sheets, one up at a time. The
// page keeps only its search and its sheets; everything it shows is drawn again from the
// model whenever the model changes. While it is shown it answers the vault commands of the
// window's bus, and it applies the launch routes when shown after the model has loaded and
// when the model first loads.
class VaultLandingView : public QWidget {
    Q_OBJECT

  public:
    using Sheet = VaultPageState::Sheet;
    using SheetTarget = VaultPageState::SheetTarget;

    struct Inputs {
        WorkspaceModel* model = nullptr;
        // The window's bus; null takes the shared one.
        desktop::NotificationBus* bus = nullptr;
        VaultPageParts parts;
        // The launch routes; absent: the process's.
        std::optional<DevelopmentRoutes> routes;
        std::optional<kit::CompactNavigationToggle> navigationToggle;
        // Fresh request identifiers; absent: random ones.
        VaultPageState::IdentifierSource identifiers;
        // The width the page is about to be shown at, when its maker knows it: the content
        // is then built once, for that width, rather than compact for a new widget's width
        // and again when the page is laid out. Zero: a new widget's.
        int initialWidth = 0;
    };

    explicit VaultLandingView(Inputs inputs, QWidget* parent = nullptr);
    ~VaultLandingView() override;

    const VaultPageState& state() const { return state_; }
    bool isCompact() const;
    VaultScope resolvedScope() const;
    bool showsDashboard() const;
    // The sheet up now, and what it is built on.
    const std::optional<SheetTarget>& shownSheet() const { return shown_; }
    SheetHost& sheets() const { return *host_; }

    kit::V1CommandHeader* header() const { return header_; }
    QAbstractButton* addButton() const { return add_; }
    QMenu* addMenu() const { return addMenu_; }
    QAbstractButton* transferButton() const { return transfer_; }
    // The content shown: the dashboard's or the canvas's widget.
    QWidget* contentWidget() const { return content_; }
    QWidget* banner() const { return banner_.banner(); }

    void setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle);

    // The page's own state changes, each as the control or command that makes it.
    void openAdd(const VaultItemType& type);
    void openTransfer();
    void openImport();
    void openDetail(const VaultItemRow& row);
    void editRow(const VaultItemRow& row);
    void deleteRow(const VaultItemRow& row);
    void editItem(const VaultItem& item);
    void openBlocked(const VaultPageState::BlockedDeletion& blocked);
    void newFolder();
    void newCollection();
    void newVault();
    void reviewReminder(const std::optional<UUID>& target, bool advanced);
    void applyDevelopmentRoutes();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    VaultPageState::Model modelView() const;
    // The model's projection of its document, kept until the document changes.
    std::shared_ptr<const VaultLandingProjection> projection() const;
    UUID freshID() const;
    void subscribe();
    void modelChanged(WorkspaceModel::Aspects aspects);
    // Draws the header, the banner and the content again; the sheets follow.
    void render();
    void renderHeader(const VaultLandingProjection& projection, const VaultScope& scope);
    void renderBanner();
    void renderContent(const VaultLandingProjection& projection, const VaultScope& scope);
    VaultCanvasInputs canvasInputs(const VaultLandingProjection& projection,
                                   const VaultScope& scope);
    VaultDashboardInputs dashboardInputs(const VaultLandingProjection& projection,
                                         const VaultScope& scope);
    // Changed sheet fields: the sheets follow them.
    void stateChanged();
    // A changed search or layout: the content and the sheets follow it.
    void queryChanged();
    void syncSheets();
    // Presents `target`'s sheet; false when what it names is gone.
    bool present(const SheetTarget& target);
    void hostDismissed(SheetHost::Token token);
    SheetHost::Token presentStandIn(const QString& title, VaultPageParts::Dismiss dismiss);

    Inputs inputs_;
    WorkspaceModel& model_;
    desktop::NotificationBus& bus_;
    DevelopmentRoutes routes_;
    VaultPageState state_;
    bool lastCompact_ = false;
    bool routesApplied_ = false;

    QVBoxLayout* frame_ = nullptr;
    kit::V1CommandHeader* header_ = nullptr;
    QAbstractButton* add_ = nullptr;
    QMenu* addMenu_ = nullptr;
    QAbstractButton* transfer_ = nullptr;
    QWidget* bannerHolder_ = nullptr;
    kit::StatusBannerSlot banner_;
    QWidget* contentHolder_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> content_;
    enum class Shown { none, dashboard, canvas };
    Shown shownContent_ = Shown::none;
    std::function<void(const VaultCanvasInputs&)> updateCanvas_;
    std::function<void(const VaultDashboardInputs&)> updateDashboard_;

    SheetHost* host_ = nullptr;
    std::optional<SheetTarget> shown_;
    SheetHost::Token shownToken_ = 0;
    // The folder deletion shown: the vault its folder was in when the sheet was built.
    std::optional<UUID> deletingFolderVault_;
    bool syncing_ = false;
};

}  // namespace quorvane::pages
