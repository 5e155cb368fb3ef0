#include "QuorvaneWindow/kit/KeyedRows.hpp"

#include <QBoxLayout>
#include <QLayoutItem>

#include <stdexcept>
#include <unordered_set>

#include "QuorvaneWindow/kit/RetiredWidget.hpp"

namespace quorvane::kit {

namespace {

void retireWidget(QWidget* widget) {
    if (widget != nullptr) {
        retireLater(widget);
    }
}

}  // namespace

KeyedRows::~KeyedRows() {
    clear();
}

void KeyedRows::requireUnique(const std::vector<std::string>& keys) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(keys.size());
    for (const auto& key : keys) {
        if (!seen.insert(key).second) {
            throw std::invalid_argument("The row id \"" + key + "\" appears twice in one list.");
        }
    }
}

std::vector<QWidget*> KeyedRows::apply(const std::vector<std::string>& keys, const Make& make,
                                       const Update& update) {
    requireUnique(keys);
    std::unordered_set<std::string_view> wanted(keys.begin(), keys.end());
    for (auto row = rows_.begin(); row != rows_.end();) {
        if (!wanted.contains(row->first) || row->second.isNull()) {
            retireWidget(row->second.data());
            row = rows_.erase(row);
        } else {
            ++row;
        }
    }
    std::vector<QWidget*> ordered;
    ordered.reserve(keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const auto& key = keys[index];
        auto& slot = rows_[key];
        if (slot.isNull()) {
            slot = make(key);
        }
        if (slot.isNull()) {
            rows_.erase(key);
            continue;
        }
        if (update) {
            update(slot.data(), key, static_cast<int>(index));
        }
        ordered.push_back(slot.data());
    }
    return ordered;
}

QWidget* KeyedRows::find(const std::string& key) const {
    const auto found = rows_.find(key);
    return found != rows_.end() ? found->second.data() : nullptr;
}

void KeyedRows::insert(const std::string& key, QWidget* widget) {
    auto& slot = rows_[key];
    if (slot.data() != widget) {
        retireWidget(slot.data());
    }
    slot = widget;
}

void KeyedRows::retire(const std::string& key) {
    if (const auto found = rows_.find(key); found != rows_.end()) {
        retireWidget(found->second.data());
        rows_.erase(found);
    }
}

void KeyedRows::clear() {
    for (auto& [key, widget] : rows_) {
        retireWidget(widget.data());
    }
    rows_.clear();
}

std::vector<std::string> KeyedRows::keys() const {
    std::vector<std::string> held;
    held.reserve(rows_.size());
    for (const auto& [key, widget] : rows_) {
        held.push_back(key);
    }
    return held;
}

void KeyedRowList::apply(const std::vector<std::string>& keys, const KeyedRows::Make& make,
                         const KeyedRows::Update& update) {
    const auto ordered = rows_.apply(keys, make, update);
    // Laid out in the new order; a kept widget keeps its focus and state, since taking it
    // out of the layout neither hides nor reparents it. A row already in its place stays
    // put: taken out and put back, each row was shown and laid out again in the next turn,
    // and the list drawn once more, for an order that had not changed.
    int position = 0;
    for (QWidget* row : ordered) {
        if (row == nullptr) {
            continue;
        }
        const QLayoutItem* placed = layout_->itemAt(position);
        if (placed == nullptr || placed->widget() != row) {
            layout_->removeWidget(row);
            layout_->insertWidget(position, row);
        }
        row->show();
        ++position;
    }
}

}  // namespace quorvane::kit
