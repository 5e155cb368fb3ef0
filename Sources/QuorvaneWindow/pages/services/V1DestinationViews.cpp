/*
 * Builds two widgets, a panel with counts and filters and a clickable card, out of small painted
 * tiles. Both are assembled once in their constructors from the values passed in, and nothing here
 * changes their content afterwards. Child widgets and layouts draw the text and symbols, while the
 * paintEvent overrides draw the backdrops beneath them. The header's painting reads the geometry
 * its layout gave the strip, and the card's painting uses the accent kept at construction. A click
 * on the card runs the action it was given.
 */
#include "QuorvaneWindow/pages/services/V1DestinationViews.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <tuple>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages {

namespace destination_views {

// Replaces the alpha rather than multiplying it, so a colour that is already translucent ends at
// exactly `alpha`. The colour is a copy, which leaves the theme colours passed in unchanged.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// A symbol centred on a tinted rounded square with a border of the same tint.
class GlyphTile : public QWidget {
  public:
    // The tile keeps just what paintEvent needs. The glyph's colour and size go straight to the
    // symbol view, a child that the layout centres over the painted square.
    GlyphTile(const QString& symbol, int side, int glyphSize, QColor glyph, QColor fill,
              QColor border, qreal radius, QWidget* parent)
        : QWidget(parent), fill_(fill), border_(border), radius_(radius) {
        setFixedSize(side, side);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(kit::symbolView(symbol, glyphSize, kit::V1::Weight::medium, glyph, this),
                          0, Qt::AlignCenter);
        // The glyph adds nothing to read out: the header shows its title as text beside the tile,
        // and the card carries its title in its accessible name.
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, QRectF(rect()), radius_, fill_);
        kit::strokeInside(painter, QRectF(rect()), radius_, border_);
    }

  private:
    QColor fill_;
    QColor border_;
    qreal radius_;
};

// The title tile's washed, bordered backdrop.
class TitleTile : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // The wash runs from left to right, from the accent wash to clear, so the tile is strongest
    // behind the glyph and fades towards the trailing edge. Fill and border share the radius of
    // 12, which keeps the outline on the edge of the fill.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        QLinearGradient wash(bounds.topLeft(), bounds.topRight());
        wash.setColorAt(0, kit::V1::accentWash);
        wash.setColorAt(1, kit::clear);
        kit::fillSquircle(painter, bounds, 12, wash);
        kit::strokeInside(painter, bounds, 12, withAlpha(kit::V1::accent, 0.24));
    }
};

}  // namespace destination_views

// Stacks the strip above a padded body holding the title tile and the filter row. The outer column
// has no margins or spacing, so the strip reaches the panel's edges and the body's own margins of
// 16 make the gap below it.
V1DestinationHeader::V1DestinationHeader(const QString& title, const QString& symbol,
                                         const QString& summary, std::vector<Count> counts,
                                         const QString& filterLabel, QWidget* filters,
                                         QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Kept as a member because paintEvent needs its geometry to place the hairline.
    strip_ = new QWidget(this);
    auto* strip = new QHBoxLayout(strip_);
    strip->setContentsMargins(16, 12, 16, 12);
    strip->setSpacing(8);
    strip->addWidget(kit::symbolView(symbol, 14, QFont::Normal, kit::V1::textSecondary, strip_));
    strip->addSpacing(12);
    // Takes up the spare width, which holds the symbol at the leading edge and the counts at the
    // trailing one.
    strip->addStretch(1);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(16);
    // An empty list adds no cells and leaves the symbol alone in the strip.
    for (const Count& count : counts) {
        auto* cell = new QWidget(strip_);
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // Qt 6.4 cannot ask the face for tabular figures; the counts are whole numbers in
        // their own cells, so a changing width moves nothing but the cell itself.
        const QFont digits = kit::systemFont(14, kit::V1::Weight::bold);
        row->addWidget(kit::plainLabel(QString::number(count.value), digits, kit::V1::text, cell));
        row->addWidget(kit::plainLabel(count.label, kit::systemFont(12), kit::V1::textMuted, cell));
        // Number and label are two labels on screen but one phrase here: a value of 12 labelled
        // "connected" gives "12 connected".
        cell->setAccessibleName(QString::number(count.value) + QLatin1Char(' ') + count.label);
        kit::accessibility::mark(cell, kit::accessibility::Mark::Element);
        figures->addWidget(cell);
        // A plain pointer in the order of `counts`; the strip owns the cell as its parent, so the
        // list is good for as long as the header lives.
        cells_.push_back(cell);
    }
    strip->addLayout(figures);
    column->addWidget(strip_);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(12);
    auto* tile = new destination_views::TitleTile(this);
    auto* tileRow = new QHBoxLayout(tile);
    tileRow->setContentsMargins(16, 16, 16, 16);
    tileRow->setSpacing(12);
    tileRow->addWidget(new destination_views::GlyphTile(
        symbol, 44, 19, kit::V1::accentText, kit::V1::accentWash,
        destination_views::withAlpha(kit::V1::accent, 0.4), 12, tile));
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    QFont titleFont = kit::systemFont(19, kit::V1::Weight::bold);
    // Absolute spacing does not scale with the font: it stays at -0.38 if the title size of 19 is
    // changed.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.38);
    QLabel* titleLabel = kit::plainLabel(title, titleFont, kit::V1::text, tile);
    kit::accessibility::mark(titleLabel, kit::accessibility::Mark::Heading);
    heading->addWidget(titleLabel);
    heading->addWidget(new kit::ContextHelp(title, summary, tile));
    tileRow->addLayout(heading);
    tileRow->addStretch(1);
    body->addWidget(tile);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(12);
    filterRow->addWidget(
        kit::plainLabel(filterLabel, kit::systemFont(12), kit::V1::textMuted, this));
    filterRow->addSpacing(8);
    filterRow->addStretch(1);
    // Null leaves the label alone in the row. Otherwise the widget becomes a child of this header
    // once the row joins the header's layout, and is deleted with it.
    if (filters)
        filterRow->addWidget(filters);
    body->addLayout(filterRow);
    column->addLayout(body);
}

// Runs before the children paint, so the panel lies beneath the strip, tile and filters. The strip
// is a direct child, which means its geometry is already in this widget's coordinates.
void V1DestinationHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::V1::paintDashboardPanel(painter, QRectF(rect()), 16);
    // The strip's hairline along its bottom edge.
    const QRect strip = strip_->geometry();
    // QRect::bottom() is the last row inside the rectangle, not the edge after it. A strip at y 0
    // that is 44 tall has bottom 43, so the line fills 43 to 44 and stays within the strip.
    painter.fillRect(QRectF(strip.left(), strip.bottom(), strip.width(), 1), kit::V1::border);
}

// For example "Databases", "12 services" and "3 connected" give "Databases, 12 services, 3
// connected"; without a footnote the label ends after the detail.
QString V1DestinationCard::accessibleLabel(const QString& title, const QString& detail,
                                           const std::optional<QString>& footnote) {
    QString label = title + QStringLiteral(", ") + detail;
    if (footnote)
        label += QStringLiteral(", ") + *footnote;
    return label;
}

// The form is chosen here from `height` and kept in `dense_`; resizing the widget later does not
// switch it.
V1DestinationCard::V1DestinationCard(const QString& title, const QString& detail,
                                     const QString& symbol, const QColor& accent,
                                     std::optional<QString> footnote, qreal height,
                                     std::function<void()> action, QWidget* parent)
    : kit::CardButton(12, parent), accent_(accent), dense_(isDense(height)) {
    // Uses all the texts in both forms, so a dense card, which draws the title alone, still names
    // its detail and footnote.
    setAccessibleName(accessibleLabel(title, detail, footnote));
    // Rounding happens after the form is chosen from the exact height: 131.6 is dense although the
    // card becomes 132 pixels tall.
    setFixedHeight(static_cast<int>(std::lround(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* content = contentLayout();
    content->setContentsMargins(12, 12, 12, 12);
    content->setSpacing(dense_ ? 8 : 12);
    // The symbol is 0.44 of its tile, rounded: 28 gives 12.32, so 12, and 34 gives 14.96, so 15.
    const int glyph = dense_ ? 28 : 34;
    content->addWidget(
        new destination_views::GlyphTile(symbol, glyph, static_cast<int>(std::lround(glyph * 0.44)),
                                         accent, destination_views::withAlpha(accent, 0.16),
                                         destination_views::withAlpha(accent, 0.36), 8, this),
        0, Qt::AlignLeft);
    if (dense_) {
        content->addWidget(new kit::ClampedText(
            title, kit::systemFont(12, kit::V1::Weight::semibold), kit::V1::text, 2, this));
    } else {
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        // Both entries must deduce the same tuple type, since a loop over a braced list needs a
        // single element type; a third line of text would have to follow suit.
        for (const auto& [text, font, colour] :
             {std::tuple{title, kit::systemFont(14, kit::V1::Weight::semibold), kit::V1::text},
              std::tuple{detail, kit::systemFont(12), kit::V1::textSecondary}}) {
            QLabel* label = kit::plainLabel(text, font, colour, this);
            label->setWordWrap(true);
            texts->addWidget(label);
        }
        if (footnote) {
            QLabel* note =
                kit::plainLabel(*footnote, kit::systemFont(12), kit::V1::textMuted, this);
            note->setWordWrap(true);
            texts->addWidget(note);
        }
        content->addLayout(texts);
    }
    // Spare height collects at the bottom, keeping the glyph and texts at the top of the
    // fixed-height card.
    content->addStretch(1);
    // The handler owns the action, and an empty one makes the click do nothing. With the card as
    // context object, the connection ends when the card is destroyed.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

// The backdrop goes down first and the base class paints over it; in the reverse order the opaque
// parts of the gradient would cover what the base draws.
void V1DestinationCard::paintEvent(QPaintEvent* event) {
    {
        // Lives in its own block so that it has ended before the base class paints: Qt allows one
        // active painter on a widget at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        // Runs from top to bottom: the accent at 0.2, down to 0.05 halfway, then the plain surface
        // colour at the lower edge.
        QLinearGradient backdrop(bounds.topLeft(), bounds.bottomLeft());
        backdrop.setColorAt(0, destination_views::withAlpha(accent_, 0.2));
        backdrop.setColorAt(0.5, destination_views::withAlpha(accent_, 0.05));
        backdrop.setColorAt(1, kit::V1::surface);
        kit::fillSquircle(painter, bounds, 12, backdrop);
        kit::strokeInside(painter, bounds, 12, kit::V1::border);
    }
    kit::CardButton::paintEvent(event);
}

}  // namespace quorvane::pages
