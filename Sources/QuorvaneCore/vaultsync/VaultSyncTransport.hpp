#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/UUID.hpp"

// The vault relay of the account service as this computer speaks it: the records that cross
// its routes, their bounds, the one refusal every failure ends in, the digests of what a
// serve carried, and the interface the broker's sync run calls. Kept free of the heads'
// and the store's headers, since the account client's header includes it.

namespace quorvane {

struct SignedVaultHead;
struct VaultHeadAck;
struct VaultSealedRecord;

// --- Bounds ---------------------------------------------------------------------------

// Every comparison admits the bound itself.
struct VaultSyncBounds {
    VaultSyncBounds() = delete;

    // One push page or one served list of records ("bound 1").
    static constexpr std::int64_t maximumRecordsPerTransfer = 1'024;
    static constexpr std::int64_t maximumTransferBytes = 16'777'216;
    static constexpr std::int64_t maximumHeadsPerPage = 256;
    // A head's signed body, and its acknowledgement list, each decoded.
    static constexpr std::int64_t maximumHeadBytes = 65'536;
    // One sealed record or blob.
    static constexpr std::int64_t maximumSealedRecordBytes = 10'551'296;
    // The body of one relay answer.
    static constexpr std::int64_t maximumAnswerBytes = 25'165'824;
};

// --- Text forms -------------------------------------------------------------------------

namespace vault_sync_text {

// Written: the URL-safe alphabet, no padding.
std::string base64URL(platform::ByteView bytes);
// Read leniently: either alphabet, padding optional; any other character, over-padding
// or a length of 1 modulo 4 is refused (absent).
std::optional<platform::Bytes> fromBase64URL(std::string_view text);
// 32 characters of 0-9 and a-f.
bool isWireID(std::string_view text) noexcept;
// 64 characters of 0-9 and a-f.
bool isDigest(std::string_view text) noexcept;
// A counter sent in a query: 0 to 999,999,999,999,999.
bool isQueryCounter(std::int64_t value) noexcept;
inline constexpr std::int64_t maximumQueryCounter = 999'999'999'999'999;

}  // namespace vault_sync_text

// --- Wire records -----------------------------------------------------------------------

// One head as the relay stores and serves it. Its columns repeat what the signed body
// holds; signedHead() believes only the body.
struct VaultSyncServedHead {
    std::int64_t keyGeneration = 0;
    std::int64_t headSeq = 0;
    std::string previousHeadDigest;
    std::string digest;
    std::string acks;      // base64url of the acknowledgements' JSON array
    std::string headBody;  // base64url of the canonical preimage
    std::string signature;
    std::string writerDeviceId;
    std::int64_t storedAt = 0;

    // The local head, once the columns agree with the signed body. Throws
    // VaultSyncRefusal::malformedAnswer.
    SignedVaultHead signedHead(std::string_view accountSubject,
                               const platform::UUID& vaultID) const;
    std::vector<VaultHeadAck> decodedAcks() const;
    // The served form of a head this computer wrote.
    static VaultSyncServedHead outbound(const SignedVaultHead& signedHead,
                                        std::string_view accountSubject);
    // The seven members a push page sends of its head (neither the writer nor storedAt).
    nlohmann::json pushFields() const;

    friend bool operator==(const VaultSyncServedHead&, const VaultSyncServedHead&) = default;
};

struct VaultSyncServedRecord {
    std::string wireId;
    std::int64_t recordKind = 0;
    std::int64_t keyGeneration = 0;
    std::int64_t revision = 0;
    std::string etag;  // carried, never interpreted
    std::int64_t byteLength = 0;
    std::string ciphertext;

    // Throws VaultSyncRefusal::malformedAnswer.
    VaultSealedRecord sealedRecord() const;

    friend bool operator==(const VaultSyncServedRecord&, const VaultSyncServedRecord&) = default;
};

// One sealed record as this computer pushes it.
struct VaultSyncRecordEnvelope {
    std::string wireId;
    std::int64_t recordKind = 0;
    std::int64_t keyGeneration = 0;
    std::int64_t revision = 0;
    std::string ciphertext;

    VaultSyncRecordEnvelope() = default;
    VaultSyncRecordEnvelope(std::string wireId, std::int64_t recordKind, std::int64_t keyGeneration,
                            std::int64_t revision, std::string ciphertext);
    // Throws VaultSyncRefusal::malformedAnswer for a malformed wire id or a kind that is
    // not a byte.
    VaultSyncRecordEnvelope(const VaultSealedRecord& record, std::int64_t recordKind);

    friend bool operator==(const VaultSyncRecordEnvelope&,
                           const VaultSyncRecordEnvelope&) = default;
};

struct VaultSyncWrapEnvelope {
    std::string recipientDeviceId;
    std::string wrapId;
    std::string recipientVkxThumbprint;
    std::string ciphertext;
    std::string statementSignature;

    friend bool operator==(const VaultSyncWrapEnvelope&, const VaultSyncWrapEnvelope&) = default;
};

struct VaultSyncServedWrap {
    std::int64_t keyGeneration = 0;
    std::string recipientDeviceId;
    std::string wrapId;
    std::string recipientVkxThumbprint;
    std::string ciphertext;
    std::int64_t byteLength = 0;
    std::string statementSignature;
    std::int64_t wrappedAt = 0;

    friend bool operator==(const VaultSyncServedWrap&, const VaultSyncServedWrap&) = default;
};

struct VaultSyncAcknowledgement {
    std::string deviceId;
    std::int64_t ackedKeyGeneration = 0;
    std::int64_t ackedHeadSeq = 0;
    std::string ackedHeadDigest;
    std::int64_t ackedAt = 0;
    std::string signature;

    friend bool operator==(const VaultSyncAcknowledgement&,
                           const VaultSyncAcknowledgement&) = default;
};

struct VaultSyncVaultFacts {
    struct Limits {
        std::int64_t maxRecords = 0;
        std::int64_t maxBytes = 0;

        friend bool operator==(const Limits&, const Limits&) = default;
    };

    std::int64_t recordCount = 0;
    std::int64_t byteCount = 0;
    Limits limits;

    friend bool operator==(const VaultSyncVaultFacts&, const VaultSyncVaultFacts&) = default;
};

struct VaultSyncRecoveryEnvelope {
    std::int64_t keyGeneration = 0;
    std::string envelope;
    std::int64_t byteLength = 0;
    std::int64_t createdAt = 0;

    friend bool operator==(const VaultSyncRecoveryEnvelope&,
                           const VaultSyncRecoveryEnvelope&) = default;
};

// --- Results read from answers ------------------------------------------------------------

struct VaultSyncHeadFacts {
    std::optional<VaultSyncServedHead> head;
    std::vector<VaultSyncAcknowledgement> acknowledgements;
    VaultSyncVaultFacts vault;
    std::int64_t exchangedAt = 0;

    friend bool operator==(const VaultSyncHeadFacts&, const VaultSyncHeadFacts&) = default;
};

struct VaultSyncChainPage {
    // Where the chain currently ends.
    struct Coordinates {
        std::int64_t keyGeneration = 0;
        std::int64_t headSeq = 0;
        std::string digest;

        friend bool operator==(const Coordinates&, const Coordinates&) = default;
    };

    std::string from;
    std::vector<VaultSyncServedHead> heads;
    bool truncated = false;
    bool gap = false;
    std::optional<std::string> gapAfterDigest;
    std::optional<Coordinates> currentHead;

    friend bool operator==(const VaultSyncChainPage&, const VaultSyncChainPage&) = default;
};

struct VaultSyncRecordPage {
    std::int64_t keyGeneration = 0;
    std::vector<VaultSyncServedRecord> records;
    std::int64_t servedRecordCount = 0;
    std::int64_t servedByteCount = 0;
    std::string servedBytesDigest;
    bool complete = false;
    std::optional<std::string> nextAfter;
    VaultSyncVaultFacts vault;

    friend bool operator==(const VaultSyncRecordPage&, const VaultSyncRecordPage&) = default;
};

struct VaultSyncNamedRecords {
    std::int64_t keyGeneration = 0;
    std::vector<VaultSyncServedRecord> records;
    std::vector<std::string> missing;
    std::vector<std::string> deferred;
    std::int64_t servedRecordCount = 0;
    std::int64_t servedByteCount = 0;
    std::string servedBytesDigest;

    friend bool operator==(const VaultSyncNamedRecords&, const VaultSyncNamedRecords&) = default;
};

struct VaultSyncPushPageOutcome {
    std::int64_t index = 0;
    std::int64_t recordCount = 0;
    std::int64_t byteCount = 0;
    std::int64_t wrapCount = 0;
    bool retried = false;

    friend bool operator==(const VaultSyncPushPageOutcome&,
                           const VaultSyncPushPageOutcome&) = default;
};

struct VaultSyncPushOutcome {
    std::string digest;
    std::int64_t keyGeneration = 0;
    std::int64_t headSeq = 0;
    std::vector<VaultSyncPushPageOutcome> pages;
    VaultSyncVaultFacts vault;

    std::int64_t recordCount() const noexcept;
    std::int64_t pageCount() const noexcept { return static_cast<std::int64_t>(pages.size()); }

    friend bool operator==(const VaultSyncPushOutcome&, const VaultSyncPushOutcome&) = default;
};

// The pages one push is cut into: at most 1,024 records and, by the ciphertexts' length,
// 16 MiB each (a larger record goes alone); every wrap on page 0.
struct VaultSyncPushPlan {
    struct Page {
        std::int64_t index = 0;
        std::vector<VaultSyncRecordEnvelope> records;
        std::vector<VaultSyncWrapEnvelope> wraps;

        friend bool operator==(const Page&, const Page&) = default;
    };

    std::vector<Page> pages;

    VaultSyncPushPlan() = default;
    explicit VaultSyncPushPlan(std::vector<Page> pages) : pages(std::move(pages)) {}
    // Throws malformedAnswer when a ciphertext is not base64url; nothing is cut then.
    VaultSyncPushPlan(const std::vector<VaultSyncRecordEnvelope>& records,
                      const std::vector<VaultSyncWrapEnvelope>& wraps);

    std::int64_t count() const noexcept { return static_cast<std::int64_t>(pages.size()); }

    // The estimate of a record's sealed length from its unpadded text.
    static std::int64_t estimatedBytes(const VaultSyncRecordEnvelope& record) noexcept;

    friend bool operator==(const VaultSyncPushPlan&, const VaultSyncPushPlan&) = default;
};

// --- The refusal --------------------------------------------------------------------------

// The one error of the relay and its records. Each case reads as one fixed sentence;
// relay codes name 24 of them. A malformed answer carries a short fixed reason, which
// the sentence shows; an unnamed code travels in the value and is never shown.
class VaultSyncRefusal : public OwnerFacingError {
  public:
    enum class Case {
        headChainConflict,
        headNotSuccessor,
        malformedRequest,
        unrecognized,
        malformedAnswer,
        apiTokenNotAccepted,
        deviceSessionNotAccepted,
        deviceKindNotPermitted,
        deviceRevoked,
        rateLimited,
        transferRecordCountExceeded,
        transferByteCountExceeded,
        recordTooLarge,
        invalidSizeBucket,
        vaultRecordLimitExceeded,
        vaultByteLimitExceeded,
        deviceRecordWindowExceeded,
        duplicateWireID,
        recordGenerationMismatch,
        ackNotSuccessor,
        recoveryEnvelopeDisabled,
        recoveryEnvelopeNotFound,
        recoveryEnvelopeNotSuccessor,
        blobStoreUnavailable,
        blobNotFound,
        blobTombstoned,
        requestTooLarge,
        sessionRejected,
        transportUnavailable,
    };
    static constexpr std::size_t caseCount = 29;

    static VaultSyncRefusal headChainConflict(std::optional<VaultSyncServedHead> current);
    static VaultSyncRefusal headNotSuccessor(std::optional<VaultSyncServedHead> current);
    static VaultSyncRefusal malformedRequest(std::string code);
    static VaultSyncRefusal unrecognized(int status, std::optional<std::string> code);
    static VaultSyncRefusal malformedAnswer(std::string reason);
    // A case without a payload.
    static VaultSyncRefusal of(Case errorCase);

    // The case a wire code names exactly (letter case included), the two head codes
    // with no current head; absent for any other text.
    static std::optional<VaultSyncRefusal> named(std::string_view code);
    // The 24 codes: the twelve of the table up to the device window, the two head
    // codes, then the other ten.
    static const std::vector<std::string>& namedCodes();

    Case errorCase() const noexcept { return case_; }
    const std::optional<VaultSyncServedHead>& current() const noexcept { return current_; }
    // The code of malformedRequest or unrecognized, the reason of malformedAnswer.
    const std::optional<std::string>& code() const noexcept { return code_; }
    const std::string& reason() const noexcept { return reason_; }
    int status() const noexcept { return status_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const VaultSyncRefusal& a, const VaultSyncRefusal& b) noexcept {
        return a.case_ == b.case_ && a.current_ == b.current_ && a.code_ == b.code_ &&
               a.reason_ == b.reason_ && a.status_ == b.status_;
    }

  private:
    VaultSyncRefusal(Case errorCase, std::string sentence);

    Case case_;
    std::optional<VaultSyncServedHead> current_;
    std::optional<std::string> code_;
    std::string reason_;
    int status_ = 0;
};

// --- Served-bytes digests -------------------------------------------------------------------

// A line-joined text hashed with SHA-256: the domain, the count, then six lines a record
// (the ciphertext exactly as served; the etag left out).
struct VaultSyncServedBytes {
    VaultSyncServedBytes() = delete;

    static constexpr std::string_view domain = "quorvane.vault.served.v1";
    static constexpr std::string_view sequenceDomain = "quorvane.vault.servedsequence.v1";

    static std::string digest(const std::vector<VaultSyncServedRecord>& records);
    // Pages in ascending index, each as its index and its records' digest.
    static std::string digest(const std::map<std::int64_t, std::vector<VaultSyncServedRecord>>& pages);
};

// --- The interface --------------------------------------------------------------------------

// The broker's one way to the relay: each operation is one relay call under
// /api/vaults/<vault>/ (the push one per page) and returns what passed the route's checks,
// or throws VaultSyncRefusal (an error of the session store or the proof that is not the
// account client's passes through unchanged). The account client is the one conformer.
class VaultSyncTransport {
  public:
    virtual ~VaultSyncTransport() = default;

    virtual VaultSyncPushOutcome pushHead(const platform::UUID& vaultID,
                                          const VaultSyncServedHead& head,
                                          const std::vector<VaultSyncRecordEnvelope>& records,
                                          const std::vector<VaultSyncWrapEnvelope>& wraps) = 0;
    virtual VaultSyncHeadFacts fetchHead(const platform::UUID& vaultID) = 0;
    virtual VaultSyncChainPage walkHeads(const platform::UUID& vaultID, const std::string& from) = 0;
    virtual VaultSyncRecordPage pageRecords(const platform::UUID& vaultID,
                                            std::optional<std::int64_t> generation,
                                            const std::optional<std::string>& after) = 0;
    virtual VaultSyncNamedRecords fetchRecords(const platform::UUID& vaultID,
                                               std::int64_t generation,
                                               const std::vector<std::string>& wireIDs) = 0;
    virtual std::vector<VaultSyncServedWrap> fetchWraps(
        const platform::UUID& vaultID, const std::optional<std::string>& recipientDeviceID,
        std::optional<std::int64_t> generation) = 0;
    virtual std::int64_t putWraps(const platform::UUID& vaultID, std::int64_t generation,
                                  const std::vector<VaultSyncWrapEnvelope>& wraps) = 0;
    virtual std::int64_t deleteWraps(const platform::UUID& vaultID,
                                     const std::string& recipientDeviceID,
                                     std::optional<std::int64_t> generation) = 0;
    virtual std::vector<VaultSyncAcknowledgement> fetchAcks(const platform::UUID& vaultID) = 0;
    virtual void putAck(const platform::UUID& vaultID, const VaultHeadAck& ack,
                        platform::ByteView signature) = 0;
    virtual std::int64_t putBlob(const platform::UUID& vaultID, const std::string& wireID,
                                 std::int64_t generation, platform::ByteView bytes) = 0;
    virtual platform::Bytes fetchBlob(const platform::UUID& vaultID, const std::string& wireID,
                                      std::int64_t generation) = 0;
    virtual void deleteBlob(const platform::UUID& vaultID, const std::string& wireID,
                            std::int64_t generation) = 0;
    virtual void putRecoveryEnvelope(const platform::UUID& vaultID, std::int64_t generation,
                                     platform::ByteView envelope) = 0;
    virtual VaultSyncRecoveryEnvelope fetchRecoveryEnvelope(
        const platform::UUID& vaultID, std::optional<std::int64_t> generation) = 0;
    virtual std::int64_t deleteRecoveryEnvelope(const platform::UUID& vaultID) = 0;
};

}  // namespace quorvane
