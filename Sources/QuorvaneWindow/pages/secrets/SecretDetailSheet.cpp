/*
 * Builds the detail sheet of one vault item from a SecretDetailContent snapshot: a fixed header
 * above a scrolling column of certificate, field, attachment and property sections. The widgets
 * are made once, in the constructor. While the cards are built, each reveal, copy and show button
 * is recorded in buttons_, and applyButtons() later walks that list to set its state, hint and
 * title. A click sends only identifiers and a label to the disclosure source, and no value comes
 * back to the sheet. When the source reports a change, refresh() takes a new snapshot and updates
 * the recorded buttons, leaving the rest of the sheet as built.
 */
#include "QuorvaneWindow/pages/secrets/SecretDetailSheet.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/secrets/CertificateExpiryChip.hpp"
#include "QuorvaneWindow/workspace/SecretDisclosureSource.hpp"

namespace quorvane::pages {

namespace secret_detail_sheet_detail {

using kit::accessibility::Mark;

// Goes through fromUcs4 rather than a single QChar because a code point above U+FFFF needs two
// QChars; the length of 1 counts code points, not QChars.
QString glyphOf(std::string_view name) {
    const char32_t glyph = desktop::Symbols::glyph(name);
    return QString::fromUcs4(&glyph, 1);
}

// The text format is fixed to plain because QLabel otherwise guesses it: an item named "<b>x</b>"
// would be drawn as bold x instead of as typed. The label has no parent until a layout takes it.
QLabel* label(const QString& text, const QFont& font, const QColor& colour) {
    auto* line = new QLabel(text);
    line->setTextFormat(Qt::PlainText);
    line->setFont(font);
    kit::setTextColour(line, colour);
    return line;
}

// A one-line text shortened at its head or in its middle when it does not fit, so that the
// end of a long path or the extension of a long file name stays visible; read by its whole
// text.
QLabel* elidedLine(const QString& text, Qt::TextElideMode mode, const QFont& font,
                   const QColor& colour) {
    auto* line = new kit::ElidedLabel(text, font, colour, mode);
    line->setAccessibleName(text);
    return line;
}

// A card of the sheet: the panel surface, 12-point corners and a 1-point hairline border.
class Card : public QWidget {
  public:
    Card() { setAttribute(Qt::WA_StyledBackground, false); }

  protected:
    // Paints the whole surface itself, the border after the fill so that the hairline is not
    // covered by the panel colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        kit::fillSquircle(painter, bounds, 12, kit::V::panel);
        kit::strokeInside(painter, bounds, 12, kit::V::hairline);
    }
};

// The header's type tile: the raised surface with 8-point corners and the type's symbol in
// the accent colour.
class TypeTile : public QWidget {
  public:
    explicit TypeTile(QString glyph) : glyph_(std::move(glyph)) {
        setFixedSize(34, 34);
        // The tile is decoration, so assistive technology skips it and starts with the title
        // beside it.
        kit::accessibility::mark(this, Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, rect(), 8, kit::V::raised);
        painter.setFont(desktop::Fonts::symbols(16));
        painter.setPen(kit::V::accent);
        painter.drawText(rect(), Qt::AlignCenter, glyph_);
    }

  private:
    QString glyph_;
};

// The placeholder that stands for a sealed file: nothing of the file is decoded to draw it.
class PlaceholderTile : public QWidget {
  public:
    PlaceholderTile() {
        setFixedSize(72, 56);
        kit::accessibility::mark(this, Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-pixel pen on pixel middles: on the 72 by 56 tile the
        // outline runs from 0.5 to 71.5 across, so no side of it is cut off at the widget's edge.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = kit::squirclePath(bounds, 8);
        painter.fillPath(shape, kit::black(0.30));
        QPen dashed(kit::V::hairlineStrong, 1);
        // Dash lengths are multiples of the pen width, so at width 1 this gives 4 pixels drawn and
        // 3 left open; a wider pen would stretch both.
        dashed.setDashPattern({4, 3});
        painter.setPen(dashed);
        painter.drawPath(shape);
        painter.setFont(desktop::Fonts::symbols(18));
        painter.setPen(kit::V::secondaryText);
        painter.drawText(rect(), Qt::AlignCenter,
                         glyphOf(SecretDetailContent::placeholderSymbol));
    }
};

class Divider : public QWidget {
  public:
    // Only the height is fixed; the layout stretches the line across the sheet.
    Divider() { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kit::V::hairline);
    }
};

// A section's caption: the title upper-cased, 10 points semibold, 1.2 points of tracking.
QLabel* sectionTitle(std::string_view title) {
    QFont font = kit::systemFont(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    QLabel* caption = label(qText(title).toUpper(), font, kit::V::secondaryText);
    // The accessible name keeps the title's own case, since some screen readers spell out words
    // written in capitals.
    caption->setAccessibleName(qText(title));
    kit::accessibility::mark(caption, Mark::Heading);
    return caption;
}

// A label column 120 points wide and the value wrapping beside it, read as one element.
QWidget* detailRow(const SecretDetailContent::DetailRow& row) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* name = label(qText(row.label), kit::V::meta.font(), kit::V::secondaryText);
    // The fixed width makes the values of successive rows start at the same x, although each row
    // has a layout of its own.
    name->setFixedWidth(120);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel* value = label(qText(row.value), kit::V::meta.font(), kit::V::text);
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(value, 1, Qt::AlignTop);
    // The joined name lets the row be read in one go: label "Type" and value "Login" become "Type,
    // Login".
    line->setAccessibleName(qText(row.label) + QStringLiteral(", ") + qText(row.value));
    kit::accessibility::mark(line, Mark::Element);
    return line;
}

// Wraps at the width the layout gives it. Callers that want the smaller 11-point text replace the
// font afterwards.
QLabel* smallNote(const std::string& text, const QColor& colour) {
    QLabel* note = label(qText(text), kit::V::meta.font(), colour);
    note->setWordWrap(true);
    return note;
}

// Constructing the layout with the card as parent installs it there, so this must run once per
// card and on a card that has no layout yet.
QVBoxLayout* cardLayout(QWidget* card, int spacing = 10) {
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace secret_detail_sheet_detail

using namespace secret_detail_sheet_detail;

// content_ is computed from the members row_ and now_, not from the parameter row, which has been
// moved from by then. Members are initialised in the order the class declares them, so row_ and
// now_ must stay declared before content_.
SecretDetailSheet::SecretDetailSheet(SecretDisclosureSource& source, VaultItemRow row, Date now,
                                     std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      source_(&source),
      row_(std::move(row)),
      now_(now),
      dismiss_(std::move(dismiss)),
      content_(SecretDetailContent::of(row_, source.disclosureState(), now_)) {
    setObjectName(QStringLiteral("secretDetail"));
    setAccessibleName(qText(content_.title));
    // Lets the sheet itself hold the focus, so that Escape reaches keyPressEvent() even when no
    // button has been focused.
    setFocusPolicy(Qt::StrongFocus);
    // Marks the host's card modal for assistive technology once the sheet is shown in it.
    new SheetWindowModality(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    layout->addWidget(new Divider);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("secretDetail.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width and, with no horizontal bar, long values have to wrap
    // instead of running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    kit::darkScrollBar(scroll->verticalScrollBar());
    // Viewport and body both leave their background unpainted, so the base colour filled in by
    // paintEvent() shows between the cards.
    scroll->viewport()->setAutoFillBackground(false);
    QWidget* body = kit::columnHolder(16);
    body->setAutoFillBackground(false);
    // The cast relies on kit::columnHolder() giving its widget a QVBoxLayout; addStretch() below
    // needs that type.
    auto* bodyLayout = static_cast<QVBoxLayout*>(body->layout());
    bodyLayout->setContentsMargins(20, 18, 20, 20);
    if (content_.certificate) {
        bodyLayout->addWidget(certificateSection(*content_.certificate));
    }
    // The fields section is added even for an item without fields, where it shows a sentence
    // instead; the certificate and attachment sections are left out when there is nothing for
    // them.
    bodyLayout->addWidget(fieldsSection());
    if (!content_.attachments.empty()) {
        bodyLayout->addWidget(attachmentsSection());
    }
    bodyLayout->addWidget(properties());
    // Takes up the spare height when the sections are shorter than the viewport, so they stay
    // packed at the top instead of being spread apart.
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // Has to come after every section is built, because it walks buttons_, which the field and
    // attachment cards fill.
    applyButtons();
    // With the sheet as the receiver, the connection ends when the sheet is destroyed, so a later
    // change of the source cannot reach a deleted sheet.
    connect(&source, &SecretDisclosureSource::disclosureChanged, this, &SecretDetailSheet::refresh);
}

SheetHost::Token SecretDetailSheet::presentIn(SheetHost& host, SecretDisclosureSource& source,
                                              VaultItemRow row, Date now,
                                              std::function<void()> dismiss) {
    // dismiss is copied here, not moved, because the next line hands it to the host as well: the
    // Done button uses the sheet's copy and the host's key handling has its own.
    auto* sheet = new SecretDetailSheet(source, std::move(row), now, dismiss);
    return host.present(sheet, QSize(width, height), SheetHost::Keys{dismiss, {}});
}

void SecretDetailSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V::base);
}

void SecretDetailSheet::keyPressEvent(QKeyEvent* event) {
    // Without a dismiss callback Escape is passed on like any other key. After the call the method
    // returns without touching a member, since closing may destroy the sheet.
    if (event->key() == Qt::Key_Escape && dismiss_) {
        dismiss_();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Sits outside the scroll area, so the title and the Done button stay in view however long the
// item is.
QWidget* SecretDetailSheet::header() {
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(new TypeTile(glyphOf(content_.typeSymbol)), 0, Qt::AlignTop);
    QWidget* titles = kit::columnHolder(3);
    QLabel* title = label(qText(content_.title), kit::V::screenTitle.font(), kit::V::text);
    title->setObjectName(QStringLiteral("secretDetail.title"));
    kit::accessibility::mark(title, Mark::Heading);
    titles->layout()->addWidget(title);
    QLabel* subtitle = elidedLine(qText(content_.subtitle), Qt::ElideLeft, kit::V::meta.font(),
                                  kit::V::secondaryText);
    subtitle->setObjectName(QStringLiteral("secretDetail.subtitle"));
    titles->layout()->addWidget(subtitle);
    layout->addWidget(titles, 1, Qt::AlignTop);
    layout->addSpacing(12);
    auto* done = new kit::SecondaryButton(qText(SecretDetailContent::doneTitle));
    done->setObjectName(QStringLiteral("secretDetail.done"));
    connect(done, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a sheet made without a callback ignores the
        // click.
        if (dismiss_) {
            dismiss_();
        }
    });
    layout->addWidget(done, 0, Qt::AlignTop);
    return bar;
}

QWidget* SecretDetailSheet::certificateSection(
    const SecretDetailContent::CertificateSection& section) {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("secretDetail.certificate"));
    QVBoxLayout* layout = cardLayout(card);
    layout->addWidget(sectionTitle(SecretDetailContent::certificateTitle));
    // The summary is read from row_ again because the chip needs the certificate itself, not the
    // prepared text rows. The chip gets the same now_ as the content, so both judge expiry at one
    // moment. Without a summary the rows still appear, only the chip is missing.
    const std::optional<CertificateSummary> summary = row_.certificate();
    if (summary) {
        layout->addWidget(new CertificateExpiryChip(*summary, now_), 0, Qt::AlignLeft);
    }
    for (const SecretDetailContent::DetailRow& row : section.rows) {
        layout->addWidget(detailRow(row));
    }
    QLabel* note = smallNote(std::string(SecretDetailContent::certificateNote), kit::V::secondaryText);
    note->setFont(kit::systemFont(11));
    layout->addWidget(note);
    return card;
}

QWidget* SecretDetailSheet::fieldsSection() {
    QWidget* section = kit::columnHolder(10);
    section->setObjectName(QStringLiteral("secretDetail.fields"));
    section->layout()->addWidget(sectionTitle(SecretDetailContent::fieldsTitle));
    if (content_.fields.empty()) {
        QLabel* empty =
            label(qText(SecretDetailContent::noFields), kit::V::body.font(), kit::V::secondaryText);
        empty->setWordWrap(true);
        section->layout()->addWidget(empty);
    }
    for (const SecretDetailContent::FieldCard& field : content_.fields) {
        section->layout()->addWidget(fieldCard(field));
    }
    return section;
}

// Lays out one field: a caption row with a chip if the field is secret, then the masked text with
// its buttons. Only field.masked is ever put in a label; the buttons ask the source to disclose by
// item and field id. The field reference is used only while building and must not be captured by
// the click handlers.
QWidget* SecretDetailSheet::fieldCard(const SecretDetailContent::FieldCard& field) {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("field.") + qText(field.id.toString()));
    card->setAccessibleName(qText(field.accessibilityLabel));
    kit::accessibility::mark(card, Mark::Container);
    QVBoxLayout* layout = cardLayout(card, 8);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    QFont captionFont = kit::systemFont(11, QFont::DemiBold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    QLabel* caption =
        label(kit::shownName(field.key).toUpper(), captionFont, kit::V::secondaryText);
    nameRow->addWidget(caption);
    nameRow->addStretch(1);
    if (field.isSecret) {
        auto* chip =
            new kit::Chip(qText(SecretDetailContent::concealedChip), kit::V::neutral,
                          kit::Chip::Symbol{glyphOf(SecretDetailContent::concealedSymbol),
                                            QString::fromLatin1(desktop::Fonts::symbolFamily)});
        nameRow->addWidget(chip);
    }
    layout->addLayout(nameRow);

    auto* valueRow = new QHBoxLayout;
    valueRow->setSpacing(8);
    // Secret fields show a mask, set in the monospaced font; the others use the ordinary text
    // font.
    const QFont valueFont =
        field.isSecret ? desktop::Fonts::monospace(13) : kit::systemFont(13);
    QLabel* masked = label(qText(field.masked), valueFont,
                           field.hasValue ? kit::V::text : kit::V::secondaryText);
    masked->setObjectName(QStringLiteral("field.value"));
    if (field.isSecret) {
        masked->setWordWrap(false);
        // A mask cannot be selected, so it cannot be copied in place of the value; the text of a
        // field that is not secret can be selected with the mouse.
        masked->setTextInteractionFlags(Qt::NoTextInteraction);
    } else {
        masked->setWordWrap(true);
        // Caps the wrapped text at the field's line limit by height: with a line spacing of 16 and
        // 3 lines the label gets at most 16 * 3 + 2 = 50 pixels, and further lines are cut off.
        masked->setMaximumHeight(masked->fontMetrics().lineSpacing() * field.maximumLines + 2);
        masked->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // Ignoring the label's own width keeps a long unbroken text from widening the card; the label
    // gets what the buttons leave over.
    masked->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    valueRow->addWidget(masked, 1);
    if (field.hasButtons) {
        auto* reveal = new kit::SecondaryButton(qText(SecretDetailContent::revealTitle), true);
        reveal->setObjectName(QStringLiteral("field.reveal"));
        reveal->setAccessibleName(qText(field.revealAccessibilityLabel));
        // The ids are copied into the handlers because field refers into content_, which refresh()
        // replaces; a captured reference would dangle after the first change.
        const UUID itemID = row_.id;
        const UUID fieldID = field.id;
        connect(reveal, &QAbstractButton::clicked, this, [this, itemID, fieldID] {
            // source_ is a QPointer and turns null when the source is destroyed, so a click on a
            // sheet that outlives it does nothing.
            if (source_) {
                source_->reveal(itemID, fieldID);
            }
        });
        auto* copy = new kit::SecondaryButton(qText(content_.copyTitle), true);
        copy->setObjectName(QStringLiteral("field.copy"));
        copy->setAccessibleName(qText(field.copyAccessibilityLabel));
        const std::string copyLabel = field.copyLabel;
        connect(copy, &QAbstractButton::clicked, this, [this, itemID, fieldID, copyLabel] {
            if (source_) {
                source_->copyToClipboard(itemID, fieldID, copyLabel);
            }
        });
        valueRow->addWidget(reveal);
        valueRow->addWidget(copy);
        // Recording the buttons is what makes applyButtons() keep them up to date; a button left
        // out would keep its first state and have no hint.
        buttons_.push_back({reveal, ButtonKind::reveal});
        buttons_.push_back({copy, ButtonKind::copy});
    }
    layout->addLayout(valueRow);
    return card;
}

QWidget* SecretDetailSheet::attachmentsSection() {
    QWidget* section = kit::columnHolder(10);
    section->setObjectName(QStringLiteral("secretDetail.attachments"));
    section->layout()->addWidget(sectionTitle(SecretDetailContent::attachmentsTitle));
    for (const SecretDetailContent::AttachmentCard& attachment : content_.attachments) {
        section->layout()->addWidget(attachmentCard(attachment));
    }
    QLabel* note = smallNote(content_.attachmentsNote, kit::V::secondaryText);
    note->setFont(kit::systemFont(11));
    section->layout()->addWidget(note);
    return section;
}

// Shows a sealed file by name, detail line and placeholder only. The show button passes the item's
// and the attachment's id to the source, which does the opening.
QWidget* SecretDetailSheet::attachmentCard(const SecretDetailContent::AttachmentCard& attachment) {
    auto* card = new Card;
    card->setObjectName(QStringLiteral("attachment.") + qText(attachment.id));
    card->setAccessibleName(qText(attachment.accessibilityLabel));
    kit::accessibility::mark(card, Mark::Container);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 12, 14, 12);
    layout->setSpacing(12);
    layout->addWidget(new PlaceholderTile);
    QWidget* texts = kit::columnHolder(3);
    QFont nameFont = kit::V::body.font();
    // The weight is changed on a copy of the theme's font, so other body text is unaffected.
    nameFont.setWeight(QFont::Medium);
    texts->layout()->addWidget(
        elidedLine(qText(attachment.fileName), Qt::ElideMiddle, nameFont, kit::V::text));
    const QFont small = kit::systemFont(11);
    texts->layout()->addWidget(label(qText(attachment.detail), small, kit::V::secondaryText));
    texts->layout()->addWidget(label(qText(attachment.hiddenLine), small, kit::V::secondaryText));
    layout->addWidget(texts, 1);
    layout->addSpacing(8);
    auto* show = new kit::SecondaryButton(qText(attachment.buttonTitle), true);
    show->setObjectName(QStringLiteral("attachment.show"));
    show->setAccessibleName(qText(attachment.buttonAccessibilityLabel));
    const UUID itemID = row_.id;
    // Copied as a string for the click handler, for the same reason as the ids in fieldCard(): the
    // attachment belongs to content_, which is replaced later.
    const std::string attachmentID = attachment.id;
    connect(show, &QAbstractButton::clicked, this, [this, itemID, attachmentID] {
        if (source_) {
            source_->revealAttachment(itemID, attachmentID);
        }
    });
    layout->addWidget(show);
    buttons_.push_back({show, ButtonKind::show});
    return card;
}

QWidget* SecretDetailSheet::properties() {
    QWidget* section = kit::columnHolder(8);
    section->setObjectName(QStringLiteral("secretDetail.properties"));
    section->layout()->addWidget(sectionTitle(SecretDetailContent::propertiesTitle));
    for (const SecretDetailContent::DetailRow& row : content_.properties) {
        section->layout()->addWidget(detailRow(row));
    }
    // The warning comes after the property rows, and only when the snapshot taken at opening says
    // a deletion is pending.
    if (content_.deletionPending) {
        QLabel* warning =
            smallNote(std::string(SecretDetailContent::deletionWarningText), kit::V::warning);
        warning->setObjectName(QStringLiteral("secretDetail.deletionWarning"));
        warning->setFont(kit::systemFont(11));
        section->layout()->addWidget(warning);
    }
    return section;
}

// row_ and now_ stay as they were at opening, so only the disclosure state can make the new
// snapshot differ. The sections are not rebuilt; a change becomes visible only through what
// applyButtons() reads from content_.
void SecretDetailSheet::refresh() {
    if (!source_) {
        return;
    }
    content_ = SecretDetailContent::of(row_, source_->disclosureState(), now_);
    applyButtons();
}

// Runs once after building and again on each refresh, so it must be repeatable: it sets states
// rather than toggling them. Entries whose button has been destroyed read as null and are skipped.
void SecretDetailSheet::applyButtons() {
    for (const DisclosureButton& entry : buttons_) {
        if (!entry.button) {
            continue;
        }
        // A disabled disclosure control is dimmed so that it does not look pressable.
        kit::setButtonEnabled(entry.button, content_.disclosureEnabled);
        switch (entry.kind) {
            case ButtonKind::reveal:
                entry.button->setAccessibleDescription(qText(content_.revealHint));
                break;
            case ButtonKind::copy:
                entry.button->setAccessibleDescription(qText(content_.copyHint));
                // The copy title comes from the snapshot and can change while the sheet is open.
                // It is set only if it differs, which spares a new layout on every refresh;
                // updateGeometry() then lets the row make room for a longer or shorter title.
                if (entry.button->text() != qText(content_.copyTitle)) {
                    entry.button->setText(qText(content_.copyTitle));
                    entry.button->updateGeometry();
                }
                break;
            case ButtonKind::show:
                entry.button->setAccessibleDescription(qText(content_.showHint));
                break;
        }
        // Follows the switch because it reuses the description just set there, so the tooltip and
        // the spoken hint say the same.
        kit::setPlainToolTip(entry.button, entry.button->accessibleDescription());
    }
}

}  // namespace quorvane::pages
