/*
 * Takes one delivery from request to recorded outcome. The deliver method resolves the request,
 * asks the owner and resolves again. Then carryOutDelivery stores a pending receipt, reads the two
 * secrets, checks the metadata a third time, lists names, writes, lists again and records. A
 * digest taken before the sheet ties these stages together: a later resolution that yields a
 * different digest stops the delivery. A correlation ID made after approval joins the receipts and
 * audit events from there on. Steps that can refuse are placed ahead of the write, because once
 * the provider has accepted a value an error can no longer mean that nothing happened.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/Text.hpp"

// Delivering one vault value into one entry of a provider's secret store, through the
// owner's door (the desktop, and every step of a rotation) or an agent's. Both doors run
// one body: the sheet is shown for every delivery, the owner authenticates through the
// two keychain reads, the request is resolved again after the answer and before the value
// leaves, the entry names are listed before and after the one write, and only value-free
// records remain: a ledger row, two receipts and audit events.
namespace quorvane {

namespace {

constexpr const char* unavailableRefusal = "Credential delivery is unavailable in this build.";
constexpr const char* refusedResolutionAudit =
    "No permitted delivery destination for this binding.";
constexpr const char* changedWhilePendingAudit =
    "The delivery binding or destination changed while approval was pending.";
constexpr const char* changedBeforeExecution = "The approved delivery changed before execution.";
constexpr const char* changedBeforeEgress = "The approved delivery changed before egress.";
// Recorded in two cases: the approval window ran out during the keychain reads, or the check at
// egress failed. The text is the same for both, and the error that is thrown tells them apart.
constexpr const char* expiredAfterAuthentication =
    "Delivery authorization changed or expired after Quorvane's passphrase was accepted.";
constexpr const char* workerPathUnavailable =
    "Cloudflare Worker secret delivery is unavailable in this build.";
constexpr const char* vercelTargetMissing =
    "A Vercel environment variable delivery names one deploy target.";
// Text of the substitute receipt that is tried when the executed receipt could not be stored. The
// constant below it is the matching audit text.
constexpr const char* finalReceiptLost =
    "The provider accepted a delivery but the final receipt could not be persisted; do not "
    "retry automatically.";
constexpr const char* finalReceiptLostAudit =
    "Delivery may have completed; final receipt persistence failed.";

// A store that creates a new entry or updates an existing one by its provider id must know
// which: a create aimed at a name that is already there would leave two entries of one name.
std::string undecidedCreateRefusal(const DeliveryDestination& destination,
                                   const DeliveryStoreListing& listing) {
    // The deploy target is part of what makes an entry distinct, so it joins the name when there
    // is one, as in "API_KEY for production".
    std::string entry = destination.name;
    if (destination.target) {
        entry += " for " + rawValue(*destination.target);
    }
    // Both numbers are shown because the gap between them is the reason for refusing: with 100
    // items in hand and a reported count of 140, the name could be among the other 40.
    return destination.store.provider().title() + " listed " +
           std::to_string(listing.items.size()) + " of the " +
           platform::text::counted(static_cast<std::int64_t>(listing.reportedCount),
                                   destination.store.inlineLabel()) +
           " on " +
           destination.containerLine() + ", so Quorvane cannot tell whether " + entry +
           " is already there, and it will not create a second entry of that name. Nothing was "
           "written.";
}

std::string kilobytes(std::size_t bytes) {
    // Integer division rounds down: 65536 bytes gives "64", 1500 gives "1", and a limit below 1024
    // bytes would read "0".
    return std::to_string(bytes / 1024);
}

// The ledger row of a written delivery: one per environment and destination, whatever it
// replaces.
DeployedCredential ledgerRowOf(const CredentialDeliveryRequest& request,
                               const DeliveryResolution& resolution, Operation writeOperation,
                               const std::optional<std::string>& providerResourceID,
                               Date deliveredAt, bool verified, const std::optional<Date>& expiry) {
    const DeliveryDestination& destination = resolution.destination;
    DeployedCredential row;
    // The id is derived from the environment and the destination alone, so a second delivery to
    // the same place gets the same row id even when its source item differs.
    row.id = DeployedCredentialLedger::rowID(resolution.environment.id, destination);
    row.projectID = resolution.project.id;
    row.environmentID = resolution.environment.id;
    row.bindingID = resolution.binding.id;
    row.connectionID = resolution.connection.id;
    row.sourceVaultItemID = resolution.sourceItem.id;
    row.sourceField = request.sourceField;
    // Computed from the source item's id and credential version, not from the value, so no secret
    // material enters the row this way.
    row.fingerprint = DeployedCredentialLedger::fingerprint(
        resolution.sourceItem.id, resolution.sourceItem.credentialVersion);
    row.provider = resolution.store.provider();
    // A connection without a stored verification leaves the principal unset.
    if (resolution.connection.verification) {
        row.principal = resolution.connection.verification->principalID;
    }
    row.destination = destination;
    row.operation = writeOperation.rawValue();
    row.providerResourceID = providerResourceID;
    row.deliveredAt = deliveredAt;
    // An unverified delivery still gets a row, because the provider accepted the write; it has no
    // lastVerifiedAt and its status is verifyFailed. A verified one carries the time of the write
    // here, not the time of the listing that confirmed it.
    if (verified) {
        row.lastVerifiedAt = deliveredAt;
    }
    row.expiresAt = expiry;
    row.status =
        verified ? DeployedCredentialStatus::delivered : DeployedCredentialStatus::verifyFailed;
    row.rotationID = request.rotationID;
    row.requestedBy = resolution.door;
    row.requestingClientID = resolution.requesterClientID;
    return row;
}

// The two keychain reads the owner authenticates through: the destination's credential,
// and the value taken from the source item, refused when empty or over the store's limit.
std::pair<VaultSecret, VaultSecret> deliveryCredentialAndValue(
    SecretVault& vault, const CredentialDeliveryRequest& request,
    const DeliveryResolution& resolution, const std::vector<std::string>& credentialLines) {
    // The destination credential is read first. If that read throws, the source item is never
    // opened.
    VaultSecret credential =
        vault.read(resolution.destinationItem.keychainAccount,
                   ownerPromptLines({"Authorize delivery to " + resolution.approvalLine()},
                                    credentialLines));
    const VaultSecret source = vault.read(
        resolution.sourceItem.keychainAccount,
        ownerPromptLines(
            {"Unlock source " + quotedName(resolution.sourceItem.label),
             PromptRowTitle("Project").line(quotedName(resolution.project.name)),
             PromptRowTitle("Environment").line(quotedName(resolution.environment.name))}));
    // Only the field named by the request goes on from here; the full source secret stays local to
    // this function.
    VaultSecret value = CredentialDeliverySource::delivered(source, request.sourceField,
                                                            resolution.sourceItem.label);
    const SecretStore store = resolution.store;
    // Measured in bytes, not characters, and the limit itself is allowed: with a limit of 65536
    // bytes, 65536 passes and 65537 is refused. The check sits here because the size is not known
    // until the value has been read, and it still comes before any request to the provider.
    if (value.byteCount() == 0 || value.byteCount() > store.maximumValueBytes()) {
        throw QuorvaneError::invalidInput(
            "The selected value is empty or exceeds the "
            "provider's " +
            kilobytes(store.maximumValueBytes()) + " KB limit for this store.");
    }
    return {std::move(credential), std::move(value)};
}

}  // namespace

CredentialDeliveryOutcome QuorvaneBroker::deliverCredential(
    const CredentialDeliveryRequest& request) {
    // The entry point fixes the door; the request has no say in it. Through this door
    // deliveryResolution skips the list of sources allowed per binding and leaves the requester
    // empty.
    return deliver(request, DeliveryDoor::owner);
}

CredentialDeliveryOutcome QuorvaneBroker::deliverForAgent(
    const CredentialDeliveryRequest& request) {
    // Through this door deliveryResolution also demands an authorization entry for exactly this
    // source and binding, and names the requesting client in the resolution.
    return deliver(request, DeliveryDoor::agent);
}

CredentialDeliveryOutcome QuorvaneBroker::deliver(const CredentialDeliveryRequest& request,
                                                  DeliveryDoor door) {
    // Tested first, so a broker without an executor refuses before it loads metadata, writes an
    // audit event or shows the owner a sheet.
    if (!resourceExecutor_) {
        throw QuorvaneError::unsupported(unavailableRefusal);
    }

    // Before the sheet.
    const QuorvaneMetadata document = metadata_->load();
    // Optional so that it can be filled inside the try block and still be used after it.
    std::optional<DeliveryResolution> first;
    try {
        first.emplace(deliveryResolution(document, request, door));
    } catch (...) {
        // No connection ID can be given, since the resolution that would have found it failed. The
        // audit event gets a fixed sentence while the caller receives the original error.
        appendDeliveryQuietly(request, std::nullopt, AuditDecision::blocked,
                              refusedResolutionAudit);
        throw;
    }
    // Whether the write will create or update is not known until the names are listed, after
    // approval. The first operation therefore stands for the delivery in each verification check.
    const Operation firstOperation = first->store.deliveryOperations().front();
    requireCurrentVerification(first->connection, first->destinationItem, firstOperation, nullptr);
    // Fixes what the owner is about to see. The same digest is computed again after the answer and
    // at egress, and must match both times.
    const std::string digest = RequestDigests::deliveryDigest(request, *first);
    // Taken from the snapshot behind the sheet and passed along unchanged; it ends up as expiresAt
    // in the ledger row.
    const std::optional<Date> expiry = expiryOfSource(first->sourceItem, document);
    // Placed before the sheet, so a refusal here does not cost the owner an approval. The callback
    // leaves the refusal's text in an audit event.
    requireRoomToRecord([&](const std::string& refusal) {
        appendDeliveryQuietly(request, first->connection.id, AuditDecision::blocked, refusal);
    });
    const auto asked =
        OwnerApproval::ask(approve_, deliveryApprovalDetails(request, *first, digest, document));
    // The call to refuse has to leave by an exception, because nothing below this block looks at
    // the owner's answer again.
    if (!asked.approved()) {
        appendDeliveryQuietly(
            request, first->connection.id, asked.decision(),
            asked.recorded("Human denied delivery to " + first->destination.sheetLine() + "."));
        asked.refuse();
    }

    // After the yes: nothing resolved before it is trusted.
    const Date approvalTime = currentTime();
    std::optional<DeliveryResolution> approved;
    try {
        // Uses a freshly loaded document, since bindings, items or authorizations may have changed
        // while the sheet was open. The mismatch thrown below lands in the same catch as a failed
        // resolution, so both end in one audit text and one error, and the original cause is not
        // passed on.
        approved.emplace(deliveryResolution(metadata_->load(), request, door));
        if (RequestDigests::deliveryDigest(request, *approved) != digest) {
            throw QuorvaneError::policyDenied(changedBeforeExecution);
        }
    } catch (...) {
        appendDeliveryQuietly(request, std::nullopt, AuditDecision::blocked,
                              changedWhilePendingAudit);
        throw QuorvaneError::policyDenied(changedBeforeExecution);
    }
    // A verification that was current before the sheet may have lapsed since. This stands outside
    // the try block, so its own error reaches the caller instead of the "changed" one.
    requireCurrentVerification(approved->connection, approved->destinationItem, firstOperation,
                               nullptr);
    return carryOutDelivery(request, door, *approved, digest, expiry, firstOperation, approvalTime);
}

std::pair<VaultSecret, VaultSecret> QuorvaneBroker::readDeliveryValues(
    const CredentialDeliveryRequest& request, const DeliveryResolution& resolution) {
    // The pair holds the credential first and the value second. Both have the same type, so a
    // swapped order would still compile and would send the credential as the delivered value.
    return deliveryCredentialAndValue(
        *vault_, request, resolution,
        credentialPromptLines(resolution.connection, resolution.destinationItem));
}

CredentialDeliveryOutcome QuorvaneBroker::carryOutDelivery(
    const CredentialDeliveryRequest& request, DeliveryDoor door,
    const DeliveryResolution& resolution, const std::string& digest,
    const std::optional<Date>& expiry, Operation firstOperation, Date approvalTime) {
    // From here on the approved resolution is used throughout. The egress check reloads the
    // metadata but does not replace it; an equal digest is what allows the older copy to be kept.
    const DeliveryDestination& destination = resolution.destination;
    const SecretStore store = resolution.store;
    const std::string sheetLine = destination.sheetLine();
    const UUID connectionID = resolution.connection.id;

    const UUID correlationID = UUID::random();
    // Must succeed before anything else happens. If the receipt cannot be stored, the exception
    // leaves from here, before a keychain prompt appears or a provider is contacted.
    persistDeliveryReceipt(request, resolution, digest, correlationID, AuditDecision::pending,
                           "Approved delivery to " + sheetLine + " pending.", std::nullopt);
    const auto audit = [&](AuditDecision decision, const std::string& text) {
        appendDeliveryQuietly(request, connectionID, decision, text, correlationID);
    };
    // The first 16 characters of the digest are enough to match this event to its receipt, which
    // is given the whole digest.
    audit(AuditDecision::pending,
          "Approved delivery to " + sheetLine + " pending; request " + digest.substr(0, 16) + ".");

    // The final receipt of a step that failed, then its audit event, then its error; a
    // receipt log that refuses the line answers in the step's place.
    const auto recordFailure = [&](AuditDecision decision, const std::string& text,
                                   const std::exception_ptr& error) {
        persistDeliveryReceipt(request, resolution, digest, correlationID, decision, text,
                               std::nullopt);
        audit(decision, text);
        // The lambda never returns normally: either storing the receipt throws or this line does.
        // The code after each call relies on that, for example when it dereferences the
        // credential.
        std::rethrow_exception(error);
    };

    // The owner authenticates through the two keychain reads; both values are released,
    // and zeroed, when the call ends on any path.
    std::optional<VaultSecret> credential;
    std::optional<VaultSecret> value;
    try {
        // Unpacked in the order readDeliveryValues returns them: credential, then value.
        auto [destinationCredential, deliveredValue] = readDeliveryValues(request, resolution);
        credential.emplace(std::move(destinationCredential));
        value.emplace(std::move(deliveredValue));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        recordFailure(terminalDecision(error), Redactor::publicError(error), error);
    }
    // The keychain prompts can stay open for a long time, so the clock is checked once they are
    // answered. The comparison is strict: if the window were 120 seconds, exactly 120 would pass
    // and 121 would be denied.
    if (currentTime() - approvalTime > approvalWindow) {
        recordFailure(AuditDecision::denied, expiredAfterAuthentication,
                      std::make_exception_ptr(QuorvaneError::approvalDenied()));
    }

    // Once more before the value leaves the Mac.
    QuorvaneMetadata egressDocument;
    try {
        // Kept because the ledger check that follows needs the newest snapshot, not the one behind
        // the sheet.
        egressDocument = deliveryDocumentAtEgress(request, door, digest, firstOperation);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        recordFailure(terminalDecision(error), expiredAfterAuthentication, error);
    }
    // A ledger that could only take the row by forgetting a live delivery refuses it; that
    // is settled before anything is written, so no delivered value goes unrecorded.
    if (auto refusal = DeployedCredentialLedger::recordRefusal(resolution.environment.id,
                                                               destination, egressDocument)) {
        recordFailure(AuditDecision::blocked, *refusal,
                      std::make_exception_ptr(QuorvaneError::policyDenied(*refusal)));
    }

    // The names before the write: whether the entry is there already.
    std::optional<DeliveryStoreListing> before;
    // The call below fills the optional listing through a reference. When it returns without
    // throwing the listing is set, and the code after it dereferences it on that basis.
    bool existed = false;
    try {
        existed = entryExistsBeforeWrite(resolution, *credential, before);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        recordFailure(AuditDecision::failed,
                      "Preflight of " + sheetLine + " failed; nothing was written. " +
                          Redactor::publicError(error),
                      error);
    }

    // The one write.
    const std::optional<std::string> identifier = before->identifier(destination);
    const std::vector<Operation>& operations = store.deliveryOperations();
    // A store with two delivery operations takes the second when the listing gave an identifier
    // and the first when it did not. A store with a single operation takes that one in both cases.
    const Operation writeOperation =
        identifier && operations.size() > 1 ? operations[1] : operations[0];
    std::optional<std::string> providerResourceID;
    try {
        providerResourceID =
            writeDeliveredValue(resolution, *credential, value, writeOperation, identifier);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // An unknown result is kept apart from a failure. A failure goes through recordFailure
        // with its own error, while here the caller gets resultUnknown, whatever happens to the
        // receipt.
        if (isResultUnknown(error)) {
            // The entry may or may not hold the value now: recorded as such, never retried,
            // and no ledger row claims it.
            const std::string text =
                "Delivery to " + sheetLine + " result unknown; no automatic retry was performed.";
            // A receipt that cannot be stored is ignored here, so that its error does not hide the
            // more important answer that the entry may have changed.
            try {
                persistDeliveryReceipt(request, resolution, digest, correlationID,
                                       AuditDecision::resultUnknown, text, std::nullopt);
            } catch (...) {
            }
            audit(AuditDecision::resultUnknown, text);
            throw QuorvaneError::resultUnknown();
        }
        recordFailure(AuditDecision::failed, Redactor::publicError(error), error);
    }
    // Taken before the confirming listing, so the recorded time is that of the write and not of
    // the check.
    const Date deliveredAt = currentTime();
    // The value has no use after the write and is dropped before the next provider call. The
    // credential stays until the second listing is done.
    value.reset();

    // The names after the write: how far the delivery is confirmed. Nothing here fails it.
    const DeliveryConfirmation confirmation =
        confirmDelivery(resolution, *credential, before->reportedCount);
    const bool verified = confirmation.verified;
    credential.reset();

    const DeployedCredential row = ledgerRowOf(request, resolution, writeOperation,
                                               providerResourceID, deliveredAt, verified, expiry);
    try {
        // The row is put into the document the store hands to the callback, not into
        // egressDocument, which may be stale after the provider calls made since it was loaded.
        metadata_->update(
            [&](QuorvaneMetadata& fresh) { (void)DeployedCredentialLedger::record(row, fresh); });
    } catch (...) {
        // The provider holds the value; the outcome and its receipt still say so.
    }

    // Either sign is enough. An entry found by the direct lookup may have no identifier in the
    // listing, so testing the identifier alone could report an overwrite as a new entry.
    const bool replaced = identifier.has_value() || existed;
    const std::string effect = CredentialDeliveryOutcome::composeEffect(
        replaced, destination, resolution.sourceItem.label, resolution.requester,
        verified ? std::string(CredentialDeliveryOutcome::verifiedSentence) : confirmation.note);
    // If the executed receipt cannot be stored, one resultUnknown receipt is tried in its place
    // and the caller gets resultUnknown, even though the provider took the value. Callers must not
    // read that error as "not delivered" and send again.
    try {
        persistDeliveryReceipt(request, resolution, digest, correlationID, AuditDecision::executed,
                               effect, providerResourceID);
    } catch (...) {
        try {
            persistDeliveryReceipt(request, resolution, digest, correlationID,
                                   AuditDecision::resultUnknown, finalReceiptLost,
                                   providerResourceID);
        } catch (...) {
        }
        audit(AuditDecision::resultUnknown, finalReceiptLostAudit);
        throw QuorvaneError::resultUnknown();
    }
    audit(AuditDecision::executed, effect);

    // An unconfirmed delivery also returns normally, with verified false and status verifyFailed,
    // so callers have to look at these fields and not only at the absence of an exception.
    CredentialDeliveryOutcome outcome;
    outcome.ledgerRowID = row.id;
    outcome.destination = destination;
    outcome.operation = row.operation;
    outcome.replacedExistingEntry = replaced;
    outcome.providerResourceID = providerResourceID;
    outcome.verified = verified;
    outcome.status = row.status;
    outcome.deliveredAt = deliveredAt;
    outcome.entryCountAfter = confirmation.entryCountAfter;
    outcome.effect = effect;
    return outcome;
}

bool QuorvaneBroker::entryExistsBeforeWrite(const DeliveryResolution& resolution,
                                            const VaultSecret& credential,
                                            std::optional<DeliveryStoreListing>& before) const {
    const DeliveryDestination& destination = resolution.destination;
    // The listing is stored for the caller even if the decision below throws, and carryOutDelivery
    // later takes the identifier and the earlier count from it.
    before.emplace(listDestinationNames(resolution, credential, *resourceExecutor_));
    switch (before->presence(destination)) {
        case DeliveryStoreListing::Presence::present:
            return true;
        case DeliveryStoreListing::Presence::absent:
            return false;
        case DeliveryStoreListing::Presence::undecided:
            break;
    }
    // Asked only when the listing cannot settle the matter. The answer has three forms: there, not
    // there, or no value when this lookup cannot tell either.
    const std::optional<bool> exists =
        resourceExecutor_->deliveredEntryExists(destination, credential, resolution.scope);
    // Only a store with separate create and update operations has to stop here, since it could
    // pick the wrong one. A store with one operation goes on, and an unanswered lookup then counts
    // as "not there".
    if (!exists && resolution.store.deliveryOperations().size() > 1) {
        throw QuorvaneError::policyDenied(undecidedCreateRefusal(destination, *before));
    }
    return exists.value_or(false);
}

QuorvaneMetadata QuorvaneBroker::deliveryDocumentAtEgress(const CredentialDeliveryRequest& request,
                                                          DeliveryDoor door,
                                                          const std::string& digest,
                                                          Operation firstOperation) const {
    // Loaded anew, because the keychain prompts gave other changes time to land after the check in
    // deliver.
    QuorvaneMetadata document = metadata_->load();
    const DeliveryResolution egress = deliveryResolution(document, request, door);
    if (RequestDigests::deliveryDigest(request, egress) != digest) {
        throw QuorvaneError::policyDenied(changedBeforeEgress);
    }
    requireCurrentVerification(egress.connection, egress.destinationItem, firstOperation, nullptr);
    // The document is returned, not the resolution, because the caller needs it for the ledger
    // check.
    return document;
}

std::optional<std::string> QuorvaneBroker::writeDeliveredValue(
    const DeliveryResolution& resolution, const VaultSecret& credential,
    const std::optional<VaultSecret>& value, Operation writeOperation,
    const std::optional<std::string>& identifier) {
    const DeliveryDestination& destination = resolution.destination;
    // The value must be set when this is called, as the Worker branch dereferences it directly.
    // Only the Vercel branch returns a provider resource ID; the other two return nothing even on
    // success.
    switch (resolution.store) {
        case SecretStore::cloudflareWorkerSecret:
            // deliveryResolution fills the Worker destination only when the binding carries one,
            // so a store reached through a plain resource scope has none and stops here.
            if (!runtimeExecutor_ || !resolution.cloudflareDestination) {
                throw QuorvaneError::unsupported(workerPathUnavailable);
            }
            (void)runtimeExecutor_->putCloudflareWorkerSecret(
                credential, *value, *resolution.cloudflareDestination, destination.name);
            return std::nullopt;
        case SecretStore::vercelEnvironmentVariable: {
            // deliveryResolution already requires a target for stores that use them; this guards
            // the dereference just below.
            if (!destination.target) {
                throw QuorvaneError::invalidInput(vercelTargetMissing);
            }
            ResourceMutationArguments::Fields fields = {
                {ResourceFieldKey::target, rawValue(*destination.target)}};
            // A create has to say what the entry is called and of which type. An update sends just
            // the target among the fields, because the identifier already points at the entry.
            if (writeOperation == Operation::vercelEnvCreate) {
                fields[ResourceFieldKey::name] = destination.name;
                fields[ResourceFieldKey::variableType] = "encrypted";
            }
            // The identifier is passed only when the operation addresses an existing resource, so
            // a create never carries one.
            const ResourceMutationArguments arguments(
                writeOperation.taxonomy().namesExistingResource ? identifier : std::nullopt,
                std::move(fields), false, std::nullopt, resolution.sourceItem.id);
            // Runs before the executor, so arguments that break the field rules are rejected
            // before a request is made.
            ResourceFieldRules::validate(arguments, writeOperation);
            return resourceExecutor_
                ->performResourceOperation(writeOperation, credential, resolution.scope,
                                           arguments, value)
                .resourceID;
        }
        case SecretStore::githubActionsSecret: {
            // Addressed by name alone, with no identifier: the same call serves a new secret and
            // an existing one.
            const ResourceMutationArguments arguments(
                std::nullopt, {{ResourceFieldKey::name, destination.name}}, false, std::nullopt,
                resolution.sourceItem.id);
            ResourceFieldRules::validate(arguments, writeOperation);
            (void)resourceExecutor_->performResourceOperation(writeOperation, credential,
                                                              resolution.scope, arguments, value);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QuorvaneBroker::DeliveryConfirmation QuorvaneBroker::confirmDelivery(
    const DeliveryResolution& resolution, const VaultSecret& credential,
    std::int64_t entryCountBefore) const {
    const DeliveryDestination& destination = resolution.destination;
    DeliveryConfirmation confirmation;
    // Starting value for the case where the second listing fails: the outcome then reports the
    // count from before the write, which may be one too low for a new entry.
    confirmation.entryCountAfter = entryCountBefore;
    try {
        const DeliveryStoreListing after =
            listDestinationNames(resolution, credential, *resourceExecutor_);
        confirmation.entryCountAfter = after.reportedCount;
        switch (after.presence(destination)) {
            case DeliveryStoreListing::Presence::present:
                // Verified means that the entry's name is there. The value itself is not read back
                // or compared.
                confirmation.verified = true;
                break;
            case DeliveryStoreListing::Presence::absent:
                confirmation.note = CredentialDeliveryOutcome::notListedSentence;
                break;
            case DeliveryStoreListing::Presence::undecided:
                try {
                    const std::optional<bool> exists = resourceExecutor_->deliveredEntryExists(
                        destination, credential, resolution.scope);
                    // Neither the listing nor the lookup could tell, so verified stays false and
                    // the note says why.
                    if (!exists) {
                        confirmation.note = CredentialDeliveryOutcome::beyondOnePageSentence;
                    } else if (*exists) {
                        confirmation.verified = true;
                    } else {
                        confirmation.note = CredentialDeliveryOutcome::notListedSentence;
                    }
                } catch (...) {
                    confirmation.note = CredentialDeliveryOutcome::verificationNotRunSentence(
                        Redactor::publicError(std::current_exception()));
                }
                break;
        }
    } catch (...) {
        // The write has already been made, so a failed check becomes a note and not an error.
        // Letting it escape would skip the ledger row and the final receipt.
        confirmation.note = CredentialDeliveryOutcome::verificationNotRunSentence(
            Redactor::publicError(std::current_exception()));
    }
    return confirmation;
}

}  // namespace quorvane
