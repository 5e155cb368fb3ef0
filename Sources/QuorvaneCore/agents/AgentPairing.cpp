/*
 * Converts the pairing records to JSON and back, and gives them a text form for diagnostics and a
 * hash. An outcome begins either from a PendingPairing, whose code it hands out, or from the
 * client name of a completed pairing; the sheet details are drawn from the same PendingPairing.
 * Decoding goes through required() and the recordjson readers. The stream operators print what
 * toJSON yields after replacing the codes, so a field added to toJSON also shows up in diagnostic
 * text.
 */
#include "QuorvaneCore/agents/AgentPairing.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

using recordjson::quoted;
using recordjson::readBool;
using recordjson::readDate;
using recordjson::readInteger;
using recordjson::readText;
using recordjson::requireObject;

// Written over a code by the stream operators; toJSON itself keeps the code, since fromJSON has to
// read it back.
constexpr std::string_view kRedacted = "redacted";

// The reference returned points into the object passed in, so that object must outlive its use. A
// key that is present passes whatever its value; checking the type is left to the reader called
// next.
const json& required(const json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw DecodingError("The key " + quoted(key) + " is missing.");
    }
    return *found;
}

// An absent text gives 0 and a present one its hash plus one, which keeps an absent code and an
// empty one apart.
std::size_t hashText(const std::optional<std::string>& text) {
    return text ? std::hash<std::string>{}(*text) + 1 : 0;
}

// Uses the raw tick count of the clock, so equal dates give equal hashes.
std::size_t hashDate(platform::Date date) {
    return std::hash<std::int64_t>{}(date.time_since_epoch().count());
}

// Built on first use and kept for the life of the process, because rawValue returns a reference to
// it.
const std::string& codeIssuedText() {
    static const std::string text = "code_issued";
    return text;
}

const std::string& pairedText() {
    static const std::string text = "paired";
    return text;
}

}  // namespace

// --- Request ------------------------------------------------------------------------

json AgentPairingRequest::toJSON() const {
    return {{"confirm", confirm}};
}

AgentPairingRequest AgentPairingRequest::fromJSON(const json& object) {
    // Comes before the key lookup, so that a value that is no object is reported as such and not
    // as a missing key.
    requireObject(object, "A pairing request");
    return {readBool(required(object, "confirm"), "confirm")};
}

// --- Outcome -------------------------------------------------------------------------

const std::string& rawValue(AgentPairingOutcome::Status status) noexcept {
    return status == AgentPairingOutcome::Status::paired ? pairedText() : codeIssuedText();
}

// Compares exactly, case included: "Paired" gives no status.
std::optional<AgentPairingOutcome::Status> agentPairingStatusFromRawValue(
    std::string_view text) noexcept {
    if (text == codeIssuedText()) {
        return AgentPairingOutcome::Status::codeIssued;
    }
    if (text == pairedText()) {
        return AgentPairingOutcome::Status::paired;
    }
    return std::nullopt;
}

void to_json(json& value, AgentPairingOutcome::Status status) {
    value = rawValue(status);
}

// Reached through get<Status>() in AgentPairingOutcome::fromJSON, which finds it by
// argument-dependent lookup. A value that is no string and an unknown string end in the same
// error, and status is then left untouched.
void from_json(const json& value, AgentPairingOutcome::Status& status) {
    if (value.is_string()) {
        if (auto parsed = agentPairingStatusFromRawValue(value.get_ref<const std::string&>())) {
            status = *parsed;
            return;
        }
    }
    throw DecodingError("The key \"status\" must be \"code_issued\" or \"paired\".");
}

std::string_view AgentPairingOutcome::nextStepFor(Status status) noexcept {
    return status == Status::paired ? pairedNextStep : codeIssuedNextStep;
}

// Takes the code in its display form, the one a person reads and types. The client name and
// identification stay absent, so toJSON leaves them out.
AgentPairingOutcome AgentPairingOutcome::codeIssued(const PendingPairing& pending) {
    AgentPairingOutcome outcome;
    outcome.status = Status::codeIssued;
    outcome.code = pending.code().display();
    outcome.expiresAt = pending.expiresAt();
    outcome.nextStep = std::string(codeIssuedNextStep);
    return outcome;
}

// Leaves code and expiresAt absent, so the answer of a completed pairing carries no code.
AgentPairingOutcome AgentPairingOutcome::paired(std::string clientName,
                                                AgentIdentificationStrength identification) {
    AgentPairingOutcome outcome;
    outcome.status = Status::paired;
    outcome.clientName = std::move(clientName);
    outcome.identification = sentence(identification);
    outcome.nextStep = std::string(pairedNextStep);
    return outcome;
}

json AgentPairingOutcome::toJSON() const {
    // Status and next step are written for both kinds of outcome; the fields below go by presence
    // and not by status.
    json object = {{"status", rawValue(status)}, {"nextStep", nextStep}};
    if (code) {
        object["code"] = *code;
    }
    if (expiresAt) {
        object["expiresAt"] = platform::formatISO8601(*expiresAt);
    }
    if (clientName) {
        object["clientName"] = *clientName;
    }
    if (identification) {
        object["identification"] = *identification;
    }
    return object;
}

// Optional fields are taken as found, whatever the status says, and nextStep is read from the
// object instead of being worked out by nextStepFor.
AgentPairingOutcome AgentPairingOutcome::fromJSON(const json& object) {
    requireObject(object, "A pairing outcome");
    AgentPairingOutcome outcome;
    outcome.status = required(object, "status").get<Status>();
    outcome.code = recordjson::optionalText(object, "code");
    if (const json* value = recordjson::find(object, "expiresAt")) {
        outcome.expiresAt = readDate(*value, "expiresAt");
    }
    outcome.clientName = recordjson::optionalText(object, "clientName");
    outcome.identification = recordjson::optionalText(object, "identification");
    outcome.nextStep = readText(required(object, "nextStep"), "nextStep");
    return outcome;
}

// --- Pairing sheet ----------------------------------------------------------------------

PairingSheetDetails PairingSheetDetails::forPending(const PendingPairing& pending) {
    const AgentOrigin& origin = pending.origin();
    // The values are matched to the fields by position. The first four are all texts, so swapping
    // two of them would still compile and show the wrong line on the sheet. The attempts left are
    // the budget less the wrong entries: with a budget of 5 and two wrong entries the sheet shows
    // 3.
    return {origin.clientLine(),
            origin.folderLine(),
            sentence(origin.strength()),
            origin.suggestedName(),
            PendingPairing::attemptBudget - pending.wrongAttempts(),
            pending.expiresAt()};
}

json PairingSheetDetails::toJSON() const {
    return {{"clientLine", clientLine},
            {"folderLine", folderLine},
            {"identification", identification},
            {"suggestedName", suggestedName},
            {"attemptsRemaining", attemptsRemaining},
            {"expiresAt", platform::formatISO8601(expiresAt)}};
}

// All six keys are required, as a sheet has no optional part.
PairingSheetDetails PairingSheetDetails::fromJSON(const json& object) {
    requireObject(object, "A pairing sheet");
    PairingSheetDetails details;
    details.clientLine = readText(required(object, "clientLine"), "clientLine");
    details.folderLine = readText(required(object, "folderLine"), "folderLine");
    details.identification = readText(required(object, "identification"), "identification");
    details.suggestedName = readText(required(object, "suggestedName"), "suggestedName");
    details.attemptsRemaining =
        readInteger(required(object, "attemptsRemaining"), "attemptsRemaining");
    details.expiresAt = readDate(required(object, "expiresAt"), "expiresAt");
    return details;
}

// Holds the typed code in clear, as the receiver has to check it; use the stream operator for
// diagnostics.
json PairingSheetReply::toJSON() const {
    return {{"typedCode", typedCode}, {"name", name}};
}

PairingSheetReply PairingSheetReply::fromJSON(const json& object) {
    requireObject(object, "A pairing sheet reply");
    PairingSheetReply reply;
    reply.typedCode = readText(required(object, "typedCode"), "typedCode");
    reply.name = readText(required(object, "name"), "name");
    return reply;
}

// --- Text forms -----------------------------------------------------------------------

std::ostream& operator<<(std::ostream& stream, const AgentPairingRequest& request) {
    return stream << request.toJSON().dump();
}

std::ostream& operator<<(std::ostream& stream, const AgentPairingOutcome& outcome) {
    // Works on a JSON copy, so the outcome keeps its code. The key is replaced where it exists and
    // not added where it doesn't, so the text still tells whether a code was issued.
    json object = outcome.toJSON();
    if (object.contains("code")) {
        object["code"] = kRedacted;
    }
    return stream << object.dump();
}

std::ostream& operator<<(std::ostream& stream, const PairingSheetDetails& details) {
    // Needs no redaction, because the details hold no code.
    return stream << details.toJSON().dump();
}

std::ostream& operator<<(std::ostream& stream, const PairingSheetReply& reply) {
    json object = reply.toJSON();
    // Replaced without a look at the value, so even an empty entry prints as redacted.
    object["typedCode"] = kRedacted;
    return stream << object.dump();
}

}  // namespace quorvane

std::size_t std::hash<quorvane::AgentPairingRequest>::operator()(
    const quorvane::AgentPairingRequest& request) const noexcept {
    return std::hash<bool>{}(request.confirm);
}

std::size_t std::hash<quorvane::AgentPairingOutcome>::operator()(
    const quorvane::AgentPairingOutcome& outcome) const noexcept {
    // Each field that equality compares goes into the seed, and no other data does, so equal
    // outcomes hash alike.
    std::size_t seed = std::hash<int>{}(static_cast<int>(outcome.status));
    quorvane::recordjson::hashCombine(seed, quorvane::hashText(outcome.code));
    quorvane::recordjson::hashCombine(
        seed, outcome.expiresAt ? quorvane::hashDate(*outcome.expiresAt) + 1 : 0);
    quorvane::recordjson::hashCombine(seed, quorvane::hashText(outcome.clientName));
    quorvane::recordjson::hashCombine(seed, quorvane::hashText(outcome.identification));
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(outcome.nextStep));
    return seed;
}

std::size_t std::hash<quorvane::PairingSheetDetails>::operator()(
    const quorvane::PairingSheetDetails& details) const noexcept {
    std::size_t seed = std::hash<std::string>{}(details.clientLine);
    // Pointers are listed instead of strings, which saves copying the three texts into the list.
    for (const std::string* text :
         {&details.folderLine, &details.identification, &details.suggestedName}) {
        quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(*text));
    }
    quorvane::recordjson::hashCombine(seed, std::hash<std::int64_t>{}(details.attemptsRemaining));
    quorvane::recordjson::hashCombine(seed, quorvane::hashDate(details.expiresAt));
    return seed;
}

std::size_t std::hash<quorvane::PairingSheetReply>::operator()(
    const quorvane::PairingSheetReply& reply) const noexcept {
    // Hashes the code as typed, so two spellings of one code count as different replies, just as
    // they do for equality.
    std::size_t seed = std::hash<std::string>{}(reply.typedCode);
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(reply.name));
    return seed;
}
