/*
 * Builds the answer for each state a provisioning call can end in, and carries answers to and from
 * JSON. The factories share one path: frame or rowFrame sets the status, codes and identifiers,
 * then the factory adds its lists, ids and next-step sentence. An answer takes its identity from
 * what it speaks of: the request while there is no row, the pending row once there is one, the
 * binding when it is bound. The readers mirror the writers key by key, so a written outcome can be
 * read back. Matches and outcomes are also hashed through their JSON. The one piece of shared
 * state is the status table, which is constant once built.
 */
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using recordjson::EnumTexts;

// The wire code of each status. A text is tied to its status by position alone, so the list must
// keep the order of allProvisioningStatuses: "denied" is ninth here and ninth there. A status
// inserted in one place and not the other would shift the codes after it.
const EnumTexts<ProvisioningStatus, allProvisioningStatuses.size()>& statusTexts() {
    static const EnumTexts<ProvisioningStatus, allProvisioningStatuses.size()> texts{{
        "bound",
        "connection_required",
        "resource_selection_required",
        "creation_authorization_required",
        "provider_unsupported",
        "capability_unsupported",
        "request_invalid",
        "pending",
        "denied",
        "expired",
        "failed",
    }};
    // The table is a function-local static, so it is built once on first use and references to its
    // texts stay valid afterwards; rawValue relies on that when it returns one.
    return texts;
}

// Starts from json::array() because a default json value is null: an environment list with no
// entries must come out as [], which requireList accepts, and not as null, which it refuses.
json uuidListJSON(const std::vector<UUID>& ids) {
    json array = json::array();
    for (const auto& id : ids) {
        array.push_back(id.toString());
    }
    return array;
}

// Works for any row type with a toJSON method; here those are the choices and the inventory
// matches. As in uuidListJSON, no rows give [] and not null.
template <typename Row>
json outcomeRowsJSON(const std::vector<Row>& rows) {
    json array = json::array();
    for (const auto& row : rows) {
        array.push_back(row.toJSON());
    }
    return array;
}

// Returns the list under the key, or fails with a message naming the key when the value is null, a
// text, an object or anything else but an array. An empty array passes. The list is handed back by
// reference, so use it only while the object behind the fields is alive.
const json& requireList(const recordjson::ObjectFields& fields, std::string_view key) {
    const json& value = fields.require(key);
    if (!value.is_array()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold a list.");
    }
    return value;
}

// Reads a list item by item, keeping its order. The element type is whatever the reader returns,
// so a reader must return by value: readUUIDItem gives a vector of UUID, readTextItem one of
// strings.
template <typename Read>
auto readList(const recordjson::ObjectFields& fields, std::string_view key, Read&& read) {
    const json& value = requireList(fields, key);
    std::vector<decltype(read(value, key))> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Each item is read under its own path, counted from zero, so trouble in the third
        // operation is placed at "operations[2]" and not just somewhere in the list.
        items.push_back(recordjson::within(std::string(key) + "[" + std::to_string(i) + "]",
                                           [&] { return read(value[i], key); }));
    }
    return items;
}

// Gives readText the two-argument shape that readList calls its reader with.
std::string readTextItem(const json& value, std::string_view key) {
    return recordjson::readText(value, key);
}

UUID readUUIDItem(const json& value, std::string_view key) {
    return recordjson::readUUID(value, key);
}

// The outcome's frame: the status, the provider and capability texts, and the project
// environment it speaks of.
ProvisioningOutcome frame(ProvisioningStatus status, std::string provider, std::string capability,
                          const UUID& projectID, const UUID& environmentID) {
    // Everything not set below keeps its default: no binding or provisioning identifier, empty
    // lists, empty next step. A factory therefore adds only what its state carries.
    ProvisioningOutcome outcome;
    outcome.status = status;
    outcome.provider = std::move(provider);
    outcome.capability = std::move(capability);
    outcome.projectID = projectID;
    outcome.environmentID = environmentID;
    return outcome;
}

// The frame for answers about an existing row. Codes and identifiers come from the row itself, so
// these factories need no request.
ProvisioningOutcome rowFrame(ProvisioningStatus status, const PendingProvisioning& row) {
    return frame(status, row.provider.rawValue(), row.capability.rawValue(), row.projectID,
                 row.environmentID);
}

}  // namespace

// --- Requests --------------------------------------------------------------------------

bool ProvisioningRequest::isWellFormedCode(std::string_view text) noexcept {
    // The empty text is refused first, since all_of is true for an empty range. 64 bytes pass and
    // 65 do not. The ranges are spelled out instead of using the locale-dependent character
    // functions, so "A", a space or a byte of a multi-byte character fails.
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    });
}

// --- Statuses --------------------------------------------------------------------------

const std::string& rawValue(ProvisioningStatus status) noexcept {
    return statusTexts().text(status);
}

std::optional<ProvisioningStatus> provisioningStatusFromRawValue(std::string_view text) noexcept {
    return statusTexts().parse(text);
}

// nlohmann finds this function through the type's namespace. Without it the enum would be written
// as its number, which changes whenever a status is inserted.
void to_json(json& value, ProvisioningStatus status) {
    value = rawValue(status);
}

void from_json(const json& value, ProvisioningStatus& status) {
    // No field name is known at this point, so the key stays empty. ProvisioningOutcome::fromJSON
    // calls read directly to supply "status".
    status = statusTexts().read(value, {});
}

// Every step other than resourceSelection maps to creation authorization, so a newly added step
// would silently be reported that way until it gets its own case.
ProvisioningStatus status(PendingProvisioning::Step step) noexcept {
    return step == PendingProvisioning::Step::resourceSelection
               ? ProvisioningStatus::resourceSelectionRequired
               : ProvisioningStatus::creationAuthorizationRequired;
}

// --- Choices and inventory matches ---------------------------------------------------------

json ProvisioningResourceChoice::toJSON() const {
    // nlohmann turns a braced list into an object when each item is a pair that begins with a
    // string; the same form is used by the other writers below.
    return {{"id", id.toString()}, {"label", label}};
}

ProvisioningResourceChoice ProvisioningResourceChoice::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A provisioning choice");
    return {fields.uuid("id"), fields.text("label")};
}

json ProvisioningInventoryMatch::toJSON() const {
    json object = {{"id", id.toString()},
                   {"provider", provider},
                   {"kind", kind},
                   {"name", name},
                   {"providerResourceID", providerResourceID},
                   {"isStale", isStale},
                   {"boundEnvironmentIDs", uuidListJSON(boundEnvironmentIDs)},
                   {"detail", detail}};
    // An absent parent leaves no key at all, not a null, and fromJSON reads the missing key back
    // as absent.
    if (parent) {
        object["parent"] = *parent;
    }
    return object;
}

// Provider and kind stay plain texts here and are not matched against the vocabulary.
ProvisioningInventoryMatch ProvisioningInventoryMatch::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "An inventory match");
    ProvisioningInventoryMatch match;
    match.id = fields.uuid("id");
    match.provider = fields.text("provider");
    match.kind = fields.text("kind");
    match.name = fields.text("name");
    match.providerResourceID = fields.text("providerResourceID");
    match.parent = fields.optionalText("parent");
    match.isStale = fields.boolean("isStale");
    match.boundEnvironmentIDs = readList(fields, "boundEnvironmentIDs", readUUIDItem);
    match.detail = fields.text("detail");
    return match;
}

// --- Next steps ------------------------------------------------------------------------------

std::string ProvisioningOutcome::connectionRequiredNextStep(Provider provider) {
    return connectionRequiredNextStep(provider, false);
}

std::string ProvisioningOutcome::connectionRequiredNextStep(Provider provider,
                                                            bool waitingOnAPhone) {
    const std::string& title = provider.title();
    if (waitingOnAPhone) {
        return title +
               " is waiting for you on your computer or phone: approve it on your phone, or open "
               "Services in Quorvane, connect a scoped " +
               title + " API token and press Verify. Then call quorvane_provision again.";
    }
    return "Open Services in Quorvane, connect a scoped " + title +
           " API token, and press Verify. Then call quorvane_provision again.";
}

// --- Outcomes ----------------------------------------------------------------------------------

ProvisioningOutcome ProvisioningOutcome::providerUnsupported(const ProvisioningRequest& request) {
    // No known provider matched, so both codes are echoed as the caller sent them.
    ProvisioningOutcome outcome =
        frame(ProvisioningStatus::providerUnsupported, request.provider, request.capability,
              request.projectID, request.environmentID);
    std::vector<std::string> titles;
    for (Provider provider : ProvisioningSupport::providers()) {
        if (ProvisioningSupport::isSupported(provider)) {
            outcome.supported.push_back(provider.rawValue());
            titles.push_back(provider.title());
        }
    }
    // Codes and titles are sorted separately, so an index in one list need not point at the same
    // provider in the other. Codes go to the supported field, titles into the sentence.
    std::sort(outcome.supported.begin(), outcome.supported.end());
    std::sort(titles.begin(), titles.end());
    outcome.nextStep = "Quorvane can provision for " + platform::text::joined(titles, ", ") +
                       " today. Request another provider from the Account page on the website.";
    return outcome;
}

ProvisioningOutcome ProvisioningOutcome::capabilityUnsupported(const ProvisioningRequest& request,
                                                               Provider provider) {
    // The provider was matched and is written from its own code; the capability was not, so the
    // caller's text is echoed.
    ProvisioningOutcome outcome =
        frame(ProvisioningStatus::capabilityUnsupported, provider.rawValue(), request.capability,
              request.projectID, request.environmentID);
    for (ProvisioningCapability capability : ProvisioningCapability::supported(provider)) {
        outcome.supported.push_back(capability.rawValue());
    }
    // Sorted here because the supported field promises ascending order whatever order the
    // capabilities are listed in.
    std::sort(outcome.supported.begin(), outcome.supported.end());
    outcome.nextStep = capabilityUnsupportedNextStep;
    return outcome;
}

ProvisioningOutcome ProvisioningOutcome::requestInvalid(const ProvisioningRequest& request,
                                                        Provider provider,
                                                        ProvisioningCapability capability,
                                                        std::string publicErrorText) {
    ProvisioningOutcome outcome =
        frame(ProvisioningStatus::requestInvalid, provider.rawValue(), capability.rawValue(),
              request.projectID, request.environmentID);
    // The text becomes the next step unchanged. Nothing here redacts it, so the caller must pass
    // text that is already fit for an agent.
    outcome.nextStep = std::move(publicErrorText);
    return outcome;
}

ProvisioningOutcome ProvisioningOutcome::bound(const Binding& binding, Provider provider,
                                               ProvisioningCapability capability) {
    // Project and environment come from the binding. The provisioning identifier stays absent
    // because the conversation is over: the agent goes on with the binding identifier.
    ProvisioningOutcome outcome =
        frame(ProvisioningStatus::bound, provider.rawValue(), capability.rawValue(),
              binding.projectID, binding.environmentID);
    outcome.bindingID = binding.id;
    outcome.operations = ascendingWireNames(binding.allowedOperations);
    outcome.nextStep = boundNextStep;
    return outcome;
}

ProvisioningOutcome ProvisioningOutcome::connectionRequired(const ProvisioningRequest& request,
                                                            Provider provider,
                                                            ProvisioningCapability capability) {
    ProvisioningOutcome outcome =
        frame(ProvisioningStatus::connectionRequired, provider.rawValue(), capability.rawValue(),
              request.projectID, request.environmentID);
    // No provisioning identifier is set, so the agent's next call is again a first call.
    outcome.nextStep = connectionRequiredNextStep(provider);
    return outcome;
}

ProvisioningOutcome ProvisioningOutcome::creationAuthorizationRequired(
    const PendingProvisioning& row, std::vector<ProvisioningResourceChoice> choices,
    std::vector<ProvisioningInventoryMatch> inventoryMatches) {
    ProvisioningOutcome outcome = rowFrame(ProvisioningStatus::creationAuthorizationRequired, row);
    outcome.provisioningID = row.id;
    // Both lists are moved into the outcome, so the code below must read outcome.inventoryMatches
    // and not the emptied parameter.
    outcome.choices = std::move(choices);
    outcome.inventoryMatches = std::move(inventoryMatches);
    const std::string& title = row.provider.title();
    outcome.nextStep = "Quorvane is asking the owner to authorize creating a new scoped " + title +
                       " " +
                       ProviderResourceKind(ProviderResourceKind::cloudflareAPIToken).title() +
                       " for this project and environment. Call quorvane_provision again with "
                       "this provisioning_id to learn the result.";
    // The extra sentence appears only when something matches. Two matches named "a" and "b" give
    // "2 cached <title> resources already match" followed by "a, b"; a single one gives "1 cached
    // <title> resource already matches".
    if (!outcome.inventoryMatches.empty()) {
        std::vector<std::string> names;
        for (const auto& match : outcome.inventoryMatches) {
            names.push_back(match.name);
        }
        outcome.nextStep += " Before that: " + std::to_string(names.size()) + " cached " + title +
                            (names.size() == 1 ? " resource already matches"
                                               : " resources already match") +
                            " this request \u2014 " +
                            platform::text::joined(names, ", ") +
                            ". Ask the owner whether they would rather bind one of those than "
                            "create a new resource.";
    }
    return outcome;
}

ProvisioningOutcome ProvisioningOutcome::resourceSelectionRequired(
    const PendingProvisioning& row, std::vector<ProvisioningResourceChoice> choices) {
    ProvisioningOutcome outcome = rowFrame(ProvisioningStatus::resourceSelectionRequired, row);
    outcome.provisioningID = row.id;
    // Moved before the sentence is built, which is why the count is taken from outcome.choices.
    // One choice reads "1 existing <title> resource"; zero or several take the plural.
    outcome.choices = std::move(choices);
    outcome.nextStep = "Quorvane is showing the owner a picker of " +
                       std::to_string(outcome.choices.size()) + " existing " +
                       row.provider.title() +
                       (outcome.choices.size() == 1 ? " resource" : " resources") +
                       " for this environment. Call quorvane_provision again with "
                       "this provisioning_id to learn what they chose.";
    return outcome;
}

// Leaves the provisioning identifier out, so the answer gives the agent nothing to keep polling
// with.
ProvisioningOutcome ProvisioningOutcome::expired(const PendingProvisioning& row) {
    ProvisioningOutcome outcome = rowFrame(ProvisioningStatus::expired, row);
    outcome.nextStep = expiredNextStep;
    return outcome;
}

// Shares the status of expired, so only the next step tells the two apart. It is filled from the
// request alone: when the identifier names a row of another project, nothing about that row shows
// in the answer.
ProvisioningOutcome ProvisioningOutcome::unknownProvisioning(const ProvisioningRequest& request,
                                                             Provider provider,
                                                             ProvisioningCapability capability) {
    ProvisioningOutcome outcome =
        frame(ProvisioningStatus::expired, provider.rawValue(), capability.rawValue(),
              request.projectID, request.environmentID);
    outcome.nextStep = unknownProvisioningNextStep;
    return outcome;
}

ProvisioningOutcome ProvisioningOutcome::denied(const PendingProvisioning& row) {
    ProvisioningOutcome outcome = rowFrame(ProvisioningStatus::denied, row);
    outcome.nextStep = deniedNextStep;
    return outcome;
}

ProvisioningOutcome ProvisioningOutcome::failed(const PendingProvisioning& row,
                                                std::string safeMessage) {
    ProvisioningOutcome outcome = rowFrame(ProvisioningStatus::failed, row);
    outcome.nextStep = std::move(safeMessage);
    return outcome;
}

// Reported as failed, like a stored failure, but with a fixed sentence. The identifier of the
// missing binding is not included.
ProvisioningOutcome ProvisioningOutcome::bindingGone(const PendingProvisioning& row) {
    ProvisioningOutcome outcome = rowFrame(ProvisioningStatus::failed, row);
    outcome.nextStep = bindingGoneNextStep;
    return outcome;
}

// --- JSON ----------------------------------------------------------------------------------

json ProvisioningOutcome::toJSON() const {
    // The lists are written even when empty because fromJSON requires their keys; the identifiers
    // may be left out because it reads them as optional. A new field has to be added to both
    // methods.
    json object = {{"status", rawValue(status)},
                   {"provider", provider},
                   {"capability", capability},
                   {"operations", operations},
                   {"choices", outcomeRowsJSON(choices)},
                   {"supported", supported},
                   {"inventoryMatches", outcomeRowsJSON(inventoryMatches)},
                   {"nextStep", nextStep}};
    if (projectID) {
        object["projectID"] = projectID->toString();
    }
    if (environmentID) {
        object["environmentID"] = environmentID->toString();
    }
    if (bindingID) {
        object["bindingID"] = bindingID->toString();
    }
    if (provisioningID) {
        object["provisioningID"] = provisioningID->toString();
    }
    return object;
}

ProvisioningOutcome ProvisioningOutcome::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A provisioning outcome");
    ProvisioningOutcome outcome;
    outcome.status = recordjson::within(
        "status", [&] { return statusTexts().read(fields.require("status"), "status"); });
    outcome.provider = fields.text("provider");
    outcome.capability = fields.text("capability");
    outcome.projectID = fields.optionalUUID("projectID");
    outcome.environmentID = fields.optionalUUID("environmentID");
    outcome.bindingID = fields.optionalUUID("bindingID");
    outcome.operations = readList(fields, "operations", readTextItem);
    outcome.provisioningID = fields.optionalUUID("provisioningID");
    // The list's key is dropped because each choice reads its own named fields.
    outcome.choices = readList(fields, "choices", [](const json& value, std::string_view) {
        return ProvisioningResourceChoice::fromJSON(value);
    });
    outcome.supported = readList(fields, "supported", readTextItem);
    outcome.inventoryMatches =
        readList(fields, "inventoryMatches", [](const json& value, std::string_view) {
            return ProvisioningInventoryMatch::fromJSON(value);
        });
    outcome.nextStep = fields.text("nextStep");
    return outcome;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ProvisioningRequest>::operator()(
    const quorvane::ProvisioningRequest& request) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<quorvane::UUID>{}(request.projectID);
    hashCombine(seed, std::hash<quorvane::UUID>{}(request.environmentID));
    hashCombine(seed, std::hash<std::string>{}(request.provider));
    hashCombine(seed, std::hash<std::string>{}(request.capability));
    // An absent identifier mixes in 0 and a present one its hash plus 1, so an identifier that
    // hashes to 0 contributes 1 and still differs from a first call. The unsigned sum may wrap to
    // 0, which costs only a collision, since equality compares the field itself.
    hashCombine(seed, request.provisioningID
                          ? std::hash<quorvane::UUID>{}(*request.provisioningID) + 1
                          : 0);
    return seed;
}

std::size_t std::hash<quorvane::ProvisioningResourceChoice>::operator()(
    const quorvane::ProvisioningResourceChoice& choice) const noexcept {
    std::size_t seed = std::hash<quorvane::UUID>{}(choice.id);
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(choice.label));
    return seed;
}

// Equal matches write equal JSON, so they hash alike as the defaulted equality requires. The price
// is building the whole object for each hash.
std::size_t std::hash<quorvane::ProvisioningInventoryMatch>::operator()(
    const quorvane::ProvisioningInventoryMatch& match) const noexcept {
    return std::hash<nlohmann::json>{}(match.toJSON());
}

std::size_t std::hash<quorvane::ProvisioningOutcome>::operator()(
    const quorvane::ProvisioningOutcome& outcome) const noexcept {
    // A field missing from toJSON would not count here: outcomes differing only in it would
    // collide, though equality would still separate them.
    return std::hash<nlohmann::json>{}(outcome.toJSON());
}
