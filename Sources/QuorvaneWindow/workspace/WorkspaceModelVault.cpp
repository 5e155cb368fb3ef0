/*
 * Applies the owner's changes to vaults, folders, items and project structures, and writes a
 * navigation structure to a file. The methods that change metadata build a change with
 * VaultChanges and hand it to organize, which passes it to edit with one handler for success and
 * one for failure. Outcomes are told as a notice on the page that was active when the call began,
 * failures as the model's error message. exportStructure runs no edit: it asks for a destination,
 * writes there and reports in the same two ways.
 */
#include <exception>
#include <filesystem>
#include <utility>

#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneWindow/workspace/StructureActions.hpp"
#include "QuorvaneWindow/workspace/VaultChanges.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {

// The change works on the metadata it is handed and may return a sentence, which becomes the
// notice; without one the success handler leaves the page's notice as it stands. With no pending
// message, nothing is shown at the start and nothing is withdrawn on failure.
void WorkspaceModel::organize(std::optional<std::string_view> pendingMessage,
                              std::function<std::optional<std::string>(QuorvaneMetadata&)> change) {
    // Read once, so the pending and the final notice land on the same page even if another one is
    // active when the handler runs.
    const ShellPage page = activePage();
    if (pendingMessage) {
        setNotice(page, std::string(*pendingMessage));
    }
    // The view does not own its characters, so the failure handler captures a string of its own
    // instead of the view.
    std::optional<std::string> progress;
    if (pendingMessage) {
        progress = std::string(*pendingMessage);
    }
    edit(
        std::move(change),
        [this, page](std::optional<std::string> sentence) {
            if (sentence) {
                setNotice(page, std::move(*sentence));
            }
        },
        [this, progress](std::exception_ptr error) {
            // A notice another operation set meanwhile stays.
            if (progress) {
                withdrawNotice(*progress);
            }
            setErrorMessage(ownSentence(error));
        });
}

// The id and the time are fixed here, while the change is built, not when edit runs it.
void WorkspaceModel::createVault(const std::string& name) {
    organize(std::nullopt, VaultChanges::createVault(name, UUID::random(),
                                                     platform::SystemClock::shared().now()));
}

void WorkspaceModel::renameVault(const UUID& vaultID, const std::string& name) {
    organize(std::nullopt, VaultChanges::renameVault(vaultID, name));
}

void WorkspaceModel::setVaultArchived(const UUID& vaultID, bool archived) {
    organize(std::nullopt, VaultChanges::setVaultArchived(vaultID, archived,
                                                          platform::SystemClock::shared().now()));
}

void WorkspaceModel::deleteVault(const UUID& vaultID, const std::optional<UUID>& movingItemsTo) {
    organize(std::nullopt, VaultChanges::deleteVault(vaultID, movingItemsTo));
}

void WorkspaceModel::selectVault(const UUID& vaultID) {
    organize(std::nullopt, VaultChanges::selectVault(vaultID));
}

void WorkspaceModel::createFolder(const UUID& vaultID, const std::optional<UUID>& parentID,
                                  const std::string& name) {
    organize(std::nullopt, VaultChanges::createFolder(vaultID, parentID, name, UUID::random()));
}

void WorkspaceModel::renameFolder(const UUID& folderID, const std::string& name) {
    organize(std::nullopt, VaultChanges::renameFolder(folderID, name));
}

void WorkspaceModel::deleteFolder(const UUID& folderID, bool movingContentsToParent) {
    organize(std::nullopt, VaultChanges::deleteFolder(folderID, movingContentsToParent));
}

void WorkspaceModel::moveFolder(const UUID& folderID, const std::optional<UUID>& toParent) {
    organize(VaultChanges::movingFolder, VaultChanges::moveFolder(folderID, toParent));
}

void WorkspaceModel::moveItem(const UUID& itemID, const UUID& toVault,
                              const std::optional<UUID>& folder, const std::string& label) {
    organize(VaultChanges::movingItem, VaultChanges::moveItem(itemID, toVault, folder, label));
}

void WorkspaceModel::duplicateProjectStructure(const UUID& projectID) {
    organize(std::nullopt, VaultChanges::duplicateProjectStructure(
                               projectID, platform::SystemClock::shared().now()));
}

void WorkspaceModel::duplicateFolderStructure(const UUID& folderID) {
    organize(std::nullopt, VaultChanges::duplicateFolderStructure(folderID));
}

void WorkspaceModel::exportStructure(const NavigationStructure& structure) {
    const ShellPage page = activePage();
    // A panel set on the model goes before the shared one; either is only borrowed here.
    desktop::FilePanel& panel = filePanel() ? *filePanel() : desktop::FilePanel::shared();
    const std::optional<std::filesystem::path> destination =
        panel.choose(panelParent(), StructureActions::exportPanelRequest());
    if (!destination || destination->empty()) {
        // A cancelled panel reports nothing.
        return;
    }
    // Encoding sits inside the try too, so a failure there ends in the same fixed sentence as a
    // failed write; the exception's own words are dropped.
    try {
        platform::files::atomicReplace(*destination, platform::asBytes(structure.encoded()));
    } catch (const std::exception&) {
        setErrorMessage(std::string(StructureActions::exportFailed));
        return;
    }
    setNotice(page, std::string(StructureActions::exported));
}

}  // namespace quorvane
