/*
 * Checks how one vault row widget is bound, drawn and rebound. A fixture writes a metadata store
 * to a temporary directory, loads a model from it and builds a projection, from which a test picks
 * a row by its label. The test hands that row to a view through setRow and then reads buttons,
 * accessible text or rendered pixels. The load has to finish before the projection is built, and
 * the view has to be destroyed before the fixture, since it is built on the fixture's model.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPoint>

#include <chrono>
#include <memory>
#include <string>

#include "QuorvaneWindow/pages/vault/VaultItemRowView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace vault_item_row_view_tests {

using testing::FixtureWriter;
using Kind = VaultItemRowContent::ActionKind;

// A row of the workspace fixture over a loaded model, shown on its own.
struct RowWorld {
    ::quorvane::testing::TemporaryDirectory directory;
    // Declared after the directory, so the model is destroyed while the files it was loaded from
    // still exist.
    std::unique_ptr<WorkspaceModel> model;
    std::shared_ptr<const VaultLandingProjection> projection;

    RowWorld() {
        approvaltest::offscreenApplication();
        // The fixture is written before the store is opened on the same path, so the first refresh
        // finds these items. The fixed date keeps the data the same on every run.
        FixtureWriter::write(FixtureWriter::Scenario::workspace, directory / "metadata",
                             Date(std::chrono::seconds(1'800'000'000)));
        model = std::make_unique<WorkspaceModel>(
            std::make_shared<MetadataStore>(directory / "metadata"), false, WorkspaceServices{});
        bool loaded = false;
        // The refresh reports back through its callback, so the constructor keeps waiting until
        // the flag flips. A projection built earlier would lack the fixture's rows and every
        // lookup by label would fail.
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        projection = std::make_shared<const VaultLandingProjection>(model->state());
    }

    // Returns a copy, so a test can change a field such as deletionPending without touching the
    // shared projection. An unknown label records a failure and yields a default row; the test
    // itself carries on.
    VaultItemRow row(const std::string& label) const {
        for (const VaultItemRow& row : projection->rows()) {
            if (row.label() == label) {
                return row;
            }
        }
        ADD_FAILURE() << "no row " << label;
        return {};
    }

    ~RowWorld() {
        // Objects released with deleteLater are normally destroyed only when an event loop gets to
        // them, and none runs after the test body. Flushing them here destroys them while the
        // model still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model.reset();
    }
};

TEST(VaultItemRowView, APendingDeletionDisablesRevealCopyAndMoveAndShowsItsWarning) {
    RowWorld world;
    VaultItemRow row = world.row("Router admin");
    // Only the local copy is marked. The projection passed to setRow still holds the row without
    // the mark, so what the view shows must come from the row argument.
    row.deletionPending = true;
    VaultItemRowView view(*world.model, {});
    view.setRow(row, world.projection, false, false, false);
    view.resize(1100, VaultItemRowView::wideHeight);
    view.show();
    for (const auto& [kind, enabled] :
         std::vector<std::pair<Kind, bool>>{{Kind::reveal, false},
                                            {Kind::copy, false},
                                            {Kind::details, true},
                                            {Kind::move, false},
                                            {Kind::edit, true},
                                            {Kind::remove, true}}) {
        // Asserted because the next line dereferences the button. The kind is printed as its
        // integer value, which tells which of the six entries failed.
        ASSERT_NE(view.button(kind), nullptr) << static_cast<int>(kind);
        EXPECT_EQ(view.button(kind)->isEnabled(), enabled) << static_cast<int>(kind);
    }
    auto* warning = view.findChild<QLabel*>(QStringLiteral("deletion-warning"));
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible());
    // indexOf gives -1 when the text is absent, so the check passes wherever the phrase stands in
    // the accessible name.
    EXPECT_NE(view.accessibleName().indexOf(
                  QStringLiteral("deletion pending, reveal and copy unavailable")),
              -1);

    // The deletion finished elsewhere and the row is handed back without it: everything is
    // offered again and the warning goes.
    row.deletionPending = false;
    // The same view is bound again, and the warning pointer found earlier is read afterwards. The
    // label therefore has to outlive a rebinding and be hidden, not deleted.
    view.setRow(row, world.projection, false, false, false);
    EXPECT_TRUE(view.button(Kind::reveal)->isEnabled());
    EXPECT_TRUE(view.button(Kind::move)->isEnabled());
    EXPECT_FALSE(warning->isVisible());
}

// The list hands its rows back on every change of the document and the countdown ticks
// twice a second; the button that holds the keyboard focus must survive both.
TEST(VaultItemRowView, RebindingKeepsTheFocusedButtonAndSwitchingLayoutKeepsTheSixActions) {
    RowWorld world;
    const VaultItemRow row = world.row("Stripe live key");
    VaultItemRowView view(*world.model, {});
    view.setRow(row, world.projection, false, false, true);
    view.resize(1100, VaultItemRowView::wideHeight);
    view.show();
    view.activateWindow();
    QAbstractButton* copy = view.button(Kind::copy);
    ASSERT_NE(copy, nullptr);
    copy->setFocus(Qt::TabFocusReason);
    // A widget has keyboard focus only once its window is active, and activation can arrive as a
    // later event. Without this wait the focus check after rebinding could fail for the wrong
    // reason.
    ASSERT_TRUE(apptest::waitUntil([&] { return copy->hasFocus(); }));
    // Same row, but the second flag goes from false to true; content().selected below must follow
    // it.
    view.setRow(row, world.projection, false, true, true);
    // Compares addresses: a new button with the same look would fail here, and it would have lost
    // the focus as well.
    EXPECT_EQ(view.button(Kind::copy), copy);
    EXPECT_TRUE(copy->hasFocus());
    EXPECT_TRUE(view.content().selected);

    view.setRow(row, world.projection, true, true, false);
    view.resize(600, VaultItemRowView::compactHeight);
    // Lets pending layout work run, so that the positions read in the loop belong to the 600-wide
    // row.
    QCoreApplication::processEvents();
    for (Kind kind : {Kind::reveal, Kind::copy, Kind::details, Kind::move, Kind::edit, Kind::remove}) {
        QAbstractButton* button = view.button(kind);
        ASSERT_NE(button, nullptr) << static_cast<int>(kind);
        EXPECT_TRUE(button->isVisible()) << static_cast<int>(kind);
        // Maps the point just past the button's right edge into the row. With the row 600 wide, a
        // button at x 560 and 40 wide gives 600 and passes; one more pixel fails.
        EXPECT_LE(button->mapTo(&view, QPoint(button->width(), 0)).x(), view.width())
            << "fits the compact row";
        EXPECT_FALSE(button->accessibleName().isEmpty());
    }
    EXPECT_FALSE(view.showsDivider());
}

// A list lends a row that scrolled away to the next item: the row draws its name, filing
// line, chips and count itself, and must draw the new item's, never what it drew before.
TEST(VaultItemRowView, ALentRowDrawsTheItemItShowsNow) {
    RowWorld world;
    const VaultItemRow stripe = world.row("Stripe live key");
    const VaultItemRow router = world.row("Router admin");
    VaultItemRowView view(*world.model, {});
    view.resize(1100, VaultItemRowView::wideHeight);
    view.setRow(stripe, world.projection, false, false, true);
    view.show();
    QCoreApplication::processEvents();
    // Runs pending events first, so an update still queued is included, then renders the row off
    // screen. QImage compares by pixels, so two results are equal only if the row looks the same.
    const auto drawn = [&] {
        QCoreApplication::processEvents();
        return view.grab().toImage();
    };
    const QImage first = drawn();

    // Size and flags stay as they were, so a difference in the picture can come only from the
    // item.
    view.setRow(router, world.projection, false, false, true);
    const QImage lent = drawn();
    EXPECT_NE(lent, first);
    EXPECT_NE(view.accessibleName().indexOf(QStringLiteral("Router admin")), -1);
    // Compares the button with the row's own content, so the test need not know whether this item
    // offers reveal at all.
    EXPECT_EQ(view.button(Kind::reveal)->isVisible(),
              view.content().action(Kind::reveal) != nullptr);

    // Going back to the first item catches anything the second one left behind in the view.
    view.setRow(stripe, world.projection, false, false, true);
    EXPECT_EQ(drawn(), first) << "the row draws the same item the same way again";

    // The filing line is cut for the width the row has each time it is drawn.
    view.resize(760, VaultItemRowView::wideHeight);
    (void)drawn();
    // The drawing at 760 was made only for its side effect and its image dropped. If the text cut
    // for that width were kept, the picture at 1100 would no longer match the first.
    view.resize(1100, VaultItemRowView::wideHeight);
    EXPECT_EQ(drawn(), first);
}

}  // namespace vault_item_row_view_tests
}  // namespace quorvane::pages
