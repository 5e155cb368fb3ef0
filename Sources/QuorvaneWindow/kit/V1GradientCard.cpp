/*
 * Builds a clickable card painted with a two-colour gradient. The constructor looks up the metrics
 * for the card's height once and lets them settle the inset, the tile, the title size and whether
 * there is a detail, then stacks the parts in the layout inherited from CardButton. The detail's
 * height is known only after layout, so an event filter on that label fits its text again at each
 * resize or font change. Painting lays the gradient down first and then hands over to the base
 * class.
 */
#include "QuorvaneWindow/kit/V1GradientCard.hpp"

#include <QFontMetricsF>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <utility>

#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"

namespace quorvane::kit {

namespace gradient_card_detail {

// Keeps a clamped label's text to the lines its height holds at its width (at least
// `lines`), the last one elided where the whole text does not fit: a description cut
// mid-phrase with nothing to say so reads as the whole of it. The whole text is then the
// tooltip, where the pointer rests; a text shown whole has none.
class LineClamp : public QObject {
  public:
    // The label is the parent, so the clamp lives exactly as long as the label it watches and
    // nobody has to keep a pointer to it.
    LineClamp(QLabel* label, QString text, int lines)
        : QObject(label), label_(label), text_(std::move(text)), lines_(lines) {
        // Fitted once the label has its width: until then it holds the whole text.
        label->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only these two events can change how many lines fit. The event is passed on afterwards,
        // so the label still handles it.
        if (watched == label_ && (event->type() == QEvent::Resize ||
                                  event->type() == QEvent::FontChange)) {
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    // Works from text_ each time, not from what the label shows, so a card that grows gets back
    // the words an earlier, smaller fit left out.
    void fit() {
        const int line = QFontMetrics(label_->font()).lineSpacing();
        // Whole lines only: at a line spacing of 15, a height of 50 gives 50 / 15 = 3 lines, while
        // a height of 20 gives 1 and is raised to lines_, here 2. A spacing of zero falls back to
        // lines_ rather than dividing by it.
        const int room = std::max(lines_, line > 0 ? label_->height() / line : lines_);
        const QStringList shown = wrappedLines(text_, label_->font(), label_->width(), room);
        const QString joined = shown.isEmpty() ? text_ : shown.join(QLatin1Char('\n'));
        // Setting text makes the label ask for a new layout, which can resize it and lead back
        // here, so an unchanged text is not set again.
        if (label_->text() != joined) {
            label_->setText(joined);
        }
        // The fitted list cannot tell whether lines were left out, so the text is wrapped once
        // more without `room` as the limit and its line count compared with `room`.
        const bool whole =
            wrappedLines(text_, label_->font(), label_->width(), 0).size() <= room;
        setPlainToolTip(label_, whole ? QString() : text_);
    }

    QLabel* label_;
    // The whole text; the label itself may hold a shortened one.
    QString text_;
    int lines_;
};

QFont symbolFont(int pixelSize) {
    QFont font{qText(desktop::Symbols::fontFamily)};
    font.setPixelSize(pixelSize);
    return font;
}

QString glyph(const QString& symbol) {
    // The cast keeps 16 bits, so a symbol's code has to fit a single UTF-16 unit.
    return QString(QChar(static_cast<char16_t>(desktop::Symbols::glyph(utf8(symbol)))));
}

// The rounded square behind the symbol: white at 18 % with a white 22 % border.
class SymbolTile : public QWidget {
  public:
    SymbolTile(const QString& symbol, qreal edge, int symbolSize, QWidget* parent)
        : QWidget(parent), glyph_(glyph(symbol)), symbolSize_(symbolSize) {
        setFixedSize(qRound(edge), qRound(edge));
        accessibility::mark(this, accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        fillSquircle(painter, bounds, 10, white(0.18));
        strokeInside(painter, bounds, 10, white(0.22));
        painter.setFont(symbolFont(symbolSize_));
        painter.setPen(Qt::white);
        painter.drawText(bounds, Qt::AlignCenter, glyph_);
    }

  private:
    QString glyph_;
    int symbolSize_;
};

QLabel* whiteLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent) {
    auto* label = plainLabel(text, font, white(opacity), parent);
    return label;
}

}  // namespace gradient_card_detail

// The switch has no default, so a compiler that checks enum switches can point out a token added
// without a colour. Rose leaves the switch and shares the final return, which also answers for a
// value outside the enum.
QColor templateGradientColour(TemplateGradientToken token) {
    switch (token) {
        case TemplateGradientToken::accent:
            return V1::accent;
        case TemplateGradientToken::statusSuccess:
            return V1::success;
        case TemplateGradientToken::statusWarning:
            return V1::warning;
        case TemplateGradientToken::environmentLocal:
            return V1::Env::local;
        case TemplateGradientToken::environmentDev:
            return V1::Env::dev;
        case TemplateGradientToken::environmentStaging:
            return V1::Env::staging;
        case TemplateGradientToken::environmentProd:
            return V1::Env::prod;
        case TemplateGradientToken::categoryViolet:
            return V1::Category::violet;
        case TemplateGradientToken::categoryCyan:
            return V1::Category::cyan;
        case TemplateGradientToken::categoryBlue:
            return V1::Category::blue;
        case TemplateGradientToken::categoryAmber:
            return V1::Category::amber;
        case TemplateGradientToken::categoryLime:
            return V1::Category::lime;
        case TemplateGradientToken::categoryRose:
            break;
    }
    return V1::Category::rose;
}

V1GradientCard::V1GradientCard(Fields fields, std::function<void()> action, QWidget* parent)
    : CardButton(12, parent),
      height_(fields.height),
      start_(templateGradientColour(fields.gradient.start)),
      end_(templateGradientColour(fields.gradient.end)) {
    using namespace gradient_card_detail;
    const TemplateViewsContent::GradientCardMetrics metrics =
        TemplateViewsContent::gradientCardMetrics(fields.height);
    compact_ = metrics.compact;
    focusRing(this, 12);
    setAccessibleName(fields.accessibilityLabel);
    accessibility::mark(this, accessibility::Mark::Element);
    // Qt does not accept a negative fixed height, so one is raised to zero.
    setFixedHeight(qMax(0, qRound(fields.height)));
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QVBoxLayout* column = contentLayout();
    const int inset = qRound(metrics.inset);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(8);
    if (fields.badge) {
        // From here the card owns the badge and deletes it with its other children.
        fields.badge->setParent(this);
        column->addWidget(fields.badge, 0, Qt::AlignLeft);
    }
    tile_ = new gradient_card_detail::SymbolTile(fields.symbol, metrics.tile, metrics.symbolSize,
                                                 this);
    tile_->setObjectName(QStringLiteral("card-tile"));
    column->addWidget(tile_, 0, Qt::AlignLeft);

    title_ = whiteLabel(fields.title, systemFont(metrics.titleSize, V1::Weight::bold), 1.0, this);
    title_->setObjectName(QStringLiteral("card-title"));
    title_->setWordWrap(true);
    // Up to two lines, never clipped: the room below the text takes what is left.
    const qreal titleLine = QFontMetricsF(title_->font()).lineSpacing();
    // Between one and two lines: a line spacing of 18.4 gives a minimum of 19 and a maximum of 37,
    // rounded up so that no part of a line is lost.
    title_->setMinimumHeight(qCeil(titleLine));
    title_->setMaximumHeight(qCeil(titleLine * 2));
    column->addWidget(title_);
    // Both conditions are needed. Without a detail, detail_ stays null and a stretch takes its
    // place, which keeps the bottom row at the bottom edge.
    if (metrics.showsDetail && !fields.detail.isEmpty()) {
        detail_ = whiteLabel(fields.detail, systemFont(12), 0.85, this);
        detail_->setObjectName(QStringLiteral("card-detail"));
        detail_->setWordWrap(true);
        const qreal detailLine = QFontMetricsF(detail_->font()).lineSpacing();
        // Two lines at least, and as many more as the card has room for above its bottom
        // row: the room below the title goes to the detail before it goes to nothing.
        detail_->setMinimumHeight(qCeil(detailLine * 2));
        // Ignoring the label's own height hint lets the layout's stretch decide the height.
        // Otherwise the text LineClamp sets would change the very height it was fitted to.
        detail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        detail_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        new gradient_card_detail::LineClamp(detail_, fields.detail, 2);
        column->addWidget(detail_, 1);
    } else {
        column->addStretch(1);
    }

    auto* bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(8);
    if (fields.marks) {
        fields.marks->setParent(this);
        // A screen reader gets the card's accessibility label as a whole, so the marks are not
        // read out separately.
        accessibility::mark(fields.marks, accessibility::Mark::Hidden);
        bottom->addWidget(fields.marks, 0, Qt::AlignVCenter);
    }
    // Added with or without marks, so the call to action keeps to the trailing edge either way.
    bottom->addStretch(1);
    auto* start = whiteLabel(fields.callToAction, systemFont(11, V1::Weight::semibold), 0.92, this);
    start->setObjectName(QStringLiteral("card-call"));
    bottom->addWidget(start, 0, Qt::AlignVCenter);
    auto* arrow = new QLabel(glyph(QStringLiteral("arrow.right")), this);
    arrow->setTextFormat(Qt::PlainText);
    arrow->setFont(symbolFont(9));
    setTextColour(arrow, white(0.92));
    accessibility::mark(arrow, accessibility::Mark::Hidden);
    // Takes 4 off the row's spacing of 8, so the arrow sits closer to the words it belongs to.
    bottom->addSpacing(-4);
    bottom->addWidget(arrow, 0, Qt::AlignVCenter);
    column->addLayout(bottom);

    // The action is moved into the connection and lives as long as the card. An empty one makes a
    // click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

QSize V1GradientCard::sizeHint() const {
    return {220, qRound(height_)};
}

QSize V1GradientCard::minimumSizeHint() const {
    return {10, qRound(height_)};
}

void V1GradientCard::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before the base class paints, because a widget can
        // have only one active painter at a time. The order also puts whatever the base draws on
        // top of the gradient.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        // Corner to corner, top left to bottom right.
        fillSquircle(painter, bounds, 12,
                     GradientToken{start_, end_, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0}.across(bounds));
        strokeInside(painter, bounds, 12, white(0.12));
    }
    CardButton::paintEvent(event);
}

}  // namespace quorvane::kit
