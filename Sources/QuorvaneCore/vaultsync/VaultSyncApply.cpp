/*
 * Brings a vault up to a signed head in three steps: transfer stages served records in memory page
 * by page, apply stores them as arriving copies and has the chain accept the head, and fold opens
 * each arriving copy and promotes, discards or retains it. apply turns away a head that no
 * transfer admitted. A breached limit goes through refuse, which writes a marker, drops the
 * staging and may queue a receipt. The staging maps are keyed by head digest and guarded by
 * mutex_, which is released before the stores are called. The functions at the end turn markers
 * into audit receipts.
 */
#include "QuorvaneCore/vaultsync/VaultSyncApply.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"

namespace quorvane {

using platform::UUID;

namespace vault_sync_apply_detail {

// Shortens digests and wire ids for messages; a text shorter than the length comes back whole.
std::string prefix(const std::string& text, std::size_t length) {
    return text.substr(0, std::min(length, text.size()));
}

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

using PairKey = std::pair<std::string, std::int64_t>;

// A pair listed twice counts once: (a,1), (a,1), (a,2) gives 2 keys. transfer and isReadyToApply
// compare this size with a count of distinct staged records, so both sides must ignore duplicates.
std::set<PairKey> pairKeys(const std::vector<VaultSyncApply::NamedPair>& pairs) {
    std::set<PairKey> keys;
    for (const auto& pair : pairs) {
        keys.emplace(pair.wireID, pair.revision);
    }
    return keys;
}

// A served record stands for a named one only at the named revision and under the
// head's key generation; anything else under a named wire id would roll the record back.
bool isNamed(const VaultSealedRecord& record, const std::set<PairKey>& named,
             std::int64_t keyGeneration) {
    return record.keyGeneration == keyGeneration && named.contains({record.wireID, record.revision});
}

// Each receipt built here carries the decision denied, even one about a promoted copy; the result
// sentence tells them apart. The request digest comes from the caller and depends on what the
// receipt is about, while the event and correlation ids are random, so two receipts for the same
// matter share the digest but not the ids.
DurableReceipt syncReceipt(const UUID& vaultID, Date at, std::string operation,
                           std::string result, std::string requestDigest) {
    DurableReceipt receipt;
    receipt.eventID = UUID::random();
    // The two ids must differ, so a draw equal to the event id is made again.
    do {
        receipt.correlationID = UUID::random();
    } while (receipt.correlationID == receipt.eventID);
    receipt.at = at;
    receipt.operation = std::move(operation);
    receipt.requestDigest = std::move(requestDigest);
    receipt.decision = AuditDecision::denied;
    receipt.result = std::move(result);
    receipt.vaultID = vaultID;
    return receipt;
}

}  // namespace vault_sync_apply_detail

// --- Refusals ---------------------------------------------------------------------------

VaultTransferRefusal::VaultTransferRefusal(Case errorCase, std::string markerReason,
                                           std::string sentence, std::int64_t first,
                                           std::int64_t second, std::string text,
                                           std::string otherText)
    : OwnerFacingError(errorCase == Case::vaultFull ? Kind::storage : Kind::policyDenied,
                       std::move(sentence)),
      case_(errorCase),
      markerReason_(std::move(markerReason)),
      first_(first),
      second_(second),
      text_(std::move(text)),
      otherText_(std::move(otherText)) {}

// As in the factories below, two texts are built: the first is stored as the reason of the refusal
// marker, the second is the sentence the error carries to the owner. The numbers are also kept as
// values, here the count and the cap.
VaultTransferRefusal VaultTransferRefusal::transferCarriesTooManyRecords(std::int64_t carried,
                                                                         std::int64_t cap) {
    using namespace vault_sync_apply_detail;
    return {Case::transferCarriesTooManyRecords,
            "transfer carries " + decimal(carried) + " records, cap " + decimal(cap),
            "A transfer carried " + decimal(carried) + " records against a cap of " + decimal(cap) + ".",
            carried, cap};
}

VaultTransferRefusal VaultTransferRefusal::transferBodyTooLarge(std::int64_t bytes, std::int64_t cap) {
    using namespace vault_sync_apply_detail;
    return {Case::transferBodyTooLarge,
            "transfer body is " + decimal(bytes) + " bytes, cap " + decimal(cap),
            "A transfer carried " + decimal(bytes) + " bytes against a cap of " + decimal(cap) + ".",
            bytes, cap};
}

// Both numbers count distinct records, not pages: 3 staged of 5 named reads "stopped at 3 of 5
// records".
VaultTransferRefusal VaultTransferRefusal::pagesIncomplete(std::int64_t staged, std::int64_t named) {
    using namespace vault_sync_apply_detail;
    const std::string counts = decimal(staged) + " of " + decimal(named) + " records";
    return {Case::pagesIncomplete, "the page sequence stopped at " + counts,
            "The page sequence stopped at " + counts + ".", staged, named};
}

// Only the messages cut the digests to 16 characters; the error keeps both whole.
VaultTransferRefusal VaultTransferRefusal::pageNamesAnotherHead(std::string pageHead,
                                                                std::string staging) {
    using namespace vault_sync_apply_detail;
    return {Case::pageNamesAnotherHead,
            "a page named head " + prefix(pageHead, 16),
            "A page named head " + prefix(pageHead, 16) + " while " + prefix(staging, 16) +
                " was staging.",
            0,
            0,
            std::move(pageHead),
            std::move(staging)};
}

// The wire id is kept in the error but left out of both messages, which give the size alone.
VaultTransferRefusal VaultTransferRefusal::recordTooLarge(std::string wireID, std::int64_t bytes) {
    using namespace vault_sync_apply_detail;
    return {Case::recordTooLarge,
            "a served record is " + decimal(bytes) + " bytes",
            "A served record of " + decimal(bytes) + " bytes is over the per-record ceiling.",
            bytes,
            0,
            std::move(wireID)};
}

// The numbers are the totals transfer projects with the staged pages added, not what the store
// holds now. This is the one case whose error kind is storage; the others are policy denials.
VaultTransferRefusal VaultTransferRefusal::vaultFull(std::int64_t liveRecords,
                                                     std::int64_t sealedBytes) {
    using namespace vault_sync_apply_detail;
    const std::string state = decimal(liveRecords) + " records and " + decimal(sealedBytes) + " bytes";
    return {Case::vaultFull, "vault at " + state, "The vault is at " + state + ".", liveRecords,
            sealedBytes};
}

VaultTransferRefusal VaultTransferRefusal::namedAndNotServed(std::string wireID) {
    using namespace vault_sync_apply_detail;
    // Cut before the full wire id is moved into the error, as the moved-from string could no
    // longer be relied on.
    const std::string shown = prefix(wireID, 8);
    return {Case::namedAndNotServed,
            "the head names a record no transfer carried (" + shown + ")",
            "The head names a record no transfer carried (" + shown + ").",
            0,
            0,
            std::move(wireID)};
}

VaultTransferRefusal VaultTransferRefusal::alreadyRefused(std::string headDigest) {
    using namespace vault_sync_apply_detail;
    const std::string shown = prefix(headDigest, 16);
    return {Case::alreadyRefused,
            "already refused at " + shown,
            "This head was already refused at these bytes (" + shown + ").",
            0,
            0,
            std::move(headDigest)};
}

// Maps eight cases onto five reasons, so the reason stored in a marker does not identify the case.
// alreadyRefused, for one, shares its reason with namedAndNotServed.
VaultRefusalNotice::Reason VaultTransferRefusal::reason() const noexcept {
    using Reason = VaultRefusalNotice::Reason;
    switch (case_) {
        case Case::transferCarriesTooManyRecords:
        case Case::transferBodyTooLarge:
            return Reason::boundOne;
        case Case::pagesIncomplete:
        case Case::pageNamesAnotherHead:
            return Reason::pagesIncomplete;
        case Case::recordTooLarge:
            return Reason::maximumSealedRecordBytes;
        case Case::vaultFull:
            return Reason::boundTwo;
        case Case::namedAndNotServed:
        case Case::alreadyRefused:
            return Reason::namedAndNotServed;
    }
    // Reached only if case_ holds a value outside the listed cases. Without a default in the
    // switch, compilers can warn when a case is added and given no reason.
    return Reason::namedAndNotServed;
}

std::string VaultTransferRefusal::ownerNotice(std::string_view vaultDisplayName) const {
    return VaultRefusalNotice::headRefused(vaultDisplayName, reason());
}

VaultApplyRefusal::VaultApplyRefusal(Case errorCase, std::string sentence)
    : OwnerFacingError(Kind::policyDenied, std::move(sentence)), case_(errorCase) {}

VaultApplyRefusal VaultApplyRefusal::servedSetDoesNotMatchSignedDigest() {
    return {Case::servedSetDoesNotMatchSignedDigest,
            "The records this computer was sent are not the records this vault's history names."};
}

// Thrown by apply when the head digest is not among those admitted in memory, which includes a
// head whose staging was dropped by a refusal.
VaultApplyRefusal VaultApplyRefusal::notTransferred() {
    return {Case::notTransferred,
            "An update was applied without being verified first, and was refused."};
}

// --- The applier --------------------------------------------------------------------------

VaultSyncApply::VaultSyncApply(std::string accountSubject, std::shared_ptr<VaultCipherStore> store,
                               std::shared_ptr<VaultHeadChainStore> heads,
                               std::shared_ptr<VaultFoldFailureStore> foldFailures,
                               std::shared_ptr<VaultHeadRefusalStore> headRefusals,
                               VaultVaultBudget budget,
                               std::shared_ptr<const MonotonicClock> monotonic)
    : accountSubject_(std::move(accountSubject)),
      store_(std::move(store)),
      heads_(std::move(heads)),
      markers_(std::move(foldFailures)),
      refusals_(headRefusals ? std::move(headRefusals)
                             : std::make_shared<VaultHeadRefusalStore>(store_->container())),
      budget_(budget),
      monotonic_(std::move(monotonic)) {}

// The account subject is an input to the hashed fields. The result keys the staging maps and the
// refusal markers, and it is the digest a page must name to be staged.
std::string VaultSyncApply::headDigest(const SignedVaultHead& head) const {
    return CanonicalDigest::hex(head.head.preimageFields(accountSubject_));
}

// A record served on two pages counts once, so repeats cannot make an incomplete head look
// complete.
std::int64_t VaultSyncApply::distinctRecords(const Pages& pages) {
    std::set<std::pair<std::string, std::int64_t>> distinct;
    for (const auto& [index, records] : pages) {
        for (const auto& record : records) {
            distinct.emplace(record.wireID, record.revision);
        }
    }
    return static_cast<std::int64_t>(distinct.size());
}

// Checks one page and adds it to the head's staging. It returns no marker on any path: a refusal
// is thrown, and a marker that is owed a receipt is collected through drainReceiptsOwed. The head
// is admitted first, so nothing is staged or marked for one that fails verification.
std::optional<VaultHeadRefusalMarker> VaultSyncApply::transfer(
    const SignedVaultHead& head, const VaultTransferPage& page,
    const std::vector<NamedPair>& namedPairs, const VaultHeadVerifying& verifier,
    const std::optional<VaultHeadWatermark>& watermark) {
    using namespace vault_sync_apply_detail;
    VaultHeadAdmission::admit(head, accountSubject_, watermark, verifier, {VaultHead::sliceAFormat});
    const std::string digest = headDigest(head);
    // Thrown directly and not through refuse, so no marker is written and the pages staged so far
    // stay.
    if (page.headDigest != digest) {
        throw VaultTransferRefusal::pageNamesAnotherHead(page.headDigest, digest);
    }
    const UUID& vaultID = head.head.vaultID;
    const auto named = pairKeys(namedPairs);
    const auto namedCount = static_cast<std::int64_t>(named.size());
    // Records that are not named, or that carry another key generation, are dropped here without
    // an error.
    std::vector<VaultSealedRecord> kept;
    for (const auto& record : page.records) {
        if (isNamed(record, named, head.head.keyGeneration)) {
            kept.push_back(record);
        }
    }

    // The page is added to a copy taken under the lock, so the store calls below run without it,
    // and an error from a store leaves staged_ as it was.
    Pages pages;
    std::optional<double> began;
    {
        std::lock_guard guard(mutex_);
        if (const auto found = staged_.find(digest); found != staged_.end()) {
            pages = found->second;
        }
        if (const auto found = sequenceBegan_.find(digest); found != sequenceBegan_.end()) {
            began = found->second;
        }
    }
    // Must be filled before the new page enters pages; otherwise every page would look like one
    // sent again.
    std::set<std::int64_t> already;
    for (const auto& [index, records] : pages) {
        already.insert(index);
    }
    // A page sent again replaces the earlier one of the same index. The fingerprint then covers
    // all pages staged so far, so a refusal is tied to the whole set received up to this point.
    pages[page.index] = kept;
    const std::string servedDigest = VaultHeadRefusalMarker::servedDigest(pages);

    std::optional<VaultHeadRefusalMarker> inProgress;
    // Only a hold is of interest here; a refusal of the same head is judged by hasRefused below.
    for (const auto& marker : refusals_->markers(vaultID)) {
        if (marker.headDigest == digest) {
            if (marker.isInProgress()) {
                inProgress = marker;
            }
            break;
        }
    }
    // The hold is on disk and may list pages staged before this object existed. They still count
    // toward the page limit, although their records are no longer in memory.
    if (inProgress) {
        already.insert(inProgress->stagedPageIndices.begin(), inProgress->stagedPageIndices.end());
    }
    const bool pageAlreadyStaged = already.contains(page.index);

    if (refusals_->hasRefused(vaultID, digest, servedDigest)) {
        {
            std::lock_guard guard(mutex_);
            // refuse adds up the bytes it finds in staged_, so the page goes in first to be
            // counted; refuse then erases the entry.
            staged_[digest] = pages;
        }
        throw refuse(VaultTransferRefusal::alreadyRefused(digest), vaultID, digest, servedDigest);
    }
    // The record count and the byte sum cover the page as served, unnamed records included. A page
    // exactly at a limit passes.
    const auto carried = static_cast<std::int64_t>(page.records.size());
    if (carried > budget_.maximumRecordsPerTransfer) {
        throw refuse(VaultTransferRefusal::transferCarriesTooManyRecords(
                         carried, budget_.maximumRecordsPerTransfer),
                     vaultID, digest, servedDigest);
    }
    std::int64_t bodyBytes = 0;
    for (const auto& record : page.records) {
        bodyBytes += static_cast<std::int64_t>(record.byteCount());
    }
    if (bodyBytes > budget_.maximumTransferBodyBytes) {
        throw refuse(VaultTransferRefusal::transferBodyTooLarge(bodyBytes,
                                                                budget_.maximumTransferBodyBytes),
                     vaultID, digest, servedDigest);
    }
    // Only the kept records face the per-record ceiling, as the others are not staged.
    for (const auto& record : kept) {
        const auto bytes = static_cast<std::int64_t>(record.byteCount());
        if (bytes > budget_.maximumSealedRecordBytes) {
            throw refuse(VaultTransferRefusal::recordTooLarge(record.wireID, bytes), vaultID,
                         digest, servedDigest);
        }
    }

    const std::int64_t liveRecords = store_->liveRecordCount(vaultID);
    const std::set<std::string> liveWireIDs = store_->liveWireIDs(vaultID);
    const std::int64_t vaultBytes = store_->byteCount(vaultID);
    std::set<std::string> stagedWireIDs;
    std::int64_t stagedBytes = 0;
    for (const auto& [index, records] : pages) {
        for (const auto& record : records) {
            stagedWireIDs.insert(record.wireID);
            stagedBytes += static_cast<std::int64_t>(record.byteCount());
        }
    }
    // Only wire ids that are not yet live raise the count: with 10 live records and 5 staged ids,
    // 2 of them live, the projection is 13. A new revision of a live record adds nothing.
    std::int64_t projectedLive = liveRecords;
    for (const auto& wireID : stagedWireIDs) {
        if (!liveWireIDs.contains(wireID)) {
            ++projectedLive;
        }
    }
    // Staged bytes are added in full; nothing is taken off for the copy of the same record that
    // the store already holds.
    const std::int64_t projectedBytes = vaultBytes + stagedBytes;
    if (projectedLive > budget_.maximumLiveRecords || projectedBytes > budget_.maximumSealedBytes) {
        throw refuse(VaultTransferRefusal::vaultFull(projectedLive, projectedBytes), vaultID, digest,
                     servedDigest);
    }

    // Uptime does not follow changes to the wall clock. Progress is measured from the completion
    // time in the hold, or from the first page when there is none; a first page without a hold
    // therefore starts with no time elapsed and cannot count as stalled.
    const double now = monotonic_->uptime();
    const double start = began.value_or(now);
    const double lastProgress =
        inProgress && inProgress->lastPageCompletedAtUptime ? *inProgress->lastPageCompletedAtUptime
                                                            : start;
    // With pages 0 and 1 known, page 2 gives 3 and a repeated page 1 gives 2.
    const auto distinctPages =
        static_cast<std::int64_t>(already.size()) + (pageAlreadyStaged ? 0 : 1);
    const std::int64_t stagedCount = distinctRecords(pages);
    // Both limits apply only while records are missing, so a late page, or one that reaches the
    // page limit, still passes when it completes the set.
    if (stagedCount < namedCount && (distinctPages >= VaultRecordBudget::maximumPagesPerHead ||
                                     now - lastProgress >= VaultRecordBudget::pageSequenceStallSeconds)) {
        throw refuse(VaultTransferRefusal::pagesIncomplete(stagedCount, namedCount), vaultID,
                     digest, servedDigest);
    }

    {
        std::lock_guard guard(mutex_);
        // start is the time already recorded for the first page, if there is one, so later pages
        // do not move it.
        sequenceBegan_[digest] = start;
        // A running total: a page of 5 records with 3 kept adds 2, and the same page sent again
        // adds 2 more.
        if (kept.size() < page.records.size()) {
            unnamedDiscarded_[digest] += carried - static_cast<std::int64_t>(kept.size());
        }
        staged_[digest] = std::move(pages);
        admitted_.insert(digest);
    }

    // A complete set writes no hold; one left by an earlier page goes when apply clears the
    // vault's marker file.
    if (stagedCount < namedCount) {
        std::set<std::int64_t> indices = already;
        indices.insert(page.index);
        std::vector<std::int64_t> listed(indices.begin(), indices.end());
        if (listed.size() > VaultHeadRefusalMarker::maximumStagedPageIndices) {
            listed.resize(VaultHeadRefusalMarker::maximumStagedPageIndices);
        }
        // A page sent again keeps the earlier completion time, so repeating one page does not
        // postpone the stall limit.
        const double completedAt = pageAlreadyStaged && inProgress &&
                                           inProgress->lastPageCompletedAtUptime
                                       ? *inProgress->lastPageCompletedAtUptime
                                       : now;
        const VaultHeadRefusalMarker hold(
            vaultID, digest, {}, 0, 0, VaultRefusalNotice::Reason::pagesInProgress,
            "staging " + decimal(stagedCount) + " of " + decimal(namedCount) + " records",
            std::move(listed), completedAt);
        // A lost hold costs its page count and stall clock, never the staged page.
        try {
            refusals_->record(hold, servedDigest, 0);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Takes records that have no page number and files them one past the highest staged index. Using
// the index and not the number of pages matters when there is a gap: after pages 0 and 2 the next
// is 3, while the page count of 2 would overwrite page 2.
std::optional<VaultHeadRefusalMarker> VaultSyncApply::transfer(
    const SignedVaultHead& head, const std::vector<VaultSealedRecord>& served,
    const std::vector<NamedPair>& namedPairs, const VaultHeadVerifying& verifier,
    const std::optional<VaultHeadWatermark>& watermark) {
    const std::string digest = headDigest(head);
    std::int64_t next = 0;
    {
        std::lock_guard guard(mutex_);
        if (const auto found = staged_.find(digest); found != staged_.end() && !found->second.empty()) {
            next = found->second.rbegin()->first + 1;
        }
    }
    // The page is given the head's own digest, so the check for another head cannot fail on this
    // route.
    return transfer(head, VaultTransferPage{digest, next, served}, namedPairs, verifier, watermark);
}

// Gives 0 for a head with no staging, which is also the state after a refusal or a successful
// apply.
std::int64_t VaultSyncApply::stagedCount(const SignedVaultHead& head) {
    const std::string digest = headDigest(head);
    std::lock_guard guard(mutex_);
    const auto found = staged_.find(digest);
    return found == staged_.end() ? 0 : distinctRecords(found->second);
}

// apply leaves this total in place, while a refusal resets it.
std::int64_t VaultSyncApply::unnamedRecordsDiscarded(const SignedVaultHead& head) {
    const std::string digest = headDigest(head);
    std::lock_guard guard(mutex_);
    const auto found = unnamedDiscarded_.find(digest);
    return found == unnamedDiscarded_.end() ? 0 : found->second;
}

// Comparing the counts is enough because transfer stages named records only, provided it was given
// the same pairs. A head that names no records is ready at once with 0 and 0, but apply still
// needs a transfer to have admitted it.
bool VaultSyncApply::isReadyToApply(const SignedVaultHead& head,
                                    const std::vector<NamedPair>& namedPairs) {
    using namespace vault_sync_apply_detail;
    return stagedCount(head) == static_cast<std::int64_t>(pairKeys(namedPairs).size());
}

// Leaves the queue empty, so a marker is handed out once and it is then up to the caller to write
// its receipt.
std::vector<VaultHeadRefusalMarker> VaultSyncApply::drainReceiptsOwed() {
    std::lock_guard guard(mutex_);
    return std::exchange(receiptsOwed_, {});
}

// Records the refusal, forgets the head's staging and returns the refusal for the caller to throw.
// It locks mutex_ itself, so callers must have released it. As the admission goes too, apply turns
// the head away until another transfer succeeds.
VaultTransferRefusal VaultSyncApply::refuse(const VaultTransferRefusal& refusal,
                                            const UUID& vaultID, const std::string& headDigest,
                                            const std::string& servedDigest) {
    std::int64_t bytesFetched = 0;
    {
        std::lock_guard guard(mutex_);
        if (const auto found = staged_.find(headDigest); found != staged_.end()) {
            for (const auto& [index, records] : found->second) {
                for (const auto& record : records) {
                    bytesFetched += static_cast<std::int64_t>(record.byteCount());
                }
            }
        }
    }
    // The empty list and zero counters are not the stored values: record works those out from the
    // served digest and byte count passed beside the marker.
    const VaultHeadRefusalMarker marker(vaultID, headDigest, {}, 0, 0, refusal.reason(),
                                        refusal.markerReason());
    // True only when this copy was newly listed, so refusing the same bytes again owes no second
    // receipt. The marker is read back because the receipt needs the stored list of served
    // digests, which the local one lacks.
    if (refusals_->record(marker, servedDigest, bytesFetched)) {
        for (const auto& stored : refusals_->markers(vaultID)) {
            if (stored.headDigest == headDigest) {
                std::lock_guard guard(mutex_);
                receiptsOwed_.push_back(stored);
                break;
            }
        }
    }
    std::lock_guard guard(mutex_);
    staged_.erase(headDigest);
    sequenceBegan_.erase(headDigest);
    unnamedDiscarded_.erase(headDigest);
    admitted_.erase(headDigest);
    return refusal;
}

// Stores each named record as an arriving copy and then has the chain accept the head. The checks
// and stores come before the acceptance, so a head is accepted only once all the records it names
// are in the store. The result also lists replaced copies of records that have a fold marker.
VaultSyncApply::Applied VaultSyncApply::apply(const SignedVaultHead& head,
                                              const std::vector<VaultSealedRecord>& served,
                                              const std::vector<NamedPair>& namedPairs,
                                              std::int64_t wallNow) {
    using namespace vault_sync_apply_detail;
    const UUID& vaultID = head.head.vaultID;
    const std::string digest = headDigest(head);
    Pages pages;
    {
        std::lock_guard guard(mutex_);
        if (!admitted_.contains(digest)) {
            throw VaultApplyRefusal::notTransferred();
        }
        if (const auto found = staged_.find(digest); found != staged_.end()) {
            pages = found->second;
        }
    }
    // From here on the caller's pairs decide which records are needed, so they must hash to the
    // digest carried by the head.
    if (VaultHeadWriter::liveSetDigest(namedPairs) != head.head.digest) {
        throw VaultApplyRefusal::servedSetDoesNotMatchSignedDigest();
    }
    // Applying the head that already is the watermark (a repeated apply) has nothing
    // left to do; its pages went with the first apply.
    // A chain that cannot be read is left for the accept below to report.
    std::optional<VaultHeadChainStore::Chain> current;
    try {
        current = heads_->chain(vaultID);
    } catch (const std::exception&) {
    }
    if (current && current->watermark && current->watermark->headDigest == digest) {
        return {std::move(*current), {}};
    }

    const auto named = pairKeys(namedPairs);
    // One copy is left per wire id and revision: a later page replaces an earlier one, and a
    // record passed in served replaces a staged one.
    std::map<PairKey, VaultSealedRecord> byPair;
    for (const auto& [index, records] : pages) {
        for (const auto& record : records) {
            byPair.insert_or_assign({record.wireID, record.revision}, record);
        }
    }
    for (const auto& record : served) {
        if (isNamed(record, named, head.head.keyGeneration)) {
            byPair.insert_or_assign({record.wireID, record.revision}, record);
        }
    }
    // The whole list is matched before anything is stored, so a missing record leaves nothing to
    // undo.
    std::vector<VaultSealedRecord> toStore;
    for (const auto& pair : namedPairs) {
        const auto found = byPair.find({pair.wireID, pair.revision});
        if (found == byPair.end()) {
            // This fingerprint takes the named records from staging and from served together as
            // one page, whereas transfer fingerprints them by page.
            std::vector<VaultSealedRecord> entered;
            for (const auto& [key, record] : byPair) {
                entered.push_back(record);
            }
            throw refuse(VaultTransferRefusal::namedAndNotServed(pair.wireID), vaultID, digest,
                         VaultHeadRefusalMarker::servedDigest(entered));
        }
        toStore.push_back(found->second);
    }

    // Read before the first copy is stored, so a failure here leaves no arriving copies behind.
    const auto foldMarkers = markers_->markers(vaultID);
    std::vector<std::string> stored;
    // Undoes the arriving copies of this call. A failed discard is swallowed so that the rest are
    // still tried and the caller sees the error that caused the undoing.
    const auto discardStored = [&] {
        for (const auto& wireID : stored) {
            try {
                store_->discardArriving(wireID, vaultID);
            } catch (const std::exception&) {
            }
        }
    };
    std::vector<VaultFoldMarker> substitutions;
    for (const auto& record : toStore) {
        bool replaced = false;
        try {
            replaced = store_->storeArriving(record, vaultID);
        } catch (...) {
            discardStored();
            throw;
        }
        // Listed only after the store succeeded, so discardStored touches just the copies this
        // call put there.
        stored.push_back(record.wireID);
        if (!replaced) {
            continue;
        }
        // A substitution needs both a replaced copy and a fold marker for the same wire id. It
        // takes the revision from the new record and the kind from the marker.
        for (const auto& marker : foldMarkers) {
            if (marker.wireID == record.wireID) {
                substitutions.push_back({vaultID, record.wireID, record.revision, marker.recordKind});
                break;
            }
        }
    }
    VaultHeadChainStore::Chain chain;
    try {
        chain = heads_->accept(head, accountSubject_, wallNow);
    } catch (...) {
        // Copies of a head that was never accepted must not be folded in later.
        discardStored();
        throw;
    }
    {
        std::lock_guard guard(mutex_);
        // admitted_ keeps the digest, so a repeated apply passes the first check and ends at the
        // watermark comparison without storing anything.
        staged_.erase(digest);
        sequenceBegan_.erase(digest);
    }
    refusals_->clear(vaultID);
    std::set<std::string> retained;
    for (const auto& kept : chain.heads) {
        retained.insert(headDigest(kept.signedHead));
    }
    try {
        refusals_->pruneToRetainedHeads(vaultID, retained);
    } catch (const std::exception&) {
    }
    return {std::move(chain), std::move(substitutions)};
}

// --- Folding ------------------------------------------------------------------------------

VaultFoldOutcome VaultSyncApply::fold(const UUID& vaultID,
                                      const std::vector<ArrivingRecord>& arriving,
                                      const Opener& open, const ReceiptSink& receipts) {
    VaultFoldOutcome outcome;
    for (const auto& [wireID, subject] : arriving) {
        // Read before any change, so current and currentDamage below describe the copy that was
        // there before a promotion.
        const VaultStoredRecord stored = store_->record(wireID, vaultID);
        if (!stored.arriving) {
            continue;
        }
        const VaultFoldMarker marker{vaultID, wireID, stored.arriving->revision, subject.kind};
        bool promoted = false;
        // open reports failure by throwing. A failed promotion ends in the same branch, so a
        // record counts as promoted only when both calls succeed.
        try {
            open(*stored.arriving, subject);
            store_->promoteArriving(wireID, vaultID);
            promoted = true;
        } catch (...) {
        }
        // Reported whether or not the arriving copy opened; the flag lets damagedCopyReceipt
        // choose its sentence.
        if (stored.currentDamage) {
            outcome.damagedCopiesReplaced.push_back({marker, promoted});
        }
        if (promoted) {
            // The promotion is the commit point: a marker that cannot be cleared now is
            // reported, and the record stays promoted.
            outcome.promoted.push_back(wireID);
            try {
                markers_->clear(vaultID, wireID);
            } catch (const std::exception&) {
                outcome.markerClearsFailed.push_back(wireID);
            }
            continue;
        }
        // Only a current revision that reads whole still serves; a damaged one is no
        // reason to drop what arrived.
        if (stored.current) {
            store_->discardArriving(wireID, vaultID);
            outcome.discarded.push_back(wireID);
        } else {
            // Retained before the marker is recorded, so a failure to retain does not leave a new
            // marker behind.
            store_->retainUnopenable(wireID, vaultID);
            markers_->record(marker);
            outcome.retainedUnopenable.push_back(wireID);
            (marker.blocksVault() ? outcome.blockingMarkers : outcome.recordsWaiting).push_back(marker);
        }
        // Reached for discarded and retained records alone, as promoted ones have already moved on
        // to the next record.
        if (receipts) {
            receipts(marker);
        }
    }
    return outcome;
}

// With neverOpened false, the receipt says that the previous revision still serves; with true,
// that the change was not applied, and blocksVault picks the operation name. The request digest
// leaves this choice out, so both forms give the same digest for one revision.
DurableReceipt VaultSyncApply::discardReceipt(const VaultFoldMarker& marker, bool neverOpened,
                                              Date at) {
    using namespace vault_sync_apply_detail;
    std::string operation = "vault.sync.revision_discarded";
    std::string result =
        "an arriving revision did not open and was discarded; the previous revision still serves";
    if (neverOpened) {
        operation = marker.blocksVault() ? "vault.sync.fold_failed" : "vault.sync.record_waiting";
        result = "a change relayed for this vault could not be read, so it was not applied";
    }
    DurableReceipt receipt = syncReceipt(
        marker.vaultID, at, std::move(operation), std::move(result),
        CanonicalDigest::hex({"quorvane.vault.discard.v1", "3", marker.vaultID.lowercased(),
                              marker.wireID, decimal(marker.revision)}));
    receipt.recordWireID = marker.wireID;
    receipt.recordRevision = marker.revision;
    return receipt;
}

// The outcome word is part of the request digest, so a revision first retained and later promoted
// gives two different digests.
DurableReceipt VaultSyncApply::damagedCopyReceipt(const VaultDamagedCopy& replaced, Date at) {
    using namespace vault_sync_apply_detail;
    const VaultFoldMarker& marker = replaced.arriving;
    DurableReceipt receipt = syncReceipt(
        marker.vaultID, at, "vault.sync.damaged_copy_replaced",
        replaced.promoted
            ? "this computer's copy of a record was damaged, so the relayed revision, which "
              "opened, took its place"
            : "this computer's copy of a record was damaged, so the relayed revision was kept "
              "in its place until a readable copy arrives",
        CanonicalDigest::hex({"quorvane.vault.damagedcopy.v1", "4", marker.vaultID.lowercased(),
                              marker.wireID, decimal(marker.revision),
                              replaced.promoted ? "promoted" : "retained"}));
    receipt.recordWireID = marker.wireID;
    receipt.recordRevision = marker.revision;
    return receipt;
}

// Fits the substitutions returned by apply, where the marker's revision is that of the replacement
// copy and not of the one it replaced.
DurableReceipt VaultSyncApply::substitutionReceipt(const VaultFoldMarker& marker, Date at) {
    using namespace vault_sync_apply_detail;
    DurableReceipt receipt = syncReceipt(
        marker.vaultID, at, "vault.sync.revision_substituted",
        "a replacement copy of a record this computer could not read was relayed and retained",
        CanonicalDigest::hex({"quorvane.vault.substitution.v1", "3", marker.vaultID.lowercased(),
                              marker.wireID, decimal(marker.revision)}));
    receipt.recordWireID = marker.wireID;
    receipt.recordRevision = marker.revision;
    return receipt;
}

// The request digest takes in the last listed served digest along with the head digest and the
// reason. Attempts and bytes fetched stay out, so a change in the counters alone does not alter
// it.
DurableReceipt VaultSyncApply::headRefusalReceipt(const VaultHeadRefusalMarker& marker, Date at) {
    using namespace vault_sync_apply_detail;
    DurableReceipt receipt = syncReceipt(
        marker.vaultID, at, "vault.sync.head_refused",
        "an update relayed for this vault was refused whole and none of it was stored",
        CanonicalDigest::hex({"quorvane.vault.headrefusal.v1", "4", marker.vaultID.lowercased(),
                              marker.headDigest,
                              marker.servedDigests.empty() ? std::string()
                                                           : marker.servedDigests.back(),
                              marker.refusalReason.rawValue()}));
    // The refusal concerns a whole head, so its digest takes the place of a record's wire id and
    // no revision is set.
    receipt.recordWireID = marker.headDigest;
    return receipt;
}

}  // namespace quorvane
