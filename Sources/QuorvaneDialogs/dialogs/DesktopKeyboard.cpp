#include "QuorvaneDialogs/dialogs/DesktopKeyboard.hpp"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace quorvane {

namespace desktop_keyboard {

// An atom the manager has made already; none when no client ever named it.
xcb_atom_t existingAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 1,
                                        static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window the manager says has the keyboard (the root window's _NET_ACTIVE_WINDOW);
// none when it names none or no manager says.
xcb_window_t activeWindow(xcb_connection_t* connection) {
    const xcb_atom_t active = existingAtom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (active == XCB_ATOM_NONE || screen == nullptr) {
        return XCB_WINDOW_NONE;
    }
    const auto cookie =
        xcb_get_property(connection, 0, screen->root, active, XCB_ATOM_WINDOW, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) {
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t named = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (named == XCB_WINDOW_NONE) {
        return XCB_WINDOW_NONE;
    }
    // A manager may go on naming the window that had the keyboard after it went: a window
    // that no longer exists, or is not on the screen, has nobody's keys.
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, named),
                                        nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
               ? named
               : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// Qt sends the manager its request that a modal window it maps be made the active one,
// and hears a copy of that request itself, which it takes for the keyboard having come:
// the prompt would then count itself in front while the owner types elsewhere. This drops
// that one copy for each window shown leaving the keyboard where it is, and forgets the
// window once the keyboard really comes to it.
class RequestCopies final : public QAbstractNativeEventFilter {
  public:
    static RequestCopies& installed(xcb_connection_t* connection) {
        static RequestCopies* copies = [connection] {
            auto* made = new RequestCopies(existingAtom(connection, "_NET_ACTIVE_WINDOW"));
            QCoreApplication::instance()->installNativeEventFilter(made);
            return made;
        }();
        return *copies;
    }

    void expect(xcb_window_t window) { expected_.insert(window); }
    void forget(xcb_window_t window) { expected_.erase(window); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (expected_.empty() || type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const int kind = event->response_type & 0x7F;
        if (kind == XCB_FOCUS_IN) {
            forget(reinterpret_cast<const xcb_focus_in_event_t*>(event)->event);
            return false;
        }
        if (kind != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // Source 1: an application's request, which this one's is.
        if (request->format != 32 || request->type != activeRequest_ ||
            request->data.data32[0] != 1 || expected_.erase(request->window) == 0) {
            return false;
        }
        return true;
    }

  private:
    explicit RequestCopies(xcb_atom_t activeRequest) : activeRequest_(activeRequest) {}

    xcb_atom_t activeRequest_;
    std::set<xcb_window_t> expected_;
};

// Once the window is mapped (its first exposure, which comes after Qt has sent its
// request), it takes the keyboard again when the owner moves to it, and asks for
// attention (a manager ignores a request to mark a window it does not manage yet), or, given
// where it goes, is placed there.
class OnceMapped final : public QObject {
  public:
    OnceMapped(QWidget* widget, std::function<void()> place)
        : QObject(widget->windowHandle()), widget_(widget), place_(std::move(place)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (event->type() != QEvent::Expose || window == nullptr || !window->isExposed()) {
            return false;
        }
        window->removeEventFilter(this);
        window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        if (place_) {
            if (widget_) {
                place_();
            }
        } else if (widget_ && !widget_->isActiveWindow()) {
            QApplication::alert(widget_);
        }
        deleteLater();
        return false;
    }

  private:
    QPointer<QWidget> widget_;
    std::function<void()> place_;
};

}  // namespace desktop_keyboard

namespace dk = desktop_keyboard;

bool DesktopKeyboard::elsewhere() {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr) {
        return false;
    }
    const xcb_window_t active = dk::activeWindow(connection);
    if (active == XCB_WINDOW_NONE) {
        return false;
    }
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        // Only windows that exist on the display: asking another for its id would make it.
        if (window->handle() != nullptr && window->winId() == active) {
            return false;
        }
    }
    return true;
}

void DesktopKeyboard::showLeavingIt(QWidget* widget, std::function<void()> place) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (connection == nullptr) {
        widget->show();
        if (place) {
            place();
        } else {
            widget->raise();
        }
        return;
    }
    // The window itself, made now, so that what it maps with is set before it maps.
    const auto id = static_cast<xcb_window_t>(widget->winId());
    QWindow* window = widget->windowHandle();
    // Mapped with a user time of 0: the manager shows it without the keyboard.
    window->setProperty("_q_showWithoutActivating", true);
    // Taking no keyboard until it is mapped, so that the manager declines Qt's request.
    window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    dk::RequestCopies::installed(connection).expect(id);
    const bool raised = !place;
    window->installEventFilter(new dk::OnceMapped(widget, std::move(place)));
    QObject::connect(window, &QObject::destroyed, [connection, id] {
        dk::RequestCopies::installed(connection).forget(id);
    });
    widget->show();
    // A window that is placed once mapped is not raised first: the manager stacks a window
    // that maps without the keyboard under the one that has it.
    if (raised) {
        widget->raise();
    }
}

void DesktopKeyboard::release(QWidget* widget) {
    QWindow* window = widget->windowHandle();
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (window == nullptr || window->handle() == nullptr || connection == nullptr) {
        return;
    }
    dk::RequestCopies::installed(connection).forget(static_cast<xcb_window_t>(window->winId()));
    window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
}

xcb_connection_t* DesktopKeyboard::x11Connection() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return nullptr;
    }
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace quorvane
