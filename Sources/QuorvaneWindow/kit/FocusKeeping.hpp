#pragma once

#include <QString>

#include <initializer_list>

class QWidget;

namespace quorvane::kit {

// Qt moves the keyboard focus on by itself when the widget holding it is disabled or hidden:
// to the next control of the tab chain, whatever that is. A press on a control that then
// waits (disabled until its answer comes) handed the keyboard to the banner's "End process"
// button, where a Space ended a process, or to a sidebar row, whose list scrolled to show it.
//
// Called from a scope's `focusNextPrevChild`: when the widget with the focus inside `scope`
// is disabled or hidden, so that no key asked for the move, the focus goes instead to its
// nearest shown and enabled ancestor inside `scope` (a container, which acts on no key), and
// comes back to the widget once it is enabled again while the focus still stands there.
// Answers whether it took the move; a Tab or Backtab is left to the caller.
bool holdFocusInPlace(QWidget* scope);

// Gives `widget` the focus now when it is shown and enabled; otherwise once it is, provided
// the focus still stands where it stands now.
void returnFocusWhenEnabled(QWidget* widget);

// A page that draws parts of itself again keeps the keyboard on the control the owner left
// it on: `retiring` is called before the old parts go, `restore` once the new ones stand. The
// control is found again by its object name, and takes the focus back once it is enabled.
class KeptFocus {
  public:
    explicit KeptFocus(QWidget* page) : page_(page) {}

    // Notes which named widget inside `retired` holds the focus (or held it, while the
    // focus has stood on the page since) and moves the focus to the page.
    void retiring(std::initializer_list<QWidget*> retired);
    // Hands the focus back to the widget of the noted name inside `page`, once it is
    // enabled; nothing when none of that name is there.
    void restore();

  private:
    QWidget* page_;
    QString name_;
};

}  // namespace quorvane::kit
