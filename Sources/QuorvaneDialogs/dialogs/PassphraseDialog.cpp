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
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

void QtOwnerDialogs::showPassphrase(const PromptContent& reason, std::unique_ptr<SecretBuffer> typing,
                                    PassphraseAnswer done, std::shared_ptr<PromptClosing> closing) {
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
    dialog->addAccessory(label);
    dialog->addAccessory(field);
    dialog->addAccessory(refusal);
    dialog->addButton(QStringLiteral("Cancel"), false, false);
    QPushButton* ok = dialog->addButton(QStringLiteral("OK"), true, true);
    // A passphrase longer than the keyring takes is never cut short: it is refused here
    // and the owner may type it again.
    dialog->setAcceptCheck([dialog, field, refusal] {
        if (!field->tooLong()) {
            return true;
        }
        refusal->setText(qText(platform::TerminalOwnerPrompt::tooLongMessage));
        refusal->show();
        // The dialog grows to show the whole refusal, on as many lines as it wraps to at
        // the dialog's width.
        if (QLayout* layout = dialog->layout()) {
            layout->activate();
            const int height = layout->hasHeightForWidth()
                                   ? layout->totalHeightForWidth(dialog->width())
                                   : layout->totalSizeHint().height();
            dialog->resize(dialog->width(), std::max(dialog->height(), height));
        }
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
    dialog->showInFront();
    field->setFocus();
}

}  // namespace quorvane
