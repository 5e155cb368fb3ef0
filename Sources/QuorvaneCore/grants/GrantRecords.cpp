/*
 * Converts grant rows, with their scopes and bindings, to and from JSON, and maps durations and
 * scope kinds to their stored texts. Each toJSON has a fromJSON that reads the same keys, and
 * Grant calls those of its scope and bindings, so a change to a key has to be made on both sides.
 * Reading only rebuilds the fields: whether a row is well formed, still usable or carries a
 * matching mac is decided elsewhere.
 */
#include "QuorvaneCore/grants/GrantRecords.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// The texts stand in the order of the enumerators, and the one table serves both writing and
// reading. As a function-local static it is built on first use, so it is ready even for a caller
// that runs during static initialisation.
const EnumTexts<GrantDuration::Value, GrantDuration::caseCount>& grantDurationTexts() {
    static const EnumTexts<GrantDuration::Value, GrantDuration::caseCount> table{
        {"oneDay", "twoDays", "sevenDays"}};
    return table;
}

const EnumTexts<GrantScope::Kind, 2>& grantScopeKindTexts() {
    static const EnumTexts<GrantScope::Kind, 2> table{{"client", "projects"}};
    return table;
}

std::set<UUID> readUUIDSet(const json& value, std::string_view key) {
    // Checked before the loop because size() is 0 for a JSON null, which would otherwise pass as
    // an empty set. An empty list is accepted.
    if (!value.is_array()) {
        fail("The key " + quoted(key) + " must hold a list of identifiers.");
    }
    std::set<UUID> set;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Repeated ids collapse into one. The position goes along for the error text, so a bad
        // third entry is reported with index 2.
        set.insert(within(indexed(key, i), [&] { return readUUID(value[i], key); }));
    }
    return set;
}

json uuidSetJSON(const std::set<UUID>& ids) {
    // Starting from json::array() makes an empty set come out as [], which readUUIDSet accepts; a
    // default json would be null, which it refuses. The set's order gives equal sets the same
    // list.
    json array = json::array();
    for (const auto& id : ids) {
        array.push_back(uuidJSON(id));
    }
    return array;
}

}  // namespace

const std::string& GrantDuration::rawValue() const noexcept {
    return grantDurationTexts().text(value_);
}

// A text outside the table gives nullopt rather than falling back to the default duration.
std::optional<GrantDuration> GrantDuration::from(std::string_view rawValue) noexcept {
    if (auto value = grantDurationTexts().parse(rawValue)) {
        return GrantDuration(*value);
    }
    return std::nullopt;
}

const std::array<GrantDuration, GrantDuration::caseCount>& GrantDuration::allCases() noexcept {
    static constexpr std::array<GrantDuration, caseCount> cases = {oneDay, twoDays, sevenDays};
    return cases;
}

const std::string& rawValue(GrantScope::Kind kind) noexcept {
    return grantScopeKindTexts().text(kind);
}

std::optional<GrantScope::Kind> grantScopeKindFromRawValue(std::string_view text) noexcept {
    return grantScopeKindTexts().parse(text);
}

json GrantScope::toJSON() const {
    // projectIDs is written even when empty, because fromJSON requires the key.
    json object = {{"kind", rawValue(kind)}, {"projectIDs", uuidSetJSON(projectIDs)}};
    putOptional(object, "clientID", clientID, uuidJSON);
    return object;
}

GrantScope GrantScope::fromJSON(const json& object) {
    ObjectReader reader(object, "A grant scope");
    GrantScope scope;
    // The kind is not compared with the ids here: a client scope that lists projects is read as it
    // stands, and isWellFormed is what tells.
    scope.kind = readEnum(reader.require("kind"), "kind", grantScopeKindTexts());
    scope.clientID = reader.optionalUUID("clientID");
    scope.projectIDs = readUUIDSet(reader.require("projectIDs"), "projectIDs");
    return scope;
}

json GrantBinding::toJSON() const {
    return {{"bindingID", uuidJSON(bindingID)},
            {"projectID", uuidJSON(projectID)},
            {"environmentID", uuidJSON(environmentID)},
            {"allowedOperations", operationSetJSON(allowedOperations)}};
}

GrantBinding GrantBinding::fromJSON(const json& object) {
    ObjectReader reader(object, "A grant binding");
    GrantBinding binding;
    binding.bindingID = reader.uuid("bindingID");
    binding.projectID = reader.uuid("projectID");
    binding.environmentID = reader.uuid("environmentID");
    binding.allowedOperations =
        readOperationSet(reader.require("allowedOperations"), "allowedOperations");
    return binding;
}

json Grant::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"scope", scope.toJSON()},
                   {"environmentIDs", uuidSetJSON(environmentIDs)},
                   {"bindings", rowsJSON(bindings)},
                   {"includesProduction", includesProduction},
                   {"createdAt", dateJSON(createdAt)},
                   {"duration", duration.rawValue()},
                   {"expiresAt", dateJSON(expiresAt)},
                   {"policyRevision", policyRevision},
                   {"digest", digest}};
    putOptional(object, "revokedAt", revokedAt, dateJSON);
    putOptionalText(object, "decidingDeviceID", decidingDeviceID);
    putOptional(object, "armedAt", armedAt, dateJSON);
    putOptional(object, "deviceKillSwitch", deviceKillSwitch, dateJSON);
    // The code is written as stored, not computed here, so a changed row has to be signed before
    // it is written.
    putOptionalText(object, "mac", mac);
    return object;
}

Grant Grant::fromJSON(const json& object) {
    ObjectReader reader(object, "A grant");
    Grant grant;
    grant.id = reader.uuid("id");
    grant.scope = within("scope", [&] { return GrantScope::fromJSON(reader.require("scope")); });
    grant.environmentIDs = readUUIDSet(reader.require("environmentIDs"), "environmentIDs");
    grant.bindings = readStrictList<GrantBinding>(&reader.require("bindings"), "bindings",
                                                  GrantBinding::fromJSON);
    grant.includesProduction = reader.boolean("includesProduction");
    grant.createdAt = reader.date("createdAt");
    // Read independently of createdAt and expiresAt; none of the three is derived from the others
    // here.
    grant.duration = readEnum(reader.require("duration"), "duration", grantDurationTexts());
    grant.expiresAt = reader.date("expiresAt");
    grant.revokedAt = reader.optionalDate("revokedAt");
    grant.policyRevision = reader.text("policyRevision");
    grant.digest = reader.text("digest");
    grant.decidingDeviceID = reader.optionalText("decidingDeviceID");
    grant.armedAt = reader.optionalDate("armedAt");
    grant.deviceKillSwitch = reader.optionalDate("deviceKillSwitch");
    grant.mac = reader.optionalText("mac");
    return grant;
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const Grant&, const Grant&) = default;

}  // namespace quorvane
