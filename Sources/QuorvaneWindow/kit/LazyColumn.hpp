#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

#include <string>
#include <unordered_map>
#include <vector>

#include "QuorvaneWindow/kit/KeyedRows.hpp"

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
    // With recycling, a row that scrolls out of reach is hidden and kept, and the next row
    // that comes near is shown in it through `update` instead of in a widget `make` builds
    // anew: for rows that cost far more to build than to update, and whose `update` shows
    // everything a row shows. `make` then runs only while no kept row is spare. Off by
    // default; a reload or a new factory deletes the spare rows.
    void setRecyclesRows(bool recycles);
    // With recycling, keeps as many rows made (built or spare) as a step of a page needs, so
    // that scrolling lends rows and never makes one: those missing are made while the event
    // loop is idle, hidden, after the rows are first laid out; a reload keeps them, and keeps
    // the rows whose ids left as spares. Off by default.
    void setKeepsRowsReady(bool ready);

    // The column's ids, in order. Throws std::invalid_argument, changing nothing, when an
    // id repeats.
    void setKeys(std::vector<std::string> keys);
    // Shows every built row again through `update`, in its place: for an owner whose rows
    // changed what they show while the ids stayed, which spares rebuilding the keys.
    void refreshRows();
    const std::vector<std::string>& keys() const { return keys_; }

    int rowHeight() const { return rowHeight_; }
    int rowCount() const { return static_cast<int>(keys_.size()); }
    // The row widgets that exist now, and the one for `key` (nullptr when not built).
    std::size_t builtRowCount() const { return rows_.size(); }
    QWidget* rowWidget(const std::string& key) const;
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
    std::vector<std::string> builtKeys() const;
    // Takes the row of `key` out of the column: hidden at once, then kept as a spare when
    // `spare` and recycling, else deleted by the event loop (a row may cause its own
    // removal).
    void retire(const std::string& key, bool spare);
    void retireAll();
    void dropSpares();
    // The rows a step of a page shows and builds ahead: the viewport's rows and the overscan
    // beyond each edge, no more than the column has.
    int readyRowCount() const;
    void scheduleReadyRows();
    void makeReadyRows();

    int rowHeight_;
    int overscan_ = 4;
    bool recycles_ = false;
    bool keepsReady_ = false;
    bool readyScheduled_ = false;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, int> indexOf_;
    std::unordered_map<std::string, QPointer<QWidget>> rows_;
    std::vector<QPointer<QWidget>> spares_;
    // The rows leaving during one layout, lent to the rows arriving in it.
    std::vector<QPointer<QWidget>> lent_;
    KeyedRows::Make make_;
    KeyedRows::Update update_;
};

}  // namespace quorvane::kit
