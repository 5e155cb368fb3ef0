#pragma once

#include <array>
#include <string_view>

#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/navigation/VaultTree.hpp"
#include "QuorvanePresentation/navigation/WindowRequests.hpp"

namespace quorvane {

// The sixteen commands by which the window's views reach one another on the window's bus:
// a menu, the sidebar, the home page, a dashboard or a settings section asks a view it
// cannot reach (usually a page) to switch the mode, open a sheet or change a selection.
// Each is posted on the GUI thread with at most one object, which is the whole payload; an
// observer takes only the object type named beside its name and ignores any other post.
// Names that older areas declared stay theirs; this is where they are listed together.
namespace CommandNotifications {

// An AppMode.
inline constexpr std::string_view selectMode = selectModeNotification;
// No object is read.
inline constexpr std::string_view openSettings = "quorvane.openSettings";
// No object.
inline constexpr std::string_view startPairing = WindowRequests::startPairingNotification;
inline constexpr std::string_view openGlobalSearch = openGlobalSearchNotification;
inline constexpr std::string_view addItem = "quorvane.vault.addItem";
inline constexpr std::string_view newFolder = VaultTree::newFolderNotification;
inline constexpr std::string_view rename = VaultTree::renameNotification;
inline constexpr std::string_view deleteScope = VaultTree::deleteScopeNotification;
inline constexpr std::string_view importCSV = "quorvane.vault.importCSV";
// A vault item's platform::UUID.
inline constexpr std::string_view openItem = WindowRequests::openVaultItemNotification;
inline constexpr std::string_view editItem = VaultTree::editItemNotification;
// A std::string: the raw value of the ShellPage being opened ("home", "vault", ...).
inline constexpr std::string_view openLanding = "quorvane.openLanding";
// A std::string: a project's name.
inline constexpr std::string_view openProject = WindowRequests::openProjectNotification;
// No object.
inline constexpr std::string_view manageMappings = WindowRequests::manageMappingsNotification;
// No object: the vault page's add menu posts it to open the new-vault name sheet.
inline constexpr std::string_view newVault = "quorvane.vault.newVault";
// A CatalogProvider.
inline constexpr std::string_view connectProvider = "quorvane.services.connectProvider";

inline constexpr std::array<std::string_view, 16> all = {
    selectMode, openSettings,  startPairing, openGlobalSearch, addItem,     newFolder,
    rename,     deleteScope,   importCSV,    openItem,         editItem,    openLanding,
    openProject, manageMappings, newVault,   connectProvider,
};

}  // namespace CommandNotifications

}  // namespace quorvane
