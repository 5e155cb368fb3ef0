/*
 * Works out where two parts of a row go for a given width, then reports sizes and moves the parts
 * from that one answer. `place` does the arithmetic from the origin, with `besideAt` choosing
 * between the two forms; `heightForWidth` and `setGeometry` both go through it, so the height
 * promised to the parent matches what is laid out. Only the first two items are placed, and an
 * empty one, such as a hidden widget, counts as absent.
 */
#include "QuorvaneWindow/kit/V1BesideOrBelow.hpp"

#include <QWidget>
#include <algorithm>

namespace quorvane::kit {

namespace {

// An item's height at `width`: the one its words need when they wrap, else its own.
int heightAt(QLayoutItem* item, int width) {
    // A wrapping item may ask for less than its own minimum height, so the larger of the two wins.
    if (item->hasHeightForWidth()) {
        return std::max(item->heightForWidth(width), item->minimumSize().height());
    }
    return item->sizeHint().height();
}

// The preferred width, cut to `room` but never below the minimum. With a hint of 200 and a minimum
// of 80, a room of 120 gives 120, while a room of 60 still gives 80.
int widthOf(QLayoutItem* item, int room) {
    return std::max(item->minimumSize().width(), std::min(item->sizeHint().width(), room));
}

}  // namespace

V1BesideOrBelow::V1BesideOrBelow(int spacing, int lineSpacing, int leadRoom, bool centred,
                                 QWidget* parent)
    : QLayout(parent),
      spacing_(spacing),
      lineSpacing_(lineSpacing),
      leadRoom_(leadRoom),
      centred_(centred) {
    setContentsMargins(0, 0, 0, 0);
}

V1BesideOrBelow::~V1BesideOrBelow() {
    // The layout owns its items. `takeAt` unlinks each before it is deleted and answers null once
    // the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void V1BesideOrBelow::addPart(QWidget* part) { addWidget(part); }

void V1BesideOrBelow::addPart(QLayout* part) {
    // Gives the nested layout its parent; `addItem` alone would only put it in the list.
    addChildLayout(part);
    addItem(part);
}

void V1BesideOrBelow::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int V1BesideOrBelow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* V1BesideOrBelow::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* V1BesideOrBelow::takeAt(int index) {
    // Qt walks a layout by index until it gets null, so an index out of range is an ordinary end
    // here.
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

QLayoutItem* V1BesideOrBelow::lead() const {
    QLayoutItem* item = itemAt(0);
    return item != nullptr && !item->isEmpty() ? item : nullptr;
}

QLayoutItem* V1BesideOrBelow::trail() const {
    QLayoutItem* item = itemAt(1);
    return item != nullptr && !item->isEmpty() ? item : nullptr;
}

Qt::Orientations V1BesideOrBelow::expandingDirections() const { return Qt::Horizontal; }

bool V1BesideOrBelow::besideAt(int width) const {
    QLayoutItem* first = lead();
    QLayoutItem* second = trail();
    if (first == nullptr || second == nullptr) {
        return true;
    }
    // The second part counts at its preferred width. With a spacing of 8, a second part of 100 and
    // a lead room of 160 over a smaller minimum, the parts are beside each other from a width of
    // 268; at 267 only 159 is left, and they stack.
    const int room = std::max(first->minimumSize().width(), leadRoom_);
    return width - spacing_ - second->sizeHint().width() >= room;
}

V1BesideOrBelow::Placed V1BesideOrBelow::place(int width) const {
    Placed placed;
    QLayoutItem* first = lead();
    QLayoutItem* second = trail();
    // A rectangle left unset keeps a height of 0, so an absent part adds nothing to the row.
    if (second == nullptr) {
        if (first != nullptr) {
            const int across = std::min(width, first->maximumSize().width());
            placed.lead = QRect(0, 0, across, heightAt(first, across));
        }
        return placed;
    }
    if (first == nullptr) {
        // Alone, the second part keeps its preferred width at the left edge, whereas a first part
        // alone stretches up to its maximum.
        const int across = widthOf(second, width);
        placed.trail = QRect(0, 0, across, heightAt(second, across));
        return placed;
    }
    if (besideAt(width)) {
        const int trailWidth = second->sizeHint().width();
        // At a width of 400 with a spacing of 8 and a second part of 100, the first gets 292. If
        // its maximum is 200, the second starts at 208, right after it, and the spare width stays
        // at the right end.
        const int leadWidth = std::min(width - spacing_ - trailWidth, first->maximumSize().width());
        placed.lead = QRect(0, 0, leadWidth, heightAt(first, leadWidth));
        placed.trail = QRect(leadWidth + spacing_, 0, trailWidth, heightAt(second, trailWidth));
        if (centred_) {
            // Heights of 20 and 32 make a row of 32: the shorter part moves down by 6 and the
            // taller stays at 0.
            const int row = std::max(placed.lead.height(), placed.trail.height());
            placed.lead.moveTop((row - placed.lead.height()) / 2);
            placed.trail.moveTop((row - placed.trail.height()) / 2);
        }
        return placed;
    }
    const int leadWidth = std::min(width, first->maximumSize().width());
    placed.lead = QRect(0, 0, leadWidth, heightAt(first, leadWidth));
    const int trailWidth = widthOf(second, width);
    placed.trail = QRect(0, placed.lead.height() + lineSpacing_, trailWidth,
                         heightAt(second, trailWidth));
    return placed;
}

int V1BesideOrBelow::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const Placed placed = place(std::max(0, width - margins.left() - margins.right()));
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added. A first part of 20,
    // a line spacing of 6 and a second part of 30 end at 55, which is a height of 56.
    return std::max(placed.lead.bottom(), placed.trail.bottom()) + 1 + margins.top() +
           margins.bottom();
}

QSize V1BesideOrBelow::sizeHint() const {
    const QMargins margins = contentsMargins();
    QSize wanted;
    for (QLayoutItem* item : {lead(), trail()}) {
        if (item != nullptr) {
            const QSize hint = item->sizeHint();
            wanted.setWidth(wanted.width() + (wanted.width() > 0 ? spacing_ : 0) + hint.width());
            wanted.setHeight(std::max(wanted.height(), hint.height()));
        }
    }
    return wanted.grownBy(margins);
}

QSize V1BesideOrBelow::minimumSize() const {
    // Under each other, the row is as narrow as its wider part's minimum.
    const QMargins margins = contentsMargins();
    int across = 0;
    for (QLayoutItem* item : {lead(), trail()}) {
        if (item != nullptr) {
            across = std::max(across, item->minimumSize().width());
        }
    }
    // The margins go in before the height is asked for, since `heightForWidth` takes them off
    // again.
    across += margins.left() + margins.right();
    return QSize(across, heightForWidth(across));
}

void V1BesideOrBelow::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that `contentsRect` reads next, so this call has to come
    // first.
    QLayout::setGeometry(rect);
    const QRect inner = contentsRect();
    const Placed placed = place(inner.width());
    if (QLayoutItem* first = lead()) {
        first->setGeometry(placed.lead.translated(inner.topLeft()));
    }
    if (QLayoutItem* second = trail()) {
        second->setGeometry(placed.trail.translated(inner.topLeft()));
    }
}

}  // namespace quorvane::kit
