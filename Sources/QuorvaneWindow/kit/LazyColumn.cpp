#include "QuorvaneWindow/kit/LazyColumn.hpp"

#include <QApplication>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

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
    // Rows of the old factory are neither kept nor lent to the new one.
    retireAll();
    dropSpares();
    layoutRows();
}

void LazyColumn::setOverscan(int rows) {
    overscan_ = std::max(0, rows);
    layoutRows();
}

void LazyColumn::setRecyclesRows(bool recycles) {
    recycles_ = recycles;
    if (!recycles_) {
        dropSpares();
    }
}

void LazyColumn::setKeepsRowsReady(bool ready) {
    keepsReady_ = ready;
    scheduleReadyRows();
}

int LazyColumn::readyRowCount() const {
    const int height = std::max(viewport()->height(), rowHeight_);
    const int shown = (height + rowHeight_ - 1) / rowHeight_ + 1;
    return std::min(rowCount(), shown + 2 * overscan_);
}

void LazyColumn::scheduleReadyRows() {
    if (!keepsReady_ || !recycles_ || !make_ || readyScheduled_ ||
        static_cast<int>(rows_.size() + spares_.size()) >= readyRowCount()) {
        return;
    }
    readyScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        readyScheduled_ = false;
        makeReadyRows();
    });
}

void LazyColumn::makeReadyRows() {
    if (!keepsReady_ || !recycles_ || !make_ || keys_.empty()) {
        return;
    }
    // A spare is made for a row that is not built, as any row would be; it waits hidden and
    // polished, so that the step that first shows it only updates it.
    std::size_t next = 0;
    while (static_cast<int>(rows_.size() + spares_.size()) < readyRowCount()) {
        while (next < keys_.size() && rowWidget(keys_[next]) != nullptr) {
            ++next;
        }
        if (next >= keys_.size()) {
            return;
        }
        QWidget* row = make_(keys_[next++]);
        if (row == nullptr) {
            continue;
        }
        row->setParent(viewport());
        row->hide();
        // Polished and laid out at a row's size now, so that showing it does neither.
        row->ensurePolished();
        row->resize(viewport()->width(), rowHeight_);
        if (QLayout* layout = row->layout()) {
            layout->activate();
        }
        spares_.emplace_back(row);
    }
}

QWidget* LazyColumn::rowWidget(const std::string& key) const {
    const auto found = rows_.find(key);
    return found != rows_.end() ? found->second.data() : nullptr;
}

std::vector<std::string> LazyColumn::builtKeys() const {
    std::vector<std::string> held;
    held.reserve(rows_.size());
    for (const auto& [key, row] : rows_) {
        held.push_back(key);
    }
    return held;
}

void LazyColumn::retire(const std::string& key, bool spare) {
    const auto found = rows_.find(key);
    if (found == rows_.end()) {
        return;
    }
    QPointer<QWidget> row = found->second;
    rows_.erase(found);
    if (row.isNull()) {
        return;
    }
    row->hide();
    if (spare && recycles_) {
        spares_.push_back(row);
    } else {
        row->deleteLater();
    }
}

void LazyColumn::retireAll() {
    for (auto& [key, row] : rows_) {
        if (!row.isNull()) {
            row->hide();
            row->deleteLater();
        }
    }
    rows_.clear();
}

void LazyColumn::dropSpares() {
    for (QPointer<QWidget>& row : spares_) {
        if (!row.isNull()) {
            row->deleteLater();
        }
    }
    spares_.clear();
}

void LazyColumn::setKeys(std::vector<std::string> keys) {
    KeyedRows::requireUnique(keys);
    std::unordered_map<std::string, int> indexOf;
    indexOf.reserve(keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        indexOf.emplace(keys[index], static_cast<int>(index));
    }
    // Built rows whose id left are retired; the others stay and move to their new place.
    // Spare rows showed the old list and are not lent to the new one, unless the column keeps
    // rows ready: then its rows show all they show on every update, and are kept.
    if (!keepsReady_) {
        dropSpares();
    }
    for (const auto& key : builtKeys()) {
        if (!indexOf.contains(key)) {
            retire(key, keepsReady_);
        }
    }
    keys_ = std::move(keys);
    indexOf_ = std::move(indexOf);
    updateScrollRange();
    if (update_) {
        for (const auto& key : builtKeys()) {
            if (QWidget* row = rowWidget(key)) {
                update_(row, key, indexOf_.at(key));
            }
        }
    }
    layoutRows();
}

void LazyColumn::refreshRows() {
    if (!update_) {
        return;
    }
    // By a copy of the keys: an update may change the column.
    for (const auto& key : builtKeys()) {
        if (QWidget* row = rowWidget(key)) {
            update_(row, key, indexOf_.at(key));
        }
    }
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

void LazyColumn::scrollContentsBy(int, int) {
    layoutRows();
}

QSize LazyColumn::viewportSizeHint() const {
    return QSize(0, std::min(rowCount(), 8) * rowHeight_);
}

void LazyColumn::updateScrollRange() {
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
        retireAll();
        dropSpares();
        return;
    }
    const int offset = verticalScrollBar()->value();
    const int height = std::max(viewport()->height(), rowHeight_);
    const int width = viewport()->width();
    const int first = std::max(0, offset / rowHeight_ - overscan_);
    const int last = std::min(rowCount() - 1, (offset + height - 1) / rowHeight_ + overscan_);

    // With recycling, the rows leaving are lent straight to the rows arriving, still shown:
    // hiding a row and showing it again a moment later costs more than the rest of a frame's
    // layout. Only those left over are hidden and kept.
    lent_.clear();
    for (const auto& key : builtKeys()) {
        const int index = indexOf_.at(key);
        QWidget* row = rowWidget(key);
        if (row == nullptr || ((index < first || index > last) && !holdsFocus(row))) {
            if (row != nullptr && recycles_) {
                rows_.erase(key);
                lent_.emplace_back(row);
            } else {
                retire(key, true);
            }
        }
    }
    for (int index = first; index <= last; ++index) {
        const auto& key = keys_[static_cast<std::size_t>(index)];
        if (rowWidget(key) != nullptr) {
            continue;
        }
        QWidget* row = nullptr;
        while (row == nullptr && !lent_.empty()) {
            row = lent_.back().data();
            lent_.pop_back();
        }
        while (row == nullptr && !spares_.empty()) {
            row = spares_.back().data();
            spares_.pop_back();
        }
        if (row == nullptr) {
            row = make_(key);
            if (row == nullptr) {
                continue;
            }
            row->setParent(viewport());
        }
        rows_[key] = row;
        // Placed before it is shown, so its layout runs once, at its own size.
        row->setGeometry(0, index * rowHeight_ - offset, width, rowHeight_);
        if (update_) {
            update_(row, key, index);
        }
        if (row->isHidden()) {
            row->show();
        }
    }
    for (QPointer<QWidget>& row : lent_) {
        if (!row.isNull()) {
            row->hide();
            spares_.push_back(row);
        }
    }
    lent_.clear();
    for (const auto& [key, row] : rows_) {
        if (!row.isNull()) {
            row->setGeometry(0, indexOf_.at(key) * rowHeight_ - offset, width, rowHeight_);
        }
    }
    scheduleReadyRows();
}

}  // namespace quorvane::kit
