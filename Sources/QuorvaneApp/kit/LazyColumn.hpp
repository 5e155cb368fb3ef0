#pragma once

#include <QAbstractScrollArea>

#include <string>
#include <unordered_map>
#include <vector>

#include "QuorvaneApp/kit/KeyedRows.hpp"

namespace quorvane::kit {

// A scrolling column of fixed-height rows for the lists without a bound (vault items
// after an import, activity, receipts). Only the rows in and near the viewport exist as
// widgets: scrolling builds those that come near and retires those that move away, so a
// list of ten thousand ids costs a few dozen widgets.
//
// Rows are keyed by id. A reload with `setKeys` keeps the widget of every built row
// whose id survives (it is updated with its new place), so a row the owner is working
// in keeps its state. The row holding keyboard focus is never retired by scrolling.
class LazyColumn : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit LazyColumn(int rowHeight, QWidget* parent = nullptr);
    ~LazyColumn() override;

    // How rows are made and shown. `update` runs when a row is built and after every
    // reload for the built rows, with the row's index in the keys.
    void setRowFactory(KeyedRows::Make make, KeyedRows::Update update);
    // Rows beyond each edge of the viewport that are built ahead of scrolling.
    void setOverscan(int rows);

    // The column's ids, in order. Throws std::invalid_argument, changing nothing, when an
    // id repeats.
    void setKeys(std::vector<std::string> keys);
    const std::vector<std::string>& keys() const { return keys_; }

    int rowHeight() const { return rowHeight_; }
    int rowCount() const { return static_cast<int>(keys_.size()); }
    // The row widgets that exist now, and the one for `key` (nullptr when not built).
    std::size_t builtRowCount() const { return rows_.size(); }
    QWidget* rowWidget(const std::string& key) const { return rows_.find(key); }
    // The index of `key`, or -1.
    int indexOf(const std::string& key) const;

    // Scrolls so that row `index` is fully visible, moving as little as possible.
    void scrollToRow(int index);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    QSize viewportSizeHint() const override;

  private:
    void updateScrollRange();
    void layoutRows();
    bool holdsFocus(QWidget* row) const;

    int rowHeight_;
    int overscan_ = 4;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, int> indexOf_;
    KeyedRows rows_;
    KeyedRows::Make make_;
    KeyedRows::Update update_;
};

}  // namespace quorvane::kit
