#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;

// The top bar of the landing pages: the narrow window's navigation button, a back link,
// the page's search field and the page's own buttons, on one row 76 points high. The bar
// draws no title; the page's title only names it for accessibility tooling. The bar holds
// no model state: the page owns the search text, the focus and every action.
namespace quorvane::kit {

// The narrow window's navigation-drawer button, handed by the main window to the headers
// of its pages while the window is narrower than `compactNavigationWidth`. Two toggles are
// equal when their drawer states are: a new action alone is no change.
struct CompactNavigationToggle {
    bool isOpen = false;
    std::function<void()> toggle;

    friend bool operator==(const CompactNavigationToggle& a, const CompactNavigationToggle& b) {
        return a.isOpen == b.isOpen;
    }
};

// Below this window width the main window provides the navigation button.
inline constexpr int compactNavigationWidth = 860;

// Where the bar's three groups sit in a bar `width` wide, given the widths the leading
// group (navigation button and back link) and the actions group want. The search field
// takes what is left, between its minimum and 764 points; with room to spare the three
// stay together, centred in the bar; without room for the field's minimum they start at
// the leading margin and run past the trailing one.
struct CommandHeaderGeometry {
    QRectF leading;
    QRectF search;
    QRectF actions;
};
inline constexpr qreal commandHeaderHeight = 76;
inline constexpr qreal searchFieldHeight = 44;
inline constexpr qreal searchFieldMaximumWidth = 764;
// The search field gives way down to 120 points beside the navigation button and to 180
// points without it.
qreal searchFieldMinimumWidth(bool hasNavigationToggle);
// The narrowest bar that shows every group and the field at its minimum.
qreal commandHeaderMinimumWidth(qreal leadingWidth, qreal actionsWidth, bool hasNavigationToggle);
CommandHeaderGeometry commandHeaderGeometry(qreal width, qreal leadingWidth, qreal actionsWidth,
                                            bool hasNavigationToggle);

// The rounded search field of the bar. The text and the focus are the field's line edit's;
// the page reads and sets them there, or through the accessors below.
class V1SearchField : public QWidget {
    Q_OBJECT
  public:
    // `placeholder` is shown verbatim and names the field for accessibility (where the field
    // is too narrow for it, its first word shows and the whole is the field's tooltip);
    // `onSubmit` (may be empty) runs once for each Return and leaves the text as typed.
    V1SearchField(const QString& placeholder, std::function<void()> onSubmit, bool showsShortcut,
                  QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    QString query() const;
    void setQuery(const QString& query);
    bool isFocused() const;
    // The page's focus flag: true focuses the field, false takes the focus away.
    void setFocused(bool focused);
    // The shortcut hint, or null when the field shows none.
    QWidget* shortcutHint() const { return hint_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  Q_SIGNALS:
    void queryChanged(const QString& query);
    void focusChanged(bool focused);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fitPlaceholder();

    QLineEdit* edit_;
    QString placeholder_;
    QWidget* hint_ = nullptr;
    std::function<void()> onSubmit_;
};

// The page header. Its object name is "command-header-" followed by the title.
class V1CommandHeader : public QWidget {
    Q_OBJECT
  public:
    struct Back {
        QString title;
        std::function<void()> action;
    };
    // `back` is shown only when both its title and its action are given. `actions` are the
    // page's trailing controls, in order; the header takes them.
    V1CommandHeader(const QString& title, std::optional<QString> backTitle,
                    std::function<void()> onBack, const QString& searchPlaceholder,
                    std::function<void()> onSubmitSearch, std::vector<QWidget*> actions,
                    QWidget* parent = nullptr);

    QString title() const { return title_; }
    V1SearchField* searchField() const { return search_; }
    // The navigation button while a toggle is provided, otherwise null.
    QAbstractButton* navigationButton() const { return navigation_; }
    // The back link, or null when the header has none.
    QAbstractButton* backLink() const { return back_; }
    const std::optional<CompactNavigationToggle>& navigationToggle() const { return toggle_; }

    // Takes the toggle the window provides (none: the window is wide). A value equal to the
    // current one changes nothing, not even the action, and answers false.
    bool setNavigationToggle(std::optional<CompactNavigationToggle> toggle);

    // The groups' frames as laid out now.
    CommandHeaderGeometry geometryNow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    qreal leadingWidth() const;
    qreal actionsWidth() const;
    void relayout();
    void adoptEnvironment();

    QString title_;
    std::optional<CompactNavigationToggle> toggle_;
    QAbstractButton* navigation_ = nullptr;
    QAbstractButton* back_ = nullptr;
    V1SearchField* search_;
    QWidget* actions_;
};

// The window side of the toggle: sets (or, with none, removes) the toggle every header
// below `root` shows, now and when a header is made there later (a page made afresh).
void provideCompactNavigationToggle(QWidget* root, std::optional<CompactNavigationToggle> toggle);

}  // namespace quorvane::kit
