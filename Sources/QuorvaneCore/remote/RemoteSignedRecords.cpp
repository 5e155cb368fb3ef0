/*
 * Converts pairing, revocation, envelope, connect and decision records to and from JSON, and
 * builds the ordered field lists behind their canonical encodings. The two forms are independent:
 * JSON members are found by name, whereas a field list depends on position and is sealed with the
 * domain tag of its record kind. Decoding is all or nothing, because the readers throw an internal
 * marker that one shared wrapper turns into an empty result. Both forms take their enum texts from
 * the same tables, so changing a text changes the JSON and the encoded bytes together.
 */
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace remote_signed_records_detail {

using nlohmann::json;

// The order in these tables must follow the enumerators' values, since rawValue indexes by value
// and parseEnum casts the position back. "lost" stands at index 1, so it reads as the enumerator
// with value 1.
const std::array<std::string, 3> revocationReasonTexts = {"owner", "lost", "rotated"};
const std::array<std::string, 2> verdictTexts = {"allow", "deny"};
const std::array<std::string, 3> scopeTexts = {"once", "client", "projects"};
const std::array<std::string, 4> durationTexts = {"none", "oneDay", "twoDays", "sevenDays"};

// Matches the exact text, case included: "Owner" finds nothing in a table that holds "owner".
template <typename E, std::size_t N>
std::optional<E> parseEnum(const std::array<std::string, N>& texts, std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == raw) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// A decoding failure of one record; caught at the record's fromJSON and turned into
// nothing, so no partial record ever escapes.
struct Refused {};

// The reference points into the parsed document and is valid only while that lives. A member that
// is present but null is returned, and the caller's type test then refuses it.
const json& member(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw Refused{};
    }
    return *found;
}

// An empty string passes; only a missing member or another type refuses the record.
std::string text(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_string()) {
        throw Refused{};
    }
    return value.get<std::string>();
}

// A missing member and an explicit null both mean absent, but another type, such as a number,
// refuses the whole record instead of being read as absent.
std::optional<std::string> optionalText(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw Refused{};
    }
    return found->get<std::string>();
}

std::int64_t integer(const json& object, const char* key) {
    const json& value = member(object, key);
    // True for signed and unsigned integers but not for floating-point numbers, so 1.0 is refused
    // even though its value is whole.
    if (value.is_number_integer()) {
        // Without this test an unsigned value above the signed range would wrap:
        // 9223372036854775808 would come out as the lowest negative number.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw Refused{};
        }
        return value.get<std::int64_t>();
    }
    throw Refused{};
}

bool truth(const json& object, const char* key) {
    const json& value = member(object, key);
    // Only JSON true and false count; 1 and "true" are refused.
    if (!value.is_boolean()) {
        throw Refused{};
    }
    return value.get<bool>();
}

// An empty array gives an empty list, while a single element that is not a string refuses the
// record. Order and repeats are kept as they came.
std::vector<std::string> texts(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_array()) {
        throw Refused{};
    }
    std::vector<std::string> out;
    for (const auto& element : value) {
        if (!element.is_string()) {
            throw Refused{};
        }
        out.push_back(element.get<std::string>());
    }
    return out;
}

// Unlike parseEnum, this turns an unknown text into a refusal of the record, so no default value
// can slip in.
template <typename E, std::size_t N>
E enumeration(const std::array<std::string, N>& known, const json& object, const char* key) {
    if (auto parsed = parseEnum<E>(known, text(object, key))) {
        return *parsed;
    }
    throw Refused{};
}

// Runs build on the parsed object and is where refusals end. Build functions ask only for the
// members they name, so extra members in the source are ignored.
template <typename Record, typename Build>
std::optional<Record> decodeWith(std::string_view source, Build build) {
    auto parsed = platform::parseJSON(source);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    try {
        return build(*parsed);
    } catch (const Refused&) {
        // Covers the readers' own refusals; the next handler covers errors raised by the JSON
        // library. Other exceptions pass through to the caller.
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Gives an absent value a text of its own, so the field keeps its place and those after it do not
// move up.
std::string orNone(const std::optional<std::string>& value) {
    return value ? *value : std::string("none");
}

// For identifiers, which are brought to canonical form first; orNone leaves the text as it was
// given.
std::string canonicalOrNone(const std::optional<std::string>& value) {
    return value ? RemoteApprovalDigests::canonicalIdentifier(*value) : std::string("none");
}

}  // namespace remote_signed_records_detail

namespace rsr = remote_signed_records_detail;

// The reference is to a table that lives as long as the program, so callers may keep it. The value
// must be a declared enumerator, because the index is not checked.
const std::string& rawValue(RemoteRevocationReason reason) {
    return rsr::revocationReasonTexts[static_cast<std::size_t>(reason)];
}
std::optional<RemoteRevocationReason> remoteRevocationReason(std::string_view raw) {
    return rsr::parseEnum<RemoteRevocationReason>(rsr::revocationReasonTexts, raw);
}
const std::string& rawValue(RemoteDecisionVerdict verdict) {
    return rsr::verdictTexts[static_cast<std::size_t>(verdict)];
}
const std::string& rawValue(RemoteDecisionScope scope) {
    return rsr::scopeTexts[static_cast<std::size_t>(scope)];
}
const std::string& rawValue(RemoteDecisionDuration duration) {
    return rsr::durationTexts[static_cast<std::size_t>(duration)];
}
std::optional<RemoteDecisionVerdict> remoteDecisionVerdict(std::string_view raw) {
    return rsr::parseEnum<RemoteDecisionVerdict>(rsr::verdictTexts, raw);
}
std::optional<RemoteDecisionScope> remoteDecisionScope(std::string_view raw) {
    return rsr::parseEnum<RemoteDecisionScope>(rsr::scopeTexts, raw);
}
std::optional<RemoteDecisionDuration> remoteDecisionDuration(std::string_view raw) {
    return rsr::parseEnum<RemoteDecisionDuration>(rsr::durationTexts, raw);
}

// --- Pairing payload ------------------------------------------------------------

std::string RemotePairingPayload::qrText() const {
    // Carries the canonical encoding of the sealed fields, not the output of json(), so a change
    // to pairingPayloadFields also changes the text in the code.
    return RemoteBase64URL::encode(
        CanonicalDigest::encode(RemoteApprovalDigests::pairingPayloadFields(*this)));
}

// Fresh from createdAt up to and including createdAt plus validitySeconds. A payload dated after
// now gives a negative difference and is not fresh.
bool RemotePairingPayload::isFresh(std::int64_t now) const {
    std::int64_t difference = 0;
    // With now at 0 and createdAt at the lowest 64-bit value, the difference does not fit. Signed
    // overflow would be undefined behaviour, so such a pair counts as not fresh.
    if (__builtin_sub_overflow(now, createdAt, &difference)) {
        return false;
    }
    return difference >= 0 && difference <= validitySeconds;
}

// createdAt is a JSON number here, while pairingPayloadFields writes it as decimal text.
std::string RemotePairingPayload::json() const {
    return platform::jsonCompactSorted({{"pairingId", pairingId},
                                        {"macDeviceId", macDeviceId},
                                        {"accountSubject", accountSubject},
                                        {"macSigThumbprint", macSigThumbprint},
                                        {"macKexThumbprint", macKexThumbprint},
                                        {"nonce", nonce},
                                        {"createdAt", createdAt}});
}

std::optional<RemotePairingPayload> RemotePairingPayload::fromJSON(std::string_view source) {
    return rsr::decodeWith<RemotePairingPayload>(source, [](const nlohmann::json& o) {
        // The values are matched to members by position, so their order must follow the struct's
        // declaration. Most are strings, and swapping two of them would still compile.
        return RemotePairingPayload{rsr::text(o, "pairingId"),        rsr::text(o, "macDeviceId"),
                                    rsr::text(o, "accountSubject"),   rsr::text(o, "macSigThumbprint"),
                                    rsr::text(o, "macKexThumbprint"), rsr::text(o, "nonce"),
                                    rsr::integer(o, "createdAt")};
    });
}

// The order is part of the format: moving, adding or dropping a field changes the encoded bytes,
// and the two sides then no longer agree.
RemoteFieldList RemoteApprovalDigests::pairingPayloadFields(const RemotePairingPayload& p) {
    return sealed(pairingDomainTag,
                  {p.pairingId, p.macDeviceId, p.accountSubject, p.macSigThumbprint,
                   p.macKexThumbprint, p.nonce, std::to_string(p.createdAt)});
}

// --- Pairing check inputs ---------------------------------------------------------

std::string RemoteSASInputs::json() const {
    return platform::jsonCompactSorted({{"nonce", nonce},
                                        {"macSigThumbprint", macSigThumbprint},
                                        {"macKexThumbprint", macKexThumbprint},
                                        {"phoneSigThumbprint", phoneSigThumbprint},
                                        {"phoneSigwThumbprint", phoneSigwThumbprint},
                                        {"phoneApvThumbprint", phoneApvThumbprint},
                                        {"phoneSumThumbprint", phoneSumThumbprint},
                                        {"phoneSum2Thumbprint", phoneSum2Thumbprint}});
}

// All eight texts are required, so a phone that lacks one of its five thumbprints yields no inputs
// at all.
std::optional<RemoteSASInputs> RemoteSASInputs::fromJSON(std::string_view source) {
    return rsr::decodeWith<RemoteSASInputs>(source, [](const nlohmann::json& o) {
        return RemoteSASInputs{rsr::text(o, "nonce"),
                               rsr::text(o, "macSigThumbprint"),
                               rsr::text(o, "macKexThumbprint"),
                               rsr::text(o, "phoneSigThumbprint"),
                               rsr::text(o, "phoneSigwThumbprint"),
                               rsr::text(o, "phoneApvThumbprint"),
                               rsr::text(o, "phoneSumThumbprint"),
                               rsr::text(o, "phoneSum2Thumbprint")};
    });
}

// These fields are hashed to pick the pairing words. After the nonce come two Mac thumbprints and
// five phone ones, so a different key on either side leads to a different digest.
RemoteFieldList RemoteApprovalDigests::sasFields(const RemoteSASInputs& s) {
    return sealed(sasDomainTag, {s.nonce, s.macSigThumbprint, s.macKexThumbprint,
                                 s.phoneSigThumbprint, s.phoneSigwThumbprint,
                                 s.phoneApvThumbprint, s.phoneSumThumbprint,
                                 s.phoneSum2Thumbprint});
}

// --- Revocation statement -----------------------------------------------------------

std::string RemoteRevocationStatement::json() const {
    // The reason is written as its table text and not as a number, so renumbering the enumerators
    // together with the table leaves stored JSON readable.
    return platform::jsonCompactSorted({{"accountSubject", accountSubject},
                                        {"revokedDeviceId", revokedDeviceId},
                                        {"revokedAtEpochSeconds", revokedAtEpochSeconds},
                                        {"revokingDeviceId", revokingDeviceId},
                                        {"serial", serial},
                                        {"reason", rawValue(reason)}});
}

std::optional<RemoteRevocationStatement> RemoteRevocationStatement::fromJSON(
    std::string_view source) {
    return rsr::decodeWith<RemoteRevocationStatement>(source, [](const nlohmann::json& o) {
        // An unknown reason refuses the statement just as a missing member does, so a new reason
        // must be in the table before such statements can be read.
        return RemoteRevocationStatement{
            rsr::text(o, "accountSubject"),   rsr::text(o, "revokedDeviceId"),
            rsr::integer(o, "revokedAtEpochSeconds"), rsr::text(o, "revokingDeviceId"),
            rsr::integer(o, "serial"),
            rsr::enumeration<RemoteRevocationReason>(rsr::revocationReasonTexts, o, "reason")};
    });
}

// The time and the serial go in as decimal text, so a serial of 7 becomes the field "7".
RemoteFieldList RemoteApprovalDigests::revocationFields(const RemoteRevocationStatement& r) {
    return sealed(revocationDomainTag,
                  {r.accountSubject, r.revokedDeviceId, std::to_string(r.revokedAtEpochSeconds),
                   r.revokingDeviceId, std::to_string(r.serial), rawValue(r.reason)});
}

// Returns the encoded bytes themselves; nothing is hashed here, unlike the pairing words, which
// start from a SHA-256 of their encoding.
platform::Bytes RemoteApprovalDigests::revocationPreimage(const RemoteRevocationStatement& r) {
    return CanonicalDigest::encode(revocationFields(r));
}

// --- Envelope infos and connect context ----------------------------------------------

std::string RemoteSummaryEnvelopeInfo::json() const {
    return platform::jsonCompactSorted({{"pendingId", pendingId},
                                        {"accountSubject", accountSubject},
                                        {"macDeviceId", macDeviceId},
                                        {"phoneDeviceId", phoneDeviceId},
                                        {"recipientThumbprint", recipientThumbprint},
                                        {"issuedAt", issuedAt}});
}

// issuedAt must be a JSON integer; the same digits inside a string are refused.
std::optional<RemoteSummaryEnvelopeInfo> RemoteSummaryEnvelopeInfo::fromJSON(
    std::string_view source) {
    return rsr::decodeWith<RemoteSummaryEnvelopeInfo>(source, [](const nlohmann::json& o) {
        return RemoteSummaryEnvelopeInfo{rsr::text(o, "pendingId"),     rsr::text(o, "accountSubject"),
                                         rsr::text(o, "macDeviceId"),   rsr::text(o, "phoneDeviceId"),
                                         rsr::text(o, "recipientThumbprint"), rsr::integer(o, "issuedAt")};
    });
}

// The suite label goes in ahead of the record's own members and is absent from json(). Changing it
// therefore alters the encoding of every summary envelope while the JSON stays the same.
RemoteFieldList RemoteApprovalDigests::summaryEnvelopeInfoFields(
    const RemoteSummaryEnvelopeInfo& i) {
    return sealed(summaryEnvelopeDomainTag,
                  {std::string(hpkeSuiteLabel), i.pendingId, i.accountSubject, i.macDeviceId,
                   i.phoneDeviceId, i.recipientThumbprint, std::to_string(i.issuedAt)});
}

std::string RemoteConnectEnvelopeInfo::json() const {
    return platform::jsonCompactSorted({{"connectRequestId", connectRequestId},
                                        {"accountSubject", accountSubject},
                                        {"macDeviceId", macDeviceId},
                                        {"providerSlug", providerSlug},
                                        {"phoneDeviceId", phoneDeviceId},
                                        {"macKexThumbprint", macKexThumbprint},
                                        {"fieldSchemaId", fieldSchemaId}});
}

std::optional<RemoteConnectEnvelopeInfo> RemoteConnectEnvelopeInfo::fromJSON(
    std::string_view source) {
    return rsr::decodeWith<RemoteConnectEnvelopeInfo>(source, [](const nlohmann::json& o) {
        return RemoteConnectEnvelopeInfo{rsr::text(o, "connectRequestId"), rsr::text(o, "accountSubject"),
                                         rsr::text(o, "macDeviceId"),      rsr::text(o, "providerSlug"),
                                         rsr::text(o, "phoneDeviceId"),    rsr::text(o, "macKexThumbprint"),
                                         rsr::text(o, "fieldSchemaId")};
    });
}

RemoteFieldList RemoteApprovalDigests::connectEnvelopeInfoFields(
    const RemoteConnectEnvelopeInfo& i) {
    // The suite label and the literal "1" are fixed by this code and do not come from the record,
    // so fromJSON neither reads nor checks them.
    return sealed(connectEnvelopeDomainTag,
                  {std::string(hpkeSuiteLabel), "1", i.connectRequestId, i.accountSubject,
                   i.macDeviceId, i.providerSlug, i.phoneDeviceId, i.macKexThumbprint,
                   i.fieldSchemaId});
}

std::string RemoteConnectContext::json() const {
    return platform::jsonCompactSorted({{"connectRequestId", connectRequestId},
                                        {"accountSubject", accountSubject},
                                        {"macDeviceId", macDeviceId},
                                        {"phoneDeviceId", phoneDeviceId},
                                        {"providerSlug", providerSlug},
                                        {"capability", capability},
                                        {"fieldSchemaId", fieldSchemaId},
                                        {"macKexThumbprint", macKexThumbprint},
                                        {"issuedAt", issuedAt}});
}

// Reads all nine members as required, with capability taken as free text that is not compared with
// a table.
std::optional<RemoteConnectContext> RemoteConnectContext::fromJSON(std::string_view source) {
    return rsr::decodeWith<RemoteConnectContext>(source, [](const nlohmann::json& o) {
        return RemoteConnectContext{rsr::text(o, "connectRequestId"), rsr::text(o, "accountSubject"),
                                    rsr::text(o, "macDeviceId"),      rsr::text(o, "phoneDeviceId"),
                                    rsr::text(o, "providerSlug"),     rsr::text(o, "capability"),
                                    rsr::text(o, "fieldSchemaId"),    rsr::text(o, "macKexThumbprint"),
                                    rsr::integer(o, "issuedAt")};
    });
}

// Not the same order as connectEnvelopeInfoFields: phoneDeviceId stands before providerSlug here,
// and fieldSchemaId before macKexThumbprint. The lists cannot be merged or reordered to match
// without changing the encoded bytes.
RemoteFieldList RemoteApprovalDigests::connectContextFields(const RemoteConnectContext& c) {
    return sealed(connectContextDomainTag,
                  {c.connectRequestId, c.accountSubject, c.macDeviceId, c.phoneDeviceId,
                   c.providerSlug, c.capability, c.fieldSchemaId, c.macKexThumbprint,
                   std::to_string(c.issuedAt)});
}

// Encodes the field list and not json(), so the spacing or key order of a received JSON text has
// no effect on these bytes.
platform::Bytes RemoteApprovalDigests::connectContextPreimage(const RemoteConnectContext& c) {
    return CanonicalDigest::encode(connectContextFields(c));
}

// --- Decision ---------------------------------------------------------------------------

nlohmann::json RemoteDecisionAnswer::answerJSON() const {
    // Holds the answer alone; the request digests, the account and the Mac's id are added by
    // RemoteDecisionPayload::json. Both lists are written in the order given, whereas
    // decisionFields passes them through canonicalIdentifiers and sortedTexts.
    nlohmann::json object = {{"decision", rawValue(decision)},
                             {"scope", rawValue(scope)},
                             {"scopeProjectIds", scopeProjectIds},
                             {"duration", rawValue(duration)},
                             {"includeProduction", includeProduction},
                             {"includedMutations", includedMutations},
                             {"decisionId", decisionId},
                             {"issuedAt", issuedAt},
                             {"expiresAt", expiresAt},
                             {"decidingDeviceId", decidingDeviceId},
                             {"apvThumbprint", apvThumbprint}};
    // Absent optionals are left out instead of being written as null. fromJSON reads both forms as
    // absent, but the JSON bytes would differ.
    if (scopeClientId) {
        object["scopeClientId"] = *scopeClientId;
    }
    if (typedEnvironmentName) {
        object["typedEnvironmentName"] = *typedEnvironmentName;
    }
    if (choiceId) {
        object["choiceId"] = *choiceId;
    }
    return object;
}

std::string RemoteDecisionPayload::json() const {
    // Written sorted, so the signed bytes do not depend on the order keys are added in.
    nlohmann::json object = answerJSON();
    // These four tie the answer to one request, summary, account and Mac, and fromJSON requires
    // all of them. An answer object without them does not decode as a payload.
    object["approvalRequestDigest"] = approvalRequestDigest;
    object["summaryDigest"] = summaryDigest;
    object["accountSubject"] = accountSubject;
    object["macDeviceId"] = macDeviceId;
    return platform::jsonCompactSorted(object);
}

std::optional<RemoteDecisionPayload> RemoteDecisionPayload::fromJSON(std::string_view source) {
    return rsr::decodeWith<RemoteDecisionPayload>(source, [](const nlohmann::json& o) {
        // Filled member by member, so the order of these lines is free, unlike the positional
        // records above. Only scopeClientId, typedEnvironmentName and choiceId may be missing; the
        // two lists must be present even when empty.
        RemoteDecisionPayload p;
        p.approvalRequestDigest = rsr::text(o, "approvalRequestDigest");
        p.summaryDigest = rsr::text(o, "summaryDigest");
        p.decision = rsr::enumeration<RemoteDecisionVerdict>(rsr::verdictTexts, o, "decision");
        p.scope = rsr::enumeration<RemoteDecisionScope>(rsr::scopeTexts, o, "scope");
        p.scopeClientId = rsr::optionalText(o, "scopeClientId");
        p.scopeProjectIds = rsr::texts(o, "scopeProjectIds");
        p.duration = rsr::enumeration<RemoteDecisionDuration>(rsr::durationTexts, o, "duration");
        p.includeProduction = rsr::truth(o, "includeProduction");
        p.typedEnvironmentName = rsr::optionalText(o, "typedEnvironmentName");
        p.includedMutations = rsr::texts(o, "includedMutations");
        p.choiceId = rsr::optionalText(o, "choiceId");
        p.decisionId = rsr::text(o, "decisionId");
        p.issuedAt = rsr::integer(o, "issuedAt");
        p.expiresAt = rsr::integer(o, "expiresAt");
        p.accountSubject = rsr::text(o, "accountSubject");
        p.macDeviceId = rsr::text(o, "macDeviceId");
        p.decidingDeviceId = rsr::text(o, "decidingDeviceId");
        p.apvThumbprint = rsr::text(o, "apvThumbprint");
        return p;
    });
}

RemoteFieldList RemoteApprovalDigests::decisionFields(const RemoteDecisionPayload& d) {
    // Each list is preceded by its length, so its end is known and an entry cannot be taken for
    // the field after it. With no client and no projects, the last two fields here are "none" and
    // "0".
    RemoteFieldList fields = {d.approvalRequestDigest, d.summaryDigest, rawValue(d.decision),
                              rawValue(d.scope), rsr::canonicalOrNone(d.scopeClientId),
                              std::to_string(d.scopeProjectIds.size())};
    // The count above is that of the list as given, so canonicalIdentifiers must return one entry
    // for each id, repeats included, or the count and the entries would disagree.
    for (auto& id : canonicalIdentifiers(d.scopeProjectIds)) {
        fields.push_back(std::move(id));
    }
    fields.push_back(rawValue(d.duration));
    fields.emplace_back(d.includeProduction ? "true" : "false");
    // The name goes in exactly as typed, so a difference in case or spacing gives different bytes.
    fields.push_back(rsr::orNone(d.typedEnvironmentName));
    fields.push_back(std::to_string(d.includedMutations.size()));
    // Sorted first, so two payloads that list the same mutations in another order encode alike.
    for (auto& mutation : sortedTexts(d.includedMutations)) {
        fields.push_back(std::move(mutation));
    }
    fields.push_back(rsr::canonicalOrNone(d.choiceId));
    fields.push_back(canonicalIdentifier(d.decisionId));
    fields.push_back(std::to_string(d.issuedAt));
    fields.push_back(std::to_string(d.expiresAt));
    // The account subject is used unchanged, while the decision and device ids around it are put
    // into canonical form. Building these fields elsewhere must keep that difference.
    fields.push_back(d.accountSubject);
    fields.push_back(canonicalIdentifier(d.macDeviceId));
    fields.push_back(canonicalIdentifier(d.decidingDeviceId));
    fields.push_back(d.apvThumbprint);
    // Eighteen fields are always present, plus one for each project and each mutation: two
    // projects and one mutation make 21 before sealing, with the duration in ninth place.
    return sealed(decisionDomainTag, fields);
}

// Built from the decoded members, so a payload that went through json() and fromJSON gives the
// same bytes as before.
platform::Bytes RemoteApprovalDigests::decisionPreimage(const RemoteDecisionPayload& d) {
    return CanonicalDigest::encode(decisionFields(d));
}

}  // namespace quorvane
