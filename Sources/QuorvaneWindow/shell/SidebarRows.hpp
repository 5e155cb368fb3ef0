#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"

class QMenu;
class QTimer;
class QVBoxLayout;

// The blocks the main window's sidebar is made of: a titled section, a clickable row with
// its count, status dot and action menu, and the row of each page with its disclosure
// control. They know no model; every text and action comes from the sidebar.
class QPainter;

namespace quorvane::shell {

// One item of a sidebar action menu. Items whose condition does not hold are left out by
// the caller; a disabled item is drawn and cannot be chosen.
struct SidebarMenuAction {
    QString label;
    bool enabled = true;
    std::function<void()> run;
    // A separator line in place of an item; its label and action are unused.
    bool divider = false;
    // An item that destroys what it names; the menu keeps it apart by its label alone, as
    // the desktop's menus have no destructive role.
    bool destructive = false;
    // A submenu under the label in place of an action.
    std::vector<SidebarMenuAction> submenu = {};

    static SidebarMenuAction separator() { return {{}, true, {}, true, false}; }
};

// The trailing ellipsis button of a sidebar row: a borderless 24 by 28 button that opens
// the row's actions, read as "Actions for " and the row's title. The same actions open as
// the row's context menu.
class SidebarActionMenu : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int menuWidth = 24;
    static constexpr int menuHeight = 28;

    SidebarActionMenu(const QString& title, std::vector<SidebarMenuAction> actions,
                      QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setActions(std::vector<SidebarMenuAction> actions);
    // Builds the actions afresh each time they are read (the menu opened, an item
    // triggered), for a row whose items follow a document that changes under it.
    void setActionsProvider(std::function<std::vector<SidebarMenuAction>()> provider);
    const std::vector<SidebarMenuAction>& actions() const;
    // The menu of the actions, owned by `parent`; it deletes itself once closed.
    QMenu* makeMenu(QWidget* parent) const;
    // Runs the enabled action labelled `label`, as choosing it in the menu does; false when
    // there is none.
    bool trigger(const QString& label) const;
    // The same for an item inside submenus: the labels from the outermost menu down.
    bool trigger(const QStringList& path) const;

    QSize sizeHint() const override { return {menuWidth, menuHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void openMenu();
    mutable std::vector<SidebarMenuAction> actions_;
    std::function<std::vector<SidebarMenuAction>()> provider_;
};

// What a row's count counts, as read to a screen reader: a services category counts
// services, the activity row audit events, the pending row requests.
struct CountNoun {
    QString one = QStringLiteral("service");
    QString many = QStringLiteral("services");
};

// What one sidebar row shows and does.
struct SidebarRowFields {
    QString title;
    // Adds the action menu, holding "Open " and the title, at the trailing edge.
    bool showsActions = false;
    // Never drawn: the second part of what the row is read as.
    std::optional<QString> subtitle;
    // Drawn at the trailing edge; read as a number of what `countNoun` names.
    std::optional<std::int64_t> count;
    CountNoun countNoun;
    bool selected = false;
    // The status dot's colour; none draws no dot.
    std::optional<QColor> statusColor;
    // The dot pulses, unless the desktop asks for reduced motion.
    bool statusPulses = false;
    // Never drawn: the last part of what the row is read as.
    std::optional<QString> statusLabel;
    std::function<void()> action;

    // The title, the subtitle, the count with its noun and the status label, those
    // present, joined by ", ". A present but empty part still takes its place.
    QString accessibilityText() const;
    // What the row is found and scrolled into view by: "sidebar." and the spoken text.
    QString focusIdentifier() const;
};

// The row's count as spoken: "1 " and the singular, otherwise the number and the plural.
QString spokenCount(std::int64_t count, const CountNoun& noun);

// Draws a row's count `text` in the 10-point secondary text, ending at `right` and centred in
// the row's `height`, and returns where the row's content must end before it.
qreal paintRowCount(QPainter& painter, const QString& text, qreal right, qreal height);

// A sidebar row: the row button (28 points tall, the full width) and, when the row shows
// actions, the action menu after it. The button is read as the row's accessibility text
// and carries the selected state when the row is selected.
class SidebarRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int rowHeight = 28;
    static constexpr int pulseMilliseconds = 1300;
    static constexpr qreal pulseScale = 2.6;
    // A pulse draws the eye and then rests: it runs this many times each time the row is
    // shown, starts pulsing or its window becomes active, and stops while the window is
    // hidden or inactive. A ring that grew forever kept the window painting 60 times a
    // second for as long as a connection needed attention, and three rings on every page
    // switch kept it busy for four seconds after each: one ring is enough to be seen.
    static constexpr int pulseRuns = 1;
    // Each frame of a running pulse repaints only the ring's square, at this interval: a
    // ring of a few points needs no more frames to look smooth.
    static constexpr int pulseFrameMilliseconds = 40;

    explicit SidebarRow(SidebarRowFields fields, QWidget* parent = nullptr);

    // Shows new fields in place; the row keeps its focus, and its pulse phase while it
    // still pulses.
    void setFields(SidebarRowFields fields);
    const SidebarRowFields& fields() const { return fields_; }

    QAbstractButton* button() const { return button_; }
    // Null when the row shows no actions.
    SidebarActionMenu* actionMenu() const { return menu_; }
    // Whether the pulse ring is drawn over the dot: a dot that pulses while motion is not
    // reduced.
    bool drawsPulseRing() const;
    // Set once a pulsing dot was first shown, never cleared.
    bool pulse() const { return pulse_; }
    // The ring's scale and opacity now (1 and 0.9 before the pulse starts and while it
    // rests).
    qreal ringScale() const;
    qreal ringOpacity() const;
    // Whether the ring is moving now.
    bool pulseRunning() const;
    // The square of the row button that the ring can reach, in the button's coordinates.
    QRect ringArea() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void applyFields();
    // Starts a bounded run of the pulse where the ring is drawn, shown and in the active
    // window; otherwise lets the ring rest.
    void startPulse();
    void stopPulse();
    void advancePulse();
    // The eased phase of the running pulse, 0 at rest.
    qreal ringPhase() const;
    void openContextMenu(const QPoint& at);

    SidebarRowFields fields_;
    QAbstractButton* button_ = nullptr;
    SidebarActionMenu* menu_ = nullptr;
    QTimer* ringFrames_ = nullptr;
    QElapsedTimer ringClock_;
    QEasingCurve ringEasing_;
    bool reduceMotion_ = false;
    // Whether the last fields asked for a pulsing dot: only a change to pulsing starts a
    // run, so the refreshes of a poll do not keep the ring moving.
    bool pulsingFields_ = false;
    bool pulse_ = false;
    bool scrollWatched_ = false;
};

// The header line of a section: the title upper-cased in small semibold capitals, tracked
// out, and the count at the trailing edge. Read as one element: the title as written, and
// ", " and the count when there is one.
class SidebarSectionHeader : public QLabel {
    Q_OBJECT
  public:
    SidebarSectionHeader(const QString& title, std::optional<std::int64_t> count,
                         QWidget* parent = nullptr);
    void setCount(std::optional<std::int64_t> count);
    const QString& title() const { return title_; }
    std::optional<std::int64_t> count() const { return count_; }
    QString drawnTitle() const;
    static QString spokenLabel(const QString& title, std::optional<std::int64_t> count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString title_;
    std::optional<std::int64_t> count_;
};

// A titled group of sidebar content: the header, then the content 4 points below it.
class SidebarSection : public QWidget {
    Q_OBJECT
  public:
    SidebarSection(const QString& title, std::optional<std::int64_t> count,
                   QWidget* parent = nullptr);

    SidebarSectionHeader* header() const { return header_; }
    void setCount(std::optional<std::int64_t> count) { header_->setCount(count); }
    // Where the section's rows go, under the header.
    QVBoxLayout* contentLayout() const { return content_; }

  private:
    SidebarSectionHeader* header_;
    QVBoxLayout* content_;
};

// What each page's row shows.
namespace SidebarPages {
// "Home", "Services", "Projects", "Vaults", "Agents".
QString title(ShellPage page);
// The system symbol: "house", "square.grid.2x2", "folder", "lock", "sparkles".
std::string_view symbol(ShellPage page);
// The page button's spoken label: the title and " page".
QString buttonLabel(ShellPage page);
inline constexpr std::string_view buttonHint = "Open the default landing page";
// Every page but home has a disclosure control.
bool hasDisclosure(ShellPage page);
// "Expand " and the title while the page is collapsed, "Collapse " and the title otherwise.
QString disclosureLabel(ShellPage page, bool collapsed);
inline constexpr std::string_view disclosureHint =
    "Show or hide sidebar items without changing the current page";
// The chevron points down only on the current page while it is expanded.
bool chevronPointsDown(bool selected, bool collapsed);
// "page." and the page's raw value.
QString focusIdentifier(ShellPage page);
// The page's nested items as one container: the title and " items".
QString itemsLabel(ShellPage page);
}  // namespace SidebarPages

// The row of one page: the page button (symbol, title; 38 points tall) and, for every page
// but home, the disclosure button that shows or hides the page's nested items. Only the
// current page's disclosure button is enabled.
class SidebarPageRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int rowHeight = 38;

    // `open` runs for a click on the page button, `toggle` for one on the disclosure button.
    SidebarPageRow(ShellPage page, std::function<void()> open, std::function<void()> toggle,
                   QWidget* parent = nullptr);

    void setState(bool selected, bool collapsed);
    ShellPage page() const { return page_; }
    bool isSelected() const { return selected_; }
    bool isCollapsed() const { return collapsed_; }
    QAbstractButton* pageButton() const { return pageButton_; }
    // Null for home.
    QAbstractButton* disclosureButton() const { return disclosure_; }

  private:
    ShellPage page_;
    bool selected_ = false;
    bool collapsed_ = false;
    QAbstractButton* pageButton_ = nullptr;
    QAbstractButton* disclosure_ = nullptr;
};

}  // namespace quorvane::shell
