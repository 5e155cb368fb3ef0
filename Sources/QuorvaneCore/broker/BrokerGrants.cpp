/*
 * Creates, revokes, lists and locks standing auto-allow grants for the broker. Creation runs from
 * a client check through a prepared draft, the owner's approval and the owner's authentication to
 * a second preparation and commit inside a metadata update. The resulting authentication is parked
 * in one slot shared by all grants and guarded by mutex_; revoking the matching grant or locking
 * secrets empties that slot and invalidates what it held. Refusals during creation are audited
 * before the error leaves, and both creation and revocation answer with a summary read back from
 * the stored document.
 */
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/broker/Broker.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

constexpr const char* createOperation = "grant.create";
constexpr const char* revokeGrantOperation = "grant.revoke";

constexpr std::string_view legacyClientSentence = ClientEnrollment::legacyBearerGrantSentence;
// Audited for whatever authenticateOwner throws, so the trail holds this fixed text and not the
// error's own.
constexpr const char* authenticationFailedSentence =
    "Owner authentication failed or was cancelled; no grant was created.";
constexpr const char* approvalExpiredSentence =
    "The grant approval expired before it was committed.";
// Used once the change is already stored: a caller that gets either of these sentences must not
// conclude that the creation or revocation was undone.
constexpr const char* createdUnprojected = "The grant was created but could not be projected.";
constexpr const char* revokedUnprojected = "The grant was revoked but could not be projected.";

// The approval reason is four pieces joined without separators, so the spaces at the ends of this
// piece and around the next one are what keep the sentences apart.
constexpr const char* grantApprovalOpening = "This creates a standing auto-allow grant. ";
constexpr const char* approvalReasonScope =
    " Actions outside this scope, and every action from a client that is not enrolled, still "
    "take a per-action approval. ";

// The owner's approval stands for this long until the owner has authenticated; equal
// passes.
constexpr std::chrono::seconds approvalToAuthentication{60};

// A grant event: no project, environment, connection or deciding device, stamped with
// the system clock when it is built.
AuditEvent grantEvent(const char* operation, AuditDecision decision, std::string result) {
    return newAuditEvent(operation, decision, std::move(result));
}

// Takes the rows by value so that the match can be moved out. An id with no row throws a storage
// error carrying the caller's sentence.
GrantSummary summaryWithID(std::vector<GrantSummary> rows, const UUID& id, const char* missing) {
    for (auto& row : rows) {
        if (row.id == id) {
            return std::move(row);
        }
    }
    throw QuorvaneError::storage(missing);
}

}  // namespace

// Follows each covered binding to its connection and on to its vault item. A binding with a
// missing link adds nothing, and the set folds duplicates: three bindings, two sharing one vault
// item and one whose connection is gone, yield a single account. The result can therefore be
// smaller than the list of bindings, or empty.
std::set<std::string> QuorvaneBroker::coveredKeychainAccounts(const GrantDraft& draft,
                                                              const QuorvaneMetadata& document) {
    std::set<std::string> accounts;
    for (const auto& covered : draft.bindings) {
        const Binding* binding = firstWithID(document.bindings, covered.bindingID);
        if (binding == nullptr) {
            continue;
        }
        const Connection* connection = firstWithID(document.connections, binding->connectionID);
        if (connection == nullptr) {
            continue;
        }
        if (const VaultItem* item = firstWithID(document.vaultItems, connection->vaultItemID)) {
            accounts.insert(item->keychainAccount);
        }
    }
    return accounts;
}

GrantSummary QuorvaneBroker::createGrant(const GrantRequest& request) {
    const QuorvaneMetadata document = metadata_->load();

    // A standing grant rests on the client's credential; only a paired instance's cannot
    // be replayed by another process of this computer.
    if (request.scope.clientID) {
        // An unknown client and an ineligible one are refused with the same sentence, before the
        // owner is asked anything. A request that names no client skips this check.
        const EnrolledClient* client =
            firstWithID(document.enrolledClients, *request.scope.clientID);
        if (client == nullptr || !client->isGrantEligible()) {
            appendEvent(grantEvent(createOperation, AuditDecision::blocked,
                                   std::string(legacyClientSentence)));
            throw QuorvaneError::policyDenied(std::string(legacyClientSentence));
        }
    }

    // Declared outside the try because the approval text, the keychain accounts and the later
    // digest comparison all read this draft. It must stay unchanged after preparation: disclosure
    // and durationLabel are used as views of what the owner was shown.
    GrantDraft draft;
    try {
        draft = GrantPolicy::prepare(request, document, currentTime(), std::nullopt);
    } catch (...) {
        // The audit trail gets the redacted public text, while the caller gets the original
        // exception.
        appendEvent(grantEvent(createOperation, AuditDecision::blocked,
                               Redactor::publicError(std::current_exception())));
        throw;
    }
    const GrantDisclosure& disclosure = draft.disclosure;
    const std::string& durationLabel = draft.duration.label();

    ApprovalDetails details;
    details.project = disclosure.scopeLabel;
    details.environment = platform::text::joined(disclosure.environmentLabels, ", ");
    details.provider = "Quorvane";
    details.connection = "Auto-allow grant";
    details.operation = createOperation;
    details.reason = std::string(grantApprovalOpening) +
                     std::string(GrantDisclosure::autoAllowSentence) + approvalReasonScope +
                     std::string(GrantDisclosure::verificationCeilingSentence);
    details.client = ClientEnrollment::current(presentedClient(), document);
    details.disclosure = disclosure;
    // The event is written before refuse() is called, since control is not meant to come back from
    // there.
    if (const auto asked = OwnerApproval::ask(approve_, details); !asked.approved()) {
        appendEvent(grantEvent(
            createOperation, asked.decision(),
            asked.recorded("The owner denied a " + durationLabel + " auto-allow grant.")));
        asked.refuse();
    }
    // The clock starts when the approval has been answered, so time spent reading the approval
    // does not count against the limit, but time spent in the authentication prompt does.
    const Date approvedAt = currentTime();

    // The authentication is taken for exactly the accounts the grant covers, so the first
    // covered read can reuse it and nothing else can.
    std::optional<OwnerAuthentication> authentication;
    try {
        authentication = authenticator_->authenticateOwner(
            ownerPromptLines({"Authorize a " + durationLabel + " Quorvane auto-allow grant for " +
                              disclosure.scopeLabel}),
            coveredKeychainAccounts(draft, document));
    } catch (...) {
        appendEvent(
            grantEvent(createOperation, AuditDecision::denied, authenticationFailedSentence));
        throw;
    }
    // Strictly greater: an authentication finishing exactly 60 seconds after approval goes on, one
    // finishing at 61 is invalidated and refused, though the owner did authenticate.
    if (currentTime() - approvedAt > approvalToAuthentication) {
        authentication->invalidate();
        appendEvent(grantEvent(createOperation, AuditDecision::blocked, approvalExpiredSentence));
        throw QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalLapsed);
    }

    // Another verb or process may have changed the document while the owner was asked:
    // the grant is prepared again under the lock and must cover exactly what was approved.
    Grant grant;
    try {
        grant = metadata_->updateResult([&](QuorvaneMetadata& locked) {
            GrantDraft current = GrantPolicy::prepare(request, locked, currentTime(), std::nullopt);
            // Equal digests are what tie the owner's approval to this commit. If the document has
            // changed so that the same request now prepares to something else, the throw leaves
            // the update before anything is committed.
            if (current.digest != draft.digest) {
                throw QuorvaneError::policyDenied(
                    std::string(GrantPolicy::changedBeforeCreationMessage));
            }
            return GrantPolicy::commit(current, currentTime(), locked, *grantSigner_);
        });
    } catch (...) {
        // Reached for a changed draft as well as for a failed commit or update. No grant will use
        // this authentication, so it is ended here and not left to outlive the attempt.
        authentication->invalidate();
        appendEvent(grantEvent(createOperation, AuditDecision::blocked,
                               Redactor::publicError(std::current_exception())));
        throw;
    }

    // There is one slot, so a new grant displaces the authentication kept for an earlier one. The
    // exchange sets the authentication and its grant id together under the mutex, so no reader
    // holding it sees one without the other; the displaced authentication is invalidated after the
    // lock is released.
    std::optional<OwnerAuthentication> replaced;
    {
        std::lock_guard guard(mutex_);
        replaced = std::move(armingAuthentication_);
        armingAuthentication_ = authentication;
        armingGrantID_ = grant.id;
    }
    if (replaced) {
        replaced->invalidate();
    }

    appendEvent(grantEvent(createOperation, AuditDecision::approved,
                           "Auto-allow grant " + grant.id.toString() + " created for " +
                               disclosure.scopeLabel + ", " + durationLabel + ", " +
                               platform::text::counted(
                                   static_cast<std::int64_t>(disclosure.environmentLabels.size()),
                                   "environment") +
                               ", production " +
                               (grant.includesProduction ? "included" : "excluded") + "."));

    // Reads the document again, so the caller sees the grant as listGrants would show it. The
    // grant is already stored and audited by now, and an error from this step does not remove it.
    return summaryWithID(grantSummaries(), grant.id, createdUnprojected);
}

// Turns a failure into a value so that it cannot abort the metadata update it is called from. Null
// means the record was written; otherwise the caller holds the exception and decides when to throw
// it.
std::exception_ptr QuorvaneBroker::recordEndedGrants(const std::vector<Grant>& ended,
                                                     const QuorvaneMetadata& document,
                                                     Date now) noexcept {
    try {
        grantSigner_->recordEndedGrants(ended, document, now);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

GrantSummary QuorvaneBroker::revokeGrant(const UUID& grantID) {
    std::exception_ptr recordFailure;
    // The generation is read after the revocation and within the same update, so the watermark
    // raised later matches the document that was stored with it.
    const auto [revoked, generation] = metadata_->updateResult([&](QuorvaneMetadata& document) {
        const Date now = currentTime();
        // The broker's own record first, so no copy of the document, kept or edited,
        // brings the grant back even when the save below fails. A record that cannot be
        // written does not keep the revocation out of the document: it is told after.
        if (const Grant* stored = firstWithID(document.grants, grantID)) {
            recordFailure = recordEndedGrants({*stored}, document, now);
        }
        // Runs even when the lookup above found no such grant; what happens for an unknown id is
        // decided here, with nothing recorded beforehand.
        Grant changed = GrantPolicy::revoke(grantID, now, document, *grantSigner_);
        return std::pair{changed, document.revocationGeneration};
    });

    // The revocation is stored: what was kept for this grant goes now, before the
    // watermark is raised, so a watermark that cannot be written never leaves the
    // grant's secrets in memory or its authentication usable.
    grantCache_->invalidate(grantID);
    std::optional<OwnerAuthentication> arming;
    {
        std::lock_guard guard(mutex_);
        // An authentication parked for a different grant stays in place. When the ids match, the
        // explicit reset is needed because a moved-from optional still reports that it holds a
        // value.
        if (armingGrantID_ == grantID) {
            arming = std::move(armingAuthentication_);
            armingAuthentication_.reset();
            armingGrantID_.reset();
        }
    }
    if (arming) {
        arming->invalidate();
    }

    grantSigner_->raiseRevocationWatermark(generation);

    appendEvent(grantEvent(revokeGrantOperation, AuditDecision::blocked,
                           "Auto-allow grant " + revoked.id.toString() +
                               " was revoked. Matching actions take a per-action approval again."));
    // Thrown last, after the cache, the watermark and the audit event are dealt with. A caller
    // that receives this error is looking at a grant that is nevertheless revoked in the document.
    if (recordFailure) {
        std::rethrow_exception(recordFailure);
    }

    return summaryWithID(grantSummaries(), grantID, revokedUnprojected);
}

std::vector<GrantSummary> QuorvaneBroker::grantSummaries() {
    const QuorvaneMetadata document = metadata_->load();
    // A document put back from before a revocation this computer remembers verifies nothing.
    const bool current = grantSigner_->isCurrent(document);
    const GrantSigning& signer = *grantSigner_;
    return GrantPolicy::summaries(document, currentTime(), [&](const Grant& grant) {
        return current && signer.verifies(grant);
    });
}

std::vector<GrantSummary> QuorvaneBroker::listGrants() {
    return grantSummaries();
}

// Drops the parked authentication whichever grant it belongs to, then empties the cache. The
// stored grants are not touched. The answer is counted after clearing, so it tells what remains
// and not how many entries were dropped.
std::int64_t QuorvaneBroker::lockGrantSecrets() {
    std::optional<OwnerAuthentication> arming;
    {
        std::lock_guard guard(mutex_);
        arming = std::move(armingAuthentication_);
        armingAuthentication_.reset();
        armingGrantID_.reset();
    }
    if (arming) {
        arming->invalidate();
    }
    grantCache_->clear();
    return static_cast<std::int64_t>(grantCache_->entryCount());
}

std::size_t QuorvaneBroker::cachedGrantSecretCount() const {
    return grantCache_->entryCount();
}

}  // namespace quorvane
