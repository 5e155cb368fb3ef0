/*
 * Turns the owner's duplicate and export requests into work that closes with one Outcome. A
 * duplication wraps its structure edit in a closure, hands it to the background runner as a single
 * store update, and answers through the success or the error callback. An export stays on the
 * calling thread from the panel to the file write. The store, runner, panel and clock are held by
 * reference, so they must outlive this object.
 */
#include "QuorvaneWindow/workspace/StructureActions.hpp"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>
#include <optional>
#include <utility>

#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {

desktop::FilePanelRequest StructureActions::exportPanelRequest() {
    desktop::FilePanelRequest request;
    request.kind = desktop::FilePanelRequest::Kind::save;
    request.title = QStringLiteral("Export structure only");
    request.message = QStringLiteral(
        "Names and structure only. No secrets, connections, bindings, grants or local folder "
        "paths are included.");
    request.proposedName = QStringLiteral("Quorvane-structure.json");
    request.filters = QStringList{QStringLiteral("JSON (*.json)")};
    return request;
}

StructureActions::StructureActions(MetadataStore& store, desktop::Background& background,
                                   desktop::FilePanel& panel, const platform::Clock& clock,
                                   QObject* parent)
    : QObject(parent), store_(store), background_(background), panel_(panel), clock_(clock) {}

// `success` is captured as a view, so its text must outlive the queued work; both callers pass the
// class's static constants.
void StructureActions::duplicate(std::function<void(QuorvaneMetadata&)> change,
                                 std::string_view success, Completion completion) {
    // The worker closure holds the store's address instead of `this`, so the update reads no
    // member of this object from another thread.
    MetadataStore* store = &store_;
    background_.run(
        this, [store, change = std::move(change)] { store->update(change); },
        [completion, success] {
            if (completion) {
                completion({true, std::string(success)});
            }
        },
        [completion](std::exception_ptr error) {
            if (completion) {
                completion({false, Redactor::publicError(error)});
            }
        });
}

void StructureActions::duplicateProject(const UUID& projectID, Completion completion) {
    // Read at the request, not inside the closure, so a wait in the runner does not shift the time
    // handed to the copy.
    const Date now = clock_.now();
    duplicate(
        [projectID, now](QuorvaneMetadata& document) {
            NavigationStructure::duplicateProject(projectID, document, now);
        },
        projectDuplicated, std::move(completion));
}

void StructureActions::duplicateFolder(const UUID& folderID, Completion completion) {
    duplicate(
        [folderID](QuorvaneMetadata& document) {
            NavigationStructure::duplicateFolder(folderID, document);
        },
        folderDuplicated, std::move(completion));
}

void StructureActions::exportStructure(const NavigationStructure& structure, QWidget* parent,
                                       Completion completion) {
    const std::optional<std::filesystem::path> destination =
        panel_.choose(parent, exportPanelRequest());
    // An empty path counts as a cancelled panel and is not passed on to the write.
    if (!destination || destination->empty()) {
        return;
    }
    Outcome outcome{true, std::string(exported)};
    // Encoding also happens inside the try, so a failure to encode or to write gives the same
    // fixed sentence, and the exception's own text is dropped.
    try {
        platform::files::atomicReplace(*destination, platform::asBytes(structure.encoded()));
    } catch (const std::exception&) {
        outcome = {false, std::string(exportFailed)};
    }
    if (completion) {
        completion(outcome);
    }
}

}  // namespace quorvane
