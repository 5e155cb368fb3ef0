/*
 * Lets an owner approve a set of requests in advance and later decides whether a request falls
 * under such an approval. A request is turned into a draft with a disclosure for the owner, the
 * draft is signed into a grant and stored in the metadata document, and each later action request
 * is checked against the stored grants. A digest over the covered records links the two ends: it
 * is taken at preparation and computed again from the current document at every authorization, so
 * a change to a covered record ends the match. Dates are compared in 128 bits throughout. The rest
 * reads and writes the wire records, builds the summaries the owner sees and hashes the value
 * types.
 */
#include "QuorvaneCore/grants/Grant.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using std::chrono::seconds;

// How much of an outside name a grant's labels give, as much as the window shows of one;
// each is shown as the prompts show names among their words (distinctName).
constexpr std::size_t longestShownName = 120;

// --- Time arithmetic that cannot overflow ------------------------------------------
// Stored dates span the whole range a Date holds, so sums and differences are taken in
// 128 bits; a crafted row must not be able to wrap a comparison around.

using Wide = __int128;

// The tick count is widened before any arithmetic, so sums and differences of two results cannot
// overflow even for dates at the ends of the range.
Wide nanoseconds(Date date) {
    return static_cast<Wide>(date.time_since_epoch().count());
}

// The amount is converted to the Date's own tick first and widened afterwards, so it must itself
// fit a Date::duration. Both overloads yield the same unit, which is what lets their results be
// added and compared directly.
Wide nanoseconds(seconds amount) {
    return static_cast<Wide>(std::chrono::duration_cast<Date::duration>(amount).count());
}

// `date` plus `amount`, held at the largest Date when the sum would not fit.
Date later(Date date, seconds amount) {
    Wide sum = nanoseconds(date) + nanoseconds(amount);
    // Only the upper end is checked, so the amount must not be negative; the grant lengths passed
    // here are between one and seven days. A grant whose end is cut by more than a second here
    // later fails the drift check in Grant::isWellFormed.
    if (sum > static_cast<Wide>(Date::max().time_since_epoch().count())) {
        return Date::max();
    }
    return Date(Date::duration(static_cast<Date::rep>(sum)));
}

std::vector<std::string> sortedTexts(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Sorting has to come first, because std::unique drops only neighbouring repeats: b, a, b becomes
// a, b, b and then a, b.
std::vector<std::string> sortedUniqueTexts(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

// Sorted by the text of the identifiers, so the result does not depend on how UUID values compare.
// Digest input and the order in which prepare visits environments both rest on this.
std::vector<std::string> sortedIDTexts(const std::set<UUID>& ids) {
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (const auto& id : ids) {
        texts.push_back(id.toString());
    }
    return sortedTexts(std::move(texts));
}

// Operation sets iterate in declaration order; every text list sorts by wire name.
std::vector<std::string> sortedWireNames(const std::set<Operation>& operations) {
    std::vector<std::string> names;
    names.reserve(operations.size());
    for (auto operation : operations) {
        names.push_back(operation.rawValue());
    }
    return sortedTexts(std::move(names));
}

void append(std::vector<std::string>& list, const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
}

// These words are part of the digest input. Changing them would change the covering digest of
// every grant, and stored grants would stop matching.
const char* truth(bool value) {
    return value ? "true" : "false";
}

bool isRead(Operation operation) {
    return operation.taxonomy().kind == OperationKind::read;
}

// Used when prepare picks operations and again in Grant::isWellFormed, so a stored grant naming an
// operation that no grant may cover is refused as a whole, not trimmed.
bool isCoverable(Operation operation) {
    return mayBeCoveredByGrant(approvalRequirementOf(operation));
}


// The identifiers the covered requests of one environment are addressed to, in the
// order of the bindings and without repeats: the scope's zone, account, project or
// repository, the Worker destination's script and account, the connection's region and
// tenant. The covering digest holds the same fields, so what the owner reads here is
// what the grant stays bound to.
std::vector<std::string> coveredTargets(const Environment& environment,
                                        const std::vector<GrantBinding>& covered,
                                        const QuorvaneMetadata& document) {
    std::vector<std::string> targets;
    // Skips absent targets and ones already listed. The linear search keeps the order of first
    // appearance, which a set would lose; two bindings delivering into the same account therefore
    // show that account once.
    const auto add = [&](std::optional<std::string> target) {
        if (target && std::find(targets.begin(), targets.end(), *target) == targets.end()) {
            targets.push_back(std::move(*target));
        }
    };
    for (const auto& grantBinding : covered) {
        if (grantBinding.environmentID != environment.id) {
            continue;
        }
        // A binding that is gone is passed over, since this list only feeds labels. The same gap
        // makes Grant::coveringDigest throw, and prepare computes the digest before it asks for
        // targets.
        const Binding* binding = firstWithID(document.bindings, grantBinding.bindingID);
        if (binding == nullptr) {
            continue;
        }
        // A repository is shown under its own word; for other scopes the scope supplies its
        // request identifier, and an empty one is dropped by the helper above.
        if (const auto& scope = binding->resourceScope) {
            add(scope->repository ? "repository " + *scope->repository
                                  : scope->requestIdentifier());
        }
        if (const auto& worker = binding->cloudflareWorkerDestination) {
            add("script " + worker->scriptName);
            add("account " + worker->accountID);
        }
        if (const Connection* connection =
                firstWithID(document.connections, binding->connectionID)) {
            add(connection->requestIdentifiers());
        }
    }
    return targets;
}

// One error for every way a covered record can have moved on. During authorization it merely rules
// out the grant being examined, while during preparation it reaches the caller.
QuorvaneError recordChanged() {
    return QuorvaneError::policyDenied(std::string(GrantPolicy::recordChangedMessage));
}

// --- Wire readers ----------------------------------------------------------------

std::set<UUID> readIDSet(const json& value, std::string_view key) {
    if (!value.is_array()) {
        recordjson::fail("The key " + recordjson::quoted(key) +
                         " must hold a list of identifiers.");
    }
    std::set<UUID> ids;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Each element is read under its own path, such as environmentIDs[2], so a failure can
        // point at the entry. Repeated identifiers collapse silently in the set.
        ids.insert(recordjson::within(std::string(key) + "[" + std::to_string(i) + "]",
                                      [&] { return recordjson::readUUID(value[i], key); }));
    }
    return ids;
}

using recordjson::readTextList;

std::set<Operation> readOperations(const json& value, std::string_view key) {
    std::set<Operation> operations;
    for (const auto& name : readTextList(value, key)) {
        // One unknown name fails the whole list instead of being dropped, so a request is never
        // narrowed without notice. The line after the check reads the optional, which relies on
        // fail not returning.
        auto operation = Operation::from(name);
        if (!operation) {
            recordjson::fail("The key " + recordjson::quoted(key) +
                             " must name operations this build knows by their wire names.");
        }
        operations.insert(*operation);
    }
    return operations;
}

// A value that is not a string and a string that names no known duration end in the same failure.
// There is no default length to fall back on.
GrantDuration readDuration(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto duration = GrantDuration::from(value.get_ref<const std::string&>())) {
            return *duration;
        }
    }
    recordjson::fail("The key " + recordjson::quoted(key) +
                     " holds a value this build does not know.");
}

json idSetJSON(const std::set<UUID>& ids) {
    json array = json::array();
    for (const auto& id : ids) {
        array.push_back(id.toString());
    }
    return array;
}

// Names come out in the set's declaration order, not sorted by wire name as in the digest. That is
// harmless because the reader collects them into a set again.
json operationsJSON(const std::set<Operation>& operations) {
    json array = json::array();
    for (auto operation : operations) {
        array.push_back(operation.rawValue());
    }
    return array;
}

}  // namespace

// --- Durations -----------------------------------------------------------------

std::chrono::seconds GrantDuration::duration() const noexcept {
    using std::chrono::seconds;
    // Indexed by the stored case number, so the entries must stay in the same order as the cases
    // and as the labels below. An entry left out would be zero seconds, and a grant of that length
    // fails the well-formed check because it ends when it begins.
    static constexpr std::array<seconds, caseCount> lengths = {seconds(86400), seconds(172800),
                                                               seconds(604800)};
    return lengths[value_];
}

const std::string& GrantDuration::label() const noexcept {
    static const std::array<std::string, caseCount> labels = {"1 day", "2 days", "7 days"};
    return labels[value_];
}

// --- Scope and bindings --------------------------------------------------------

bool GrantScope::isWellFormed() const {
    // The two kinds exclude each other: a client scope holds a client and no projects, a project
    // scope holds no client and between one and maximumScopeProjects projects. Code that
    // dereferences clientID for a client scope depends on this having been checked.
    switch (kind) {
        case Kind::client:
            return clientID.has_value() && projectIDs.empty();
        case Kind::projects:
            return !clientID && !projectIDs.empty() &&
                   projectIDs.size() <= Grant::maximumScopeProjects;
    }
    // Reached only when kind holds a number that is none of the cases; such a scope is refused.
    return false;
}

std::vector<std::string> GrantScope::canonicalFields() const {
    // The count comes before the list so that the end of the variable part is fixed by the fields
    // themselves. A scope of two projects gives its kind, none, 2 and then the two identifiers in
    // text order.
    std::vector<std::string> fields = {rawValue(kind), clientID ? clientID->toString() : "none",
                                       std::to_string(projectIDs.size())};
    append(fields, sortedIDTexts(projectIDs));
    return fields;
}

std::vector<std::string> GrantBinding::canonicalFields() const {
    // The leading word and the operation count mark where one binding starts and ends inside the
    // long digest list. The operations follow sorted by wire name, so reordering the enumeration
    // leaves the digest unchanged.
    std::vector<std::string> fields = {"binding", bindingID.toString(), projectID.toString(),
                                       environmentID.toString(),
                                       std::to_string(allowedOperations.size())};
    append(fields, sortedWireNames(allowedOperations));
    return fields;
}

// --- Grant -----------------------------------------------------------------------

bool Grant::isWellFormed() const {
    // Grants made under another policy revision are refused outright, so raising
    // currentPolicyRevision ends every grant signed before.
    if (!scope.isWellFormed() || policyRevision != currentPolicyRevision) {
        return false;
    }
    if (bindings.empty() || bindings.size() > maximumBindings || environmentIDs.empty() ||
        environmentIDs.size() > maximumEnvironments) {
        return false;
    }
    // Collected while each binding is checked, then compared below with the grant's own lists.
    std::set<UUID> bindingEnvironments;
    std::set<UUID> bindingIDs;
    for (const auto& binding : bindings) {
        bindingEnvironments.insert(binding.environmentID);
        bindingIDs.insert(binding.bindingID);
        // A binding must cover at least one operation, and all of its operations must still be
        // coverable. One bad binding makes the whole grant malformed.
        if (binding.allowedOperations.empty() ||
            !std::all_of(binding.allowedOperations.begin(), binding.allowedOperations.end(),
                         isCoverable)) {
            return false;
        }
    }
    // The environment list must be exactly the environments of the bindings, neither more nor
    // fewer. The second test refuses a binding listed twice: three entries with two distinct
    // identifiers fail. It also lets authorize stop at the first binding with the requested
    // identifier.
    if (bindingEnvironments != environmentIDs || bindingIDs.size() != bindings.size()) {
        return false;
    }
    // Only the length of the digest is tested here; its content is compared in authorize. The date
    // test refuses a grant that would end at or before its start.
    if (digest.size() != 64 || expiresAt <= createdAt) {
        return false;
    }
    // The stored end must agree with start plus duration to within one second, both limits
    // excluded. For a one-day grant starting at 0, an end at 86399.5 seconds gives a drift of 0.5
    // and passes, while 86399 gives exactly 1 and fails. A row therefore cannot claim a longer
    // life than its named duration, beyond that fraction.
    Wide drift = nanoseconds(createdAt) + nanoseconds(duration.duration()) - nanoseconds(expiresAt);
    Wide second = nanoseconds(seconds(1));
    return drift > -second && drift < second;
}

bool Grant::isUsable(Date now) const {
    // The lifetime includes its first instant and excludes its last: at createdAt the grant is
    // usable, at expiresAt it is not. A clock set back before createdAt also makes it unusable.
    if (!isWellFormed() || revokedAt || now < createdAt || now >= expiresAt) {
        return false;
    }
    // A grant decided without a device needs nothing more. One tied to a device works only once
    // armedAt is set and while deviceKillSwitch is not; only the presence of these dates matters
    // here, not their values.
    return !decidingDeviceID || (armedAt && !deviceKillSwitch);
}

std::int64_t Grant::remainingSeconds(Date now) const {
    // An unusable grant has no time left, whatever its dates say. For a usable one the fraction is
    // cut off, so 59.9 seconds read as 59, and the last partial second reads as 0 although the
    // grant still works.
    if (!isUsable(now)) {
        return 0;
    }
    // Usable means expiresAt lies within a duration of now, so the difference fits.
    return std::max<std::int64_t>(0, std::chrono::duration_cast<seconds>(expiresAt - now).count());
}

// Gives the moment until which an existing verification may count as fresh under this grant,
// namely the end of the grant. No value means the grant gives the verification no extra life.
std::optional<Date> Grant::verificationFreshnessCeiling(const ConnectionVerification& verification,
                                                        Date now) const {
    if (!isUsable(now) || verification.verifiedAt > now) {
        return std::nullopt;
    }
    // The verification must still have been within its maximum age when the grant was created. One
    // that reaches that age exactly at createdAt counts, one that reached it a tick earlier does
    // not, so a grant cannot revive evidence that was already stale.
    if (nanoseconds(verification.verifiedAt) + nanoseconds(ConnectionVerification::maxAge) <
        nanoseconds(createdAt)) {
        return std::nullopt;
    }
    return expiresAt;
}

std::vector<std::string> Grant::deviceSectionFields(
    const std::optional<std::string>& decidingDeviceID, const QuorvaneMetadata& document) {
    // Four fields come out on every path, so the device section has the same shape with or without
    // a device.
    if (!decidingDeviceID) {
        return {"device", "none", "none", "0"};
    }
    // The first well-formed pin of that phone; an incoherent pin is passed over.
    for (const auto& pin : document.devicePairings) {
        // The thumbprint and generation of the pin go into the digest. If either changes, grants
        // decided by that phone no longer match and stop covering requests.
        if (pin.phoneDeviceID == *decidingDeviceID && pin.isWellFormed()) {
            return {"device", *decidingDeviceID, pin.apvThumbprint,
                    std::to_string(pin.pinGeneration)};
        }
    }
    // A device without a usable pin gives different fields from one that has a pin, so losing the
    // pin also ends the match for grants prepared while it existed.
    return {"device", *decidingDeviceID, "none", "0"};
}

std::string Grant::coveringDigest(const GrantScope& scope, const std::set<UUID>& environmentIDs,
                                  const std::vector<GrantBinding>& bindings,
                                  bool includesProduction,
                                  const std::optional<std::string>& decidingDeviceID,
                                  const QuorvaneMetadata& document) {
    // Literals, field order and counts are all part of the digest. prepare and authorize must
    // build the identical list, so a change here makes every stored grant fail its comparison
    // until the owner approves a new one.
    std::vector<std::string> list = {"quorvane.grant.covering", "policy",
                                     std::string(currentPolicyRevision), "scope"};
    append(list, scope.canonicalFields());
    append(list, {"production", truth(includesProduction), "environments",
                  std::to_string(environmentIDs.size())});
    append(list, sortedIDTexts(environmentIDs));

    // The enrolment must exist and be active, and its credential hash is digested, so a client
    // whose credential is replaced under the same identifier falls out of the grant. A client
    // scope without an identifier ends in the same refusal.
    if (scope.kind == GrantScope::Kind::client) {
        const EnrolledClient* client =
            scope.clientID ? firstWithID(document.enrolledClients, *scope.clientID) : nullptr;
        if (client == nullptr || !client->isActive()) {
            throw QuorvaneError::policyDenied(std::string(GrantPolicy::clientNotEnrolledMessage));
        }
        append(list, {"client", client->id.toString(), client->credentialHash});
    } else {
        append(list, {"client", "none", "none"});
    }

    append(list, {"bindings", std::to_string(bindings.size())});
    // Pointers are sorted so that the bindings need not be copied and the caller's list stays as
    // it is. The order in which bindings are stored thus has no effect on the digest.
    std::vector<const GrantBinding*> ordered;
    for (const auto& binding : bindings) {
        ordered.push_back(&binding);
    }
    // Identifiers are compared as text. The canonical fields break a tie between entries naming
    // the same binding, which keeps the order settled even for a list that is not well formed.
    std::sort(ordered.begin(), ordered.end(), [](const GrantBinding* a, const GrantBinding* b) {
        auto left = a->bindingID.toString();
        auto right = b->bindingID.toString();
        return left != right ? left < right : a->canonicalFields() < b->canonicalFields();
    });
    for (const GrantBinding* covered : ordered) {
        const Binding* binding = firstWithID(document.bindings, covered->bindingID);
        // The binding must still join the same project and environment and still allow every
        // covered operation. std::includes needs both ranges sorted by the same order, which two
        // sets of Operation provide. A binding that has lost one covered operation makes this
        // throw instead of giving a different digest.
        if (binding == nullptr || binding->projectID != covered->projectID ||
            binding->environmentID != covered->environmentID ||
            !std::includes(binding->allowedOperations.begin(), binding->allowedOperations.end(),
                           covered->allowedOperations.begin(), covered->allowedOperations.end())) {
            throw recordChanged();
        }
        // The environment is looked up only when the project exists, and it must belong to that
        // project. A null project therefore ends in the refusal below without being dereferenced.
        const Project* project = firstWithID(document.projects, binding->projectID);
        const Environment* environment =
            project ? firstWithID(document.environments, binding->environmentID) : nullptr;
        if (environment == nullptr || environment->projectID != project->id) {
            throw recordChanged();
        }
        // A missing connection leaves item null, so one test covers both a lost connection and a
        // lost vault item. An item reserved for deletion is refused as well, before it is actually
        // gone.
        const Connection* connection = firstWithID(document.connections, binding->connectionID);
        const VaultItem* item =
            connection ? firstWithID(document.vaultItems, connection->vaultItemID) : nullptr;
        if (item == nullptr || MetadataRemoval::deletionReservation(item->id, document)) {
            throw recordChanged();
        }

        append(list, covered->canonicalFields());
        // All operations of the binding are digested, not just the covered ones. If a grant covers
        // two of a binding's three operations and the binding later gains a fourth, the digest
        // changes and the grant stops matching, although its own two operations are untouched.
        append(list, {"ops", std::to_string(binding->allowedOperations.size())});
        append(list, sortedWireNames(binding->allowedOperations));
        // The state of the connection is included, so moving it to another state suspends the
        // match; returning every field to its earlier value restores it.
        append(list, {"connection", connection->id.toString(), connection->provider.rawValue(),
                      rawValue(connection->state)});
        // Ties the grant to the stored credential as well as to its record: a new credential
        // version or keychain account changes the digest.
        append(list, {"item", item->id.toString(), item->keychainAccount,
                      item->credentialVersion ? item->credentialVersion->toString() : "none"});
        // Without a verification the three values read none, unknown, none. A verification without
        // a principal gives unknown too, but the contract revision and credential version beside
        // it tell the two apart. The time of verification is left out, so verifying again with the
        // same outcome keeps the grant matching.
        const auto& evidence = connection->verification;
        append(list, {"evidence", evidence ? evidence->providerContractRevision : "none",
                      evidence && evidence->principalID ? *evidence->principalID : "unknown",
                      evidence ? evidence->credentialVersion.toString() : "none"});
        // Whether the environment is production is taken from the current record, so reclassifying
        // an environment ends the match.
        append(list,
               {"environment", environment->id.toString(), truth(environment->isProduction())});
        // Where the covered requests go: the provider object the binding is confined to,
        // the Worker it delivers into, and the region and tenant of the connection. Each
        // is stored beside the owner's labels and can be rewritten with them, so a grant
        // holds only for the targets the owner saw when approving it.
        append(list, {"resource"});
        append(list, binding->resourceScope ? binding->resourceScope->canonicalFields()
                                            : std::vector<std::string>{"none"});
        // The deployment mode and destination class count along with the account and script, so
        // redirecting the Worker or changing how it is deployed ends the match.
        if (const auto& worker = binding->cloudflareWorkerDestination) {
            append(list, {"destination", worker->accountID, worker->scriptName,
                          rawValue(worker->deploymentMode), rawValue(worker->destinationClass)});
        } else {
            append(list, {"destination", "none"});
        }
        // An unset region is digested as primary, so a connection that leaves it out and one that
        // names primary give the same fields.
        append(list, {"region", connection->region.value_or("primary"), "tenant",
                      connection->tenant.value_or("none")});
    }
    append(list, deviceSectionFields(decidingDeviceID, document));
    return CanonicalDigest::hex(list);
}

// --- Wire records --------------------------------------------------------------

json GrantRequest::toJSON() const {
    return {{"scope", scope.toJSON()},
            {"environmentIDs", idSetJSON(environmentIDs)},
            {"duration", duration.rawValue()},
            {"includeProduction", includeProduction},
            {"includedMutations", operationsJSON(includedMutations)}};
}

GrantRequest GrantRequest::fromJSON(const json& object) {
    // Checks the form of the record only. An empty or overlong environment list passes here, and
    // prepare refuses it against the limits.
    recordjson::ObjectFields fields(object, "A grant request");
    GrantRequest request;
    request.scope =
        recordjson::within("scope", [&] { return GrantScope::fromJSON(fields.require("scope")); });
    request.environmentIDs = readIDSet(fields.require("environmentIDs"), "environmentIDs");
    request.duration = readDuration(fields.require("duration"), "duration");
    request.includeProduction = fields.boolean("includeProduction");
    request.includedMutations =
        readOperations(fields.require("includedMutations"), "includedMutations");
    return request;
}

// The key names must match those read in fromJSON below. The expiry travels as ISO 8601 text, not
// as a tick count.
json GrantDisclosure::toJSON() const {
    return {{"scopeLabel", scopeLabel},
            {"durationLabel", durationLabel},
            {"expiresAt", platform::formatISO8601(expiresAt)},
            {"environmentLabels", environmentLabels},
            {"operationLabels", operationLabels},
            {"includesProduction", includesProduction},
            {"productionEnvironmentLabels", productionEnvironmentLabels},
            {"mutationLabels", mutationLabels},
            {"mutationResourceKinds", mutationResourceKinds},
            {"digest", digest}};
}

GrantDisclosure GrantDisclosure::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A grant disclosure");
    GrantDisclosure disclosure;
    disclosure.scopeLabel = fields.text("scopeLabel");
    disclosure.durationLabel = fields.text("durationLabel");
    disclosure.expiresAt = fields.date("expiresAt");
    disclosure.environmentLabels =
        readTextList(fields.require("environmentLabels"), "environmentLabels");
    disclosure.operationLabels = readTextList(fields.require("operationLabels"), "operationLabels");
    disclosure.includesProduction = fields.boolean("includesProduction");
    disclosure.productionEnvironmentLabels =
        readTextList(fields.require("productionEnvironmentLabels"), "productionEnvironmentLabels");
    disclosure.mutationLabels = readTextList(fields.require("mutationLabels"), "mutationLabels");
    disclosure.mutationResourceKinds =
        readTextList(fields.require("mutationResourceKinds"), "mutationResourceKinds");
    disclosure.digest = fields.text("digest");
    return disclosure;
}

json GrantSummary::toJSON() const {
    json object = {{"id", id.toString()},
                   {"scopeLabel", scopeLabel},
                   {"projectNames", projectNames},
                   {"environmentLabels", environmentLabels},
                   {"operations", operations},
                   {"includesProduction", includesProduction},
                   {"createdAt", platform::formatISO8601(createdAt)},
                   {"expiresAt", platform::formatISO8601(expiresAt)},
                   {"isActive", isActive},
                   {"remainingSeconds", remainingSeconds},
                   {"isVerified", isVerified}};
    // The optional values are written only when present, and their absence is what the reader
    // takes as unset.
    if (clientName) {
        object["clientName"] = *clientName;
    }
    if (revokedAt) {
        object["revokedAt"] = platform::formatISO8601(*revokedAt);
    }
    // An empty list is still written, which keeps "a project grant with no active agents" distinct
    // from "not a project grant".
    if (projectAgents) {
        object["projectAgents"] = *projectAgents;
    }
    return object;
}

GrantSummary GrantSummary::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A grant summary");
    GrantSummary summary;
    summary.id = fields.uuid("id");
    summary.scopeLabel = fields.text("scopeLabel");
    summary.clientName = fields.optionalText("clientName");
    summary.projectNames = readTextList(fields.require("projectNames"), "projectNames");
    summary.environmentLabels =
        readTextList(fields.require("environmentLabels"), "environmentLabels");
    summary.operations = readTextList(fields.require("operations"), "operations");
    summary.includesProduction = fields.boolean("includesProduction");
    summary.createdAt = fields.date("createdAt");
    summary.expiresAt = fields.date("expiresAt");
    if (const json* value = fields.find("revokedAt")) {
        summary.revokedAt = recordjson::readDate(*value, "revokedAt");
    }
    summary.isActive = fields.boolean("isActive");
    summary.remainingSeconds =
        recordjson::readInteger(fields.require("remainingSeconds"), "remainingSeconds");
    summary.isVerified = fields.boolean("isVerified");
    if (const json* agents = fields.find("projectAgents")) {
        summary.projectAgents = readTextList(*agents, "projectAgents");
    }
    return summary;
}

std::string GrantSummary::remainingLabel() const {
    // The order of the tests decides the word shown. Revocation comes first because a revoked
    // grant is also inactive and would otherwise read as expired.
    if (revokedAt) {
        return "Revoked";
    }
    // Time remains but the row failed verification, so authorization would not accept it. An
    // unverified row with no time left falls through to the next test, being inactive too.
    if (!isVerified && remainingSeconds >= 1) {
        return "Not honoured";
    }
    if (!isActive) {
        return "Expired";
    }
    // Two units at most, each rounded down. 90061 seconds give 1 day and 25 % 24 = 1 hour, shown
    // as "1d 1h left"; 5400 seconds give "1h 30m left".
    std::int64_t s = remainingSeconds;
    if (s >= 86400) {
        return std::to_string(s / 86400) + "d " + std::to_string(s / 3600 % 24) + "h left";
    }
    if (s >= 3600) {
        return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m left";
    }
    // The final minute never reads as zero: 45 seconds show "1m left", as do 119. An active grant
    // in its last partial second, with 0 seconds counted, also shows one minute.
    return std::to_string(s < 60 ? 1 : s / 60) + "m left";
}

// --- Authorization ---------------------------------------------------------------

std::optional<Grant> GrantPolicy::authorizingGrant(const ActionRequest& request,
                                                   const ClientIdentity& presented,
                                                   const QuorvaneMetadata& document, Date now,
                                                   const GrantSigning& signer) {
    // For callers that need just the grant; the watermark failure that authorize may report is
    // dropped here.
    return authorize(request, presented, document, now, signer).grant;
}

// An answer without a grant means that no grant applies and the owner has to be asked. Checks on
// the client and the request come before the loop, since failing them rules out every grant. In
// the loop the first stored grant that passes everything wins, and the digest and signature work
// is left to the end.
GrantAuthorization GrantPolicy::authorize(const ActionRequest& request,
                                          const ClientIdentity& presented,
                                          const QuorvaneMetadata& document, Date now,
                                          const GrantSigning& signer) {
    GrantAuthorization answer;
    try {
        // Comes before any grant is looked at: if the signer does not accept the document as
        // current, nothing in it can authorize. The failure slot is handed over so that the caller
        // can learn of it even though no grant is returned.
        if (!signer.isCurrent(document, answer.watermarkFailure)) {
            return answer;
        }
        // The presented identity is resolved against the document, and from here on only the
        // resolved one is used.
        ClientIdentity identity = ClientEnrollment::current(presented, document);
        if (!identity.isEnrolled() || !identity.id()) {
            return answer;
        }
        const UUID clientID = *identity.id();
        const EnrolledClient* client = firstWithID(document.enrolledClients, clientID);
        // Both scope kinds need an eligible enrolled client. For a project grant this is the only
        // test of who is asking.
        if (client == nullptr || !client->isGrantEligible()) {
            return answer;
        }
        const OperationTaxonomy& taxonomy = request.operation.taxonomy();
        // Deletions are refused by their kind as well as by their approval requirement, so
        // changing the requirement of a delete operation would not by itself open it to grants.
        if (!mayBeCoveredByGrant(approvalRequirementOf(taxonomy)) ||
            taxonomy.kind == OperationKind::delete_) {
            return answer;
        }
        // A request that carries a delete confirmation is left to the owner even when its
        // operation is otherwise coverable.
        if (request.resourceMutation && request.resourceMutation->confirmDelete) {
            return answer;
        }
        // The project named in the request must be the one that owns the environment. The loop
        // below relies on this when it compares the two identifiers separately.
        const Environment* environment = firstWithID(document.environments, request.environmentID);
        if (environment == nullptr || environment->projectID != request.projectID) {
            return answer;
        }
        const bool production = environment->isProduction();

        std::size_t examined = 0;
        for (const Grant& grant : document.grants) {
            // Bounds the work on an overlong list. The counter is compared before it is raised, so
            // exactly maximumGrants rows are examined and the next one ends the loop; unusable
            // rows count too.
            if (examined++ == Grant::maximumGrants) {
                break;
            }
            if (!grant.isUsable(now)) {
                continue;
            }
            // A project scope accepts any client that got this far, a client scope only its own.
            // Comparing an empty clientID with a value gives false, so such a scope matches
            // nobody.
            bool scopeMatches = grant.scope.kind == GrantScope::Kind::projects
                                    ? grant.scope.projectIDs.contains(request.projectID)
                                    : grant.scope.clientID == clientID;
            // A production environment needs the grant's production flag in addition to being
            // listed.
            if (!scopeMatches || !grant.environmentIDs.contains(request.environmentID) ||
                (production && !grant.includesProduction)) {
                continue;
            }
            auto covered = std::find_if(grant.bindings.begin(), grant.bindings.end(),
                                        [&](const GrantBinding& binding) {
                                            return binding.bindingID == request.bindingID;
                                        });
            // Finding the binding is not enough: its stored project and environment must equal
            // those of the request, and the operation must be covered by this binding, not by
            // another one in the same grant.
            if (covered == grant.bindings.end() || covered->projectID != request.projectID ||
                covered->environmentID != request.environmentID ||
                !covered->allowedOperations.contains(request.operation)) {
                continue;
            }
            std::optional<std::string> digest;
            // A grant whose records have changed or vanished is passed over, and later grants
            // still get their turn. The inner catch is what keeps one stale grant from ending the
            // whole search in the outer one.
            try {
                digest = Grant::coveringDigest(grant.scope, grant.environmentIDs, grant.bindings,
                                               grant.includesProduction, grant.decidingDeviceID,
                                               document);
            } catch (const QuorvaneError&) {
                continue;
            }
            // Two separate ties: the digest binds the grant to the records as they are now, and
            // the signer's check covers the stored row itself. Neither replaces the other, since a
            // row's digest could agree with the document without the row having been signed.
            if (*digest != grant.digest || !signer.verifies(grant)) {
                continue;
            }
            answer.grant = grant;
            return answer;
        }
    } catch (...) {
        // Whatever goes wrong here, the owner is asked instead.
        answer.grant.reset();
    }
    return answer;
}

// Decides which rows count towards the limit. Unlike isUsable it does not ask for armedAt, so a
// grant still waiting for its device already holds a place. prepare and makeRoom both use it and
// so agree on what is full.
bool GrantPolicy::holdsPlace(const Grant& grant, Date now) {
    return !grant.revokedAt && now < grant.expiresAt && !grant.deviceKillSwitch &&
           grant.isWellFormed();
}

// --- Preparation, commit and revocation ------------------------------------------

GrantDraft GrantPolicy::prepare(const GrantRequest& request, const QuorvaneMetadata& document,
                                Date now, const std::optional<std::string>& decidingDeviceID) {
    // Changes nothing in the document and signs nothing; everything is checked and gathered into a
    // draft. The scope's shape is tested first because the client lookup further down dereferences
    // clientID without asking again.
    const GrantScope& scope = request.scope;
    if (!scope.isWellFormed()) {
        throw QuorvaneError::invalidInput(std::string(scopeMessage));
    }
    if (request.environmentIDs.empty() ||
        request.environmentIDs.size() > Grant::maximumEnvironments) {
        throw QuorvaneError::invalidInput("A grant covers between one and " +
                                          std::to_string(Grant::maximumEnvironments) +
                                          " environments.");
    }
    // Refuses early, before the owner is shown anything. makeRoom tests again at commit, because
    // the document may have gained grants in the meantime.
    auto placed = std::count_if(document.grants.begin(), document.grants.end(),
                                [&](const Grant& grant) { return holdsPlace(grant, now); });
    if (static_cast<std::size_t>(placed) >= Grant::maximumGrants) {
        throw QuorvaneError::policyDenied(std::string(grantLimitMessage));
    }
    for (auto operation : request.includedMutations) {
        // Only mutations have to be named. Naming a read is refused as a mistake, and naming a
        // mutation that cannot be covered by operation is refused instead of being ignored.
        if (isRead(operation)) {
            throw QuorvaneError::invalidInput(
                operation.rawValue() +
                " is a read; reads are covered by the binding and do not need to be named.");
        }
        if (approvalRequirementOf(operation) != ApprovalRequirement::grantScopedToOperation) {
            throw QuorvaneError::policyDenied(
                operation.rawValue() +
                " always asks for approval and names the exact resource; no grant can cover it.");
        }
    }
    std::optional<std::string> clientName;
    if (scope.kind == GrantScope::Kind::client) {
        const EnrolledClient* client = firstWithID(document.enrolledClients, *scope.clientID);
        if (client == nullptr || !client->isActive()) {
            throw QuorvaneError::policyDenied(std::string(clientMessage));
        }
        clientName = ClientEnrollment::shownDisplayName(client->displayName);
    }

    // The selected environments, in the order of their identifiers' text.
    std::vector<const Environment*> selected;
    for (const auto& idText : sortedIDTexts(request.environmentIDs)) {
        // The text was produced from a UUID just above, so parsing it back yields a value. Going
        // through the sorted texts settles which environment is reported first when several are
        // unacceptable.
        const Environment* environment = firstWithID(document.environments, *UUID::parse(idText));
        if (environment == nullptr) {
            throw QuorvaneError::invalidInput(std::string(missingEnvironmentMessage));
        }
        // A production environment selected without the explicit flag fails the whole request; it
        // is not quietly left out.
        if (environment->isProduction() && !request.includeProduction) {
            throw QuorvaneError::policyDenied(
                "Auto-allow excludes production environments. Include production explicitly to "
                "cover " +
                environment->name + ".");
        }
        if (scope.kind == GrantScope::Kind::projects &&
            !scope.projectIDs.contains(environment->projectID)) {
            throw QuorvaneError::invalidInput(std::string(environmentOutsideProjectsMessage));
        }
        selected.push_back(environment);
    }

    std::vector<GrantBinding> bindings;
    for (const auto& binding : document.bindings) {
        // Only bindings that lie in a selected environment and agree with it on the project are
        // considered. Bindings in other environments are passed over without an error.
        auto environment =
            std::find_if(selected.begin(), selected.end(),
                         [&](const Environment* e) { return e->id == binding.environmentID; });
        if (environment == selected.end() || (*environment)->projectID != binding.projectID) {
            continue;
        }
        std::set<Operation> covered;
        // Coverable reads are always taken, mutations only when named. A binding that allows one
        // read and two mutations, with one of the mutations named, is covered for the read and
        // that mutation. A named mutation that no binding allows adds nothing.
        for (auto operation : binding.allowedOperations) {
            if (isCoverable(operation) &&
                (isRead(operation) || request.includedMutations.contains(operation))) {
                covered.insert(operation);
            }
        }
        // A binding with nothing to cover is left out, because isWellFormed refuses an empty
        // operation list.
        if (!covered.empty()) {
            bindings.push_back({binding.id, binding.projectID, binding.environmentID, covered});
        }
    }
    if (bindings.empty()) {
        throw QuorvaneError::invalidInput(std::string(noBindingsMessage));
    }
    if (bindings.size() > Grant::maximumBindings) {
        throw QuorvaneError::policyDenied("A single grant may cover at most " +
                                          std::to_string(Grant::maximumBindings) +
                                          " bindings. Narrow the selection.");
    }

    // Taken from the bindings and not from the request, so a selected environment without a
    // covered binding drops out. That makes the list equal to the environments of the bindings, as
    // isWellFormed demands.
    std::set<UUID> environmentIDs;
    std::set<Operation> operations;
    for (const auto& binding : bindings) {
        environmentIDs.insert(binding.environmentID);
        operations.insert(binding.allowedOperations.begin(), binding.allowedOperations.end());
    }
    std::vector<const Environment*> covered;
    std::copy_if(selected.begin(), selected.end(), std::back_inserter(covered),
                 [&](const Environment* e) { return environmentIDs.contains(e->id); });
    // Says whether production is really covered, not whether it was asked for. A request that
    // allows production but reaches no production binding gives false here and in the grant.
    const bool includesProduction = std::any_of(
        covered.begin(), covered.end(), [](const Environment* e) { return e->isProduction(); });

    // Also serves as the check that every covered record is present and consistent; it throws
    // before any label is built.
    std::string digest = Grant::coveringDigest(scope, environmentIDs, bindings, includesProduction,
                                               decidingDeviceID, document);

    GrantDisclosure disclosure;
    disclosure.scopeLabel = scopeLabel(scope, clientName, document);
    disclosure.durationLabel = request.duration.label();
    // Reckoned from the time of preparation. signedGrant starts the lifetime at its own time, so a
    // later signature gives a correspondingly later end than the one disclosed.
    disclosure.expiresAt = later(now, request.duration.duration());
    for (const Environment* environment : covered) {
        std::string shown = label(*environment, document);
        // The targets follow the name in brackets, in a form such as "Shop / Live (script web,
        // account 42)". With no targets the brackets are left out.
        if (auto targets = coveredTargets(*environment, bindings, document); !targets.empty()) {
            shown += " (" + targets.front();
            for (std::size_t i = 1; i < targets.size(); ++i) {
                shown += ", " + targets[i];
            }
            shown += ")";
        }
        // Copied here and moved afterwards, so both lists show the production environment in the
        // same words.
        disclosure.environmentLabels.push_back(shown);
        if (environment->isProduction()) {
            disclosure.productionEnvironmentLabels.push_back(std::move(shown));
        }
    }
    disclosure.environmentLabels = sortedTexts(std::move(disclosure.environmentLabels));
    disclosure.productionEnvironmentLabels =
        sortedTexts(std::move(disclosure.productionEnvironmentLabels));
    disclosure.operationLabels = sortedWireNames(operations);
    disclosure.includesProduction = includesProduction;
    for (auto operation : operations) {
        if (isRead(operation)) {
            continue;
        }
        // The qualification is needed: inside this class the plain name would find
        // GrantPolicy::label, which takes an environment.
        const std::string& kind = quorvane::label(operation.taxonomy().resource);
        disclosure.mutationLabels.push_back(operation.verbLabel() + " \u00B7 " + kind + " \u00B7 " +
                                            operation.rawValue());
        disclosure.mutationResourceKinds.push_back(kind);
    }
    // Every mutation keeps its own line, while the kinds below are reduced to distinct ones: two
    // mutations of the same kind of resource give two labels and one kind.
    disclosure.mutationLabels = sortedTexts(std::move(disclosure.mutationLabels));
    disclosure.mutationResourceKinds =
        sortedUniqueTexts(std::move(disclosure.mutationResourceKinds));
    // The digest must be copied into the disclosure before the draft below moves it away.
    disclosure.digest = digest;

    return GrantDraft{scope,
                      std::move(environmentIDs),
                      std::move(bindings),
                      includesProduction,
                      request.duration,
                      std::move(digest),
                      std::move(disclosure),
                      decidingDeviceID};
}

// Builds and signs the grant without storing it. The document is still passed for writing, because
// recording the watermark may change it.
Grant GrantPolicy::signedGrant(const GrantDraft& draft, Date now, QuorvaneMetadata& document,
                               const GrantSigning& signer) {
    Grant grant;
    grant.id = UUID::random();
    grant.scope = draft.scope;
    grant.environmentIDs = draft.environmentIDs;
    grant.bindings = draft.bindings;
    grant.includesProduction = draft.includesProduction;
    grant.createdAt = now;
    grant.duration = draft.duration;
    // Computed with the clamped sum. Near the largest Date the end may fall short of the full
    // duration, and the check below then refuses the grant.
    grant.expiresAt = later(now, draft.duration.duration());
    grant.policyRevision = std::string(Grant::currentPolicyRevision);
    grant.digest = draft.digest;
    grant.decidingDeviceID = draft.decidingDeviceID;
    // Without a deciding device the grant is armed at once. With one, armedAt stays empty, so the
    // signed grant is not usable until it is set.
    if (!draft.decidingDeviceID) {
        grant.armedAt = now;
    }
    // Tested before the watermark is touched, so a bad draft leaves the document alone.
    if (!grant.isWellFormed()) {
        throw QuorvaneError::policyDenied(std::string(invalidGrantMessage));
    }
    // The watermark is recorded before the document holds a grant; read without one,
    // that document refuses every grant.
    signer.anchorRevocationWatermark(document);
    // The signature comes last, over the finished grant. A field set after this line would not be
    // covered by it; revoke signs again for that reason.
    grant.mac = signer.mac(grant);
    return grant;
}

void GrantPolicy::makeRoom(std::vector<Grant>& grants, Date now) {
    std::erase_if(grants, [&](const Grant& stored) {
        // Rows long past their end are dropped whether or not space is needed. A row exactly at
        // the end of the retention time stays, and the sum is taken in 128 bits because a stored
        // expiry can be as late as the largest Date.
        return nanoseconds(stored.expiresAt) + nanoseconds(retentionAfterExpiry) < nanoseconds(now);
    });
    // The limit counts only grants that can still cover something: when it is reached,
    // rows that never can again (revoked, expired, ended) give up their places, first
    // stored first, so revoking one really makes room. Ended rows are kept while there
    // is room, so the owner's lists still show them.
    while (grants.size() >= Grant::maximumGrants) {
        // Each round removes one ended row or stops, so the loop finishes. One place below the
        // limit is enough: a full list with a single revoked row loses it, and the new grant takes
        // the freed place.
        auto ended = std::find_if(grants.begin(), grants.end(),
                                  [&](const Grant& stored) { return !holdsPlace(stored, now); });
        if (ended == grants.end()) {
            break;
        }
        grants.erase(ended);
    }
    // Reached at the limit only when every remaining row still holds its place. A live grant is
    // never pushed out for a new one.
    if (grants.size() >= Grant::maximumGrants) {
        throw QuorvaneError::policyDenied(std::string(grantLimitMessage));
    }
}

Grant GrantPolicy::commit(const GrantDraft& draft, Date now, QuorvaneMetadata& document,
                          const GrantSigning& signer) {
    // Signing comes before making room, so a draft that fails its check costs no stored row. If
    // makeRoom then throws, the new grant is not stored, though rows past their retention may
    // already have been removed.
    Grant grant = signedGrant(draft, now, document, signer);
    makeRoom(document.grants, now);
    document.grants.push_back(grant);
    return grant;
}

Grant GrantPolicy::revoke(const UUID& grantID, Date now, QuorvaneMetadata& document,
                          const GrantSigning& signer) {
    auto found = std::find_if(document.grants.begin(), document.grants.end(),
                              [&](const Grant& grant) { return grant.id == grantID; });
    if (found == document.grants.end()) {
        throw QuorvaneError::invalidInput(std::string(unknownGrantMessage));
    }
    // Tested before anything is altered, since raising the counter beyond its maximum would be
    // signed overflow, which is undefined.
    if (document.revocationGeneration == std::numeric_limits<std::int64_t>::max()) {
        throw QuorvaneError::storage(
            "The document's revocation counter cannot go higher, so nothing was revoked.");
    }
    // The change is made on a copy and written back after signing, so a signer that throws leaves
    // the stored row as it was.
    Grant revoked = *found;
    // Revoking twice keeps the first date. The repeat still signs the row again and raises the
    // counter.
    if (!revoked.revokedAt) {
        revoked.revokedAt = now;
    }
    // Signed again so the revoked row still verifies and shows as such.
    revoked.mac = signer.mac(revoked);
    *found = revoked;
    // Raised after the row is in place, once per successful call.
    document.revocationGeneration += 1;
    return revoked;
}

// --- Summaries and labels --------------------------------------------------------

std::string GrantPolicy::scopeLabel(const GrantScope& scope,
                                    const std::optional<std::string>& clientName,
                                    const QuorvaneMetadata& document) {
    // An absent client name is shown as unknown instead of failing, because summaries must also
    // label grants whose client record has gone.
    if (scope.kind == GrantScope::Kind::client) {
        return PromptRowTitle("This agent").line(clientName.value_or("unknown client"));
    }
    std::vector<std::string> names;
    for (const auto& id : scope.projectIDs) {
        // Projects that no longer exist are left out of the names; when none remain, a neutral
        // phrase stands in for the list.
        if (const Project* project = firstWithID(document.projects, id)) {
            names.push_back(distinctName(project->name, longestShownName));
        }
    }
    if (names.empty()) {
        return "Selected projects";
    }
    return PromptRowTitle("Projects")
        .line(platform::text::joined(sortedTexts(std::move(names)), ", "));
}

std::string GrantPolicy::label(const Environment& environment, const QuorvaneMetadata& document) {
    // A lost project still gives a label, with the environment's own name after it. Both names are
    // shortened separately, so a long project name cannot crowd out the environment.
    const Project* project = firstWithID(document.projects, environment.projectID);
    return (project ? distinctName(project->name, longestShownName)
                    : std::string("Unknown project")) +
           " / " + distinctName(environment.name, longestShownName);
}

std::vector<GrantSummary> GrantPolicy::summaries(const QuorvaneMetadata& document, Date now,
                                                 const Verdict& verify) {
    std::vector<GrantSummary> rows;
    rows.reserve(document.grants.size());
    for (const Grant& grant : document.grants) {
        GrantSummary row;
        // Unverified rows are listed too, marked as such, so the owner sees them; they merely
        // cannot count as active.
        row.isVerified = verify(grant);
        row.id = grant.id;
        if (grant.scope.clientID) {
            if (const EnrolledClient* client =
                    firstWithID(document.enrolledClients, *grant.scope.clientID)) {
                row.clientName = ClientEnrollment::shownDisplayName(client->displayName);
            }
        }
        row.scopeLabel = scopeLabel(grant.scope, row.clientName, document);
        std::set<UUID> projectIDs = grant.scope.projectIDs;
        // A client scope names no projects, so the projects are gathered from the bindings
        // instead, each once.
        if (grant.scope.kind == GrantScope::Kind::client) {
            projectIDs.clear();
            for (const auto& binding : grant.bindings) {
                projectIDs.insert(binding.projectID);
            }
        }
        for (const auto& id : projectIDs) {
            if (const Project* project = firstWithID(document.projects, id)) {
                row.projectNames.push_back(distinctName(project->name, longestShownName));
            }
        }
        row.projectNames = sortedTexts(std::move(row.projectNames));
        for (const auto& id : grant.environmentIDs) {
            // Environments missing from the document are skipped, so a row can show fewer labels
            // than the grant has identifiers.
            if (const Environment* environment = firstWithID(document.environments, id)) {
                row.environmentLabels.push_back(label(*environment, document));
            }
        }
        row.environmentLabels = sortedTexts(std::move(row.environmentLabels));
        std::set<Operation> operations;
        for (const auto& binding : grant.bindings) {
            operations.insert(binding.allowedOperations.begin(), binding.allowedOperations.end());
        }
        row.operations = sortedWireNames(operations);
        row.includesProduction = grant.includesProduction;
        row.createdAt = grant.createdAt;
        row.expiresAt = grant.expiresAt;
        row.revokedAt = grant.revokedAt;
        // Verification is part of being active but not of the remaining time. An unverified grant
        // can therefore be inactive with seconds left, which is the case remainingLabel shows as
        // not honoured.
        row.isActive = row.isVerified && grant.isUsable(now);
        row.remainingSeconds = grant.remainingSeconds(now);
        // A project grant is not tied to one client, so the active clients are listed by name. The
        // field stays unset for a client grant.
        if (grant.scope.kind == GrantScope::Kind::projects) {
            std::vector<std::string> agents;
            for (const EnrolledClient& client : document.enrolledClients) {
                if (client.isActive()) {
                    agents.push_back(ClientEnrollment::shownDisplayName(client.displayName));
                }
            }
            row.projectAgents = sortedTexts(std::move(agents));
        }
        rows.push_back(std::move(row));
    }
    // Active rows come first, and within each group the latest expiry leads. The sort is stable,
    // so rows equal in both keep their order in the document.
    std::stable_sort(rows.begin(), rows.end(), [](const GrantSummary& a, const GrantSummary& b) {
        if (a.isActive != b.isActive) {
            return a.isActive;
        }
        return a.expiresAt > b.expiresAt;
    });
    return rows;
}

std::vector<GrantSummary> GrantPolicy::activeSummaries(const QuorvaneMetadata& document, Date now,
                                                       const Verdict& verify) {
    auto rows = summaries(document, now, verify);
    // Filtering keeps the order made above, so the result again starts with the grant that lasts
    // longest.
    std::erase_if(rows, [](const GrantSummary& row) { return !row.isActive; });
    return rows;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::Grant>::operator()(const quorvane::Grant& grant) const noexcept {
    using quorvane::recordjson::hashCombine;
    auto time = [](quorvane::Date date) {
        return std::hash<quorvane::Date::rep>{}(date.time_since_epoch().count());
    };
    // Adding one separates a present value whose hash is 0 from an absent one: the first gives 1,
    // the second 0.
    auto optionalTime = [&](const std::optional<quorvane::Date>& date) {
        return date ? time(*date) + 1 : 0;
    };
    auto optionalText = [](const std::optional<std::string>& text) {
        return text ? std::hash<std::string>{}(*text) + 1 : 0;
    };
    std::size_t seed = std::hash<quorvane::UUID>{}(grant.id);
    hashCombine(seed, static_cast<std::size_t>(grant.scope.kind));
    hashCombine(seed,
                grant.scope.clientID ? std::hash<quorvane::UUID>{}(*grant.scope.clientID) : 0);
    // Sets iterate in their sorted order, so equal scopes are mixed in the same sequence and give
    // equal hashes. Bindings are a list, so their stored order does affect the result.
    for (const auto& id : grant.scope.projectIDs) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(id));
    }
    for (const auto& id : grant.environmentIDs) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(id));
    }
    for (const auto& binding : grant.bindings) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(binding.bindingID));
        hashCombine(seed, std::hash<quorvane::UUID>{}(binding.projectID));
        hashCombine(seed, std::hash<quorvane::UUID>{}(binding.environmentID));
        for (auto operation : binding.allowedOperations) {
            hashCombine(seed, std::hash<quorvane::Operation>{}(operation));
        }
    }
    hashCombine(seed, grant.includesProduction);
    hashCombine(seed, time(grant.createdAt));
    hashCombine(seed, static_cast<std::size_t>(grant.duration.value()));
    hashCombine(seed, time(grant.expiresAt));
    hashCombine(seed, optionalTime(grant.revokedAt));
    hashCombine(seed, std::hash<std::string>{}(grant.policyRevision));
    hashCombine(seed, std::hash<std::string>{}(grant.digest));
    hashCombine(seed, optionalText(grant.decidingDeviceID));
    hashCombine(seed, optionalTime(grant.armedAt));
    hashCombine(seed, optionalTime(grant.deviceKillSwitch));
    // The signature is hashed as well, so a grant before and after signing will normally differ in
    // hash.
    hashCombine(seed, optionalText(grant.mac));
    return seed;
}

std::size_t std::hash<quorvane::GrantScope>::operator()(
    const quorvane::GrantScope& scope) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = static_cast<std::size_t>(scope.kind);
    hashCombine(seed, scope.clientID ? std::hash<quorvane::UUID>{}(*scope.clientID) + 1 : 0);
    // The size is mixed in before the elements, so that a variable-length list also contributes
    // its length.
    hashCombine(seed, scope.projectIDs.size());
    for (const auto& id : scope.projectIDs) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(id));
    }
    return seed;
}

std::size_t std::hash<quorvane::GrantBinding>::operator()(
    const quorvane::GrantBinding& binding) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<quorvane::UUID>{}(binding.bindingID);
    hashCombine(seed, std::hash<quorvane::UUID>{}(binding.projectID));
    hashCombine(seed, std::hash<quorvane::UUID>{}(binding.environmentID));
    hashCombine(seed, binding.allowedOperations.size());
    for (auto operation : binding.allowedOperations) {
        hashCombine(seed, std::hash<quorvane::Operation>{}(operation));
    }
    return seed;
}

std::size_t std::hash<quorvane::GrantRequest>::operator()(
    const quorvane::GrantRequest& request) const noexcept {
    using quorvane::recordjson::hashCombine;
    // Builds on the hash of the scope, so a change in how scopes are hashed carries over here.
    std::size_t seed = std::hash<quorvane::GrantScope>{}(request.scope);
    hashCombine(seed, request.environmentIDs.size());
    for (const auto& id : request.environmentIDs) {
        hashCombine(seed, std::hash<quorvane::UUID>{}(id));
    }
    hashCombine(seed, static_cast<std::size_t>(request.duration.value()));
    hashCombine(seed, request.includeProduction);
    hashCombine(seed, request.includedMutations.size());
    for (auto operation : request.includedMutations) {
        hashCombine(seed, std::hash<quorvane::Operation>{}(operation));
    }
    return seed;
}

std::size_t std::hash<quorvane::GrantDisclosure>::operator()(
    const quorvane::GrantDisclosure& disclosure) const noexcept {
    using quorvane::recordjson::hashCombine;
    auto text = [](const std::string& value) { return std::hash<std::string>{}(value); };
    std::size_t seed = text(disclosure.scopeLabel);
    hashCombine(seed, text(disclosure.durationLabel));
    hashCombine(seed,
                std::hash<quorvane::Date::rep>{}(disclosure.expiresAt.time_since_epoch().count()));
    // The five lists are mixed in a fixed order, each preceded by its length. Moving a label from
    // the end of one list to the start of the next thus alters the input even though the sequence
    // of texts is the same.
    for (const auto* list : {&disclosure.environmentLabels, &disclosure.operationLabels,
                             &disclosure.productionEnvironmentLabels, &disclosure.mutationLabels,
                             &disclosure.mutationResourceKinds}) {
        hashCombine(seed, list->size());
        for (const auto& item : *list) {
            hashCombine(seed, text(item));
        }
    }
    hashCombine(seed, disclosure.includesProduction);
    hashCombine(seed, text(disclosure.digest));
    return seed;
}

std::size_t std::hash<quorvane::GrantSummary>::operator()(
    const quorvane::GrantSummary& summary) const noexcept {
    using quorvane::recordjson::hashCombine;
    auto text = [](const std::string& value) { return std::hash<std::string>{}(value); };
    auto time = [](quorvane::Date date) {
        return std::hash<quorvane::Date::rep>{}(date.time_since_epoch().count());
    };
    std::size_t seed = std::hash<quorvane::UUID>{}(summary.id);
    hashCombine(seed, text(summary.scopeLabel));
    hashCombine(seed, summary.clientName ? text(*summary.clientName) + 1 : 0);
    for (const auto* list :
         {&summary.projectNames, &summary.environmentLabels, &summary.operations}) {
        hashCombine(seed, list->size());
        for (const auto& item : *list) {
            hashCombine(seed, text(item));
        }
    }
    hashCombine(seed, summary.includesProduction);
    hashCombine(seed, time(summary.createdAt));
    hashCombine(seed, time(summary.expiresAt));
    hashCombine(seed, summary.revokedAt ? time(*summary.revokedAt) + 1 : 0);
    hashCombine(seed, summary.isActive);
    hashCombine(seed, std::hash<std::int64_t>{}(summary.remainingSeconds));
    hashCombine(seed, summary.isVerified);
    // projectAgents takes no part, so two summaries that differ only there share a hash. A hash
    // may collide in this way; what it must keep is that equal values hash alike.
    return seed;
}
