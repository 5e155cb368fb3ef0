/*
 * Drives the reveal windows through an offscreen application and checks that a secret is shown
 * once, for a limited time, and then let go. A test builds a handle around a secret, passes it to
 * RevealSheet with the clock the handle also reads, and then looks at the window that opened. Time
 * passes only when a test moves the clock, and a test calls tick() itself so that the window acts
 * on the new time or finishes after hiding. The set of open windows belongs to RevealSheet and not
 * to the fixture, so what one test leaves open must be closed before the next begins.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/pages/secrets/RevealSheet.hpp"
#include "QuorvaneAppTests/MemoryScan.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/disclosure/RevealHandle.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"

namespace quorvane::pages {
namespace reveal_sheet_tests {

using namespace std::chrono_literals;

// Kept apart from the plain literals of the other tests because the memory scan looks for this
// value. An ordinary string literal would itself be a copy lying in the test program.
constexpr auto kRevealed = apptest::masked(u8"qv-reveal-7h2Kx9Lp0Zt4-w1nd0w");

// A clock the test moves by hand; the handle and the window read the same one.
struct TestClock {
    // Held through a shared pointer so that copies of the clock and the functions made by clock()
    // see one date. The function captures the pointer by value and stays usable after the
    // TestClock itself is gone.
    std::shared_ptr<Date> now = std::make_shared<Date>(std::chrono::seconds(1'800'000'000));
    DisclosureClock clock() const {
        return [now = now] { return *now; };
    }
    // Moving the date calls nothing in the window. A test follows it with tick() when the window
    // has to notice.
    void advance(Date::duration by) { *now += by; }
};

// Copies the text one byte at a time straight into a SecureBytes buffer. Going through a
// std::string would leave one more plain copy on the stack or heap for the scan to find.
VaultSecret secretOf(const decltype(kRevealed)& text) {
    platform::SecureBytes bytes(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        bytes.data()[index] = text.utf8At(index);
    }
    return VaultSecret(platform::ByteView(bytes.data(), bytes.size()));
}

// The reveal period starts at the clock's date when this is called, not when the window opens. A
// test can therefore expire a handle by advancing the clock between the two. The item label is
// fixed to "Stripe", which the label line checks rely on.
std::shared_ptr<RevealHandle> valueHandle(const TestClock& clock, std::string fieldKey,
                                          VaultSecret secret) {
    return std::make_shared<RevealHandle>(UUID(), "Stripe", std::move(fieldKey), std::move(secret),
                                          *clock.now, RevealHandle::defaultWindow, clock.clock());
}

// The source literal stays in the program for as long as it runs, so a secret made here is no use
// to the memory scan; that test goes through secretOf.
VaultSecret plainSecret(std::string_view text) {
    return VaultSecret(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size()));
}

// Encodes a real picture, so that a case which is not drawn fails for its declared type or its
// missing bytes and not for a broken file. The buffer has to be open for writing before the image
// can be saved into it.
QByteArray pngBytes() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x90, 0xE0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The declared size is taken from the bytes themselves, so the size in the window's detail line
// follows from the array passed in. An empty array gives a secret of length zero with a declared
// size of 0.
std::shared_ptr<AttachmentRevealHandle> attachmentHandle(const TestClock& clock,
                                                         std::string mediaType,
                                                         const QByteArray& bytes,
                                                         VaultAttachmentRole role) {
    VaultItemAttachment attachment(std::string(64, 'c'), UUID(), std::move(mediaType), "scan.png",
                                   bytes.size(), role, std::nullopt, *clock.now);
    return std::make_shared<AttachmentRevealHandle>(
        UUID(), "Passport", attachment,
        VaultSecret(platform::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size()))),
        *clock.now, RevealHandle::defaultWindow, clock.clock());
}

class RevealSheetTest : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
    // A failed ASSERT leaves a test early with its window still open, and onlyValueWindow() would
    // then return null in the next test. Each window is blanked first, ticked so that it can
    // finish, and deleted last.
    void TearDown() override {
        for (RevealWindow* window : RevealSheet::openWindows()) {
            window->hideAndBlank();
            window->tick();
        }
        letWindowsGo();
    }
    // A window that asks to be deleted later goes only when its DeferredDelete event is delivered.
    // The test body runs outside an event loop that would do this, so the events are sent by hand
    // before the remaining ones are processed.
    static void letWindowsGo() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Null stands for no window, for more than one, and for a single window of another kind, so a
    // test that asserts on the result checks the count as well.
    static ValueRevealWindow* onlyValueWindow() {
        const auto windows = RevealSheet::openWindows();
        return windows.size() == 1 ? dynamic_cast<ValueRevealWindow*>(windows.front()) : nullptr;
    }
};

TEST_F(RevealSheetTest, ShowsTheValueOnceInAWindowThatStaysOnTopAndCountsDown) {
    TestClock clock;
    auto handle = valueHandle(clock, "Secret Key", plainSecret("sk_live_51Hx"));
    ASSERT_TRUE(RevealSheet::present(handle, clock.clock()));
    ValueRevealWindow* window = onlyValueWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Revealed value"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_EQ(window->labelLine()->text(), QStringLiteral("Stripe \u2014 Secret Key"));
    EXPECT_EQ(window->countdownLabel()->text(), QStringLiteral("Hides in 20s"));
    EXPECT_EQ(window->valueView()->width(), 440);
    EXPECT_FALSE(window->note()->text().contains(QStringLiteral("black")));
    // The value was handed over once: a second rendering is refused.
    EXPECT_TRUE(handle->hasRendered());
    EXPECT_THROW(handle->renderedOnce(), QuorvaneError);

    // 19.7 of the 20 seconds are gone. The 0.3 seconds left read as 1, so the countdown rounds up
    // and does not show 0 while the value is still visible.
    clock.advance(std::chrono::milliseconds(19'700));
    window->tick();
    EXPECT_EQ(window->countdownLabel()->text(), QStringLiteral("Hides in 1s"));
    EXPECT_TRUE(window->isVisible());

    // This brings the total to exactly 20 seconds, which shows that the value goes at the deadline
    // and not only after it.
    clock.advance(300ms);
    // The raw pointer stays usable after the tick because deletion waits for letWindowsGo(). The
    // QPointer turns null once the window is really destroyed.
    QPointer<ValueRevealWindow> watched(window);
    window->tick();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->valueView()->isBlank());
    EXPECT_EQ(window->countdownLabel()->text(), QStringLiteral("Hidden."));
    EXPECT_TRUE(window->finished());
    EXPECT_FALSE(handle->isLive());
    letWindowsGo();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(RevealSheetTest, AnEmptyFieldKeyLeavesTheItemLabelAlone) {
    TestClock clock;
    ASSERT_TRUE(RevealSheet::present(valueHandle(clock, "", plainSecret("x")), clock.clock()));
    ASSERT_NE(onlyValueWindow(), nullptr);
    EXPECT_EQ(onlyValueWindow()->labelLine()->text(), QStringLiteral("Stripe"));
    EXPECT_EQ(onlyValueWindow()->windowTitle(), QStringLiteral("Revealed value"));
}

TEST_F(RevealSheetTest, ScreenReadersGetTheFixedLabelAndNoCharacters) {
    TestClock clock;
    ASSERT_TRUE(RevealSheet::present(valueHandle(clock, "Key", plainSecret("hunter2-secret")),
                                     clock.clock()));
    ValueRevealWindow* window = onlyValueWindow();
    ASSERT_NE(window, nullptr);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(window->valueView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::StaticText);
    EXPECT_EQ(view->text(QAccessible::Name),
              QStringLiteral("Revealed secret, shown on screen only. Use Copy to move it; it is "
                             "not read aloud or exposed to assistive technology."));
    EXPECT_TRUE(view->text(QAccessible::Value).isEmpty());
    // The text interface exists but reports nothing. The secret has 14 characters, so asking for
    // the range 0 to 100 would return all of it if the view exposed any.
    QAccessibleTextInterface* text = view->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 0);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_TRUE(text->text(0, 100).isEmpty());
    // Nothing of the window names the value either.
    for (const std::string& line : apptest::accessibilityDump(window)) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }
}

TEST_F(RevealSheetTest, LosingTheFocusBlanksClosesAndLetsTheValueGoAtOnce) {
    TestClock clock;
    auto handle = valueHandle(clock, "Key", plainSecret("focus-secret"));
    ASSERT_TRUE(RevealSheet::present(handle, clock.clock()));
    ValueRevealWindow* window = onlyValueWindow();
    ASSERT_NE(window, nullptr);
    // A window that was never active cannot lose the focus, so the test waits for activation
    // before it opens the other widget.
    ASSERT_TRUE(apptest::waitUntil([&] { return window->isActiveWindow(); }));

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(apptest::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(window->valueView()->isBlank());
    // The deadline is far off, yet the value goes as the window hides, so its receipt can say
    // how long it was shown; the next turn ends the window.
    EXPECT_FALSE(handle->isLive());
    window->tick();
    EXPECT_TRUE(window->finished());
    EXPECT_FALSE(handle->isLive());
}

TEST_F(RevealSheetTest, ANewRevealTakesTheFocusAndTheOpenOneHides) {
    TestClock clock;
    auto first = valueHandle(clock, "One", plainSecret("first-secret"));
    ASSERT_TRUE(RevealSheet::present(first, clock.clock()));
    // Taken while one window is open, so there is no doubt about which reveal it belongs to once
    // the second is presented.
    RevealWindow* firstWindow = RevealSheet::openWindows().front();
    ASSERT_TRUE(apptest::waitUntil([&] { return firstWindow->isActiveWindow(); }));
    // The test keeps no pointer to the second handle or its window; TearDown blanks and closes
    // that window.
    ASSERT_TRUE(RevealSheet::present(valueHandle(clock, "Two", plainSecret("second-secret")),
                                     clock.clock()));
    ASSERT_TRUE(apptest::waitUntil([&] { return !firstWindow->isVisible(); }));
    firstWindow->tick();
    EXPECT_FALSE(first->isLive());
}

// The close button and Escape both blank the value before the window goes, and the next turn
// lets the handle go; another key leaves the window as it was.
TEST_F(RevealSheetTest, TheCloseButtonAndEscapeBlankTheValueBeforeTheWindowGoes) {
    // Each entry pairs a name for the failure messages with the action that closes the window. The
    // Escape entry presses A first and checks that the value is still showing, so the hiding that
    // follows is due to Escape.
    const std::vector<std::pair<std::string, std::function<void(ValueRevealWindow*)>>> ways{
        {"close button", [](ValueRevealWindow* window) { window->close(); }},
        {"Escape",
         [](ValueRevealWindow* window) {
             QTest::keyClick(window, Qt::Key_A);
             EXPECT_TRUE(window->isVisible());
             EXPECT_FALSE(window->valueView()->isBlank());
             QTest::keyClick(window, Qt::Key_Escape);
             EXPECT_FALSE(window->isVisible());
         }},
    };
    for (const auto& [name, closeIt] : ways) {
        TestClock clock;
        auto handle = valueHandle(clock, "Key", plainSecret("close-secret"));
        ASSERT_TRUE(RevealSheet::present(handle, clock.clock())) << name;
        ValueRevealWindow* window = onlyValueWindow();
        ASSERT_NE(window, nullptr) << name;
        EXPECT_FALSE(window->valueView()->isBlank()) << name;
        closeIt(window);
        EXPECT_TRUE(window->valueView()->isBlank()) << name;
        window->tick();
        EXPECT_FALSE(handle->isLive()) << name;
        // The next pass calls onlyValueWindow(), which returns null if this window is still
        // listed, so the loop waits until the list is empty.
        ASSERT_TRUE(apptest::waitUntil([] { return RevealSheet::openWindows().empty(); })) << name;
    }
}

// The one copy of the rendered value lives in the window's zeroing buffer while it is
// shown, and after the window hid and the handle was let go no copy is left in memory, in
// UTF-8 or in the UTF-16 the window draws from.
TEST_F(RevealSheetTest, NoCopyOfTheValueOutlivesTheWindow) {
    TestClock clock;
    {
        // The inner scope drops the test's own reference to the handle before the scan. Held any
        // longer, it could keep the secret alive and count as a leftover.
        auto handle = valueHandle(clock, "Key", secretOf(kRevealed));
        ASSERT_TRUE(RevealSheet::present(handle, clock.clock()));
        ValueRevealWindow* window = onlyValueWindow();
        ASSERT_NE(window, nullptr);
        // Rendering into an image runs the paint code, so copies made while drawing are covered by
        // the scan too.
        QImage drawn(window->size(), QImage::Format_ARGB32_Premultiplied);
        window->render(&drawn);
        clock.advance(21s);
        window->tick();
        EXPECT_FALSE(handle->isLive());
    }
    letWindowsGo();
    const auto left = apptest::findInMemory(kRevealed);
    EXPECT_TRUE(left.empty()) << left.size() << " copies left behind:\n" << apptest::describe(left);
}

TEST_F(RevealSheetTest, ARefusedRenderingShowsTheAlertAndOpensNoWindow) {
    TestClock clock;
    auto handle = valueHandle(clock, "Key", plainSecret("late-secret"));
    // The handle was opened at the old date and lasts 20 seconds, so at 25 it has expired before
    // it is ever presented.
    clock.advance(25s);
    QString message;
    QString informative;
    // The timer is queued before present() because the alert holds that call until it is answered;
    // the lambda runs meanwhile, reads the texts and clicks OK. An ASSERT that fails in here
    // leaves only the lambda, not the test.
    QTimer::singleShot(0, [&] {
        apptest::waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        message = alert->text();
        informative = alert->informativeText();
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("OK"));
        alert->buttons().front()->click();
    });
    EXPECT_FALSE(RevealSheet::present(handle, clock.clock()));
    EXPECT_EQ(message, QStringLiteral("Quorvane could not reveal that value."));
    EXPECT_EQ(informative,
              QStringLiteral("This reveal expired. Authenticate again to reveal it a second time."));
    EXPECT_TRUE(RevealSheet::openWindows().empty());
    EXPECT_FALSE(handle->isLive());
}

TEST_F(RevealSheetTest, AnAttachmentIsDrawnOnlyAsItsDeclaredImageType) {
    TestClock clock;
    const QByteArray png = pngBytes();
    struct Case {
        std::string mediaType;
        VaultAttachmentRole role;
        QByteArray bytes;
        bool drawn;
    };
    // The first case is the only one with a drawable type and real bytes. The others change one
    // condition or the whole kind: a type that is not drawn, key material, and a PNG with no
    // bytes.
    const std::vector<Case> cases = {
        {"image/png", VaultAttachmentRole::image, png, true},
        // The same picture declared as a type this build cannot draw is never decoded.
        {"image/heic", VaultAttachmentRole::image, png, false},
        {"application/x-pem-file", VaultAttachmentRole::keyMaterial, QByteArray("-----BEGIN"), false},
        {"image/png", VaultAttachmentRole::image, QByteArray(), false},
    };
    for (const Case& entry : cases) {
        auto handle = attachmentHandle(clock, entry.mediaType, entry.bytes, entry.role);
        ASSERT_TRUE(RevealSheet::presentAttachment(handle, clock.clock()));
        const auto windows = RevealSheet::openWindows();
        ASSERT_FALSE(windows.empty());
        // Closed windows of earlier passes may still be listed, as this loop does not wait for
        // their deletion. The newest one is taken from the back.
        auto* window = dynamic_cast<AttachmentRevealWindow*>(windows.back());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Sealed attachment"));
        EXPECT_EQ(window->labelLine()->accessibleName(), QStringLiteral("Passport \u2014 scan.png"));
        EXPECT_EQ(window->imageView()->hasImage(), entry.drawn) << entry.mediaType;
        EXPECT_EQ(window->width(), 560);
        EXPECT_EQ(window->height(), entry.drawn ? 520 : 240) << entry.mediaType;
        EXPECT_EQ(window->note()->text().contains(QStringLiteral("Quorvane cannot draw it")),
                  !entry.drawn);
        // The handle counts as rendered even where no picture was drawn, so an attachment that
        // cannot be shown still uses up its one rendering.
        EXPECT_TRUE(handle->hasRendered());
        window->close();
        EXPECT_FALSE(window->imageView()->hasImage());
        window->tick();
        EXPECT_FALSE(handle->isLive());
    }
    // These bytes are no picture, yet the detail line still names the declared role and type. The
    // 12,500 bytes read as "12 KB", without decimals.
    auto handle = attachmentHandle(clock, "image/png", QByteArray(12'500, 'x'),
                                   VaultAttachmentRole::image);
    ASSERT_TRUE(RevealSheet::presentAttachment(handle, clock.clock()));
    auto* window = dynamic_cast<AttachmentRevealWindow*>(RevealSheet::openWindows().back());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->detail()->text(), QStringLiteral("Image \u00B7 image/png \u00B7 12 KB"));
}

}  // namespace reveal_sheet_tests
}  // namespace quorvane::pages
