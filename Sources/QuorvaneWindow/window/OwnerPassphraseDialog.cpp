#include "QuorvaneWindow/window/OwnerPassphraseDialog.hpp"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "QuorvaneApp/prompts/OwnerDialogs.hpp"
#include "QuorvaneDialogs/dialogs/PassphraseField.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane {

namespace owner_passphrase_dialog {

// The secure memory each field types into: as much as the keyring accepts.
class FieldMemory final : public OwnerDialogs::SecretBuffer {
  public:
    FieldMemory() : bytes_(platform::TerminalOwnerPrompt::longestPassphrase) {}
    std::span<std::uint8_t> bytes() override { return bytes_.mutableView(); }

  private:
    platform::SecureBytes bytes_;
};

}  // namespace owner_passphrase_dialog

std::optional<std::string> OwnerPassphraseDialog::refusal(platform::ByteView first,
                                                          bool firstTooLong,
                                                          platform::ByteView second,
                                                          bool secondTooLong) {
    if (firstTooLong || secondTooLong) {
        return std::string(platform::TerminalOwnerPrompt::tooLongMessage);
    }
    if (auto refused = platform::OwnerKeyring::passphraseRefusal(first)) {
        return refused;
    }
    if (first.size() != second.size() || !std::equal(first.begin(), first.end(), second.begin())) {
        return std::string(mismatchMessage);
    }
    return std::nullopt;
}

PromptDialog* OwnerPassphraseDialog::make(Save save) {
    using namespace owner_passphrase_dialog;
    auto* dialog =
        new PromptDialog(qText(heading), qText(informativeText), PromptDialog::Icon::none);
    dialog->setObjectName(QStringLiteral("quorvane.ownerPassphrase"));
    auto* firstLabel = new QLabel(qText(firstFieldLabel));
    firstLabel->setTextFormat(Qt::PlainText);
    auto* first = new PassphraseField(std::make_unique<FieldMemory>());
    first->setObjectName(QStringLiteral("passphrase"));
    firstLabel->setBuddy(first);
    auto* secondLabel = new QLabel(qText(secondFieldLabel));
    secondLabel->setTextFormat(Qt::PlainText);
    auto* second = new PassphraseField(std::make_unique<FieldMemory>());
    second->setObjectName(QStringLiteral("confirmation"));
    secondLabel->setBuddy(second);
    auto* refusalLabel = new QLabel;
    refusalLabel->setObjectName(QStringLiteral("refusal"));
    refusalLabel->setTextFormat(Qt::PlainText);
    refusalLabel->setWordWrap(true);
    refusalLabel->hide();
    dialog->addAccessory(firstLabel);
    dialog->addAccessory(first);
    dialog->addAccessory(secondLabel);
    dialog->addAccessory(second);
    dialog->addAccessory(refusalLabel);
    QPushButton* later = dialog->addButton(qText(laterButton), false, false);
    QPushButton* set = dialog->addButton(qText(setButton), true, true);

    QPointer<PromptDialog> guard(dialog);
    auto say = [guard, refusalLabel](const std::string& text) {
        if (!guard) {
            return;
        }
        refusalLabel->setText(qText(text));
        refusalLabel->show();
        guard->adjustSize();
    };
    // The dialog stays open while the save runs and after one that failed; it closes only
    // once the passphrase is saved.
    dialog->setAcceptCheck([guard, first, second, later, set, say, save = std::move(save)] {
        if (auto refused = refusal(first->typed(), first->tooLong(),
                                   second->typed(), second->tooLong())) {
            first->clear();
            second->clear();
            say(*refused);
            first->setFocus();
            return false;
        }
        platform::SecureBytes passphrase(first->typed());
        first->clear();
        second->clear();
        later->setEnabled(false);
        set->setEnabled(false);
        save(std::move(passphrase), [guard, first, later, set, say](std::optional<std::string> failure) {
            if (!guard) {
                return;
            }
            if (!failure) {
                guard->accept();
                return;
            }
            later->setEnabled(true);
            set->setEnabled(true);
            say(*failure);
            first->setFocus();
        });
        return false;
    });
    return dialog;
}

PromptDialog* OwnerPassphraseDialog::open(Save save) {
    PromptDialog* dialog = make(std::move(save));
    dialog->showInFront();
    if (auto* first = dialog->findChild<PassphraseField*>(QStringLiteral("passphrase"))) {
        first->setFocus();
    }
    return dialog;
}

PromptDialog* OwnerPassphraseDialog::openBelow(Save save,
                                               const desktop::OtherWindows::Prompt& prompt) {
    PromptDialog* dialog = make(std::move(save));
    if (auto* first = dialog->findChild<PassphraseField*>(QStringLiteral("passphrase"))) {
        first->setFocus();
    }
    // A manager raises a window it maps without the keyboard above every other of its layer,
    // and a dialog lies in its program's windows' layer or above (openbox does both): shown as
    // it is, the dialog would lie over the prompt until it placed itself below it. So this
    // program's windows go to the bottom layer while it maps there, and come back to theirs
    // once it is on the screen, which the manager stacks as windows that take no keyboard:
    // below the window that has it, the dialog above the window.
    std::vector<QPointer<QWindow>> sunk;
    std::vector<QWindow*> others;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != dialog && other->isVisible() && other->windowHandle() != nullptr) {
            others.push_back(other->windowHandle());
            sunk.emplace_back(other->windowHandle());
        }
    }
    desktop::OtherWindows::intoTheBottomLayer(others);
    // Set before the toolkit makes the dialog's window, which then maps in that layer; set
    // after, the toolkit would make it anew as it shows it.
    dialog->setWindowFlag(Qt::WindowStaysOnBottomHint, true);
    QPointer<PromptDialog> shown = dialog;
    dialog->showUnder([shown, prompt, sunk] {
        if (!shown) {
            return;
        }
        std::vector<QWindow*> back{shown->windowHandle()};
        for (const QPointer<QWindow>& window : sunk) {
            if (window) {
                back.push_back(window.data());
            }
        }
        desktop::OtherWindows::outOfTheBottomLayer(back, shown.data(), [shown, prompt] {
            if (shown) {
                desktop::OtherWindows::stackBelow(*shown, prompt);
            }
        });
    });
    return dialog;
}

}  // namespace quorvane
