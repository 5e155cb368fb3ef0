#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"

// The owner's prompts as a person reads and answers them: each says how it is answered
// from the keyboard, Tab goes only to controls one sees, from button to button, the free
// text opens at its first word, and every fact can be read whole at the size a 1024 x 640
// screen shows the prompt at.
namespace quorvane {
namespace prompt_reading_tests {

using namespace approvaltest;
using namespace std::chrono_literals;

class PromptReading : public ::testing::Test {
  protected:
    void SetUp() override { offscreenApplication(); }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = dynamic_cast<PromptDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->reject();
            }
        }
        serveUntil([&] { return !asking_ || answered_.load(); }, 30s);
        if (asking_) {
            asking_->join();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The passphrase prompt, asked as the keyring asks it, from another thread.
    PromptDialog* askPassphrase(const std::string& reason) {
        asking_ = std::make_unique<std::thread>([this, reason] {
            (void)passphrase_.askPassphrase(reason);
            answered_ = true;
        });
        return waitForPrompt("quorvane.passphrase");
    }

    // The control that has the keyboard after Tab, pressed where the keyboard is now.
    static QWidget* tab() {
        QWidget* at = QApplication::focusWidget();
        if (at != nullptr) {
            QTest::keyClick(at, Qt::Key_Tab);
        }
        return QApplication::focusWidget();
    }

    NativeApproval approval{std::nullopt, fixedDates()};
    PassphrasePrompt passphrase_{true};
    std::unique_ptr<std::thread> asking_;
    std::atomic<bool> answered_ = false;
};

// The reason a passphrase prompt is asked with for a read, as the broker writes it.
std::string passphraseReason() {
    return ownerPromptLines({"Approve Rate limit check", "Project: \u201CRoad\u201D",
                             "Environment: \u201CStaging\u201D",
                             "Account: GitHub \u00B7 road-user (id 583231)",
                             "Credential: fingerprint 5c1f 09ad 7e42 b3c8 \u00B7 verified " +
                                 ownerPromptMoment(fixedTime())});
}

// The credential as the broker's record names it, with its full fingerprint.
ApprovalDetails readWithCredential() {
    ApprovalDetails details = plainDetails();
    details.project = "Road";
    details.environment = "Staging";
    details.connection = "road-org deploy token for the staging cluster";
    ApprovalCredential credential;
    credential.provider = "GitHub";
    credential.verified = true;
    credential.accountLogin = "road-user";
    credential.accountID = "583231";
    credential.verifiedAt = fixedTime();
    credential.fingerprint = "5c1f 09ad 7e42 b3c8";
    details.credential = credential;
    return details;
}

// Every prompt says above its buttons how it is answered from the keyboard: each of its
// buttons by Alt and the letter its word underlines, Escape, and Tab. The keyboard starts
// where Space and Return do nothing (the prompt itself, or the field to type in), and Tab
// goes to controls one sees, from one to the next, never to the prompt's words; a button
// that does not take input yet is passed over until it does.
TEST_F(PromptReading, EachPromptSaysHowToAnswerItFromTheKeyboardAndTabGoesFromButtonToButton) {
    struct Kind {
        const char* name;
        std::function<PromptDialog*()> show;
        std::string keysLine;
        // The control the keyboard starts on; empty for the prompt itself.
        QString starts;
        // Tab after Tab from there, before the prompt takes input and once it does.
        std::vector<QString> waiting;
        std::vector<QString> armed;
    };
    std::optional<bool> approved;
    std::optional<std::optional<PairingSheetReply>> paired;
    bool told = false;
    const Kind kinds[] = {
        {"approval",
         [&] {
             approval.present(plainDetails(), [&](bool answer) { approved = answer; });
             return waitForPrompt("quorvane.approval");
         },
         std::string(ApprovalTexts::approvalKeysLine), "", {"Deny", "Deny"},
         {"Approve", "Deny", "Approve"}},
        {"pairing",
         [&] {
             approval.presentPairing(pairingDetails(), [&](auto answer) { paired = answer; });
             return waitForPrompt("quorvane.pairing");
         },
         std::string(ApprovalTexts::pairingKeysLine), "code", {"name", "Cancel", "code"},
         {"name", "Cancel", "Pair", "code"}},
        {"notice",
         [&] {
             platform::PromptTurn turn;
             turn.number = 2;
             turn.requestCode = "KQ7-M4T";
             approval.presentNotice(plainDetails(), "The approved binding changed.",
                                    [&] { told = true; }, nullptr, turn);
             return waitForPrompt("quorvane.notice");
         },
         std::string(ApprovalTexts::noticeKeysLine), "", {""}, {"OK", "OK"}},
        {"passphrase", [&] { return askPassphrase(passphraseReason()); },
         std::string(PassphrasePrompt::keysLine), "passphrase", {"Cancel", "passphrase"},
         {"Cancel", "OK", "passphrase"}},
    };
    const auto named = [](QWidget* widget) {
        return widget == nullptr ? QStringLiteral("<nothing>") : widget->objectName();
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        PromptDialog* dialog = kind.show();
        ASSERT_NE(dialog, nullptr);
        auto* keys = dialog->findChild<QLabel*>(QStringLiteral("keys"));
        ASSERT_NE(keys, nullptr);
        EXPECT_FALSE(keys->isHidden());
        EXPECT_EQ(keys->text(), q(kind.keysLine));
        EXPECT_TRUE(keys->text().contains(QStringLiteral("Escape")));
        EXPECT_TRUE(keys->text().contains(QStringLiteral("Tab")) ||
                    dialog->findChildren<QPushButton*>().size() == 1);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            const QString text = button->text();
            const qsizetype mark = text.indexOf(QLatin1Char('&'));
            ASSERT_GE(mark, 0) << "every button has its Alt key: " << text.toStdString();
            const QString key = QStringLiteral("Alt+") + text.at(mark + 1).toUpper();
            EXPECT_TRUE(keys->text().contains(key)) << key.toStdString();
        }
        // Above the buttons, within the prompt.
        QPushButton* first = dialog->findChildren<QPushButton*>().front();
        EXPECT_LT(keys->mapTo(dialog, QPoint(0, keys->height())).y(),
                  first->mapTo(dialog, QPoint(0, 0)).y() + 1);

        dialog->activateWindow();
        ASSERT_TRUE(serveUntil([&] { return dialog->isActiveWindow(); }, 5s));
        // Its wait begins afresh here, and pressing Tab serves no events that could end it.
        dialog->restartArming();
        QWidget* start = QApplication::focusWidget();
        EXPECT_EQ(start, kind.starts.isEmpty() ? static_cast<QWidget*>(dialog)
                                               : dialog->findChild<QWidget*>(kind.starts));
        for (const QString& expected : kind.waiting) {
            QWidget* at = tab();
            EXPECT_EQ(named(at == dialog ? nullptr : at), expected.isEmpty() ? "<nothing>" : expected);
        }
        ASSERT_TRUE(inFrontAndArmed(dialog));
        for (const QString& expected : kind.armed) {
            QWidget* at = tab();
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(at->objectName(), expected);
            // A control one sees, with its own place on the prompt.
            EXPECT_TRUE(at->isVisible());
            EXPECT_TRUE(dialog->rect().contains(QRect(at->mapTo(dialog, QPoint(0, 0)), at->size())));
            EXPECT_NE(at, dialog->findChild<QWidget*>(QStringLiteral("details")));
        }
        dialog->reject();
        ASSERT_TRUE(serveUntil([&] { return !dialog->isVisible(); }));
        if (asking_) {
            ASSERT_TRUE(serveUntil([&] { return answered_.load(); }, 30s));
            asking_->join();
            asking_.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(approved, false);
    ASSERT_TRUE(paired);
    EXPECT_FALSE(*paired);
    EXPECT_TRUE(told);
}

// A long free text opens at its first word and scrolls from there, and stays there as the
// prompt settles; each fact, the credential's with its fingerprint and time among them,
// reads whole on its own row, at the width the prompt opens at and at its narrowest.
TEST_F(PromptReading, TheFreeTextOpensAtItsStartAndEveryFactReadsWhole) {
    ApprovalDetails details = readWithCredential();
    details.reason.clear();
    for (int sentence = 1; sentence <= 80; ++sentence) {
        details.reason += "Sentence " + std::to_string(sentence) + " of why the agent asks. ";
    }
    struct Shown {
        const char* name;
        std::function<PromptDialog*()> show;
    };
    std::optional<bool> approved;
    const Shown shown[] = {
        {"approval",
         [&] {
             approval.present(details, [&](bool answer) { approved = answer; });
             return waitForPrompt("quorvane.approval");
         }},
        {"passphrase", [&] { return askPassphrase(passphraseReason()); }},
    };
    for (const Shown& each : shown) {
        SCOPED_TRACE(each.name);
        PromptDialog* dialog = each.show();
        ASSERT_NE(dialog, nullptr);
        serveUntil([] { return false; }, 100ms);
        if (auto* area = dialog->findChild<QScrollArea*>(QStringLiteral("details"))) {
            QScrollBar* bar = area->verticalScrollBar();
            EXPECT_GT(bar->maximum(), 0) << "the free text scrolls: " << area->height() << " for "
                                         << area->widget()->height() << " in " << dialog->height();
            EXPECT_EQ(bar->value(), bar->minimum()) << "it opens at its start";
        } else {
            EXPECT_STREQ(each.name, "passphrase") << "the approval has its free text";
        }
        const int opened = dialog->width();
        for (const int width : {opened, dialog->minimumWidth()}) {
            SCOPED_TRACE("at " + std::to_string(width) + " wide");
            dialog->resize(width, dialog->height());
            dialog->layout()->activate();
            serveUntil([] { return false; }, 30ms);
            EXPECT_LE(dialog->width(), 1024);
            auto* facts = dialog->findChild<QWidget*>(QStringLiteral("facts"));
            ASSERT_NE(facts, nullptr);
            int rows = 0;
            for (auto* label : facts->findChildren<QLabel*>()) {
                if (auto* value = dynamic_cast<FactLabel*>(label)) {
                    ++rows;
                    EXPECT_TRUE(value->showsWholeText())
                        << value->fullText().toStdString() << " shows as "
                        << value->text().toStdString();
                    EXPECT_GE(value->height(), value->heightForWidth(value->width()));
                }
            }
            EXPECT_GE(rows, 5);
        }
        dialog->reject();
        ASSERT_TRUE(serveUntil([&] { return !dialog->isVisible(); }));
        if (asking_) {
            ASSERT_TRUE(serveUntil([&] { return answered_.load(); }, 30s));
            asking_->join();
            asking_.reset();
        }
    }
    EXPECT_EQ(approved, false);
}

// A value too long for its lines wraps within its own row, each line after the first set
// in, and is cut only once it has filled them, in the middle for a path: no line of it
// starts where a row's value starts.
TEST_F(PromptReading, AValueWrapsWithinItsRowAndIsCutOnlyWhenItFillsItsLines) {
    struct Case {
        const char* name;
        QString text;
        Qt::TextElideMode mode;
        bool whole;
    };
    const QString sentence = QStringLiteral("fingerprint 5c1f 09ad 7e42 b3c8 \u00B7 verified ") +
                             q(ownerPromptMoment(fixedTime()));
    const Case cases[] = {
        {"fits on one line", QStringLiteral("Staging"), Qt::ElideRight, true},
        {"wraps at its words", QStringLiteral("\u201Croad-org deploy token\u201D \u00B7 ") + sentence,
         Qt::ElideRight, true},
        {"one long word", QString(60, QLatin1Char('R')), Qt::ElideRight, true},
        {"more than its lines", QString(400, QLatin1Char('R')), Qt::ElideRight, false},
        {"a long path", QStringLiteral("/home/me/") + QString(300, QLatin1Char('d')) +
                            QStringLiteral("/bin/tool"),
         Qt::ElideMiddle, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        FactLabel value(each.text, each.mode, PromptDialog::factLines);
        value.resize(300, value.heightForWidth(300));
        EXPECT_EQ(value.showsWholeText(), each.whole) << value.text().toStdString();
        EXPECT_EQ(value.fullText(), each.text);
        EXPECT_EQ(value.accessibleName(), each.text);
        EXPECT_LE(value.lineCount(), PromptDialog::factLines);
        EXPECT_EQ(value.height(), value.heightForWidth(300));
        EXPECT_EQ(value.minimumSizeHint().width(), 0) << "it never widens its prompt";
        if (!each.whole) {
            EXPECT_EQ(value.lineCount(), PromptDialog::factLines);
            EXPECT_TRUE(value.text().contains(QChar(0x2026)));
            if (each.mode == Qt::ElideMiddle) {
                EXPECT_TRUE(value.text().startsWith(QStringLiteral("/home/me/")));
                EXPECT_TRUE(value.text().endsWith(QStringLiteral("/bin/tool")));
            }
        }
    }
}

}  // namespace prompt_reading_tests
}  // namespace quorvane
