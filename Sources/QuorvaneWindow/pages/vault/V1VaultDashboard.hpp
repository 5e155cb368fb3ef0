#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/vault/VaultDashboardContent.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

class QLabel;

namespace quorvane::kit {
class LandingCanvas;
}  // namespace quorvane::kit

namespace quorvane::pages {

// An action that asks the window to open the settings on `section` ("quorvane.openSettingsSection"
// with the section as its object), on `bus` or the window's own. The dashboard's "Copy agent
// instruction" and the first-run card's "Link this computer" lead there.
std::function<void()> openSettingsSectionAction(SettingsSection section,
                                                desktop::NotificationBus* bus = nullptr);

// The vault page's landing content while nothing is chosen: how far onboarding of the
// active vault has come (the checklist, or the reminders once it is put away or done), the
// Pinned placeholder, four quick actions, and the items needing attention beside the newest
// audit events, each list with a "View all" sheet. It writes nothing but its own record of
// dismissed checklists; every other effect is one of the page's actions, except "Import
// CSV", which posts "quorvane.vault.importCSV".
class V1VaultDashboard : public QWidget {
    Q_OBJECT

  public:
    using ModuleRow = VaultDashboardContent::ModuleRow;
    using ViewAllModule = VaultDashboardContent::ViewAllModule;
    using PinnedTab = VaultDashboardContent::PinnedTab;

    struct Inputs {
        WorkspaceModel* model = nullptr;
        // The page's projection now; absent: built from the model's snapshot.
        std::function<VaultLandingProjection()> projection;
        // The page is under 860 points wide.
        bool compact = false;
        std::function<void()> onAddSecret;
        std::function<void()> onImportOrExport;
        std::function<void()> onNewCollection;
        // Absent: opens the settings on the MCP setup.
        std::function<void()> onCopyAgentInstruction;
        std::function<void(const ModuleRow& row, bool advanced)> onReviewReminder;
        // Kept for the page; nothing here depends on it.
        bool isFirstRun = false;
        std::function<void()> onLinkAccount;
        // Where the dismissed checklists are kept.
        desktop::Defaults* defaults = nullptr;
        // Absent: the window's bus.
        desktop::NotificationBus* bus = nullptr;
        // Where the view-all sheet shows; absent: a host over the dashboard itself.
        SheetHost* sheets = nullptr;
        // What "now" is when the rows are derived; absent: the system clock.
        std::function<platform::Date()> now;
    };

    explicit V1VaultDashboard(Inputs inputs, QWidget* parent = nullptr);

    // Derived anew on every call from the model, the projection and the clock.
    std::vector<VaultDashboardContent::ChecklistStep> checklistSteps() const;
    std::vector<ModuleRow> issueRows() const;
    std::vector<ModuleRow> activityRows() const;
    bool checklistDismissed() const;
    // Records the active vault's checklist as put away (or back); persisted.
    void setChecklistDismissed(bool dismissed);

    bool compact() const { return inputs_.compact; }
    void setCompact(bool compact);
    PinnedTab pinnedTab() const { return pinnedTab_; }
    const std::optional<ViewAllModule>& viewAll() const { return viewAll_; }
    // Shows the sheet with `module`'s rows as they are now; closing it clears `viewAll`.
    void showViewAll(ViewAllModule module);
    void closeViewAll();
    SheetHost& sheets() const { return *sheets_; }
    kit::LandingCanvas* canvas() const { return canvas_; }

    // Builds every row again from the current snapshot.
    void rebuild();

    // The short date the rows show, in the owner's locale.
    static QString shortDate(platform::Date date);

  private:
    QWidget* overview(qreal height);
    QWidget* overviewLeft(qreal height);
    QWidget* remindersContent(const std::vector<ModuleRow>& issues);
    QWidget* pinnedColumn();
    QWidget* quickActions(qreal height);
    QWidget* issuesAndActivity();
    QWidget* modulePanel(const char* key, const QString& title, const QString& symbol,
                         const std::vector<ModuleRow>& rows, std::size_t shown,
                         std::string_view emptyMessage, bool oneLine,
                         std::function<ViewAllModule()> module);
    std::shared_ptr<const VaultLandingProjection> projection() const;
    platform::UUID activeVaultID() const;

    Inputs inputs_;
    SheetHost* sheets_ = nullptr;
    kit::LandingCanvas* canvas_ = nullptr;
    PinnedTab pinnedTab_ = PinnedTab::secrets;
    std::optional<ViewAllModule> viewAll_;
    SheetHost::Token viewAllToken_ = 0;
};

// The rows of a module as the activity panel and the view-all sheet draw them: a row
// each, a hairline between two; `oneLine` keeps each detail to one line.
QWidget* vaultModuleRows(const std::vector<VaultDashboardContent::ModuleRow>& rows, bool oneLine,
                         QWidget* parent = nullptr);

// The sheet the vault dashboard's "Import or export" opens: importing leads to the page's
// import sheet, exporting is shown disabled with the reason there is none. Escape closes.
class V1ImportExportChooser : public QWidget {
    Q_OBJECT

  public:
    V1ImportExportChooser(std::function<void()> onImport, std::function<void()> onClose,
                          QWidget* parent = nullptr);

    // Shows a chooser on `host`; "Import secrets" closes it, then calls `onImport`.
    static SheetHost::Token present(SheetHost& host, std::function<void()> onImport);

    QAbstractButton* importRow() const { return import_; }
    QAbstractButton* exportRow() const { return export_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QAbstractButton* import_ = nullptr;
    QAbstractButton* export_ = nullptr;
};

// The welcome at the top of an empty workspace's item area: nothing is made yet, how values
// are kept, and the two ways on: the first secret and linking this computer to the account.
class V1FirstRunCard : public QWidget {
    Q_OBJECT

  public:
    // An absent `onLinkAccount` opens the settings on the account section.
    V1FirstRunCard(std::function<void()> onAddFirstSecret, std::function<void()> onLinkAccount,
                   QWidget* parent = nullptr);

    QAbstractButton* addFirstSecretButton() const { return add_; }
    QAbstractButton* linkAccountButton() const { return link_; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QAbstractButton* add_ = nullptr;
    QAbstractButton* link_ = nullptr;
    QLabel* body_ = nullptr;
};

}  // namespace quorvane::pages
