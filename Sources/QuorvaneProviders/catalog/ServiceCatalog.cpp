/*
 * Turns catalog records into JSON and back, hashes them, and answers lookups over the assembled
 * catalog. Text tables for the enumerations are the base: rawValue, the JSON hooks, readChoice and
 * part of the search text go through them. Reading is strict, so a malformed address, a non-list
 * or an unknown custody kind ends in fail, which the readers rely on not to return.
 * ServiceCatalog::current builds one shared catalog on first use, and its queries filter the
 * provider rows and return copies. Tags link rows to use cases directly, and to industries through
 * industriesFor.
 */
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"

namespace quorvane {

using json = nlohmann::json;
using recordjson::EnumTexts;
using recordjson::fail;
using recordjson::ObjectFields;
using recordjson::quoted;

namespace text = platform::text;

// --- Enumerations ------------------------------------------------------------

namespace {

// No enumerator is named in the table, so a text belongs to its enumerator by position alone. Both
// lists must keep the same order: a category inserted in the middle of just one of them would
// shift the text of those after it, in written JSON as well as in parsing.
const EnumTexts<CatalogCategoryID, 11>& categoryTexts() {
    static const EnumTexts<CatalogCategoryID, 11> table{
        {"build", "ai", "code", "backend", "backend-cloud", "cloud-secrets", "deploy", "secure",
         "connect", "observe", "monetize"}};
    return table;
}

const EnumTexts<CatalogAvailability, 3>& availabilityTexts() {
    static const EnumTexts<CatalogAvailability, 3> table{{"available", "coming-soon", "requested"}};
    return table;
}

// These texts serve twice: as the stored form in JSON and as words that searchedText adds to a
// row. Rewording one changes what a search finds and also stops records written with the old
// wording from being read.
const EnumTexts<DiscoveryTag, 12>& tagTexts() {
    static const EnumTexts<DiscoveryTag, 12> table{
        {"Backend & Cloud", "Frontend & Deployment", "Payments", "AI & LLM", "Email",
         "Authentication & Security", "Storage & Media", "Automation & Workflows",
         "Analytics & Telemetry", "Project Management", "SMS & Voice", "Design & UI Components"}};
    return table;
}

const EnumTexts<CatalogAccent, 8>& accentTexts() {
    static const EnumTexts<CatalogAccent, 8> table{
        {"violet", "cyan", "blue", "amber", "lime", "rose", "mint", "slate"}};
    return table;
}

const EnumTexts<CapabilityTrack, 4>& trackTexts() {
    static const EnumTexts<CapabilityTrack, 4> table{{"secrets", "rotation", "billing", "usage"}};
    return table;
}

const EnumTexts<CapabilityStatus, 4>& statusTexts() {
    static const EnumTexts<CapabilityStatus, 4> table{
        {"available", "guided", "external", "planned"}};
    return table;
}

const EnumTexts<SecretValueRetrievability, 4>& retrievabilityTexts() {
    static const EnumTexts<SecretValueRetrievability, 4> table{
        {"yes", "metadata-only", "one-time", "mixed"}};
    return table;
}

// CatalogOperation::classified reaches this table with the text of a taxonomy's trust class, not
// with an enumerator. The spellings must therefore agree with the taxonomy's own, since a text not
// listed here becomes ordinary there.
const EnumTexts<CatalogTrustClass, 4>& trustTexts() {
    static const EnumTexts<CatalogTrustClass, 4> table{
        {"ordinary", "billing", "production-affecting", "admin"}};
    return table;
}

const EnumTexts<CatalogManagedApp::Availability, 2>& managedAvailabilityTexts() {
    static const EnumTexts<CatalogManagedApp::Availability, 2> table{{"pending", "registered"}};
    return table;
}

// Indexes by the enumerator's numeric value without a bounds check, so the enumeration must count
// up from zero without gaps and have no more values than there are labels. The array's size is not
// tied to the enumeration: a new enumerator needs its label added by hand at the matching
// position.
template <typename E, std::size_t N>
const std::string& labelOf(const std::array<std::string, N>& labels, E value) {
    return labels[static_cast<std::size_t>(value)];
}

}  // namespace

const std::string& rawValue(CatalogCategoryID category) noexcept {
    return categoryTexts().text(category);
}
std::optional<CatalogCategoryID> catalogCategoryIDFromRawValue(std::string_view text) noexcept {
    return categoryTexts().parse(text);
}

const std::string& rawValue(CatalogAvailability availability) noexcept {
    return availabilityTexts().text(availability);
}
std::optional<CatalogAvailability> catalogAvailabilityFromRawValue(std::string_view text) noexcept {
    return availabilityTexts().parse(text);
}
// Labels are for display and are kept apart from the raw texts: the second value is stored as
// "coming-soon" but shown as "Coming soon". The availability label also goes into the search text,
// so the spelling with a space is the one a query can match.
const std::string& label(CatalogAvailability availability) noexcept {
    static const std::array<std::string, 3> labels{"Available", "Coming soon", "Requested"};
    return labelOf(labels, availability);
}

const std::string& rawValue(DiscoveryTag tag) noexcept {
    return tagTexts().text(tag);
}
std::optional<DiscoveryTag> discoveryTagFromRawValue(std::string_view text) noexcept {
    return tagTexts().parse(text);
}

const std::string& rawValue(CatalogAccent accent) noexcept {
    return accentTexts().text(accent);
}
std::optional<CatalogAccent> catalogAccentFromRawValue(std::string_view text) noexcept {
    return accentTexts().parse(text);
}

const std::string& rawValue(CapabilityTrack track) noexcept {
    return trackTexts().text(track);
}
std::optional<CapabilityTrack> capabilityTrackFromRawValue(std::string_view text) noexcept {
    return trackTexts().parse(text);
}
const std::string& label(CapabilityTrack track) noexcept {
    static const std::array<std::string, 4> labels{"Secrets", "Rotate", "Billing", "Usage"};
    return labelOf(labels, track);
}

const std::string& rawValue(CapabilityStatus status) noexcept {
    return statusTexts().text(status);
}
std::optional<CapabilityStatus> capabilityStatusFromRawValue(std::string_view text) noexcept {
    return statusTexts().parse(text);
}
const std::string& label(CapabilityStatus status) noexcept {
    static const std::array<std::string, 4> labels{"Available", "Guided", "External", "Planned"};
    return labelOf(labels, status);
}

const std::string& rawValue(SecretValueRetrievability retrievability) noexcept {
    return retrievabilityTexts().text(retrievability);
}
std::optional<SecretValueRetrievability> secretValueRetrievabilityFromRawValue(
    std::string_view text) noexcept {
    return retrievabilityTexts().parse(text);
}
const std::string& label(SecretValueRetrievability retrievability) noexcept {
    static const std::array<std::string, 4> labels{
        "Value readable by authorized callers", "Metadata only; value never returned",
        "Shown once by the provider", "Mixed by endpoint"};
    return labelOf(labels, retrievability);
}

const std::string& rawValue(CatalogTrustClass trust) noexcept {
    return trustTexts().text(trust);
}
std::optional<CatalogTrustClass> catalogTrustClassFromRawValue(std::string_view text) noexcept {
    return trustTexts().parse(text);
}
const std::string& label(CatalogTrustClass trust) noexcept {
    static const std::array<std::string, 4> labels{"Ordinary", "Billing data",
                                                   "Production-affecting", "Admin"};
    return labelOf(labels, trust);
}

const std::string& rawValue(CatalogManagedApp::Availability availability) noexcept {
    return managedAvailabilityTexts().text(availability);
}
std::optional<CatalogManagedApp::Availability> catalogManagedAppAvailabilityFromRawValue(
    std::string_view text) noexcept {
    return managedAvailabilityTexts().parse(text);
}

// nlohmann::json finds this to_json and from_json pair by argument type, so the signatures and the
// namespace have to stay as they are for conversions such as json(value) to work.
void to_json(json& out, CatalogCategoryID value) {
    out = rawValue(value);
}
void from_json(const json& in, CatalogCategoryID& value) {
    // The hook receives the value without the key it was stored under, so it has no name to pass
    // on. Record readers use readChoice instead, which hands the real key to the same table.
    value = categoryTexts().read(in, {});
}
void to_json(json& out, CatalogAvailability value) {
    out = rawValue(value);
}
void from_json(const json& in, CatalogAvailability& value) {
    value = availabilityTexts().read(in, {});
}
void to_json(json& out, DiscoveryTag value) {
    out = rawValue(value);
}
void from_json(const json& in, DiscoveryTag& value) {
    value = tagTexts().read(in, {});
}
void to_json(json& out, CatalogAccent value) {
    out = rawValue(value);
}
void from_json(const json& in, CatalogAccent& value) {
    value = accentTexts().read(in, {});
}
void to_json(json& out, CapabilityTrack value) {
    out = rawValue(value);
}
void from_json(const json& in, CapabilityTrack& value) {
    value = trackTexts().read(in, {});
}
void to_json(json& out, CapabilityStatus value) {
    out = rawValue(value);
}
void from_json(const json& in, CapabilityStatus& value) {
    value = statusTexts().read(in, {});
}
void to_json(json& out, SecretValueRetrievability value) {
    out = rawValue(value);
}
void from_json(const json& in, SecretValueRetrievability& value) {
    value = retrievabilityTexts().read(in, {});
}
void to_json(json& out, CatalogTrustClass value) {
    out = rawValue(value);
}
void from_json(const json& in, CatalogTrustClass& value) {
    value = trustTexts().read(in, {});
}
void to_json(json& out, CatalogManagedApp::Availability value) {
    out = rawValue(value);
}
void from_json(const json& in, CatalogManagedApp::Availability& value) {
    value = managedAvailabilityTexts().read(in, {});
}

// A bad literal is a mistake in the program, so it throws std::logic_error, while a bad address in
// JSON goes through readURL and ends in fail. Keeping the two apart lets a caller that handles
// malformed records leave a broken built-in table unhandled.
URL catalogURL(std::string_view literal) {
    if (auto url = URL::parse(literal)) {
        return *url;
    }
    throw std::logic_error("A catalog address is not an absolute URL: " + std::string(literal));
}

// --- JSON forms of the records -----------------------------------------------

namespace {

json urlJSON(const URL& url) {
    return url.absoluteString();
}

// Two checks in turn: readText gets the value as text under this key, then URL::parse must accept
// it. There is no return after fail, so the function depends on fail throwing.
URL readURL(const json& value, std::string_view key) {
    if (auto url = URL::parse(recordjson::readText(value, key))) {
        return *url;
    }
    fail("The key " + quoted(key) + " must hold an absolute URL.");
}

// Optional covers the key, not the quality of its value: when find yields nothing the result is
// empty, but an address that is present and does not parse still fails.
std::optional<URL> optionalURL(const ObjectFields& fields, std::string_view key) {
    const json* value = fields.find(key);
    return value ? std::optional(readURL(*value, key)) : std::nullopt;
}

// A required list, each element read by `read` at its index.
template <typename Read>
auto readList(const ObjectFields& fields, std::string_view key, Read&& read) {
    const json& value = fields.require(key);
    using Element = decltype(read(value));
    // The check comes before the loop because size() and indexing also work on a JSON object or
    // null in their own ways, and would not reject them as a wrong shape. An empty list passes and
    // gives an empty vector.
    if (!value.is_array()) {
        fail("The key " + quoted(key) + " must hold a list.");
    }
    // The element type is whatever read returns, worked out by decltype without calling it. The
    // tags lambda returns a DiscoveryTag, for example, so the result is a vector of DiscoveryTag.
    std::vector<Element> elements;
    elements.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Wrapping each read in within and indexed attaches the key and the position to it, so an
        // error deep inside the third element of "docs" can be placed at "docs" index 2.
        elements.push_back(
            recordjson::within(recordjson::indexed(key, i), [&] { return read(value[i]); }));
    }
    return elements;
}

template <typename Record>
std::vector<Record> readRecords(const ObjectFields& fields, std::string_view key) {
    return readList(fields, key, [](const json& element) { return Record::fromJSON(element); });
}

std::vector<std::string> readTexts(const ObjectFields& fields, std::string_view key) {
    return recordjson::readTextList(fields.require(key), key);
}

// Absence gives an empty optional, but a record that is present is read as strictly as a required
// one. The within call adds the key around the nested reader, which knows just its own fields.
template <typename Record>
std::optional<Record> optionalRecord(const ObjectFields& fields, std::string_view key) {
    const json* value = fields.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return recordjson::within(key, [&] { return Record::fromJSON(*value); });
}

// Asks for the key with require and hands the value to the table together with the key, so a
// choice has no fallback here. Compare classified, where an unlisted trust class turns into
// ordinary.
template <typename E, std::size_t N>
E readChoice(const ObjectFields& fields, std::string_view key, const EnumTexts<E, N>& table) {
    return table.read(fields.require(key), key);
}

// The parentheses matter: with braces, nlohmann::json can take its initializer-list constructor
// and wrap the list in a second array.
json textsJSON(const std::vector<std::string>& texts) {
    return json(texts);
}

template <typename E>
json choicesJSON(const std::vector<E>& values) {
    // Starting from json::array() makes an empty list come out as [], whereas a
    // default-constructed json would stay null and readList would reject it on the way back.
    json array = json::array();
    for (E value : values) {
        array.push_back(rawValue(value));
    }
    return array;
}

// A value that is not a string and a string that names no known kind both fall through to the one
// fail at the end. The is_string test must come first, because get_ref throws a type error of the
// JSON library when the stored type differs.
CompositeCredentialKind readCustodyKind(const ObjectFields& fields, std::string_view key) {
    const json& value = fields.require(key);
    if (value.is_string()) {
        if (auto kind = compositeCredentialKind(value.get_ref<const std::string&>())) {
            return *kind;
        }
    }
    fail("The key " + quoted(key) + " holds a value this build does not know.");
}

CredentialSubjectType readSubject(const ObjectFields& fields, std::string_view key) {
    const json& value = fields.require(key);
    if (value.is_string()) {
        if (auto subject = credentialSubjectType(value.get_ref<const std::string&>())) {
            return *subject;
        }
    }
    fail("The key " + quoted(key) + " holds a value this build does not know.");
}

// decode reports trouble with exceptions of the JSON library, and the catch turns those into the
// same kind of failure as the other readers. Exceptions of other types pass through unchanged.
CredentialClass readCredentialClass(const ObjectFields& fields, std::string_view key) {
    const json& value = fields.require(key);
    try {
        return CredentialClass::decode(value, {std::string(key)});
    } catch (const json::exception&) {
        fail("The key " + quoted(key) + " must hold a credential class this build knows.");
    }
}

}  // namespace

json CatalogConnectionStep::toJSON() const {
    json object = {{"text", text}};
    recordjson::putOptional(object, "url", url, urlJSON);
    return object;
}

// This reader and most of those below fill the record by position in braces, so the order of the
// expressions must follow the order of the members. Two neighbouring strings swapped would still
// compile. Braces also evaluate from left to right, so with several bad fields the first one
// listed is the one reported.
CatalogConnectionStep CatalogConnectionStep::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog connection step");
    return {fields.text("text"), optionalURL(fields, "url")};
}

// Builds a row from display texts and lets the operation's taxonomy supply the rest, so an adapter
// cannot contradict the taxonomy by accident. The parameters put resource before detail, the
// reverse of the record's fields, and the braces below restore the field order.
CatalogOperation CatalogOperation::classified(Operation operation, std::string verbLabel,
                                              std::string resource, std::string detail) {
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    // One test sets two flags in opposite directions. A read gives isMutation false and
    // defaultEnabled true; an operation of a different kind gives isMutation true and
    // defaultEnabled false, so it starts switched off.
    const bool isRead = taxonomy.kind == OperationKind::read;
    // The taxonomy's trust class and the catalog's are separate enumerations, joined here through
    // their texts. A taxonomy class spelled "billing" becomes CatalogTrustClass::billing; a text
    // that trustTexts lacks becomes ordinary, so a new class has to be added to that table to be
    // carried over.
    return {operation,
            std::move(verbLabel),
            std::move(detail),
            std::move(resource),
            !isRead,
            catalogTrustClassFromRawValue(rawValue(taxonomy.trust))
                .value_or(CatalogTrustClass::ordinary),
            isRead};
}

json CatalogOperation::toJSON() const {
    return {{"operation", operation.rawValue()},
            {"verbLabel", verbLabel},
            {"detail", detail},
            {"resource", resource},
            {"isMutation", isMutation},
            {"trustClass", rawValue(trustClass)},
            {"defaultEnabled", defaultEnabled}};
}

// The flags and the trust class are taken from the record as written and are not compared with the
// taxonomy. A stored row can therefore differ from what classified would build for the same
// operation.
CatalogOperation CatalogOperation::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog operation");
    return {recordjson::readOperation(fields.require("operation"), "operation"),
            fields.text("verbLabel"),
            fields.text("detail"),
            fields.text("resource"),
            fields.boolean("isMutation"),
            readChoice(fields, "trustClass", trustTexts()),
            fields.boolean("defaultEnabled")};
}

json CatalogCapabilityVerb::toJSON() const {
    return {{"symbol", symbol}, {"label", label}};
}

CatalogCapabilityVerb CatalogCapabilityVerb::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog capability verb");
    return {fields.text("symbol"), fields.text("label")};
}

json CatalogCapability::toJSON() const {
    // The label is left out of the braces because a key named there is written in any case, while
    // putOptionalText decides from the optional. fromJSON reads it back with optionalText.
    json object = {{"track", rawValue(track)}, {"status", rawValue(status)}};
    recordjson::putOptionalText(object, "label", label);
    return object;
}

CatalogCapability CatalogCapability::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog capability");
    return {readChoice(fields, "track", trackTexts()), readChoice(fields, "status", statusTexts()),
            fields.optionalText("label")};
}

json CatalogDoc::toJSON() const {
    return {{"label", label}, {"url", urlJSON(url)}};
}

CatalogDoc CatalogDoc::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog documentation link");
    return {fields.text("label"), readURL(fields.require("url"), "url")};
}

json ProviderRegion::toJSON() const {
    return {{"id", id}, {"label", label}, {"apiHost", apiHost}, {"docs", urlJSON(docs)}};
}

ProviderRegion ProviderRegion::fromJSON(const json& object) {
    ObjectFields fields(object, "A provider region");
    return {fields.text("id"), fields.text("label"), fields.text("apiHost"),
            readURL(fields.require("docs"), "docs")};
}

json ResearchManifest::toJSON() const {
    return {{"service", service},
            {"resource", resource},
            {"firstSlice", firstSlice},
            {"valueRetrievable", rawValue(valueRetrievable)},
            {"docs", recordjson::rowsJSON(docs)},
            {"notes", textsJSON(notes)}};
}

ResearchManifest ResearchManifest::fromJSON(const json& object) {
    ObjectFields fields(object, "A research manifest");
    return {fields.text("service"),
            fields.text("resource"),
            fields.text("firstSlice"),
            readChoice(fields, "valueRetrievable", retrievabilityTexts()),
            readRecords<CatalogDoc>(fields, "docs"),
            readTexts(fields, "notes")};
}

json CatalogManagedApp::toJSON() const {
    return {{"subject", std::string(storedText(subject))},
            {"scopes", textsJSON(scopes)},
            {"disclosure", disclosure},
            {"availability", rawValue(availability)}};
}

CatalogManagedApp CatalogManagedApp::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog managed app");
    return {readSubject(fields, "subject"), readTexts(fields, "scopes"), fields.text("disclosure"),
            readChoice(fields, "availability", managedAvailabilityTexts())};
}

json CatalogCategory::toJSON() const {
    return {{"id", rawValue(id)},
            {"label", label},
            {"title", title},
            {"summary", summary},
            {"symbol", symbol},
            {"accent", rawValue(accent)},
            {"filters", textsJSON(filters)},
            {"starterPaths", textsJSON(starterPaths)}};
}

CatalogCategory CatalogCategory::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog category");
    return {readChoice(fields, "id", categoryTexts()),
            fields.text("label"),
            fields.text("title"),
            fields.text("summary"),
            fields.text("symbol"),
            readChoice(fields, "accent", accentTexts()),
            readTexts(fields, "filters"),
            readTexts(fields, "starterPaths")};
}

json CatalogUseCase::toJSON() const {
    return {{"id", id},
            {"title", title},
            {"detail", detail},
            {"symbol", symbol},
            {"accent", rawValue(accent)},
            {"tags", choicesJSON(tags)},
            {"starterPaths", textsJSON(starterPaths)}};
}

// Tags need a reader of their own because they are bare texts, not records with a fromJSON. A
// single unknown tag stops the whole use case from being read, since it is not skipped.
CatalogUseCase CatalogUseCase::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog use case");
    return {
        fields.text("id"),
        fields.text("title"),
        fields.text("detail"),
        fields.text("symbol"),
        readChoice(fields, "accent", accentTexts()),
        readList(fields, "tags", [](const json& value) { return tagTexts().read(value, "tags"); }),
        readTexts(fields, "starterPaths")};
}

json CatalogIndustry::toJSON() const {
    return {{"id", id},
            {"title", title},
            {"symbol", symbol},
            {"accent", rawValue(accent)},
            {"filters", textsJSON(filters)},
            {"starterPaths", textsJSON(starterPaths)}};
}

CatalogIndustry CatalogIndustry::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog industry");
    return {fields.text("id"),
            fields.text("title"),
            fields.text("symbol"),
            readChoice(fields, "accent", accentTexts()),
            readTexts(fields, "filters"),
            readTexts(fields, "starterPaths")};
}

// Seventeen keys are written for every row and eleven more depend on an optional member. A new
// member has to be added here, in fromJSON and in hashValue; leave it out of fromJSON and a
// written row loses it silently when read back.
json CatalogProvider::toJSON() const {
    json object = {{"id", id},
                   {"name", name},
                   {"shortName", shortName},
                   {"summary", summary},
                   {"category", rawValue(category)},
                   {"serviceType", serviceType},
                   {"availability", rawValue(availability)},
                   {"authModes", textsJSON(authModes)},
                   {"capabilities", recordjson::rowsJSON(capabilities)},
                   {"tags", choicesJSON(tags)},
                   {"isSecretManager", isSecretManager},
                   {"connectionSteps", recordjson::rowsJSON(connectionSteps)},
                   {"operationDetails", recordjson::rowsJSON(operationDetails)},
                   {"regions", recordjson::rowsJSON(regions)},
                   {"custodyKind", std::string(storedText(custodyKind))},
                   {"credentialClass", credentialClass.encoded()},
                   {"capabilityVerbs", recordjson::rowsJSON(capabilityVerbs)}};
    // implemented is stored as the provider's raw text, not as a number, which is the form
    // readProvider takes on the way back.
    recordjson::putOptional(object, "implemented", implemented,
                            [](Provider provider) { return provider.rawValue(); });
    recordjson::putOptional(object, "research", research,
                            [](const ResearchManifest& manifest) { return manifest.toJSON(); });
    recordjson::putOptionalText(object, "providerCallout", providerCallout);
    recordjson::putOptionalText(object, "minimumPermission", minimumPermission);
    recordjson::putOptionalText(object, "rateLimitNote", rateLimitNote);
    recordjson::putOptionalText(object, "tokenLifetimeNote", tokenLifetimeNote);
    recordjson::putOptional(object, "managedApp", managedApp,
                            [](const CatalogManagedApp& app) { return app.toJSON(); });
    recordjson::putOptionalText(object, "valueLine", valueLine);
    recordjson::putOptionalText(object, "accessChip", accessChip);
    recordjson::putOptionalText(object, "tokenSource", tokenSource);
    recordjson::putOptional(object, "tokenSourceURL", tokenSourceURL, urlJSON);
    return object;
}

// Assigns members by name because the record is too long for positional braces to stay readable.
// The required lists must be present even when they are empty, which toJSON ensures by writing
// them as arrays.
CatalogProvider CatalogProvider::fromJSON(const json& object) {
    ObjectFields fields(object, "A catalog provider");
    CatalogProvider row;
    row.id = fields.text("id");
    row.name = fields.text("name");
    row.shortName = fields.text("shortName");
    row.summary = fields.text("summary");
    row.category = readChoice(fields, "category", categoryTexts());
    row.serviceType = fields.text("serviceType");
    row.availability = readChoice(fields, "availability", availabilityTexts());
    // With the key absent, implemented keeps its default, and the row then describes a service
    // without an adapter: operations() gives an empty list for it.
    if (const json* implemented = fields.find("implemented")) {
        row.implemented = recordjson::readProvider(*implemented, "implemented");
    }
    row.authModes = readTexts(fields, "authModes");
    row.capabilities = readRecords<CatalogCapability>(fields, "capabilities");
    row.research = optionalRecord<ResearchManifest>(fields, "research");
    row.tags =
        readList(fields, "tags", [](const json& value) { return tagTexts().read(value, "tags"); });
    row.isSecretManager = fields.boolean("isSecretManager");
    row.connectionSteps = readRecords<CatalogConnectionStep>(fields, "connectionSteps");
    row.providerCallout = fields.optionalText("providerCallout");
    row.minimumPermission = fields.optionalText("minimumPermission");
    row.operationDetails = readRecords<CatalogOperation>(fields, "operationDetails");
    row.rateLimitNote = fields.optionalText("rateLimitNote");
    row.tokenLifetimeNote = fields.optionalText("tokenLifetimeNote");
    row.regions = readRecords<ProviderRegion>(fields, "regions");
    row.custodyKind = readCustodyKind(fields, "custodyKind");
    row.credentialClass = readCredentialClass(fields, "credentialClass");
    row.managedApp = optionalRecord<CatalogManagedApp>(fields, "managedApp");
    row.valueLine = fields.optionalText("valueLine");
    row.capabilityVerbs = readRecords<CatalogCapabilityVerb>(fields, "capabilityVerbs");
    row.accessChip = fields.optionalText("accessChip");
    row.tokenSource = fields.optionalText("tokenSource");
    row.tokenSourceURL = optionalURL(fields, "tokenSourceURL");
    return row;
}

// --- Hashing -------------------------------------------------------------------

namespace {

// Base of the overload set: the other mix functions end here, directly or through another
// overload. hashCombine folds one number into the running seed, so the result depends on the order
// in which fields arrive.
void mix(std::size_t& seed, std::size_t hash) {
    recordjson::hashCombine(seed, hash);
}
void mix(std::size_t& seed, const std::string& value) {
    mix(seed, std::hash<std::string>{}(value));
}
// Both values give a non-zero number, 1 for true and 2 for false. The cast is needed to reach the
// size_t overload, because a plain int converts equally well to bool and to size_t and the call
// would be ambiguous.
void mix(std::size_t& seed, bool value) {
    mix(seed, static_cast<std::size_t>(value ? 1 : 2));
}
void mix(std::size_t& seed, const URL& url) {
    mix(seed, url.absoluteString());
}
void mix(std::size_t& seed, Provider provider) {
    mix(seed, std::hash<Provider>{}(provider));
}
void mix(std::size_t& seed, Operation operation) {
    mix(seed, std::hash<Operation>{}(operation));
}
void mix(std::size_t& seed, const CredentialClass& credentialClass) {
    mix(seed, credentialClass.hashValue());
}
// Limited to enumerations so that records, lists and optionals do not land here. The number mixed
// is the enumerator's position, so reordering an enumeration changes the hashes; they suit
// containers in memory, not storage.
template <typename E>
requires std::is_enum_v<E>
void mix(std::size_t& seed, E value) {
    mix(seed, static_cast<std::size_t>(value));
}
// Accepts a record type that has a free hashValue, which makes nesting work: a provider's research
// manifest is hashed by its own hashValue, and that in turn mixes its list of docs.
// CredentialClass has a member function instead and so needs its separate overload above.
template <typename Record>
requires requires(const Record& record) {
    hashValue(record);
}
void mix(std::size_t& seed, const Record& record) {
    mix(seed, hashValue(record));
}
// Both templates are declared before either body because a call inside a template sees, by
// ordinary lookup, just what was declared above it. Without this an optional holding a list could
// not find the vector overload defined further down.
template <typename T>
void mix(std::size_t& seed, const std::optional<T>& value);
template <typename T>
void mix(std::size_t& seed, const std::vector<T>& values);

template <typename T>
void mix(std::size_t& seed, const std::optional<T>& value) {
    // Presence goes in before the value, so an absent text and a present but empty one differ: the
    // first mixes 2 and stops, the second mixes 1 and then the hash of the empty string.
    mix(seed, value.has_value());
    if (value) {
        mix(seed, *value);
    }
}
template <typename T>
void mix(std::size_t& seed, const std::vector<T>& values) {
    // The length marks where one list ends and the next begins. Lists {a} and {b} mix 1, a, 1, b,
    // while {a, b} and {} mix 2, a, b, 0; without the lengths both pairs would mix the same a, b.
    mix(seed, values.size());
    for (const T& value : values) {
        mix(seed, value);
    }
}

// The fold over the comma operator runs from left to right, so the argument order is part of the
// hash. With no arguments the result is 0.
template <typename... Fields>
std::size_t hashAll(const Fields&... fields) {
    std::size_t seed = 0;
    (mix(seed, fields), ...);
    return seed;
}

}  // namespace

std::size_t hashValue(const CatalogConnectionStep& value) noexcept {
    return hashAll(value.text, value.url);
}
std::size_t hashValue(const CatalogOperation& value) noexcept {
    return hashAll(value.operation, value.verbLabel, value.detail, value.resource, value.isMutation,
                   value.trustClass, value.defaultEnabled);
}
std::size_t hashValue(const CatalogCapabilityVerb& value) noexcept {
    return hashAll(value.symbol, value.label);
}
std::size_t hashValue(const CatalogCapability& value) noexcept {
    return hashAll(value.track, value.status, value.label);
}
std::size_t hashValue(const CatalogDoc& value) noexcept {
    return hashAll(value.label, value.url);
}
std::size_t hashValue(const ProviderRegion& value) noexcept {
    return hashAll(value.id, value.label, value.apiHost, value.docs);
}
std::size_t hashValue(const ResearchManifest& value) noexcept {
    return hashAll(value.service, value.resource, value.firstSlice, value.valueRetrievable,
                   value.docs, value.notes);
}
std::size_t hashValue(const CatalogManagedApp& value) noexcept {
    return hashAll(value.subject, value.scopes, value.disclosure, value.availability);
}
std::size_t hashValue(const CatalogCategory& value) noexcept {
    return hashAll(value.id, value.label, value.title, value.summary, value.symbol, value.accent,
                   value.filters, value.starterPaths);
}
std::size_t hashValue(const CatalogUseCase& value) noexcept {
    return hashAll(value.id, value.title, value.detail, value.symbol, value.accent, value.tags,
                   value.starterPaths);
}
std::size_t hashValue(const CatalogIndustry& value) noexcept {
    return hashAll(value.id, value.title, value.symbol, value.accent, value.filters,
                   value.starterPaths);
}
// For use as a hash, two rows that compare equal must give the same number, so a field belongs in
// this list only if equality looks at it too. Leaving one out is allowed but makes more rows
// collide.
std::size_t hashValue(const CatalogProvider& value) noexcept {
    return hashAll(value.id, value.name, value.shortName, value.summary, value.category,
                   value.serviceType, value.availability, value.implemented, value.authModes,
                   value.capabilities, value.research, value.tags, value.isSecretManager,
                   value.connectionSteps, value.providerCallout, value.minimumPermission,
                   value.operationDetails, value.rateLimitNote, value.tokenLifetimeNote,
                   value.regions, value.custodyKind, value.credentialClass, value.managedApp,
                   value.valueLine, value.capabilityVerbs, value.accessChip, value.tokenSource,
                   value.tokenSourceURL);
}

// --- Row lookups and matching ---------------------------------------------------

namespace {

// The query as every row compares it: trimmed and lower-cased once per search.
std::string normalisedQuery(std::string_view query) {
    // A query with nothing left after trimming comes out empty, and matchesNormalised lets an
    // empty query match each row.
    return text::lowercased(text::trimmed(query));
}

// Joins the searchable texts of a row into one lower-case string, rebuilt on each call. The id,
// short name and category are not part of it, so a query matches on those only when the same words
// occur in another piece. A row without a value line contributes its service type twice, which
// does not affect a containment test.
std::string searchedText(const CatalogProvider& row) {
    std::string joined;
    auto add = [&](const std::string& piece) {
        // The space keeps the last word of one piece from running into the first of the next. It
        // also lets a phrase match across a boundary: the name "Acme" followed by the summary
        // "Mail delivery" is found by "acme mail".
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += piece;
    };
    add(row.name);
    add(row.summary);
    add(row.serviceType);
    add(label(row.availability));
    add(row.signalValueLine());
    for (const CatalogCapabilityVerb& verb : row.capabilityVerbs) {
        add(verb.label);
    }
    for (DiscoveryTag tag : row.tags) {
        add(rawValue(tag));
    }
    for (const std::string& mode : row.authModes) {
        add(mode);
    }
    return text::lowercased(joined);
}

// Expects a query that has been through normalisedQuery, since the row's text is lower-cased and
// the query is not touched here. The empty test comes first and also saves building the text when
// there is nothing to look for.
bool matchesNormalised(const CatalogProvider& row, const std::string& query) {
    return query.empty() || text::containsCanonicallyEquivalent(searchedText(row), query);
}

bool hasAnyTag(const CatalogProvider& row, std::initializer_list<DiscoveryTag> set) {
    return std::any_of(row.tags.begin(), row.tags.end(), [&](DiscoveryTag tag) {
        return std::find(set.begin(), set.end(), tag) != set.end();
    });
}

}  // namespace

// Derived from the list of operations and not from operationDetails, so an operation appears even
// when the row has no entry for it. The result keeps the order of Operation::allCases().
std::vector<Operation> CatalogProvider::operations() const {
    std::vector<Operation> result;
    if (!implemented) {
        return result;
    }
    for (Operation operation : Operation::allCases()) {
        if (operation.provider() == *implemented) {
            result.push_back(operation);
        }
    }
    return result;
}

// Returns a copy of the first matching entry. An empty result means that the catalog has no text
// for the operation, not that the provider lacks it.
std::optional<CatalogOperation> CatalogProvider::detail(Operation operation) const {
    for (const CatalogOperation& row : operationDetails) {
        if (row.operation == operation) {
            return row;
        }
    }
    return std::nullopt;
}

// Falls back to the service type only when valueLine is absent; a value line that is present but
// empty is still used. The reference points into this row and ends with it, so do not call this on
// a temporary and keep the result.
const std::string& CatalogProvider::signalValueLine() const noexcept {
    return valueLine ? *valueLine : serviceType;
}

bool CatalogProvider::matches(std::string_view query) const {
    return matchesNormalised(*this, normalisedQuery(query));
}

// One shared tag is enough. A row or a use case without tags matches nothing, because any_of over
// an empty range is false.
bool CatalogProvider::matches(const CatalogUseCase& useCase) const {
    return std::any_of(tags.begin(), tags.end(), [&](DiscoveryTag tag) {
        return std::find(useCase.tags.begin(), useCase.tags.end(), tag) != useCase.tags.end();
    });
}

// Works the industries out from the row's tags and id at each call, then looks for this id among
// them. Industry ids must be spelled as industriesFor spells them, or the industry comes up empty.
bool CatalogProvider::matches(const CatalogIndustry& industry) const {
    const std::vector<std::string> ids = ServiceCatalog::industriesFor(*this);
    return std::find(ids.begin(), ids.end(), industry.id) != ids.end();
}

// --- Tags and industries ---------------------------------------------------------

std::vector<DiscoveryTag> ServiceCatalog::tags(CatalogCategoryID category, std::string_view id) {
    using enum DiscoveryTag;
    // The id matters for the connect category alone, where one category covers mail, messaging and
    // automation services. There is no default case, so a compiler that checks switches over
    // enumerations can point out a category added without tags; the return at the end covers
    // values outside the enumeration.
    switch (category) {
        case CatalogCategoryID::build:
            return {designAndUIComponents, frontendAndDeployment};
        case CatalogCategoryID::ai:
            return {aiAndLLM};
        case CatalogCategoryID::code:
            return {projectManagement, frontendAndDeployment};
        case CatalogCategoryID::backend:
        case CatalogCategoryID::backendCloud:
        case CatalogCategoryID::cloudSecrets:
            return {backendAndCloud, storageAndMedia};
        case CatalogCategoryID::deploy:
            return {frontendAndDeployment, backendAndCloud};
        case CatalogCategoryID::secure:
            return {authenticationAndSecurity};
        case CatalogCategoryID::connect:
            // Ids are compared exactly, including case. A connect service not named in either test
            // is tagged as automation, so a new mail service has to be added here to be found
            // under email.
            if (id == "sendgrid" || id == "resend" || id == "mailgun" || id == "postmark") {
                return {email};
            }
            if (id == "twilio" || id == "telegram") {
                return {smsAndVoice};
            }
            return {automationAndWorkflows};
        case CatalogCategoryID::observe:
            return {analyticsAndTelemetry};
        case CatalogCategoryID::monetize:
            return {payments};
    }
    return {};
}

std::vector<std::string> ServiceCatalog::industriesFor(const CatalogProvider& row) {
    using enum DiscoveryTag;
    static constexpr std::array<std::string_view, 6> fintechIDs = {"persona", "alloy",   "sardine",
                                                                   "sift",    "segment", "twilio"};
    // Each row starts with "saas", so that industry lists the whole catalog. The remaining ids are
    // appended in a fixed order, at most once each. A row with the id "twilio" and just the SMS
    // and voice tag gets "saas", "e-commerce" by its tag and "fintech" by its id.
    std::vector<std::string> ids{"saas"};
    if (hasAnyTag(row, {payments, email, smsAndVoice})) {
        ids.emplace_back("e-commerce");
    }
    // Two ways in, joined in one condition so that a payments row that is also on the id list does
    // not receive "fintech" twice.
    if (hasAnyTag(row, {payments}) ||
        std::find(fintechIDs.begin(), fintechIDs.end(), row.id) != fintechIDs.end()) {
        ids.emplace_back("fintech");
    }
    if (hasAnyTag(row, {authenticationAndSecurity, storageAndMedia})) {
        ids.emplace_back("healthcare-wellness");
    }
    if (hasAnyTag(row, {storageAndMedia, designAndUIComponents, aiAndLLM})) {
        ids.emplace_back("media-creator");
    }
    if (hasAnyTag(row, {aiAndLLM, designAndUIComponents, projectManagement})) {
        ids.emplace_back("education");
    }
    return ids;
}

// --- The catalog and its queries ------------------------------------------------------

const ServiceCatalog& ServiceCatalog::current() {
    // Built on the first call and kept until the program ends. If building it throws, the static
    // stays uninitialised and the next call tries again, so a broken table shows up at each use
    // and not just once.
    static const ServiceCatalog catalog{CatalogData::assembledProviders(),
                                        CatalogData::categories(), CatalogData::useCases(),
                                        CatalogData::industries()};
    return catalog;
}

const std::vector<std::string>& ServiceCatalog::runbookOnboarded() {
    // Copies the ids out of the support entries once, in their order, so that callers share one
    // list by reference.
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> result;
        for (const CatalogData::SupportEntry& entry : CatalogData::runbookSupport()) {
            result.push_back(entry.id);
        }
        return result;
    }();
    return ids;
}

const std::vector<std::string>& ServiceCatalog::tokenActionsPending() {
    // clang-format off
    static const std::vector<std::string> ids = {
        "anthropic", "google-gemini", "xai", "mistral", "cohere", "vercel", "netlify",
        "railway", "render", "digitalocean", "supabase", "neon", "planetscale", "gitlab",
        "bitbucket", "apify", "aws", "azure", "clerk", "discord", "doppler", "glide",
        "google-cloud", "hostinger-horizons", "lemon-squeezy", "mailgun", "make", "paddle",
        "posthog", "postmark", "resend", "segment", "sendgrid", "sentry", "slack", "stripe",
        "twilio", "v0", "workos"};
    // clang-format on
    return ids;
}

std::vector<std::string> ServiceCatalog::secretManagerFlagsClearedByAnAdapter() {
    return CatalogData::secretManagerFlagsClearedByAnAdapter();
}

namespace {

// Copies the rows that keep accepts, in catalog order. The caller owns the copies, so they stay
// valid and may be sorted, as search does, without touching the shared catalog.
template <typename Keep>
std::vector<CatalogProvider> rowsWhere(const std::vector<CatalogProvider>& rows, Keep&& keep) {
    std::vector<CatalogProvider> kept;
    for (const CatalogProvider& row : rows) {
        if (keep(row)) {
            kept.push_back(row);
        }
    }
    return kept;
}

// Counts without copying rows. Each count below uses the same test as the query that lists those
// rows, so count(useCase) equals providersFor(useCase).size(); a change to one test has to be made
// in both.
template <typename Keep>
std::size_t countWhere(const std::vector<CatalogProvider>& rows, Keep&& keep) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), keep));
}

}  // namespace

// Exact, case-sensitive comparison, and the first row wins if an id occurs twice. The copy
// includes the row's lists, so keep the result instead of asking again for each field.
std::optional<CatalogProvider> ServiceCatalog::provider(std::string_view id) const {
    for (const CatalogProvider& row : providers) {
        if (row.id == id) {
            return row;
        }
    }
    return std::nullopt;
}

std::vector<CatalogProvider> ServiceCatalog::providersIn(CatalogCategoryID category) const {
    return rowsWhere(providers,
                     [&](const CatalogProvider& row) { return row.category == category; });
}

std::vector<CatalogProvider> ServiceCatalog::providersFor(const CatalogUseCase& useCase) const {
    return rowsWhere(providers, [&](const CatalogProvider& row) { return row.matches(useCase); });
}

std::vector<CatalogProvider> ServiceCatalog::providersFor(const CatalogIndustry& industry) const {
    return rowsWhere(providers, [&](const CatalogProvider& row) { return row.matches(industry); });
}

std::size_t ServiceCatalog::count(CatalogCategoryID category) const {
    return countWhere(providers,
                      [&](const CatalogProvider& row) { return row.category == category; });
}

std::size_t ServiceCatalog::count(const CatalogUseCase& useCase) const {
    return countWhere(providers, [&](const CatalogProvider& row) { return row.matches(useCase); });
}

std::size_t ServiceCatalog::count(const CatalogIndustry& industry) const {
    return countWhere(providers, [&](const CatalogProvider& row) { return row.matches(industry); });
}

std::size_t ServiceCatalog::count(CatalogAvailability availability) const {
    return countWhere(providers,
                      [&](const CatalogProvider& row) { return row.availability == availability; });
}

std::vector<CatalogProvider> ServiceCatalog::availableProviders() const {
    return rowsWhere(providers, [](const CatalogProvider& row) {
        return row.availability == CatalogAvailability::available;
    });
}

// Goes by the row's flag, not its category, so the result can differ from
// providersIn(CatalogCategoryID::cloudSecrets).
std::vector<CatalogProvider> ServiceCatalog::secretManagers() const {
    return rowsWhere(providers, [](const CatalogProvider& row) { return row.isSecretManager; });
}

// A category made up for display and built anew on each call. It borrows the cloudSecrets id, but
// its texts are its own, so looking the id up among the catalog's categories does not lead to this
// record.
CatalogCategory ServiceCatalog::secretManagerDestination() {
    return {CatalogCategoryID::cloudSecrets,
            "Secret managers",
            "Secret managers",
            "Managed secret stores Quorvane can reference instead of copying values.",
            "key.fill",
            CatalogAccent::violet,
            {"Secret stores", "Cloud", "Versions", "Access control"},
            {"Choose a cloud vault", "Link an environment", "Review secret lifecycle"}};
}

std::vector<CatalogProvider> ServiceCatalog::search(std::string_view query) const {
    // Normalised once here and passed to matchesNormalised for each row; CatalogProvider::matches
    // would trim and lower-case the query again every time.
    const std::string normalised = normalisedQuery(query);
    std::vector<CatalogProvider> found = rowsWhere(
        providers, [&](const CatalogProvider& row) { return matchesNormalised(row, normalised); });
    // Availability comes first, in the order of its enumerators, then the name without regard to
    // case. An available "Zeta" therefore precedes a coming-soon "Alpha". The sort is stable, so
    // rows that tie on both keep their catalog order. An empty query returns the whole catalog in
    // this order.
    std::stable_sort(found.begin(), found.end(),
                     [](const CatalogProvider& a, const CatalogProvider& b) {
                         if (a.availability != b.availability) {
                             return a.availability < b.availability;
                         }
                         return text::compareIgnoringCase(a.name, b.name) < 0;
                     });
    return found;
}

std::vector<CatalogProvider> ServiceCatalog::spotlight(std::size_t limit) const {
    // Held in a local because the iterators found below point into it; the rows are copied into
    // featured before it goes away.
    const std::vector<CatalogProvider> available = availableProviders();
    std::vector<CatalogProvider> featured;
    // Looping over the ids and not over the rows gives the result the order of spotlightIDs. An id
    // whose row is not available is passed over without leaving a gap.
    for (std::string_view id : spotlightIDs) {
        auto row =
            std::find_if(available.begin(), available.end(),
                         [&](const CatalogProvider& candidate) { return candidate.id == id; });
        if (row != available.end()) {
            featured.push_back(*row);
        }
    }
    // The cut comes after the skipping, so unavailable ids use up no places: with five ids, the
    // second unavailable and a limit of 3, the result is the first, third and fourth. The
    // comparison must stay, since begin() plus a limit beyond the size would be an invalid
    // iterator. A limit of 0 gives an empty list.
    if (featured.size() > limit) {
        featured.erase(featured.begin() + static_cast<std::ptrdiff_t>(limit), featured.end());
    }
    return featured;
}

// Picks an operation that can be run to check a connection without changing anything. The first
// suitable one in the order of Operation::allCases() wins, so reordering the operations can change
// the probe. The result is empty when the provider has none that qualifies.
std::optional<Operation> ServiceCatalog::verificationProbe(Provider provider) const {
    // this-> is required because the parameter hides the member function of the same name. The
    // lookup relies on a provider's raw value being the id of its row; without such a row the
    // taxonomy decides alone.
    const std::optional<CatalogProvider> row = this->provider(provider.rawValue());
    for (Operation operation : Operation::allCases()) {
        if (operation.provider() != provider) {
            continue;
        }
        // An entry takes precedence over the taxonomy. One written by hand with isMutation false,
        // as Cloudflare's token verification is, qualifies whatever kind the taxonomy gives it,
        // and one marked as a mutation is ruled out even if the taxonomy calls it a read.
        const std::optional<CatalogOperation> entry =
            row ? row->detail(operation) : std::optional<CatalogOperation>{};
        // Without an entry the operation's fixed class decides: anything but a read
        // changes something at the provider.
        const bool changesNothing =
            entry ? !entry->isMutation : operation.taxonomy().kind == OperationKind::read;
        if (changesNothing) {
            return operation;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane
