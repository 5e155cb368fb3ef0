/*
 * Turns the metadata document into the rows agents may see, and moves those rows to and from JSON.
 * `QuorvaneStatus::of` walks the document, two row builders copy or look up what a binding or
 * ledger entry needs, and the message is composed last, from the finished rows. `toJSON` then
 * nests the rows' own objects, and `fromJSON` reads them back, checking keys and types but leaving
 * enumeration values as plain text. Rows own their strings, so an answer can outlive the document
 * it was built from. A key spelled in a writer is spelled again in its reader, so the two must
 * change together.
 */
#include "QuorvaneCore/broker/StatusReport.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vocabulary/ScopeIdentifiers.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using recordjson::dateJSON;
using recordjson::ObjectFields;
using recordjson::putOptionalDate;
using recordjson::putOptionalText;
using recordjson::putOptionalUUID;
using recordjson::uuidJSON;

// A required list of records, each read by `readRow`, placed under its key and index.
template <typename Row, typename ReadRow>
std::vector<Row> readRows(const ObjectFields& fields, std::string_view key, ReadRow&& readRow) {
    const json& value = fields.require(key);
    // A value of another type, such as an object or a text, fails here with a message that names
    // the key. An empty list passes and gives no rows.
    if (!value.is_array()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold a list.");
    }
    return recordjson::readStrictList<Row>(&value, key, readRow);
}

// Reads an optional nested object. Only a value that `find` does not report becomes an empty
// optional; whatever it does report goes to `Row::fromJSON`, so a malformed object is not passed
// off as an absent one.
template <typename Row>
std::optional<Row> optionalRow(const ObjectFields& fields, std::string_view key) {
    const json* value = fields.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return recordjson::within(key, [&] { return Row::fromJSON(*value); });
}

// The caller has already looked up `connection` from the binding's connection identifier, and only
// its provider and label are copied into the row. `document` is needed for the runtime sources
// alone.
BindingStatus bindingRow(const Binding& binding, const Connection& connection,
                         const QuorvaneMetadata& document) {
    BindingStatus row;
    row.id = binding.id;
    row.projectID = binding.projectID;
    row.environmentID = binding.environmentID;
    row.provider = connection.provider.rawValue();
    row.connection = connection.label;
    for (const auto& operation : binding.allowedOperations) {
        row.operations.push_back(operation.rawValue());
    }
    // The set's own order follows the operations' declaration; agents see the wire names
    // in byte order, whatever order the set keeps.
    std::sort(row.operations.begin(), row.operations.end());
    // An authorisation counts only if binding, project and environment all match. One that names
    // this binding but another environment is skipped, so a source is not shown where it was not
    // authorised. Sources keep the order of the document's authorisations, and two matching
    // authorisations of one item give two entries.
    for (const auto& authorization : document.runtimeSourceAuthorizations) {
        if (authorization.bindingID != binding.id || authorization.projectID != binding.projectID ||
            authorization.environmentID != binding.environmentID) {
            continue;
        }
        if (const VaultItem* item =
                firstWithID(document.vaultItems, authorization.sourceVaultItemID)) {
            row.runtimeSources.push_back({item->id, item->label});
        }
    }
    if (const auto& destination = binding.cloudflareWorkerDestination) {
        row.workerDestination =
            WorkerDestinationStatus{destination->accountID, destination->scriptName,
                                    rawValue(destination->destinationClass)};
    }
    // The values are placed by position and must follow the field order of `ResourceScopeStatus`.
    // The last five are all optional texts, so swapping two of them would still compile and would
    // show, say, a zone as an account.
    if (const auto& scope = binding.resourceScope) {
        row.resourceScope = ResourceScopeStatus{
            rawValue(scope->kind), scope->label,     scope->accountID, scope->zoneID,
            scope->scriptName,     scope->projectID, scope->repository};
    }
    return row;
}

// Copies one ledger entry without looking anything up. The source item's identifier is therefore
// shown even when the vault item itself is gone, unlike a binding's runtime sources, which are
// dropped in that case.
DeploymentStatus deploymentRow(const DeployedCredential& credential) {
    DeploymentStatus row;
    row.projectID = credential.projectID;
    row.environmentID = credential.environmentID;
    row.provider = credential.provider.rawValue();
    row.store = credential.destination.store.rawValue();
    row.destinationName = credential.destination.name;
    // An unset target stays an empty optional, which later leaves the key out of the JSON. The
    // source field below is treated the same way.
    if (credential.destination.target) {
        row.target = rawValue(*credential.destination.target);
    }
    row.scopeLabel = credential.destination.scopeLabel;
    row.sourceVaultItemID = credential.sourceVaultItemID;
    if (credential.sourceField) {
        row.sourceField = wireName(*credential.sourceField);
    }
    row.fingerprint = credential.fingerprint;
    row.status = rawValue(credential.status);
    row.deliveredAt = credential.deliveredAt;
    row.lastVerifiedAt = credential.lastVerifiedAt;
    row.expiresAt = credential.expiresAt;
    row.requestedBy = rawValue(credential.door());
    row.requestingClientID = credential.requestingClientID;
    return row;
}

}  // namespace

// --- Rows -------------------------------------------------------------------------------------

json ProjectStatus::toJSON() const {
    return {{"id", uuidJSON(id)}, {"name", name}};
}

ProjectStatus ProjectStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "A project status");
    return {fields.uuid("id"), fields.text("name")};
}

json EnvironmentStatus::toJSON() const {
    return {{"id", uuidJSON(id)}, {"projectID", uuidJSON(projectID)}, {"name", name}};
}

EnvironmentStatus EnvironmentStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "An environment status");
    // Both identifiers have the same type, so their order here must match the declaration: the
    // environment's own first, then its project's. The compiler would not notice a swap.
    return {fields.uuid("id"), fields.uuid("projectID"), fields.text("name")};
}

json RuntimeSourceStatus::toJSON() const {
    return {{"id", uuidJSON(id)}, {"label", label}};
}

RuntimeSourceStatus RuntimeSourceStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "A runtime source status");
    return {fields.uuid("id"), fields.text("label")};
}

json WorkerDestinationStatus::toJSON() const {
    return {{"accountID", accountID},
            {"scriptName", scriptName},
            {"destinationClass", destinationClass}};
}

WorkerDestinationStatus WorkerDestinationStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "A Worker destination status");
    // Three texts placed by position, in the declared order of account, script and class.
    return {fields.text("accountID"), fields.text("scriptName"), fields.text("destinationClass")};
}

json ResourceScopeStatus::toJSON() const {
    json object = {{"kind", kind}, {"label", label}};
    // The helper takes the whole row and adds the scope's optional identifiers.
    // `readScopeIdentifiers` is its counterpart in `fromJSON`, so a new identifier has to be known
    // to both.
    putScopeIdentifiers(object, *this);
    return object;
}

ResourceScopeStatus ResourceScopeStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "A resource scope status");
    ResourceScopeStatus row;
    row.kind = fields.text("kind");
    row.label = fields.text("label");
    readScopeIdentifiers(fields, row);
    return row;
}

json BindingStatus::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"provider", provider},
                   {"connection", connection},
                   {"operations", operations},
                   {"runtimeSources", recordjson::rowsJSON(runtimeSources)}};
    // The nested objects are added only when set, because an absent field is left out rather than
    // written as null.
    if (workerDestination) {
        object["workerDestination"] = workerDestination->toJSON();
    }
    if (resourceScope) {
        object["resourceScope"] = resourceScope->toJSON();
    }
    return object;
}

BindingStatus BindingStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "A binding status");
    BindingStatus row;
    row.id = fields.uuid("id");
    row.projectID = fields.uuid("projectID");
    row.environmentID = fields.uuid("environmentID");
    row.provider = fields.text("provider");
    row.connection = fields.text("connection");
    // The list is not sorted again here; the byte order comes from `bindingRow`, on the side that
    // builds the answer.
    row.operations = recordjson::readTextList(fields.require("operations"), "operations");
    row.runtimeSources =
        readRows<RuntimeSourceStatus>(fields, "runtimeSources", RuntimeSourceStatus::fromJSON);
    row.workerDestination = optionalRow<WorkerDestinationStatus>(fields, "workerDestination");
    row.resourceScope = optionalRow<ResourceScopeStatus>(fields, "resourceScope");
    return row;
}

// Compares texts, because `status` may hold a value this build does not know. Such a value counts
// as not live, as do superseded and revoked rows.
bool DeploymentStatus::isLive() const {
    return status == rawValue(DeployedCredentialStatus::delivered) ||
           status == rawValue(DeployedCredentialStatus::verifyFailed);
}

json DeploymentStatus::toJSON() const {
    json object = {{"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"provider", provider},
                   {"store", store},
                   {"destinationName", destinationName},
                   {"scopeLabel", scopeLabel},
                   {"sourceVaultItemID", uuidJSON(sourceVaultItemID)},
                   {"fingerprint", fingerprint},
                   {"status", status},
                   {"deliveredAt", dateJSON(deliveredAt)},
                   {"requestedBy", requestedBy}};
    // From here on a key appears only if its field has a value. `fromJSON` reads these same five
    // through its optional readers; moving one among the required keys above would change what
    // older answers may omit.
    putOptionalText(object, "target", target);
    putOptionalText(object, "sourceField", sourceField);
    putOptionalDate(object, "lastVerifiedAt", lastVerifiedAt);
    putOptionalDate(object, "expiresAt", expiresAt);
    putOptionalUUID(object, "requestingClientID", requestingClientID);
    return object;
}

DeploymentStatus DeploymentStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "A deployment status");
    DeploymentStatus row;
    row.projectID = fields.uuid("projectID");
    row.environmentID = fields.uuid("environmentID");
    row.provider = fields.text("provider");
    row.store = fields.text("store");
    row.destinationName = fields.text("destinationName");
    row.target = fields.optionalText("target");
    row.scopeLabel = fields.text("scopeLabel");
    row.sourceVaultItemID = fields.uuid("sourceVaultItemID");
    row.sourceField = fields.optionalText("sourceField");
    row.fingerprint = fields.text("fingerprint");
    row.status = fields.text("status");
    row.deliveredAt = fields.date("deliveredAt");
    row.lastVerifiedAt = fields.optionalDate("lastVerifiedAt");
    row.expiresAt = fields.optionalDate("expiresAt");
    row.requestedBy = fields.text("requestedBy");
    row.requestingClientID = fields.optionalUUID("requestingClientID");
    return row;
}

// --- The answer ---------------------------------------------------------------------------------

QuorvaneStatus QuorvaneStatus::concealed() {
    // The four lists stay empty, yet `toJSON` still writes their keys, which `fromJSON` requires.
    QuorvaneStatus status;
    status.message = std::string(concealedMessage);
    return status;
}

QuorvaneStatus QuorvaneStatus::of(const QuorvaneMetadata& document) {
    QuorvaneStatus status;
    status.projects.reserve(document.projects.size());
    for (const auto& project : document.projects) {
        status.projects.push_back({project.id, project.name});
    }
    status.environments.reserve(document.environments.size());
    for (const auto& environment : document.environments) {
        status.environments.push_back({environment.id, environment.projectID, environment.name});
    }
    for (const auto& binding : document.bindings) {
        // The lookup gives a null pointer for a dangling reference, so `bindings` can end up
        // shorter than the document's own list. The other three lists get one row for each entry.
        if (const Connection* connection =
                firstWithID(document.connections, binding.connectionID)) {
            status.bindings.push_back(bindingRow(binding, *connection, document));
        }
    }
    status.deployments.reserve(document.deployedCredentials.size());
    for (const auto& credential : document.deployedCredentials) {
        status.deployments.push_back(deploymentRow(credential));
    }
    // Must come after both lists are filled. It is given the rows, not the document's bindings, so
    // a document whose bindings have all lost their connections gets the "No bindings yet" text.
    status.message = composeMessage(status.bindings, status.deployments);
    return status;
}

// Joins a part about bindings to a part about deliveries. With bindings present and three rows
// that are delivered, verify-failed and revoked, the opaque text is followed by " 2 of 3 recorded
// deployments are live." and the rest of that guidance. With no rows it returns early, so "0 of 0"
// is never written.
std::string QuorvaneStatus::composeMessage(const std::vector<BindingStatus>& bindings,
                                           const std::vector<DeploymentStatus>& deployments) {
    std::string message(bindings.empty() ? noBindingsMessage : opaqueMessage);
    if (deployments.empty()) {
        message += nothingDeliveredMessage;
        return message;
    }
    auto live = std::count_if(deployments.begin(), deployments.end(),
                              [](const DeploymentStatus& row) { return row.isLive(); });
    // The first part ends without a space, so one is added here; `deploymentsMessage` brings its
    // own leading space.
    message += " " + std::to_string(live) + " of " + std::to_string(deployments.size());
    message += deploymentsMessage;
    return message;
}

json QuorvaneStatus::toJSON() const {
    return {{"projects", recordjson::rowsJSON(projects)},
            {"environments", recordjson::rowsJSON(environments)},
            {"bindings", recordjson::rowsJSON(bindings)},
            {"deployments", recordjson::rowsJSON(deployments)},
            {"message", message}};
}

QuorvaneStatus QuorvaneStatus::fromJSON(const json& object) {
    ObjectFields fields(object, "A status answer");
    QuorvaneStatus status;
    status.projects = readRows<ProjectStatus>(fields, "projects", ProjectStatus::fromJSON);
    status.environments =
        readRows<EnvironmentStatus>(fields, "environments", EnvironmentStatus::fromJSON);
    status.bindings = readRows<BindingStatus>(fields, "bindings", BindingStatus::fromJSON);
    status.deployments =
        readRows<DeploymentStatus>(fields, "deployments", DeploymentStatus::fromJSON);
    // The message is taken as sent and not composed again from the rows, so the reader shows the
    // sender's wording.
    status.message = fields.text("message");
    return status;
}

}  // namespace quorvane
