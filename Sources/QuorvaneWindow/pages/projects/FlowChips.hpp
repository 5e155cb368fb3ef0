#pragma once

#include <QWidget>
#include <vector>

#include "QuorvanePresentation/content/projects/ProjectCardContent.hpp"

namespace quorvane::kit {
class Chip;
}

// Chips in a grid that wraps to the width it is given: columns at least 96 and at most
// 220 points wide, as many as fit with 4 points between them, and rows 4 points apart;
// each chip sits at the leading edge of its cell and never spans two. Read as a group
// named "Environments" whose chips are read by their own sentences.
namespace quorvane::pages {

class FlowChips : public QWidget {
  public:
    static constexpr qreal minimumColumn = 96;
    static constexpr qreal maximumColumn = 220;
    static constexpr qreal gap = 4;

    explicit FlowChips(const std::vector<FlowChipItem>& items, QWidget* parent = nullptr);
    // The chips, in the items' order.
    const std::vector<kit::Chip*>& chips() const { return chips_; }

  private:
    std::vector<kit::Chip*> chips_;
};

}  // namespace quorvane::pages
