#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QBoxLayout;

namespace quorvane::kit {

// Row widgets kept by the id of what they show. A reload keeps the widget of every id
// that survives it (only updated with its new data and place), makes widgets for new ids
// and retires those of ids that left, so focus, selection, hover and the scroll position
// survive a model change that moved or re-sorted rows.
class KeyedRows {
  public:
    // Makes the row widget for `key` (unparented; the list adopts it). A row it cannot
    // make (nullptr) is left out.
    using Make = std::function<QWidget*(const std::string& key)>;
    // Called for every row after a reload, the kept ones included, with its new place.
    using Update = std::function<void(QWidget* row, const std::string& key, int index)>;

    KeyedRows() = default;
    KeyedRows(const KeyedRows&) = delete;
    KeyedRows& operator=(const KeyedRows&) = delete;
    // Retires the rows still held.
    ~KeyedRows();

    // The row widgets of `keys`, in their order. Throws std::invalid_argument, changing
    // nothing, when a key repeats. A retired widget is hidden at once and deleted by the
    // event loop, so a row may cause its own removal from one of its handlers.
    std::vector<QWidget*> apply(const std::vector<std::string>& keys, const Make& make,
                                const Update& update);

    // The widget showing `key`, or nullptr.
    QWidget* find(const std::string& key) const;
    std::size_t size() const { return rows_.size(); }

    // Adopts `widget` as the row of `key` (LazyColumn builds rows one at a time).
    void insert(const std::string& key, QWidget* widget);
    // Retires the row of `key`, if any.
    void retire(const std::string& key);
    void clear();

    // Every held key.
    std::vector<std::string> keys() const;

    // Throws std::invalid_argument naming the first key that repeats.
    static void requireUnique(const std::vector<std::string>& keys);

  private:
    std::unordered_map<std::string, QPointer<QWidget>> rows_;
};

// A column of keyed rows for the short lists (catalog, projects, bindings, settings
// rows): every row exists, laid out in `layout` in the order of the keys.
class KeyedRowList {
  public:
    explicit KeyedRowList(QBoxLayout* layout) : layout_(layout) {}

    void apply(const std::vector<std::string>& keys, const KeyedRows::Make& make,
               const KeyedRows::Update& update);
    QWidget* find(const std::string& key) const { return rows_.find(key); }
    std::size_t size() const { return rows_.size(); }

  private:
    QBoxLayout* layout_;
    KeyedRows rows_;
};

}  // namespace quorvane::kit
