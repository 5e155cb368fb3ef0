#pragma once

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

// Another program on a test's display, the one the owner types in: a window of the test's
// own, which takes the keyboard as any program's window does and counts the keys that
// reach it. And what the window manager says of the windows on the display.
namespace quorvane::apptest {

class OtherProgram {
  public:
    // How its window calls itself, beside its title: what any program may say of its window.
    struct Look {
        // A dialog (_NET_WM_WINDOW_TYPE_DIALOG) rather than a plain window.
        bool dialog = false;
        // The process it names as its own (_NET_WM_PID); 0 names none.
        std::uint32_t process = 0;
        // Its window class (WM_CLASS, instance and class alike); empty names none.
        std::string windowClass;
        std::uint16_t width = 420;
        std::uint16_t height = 240;
        // Its bounding shape cut down to nothing (the SHAPE extension): mapped, but nothing of
        // it is drawn.
        bool shapedToNothing = false;
        // The states it maps in (_NET_WM_STATE, such as "_NET_WM_STATE_BELOW": under every
        // other window), the workspace it maps on (_NET_WM_DESKTOP), and how opaque it says
        // it is drawn (_NET_WM_WINDOW_OPACITY, 0xFFFFFFFF: wholly).
        std::vector<std::string> states{};
        std::optional<std::uint32_t> desktop{};
        std::optional<std::uint32_t> opacity{};
        // Placed by itself, unmanaged (override-redirect), as a menu or a tooltip is.
        bool unmanaged = false;
        // Its bounding shape made of this many rectangles (0: none given): the first 4,096 single
        // pixels in its top rows, apart from one another, and each one after a row of its
        // own below them, across the window, so that what lies past the first 4,096 covers most
        // of it.
        std::uint32_t shapeParts = 0;
        // It says a compositing manager draws the display, as one does: it owns the selection
        // _NET_WM_CM_S0.
        bool ownsCompositing = false;
        // It asks the manager for no frame (_MOTIF_WM_HINTS): with no background of its own
        // (none of these windows has one), all it shows is what lay under it as it mapped.
        bool undecorated = false;
    };

    // Maps a window titled `title` on `display`; `mapped()` says whether it could.
    OtherProgram(const std::string& display, const std::string& title) : OtherProgram(display, title, Look{}) {}
    OtherProgram(const std::string& display, const std::string& title, const Look& look) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (connection_ == nullptr || xcb_connection_has_error(connection_) != 0) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        // An id no earlier program of this test had: the display hands a new connection the
        // ids of one just closed, and a manager yet to let go of that one's window would take
        // the new window for it, with its size and place.
        static std::atomic<std::uint32_t> made{0};
        for (std::uint32_t skipped = made++; skipped > 0; --skipped) {
            (void)xcb_generate_id(connection_);
        }
        window_ = xcb_generate_id(connection_);
        // In the order of their masks: whether it is placed by itself, the events it takes.
        const std::uint32_t values[] = {look.unmanaged ? 1u : 0u, XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root,
                          look.unmanaged ? 0 : 40, look.unmanaged ? 0 : 40, look.width, look.height,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        if (look.shapedToNothing) {
            xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 0, nullptr);
        }
        if (look.shapeParts > 0) {
            const auto parts = shapeOf(look.shapeParts, look.width, look.height);
            xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0,
                                 static_cast<std::uint32_t>(parts.size()), parts.data());
        }
        if (look.undecorated) {
            // Flags: decorations given; decorations: none.
            const std::uint32_t hints[5] = {2, 0, 0, 0, 0};
            const std::uint32_t motif = internAtom("_MOTIF_WM_HINTS");
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, motif, motif, 32, 5,
                                hints);
        }
        if (look.ownsCompositing) {
            xcb_set_selection_owner(connection_, window_, internAtom("_NET_WM_CM_S0"),
                                    XCB_CURRENT_TIME);
        }
        if (!look.states.empty()) {
            std::vector<std::uint32_t> atoms;
            for (const std::string& state : look.states) {
                atoms.push_back(internAtom(state.c_str()));
            }
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                                internAtom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(atoms.size()), atoms.data());
        }
        if (look.desktop) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                                internAtom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                                &*look.desktop);
        }
        if (look.opacity) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                                internAtom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 32, 1,
                                &*look.opacity);
        }
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()),
                            title.data());
        // Takes input (the ICCCM hints' input flag), as a program's window does.
        const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, 9, hints);
        if (look.dialog) {
            const std::uint32_t type = internAtom("_NET_WM_WINDOW_TYPE_DIALOG");
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                                internAtom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
        }
        if (look.process != 0) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                                internAtom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &look.process);
        }
        if (!look.windowClass.empty()) {
            const std::string both = look.windowClass + '\0' + look.windowClass + '\0';
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                                XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(both.size()),
                                both.data());
        }
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    ~OtherProgram() { close(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    bool mapped() const { return connection_ != nullptr && window_ != XCB_WINDOW_NONE; }
    std::uint32_t window() const { return window_; }

    // The window's width and height as the display has them now (the manager may have
    // changed what it asked for); none once it is gone.
    std::optional<std::pair<int, int>> size() const {
        if (connection_ == nullptr) {
            return std::nullopt;
        }
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr),
            &std::free);
        if (!geometry) {
            return std::nullopt;
        }
        return std::pair<int, int>(geometry->width, geometry->height);
    }

    // How many rectangles the display keeps the window's bounding shape in; none once it is
    // gone.
    std::optional<int> shapeRectangles() const {
        if (connection_ == nullptr) {
            return std::nullopt;
        }
        std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> shape(
            xcb_shape_get_rectangles_reply(
                connection_,
                xcb_shape_get_rectangles(connection_, window_, XCB_SHAPE_SK_BOUNDING), nullptr),
            &std::free);
        if (!shape) {
            return std::nullopt;
        }
        return xcb_shape_get_rectangles_rectangles_length(shape.get());
    }

    // Where the window lies on the screen (its top left corner), as the display has it now;
    // none once it is gone.
    std::optional<std::pair<int, int>> place() const {
        if (connection_ == nullptr) {
            return std::nullopt;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
            xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, window_, screen->root, 0, 0),
                nullptr),
            &std::free);
        if (!place) {
            return std::nullopt;
        }
        return std::pair<int, int>(place->dst_x, place->dst_y);
    }

    // Asks to move the window so that its top left corner lies at `x`, `y` (the manager may
    // keep some of it on the screen).
    void moveTo(int x, int y) {
        if (connection_ == nullptr) {
            return;
        }
        const std::int32_t corner[] = {x, y};
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                             reinterpret_cast<const std::uint32_t*>(corner));
        xcb_flush(connection_);
    }

    // Asks the manager to make this window the active one, as the owner's click on it in a
    // pager does (source 2: the person's own request, which a manager that guards the
    // keyboard grants).
    void askToBeActive() {
        if (connection_ == nullptr) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const char name[] = "_NET_ACTIVE_WINDOW";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> active(
            xcb_intern_atom_reply(connection_,
                                  xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr),
            &std::free);
        if (!active) {
            return;
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window_;
        message.type = active->atom;
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // Asks the manager to put this window in the state `state` (_NET_WM_STATE_SHADED: rolled
    // up to its title; _NET_WM_STATE_BELOW: under every other window), as a pager does, or
    // any program of the owner's may of any window: `window` where given, else this one.
    void askForState(const std::string& state, std::uint32_t window = XCB_WINDOW_NONE) {
        if (connection_ == nullptr) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window != XCB_WINDOW_NONE ? window : window_;
        message.type = internAtom("_NET_WM_STATE");
        // Added, by the person's own request.
        message.data.data32[0] = 1;
        message.data.data32[1] = internAtom(state.c_str());
        message.data.data32[3] = 2;
        xcb_send_event(connection_, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // Asks the manager to put this window under every other, as a program that lowers its
    // own window does.
    void lower() {
        if (connection_ == nullptr) {
            return;
        }
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_flush(connection_);
    }

    // The program ends: its window goes.
    void close() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
        window_ = XCB_WINDOW_NONE;
    }

    // The key presses that reached the window so far.
    int keysReceived() {
        if (connection_ == nullptr) {
            return keys_;
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
                ++keys_;
            }
            std::free(event);
        }
        return keys_;
    }

    // Waits until `count` key presses have reached the window; false if they did not
    // within `limit`.
    bool receives(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (keysReceived() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The rectangles of a shape of `parts` parts across a window `width` by `height`, as
    // Look's shapeParts says: the display keeps them as they are, since no two of them touch
    // in a way it would join (single pixels a column apart, rows a row apart; the rows after
    // them each of as many pieces as fit the parts left into the height left, a pixel apart,
    // each row starting a pixel off the one above).
    static std::vector<xcb_rectangle_t> shapeOf(std::uint32_t parts, std::uint16_t width,
                                                std::uint16_t height) {
        constexpr std::uint32_t read = 4096;
        const std::uint32_t perRow = std::max<std::uint32_t>(1, width / 2);
        std::vector<xcb_rectangle_t> shape;
        std::uint32_t row = 0;
        for (std::uint32_t each = 0; each < std::min(parts, read); ++each) {
            row = 2 * (each / perRow);
            shape.push_back({static_cast<std::int16_t>(2 * (each % perRow)),
                             static_cast<std::int16_t>(row), 1, 1});
        }
        const std::uint32_t first = row + 2;
        const std::uint32_t left = parts > read ? parts - read : 0;
        const std::uint32_t rows = height > first ? height - first : 1;
        const std::uint32_t pieces = std::max<std::uint32_t>(1, (left + rows - 1) / rows);
        const std::uint32_t piece = width / pieces;
        std::uint32_t made = 0;
        for (std::uint32_t y = first; made < left; ++y) {
            const std::uint32_t shift = y % 2;
            std::uint32_t start = shift;
            for (std::uint32_t each = 0; each < pieces && made < left; ++each, ++made) {
                const std::uint32_t end = each + 1 == pieces ? width : (each + 1) * piece + shift;
                shape.push_back({static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                                 static_cast<std::uint16_t>(end - start), 1});
                start = end + 1;
            }
        }
        return shape;
    }

  private:
    std::uint32_t internAtom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_,
                                  xcb_intern_atom(connection_, 0,
                                                  static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    int keys_ = 0;
};

// What the window manager of `display` says of its windows, read as a pager reads it.
class ManagedWindows {
  public:
    explicit ManagedWindows(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (connection_ != nullptr && xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
    }
    ~ManagedWindows() {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    ManagedWindows(const ManagedWindows&) = delete;
    ManagedWindows& operator=(const ManagedWindows&) = delete;

    // The managed windows from the bottom of the stack to its top
    // (_NET_CLIENT_LIST_STACKING).
    std::vector<std::uint32_t> stacking() const {
        if (connection_ == nullptr) {
            return {};
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        return values(screen->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    }

    // The window the manager has made the active one (_NET_ACTIVE_WINDOW); none as 0.
    std::uint32_t active() const {
        if (connection_ == nullptr) {
            return XCB_WINDOW_NONE;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const auto windows = values(screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return windows.empty() ? std::uint32_t{XCB_WINDOW_NONE} : windows.front();
    }

    // The process `window` names as its own (_NET_WM_PID); 0 where it names none.
    std::uint32_t processOf(std::uint32_t window) const {
        if (connection_ == nullptr || window == XCB_WINDOW_NONE) {
            return 0;
        }
        const auto process = values(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        return process.empty() ? 0 : process.front();
    }

    // The workspace the manager has `window` on (_NET_WM_DESKTOP), and the one on screen
    // (_NET_CURRENT_DESKTOP), counted from 0; none as -1.
    long desktopOf(std::uint32_t window) const {
        if (connection_ == nullptr || window == XCB_WINDOW_NONE) {
            return -1;
        }
        const auto desktop = values(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        return desktop.empty() ? -1 : static_cast<long>(desktop.front());
    }
    long currentDesktop() const {
        if (connection_ == nullptr) {
            return -1;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const auto desktop = values(screen->root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
        return desktop.empty() ? -1 : static_cast<long>(desktop.front());
    }

    // Whether `window` is mapped and shows, as far as the display is concerned.
    bool viewable(std::uint32_t window) const {
        if (connection_ == nullptr) {
            return false;
        }
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window), nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Whether the manager marks `window` as asking for attention
    // (_NET_WM_STATE_DEMANDS_ATTENTION).
    bool asksForAttention(std::uint32_t window) const {
        return inState(window, "_NET_WM_STATE_DEMANDS_ATTENTION");
    }
    // Whether the manager has `window` in the state `state` (_NET_WM_STATE).
    bool inState(std::uint32_t window, const char* state) const {
        if (connection_ == nullptr) {
            return false;
        }
        const auto states = values(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
        const std::uint32_t named = atom(state);
        return named != XCB_ATOM_NONE &&
               std::find(states.begin(), states.end(), named) != states.end();
    }

  private:
    using Reply = std::unique_ptr<void, decltype(&std::free)>;

    xcb_atom_t atom(const char* name) const {
        Reply reply(xcb_intern_atom_reply(
                        connection_,
                        xcb_intern_atom(connection_, 1,
                                        static_cast<std::uint16_t>(std::strlen(name)), name),
                        nullptr),
                    &std::free);
        return reply ? static_cast<xcb_intern_atom_reply_t*>(reply.get())->atom
                     : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    std::vector<std::uint32_t> values(xcb_window_t window, const char* property,
                                      xcb_atom_t type) const {
        const xcb_atom_t name = atom(property);
        if (name == XCB_ATOM_NONE) {
            return {};
        }
        Reply reply(xcb_get_property_reply(
                        connection_,
                        xcb_get_property(connection_, 0, window, name, type, 0, 1024), nullptr),
                    &std::free);
        auto* value = static_cast<xcb_get_property_reply_t*>(reply.get());
        if (value == nullptr || value->format != 32) {
            return {};
        }
        const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(value));
        return {first, first + xcb_get_property_value_length(value) / 4};
    }

    xcb_connection_t* connection_ = nullptr;
};

}  // namespace quorvane::apptest
