#include "QuorvaneCore/broker/Broker.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

// Running a rotation: the new credential goes to each destination of the old one in
// turn, through the owner's door of the delivery verb, so every destination gets its own
// sheet, owner authentication, name checks, ledger row and receipt. The run goes on while
// each delivery is confirmed by name and stops at the first that is not. It never touches
// the old credential.
namespace quorvane {

namespace {

constexpr const char* runRotationGone = "That rotation no longer exists.";

// Applies `change` to the rotation with this id inside one locked update; a rotation that
// is gone changes nothing.
template <class Change>
void changeRotation(MetadataStore& store, const UUID& rotationID, Change&& change) {
    store.update([&](QuorvaneMetadata& document) {
        if (CredentialRotation* rotation = firstWithID(document.rotations, rotationID)) {
            change(*rotation, document);
        }
    });
}

bool sameContainer(const DeliveryDestination& a, const DeliveryDestination& b) {
    return a.store == b.store && a.scopeID == b.scopeID;
}

}  // namespace

CredentialRotationProgress QuorvaneBroker::runRotation(const UUID& rotationID) {
    std::vector<CredentialDeliveryOutcome> delivered;
    QuorvaneMetadata document = metadata_->load();
    const auto fail = [&](const UUID& stepID, const std::string& reason) {
        changeRotation(*metadata_, rotationID,
                       [&](CredentialRotation& rotation, QuorvaneMetadata&) {
                           RotationMachine::markFailed(rotation, stepID, reason);
                       });
        return rotationProgress(rotationID, delivered);
    };

    while (true) {
        const CredentialRotation* rotation = firstWithID(document.rotations, rotationID);
        if (rotation == nullptr) {
            throw QuorvaneError::invalidInput(runRotationGone);
        }
        const std::optional<RotationStep> next = rotation->nextStep();
        if (!isOpen(rotation->state) || !next) {
            return rotationProgress(rotationID, delivered);
        }
        const RotationStep step = *next;
        CredentialDeliveryRequest request;
        request.projectID = step.projectID;
        request.environmentID = step.environmentID;
        request.bindingID = step.bindingID;
        request.sourceVaultItemID = rotation->newVaultItemID;
        request.sourceField = step.sourceField;
        request.destinationName = step.destination.name;
        request.target = step.destination.target;
        request.rotationID = rotation->id;
        const UUID oldVaultItemID = rotation->oldVaultItemID;

        // A binding re-pointed since planning would put the new credential somewhere the
        // old one never was.
        if (const Binding* binding = firstWithID(document.bindings, step.bindingID)) {
            const std::optional<DeliveryDestination> current =
                RequestDigests::currentDeliveryDestination(
                    *binding, document, step.destination.name, step.destination.target);
            if (current && !sameContainer(*current, step.destination)) {
                return fail(step.id, "The binding now points at " + current->containerLine() +
                                         ", but this step was planned for " +
                                         step.destination.containerLine() +
                                         ". Plan the rotation again for where the credential "
                                         "is deployed.");
            }
        }

        changeRotation(*metadata_, rotationID, [&](CredentialRotation& stored, QuorvaneMetadata&) {
            RotationMachine::countAttempt(stored, step.id);
        });

        std::optional<CredentialDeliveryOutcome> outcome;
        try {
            outcome.emplace(deliver(request, DeliveryDoor::owner));
        } catch (...) {
            return fail(step.id, Redactor::publicError(std::current_exception()));
        }
        delivered.push_back(*outcome);

        if (!sameContainer(outcome->destination, step.destination)) {
            return fail(step.id, "The delivery went to " + outcome->destination.containerLine() +
                                     ", not " + step.destination.containerLine() +
                                     ", because the binding was re-pointed while it ran. Plan "
                                     "the rotation again.");
        }
        try {
            changeRotation(
                *metadata_, rotationID, [&](CredentialRotation& stored, QuorvaneMetadata& fresh) {
                    RotationMachine::markDelivered(stored, step.id, outcome->deliveredAt);
                    if (!outcome->verified) {
                        return;
                    }
                    RotationMachine::markVerified(stored, step.id, outcome->deliveredAt);
                    // The old credential's row at this destination, if the
                    // delivery did not already take its place.
                    const DeployedCredential* old =
                        firstWithID(fresh.deployedCredentials, step.ledgerRowID);
                    if (old != nullptr && old->sourceVaultItemID == oldVaultItemID) {
                        DeployedCredentialLedger::markSuperseded(step.ledgerRowID, rotationID,
                                                                 outcome->deliveredAt, fresh);
                    }
                });
        } catch (...) {
            return fail(step.id, Redactor::publicError(std::current_exception()));
        }
        if (!outcome->verified) {
            return rotationProgress(rotationID, delivered);
        }
        document = metadata_->load();
    }
}

}  // namespace quorvane
