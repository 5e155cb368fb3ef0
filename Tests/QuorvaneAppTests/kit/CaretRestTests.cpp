#include "QuorvaneWindow/kit/CaretRest.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "QuorvaneDialogs/dialogs/PassphraseField.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "Support/PaintCount.hpp"

namespace quorvane::kit {
namespace caret_rest_tests {

using namespace std::chrono_literals;

using ::quorvane::testing::PaintCount;

struct SecretMemory final : OwnerDialogs::SecretBuffer {
    platform::SecureBytes bytes_{64};
    std::span<std::uint8_t> bytes() override { return bytes_.mutableView(); }
};

// Serves the loop for `span`, whatever happens in it.
void serveFor(std::chrono::milliseconds span) {
    (void)apptest::waitUntil([] { return false; }, span);
}

// The paints counted in the second after what was pending has been drawn.
int paintsInASecond(PaintCount& count) {
    serveFor(100ms);
    count.paints = 0;
    serveFor(1200ms);
    return count.paints;
}

// A window left open with a focused text field draws nothing: the caret rests before the
// first input and again a while after the last, and blinks in between, in Qt's fields and
// in the window's own secret field alike.
TEST(CaretRest, TheCaretBlinksOnlyWhileThePersonIsAtTheKeyboard) {
    approvaltest::offscreenApplication();
    const int desktopFlash = QApplication::cursorFlashTime();
    if (desktopFlash <= 0) {
        GTEST_SKIP() << "this desktop asks for no blinking";
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* secret = new PassphraseField(std::make_unique<SecretMemory>());
    layout->addWidget(edit);
    layout->addWidget(secret);
    PaintCount editPaints;
    PaintCount secretPaints;
    edit->installEventFilter(&editPaints);
    secret->installEventFilter(&secretPaints);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(apptest::waitUntil([&] { return window.isActiveWindow(); }));

    {
        auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
        ASSERT_NE(application, nullptr);
        const CaretRest rest(*application, 3s);
        EXPECT_TRUE(rest.resting());
        edit->setFocus();
        ASSERT_TRUE(apptest::waitUntil([&] { return edit->hasFocus(); }));
        EXPECT_EQ(paintsInASecond(editPaints), 0) << "the caret blinks before any input";

        // A key wakes it: it blinks.
        QTest::keyClick(edit, Qt::Key_A);
        EXPECT_FALSE(rest.resting());
        EXPECT_EQ(QApplication::cursorFlashTime(), desktopFlash);
        editPaints.paints = 0;
        EXPECT_TRUE(apptest::waitUntil([&] { return editPaints.paints >= 2; }, 2s))
            << "the caret does not blink after a key";

        // The secret field blinks too, and rests with the others.
        secret->setFocus();
        ASSERT_TRUE(apptest::waitUntil([&] { return secret->hasFocus(); }));
        QTest::keyClick(secret, Qt::Key_B);
        secretPaints.paints = 0;
        EXPECT_TRUE(apptest::waitUntil([&] { return secretPaints.paints >= 2; }, 2s))
            << "the secret field's caret does not blink after a key";
        ASSERT_TRUE(apptest::waitUntil([&] { return rest.resting(); }, 10s));
        EXPECT_EQ(paintsInASecond(secretPaints), 0) << "the secret field blinks at rest";
        // At rest its caret is shown, as it is drawn when the focus comes to it.
        const QImage resting = secret->grab().toImage();
        edit->setFocus();
        ASSERT_TRUE(apptest::waitUntil([&] { return edit->hasFocus(); }));
        EXPECT_EQ(paintsInASecond(editPaints), 0) << "the line edit blinks at rest";
        secret->setFocus();
        ASSERT_TRUE(apptest::waitUntil([&] { return secret->hasFocus(); }));
        EXPECT_EQ(secret->grab().toImage(), resting) << "the resting caret is hidden";

        // A click wakes it as well.
        QTest::mouseClick(edit, Qt::LeftButton);
        EXPECT_FALSE(rest.resting());
    }
    // Gone, it hands the desktop's blinking back.
    EXPECT_EQ(QApplication::cursorFlashTime(), desktopFlash);
}

}  // namespace caret_rest_tests
}  // namespace quorvane::kit
