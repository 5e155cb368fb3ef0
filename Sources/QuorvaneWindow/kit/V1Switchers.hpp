#pragma once

#include <QAbstractButton>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QWidget>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The selection controls that switch a view between a few fixed choices: every choice is
// shown at once, the one equal to the caller's selection is marked, and picking a choice
// writes its value back (the same value again when it is already selected). The controls
// keep nothing of their own: the selection lives with the caller, and a change made
// elsewhere shows once the caller asks the control to `refresh()`.
namespace quorvane::kit {

// Where a control reads its selection and writes a pick.
template <typename Value>
struct Selection {
    std::function<Value()> get;
    std::function<void(const Value&)> set;
};

// A selection whose picks reach `choose` on `owner`'s next turn of the loop, after the
// control's own click has returned: a pick that rebuilds the view must not delete the control
// in the middle of its click. A pick made as `owner` goes is dropped.
template <typename Value>
Selection<Value> afterClickSelection(QObject* owner, std::function<Value()> get,
                                     std::function<void(const Value&)> choose) {
    return {std::move(get), [owner, choose = std::move(choose)](const Value& value) {
                QMetaObject::invokeMethod(
                    owner, [choose, value] { choose(value); }, Qt::QueuedConnection);
            }};
}

// The shared body of the controls, over choice positions instead of values.
class V1Switcher : public QWidget {
  public:
    enum class Style {
        segmented,  // a compact pill of text segments with optional counts
        tabBar,     // a taller strip of tabs with optional symbols
        titleTabs,  // headline words between thin rules
        pageTabs,   // a full-width strip of tabs that wraps onto further lines
    };
    struct Choice {
        QString label;
        std::optional<std::int64_t> count;
        std::optional<QString> symbol;
    };
    // `selected` answers the position of the choice equal to the selection, or none;
    // `pick` writes the value of the choice at a position.
    V1Switcher(Style style, std::vector<Choice> choices,
               std::function<std::optional<std::size_t>()> selected,
               std::function<void(std::size_t)> pick, const QString& accessibilityLabel,
               qreal titleSize = 20, QWidget* parent = nullptr);
    // The same, with the reader and writer as one pair.
    using Binding =
        std::pair<std::function<std::optional<std::size_t>()>, std::function<void(std::size_t)>>;
    V1Switcher(Style style, std::vector<Choice> choices, Binding binding,
               const QString& accessibilityLabel, qreal titleSize = 20, QWidget* parent = nullptr)
        : V1Switcher(style, std::move(choices), std::move(binding.first), std::move(binding.second),
                     accessibilityLabel, titleSize, parent) {}

    Style style() const { return style_; }
    // Reads the selection again and redraws every choice at once, without animation.
    void refresh();
    std::optional<std::size_t> selectedIndex() const { return shown_; }
    // The choices' buttons, left to right.
    const std::vector<QAbstractButton*>& choices() const { return buttons_; }
    // The thin rules between title tabs, left to right (none for the other styles).
    const std::vector<QWidget*>& separators() const { return separators_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Style style_;
    std::function<std::optional<std::size_t>()> selected_;
    std::function<void(std::size_t)> pick_;
    std::vector<QAbstractButton*> buttons_;
    std::vector<QWidget*> separators_;
    std::optional<std::size_t> shown_;
};

namespace switchers {
// The position of the first value equal to the selection, and the writer of a position's
// value: equality alone decides what is selected.
template <std::equality_comparable Value>
std::pair<std::function<std::optional<std::size_t>()>, std::function<void(std::size_t)>> bind(
    std::vector<Value> values, Selection<Value> selection) {
    auto shared = std::make_shared<const std::vector<Value>>(std::move(values));
    auto find = [shared, get = std::move(selection.get)]() -> std::optional<std::size_t> {
        const Value current = get();
        for (std::size_t index = 0; index < shared->size(); ++index) {
            if ((*shared)[index] == current) {
                return index;
            }
        }
        return std::nullopt;
    };
    auto write = [shared, set = std::move(selection.set)](std::size_t index) {
        set((*shared)[index]);
    };
    return {std::move(find), std::move(write)};
}

// `bind` over the `value` of each of a control's items.
template <typename Item, std::equality_comparable Value>
V1Switcher::Binding bindValues(const std::vector<Item>& items, Selection<Value> selection) {
    std::vector<Value> values;
    values.reserve(items.size());
    for (const Item& item : items) {
        values.push_back(item.value);
    }
    return bind(std::move(values), std::move(selection));
}
}  // namespace switchers

// Segments of 12-point text, with a count beside the label when one is given; the whole
// is 30 points tall and exactly as wide as its segments plus 4.
template <std::equality_comparable Value>
class V1Segmented : public V1Switcher {
  public:
    struct Option {
        Value value;
        QString label;
        std::optional<std::int64_t> count;
    };
    V1Segmented(const std::vector<Option>& options, Selection<Value> selection,
                const QString& accessibilityLabel, QWidget* parent = nullptr)
        : V1Switcher(Style::segmented, choicesOf(options),
                     switchers::bindValues(options, selection), accessibilityLabel, 20, parent) {}

  private:
    static std::vector<Choice> choicesOf(const std::vector<Option>& options) {
        std::vector<Choice> out;
        for (const Option& option : options) {
            out.push_back({option.label, option.count, std::nullopt});
        }
        return out;
    }
};

// Tabs 40 points tall with an optional leading symbol; the bar is 48 tall and as wide as
// its tabs.
template <std::equality_comparable Value>
class V1TabBar : public V1Switcher {
  public:
    struct Tab {
        Value value;
        QString label;
        std::optional<QString> symbol;
    };
    V1TabBar(const std::vector<Tab>& tabs, Selection<Value> selection,
             const QString& accessibilityLabel, QWidget* parent = nullptr)
        : V1Switcher(Style::tabBar, choicesOf(tabs), switchers::bindValues(tabs, selection),
                     accessibilityLabel, 20, parent) {}

  private:
    static std::vector<Choice> choicesOf(const std::vector<Tab>& tabs) {
        std::vector<Choice> out;
        for (const Tab& tab : tabs) {
            out.push_back({tab.label, std::nullopt, tab.symbol});
        }
        return out;
    }
};

// Title-sized words, `size` points, 12 + 1 + 12 points apart with a rule of `size` × 0.9
// between each two; the selected word is also read as a heading.
template <std::equality_comparable Value>
class V1TitleTabs : public V1Switcher {
  public:
    struct Option {
        Value value;
        QString label;
    };
    V1TitleTabs(const std::vector<Option>& options, Selection<Value> selection, qreal size,
                const QString& accessibilityLabel, QWidget* parent = nullptr)
        : V1Switcher(Style::titleTabs, choicesOf(options),
                     switchers::bindValues(options, selection), accessibilityLabel, size, parent) {}

  private:
    static std::vector<Choice> choicesOf(const std::vector<Option>& options) {
        std::vector<Choice> out;
        for (const Option& option : options) {
            out.push_back({option.label, std::nullopt, std::nullopt});
        }
        return out;
    }
};

// A provider page's tab bar: tabs of a symbol and a title, at least 36 points tall, 4
// points apart, wrapping onto further lines 4 points below inside 5 points of padding, so
// a bar of one line is 46 tall and one of two lines 86. It takes the full width offered.
template <std::equality_comparable Value>
class ProviderPageTabs : public V1Switcher {
  public:
    struct Tab {
        Value value;
        QString title;
        QString symbol;
    };
    ProviderPageTabs(const std::vector<Tab>& tabs, Selection<Value> selection,
                     const QString& accessibilityLabel, QWidget* parent = nullptr)
        : V1Switcher(Style::pageTabs, choicesOf(tabs), switchers::bindValues(tabs, selection),
                     accessibilityLabel, 20, parent) {}

  private:
    static std::vector<Choice> choicesOf(const std::vector<Tab>& tabs) {
        std::vector<Choice> out;
        for (const Tab& tab : tabs) {
            out.push_back({tab.title, std::nullopt, tab.symbol});
        }
        return out;
    }
};

}  // namespace quorvane::kit
