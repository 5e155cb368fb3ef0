/*
 * Carries out the broker's vault requests by passing them to an installed custody composition and
 * turning its answers into plain projections. Public methods begin by taking a shared copy of that
 * composition, and throw when none is installed. A head is staged and then applied through the
 * same apply object, and both steps answer with an outcome read back after the work. The read-only
 * views of watermark and liveness turn an unreadable head chain into empty fields, while staging
 * lets the error through. Metadata writes and the local deletion queue share one check on the
 * record kind.
 */
#include <map>
#include <utility>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vaultstore/VaultContentKeys.hpp"
#include "QuorvaneCore/vaultstore/VaultDeletionQueue.hpp"
#include "QuorvaneCore/vaultsync/VaultCustody.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncApply.hpp"

namespace quorvane {

namespace {

constexpr std::string_view notEnabledMessage = "Vault sync is not enabled on this computer.";
// This sentence and the next are passed to writtenKind, so a refused write and a refused queueing
// each explain themselves although the check is the same.
constexpr std::string_view notWrittenKindMessage = "That is not a record kind this release writes.";
constexpr std::string_view notQueuedKindMessage = "That is not a record kind this release queues.";

// Keeps the order and any duplicates, so the result has exactly as many pairs as the request.
// vaultOutcome and vaultApplyHead count on that: one takes its number from the request, the other
// from this vector.
std::vector<VaultSyncApply::NamedPair> namedPairs(const VaultApplyHeadRequest& request) {
    std::vector<VaultSyncApply::NamedPair> pairs;
    pairs.reserve(request.namedPairs.size());
    for (const auto& pair : request.namedPairs) {
        pairs.push_back({pair.wireID, pair.revision});
    }
    return pairs;
}

// "the vault 1a2b3c4d": how an owner sentence names a vault whose name is not at hand.
std::string unnamedVault(const VaultCustodyComposition& custody, const UUID& vaultID) {
    return "the vault " + VaultDisplayName::shortID(custody.accountSubject(), vaultID);
}

// A kind this release writes or queues: every kind but the deletion marker.
VaultRecordKind writtenKind(const std::string& subjectKind, std::string_view refusal) {
    auto kind = VaultRecordKind::from(subjectKind);
    if (!kind || !kind->isSliceA()) {
        throw QuorvaneError::invalidInput(std::string(refusal));
    }
    return *kind;
}

}  // namespace

// Installing a null pointer turns the vault methods off again, since vaultCustodyOrRefuse then
// throws. Calls already running keep the composition they copied earlier.
void QuorvaneBroker::installVaultCustody(std::shared_ptr<VaultCustodyComposition> custody) {
    std::lock_guard guard(mutex_);
    vaultCustody_ = std::move(custody);
}

void QuorvaneBroker::installVaultSync(VaultSyncComposition composition) {
    // The allocation and the move of the composition happen before the lock is taken, so mutex_
    // covers just the pointer swap. Holders get a const composition and can't alter it through
    // this pointer.
    auto held = std::make_shared<const VaultSyncComposition>(std::move(composition));
    std::lock_guard guard(mutex_);
    vaultSync_ = std::move(held);
}

// The pointer is copied under the lock and used after it is released. The caller's copy keeps the
// composition alive even if another one is installed meanwhile, so callers must hold it in a local
// for the whole call. mutex_ does not put the custody work itself in order.
std::shared_ptr<VaultCustodyComposition> QuorvaneBroker::vaultCustodyOrRefuse() const {
    std::shared_ptr<VaultCustodyComposition> custody;
    {
        std::lock_guard guard(mutex_);
        custody = vaultCustody_;
    }
    if (!custody) {
        throw QuorvaneError::unsupported(std::string(notEnabledMessage));
    }
    return custody;
}

// --- Heads -------------------------------------------------------------------------------

VaultWatermarkProjection QuorvaneBroker::watermarkProjection(VaultCustodyComposition& custody,
                                                             const UUID& vaultID) {
    // The three optionals start empty and are filled together, so a reader sees either a whole
    // watermark or none. A chain that can't be read and a chain without a watermark look the same
    // here.
    VaultWatermarkProjection projection{vaultID, std::nullopt, std::nullopt, std::nullopt};
    std::optional<VaultHeadWatermark> watermark;
    try {
        watermark = custody.heads().chain(vaultID).watermark;
    } catch (const std::exception&) {
        // An unreadable chain shows no watermark; nothing here writes over it.
    }
    if (watermark) {
        projection.keyGeneration = watermark->keyGeneration;
        projection.headSeq = watermark->headSeq;
        projection.headDigest = watermark->headDigest;
    }
    return projection;
}

// Must run after the stage or apply it reports on, because the staged count, readiness and
// watermark are read from custody at this moment. The applied number can't be read back, so the
// caller supplies it: staging passes 0, and applying a request with three named pairs passes 3.
VaultTransferOutcomeProjection QuorvaneBroker::vaultOutcome(VaultCustodyComposition& custody,
                                                            const VaultApplyHeadRequest& request,
                                                            std::int64_t applied) {
    VaultTransferOutcomeProjection outcome;
    outcome.vaultID = request.vaultID;
    outcome.staged = custody.apply().stagedCount(request.head);
    outcome.named = static_cast<std::int64_t>(request.namedPairs.size());
    outcome.readyToApply = custody.apply().isReadyToApply(request.head, namedPairs(request));
    outcome.unnamedDiscarded = custody.apply().unnamedRecordsDiscarded(request.head);
    outcome.watermark = watermarkProjection(custody, request.vaultID);
    outcome.applied = applied;
    return outcome;
}

VaultTransferOutcomeProjection QuorvaneBroker::vaultStage(VaultCustodyComposition& custody,
                                                          const VaultApplyHeadRequest& request) {
    const auto pairs = namedPairs(request);
    // No page stages nothing: an empty page of the head itself. An empty digest would
    // name another head, and the apply would record that as a refusal of this one.
    VaultTransferPage page{custody.apply().headDigest(request.head), 0, {}};
    // A page from the request replaces the empty one whole, including its digest. That digest is
    // passed on as given and not recomputed from the head.
    if (request.page) {
        page = VaultTransferPage{request.page->headDigest, request.page->index,
                                 request.page->records};
    }
    // The admission must see the real watermark: an unreadable chain fails the stage.
    const auto watermark = custody.heads().chain(request.vaultID).watermark;
    // A marker returned instead of a refusal is the apply's own record; the caller reads
    // the outcome.
    (void)custody.apply().transfer(request.head, page, pairs, custody.headVerifier(), watermark);
    return vaultOutcome(custody, request, 0);
}

VaultTransferOutcomeProjection QuorvaneBroker::vaultStage(const VaultApplyHeadRequest& request) {
    const auto custody = vaultCustodyOrRefuse();
    return vaultStage(*custody, request);
}

// If the apply throws, the exception leaves before the fence is touched, so no successful exchange
// is recorded for that head.
VaultTransferOutcomeProjection QuorvaneBroker::vaultApplyHead(VaultCustodyComposition& custody,
                                                              const VaultApplyHeadRequest& request) {
    const auto pairs = namedPairs(request);
    (void)custody.apply().apply(request.head, {}, pairs, request.wallNow);
    try {
        custody.fence().recordSuccessfulHeadExchange(request.vaultID);
    } catch (const std::exception&) {
        // The head is applied; a fence that could not be written only shows an older
        // exchange, and the next one rewrites it.
    }
    return vaultOutcome(custody, request, static_cast<std::int64_t>(pairs.size()));
}

VaultTransferOutcomeProjection QuorvaneBroker::vaultApplyHead(const VaultApplyHeadRequest& request) {
    const auto custody = vaultCustodyOrRefuse();
    return vaultApplyHead(*custody, request);
}

VaultWatermarkProjection QuorvaneBroker::vaultWatermark(const UUID& vaultID) {
    const auto custody = vaultCustodyOrRefuse();
    return watermarkProjection(*custody, vaultID);
}

// Lists what each device acknowledged according to the last head in the retained chain; earlier
// heads are ignored. An unreadable chain and an empty one both give a projection with no devices,
// so an empty list does not prove that no device exists.
VaultLivenessProjection QuorvaneBroker::vaultLiveness(const UUID& vaultID) {
    const auto custody = vaultCustodyOrRefuse();
    VaultLivenessProjection projection{vaultID, {}};
    std::vector<RetainedHead> heads;
    try {
        heads = custody->heads().chain(vaultID).heads;
    } catch (const std::exception&) {
        return projection;
    }
    // Calling back() on an empty vector is undefined behaviour, so this test has to stay in front
    // of it.
    if (!heads.empty()) {
        for (const auto& ack : heads.back().signedHead.head.acks) {
            projection.devices.push_back({ack.deviceId, ack.ackedHeadSeq});
        }
    }
    return projection;
}

VaultFenceProjection QuorvaneBroker::vaultFenceState(VaultCustodyComposition& custody,
                                                     const UUID& vaultID) {
    const auto stage = custody.fence().stage(vaultID);
    const auto state = custody.fence().state(vaultID);
    VaultFenceProjection projection;
    projection.vaultID = vaultID;
    projection.stage = stage.rawValue();
    projection.elapsedSeconds = state.persistedElapsed;
    projection.unsentChanges = state.unsentChanges;
    projection.offlineByDesign = state.offlineByDesign;
    // The notice needs both the held stage and a stored refusal marker. With the stage alone, the
    // projection still reports it but carries no notice.
    if (stage == VaultFenceAccumulator::Stage::heldByRefusedHead) {
        if (auto marker = custody.headRefusals().refusal(vaultID)) {
            projection.refusalNotice = VaultRefusalNotice::headRefused(
                unnamedVault(custody, vaultID), marker->refusalReason);
        }
    }
    return projection;
}

VaultFenceProjection QuorvaneBroker::vaultFenceState(const UUID& vaultID) {
    const auto custody = vaultCustodyOrRefuse();
    return vaultFenceState(*custody, vaultID);
}

// --- The metadata plane ------------------------------------------------------------------

VaultSurfaceProjection QuorvaneBroker::vaultRenderList(
    const UUID& vaultID, const std::optional<VaultLastOpenedName>& lastOpenedName) {
    const auto custody = vaultCustodyOrRefuse();
    const VaultSurfaceState state = custody->plane().renderList(vaultID, lastOpenedName);
    const std::int64_t live = custody->store().liveRecordCount(vaultID);
    // The live count read just above is an input to this notice, so that read has to come first.
    auto waitingNotice = custody->plane().recordsWaitingNotice(vaultID, live);
    const std::int64_t waiting = custody->foldFailures().recordsWaitingForAReadableCopy(vaultID);
    const std::int64_t arriving = custody->store().arrivingRecordCount(vaultID);

    VaultSurfaceProjection projection;
    projection.vaultID = vaultID;
    // Every kind other than current is reported as foldFailed, and only then is the notice copied.
    // A new kind added to the enum would fall into that branch too.
    if (state.kind == VaultSurfaceState::Kind::current) {
        projection.state = "current";
    } else {
        projection.state = "foldFailed";
        projection.notice = state.notice;
    }
    // Tested apart from the kind, so a foldFailed answer still shows items and folders when the
    // state carries a projection. Without one, both lists stay empty but the counts below are
    // still filled in.
    if (state.projection) {
        for (const auto& item : state.projection->items) {
            projection.items.push_back({item.itemID, item.label, item.type, item.folderID,
                                        item.revision, item.attachmentNames,
                                        item.attachmentBytes});
        }
        for (const auto& folder : state.projection->folders) {
            projection.folders.push_back(
                {folder.folderID, folder.parentID, folder.name, folder.sortOrder});
        }
    }
    projection.waitingNotice = std::move(waitingNotice);
    projection.appliedNotYetFolded = arriving;
    projection.recordsWaiting = waiting;
    return projection;
}

void QuorvaneBroker::vaultOpenMetadataPlane(const std::vector<UUID>& vaultIDs,
                                            const std::vector<std::string>& displayNames) {
    const auto custody = vaultCustodyOrRefuse();
    custody->plane().openMetadataPlane(vaultIDs, displayNames);
}

VaultSealedRecord QuorvaneBroker::vaultWriteMetadata(const VaultWriteMetadataRequest& request) {
    const auto custody = vaultCustodyOrRefuse();
    const VaultRecordKind kind = writtenKind(request.subjectKind, notWrittenKindMessage);
    // Without a name in the request, the vault's short identifier stands in, giving text such as
    // "the vault 1a2b3c4d".
    const std::string displayName =
        request.displayName ? *request.displayName : unnamedVault(*custody, request.vaultID);
    const VaultSecret plaintext(request.plaintext);
    return custody->plane().writeMetadata(request.vaultID, displayName,
                                          VaultRecordSubject{kind, request.subjectID}, plaintext,
                                          request.revision, request.keyGeneration,
                                          custody->identityKey());
}

// --- Deletions on this computer only ---------------------------------------------------------

VaultDeletionQueueCountProjection QuorvaneBroker::vaultEnqueueLocalDeletion(
    const VaultEnqueueDeletionRequest& request) {
    const auto custody = vaultCustodyOrRefuse();
    const VaultRecordKind kind = writtenKind(request.subjectKind, notQueuedKindMessage);
    custody->queue().enqueueLocalDeletion(request.vaultID, VaultRecordSubject{kind, request.subjectID},
                                          request.wireID, request.revision, request.lamport);
    // The count is read after the entry is queued. The last field is the number restored, which is
    // 0 for a queueing.
    return {request.vaultID, custody->queue().count(request.vaultID), 0};
}

// The queue's rows get their label, type and folder from the rendered list, so a failure to render
// also fails this call.
VaultDeletionQueueProjectionList QuorvaneBroker::vaultListLocalDeletions(const UUID& vaultID) {
    const auto custody = vaultCustodyOrRefuse();
    const VaultSurfaceProjection surface = vaultRenderList(vaultID, std::nullopt);
    // The map holds pointers into surface.items, so surface must outlive it and its items must not
    // be added to or removed while the lookup below is in use.
    std::map<std::string, const VaultSurfaceProjection::Item*> items;
    for (const auto& item : surface.items) {
        items.emplace(item.itemID.lowercased(), &item);  // the first of an identifier wins
    }
    const auto rows = custody->queue().listLocalDeletions(
        vaultID,
        [&](const VaultDeletionQueueEntry& entry) -> std::optional<VaultDeletionQueue::Resolved> {
            // Keys were lower-cased when stored, and recordID is compared as it stands, so it
            // matches only when it is in lower case. An entry with no match returns nullopt, which
            // leaves the queue to deal with an unresolved row.
            auto found = items.find(entry.recordID);
            if (found == items.end()) {
                return std::nullopt;
            }
            return VaultDeletionQueue::Resolved{found->second->label, found->second->type,
                                                found->second->folderID};
        });
    VaultDeletionQueueProjectionList list{vaultID, {}};
    for (const auto& row : rows) {
        list.rows.push_back({row.wireID, row.label, row.type, row.folderID, row.queuedAtMonotonic});
    }
    return list;
}

// The restore runs before the count, so the answer pairs the number put back with what is still
// queued for the vault afterwards. The same order holds when all are restored.
VaultDeletionQueueCountProjection QuorvaneBroker::vaultRestoreLocalDeletion(
    const VaultRestoreDeletionRequest& request) {
    const auto custody = vaultCustodyOrRefuse();
    const std::int64_t restored =
        custody->queue().restoreLocalDeletion(request.vaultID, request.wireID);
    return {request.vaultID, custody->queue().count(request.vaultID), restored};
}

VaultDeletionQueueCountProjection QuorvaneBroker::vaultRestoreAllLocalDeletions(const UUID& vaultID) {
    const auto custody = vaultCustodyOrRefuse();
    const std::int64_t restored = custody->queue().restoreAllLocalDeletions(vaultID);
    return {vaultID, custody->queue().count(vaultID), restored};
}

}  // namespace quorvane
