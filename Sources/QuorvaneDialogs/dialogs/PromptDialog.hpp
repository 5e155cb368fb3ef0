#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace quorvane {

// The dialogs' words, composed by the application as UTF-8, as Qt text.
inline QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class PromptClosing;

// The one shape of the owner's prompts: an icon by the prompt's style, a heading, an
// informative text, optional fields below it, and a row of buttons with the default one
// last (rightmost). Texts are always plain text, never markup: a name that looks like a
// tag is shown as written. Application-modal once shown; `showInFront` raises it above
// every other window and gives it the keyboard.
//
// Object names, for whoever inspects a prompt (its tests): "heading", "informativeText",
// and each button's own text.
class PromptDialog final : public QDialog {
  public:
    enum class Icon { information, warning, critical, none };

    explicit PromptDialog(const QString& heading, const QString& informativeText, Icon icon);

    // A field or any widget below the informative text, in the order added.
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
    QVBoxLayout* accessories_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QPushButton* clicked_ = nullptr;
    std::function<bool()> acceptCheck_;
};

}  // namespace quorvane
