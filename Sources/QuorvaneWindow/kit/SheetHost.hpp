#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvaneWindow/kit/SheetModality.hpp"

// The window's sheets, its alert and its confirmations are overlays inside the main window,
// not windows of their own: a scrim over the whole window, the sheet's card centred at the
// size the sheet asks for, the page below disabled so that neither the mouse nor Tab reaches
// it, and the keys Escape and Return handed to the presenter's actions.
namespace quorvane {

// The card a sheet sits on. Assistive technology reads it as a dialog, modal once the
// sheet's modality marker has marked it.
class SheetCard : public QWidget {
    Q_OBJECT
public:
    explicit SheetCard(QWidget* parent);
    bool accessibilityModal() const { return modal_; }
    void setAccessibilityModal(bool modal);

private:
    bool modal_ = false;
};

class SheetOverlay;

class SheetHost : public QObject {
    Q_OBJECT
public:
    // Names one presentation. A completion that arrives for a sheet that was closed or
    // replaced meanwhile holds an old token, and dismissing with it leaves the newer sheet.
    using Token = std::uint64_t;

    // What Escape and Return do while the sheet is shown, when the sheet itself does not
    // take the key first. An empty action leaves the key alone.
    struct Keys {
        std::function<void()> onEscape;
        std::function<void()> onReturn;
    };

    // The host covers `window` (usually the main window) and follows its size.
    explicit SheetHost(QWidget* window);
    ~SheetHost() override;

    // Shows `sheet` (the host takes it) centred over the scrim, `size` big. With a height of
    // 0 a sheet that has a height for its width (a modal shell without a fixed height) gets
    // that height, following its content, up to what the window offers; any other sheet
    // gets all the height the window offers. A sheet shown before is closed.
    Token present(QWidget* sheet, QSize size, Keys keys = {});
    // The same for a sheet whose size follows the window: `sizing` is asked for the size
    // at every layout, with the size of the area the host covers.
    using Sizing = std::function<QSize(QSize area)>;
    Token present(QWidget* sheet, Sizing sizing, Keys keys = {});
    // Closes the sheet `token` names if it is still the one shown, and gives the focus back
    // to the control of the page that had it; answers whether the sheet was shown.
    bool dismiss(Token token);

    // The token of a presentation still to come: a sheet is built around the action that
    // takes it down (`dismissal`) before it is shown, and `presentSheet` fills the token in.
    using PendingToken = std::shared_ptr<Token>;
    static PendingToken pendingToken() { return std::make_shared<Token>(0); }
    // Whether the action runs what follows the dismissal every time, or only when it took
    // the sheet down (not when the sheet had been closed or replaced already).
    enum class After { always, ifDismissed };
    // The action that dismisses the presentation `pending` names, while this host lives,
    // then runs `then` (when given) as `after` says.
    std::function<void()> dismissal(PendingToken pending, std::function<void()> then = {},
                                    After after = After::always);

    // Shows `sheet` as `present` does, with Escape calling the sheet's `cancel` and Return
    // its `confirm` (none: Return is left to the sheet) while the sheet is still there, and
    // gives `pending`, when given, the presentation's token.
    template <class Sheet>
    Token presentSheet(Sheet* sheet, QSize size, std::type_identity_t<void (Sheet::*)()> cancel,
                       std::type_identity_t<void (Sheet::*)()> confirm = nullptr,
                       const PendingToken& pending = {}) {
        QPointer<Sheet> shown(sheet);
        Keys keys;
        keys.onEscape = [shown, cancel] {
            if (shown) {
                (shown.data()->*cancel)();
            }
        };
        if (confirm != nullptr) {
            keys.onReturn = [shown, confirm] {
                if (shown) {
                    (shown.data()->*confirm)();
                }
            };
        }
        const Token token = present(sheet, size, std::move(keys));
        if (pending) {
            *pending = token;
        }
        return token;
    }

    // Draws the page under the scrim again, soon: the scrim shows the page as it was drawn
    // when the sheet came up (drawing the whole page again under a translucent scrim made
    // every opening cost a frame of its own), so whoever changes the page while a sheet is
    // up says so here.
    void refreshBackdrop();
    static constexpr int backdropDelayMilliseconds = 200;

    bool isPresenting() const;
    Token currentToken() const { return token_; }
    QWidget* currentSheet() const;
    SheetCard* card() const;
    QWidget* overlay() const;

    // The outer margin kept between a sheet that takes the window's height and its edges.
    static constexpr int edgeMargin = 24;

Q_SIGNALS:
    void dismissed(quint64 token);

private:
    friend class SheetOverlay;
    // Takes the sheet down; a sheet being replaced leaves the overlay up for the next.
    void close(bool replacing = false);
    void layoutCard();
    void escape();
    void confirm();

    QPointer<QWidget> window_;
    SheetOverlay* overlay_ = nullptr;
    QPointer<SheetCard> card_;
    QSize size_;
    Sizing sizing_;
    Keys keys_;
    Token token_ = 0;
    Token next_ = 0;
    std::vector<QPointer<QWidget>> disabled_;
    // Where the keyboard focus was on the page, given back when the sheet closes.
    QPointer<QWidget> focusBefore_;
    // The presentation whose picture of the page is to be drawn again, 0 for none.
    Token backdropQueued_ = 0;
};

}  // namespace quorvane
