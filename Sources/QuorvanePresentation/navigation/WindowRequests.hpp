#pragma once

#include <string_view>

namespace quorvane {

// What the main window asks of its pages and hears from the rest of the program, beyond
// the mode and search commands.
namespace WindowRequests {
// The vault page opens one item; the object is the item's UUID.
inline constexpr std::string_view openVaultItemNotification = "quorvane.vault.openItem";
// The projects page opens one project; the object is the project's name as text, and the
// page selects the first project of that name, letter case ignored.
inline constexpr std::string_view openProjectNotification = "quorvane.projects.openProject";
// The projects page opens the variable mappings of the project it shows; no object.
inline constexpr std::string_view manageMappingsNotification = "quorvane.projects.manageMappings";
// A development build's paired-devices settings ask the window to raise its pairing
// ceremony; no object.
inline constexpr std::string_view startPairingNotification = "quorvane.remote.startPairing";
}  // namespace WindowRequests

}  // namespace quorvane
