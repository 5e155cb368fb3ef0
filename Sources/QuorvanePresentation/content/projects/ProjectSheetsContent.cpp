/*
 * Holds the rules behind the new-project and add-environment forms: which names are accepted,
 * which message explains a refusal, and what is handed over on creation. Both forms trim the typed
 * name and compare it without regard to case, so " API " collides with "api". The can-methods and
 * the messages rest on the same duplicate checks, which keeps a disabled button and its
 * explanation in step. NewProjectForm also collects cloud names one at a time, and request()
 * gathers the whole form into a single value without changing it.
 */
#include "QuorvanePresentation/content/projects/ProjectSheetsContent.hpp"

#include <algorithm>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace project_sheets_content {

std::string trim(std::string_view text) {
    return platform::text::trimmed(text);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return platform::text::equalsIgnoringCase(a, b);
}

}  // namespace project_sheets_content

// Only the typed name is trimmed; stored names are compared as they are. A blank name is not
// rejected here, so callers test for that themselves.
bool NewProjectForm::duplicate(const QuorvaneMetadata& document) const {
    const std::string trimmed = project_sheets_content::trim(name);
    return std::any_of(document.projects.begin(), document.projects.end(),
                       [&](const Project& project) {
                           return project_sheets_content::sameIgnoringCase(project.name, trimmed);
                       });
}

std::optional<std::string> NewProjectForm::duplicateMessage(const QuorvaneMetadata& document) const {
    const std::string trimmed = project_sheets_content::trim(name);
    // A blank field gives no message although canCreate refuses it, so an untouched form does not
    // complain.
    if (trimmed.empty() || !duplicate(document)) {
        return std::nullopt;
    }
    return "A project called " + trimmed +
           " already exists. Two projects with the same name would be indistinguishable in an "
           "approval prompt.";
}

bool NewProjectForm::canCreate(const QuorvaneMetadata& document) const {
    return !project_sheets_content::trim(name).empty() && !duplicate(document);
}

// The candidate must differ from the local environment's name as well as from the cloud names
// already listed. With "Local" as the local name and "Staging" listed, "staging" and " LOCAL " are
// refused and "Preview" is accepted.
bool NewProjectForm::canAddCloudEnvironment() const {
    const std::string candidate = project_sheets_content::trim(newCloudEnvironment);
    if (candidate.empty()) {
        return false;
    }
    std::vector<std::string> taken{project_sheets_content::trim(localEnvironmentName)};
    taken.insert(taken.end(), cloudEnvironments.begin(), cloudEnvironments.end());
    return std::none_of(taken.begin(), taken.end(), [&](const std::string& existing) {
        return !existing.empty() && project_sheets_content::sameIgnoringCase(existing, candidate);
    });
}

bool NewProjectForm::addCloudEnvironment() {
    if (!canAddCloudEnvironment()) {
        return false;
    }
    // Names are stored trimmed, which is why the check above can compare the listed ones directly.
    // The field is cleared only on success, so a refused name stays there to be edited.
    cloudEnvironments.push_back(project_sheets_content::trim(newCloudEnvironment));
    newCloudEnvironment.clear();
    return true;
}

void NewProjectForm::removeLastCloudEnvironment() {
    if (!cloudEnvironments.empty()) {
        cloudEnvironments.pop_back();
    }
}

std::vector<FlowChipItem> NewProjectForm::cloudChips() const {
    std::vector<FlowChipItem> chips;
    for (const std::string& cloud : cloudEnvironments) {
        FlowChipItem chip;
        // The name can serve as the chip's id because addCloudEnvironment refuses repeats, even
        // ones that differ only in case.
        chip.id = cloud;
        chip.text = cloud;
        // Only the full word counts, in any case: "PRODUCTION" is tinted as danger, "prod" is not.
        chip.tint = platform::text::lowercased(cloud) == "production" ? FlowChipItem::Tint::danger
                                                                       : FlowChipItem::Tint::neutral;
        chip.symbol = "cloud";
        chip.accessibility = "Cloud environment " + cloud;
        chips.push_back(std::move(chip));
    }
    return chips;
}

NewProjectForm::Request NewProjectForm::request() const {
    Request request;
    request.name = name;
    // A local environment is requested only when a folder is chosen, and that folder serves both
    // the project and the environment. A blank local name falls back to defaultLocalName.
    if (!folder.empty()) {
        request.folder = folder;
        const bool blankName = project_sheets_content::trim(localEnvironmentName).empty();
        request.localEnvironment = std::make_pair(
            blankName ? std::string(defaultLocalName) : localEnvironmentName, folder);
    }
    request.cloudEnvironments = cloudEnvironments;
    // A name typed in the field and not added yet is one the owner means as much: creating
    // the project adds it rather than drop it without a word. One the form could not add
    // (empty, or a name already there) adds nothing.
    if (canAddCloudEnvironment()) {
        // With "Staging" listed and " Preview " still in the field, the request carries "Staging"
        // and "Preview". The form's own list is left alone, so calling this again gives the same
        // result.
        request.cloudEnvironments.push_back(project_sheets_content::trim(newCloudEnvironment));
    }
    return request;
}

std::string AddEnvironmentForm::explanation(const std::string& projectName) {
    return "An environment scopes a binding and a local run inside " + projectName +
           ". A local environment is a project folder on this computer; a cloud environment is a "
           "mapping of provider connections and the resources bound to them. Its sensitivity "
           "decides whether a runtime-delivery approval carries the separate production warning.";
}

// Checks only the environments passed in, so the caller decides the scope; the message built from
// it speaks of one project.
bool AddEnvironmentForm::duplicate(const std::vector<Environment>& environments) const {
    const std::string trimmed = project_sheets_content::trim(name);
    return std::any_of(environments.begin(), environments.end(), [&](const Environment& stored) {
        return project_sheets_content::sameIgnoringCase(stored.name, trimmed);
    });
}

std::optional<std::string> AddEnvironmentForm::duplicateMessage(
    const Project& project, const std::vector<Environment>& environments) const {
    const std::string trimmed = project_sheets_content::trim(name);
    if (trimmed.empty() || !duplicate(environments)) {
        return std::nullopt;
    }
    return project.name + " already has an environment called " + trimmed + ".";
}

bool AddEnvironmentForm::forcedProduction() const {
    return platform::text::lowercased(project_sheets_content::trim(name)) == "production";
}

// The name wins over the picked sensitivity, but the picked value is not overwritten: changing "
// Production " to "Preview" brings the owner's choice back.
EnvironmentSensitivity AddEnvironmentForm::sensitivityToApply() const {
    return forcedProduction() ? EnvironmentSensitivity::production : sensitivity;
}

bool AddEnvironmentForm::canAdd(const std::vector<Environment>& environments) const {
    if (project_sheets_content::trim(name).empty() || duplicate(environments)) {
        return false;
    }
    // Only a local environment needs a root, and one made of spaces counts as missing.
    return kind != EnvironmentKind::local || !project_sheets_content::trim(root).empty();
}

// For any other kind the root is dropped, so a path typed before switching to cloud is not passed
// on.
std::optional<std::string> AddEnvironmentForm::rootPath() const {
    if (kind == EnvironmentKind::local) {
        return root;
    }
    return std::nullopt;
}

}  // namespace quorvane
