#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneDialogs/dialogs/FactLabel.hpp"
#include "QuorvaneDialogs/text/QtText.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

class QKeyEvent;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace quorvane {

namespace platform {
class PromptWaiting;
}

class PromptClosing;

// The one shape of the owner's prompts: an icon by the prompt's style, a heading, the
// prompt's words, optional fields below them, and a row of buttons with the accepting one
// last (rightmost). Texts are always plain text, never markup: a name that looks like a
// tag is shown as written. Application-modal once shown; `showInFront` raises it above
// every other window, and gives it the keyboard only while the owner is in this program
// already: shown while the owner works in another one, it asks for attention instead, so
// that keys meant for that window stay there.
//
// A button armed late (the owner's Approve, the passphrase's OK) takes input only once the
// prompt has been shown, the active window and unchanged for `armingDelay`: disabled until
// then, and again whenever the prompt stops being the active window, each return starting
// the wait again. So a click or a key meant for the prompt before it, or for another
// window, cannot answer this one. Such a prompt has no default button, and the keyboard
// starts on the prompt itself rather than on a button: Space and Return do nothing until
// the owner moves to a button (Tab) or uses its mnemonic (Alt and the underlined letter);
// Return then presses the button the owner is on. (A passphrase's field sends on Return
// itself, once what was typed in it was typed while the prompt took input.) A prompt that
// came up leaving the keyboard elsewhere holds every button, and Escape, until it first
// arms: the click that moves the owner to it, wherever it lands, answers nothing.
//
// A prompt's words are either one informative text, or a prompt's content: its notices,
// then its facts as rows (the first, the action, in bold), each value wrapping within its
// own row onto a few lines and elided only beyond them, and its free text in an area that
// scrolls, opened at its start. However long or padded a value is, it stays in its row,
// and at the dialog's smallest size every fact and every button is in view. A line above
// the buttons says how to answer the prompt from the keyboard.
//
// Object names, for whoever inspects a prompt (its tests): "heading", "informativeText",
// "notice", "facts", each fact's value "fact:" and its label (or "fact:<n>" counted from 0
// where it has none), "details" (the scrolling area), each of its paragraphs "paragraph",
// each of its rows "detail:" and its label, and each button's own text.
class PromptDialog final : public QDialog {
  public:
    enum class Icon { information, warning, critical, none };

    // How many lines a fact's value may wrap onto, and a row of the free text's lists.
    static constexpr int factLines = 3;
    static constexpr int detailLines = 4;
    // How tall the scrolling free text may grow, and how short it may become.
    static constexpr int tallestDetails = 260;
    static constexpr int shortestDetails = 64;
    // How long a prompt is shown, active and unchanged before its late buttons take input.
    static constexpr std::chrono::milliseconds armingDelay{700};
    // A prompt that goes on with the owner's answer on a prompt of this program (a
    // passphrase after its approval), shown within this of that prompt's end, takes the
    // keyboard, whichever window the manager gave it back to meanwhile.
    static constexpr std::chrono::seconds followsAnAnswer{10};

    explicit PromptDialog(const QString& heading, const QString& informativeText, Icon icon);
    PromptDialog(const QString& heading, const PromptContent& content, Icon icon);
    ~PromptDialog() override;

    // A field or any widget below the prompt's words, in the order added.
    void addAccessory(QWidget* widget);
    // A button; `accepts` ends the prompt accepted, otherwise rejected. The default button
    // answers Return. Buttons appear left to right in the order added. `text` may mark its
    // mnemonic with "&"; the button's object name is its text without it.
    QPushButton* addButton(const QString& text, bool accepts, bool isDefault);
    // Says above the buttons how the prompt is answered from the keyboard (object name
    // "keys").
    void setKeysLine(const QString& text);
    // `button` takes input only once the prompt is armed (see above).
    void armLate(QPushButton* button);
    bool armed() const { return armed_; }
    // When the prompt last came in front of the owner, by its own clock: the moment its
    // wait before taking input began (as it became the active window, or what it shows
    // last changed); none while it is not the active window.
    std::optional<std::chrono::steady_clock::time_point> inFrontSince() const { return inFront_; }
    // Runs each time the prompt arms or disarms, with whether it is armed now.
    void onArming(std::function<void(bool armed)> listener) { armingListener_ = std::move(listener); }
    // What the prompt shows changed: it disarms, and the wait starts again.
    void restartArming();
    // However its words wrap at its narrowest, the prompt is never made shorter than they
    // need: called as it shows, and again when a line below its fields appears.
    void keepWholeWhenSmallest();
    // The free text is what the prompt is for (a notice's reason, bounded by whoever wrote
    // it): its area is as tall as the text at whatever width it has, never cut to a box that
    // scrolls, and the prompt never shorter than that.
    void keepDetailsWhole();
    // Shows beside the buttons how many requests wait behind this one, as the count
    // changes (object name "waiting"; hidden while none waits).
    void showWaiting(const std::shared_ptr<platform::PromptWaiting>& waiting);
    // Consulted when an accepting button is pressed: the prompt ends only when it answers
    // true (it may say on the prompt why not).
    void setAcceptCheck(std::function<bool()> check) { acceptCheck_ = std::move(check); }
    // The button that ended the prompt; null while it runs or when it ended otherwise
    // (Escape, closing the window, reject()).
    QPushButton* clickedButton() const { return clicked_; }

    // Ends the prompt as rejected when `closing` is closed, for as long as it is shown.
    void closeWith(const std::shared_ptr<PromptClosing>& closing);
    // Shows the prompt modal for the whole application, raised; active when the owner is in
    // this program or in none, or when it `goesOn` with the owner's answer on a prompt of
    // this program a moment ago; else asking for attention and leaving the keyboard where
    // it is until the owner moves to the prompt.
    void showInFront(bool goesOn = false);
    // Shows the prompt modal for the whole application while another program's prompt is up:
    // not raised and asking for no attention, the keyboard left where it is and every button
    // held until the prompt first arms, as one shown while the owner works elsewhere; `place`
    // runs once it is mapped, to stack it (below that prompt).
    void showUnder(std::function<void()> place);
    // The turn of the owner's queue of prompts it is shown on (0: none), by which the owner's
    // window has it brought forward.
    void setTurn(std::uint64_t turn) { turn_ = turn; }
    std::uint64_t turn() const { return turn_; }
    // Asked for through the owner's queue, by whichever process: raised above every other
    // window and asking for attention, the keyboard left where it is (a minimised prompt
    // only asks for attention: the manager would give it the keyboard as it restores it).
    // It answers nothing; the owner's click on it gives it the keyboard, and its late
    // buttons wait their moment from then.
    void bringForward();

  protected:
    bool event(QEvent* event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void arm();
    void disarm();
    // Raised above every other window and given the keyboard.
    void takeKeyboard();
    // Its size and first focus, as it is about to show.
    void sizeToShow();
    // Every button waits for the first arming.
    void holdUntilArmed();
    void setWaitingText(std::size_t waiting);

    QVBoxLayout* begin(const QString& heading, Icon icon);
    void addContent(QVBoxLayout* column, const PromptContent& content);
    void finish(QVBoxLayout* column);

    QVBoxLayout* accessories_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QPushButton* clicked_ = nullptr;
    QScrollArea* details_ = nullptr;
    QWidget* facts_ = nullptr;
    std::function<bool()> acceptCheck_;
    QLabel* waiting_ = nullptr;
    QLabel* keys_ = nullptr;
    std::shared_ptr<platform::PromptWaiting> waitingCount_;
    std::vector<QPushButton*> armedLate_;
    std::vector<QPushButton*> ownButtons_;
    QTimer arming_;
    std::optional<std::chrono::steady_clock::time_point> inFront_;
    bool armed_ = false;
    // Every button waits for the first arming (shown leaving the keyboard elsewhere).
    bool heldUntilArmed_ = false;
    std::function<void(bool)> armingListener_;
    std::uint64_t turn_ = 0;
};

}  // namespace quorvane
