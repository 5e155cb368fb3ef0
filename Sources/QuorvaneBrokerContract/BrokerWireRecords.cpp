/*
 * Converts the records that cross the broker connection to JSON and back. Most readers go through
 * ObjectFields, fail on the first field that is missing or of the wrong shape, and wrap nested
 * reads in recordjson::within; the request records also offer key sets in the shape
 * BrokerWire::checkFields takes. An approval holds at most one disclosure, and a runtime injection
 * is refused both when the record is made and when it is written. Client authentication takes
 * another path: its credential is lifted out of the raw bytes and overwritten before the JSON
 * parser sees them.
 */
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using nlohmann::json;
using recordjson::ObjectFields;

// --- Approval ---------------------------------------------------------------------------------

// The wire key of each disclosure the details can carry.
constexpr const char* grantKey = "grant";
// The writer and the reader share these names. fromJSON ignores keys it does not know, so changing
// one would make a peer with the old name read the approval without its disclosure instead of
// failing.
constexpr const char* creationKey = "providerResourceCreation";
constexpr const char* revocationKey = "providerResourceRevocation";
constexpr const char* resourceOperationKey = "resourceOperation";
constexpr const char* deliveryKey = "credentialDelivery";
constexpr const char* verificationKey = "deployedVerification";

// Visitor for the disclosure variant: each overload adds one key to the object it refers to, and
// monostate adds none, so an approval without a disclosure has no trace of one. There is no
// catch-all overload, so a new alternative has to be given its own before the visit compiles.
struct DisclosureWriter {
    json& object;
    void operator()(std::monostate) const {}
    void operator()(const GrantDisclosure& value) const { object[grantKey] = value.toJSON(); }
    void operator()(const ProviderResourceCreationDisclosure& value) const {
        object[creationKey] = value.toJSON();
    }
    void operator()(const ProviderResourceRevocationDisclosure& value) const {
        object[revocationKey] = value.toJSON();
    }
    void operator()(const ResourceOperationDisclosure& value) const {
        object[resourceOperationKey] = value.toJSON();
    }
    void operator()(const CredentialDeliveryDisclosure& value) const {
        object[deliveryKey] = value.toJSON();
    }
    void operator()(const DeployedVerificationDisclosure& value) const {
        object[verificationKey] = value.toJSON();
    }
    // Refused when the record is made; a block the wire cannot carry is never left out.
    void operator()(const RuntimeInjectionDisclosure&) const {
        throw QuorvaneError::unsupported(std::string(ApprovalWire::runtimeInjectionRefusal));
    }
};

// Reads one possible disclosure. When the key is absent, both `disclosure` and `count` stay as
// they are; when it is present, the value replaces whatever an earlier call stored and `count`
// goes up by one. The caller judges the count once all kinds have been tried.
template <typename Disclosure>
void readDisclosure(const ObjectFields& fields, const char* key,
                    ApprovalDetails::Disclosure& disclosure, int& count) {
    const json* value = fields.find(key);
    if (value == nullptr) {
        return;
    }
    disclosure = recordjson::within(key, [&] { return Disclosure::fromJSON(*value); });
    ++count;
}

// A required key is entered in both sets, because checkFields tests `allowed` first and would
// refuse it otherwise. keysOf({"a"}, {"b"}) gives required {a} and allowed {a, b}.
BrokerWireKeys keysOf(std::initializer_list<const char*> required,
                      std::initializer_list<const char*> optional) {
    BrokerWireKeys keys;
    for (const char* key : required) {
        keys.required.insert(key);
        keys.allowed.insert(key);
    }
    for (const char* key : optional) {
        keys.allowed.insert(key);
    }
    return keys;
}

// --- Client authentication --------------------------------------------------------------------

constexpr std::string_view credentialNeedle = "\"credential\"";
// One ASCII byte that needs no escape inside a JSON string, so a value overwritten byte for byte
// still parses, as a string of the same length.
constexpr std::uint8_t redactionByte = '#';

// The one answer to every way a credential can be wrong; it repeats nothing of the value and does
// not say which test failed.
[[noreturn]] void unreadableCredential() {
    recordjson::fail("The key \"credential\" must hold a client credential.");
}

}  // namespace

// --- ApprovalWire -------------------------------------------------------------------------------

ApprovalWire::ApprovalWire(const ApprovalDetails& details)
    : project_(details.project),
      environment_(details.environment),
      provider_(details.provider),
      connection_(details.connection),
      operation_(details.operation),
      reason_(details.reason),
      client_(details.client),
      credential_(details.credential),
      disclosure_(details.disclosure) {
    // Checked here so that an unsupported approval fails before anything is written. fromJSON has
    // no key for such a block either, which leaves the throw in DisclosureWriter as a second
    // guard.
    if (details.runtimeInjection() != nullptr) {
        throw QuorvaneError::unsupported(std::string(runtimeInjectionRefusal));
    }
}

ApprovalDetails ApprovalWire::details() const {
    ApprovalDetails details;
    details.project = project_;
    details.environment = environment_;
    details.provider = provider_;
    details.connection = connection_;
    details.operation = operation_;
    details.reason = reason_;
    // A document without "client" reads as a caller that presented no identity, so whoever shows
    // the approval still gets a ClientIdentity to show.
    details.client = client_.value_or(ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    details.credential = credential_;
    details.disclosure = disclosure_;
    return details;
}

json ApprovalWire::toJSON() const {
    json object = {{"project", project_},     {"environment", environment_},
                   {"provider", provider_},   {"connection", connection_},
                   {"operation", operation_}, {"reason", reason_}};
    if (client_) {
        object["client"] = client_->toJSON();
    }
    // The wire key differs from the member's name; fromJSON looks for "credentialEvidence" as
    // well, so the two must change together.
    if (credential_) {
        object["credentialEvidence"] = credential_->toJSON();
    }
    // The writer holds a reference to `object` and fills it in place, so the visit has to come
    // before the return.
    std::visit(DisclosureWriter{object}, disclosure_);
    return object;
}

ApprovalWire ApprovalWire::fromJSON(const json& object) {
    ObjectFields fields(object, "An approval");
    ApprovalWire wire;
    wire.project_ = fields.text("project");
    wire.environment_ = fields.text("environment");
    wire.provider_ = fields.text("provider");
    wire.connection_ = fields.text("connection");
    wire.operation_ = fields.text("operation");
    wire.reason_ = fields.text("reason");
    if (const json* client = fields.find("client")) {
        wire.client_ =
            recordjson::within("client", [&] { return ClientIdentity::fromJSON(*client); });
    }
    if (const json* credential = fields.find("credentialEvidence")) {
        wire.credential_ = recordjson::within(
            "credentialEvidence", [&] { return ApprovalCredential::fromJSON(*credential); });
    }
    // Shared by the six reads below. Each read overwrites the last, so a document with both
    // "grant" and "credentialDelivery" would end up showing only the delivery; the count reaches 2
    // and the whole approval is refused instead.
    int count = 0;
    readDisclosure<GrantDisclosure>(fields, grantKey, wire.disclosure_, count);
    readDisclosure<ResourceOperationDisclosure>(fields, resourceOperationKey, wire.disclosure_,
                                                count);
    readDisclosure<CredentialDeliveryDisclosure>(fields, deliveryKey, wire.disclosure_, count);
    readDisclosure<DeployedVerificationDisclosure>(fields, verificationKey, wire.disclosure_,
                                                   count);
    readDisclosure<ProviderResourceCreationDisclosure>(fields, creationKey, wire.disclosure_,
                                                       count);
    readDisclosure<ProviderResourceRevocationDisclosure>(fields, revocationKey, wire.disclosure_,
                                                         count);
    if (count > 1) {
        recordjson::fail("An approval carries at most one disclosure.");
    }
    return wire;
}

// --- OwnerAuthenticationWire
// ----------------------------------------------------------------------

json OwnerAuthenticationWire::toJSON() const {
    json object{{"reason", reason}};
    // Left out rather than written as null when there is no action; the reader takes it as
    // optional text.
    if (action) {
        object["action"] = *action;
    }
    return object;
}

OwnerAuthenticationWire OwnerAuthenticationWire::fromJSON(const json& object) {
    ObjectFields fields(object, "An owner authentication");
    return OwnerAuthenticationWire{fields.text("reason"), fields.optionalText("action")};
}

// The table is indexed by the enumerator's value, so its order must follow the declaration of
// OwnerPrompt::Outcome and a new outcome needs a word of its own here. It is static because a
// reference into it is returned. Four outcomes share "cancelled", so the word alone does not tell
// a refusal from a prompt that timed out; outcomeDocument adds what is missing.
const std::string& OwnerAuthenticationWire::outcomeWord(
    platform::OwnerPrompt::Outcome outcome) noexcept {
    // A caller that left is the service's own reading of a call that ended; no prompt answers
    // with it, and one that did would be no passphrase. A prompt that gave way and ran out of
    // time waiting for its turn again answers as one nobody answered.
    static const std::array<std::string, 6> words = {"entered", "cancelled", "unavailable",
                                                     "cancelled", "cancelled", "cancelled"};
    return words[static_cast<std::size_t>(outcome)];
}

namespace {

constexpr std::string_view timedOutField = "timedOut";
// Far more than {"timedOut":true} with any spacing: anything longer is not read at all.
constexpr std::size_t longestOutcomeDocument = 64;

}  // namespace

std::string UnansweredPromptWire::document() {
    return json{{std::string(timedOutField), true}}.dump();
}

// Answers false for whatever is not a clear yes: no document, one over 64 bytes, text that is not
// JSON, a top level that is not an object, or a flag that is missing or false. The written form,
// {"timedOut":true}, is 17 bytes long.
bool UnansweredPromptWire::says(std::optional<std::string_view> document) noexcept {
    if (!document || document->size() > longestOutcomeDocument) {
        return false;
    }
    try {
        // With exceptions switched off, bad text gives a discarded value, for which is_object() is
        // false. The catch below is still needed, since an allocation can throw and this function
        // is noexcept.
        const json told = json::parse(*document, nullptr, false);
        if (told.is_object()) {
            const auto flag = told.find(timedOutField);
            // Only the JSON boolean true counts: 1 and "true" both give false.
            return flag != told.end() && flag->is_boolean() && flag->get<bool>();
        }
    } catch (...) {
    }
    return false;
}

std::optional<std::string> OwnerAuthenticationWire::outcomeDocument(
    platform::OwnerPrompt::Outcome outcome) {
    // Both time-outs travel under the word "cancelled", and this document is what sets them apart
    // from an owner who cancelled. The other outcomes are sent without one.
    if (outcome != platform::OwnerPrompt::Outcome::timedOut &&
        outcome != platform::OwnerPrompt::Outcome::timedOutAfterGivingWay) {
        return std::nullopt;
    }
    return UnansweredPromptWire::document();
}

std::optional<platform::OwnerPrompt::Outcome> OwnerAuthenticationWire::outcomeOf(
    std::string_view word, std::optional<std::string_view> document) noexcept {
    using Outcome = platform::OwnerPrompt::Outcome;
    const auto outcome = outcomeFromWord(word);
    // The document is consulted only for "cancelled", so an "entered" stays entered whatever comes
    // with it. The two time-outs merge on the way: timedOutAfterGivingWay leaves as "cancelled"
    // with the document and arrives as timedOut.
    if (outcome == Outcome::cancelled && UnansweredPromptWire::says(document)) {
        return Outcome::timedOut;
    }
    return outcome;
}

std::optional<platform::OwnerPrompt::Outcome> OwnerAuthenticationWire::outcomeFromWord(
    std::string_view word) noexcept {
    using Outcome = platform::OwnerPrompt::Outcome;
    // Only the three outcomes with distinct words are tried, through the same table that writes
    // them, so "cancelled" reads as cancelled and an unknown word as no outcome.
    for (Outcome outcome : {Outcome::entered, Outcome::cancelled, Outcome::unavailable}) {
        if (outcomeWord(outcome) == word) {
            return outcome;
        }
    }
    return std::nullopt;
}

// --- ApprovalNoticeWire ---------------------------------------------------------------------------

json ApprovalNoticeWire::toJSON() const {
    return json{{"approval", approval.toJSON()}, {"sentence", sentence}};
}

ApprovalNoticeWire ApprovalNoticeWire::fromJSON(const json& object) {
    ObjectFields fields(object, "A notice of an approved request");
    // Looked up with find so that a missing approval gets a sentence of its own. The nested read
    // is ApprovalWire's, so the limit of one disclosure holds inside a notice too.
    const json* approval = fields.find("approval");
    if (approval == nullptr) {
        recordjson::fail("A notice of an approved request must name the approval.");
    }
    return ApprovalNoticeWire{
        recordjson::within("approval", [&] { return ApprovalWire::fromJSON(*approval); }),
        fields.text("sentence")};
}

// --- ClientAuthenticationWire -------------------------------------------------------------------

SecretText ClientAuthenticationWire::encode() const {
    // No credential is written as an empty object, which decode reads back as no credential.
    if (!credential) {
        return SecretText("{}");
    }
    // A well-formed credential is "kqc1_" and base64url: nothing in it needs escaping.
    SecretText text;
    // The 5 is the punctuation around key and value: one byte for the brace, two for the colon and
    // quote, two for the closing quote and brace. A 40-byte credential needs 12 + 40 + 5 = 57
    // bytes. With the exact size reserved, the text need not grow while the secret is being
    // appended.
    text.reserve(credentialNeedle.size() + credential->text().size() + 5);
    text.append("{")
        .append(credentialNeedle)
        .append(":\"")
        .append(credential->text())
        .append("\"}");
    return text;
}

// Works in three steps: copy the bytes, lift the credential out and overwrite it in the copy, then
// parse the copy to confirm that what was lifted is the top-level "credential" member. The checks
// after the parse are essential, because the search before it knows nothing of JSON structure.
ClientAuthenticationWire ClientAuthenticationWire::decode(platform::ByteView text) {
    if (text.empty()) {
        throw QuorvaneError::invalidInput(std::string(BrokerWire::emptyReplyMessage));
    }
    if (text.size() > BrokerWire::maximumPayloadBytes) {
        throw QuorvaneError::invalidInput(std::string(BrokerWire::payloadTooLargeMessage));
    }
    // The input is a read-only view, and the overwriting below needs bytes of its own.
    SecretScratch working(text.size());
    std::memcpy(working.data(), text.data(), text.size());

    ClientAuthenticationWire wire;
    std::size_t liftedBytes = 0;
    const auto found =
        TokenExchangeReader::occurrences(platform::asBytes(credentialNeedle), working.view());
    // The search counts the quoted name wherever it stands, as a key, a nested key or a value.
    // {"a":"credential","credential":"..."} therefore has two matches and is refused although it
    // is valid JSON: with two, the search could not tell which one to lift.
    if (found.size() > 1) {
        unreadableCredential();
    }
    if (found.size() == 1) {
        // Reading starts just past the key's closing quote. If no string value is found there,
        // nothing is lifted and the checks after the parse decide.
        if (auto span = TokenExchangeReader::stringValueAfter(
                working.view(), found.front() + credentialNeedle.size())) {
            auto value = working.view().subspan(span->start, span->end - span->start);
            wire.credential = ClientCredential::from(
                std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
            if (!wire.credential) {
                unreadableCredential();
            }
            // `value` is a view into the scratch, so the credential has to be made from it before
            // the fill. The fill replaces byte for byte: a 40-byte credential leaves 40 '#' and
            // the JSON around it unmoved.
            liftedBytes = value.size();
            std::fill(working.data() + span->start, working.data() + span->end, redactionByte);
        }
    }

    const auto redacted = working.view();
    // After a lift the parser meets only '#' where the credential stood, so the tree it builds
    // holds no copy of it.
    auto parsed = platform::parseJSON(
        std::string_view(reinterpret_cast<const char*>(redacted.data()), redacted.size()));
    if (!parsed) {
        throw DecodingError(std::string(BrokerWire::notJSONDetail));
    }
    ObjectFields fields(*parsed, "A client authentication");
    // {} ends in the branch below with no credential, which is a valid answer and not an error.
    const json* member = fields.find("credential");
    if (member == nullptr) {
        // A lifted value that is not the top-level member's was nested somewhere else.
        if (wire.credential) {
            unreadableCredential();
        }
        return wire;
    }
    if (!wire.credential || !member->is_string() ||
        member->get_ref<const std::string&>() != std::string(liftedBytes, '#')) {
        unreadableCredential();
    }
    return wire;
}

// --- RecoveryWire -------------------------------------------------------------------------------

RecoveryWire::RecoveryWire(const ReceiptRecovery& recovery)
    : records_(recovery.records),
      quarantinedTailBytes_(recovery.quarantinedTailBytes),
      malformedLines_(recovery.malformedLines),
      pendingClosedAsUnknown_(static_cast<std::int64_t>(recovery.pendingClosedAsUnknown.size())) {}

// Only the number of pending entries closed as unknown crosses the wire, not the entries. With
// three of them the document says 3, yet the list in the result is empty; whoever needs the number
// must take it from this record.
ReceiptRecovery RecoveryWire::recovery() const {
    ReceiptRecovery recovery;
    recovery.records = records_;
    recovery.quarantinedTailBytes = quarantinedTailBytes_;
    recovery.malformedLines = malformedLines_;
    return recovery;
}

json RecoveryWire::toJSON() const {
    return json{{"records", records_},
                {"quarantinedTailBytes", quarantinedTailBytes_},
                {"malformedLines", malformedLines_},
                {"pendingClosedAsUnknown", pendingClosedAsUnknown_}};
}

// All four counts are required: a missing one is an error and is not read as zero.
RecoveryWire RecoveryWire::fromJSON(const json& object) {
    ObjectFields fields(object, "A receipt recovery");
    RecoveryWire wire;
    wire.records_ = recordjson::readInteger(fields.require("records"), "records");
    wire.quarantinedTailBytes_ =
        recordjson::readInteger(fields.require("quarantinedTailBytes"), "quarantinedTailBytes");
    wire.malformedLines_ =
        recordjson::readInteger(fields.require("malformedLines"), "malformedLines");
    wire.pendingClosedAsUnknown_ =
        recordjson::readInteger(fields.require("pendingClosedAsUnknown"), "pendingClosedAsUnknown");
    return wire;
}

// --- Identifiers and request pairs ----------------------------------------------------------

json IdentifierWire::toJSON() const {
    return json{{"id", recordjson::uuidJSON(id)}};
}

IdentifierWire IdentifierWire::fromJSON(const json& object) {
    ObjectFields fields(object, "An identifier");
    return IdentifierWire{fields.uuid("id")};
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid; the language makes that first initialisation thread-safe. The other keys() methods work
// the same way.
const BrokerWireKeys& IdentifierWire::keys() {
    static const BrokerWireKeys keys = keysOf({"id"}, {});
    return keys;
}

json InventoryRefreshRequestWire::toJSON() const {
    return json{{"connectionID", recordjson::uuidJSON(connectionID)}, {"force", force}};
}

InventoryRefreshRequestWire InventoryRefreshRequestWire::fromJSON(const json& object) {
    ObjectFields fields(object, "An inventory refresh request");
    return InventoryRefreshRequestWire{fields.uuid("connectionID"), fields.boolean("force")};
}

const BrokerWireKeys& InventoryRefreshRequestWire::keys() {
    // "force" has no default: a request without it fails this key check, and fromJSON asks for it
    // as well.
    static const BrokerWireKeys keys = keysOf({"connectionID", "force"}, {});
    return keys;
}

json InventoryBindRequestWire::toJSON() const {
    return json{{"resourceID", recordjson::uuidJSON(resourceID)},
                {"environmentID", recordjson::uuidJSON(environmentID)}};
}

InventoryBindRequestWire InventoryBindRequestWire::fromJSON(const json& object) {
    ObjectFields fields(object, "An inventory bind request");
    // Both members are UUIDs, so the order in the braces must match the declaration; a swap would
    // still compile and would exchange resource and environment. ProvisioningSelectionWire has the
    // same trap.
    return InventoryBindRequestWire{fields.uuid("resourceID"), fields.uuid("environmentID")};
}

const BrokerWireKeys& InventoryBindRequestWire::keys() {
    static const BrokerWireKeys keys = keysOf({"resourceID", "environmentID"}, {});
    return keys;
}

json ProvisioningSelectionWire::toJSON() const {
    return json{{"provisioningID", recordjson::uuidJSON(provisioningID)},
                {"vaultItemID", recordjson::uuidJSON(vaultItemID)}};
}

ProvisioningSelectionWire ProvisioningSelectionWire::fromJSON(const json& object) {
    ObjectFields fields(object, "A provisioning selection");
    return ProvisioningSelectionWire{fields.uuid("provisioningID"), fields.uuid("vaultItemID")};
}

const BrokerWireKeys& ProvisioningSelectionWire::keys() {
    static const BrokerWireKeys keys = keysOf({"provisioningID", "vaultItemID"}, {});
    return keys;
}

json ProvisioningCreationWire::toJSON() const {
    return json{{"provisioningID", recordjson::uuidJSON(provisioningID)},
                {"target", target.toJSON()},
                {"label", label}};
}

ProvisioningCreationWire ProvisioningCreationWire::fromJSON(const json& object) {
    ObjectFields fields(object, "A provisioning creation");
    ProvisioningCreationWire wire;
    wire.provisioningID = fields.uuid("provisioningID");
    // The lookup sits inside the lambda too, so a missing "target" is reported under the same path
    // as a malformed one.
    wire.target = recordjson::within(
        "target", [&] { return CloudflareTokenTarget::fromJSON(fields.require("target")); });
    wire.label = fields.text("label");
    return wire;
}

const BrokerWireKeys& ProvisioningCreationWire::keys() {
    // Covers the top-level names only; what "target" contains is left to
    // CloudflareTokenTarget::fromJSON.
    static const BrokerWireKeys keys = keysOf({"provisioningID", "target", "label"}, {});
    return keys;
}

// --- ProvisioningRequestWire -------------------------------------------------------------------

ProvisioningRequestWire::ProvisioningRequestWire(const ProvisioningRequest& request)
    : request_(request) {}

// Hands the request back as it was read, with no check of the two codes; validatedRequest is the
// one that checks them.
ProvisioningRequest ProvisioningRequestWire::request() const {
    return request_;
}

// fromJSON accepts any text as provider or capability, so their form is tested here. One malformed
// code is enough to refuse the request, and the message is the same for either.
ProvisioningRequest ProvisioningRequestWire::validatedRequest() const {
    if (!ProvisioningRequest::isWellFormedCode(request_.provider) ||
        !ProvisioningRequest::isWellFormedCode(request_.capability)) {
        throw QuorvaneError::invalidInput(std::string(invalidCodesMessage));
    }
    return request_;
}

json ProvisioningRequestWire::toJSON() const {
    json object = {{"projectID", recordjson::uuidJSON(request_.projectID)},
                   {"environmentID", recordjson::uuidJSON(request_.environmentID)},
                   {"provider", request_.provider},
                   {"capability", request_.capability}};
    // Omitted when there is no value, which is why keys() lists it as allowed but not required.
    recordjson::putOptionalUUID(object, "provisioningID", request_.provisioningID);
    return object;
}

ProvisioningRequestWire ProvisioningRequestWire::fromJSON(const json& object) {
    ObjectFields fields(object, "A provisioning request");
    ProvisioningRequestWire wire;
    wire.request_.projectID = fields.uuid("projectID");
    wire.request_.environmentID = fields.uuid("environmentID");
    wire.request_.provider = fields.text("provider");
    wire.request_.capability = fields.text("capability");
    wire.request_.provisioningID = fields.optionalUUID("provisioningID");
    return wire;
}

const BrokerWireKeys& ProvisioningRequestWire::keys() {
    static const BrokerWireKeys keys =
        keysOf({"projectID", "environmentID", "provider", "capability"}, {"provisioningID"});
    return keys;
}

// --- Metadata plane
// -------------------------------------------------------------------------------

json VaultOpenPlaneRequestWire::toJSON() const {
    // Made an array from the start: a default json value is null, so an empty list would otherwise
    // be written as null instead of [].
    json ids = json::array();
    for (const auto& id : vaultIDs) {
        ids.push_back(recordjson::uuidJSON(id));
    }
    return json{{"vaultIDs", std::move(ids)}, {"displayNames", displayNames}};
}

VaultOpenPlaneRequestWire VaultOpenPlaneRequestWire::fromJSON(const json& object) {
    ObjectFields fields(object, "A metadata plane request");
    VaultOpenPlaneRequestWire wire;
    const json& ids = fields.require("vaultIDs");
    // Must precede the loop, because nlohmann gives other values a size as well: 1 for a number,
    // the member count for an object.
    if (!ids.is_array()) {
        recordjson::fail("The key \"vaultIDs\" must hold a list of identifiers.");
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The index goes into the error path, so a bad third identifier is reported at position 2
        // of "vaultIDs" and not just somewhere in the list.
        wire.vaultIDs.push_back(recordjson::within(recordjson::indexed("vaultIDs", i), [&] {
            return recordjson::readUUID(ids[i], "vaultIDs");
        }));
    }
    wire.displayNames = recordjson::readTextList(fields.require("displayNames"), "displayNames");
    return wire;
}

json VaultAcknowledgementWire::toJSON() const {
    return json{{"entered", entered}};
}

VaultAcknowledgementWire VaultAcknowledgementWire::fromJSON(const json& object) {
    ObjectFields fields(object, "A metadata plane acknowledgement");
    // "entered" must be present: a document without it is an error, not an acknowledgement that
    // says false.
    return VaultAcknowledgementWire{fields.boolean("entered")};
}

}  // namespace quorvane
