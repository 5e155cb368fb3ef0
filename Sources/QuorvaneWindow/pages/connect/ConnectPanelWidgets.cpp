/*
 * Supplies the small building blocks of the connect panel: titled sections, tinted callouts,
 * links, numbered steps, reassurance rows and progress step rows. Most are composed in their
 * constructors from textLabel and symbolLabel, while the callout, the link and the step badge
 * paint their own surface. The row widgets sum up their parts in one accessible name. Links do not
 * open anything themselves: a click goes to a callback from the caller, and an empty callback is
 * ignored.
 */
#include "QuorvaneWindow/pages/connect/ConnectPanelWidgets.hpp"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages::connect {

namespace V1 = kit::V1;

namespace connect_widget_parts {

// The step's number centred on a 20-point circle of the accent wash.
class StepBadge : public QWidget {
  public:
    StepBadge(int index, QWidget* parent) : QWidget(parent), text_(QString::number(index)) {
        // The circle keeps its size whatever the number, so the texts of steps below one another
        // start at the same place.
        setFixedSize(20, 20);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // No pen, so the circle has no outline around its wash.
        painter.setPen(Qt::NoPen);
        painter.setBrush(V1::accentWash);
        painter.drawEllipse(rect());
        // The pen has to be set again here, since text is drawn with the pen and NoPen would leave
        // the number invisible.
        painter.setPen(V1::accentText);
        painter.setFont(kit::systemFont(11, V1::Weight::semibold));
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

  private:
    QString text_;
};

}  // namespace connect_widget_parts

using connect_widget_parts::StepBadge;

QLabel* textLabel(const QString& text, int size, QFont::Weight weight, const QColor& colour,
                  bool wraps, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Fixed before the text is set: QLabel otherwise guesses the format, and text that looks like
    // markup would be rendered as such instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(kit::systemFont(size, weight));
    kit::setTextColour(label, colour);
    label->setWordWrap(wraps);
    if (wraps) {
        // Measured at its real width (a new policy would drop the height-for-width flag the
        // word wrap set, and the label would take the height of its preferred shape); the
        // text keeps to the top of whatever height it is given.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return label;
}

QLabel* symbolLabel(std::string_view name, int size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(desktop::symbolText(name));
    QFont font(qText(desktop::Symbols::fontFamily));
    // The size is in pixels, so a caller can count on it when lining other things up with the
    // symbol, as the step row does.
    font.setPixelSize(size);
    label->setFont(font);
    kit::setTextColour(label, colour);
    label->setAccessibleName(QString());
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// --- Section -----------------------------------------------------------------------------

V1PanelSection::V1PanelSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), title_(new kit::V1FieldLabel(title, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The title is a plain label, so its rank as a heading is given in words to assistive
    // technology.
    title_->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title_);
    // Content is optional: null leaves the title alone. Otherwise the section becomes its parent,
    // and Qt deletes it together with the section.
    if (content) {
        content->setParent(this);
        column->addWidget(content);
    }
}

// --- Callout -----------------------------------------------------------------------------

V1PanelCallout::V1PanelCallout(std::string_view symbol, const QColor& tint, const QString& text,
                               QWidget* parent)
    : QWidget(parent), tint_(tint), text_(text) {
    // The 12-point margins keep the symbol and text clear of the rounded edge that paintEvent
    // draws.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* glyph = symbolLabel(symbol, 12, tint, this);
    row->addWidget(glyph, 0, Qt::AlignTop);
    row->addWidget(textLabel(text, 12, QFont::Normal, V1::text, true, this), 1);
    setAccessibleName(text);
}

// Fill and border come from copies of one tint, at 0.1 and 0.3 opacity, so the stored tint stays
// whole. Child widgets paint after their parent, which puts the symbol and text on top.
void V1PanelCallout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint_;
    fill.setAlphaF(0.1f);
    kit::fillSquircle(painter, rect(), 12, fill);
    QColor border = tint_;
    border.setAlphaF(0.3f);
    kit::strokeInside(painter, rect(), 12, border);
}

// --- Link --------------------------------------------------------------------------------

V1PanelLink::V1PanelLink(std::string_view symbol, const QString& text,
                         const QString& accessibleName, std::function<void()> open,
                         QWidget* parent)
    : KeyboardFocusButton(parent), glyph_(desktop::symbolText(symbol)), colour_(V1::accentText) {
    setText(text);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    kit::focusRing(this, 6);
    // A long address gives way to the column instead of widening it: it is drawn on one
    // line, shortened in the middle, and the full address stays in the accessible name.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The callback is moved into the handler, which keeps it for as long as the link exists.
    connect(this, &QAbstractButton::clicked, this, [open = std::move(open)] {
        if (open) {
            open();
        }
    });
}

// Adds 11 for the symbol, 6 for the gap, the full text's width and 2 to spare: a text 200 wide
// asks for 219. The font must be the one paintEvent uses, or the text could be shortened even at
// this width.
QSize V1PanelLink::sizeHint() const {
    const QFontMetrics metrics(kit::systemFont(12, V1::Weight::medium));
    return {11 + 6 + metrics.horizontalAdvance(text()) + 2, std::max(18, metrics.height())};
}

// Lets the link shrink to 65, the 17 of symbol and gap plus 48 of text, but never asks for more
// than the full size: a link 219 wide may go down to 65, while one of 40 stays at 40.
QSize V1PanelLink::minimumSizeHint() const {
    const QSize full = sizeHint();
    return {std::min(full.width(), 17 + 48), full.height()};
}

void V1PanelLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(colour_);
    QFont symbols(qText(desktop::Symbols::fontFamily));
    symbols.setPixelSize(11);
    painter.setFont(symbols);
    painter.drawText(QRect(0, 0, 12, height()), Qt::AlignCenter, glyph_);
    const QFont font = kit::systemFont(12, V1::Weight::medium);
    painter.setFont(font);
    // The text starts at 17, the same 11 + 6 that sizeHint counts. At a width of 219 this leaves
    // 202, enough for a text of 200 to be drawn unshortened.
    const QRect room(17, 0, width() - 17, height());
    painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(text(), Qt::ElideMiddle, room.width()));
    // Drawn last, so the ring lies over the symbol and text.
    if (showsFocusRing()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        kit::strokeInside(painter, QRectF(rect()), 6, V1::focus, 2);
    }
}

// --- Numbered step -------------------------------------------------------------------------

V1PanelNumberedStep::V1PanelNumberedStep(int index, const CatalogConnectionStep& step,
                                         std::function<void(const std::string&)> open,
                                         QWidget* parent)
    : QWidget(parent) {
    // The badge stays at the top, level with the first line of a step that wraps, and the text
    // column takes the remaining width.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* badge = new StepBadge(index, this);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(textLabel(qText(step.text), 12, QFont::Normal, V1::text, true, this));
    // A step without an address gets its text only. With one, the address is both the link's
    // visible text and part of its accessible name.
    if (step.url) {
        const QString address = qText(step.url->absoluteString());
        auto* link = new V1PanelLink("link", address, "Open " + address + " in your browser",
                                     [open, url = step.url->absoluteString()] {
                                         if (open) {
                                             open(url);
                                         }
                                     },
                                     this);
        // Aligned left so that the link keeps its own width instead of being stretched across the
        // column, where empty space would be clickable too.
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    row->addLayout(column, 1);
    // The number goes in first and the step's text last, so a "%1" inside the text is not taken
    // for a placeholder. Index 3 with "Paste it" gives "Step 3. Paste it".
    setAccessibleName(QStringLiteral("Step %1. %2").arg(index).arg(qText(step.text)));
}

// --- Reassurance row -----------------------------------------------------------------------

V1PanelReassuranceRow::V1PanelReassuranceRow(std::string_view symbol, const QString& title,
                                             const QString& detail, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* tile = symbolLabel(symbol, 13, V1::accentText, this);
    // The symbol is centred in a fixed square, so symbols of different widths leave the texts of
    // stacked rows aligned.
    tile->setFixedSize(28, 28);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(textLabel(title, 12, V1::Weight::semibold, V1::text, true, this));
    column->addWidget(textLabel(detail, 12, QFont::Normal, V1::textSecondary, true, this));
    row->addLayout(column, 1);
    // Title and detail are joined into one name, so the row can be read as a single sentence pair.
    setAccessibleName(title + ". " + detail);
}

// --- Step row --------------------------------------------------------------------------------

V1PanelStepRow::V1PanelStepRow(const QString& title, ConnectPanelStepState state,
                               QWidget* parent, const QString& waits)
    : QWidget(parent), state_(state) {
    struct Look {
        std::string_view symbol;
        QColor symbolColour;
        QColor titleColour;
    };
    // The look of a pending step, which is why that case below changes nothing. The symbol names
    // are string literals, so the views to them stay valid.
    Look look{"circle", V1::textMuted, V1::textMuted};
    switch (state) {
        case ConnectPanelStepState::pending:
            break;
        case ConnectPanelStepState::running:
            look = {"circle.dotted", V1::warning, V1::text};
            break;
        case ConnectPanelStepState::done:
            look = {"checkmark.circle.fill", V1::success, V1::text};
            break;
        case ConnectPanelStepState::failed:
            look = {"xmark.circle.fill", V1::danger, V1::text};
            break;
    }
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* row = new QHBoxLayout;
    lines->addLayout(row);
    row->setSpacing(8);
    row->addWidget(symbolLabel(look.symbol, 13, look.symbolColour, this));
    row->addWidget(textLabel(title, 12, QFont::Normal, look.titleColour, false, this));
    if (state == ConnectPanelStepState::running) {
        auto* busy = new QProgressBar(this);
        // A range from 0 to 0 makes QProgressBar show a busy animation instead of a share of the
        // work done.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(40, 6);
        row->addSpacing(4);
        row->addWidget(busy);
    }
    // Keeps symbol, title and bar together at the left.
    row->addStretch(1);
    // Symbol and colour alone show the state on screen, so the name spells it out after the title.
    setAccessibleName(title + ": " + qText(rawValue(state)));
    // The waiting text applies to a running step only; in any other state it is ignored, even if
    // given.
    if (state == ConnectPanelStepState::running && !waits.isEmpty()) {
        // Under the title, past the step's symbol.
        QLabel* said = textLabel(waits, 11, QFont::Normal, V1::warning, true, this);
        said->setObjectName(QStringLiteral("step-waits"));
        // 21 is the symbol's 13 pixels plus the row's spacing of 8, which puts this line about
        // where the title starts. A change to either number needs one here.
        said->setContentsMargins(21, 0, 0, 0);
        lines->addWidget(said);
        setAccessibleDescription(waits);
    }
}

}  // namespace quorvane::pages::connect
