/*
 * Names the vault key roles, asks the owner to authenticate, and folds waiting sealed records into
 * the list a vault shows. Incoming records queue per vault until a render finds that a fold is
 * needed; the render then obtains one owner presence, opens the content key, runs the installed
 * bridge over the queue and keeps the resulting projection. The queues, the projections, the retry
 * marks and the two installed callbacks share one mutex, while failure markers live in a separate
 * store that is asked before and after a fold. Metadata writes take the same presence path but
 * return the sealed record to the caller and leave the queues and projections alone.
 */
#include "QuorvaneCore/vaultstore/VaultContentKeys.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vault/VaultMembership.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

using platform::UUID;

// --- Key roles and custody -----------------------------------------------------

namespace {
// Indexed by the role's numeric value, so the order here must follow the enum's; a swapped pair
// would silently rename both roles.
const std::array<std::string, VaultKeyRole::caseCount> keyRoleNames = {
    "contentKey", "identityKey", "itemKey", "recoveryRecipient"};
}  // namespace

const std::string& VaultKeyRole::rawValue() const noexcept {
    return keyRoleNames[static_cast<std::size_t>(value_)];
}

// Exact, case-sensitive comparison with each role's name; an unknown or empty text gives no role
// instead of a default one.
std::optional<VaultKeyRole> VaultKeyRole::from(std::string_view rawValue) noexcept {
    for (auto role : allCases()) {
        if (role.rawValue() == rawValue) {
            return role;
        }
    }
    return std::nullopt;
}

const std::array<VaultKeyRole, VaultKeyRole::caseCount>& VaultKeyRole::allCases() noexcept {
    static const std::array<VaultKeyRole, caseCount> cases = {contentKey, identityKey, itemKey,
                                                              recoveryRecipient};
    return cases;
}

// This custody holds no keys: this request and the two below throw the same storage refusal
// without looking at the subject or the presence.
VaultSecret SliceBPendingKeyCustody::itemKey(const ValueSubject&, const EvaluatedPresence&) {
    throw QuorvaneError::storage(std::string(refusal));
}

VaultSecret SliceBPendingKeyCustody::keychainValue(const KeychainSubject&,
                                                   const EvaluatedPresence&) {
    throw QuorvaneError::storage(std::string(refusal));
}

VaultSecret SliceBPendingKeyCustody::vaultContentKey(const VaultSubject&,
                                                     const EvaluatedPresence&) {
    throw QuorvaneError::storage(std::string(refusal));
}

// --- Owner presence ------------------------------------------------------------

LocalAuthenticationPresence::LocalAuthenticationPresence()
    : LocalAuthenticationPresence(platform::Keychain::system()->keyring()) {}

// A null keyring is accepted here; evaluate then refuses because its keyring check fails.
LocalAuthenticationPresence::LocalAuthenticationPresence(
    std::shared_ptr<platform::OwnerKeyring> keyring)
    : keyring_(std::move(keyring)) {}

// Returns only after a successful evaluation, handing the evaluated context on inside the result.
// A null keyring, an owner who cannot be authenticated, an exception or a thread that fails to
// start all end in the same presenceDenied.
std::shared_ptr<EvaluatedPresence> LocalAuthenticationPresence::evaluate(
    const std::string& reason) {
    auto context = std::make_shared<platform::AuthenticationContext>();
    context->setReuseDuration(std::chrono::duration<double>::zero());
    context->setLocalizedReason(reason);
    // Starting from failure makes each path that does not reach the keyring a refusal.
    auto status = platform::KeychainStatus::authFailed;
    if (keyring_ && keyring_->canAuthenticateOwner()) {
        try {
            // The lambda captures locals by reference, which holds because the join below comes
            // before they go out of scope. An exception leaving a thread's function would
            // terminate the process, so the inner catch turns it into a status.
            std::thread worker([&] {
                try {
                    status = keyring_->evaluate(*context, reason, {});
                } catch (...) {
                    status = platform::KeychainStatus::authFailed;
                }
            });
            // The join also makes the worker's write to status visible here before it is read.
            worker.join();
        } catch (const std::system_error&) {
            // No thread to ask on: the owner could not be asked.
            status = platform::KeychainStatus::authFailed;
        }
    }
    if (status != platform::KeychainStatus::success) {
        // The context is invalidated before the throw, so a refused one is not left usable.
        context->invalidate();
        throw BatchPresenceRefusal::presenceDenied();
    }
    return std::make_shared<EvaluatedPresence>(context);
}

// --- Metadata plane ------------------------------------------------------------

VaultSurfaceState VaultSurfaceState::current(VaultListProjection projection) {
    return {Kind::current, std::move(projection), {}};
}

VaultSurfaceState VaultSurfaceState::foldFailed(
    std::string notice, std::optional<VaultListProjection> previousProjection) {
    return {Kind::foldFailed, std::move(previousProjection), std::move(notice)};
}

VaultMetadataPlane::VaultMetadataPlane(std::string accountSubject,
                                       std::shared_ptr<VaultBatchPresence> presence,
                                       std::shared_ptr<VaultCipherStore> store,
                                       std::shared_ptr<VaultSyncApply> apply,
                                       std::shared_ptr<VaultFoldFailureStore> foldFailures)
    : presence_(std::move(presence)),
      store_(std::move(store)),
      apply_(std::move(apply)),
      foldFailures_(std::move(foldFailures)),
      accountSubject_(std::move(accountSubject)) {}

// Appends without looking for duplicates: two records and then three leave five waiting. An empty
// batch does not arm a retry, so a vault whose fold failed stays failed until something new
// arrives.
void VaultMetadataPlane::noteApplied(const UUID& vaultID,
                                     const std::vector<WaitingRecord>& records) {
    std::lock_guard guard(mutex_);
    auto& pending = waiting_[vaultID];
    pending.insert(pending.end(), records.begin(), records.end());
    if (!records.empty()) {
        retryArmed_.insert(vaultID);
    }
}

std::int64_t VaultMetadataPlane::waitingCount(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    auto found = waiting_.find(vaultID);
    return found == waiting_.end() ? 0 : static_cast<std::int64_t>(found->second.size());
}

bool VaultMetadataPlane::hasProjection(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return projections_.count(vaultID) != 0;
}

void VaultMetadataPlane::dropProjection(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    projections_.erase(vaultID);
}

void VaultMetadataPlane::installFoldBridge(FoldBridge bridge) {
    std::lock_guard guard(mutex_);
    foldBridge_ = std::move(bridge);
}

void VaultMetadataPlane::installProjectionSource(ProjectionSource source) {
    std::lock_guard guard(mutex_);
    projectionSource_ = std::move(source);
}

// Takes no lock itself: the caller must hold mutex_. The copy stays valid after the lock is
// released.
std::optional<VaultListProjection> VaultMetadataPlane::projectionOf(const UUID& vaultID) const {
    auto found = projections_.find(vaultID);
    if (found == projections_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Counts the markers that do not block the vault; with three markers of which one blocks, the
// answer is 2. It reads only the failure store, so it is called both with and without mutex_ held.
std::int64_t VaultMetadataPlane::recordsWaitingForAReadableCopy(const UUID& vaultID) const {
    std::int64_t count = 0;
    for (const auto& marker : foldFailures_->markersSynchronously(vaultID)) {
        count += marker.blocksVault() ? 0 : 1;
    }
    return count;
}

// Holds mutex_ throughout, so the bridge and the projection source run under it and records noted
// meanwhile wait for the next fold.
void VaultMetadataPlane::foldAndProject(const UUID& vaultID, const std::string& displayName,
                                        const VaultSecret& contentKey) {
    std::lock_guard guard(mutex_);
    std::vector<WaitingRecord> pending;
    if (auto found = waiting_.find(vaultID); found != waiting_.end()) {
        // A copy, not a move: if the bridge throws, the queue and the retry mark are still as they
        // were and the next render can try again.
        pending = found->second;
    }
    VaultFoldOutcome outcome;
    if (foldBridge_) {
        const Opener open = [&](const VaultSealedRecord& record,
                                const VaultRecordSubject& subject) -> VaultSecret {
            // Any failure to open becomes one error naming the wire identifier and revision, so
            // the bridge has a single kind to handle.
            try {
                return VaultRecordEnvelope::open(record, contentKey, accountSubject_, vaultID,
                                                 subject);
            } catch (...) {
                throw VaultRecordError::authenticationFailed(record.wireID, record.revision);
            }
        };
        outcome = foldBridge_(vaultID, pending, open);
    }
    // Cleared only once the bridge has returned. From here a blocked vault is not folded again by
    // rendering until new records arm it.
    waiting_[vaultID].clear();
    retryArmed_.erase(vaultID);
    // The earlier projection stays in place, and renderList can show it beside the failure notice.
    if (!outcome.blockingMarkers.empty()) {
        return;
    }
    // Counted after the fold so that markers changed by it are included; the count then overwrites
    // whatever the projection source supplied.
    const std::int64_t waitingForACopy = recordsWaitingForAReadableCopy(vaultID);
    VaultListProjection projection = projectionSource_
                                         ? projectionSource_(vaultID)
                                         : VaultListProjection{vaultID, displayName, {}, {}, 0, 0};
    projection.recordsWaitingForAReadableCopy = waitingForACopy;
    projections_[vaultID] = std::move(projection);
}

// One presence covers all the vaults, which fold in the order given. A throw stops the loop, but
// vaults already folded keep their new projections.
void VaultMetadataPlane::openMetadataPlane(const std::vector<UUID>& vaultIDs,
                                           const std::vector<std::string>& displayNames) {
    PresenceSubjects subjects;
    for (const auto& vaultID : vaultIDs) {
        subjects.insert(PresenceSubject::vault({vaultID}));
    }
    presence_->withBatchPresence(
        subjects, BatchFlow::metadataPlane(displayNames), [&](const BatchToken& token) {
            for (std::size_t index = 0; index < vaultIDs.size(); ++index) {
                // The key lives in a zeroing container and is wiped when it goes,
                // whether the fold returns or throws.
                const VaultSecret contentKey =
                    presence_->openVaultContentKey(token, {vaultIDs[index]});
                // The names may be fewer than the vaults: with three vaults and two names, the
                // third folds under an empty name.
                const std::string name =
                    index < displayNames.size() ? displayNames[index] : std::string();
                foldAndProject(vaultIDs[index], name, contentKey);
            }
        });
}

// Asks for the owner's presence only when a fold is needed; a vault with a projection and an empty
// queue is answered from memory.
VaultSurfaceState VaultMetadataPlane::renderList(
    const UUID& vaultID, const std::optional<VaultLastOpenedName>& lastOpenedName) {
    const std::string name = VaultDisplayName::resolve(lastOpenedName, vaultID, accountSubject_);
    const std::string notice = VaultFoldFailureNotice::text(name);
    bool needsFold = false;
    {
        // This scope ends before the fold because foldAndProject takes the same mutex.
        std::lock_guard guard(mutex_);
        // A recorded failure with nothing new to try is shown at once, without asking the owner
        // again.
        if (foldFailures_->isFoldedSynchronously(vaultID) && retryArmed_.count(vaultID) == 0) {
            return VaultSurfaceState::foldFailed(notice, projectionOf(vaultID));
        }
        auto pending = waiting_.find(vaultID);
        needsFold = projections_.count(vaultID) == 0 ||
                    (pending != waiting_.end() && !pending->second.empty());
    }
    if (needsFold) {
        openMetadataPlane({vaultID}, {name});
    }
    // Asked again because the fold may have set or cleared the marker since the first check.
    const bool blocked = foldFailures_->isFoldedSynchronously(vaultID);
    std::lock_guard guard(mutex_);
    auto projection = projectionOf(vaultID);
    if (!blocked && projection) {
        return VaultSurfaceState::current(std::move(*projection));
    }
    // Reached when the vault is blocked, with the earlier projection if there is one, or when
    // there is no projection to show at all.
    return VaultSurfaceState::foldFailed(notice, blocked ? projection : std::nullopt);
}

std::optional<std::string> VaultMetadataPlane::recordsWaitingNotice(const UUID& vaultID,
                                                                    std::int64_t liveRecords) {
    const std::int64_t count = recordsWaitingForAReadableCopy(vaultID);
    if (count == 0) {
        return std::nullopt;
    }
    // The flag tells whether other live records remain: 2 waiting of 5 passes true, 5 of 5 passes
    // false.
    return VaultFoldFailureNotice::recordsWaiting(count, count < liveRecords);
}

// The kind is checked before presence is requested, so a refused write does not prompt the owner.
// Folders, items and the vault itself pass, and only the vault's display name is validated.
VaultSealedRecord VaultMetadataPlane::writeMetadata(
    const UUID& vaultID, const std::string& displayName, const VaultRecordSubject& subject,
    const VaultSecret& plaintext, std::int64_t revision, std::int64_t keyGeneration,
    const VaultSecret& identityKey) {
    switch (subject.kind) {
        case VaultRecordKind::folder:
        case VaultRecordKind::item:
            break;
        case VaultRecordKind::vault:
            VaultDisplayName::requireWritableName(displayName);
            break;
        case VaultRecordKind::value: {
            const std::string_view recordID = subject.recordID;
            // Both outcomes refuse; the test only picks the message. The account is the text
            // before the first '|', so "abc|x" checks "abc", and an identifier without one is
            // checked whole.
            if (!VaultMembership::isMintedAccount(recordID.substr(0, recordID.find('|')))) {
                throw QuorvaneError::invalidInput(std::string(notMintedMessage));
            }
            throw QuorvaneError::invalidInput(std::string(notMetadataMessage));
        }
        case VaultRecordKind::blob:
        case VaultRecordKind::tomb:
            throw QuorvaneError::invalidInput(std::string(notMetadataMessage));
    }
    std::optional<VaultSealedRecord> sealed = presence_->withBatchPresence(
        {PresenceSubject::vault({vaultID})}, BatchFlow::metadataPlane({displayName}),
        [&](const BatchToken& token) -> std::optional<VaultSealedRecord> {
            // The content key lives only inside this callback; the wire identifier comes from the
            // caller's identity key and the subject, not from the content key.
            const VaultSecret contentKey = presence_->openVaultContentKey(token, {vaultID});
            const std::string wireID = VaultWireID::compute(identityKey, subject);
            return VaultRecordEnvelope::seal(plaintext, contentKey, accountSubject_, vaultID,
                                             subject, keyGeneration, revision, wireID);
        });
    // An absent result is reported as a storage error, so the caller does not receive an empty
    // record.
    if (!sealed) {
        throw QuorvaneError::storage(std::string(sealedNothingMessage));
    }
    return std::move(*sealed);
}

}  // namespace quorvane
