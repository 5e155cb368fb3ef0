/*
 * Checks the owner passphrase dialog at three levels: its static refusal rule, its typing and
 * saving, and the look of its two fields. The rule is called on plain bytes with no dialog at all.
 * The other tests find the real dialog's fields, label and button by object name, so those names
 * are part of what they rely on. The saving test holds back the dialog's answer callback, and so
 * decides when a save ends and how.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneDialogs/dialogs/PassphraseField.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneWindow/kit/WindowStyle.hpp"
#include "QuorvaneWindow/window/OwnerPassphraseDialog.hpp"
#include "QuorvaneDialogs/look/OwnerLook.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {
namespace owner_passphrase_dialog_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

TEST(OwnerPassphraseDialog, RefusesWhatTheKeyringWouldAndTwoEntriesThatDiffer) {
    const std::string tooLong(platform::TerminalOwnerPrompt::tooLongMessage);
    const std::string mismatch(OwnerPassphraseDialog::mismatchMessage);
    // The expected text is taken from the keyring itself by refusing a one-byte passphrase, so
    // rewording that message does not break the table.
    const std::string short8 = *platform::OwnerKeyring::passphraseRefusal(platform::asBytes("x"));
    struct Case {
        std::string first;
        std::string second;
        bool overflow;
        std::optional<std::string> refusal;
    };
    // Rows sit on both sides of the limit: "seven77" has seven characters and is refused,
    // "eight888" has eight and passes. The overflow row repeats a pair that passes, so only the
    // flag can cause its refusal.
    const std::vector<Case> cases = {
        {"", "", false, short8},
        {"seven77", "seven77", false, short8},
        // Eight characters of two bytes each is long enough; eight bytes of four is not.
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false, std::nullopt},
        {"\U0001F600\U0001F600", "\U0001F600\U0001F600", false, short8},
        {"eight888", "eight888", false, std::nullopt},
        {"eight888", "eight889", false, mismatch},
        {"eight888", "eight8888", false, mismatch},
        {"eight888", "eight888", true, tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        EXPECT_EQ(OwnerPassphraseDialog::refusal(platform::asBytes(c.first), c.overflow,
                                                 platform::asBytes(c.second), false),
                  c.refusal);
    }
}

TEST(OwnerPassphraseDialog, SavesTheTypedPassphraseOnceAndStaysOpenWhileTheSaveFails) {
    offscreenApplication();
    std::vector<std::string> saved;
    // Kept rather than called inside the save, so the test can look at the dialog while the save
    // is still pending.
    std::function<void(std::optional<std::string>)> answer;
    QPointer<PromptDialog> dialog = OwnerPassphraseDialog::open(
        [&](platform::SecureBytes passphrase,
            std::function<void(std::optional<std::string>)> answered) {
            saved.push_back(platform::toString(passphrase.view()));
            answer = std::move(answered);
        });
    ASSERT_TRUE(dialog);
    auto* first = dialog->findChild<PassphraseField*>(QStringLiteral("passphrase"));
    auto* second = dialog->findChild<PassphraseField*>(QStringLiteral("confirmation"));
    auto* refusal = dialog->findChild<QLabel*>(QStringLiteral("refusal"));
    auto* set = dialog->findChild<QPushButton*>(
        qText(OwnerPassphraseDialog::setButton));
    ASSERT_TRUE(first && second && refusal && set);
    // Key clicks add to what a field already holds, so each later call depends on the dialog
    // having emptied both fields after the one before.
    auto enter = [&](const QString& a, const QString& b) {
        QTest::keyClicks(first, a);
        QTest::keyClicks(second, b);
        set->click();
    };

    // Both entries have 13 characters and differ only in the last, so length cannot be the reason
    // for the refusal.
    enter(QStringLiteral("correct horse"), QStringLiteral("correct horsf"));
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(refusal->text(), qText(OwnerPassphraseDialog::mismatchMessage));
    // A refused entry is wiped from both fields.
    EXPECT_EQ(first->length(), 0u);
    EXPECT_EQ(second->length(), 0u);

    enter(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    // This must stop the test on failure: without a save, `answer` is still empty and calling it
    // below would throw.
    ASSERT_EQ(saved, std::vector<std::string>{"correct horse"});
    EXPECT_EQ(first->length(), 0u);
    EXPECT_FALSE(set->isEnabled());  // one save at a time
    // A text answers that the save failed and is shown as the refusal; nullopt, used further down,
    // answers that it succeeded.
    answer(std::string(OwnerPassphraseDialog::saveFailedMessage));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(refusal->text(), qText(OwnerPassphraseDialog::saveFailedMessage));
    EXPECT_TRUE(set->isEnabled());

    enter(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    ASSERT_EQ(saved.size(), 2u);
    answer(std::nullopt);
    // Hidden or deleted both count as closed; the null check comes first because the pointer
    // clears itself on deletion.
    EXPECT_TRUE(serveUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
}

// In the window's look (its style over the owner's dark palette) each field shows its
// outline whether or not it has focus: the second field, drawn unfocused under the first,
// read as a gap in the dialog before. An outline that stands out from the dialog's
// background by less than this many levels of any channel is not seen on a dark screen.
TEST(OwnerPassphraseDialog, BothFieldsReadAsFieldsInTheWindowsLook) {
    offscreenApplication();
    // setStyle takes no ownership, so the style is declared before the dialog and must outlive it.
    kit::WindowStyle style;
    QPointer<PromptDialog> dialog = OwnerPassphraseDialog::make(
        [](platform::SecureBytes, std::function<void(std::optional<std::string>)>) {});
    dialog->setPalette(look::palette());
    dialog->setStyle(&style);
    auto* first = dialog->findChild<PassphraseField*>(QStringLiteral("passphrase"));
    auto* second = dialog->findChild<PassphraseField*>(QStringLiteral("confirmation"));
    ASSERT_TRUE(first && second);
    // Qt does not pass a style set on a widget down to its children, so each field is given it
    // directly.
    for (QWidget* field : {static_cast<QWidget*>(first), static_cast<QWidget*>(second)}) {
        field->setStyle(&style);
    }
    dialog->show();
    first->setFocus();
    ASSERT_TRUE(serveUntil([&] { return first->hasFocus(); }));

    const auto outlineContrast = [](QWidget* field) {
        const QImage drawn = field->grab().toImage();
        // The middle of the left edge: the outline, clear of the rounded corners.
        const QColor edge = drawn.pixelColor(0, drawn.height() / 2);
        const QColor behind = look::background;
        // The widest channel decides: differences of 10, 30 and 5 give 30 and pass, while 23 in
        // all three gives 23 and fails.
        return std::max({std::abs(edge.red() - behind.red()),
                         std::abs(edge.green() - behind.green()),
                         std::abs(edge.blue() - behind.blue())});
    };
    constexpr int seen = 24;
    EXPECT_GE(outlineContrast(second), seen) << "the field under the focused one";
    second->setFocus();
    ASSERT_TRUE(serveUntil([&] { return second->hasFocus(); }));
    EXPECT_GE(outlineContrast(first), seen) << "the first field once focus left it";
    EXPECT_GE(outlineContrast(second), seen) << "the focused field";
    // QPointer does not own the dialog, so it is deleted here, while `style` still exists.
    delete dialog.data();
}

}  // namespace owner_passphrase_dialog_tests
}  // namespace quorvane
