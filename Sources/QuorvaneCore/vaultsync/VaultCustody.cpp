/*
 * Carries the records of vault sync to JSON and back, and wires together the stores that vault
 * custody works with. Each toJSON has a fromJSON that looks its fields up by key through
 * ObjectFields, insists on those that are not optional and places a nested error under the key it
 * came from. The constructor builds the cipher store, head chain, fold failures, head refusals,
 * deletion queue and fence over one container, and hands the first four to the apply step. The
 * last part maps sync results to fixed texts by their position in a table.
 */
#include "QuorvaneCore/vaultsync/VaultCustody.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vault/VaultRecordBudget.hpp"
#include "QuorvaneCore/vaultstore/VaultDeletionQueue.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncApply.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

using nlohmann::json;
using platform::UUID;
using recordjson::ObjectFields;

namespace {

// A list the record requires: present, an array, every element read by `readRow`.
template <typename Row, typename ReadRow>
std::vector<Row> requiredList(const ObjectFields& fields, std::string_view key, ReadRow&& readRow) {
    // A missing key is left to require. A value that is null, text or an object is turned away by
    // the array test, and an empty array gives an empty list.
    const json& value = fields.require(key);
    if (!value.is_array()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold a list.");
    }
    std::vector<Row> rows;
    rows.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // within places a row's error under the key and its index, so a bad third record is
        // reported with index 2. One bad row ends the whole read; no shortened list is returned.
        rows.push_back(recordjson::within(recordjson::indexed(key, i),
                                          [&] { return readRow(value[i]); }));
    }
    return rows;
}

std::int64_t integer(const ObjectFields& fields, std::string_view key) {
    // The value has already been looked up here; the key goes along to name it.
    return recordjson::readInteger(fields.require(key), key);
}

double number(const ObjectFields& fields, std::string_view key) {
    const json& value = fields.require(key);
    // is_number takes whole numbers and fractions alike, so 12 reads as 12.0, while "12" in quotes
    // is refused.
    if (!value.is_number()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold a number.");
    }
    return value.get<double>();
}

double finite(double value, std::string_view key) {
    // nlohmann::json writes infinity and NaN as null, which number would refuse on the way back,
    // so the writer stops at them instead.
    if (!std::isfinite(value)) {
        recordjson::fail("The key " + recordjson::quoted(key) + " cannot hold that number.");
    }
    return value;
}

// The system's own records read through their own coding, its error placed under the key.
template <typename T>
T nested(const ObjectFields& fields, std::string_view key) {
    // get uses the conversion that T brings itself, so a change to how such a record is coded
    // needs no change here.
    const json& value = fields.require(key);
    return recordjson::within(key, [&] { return value.get<T>(); });
}

}  // namespace

// --- VaultApplyHeadRequest ---------------------------------------------------------------

json VaultApplyHeadRequest::Pair::toJSON() const {
    // nlohmann::json turns a braced list into an object when every element is a pair that starts
    // with a string. An element of another shape would make the whole an array.
    return json{{"wireID", wireID}, {"revision", revision}};
}

VaultApplyHeadRequest::Pair VaultApplyHeadRequest::Pair::fromJSON(const json& value) {
    ObjectFields fields(value, "A named record");
    // The braces fill the members by position, so this order must follow their declaration. They
    // also evaluate left to right, so a bad wireID is reported before a bad revision.
    return Pair{fields.text("wireID"), integer(fields, "revision")};
}

json VaultApplyHeadRequest::Page::toJSON() const {
    // Started as an array on purpose: a default json is null, so a page without records would be
    // written as null, and requiredList would refuse it on reading.
    json list = json::array();
    for (const auto& record : records) {
        list.push_back(json(record));
    }
    return json{{"headDigest", headDigest}, {"index", index}, {"records", std::move(list)}};
}

VaultApplyHeadRequest::Page VaultApplyHeadRequest::Page::fromJSON(const json& value) {
    ObjectFields fields(value, "A page of records");
    Page page;
    page.headDigest = fields.text("headDigest");
    page.index = integer(fields, "index");
    // Sealed records have their own JSON conversion, so the row reader only calls get, just as
    // toJSON builds each row with json(record).
    page.records = requiredList<VaultSealedRecord>(
        fields, "records", [](const json& row) { return row.get<VaultSealedRecord>(); });
    return page;
}

json VaultApplyHeadRequest::toJSON() const {
    json object{{"vaultID", vaultID.toString()},
                {"head", json(head)},
                {"namedPairs", recordjson::rowsJSON(namedPairs)},
                {"wallNow", wallNow}};
    // The key is left out when there is no page, not written as null, which matches the find in
    // fromJSON.
    if (page) {
        object["page"] = page->toJSON();
    }
    return object;
}

// The reads run in a fixed order, vaultID first and wallNow last, so when several keys are wrong
// the first one read decides the error.
VaultApplyHeadRequest VaultApplyHeadRequest::fromJSON(const json& value) {
    ObjectFields fields(value, "A head request");
    VaultApplyHeadRequest request;
    request.vaultID = fields.uuid("vaultID");
    request.head = nested<SignedVaultHead>(fields, "head");
    // A request that names no records still needs the key, with an empty list.
    request.namedPairs = requiredList<Pair>(fields, "namedPairs", Pair::fromJSON);
    // find gives a null pointer for a missing key where require would refuse it, so a request
    // without a page is accepted and request.page stays empty.
    if (const json* page = fields.find("page")) {
        request.page = recordjson::within("page", [&] { return Page::fromJSON(*page); });
    }
    request.wallNow = integer(fields, "wallNow");
    return request;
}

// --- Projections of the head verbs -------------------------------------------------------

json VaultWatermarkProjection::toJSON() const {
    json object{{"vaultID", vaultID.toString()}};
    // The lambda hands the number through unchanged, since an integer needs no conversion on its
    // way into JSON.
    recordjson::putOptional(object, "keyGeneration", keyGeneration, [](auto v) { return v; });
    recordjson::putOptional(object, "headSeq", headSeq, [](auto v) { return v; });
    recordjson::putOptionalText(object, "headDigest", headDigest);
    return object;
}

VaultWatermarkProjection VaultWatermarkProjection::fromJSON(const json& value) {
    ObjectFields fields(value, "A watermark");
    VaultWatermarkProjection projection;
    projection.vaultID = fields.uuid("vaultID");
    // A missing number stays an empty optional and does not become 0, so having no value and
    // having the value 0 remain distinct to the caller.
    projection.keyGeneration = fields.optionalInteger("keyGeneration");
    projection.headSeq = fields.optionalInteger("headSeq");
    projection.headDigest = fields.optionalText("headDigest");
    return projection;
}

json VaultTransferOutcomeProjection::toJSON() const {
    return json{{"vaultID", vaultID.toString()},      {"staged", staged},
                {"named", named},                     {"readyToApply", readyToApply},
                {"applied", applied},                 {"unnamedDiscarded", unnamedDiscarded},
                {"watermark", watermark.toJSON()}};
}

VaultTransferOutcomeProjection VaultTransferOutcomeProjection::fromJSON(const json& value) {
    ObjectFields fields(value, "A transfer outcome");
    VaultTransferOutcomeProjection outcome;
    outcome.vaultID = fields.uuid("vaultID");
    outcome.staged = integer(fields, "staged");
    outcome.named = integer(fields, "named");
    outcome.readyToApply = fields.boolean("readyToApply");
    outcome.applied = integer(fields, "applied");
    outcome.unnamedDiscarded = integer(fields, "unnamedDiscarded");
    // Required, unlike most of what is inside it: an outcome whose watermark holds only a vaultID
    // is accepted, one with no watermark is refused.
    const json& watermark = fields.require("watermark");
    outcome.watermark =
        recordjson::within("watermark", [&] { return VaultWatermarkProjection::fromJSON(watermark); });
    return outcome;
}

json VaultLivenessProjection::Device::toJSON() const {
    return json{{"deviceID", deviceID}, {"headSeq", headSeq}};
}

VaultLivenessProjection::Device VaultLivenessProjection::Device::fromJSON(const json& value) {
    ObjectFields fields(value, "A device");
    return Device{fields.text("deviceID"), integer(fields, "headSeq")};
}

json VaultLivenessProjection::toJSON() const {
    return json{{"vaultID", vaultID.toString()}, {"devices", recordjson::rowsJSON(devices)}};
}

VaultLivenessProjection VaultLivenessProjection::fromJSON(const json& value) {
    ObjectFields fields(value, "A liveness projection");
    // An empty devices list is a valid answer, but leaving the key out is an error, so a writer
    // has to send the list even when it has no rows.
    return VaultLivenessProjection{fields.uuid("vaultID"),
                                   requiredList<Device>(fields, "devices", Device::fromJSON)};
}

json VaultFenceProjection::toJSON() const {
    // finite runs while the object is being built, so a bad elapsedSeconds throws before anything
    // is returned.
    json object{{"vaultID", vaultID.toString()},
                {"stage", stage},
                {"elapsedSeconds", finite(elapsedSeconds, "elapsedSeconds")},
                {"unsentChanges", unsentChanges},
                {"offlineByDesign", offlineByDesign}};
    recordjson::putOptionalText(object, "refusalNotice", refusalNotice);
    return object;
}

VaultFenceProjection VaultFenceProjection::fromJSON(const json& value) {
    ObjectFields fields(value, "A fence projection");
    VaultFenceProjection projection;
    projection.vaultID = fields.uuid("vaultID");
    // Taken as any text; whether it names a known stage is not decided here.
    projection.stage = fields.text("stage");
    // Read with number and not integer, so a fraction such as 12.5 is kept.
    projection.elapsedSeconds = number(fields, "elapsedSeconds");
    projection.unsentChanges = integer(fields, "unsentChanges");
    projection.offlineByDesign = fields.boolean("offlineByDesign");
    projection.refusalNotice = fields.optionalText("refusalNotice");
    return projection;
}

// --- The surface -------------------------------------------------------------------------

json VaultSurfaceProjection::Item::toJSON() const {
    json object{{"itemID", itemID.toString()},
                {"label", label},
                {"type", type},
                {"revision", revision},
                {"attachmentNames", attachmentNames},
                {"attachmentBytes", attachmentBytes}};
    // Added last, yet nlohmann::json keeps the keys of an object sorted, so the order of these
    // statements does not show in the written text.
    recordjson::putOptionalUUID(object, "folderID", folderID);
    return object;
}

VaultSurfaceProjection::Item VaultSurfaceProjection::Item::fromJSON(const json& value) {
    ObjectFields fields(value, "An item");
    Item item;
    item.itemID = fields.uuid("itemID");
    item.label = fields.text("label");
    item.type = fields.text("type");
    item.folderID = fields.optionalUUID("folderID");
    item.revision = integer(fields, "revision");
    // The rows of both attachment lists are bare strings and bare numbers, not objects. So "name"
    // and "bytes" are no keys to look up; they are the words that go with the value.
    item.attachmentNames = requiredList<std::string>(
        fields, "attachmentNames", [](const json& row) { return recordjson::readText(row, "name"); });
    item.attachmentBytes = requiredList<std::int64_t>(
        fields, "attachmentBytes", [](const json& row) { return recordjson::readInteger(row, "bytes"); });
    return item;
}

json VaultSurfaceProjection::Folder::toJSON() const {
    json object{{"folderID", folderID.toString()}, {"name", name}, {"sortOrder", sortOrder}};
    // Folders travel as one flat list whose rows may point to another by parentID; nothing is
    // nested in the JSON.
    recordjson::putOptionalUUID(object, "parentID", parentID);
    return object;
}

VaultSurfaceProjection::Folder VaultSurfaceProjection::Folder::fromJSON(const json& value) {
    ObjectFields fields(value, "A folder");
    Folder folder;
    folder.folderID = fields.uuid("folderID");
    folder.parentID = fields.optionalUUID("parentID");
    folder.name = fields.text("name");
    folder.sortOrder = integer(fields, "sortOrder");
    return folder;
}

json VaultSurfaceProjection::toJSON() const {
    // The two counts are written even when they are zero, whereas the two notices added below are
    // optional.
    json object{{"vaultID", vaultID.toString()},
                {"state", state},
                {"appliedNotYetFolded", appliedNotYetFolded},
                {"recordsWaiting", recordsWaiting},
                {"items", recordjson::rowsJSON(items)},
                {"folders", recordjson::rowsJSON(folders)}};
    recordjson::putOptionalText(object, "notice", notice);
    recordjson::putOptionalText(object, "waitingNotice", waitingNotice);
    return object;
}

VaultSurfaceProjection VaultSurfaceProjection::fromJSON(const json& value) {
    ObjectFields fields(value, "A vault surface");
    VaultSurfaceProjection projection;
    projection.vaultID = fields.uuid("vaultID");
    projection.state = fields.text("state");
    projection.notice = fields.optionalText("notice");
    projection.waitingNotice = fields.optionalText("waitingNotice");
    projection.appliedNotYetFolded = integer(fields, "appliedNotYetFolded");
    projection.recordsWaiting = integer(fields, "recordsWaiting");
    // within wraps the whole of Item::fromJSON, so errors nest: a bad second name in the first
    // item is placed under items at index 0, then attachmentNames at index 1.
    projection.items = requiredList<Item>(fields, "items", Item::fromJSON);
    projection.folders = requiredList<Folder>(fields, "folders", Folder::fromJSON);
    return projection;
}

// --- Requests of the plane and the queue -------------------------------------------------

json VaultWriteMetadataRequest::toJSON() const {
    // JSON strings hold text, and plaintext can be any bytes, so it travels as base64. Three bytes
    // become four characters: 1, 2, 3 are written as "AQID".
    json object{{"vaultID", vaultID.toString()},
                {"subjectKind", subjectKind},
                {"subjectID", subjectID},
                {"revision", revision},
                {"keyGeneration", keyGeneration},
                {"plaintext", platform::crypto::base64Encode(plaintext)}};
    recordjson::putOptionalText(object, "displayName", displayName);
    return object;
}

VaultWriteMetadataRequest VaultWriteMetadataRequest::fromJSON(const json& value) {
    ObjectFields fields(value, "A metadata write");
    VaultWriteMetadataRequest request;
    request.vaultID = fields.uuid("vaultID");
    request.displayName = fields.optionalText("displayName");
    request.subjectKind = fields.text("subjectKind");
    request.subjectID = fields.text("subjectID");
    request.revision = integer(fields, "revision");
    request.keyGeneration = integer(fields, "keyGeneration");
    // The decoder answers with an optional, which is empty when the text is not base64. The
    // dereference further down relies on fail not returning.
    auto bytes = platform::crypto::base64Decode(fields.text("plaintext"));
    if (!bytes) {
        recordjson::fail("The key \"plaintext\" must hold base64 text.");
    }
    request.plaintext = std::move(*bytes);
    return request;
}

json VaultEnqueueDeletionRequest::toJSON() const {
    return json{{"vaultID", vaultID.toString()}, {"wireID", wireID},
                {"subjectKind", subjectKind},    {"subjectID", subjectID},
                {"revision", revision},          {"lamport", lamport}};
}

VaultEnqueueDeletionRequest VaultEnqueueDeletionRequest::fromJSON(const json& value) {
    // Only vaultID is read as a UUID. wireID and subjectID are taken as text, so their form is not
    // judged here, and all six keys must be present.
    ObjectFields fields(value, "A deletion request");
    VaultEnqueueDeletionRequest request;
    request.vaultID = fields.uuid("vaultID");
    request.wireID = fields.text("wireID");
    request.subjectKind = fields.text("subjectKind");
    request.subjectID = fields.text("subjectID");
    request.revision = integer(fields, "revision");
    request.lamport = integer(fields, "lamport");
    return request;
}

json VaultRestoreDeletionRequest::toJSON() const {
    return json{{"vaultID", vaultID.toString()}, {"wireID", wireID}};
}

VaultRestoreDeletionRequest VaultRestoreDeletionRequest::fromJSON(const json& value) {
    ObjectFields fields(value, "A restore request");
    // Both keys are required, and the values go in by position, vaultID before wireID.
    return VaultRestoreDeletionRequest{fields.uuid("vaultID"), fields.text("wireID")};
}

json VaultDeletionQueueCountProjection::toJSON() const {
    return json{{"vaultID", vaultID.toString()}, {"queued", queued}, {"restored", restored}};
}

VaultDeletionQueueCountProjection VaultDeletionQueueCountProjection::fromJSON(const json& value) {
    ObjectFields fields(value, "A deletion count");
    // queued and restored are both filled from integers, so swapping them would still compile and
    // would quietly exchange the two counts. Keep this order in step with the declaration.
    return VaultDeletionQueueCountProjection{fields.uuid("vaultID"), integer(fields, "queued"),
                                             integer(fields, "restored")};
}

json VaultDeletionQueueProjectionList::Row::toJSON() const {
    // As with elapsedSeconds, a time that is not finite stops the write of this row, and through
    // rowsJSON that of the whole list.
    json object{{"wireID", wireID},
                {"label", label},
                {"type", type},
                {"queuedAtMonotonic", finite(queuedAtMonotonic, "queuedAtMonotonic")}};
    recordjson::putOptionalUUID(object, "folderID", folderID);
    return object;
}

VaultDeletionQueueProjectionList::Row VaultDeletionQueueProjectionList::Row::fromJSON(
    const json& value) {
    ObjectFields fields(value, "A hidden record");
    Row row;
    row.wireID = fields.text("wireID");
    row.label = fields.text("label");
    row.type = fields.text("type");
    row.folderID = fields.optionalUUID("folderID");
    row.queuedAtMonotonic = number(fields, "queuedAtMonotonic");
    return row;
}

json VaultDeletionQueueProjectionList::toJSON() const {
    return json{{"vaultID", vaultID.toString()}, {"rows", recordjson::rowsJSON(rows)}};
}

VaultDeletionQueueProjectionList VaultDeletionQueueProjectionList::fromJSON(const json& value) {
    ObjectFields fields(value, "A list of hidden records");
    // The rows keep the order of the array they are read from, and one unreadable row fails the
    // whole list.
    return VaultDeletionQueueProjectionList{fields.uuid("vaultID"),
                                            requiredList<Row>(fields, "rows", Row::fromJSON)};
}

json VaultRenderListRequest::toJSON() const {
    // A single pair in double braces still becomes an object, because that pair starts with a
    // string.
    json object{{"vaultID", vaultID.toString()}};
    recordjson::putOptionalText(object, "lastOpenedName", lastOpenedName);
    return object;
}

VaultRenderListRequest VaultRenderListRequest::fromJSON(const json& value) {
    ObjectFields fields(value, "A list request");
    // vaultID alone makes a valid request; lastOpenedName is then an empty optional.
    return VaultRenderListRequest{fields.uuid("vaultID"), fields.optionalText("lastOpenedName")};
}

// --- The custody composition -------------------------------------------------------------

VaultCustodyComposition::VaultCustodyComposition(
    std::string accountSubject, BrokerContainer container, std::shared_ptr<VaultMetadataPlane> plane,
    std::shared_ptr<const VaultHeadVerifying> verifier, VaultSecret identityKey,
    std::shared_ptr<PresenceEvaluating> presence, std::shared_ptr<const MonotonicClock> monotonic)
    : accountSubject_(std::move(accountSubject)),
      container_(std::move(container)),
      store_(std::make_shared<VaultCipherStore>(container_)),
      heads_(std::make_shared<VaultHeadChainStore>(container_, monotonic, accountSubject_,
                                                   verifier, headByteBudget)),
      foldFailures_(std::make_shared<VaultFoldFailureStore>(container_)),
      headRefusals_(std::make_shared<VaultHeadRefusalStore>(container_)),
      apply_(std::make_shared<VaultSyncApply>(accountSubject_, store_, heads_, foldFailures_,
                                              headRefusals_, VaultVaultBudget::shipped, monotonic)),
      queue_(std::make_shared<VaultDeletionQueue>(container_, std::move(presence), monotonic)),
      plane_(std::move(plane)),
      fence_(std::make_shared<VaultFenceAccumulator>(container_, monotonic)),
      verifier_(std::move(verifier)),
      identity_(std::move(identityKey)) {}

// Members are built in the order of their declaration, and the constructor above depends on it.
// accountSubject_ and container_ are read while later members are built, the stores must exist
// before apply_ receives them, and heads_ copies verifier before verifier_ takes it by move.
// Moving verifier_ ahead of heads_ in the class would hand heads_ an empty pointer.
VaultCustodyComposition::~VaultCustodyComposition() = default;

// --- Sync run records --------------------------------------------------------------------

namespace {

// The position of each text is the number of its enum value, so the list must follow the order of
// Value: "applied" stands at index 2 and belongs to value 2. A text inserted in the middle would
// shift the meaning of those after it. The table is static so that rawValue can return a reference
// into it that stays valid after the call.
const std::array<std::string, 6>& resultTexts() {
    static const std::array<std::string, 6> texts = {"alreadyCurrent", "noHeadYet", "applied",
                                                     "refused",        "staging",   "alreadySpent"};
    return texts;
}

}  // namespace

const std::string& VaultSyncRunOutcome::Result::rawValue() const noexcept {
    // The value is used directly as an index, so Value must stay within 0 to 5 unless the table
    // grows with it.
    return resultTexts()[static_cast<std::size_t>(value_)];
}

std::optional<VaultSyncRunOutcome::Result> VaultSyncRunOutcome::Result::from(
    std::string_view rawValue) noexcept {
    // Searches the same table that rawValue reads, so the two stay inverse: "staging" matches at
    // index 4 and gives value 4. The match is exact, so "Staging" or an empty text runs through
    // all six and ends in nullopt, which leaves an unknown result for the caller to handle.
    const auto& texts = resultTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == rawValue) {
            return Result(static_cast<Value>(i));
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
