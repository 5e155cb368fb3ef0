/*
 * Turns the owner's unfinished choices into the text, rows and flags of the form, and finally into
 * the request to store. Opening, choosing a connection and toggling an operation change the State;
 * the other functions only read it. Building the view, testing for creation and making the request
 * each look the chosen ids up in the document, and an id that matches nothing counts as no choice.
 * Making the request checks only that both records exist, so the creation test has to pass first.
 */
#include "QuorvanePresentation/content/delivery/BindingBuilderContent.hpp"

#include <algorithm>
#include <utility>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/ConnectionCopy.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane::BindingBuilderContent {

namespace binding_builder_detail {

// Both ids have to match, so an environment of another project gives null even when its own id was
// chosen. The pointer leads into the document and lasts no longer than its vector.
const Environment* findEnvironment(const State& state, const QuorvaneMetadata& document,
                                   const Project& project) {
    if (!state.environmentID) {
        return nullptr;
    }
    for (const Environment& environment : document.environments) {
        if (environment.projectID == project.id && environment.id == *state.environmentID) {
            return &environment;
        }
    }
    return nullptr;
}

const Connection* findConnection(const State& state, const QuorvaneMetadata& document) {
    if (!state.connectionID) {
        return nullptr;
    }
    for (const Connection& connection : document.connections) {
        if (connection.id == *state.connectionID) {
            return &connection;
        }
    }
    return nullptr;
}

bool allowsDelivery(const std::set<Operation>& operations) {
    return std::any_of(operations.begin(), operations.end(),
                       [](Operation operation) { return operation.isDelivery(); });
}

// The set iterates in the order of Operation, not of the labels, so the labels are collected and
// sorted as text first. Labels "write" and "read" come out as "read, write"; an empty set gives an
// empty string.
std::string sortedVerbs(const std::set<Operation>& operations) {
    std::vector<std::string> labels;
    for (Operation operation : operations) {
        labels.push_back(ProviderOperationProjection::verbLabel(operation));
    }
    std::sort(labels.begin(), labels.end());
    std::string joined;
    for (const std::string& label : labels) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += label;
    }
    return joined;
}

}  // namespace binding_builder_detail

using namespace binding_builder_detail;

std::vector<Environment> environments(const QuorvaneMetadata& document, const Project& project) {
    std::vector<Environment> out;
    for (const Environment& environment : document.environments) {
        if (environment.projectID == project.id) {
            out.push_back(environment);
        }
    }
    return out;
}

void open(State& state, const QuorvaneMetadata& document, const Project& project,
          const Seeded& seeded, std::optional<UUID> environmentID) {
    const auto offered = environments(document, project);
    // The first environment is a default, replaced when the requested id is among those offered.
    // With A and B offered, asking for B picks B, while an unknown id leaves A.
    state.environmentID = offered.empty() ? std::nullopt : std::optional<UUID>(offered.front().id);
    for (const Environment& environment : offered) {
        if (environmentID && environment.id == *environmentID) {
            state.environmentID = environment.id;
        }
    }
    // An empty std::function throws when called, so seeded is tested before use, and it is asked
    // only when there is a connection to ask about.
    const std::optional<UUID> connection =
        document.connections.empty() ? std::nullopt
                                     : std::optional<UUID>(document.connections.front().id);
    chooseConnection(state, connection,
                     connection && seeded ? seeded(*connection) : std::nullopt);
}

void chooseConnection(State& state, std::optional<UUID> connectionID,
                      std::optional<std::set<Operation>> seed) {
    state.connectionID = connectionID;
    // canCreate refuses a set that holds an operation of another provider, so ticks are not
    // carried over from the previous connection. The Worker account and script text stays as
    // typed.
    state.operations.clear();
    state.runtimeSourceID.reset();
    if (connectionID && seed) {
        state.operations = std::move(*seed);
    }
}

void toggle(State& state, Operation operation, bool on) {
    if (on) {
        state.operations.insert(operation);
        return;
    }
    state.operations.erase(operation);
    // The test runs after the erase: with two delivering operations ticked, removing one keeps the
    // source and removing the other clears it.
    if (!allowsDelivery(state.operations)) {
        state.runtimeSourceID.reset();
    }
}

std::optional<std::string> workerAccountHint(std::string_view typed) {
    const std::string trimmed = platform::text::trimmed(typed);
    // A blank field gets no hint, but that isn't approval: canCreate tests the trimmed account
    // itself when the Worker secret write is ticked.
    if (trimmed.empty() || ProviderResourceScope::isCanonicalCloudflareID(trimmed)) {
        return std::nullopt;
    }
    return std::string(BindingBuilderContent::accountHint);
}

// Tests the choices alone and leaves state.creating to build, which combines the two.
bool canCreate(const State& state, const QuorvaneMetadata& document, const Project& project) {
    if (findEnvironment(state, document, project) == nullptr) {
        return false;
    }
    const Connection* connection = findConnection(state, document);
    if (connection == nullptr || state.operations.empty()) {
        return false;
    }
    for (Operation operation : state.operations) {
        if (!(operation.provider() == connection->provider)) {
            return false;
        }
    }
    // The Worker fields count only while this operation is ticked. Both are trimmed here just as
    // in request, so the text that passes is the text that is sent, and a script name of spaces
    // alone is refused.
    if (state.operations.count(Operation::cloudflareWorkerSecretPut) != 0) {
        if (!ProviderResourceScope::isCanonicalCloudflareID(
                platform::text::trimmed(state.workerAccountID)) ||
            platform::text::trimmed(state.workerScript).empty()) {
            return false;
        }
    }
    return true;
}

View build(const State& state, const QuorvaneMetadata& document, const Project& project) {
    View view;
    view.projectName = shownName(project.name);
    view.helpMessage =
        "A binding is the only thing that lets an agent name an action. It grants one "
        "connection, in one environment of " +
        shownName(project.name) + ", the exact fixed operations you tick \u2014 and nothing wider.";
    const auto offered = environments(document, project);
    // A missing environment is reported before a missing connection when both apply. Either return
    // leaves the lists empty and canCreate false, the defaults of View.
    if (offered.empty()) {
        view.body = Body::noEnvironment;
        view.blockedTitle = shownName(project.name) + " has no environment";
        view.blockedMessage =
            "A binding names one project *and* one environment. Add an "
            "environment to " +
            shownName(project.name) + " first.";
        return view;
    }
    if (document.connections.empty()) {
        view.body = Body::noConnection;
        view.blockedTitle = std::string(noConnectionTitle);
        view.blockedMessage = std::string(noConnectionMessage);
        return view;
    }
    view.body = Body::form;
    for (const Environment& environment : offered) {
        view.environments.push_back({environment.id, shownName(environment.name)});
    }
    for (const Connection& connection : document.connections) {
        view.connections.push_back(
            {connection.id,
             providerAndConnection(connection.provider.title(), shownName(connection.label))});
    }
    // Either pointer can be null although both lists have entries, because the chosen id may be
    // unset or gone from the document.
    const Environment* environment = findEnvironment(state, document, project);
    const Connection* connection = findConnection(state, document);
    if (environment != nullptr && environment->isProduction()) {
        view.productionNotice = shownName(environment->name) +
                                " is a production environment. Every approval raised through "
                                "this binding carries the production warning.";
    }
    // This is a notice and not a block: canCreate doesn't look at the verification state.
    if (connection != nullptr && connection->state != ConnectionState::verified) {
        view.verificationNotice = ConnectionCopy::verification(*connection) +
                                  ". A binding can be created now, but nothing can be unlocked "
                                  "through this connection until a verification passes.";
    }
    // Without a connection there is no provider to filter by, so the list stays empty.
    if (connection != nullptr) {
        for (Operation operation : Operation::allCases()) {
            if (!(operation.provider() == connection->provider)) {
                continue;
            }
            view.operations.push_back({operation, ProviderOperationProjection::verbLabel(operation),
                                       ProviderOperationProjection::detail(operation),
                                       state.operations.count(operation) != 0,
                                       operation == Operation::cloudflareWorkerSecretPut});
        }
    }
    view.showsWorkerDestination = state.operations.count(Operation::cloudflareWorkerSecretPut) != 0;
    view.workerAccountHint = workerAccountHint(state.workerAccountID);
    view.showsAgentSource = allowsDelivery(state.operations);
    // An item has to hold a value and must not be the credential of the chosen connection. While
    // no connection is chosen, only the first condition applies.
    for (const VaultItem& item : document.vaultItems) {
        if (!item.hasProtectedValue()) {
            continue;
        }
        if (connection != nullptr && item.id == connection->vaultItemID) {
            continue;
        }
        view.sourceCandidates.push_back({item.id, shownName(item.label)});
    }
    // This asks for less than canCreate does: with the Worker secret write ticked and its script
    // name still blank, the effect is already spelled out while canCreate stays false.
    if (environment != nullptr && connection != nullptr && !state.operations.empty()) {
        view.effect = "In " + shownName(project.name) + " / " + shownName(environment->name) +
                      ", an approved request may ask " + connection->provider.title() + " (" +
                      shownName(connection->label) + ") to: " + sortedVerbs(state.operations) + ".";
        view.effectFollowUp = std::string(effectFollowUp);
    } else {
        view.effect = std::string(effectMissing);
    }
    // While an earlier binding is unanswered, creating keeps this false so that a second press
    // can't send the same one again.
    view.canCreate = !state.creating && canCreate(state, document, project);
    return view;
}

std::optional<Request> request(const State& state, const QuorvaneMetadata& document,
                               const Project& project) {
    const Environment* environment = findEnvironment(state, document, project);
    const Connection* connection = findConnection(state, document);
    if (environment == nullptr || connection == nullptr) {
        return std::nullopt;
    }
    Request out;
    out.project = project;
    out.environment = *environment;
    out.connection = *connection;
    out.operations = state.operations;
    // Text left in the Worker fields after the operation was unticked isn't sent, since a
    // destination is filled in only while the tick is there.
    if (state.operations.count(Operation::cloudflareWorkerSecretPut) != 0) {
        CloudflareWorkerDestination destination;
        destination.accountID = platform::text::trimmed(state.workerAccountID);
        destination.scriptName = platform::text::trimmed(state.workerScript);
        destination.deploymentMode = CloudflareDeploymentMode::immediateScriptUpdate;
        destination.destinationClass = state.destinationClass;
        out.destination = std::move(destination);
    }
    if (allowsDelivery(state.operations)) {
        out.runtimeSourceItemID = state.runtimeSourceID;
    }
    out.notice = "Created a binding in " + shownName(project.name) + " / " +
                 shownName(environment->name) + ".";
    return out;
}

}  // namespace quorvane::BindingBuilderContent
