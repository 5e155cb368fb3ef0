#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/shell/GrantSecretLocks.hpp"
#include "QuorvaneWindow/shell/SidebarActivity.hpp"
#include "QuorvaneWindow/shell/SidebarRows.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"

class QAbstractButton;
class QLineEdit;
class QScrollArea;

namespace quorvane {
class RailFooterBar;
class SheetHost;
}  // namespace quorvane

namespace quorvane::shell {

class ContentView;
struct ContentInputs;

// What a section built elsewhere is given when the sidebar places it.
struct SidebarSlotContext {
    WindowState* window = nullptr;
    WorkspaceModel* model = nullptr;
    ServicesNavigation* nav = nullptr;
    desktop::NotificationBus* bus = nullptr;
    // Placed as the nested items of its page in the stacked layout (true), or as the
    // content of its mode in the tabbed list (false).
    bool stacked = false;
};

// Builds one section of the sidebar under `parent`; the section follows the window and
// the model by itself from then on. It is built again whenever the sidebar moves to its
// page or mode.
using SidebarSlot = std::function<QWidget*(const SidebarSlotContext& context, QWidget* parent)>;

// What the sidebar is made of. None of the pointers is owned; each must outlive the
// sidebar. The window, the defaults, the model, the navigation and the bus are required.
struct SidebarInputs {
    WindowState* window = nullptr;
    // Where the presentation ("quorvane.presentation") is read, at every change.
    desktop::Defaults* defaults = nullptr;
    WorkspaceModel* model = nullptr;
    ServicesNavigation* nav = nullptr;
    // Absent: the footer reads no account and signs nothing out.
    AccountSettingsModel* account = nullptr;
    desktop::NotificationBus* bus = nullptr;
    // The grant-secret lock handlers registered now, read at each click of the lock.
    std::function<std::vector<GrantSecretLocks::Handler>()> lockHandlers;
    // Shown over the compact layout's scrim rather than docked beside the page.
    bool overlay = false;
    // The sections other areas build; an absent one leaves its place empty.
    SidebarSlot servicesSections;
    SidebarSlot projectsSection;
    SidebarSlot vaultSection;
    // Where the footer's sign-out confirmation is shown; absent: over the sidebar's window.
    SheetHost* sheets = nullptr;
    // The time the activity projection is built at; absent: the system clock.
    std::function<Date()> now;
    // Runs the footer's account read once the window's first frame is drawn, the footer
    // showing its loading state until then; absent: the read starts when the footer shows.
    std::function<void(std::function<void()> work)> afterFirstPaint;
};

// The main window's left column, 260 points wide with its right corners rounded: the
// title, then either the mode switcher and the current mode's sections in one scrolling
// list (the tabbed layout), or all five page rows with the current page's nested items
// framed between them (the stacked layout, presentation "b"); the search field, the
// Activity & Approvals section and the footer in both. It follows the window's state and
// the workspace model, and moves the window only through its routing operations.
class Sidebar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int sidebarWidth = 260;
    static constexpr qreal cornerRadius = 26;

    Sidebar(SidebarInputs inputs, QWidget* parent = nullptr);
    ~Sidebar() override;

    // The inputs of a sidebar of `content`'s window; the slots are left for the caller.
    static SidebarInputs inputsFrom(ContentView& content, bool overlay);
    // What a content builds its sidebars with (ContentInputs::makeSidebar): the content's
    // window and inputs, the sections built so far in their slots, the footer's
    // confirmations on the content's own sheet layer so they queue with the window's other
    // sheets.
    static QWidget* make(ContentView& content, QWidget* parent, bool overlay);

    ShellPresentation presentation() const;
    bool isOverlay() const { return inputs_.overlay; }

    // The height of the stacked layout's nested block, for a page stack `readerHeight`
    // tall and the regions' measured heights: what the other regions and the current
    // block's margin leave, never below 0, and no more than the nested items need. A
    // region not measured yet counts as "top" 0, "heading" 38, "nested" 1, "bottom" 0.
    static int nestedBlockHeight(int readerHeight, const std::map<std::string, int>& heights);
    static int measured(const std::map<std::string, int>& heights, const std::string& name);

    // The regions' heights measured in the last layout of the page stack (empty in the
    // tabbed layout and before the first layout).
    const std::map<std::string, int>& sidebarHeights() const { return heights_; }

    QLineEdit* searchField() const { return search_; }
    QWidget* searchBox() const;
    // The tabbed layout's switcher, or null.
    QWidget* modeSwitcher() const { return modeSwitcher_; }
    QAbstractButton* modeButton(AppMode mode) const;
    RailFooterBar* footer() const { return footer_; }
    // The stacked layout's row of `page`, or null.
    SidebarPageRow* pageRow(ShellPage page) const;
    // The stacked layout's nested block, or null when the current page shows none.
    QScrollArea* nestedBlock() const { return nested_; }
    // The tabbed layout's scrolling list, or null.
    QScrollArea* list() const { return list_; }
    SidebarKeyedSection* activitySection() const { return activity_; }
    // The agents section while the Agents page shows its nested items, or null.
    SidebarSectionColumn* agentsSection() const { return agents_; }
    // The slot widget placed now (the services, projects or vault section), or null.
    QWidget* slotWidget() const { return slot_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Shape {
        ShellPresentation presentation = ShellPresentation::a;
        AppMode mode = AppMode::projects;
        ShellPage page = ShellPage::home;
        std::set<ShellPage> collapsed;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    Shape currentShape() const;
    void windowChanged();
    void rebuild();
    // Builds again only what lies below the search field.
    void rebuildMiddle();
    QWidget* buildMiddle();
    // Lets go of the widgets below the search field, which are being retired.
    void forgetMiddle();
    QWidget* buildTitleBlock(bool withSwitcher);
    QWidget* buildSearchBlock();
    QWidget* buildTabbedMiddle(AppMode mode);
    QWidget* buildPageStack(ShellPage page, bool collapsed);
    QWidget* buildSlot(ShellPage page, bool stacked, QWidget* parent);
    void refreshSections();
    void refreshModeSwitcher();
    void scheduleMeasure();
    void measure();
    void updateFooterAccount();
    SidebarSectionActions sectionActions() const;
    ActivityProjection activityProjection() const;

    SidebarInputs inputs_;
    Shape shape_;
    QWidget* host_ = nullptr;
    QWidget* body_ = nullptr;
    // What lies below the search field, and the presentation the body was built for.
    QWidget* middle_ = nullptr;
    std::optional<ShellPresentation> builtPresentation_;
    QLineEdit* search_ = nullptr;
    QWidget* modeSwitcher_ = nullptr;
    std::vector<QAbstractButton*> modeButtons_;
    RailFooterBar* footer_ = nullptr;
    std::vector<SidebarPageRow*> pageRows_;
    QWidget* pageStack_ = nullptr;
    QWidget* above_ = nullptr;
    QWidget* below_ = nullptr;
    SidebarPageRow* heading_ = nullptr;
    QWidget* nestedContent_ = nullptr;
    QScrollArea* nested_ = nullptr;
    QScrollArea* list_ = nullptr;
    SidebarKeyedSection* activity_ = nullptr;
    SidebarSectionColumn* agents_ = nullptr;
    QWidget* slot_ = nullptr;
    std::map<std::string, int> heights_;
    bool measureQueued_ = false;
};

}  // namespace quorvane::shell
