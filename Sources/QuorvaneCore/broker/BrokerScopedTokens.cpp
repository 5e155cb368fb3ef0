/*
 * Creation and revocation follow one pattern: check a snapshot, require a current verification,
 * digest the records, ask the owner, compare the digest on a fresh load, write a pending receipt,
 * unlock the managing credential, send one request and record the result. Creation is split:
 * createProviderResource ends once the approval still holds, and carryOutCreation does the work,
 * calling discardMintedToken when a minted token cannot be kept. Receipts of one run share a
 * correlation id. The pending receipt must precede the request, so that a request to Cloudflare
 * has a trace even if its ending is not recorded.
 */
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Text.hpp"

// Minting scoped Cloudflare tokens whose values go straight into the keychain, and
// revoking them at Cloudflare before their values are deleted here.
namespace quorvane {

namespace {

// The operation names go into the approval sheet, the receipts and the audit events alike, so
// entries about one verb can be matched by them.
constexpr const char* createOperation = "cloudflare.token.create";
constexpr const char* revokeTokenOperation = "cloudflare.token.revoke";
constexpr const char* changedBeforeExecution =
    "The approved provider resource creation changed before execution.";
constexpr const char* creationLapsed =
    "Creation authorization changed or expired after Quorvane's passphrase was accepted; no token "
    "was created.";
constexpr const char* revocationUnavailable =
    "That provisioned resource, its connection, or its managing credential is unavailable.";
constexpr const char* revocationChanged =
    "The records this revocation named changed while the approval was open. Review and approve "
    "again.";

// The records a revocation rests on, all from one document.
struct RevocationRecords {
    // These are copies, not pointers, so they stay usable whatever happens to the document they
    // were taken from.
    ProvisionedResource record;
    Connection connection;
    VaultItem managingItem;
    // Absent when the token's own vault item is gone.
    std::optional<VaultItem> tokenItem;
};

// Follows the chain from the resource to its project, environment, connection and managing
// credential, and answers empty at the first link that does not hold. A token item that is gone
// does not end the lookup, because revoking at Cloudflare needs the token's id and the managing
// credential, not the token's own value.
std::optional<RevocationRecords> revocationRecords(const QuorvaneMetadata& document,
                                                   const UUID& resourceID) {
    const ProvisionedResource* record = firstWithID(document.provisionedResources, resourceID);
    if (record == nullptr || !record->isLive() ||
        firstWithID(document.projects, record->projectID) == nullptr ||
        firstWithID(document.environments, record->environmentID) == nullptr) {
        return std::nullopt;
    }
    const Connection* connection = firstWithID(document.connections, record->connectionID);
    if (connection == nullptr || connection->provider != Provider::cloudflare) {
        return std::nullopt;
    }
    const VaultItem* managing = firstWithID(document.vaultItems, connection->vaultItemID);
    // A managing item reserved for deletion counts as unavailable, since the revocation would
    // depend on a credential that is about to go.
    if (managing == nullptr || managing->provider != Provider::cloudflare ||
        MetadataRemoval::deletionReservation(managing->id, document)) {
        return std::nullopt;
    }
    const VaultItem* token = firstWithID(document.vaultItems, record->vaultItemID);
    return RevocationRecords{*record, *connection, *managing,
                             token ? std::optional<VaultItem>(*token) : std::nullopt};
}

// The destinations a token's value is still delivered to, names ascending.
std::vector<std::string> deployedDestinations(const QuorvaneMetadata& document,
                                              const UUID& vaultItemID) {
    std::vector<std::string> names;
    for (const auto& row : document.deployedCredentials) {
        // A failed verification still counts as deployed: the value was sent, and not having
        // confirmed it does not show that it is absent. Such a row therefore blocks a revocation
        // just as a delivered one does.
        if (row.sourceVaultItemID == vaultItemID &&
            (row.status == DeployedCredentialStatus::delivered ||
             row.status == DeployedCredentialStatus::verifyFailed)) {
            names.push_back(row.destination.name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the owner approves for a revocation of the records' token.
ApprovalDetails revocationApproval(const RevocationRecords& named, const QuorvaneMetadata& document,
                                   ClientIdentity client,
                                   QuorvaneBroker::CredentialEvidence evidence) {
    std::optional<ProviderResourceRevocationDisclosure> disclosure =
        ProviderResourceRevocationDisclosure::describing(named.record, document,
                                                         named.managingItem);
    ApprovalDetails details;
    // Project and environment are copied out of the disclosure before it is moved into the details
    // below, so that move has to stay after these lines.
    details.project = disclosure->project;
    details.environment = disclosure->environment;
    details.provider = Provider(Provider::cloudflare).title();
    details.connection = named.connection.approvalLabel();
    details.operation = revokeTokenOperation;
    details.reason = ProviderResourceRevocationDisclosure::approvalReason(evidence.sentence);
    details.client = std::move(client);
    details.credential = std::move(evidence.credential);
    details.disclosure = std::move(*disclosure);
    return details;
}

// What became of a confirmed token's protected value here.
std::string revokedValueDetail(const std::exception_ptr& deletionError, bool hadItem) {
    // The error is looked at first because it is the case in which a value remains on this
    // computer. When there was no item, nothing was deleted and the caller passes no error, so the
    // next branch is still reached.
    if (deletionError) {
        return "Its dead protected value could NOT be deleted here (" +
               Redactor::publicError(deletionError) +
               ") and is still present; delete that vault "
               "item.";
    }
    if (!hadItem) {
        return "Its vault item was already gone; no protected value was left to delete.";
    }
    return "Its protected value was deleted from this computer. The value-free record is kept, "
           "marked revoked.";
}

// What the owner approves for a token creation.
ApprovalDetails creationApproval(const ProvisioningResolutionRecords& named,
                                 const CloudflareTokenPolicyTemplate& policy,
                                 const CloudflareTokenTarget& target, const std::string& label,
                                 const std::string& digest, ClientIdentity client,
                                 QuorvaneBroker::CredentialEvidence evidence) {
    ApprovalDetails details;
    details.project = named.project.name;
    details.environment = named.environment.name;
    details.provider = Provider(Provider::cloudflare).title();
    details.connection = named.connection.approvalLabel();
    details.operation = createOperation;
    details.reason = std::string(ProviderResourceCreationDisclosure::custodySentence) + " " +
                     evidence.sentence;
    details.client = std::move(client);
    details.credential = std::move(evidence.credential);
    // Takes the same digest that is compared again after the sheet closes, so the approval and the
    // later checks refer to one set of records.
    details.disclosure = ProviderResourceCreationDisclosure::describing(
        policy, target, label, named.project, named.environment, digest);
    return details;
}

// How a creation that went wrong after Cloudflare was asked is recorded: its decision, the
// receipt's text and the audit event's.
struct CreationSetback {
    // The decision is failed when Cloudflare confirmed that the token is revoked, and
    // resultUnknown when a token may still be live there. The two texts differ because the receipt
    // holds the fuller account and the event a shorter one.
    AuditDecision decision;
    std::string receipt;
    std::string event;
};

// The name is the one handle available here: without an answer from Cloudflare there is no token
// id to quote, so the owner has to look the token up by name.
CreationSetback unknownCreation(const std::string& tokenName) {
    return {AuditDecision::resultUnknown,
            "Cloudflare token creation result unknown; no retry was performed. A token named " +
                tokenName +
                " may exist in this Cloudflare account with a value Quorvane does not hold. "
                "Review it in the Cloudflare dashboard and delete it if it is unwanted.",
            "Cloudflare token creation result unknown; no retry was performed. Check the "
            "Cloudflare dashboard for a token named " +
                tokenName + "."};
}

// The token was created but its value could not be stored; `revoked` when Cloudflare
// confirmed revoking it at once.
CreationSetback unstoredToken(const std::string& tokenID, bool revoked) {
    // A confirmed revocation closes the matter and leaves the owner nothing to do. Without it a
    // token exists whose value nobody holds, so both texts ask the owner to revoke it.
    if (revoked) {
        return {AuditDecision::failed,
                "Cloudflare created token " + tokenID +
                    " but Quorvane could not store its value, so it revoked the token at "
                    "Cloudflare; no token was created.",
                "A Cloudflare token was created but could not be stored locally; Quorvane "
                "revoked token " +
                    tokenID + " at Cloudflare."};
    }
    return {AuditDecision::resultUnknown,
            "Cloudflare created token " + tokenID +
                " but Quorvane could not store its value. The value is now unrecoverable; "
                "revoke that token in the Cloudflare dashboard.",
            "A Cloudflare token was created but could not be stored locally. Revoke token " +
                tokenID + " in the Cloudflare dashboard."};
}

// The token was created and stored but could not be linked to the project.
CreationSetback unlinkedToken(const std::string& tokenID, bool revoked, bool valueDeleted) {
    // Here the value did reach the keychain, so the receipt for a confirmed revocation also says
    // whether that stored value could be deleted.
    if (revoked) {
        return {AuditDecision::failed,
                "Cloudflare token " + tokenID +
                    " was created and stored, but linking it to the project failed, so Quorvane "
                    "revoked it at Cloudflare" +
                    (valueDeleted ? std::string(" and deleted its stored value.")
                                  : std::string("; its stored value could not be deleted.")),
                "A Cloudflare token was created but could not be linked to the project; "
                "Quorvane revoked token " +
                    tokenID + " at Cloudflare."};
    }
    return {AuditDecision::resultUnknown,
            "Cloudflare token " + tokenID +
                " was created and stored, but linking it to the project failed and Cloudflare "
                "did not confirm its revocation. Revoke that token in the Cloudflare dashboard.",
            "A Cloudflare token was created but could not be linked to the project. Revoke "
            "token " +
                tokenID + " in the Cloudflare dashboard."};
}

// The created token's vault item, its binding and its record, added to the document in one
// change; refused when the project, environment or connection changed since the approval.
ProviderResourceSummary linkCreatedToken(QuorvaneMetadata& document,
                                         const ProviderResourceCreationRequest& request,
                                         const std::string& label, const std::string& account,
                                         const std::string& tokenID, const std::string& templateID,
                                         const std::optional<Date>& expiresAt, Date now) {
    // Looked up in the document being changed, inside the update, because the approved records are
    // older copies. The refusal below throws before the first push_back, so none of the three
    // lists has grown by then.
    const Project* project = firstWithID(document.projects, request.projectID);
    const Environment* environment = firstWithID(document.environments, request.environmentID);
    const Connection* connection = firstWithID(document.connections, request.connectionID);
    // Existing is not enough for the environment: it must still belong to the requested project,
    // or the binding would join two unrelated records.
    if (project == nullptr || environment == nullptr || environment->projectID != project->id ||
        connection == nullptr || connection->provider != Provider::cloudflare) {
        throw QuorvaneError::policyDenied(
            "The project, environment or connection changed before the created token could be "
            "linked.");
    }
    // One version goes to both the item and its default field, and so does the keychain account,
    // so the two refer to the same stored value.
    const UUID version = UUID::random();
    VaultItem item;
    item.id = UUID::random();
    item.label = label;
    item.provider = Provider::cloudflare;
    item.keychainAccount = account;
    item.credentialVersion = version;
    item.vaultID = Vault::defaultID;
    // Must come before the default field is built, because that call reads item.storedType.
    item.setType(VaultItemType::apiKey);
    item.fields = {VaultItem::defaultField(item.id, item.storedType, account, version)};
    item.createdAt = platform::SystemClock::shared().now();

    Binding binding;
    binding.id = UUID::random();
    binding.projectID = project->id;
    binding.environmentID = environment->id;
    binding.connectionID = connection->id;
    // What the binding allows follows from the requested capability, not from anything in
    // Cloudflare's answer.
    binding.allowedOperations = request.capability.bindingOperations();

    ProvisionedResource row;
    row.id = UUID::random();
    row.provider = Provider::cloudflare;
    row.kind = ProviderResourceKind::cloudflareAPIToken;
    // Cloudflare's own id for the token, kept beside the local ids. A later revocation starts from
    // this row: it sends this id to Cloudflare and finds the connection and the vault item through
    // the others.
    row.providerResourceID = tokenID;
    row.vaultItemID = item.id;
    row.connectionID = connection->id;
    row.projectID = project->id;
    row.environmentID = environment->id;
    row.bindingID = binding.id;
    row.capability = request.capability;
    row.templateID = templateID;
    row.createdAt = now;
    row.expiresAt = expiresAt;

    // All three rows are added in the same update, so the ids they hold of one another are saved
    // together.
    document.vaultItems.push_back(item);
    document.bindings.push_back(binding);
    document.provisionedResources.push_back(row);
    return ProviderResourceSummary::of(row, binding, item);
}

}  // namespace

// --- Cleaning up a token the creation could not keep ------------------------------------------

QuorvaneBroker::MintedTokenCleanup QuorvaneBroker::discardMintedToken(
    const VaultSecret& managing, const std::string& tokenID,
    const std::optional<std::string>& account) noexcept {
    // Called while another error is being handled, so nothing may escape: each step catches
    // everything, which also keeps the noexcept promise. The separate try blocks let the local
    // value be deleted even when the revocation fails.
    MintedTokenCleanup cleanup;
    try {
        const ProviderResourceRevocation revocation =
            resourceCreator_->revokeCloudflareToken(managing, tokenID);
        // The flag alone is not enough. If the request was for token "a" and the answer says that
        // "b" was revoked, "a" is not counted as revoked.
        cleanup.revoked = revocation.revoked && revocation.providerResourceID == tokenID;
    } catch (...) {
        // Not confirmed: the receipt tells the owner to revoke it in the dashboard.
    }
    // The account is deleted even when the save itself failed, since the keychain may have kept
    // part of it. A deletion that throws is reported through valueDeleted instead of an exception.
    if (account) {
        try {
            vault_->delete_(*account);
        } catch (...) {
            cleanup.valueDeleted = false;
        }
    }
    return cleanup;
}

// --- Creation ---------------------------------------------------------------------------------

ProviderResourceSummary QuorvaneBroker::createProviderResource(
    const ProviderResourceCreationRequest& request) {
    // Local checks: nothing is read before they pass.
    if (!resourceCreator_) {
        throw QuorvaneError::unsupported(
            "This Quorvane composition cannot create provider resources.");
    }
    // The validated label is used from here on in place of the request's own, as is the validated
    // target below, so the digest, the sheet and the request to Cloudflare all work from the same
    // values.
    const std::string label = ProvisionedResourceLabel::validated(request.label);
    const CloudflareTokenPolicyTemplate& policy = request.capability.policyTemplate();
    const CloudflareTokenTarget target = request.target.validated(policy);
    const std::string& displayName = policy.displayName;
    // The connection is a parameter because some events leave it out: after a change during the
    // approval, the connection that was named may no longer be there.
    const auto event = [&](const std::optional<UUID>& connectionID, AuditDecision decision,
                           std::string result) {
        return verbEvent(createOperation, request.projectID, request.environmentID, connectionID,
                         decision, std::move(result));
    };

    // The first snapshot, the verification and the sheet.
    const QuorvaneMetadata first = metadata_->load();
    std::optional<ProvisioningResolutionRecords> named;
    try {
        named.emplace(provisioningRecords(first, request.projectID, request.environmentID,
                                          request.connectionID));
    } catch (const std::exception& error) {
        // The event gets the redacted text, while the caller gets the original error, rethrown
        // unchanged.
        appendEvent(
            event(request.connectionID, AuditDecision::blocked, Redactor::publicError(error)));
        throw;
    }
    // Placed before the digest and the sheet, so the owner is not asked to approve a creation that
    // rests on a managing credential without a current verification.
    requireCurrentVerification(named->connection, named->managingItem,
                               Operation::cloudflareVerifyToken, nullptr);
    // Fixes what is being approved: the request, label, policy, target and the records found. It
    // is computed again after the sheet and once more after the unlock, and a different value at
    // either point stops the creation.
    const std::string digest =
        RequestDigests::creationDigest(request, label, policy, target, *named);

    // Asked before the sheet opens, because a token made at Cloudflare has to be recorded
    // afterwards; when there is no room, the refusal is logged as blocked.
    requireRoomToRecord([&](const std::string& refusal) {
        appendEvent(event(named->connection.id, AuditDecision::blocked, refusal));
    });
    const auto asked = OwnerApproval::ask(
        approve_, creationApproval(*named, policy, target, label, digest,
                                   ClientEnrollment::current(presentedClient(), first),
                                   credentialEvidence(named->connection, named->managingItem)));
    if (!asked.approved()) {
        // Logged before refuse(), so the ending is on record by the time the caller hears of it.
        appendEvent(event(named->connection.id, asked.decision(),
                          asked.recorded("The owner denied creating a " + displayName +
                                         " token.")));
        asked.refuse();
    }
    // The approval window is counted from here, after the owner's answer, so time spent reading
    // the sheet does not use it up. carryOutCreation compares it once the credential is unlocked.
    const Date approvalTime = currentTime();

    // Nothing the approval rested on may have changed while the sheet was open.
    const QuorvaneMetadata second = metadata_->load();
    std::optional<ProvisioningResolutionRecords> approved;
    // Catches everything, because the reason no longer matters at this point: if the approved
    // records cannot be found again, the approval does not cover what is there now.
    try {
        approved.emplace(provisioningRecords(second, request.projectID, request.environmentID,
                                             request.connectionID));
    } catch (...) {
        appendEvent(event(std::nullopt, AuditDecision::blocked,
                          "The connection or environment changed while approval was pending."));
        throw QuorvaneError::policyDenied(changedBeforeExecution);
    }
    // Finding the records again is not enough, since they may still exist with other contents. The
    // inputs are the same as for the first digest except for the records, so a difference here
    // comes from them.
    if (RequestDigests::creationDigest(request, label, policy, target, *approved) != digest) {
        appendEvent(event(std::nullopt, AuditDecision::blocked,
                          "The records this creation named changed while approval was pending."));
        throw QuorvaneError::policyDenied(changedBeforeExecution);
    }
    // Repeated because the sheet may have been open for long, and the verification that was
    // current before it may not be any more.
    requireCurrentVerification(approved->connection, approved->managingItem,
                               Operation::cloudflareVerifyToken, nullptr);

    // Hands on the records loaded after the approval, not those of the first snapshot.
    return carryOutCreation(request, label, target, digest, *approved, approvalTime);
}

// Expects an approval that has just been checked against the stored records. It writes a pending
// receipt and then records the ending by one of three routes: complete() where no token is known
// to exist, setback() where one was or may have been created, and receipt() for success. On
// success the caller gets a summary, not the value.
ProviderResourceSummary QuorvaneBroker::carryOutCreation(
    const ProviderResourceCreationRequest& request, const std::string& label,
    const CloudflareTokenTarget& target, const std::string& digest,
    const ProvisioningResolutionRecords& approved, Date approvalTime) {
    const CloudflareTokenPolicyTemplate& policy = request.capability.policyTemplate();
    const std::string& displayName = policy.displayName;
    const auto event = [&](const std::optional<UUID>& connectionID, AuditDecision decision,
                           std::string result) {
        return verbEvent(createOperation, request.projectID, request.environmentID, connectionID,
                         decision, std::move(result));
    };
    // The pending receipt and the final one share this id, which is how the log can tell that they
    // belong to the same run.
    const UUID correlationID = UUID::random();
    const UUID connectionID = approved.connection.id;
    // Receipts this verb writes itself carry their text as built.
    const auto receipt = [&](AuditDecision decision, const std::string& result,
                             const std::optional<UUID>& bindingID) {
        DurableReceipt line = verbReceipt(correlationID, createOperation, digest, decision, result);
        line.projectID = request.projectID;
        line.environmentID = request.environmentID;
        // Empty in the pending and setback receipts, because the binding comes into being when the
        // token is linked; the executed receipt can name it.
        line.bindingID = bindingID;
        receipts_->append(line);
    };
    // Meant for use while another error is being reported. If the append threw here, the caller
    // would get a receipt error in place of the real one, and the audit event that follows would
    // not be written.
    const auto receiptQuietly = [&](AuditDecision decision, const std::string& result) {
        try {
            receipt(decision, result, std::nullopt);
        } catch (...) {
            // The pending receipt stays open for the receipt log's recovery.
        }
    };
    // The quiet receipt goes first, so the event is appended even when the receipt could not be.
    const auto setback = [&](const CreationSetback& recorded) {
        receiptQuietly(recorded.decision, recorded.receipt);
        appendEvent(event(connectionID, recorded.decision, recorded.event));
    };
    const auto complete = [&](AuditDecision decision, const std::string& result) {
        completeResourceReceipt(correlationID, request, digest,
                                ProviderResourceOperation::cloudflareTokenCreate, connectionID,
                                decision, result);
    };
    // Written before the unlock and the request. This is the throwing variant on purpose of order:
    // if the pending receipt cannot be appended, the method ends here with nothing sent to
    // Cloudflare.
    receipt(AuditDecision::pending, "Approved " + displayName + " token creation pending.",
            std::nullopt);

    // The owner's passphrase is the unlocking of the managing credential.
    std::optional<VaultSecret> managing;
    // The prompt repeats the project, environment and target, so the owner can compare them with
    // the sheet before typing the passphrase. If the unlock fails, the pending receipt is
    // completed with the reason and the original error goes on to the caller.
    try {
        managing.emplace(vault_->read(
            approved.managingItem.keychainAccount,
            ownerPromptLines(
                {"Create a " + displayName + " token",
                 PromptRowTitle("Project").line(quotedName(approved.project.name)),
                 PromptRowTitle("Environment").line(quotedName(approved.environment.name)),
                 PromptRowTitle("Target").line(target.sheetDescription())},
                credentialPromptLines(approved.connection, approved.managingItem))));
    } catch (...) {
        complete(terminalDecision(std::current_exception()),
                 OwnerAuthenticating::unlockEnding(std::current_exception(),
                                                   "no token was created."));
        throw;
    }
    // The approval ages while the passphrase prompt is open. A time exactly equal to
    // approvalWindow still passes; anything longer is recorded as denied, and the unlocked
    // credential goes unused.
    const auto elapsed = currentTime() - approvalTime;
    if (elapsed > approvalWindow) {
        complete(AuditDecision::denied, creationLapsed);
        throw QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalLapsed);
    }
    // The third and last look at the records before the request, needed because the prompt gave
    // other processes time to change them. The managing secret was read for the approved records,
    // so a different digest must stop the run before that secret is used.
    try {
        const QuorvaneMetadata third = metadata_->load();
        const ProvisioningResolutionRecords egress = provisioningRecords(
            third, request.projectID, request.environmentID, request.connectionID);
        if (RequestDigests::creationDigest(request, label, policy, target, egress) != digest) {
            throw QuorvaneError::policyDenied(
                "The approved provider resource creation changed before egress.");
        }
        requireCurrentVerification(egress.connection, egress.managingItem,
                                   Operation::cloudflareVerifyToken, nullptr);
    } catch (...) {
        // The receipt gets one fixed text whichever check failed; the rethrown error carries the
        // particular reason.
        complete(terminalDecision(std::current_exception()), creationLapsed);
        throw;
    }

    // The one creation request; nothing leads to a second.
    const CloudflareTokenCreationPlan plan{policy, target,
                                           ProvisionedResourceLabel::providerTokenName(label)};
    std::optional<CreatedProviderResource> created;
    try {
        created.emplace(resourceCreator_->createCloudflareToken(*managing, plan));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // An unknown result is kept apart from a plain failure. Cloudflare may have created the
        // token before the answer was lost, so a retry could make a second one; the owner is given
        // the name to look for instead. A plain failure is recorded as failed and passed on as it
        // is.
        if (isResultUnknown(error)) {
            setback(unknownCreation(plan.tokenName));
            throw QuorvaneError::resultUnknown();
        }
        complete(AuditDecision::failed, Redactor::publicError(error));
        throw;
    }
    const std::string tokenID = created->providerResourceID;

    // The value goes straight into the keychain, read from the zeroing container in place.
    const std::string account = UUID::random().toString();
    // The account name is chosen before the save, so a save that fails halfway can still be
    // cleaned up under it.
    try {
        created->value.withBytes([&](platform::ByteView bytes) { vault_->save(bytes, account); });
    } catch (...) {
        const std::exception_ptr saveError = std::current_exception();
        // A live token whose value is lost helps nobody: it is revoked at once, and
        // anything of it the keychain kept goes too.
        const MintedTokenCleanup cleanup = discardMintedToken(*managing, tokenID, account);
        setback(unstoredToken(tokenID, cleanup.revoked));
        // Once the revocation is confirmed, the save error tells the whole story, so it is what
        // the caller gets. Without confirmation a live token may remain, and resultUnknown says
        // so.
        if (cleanup.revoked) {
            std::rethrow_exception(saveError);
        }
        throw QuorvaneError::resultUnknown();
    }

    // One locked update adds the vault item, the binding and the record.
    const CreatedProviderResource& token = *created;
    std::optional<ProviderResourceSummary> summary;
    // Kept so that the cleanup can run first and the original failure can still be rethrown
    // afterwards.
    std::exception_ptr linkError;
    try {
        summary = metadata_->updateResult([&](QuorvaneMetadata& document) {
            // The callback's result becomes the summary, so the binding id in the receipt below is
            // the one that was added to the document.
            return linkCreatedToken(document, request, label, account, tokenID, policy.id,
                                    token.expiresAt, currentTime());
        });
    } catch (...) {
        linkError = std::current_exception();
    }
    // Unlike a failed save, this leaves a complete value in the keychain, so the cleanup has two
    // things to undo: the token at Cloudflare and the stored value. The setback text reports on
    // both when the revocation is confirmed.
    if (linkError) {
        // No vault item names the stored value, so the owner could neither see nor use the
        // token: it is revoked and its value deleted rather than left behind.
        const MintedTokenCleanup cleanup = discardMintedToken(*managing, tokenID, account);
        setback(unlinkedToken(tokenID, cleanup.revoked, cleanup.valueDeleted));
        if (cleanup.revoked) {
            std::rethrow_exception(linkError);
        }
        throw QuorvaneError::resultUnknown();
    }

    // Comes after the linking, so an executed receipt stands for a token that was created, stored
    // and linked. The summary is set by then, because the error branch above leaves the method.
    receipt(AuditDecision::executed,
            "Created Cloudflare " + token.kind.title() + " " + tokenID + " under the " +
                displayName +
                " template and stored it as a protected vault item. The value was not returned "
                "to any caller.",
            summary->bindingID);
    appendEvent(event(connectionID, AuditDecision::executed,
                      "Created " + displayName + " Cloudflare token for " + approved.project.name +
                          " / " + approved.environment.name + " and stored it as " + label + "."));
    return std::move(*summary);
}

// --- Revocation -------------------------------------------------------------------------------

ProviderResourceRevocation QuorvaneBroker::revokeProviderResource(const UUID& resourceID) {
    if (!resourceCreator_) {
        throw QuorvaneError::unsupported(
            "This Quorvane composition cannot revoke provider resources.");
    }
    const QuorvaneMetadata first = metadata_->load();
    const std::optional<RevocationRecords> named = revocationRecords(first, resourceID);
    // One refusal covers whichever record did not hold up; the lookup does not say which it was.
    if (!named) {
        throw QuorvaneError::policyDenied(revocationUnavailable);
    }
    // A reference into `named`, which lives as long as the method does, so the record and its
    // token id stay valid across the later metadata loads and describe what was approved.
    const ProvisionedResource& record = named->record;
    const std::string& tokenID = record.providerResourceID;
    requireCurrentVerification(named->connection, named->managingItem,
                               Operation::cloudflareVerifyToken, nullptr);
    const std::vector<std::string> deployed = deployedDestinations(first, record.vaultItemID);
    // Revoking a token that destinations still hold would cut them off, so this is refused before
    // the owner is asked. Deliveries to "A" and "B" read "2 destinations (A, B)"; a single one
    // reads "1 destination (A)".
    if (!deployed.empty()) {
        throw QuorvaneError::policyDenied(
            "This token is deployed to " + std::to_string(deployed.size()) + " destination" +
            (deployed.size() == 1 ? "" : "s") + " (" + platform::text::joined(deployed, ", ") +
            "). Rotate or revoke those deliveries before revoking the token.");
    }

    // Covers the resource record and its managing item. Deliveries are not among its inputs, which
    // is why they are checked separately after the approval.
    const std::string digest = RequestDigests::revocationDigest(record, named->managingItem);
    const ApprovalDetails details =
        revocationApproval(*named, first, ClientEnrollment::current(presentedClient(), first),
                           credentialEvidence(named->connection, named->managingItem));
    // Events name the connection of the first snapshot, also when the later check finds that
    // connection changed or gone.
    const auto event = [&](AuditDecision decision, std::string result) {
        return verbEvent(revokeTokenOperation, record.projectID, record.environmentID,
                         named->connection.id, decision, std::move(result));
    };
    // Comes before the sheet, so the owner is not asked to approve a revocation that could not be
    // recorded.
    requireRoomToRecord(
        [&](const std::string& refusal) { appendEvent(event(AuditDecision::blocked, refusal)); });
    if (const auto asked = OwnerApproval::ask(approve_, details); !asked.approved()) {
        appendEvent(event(asked.decision(),
                          asked.recorded("The owner denied revoking Cloudflare token " +
                                         tokenID + ".")));
        asked.refuse();
    }
    // Made after the approval, so a denied request gets no id; the pending and final receipts
    // share it.
    const UUID correlationID = UUID::random();

    // The same records, the same digest and still no delivery, after the approval.
    const QuorvaneMetadata second = metadata_->load();
    const ProvisionedResource* fresh = firstWithID(second.provisionedResources, resourceID);
    const Connection* connection = firstWithID(second.connections, record.connectionID);
    // The connection is found by the id in the approved record, but its managing item by the id
    // the connection holds now. If the connection was switched to another credential meanwhile,
    // that other item goes into the digest and the comparison below can notice it.
    const VaultItem* managingItem =
        connection ? firstWithID(second.vaultItems, connection->vaultItemID) : nullptr;
    // The order of the tests matters: the null checks come first, because the reservation and
    // digest calls further on dereference those pointers.
    if (fresh == nullptr || !fresh->isLive() || connection == nullptr || managingItem == nullptr ||
        MetadataRemoval::deletionReservation(managingItem->id, second) ||
        !deployedDestinations(second, record.vaultItemID).empty() ||
        RequestDigests::revocationDigest(*fresh, *managingItem) != digest) {
        appendEvent(event(AuditDecision::blocked,
                          "The records this revocation named changed while the approval was open; "
                          "nothing was revoked."));
        throw QuorvaneError::policyDenied(revocationChanged);
    }

    const auto receipt = [&](AuditDecision decision, const std::string& result) {
        DurableReceipt line = verbReceipt(correlationID, revokeTokenOperation, digest, decision, result);
        line.projectID = record.projectID;
        line.environmentID = record.environmentID;
        line.bindingID = record.bindingID;
        receipts_->append(line);
    };
    // Redacts the text once and uses the result for both the receipt and the event, so the two
    // agree. The receipt goes first, so an event written here implies that its receipt was
    // appended.
    const auto terminal = [&](AuditDecision decision, const std::string& text) {
        const std::string result = Redactor::safeError(text);
        receipt(decision, result);
        appendEvent(event(decision, result));
    };
    const auto stamp = [&](auto&& change) {
        try {
            metadata_->update([&](QuorvaneMetadata& document) { change(document); });
        } catch (...) {
            // The verb reports what Cloudflare said whether or not the stamp was saved.
        }
    };
    // Written before the unlock and the request; if it cannot be appended, the method ends with
    // nothing sent to Cloudflare.
    receipt(AuditDecision::pending,
            "Approved revocation of Cloudflare token " + tokenID + " pending.");

    std::optional<VaultSecret> managing;
    // Unlocks the managing item found after the approval, not the copy from the first snapshot. A
    // failed unlock closes the pending receipt with its reason before the error goes on.
    try {
        managing.emplace(
            vault_->read(managingItem->keychainAccount,
                         ownerPromptLines({"Revoke Cloudflare token " + tokenID})));
    } catch (...) {
        terminal(terminalDecision(std::current_exception()),
                 OwnerAuthenticating::unlockEnding(std::current_exception(),
                                                   "the token was not revoked."));
        throw;
    }

    // The one revocation request; nothing leads to a second.
    std::optional<ProviderResourceRevocation> revocation;
    // The error is held rather than handled in the catch block, so that the managing credential is
    // released before any of the recording starts.
    std::exception_ptr providerError;
    try {
        revocation.emplace(resourceCreator_->revokeCloudflareToken(*managing, tokenID));
    } catch (...) {
        providerError = std::current_exception();
    }
    // The credential's work ends with the single request, so it is dropped here on both paths,
    // ahead of the metadata updates and the deletion of the token's value.
    managing.reset();
    // Shared by the two unconfirmed endings below, a request that threw and an answer that did not
    // confirm, so both leave the same mark on the record.
    const auto unconfirmed = [&](QuorvaneMetadata& document) {
        ProvisionedResourceStamps::recordUnconfirmedRevocation(resourceID, document, currentTime());
    };
    // An error does not prove that the token survived, only that its revocation was not confirmed.
    // The record is stamped and the ending written before the provider's own error is rethrown,
    // and the stored value is kept because the deletion further down is not reached.
    if (providerError) {
        stamp(unconfirmed);
        terminal(AuditDecision::failed, "Cloudflare did not confirm revocation of token " +
                                            tokenID + ": " + Redactor::publicError(providerError) +
                                            " The token may still be live; revoke it in the "
                                            "Cloudflare dashboard.");
        std::rethrow_exception(providerError);
    }
    // A reply without an error still has to say that the token was revoked and name the token that
    // was asked for. Asking for "a" and getting a confirmation for "b" ends here, with the stored
    // value kept.
    if (!revocation->revoked || revocation->providerResourceID != tokenID) {
        stamp(unconfirmed);
        terminal(AuditDecision::failed,
                 "Cloudflare did not confirm revocation of token " + tokenID +
                     ". The token may still be live; revoke it in the Cloudflare dashboard. Its "
                     "protected value was kept.");
        throw QuorvaneError::providerResultInvalid();
    }

    // Confirmed: the token's protected values leave this computer, the record stays.
    const QuorvaneMetadata current = metadata_->load();
    // Looked up anew, because the prompt and the request took time in which the token's vault item
    // may have been deleted or changed.
    const VaultItem* tokenItem = firstWithID(current.vaultItems, record.vaultItemID);
    std::exception_ptr deletionError;
    if (tokenItem != nullptr) {
        // A failure comes back as a pointer instead of being thrown: the token is already revoked
        // at Cloudflare by now, and that still has to be stamped and recorded.
        deletionError = ProvisionedResourceStamps::deleteProtectedValues(
            *tokenItem, [&](const std::string& account) { vault_->delete_(account); });
    }
    // The flag is also true when no vault item was found, since then there was no protected value
    // left to delete.
    stamp([&](QuorvaneMetadata& document) {
        ProvisionedResourceStamps::recordConfirmedRevocation(resourceID, !deletionError, document,
                                                             currentTime());
    });
    // The decision is executed even if the local deletion failed, because it speaks for the
    // revocation at Cloudflare; the second sentence of the text tells what became of the value
    // here.
    terminal(AuditDecision::executed, "Cloudflare confirmed revocation of token " + tokenID +
                                          ". " + revokedValueDetail(deletionError,
                                                                    tokenItem != nullptr));
    return ProviderResourceRevocation{revocation->providerResourceID, true};
}

}  // namespace quorvane
