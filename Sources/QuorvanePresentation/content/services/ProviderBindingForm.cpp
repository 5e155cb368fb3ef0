/*
 * Holds the state and rules of a form that binds a connection to a project environment: which
 * inputs apply, when it can be submitted, and what request or error comes out. The picks are
 * optional ids, resolved against the metadata and the connection list only when the request is
 * built, so a row removed in the meantime is noticed there. The selected operations drive the
 * rest, since they decide whether a destination and a runtime source are part of the request. The
 * static helpers keep no state; they filter rows for the pickers and word existing bindings.
 */
#include "QuorvanePresentation/content/services/ProviderBindingForm.hpp"

#include <algorithm>

#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

namespace provider_binding_form {

// The pointer refers into `rows`, so it holds only while that vector lives and is not changed. No
// id and an id that matches no row both give null, and callers need not tell them apart.
template <class Row>
const Row* byID(const std::vector<Row>& rows, const std::optional<UUID>& id) {
    if (!id) {
        return nullptr;
    }
    for (const Row& row : rows) {
        if (row.id == *id) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace provider_binding_form

bool ProviderBindingForm::allowsDelivery() const {
    return std::any_of(selected.begin(), selected.end(), [](Operation operation) {
        return operation.taxonomy().kind == OperationKind::deliver;
    });
}

// Tied to this single operation, not to the provider: other Cloudflare operations alone ask for no
// destination.
bool ProviderBindingForm::showsDestination() const {
    return selected.contains(Operation::cloudflareWorkerSecretPut);
}

// Checks only that the picks are made, not that their rows still exist; `create` finds that out.
bool ProviderBindingForm::canCreate() const {
    return projectID && environmentID && connectionID && !selected.empty();
}

// No seed keeps the current selection, while a seed that is present but empty clears it.
void ProviderBindingForm::applySeed(const std::optional<std::set<Operation>>& seed) {
    if (seed) {
        selected = *seed;
    }
}

ProviderBindingForm::Outcome ProviderBindingForm::create(const QuorvaneMetadata& state,
                                                         const std::vector<Connection>& connections) {
    using provider_binding_form::byID;
    Outcome outcome;
    const Project* project = byID(state.projects, projectID);
    const Environment* environment = byID(state.environments, environmentID);
    const Connection* connection = byID(connections, connectionID);
    // A pick that no longer resolves ends here with neither request nor error, and before the
    // clearing below, so the owner's inputs stay.
    if (project == nullptr || environment == nullptr || connection == nullptr) {
        return outcome;
    }
    std::optional<CloudflareWorkerDestination> destination;
    if (showsDestination()) {
        destination = CloudflareWorkerDestination{cloudflareAccountID, cloudflareWorker,
                                                  CloudflareDeploymentMode::immediateScriptUpdate,
                                                  cloudflareClass};
    }
    // A source picked earlier, before the delivering operation was deselected, is left out of the
    // request. This must be read before `selected` is cleared below.
    const std::optional<UUID> source = allowsDelivery() ? runtimeSourceID : std::nullopt;
    if (selected.empty()) {
        outcome.error = std::string(noOperations);
    } else if (destination && !ProviderResourceScope::isCanonicalCloudflareID(destination->accountID)) {
        outcome.error = std::string(badAccountID);
    } else {
        // The script name is checked by the model, which refuses one that could never be
        // addressed, an empty one included.
        outcome.request = Request{*project, *environment, *connection, selected, destination, source};
    }
    // Reached after a refusal as well as a success, so a mistyped account id also empties the
    // operations, source and script name. The project, environment, connection and destination
    // class keep their values for the next binding.
    selected.clear();
    runtimeSourceID.reset();
    cloudflareAccountID.clear();
    cloudflareWorker.clear();
    return outcome;
}

// Without a project, the environments of all projects are listed.
std::vector<Environment> ProviderBindingForm::environments(const QuorvaneMetadata& state,
                                                           const std::optional<UUID>& projectID) {
    std::vector<Environment> listed;
    for (const Environment& environment : state.environments) {
        if (!projectID || environment.projectID == *projectID) {
            listed.push_back(environment);
        }
    }
    return listed;
}

std::vector<Operation> ProviderBindingForm::operations(Provider provider) {
    std::vector<Operation> listed;
    for (const Operation operation : Operation::allCases()) {
        if (operation.provider() == provider) {
            listed.push_back(operation);
        }
    }
    return listed;
}

std::vector<VaultItem> ProviderBindingForm::sourceCandidates(
    const QuorvaneMetadata& state, const std::vector<Connection>& connections,
    const std::optional<UUID>& connectionID) {
    const Connection* chosen = provider_binding_form::byID(connections, connectionID);
    std::vector<VaultItem> listed;
    for (const VaultItem& item : state.vaultItems) {
        // The connection's own credential item is left out, so it is not offered as the value to
        // deliver. With no connection resolved, each item with a protected value is listed.
        if (item.hasProtectedValue() && (chosen == nullptr || item.id != chosen->vaultItemID)) {
            listed.push_back(item);
        }
    }
    return listed;
}

std::vector<Binding> ProviderBindingForm::existingBindings(const QuorvaneMetadata& state,
                                                           const std::vector<Connection>& connections) {
    std::vector<Binding> listed;
    for (const Binding& binding : state.bindings) {
        if (std::any_of(connections.begin(), connections.end(),
                        [&](const Connection& c) { return c.id == binding.connectionID; })) {
            listed.push_back(binding);
        }
    }
    return listed;
}

// A binding can outlive its rows, so each half falls back on its own, as in "Shop / Unknown
// environment".
std::string ProviderBindingForm::scopeLabel(const Binding& binding, const QuorvaneMetadata& state) {
    using provider_binding_form::byID;
    const Project* project = byID(state.projects, std::optional<UUID>(binding.projectID));
    const Environment* environment =
        byID(state.environments, std::optional<UUID>(binding.environmentID));
    return (project ? project->name : std::string("Unknown project")) + " / " +
           (environment ? environment->name : std::string("Unknown environment"));
}

std::string ProviderBindingForm::operationLabels(const std::set<Operation>& operations) {
    std::vector<std::string> labels;
    for (const Operation operation : operations) {
        labels.push_back(ProviderOperationProjection::verbLabel(operation));
    }
    // The set's order is that of the operations, not of their labels, so sorting makes the text
    // alphabetical: "Write" and "Read" become "Read, Write". An empty set gives an empty string.
    std::sort(labels.begin(), labels.end());
    std::string joined;
    for (const std::string& label : labels) {
        joined += (joined.empty() ? "" : ", ") + label;
    }
    return joined;
}

std::string ProviderBindingForm::summary(const Binding& binding, const QuorvaneMetadata& state) {
    return scopeLabel(binding, state) + " \u00B7 " + operationLabels(binding.allowedOperations);
}

}  // namespace quorvane
