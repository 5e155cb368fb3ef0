/*
 * Checks the Go menu and stealth mode of the desktop shell with real widgets on an offscreen
 * application. The menu test sends key presses to an active window and reads what reached the
 * notification bus through a recorder that keeps the posted objects as they came. The stealth
 * tests switch the mode with a counting callback, run the event loop so that the lock can take
 * place, then look at the stored value and, where there are windows, at a property on them. Each
 * test makes its own bus or its own temporary defaults, so neither carries over to the next.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/shell/DesktopCommands.hpp"
#include "QuorvaneWindow/shell/StealthMode.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace desktop_shell_tests {

using approvaltest::offscreenApplication;

// One post as it was heard; `object` stays empty when the notification was sent without one.
struct Post {
    QString name;
    std::any object;
};

// Records every post of the two menu notifications, whatever its object.
std::vector<Post>* recordMenuPosts(desktop::NotificationBus& bus, QObject* receiver) {
    // The list belongs to the receiver: it is deleted when the receiver is destroyed, so a caller
    // neither deletes it nor reads it after that.
    auto* posts = new std::vector<Post>();
    QObject::connect(receiver, &QObject::destroyed, [posts] { delete posts; });
    for (std::string_view name : {selectModeNotification, openGlobalSearchNotification}) {
        const QString qname = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
        // Taking `std::any` keeps the object's own type for the test to check, and a post without
        // an object arrives as an empty `any`.
        bus.subscribe<std::any>(receiver, qname, [posts, qname](const std::any& object) {
            posts->push_back({qname, object});
        });
    }
    return posts;
}

TEST(GoMenu, EachShortcutPostsItsNotificationOnceWithATypedObject) {
    offscreenApplication();
    // Declared before the window so that it outlives the menu, which is given its address.
    desktop::NotificationBus bus;
    QMainWindow window;
    QMenu* menu = DesktopCommands::installGoMenu(window.menuBar(), &bus);
    window.setCentralWidget(new QWidget(&window));
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    // Qt fires a window's shortcuts only while that window is active, so the key presses below
    // depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The menu's items, in order, with the real keys (Ctrl on Linux) and the ellipsis.
    QStringList items;
    for (QAction* action : menu->actions()) {
        // A separator is written as "|", so its place among the items is compared as well.
        items << (action->isSeparator()
                      ? QStringLiteral("|")
                      : action->text() + QStringLiteral(" ") + action->shortcut().toString());
    }
    EXPECT_EQ(menu->title(), QStringLiteral("&Go"));
    EXPECT_EQ(items, (QStringList{"Vault Ctrl+1", "Projects Ctrl+2", "Services Ctrl+3", "|",
                                  QStringLiteral("Find\u2026 Ctrl+K")}));

    QObject receiver;
    auto* posts = recordMenuPosts(bus, &receiver);
    const struct {
        Qt::Key key;
        std::optional<AppMode> mode;  // none: the search, posted without an object
    } cases[] = {{Qt::Key_1, AppMode::vault},
                 {Qt::Key_2, AppMode::projects},
                 {Qt::Key_3, AppMode::services},
                 {Qt::Key_K, std::nullopt}};
    for (const auto& test : cases) {
        // Emptied for each key, so a size of one means this key alone posted, and posted once.
        posts->clear();
        QTest::keyClick(window.centralWidget(), test.key, Qt::ControlModifier);
        ASSERT_EQ(posts->size(), 1u) << test.key;
        const Post& post = posts->front();
        if (test.mode) {
            EXPECT_EQ(post.name, QStringLiteral("quorvane.selectMode"));
            // The mode travels as an AppMode, never as a number.
            ASSERT_EQ(post.object.type(), typeid(AppMode));
            // `any_cast` throws on another type; the assertion before it ends the test first.
            EXPECT_EQ(std::any_cast<AppMode>(post.object), *test.mode);
        } else {
            EXPECT_EQ(post.name, QStringLiteral("quorvane.openGlobalSearch"));
            EXPECT_FALSE(post.object.has_value());
        }
    }
    // Without a modifier the digits are plain typing.
    posts->clear();
    // Ctrl+2 posted the projects mode above; the same key at the same widget without Ctrl must
    // post nothing.
    QTest::keyClick(window.centralWidget(), Qt::Key_2);
    EXPECT_TRUE(posts->empty());
}

TEST(StealthMode, OnStoresMarksTheMainWindowsAndLocksOnceOffLocksNothing) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    desktop::Defaults defaults(home.path());
    QMainWindow main;
    main.show();
    QDialog sheet(&main);  // attached to the main window
    sheet.show();
    QWidget panel(nullptr, Qt::Tool);  // a panel never becomes the main window
    panel.show();
    // The sheet and the panel start at "readOnly", so finding it unchanged after stealth goes on
    // shows they were passed over. The main window is given no value here, so its later "none"
    // comes from `set`.
    sheet.setProperty(StealthMode::sharingProperty, QStringLiteral("readOnly"));
    panel.setProperty(StealthMode::sharingProperty, QStringLiteral("readOnly"));

    const auto windows = StealthMode::protectedWindows();
    EXPECT_EQ(std::count(windows.begin(), windows.end(), &main), 1);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), &sheet), 0);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), static_cast<QWidget*>(&panel)), 0);

    int locks = 0;
    StealthMode::set(true, defaults, [&locks] { ++locks; });
    // The lock starts after `set` returned, never inside it.
    EXPECT_EQ(locks, 0);
    // Runs the lock that `set` left for the event loop; without this the count would still be 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(StealthMode::stored(defaults));
    EXPECT_EQ(defaults.value("quorvane.stealth"), nlohmann::json(true));
    EXPECT_EQ(main.property(StealthMode::sharingProperty).toString(), QStringLiteral("none"));
    EXPECT_EQ(sheet.property(StealthMode::sharingProperty).toString(), QStringLiteral("readOnly"));
    EXPECT_EQ(panel.property(StealthMode::sharingProperty).toString(), QStringLiteral("readOnly"));

    // The same counter is passed again, so a lock on the way off would raise it to 2.
    StealthMode::set(false, defaults, [&locks] { ++locks; });
    QCoreApplication::processEvents();
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(defaults.value("quorvane.stealth"), nlohmann::json(false));
    EXPECT_EQ(main.property(StealthMode::sharingProperty).toString(), QStringLiteral("readOnly"));
    EXPECT_EQ(sheet.property(StealthMode::sharingProperty).toString(), QStringLiteral("readOnly"));
}

// The windows of the test above were locals and are gone, so storing and locking are seen here
// without any window to mark.
TEST(StealthMode, WithNoWindowStillStoresAndLocksAndSaysCaptureExclusionIsMissing) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    desktop::Defaults defaults(home.path());
    EXPECT_FALSE(StealthMode::stored(defaults));  // absent is off
    int locks = 0;
    StealthMode::set(true, defaults, [&locks] { ++locks; });
    QCoreApplication::processEvents();
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(StealthMode::stored(defaults));

    // This platform cannot keep a window out of captures, and the texts say so.
    EXPECT_FALSE(StealthMode::captureExclusionAvailable());
    EXPECT_NE(StealthMode::captureExclusionNotice().find("Capture exclusion is not available"),
              std::string_view::npos);
    // The wording asked for promises blocked capture; the one given back keeps only the promise
    // that holds here, the locked secrets.
    EXPECT_EQ(PlatformWording::text("Home page", "On \u2014 screen capture blocked"),
              "On \u2014 secrets locked, capture not blocked");
}

}  // namespace desktop_shell_tests
}  // namespace quorvane
