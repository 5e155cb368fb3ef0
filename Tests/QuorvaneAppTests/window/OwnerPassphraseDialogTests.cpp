#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneDialogs/dialogs/PassphraseField.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneWindow/window/OwnerPassphraseDialog.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {
namespace owner_passphrase_dialog_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

TEST(OwnerPassphraseDialog, RefusesWhatTheKeyringWouldAndTwoEntriesThatDiffer) {
    const std::string tooLong(platform::TerminalOwnerPrompt::tooLongMessage);
    const std::string mismatch(OwnerPassphraseDialog::mismatchMessage);
    const std::string short8 = *platform::OwnerKeyring::passphraseRefusal(platform::asBytes("x"));
    struct Case {
        std::string first;
        std::string second;
        bool overflow;
        std::optional<std::string> refusal;
    };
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
    auto enter = [&](const QString& a, const QString& b) {
        QTest::keyClicks(first, a);
        QTest::keyClicks(second, b);
        set->click();
    };

    enter(QStringLiteral("correct horse"), QStringLiteral("correct horsf"));
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(refusal->text(), qText(OwnerPassphraseDialog::mismatchMessage));
    // A refused entry is wiped from both fields.
    EXPECT_EQ(first->length(), 0u);
    EXPECT_EQ(second->length(), 0u);

    enter(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    ASSERT_EQ(saved, std::vector<std::string>{"correct horse"});
    EXPECT_EQ(first->length(), 0u);
    EXPECT_FALSE(set->isEnabled());  // one save at a time
    answer(std::string(OwnerPassphraseDialog::saveFailedMessage));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(refusal->text(), qText(OwnerPassphraseDialog::saveFailedMessage));
    EXPECT_TRUE(set->isEnabled());

    enter(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    ASSERT_EQ(saved.size(), 2u);
    answer(std::nullopt);
    EXPECT_TRUE(serveUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
}

}  // namespace owner_passphrase_dialog_tests
}  // namespace quorvane
