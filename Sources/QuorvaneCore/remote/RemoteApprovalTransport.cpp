/*
 * Turns publication envelopes and signed decisions into JSON and back. On the way out, sealed
 * summaries are put in order of phone, encoded as base64url and written as one envelope. On the
 * way in, a decision body passes through decode, which checks size, shape and key names before it
 * reads a single field. The decoded decision can then hand out its raw signature bytes and a
 * payload that joins the answer with values the caller supplies. Errors come in two kinds, and
 * which one a body gets depends on the first check it fails.
 */
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace approval_transport_detail {

// The full list of keys decode accepts. A field added to the decision must be added here as well,
// or decode refuses every body that carries it as having an unknown key.
const std::set<std::string>& decisionKeys() {
    static const std::set<std::string> keys = {
        "decisionId",        "decision",          "scope",         "scopeClientId",
        "scopeProjectIds",   "duration",          "includeProduction", "typedEnvironmentName",
        "includedMutations", "choiceId",          "issuedAt",      "expiresAt",
        "apvThumbprint",     "decidingDeviceId",  "signature"};
    return keys;
}

// Reads a text field and maps it through the given reader, which returns nothing for a value it
// does not know. The dereference at the end relies on fail not returning.
template <class E>
E enumerated(const recordjson::ObjectFields& fields, std::string_view key,
             std::optional<E> (*read)(std::string_view)) {
    auto value = read(fields.text(key));
    if (!value) {
        recordjson::fail("The key " + recordjson::quoted(key) + " holds a value this build does not know.");
    }
    return *value;
}

std::int64_t integer(const recordjson::ObjectFields& fields, std::string_view key) {
    return recordjson::readInteger(fields.require(key), key);
}

}  // namespace approval_transport_detail

namespace atd = approval_transport_detail;

// The byte length is that of the raw envelope, taken before encoding. An envelope of 300 bytes
// gives a byteLength of 300 and a ciphertext of 400 characters.
RemotePublicationEnvelope::Summary::Summary(const RemoteSealedSummary& sealed)
    : recipientDeviceId(sealed.phoneDeviceID),
      recipientThumbprint(sealed.recipientThumbprint),
      ciphertext(RemoteBase64URL::encode(sealed.envelope)),
      byteLength(static_cast<std::int64_t>(sealed.envelope.size())),
      sealedAt(sealed.sealedAt) {}

RemotePublicationEnvelope::Summary::Summary(std::string device, std::string thumbprint,
                                            std::string text, std::int64_t length,
                                            std::int64_t at)
    : recipientDeviceId(std::move(device)),
      recipientThumbprint(std::move(thumbprint)),
      ciphertext(std::move(text)),
      byteLength(length),
      sealedAt(at) {}

nlohmann::json RemotePublicationEnvelope::Summary::toJSON() const {
    return {{"recipientDeviceId", recipientDeviceId},
            {"recipientThumbprint", recipientThumbprint},
            {"ciphertext", ciphertext},
            {"byteLength", byteLength},
            {"sealedAt", sealedAt}};
}

RemotePublicationEnvelope::Summary RemotePublicationEnvelope::Summary::fromJSON(
    const nlohmann::json& value) {
    recordjson::ObjectFields f(value, "A published summary");
    // A braced list is evaluated left to right, so with several bad fields the first in this order
    // is the one reported.
    return {f.text("recipientDeviceId"), f.text("recipientThumbprint"), f.text("ciphertext"),
            atd::integer(f, "byteLength"), atd::integer(f, "sealedAt")};
}

RemotePublicationEnvelope::RemotePublicationEnvelope(std::string id, RemoteRoutingHeader h,
                                                     std::vector<RemoteSealedSummary> sealed)
    : pendingId(std::move(id)), header(std::move(h)) {
    // The list was taken by value, so sorting leaves the caller's copy alone. Stability keeps two
    // summaries for the same phone in the order they were given.
    std::stable_sort(sealed.begin(), sealed.end(), [](const auto& a, const auto& b) {
        return a.phoneDeviceID < b.phoneDeviceID;
    });
    for (const auto& one : sealed) {
        summaries.emplace_back(one);
    }
}

// Keeps the list as it comes, without sorting. fromJSON ends here, so an envelope read back has
// the order of its JSON, and equality depends on that order.
RemotePublicationEnvelope::RemotePublicationEnvelope(std::string id, RemoteRoutingHeader h,
                                                     std::vector<Summary> list)
    : pendingId(std::move(id)), header(std::move(h)), summaries(std::move(list)) {}

nlohmann::json RemotePublicationEnvelope::toJSON() const {
    // Starts as an explicit array because a default JSON value is null: with no summaries that
    // would write null, which fromJSON refuses as not being a list.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& summary : summaries) {
        list.push_back(summary.toJSON());
    }
    return {{"pendingId", pendingId}, {"header", header.toJSON()}, {"summaries", list}};
}

RemotePublicationEnvelope RemotePublicationEnvelope::fromJSON(const nlohmann::json& value) {
    recordjson::ObjectFields f(value, "A publication envelope");
    const auto& list = f.require("summaries");
    if (!list.is_array()) {
        recordjson::fail("The key \"summaries\" must hold a list.");
    }
    std::vector<Summary> summaries;
    for (const auto& entry : list) {
        summaries.push_back(Summary::fromJSON(entry));
    }
    return {f.text("pendingId"), RemoteRoutingHeader::fromJSON(f.require("header")),
            std::move(summaries)};
}

RemoteSignedDecision RemoteSignedDecision::decode(platform::ByteView body) {
    // Runs before parsing, so an oversized body costs no parse. A body of exactly 2048 bytes
    // passes and one of 2049 does not.
    if (body.size() > maximumEncodedBytes) {
        throw QuorvaneError::invalidInput("A decision body is at most " +
                                          std::to_string(maximumEncodedBytes) + " bytes.");
    }
    const auto parsed = platform::parseJSON(platform::toString(body));
    // Text that does not parse and bare scalars such as 7 end here with a DecodingError. An array
    // passes this test and is refused by the next one as invalid input.
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        throw DecodingError("A decision body is not JSON.");
    }
    if (!parsed->is_object()) {
        throw QuorvaneError::invalidInput("A decision body is a JSON object.");
    }
    // Gathers all unknown keys before refusing, so that one error names them all. Keys b and a
    // give "unknown keys: a, b."
    std::vector<std::string> unknown;
    for (const auto& [key, value] : parsed->items()) {
        if (!atd::decisionKeys().contains(key)) {
            unknown.push_back(key);
        }
    }
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());
        std::string joined;
        for (const auto& key : unknown) {
            joined += (joined.empty() ? "" : ", ") + key;
        }
        throw QuorvaneError::invalidInput(std::string("A decision body carried ") +
                                          (unknown.size() == 1 ? "an unknown key: "
                                                               : "unknown keys: ") +
                                          joined + ".");
    }
    // From here on the keys are known to be allowed, and what remains is whether each field is
    // present and of the right type. The two lists go through require, while the three optional
    // texts may be absent.
    recordjson::ObjectFields f(*parsed, "A decision");
    RemoteSignedDecision d;
    d.decisionId = f.text("decisionId");
    d.decision = atd::enumerated<RemoteDecisionVerdict>(f, "decision", remoteDecisionVerdict);
    d.scope = atd::enumerated<RemoteDecisionScope>(f, "scope", remoteDecisionScope);
    d.scopeClientId = f.optionalText("scopeClientId");
    d.scopeProjectIds = recordjson::readTextList(f.require("scopeProjectIds"), "scopeProjectIds");
    d.duration = atd::enumerated<RemoteDecisionDuration>(f, "duration", remoteDecisionDuration);
    d.includeProduction = f.boolean("includeProduction");
    d.typedEnvironmentName = f.optionalText("typedEnvironmentName");
    d.includedMutations = recordjson::readTextList(f.require("includedMutations"), "includedMutations");
    d.choiceId = f.optionalText("choiceId");
    d.issuedAt = atd::integer(f, "issuedAt");
    d.expiresAt = atd::integer(f, "expiresAt");
    d.apvThumbprint = f.text("apvThumbprint");
    d.decidingDeviceId = f.text("decidingDeviceId");
    d.signature = f.text("signature");
    return d;
}

std::optional<platform::Bytes> RemoteSignedDecision::signatureBytes() const {
    auto bytes = RemoteBase64URL::decode(signature);
    // Text that does not decode and bytes of the wrong length give the same empty result. 64 bytes
    // correspond to 86 characters of unpadded base64url.
    if (!bytes || bytes->size() != 64) {
        return std::nullopt;
    }
    return bytes;
}

// Takes four strings in a row, the two digests side by side, so swapped arguments still compile.
// Check the order at each call.
RemoteDecisionPayload RemoteSignedDecision::payload(std::string accountSubject,
                                                    std::string macDeviceId,
                                                    std::string summaryDigest,
                                                    std::string approvalRequestDigest) const {
    RemoteDecisionPayload p;
    // Assigns only the shared answer part through the base reference. The signature is declared
    // outside that part and so does not enter the payload.
    static_cast<RemoteDecisionAnswer&>(p) = *this;
    p.approvalRequestDigest = std::move(approvalRequestDigest);
    p.summaryDigest = std::move(summaryDigest);
    p.accountSubject = std::move(accountSubject);
    p.macDeviceId = std::move(macDeviceId);
    return p;
}

nlohmann::json RemoteSignedDecision::toJSON() const {
    nlohmann::json o = answerJSON();
    o["signature"] = signature;
    return o;
}

}  // namespace quorvane
