#include <gtest/gtest.h>

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"

namespace quorvane {
namespace native_approval_dialogs_tests {

using namespace approvaltest;
using namespace std::chrono_literals;

class NativeApprovalDialogs : public ::testing::Test {
  protected:
    void SetUp() override { offscreenApplication(); }
    void TearDown() override {
        // No prompt of one test is left for the next.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = dynamic_cast<PromptDialog*>(widget); dialog && dialog->isVisible()) {
                ADD_FAILURE() << "a prompt was left open: " << dialog->objectName().toStdString();
                dialog->reject();
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The buttons of a prompt, left to right.
    static std::vector<QString> buttonTexts(QWidget* dialog) {
        std::vector<QString> texts;
        std::vector<std::pair<int, QString>> placed;
        for (auto* button : dialog->findChildren<QPushButton*>()) {
            // As shown: a mnemonic's mark is the underline of its letter.
            placed.emplace_back(button->mapTo(dialog, QPoint(0, 0)).x(),
                                QString(button->text()).remove(QLatin1Char('&')));
        }
        std::sort(placed.begin(), placed.end());
        for (const auto& [x, text] : placed) {
            texts.push_back(text);
        }
        return texts;
    }

    NativeApproval approval{std::string(ApprovalTexts::signedOutNotice), fixedDates()};
};

TEST_F(NativeApprovalDialogs, TheApprovalPromptShowsItsWordsAndAnswersOnlyApproveWithYes) {
    struct Ending {
        const char* name;
        std::function<void(PromptDialog*)> end;
        bool approved;
    };
    const Ending endings[] = {
        {"Approve", [](PromptDialog* dialog) { pressArmed(dialog, "Approve"); }, true},
        // Once it takes input: its mnemonic, or Tab to it and Return.
        {"Alt+A",
         [](PromptDialog* dialog) {
             ASSERT_TRUE(inFrontAndArmed(dialog));
             QTest::keyClick(dialog, Qt::Key_A, Qt::AltModifier);
         },
         true},
        {"Tab to Approve and Return",
         [](PromptDialog* dialog) {
             ASSERT_TRUE(inFrontAndArmed(dialog));
             button(dialog, "Approve")->setFocus(Qt::TabFocusReason);
             QTest::keyClick(button(dialog, "Approve"), Qt::Key_Return);
         },
         true},
        {"Deny", [](PromptDialog* dialog) { button(dialog, "Deny")->click(); }, false},
        {"Escape", [](PromptDialog* dialog) { press(dialog, Qt::Key_Escape); }, false},
        {"window closed", [](PromptDialog* dialog) { dialog->close(); }, false},
    };
    const ApprovalDetails details = plainDetails();
    const auto expected = approval.texts().approvalPrompt(details);
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        std::optional<bool> answer;
        approval.present(details, [&](bool approved) {
            EXPECT_FALSE(answer) << "answered twice";
            answer = approved;
        });
        PromptDialog* dialog = waitForPrompt("quorvane.approval");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), q(expected.heading));
        EXPECT_EQ(textOf(dialog, "heading"), "Approve Quorvane action?");
        EXPECT_EQ(shownText(dialog), q(expected.informativeText()));
        // The action first, by the title the window's rows give it, not its wire name.
        EXPECT_TRUE(shownText(dialog).startsWith("This computer is signed out of "
                                                 "Quorvane.\n\nAction: Rate limit check\n"
                                                 "Client: \u201CEditor\u201D\n"))
            << shownText(dialog).toStdString();
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(buttonTexts(dialog), (std::vector<QString>{"Deny", "Approve"}));
        // Neither is the default, and Approve takes no input yet.
        EXPECT_FALSE(button(dialog, "Approve")->isDefault());
        EXPECT_FALSE(button(dialog, "Deny")->isDefault());
        EXPECT_FALSE(button(dialog, "Approve")->isEnabled());
        EXPECT_NE(dialog->findChild<QLabel*>("icon"), nullptr);
        EXPECT_FALSE(answer);

        ending.end(dialog);
        ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, ending.approved);
        EXPECT_TRUE(serveUntil([] { return visiblePrompts("quorvane.approval").empty(); }));
    }
}

TEST_F(NativeApprovalDialogs, TextThatLooksLikeMarkupIsShownAsWritten) {
    ApprovalDetails details = plainDetails();
    details.reason = "<b>Approve</b> <a href=\"https://evil.example\">here</a>";
    std::optional<bool> answer;
    approval.present(details, [&](bool approved) { answer = approved; });
    PromptDialog* dialog = waitForPrompt("quorvane.approval");
    ASSERT_NE(dialog, nullptr);
    // Every text of the prompt is plain: its facts, its notices and its free text.
    for (auto* label : dialog->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    auto* body = dialog->findChild<QLabel*>("paragraph");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->text().contains(q(details.reason)));
    button(dialog, "Deny")->click();
    ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
}

TEST_F(NativeApprovalDialogs, AClosedPromptAnswersNoAndOneClosedBeforeItsTurnIsNeverShown) {
    auto closing = std::make_shared<PromptClosing>();
    std::optional<bool> answer;
    approval.present(
        plainDetails(), [&](bool approved) { answer = approved; }, closing);
    ASSERT_NE(waitForPrompt("quorvane.approval"), nullptr);
    closing->close();
    ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(serveUntil([] { return visiblePrompts("quorvane.approval").empty(); }));

    std::optional<std::optional<PairingSheetReply>> reply;
    approval.presentPairing(
        pairingDetails(), [&](auto answered) { reply = std::move(answered); }, closing);
    ASSERT_TRUE(reply.has_value()) << "a closed prompt answers at once";
    EXPECT_FALSE(reply->has_value());
    EXPECT_TRUE(visiblePrompts("quorvane.pairing").empty());
}

TEST_F(NativeApprovalDialogs, ThePairingPromptHasItsTwoFieldsAndReturnsThemAsTyped) {
    struct Ending {
        const char* name;
        std::string code;
        std::optional<std::string> name_;
        const char* button;
        std::optional<PairingSheetReply> expected;
    };
    const Ending endings[] = {
        {"typed code", "abcd-efgh", std::nullopt, "Pair", PairingSheetReply{"abcd-efgh", "Editor"}},
        // Nothing is trimmed or checked here: the broker judges the code.
        {"untrimmed", " ab cd ", " Other name ", "Pair",
         PairingSheetReply{" ab cd ", " Other name "}},
        {"empty code", "", std::nullopt, "Pair", PairingSheetReply{"", "Editor"}},
        {"cancelled", "abcd-efgh", std::nullopt, "Cancel", std::nullopt},
    };
    const auto expected = approval.texts().pairingPrompt(pairingDetails());
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        std::optional<std::optional<PairingSheetReply>> reply;
        approval.presentPairing(pairingDetails(), [&](std::optional<PairingSheetReply> answered) {
            EXPECT_FALSE(reply) << "answered twice";
            reply = std::move(answered);
        });
        PromptDialog* dialog = waitForPrompt("quorvane.pairing");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(textOf(dialog, "heading"), "Pair this agent with Quorvane?");
        EXPECT_EQ(shownText(dialog), q(expected.informativeText()));
        EXPECT_EQ(buttonTexts(dialog), (std::vector<QString>{"Cancel", "Pair"}));
        EXPECT_FALSE(button(dialog, "Pair")->isDefault());

        auto* code = dialog->findChild<QLineEdit*>("code");
        auto* name = dialog->findChild<QLineEdit*>("name");
        ASSERT_NE(code, nullptr);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(code->text(), "");
        EXPECT_EQ(code->placeholderText(), "XXXX-XXXX");
        EXPECT_EQ(code->echoMode(), QLineEdit::Normal);
        EXPECT_TRUE(QFontInfo(code->font()).fixedPitch());
        EXPECT_EQ(code->font().pointSize(), 13);
        EXPECT_EQ(code->font().weight(), QFont::Medium);
        EXPECT_EQ(name->text(), "Editor");
        EXPECT_EQ(name->placeholderText(), "Name for this agent");
        EXPECT_EQ(code->size(), QSize(300, 24));
        EXPECT_EQ(name->size(), QSize(300, 24));
        EXPECT_LT(code->geometry().top(), name->geometry().top()) << "the code field lies on top";
        EXPECT_EQ(dialog->focusWidget(), code);

        code->setText(q(ending.code));
        if (ending.name_) {
            name->setText(q(*ending.name_));
        }
        pressArmed(dialog, ending.button);
        ASSERT_TRUE(serveUntil([&] { return reply.has_value(); }));
        EXPECT_EQ(*reply, ending.expected);
        EXPECT_TRUE(serveUntil([] { return visiblePrompts("quorvane.pairing").empty(); }));
    }
}

TEST_F(NativeApprovalDialogs, EachPromptCarriesItsStyle) {
    ApprovalDetails critical = plainDetails();
    critical.disclosure = grantDisclosure(true);
    const std::pair<ApprovalDetails, QString> cases[] = {{plainDetails(), "warning"},
                                                         {critical, "critical"}};
    for (const auto& [details, style] : cases) {
        std::optional<bool> answer;
        approval.present(details, [&](bool approved) { answer = approved; });
        PromptDialog* dialog = waitForPrompt("quorvane.approval");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->property("alertStyle").toString(), style);
        button(dialog, "Deny")->click();
        ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(serveUntil([] { return visiblePrompts("quorvane.approval").empty(); }));
    }
    std::optional<std::optional<PairingSheetReply>> reply;
    approval.presentPairing(pairingDetails(), [&](auto answered) { reply = std::move(answered); });
    PromptDialog* pairing = waitForPrompt("quorvane.pairing");
    ASSERT_NE(pairing, nullptr);
    EXPECT_EQ(pairing->property("alertStyle").toString(), "informational");
    button(pairing, "Cancel")->click();
    ASSERT_TRUE(serveUntil([&] { return reply.has_value(); }));
}


// Approve takes input only once the prompt has been in front of the owner, active and
// unchanged, for a moment, and again after each return of the focus: until then neither a
// click, nor its mnemonic, nor Space or Return approves. Neither button is the default or
// has the keyboard at open, so Space and Return on the prompt do nothing even then. The
// moment is the prompt's own: when it came in front by its own clock, not when the test
// saw it there.
TEST_F(NativeApprovalDialogs, ApproveTakesInputOnlyOnceThePromptHasBeenInFrontForAMoment) {
    using Clock = std::chrono::steady_clock;
    std::optional<bool> answer;
    approval.present(plainDetails(), [&](bool approved) { answer = approved; });
    PromptDialog* dialog = waitForPrompt("quorvane.approval");
    ASSERT_NE(dialog, nullptr);
    QPushButton* approve = button(dialog, "Approve");
    EXPECT_EQ(approve->text(), "&Approve");
    EXPECT_EQ(button(dialog, "Deny")->text(), "&Deny");
    dialog->activateWindow();
    ASSERT_TRUE(serveUntil([&] { return dialog->isActiveWindow(); }, 5s));
    EXPECT_EQ(QApplication::focusWidget(), dialog) << "the keyboard is on no button";
    // Everything the owner might try, all of it before the prompt's moment has passed by
    // its own clock: tried again from a fresh wait where a slow machine took longer. The
    // tries serve no events, so the prompt cannot arm while they run.
    const auto tryBeforeTheMomentPasses = [&] {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const auto since = dialog->inFrontSince();
            ASSERT_TRUE(since) << "in front, the prompt knows since when";
            ASSERT_FALSE(dialog->armed());
            QTest::mouseClick(approve, Qt::LeftButton);
            QTest::keyClick(dialog, Qt::Key_A, Qt::AltModifier);
            for (const int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
            }
            if (Clock::now() < *since + PromptDialog::armingDelay) {
                return;
            }
            dialog->restartArming();
        }
        FAIL() << "no try came within the prompt's moment";
    };
    // Taken once the moment has passed by the prompt's clock, and not before.
    const auto armsAfterItsMoment = [&] {
        const auto since = dialog->inFrontSince();
        ASSERT_TRUE(since);
        ASSERT_TRUE(serveUntil([&] { return dialog->armed(); }, 5s));
        EXPECT_GE(Clock::now() - *since, PromptDialog::armingDelay);
        EXPECT_EQ(dialog->inFrontSince(), since) << "armed on the wait it began";
        EXPECT_TRUE(approve->isEnabled());
    };
    tryBeforeTheMomentPasses();
    serveUntil([] { return false; }, 100ms);
    EXPECT_FALSE(answer) << "nothing approves before the prompt is armed";
    EXPECT_FALSE(approve->isEnabled());
    armsAfterItsMoment();
    EXPECT_FALSE(approve->isDefault());
    // Armed, Space and Return on the prompt itself still do nothing.
    for (const int key : {Qt::Key_Space, Qt::Key_Return}) {
        QTest::keyClick(dialog, static_cast<Qt::Key>(key));
    }
    serveUntil([] { return false; }, 50ms);
    EXPECT_FALSE(answer);

    // The focus goes elsewhere: disarmed at once; its return starts the wait again.
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(serveUntil([&] { return !dialog->isActiveWindow(); }, 5s));
    EXPECT_FALSE(dialog->armed());
    EXPECT_FALSE(dialog->inFrontSince());
    EXPECT_FALSE(approve->isEnabled());
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(serveUntil([&] { return dialog->isActiveWindow(); }, 5s));
    tryBeforeTheMomentPasses();
    serveUntil([] { return false; }, 100ms);
    EXPECT_FALSE(answer);
    armsAfterItsMoment();
    QTest::mouseClick(approve, Qt::LeftButton);
    ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

// A prompt on its turn of the owner's queue says so: after another request's prompt it says
// it is another request, its last fact is the request's code, and beside its buttons it
// counts the requests waiting behind it as the count changes.
TEST_F(NativeApprovalDialogs, APromptOnItsTurnSaysItIsAnotherRequestAndCountsWhoWaits) {
    platform::PromptTurn turn;
    turn.number = 3;
    turn.requestCode = "KQ7-M4T";
    turn.follows = platform::PromptTurn::Follows::anotherRequest;
    turn.waiting = std::make_shared<platform::PromptWaiting>(1);
    std::optional<bool> answer;
    approval.present(plainDetails(), [&](bool approved) { answer = approved; }, nullptr, turn);
    PromptDialog* dialog = waitForPrompt("quorvane.approval");
    ASSERT_NE(dialog, nullptr);
    const QString shown = shownText(dialog);
    EXPECT_TRUE(shown.startsWith(q(std::string(ApprovalTexts::anotherRequestNotice)) +
                                 "\n\nThis computer is signed out of Quorvane.\n\nAction: "))
        << shown.toStdString();
    auto* code = dialog->findChild<FactLabel*>("fact:Request code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->fullText(), "KQ7-M4T");
    auto* waiting = dialog->findChild<QLabel*>("waiting");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->text(), "1 more request waiting");
    EXPECT_FALSE(waiting->isHidden());
    // Told on another thread, as the service's word arrives.
    std::thread([count = turn.waiting] { count->set(3); }).join();
    EXPECT_TRUE(serveUntil([&] { return waiting->text() == "3 more requests waiting"; }, 5s));
    std::thread([count = turn.waiting] { count->set(0); }).join();
    EXPECT_TRUE(serveUntil([&] { return waiting->isHidden(); }, 5s));
    button(dialog, "Deny")->click();
    ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    // The count goes on changing after the prompt went: nothing hears it.
    serveUntil([] { return visiblePrompts("quorvane.approval").empty(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    turn.waiting->set(2);
    serveUntil([] { return false; }, 30ms);
}

// The owner is told of a request the owner approved that did not go through: the facts of
// what was approved, its request code and the broker's sentence; its OK takes input late as
// Approve does, so the click that approved cannot close it unread.
TEST_F(NativeApprovalDialogs, TheNoticeOfAnApprovedRequestThatDidNotGoThroughNamesIt) {
    platform::PromptTurn turn;
    turn.number = 9;
    turn.requestCode = "KQ7-M4T";
    turn.follows = platform::PromptTurn::Follows::itsApproval;
    turn.waiting = std::make_shared<platform::PromptWaiting>(0);
    const ApprovalDetails details = plainDetails();
    bool closed = false;
    approval.presentNotice(details, "The approved binding changed before execution.",
                           [&] { closed = true; }, nullptr, turn);
    PromptDialog* dialog = waitForPrompt("quorvane.notice");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), q(std::string(ApprovalTexts::noticeHeading)));
    const QString shown = shownText(dialog);
    EXPECT_TRUE(shown.startsWith("Action: Rate limit check\nClient: \u201CEditor\u201D\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\nRequest code: KQ7-M4T\n\nThe approved binding changed before "
                               "execution."))
        << shown.toStdString();
    EXPECT_EQ(dialog->findChildren<QLabel*>("notice").size(), 0) << "the facts say what it follows";
    QPushButton* ok = button(dialog, "OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    serveUntil([] { return false; }, 50ms);
    EXPECT_FALSE(closed);
    pressArmed(dialog, "OK");
    EXPECT_TRUE(serveUntil([&] { return closed; }));
}

}  // namespace native_approval_dialogs_tests
}  // namespace quorvane
