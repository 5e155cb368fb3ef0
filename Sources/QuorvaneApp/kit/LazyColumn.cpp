/*
 * Keeps widgets only for the rows near the viewport and places them by hand. New keys, a resize, a
 * scroll or a new factory all end in layoutRows, which retires the rows out of range, builds the
 * missing ones and sets the geometry of those that exist. keys_ gives the order and indexOf_ is
 * its inverse; each built row's key must be in indexOf_, since the lookups use at(), which throws
 * otherwise.
 */
#include "QuorvaneApp/kit/LazyColumn.hpp"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace quorvane::kit {

LazyColumn::LazyColumn(int rowHeight, QWidget* parent)
    : QAbstractScrollArea(parent), rowHeight_(std::max(1, rowHeight)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(rowHeight_);
}

LazyColumn::~LazyColumn() = default;

void LazyColumn::setRowFactory(KeyedRows::Make make, KeyedRows::Update update) {
    make_ = std::move(make);
    update_ = std::move(update);
    // Rows made by the earlier factory are dropped, so the column never mixes rows of two
    // factories.
    rows_.clear();
    layoutRows();
}

void LazyColumn::setOverscan(int rows) {
    overscan_ = std::max(0, rows);
    layoutRows();
}

void LazyColumn::setKeys(std::vector<std::string> keys) {
    // Checked before any member changes, so a repeated id leaves the column as it was.
    KeyedRows::requireUnique(keys);
    std::unordered_map<std::string, int> indexOf;
    indexOf.reserve(keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        indexOf.emplace(keys[index], static_cast<int>(index));
    }
    // Built rows whose id left are retired; the others stay and move to their new place.
    for (const auto& key : rows_.keys()) {
        if (!indexOf.contains(key)) {
            rows_.retire(key);
        }
    }
    // Both members are replaced before the range is updated: a shorter range can lower the scroll
    // value, which calls scrollContentsBy and so layoutRows, and that needs keys and indexes that
    // agree.
    keys_ = std::move(keys);
    indexOf_ = std::move(indexOf);
    updateScrollRange();
    if (update_) {
        for (const auto& key : rows_.keys()) {
            update_(rows_.find(key), key, indexOf_.at(key));
        }
    }
    layoutRows();
}

int LazyColumn::indexOf(const std::string& key) const {
    const auto found = indexOf_.find(key);
    return found != indexOf_.end() ? found->second : -1;
}

void LazyColumn::scrollToRow(int index) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    auto* bar = verticalScrollBar();
    // With 40 pixel rows, a 200 pixel viewport and the bar at 0, row 7 spans 280 to 320, so the
    // bar moves to 120 and the row ends at the bottom edge. A row already in full view moves
    // nothing.
    const int top = index * rowHeight_;
    const int bottom = top + rowHeight_;
    const int height = viewport()->height();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + height) {
        bar->setValue(bottom - height);
    }
}

void LazyColumn::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutRows();
}

// The base class's scrolling of the viewport is not used; layoutRows places each row from the
// bar's current value, so the deltas are not needed.
void LazyColumn::scrollContentsBy(int, int) {
    layoutRows();
}

QSize LazyColumn::viewportSizeHint() const {
    return QSize(0, std::min(rowCount(), 8) * rowHeight_);
}

void LazyColumn::updateScrollRange() {
    // Multiplied in 64 bits and then clamped to what the bar can hold. Content shorter than the
    // viewport gives a negative difference, which becomes 0, so there is nothing to scroll.
    const long long content = static_cast<long long>(rowCount()) * rowHeight_;
    const int height = viewport()->height();
    auto* bar = verticalScrollBar();
    bar->setPageStep(std::max(1, height));
    bar->setRange(0, static_cast<int>(std::clamp<long long>(content - height, 0, INT_MAX)));
}

bool LazyColumn::holdsFocus(QWidget* row) const {
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && (focused == row || row->isAncestorOf(focused));
}

void LazyColumn::layoutRows() {
    if (!make_ || keys_.empty()) {
        rows_.clear();
        return;
    }
    const int offset = verticalScrollBar()->value();
    const int height = std::max(viewport()->height(), rowHeight_);
    const int width = viewport()->width();
    // With 40 pixel rows, offset 400, height 200 and an overscan of 4, the rows run from 10 - 4 =
    // 6 to 599 / 40 + 4 = 18. The - 1 leaves out a row that would only begin at the bottom edge.
    const int first = std::max(0, offset / rowHeight_ - overscan_);
    const int last = std::min(rowCount() - 1, (offset + height - 1) / rowHeight_ + overscan_);

    for (const auto& key : rows_.keys()) {
        const int index = indexOf_.at(key);
        QWidget* row = rows_.find(key);
        if ((index < first || index > last) && (row == nullptr || !holdsFocus(row))) {
            rows_.retire(key);
        }
    }
    for (int index = first; index <= last; ++index) {
        const auto& key = keys_[static_cast<std::size_t>(index)];
        if (rows_.find(key) != nullptr) {
            continue;
        }
        QWidget* row = make_(key);
        if (row == nullptr) {
            // A key the factory makes no row for leaves its place blank and is asked for again at
            // the next layout.
            continue;
        }
        row->setParent(viewport());
        rows_.insert(key, row);
        if (update_) {
            update_(row, key, index);
        }
        row->show();
    }
    // Goes through all built rows, not just the range, so a focused row kept outside it is also
    // moved to its true place out of sight.
    for (const auto& key : rows_.keys()) {
        if (QWidget* row = rows_.find(key)) {
            row->setGeometry(0, indexOf_.at(key) * rowHeight_ - offset, width, rowHeight_);
        }
    }
}

}  // namespace quorvane::kit
