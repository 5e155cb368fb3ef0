#include "QuorvaneCore/broker/Broker.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {

namespace {

constexpr const char* bindingRefusal = "This action is not permitted by the selected binding.";
constexpr const char* executeApprovalOpening =
    "MCP actions require fresh approval and the protected credential will be used only for this "
    "fixed provider operation. ";
constexpr const char* approvedChanged = "The approved binding changed before execution.";
constexpr const char* executeGrantNoLongerCovers =
    "The auto-allow grant no longer covers this action.";
constexpr const char* bindingChangedBeforeEgress = "The approved binding changed before egress.";
constexpr const char* changedAfterAuthentication =
    "Read authorization changed or expired after Quorvane's passphrase was accepted.";

// What the receipt says of the credential read that failed, inside its catch: how its
// passphrase prompt ended, or why else it was not read.
std::string unreadEnding() {
    return OwnerAuthenticating::unlockEnding(std::current_exception(), "nothing was sent.");
}

// The arming authentication of a new grant serves the first read under it this long.
constexpr std::chrono::seconds armingWindow{60};

Date systemTime() {
    return platform::SystemClock::shared().now();
}

// What the owner approves for a read without a covering grant: the credential and the
// provider's evidence as the broker's own record names them.
ApprovalDetails readApproval(const ReadResolution& resolution, const std::string& wire,
                             ClientIdentity client, QuorvaneBroker::CredentialEvidence evidence) {
    ApprovalDetails details;
    details.project = resolution.project.name;
    details.environment = resolution.environment.name;
    details.provider = resolution.connection.provider.title();
    details.connection = resolution.connection.approvalLabel();
    details.operation = wire;
    details.reason = std::string(executeApprovalOpening) + evidence.sentence;
    details.client = std::move(client);
    details.credential = std::move(evidence.credential);
    return details;
}

// What the provider is told of the connection: all from the records checked last, which the
// digest ties to what was approved.
ProviderConnectionContext connectionContext(const ReadResolution& egress,
                                            const UUID& correlationID,
                                            const std::optional<Grant>& grant) {
    ProviderConnectionContext context;
    context.connectionID = egress.connection.id;
    context.approvedActionID = correlationID;
    context.region = egress.connection.region;
    context.tenant = egress.connection.tenant;
    if (grant) {
        context.grantExpiry = grant->expiresAt;
    }
    return context;
}

}  // namespace

// --- The grant a decision rested on ------------------------------------------------------------

bool QuorvaneBroker::grantStillDecides(const ActionRequest& request, const Grant& decided,
                                       const QuorvaneMetadata& document) const {
    const std::optional<Grant> again = GrantPolicy::authorizingGrant(
        request, presentedClient(), document, currentTime(), *grantSigner_);
    return again && again->id == decided.id && again->digest == decided.digest &&
           again->mac == decided.mac;
}

// --- Read resolution ---------------------------------------------------------------------------

ReadResolution QuorvaneBroker::readResolution(const QuorvaneMetadata& document,
                                              const ActionRequest& request) const {
    auto refuse = [] { throw QuorvaneError::policyDenied(bindingRefusal); };
    const Binding* binding = firstWithID(document.bindings, request.bindingID);
    if (binding == nullptr || binding->projectID != request.projectID ||
        binding->environmentID != request.environmentID ||
        !binding->allowedOperations.contains(request.operation)) {
        refuse();
    }
    const Project* project = firstWithID(document.projects, request.projectID);
    const Environment* environment = firstWithID(document.environments, request.environmentID);
    if (project == nullptr || environment == nullptr || environment->projectID != project->id) {
        refuse();
    }
    const Connection* connection = firstWithID(document.connections, binding->connectionID);
    if (connection == nullptr || connection->provider != request.operation.provider()) {
        refuse();
    }
    const VaultItem* item = firstWithID(document.vaultItems, connection->vaultItemID);
    if (item == nullptr || !item->provider || *item->provider != connection->provider) {
        refuse();
    }
    for (const auto& reservation : document.vaultItemDeletionReservations) {
        if (reservation.vaultItemID == item->id) {
            refuse();
        }
    }
    return ReadResolution{*project, *environment, *binding, *connection, *item};
}

// --- Credential read and arming presence -------------------------------------------------------

std::optional<OwnerAuthentication> QuorvaneBroker::takeArmingAuthentication(
    const UUID& grantID, const std::string& account) {
    std::optional<OwnerAuthentication> carried;
    bool forThisGrant = false;
    {
        std::lock_guard guard(mutex_);
        if (!armingAuthentication_) {
            return std::nullopt;
        }
        // Taken whatever follows: the broker never carries it past this read.
        carried = std::move(armingAuthentication_);
        armingAuthentication_.reset();
        forThisGrant = armingGrantID_ == grantID;
    }
    const Date now = currentTime();
    if (!carried->carrier()) {
        return std::nullopt;
    }
    const auto age = now - carried->authenticatedAt();
    const bool usable = carried->accounts().contains(account) && age >= Date::duration::zero() &&
                        age <= armingWindow && forThisGrant;
    if (!usable) {
        carried->invalidate();
        return std::nullopt;
    }
    {
        std::lock_guard guard(mutex_);
        armingGrantID_.reset();
    }
    return carried;
}

VaultSecret QuorvaneBroker::readCredential(const ReadResolution& resolution,
                                           const ActionRequest& request, const Grant* grant) {
    // The region and tenant the read goes to follow the names, which anyone can rewrite.
    const auto identifiers = resolution.connection.requestIdentifiers();
    // One line a fact, the action first, as the approval names them; the names are one
    // bounded run each, so none of them can open a line of its own.
    const std::string reason = ownerPromptLines(
        {"Approve " + ownersName(request.operation),
         PromptRowTitle("Project").line(quotedName(resolution.project.name)),
         PromptRowTitle("Environment").line(quotedName(resolution.environment.name)) +
             (identifiers ? " (" + *identifiers + ")" : std::string())},
        credentialPromptLines(resolution.connection, resolution.item));
    const std::string& account = resolution.item.keychainAccount;
    if (grant == nullptr) {
        // No reuse: the owner is asked for every action that no grant covers.
        VaultSecret secret = vault_->read(account, reason);
        requireRecordedCredential(resolution.connection, resolution.item, secret);
        return secret;
    }
    if (!hostInstanceStillRunning()) {
        // Another process may now carry the agent host's pid: nothing cached under any
        // grant is served to it.
        grantCache_->clear();
    }
    // Kept under the grant as signed and the road the value was read through, so a grant
    // rewritten in the document, or another binding, never reuses it.
    const GrantSecretKey key =
        GrantSecretKey::of(*grant, resolution.binding, resolution.connection, resolution.item);
    if (auto cached = grantCache_->secret(key, currentTime())) {
        return *cached;
    }
    const std::string prompt =
        reason + "\n" +
        ownerPromptLines({PromptRowTitle("Auto-allow")
                              .line("arming until " + platform::formatISO8601(grant->expiresAt))});
    std::optional<OwnerAuthentication> arming = takeArmingAuthentication(grant->id, account);
    VaultSecret secret = vault_->read(account, prompt, arming);
    requireRecordedCredential(resolution.connection, resolution.item, secret);
    const Date ceiling = currentTime() + GrantSecretCache::sessionCeiling;
    const Date expiresAt = ceiling < grant->expiresAt ? ceiling : grant->expiresAt;
    grantCache_->store(secret, key, expiresAt, currentTime());
    return secret;
}

// --- The agent action --------------------------------------------------------------------------

QuorvaneBroker::CredentialEvidence QuorvaneBroker::readEvidence(const ActionRequest& request,
                                                                const ReadResolution& resolution) {
    // Read for the approval, or for a grant's audit row: neither comes for a request the
    // log could not record.
    requireRoomToRecord([&](const std::string& refusal) {
        appendQuietly(request, resolution.connection.id, AuditDecision::blocked, refusal);
    });
    try {
        return credentialEvidence(resolution.connection, resolution.item);
    } catch (const QuorvaneError& refusal) {
        appendQuietly(request, resolution.connection.id, AuditDecision::blocked,
                      refusal.errorDescription());
        throw;
    }
}

ReadResolution QuorvaneBroker::readAtEgress(const ActionRequest& request,
                                            const std::optional<Grant>& grant,
                                            const std::optional<Date>& approvalTime,
                                            const std::string& requestDigest) const {
    const QuorvaneMetadata third = metadata_->load();
    if (grant) {
        if (!grantStillDecides(request, *grant, third)) {
            throw QuorvaneError::policyDenied(executeGrantNoLongerCovers);
        }
    } else {
        const auto elapsed = currentTime() - *approvalTime;
        if (!(elapsed <= approvalWindow)) {
            // The owner said yes, only too long ago: told as that, never as the owner's no.
            throw QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalLapsed);
        }
    }
    ReadResolution egress = readResolution(third, request);
    if (RequestDigests::readDigest(request, egress) != requestDigest) {
        throw QuorvaneError::policyDenied(bindingChangedBeforeEgress);
    }
    requireCurrentVerification(egress.connection, egress.item, request.operation,
                               grant ? &*grant : nullptr);
    return egress;
}

void QuorvaneBroker::requireRoomToRecord(
    const std::function<void(const std::string&)>& recordRefusal) {
    // A request the log could not record is refused before the owner is asked about it,
    // with the log's own words: that it is full, how full, and what to do.
    try {
        receipts_->requireRoomForAnAction();
    } catch (...) {
        recordRefusal(Redactor::publicError(std::current_exception()));
        throw;
    }
}

ActionResult QuorvaneBroker::execute(const ActionRequest& request) {
    const Operation operation = request.operation;
    const std::string& wire = operation.rawValue();

    // Step 1: the road, before any document is read.
    if (operation.isDelivery()) {
        appendQuietly(request, std::nullopt, AuditDecision::blocked,
                      wire + " is a delivery and is not an action.");
        throw QuorvaneError::policyDenied(
            wire +
            " is a delivery. Ask for it with quorvane_deliver, which checks the destination "
            "before and after the write and records it in the deployed-credential ledger; the "
            "owner approves it on this computer.");
    }
    if (operation.isResourceOperation()) {
        return executeResourceOperation(request).actionResult();
    }
    if (request.resourceMutation) {
        throw QuorvaneError::invalidInput(wire + " does not take resource arguments.");
    }

    // Step 2: the first resolution.
    const QuorvaneMetadata first = metadata_->load();
    std::optional<ReadResolution> firstResolution;
    try {
        firstResolution.emplace(readResolution(first, request));
    } catch (...) {
        appendQuietly(request, std::nullopt, AuditDecision::blocked,
                      "No permitted connected capability.");
        throw;
    }
    grantCache_->purge(currentTime());

    // Step 3: the decision.
    const std::optional<Grant> grant = GrantPolicy::authorizingGrant(
        request, presentedClient(), first, currentTime(), *grantSigner_);
    const Grant* grantPointer = grant ? &*grant : nullptr;
    CredentialEvidence evidence = readEvidence(request, *firstResolution);
    requireCurrentVerification(firstResolution->connection, firstResolution->item, operation,
                               grantPointer);
    const std::string requestDigest = RequestDigests::readDigest(request, *firstResolution);
    std::optional<Date> approvalTime;
    if (grant) {
        appendQuietly(request, firstResolution->connection.id, AuditDecision::approved,
                      "Auto-allowed without a prompt by grant " + grant->id.toString() +
                          ", which expires " + platform::formatISO8601(grant->expiresAt) + ".");
    } else {
        const auto asked = OwnerApproval::ask(
            approve_, readApproval(*firstResolution, wire,
                                   ClientEnrollment::current(presentedClient(), first),
                                   std::move(evidence)));
        if (!asked.approved()) {
            appendQuietly(request, firstResolution->connection.id, asked.decision(),
                          asked.recorded("Human denied approval."));
            asked.refuse();
        }
        approvalTime = currentTime();
    }

    // Step 4: nothing the decision rests on may have changed while it was pending.
    std::optional<QuorvaneMetadata> second;
    std::optional<ReadResolution> decision;
    try {
        second.emplace(metadata_->load());
        decision.emplace(readResolution(*second, request));
    } catch (...) {
        appendQuietly(request, std::nullopt, AuditDecision::blocked,
                      "Binding changed while approval was pending.");
        throw QuorvaneError::policyDenied(approvedChanged);
    }
    if (RequestDigests::readDigest(request, *decision) != requestDigest) {
        appendQuietly(request, std::nullopt, AuditDecision::blocked,
                      "Read binding changed while approval was pending.");
        throw QuorvaneError::policyDenied(approvedChanged);
    }
    if (grant) {
        if (!grantStillDecides(request, *grant, *second)) {
            appendQuietly(request, std::nullopt, AuditDecision::blocked,
                          "The auto-allow grant was revoked or invalidated before execution.");
            throw QuorvaneError::policyDenied(executeGrantNoLongerCovers);
        }
    }
    requireCurrentVerification(decision->connection, decision->item, operation, grantPointer);
    const std::string decisionDigest = RequestDigests::readDigest(request, *decision);

    // Step 5: the pending receipt; nothing is read when it cannot be written.
    const UUID correlationID = UUID::random();
    auto receipt = [&](AuditDecision receiptDecision, const std::string& text) {
        DurableReceipt line;
        line.eventID = UUID::random();
        line.correlationID = correlationID;
        line.at = systemTime();
        line.projectID = request.projectID;
        line.environmentID = request.environmentID;
        line.bindingID = request.bindingID;
        line.operation = wire;
        line.requestDigest = decisionDigest;
        line.decision = receiptDecision;
        line.result = Redactor::safeError(text);
        if (grant) {
            line.grantID = grant->id;
        }
        return line;
    };
    receipts_->append(receipt(AuditDecision::pending, grant ? "Auto-allowed read operation pending."
                                                            : "Approved read operation pending."));

    // Step 9, the terminal record: the receipt first; when it cannot be written its
    // error replaces the outcome and no audit event is written.
    auto terminal = [&](AuditDecision terminalDecisionValue, const std::string& text) {
        receipts_->append(receipt(terminalDecisionValue, text));
        appendQuietly(request, decision->connection.id, terminalDecisionValue, text);
    };

    // Step 6: the credential.
    std::optional<VaultSecret> credential;
    try {
        credential.emplace(readCredential(*decision, request, grantPointer));
    } catch (...) {
        terminal(terminalDecision(std::current_exception()), unreadEnding());
        throw;
    }

    // Step 7: once more before the request leaves the Mac.
    std::optional<ReadResolution> egress;
    try {
        egress.emplace(readAtEgress(request, grant, approvalTime, requestDigest));
    } catch (...) {
        terminal(terminalDecision(std::current_exception()), changedAfterAuthentication);
        throw;
    }

    // Step 8: the one provider call.
    const ProviderConnectionContext context = connectionContext(*egress, correlationID, grant);
    std::optional<ActionResult> result;
    std::exception_ptr providerError;
    try {
        result.emplace(executor_->execute(operation, context, *credential));
    } catch (...) {
        providerError = std::current_exception();
    }
    executor_->actionSettled(correlationID);
    credential.reset();
    if (providerError) {
        terminal(AuditDecision::failed, Redactor::publicError(providerError));
        std::rethrow_exception(providerError);
    }
    terminal(AuditDecision::executed, result->summary);
    return std::move(*result);
}

}  // namespace quorvane
