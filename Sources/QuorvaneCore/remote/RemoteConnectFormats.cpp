/*
 * Turns the records exchanged during a phone connect into JSON and back, packs and parses the
 * credential plaintext, checks the phone's signature and maps failures to codes and sentences. A
 * contract compiled for a provider slug supplies the field schema id and the capability that a
 * connect request is built from. encode and parse share one byte layout, so a change to either
 * must be made in both. The failure functions read one static table whose row order follows the
 * enum.
 */
#include "QuorvaneCore/remote/RemoteConnectFormats.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace connect_formats_detail {

std::int64_t integer(const recordjson::ObjectFields& fields, std::string_view key) {
    return recordjson::readInteger(fields.require(key), key);
}

// Serves both as parse's exception text and as the owner sentence of envelopeInvalid, so the two
// read the same. Being a function-local static, it is built on first call and is ready when
// failureRows fills its table.
const std::string& malformedSentence() {
    static const std::string sentence =
        "The sealed credential did not open on this computer. Nothing was stored.";
    return sentence;
}

// One sentence covers each fault parse can find, so the caller cannot tell which check refused the
// bytes. Since it never returns, parse can use a value right after the check that guards it.
[[noreturn]] void malformed() { throw QuorvaneError::invalidInput(malformedSentence()); }

struct FailureRow {
    RemoteConnectFailure failure;
    std::string raw;
    // True keeps the code off the wire: wireResultCode then returns nothing, while rawValue still
    // gives the text.
    bool localOnly;
    std::string sentence;
};

const std::array<FailureRow, 12>& failureRows() {
    using F = RemoteConnectFailure;
    // Row order must equal the enum's order, because rowOf goes by position and does not look at
    // the failure column. envelopeInvalid is 0 and finds the first row, pairingRevoked is 11 and
    // finds the last. A row moved alone would still compile and give the wrong code and sentence.
    static const std::array<FailureRow, 12> rows = {{
        {F::envelopeInvalid, "envelope_invalid", false, malformedSentence()},
        {F::connectSignatureInvalid, "connect_signature_invalid", false,
         "The phone's signature over this connect request did not verify against the key this "
         "computer pinned. Nothing was stored."},
        {F::unknownField, "unknown_field", false,
         "The sealed credential named a field this build does not know. Nothing was stored."},
        {F::schemaMismatch, "schema_mismatch", false,
         "The sealed credential was entered against a different field list than this computer asked "
         "for. Nothing was stored."},
        {F::capabilityNotCompiled, "capability_not_compiled", false,
         "This build has no compiled contract for that provider and permission."},
        {F::verificationFailed, "verification_failed", false,
         "The provider refused the credential. It has been deleted from the Keychain."},
        {F::envelopeConsumed, "envelope_consumed", false,
         "This credential was already delivered. Ask for it again from the phone."},
        {F::approvalExpired, "approval_expired", false,
         "The connect request expired before the credential arrived."},
        {F::presenceUnavailable, "presence_unavailable", true,
         "This Mac is locked, so it cannot complete a connection that needs your presence. "
         "Unlock it and try again."},
        {F::credentialTooLarge, "credential_too_large", false,
         "That credential is larger than a sealed envelope carries. Enter it on the computer."},
        {F::storageFailed, "storage_failed", false,
         "The credential could not be stored in the Keychain. Nothing was kept."},
        {F::pairingRevoked, "pairing_revoked", true,
         "That phone is no longer paired with this computer, or it was revoked here. Nothing was "
         "stored."},
    }};
    return rows;
}

const FailureRow& rowOf(RemoteConnectFailure failure) {
    // The index is not bounds-checked, so the argument must be a named enumerator, and a new
    // enumerator needs its row and a larger array.
    return failureRows()[static_cast<std::size_t>(failure)];
}

// Writes the length big-endian, highest byte first: 300 in two bytes is 0x012C and goes out as
// 0x01, 0x2C. Higher bits that do not fit are dropped silently, so encode checks each limit before
// calling.
void putLength(platform::Bytes& out, std::size_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

}  // namespace connect_formats_detail

namespace cfd = connect_formats_detail;

// --- Wire records ---------------------------------------------------------------------

nlohmann::json RemoteConnectRequestCreation::toJSON() const {
    // The key names are the wire contract and must match those fromJSON reads below.
    return {{"id", id},
            {"provider", provider},
            {"capability", capability},
            {"connectionLabel", connectionLabel},
            {"summaryCiphertext", summaryCiphertext},
            {"recipientDeviceId", recipientDeviceId},
            {"recipientThumbprint", recipientThumbprint},
            {"byteLength", byteLength}};
}

RemoteConnectRequestCreation RemoteConnectRequestCreation::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields f(value, "A connect request");
    // Members are filled by position, in declaration order. Seven neighbours are all strings, so
    // swapping two of them would compile and exchange their values unnoticed.
    return {f.text("id"),
            f.text("provider"),
            f.text("capability"),
            f.text("connectionLabel"),
            f.text("summaryCiphertext"),
            f.text("recipientDeviceId"),
            f.text("recipientThumbprint"),
            cfd::integer(f, "byteLength")};
}

nlohmann::json RemoteConsumedEnvelope::toJSON() const {
    return {{"ciphertext", ciphertext},
            {"senderDeviceId", senderDeviceId},
            {"recipientKexThumbprint", recipientKexThumbprint},
            {"connectSignature", connectSignature},
            {"issuedAt", issuedAt}};
}

RemoteConsumedEnvelope RemoteConsumedEnvelope::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields f(value, "A consumed envelope");
    // Filled by position too; the order here must follow the struct's declaration.
    return {f.text("ciphertext"), f.text("senderDeviceId"), f.text("recipientKexThumbprint"),
            f.text("connectSignature"), cfd::integer(f, "issuedAt")};
}

nlohmann::json RemoteConnectResult::toJSON() const {
    // verified is written even when false; the optionals are added only when set, so a reader sees
    // a missing key and not null. A verifiedAt of 0 counts as set.
    nlohmann::json object = {{"verified", verified}};
    if (principalHint) {
        object["principalHint"] = *principalHint;
    }
    if (verifiedAt) {
        object["verifiedAt"] = *verifiedAt;
    }
    if (resultCode) {
        object["resultCode"] = *resultCode;
    }
    return object;
}

RemoteConnectResult RemoteConnectResult::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields f(value, "A connect result");
    return {f.boolean("verified"), f.optionalText("principalHint"), f.optionalInteger("verifiedAt"),
            f.optionalText("resultCode")};
}

// --- Contracts ------------------------------------------------------------------------

std::optional<RemoteConnectContract> RemoteConnectContract::compiled(std::string_view slug) {
    // The slug has to name a known provider before a contract is built, so the text placed in the
    // schema id below is a known slug.
    if (!Provider::from(slug)) {
        return std::nullopt;
    }
    RemoteConnectContract contract;
    contract.providerSlug = std::string(slug);
    contract.fieldNames = {"apiToken"};
    // The schema id spells out the field list, so changing, adding or reordering names changes the
    // id. With the single name apiToken it ends in ".apiToken"; two names a and b would end it in
    // ".a-b".
    std::string joined;
    for (const auto& name : contract.fieldNames) {
        joined += (joined.empty() ? "" : "-") + name;
    }
    contract.fieldSchemaId = "quorvane.connect.fields.v1." + contract.providerSlug + "." + joined;
    // RemoteConnectRequestComposer::compose refuses a contract that does not hold exactly one
    // capability, so a second entry here would stop requests from being composed for the provider.
    contract.capabilities = {{std::string(verifyCapability),
                              "Read-only access, used once to confirm the credential works."}};
    return contract;
}

bool RemoteConnectContract::permits(std::string_view capability) const {
    // An exact, case-sensitive match. The map's default ordering cannot look up a string_view,
    // hence the temporary string.
    return capabilities.contains(std::string(capability));
}

std::vector<std::string> RemoteConnectContract::compiledCapabilities() const {
    std::vector<std::string> names;
    names.reserve(capabilities.size());
    // The ascending order comes from the map's own key order; no sort is needed.
    for (const auto& [name, wording] : capabilities) {
        names.push_back(name);
    }
    return names;
}

std::optional<std::string> RemoteConnectContract::wording(std::string_view capability) const {
    auto it = capabilities.find(std::string(capability));
    if (it == capabilities.end()) {
        return std::nullopt;
    }
    return it->second;
}

// --- Plaintext ------------------------------------------------------------------------

std::optional<VaultSecret> RemoteConnectPlaintext::Parsed::secret(std::string_view name) const {
    // Returns a copy of the secret and leaves the parsed values in place; a name the phone did not
    // send gives nothing.
    auto it = values.find(std::string(name));
    if (it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Layout: a two-byte header length, the JSON header, then for each field a one-byte name length,
// the name, a two-byte value length and the value. Empty values are allowed, empty names are not.
// A name given twice is written twice, and parse refuses the result.
platform::SecureBytes RemoteConnectPlaintext::encode(
    const Header& header, const std::vector<std::pair<std::string, platform::ByteView>>& fields) {
    const std::string headerJSON = platform::jsonCompactSorted({{"fieldSchemaId", header.fieldSchemaId},
                                                                {"providerSlug", header.providerSlug},
                                                                {"capability", header.capability}});
    // The length must fit in two bytes, so 65535 is the largest header accepted.
    if (headerJSON.size() >= 65536) {
        throw QuorvaneError::invalidInput("A connect plaintext header is too large.");
    }
    platform::Bytes out;
    // The buffer holds credential values: wiped whatever happens below.
    struct Wipe {
        platform::Bytes& bytes;
        ~Wipe() { platform::wipe(bytes.data(), bytes.size()); }
    } wipe{out};
    // The full size is reserved before any value is written, because a growing vector would move
    // to a new block and leave unwiped credential bytes in the old one. Each field costs 3 bytes
    // of lengths plus its contents: an 80-byte header and apiToken with a 40-byte value need 2 +
    // 80 + 3 + 8 + 40 = 133. A new part of the layout must be counted here as well.
    std::size_t total = 2 + headerJSON.size();
    for (const auto& [name, value] : fields) {
        total += 3 + name.size() + value.size();
    }
    out.reserve(total);
    cfd::putLength(out, headerJSON.size(), 2);
    out.insert(out.end(), headerJSON.begin(), headerJSON.end());
    for (const auto& [name, value] : fields) {
        if (name.empty() || name.size() > 255) {
            throw QuorvaneError::invalidInput("A connect field name is empty or too long.");
        }
        if (value.size() > 65535) {
            throw QuorvaneError::invalidInput("A connect field value is too long.");
        }
        cfd::putLength(out, name.size(), 1);
        out.insert(out.end(), name.begin(), name.end());
        cfd::putLength(out, value.size(), 2);
        out.insert(out.end(), value.begin(), value.end());
    }
    // The returned value is built before the guard's destructor wipes the local buffer.
    return platform::SecureBytes(platform::ByteView(out));
}

RemoteConnectPlaintext::Parsed RemoteConnectPlaintext::parse(platform::ByteView bytes) {
    // Guards the two length bytes, and also keeps the subtraction below from wrapping around.
    if (bytes.size() < 2) {
        cfd::malformed();
    }
    // Reads the big-endian length putLength wrote: 0x01, 0x2C gives 300.
    const std::size_t headerLength = std::size_t{bytes[0]} << 8 | bytes[1];
    if (bytes.size() - 2 < headerLength) {
        cfd::malformed();
    }
    const auto headerJSON = platform::parseJSON(platform::toString(bytes.subspan(2, headerLength)));
    if (!headerJSON || !headerJSON->is_object()) {
        cfd::malformed();
    }
    Parsed parsed;
    // Each of the three keys must be present and hold a string. Other keys in the header are
    // ignored.
    for (auto [key, target] : {std::pair{"fieldSchemaId", &parsed.header.fieldSchemaId},
                               std::pair{"providerSlug", &parsed.header.providerSlug},
                               std::pair{"capability", &parsed.header.capability}}) {
        auto it = headerJSON->find(key);
        if (it == headerJSON->end() || !it->is_string()) {
            cfd::malformed();
        }
        *target = it->get<std::string>();
    }
    std::size_t at = 2 + headerLength;
    // Records run to the end of the bytes, so a leftover byte is taken as the start of another
    // record and refused if that record is incomplete. No records at all is accepted, leaving the
    // caller to compare the names with the contract.
    while (at < bytes.size()) {
        const std::size_t nameLength = bytes[at++];
        // at never passes the end, so comparing with the bytes left cannot wrap around, as adding
        // a length to at might.
        if (nameLength == 0 || bytes.size() - at < nameLength) {
            cfd::malformed();
        }
        const std::string name = platform::toString(bytes.subspan(at, nameLength));
        at += nameLength;
        // Two bytes must remain for the value length before they are read below.
        if (!platform::text::isValidUTF8(name) || bytes.size() - at < 2) {
            cfd::malformed();
        }
        const std::size_t valueLength = std::size_t{bytes[at]} << 8 | bytes[at + 1];
        at += 2;
        if (bytes.size() - at < valueLength) {
            cfd::malformed();
        }
        VaultSecret value(bytes.subspan(at, valueLength));
        at += valueLength;
        // A repeated name refuses the whole plaintext; neither value wins.
        if (!parsed.values.emplace(name, std::move(value)).second) {
            cfd::malformed();
        }
        // Keeps the order in which the phone sent the names, which the sorted map loses.
        parsed.fieldNames.push_back(name);
    }
    return parsed;
}

// --- Signature ------------------------------------------------------------------------

bool RemoteConnectContextVerification::verify(platform::ByteView signature,
                                              const RemoteConnectContext& context,
                                              const DevicePairingRecord& pin) noexcept {
    try {
        // The pin must belong to the phone named in the context, or another paired phone's key
        // could vouch for it. The key and signature length are checked before the cryptographic
        // call.
        if (pin.phoneDeviceID != context.phoneDeviceId || !pin.isWellFormed() ||
            !platform::crypto::p256IsValidPublicKey(pin.apvPublicKey) || signature.size() != 64) {
            return false;
        }
        return platform::crypto::p256Verify(
            pin.apvPublicKey, CanonicalDigest::encode(RemoteApprovalDigests::connectContextFields(context)),
            signature);
    } catch (...) {
        return false;
    }
}

// --- Failures -------------------------------------------------------------------------

const std::string& rawValue(RemoteConnectFailure failure) { return cfd::rowOf(failure).raw; }

// Matches the code exactly, local-only ones included; unknown text gives nothing.
std::optional<RemoteConnectFailure> remoteConnectFailure(std::string_view raw) {
    for (const auto& row : cfd::failureRows()) {
        if (row.raw == raw) {
            return row.failure;
        }
    }
    return std::nullopt;
}

// approvalExpired gives "approval_expired", while presenceUnavailable gives nothing, so callers
// must handle an absent code.
std::optional<std::string> wireResultCode(RemoteConnectFailure failure) {
    const auto& row = cfd::rowOf(failure);
    if (row.localOnly) {
        return std::nullopt;
    }
    return row.raw;
}

const std::string& ownerSentence(RemoteConnectFailure failure) {
    return cfd::rowOf(failure).sentence;
}

bool isLocalOnly(RemoteConnectFailure failure) { return cfd::rowOf(failure).localOnly; }

}  // namespace quorvane
