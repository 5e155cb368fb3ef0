/*
 * Turns a project template and the owner's choices into the connect tasks and environments a new
 * project starts with, and later turns stored tasks into the rows shown for one project. Nothing
 * is saved here: the functions return new values and leave storing them to the caller. A slot
 * row's done state is worked out from the current connections each time the rows are built, while
 * a checklist row's comes from the task itself.
 */
#include "QuorvanePresentation/projects/ProjectConnectTaskRows.hpp"

#include <algorithm>

#include "QuorvaneCore/foundation/RecordHash.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

std::vector<ProjectConnectTask> templateConnectTasks(
    const ProjectTemplate& projectTemplate, const std::optional<TemplateSelection>& selection,
    const UUID& projectID, const std::set<std::string>& connectedProviderIDs, Date at) {
    // This one normalised selection drives both loops below, so the checklist items match the
    // providers the slot tasks name.
    const TemplateSelection chosen =
        projectTemplate.normalised(selection ? *selection : projectTemplate.defaultSelection());
    // All tasks of one call share `at`, so a sort by createdAt leaves them tied, and their order
    // in the returned list decides how projectConnectTaskRows orders them within a kind.
    const auto base = [&](ProjectConnectTask::Kind kind) {
        ProjectConnectTask task;
        task.id = UUID::random();
        task.projectID = projectID;
        task.templateID = projectTemplate.id;
        task.templateVersion = projectTemplate.version;
        task.kind = kind;
        task.createdAt = at;
        return task;
    };
    std::vector<ProjectConnectTask> tasks;
    for (const TemplateSlot& slot : projectTemplate.slots) {
        const std::string providerID = chosen.provider(slot.role).value_or(slot.firstChoice);
        // A connected provider removes only the slot task; the slot's checklist items are still
        // added below.
        if (connectedProviderIDs.contains(providerID)) {
            continue;
        }
        ProjectConnectTask task = base(ProjectConnectTask::Kind::slot);
        task.role = slot.role;
        task.providerID = providerID;
        task.text = "Connect " + providerID;
        tasks.push_back(std::move(task));
    }
    for (const TemplateChecklistItem& item : projectTemplate.checklistFor(chosen)) {
        ProjectConnectTask task = base(ProjectConnectTask::Kind::checklist);
        task.role = item.slot;
        task.text = item.text;
        task.enforcedByQuorvane = item.enforcedByQuorvane;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::vector<Environment> templateProjectEnvironments(const ProjectTemplate& projectTemplate,
                                                     const UUID& projectID,
                                                     const std::optional<std::string>& localRoot,
                                                     Date now) {
    // The caller validated the root; only the empty text counts as none (spaces do not).
    const bool hasRoot = localRoot.has_value() && !localRoot->empty();
    std::vector<Environment> environments;
    for (const TemplateEnvironment& planned : projectTemplate.environments) {
        if (planned.kind == TemplateEnvironment::Kind::local && hasRoot) {
            environments.emplace_back(UUID::random(), projectID, planned.name,
                                      EnvironmentKind::local, *localRoot,
                                      EnvironmentSensitivity::development, now);
            continue;
        }
        // The planned kind is tested, not the resulting one, because a local environment without a
        // root also reaches this point. A cloud "Prod-EU" lowercases to "prod-eu" and becomes
        // production, while a local "prod" without a root becomes a cloud environment marked
        // development.
        const bool production = planned.kind == TemplateEnvironment::Kind::cloud &&
                                platform::text::lowercased(planned.name).starts_with("prod");
        environments.emplace_back(
            UUID::random(), projectID, planned.name, EnvironmentKind::cloud, std::nullopt,
            production ? EnvironmentSensitivity::production : EnvironmentSensitivity::development,
            now);
    }
    return environments;
}

std::string ProjectConnectTaskRow::title() const {
    if (task.kind == ProjectConnectTask::Kind::checklist) {
        return task.text;
    }
    if (provider) {
        return "Connect " + provider->name;
    }
    return "Connect " + task.providerID.value_or("provider");
}

std::optional<std::string> ProjectConnectTaskRow::detail() const {
    if (task.kind == ProjectConnectTask::Kind::slot) {
        return task.role;
    }
    // Enforcement is tested before the role, so an enforced item never asks the owner to apply it
    // by hand.
    if (task.enforcedByQuorvane) {
        return "Enforced by Quorvane";
    }
    if (task.role) {
        return *task.role + " \u00B7 you apply this in the provider's dashboard";
    }
    return "You apply this in the provider's dashboard";
}

bool ProjectConnectTaskRow::offersConnect() const {
    // The namespace qualifier is needed: inside this member the plain name finds the member
    // itself, which takes no argument.
    return task.kind == ProjectConnectTask::Kind::slot && !isDone && provider.has_value() &&
           quorvane::offersConnect(provider->availability);
}

std::vector<ProjectConnectTaskRow> projectConnectTaskRows(
    const std::vector<ProjectConnectTask>& tasks, const UUID& projectID,
    const QuorvaneMetadata& state, const ServiceCatalog& catalog) {
    std::set<std::string> connected;
    for (const Connection& connection : state.connections) {
        connected.insert(rawValue(connection.provider));
    }
    std::vector<ProjectConnectTaskRow> rows;
    for (const ProjectConnectTask& task : tasks) {
        if (task.projectID != projectID) {
            continue;
        }
        ProjectConnectTaskRow row;
        row.task = task;
        if (task.providerID) {
            // When the catalog has no such provider the row is still listed: title() falls back to
            // the raw id and offersConnect() stays false.
            row.provider = catalog.provider(*task.providerID);
        }
        if (task.kind == ProjectConnectTask::Kind::slot) {
            // Derived from the live connections and not stored, so removing a provider's last
            // connection makes its slot row open again.
            row.isDone = task.providerID.has_value() && connected.contains(*task.providerID);
        } else {
            row.isDone = task.enforcedByQuorvane || task.completedAt.has_value();
        }
        rows.push_back(std::move(row));
    }
    // The sort must be stable, since tasks recorded together have equal createdAt values and would
    // otherwise lose their template order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ProjectConnectTaskRow& a, const ProjectConnectTaskRow& b) {
                         const bool aSlot = a.task.kind == ProjectConnectTask::Kind::slot;
                         const bool bSlot = b.task.kind == ProjectConnectTask::Kind::slot;
                         if (aSlot != bSlot) {
                             return aSlot;
                         }
                         return a.task.createdAt < b.task.createdAt;
                     });
    return rows;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ProjectConnectTaskRow>::operator()(
    const quorvane::ProjectConnectTaskRow& row) const noexcept {
    std::size_t seed = std::hash<quorvane::ProjectConnectTask>{}(row.task);
    // Only the provider's id is mixed in. Equal rows still hash equally, and rows that differ
    // elsewhere in the provider merely collide.
    quorvane::recordjson::hashCombine(
        seed, row.provider ? std::hash<std::string>{}(row.provider->id) + 1 : 0);
    return seed * 2 + (row.isDone ? 1 : 0);
}
