/*
 * Builds and paints the quick action cards and the grid row that holds them. The height given to a
 * card picks its form once, in the constructor, and the form then decides tile, margin and layout.
 * A single face widget inside the card paints the glass, the border and the tile's background;
 * symbol and texts are its descendants, so they are drawn on top. Face and tile let the pointer
 * through, which leaves the click to the card and the page's action.
 */
#include "QuorvaneWindow/kit/V1QuickAction.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <cmath>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

namespace quickaction {

constexpr qreal denseBelow = 108;
constexpr qreal cardRadius = 16;
constexpr qreal tileRadius = 12;

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// The tile's place in the layout; the face paints its glass behind the symbol.
class TileFrame : public QWidget {
  public:
    TileFrame(const QString& symbol, const QColor& accent, const QuickActionTile& tile,
              QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("tile"));
        // The cast drops no fraction, as both forms have whole edges, 26 and 40.
        const int edge = static_cast<int>(tile.edge);
        setFixedSize(edge, edge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::mark(this, accessibility::Mark::Hidden);
        auto* centred = new QHBoxLayout(this);
        centred->setContentsMargins(0, 0, 0, 0);
        centred->addWidget(symbolView(symbol, static_cast<int>(std::lround(tile.symbolSize)),
                                      QFont::Medium, accent, this),
                           0, Qt::AlignCenter);
    }
};

// The card's glass, border and tile, with the content laid out on it. It fades as a whole
// while the card is disabled.
class Face : public QWidget {
  public:
    Face(const QColor& accent, QuickActionForm form, QWidget* parent)
        : QWidget(parent), accent_(accent), tile_(quickActionTile(form)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        accessibility::mark(this, accessibility::Mark::Hidden);
    }
    // The tile is created with the face as its parent, so it can only be handed over after the
    // face exists. Until then the face paints the bare card.
    void setTileFrame(QWidget* frame) { frame_ = frame; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF bounds(rect());
        fillSquircle(painter, bounds, cardRadius, V1::Glass::card);
        strokeInside(painter, bounds, cardRadius, V1::border);
        if (frame_ == nullptr) {
            return;
        }
        // The frame is a direct child of the face, so its geometry is already in the painter's
        // coordinates. Reading it at each paint follows the layout.
        const QRectF tile(frame_->geometry());
        // The shadow comes before the tile's surface, which then covers the part of it under the
        // tile.
        paintShadow(painter, tile, tileRadius, {withOpacity(accent_, 0.17), 7, QPointF()});
        fillSquircle(painter, tile, tileRadius, V1::surfaceRaised);
        // The glow starts a fifth of the way down the tile. On the full tile that is 8 points
        // below the top with a reach of 34, so the bottom corners, about 37.7 points away, get
        // none of it.
        QRadialGradient glow(tile.left() + tile.width() * 0.5, tile.top() + tile.height() * 0.2,
                             tile_.glowRadius);
        glow.setColorAt(0, withOpacity(accent_, 0.17));
        glow.setColorAt(1, clear);
        fillSquircle(painter, tile, tileRadius, glow);
        strokeInside(painter, tile, tileRadius, withOpacity(accent_, 0.42));
    }

  private:
    QColor accent_;
    QuickActionTile tile_;
    QWidget* frame_ = nullptr;
};

}  // namespace quickaction

// The bound itself belongs to the full form: 107.9 is dense, 108 is full.
QuickActionForm quickActionForm(qreal height) {
    return height < quickaction::denseBelow ? QuickActionForm::dense : QuickActionForm::full;
}

QuickActionTile quickActionTile(QuickActionForm form) {
    // Symbol and glow scale with the edge: 40 gives 17.2 and 34, 26 gives 11.18 and 22.1.
    const qreal edge = form == QuickActionForm::dense ? 26 : 40;
    return {edge, edge * 0.43, edge * 0.85};
}

qreal quickActionMargin(QuickActionForm form) {
    return form == QuickActionForm::dense ? 8 : 12;
}

QString quickActionLabel(const QString& title, const std::optional<QString>& detail) {
    // Only an absent detail drops the separator; one that is present but empty still adds ". " to
    // the title.
    if (!detail) {
        return title;
    }
    return title + QStringLiteral(". ") + *detail;
}

// The form is chosen from the height as given, the widget's size from the rounded one: 107.6 makes
// a dense card 108 points tall.
V1QuickActionCard::V1QuickActionCard(const QString& title, std::optional<QString> detail,
                                     const QString& symbol, const QColor& accent, bool enabled,
                                     qreal height, std::function<void()> action, QWidget* parent)
    : CardButton(quickaction::cardRadius, parent), form_(quickActionForm(height)), height_(height) {
    setObjectName(QStringLiteral("quick-action-card"));
    setAccessibleName(quickActionLabel(title, detail));
    focusRing(this, quickaction::cardRadius);
    setFixedHeight(static_cast<int>(std::lround(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* face = new quickaction::Face(accent, form_, this);
    face->setObjectName(QStringLiteral("face"));
    contentLayout()->addWidget(face);
    const int margin = static_cast<int>(quickActionMargin(form_));
    const QuickActionTile tileMetrics = quickActionTile(form_);
    tile_ = new quickaction::TileFrame(symbol, accent, tileMetrics, face);
    face->setTileFrame(tile_);

    if (form_ == QuickActionForm::full) {
        auto* row = new QHBoxLayout(face);
        row->setContentsMargins(margin, margin, margin, margin);
        row->setSpacing(8);
        row->addWidget(tile_, 0, Qt::AlignVCenter);
        // The texts take the card's whole height and centre themselves between stretches:
        // a layout aligned in its row gets only its size hint, one line of a wrapped title,
        // where this column gives each label its height at the width it really has.
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addStretch(1);
        auto* titleLabel = plainLabel(title, systemFont(15, V1::Weight::semibold), V1::text, face);
        titleLabel->setWordWrap(true);
        titleLabel->setObjectName(QStringLiteral("title"));
        title_ = titleLabel;
        texts->addWidget(titleLabel);
        if (detail) {
            detail_ = plainLabel(*detail, systemFont(12), V1::textSecondary, face);
            detail_->setWordWrap(true);
            detail_->setObjectName(QStringLiteral("detail"));
            texts->addWidget(detail_);
        }
        texts->addStretch(1);
        row->addLayout(texts, 1);
    } else {
        // The dense form leaves `detail_` null, though the accessible name above still includes
        // the detail. At a height of 90, the margins (16), the tile (26) and the gap (6) leave 42
        // points for the title; the closing stretch keeps both at the top.
        auto* column = new QVBoxLayout(face);
        column->setContentsMargins(margin, margin, margin, margin);
        column->setSpacing(6);
        column->addWidget(tile_, 0, Qt::AlignLeft);
        auto* clamped =
            new ClampedText(title, systemFont(12, V1::Weight::semibold), V1::text, 2, face);
        clamped->setObjectName(QStringLiteral("title"));
        title_ = clamped;
        column->addWidget(clamped);
        column->addStretch(1);
    }

    if (!enabled) {
        // The whole card, border included, at half opacity.
        auto* fade = new QGraphicsOpacityEffect(face);
        // An effect on the face takes in its children as well, so glass, symbol and texts fade as
        // one picture.
        fade->setOpacity(0.5);
        face->setGraphicsEffect(fade);
    }
    setEnabled(enabled);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // An empty action is allowed: the click then does nothing.
        if (action) {
            action();
        }
    });
}

QSize V1QuickActionCard::sizeHint() const {
    return {240, static_cast<int>(std::lround(height_))};
}

// No width of its own, so narrow columns can squeeze the card; in a row, the minimum of 10 set by
// `add` takes over.
QSize V1QuickActionCard::minimumSizeHint() const {
    return {0, static_cast<int>(std::lround(height_))};
}

V1QuickActionRow::V1QuickActionRow(int spacing) {
    setContentsMargins(0, 0, 0, 0);
    setHorizontalSpacing(spacing);
    setVerticalSpacing(spacing);
}

// Replaces the object name and the fixed height from the constructor, while the form and
// `cardHeight()` stay those of the constructor's height. `count_` is the next free column, so it
// goes up only after the card and its stretch are placed.
void V1QuickActionRow::add(V1QuickActionCard* card, const QString& id, qreal height) {
    card->setObjectName(QStringLiteral("quick-") + id);
    card->setMinimumWidth(10);
    card->setFixedHeight(qRound(height));
    addWidget(card, 0, count_);
    setColumnStretch(count_, 1);
    ++count_;
}

}  // namespace quorvane::kit
