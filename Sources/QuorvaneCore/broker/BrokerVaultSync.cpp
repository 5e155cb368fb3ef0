/*
 * Brings a vault up to the head its relay serves: fetches and checks that head, stages the records
 * it needs, applies them and sends a signed acknowledgement. syncVault drives the run, catchUp
 * links the local chain to the served head, and VaultSyncSteps fetches records and passes them to
 * the broker's stage body. Staged records live in the custody, so the steps hand back counts and
 * pairs, and later steps ask the custody what it holds. The order matters: the served head is
 * admitted before any record is requested, and records are staged before the apply.
 */
#include <algorithm>
#include <utility>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vaultsync/VaultCustody.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncApply.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncTransport.hpp"

namespace quorvane {

namespace {

constexpr std::string_view noRelayMessage = "This computer has no relay session for vault sync.";
// What one staging operation may ask the relay for.
constexpr std::int64_t maximumRecordRequests = 64;

using Pair = VaultApplyHeadRequest::Pair;

struct Staged {
    // Relay round trips made, which syncVault reports as pagesFetched in both modes.
    std::int64_t requests = 0;
    // The custody's count for this head after the loop, not a sum of what this run fetched.
    std::int64_t staged = 0;
    // By name: the wire ids the relay does not hold. By pages: unused.
    std::vector<std::string> missing;
    // By pages: every served record's pair, in serving order.
    std::vector<Pair> pairs;
};

std::vector<VaultSealedRecord> sealedRecords(const std::vector<VaultSyncServedRecord>& served) {
    std::vector<VaultSealedRecord> records;
    records.reserve(served.size());
    for (const auto& record : served) {
        records.push_back(record.sealedRecord());
    }
    return records;
}

// Reads the custody on each call, so a caller that has just accepted a head gets the moved
// watermark and not an earlier copy.
std::optional<VaultHeadWatermark> watermarkOf(VaultCustodyComposition& custody, const UUID& vaultID) {
    return custody.heads().chain(vaultID).watermark;
}

// Moves the chain forward along one page of the relay's chain from the watermark,
// admitting and accepting each head before the target.
void catchUp(VaultCustodyComposition& custody, const VaultSyncComposition& sync,
             const UUID& vaultID, const std::string& subject, const SignedVaultHead& target,
             std::int64_t wallNow) {
    const auto watermark = watermarkOf(custody, vaultID);
    // Without a watermark there is no digest to walk from, so the target goes to admission with
    // nothing before it.
    if (!watermark) {
        return;
    }
    const std::string targetDigest = target.head.chainDigest(subject);
    // The target directly follows the watermark, so there is nothing between them to accept and
    // the walk is saved.
    if (target.head.previousHeadDigest == watermark->headDigest) {
        return;
    }
    const VaultSyncChainPage page = sync.transport->walkHeads(vaultID, watermark->headDigest);
    for (const auto& served : page.heads) {
        const SignedVaultHead walked = served.signedHead(subject, vaultID);
        // Stops short of the target: syncVault admits that one itself, and it must not be accepted
        // here before its records are staged.
        if (walked.head.chainDigest(subject) == targetDigest) {
            return;
        }
        // The watermark is read again for each head because the accept of the previous pass moved
        // it. With heads A, B and C ahead of the watermark and C the target, A is checked against
        // the old watermark, B against A, and C is left to the caller. Admission comes before
        // accept, so a head that makes it throw never enters the chain.
        VaultHeadAdmission::admit(walked, subject, watermarkOf(custody, vaultID),
                                  custody.headVerifier(), {VaultHead::sliceAFormat});
        custody.heads().accept(walked, subject, wallNow);
    }
}

VaultApplyHeadRequest pageRequest(const VaultSyncRequest& request, const SignedVaultHead& head,
                                  const std::string& digest, std::int64_t index,
                                  std::vector<Pair> pairs, std::vector<VaultSealedRecord> records) {
    // The page part marks this as a staging request; syncVault passes nullopt in its place when it
    // applies.
    return VaultApplyHeadRequest{request.vaultID, head, std::move(pairs),
                                 VaultApplyHeadRequest::Page{digest, index, std::move(records)},
                                 request.wallNow};
}

}  // namespace

// The run's staging steps, which stage through the broker's own stage body.
struct VaultSyncSteps {
    static Staged stageNamed(VaultCustodyComposition& custody, const VaultSyncComposition& sync,
                             const VaultSyncRequest& request, const SignedVaultHead& head,
                             const std::string& digest, std::int64_t generation,
                             const std::vector<Pair>& pairs) {
        Staged result;
        std::vector<std::string> pending;
        pending.reserve(pairs.size());
        for (const auto& pair : pairs) {
            pending.push_back(pair.wireID);
        }
        // Nothing to fetch, so no request is made and the count reflects what was staged already.
        if (pending.empty()) {
            result.staged = custody.apply().stagedCount(head);
            return result;
        }
        for (std::int64_t index = 0;; ++index) {
            const auto cap = static_cast<std::size_t>(VaultSyncBounds::maximumRecordsPerTransfer);
            if (pending.size() > cap) {
                pending.resize(cap);
            }
            const VaultSyncNamedRecords answer =
                sync.transport->fetchRecords(request.vaultID, generation, pending);
            ++result.requests;
            (void)QuorvaneBroker::vaultStage(custody, pageRequest(request, head, digest, index, pairs,
                                                           sealedRecords(answer.records)));
            result.missing.insert(result.missing.end(), answer.missing.begin(),
                                  answer.missing.end());
            // The next round asks just for what the relay deferred; names it reported missing are
            // not asked for again.
            pending = answer.deferred;
            // Names still deferred after the 64th request are not added to missing, so syncVault's
            // readiness check still runs when nothing else is missing.
            if (pending.empty() || result.requests == maximumRecordRequests) {
                break;
            }
        }
        result.staged = custody.apply().stagedCount(head);
        return result;
    }

    static Staged stagePaged(VaultCustodyComposition& custody, const VaultSyncComposition& sync,
                             const VaultSyncRequest& request, const SignedVaultHead& head,
                             const std::string& digest, std::int64_t generation) {
        Staged result;
        // Empty for the first page, then the position the previous page gave.
        std::optional<std::string> cursor;
        std::int64_t index = 0;
        for (;; ++index) {
            const VaultSyncRecordPage page =
                sync.transport->pageRecords(request.vaultID, generation, cursor);
            for (const auto& record : page.records) {
                // Pairs accumulate before the page is staged: after pages of 3 and 2 records, the
                // second request carries 5 pairs but just its own 2 records.
                result.pairs.push_back({record.wireId, record.revision});
            }
            (void)QuorvaneBroker::vaultStage(custody, pageRequest(request, head, digest, index,
                                                           result.pairs, sealedRecords(page.records)));
            // An empty page ends the loop even when it is not marked complete, so a relay that
            // keeps sending empty pages cannot hold the run.
            if (page.complete || page.records.empty() || index == maximumRecordRequests - 1) {
                break;
            }
            cursor = page.nextAfter;
        }
        // The break skips the increment, so a run that ends on index 2 made 3 requests.
        result.requests = index + 1;
        result.staged = custody.apply().stagedCount(head);
        return result;
    }
};

VaultSyncRunOutcome QuorvaneBroker::syncVault(const VaultSyncRequest& request) {
    // The custody and the relay session read here serve the whole run.
    const auto custody = vaultCustodyOrRefuse();
    std::shared_ptr<const VaultSyncComposition> sync;
    {
        // The lock covers just the pointer copy. The relay calls below run without it, and the
        // shared pointer keeps the composition alive if vaultSync_ is replaced meanwhile.
        std::lock_guard guard(mutex_);
        sync = vaultSync_;
    }
    if (!sync) {
        throw QuorvaneError::unsupported(std::string(noRelayMessage));
    }
    const UUID& vaultID = request.vaultID;
    const std::string& subject = custody->accountSubject();

    VaultSyncRunOutcome outcome;
    outcome.vaultID = vaultID;
    // Set once staging is refused or an apply is about to start; the earlier returns leave owed
    // receipts where they are.
    bool drain = false;
    // A head exchange counts as successful only once the served head is known sound: no
    // head at all, the watermark itself, or a head admitted after the catch-up. A relay
    // serving a forged or malformed head does not keep the vault's fence current.
    auto recordExchange = [&] {
        try {
            custody->fence().recordSuccessfulHeadExchange(vaultID);
        } catch (const std::exception&) {
            // The next exchange rewrites it.
        }
    };
    // Every normal return goes through here, so the fence stage and watermark are read last and
    // show what the run changed. An exception that leaves syncVault bypasses it and drains
    // nothing.
    auto finish = [&](VaultSyncRunOutcome::Result result) {
        outcome.result = result;
        if (drain) {
            outcome.receipts = custody->apply().drainReceiptsOwed();
        }
        outcome.fenceStage = vaultFenceState(*custody, vaultID).stage;
        outcome.watermark = watermarkProjection(*custody, vaultID);
        return outcome;
    };

    const VaultSyncHeadFacts facts = sync->transport->fetchHead(vaultID);
    if (!facts.head) {
        recordExchange();
        return finish(VaultSyncRunOutcome::Result::noHeadYet);
    }
    const SignedVaultHead head = facts.head->signedHead(subject, vaultID);
    const std::string digest = head.head.chainDigest(subject);
    const std::int64_t generation = facts.head->keyGeneration;
    outcome.headDigest = digest;

    const auto watermark = watermarkOf(*custody, vaultID);
    if (watermark && watermark->headDigest == digest) {
        recordExchange();
        return finish(VaultSyncRunOutcome::Result::alreadyCurrent);
    }
    // A finished refusal kept for this same digest ends the run before any record is fetched,
    // without recording an exchange. A marker still in progress lets the run continue.
    if (auto marker = custody->headRefusals().marker(vaultID, digest)) {
        if (!marker->isInProgress() && marker->answersFor("")) {
            outcome.refusalReason = marker->reason;
            return finish(VaultSyncRunOutcome::Result::alreadySpent);
        }
    }

    catchUp(*custody, *sync, vaultID, subject, head, request.wallNow);
    // Reads the watermark anew, since catchUp may have moved it past the copy taken above.
    VaultHeadAdmission::admit(head, subject, watermarkOf(*custody, vaultID), custody->headVerifier(),
                              {VaultHead::sliceAFormat});
    recordExchange();

    Staged staged;
    std::vector<Pair> pairs;
    try {
        // Absent and empty named pairs are treated alike: both page through the relay's records.
        if (request.namedPairs && !request.namedPairs->empty()) {
            pairs = *request.namedPairs;
            staged = VaultSyncSteps::stageNamed(*custody, *sync, request, head, digest, generation,
                                                pairs);
        } else {
            staged = VaultSyncSteps::stagePaged(*custody, *sync, request, head, digest, generation);
            pairs = staged.pairs;
        }
    } catch (const VaultTransferRefusal& refusal) {
        outcome.refusalReason = refusal.markerReason();
        drain = true;
        return finish(VaultSyncRunOutcome::Result::refused);
    }
    outcome.pagesFetched = staged.requests;
    outcome.recordsStaged = staged.staged;

    // When the relay lacks a named record, the readiness check is skipped and the apply itself
    // gives the answer.
    if (staged.missing.empty()) {
        std::vector<VaultSyncApply::NamedPair> named;
        named.reserve(pairs.size());
        for (const auto& pair : pairs) {
            named.push_back({pair.wireID, pair.revision});
        }
        if (!custody->apply().isReadyToApply(head, named)) {
            return finish(VaultSyncRunOutcome::Result::staging);
        }
    }

    // Set before the try so that an applied head and a refused one both drain their receipts.
    drain = true;
    VaultTransferOutcomeProjection applied;
    try {
        applied = vaultApplyHead(*custody, VaultApplyHeadRequest{vaultID, head, pairs, std::nullopt,
                                                                 request.wallNow});
    } catch (const VaultTransferRefusal& refusal) {
        outcome.refusalReason = refusal.markerReason();
        return finish(VaultSyncRunOutcome::Result::refused);
    }
    outcome.recordsApplied = applied.applied;

    const VaultHeadAck ack{sync->deviceID, head.head.keyGeneration, head.head.headSeq, digest,
                           head.head.writtenAt};
    // The head is already applied here, so a failure to sign or send changes just the acknowledged
    // flag and the result stays applied.
    try {
        const platform::Bytes signature =
            sync->acknowledgementSigner->sign(ack.preimage(subject, vaultID));
        sync->transport->putAck(vaultID, ack, signature);
        outcome.acknowledged = true;
    } catch (const std::exception&) {
        // Not retried: the next run acknowledges the head it finds current.
        outcome.acknowledged = false;
    }
    return finish(VaultSyncRunOutcome::Result::applied);
}

}  // namespace quorvane
