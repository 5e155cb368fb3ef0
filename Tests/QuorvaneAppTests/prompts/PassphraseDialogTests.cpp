#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneDialogs/dialogs/PassphraseField.hpp"
#include "QuorvaneAppTests/MemoryScan.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace passphrase_dialog_tests {

using namespace approvaltest;
using namespace std::chrono_literals;
using Outcome = platform::OwnerPrompt::Outcome;

// The test passphrase, masked: ASCII, two letters of two UTF-8 bytes and one character
// outside the Basic Multilingual Plane (four UTF-8 bytes, a UTF-16 surrogate pair).
constexpr auto kSecret = apptest::masked(u8"Tr0ub4dor-h\u00F6rse-st\u00E4ple-\U0001F40E-zq7");

// One key as a keyboard sends it: the key and the text it types, pressed and released.
void typeKey(QWidget* widget, char32_t point) {
    const QString text = QString::fromUcs4(&point, 1);
    const int key = point < 0x10000 ? QChar(static_cast<char16_t>(point)).toUpper().unicode()
                                    : static_cast<int>(Qt::Key_unknown);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &up);
}

// Types the masked text a character at a time, unmasking each as it goes, so that the
// typing leaves no whole copy of its own.
template <std::size_t Length>
void typeMasked(QWidget* widget, const apptest::MaskedText<Length>& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t lead = text.utf8At(i);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1   ? lead
                         : length == 2 ? lead & 0x1Fu
                         : length == 3 ? lead & 0x0Fu
                                       : lead & 0x07u;
        for (std::size_t k = 1; k < length; ++k) {
            point = (point << 6) | (text.utf8At(i + k) & 0x3Fu);
        }
        typeKey(widget, point);
        i += length;
    }
}

void typeText(QWidget* widget, const QString& text) {
    for (const char32_t point : text.toUcs4()) {
        typeKey(widget, point);
    }
}

void chord(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &up);
}

PassphraseField* fieldOf(PromptDialog* dialog) {
    return dialog->findChild<PassphraseField*>("passphrase");
}

template <std::size_t Length>
bool sameAs(const platform::SecureBytes& bytes, const apptest::MaskedText<Length>& text) {
    if (bytes.size() != text.size()) {
        return false;
    }
    bool same = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        same = same && bytes.data()[i] == text.utf8At(i);
    }
    return same;
}

class PassphraseDialog : public ::testing::Test {
  protected:
    void SetUp() override { offscreenApplication(); }

    // Asks on a worker thread, as the keyring does, and answers with `answer` on the main
    // thread once the dialog is up.
    platform::OwnerPrompt::Answer ask(PassphrasePrompt& prompt, const std::string& reason,
                                      const std::function<void(PromptDialog*)>& answer) {
        platform::OwnerPrompt::Answer result;
        std::atomic<bool> done = false;
        std::thread asking([&] {
            result = prompt.askPassphrase(reason);
            done = true;
        });
        PromptDialog* dialog = waitForPrompt("quorvane.passphrase");
        if (dialog != nullptr && answer) {
            // The owner moves to the prompt and types once it takes input.
            EXPECT_TRUE(inFrontAndArmed(dialog));
            answer(dialog);
        }
        serveUntil([&] { return done.load(); }, 30s);
        asking.join();
        return result;
    }

    // Lets the closed dialogs go, as the loop would between two prompts.
    static void letClosedDialogsGo() {
        serveUntil([] { return visiblePrompts("quorvane.passphrase").empty(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

// The owner types the passphrase key by key and presses Return, then types it again
// and thinks better of it; once the answer is taken and wiped and the dialogs are gone,
// no copy of it is left anywhere in the process, in either of the encodings Qt and
// this program use for text.
TEST_F(PassphraseDialog, NoCopyOfTheTypedPassphraseOutlivesTheDialog) {
    PassphrasePrompt prompt(true);
    auto answer = ask(prompt, "reason", [](PromptDialog* dialog) {
        QWidget* field = dialog->focusWidget();
        ASSERT_NE(field, nullptr);
        typeMasked(field, kSecret);
        press(field, Qt::Key_Return);
    });
    ASSERT_EQ(answer.outcome, Outcome::entered);
    EXPECT_TRUE(sameAs(answer.passphrase, kSecret));
    // The scan sees the one copy that must be there: the answer itself.
    const auto held = apptest::findInMemory(kSecret);
    ASSERT_EQ(held.size(), 1u) << apptest::describe(held);
    EXPECT_EQ(held.front().address, reinterpret_cast<std::uintptr_t>(answer.passphrase.data()));
    answer.passphrase.clear();

    const auto cancelled = ask(prompt, "reason", [](PromptDialog* dialog) {
        QWidget* field = dialog->focusWidget();
        typeMasked(field, kSecret);
        press(field, Qt::Key_Escape);
    });
    EXPECT_EQ(cancelled.outcome, Outcome::cancelled);

    letClosedDialogsGo();
    const auto left = apptest::findInMemory(kSecret);
    EXPECT_TRUE(left.empty()) << left.size() << " copies left behind:\n" << apptest::describe(left);
}

TEST_F(PassphraseDialog, AsksWithTheReasonAndHandsOverWhatWasTyped) {
    PassphrasePrompt prompt(true);
    EXPECT_TRUE(prompt.isAvailable());
    const auto entered = ask(
        prompt, "Approve github.rate_limit\nProject: Website\t/ Production",
        [](PromptDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Quorvane passphrase");
            // One fact a line, the action first and in bold, each line one run; then the
            // code of the request it is asked for.
            EXPECT_TRUE(shownText(dialog).contains(
                "Approve github.rate_limit\nProject: Website / Production\nRequest code: "))
                << shownText(dialog).toStdString();
            auto* code = dialog->findChild<FactLabel*>("fact:Request code");
            ASSERT_NE(code, nullptr);
            EXPECT_EQ(code->fullText().size(), 7);
            auto* action = dialog->findChild<FactLabel*>("fact:0");
            ASSERT_NE(action, nullptr);
            EXPECT_TRUE(action->font().bold());
            EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
            PassphraseField* field = fieldOf(dialog);
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(dialog->findChildren<QLineEdit*>().size(), 0);
            EXPECT_EQ(dialog->focusWidget(), field);
            EXPECT_FALSE(button(dialog, "OK")->isDefault());
            typeText(field, QString::fromUtf8("correct h\u00F6rse"));
            EXPECT_EQ(field->length(), 13u);
            // A screen reader hears a password field named by its
            // label, and never what is in it.
            QAccessibleInterface* described = QAccessible::queryAccessibleInterface(field);
            ASSERT_NE(described, nullptr);
            EXPECT_EQ(described->role(), QAccessible::EditableText);
            EXPECT_TRUE(described->state().passwordEdit);
            EXPECT_EQ(described->text(QAccessible::Name), "Quorvane passphrase:");
            EXPECT_EQ(described->text(QAccessible::Value), QString());
            EXPECT_EQ(described->textInterface(), nullptr);
            // Return in the field sends what was typed since the prompt took input.
            press(field, Qt::Key_Return);
        });
    EXPECT_EQ(entered.outcome, Outcome::entered);
    EXPECT_EQ(platform::toString(entered.passphrase.view()), "correct h\u00F6rse");

    struct Ending {
        const char* name;
        std::function<void(PromptDialog*)> end;
    };
    const Ending cancels[] = {
        {"Cancel", [](PromptDialog* dialog) { button(dialog, "Cancel")->click(); }},
        {"Escape in the field",
         [](PromptDialog* dialog) { press(fieldOf(dialog), Qt::Key_Escape); }},
        {"window closed", [](PromptDialog* dialog) { dialog->close(); }},
    };
    for (const auto& ending : cancels) {
        SCOPED_TRACE(ending.name);
        const auto cancelled = ask(prompt, "reason", [&](PromptDialog* dialog) {
            typeText(fieldOf(dialog), "typed");
            ending.end(dialog);
        });
        EXPECT_EQ(cancelled.outcome, Outcome::cancelled);
        EXPECT_EQ(cancelled.passphrase.size(), 0u);
    }
}

// What each editing key does to what is handed over.
TEST_F(PassphraseDialog, TheFieldTypesWholeCharactersAndNothingElse) {
    using Step = std::function<void(PassphraseField*)>;
    const auto type = [](const char* text) {
        return Step([text](PassphraseField* field) { typeText(field, QString::fromUtf8(text)); });
    };
    const Step backspace = [](PassphraseField* field) { press(field, Qt::Key_Backspace); };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string expected;
    };
    const Case cases[] = {
        {"Backspace takes a two-byte character whole", {type("a\u00F6"), backspace}, "a"},
        {"Backspace takes a surrogate pair whole",
         {type("ab\U0001F40E"), backspace, type("c")},
         "abc"},
        {"Backspace in an empty field does nothing", {backspace, type("x")}, "x"},
        {"Ctrl+Backspace empties the field",
         {type("abc"),
          [](PassphraseField* field) { chord(field, Qt::Key_Backspace, Qt::ControlModifier); },
          type("d")},
         "d"},
        {"control characters and Ctrl chords type nothing",
         {type("a"),
          [](PassphraseField* field) {
              chord(field, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
              chord(field, Qt::Key_B, Qt::ControlModifier, QStringLiteral("b"));
              chord(field, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
              typeKey(field, U'\x7F');
          },
          type("z")},
         "az"},
        {"paste is refused",
         {type("a"),
          [](PassphraseField* field) {
              QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
              chord(field, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
              chord(field, Qt::Key_Insert, Qt::ShiftModifier);
              QGuiApplication::clipboard()->clear();
          }},
         "a"},
        {"an input method's commit is typed and its composition is not",
         {type("a"),
          [](PassphraseField* field) {
              QInputMethodEvent composing(QStringLiteral("\u00B4"), {});
              QCoreApplication::sendEvent(field, &composing);
              QInputMethodEvent committed;
              committed.setCommitString(QString::fromUtf8("\u00E9"));
              QCoreApplication::sendEvent(field, &committed);
              EXPECT_EQ(field->inputMethodQuery(Qt::ImSurroundingText).toString(), QString());
          }},
         "a\u00E9"},
    };
    PassphrasePrompt prompt(true);
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const auto answer = ask(prompt, "reason", [&](PromptDialog* dialog) {
            for (const auto& step : each.steps) {
                step(fieldOf(dialog));
            }
            EXPECT_TRUE(dialog->isVisible()) << "only Return answers";
            press(fieldOf(dialog), Qt::Key_Return);
        });
        EXPECT_EQ(answer.outcome, Outcome::entered);
        EXPECT_EQ(platform::toString(answer.passphrase.view()), each.expected);
    }
}

TEST_F(PassphraseDialog, ALongerPassphraseThanTheKeyringTakesIsRefusedNotCutShort) {
    constexpr std::size_t longest = platform::TerminalOwnerPrompt::longestPassphrase;
    const std::string fits(longest, 'b');
    struct Case {
        const char* name;
        QString typed;
        int backspaces;
    };
    const Case refused[] = {
        {"one byte too many", QString(longest + 1, QChar(u'a')), 0},
        {"a two-byte character across the limit",
         QString(longest - 1, QChar(u'a')) + QChar(u'\u00F6'), 0},
        {"too long even after a Backspace", QString(longest + 2, QChar(u'a')), 1},
    };
    PassphrasePrompt prompt(true);
    for (const auto& each : refused) {
        SCOPED_TRACE(each.name);
        const auto answer = ask(prompt, "reason", [&](PromptDialog* dialog) {
            PassphraseField* field = fieldOf(dialog);
            typeText(field, each.typed);
            for (int i = 0; i < each.backspaces; ++i) {
                press(field, Qt::Key_Backspace);
            }
            button(dialog, "OK")->click();
            // Still asking, and saying why.
            EXPECT_TRUE(dialog->isVisible());
            auto* refusal = dialog->findChild<QLabel*>("refusal");
            ASSERT_NE(refusal, nullptr);
            EXPECT_FALSE(refusal->isHidden());
            EXPECT_EQ(refusal->text().toStdString(),
                      std::string(platform::TerminalOwnerPrompt::tooLongMessage));
            // All of its lines show: the dialog grew to hold them.
            EXPECT_TRUE(serveUntil(
                [&] { return refusal->height() >= refusal->heightForWidth(refusal->width()); }, 2s))
                << refusal->height() << " for " << refusal->heightForWidth(refusal->width());
            EXPECT_EQ(field->length(), 0u);
            typeText(field, QString::fromStdString(fits));
            button(dialog, "OK")->click();
        });
        EXPECT_EQ(answer.outcome, Outcome::entered);
        EXPECT_EQ(platform::toString(answer.passphrase.view()), fits);
    }

    // Deleting back to what fits makes the passphrase whole again.
    const auto answer = ask(prompt, "reason", [&](PromptDialog* dialog) {
        PassphraseField* field = fieldOf(dialog);
        typeText(field, QString::fromStdString(fits) + "xyz");
        EXPECT_TRUE(field->tooLong());
        EXPECT_EQ(field->length(), longest + 3);
        for (int i = 0; i < 3; ++i) {
            press(field, Qt::Key_Backspace);
        }
        press(field, Qt::Key_Return);
    });
    EXPECT_EQ(answer.outcome, Outcome::entered);
    EXPECT_EQ(platform::toString(answer.passphrase.view()), fits);
}

// Nobody answers the prompt: once its time is over the dialog goes, and whoever asked is told
// that nobody answered in time, never that the owner cancelled: the keyring's caller gets its
// sentence, and the receipt of what it was asked for says it too.
TEST_F(PassphraseDialog, NoAnswerInTimeIsToldAsThatAndTheDialogGoes) {
    // Long enough to wait out the pause after the last test's prompt, and no longer.
    constexpr auto limit = 1500ms;
    PassphrasePrompt prompt(true, limit);
    const auto answer = ask(prompt, "reason", nullptr);
    EXPECT_EQ(answer.outcome, Outcome::timedOut);
    EXPECT_TRUE(answer.passphrase.empty());
    EXPECT_TRUE(serveUntil([] { return visiblePrompts("quorvane.passphrase").empty(); }));
    letClosedDialogsGo();

    // The same prompt as the owner keyring asks it for an unlock.
    ::quorvane::testing::TemporaryDirectory home;
    auto keyring = std::make_shared<platform::OwnerKeyring>(
        home.path(), std::make_shared<PassphrasePrompt>(true, limit),
        platform::PasswordHashLimits::minimum());
    ASSERT_EQ(keyring->setPassphrase(platform::asBytes(std::string("the owner's passphrase"))),
              platform::KeychainStatus::success);
    LocalOwnerAuthentication authenticator(keyring);
    std::exception_ptr refused;
    std::atomic<bool> done = false;
    const auto asked = std::chrono::steady_clock::now();
    std::thread asking([&] {
        try {
            (void)authenticator.authenticateOwner("Deliver 1 credential", {"account"});
        } catch (...) {
            refused = std::current_exception();
        }
        done = true;
    });
    EXPECT_NE(waitForPrompt("quorvane.passphrase"), nullptr);
    serveUntil([&] { return done.load(); }, 30s);
    asking.join();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, limit);
    ASSERT_TRUE(refused);
    try {
        std::rethrow_exception(refused);
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::approvalDenied);
        EXPECT_EQ(error.ending(), QuorvaneError::Ending::notAnsweredInTime);
        EXPECT_EQ(error.errorDescription(),
                  "Nobody answered Quorvane's passphrase prompt in time. Nothing was sent.");
    } catch (...) {
        ADD_FAILURE() << "not a refusal";
    }
    EXPECT_EQ(OwnerAuthenticating::unlockEnding(refused, "nothing was delivered."),
              "Quorvane's passphrase prompt was not answered in time; nothing was delivered.");
    EXPECT_TRUE(serveUntil([] { return visiblePrompts("quorvane.passphrase").empty(); }));
}

// The field is drawn and sized as the style's own line edit in password mode, so the
// dialog looks as it did with one.
TEST_F(PassphraseDialog, TheFieldLooksLikeTheStylesPasswordLineEdit) {
    struct SecretMemory final : OwnerDialogs::SecretBuffer {
        platform::SecureBytes bytes_{64};
        std::span<std::uint8_t> bytes() override { return bytes_.mutableView(); }
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new PassphraseField(std::make_unique<SecretMemory>());
    auto* edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    layout->addWidget(edit);
    EXPECT_EQ(field->sizeHint(), edit->sizeHint());
    EXPECT_EQ(field->minimumSizeHint(), edit->minimumSizeHint());
    EXPECT_EQ(field->sizePolicy(), edit->sizePolicy());
    EXPECT_EQ(field->focusPolicy(), edit->focusPolicy());
    EXPECT_EQ(field->backgroundRole(), edit->backgroundRole());

    struct Shown {
        const char* name;
        QString text;
    };
    const Shown shown[] = {
        {"empty", QString()},
        {"a few bullets", QString::fromUtf8("ab\u00F6")},
        // More than fit: the end stays in view, as a line edit scrolls to its cursor.
        {"more than fit", QString(200, QChar(u'x'))},
    };
    for (const auto& each : shown) {
        SCOPED_TRACE(each.name);
        field->clear();
        typeText(field, each.text);
        edit->setText(each.text);
        field->resize(edit->sizeHint());
        edit->resize(edit->sizeHint());
        EXPECT_EQ(field->grab().toImage(), edit->grab().toImage());
    }

    // With the keyboard: the style's focus ring and the text cursor after the bullets,
    // which does not blink here, so that both are drawn with it shown.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(serveUntil([&] { return window.isActiveWindow(); }));
    field->setFocus();
    ASSERT_TRUE(serveUntil([&] { return field->hasFocus(); }));
    const QImage focusedField = field->grab().toImage();
    edit->setFocus();
    ASSERT_TRUE(serveUntil([&] { return edit->hasFocus(); }));
    EXPECT_EQ(focusedField, edit->grab().toImage());
    EXPECT_NE(focusedField, field->grab().toImage()) << "focus shows";
    QApplication::setCursorFlashTime(flashTime);
}


// Keys that reach the field before the prompt takes input (typed for another window, or
// sent while it opens) are dropped, never part of the passphrase, and the prompt says so;
// Return then sends nothing either. What the owner types once it is armed is what goes.
TEST_F(PassphraseDialog, KeysBeforeThePromptTakesInputAreDroppedAndItSaysSo) {
    PassphrasePrompt prompt(true);
    platform::OwnerPrompt::Answer result;
    std::atomic<bool> done = false;
    std::thread asking([&] {
        result = prompt.askPassphrase("Approve github.rate_limit");
        done = true;
    });
    PromptDialog* dialog = waitForPrompt("quorvane.passphrase");
    ASSERT_NE(dialog, nullptr);
    PassphraseField* field = fieldOf(dialog);
    ASSERT_NE(field, nullptr);
    auto* dropped = dialog->findChild<QLabel*>("dropped");
    ASSERT_NE(dropped, nullptr);
    EXPECT_TRUE(dropped->isHidden());
    EXPECT_FALSE(button(dialog, "OK")->isDefault());
    // However long the machine took to bring it up, the keys come before it takes input:
    // its wait starts afresh here, and typing serves no events that could end it.
    dialog->restartArming();
    ASSERT_FALSE(dialog->armed());
    EXPECT_FALSE(button(dialog, "OK")->isEnabled());
    typeText(field, QStringLiteral("meant for the terminal"));
    press(field, Qt::Key_Backspace);
    press(field, Qt::Key_Return);
    serveUntil([] { return false; }, 50ms);
    EXPECT_EQ(field->length(), 0u);
    EXPECT_FALSE(done.load()) << "Return sent nothing";
    EXPECT_FALSE(dropped->isHidden());
    EXPECT_EQ(dropped->text().toStdString(),
              "Keys typed before this prompt was ready were not kept. Type the passphrase here "
              "now.");
    EXPECT_TRUE(serveUntil(
        [&] { return dropped->height() >= dropped->heightForWidth(dropped->width()); }, 2s));

    // Armed, but nothing typed since: Return still sends nothing.
    ASSERT_TRUE(inFrontAndArmed(dialog));
    press(field, Qt::Key_Return);
    serveUntil([] { return false; }, 50ms);
    EXPECT_FALSE(done.load());
    typeText(field, QStringLiteral("correct horse"));
    press(field, Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return done.load(); }, 30s));
    asking.join();
    EXPECT_EQ(result.outcome, Outcome::entered);
    EXPECT_EQ(platform::toString(result.passphrase.view()), "correct horse");
}

}  // namespace passphrase_dialog_tests
}  // namespace quorvane
