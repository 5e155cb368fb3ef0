/*
 * Breaks a list of sizes into lines and gives each child its place, first as plain arithmetic and
 * then as a Qt layout. The layout gathers its non-empty items, turns them into cell sizes, and
 * hands those to wrapSize for its height and hints and to wrapOrigins for placement. Both break
 * lines through wrapLines, so at equal widths the height asked for matches the lines laid out.
 */
#include "QuorvaneWindow/kit/V1WrapRow.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::kit {

// Greedy, in one pass: with spacing 10 and width 80, widths 40, 30 and 50 give 40 + 10 + 30 = 80,
// which stays, then 80 + 10 + 50 = 140, which breaks, so the lines are {0, 1} and {2}.
std::vector<WrapLine> wrapLines(std::span<const QSizeF> sizes, qreal width, qreal spacing) {
    std::vector<WrapLine> lines;
    WrapLine current;
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        const QSizeF size = sizes[index];
        // True for the first child only, since a break starts the next line with its child already
        // in it; so no empty line is ever stored.
        if (current.indices.empty()) {
            current.indices.push_back(static_cast<int>(index));
            current.width = size.width();
            current.height = std::max(current.height, size.height());
            continue;
        }
        const qreal candidate = current.width + spacing + size.width();
        if (width < candidate) {
            lines.push_back(std::move(current));
            current = WrapLine{{static_cast<int>(index)}, size.width(), size.height()};
        } else {
            current.indices.push_back(static_cast<int>(index));
            current.width = candidate;
            current.height = std::max(current.height, size.height());
        }
    }
    // The loop stores a line only when the next one begins, so the last is stored here; no sizes
    // give no lines.
    if (!current.indices.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

QSizeF wrapSize(std::span<const QSizeF> sizes, std::optional<qreal> proposedWidth, qreal spacing,
                qreal lineSpacing) {
    const qreal lineWidth = proposedWidth.value_or(std::numeric_limits<qreal>::infinity());
    const std::vector<WrapLine> lines = wrapLines(sizes, lineWidth, spacing);
    qreal height = 0;
    qreal widest = 0;
    for (const WrapLine& line : lines) {
        height += line.height;
        widest = std::max(widest, line.width);
    }
    // The count is unsigned, so without this check an empty row would subtract one from zero and
    // get a huge height.
    if (!lines.empty()) {
        height += lineSpacing * static_cast<qreal>(lines.size() - 1);
    }
    return {proposedWidth ? *proposedWidth : widest, height};
}

std::vector<QPointF> wrapOrigins(std::span<const QSizeF> sizes, const QRectF& bounds, qreal spacing,
                                 qreal lineSpacing) {
    std::vector<QPointF> origins(sizes.size());
    qreal top = bounds.top();
    for (const WrapLine& line : wrapLines(sizes, bounds.width(), spacing)) {
        qreal x = bounds.left();
        for (const int index : line.indices) {
            const QSizeF size = sizes[static_cast<std::size_t>(index)];
            origins[static_cast<std::size_t>(index)] =
                QPointF(x, top + (line.height - size.height()) * 0.5);
            x += spacing + size.width();
        }
        top += lineSpacing + line.height;
    }
    return origins;
}

// Each column costs its minimum plus one gap, and the extra gap added to the room pays for the
// last column, which has none after it. Width 400, minimum 120 and spacing 10 give 410 / 130, so 3
// columns; each share is 380 / 3 = 126.67, floored to 126.65625. A width below the minimum still
// gives one column, narrower than the minimum. The sum of minimum and spacing must be above zero.
AdaptiveColumns adaptiveColumns(qreal width, qreal minimum, qreal maximum, qreal spacing) {
    const qreal room = std::max<qreal>(width, 0);
    const int count =
        std::max(1, static_cast<int>(std::floor((room + spacing) / (minimum + spacing))));
    const qreal share = (room - spacing * (count - 1)) / count;
    const qreal column = std::clamp<qreal>(std::floor(share * 64.0) / 64.0, 0, maximum);
    return {count, column};
}

V1WrapRow::V1WrapRow(qreal spacing, qreal lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
V1WrapRow::~V1WrapRow() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void V1WrapRow::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int V1WrapRow::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* V1WrapRow::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// Ownership passes to the caller, who must delete the item.
QLayoutItem* V1WrapRow::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations V1WrapRow::expandingDirections() const {
    return Qt::Horizontal;
}

// Line indices count positions in this filtered list, not in items_.
std::vector<QLayoutItem*> V1WrapRow::shownItems() const {
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            shown.push_back(item);
        }
    }
    return shown;
}

// An override must return one size per shown item, in order, and cope with the infinite width
// sizeHint passes.
std::vector<QSizeF> V1WrapRow::cellSizes(const std::vector<QLayoutItem*>& shown, qreal) const {
    std::vector<QSizeF> sizes;
    sizes.reserve(shown.size());
    for (QLayoutItem* item : shown) {
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

QSizeF V1WrapRow::placedSize(QLayoutItem*, QSizeF cell) const {
    return cell;
}

namespace {
int vertical(const QMargins& margins) {
    return margins.top() + margins.bottom();
}
int horizontal(const QMargins& margins) {
    return margins.left() + margins.right();
}
}  // namespace

int V1WrapRow::heightForWidth(int width) const {
    // A box layout asks with the width of its whole column, even for a widget it will
    // place narrower; the row is never laid out wider than its widget may be.
    if (const QWidget* owner = parentWidget(); owner != nullptr && owner->layout() == this) {
        width = std::min(width, owner->maximumWidth());
    }
    const QMargins margins = contentsMargins();
    const qreal inner = std::max(0, width - horizontal(margins));
    const std::vector<QSizeF> sizes = cellSizes(shownItems(), inner);
    const QSizeF wanted = wrapSize(sizes, inner, spacing_, lineSpacing_);
    // Rounded up, so a fractional line spacing never cuts the last line short.
    return static_cast<int>(std::ceil(wanted.height())) + vertical(margins);
}

QSize V1WrapRow::sizeHint() const {
    // Offered no width, the row puts everything on one line.
    const QMargins margins = contentsMargins();
    const std::vector<QSizeF> sizes =
        cellSizes(shownItems(), std::numeric_limits<qreal>::infinity());
    const QSizeF wanted = wrapSize(sizes, std::nullopt, spacing_, lineSpacing_);
    return QSize(static_cast<int>(std::ceil(wanted.width())) + horizontal(margins),
                 static_cast<int>(std::ceil(wanted.height())) + vertical(margins));
}

QSize V1WrapRow::minimumSize() const {
    // The row never asks for room it could wrap into; its height follows its width.
    const QMargins margins = contentsMargins();
    // With no inner width, children of positive width stack one to a line: three of height 20 with
    // line spacing 5 need 70.
    return QSize(horizontal(margins), heightForWidth(horizontal(margins)));
}

void V1WrapRow::setGeometry(const QRect& rect) {
    // Must come first: it stores the rectangle that contentsRect reads.
    QLayout::setGeometry(rect);
    const QRectF bounds(contentsRect());
    const std::vector<QLayoutItem*> shown = shownItems();
    const std::vector<QSizeF> sizes = cellSizes(shown, bounds.width());
    const std::vector<QPointF> placed = wrapOrigins(sizes, bounds, spacing_, lineSpacing_);
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const QSizeF size = placedSize(shown[index], sizes[index]);
        const QPointF origin = placed[index];
        // Centred in its cell's line as the cell is; the item's own height may be less.
        const qreal lift = (sizes[index].height() - size.height()) * 0.5;
        shown[index]->setGeometry(QRect(QPoint(static_cast<int>(std::lround(origin.x())),
                                               static_cast<int>(std::lround(origin.y() + lift))),
                                        QSize(static_cast<int>(std::lround(size.width())),
                                              static_cast<int>(std::lround(size.height())))));
    }
}

}  // namespace quorvane::kit
