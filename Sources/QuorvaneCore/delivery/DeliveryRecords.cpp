/*
 * Turns the credential delivery and rotation records into JSON and back, and maps their
 * enumerations to stored texts. One table per enumeration serves `rawValue`, the parsing
 * functions, the JSON library's hooks and the record readers, so a value has the same text on each
 * path. Each record is built from the fields it must have, with optional ones added as keys only
 * when present, and its reader treats those same keys as optional. Rotations nest steps, and steps
 * and deployed credentials nest destinations, so a bad value deep inside fails the read of the
 * record around it. Readers check single values, not whether a state agrees with its dates.
 */
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// The table holds texts only, so each is tied to its enumerator by position: a new store needs its
// text at the matching place, a larger size here, and an entry in `allCases`. These texts end up
// in stored records, so changing one leaves records already written with the old text unmatched.
const EnumTexts<SecretStore::Value, 3>& secretStoreTexts() {
    // Built once, on the first call, and kept until the program ends. That is what lets `rawValue`
    // hand out a reference to a text instead of a copy.
    static const EnumTexts<SecretStore::Value, 3> table{
        {"cloudflare.worker_secret", "vercel.environment_variable", "github.actions_secret"}};
    return table;
}

const EnumTexts<DeliveryTarget, 3>& deliveryTargetTexts() {
    static const EnumTexts<DeliveryTarget, 3> table{{"production", "preview", "development"}};
    return table;
}

// "delivered" is also a text of the rotation and the step tables. Each reader names its own table,
// so the same word never carries over from one enumeration to another.
const EnumTexts<DeployedCredentialStatus, 4>& deployedCredentialStatusTexts() {
    static const EnumTexts<DeployedCredentialStatus, 4> table{
        {"delivered", "verify-failed", "superseded", "revoked"}};
    return table;
}

const EnumTexts<DeliveryDoor, 2>& deliveryDoorTexts() {
    static const EnumTexts<DeliveryDoor, 2> table{{"owner", "agent"}};
    return table;
}

const EnumTexts<RotationValueOrigin, 2>& rotationValueOriginTexts() {
    static const EnumTexts<RotationValueOrigin, 2> table{{"pasted", "provisioned"}};
    return table;
}

// Follows the order of a rotation's life, with "cancelled" last. A text inserted in the middle
// without the same change to the enumeration would shift the meaning of those after it.
const EnumTexts<RotationState, 6>& rotationStateTexts() {
    static const EnumTexts<RotationState, 6> table{
        {"preparing", "delivering", "delivered", "old-revoked-locally", "completed", "cancelled"}};
    return table;
}

const EnumTexts<RotationStepState, 4>& rotationStepStateTexts() {
    static const EnumTexts<RotationStepState, 4> table{
        {"pending", "delivered", "verified", "failed"}};
    return table;
}

// Accepts whole numbers only: a JSON 3.0 or "3" skips the block and reaches the failure at the
// end, as does a number that names no field.
CompositeCredentialField readCompositeField(const json& value, std::string_view key) {
    if (value.is_number_unsigned() || value.is_number_integer()) {
        std::int64_t number = readInteger(value, key);
        // The range is checked before the cast because narrowing to eight bits wraps: 257 would
        // become 1 and be taken for a valid field. Numbers from 0 to 255 that name no field are
        // turned away by the lookup that follows.
        if (number >= 0 && number <= 255) {
            if (auto field = compositeCredentialField(static_cast<std::uint8_t>(number))) {
                return *field;
            }
        }
    }
    fail("The key " + quoted(key) + " must hold a credential field number from 1 to 7.");
}

// Only a key that `find` does not deliver gives an absent field. A value that is there but wrong
// still fails the read, so a damaged field number is not mistaken for "no field".
std::optional<CompositeCredentialField> optionalCompositeField(const ObjectReader& reader,
                                                               std::string_view key) {
    const json* value = reader.find(key);
    return value ? std::optional(readCompositeField(*value, key)) : std::nullopt;
}

}  // namespace

const std::string& SecretStore::rawValue() const noexcept {
    return secretStoreTexts().text(value_);
}
// An unknown text gives an absent result here, for callers that want to test a text without
// handling an error.
std::optional<SecretStore> SecretStore::from(std::string_view rawValue) noexcept {
    if (auto value = secretStoreTexts().parse(rawValue)) {
        return SecretStore(*value);
    }
    return std::nullopt;
}
// The array's length is `caseCount`, so a store added to the type must be added here as well.
// Callers get a reference to one shared array that outlives them.
const std::array<SecretStore, SecretStore::caseCount>& SecretStore::allCases() noexcept {
    static const std::array<SecretStore, caseCount> cases = {
        cloudflareWorkerSecret, vercelEnvironmentVariable, githubActionsSecret};
    return cases;
}

const std::string& rawValue(DeliveryTarget target) noexcept {
    return deliveryTargetTexts().text(target);
}
std::optional<DeliveryTarget> deliveryTargetFromRawValue(std::string_view text) noexcept {
    return deliveryTargetTexts().parse(text);
}
const std::string& rawValue(DeployedCredentialStatus status) noexcept {
    return deployedCredentialStatusTexts().text(status);
}
std::optional<DeployedCredentialStatus> deployedCredentialStatusFromRawValue(
    std::string_view text) noexcept {
    return deployedCredentialStatusTexts().parse(text);
}
const std::string& rawValue(DeliveryDoor door) noexcept {
    return deliveryDoorTexts().text(door);
}
std::optional<DeliveryDoor> deliveryDoorFromRawValue(std::string_view text) noexcept {
    return deliveryDoorTexts().parse(text);
}
const std::string& rawValue(RotationValueOrigin origin) noexcept {
    return rotationValueOriginTexts().text(origin);
}
const std::string& rawValue(RotationState state) noexcept {
    return rotationStateTexts().text(state);
}
std::optional<RotationState> rotationStateFromRawValue(std::string_view text) noexcept {
    return rotationStateTexts().parse(text);
}
const std::string& rawValue(RotationStepState state) noexcept {
    return rotationStepStateTexts().text(state);
}

// The JSON library finds this pair of functions by argument type. The parameter `json` hides the
// alias of that name, which is why the signature spells out the library's type.
void to_json(nlohmann::json& json, SecretStore value) {
    json = value.rawValue();
}
// The target is assigned only after the read has succeeded, so a failed read leaves the caller's
// value as it was.
void from_json(const nlohmann::json& json, SecretStore& value) {
    value = readEnum(json, "", secretStoreTexts());
}
// Without this overload the library would write a plain enumeration as its number. With it, a
// target is stored as text such as "preview". The same holds for the enumerations below.
void to_json(nlohmann::json& json, DeliveryTarget value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DeliveryTarget& value) {
    value = readEnum(json, "", deliveryTargetTexts());
}
void to_json(nlohmann::json& json, DeployedCredentialStatus value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DeployedCredentialStatus& value) {
    value = readEnum(json, "", deployedCredentialStatusTexts());
}
void to_json(nlohmann::json& json, DeliveryDoor value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DeliveryDoor& value) {
    value = readEnum(json, "", deliveryDoorTexts());
}
void to_json(nlohmann::json& json, RotationValueOrigin value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, RotationValueOrigin& value) {
    value = readEnum(json, "", rotationValueOriginTexts());
}
void to_json(nlohmann::json& json, RotationState value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, RotationState& value) {
    value = readEnum(json, "", rotationStateTexts());
}
void to_json(nlohmann::json& json, RotationStepState value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, RotationStepState& value) {
    value = readEnum(json, "", rotationStepStateTexts());
}

json DeliveryDestination::toJSON() const {
    // Every element is a pair that starts with a string, which is how the library knows to build
    // an object. One element of another shape would turn the whole value into an array.
    json object = {{"store", store.rawValue()},
                   {"name", name},
                   {"scopeID", scopeID},
                   {"scopeLabel", scopeLabel}};
    // An absent target leaves the key out rather than writing null, and `fromJSON` looks the key
    // up as optional, so absence survives a round trip.
    if (target) {
        object["target"] = rawValue(*target);
    }
    return object;
}

DeliveryDestination DeliveryDestination::fromJSON(const json& object) {
    ObjectReader reader(object, "A delivery destination");
    DeliveryDestination destination;
    destination.store = readEnum(reader.require("store"), "store", secretStoreTexts());
    destination.name = reader.text("name");
    if (const json* value = reader.find("target")) {
        destination.target = readEnum(*value, "target", deliveryTargetTexts());
    }
    destination.scopeID = reader.text("scopeID");
    destination.scopeLabel = reader.text("scopeLabel");
    return destination;
}

json DeployedCredential::toJSON() const {
    // These keys are written for every row, and the reader demands each of them. Moving a field
    // between this list and the optional ones below has to be done in `fromJSON` too, or rows
    // written by one side will not read on the other.
    json object = {{"id", uuidJSON(id)},
                   {"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"bindingID", uuidJSON(bindingID)},
                   {"connectionID", uuidJSON(connectionID)},
                   {"sourceVaultItemID", uuidJSON(sourceVaultItemID)},
                   {"fingerprint", fingerprint},
                   {"provider", provider.rawValue()},
                   {"destination", destination.toJSON()},
                   {"operation", operation},
                   {"deliveredAt", dateJSON(deliveredAt)},
                   {"status", rawValue(status)}};
    // Stored as a number, unlike the other enumerated values, because `readCompositeField` accepts
    // nothing but a whole number.
    if (sourceField) {
        object["sourceField"] = storedValue(*sourceField);
    }
    putOptionalText(object, "principal", principal);
    putOptionalText(object, "providerResourceID", providerResourceID);
    putOptionalDate(object, "lastVerifiedAt", lastVerifiedAt);
    putOptionalDate(object, "expiresAt", expiresAt);
    putOptionalDate(object, "supersededAt", supersededAt);
    putOptionalDate(object, "revokedAt", revokedAt);
    putOptionalUUID(object, "rotationID", rotationID);
    if (requestedBy) {
        object["requestedBy"] = rawValue(*requestedBy);
    }
    putOptionalUUID(object, "requestingClientID", requestingClientID);
    return object;
}

// Fills a local row and returns it only when every field has been read, so a failure part way
// never yields a half-filled record.
DeployedCredential DeployedCredential::fromJSON(const json& object) {
    ObjectReader reader(object, "A deployed credential");
    DeployedCredential row;
    row.id = reader.uuid("id");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    row.bindingID = reader.uuid("bindingID");
    row.connectionID = reader.uuid("connectionID");
    row.sourceVaultItemID = reader.uuid("sourceVaultItemID");
    row.sourceField = optionalCompositeField(reader, "sourceField");
    row.fingerprint = reader.text("fingerprint");
    row.provider = readProvider(reader.require("provider"), "provider");
    row.principal = reader.optionalText("principal");
    // The nested reader knows only its own keys, such as "name", so the outer key is passed to
    // `within` around the whole nested read.
    row.destination = within("destination", [&] {
        return DeliveryDestination::fromJSON(reader.require("destination"));
    });
    row.operation = reader.text("operation");
    row.providerResourceID = reader.optionalText("providerResourceID");
    row.deliveredAt = reader.date("deliveredAt");
    row.lastVerifiedAt = reader.optionalDate("lastVerifiedAt");
    row.expiresAt = reader.optionalDate("expiresAt");
    // Status and dates are read independently. A row with status "revoked" and no `revokedAt`
    // still reads, so code that needs the date must check for it.
    row.status = readEnum(reader.require("status"), "status", deployedCredentialStatusTexts());
    row.supersededAt = reader.optionalDate("supersededAt");
    row.revokedAt = reader.optionalDate("revokedAt");
    row.rotationID = reader.optionalUUID("rotationID");
    if (const json* value = reader.find("requestedBy")) {
        row.requestedBy = readEnum(*value, "requestedBy", deliveryDoorTexts());
    }
    row.requestingClientID = reader.optionalUUID("requestingClientID");
    return row;
}

// `failure` is written whenever it is set, whatever the step's state, so the text alone does not
// say that the step is in the failed state now.
json RotationStep::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"ledgerRowID", uuidJSON(ledgerRowID)},
                   {"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"environmentName", environmentName},
                   {"bindingID", uuidJSON(bindingID)},
                   {"destination", destination.toJSON()},
                   {"state", rawValue(state)},
                   {"attempts", attempts}};
    if (sourceField) {
        object["sourceField"] = storedValue(*sourceField);
    }
    putOptionalDate(object, "deliveredAt", deliveredAt);
    putOptionalDate(object, "verifiedAt", verifiedAt);
    putOptionalText(object, "failure", failure);
    return object;
}

RotationStep RotationStep::fromJSON(const json& object) {
    ObjectReader reader(object, "A rotation step");
    RotationStep step;
    step.id = reader.uuid("id");
    step.ledgerRowID = reader.uuid("ledgerRowID");
    step.projectID = reader.uuid("projectID");
    step.environmentID = reader.uuid("environmentID");
    step.environmentName = reader.text("environmentName");
    step.bindingID = reader.uuid("bindingID");
    step.destination = within("destination", [&] {
        return DeliveryDestination::fromJSON(reader.require("destination"));
    });
    step.sourceField = optionalCompositeField(reader, "sourceField");
    step.state = readEnum(reader.require("state"), "state", rotationStepStateTexts());
    step.deliveredAt = reader.optionalDate("deliveredAt");
    step.verifiedAt = reader.optionalDate("verifiedAt");
    step.failure = reader.optionalText("failure");
    // Required even for a step that was never tried: the writer always stores the count, so zero
    // is written as 0 and not left out.
    step.attempts = readInteger(reader.require("attempts"), "attempts");
    return step;
}

json CredentialRotation::toJSON() const {
    // Inside this member function `label` means the rotation's own text, not the free functions of
    // that name that describe origins and states.
    json object = {{"id", uuidJSON(id)},
                   {"oldVaultItemID", uuidJSON(oldVaultItemID)},
                   {"oldFingerprint", oldFingerprint},
                   {"newVaultItemID", uuidJSON(newVaultItemID)},
                   {"newFingerprint", newFingerprint},
                   {"origin", rawValue(origin)},
                   {"provider", provider.rawValue()},
                   {"label", label},
                   {"startedAt", dateJSON(startedAt)},
                   {"steps", rowsJSON(steps)},
                   {"state", rawValue(state)}};
    putOptionalDate(object, "oldRevokedAt", oldRevokedAt);
    putOptionalDate(object, "completedAt", completedAt);
    putOptionalDate(object, "cancelledAt", cancelledAt);
    putOptionalText(object, "lastFailure", lastFailure);
    return object;
}

CredentialRotation CredentialRotation::fromJSON(const json& object) {
    ObjectReader reader(object, "A credential rotation");
    CredentialRotation rotation;
    rotation.id = reader.uuid("id");
    rotation.oldVaultItemID = reader.uuid("oldVaultItemID");
    rotation.oldFingerprint = reader.text("oldFingerprint");
    rotation.newVaultItemID = reader.uuid("newVaultItemID");
    rotation.newFingerprint = reader.text("newFingerprint");
    rotation.origin = readEnum(reader.require("origin"), "origin", rotationValueOriginTexts());
    rotation.provider = readProvider(reader.require("provider"), "provider");
    rotation.label = reader.text("label");
    rotation.startedAt = reader.date("startedAt");
    // The list must be present and must be an array, but it may be empty. A rotation without steps
    // therefore reads, though `RotationMachine::mayRevokeOldCredential` requires at least one step
    // before the old credential can go.
    const json& steps = reader.require("steps");
    if (!steps.is_array()) {
        fail("The key \"steps\" must hold a list.");
    }
    rotation.steps = readStrictList<RotationStep>(&steps, "steps", RotationStep::fromJSON);
    // Taken as stored and not worked out from the steps just read. A rotation marked "delivered"
    // with a pending step comes back exactly so; repairing states is left to
    // `CredentialRotationStore::normalize`.
    rotation.state = readEnum(reader.require("state"), "state", rotationStateTexts());
    rotation.oldRevokedAt = reader.optionalDate("oldRevokedAt");
    rotation.completedAt = reader.optionalDate("completedAt");
    rotation.cancelledAt = reader.optionalDate("cancelledAt");
    rotation.lastFailure = reader.optionalText("lastFailure");
    return rotation;
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const CredentialRotation&, const CredentialRotation&) = default;

}  // namespace quorvane
