#include "QuorvaneWindow/kit/LazyColumn.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/KeyedRows.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace lazy_column_tests {

using approvaltest::offscreenApplication;

std::vector<std::string> ids(int count, const std::string& prefix = "item-") {
    std::vector<std::string> made;
    for (int index = 0; index < count; ++index) {
        made.push_back(prefix + std::to_string(index));
    }
    return made;
}

// Retired rows are deleted by the event loop; this lets it do so now.
void deleteRetired() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A column 400 high of rows 40 high: ten rows in view, four built beyond each edge.
class LazyColumnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        column.resize(320, 400);
        column.setOverscan(4);
        column.setRowFactory(
            [this](const std::string& key) {
                ++made;
                auto* row = new QLineEdit();
                row->setObjectName(QString::fromStdString(key));
                return row;
            },
            [](QWidget* row, const std::string& key, int index) {
                static_cast<QLineEdit*>(row)->setPlaceholderText(
                    QString::fromStdString(key + " at " + std::to_string(index)));
            });
        column.show();
        QCoreApplication::processEvents();
    }

    std::vector<int> builtIndices() const {
        std::vector<int> indices;
        for (const auto& key : column.keys()) {
            if (column.rowWidget(key) != nullptr) {
                indices.push_back(column.indexOf(key));
            }
        }
        return indices;
    }

    // The application comes before the first widget.
    QApplication& application = offscreenApplication();
    LazyColumn column{40};
    int made = 0;
};

TEST_F(LazyColumnTest, AThousandRowsBuildOnlyThoseNearTheViewport) {
    column.setKeys(ids(1000));
    // The scroll bar that appears narrows the viewport, and the rows with it.
    QCoreApplication::processEvents();
    deleteRetired();

    // Rows 0..9 are in view, 10..13 the overscan below; nothing above the first.
    std::vector<int> expected(14);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(builtIndices(), expected);
    EXPECT_EQ(made, 14);
    EXPECT_EQ(column.verticalScrollBar()->maximum(), 1000 * 40 - 400);
    EXPECT_EQ(column.viewport()->findChildren<QLineEdit*>().size(), 14);
    ASSERT_TRUE(column.verticalScrollBar()->isVisible());
    EXPECT_LT(column.viewport()->width(), 320);
    EXPECT_EQ(column.rowWidget("item-3")->geometry(),
              QRect(0, 120, column.viewport()->width(), 40));

    // Scrolled to row 500: rows 496..513 exist and the first ones are gone.
    column.verticalScrollBar()->setValue(500 * 40);
    deleteRetired();
    expected.resize(18);
    std::iota(expected.begin(), expected.end(), 496);
    EXPECT_EQ(builtIndices(), expected);
    EXPECT_EQ(column.rowWidget("item-0"), nullptr);
    EXPECT_EQ(column.rowWidget("item-500")->geometry().top(), 0);
    EXPECT_EQ(column.viewport()->findChildren<QLineEdit*>().size(), 18);

    // To the end: the last row sits at the bottom edge.
    column.scrollToRow(999);
    deleteRetired();
    EXPECT_EQ(column.rowWidget("item-999")->geometry().bottom(), 399);
    EXPECT_EQ(builtIndices().back(), 999);
    EXPECT_LE(column.builtRowCount(), 18U);

    // A taller column builds further rows near the new viewport, as wide as it is.
    column.scrollToRow(0);
    column.resize(200, 800);
    QCoreApplication::processEvents();
    deleteRetired();
    expected.resize(24);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(builtIndices(), expected);
    EXPECT_EQ(column.rowWidget("item-19")->geometry(),
              QRect(0, 760, column.viewport()->width(), 40));
}

TEST_F(LazyColumnTest, AReloadKeepsTheWidgetOfEveryRowWhoseIdSurvives) {
    column.setKeys(ids(1000));
    QWidget* kept = column.rowWidget("item-5");
    QWidget* removed = column.rowWidget("item-4");
    static_cast<QLineEdit*>(kept)->setText("typed by the owner");

    // item-4 leaves, a new id comes first, the rest move down by one... and item-5 with them.
    auto reloaded = ids(1000);
    reloaded.erase(reloaded.begin() + 4);
    reloaded.insert(reloaded.begin(), "new-item");
    column.setKeys(reloaded);
    deleteRetired();

    EXPECT_EQ(column.rowWidget("item-5"), kept);
    EXPECT_EQ(static_cast<QLineEdit*>(kept)->text(), "typed by the owner");
    EXPECT_EQ(static_cast<QLineEdit*>(kept)->placeholderText(), "item-5 at 5");
    EXPECT_EQ(kept->geometry().top(), 5 * 40);
    EXPECT_EQ(column.rowWidget("item-4"), nullptr);
    EXPECT_FALSE(column.viewport()->findChildren<QLineEdit*>().contains(removed));
    ASSERT_NE(column.rowWidget("new-item"), nullptr);
    EXPECT_EQ(column.rowWidget("new-item")->geometry().top(), 0);
}

// An owner whose rows changed what they show under the same ids has the built rows shown
// again in their own widgets, none made, none moved.
TEST_F(LazyColumnTest, RefreshingShowsTheBuiltRowsAgainInTheirWidgets) {
    std::string suffix = " at";
    column.setRowFactory(
        [](const std::string&) { return new QLineEdit(); },
        [&suffix](QWidget* row, const std::string& key, int index) {
            static_cast<QLineEdit*>(row)->setPlaceholderText(
                QString::fromStdString(key + suffix + " " + std::to_string(index)));
        });
    column.setKeys(ids(1000));
    column.verticalScrollBar()->setValue(100 * 40);
    QWidget* shown = column.rowWidget("item-103");
    ASSERT_NE(shown, nullptr);
    const std::size_t built = column.builtRowCount();

    suffix = " now at";
    column.refreshRows();
    EXPECT_EQ(column.rowWidget("item-103"), shown);
    EXPECT_EQ(static_cast<QLineEdit*>(shown)->placeholderText(), "item-103 now at 103");
    EXPECT_EQ(shown->geometry().top(), 3 * 40);
    EXPECT_EQ(column.builtRowCount(), built);
    for (const auto& key : column.keys()) {
        if (QWidget* row = column.rowWidget(key)) {
            EXPECT_TRUE(static_cast<QLineEdit*>(row)->placeholderText().contains(" now at "))
                << key;
        }
    }
}

TEST_F(LazyColumnTest, TheFocusedRowOutlivesScrollingAway) {
    column.setKeys(ids(1000));
    QWidget* focused = column.rowWidget("item-2");
    column.activateWindow();
    focused->setFocus();
    ASSERT_TRUE(approvaltest::serveUntil([&] { return focused->hasFocus(); }));

    column.verticalScrollBar()->setValue(600 * 40);
    deleteRetired();
    EXPECT_EQ(column.rowWidget("item-2"), focused);
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_EQ(column.rowWidget("item-3"), nullptr);
}

// A recycling column shows the rows that come near in the widgets of those that left,
// each updated with its own id and place, and a reload lets the spare widgets go.
TEST_F(LazyColumnTest, RecyclingShowsNewRowsInTheWidgetsOfThoseThatScrolledAway) {
    column.setRecyclesRows(true);
    column.setKeys(ids(1000));
    QCoreApplication::processEvents();
    deleteRetired();
    ASSERT_EQ(made, 14);

    const auto shownRows = [this] {
        std::vector<QLineEdit*> shown;
        for (QLineEdit* row : column.viewport()->findChildren<QLineEdit*>()) {
            if (row->isVisible()) {
                shown.push_back(row);
            }
        }
        return shown;
    };
    // Rows 496..513 take the fourteen widgets of rows 0..13 and four new ones.
    column.verticalScrollBar()->setValue(500 * 40);
    deleteRetired();
    EXPECT_EQ(made, 18);
    EXPECT_EQ(column.builtRowCount(), 18U);
    EXPECT_EQ(shownRows().size(), 18U);
    for (int index = 496; index <= 513; ++index) {
        const std::string key = "item-" + std::to_string(index);
        auto* row = static_cast<QLineEdit*>(column.rowWidget(key));
        ASSERT_NE(row, nullptr) << key;
        EXPECT_EQ(row->placeholderText().toStdString(), key + " at " + std::to_string(index));
        EXPECT_EQ(row->geometry().top(), (index - 500) * 40);
    }

    // Back at the top nothing new is made; the four widgets left over wait hidden.
    column.verticalScrollBar()->setValue(0);
    deleteRetired();
    EXPECT_EQ(made, 18);
    EXPECT_EQ(shownRows().size(), 14U);
    EXPECT_EQ(column.viewport()->findChildren<QLineEdit*>().size(), 18);
    EXPECT_EQ(static_cast<QLineEdit*>(column.rowWidget("item-0"))->placeholderText(),
              "item-0 at 0");

    // A reload deletes the spare widgets; the built rows whose ids survive stay.
    QWidget* kept = column.rowWidget("item-3");
    column.setKeys(ids(1000, "item-"));
    deleteRetired();
    EXPECT_EQ(column.rowWidget("item-3"), kept);
    EXPECT_EQ(column.viewport()->findChildren<QLineEdit*>().size(), 14);
}

// Kept ready, a recycling column makes the rows a page's step needs while idle, so a step
// lends rows and makes none, and a reload keeps them.
TEST_F(LazyColumnTest, RowsKeptReadyAreMadeWhileIdleAndScrollingMakesNone) {
    column.setRecyclesRows(true);
    column.setKeepsRowsReady(true);
    column.setKeys(ids(1000));
    EXPECT_EQ(made, 14) << "the first layout builds only what it shows";
    QCoreApplication::processEvents();
    // Eleven rows of the viewport and four beyond each edge.
    EXPECT_EQ(made, 19);
    EXPECT_EQ(column.builtRowCount(), 14U);

    for (int page = 1; page <= 3; ++page) {
        column.verticalScrollBar()->setValue(page * 400);
        deleteRetired();
    }
    EXPECT_EQ(made, 19);
    auto* row = static_cast<QLineEdit*>(column.rowWidget("item-31"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->placeholderText(), "item-31 at 31");
    EXPECT_TRUE(row->isVisible());

    column.setKeys(ids(500, "other-"));
    QCoreApplication::processEvents();
    deleteRetired();
    EXPECT_EQ(made, 19) << "the reload lends the rows it had";
    EXPECT_EQ(column.viewport()->findChildren<QLineEdit*>().size(), 19);
}

TEST_F(LazyColumnTest, RepeatedIdsAreRefusedAndTheColumnStaysAsItWas) {
    column.setKeys(ids(20));
    QWidget* before = column.rowWidget("item-1");

    EXPECT_THROW(column.setKeys({"item-1", "item-2", "item-1"}), std::invalid_argument);
    EXPECT_EQ(column.rowCount(), 20);
    EXPECT_EQ(column.rowWidget("item-1"), before);

    column.setKeys({});
    deleteRetired();
    EXPECT_EQ(column.builtRowCount(), 0U);
    EXPECT_TRUE(column.viewport()->findChildren<QLineEdit*>().isEmpty());
}

TEST(KeyedRowList, AReorderKeepsTheWidgetsAndLaysThemOutInTheNewOrder) {
    offscreenApplication();
    QWidget list;
    auto* layout = new QVBoxLayout(&list);
    KeyedRowList rows(layout);
    int made = 0;
    const auto make = [&](const std::string& key) {
        ++made;
        auto* label = new QLabel(QString::fromStdString(key));
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    const auto update = [](QWidget*, const std::string&, int) {};

    rows.apply({"vercel", "cloudflare", "openai"}, make, update);
    QWidget* cloudflare = rows.find("cloudflare");
    rows.apply({"openai", "cloudflare", "anthropic"}, make, update);
    deleteRetired();

    EXPECT_EQ(made, 4);
    EXPECT_EQ(rows.find("cloudflare"), cloudflare);
    EXPECT_EQ(rows.find("vercel"), nullptr);
    QStringList order;
    for (int index = 0; index < layout->count(); ++index) {
        order << static_cast<QLabel*>(layout->itemAt(index)->widget())->text();
    }
    EXPECT_EQ(order, (QStringList{"openai", "cloudflare", "anthropic"}));
    EXPECT_EQ(list.findChildren<QLabel*>().size(), 3);
}

// The same order applied again leaves every row where it is: a row taken out of the layout
// and put back is shown and laid out again in the next turn, and the list drawn once more.
// A row that moves is still put in its new place, after the ones that stay.
TEST(KeyedRowList, RowsAlreadyInTheirPlaceStayInTheLayout) {
    offscreenApplication();
    QWidget list;
    auto* layout = new QVBoxLayout(&list);
    layout->addStretch(1);
    KeyedRowList rows(layout);
    const auto make = [](const std::string& key) {
        return new QLabel(QString::fromStdString(key));
    };
    const auto update = [](QWidget*, const std::string&, int) {};
    const auto items = [&] {
        std::vector<QLayoutItem*> held;
        for (int index = 0; index < layout->count(); ++index) {
            held.push_back(layout->itemAt(index));
        }
        return held;
    };

    rows.apply({"vercel", "cloudflare", "openai"}, make, update);
    const std::vector<QLayoutItem*> placed = items();
    rows.apply({"vercel", "cloudflare", "openai"}, make, update);
    EXPECT_EQ(items(), placed);

    rows.apply({"vercel", "openai", "cloudflare"}, make, update);
    const std::vector<QLayoutItem*> moved = items();
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0], placed[0]);
    EXPECT_EQ(moved[1]->widget(), rows.find("openai"));
    EXPECT_EQ(moved[2]->widget(), rows.find("cloudflare"));
    EXPECT_EQ(moved[3], placed[3]);
}

}  // namespace lazy_column_tests
}  // namespace quorvane::kit
