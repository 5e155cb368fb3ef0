/*
 * Builds the Go menu and ties its items to a notification bus through one small posting function
 * that each item's handler copies. The bus is looked up when an item fires, not when the menu is
 * built.
 */
#include "QuorvaneWindow/shell/DesktopCommands.hpp"

#include <QAction>
#include <QKeySequence>
#include <QPointer>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"

namespace quorvane {

QMenu* DesktopCommands::installGoMenu(QMenuBar* bar, desktop::NotificationBus* bus) {
    QMenu* menu = bar->addMenu(QStringLiteral("&Go"));
    menu->setObjectName(QString::fromLatin1(menuObjectName));
    QPointer<desktop::NotificationBus> target = bus;
    // Remembers that no bus was given, because a null `target` later can also mean the given bus
    // was destroyed; a post is then dropped rather than sent to the shared bus.
    const bool shared = bus == nullptr;
    auto post = [target, shared](std::string_view name, std::any object) {
        desktop::NotificationBus* to = shared ? &desktop::NotificationBus::shared() : target.data();
        if (to != nullptr) {
            to->post(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                     std::move(object));
        }
    };
    struct ModeItem {
        const char* title;
        AppMode mode;
        Qt::Key key;
    };
    for (const ModeItem& item : {ModeItem{"Vault", AppMode::vault, Qt::Key_1},
                                 ModeItem{"Projects", AppMode::projects, Qt::Key_2},
                                 ModeItem{"Services", AppMode::services, Qt::Key_3}}) {
        QAction* action = menu->addAction(QString::fromLatin1(item.title));
        action->setObjectName(QStringLiteral("quorvane.menu.go.") +
                              QString::fromLatin1(rawValue(item.mode).data()));
        action->setShortcut(QKeySequence(Qt::CTRL | item.key));
        action->setShortcutContext(Qt::WindowShortcut);
        // The handler holds copies of `post` and the mode, since the local function and the list
        // behind `item` are both gone by the time it fires. With `menu` as context, the connection
        // ends with the menu.
        QObject::connect(action, &QAction::triggered, menu,
                         [post, mode = item.mode] { post(selectModeNotification, mode); });
    }
    menu->addSeparator();
    QAction* find = menu->addAction(QStringLiteral("Find\u2026"));
    find->setObjectName(QStringLiteral("quorvane.menu.go.find"));
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    find->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(find, &QAction::triggered, menu,
                     [post] { post(openGlobalSearchNotification, std::any{}); });
    return menu;
}

}  // namespace quorvane
