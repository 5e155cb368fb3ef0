/*
 * Turns vault heads and records into the text fields a relay serves or takes, and back again,
 * throwing a VaultSyncRefusal whenever the text cannot be trusted to mean what it says. Incoming
 * heads are decoded, rebuilt from their signed body and compared with the columns beside them,
 * while outgoing heads are encoded from the same preimage fields, so the two directions have to
 * change together. Sealed records become envelopes, and a push plan groups those into numbered
 * pages by count and estimated size. One table links the relay's refusal codes to their cases and
 * sentences, and the lookups by code and by case both read it. Served records and pages can also
 * be reduced to a single digest that depends on their order.
 */
#include "QuorvaneCore/vaultsync/VaultSyncTransport.hpp"

#include <exception>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace crypto = platform::crypto;
using platform::Bytes;
using platform::ByteView;

// --- Text forms -------------------------------------------------------------------------

namespace vault_sync_text {

std::string base64URL(ByteView bytes) {
    return crypto::base64URLEncode(bytes);
}

// The result is empty when the text does not decode, so each caller tests it before use and
// chooses its own refusal sentence.
std::optional<Bytes> fromBase64URL(std::string_view text) {
    return crypto::base64URLDecodeLenient(text);
}

namespace {

// The length must match exactly and uppercase is refused, so a given value has just one accepted
// spelling. With length 4, "0a1f" passes, "0a1F" fails on its last character and "0a1" fails on
// size before any character is read. An empty text passes only for length 0.
bool isLowerHexRun(std::string_view text, std::size_t length) noexcept {
    if (text.size() != length) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Each hex digit carries 4 bits, so 32 digits make the 128 bits that the refusal sentences speak
// of.
bool isWireID(std::string_view text) noexcept {
    return isLowerHexRun(text, 32);
}

bool isDigest(std::string_view text) noexcept {
    return isLowerHexRun(text, 64);
}

// Both ends are included: 0 and maximumQueryCounter itself are accepted, and negative values are
// not.
bool isQueryCounter(std::int64_t value) noexcept {
    return value >= 0 && value <= maximumQueryCounter;
}

}  // namespace vault_sync_text

namespace vault_sync_transport_detail {

// Every shape failure in the conversions below leaves through here as a malformedAnswer, including
// those met while preparing outgoing data. Because it never returns, callers can dereference an
// optional straight after the check that guards it. The reason is set inside a longer sentence
// that adds its own full stop, so pass it without one.
[[noreturn]] void refuse(std::string reason) {
    throw VaultSyncRefusal::malformedAnswer(std::move(reason));
}

}  // namespace vault_sync_transport_detail

using vault_sync_text::fromBase64URL;

// --- Served heads -------------------------------------------------------------------------

std::vector<VaultHeadAck> VaultSyncServedHead::decodedAcks() const {
    using namespace vault_sync_transport_detail;
    const auto bytes = fromBase64URL(acks);
    // The cap applies to the decoded bytes, not to the longer base64url text, and a length equal
    // to maximumHeadBytes still passes.
    if (!bytes || static_cast<std::int64_t>(bytes->size()) > VaultSyncBounds::maximumHeadBytes) {
        refuse("a served head's acks are not base64url under 64 KiB");
    }
    const auto parsed = platform::parseJSON(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // The array test has to come before the loop: a JSON null iterates as an empty sequence and
    // would otherwise read as a head with no acks. A real empty array is accepted and gives an
    // empty vector.
    if (!parsed || !parsed->is_array()) {
        refuse("a served head's acks are not this format's acks");
    }
    std::vector<VaultHeadAck> decoded;
    // Converting an element throws when its shape is wrong. The catch turns that into the same
    // refusal as a non-array, so callers see one kind of failure and never a partly filled list.
    try {
        for (const auto& element : *parsed) {
            decoded.push_back(element.get<VaultHeadAck>());
        }
    } catch (const std::exception&) {
        refuse("a served head's acks are not this format's acks");
    }
    return decoded;
}

// Rebuilds the head from its signed body plus the separately served acks, then holds the plain
// columns to that result. The caller supplies the account and vault the head must belong to; they
// are not taken from the served row.
SignedVaultHead VaultSyncServedHead::signedHead(std::string_view accountSubject,
                                                const platform::UUID& vaultID) const {
    using namespace vault_sync_transport_detail;
    const auto body = fromBase64URL(headBody);
    if (!body || static_cast<std::int64_t>(body->size()) > VaultSyncBounds::maximumHeadBytes) {
        refuse("a served head's body is not base64url under 64 KiB");
    }
    const auto decoded = decodedAcks();
    auto rebuilt = VaultHead::rebuilt(*body, accountSubject, vaultID, decoded);
    if (!rebuilt) {
        refuse("a served head's signed body is not this account's format-1 head");
    }
    // The columns are a readable copy of what the body already says, so any difference means the
    // row contradicts itself. The digest is recomputed from the rebuilt head rather than from the
    // served text, which ties it to the account subject as well. This must run before the head is
    // moved into the result.
    if (keyGeneration != rebuilt->keyGeneration || headSeq != rebuilt->headSeq ||
        previousHeadDigest != rebuilt->previousHeadDigest ||
        digest != CanonicalDigest::hex(rebuilt->preimageFields(accountSubject))) {
        refuse("a served head's columns disagree with its own signed body");
    }
    // The signature is only decoded at this point; getting a SignedVaultHead back says nothing
    // about whether the signature verifies.
    auto signatureBytes = fromBase64URL(signature);
    if (!signatureBytes) {
        refuse("a served head's signature is not base64url");
    }
    return SignedVaultHead{std::move(*rebuilt), std::move(*signatureBytes)};
}

// The inverse of signedHead: it fills the columns from the head itself, so a row made here agrees
// with its own body when it is read back. Nothing is split or shortened; a head that does not fit
// is refused whole.
VaultSyncServedHead VaultSyncServedHead::outbound(const SignedVaultHead& signedHead,
                                                  std::string_view accountSubject) {
    using namespace vault_sync_transport_detail;
    const VaultHead& head = signedHead.head;
    std::string acksText;
    try {
        acksText = platform::jsonCompactSorted(nlohmann::json(head.acks));
    } catch (const std::exception&) {
        refuse("a head's acks are over 64 KiB");
    }
    // Measured before base64url encoding, to match the reading side, which measures after
    // decoding.
    if (static_cast<std::int64_t>(acksText.size()) > VaultSyncBounds::maximumHeadBytes) {
        refuse("a head's acks are over 64 KiB");
    }
    // One set of fields feeds both the body and the digest. Computing them from separate sources
    // could produce a row that signedHead refuses.
    const auto fields = head.preimageFields(accountSubject);
    const Bytes body = CanonicalDigest::encode(fields);
    if (static_cast<std::int64_t>(body.size()) > VaultSyncBounds::maximumHeadBytes) {
        refuse("a head is over 64 KiB and this design never splits one");
    }
    VaultSyncServedHead served;
    served.keyGeneration = head.keyGeneration;
    served.headSeq = head.headSeq;
    served.previousHeadDigest = head.previousHeadDigest;
    served.digest = CanonicalDigest::hex(fields);
    served.acks = vault_sync_text::base64URL(platform::asBytes(acksText));
    served.headBody = vault_sync_text::base64URL(body);
    served.signature = vault_sync_text::base64URL(signedHead.signature);
    served.writerDeviceId = head.writerDeviceId;
    // This side has no storage time to report, and pushFields sends neither this value nor
    // writerDeviceId.
    served.storedAt = 0;
    return served;
}

nlohmann::json VaultSyncServedHead::pushFields() const {
    using namespace vault_sync_transport_detail;
    // These key names are the wire format, so renaming a member must not rename its key. The
    // values go out exactly as held, already encoded by outbound.
    return nlohmann::json{{"keyGeneration", keyGeneration},
                          {"headSeq", headSeq},
                          {"previousHeadDigest", previousHeadDigest},
                          {"digest", digest},
                          {"acks", acks},
                          {"headBody", headBody},
                          {"signature", signature}};
}

// --- Records --------------------------------------------------------------------------------

VaultSealedRecord VaultSyncServedRecord::sealedRecord() const {
    using namespace vault_sync_transport_detail;
    if (!vault_sync_text::isWireID(wireId)) {
        refuse("a served record's wireID is not 128 bits of lowercase hex");
    }
    auto bytes = fromBase64URL(ciphertext);
    // Empty text can decode successfully to zero bytes, so emptiness is tested separately from a
    // failed decode.
    if (!bytes || bytes->empty()) {
        refuse("a served record's ciphertext is not base64url");
    }
    // byteLength counts decoded bytes, not characters: the six-character text "AAAAAA" holds 4
    // bytes and must be served with byteLength 4.
    if (static_cast<std::int64_t>(bytes->size()) != byteLength) {
        refuse("a served record's byteLength is not its ciphertext's length");
    }
    // Revision comes before keyGeneration here, while the envelope constructor below takes them
    // the other way round. Both are integers there, so a swap would compile unnoticed. The record
    // kind is not carried into the sealed record.
    return VaultSealedRecord{wireId, revision, keyGeneration, std::move(*bytes)};
}

// Stores the fields as given, with no checks. An envelope built this way first has its ciphertext
// tested when a push plan takes it.
VaultSyncRecordEnvelope::VaultSyncRecordEnvelope(std::string wireId, std::int64_t recordKind,
                                                 std::int64_t keyGeneration, std::int64_t revision,
                                                 std::string ciphertext)
    : wireId(std::move(wireId)),
      recordKind(recordKind),
      keyGeneration(keyGeneration),
      revision(revision),
      ciphertext(std::move(ciphertext)) {}

// The kind is passed separately because it is not read from the sealed record. Both checks run
// before any field is filled, and the ciphertext is encoded here, so it always starts as valid
// base64url.
VaultSyncRecordEnvelope::VaultSyncRecordEnvelope(const VaultSealedRecord& record,
                                                 std::int64_t kind) {
    using namespace vault_sync_transport_detail;
    if (!vault_sync_text::isWireID(record.wireID)) {
        refuse("a record's wireID is not 128 bits of lowercase hex");
    }
    // The kind travels as a 64-bit integer but must fit in one byte: 0 and 255 pass, -1 and 256
    // are refused.
    if (kind < 0 || kind > 255) {
        refuse("a record kind is not a byte");
    }
    wireId = record.wireID;
    recordKind = kind;
    keyGeneration = record.keyGeneration;
    revision = record.revision;
    ciphertext = vault_sync_text::base64URL(record.sealed);
}

std::int64_t VaultSyncPushOutcome::recordCount() const noexcept {
    using namespace vault_sync_transport_detail;
    std::int64_t total = 0;
    for (const auto& page : pages) {
        total += page.recordCount;
    }
    return total;
}

// --- The push plan ------------------------------------------------------------------------------

std::int64_t VaultSyncPushPlan::estimatedBytes(const VaultSyncRecordEnvelope& record) noexcept {
    using namespace vault_sync_transport_detail;
    // Four base64 characters carry three bytes. For unpadded text the rounding down gives the
    // exact length: 6 characters give 18 / 4 = 4 bytes. Padding would make it slightly high.
    // Multiplying before dividing matters, since 6 / 4 * 3 would give 3.
    return static_cast<std::int64_t>(record.ciphertext.size()) * 3 / 4;
}

// Fills pages greedily in the order given, never reordering records or going back to an earlier
// page with room left. All ciphertexts are checked first, so a bad one is refused before any page
// is built.
VaultSyncPushPlan::VaultSyncPushPlan(const std::vector<VaultSyncRecordEnvelope>& records,
                                     const std::vector<VaultSyncWrapEnvelope>& wraps) {
    using namespace vault_sync_transport_detail;
    for (const auto& record : records) {
        // Checked and dropped: the plan keeps the text, never the decoded bytes.
        if (!fromBase64URL(record.ciphertext)) {
            refuse("a record's ciphertext is not base64url");
        }
    }
    Page current;
    std::int64_t estimate = 0;
    const auto close = [&] {
        current.index = static_cast<std::int64_t>(pages.size());
        // Wraps travel on the first page only. The page's index is its position in the list, so it
        // must be read before the push.
        if (current.index == 0) {
            current.wraps = wraps;
        }
        pages.push_back(std::move(current));
        // The page was just moved from, so it is replaced with a fresh one before more records are
        // added.
        current = Page{};
    };
    for (const auto& record : records) {
        const std::int64_t size = estimatedBytes(record);
        // An empty page takes any record, so one that is over the byte limit alone gets a page to
        // itself instead of closing empty pages. Otherwise both limits must hold. With an
        // illustrative limit of 100 bytes, records of 60, 50 and 40 give two pages: 60 + 50 is
        // over, so the first closes, then 50 + 40 fits.
        const bool joins = current.records.empty() ||
                           (static_cast<std::int64_t>(current.records.size()) <
                                VaultSyncBounds::maximumRecordsPerTransfer &&
                            estimate + size <= VaultSyncBounds::maximumTransferBytes);
        if (!joins) {
            close();
            estimate = 0;
        }
        current.records.push_back(record);
        estimate += size;
    }
    // Closes the page still being filled. It runs even with no records, so a plan always has at
    // least one page and the wraps are always carried.
    close();
}

// --- The refusal ------------------------------------------------------------------------------------

namespace vault_sync_transport_detail {

using Case = VaultSyncRefusal::Case;

// A row gives a refusal its relay code and its owner-facing sentence together. Adding one makes
// the code recognised by named() and listed by namedCodes(); its kind is chosen separately in
// refusalKind.
struct NamedCase {
    Case errorCase;
    std::string_view code;
    std::string_view sentence;
};

// In the order of namedCodes().
constexpr NamedCase namedCases[] = {
    {Case::apiTokenNotAccepted, "api_token_not_accepted", "A vault route refused an API token."},
    {Case::deviceSessionNotAccepted, "device_session_not_accepted",
     "A vault route refused this device session."},
    {Case::deviceKindNotPermitted, "device_kind_not_permitted",
     "A vault route refused this device kind."},
    {Case::deviceRevoked, "device_revoked", "This device is on the account's revocation list."},
    {Case::rateLimited, "rate_limited", "A vault route's own budget refused this request."},
    {Case::transferRecordCountExceeded, "transfer_record_count_exceeded",
     "A transfer carried more records than bound 1 admits."},
    {Case::transferByteCountExceeded, "transfer_byte_count_exceeded",
     "A transfer carried more bytes than bound 1 admits."},
    {Case::recordTooLarge, "record_too_large",
     "A record is over the ceiling for a record stored in the relay's rows."},
    {Case::invalidSizeBucket, "invalid_size_bucket",
     "A sealed length is not one of the record format's buckets."},
    {Case::vaultRecordLimitExceeded, "vault_record_limit_exceeded",
     "This vault is at bound 2's record cap."},
    {Case::vaultByteLimitExceeded, "vault_byte_limit_exceeded",
     "This vault is at bound 2's byte cap."},
    {Case::deviceRecordWindowExceeded, "device_record_window_exceeded",
     "This device is at bound 3's sliding window."},
    {Case::headChainConflict, "head_chain_conflict",
     "The head this push names is not the relay's current head."},
    {Case::headNotSuccessor, "head_not_successor",
     "The head this push carries does not advance the watermark."},
    {Case::duplicateWireID, "duplicate_wire_id", "One transfer named a record twice."},
    {Case::recordGenerationMismatch, "record_generation_mismatch",
     "A record's generation is not the head's."},
    {Case::ackNotSuccessor, "ack_not_successor", "An acknowledgement did not advance."},
    {Case::recoveryEnvelopeDisabled, "recovery_envelope_disabled",
     "The recovery envelope is off on this service."},
    {Case::recoveryEnvelopeNotFound, "recovery_envelope_not_found",
     "This vault has no live recovery envelope."},
    {Case::recoveryEnvelopeNotSuccessor, "recovery_envelope_not_successor",
     "A recovery envelope was put at a lower generation."},
    {Case::blobStoreUnavailable, "blob_store_unavailable", "The relay has no blob store bound."},
    {Case::blobNotFound, "blob_not_found", "The relay does not hold this blob."},
    {Case::blobTombstoned, "blob_tombstoned", "This blob is tombstoned and inside its grace."},
    {Case::requestTooLarge, "request_too_large", "A request body was over the route's cap."},
};

std::string fixedSentence(Case errorCase) {
    for (const auto& named : namedCases) {
        if (named.errorCase == errorCase) {
            return std::string(named.sentence);
        }
    }
    // These two cases have no relay code, so they have no table row and get their sentences here.
    switch (errorCase) {
        case Case::sessionRejected:
            return "This computer's account session was refused.";
        case Case::transportUnavailable:
            return "This computer could not reach its relay.";
        default:
            break;
    }
    // The payload cases build their own sentences; of() is never given one.
    return "This computer could not reach its relay.";
}

OwnerFacingError::Kind refusalKind(Case errorCase) {
    using Kind = OwnerFacingError::Kind;
    switch (errorCase) {
        case Case::malformedAnswer:
        case Case::unrecognized:
            return Kind::providerResultInvalid;
        case Case::malformedRequest:
            return Kind::invalidInput;
        case Case::rateLimited:
            return Kind::rateLimited;
        case Case::sessionRejected:
        case Case::apiTokenNotAccepted:
        case Case::deviceSessionNotAccepted:
            return Kind::authenticationFailed;
        case Case::transportUnavailable:
        case Case::blobStoreUnavailable:
            return Kind::upstreamUnavailable;
        // Any case not listed above counts as a policy denial, including one added later, so a new
        // case that means something else needs its own label.
        default:
            return Kind::policyDenied;
    }
}

}  // namespace vault_sync_transport_detail


VaultSyncRefusal::VaultSyncRefusal(Case errorCase, std::string sentence)
    : OwnerFacingError(vault_sync_transport_detail::refusalKind(errorCase), std::move(sentence)), case_(errorCase) {}

// Carries the relay's current head when the caller has one. The sentence is the same either way,
// so code that wants the head must look at the payload and allow for its absence.
VaultSyncRefusal VaultSyncRefusal::headChainConflict(std::optional<VaultSyncServedHead> current) {
    using namespace vault_sync_transport_detail;
    VaultSyncRefusal refusal(Case::headChainConflict, fixedSentence(Case::headChainConflict));
    refusal.current_ = std::move(current);
    return refusal;
}

VaultSyncRefusal VaultSyncRefusal::headNotSuccessor(std::optional<VaultSyncServedHead> current) {
    using namespace vault_sync_transport_detail;
    VaultSyncRefusal refusal(Case::headNotSuccessor, fixedSentence(Case::headNotSuccessor));
    refusal.current_ = std::move(current);
    return refusal;
}

VaultSyncRefusal VaultSyncRefusal::malformedRequest(std::string code) {
    using namespace vault_sync_transport_detail;
    // A code that reached here matched the relay's request-shape patterns; it is the
    // relay's own fixed vocabulary.
    VaultSyncRefusal refusal(Case::malformedRequest,
                             "A vault route refused the request's shape (" + code + ").");
    // Moved only after the sentence above has copied the code; moving it earlier could leave the
    // sentence without it.
    refusal.code_ = std::move(code);
    return refusal;
}

// The sentence shows the status but not the code, which is kept only as a field. Status 418 reads
// "A vault route answered 418, which this build does not name."
VaultSyncRefusal VaultSyncRefusal::unrecognized(int status, std::optional<std::string> code) {
    using namespace vault_sync_transport_detail;
    VaultSyncRefusal refusal(Case::unrecognized, "A vault route answered " +
                                                     std::to_string(status) +
                                                     ", which this build does not name.");
    refusal.status_ = status;
    refusal.code_ = std::move(code);
    return refusal;
}

VaultSyncRefusal VaultSyncRefusal::malformedAnswer(std::string reason) {
    using namespace vault_sync_transport_detail;
    VaultSyncRefusal refusal(Case::malformedAnswer,
                             "A vault route's answer was not usable: " + reason + ".");
    refusal.reason_ = std::move(reason);
    return refusal;
}

// Builds a refusal from its case alone. Cases with a payload go through their own factories with
// empty values, so a caller holding a current head, status, code or reason should call that
// factory directly or the detail is lost.
VaultSyncRefusal VaultSyncRefusal::of(Case errorCase) {
    using namespace vault_sync_transport_detail;
    switch (errorCase) {
        case Case::headChainConflict:
            return headChainConflict(std::nullopt);
        case Case::headNotSuccessor:
            return headNotSuccessor(std::nullopt);
        case Case::malformedRequest:
            return malformedRequest({});
        case Case::unrecognized:
            return unrecognized(0, std::nullopt);
        case Case::malformedAnswer:
            return malformedAnswer({});
        default:
            return VaultSyncRefusal(errorCase, fixedSentence(errorCase));
    }
}

// The match is exact and case-sensitive. An unknown code gives no value rather than a general
// refusal, leaving the caller to decide what it means. A head conflict found this way has no
// current head attached.
std::optional<VaultSyncRefusal> VaultSyncRefusal::named(std::string_view code) {
    using namespace vault_sync_transport_detail;
    for (const auto& named : namedCases) {
        if (named.code == code) {
            return of(named.errorCase);
        }
    }
    return std::nullopt;
}

const std::vector<std::string>& VaultSyncRefusal::namedCodes() {
    using namespace vault_sync_transport_detail;
    // Built once, on first use, and then shared, so the returned reference stays valid between
    // calls. The order is that of the table.
    static const std::vector<std::string> codes = [] {
        std::vector<std::string> list;
        for (const auto& named : namedCases) {
            list.emplace_back(named.code);
        }
        return list;
    }();
    return codes;
}

// --- Served-bytes digests ------------------------------------------------------------------------

namespace vault_sync_transport_detail {

// Newlines go between lines, with none at the end: "a" and "b" are hashed as "a\nb". An empty list
// hashes the empty string.
std::string joinedDigest(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) {
            text.push_back('\n');
        }
        text += lines[index];
    }
    return crypto::sha256Hex(std::string_view(text));
}

}  // namespace vault_sync_transport_detail

// Hashes the fields as served, without decoding the ciphertext, so another spelling of the same
// bytes changes the result. The order of records and of fields counts too, and changing either
// breaks comparison with digests made earlier.
std::string VaultSyncServedBytes::digest(const std::vector<VaultSyncServedRecord>& records) {
    using namespace vault_sync_transport_detail;
    std::vector<std::string> lines;
    // Two leading lines plus six for each record: 2 records need 14. Keep the 6 in step with the
    // pushes in the loop.
    lines.reserve(2 + records.size() * 6);
    lines.emplace_back(domain);
    lines.push_back(std::to_string(records.size()));
    for (const auto& record : records) {
        lines.push_back(record.wireId);
        lines.push_back(std::to_string(record.recordKind));
        lines.push_back(std::to_string(record.keyGeneration));
        lines.push_back(std::to_string(record.revision));
        lines.push_back(std::to_string(record.byteLength));
        lines.push_back(record.ciphertext);
    }
    return joinedDigest(lines);
}

std::string VaultSyncServedBytes::digest(
    const std::map<std::int64_t, std::vector<VaultSyncServedRecord>>& pages) {
    using namespace vault_sync_transport_detail;
    std::vector<std::string> lines;
    lines.emplace_back(sequenceDomain);
    lines.push_back(std::to_string(pages.size()));
    // The map iterates by ascending page index, so the order in which pages were added has no
    // effect. Each page gives its index and its own digest: pages 0 and 1 make 2 + 4 = 6 lines.
    // Because the index is hashed, the same records under another page number give a different
    // result.
    for (const auto& [index, records] : pages) {
        lines.push_back(std::to_string(index));
        lines.push_back(digest(records));
    }
    return joinedDigest(lines);
}

}  // namespace quorvane
