// Shows the main window's secret detail sheet and, beside it, a reveal window on a virtual
// display of its own, as a person would see them; saves the whole screen to
// <output>/reveal-beside-main.png; then moves the focus to the main window with xdotool and
// checks that the reveal window blanked and closed itself and that its handle let the value
// go. Exits 0 when all of that held; prints what failed otherwise.
//
//   quorvane-reveal-probe <output-directory>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "Gallery/GalleryReveal.hpp"
#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/secrets/RevealSheet.hpp"
#include "QuorvaneWindow/pages/secrets/SecretDetailSheet.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneCore/disclosure/RevealHandle.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "Support/EventWait.hpp"
#include "Support/Sanitizers.hpp"

#if defined(QUORVANE_ADDRESS_SANITIZER)
// The font library Qt reads its fonts through keeps a cache it never frees.
extern "C" const char* __lsan_default_suppressions() {
    // One pattern a line; LeakSanitizer leaves out of its report a leak whose allocation stack
    // passes through either library, so those leaks do not turn a passing run into a failing exit.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace {

// Serves events until `done` holds, and tells whether it did. The condition is looked at before
// the first serve, so one that already holds returns at once.
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Looked at only after `done` has said no, so a condition that came true during a last,
        // slow serve still counts as met.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        quorvane::testing::serveEventsOnce();
    }
    return true;
}

// Returns the exit status, so that a failed step can report and leave in one statement.
int fail(const char* what) {
    std::printf("FAILED %s\n", what);
    std::fflush(stdout);
    return 1;
}

// Needs a live QApplication already connected to `display`. The steps build on each other, so the
// first that fails ends the run.
int probe(const QString& output, const std::string& display) {
    using namespace std::chrono_literals;
    const quorvane::Date now = std::chrono::system_clock::now();

    QWidget main;
    // The click further down finds the window by this exact title; change both together.
    main.setWindowTitle(QStringLiteral("Quorvane main window"));
    main.setAutoFillBackground(true);
    QPalette palette = main.palette();
    palette.setColor(QPalette::Window, QColor(0x0E, 0x13, 0x12));
    main.setPalette(palette);
    main.resize(700, 760);
    main.move(20, 20);
    quorvane::gallery::IdleDisclosureSource source;
    quorvane::SheetHost host(&main);
    quorvane::pages::SecretDetailSheet::presentIn(
        host, source, quorvane::gallery::sampleSecretRow(now), now, [] {});
    main.show();
    // `show()` only asks for the window: the handle may not exist yet, and the exposure arrives as
    // an event that has to be served.
    if (!serveUntil([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }, 10s)) {
        return fail("the main window was never shown");
    }

    const std::string_view sample = "sk_test_51HxQvSampleOnlyNotARealKey0000AbCdEfGhIjKlMnOp";
    // This function keeps its own share of the handle to the end, so `isLive()` can still be asked
    // once the window is gone.
    auto handle = std::make_shared<quorvane::RevealHandle>(
        quorvane::UUID(), "Stripe production", "Secret Key",
        quorvane::VaultSecret(quorvane::platform::ByteView(
            reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size())),
        now, quorvane::RevealHandle::defaultWindow, quorvane::systemDisclosureClock());
    if (!quorvane::pages::RevealSheet::present(handle)) {
        return fail("the value was not presented");
    }
    // Exactly one is required, so that `front()` is surely the window just presented.
    const auto windows = quorvane::pages::RevealSheet::openWindows();
    if (windows.size() != 1) {
        return fail("no reveal window is open");
    }
    // Turns null when the window is destroyed, where a plain pointer would dangle; the last waits
    // rely on it.
    QPointer<quorvane::pages::RevealWindow> reveal(windows.front());
    // The main window spans x from 20 to 720 (20 + 700), so 760 leaves the two side by side,
    // neither covering the other.
    reveal->move(760, 160);
    if (!serveUntil([&] { return reveal->windowHandle()->isExposed(); }, 10s)) {
        return fail("the reveal window was never shown");
    }
    // The window must hold the focus first, or moving the focus away would prove nothing.
    if (!serveUntil([&] { return reveal->isActiveWindow(); }, 10s)) {
        return fail("the reveal window never became the active window");
    }
    // A plain delay, since the condition never holds: it gives both windows time to paint before
    // the grab, and its false result means nothing.
    serveUntil([] { return false; }, 400ms);
    const QString path = output + QStringLiteral("/reveal-beside-main.png");
    // Window 0 is the whole screen, so both windows land in one picture.
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!screen.save(path, "PNG")) {
        return fail("the screen could not be saved");
    }
    std::printf("snapshot %s\n", path.toUtf8().constData());

    // The person clicks into the main window.
    quorvane::apptest::Person person(display);
    if (!person.answer("Quorvane main window", "", "")) {
        return fail("xdotool found no main window");
    }
    // Hidden or already destroyed both count; the null check comes first so that a destroyed
    // window is not dereferenced.
    if (!serveUntil([&] { return reveal.isNull() || !reveal->isVisible(); }, 10s)) {
        return fail("the reveal window stayed on screen after the focus moved");
    }
    if (!serveUntil([&] { return !handle->isLive(); }, 5s)) {
        return fail("the handle kept the value after the window closed");
    }
    // A hidden window can still exist as an object; this waits for its destruction.
    if (!serveUntil([&] { return reveal.isNull(); }, 5s)) {
        return fail("the reveal window was never let go");
    }
    std::printf("focus moved: the reveal window closed and the handle let the value go\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Status 2 marks a wrong call or an output directory that cannot be made, 1 a run that failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output-directory>\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 2;
    }
    // Started before the application, which reads the display's name from the environment when it
    // is constructed.
    quorvane::apptest::VirtualDisplay display;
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
        // The inner block destroys the application, and its connection to the X server, while
        // `display` still exists; `status` is declared outside to outlive it.
        QApplication application(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        if (!quorvane::desktop::Fonts::checkAtStartUp().complete()) {
            std::fprintf(stderr, "the window's fonts are not all installed\n");
            return 1;
        }
        status = probe(output, display.name());
    }
    return status;
}
