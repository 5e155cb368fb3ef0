#include "QuorvaneApp/PassphrasePrompt.hpp"

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <utility>

#include "QuorvaneApp/MainThread.hpp"
#include "QuorvaneApp/PromptClosing.hpp"
#include "QuorvaneApp/PromptDialog.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

QString passphraseQText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The field's text as secure bytes; the copies Qt handed out are overwritten and the
// field emptied. Qt's own buffers are outside this program's reach.
platform::SecureBytes takeText(QLineEdit* field) {
    QString text = field->text();
    QByteArray utf8 = text.toUtf8();
    platform::SecureBytes bytes(
        platform::ByteView(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                           static_cast<std::size_t>(utf8.size())));
    platform::wipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    text.fill(QChar(u' '));
    field->clear();
    return bytes;
}

void show(const std::string& reason,
          std::shared_ptr<PendingAnswer<platform::OwnerPrompt::Answer>> pending,
          const std::shared_ptr<PromptClosing>& closing) {
    using Outcome = platform::OwnerPrompt::Outcome;
    auto* dialog =
        new PromptDialog(passphraseQText(PassphrasePrompt::windowTitle),
                         passphraseQText(platform::text::singleLine(reason)), PromptDialog::Icon::none);
    dialog->setObjectName(QStringLiteral("quorvane.passphrase"));
    auto* label = new QLabel(passphraseQText(PassphrasePrompt::fieldLabel));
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
        refusal->setText(passphraseQText(platform::TerminalOwnerPrompt::tooLongMessage));
        refusal->show();
        field->clear();
        return false;
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, ok, field, pending](int) {
        platform::OwnerPrompt::Answer answer;
        answer.outcome = Outcome::cancelled;
        if (dialog->clickedButton() == ok) {
            answer.outcome = Outcome::entered;
            answer.passphrase = takeText(field);
        } else {
            field->clear();
        }
        pending->answer(std::move(answer));
    });
    dialog->closeWith(closing);
    if (closing->isClosed()) {
        return;
    }
    dialog->showInFront();
    field->setFocus();
}

}  // namespace

PassphrasePrompt::PassphrasePrompt(bool displayAvailable, std::chrono::milliseconds limit)
    : displayAvailable_(displayAvailable), limit_(limit) {}

platform::OwnerPrompt::Answer PassphrasePrompt::askPassphrase(const std::string& reason) {
    return ask(reason, nullptr);
}

platform::OwnerPrompt::Answer PassphrasePrompt::askPassphraseUntilWithdrawn(
    const std::string& reason, const platform::PromptWithdrawal& withdrawal) {
    return ask(reason, &withdrawal);
}

platform::OwnerPrompt::Answer PassphrasePrompt::ask(const std::string& reason,
                                                    const platform::PromptWithdrawal* withdrawal) {
    if (!displayAvailable_) {
        return {};
    }
    auto pending = std::make_shared<PendingAnswer<Answer>>();
    // Touched on the main thread only.
    auto closing = std::make_shared<PromptClosing>();
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    if (withdrawal != nullptr) {
        withdrawal->onWithdrawn([pending] { pending->abandon(); });
    }
    MainThread::post([reason, pending, closing] { show(reason, pending, closing); });
    auto answer = pending->wait(deadline);
    if (!answer) {
        MainThread::post([closing] { closing->close(); });
        Answer cancelled;
        cancelled.outcome = Outcome::cancelled;
        return cancelled;
    }
    return std::move(*answer);
}

}  // namespace quorvane
