/*
 * Builds the sidebar's rows, action menus, section headers and page rows from painted buttons. A
 * SidebarRow holds its fields, and its button reads them at paint time, so a change goes through
 * setFields, which refreshes the accessible name, the menu and the pulse and then asks for a
 * repaint. The pulse is driven by a timer but measured by a clock, and runs only while the row is
 * visible in an active window. A SidebarPageRow works the same way through setState, which its
 * open and toggle callbacks do not call for it.
 */
#include "QuorvaneWindow/shell/SidebarRows.hpp"

#include <QEasingCurve>
#include <algorithm>
#include <cmath>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <QTimer>
#include <string>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/MotionWatch.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"

namespace quorvane::shell {

namespace sidebar_rows_detail {

// Plain digits without group separators, so 12000 reads "12000" both on screen and in spoken
// labels.
QString rowNumber(std::int64_t value) {
    return qText(std::to_string(value));
}

// sizeHint and paintEvent of the section header both use this font, so the measured width is that
// of the drawn text, letter spacing included.
QFont sectionFont() {
    QFont font = kit::systemFont(10, kit::V1::Weight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

// The row button: the status dot, the title cut to one line, the count. Everything is
// painted, so the row is exactly 28 points tall whatever its title.
class SidebarRowButton : public kit::CardButton {
  public:
    explicit SidebarRowButton(SidebarRow* row) : kit::CardButton(6, row), row_(row) {
        kit::focusRing(this, 6);
        setFixedHeight(SidebarRow::rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The small minimum below lets a narrow sidebar squeeze the row; the title is then cut with an
    // ellipsis.
    QSize sizeHint() const override { return {120, SidebarRow::rowHeight}; }
    QSize minimumSizeHint() const override { return {40, SidebarRow::rowHeight}; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        const SidebarRowFields& fields = row_->fields();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        if (fields.selected) {
            kit::fillSquircle(painter, bounds, 6, kit::white(0.08));
            // The accent bar stops 4 points short of the top and bottom, so it is 20 points tall
            // in a 28-point row.
            kit::fillSquircle(painter, QRectF(0, 4, 2, bounds.height() - 8), 1, kit::V::accent);
        }
        // `x` and `right` close in on the title from both sides. In a row 200 wide with a dot and
        // no count, the title runs from 8 + 6 + 8 = 22 to 200 - 8 - 8 = 184.
        qreal x = 8;
        if (fields.statusColor) {
            // The centre lies 11 points in, and ringArea repeats that number, so moving the dot
            // means changing both.
            const QPointF centre(x + 3, bounds.center().y());
            painter.setPen(Qt::NoPen);
            painter.setBrush(*fields.statusColor);
            painter.drawEllipse(centre, 3, 3);
            if (row_->drawsPulseRing()) {
                QColor ring = *fields.statusColor;
                // The ring's fade multiplies the colour's own alpha, so a translucent status
                // colour stays translucent in proportion.
                ring.setAlphaF(ring.alphaF() * row_->ringOpacity());
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(ring, 1.5));
                // At scale 1 the ring lies on the edge of the 3-point dot and grows outwards from
                // there.
                const qreal radius = 3 * row_->ringScale();
                painter.drawEllipse(centre, radius, radius);
            }
            x += 6 + 8;
        }
        qreal right = bounds.width() - 8;
        if (fields.count) {
            right = paintRowCount(painter, rowNumber(*fields.count), right, bounds.height());
        }
        right -= 8;
        const QFont titleFont = kit::V::meta.font();
        // A name is drawn as one run, in the order it is written.
        const QString title = QFontMetricsF(titleFont).elidedText(
            kit::oneRun(fields.title), Qt::ElideRight, std::max<qreal>(0, right - x));
        painter.setFont(titleFont);
        painter.setPen(fields.selected ? kit::V::text : kit::V::secondaryText);
        painter.drawText(QRectF(x, 0, std::max<qreal>(0, right - x), bounds.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        // Qt allows one active painter on a widget at a time, so this one ends before the base
        // class handler, which may open its own. What the base paints lands on top of the row.
        painter.end();
        kit::CardButton::paintEvent(event);
    }

  private:
    SidebarRow* row_;
};

// The page button: the page's symbol in an 18-point column, the title, and for the
// current page the accent bar (and, on the home page only, the white fill).
class SidebarPageButton : public kit::CardButton {
  public:
    SidebarPageButton(ShellPage page, SidebarPageRow* row)
        : kit::CardButton(6, row), page_(page), row_(row) {
        kit::focusRing(this, 6);
        setFixedHeight(SidebarPageRow::rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {160, SidebarPageRow::rowHeight}; }
    QSize minimumSizeHint() const override { return {60, SidebarPageRow::rowHeight}; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        const bool selected = row_->isSelected();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        if (selected && page_ == ShellPage::home) {
            kit::fillSquircle(painter, bounds, 6, kit::white(0.1));
        }
        if (selected) {
            // Every current page gets this bar, here inset by 6 points; the fill above belongs to
            // the home page alone.
            kit::fillSquircle(painter, QRectF(0, 6, 2, bounds.height() - 12), 1, kit::V::accent);
        }
        painter.setPen(kit::V::text);
        painter.setFont(desktop::Fonts::symbols(14));
        painter.drawText(QRectF(8, 0, 18, bounds.height()), Qt::AlignCenter,
                         desktop::symbolText(SidebarPages::symbol(page_)));
        const QFont titleFont = kit::systemFont(
            15, selected ? kit::V1::Weight::semibold : kit::V1::Weight::medium);
        // The symbol column ends at 26 and the title starts 8 points later, at 34. With 16 points
        // kept free on the right, a button 200 wide leaves 150 for the title.
        const qreal x = 8 + 18 + 8;
        const qreal width = std::max<qreal>(0, bounds.width() - x - 8 - 8);
        painter.setFont(titleFont);
        painter.drawText(QRectF(x, 0, width, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(titleFont).elidedText(SidebarPages::title(page_),
                                                             Qt::ElideRight, width));
        painter.end();
        kit::CardButton::paintEvent(event);
    }

  private:
    ShellPage page_;
    SidebarPageRow* row_;
};

// The chevron that shows or hides a page's nested items: right when hidden or when the
// page is not current, down on the current page while its items show.
class SidebarDisclosureButton : public QAbstractButton {
  public:
    explicit SidebarDisclosureButton(SidebarPageRow* row) : QAbstractButton(row), row_(row) {
        setFixedSize(28, SidebarPageRow::rowHeight);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(desktop::Fonts::symbols(10));
        QColor colour = kit::V::secondaryText;
        if (!isEnabled()) {
            colour.setAlphaF(0.5);
        }
        painter.setPen(colour);
        // Moves the origin to the middle of the button, so the rotation turns the chevron in place
        // and does not swing it out of view.
        painter.translate(rect().center() + QPointF(0.5, 0.5));
        if (SidebarPages::chevronPointsDown(row_->isSelected(), row_->isCollapsed())) {
            painter.rotate(90);
        }
        painter.drawText(QRectF(-10, -10, 20, 20), Qt::AlignCenter,
                         desktop::symbolText("chevron.right"));
        if (hasFocus()) {
            // The focus ring is given in the button's own coordinates, so the translation and
            // rotation must be undone first.
            painter.resetTransform();
            kit::strokeInside(painter, QRectF(rect()).adjusted(2, 7, -2, -7), 6, kit::V1::focus,
                              2);
        }
    }

  private:
    SidebarPageRow* row_;
};

}  // namespace sidebar_rows_detail

using sidebar_rows_detail::rowNumber;

// --- Action menu ------------------------------------------------------------------------

SidebarActionMenu::SidebarActionMenu(const QString& title, std::vector<SidebarMenuAction> actions,
                                     QWidget* parent)
    : QAbstractButton(parent), actions_(std::move(actions)) {
    setFixedSize(menuWidth, menuHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setTitle(title);
    connect(this, &QAbstractButton::clicked, this, &SidebarActionMenu::openMenu);
}

// The title is not drawn; it serves only the accessible name, beside an ellipsis that looks the
// same on every row.
void SidebarActionMenu::setTitle(const QString& title) {
    setAccessibleName(QStringLiteral("Actions for ") + title);
}

// Drops the provider as well, since actions() would otherwise replace this list at the next call.
void SidebarActionMenu::setActions(std::vector<SidebarMenuAction> actions) {
    provider_ = nullptr;
    actions_ = std::move(actions);
}

// While a provider is set, it takes precedence over any list given earlier. Setting an empty one
// leaves the last list in force.
void SidebarActionMenu::setActionsProvider(std::function<std::vector<SidebarMenuAction>()> provider) {
    provider_ = std::move(provider);
}

// With a provider, each call builds the list anew and overwrites actions_. The returned reference
// therefore shows the old items only until the next call, and should not be held across one.
const std::vector<SidebarMenuAction>& SidebarActionMenu::actions() const {
    if (provider_) {
        actions_ = provider_();
    }
    return actions_;
}

namespace sidebar_rows_detail {

// Builds the Qt menu recursively. An item with a submenu becomes a nested menu and its own `run`
// is not connected, which matches trigger() refusing such an item.
void fillMenu(QMenu* menu, const std::vector<SidebarMenuAction>& actions) {
    for (const SidebarMenuAction& item : actions) {
        if (item.divider) {
            menu->addSeparator();
            continue;
        }
        if (!item.submenu.empty()) {
            QMenu* inner = menu->addMenu(item.label);
            inner->setEnabled(item.enabled);
            fillMenu(inner, item.submenu);
            continue;
        }
        QAction* action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        if (item.destructive) {
            action->setProperty("destructive", true);
        }
        // The callback is copied into the connection, because a refresh may replace the action
        // list while the menu is open. With the menu as context, the connection ends when the menu
        // goes.
        QObject::connect(action, &QAction::triggered, menu, [run = item.run] {
            if (run) {
                run();
            }
        });
    }
}

// The enabled item at `path` (labels, outermost first) among `actions`.
const SidebarMenuAction* findAction(const std::vector<SidebarMenuAction>& actions,
                                    const QStringList& path) {
    // Descends one level per label: for the path "Move", "Up" it finds "Move" at the top and then
    // looks for "Up" in its submenu. A disabled item blocks everything below it, the first of two
    // equal labels wins, and an empty path finds nothing.
    const std::vector<SidebarMenuAction>* level = &actions;
    const SidebarMenuAction* found = nullptr;
    for (const QString& label : path) {
        found = nullptr;
        for (const SidebarMenuAction& item : *level) {
            if (!item.divider && item.label == label && item.enabled) {
                found = &item;
                break;
            }
        }
        if (found == nullptr) {
            return nullptr;
        }
        level = &found->submenu;
    }
    return found;
}

}  // namespace sidebar_rows_detail

QMenu* SidebarActionMenu::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    // Each opening makes a fresh menu that deletes itself on closing. If its parent goes first,
    // the menu goes with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    sidebar_rows_detail::fillMenu(menu, actions());
    return menu;
}

// Shorthand for a path of one label, so it reaches only top-level items.
bool SidebarActionMenu::trigger(const QString& label) const {
    return trigger(QStringList{label});
}

// Runs an item without showing a menu, through the same list makeMenu would use. Answers false for
// an item that is absent, disabled or only opens a submenu, and true for one found, even if it has
// nothing to run.
bool SidebarActionMenu::trigger(const QStringList& path) const {
    const SidebarMenuAction* item = sidebar_rows_detail::findAction(actions(), path);
    if (item == nullptr || !item->submenu.empty()) {
        return false;
    }
    if (item->run) {
        // The action may retire this menu's row; run a copy.
        const std::function<void()> run = item->run;
        run();
    }
    return true;
}

void SidebarActionMenu::openMenu() {
    // popup() returns at once, so the menu has to outlive this call; it opens from the button's
    // lower left corner.
    makeMenu(this)->popup(mapToGlobal(QPoint(0, height())));
}

void SidebarActionMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(desktop::Fonts::symbols(12));
    painter.setPen(kit::V::secondaryText);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, desktop::symbolText("ellipsis"));
    if (hasFocus()) {
        kit::strokeInside(painter, QRectF(rect()).adjusted(0, 2, 0, -2), 6, kit::V1::focus, 2);
    }
}

// --- Rows -------------------------------------------------------------------------------

QString spokenCount(std::int64_t count, const CountNoun& noun) {
    // Only 1 takes the singular: "1 grant", but "0 grants" and "5 grants".
    return rowNumber(count) + QLatin1Char(' ') + (count == 1 ? noun.one : noun.many);
}

// Returns the left edge of the number so the caller knows where the title must end: with `right`
// at 192 and text 12 wide it answers 180. It leaves the painter's font and pen changed, so the
// caller sets its own afterwards.
qreal paintRowCount(QPainter& painter, const QString& text, qreal right, qreal height) {
    const QFont countFont = kit::systemFont(10);
    const qreal width = QFontMetricsF(countFont).horizontalAdvance(text);
    painter.setFont(countFont);
    painter.setPen(kit::V::secondaryText);
    painter.drawText(QRectF(right - width, 0, width, height), Qt::AlignRight | Qt::AlignVCenter,
                     text);
    return right - width;
}

// Joins the parts that are present. A row titled "Active grants" with 2 grants and no subtitle or
// status label reads "Active grants, 2 grants".
QString SidebarRowFields::accessibilityText() const {
    QStringList parts{title};
    if (subtitle) {
        parts.append(*subtitle);
    }
    if (count) {
        parts.append(spokenCount(*count, countNoun));
    }
    if (statusLabel) {
        parts.append(*statusLabel);
    }
    return parts.join(QStringLiteral(", "));
}

// Built from the spoken text, so it changes whenever the count or status label does; applyFields
// renames the button to match.
QString SidebarRowFields::focusIdentifier() const {
    return QStringLiteral("sidebar.") + accessibilityText();
}

SidebarRow::SidebarRow(SidebarRowFields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The button takes all the stretch, and applyFields later appends the ellipsis menu after it,
    // which puts the menu at the right end.
    button_ = new sidebar_rows_detail::SidebarRowButton(this);
    row->addWidget(button_, 1);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // The action may rebuild the section and retire this row; hold the action itself.
        const auto action = fields_.action;
        if (action) {
            action();
        }
    });
    button_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { openContextMenu(at); });
    // The button and this timer must exist before applyFields runs at the end, because it uses
    // both.
    ringFrames_ = new QTimer(this);
    ringFrames_->setInterval(pulseFrameMilliseconds);
    // A coarse timer is enough because the phase comes from ringClock_ and not from the number of
    // ticks. A late tick makes the ring jump ahead, not run slower.
    ringFrames_->setTimerType(Qt::CoarseTimer);
    kit::motion::watch(ringFrames_);
    connect(ringFrames_, &QTimer::timeout, this, [this] { advancePulse(); });
    ringEasing_ = QEasingCurve(QEasingCurve::BezierSpline);
    // An ease-out curve: the ring grows quickly at first and slows towards its full size.
    ringEasing_.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyFields();
}

void SidebarRow::setFields(SidebarRowFields fields) {
    fields_ = std::move(fields);
    applyFields();
}

// Brings everything derived from fields_ up to date. It runs at construction and on each refresh
// of a kept row, so each step has to work when repeated.
void SidebarRow::applyFields() {
    // Read again on each refresh and kept for painting, so a changed setting takes effect when the
    // fields are next set.
    reduceMotion_ = desktop::ReduceMotion::enabled();
    const QString spoken = fields_.accessibilityText();
    // The focus helper is installed once per row. Later refreshes only rename the button, since
    // the identifier follows the spoken text.
    if (!scrollWatched_) {
        kit::scrollsIntoViewWhenFocused(button_, fields_.focusIdentifier());
        scrollWatched_ = true;
    } else {
        button_->setObjectName(fields_.focusIdentifier());
    }
    button_->setAccessibleName(spoken);
    kit::accessibility::markChoice(button_, fields_.selected);
    if (fields_.showsActions) {
        std::vector<SidebarMenuAction> actions{
            {QStringLiteral("Open ") + fields_.title, true, [this] {
                 // Reads fields_ when chosen, so the item runs the row's current action. The local
                 // copy keeps that action alive if running it retires the row.
                 const auto action = fields_.action;
                 if (action) {
                     action();
                 }
             }}};
        if (menu_ == nullptr) {
            menu_ = new SidebarActionMenu(fields_.title, std::move(actions), this);
            static_cast<QHBoxLayout*>(layout())->addWidget(menu_);
        } else {
            menu_->setTitle(fields_.title);
            menu_->setActions(std::move(actions));
        }
    } else if (menu_ != nullptr) {
        // The pointer is cleared because openContextMenu uses it to tell whether the row has a
        // menu at all.
        delete menu_;
        menu_ = nullptr;
    }
    const bool pulsing = fields_.statusColor.has_value() && fields_.statusPulses;
    // A row that is not visible yet gets this flag from showEvent instead.
    if (isVisible() && pulsing) {
        pulse_ = true;
    }
    if (!drawsPulseRing()) {
        stopPulse();
    } else if (pulsing && !pulsingFields_) {
        startPulse();
    }
    pulsingFields_ = pulsing;
    button_->update();
}

bool SidebarRow::drawsPulseRing() const {
    return fields_.statusColor.has_value() && fields_.statusPulses && !reduceMotion_;
}

// Position within the current run, from 0 up to 1 after easing. The remainder makes each run start
// over: two and a quarter runs in, the curve is read at 0.25. With the timer stopped the phase is
// 0, which draws the ring at rest.
qreal SidebarRow::ringPhase() const {
    if (!pulseRunning()) {
        return 0;
    }
    const qint64 elapsed = ringClock_.elapsed() % pulseMilliseconds;
    return ringEasing_.valueForProgress(static_cast<qreal>(elapsed) / pulseMilliseconds);
}

qreal SidebarRow::ringScale() const {
    if (!pulse_) {
        return 1;
    }
    // Goes from 1 at phase 0 to pulseScale at phase 1.
    return 1 + (pulseScale - 1) * ringPhase();
}

qreal SidebarRow::ringOpacity() const {
    if (!pulse_) {
        return 0.9;
    }
    // Fades as the ring grows: 0.9 at rest, 0.45 at half phase and 0 at the end. At phase 0 this
    // equals the value above, so a stopped ring looks like one that never ran.
    return 0.9 * (1 - ringPhase());
}

bool SidebarRow::pulseRunning() const { return ringFrames_->isActive(); }

QRect SidebarRow::ringArea() const {
    // The dot's centre is 11 points in and halfway down; the widest ring, its stroke and
    // the antialiased edge stay within 10 points of it.
    const int reach = static_cast<int>(std::ceil(3 * pulseScale + 0.75 + 1));
    const QPoint centre(11, button_->height() / 2);
    // The extra 1 is the centre pixel itself. With a reach of 10 in a 28-point button, the area
    // starts at (1, 4) and is 21 wide and tall.
    return QRect(centre - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1));
}

// Can be called from any change that might allow a pulse, as it checks every condition itself. A
// ring already running keeps its clock; otherwise the count of runs begins again from zero.
void SidebarRow::startPulse() {
    if (!drawsPulseRing() || !pulse_ || !isVisible() || !isActiveWindow()) {
        return;
    }
    if (!ringFrames_->isActive()) {
        ringClock_.start();
        ringFrames_->start();
    }
}

void SidebarRow::stopPulse() {
    if (ringFrames_->isActive()) {
        ringFrames_->stop();
        // One last repaint puts the ring back to its resting size. Without it, the last frame
        // drawn would stay on screen.
        button_->update(ringArea());
    }
}

void SidebarRow::advancePulse() {
    // Stops once all runs are over, so a row left pulsing does not keep waking the application. If
    // pulseRuns were 3, the ring would come to rest at the first tick after three full periods.
    // The product is computed in 64 bits to match the clock.
    if (ringClock_.elapsed() >= qint64{pulseRuns} * pulseMilliseconds) {
        stopPulse();
        return;
    }
    button_->update(ringArea());
}

void SidebarRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fields_.statusColor && fields_.statusPulses) {
        // Set before startPulse, which does nothing without it. If the window is not active yet,
        // the WindowActivate event starts the ring later.
        pulse_ = true;
    }
    startPulse();
}

void SidebarRow::hideEvent(QHideEvent* event) {
    // A hidden row needs no frames, so the timer stops; being shown again starts a full set of
    // runs.
    stopPulse();
    QWidget::hideEvent(event);
}

bool SidebarRow::event(QEvent* event) {
    // Qt tells a window's children of its activation with these two events alone (the
    // window itself also hears ActivationChange), so a row inside the window listens here.
    if (event->type() == QEvent::WindowActivate) {
        startPulse();
    } else if (event->type() == QEvent::WindowDeactivate) {
        stopPulse();
    }
    return QWidget::event(event);
}

void SidebarRow::openContextMenu(const QPoint& at) {
    // A row without showsActions has no menu, so a right click does nothing. The point arrives in
    // the button's coordinates, hence the mapping through the button. The popup is parented to the
    // row, so it does not depend on menu_ staying alive.
    if (menu_ != nullptr) {
        menu_->makeMenu(this)->popup(button_->mapToGlobal(at));
    }
}

// --- Sections ---------------------------------------------------------------------------

SidebarSectionHeader::SidebarSectionHeader(const QString& title, std::optional<std::int64_t> count,
                                           QWidget* parent)
    : QLabel(parent), title_(title), count_(count) {
    // Keeps the label from treating a title that looks like markup as rich text.
    setTextFormat(Qt::PlainText);
    setText(drawnTitle());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    kit::accessibility::mark(this, kit::accessibility::Mark::Element);
    // Speaks the title as written, not the upper-case form that is drawn.
    setAccessibleName(spokenLabel(title_, count_));
}

void SidebarSectionHeader::setCount(std::optional<std::int64_t> count) {
    // An absent count and a count of 0 are different values here: the first draws nothing, the
    // second draws "0".
    if (count == count_) {
        return;
    }
    count_ = count;
    setAccessibleName(spokenLabel(title_, count_));
    update();
}

QString SidebarSectionHeader::drawnTitle() const { return kit::upperCased(title_); }

QString SidebarSectionHeader::spokenLabel(const QString& title, std::optional<std::int64_t> count) {
    // "Grants" with a count of 2 is spoken as "Grants, 2", and without a count as just "Grants".
    return count ? title + QStringLiteral(", ") + rowNumber(*count) : title;
}

QSize SidebarSectionHeader::sizeHint() const {
    const QFontMetricsF metrics(sidebar_rows_detail::sectionFont());
    // The 16 covers the 8-point insets that paintEvent leaves on each side, and 24 more are added.
    // Text 70.2 wide gives 71 + 16 + 24 = 111.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(drawnTitle()))) + 16 + 24,
            static_cast<int>(std::ceil(metrics.height()))};
}

QSize SidebarSectionHeader::minimumSizeHint() const { return {40, sizeHint().height()}; }

// Replaces QLabel's own drawing. The count is placed first at the right edge and the title gets
// what remains: in a header 200 wide with a count 12 wide, the count starts at 180 and the title
// runs from 8 to 172.
void SidebarSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF inner = QRectF(rect()).adjusted(8, 0, -8, 0);
    painter.setPen(kit::V::secondaryText);
    qreal right = inner.right();
    if (count_) {
        const QFont countFont = kit::systemFont(10, kit::V1::Weight::semibold);
        const QString text = rowNumber(*count_);
        const qreal width = QFontMetricsF(countFont).horizontalAdvance(text);
        painter.setFont(countFont);
        painter.drawText(QRectF(right - width, inner.top(), width, inner.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
        right -= width + 8;
    }
    const QFont titleFont = sidebar_rows_detail::sectionFont();
    painter.setFont(titleFont);
    const QRectF titleBounds(inner.left(), inner.top(), std::max<qreal>(0, right - inner.left()),
                             inner.height());
    painter.drawText(titleBounds, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(drawnTitle(), Qt::ElideRight,
                                                         titleBounds.width()));
}

SidebarSection::SidebarSection(const QString& title, std::optional<std::int64_t> count,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    header_ = new SidebarSectionHeader(title, count, this);
    column->addWidget(header_);
    // Rows go in a layout of their own, so they sit flush with each other while the outer column
    // keeps 4 points below the header.
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    column->addLayout(content_);
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// --- Page rows --------------------------------------------------------------------------

namespace SidebarPages {

// The switch has no default, so compilers that warn about unhandled enumerators can point here
// when a page is added. The return after it covers a value outside the enumeration.
QString title(ShellPage page) {
    switch (page) {
        case ShellPage::home:
            return QStringLiteral("Home");
        case ShellPage::services:
            return QStringLiteral("Services");
        case ShellPage::projects:
            return QStringLiteral("Projects");
        case ShellPage::vault:
            return QStringLiteral("Vaults");
        case ShellPage::agents:
            return QStringLiteral("Agents");
    }
    return QStringLiteral("Home");
}

std::string_view symbol(ShellPage page) {
    switch (page) {
        case ShellPage::home:
            return "house";
        case ShellPage::services:
            return "square.grid.2x2";
        case ShellPage::projects:
            return "folder";
        case ShellPage::vault:
            return "lock";
        case ShellPage::agents:
            return "sparkles";
    }
    return "house";
}

QString buttonLabel(ShellPage page) { return title(page) + QStringLiteral(" page"); }

// The constructor of SidebarPageRow makes a chevron only where this is true, so the home row has
// none and its toggle callback goes unused.
bool hasDisclosure(ShellPage page) { return page != ShellPage::home; }

QString disclosureLabel(ShellPage page, bool collapsed) {
    return (collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) + title(page);
}

// Down only for the current page with its items showing. On any other page it points right,
// whatever `collapsed` says.
bool chevronPointsDown(bool selected, bool collapsed) { return selected && !collapsed; }

QString focusIdentifier(ShellPage page) {
    return QStringLiteral("page.") + qText(rawValue(page));
}

QString itemsLabel(ShellPage page) { return title(page) + QStringLiteral(" items"); }

}  // namespace SidebarPages

SidebarPageRow::SidebarPageRow(ShellPage page, std::function<void()> open,
                               std::function<void()> toggle, QWidget* parent)
    : QWidget(parent), page_(page) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pageButton_ = new sidebar_rows_detail::SidebarPageButton(page, this);
    kit::scrollsIntoViewWhenFocused(pageButton_, SidebarPages::focusIdentifier(page));
    pageButton_->setAccessibleName(SidebarPages::buttonLabel(page));
    pageButton_->setAccessibleDescription(qText(SidebarPages::buttonHint));
    row->addWidget(pageButton_, 1);
    // The callback is fixed for the life of the row. Clicking does not mark the row as current;
    // that waits for a setState call.
    connect(pageButton_, &QAbstractButton::clicked, this, [open = std::move(open)] {
        if (open) {
            open();
        }
    });
    if (SidebarPages::hasDisclosure(page)) {
        disclosure_ = new sidebar_rows_detail::SidebarDisclosureButton(this);
        disclosure_->setObjectName(QStringLiteral("disclosure.") + qText(rawValue(page)));
        disclosure_->setAccessibleDescription(qText(SidebarPages::disclosureHint));
        row->addWidget(disclosure_);
        connect(disclosure_, &QAbstractButton::clicked, this, [toggle = std::move(toggle)] {
            if (toggle) {
                toggle();
            }
        });
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes last because setState works on the buttons made above. It also gives the chevron its
    // first accessible name and leaves it disabled.
    setState(false, false);
}

// Stores both flags for the buttons to read when they paint, then refreshes names and choice
// marks.
void SidebarPageRow::setState(bool selected, bool collapsed) {
    selected_ = selected;
    collapsed_ = collapsed;
    kit::accessibility::markChoice(pageButton_, selected);
    // Null on the home row.
    if (disclosure_ != nullptr) {
        // Nested items can be shown or hidden only on the current page, so elsewhere the chevron
        // is disabled and drawn at half strength.
        disclosure_->setEnabled(selected);
        disclosure_->setAccessibleName(SidebarPages::disclosureLabel(page_, collapsed));
        disclosure_->update();
    }
    pageButton_->update();
}

}  // namespace quorvane::shell
