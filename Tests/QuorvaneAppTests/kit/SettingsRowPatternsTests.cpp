/*
 * Builds settings row widgets from small literal data and checks what they show, what a screen
 * reader is given and what their callbacks do. Facts and actions go in as plain values and come
 * out as labels, buttons and accessible names, in which a button's title is joined with that of
 * its row or card. The form field works on a text the caller owns: it reads through one callback,
 * writes through another, and is told by refresh() when the text changed elsewhere. The grid's
 * column arithmetic is checked on static functions first, then on widgets laid out by it.
 */
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace settings_row_patterns_tests {

class SettingsRowPatternsTest : public ::testing::Test {
  protected:
    // Qt needs an application object before the first widget is built, so every test of the
    // fixture asks for the offscreen one here.
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// Reads the palette role in which a QLabel draws plain text, so a colour can be compared without
// painting the label.
QColor textColour(QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

TEST_F(SettingsRowPatternsTest, ABlankFactShowsItsReasonMutedAndReadsLabelThenReason) {
    // A value counts as blank by its content, not its length: spaces, a line break, a tab and the
    // empty string must all give way to the reason.
    for (const char* blank : {"   ", "\n", "\t", ""}) {
        SettingsFactRow row(SettingsFact("plan", "Plan", std::string(blank), "Not on a plan.",
                                         true));
        EXPECT_EQ(row.valueText()->text(), QStringLiteral("Not on a plan."));
        EXPECT_EQ(textColour(row.valueText()), V1::textMuted);
        // The reason stands in the monospaced face of the value it replaces.
        EXPECT_TRUE(QFontInfo(row.valueText()->font()).fixedPitch());
        // The name joins label and shown text with a comma, so the reason is read in the value's
        // place and the blank itself is not.
        EXPECT_EQ(row.accessibleName(), QStringLiteral("Plan, Not on a plan."));
    }
    // Outer spaces are trimmed from a value that has some content: seven characters go in and the
    // three of "Pro" are shown. The reason "None." must then stay out of sight.
    SettingsFactRow shown(SettingsFact("plan", "Plan", std::string("  Pro  "), "None."));
    EXPECT_EQ(shown.valueText()->text(), QStringLiteral("Pro"));
    EXPECT_EQ(textColour(shown.valueText()), V1::textSecondary);
    EXPECT_EQ(shown.valueText()->font().pixelSize(), 13);
    EXPECT_TRUE(shown.valueText()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(SettingsRowPatternsTest, AListDividesItsRowsAndDrawsNothingWhenEmpty) {
    // Builds a list of count facts with the ids f0, f1 and so on, each without an action. It
    // returns a pointer because a QObject can be neither copied nor moved.
    const auto list = [](int count) {
        std::vector<SettingsFactEntry> facts;
        for (int i = 0; i < count; ++i) {
            facts.push_back({SettingsFact("f" + std::to_string(i), "Label", "v", "r"), {}});
        }
        return std::make_unique<SettingsFactList>(std::move(facts));
    };
    EXPECT_EQ(list(0)->rows().size(), 0u);
    // Dividers stand between rows, not around them: one row has none and three rows have two.
    EXPECT_EQ(list(1)->dividerCount(), 0);
    const auto three = list(3);
    EXPECT_EQ(three->dividerCount(), 2);
    EXPECT_EQ(three->rows()[2]->objectName(), QStringLiteral("fact-f2"));
}

TEST_F(SettingsRowPatternsTest, AnUnavailableActionIsTextThatNothingCanTrigger) {
    int performed = 0;
    // The third member is the reason the action can't be used. Its presence is what turns the
    // button into text; the callback is still supplied, so the test can tell that it doesn't run.
    SettingsRowAction revoke{QStringLiteral("Revoke"), SettingsRowActionKind::destructive,
                             QStringLiteral("This computer's own session is revoked from another computer."),
                             [&] { ++performed; }};
    SettingsFactRow row(SettingsFact("mac", "This computer", std::string("Linked"), "r"), revoke);
    ASSERT_NE(row.action(), nullptr);
    EXPECT_EQ(row.action()->button(), nullptr);
    ASSERT_NE(row.action()->reasonLabel(), nullptr);
    // The name is built from the title, the words " is unavailable. " and the reason, so that the
    // label makes sense when read away from its row.
    EXPECT_EQ(row.action()->reasonLabel()->accessibleName(),
              QStringLiteral("Revoke is unavailable. This computer's own session is revoked from "
                             "another computer."));
    EXPECT_LE(row.action()->reasonLabel()->maximumWidth(), 220);
    EXPECT_EQ(row.action()->reasonLabel()->focusPolicy(), Qt::NoFocus);
    // findChildren searches the whole subtree, so a button nested deeper than the action widget
    // would be found too.
    for (QWidget* child : row.findChildren<QWidget*>()) {
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(child)) << child->objectName().toStdString();
    }
    // The test clicks nothing; a count above zero would mean that merely building the row ran the
    // callback.
    EXPECT_EQ(performed, 0);
}

TEST_F(SettingsRowPatternsTest, ButtonsOfOneTitleReadWithTheirRowAndRunTheirAction) {
    int performed = 0;
    // No reason is given, so this action does get a button. Both rows use the same action, and
    // either button raises the same counter.
    const SettingsRowAction revoke{QStringLiteral("Revoke"), SettingsRowActionKind::destructive,
                                   std::nullopt, [&] { ++performed; }};
    std::vector<SettingsFactEntry> facts;
    facts.push_back({SettingsFact("a", "Release script", "kqt_a", "r"), revoke});
    facts.push_back({SettingsFact("b", "Deploy bot", "kqt_b", "r"), revoke});
    SettingsFactList list(std::move(facts));
    list.resize(600, 300);
    list.show();
    // The visible title is "Revoke" on both rows, so a search by title alone would be ambiguous.
    // The accessible name adds the row's label, which is what tells the two apart.
    QWidget* first = apptest::find(&list, QAccessible::Button, QStringLiteral("Revoke, Release script"));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(apptest::find(&list, QAccessible::Button, QStringLiteral("Revoke, Deploy bot")),
              nullptr);
    apptest::click(first);
    EXPECT_EQ(performed, 1);
}

TEST_F(SettingsRowPatternsTest, ButtonLooksByKind) {
    // The look is a static function of the kind and a flag, so colours can be checked without a
    // widget. The flag changes the fill: accent to accentDim for primary, alpha 0.08 to 0.18 for
    // destructive.
    const auto primary = SettingsButton::look(SettingsRowActionKind::primary, false);
    EXPECT_EQ(primary.borderWidth, 0);
    EXPECT_EQ(primary.fill, V1::accent);
    EXPECT_EQ(SettingsButton::look(SettingsRowActionKind::primary, true).fill, V1::accentDim);
    const auto destructive = SettingsButton::look(SettingsRowActionKind::destructive, false);
    EXPECT_EQ(destructive.label, V1::danger);
    // QColor keeps its channels as integers, so the alpha is close to 0.08 rather than equal. The
    // tolerance is still tight: an alpha rounded to eight bits would be 20/255, about 0.078, and
    // fail.
    EXPECT_NEAR(destructive.fill.alphaF(), 0.08, 0.001);
    EXPECT_NEAR(SettingsButton::look(SettingsRowActionKind::destructive, true).fill.alphaF(), 0.18,
                0.001);
    EXPECT_EQ(destructive.borderWidth, 1);
    EXPECT_EQ(SettingsButton::look(SettingsRowActionKind::outline, false).fill.alpha(), 0);
    SettingsButton button(SettingsRowActionKind::outline, QStringLiteral("Open Security"));
    EXPECT_EQ(button.sizeHint().height(), 36);
}

TEST_F(SettingsRowPatternsTest, ACountedFieldKeepsItsLimitAndWritesTheCutTextBack) {
    QString owned;
    std::vector<QString> writes;
    // The callbacks capture owned by reference, so it is declared before the field and outlives
    // it. The field must read and write through them, since the test changes owned directly
    // further down.
    SettingsFormField field(QStringLiteral("Name"),
                            {[&] { return owned; },
                             [&](const QString& text) {
                                 owned = text;
                                 writes.push_back(text);
                             }},
                            10, QStringLiteral("Release script"), std::nullopt);
    field.show();
    ASSERT_NE(field.counterLabel(), nullptr);
    EXPECT_EQ(field.counterLabel()->text(), QStringLiteral("10 characters remaining"));
    EXPECT_EQ(field.lineEdit()->accessibleName(), QStringLiteral("Name"));
    EXPECT_EQ(field.lineEdit()->placeholderText(), QStringLiteral("Release script"));

    // Exactly the limit: ten characters are all kept, and the counter reaches 0 without anything
    // being cut.
    apptest::type(field.lineEdit(), QStringLiteral("abcdefghij"));
    EXPECT_EQ(owned, QStringLiteral("abcdefghij"));
    EXPECT_EQ(field.counterLabel()->text(), QStringLiteral("0 characters remaining"));
    EXPECT_EQ(field.counterLabel()->accessibleName(),
              QStringLiteral("0 characters remaining in Name"));
    // The counter warns at 0 remaining and is muted again at 7, as the end of the test shows.
    EXPECT_EQ(textColour(field.counterLabel()), V1::warning);
    // The eleventh character is dropped and the owner's text stays as it was; the first ten are
    // not shifted to make room.
    apptest::type(field.lineEdit(), QStringLiteral("k"));
    EXPECT_EQ(owned, QStringLiteral("abcdefghij"));

    // A paste of 25 characters keeps its first 10.
    field.lineEdit()->clear();
    // The whole text arrives in one step here, unlike typing, so the field sees 25 characters at
    // once. The line was cleared first because a full field has no room for new text.
    field.lineEdit()->insert(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"));
    EXPECT_EQ(owned, QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(field.lineEdit()->text(), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(field.counterLabel()->text(), QStringLiteral("0 characters remaining"));

    // A text set elsewhere that is too long is cut as well; one emoji with a modifier is one.
    owned = QStringLiteral("\U0001F44D\U0001F3FD") + QStringLiteral("123456789xyz");
    // refresh() both reads and corrects. The thumb with its skin tone counts as 1 and the rest as
    // 12, 13 in all, so x, y and z go. QString holds that emoji as 4 units, so a cut at ten units
    // would have left just six digits.
    field.refresh();
    EXPECT_EQ(owned, QStringLiteral("\U0001F44D\U0001F3FD") + QStringLiteral("123456789"));
    EXPECT_EQ(field.counterLabel()->text(), QStringLiteral("0 characters remaining"));
    owned = QStringLiteral("abc");
    // Within the limit nothing is cut, and the count is 10 - 3 = 7.
    field.refresh();
    EXPECT_EQ(field.counterLabel()->text(), QStringLiteral("7 characters remaining"));
    EXPECT_EQ(textColour(field.counterLabel()), V1::textMuted);
}

TEST_F(SettingsRowPatternsTest, AFieldWithoutALimitNeitherCountsNorCuts) {
    QString owned;
    SettingsFormField field(QStringLiteral("Note"),
                            {[&] { return owned; }, [&](const QString& text) { owned = text; }},
                            std::nullopt, QString(), QStringLiteral("Help."));
    // Without a limit the counter label is not created at all, so callers must allow for a null
    // pointer.
    EXPECT_EQ(field.counterLabel(), nullptr);
    field.lineEdit()->insert(QString(200, QLatin1Char('x')));
    EXPECT_EQ(owned.size(), 200);
    EXPECT_EQ(field.helpLabel()->text(), QStringLiteral("Help."));
}

TEST_F(SettingsRowPatternsTest, CardsHeaderAndInset) {
    // The two nullopts are the help text and the header action; each leaves its accessor null. The
    // content widget is made without a parent, and the card must become its parent, as checked
    // below, so that Qt deletes it with the card.
    SettingsCard plain(QStringLiteral("Your tokens"), std::nullopt, std::nullopt, false,
                       new QWidget);
    EXPECT_EQ(plain.helpLabel(), nullptr);
    EXPECT_EQ(plain.headerAction(), nullptr);
    EXPECT_FALSE(plain.isPadded());
    EXPECT_EQ(plain.content()->parentWidget(), &plain);
    SettingsCard helped(
        QStringLiteral("Devices"), QStringLiteral("Every computer linked to this account."),
        SettingsRowAction{QStringLiteral("Refresh"), SettingsRowActionKind::outline, std::nullopt,
                          [] {}},
        true, new QWidget);
    helped.show();
    EXPECT_TRUE(helped.isPadded());
    // A header button is named after its card in the way a row's button is named after its row.
    EXPECT_NE(apptest::find(&helped, QAccessible::Button, QStringLiteral("Refresh, Devices")),
              nullptr);
}

TEST_F(SettingsRowPatternsTest, TheEmptyStateReadsAsOneElementAndKeepsItsButton) {
    SettingsEmptyState state(
        QStringLiteral("No tokens yet"), QStringLiteral("Create one for a script."),
        SettingsRowAction{QStringLiteral("+ New token"), SettingsRowActionKind::primary,
                          std::nullopt, [] {}});
    state.resize(500, 200);
    state.show();
    // Title and detail are merged into one element, but the button must stay outside it, or a
    // screen reader could not reach it.
    EXPECT_NE(apptest::find(&state, QAccessible::Button, QStringLiteral("+ New token, No tokens yet")),
              nullptr);
    const auto dump = apptest::accessibilityDump(&state);
    // Looks for a piece of text inside the dump's lines, which may hold more than the name. The
    // quotes in the searched text make it match a whole quoted name, not part of a longer one.
    const auto has = [&](const std::string& line) {
        for (const std::string& entry : dump) {
            if (entry.find(line) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("\"No tokens yet, Create one for a script.\""));
}

TEST_F(SettingsRowPatternsTest, TheGridFitsColumnsBetweenItsMinimumAndFourHundredTwenty) {
    // With gaps of 12, three columns of 260 need 3 * 260 + 2 * 12 = 804, just over 800, so two
    // fit, each (800 - 12) / 2 = 394 wide.
    EXPECT_EQ(SettingsCardGrid::columns(800, 260), 2);
    EXPECT_EQ(SettingsCardGrid::columnWidth(800, 260), 394);
    // Three columns need 804 and four need 4 * 260 + 3 * 12 = 1076, so 1000 gives three.
    EXPECT_EQ(SettingsCardGrid::columns(1000, 260), 3);
    // Two columns of at least 400 fit, and sharing the width would give (1000 - 12) / 2 = 494; the
    // upper bound holds them at 420.
    EXPECT_EQ(SettingsCardGrid::columnWidth(1000, 400), 420);
    // There is at least one column, even where the width is below the minimum.
    EXPECT_EQ(SettingsCardGrid::columns(200, 260), 1);

    std::vector<QWidget*> cards;
    for (int i = 0; i < 5; ++i) {
        auto* card = new QWidget;
        // Heights run from 100 to 104, so the cards of a row differ and the tallest one can be
        // told. The fixed vertical policy keeps a card from being stretched to its row.
        card->setMinimumHeight(100 + i);
        card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        cards.push_back(card);
    }
    SettingsCardGrid grid(260, cards);
    // The height is asked for at the same width the grid then gets; another width could mean
    // another number of columns and rows.
    grid.resize(1000, grid.heightForWidth(1000));
    grid.show();
    EXPECT_EQ(cards[1]->geometry().left(), SettingsCardGrid::columnWidth(1000, 260) + 12);
    // Three columns put cards 0 to 2 in the first row, so card 3 opens the second at the left
    // edge. Its top is 102 + 12 = 114.
    EXPECT_EQ(cards[3]->geometry().left(), 0);
    // The second row starts 12 below the tallest card of the first.
    EXPECT_EQ(cards[3]->geometry().top(), cards[2]->geometry().height() + 12);
}

}  // namespace settings_row_patterns_tests
}  // namespace quorvane::kit
