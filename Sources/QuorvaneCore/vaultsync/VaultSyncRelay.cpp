// The account client's vault relay routes: one frame that every route runs through, the
// readers of the relay's answers, and the sixteen routes.

#include <exception>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountJSON.hpp"
#include "QuorvaneCore/vaultsync/VaultHead.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncTransport.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

using nlohmann::json;
using platform::Bytes;
using platform::ByteView;
using platform::UUID;
using platform::URLQueryItem;
using Case = VaultSyncRefusal::Case;

namespace vault_sync_relay_detail {

// These reasons are shared by several readers, so one wording covers the same failure on different
// routes. They view string literals, which live as long as the program, and refuse copies them
// into the refusal it throws.
constexpr std::string_view cannotRead = "an answer carried a field this build cannot read";
constexpr std::string_view notAnObject = "an answer is not a JSON object";
constexpr std::string_view wireIDReason = "a wireID is not 128 bits of lowercase hex";
constexpr std::string_view counterReason = "a counter is out of range";
// The limit is set on each request and not on a whole operation: a push of three pages sends three
// requests, each with its own 60 seconds.
constexpr auto relayTimeout = std::chrono::seconds(60);

// [[noreturn]] lets functions such as decoded end on a call to this without a return after it. If
// this ever returned, those functions would run off their end without a value.
[[noreturn]] void refuse(std::string_view reason) {
    throw VaultSyncRefusal::malformedAnswer(std::string(reason));
}

// --- Reading members --------------------------------------------------------------------

const json* member(const json& object, std::string_view key) {
    // Asking a non-object gives "absent" instead of an exception, which is what lets vaultRefusal
    // look for "error" in a body that may be an array or a bare value.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    // A key that is present with null gives a pointer to that null, not nullptr; callers rely on
    // the difference. The pointer reaches into the object, so the parsed answer must outlive it.
    return found == object.end() ? nullptr : &*found;
}

// An integral JSON number within 64 bits: 7 and 7.0 are, 7.5 and true are not.
std::optional<std::int64_t> integral(const json& value) {
    // This test comes first because nlohmann's is_number_integer is also true for unsigned
    // numbers. Read straight as signed, 9223372036854775808 would wrap to a negative value; here
    // it gives no value.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is the first double past the range.
        if (number != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0 ||
            static_cast<double>(static_cast<std::int64_t>(number)) != number) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// Scalars are read leniently: absent or of another type takes the route's default.
std::int64_t integerOr(const json& object, std::string_view key, std::int64_t fallback) {
    const json* value = member(object, key);
    if (value == nullptr) {
        return fallback;
    }
    // A number that is not integral falls back as well: with a fallback of 0, both 7.5 and "7"
    // read as 0. The caller can't tell a fallback from a stated value.
    return integral(*value).value_or(fallback);
}

// There is no conversion to bool: 1 and "true" give the fallback, just as an absent member does.
bool flagOr(const json& object, std::string_view key, bool fallback) {
    const json* value = member(object, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

// Absent, null and non-text all give no value, but an empty text is a value and comes back as one.
std::optional<std::string> textOf(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

// Records are read strictly: every declared field present with its type, anything else
// ignored. A failure is the one reason of an unreadable field.
struct Unreadable {};

// Throws Unreadable, which is not a VaultSyncRefusal. The strict readers must therefore run under
// decoded or a catch of their own, or the bare struct would leave the client.
std::int64_t requiredInteger(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (value == nullptr) {
        throw Unreadable{};
    }
    const auto number = integral(*value);
    if (!number) {
        throw Unreadable{};
    }
    return *number;
}

std::string requiredText(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        throw Unreadable{};
    }
    return value->get<std::string>();
}

const json& requiredObject(const json& value) {
    if (!value.is_object()) {
        throw Unreadable{};
    }
    return value;
}

// The values are matched to the result by position, not by name. Neighbours of the same type, such
// as the two leading integers, could be swapped without a compile error, so the order here has to
// follow the type's own.
VaultSyncServedHead servedHeadFrom(const json& value) {
    const json& object = requiredObject(value);
    return {requiredInteger(object, "keyGeneration"), requiredInteger(object, "headSeq"),
            requiredText(object, "previousHeadDigest"),  requiredText(object, "digest"),
            requiredText(object, "acks"),                requiredText(object, "headBody"),
            requiredText(object, "signature"),           requiredText(object, "writerDeviceId"),
            requiredInteger(object, "storedAt")};
}

// byteLength is read as the relay states it; servedRecords later adds these values up to hold a
// transfer to its byte limit.
VaultSyncServedRecord servedRecordFrom(const json& value) {
    const json& object = requiredObject(value);
    return {requiredText(object, "wireId"),          requiredInteger(object, "recordKind"),
            requiredInteger(object, "keyGeneration"), requiredInteger(object, "revision"),
            requiredText(object, "etag"),             requiredInteger(object, "byteLength"),
            requiredText(object, "ciphertext")};
}

VaultSyncServedWrap servedWrapFrom(const json& value) {
    const json& object = requiredObject(value);
    return {requiredInteger(object, "keyGeneration"),
            requiredText(object, "recipientDeviceId"),
            requiredText(object, "wrapId"),
            requiredText(object, "recipientVkxThumbprint"),
            requiredText(object, "ciphertext"),
            requiredInteger(object, "byteLength"),
            requiredText(object, "statementSignature"),
            requiredInteger(object, "wrappedAt")};
}

// Shared by fetchHead and fetchAcks, which both find these under "acknowledgements", so a field
// made required here becomes required on both routes.
VaultSyncAcknowledgement acknowledgementFrom(const json& value) {
    const json& object = requiredObject(value);
    return {requiredText(object, "deviceId"),        requiredInteger(object, "ackedKeyGeneration"),
            requiredInteger(object, "ackedHeadSeq"), requiredText(object, "ackedHeadDigest"),
            requiredInteger(object, "ackedAt"),      requiredText(object, "signature")};
}

VaultSyncVaultFacts vaultFactsFrom(const json& value) {
    const json& object = requiredObject(value);
    const json* limits = member(object, "limits");
    // An absent "limits" has no value to hand to requiredObject, so it is refused here; a null or
    // a list is refused by requiredObject just below. Both end as the same Unreadable.
    if (limits == nullptr) {
        throw Unreadable{};
    }
    const json& limitsObject = requiredObject(*limits);
    return {requiredInteger(object, "recordCount"),
            requiredInteger(object, "byteCount"),
            {requiredInteger(limitsObject, "maxRecords"), requiredInteger(limitsObject, "maxBytes")}};
}

VaultSyncChainPage::Coordinates coordinatesFrom(const json& value) {
    const json& object = requiredObject(value);
    return {requiredInteger(object, "keyGeneration"), requiredInteger(object, "headSeq"),
            requiredText(object, "digest")};
}

VaultSyncRecoveryEnvelope recoveryEnvelopeFrom(const json& value) {
    const json& object = requiredObject(value);
    return {requiredInteger(object, "keyGeneration"), requiredText(object, "envelope"),
            requiredInteger(object, "byteLength"), requiredInteger(object, "createdAt")};
}

template <class Record>
Record decoded(const json& value, Record (*from)(const json&)) {
    // Turns the internal Unreadable into the malformedAnswer refusal callers expect. Other
    // exceptions pass through unchanged.
    try {
        return from(value);
    } catch (const Unreadable&) {
        refuse(cannotRead);
    }
}

// A list of records; the first element that does not decode fails the whole answer.
template <class Record>
std::vector<Record> decodedList(const json& value, Record (*from)(const json&)) {
    // The check is needed because nlohmann also iterates values that are not arrays: null would
    // loop zero times and pass as an empty list, and an object would yield its members' values.
    if (!value.is_array()) {
        refuse(cannotRead);
    }
    std::vector<Record> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        list.push_back(decoded(element, from));
    }
    return list;
}

// An absent member is an empty list; anything else (null included) is read strictly.
template <class Record>
std::vector<Record> listOr(const json& object, std::string_view key,
                           Record (*from)(const json&)) {
    const json* value = member(object, key);
    return value == nullptr ? std::vector<Record>{} : decodedList(*value, from);
}

std::optional<VaultSyncServedHead> servedHead(const json* value) {
    // Absent and null both mean that there is no head. A head that is there but can't be read is
    // refused instead, so a damaged answer is not mistaken for a vault without one.
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return decoded(*value, servedHeadFrom);
}

// The wire ids of "missing" or "deferred": a list of wire ids when the member is one;
// an element that is not a text counts as an empty one.
std::vector<std::string> wireIDList(const json& object, std::string_view key) {
    const json* value = member(object, key);
    std::vector<std::string> ids;
    // Only the list itself is read leniently. Once it is an array, one bad element refuses the
    // whole answer, so the ids returned have all passed isWireID.
    if (value == nullptr || !value->is_array()) {
        return ids;
    }
    for (const auto& element : *value) {
        std::string id = element.is_string() ? element.get<std::string>() : std::string();
        if (!vault_sync_text::isWireID(id)) {
            refuse(wireIDReason);
        }
        ids.push_back(std::move(id));
    }
    return ids;
}

// --- Request parts ------------------------------------------------------------------------

// Compact, sorted, "/" unescaped. A value that is not an object is refused; the writer's
// own failure (text that is not UTF-8) passes through.
Bytes jsonBody(const json& body) {
    // nlohmann makes a braced list an object only when each element is a pair starting with a
    // text; otherwise it silently becomes an array. This check stops a body built wrongly in that
    // way before it is sent.
    if (!body.is_object()) {
        refuse("a request body is not JSON");
    }
    return platform::toBytes(platform::jsonCompactSorted(body));
}

URLQueryItem counterItem(std::string name, std::int64_t value) {
    // The range is checked before the number becomes query text, so a bad counter fails on this
    // side and no request goes out.
    if (!vault_sync_text::isQueryCounter(value)) {
        refuse(counterReason);
    }
    return {std::move(name), std::to_string(value)};
}

// Besides checking an id, this guards the blob routes, where the id becomes part of the path and
// vaultPath appends it without escaping. Call it before the route is built.
void requireRelayWireID(const std::string& wireID) {
    if (!vault_sync_text::isWireID(wireID)) {
        refuse(wireIDReason);
    }
}

std::string canonicalDeviceID(const std::string& text) {
    const auto parsed = UUID::parse(text);
    if (!parsed) {
        refuse("a device id is not a UUID");
    }
    // Parsing and writing the id again gives one spelling: an id passed in upper case is sent in
    // lower case, so the text in a query or body doesn't depend on how the caller wrote it.
    return parsed->lowercased();
}

VaultSyncRefusal mapped(const AccountClientError& error) {
    using Client = AccountClientError::Case;
    // Sorts the account client's failures by what a vault caller can act on: the session, the
    // connection, or anything else. Cancellation is counted with the connection, so a caller can't
    // tell a cancelled request from an unreachable relay by this refusal.
    switch (error.errorCase()) {
        case Client::accountNotLinked:
        case Client::authorizationExpired:
        case Client::authorizationRevoked:
            return VaultSyncRefusal::of(Case::sessionRejected);
        case Client::serviceUnavailable:
        case Client::networkUnavailable:
        case Client::cancelled:
            return VaultSyncRefusal::of(Case::transportUnavailable);
        default:
            return VaultSyncRefusal::malformedAnswer("a vault route could not be addressed");
    }
}

}  // namespace vault_sync_relay_detail


// --- Readers ----------------------------------------------------------------------------

std::vector<VaultSyncServedRecord> DeviceAccountClient::servedRecords(const json* value) {
    using namespace vault_sync_relay_detail;
    // Only an absent member means no records. A null goes on to decodedList and is refused.
    if (value == nullptr) {
        return {};
    }
    auto records = decodedList(*value, servedRecordFrom);
    // A list exactly at the limit passes. The count is tested before the bytes are added up, so an
    // answer that breaks both limits is reported for its record count.
    if (static_cast<std::int64_t>(records.size()) > VaultSyncBounds::maximumRecordsPerTransfer) {
        throw VaultSyncRefusal::of(Case::transferRecordCountExceeded);
    }
    std::int64_t total = 0;
    for (const auto& record : records) {
        // The builtin returns true when the sum leaves 64 bits, for example 9223372036854775807 +
        // 1. Plain signed addition would be undefined there, and a wrapped negative total would
        // slip under the limit below.
        if (__builtin_add_overflow(total, record.byteLength, &total)) {
            throw VaultSyncRefusal::of(Case::transferByteCountExceeded);
        }
    }
    if (total > VaultSyncBounds::maximumTransferBytes) {
        throw VaultSyncRefusal::of(Case::transferByteCountExceeded);
    }
    return records;
}

VaultSyncVaultFacts DeviceAccountClient::vaultFacts(const json* value) {
    using namespace vault_sync_relay_detail;
    // Absent facts get a reason of their own, while null or incomplete facts are reported as an
    // unreadable field. The routes that call this treat the facts as required.
    if (value == nullptr) {
        refuse("an answer carried no vault facts");
    }
    return decoded(*value, vaultFactsFrom);
}

std::optional<VaultSyncChainPage::Coordinates> DeviceAccountClient::coordinates(const json* value) {
    using namespace vault_sync_relay_detail;
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return decoded(*value, coordinatesFrom);
}

std::string DeviceAccountClient::crossCheckedServedDigest(
    const json& answer, const std::vector<VaultSyncServedRecord>& records) {
    using namespace vault_sync_relay_detail;
    // The digest is computed from the decoded records and compared as exact text with the one the
    // relay states. A served page without a stated digest is refused too, even when it carries no
    // records. After the comparison both texts are equal, so either could be returned.
    const std::string computed = VaultSyncServedBytes::digest(records);
    const auto stated = textOf(answer, "servedBytesDigest");
    if (!stated) {
        refuse("a serve carried no served-bytes digest");
    }
    if (*stated != computed) {
        refuse("a serve's served-bytes digest is not the digest of what it served");
    }
    return computed;
}

// Returns a reference to its own argument so that it can be used inline, as walkHeads does. Don't
// keep the result of a call made with a temporary.
const std::string& DeviceAccountClient::vaultDigest(const std::string& text) {
    using namespace vault_sync_relay_detail;
    if (!vault_sync_text::isDigest(text)) {
        refuse("a digest is not 64 lowercase hex digits");
    }
    return text;
}

std::string DeviceAccountClient::vaultPath(const UUID& vaultID, std::string_view suffix) {
    using namespace vault_sync_relay_detail;
    // The suffix goes in as it is, without escaping. It must be a fixed route name or contain only
    // a wire id that requireRelayWireID has already accepted.
    std::string path = "/api/vaults/" + vaultID.lowercased() + "/";
    path += suffix;
    return path;
}

// --- The frame ----------------------------------------------------------------------------

AccountHTTPResponse DeviceAccountClient::relayExchange(const RelayRoute& route) {
    using namespace vault_sync_relay_detail;
    const std::string path = vaultPath(route.vaultID, route.suffix);
    AccountHTTPResponse reply;
    try {
        // Checked before the session is read and a proof is made, so a cancelled task does neither
        // and sends nothing.
        if (platform::CancellationToken::currentIsCancelled()) {
            throw AccountClientError::cancelled();
        }
        requireSupportedOrigin();
        const SessionCredential session = requireSession();
        AccountHTTPRequest request;
        // The URL must be complete, query included, before dpop below is given it together with
        // the method and the token. Changing any of the three afterwards would leave the proof
        // made for a different request.
        request.url = queriedEndpoint(path, route.query);
        request.method = route.method;
        request.timeout = relayTimeout;
        request.maximumReplyBytes = static_cast<std::size_t>(VaultSyncBounds::maximumAnswerBytes);
        SecretText authorization("Device ");
        authorization.append(session.token.view());
        // A fresh proof for every request, every page of a push included.
        const SecretText proof = dpop(request.url, route.method, session.token.view());
        // placed gathers the outcome of each header. Once one fails, && skips the rest and the
        // request is dropped further down, so nothing is sent with only part of its headers.
        bool placed = request.headers.set("Authorization", authorization.view()) &&
                      request.headers.set("DPoP", proof.view());
        if (route.body) {
            placed = placed && request.headers.set("Content-Type", route.contentType);
            // The body is copied rather than moved because the route is const and stays the
            // caller's.
            request.body = platform::SecureBytes(*route.body);
        }
        // This error is caught just below and, since mapped has no case of its own for it, leaves
        // as "a vault route could not be addressed".
        if (!placed) {
            throw AccountClientError::invalidResponse();
        }
        reply = transport_->send(request);
        // Runs for each reply before its status is examined, so an authentication failure is
        // handled ahead of the vault's own error codes.
        handleAuthenticationFailure(reply);
        if (reply.statusCode < 100 || reply.statusCode > 599) {
            throw map(reply);
        }
    } catch (const AccountClientError& error) {
        // Only these two kinds of failure are translated. Anything else thrown in the block, such
        // as a failed allocation, passes through as it is.
        throw mapped(error);
    } catch (const platform::CancellationError&) {
        throw VaultSyncRefusal::of(Case::transportUnavailable);
    }
    // Before the status: an error answer is held to the cap too.
    if (reply.body.size() > static_cast<std::size_t>(VaultSyncBounds::maximumAnswerBytes)) {
        refuse("an answer was over this transport's cap");
    }
    // Callers get a reply only when its status is one the route lists as success; any other status
    // is thrown. Routes that ignore the reply, such as deleteBlob, can therefore take a normal
    // return as success.
    if (!route.success.contains(reply.statusCode)) {
        throw vaultRefusal(reply, route.vaultID, route.mayRefetchHead);
    }
    return reply;
}

accountjson::ScrubbedJSON DeviceAccountClient::relayObject(const RelayRoute& route) {
    using namespace vault_sync_relay_detail;
    const AccountHTTPResponse reply = relayExchange(route);
    auto parsed = accountjson::parse(reply.bodyBytes());
    // Text that is not JSON and JSON that is not an object are refused alike, so the routes can
    // look up members in the result without testing its type again.
    if (!parsed || !(*parsed)->is_object()) {
        refuse(notAnObject);
    }
    // Moved out so the parsed tree is not copied. Routes keep the result in a local variable
    // because the pointers that member returns reach into it.
    return std::move(*parsed);
}

VaultSyncRefusal DeviceAccountClient::vaultRefusal(const AccountHTTPResponse& reply,
                                                   const UUID& vaultID, bool mayRefetchHead) {
    using namespace vault_sync_relay_detail;
    // Builds the refusal for the caller to throw. A body that doesn't parse, or has no "error"
    // text, still gives a refusal, one that carries only the status.
    const auto parsed = accountjson::parse(reply.bodyBytes());
    const auto code = parsed ? textOf(**parsed, "error") : std::nullopt;
    if (!code) {
        return VaultSyncRefusal::unrecognized(reply.statusCode, std::nullopt);
    }
    if (*code == "head_chain_conflict" || *code == "head_not_successor") {
        std::optional<VaultSyncServedHead> current;
        if (mayRefetchHead) {
            // The head route itself never refetches, so this cannot recurse; whatever
            // goes wrong here leaves the refusal without a current head.
            try {
                current = fetchHead(vaultID).head;
            } catch (...) {
                current.reset();
            }
        }
        // The attached head comes from a second request, so it may be newer than the one that
        // caused the conflict. No head here can mean that the vault has none, that the fetch
        // failed, or that refetching was not allowed.
        return *code == "head_chain_conflict" ? VaultSyncRefusal::headChainConflict(current)
                                              : VaultSyncRefusal::headNotSuccessor(current);
    }
    // Exact codes are tried before the patterns below. If a code ending in "_too_large" has a
    // refusal of its own, it gets that one and not the general malformedRequest.
    if (auto named = VaultSyncRefusal::named(*code)) {
        return std::move(*named);
    }
    const std::string_view text = *code;
    // A code such as "widgets_too_many", if nothing above claimed it, becomes a malformedRequest
    // that keeps the code. One that fits no pattern becomes unrecognized and keeps both status and
    // code.
    if (text == "invalid_json" || text.starts_with("invalid_") || text.ends_with("_too_large") ||
        text.ends_with("_too_many")) {
        return VaultSyncRefusal::malformedRequest(*code);
    }
    return VaultSyncRefusal::unrecognized(reply.statusCode, *code);
}

// --- Heads ----------------------------------------------------------------------------------

VaultSyncPushOutcome DeviceAccountClient::pushHead(
    const UUID& vaultID, const VaultSyncServedHead& head,
    const std::vector<VaultSyncRecordEnvelope>& records,
    const std::vector<VaultSyncWrapEnvelope>& wraps) {
    using namespace vault_sync_relay_detail;
    // The plan splits records and wraps into pages, and each page is sent as its own request. If
    // page 2 fails, pages 0 and 1 have already been sent: nothing here takes them back, and the
    // caller gets the exception instead of the outcomes so far.
    const VaultSyncPushPlan plan(records, wraps);
    std::vector<VaultSyncPushPageOutcome> outcomes;
    std::set<std::int64_t> sent;
    std::optional<VaultSyncVaultFacts> facts;
    // Taken once before the loop, so every page of the push carries the same head.
    const json headFields = head.pushFields();
    for (const auto& page : plan.pages) {
        // Outcomes grow by one for each answered page, so their number is the index expected next:
        // 0, then 1, then 2. A gap or a repeat is refused before that page is sent.
        if (page.index != static_cast<std::int64_t>(outcomes.size()) ||
            page.index >= plan.count() || sent.contains(page.index)) {
            refuse("a push page sequence is out of order");
        }
        // Started as an explicit array so that a page with no records sends [] and not null, which
        // is what a default json value would be.
        json recordList = json::array();
        for (const auto& record : page.records) {
            recordList.push_back({{"wireId", record.wireId},
                                  {"recordKind", record.recordKind},
                                  {"keyGeneration", record.keyGeneration},
                                  {"revision", record.revision},
                                  {"ciphertext", record.ciphertext}});
        }
        json wrapList = json::array();
        for (const auto& wrap : page.wraps) {
            wrapList.push_back({{"recipientDeviceId", wrap.recipientDeviceId},
                                {"wrapId", wrap.wrapId},
                                {"recipientVkxThumbprint", wrap.recipientVkxThumbprint},
                                {"ciphertext", wrap.ciphertext},
                                {"statementSignature", wrap.statementSignature}});
        }
        RelayRoute route{vaultID, "head", "PUT"};
        route.body = jsonBody(
            {{"head", headFields}, {"records", std::move(recordList)}, {"wraps", std::move(wrapList)}});
        route.contentType = "application/json";
        sent.insert(page.index);
        const auto answer = relayObject(route);
        const json* transfer = member(*answer, "transfer");
        // empty is a named variable because counts only refers to what it is given. With neither
        // branch making a copy, the chosen object has to live until the outcome is built.
        const json empty = json::object();
        const json& counts = transfer != nullptr && transfer->is_object() ? *transfer : empty;
        // Counts the relay leaves out are filled from what this page sent. Bytes have no such
        // figure, so a byteCount of 0 can also mean that it was not stated.
        VaultSyncPushPageOutcome outcome{
            page.index,
            integerOr(counts, "recordCount", static_cast<std::int64_t>(page.records.size())),
            integerOr(counts, "byteCount", 0),
            integerOr(counts, "wrapCount", static_cast<std::int64_t>(page.wraps.size())),
            flagOr(*answer, "retried", false)};
        // Overwritten for each page, so the push returns the vault facts of the last answer. An
        // answer without facts ends the push even though its status was a success.
        facts = vaultFacts(member(*answer, "vault"));
        outcomes.push_back(outcome);
    }
    // Each completed pass of the loop sets the facts, so this is reached without them only when
    // the plan has no pages.
    if (!facts) {
        refuse("a push answered with no vault facts");
    }
    // Digest, generation and sequence are those of the head the caller passed in, not values read
    // back from the relay.
    return {head.digest, head.keyGeneration, head.headSeq, std::move(outcomes), *facts};
}

VaultSyncHeadFacts DeviceAccountClient::fetchHead(const UUID& vaultID) {
    using namespace vault_sync_relay_detail;
    RelayRoute route{vaultID, "head", "GET"};
    route.mayRefetchHead = false;
    const auto answer = relayObject(route);
    VaultSyncHeadFacts facts;
    // A missing head or missing acknowledgements are valid answers and read as none; the vault
    // facts are required. An exchangedAt of 0 means the relay gave no usable time.
    facts.head = servedHead(member(*answer, "head"));
    facts.acknowledgements = listOr(*answer, "acknowledgements", acknowledgementFrom);
    facts.vault = vaultFacts(member(*answer, "vault"));
    facts.exchangedAt = integerOr(*answer, "exchangedAt", 0);
    return facts;
}

VaultSyncChainPage DeviceAccountClient::walkHeads(const UUID& vaultID, const std::string& from) {
    using namespace vault_sync_relay_detail;
    RelayRoute route{vaultID, "heads", "GET"};
    // The digest is checked before anything is sent, and the item keeps its own copy of the text.
    route.query.push_back({"from", vaultDigest(from)});
    const auto answer = relayObject(route);
    VaultSyncChainPage page;
    const json* heads = member(*answer, "heads");
    // A "heads" that is missing or not a list gives an empty page, but one unreadable head inside
    // a list refuses the whole answer.
    if (heads != nullptr && heads->is_array()) {
        page.heads = decodedList(*heads, servedHeadFrom);
    }
    if (static_cast<std::int64_t>(page.heads.size()) > VaultSyncBounds::maximumHeadsPerPage) {
        refuse("a chain page carried more heads than the page bound");
    }
    // When the relay doesn't repeat the starting digest, the one asked for is used, so from has a
    // value either way.
    page.from = textOf(*answer, "from").value_or(from);
    page.truncated = flagOr(*answer, "truncated", false);
    page.gap = flagOr(*answer, "gap", false);
    page.gapAfterDigest = textOf(*answer, "gapAfterDigest");
    page.currentHead = coordinates(member(*answer, "currentHead"));
    return page;
}

// --- Records ---------------------------------------------------------------------------------

VaultSyncRecordPage DeviceAccountClient::pageRecords(const UUID& vaultID,
                                                     std::optional<std::int64_t> generation,
                                                     const std::optional<std::string>& after) {
    using namespace vault_sync_relay_detail;
    RelayRoute route{vaultID, "records", "GET"};
    if (generation) {
        route.query.push_back(counterItem("generation", *generation));
    }
    if (after) {
        // This cursor is normally the nextAfter of the previous page. That text is taken there
        // without a check of its form, so it is checked here, before it goes back to the relay.
        requireRelayWireID(*after);
        route.query.push_back({"after", *after});
    }
    const auto answer = relayObject(route);
    VaultSyncRecordPage page;
    page.records = servedRecords(member(*answer, "records"));
    // Falls back to the generation asked for, or to 0 when the caller named none and the relay
    // stated none.
    page.keyGeneration = integerOr(*answer, "keyGeneration", generation.value_or(0));
    page.servedRecordCount =
        integerOr(*answer, "servedRecordCount", static_cast<std::int64_t>(page.records.size()));
    page.servedByteCount = integerOr(*answer, "servedByteCount", 0);
    // Must follow the reading of the records, since the digest is taken over the decoded list.
    page.servedBytesDigest = crossCheckedServedDigest(*answer, page.records);
    // Defaults to false, so an answer that leaves the flag out is not taken for the last page.
    page.complete = flagOr(*answer, "complete", false);
    page.nextAfter = textOf(*answer, "nextAfter");
    page.vault = vaultFacts(member(*answer, "vault"));
    return page;
}

VaultSyncNamedRecords DeviceAccountClient::fetchRecords(const UUID& vaultID,
                                                        std::int64_t generation,
                                                        const std::vector<std::string>& wireIDs) {
    using namespace vault_sync_relay_detail;
    // An empty selector is refused rather than sent, so a caller with nothing to fetch must not
    // call this. The upper limit is the one servedRecords applies to the answer.
    if (wireIDs.empty() ||
        static_cast<std::int64_t>(wireIDs.size()) > VaultSyncBounds::maximumRecordsPerTransfer) {
        refuse("a named-record selector is empty or over bound 1");
    }
    for (const auto& wireID : wireIDs) {
        requireRelayWireID(wireID);
    }
    RelayRoute route{vaultID, "records/by-wire-id", "POST"};
    route.body = jsonBody({{"keyGeneration", generation}, {"wireIds", wireIDs}});
    route.contentType = "application/json";
    const auto answer = relayObject(route);
    VaultSyncNamedRecords named;
    named.records = servedRecords(member(*answer, "records"));
    named.missing = wireIDList(*answer, "missing");
    named.deferred = wireIDList(*answer, "deferred");
    // The set is for lookup only: an id the caller lists twice is held once here but is still sent
    // twice in the body above.
    const std::set<std::string, std::less<>> asked(wireIDs.begin(), wireIDs.end());
    const auto refuseUnasked = [&](const std::string& id) {
        if (!asked.contains(id)) {
            refuse("a named-record answer carried a wireID this Mac did not ask for");
        }
    };
    // All three lists are checked against the request, so a caller can match each returned id to
    // one it asked for. One foreign id refuses the whole answer.
    for (const auto& record : named.records) {
        refuseUnasked(record.wireId);
    }
    for (const auto& id : named.missing) {
        refuseUnasked(id);
    }
    for (const auto& id : named.deferred) {
        refuseUnasked(id);
    }
    named.keyGeneration = integerOr(*answer, "keyGeneration", generation);
    named.servedRecordCount =
        integerOr(*answer, "servedRecordCount", static_cast<std::int64_t>(named.records.size()));
    named.servedByteCount = integerOr(*answer, "servedByteCount", 0);
    named.servedBytesDigest = crossCheckedServedDigest(*answer, named.records);
    return named;
}

// --- Wraps ------------------------------------------------------------------------------------

std::vector<VaultSyncServedWrap> DeviceAccountClient::fetchWraps(
    const UUID& vaultID, const std::optional<std::string>& recipientDeviceID,
    std::optional<std::int64_t> generation) {
    using namespace vault_sync_relay_detail;
    RelayRoute route{vaultID, "wraps", "GET"};
    if (recipientDeviceID) {
        // Without a recipient or a generation the matching query item is left out altogether, and
        // the request carries no filter of that kind.
        route.query.push_back({"recipientDeviceId", canonicalDeviceID(*recipientDeviceID)});
    }
    if (generation) {
        route.query.push_back(counterItem("generation", *generation));
    }
    const auto answer = relayObject(route);
    return listOr(*answer, "wraps", servedWrapFrom);
}

std::int64_t DeviceAccountClient::putWraps(const UUID& vaultID, std::int64_t generation,
                                           const std::vector<VaultSyncWrapEnvelope>& wraps) {
    using namespace vault_sync_relay_detail;
    // With nothing to store, no request is made, so 0 here says nothing about whether the session
    // or the relay works.
    if (wraps.empty()) {
        return 0;
    }
    json list = json::array();
    for (const auto& wrap : wraps) {
        list.push_back({{"recipientDeviceId", wrap.recipientDeviceId},
                        {"wrapId", wrap.wrapId},
                        {"recipientVkxThumbprint", wrap.recipientVkxThumbprint},
                        {"ciphertext", wrap.ciphertext},
                        {"statementSignature", wrap.statementSignature}});
    }
    RelayRoute route{vaultID, "wraps", "PUT"};
    // The generation is stated once for the whole list, because the wraps carry none of their own.
    // Wraps of two generations need two calls.
    route.body = jsonBody({{"keyGeneration", generation}, {"wraps", std::move(list)}});
    route.contentType = "application/json";
    const auto answer = relayObject(route);
    // 0 can mean that nothing was stored or that the answer gave no usable count; a refused
    // request throws instead.
    return integerOr(*answer, "stored", 0);
}

std::int64_t DeviceAccountClient::deleteWraps(const UUID& vaultID,
                                              const std::string& recipientDeviceID,
                                              std::optional<std::int64_t> generation) {
    using namespace vault_sync_relay_detail;
    // The double braces matter: a single pair in one set of braces would become a two-element
    // array, which jsonBody refuses.
    json body = {{"recipientDeviceId", canonicalDeviceID(recipientDeviceID)}};
    // Without a generation the key is left out rather than sent as null, so the request names the
    // recipient alone.
    if (generation) {
        body["keyGeneration"] = *generation;
    }
    RelayRoute route{vaultID, "wraps", "DELETE"};
    route.body = jsonBody(body);
    route.contentType = "application/json";
    const auto answer = relayObject(route);
    return integerOr(*answer, "deleted", 0);
}

// --- Acknowledgements --------------------------------------------------------------------------

std::vector<VaultSyncAcknowledgement> DeviceAccountClient::fetchAcks(const UUID& vaultID) {
    using namespace vault_sync_relay_detail;
    const auto answer = relayObject(RelayRoute(vaultID, "acks", "GET"));
    // An answer without the member reads as no acknowledgements, but one unreadable entry refuses
    // them all.
    return listOr(*answer, "acknowledgements", acknowledgementFrom);
}

void DeviceAccountClient::putAck(const UUID& vaultID, const VaultHeadAck& ack,
                                 ByteView signature) {
    using namespace vault_sync_relay_detail;
    // Called only for its check; the returned reference is not needed. A badly formed digest
    // throws before a request is built.
    vaultDigest(ack.ackedHeadDigest);
    RelayRoute route{vaultID, "acks", "PUT"};
    // The signature arrives ready made from the caller and travels as base64url text, since JSON
    // can't carry raw bytes.
    route.body = jsonBody({{"ackedKeyGeneration", ack.ackedKeyGeneration},
                           {"ackedHeadSeq", ack.ackedHeadSeq},
                           {"ackedHeadDigest", ack.ackedHeadDigest},
                           {"ackedAt", ack.ackedAt},
                           {"signature", vault_sync_text::base64URL(signature)}});
    route.contentType = "application/json";
    // The answer's body is not read; it is held to the cap all the same.
    relayExchange(route);
}

// --- Blobs ---------------------------------------------------------------------------------------

std::int64_t DeviceAccountClient::putBlob(const UUID& vaultID, const std::string& wireID,
                                          std::int64_t generation, ByteView bytes) {
    using namespace vault_sync_relay_detail;
    // Empty bytes and bytes over the ceiling both give recordTooLarge, and nothing is sent. A blob
    // of exactly the ceiling passes.
    if (bytes.empty() ||
        static_cast<std::int64_t>(bytes.size()) > VaultSyncBounds::maximumSealedRecordBytes) {
        throw VaultSyncRefusal::of(Case::recordTooLarge);
    }
    requireRelayWireID(wireID);
    RelayRoute route{vaultID, "blobs/" + wireID, "PUT"};
    route.query.push_back(counterItem("generation", generation));
    route.body = Bytes(bytes.begin(), bytes.end());
    route.contentType = "application/octet-stream";
    const auto answer = relayObject(route);
    // If the relay doesn't state a length, the number of bytes sent is returned, so the result is
    // not proof of what the relay stored.
    return integerOr(*answer, "byteLength", static_cast<std::int64_t>(bytes.size()));
}

Bytes DeviceAccountClient::fetchBlob(const UUID& vaultID, const std::string& wireID,
                                     std::int64_t generation) {
    using namespace vault_sync_relay_detail;
    requireRelayWireID(wireID);
    RelayRoute route{vaultID, "blobs/" + wireID, "GET"};
    route.query.push_back(counterItem("generation", generation));
    // Uses relayExchange directly because a successful answer is the raw sealed bytes, which
    // relayObject would refuse as not JSON.
    const AccountHTTPResponse reply = relayExchange(route);
    const ByteView body = reply.bodyBytes();
    if (body.empty() ||
        static_cast<std::int64_t>(body.size()) > VaultSyncBounds::maximumSealedRecordBytes) {
        refuse("a served blob is empty or over the sealed-record ceiling");
    }
    // body is only a view into reply, so the bytes are copied out before reply is destroyed on
    // return.
    return Bytes(body.begin(), body.end());
}

void DeviceAccountClient::deleteBlob(const UUID& vaultID, const std::string& wireID,
                                     std::int64_t generation) {
    using namespace vault_sync_relay_detail;
    // The id must pass before it is joined into the path on the next line.
    requireRelayWireID(wireID);
    RelayRoute route{vaultID, "blobs/" + wireID, "DELETE"};
    route.query.push_back(counterItem("generation", generation));
    relayExchange(route);
}

// --- Recovery envelope ------------------------------------------------------------------------------

void DeviceAccountClient::putRecoveryEnvelope(const UUID& vaultID, std::int64_t generation,
                                              ByteView envelope) {
    using namespace vault_sync_relay_detail;
    RelayRoute route{vaultID, "recovery-envelope", "PUT"};
    // The envelope bytes are sent as base64url text inside the JSON, unlike a blob, which goes out
    // raw.
    route.body = jsonBody(
        {{"envelope", vault_sync_text::base64URL(envelope)}, {"keyGeneration", generation}});
    route.contentType = "application/json";
    relayExchange(route);
}

VaultSyncRecoveryEnvelope DeviceAccountClient::fetchRecoveryEnvelope(
    const UUID& vaultID, std::optional<std::int64_t> generation) {
    using namespace vault_sync_relay_detail;
    RelayRoute route{vaultID, "recovery-envelope", "GET"};
    if (generation) {
        route.query.push_back(counterItem("generation", *generation));
    }
    // Parses the reply itself instead of using relayObject, so that text that isn't JSON, JSON
    // that isn't an object and a missing field all end in the one envelope reason below.
    const AccountHTTPResponse reply = relayExchange(route);
    const auto parsed = accountjson::parse(reply.bodyBytes());
    if (parsed) {
        // Catches Unreadable directly, because decoded would turn it into the general
        // unreadable-field reason. The empty handler falls through to the refusal at the end.
        try {
            return recoveryEnvelopeFrom(**parsed);
        } catch (const Unreadable&) {
        }
    }
    refuse("a recovery envelope answer is not the envelope shape");
}

std::int64_t DeviceAccountClient::deleteRecoveryEnvelope(const UUID& vaultID) {
    using namespace vault_sync_relay_detail;
    const auto answer = relayObject(RelayRoute(vaultID, "recovery-envelope", "DELETE"));
    // A missing count reads as 0, so 0 doesn't prove that there was no envelope to delete.
    return integerOr(*answer, "deleted", 0);
}

}  // namespace quorvane
