#pragma once

#include <QtCore/QObject>

#include <functional>
#include <string>
#include <string_view>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/FilePanel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/NavigationStructure.hpp"
#include "QuorvanePlatform/Clock.hpp"

class QWidget;

namespace quorvane {

// The window's project and folder actions that reuse a shape: duplicating a project or a
// folder in place, and exporting its names-only structure to a file the owner chooses.
// Each ends with one sentence for the owner, the one the window's failure line or
// confirmation shows.
class StructureActions final : public QObject {
    Q_OBJECT

  public:
    struct Outcome {
        bool succeeded = false;
        std::string message;
    };
    using Completion = std::function<void(const Outcome&)>;

    static constexpr std::string_view projectDuplicated =
        "Duplicated the project and environment structure. Folder paths, bindings, "
        "connections and grants were not copied.";
    static constexpr std::string_view folderDuplicated =
        "Duplicated the folder structure. No protected items or permissions were copied.";
    static constexpr std::string_view exported =
        "Exported structure only. No protected values or access permissions were exported.";
    static constexpr std::string_view exportFailed =
        "The structure file could not be saved. Try a writable destination.";

    // What the save panel asks.
    static desktop::FilePanelRequest exportPanelRequest();

    StructureActions(MetadataStore& store, desktop::Background& background,
                     desktop::FilePanel& panel,
                     const platform::Clock& clock = platform::SystemClock::shared(),
                     QObject* parent = nullptr);

    // Each duplication is one store update on the background pool: the copy is saved
    // whole, or the update throws before anything is written and the stored document
    // stays as it was. The completion runs on the GUI thread.
    void duplicateProject(const UUID& projectID, Completion completion);
    void duplicateFolder(const UUID& folderID, Completion completion);

    // Asks for a destination with the save panel, modal to `parent`, and replaces the
    // chosen file atomically with the structure's JSON text. A cancelled panel ends
    // without calling the completion.
    void exportStructure(const NavigationStructure& structure, QWidget* parent,
                         Completion completion);

  private:
    void duplicate(std::function<void(QuorvaneMetadata&)> change, std::string_view success,
                   Completion completion);

    MetadataStore& store_;
    desktop::Background& background_;
    desktop::FilePanel& panel_;
    const platform::Clock& clock_;
};

}  // namespace quorvane
