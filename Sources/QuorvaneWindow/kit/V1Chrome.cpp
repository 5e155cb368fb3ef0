#include "QuorvaneWindow/kit/V1Chrome.hpp"

#include "QuorvaneWindow/kit/SheetHost.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/FittedScrollArea.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane {

namespace {

// The retries of the modality marker, on the GUI thread's event loop. A pending retry
// dies with the marker's widget.
class QtSheetModalityTimer : public SheetModalityTimer {
  public:
    explicit QtSheetModalityTimer(QObject* context) : context_(context) {}
    void schedule(std::chrono::milliseconds delay, std::function<void()> block) override {
        QTimer::singleShot(delay, context_, std::move(block));
    }

  private:
    QObject* context_;
};

// Escape calls the sheet's close action and goes no further.
class EscapeFilter : public QObject {
  public:
    EscapeFilter(QObject* parent, std::function<void()> onEscape)
        : QObject(parent), onEscape_(std::move(onEscape)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            event->accept();
            if (onEscape_) {
                onEscape_();
            }
            return true;
        }
        return false;
    }

  private:
    std::function<void()> onEscape_;
};

// The close button: the "xmark" symbol, 28 x 28, the whole square clickable.
class CloseButton : public QAbstractButton {
  public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(28, 28);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::ArrowCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            kit::strokeInside(painter, QRectF(rect()), 8, kit::V1::focus, 2);
        }
        // The cross of a 12-point symbol at medium weight.
        QPen pen(kit::V1::textSecondary, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QPointF centre = QRectF(rect()).center();
        const qreal half = 4.5;
        painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
        painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
    }
};

}  // namespace

SheetWindowModality::SheetWindowModality(QWidget* parent)
    : QWidget(parent), timer_(std::make_unique<QtSheetModalityTimer>(this)) {
    setObjectName(QStringLiteral("sheet-window-modality"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    marker_ = SheetModalityMarker::make([this] { return sheetWindow(); }, *timer_);
}

SheetWindow* SheetWindowModality::sheetWindow() const {
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* window = dynamic_cast<SheetWindow*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

bool SheetWindowModality::event(QEvent* event) {
    // Showing is this widget's arrival in a window: the sheet went up inside it.
    if (event->type() == QEvent::Show) {
        marker_->movedToWindow();
    }
    return QWidget::event(event);
}

void applySheetChrome(QWidget* sheet, std::function<void()> onEscape) {
    sheet->installEventFilter(new EscapeFilter(sheet, std::move(onEscape)));
    auto* marker = new SheetWindowModality(sheet);
    marker->lower();
}

V1ModalFooter::V1ModalFooter(QWidget* footer, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("modal-footer"));
    if (!footer) {
        setFixedHeight(0);
        hide();
        return;
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(footer);
}

void V1ModalFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), kit::V1::border);
}


V1ModalShell::V1ModalShell(const QString& title, int width, std::optional<int> height,
                           bool showsClose, std::function<void()> onClose, QWidget* content,
                           QWidget* footer, QWidget* parent)
    : QWidget(parent), title_(title), height_(height) {
    setObjectName(QStringLiteral("modal-shell"));
    setProperty("sheetCornerRadius", cornerRadius);
    // Its width at most: in a window too narrow for it the shell takes the width it is
    // given, and its body wraps, rather than running past the window's edge.
    width_ = width;
    setMaximumWidth(width);
    if (height) {
        // At most its height: in a window too low for it the shell keeps its header and
        // footer and its body scrolls.
        setMaximumHeight(*height);
        resize(width, *height);
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("modal-header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 16, 24, 16);
    headerRow->setSpacing(12);
    auto* titleLabel = new QLabel(header);
    titleLabel->setObjectName(QStringLiteral("modal-title"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    titleLabel->setWordWrap(true);
    titleLabel->setFont(kit::systemFont(16, kit::V1::Weight::semibold));
    titleLabel->setAccessibleName(title);
    kit::accessibility::mark(titleLabel, kit::accessibility::Mark::Heading);
    kit::setTextColour(titleLabel, kit::V1::text);
    headerRow->addWidget(titleLabel, 1);
    headerRow->addSpacing(12);
    if (showsClose) {
        auto* close = new CloseButton(header);
        close->setObjectName(QStringLiteral("modal-close"));
        close->setAccessibleName(
            QCoreApplication::translate("V1ModalShell", "Close %1").arg(title));
        connect(close, &QAbstractButton::clicked, this, [onClose] {
            if (onClose) {
                onClose();
            }
        });
        kit::focusRing(close, 8);
        close_ = close;
        headerRow->addWidget(close, 0, Qt::AlignVCenter);
    }
    column->addWidget(header);

    auto* hairline = new QWidget(this);
    hairline->setFixedHeight(1);
    hairline->setAutoFillBackground(true);
    QPalette line = hairline->palette();
    line.setColor(QPalette::Window, kit::V1::border);
    hairline->setPalette(line);
    column->addWidget(hairline);

    // As tall as what it shows, so a shell without a fixed height (and a sheet that wraps
    // one) is as tall as its content; the glass shows through it.
    auto* body = new kit::FittedScrollArea(this);
    body_ = body;
    body->setObjectName(QStringLiteral("modal-body"));
    // A control in the body marked to scroll into view does so when it takes the focus.
    kit::focusFollowingScroll(body);
    auto* padded = new QWidget;
    auto* paddedColumn = new QVBoxLayout(padded);
    paddedColumn->setContentsMargins(24, 20, 24, 20);
    paddedColumn->setSpacing(0);
    if (content) {
        // Full width and no alignment, so that wrapped text gets the height its width
        // needs: an aligned item is sized from its size hint and cuts wrapped lines off.
        paddedColumn->addWidget(content);
    }
    paddedColumn->addStretch(1);
    body->hold(padded);
    padded_ = padded;
    // The shell's own height follows what the body holds too.
    padded->installEventFilter(this);
    column->addWidget(body_, 1);

    footer_ = new V1ModalFooter(footer, this);
    column->addWidget(footer_);

    applySheetChrome(this, std::move(onClose));
}

QSize V1ModalShell::sizeHint() const {
    return {width_, QWidget::sizeHint().height()};
}

bool V1ModalShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == padded_ && event->type() == QEvent::LayoutRequest) {
        // The body passes its content's change on to its own height and to the sheet's
        // card; the shell's size hint goes stale with it.
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void V1ModalShell::paintEvent(QPaintEvent*) {
    // The modal glass: the gradient under the nearly opaque surface, a sheen from the
    // top-leading corner and the border inside the edge. Its shadow falls outside the
    // shell, so the sheet host draws it around the card.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::V1::paintModalGlass(painter, QRectF(rect()), cornerRadius);
}

}  // namespace quorvane
