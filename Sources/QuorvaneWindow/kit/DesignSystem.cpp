/*
 * Builds the kit's shared widgets (panels, header rows, chips, buttons, cards) and the palette
 * helpers they rest on. A button's font, size and shape come from free functions, so that a
 * `StyledButton` and a list painting its own buttons get the same look. The focus part works
 * through dynamic properties: `focusRing` and `focusFollowingScroll` only mark a widget, and the
 * hit test and the focus watcher read the marks later. Scrolling runs from the watcher's event
 * filter through `scrollToCentre` to one animation for each scroll bar.
 */
#include "QuorvaneWindow/kit/DesignSystem.hpp"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace quorvane::kit {

QColor V::AccentToken::operator()(CatalogAccent accent) const {
    switch (accent) {
    case CatalogAccent::violet:
        return V1::Category::violet;
    case CatalogAccent::cyan:
        return V1::Category::cyan;
    case CatalogAccent::blue:
        return V1::Category::blue;
    case CatalogAccent::amber:
        return V1::Category::amber;
    case CatalogAccent::lime:
        return V1::Category::lime;
    case CatalogAccent::rose:
        return V1::Category::rose;
    case CatalogAccent::mint:
        // Mint has no colour of its own and shares cyan's.
        return V1::Category::cyan;
    case CatalogAccent::slate:
        return V1::textSecondary;
    }
    // Reached for a value that no case names; it gets the same colour as slate.
    return V1::textSecondary;
}

namespace {

constexpr qreal panelRadius = 16;
constexpr qreal buttonRadius = 12;
constexpr qreal pressedScale = 0.98;
// Names of the dynamic properties. The functions that set them and those that read them meet only
// through these strings, so both sides must use the constants.
constexpr char focusRadiusProperty[] = "quorvane.focusRadius";
constexpr char followsFocusProperty[] = "quorvane.focusFollowingScroll";

// Scales the alpha the colour already has instead of replacing it: 0.14 applied to a
// half-transparent tint gives 0.07.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

} // namespace

// Sets three roles because widgets read different ones: a label draws with `WindowText`, a text
// field with `Text`, a button with `ButtonText`.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

void fillBackground(QWidget* widget, const QColor& colour) {
    // A plain child widget paints its `Window` colour only with auto fill on; the palette alone
    // would show nothing.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

// `width` includes the margins: a sheet 400 wide leaves 352 for its content. The layout installs
// itself on the sheet, which must not have one yet.
QVBoxLayout* sheetColumn(QWidget* sheet, int width) {
    fillBackground(sheet, V::base);
    sheet->setFixedWidth(width);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    return column;
}

// The holder comes back without a parent, so it belongs to the caller until it is added to a
// layout or given a parent. Its column is reached through `layout()`.
QWidget* columnHolder(int spacing) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

Panel::Panel(qreal padding, QWidget* parent) : QWidget(parent), content_(new QVBoxLayout(this)) {
    const int inset = static_cast<int>(std::lround(padding));
    content_->setContentsMargins(inset, inset, inset, inset);
    content_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The returned layout already holds the header, so callers append their rows below it. The panel
// itself is added to `column`, which must not be null, and is handed out through `frame` only when
// the caller passes one.
QVBoxLayout* titledPanel(const QString& title, QVBoxLayout* column, QWidget* parent,
                         QWidget** frame) {
    auto* panel = new Panel(16, parent);
    panel->setObjectName(QStringLiteral("panel-") + title);
    QVBoxLayout* layout = panel->contentLayout();
    layout->setSpacing(10);
    layout->addWidget(new RailHeader(title, nullptr, panel));
    column->addWidget(panel);
    if (frame != nullptr) {
        *frame = panel;
    }
    return layout;
}

// Appends below whatever the panel already holds; nothing is removed.
void Panel::setContent(QWidget* content) {
    // Flexible content fills the panel; content of a fixed width keeps it at the leading edge.
    const bool fills = content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    // With no alignment the item takes the full width of the column; `AlignLeft` would hold it to
    // its size hint.
    content_->addWidget(content, 0, fills ? Qt::Alignment() : Qt::AlignLeft);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    V1::paintDashboardPanel(painter, QRectF(rect()), panelRadius);
}

RailHeader::RailHeader(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Plain text shows a title containing tags literally; a label's automatic detection could
    // render it as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(V::sectionTitle.font());
    setTextColour(title_, V1::text);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    // The gap after the title, the spacer's own 12 points and, with a trailing view, the gap
    // before it: the title always keeps to the leading edge.
    const int least = 12 + 12 + (trailing ? 12 : 0);
    // The spacer is at least 24 wide, or 36 with a trailing view. Because it expands, it takes the
    // spare width and pushes the trailing view to the far edge.
    row->addSpacerItem(new QSpacerItem(least, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    if (trailing) {
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

namespace {
constexpr int chipTextSize = 11;
constexpr int chipSymbolSize = 9;
constexpr qreal chipGap = 4;
constexpr qreal chipHorizontalInset = 8;
constexpr qreal chipVerticalInset = 3;

// Measuring and painting both take the font from here, so the room reserved for the glyph matches
// what is drawn. An empty family keeps the system font.
QFont chipSymbolFont(const Chip::Symbol& symbol) {
    QFont font = systemFont(chipSymbolSize, QFont::DemiBold);
    if (!symbol.fontFamily.isEmpty()) {
        font.setFamily(symbol.fontFamily);
    }
    return font;
}
} // namespace

Chip::Chip(const QString& text, const QColor& tint, std::optional<Symbol> symbol, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint), symbol_(std::move(symbol)) {
    setFont(systemFont(chipTextSize, V1::Weight::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is painted rather than held in a label, so assistive tools learn it from the
    // accessible name.
    setAccessibleName(text_);
}

// Text 40.2 wide with a glyph 9 wide needs 40.2 + 9 + 4 + 16 = 69.2 and asks for 70. Rounding up
// keeps a lost fraction from eliding the text.
QSize Chip::sizeHint() const {
    const QFontMetricsF textMetrics(font());
    qreal width = textMetrics.horizontalAdvance(text_);
    qreal height = textMetrics.height();
    if (symbol_) {
        const QFontMetricsF symbolMetrics(chipSymbolFont(*symbol_));
        width += symbolMetrics.horizontalAdvance(symbol_->glyph) + chipGap;
        height = std::max(height, symbolMetrics.height());
    }
    return {static_cast<int>(std::ceil(width + 2 * chipHorizontalInset)),
            static_cast<int>(std::ceil(height + 2 * chipVerticalInset))};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF bounds(rect());
    // Half the height as radius rounds the ends fully, whatever the font's height.
    fillSquircle(painter, bounds, bounds.height() / 2, withOpacity(tint_, 0.14));
    strokeInside(painter, bounds, bounds.height() / 2, withOpacity(tint_, 0.28));
    painter.setPen(tint_);
    QRectF content = bounds.adjusted(chipHorizontalInset, chipVerticalInset, -chipHorizontalInset,
                                     -chipVerticalInset);
    if (symbol_) {
        const QFont symbolFont = chipSymbolFont(*symbol_);
        painter.setFont(symbolFont);
        const qreal glyphWidth = QFontMetricsF(symbolFont).horizontalAdvance(symbol_->glyph);
        painter.drawText(QRectF(content.left(), content.top(), glyphWidth, content.height()),
                         Qt::AlignCenter, symbol_->glyph);
        // The text starts after the glyph and the gap, the same advance that `sizeHint` added.
        content.setLeft(content.left() + glyphWidth + chipGap);
    }
    painter.setFont(font());
    // Given less room than it asked for (a grid cell), the text ends in an ellipsis.
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, content.width()));
}

namespace {
int buttonHeight(bool compact) { return compact ? 28 : 36; }
int buttonInset(bool compact) { return compact ? 12 : 16; }
} // namespace

QFont buttonFont(StyledButton::Kind kind, bool compact) {
    return systemFont(compact ? 12 : 14, kind == StyledButton::Kind::primary ? V1::Weight::semibold
                                                                              : V1::Weight::medium);
}

// The kind counts because it picks the font weight. A label 50.3 wide rounds up to 51 and gives 83
// by 36, or 75 by 28 when compact.
QSize buttonSize(StyledButton::Kind kind, bool compact, const QString& label) {
    const qreal width = QFontMetricsF(buttonFont(kind, compact)).horizontalAdvance(label);
    return {static_cast<int>(std::ceil(width)) + 2 * buttonInset(compact), buttonHeight(compact)};
}

// A primary button is filled, any other kind is an outline that gains a faint white wash while
// pressed. Antialiasing is left to the caller, which has to turn it on first.
void paintButtonShape(QPainter& painter, const QRectF& bounds, StyledButton::Kind kind,
                      bool pressed) {
    if (kind == StyledButton::Kind::primary) {
        fillSquircle(painter, bounds, buttonRadius, pressed ? V1::accentDim : V1::accent);
    } else {
        if (pressed) {
            fillSquircle(painter, bounds, buttonRadius, white(0.09));
        }
        strokeInside(painter, bounds, buttonRadius, V1::border);
    }
}

namespace button_look_detail {

// The tolerance absorbs floating-point error, so a product such as 44.9999999999 still counts as
// 45.
bool isWhole(qreal value) { return std::abs(value - std::round(value)) < 1e-9; }

// A list repaints the same few buttons in every row of every frame, and the antialiased
// squircle costs more than the rest of the button: the resting shape of each size is drawn
// once into a pixmap and then copied. Only where the copy lands on whole device pixels,
// so that it looks exactly as drawing it would; anywhere else the shape is drawn.
bool paintCachedShape(QPainter& painter, const QRectF& bounds, StyledButton::Kind kind) {
    const QTransform& transform = painter.worldTransform();
    QPaintDevice* device = painter.device();
    // A scaled or rotated painter would resample the pixmap and blur it, so only a plain offset is
    // accepted. Returning false tells the caller to draw the shape itself.
    if (device == nullptr || transform.type() > QTransform::TxTranslate) {
        return false;
    }
    const qreal ratio = device->devicePixelRatioF();
    const QPointF origin = transform.map(bounds.topLeft());
    // At a ratio of 1.25, a height of 36 gives 45 pixels and passes, while a width of 83 gives
    // 103.75 and is refused. The empty check keeps a pixmap without pixels from being made.
    if (!isWhole(origin.x() * ratio) || !isWhole(origin.y() * ratio) ||
        !isWhole(bounds.width() * ratio) || !isWhole(bounds.height() * ratio) ||
        bounds.isEmpty()) {
        return false;
    }
    const QSize pixels(static_cast<int>(std::round(bounds.width() * ratio)),
                       static_cast<int>(std::round(bounds.height() * ratio)));
    const QString key = QStringLiteral("quorvane.kit.button.%1.%2x%3")
                            .arg(static_cast<int>(kind))
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap shape;
    if (!QPixmapCache::find(key, &shape)) {
        // Sized in device pixels, with the ratio set so that the painter still works in logical
        // units: 83 by 36 at a ratio of 2 becomes a pixmap of 166 by 72.
        shape = QPixmap(pixels);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        QPainter into(&shape);
        into.setRenderHint(QPainter::Antialiasing, true);
        paintButtonShape(into, QRectF(QPointF(0, 0), bounds.size()), kind, false);
        // Painting has to end before the pixmap is shared with the cache and drawn.
        into.end();
        // The cache may decline or later drop the entry; the local `shape` is drawn either way,
        // and a miss only costs another drawing.
        QPixmapCache::insert(key, shape);
    }
    painter.drawPixmap(bounds.topLeft(), shape);
    return true;
}

}  // namespace button_look_detail

void paintButtonLook(QPainter& painter, const QRectF& bounds, StyledButton::Kind kind,
                     bool compact, bool pressed, const QString& label) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (pressed) {
        // The pressed look shows at once: no animation, only the scale about the centre.
        painter.translate(bounds.center());
        // Between the two translations the origin is the button's centre, so it shrinks evenly: a
        // button 100 wide is drawn 98 wide, one unit in from each side.
        painter.scale(pressedScale, pressedScale);
        painter.translate(-bounds.center());
    }
    // A pressed button skips the cache, which holds resting shapes only. Otherwise the shape is
    // drawn here whenever the copy was refused.
    if (pressed || !button_look_detail::paintCachedShape(painter, bounds, kind)) {
        paintButtonShape(painter, bounds, kind, pressed);
    }
    painter.setPen(kind == StyledButton::Kind::primary ? V1::onAccent : V1::text);
    painter.setFont(buttonFont(kind, compact));
    const int inset = buttonInset(compact);
    painter.drawText(bounds.adjusted(inset, 0, -inset, 0), Qt::AlignCenter, label);
    painter.restore();
}

StyledButton::StyledButton(Kind kind, const QString& text, bool compact, QWidget* parent)
    : KeyboardFocusButton(parent), kind_(kind), compact_(compact) {
    setText(text);
    setFont(buttonFont(kind, compact));
    setFixedHeight(buttonHeight(compact));
    // Horizontally the size hint is the least a layout gives, so the label keeps its room; the
    // height stays as fixed above.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize StyledButton::sizeHint() const { return buttonSize(kind_, compact_, text()); }

void StyledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    paintButtonLook(painter, bounds, kind_, compact_, isDown(), text());
    // Moving the ring in by 1 and lowering its radius from 12 to 11 keeps its corners parallel to
    // the button's.
    if (showsFocusRing()) {
        // The keyboard focus ring: the focus colour just inside the shape.
        strokeInside(painter, bounds.adjusted(1, 1, -1, -1), buttonRadius - 1, V1::focus, 2);
    }
}

CardButton::CardButton(qreal radius, QWidget* parent)
    : KeyboardFocusButton(parent), radius_(radius), content_(new QVBoxLayout(this)),
      pressedOpacity_(new QGraphicsOpacityEffect(this)) {
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    pressedOpacity_->setOpacity(0.82);
    // While disabled the effect leaves the drawing alone, so the card rests at full strength;
    // enabling it fades the card and everything inside it to 0.82.
    pressedOpacity_->setEnabled(false);
    setGraphicsEffect(pressedOpacity_);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::pressed, this, [this] { showPressed(true); });
    // Qt also emits `released` when the pointer is dragged off a held button, so the fade ends
    // without a click.
    connect(this, &QAbstractButton::released, this, [this] { showPressed(false); });
}

void CardButton::showPressed(bool pressed) {
    pressedOpacity_->setEnabled(pressed);
    update();
}

// Clicks, window activation and focus set from code with Qt's default reason do not count.
bool isKeyboardFocus(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

// The card paints nothing but the ring; its content consists of child widgets, which draw
// themselves over it.
void CardButton::paintEvent(QPaintEvent*) {
    if (showsFocusRing()) {
        QPainter painter(this);
        strokeInside(painter, QRectF(rect()), radius_, V1::focus, 2);
    }
}

// A radius set through `focusRing` wins over the constructor's. A press in a corner outside the
// curve is no hit, so it does not press the card.
bool CardButton::hitButton(const QPoint& pos) const {
    if (property(focusRadiusProperty).isValid()) {
        return hitsFocusShape(this, pos);
    }
    return squirclePath(QRectF(rect()), radius_).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// Only records the radius; drawing a ring is left to the widget.
void focusRing(QWidget* widget, qreal radius) {
    widget->setProperty(focusRadiusProperty, radius);
}

bool hitsFocusShape(const QWidget* widget, QPointF pos) {
    const QVariant radius = widget->property(focusRadiusProperty);
    const QRectF bounds(widget->rect());
    // Pixel (x, y) covers the square from x to x + 1; its centre decides.
    const QPointF centre = pos + QPointF(0.5, 0.5);
    // A widget that was never given a radius is hit anywhere in its rectangle.
    if (!radius.isValid()) {
        return bounds.contains(centre);
    }
    return squirclePath(bounds, radius.toReal()).contains(centre);
}

void focusFollowingScroll(QScrollArea* area) { area->setProperty(followsFocusProperty, true); }

// Rises quickly and settles slowly. The segment has to end at (1, 1) for the curve to finish on
// the target.
QEasingCurve focusScrollEasing() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.16, 1.0), QPointF(0.3, 1.0), QPointF(1.0, 1.0));
    return curve;
}

namespace {

// Each bar has one animation, kept as a named child of the area and aimed anew on every call. A
// focus change in mid-scroll therefore continues from where the bar stands, with no second
// animation writing the same value.
void animateBar(QScrollArea* area, QScrollBar* bar, int target, const char* name) {
    auto* animation = area->findChild<QPropertyAnimation*>(QLatin1String(name),
                                                           Qt::FindDirectChildrenOnly);
    if (!animation) {
        animation = new QPropertyAnimation(bar, "value", area);
        animation->setObjectName(QLatin1String(name));
        animation->setDuration(focusScrollMilliseconds);
        animation->setEasingCurve(focusScrollEasing());
    }
    animation->stop();
    animation->setStartValue(bar->value());
    // Near the top a target of -120 becomes the minimum, usually 0. A bar with nothing to scroll
    // has equal ends and stays put.
    animation->setEndValue(std::clamp(target, bar->minimum(), bar->maximum()));
    animation->start();
    // Tab inside a scroll area makes the area jump the new control into view right after
    // the focus arrives; putting the bar back where the animation is, before anything is
    // painted, keeps that jump from showing.
    QTimer::singleShot(0, animation, [animation, bar = QPointer<QScrollBar>(bar)] {
        // The animation is the timer's context object, so the call is dropped if it is destroyed
        // first; the bar is a separate object and needs its own guard.
        if (bar && animation->state() == QAbstractAnimation::Running) {
            bar->setValue(animation->currentValue().toInt());
        }
    });
}

void scrollToCentre(QScrollArea* area, QWidget* widget) {
    QWidget* content = area->widget();
    // `mapTo` needs `content` to be an ancestor of the widget. The area's own scroll bars lie
    // outside it, and the content widget is not its own ancestor, so focus on those scrolls
    // nothing.
    if (!content || !content->isAncestorOf(widget)) {
        return;
    }
    const QPoint centre = widget->mapTo(content, QRect(QPoint(), widget->size()).center());
    const QSize visible = area->viewport()->size();
    // A control centred at 500 in a viewport 300 high gives a target of 350, which puts it in the
    // middle. Both bars are moved, each clamped to its own range.
    animateBar(area, area->horizontalScrollBar(), centre.x() - visible.width() / 2,
               "focusScrollHorizontal");
    animateBar(area, area->verticalScrollBar(), centre.y() - visible.height() / 2,
               "focusScrollVertical");
}

// Watches one control's focus and scrolls its marked area to it when the focus arrives.
class FocusScrollWatcher : public QObject {
public:
    // The watched widget owns the watcher, so the filter lives exactly as long as the control.
    explicit FocusScrollWatcher(QWidget* widget) : QObject(widget) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn) {
            // Every path returns false: the watcher only observes, and the control still receives
            // its focus event.
            return false;
        }
        // A window coming back or a menu closing hands the focus back; it does not move it.
        // A click gives the focus to what lies under the pointer, which is in view already:
        // scrolling it to the middle would move the next row under the pointer.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
            reason == Qt::MouseFocusReason) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        // The nearest marked area is the only one that scrolls; unmarked areas on the way up are
        // passed over.
        for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(up);
            if (area && area->property(followsFocusProperty).toBool()) {
                scrollToCentre(area, widget);
                break;
            }
        }
        return false;
    }
};

} // namespace

// Replaces the widget's object name with `id`. Each call installs a further watcher, so one call
// per widget is enough.
void scrollsIntoViewWhenFocused(QWidget* widget, const QString& id) {
    widget->setObjectName(id);
    widget->installEventFilter(new FocusScrollWatcher(widget));
}

} // namespace quorvane::kit
