/*
 * Holds what the user types into two sheets, one for a new project and one for an environment in
 * an existing project, together with the sheets' fixed wording. The const methods judge those
 * fields against the metadata or environment list passed in, so the forms store no copy of the
 * model and an answer is only as current as its arguments. In the first form, environment names
 * already added and the one still being typed are kept apart until they are joined in one Request
 * value.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/projects/ProjectCardContent.hpp"

// The form rules of the new-project and add-environment sheets: what each sheet checks
// before it hands the request to the model, its messages and its enabled buttons. Pure.
namespace quorvane {

// The wording constants view string literals, which live for the whole program, so a caller may
// keep the views. What the user edits is in the five fields after them, and a default-constructed
// form has no folder and no cloud environments.
struct NewProjectForm {
    static constexpr std::string_view title = "New project";
    static constexpr std::string_view explanation =
        "A project groups the places your work actually runs. An environment is either a local "
        "project folder on this computer or a cloud environment \u2014 a mapping of provider "
        "connections and the resources bound to them. Add a local folder, any number of cloud "
        "environments, both, or neither: nothing here is required, and none of it holds a "
        "credential or grants anything by itself.";
    static constexpr std::string_view namePlaceholder = "For example \u201cCheckout service\u201d";
    static constexpr std::string_view folderPlaceholder = "Optional project folder";
    static constexpr std::string_view folderNote =
        "The folder is stored as metadata so Quorvane can show you where this environment "
        "lives. It is never run, never passed to a shell, and nothing inside it is read.";
    static constexpr std::string_view cloudPlaceholder = "staging, production\u2026";
    static constexpr std::string_view cloudNote =
        "Cloud environments are mappings only; you bind a connection and its resources to them "
        "afterwards.";
    static constexpr std::string_view footerNote =
        "A project with no environment is fine; you can add one at any time.";
    static constexpr std::string_view defaultLocalName = "local";

    std::string name;
    std::string folder;
    // Starts as "local" rather than blank, so a folder chosen without further typing already has
    // an environment name beside it.
    std::string localEnvironmentName{defaultLocalName};
    std::vector<std::string> cloudEnvironments;
    // Text not yet in cloudEnvironments. With {"staging"} added and "production" still typed here,
    // the request lists staging, then production, provided the typed name could be added.
    std::string newCloudEnvironment;

    bool duplicate(const QuorvaneMetadata& document) const;
    std::optional<std::string> duplicateMessage(const QuorvaneMetadata& document) const;
    bool canCreate(const QuorvaneMetadata& document) const;
    bool canAddCloudEnvironment() const;
    // Appends the trimmed name and empties the field; false (and nothing changes) when the
    // name may not be added.
    bool addCloudEnvironment();
    void removeLastCloudEnvironment();
    // Tests the raw text without trimming, so a folder of one space already shows the name field.
    // Clearing the folder hides the field but leaves localEnvironmentName as typed.
    bool showsLocalName() const { return !folder.empty(); }
    std::vector<FlowChipItem> cloudChips() const;

    // What the sheet asks the model for: the added cloud environments and, last, the one
    // typed in the field when it could be added.
    struct Request {
        std::string name;
        // Absent and empty are different values: std::nullopt does not compare equal to an
        // optional holding an empty string.
        std::optional<std::string> folder;
        // The local environment's name and root.
        std::optional<std::pair<std::string, std::string>> localEnvironment;
        // Order counts in the comparison below: {"a", "b"} and {"b", "a"} make different requests.
        std::vector<std::string> cloudEnvironments;
        friend bool operator==(const Request&, const Request&) = default;
    };
    // Const, so building the request neither empties the typed field nor extends
    // cloudEnvironments, and the form can be submitted again unchanged.
    Request request() const;
};

struct AddEnvironmentForm {
    static constexpr std::string_view title = "Add an environment";
    static constexpr std::string_view namePlaceholder = "development, staging, production\u2026";
    static constexpr std::string_view folderPlaceholder = "Project folder on this computer";
    static constexpr std::string_view localNote =
        "The folder must exist. Quorvane stores the path as metadata to show you where this "
        "environment lives; it never runs it, never passes it to a shell, and never reads "
        "anything inside it.";
    static constexpr std::string_view cloudNote =
        "A cloud environment stores nothing new: it is the name you bind connections and their "
        "resources to.";
    static constexpr std::string_view sensitivityNote =
        "Development and staging are both non-production and behave identically wherever a "
        "production check is made; the difference is descriptive. Production is the level that "
        "adds the separate warning to a runtime-delivery approval and that an auto-allow grant "
        "must include explicitly.";
    static constexpr std::string_view forcedProductionNote =
        "An environment named \u201cproduction\u201d is treated as production whatever is "
        "stored, so the control is fixed here. An older record cannot quietly lose the warning.";

    std::string name;
    EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development;
    // Independent of root: changing the kind does not by itself erase a folder already typed.
    EnvironmentKind kind = EnvironmentKind::cloud;
    std::string root;

    static std::string explanation(const std::string& projectName);
    bool duplicate(const std::vector<Environment>& environments) const;
    std::optional<std::string> duplicateMessage(const Project& project,
                                                const std::vector<Environment>& environments) const;
    bool forcedProduction() const;
    EnvironmentSensitivity sensitivityToApply() const;
    bool canAdd(const std::vector<Environment>& environments) const;
    std::optional<std::string> rootPath() const;
};

}  // namespace quorvane
