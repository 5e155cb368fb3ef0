/*
 * Builds cached inventory rows from provider reads, converts them and the refresh records to and
 * from JSON, and hashes both. Rows arrive by two routes: `ResourceRecord::make` bounds each text
 * and derives the id, while `fromJSON` checks types only and keeps the stored id, so a row read
 * back has its bounds and id restored only by `repaired`, which runs `make` again. The strict
 * readers throw on bad input; the tolerant wrappers turn that into an absent record, so one bad
 * element need not cost its neighbours. The only shared state is constant tables and key sets.
 */
#include "QuorvaneCore/inventory/InventoryRecords.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;
using Pattern = ResourceInventory::TextPattern;

// First element of the digest behind each record id. Changing this text changes every derived id,
// so ids already stored would no longer equal the ones `make` computes for the same objects.
constexpr std::string_view recordDomainTag = "quorvane.inventory.record.v1";

// Stored texts, listed in the order of the enumerators. They are written to JSON and also enter
// the record digest through `rawValue`, so editing one breaks the reading of stored parents and
// changes the ids of records that have such a parent.
const EnumTexts<ResourceParent::Kind, 7> kParentKindTexts{{
    "account",
    "team",
    "project",
    "zone",
    "organization",
    "worker_script",
    "repository",
}};

// Indexed directly by the enumerator's numeric value, so the order must follow
// `ResourceParent::Kind`: `workerScript` is 5 and yields "Worker script".
const std::array<std::string, 7> kParentKindLabels = {
    "Account", "Team", "Project", "Zone", "Organization", "Worker script", "Repository",
};

// The system clock holds every time as a whole count, so the only times a record cannot
// carry are the two ends of its range, which stand for "never" and "forever".
bool isUsableTime(Date date) noexcept {
    return date != Date::min() && date != Date::max();
}

// Changes only the bytes A to Z, independent of the locale; bytes of non-ASCII characters pass
// through untouched.
std::string lowercasedASCII(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Deletes every occurrence of each separator character, not just those at the ends:
// "content_value" with "_-" gives "contentvalue".
std::string withoutSeparators(std::string_view text, std::string_view separators) {
    std::string kept;
    for (char c : text) {
        if (separators.find(c) == std::string_view::npos) {
            kept.push_back(c);
        }
    }
    return kept;
}

}  // namespace

// --- Parents -------------------------------------------------------------------------------

const std::string& rawValue(ResourceParent::Kind kind) noexcept {
    return kParentKindTexts.text(kind);
}

const std::string& label(ResourceParent::Kind kind) noexcept {
    return kParentKindLabels[static_cast<std::size_t>(kind)];
}

std::string ResourceParent::display() const {
    // The qualified call is needed because the member `label` hides the free function of the same
    // name here. The choice between label and id tests presence, so a label that is present but
    // empty is still used. A zone with id "z1" and no label shows as "Zone z1".
    return quorvane::label(kind) + " " + (label ? *label : id);
}

json ResourceParent::toJSON() const {
    json object = {{"kind", rawValue(kind)}, {"id", id}};
    putOptionalText(object, "label", label);
    return object;
}

ResourceParent ResourceParent::fromJSON(const json& object) {
    ObjectFields reader(object, "A resource parent");
    ResourceParent parent;
    parent.kind = readEnum(reader.require("kind"), "kind", kParentKindTexts);
    parent.id = reader.text("id");
    parent.label = reader.optionalText("label");
    return parent;
}

// --- Records -------------------------------------------------------------------------------

std::optional<ResourceRecord> ResourceRecord::make(
    const UUID& connectionID, Provider provider, ResourceKind kind,
    const std::optional<std::string>& name, std::string_view providerResourceID,
    const std::optional<ResourceParent>& parent, const std::optional<std::string>& region,
    const std::map<std::string, std::string>& attributes, Date fetchedAt, Date staleAfter) {
    // The identifier is settled first because the rest leans on it: it is the fallback for the
    // name and part of the digest. Without a usable one there is no record.
    std::optional<std::string> identifier =
        ResourceInventory::bounded(providerResourceID, maximumIdentifierBytes, Pattern::identifier);
    if (!identifier || !isUsableTime(fetchedAt) || !isUsableTime(staleAfter)) {
        return std::nullopt;
    }

    // A parent with an unusable id is dropped whole, since the id is what places the object; an
    // unusable label costs only the label. Dropping the parent also affects the record's id,
    // because the digest then takes "none" for both parent fields.
    std::optional<ResourceParent> keptParent;
    if (parent) {
        if (auto parentID = ResourceInventory::bounded(
                std::string_view(parent->id), maximumIdentifierBytes, Pattern::identifier)) {
            keptParent = ResourceParent{
                parent->kind, std::move(*parentID),
                ResourceInventory::bounded(parent->label, maximumNameBytes, Pattern::name)};
        }
    }

    ResourceRecord record;
    record.connectionID = connectionID;
    record.provider = provider;
    record.kind = kind;
    // Must run before the identifier is moved into `providerResourceID` below; the fallback would
    // otherwise copy from a moved-from string.
    record.name =
        ResourceInventory::bounded(name, maximumNameBytes, Pattern::name).value_or(*identifier);
    record.providerResourceID = std::move(*identifier);
    record.parent = std::move(keptParent);
    record.region = ResourceInventory::bounded(region, maximumRegionBytes, Pattern::identifier);
    record.attributes = ResourceInventory::repairedAttributes(attributes);
    record.fetchedAt = fetchedAt;
    // Keeps `staleAfter` from preceding `fetchedAt`. With a fetch at 100 and a staleness time of
    // 40, the record stores 100 and `isStale` is already true at 100.
    record.staleAfter = std::max(fetchedAt, staleAfter);

    // Only what names the object enters its id: renaming it keeps the id, moving it to
    // another parent does not.
    const std::string digest = CanonicalDigest::hex({
        std::string(recordDomainTag),
        connectionID.toString(),
        rawValue(kind),
        record.providerResourceID,
        record.parent ? rawValue(record.parent->kind) : "none",
        record.parent ? record.parent->id : "none",
    });
    // The digest was taken from the bounded fields, not the raw arguments, so inputs that bound to
    // the same texts get the same id. Provider, name, region, attributes and times do not affect
    // it.
    record.id = *ResourceInventory::uuid(digest);
    return record;
}

// Coarser than `id`: two records that differ only in the kind of their parent share this key but
// have different ids. Without a parent the key ends in "|".
std::string ResourceRecord::identityKey() const {
    return connectionID.toString() + "|" + rawValue(kind) + "|" + providerResourceID + "|" +
           (parent ? parent->id : std::string());
}

// The stored id is deliberately not passed on; `make` derives it afresh, so a record read with a
// foreign id comes back with the derived one. The result is absent under the same conditions as
// for `make`.
std::optional<ResourceRecord> ResourceRecord::repaired() const {
    return make(connectionID, provider, kind, name, providerResourceID, parent, region, attributes,
                fetchedAt, staleAfter);
}

json ResourceRecord::toJSON() const {
    json object = {
        {"id", uuidJSON(id)},
        {"connectionID", uuidJSON(connectionID)},
        {"provider", provider.rawValue()},
        {"kind", rawValue(kind)},
        {"name", name},
        {"providerResourceID", providerResourceID},
        {"attributes", json(attributes)},
        {"fetchedAt", dateJSON(fetchedAt)},
        {"staleAfter", dateJSON(staleAfter)},
    };
    if (parent) {
        object["parent"] = parent->toJSON();
    }
    putOptionalText(object, "region", region);
    return object;
}

// Takes the id as stored, without comparing it with the one the other fields would give.
ResourceRecord ResourceRecord::fromJSON(const json& object) {
    ObjectFields reader(object, "A cached resource");
    ResourceRecord record;
    record.id = reader.uuid("id");
    record.connectionID = reader.uuid("connectionID");
    record.provider = readProvider(reader.require("provider"), "provider");
    record.kind = within("kind", [&] { return reader.require("kind").get<ResourceKind>(); });
    record.name = reader.text("name");
    record.providerResourceID = reader.text("providerResourceID");
    if (const json* parent = reader.find("parent")) {
        record.parent = within("parent", [&] { return ResourceParent::fromJSON(*parent); });
    }
    record.region = reader.optionalText("region");
    const json& attributes = reader.require("attributes");
    // Checked before the loop because `items()` also iterates arrays, using the index as key:
    // ["a"] would otherwise read as an attribute named "0".
    if (!attributes.is_object()) {
        fail("The key \"attributes\" must hold an object of texts.");
    }
    for (const auto& [key, value] : attributes.items()) {
        // The init-captures bind ordinary references, because C++17 does not let a lambda capture
        // structured bindings by name.
        record.attributes[key] =
            within("attributes", [&value = value, &key = key] { return readText(value, key); });
    }
    record.fetchedAt = reader.date("fetchedAt");
    record.staleAfter = reader.date("staleAfter");
    return record;
}

// --- Refresh records -------------------------------------------------------------------------

bool InventoryOperationOutcome::isTruncated() const noexcept {
    // An absent flag counts as false, and an absent total proves nothing. With 50 records, a
    // reported 120 means truncated, while a reported 50 does not unless the flag is set.
    return firstPageOnly.value_or(false) || (reportedCount && *reportedCount > recordCount);
}

json InventoryOperationOutcome::toJSON() const {
    json object = {
        {"operation", operation},
        {"bindingID", uuidJSON(bindingID)},
        {"recordCount", recordCount},
    };
    putOptional(object, "reportedCount", reportedCount, [](std::int64_t count) { return count; });
    putOptional(object, "firstPageOnly", firstPageOnly, [](bool flag) { return flag; });
    putOptionalText(object, "failure", failure);
    return object;
}

InventoryOperationOutcome InventoryOperationOutcome::fromJSON(const json& object) {
    ObjectFields reader(object, "A refresh read");
    InventoryOperationOutcome outcome;
    outcome.operation = reader.text("operation");
    outcome.bindingID = reader.uuid("bindingID");
    outcome.recordCount = readInteger(reader.require("recordCount"), "recordCount");
    outcome.reportedCount = reader.optionalInteger("reportedCount");
    if (const json* flag = reader.find("firstPageOnly")) {
        // A stored false stays distinct from a missing key, and equality tells the two apart.
        outcome.firstPageOnly = readBool(*flag, "firstPageOnly");
    }
    outcome.failure = reader.optionalText("failure");
    return outcome;
}

// Together with `succeeded` this splits the outcomes in two without overlap, each part in run
// order. The test is presence, so an empty failure text still counts as a failure.
std::vector<InventoryOperationOutcome> InventoryRefreshRecord::failures() const {
    std::vector<InventoryOperationOutcome> failed;
    // The lambda returns the optional itself; the algorithm converts it to bool, which asks
    // whether a reason is present.
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(failed),
                 [](const InventoryOperationOutcome& outcome) { return outcome.failure; });
    return failed;
}

std::vector<InventoryOperationOutcome> InventoryRefreshRecord::succeeded() const {
    std::vector<InventoryOperationOutcome> passed;
    std::copy_if(operations.begin(), operations.end(), std::back_inserter(passed),
                 [](const InventoryOperationOutcome& outcome) { return !outcome.failure; });
    return passed;
}

// Counts the records of failed reads too, if they carry any; a run without outcomes gives 0.
std::int64_t InventoryRefreshRecord::recordCount() const noexcept {
    std::int64_t total = 0;
    for (const auto& outcome : operations) {
        total += outcome.recordCount;
    }
    return total;
}

json InventoryRefreshRecord::toJSON() const {
    json object = {
        {"id", uuidJSON(id)},
        {"connectionID", uuidJSON(connectionID)},
        {"startedAt", dateJSON(startedAt)},
        {"operations", rowsJSON(operations)},
    };
    // A run written while in flight has no "finishedAt" key, so it reads back as in flight.
    putOptionalDate(object, "finishedAt", finishedAt);
    return object;
}

InventoryRefreshRecord InventoryRefreshRecord::fromJSON(const json& object) {
    ObjectFields reader(object, "A refresh run");
    InventoryRefreshRecord record;
    record.id = reader.uuid("id");
    record.connectionID = reader.uuid("connectionID");
    record.startedAt = reader.date("startedAt");
    record.finishedAt = reader.optionalDate("finishedAt");
    record.operations = readStrictList<InventoryOperationOutcome>(
        &reader.require("operations"), "operations", InventoryOperationOutcome::fromJSON);
    return record;
}

// --- Tolerant rows ---------------------------------------------------------------------------

DecodedResourceRecord DecodedResourceRecord::fromJSON(const json& element) noexcept {
    // Catching everything is what makes `noexcept` hold: an exception leaving this function would
    // end the process through `std::terminate`.
    try {
        return {ResourceRecord::fromJSON(element)};
    } catch (...) {
        // A row that does not read is dropped alone; the reason is not kept.
        return {};
    }
}

DecodedInventoryRefresh DecodedInventoryRefresh::fromJSON(const json& element) noexcept {
    try {
        return {InventoryRefreshRecord::fromJSON(element)};
    } catch (...) {
        // One unreadable outcome makes the strict list reader throw, so the entire run is lost
        // here, not just that outcome.
        return {};
    }
}

// --- Forbidden attribute keys ----------------------------------------------------------------

const std::set<std::string>& ResourceInventoryDenylist::forbiddenAttributeKeys() {
    // Entries must be lower case, because `isForbidden` lowers the candidate key before looking it
    // up.
    static const std::set<std::string> keys = {
        "value",       "decrypted",    "vsmvalue",      "text",          "secret", "plaintext",
        "password",    "token",        "content_value", "privatekey",    "apikey", "secretkey",
        "accesstoken", "refreshtoken", "clientsecret",  "signingsecret",
    };
    return keys;
}

bool ResourceInventoryDenylist::isForbidden(std::string_view key) {
    // Built once, on the first call, from the list above. Only "content_value" changes, to
    // "contentvalue"; the other entries contain no separators.
    static const std::set<std::string> reducedKeys = [] {
        std::set<std::string> reduced;
        for (const auto& forbidden : forbiddenAttributeKeys()) {
            reduced.insert(withoutSeparators(forbidden, "_-"));
        }
        return reduced;
    }();
    const std::string lower = lowercasedASCII(key);
    // Compares whole keys, never parts of them. "Refresh.Token" becomes "refresh.token", misses
    // the first set, then reduces to "refreshtoken" and is found in the second.
    return forbiddenAttributeKeys().contains(lower) ||
           reducedKeys.contains(withoutSeparators(lower, "_-. "));
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const ResourceRecord&, const ResourceRecord&) = default;
bool operator==(const InventoryRefreshRecord&, const InventoryRefreshRecord&) = default;

}  // namespace quorvane

// --- Hashing -------------------------------------------------------------------------------------

namespace {

// Hashes the raw tick count since the epoch, which is the value that date equality compares.
std::size_t dateHash(quorvane::Date date) noexcept {
    return std::hash<quorvane::Date::rep>{}(date.time_since_epoch().count());
}

template <typename T>
std::size_t optionalHash(const std::optional<T>& value) noexcept {
    // The added 1 separates an absent value from a present one whose hash is 0, as many libraries
    // give for the integer 0.
    return value ? std::hash<T>{}(*value) + 1 : 0;
}

}  // namespace

std::size_t std::hash<quorvane::ResourceParent>::operator()(
    const quorvane::ResourceParent& parent) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = static_cast<std::size_t>(parent.kind);
    hashCombine(seed, std::hash<std::string>{}(parent.id));
    hashCombine(seed, optionalHash(parent.label));
    return seed;
}

// Covers the same fields as the defaulted equality, so equal records hash alike. A field added to
// the struct joins the equality by itself but must be added here by hand; until then, records
// differing only in it collide.
std::size_t std::hash<quorvane::ResourceRecord>::operator()(
    const quorvane::ResourceRecord& record) const noexcept {
    using quorvane::recordjson::hashCombine;
    const std::hash<std::string> text;
    std::size_t seed = std::hash<quorvane::UUID>{}(record.id);
    hashCombine(seed, std::hash<quorvane::UUID>{}(record.connectionID));
    hashCombine(seed, std::hash<quorvane::Provider>{}(record.provider));
    hashCombine(seed, static_cast<std::size_t>(record.kind));
    hashCombine(seed, text(record.name));
    hashCombine(seed, text(record.providerResourceID));
    hashCombine(seed, optionalHash(record.parent));
    hashCombine(seed, optionalHash(record.region));
    // The map iterates in key order, so equal attribute maps feed the same sequence whatever order
    // they were filled in.
    for (const auto& [key, value] : record.attributes) {
        hashCombine(seed, text(key));
        hashCombine(seed, text(value));
    }
    hashCombine(seed, dateHash(record.fetchedAt));
    hashCombine(seed, dateHash(record.staleAfter));
    return seed;
}

std::size_t std::hash<quorvane::InventoryOperationOutcome>::operator()(
    const quorvane::InventoryOperationOutcome& outcome) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<std::string>{}(outcome.operation);
    hashCombine(seed, std::hash<quorvane::UUID>{}(outcome.bindingID));
    hashCombine(seed, std::hash<std::int64_t>{}(outcome.recordCount));
    hashCombine(seed, optionalHash(outcome.reportedCount));
    hashCombine(seed, optionalHash(outcome.firstPageOnly));
    hashCombine(seed, optionalHash(outcome.failure));
    return seed;
}

std::size_t std::hash<quorvane::InventoryRefreshRecord>::operator()(
    const quorvane::InventoryRefreshRecord& record) const noexcept {
    using quorvane::recordjson::hashCombine;
    std::size_t seed = std::hash<quorvane::UUID>{}(record.id);
    hashCombine(seed, std::hash<quorvane::UUID>{}(record.connectionID));
    hashCombine(seed, dateHash(record.startedAt));
    // Applies the same shift as `optionalHash`, but through `dateHash`, so an unfinished run
    // contributes 0 and one finished at the epoch does not merely look unfinished.
    hashCombine(seed, record.finishedAt ? dateHash(*record.finishedAt) + 1 : 0);
    // Outcomes are combined in stored order, in line with vector equality, where order matters
    // too.
    for (const auto& outcome : record.operations) {
        hashCombine(seed, std::hash<quorvane::InventoryOperationOutcome>{}(outcome));
    }
    return seed;
}
