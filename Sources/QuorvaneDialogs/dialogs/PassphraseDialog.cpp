#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneApp/prompts/PromptClosing.hpp"
#include "QuorvaneDialogs/dialogs/PassphraseField.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneDialogs/dialogs/QtOwnerDialogs.hpp"
#include "QuorvaneDialogs/text/QtText.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

namespace {

constexpr std::string_view droppedKeysMessage =
    "Keys typed before this prompt was ready were not kept. Type the passphrase here now.";

// The dialog grows to show a line below the field whole, on as many lines as it wraps to
// at the dialog's width.
void grow(PromptDialog* dialog) {
    dialog->keepWholeWhenSmallest();
    if (QLayout* layout = dialog->layout()) {
        layout->activate();
        const int height = layout->hasHeightForWidth()
                               ? layout->totalHeightForWidth(dialog->width())
                               : layout->totalSizeHint().height();
        dialog->resize(dialog->width(), std::max(dialog->height(), height));
    }
}

}  // namespace

void QtOwnerDialogs::showPassphrase(const PromptContent& reason, std::unique_ptr<SecretBuffer> typing,
                                    PassphraseAnswer done, std::shared_ptr<PromptClosing> closing,
                                    const platform::PromptTurn& turn) {
    auto* dialog =
        new PromptDialog(qText(PassphrasePrompt::windowTitle), reason, PromptDialog::Icon::none);
    dialog->setObjectName(QStringLiteral("quorvane.passphrase"));
    auto* label = new QLabel(qText(PassphrasePrompt::fieldLabel));
    label->setTextFormat(Qt::PlainText);
    // What is typed lives in the lent secure memory only, never in a string of Qt's.
    auto* field = new PassphraseField(std::move(typing));
    field->setObjectName(QStringLiteral("passphrase"));
    label->setBuddy(field);
    auto* refusal = new QLabel;
    refusal->setObjectName(QStringLiteral("refusal"));
    refusal->setTextFormat(Qt::PlainText);
    refusal->setWordWrap(true);
    refusal->hide();
    auto* dropped = new QLabel(qText(droppedKeysMessage));
    dropped->setObjectName(QStringLiteral("dropped"));
    dropped->setTextFormat(Qt::PlainText);
    dropped->setWordWrap(true);
    dropped->hide();
    dialog->addAccessory(label);
    dialog->addAccessory(field);
    dialog->addAccessory(refusal);
    dialog->addAccessory(dropped);
    dialog->addButton(QStringLiteral("&Cancel"), false, false);
    // Neither the default nor taking input before the prompt has been in front of the
    // owner for a moment; what is typed before then is dropped and the prompt says so.
    QPushButton* ok = dialog->addButton(QStringLiteral("&OK"), true, false);
    dialog->armLate(ok);
    dialog->setKeysLine(qText(PassphrasePrompt::keysLine));
    dialog->showWaiting(turn.waiting);
    dialog->setTurn(turn.number);
    field->setTaking(false);
    dialog->onArming([field](bool armed) { field->setTaking(armed); });
    field->onDropped([dialog, dropped] {
        if (dropped->isVisible()) {
            return;
        }
        dropped->show();
        grow(dialog);
    });
    // Return in the field sends what the owner typed once the prompt took input, never
    // keys that came before.
    field->onReturn([field, ok] {
        if (ok->isEnabled() && field->typedSinceTaking()) {
            ok->click();
        }
    });
    // A passphrase longer than the keyring takes is never cut short: it is refused here
    // and the owner may type it again.
    dialog->setAcceptCheck([dialog, field, refusal] {
        if (!field->tooLong()) {
            return true;
        }
        refusal->setText(qText(platform::TerminalOwnerPrompt::tooLongMessage));
        refusal->show();
        grow(dialog);
        field->clear();
        return false;
    });
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, ok, field, done = std::move(done)](int) {
                         if (dialog->clickedButton() == ok) {
                             done(true, field->typed());
                         } else {
                             done(false, {});
                         }
                         field->clear();
                     });
    dialog->closeWith(closing);
    if (closing->isClosed()) {
        return;
    }
    dialog->showInFront(turn.follows == platform::PromptTurn::Follows::itsApproval);
    field->setFocus();
}

}  // namespace quorvane
