/*
 * Creates projects and environments, by hand or from a template, sets an environment's
 * sensitivity, and grants or revokes delivery of a vault item to an environment under a variable
 * name. The three creators test the trimmed name, then work in a background job; on success they
 * refresh before posting the notice and calling done, and on failure creationFailed brings the
 * error to refuseCreation. The smaller document changes go through edit and look rows up by ID,
 * since the objects passed in may be out of date. Template projects also leave connect tasks, kept
 * in the store's directory apart from the metadata document.
 */
#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/projections/EnvironmentCopy.hpp"
#include "QuorvanePresentation/projects/ProjectConnectTaskRows.hpp"

namespace quorvane {

namespace workspace_model_projects {

// The s goes on the end of the whole phrase, so 2 and "checklist row" give "2 checklist rows".
std::string plural(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// Used for comparing names only; what gets stored keeps the owner's capitals.
std::string lowered(std::string_view text) {
    return platform::text::lowercased(text);
}

}  // namespace workspace_model_projects

// The project may have one local environment, a list of cloud ones, both or neither. The job makes
// its checks and builds the rows before it touches the store, so a refused name or folder leaves
// the document alone.
void WorkspaceModel::createProject(const std::string& name,
                                   const std::optional<std::string>& folder,
                                   const std::optional<LocalEnvironmentRequest>& localEnvironment,
                                   const std::vector<std::string>& cloudEnvironments,
                                   std::function<void(std::optional<UUID>)> done) {
    const std::string projectName = platform::text::trimmed(name);
    if (projectName.empty()) {
        refuseCreation("A project name is required.", done);
        return;
    }
    std::vector<std::string> cloudNames;
    // Blank entries are dropped without an error, so "Staging" and " " together ask for one cloud
    // environment.
    for (const auto& cloud : cloudEnvironments) {
        std::string trimmedName = platform::text::trimmed(cloud);
        if (!trimmedName.empty()) {
            cloudNames.push_back(std::move(trimmedName));
        }
    }
    const ShellPage page = activePage();
    auto store = store_;
    struct Created {
        UUID projectID;
        std::size_t environments = 0;
    };
    background().run(
        this,
        [store, projectName, folder, localEnvironment, cloudNames] {
            std::optional<std::string> localRoot;
            std::string localName;
            std::vector<std::string> names = cloudNames;
            if (localEnvironment) {
                localName = platform::text::trimmed(localEnvironment->name);
                // The folder is checked before the name, so a missing folder is what the
                // owner hears first.
                localRoot =
                    EnvironmentRoot::validated(localEnvironment->rootPath, FileSystemProbe::real());
                if (localName.empty()) {
                    throw QuorvaneError::invalidInput("A local environment needs a name.");
                }
                // The local name joins this list for the comparison only; cloudNames stays as it
                // was, so the local environment is not built a second time as a cloud one.
                names.push_back(localName);
            }
            // A set drops equal names, so fewer entries than names means a clash: "Staging" and
            // "staging" give one entry for two names and are refused. The project is new, so its
            // own environments are the only ones to compare.
            std::set<std::string> distinct;
            for (const auto& environmentName : names) {
                distinct.insert(workspace_model_projects::lowered(environmentName));
            }
            if (distinct.size() < names.size()) {
                throw QuorvaneError::invalidInput("Two environments in " + projectName +
                                                  " would have the same name.");
            }
            const Date now = platform::SystemClock::shared().now();
            Project project;
            project.id = UUID::random();
            project.name = projectName;
            // A folder that is given and not empty wins. Otherwise the local environment's
            // validated root serves, and without a local environment the project has no folder.
            project.folder = folder && !folder->empty() ? folder : localRoot;
            project.createdAt = now;
            std::vector<Environment> environments;
            if (localEnvironment) {
                environments.emplace_back(UUID::random(), project.id, localName,
                                          EnvironmentKind::local, localRoot,
                                          EnvironmentSensitivityCopy::named(localName), now);
            }
            for (const auto& cloudName : cloudNames) {
                environments.emplace_back(UUID::random(), project.id, cloudName,
                                          EnvironmentKind::cloud, std::nullopt,
                                          EnvironmentSensitivityCopy::named(cloudName), now);
            }
            // Project and environments go in with a single update, so the environments are not
            // written apart from the project they point to.
            store->update([&](QuorvaneMetadata& document) {
                document.projects.push_back(project);
                document.environments.insert(document.environments.end(), environments.begin(),
                                             environments.end());
            });
            return Created{project.id, environments.size()};
        },
        [this, page, projectName, done](Created created) {
            refresh([this, page, projectName, created, done] {
                if (created.environments == 0) {
                    setNotice(page, "Created project " + projectName + ".");
                } else {
                    setNotice(page, "Created project " + projectName + " with " +
                                        workspace_model_projects::plural(created.environments,
                                                                         "environment") +
                                        ".");
                }
                if (done) {
                    done(created.projectID);
                }
            });
        },
        creationFailed(done));
}

// Reads the tasks anew from the store's directory rather than patching the list, so the model
// shows what the file holds.
void WorkspaceModel::refreshConnectTasks() {
    setConnectTasks(ProjectTemplateTaskStore::inDirectory(store_->directory()).load());
}

// Runs at once, without a background job. setDoneOrThrow hands back a list to show, and an empty
// result leaves the shown tasks as they are.
void WorkspaceModel::setConnectTaskDone(const UUID& taskID, bool done) {
    const auto tasks = ProjectTemplateTaskStore::inDirectory(store_->directory());
    try {
        auto changed = tasks.setDoneOrThrow(taskID, done, platform::SystemClock::shared().now());
        if (changed) {
            setConnectTasks(std::move(*changed));
        }
    } catch (const std::exception&) {
        // Showing a tick the file lacks would lose it at the next load.
        setErrorMessage(std::string(connectTaskNotSavedMessage));
    }
}

// rootPath counts for a local environment only; a cloud one is stored without a root even if a
// path is passed.
void WorkspaceModel::createEnvironment(const Project& project, const std::string& name,
                                       EnvironmentKind kind,
                                       const std::optional<std::string>& rootPath,
                                       EnvironmentSensitivity sensitivity,
                                       std::function<void(std::optional<UUID>)> done) {
    const std::string environmentName = platform::text::trimmed(name);
    if (environmentName.empty()) {
        refuseCreation("An environment name is required.", done);
        return;
    }
    const ShellPage page = activePage();
    auto store = store_;
    background().run(
        this,
        [store, project, environmentName, kind, rootPath, sensitivity] {
            std::optional<std::string> root;
            if (kind == EnvironmentKind::local) {
                // A missing path is passed on as an empty string, so validated decides about it as
                // about other paths.
                root = EnvironmentRoot::validated(rootPath.value_or(std::string()),
                                                  FileSystemProbe::real());
            }
            // The project and name tests run inside the update, on the document about to be
            // changed, because another change may have landed since the owner filled in the form.
            return store->updateResult([&](QuorvaneMetadata& document) {
                const bool exists =
                    std::any_of(document.projects.begin(), document.projects.end(),
                                [&](const Project& stored) { return stored.id == project.id; });
                if (!exists) {
                    throw QuorvaneError::invalidInput("That project no longer exists.");
                }
                // Clashes are judged within one project and without regard to case: where
                // "Staging" exists, "staging" is refused, while another project may still use it.
                const std::string lowered = workspace_model_projects::lowered(environmentName);
                for (const auto& environment : document.environments) {
                    if (environment.projectID == project.id &&
                        workspace_model_projects::lowered(environment.name) == lowered) {
                        throw QuorvaneError::invalidInput(project.name +
                                                          " already has an environment called " +
                                                          environmentName + ".");
                    }
                }
                Environment environment(UUID::random(), project.id, environmentName, kind, root,
                                        sensitivity, platform::SystemClock::shared().now());
                document.environments.push_back(environment);
                // updateResult passes this value out of the update, which is how the new ID
                // reaches the success callback.
                return environment.id;
            });
        },
        [this, page, project, environmentName, kind, done](UUID environmentID) {
            refresh([this, page, project, environmentName, kind, environmentID, done] {
                setNotice(page, std::string("Added ") +
                                    (kind == EnvironmentKind::local ? "local" : "cloud") +
                                    " environment " + environmentName + " to " + project.name +
                                    ".");
                if (done) {
                    done(environmentID);
                }
            });
        },
        creationFailed(done));
}

void WorkspaceModel::setEnvironmentSensitivity(const Environment& environment,
                                               EnvironmentSensitivity sensitivity) {
    // The ID alone is captured, so the other fields of the passed environment, which may be old,
    // are not written back.
    const UUID environmentID = environment.id;
    edit(
        [environmentID, sensitivity](QuorvaneMetadata& document) -> std::optional<std::string> {
            for (auto& stored : document.environments) {
                if (stored.id == environmentID) {
                    stored.sensitivity = sensitivity;
                    return std::nullopt;
                }
            }
            // Reached when the loop found no match, as when the environment was removed in the
            // meantime.
            throw QuorvaneError::invalidInput("That environment no longer exists.");
        },
        {}, {}, /*reloadOnFailure=*/false);
}

// Lets one vault item be delivered to one environment under a variable name. What is stored is
// three IDs and the name; the item's secret value is not touched here.
void WorkspaceModel::authorizeRuntimeInjection(const VaultItem& vaultItem, const Project& project,
                                               const Environment& environment,
                                               const std::string& variableName) {
    const std::string name = platform::text::trimmed(variableName);
    try {
        RuntimeRunArguments::validate(name);
    } catch (const std::exception& refusal) {
        setErrorMessage(refusal.what());
        return;
    }
    const UUID itemID = vaultItem.id;
    const UUID projectID = project.id;
    const UUID environmentID = environment.id;
    edit(
        [name, itemID, projectID,
         environmentID](QuorvaneMetadata& document) -> std::optional<std::string> {
            // The rule holds for whatever reaches the document, not only for what the
            // caller checked first.
            RuntimeRunArguments::validate(name);
            const bool itemExists =
                std::any_of(document.vaultItems.begin(), document.vaultItems.end(),
                            [&](const VaultItem& item) { return item.id == itemID; });
            const bool projectExists =
                std::any_of(document.projects.begin(), document.projects.end(),
                            [&](const Project& stored) { return stored.id == projectID; });
            // The environment must belong to the given project, not merely exist, or the row would
            // pair IDs that do not go together.
            const bool environmentBelongs =
                std::any_of(document.environments.begin(), document.environments.end(),
                            [&](const Environment& stored) {
                                return stored.id == environmentID && stored.projectID == projectID;
                            });
            if (!itemExists || !projectExists || !environmentBelongs) {
                throw QuorvaneError::invalidInput(
                    "That vault item, project, or environment no longer exists.");
            }
            // The key is project, environment and exact name, with the item left out: if API_KEY
            // is granted to one item, a second item is refused under API_KEY in that environment,
            // but may use it in another. To hand the name to a different item, the old row has to
            // be revoked first.
            for (const auto& existing : document.runtimeInjectionAuthorizations) {
                if (existing.projectID == projectID && existing.environmentID == environmentID &&
                    existing.variableName == name) {
                    throw QuorvaneError::policyDenied(
                        name + " is already authorized for runtime delivery in that environment.");
                }
            }
            RuntimeInjectionAuthorization authorization;
            authorization.id = UUID::random();
            authorization.vaultItemID = itemID;
            authorization.projectID = projectID;
            authorization.environmentID = environmentID;
            authorization.variableName = name;
            authorization.createdAt = platform::SystemClock::shared().now();
            document.runtimeInjectionAuthorizations.push_back(std::move(authorization));
            return std::nullopt;
        },
        {}, {}, /*reloadOnFailure=*/false);
}

// A row already gone is no error, unlike a missing environment in setEnvironmentSensitivity:
// remove_if then finds nothing and the erase is empty, so a second revoke changes nothing.
void WorkspaceModel::revokeRuntimeInjection(const RuntimeInjectionAuthorization& authorization) {
    const UUID authorizationID = authorization.id;
    edit(
        [authorizationID](QuorvaneMetadata& document) -> std::optional<std::string> {
            auto& rows = document.runtimeInjectionAuthorizations;
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [&](const RuntimeInjectionAuthorization& row) {
                                          return row.id == authorizationID;
                                      }),
                       rows.end());
            return std::nullopt;
        },
        {}, {}, /*reloadOnFailure=*/false);
}

// Writes the project and its environments as one update, then works out the connect tasks in the
// success callback, once the project's ID is known. selection shapes those tasks only; the
// environments come from the template.
void WorkspaceModel::createProjectFromTemplate(const ProjectTemplate& projectTemplate,
                                               const std::optional<TemplateSelection>& selection,
                                               const std::string& name,
                                               const std::optional<std::string>& localRoot,
                                               std::function<void(std::optional<UUID>)> done) {
    const ShellPage page = activePage();
    const std::string projectName = platform::text::trimmed(name);
    if (projectName.empty()) {
        refuseCreation("A project name is required.", done);
        return;
    }
    auto store = store_;
    background().run(
        this,
        [store, projectTemplate, projectName, localRoot] {
            // Blanks are not an empty root: they are checked, and refused.
            std::optional<std::string> root;
            if (localRoot && !localRoot->empty()) {
                root = EnvironmentRoot::validated(*localRoot, FileSystemProbe::real());
            }
            const Date now = platform::SystemClock::shared().now();
            return store->updateResult([&](QuorvaneMetadata& document) {
                Project project;
                project.id = UUID::random();
                project.name = projectName;
                // The validated root doubles as the project's folder; without a root the project
                // has no folder.
                project.folder = root;
                project.createdAt = now;
                document.projects.push_back(project);
                for (auto& environment :
                     templateProjectEnvironments(projectTemplate, project.id, root, now)) {
                    document.environments.push_back(std::move(environment));
                }
                return project.id;
            });
        },
        [this, page, projectTemplate, selection, projectName, done](UUID projectID) {
            // Taken from the connections of the whole workspace, not of the new project alone. The
            // set leaves one entry for a provider that is connected several times.
            std::set<std::string> connected;
            for (const auto& connection : state().connections) {
                connected.insert(rawValue(connection.provider));
            }
            const auto tasks =
                templateConnectTasks(projectTemplate, selection, projectID, connected,
                                     platform::SystemClock::shared().now());
            // The tasks are a convenience: a file that cannot be written loses them and
            // nothing else.
            try {
                ProjectTemplateTaskStore::inDirectory(store_->directory()).record(tasks);
            } catch (const std::exception&) {
            }
            // Tasks that are not slots count as checklist rows: of five tasks with two slots, the
            // notice says 2 providers still to connect and 3 checklist rows. As slots counts a
            // part of tasks, the subtraction below cannot go under zero.
            const auto slots = static_cast<std::size_t>(
                std::count_if(tasks.begin(), tasks.end(), [](const ProjectConnectTask& task) {
                    return task.kind == ProjectConnectTask::Kind::slot;
                }));
            const std::string notice =
                "Created " + projectName + " with " +
                workspace_model_projects::plural(projectTemplate.environments.size(),
                                                 "environment") +
                " from the " + projectTemplate.title + " template. " +
                workspace_model_projects::plural(slots, "provider") + " still to connect, and " +
                workspace_model_projects::plural(tasks.size() - slots, "checklist row") +
                " recorded. No provider was contacted.";
            // The tasks were recorded before this refresh, so refreshConnectTasks reads a file
            // that already has them, unless that write failed.
            refresh([this, page, notice, projectID, done] {
                refreshConnectTasks();
                setNotice(page, notice);
                if (done) {
                    done(projectID);
                }
            });
        },
        creationFailed(done));
}

// done may be empty. The message is set before done is called, so a callback that looks at the
// model finds the reason for the missing ID.
void WorkspaceModel::refuseCreation(std::string sentence,
                                    const std::function<void(std::optional<UUID>)>& done) {
    setErrorMessage(std::move(sentence));
    if (done) {
        done(std::nullopt);
    }
}

// Builds the failure callback shared by the three creators. The returned function owns its copy of
// done but holds a bare this pointer, so the model has to be alive when it is called.
std::function<void(std::exception_ptr)> WorkspaceModel::creationFailed(
    std::function<void(std::optional<UUID>)> done) {
    return [this, done = std::move(done)](std::exception_ptr error) {
        refuseCreation(ownSentence(error), done);
    };
}

}  // namespace quorvane
