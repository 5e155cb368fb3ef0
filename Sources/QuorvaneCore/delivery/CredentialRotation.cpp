#include "QuorvaneCore/delivery/CredentialRotation.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/DeliveryRecordSupport.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

RotationStep* findStep(CredentialRotation& rotation, const UUID& stepID) {
    for (auto& step : rotation.steps) {
        if (step.id == stepID) {
            return &step;
        }
    }
    return nullptr;
}

bool allStepsVerified(const CredentialRotation& rotation) {
    return std::all_of(rotation.steps.begin(), rotation.steps.end(), [](const RotationStep& step) {
        return step.state == RotationStepState::verified;
    });
}

std::size_t countSteps(const CredentialRotation& rotation, RotationStepState state) {
    return static_cast<std::size_t>(
        std::count_if(rotation.steps.begin(), rotation.steps.end(),
                      [&](const RotationStep& step) { return step.state == state; }));
}

// Replaces a state the steps decide by the one they now imply.
void rederive(CredentialRotation& rotation) {
    rotation.state = RotationMachine::derivedState(rotation);
}

std::string destinations(std::size_t count) {
    return count == 1 ? "destination" : "destinations";
}

const std::string kRevokedHere =
    "Quorvane has marked the old credential revoked here and stopped using it.";
const std::string kClosing =
    "because a credential you created outside Quorvane may be in use by something Quorvane "
    "cannot see.";

}  // namespace

// --- Vocabulary ---------------------------------------------------------------------------

const std::string& label(RotationValueOrigin origin) noexcept {
    static const std::array<std::string, 2> labels = {"Pasted into the vault",
                                                      "Created at the provider by Quorvane"};
    return labels[static_cast<std::size_t>(origin)];
}

const std::string& label(RotationState state) noexcept {
    static const std::array<std::string, 6> labels = {"Ready to start",
                                                      "Delivering",
                                                      "Delivered and verified",
                                                      "Old credential revoked in Quorvane",
                                                      "Complete",
                                                      "Cancelled"};
    return labels[static_cast<std::size_t>(state)];
}

bool isOpen(RotationState state) noexcept {
    return state != RotationState::completed && state != RotationState::cancelled;
}

const std::string& label(RotationStepState state) noexcept {
    static const std::array<std::string, 4> labels = {
        "Not delivered yet", "Delivered, not yet verified", "Delivered and verified", "Failed"};
    return labels[static_cast<std::size_t>(state)];
}

// --- Records ------------------------------------------------------------------------------

std::string RotationStep::summary() const {
    std::string line = destination.sheetLine();
    if (sourceField) {
        line += " (" + std::string(defaultLabel(*sourceField)) + ")";
    }
    return line + " \u2014 " + environmentName + " \u2014 " + label(state);
}

std::vector<RotationStep> CredentialRotation::verifiedSteps() const {
    std::vector<RotationStep> result;
    std::copy_if(
        steps.begin(), steps.end(), std::back_inserter(result),
        [](const RotationStep& step) { return step.state == RotationStepState::verified; });
    return result;
}

std::vector<RotationStep> CredentialRotation::remainingSteps() const {
    std::vector<RotationStep> result;
    std::copy_if(
        steps.begin(), steps.end(), std::back_inserter(result),
        [](const RotationStep& step) { return step.state != RotationStepState::verified; });
    return result;
}

std::optional<RotationStep> CredentialRotation::nextStep() const {
    for (const auto& step : steps) {
        if (step.state != RotationStepState::verified &&
            step.attempts < RotationStep::maximumAttempts) {
            return step;
        }
    }
    return std::nullopt;
}

std::string CredentialRotation::progressSummary() const {
    return std::to_string(countSteps(*this, RotationStepState::verified)) + " of " +
           std::to_string(steps.size()) + " " + destinations(steps.size()) +
           " delivered and verified.";
}

// --- The machine ----------------------------------------------------------------------------

RotationState RotationMachine::derivedState(const CredentialRotation& rotation) {
    switch (rotation.state) {
        case RotationState::oldRevokedLocally:
        case RotationState::completed:
        case RotationState::cancelled:
            return rotation.state;
        default:
            break;
    }
    if (rotation.steps.empty()) {
        return RotationState::preparing;
    }
    if (allStepsVerified(rotation)) {
        return RotationState::delivered;
    }
    bool started =
        std::any_of(rotation.steps.begin(), rotation.steps.end(), [](const RotationStep& step) {
            return step.state != RotationStepState::pending || step.attempts != 0;
        });
    return started ? RotationState::delivering : RotationState::preparing;
}

bool RotationMachine::mayRevokeOldCredential(const CredentialRotation& rotation) {
    return !revocationBlockedReason(rotation).has_value();
}

std::optional<std::string> RotationMachine::revocationBlockedReason(
    const CredentialRotation& rotation) {
    if (rotation.steps.empty()) {
        return "This rotation has no destinations, so there is nothing to overlap and nothing to "
               "revoke.";
    }
    if (rotation.state == RotationState::cancelled) {
        return "This rotation was cancelled.";
    }
    if (allStepsVerified(rotation)) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    if (auto pending = countSteps(rotation, RotationStepState::pending); pending > 0) {
        parts.push_back(std::to_string(pending) + " not delivered yet");
    }
    if (auto delivered = countSteps(rotation, RotationStepState::delivered); delivered > 0) {
        parts.push_back(std::to_string(delivered) + " delivered but not verified");
    }
    if (auto failed = countSteps(rotation, RotationStepState::failed); failed > 0) {
        parts.push_back(std::to_string(failed) + " failed");
    }
    std::string reason =
        "The old credential stays valid until every destination is delivered and verified: ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        reason += (i == 0 ? "" : ", ") + parts[i];
    }
    return reason + ". Revoking now would take production down.";
}

bool RotationMachine::countAttempt(CredentialRotation& rotation, const UUID& stepID) {
    RotationStep* step = findStep(rotation, stepID);
    if (step == nullptr) {
        return false;
    }
    ++step->attempts;
    if (rotation.state == RotationState::preparing) {
        rotation.state = RotationState::delivering;
    }
    return true;
}

bool RotationMachine::markDelivered(CredentialRotation& rotation, const UUID& stepID, Date at) {
    RotationStep* step = findStep(rotation, stepID);
    if (step == nullptr) {
        return false;
    }
    step->state = RotationStepState::delivered;
    step->deliveredAt = at;
    step->failure.reset();
    rederive(rotation);
    return true;
}

bool RotationMachine::markVerified(CredentialRotation& rotation, const UUID& stepID, Date at) {
    RotationStep* step = findStep(rotation, stepID);
    if (step == nullptr || step->state != RotationStepState::delivered) {
        return false;
    }
    step->state = RotationStepState::verified;
    step->verifiedAt = at;
    step->failure.reset();
    rederive(rotation);
    return true;
}

bool RotationMachine::markFailed(CredentialRotation& rotation, const UUID& stepID,
                                 std::string_view reason) {
    RotationStep* step = findStep(rotation, stepID);
    if (step == nullptr) {
        return false;
    }
    std::string failure = storedFailure(reason);
    step->state = RotationStepState::failed;
    step->failure = failure;
    rederive(rotation);
    rotation.lastFailure = std::move(failure);
    return true;
}

bool RotationMachine::revokeOldCredential(CredentialRotation& rotation, Date at) {
    if (!mayRevokeOldCredential(rotation)) {
        return false;
    }
    rotation.oldRevokedAt = at;
    rotation.state = RotationState::oldRevokedLocally;
    return true;
}

bool RotationMachine::complete(CredentialRotation& rotation, Date at) {
    if (rotation.state != RotationState::oldRevokedLocally || !rotation.oldRevokedAt) {
        return false;
    }
    rotation.completedAt = at;
    rotation.state = RotationState::completed;
    return true;
}

bool RotationMachine::cancel(CredentialRotation& rotation, Date at) {
    if (rotation.state == RotationState::completed || rotation.state == RotationState::cancelled ||
        rotation.oldRevokedAt) {
        return false;
    }
    rotation.cancelledAt = at;
    rotation.state = RotationState::cancelled;
    return true;
}

std::optional<Provider> RotationMachine::issuer(const CredentialRotation& rotation,
                                                const QuorvaneMetadata& document) {
    for (const auto& item : document.vaultItems) {
        if (item.id == rotation.oldVaultItemID) {
            if (item.provider) {
                return item.provider;
            }
            break;
        }
    }
    for (const auto& resource : document.provisionedResources) {
        if (resource.vaultItemID == rotation.oldVaultItemID) {
            return resource.provider;
        }
    }
    return std::nullopt;
}

std::string RotationMachine::providerRevocationExplanation(const std::optional<Provider>& issuer) {
    if (issuer) {
        return kRevokedHere + " It is still valid at " + issuer->title() +
               " until you revoke it there \u2014 Quorvane will not do that for you on this "
               "path, " +
               kClosing;
    }
    return kRevokedHere +
           " It is still valid wherever it was issued until you revoke it there. Quorvane does "
           "not know which service issued it, so it cannot point you there, and it will not "
           "revoke it for you on this path, " +
           kClosing;
}

std::string RotationMachine::providerRevocationPrompt(const std::optional<Provider>& issuer) {
    if (issuer) {
        return "Revoke at " + issuer->title() + " \u2197";
    }
    return "Revoke it where it was issued";
}

std::string RotationMachine::storedFailure(std::string_view reason) {
    return Redactor::safeError(reason);
}

// --- The store ------------------------------------------------------------------------------

std::optional<CredentialRotation> CredentialRotationStore::openRotation(
    const UUID& oldVaultItemID, const QuorvaneMetadata& document) {
    for (const auto& rotation : document.rotations) {
        if (rotation.oldVaultItemID == oldVaultItemID && isOpen(rotation.state)) {
            return rotation;
        }
    }
    return std::nullopt;
}

std::vector<CredentialRotation> CredentialRotationStore::openRotations(
    const QuorvaneMetadata& document) {
    std::vector<CredentialRotation> open;
    std::copy_if(document.rotations.begin(), document.rotations.end(), std::back_inserter(open),
                 [](const CredentialRotation& rotation) { return isOpen(rotation.state); });
    return open;
}

std::optional<std::string> CredentialRotationStore::planRefusal(const QuorvaneMetadata& document) {
    auto open =
        std::count_if(document.rotations.begin(), document.rotations.end(),
                      [](const CredentialRotation& rotation) { return isOpen(rotation.state); });
    if (static_cast<std::size_t>(open) >= CredentialRotation::maximumRotations) {
        return std::string(openRotationsFullRefusal);
    }
    return std::nullopt;
}

void CredentialRotationStore::normalize(QuorvaneMetadata& document) {
    // Lookups built once. The first of a repeated environment id wins.
    std::unordered_map<UUID, UUID> environmentProjects;
    for (const auto& environment : document.environments) {
        environmentProjects.emplace(environment.id, environment.projectID);
    }
    std::unordered_map<UUID, std::optional<CompositeCredentialField>> ledgerFields;
    for (const auto& row : document.deployedCredentials) {
        ledgerFields.emplace(row.id, row.sourceField);
    }
    // A ledger row this build cannot read is still a deployment: its steps stay, with the
    // source field they recorded themselves.
    std::unordered_set<UUID> unreadableRows;
    for (const auto& row : document.unreadableDeployedCredentials) {
        if (auto id = deliveryrecords::storedRowID(row)) {
            unreadableRows.insert(*id);
        }
    }

    std::vector<CredentialRotation> sorted = std::move(document.rotations);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CredentialRotation& a, const CredentialRotation& b) {
                         return a.startedAt > b.startedAt;
                     });

    std::vector<CredentialRotation> valid;
    std::unordered_set<UUID> keptIDs;
    for (auto& rotation : sorted) {
        // Start times are whole time points here; none can be NaN or infinite.
        if (keptIDs.contains(rotation.id) ||
            !DeployedCredentialLedger::isCanonicalFingerprint(rotation.oldFingerprint) ||
            !DeployedCredentialLedger::isCanonicalFingerprint(rotation.newFingerprint) ||
            rotation.oldVaultItemID == rotation.newVaultItemID ||
            rotation.steps.size() > CredentialRotation::maximumSteps) {
            continue;
        }
        std::erase_if(rotation.steps, [&](const RotationStep& step) {
            bool rowExists = ledgerFields.contains(step.ledgerRowID) ||
                             unreadableRows.contains(step.ledgerRowID);
            auto environment = environmentProjects.find(step.environmentID);
            return !rowExists || environment == environmentProjects.end() ||
                   environment->second != step.projectID || !step.destination.isWellFormed();
        });
        for (auto& step : rotation.steps) {
            if (auto field = ledgerFields.find(step.ledgerRowID); field != ledgerFields.end()) {
                step.sourceField = field->second;
            }
            if (step.state != RotationStepState::verified) {
                step.verifiedAt.reset();
            }
            if (step.state == RotationStepState::pending) {
                step.deliveredAt.reset();
            }
            step.attempts =
                std::clamp<std::int64_t>(step.attempts, 0, RotationStep::maximumAttempts);
            if (step.failure) {
                step.failure = RotationMachine::storedFailure(*step.failure);
            }
        }
        if (rotation.lastFailure) {
            rotation.lastFailure = RotationMachine::storedFailure(*rotation.lastFailure);
        }
        bool revocable = !rotation.steps.empty() && rotation.state != RotationState::cancelled &&
                         allStepsVerified(rotation);
        if (rotation.oldRevokedAt && !revocable) {
            rotation.oldRevokedAt.reset();
            rotation.completedAt.reset();
            rotation.state = RotationState::delivering;
        }
        if (((rotation.state == RotationState::oldRevokedLocally ||
              rotation.state == RotationState::completed) &&
             !rotation.oldRevokedAt) ||
            (rotation.state == RotationState::cancelled && !rotation.cancelledAt)) {
            rotation.state = RotationState::delivering;
        }
        if (rotation.state != RotationState::cancelled) {
            rotation.cancelledAt.reset();
        }
        if (rotation.state != RotationState::completed) {
            rotation.completedAt.reset();
        }
        rederive(rotation);
        keptIDs.insert(rotation.id);
        valid.push_back(std::move(rotation));
    }

    // Every rotation in progress stays; finished ones fill the places left, newest first.
    auto open = static_cast<std::size_t>(
        std::count_if(valid.begin(), valid.end(),
                      [](const CredentialRotation& rotation) { return isOpen(rotation.state); }));
    std::size_t finishedKept = 0;
    std::vector<CredentialRotation> kept;
    for (auto& rotation : valid) {
        if (!isOpen(rotation.state)) {
            if (open + finishedKept >= CredentialRotation::maximumRotations) {
                continue;
            }
            ++finishedKept;
        }
        kept.push_back(std::move(rotation));
    }
    document.rotations = std::move(kept);
}

// --- Wire records ---------------------------------------------------------------------------

namespace {

const recordjson::EnumTexts<RotationValueOrigin, 2>& originTexts() {
    static const recordjson::EnumTexts<RotationValueOrigin, 2> table{{"pasted", "provisioned"}};
    return table;
}

}  // namespace

json CredentialRotationRequest::toJSON() const {
    return {{"oldVaultItemID", oldVaultItemID.toString()},
            {"newVaultItemID", newVaultItemID.toString()},
            {"origin", rawValue(origin)}};
}

CredentialRotationRequest CredentialRotationRequest::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A rotation request");
    CredentialRotationRequest request;
    request.oldVaultItemID = fields.uuid("oldVaultItemID");
    request.newVaultItemID = fields.uuid("newVaultItemID");
    request.origin = originTexts().read(fields.require("origin"), "origin");
    return request;
}

CredentialRotationProgress CredentialRotationProgress::make(
    const CredentialRotation& rotation, std::vector<CredentialDeliveryOutcome> delivered,
    const QuorvaneMetadata& document) {
    auto issuer = RotationMachine::issuer(rotation, document);
    CredentialRotationProgress progress;
    progress.rotation = rotation;
    progress.delivered = std::move(delivered);
    progress.blockedReason = RotationMachine::revocationBlockedReason(rotation);
    progress.mayRevokeOldCredential = !progress.blockedReason.has_value();
    progress.providerRevocationPrompt = RotationMachine::providerRevocationPrompt(issuer);
    progress.message = composeMessage(rotation, issuer);
    return progress;
}

std::string CredentialRotationProgress::composeMessage(const CredentialRotation& rotation,
                                                       const std::optional<Provider>& issuer) {
    std::string summary = rotation.progressSummary();
    switch (rotation.state) {
        case RotationState::preparing:
        case RotationState::delivering:
            return summary + " " + RotationMachine::revocationBlockedReason(rotation).value_or("");
        case RotationState::delivered:
            return summary +
                   " Every destination is delivered and verified, so the old credential can now "
                   "be revoked.";
        case RotationState::oldRevokedLocally:
            return summary + " \"" + rotation.label + "\" is revoked in Quorvane. " +
                   RotationMachine::providerRevocationExplanation(issuer);
        case RotationState::completed:
            return "Rotation complete. " + summary;
        case RotationState::cancelled:
            break;
    }
    std::size_t verified = countSteps(rotation, RotationStepState::verified);
    return "Rotation cancelled. " + std::to_string(verified) + " " + destinations(verified) +
           " already carry the new credential and keep working; \"" + rotation.label +
           "\" was not revoked.";
}

json CredentialRotationProgress::toJSON() const {
    json outcomes = json::array();
    for (const auto& outcome : delivered) {
        outcomes.push_back(outcome.toJSON());
    }
    json object = {{"rotation", rotation.toJSON()},
                   {"delivered", outcomes},
                   {"mayRevokeOldCredential", mayRevokeOldCredential},
                   {"providerRevocationPrompt", providerRevocationPrompt},
                   {"message", message}};
    deliveryrecords::putText(object, "blockedReason", blockedReason);
    return object;
}

CredentialRotationProgress CredentialRotationProgress::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "A rotation progress record");
    CredentialRotationProgress progress;
    progress.rotation = recordjson::within(
        "rotation", [&] { return CredentialRotation::fromJSON(fields.require("rotation")); });
    const json& outcomes = fields.require("delivered");
    if (!outcomes.is_array()) {
        recordjson::fail("The key \"delivered\" must hold a list.");
    }
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        progress.delivered.push_back(
            recordjson::within("delivered[" + std::to_string(i) + "]",
                               [&] { return CredentialDeliveryOutcome::fromJSON(outcomes[i]); }));
    }
    progress.mayRevokeOldCredential = fields.boolean("mayRevokeOldCredential");
    progress.blockedReason = fields.optionalText("blockedReason");
    progress.providerRevocationPrompt = fields.text("providerRevocationPrompt");
    progress.message = fields.text("message");
    return progress;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::RotationStep>::operator()(
    const quorvane::RotationStep& step) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(step.id)
        .add(step.ledgerRowID)
        .add(step.projectID)
        .add(step.environmentID)
        .add(step.environmentName)
        .add(step.bindingID)
        .add(step.destination)
        .add(step.sourceField)
        .add(step.state)
        .add(step.deliveredAt)
        .add(step.verifiedAt)
        .add(step.failure)
        .add(step.attempts);
    return hash.value();
}

std::size_t std::hash<quorvane::CredentialRotation>::operator()(
    const quorvane::CredentialRotation& rotation) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(rotation.id)
        .add(rotation.oldVaultItemID)
        .add(rotation.oldFingerprint)
        .add(rotation.newVaultItemID)
        .add(rotation.newFingerprint)
        .add(rotation.origin)
        .add(rotation.provider)
        .add(rotation.label)
        .add(rotation.startedAt)
        .add(rotation.steps)
        .add(rotation.state)
        .add(rotation.oldRevokedAt)
        .add(rotation.completedAt)
        .add(rotation.cancelledAt)
        .add(rotation.lastFailure);
    return hash.value();
}

std::size_t std::hash<quorvane::CredentialRotationRequest>::operator()(
    const quorvane::CredentialRotationRequest& request) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(request.oldVaultItemID).add(request.newVaultItemID).add(request.origin);
    return hash.value();
}

std::size_t std::hash<quorvane::CredentialRotationProgress>::operator()(
    const quorvane::CredentialRotationProgress& progress) const noexcept {
    quorvane::deliveryrecords::FieldHash hash;
    hash.add(progress.rotation)
        .add(progress.delivered)
        .add(progress.mayRevokeOldCredential)
        .add(progress.blockedReason)
        .add(progress.providerRevocationPrompt)
        .add(progress.message);
    return hash.value();
}
