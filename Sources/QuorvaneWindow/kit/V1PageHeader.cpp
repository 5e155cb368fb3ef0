/*
 * Lays out a page's command bar by hand: a leading group, a search field and a group of actions,
 * placed by one geometry function from the bar's width and the groups' widths. The header has no
 * layout of its own, so everything that changes a width has to end in relayout(). The navigation
 * button comes from outside: a window stores its toggle in a small object under a root widget,
 * existing headers are told at once, and later ones look up through their parents when they are
 * reparented or shown. The search field reports typing, focus and submission to its owner.
 */
#include "QuorvaneWindow/kit/V1PageHeader.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string>

#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::kit {

namespace pageheader {

// The minimum width, the size hint and the geometry are all computed from these margins and gaps.
// A new gap has to go into each of those sums, or the bar's minimum no longer matches what is
// placed in it.
constexpr qreal barSideMargin = 20;
constexpr qreal groupGap = 24;
constexpr qreal leadingGap = 12;
constexpr qreal actionsGap = 8;
constexpr int navigationButtonEdge = 36;
constexpr qreal navigationRadius = 10;

QChar glyphFor(const QString& symbol) {
    // The cast keeps 16 bits, so a symbol's code has to fit a single UTF-16 unit.
    return QChar(static_cast<char16_t>(desktop::Symbols::glyph(utf8(symbol))));
}

QFont symbolFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font{qText(desktop::Symbols::fontFamily)};
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The hint names the binding the window installs for its search command; the design's
// text is the Command-key one.
QString shortcutText() {
    const std::string_view text = PlatformWording::text("Page header", "\u2318K");
    return qText(text);
}

// The navigation button's face: the drawer symbol on the raised surface with a strong
// border. The button around it gives the pressed look and the hit shape.
class NavigationFace : public QWidget {
  public:
    explicit NavigationFace(QWidget* parent) : QWidget(parent) {
        // The face covers the whole button, so without this it would receive the clicks meant for
        // the button beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::mark(this, accessibility::Mark::Hidden);
        setFixedSize(navigationButtonEdge, navigationButtonEdge);
    }
    void setSymbol(const QString& symbol) {
        symbol_ = symbol;
        // A dynamic property can be read by name through a plain QObject pointer, without knowing
        // this class, which is local to this source.
        setProperty("symbol", symbol);
        update();
    }
    QString symbol() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const QRectF bounds(rect());
        fillSquircle(painter, bounds, navigationRadius, V1::surfaceRaised);
        strokeInside(painter, bounds, navigationRadius, V1::borderStrong);
        painter.setFont(symbolFont(14));
        painter.setPen(V1::text);
        painter.drawText(bounds, Qt::AlignCenter, QString(glyphFor(symbol_)));
    }

  private:
    QString symbol_;
};

class NavigationButton : public CardButton {
  public:
    explicit NavigationButton(QWidget* parent) : CardButton(navigationRadius, parent) {
        setObjectName(QStringLiteral("navigation-toggle"));
        setFixedSize(navigationButtonEdge, navigationButtonEdge);
        focusRing(this, navigationRadius);
        face_ = new NavigationFace(this);
        contentLayout()->addWidget(face_);
    }
    // This overload hides QWidget::show(). The header therefore calls the plain one through its
    // own navigation_ pointer and reaches this one through a cast.
    void show(const CompactNavigationToggle& toggle) {
        face_->setSymbol(toggle.isOpen ? QStringLiteral("xmark")
                                       : QStringLiteral("line.3.horizontal"));
        setProperty("symbol", face_->symbol());
        setAccessibleName(toggle.isOpen ? QStringLiteral("Hide navigation")
                                        : QStringLiteral("Show navigation"));
    }

  private:
    NavigationFace* face_;
};

// The back link: an arrow and the place's name in the secondary text colour, no frame.
class BackLink : public KeyboardFocusButton<QAbstractButton> {
  public:
    BackLink(const QString& title, QWidget* parent) : KeyboardFocusButton(parent) {
        setObjectName(QStringLiteral("back-link"));
        setText(title);
        setAccessibleName(QStringLiteral("Back to ") + title);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        focusRing(this, 8);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setProperty("symbol", QStringLiteral("arrow.left"));
    }
    // Adds up the same fonts, arrow and gap that paintEvent draws with, so the two have to change
    // together. The sum is rounded up to keep the last letter whole: 13 for the arrow, 6 for the
    // gap and 40.3 for the title give 59.3, so 60.
    QSize sizeHint() const override {
        const QFontMetricsF arrow(arrowFont());
        const QFontMetricsF title(titleFont());
        const qreal width =
            arrow.horizontalAdvance(QString(glyphFor(QStringLiteral("arrow.left")))) + gap +
            title.horizontalAdvance(text());
        return {static_cast<int>(std::ceil(width)),
                static_cast<int>(std::ceil(std::max(arrow.height(), title.height())))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // The plain style's pressed look: the label dims while held.
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        painter.setPen(V1::textSecondary);
        const QString arrow(glyphFor(QStringLiteral("arrow.left")));
        const QFont arrowFace = arrowFont();
        const qreal arrowWidth = QFontMetricsF(arrowFace).horizontalAdvance(arrow);
        painter.setFont(arrowFace);
        painter.drawText(QRectF(0, 0, arrowWidth, height()), Qt::AlignCenter, arrow);
        painter.setFont(titleFont());
        painter.drawText(QRectF(arrowWidth + gap, 0, width() - arrowWidth - gap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        if (showsFocusRing()) {
            // The pressed look may have lowered the opacity; the ring is drawn at full strength
            // regardless.
            painter.setOpacity(1.0);
            painter.setRenderHint(QPainter::Antialiasing, true);
            strokeInside(painter, QRectF(rect()), 8, V1::focus, 2);
        }
    }

  private:
    static constexpr qreal gap = 6;
    static QFont arrowFont() { return symbolFont(13, QFont::Medium); }
    static QFont titleFont() { return systemFont(14, V1::Weight::medium); }
};

// What the window provides to the headers below it.
class ToggleEnvironment : public QObject {
  public:
    explicit ToggleEnvironment(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("compact-navigation-toggle"));
    }
    // Empty means the window offers no toggle, and headers that adopt this show no navigation
    // button.
    std::optional<CompactNavigationToggle> toggle;
};

// Walks from the widget itself up to the top and returns the nearest provider, so one set on an
// inner root wins over one further out. Only direct children are searched at each step, which
// keeps a provider in a sibling branch from being picked up. The name has to be the one the
// ToggleEnvironment constructor sets.
ToggleEnvironment* environmentOf(QWidget* widget) {
    for (QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
        if (auto* found = up->findChild<ToggleEnvironment*>(
                QStringLiteral("compact-navigation-toggle"), Qt::FindDirectChildrenOnly)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace pageheader

qreal searchFieldMinimumWidth(bool hasNavigationToggle) {
    // With a navigation button in the bar, the field may shrink further to make room for it.
    return hasNavigationToggle ? 120 : 180;
}

// The narrowest bar that holds all three groups. With a leading group of 36, actions of 100 and a
// toggle: 40 + 36 + 24 + 120 + 24 + 100 = 344.
qreal commandHeaderMinimumWidth(qreal leadingWidth, qreal actionsWidth, bool hasNavigationToggle) {
    using namespace pageheader;
    return 2 * barSideMargin + leadingWidth + groupGap +
           searchFieldMinimumWidth(hasNavigationToggle) + groupGap + actionsWidth;
}

// Gives the search field what the other groups leave, within its limits, and centres the whole row
// when the field's maximum leaves room over. With a width of 400, a leading group of 36, actions
// of 100 and a toggle, the inner width is 360 and the field gets 360 - 136 - 48 = 176; the total
// is again 360, so the row starts at the margin of 20.
CommandHeaderGeometry commandHeaderGeometry(qreal width, qreal leadingWidth, qreal actionsWidth,
                                            bool hasNavigationToggle) {
    using namespace pageheader;
    const qreal inner = width - 2 * barSideMargin;
    const qreal room = inner - leadingWidth - actionsWidth - 2 * groupGap;
    const qreal search =
        std::clamp(room, searchFieldMinimumWidth(hasNavigationToggle), searchFieldMaximumWidth);
    const qreal total = leadingWidth + groupGap + search + groupGap + actionsWidth;
    // Below the minimum width the total exceeds the inner width. The start then stays at the left
    // margin instead of moving off the bar, and the excess runs out at the right.
    const qreal start = barSideMargin + std::max<qreal>(0, (inner - total) / 2);
    const qreal top = (commandHeaderHeight - searchFieldHeight) / 2;
    CommandHeaderGeometry geometry;
    geometry.leading = QRectF(start, 0, leadingWidth, commandHeaderHeight);
    // The gap is counted even when the leading group is empty, so the field then begins 24 after
    // the row's start.
    geometry.search = QRectF(start + leadingWidth + groupGap, top, search, searchFieldHeight);
    geometry.actions =
        QRectF(geometry.search.right() + groupGap, 0, actionsWidth, commandHeaderHeight);
    return geometry;
}

// V1SearchField

V1SearchField::V1SearchField(const QString& placeholder, std::function<void()> onSubmit,
                             bool showsShortcut, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), onSubmit_(std::move(onSubmit)) {
    setObjectName(QStringLiteral("search-field"));
    setFixedHeight(static_cast<int>(searchFieldHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    row->addWidget(
        symbolView(QStringLiteral("magnifyingglass"), 14, QFont::Normal, V1::textMuted, this), 0,
        Qt::AlignVCenter);

    edit_->setObjectName(QStringLiteral("search-text"));
    edit_->setFrame(false);
    // Kept whole here, because fitPlaceholder may put a shorter text in the edit. The accessible
    // name below keeps the full wording too.
    placeholder_ = placeholder;
    edit_->setPlaceholderText(placeholder);
    edit_->setAccessibleName(placeholder);
    edit_->setFont(systemFont(14));
    QPalette palette = edit_->palette();
    // The edit paints no background of its own, so the rounded surface drawn by paintEvent shows
    // through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, V1::text);
    palette.setColor(QPalette::PlaceholderText, V1::textMuted);
    edit_->setPalette(palette);
    edit_->setAutoFillBackground(false);
    // Focus is shown by this widget's own border, so the native macOS ring is turned off.
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The edit's resizes and focus changes are seen only through this filter; the placeholder fit
    // and the border both depend on it.
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1, Qt::AlignVCenter);

    if (showsShortcut) {
        auto* hint = plainLabel(pageheader::shortcutText(), systemFont(11), V1::textMuted, this);
        hint->setObjectName(QStringLiteral("shortcut-hint"));
        accessibility::mark(hint, accessibility::Mark::Hidden);
        hint_ = hint;
        row->addWidget(hint, 0, Qt::AlignVCenter);
    }

    // Fires for typing and for setQuery alike, as long as the text really changes.
    connect(edit_, &QLineEdit::textChanged, this, &V1SearchField::queryChanged);
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit_) {
            onSubmit_();
        }
    });
}

QString V1SearchField::query() const {
    return edit_->text();
}

void V1SearchField::setQuery(const QString& query) {
    // QLineEdit::setText moves the cursor to the end and clears the selection and the undo history
    // even for an equal text, so writing a query back while the user types must not reach it.
    if (edit_->text() != query) {
        edit_->setText(query);
    }
}

bool V1SearchField::isFocused() const {
    return edit_->hasFocus();
}

void V1SearchField::setFocused(bool focused) {
    if (focused) {
        edit_->setFocus(Qt::OtherFocusReason);
    } else if (edit_->hasFocus()) {
        // Focus is given up only if the edit holds it, so a late call with false leaves the focus
        // of another widget alone.
        edit_->clearFocus();
    }
}

QSize V1SearchField::sizeHint() const {
    return {static_cast<int>(searchFieldMaximumWidth), static_cast<int>(searchFieldHeight)};
}

QSize V1SearchField::minimumSizeHint() const {
    // A width of zero leaves the lower limit to whoever places the field; in the header that is
    // searchFieldMinimumWidth.
    return {0, static_cast<int>(searchFieldHeight)};
}

void V1SearchField::fitPlaceholder() {
    // A placeholder the field is too narrow for would be cut mid-word: the field then shows
    // its first word, and the whole of it where the pointer rests and to a screen reader.
    const QMargins margins = edit_->textMargins();
    const int room = edit_->contentsRect().width() - margins.left() - margins.right() - 4;
    const bool fits = edit_->fontMetrics().horizontalAdvance(placeholder_) <= room;
    // With a content width of 100 and no text margins the room is 96, so "Search projects" at 150
    // wide becomes "Search". A placeholder of a single word stays as it is, however narrow the
    // field.
    const QString shown = fits ? placeholder_ : placeholder_.section(QLatin1Char(' '), 0, 0);
    if (edit_->placeholderText() != shown) {
        edit_->setPlaceholderText(shown);
    }
    setPlainToolTip(edit_, fits ? QString() : placeholder_);
}

bool V1SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::Resize) {
        fitPlaceholder();
    }
    if (watched == edit_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The border follows the focus at once.
        update();
        // Sent while the event is still on its way to the edit, which handles it after this filter
        // returns.
        Q_EMIT focusChanged(event->type() == QEvent::FocusIn);
    }
    return QWidget::eventFilter(watched, event);
}

void V1SearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds(rect());
    fillSquircle(painter, bounds, V1::Radius::button, V1::surface);
    if (edit_->hasFocus()) {
        strokeInside(painter, bounds, V1::Radius::button, V1::accent, 2);
    } else {
        strokeInside(painter, bounds, V1::Radius::button, V1::border, 1);
    }
}

// V1CommandHeader

V1CommandHeader::V1CommandHeader(const QString& title, std::optional<QString> backTitle,
                                 std::function<void()> onBack, const QString& searchPlaceholder,
                                 std::function<void()> onSubmitSearch,
                                 std::vector<QWidget*> actions, QWidget* parent)
    : QWidget(parent),
      title_(title),
      search_(new V1SearchField(searchPlaceholder, std::move(onSubmitSearch), true, this)),
      actions_(new QWidget(this)) {
    setObjectName(QStringLiteral("command-header-") + title);
    setFixedHeight(static_cast<int>(commandHeaderHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The link needs both a title and an action. That is why the click handler can call the action
    // without checking it.
    if (backTitle && onBack) {
        auto* link = new pageheader::BackLink(*backTitle, this);
        connect(link, &QAbstractButton::clicked, this, [action = std::move(onBack)] { action(); });
        back_ = link;
    }
    actions_->setObjectName(QStringLiteral("header-actions"));
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(pageheader::actionsGap));
    // Adding an action to the row makes it a child of actions_, so the header owns it from then
    // on. The order of the vector is the order on screen.
    for (QWidget* action : actions) {
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
    landingLayoutProbe(this, "header");
    relayout();
}

// Adds, updates or removes the navigation button to match `toggle`, and returns whether anything
// changed.
bool V1CommandHeader::setNavigationToggle(std::optional<CompactNavigationToggle> toggle) {
    // adoptEnvironment calls this every time the header is shown, so an equal toggle ends here
    // without a new layout.
    if (toggle_ == toggle) {
        return false;
    }
    toggle_ = std::move(toggle);
    if (toggle_) {
        if (navigation_ == nullptr) {
            auto* button = new pageheader::NavigationButton(this);
            // Reads toggle_ at the time of the click. A later toggle brings its own action, so the
            // button needs no new connection when it is updated.
            connect(button, &QAbstractButton::clicked, this, [this] {
                if (toggle_ && toggle_->toggle) {
                    toggle_->toggle();
                }
            });
            navigation_ = button;
            // Keyboard order follows the bar: the button comes before everything else.
            QWidget::setTabOrder(
                navigation_, back_ != nullptr ? static_cast<QWidget*>(back_) : search_->lineEdit());
            // Qt shows existing children along with their parent, but a child added to a parent
            // already on screen stays hidden until it is shown itself.
            if (isVisible()) {
                navigation_->show();
            }
        }
        // The cast holds because navigation_ is created above as a NavigationButton.
        static_cast<pageheader::NavigationButton*>(navigation_)->show(*toggle_);
    } else if (navigation_ != nullptr) {
        delete navigation_;
        // leadingWidth and relayout treat null as "no button", so the pointer must not outlive the
        // widget.
        navigation_ = nullptr;
    }
    // The button changes the leading width, and the toggle also changes the field's minimum, so
    // the whole bar is placed again.
    relayout();
    return true;
}

qreal V1CommandHeader::leadingWidth() const {
    qreal width = 0;
    int shown = 0;
    for (QWidget* item : {static_cast<QWidget*>(navigation_), static_cast<QWidget*>(back_)}) {
        if (item != nullptr) {
            width += item->sizeHint().width();
            ++shown;
        }
    }
    // The gap is counted only between items: a 36 button and a 60 link give 36 + 60 + 12 = 108, a
    // single item adds no gap, and none at all gives 0 rather than a negative gap.
    return width + std::max(0, shown - 1) * pageheader::leadingGap;
}

qreal V1CommandHeader::actionsWidth() const {
    return actions_->sizeHint().width();
}

CommandHeaderGeometry V1CommandHeader::geometryNow() const {
    return commandHeaderGeometry(width(), leadingWidth(), actionsWidth(), toggle_.has_value());
}

void V1CommandHeader::relayout() {
    const CommandHeaderGeometry frames = geometryNow();
    qreal x = frames.leading.left();
    // The same items in the same order as in leadingWidth, so the last one ends where the leading
    // frame does.
    for (QWidget* item : {static_cast<QWidget*>(navigation_), static_cast<QWidget*>(back_)}) {
        if (item != nullptr) {
            const QSize size = item->sizeHint();
            item->setGeometry(
                static_cast<int>(std::lround(x)),
                static_cast<int>(std::lround((commandHeaderHeight - size.height()) / 2)),
                size.width(), size.height());
            x += size.width() + pageheader::leadingGap;
        }
    }
    // Rounds outwards to whole pixels, so the field is never smaller than its computed frame.
    search_->setGeometry(frames.search.toAlignedRect());
    const QSize actions = actions_->sizeHint();
    actions_->setGeometry(
        static_cast<int>(std::lround(frames.actions.left())),
        static_cast<int>(std::lround((commandHeaderHeight - actions.height()) / 2)),
        actions.width(), actions.height());
}

QSize V1CommandHeader::sizeHint() const {
    return {static_cast<int>(std::ceil(2 * pageheader::barSideMargin + leadingWidth() +
                                       2 * pageheader::groupGap + searchFieldMaximumWidth +
                                       actionsWidth())),
            static_cast<int>(commandHeaderHeight)};
}

QSize V1CommandHeader::minimumSizeHint() const {
    // Uses the same sum as the geometry, so at this width the field is at its minimum and nothing
    // runs past the margin.
    return {static_cast<int>(std::ceil(
                commandHeaderMinimumWidth(leadingWidth(), actionsWidth(), toggle_.has_value()))),
            static_cast<int>(commandHeaderHeight)};
}

void V1CommandHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// The search starts at the parent. If no provider is found, for instance before the header has a
// parent, the current toggle is kept.
void V1CommandHeader::adoptEnvironment() {
    if (auto* environment = pageheader::environmentOf(parentWidget())) {
        setNavigationToggle(environment->toggle);
    }
}

bool V1CommandHeader::event(QEvent* event) {
    // ParentChange reports only a new direct parent. Show catches the rest, such as an ancestor
    // that was moved under a provider in the meantime.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // Done before the base class handles the event, so the button is already in place when the
        // header appears.
        adoptEnvironment();
    } else if (event->type() == QEvent::LayoutRequest) {
        // A child whose size hint changes, such as the actions group, has its parent notified this
        // way. With no layout to react, the header has to place its children itself.
        relayout();
    }
    return QWidget::event(event);
}

// Stores the toggle for headers still to come and hands it to the headers already below `root`, at
// any depth. An empty toggle takes their buttons away. `root` must not be null.
void provideCompactNavigationToggle(QWidget* root, std::optional<CompactNavigationToggle> toggle) {
    auto* environment = root->findChild<pageheader::ToggleEnvironment*>(
        QStringLiteral("compact-navigation-toggle"), Qt::FindDirectChildrenOnly);
    // Created once for each root and reused after that, so a later call replaces the toggle
    // instead of adding a second provider.
    if (environment == nullptr) {
        environment = new pageheader::ToggleEnvironment(root);
    }
    environment->toggle = toggle;
    for (V1CommandHeader* header : root->findChildren<V1CommandHeader*>()) {
        header->setNavigationToggle(toggle);
    }
}

}  // namespace quorvane::kit
