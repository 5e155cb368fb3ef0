/*
 * Draws one vault item as a list row with its label, filing path, chips and action buttons, in a
 * wide or a compact arrangement. The list hands in data through setRow; refresh() joins it with
 * the model's disclosure and clipboard state, has VaultItemRowContent work out what to show, and
 * apply() writes that to the widgets. Model changes re-enter at refresh(), so the countdown moves
 * without the list. The widgets are built once and reused, while chips and the move menu are
 * remade only when their content differs.
 */
#include "QuorvaneApp/pages/vault/VaultItemRowView.hpp"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <chrono>
#include <tuple>
#include <utility>

#include "QuorvaneApp/desktop/Fonts.hpp"
#include "QuorvaneApp/desktop/Symbols.hpp"
#include "QuorvaneApp/kit/KitAccessibility.hpp"
#include "QuorvaneApp/kit/LandingChrome.hpp"
#include "QuorvaneApp/kit/V1Theme.hpp"
#include "QuorvaneApp/workspace/WorkspaceModel.hpp"

namespace quorvane::pages {

namespace vault_item_row_detail {

using Kind = VaultItemRowContent::ActionKind;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QColor tintColour(VaultItemRowContent::Tint tint) {
    return tint == VaultItemRowContent::Tint::accent ? QColor(kit::V::accent) : kit::V::neutral;
}

// The switch has no default, so a compiler can warn when a tint is added; neutral leaves it and
// takes the final return.
QColor certificateColour(CertificateExpiryChipContent::Tint tint) {
    switch (tint) {
        case CertificateExpiryChipContent::Tint::danger:
            return kit::V::danger;
        case CertificateExpiryChipContent::Tint::warning:
            return kit::V::warning;
        case CertificateExpiryChipContent::Tint::accent:
            return kit::V::accent;
        case CertificateExpiryChipContent::Tint::neutral:
            break;
    }
    return kit::V::neutral;
}

std::optional<kit::Chip::Symbol> chipSymbol(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    const char32_t glyph = desktop::Symbols::glyph(*name);
    // The glyph is a full code point, which may need two UTF-16 units, so it goes through fromUcs4
    // and not through a single QChar.
    return kit::Chip::Symbol{QString::fromUcs4(&glyph, 1),
                             QString::fromLatin1(desktop::Fonts::symbolFamily)};
}

QLabel* textLine(const QFont& font, const QColor& colour, QWidget* parent) {
    auto* line = new QLabel(parent);
    // Item labels are user text; plain format shows any markup in them literally.
    line->setTextFormat(Qt::PlainText);
    line->setFont(font);
    kit::setTextColour(line, colour);
    return line;
}

// One line that, when it does not fit, drops the start of its text so that the end of a
// long filing path stays visible.
class HeadElidedLine : public QLabel {
  public:
    HeadElidedLine(const QFont& font, const QColor& colour, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(font);
        kit::setTextColour(this, colour);
        // With the width hint ignored, a long path cannot widen the row; the layout sets the width
        // and the text is cut to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        full_ = text;
        // The screen reader gets the whole path, however much of it is cut on screen.
        setAccessibleName(text);
        fit();
    }
    QString fullText() const { return full_; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

  private:
    // Cuts from full_ each time, never from the text already shown, so widening the row brings the
    // dropped start back. In a narrow row, "Work/Servers/Staging" may read "…ers/Staging".
    void fit() { setText(QFontMetrics(font()).elidedText(full_, Qt::ElideLeft, width())); }
    QString full_;
};

// A fixed-width cell whose content sits at its leading edge, vertically centred.
QWidget* cell(int width, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(width);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return box;
}

// A chip for a fixed-width cell. The symbol is decorative, so when it would push the chip
// past its cell it is left out and the text stays whole.
kit::Chip* cellChip(const QString& text, const QColor& tint,
                    const std::optional<std::string>& symbol, QWidget* cell) {
    auto* chip = new kit::Chip(text, tint, chipSymbol(symbol), cell);
    // In a cell 80 wide, a chip that wants 94 with its symbol is made again without it. A chip
    // that had no symbol to begin with is kept whatever its width.
    if (symbol && chip->sizeHint().width() > cell->width()) {
        chip->deleteLater();
        // Deletion waits for the event loop, so the rejected chip is hidden to keep it from being
        // drawn in the cell meanwhile.
        chip->hide();
        chip = new kit::Chip(text, tint, std::nullopt, cell);
    }
    return chip;
}

// Leaves the box with content as its one laid-out widget. Old widgets are hidden now and deleted
// later, and each layout item taken out must be deleted by hand.
void replaceContent(QWidget* box, QWidget* content) {
    QLayout* layout = box->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
            widget->hide();
        }
        delete item;
    }
    layout->addWidget(content);
}

}  // namespace vault_item_row_detail

// Builds every widget up front, but the row shows no item until setRow supplies one. The actions
// sit beside the item at first, and setRow moves them if the row is compact.
VaultItemRowView::VaultItemRowView(WorkspaceModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    using namespace vault_item_row_detail;
    setObjectName(QStringLiteral("vault.item.row"));
    setAttribute(Qt::WA_StyledBackground, false);
    // One element for the screen reader, whose buttons stay reachable with their own names.
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);

    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(12, 10, 12, 10);
    outer_->setSpacing(8);
    line_ = new QHBoxLayout();
    line_->setSpacing(12);
    outer_->addLayout(line_);

    itemColumn_ = new QWidget(this);
    // This column alone stretches, so it absorbs changes in the row's width, down to 130; the chip
    // cells keep fixed widths.
    itemColumn_->setMinimumWidth(130);
    itemColumn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* item = new QHBoxLayout(itemColumn_);
    item->setContentsMargins(0, 0, 0, 0);
    item->setSpacing(8);
    QWidget* key = kit::symbolView(QString::fromLatin1(VaultItemRowContent::itemSymbol.data()),
                                   kit::V::meta.pixelSize, kit::V::meta.weight, kit::V::accent,
                                   itemColumn_);
    item->addWidget(key, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout();
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    labelLine_ = textLine(kit::FontToken{kit::V::body.pixelSize, QFont::Medium}.font(), kit::V::text,
                          itemColumn_);
    labelLine_->setObjectName(QStringLiteral("label"));
    // As with the subtitle, ignoring the width hint stops a long label from pushing the chips and
    // buttons out of line.
    labelLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(labelLine_);
    subtitleLine_ = new HeadElidedLine(kit::FontToken{10, QFont::Normal}.font(),
                                       kit::V::secondaryText, itemColumn_);
    subtitleLine_->setObjectName(QStringLiteral("subtitle"));
    lines->addWidget(subtitleLine_);
    warningLine_ = textLine(kit::FontToken{10, QFont::Normal}.font(), kit::V::warning, itemColumn_);
    warningLine_->setObjectName(QStringLiteral("deletion-warning"));
    warningLine_->setWordWrap(true);
    lines->addWidget(warningLine_);
    item->addLayout(lines, 1);
    line_->addWidget(itemColumn_, 1);

    chips_ = new QWidget(this);
    auto* chips = new QHBoxLayout(chips_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(12);
    // The fixed widths make the chips line up from row to row: 80 + 88 + 44 plus two gaps of 12
    // gives 236.
    providerCell_ = cell(80, chips_);
    providerCell_->setObjectName(QStringLiteral("provider-cell"));
    protectionCell_ = cell(88, chips_);
    protectionCell_->setObjectName(QStringLiteral("protection-cell"));
    QWidget* boundCell = cell(44, chips_);
    boundLabel_ = textLine(kit::V::meta.font(), kit::V::text, boundCell);
    boundLabel_->setObjectName(QStringLiteral("bound"));
    boundCell->layout()->addWidget(boundLabel_);
    chips->addWidget(providerCell_);
    chips->addWidget(protectionCell_);
    chips->addWidget(boundCell);
    line_->addWidget(chips_, 0);

    actionsCell_ = new QWidget(this);
    actionsCell_->setObjectName(QStringLiteral("actions"));
    auto* buttons = new QHBoxLayout(actionsCell_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // The leading stretch pushes the visible buttons to the trailing edge, so hiding one leaves no
    // hole there.
    buttons->addStretch(1);
    // The table's order is the order on screen. The titles are only starting values, since apply()
    // sets each shown button's text from its action.
    for (const auto& [kind, title, id] :
         std::vector<std::tuple<Kind, const char*, const char*>>{
             {Kind::reveal, "Reveal", "reveal"},
             {Kind::copy, "Copy", "copy"},
             {Kind::details, "Details", "details"},
             {Kind::move, "Move to", "move"},
             {Kind::edit, "Edit", "edit"},
             {Kind::remove, "Delete", "delete"}}) {
        // The small button form: six of them share the 452-point actions column.
        auto* widget = new kit::SecondaryButton(QString::fromUtf8(title), true, actionsCell_);
        widget->setObjectName(QString::fromLatin1(id));
        widget->setFocusPolicy(Qt::StrongFocus);
        buttons->addWidget(widget);
        buttons_.emplace_back(kind, widget);
        const Kind pressed = kind;
        // Reveal, copy and move act on the model with the current row's id; details, edit and
        // delete go to the owner's callbacks, and an empty callback makes the press do nothing.
        // The row is read at the time of the press, so a reused view acts on the item it shows
        // now.
        connect(widget, &QAbstractButton::clicked, this, [this, pressed] {
            if (!row_) {
                return;
            }
            switch (pressed) {
                case Kind::reveal:
                    model_.reveal(row_->id);
                    break;
                case Kind::copy:
                    model_.copyToClipboard(row_->id, row_->label);
                    break;
                case Kind::details:
                    if (actions_.open) {
                        actions_.open();
                    }
                    break;
                case Kind::move:
                    if (QMenu* menu = moveMenu()) {
                        // button() returns null for an action the content lacks, but a button that
                        // was just pressed is shown, so its action exists.
                        QAbstractButton* anchor = button(Kind::move);
                        // popup returns at once, and the menu opens at the button's bottom left
                        // corner.
                        menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
                    }
                    break;
                case Kind::edit:
                    if (actions_.edit) {
                        actions_.edit();
                    }
                    break;
                case Kind::remove:
                    if (actions_.remove) {
                        actions_.remove();
                    }
                    break;
            }
        });
    }
    line_->addWidget(actionsCell_, 0);

    // The disclosure in flight and the countdown of the item's copy come from the model,
    // not from the list, so the row follows them itself.
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        // Aspects are bit flags; changes that touch neither of these two are ignored here.
        if (aspects & (WorkspaceModel::ClipboardAspect | WorkspaceModel::DisclosureAspect)) {
            refresh();
        }
    });
}

VaultItemRowView::~VaultItemRowView() = default;

// Returns null both for an unknown kind and for a button whose action the current content leaves
// out, so callers get only buttons that are on offer.
QAbstractButton* VaultItemRowView::button(VaultItemRowContent::ActionKind kind) const {
    for (const auto& [candidate, widget] : buttons_) {
        if (candidate == kind) {
            return content_.action(kind) == nullptr ? nullptr : widget;
        }
    }
    return nullptr;
}

// The entry point for the list, which may call it again with another item to reuse the view.
// Layout work happens only when the arrangement changes; the content is worked out afresh on every
// call.
void VaultItemRowView::setRow(const VaultItemRow& row,
                              std::shared_ptr<const VaultLandingProjection> projection,
                              bool compact, bool selected, bool showsDivider) {
    row_ = row;
    projection_ = std::move(projection);
    selected_ = selected;
    // The divider is painted, not a widget, and apply() repaints only for selection, so a change
    // here has to ask for its own repaint.
    if (showsDivider_ != showsDivider) {
        showsDivider_ = showsDivider;
        update();
    }
    // The built_ test makes the first call lay the row out even if compact equals the initial
    // value. built_ turns true in apply(), so a call without a projection leaves this step to run
    // again next time.
    if (compact_ != compact || !built_) {
        compact_ = compact;
        // The compact row puts its actions on a line of their own below the item column:
        // six buttons beside the item would not fit a compact page.
        line_->removeWidget(actionsCell_);
        // The actions are taken out of both layouts because either may hold them; removing a
        // widget from a layout that does not have it does nothing.
        outer_->removeWidget(actionsCell_);
        if (compact) {
            outer_->addWidget(actionsCell_);
        } else {
            line_->addWidget(actionsCell_, 0);
        }
        // The wide row reserves 452 even when some buttons are hidden, which keeps the columns
        // before it aligned across rows; the compact row lets the line shrink.
        actionsCell_->setMinimumWidth(compact ? 0 : 452);
        chips_->setVisible(!compact);
        subtitleLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    refresh();
}

void VaultItemRowView::refresh() {
    // Model signals can arrive before the first setRow, when there is nothing to show yet.
    if (!row_ || !projection_) {
        return;
    }
    VaultItemRowContent::Input input;
    input.compact = compact_;
    input.selected = selected_;
    input.disclosure.inFlight = model_.disclosureInFlight();
    // The lease is passed on whichever item it belongs to; it carries its item id so that the
    // content can tell whether it concerns this row.
    if (const auto& lease = model_.clipboardLease()) {
        input.disclosure.lease =
            SecretDisclosureState::Lease{lease->itemID, lease->remainingSeconds, lease->outcome};
    }
    // The clock is read here and handed in, so time-dependent content is as fresh as the last
    // refresh.
    input.now = std::chrono::system_clock::now();
    apply(VaultItemRowContent::of(*row_, *projection_, input));
}

void VaultItemRowView::apply(VaultItemRowContent content) {
    using namespace vault_item_row_detail;
    // Must be worked out before content_ is replaced below, or it would compare the new selection
    // with itself. The first call counts as a change.
    const bool selectionChanged = !built_ || content.selected != content_.selected;
    content_ = std::move(content);
    built_ = true;

    labelLine_->setText(qt(content_.label));
    static_cast<HeadElidedLine*>(subtitleLine_)->setFullText(qt(content_.subtitle));
    warningLine_->setVisible(content_.deletionWarning.has_value());
    warningLine_->setText(qt(content_.deletionWarning.value_or(std::string())));

    // The chips are hidden in the compact row, so their cells are left as they were; the next wide
    // refresh compares them and remakes what is out of date.
    if (!content_.compact) {
        rebuildChips();
        boundLabel_->setText(qt(content_.bound));
        kit::setTextColour(boundLabel_,
                           content_.boundIsEmphasised ? kit::V::text : kit::V::secondaryText);
    }

    for (const auto& [kind, widget] : buttons_) {
        const VaultItemRowContent::Action* action = content_.action(kind);
        // A missing action hides its button, while an action that exists but cannot be used now
        // stays visible and disabled.
        widget->setVisible(action != nullptr);
        if (action == nullptr) {
            continue;
        }
        if (widget->text() != qt(action->title)) {
            widget->setText(qt(action->title));
        }
        widget->setEnabled(action->enabled);
        widget->setAccessibleName(qt(action->accessibilityLabel));
        widget->setAccessibleDescription(qt(action->accessibilityHint.value_or(std::string())));
        widget->setToolTip(qt(action->accessibilityHint.value_or(std::string())));
    }
    // The menu is made when it is first opened: a scrolled list makes rows by the dozen,
    // and each menu holds every folder of every writable vault.
    if (moveMenu_ && shownMenu_ != content_.moveMenu) {
        moveMenu_->deleteLater();
        moveMenu_ = nullptr;
    }
    setAccessibleName(qt(content_.accessibilityText));
    if (selectionChanged) {
        update();
    }
}

// Runs on every wide refresh, so it returns early when the cells already show the right chips.
// With the same provider and a certificate, nothing else can differ; without a certificate, the
// protection chip's text is compared too, and a change there remakes both chips.
void VaultItemRowView::rebuildChips() {
    using namespace vault_item_row_detail;
    auto shown = std::make_pair(content_.provider, content_.certificate);
    if (shownChips_ && shownChips_->first == shown.first && shownChips_->second == shown.second &&
        !providerCell_->layout()->isEmpty()) {
        if (!content_.certificate) {
            // The protection chip follows the field count, which the row may change.
            auto* chip = protectionCell_->findChild<kit::Chip*>();
            if (chip != nullptr && chip->text() == qt(content_.protection.text)) {
                return;
            }
        } else {
            return;
        }
    }
    shownChips_ = shown;
    kit::Chip* provider = cellChip(qt(content_.provider.text), tintColour(content_.provider.tint),
                                   content_.provider.symbol, providerCell_);
    provider->setObjectName(QStringLiteral("provider-chip"));
    provider->setAccessibleName(qt(content_.provider.text));
    replaceContent(providerCell_, provider);
    kit::Chip* protection = nullptr;
    // A certificate's expiry takes the place of the protection chip, in the same cell.
    if (content_.certificate) {
        protection = cellChip(qt(content_.certificate->text),
                              certificateColour(content_.certificate->tint),
                              content_.certificate->symbol, protectionCell_);
        protection->setObjectName(QStringLiteral("certificate.expiry"));
        protection->setAccessibleName(qt(content_.certificate->accessibilityLabel));
    } else {
        protection = cellChip(qt(content_.protection.text), tintColour(content_.protection.tint),
                              content_.protection.symbol, protectionCell_);
        protection->setObjectName(QStringLiteral("protection-chip"));
        protection->setAccessibleName(qt(content_.protection.text));
    }
    replaceContent(protectionCell_, protection);
}

// Builds the menu on first use and returns null until content has been applied. The pointer should
// not be kept, because a later apply() may discard the menu.
QMenu* VaultItemRowView::moveMenu() {
    if (!moveMenu_ && built_) {
        buildMoveMenu();
    }
    return moveMenu_;
}

void VaultItemRowView::buildMoveMenu() {
    // Keeps the entries this menu was made from, for apply() to compare with later ones.
    shownMenu_ = content_.moveMenu;
    moveMenu_ = new QMenu(this);
    moveMenu_->setObjectName(QStringLiteral("move-menu"));
    moveMenu_->setTitle(QString::fromLatin1(VaultItemRowContent::moveTitle.data()));
    for (const VaultItemRowContent::MoveEntry& entry : content_.moveMenu) {
        if (entry.isDivider) {
            moveMenu_->addSeparator();
            continue;
        }
        QAction* action = moveMenu_->addAction(QString::fromStdString(entry.title));
        action->setEnabled(entry.enabled);
        // The handler holds its own copy, since the next refresh replaces content_ and would leave
        // a reference to the entry dangling.
        const VaultItemRowContent::MoveEntry target = entry;
        connect(action, &QAction::triggered, this, [this, target] { move(target); });
    }
}

void VaultItemRowView::move(const VaultItemRowContent::MoveEntry& entry) {
    if (row_) {
        model_.moveItem(row_->id, entry.vaultID, entry.folderID, row_->label);
    }
}

// Paints what lies beneath the child widgets: for a selected row a faint white wash (alpha 15 of
// 255) and a bar 2 wide at the left edge, then the divider on the last pixel line, so at y 47 in a
// row 48 high.
void VaultItemRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (content_.selected) {
        painter.fillRect(rect(), QColor(255, 255, 255, 15));
        painter.fillRect(QRect(0, 0, 2, height()), kit::V::accent);
    }
    if (showsDivider_) {
        painter.fillRect(QRect(0, height() - 1, width(), 1), kit::V::hairline);
    }
}

}  // namespace quorvane::pages
