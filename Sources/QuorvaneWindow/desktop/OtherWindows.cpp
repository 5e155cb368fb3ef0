#include "QuorvaneWindow/desktop/OtherWindows.hpp"

#include "QuorvaneDialogs/dialogs/DesktopKeyboard.hpp"

#include <unistd.h>

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// A 32-bit cardinal property of `window`; none where it has none.
std::optional<std::uint32_t> cardinal(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t name) {
    if (name == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const Reply value = property(connection, window, name, XCB_ATOM_CARDINAL, 1);
    if (!value || value->format != 32 || xcb_get_property_value_length(value.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(value.get()));
}

// Sends the manager on `connection` a request about `window`, as a pager does.
void tellManager(xcb_connection_t* connection, const xcb_screen_t& screen, xcb_atom_t type,
                 xcb_window_t window, std::uint32_t first, std::uint32_t second,
                 std::uint32_t third = 0) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    message.data.data32[2] = third;
    xcb_send_event(connection, 0, screen.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

// Where `window` lies on another workspace than the one on screen, asks the manager to move it
// to the one on screen: the owner asked for it where they work, and a manager asked to make
// a window of another workspace the active one need not go there. A window on every
// workspace, or a desktop with none, is left where it is.
bool toTheWorkspaceOnScreen(xcb_connection_t* connection, const xcb_screen_t& screen,
                            xcb_window_t window) {
    const xcb_atom_t current = atom(connection, "_NET_CURRENT_DESKTOP", true);
    const xcb_atom_t desktop = atom(connection, "_NET_WM_DESKTOP", true);
    const auto shown = cardinal(connection, screen.root, current);
    const auto on = cardinal(connection, window, desktop);
    constexpr std::uint32_t everyWorkspace = 0xFFFFFFFF;
    if (!shown || !on || *on == everyWorkspace || *on == *shown) {
        return false;
    }
    // Source 2: asked for by the person at the desktop.
    tellManager(connection, screen, desktop, window, *shown, 2);
    return true;
}

// Asks the manager on `connection` to make `window` the active one. Source 2: asked for by
// the person at the desktop, as a pager asks, so the manager does not take it for a program
// stealing the keyboard.
void askActive(xcb_connection_t* connection, const xcb_screen_t& screen, xcb_atom_t active,
               xcb_window_t window) {
    (void)toTheWorkspaceOnScreen(connection, screen, window);
    tellManager(connection, screen, active, window, 2, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

// The process `window` names as its own, where it says it runs on this computer.
std::optional<pid_t> processOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pid) {
    if (window == XCB_WINDOW_NONE || pid == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const Reply named = property(connection, window, pid, XCB_ATOM_CARDINAL, 1);
    if (!named || named->format != 32 || xcb_get_property_value_length(named.get()) < 4 ||
        !onThisComputer(connection, window)) {
        return std::nullopt;
    }
    const auto process = *static_cast<const std::uint32_t*>(xcb_get_property_value(named.get()));
    if (process == 0 || process > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return std::nullopt;
    }
    return static_cast<pid_t>(process);
}

// The windows the manager stacks, from the bottom up; none where it lists none.
std::vector<xcb_window_t> stacked(xcb_connection_t* connection, const xcb_screen_t& screen) {
    const xcb_atom_t stacking = atom(connection, "_NET_CLIENT_LIST_STACKING", true);
    if (stacking == XCB_ATOM_NONE) {
        return {};
    }
    constexpr std::uint32_t mostWindows = 4096;
    const Reply list = property(connection, screen.root, stacking, XCB_ATOM_WINDOW, mostWindows);
    if (!list || list->format != 32) {
        return {};
    }
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    return {windows, windows + xcb_get_property_value_length(list.get()) / 4};
}

// Asks the manager to stack `window` above every other on the workspace on screen, as the
// person's own request, without giving it the keyboard; sent with what follows it.
void restackAbove(xcb_connection_t* connection, const xcb_screen_t& screen, xcb_window_t window) {
    const xcb_atom_t restack = atom(connection, "_NET_RESTACK_WINDOW", true);
    if (restack == XCB_ATOM_NONE) {
        return;
    }
    (void)toTheWorkspaceOnScreen(connection, screen, window);
    // Source 2: the person's own request, as a pager asks; no sibling: above every other.
    tellManager(connection, screen, restack, window, 2, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE);
}

// The top-level window `window` lies in: the child of the root on its way up.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE; ++depth) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr),
            &std::free);
        if (!tree) {
            return XCB_WINDOW_NONE;
        }
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            return window;
        }
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

// Once the window shown below a prompt is mapped (its first exposure, which comes after the
// manager took it), it takes the keyboard again when the owner moves to it, later shows of it
// ask for the keyboard as any show does, and it is stacked right below the prompt: the manager
// put it under the window that had the keyboard, which need not be the prompt.
class BelowOnceMapped final : public QObject {
  public:
    BelowOnceMapped(QWidget* widget, const OtherWindows::Prompt& prompt,
                    std::function<void()> stacked)
        : QObject(widget->windowHandle()),
          widget_(widget),
          prompt_(prompt),
          stacked_(std::move(stacked)) {}

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> widget_;
    OtherWindows::Prompt prompt_;
    std::function<void()> stacked_;
};

}  // namespace other_windows

namespace ow = other_windows;

bool ow::BelowOnceMapped::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() != QEvent::Expose || window == nullptr || !window->isExposed()) {
        return false;
    }
    window->removeEventFilter(this);
    window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    window->setProperty("_q_showWithoutActivating", QVariant());
    if (widget_) {
        widget_->setAttribute(Qt::WA_ShowWithoutActivating, false);
        OtherWindows::stackBelow(*widget_, prompt_);
        if (stacked_) {
            stacked_();
        }
    }
    deleteLater();
    return false;
}

void OtherWindows::showBelow(QWidget& window, const Prompt& prompt,
                             std::function<void()> stacked) {
    if (DesktopKeyboard::x11Connection() == nullptr || !window.isWindow() ||
        prompt.window == XCB_WINDOW_NONE) {
        window.show();
        return;
    }
    window.setAttribute(Qt::WA_ShowWithoutActivating, true);
    // The window itself, made now, so that what it maps with is set before it maps.
    (void)window.winId();
    QWindow* handle = window.windowHandle();
    // Mapped with a user time of 0: the manager shows it without the keyboard.
    handle->setProperty("_q_showWithoutActivating", true);
    // Taking no keyboard until it is mapped, so that the manager gives it none.
    handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    handle->installEventFilter(new ow::BelowOnceMapped(&window, prompt, std::move(stacked)));
    window.show();
}

void OtherWindows::stackBelow(const QWidget& window, const Prompt& prompt) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || !window.isWindow() || window.windowHandle() == nullptr ||
        prompt.window == XCB_WINDOW_NONE) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) {
        return;
    }
    const auto own = static_cast<xcb_window_t>(window.winId());
    const std::vector<xcb_window_t> stack = ow::stacked(connection, *screen);
    const auto at = [&](xcb_window_t each) {
        const auto found = std::find(stack.begin(), stack.end(), each);
        return found == stack.end() ? -1 : static_cast<int>(found - stack.begin());
    };
    const xcb_window_t keyboard = activeWindow();
    // Where the manager put it already, below the prompt and in front of the window that
    // has the keyboard (as a manager stacks a window that maps without the keyboard under
    // the one that has it, which may be the prompt), it stays.
    if (at(own) >= 0 && at(prompt.window) > at(own) &&
        (keyboard == XCB_WINDOW_NONE || keyboard == prompt.window || at(own) > at(keyboard))) {
        return;
    }
    // Above the others, then the prompt above it, in one go: a manager may take a request to
    // go below one window for a request to go below every other (openbox does), which would
    // bury the window under the program it was started from.
    ow::restackAbove(connection, *screen, own);
    ow::restackAbove(connection, *screen, prompt.window);
    xcb_flush(connection);
}

std::uint32_t OtherWindows::activeWindow() {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr) {
        return XCB_WINDOW_NONE;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) {
        return XCB_WINDOW_NONE;
    }
    const xcb_atom_t active = ow::atom(connection, "_NET_ACTIVE_WINDOW", true);
    if (active != XCB_ATOM_NONE) {
        const ow::Reply named = ow::property(connection, screen->root, active, XCB_ATOM_WINDOW, 1);
        if (named && named->format == 32 && xcb_get_property_value_length(named.get()) >= 4) {
            // A manager names the active window: that one, or none.
            return *static_cast<const xcb_window_t*>(xcb_get_property_value(named.get()));
        }
    }
    // No manager names one: the window that has the keyboard.
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == screen->root ||
        focus->focus == static_cast<xcb_window_t>(XCB_INPUT_FOCUS_POINTER_ROOT)) {
        return XCB_WINDOW_NONE;
    }
    return ow::topLevelOf(connection, focus->focus);
}

std::optional<pid_t> OtherWindows::activeProcess() {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    const xcb_window_t window = activeWindow();
    if (connection == nullptr || window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return ow::processOf(connection, window, ow::atom(connection, "_NET_WM_PID", true));
}

std::optional<OtherWindows::Prompt> OtherWindows::promptOf(pid_t wanted) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || wanted <= 0) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t pid = ow::atom(connection, "_NET_WM_PID", true);
    const xcb_atom_t type = ow::atom(connection, "_NET_WM_WINDOW_TYPE", true);
    const xcb_atom_t dialog = ow::atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG", true);
    const xcb_atom_t state = ow::atom(connection, "_NET_WM_STATE", true);
    const xcb_atom_t hidden = ow::atom(connection, "_NET_WM_STATE_HIDDEN", true);
    const xcb_atom_t name = ow::atom(connection, "_NET_WM_NAME", true);
    const xcb_atom_t utf8 = ow::atom(connection, "UTF8_STRING", true);
    if (screen == nullptr || pid == XCB_ATOM_NONE || type == XCB_ATOM_NONE ||
        dialog == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const std::vector<xcb_window_t> windows = ow::stacked(connection, *screen);
    const int count = static_cast<int>(windows.size());
    const auto has = [&](xcb_window_t window, xcb_atom_t property, xcb_atom_t value) {
        const ow::Reply values = ow::property(connection, window, property, XCB_ATOM_ATOM, 64);
        if (!values || values->format != 32) {
            return false;
        }
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(values.get()));
        const int many = xcb_get_property_value_length(values.get()) / 4;
        return std::find(atoms, atoms + many, value) != atoms + many;
    };
    const auto text = [&](xcb_window_t window, xcb_atom_t property, xcb_atom_t of) {
        const ow::Reply value = ow::property(connection, window, property, of, 256);
        if (!value || value->format != 8) {
            return std::string();
        }
        return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
    };
    // From the top of the stack down.
    for (int index = count - 1; index >= 0; --index) {
        const xcb_window_t window = windows[index];
        if (ow::processOf(connection, window, pid) != wanted || !has(window, type, dialog) ||
            (hidden != XCB_ATOM_NONE && state != XCB_ATOM_NONE && has(window, state, hidden))) {
            continue;
        }
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                            nullptr),
            &std::free);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
            &std::free);
        // A window nobody could read a prompt in is none.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry ||
            geometry->width < smallestPromptWidth || geometry->height < smallestPromptHeight) {
            continue;
        }
        std::string title = name != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE ? text(window, name, utf8)
                                                                          : std::string();
        if (title.empty()) {
            title = text(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        }
        static const std::string added = " \u2014 Quorvane";
        if (title.size() > added.size() && title.ends_with(added)) {
            title.resize(title.size() - added.size());
        }
        return Prompt{window, wanted, std::move(title), index != count - 1};
    }
    return std::nullopt;
}

bool OtherWindows::raiseAbove(std::uint32_t window) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || window == XCB_WINDOW_NONE) {
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr || ow::atom(connection, "_NET_RESTACK_WINDOW", true) == XCB_ATOM_NONE) {
        return false;
    }
    ow::restackAbove(connection, *screen, window);
    xcb_flush(connection);
    return true;
}

bool OtherWindows::placeBelow(const QWidget& window, std::uint32_t sibling) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || !window.isWindow() || window.windowHandle() == nullptr ||
        sibling == XCB_WINDOW_NONE) {
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t restack = ow::atom(connection, "_NET_RESTACK_WINDOW", true);
    if (screen == nullptr || restack == XCB_ATOM_NONE) {
        return false;
    }
    // Source 2: the person's own request, as a pager asks; below the sibling.
    ow::tellManager(connection, *screen, restack, static_cast<xcb_window_t>(window.winId()), 2,
                    sibling, XCB_STACK_MODE_BELOW);
    xcb_flush(connection);
    return true;
}

bool OtherWindows::becomesActive(pid_t process, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (process > 0 && activeProcess() == process) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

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

bool OtherWindows::toTheWorkspaceOnScreen(const QWidget& window) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || !window.isWindow() || window.windowHandle() == nullptr) {
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) {
        return false;
    }
    const bool moved =
        ow::toTheWorkspaceOnScreen(connection, *screen, static_cast<xcb_window_t>(window.winId()));
    xcb_flush(connection);
    return moved;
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
