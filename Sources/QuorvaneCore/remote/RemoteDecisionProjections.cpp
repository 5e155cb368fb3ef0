/*
 * Shapes the results of remote decisions into values that travel as JSON, and holds the gate
 * through which a phone-made grant is armed. An application and its record become an outcome, and
 * a grant's disclosure becomes the text the owner sees before arming. The ceremony ties an owner
 * authentication to one grant by an account name made from the grant's id. It checks presence and
 * authentication before the document is touched, then uses the authentication up.
 */
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

// The texts stand in the order in which the enum declares its kinds, so a kind added there needs
// its text at the same position.
const recordjson::EnumTexts<RemoteDecisionOutcomeProjection::Kind, 5> outcomeKinds{
    {"allowedOnce", "grantedPendingArm", "denied", "refused", "noDecisionYet"}};

json labelListJSON(const std::vector<std::string>& texts) {
    return json(texts);
}

std::int64_t requiredCount(const json& object, std::string_view key) {
    return recordjson::readInteger(recordjson::require(object, key), key);
}

}  // namespace

const std::string& rawValue(RemoteDecisionOutcomeProjection::Kind kind) {
    return outcomeKinds.text(kind);
}

// Carries the check and the reason as text. The grant and device fields stay empty, since a
// refusal comes without a record.
RemoteDecisionOutcomeProjection RemoteDecisionOutcomeProjection::refused(
    const RemoteRefusal& refusal) {
    RemoteDecisionOutcomeProjection outcome;
    outcome.kind = Kind::refused;
    outcome.refusedAtCheck = refusal.check;
    outcome.refusalReason = refusal.reason.rawValue();
    // Not every refusal maps to a cancel reason. Without one the field stays empty, and toJSON
    // leaves its key out.
    if (auto cancel = refusal.wireCancelReason()) {
        outcome.wireCancelReason = quorvane::rawValue(*cancel);
    }
    return outcome;
}

RemoteDecisionOutcomeProjection RemoteDecisionOutcomeProjection::of(
    const RemoteApplication& application, const std::optional<RemoteDecisionRecord>& record) {
    // Refusals leave before the switch because they are built from the refusal alone. The
    // dereference relies on the value that RemoteApplication::refused stores.
    if (application.kind == RemoteApplication::Kind::refused) {
        return refused(*application.refusal());
    }
    RemoteDecisionOutcomeProjection outcome;
    switch (application.kind) {
        case RemoteApplication::Kind::allowedOnce:
            outcome.kind = Kind::allowedOnce;
            break;
        case RemoteApplication::Kind::grantedPendingArm:
            outcome.kind = Kind::grantedPendingArm;
            outcome.grantID = application.grantID;
            // Production coverage is known only from the record, so without one it reads false.
            outcome.coveredProduction = record && record->coveredProduction;
            break;
        case RemoteApplication::Kind::denied:
            outcome.kind = Kind::denied;
            break;
        // Already returned above; listed so that the switch names every kind.
        case RemoteApplication::Kind::refused:
            break;
    }
    // Runs for the three answered kinds alike, as each may come with a record of the deciding
    // device.
    if (record) {
        outcome.decidingDeviceID = record->decidingDeviceID;
        outcome.decidingDeviceName = record->decidingDeviceName;
    }
    return outcome;
}

// Relies on the member defaults: the kind starts as noDecisionYet, with the optional fields empty
// and production false.
RemoteDecisionOutcomeProjection RemoteDecisionOutcomeProjection::noDecisionYet() {
    return {};
}

// A denial with its record, for example, gives four keys: kind, coveredProduction,
// decidingDeviceID and decidingDeviceName.
json RemoteDecisionOutcomeProjection::toJSON() const {
    json object = {{"kind", rawValue(kind)}, {"coveredProduction", coveredProduction}};
    recordjson::putOptionalUUID(object, "grantID", grantID);
    recordjson::putOptionalText(object, "refusedAtCheck", refusedAtCheck);
    recordjson::putOptionalText(object, "refusalReason", refusalReason);
    recordjson::putOptionalText(object, "wireCancelReason", wireCancelReason);
    recordjson::putOptionalText(object, "decidingDeviceID", decidingDeviceID);
    recordjson::putOptionalText(object, "decidingDeviceName", decidingDeviceName);
    return object;
}

// Each key is read on its own. The optional ones are not compared with the kind, so a caller that
// needs a grant id has to test for it.
RemoteDecisionOutcomeProjection RemoteDecisionOutcomeProjection::fromJSON(const json& value) {
    recordjson::ObjectFields fields(value, "A remote decision outcome");
    RemoteDecisionOutcomeProjection outcome;
    outcome.kind = outcomeKinds.read(fields.require("kind"), "kind");
    outcome.coveredProduction = fields.boolean("coveredProduction");
    outcome.grantID = fields.optionalUUID("grantID");
    outcome.refusedAtCheck = fields.optionalText("refusedAtCheck");
    outcome.refusalReason = fields.optionalText("refusalReason");
    outcome.wireCancelReason = fields.optionalText("wireCancelReason");
    outcome.decidingDeviceID = fields.optionalText("decidingDeviceID");
    outcome.decidingDeviceName = fields.optionalText("decidingDeviceName");
    return outcome;
}

RemoteArmingDisclosureProjection RemoteArmingDisclosureProjection::of(
    const UUID& grantID, const GrantDisclosure& disclosure, const std::string& decidingDeviceName) {
    // The values are matched to the fields by position. Several neighbours share a type, such as
    // the three label lists in a row, so a swapped pair would still compile and show under the
    // wrong heading.
    return {grantID,
            disclosure.scopeLabel,
            disclosure.durationLabel,
            disclosure.expiresAt,
            disclosure.environmentLabels,
            disclosure.operationLabels,
            disclosure.mutationLabels,
            disclosure.includesProduction,
            disclosure.productionEnvironmentLabels,
            decidingDeviceName,
            RemoteArmingCeremony::reason(disclosure, decidingDeviceName),
            true};
}

json RemoteArmingDisclosureProjection::toJSON() const {
    return {{"grantID", recordjson::uuidJSON(grantID)},
            {"scopeLabel", scopeLabel},
            {"durationLabel", durationLabel},
            {"expiresAt", recordjson::dateJSON(expiresAt)},
            {"environmentLabels", labelListJSON(environmentLabels)},
            {"operationLabels", labelListJSON(operationLabels)},
            {"mutationLabels", labelListJSON(mutationLabels)},
            {"includesProduction", includesProduction},
            {"productionEnvironmentLabels", labelListJSON(productionEnvironmentLabels)},
            {"decidingDeviceName", decidingDeviceName},
            {"promptReason", promptReason},
            {"defaultsToDecline", defaultsToDecline}};
}

// Also filled by position, in the order of the struct's fields. Here defaultsToDecline is taken
// from the JSON as sent, whereas the disclosure built from a grant fixes it to true.
RemoteArmingDisclosureProjection RemoteArmingDisclosureProjection::fromJSON(const json& value) {
    recordjson::ObjectFields fields(value, "A remote arming disclosure");
    auto texts = [&](std::string_view key) {
        return recordjson::readTextList(fields.require(key), key);
    };
    return {fields.uuid("grantID"),
            fields.text("scopeLabel"),
            fields.text("durationLabel"),
            fields.date("expiresAt"),
            texts("environmentLabels"),
            texts("operationLabels"),
            texts("mutationLabels"),
            fields.boolean("includesProduction"),
            texts("productionEnvironmentLabels"),
            fields.text("decidingDeviceName"),
            fields.text("promptReason"),
            fields.boolean("defaultsToDecline")};
}

json RemotePairedDevice::toJSON() const {
    return {{"phoneDeviceID", phoneDeviceID},
            {"deviceName", deviceName},
            {"pairedAt", recordjson::dateJSON(pairedAt)},
            {"pinGeneration", pinGeneration},
            {"liveGrantCount", liveGrantCount},
            {"pendingArmCount", pendingArmCount}};
}

// The three integers are read from the value directly and the other keys through the field reader.
// Both ways need the key to be present.
RemotePairedDevice RemotePairedDevice::fromJSON(const json& value) {
    recordjson::ObjectFields fields(value, "A paired phone");
    return {fields.text("phoneDeviceID"),
            fields.text("deviceName"),
            fields.date("pairedAt"),
            requiredCount(value, "pinGeneration"),
            requiredCount(value, "liveGrantCount"),
            requiredCount(value, "pendingArmCount")};
}

// The enum value is the index: decisionSignature is 0 and gives "apv", decisionPost is 1 and gives
// "sigw". A new operation needs its text added here in the same place, or the index would run past
// the array.
const std::string& RemoteArmingCeremony::rawValue(CoveredOperation operation) {
    static const std::array<std::string, 2> texts = {"apv", "sigw"};
    return texts[static_cast<std::size_t>(operation)];
}

// Built once from allCoveredOperations, so an operation added to that array is covered as well.
// The set is static, which keeps the returned reference valid.
const std::set<RemoteArmingCeremony::CoveredOperation>&
RemoteArmingCeremony::coveredByOneApproval() {
    static const std::set<CoveredOperation> operations(allCoveredOperations.begin(),
                                                       allCoveredOperations.end());
    return operations;
}

// Because the grant's id is part of the name, each grant has an account of its own. Changing the
// text here changes what authenticationPermitsArming accepts.
std::string RemoteArmingCeremony::armingAccount(const UUID& grantID) {
    return "quorvane.arm." + grantID.lowercased();
}

// With device Desk phone, scope Project A and duration 1 hour this gives "Start the approval you
// made on Desk phone: Project A, 1 hour."
std::string RemoteArmingCeremony::reason(const GrantDisclosure& disclosure,
                                         const std::string& deviceName) {
    return "Start the approval you made on " + deviceName + ": " + disclosure.scopeLabel + ", " +
           disclosure.durationLabel + ".";
}

// A missing authentication gives false before validity is asked about.
bool RemoteArmingCeremony::authenticationPermitsArming(
    const std::optional<OwnerAuthentication>& authentication, const UUID& grantID, Date now) {
    return authentication && authentication->isValid(armingAccount(grantID), now);
}

Grant RemoteArmingCeremony::arm(const UUID& grantID,
                                const std::optional<OwnerAuthentication>& authentication,
                                RemotePresence presence, Date now, QuorvaneMetadata& document,
                                const GrantSigning& signer) {
    // Names the states that count as present, so any other state, including one added later,
    // refuses.
    const bool ownerIsHere = presence == RemotePresence::active || presence == RemotePresence::idle;
    // Thrown before the try block, so a refusal here does not invalidate the authentication.
    // Passing this test also proves that the optional holds a value, which the calls below depend
    // on.
    if (!ownerIsHere || !authenticationPermitsArming(authentication, grantID, now)) {
        throw QuorvaneError::approvalDenied();
    }
    // Both paths invalidate the authentication, so one owner approval cannot serve a second
    // attempt even when arming fails. The bare throw passes the original exception on to the
    // caller.
    try {
        Grant armed = GrantPolicy::arm(grantID, now, document, signer);
        authentication->invalidate();
        return armed;
    } catch (...) {
        authentication->invalidate();
        throw;
    }
}

}  // namespace quorvane
