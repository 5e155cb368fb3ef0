/*
 * Turns provisioning rows into JSON objects and back, strictly on the way in: a missing required
 * key or an unknown wire name fails the whole row instead of being defaulted. Each fromJSON reads
 * its keys through an ObjectReader and passes enumerated values to the small read helpers, while
 * each toJSON writes the same key names, so both sides must change together. A pending row nests
 * its Resolution, whose own pair of functions encodes the case as the name of a single member.
 */
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// A value that is not a string and a string that names no capability end in the same failure. The
// type test must come first, because get_ref throws the JSON library's own type error on a
// non-string. The function relies on fail not returning, as no return statement follows it.
ProvisioningCapability readCapability(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto capability = ProvisioningCapability::from(value.get_ref<const std::string&>())) {
            return *capability;
        }
    }
    fail("The key " + quoted(key) + " must name a provisioning capability by its wire name.");
}

ProviderResourceKind readResourceKind(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto kind = ProviderResourceKind::from(value.get_ref<const std::string&>())) {
            return *kind;
        }
    }
    fail("The key " + quoted(key) + " must name a provider resource kind by its wire name.");
}

// Goes through pendingProvisioningStepFromRawValue, so the accepted texts are exactly those
// rawValue writes.
PendingProvisioning::Step readStep(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto step = pendingProvisioningStepFromRawValue(value.get_ref<const std::string&>())) {
            return *step;
        }
    }
    fail("The key " + quoted(key) + " must name a provisioning step.");
}

// One bad element fails the whole list. An empty array is valid and is what a creation request
// stores; order and repeated identifiers are kept as read.
std::vector<UUID> readUUIDList(const json& value, std::string_view key) {
    if (!value.is_array()) {
        fail("The key " + quoted(key) + " must hold a list of identifiers.");
    }
    std::vector<UUID> ids;
    ids.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The index becomes part of the context passed to within, since key alone would not tell
        // which element was at fault.
        ids.push_back(within(indexed(key, i), [&] { return readUUID(value[i], key); }));
    }
    return ids;
}

}  // namespace

// The strings are static so that the returned reference stays valid. Whatever is not
// resourceSelection is written as creationAuthorization, so a new step needs its own branch here
// as well as in the parser below.
const std::string& rawValue(PendingProvisioning::Step step) noexcept {
    static const std::string selection = "resourceSelection";
    static const std::string creation = "creationAuthorization";
    return step == PendingProvisioning::Step::resourceSelection ? selection : creation;
}

// The inverse of rawValue: an exact, case-sensitive match, with nullopt for other text, which
// readStep turns into a failure.
std::optional<PendingProvisioning::Step> pendingProvisioningStepFromRawValue(
    std::string_view text) noexcept {
    if (text == "resourceSelection") {
        return PendingProvisioning::Step::resourceSelection;
    }
    if (text == "creationAuthorization") {
        return PendingProvisioning::Step::creationAuthorization;
    }
    return std::nullopt;
}

json ProvisionedResource::toJSON() const {
    // The JSON library makes this an object because every element is a pair that starts with a
    // string; an element of another shape would turn the whole list into an array.
    json object = {
        {"id", uuidJSON(id)},
        {"provider", provider.rawValue()},
        {"kind", kind.rawValue()},
        {"providerResourceID", providerResourceID},
        {"vaultItemID", uuidJSON(vaultItemID)},
        {"connectionID", uuidJSON(connectionID)},
        {"projectID", uuidJSON(projectID)},
        {"environmentID", uuidJSON(environmentID)},
        {"bindingID", uuidJSON(bindingID)},
        {"capability", capability.rawValue()},
        {"templateID", templateID},
        {"createdAt", dateJSON(createdAt)},
    };
    // The stamps are added after the literal because an absent one must leave no key behind.
    putOptionalDate(object, "expiresAt", expiresAt);
    putOptionalDate(object, "revokedAt", revokedAt);
    putOptionalDate(object, "revocationFailedAt", revocationFailedAt);
    putOptionalDate(object, "valueSweptAt", valueSweptAt);
    return object;
}

// Keys are read in sequence and the first bad one ends the read, so a partly filled row never
// reaches the caller.
ProvisionedResource ProvisionedResource::fromJSON(const json& object) {
    ObjectReader reader(object, "A provisioned resource");
    ProvisionedResource row;
    row.id = reader.uuid("id");
    row.provider = readProvider(reader.require("provider"), "provider");
    row.kind = readResourceKind(reader.require("kind"), "kind");
    row.providerResourceID = reader.text("providerResourceID");
    row.vaultItemID = reader.uuid("vaultItemID");
    row.connectionID = reader.uuid("connectionID");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    row.bindingID = reader.uuid("bindingID");
    row.capability = readCapability(reader.require("capability"), "capability");
    row.templateID = reader.text("templateID");
    row.createdAt = reader.date("createdAt");
    row.expiresAt = reader.optionalDate("expiresAt");
    row.revokedAt = reader.optionalDate("revokedAt");
    row.revocationFailedAt = reader.optionalDate("revocationFailedAt");
    row.valueSweptAt = reader.optionalDate("valueSweptAt");
    return row;
}

// Sets the kind and the identifier together; toJSON dereferences bindingID_ on the strength of
// that pairing.
PendingProvisioning::Resolution PendingProvisioning::Resolution::bound(UUID bindingID) {
    Resolution resolution;
    resolution.kind_ = Kind::bound;
    resolution.bindingID_ = bindingID;
    return resolution;
}

// The default state is already a denial without values, so nothing needs setting.
PendingProvisioning::Resolution PendingProvisioning::Resolution::denied() {
    return Resolution();
}

PendingProvisioning::Resolution PendingProvisioning::Resolution::failed(std::string message) {
    Resolution resolution;
    resolution.kind_ = Kind::failed;
    resolution.message_ = std::move(message);
    return resolution;
}

// The dereferences hold because the fields are private and only bound and failed set those kinds,
// each with its value.
json PendingProvisioning::Resolution::toJSON() const {
    switch (kind_) {
        case Kind::bound:
            // The doubled inner braces matter: they make an object with one member, where single
            // braces would make a two-element array.
            return {{"bound", {{"bindingID", uuidJSON(*bindingID_)}}}};
        case Kind::failed:
            return {{"failed", {{"message", *message_}}}};
        case Kind::denied:
            break;
    }
    // Denied carries no values but still holds an object, so all three cases share the shape that
    // fromJSON opens with an ObjectReader.
    return {{"denied", json::object()}};
}

PendingProvisioning::Resolution PendingProvisioning::Resolution::fromJSON(const json& object) {
    // Tested separately for the sake of the message: contains is false on a non-object, which
    // would otherwise be reported as a wrong number of cases.
    if (!object.is_object()) {
        fail("A provisioning resolution must be a JSON object.");
    }
    const char* const names[] = {"bound", "denied", "failed"};
    // Only the three case names are counted. An empty object gives 0 and fails, "bound" beside
    // "denied" gives 2 and fails, and "denied" beside an unrelated member gives 1 and is read.
    int present = 0;
    for (const char* name : names) {
        present += object.contains(name) ? 1 : 0;
    }
    if (present != 1) {
        fail(
            "A provisioning resolution must hold exactly one of \"bound\", \"denied\" and "
            "\"failed\".");
    }
    // The contains test also protects the lookup: operator[] on a const JSON object requires the
    // key to exist.
    if (object.contains("bound")) {
        return within("bound", [&] {
            ObjectReader reader(object["bound"], "A bound resolution");
            return bound(reader.uuid("bindingID"));
        });
    }
    if (object.contains("failed")) {
        return within("failed", [&] {
            ObjectReader reader(object["failed"], "A failed resolution");
            return failed(reader.text("message"));
        });
    }
    // With exactly one name present and the other two ruled out, "denied" must exist here.
    return within("denied", [&] {
        ObjectReader reader(object["denied"], "A denied resolution");
        return denied();
    });
}

// Inside the initializers the bare names mean the parameters, not the members they share a name
// with. A row created at 0 without an expiry therefore gets 0 + 900 seconds. A given expiry is
// taken as it is, with no comparison against createdAt.
PendingProvisioning::PendingProvisioning(UUID id, UUID projectID, UUID environmentID,
                                         Provider provider, ProvisioningCapability capability,
                                         UUID connectionID, Step step,
                                         std::vector<UUID> choiceVaultItemIDs, Date createdAt,
                                         std::optional<Date> expiresAt,
                                         std::optional<Resolution> resolution)
    : id(id),
      projectID(projectID),
      environmentID(environmentID),
      provider(provider),
      capability(capability),
      connectionID(connectionID),
      step(step),
      choiceVaultItemIDs(std::move(choiceVaultItemIDs)),
      createdAt(createdAt),
      expiresAt(expiresAt.value_or(createdAt + lifetime)),
      resolution(std::move(resolution)) {}

json PendingProvisioning::toJSON() const {
    // Starts as an explicit array so that an empty list is written as []; a default JSON value is
    // null, which readUUIDList refuses.
    json choices = json::array();
    for (const auto& choice : choiceVaultItemIDs) {
        choices.push_back(uuidJSON(choice));
    }
    json object = {
        {"id", uuidJSON(id)},
        {"projectID", uuidJSON(projectID)},
        {"environmentID", uuidJSON(environmentID)},
        {"provider", provider.rawValue()},
        {"capability", capability.rawValue()},
        {"connectionID", uuidJSON(connectionID)},
        {"step", rawValue(step)},
        {"choiceVaultItemIDs", choices},
        {"createdAt", dateJSON(createdAt)},
        {"expiresAt", dateJSON(expiresAt)},
    };
    // The missing key is how an unanswered request is stored.
    if (resolution) {
        object["resolution"] = resolution->toJSON();
    }
    return object;
}

// The stored expiry is required and used unchanged, so altering the lifetime constant affects new
// rows only, not those already written.
PendingProvisioning PendingProvisioning::fromJSON(const json& object) {
    ObjectReader reader(object, "A pending provisioning");
    PendingProvisioning row;
    row.id = reader.uuid("id");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    row.provider = readProvider(reader.require("provider"), "provider");
    row.capability = readCapability(reader.require("capability"), "capability");
    row.connectionID = reader.uuid("connectionID");
    row.step = readStep(reader.require("step"), "step");
    row.choiceVaultItemIDs =
        readUUIDList(reader.require("choiceVaultItemIDs"), "choiceVaultItemIDs");
    row.createdAt = reader.date("createdAt");
    row.expiresAt = reader.date("expiresAt");
    // A resolution that is present but malformed fails the row; it is not treated as unanswered.
    if (const json* value = reader.find("resolution")) {
        row.resolution = within("resolution", [&] { return Resolution::fromJSON(*value); });
    }
    return row;
}

// --- Resource mutation key rows ----------------------------------------------

json ResourceMutationKey::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"key", key},
                   {"bindingID", uuidJSON(bindingID)},
                   {"operation", operation},
                   {"requestDigest", requestDigest},
                   {"at", dateJSON(at)},
                   {"effect", effect}};
    putOptionalText(object, "resourceID", resourceID);
    return object;
}

// Texts are taken as stored: the length and alphabet of the key are not checked again here. The
// effect must come back unaltered, because isUnresolved compares it with the sentinel sentence
// character for character.
ResourceMutationKey ResourceMutationKey::fromJSON(const json& object) {
    ObjectReader reader(object, "A resource mutation key");
    ResourceMutationKey row;
    row.id = reader.uuid("id");
    row.key = reader.text("key");
    row.bindingID = reader.uuid("bindingID");
    row.operation = reader.text("operation");
    row.requestDigest = reader.text("requestDigest");
    row.at = reader.date("at");
    row.resourceID = reader.optionalText("resourceID");
    row.effect = reader.text("effect");
    return row;
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const ProvisionedResource&, const ProvisionedResource&) = default;
// The choices compare in order, so the same items offered in another order make two rows unequal.
bool operator==(const PendingProvisioning&, const PendingProvisioning&) = default;
// Compares the whole row, including id and claim time, so two claims of the same key for the same
// request can still differ.
bool operator==(const ResourceMutationKey&, const ResourceMutationKey&) = default;

}  // namespace quorvane
