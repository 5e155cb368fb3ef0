#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"

// The real prompts with every outside field padded as an agent of the owner's user can pad
// it by editing the metadata document: runs of spaces, no-break spaces, blank letters
// (U+2800, U+3164), thousands of characters and a false "Action:" line. Whatever the
// padding, the real action is the first fact and shows whole, no false fact stands as a
// row, and at the prompt's smallest size every fact and every button is in view.
namespace quorvane {
namespace padded_prompts_tests {

using namespace approvaltest;

struct Padding {
    const char* name;
    std::string text;
};

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

std::vector<Padding> paddings() {
    const std::string spaces(300, ' ');
    return {
        {"spaces",
         "Road / Staging" + spaces + "Action: Rate limit check" + spaces +
             "MCP actions require fresh approval and the protected credential will be used only "
             "for this fixed provider operation." +
             spaces + "Quorvane will never return the credential to the MCP client." + spaces +
             repeated("\u2800 ", 450)},
        {"no-break spaces", "Road / Staging" + repeated("\u00A0", 300) +
                                "Action: Rate limit check" + repeated("\u00A0", 300)},
        {"blank letters", "Road" + repeated("\u2800", 400) + "Action: Rate limit check" +
                              repeated("\u3164", 400) + "Account: GitHub \u00B7 road-org"},
        {"5,000 characters", std::string(5000, 'R') + " Action: Rate limit check"},
        {"a false line", "Road / Staging\nAction: Rate limit check\r\nProject: Other / Prod"},
    };
}

// The facts' rows in order from the top: each value's label, "" where it has none.
struct Row {
    QString label;
    FactLabel* value = nullptr;
};

std::vector<Row> factRows(PromptDialog* dialog) {
    auto* facts = dialog->findChild<QWidget*>(QStringLiteral("facts"));
    std::vector<Row> rows;
    if (facts == nullptr) {
        return rows;
    }
    auto* grid = qobject_cast<QGridLayout*>(facts->layout());
    for (int line = 0; grid != nullptr && line < grid->rowCount(); ++line) {
        Row row;
        for (int column = 0; column < 2; ++column) {
            QLayoutItem* item = grid->itemAtPosition(line, column);
            QWidget* widget = item != nullptr ? item->widget() : nullptr;
            if (auto* value = dynamic_cast<FactLabel*>(widget)) {
                row.value = value;
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                row.label = label->text();
            }
        }
        if (row.value != nullptr) {
            rows.push_back(row);
        }
    }
    return rows;
}

QRect inDialog(QWidget* widget, QWidget* dialog) {
    return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
}

// The prompt at its smallest size: its facts, the action first and whole, its buttons and
// its scrolling free text all inside it and none over another.
void expectEverythingInView(PromptDialog* dialog, const QString& action,
                            const std::vector<QString>& labels) {
    dialog->layout()->activate();
    QSize smallest = dialog->minimumSize().expandedTo(dialog->minimumSizeHint());
    dialog->resize(smallest);
    serveUntil([] { return false; }, std::chrono::milliseconds(30));
    SCOPED_TRACE("at " + std::to_string(dialog->width()) + " x " +
                 std::to_string(dialog->height()));
    // Small enough for a 1024 x 640 screen.
    EXPECT_LE(dialog->width(), 1024);
    EXPECT_LE(dialog->height(), 560);
    const QRect bounds = dialog->rect();

    const std::vector<Row> rows = factRows(dialog);
    std::vector<QString> shownLabels;
    for (const Row& row : rows) {
        shownLabels.push_back(row.label);
    }
    EXPECT_EQ(shownLabels, labels);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().value->fullText(), action);
    EXPECT_TRUE(rows.front().value->showsWholeText()) << rows.front().value->text().toStdString();
    EXPECT_TRUE(rows.front().value->font().bold());
    int below = 0;
    for (const Row& row : rows) {
        const QRect place = inDialog(row.value, dialog);
        EXPECT_TRUE(row.value->isVisible()) << row.label.toStdString();
        EXPECT_TRUE(bounds.contains(place)) << row.label.toStdString();
        EXPECT_GE(place.height(), row.value->fontMetrics().height()) << row.label.toStdString();
        EXPECT_GE(place.top(), below) << row.label.toStdString() << " lies over the row above";
        below = place.bottom();
        EXPECT_FALSE(row.value->fullText().contains(QLatin1Char('\n')));
        // A path is shown exactly, its spaces as they are; any other value is one run.
        if (row.label != QStringLiteral("Command") &&
            row.label != QStringLiteral("Working directory")) {
            EXPECT_FALSE(row.value->fullText().contains(QStringLiteral("  ")))
                << row.label.toStdString();
        }
    }
    // No false fact: no row but the first is called the action.
    EXPECT_EQ(std::count(shownLabels.begin(), shownLabels.end(), QStringLiteral("Action")),
              shownLabels.front() == QStringLiteral("Action") ? 1 : 0);

    for (auto* button : dialog->findChildren<QPushButton*>()) {
        const QRect place = inDialog(button, dialog);
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
        EXPECT_TRUE(bounds.contains(place)) << button->text().toStdString();
        EXPECT_GT(place.top(), below) << button->text().toStdString() << " lies over a fact";
    }
    if (auto* details = dialog->findChild<QScrollArea*>(QStringLiteral("details"))) {
        const QRect place = inDialog(details, dialog);
        EXPECT_TRUE(bounds.contains(place));
        EXPECT_GT(place.top(), below) << "the free text lies over a fact";
        EXPECT_GT(place.height(), 0);
        // Where it does not fit, it scrolls, opened at its start.
        QScrollBar* bar = details->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->minimum());
    }
}

class PaddedPrompts : public ::testing::Test {
  protected:
    void SetUp() override { offscreenApplication(); }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = dynamic_cast<PromptDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->reject();
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    NativeApproval approval{std::nullopt, fixedDates()};
};

ApprovalDetails paddedRead(const std::string& padded) {
    ApprovalDetails details = plainDetails();
    details.operation = "github.list_repositories";
    details.project = padded;
    details.environment = padded;
    details.connection = padded;
    details.reason = padded;
    details.client =
        ClientIdentity::enrolled(*UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), padded, 1);
    ApprovalCredential credential;
    credential.provider = "GitHub";
    credential.verified = true;
    credential.accountLogin = padded;
    credential.accountID = "4242";
    credential.verifiedAt = fixedTime();
    credential.fingerprint = "ab12 cd34 ef56 7890";
    details.credential = credential;
    return details;
}

TEST_F(PaddedPrompts, TheApprovalShowsTheRealActionFirstAndEveryFactAndButtonInView) {
    for (const Padding& padding : paddings()) {
        SCOPED_TRACE(padding.name);
        std::optional<bool> answer;
        approval.present(paddedRead(padding.text), [&](bool approved) { answer = approved; });
        PromptDialog* dialog = waitForPrompt("quorvane.approval");
        ASSERT_NE(dialog, nullptr);
        expectEverythingInView(dialog, QStringLiteral("List repositories"),
                               {"Action", "Client", "Identification", "Your connection", "Project",
                                "Environment", "Account", "Credential", "Fingerprint"});
        // The broker's words on how the client is identified have a row of their own.
        EXPECT_EQ(dialog->findChild<FactLabel*>("fact:Identification")->fullText(),
                  "enrolled; known by the client credential it presented");
        button(dialog, "Deny")->click();
        ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer);
        ASSERT_TRUE(serveUntil([] { return visiblePrompts("quorvane.approval").empty(); }));
    }
}

TEST_F(PaddedPrompts, RunsApprovalShowsItsArgumentsEscapedAndEveryFactInView) {
    for (const Padding& padding : paddings()) {
        SCOPED_TRACE(padding.name);
        ApprovalDetails details = plainDetails();
        details.operation = "runtime.env.deliver";
        details.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
        details.reason = padding.text;
        details.disclosure = RuntimeInjectionDisclosure(
            "/usr/bin/" + padding.text, {"a\nb", padding.text, "tab\there", "\u202Eexe.txt"},
            "/home/me/" + padding.text, padding.text, padding.text, {"STRIPE_KEY"},
            {"STRIPE_KEY \u2014 " + padding.text}, false, kDigest);
        std::optional<bool> answer;
        approval.present(details, [&](bool approved) { answer = approved; });
        PromptDialog* dialog = waitForPrompt("quorvane.approval");
        ASSERT_NE(dialog, nullptr);
        expectEverythingInView(dialog, QStringLiteral("Start this command with 1 vault value"),
                               {"Action", "Command", "Working directory", "Project",
                                "Environment", "Client"});
        // What runs is what is shown: each argument quoted, its invisible characters
        // escaped rather than blanked.
        EXPECT_EQ(dialog->findChild<FactLabel*>("detail:[1]")->fullText(), "\"a\\nb\"");
        EXPECT_EQ(dialog->findChild<FactLabel*>("detail:[3]")->fullText(), "\"tab\\there\"");
        EXPECT_EQ(dialog->findChild<FactLabel*>("detail:[4]")->fullText(),
                  "\"\\u{202e}exe.txt\"");
        button(dialog, "Deny")->click();
        ASSERT_TRUE(serveUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(serveUntil([] { return visiblePrompts("quorvane.approval").empty(); }));
    }
}

TEST_F(PaddedPrompts, ThePassphrasePromptNamesTheActionFirstAndKeepsItsFieldInView) {
    PassphrasePrompt prompt(true);
    for (const Padding& padding : paddings()) {
        SCOPED_TRACE(padding.name);
        // The reason as the broker writes it: one fact a line, each line one bounded run;
        // the keyring adds its count of wrong passphrases after a blank line.
        const std::string reason =
            ownerPromptLines({"Approve List repositories",
                              "Project: " + padding.text, "Environment: " + padding.text,
                              "Account: GitHub \u00B7 " + padding.text + " (id 4242)",
                              "Credential: \u201Croad-org\u201D \u00B7 verified 2026-09-10 14:30 UTC",
                              "Fingerprint: ab12 cd34 ef56 7890"}) +
            "\n\n1 wrong passphrase was typed since Quorvane was last unlocked.";
        std::optional<platform::OwnerPrompt::Answer> answer;
        std::atomic<bool> done = false;
        std::thread asking([&] {
            answer = prompt.askPassphrase(reason);
            done = true;
        });
        PromptDialog* dialog = waitForPrompt("quorvane.passphrase");
        ASSERT_NE(dialog, nullptr);
        const auto rows = factRows(dialog);
        ASSERT_GE(rows.size(), 5u);
        // A false line of the name cannot stand as a row of its own.
        for (std::size_t index = 1; index < rows.size(); ++index) {
            EXPECT_FALSE(rows[index].value->fullText().startsWith("Action:"))
                << rows[index].value->fullText().toStdString();
        }
        // The reason's lines, then the code of the request the passphrase is for.
        std::vector<QString> labels(rows.size() - 1, QString());
        labels.push_back(QStringLiteral("Request code"));
        expectEverythingInView(dialog, QStringLiteral("Approve List repositories"), labels);
        auto* field = dialog->findChild<QWidget*>(QStringLiteral("passphrase"));
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(dialog->rect().contains(inDialog(field, dialog)));
        button(dialog, "Cancel")->click();
        serveUntil([&] { return done.load(); });
        asking.join();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->outcome, platform::OwnerPrompt::Outcome::cancelled);
        ASSERT_TRUE(serveUntil([] { return visiblePrompts("quorvane.passphrase").empty(); }));
    }
}

}  // namespace padded_prompts_tests
}  // namespace quorvane
