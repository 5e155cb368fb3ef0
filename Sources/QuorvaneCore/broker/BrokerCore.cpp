/*
 * Builds the broker from its collaborators and holds the steps its verbs share: reading connection
 * state, identifying a client, recording outcomes and checking a connection's verification. The
 * constructor fills the gaps in what it was given, so later code can use those members without
 * null checks. State that changes between calls sits behind mutex_, and the getters here return
 * copies taken under it. Outcomes flow from an exception to an audit decision and then to the
 * audit store, where most paths drop a storage failure. The verification gate returns normally
 * only when the document's row and the broker's own record both support the use; otherwise it
 * throws.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

namespace {

// Both sentences are fixed text, so the audit event tells which case occurred without carrying
// anything from the presented credential.
constexpr const char* unrecognizedCredentialSentence =
    "An unrecognized client credential was presented. The connection continues as unenrolled.";
constexpr const char* revokedCredentialSentence =
    "A revoked client credential was presented. The connection continues as unenrolled.";

// The process signer lives as long as the process; the broker only borrows it.
std::shared_ptr<const GrantSigning> processSigner() {
    // The empty deleter makes this a non-owning handle: when the last copy goes away, the signer
    // is left alone. The default deleter would try to delete an object this pointer never
    // allocated.
    return std::shared_ptr<const GrantSigning>(&GrantSigner::processEphemeral(),
                                               [](const GrantSigning*) {});
}

}  // namespace

// Every collaborator is moved in first and the body then replaces some of the empty ones. The
// vault, the executors, the verifier and several others get no default here, so they stay exactly
// as supplied, empty ones included.
QuorvaneBroker::QuorvaneBroker(Collaborators collaborators)
    : metadata_(std::move(collaborators.metadata)),
      vault_(std::move(collaborators.vault)),
      executor_(std::move(collaborators.executor)),
      runtimeExecutor_(std::move(collaborators.runtimeExecutor)),
      resourceCreator_(std::move(collaborators.resourceCreator)),
      resourceExecutor_(std::move(collaborators.resourceExecutor)),
      receipts_(std::move(collaborators.receipts)),
      audit_(std::move(collaborators.audit)),
      accountClient_(std::move(collaborators.accountClient)),
      now_(std::move(collaborators.now)),
      approve_(std::move(collaborators.approve)),
      authenticator_(std::move(collaborators.authenticator)),
      agentBindings_(std::move(collaborators.agentBindings)),
      pairingSheet_(std::move(collaborators.pairingSheet)),
      grantCache_(std::move(collaborators.grantCache)),
      grantSigner_(std::move(collaborators.grantSigner)),
      deviceSigner_(std::move(collaborators.deviceRecordSigner)),
      inventory_(std::move(collaborators.inventory)),
      macKexKey_(std::move(collaborators.macKexKey)),
      verifier_(std::move(collaborators.verifier)),
      verificationProbe_(std::move(collaborators.verificationProbe)),
      operationTitle_(std::move(collaborators.operationTitle)),
      verifiedCredentials_(std::move(collaborators.verifiedCredentials)) {
    // The defaults, in this order; none of them reads or writes a file until first used.
    if (!agentBindings_) {
        agentBindings_ = std::make_shared<InMemoryAgentBindings>();
    }
    fillRecordingDefaults(metadata_, receipts_, audit_, authenticator_);
    if (!grantCache_) {
        grantCache_ = std::make_shared<GrantSecretCache>();
    }
    if (!grantSigner_) {
        grantSigner_ = processSigner();
    }
    // Borrowed in the same way as the grant signer, with a deleter that does nothing.
    if (!deviceSigner_) {
        deviceSigner_ = std::shared_ptr<const DeviceRecordSigning>(
            &DeviceRecordSigner::processEphemeral(), [](const DeviceRecordSigning*) {});
    }
    if (!now_) {
        now_ = [] { return platform::SystemClock::shared().now(); };
    }
    if (!verifiedCredentials_) {
        verifiedCredentials_ = std::make_shared<const InMemoryVerifiedCredentials>();
    }
    if (!approve_) {
        // A composition without a prompt cannot ask the owner, so nothing is approved.
        approve_ = [](const ApprovalDetails&) { return false; };
    }
}

QuorvaneBroker::~QuorvaneBroker() = default;

// --- The variable state ------------------------------------------------------------------

ClientIdentity QuorvaneBroker::presentedClient() const {
    // The return value is copied before the guard is released, so the caller holds a consistent
    // identity even if identify() replaces the member right afterwards.
    std::lock_guard guard(mutex_);
    return presentedClient_;
}

std::optional<AgentConnectionOrigin> QuorvaneBroker::connectionOrigin() const {
    std::lock_guard guard(mutex_);
    return connectionOrigin_;
}

std::optional<UUID> QuorvaneBroker::armingGrantID() const {
    std::lock_guard guard(mutex_);
    return armingGrantID_;
}

// The answer is a snapshot: the lock is gone once this returns, so a caller must not treat true as
// a promise that the pairing is still there.
bool QuorvaneBroker::hasPendingPairing() const {
    std::lock_guard guard(mutex_);
    return pendingPairing_.has_value();
}

// Tells only whether an authentication is held; the authentication itself is not handed out.
bool QuorvaneBroker::carriesArmingPresence() const {
    std::lock_guard guard(mutex_);
    return armingAuthentication_.has_value();
}

// --- Identification ---------------------------------------------------------------------------

ClientIdentity QuorvaneBroker::identify(const std::optional<ClientCredential>& presenting) {
    QuorvaneMetadata document;
    try {
        document = metadata_->load();
    } catch (...) {
        // An unreadable document counts as a fresh install: nobody is enrolled in it.
        document = QuorvaneMetadata();
    }
    // Loading and resolving happen before the lock is taken, so a slow metadata store does not
    // hold up the getters.
    ClientIdentity identity = ClientEnrollment::resolve(presenting, document);
    {
        // This block ends the lock before the audit write below, which keeps the store's work
        // outside mutex_. Each call overwrites the identity left by the one before.
        std::lock_guard guard(mutex_);
        presentedClient_ = identity;
    }
    // Only these two reasons leave an event. Any other outcome is returned to the caller without
    // one.
    const auto& reason = identity.reason();
    if (reason == UnenrolledReason::unknown || reason == UnenrolledReason::revoked) {
        appendEvent(newAuditEvent("client.identify", AuditDecision::blocked,
                                  reason == UnenrolledReason::unknown
                                      ? unrecognizedCredentialSentence
                                      : revokedCredentialSentence));
    }
    return identity;
}

// --- Audit events and decisions ---------------------------------------------------------------

AuditDecision QuorvaneBroker::terminalDecision(std::exception_ptr error) {
    // Rethrowing is the way to reach the type behind an exception_ptr. A null pointer throws
    // nothing and, like an exception of a foreign type, falls through to failed.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const QuorvaneError& quorvane) {
        switch (quorvane.kind()) {
            case QuorvaneError::Kind::policyDenied:
                return AuditDecision::blocked;
            case QuorvaneError::Kind::approvalDenied:
                return AuditDecision::denied;
            // Every other kind lands here, resultUnknown among them, so a caller that must tell
            // that one apart asks isResultUnknown().
            default:
                return AuditDecision::failed;
        }
    } catch (...) {
    }
    return AuditDecision::failed;
}

// Unlike appendQuietly(), this lets a failure of the audit store reach the caller.
void QuorvaneBroker::append(const ActionRequest& request, const std::optional<UUID>& connectionID,
                            AuditDecision decision, const std::string& result) {
    AuditEvent event;
    event.id = UUID::random();
    // The time comes from the system clock and not from now_, so a clock passed to the constructor
    // does not move the time on these events.
    event.at = platform::SystemClock::shared().now();
    event.projectID = request.projectID;
    event.environmentID = request.environmentID;
    event.connectionID = connectionID;
    event.operation = request.operation.rawValue();
    event.decision = decision;
    // The text passes through the redactor before the store receives it. appendEvent() has no such
    // step and hands over the event as it was built.
    event.result = Redactor::safeError(result);
    audit_->append(event);
}

void QuorvaneBroker::appendQuietly(const ActionRequest& request,
                                   const std::optional<UUID>& connectionID, AuditDecision decision,
                                   const std::string& result) {
    try {
        append(request, connectionID, decision, result);
    } catch (...) {
        // Audit events are best effort: a failing audit store never changes a verb.
    }
}

// The event arrives already built, so only a failure of the store is swallowed; an exception
// thrown while building it reaches the caller.
void QuorvaneBroker::appendEvent(AuditEvent event) {
    try {
        audit_->append(event);
    } catch (...) {
        // Best effort, as every audit event.
    }
}

// False for a null pointer and for any exception that is not a QuorvaneError.
bool QuorvaneBroker::isResultUnknown(const std::exception_ptr& error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const QuorvaneError& quorvane) {
        return quorvane.kind() == QuorvaneError::Kind::resultUnknown;
    } catch (...) {
    }
    return false;
}

// Only builds the receipt; storing it is left to the caller. The event ID is new on each call
// while the correlation ID is the caller's, so two receipts made with one correlation ID stay
// distinct but can be matched.
DurableReceipt QuorvaneBroker::verbReceipt(const UUID& correlationID, std::string operation,
                                           std::string requestDigest, AuditDecision decision,
                                           std::string result) {
    DurableReceipt receipt;
    receipt.eventID = UUID::random();
    receipt.correlationID = correlationID;
    receipt.at = platform::SystemClock::shared().now();
    receipt.operation = std::move(operation);
    receipt.requestDigest = std::move(requestDigest);
    receipt.decision = decision;
    receipt.result = std::move(result);
    return receipt;
}

// An absent ID stays absent in the event, so an operation without a project or connection can be
// recorded too.
AuditEvent QuorvaneBroker::verbEvent(std::string operation, const std::optional<UUID>& projectID,
                                     const std::optional<UUID>& environmentID,
                                     const std::optional<UUID>& connectionID,
                                     AuditDecision decision, std::string result) {
    AuditEvent event = newAuditEvent(std::move(operation), decision, std::move(result));
    event.projectID = projectID;
    event.environmentID = environmentID;
    event.connectionID = connectionID;
    return event;
}

// --- The verification gate ----------------------------------------------------------------------

void QuorvaneBroker::requireCurrentVerification(const Connection& connection, const VaultItem& item,
                                                Operation operation, const Grant* grant) const {
    // Read once, so the grant's ceiling and the final check judge the same instant.
    const Date now = currentTime();
    auto refuse = [&] {
        throw QuorvaneError::policyDenied("This connection lacks current server verification for " +
                                          operation.rawValue() +
                                          ". Verify it before using the binding.");
    };
    // The times are the broker's record of the verification that let this connection reach
    // this credential: a document rewritten to say it was verified a moment ago extends
    // nothing.
    if (connection.state != ConnectionState::verified || !connection.verification) {
        // The document's own state can refuse a connection but is never enough to admit it.
        // refuse() always throws, so the code below may rely on verification being present.
        refuse();
    }
    const std::optional<VerifiedConnection> recorded =
        verifiedCredentials_->connection(connection.id);
    // The record has to match both the item's ID and its keychain account, so a row pointed at
    // another item fails even when its state says verified.
    if (!recorded || !recorded->reachesThrough(item.id, item.keychainAccount)) {
        // Refused with the owner's way back to a credential the broker can vouch for.
        (void)credentialEvidence(connection, item);
        // Reached when credentialEvidence() returned instead of throwing its more specific
        // refusal, so no path leaves this block normally.
        refuse();
    }
    // The recorded times replace the document's. If the record says 10:00 and the row claims
    // 11:55, the checks below count from 10:00.
    const Connection timed =
        connection.withVerificationTimes(recorded->verifiedAt, recorded->providerExpiresAt);
    // Stays empty without a grant, and the final check then runs with no limit from one.
    std::optional<Date> ceiling;
    if (grant != nullptr && timed.verification) {
        ceiling = grant->verificationFreshnessCeiling(*timed.verification, now);
    }
    if (!timed.verificationCountsUntil(item, now, ceiling, operation)) {
        refuse();
    }
}

}  // namespace quorvane
