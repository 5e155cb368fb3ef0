#pragma once

#include <QMainWindow>

#include "QuorvaneWindow/pages/account/WindowRoot.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"

class QMenu;

namespace quorvane {

namespace desktop {
class NotificationBus;
}

// The application's one main window: the "Go" menu, and as its central widget the window
// root, which shows the sign-in screen while the gate holds and the main content once it
// opens. The content is made anew each time the gate opens.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr const char* windowTitleText = "Quorvane";

    struct Inputs {
        // What every content the root makes is built from; each pointer must outlive the
        // window.
        shell::ContentInputs content;
        // The sign-in gate; no model is a build without an account service.
        WindowRoot::Gate gate;
        // Absent: the window's shared bus.
        desktop::NotificationBus* bus = nullptr;
        // The menu bar stays in the window until `offerGlobalMenu`: asking whether the
        // desktop shows a global menu connects to the session bus, which a session that
        // names none would start for this process before the first frame.
        bool globalMenuLater = false;
    };

    // The window with no root and no menu yet, so that what is made for the window (the
    // models' panel parent) can name it before its content exists; `install` adds the root,
    // then the "Go" menu.
    explicit MainWindow(desktop::NotificationBus* bus = nullptr, QWidget* parent = nullptr);
    explicit MainWindow(Inputs inputs, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Makes the root from `inputs` (its bus is the menu's) and shows it; once.
    WindowRoot& install(Inputs inputs);

    // Null before `install`.
    WindowRoot* root() const { return root_; }
    QMenu* goMenu() const { return goMenu_; }
    // Moves the "Go" menu to a menu bar the desktop's global menu shows, when there is
    // one (the toolkit asks the session bus); answers whether the menu is shown there.
    bool offerGlobalMenu();
    // The main content while the gate is open, else null.
    shell::ContentView* content() const;
    // Whether the window's first frame has reached the display.
    bool hasPainted() const { return paintReached_; }

  Q_SIGNALS:
    // Once, on the turn of the loop after the first paint, when that frame has reached
    // the display: what the launch put off so as not to hold it up may start now.
    void firstPainted();

  protected:
    // Lays out what waits to be laid out before each frame is drawn.
    bool event(QEvent* event) override;
    // The first paint is reported to a first-paint benchmark that asks for it.
    void paintEvent(QPaintEvent* event) override;

  private:
    desktop::NotificationBus* bus_ = nullptr;
    WindowRoot* root_ = nullptr;
    QMenu* goMenu_ = nullptr;
    static constexpr int settlingRounds = 3;
    bool painted_ = false;
    bool paintReached_ = false;
};

}  // namespace quorvane
