#include "QuorvaneWindow/kit/SheetHost.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QBackingStore>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "QuorvaneWindow/kit/FocusKeeping.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/WindowSurface.hpp"

namespace quorvane {

namespace {

// A screen reader reads the card as a dialog, and as a modal one once it is marked.
class SheetCardAccessible : public QAccessibleWidget {
public:
    explicit SheetCardAccessible(SheetCard* card) : QAccessibleWidget(card, QAccessible::Dialog) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = static_cast<SheetCard*>(widget())->accessibilityModal();
        return state;
    }
};

QAccessibleInterface* sheetCardFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(SheetCard::staticMetaObject.className()) && object &&
        object->isWidgetType()) {
        return new SheetCardAccessible(static_cast<SheetCard*>(object));
    }
    return nullptr;
}

void installAccessibleFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(sheetCardFactory);
        return true;
    }();
    (void)installed;
}

// `count` premultiplied pixels of `from` under the scrim, written to `to`: what painting the
// scrim over them gives, to a step of rounding.
void scrimmed(const QRgb* from, QRgb* to, int count) {
    const QColor tint = kit::V1::scrim;
    const auto cover = static_cast<std::uint32_t>(tint.alpha());
    const std::uint32_t keep = 255 - cover;
    const QRgb over = qPremultiply(tint.rgba());
    for (int index = 0; index < count; ++index) {
        to[index] = kit::scaledPixel(from[index], keep) + over;
    }
}

// Whether `widget` can take keyboard focus by Tab now.
bool tabFocusable(QWidget* widget) {
    return widget->isVisibleTo(widget->window()) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

}  // namespace

SheetCard::SheetCard(QWidget* parent) : QWidget(parent) {
    installAccessibleFactory();
    setObjectName(QStringLiteral("sheet-card"));
    // Holds focus when the sheet has no control that takes it, so that Escape and Return
    // still reach the sheet and never the page below.
    setFocusPolicy(Qt::ClickFocus);
}

void SheetCard::setAccessibilityModal(bool modal) {
    if (modal_ == modal) {
        return;
    }
    modal_ = modal;
    QAccessible::State changed;
    changed.modal = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// The scrim and the card's stage: covers the whole window, eats the mouse, keeps Tab
// inside the card, and is the window the sheet's modality marker marks.
class SheetOverlay : public QWidget, public SheetWindow {
public:
    SheetOverlay(SheetHost& host, QWidget* window) : QWidget(window), host_(host), alive_(&host) {
        setObjectName(QStringLiteral("sheet-overlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

    // The page as the window shows it, taken from the window's own surface before the
    // overlay covers it: the first frame of a sheet then draws the sheet and the scrim over
    // a picture, and nothing below the overlay is drawn again while it is up. Without a
    // surface to read (a window never drawn), the page is drawn under the scrim as before.
    void keepBackdrop() {
        kept_ = false;
        QWidget* top = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        QBackingStore* store = top != nullptr ? top->backingStore() : nullptr;
        QPaintDevice* device = store != nullptr ? store->paintDevice() : nullptr;
        if (device == nullptr || device->devType() != QInternal::Image || !top->isVisible() ||
            top->windowHandle() == nullptr || !top->windowHandle()->isExposed()) {
            opaque(false);
            return;
        }
        // What the page scrolled a moment ago is on the screen and may not be in the
        // surface yet.
        kit::window_surface::bringUpToDate(top);
        const auto* surface = static_cast<const QImage*>(device);
        const qreal ratio = surface->devicePixelRatio();
        const QRect area(parentWidget()->mapTo(top, QPoint()) * ratio,
                         parentWidget()->size() * ratio);
        if (!surface->rect().contains(area)) {
            opaque(false);
            return;
        }
        // Into the picture the last sheet kept, when it is of the same size: a window's worth
        // of fresh memory costs more to touch than to copy.
        if (backdrop_.size() != area.size() || backdrop_.format() != surface->format()) {
            backdrop_ = QImage(area.size(), surface->format());
        }
        const auto pixelBytes = static_cast<std::size_t>(surface->depth() / 8);
        const auto rowBytes = static_cast<std::size_t>(area.width()) * pixelBytes;
        // Opaque 32-bit pixels take the scrim as they are copied, in the one pass over them.
        const bool scrimmedAsCopied = surface->format() == QImage::Format_RGB32 ||
                                      surface->format() == QImage::Format_ARGB32_Premultiplied;
        for (int row = 0; row < area.height(); ++row) {
            const uchar* from = surface->constScanLine(area.top() + row) +
                                static_cast<std::size_t>(area.left()) * pixelBytes;
            if (scrimmedAsCopied) {
                scrimmed(reinterpret_cast<const QRgb*>(from),
                         reinterpret_cast<QRgb*>(backdrop_.scanLine(row)), area.width());
            } else {
                std::memcpy(backdrop_.scanLine(row), from, rowBytes);
            }
        }
        backdrop_.setDevicePixelRatio(ratio);
        if (!scrimmedAsCopied) {
            darken();
        }
        kept_ = true;
        opaque(true);
    }

    // Draws the page again into the kept picture, as it is now, and shows it.
    void renderBackdrop() {
        QWidget* page = parentWidget();
        if (page == nullptr || !isVisible() || !kept_) {
            return;
        }
        if (backdrop_.size() != page->size() * backdrop_.devicePixelRatio()) {
            backdrop_ = QImage(page->size() * backdrop_.devicePixelRatio(),
                               QImage::Format_ARGB32_Premultiplied);
            backdrop_.setDevicePixelRatio(page->devicePixelRatioF());
        }
        backdrop_.fill(page->palette().color(QPalette::Window));
        {
            QPainter painter(&backdrop_);
            page->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            for (QObject* child : page->children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (widget == nullptr || widget == this || widget->isWindow() ||
                    !widget->isVisible()) {
                    continue;
                }
                widget->render(&painter, widget->pos(), QRegion(),
                               QWidget::DrawWindowBackground | QWidget::DrawChildren);
            }
        }
        darken();
        update();
    }

    // The picture is kept, for the next sheet to copy into; it is only no longer shown.
    void dropBackdrop() {
        kept_ = false;
        opaque(false);
    }

    bool keepsBackdrop() const { return kept_; }

    bool isSheet() const override { return host_.isPresenting() && isVisible(); }
    void setAccessibilityModal(bool modal) override {
        if (SheetCard* card = host_.card()) {
            card->setAccessibilityModal(modal);
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        if (kept_) {
            // The picture holds the scrim already: one copy, no blending.
            const QRect dirty = event->rect();
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(dirty, backdrop_,
                              QRectF(QPointF(dirty.topLeft()) * backdrop_.devicePixelRatio(),
                                     QSizeF(dirty.size()) * backdrop_.devicePixelRatio()));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            painter.fillRect(rect(), kit::V1::scrim);
        }
        // The sheet's shadow falls on the scrim around the card, the sheet's own corners.
        if (SheetCard* card = host_.card(); card && card->isVisible()) {
            const QWidget* sheet = host_.currentSheet();
            const QVariant radius = sheet ? sheet->property("sheetCornerRadius") : QVariant();
            if (radius.isValid()) {
                painter.setRenderHint(QPainter::Antialiasing);
                kit::paintShadow(painter, QRectF(card->geometry()), radius.toReal(),
                                 kit::ShadowSpec{kit::V1::Glass::modalShadow, 41, {0, 26}});
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Escape:
            if (host_.keys_.onEscape) {
                event->accept();
                host_.escape();
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (host_.keys_.onReturn) {
                event->accept();
                host_.confirm();
                return;
            }
            break;
        default:
            break;
        }
        handToTheSheet(event);
        // Nothing below the overlay may see the key.
        event->accept();
    }

    // A click on what takes no focus (a dimmed button, a label) leaves the focus on the
    // card, outside the sheet: the sheet's own keys, Escape first of all, then never reach
    // it. A key that comes up from the card is handed to the sheet, once.
    void handToTheSheet(QKeyEvent* event) {
        QWidget* sheet = host_.currentSheet();
        QWidget* focus = QApplication::focusWidget();
        if (sheet == nullptr || handing_ || (focus != nullptr && sheet->isAncestorOf(focus)) ||
            focus == sheet) {
            return;
        }
        handing_ = true;
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                       event->isAutoRepeat(), static_cast<ushort>(event->count()));
        QCoreApplication::sendEvent(sheet, &copy);
        handing_ = false;
    }

    // Tab and Backtab go round the card's controls and never leave it.
    bool focusNextPrevChild(bool next) override {
        SheetCard* card = host_.card();
        if (!card) {
            return false;
        }
        // A control of the card disabled or hidden while it holds the keyboard: no key asked.
        if (kit::holdFocusInPlace(card)) {
            return true;
        }
        std::vector<QWidget*> chain;
        for (QWidget* widget = card->nextInFocusChain(); widget && widget != card;
             widget = widget->nextInFocusChain()) {
            if (card->isAncestorOf(widget) && tabFocusable(widget)) {
                chain.push_back(widget);
            }
        }
        if (chain.empty()) {
            card->setFocus(Qt::OtherFocusReason);
            return true;
        }
        const auto at = std::find(chain.begin(), chain.end(), QApplication::focusWidget());
        std::size_t index = 0;
        if (at != chain.end()) {
            const auto position = static_cast<std::size_t>(at - chain.begin());
            index = next ? (position + 1) % chain.size()
                         : (position + chain.size() - 1) % chain.size();
        } else if (!next) {
            index = chain.size() - 1;
        }
        chain[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
            host_.layoutCard();
        }
        return QWidget::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            // The page is laid out anew at the new size: its kept picture is drawn again.
            if (alive_ && host_.isPresenting() && keepsBackdrop()) {
                host_.refreshBackdrop();
            }
        }
        // A page drawn again while a sheet is up adds its new widgets to the window: they
        // go under the scrim, as the page they replace did, and take no input either. A
        // widget is whole only once it is polished, so that is when it is disabled.
        // The host may be gone before the window: the window's last events then find none.
        if (watched == parentWidget() && alive_ && host_.isPresenting()) {
            if (event->type() == QEvent::ChildAdded) {
                raise();
            } else if (event->type() == QEvent::ChildPolished) {
                auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
                if (child != nullptr && child != this && !child->isWindow() &&
                    child->isEnabled()) {
                    child->setEnabled(false);
                    host_.disabled_.emplace_back(child);
                }
            }
        }
        // A sheet sized to its content grows or shrinks with it. The card is told by being
        // this overlay's child, not by asking the host: the window's own events reach this
        // filter while the window tears the host down.
        if (event->type() == QEvent::LayoutRequest && watched->parent() == this &&
            qobject_cast<SheetCard*>(watched) != nullptr) {
            host_.layoutCard();
        }
        return false;
    }

private:
    void opaque(bool covers) {
        setAttribute(Qt::WA_OpaquePaintEvent, covers);
        setAttribute(Qt::WA_NoSystemBackground, true);
    }

    // The scrim, laid over the kept picture once rather than at every paint.
    void darken() {
        QPainter painter(&backdrop_);
        painter.fillRect(QRect(QPoint(), backdrop_.size() / backdrop_.devicePixelRatio()),
                         kit::V1::scrim);
    }

    SheetHost& host_;
    QPointer<SheetHost> alive_;
    bool handing_ = false;
    QImage backdrop_;
    // Whether `backdrop_` is the page under the sheet now up.
    bool kept_ = false;
};

SheetHost::SheetHost(QWidget* window) : QObject(window), window_(window) {
    // The picture a sheet opens over is read from the window's surface, which must then
    // hold what the page scrolled to.
    kit::window_surface::watchMoves();
    overlay_ = new SheetOverlay(*this, window);
    window->installEventFilter(overlay_);
    overlay_->setGeometry(window->rect());
}

SheetHost::~SheetHost() = default;

SheetHost::Token SheetHost::present(QWidget* sheet, Sizing sizing, Keys keys) {
    const QSize first = sizing && overlay_ ? sizing(overlay_->size()) : QSize();
    const Token token = present(sheet, first, std::move(keys));
    sizing_ = std::move(sizing);
    layoutCard();
    return token;
}

SheetHost::Token SheetHost::present(QWidget* sheet, QSize size, Keys keys) {
    sizing_ = {};
    const bool replacing = isPresenting();
    if (replacing) {
        // The replaced sheet hands the page's focus on to the new one, and the picture of
        // the page under it: the window's surface now shows the old sheet over its scrim.
        const QPointer<QWidget> page = focusBefore_;
        close(true);
        focusBefore_ = page;
    } else {
        QWidget* focus = QApplication::focusWidget();
        focusBefore_ = focus && window_ && window_->isAncestorOf(focus) ? focus : nullptr;
    }
    token_ = ++next_;
    size_ = size;
    keys_ = std::move(keys);
    // The page as it stands, before it is disabled and covered.
    if (!replacing) {
        overlay_->keepBackdrop();
    }

    // The page below stops taking input; the overlay alone stays enabled.
    if (window_) {
        for (QObject* child : window_->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && widget != overlay_ && !widget->isWindow() && widget->isEnabled()) {
                widget->setEnabled(false);
                disabled_.emplace_back(widget);
            }
        }
    }

    card_ = new SheetCard(overlay_);
    card_->installEventFilter(overlay_);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sheet);
    overlay_->setGeometry(window_ ? window_->rect() : overlay_->rect());
    layoutCard();
    overlay_->raise();
    overlay_->show();
    card_->show();

    // Focus starts on the sheet's first control, or on the card when it has none.
    QWidget* first = nullptr;
    for (QWidget* widget = card_->nextInFocusChain(); widget && widget != card_;
         widget = widget->nextInFocusChain()) {
        if (card_->isAncestorOf(widget) && tabFocusable(widget)) {
            first = widget;
            break;
        }
    }
    (first ? first : card_.data())->setFocus(Qt::OtherFocusReason);
    return token_;
}

std::function<void()> SheetHost::dismissal(PendingToken pending, std::function<void()> then,
                                           After after) {
    QPointer<SheetHost> host(this);
    return [host, pending = std::move(pending), then = std::move(then), after] {
        const bool dismissed = host && host->dismiss(*pending);
        if (then && (dismissed || after == After::always)) {
            then();
        }
    };
}

bool SheetHost::dismiss(Token token) {
    if (token == 0 || token != token_ || !isPresenting()) {
        return false;
    }
    close();
    return true;
}

void SheetHost::close(bool replacing) {
    const Token closed = token_;
    token_ = 0;
    keys_ = {};
    if (card_) {
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    if (!replacing) {
        overlay_->hide();
        overlay_->dropBackdrop();
    }
    for (const QPointer<QWidget>& widget : disabled_) {
        if (widget) {
            widget->setEnabled(true);
        }
    }
    disabled_.clear();
    if (focusBefore_ && focusBefore_->isEnabled()) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
    } else if (window_) {
        // What had the focus is gone (the page drew itself again under the sheet): the
        // focus stays in the page the sheet was over, on its first control, and does not
        // wander off to whatever the window's focus chain holds first.
        for (QWidget* widget = window_->nextInFocusChain(); widget && widget != window_;
             widget = widget->nextInFocusChain()) {
            if (window_->isAncestorOf(widget) && widget != overlay_ &&
                !overlay_->isAncestorOf(widget) && tabFocusable(widget)) {
                widget->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    focusBefore_ = nullptr;
    Q_EMIT dismissed(closed);
}

bool SheetHost::isPresenting() const { return token_ != 0 && card_; }

void SheetHost::refreshBackdrop() {
    if (!isPresenting() || backdropQueued_ == token_) {
        return;
    }
    // Asked for the sheet shown now: a sheet closed meanwhile takes its request with it.
    backdropQueued_ = token_;
    // After what asked for it has drawn itself, once however many asked in the meantime,
    // and never in the frame that shows a sheet: a model that answers a sheet's own first
    // read at once would otherwise draw the whole page again in that frame.
    QPointer<SheetHost> self(this);
    const Token asked = token_;
    QTimer::singleShot(backdropDelayMilliseconds, this, [self, asked] {
        if (self && self->backdropQueued_ == asked) {
            self->backdropQueued_ = 0;
            if (self->isPresenting() && self->token_ == asked) {
                self->overlay_->renderBackdrop();
            }
        }
    });
}

QWidget* SheetHost::currentSheet() const {
    if (!card_ || !card_->layout() || card_->layout()->count() == 0) {
        return nullptr;
    }
    return card_->layout()->itemAt(0)->widget();
}

SheetCard* SheetHost::card() const { return card_; }

QWidget* SheetHost::overlay() const { return overlay_; }

void SheetHost::layoutCard() {
    if (!card_) {
        return;
    }
    const QRect area = overlay_->rect();
    if (sizing_) {
        size_ = sizing_(area.size());
    }
    const int room = std::max(0, area.height() - 2 * edgeMargin);
    int height = size_.height();
    if (height <= 0) {
        // No height given: the sheet's own height for its width when it has one, never
        // more than the window leaves; else all of that room.
        const QWidget* sheet = currentSheet();
        const int wanted = sheet != nullptr && sheet->hasHeightForWidth()
                               ? sheet->heightForWidth(size_.width())
                               : 0;
        height = wanted > 0 ? std::min(wanted, room) : room;
    }
    // Never taller or wider than the window leaves: a sheet larger than a small window
    // would lose its header and its buttons past the window's edges. A sheet that can
    // shrink scrolls its body instead. A sheet sized by its own rule for the window's size
    // keeps the margins that rule gives, inside the window.
    const int across = sizing_ ? area.width() : std::max(0, area.width() - 2 * edgeMargin);
    height = std::min(height, sizing_ ? area.height() : room);
    const int width = std::min(size_.width(), across);
    QRect frame(0, 0, width, height);
    frame.moveCenter(area.center());
    card_->setGeometry(frame);
}

void SheetHost::escape() {
    if (keys_.onEscape) {
        // The action may close or replace the sheet, and with it these keys.
        auto action = keys_.onEscape;
        action();
    }
}

void SheetHost::confirm() {
    if (keys_.onReturn) {
        auto action = keys_.onReturn;
        action();
    }
}

}  // namespace quorvane
