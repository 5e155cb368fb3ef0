/*
 * Checks which addresses may be handed to the desktop and how the reduced motion setting is worked
 * out from GTK's settings files. Both adapters keep process-wide state, a shared opener and a
 * pinned answer, so a test that replaces either one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <fstream>
#include <optional>

#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::desktop {
namespace operating_system_adapters_tests {

TEST(UrlOpener, OnlyWebPagesAndMailLeaveTheWindow) {
    struct Case {
        const char* url;
        bool permitted;
    };
    for (const Case& expected : {
             Case{"https://dash.cloudflare.com/profile/api-tokens", true},
             Case{"HTTPS://vercel.com/account/tokens", true},
             Case{"http://localhost:8080/callback", true},
             Case{"mailto:support@example.com", true},
             Case{"mailto:", false},
             Case{"https://", false},
             Case{"file:///etc/passwd", false},
             Case{"javascript:alert(1)", false},
             Case{"quorvane://open?item=1", false},
             Case{"x-terminal-emulator:", false},
             Case{"", false},
         }) {
        EXPECT_EQ(UrlOpener::permitted(QUrl(QString::fromUtf8(expected.url))), expected.permitted)
            << expected.url;
    }
}

TEST(UrlOpener, ATestsOpenerStandsInForTheDesktopsAndRefusesWhatTheDesktopsWould) {
    RecordingUrlOpener recording;
    UrlOpener::replaceShared(&recording);
    EXPECT_TRUE(UrlOpener::shared().open(QUrl("https://example.com/docs")));
    EXPECT_FALSE(UrlOpener::shared().open(QUrl("file:///tmp/x")));
    // The shared opener points at a local object, so it is reset before that object goes out of
    // scope.
    UrlOpener::replaceShared(nullptr);
    ASSERT_EQ(recording.opened.size(), 1U);
    EXPECT_EQ(recording.opened.front(), QUrl("https://example.com/docs"));
    EXPECT_NE(&UrlOpener::shared(), &recording);
}

TEST(ReduceMotion, ReadsGtksAnimationSwitchFromItsSettingsGroup) {
    struct Case {
        const char* text;
        std::optional<bool> reduced;
    };
    // The result is the reverse of the switch: animations off means reduced motion on. Spaces
    // around the equals sign and a trailing carriage return are ignored, and when the key is
    // repeated the last one counts, so false followed by 1 gives false. No result means the text
    // does not decide, as with another group, a comment or a word like "maybe", which is different
    // from a plain false.
    for (const Case& expected : {
             Case{"[Settings]\ngtk-enable-animations=false\n", true},
             Case{"[Settings]\ngtk-enable-animations = 0\r\n", true},
             Case{"[Settings]\ngtk-theme-name=Adwaita\ngtk-enable-animations=true\n", false},
             Case{"[Settings]\ngtk-enable-animations=false\ngtk-enable-animations=1\n", false},
             Case{"[Other]\ngtk-enable-animations=false\n", std::nullopt},
             Case{"gtk-enable-animations=false\n", std::nullopt},
             Case{"[Settings]\n# gtk-enable-animations=false\n", std::nullopt},
             Case{"[Settings]\ngtk-enable-animations=maybe\n", std::nullopt},
             Case{"", std::nullopt},
         }) {
        EXPECT_EQ(ReduceMotion::fromGtkSettings(expected.text), expected.reduced) << expected.text;
    }
}

TEST(ReduceMotion, TheGtk4SettingsComeFirstAndATestsPinWinsOverBoth) {
    testing::TemporaryDirectory config;
    EXPECT_FALSE(ReduceMotion::enabled(config.path()));  // nothing set: the window animates

    std::filesystem::create_directories(config.path() / "gtk-3.0");
    std::ofstream(config.path() / "gtk-3.0" / "settings.ini")
        << "[Settings]\ngtk-enable-animations=false\n";
    EXPECT_TRUE(ReduceMotion::enabled(config.path()));

    std::filesystem::create_directories(config.path() / "gtk-4.0");
    std::ofstream(config.path() / "gtk-4.0" / "settings.ini")
        << "[Settings]\ngtk-enable-animations=true\n";
    // Both files are present now and disagree: version 3 still asks for reduced motion, version 4
    // allows animations, and version 4 decides.
    EXPECT_FALSE(ReduceMotion::enabled(config.path()));

    ReduceMotion::pin(true);
    EXPECT_TRUE(ReduceMotion::enabled(config.path()));
    // Clearing the pin hands the decision back to the files, and keeps the pinned answer from
    // reaching later tests in the process.
    ReduceMotion::pin(std::nullopt);
    EXPECT_FALSE(ReduceMotion::enabled(config.path()));
}

}  // namespace operating_system_adapters_tests
}  // namespace quorvane::desktop
