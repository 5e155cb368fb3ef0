/*
 * Shows the mirroring setting as a set of exclusive rows, and the consent statement that is
 * answered before mirroring is accepted. A click on a row asks the model for that position; the
 * marks move only when the model signals a change and refresh reads the setting back. The consent
 * sheet likewise passes accept or decline to the model and never closes itself: the pane takes it
 * down once the model stops presenting consent. Both widgets hold the model by reference, so it
 * must outlive them.
 */
#include "QuorvaneWindow/pages/remote/RemoteMirroringCard.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"
#include "QuorvanePresentation/content/remote/RemoteMirroringContent.hpp"

namespace quorvane::pages {

// Rows are built once here, and refresh later changes only their marks, the state sentence and the
// warning. The phone ID is fixed for the card's life, which is why the pane replaces the card when
// the first phone changes.
RemoteMirroringCard::RemoteMirroringCard(RemoteMirroringModel& model,
                                         std::optional<std::string> phoneDeviceID, QWidget* parent)
    : QWidget(parent), model_(model), phoneDeviceID_(std::move(phoneDeviceID)) {
    setObjectName(QStringLiteral("remote-mirroring-card"));
    const auto content = RemoteMirroringContent::of(model_.setting());
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* list = new QWidget(body);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < content.rows.size(); ++i) {
        const auto& row = content.rows[i];
        auto* button = new kit::CardButton(8, list);
        kit::focusRing(button, 8);
        kit::scrollsIntoViewWhenFocused(button, qText(row.focusID));
        button->setAccessibleName(qText(row.accessibilityLabel));
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(10);
        auto* mark = new QLabel(button);
        mark->setTextFormat(Qt::PlainText);
        mark->setFont(desktop::Fonts::symbols(15));
        // The circle is decoration for sighted users; refresh puts the chosen state on the button
        // itself, so assistive technology does not meet a stray symbol.
        kit::accessibility::mark(mark, kit::accessibility::Mark::Hidden);
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            kit::wrappingLabel(qText(row.title), 14, QFont::DemiBold, kit::V1::text, button));
        texts->addWidget(
            kit::wrappingLabel(qText(row.detail), 12, QFont::Normal, kit::V1::textSecondary, button));
        line->addLayout(texts, 1);
        button->contentLayout()->addLayout(line);
        // Copied out because row refers into content, which is gone once the constructor returns,
        // while the click handler lives on.
        const auto position = row.position;
        // No mark is changed here: if the model first needs consent, the old choice stays marked
        // until the setting really changes.
        connect(button, &QAbstractButton::clicked, this,
                [this, position] { model_.requestPosition(position, phoneDeviceID_); });
        rows->addWidget(button);
        // rows_ and marks_ are filled together, so the same index gives a row's button and its
        // circle, as refresh relies on.
        rows_.push_back(button);
        marks_.push_back(mark);
        // Dividers go between rows and not after the last: three rows get two dividers.
        if (i + 1 < content.rows.size()) {
            rows->addWidget(new kit::V1RowDivider(list));
            ++dividers_;
        }
    }
    column->addWidget(list);
    // Starts empty because the refresh that ends the constructor fills in the sentence.
    state_ = new kit::SettingsNote(QString(), SettingsNoteTone::neutral, body);
    state_->setObjectName(QStringLiteral("mirroring-state"));
    column->addWidget(state_);
    warning_ = new kit::SettingsNote(qText(RemoteMirroringContent::noConsentWarning),
                                     SettingsNoteTone::warning, body);
    warning_->setObjectName(QStringLiteral("mirroring-no-consent"));
    column->addWidget(warning_);
    column->addWidget(new kit::SettingsNote(qText(RemoteMirroringContent::serversNote),
                                            SettingsNoteTone::disclosure, body));
    auto* card =
        new kit::SettingsCard(qText(RemoteMirroringConsent::switchTitle),
                              qText(RemoteMirroringContent::help), std::nullopt, true, body, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    // Unlike the devices card, this one refreshes on every aspect; that is cheap, since no widgets
    // are rebuilt.
    connect(&model_, &RemoteMirroringModel::changed, this, [this] { refresh(); });
    refresh();
}

void RemoteMirroringCard::refresh() {
    const auto content = RemoteMirroringContent::of(model_.setting());
    // Bounded by both sizes, so content that came back with a different number of rows could not
    // index past the buttons built earlier. With three buttons and four content rows, the first
    // three are updated.
    for (std::size_t i = 0; i < content.rows.size() && i < rows_.size(); ++i) {
        const bool selected = content.rows[i].selected;
        marks_[i]->setText(desktop::symbolText(selected ? "largecircle.fill.circle" : "circle"));
        kit::setTextColour(marks_[i], selected ? kit::V1::accent : kit::V1::textMuted);
        // Tells assistive technology which row is chosen, since the circle and its colour are
        // hidden from it.
        kit::accessibility::markChoice(rows_[i], selected);
    }
    state_->setText(qText(content.stateSentence));
    warning_->setVisible(content.showsNoConsentWarning);
}

// The paragraphs, the reason and the accept button's state are worked out once from the phone ID
// given here. A phone paired while the sheet is open does not enable its button; that takes a new
// sheet.
RemoteMirroringConsentSheet::RemoteMirroringConsentSheet(RemoteMirroringModel& model,
                                                         std::optional<std::string> phoneDeviceID,
                                                         QWidget* parent)
    : QWidget(parent), model_(model), phoneDeviceID_(std::move(phoneDeviceID)) {
    setObjectName(QStringLiteral("mirroring-consent-sheet"));
    setProperty("sheetCornerRadius", V1ModalShell::cornerRadius);
    const auto content = RemoteMirroringConsentContent::of(phoneDeviceID_);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    for (const std::string& paragraph : content.paragraphs) {
        auto* label = kit::wrappingLabel(qText(paragraph), 13, QFont::Normal, kit::V1::text, body);
        label->setObjectName(QStringLiteral("consent-paragraph"));
        column->addWidget(label);
    }
    // The reason accepting is unavailable appears as a visible note, and below as the accept
    // button's accessible description, so a disabled button is explained either way.
    if (content.acceptUnavailableReason) {
        auto* note = new kit::SettingsNote(qText(*content.acceptUnavailableReason),
                                           SettingsNoteTone::warning, body);
        note->setObjectName(QStringLiteral("consent-no-phone"));
        column->addWidget(note);
    }
    // The sheet has a fixed height, so the stretch takes up spare space and keeps the paragraphs
    // together at the top.
    column->addStretch(1);
    auto* footer = new QWidget;
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    decline_ = new kit::SecondaryButton(qText(content.declineTitle), false, footer);
    decline_->setObjectName(QStringLiteral("consent-decline"));
    accept_ = new kit::PrimaryButton(qText(content.acceptTitle), false, footer);
    accept_->setObjectName(QStringLiteral("consent-accept"));
    accept_->setEnabled(content.acceptEnabled);
    if (content.acceptUnavailableReason) {
        accept_->setAccessibleDescription(qText(*content.acceptUnavailableReason));
    }
    buttons->addWidget(decline_);
    buttons->addWidget(accept_);
    connect(decline_, &QAbstractButton::clicked, this, [this] { decline(); });
    connect(accept_, &QAbstractButton::clicked, this, [this] { accept(); });
    // The shell's own way out declines, so closing the sheet is never taken as consent.
    auto* shell = new V1ModalShell(
        qText(content.title), RemoteMirroringConsentContent::width,
        RemoteMirroringConsentContent::height, true, [this] { decline(); }, body, footer, this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(shell);
}

void RemoteMirroringConsentSheet::accept() {
    // Repeats the button's state for calls that do not come from a click, and makes sure the
    // optional holds an ID before it is dereferenced.
    if (!accept_->isEnabled() || !phoneDeviceID_) {
        return;
    }
    model_.acceptConsent(*phoneDeviceID_);
}

// Needs no phone, so it works even when accepting is unavailable. The pane also hands this method
// to the host when it presents the sheet.
void RemoteMirroringConsentSheet::decline() { model_.decline(); }

}  // namespace quorvane::pages
