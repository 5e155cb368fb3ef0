#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1OperationToggleRow.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

// The operation row the connect panel and the connected provider page share, driven as
// the owner drives it: what the row shows for each kind of operation, and what its switch
// lets through.
namespace quorvane::kit {
namespace operation_toggle_row_tests {

using approvaltest::offscreenApplication;

const std::string lockSentence =
    "Admin operations are never allowed by a toggle. Each one takes its own approval on this "
    "computer.";

ConnectorOperationRow row(CatalogTrustClass trust, bool mutation, bool locked) {
    return ConnectorOperationRow{Operation::githubRateLimit,
                                 "Read rate limit",
                                 "Reads the token's remaining request budget.",
                                 std::nullopt,
                                 mutation,
                                 trust,
                                 false,
                                 locked};
}

std::vector<std::pair<QString, QColor>> chips(const QWidget& root) {
    std::vector<std::pair<QString, QColor>> found;
    // The chips have no meta-object of their own, so they are told apart by their type.
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        if (const auto* chip = dynamic_cast<const Chip*>(child)) {
            found.emplace_back(chip->text(), chip->tint());
        }
    }
    return found;
}

TEST(OperationToggleRow, EachKindOfOperationShowsItsChipsDetailAndLock) {
    offscreenApplication();
    struct Case {
        const char* name;
        CatalogTrustClass trust;
        bool mutation;
        bool locked;
        bool showsDetail;
        std::vector<std::pair<QString, QColor>> chips;
    };
    const std::vector<Case> cases = {
        {"ordinary read", CatalogTrustClass::ordinary, false, false, false, {}},
        {"billing change",
         CatalogTrustClass::billing,
         true,
         false,
         true,
         {{"Billing data", V1::warning}, {"Changes a resource", V1::warning}}},
        {"production change",
         CatalogTrustClass::productionAffecting,
         true,
         false,
         false,
         {{"Production-affecting", V1::danger}, {"Changes a resource", V1::warning}}},
        {"admin", CatalogTrustClass::admin, false, true, true, {{"Admin", V1::danger}}},
    };
    for (const Case& each : cases) {
        V1OperationToggleRow shown(row(each.trust, each.mutation, each.locked), false, true,
                                   each.showsDetail, {});
        EXPECT_EQ(chips(shown), each.chips) << each.name;
        // Exactly one of the help button and the detail line carries the detail.
        const auto helps = shown.findChildren<ContextHelp*>();
        EXPECT_EQ(helps.size(), each.showsDetail ? 0 : 1) << each.name;
        ASSERT_EQ(shown.detailLine() != nullptr, each.showsDetail) << each.name;
        if (each.showsDetail) {
            EXPECT_EQ(shown.detailLine()->text(), "Reads the token's remaining request budget.");
        }
        ASSERT_EQ(shown.lockLine() != nullptr, each.locked) << each.name;
        EXPECT_EQ(shown.toggle()->accessibleName(), "Allow Read rate limit") << each.name;
        if (each.locked) {
            EXPECT_EQ(shown.lockLine()->text().toStdString(), lockSentence);
            // Editable from the caller's side, the locked row still cannot be switched, and
            // its hint is the lock sentence rather than the detail.
            EXPECT_FALSE(shown.toggle()->isEnabled());
            EXPECT_EQ(shown.toggle()->accessibleDescription().toStdString(), lockSentence);
        } else {
            EXPECT_TRUE(shown.toggle()->isEnabled()) << each.name;
            EXPECT_EQ(shown.toggle()->accessibleDescription(),
                      "Reads the token's remaining request budget.");
        }
    }
}

// In a narrow panel the chips go to a second line: the verb label and both chips keep
// their whole texts, and the switch stays at the trailing edge.
TEST(OperationToggleRow, ANarrowRowWrapsItsChipsInsteadOfCuttingTexts) {
    offscreenApplication();
    ConnectorOperationRow made = row(CatalogTrustClass::productionAffecting, true, false);
    made.verbLabel = "Create an environment variable";
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shown = new V1OperationToggleRow(made, false, true, false, {}, &holder);
    layout->addWidget(shown);
    layout->addStretch(1);
    holder.resize(330, 200);
    holder.show();
    QApplication::processEvents();
    std::vector<QWidget*> parts;
    for (QWidget* child : shown->findChildren<QWidget*>()) {
        if (dynamic_cast<Chip*>(child) != nullptr ||
            child->objectName() == QStringLiteral("operation-verb")) {
            parts.push_back(child);
        }
    }
    ASSERT_EQ(parts.size(), 3u);
    for (QWidget* part : parts) {
        EXPECT_GE(part->width(), part->sizeHint().width()) << part->objectName().toStdString();
        EXPECT_LE(part->mapTo(shown, QPoint(part->width(), 0)).x(),
                  shown->toggle()->mapTo(shown, QPoint(0, 0)).x());
    }
    // The chips sit under the verb label, whose line holds it and its help button.
    EXPECT_GT(parts[1]->mapTo(shown, QPoint(0, 0)).y(), parts[0]->mapTo(shown, QPoint(0, 0)).y());
    EXPECT_EQ(shown->toggle()->mapTo(shown, QPoint(shown->toggle()->width(), 0)).x(), shown->width());
}

TEST(OperationToggleRow, TheSwitchWritesThroughAndADisabledOneKeepsItsValue) {
    offscreenApplication();
    std::vector<bool> written;
    V1OperationToggleRow editable(row(CatalogTrustClass::ordinary, false, false), false, true,
                                  false, [&](bool on) { written.push_back(on); });
    editable.resize(420, 60);
    editable.show();
    // A switch, not a check box: the small capsule the panel draws.
    EXPECT_EQ(dynamic_cast<QCheckBox*>(static_cast<QAbstractButton*>(editable.toggle())), nullptr);
    EXPECT_EQ(editable.toggle()->size(), QSize(V1Switch::trackWidth, V1Switch::trackHeight));
    apptest::click(editable.toggle());
    EXPECT_EQ(written, std::vector<bool>{true});
    EXPECT_TRUE(editable.toggle()->isChecked());
    apptest::press(editable.toggle(), Qt::Key_Space);
    EXPECT_EQ(written, (std::vector<bool>{true, false}));

    // The knob sits at the trailing end while on and the capsule takes the accent.
    V1Switch on;
    on.setChecked(true);
    QImage picture(on.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    on.render(&picture);
    EXPECT_EQ(picture.pixelColor(5, V1Switch::trackHeight / 2).rgb(), QColor(V1::accent).rgb());
    EXPECT_EQ(picture.pixelColor(V1Switch::trackWidth - 9, V1Switch::trackHeight / 2).rgb(),
              QColor(V1::onAccent).rgb());

    // Without a binding the caller passes not editable: the stored value still shows.
    V1OperationToggleRow frozen(row(CatalogTrustClass::ordinary, false, false), true, false,
                                false, [&](bool on) { written.push_back(on); });
    frozen.show();
    EXPECT_FALSE(frozen.toggle()->isEnabled());
    EXPECT_TRUE(frozen.toggle()->isChecked());
    apptest::click(frozen.toggle());
    EXPECT_EQ(written.size(), 2u);
    EXPECT_TRUE(frozen.toggle()->isChecked());
}

}  // namespace operation_toggle_row_tests
}  // namespace quorvane::kit
