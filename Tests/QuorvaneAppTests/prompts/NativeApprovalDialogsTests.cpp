#include <gtest/gtest.h>

#include <QFontInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"

namespace quorvane {
namespace native_approval_dialogs_tests {

using namespace approvaltest;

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
            placed.emplace_back(button->mapTo(dialog, QPoint(0, 0)).x(), button->text());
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
        {"Approve", [](PromptDialog* dialog) { button(dialog, "Approve")->click(); }, true},
        // Return presses the default button.
        {"Return", [](PromptDialog* dialog) { press(dialog, Qt::Key_Return); }, true},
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
        EXPECT_TRUE(button(dialog, "Approve")->isDefault());
        EXPECT_FALSE(button(dialog, "Deny")->isDefault());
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
        EXPECT_TRUE(button(dialog, "Pair")->isDefault());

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
        button(dialog, ending.button)->click();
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

}  // namespace native_approval_dialogs_tests
}  // namespace quorvane
