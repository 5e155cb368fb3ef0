/*
 * Draws the paired phones as rows with an unpair button each, and builds the confirmation that
 * must be answered before an unpair. Clicking a row's button only stores that phone in the model
 * as pending; the pane sees this and presents the confirmation, whose buttons call back into the
 * model through the functions it was given. The card redraws from the model whenever the device
 * list changes, so it keeps no list of its own.
 */
#include "QuorvaneWindow/pages/remote/RemoteDevicesCard.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/RemoteDevicesModel.hpp"

namespace quorvane::pages {

RemoteDevicesCard::RemoteDevicesCard(RemoteDevicesModel& model, std::function<void()> onPair,
                                     QWidget* parent, bool phonesPossible)
    : QWidget(parent),
      model_(model),
      pairingOffered_(static_cast<bool>(onPair)),
      phonesPossible_(phonesPossible) {
    setObjectName(QStringLiteral("remote-devices-card"));
    std::optional<kit::SettingsRowAction> pair;
    if (onPair) {
        pair = kit::SettingsRowAction{qText(RemoteDevicesCardContent::pairTitle),
                                      SettingsRowActionKind::outline, std::nullopt, onPair};
    }
    // The empty QWidget is a placeholder for the content, which the refresh at the end of this
    // constructor replaces.
    card_ =
        new kit::SettingsCard(qText(RemoteDevicesCardContent::title),
                              qText(RemoteDevicesCardContent::help), pair, true, new QWidget, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
    connect(&model_, &RemoteDevicesModel::changed, this,
            [this](RemoteDevicesModel::Aspects aspects) {
                // Pending and message changes do not alter the rows, so they cause no rebuild.
                if (aspects & RemoteDevicesModel::DevicesAspect) {
                    refresh();
                }
            });
    refresh();
}

// Rebuilds the whole content from the model instead of patching rows, so rows and their buttons
// cannot drift from the list. It also decides whether the card shows at all.
void RemoteDevicesCard::refresh() {
    const auto content = RemoteDevicesCardContent::of(model_.devices(), model_.environment().dates,
                                                      pairingOffered_, phonesPossible_);
    setVisible(content.shown);
    QLabel* help = card_->helpLabel();
    // The text is set only when it differs, which spares the label a needless update on each
    // refresh.
    if (help != nullptr && help->text() != qText(content.helpText)) {
        help->setText(qText(content.helpText));
    }
    // The empty state takes the place of the list, and returning here also keeps the code below
    // from reading a device list that may be null.
    if (content.empty) {
        card_->setContent(
            new kit::SettingsEmptyState(qText(content.empty->title), qText(content.empty->message)),
            content.padded);
        return;
    }
    std::vector<kit::SettingsFactEntry> facts;
    const auto* devices = model_.devices().value();
    // Row i is taken to describe device i: the third row's button unpairs the third device. The
    // content must therefore keep the model's order and never have more rows than the list has
    // devices.
    for (std::size_t i = 0; i < content.rows.size(); ++i) {
        // Copied, and captured by value below, so a later click still names this phone even if the
        // model's list has been replaced since.
        const RemotePairedDevice device = (*devices)[i];
        kit::SettingsRowAction unpair{qText(RemoteDevicesCardContent::unpairTitle),
                                      SettingsRowActionKind::destructive, std::nullopt,
                                      [this, device] { model_.setPendingUnpair(device); }};
        facts.push_back({content.rows[i].fact, unpair});
    }
    card_->setContent(new kit::SettingsFactList(std::move(facts)), content.padded);
}

// The device is read only while constructing, so the reference need not outlive the call. Both
// callbacks must be set, because the buttons call them without a check.
RemoteUnpairConfirmation::RemoteUnpairConfirmation(const RemotePairedDevice& device,
                                                   std::function<void()> onConfirm,
                                                   std::function<void()> onCancel,
                                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("unpair-confirmation"));
    setProperty("sheetCornerRadius", V1ModalShell::cornerRadius);
    const auto content = RemoteUnpairConfirmationContent::of(device);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    text_ = new QLabel(body);
    text_->setObjectName(QStringLiteral("unpair-text"));
    // The wording is made from the device's own record, so it is shown literally and not
    // interpreted as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setText(qText(content.text));
    text_->setWordWrap(true);
    text_->setFont(kit::systemFont(13));
    kit::setTextColour(text_, kit::V1::text);
    column->addWidget(text_);
    column->addWidget(new kit::SettingsNote(qText(RemoteUnpairConfirmationContent::note),
                                            SettingsNoteTone::warning, body));
    auto* footer = new QWidget;
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    auto* cancel = new kit::SecondaryButton(qText(RemoteUnpairConfirmationContent::cancelTitle),
                                            false, footer);
    cancel->setObjectName(QStringLiteral("unpair-cancel"));
    cancel_ = cancel;
    auto* confirm = new kit::SettingsButton(SettingsRowActionKind::destructive,
                                            qText(content.confirmTitle), false, footer);
    confirm->setObjectName(QStringLiteral("unpair-confirm"));
    confirm->setAccessibleName(qText(content.confirmTitle));
    // The hint is given to assistive technology as a description, beside the accessible name that
    // repeats the button's title.
    confirm->setAccessibleDescription(qText(RemoteUnpairConfirmationContent::confirmHint));
    confirm_ = confirm;
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    connect(cancel, &QAbstractButton::clicked, this, [onCancel] { onCancel(); });
    connect(confirm, &QAbstractButton::clicked, this, [onConfirm] { onConfirm(); });
    // The shell gets the same cancel function as the Cancel button, so leaving by either route
    // ends the same way.
    auto* shell = new V1ModalShell(qText(content.title), RemoteUnpairConfirmationContent::width,
                                   std::nullopt, true, onCancel, body, footer, this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(shell);
}

}  // namespace quorvane::pages
