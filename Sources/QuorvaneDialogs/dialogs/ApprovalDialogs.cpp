#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

#include "QuorvaneDialogs/dialogs/Typefaces.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneDialogs/dialogs/QtOwnerDialogs.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneDialogs/text/QtText.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

namespace {

PromptDialog::Icon iconOf(ApprovalTexts::AlertStyle style) {
    switch (style) {
        case ApprovalTexts::AlertStyle::critical:
            return PromptDialog::Icon::critical;
        case ApprovalTexts::AlertStyle::warning:
            return PromptDialog::Icon::warning;
        case ApprovalTexts::AlertStyle::informational:
            break;
    }
    return PromptDialog::Icon::information;
}

// The button's words with its mnemonic: Alt and the word's first letter.
QString withMnemonic(std::string_view word) {
    return QLatin1Char('&') + qText(word);
}

}  // namespace

void QtOwnerDialogs::showApproval(const ApprovalTexts::ApprovalPrompt& prompt,
                                  NativeApproval::ApprovalAnswer done,
                                  std::shared_ptr<PromptClosing> closing,
                                  const platform::PromptTurn& turn) {
    auto* dialog = new PromptDialog(qText(prompt.heading), prompt.content, iconOf(prompt.style));
    dialog->setObjectName(QStringLiteral("quorvane.approval"));
    dialog->addButton(withMnemonic(ApprovalTexts::denyButton), false, false);
    // Never the default, and taking input only once the prompt has been in front of the
    // owner for a moment: a click or a key meant for something else cannot approve.
    QPushButton* approve = dialog->addButton(withMnemonic(ApprovalTexts::approveButton), true, false);
    dialog->armLate(approve);
    dialog->setKeysLine(qText(ApprovalTexts::approvalKeysLine));
    dialog->showWaiting(turn.waiting);
    dialog->setTurn(turn.number);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, approve, done = std::move(done)](int) {
                         done(dialog->clickedButton() == approve);
                     });
    dialog->closeWith(closing);
    dialog->showInFront();
}

void QtOwnerDialogs::showNotice(const ApprovalTexts::NoticePrompt& notice,
                                std::function<void()> done, std::shared_ptr<PromptClosing> closing,
                                const platform::PromptTurn& turn) {
    auto* dialog =
        new PromptDialog(qText(notice.heading), notice.content, PromptDialog::Icon::warning);
    dialog->setObjectName(QStringLiteral("quorvane.notice"));
    // Why the approved request stopped is what the notice is for: read whole, never cut to
    // a box that scrolls, however many facts of the approval stand above it.
    dialog->keepDetailsWhole();
    // Late as well: a click meant for the approval it tells of does not close it unread.
    QPushButton* ok = dialog->addButton(withMnemonic(ApprovalTexts::okButton), true, false);
    dialog->armLate(ok);
    dialog->setKeysLine(qText(ApprovalTexts::noticeKeysLine));
    dialog->showWaiting(turn.waiting);
    dialog->setTurn(turn.number);
    QObject::connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int) { done(); });
    dialog->closeWith(closing);
    // It tells of the approval the owner just gave.
    dialog->showInFront(turn.follows == platform::PromptTurn::Follows::itsApproval);
}

void QtOwnerDialogs::showPairing(const ApprovalTexts::PairingPrompt& prompt,
                                 NativeApproval::PairingAnswer done,
                                 std::shared_ptr<PromptClosing> closing,
                                 const platform::PromptTurn& turn) {
    auto* dialog =
        new PromptDialog(qText(prompt.heading), prompt.content, PromptDialog::Icon::information);
    dialog->setObjectName(QStringLiteral("quorvane.pairing"));

    // Two single-line fields, 300 by 24 points, the code above the name.
    auto* fields = new QWidget;
    fields->setObjectName(QStringLiteral("pairingFields"));
    fields->setFixedSize(300, 58);
    auto* code = new QLineEdit(fields);
    code->setObjectName(QStringLiteral("code"));
    code->setPlaceholderText(qText(ApprovalTexts::codePlaceholder));
    // The window's code typeface, which the program installs with it: the desktop's own
    // fixed font need not be flagged as fixed pitch (Noto Sans Mono is not), and a code
    // field set in whatever it then falls back to loses its columns.
    QFont monospaced(QString::fromLatin1(dialogs::Typefaces::monospace));
    monospaced.setStyleHint(QFont::Monospace);
    monospaced.setPointSize(13);
    monospaced.setWeight(QFont::Medium);
    code->setFont(monospaced);
    code->setGeometry(0, 0, 300, 24);
    auto* name = new QLineEdit(fields);
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(qText(ApprovalTexts::namePlaceholder));
    name->setText(qText(prompt.suggestedName));
    name->setGeometry(0, 34, 300, 24);
    dialog->addAccessory(fields);

    dialog->addButton(withMnemonic(ApprovalTexts::cancelButton), false, false);
    QPushButton* pair = dialog->addButton(withMnemonic(ApprovalTexts::pairButton), true, false);
    dialog->armLate(pair);
    dialog->setKeysLine(qText(ApprovalTexts::pairingKeysLine));
    dialog->showWaiting(turn.waiting);
    dialog->setTurn(turn.number);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, pair, code, name, done = std::move(done)](int) {
                         if (dialog->clickedButton() != pair) {
                             done(std::nullopt);
                             return;
                         }
                         // Exactly as typed: the broker checks the code and counts the try.
                         PairingSheetReply reply;
                         reply.typedCode = utf8(code->text());
                         reply.name = utf8(name->text());
                         done(std::move(reply));
                     });
    dialog->closeWith(closing);
    dialog->showInFront();
    code->setFocus();
}

}  // namespace quorvane
