/*
 * Joins the metadata and the listed receipts by identifier into one summary for each project,
 * sorted by name, and answers the page's questions from those summaries. The constructor does all
 * the joining: environments to projects, then bindings, runtime authorizations and receipts to
 * environments, and bindings and receipts once more to the project. The lookup, the attention list
 * and the tiles read only the finished projects_, which nothing here changes after construction,
 * so changed metadata needs a new projection. A project's binding and receipt totals go by its own
 * identifier, not by adding up its environments, so the two can differ.
 */
#include "QuorvanePresentation/projections/ProjectsLandingProjection.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/ProjectionOrder.hpp"
#include "QuorvanePresentation/projections/ProjectionText.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane {

using platform::UUID;

// The parameters hide the members of the same name, so the test on kind reads the argument. The
// projection passes whatever root the record holds, and this is the one place where it is dropped
// for other kinds.
EnvironmentSummary::EnvironmentSummary(UUID id, UUID projectID, std::string name,
                                       EnvironmentKind kind, std::optional<std::string> localRoot,
                                       bool isProduction, std::int64_t bindingCount,
                                       std::set<Operation> allowedOperations,
                                       std::int64_t runtimeVariableCount, std::int64_t receiptCount)
    : id(id),
      projectID(projectID),
      name(std::move(name)),
      kind(kind),
      localRoot(kind == EnvironmentKind::local ? std::move(localRoot) : std::nullopt),
      isProduction(isProduction),
      bindingCount(bindingCount),
      allowedOperations(std::move(allowedOperations)),
      runtimeVariableCount(runtimeVariableCount),
      receiptCount(receiptCount) {}

bool ProjectSummary::hasProductionEnvironment() const {
    return std::any_of(
        environments.begin(), environments.end(),
        [](const EnvironmentSummary& environment) { return environment.isProduction; });
}

// The checks run from the least set up project to the most and the first that holds gives the
// text, so the later ones can rely on at least one environment and one binding.
std::string ProjectSummary::status() const {
    if (environments.empty()) {
        return "Needs an environment";
    }
    if (bindingCount == 0) {
        return "No binding yet \u2014 nothing can be requested for this project";
    }
    const std::int64_t total = environmentCount();
    const auto bound = static_cast<std::int64_t>(std::count_if(
        environments.begin(), environments.end(),
        [](const EnvironmentSummary& environment) { return environment.bindingCount >= 1; }));
    // Environments with 2, 0 and 1 bindings give "2 of 3 environments bound"; with 2, 1 and 1 they
    // fall through to the last line. Bound can even be 0 here, when the project's bindings name
    // none of its environments.
    if (bound < total) {
        return std::to_string(bound) + " of " + counted(total, "environment") + " bound";
    }
    return counted(bindingCount, "binding") + " across " + counted(total, "environment");
}

ProjectsLandingProjection::ProjectsLandingProjection(
    const QuorvaneMetadata& metadata, const std::vector<ReceiptInvocation>& openInvocations) {
    // Receipts are counted as the Activity sheet lists them: one for each request.
    const std::vector<const AuditEvent*> listed = listedReceipts(metadata.audit, openInvocations);
    // The first connection of an identifier stands for it should the document repeat one.
    std::map<UUID, Provider> providerByConnection;
    for (const Connection& connection : metadata.connections) {
        providerByConnection.emplace(connection.id, connection.provider);
    }
    for (const Project& project : metadata.projects) {
        ProjectSummary summary;
        summary.id = project.id;
        summary.name = shownName(project.name);
        summary.folder = shownName(project.folder);
        std::vector<const Environment*> environments;
        // Each project scans all environments, so one whose projectID matches no project appears
        // nowhere on the page. The pointers lead into metadata and are used only while the
        // constructor runs.
        for (const Environment& environment : metadata.environments) {
            if (environment.projectID == project.id) {
                environments.push_back(&environment);
            }
        }
        std::stable_sort(environments.begin(), environments.end(),
                         [](const Environment* a, const Environment* b) {
                             // Environments are compared by their stored names, before shownName
                             // is applied, whereas the projects at the end are compared by the
                             // names already made for showing.
                             return nameOrderBefore(a->name, a->id, b->name, b->id);
                         });
        for (const Environment* environment : environments) {
            std::int64_t bindings = 0;
            std::set<Operation> operations;
            for (const Binding& binding : metadata.bindings) {
                // Matched by environment alone, whichever project the binding names. The set
                // merges what the bindings allow, so an operation granted by two of them is held
                // once while both count as bindings.
                if (binding.environmentID == environment->id) {
                    ++bindings;
                    operations.insert(binding.allowedOperations.begin(),
                                      binding.allowedOperations.end());
                }
            }
            const auto runtime = static_cast<std::int64_t>(std::count_if(
                metadata.runtimeInjectionAuthorizations.begin(),
                metadata.runtimeInjectionAuthorizations.end(), [&](const auto& authorization) {
                    return authorization.environmentID == environment->id;
                }));
            const auto receipts = static_cast<std::int64_t>(
                std::count_if(listed.begin(), listed.end(), [&](const AuditEvent* event) {
                    return event->environmentID == environment->id;
                }));
            summary.environments.emplace_back(environment->id, project.id,
                                              shownName(environment->name), environment->kind,
                                              environment->rootPath, environment->isProduction(),
                                              bindings, std::move(operations), runtime, receipts);
            // The project's runtime total is the sum over its environments, unlike its bindings
            // and receipts, which are counted separately below.
            summary.runtimeVariableCount += runtime;
        }
        std::vector<Provider> providers;
        for (const Binding& binding : metadata.bindings) {
            if (binding.projectID != project.id) {
                continue;
            }
            // Counted before the connection is looked up, so a binding whose connection is not in
            // the metadata still counts but adds no provider. Three bindings, two over connections
            // of one provider and one over an unknown connection, give a count of 3 and one
            // provider.
            ++summary.bindingCount;
            const auto found = providerByConnection.find(binding.connectionID);
            if (found != providerByConnection.end() &&
                std::find(providers.begin(), providers.end(), found->second) == providers.end()) {
                providers.push_back(found->second);
            }
        }
        // Provider titles are fixed vocabulary: plain byte order, capitals first.
        std::stable_sort(providers.begin(), providers.end(),
                         [](Provider a, Provider b) { return a.title() < b.title(); });
        summary.providers = std::move(providers);
        // A receipt that names the project but none of its environments is counted here and in no
        // environment's total.
        summary.receiptCount = static_cast<std::int64_t>(
            std::count_if(listed.begin(), listed.end(),
                          [&](const AuditEvent* event) { return event->projectID == project.id; }));
        projects_.push_back(std::move(summary));
    }
    // Sorting comes last because it compares the finished summaries' names; the order made here is
    // the one that projects() and needsAttention() hand out.
    std::stable_sort(projects_.begin(), projects_.end(),
                     [](const ProjectSummary& a, const ProjectSummary& b) {
                         return nameOrderBefore(a.name, a.id, b.name, b.id);
                     });
}

// Returns a copy, so the caller may keep it after the projection is gone. No identifier and an
// unknown one both give nothing.
std::optional<ProjectSummary> ProjectsLandingProjection::project(
    const std::optional<UUID>& id) const {
    if (!id) {
        return std::nullopt;
    }
    for (const ProjectSummary& summary : projects_) {
        if (summary.id == *id) {
            return summary;
        }
    }
    return std::nullopt;
}

std::vector<ProjectSummary> ProjectsLandingProjection::needsAttention() const {
    std::vector<ProjectSummary> result;
    for (const ProjectSummary& summary : projects_) {
        const bool unbound = std::any_of(
            summary.environments.begin(), summary.environments.end(),
            [](const EnvironmentSummary& environment) { return environment.bindingCount == 0; });
        // These are the cases in which status() stops before its last line, so the two must change
        // together. The first test is needed because any_of is false for an empty list; the second
        // also catches a project whose environments are bound only by bindings naming another
        // project.
        if (summary.environments.empty() || summary.bindingCount == 0 || unbound) {
            result.push_back(summary);
        }
    }
    return result;
}

std::vector<DashboardMetric> ProjectsLandingProjection::metrics() const {
    std::vector<DashboardMetric> tiles;
    // Without projects there are no tiles at all, rather than a row of zeros.
    if (projects_.empty()) {
        return tiles;
    }
    std::int64_t environments = 0;
    std::int64_t bindings = 0;
    std::int64_t production = 0;
    std::int64_t runtime = 0;
    std::int64_t receipts = 0;
    for (const ProjectSummary& summary : projects_) {
        environments += summary.environmentCount();
        bindings += summary.bindingCount;
        runtime += summary.runtimeVariableCount;
        receipts += summary.receiptCount;
        production += static_cast<std::int64_t>(std::count_if(
            summary.environments.begin(), summary.environments.end(),
            [](const EnvironmentSummary& environment) { return environment.isProduction; }));
    }
    tiles.push_back(
        {"Projects", static_cast<std::int64_t>(projects_.size()), "Local project records"});
    // Projects and environments are shown whatever their number, so two projects with nothing in
    // them give the tiles 2 and 0. The tiles below are left out at zero, and the order of the
    // calls is the order of the tiles.
    tiles.push_back({"Environments", environments, "Environments across every project"});
    if (bindings > 0) {
        tiles.push_back(
            {"Bindings", bindings, "Connection, project and environment scopes an agent may name"});
    }
    if (production > 0) {
        tiles.push_back({"Production", production, "Environments treated as production"});
    }
    if (runtime > 0) {
        tiles.push_back(
            {"Runtime variables", runtime, "Variables quorvane --run may deliver locally"});
    }
    if (receipts > 0) {
        tiles.push_back({"Receipts", receipts, "Locally recorded decisions and bounded results"});
    }
    return tiles;
}

}  // namespace quorvane
