#include "QuorvaneWindow/pages/projects/FlowChips.hpp"

#include <algorithm>
#include <cmath>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1WrapRow.hpp"

namespace quorvane::pages {

namespace flow_chips {

// The wrap row's breaks over cells of one column width: a line holds exactly as many
// cells as there are columns, and each chip is placed at the leading edge of its cell. A
// chip wider than a column takes as many columns as it needs (the whole line at most), so
// it is shortened only when a line cannot hold it, never while the room is there.
class GridLayout : public kit::V1WrapRow {
  public:
    explicit GridLayout(QWidget* parent) : V1WrapRow(FlowChips::gap, FlowChips::gap, parent) {}

  protected:
    std::vector<QSizeF> cellSizes(const std::vector<QLayoutItem*>& shown,
                                  qreal width) const override {
        // Offered no width, the grid asks for its narrowest columns.
        const qreal column = std::isfinite(width)
                                 ? kit::adaptiveColumns(width, FlowChips::minimumColumn,
                                                        FlowChips::maximumColumn, FlowChips::gap)
                                       .width
                                 : FlowChips::minimumColumn;
        const qreal line = std::isfinite(width) ? std::max(width, column) : column;
        std::vector<QSizeF> cells;
        cells.reserve(shown.size());
        for (QLayoutItem* item : shown) {
            const QSize wanted = item->sizeHint();
            const qreal columns =
                std::max<qreal>(1, std::ceil((wanted.width() + FlowChips::gap) /
                                             (column + FlowChips::gap) - 1e-9));
            const qreal cell = columns * column + (columns - 1) * FlowChips::gap;
            cells.emplace_back(std::min(cell, line), wanted.height());
        }
        return cells;
    }
    QSizeF placedSize(QLayoutItem* item, QSizeF cell) const override {
        const QSize wanted = item->sizeHint();
        return {std::min<qreal>(wanted.width(), std::floor(cell.width())), cell.height()};
    }
};

QColor tintOf(FlowChipItem::Tint tint) {
    switch (tint) {
        case FlowChipItem::Tint::danger:
            return kit::V::danger;
        case FlowChipItem::Tint::warning:
            return kit::V::warning;
        case FlowChipItem::Tint::neutral:
            break;
    }
    return kit::V::neutral;
}

}  // namespace flow_chips

FlowChips::FlowChips(const std::vector<FlowChipItem>& items, QWidget* parent) : QWidget(parent) {
    auto* grid = new flow_chips::GridLayout(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(qText(ProjectCardContent::chipsLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    const QString family = qText(desktop::Symbols::fontFamily);
    for (const FlowChipItem& item : items) {
        std::optional<kit::Chip::Symbol> symbol;
        if (item.symbol) {
            symbol = kit::Chip::Symbol{desktop::symbolText(*item.symbol), family};
        }
        auto* chip = new kit::Chip(qText(item.text), flow_chips::tintOf(item.tint), symbol, this);
        chip->setObjectName(qText(item.id));
        chip->setAccessibleName(qText(item.accessibility));
        kit::accessibility::mark(chip, kit::accessibility::Mark::Element);
        grid->addWidget(chip);
        chips_.push_back(chip);
    }
}

}  // namespace quorvane::pages
