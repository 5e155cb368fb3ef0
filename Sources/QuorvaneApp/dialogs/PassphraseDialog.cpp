#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <cstring>
#include <utility>

#include "QuorvaneApp/PassphrasePrompt.hpp"
#include "QuorvaneApp/PromptClosing.hpp"
#include "QuorvaneApp/dialogs/PromptDialog.hpp"
#include "QuorvaneApp/dialogs/QtOwnerDialogs.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

namespace {

// Hands the field's text to `done` and overwrites the copies Qt handed out, then empties
// the field. Qt's own buffers are outside this program's reach.
void handOver(QLineEdit* field, const OwnerDialogs::PassphraseAnswer& done) {
    QString text = field->text();
    QByteArray utf8 = text.toUtf8();
    done(true,
         std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                                       static_cast<std::size_t>(utf8.size())));
    // The module links no wiping function of the application's: explicit_bzero is the
    // C library's, never optimised away.
    ::explicit_bzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    text.fill(QChar(u' '));
    field->clear();
}

}  // namespace

void QtOwnerDialogs::showPassphrase(const std::string& reason, PassphraseAnswer done,
                                    std::shared_ptr<PromptClosing> closing) {
    auto* dialog = new PromptDialog(qText(PassphrasePrompt::windowTitle), qText(reason),
                                    PromptDialog::Icon::none);
    dialog->setObjectName(QStringLiteral("quorvane.passphrase"));
    auto* label = new QLabel(qText(PassphrasePrompt::fieldLabel));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("passphrase"));
    field->setEchoMode(QLineEdit::Password);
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
    dialog->setAcceptCheck([field, refusal] {
        if (static_cast<std::size_t>(field->text().toUtf8().size()) <=
            platform::TerminalOwnerPrompt::longestPassphrase) {
            return true;
        }
        refusal->setText(qText(platform::TerminalOwnerPrompt::tooLongMessage));
        refusal->show();
        field->clear();
        return false;
    });
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, ok, field, done = std::move(done)](int) {
                         if (dialog->clickedButton() == ok) {
                             handOver(field, done);
                             return;
                         }
                         field->clear();
                         done(false, {});
                     });
    dialog->closeWith(closing);
    if (closing->isClosed()) {
        return;
    }
    dialog->showInFront();
    field->setFocus();
}

}  // namespace quorvane
