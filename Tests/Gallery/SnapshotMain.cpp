// Draws every gallery entry on a virtual display of its own and saves what the display
// shows to <output>/<name>.png. Exits 0 when every snapshot came out, is not empty, holds
// more than one colour and says no word an owner of this Linux program must not read;
// prints each file's path either way. Given a part, it draws only that part of the entries
// (every Nth, from the Kth), so the test runs the gallery as parts side by side.
//
//   quorvane-ui-snapshot <output-directory> [<K>/<N>]

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Gallery/Gallery.hpp"
#include "Gallery/GalleryReach.hpp"
#include "Gallery/GalleryWording.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/WindowStyle.hpp"
#include "QuorvaneDialogs/look/OwnerLook.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "Support/EventWait.hpp"
#include "Support/Sanitizers.hpp"

#if defined(QUORVANE_ADDRESS_SANITIZER)
// The font library Qt reads its fonts through keeps a cache it never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace {

// Serves the display until `done`, or `limit` is up. What is pending is served at least once
// whatever the time: a starved process may find the limit passed at its first look, and a
// resized page would then be checked before it had laid itself out.
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (bool served = false;; served = true) {
        if (done()) {
            return true;
        }
        if (served && std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        quorvane::testing::serveEventsOnce();
    }
}

// Empty, or a single colour: what a window that never drew leaves on the display.
std::string faultOf(const QImage& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return "empty";
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return {};
            }
        }
    }
    return "one flat colour";
}

// Grabs what the display shows of `widget` to `path`; empty when the picture came out, else
// what went wrong.
std::string grab(QWidget* widget, const QString& path) {
    const QPixmap shot = widget->screen()->grabWindow(widget->winId());
    if (!shot.save(path, "PNG")) {
        return "not saved";
    }
    return faultOf(QImage(path));
}

// The pages and the window's own views, drawn at the window sizes as well as at their own.
// A sheet is found by its host's overlay instead.
bool isPage(const std::string& name) {
    static constexpr std::array<std::string_view, 12> prefixes = {
        "window-content",   "home-page",          "projects-page",        "projects-dashboard",
        "vault-page",       "vault-dashboard",    "vault-canvas",         "services-landing",
        "services-connected", "services-coming-soon", "agents-page",      "signin-"};
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return name.rfind(prefix, 0) == 0; });
}

bool showsSheet(const QWidget* widget) {
    for (const QWidget* card : widget->findChildren<quorvane::SheetCard*>()) {
        if (card->isVisible()) {
            return true;
        }
    }
    return false;
}

// The part of the entries to draw: every `parts`th from the `part`th, counted from 1.
struct Part {
    std::size_t part = 1;
    std::size_t parts = 1;
};

// "K/N" with 1 <= K <= N <= 64; nothing else.
std::optional<Part> partFrom(std::string_view text) {
    Part part;
    const char* const end = text.data() + text.size();
    const auto [slash, first] = std::from_chars(text.data(), end, part.part);
    if (first != std::errc() || slash == end || *slash != '/') {
        return std::nullopt;
    }
    const auto [rest, second] = std::from_chars(slash + 1, end, part.parts);
    if (second != std::errc() || rest != end || part.part < 1 || part.part > part.parts ||
        part.parts > 64) {
        return std::nullopt;
    }
    return part;
}

int snapshot(const QString& output, Part part) {
    int failures = 0;
    // Every page and sheet at a large window, at the window's first size and at a small
    // window: a sheet must keep its texts and buttons in reach in each.
    static constexpr std::array<QSize, 3> windowSizes = {QSize(1440, 900), QSize(1200, 800),
                                                         QSize(1024, 640)};
    // QUORVANE_GALLERY_ONLY=<prefix> draws only the entries whose names start with it, for a
    // developer looking at one area; the test draws them all.
    const char* only = std::getenv("QUORVANE_GALLERY_ONLY");
    std::size_t index = 0;
    for (const quorvane::gallery::GalleryEntry& entry : quorvane::gallery::galleryEntries()) {
        if (index++ % part.parts != part.part - 1) {
            continue;
        }
        if (only != nullptr && entry.name.rfind(only, 0) != 0) {
            continue;
        }
        std::unique_ptr<QWidget> widget(entry.build());
        widget->setWindowTitle(QString::fromStdString("Gallery " + entry.name));
        widget->resize(entry.size.isEmpty() ? widget->sizeHint() : entry.size);
        widget->move(0, 0);
        widget->show();
        const bool exposed = serveUntil(
            [&] {
                return widget->windowHandle() != nullptr && widget->windowHandle()->isExposed();
            },
            std::chrono::seconds(10));
        // The first frame reaches the server a moment after the exposure.
        serveUntil([] { return false; }, std::chrono::milliseconds(200));
        const QString path = output + QStringLiteral("/") + QString::fromStdString(entry.name) +
                             QStringLiteral(".png");
        std::string fault = exposed ? grab(widget.get(), path) : "never shown";
        if (fault.empty()) {
            fault = quorvane::gallery::wordingFaultOf(*widget, entry.name);
        }
        std::printf("%s %s%s%s\n", fault.empty() ? "snapshot" : "FAILED", path.toUtf8().constData(),
                    fault.empty() ? "" : ": ", fault.c_str());
        failures += fault.empty() ? 0 : 1;
        if (exposed && (isPage(entry.name) || showsSheet(widget.get()))) {
            for (const QSize size : windowSizes) {
                widget->resize(size);
                // The new size comes back from the display server, and the page lays itself
                // out at it in passes, each in a moment of its own: a width, the heights its
                // wrapped texts ask for, then the scroll area's sizing of the page, which can
                // first make it shorter than it asks and then as tall again. On a starved
                // machine 200 ms held only the first of them, and the check found a sheet's
                // cards squeezed, their buttons outside it. So after those 200 ms the page is
                // served until it has held the size asked with everything in reach over three
                // serves in a row (each serves what the one before posted), up to a bound on
                // a hang, and the reach is judged then.
                serveUntil([] { return false; }, std::chrono::milliseconds(200));
                int settled = 0;
                serveUntil(
                    [&] {
                        const bool inReach = widget->size() == size &&
                                             quorvane::gallery::outOfReach(widget.get()).empty();
                        settled = inReach ? settled + 1 : 0;
                        return settled >= 3;
                    },
                    std::chrono::seconds(10));
                const QString sized = output + QStringLiteral("/") +
                                      QString::fromStdString(entry.name) +
                                      QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
                std::vector<std::string> faults;
                if (std::string drawn = grab(widget.get(), sized); !drawn.empty()) {
                    faults.push_back(drawn);
                }
                for (std::string& reach : quorvane::gallery::outOfReach(widget.get())) {
                    faults.push_back(std::move(reach));
                }
                std::printf("%s %s\n", faults.empty() ? "snapshot" : "FAILED",
                            sized.toUtf8().constData());
                for (const std::string& line : faults) {
                    std::printf("  %s\n", line.c_str());
                }
                failures += faults.empty() ? 0 : 1;
            }
        }
        std::fflush(stdout);
        widget->close();
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Part> part = argc == 3 ? partFrom(argv[2]) : std::optional<Part>(Part{});
    if ((argc != 2 && argc != 3) || !part) {
        std::fprintf(stderr, "usage: %s <output-directory> [<K>/<N>]\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 2;
    }
    // Wide and tall enough for the largest window size the pages are drawn at.
    quorvane::apptest::VirtualDisplay display({}, "1920x1200x24");
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", display.name().c_str(), 1);
    // No session bus: given none, the toolkit's bus library would start one that outlives
    // the run.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", quorvane::apptest::kNoSessionBus, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_SCALE_FACTOR", "1", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    int status = 0;
    {
        QApplication application(argc, argv);
        // The window's own look (its style over the owner's dark palette): a plain widget
        // or a dialog drawn in the style's light default would not show what the owner sees.
        quorvane::look::apply(new quorvane::kit::WindowStyle);
        // The window's start-up check of its faces: the pictures are only worth looking
        // at in the faces the window draws with, so a missing one fails the run.
        const auto fonts = quorvane::desktop::Fonts::checkAtStartUp();
        if (!fonts.complete()) {
            std::fprintf(stderr, "the window's fonts are not all installed\n");
            return 1;
        }
        std::printf("fonts: %s, %s and %s found\n", quorvane::desktop::Fonts::textFamily,
                    quorvane::desktop::Fonts::monospaceFamily,
                    quorvane::desktop::Fonts::symbolFamily);
        // Still pictures show typed texts and moving parts at rest: a page's spotlight types
        // its description in over a second, and the picture would catch it half typed.
        quorvane::desktop::ReduceMotion::pin(true);
        status = snapshot(output, *part);
    }
    return status;
}
