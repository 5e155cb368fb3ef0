/*
 * Turns a provider's catalogue entry into the cards that show its documents and, where there is
 * any, further knowledge about it. The docs section derives its content from the provider, lays
 * out title, sentence and document rows, then asks the knowledge section's factory for a second
 * card to nest at its end. Content is read just while the widgets are built; afterwards a click
 * hands a stored address to the opener. The opener is held by reference, so it must outlive the
 * widgets built here.
 */
#include "QuorvaneWindow/kit/ProviderDocsSection.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"

namespace quorvane::kit {

namespace provider_docs {

// Wrapping makes the label's height depend on its width, so a long text grows downwards instead of
// widening the card.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* heading(std::string_view text, QWidget* parent) {
    QLabel* label =
        kit::plainLabel(qText(text), kit::V::micro.font(), kit::V::secondaryText, parent);
    kit::accessibility::mark(label, kit::accessibility::Mark::Heading);
    return label;
}

// Adds a borderless group to `into` and returns its inner layout for the caller to fill. The
// tighter spacing of 4 holds a heading to its lines, while the outer stack keeps its own gap
// between groups. Widgets that callers create under `parent` are reparented to the holder once
// added to the returned layout, and are then deleted with it.
QVBoxLayout* block(QWidget* parent, QVBoxLayout* into) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    into->addWidget(holder);
    return layout;
}

QFont systemFont(int pixelSize, QFont::Weight weight) {
    return kit::FontToken{pixelSize, weight}.font();
}

// One clickable row: a symbol, the label over its address, and a trailing symbol, with the whole
// row acting as the button. The address serves both as the text shown and as the target opened, so
// the two can't drift apart.
kit::CardButton* documentRow(const ProviderDocsContent::Document& document,
                             desktop::UrlOpener& opener, QWidget* parent) {
    auto* row = new kit::CardButton(6, parent);
    row->setObjectName(qText(document.id));
    row->setAccessibleName(qText(document.accessibleName));
    row->setMinimumHeight(44);
    // Takes the full width of the list, and its height may grow but not shrink below the row's own
    // hint.
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    row->setFocusPolicy(Qt::StrongFocus);
    kit::focusRing(row, 6);

    auto* line = new QWidget(row);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(
        kit::symbolView(QStringLiteral("book"), 12, QFont::Normal, kit::V1::textSecondary, line));
    auto* texts = new QWidget(line);
    auto* stack = new QVBoxLayout(texts);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->addWidget(kit::plainLabel(qText(document.label), systemFont(13, kit::V1::Weight::medium),
                                     kit::V1::text, texts));
    auto* address = new MiddleElidedText(qText(document.address), systemFont(11, QFont::Normal),
                                         kit::V1::textMuted, texts);
    address->setObjectName(QStringLiteral("documentAddress"));
    stack->addWidget(address);
    // The stretch gives the texts the width left between the two symbols, which is what the
    // address is elided to.
    layout->addWidget(texts, 1);
    // Comes on top of the layout's own spacing: 8 + 8 leaves 16 before the trailing symbol.
    layout->addSpacing(8);
    layout->addWidget(kit::symbolView(QStringLiteral("arrow.up.right.square"), 12, QFont::Normal,
                                      kit::V1::textMuted, line));
    // Equal stretches on both sides keep the line in the middle when the row is held to a minimum
    // larger than its content.
    row->contentLayout()->addStretch(1);
    row->contentLayout()->addWidget(line);
    row->contentLayout()->addStretch(1);

    const QUrl url(qText(document.address));
    // The URL is copied because `document` belongs to content that is gone once the section is
    // built. With the row as context, the connection ends when the row is destroyed.
    QObject::connect(row, &QAbstractButton::clicked, row, [&opener, url] { opener.open(url); });
    return row;
}

}  // namespace provider_docs

MiddleElidedText::MiddleElidedText(const QString& text, const QFont& font, const QColor& colour,
                                   QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour) {
    // Measuring, eliding and painting read this font back through font(), so they agree on the
    // text's width.
    setFont(font);
    // Ignored makes a layout disregard the hint's width, so a long address can't force its row
    // wider; Fixed keeps it one line high.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The row's own name already reads the whole address.
    kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
}

QSize MiddleElidedText::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

// A width of 0 lets the text shrink as far as the layout needs; the height is the same as in
// sizeHint().
QSize MiddleElidedText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

// Computed from the current width at each paint, so a resize needs no stored state. A text that
// fits comes back whole; a longer one loses its middle and keeps both ends.
QString MiddleElidedText::shown() const {
    return QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width());
}

void MiddleElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown());
}

LabeledRow::LabeledRow(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* name = kit::plainLabel(label, kit::V::micro.font(), kit::V::secondaryText, this);
    // A fixed width lines the values up in one column across rows. In a row 300 wide the value
    // gets 300 - 92 - 8 = 200 and wraps within it, and the top alignment keeps the label beside
    // its first line.
    name->setFixedWidth(92);
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(provider_docs::wrapped(value, kit::V::meta.font(), kit::V::text, this), 1,
                      Qt::AlignTop);
}

// Returns null when the provider has no knowledge content, so the caller must check before adding
// the result to a layout. The content may be a local here because the constructor keeps no
// reference to it.
ProviderKnowledgeSection* ProviderKnowledgeSection::make(const CatalogProvider& provider,
                                                         desktop::UrlOpener& opener,
                                                         QWidget* parent) {
    const std::optional<ProviderKnowledgeContent> content = ProviderKnowledgeContent::of(provider);
    if (!content) {
        return nullptr;
    }
    return new ProviderKnowledgeSection(*content, opener, parent);
}

ProviderKnowledgeSection::ProviderKnowledgeSection(const ProviderKnowledgeContent& content,
                                                   desktop::UrlOpener& opener, QWidget* parent)
    : kit::Panel(16, parent) {
    setObjectName(QStringLiteral("providerKnowledgeSection"));
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(12);
    stack->addWidget(new kit::RailHeader(qText(content.title), nullptr, this));
    for (const ProviderKnowledgeContent::Row& row : content.rows) {
        stack->addWidget(new LabeledRow(qText(row.label), qText(row.value), this));
    }
    // Each group is built just when it has entries, since the block and its heading would
    // otherwise stand over nothing.
    if (!content.capabilities.empty()) {
        QVBoxLayout* tracks = provider_docs::block(this, stack);
        tracks->addWidget(
            provider_docs::heading(ProviderKnowledgeContent::capabilitiesHeading, this));
        for (const ProviderKnowledgeContent::Capability& capability : content.capabilities) {
            auto* row = new QWidget(this);
            row->setObjectName(QStringLiteral("capability-") + qText(rawValue(capability.track)));
            row->setAccessibleName(qText(capability.accessibleName));
            kit::accessibility::mark(row, kit::accessibility::Mark::Element);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            QLabel* track = kit::plainLabel(qText(capability.trackLabel), kit::V::meta.font(),
                                            kit::V::text, row);
            // The same width for each track name starts the status chips at one x position down
            // the list.
            track->setFixedWidth(56);
            line->addWidget(track);
            line->addWidget(
                new kit::Chip(qText(capability.statusLabel),
                              capability.accentChip ? QColor(kit::V::accent) : kit::V::neutral,
                              std::nullopt, row));
            if (capability.label) {
                line->addWidget(kit::plainLabel(qText(*capability.label), kit::V::meta.font(),
                                                kit::V::secondaryText, row));
            }
            // Takes the leftover width, so the name, chip and optional label stay together at the
            // left.
            line->addStretch(1);
            tracks->addWidget(row);
        }
    }
    if (!content.notes.empty()) {
        QVBoxLayout* notes = provider_docs::block(this, stack);
        notes->addWidget(provider_docs::heading(ProviderKnowledgeContent::notesHeading, this));
        for (const std::string& note : content.notes) {
            auto* bullet = new QWidget(this);
            auto* line = new QHBoxLayout(bullet);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            // A small round bullet, level with the first line of the note.
            auto* dot = new V1Dot(4, kit::V::secondaryText,
                                  QFontMetrics(kit::V::meta.font()).height(), bullet);
            kit::accessibility::mark(dot, kit::accessibility::Mark::Hidden);
            line->addWidget(dot, 0, Qt::AlignTop);
            line->addWidget(provider_docs::wrapped(qText(note), kit::V::meta.font(),
                                                   kit::V::secondaryText, bullet),
                            1);
            notes->addWidget(bullet);
        }
    }
    if (!content.links.empty()) {
        QVBoxLayout* links = provider_docs::block(this, stack);
        links->addWidget(provider_docs::heading(ProviderKnowledgeContent::linksHeading, this));
        for (const ProviderKnowledgeContent::Link& link : content.links) {
            auto* button = new QPushButton(qText(link.label), this);
            button->setObjectName(qText(link.id));
            button->setFlat(true);
            // A link reads as text at the column's edge, not as a button centred in its
            // minimum width.
            button->setStyleSheet(QStringLiteral(
                "QPushButton { text-align: left; padding: 2px 0px; border: none; }"));
            button->setFont(kit::V::meta.font());
            button->setCursor(Qt::PointingHandCursor);
            kit::setTextColour(button, kit::V::accent);
            const QUrl url(qText(link.url));
            QObject::connect(button, &QPushButton::clicked, button,
                             [&opener, url] { opener.open(url); });
            // Left alignment keeps the button at its own hint width, so the clickable area doesn't
            // run across the whole column.
            links->addWidget(button, 0, Qt::AlignLeft);
        }
    }
}

ProviderDocsSection::ProviderDocsSection(const CatalogProvider& provider,
                                         desktop::UrlOpener& opener, QWidget* parent)
    : kit::Panel(16, parent) {
    setObjectName(QStringLiteral("providerDocsSection"));
    const ProviderDocsContent content = ProviderDocsContent::of(provider);
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(12);
    // The title and sentence are shown even when the provider has no documents; the list below is
    // left out then.
    stack->addWidget(new kit::RailHeader(qText(ProviderDocsContent::title), nullptr, this));
    stack->addWidget(provider_docs::wrapped(qText(content.sentence),
                                            provider_docs::systemFont(12, QFont::Normal),
                                            kit::V1::textMuted, this));
    if (!content.documents.empty()) {
        auto* list = new QWidget(this);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        // No gap between rows, so a divider touches the rows around it. Where dividers go is
        // decided by the content, not by position here.
        rows->setSpacing(0);
        for (const ProviderDocsContent::Document& document : content.documents) {
            if (document.dividerBefore) {
                auto* divider = new V1RowDivider(list, V1::border);
                divider->setObjectName(QStringLiteral("rowDivider"));
                rows->addWidget(divider);
            }
            rows->addWidget(provider_docs::documentRow(document, opener, list));
        }
        stack->addWidget(list);
    }
    // The knowledge card is nested inside this one, below the documents, and is skipped when the
    // factory returns null.
    if (ProviderKnowledgeSection* knowledge =
            ProviderKnowledgeSection::make(provider, opener, this)) {
        stack->addWidget(knowledge);
    }
}

}  // namespace quorvane::kit
