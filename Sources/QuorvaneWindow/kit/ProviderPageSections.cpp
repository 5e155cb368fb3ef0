/*
 * Builds the widget trees of a provider page: fact tiles, security block, operations,
 * capabilities, access, connection steps and the hero. The wording, symbols and tints come from
 * ProviderDetailContent and the catalog provider; small helpers in provider_ui turn them into
 * labels, chips, rows and tiles, and the section constructors stack those in a panel's content
 * layout. Each section is filled once, in its constructor, from the values handed to it. Many
 * widgets start without a parent and gain one when a layout adopts them, so a row that is built
 * must also be added.
 */
#include "QuorvaneWindow/kit/ProviderPageSections.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/ProviderPagePresentation.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/V1WrapRow.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvanePresentation/copy/ConnectionCopy.hpp"

namespace quorvane::kit {

namespace provider_ui {

// Maps a content tint to the theme's colour. The danger case leaves the switch and shares the
// final return, so a value outside the enumerators also comes out as danger. With no default case,
// a compiler can still warn when a new tint is left unhandled.
QColor colour(ProviderDetailContent::Tint tint) {
    using Tint = ProviderDetailContent::Tint;
    switch (tint) {
        case Tint::accent:
            return kit::V::accent;
        case Tint::accentText:
            return kit::V1::accentText;
        case Tint::secondaryText:
            return kit::V::secondaryText;
        case Tint::text:
            return kit::V::text;
        case Tint::warning:
            return kit::V::warning;
        case Tint::danger:
            break;
    }
    return kit::V::danger;
}

// Word wrap makes the label's height depend on its width, so whatever layout holds it has to
// honour height for width or long text is cut.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

// An empty symbol leaves the glyph unset, and the chip is then made from its text and tint alone.
// The accessible name is the text without the symbol.
kit::Chip* chip(const QString& text, const QColor& tint, const std::string& symbol,
                QWidget* parent) {
    std::optional<kit::Chip::Symbol> glyph;
    if (!symbol.empty()) {
        glyph = kit::Chip::Symbol{desktop::symbolText(symbol), qText(desktop::Symbols::fontFamily)};
    }
    auto* made = new kit::Chip(text, tint, glyph, parent);
    made->setAccessibleName(text);
    return made;
}

// Unpacks a content chip for the overload above, turning its tint into a theme colour on the way.
kit::Chip* chip(const ProviderDetailContent::Chip& content, QWidget* parent) {
    return chip(qText(content.text), colour(content.tint), content.symbol, parent);
}

// A glyph beside wrapping text, both in one colour. The glyph takes its size from the font's pixel
// size, which Qt reports as -1 for a font set in points, so callers must pass a font sized in
// pixels.
QWidget* symbolLine(const std::string& symbol, const QString& text, const QFont& font,
                    const QColor& colour, QWidget* parent) {
    auto* line = new QWidget(parent);
    QHBoxLayout* row = provider_ui::across(line, 6);
    QWidget* glyph = kit::symbolView(qText(symbol), font.pixelSize(), QFont::Normal, colour, line);
    // The glyph's box is one text line high and aligned to the top, so it stays beside the first
    // line when the text wraps onto more.
    glyph->setFixedHeight(QFontMetrics(font).height());
    row->addWidget(glyph, 0, Qt::AlignTop);
    QLabel* label = wrapped(text, font, colour, line);
    label->setObjectName(QStringLiteral("symbol-line-text"));
    row->addWidget(label, 1);
    line->setAccessibleName(text);
    return line;
}

// Installs a vertical layout on the holder, which then owns it. The holder must not have a layout
// yet, since Qt refuses a second one. The margin applies to all four sides.
QVBoxLayout* column(QWidget* holder, int spacing, int margin) {
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// The horizontal counterpart of column, with no margins, so a nested row lines up with the edges
// of the column around it.
QHBoxLayout* across(QWidget* holder, int spacing) {
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Makes a panel without a parent, so the caller has to place it in a layout or own it. A caller
// that wants to fill the panel passes a pointer to receive its content layout; null skips that.
kit::Panel* panel(qreal padding, int spacing, QVBoxLayout** content) {
    auto* made = new kit::Panel(padding);
    made->contentLayout()->setSpacing(spacing);
    if (content != nullptr) {
        *content = made->contentLayout();
    }
    return made;
}

Tile::Tile(QColor fill, qreal radius, std::optional<QColor> border, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius), border_(border) {}

// Paints the fill first and the border over it. Without a border only the fill is drawn.
void Tile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide is centred on the path, so half of it falls outside. Insetting by 0.5
    // keeps it within the widget: a 20 by 20 tile gets a path from 0.5 to 19.5, and the stroke
    // reaches from 0 to 20.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = kit::squirclePath(bounds, radius_);
    painter.fillPath(path, fill_);
    if (border_) {
        painter.setPen(QPen(*border_, 1));
        painter.drawPath(path);
    }
}

}  // namespace provider_ui

namespace provider_page_sections {

using namespace provider_ui;

// Works on a copy, so the theme colour passed in is untouched. The alpha, from 0 to 1, replaces
// the colour's own and is not multiplied with it.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// One tile of the overview card: symbol and label, then value, then detail. The fact's tint
// colours only the faint fill and border; the texts keep the theme's colours. The tile is returned
// without a parent for the facts layout to adopt.
QWidget* factTile(const ProviderDetailContent::Fact& fact) {
    const QColor tint = colour(fact.tint);
    auto* tile = new Tile(withAlpha(tint, 0.07), 12, withAlpha(tint, 0.13));
    // The object name comes from the label in lower case with hyphens for spaces, so "Two Words"
    // gives "fact-two-words". Rewording a label therefore changes the name that lookups and style
    // rules would use.
    tile->setObjectName(QStringLiteral("fact-") + qText(fact.label).toLower().replace(' ', '-'));
    // A floor and not a fixed height: longer text can still make the tile taller.
    tile->setMinimumHeight(124);
    QVBoxLayout* stack = column(tile, 10, 14);
    stack->addWidget(symbolLine(fact.symbol, qText(fact.label), kit::V::meta.font(),
                                kit::V::secondaryText, tile));
    stack->addWidget(wrapped(qText(fact.value), kit::systemFont(15, kit::V1::Weight::semibold),
                             kit::V::text, tile));
    // The whole detail, wrapped: the row of tiles grows to the tallest, so nothing is cut.
    QLabel* detail = wrapped(qText(fact.detail), kit::V::micro.font(), kit::V::secondaryText, tile);
    detail->setObjectName(QStringLiteral("fact-detail"));
    stack->addWidget(detail);
    // When the texts need less than the minimum height, the stretch takes up the rest and keeps
    // them at the top.
    stack->addStretch(1);
    // Joins the three texts into one name, so the tile can be announced as a single item.
    tile->setAccessibleName(qText(fact.label + ", " + fact.value + ", " + fact.detail));
    kit::accessibility::mark(tile, kit::accessibility::Mark::Element);
    return tile;
}

// The block that sits after the fact tiles in the same layout: a heading line, then one row for
// each security row, with an icon beside its title and detail. Like a tile, it is returned without
// a parent.
QWidget* securityBlock(const CatalogProvider& provider) {
    auto* block = new Tile(withAlpha(kit::V::raised, 0.6), 12);
    block->setObjectName(QStringLiteral("what-quorvane-does"));
    QVBoxLayout* stack = column(block, 12, 14);
    stack->addWidget(symbolLine("sparkles", QStringLiteral("What Quorvane does"),
                                kit::V::meta.font(), kit::V::text, block));
    for (const ProviderDetailContent::SecurityRow& row : ProviderDetailContent::securityRows(provider)) {
        auto* line = new QWidget(block);
        QHBoxLayout* layout = provider_ui::across(line, 9);
        // The radius of 12 is half the side of 24 set below, which rounds the icon's backing as
        // far as its size allows. It has no parent here and gets one when the row's layout adds
        // it.
        auto* icon = new Tile(kit::V::panel, 12);
        icon->setFixedSize(24, 24);
        auto* iconLayout = new QVBoxLayout(icon);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(
            kit::symbolView(qText(row.symbol), 11, QFont::Normal, kit::V::secondaryText, icon), 0,
            Qt::AlignCenter);
        // The icon only decorates the row; the title and detail beside it carry the meaning.
        kit::accessibility::mark(icon, kit::accessibility::Mark::Hidden);
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QWidget(line);
        QVBoxLayout* textColumn = column(texts, 2);
        textColumn->addWidget(
            kit::plainLabel(qText(row.title), kit::V::meta.font(), kit::V::text, texts));
        QLabel* detail =
            wrapped(qText(row.detail), kit::V::micro.font(), kit::V::secondaryText, texts);
        detail->setObjectName(QStringLiteral("security-detail"));
        textColumn->addWidget(detail);
        layout->addWidget(texts, 1);
        stack->addWidget(line);
    }
    return block;
}

// A row of the symbol in the accent colour beside a title and an optional detail.
QWidget* listRow(const std::string& symbol, const QString& title, const QString& detail) {
    auto* row = new QWidget;
    QHBoxLayout* layout = provider_ui::across(row, 8);
    QWidget* glyph =
        kit::symbolView(qText(symbol), kit::V::meta.pixelSize, QFont::Normal, kit::V::accent, row);
    // The glyph is drawn at the smaller meta size, but its box takes the line height of the body
    // font, which the title uses, so the two share the first line.
    glyph->setFixedHeight(QFontMetrics(kit::V::body.font()).height());
    layout->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QWidget(row);
    QVBoxLayout* textColumn = column(texts, 1);
    textColumn->addWidget(wrapped(title, kit::V::body.font(), kit::V::text, texts));
    // The test is for null, not empty: a default QString leaves the detail out, while an empty
    // string that is not null would still add a blank label and its spacing.
    if (!detail.isNull()) {
        textColumn->addWidget(wrapped(detail, kit::V::meta.font(), kit::V::secondaryText, texts));
    }
    layout->addWidget(texts, 1);
    return row;
}

}  // namespace provider_page_sections

// The connection, its use and the date are only passed on to work out the facts and are not stored
// here, so the tiles show the state at the time of construction.
ProviderOverviewCard::ProviderOverviewCard(const CatalogProvider& provider,
                                           const Connection* connection, QWidget* parent,
                                           const ConnectionAgentUse* use, Date now)
    : kit::Panel(16, parent) {
    using namespace provider_ui;
    setObjectName(QStringLiteral("provider-overview-card"));
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(14);
    stack->addWidget(new kit::RailHeader(QStringLiteral("Overview")));
    stack->addWidget(wrapped(qText(provider.summary), kit::V::body.font(), kit::V::secondaryText));
    auto* facts = new QWidget;
    facts->setObjectName(QStringLiteral("overview-facts"));
    auto* layout = new kit::ProviderFactsLayout(10, facts);
    for (const ProviderDetailContent::Fact& fact :
         ProviderDetailContent::facts(provider, connection, use, now)) {
        layout->addWidget(provider_page_sections::factTile(fact));
    }
    // Added last, the block follows the tiles and counts as one more item in the arrangement. With
    // three facts there are four items: one row from a width of 720, two rows of two from 480, and
    // a single column below that.
    layout->addWidget(provider_page_sections::securityBlock(provider));
    stack->addWidget(facts);
    // The callout is optional, and without one the card ends with the facts.
    if (provider.providerCallout) {
        stack->addWidget(symbolLine("info.circle", qText(*provider.providerCallout),
                                    kit::V::meta.font(), kit::V::secondaryText));
    }
}

// Lists one row for each operation under a fixed lead sentence. With no operation rows, the
// heading and lead still appear.
ProviderOperationsSection::ProviderOperationsSection(const CatalogProvider& provider,
                                                     QWidget* parent)
    : kit::Panel(16, parent) {
    using namespace provider_ui;
    setObjectName(QStringLiteral("provider-operations"));
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(12);
    stack->addWidget(new kit::RailHeader(QStringLiteral("Supported operations")));
    stack->addWidget(wrapped(qText(ProviderDetailContent::operationsLead), kit::V::meta.font(),
                             kit::V::secondaryText));
    for (const ProviderDetailContent::OperationRow& row : ProviderDetailContent::operationRows(provider)) {
        stack->addWidget(provider_page_sections::listRow("checkmark.seal.fill", qText(row.verb),
                                                         qText(row.detail)));
    }
    // The section's name is worked out from the provider separately from the rows, so a change to
    // how rows are built does not carry over to it.
    setAccessibleName(qText(ProviderDetailContent::operationsLabel(provider)));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
}

ProviderCapabilitiesSection::ProviderCapabilitiesSection(const CatalogProvider& provider,
                                                         QWidget* parent)
    : kit::Panel(16, parent) {
    using namespace provider_ui;
    setObjectName(QStringLiteral("provider-capabilities"));
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(12);
    stack->addWidget(new kit::RailHeader(QStringLiteral("Capabilities")));
    stack->addWidget(wrapped(QStringLiteral("What Quorvane can safely do for this service."),
                             kit::V::meta.font(), kit::V::secondaryText));
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(12);
    cells->setVerticalSpacing(12);
    // Equal stretch shares the spare width evenly between the two columns.
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    int index = 0;
    for (const ProviderDetailContent::CapabilityCell& content :
         ProviderDetailContent::capabilityCells(provider)) {
        auto* cell = new Tile(kit::V::raised, 8);
        // Only the case changes here; unlike in the fact tiles' names, a space in the track would
        // stay.
        cell->setObjectName(QStringLiteral("capability-") + qText(content.track).toLower());
        QVBoxLayout* cellStack = column(cell, 4, 12);
        cellStack->addWidget(kit::plainLabel(qText(content.track), kit::V::micro.font(),
                                             kit::V::secondaryText, cell));
        cellStack->addWidget(
            kit::plainLabel(qText(content.status),
                            kit::systemFont(kit::V::body.pixelSize, kit::V1::Weight::semibold),
                            content.available ? QColor(kit::V::accent) : kit::V::text, cell));
        cellStack->addWidget(
            wrapped(qText(content.detail), kit::V::meta.font(), kit::V::secondaryText, cell));
        cell->setAccessibleName(qText(content.accessibleName));
        kit::accessibility::mark(cell, kit::accessibility::Mark::Element);
        // Fills the grid row by row: index 3 lands in row 1, column 1, and an odd count leaves the
        // last right-hand place empty. With only a vertical alignment given, a cell spans its
        // column's width but keeps its own height, centred beside a taller neighbour.
        cells->addWidget(cell, index / 2, index % 2, Qt::AlignVCenter);
        ++index;
    }
    stack->addWidget(grid);
}

// Draws on two sources: the sign-in modes come from the catalog provider, the help text from the
// implemented one. The caller must pass a pair that describes the same service, as nothing here
// compares them.
ProviderMinimumAccessSection::ProviderMinimumAccessSection(const CatalogProvider& provider,
                                                           Provider implemented, QWidget* parent)
    : kit::Panel(16, parent) {
    using namespace provider_ui;
    setObjectName(QStringLiteral("provider-minimum-access"));
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(12);
    auto* header = new QWidget;
    QHBoxLayout* headerRow = provider_ui::across(header, 8);
    // The heading takes the spare width, which pushes the help control to the far edge.
    headerRow->addWidget(new kit::RailHeader(QStringLiteral("Access needed")), 1);
    headerRow->addWidget(new kit::ContextHelp(QStringLiteral("Minimum access"),
                                              qText(ConnectionCopy::minimumAccess(implemented))));
    stack->addWidget(header);
    for (const std::string& mode : provider.authModes) {
        // The null QString tells listRow to leave out the detail line.
        stack->addWidget(provider_page_sections::listRow("key.fill", qText(mode), QString()));
    }
    auto* storage = new QWidget;
    QHBoxLayout* storageRow = provider_ui::across(storage, 8);
    storageRow->addWidget(kit::plainLabel(QStringLiteral("Credential storage"), kit::V::micro.font(),
                                          kit::V::secondaryText, storage));
    storageRow->addWidget(new kit::ContextHelp(QStringLiteral("Credential storage"),
                                               qText(ProviderDetailContent::storageHelp()),
                                               storage));
    // The trailing stretch keeps the label and its help control together at the leading edge,
    // unlike the header row above.
    storageRow->addStretch(1);
    stack->addWidget(storage);
}

// Numbers the steps in the order of the vector, so reordering it renumbers them. The steps are
// read only during construction.
BeforeYouConnectSection::BeforeYouConnectSection(
    const std::vector<ProviderDetailContent::Step>& steps, QWidget* parent)
    : kit::Panel(16, parent) {
    using namespace provider_ui;
    setObjectName(QStringLiteral("before-you-connect"));
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(12);
    stack->addWidget(new kit::RailHeader(QStringLiteral("Before you connect")));
    stack->addWidget(wrapped(QStringLiteral("The same verified path is used for every supported service."),
                             kit::V::meta.font(), kit::V::secondaryText));
    std::size_t position = 0;
    for (const ProviderDetailContent::Step& step : steps) {
        // Counted up before use, so numbering starts at 1. The same number goes into the badge,
        // the object name, such as "step-1", and the accessible label, which keeps the three in
        // agreement.
        ++position;
        auto* row = new QWidget;
        QHBoxLayout* layout = provider_ui::across(row, 12);
        auto* badge = new Tile(provider_page_sections::withAlpha(kit::V::accent, 0.14), 10);
        badge->setFixedSize(20, 20);
        auto* badgeLayout = new QVBoxLayout(badge);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->addWidget(kit::plainLabel(QString::number(position), kit::V::micro.font(),
                                               kit::V::accent, badge),
                               0, Qt::AlignCenter);
        layout->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QWidget(row);
        QVBoxLayout* textColumn = column(texts, 1);
        textColumn->addWidget(kit::plainLabel(
            qText(step.title), kit::systemFont(kit::V::body.pixelSize, kit::V1::Weight::semibold),
            kit::V::text, texts));
        textColumn->addWidget(
            wrapped(qText(step.detail), kit::V::meta.font(), kit::V::secondaryText, texts));
        layout->addWidget(texts, 1);
        row->setObjectName(QStringLiteral("step-%1").arg(position));
        row->setAccessibleName(qText(ProviderDetailContent::stepLabel(position, step)));
        kit::accessibility::mark(row, kit::accessibility::Mark::Element);
        stack->addWidget(row);
    }
}

// Shows only the summary and the optional callout, without the facts. The summary is in the main
// text colour here, while the overview card uses the secondary one.
ProviderLongOverviewSection::ProviderLongOverviewSection(const CatalogProvider& provider,
                                                         QWidget* parent)
    : kit::Panel(16, parent) {
    using namespace provider_ui;
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(12);
    stack->addWidget(new kit::RailHeader(QStringLiteral("Overview")));
    stack->addWidget(wrapped(qText(provider.summary), kit::V::body.font(), kit::V::text));
    if (provider.providerCallout) {
        stack->addWidget(symbolLine("info.circle", qText(*provider.providerCallout),
                                    kit::V::meta.font(), kit::V::secondaryText));
    }
}

// Stacks the mark with its texts, the chips and the buttons in one body, which the hero surface
// then takes as its content. The click handlers copy what they need from the inputs, because the
// inputs are gone once the constructor returns.
ProviderSignalsHero::ProviderSignalsHero(const CatalogProvider& provider, Inputs inputs,
                                         QWidget* parent)
    : QWidget(parent) {
    using namespace provider_ui;
    setObjectName(QStringLiteral("provider-hero"));
    const ProviderDetailContent::Hero content = ProviderDetailContent::hero(provider, inputs.cta);
    auto* body = new QWidget;
    QVBoxLayout* stack = column(body, 14);

    auto* first = new QWidget(body);
    QHBoxLayout* firstRow = provider_ui::across(first, 14);
    firstRow->addWidget(new kit::ProviderMark(provider, 60, first), 0, Qt::AlignTop);
    auto* texts = new QWidget(first);
    QVBoxLayout* textColumn = column(texts, 5);
    QLabel* name = wrapped(qText(content.name), kit::systemFont(23, kit::V1::Weight::semibold),
                           kit::V::text, texts);
    name->setObjectName(QStringLiteral("hero-name"));
    textColumn->addWidget(name);
    textColumn->addWidget(kit::plainLabel(qText(content.category), kit::V::meta.font(),
                                          kit::V::secondaryText, texts));
    textColumn->addWidget(
        wrapped(qText(content.valueLine), kit::V::body.font(), kit::V::text, texts));
    firstRow->addWidget(texts, 1);
    stack->addWidget(first);

    auto* chips = new QWidget(body);
    chips->setObjectName(QStringLiteral("hero-chips"));
    auto* chipRow = new kit::V1WrapRow(6, 6, chips);
    for (const ProviderDetailContent::Chip& item : content.chips) {
        chipRow->addWidget(chip(item, chips));
    }
    stack->addWidget(chips);

    auto* buttons = new QWidget(body);
    auto* buttonRow = new kit::V1WrapRow(8, 6, buttons);
    auto* connect = new kit::PrimaryButton(qText(content.connectTitle), false, buttons);
    connect->setObjectName(QStringLiteral("hero-connect"));
    connect->setAccessibleName(qText(content.connectTitle));
    connect->setAccessibleDescription(qText(ProviderDetailContent::connectHint));
    // The button is also the context object, so the connection ends when the button is destroyed.
    // An empty action is skipped, and the click then does nothing.
    QObject::connect(connect, &QAbstractButton::clicked, connect, [action = inputs.connect] {
        if (action) {
            action();
        }
    });
    // Keeps a plain pointer for later use; the button itself belongs to the hero's widget tree and
    // must not be deleted through it.
    connect_ = connect;
    buttonRow->addWidget(connect);
    if (inputs.offersDetails) {
        auto* details = new kit::SecondaryButton(
            inputs.showsDetails ? QStringLiteral("Hide details") : QStringLiteral("Details"), true,
            buttons);
        details->setObjectName(QStringLiteral("hero-details"));
        details->setAccessibleDescription(QStringLiteral(
            "Shows the provider overview, setup, capabilities and documentation in this panel"));
        // The title and the value sent are both fixed at construction. A hero built with details
        // hidden reads "Details" and sends true; pressing the same button again sends true again,
        // so flipping it takes a newly built hero.
        QObject::connect(details, &QAbstractButton::clicked, details,
                         [set = inputs.setShowsDetails, shown = inputs.showsDetails] {
                             if (set) {
                                 set(!shown);
                             }
                         });
        buttonRow->addWidget(details);
    }
    if (content.firstDoc) {
        auto* docs = new kit::SecondaryButton(QStringLiteral("Provider docs"), true, buttons);
        docs->setObjectName(QStringLiteral("hero-docs"));
        docs->setAccessibleName(qText(content.docsLabel));
        // Converted once and captured by value, so the handler needs neither the provider nor the
        // hero content after construction.
        const QUrl url(qText(content.firstDoc->url.absoluteString()));
        // A null opener falls back to the shared one. The handler keeps the plain pointer, so an
        // opener passed in must outlive the button.
        desktop::UrlOpener* opener = inputs.opener ? inputs.opener : &desktop::UrlOpener::shared();
        QObject::connect(docs, &QAbstractButton::clicked, docs, [opener, url] { opener->open(url); });
        buttonRow->addWidget(docs);
    }
    stack->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The provider's id is the key under which the surface looks for a cover. The zero margins
    // above let the surface fill the hero completely.
    layout->addWidget(new kit::ProviderHeroSurface(qText(provider.id), body, this));
    setAccessibleName(qText(content.accessibleName));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
}

}  // namespace quorvane::kit
