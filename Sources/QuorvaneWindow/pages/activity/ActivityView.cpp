/*
 * Draws the activity sheet: phone approvals, provisioning requests, waiting prompts, auto-allow
 * grants and receipts, stacked in one scroll area. A projection is taken from the workspace model
 * at the moment held in tick_, and render() turns it into sections whenever the clock ticks or a
 * model reports a change. The costly sections remember a key or a copy of what they drew and are
 * rebuilt when that differs, while the receipt list makes widgets just for the rows near the
 * viewport. Buttons in the sections lead to child sheets and confirmations shown through one
 * SheetHost, and a shared token with a clear function settles how a child's state is reset when it
 * closes. The ticking starts when the sheet is shown and stops when it is hidden.
 */
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPen>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/ReceiptMarks.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1ConfirmationCard.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/WorkspaceViews.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/pages/activity/RemoteActivityViews.hpp"
#include "QuorvaneWindow/pages/activity/WaitingPromptsSection.hpp"
#include "QuorvaneWindow/workspace/ProductionBannerModel.hpp"
#include "QuorvaneWindow/workspace/RemoteArmingModel.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/grants/GrantCreationContent.hpp"
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"
#include "QuorvanePresentation/content/remote/ProductionBannerContent.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"
#include "QuorvanePresentation/content/remote/RemoteArmingContent.hpp"

namespace quorvane::pages {

namespace activity_view_detail {

// A section drawn again leaves the sheet at once: the old one is deleted only once the
// event that replaced it is over (a button of its own may be the one that asked), and
// until then neither a screen reader nor a lookup by name may find its stale figures.
void retire(QWidget* section) {
    // Null is accepted, so a caller may pass a section that was not built. Taking the parent away
    // also takes the widget out of the parent's layout, which is why callers that retire a section
    // do not call removeWidget for it first.
    if (section != nullptr) {
        section->hide();
        section->setParent(nullptr);
        section->deleteLater();
    }
}

// Two values "dev" and "staging" become "dev, staging", and one value gets no comma. An empty list
// gives an empty string, so a caller that wants a word such as "(none)" has to test for that
// itself, as the grant row does.
QString joined(const std::vector<std::string>& values) {
    QStringList parts;
    for (const std::string& value : values) {
        parts << qText(value);
    }
    return parts.join(QStringLiteral(", "));
}

// The symbol's text is paired with the symbol font's family, because the chip's own text font need
// not hold that glyph.
kit::Chip::Symbol chipSymbol(std::string_view name) {
    return kit::Chip::Symbol{desktop::symbolText(name), qText(desktop::Symbols::fontFamily)};
}

// The confirmation over the sheet: a title, the message, then the acting button and
// "Cancel", in that order.
class ConfirmationCard : public kit::V1ConfirmationCard {
  public:
    // presentConfirmation asks the card for its height at this same width, so the wrapped message
    // and the size handed to the sheet host agree.
    static constexpr int cardWidth = 420;

    // The card only calls the two functions it is given; it neither closes itself nor resets
    // anything. presentConfirmation wraps both so that they clear the sheet's state and dismiss
    // the card before the real action runs.
    ConfirmationCard(const QString& id, const QString& title, const QString& message,
                     const QString& confirm, std::function<void()> act,
                     std::function<void()> cancel)
        : V1ConfirmationCard(id, title, message) {
        QHBoxLayout* row = buttonRow();
        // The destructive choice in the danger tone, as the window's own confirmations show it.
        auto* acting = new kit::V1TonedButton(kit::V1TonedButton::Kind::filled, kit::V1::danger,
                                              true, confirm, this);
        // The name is derived from the button's words: the id "revoke-confirmation" with the label
        // "Revoke" gives "revoke-confirmation.revoke". Changing a label therefore changes the name
        // by which the button is found.
        acting->setObjectName(id + QStringLiteral(".") + confirm.toLower());
        acting->setAccessibleName(confirm);
        QObject::connect(acting, &QAbstractButton::clicked, this,
                         [act = std::move(act)] { act(); });
        row->addWidget(acting);
        auto* cancelling = new kit::V1TonedButton(kit::V1TonedButton::Kind::outline,
                                                  kit::V1::textMuted, true, QStringLiteral("Cancel"),
                                                  this);
        cancelling->setAccessibleName(QStringLiteral("Cancel"));
        cancelling->setObjectName(id + QStringLiteral(".cancel"));
        QObject::connect(cancelling, &QAbstractButton::clicked, this,
                         [cancel = std::move(cancel)] { cancel(); });
        row->addWidget(cancelling);
    }
};

// The stand-in of the provisioning section until the real one is handed in: each request's
// step and place with its two actions.
QWidget* plainProvisioningSection(const std::vector<ProvisioningRequestCard>& cards,
                                  const ActivitySheetSlots::CardAction& resolve,
                                  const ActivitySheetSlots::CardAction& deny, QWidget* parent) {
    // Every widget made here is a child of the panel, so retiring the panel takes the rows and
    // their connections with it.
    auto* panel = new kit::Panel(16, parent);
    panel->setObjectName(QStringLiteral("provisioning-section"));
    auto* column = panel->contentLayout();
    column->setSpacing(8);
    column->addWidget(new kit::RailHeader(QStringLiteral("Provisioning requests"), nullptr, panel));
    for (const ProvisioningRequestCard& card : cards) {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        auto* label = kit::plainLabel(
            qText(card.stepTitle() + " · " + card.projectName + " / " + card.environmentName),
            kit::V::body.font(), kit::V::text, panel);
        row->addWidget(label, 1);
        auto* resolving = new kit::SecondaryButton(QStringLiteral("Resolve…"), true, panel);
        resolving->setObjectName(QStringLiteral("resolve-") + qText(card.id.toString()));
        // The card and the action are captured by copy. The button outlives this loop and the
        // projection that the cards come from, so a reference would dangle by the time of the
        // press.
        QObject::connect(resolving, &QAbstractButton::clicked, panel,
                         [resolve, card] { resolve(card); });
        row->addWidget(resolving);
        auto* denying = new kit::SecondaryButton(QStringLiteral("Deny"), true, panel);
        denying->setObjectName(QStringLiteral("deny-") + qText(card.id.toString()));
        QObject::connect(denying, &QAbstractButton::clicked, panel, [deny, card] { deny(card); });
        row->addWidget(denying);
        column->addLayout(row);
    }
    return panel;
}

// The stand-in of a child sheet not handed in: its title and "Done".
ActivitySheetView plainChildSheet(const QString& id, const QString& title,
                                  std::function<void()> dismiss) {
    // The sheet is made without a parent; it is returned with its size, and presentChild passes
    // both on to the sheet host.
    auto* sheet = new QWidget;
    sheet->setObjectName(id);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(
        kit::plainLabel(title, kit::V::sectionTitle.font(), kit::V::text, sheet));
    column->addStretch(1);
    auto* done = new kit::SecondaryButton(QStringLiteral("Done"), false, sheet);
    done->setObjectName(QStringLiteral("done"));
    // The button relies on the dismissal it was given, which childDismissal makes: it resets the
    // state of the opener and takes this sheet down.
    QObject::connect(done, &QAbstractButton::clicked, sheet,
                     [dismiss = std::move(dismiss)] { dismiss(); });
    column->addWidget(done, 0, Qt::AlignRight);
    // A plain QWidget leaves its background unpainted unless told otherwise, so without the fill
    // and the palette colour the content behind would show through.
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, kit::V::base);
    sheet->setPalette(palette);
    return {sheet, QSize(480, 240)};
}

// Everything the grant section draws, as one comparable text.
std::string grantKey(const ActivityProjection& projection, const QuorvaneMetadata& state) {
    // Of the clients the key holds only whether one is active, since that is what dims the button
    // and adds the hint in grantSection; the loop stops at the first. Anything new that the
    // section draws has to enter this key too, or a change of it will not reach the screen.
    std::string key;
    for (const EnrolledClient& client : state.enrolledClients) {
        if (client.isActive()) {
            key += "client-active;";
            break;
        }
    }
    const auto add = [&key](const std::vector<GrantSummary>& grants, const char* kind) {
        // Taken by value on purpose: the seconds are set to zero below, and the projection's own
        // summary must keep them.
        for (GrantSummary grant : grants) {
            // The label is read before the seconds are zeroed. The key then follows the words on
            // the chip and not the countdown behind them: going from 3599 to 3598 seconds leaves
            // the key as it was while the label reads the same, so the section is not rebuilt on
            // each tick.
            const std::string remaining = grant.remainingLabel();
            grant.remainingSeconds = 0;
            // The prefix tells the two lists apart, so a grant that moves from the active list to
            // the ended one changes the key.
            key += kind;
            key += grant.toJSON().dump();
            key += remaining;
            key += ';';
        }
    };
    add(projection.activeGrants, "active:");
    add(projection.endedGrants, "ended:");
    return key;
}

}  // namespace activity_view_detail

using activity_view_detail::grantKey;

// --- ReceiptCopy -------------------------------------------------------------------------

std::string_view ReceiptCopy::title(AuditDecision decision) noexcept {
    // This overload has just the decision to go by. The one that takes a line asks the line for
    // its status title instead, and that is the one the rows and the detail sheet use.
    return ReceiptLine::decisionTitle(decision);
}

namespace receipt_copy {

// The switch has no default, so a compiler that checks switches over enums can point at a tint
// that was added and not mapped. The return after it covers a value that is none of the three and
// falls back to the warning tint.
ReceiptCopy::Tint tintOf(ReceiptLine::Tint tint) noexcept {
    switch (tint) {
    case ReceiptLine::Tint::warning: return ReceiptCopy::Tint::warning;
    case ReceiptLine::Tint::danger: return ReceiptCopy::Tint::danger;
    case ReceiptLine::Tint::accent: return ReceiptCopy::Tint::accent;
    }
    return ReceiptCopy::Tint::warning;
}

}  // namespace receipt_copy

std::string_view ReceiptCopy::symbol(AuditDecision decision) noexcept {
    return ReceiptLine::mark(decision).symbol;
}

ReceiptCopy::Tint ReceiptCopy::tint(AuditDecision decision) noexcept {
    return receipt_copy::tintOf(ReceiptLine::mark(decision).tint);
}

std::string_view ReceiptCopy::title(const ReceiptLine& line) noexcept {
    return line.statusTitle();
}

// Every place a receipt shows marks it alike (ReceiptLine::mark).
std::string_view ReceiptCopy::symbol(const ReceiptLine& line) noexcept {
    return line.mark().symbol;
}

ReceiptCopy::Tint ReceiptCopy::tint(const ReceiptLine& line) noexcept {
    return receipt_copy::tintOf(line.mark().tint);
}

// Goes back to the ReceiptLine tint of the same name, so that the colours themselves stay in
// kit::receiptColour and other places that draw receipts with it get the same ones.
QColor ReceiptCopy::colour(Tint tint) {
    switch (tint) {
    case Tint::warning: return kit::receiptColour(ReceiptLine::Tint::warning);
    case Tint::danger: return kit::receiptColour(ReceiptLine::Tint::danger);
    case Tint::accent: return kit::receiptColour(ReceiptLine::Tint::accent);
    }
    return kit::receiptColour(ReceiptLine::Tint::warning);
}

// --- ReceiptRow --------------------------------------------------------------------------

QString ReceiptRow::moment(platform::Date at) {
    // The one format for moments on this sheet: receipt rows, the receipt's detail and the grant's
    // dates line go through it, so they cannot drift apart.
    return qText(platform::localMoment(at, platform::LocalDatePart::mediumDateAndShortTime));
}

QString ReceiptRow::operationTitle(const ReceiptLine& line) {
    return qText(line.operationTitle());
}

// Spoken in the order the row shows it: operation, status, result, then the moment if the line has
// one. The result goes in whole, even where a compact row cuts it on screen.
QString ReceiptRow::accessibility(const ReceiptLine& line) {
    QStringList parts{operationTitle(line), qText(ReceiptCopy::title(line)),
                      qText(line.result)};
    if (line.at) {
        parts << moment(*line.at);
    }
    return parts.join(QStringLiteral(", "));
}

// The line is copied into line_. ReceiptList::setLines later compares that copy with the new line
// to decide whether the row still shows the truth, so a row must not be changed in place without
// it.
ReceiptRow::ReceiptRow(const ReceiptLine& line, bool compact, QWidget* parent)
    : QWidget(parent), line_(line) {
    setObjectName(QStringLiteral("receipt-") + qText(line.id.toString()));
    setAccessibleName(accessibility(line));
    kit::accessibility::mark(this, kit::accessibility::Mark::Element);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // One tint serves both the symbol and the decision chip, so the two cannot disagree.
    const QColor tint = ReceiptCopy::colour(ReceiptCopy::tint(line));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    QWidget* symbol = kit::symbolView(qText(ReceiptCopy::symbol(line)),
                                      kit::V::body.pixelSize, QFont::Normal, tint, this);
    symbol->setObjectName(QStringLiteral("symbol"));
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    auto* operation = kit::plainLabel(operationTitle(line), kit::V::body.font(), kit::V::text, this);
    operation->setObjectName(QStringLiteral("operation"));
    top->addWidget(operation);
    auto* chip = new kit::Chip(qText(ReceiptCopy::title(line)), tint, std::nullopt, this);
    chip->setObjectName(QStringLiteral("decision"));
    top->addWidget(chip);
    top->addStretch(1);
    column->addLayout(top);

    // A compact row keeps to one line that never grows the row: a longer result ends in
    // an ellipsis where it is cut, and the whole of it is the tooltip and the detail's.
    result_ = compact ? new kit::ElidedLabel(qText(line.result), kit::V::meta.font(),
                                             kit::V::secondaryText, Qt::ElideRight, this)
                      : kit::plainLabel(qText(line.result), kit::V::meta.font(),
                                        kit::V::secondaryText, this);
    // Both kinds of label take the same name, so a lookup by "result" works whichever way the row
    // was made.
    result_->setObjectName(QStringLiteral("result"));
    const int lineHeight = result_->fontMetrics().lineSpacing();
    if (compact) {
        result_->setWordWrap(false);
        result_->setFixedHeight(lineHeight);
        // Ignoring the horizontal hint keeps a long result from asking for its full width and
        // pushing the row, and with it the sheet, wider.
        result_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        kit::setPlainToolTip(result_, line.result);
    } else {
        result_->setWordWrap(true);
        // At a line spacing of 16 pixels the label stops at 48. The cap is also what gives rows a
        // greatest height, which fullReceiptRowHeight measures once for the whole list.
        result_->setMaximumHeight(lineHeight * 3);
        // A result longer than the three lines keeps its first three whole, from the top:
        // centred, the label would cut its first and last lines through. The row opens
        // the receipt's detail, which shows the whole of it.
        result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The wrapped text asks for its height at the width it gets, so the row grows.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        result_->setSizePolicy(policy);
    }
    column->addWidget(result_);
    row->addLayout(column, 1);
    row->addSpacing(8);
    // A line without a moment gets no time label, rather than an empty one that would still take
    // up space.
    if (line.at) {
        time_ = kit::plainLabel(moment(*line.at), kit::V::meta.font(), kit::V::secondaryText, this);
        time_->setObjectName(QStringLiteral("time"));
        row->addWidget(time_, 0, Qt::AlignVCenter);
    }
}

void ReceiptRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::fillSquircle(painter, QRectF(rect()), 8, kit::V::raised);
    // The ring is drawn only for a row that can be opened and has the focus. Its pen is 2 pixels
    // wide and centred 1 pixel inside the edge, so the stroke covers pixels 0 to 2 and is not cut
    // off by the widget's border.
    if (open_ && hasFocus()) {
        painter.setPen(QPen(kit::V::accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

// Everything that makes the row look and act like a button is switched here together: focus by Tab
// and click, the pointing hand and the spoken hint. Passing an empty function turns the row back
// into plain text, and the mouse and key handlers then pass their events on.
void ReceiptRow::setOpen(std::function<void()> open) {
    open_ = std::move(open);
    setFocusPolicy(open_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(open_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleDescription(open_ ? QStringLiteral("Opens this receipt") : QString());
}

void ReceiptRow::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed, even if the pointer has left it.
    // Testing the position lets the user drag off the row and let go without opening anything.
    if (open_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ReceiptRow::keyPressEvent(QKeyEvent* event) {
    // Return, the keypad's Enter and Space do what a click does, since the row is no button and
    // gets none of this from Qt.
    if (open_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                  event->key() == Qt::Key_Space)) {
        open_();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- ReceiptList -------------------------------------------------------------------------

namespace {

// A full row's height whatever its line says: a result long enough for the three lines the
// row allows, at a width where it takes all three.
int fullReceiptRowHeight() {
    // Two hundred words of eight characters make 1600 characters, far more than three lines hold
    // at the sheet's width, so the result label hits its cap. The row is a throwaway that is not
    // shown; it exists to be measured by the same layout the real rows use.
    std::string result;
    for (int word = 0; word < 200; ++word) {
        result += "receipt ";
    }
    const ReceiptRow sample(
        ReceiptLine(UUID(), std::nullopt, "operation", AuditDecision::executed, result), false);
    // The sheet's ideal width is more than the list gets inside its margins. That does no harm,
    // because a narrower row only wraps more and the label is capped at three lines already.
    return sample.heightForWidth(ActivitySheet::idealWidth);
}

}  // namespace

// The height is measured once for each list and used for each row. Finding the row at a given
// position is then a division, and the list knows its full height without making a single row.
ReceiptList::ReceiptList(std::function<void(const ReceiptLine&)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)), rowHeight_(fullReceiptRowHeight()) {
    setObjectName(QStringLiteral("receipt-list"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ReceiptList::setLines(std::vector<ReceiptLine> lines) {
    // The new lines are stored before the map below is filled, because the map holds pointers into
    // lines_. Nothing may change lines_ while that map is in use.
    lines_ = std::move(lines);
    // A row stays only while its line is still listed exactly as it shows it.
    std::map<UUID, const ReceiptLine*> listed;
    for (const ReceiptLine& line : lines_) {
        listed.emplace(line.id, &line);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        const auto found = listed.find(it->first);
        if (found == listed.end() || !(*found->second == it->second->line())) {
            // Hidden at once, because deleteLater frees the row only back in the event loop, and
            // until then it would lie in the same place as the row that replaces it.
            it->second->hide();
            it->second->deleteLater();
            // erase returns the iterator to the next row, so the loop steps forward itself only
            // when the row is kept.
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // The height is set before the rows are built, since buildVisibleRows starts from the list's
    // own rectangle. With no lines the loop above has already emptied rows_, so the early return
    // there leaves no row behind.
    setFixedHeight(sizeHint().height());
    updateGeometry();
    buildVisibleRows();
}

// Walks the lines and not the map, because the map is ordered by id while the result is in the
// order on screen. Lines whose row is not built are left out.
std::vector<ReceiptRow*> ReceiptList::builtRows() const {
    std::vector<ReceiptRow*> built;
    for (const ReceiptLine& line : lines_) {
        if (ReceiptRow* shown = row(line.id)) {
            built.push_back(shown);
        }
    }
    return built;
}

// Null means that no row is built at present, which is the usual case for a listed receipt that is
// scrolled out of reach.
ReceiptRow* ReceiptList::row(const UUID& id) const {
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

QSize ReceiptList::sizeHint() const {
    const int count = static_cast<int>(lines_.size());
    // There is one gap fewer than there are rows: three rows of 60 with a gap of 8 need 3 × 68 − 8
    // = 196. The empty list is handled apart, as the formula would give it a negative height. The
    // width of 0 leaves the width to the layout.
    return {0, count == 0 ? 0 : count * (rowHeight_ + spacing) - spacing};
}

void ReceiptList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Looked up on showing and not in the constructor: receiptSection builds its panel without a
    // parent, so the scroll area is not among the list's ancestors until render() has inserted the
    // panel. Lines set before that moment get their first rows here.
    followScrolling();
    buildVisibleRows();
}

void ReceiptList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // buildVisibleRows gives a new width only to the rows in reach, and does nothing while the
    // list is hidden. This loop also covers a row that was kept out of reach because it has the
    // focus.
    for (const auto& [id, shown] : rows_) {
        shown->resize(width(), rowHeight_);
    }
    buildVisibleRows();
}

void ReceiptList::followScrolling() {
    // The sheet scrolls the list with everything else: its scroll bar says what is on screen.
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        // The nearest scroll area above the list counts. Without one followed_ stays unset and the
        // whole list is taken to be on screen.
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            // The list may be shown many times inside the same area; the test keeps the
            // connections from piling up, which would run the build several times for one scroll
            // step.
            if (followed_ != area) {
                followed_ = area;
                connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
                        [this] { buildVisibleRows(); });
                // A section above the list that grows or shrinks can move the list while the bar's
                // value stays the same, so the range is watched as well.
                connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this,
                        [this] { buildVisibleRows(); });
            }
            return;
        }
    }
}

void ReceiptList::buildVisibleRows() {
    // Before the list is shown its place in the viewport is not settled, so nothing is built;
    // showEvent calls here again. An empty list has no rows left to drop, as setLines has removed
    // them.
    if (lines_.empty() || !isVisible()) {
        return;
    }
    // The part of the list on screen: within the sheet's viewport, or all of it without one.
    QRect shown = rect();
    if (followed_) {
        QWidget* viewport = followed_->viewport();
        // The list's rectangle is moved into the viewport's coordinates, cut to what is visible
        // there and moved back. A list 2000 high that is scrolled to −300 in a viewport 400 high
        // gives 300 to 699 in its own coordinates. With a pitch of 68 that is row 300 / 68 = 4 to
        // row 699 / 68 = 10, before the overscan is added at both ends.
        const QRect place(mapTo(viewport, QPoint(0, 0)), size());
        shown = place.intersected(viewport->rect()).translated(-place.topLeft());
    }
    const int pitch = rowHeight_ + spacing;
    const int count = static_cast<int>(lines_.size());
    int first = 0;
    // A last index below the first makes both loops below run zero times, so a list wholly out of
    // view builds nothing and lets go of its rows, save one with the focus.
    int last = -1;
    if (!shown.isEmpty()) {
        // The overscan makes some rows beyond each edge, so that a short scroll finds them ready;
        // the clamps keep the range within the lines.
        first = std::max(0, shown.top() / pitch - overscan);
        last = std::min(count - 1, shown.bottom() / pitch + overscan);
    }
    std::map<UUID, ReceiptRow*> kept;
    for (int index = first; index <= last; ++index) {
        const ReceiptLine& line = lines_[static_cast<std::size_t>(index)];
        ReceiptRow* made = nullptr;
        if (const auto found = rows_.find(line.id); found != rows_.end()) {
            made = found->second;
            // A row in reach moves from rows_ to kept. Whatever is still in rows_ after this loop
            // is out of reach, and the last loop relies on that.
            rows_.erase(found);
        } else {
            made = new ReceiptRow(line, false, this);
            // The function and the line are copied into the row, so a press still opens the
            // receipt the row shows after lines_ has been replaced. A row whose line changed is
            // not reused, as setLines has dropped it.
            made->setOpen([open = open_, line] { open(line); });
        }
        // The rows are in no layout; their place is worked out from the index. A reused row is
        // moved as well: when one newer receipt arrives at the head, the row that was at 0 goes to
        // one pitch down.
        made->setGeometry(0, index * pitch, width(), rowHeight_);
        // A child made after its parent became visible stays hidden until it is shown explicitly.
        made->show();
        kept.emplace(line.id, made);
    }
    // Rows are made as they come into reach, a newer receipt's after the rows already there:
    // they are put back in the order they show, so that a screen reader reads them, and Tab
    // goes through them, from the newest down.
    QWidget* previous = nullptr;
    for (int index = first; index <= last; ++index) {
        QWidget* next = kept.at(lines_[static_cast<std::size_t>(index)].id);
        next->raise();
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, next);
        }
        previous = next;
    }
    // What moved out of reach goes, but never the row the keyboard is in.
    for (const auto& [id, away] : rows_) {
        // Deleting the focused row would throw the keyboard user out of the list. The row stays in
        // the map, so a later pass can drop it once the focus has moved on.
        if (away->hasFocus()) {
            kept.emplace(id, away);
            continue;
        }
        away->hide();
        away->deleteLater();
    }
    // The map does not own the rows, which are children of the list. Replacing it just forgets the
    // pointers to those already hidden and due for deletion.
    rows_ = std::move(kept);
}

// --- GrantRow ----------------------------------------------------------------------------

GrantRow::RemainingChip GrantRow::remainingChip(const GrantSummary& summary) {
    // The order of the tests matters: a grant that is not verified gets the warning even if it
    // also counts as active, so it cannot pass for one in force. What is neither unverified nor
    // active has ended and gets the neutral tint without a symbol.
    if (!summary.isVerified) {
        return {kit::V::warning, std::string_view("exclamationmark.triangle")};
    }
    if (summary.isActive) {
        return {kit::V::accent, std::string_view("clock")};
    }
    return {kit::V::neutral, std::nullopt};
}

QString GrantRow::environmentsLine(const GrantSummary& summary) {
    return QStringLiteral("Environments: ") +
           (summary.environmentLabels.empty() ? QStringLiteral("(none)")
                                              : activity_view_detail::joined(summary.environmentLabels));
}

QString GrantRow::operationsLine(const GrantSummary& summary) {
    // Named as the receipts name them: the catalog's title of an operation of this build.
    std::vector<std::string> titles;
    titles.reserve(summary.operations.size());
    for (const std::string& operation : summary.operations) {
        // Only the text is translated here; the summary keeps the operation identifiers as they
        // are.
        titles.push_back(ReceiptLine::operationTitle(operation));
    }
    return QStringLiteral("Operations: ") +
           (titles.empty() ? QStringLiteral("(none)") : activity_view_detail::joined(titles));
}

QString GrantRow::datesLine(const GrantSummary& summary) {
    return QStringLiteral("Created ") + ReceiptRow::moment(summary.createdAt) +
           QStringLiteral(" · expires ") + ReceiptRow::moment(summary.expiresAt);
}

QString GrantRow::accessibility(const GrantSummary& summary) {
    QString label =
        qText(summary.scopeLabel) + QStringLiteral(", ") + qText(summary.remainingLabel());
    if (summary.includesProduction) {
        label += QStringLiteral(", includes production");
    }
    return label;
}

// An empty revoke function means a row without a button, which is how ended grants are shown. The
// production flag is kept apart from the summary because paintEvent needs it later for the border.
GrantRow::GrantRow(const GrantSummary& summary, std::function<void()> revoke, QWidget* parent)
    : QWidget(parent), production_(summary.includesProduction) {
    setObjectName(QStringLiteral("grant-") + qText(summary.id.toString()));
    setAccessibleName(accessibility(summary));
    // Marked as a container, where a receipt row is marked as one element: this row holds a button
    // that has to be reachable by itself.
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    QFont scopeFont = kit::V::body.font();
    scopeFont.setWeight(QFont::Medium);
    auto* scope = kit::plainLabel(qText(summary.scopeLabel), scopeFont, kit::V::text, this);
    scope->setObjectName(QStringLiteral("scope"));
    header->addWidget(scope, 0, Qt::AlignVCenter);
    if (summary.includesProduction) {
        auto* production = new kit::Chip(QStringLiteral("Includes production"), kit::V::danger,
                                         activity_view_detail::chipSymbol("exclamationmark.triangle.fill"),
                                         this);
        production->setObjectName(QStringLiteral("production"));
        header->addWidget(production, 0, Qt::AlignVCenter);
    }
    const RemainingChip look = remainingChip(summary);
    auto* remaining = new kit::Chip(
        qText(summary.remainingLabel()), look.tint,
        look.symbol ? std::optional(activity_view_detail::chipSymbol(*look.symbol)) : std::nullopt,
        this);
    remaining->setObjectName(QStringLiteral("remaining"));
    header->addWidget(remaining, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addSpacing(8);
    if (revoke) {
        auto* button = new kit::SecondaryButton(QStringLiteral("Revoke"), false, this);
        button->setObjectName(QStringLiteral("revoke"));
        // Several rows each have a button that reads "Revoke", so the spoken name adds the scope
        // to tell them apart.
        button->setAccessibleName(QStringLiteral("Revoke the grant for ") +
                                  qText(summary.scopeLabel));
        button->setAccessibleDescription(QStringLiteral(
            "Asks for confirmation. Every matching action asks you again afterwards."));
        connect(button, &QAbstractButton::clicked, this, [revoke = std::move(revoke)] { revoke(); });
        header->addWidget(button, 0, Qt::AlignVCenter);
        revoke_ = button;
    }
    column->addLayout(header);

    // Adds one wrapping line to the row, below what is there already; the calls that follow thus
    // set the order on screen. The id is the name by which the line is found.
    const auto wrapping = [this, column](const QString& line, const QFont& font, const char* id) {
        auto* label = kit::plainLabel(line, font, kit::V::secondaryText, this);
        label->setObjectName(QString::fromLatin1(id));
        label->setWordWrap(true);
        column->addWidget(label);
    };
    if (summary.projectAgents) {
        // A grant over projects covers every enrolled agent: which ones, by name.
        wrapping(qText(GrantCreationContent::projectAgentsLine(*summary.projectAgents)),
                 kit::V::meta.font(), "agents");
    }
    wrapping(environmentsLine(summary), kit::V::meta.font(), "environments");
    wrapping(operationsLine(summary), kit::systemFont(10), "operations");
    wrapping(datesLine(summary), kit::systemFont(10), "dates");
}

void GrantRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::fillSquircle(painter, QRectF(rect()), 8, kit::V::raised);
    QColor border = kit::V::hairline;
    // A grant that includes production gets the danger colour at 35 percent opacity as its border,
    // which marks the row without competing with the chip that says so in words.
    if (production_) {
        border = kit::V::danger;
        border.setAlphaF(0.35f);
    }
    kit::strokeInside(painter, QRectF(rect()), 8, border);
}

// --- ActivitySheet -----------------------------------------------------------------------

QString ActivitySheet::declineMessage(const ProvisioningRequestCard& card) {
    // The message puts the step and its place on the first two lines, then an empty line, then
    // what declining does and does not do.
    return qText(card.stepTitle() + "\n" + card.projectName + " / " + card.environmentName +
                 "\n\n") +
           QStringLiteral(
               "The agent is told the owner declined and not to retry "
               "automatically. Nothing is created, no binding changes, and no "
               "credential is touched.");
}

QString ActivitySheet::revokeMessage(const GrantSummary& grant) {
    return qText(grant.scopeLabel) + QStringLiteral("\nEnvironments: ") +
           activity_view_detail::joined(grant.environmentLabels) +
           QStringLiteral(
               "\n\nEvery matching action asks you again from the moment you "
               "revoke, and any secret this grant had cached is dropped. Revoking "
               "removes no binding, no connection and no protected value.");
}

// The factory keeps its own copy of the slots and copies them again into each sheet, so it can be
// called many times. The sheet it returns has no parent yet.
std::function<ActivitySheetView(WorkspaceModel&, std::function<void()>)> ActivitySheet::factory(
    ActivitySheetSlots slots) {
    return [slots = std::move(slots)](WorkspaceModel& model, std::function<void()> dismiss) {
        return ActivitySheetView{new ActivitySheet(model, std::move(dismiss), slots),
                                 QSize(idealWidth, idealHeight)};
    };
}

ActivitySheet::ActivitySheet(WorkspaceModel& model, std::function<void()> dismiss,
                             ActivitySheetSlots slots, QWidget* parent)
    : QWidget(parent), model_(model), dismiss_(std::move(dismiss)), slots_(std::move(slots)) {
    setObjectName(QStringLiteral("activity-sheet"));
    setAccessibleName(qText(title));
    // The clock has to be filled in before tick_ is read from it, and tick_ has to be set before
    // the render() at the end of the constructor, which takes its projection at that moment.
    if (!slots_.now) {
        slots_.now = [] { return platform::SystemClock::shared().now(); };
    }
    tick_ = slots_.now();
    setMinimumSize(480, 380);
    setMaximumSize(720, 640);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(24, 24, 24, 24);
    frame->setSpacing(12);
    frame->addWidget(header());
    bannerSlot_ = new QVBoxLayout();
    bannerSlot_->setContentsMargins(0, 0, 0, 0);
    frame->addLayout(bannerSlot_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("activity-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar on show at all times the content keeps its width when it outgrows the viewport,
    // so wrapped text and receipt rows do not shift at that point.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    kit::darkScrollBar(scroll_->verticalScrollBar());
    auto* content = new QWidget(scroll_);
    content->setObjectName(QStringLiteral("activity-content"));
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, kit::V::base);
    content->setPalette(palette);
    content->setAutoFillBackground(true);
    scroll_->viewport()->setPalette(palette);
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(0, 0, 0, 12);
    sections_->setSpacing(16);
    // This stretch stays the last item for the sheet's whole life. Sections are inserted at
    // count() − 1, just before it, and it takes up the spare height so that they stay packed at
    // the top.
    sections_->addStretch(1);
    scroll_->setWidget(content);
    frame->addWidget(scroll_, 1);

    applySheetChrome(this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });

    children_ = new SheetHost(this);
    connect(children_, &SheetHost::dismissed, this, [this](quint64 token) {
        // Closed by no button of ours: closing clears what it showed.
        if (token == childToken_) {
            childToken_ = 0;
            // The function is taken out before it is called, so that if clearing leads back here
            // there is nothing left to run a second time.
            if (auto clear = std::exchange(clearChild_, {})) {
                clear();
            }
        }
    });

    RemoteApprovalEnvironment remote;
    remote.dates = slots_.dates;
    arming_ = new RemoteArmingModel(slots_.remoteBroker, remote, this);
    productionBanners_ = new ProductionBannerModel(this);
    // The prompt's sheet is brought in line first and the sections are drawn after it. The
    // sections redraw on any aspect, since the message and the last outcome appear in the phone
    // section.
    connect(arming_, &RemoteArmingModel::changed, this, [this](RemoteArmingModel::Aspects aspects) {
        if (aspects & RemoteArmingModel::PromptAspect) {
            followArmingPrompt();
        }
        render();
    });
    connect(productionBanners_, &ProductionBannerModel::changed, this, [this] { render(); });
    // Done after the connections above, so that a change the model announces while it presents the
    // prompt is already heard.
    if (slots_.remoteCapture.armingPrompt) {
        arming_->presentForCapture(*slots_.remoteCapture.armingPrompt);
    }

    // Only set up here; showEvent starts the clock and hideEvent stops it, so a sheet that is not
    // on screen does not tick.
    clock_.setInterval(tickMilliseconds);
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, [this] { tick(); });
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // A change of state or activity redraws the sections. A notice redraws the banner alone,
        // as no section shows it.
        if (aspects & (WorkspaceModel::StateAspect | WorkspaceModel::ActivityAspect)) {
            render();
        }
        if (aspects & WorkspaceModel::NoticeAspect) {
            showsNotice_ = true;
            renderBanner();
        }
    });
    render();
    // Tells the first showEvent that the sections are fresh, so it does not draw them again.
    renderedForShowing_ = true;
}

ActivitySheet::~ActivitySheet() = default;

// Built once by the constructor and not touched by render(), so nothing in it may depend on the
// model's state.
QWidget* ActivitySheet::header() {
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("activity-header"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* heading = kit::plainLabel(qText(title), kit::V::screenTitle.font(), kit::V::text, holder);
    heading->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(heading, kit::accessibility::Mark::Heading);
    row->addWidget(heading, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* forget = new kit::SecondaryButton(QStringLiteral("Forget cached secrets"), false, holder);
    forget->setObjectName(QStringLiteral("forget-cached-secrets"));
    forget->setAccessibleDescription(
        QStringLiteral("Clears the broker's grant secret cache. Grants stay armed as metadata."));
    connect(forget, &QAbstractButton::clicked, this, [this] { model_.lockGrantSecrets(); });
    row->addWidget(forget, 0, Qt::AlignVCenter);
    auto* close = new kit::SecondaryButton(QStringLiteral("Close"), false, holder);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        // The dismissal may be empty, in which case the button does nothing.
        if (dismiss_) {
            dismiss_();
        }
    });
    row->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(row);
    auto* note = kit::plainLabel(
        QStringLiteral("Receipts contain decisions and bounded results, never request bodies or "
                       "credential values."),
        kit::V::body.font(), kit::V::secondaryText, holder);
    note->setObjectName(QStringLiteral("note"));
    note->setWordWrap(true);
    column->addWidget(note);
    return holder;
}

// Uses tick_ and not the clock, so that the sections of one drawing agree on the time. A redraw
// caused by a model change between two ticks keeps the earlier moment, and remaining times move on
// with the next tick.
ActivityProjection ActivitySheet::projection() const {
    return ActivityProjection(model_.state(), model_.openInvocations(), tick_,
                              model_.grantVerdict());
}

void ActivitySheet::renderBanner() {
    if (QWidget* banner = banner_.offer(showsNotice_ ? model_.statusMessage() : std::nullopt,
                                        [this] { model_.dismissStatusNotice(); }, this,
                                        bannerSlot_)) {
        banner->show();
    }
}

// Sections in built_ are made anew each time. The phone, prompt, grant and receipt sections of the
// sheet's own are kept while unchanged, but they too are taken out and put back before the
// stretch. Doing that in turn restores the order: if the layout holds phone, prompts, grants,
// receipts and a provisioning section is new, each one moves to the end as its turn comes, which
// leaves phone, provisioning, prompts, grants, receipts.
void ActivitySheet::render() {
    const ActivityProjection now = projection();
    for (QWidget* widget : built_) {
        activity_view_detail::retire(widget);
    }
    built_.clear();
    // The stretch at the end stays; the sections go above it.
    const auto add = [this](QWidget* widget) {
        // A section may be null when it has nothing to show, as provisioningSection is without
        // open requests.
        if (widget) {
            sections_->insertWidget(sections_->count() - 1, widget);
            widget->show();
            built_.push_back(widget);
        }
    };
    if (slots_.remoteSection) {
        add(slots_.remoteSection(now, nullptr));
    } else {
        // Built again only when what it shows changed, so a press is never lost to a tick.
        remoteSection();
        if (remoteWidget_) {
            sections_->removeWidget(remoteWidget_);
            sections_->insertWidget(sections_->count() - 1, remoteWidget_);
            remoteWidget_->show();
        }
    }
    add(provisioningSection(now));
    if (slots_.pendingSection) {
        add(slots_.pendingSection(now, nullptr));
    } else {
        pendingSection();
        if (pendingWidget_) {
            sections_->removeWidget(pendingWidget_);
            sections_->insertWidget(sections_->count() - 1, pendingWidget_);
            pendingWidget_->show();
        }
    }
    const std::string grants = grantKey(now, model_.state());
    // The other branch counts on grantWidget_ being there, so builtGrants_ has to differ from the
    // key at the first render, even from the empty key of a state without clients and grants.
    if (builtGrants_ != grants) {
        if (grantWidget_) {
            activity_view_detail::retire(grantWidget_);
        }
        grantWidget_ = grantSection(now);
        builtGrants_ = grants;
    } else {
        sections_->removeWidget(grantWidget_);
    }
    sections_->insertWidget(sections_->count() - 1, grantWidget_);
    grantWidget_->show();
    // What is wrong with the receipt log stands at the head of the receipts.
    const bool logProblemChanged = builtLogProblem_ != model_.receiptLogProblem();
    // Three cases. From 40 receipts to 41 the list takes the new lines. From 0 to 1 or from 1 to 0
    // the section is rebuilt, because the empty state and the list are different widgets, and so
    // it is when the log problem changes, since the note stands in the section. With nothing
    // changed the section is only moved.
    if (!logProblemChanged && builtReceipts_ && *builtReceipts_ != now.receipts &&
        receiptList_ != nullptr && !now.receipts.empty()) {
        // The list takes the new lines and keeps the rows of those still listed: a new
        // receipt costs one row, not the whole list.
        if (auto* count = receiptWidget_->findChild<QLabel*>(QStringLiteral("receipt-count"))) {
            count->setText(QString::number(static_cast<long long>(now.receipts.size())));
        }
        receiptList_->setLines(now.receipts);
        builtReceipts_ = now.receipts;
        // Taken out of the layout here because the shared insert below puts it back; the rebuild
        // branch needs no such step, since its widget is new.
        sections_->removeWidget(receiptWidget_);
    } else if (logProblemChanged || !builtReceipts_ || *builtReceipts_ != now.receipts) {
        if (receiptWidget_) {
            activity_view_detail::retire(receiptWidget_);
        }
        receiptWidget_ = receiptSection(now);
        builtReceipts_ = now.receipts;
        builtLogProblem_ = model_.receiptLogProblem();
    } else {
        sections_->removeWidget(receiptWidget_);
    }
    sections_->insertWidget(sections_->count() - 1, receiptWidget_);
    receiptWidget_->show();
}

// Gathers what there is to show, turns it into a key and rebuilds the section only if the key
// differs from the last one. It does not place the widget: render() does, from remoteWidget_,
// which is null when there is nothing to show. Values in the capture slots take the place of the
// live ones where they are given.
void ActivitySheet::remoteSection() {
    const QuorvaneMetadata& state = model_.state();
    const ActivitySheetSlots::RemoteCapture& capture = slots_.remoteCapture;
    const auto banners =
        productionBanners_->banners(capture.bannerState ? *capture.bannerState : state,
                                    capture.bannerNow.value_or(tick_));
    // A phone-created grant with no signature is no grant this computer recorded: not listed.
    std::vector<const Grant*> waiting;
    for (const Grant& grant : state.grants) {
        if (grant.isPendingArm() && grant.mac && !capture.armingPrompt) {
            waiting.push_back(&grant);
        }
    }
    std::vector<RemoteDecisionOutcomeProjection> outcomes;
    // Outcomes from the capture replace the model's own; otherwise there is at most one, the last.
    if (capture.outcomes) {
        outcomes = *capture.outcomes;
    } else if (arming_->lastOutcome()) {
        outcomes.push_back(*arming_->lastOutcome());
    }
    std::string key;
    // An empty key means no section. The arming message is added inside this test, so a message by
    // itself does not bring the section up: it shows beside at least one banner, waiting grant or
    // outcome.
    if (!banners.empty() || !waiting.empty() || !outcomes.empty()) {
        key = "phone\n";
        for (const auto& banner : banners) {
            key += banner.grantID.toString() + ProductionBannerCopy::sentence(banner, slots_.dates) +
                   "\n";
        }
        for (const Grant* grant : waiting) {
            key += grant->id.toString() + RemotePendingArmRowContent::of(*grant, slots_.dates).detail +
                   "\n";
        }
        for (const auto& outcome : outcomes) {
            key += outcome.toJSON().dump() + "\n";
        }
        // The mark at the end stands for the tone. The same words turning from neutral into an
        // error would otherwise give the same key and keep the old look.
        key += arming_->message().value_or("") + (arming_->messageIsError() ? "!" : "");
    }
    if (builtRemote_ == key) {
        return;
    }
    // Stored before the empty case returns, so that a section which has gone is not looked at
    // again until there is something to show.
    builtRemote_ = key;
    if (remoteWidget_) {
        activity_view_detail::retire(remoteWidget_);
        // Set to null at once, since retire deletes later and render() would otherwise put the old
        // section back into the layout.
        remoteWidget_ = nullptr;
    }
    if (key.empty()) {
        return;
    }
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("activity-phone-section"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new kit::RailHeader(QStringLiteral("Approved from a phone"), nullptr, section));
    for (const auto& banner : banners) {
        // Copied out of the banner, because the two functions are called long after this vector is
        // gone.
        const UUID id = banner.grantID;
        column->addWidget(new RemoteProductionBanner(
            banner, [this, id] { model_.revokeGrant(id); },
            [this, id] { productionBanners_->dismiss(id); }, slots_.dates, section));
    }
    for (const Grant* grant : waiting) {
        const UUID id = grant->id;
        column->addWidget(new RemotePendingArmRow(
            *grant, [this, id] { arming_->present(id); }, slots_.dates, section));
    }
    for (const auto& outcome : outcomes) {
        column->addWidget(new RemoteDecisionOutcomeView(outcome, section));
    }
    if (const auto& message = arming_->message()) {
        auto* note = new kit::SettingsNote(
            qText(*message),
            arming_->messageIsError() ? SettingsNoteTone::warning : SettingsNoteTone::neutral,
            section);
        note->setObjectName(QStringLiteral("arming-message"));
        column->addWidget(note);
    }
    remoteWidget_ = section;
}

// Works like remoteSection: key, comparison, then a widget that render() places or a null. The
// prompts come straight from the model's queue and not from the activity projection.
void ActivitySheet::pendingSection() {
    // What waits rests on the owner's queue of prompts, from the moment each is asked.
    const WaitingPromptsProjection waiting(model_.waitingPrompts(), model_.promptsBeside());
    std::string key;
    for (const std::string& hold : waiting.holds) {
        key += hold + '\n';
    }
    for (const WaitingPromptRow& row : waiting.rows) {
        // The key holds the fields with tabs between them and ends each row with a line break; a
        // plus sign before the break marks a row that can be brought forward. Row 7 titled A with
        // detail B gives 7, A, B and the plus sign. A field the section starts to draw has to be
        // added here.
        key += std::to_string(row.id) + '\t' + row.title + '\t' + row.detail +
               (row.canBringForward ? "\t+\n" : "\n");
    }
    if (builtPending_ == key) {
        return;
    }
    builtPending_ = key;
    if (pendingWidget_) {
        activity_view_detail::retire(pendingWidget_);
        pendingWidget_ = nullptr;
    }
    if (key.empty()) {
        return;
    }
    pendingWidget_ = new WaitingPromptsSection(
        waiting, [this](std::uint64_t id) { model_.bringPromptForward(id); });
}

// Brings the child sheet in line with the arming model and may be called at any time: without a
// prompt it takes its sheet down, with its sheet already in front it does nothing, and otherwise
// it presents one.
void ActivitySheet::followArmingPrompt() {
    const auto& prompt = arming_->prompt();
    if (!prompt) {
        if (armingToken_ != 0) {
            // The token is zeroed before the dismissal. If the host reports the closing, the clear
            // function runs and finds no prompt, so nothing is declined that was already decided.
            const auto token = std::exchange(armingToken_, 0);
            children_->dismiss(token);
        }
        return;
    }
    // Both halves are needed: a token of ours that is no longer the host's current one means that
    // another child has taken the place, and the prompt is presented again.
    if (armingToken_ != 0 && children_->currentToken() == armingToken_) {
        return;
    }
    auto* sheet = new RemoteArmingPromptSheet(*prompt, *arming_);
    clearChild_ = [this] {
        // Dismissed by another path: the grant stays unarmed.
        armingToken_ = 0;
        // The token above is zeroed first because declining changes the model, which calls
        // followArmingPrompt again; that call then finds neither a prompt nor a sheet to dismiss.
        // The test for a prompt keeps one that was already answered from being declined as well.
        if (arming_->prompt()) {
            arming_->decline();
        }
    };
    armingToken_ = children_->presentSheet(sheet, QSize(RemoteArmingPromptContent::width, 0),
                                           &RemoteArmingPromptSheet::pressEscape,
                                           &RemoteArmingPromptSheet::pressReturn);
    // Sharing the token with the other children lets the one handler of the host's dismissed
    // signal serve this sheet too.
    childToken_ = armingToken_;
}

QWidget* ActivitySheet::provisioningSection(const ActivityProjection& projection) {
    if (projection.openProvisioningRequests.empty()) {
        return nullptr;
    }
    // The two actions are handed to a section that may be made by a slot and may keep them beyond
    // the sheet's life, so they hold a guarded pointer and do nothing once the sheet is gone.
    QPointer<ActivitySheet> self = this;
    ActivitySheetSlots::CardAction resolve = [self](const ProvisioningRequestCard& card) {
        if (self) {
            self->resolve(card);
        }
    };
    ActivitySheetSlots::CardAction deny = [self](const ProvisioningRequestCard& card) {
        if (self) {
            self->askToDeny(card);
        }
    };
    if (slots_.provisioningSection) {
        return slots_.provisioningSection(projection.openProvisioningRequests, resolve, deny,
                                          nullptr);
    }
    return activity_view_detail::plainProvisioningSection(projection.openProvisioningRequests,
                                                          resolve, deny, nullptr);
}

// Builds the section whole; render() calls it when grantKey differs from the last key. It returns
// a panel in all cases, since the header with its button and the explanation are shown even
// without grants.
QWidget* ActivitySheet::grantSection(const ActivityProjection& projection) {
    auto* panel = new kit::Panel(16);
    panel->setObjectName(QStringLiteral("grant-section"));
    auto* column = panel->contentLayout();
    column->setSpacing(8);
    auto* create = new kit::SecondaryButton(QStringLiteral("Grant auto-allow…"), false, panel);
    create->setObjectName(QStringLiteral("grant-auto-allow"));
    // The project page's rule and words: with no active client the button is dimmed, and
    // its hint and a line under the header say what would make a grant possible.
    const bool anyActive = ProjectOverviewContent::hasActiveClient(model_.state());
    create->setAccessibleDescription(
        anyActive
            ? QStringLiteral("Opens the grant sheet. A grant requires an enrolled, active client.")
            : qText(ProjectOverviewContent::grantNoClientHint));
    // The description above gives the reason to a screen reader and the line below gives it to the
    // eye, both from the same content class.
    kit::setButtonEnabled(create, anyActive);
    connect(create, &QAbstractButton::clicked, this, [this] { openGrantCreation(); });
    column->addWidget(new kit::RailHeader(QStringLiteral("Auto-allow grants"), create, panel));
    if (!anyActive) {
        auto* why = kit::plainLabel(qText(ProjectOverviewContent::noClientText), kit::V::body.font(),
                                    kit::V::secondaryText, panel);
        why->setObjectName(QStringLiteral("grant-no-client"));
        why->setWordWrap(true);
        column->addWidget(why);
    }
    auto* explanation = kit::plainLabel(
        QStringLiteral("A grant skips the approval prompt for actions it already covers, and "
                       "nothing else: every one of them is still re-validated and still writes "
                       "a receipt naming the grant."),
        kit::V::meta.font(), kit::V::secondaryText, panel);
    explanation->setObjectName(QStringLiteral("grant-explanation"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    if (projection.activeGrants.empty() && projection.endedGrants.empty()) {
        auto* none =
            kit::plainLabel(qText(noGrantText), kit::V::body.font(), kit::V::secondaryText, panel);
        none->setObjectName(QStringLiteral("no-grant"));
        none->setWordWrap(true);
        column->addWidget(none);
        // Nothing follows the sentence in this case, as both lists are empty.
        return panel;
    }
    QPointer<ActivitySheet> self = this;
    for (const GrantSummary& grant : projection.activeGrants) {
        // The summary is copied into the row's function, so the confirmation names the grant the
        // row showed even if the projection has been replaced since.
        column->addWidget(new GrantRow(
            grant,
            [self, grant] {
                if (self) {
                    self->askToRevoke(grant);
                }
            },
            panel));
    }
    for (const GrantSummary& grant : projection.endedGrants) {
        // The empty function leaves the button out: there is nothing left to revoke on a grant
        // that has ended.
        column->addWidget(new GrantRow(grant, {}, panel));
    }
    return panel;
}

QWidget* ActivitySheet::receiptSection(const ActivityProjection& projection) {
    auto* panel = new kit::Panel(16);
    panel->setObjectName(QStringLiteral("receipt-section"));
    auto* column = panel->contentLayout();
    column->setSpacing(8);
    // The old list belongs to the panel that render() has just retired. With the pointer left in
    // place, a section built empty would let render() hand the next lines to that old list; null
    // sends it to a rebuild instead.
    receiptList_ = nullptr;
    auto* count = kit::plainLabel(QString::number(static_cast<long long>(projection.receipts.size())),
                                  kit::V::meta.font(), kit::V::secondaryText, panel);
    count->setObjectName(QStringLiteral("receipt-count"));
    column->addWidget(new kit::RailHeader(QStringLiteral("Receipts"), count, panel));
    if (const std::string& problem = model_.receiptLogProblem(); !problem.empty()) {
        // Actions still under way cannot be told from the log until it is mended; the
        // receipts below come from the owner's audit trail.
        auto* note = new kit::SettingsNote(qText(problem), SettingsNoteTone::warning, panel);
        note->setObjectName(QStringLiteral("receipt-log-problem"));
        // Selectable, so the owner can copy the exact words of the problem.
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(note);
    }
    if (projection.receipts.empty()) {
        auto* empty = new kit::EmptyState(qText(emptyReceiptsTitle), QStringLiteral("clock"),
                                          qText(emptyReceiptsMessage), panel);
        empty->setObjectName(QStringLiteral("receipts-empty"));
        column->addWidget(empty);
        return panel;
    }
    QPointer<ActivitySheet> self = this;
    receiptList_ = new ReceiptList(
        [self](const ReceiptLine& line) {
            if (self) {
                self->openReceipt(line);
            }
        },
        panel);
    // Sets the list's height now, so the layout has the right figure from the start. The rows
    // themselves wait for the list to be shown.
    receiptList_->setLines(projection.receipts);
    column->addWidget(receiptList_);
    return panel;
}

// A refresh slot takes the place of the model's own refresh and is not run in addition to it.
void ActivitySheet::refreshNow() {
    if (slots_.refresh) {
        slots_.refresh(model_);
    } else {
        model_.refreshActivity();
    }
}

void ActivitySheet::tick() {
    // Time first, then a drawing with the data at hand, then the refresh. What the refresh changes
    // comes back through the model's changed signal, which draws again with this same moment.
    tick_ = slots_.now();
    render();
    refreshNow();
}

void ActivitySheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window
    // returns, and are not a new showing of the sheet. The flag stops a second start while it is
    // already on show.
    if (event->spontaneous() || shown_) {
        return;
    }
    shown_ = true;
    // Each showing starts from the moment it opens; the first one, made a moment ago for
    // this showing, is drawn already (drawing it twice built every section twice and left
    // the first build to be deleted in the frame that opened the sheet).
    if (!std::exchange(renderedForShowing_, false)) {
        tick_ = slots_.now();
        render();
    }
    refreshNow();
    clock_.start();
}

void ActivitySheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising the window leaves the flag and the clock as they are, which matches showEvent
    // ignoring the return.
    if (event->spontaneous()) {
        return;
    }
    shown_ = false;
    clock_.stop();
}

void ActivitySheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V::base);
}

// Shows a card whose two buttons and Escape-like paths all end with the sheet's state cleared. act
// runs only from the confirming button, and clear runs on each way out: from the buttons here, or
// from the host's dismissed signal through clearChild_.
void ActivitySheet::presentConfirmation(const QString& id, const QString& titleText,
                                        const QString& message, const QString& confirm,
                                        std::function<void()> act, std::function<void()> clear) {
    QPointer<ActivitySheet> self = this;
    // Both buttons clear first and take the dialog down; only the acting one then calls.
    const auto finish = [self, clear](std::function<void()> then) {
        return [self, clear, then = std::move(then)] {
            if (!self) {
                return;
            }
            // The token is set to 0 and clearChild_ emptied before the dismissal, so that the
            // handler of the host's signal neither matches nor has anything to run. The action
            // comes last, when the card is down and the state is reset, so a redraw it causes
            // finds no confirmation pending.
            const std::uint64_t token = std::exchange(self->childToken_, 0);
            self->clearChild_ = {};
            clear();
            self->children_->dismiss(token);
            if (then) {
                then();
            }
        };
    };
    // The cancel path is a finish with nothing to call afterwards. The button and the key handling
    // share it, and the other key slot below is left empty, so the destructive action is bound to
    // no key.
    const auto cancel = finish({});
    auto* card = new activity_view_detail::ConfirmationCard(id, titleText, message, confirm,
                                                            finish(std::move(act)), cancel);
    const int width = activity_view_detail::ConfirmationCard::cardWidth;
    clearChild_ = clear;
    childToken_ = children_->present(card, QSize(width, card->heightFor(width)),
                                     SheetHost::Keys{cancel, {}});
}

// The clear function is for closings that do not go through childDismissal. That one does its own
// reset and empties clearChild_ first, which is why callers pass the same reset to both.
void ActivitySheet::presentChild(ActivitySheetView view, std::function<void()> clear) {
    clearChild_ = std::move(clear);
    childToken_ = children_->present(view.widget, view.size);
}

// Only asks. The grant is kept in revoking_ while the question is open, and the id is copied so
// that the revocation goes to this grant whatever the state holds by then.
void ActivitySheet::askToRevoke(const GrantSummary& grant) {
    revoking_ = grant;
    const UUID id = grant.id;
    presentConfirmation(
        QStringLiteral("revoke-confirmation"), QStringLiteral("Revoke this auto-allow grant?"),
        revokeMessage(grant), QStringLiteral("Revoke"), [this, id] { model_.revokeGrant(id); },
        [this] { revoking_.reset(); });
}

// The same shape as askToRevoke: the card stays in denying_ while the question is open, and the
// model hears of it only from the confirming button.
void ActivitySheet::askToDeny(const ProvisioningRequestCard& card) {
    denying_ = card;
    const UUID id = card.id;
    presentConfirmation(QStringLiteral("decline-confirmation"),
                        QStringLiteral("Decline this provisioning request?"), declineMessage(card),
                        QStringLiteral("Deny"), [this, id] { model_.denyProvisioning(id); },
                        [this] { denying_.reset(); });
}

// Makes the function a child sheet calls to close itself. It is made before the sheet exists, so
// it reads childToken_ when it is called and not here: at this point the member still holds the
// value from before the sheet was presented.
std::function<void()> ActivitySheet::childDismissal(std::function<void(ActivitySheet&)> also) {
    QPointer<ActivitySheet> self = this;
    return [self, also = std::move(also)] {
        if (!self) {
            return;
        }
        const std::uint64_t token = std::exchange(self->childToken_, 0);
        self->clearChild_ = {};
        if (also) {
            also(*self);
        }
        self->children_->dismiss(token);
    };
}

// The order is fixed by what depends on what: the dismissal first, then the sheet that takes it,
// then presentChild, which sets the token the dismissal will read.
void ActivitySheet::resolve(const ProvisioningRequestCard& card) {
    resolving_ = card;
    auto dismiss = childDismissal([](ActivitySheet& sheet) { sheet.resolving_.reset(); });
    ActivitySheetView view = slots_.resolutionSheet ? slots_.resolutionSheet(model_, card, dismiss)
                                                    : activity_view_detail::plainChildSheet(
                                                          QStringLiteral("resolution-sheet"),
                                                          qText(card.stepTitle()), dismiss);
    presentChild(view, [this] { resolving_.reset(); });
}

void ActivitySheet::openReceipt(const ReceiptLine& line) {
    // No extra reset is passed, since an open receipt is not recorded in any member.
    auto dismiss = childDismissal({});
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("receipt-detail"));
    sheet->setAccessibleName(ReceiptRow::operationTitle(line));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    auto* heading = kit::plainLabel(ReceiptRow::operationTitle(line), kit::V::sectionTitle.font(),
                                    kit::V::text, sheet);
    heading->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(heading, kit::accessibility::Mark::Heading);
    column->addWidget(heading);
    // One row of the detail: a label in a column of fixed width, so that the values line up, and a
    // value that wraps and can be selected. Inside this function the name line means the row's
    // layout and hides the receipt of the same name.
    const auto fact = [&](const QString& label, const QString& value, const QString& id) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* name = kit::plainLabel(label, kit::V::meta.font(), kit::V::secondaryText, sheet);
        name->setFixedWidth(96);
        line->addWidget(name, 0, Qt::AlignTop);
        auto* shown = kit::plainLabel(value, kit::V::body.font(), kit::V::text, sheet);
        shown->setObjectName(id);
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(shown, 1);
        column->addLayout(line);
    };
    fact(QStringLiteral("Decision"), qText(ReceiptCopy::title(line)), QStringLiteral("decision"));
    fact(QStringLiteral("Result"), qText(line.result), QStringLiteral("result"));
    if (line.at) {
        fact(QStringLiteral("When"), ReceiptRow::moment(*line.at), QStringLiteral("time"));
    }
    // The identifier as it was recorded, while the heading shows the readable title made from it.
    fact(QStringLiteral("Operation"), qText(line.operation), QStringLiteral("operation"));
    fact(QStringLiteral("Receipt"), qText(line.id.toString()), QStringLiteral("receipt-id"));
    column->addStretch(1);
    auto* done = new kit::SecondaryButton(QStringLiteral("Done"), false, sheet);
    done->setObjectName(QStringLiteral("done"));
    QObject::connect(done, &QAbstractButton::clicked, sheet, dismiss);
    column->addWidget(done, 0, Qt::AlignRight);
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, kit::V::base);
    sheet->setPalette(palette);
    // Emptied explicitly because presentChild is not used here; a function left from an earlier
    // child would otherwise run when this sheet closes.
    clearChild_ = {};
    // Both keys close the sheet, as it has nothing to confirm.
    childToken_ = children_->present(sheet, QSize(480, 300), SheetHost::Keys{dismiss, dismiss});
}

// The flag is true while the sheet is open and is reset on both ways out: by the sheet's own
// dismissal, and by the clear function when the host closes it.
void ActivitySheet::openGrantCreation() {
    showGrant_ = true;
    auto dismiss = childDismissal([](ActivitySheet& sheet) { sheet.showGrant_ = false; });
    ActivitySheetView view =
        slots_.grantCreationSheet
            ? slots_.grantCreationSheet(model_, dismiss)
            : activity_view_detail::plainChildSheet(QStringLiteral("grant-creation-sheet"),
                                                    QStringLiteral("Grant auto-allow"), dismiss);
    presentChild(view, [this] { showGrant_ = false; });
}

}  // namespace quorvane::pages
