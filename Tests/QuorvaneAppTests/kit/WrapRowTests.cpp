#include <gtest/gtest.h>
#include <QWidget>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/V1WrapRow.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace wrap_row_tests {

std::vector<QSizeF> sizes(std::initializer_list<std::pair<qreal, qreal>> list) {
    std::vector<QSizeF> out;
    for (const auto& [width, height] : list) {
        out.emplace_back(width, height);
    }
    return out;
}

struct WrapCase {
    std::string name;
    std::vector<QSizeF> children;
    std::optional<qreal> width;
    QSizeF size;
    std::vector<QPointF> origins;  // placed in bounds of `width` (or the wanted width)
};

// The break rule, the size it asks for and where each child goes, on the cases that
// decide the form: a break, an exact fit, a child wider than the line, width 0, no width.
TEST(WrapRow, BreaksSizesAndPlacesChildrenLikeWordsInAParagraph) {
    const std::vector<WrapCase> cases = {
        {"two share a line, the third breaks",
         sizes({{40, 20}, {40, 20}, {40, 20}}),
         100,
         {100, 46},
         {{0, 0}, {48, 0}, {0, 26}}},
        {"an exact fit stays on its line",
         sizes({{40, 20}, {52, 20}, {10, 20}}),
         100,
         {100, 46},
         {{0, 0}, {48, 0}, {0, 26}}},
        {"width 0 puts one child per line and overflows",
         sizes({{40, 20}, {40, 10}, {30, 20}}),
         0,
         {0, 62},
         {{0, 0}, {0, 26}, {0, 42}}},
        {"a too-wide child in the middle sits alone at the left edge",
         sizes({{30, 20}, {150, 20}, {30, 20}}),
         100,
         {100, 72},
         {{0, 0}, {0, 26}, {0, 52}}},
        {"no width: one line, as wide as its children",
         sizes({{40, 20}, {40, 28}, {30, 10}}),
         std::nullopt,
         {126, 28},
         {{0, 4}, {48, 0}, {96, 9}}},
        {"one child with a width", sizes({{40, 20}}), 300, {300, 20}, {{0, 0}}},
        {"no children with a width", {}, 120, {120, 0}, {}},
        {"no children, no width", {}, std::nullopt, {0, 0}, {}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wrapSize(c.children, c.width, 8, 6), c.size);
        const qreal placedWidth = c.width ? *c.width : c.size.width();
        EXPECT_EQ(wrapOrigins(c.children, QRectF(0, 0, placedWidth, 500), 8, 6), c.origins);
    }
    // An infinite width is handed back as it came; everything shares one line.
    const QSizeF unbounded =
        wrapSize(sizes({{40, 20}, {40, 20}}), std::numeric_limits<qreal>::infinity(), 8, 6);
    EXPECT_TRUE(std::isinf(unbounded.width()));
    EXPECT_EQ(unbounded.height(), 20);
    // Placement is relative to the bounds it is given, wherever they are.
    EXPECT_EQ(wrapOrigins(sizes({{40, 20}, {40, 20}, {40, 20}}), QRectF(10, 5, 100, 50), 8, 6),
              (std::vector<QPointF>{{10, 5}, {58, 5}, {10, 31}}));
    // Zero-width children with no spacing keep sharing a line even at width 0.
    EXPECT_EQ(wrapLines(sizes({{0, 10}, {0, 12}}), 0, 0), (std::vector<WrapLine>{{{0, 1}, 0, 12}}));
}

TEST(WrapRow, AdaptiveColumnsFitTheMinimumAndWidenToTheMaximum) {
    struct Case {
        qreal width;
        int count;
        qreal column;
    };
    for (const Case& c : std::vector<Case>{{0, 1, 0},
                                           {95, 1, 95},
                                           {196, 2, 96},
                                           {199, 2, 97.5},
                                           {300, 3, 97.328125},
                                           {1000, 10, 96.390625},
                                           {90 * 3, 2, 133}}) {
        SCOPED_TRACE(c.width);
        const AdaptiveColumns columns = adaptiveColumns(c.width, 96, 220, 4);
        EXPECT_EQ(columns.count, c.count);
        EXPECT_DOUBLE_EQ(columns.width, c.column);
        EXPECT_LE(columns.width * columns.count + 4 * (columns.count - 1), std::max(c.width, 0.0));
    }
    // Never wider than the maximum, however much room there is.
    EXPECT_EQ(adaptiveColumns(220, 96, 100, 4).width, 100);
}

class FixedBlock : public QWidget {
  public:
    FixedBlock(int width, int height, QWidget* parent) : QWidget(parent) {
        setFixedSize(width, height);
    }
};

// The layout lays real widgets out by the same rule, and its height follows its width.
TEST(WrapRow, LayoutPlacesWidgetsAndAsksForTheHeightItsWidthNeeds) {
    approvaltest::offscreenApplication();
    QWidget host;
    auto* row = new V1WrapRow(8, 6, &host);
    std::vector<QWidget*> blocks;
    for (int index = 0; index < 3; ++index) {
        blocks.push_back(new FixedBlock(40, 20, &host));
        row->addWidget(blocks.back());
    }
    EXPECT_TRUE(row->hasHeightForWidth());
    EXPECT_EQ(row->heightForWidth(100), 46);
    EXPECT_EQ(row->heightForWidth(136), 20);
    EXPECT_EQ(row->sizeHint(), QSize(136, 20));
    // Asked for a wider column than its widget may take, the row wraps at the widget's width.
    host.setMaximumWidth(100);
    EXPECT_EQ(row->heightForWidth(300), 46);
    host.setMaximumWidth(QWIDGETSIZE_MAX);
    row->setGeometry(QRect(0, 0, 100, 46));
    EXPECT_EQ(blocks[0]->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(blocks[1]->geometry(), QRect(48, 0, 40, 20));
    EXPECT_EQ(blocks[2]->geometry(), QRect(0, 26, 40, 20));

    // A hidden child takes no room; the rest close up.
    blocks[1]->hide();
    row->invalidate();
    row->setGeometry(QRect(0, 0, 100, 46));
    EXPECT_EQ(blocks[2]->geometry(), QRect(48, 0, 40, 20));
    EXPECT_EQ(row->heightForWidth(100), 20);
}

}  // namespace wrap_row_tests
}  // namespace quorvane::kit
