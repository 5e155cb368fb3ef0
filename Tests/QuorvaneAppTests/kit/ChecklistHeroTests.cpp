/*
 * Checks the setup checklist's hero on two levels. The free functions that pick a form from a size
 * and build counts, labels and bar widths are called directly with literal results. The widget is
 * then built through one helper at heights that lead to the standard, short and compact forms. Its
 * parts are found by object name or by accessible role and name, so renaming either breaks these
 * tests even when the picture stays the same.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1ChecklistHero.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace checklistherotests {

class ChecklistHero : public ::testing::Test {
  protected:
    // Qt cannot build a QWidget before a QApplication exists, so the application is asked for
    // ahead of each test body.
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// Collects the texts of the T descendants that show within root, in the order of the object tree,
// so a caller's expected list depends on that order. T needs a text() method, and root must not be
// null.
template <typename T>
std::vector<QString> visibleNames(QWidget* root) {
    std::vector<QString> names;
    for (T* child : root->findChildren<T*>()) {
        // Visibility is judged relative to root: a child hidden inside it is left out, while a
        // hidden ancestor above root makes no difference.
        if (child->isVisibleTo(root)) {
            names.push_back(child->text());
        }
    }
    return names;
}

// The only open step sits in the middle, so neither the first nor the last entry passes for the
// next one. The agent step is done with the status "Paired", so counting has to go by the flag and
// not by the word "Done".
std::vector<V1ChecklistStep> threeSteps() {
    return {
        {QStringLiteral("vault"), QStringLiteral("Create a vault"), QStringLiteral("Done"), true},
        {QStringLiteral("connect"), QStringLiteral("Connect a provider"),
         QStringLiteral("Not started"), false},
        {QStringLiteral("agent"), QStringLiteral("Pair an agent"), QStringLiteral("Paired"), true}};
}

TEST_F(ChecklistHero, TheHerosFormFollowsItsWidthAndHeight) {
    struct Case {
        qreal width, height;
        ChecklistHeroForm form;
    };
    // Each limit is tried from both sides: 359 and 360 for the width, 149 and 150 for the height,
    // then 199 and 200. Either side alone can force the compact form: 359 is too narrow even at
    // 400 high, and 149 too low even at 1000 wide.
    const Case cases[] = {
        {359, 400, ChecklistHeroForm::compact},  {360, 150, ChecklistHeroForm::standardShort},
        {1000, 149, ChecklistHeroForm::compact}, {600, 199, ChecklistHeroForm::standardShort},
        {600, 200, ChecklistHeroForm::standard},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checklistHeroForm(c.width, c.height), c.form) << c.width << " x " << c.height;
    }
    const ChecklistHeroMetrics compact = checklistHeroMetrics(ChecklistHeroForm::compact);
    EXPECT_EQ(compact.margins, QMarginsF(12, 12, 12, 12));
    EXPECT_TRUE(compact.denseButtons);
    const ChecklistHeroMetrics brief = checklistHeroMetrics(ChecklistHeroForm::standardShort);
    EXPECT_EQ(brief.margins, QMarginsF(16, 12, 16, 12));
    EXPECT_EQ(brief.summaryLines, 2);
    EXPECT_DOUBLE_EQ(brief.markEdge, 20);
    EXPECT_FALSE(brief.showsStatus);
    const ChecklistHeroMetrics roomy = checklistHeroMetrics(ChecklistHeroForm::standard);
    EXPECT_EQ(roomy.margins, QMarginsF(24, 20, 24, 20));
    // The line count is optional: the standard form carries none at all, which is not the same as
    // a count of 0.
    EXPECT_EQ(roomy.summaryLines, std::nullopt);
    EXPECT_DOUBLE_EQ(roomy.markEdge, 26);
    EXPECT_TRUE(roomy.showsEyebrow);
    EXPECT_FALSE(roomy.denseButtons);
}

TEST_F(ChecklistHero, TheHeroCountsItsDoneStepsAndNamesTheNextOne) {
    const std::vector<V1ChecklistStep> steps = threeSteps();
    EXPECT_EQ(completedSteps(steps), 2);
    EXPECT_EQ(checklistProgressText(2, 3), QStringLiteral("2 of 3 complete"));
    EXPECT_EQ(checklistProgressLabel(2, 3), QStringLiteral("2 of 3 setup steps complete"));
    EXPECT_DOUBLE_EQ(checklistProgressWidth(300, 2, 3), 200);
    // The width is not rounded to whole pixels: 100 * 2 / 3 stays 66.67.
    EXPECT_DOUBLE_EQ(checklistProgressWidth(100, 2, 3), 200.0 / 3);
    EXPECT_EQ(checklistNextStep(steps), QStringLiteral("Connect a provider"));
    EXPECT_EQ(checklistStepLabel(steps[1]), QStringLiteral("Connect a provider, Not started"));
    EXPECT_EQ(
        checklistCompactLabel(QStringLiteral("Finish setup"), 2, 3, QStringLiteral("Three steps.")),
        QStringLiteral("Finish setup. 2 of 3 complete. Three steps."));
    EXPECT_EQ(
        checklistStandardLabel(QStringLiteral("Finish setup"), QStringLiteral("Three steps.")),
        QStringLiteral("Finish setup. Three steps."));

    std::vector<V1ChecklistStep> allDone = steps;
    // Only the flag changes; the status text still reads "Not started", so the next step must be
    // chosen by the flag.
    allDone[1].done = true;
    EXPECT_EQ(checklistNextStep(allDone), QStringLiteral("Setup complete"));
    EXPECT_DOUBLE_EQ(checklistProgressWidth(300, 3, 3), 300);

    // With no steps nothing is left to do, so an empty list reads as complete. The bar still stays
    // at 0, where a plain 0 / 0 would give NaN and fail the comparison.
    EXPECT_EQ(checklistNextStep({}), QStringLiteral("Setup complete"));
    EXPECT_EQ(checklistProgressText(0, 0), QStringLiteral("0 of 0 complete"));
    EXPECT_DOUBLE_EQ(checklistProgressWidth(300, 0, 0), 0);
}

// Builds and shows a hero 640 wide, well above the 360 limit, so the height alone decides its
// form. An empty onContinue is handed on as an empty function, and that is how a test asks for a
// hero without a Continue button. The counters are optional and held by pointer, so they must
// outlive the hero.
std::unique_ptr<V1ChecklistHero> hero(std::vector<V1ChecklistStep> steps, qreal height,
                                      std::function<void()> onContinue, int* closes = nullptr,
                                      int* skips = nullptr, int* continues = nullptr) {
    auto made = std::make_unique<V1ChecklistHero>(
        QStringLiteral("get started"), QStringLiteral("Finish setting up Quorvane"),
        QStringLiteral("Three steps and your agents can work without seeing a secret."),
        std::move(steps), V1::Category::violet, height,
        [closes] {
            if (closes) {
                ++*closes;
            }
        },
        [skips] {
            if (skips) {
                ++*skips;
            }
        },
        onContinue ? std::function<void()>([continues, onContinue] {
            if (continues) {
                ++*continues;
            }
            onContinue();
        })
                   : std::function<void()>());
    // The size, the show and the pass through the event loop come before returning, because
    // callers read laid-out widths and positions straight away.
    made->resize(640, static_cast<int>(height));
    made->show();
    QCoreApplication::processEvents();
    return made;
}

TEST_F(ChecklistHero, TheStandardHeroShowsProgressMarksAndTheRightButtons) {
    int closes = 0, skips = 0, continues = 0;
    auto roomy = hero(
        threeSteps(), 240, [] {}, &closes, &skips, &continues);
    ASSERT_EQ(roomy->form(), ChecklistHeroForm::standard);
    EXPECT_EQ(roomy->findChild<QLabel*>(QStringLiteral("eyebrow"))->text(),
              QStringLiteral("GET STARTED"));
    EXPECT_EQ(roomy->findChild<QLabel*>(QStringLiteral("progress-text"))->text(),
              QStringLiteral("2 of 3 complete"));
    const QWidget* bar = roomy->findChild<QWidget*>(QStringLiteral("progress-bar"));
    // The fill is measured against the bar's width after layout, so the check holds whatever room
    // the layout gives the bar.
    EXPECT_DOUBLE_EQ(roomy->progressFillWidth(), bar->width() * 2.0 / 3.0);
    std::vector<QString> marks;
    for (const char* id : {"step-vault", "step-connect", "step-agent"}) {
        const QWidget* row = roomy->findChild<QWidget*>(QLatin1String(id));
        ASSERT_NE(row, nullptr) << id;
        // The search starts at the row, because the rows each have a child named "mark" and a
        // search from the hero would find just one of them.
        marks.push_back(
            row->findChild<QWidget*>(QStringLiteral("mark"))->property("symbol").toString());
        EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("mark"))->width(), 26);
    }
    EXPECT_EQ(marks,
              (std::vector<QString>{QStringLiteral("checkmark"), QStringLiteral("arrow.right"),
                                    QStringLiteral("checkmark")}));
    EXPECT_EQ(visibleNames<QLabel>(roomy->findChild<QWidget*>(QStringLiteral("step-agent"))),
              (std::vector<QString>{QStringLiteral("Pair an agent"), QStringLiteral("Paired")}));
    EXPECT_EQ(roomy->accessibleName(),
              QStringLiteral("Finish setting up Quorvane. Three steps and your agents can work "
                             "without seeing a secret."));
    EXPECT_NE(apptest::find(roomy.get(), QAccessible::Grouping,
                            QStringLiteral("2 of 3 setup steps complete")),
              nullptr);

    // With Continue: Continue and Skip in the row, the close symbol in the corner.
    QWidget* go = apptest::find(roomy.get(), QAccessible::Button, QStringLiteral("Continue"));
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->height(), 36);
    QWidget* corner =
        apptest::find(roomy.get(), QAccessible::Button, QStringLiteral("Close onboarding"));
    ASSERT_NE(corner, nullptr);
    // The button is 24 square and 8 from the top and right edges, so its left side is at 640 - 8 -
    // 24 = 608.
    EXPECT_EQ(corner->geometry(), QRect(640 - 8 - 24, 8, 24, 24));
    EXPECT_EQ(apptest::find(roomy.get(), QAccessible::Button, QStringLiteral("Close")), nullptr);
    apptest::click(go);
    apptest::click(corner);
    apptest::click(apptest::find(roomy.get(), QAccessible::Button, QStringLiteral("Skip")));
    // After one click on each button, a count of 1 apiece shows that no button runs another's
    // callback.
    EXPECT_EQ(continues, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(skips, 1);

    // Without Continue: Close takes its place and the corner stays empty.
    auto closing = hero(threeSteps(), 240, {}, &closes);
    QWidget* close = apptest::find(closing.get(), QAccessible::Button, QStringLiteral("Close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(apptest::find(closing.get(), QAccessible::Button, QStringLiteral("Close onboarding")),
              nullptr);
    apptest::click(close);
    // The counter is shared with the first hero, whose corner button already took it to 1.
    EXPECT_EQ(closes, 2);
}

TEST_F(ChecklistHero, TheShortHeroDropsEyebrowAndStatusButStillSpeaksTheStatus) {
    // 199 is one below the standard form's least height; the second hero, at 200, sits exactly on
    // it.
    auto brief = hero(threeSteps(), 199, [] {});
    ASSERT_EQ(brief->form(), ChecklistHeroForm::standardShort);
    // findChild also returns hidden children, so null means the label does not exist in this form,
    // not merely that it is hidden.
    EXPECT_EQ(brief->findChild<QLabel*>(QStringLiteral("eyebrow")), nullptr);
    EXPECT_EQ(brief->findChild<QWidget*>(QStringLiteral("step-status")), nullptr);
    EXPECT_EQ(brief->findChild<QWidget*>(QStringLiteral("mark"))->width(), 20);
    // The margins belong to the layout of the first widget inside the hero, not to the hero's own
    // layout. Another wrapper around the content would break this lookup.
    EXPECT_EQ(brief->layout()->itemAt(0)->widget()->layout()->contentsMargins(),
              QMargins(16, 12, 16, 12));
    EXPECT_EQ(apptest::find(brief.get(), QAccessible::Button, QStringLiteral("Continue"))->height(),
              26);
    // The status is no longer drawn, but the row's accessible name still joins title and status.
    EXPECT_NE(apptest::find(brief.get(), QAccessible::Grouping,
                            QStringLiteral("Connect a provider, Not started")),
              nullptr);

    auto full = hero(threeSteps(), 200, [] {});
    ASSERT_EQ(full->form(), ChecklistHeroForm::standard);
    EXPECT_EQ(full->layout()->itemAt(0)->widget()->layout()->contentsMargins(),
              QMargins(24, 20, 24, 20));
}

TEST_F(ChecklistHero, TheCompactHeroShowsTheNextStepAndItsButtons) {
    int closes = 0;
    auto compact = hero(threeSteps(), 140, {}, &closes);
    ASSERT_EQ(compact->form(), ChecklistHeroForm::compact);
    // The cast gives null both when the child is absent and when it is of another type, so the
    // assertion below covers both.
    auto* next =
        dynamic_cast<ClampedText*>(compact->findChild<QWidget*>(QStringLiteral("next-step")));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->text(), QStringLiteral("Connect a provider"));
    EXPECT_EQ(compact->accessibleName(),
              QStringLiteral("Finish setting up Quorvane. 2 of 3 complete. Three steps and your "
                             "agents can work without seeing a secret."));
    // Without Continue only Skip is in the row, and the close symbol stays in the header.
    EXPECT_EQ(apptest::find(compact.get(), QAccessible::Button, QStringLiteral("Continue")),
              nullptr);
    EXPECT_NE(apptest::find(compact.get(), QAccessible::Button, QStringLiteral("Skip")), nullptr);
    apptest::click(
        apptest::find(compact.get(), QAccessible::Button, QStringLiteral("Close onboarding")));
    EXPECT_EQ(closes, 1);

    auto finished = hero({}, 140, [] {});
    EXPECT_EQ(dynamic_cast<ClampedText*>(finished->findChild<QWidget*>(QStringLiteral("next-step")))
                  ->text(),
              QStringLiteral("Setup complete"));
    EXPECT_NE(apptest::find(finished.get(), QAccessible::Button, QStringLiteral("Continue")),
              nullptr);

    // Narrowed below 360, the standard hero turns compact; widened, it turns back.
    auto resized = hero(threeSteps(), 240, [] {});
    ASSERT_EQ(resized->form(), ChecklistHeroForm::standard);
    // The form is read right after the resize with no event processing between, so the hero has to
    // switch within the resize itself. Old rows that merely awaited deletion as its children would
    // still be found by the next lookup.
    resized->resize(359, 240);
    EXPECT_EQ(resized->form(), ChecklistHeroForm::compact);
    EXPECT_EQ(resized->findChild<QWidget*>(QStringLiteral("step-vault")), nullptr);
    resized->resize(360, 240);
    EXPECT_EQ(resized->form(), ChecklistHeroForm::standard);
}

TEST_F(ChecklistHero, AHeroWithNoStepsHasAnEmptyBar) {
    // A height of 240 gives the standard form, so the bar and its text exist although there are no
    // steps to count.
    auto empty = hero({}, 240, [] {});
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("progress-text"))->text(),
              QStringLiteral("0 of 0 complete"));
    EXPECT_DOUBLE_EQ(empty->progressFillWidth(), 0);
    EXPECT_EQ(empty->findChild<QWidget*>(QStringLiteral("mark")), nullptr);
}

}  // namespace checklistherotests
}  // namespace quorvane::kit
