/*
 * Keeps an audit list bounded, converts audit events to and from JSON, and maps audit decisions to
 * their stored texts. One table of texts serves both directions, so a decision written is read
 * back as the same one. The list that append extends and trims belongs to the caller; nothing here
 * stores it.
 */
#include "QuorvaneCore/metadata/AuditEvent.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// The texts stand in the order of the enumerators, since position is all that ties them together:
// runtimeDelivered has the value 7 and its text is entry 7 counting from 0. A decision added in
// the middle of the enum needs its text in the same place.
const EnumTexts<AuditDecision, 12>& auditDecisionTexts() {
    static const EnumTexts<AuditDecision, 12> table{
        {"pending", "approved", "denied", "blocked", "executed", "failed", "resultUnknown",
         "runtimeDelivered", "runtimeDenied", "humanRevealed", "humanCopied", "humanDenied"}};
    return table;
}

}  // namespace

const std::string& rawValue(AuditDecision decision) noexcept {
    return auditDecisionTexts().text(decision);
}

std::optional<AuditDecision> auditDecisionFromRawValue(std::string_view text) noexcept {
    return auditDecisionTexts().parse(text);
}

// Names the two open states, so a decision added later counts as terminal unless it is listed
// here.
bool isTerminal(AuditDecision decision) noexcept {
    return decision != AuditDecision::pending && decision != AuditDecision::approved;
}

// Without this overload the JSON library would store the enum as its number, which would shift
// whenever the enumerators are reordered.
void to_json(nlohmann::json& json, AuditDecision value) {
    json = rawValue(value);
}

void from_json(const nlohmann::json& json, AuditDecision& value) {
    value = readEnum(json, "", auditDecisionTexts());
}

// --- Audit events ------------------------------------------------------------

void AuditEvent::append(std::vector<AuditEvent>& audit, AuditEvent event) {
    audit.push_back(std::move(event));
    // With 500 rows the push makes 501 and one is erased; a list that arrives with 510 becomes 511
    // and loses 11. The check also keeps the unsigned subtraction from wrapping for shorter lists.
    if (audit.size() > maximumRows) {
        audit.erase(audit.begin(),
                    audit.begin() + static_cast<std::ptrdiff_t>(audit.size() - maximumRows));
    }
}

json AuditEvent::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"at", dateJSON(at)},
                   {"operation", operation},
                   {"decision", rawValue(decision)},
                   {"result", result}};
    putOptional(object, "projectID", projectID, uuidJSON);
    putOptional(object, "environmentID", environmentID, uuidJSON);
    putOptional(object, "connectionID", connectionID, uuidJSON);
    putOptionalText(object, "decidingDeviceID", decidingDeviceID);
    putOptionalText(object, "decidingDeviceName", decidingDeviceName);
    putOptional(object, "correlationID", correlationID, uuidJSON);
    return object;
}

AuditEvent AuditEvent::fromJSON(const json& object) {
    ObjectReader reader(object, "An audit event");
    AuditEvent event;
    event.id = reader.uuid("id");
    event.at = reader.date("at");
    event.projectID = reader.optionalUUID("projectID");
    event.environmentID = reader.optionalUUID("environmentID");
    event.connectionID = reader.optionalUUID("connectionID");
    event.operation = reader.text("operation");
    event.decision = readEnum(reader.require("decision"), "decision", auditDecisionTexts());
    event.result = reader.text("result");
    event.decidingDeviceID = reader.optionalText("decidingDeviceID");
    event.decidingDeviceName = reader.optionalText("decidingDeviceName");
    event.correlationID = reader.optionalUUID("correlationID");
    return event;
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const AuditEvent&, const AuditEvent&) = default;

}  // namespace quorvane
