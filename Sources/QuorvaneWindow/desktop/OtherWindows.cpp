#include "QuorvaneWindow/desktop/OtherWindows.hpp"

#include "QuorvaneDialogs/dialogs/DesktopKeyboard.hpp"

#include <unistd.h>

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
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
                 std::uint32_t third = 0, std::uint32_t fourth = 0) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = first;
    message.data.data32[1] = second;
    message.data.data32[2] = third;
    message.data.data32[3] = fourth;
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

// Stacks `ours` right below `prompt`, none of them ever above it on the way. A manager raises
// a window with its dialogs, and takes a request to go below one window for a request to go
// below every other (openbox does), so ours raised and then the prompt would lie over the
// prompt until the manager came to the second request: on a busy computer long enough for the
// owner, and any program, to see. So ours are never raised: where anything lies above the
// prompt, the prompt is raised, and the other windows that lay between the lowest of ours and
// the prompt go below every other, the highest first, which keeps their own order. A prompt
// the manager does not stack leaves ours where they are.
void underPrompt(xcb_connection_t* connection, const xcb_screen_t& screen,
                 const std::vector<xcb_window_t>& ours, xcb_window_t prompt) {
    const xcb_atom_t restack = atom(connection, "_NET_RESTACK_WINDOW", true);
    if (restack == XCB_ATOM_NONE) {
        return;
    }
    for (const xcb_window_t window : ours) {
        (void)toTheWorkspaceOnScreen(connection, screen, window);
    }
    const std::vector<xcb_window_t> stack = stacked(connection, screen);
    const auto at = [&](xcb_window_t each) {
        const auto found = std::find(stack.begin(), stack.end(), each);
        return found == stack.end() ? -1 : static_cast<int>(found - stack.begin());
    };
    const int promptAt = at(prompt);
    int lowest = -1;
    for (const xcb_window_t window : ours) {
        const int place = at(window);
        if (place >= 0) {
            lowest = lowest < 0 ? place : std::min(lowest, place);
        }
    }
    if (promptAt < 0 || lowest < 0) {
        return;
    }
    // Raised where anything lies above it (one of ours, or the program the owner works in).
    // What lay above it is left where it is: a window the manager keeps above the others, or
    // one that covers the prompt of its own accord, is not Quorvane's to move.
    if (promptAt + 1 < static_cast<int>(stack.size())) {
        tellManager(connection, screen, restack, prompt, 2, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE);
    }
    for (int index = promptAt - 1; index > lowest; --index) {
        const xcb_window_t between = stack[static_cast<std::size_t>(index)];
        if (between == prompt || std::find(ours.begin(), ours.end(), between) != ours.end()) {
            continue;
        }
        // Source 2: the person's own request, as a pager asks; no sibling: below every other.
        tellManager(connection, screen, restack, between, 2, XCB_WINDOW_NONE, XCB_STACK_MODE_BELOW);
    }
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

// A rectangle of the display, in the root window's coordinates.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    Area meet(const Area& other) const {
        const int left = std::max(x, other.x);
        const int top = std::max(y, other.y);
        const int right = std::min(x + width, other.x + other.width);
        const int bottom = std::min(y + height, other.y + other.height);
        return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }
    bool holds(int atX, int atY) const {
        return atX >= x && atY >= y && atX < x + width && atY < y + height;
    }
};

template <class Made>
using Owned = std::unique_ptr<Made, decltype(&std::free)>;

// How a shape of more parts than are read is taken: as the whole window (a window drawn over
// another covers it wherever it may draw), or as its first parts (a dialog is read where the
// parts read show it).
enum class PastTheParts { wholeWindow, firstParts };

// The parts of `window` drawn on the display, in the root window's coordinates: the
// rectangles of its bounding shape within the window (the whole window where it has none, or
// where the display offers no SHAPE extension). None where it is gone. A shape may cut a
// window down to nothing, so that a mapped window shows nothing at all.
std::vector<Area> drawnParts(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root,
                             PastTheParts past = PastTheParts::firstParts) {
    const auto geometryAsked = xcb_get_geometry(connection, window);
    const auto placeAsked = xcb_translate_coordinates(connection, window, root, 0, 0);
    Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, geometryAsked, nullptr), &std::free);
    Owned<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(connection, placeAsked, nullptr), &std::free);
    if (!geometry || !place) {
        return {};
    }
    const Area whole{place->dst_x, place->dst_y, geometry->width, geometry->height};
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (shape == nullptr || shape->present == 0) {
        return {whole};
    }
    Owned<xcb_shape_get_rectangles_reply_t> shaped(
        xcb_shape_get_rectangles_reply(
            connection, xcb_shape_get_rectangles(connection, window, XCB_SHAPE_SK_BOUNDING),
            nullptr),
        &std::free);
    if (!shaped) {
        return {whole};
    }
    const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(shaped.get());
    // Bounded against a window that makes itself of single pixels: a shape of more parts than
    // this is read as its first ones (enough to find a readable part of a dialog), or, for a
    // window over another, as the whole window, since the parts not read may lie anywhere in
    // it.
    constexpr int mostParts = 4096;
    const int all = xcb_shape_get_rectangles_rectangles_length(shaped.get());
    if (all > mostParts && past == PastTheParts::wholeWindow) {
        return {whole};
    }
    const int count = std::min(mostParts, all);
    std::vector<Area> parts;
    for (int index = 0; index < count; ++index) {
        const xcb_rectangle_t& part = rectangles[index];
        const Area drawn =
            Area{whole.x + part.x, whole.y + part.y, part.width, part.height}.meet(whole);
        if (!drawn.empty()) {
            parts.push_back(drawn);
        }
    }
    return parts;
}

// Whether a compositing manager runs on the display, as it says by owning the selection
// _NET_WM_CM_S0: only one draws a window as faintly as the window asks; without one every
// window is drawn opaque, whatever it says of itself.
bool composited(xcb_connection_t* connection) {
    const xcb_atom_t manager = atom(connection, "_NET_WM_CM_S0", false);
    if (manager == XCB_ATOM_NONE) {
        return false;
    }
    Owned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Whether `window` draws itself so faintly that nothing of it shows, as it says of itself
// (`opacity`, _NET_WM_WINDOW_OPACITY): less than half, where a compositing manager runs
// (`composited`) to draw it so.
bool seeThrough(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t opacity,
                bool composited) {
    if (!composited) {
        return false;
    }
    const auto drawn = cardinal(connection, window, opacity);
    return drawn && *drawn < 0x80000000u;
}

// How much of `part` the windows above `window`'s top-level window in the display's own stack
// leave in view (those the manager stacks, their frames, and those it does not), from 0 to 1:
// looked at on a grid over the part, each point in view where no part drawn above it holds it.
double seenOf(xcb_connection_t* connection, const xcb_screen_t& screen, xcb_window_t window,
              const Area& part) {
    const xcb_window_t top = topLevelOf(connection, window);
    Owned<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen.root), nullptr),
        &std::free);
    if (!tree || top == XCB_WINDOW_NONE || part.empty()) {
        return 0;
    }
    // The root's children, from the bottom up.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const auto at = std::find(children, children + count, top);
    if (at == children + count) {
        return 0;
    }
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (const xcb_window_t* above = at + 1; above != children + count; ++above) {
        asked.push_back(xcb_get_window_attributes(connection, *above));
    }
    const xcb_atom_t opacity = atom(connection, "_NET_WM_WINDOW_OPACITY", true);
    const bool faint = composited(connection);
    std::vector<Area> over;
    for (std::size_t index = 0; index < asked.size(); ++index) {
        const xcb_window_t above = at[1 + index];
        Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, asked[index], nullptr), &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT ||
            seeThrough(connection, above, opacity, faint)) {
            continue;
        }
        for (const Area& drawn :
             drawnParts(connection, above, screen.root, PastTheParts::wholeWindow)) {
            if (!drawn.meet(part).empty()) {
                over.push_back(drawn);
            }
        }
    }
    if (over.empty()) {
        return 1;
    }
    constexpr int grid = 32;
    int inView = 0;
    for (int row = 0; row < grid; ++row) {
        for (int column = 0; column < grid; ++column) {
            const int x = part.x + (2 * column + 1) * part.width / (2 * grid);
            const int y = part.y + (2 * row + 1) * part.height / (2 * grid);
            inView += std::none_of(over.begin(), over.end(),
                                   [&](const Area& drawn) { return drawn.holds(x, y); })
                          ? 1
                          : 0;
        }
    }
    return static_cast<double>(inView) / (grid * grid);
}

// The largest part of `window` drawn on `screen` (its shape's, within the screen), where one
// is large enough to hold a prompt's words.
std::optional<Area> readablePart(xcb_connection_t* connection, const xcb_screen_t& screen,
                                 xcb_window_t window) {
    const Area shown{0, 0, screen.width_in_pixels, screen.height_in_pixels};
    std::optional<Area> largest;
    for (const Area& drawn : drawnParts(connection, window, screen.root)) {
        const Area part = drawn.meet(shown);
        if (part.width >= OtherWindows::smallestPromptWidth &&
            part.height >= OtherWindows::smallestPromptHeight &&
            (!largest || part.width * part.height > largest->width * largest->height)) {
            largest = part;
        }
    }
    return largest;
}

// Once the window shown below a prompt is mapped (its first exposure, which comes after the
// manager took it), it takes the keyboard again when the owner moves to it, later shows of it
// ask for the keyboard as any show does, it leaves the bottom layer it mapped in, and it is
// stacked right below the prompt: the manager put it under the window that had the keyboard,
// which need not be the prompt.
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
        // Out of the bottom layer, where the manager stacks it as a window that takes no
        // keyboard (below the window that has it), then right below the prompt.
        QPointer<QWidget> widget = widget_;
        OtherWindows::outOfTheBottomLayer(
            {window}, widget_.data(), [widget, prompt = prompt_, stacked = std::move(stacked_)] {
                if (widget) {
                    OtherWindows::stackBelow(*widget, prompt);
                    if (stacked) {
                        stacked();
                    }
                }
            });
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
    // In the bottom layer as it maps: a manager raises a window it maps without the keyboard
    // above every other of its layer (openbox does), which would put it over the prompt until
    // it stacked itself below it. Set before the toolkit makes its window, which would
    // otherwise make it anew as it shows it, under another id.
    window.setWindowFlag(Qt::WindowStaysOnBottomHint, true);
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
    // Right below the prompt, and so above the program it was started from.
    ow::underPrompt(connection, *screen, {own}, prompt.window);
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

namespace other_windows {

// What the display says of a window's state, as the manager keeps it: the atoms looked at
// once for a look at many windows.
class WindowStates {
  public:
    WindowStates(xcb_connection_t* connection, const xcb_screen_t& screen)
        : connection_(connection),
          state_(atom(connection, "_NET_WM_STATE", true)),
          hidden_(atom(connection, "_NET_WM_STATE_HIDDEN", true)),
          shaded_(atom(connection, "_NET_WM_STATE_SHADED", true)),
          below_(atom(connection, "_NET_WM_STATE_BELOW", true)),
          desktop_(atom(connection, "_NET_WM_DESKTOP", true)),
          current_(cardinal(connection, screen.root, atom(connection, "_NET_CURRENT_DESKTOP", true))) {}

    // Whether the list property `property` of `window` holds the atom `value`.
    bool has(xcb_window_t window, xcb_atom_t property, xcb_atom_t value) const {
        if (property == XCB_ATOM_NONE || value == XCB_ATOM_NONE) {
            return false;
        }
        const Reply values = ow::property(connection_, window, property, XCB_ATOM_ATOM, 64);
        if (!values || values->format != 32) {
            return false;
        }
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(values.get()));
        const int many = xcb_get_property_value_length(values.get()) / 4;
        return std::find(atoms, atoms + many, value) != atoms + many;
    }
    // Minimized or rolled up to its title: nothing of it is drawn but a title at most.
    bool folded(xcb_window_t window) const {
        return has(window, state_, hidden_) || has(window, state_, shaded_);
    }
    // Kept under every other window (any program may ask the manager for that of a window of
    // another).
    bool kept(xcb_window_t window) const { return has(window, state_, below_); }
    // On another workspace than the one on screen; a window on every workspace is on it too.
    bool elsewhere(xcb_window_t window) const {
        const auto on = cardinal(connection_, window, desktop_);
        return current_ && on && *on != 0xFFFFFFFF && *on != *current_;
    }
    bool viewable(xcb_window_t window) const {
        Owned<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_,
                                            xcb_get_window_attributes(connection_, window), nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

  private:
    xcb_connection_t* connection_;
    xcb_atom_t state_;
    xcb_atom_t hidden_;
    xcb_atom_t shaded_;
    xcb_atom_t below_;
    xcb_atom_t desktop_;
    std::optional<std::uint32_t> current_;
};

// Whether `window` (a top-level window the manager manages) shows where the owner sees it:
// mapped, neither minimized nor rolled up, on the workspace on screen, with a part drawn on
// the screen large enough to read, of which at least OtherWindows::leastInView is not covered
// by what is drawn above it.
bool shownNow(xcb_connection_t* connection, const xcb_screen_t& screen, const WindowStates& states,
              xcb_window_t window) {
    if (window == XCB_WINDOW_NONE || states.folded(window) || states.elsewhere(window) ||
        !states.viewable(window)) {
        return false;
    }
    const auto readable = readablePart(connection, screen, window);
    return readable && seenOf(connection, screen, window, *readable) >= OtherWindows::leastInView;
}

// The top-level windows the manager manages, oldest first; none where it lists none.
std::vector<xcb_window_t> managed(xcb_connection_t* connection, const xcb_screen_t& screen) {
    const xcb_atom_t clients = atom(connection, "_NET_CLIENT_LIST", true);
    if (clients == XCB_ATOM_NONE) {
        return {};
    }
    constexpr std::uint32_t mostWindows = 4096;
    const Reply list = property(connection, screen.root, clients, XCB_ATOM_WINDOW, mostWindows);
    if (!list || list->format != 32) {
        return {};
    }
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    return {windows, windows + xcb_get_property_value_length(list.get()) / 4};
}

}  // namespace other_windows

std::optional<OtherWindows::Prompt> OtherWindows::promptOf(pid_t wanted) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || wanted <= 0) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t pid = ow::atom(connection, "_NET_WM_PID", true);
    const xcb_atom_t type = ow::atom(connection, "_NET_WM_WINDOW_TYPE", true);
    const xcb_atom_t dialog = ow::atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG", true);
    const xcb_atom_t opacity = ow::atom(connection, "_NET_WM_WINDOW_OPACITY", true);
    const xcb_atom_t name = ow::atom(connection, "_NET_WM_NAME", true);
    const xcb_atom_t utf8 = ow::atom(connection, "UTF8_STRING", true);
    if (screen == nullptr || pid == XCB_ATOM_NONE || type == XCB_ATOM_NONE ||
        dialog == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const std::vector<xcb_window_t> windows = ow::stacked(connection, *screen);
    const int count = static_cast<int>(windows.size());
    const bool faint = ow::composited(connection);
    const ow::WindowStates states(connection, *screen);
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
        // Minimized, rolled up to its title, kept under every other window, on another
        // workspace, or drawn so faintly that nothing of it shows: nobody reads a prompt there.
        if (ow::processOf(connection, window, pid) != wanted ||
            !states.has(window, type, dialog) || states.folded(window) || states.kept(window) ||
            states.elsewhere(window) || ow::seeThrough(connection, window, opacity, faint) ||
            !states.viewable(window)) {
            continue;
        }
        // Nor in a window whose drawn part (its shape, on the screen) is too small to hold
        // one: a mapped dialog may be shaped to nothing, or lie off the screen.
        const auto readable = ow::readablePart(connection, *screen, window);
        if (!readable) {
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
        return Prompt{window, wanted, std::move(title), index != count - 1,
                      ow::seenOf(connection, *screen, window, *readable)};
    }
    return std::nullopt;
}

std::uint32_t OtherWindows::shownWindowOf(pid_t process) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    if (connection == nullptr || process <= 0) {
        return XCB_WINDOW_NONE;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t pid = ow::atom(connection, "_NET_WM_PID", true);
    if (screen == nullptr || pid == XCB_ATOM_NONE) {
        return XCB_WINDOW_NONE;
    }
    const ow::WindowStates states(connection, *screen);
    for (const xcb_window_t window : ow::managed(connection, *screen)) {
        if (ow::processOf(connection, window, pid) == process &&
            ow::shownNow(connection, *screen, states, window)) {
            return window;
        }
    }
    return XCB_WINDOW_NONE;
}

bool OtherWindows::shows(pid_t process, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (shownWindowOf(process) != XCB_WINDOW_NONE) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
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

namespace other_windows {

// How often a dialog brought above the others is looked at again, until it is in front.
constexpr std::chrono::milliseconds lookAgainEvery{20};

// Whether a dialog found so stays where it is: nothing lies over it in the stack nor in view.
bool inFront(const OtherWindows::Prompt& prompt) {
    return !prompt.covered && prompt.seen >= 1;
}

// Whether a look at a dialog brought above the others ends the wait: it is gone, nothing
// drawn lies over it any more, or the time is up.
bool settled(const std::optional<OtherWindows::Prompt>& prompt, bool timeUp) {
    return !prompt || prompt->seen >= 1 || timeUp;
}

// The dialog found at the end, where enough of it is in view to count.
std::optional<OtherWindows::Prompt> seenEnough(std::optional<OtherWindows::Prompt> prompt) {
    if (!prompt || prompt->seen < OtherWindows::mostInView) {
        return std::nullopt;
    }
    return prompt;
}

}  // namespace other_windows

std::optional<OtherWindows::Prompt> OtherWindows::inView(pid_t process,
                                                         std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    auto prompt = promptOf(process);
    if (!prompt || ow::inFront(*prompt)) {
        return ow::seenEnough(std::move(prompt));
    }
    // It waits for the owner where it may lie covered: above the others, without the
    // keyboard, and looked at again once the manager has stacked it.
    (void)raiseAbove(prompt->window);
    for (;;) {
        std::this_thread::sleep_for(ow::lookAgainEvery);
        prompt = promptOf(process);
        if (ow::settled(prompt, std::chrono::steady_clock::now() >= until)) {
            return ow::seenEnough(std::move(prompt));
        }
    }
}

void OtherWindows::whenInView(pid_t process, std::chrono::milliseconds within, QObject* context,
                              std::function<void(std::optional<Prompt>)> told) {
    auto prompt = promptOf(process);
    if (!prompt || ow::inFront(*prompt)) {
        told(ow::seenEnough(std::move(prompt)));
        return;
    }
    (void)raiseAbove(prompt->window);
    // Looked at again from the loop, which goes on meanwhile.
    auto* look = new QTimer(context);
    look->setInterval(static_cast<int>(ow::lookAgainEvery.count()));
    const auto until = std::chrono::steady_clock::now() + within;
    QObject::connect(look, &QTimer::timeout, look, [look, process, until, told = std::move(told)] {
        auto again = promptOf(process);
        if (ow::settled(again, std::chrono::steady_clock::now() >= until)) {
            look->stop();
            look->deleteLater();
            told(ow::seenEnough(std::move(again)));
        }
    });
    look->start();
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

namespace other_windows {

// Asks the manager to take `window` out of the minimized and rolled-up states where it is in
// them, as a pager does: the window is drawn again where it was in the stack, and nothing
// moves the keyboard (a map request would have the manager activate it).
void restore(xcb_connection_t* connection, const xcb_screen_t& screen, xcb_window_t window) {
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE", true);
    if (state == XCB_ATOM_NONE) {
        return;
    }
    for (const char* folded : {"_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SHADED"}) {
        const xcb_atom_t which = atom(connection, folded, true);
        if (which != XCB_ATOM_NONE && WindowStates(connection, screen).has(window, state, which)) {
            // Removed (0), by the person's own request (source 2).
            tellManager(connection, screen, state, window, 0, which, 0, 2);
        }
    }
}

// `windows` restored and brought to the workspace on screen, then stacked right below `prompt`
// (underPrompt), or with no prompt above every other, the first lowest; none of them is given
// the keyboard. In one go, each above every other: a manager may take a request to go below
// one window for a request to go below every other (openbox does).
void placeUnder(xcb_connection_t* connection, const xcb_screen_t& screen,
                const std::vector<xcb_window_t>& windows, xcb_window_t prompt) {
    for (const xcb_window_t window : windows) {
        restore(connection, screen, window);
        if (prompt == XCB_WINDOW_NONE) {
            restackAbove(connection, screen, window);
        }
    }
    if (prompt != XCB_WINDOW_NONE) {
        underPrompt(connection, screen, windows, prompt);
    }
    xcb_flush(connection);
}

// This process's shown top-level windows among `widgets`, as the display names them.
std::vector<xcb_window_t> idsOf(const std::vector<const QWidget*>& widgets) {
    std::vector<xcb_window_t> ids;
    for (const QWidget* widget : widgets) {
        if (widget != nullptr && widget->isWindow() && widget->windowHandle() != nullptr &&
            widget->isVisible()) {
            ids.push_back(static_cast<xcb_window_t>(widget->winId()));
        }
    }
    return ids;
}

}  // namespace other_windows

void OtherWindows::bringBelow(const QWidget& window, const Prompt& prompt,
                              const std::vector<const QWidget*>& own) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    const xcb_screen_t* screen =
        connection != nullptr ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
    if (screen == nullptr || prompt.window == XCB_WINDOW_NONE) {
        return;
    }
    std::vector<const QWidget*> widgets{&window};
    widgets.insert(widgets.end(), own.begin(), own.end());
    ow::placeUnder(connection, *screen, ow::idsOf(widgets), prompt.window);
}

void OtherWindows::bringInFront(const QWidget& window, const std::vector<const QWidget*>& own) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    const xcb_screen_t* screen =
        connection != nullptr ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
    if (screen == nullptr) {
        return;
    }
    std::vector<const QWidget*> widgets{&window};
    widgets.insert(widgets.end(), own.begin(), own.end());
    ow::placeUnder(connection, *screen, ow::idsOf(widgets), XCB_WINDOW_NONE);
}

bool OtherWindows::bringBelow(pid_t process, const Prompt& prompt) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    const xcb_screen_t* screen =
        connection != nullptr ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
    const xcb_atom_t pid = connection != nullptr ? ow::atom(connection, "_NET_WM_PID", true)
                                                 : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    if (screen == nullptr || pid == XCB_ATOM_NONE || process <= 0 ||
        prompt.window == XCB_WINDOW_NONE ||
        ow::atom(connection, "_NET_RESTACK_WINDOW", true) == XCB_ATOM_NONE) {
        return false;
    }
    // The process's first managed window is its main window.
    for (const xcb_window_t window : ow::managed(connection, *screen)) {
        if (ow::processOf(connection, window, pid) == process) {
            ow::placeUnder(connection, *screen, {window}, prompt.window);
            return true;
        }
    }
    return false;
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

namespace other_windows {

// Asks the manager to put `window` in its bottom layer (`below`) or take it out of it, as the
// window's own program asks.
void keepBelow(xcb_connection_t* connection, const xcb_screen_t& screen, xcb_window_t window,
               bool below) {
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE", true);
    const xcb_atom_t bottom = atom(connection, "_NET_WM_STATE_BELOW", true);
    if (state == XCB_ATOM_NONE || bottom == XCB_ATOM_NONE) {
        return;
    }
    // 1 adds, 0 removes; source 1: an application's request.
    tellManager(connection, screen, state, window, below ? 1 : 0, bottom, 0, 1);
}

}  // namespace other_windows

void OtherWindows::intoTheBottomLayer(const std::vector<QWindow*>& windows) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    const xcb_screen_t* screen =
        connection != nullptr ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
    // Asked of the manager alone: the toolkit makes a window anew at its next show where its
    // flags for a layer changed, under another id.
    for (QWindow* window : windows) {
        if (window == nullptr) {
            continue;
        }
        if (screen != nullptr && window->handle() != nullptr) {
            ow::keepBelow(connection, *screen, static_cast<xcb_window_t>(window->winId()), true);
        }
    }
    if (connection != nullptr) {
        xcb_flush(connection);
    }
}

void OtherWindows::outOfTheBottomLayer(const std::vector<QWindow*>& windows, QObject* context,
                                       std::function<void()> then) {
    xcb_connection_t* connection = DesktopKeyboard::x11Connection();
    const xcb_screen_t* screen =
        connection != nullptr ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
    // Asked of the manager alone, as intoTheBottomLayer.
    std::vector<xcb_window_t> ids;
    for (QWindow* window : windows) {
        if (window != nullptr && screen != nullptr && window->handle() != nullptr) {
            const auto id = static_cast<xcb_window_t>(window->winId());
            ow::keepBelow(connection, *screen, id, false);
            ids.push_back(id);
        }
    }
    if (screen == nullptr || ids.empty()) {
        then();
        return;
    }
    xcb_flush(connection);
    // Looked at from the loop, which goes on meanwhile.
    constexpr std::chrono::milliseconds lookEvery{10};
    constexpr std::chrono::seconds longest{1};
    auto* look = new QTimer(context);
    look->setInterval(static_cast<int>(lookEvery.count()));
    const auto until = std::chrono::steady_clock::now() + longest;
    QObject::connect(look, &QTimer::timeout, look, [look, connection, screen, ids, until,
                                                    then = std::move(then)] {
        const ow::WindowStates states(connection, *screen);
        const bool left =
            std::none_of(ids.begin(), ids.end(), [&](xcb_window_t id) { return states.kept(id); });
        if (left || std::chrono::steady_clock::now() >= until) {
            look->stop();
            look->deleteLater();
            then();
        }
    });
    look->start();
}

}  // namespace quorvane::desktop
