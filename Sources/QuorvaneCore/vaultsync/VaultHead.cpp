/*
 * Builds, signs, encodes and checks the heads and write certificates of a vault, and keeps two
 * small JSON files per vault beside them. Each head names the digest of the one before it, so
 * heads form a chain. VaultHeadWriter makes a signed head, VaultHeadAdmission judges an arriving
 * one against a watermark, and VaultHeadChainStore then records it and moves that watermark, so
 * admission has to come before accept. VaultFenceAccumulator counts the time since the last
 * successful head exchange and turns it into a stage. Changes to either file run under the store's
 * mutex and a per-vault lock file, taken in that order.
 */
#include "QuorvaneCore/vaultsync/VaultHead.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/vaultsync/VaultHeadRefusalStore.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace crypto = platform::crypto;
using platform::Bytes;
using platform::ByteView;
using platform::UUID;

namespace vault_head_detail {

// Optional sign, then one or more ASCII digits, within 64 bits. Canonical spelling is
// not checked here: the rebuilt head is re-encoded and compared instead.
std::optional<std::int64_t> signedDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Rejects the empty text and also a lone sign, since the sign has already been removed here.
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate negatively so that the minimum fits.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Checks before multiplying, because signed overflow is undefined. With value at
        // -922337203685477580, the digit 8 gives a bound of -922337203685477580 and passes,
        // landing exactly on the minimum. The digit 9 gives -922337203685477579, which value is
        // below, so the text is refused.
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // refused here instead of overflowing in the negation.
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

// Expects the key to be present: at() throws the JSON library's own exception for an absent one.
// The decoders below call requireObject first, so that a missing member surfaces as a
// DecodingError naming its key.
std::int64_t integerMember(const nlohmann::json& json, const char* key) {
    const auto& field = json.at(key);
    if (recordjson::holdsInt64(field)) {
        return field.get<std::int64_t>();
    }
    throw DecodingError("is not a 64-bit integer", key);
}

std::string stringMember(const nlohmann::json& json, const char* key) {
    const auto& field = json.at(key);
    if (!field.is_string()) {
        throw DecodingError("is not a string", key);
    }
    return field.get<std::string>();
}

// Checks presence only. Types are left to the member readers, and keys that are not listed are
// ignored.
void requireObject(const nlohmann::json& json, std::initializer_list<const char*> keys) {
    if (!json.is_object()) {
        throw DecodingError("is not an object");
    }
    for (const char* key : keys) {
        if (!json.contains(key)) {
            throw DecodingError("is missing", key);
        }
    }
}

}  // namespace vault_head_detail

// --- Acknowledgements -----------------------------------------------------------------

std::vector<std::string> VaultHeadAck::preimageFields(std::string_view accountSubject,
                                                      const UUID& vaultID) const {
    // The order of these fields is part of what gets signed, so moving or adding one changes every
    // digest and signature. The "7" is the number of fields after it, from the account subject to
    // ackedAt, and has to change with the list. The account subject and vault are not members of
    // the acknowledgement, so putting them here ties it to one account and one vault.
    return {std::string(domain),
            "7",
            std::string(accountSubject),
            vaultID.lowercased(),
            deviceId,
            std::to_string(ackedKeyGeneration),
            std::to_string(ackedHeadSeq),
            ackedHeadDigest,
            std::to_string(ackedAt)};
}

Bytes VaultHeadAck::preimage(std::string_view accountSubject, const UUID& vaultID) const {
    return CanonicalDigest::encode(preimageFields(accountSubject, vaultID));
}

// Gives the same digest for the same acknowledgements in whatever order they arrive, as long as
// their device identifiers differ once composed. The identifiers are composed for sorting only;
// the digest takes each one as it was given.
std::string VaultHeadAck::digest(const std::vector<VaultHeadAck>& acks) {
    // Scalar order of the composed forms is byte order of their UTF-8.
    std::vector<std::pair<std::string, const VaultHeadAck*>> sorted;
    sorted.reserve(acks.size());
    for (const auto& ack : acks) {
        sorted.emplace_back(platform::text::nfc(ack.deviceId), &ack);
    }
    // Acknowledgements whose composed identifiers are equal keep their input order, so for those
    // the order of the argument does affect the digest.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The count goes in ahead of the entries, and each acknowledgement adds five. Two
    // acknowledgements give 2 + 5 * 2 = 12 strings, and an empty list still hashes to a fixed
    // value from the tag and "0".
    std::vector<std::string> list{"quorvane.vault.head.acks.v1", std::to_string(acks.size())};
    list.reserve(2 + 5 * acks.size());
    for (const auto& [key, ack] : sorted) {
        list.push_back(ack->deviceId);
        list.push_back(std::to_string(ack->ackedKeyGeneration));
        list.push_back(std::to_string(ack->ackedHeadSeq));
        list.push_back(ack->ackedHeadDigest);
        list.push_back(std::to_string(ack->ackedAt));
    }
    return CanonicalDigest::hex(list);
}

// --- Heads --------------------------------------------------------------------------

const std::string& VaultHead::genesisPreviousDigest() {
    // Hashes a fixed tag instead of a head, giving a value for the previous digest where no
    // earlier head exists. It is computed on the first call and shared afterwards.
    static const std::string digest = CanonicalDigest::hex({"quorvane.vault.head.genesis.v1"});
    return digest;
}

// Puts the ten signed values behind the domain and the count "10", twelve strings in all.
// rebuilt() reads them back by position and admission checks signatures over them, so both depend
// on this exact order. The acknowledgements enter only through their digest, which is why
// rebuilt() needs the list itself handed to it.
std::vector<std::string> VaultHead::preimageFields(std::string_view accountSubject) const {
    return {std::string(domain),
            "10",
            std::to_string(headFormat),
            std::string(accountSubject),
            vaultID.lowercased(),
            std::to_string(keyGeneration),
            std::to_string(headSeq),
            previousHeadDigest,
            digest,
            VaultHeadAck::digest(acks),
            std::to_string(writtenAt),
            writerDeviceId};
}

Bytes VaultHead::preimage(std::string_view accountSubject) const {
    return CanonicalDigest::encode(preimageFields(accountSubject));
}

// Works from the same fields as preimage(), so the signature is not part of the chain: the next
// head commits to what this head says, not to the signature bytes it came with.
std::string VaultHead::chainDigest(std::string_view accountSubject) const {
    return CanonicalDigest::hex(preimageFields(accountSubject));
}

SignedVaultHead VaultHead::signedWith(Bytes signature) const {
    return SignedVaultHead{*this, std::move(signature)};
}

// Turns a preimage back into a head, or returns nothing when the bytes do not belong to this
// account, vault and acknowledgement list. The format number is parsed but not judged here;
// admit() compares it with the implemented ones.
std::optional<VaultHead> VaultHead::rebuilt(ByteView preimage, std::string_view accountSubject,
                                            const UUID& vaultID,
                                            const std::vector<VaultHeadAck>& acks) {
    using vault_head_detail::signedDecimal;
    // The size is bounded before decoding, so an oversized input costs no parsing.
    if (preimage.size() > static_cast<std::size_t>(maximumBytes)) {
        return std::nullopt;
    }
    auto list = CanonicalDigest::decode(preimage);
    if (!list || list->size() != 12 || (*list)[0] != domain || (*list)[1] != "10") {
        return std::nullopt;
    }
    const auto& fields = *list;
    auto format = signedDecimal(fields[2]);
    if (!format || fields[3] != accountSubject || fields[4] != vaultID.lowercased()) {
        return std::nullopt;
    }
    auto keyGeneration = signedDecimal(fields[5]);
    auto headSeq = signedDecimal(fields[6]);
    // A preimage carries only the digest of the acknowledgements. The caller's list is put in the
    // head only when it hashes to that digest, otherwise the head would hold acknowledgements the
    // preimage does not cover.
    if (!keyGeneration || !headSeq || fields[9] != VaultHeadAck::digest(acks)) {
        return std::nullopt;
    }
    auto writtenAt = signedDecimal(fields[10]);
    if (!writtenAt) {
        return std::nullopt;
    }
    // The fields go in by position: 5 and 6 are the generation and sequence, 7 the previous
    // digest, 8 the head's own digest, 10 the date and 11 the writer. Field 9 is replaced by the
    // list it was checked against.
    VaultHead head{*format,   vaultID,   *keyGeneration, *headSeq,  fields[7],
                   fields[8], acks,      *writtenAt,     fields[11]};
    // Encoding again catches spellings that parse to the same number. A sequence written "+5" or
    // "007" parses, but comes back as "5" or "7", so the bytes differ and the input is refused.
    // Without this, two different preimages could yield the same head.
    const Bytes again = head.preimage(accountSubject);
    if (!std::equal(again.begin(), again.end(), preimage.begin(), preimage.end())) {
        return std::nullopt;
    }
    return head;
}

// The size is that of the compact JSON, with its base64 signature and full acknowledgement list,
// not that of the preimage. admit() holds it against the format's maximum and RetainedHead stores
// it for the byte budget. The largest integer stands for failure, so such a head is refused as too
// large.
std::int64_t SignedVaultHead::byteCount() const {
    try {
        return static_cast<std::int64_t>(platform::jsonExactCompact(nlohmann::json(*this)).size());
    } catch (const std::exception&) {
        // A head whose text cannot be written cannot be kept or sent either.
        return std::numeric_limits<std::int64_t>::max();
    }
}

// --- JSON -------------------------------------------------------------------------

void to_json(nlohmann::json& json, const VaultHeadAck& ack) {
    json = nlohmann::json{{"deviceId", ack.deviceId},
                          {"ackedKeyGeneration", ack.ackedKeyGeneration},
                          {"ackedHeadSeq", ack.ackedHeadSeq},
                          {"ackedHeadDigest", ack.ackedHeadDigest},
                          {"ackedAt", ack.ackedAt}};
}

void from_json(const nlohmann::json& json, VaultHeadAck& ack) {
    using namespace vault_head_detail;
    requireObject(json,
                  {"deviceId", "ackedKeyGeneration", "ackedHeadSeq", "ackedHeadDigest", "ackedAt"});
    ack.deviceId = stringMember(json, "deviceId");
    ack.ackedKeyGeneration = integerMember(json, "ackedKeyGeneration");
    ack.ackedHeadSeq = integerMember(json, "ackedHeadSeq");
    ack.ackedHeadDigest = stringMember(json, "ackedHeadDigest");
    ack.ackedAt = integerMember(json, "ackedAt");
}

void to_json(nlohmann::json& json, const VaultHead& head) {
    json = nlohmann::json{{"headFormat", head.headFormat},
                          {"vaultID", head.vaultID.toString()},
                          {"keyGeneration", head.keyGeneration},
                          {"headSeq", head.headSeq},
                          {"previousHeadDigest", head.previousHeadDigest},
                          {"digest", head.digest},
                          {"acks", head.acks},
                          {"writtenAt", head.writtenAt},
                          {"writerDeviceId", head.writerDeviceId}};
}

// Fills the head member by member, so a throw part way leaves it partly filled; the value is
// usable only after a normal return.
void from_json(const nlohmann::json& json, VaultHead& head) {
    using namespace vault_head_detail;
    requireObject(json, {"headFormat", "vaultID", "keyGeneration", "headSeq",
                         "previousHeadDigest", "digest", "acks", "writtenAt", "writerDeviceId"});
    head.headFormat = integerMember(json, "headFormat");
    // The identifier is parsed, not kept as text, because preimages use its lower-case form
    // whatever spelling the JSON had.
    auto vaultID = UUID::parse(stringMember(json, "vaultID"));
    if (!vaultID) {
        throw DecodingError("is not an identifier", "vaultID");
    }
    head.vaultID = *vaultID;
    head.keyGeneration = integerMember(json, "keyGeneration");
    head.headSeq = integerMember(json, "headSeq");
    head.previousHeadDigest = stringMember(json, "previousHeadDigest");
    head.digest = stringMember(json, "digest");
    // Checked here so that a wrong type is reported as a DecodingError with its key; the library's
    // vector conversion would throw its own type error.
    if (!json.at("acks").is_array()) {
        throw DecodingError("is not an array", "acks");
    }
    head.acks = json.at("acks").get<std::vector<VaultHeadAck>>();
    head.writtenAt = integerMember(json, "writtenAt");
    head.writerDeviceId = stringMember(json, "writerDeviceId");
}

void to_json(nlohmann::json& json, const SignedVaultHead& signedHead) {
    json = nlohmann::json{{"head", signedHead.head},
                          {"signature", crypto::base64Encode(signedHead.signature)}};
}

void from_json(const nlohmann::json& json, SignedVaultHead& signedHead) {
    using namespace vault_head_detail;
    requireObject(json, {"head", "signature"});
    signedHead.head = json.at("head").get<VaultHead>();
    // The decoded length is not checked here. VaultHeadSigVerifier turns away a signature that is
    // not 64 bytes.
    auto signature = crypto::base64Decode(stringMember(json, "signature"));
    if (!signature) {
        throw DecodingError("is not base64", "signature");
    }
    signedHead.signature = std::move(*signature);
}

void to_json(nlohmann::json& json, const VaultHeadWatermark& watermark) {
    json = nlohmann::json{{"keyGeneration", watermark.keyGeneration},
                          {"headSeq", watermark.headSeq},
                          {"headDigest", watermark.headDigest}};
}

void from_json(const nlohmann::json& json, VaultHeadWatermark& watermark) {
    using namespace vault_head_detail;
    requireObject(json, {"keyGeneration", "headSeq", "headDigest"});
    watermark.keyGeneration = integerMember(json, "keyGeneration");
    watermark.headSeq = integerMember(json, "headSeq");
    watermark.headDigest = stringMember(json, "headDigest");
}

// --- Signing ------------------------------------------------------------------------

bool VaultHeadSigVerifier::verify(ByteView signature, ByteView preimage) const {
    // An Ed25519 signature is exactly 64 bytes, so any other length is answered before the library
    // is called.
    if (signature.size() != 64) {
        return false;
    }
    try {
        return crypto::ed25519Verify(key_, preimage, signature);
    } catch (const std::exception&) {
        // A failure inside the library, such as a key it will not take, counts as not verified.
        // admit() then reports an invalid signature and no library exception escapes from here.
        return false;
    }
}

Bytes VaultHeadSigSigner::sign(ByteView preimage) const {
    return crypto::ed25519Sign(key_, preimage);
}

// --- Admission ----------------------------------------------------------------------

VaultHeadRefusal::VaultHeadRefusal(Case errorCase, std::string sentence, std::int64_t served,
                                   std::int64_t held, std::string expectedText,
                                   std::string servedText)
    : OwnerFacingError(Kind::policyDenied, std::move(sentence)),
      case_(errorCase),
      served_(served),
      held_(held),
      expectedText_(std::move(expectedText)),
      servedText_(std::move(servedText)) {}

// The offered format travels in the served number. The two numbers and two texts of a refusal are
// shared by all cases, so what they mean depends on errorCase(); values a case has no use for stay
// at their defaults.
VaultHeadRefusal VaultHeadRefusal::unimplementedFormat(std::int64_t format) {
    return {Case::unimplementedFormat, "This vault has been upgraded; update Quorvane on this Mac.",
            format};
}

// Here the served number is the byte count. For a head that could not be encoded at all it is the
// largest 64-bit integer, and the sentence shows that number.
VaultHeadRefusal VaultHeadRefusal::tooLarge(std::int64_t bytes) {
    return {Case::tooLarge,
            "A vault head of " + std::to_string(bytes) + " bytes is larger than this format allows.",
            bytes};
}

VaultHeadRefusal VaultHeadRefusal::lowerKeyGeneration(std::int64_t served, std::int64_t held) {
    return {Case::lowerKeyGeneration,
            "A vault head arrived at an older key generation and was refused.", served, held};
}

VaultHeadRefusal VaultHeadRefusal::headSeqNotStrictlyGreater(std::int64_t served,
                                                             std::int64_t held) {
    return {Case::headSeqNotStrictlyGreater,
            "A vault head arrived at a sequence this Mac has already passed and was refused.",
            served, held};
}

// The two zeros fill the served and held numbers, which a digest mismatch has no use for. The
// digests go into the texts and do not appear in the owner's sentence.
VaultHeadRefusal VaultHeadRefusal::chainBreak(std::string expected, std::string served) {
    return {Case::chainBreak,
            "A vault head does not follow the last head this Mac applied.",
            0,
            0,
            std::move(expected),
            std::move(served)};
}

VaultHeadRefusal VaultHeadRefusal::servedFieldDiffersFromSigned(std::string field) {
    // The sentence is built before the return because the same string is moved into the refusal
    // there. Joining them in one braced list would depend on the sentence being evaluated before
    // the move.
    std::string sentence =
        "A vault head's " + field + " does not match the value its sequencer signed.";
    // The name of the differing field is kept as the served text, and the expected text stays
    // empty.
    return {Case::servedFieldDiffersFromSigned, std::move(sentence), 0, 0, {}, std::move(field)};
}

VaultHeadRefusal VaultHeadRefusal::signatureInvalid() {
    return {Case::signatureInvalid, "A vault head did not verify against this vault's sequencer."};
}

VaultHeadRefusal VaultHeadRefusal::emptyDelta() {
    return {Case::emptyDelta,
            "A vault head must record a fold, an acknowledgement batch or a generation change."};
}

// Decides whether an arriving head may be applied, by throwing or returning. It stores nothing:
// the caller passes the watermark in and hands an admitted head to VaultHeadChainStore::accept.
void VaultHeadAdmission::admit(const SignedVaultHead& signedHead, std::string_view accountSubject,
                               const std::optional<VaultHeadWatermark>& watermark,
                               const VaultHeadVerifying& verifier,
                               const std::set<std::int64_t>& implementedFormats) {
    const VaultHead& head = signedHead.head;
    // The format comes first because the later checks read the head by this format's rules. An
    // owner with a newer vault is then told to update instead of being told that the signature is
    // bad.
    if (!implementedFormats.contains(head.headFormat)) {
        throw VaultHeadRefusal::unimplementedFormat(head.headFormat);
    }
    if (const auto bytes = signedHead.byteCount(); bytes > VaultHead::maximumBytes) {
        throw VaultHeadRefusal::tooLarge(bytes);
    }
    if (!verifier.verify(signedHead.signature, head.preimage(accountSubject))) {
        throw VaultHeadRefusal::signatureInvalid();
    }
    // Without a watermark nothing has been applied yet, so there is no sequence or digest to
    // compare with. Format, size and signature are what a first head has to pass.
    if (!watermark) {
        return;
    }
    // With a watermark at generation 3 and sequence 10, a head at generation 2 and sequence 50 is
    // refused here: the generation outranks the sequence.
    if (head.keyGeneration < watermark->keyGeneration) {
        throw VaultHeadRefusal::lowerKeyGeneration(head.keyGeneration, watermark->keyGeneration);
    }
    // Sequence and chain are compared within one generation only. Against generation 3, sequence
    // 10, a head 3/10 is refused as already passed, while 3/12 is admitted if its previous digest
    // equals the watermark's; the sequence may skip numbers as long as the link holds. A head at
    // generation 4 goes through without these two comparisons.
    if (head.keyGeneration == watermark->keyGeneration) {
        if (head.headSeq <= watermark->headSeq) {
            throw VaultHeadRefusal::headSeqNotStrictlyGreater(head.headSeq, watermark->headSeq);
        }
        if (head.previousHeadDigest != watermark->headDigest) {
            throw VaultHeadRefusal::chainBreak(watermark->headDigest, head.previousHeadDigest);
        }
    }
}

// For values that were delivered both beside a head and under the signature: the two copies must
// agree, and the first that differs is named in the refusal. The date is compared before the
// writer.
void VaultHeadAdmission::servedMatchesSigned(const VaultHead& served, std::int64_t signedWrittenAt,
                                             std::string_view signedWriterDeviceId) {
    if (served.writtenAt != signedWrittenAt) {
        throw VaultHeadRefusal::servedFieldDiffersFromSigned("writtenAt");
    }
    if (served.writerDeviceId != signedWriterDeviceId) {
        throw VaultHeadRefusal::servedFieldDiffersFromSigned("writerDeviceId");
    }
}

// --- Clocks -------------------------------------------------------------------

double SystemMonotonicClock::uptime() const {
    // The boot-time clock keeps counting while the machine is suspended, unlike the
    // plain monotonic clock.
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Seconds with a fraction, counted from boot. The value starts near zero again after a
    // restart, so code that keeps a reading has to expect a later one to be smaller, as the fence
    // and the head writer do.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::chrono::system_clock::time_point SystemWallClock::now() const {
    return std::chrono::system_clock::now();
}

// --- Per-vault files ---------------------------------------------------------------

void vault_sync_detail::setAside(const std::filesystem::path& file) noexcept {
    // Renames the file within its own directory. The random suffix lets several damaged copies
    // stand side by side without one overwriting another. This is best effort: if the rename fails
    // the file stays where it is, and the save that follows replaces it.
    try {
        const auto aside = file.parent_path() /
                           (file.filename().string() + ".unreadable-" + UUID::random().toString());
        // The directory is synchronised only after a successful rename, so that the new name
        // outlasts a crash.
        if (::rename(file.c_str(), aside.c_str()) == 0) {
            (void)platform::files::syncDirectory(file.parent_path());
        }
    } catch (const std::exception&) {
    }
}

// Returns the held lock, so the caller must keep the object for as long as it reads, changes and
// saves. Discarding it would release the lock at once and let two changes start from the same old
// contents.
platform::files::FileLock vault_sync_detail::lockVaultFile(const BrokerContainer& container,
                                                           const std::filesystem::path& directory,
                                                           const UUID& vaultID,
                                                           std::string_view failure) {
    try {
        // The container and directory have to exist first, as the lock file lives inside them.
        container.ensure();
        vault_store_detail::createPrivateDirectory(directory);
        // The lock is a file of its own next to the JSON. Saving replaces the JSON file whole, so
        // a lock taken on that file would stay with the old one and no longer exclude the next
        // writer.
        return platform::files::FileLock(directory / (vaultID.lowercased() + ".lock"));
    } catch (const std::exception&) {
        throw VaultCipherStoreError::storage(std::string(failure));
    }
}

// --- Head chain store ------------------------------------------------------------

RetainedHead::RetainedHead(SignedVaultHead head, double acceptedAtMonotonic,
                           std::int64_t acceptedAtWall)
    : signedHead(std::move(head)),
      bytes(signedHead.byteCount()),
      acceptedAtMonotonic(acceptedAtMonotonic),
      acceptedAtWall(acceptedAtWall) {}

void to_json(nlohmann::json& json, const RetainedHead& head) {
    json = nlohmann::json{{"signed", head.signedHead},
                          {"bytes", head.bytes},
                          {"acceptedAtMonotonic", head.acceptedAtMonotonic},
                          {"acceptedAtWall", head.acceptedAtWall}};
}

void from_json(const nlohmann::json& json, RetainedHead& head) {
    using namespace vault_head_detail;
    requireObject(json, {"signed", "bytes", "acceptedAtMonotonic", "acceptedAtWall"});
    head.signedHead = json.at("signed").get<SignedVaultHead>();
    head.bytes = integerMember(json, "bytes");
    // An integer is accepted as well as a fraction, since a reading of whole seconds may be
    // written without one.
    const auto& monotonic = json.at("acceptedAtMonotonic");
    if (!monotonic.is_number()) {
        throw DecodingError("is not a number", "acceptedAtMonotonic");
    }
    head.acceptedAtMonotonic = monotonic.get<double>();
    head.acceptedAtWall = integerMember(json, "acceptedAtWall");
}

void to_json(nlohmann::json& json, const VaultHeadChainStore::Chain& chain) {
    json = nlohmann::json{{"heads", chain.heads},
                          {"retentionFloor", chain.retentionFloor},
                          {"belowHorizon", chain.belowHorizon}};
    // The member is left out when nothing has been applied yet. The decoder takes a missing member
    // and a null alike as no watermark.
    if (chain.watermark) {
        json["watermark"] = *chain.watermark;
    }
}

void from_json(const nlohmann::json& json, VaultHeadChainStore::Chain& chain) {
    using namespace vault_head_detail;
    requireObject(json, {"heads", "retentionFloor", "belowHorizon"});
    if (!json.at("heads").is_array() || !json.at("belowHorizon").is_boolean()) {
        throw DecodingError("has a member of the wrong type");
    }
    chain.heads = json.at("heads").get<std::vector<RetainedHead>>();
    chain.retentionFloor = integerMember(json, "retentionFloor");
    chain.belowHorizon = json.at("belowHorizon").get<bool>();
    // Cleared first because the chain passed in may already hold a watermark, which would
    // otherwise survive a text without one.
    chain.watermark.reset();
    if (json.contains("watermark") && !json.at("watermark").is_null()) {
        chain.watermark = json.at("watermark").get<VaultHeadWatermark>();
    }
}

VaultHeadChainStore::VaultHeadChainStore(BrokerContainer container,
                                         std::shared_ptr<const MonotonicClock> monotonic,
                                         std::int64_t byteBudget)
    : container_(std::move(container)), monotonic_(std::move(monotonic)), byteBudget_(byteBudget) {}

std::filesystem::path VaultHeadChainStore::root() const {
    return container_.directory(VaultContainerPath::heads);
}

std::filesystem::path VaultHeadChainStore::file(const UUID& vaultID) const {
    return root() / (vaultID.lowercased() + ".json");
}

// Tells a missing file from one that cannot be used. Missing gives no value and callers start with
// an empty chain. Unreadable or damaged throws, because taking it for empty would forget the
// watermark, and with it which heads this computer has already passed.
std::optional<VaultHeadChainStore::Chain> VaultHeadChainStore::load(const UUID& vaultID) const {
    const auto path = file(vaultID);
    std::error_code error;
    // Looks at the entry itself without following a link, so a link whose target is gone does not
    // count as missing and ends in the error below.
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    if (!error) {
        if (auto bytes = vault_store_detail::readIfPossible(path)) {
            if (auto json = platform::parseJSON(platform::toString(*bytes))) {
                try {
                    return json->get<Chain>();
                } catch (const std::exception&) {
                }
            }
        }
    }
    throw VaultCipherStoreError::storage(std::string(unreadableMessage));
}

VaultHeadChainStore::Chain VaultHeadChainStore::chain(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return load(vaultID).value_or(Chain{});
}

// Appends a head and moves the watermark to it in one saved change. It checks neither signature
// nor sequence nor link, so the head must have passed VaultHeadAdmission::admit against this
// chain's watermark.
VaultHeadChainStore::Chain VaultHeadChainStore::accept(const SignedVaultHead& signedHead,
                                                       std::string_view accountSubject,
                                                       std::int64_t wallNow) {
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), signedHead.head.vaultID, createFileMessage);
    const VaultHead& head = signedHead.head;
    Chain chain = load(head.vaultID).value_or(Chain{});
    // New heads go to the end. evict() drops from the front and reacquireBackwards() extends from
    // the front, so both rely on the oldest head standing first.
    chain.heads.emplace_back(signedHead, monotonic_->uptime(), wallNow);
    // The digest is computed here from the head's own fields. The next head of this generation has
    // to name exactly this value as its previous digest.
    chain.watermark =
        VaultHeadWatermark{head.keyGeneration, head.headSeq, head.chainDigest(accountSubject)};
    chain.belowHorizon = false;
    // Eviction runs before the save, so the file on disk already respects the limits. The head
    // just added is the last one and stays.
    evict(chain, wallNow);
    save(chain, head.vaultID);
    return chain;
}

void VaultHeadChainStore::markBelowHorizon(const UUID& vaultID) {
    // Changes the flag alone and keeps heads and watermark. A vault that had no file gets one. The
    // flag is cleared again by accept() or reacquireBackwards().
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage);
    Chain chain = load(vaultID).value_or(Chain{});
    chain.belowHorizon = true;
    save(chain, vaultID);
}

// Extends the stored chain towards older heads, proving each one by the digest its successor
// names. Holding 8 and 9 and served 5 to 8, it skips 8, checks 7 against the previous digest in 8,
// then 6 against the one in 7, and so on. A mismatch throws before the save, so the file stays as
// it was. The watermark does not move.
VaultHeadChainStore::Chain VaultHeadChainStore::reacquireBackwards(
    const UUID& vaultID, std::string_view accountSubject,
    const std::vector<SignedVaultHead>& served, const VaultHeadVerifying& verifier,
    std::int64_t wallNow) {
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage);
    auto loaded = load(vaultID);
    // Without a watermark there is no known digest to start walking from, so the chain is returned
    // as it is and nothing is written.
    if (!loaded || !loaded->watermark) {
        return loaded.value_or(Chain{});
    }
    Chain chain = std::move(*loaded);
    const bool holdsHeads = !chain.heads.empty();
    // The digest the next older head must have. With heads held it comes from the oldest of them;
    // with none held it is the watermark's own, so the first head taken must be the very head the
    // watermark describes.
    std::string expected = holdsHeads ? chain.heads.front().signedHead.head.previousHeadDigest
                                      : chain.watermark->headDigest;
    const std::int64_t lowestHeld = holdsHeads ? chain.heads.front().headSeq() : 0;

    std::vector<const SignedVaultHead*> walk;
    walk.reserve(served.size());
    for (const auto& head : served) {
        walk.push_back(&head);
    }
    // Newest first, whatever order the heads were served in, because a head can be checked only
    // once its successor is known. Pointers are sorted to avoid copying the heads.
    std::stable_sort(walk.begin(), walk.end(), [](const auto* a, const auto* b) {
        return a->head.headSeq > b->head.headSeq;
    });

    std::vector<RetainedHead> reacquired;
    for (const SignedVaultHead* candidate : walk) {
        const VaultHead& head = candidate->head;
        // Heads below the floor were evicted and are not taken back. The walk runs downwards, so
        // the first one below the floor means the rest are too. With a floor of 6, heads 7 and 6
        // are taken and 5 ends the loop.
        if (head.headSeq < chain.retentionFloor) {
            break;
        }
        // Heads at or above the oldest held one are passed over without being checked, so a served
        // range may overlap what is already stored.
        if (holdsHeads && head.headSeq >= lowestHeld) {
            continue;
        }
        // The digest covers the head's contents but not its signature, so a matching link does not
        // replace the signature check below.
        auto digest = head.chainDigest(accountSubject);
        if (digest != expected) {
            throw VaultHeadRefusal::chainBreak(expected, std::move(digest));
        }
        if (!verifier.verify(candidate->signature, head.preimage(accountSubject))) {
            throw VaultHeadRefusal::signatureInvalid();
        }
        reacquired.emplace_back(*candidate, monotonic_->uptime(), wallNow);
        // Moves one link back. From here a gap in the served heads, or the same head served a
        // second time, no longer matches and is refused as a chain break.
        expected = head.previousHeadDigest;
    }

    // The walk collected newest first, so it is reversed to put the oldest in front, followed by
    // the heads already held.
    std::vector<RetainedHead> merged(reacquired.rbegin(), reacquired.rend());
    merged.insert(merged.end(), chain.heads.begin(), chain.heads.end());
    std::vector<RetainedHead> kept;
    std::set<std::int64_t> sequences;
    for (auto& head : merged) {
        if (sequences.insert(head.headSeq()).second) {
            kept.push_back(std::move(head));
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.headSeq() < b.headSeq(); });
    chain.heads = std::move(kept);
    chain.belowHorizon = false;
    save(chain, vaultID);
    return chain;
}

// Drops heads from the front until the rest fit the byte budget and the oldest is recent enough.
// With a budget of 100 and heads of 60, 30 and 40 bytes, the total of 130 drops the first, and 70
// then fits if the age allows. One head always stays, however large or old it is.
void VaultHeadChainStore::evict(Chain& chain, std::int64_t wallNow) const {
    const std::int64_t oldestKept = wallNow - retentionSeconds;
    while (chain.heads.size() > 1) {
        std::int64_t total = 0;
        for (const auto& head : chain.heads) {
            // Saturate: one oversized head must not wrap the sum.
            total = head.bytes > std::numeric_limits<std::int64_t>::max() - total
                        ? std::numeric_limits<std::int64_t>::max()
                        : total + head.bytes;
        }
        // Both limits include their edge: a total equal to the budget, or a head accepted exactly
        // at the oldest time kept, does not cause eviction.
        if (total <= byteBudget_ && chain.heads.front().acceptedAtWall >= oldestKept) {
            return;
        }
        chain.heads.erase(chain.heads.begin());
        // The floor becomes the sequence of the oldest head left, and max keeps it from falling.
        // reacquireBackwards() stops at it, so an evicted head is not fetched again.
        chain.retentionFloor = std::max(chain.retentionFloor, chain.heads.front().headSeq());
    }
}

void VaultHeadChainStore::save(const Chain& chain, const UUID& vaultID) const {
    container_.ensure();
    const auto directory = root();
    vault_store_detail::createPrivateDirectory(directory);
    // Encoded before the file is touched, so a chain that cannot be written as JSON leaves the
    // earlier file in place.
    const std::string encoded = platform::jsonExactCompact(nlohmann::json(chain));
    try {
        vault_store_detail::replacePrivateFile(file(vaultID), platform::asBytes(encoded),
                                               vault_store_detail::temporaryName("chain-"));
    } catch (const platform::FileError& error) {
        // Only a failure to create the temporary file becomes the owner's storage message; any
        // other file error goes on unchanged.
        if (vault_store_detail::failedCreatingTemporary(error)) {
            throw VaultCipherStoreError::storage(std::string(createFileMessage));
        }
        throw;
    }
}

// --- Fence -----------------------------------------------------------------------

namespace vault_fence_detail {

// Indexed by the stage's numeric value in both directions, so the order here must follow the
// enumerators. Inserting a name in the middle would shift the ones after it.
const std::array<std::string, 4> stageNames = {"current", "warning", "routingToUnsentChanges",
                                               "heldByRefusedHead"};

double numberMember(const nlohmann::json& json, const char* key) {
    const auto& field = json.at(key);
    if (!field.is_number()) {
        throw DecodingError("is not a number", key);
    }
    return field.get<double>();
}

}  // namespace vault_fence_detail

const std::string& VaultFenceAccumulator::Stage::rawValue() const noexcept {
    return vault_fence_detail::stageNames[value_];
}

std::optional<VaultFenceAccumulator::Stage> VaultFenceAccumulator::Stage::from(
    std::string_view rawValue) noexcept {
    for (std::size_t i = 0; i < vault_fence_detail::stageNames.size(); ++i) {
        if (vault_fence_detail::stageNames[i] == rawValue) {
            return Stage(static_cast<Value>(i));
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const VaultFenceAccumulator::State& state) {
    json = nlohmann::json{{"persistedElapsed", state.persistedElapsed},
                          {"lastSampleUptime", state.lastSampleUptime},
                          {"unsentChanges", state.unsentChanges},
                          {"offlineByDesign", state.offlineByDesign}};
}

void from_json(const nlohmann::json& json, VaultFenceAccumulator::State& state) {
    using namespace vault_head_detail;
    requireObject(json, {"persistedElapsed", "lastSampleUptime", "unsentChanges", "offlineByDesign"});
    if (!json.at("offlineByDesign").is_boolean()) {
        throw DecodingError("is not a Boolean", "offlineByDesign");
    }
    state.persistedElapsed = vault_fence_detail::numberMember(json, "persistedElapsed");
    state.lastSampleUptime = vault_fence_detail::numberMember(json, "lastSampleUptime");
    state.unsentChanges = integerMember(json, "unsentChanges");
    state.offlineByDesign = json.at("offlineByDesign").get<bool>();
}

VaultFenceAccumulator::VaultFenceAccumulator(BrokerContainer container,
                                             std::shared_ptr<const MonotonicClock> monotonic)
    : container_(std::move(container)), monotonic_(std::move(monotonic)) {}

std::filesystem::path VaultFenceAccumulator::root() const {
    return container_.directory(VaultContainerPath::fence);
}

std::filesystem::path VaultFenceAccumulator::file(const UUID& vaultID) const {
    return root() / (vaultID.lowercased() + ".json");
}

// Returns the state and whether a file was there that did not decode. Unlike the head chain, an
// unusable file does not throw: the count starts over at zero. The flag goes on to save(), which
// then sets the old file aside before replacing it.
std::pair<VaultFenceAccumulator::State, bool> VaultFenceAccumulator::read(
    const UUID& vaultID) const {
    if (auto bytes = vault_store_detail::readIfPossible(file(vaultID))) {
        auto json = platform::parseJSON(platform::toString(*bytes));
        if (json) {
            try {
                return {json->get<State>(), false};
            } catch (const std::exception&) {
            }
        }
        // The last sample is set to the present reading, so the first sample after this adds next
        // to nothing. A zero would add the whole time since boot.
        return {State{0, monotonic_->uptime(), 0, false}, true};
    }
    return {State{0, monotonic_->uptime(), 0, false}, false};
}

// Returns what is stored without sampling, so the elapsed time reaches only to the last change. It
// takes no file lock and writes nothing.
VaultFenceAccumulator::State VaultFenceAccumulator::state(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    return read(vaultID).first;
}

// The caller must hold both mutex_ and the vault's file lock. stage() and queueUnsentChange() hold
// them already, and going through sample() would take the mutex a second time.
VaultFenceAccumulator::State VaultFenceAccumulator::sampleLocked(const UUID& vaultID) {
    auto [state, undecodable] = read(vaultID);
    const double now = monotonic_->uptime();
    // With 100 seconds stored and a last reading of 500, a reading of 560 makes the total 160.
    // After a restart the reading may be 20: the difference of -540 adds nothing, the 100 stays,
    // and counting goes on from 20. Time the machine spent switched off is therefore not counted.
    const double difference = now - state.lastSampleUptime;
    // A restart begins the clock again; a reading that went back (or is no number) adds
    // nothing.
    state.persistedElapsed += difference >= 0 ? difference : 0;
    state.lastSampleUptime = now;
    save(state, vaultID, undecodable);
    return state;
}

VaultFenceAccumulator::State VaultFenceAccumulator::sample(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage);
    return sampleLocked(vaultID);
}

VaultFenceAccumulator::State VaultFenceAccumulator::recordSuccessfulHeadExchange(
    const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage);
    auto [state, undecodable] = read(vaultID);
    // Only the count starts over; the unsent changes and the offline flag stay as they are.
    state.persistedElapsed = 0;
    // The reading has to move with the count. With a last sample at 500 and an exchange at 900, a
    // sample at 910 must add 10; with the old reading it would add 410.
    state.lastSampleUptime = monotonic_->uptime();
    save(state, vaultID, undecodable);
    return state;
}

void VaultFenceAccumulator::setOfflineByDesign(bool offline, const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage);
    auto [state, undecodable] = read(vaultID);
    // Only the flag changes. No sample is taken, so the time since the last one is still added by
    // the next.
    state.offlineByDesign = offline;
    save(state, vaultID, undecodable);
}

// Asking for the stage also samples and saves, so the answer includes the time up to now and the
// call can fail as a write can.
VaultFenceAccumulator::Stage VaultFenceAccumulator::stage(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage);
    const State state = sampleLocked(vaultID);
    // The order ranks the stages. Long absence outranks a refused head, and a refused head
    // outranks the warning, so a held refusal hides the warning but not the routing. An elapsed
    // time equal to an interval already counts as reached.
    if (state.persistedElapsed >= routingInterval) {
        return Stage::routingToUnsentChanges;
    }
    if (VaultHeadRefusalStore::isHoldingARefusal(container_, vaultID)) {
        return Stage::heldByRefusedHead;
    }
    if (state.persistedElapsed >= warningInterval) {
        return Stage::warning;
    }
    return Stage::current;
}

VaultFenceAccumulator::State VaultFenceAccumulator::queueUnsentChange(const UUID& vaultID) {
    std::lock_guard guard(mutex_);
    const auto fileLock = vault_sync_detail::lockVaultFile(container_, root(), vaultID, createFileMessage);
    State state = sampleLocked(vaultID);
    // Stops at the largest value, as adding one more would overflow.
    state.unsentChanges = state.unsentChanges == std::numeric_limits<std::int64_t>::max()
                              ? state.unsentChanges
                              : state.unsentChanges + 1;
    // Nothing needs setting aside here: sampleLocked() has just saved a readable file under the
    // same locks.
    save(state, vaultID, false);
    return state;
}

void VaultFenceAccumulator::save(const State& state, const UUID& vaultID, bool setAsideFirst) {
    container_.ensure();
    vault_store_detail::createPrivateDirectory(root());
    const std::string encoded = platform::jsonExactCompact(nlohmann::json(state));
    // Follows the encoding, so a failure to encode moves nothing, and precedes the replacement,
    // which would otherwise overwrite the damaged file.
    if (setAsideFirst) {
        vault_sync_detail::setAside(file(vaultID));
    }
    try {
        vault_store_detail::replacePrivateFile(file(vaultID), platform::asBytes(encoded),
                                               vault_store_detail::temporaryName("fence-"));
    } catch (const platform::FileError& error) {
        if (vault_store_detail::failedCreatingTemporary(error)) {
            throw VaultCipherStoreError::storage(std::string(createFileMessage));
        }
        throw;
    }
}

// --- Head writer -----------------------------------------------------------------

const char* VaultHeadWriter::WriteRefusal::what() const noexcept {
    // Both texts are string literals, so the returned pointer stays valid after the exception
    // object is gone and nothing here can throw.
    return case_ == Case::emptyDelta
               ? "A vault head must record a fold, an acknowledgement batch or a generation "
                 "change."
               : "A vault head was asked for less than a second after the previous one.";
}

VaultHeadWriter::VaultHeadWriter(std::string accountSubject,
                                 std::shared_ptr<const VaultHeadSigning> signer,
                                 std::shared_ptr<const WallClock> wallClock,
                                 std::shared_ptr<const MonotonicClock> monotonic)
    : accountSubject_(std::move(accountSubject)),
      signer_(std::move(signer)),
      wallClock_(std::move(wallClock)),
      monotonic_(std::move(monotonic)) {}

// Makes and signs one head, at most one per vault within epsilon. Sequence, previous digest and
// content digest are taken as given, so the caller is responsible for passing the values that
// continue the chain.
SignedVaultHead VaultHeadWriter::write(const UUID& vaultID, std::int64_t keyGeneration,
                                       std::int64_t headSeq, const std::string& previousHeadDigest,
                                       const std::string& digest,
                                       const std::vector<VaultHeadAck>& acks,
                                       const VaultHeadDelta& delta) {
    // Checked before the clock is read, so an empty request does not count towards the rate limit.
    if (delta.isEmpty()) {
        throw WriteRefusal::emptyDelta();
    }
    std::lock_guard guard(mutex_);
    const double uptime = monotonic_->uptime();
    // Stays empty for the first write of a vault by this object. The last writes are held in
    // memory only, so a new writer starts with neither a rate limit nor a lowest date.
    std::optional<double> gap;
    if (auto last = lastWriteUptime_.find(vaultID); last != lastWriteUptime_.end()) {
        const double difference = uptime - last->second;
        // A reading that went backwards, or a difference that is no number, counts as no time
        // passed.
        gap = difference >= 0 ? difference : 0;
        if (*gap < epsilon) {
            throw WriteRefusal::rateLimited(*gap);
        }
    }
    const auto sinceEpoch = wallClock_->now().time_since_epoch();
    // The date comes from the wall clock, which may be set back. It is therefore held at or above
    // the previous date plus the time measured since. After a head dated 1000 and a gap of 2.3
    // seconds the step is 3, so a clock showing 950 gives 1003, while one showing 1010 gives 1010.
    std::int64_t writtenAt = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    if (auto last = lastWrittenAt_.find(vaultID); gap && last != lastWrittenAt_.end()) {
        // Saturating, so an uptime far ahead cannot wrap the date.
        constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
        // The cap of 9.0e18 lies below the largest 64-bit integer, so the conversion from double
        // stays defined.
        const auto step = static_cast<std::int64_t>(std::min(std::ceil(*gap), 9.0e18));
        const std::int64_t floor = last->second > highest - step ? highest : last->second + step;
        writtenAt = std::max(writtenAt, floor);
    }
    VaultHead head{VaultHead::sliceAFormat, vaultID, keyGeneration, headSeq, previousHeadDigest,
                   digest, acks, writtenAt, signer_->writerDeviceId()};
    auto signature = signer_->sign(head.preimage(accountSubject_));
    // Remembered only once signing has succeeded. If the signer throws, the vault's last write is
    // unchanged and the caller may try again without waiting.
    lastWrittenAt_[vaultID] = writtenAt;
    lastWriteUptime_[vaultID] = uptime;
    return head.signedWith(std::move(signature));
}

// Digests the pairs independently of the order they are passed in. The pairs (b,1), (a,3), (a,2)
// become the tag, "3", then a 2, a 3, b 1. A repeated pair is not merged; it is counted and hashed
// twice.
std::string VaultHeadWriter::liveSetDigest(const std::vector<LivePair>& pairs) {
    std::vector<const LivePair*> sorted;
    sorted.reserve(pairs.size());
    for (const auto& pair : pairs) {
        sorted.push_back(&pair);
    }
    // The revision settles equal wire identifiers. Without it their order, and so the digest,
    // would depend on the input.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return a->wireID != b->wireID ? a->wireID < b->wireID : a->revision < b->revision;
    });
    std::vector<std::string> list{"quorvane.vault.head.live.v1", std::to_string(pairs.size())};
    list.reserve(2 + 2 * pairs.size());
    for (const auto* pair : sorted) {
        list.push_back(pair->wireID);
        list.push_back(std::to_string(pair->revision));
    }
    return CanonicalDigest::hex(list);
}

// --- Write certificates -------------------------------------------------------------------

std::vector<std::string> VaultWriteCertificate::preimageFields(std::string_view accountSubject) const {
    // The second string counts the fields after it: eight fixed ones and two for each pair, so
    // three pairs give "14". Unlike liveSetDigest(), the pairs stay in the certificate's own
    // order, and putting them in another order makes a different preimage.
    std::vector<std::string> fields{std::string(domain),
                                    std::to_string(8 + 2 * pairs.size()),
                                    std::string(accountSubject),
                                    vaultID.lowercased(),
                                    std::to_string(keyGeneration),
                                    deviceId,
                                    std::to_string(deviceSeq),
                                    bodyDigest,
                                    ackedHeadDigest,
                                    std::to_string(pairs.size())};
    for (const auto& pair : pairs) {
        fields.push_back(pair.wireID);
        fields.push_back(std::to_string(pair.revision));
    }
    return fields;
}

platform::Bytes VaultWriteCertificate::preimage(std::string_view accountSubject) const {
    return CanonicalDigest::encode(preimageFields(accountSubject));
}

// verify() recomputes this over the received body. The signature covers only the digest, so that
// comparison is what ties the body to the certificate.
std::string VaultWriteCertificate::bodyDigestOf(platform::ByteView body) {
    return platform::crypto::sha256Hex(body);
}

void to_json(nlohmann::json& json, const VaultWriteCertificate& certificate) {
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& pair : certificate.pairs) {
        // The list keeps the certificate's order, which the signature depends on. The signature
        // itself is not part of this JSON.
        pairs.push_back({{"wireID", pair.wireID}, {"revision", pair.revision}});
    }
    json = nlohmann::json{{"vaultID", certificate.vaultID.toString()},
                          {"keyGeneration", certificate.keyGeneration},
                          {"deviceId", certificate.deviceId},
                          {"deviceSeq", certificate.deviceSeq},
                          {"bodyDigest", certificate.bodyDigest},
                          {"ackedHeadDigest", certificate.ackedHeadDigest},
                          {"pairs", std::move(pairs)}};
}

void from_json(const nlohmann::json& json, VaultWriteCertificate& certificate) {
    recordjson::ObjectFields fields(json, "A write certificate");
    // Read into a local and moved out at the end, so text that fails to decode leaves the caller's
    // certificate unchanged.
    VaultWriteCertificate read;
    read.vaultID = fields.uuid("vaultID");
    read.keyGeneration = recordjson::readInteger(fields.require("keyGeneration"), "keyGeneration");
    read.deviceId = fields.text("deviceId");
    read.deviceSeq = recordjson::readInteger(fields.require("deviceSeq"), "deviceSeq");
    read.bodyDigest = fields.text("bodyDigest");
    read.ackedHeadDigest = fields.text("ackedHeadDigest");
    const auto& pairs = fields.require("pairs");
    if (!pairs.is_array()) {
        recordjson::fail("The key \"pairs\" must hold a list.");
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        read.pairs.push_back(recordjson::within(recordjson::indexed("pairs", i), [&] {
            recordjson::ObjectFields pair(pairs[i], "A pair");
            return VaultWriteCertificate::Pair{
                pair.text("wireID"), recordjson::readInteger(pair.require("revision"), "revision")};
        }));
    }
    certificate = std::move(read);
}

VaultWriteCertificateRefusal::VaultWriteCertificateRefusal(Case errorCase, std::string sentence,
                                                           std::string deviceId,
                                                           std::int64_t served,
                                                           std::int64_t highest)
    : OwnerFacingError(Kind::policyDenied, std::move(sentence)),
      case_(errorCase),
      deviceId_(std::move(deviceId)),
      served_(served),
      highest_(highest) {}

VaultWriteCertificateRefusal VaultWriteCertificateRefusal::unpairedDevice(std::string deviceId) {
    return {Case::unpairedDevice, "A write arrived from a device this Mac has not paired with.",
            std::move(deviceId)};
}

VaultWriteCertificateRefusal VaultWriteCertificateRefusal::revokedDevice(std::string deviceId) {
    return {Case::revokedDevice, "A write arrived from a device you revoked, and was refused.",
            std::move(deviceId)};
}

VaultWriteCertificateRefusal VaultWriteCertificateRefusal::deviceSeqReplay(std::int64_t served,
                                                                           std::int64_t highest) {
    // The empty device identifier only fills its place ahead of the two sequence numbers. The
    // other cases leave those numbers at their defaults.
    return {Case::deviceSeqReplay, "A write certificate was replayed and was refused.", {},
            served, highest};
}

VaultWriteCertificateRefusal VaultWriteCertificateRefusal::signatureInvalid() {
    return {Case::signatureInvalid,
            "A write certificate did not verify against that device's pinned key."};
}

VaultWriteCertificateRefusal VaultWriteCertificateRefusal::bodyDigestMismatch() {
    return {Case::bodyDigestMismatch,
            "A write certificate does not cover the records it was served with."};
}

VaultWriteCertificateRefusal VaultWriteCertificateRefusal::targetMismatch() {
    return {Case::targetMismatch, "A write certificate names another vault or key generation."};
}

// Checks that a paired device signed this certificate for this body and target. It returns nothing
// and stores nothing: after a normal return the caller has to keep the certificate's sequence as
// the new highest, or the replay check has nothing newer to compare with.
void VaultWriteCertificateVerifier::verify(const VaultWriteCertificate& certificate,
                                           platform::ByteView signature, platform::ByteView body,
                                           std::string_view accountSubject,
                                           const QuorvaneMetadata& document, const Target& target,
                                           std::optional<std::int64_t> highestDeviceSeq) {
    // Comes before the pairing lookup, so a device listed as revoked is refused even when a
    // pairing record for it exists, and the owner reads that it was revoked, not that it is
    // unknown.
    if (document.everRevokedDeviceIDs.contains(certificate.deviceId)) {
        throw VaultWriteCertificateRefusal::revokedDevice(certificate.deviceId);
    }
    const auto record = std::find_if(
        document.devicePairings.begin(), document.devicePairings.end(),
        [&](const DevicePairingRecord& pin) { return pin.phoneDeviceID == certificate.deviceId; });
    // A malformed record or an invalid public key is treated like no pairing at all. This also
    // guarantees that the signature check below works with a usable key.
    if (record == document.devicePairings.end() || !record->isWellFormed() ||
        !platform::crypto::p256IsValidPublicKey(record->apvPublicKey)) {
        throw VaultWriteCertificateRefusal::unpairedDevice(certificate.deviceId);
    }
    // The pairs are compared only when the target names them, and then as an ordered list: the
    // same pairs in another order do not match.
    if (certificate.vaultID != target.vaultID || certificate.keyGeneration != target.keyGeneration ||
        (target.pairs && *target.pairs != certificate.pairs)) {
        throw VaultWriteCertificateRefusal::targetMismatch();
    }
    if (VaultWriteCertificate::bodyDigestOf(body) != certificate.bodyDigest) {
        throw VaultWriteCertificateRefusal::bodyDigestMismatch();
    }
    // The signature must be 64 bytes long, and it is checked against the key in the pairing
    // record. The certificate brings no key of its own.
    if (signature.size() != 64 ||
        !platform::crypto::p256Verify(record->apvPublicKey, certificate.preimage(accountSubject),
                                      signature)) {
        throw VaultWriteCertificateRefusal::signatureInvalid();
    }
    // Comes last, so a replay is reported only for a certificate that is otherwise genuine. With a
    // highest sequence of 7, both 6 and 7 are refused while 8 and 10 pass, so gaps are allowed.
    // Without a highest value the check is skipped.
    if (highestDeviceSeq && *highestDeviceSeq >= certificate.deviceSeq) {
        throw VaultWriteCertificateRefusal::deviceSeqReplay(certificate.deviceSeq, *highestDeviceSeq);
    }
}

}  // namespace quorvane
