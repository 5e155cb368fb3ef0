#include "QuorvaneWindow/desktop/OtherWindows.hpp"

#include "QuorvaneDialogs/dialogs/DesktopKeyboard.hpp"

#include <unistd.h>

#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace quorvane::desktop {

namespace other_windows {

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name, bool onlyIfExists) {
    const auto cookie = xcb_intern_atom(connection, onlyIfExists ? 1 : 0,
                                        static_cast<std::uint16_t>(std::char_traits<char>::length(name)),
                                        name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A property of `window`, up to `longs` 32-bit values of it.
Reply property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
               xcb_atom_t type, std::uint32_t longs) {
    return Reply(xcb_get_property_reply(
                     connection, xcb_get_property(connection, 0, window, name, type, 0, longs),
                     nullptr),
                 &std::free);
}

// Whether `window` says it runs on this computer: a pid names a process only on its own.
bool onThisComputer(xcb_connection_t* connection, xcb_window_t window) {
    const Reply machine = property(connection, window, XCB_ATOM_WM_CLIENT_MACHINE,
                                   XCB_ATOM_STRING, 64);
    if (!machine || xcb_get_property_value_length(machine.get()) <= 0) {
        return true;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) {
        return true;
    }
    const std::string named(static_cast<const char*>(xcb_get_property_value(machine.get())),
                            static_cast<std::size_t>(xcb_get_property_value_length(machine.get())));
    return named.c_str() == std::string(host);
}

// Asks the manager on `connection` to make `window` the active one. Source 2: asked for by
// the person at the desktop, as a pager asks, so the manager does not take it for a program
// stealing the keyboard.
void askActive(xcb_connection_t* connection, const xcb_screen_t& screen, xcb_atom_t active,
               xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = active;
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, screen.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

}  // namespace other_windows

namespace ow = other_windows;

OtherWindows::Forward OtherWindows::bringForward(pid_t process) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || process <= 0) {
        return Forward::notOffered;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t clients = ow::atom(connection, "_NET_CLIENT_LIST", true);
    const xcb_atom_t pid = ow::atom(connection, "_NET_WM_PID", true);
    const xcb_atom_t active = ow::atom(connection, "_NET_ACTIVE_WINDOW", false);
    if (screen == nullptr || clients == XCB_ATOM_NONE || active == XCB_ATOM_NONE) {
        return Forward::notOffered;
    }
    if (pid == XCB_ATOM_NONE) {
        return Forward::noWindow;
    }
    // The managed top-level windows, oldest first: a window's first is its main window.
    constexpr std::uint32_t mostWindows = 4096;
    const ow::Reply list = ow::property(connection, screen->root, clients, XCB_ATOM_WINDOW, mostWindows);
    if (!list || list->format != 32) {
        return Forward::notOffered;
    }
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    for (int index = 0; index < count; ++index) {
        const ow::Reply named = ow::property(connection, windows[index], pid, XCB_ATOM_CARDINAL, 1);
        if (!named || named->format != 32 || xcb_get_property_value_length(named.get()) < 4 ||
            *static_cast<const std::uint32_t*>(xcb_get_property_value(named.get())) !=
                static_cast<std::uint32_t>(process) ||
            !ow::onThisComputer(connection, windows[index])) {
            continue;
        }
        ow::askActive(connection, *screen, active, windows[index]);
        return Forward::asked;
    }
    return Forward::noWindow;
}

OtherWindows::Forward OtherWindows::bringForward(const QWidget& window) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || !window.isWindow() || window.windowHandle() == nullptr) {
        return Forward::notOffered;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // Only a manager that names an active window takes the request.
    const xcb_atom_t active = ow::atom(connection, "_NET_ACTIVE_WINDOW", true);
    if (screen == nullptr || active == XCB_ATOM_NONE) {
        return Forward::notOffered;
    }
    ow::askActive(connection, *screen, active, static_cast<xcb_window_t>(window.winId()));
    return Forward::asked;
}

}  // namespace quorvane::desktop
