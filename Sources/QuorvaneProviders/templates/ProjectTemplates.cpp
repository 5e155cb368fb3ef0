/*
 * Turns project templates and the records inside them into JSON and back, and compares and hashes
 * them. Reading runs downwards, from a feed to its templates, their slots and the rationales and
 * costs inside, and the readers here throw a DecodingError at the first value of the wrong shape;
 * writing takes the same path in reverse. Reading checks shape only, not whether the parts of a
 * template agree with each other. Equality, map order and hashes treat canonically equivalent
 * texts as one text, so those three have to change together. The only shared state is a set of
 * constant text tables, each built on first use.
 */
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace project_templates_detail {

using json = nlohmann::json;
using recordjson::EnumTexts;
using recordjson::hashCombine;
using recordjson::within;

// True for an empty text as well. ASCII text is already in composed form, which lets callers skip
// normalisation. The cast is needed where char is signed: the byte C3 would otherwise be negative
// and pass as below 0x80.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const EnumTexts<TemplateAxis, 5>& axisTexts() {
    // The table holds texts without enumerator names, so their order has to follow the order of
    // the enum's values. These texts are what toJSON writes and fromJSON accepts; changing one
    // makes records saved with the old text unreadable.
    static const EnumTexts<TemplateAxis, 5> table{
        {"security-posture", "battle-tested", "efficiency", "cost", "operability"}};
    return table;
}
const EnumTexts<TemplateAxis, 5>& axisLabels() {
    // Labels are kept apart from the raw texts and take no part in JSON, so their wording can
    // change without touching saved records. Their order must still match the enum.
    static const EnumTexts<TemplateAxis, 5> table{
        {"Security posture", "Battle-tested", "Efficiency", "Cost", "Operability"}};
    return table;
}
const EnumTexts<TemplateGradientToken, 13>& tokenTexts() {
    // A function-local static is built on the first call, so other statics may ask for a text
    // while they are being built, whatever order they are initialised in. It also lets rawValue
    // hand out a reference that outlives the call.
    static const EnumTexts<TemplateGradientToken, 13> table{
        {"accent", "status.success", "status.warning", "environment.local", "environment.dev",
         "environment.staging", "environment.prod", "category.violet", "category.cyan",
         "category.blue", "category.amber", "category.lime", "category.rose"}};
    return table;
}
const EnumTexts<TemplateCostScale, 3>& scaleTexts() {
    static const EnumTexts<TemplateCostScale, 3> table{{"hobby", "launch", "growth"}};
    return table;
}
const EnumTexts<TemplateEnvironment::Kind, 2>& kindTexts() {
    static const EnumTexts<TemplateEnvironment::Kind, 2> table{{"local", "cloud"}};
    return table;
}
const EnumTexts<TemplateEnvironment::Kind, 2>& kindLabels() {
    static const EnumTexts<TemplateEnvironment::Kind, 2> table{{"Local", "Cloud"}};
    return table;
}
const EnumTexts<TemplateDiagnostic::Reason, 9>& reasonTexts() {
    // Nine texts for nine reasons, matched by position: a new reason needs a text at the same
    // place here and a larger count in the type, both in this table and in its return type.
    static const EnumTexts<TemplateDiagnostic::Reason, 9> table{
        {"unknown-alternative", "unknown-first-choice", "unknown-use-case",
         "compiled-template-not-replaced", "malformed", "duplicate-id", "sponsorship-unlabelled",
         "missing-provenance", "enforcement-claim-refused"}};
    return table;
}

// --- Strict readers ---------------------------------------------------------------
//
// Each names the key it could not read and never the value.

[[noreturn]] void fail(const std::string& detail) {
    // Never returns, which is why readers such as required and integerValue may end with a call to
    // it and no return statement after it.
    throw DecodingError(detail);
}

const json& objectOf(const json& value, std::string_view record) {
    // Called before any key is looked up. In nlohmann::json, find on a list or a number just finds
    // nothing, so without this test a value of the wrong type would be reported as an object with
    // a missing key.
    if (!value.is_object()) {
        fail("A " + std::string(record) + " must be a JSON object.");
    }
    return value;
}

// The value of a key, or nothing when the key is missing or holds null.
const json* present(const json& object, std::string_view key) {
    // The pointer leads into the object passed in and stays good only while that object lives
    // unchanged. Treating null as missing means that {"note": null} and {} read the same way.
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

const json& required(const json& object, std::string_view key) {
    // A null value fails here too, with the message for a missing key, because present does not
    // tell the two apart.
    if (const json* value = present(object, key)) {
        return *value;
    }
    fail("The key \"" + std::string(key) + "\" is missing.");
}

std::string textValue(const json& value, std::string_view key) {
    // Nothing is converted: the number 5 or the value true is refused, not turned into text.
    if (!value.is_string()) {
        fail("The key \"" + std::string(key) + "\" must hold text.");
    }
    return value.get<std::string>();
}

std::int64_t integerValue(const json& value, std::string_view key) {
    if (value.is_number_integer()) {
        // is_number_integer holds for signed and unsigned values alike, so the unsigned case is
        // split off here. Its upper half does not fit the result: 9223372036854775807 is accepted,
        // 9223372036854775808 is refused and does not wrap to a negative number.
        if (value.is_number_unsigned()) {
            const auto raw = value.get<std::uint64_t>();
            if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail("The key \"" + std::string(key) + "\" holds a number out of range.");
            }
            return static_cast<std::int64_t>(raw);
        }
        return value.get<std::int64_t>();
    }
    // A number written with a fraction is read only when its value is whole: 3.0 is the
    // integer 3, while 3.5 is no integer at all.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bounds are minus and plus two to the power 63. The lower one fits std::int64_t and
        // is included; the upper one is one past the largest value and is excluded. The test has
        // to come before the cast, since casting a double outside the range is undefined
        // behaviour.
        if (std::isfinite(number) && std::trunc(number) == number &&
            number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
    }
    fail("The key \"" + std::string(key) + "\" must hold a whole number.");
}

bool booleanValue(const json& value, std::string_view key) {
    if (!value.is_boolean()) {
        fail("The key \"" + std::string(key) + "\" must hold true or false.");
    }
    return value.get<bool>();
}

std::string requiredText(const json& object, std::string_view key) {
    // The lookup runs inside within as well as the type test, so a missing key and a value of the
    // wrong type are both raised under the same key.
    return within(key, [&] { return textValue(required(object, key), key); });
}

std::optional<std::string> optionalText(const json& object, std::string_view key) {
    // Only absence gives nothing. A key that is there but holds a number still fails, so a
    // mistyped optional field is not silently dropped.
    const json* value = present(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return within(key, [&] { return textValue(*value, key); });
}

template <typename E, std::size_t N>
E requiredEnum(const json& object, std::string_view key, const EnumTexts<E, N>& table) {
    // The text is matched by the table's own read, so the accepted spellings are the ones rawValue
    // gives for the same enum.
    return within(key, [&] { return table.read(required(object, key), key); });
}

template <typename Row, typename Read>
std::vector<Row> arrayOf(const json& value, std::string_view key, Read&& read) {
    // The size and index calls below would also work on an object or a null in part, so the type
    // is settled first; an object is not accepted as a list of its values.
    if (!value.is_array()) {
        fail("The key \"" + std::string(key) + "\" must hold a list.");
    }
    std::vector<Row> rows;
    rows.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Each row is read under its key and index, so a failure points to one row. Nothing here
        // catches it: one unreadable row ends the reading of the whole list, and no shortened list
        // is returned.
        rows.push_back(within(recordjson::indexed(key, i), [&] { return read(value[i]); }));
    }
    return rows;
}

template <typename Row, typename Read>
std::vector<Row> optionalArray(const json& object, std::string_view key, Read&& read) {
    // A missing key and an empty list both give an empty vector, so callers cannot tell them apart
    // afterwards. Use requiredArray where the list has to be there.
    const json* value = present(object, key);
    if (value == nullptr) {
        return {};
    }
    return arrayOf<Row>(*value, key, read);
}

template <typename Row, typename Read>
std::vector<Row> requiredArray(const json& object, std::string_view key, Read&& read) {
    // Required means the key is there and holds a list; the list itself may be empty.
    return arrayOf<Row>(required(object, key), key, read);
}

template <typename Value, typename Read>
TemplateTextMap<Value> optionalMap(const json& object, std::string_view key, Read&& read) {
    TemplateTextMap<Value> map;
    const json* value = present(object, key);
    if (value == nullptr) {
        return map;
    }
    if (!value->is_object()) {
        fail("The key \"" + std::string(key) + "\" must hold an object.");
    }
    // Two keys that differ in bytes may be canonically equivalent, such as é as one scalar and as
    // e with a combining accent. The map then has one entry for both: it keeps the spelling of the
    // key met first and the value of the one met last.
    for (auto entry = value->begin(); entry != value->end(); ++entry) {
        map.insert_or_assign(entry.key(), within(std::string(key) + "." + entry.key(),
                                                 [&] { return read(entry.value()); }));
    }
    return map;
}

template <typename Value, typename Write>
json mapJSON(const TemplateTextMap<Value>& map, Write&& write) {
    // Starting from json::object() makes an empty map come out as {} and not as null, which is
    // what a default json value would be.
    json object = json::object();
    for (const auto& [key, value] : map) {
        object[key] = write(value);
    }
    return object;
}

template <typename Row>
json rowsJSON(const std::vector<Row>& rows) {
    // An explicit array keeps an empty list as [], which requiredArray accepts; a null would read
    // back as a missing key.
    json array = json::array();
    for (const auto& row : rows) {
        array.push_back(row.toJSON());
    }
    return array;
}

json textsJSON(const std::vector<std::string>& texts) {
    // The rows are pushed one by one, not passed as a braced list, because nlohmann::json may take
    // braces holding pairs that begin with a text for an object.
    json array = json::array();
    for (const auto& text : texts) {
        array.push_back(text);
    }
    return array;
}

void putOptional(json& object, const char* key, const std::optional<std::string>& value) {
    // An absent value leaves the key out and does not write null. Both read back as absent, while
    // an empty text is written and reads back as an empty text.
    if (value) {
        object[key] = *value;
    }
}

// --- Equality and hashing under canonical equivalence ------------------------------

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Absent and empty are different values: nothing is not equal to an empty text. Once both
    // sides are known to agree on presence, testing one of them is enough for the line below.
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || templateTextEqual(*a, *b);
}

bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Order counts, so the same texts in another order are not equal. The size test must come
    // first, because this form of std::equal reads as many elements from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](const std::string& x, const std::string& y) {
                                                  return templateTextEqual(x, y);
                                              });
}

// The maps order their keys by composed form, so equal maps list equal keys in the same
// order, whatever order they were filled in.
template <typename Value, typename Same>
bool sameMaps(const TemplateTextMap<Value>& a, const TemplateTextMap<Value>& b, Same&& same) {
    // The loop below steps both maps but tests only the end of the first, so equal sizes are what
    // keeps y inside b.
    if (a.size() != b.size()) {
        return false;
    }
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (!templateTextEqual(x->first, y->first) || !same(x->second, y->second)) {
            return false;
        }
    }
    return true;
}

std::size_t textHash(std::string_view text) {
    // Has to agree with templateTextEqual: equal texts need equal hashes. The Kelvin sign U+212A
    // is not ASCII, yet its composed form is the plain letter K, so it reaches the second return
    // while "K" takes the first. Both still give one hash, because the standard library guarantees
    // the same result for a std::string and a std::string_view with the same characters.
    if (isASCII(text)) {
        return std::hash<std::string_view>{}(text);
    }
    return std::hash<std::string>{}(platform::text::nfc(text));
}

// Gathers a record's fields into one seed. Fields are added one after another in a fixed order,
// and each hashValue overload uses a fresh Hasher, so nested records are hashed on their own and
// then added as one number.
struct Hasher {
    std::size_t seed = 0;

    void add(std::size_t value) { hashCombine(seed, value); }
    void text(std::string_view value) { add(textHash(value)); }
    void optionalText(const std::optional<std::string>& value) {
        // The marker keeps an absent text apart from a present but empty one, just as
        // sameOptionalText does.
        add(value ? 1 : 2);
        if (value) {
            text(*value);
        }
    }
    void texts(const std::vector<std::string>& values) {
        // The count goes in before the texts so that neighbouring lists do not run together: the
        // lists {a}, {b, c} and {a, b}, {c} would otherwise add the same series of texts.
        add(values.size());
        for (const auto& value : values) {
            text(value);
        }
    }
    template <typename Value, typename Hash>
    void map(const TemplateTextMap<Value>& values, Hash&& hash) {
        // Walking the map gives a stable result because its order depends on the composed keys and
        // not on the order of insertion, so two maps equal under sameMaps add the same series.
        add(values.size());
        for (const auto& [key, value] : values) {
            text(key);
            add(hash(value));
        }
    }
};

}  // namespace project_templates_detail

using namespace project_templates_detail;

namespace {

// The hobby, launch or growth member of a row of the three cost scales.
template <typename Row>
const auto& atScale(const Row& row, TemplateCostScale scale) noexcept {
    // Works for both kinds of row, since each has members named hobby, launch and growth. The
    // result refers to a member of the row and must not outlive it. Growth sits after the switch
    // so that the function returns a member for any value it is given.
    switch (scale) {
        case TemplateCostScale::hobby:
            return row.hobby;
        case TemplateCostScale::launch:
            return row.launch;
        case TemplateCostScale::growth:
            break;
    }
    return row.growth;
}

}  // namespace

// --- Text equality ------------------------------------------------------------------

bool templateTextEqual(std::string_view a, std::string_view b) {
    // Equal bytes settle most calls without normalising. Two different ASCII texts can be told
    // apart at once, but both must be ASCII: a non-ASCII text may still be equivalent to an ASCII
    // one, as the Kelvin sign U+212A is to the letter K.
    if (a == b) {
        return true;
    }
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    return platform::text::canonicallyEquivalent(a, b);
}

bool TemplateTextLess::operator()(std::string_view a, std::string_view b) const {
    // The shortcut gives the same order as the full comparison, since composing leaves ASCII
    // unchanged. That agreement matters: a map mixes both paths, and an order that differed
    // between them would break its lookups. Two keys are one key exactly when their composed forms
    // have the same bytes.
    if (isASCII(a) && isASCII(b)) {
        return a < b;
    }
    return platform::text::nfc(a) < platform::text::nfc(b);
}

// --- Enumerations ---------------------------------------------------------------------

const std::string& rawValue(TemplateAxis axis) noexcept {
    return axisTexts().text(axis);
}
// For callers that want to test a text without an exception: the result is optional, where
// requiredEnum on the same table is used for reading records and has to produce a value.
std::optional<TemplateAxis> templateAxisFromRawValue(std::string_view text) noexcept {
    return axisTexts().parse(text);
}
const std::string& label(TemplateAxis axis) noexcept {
    return axisLabels().text(axis);
}
const std::string& rawValue(TemplateGradientToken token) noexcept {
    return tokenTexts().text(token);
}
std::optional<TemplateGradientToken> templateGradientTokenFromRawValue(
    std::string_view text) noexcept {
    return tokenTexts().parse(text);
}
const std::string& rawValue(TemplateCostScale scale) noexcept {
    return scaleTexts().text(scale);
}
std::optional<TemplateCostScale> templateCostScaleFromRawValue(std::string_view text) noexcept {
    return scaleTexts().parse(text);
}
const std::string& rawValue(TemplateEnvironment::Kind kind) noexcept {
    return kindTexts().text(kind);
}
std::optional<TemplateEnvironment::Kind> templateEnvironmentKindFromRawValue(
    std::string_view text) noexcept {
    return kindTexts().parse(text);
}
const std::string& label(TemplateEnvironment::Kind kind) noexcept {
    return kindLabels().text(kind);
}
const std::string& rawValue(TemplateDiagnostic::Reason reason) noexcept {
    return reasonTexts().text(reason);
}
std::optional<TemplateDiagnostic::Reason> templateDiagnosticReasonFromRawValue(
    std::string_view text) noexcept {
    return reasonTexts().parse(text);
}

// --- TemplateGradient ---------------------------------------------------------------------

json TemplateGradient::toJSON() const {
    return json{{"start", rawValue(start)}, {"end", rawValue(end)}};
}
TemplateGradient TemplateGradient::fromJSON(const json& value) {
    const json& object = objectOf(value, "gradient");
    TemplateGradient gradient;
    // Both ends are required, and each has to be a known token text; there is no fallback colour.
    gradient.start = requiredEnum(object, "start", tokenTexts());
    gradient.end = requiredEnum(object, "end", tokenTexts());
    return gradient;
}

// --- TemplateRationale --------------------------------------------------------------------

bool operator==(const TemplateRationale& a, const TemplateRationale& b) {
    return a.axis == b.axis && templateTextEqual(a.text, b.text);
}
json TemplateRationale::toJSON() const {
    return json{{"axis", rawValue(axis)}, {"text", text}};
}
TemplateRationale TemplateRationale::fromJSON(const json& value) {
    const json& object = objectOf(value, "rationale");
    TemplateRationale rationale;
    rationale.axis = requiredEnum(object, "axis", axisTexts());
    rationale.text = requiredText(object, "text");
    return rationale;
}

// --- Cost figures and lines -------------------------------------------------------------

bool operator==(const TemplateCostFigure& a, const TemplateCostFigure& b) {
    return a.cents == b.cents && sameOptionalText(a.note, b.note);
}
json TemplateCostFigure::toJSON() const {
    // Cents are written as a whole number, so no rounding enters on the way out or back. The note
    // is left out when there is none.
    json object{{"cents", cents}};
    putOptional(object, "note", note);
    return object;
}
TemplateCostFigure TemplateCostFigure::fromJSON(const json& value) {
    const json& object = objectOf(value, "cost figure");
    TemplateCostFigure figure;
    // A figure without cents is an error and is not read as zero, so an unknown price cannot turn
    // into a free one. A value of 2500.0 is accepted as 2500, while 2500.5 is refused.
    figure.cents =
        within("cents", [&] { return integerValue(required(object, "cents"), "cents"); });
    figure.note = optionalText(object, "note");
    return figure;
}

const TemplateCostFigure& TemplateCostContribution::figure(TemplateCostScale scale) const noexcept {
    return atScale(*this, scale);
}
json TemplateCostContribution::toJSON() const {
    return json{
        {"hobby", hobby.toJSON()}, {"launch", launch.toJSON()}, {"growth", growth.toJSON()}};
}
TemplateCostContribution TemplateCostContribution::fromJSON(const json& value) {
    const json& object = objectOf(value, "cost contribution");
    TemplateCostContribution contribution;
    // All three scales are required. Each figure is read under the name of its scale, so a failure
    // over cents tells which of the three it came from.
    contribution.hobby =
        within("hobby", [&] { return TemplateCostFigure::fromJSON(required(object, "hobby")); });
    contribution.launch =
        within("launch", [&] { return TemplateCostFigure::fromJSON(required(object, "launch")); });
    contribution.growth =
        within("growth", [&] { return TemplateCostFigure::fromJSON(required(object, "growth")); });
    return contribution;
}

const std::string& TemplateCostLine::figure(TemplateCostScale scale) const noexcept {
    // Returns the text kept for the scale, not a number; the figures in cents belong to
    // TemplateCostContribution.
    return atScale(*this, scale);
}
bool operator==(const TemplateCostLine& a, const TemplateCostLine& b) {
    return templateTextEqual(a.hobby, b.hobby) && templateTextEqual(a.launch, b.launch) &&
           templateTextEqual(a.growth, b.growth) && templateTextEqual(a.checkedOn, b.checkedOn);
}
json TemplateCostLine::toJSON() const {
    return json{{"hobby", hobby}, {"launch", launch}, {"growth", growth}, {"checkedOn", checkedOn}};
}
TemplateCostLine TemplateCostLine::fromJSON(const json& value) {
    const json& object = objectOf(value, "cost line");
    TemplateCostLine line;
    line.hobby = requiredText(object, "hobby");
    line.launch = requiredText(object, "launch");
    line.growth = requiredText(object, "growth");
    line.checkedOn = requiredText(object, "checkedOn");
    return line;
}

// --- TemplateSlot -------------------------------------------------------------------------

TemplateSlot TemplateSlot::make(std::string role, std::string firstChoice,
                                std::vector<std::string> alternatives,
                                TemplateTextMap<TemplateRationale> rationales,
                                TemplateTextMap<TemplateCostContribution> costContributions,
                                TemplateTextMap<std::string> instructionPhrases,
                                std::optional<std::string> sponsoredProviderID,
                                std::optional<std::string> sponsorLabel) {
    // Stores the parts as given: the keys of the three maps are not compared with the providers,
    // and a sponsored provider is not looked up among the alternatives. The arguments are taken by
    // value so that callers can move them in.
    TemplateSlot slot;
    slot.role = std::move(role);
    slot.firstChoice = std::move(firstChoice);
    slot.alternatives = std::move(alternatives);
    slot.rationales = std::move(rationales);
    slot.costContributions = std::move(costContributions);
    slot.sponsoredProviderID = std::move(sponsoredProviderID);
    slot.sponsorLabel = std::move(sponsorLabel);
    slot.instructionPhrases = std::move(instructionPhrases);
    return slot;
}

TemplateSlot TemplateSlot::withSharedRationale(std::string role, std::string firstChoice,
                                               std::vector<std::string> alternatives,
                                               TemplateAxis rationaleAxis, std::string rationale,
                                               TemplateTextMap<std::string> instructionPhrases,
                                               bool sponsored,
                                               std::optional<std::string> sponsorLabel) {
    // Builds a slot whose providers all carry the same rationale. The cost contributions stay
    // empty, so costContribution finds nothing until they are filled in.
    TemplateSlot slot;
    slot.role = std::move(role);
    slot.firstChoice = std::move(firstChoice);
    slot.alternatives = std::move(alternatives);
    const TemplateRationale shared{rationaleAxis, std::move(rationale)};
    // A repeated id keeps one entry: the map has one key per provider.
    for (const auto& id : slot.providerIDs()) {
        slot.rationales.insert_or_assign(id, shared);
    }
    // The sponsored provider is the first alternative, never the first choice: with first choice
    // a, alternatives b and c and the flag set, it is b. Without alternatives the flag has no
    // effect. The label is stored in either case.
    if (sponsored && !slot.alternatives.empty()) {
        slot.sponsoredProviderID = slot.alternatives.front();
    }
    slot.sponsorLabel = std::move(sponsorLabel);
    slot.instructionPhrases = std::move(instructionPhrases);
    return slot;
}

std::vector<std::string> TemplateSlot::providerIDs() const {
    // The first choice is always at the front, followed by the alternatives in their own order.
    // Repeated ids are kept, so the result may be longer than the set of distinct providers.
    std::vector<std::string> ids;
    ids.reserve(alternatives.size() + 1);
    ids.push_back(firstChoice);
    ids.insert(ids.end(), alternatives.begin(), alternatives.end());
    return ids;
}

std::optional<TemplateRationale> TemplateSlot::rationale(std::string_view providerID) const {
    // The lookup goes through the map's order, so a canonically equivalent spelling of the id is
    // found too. The caller gets a copy and may keep it after the slot is gone.
    auto found = rationales.find(providerID);
    if (found == rationales.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<TemplateCostContribution> TemplateSlot::costContribution(
    std::string_view providerID) const {
    auto found = costContributions.find(providerID);
    if (found == costContributions.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> TemplateSlot::instructionPhrase(std::string_view providerID) const {
    auto found = instructionPhrases.find(providerID);
    if (found == instructionPhrases.end()) {
        return std::nullopt;
    }
    return found->second;
}

TemplateAxis TemplateSlot::rationaleAxis() const {
    // Speaks for the slot as a whole through its first choice, even when the alternatives have
    // other axes. A slot without a rationale for its first choice reports operability, which a
    // caller cannot tell from a real operability rationale; ask rationale when that matters.
    auto first = rationale(firstChoice);
    return first ? first->axis : TemplateAxis::operability;
}

std::string TemplateSlot::rationaleText() const {
    auto first = rationale(firstChoice);
    return first ? first->text : std::string();
}

bool operator==(const TemplateSlot& a, const TemplateSlot& b) {
    // The order of the alternatives counts, while the order in which the maps were filled does
    // not. A new field belongs here, in hashValue and in both JSON functions.
    return templateTextEqual(a.role, b.role) && templateTextEqual(a.firstChoice, b.firstChoice) &&
           sameTexts(a.alternatives, b.alternatives) &&
           sameMaps(a.rationales, b.rationales,
                    [](const auto& x, const auto& y) { return x == y; }) &&
           sameMaps(a.costContributions, b.costContributions,
                    [](const auto& x, const auto& y) { return x == y; }) &&
           sameOptionalText(a.sponsoredProviderID, b.sponsoredProviderID) &&
           sameOptionalText(a.sponsorLabel, b.sponsorLabel) &&
           sameMaps(a.instructionPhrases, b.instructionPhrases,
                    [](const auto& x, const auto& y) { return templateTextEqual(x, y); });
}

json TemplateSlot::toJSON() const {
    // The list and the three maps are written even when empty, while the two sponsorship texts
    // appear only when set. Reading accepts either form.
    json object{
        {"role", role},
        {"firstChoice", firstChoice},
        {"alternatives", textsJSON(alternatives)},
        {"rationales", mapJSON(rationales, [](const auto& r) { return r.toJSON(); })},
        {"costContributions", mapJSON(costContributions, [](const auto& c) { return c.toJSON(); })},
        {"instructionPhrases", mapJSON(instructionPhrases, [](const auto& p) { return json(p); })},
    };
    putOptional(object, "sponsoredProviderID", sponsoredProviderID);
    putOptional(object, "sponsorLabel", sponsorLabel);
    return object;
}

TemplateSlot TemplateSlot::fromJSON(const json& value) {
    const json& object = objectOf(value, "slot");
    TemplateSlot slot;
    // Only the role and the first choice are required. Missing lists and maps become empty ones,
    // so a slot can be read without rationales, costs or phrases.
    slot.role = requiredText(object, "role");
    slot.firstChoice = requiredText(object, "firstChoice");
    slot.alternatives = optionalArray<std::string>(
        object, "alternatives", [](const json& row) { return textValue(row, "alternatives"); });
    slot.rationales =
        optionalMap<TemplateRationale>(object, "rationales", &TemplateRationale::fromJSON);
    slot.costContributions = optionalMap<TemplateCostContribution>(
        object, "costContributions", &TemplateCostContribution::fromJSON);
    slot.instructionPhrases = optionalMap<std::string>(
        object, "instructionPhrases", [](const json& row) { return textValue(row, "phrase"); });
    slot.sponsoredProviderID = optionalText(object, "sponsoredProviderID");
    slot.sponsorLabel = optionalText(object, "sponsorLabel");
    return slot;
}

// --- TemplateEnvironment ------------------------------------------------------------------

bool operator==(const TemplateEnvironment& a, const TemplateEnvironment& b) {
    return a.kind == b.kind && templateTextEqual(a.name, b.name);
}
json TemplateEnvironment::toJSON() const {
    return json{{"name", name}, {"kind", rawValue(kind)}};
}
TemplateEnvironment TemplateEnvironment::fromJSON(const json& value) {
    const json& object = objectOf(value, "environment");
    TemplateEnvironment environment;
    environment.name = requiredText(object, "name");
    // The kind is matched by its raw text, "local" or "cloud"; the capitalised labels are for
    // display and are not what toJSON writes.
    environment.kind = requiredEnum(object, "kind", kindTexts());
    return environment;
}

// --- TemplateChecklistItem ------------------------------------------------------------------

std::string TemplateChecklistItem::id() const {
    // A star stands for an absent slot or provider: a row for the slot database with no provider
    // and the text "Turn on backups" gets "database|*|Turn on backups". Two rows with the same
    // three parts share an id, and since the enforcement flag is not part of it, asRecommendation
    // keeps the id.
    return slot.value_or("*") + "|" + providerID.value_or("*") + "|" + text;
}

TemplateChecklistItem TemplateChecklistItem::asRecommendation() const {
    // Clears the claim on a copy; the row itself stays as it was.
    TemplateChecklistItem copy = *this;
    copy.enforcedByQuorvane = false;
    return copy;
}

bool TemplateChecklistItem::applies(const std::optional<std::string>& chosenProviderID) const {
    // A row that names no provider applies whatever was chosen, even when nothing was. A row that
    // names one needs a matching choice. The row's slot is not looked at, so the caller has to
    // pass the provider chosen for that same slot.
    if (!providerID) {
        return true;
    }
    return chosenProviderID && templateTextEqual(*chosenProviderID, *providerID);
}

bool operator==(const TemplateChecklistItem& a, const TemplateChecklistItem& b) {
    return sameOptionalText(a.slot, b.slot) && sameOptionalText(a.providerID, b.providerID) &&
           templateTextEqual(a.text, b.text) && a.enforcedByQuorvane == b.enforcedByQuorvane;
}

json TemplateChecklistItem::toJSON() const {
    json object{{"text", text}, {"enforcedByQuorvane", enforcedByQuorvane}};
    putOptional(object, "slot", slot);
    putOptional(object, "providerID", providerID);
    return object;
}

TemplateChecklistItem TemplateChecklistItem::fromJSON(const json& value) {
    const json& object = objectOf(value, "checklist row");
    TemplateChecklistItem item;
    item.slot = optionalText(object, "slot");
    item.providerID = optionalText(object, "providerID");
    item.text = requiredText(object, "text");
    // The flag is optional, and without it the item keeps its default. When it is there it must be
    // a real boolean: the text "true" is refused.
    if (const json* flag = present(object, "enforcedByQuorvane")) {
        item.enforcedByQuorvane =
            within("enforcedByQuorvane", [&] { return booleanValue(*flag, "enforcedByQuorvane"); });
    }
    return item;
}

// --- TemplateSelection ----------------------------------------------------------------------

std::optional<std::string> TemplateSelection::provider(std::string_view role) const {
    // Nothing means that no choice was recorded for the role; the first choice of a slot is not
    // filled in here.
    auto found = choices.find(role);
    if (found == choices.end()) {
        return std::nullopt;
    }
    return found->second;
}

void TemplateSelection::choose(std::string providerID, std::string role) {
    // The role is the key and the provider the value, although the provider comes first in the
    // arguments. Both are strings, so swapping them still compiles. A second choice for a role
    // replaces the first, and neither name is checked against a template.
    choices.insert_or_assign(std::move(role), std::move(providerID));
}

TemplateSelection TemplateSelection::choosing(std::string providerID, std::string role) const {
    // Leaves this selection unchanged and returns the altered copy, for callers that hold it as a
    // constant.
    TemplateSelection copy = *this;
    copy.choose(std::move(providerID), std::move(role));
    return copy;
}

bool operator==(const TemplateSelection& a, const TemplateSelection& b) {
    return sameMaps(a.choices, b.choices,
                    [](const auto& x, const auto& y) { return templateTextEqual(x, y); });
}

json TemplateSelection::toJSON() const {
    return json{{"choices", mapJSON(choices, [](const auto& p) { return json(p); })}};
}

TemplateSelection TemplateSelection::fromJSON(const json& value) {
    const json& object = objectOf(value, "selection");
    // Called only for its exception. optionalMap below would turn a missing key into an empty
    // selection, while an explicit {} is a valid one.
    required(object, "choices");
    TemplateSelection selection;
    selection.choices = optionalMap<std::string>(
        object, "choices", [](const json& row) { return textValue(row, "choices"); });
    return selection;
}

// --- ProjectTemplate ----------------------------------------------------------------------

ProjectTemplate ProjectTemplate::make(
    std::string id, std::string title, std::string description, std::string symbol,
    TemplateGradient gradient, std::string useCaseID, std::vector<TemplateSlot> slots,
    std::vector<TemplateEnvironment> environments, std::string starterInstruction,
    std::vector<TemplateChecklistItem> checklist, const TemplateCostLine& cost,
    std::int64_t version, std::string evidenceFile, bool sponsored,
    std::optional<std::string> sponsorLabel, std::optional<std::string> reviewerID,
    std::optional<std::string> evidenceSHA256) {
    // Many neighbouring parameters are strings, so the compiler will not catch two that are
    // swapped; keep the calls in the declared order.
    ProjectTemplate result;
    result.id = std::move(id);
    result.title = std::move(title);
    result.description = std::move(description);
    result.symbol = std::move(symbol);
    result.gradient = gradient;
    result.useCaseID = std::move(useCaseID);
    result.slots = std::move(slots);
    result.environments = std::move(environments);
    result.starterInstructionTemplate = std::move(starterInstruction);
    result.checklist = std::move(checklist);
    // Only the day of the cost check is kept. The hobby, launch and growth texts of the cost line
    // are not stored in the template.
    result.costCheckedOn = cost.checkedOn;
    result.version = version;
    result.evidenceFile = std::move(evidenceFile);
    result.sponsored = sponsored;
    result.sponsorLabel = std::move(sponsorLabel);
    result.reviewerID = std::move(reviewerID);
    result.evidenceSHA256 = std::move(evidenceSHA256);
    return result;
}

std::vector<std::string> ProjectTemplate::providerIDs() const {
    // Slot by slot, first choice before alternatives. A provider offered by two slots appears
    // twice, so count distinct ids only after removing repeats.
    std::vector<std::string> ids;
    for (const auto& slot : slots) {
        auto slotIDs = slot.providerIDs();
        ids.insert(ids.end(), slotIDs.begin(), slotIDs.end());
    }
    return ids;
}

std::string ProjectTemplate::evidencePath(std::string_view templateID) {
    // The id goes into the path unchanged: "launch" gives "blueprint/templates/launch.md". The
    // evidenceFile field is stored separately and is not derived from this.
    return "blueprint/templates/" + std::string(templateID) + ".md";
}

std::string ProjectTemplate::placeholder(std::string_view role) {
    // The written form of a role in the starter instruction, database becoming {database}.
    // placeholderRoles reads the same form back, so the two have to keep the same braces.
    return "{" + std::string(role) + "}";
}

std::vector<std::string> ProjectTemplate::placeholderRoles(std::string_view text) {
    // The walk is by user-perceived character: a brace carrying a combining mark is
    // another character and neither opens nor closes a name.
    std::vector<std::string> roles;
    std::optional<std::string> capture;
    for (const auto& character : platform::text::graphemes(text)) {
        if (character == "{") {
            // An opening brace starts a fresh name even inside an unfinished one, so "{a{b}" gives
            // only b. A name never closed is dropped, a closing brace with nothing open is
            // ignored, and "{}" gives an empty name.
            capture.emplace();
        } else if (character == "}") {
            if (capture) {
                // Names are kept in text order with repeats, so "{a} {b} {a}" gives a, b, a.
                // Moving the string out leaves the optional still holding a value, so the reset is
                // needed to stop the text after the brace from being collected.
                roles.push_back(std::move(*capture));
                capture.reset();
            }
        } else if (capture) {
            capture->append(character);
        }
    }
    return roles;
}

bool operator==(const ProjectTemplate& a, const ProjectTemplate& b) {
    // Compares every field that toJSON writes, including the review and evidence fields, so two
    // templates that differ only in their reviewer are not equal.
    return templateTextEqual(a.id, b.id) && templateTextEqual(a.title, b.title) &&
           templateTextEqual(a.description, b.description) &&
           templateTextEqual(a.symbol, b.symbol) && a.gradient == b.gradient &&
           templateTextEqual(a.useCaseID, b.useCaseID) && a.slots == b.slots &&
           a.environments == b.environments &&
           templateTextEqual(a.starterInstructionTemplate, b.starterInstructionTemplate) &&
           a.checklist == b.checklist && templateTextEqual(a.costCheckedOn, b.costCheckedOn) &&
           a.version == b.version && templateTextEqual(a.evidenceFile, b.evidenceFile) &&
           a.sponsored == b.sponsored && sameOptionalText(a.sponsorLabel, b.sponsorLabel) &&
           sameOptionalText(a.reviewerID, b.reviewerID) &&
           sameOptionalText(a.evidenceSHA256, b.evidenceSHA256);
}

json ProjectTemplate::toJSON() const {
    // Only the current key names are written. A template read through starterInstruction, cost or
    // reviewSignature therefore comes out under starterInstructionTemplate, costCheckedOn and
    // reviewerID.
    json object{
        {"id", id},
        {"title", title},
        {"description", description},
        {"symbol", symbol},
        {"gradient", gradient.toJSON()},
        {"useCaseID", useCaseID},
        {"slots", rowsJSON(slots)},
        {"environments", rowsJSON(environments)},
        {"starterInstructionTemplate", starterInstructionTemplate},
        {"checklist", rowsJSON(checklist)},
        {"costCheckedOn", costCheckedOn},
        {"version", version},
        {"evidenceFile", evidenceFile},
        {"sponsored", sponsored},
    };
    putOptional(object, "sponsorLabel", sponsorLabel);
    putOptional(object, "reviewerID", reviewerID);
    putOptional(object, "evidenceSHA256", evidenceSHA256);
    return object;
}

ProjectTemplate ProjectTemplate::fromJSON(const json& value) {
    const json& object = objectOf(value, "template");
    ProjectTemplate result;
    result.id = requiredText(object, "id");
    result.title = requiredText(object, "title");
    result.description = requiredText(object, "description");
    result.symbol = requiredText(object, "symbol");
    // Nested records are read inside within under their own key, so that a failure over "start" is
    // raised as part of the gradient.
    result.gradient = within(
        "gradient", [&] { return TemplateGradient::fromJSON(required(object, "gradient")); });
    result.useCaseID = requiredText(object, "useCaseID");
    result.slots = requiredArray<TemplateSlot>(object, "slots", &TemplateSlot::fromJSON);
    result.environments =
        requiredArray<TemplateEnvironment>(object, "environments", &TemplateEnvironment::fromJSON);
    // The older keys are read only in place of an absent current one, and then are
    // required in their turn.
    if (present(object, "starterInstructionTemplate") != nullptr) {
        result.starterInstructionTemplate = requiredText(object, "starterInstructionTemplate");
    } else {
        result.starterInstructionTemplate = requiredText(object, "starterInstruction");
    }
    result.checklist =
        requiredArray<TemplateChecklistItem>(object, "checklist", &TemplateChecklistItem::fromJSON);
    if (present(object, "costCheckedOn") != nullptr) {
        result.costCheckedOn = requiredText(object, "costCheckedOn");
    } else {
        // The older cost object is read as a full cost line, so its three scale texts must be
        // there too, although only checkedOn is kept. The member is taken from a temporary, which
        // lives until the assignment is done.
        result.costCheckedOn = within("cost", [&] {
                                   return TemplateCostLine::fromJSON(required(object, "cost"));
                               }).checkedOn;
    }
    result.version =
        within("version", [&] { return integerValue(required(object, "version"), "version"); });
    result.evidenceFile = requiredText(object, "evidenceFile");
    if (const json* flag = present(object, "sponsored")) {
        result.sponsored = within("sponsored", [&] { return booleanValue(*flag, "sponsored"); });
    }
    result.sponsorLabel = optionalText(object, "sponsorLabel");
    result.reviewerID = optionalText(object, "reviewerID");
    // The fallback looks at absence, not at content: an empty reviewerID is still a value and
    // keeps reviewSignature from being read. Neither key is required.
    if (!result.reviewerID) {
        result.reviewerID = optionalText(object, "reviewSignature");
    }
    result.evidenceSHA256 = optionalText(object, "evidenceSHA256");
    return result;
}

// --- Diagnostics and feeds ------------------------------------------------------------------

std::string TemplateDiagnostic::logLine() const {
    // For the template launch and the reason malformed, the line begins "template launch:
    // malformed", followed by a dash and the detail. The reason appears as its raw text, the same
    // as in JSON.
    return "template " + templateID + ": " + rawValue(reason) + " \u2014 " + detail;
}

bool operator==(const TemplateDiagnostic& a, const TemplateDiagnostic& b) {
    return a.reason == b.reason && templateTextEqual(a.templateID, b.templateID) &&
           templateTextEqual(a.detail, b.detail);
}

json TemplateDiagnostic::toJSON() const {
    return json{{"templateID", templateID}, {"reason", rawValue(reason)}, {"detail", detail}};
}

TemplateDiagnostic TemplateDiagnostic::fromJSON(const json& value) {
    const json& object = objectOf(value, "diagnostic");
    TemplateDiagnostic diagnostic;
    diagnostic.templateID = requiredText(object, "templateID");
    // A reason outside the known nine is refused, so a diagnostic written with a newer reason
    // cannot be read here.
    diagnostic.reason = requiredEnum(object, "reason", reasonTexts());
    diagnostic.detail = requiredText(object, "detail");
    return diagnostic;
}

json TemplateFeed::toJSON() const {
    return json{{"version", version}, {"templates", rowsJSON(templates)}};
}

TemplateFeed TemplateFeed::fromJSON(const json& value) {
    const json& object = objectOf(value, "feed");
    TemplateFeed feed;
    // The feed has a number of its own, separate from the version of each template; the two are
    // not compared here.
    feed.version =
        within("version", [&] { return integerValue(required(object, "version"), "version"); });
    // One template that cannot be read makes the whole feed fail, since the exception passes
    // straight through the list. An empty list is a valid feed.
    feed.templates =
        requiredArray<ProjectTemplate>(object, "templates", &ProjectTemplate::fromJSON);
    return feed;
}

// --- Hashes ---------------------------------------------------------------------------------

std::size_t hashValue(const TemplateGradient& value) noexcept {
    // Each hashValue has to draw on nothing that the type's equality ignores, or equal values
    // could hash apart. Leaving a field out would only cause more collisions.
    Hasher h;
    h.add(static_cast<std::size_t>(value.start));
    h.add(static_cast<std::size_t>(value.end));
    return h.seed;
}
std::size_t hashValue(const TemplateRationale& value) noexcept {
    Hasher h;
    h.add(static_cast<std::size_t>(value.axis));
    h.text(value.text);
    return h.seed;
}
std::size_t hashValue(const TemplateCostFigure& value) noexcept {
    Hasher h;
    // A negative amount is well defined here: conversion to an unsigned type wraps, and the same
    // cents always give the same number.
    h.add(static_cast<std::size_t>(value.cents));
    h.optionalText(value.note);
    return h.seed;
}
std::size_t hashValue(const TemplateCostContribution& value) noexcept {
    Hasher h;
    h.add(hashValue(value.hobby));
    h.add(hashValue(value.launch));
    h.add(hashValue(value.growth));
    return h.seed;
}
std::size_t hashValue(const TemplateCostLine& value) noexcept {
    Hasher h;
    h.text(value.hobby);
    h.text(value.launch);
    h.text(value.growth);
    h.text(value.checkedOn);
    return h.seed;
}
std::size_t hashValue(const TemplateSlot& value) noexcept {
    Hasher h;
    // The fields are added in another order than equality compares them, which is harmless. What
    // counts is that texts go through textHash, so equivalent spellings of a role or provider add
    // the same number.
    h.text(value.role);
    h.text(value.firstChoice);
    h.texts(value.alternatives);
    h.map(value.rationales, [](const auto& r) { return hashValue(r); });
    h.map(value.costContributions, [](const auto& c) { return hashValue(c); });
    h.optionalText(value.sponsoredProviderID);
    h.optionalText(value.sponsorLabel);
    h.map(value.instructionPhrases, [](const auto& p) { return textHash(p); });
    return h.seed;
}
std::size_t hashValue(const TemplateEnvironment& value) noexcept {
    Hasher h;
    h.text(value.name);
    h.add(static_cast<std::size_t>(value.kind));
    return h.seed;
}
std::size_t hashValue(const TemplateChecklistItem& value) noexcept {
    Hasher h;
    h.optionalText(value.slot);
    h.optionalText(value.providerID);
    h.text(value.text);
    // One and two in place of zero and one, the same pair that optionalText uses for its marker.
    h.add(value.enforcedByQuorvane ? 1 : 2);
    return h.seed;
}
std::size_t hashValue(const TemplateSelection& value) noexcept {
    Hasher h;
    h.map(value.choices, [](const auto& p) { return textHash(p); });
    return h.seed;
}
std::size_t hashValue(const ProjectTemplate& value) noexcept {
    Hasher h;
    h.text(value.id);
    h.text(value.title);
    h.text(value.description);
    h.text(value.symbol);
    h.add(hashValue(value.gradient));
    h.text(value.useCaseID);
    // Each of the three lists is preceded by its length, so that the end of one and the start of
    // the next cannot be confused.
    h.add(value.slots.size());
    for (const auto& slot : value.slots) {
        h.add(hashValue(slot));
    }
    h.add(value.environments.size());
    for (const auto& environment : value.environments) {
        h.add(hashValue(environment));
    }
    h.text(value.starterInstructionTemplate);
    h.add(value.checklist.size());
    for (const auto& row : value.checklist) {
        h.add(hashValue(row));
    }
    h.text(value.costCheckedOn);
    h.add(static_cast<std::size_t>(value.version));
    h.text(value.evidenceFile);
    h.add(value.sponsored ? 1 : 2);
    h.optionalText(value.sponsorLabel);
    h.optionalText(value.reviewerID);
    h.optionalText(value.evidenceSHA256);
    return h.seed;
}
std::size_t hashValue(const TemplateSlotSponsorship& value) noexcept {
    Hasher h;
    // The provider is hashed by its own overload and added as one number; the label and the
    // explanation are hashed as texts.
    h.add(hashValue(value.provider));
    h.text(value.label);
    h.text(value.explanation);
    return h.seed;
}
std::size_t hashValue(const TemplateDiagnostic& value) noexcept {
    Hasher h;
    h.text(value.templateID);
    h.add(static_cast<std::size_t>(value.reason));
    h.text(value.detail);
    return h.seed;
}

// --- Text tests -------------------------------------------------------------------------------

namespace template_text {

std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> result;
    // The number of bytes is an upper limit for the number of scalars, as each scalar takes at
    // least one byte, so the vector does not grow during the loop.
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        // Reads one scalar and moves the offset past it. For an ill-formed sequence it gives a
        // negative value and still moves on, so the loop ends on any input. Such a sequence
        // becomes U+FFFD and is not dropped, which keeps its place visible to the caller.
        U8_NEXT(bytes, offset, length, scalar);
        result.push_back(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar));
    }
    return result;
}

bool isCc(char32_t scalar) {
    // Covers U+0000 to U+001F, and U+007F to U+009F. Tab and line breaks are among them; the space
    // U+0020 is not.
    return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
}

bool containsCc(std::string_view text) {
    // Every Cc scalar is a single byte (below 0x80) or the two bytes C2 80 to C2 9F.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        // Looking at the lead byte avoids false hits: É is C3 89, and its second byte lies in the
        // range but follows C3, so it is not taken for a control. A C2 at the very end has no
        // second byte to test.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

bool isNumericScalar(char32_t scalar) {
    return platform::text::isNumeric(scalar);
}

std::vector<std::string> graphemes(std::string_view text) {
    return platform::text::graphemes(text);
}

bool isLexicalISODay(std::string_view text) {
    // Split at every "-" character, empty parts kept; a dash carrying a combining mark is
    // another character and splits nothing.
    std::vector<std::vector<std::string>> parts(1);
    for (auto& character : platform::text::graphemes(text)) {
        if (character == "-") {
            parts.emplace_back();
        } else {
            parts.back().push_back(std::move(character));
        }
    }
    static constexpr std::array<std::size_t, 3> lengths = {4, 2, 2};
    // The count is tested before the loop, which uses one index for both the parts and the
    // lengths.
    if (parts.size() != lengths.size()) {
        return false;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Lengths are counted in characters, so "2024-1-05" fails at its one-character second
        // part. This is a test of form and not of the calendar: 9999-99-99 passes, although no
        // month has that number.
        if (parts[i].size() != lengths[i]) {
            return false;
        }
        for (const auto& character : parts[i]) {
            // Only the first scalar of a character decides, so marks that follow it are not looked
            // at. Taking front() relies on a character never being empty.
            if (!platform::text::isNumeric(scalars(character).front())) {
                return false;
            }
        }
    }
    return true;
}

bool isBoundedText(std::string_view text, std::size_t limit) {
    // An empty text is never accepted, whatever the limit. Controls are refused before any
    // counting, and the shortcut below depends on it: a carriage return with a line feed is two
    // ASCII bytes but one character, and without such pairs bytes and characters agree.
    if (text.empty() || containsCc(text)) {
        return false;
    }
    if (isASCII(text)) {
        return text.size() <= limit;
    }
    // The limit counts characters as a reader sees them and includes the limit itself: an e with a
    // combining accent takes three bytes but counts as one.
    return platform::text::graphemeCount(text) <= limit;
}

bool contains(std::string_view text, std::string_view part) {
    // An empty part is found in every text, as std::string_view::find returns position zero for
    // it.
    if (isASCII(text) && isASCII(part)) {
        return text.find(part) != std::string_view::npos;
    }
    // Both sides are composed before the bytes are searched, so the two spellings of é find each
    // other. It also means that "cafe" is not found in "café" written with a combining accent,
    // because composing joins the e and its accent into one scalar.
    return platform::text::nfc(text).find(platform::text::nfc(part)) != std::string::npos;
}

std::string composed(std::string_view text) {
    // Returns a copy in either case; for ASCII the text is already its own composed form. Two
    // results have the same bytes exactly when the texts are canonically equivalent, so they can
    // serve as keys in ordinary containers.
    if (isASCII(text)) {
        return std::string(text);
    }
    return platform::text::nfc(text);
}

}  // namespace template_text

}  // namespace quorvane
