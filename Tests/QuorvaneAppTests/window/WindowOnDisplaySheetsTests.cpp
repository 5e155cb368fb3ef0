#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/window/WindowOnDisplay.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

// What lies under a sheet and the search palette, read from the screen: the page as it was
// the moment before they opened, darkened by the scrim, however far the page was scrolled;
// and the window's keys while the account menu holds the keyboard.
namespace quorvane {
namespace window_on_display_tests {
namespace sheets_on_display {

// The search palette's field, by the name the screen reader hears.
const std::string kPaletteField = "Search secrets, projects and services";

// The screen as the X server holds it now, kept beside the build under `name` for a person
// to look at, and read back.
QImage screenNow(const std::filesystem::path& folder, const std::string& display,
                 const std::string& name) {
    const std::filesystem::path file = folder / (name + ".png");
    if (!apptest::screenshot(display, file)) {
        return {};
    }
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// How `before` compares with `after` around a sheet: each pixel outside `skipped` (the
// card, its shadow, what the hand pressed) either kept its colour (the window's parts the
// scrim does not cover) or is its colour under the scrim. `scrimmed` counts the second,
// `wrong` the pixels that are neither, `firstWrong` where the first of them is.
struct Backdrop {
    long scrimmed = 0;
    long wrong = 0;
    long compared = 0;
    std::optional<QPoint> firstWrong;
};

Backdrop compareUnderScrim(const QImage& before, const QImage& after, const QRect& window,
                           const std::vector<QRect>& skipped) {
    Backdrop seen;
    const QColor scrim = kit::V1::scrim;
    const double cover = scrim.alphaF();
    // The scrim blends in whole bytes: a step either side of the exact colour.
    constexpr int tolerance = 3;
    const auto under = [&](int page, int tint) {
        return static_cast<int>(page * (1.0 - cover) + tint * cover + 0.5);
    };
    const QRect shown = window & before.rect() & after.rect();
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
        for (int x = shown.left(); x <= shown.right(); ++x) {
            if (std::any_of(skipped.begin(), skipped.end(),
                            [&](const QRect& rect) { return rect.contains(x, y); })) {
                continue;
            }
            ++seen.compared;
            const QRgb was = before.pixel(x, y);
            const QRgb is = after.pixel(x, y);
            if (was == is) {
                continue;
            }
            const bool darkened =
                std::abs(qRed(is) - under(qRed(was), scrim.red())) <= tolerance &&
                std::abs(qGreen(is) - under(qGreen(was), scrim.green())) <= tolerance &&
                std::abs(qBlue(is) - under(qBlue(was), scrim.blue())) <= tolerance;
            if (darkened) {
                ++seen.scrimmed;
            } else {
                ++seen.wrong;
                if (!seen.firstWrong) {
                    seen.firstWrong = QPoint(x, y);
                }
            }
        }
    }
    return seen;
}

// The sheet's card as the screen reader finds it, grown by what its shadow casts.
std::optional<QRect> cardWithShadow(const AccessibleDesktop& desktop) {
    const auto card = desktop.waitForOne(
        [](const Accessible& item) { return item.role == "dialog"; }, std::chrono::seconds(20));
    if (!card) {
        return std::nullopt;
    }
    // The shadow blurs 41 pixels and falls 26 below the card.
    return QRect(card->x, card->y, card->width, card->height).adjusted(-64, -64, 64, 96);
}

void expectThePageUnderTheScrim(const QImage& before, const QImage& after, const QRect& window,
                                const std::vector<QRect>& skipped, const std::string& what) {
    ASSERT_FALSE(before.isNull()) << what;
    ASSERT_FALSE(after.isNull()) << what;
    const Backdrop seen = compareUnderScrim(before, after, window, skipped);
    // Much of the window lies under the scrim (a page's own sheet leaves the sidebar
    // bright), and every pixel there is the page's own.
    EXPECT_GT(seen.scrimmed, seen.compared / 4) << what << ": the scrim covers too little";
    EXPECT_EQ(seen.wrong, 0) << what << ": " << seen.wrong << " of " << seen.compared
                             << " pixels around the sheet are not the page under the scrim, the "
                                "first at "
                             << (seen.firstWrong ? std::to_string(seen.firstWrong->x()) + "," +
                                                       std::to_string(seen.firstWrong->y())
                                                 : std::string("-"));
}

class WindowOnDisplaySheets : public WindowOnDisplay {
  protected:
    QImage shot(const std::string& name) { return screenNow(shots_, display_->name(), name); }

    // Escape on the open palette; whether the palette went.
    bool escapeThePalette() const {
        hands_->key("Escape");
        return WindowAtHand::waitUntil([&] { return !at_->shows("text", kPaletteField); },
                                       std::chrono::seconds(10));
    }

    // Where the window lies on the screen.
    QRect windowPlace() const {
        const auto place = apptest::Person(display_->name()).place("Quorvane");
        return place ? QRect((*place)[0], (*place)[1], (*place)[2], (*place)[3]) : QRect();
    }
};

// A sheet opened from a page scrolled down to "Environments" lies over that page as it is, not
// over the page's top: every pixel around the card is the scrolled page darkened.
TEST_F(WindowOnDisplaySheets, ASheetOpenedOverAScrolledPageShowsThatPageUnderItsScrim) {
    openProjectPage();
    ASSERT_FALSE(HasFatalFailure());
    walk("sheet-over-scrolled-page", [&] {
        const std::string add = "Add environment";
        const Accessible button = at_->reach("push button", add, page_);
        // Further down than the button needs, so that the page's top is well out of view.
        hands_->scroll(*page_, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Accessible moved = at_->reach("push button", add, page_);
        // The pointer rests on the button before the picture, so the page shows its hover.
        hands_->point(moved);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        const QImage before = shot("sheet-over-scrolled-page-before");
        EXPECT_NE(button.y, moved.y) << "the page did not scroll";
        hands_->click(moved);
        at_->reach("heading", "Add an environment");
        const auto card = cardWithShadow(*desktop_);
        ASSERT_TRUE(card) << desktop_->describe();
        const QImage after = shot("sheet-over-scrolled-page-after");
        // The button pressed a moment ago may show itself pressed under the scrim.
        const QRect pressed =
            QRect(moved.x, moved.y, moved.width, moved.height).adjusted(-4, -4, 4, 4);
        expectThePageUnderTheScrim(before, after, windowPlace(), {*card, pressed}, "Add an environment");
    });
}

// The palette opened by Ctrl+K the moment the wheel has turned the page lies over the page
// the wheel left, and so it does again once the page has rested.
TEST_F(WindowOnDisplaySheets, ThePaletteOpenedOverAScrolledPageShowsThatPageUnderItsScrim) {
    openProjectPage();
    ASSERT_FALSE(HasFatalFailure());
    walk("palette-over-scrolled-page", [&] {
        at_->reach("push button", "New binding", page_);
        for (const bool rested : {false, true}) {
            const std::string name =
                rested ? "palette-over-rested-page" : "palette-right-after-wheel";
            hands_->scroll(*page_, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(rested ? 1000 : 120));
            const QImage before = shot(name + "-before");
            hands_->key("ctrl+k");
            at_->reach("text", kPaletteField);
            const auto card = cardWithShadow(*desktop_);
            ASSERT_TRUE(card) << desktop_->describe();
            const QImage after = shot(name + "-after");
            expectThePageUnderTheScrim(before, after, windowPlace(), {*card}, name);
            ASSERT_TRUE(escapeThePalette()) << desktop_->describe();
            // Scrolled back up for the second round, so that the wheel moves the page again.
            hands_->scroll(*page_, -3);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
}

// While the account menu is open the window's keys still work: Ctrl+K closes the menu and
// opens the palette, which then has the keyboard, and Ctrl+Q ends the program at once and
// cleanly, as it does elsewhere.
TEST_F(WindowOnDisplaySheets, TheWindowsKeysWorkWhileTheAccountMenuIsOpen) {
    choosePassphrase();
    open("1280x1024x24");
    walk("account-menu", [&] {
        const Accessible profile = at_->reach("push button", "Account menu");
        // The menu opens above the button, as wide as its rows; the screen reader does not
        // see into it, so the test sees it drawn.
        const QRect menu(profile.x, profile.y - 240, 240, 236);
        const QImage closed = shot("account-menu-closed");
        const auto opened = [&] {
            EXPECT_TRUE(WindowAtHand::waitUntil(
                [&] {
                    const QImage now = shot("account-menu-open");
                    int changed = 0;
                    for (int y = menu.top(); y <= menu.bottom(); ++y) {
                        for (int x = menu.left(); x <= menu.right(); ++x) {
                            changed += now.pixel(x, y) != closed.pixel(x, y) ? 1 : 0;
                        }
                    }
                    return changed > menu.width() * menu.height() / 4;
                },
                std::chrono::seconds(10)))
                << "the account menu did not open";
        };
        hands_->click(profile);
        opened();
        hands_->key("ctrl+k");
        const Accessible field = at_->reach("text", kPaletteField);
        hands_->type("Web");
        EXPECT_TRUE(WindowAtHand::waitUntil([&] { return desktop_->text(field) == "Web"; },
                                            std::chrono::seconds(10)))
            << "the palette's field holds '" << desktop_->text(field) << "'";
        shoot("account-menu-ctrl-k");
        ASSERT_TRUE(escapeThePalette()) << desktop_->describe();

        hands_->click(profile);
        opened();
        const auto quit = apptest::quitWithCtrlQ(*hands_, *window_);
        EXPECT_EQ(quit.status, 0) << window_->errors();
        std::cerr << "Ctrl+Q over the account menu ended the window in " << quit.took.count()
                  << " ms\n";
    });
}

}  // namespace sheets_on_display
}  // namespace window_on_display_tests
}  // namespace quorvane
