#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/vault/VaultRecordBudget.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvaneCore/vaultsync/VaultHeadRefusalStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// One page of a served head's records, as the relay served it.
struct VaultTransferPage {
    std::string headDigest;
    std::int64_t index = 0;
    std::vector<VaultSealedRecord> records;

    friend bool operator==(const VaultTransferPage&, const VaultTransferPage&) = default;
};

// Why a served head, or one page of it, was refused. Each case has the text kept in the
// head's refusal marker, an owner sentence and the notice reason it is shown under.
class VaultTransferRefusal : public OwnerFacingError {
  public:
    enum class Case {
        transferCarriesTooManyRecords,
        transferBodyTooLarge,
        pagesIncomplete,
        pageNamesAnotherHead,
        recordTooLarge,
        vaultFull,
        namedAndNotServed,
        alreadyRefused,
    };

    static VaultTransferRefusal transferCarriesTooManyRecords(std::int64_t carried, std::int64_t cap);
    static VaultTransferRefusal transferBodyTooLarge(std::int64_t bytes, std::int64_t cap);
    static VaultTransferRefusal pagesIncomplete(std::int64_t staged, std::int64_t named);
    static VaultTransferRefusal pageNamesAnotherHead(std::string pageHead, std::string staging);
    static VaultTransferRefusal recordTooLarge(std::string wireID, std::int64_t bytes);
    static VaultTransferRefusal vaultFull(std::int64_t liveRecords, std::int64_t sealedBytes);
    static VaultTransferRefusal namedAndNotServed(std::string wireID);
    static VaultTransferRefusal alreadyRefused(std::string headDigest);

    Case errorCase() const noexcept { return case_; }
    // The two numbers of the case, in the order of its factory.
    std::int64_t first() const noexcept { return first_; }
    std::int64_t second() const noexcept { return second_; }
    // The texts of the case (a head digest, a wire id), in the order of its factory.
    const std::string& text() const noexcept { return text_; }
    const std::string& otherText() const noexcept { return otherText_; }

    const std::string& markerReason() const noexcept { return markerReason_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }
    VaultRefusalNotice::Reason reason() const noexcept;
    std::string ownerNotice(std::string_view vaultDisplayName) const;

    friend bool operator==(const VaultTransferRefusal& a, const VaultTransferRefusal& b) noexcept {
        return a.case_ == b.case_ && a.first_ == b.first_ && a.second_ == b.second_ &&
               a.text_ == b.text_ && a.otherText_ == b.otherText_;
    }

  private:
    VaultTransferRefusal(Case errorCase, std::string markerReason, std::string sentence,
                         std::int64_t first, std::int64_t second, std::string text = {},
                         std::string otherText = {});

    Case case_;
    std::string markerReason_;
    std::int64_t first_;
    std::int64_t second_;
    std::string text_;
    std::string otherText_;
};

class VaultApplyRefusal : public OwnerFacingError {
  public:
    enum class Case { servedSetDoesNotMatchSignedDigest, notTransferred };

    static VaultApplyRefusal servedSetDoesNotMatchSignedDigest();
    static VaultApplyRefusal notTransferred();

    Case errorCase() const noexcept { return case_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const VaultApplyRefusal& a, const VaultApplyRefusal& b) noexcept {
        return a.case_ == b.case_;
    }

  private:
    VaultApplyRefusal(Case errorCase, std::string sentence);

    Case case_;
};

// The receiving side of the relay for every vault: admits a served head, stages the
// records it names page by page in memory, applies it once every named record is staged
// (storing them as arriving revisions and moving the chain's watermark), folds arriving
// revisions that open into current ones, and records refusals and receipts.
//
// Staging lives in memory only; what must survive a restart is in the refusal and fold
// markers. Operations run one at a time over that state, which is not held while the
// stores are called: a head's pages are read before the first store call and written
// after the last, so the pages of one head are staged one at a time by the caller.
class VaultSyncApply {
  public:
    using NamedPair = VaultHeadWriter::LivePair;

    struct Applied {
        VaultHeadChainStore::Chain chain;
        // One per stored record that replaced an arriving copy which had not opened.
        std::vector<VaultFoldMarker> substitutions;
    };

    struct ArrivingRecord {
        std::string wireID;
        VaultRecordSubject subject;
    };
    // Opens a sealed record (the bytes are not kept); throws when it does not open.
    using Opener = std::function<void(const VaultSealedRecord&, const VaultRecordSubject&)>;
    using ReceiptSink = std::function<void(const VaultFoldMarker&)>;

    // Without a refusal store, one over the cipher store's container.
    VaultSyncApply(std::string accountSubject, std::shared_ptr<VaultCipherStore> store,
                   std::shared_ptr<VaultHeadChainStore> heads,
                   std::shared_ptr<VaultFoldFailureStore> foldFailures,
                   std::shared_ptr<VaultHeadRefusalStore> headRefusals, VaultVaultBudget budget,
                   std::shared_ptr<const MonotonicClock> monotonic);
    VaultSyncApply(const VaultSyncApply&) = delete;
    VaultSyncApply& operator=(const VaultSyncApply&) = delete;

    // The digest that names a served head everywhere here.
    std::string headDigest(const SignedVaultHead& head) const;

    // Stages one page: absent on success, every refusal thrown (admission's unchanged).
    // Kept are the records whose wire id and revision are a named pair and whose key
    // generation is the head's; the rest count as unnamed.
    std::optional<VaultHeadRefusalMarker> transfer(const SignedVaultHead& head,
                                                   const VaultTransferPage& page,
                                                   const std::vector<NamedPair>& namedPairs,
                                                   const VaultHeadVerifying& verifier,
                                                   const std::optional<VaultHeadWatermark>& watermark);
    // The same as the page after the highest one staged for the head.
    std::optional<VaultHeadRefusalMarker> transfer(const SignedVaultHead& head,
                                                   const std::vector<VaultSealedRecord>& served,
                                                   const std::vector<NamedPair>& namedPairs,
                                                   const VaultHeadVerifying& verifier,
                                                   const std::optional<VaultHeadWatermark>& watermark);

    // The distinct named records staged for the head, however many pages carried them.
    std::int64_t stagedCount(const SignedVaultHead& head);
    std::int64_t unnamedRecordsDiscarded(const SignedVaultHead& head);
    bool isReadyToApply(const SignedVaultHead& head, const std::vector<NamedPair>& namedPairs);
    std::vector<VaultHeadRefusalMarker> drainReceiptsOwed();

    // Stores every named record as arriving and accepts the head. Throws VaultApplyRefusal,
    // the recorded namedAndNotServed, or a store's failure (after discarding the copies
    // this apply stored). The head that already is the watermark applies as a success
    // that stores and records nothing.
    Applied apply(const SignedVaultHead& head, const std::vector<VaultSealedRecord>& served,
                  const std::vector<NamedPair>& namedPairs, std::int64_t wallNow);

    // Promotes each arriving revision that opens; one that does not is dropped when a
    // current revision still serves, else kept with a fold marker. A current copy that
    // reads as damaged serves nothing: the arriving revision takes its place either way,
    // and the outcome lists it among the damaged copies replaced. `receipts` hears of
    // every revision dropped or kept unopened.
    VaultFoldOutcome fold(const platform::UUID& vaultID, const std::vector<ArrivingRecord>& arriving,
                          const Opener& open, const ReceiptSink& receipts = {});

    static DurableReceipt discardReceipt(const VaultFoldMarker& marker, bool neverOpened, Date at);
    // The receipt of one damaged copy replaced: which revision was kept, and why.
    static DurableReceipt damagedCopyReceipt(const VaultDamagedCopy& replaced, Date at);
    static DurableReceipt substitutionReceipt(const VaultFoldMarker& marker, Date at);
    static DurableReceipt headRefusalReceipt(const VaultHeadRefusalMarker& marker, Date at);

  private:
    using Pages = std::map<std::int64_t, std::vector<VaultSealedRecord>>;

    // Records the refusal (marker, a receipt owed when newly listed, staging cleared) and
    // returns it; a failure of the refusal store is thrown instead, staging kept.
    VaultTransferRefusal refuse(const VaultTransferRefusal& refusal, const platform::UUID& vaultID,
                                const std::string& headDigest, const std::string& servedDigest);
    static std::int64_t distinctRecords(const Pages& pages);

    std::string accountSubject_;
    std::shared_ptr<VaultCipherStore> store_;
    std::shared_ptr<VaultHeadChainStore> heads_;
    std::shared_ptr<VaultFoldFailureStore> markers_;
    std::shared_ptr<VaultHeadRefusalStore> refusals_;
    VaultVaultBudget budget_;
    std::shared_ptr<const MonotonicClock> monotonic_;

    std::mutex mutex_;
    std::set<std::string> admitted_;
    std::map<std::string, Pages> staged_;
    std::map<std::string, double> sequenceBegan_;
    std::map<std::string, std::int64_t> unnamedDiscarded_;
    std::vector<VaultHeadRefusalMarker> receiptsOwed_;
};

}  // namespace quorvane
