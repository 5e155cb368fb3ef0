#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "QuorvaneDialogs/text/QtText.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace quorvane {

class PromptClosing;

// A text on one line that never wraps and never widens what holds it: where it does not
// fit, it is elided, at its end or in its middle, and its whole text stays its accessible
// name and its `fullText`. Plain text only.
class OneLineLabel final : public QLabel {
  public:
    OneLineLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    const QString& fullText() const { return full_; }
    // Whether what is drawn is the whole text.
    bool showsWholeText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void elide();

    QString full_;
    Qt::TextElideMode mode_;
};

// The one shape of the owner's prompts: an icon by the prompt's style, a heading, the
// prompt's words, optional fields below them, and a row of buttons with the default one
// last (rightmost). Texts are always plain text, never markup: a name that looks like a
// tag is shown as written. Application-modal once shown; `showInFront` raises it above
// every other window and gives it the keyboard.
//
// A prompt's words are either one informative text, or a prompt's content: its notices,
// then its facts as fixed one-line rows (the first, the action, in bold), each elided where
// it does not fit, and its free text in an area that scrolls, opened with its end in view.
// However long or padded a value is, it stays on its row, and at the dialog's smallest size
// every fact and every button is in view.
//
// Object names, for whoever inspects a prompt (its tests): "heading", "informativeText",
// "notice", "facts", each fact's value "fact:" and its label (or "fact:<n>" counted from 0
// where it has none), "details" (the scrolling area), each of its paragraphs "paragraph",
// each of its rows "detail:" and its label, and each button's own text.
class PromptDialog final : public QDialog {
  public:
    enum class Icon { information, warning, critical, none };

    // How tall the scrolling free text may grow, and how short it may become.
    static constexpr int tallestDetails = 260;
    static constexpr int shortestDetails = 64;

    explicit PromptDialog(const QString& heading, const QString& informativeText, Icon icon);
    PromptDialog(const QString& heading, const PromptContent& content, Icon icon);

    // A field or any widget below the prompt's words, in the order added.
    void addAccessory(QWidget* widget);
    // A button; `accepts` ends the prompt accepted, otherwise rejected. The default button
    // answers Return. Buttons appear left to right in the order added.
    QPushButton* addButton(const QString& text, bool accepts, bool isDefault);
    // Consulted when an accepting button is pressed: the prompt ends only when it answers
    // true (it may say on the prompt why not).
    void setAcceptCheck(std::function<bool()> check) { acceptCheck_ = std::move(check); }
    // The button that ended the prompt; null while it runs or when it ended otherwise
    // (Escape, closing the window, reject()).
    QPushButton* clickedButton() const { return clicked_; }

    // Ends the prompt as rejected when `closing` is closed, for as long as it is shown.
    void closeWith(const std::shared_ptr<PromptClosing>& closing);
    // Shows the prompt modal for the whole application, raised and active.
    void showInFront();

  private:
    QVBoxLayout* begin(const QString& heading, Icon icon);
    void addContent(QVBoxLayout* column, const PromptContent& content);
    void finish(QVBoxLayout* column);

    QVBoxLayout* accessories_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QPushButton* clicked_ = nullptr;
    QScrollArea* details_ = nullptr;
    QWidget* facts_ = nullptr;
    std::function<bool()> acceptCheck_;
};

}  // namespace quorvane
