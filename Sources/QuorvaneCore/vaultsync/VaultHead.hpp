#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvaneCore/vaultsync/VaultStateFile.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// --- Heads and acknowledgements -------------------------------------------------------

// One device's statement that it applied a head. The vault is not part of the record;
// it is bound in when the preimage is built, and the signature travels beside it.
struct VaultHeadAck {
    static constexpr std::string_view domain = "quorvane.vault.ack.v1";

    std::string deviceId;
    std::int64_t ackedKeyGeneration = 0;
    std::int64_t ackedHeadSeq = 0;
    std::string ackedHeadDigest;
    std::int64_t ackedAt = 0;

    // The nine strings the device signs.
    std::vector<std::string> preimageFields(std::string_view accountSubject,
                                            const platform::UUID& vaultID) const;
    platform::Bytes preimage(std::string_view accountSubject, const platform::UUID& vaultID) const;

    // The digest a head records of its acknowledgements: sorted by device (stably, so two
    // of one device keep their order), counted, five strings each. It binds neither
    // account nor vault, and none of the acknowledgements' own signatures.
    static std::string digest(const std::vector<VaultHeadAck>& acks);

    friend bool operator==(const VaultHeadAck&, const VaultHeadAck&) = default;
};

struct SignedVaultHead;

// One link of a vault's hash chain, as the vault's sequencer signs it. The account
// subject is not stored but bound into the preimage, so one head under two accounts
// has two chain digests and two signatures.
struct VaultHead {
    static constexpr std::int64_t sliceAFormat = 1;
    static constexpr std::int64_t sliceCFormat = 2;
    static constexpr std::int64_t maximumBytes = 65536;
    static constexpr std::string_view domain = "quorvane.vault.head.v2";

    std::int64_t headFormat = sliceAFormat;
    platform::UUID vaultID;
    std::int64_t keyGeneration = 0;
    std::int64_t headSeq = 0;
    std::string previousHeadDigest;
    std::string digest;
    std::vector<VaultHeadAck> acks;
    std::int64_t writtenAt = 0;
    std::string writerDeviceId;

    // The previous digest of a chain's first head: the digest of the tag alone.
    static const std::string& genesisPreviousDigest();

    // Twelve strings whatever the number of acknowledgements: they enter as one digest.
    std::vector<std::string> preimageFields(std::string_view accountSubject) const;
    platform::Bytes preimage(std::string_view accountSubject) const;
    // The head's identity in its chain: what the next head names as its previous one.
    std::string chainDigest(std::string_view accountSubject) const;
    SignedVaultHead signedWith(platform::Bytes signature) const;

    // The head whose exact canonical preimage the bytes are, for this account and vault
    // and with these acknowledgements; absent for anything else (oversized, malformed,
    // foreign, an acks digest that does not match, any non-canonical spelling).
    static std::optional<VaultHead> rebuilt(platform::ByteView preimage,
                                            std::string_view accountSubject,
                                            const platform::UUID& vaultID,
                                            const std::vector<VaultHeadAck>& acks);

    friend bool operator==(const VaultHead&, const VaultHead&) = default;
};

struct SignedVaultHead {
    VaultHead head;
    platform::Bytes signature;

    // The length of the record's JSON as the platform's encoder writes it (sorted, compact,
    // "/" escaped, standard base64), which is what the size limits are held to. A head
    // that cannot be encoded counts as larger than any limit.
    std::int64_t byteCount() const;

    friend bool operator==(const SignedVaultHead&, const SignedVaultHead&) = default;
};

// The last head this device applied to a vault.
struct VaultHeadWatermark {
    std::int64_t keyGeneration = 0;
    std::int64_t headSeq = 0;
    std::string headDigest;

    // Whether that position lies after this one; the digest plays no part.
    bool admits(std::int64_t otherKeyGeneration, std::int64_t otherHeadSeq) const noexcept {
        return otherKeyGeneration > keyGeneration ||
               (otherKeyGeneration == keyGeneration && otherHeadSeq > headSeq);
    }

    friend bool operator==(const VaultHeadWatermark&, const VaultHeadWatermark&) = default;
};

// What a new head records beside the one before it; a head must record something.
struct VaultHeadDelta {
    std::int64_t foldedRecords = 0;
    std::int64_t acknowledgements = 0;
    bool generationChanged = false;

    bool isEmpty() const noexcept {
        return foldedRecords == 0 && acknowledgements == 0 && !generationChanged;
    }

    friend bool operator==(const VaultHeadDelta&, const VaultHeadDelta&) = default;
};

// JSON: keys equal to the field names, all required; the vault identifier upper case
// (read in either case), bytes standard base64. Anything else throws DecodingError.
void to_json(nlohmann::json& json, const VaultHeadAck& ack);
void from_json(const nlohmann::json& json, VaultHeadAck& ack);
void to_json(nlohmann::json& json, const VaultHead& head);
void from_json(const nlohmann::json& json, VaultHead& head);
void to_json(nlohmann::json& json, const SignedVaultHead& signedHead);
void from_json(const nlohmann::json& json, SignedVaultHead& signedHead);
void to_json(nlohmann::json& json, const VaultHeadWatermark& watermark);
void from_json(const nlohmann::json& json, VaultHeadWatermark& watermark);

// --- Signing ---------------------------------------------------------------------------

class VaultHeadSigning {
  public:
    virtual ~VaultHeadSigning() = default;
    virtual const std::string& writerDeviceId() const = 0;
    // The signature of the bytes as they are; throws when the key library fails.
    virtual platform::Bytes sign(platform::ByteView preimage) const = 0;
};

class VaultHeadVerifying {
  public:
    virtual ~VaultHeadVerifying() = default;
    // False for any signature that is not a valid one over the bytes; never throws.
    virtual bool verify(platform::ByteView signature, platform::ByteView preimage) const = 0;
};

class VaultHeadSigVerifier final : public VaultHeadVerifying {
  public:
    explicit VaultHeadSigVerifier(platform::Bytes publicKey) : key_(std::move(publicKey)) {}

    const platform::Bytes& key() const noexcept { return key_; }
    bool verify(platform::ByteView signature, platform::ByteView preimage) const override;

  private:
    platform::Bytes key_;
};

class VaultHeadSigSigner final : public VaultHeadSigning {
  public:
    VaultHeadSigSigner(std::string writerDeviceId, platform::crypto::Ed25519KeyPair key)
        : writerDeviceId_(std::move(writerDeviceId)), key_(std::move(key)) {}

    const std::string& writerDeviceId() const override { return writerDeviceId_; }
    platform::Bytes sign(platform::ByteView preimage) const override;
    VaultHeadSigVerifier verifier() const { return VaultHeadSigVerifier(key_.publicKey); }

  private:
    std::string writerDeviceId_;
    platform::crypto::Ed25519KeyPair key_;
};

// --- Admission -------------------------------------------------------------------------

// Why a head was not admitted. The numbers and digests stay in the payload; the owner
// sentence carries only the byte count of an oversized head and a field's name.
class VaultHeadRefusal : public OwnerFacingError {
  public:
    enum class Case {
        unimplementedFormat,
        tooLarge,
        lowerKeyGeneration,
        headSeqNotStrictlyGreater,
        chainBreak,
        servedFieldDiffersFromSigned,
        signatureInvalid,
        emptyDelta
    };

    static VaultHeadRefusal unimplementedFormat(std::int64_t format);
    static VaultHeadRefusal tooLarge(std::int64_t bytes);
    static VaultHeadRefusal lowerKeyGeneration(std::int64_t served, std::int64_t held);
    static VaultHeadRefusal headSeqNotStrictlyGreater(std::int64_t served, std::int64_t held);
    static VaultHeadRefusal chainBreak(std::string expected, std::string served);
    static VaultHeadRefusal servedFieldDiffersFromSigned(std::string field);
    static VaultHeadRefusal signatureInvalid();
    static VaultHeadRefusal emptyDelta();

    Case errorCase() const noexcept { return case_; }
    // The format, byte count or served number; the held number.
    std::int64_t served() const noexcept { return served_; }
    std::int64_t held() const noexcept { return held_; }
    // The expected and served digests of a chain break; the field's name.
    const std::string& expectedText() const noexcept { return expectedText_; }
    const std::string& servedText() const noexcept { return servedText_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const VaultHeadRefusal& a, const VaultHeadRefusal& b) noexcept {
        return a.case_ == b.case_ && a.served_ == b.served_ && a.held_ == b.held_ &&
               a.expectedText_ == b.expectedText_ && a.servedText_ == b.servedText_;
    }

  private:
    VaultHeadRefusal(Case errorCase, std::string sentence, std::int64_t served = 0,
                     std::int64_t held = 0, std::string expectedText = {},
                     std::string servedText = {});

    Case case_;
    std::int64_t served_;
    std::int64_t held_;
    std::string expectedText_;
    std::string servedText_;
};

struct VaultHeadAdmission {
    VaultHeadAdmission() = delete;

    // Format, then size, then signature (so an unknown or oversized head costs no
    // verification), then the watermark: a higher key generation skips the sequence and
    // chain checks; within one generation the sequence may skip ahead but the previous
    // digest must name the watermark's head. Throws VaultHeadRefusal.
    static void admit(const SignedVaultHead& signedHead, std::string_view accountSubject,
                      const std::optional<VaultHeadWatermark>& watermark,
                      const VaultHeadVerifying& verifier,
                      const std::set<std::int64_t>& implementedFormats);

    // Throws servedFieldDiffersFromSigned naming "writtenAt" first, then "writerDeviceId".
    static void servedMatchesSigned(const VaultHead& served, std::int64_t signedWrittenAt,
                                    std::string_view signedWriterDeviceId);
};

// --- Clocks ---------------------------------------------------------------------------

// Seconds on a clock that never goes back. Readings are not comparable across restarts
// of the machine.
class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    virtual double uptime() const = 0;
};

// The machine's uptime, time spent asleep included: an unlock that was granted before
// the machine slept has used up that time when it wakes, and time offline while asleep
// still counts as offline.
class SystemMonotonicClock final : public MonotonicClock {
  public:
    double uptime() const override;
};

// The current date. It only dates heads; no limit or spacing runs on it.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemWallClock final : public WallClock {
  public:
    std::chrono::system_clock::time_point now() const override;
};

// --- Per-vault files ----------------------------------------------------------------

namespace vault_sync_detail {

// Renames a file that is there but does not decode to "<name>.unreadable-<UUID>" beside
// it, so that a write replacing it keeps what it held (perhaps a newer build's format).
// A failure to rename is ignored: the file's loss resets a timer or a notice, not trust.
void setAside(const std::filesystem::path& file) noexcept;

}  // namespace vault_sync_detail

// --- Head chain store ----------------------------------------------------------------

// One head this device accepted, as it was served, with its size and when it came.
struct RetainedHead {
    SignedVaultHead signedHead;
    std::int64_t bytes = 0;
    double acceptedAtMonotonic = 0;
    std::int64_t acceptedAtWall = 0;

    RetainedHead() = default;
    // Sizes the head itself.
    RetainedHead(SignedVaultHead head, double acceptedAtMonotonic, std::int64_t acceptedAtWall);

    std::int64_t headSeq() const noexcept { return signedHead.head.headSeq; }

    friend bool operator==(const RetainedHead&, const RetainedHead&) = default;
};

// The heads this device keeps of each vault, oldest first, with the vault's watermark:
// one file per vault in the container's "heads" directory, read afresh by every call and
// replaced whole by every change. Retention is by age (30 days of the caller's wall
// clock) and by size, oldest first, and never drops the newest head.
//
// A chain file that exists but cannot be read or decoded is not taken for an empty
// chain: that would drop the watermark and let an older, validly signed head in, and the
// next accept would overwrite the evidence. Reads and changes fail instead and the file
// is left as it is. Nor is a chain that does not hold together: a file whose first line
// does not vouch for it (VaultStateFile), a retained head of another vault, one whose
// signature no longer verifies for the store's account, retained heads without a
// watermark, or a watermark that is not the newest retained head. The watermark and the
// sizes carry no signature of their own, so they are held to the heads that do.
//
// The watermark never moves back: accept refuses a head below it, and one at its
// position that is another head.
//
// Calls on one store run one at a time; two stores over one container are not ordered
// beyond the vault's lock file, which every change holds.
class VaultHeadChainStore {
  public:
    static constexpr std::int64_t retentionDays = 30;
    static constexpr std::int64_t retentionSeconds = retentionDays * 86'400;
    static constexpr std::int64_t retentionBytesPerVault = 67'108'864;
    static constexpr std::string_view createFileMessage = "Could not create the head chain file.";
    static constexpr std::string_view unreadableMessage = "The head chain file could not be read.";

    struct Chain {
        std::vector<RetainedHead> heads;
        std::optional<VaultHeadWatermark> watermark;
        std::int64_t retentionFloor = 0;
        bool belowHorizon = false;

        friend bool operator==(const Chain&, const Chain&) = default;
    };

    // The heads are verified with `verifier` for `accountSubject`, the one account whose
    // chains the store keeps.
    VaultHeadChainStore(BrokerContainer container, std::shared_ptr<const MonotonicClock> monotonic,
                        std::string accountSubject,
                        std::shared_ptr<const VaultHeadVerifying> verifier,
                        std::int64_t byteBudget = retentionBytesPerVault);
    VaultHeadChainStore(const VaultHeadChainStore&) = delete;
    VaultHeadChainStore& operator=(const VaultHeadChainStore&) = delete;

    std::filesystem::path root() const;
    std::filesystem::path file(const platform::UUID& vaultID) const;

    // The empty chain when the vault has no file; throws VaultCipherStoreError.storage
    // when the file is there and unreadable.
    Chain chain(const platform::UUID& vaultID);
    // Appends the head (already admitted), moves the watermark to it, evicts and saves;
    // a failed save leaves the file and the watermark as they were. Throws
    // VaultHeadRefusal with nothing written for a head that does not verify for the
    // store's account, or that lies below the watermark or at its position and is
    // another head (the same head again is retained again).
    Chain accept(const SignedVaultHead& signedHead, std::string_view accountSubject,
                 std::int64_t wallNow);
    void markBelowHorizon(const platform::UUID& vaultID);
    // Walks the served heads down from below the oldest retained one, each linked to the
    // one above by its chain digest and signed by the sequencer (verified with `verifier`
    // and with the store's own), and keeps them; of two heads at one position (key
    // generation and sequence) the first stays. Throws VaultHeadRefusal (chainBreak or
    // signatureInvalid) with nothing written.
    Chain reacquireBackwards(const platform::UUID& vaultID, std::string_view accountSubject,
                             const std::vector<SignedVaultHead>& served,
                             const VaultHeadVerifying& verifier, std::int64_t wallNow);

  private:
    // Absent when the vault has no file.
    std::optional<Chain> load(const platform::UUID& vaultID);
    // Whether a decoded chain holds together as the class comment says; `fileDigest`
    // names the bytes it came from, whose heads need verifying once.
    bool holdsTogether(const Chain& chain, const platform::UUID& vaultID,
                       const std::string& fileDigest);
    void requireAcceptable(const Chain& chain, const SignedVaultHead& signedHead,
                           std::string_view accountSubject) const;
    void evict(Chain& chain, std::int64_t wallNow) const;
    // Every head of the chain verified for the store's account.
    void save(const Chain& chain, const platform::UUID& vaultID);

    vault_sync_detail::VaultStateFile file_;
    std::shared_ptr<const MonotonicClock> monotonic_;
    std::string accountSubject_;
    std::shared_ptr<const VaultHeadVerifying> verifier_;
    std::int64_t byteBudget_;
    std::mutex mutex_;
    // Per vault, the SHA-256 of the last file bytes whose heads all verified: the same
    // bytes verify the same way, so an unchanged chain is not verified again.
    std::map<platform::UUID, std::string> verifiedFiles_;
};

void to_json(nlohmann::json& json, const RetainedHead& head);
void from_json(const nlohmann::json& json, RetainedHead& head);
void to_json(nlohmann::json& json, const VaultHeadChainStore::Chain& chain);
void from_json(const nlohmann::json& json, VaultHeadChainStore::Chain& chain);

// --- Fence ---------------------------------------------------------------------------

// How long each vault has gone without a successful head exchange with the relay, as
// monotonic time accumulated across restarts, with its unsent changes and the owner's
// choice to keep it offline: one small file per vault in the container's "fence"
// directory (a VaultStateFile). A file that cannot be read, is damaged or does not decode
// counts as a fresh fence (it resets a timer, not trust); one that is there and does not
// decode is set aside before it is replaced.
//
// Elapsed time follows the boot-time clock, which counts time asleep: a machine asleep
// was offline too. After a restart the clock begins again; a reading below the stored
// one adds nothing, and what was accumulated before stays counted.
class VaultFenceAccumulator {
  public:
    static constexpr double warningInterval = 21'600;
    static constexpr double routingInterval = 86'400;
    static constexpr double unseenPushInterval = 900;
    static constexpr std::string_view createFileMessage =
        "Could not create the fence accumulator file.";

    struct State {
        double persistedElapsed = 0;
        double lastSampleUptime = 0;
        std::int64_t unsentChanges = 0;
        bool offlineByDesign = false;

        friend bool operator==(const State&, const State&) = default;
    };

    struct Stage {
        enum Value : std::uint8_t { current, warning, routingToUnsentChanges, heldByRefusedHead };

        constexpr Stage() noexcept = default;
        constexpr Stage(Value value) noexcept : value_(value) {}
        constexpr operator Value() const noexcept { return value_; }

        const std::string& rawValue() const noexcept;
        static std::optional<Stage> from(std::string_view rawValue) noexcept;

      private:
        Value value_ = current;
    };

    VaultFenceAccumulator(BrokerContainer container,
                          std::shared_ptr<const MonotonicClock> monotonic);
    VaultFenceAccumulator(const VaultFenceAccumulator&) = delete;
    VaultFenceAccumulator& operator=(const VaultFenceAccumulator&) = delete;

    std::filesystem::path root() const;
    std::filesystem::path file(const platform::UUID& vaultID) const;

    // Reads only; a fresh fence when there is no readable file.
    State state(const platform::UUID& vaultID);
    State sample(const platform::UUID& vaultID);
    State recordSuccessfulHeadExchange(const platform::UUID& vaultID);
    // Changes the flag alone; no time is sampled.
    void setOfflineByDesign(bool offline, const platform::UUID& vaultID);
    // Samples, then: a day offline routes to unsent changes (over a held refusal), a held
    // refusal marker holds, six hours warn.
    Stage stage(const platform::UUID& vaultID);
    State queueUnsentChange(const platform::UUID& vaultID);

  private:
    // The state and whether the file was there and did not decode.
    std::pair<State, bool> read(const platform::UUID& vaultID) const;
    State sampleLocked(const platform::UUID& vaultID);
    void save(const State& state, const platform::UUID& vaultID, bool setAsideFirst);

    BrokerContainer container_;
    vault_sync_detail::VaultStateFile file_;
    std::shared_ptr<const MonotonicClock> monotonic_;
    std::mutex mutex_;
};

void to_json(nlohmann::json& json, const VaultFenceAccumulator::State& state);
void from_json(const nlohmann::json& json, VaultFenceAccumulator::State& state);

// --- Head writer -----------------------------------------------------------------------

// Writes the next signed head of a vault on this device. It refuses a head that records
// nothing and a head less than a second (monotonic) after the previous one of the same
// vault, and dates heads so that writtenAt never goes back and advances at least by the
// whole seconds that passed, whatever the wall clock does. Its history lives in memory
// only. Writes run one at a time, signing included.
class VaultHeadWriter {
  public:
    static constexpr double epsilon = 1.0;

    class WriteRefusal : public std::exception {
      public:
        enum class Case { rateLimited, emptyDelta };

        static WriteRefusal rateLimited(double sinceLastHead) {
            return {Case::rateLimited, sinceLastHead};
        }
        static WriteRefusal emptyDelta() { return {Case::emptyDelta, 0}; }

        Case errorCase() const noexcept { return case_; }
        double sinceLastHead() const noexcept { return sinceLastHead_; }
        // The empty delta reads as the admission's sentence for it.
        const char* what() const noexcept override;

        friend bool operator==(const WriteRefusal& a, const WriteRefusal& b) noexcept {
            return a.case_ == b.case_ && a.sinceLastHead_ == b.sinceLastHead_;
        }

      private:
        WriteRefusal(Case errorCase, double sinceLastHead)
            : case_(errorCase), sinceLastHead_(sinceLastHead) {}

        Case case_;
        double sinceLastHead_;
    };

    struct LivePair {
        std::string wireID;
        std::int64_t revision = 0;

        friend bool operator==(const LivePair&, const LivePair&) = default;
    };

    VaultHeadWriter(std::string accountSubject, std::shared_ptr<const VaultHeadSigning> signer,
                    std::shared_ptr<const WallClock> wallClock,
                    std::shared_ptr<const MonotonicClock> monotonic);
    VaultHeadWriter(const VaultHeadWriter&) = delete;
    VaultHeadWriter& operator=(const VaultHeadWriter&) = delete;

    // Throws WriteRefusal, or the signer's error with the history unchanged.
    SignedVaultHead write(const platform::UUID& vaultID, std::int64_t keyGeneration,
                          std::int64_t headSeq, const std::string& previousHeadDigest,
                          const std::string& digest, const std::vector<VaultHeadAck>& acks,
                          const VaultHeadDelta& delta);

    // The digest a head carries of its vault's live records: pairs sorted by wire
    // identifier then revision (numerically), counted, duplicates kept.
    static std::string liveSetDigest(const std::vector<LivePair>& pairs);

  private:
    std::string accountSubject_;
    std::shared_ptr<const VaultHeadSigning> signer_;
    std::shared_ptr<const WallClock> wallClock_;
    std::shared_ptr<const MonotonicClock> monotonic_;
    std::mutex mutex_;
    std::map<platform::UUID, std::int64_t> lastWrittenAt_;
    std::map<platform::UUID, double> lastWriteUptime_;
};

// --- Write certificates -------------------------------------------------------------------

// A paired phone's statement of one write it made to a relayed vault, signed with the
// approval key this computer pinned for it when the two were paired.
struct VaultWriteCertificate {
    static constexpr std::string_view domain = "quorvane.vault.write.v2";

    struct Pair {
        std::string wireID;
        std::int64_t revision = 0;

        friend bool operator==(const Pair&, const Pair&) = default;
    };

    platform::UUID vaultID;
    std::int64_t keyGeneration = 0;
    std::string deviceId;
    std::int64_t deviceSeq = 0;
    std::string bodyDigest;
    std::string ackedHeadDigest;
    std::vector<Pair> pairs;

    // 8 + 2 per pair fields after the tag and the count; pairs in the writer's order.
    std::vector<std::string> preimageFields(std::string_view accountSubject) const;
    platform::Bytes preimage(std::string_view accountSubject) const;
    // Lower-case hexadecimal SHA-256.
    static std::string bodyDigestOf(platform::ByteView body);

    friend bool operator==(const VaultWriteCertificate&, const VaultWriteCertificate&) = default;
};

// JSON: the seven field names, all required, nothing validated; "vaultID" upper case.
void to_json(nlohmann::json& json, const VaultWriteCertificate& certificate);
void from_json(const nlohmann::json& json, VaultWriteCertificate& certificate);

class VaultWriteCertificateRefusal : public OwnerFacingError {
  public:
    enum class Case {
        unpairedDevice,
        revokedDevice,
        deviceSeqReplay,
        signatureInvalid,
        bodyDigestMismatch,
        targetMismatch
    };

    static VaultWriteCertificateRefusal unpairedDevice(std::string deviceId);
    static VaultWriteCertificateRefusal revokedDevice(std::string deviceId);
    static VaultWriteCertificateRefusal deviceSeqReplay(std::int64_t served, std::int64_t highest);
    static VaultWriteCertificateRefusal signatureInvalid();
    static VaultWriteCertificateRefusal bodyDigestMismatch();
    static VaultWriteCertificateRefusal targetMismatch();

    Case errorCase() const noexcept { return case_; }
    const std::string& deviceId() const noexcept { return deviceId_; }
    std::int64_t served() const noexcept { return served_; }
    std::int64_t highest() const noexcept { return highest_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const VaultWriteCertificateRefusal& a,
                           const VaultWriteCertificateRefusal& b) noexcept {
        return a.case_ == b.case_ && a.deviceId_ == b.deviceId_ && a.served_ == b.served_ &&
               a.highest_ == b.highest_;
    }

  private:
    VaultWriteCertificateRefusal(Case errorCase, std::string sentence, std::string deviceId = {},
                                 std::int64_t served = 0, std::int64_t highest = 0);

    Case case_;
    std::string deviceId_;
    std::int64_t served_;
    std::int64_t highest_;
};

struct VaultWriteCertificateVerifier {
    VaultWriteCertificateVerifier() = delete;

    // What the write is being applied to: a certificate names it or is refused, so one
    // made for another vault, generation or set of records does not vouch for this one.
    struct Target {
        platform::UUID vaultID;
        std::int64_t keyGeneration = 0;
        // The pairs served with the write; absent compares none.
        std::optional<std::vector<VaultWriteCertificate::Pair>> pairs;
    };

    // Revocation, pairing (the first record of the device, well formed, with a P-256
    // approval key), the target, the body, the signature (64 raw bytes, any valid one),
    // then replay. Throws VaultWriteCertificateRefusal; reads and changes nothing else.
    static void verify(const VaultWriteCertificate& certificate, platform::ByteView signature,
                       platform::ByteView body, std::string_view accountSubject,
                       const QuorvaneMetadata& document, const Target& target,
                       std::optional<std::int64_t> highestDeviceSeq);
};

}  // namespace quorvane
