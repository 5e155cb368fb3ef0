/*
 * Builds four gallery pictures from rows of the current service catalog and lists them in a table
 * of name, builder and size. Each builder starts from gallery::canvas(), stacks its content in the
 * canvas's vertical layout and ends with a stretch, so the content stays packed at the top.
 * Catalog rows come from provider(), which looks up an id, and first(), which takes a predicate.
 * Both point into ServiceCatalog::current() and fall back to its first row, so a changed catalog
 * alters a picture rather than leaving a gap. Widgets are made without a parent and get one
 * through the layout they join.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/ProviderPagePresentation.hpp"
#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/services/V1DestinationViews.hpp"
#include "QuorvaneWindow/pages/services/V1ServiceCard.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::gallery {

namespace gallery_marks {

// The label has no parent until the caller adds it to a layout. Plain text format matters because
// catalog names and summaries are passed in: Qt's automatic detection could otherwise read markup
// in them.
QLabel* label(const QString& text, int pixelSize, QColor colour,
              QFont::Weight weight = QFont::Normal) {
    auto* made = new QLabel(text);
    made->setTextFormat(Qt::PlainText);
    made->setFont(kit::systemFont(pixelSize, weight));
    QPalette palette = made->palette();
    // QLabel draws plain text with the WindowText role. Only that role changes, on a copy of the
    // label's own palette, so the others keep their values.
    palette.setColor(QPalette::WindowText, colour);
    made->setPalette(palette);
    return made;
}

// The result points at the catalog's own row, so the caller must not delete it and may keep it
// only while that list stays unchanged.
const CatalogProvider* provider(const char* id) {
    for (const auto& row : ServiceCatalog::current().providers) {
        if (row.id == id)
            return &row;
    }
    // An unknown id gives the first row and never null, which is why callers dereference the
    // result without a check. front() needs a catalog with at least one row.
    return &ServiceCatalog::current().providers.front();
}

// The text tiles every provider shows while no marks ship, at the sizes pages use.
QWidget* marks() {
    QWidget* canvas = gallery::canvas();
    for (const qreal size : {20.0, 36.0, 60.0}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(label(QStringLiteral("%1 px").arg(size), 12, kit::V1::textSecondary));
        for (const char* id : {"github", "cloudflare", "openai", "stripe", "aws", "vercel"}) {
            row->addWidget(new kit::ProviderMark(*provider(id), size));
        }
        row->addStretch();
        // QWidget::layout() returns a plain QLayout, which has neither addLayout nor addStretch.
        // The cast is unchecked, so it relies on the canvas having a QVBoxLayout.
        static_cast<QVBoxLayout*>(canvas->layout())->addLayout(row);
    }
    static_cast<QVBoxLayout*>(canvas->layout())->addStretch();
    return canvas;
}

// A provider page's hero: the mark, the name and the summary on the surface, with the
// cover the build drew fading in at the trailing edge.
QWidget* heroContent(const CatalogProvider& row) {
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // Top alignment keeps the mark level with the name when a wrapped summary makes the text
    // column taller than the mark.
    layout->addWidget(new kit::ProviderMark(row, 60), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(
        label(QString::fromStdString(row.name), 24, kit::V1::text, kit::V1::Weight::bold));
    QLabel* summary = label(QString::fromStdString(row.summary), 13, kit::V1::textSecondary);
    summary->setWordWrap(true);
    texts->addWidget(summary);
    texts->addWidget(label(QString::fromStdString(row.signalValueLine()), 12, kit::V1::textMuted));
    // The stretch factor of 1 gives the text column the width left beside the mark, and the
    // summary wraps within it.
    layout->addLayout(texts, 1);
    return content;
}

QWidget* heroes() {
    QWidget* canvas = gallery::canvas();
    for (const char* id : {"github", "openai"}) {
        const CatalogProvider& row = *provider(id);
        canvas->layout()->addWidget(
            new kit::ProviderHeroSurface(QString::fromStdString(row.id), heroContent(row)));
    }
    // At 550 wide or narrower the cover stays out.
    auto* narrow = new kit::ProviderHeroSurface(QStringLiteral("cloudflare"),
                                                heroContent(*provider("cloudflare")));
    // The width is fixed at exactly 550, the widest size that still leaves the cover out, so this
    // hero shows the boundary itself. The two above it take the canvas's width.
    narrow->setFixedWidth(550);
    canvas->layout()->addWidget(narrow);
    static_cast<QVBoxLayout*>(canvas->layout())->addStretch();
    return canvas;
}

// One fact tile of an overview card: a label over a value that wraps.
class FactTile : public QWidget {
  public:
    FactTile(const QString& title, const QString& value) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 10, 12, 10);
        layout->setSpacing(4);
        layout->addWidget(label(title, 11, kit::V1::textMuted, kit::V1::Weight::semibold));
        QLabel* text = label(value, 13, kit::V1::text);
        text->setWordWrap(true);
        layout->addWidget(text);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill goes first so that the border is painted over it. Both calls take the same
        // rectangle and the same 10, which keeps the outline on the edge of the fill.
        kit::fillSquircle(painter, QRectF(rect()), 10, kit::V1::surfaceRaised);
        kit::strokeInside(painter, QRectF(rect()), 10, kit::V1::border);
    }
};

QWidget* facts() {
    QWidget* canvas = gallery::canvas();
    // The same four facts are laid out at three widths, so the picture shows how the layout
    // arranges them as room shrinks.
    for (const int width : {800, 600, 420}) {
        canvas->layout()->addWidget(
            label(QStringLiteral("%1 px").arg(width), 12, kit::V1::textSecondary));
        auto* host = new QWidget;
        // Fixing the host's width makes the facts layout work with 800, 600 or 420 pixels whatever
        // the width of the canvas.
        host->setFixedWidth(width);
        auto* layout = new kit::ProviderFactsLayout(10, host);
        layout->addWidget(
            new FactTile(QStringLiteral("Access"), QStringLiteral("Fine-grained token")));
        layout->addWidget(
            new FactTile(QStringLiteral("Operations"), QStringLiteral("12 operations")));
        layout->addWidget(
            new FactTile(QStringLiteral("Region"),
                         QStringLiteral("Global API, with a second region for data residency")));
        layout->addWidget(new FactTile(QStringLiteral("Status"), QStringLiteral("Available")));
        canvas->layout()->addWidget(host);
    }
    static_cast<QVBoxLayout*>(canvas->layout())->addStretch();
    return canvas;
}

// The first catalog row that `pick` accepts, else the first row.
const CatalogProvider& first(const std::function<bool(const CatalogProvider&)>& pick) {
    // Catalog order decides which row wins when several match. The reference is to the catalog's
    // row, not to a copy, so cards() can keep its address after the call.
    for (const auto& row : ServiceCatalog::current().providers) {
        if (pick(row))
            return row;
    }
    return ServiceCatalog::current().providers.front();
}

// The catalog grid's cards: connected, to enable, to sign in to, coming soon, a vault
// source; and a destination's header with its filter chips over its cards.
QWidget* cards() {
    QWidget* canvas = gallery::canvas();
    auto* filters = new QWidget;
    auto* chips = new QHBoxLayout(filters);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    chips->addWidget(new pages::FilterChip(QStringLiteral("All"), true, [] {}));
    for (const char* name : {"Hosting", "Previews", "Domains"}) {
        auto* chip = new pages::FilterChip(QString::fromLatin1(name), false, [] {});
        // The chips other than "All" are disabled, so the header shows a selected chip beside ones
        // that can't be chosen.
        chip->setEnabled(false);
        chips->addWidget(chip);
    }
    canvas->layout()->addWidget(new pages::V1DestinationHeader(
        QStringLiteral("Deploy"), QStringLiteral("paperplane.fill"),
        QStringLiteral("Hosting and delivery services Quorvane can hand credentials to."),
        {{12, QStringLiteral("compatible")}, {2, QStringLiteral("connected")}},
        QStringLiteral("Filter services"), filters));

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    const CatalogProvider* rows[] = {
        provider("github"),
        provider("openai"),
        &first([](const CatalogProvider& row) {
            // github and openai already fill the first two cards, so they are ruled out here to
            // keep this card from repeating them. If no other row can be enabled, first() falls
            // back to the catalog's first row.
            return cardCTA(row, false) == ProviderCardCTA::enable && row.id != "github" &&
                   row.id != "openai";
        }),
        &first([](const CatalogProvider& row) {
            return row.availability != CatalogAvailability::available && !row.isSecretManager;
        }),
        &first([](const CatalogProvider& row) { return row.isSecretManager; }),
    };
    // Cards fill three columns row by row: index 2 lands in row 0, column 2, and index 4 in row 1,
    // column 1. Only index 0, github, is drawn as connected. The bound of 5 must match the number
    // of entries in rows.
    for (int index = 0; index < 5; ++index) {
        grid->addWidget(new pages::V1ServiceCard(*rows[index], index == 0, {}), index / 3,
                        index % 3);
    }
    auto* dense = new pages::V1DestinationCard(
        QStringLiteral("Ship a web app"), QStringLiteral("Hosting, previews and domains"),
        QStringLiteral("globe"), kit::V1::Category::cyan, std::nullopt, 112, [] {});
    // Row 1, column 2 is the cell the five service cards leave free. A sixth card in the loop
    // would land on it too.
    grid->addWidget(dense, 1, 2);
    static_cast<QVBoxLayout*>(canvas->layout())->addLayout(grid);
    auto* destinations = new QHBoxLayout;
    destinations->setSpacing(12);
    destinations->addWidget(new pages::V1DestinationCard(
        QStringLiteral("Add AI to a product"), QStringLiteral("Model APIs, embeddings and speech"),
        QStringLiteral("sparkles"), kit::V1::Category::violet, QStringLiteral("9 services"), 150,
        [] {}));
    destinations->addWidget(new pages::V1DestinationCard(
        QStringLiteral("Take payments"), QStringLiteral("Checkout, billing and payouts"),
        QStringLiteral("creditcard.fill"), kit::V1::Category::amber, std::nullopt, 150, [] {}));
    // With top alignment the pill keeps its own height instead of being stretched to that of the
    // cards beside it.
    destinations->addWidget(new kit::V1StatePill(QStringLiteral("Verified"), kit::V1::success), 0,
                            Qt::AlignTop);
    static_cast<QVBoxLayout*>(canvas->layout())->addLayout(destinations);
    static_cast<QVBoxLayout*>(canvas->layout())->addStretch();
    return canvas;
}

}  // namespace gallery_marks

// The table holds the builder functions, not widgets, so asking for it builds nothing. A widget
// tree is made when an entry's function is called.
std::vector<GalleryEntry> marksGalleryEntries() {
    return {
        {"services-provider-marks", gallery_marks::marks, QSize(560, 240)},
        {"services-provider-heroes", gallery_marks::heroes, QSize(900, 560)},
        {"services-provider-facts", gallery_marks::facts, QSize(860, 560)},
        {"services-cards", gallery_marks::cards, QSize(960, 860)},
    };
}

}  // namespace quorvane::gallery
