#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/pages/projects/FlowChips.hpp"
#include "QuorvaneWindow/pages/projects/ProjectCard.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace project_card_tests {

using testing::FixtureWriter;

// The projects of the workspace document, as the projects page projects them.
std::vector<ProjectSummary> workspaceProjects() {
    ::quorvane::testing::TemporaryDirectory directory;
    FixtureWriter::write(FixtureWriter::Scenario::workspace, directory.path(),
                         Date(std::chrono::seconds(1'800'000'000)));
    return ProjectsLandingProjection(MetadataStore(directory.path()).load()).projects();
}

EnvironmentSummary environment(std::uint8_t n, std::string name, bool production,
                               std::int64_t bindings) {
    const platform::UUID id(
        platform::UUID::ByteArray{0x20, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
    return EnvironmentSummary(id, platform::UUID(), std::move(name), EnvironmentKind::cloud,
                              std::nullopt, production, bindings, {}, 0, 0);
}

QImage painted(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// `top` at its own opacity over the opaque `base`, as a 1-point border over the card.
void expectOver(const QColor& seen, const QColor& base, const QColor& top) {
    const qreal alpha = top.alphaF();
    const auto channel = [&](qreal under, qreal over) {
        return under * (1 - alpha) + over * alpha;
    };
    EXPECT_NEAR(seen.redF(), channel(base.redF(), top.redF()), 1.5 / 255);
    EXPECT_NEAR(seen.greenF(), channel(base.greenF(), top.greenF()), 1.5 / 255);
    EXPECT_NEAR(seen.blueF(), channel(base.blueF(), top.blueF()), 1.5 / 255);
}

class ProjectCards : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

TEST_F(ProjectCards, EveryWorkspaceProjectIsOneButtonThatOpensItsOverview) {
    const std::vector<ProjectSummary> projects = workspaceProjects();
    ASSERT_FALSE(projects.empty());
    QWidget grid;
    auto* column = new QVBoxLayout(&grid);
    std::vector<std::string> opened;
    for (const ProjectSummary& summary : projects) {
        column->addWidget(
            new ProjectCard(summary, [&opened, name = summary.name] { opened.push_back(name); }));
    }
    grid.resize(420, 700);
    grid.show();

    std::vector<std::string> expected{"Client"};
    for (const ProjectSummary& summary : projects) {
        const ProjectCardContent content = ProjectCardContent::of(summary);
        expected.push_back("  Button \"" + content.accessibilityLabel +
                           "\" - Opens this project's overview");
        // Every workspace project has a production environment.
        EXPECT_TRUE(content.accessibilityLabel.ends_with(" Has a production environment."));
    }
    EXPECT_EQ(apptest::accessibilityDump(&grid), expected);

    QApplication::setActiveWindow(&grid);
    auto* first = static_cast<ProjectCard*>(column->itemAt(0)->widget());
    EXPECT_GE(first->height(), 132);
    apptest::click(first);
    // The keyboard opens a card as it does any button.
    auto* second = static_cast<ProjectCard*>(column->itemAt(1)->widget());
    second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(opened, (std::vector<std::string>{projects[0].name, projects[1].name}));

    // A production project's border is the danger colour at 35 %.
    QColor danger = kit::V::danger;
    danger.setAlphaF(0.35f);
    expectOver(painted(*first).pixelColor(first->width() / 2, 0), kit::V::panel, danger);
}

TEST_F(ProjectCards, ChipsFillColumnsOfTheGridAndAreReadByTheirSentences) {
    ProjectSummary summary;
    summary.name = "Shop";
    summary.environments = {environment(1, "Dev", false, 1), environment(2, "Staging", false, 2),
                            environment(3, "Prod", true, 0), environment(4, "Preview", false, 1)};
    summary.bindingCount = 4;
    FlowChips chips(ProjectCardContent::of(summary).environments);
    chips.resize(300, chips.heightForWidth(300));
    chips.show();

    EXPECT_EQ(apptest::accessibilityDump(&chips),
              (std::vector<std::string>{"Grouping \"Environments\"",
                                        "  Grouping \"Dev, cloud, 1 binding\"",
                                        "  Grouping \"Staging, cloud, 2 bindings\"",
                                        "  Grouping \"Prod, cloud, production, 0 bindings\"",
                                        "  Grouping \"Preview, cloud, 1 binding\""}));
    EXPECT_EQ(chips.chips()[0]->text(), QStringLiteral("Dev \u00B7 1"));
    EXPECT_EQ(chips.chips()[2]->tint(), kit::V::danger);
    EXPECT_EQ(chips.chips()[0]->tint(), kit::V::neutral);

    // At 300 points three 96-point columns fit (3 × 96 + 2 × 4 = 296); each widens to
    // 97.33, and the fourth chip starts the second row, 4 points below the first.
    const int height = chips.chips()[0]->height();
    EXPECT_EQ(chips.chips()[0]->pos(), QPoint(0, 0));
    EXPECT_EQ(chips.chips()[1]->pos(), QPoint(101, 0));
    EXPECT_EQ(chips.chips()[2]->pos(), QPoint(203, 0));
    EXPECT_EQ(chips.chips()[3]->pos(), QPoint(0, height + 4));
    EXPECT_EQ(chips.heightForWidth(300), 2 * height + 4);
    // Narrower than two columns, every chip has a row of its own, never wider than it.
    EXPECT_EQ(chips.heightForWidth(150), 4 * height + 3 * 4);
    chips.resize(60, chips.heightForWidth(60));
    EXPECT_LE(chips.chips()[1]->width(), 60);
}

// A chip wider than one column takes the columns it needs, whole, while the line has them:
// it is shortened only where no line could hold it.
TEST_F(ProjectCards, AWideChipTakesTheColumnsItNeedsRatherThanBeingCut) {
    ProjectSummary summary;
    summary.name = "Shop";
    summary.environments = {environment(1, "Staging for the mobile release", false, 1),
                            environment(2, "Dev", false, 2), environment(3, "QA", false, 0)};
    FlowChips chips(ProjectCardContent::of(summary).environments);
    chips.resize(300, chips.heightForWidth(300));
    chips.show();
    kit::Chip* wide = chips.chips()[0];
    ASSERT_GT(wide->sizeHint().width(), 97);
    ASSERT_LE(wide->sizeHint().width(), 300);
    EXPECT_EQ(wide->width(), wide->sizeHint().width());
    // It spans whole columns, so the next chip starts at a column's edge on the same line.
    const int columns = wide->sizeHint().width() <= 2 * 97 + 4 ? 2 : 3;
    if (columns == 2) {
        EXPECT_EQ(chips.chips()[1]->pos(), QPoint(203, 0));
    } else {
        EXPECT_EQ(chips.chips()[1]->pos().x(), 0);
        EXPECT_GT(chips.chips()[1]->pos().y(), 0);
    }
    // Narrower than the chip, the line is all it gets.
    chips.resize(120, chips.heightForWidth(120));
    EXPECT_LE(wide->width(), 120);
}

TEST_F(ProjectCards, AProjectWithoutFolderOrEnvironmentSaysSo) {
    ProjectSummary bare;
    bare.name = "Scratch";
    ProjectCard card(bare, {});
    card.resize(360, 132);
    card.show();
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("folder"))->text(),
              QStringLiteral("No local folder"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("no-environment"))->text(),
              QStringLiteral("No environment yet"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("Needs an environment"));
    EXPECT_EQ(card.environments(), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("providers")), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("production")), nullptr);
    EXPECT_EQ(card.accessibleName(),
              QStringLiteral("Scratch, No local folder, Needs an environment."));
    // Without production the border is the hairline.
    expectOver(painted(card).pixelColor(card.width() / 2, 0), kit::V::panel, kit::V::hairline);
}

}  // namespace project_card_tests
}  // namespace quorvane::pages
