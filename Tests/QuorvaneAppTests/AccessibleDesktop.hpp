#pragma once

#include <xcb/xcb.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "Support/SystemTools.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"

// The desktop as a person and a screen reader meet it, for the tests that drive the real
// window from outside its process: what is on the screen is read from the accessibility
// bus the toolkit publishes its widgets on (their names, roles and places), and the person
// acts on it with real pointer and key events through xdotool. The picture of the screen
// is read from the X server itself.
namespace quorvane::apptest {

// Whether this machine has what a test needs to drive programs on a display and read
// them as a screen reader does: Xvfb, xdotool, a message bus and the accessibility bus.
inline bool desktopToolsInstalled() {
    return std::filesystem::exists(kXvfb) && std::filesystem::exists(kXdotool) &&
           std::filesystem::exists("/usr/bin/dbus-daemon") &&
           std::filesystem::exists("/usr/libexec/at-spi-bus-launcher");
}
inline constexpr const char* kDesktopToolsMissing =
    "Xvfb, xdotool, a message bus and the accessibility bus are needed (scripts/setup installs "
    "them)";

// One widget as the accessibility bus shows it, with its place on the screen.
struct Accessible {
    QString service;
    QString path;
    std::string name;
    std::string role;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Whether it takes input now: a control the window disabled reads as shown but not
    // enabled, and a press on it is lost.
    bool enabled = false;

    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// The pause between two looks of a wait that watches the screen: at least `least`, and at
// least as long as the look took. A look walks every widget over the accessibility bus, call
// by call, and the program answers each; on a busy machine looks that followed each other
// at once kept the processor from the program they waited for, and the waits grew.
inline void pauseAfterLook(std::chrono::steady_clock::duration look,
                           std::chrono::milliseconds least) {
    std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(look, least));
}

// Calls `look` until it returns true or `limit` has passed, pausing between looks as above.
inline bool lookUntil(const std::function<bool()>& look, std::chrono::milliseconds limit,
                      std::chrono::milliseconds least) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        if (look()) {
            return true;
        }
        const auto looked = std::chrono::steady_clock::now();
        if (looked > deadline) {
            return false;
        }
        pauseAfterLook(looked - started, least);
    }
}

class AccessibleDesktop {
  public:
    // `sessionBus` is the address of the session bus the programs were started on; the
    // accessibility bus is the one it names.
    explicit AccessibleDesktop(const std::string& sessionBus) {
        (void)approvaltest::offscreenApplication();
        auto session = QDBusConnection::connectToBus(QString::fromStdString(sessionBus),
                                                     QStringLiteral("quorvane-test-session"));
        const auto reply = session.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            problem_ = "the session bus named no accessibility bus: " +
                       session.lastError().message().toStdString() + " " +
                       reply.errorMessage().toStdString();
            return;
        }
        bus_ = QDBusConnection::connectToBus(reply.arguments().at(0).toString(),
                                             QStringLiteral("quorvane-test-accessibility"));
        if (!bus_->isConnected()) {
            problem_ = "the accessibility bus refused the test: " +
                       bus_->lastError().message().toStdString();
        }
    }
    ~AccessibleDesktop() {
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvane-test-accessibility"));
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvane-test-session"));
    }
    AccessibleDesktop(const AccessibleDesktop&) = delete;
    AccessibleDesktop& operator=(const AccessibleDesktop&) = delete;

    bool connected() const { return bus_ && bus_->isConnected(); }
    // Why the test could not read the accessibility bus, when it could not.
    const std::string& problem() const { return problem_; }

    // Every widget on the screen now, of every program on the bus: shown, and within the
    // top-level window that holds it (a widget scrolled out of its view is not there).
    std::vector<Accessible> onScreen() const { return onScreenWalking(programs()); }

    // The programs on the bus (their unique names), in the order the bus lists them.
    QStringList programs() const {
        QStringList names;
        if (connected()) {
            for (const auto& name : bus_->interface()->registeredServiceNames().value()) {
                if (name.startsWith(QLatin1Char(':'))) {
                    names.push_back(name);
                }
            }
        }
        return names;
    }
    // The unique name of the registry, which lists every program's root as its children.
    QString registry() const {
        return connected() ? bus_->interface()
                                 ->serviceOwner(QStringLiteral("org.a11y.atspi.Registry"))
                                 .value()
                           : QString();
    }

    // What onScreen() finds, with the programs walked in the order of `names`.
    std::vector<Accessible> onScreenWalking(const QStringList& names) const {
        std::vector<Accessible> found;
        if (!connected()) {
            return found;
        }
        std::set<std::pair<QString, QString>> visited;
        for (const auto& name : names) {
            walk(name, QString::fromLatin1(kRoot), 0, {}, found, visited);
        }
        return found;
    }

    // The first widget on the screen of `role` named exactly `name`, waited for up to
    // `limit`.
    std::optional<Accessible> find(const std::string& role, const std::string& name,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return waitForOne([&](const Accessible& item) { return item.role == role && item.name == name; },
                          limit);
    }

    // The first widget on the screen of `role` whose name begins with `start`.
    std::optional<Accessible> findStarting(const std::string& role, const std::string& start,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return waitForOne(
            [&](const Accessible& item) { return item.role == role && item.name.rfind(start, 0) == 0; },
            limit);
    }

    std::optional<Accessible> waitForOne(const std::function<bool(const Accessible&)>& wanted,
                                         std::chrono::milliseconds limit) const {
        std::optional<Accessible> found;
        lookUntil(
            [&] {
                for (const auto& item : onScreen()) {
                    if (wanted(item)) {
                        found = item;
                        return true;
                    }
                }
                return false;
            },
            limit, std::chrono::milliseconds(100));
        return found;
    }

    // What a widget's text interface holds (a field's or a text view's whole text).
    std::string text(const Accessible& item) const {
        const auto reply = call(item.service, item.path, QStringLiteral("org.a11y.atspi.Text"),
                                QStringLiteral("GetText"), {0, -1});
        return reply.isEmpty() ? std::string() : reply.at(0).toString().toStdString();
    }

    // The current value of a widget that has one (a scroll bar's position, a slider's).
    std::optional<double> value(const Accessible& item) const {
        const auto reply = call(item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"),
                                {QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue")});
        if (reply.isEmpty()) {
            return std::nullopt;
        }
        return reply.at(0).value<QDBusVariant>().variant().toDouble();
    }

    // Every name on the screen, one a line with its role and place, for a failure's message.
    std::string describe() const {
        std::string lines;
        for (const auto& item : onScreen()) {
            if (!item.name.empty()) {
                lines += item.role + " '" + item.name + "' at " + std::to_string(item.x) + "," +
                         std::to_string(item.y) + " " + std::to_string(item.width) + "x" +
                         std::to_string(item.height) + (item.enabled ? "" : " (disabled)") + "\n";
            }
        }
        return lines.empty() ? programsOnTheBus() : lines;
    }

    // Where nothing named shows, what the accessibility bus holds: each program on it and
    // whether its root answers, with how many windows it lists, so that a program that never
    // joined the bus reads apart from one whose windows hide or that stopped answering.
    std::string programsOnTheBus() const {
        if (!connected()) {
            return "the accessibility bus is not connected: " + problem_ + "\n";
        }
        std::string lines = "nothing named shows; the accessibility bus lists:";
        for (const auto& name : programs()) {
            const auto children = call(name, QString::fromLatin1(kRoot),
                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"),
                                       {QStringLiteral("org.a11y.atspi.Accessible"),
                                        QStringLiteral("ChildCount")});
            lines += " " + name.toStdString() + " of process " +
                     std::to_string(bus_->interface()->servicePid(name).value()) +
                     (children.isEmpty()
                          ? std::string(" (no root answers)")
                          : " (" +
                                std::to_string(
                                    children.at(0).value<QDBusVariant>().variant().toInt()) +
                                " windows)");
        }
        return lines + "\n";
    }

  private:
    static constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";

    struct Bounds {
        int x = 0, y = 0, width = 0, height = 0;
        bool set = false;
        bool contains(int px, int py) const {
            return !set || (px >= x && py >= y && px < x + width && py < y + height);
        }
    };

    QList<QVariant> call(const QString& service, const QString& path, const QString& interface,
                         const QString& method, const QList<QVariant>& arguments = {}) const {
        auto message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        const auto reply = bus_->call(message, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QList<QVariant>{};
    }

    void walk(const QString& service, const QString& path, int depth, Bounds window,
              std::vector<Accessible>& found,
              std::set<std::pair<QString, QString>>& visited) const {
        if (!visited.emplace(service, path).second) {
            return;
        }
        // A widget the toolkit hides reports no "showing" state; nothing below it shows.
        constexpr unsigned showing = 1u << 25;
        // One that takes no input reports neither "enabled" nor "sensitive".
        constexpr unsigned enabled = 1u << 8;
        const auto state = call(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                QStringLiteral("GetState"));
        if (state.isEmpty()) {
            return;
        }
        QList<unsigned> words;
        state.at(0).value<QDBusArgument>() >> words;
        if (depth > 0 && (words.isEmpty() || (words.at(0) & showing) == 0)) {
            return;
        }
        Accessible item;
        item.service = service;
        item.path = path;
        item.enabled = !words.isEmpty() && (words.at(0) & enabled) != 0;
        const auto name = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("Get"),
                               {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        if (!name.isEmpty()) {
            item.name = name.at(0).value<QDBusVariant>().variant().toString().toStdString();
        }
        const auto role = call(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                               QStringLiteral("GetRoleName"));
        if (!role.isEmpty()) {
            item.role = role.at(0).toString().toStdString();
        }
        const auto extents = call(service, path, QStringLiteral("org.a11y.atspi.Component"),
                                  QStringLiteral("GetExtents"), {0u});
        if (!extents.isEmpty()) {
            const auto argument = extents.at(0).value<QDBusArgument>();
            argument.beginStructure();
            argument >> item.x >> item.y >> item.width >> item.height;
            argument.endStructure();
        }
        // The top-level windows bound what of their content is on the screen.
        if (depth == 1) {
            window = Bounds{item.x, item.y, item.width, item.height, true};
        }
        if (depth > 0 && !window.contains(item.centreX(), item.centreY())) {
            // A scrolled-out widget's children lie outside too, but a view's content
            // that is larger than its view starts outside and holds what shows.
        } else if (depth > 0) {
            found.push_back(item);
        }
        const auto children = call(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                   QStringLiteral("GetChildren"));
        if (children.isEmpty()) {
            return;
        }
        const auto list = children.at(0).value<QDBusArgument>();
        list.beginArray();
        std::vector<std::pair<QString, QString>> references;
        while (!list.atEnd()) {
            QString childService;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childService >> childPath;
            list.endStructure();
            references.emplace_back(childService, childPath.path());
        }
        list.endArray();
        for (const auto& [childService, childPath] : references) {
            // The registry lists every program's root again as its own children. A program is
            // walked from its own root alone: reached through the registry, its root (which
            // has no extent) would stand as the window that bounds its windows, and whether
            // a program showed would hang on the order the bus lists its names in.
            if (childPath != QLatin1String(kRoot)) {
                walk(childService, childPath, depth + 1, window, found, visited);
            }
        }
    }

    std::optional<QDBusConnection> bus_;
    std::string problem_;
};

// The person's hands on a display: the pointer and the keyboard, through the XTest events
// xdotool sends, which the program takes as it takes a person's.
class Hands {
  public:
    explicit Hands(std::string display) : display_(std::move(display)) {}

    void click(const Accessible& item) const { click(item.centreX(), item.centreY()); }
    void click(int x, int y) const {
        std::vector<std::string> words = moveTo(x, y);
        words.insert(words.end(), {"click", "1"});
        run(words);
    }
    // Brings the pointer to rest at (x, y), nothing pressed.
    void point(int x, int y) const { run(moveTo(x, y)); }
    void point(const Accessible& item) const { point(item.centreX(), item.centreY()); }
    // Turns the wheel `notches` times down (negative: up) with the pointer at `item`.
    void scroll(const Accessible& item, int notches) const {
        std::vector<std::string> words = moveTo(item.centreX(), item.centreY());
        words.insert(words.end(), {"click", "--repeat",
                                   std::to_string(notches < 0 ? -notches : notches), "--delay",
                                   "30", notches < 0 ? "4" : "5"});
        run(words);
    }
    // Types `text` into whatever has the keyboard now.
    void type(const std::string& text) const { run({"type", "--delay", "10", "--", text}); }
    // Presses xdotool key names, e.g. "ctrl+a BackSpace".
    void key(const std::string& keys) const {
        std::vector<std::string> words = {"key", "--delay", "40"};
        for (auto& name : testing::splitWords(keys)) {
            words.push_back(std::move(name));
        }
        run(words);
    }

  private:
    // xdotool by its path on a fixed environment: the tests that drive the window may
    // run as root.
    testing::ToolRun run(const std::vector<std::string>& arguments) const {
        return testing::runTool(kXdotool, arguments, {"DISPLAY=" + display_});
    }
    // The words that bring the pointer to (x, y) before what follows them. Waiting for the
    // move (--sync) where the pointer rests there already, with a window mapped under it
    // since, waits for a motion that never comes, for seconds: the pointer is moved there
    // without waiting then.
    std::vector<std::string> moveTo(int x, int y) const {
        const std::string at = run({"getmouselocation", "--shell"}).output;
        const bool there = at.find("X=" + std::to_string(x) + "\n") != std::string::npos &&
                           at.find("\nY=" + std::to_string(y) + "\n") != std::string::npos;
        std::vector<std::string> words = {"mousemove"};
        if (!there) {
            words.push_back("--sync");
        }
        words.insert(words.end(), {std::to_string(x), std::to_string(y)});
        return words;
    }

    std::string display_;
};

// The whole screen of `display` as the X server holds it, written as a PNG. False when the
// server could not be read.
inline bool screenshot(const std::string& display, const std::filesystem::path& file) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    const xcb_screen_t* screen = screens.data;
    bool written = false;
    if (screen != nullptr && screen->root_depth == 24) {
        const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          screen->width_in_pixels, screen->height_in_pixels, ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
        if (reply != nullptr) {
            const int width = screen->width_in_pixels;
            const int height = screen->height_in_pixels;
            const int length = xcb_get_image_data_length(reply);
            if (length >= width * height * 4) {
                // Depth 24 comes as 32 bits a pixel, blue first: what RGB32 holds.
                QImage image(xcb_get_image_data(reply), width, height, width * 4,
                             QImage::Format_RGB32);
                written = image.copy().save(QString::fromStdString(file.string()), "PNG");
            }
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return written;
}

namespace accessible_desktop_detail {

inline xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found =
        reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

}  // namespace accessible_desktop_detail

// What the clipboard of `display` holds as text, asked of its owner as any program pastes;
// absent when nothing owns it or no answer came within `limit`.
inline std::optional<std::string> clipboardText(
    const std::string& display, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    using accessible_desktop_detail::atom;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screenNumber);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atom(connection, "CLIPBOARD");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const xcb_atom_t property = atom(connection, "QUORVANE_TEST_PASTE");
    xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    std::optional<std::string> text;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (event == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            answered = true;
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify->property != XCB_ATOM_NONE) {
                const auto cookie = xcb_get_property(connection, 1, window, property,
                                                     XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 20);
                xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
                if (reply != nullptr) {
                    text = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
                    std::free(reply);
                }
            }
        }
        std::free(event);
    }
    xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
    return text;
}

}  // namespace quorvane::apptest
