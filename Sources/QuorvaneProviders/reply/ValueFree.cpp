/*
 * Cuts an untrusted reply body down to a few checked texts. withoutForeignSecrets takes bytes and
 * gives bytes back with the forbidden keys dropped; the parsing functions do no such cleaning, so
 * a caller that needs it has to run it first. Parsed objects and rows then go through the walking
 * functions to the value readers, and list or identifierColumn joins the admitted texts. A wrong
 * shape throws providerResultInvalid, whereas a value reader answers an unfit value with absence
 * or the unknown word, so one odd field need not cost the whole reply.
 */
#include "QuorvaneProviders/reply/ValueFree.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/reply/ReplyDocument.hpp"

namespace quorvane {

namespace {

using nlohmann::json;

// Being noreturn, it lets callers dereference a pointer or optional right after the check that
// calls it.
[[noreturn]] void refuse() {
    throw QuorvaneError::providerResultInvalid();
}

bool isAlphanumeric(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isIdentifierCharacter(char c) noexcept {
    // Identifiers admit no space, so "my app" fails here yet passes as a display text. The
    // explicit ranges keep the test independent of the locale.
    return isAlphanumeric(c) || std::string_view("._:/@-").find(c) != std::string_view::npos;
}

bool isDisplayCharacter(char c) noexcept {
    return isAlphanumeric(c) || std::string_view(" ._:/@()'-").find(c) != std::string_view::npos;
}

// The shared rule of identifiers and display texts: a non-empty text within the byte
// limit, made only of the allowed ASCII characters, that carries no secret field of the
// credential.
template <typename Allowed>
std::optional<std::string> admittedText(const json* value, std::size_t maxBytes,
                                        const VaultSecret& credential, Allowed allowed) {
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    const auto& text = value->get_ref<const std::string&>();
    // The cheap tests run before the search for secret fields. A text that is too long is turned
    // down whole, not shortened, since a cut identifier would name something else.
    if (text.size() > maxBytes || !platform::text::isNonEmptyRunOf(text, allowed) ||
        CompositeCredential::anySecretFieldOccurs(credential, text)) {
        return std::nullopt;
    }
    return text;
}

// The value as a signed 64-bit integer when it is exactly one: an integer, or a
// floating-point number without a fraction inside the range. Booleans are no numbers.
std::optional<std::int64_t> exactInteger(const json* value) noexcept {
    if (value == nullptr) {
        return std::nullopt;
    }
    // The library counts unsigned numbers as integers too, so they are excluded here and reach the
    // range check below. Otherwise 9223372036854775808 would be converted to a negative number.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // -2^63 is exact in a double; 2^63 is the first value past the range.
        constexpr double lowest = -9223372036854775808.0;
        constexpr double pastHighest = 9223372036854775808.0;
        // The range must be settled before the cast, because converting a double outside it is
        // undefined. 12.0 gives 12, while 12.5 gives nothing.
        if (!std::isfinite(number) || std::trunc(number) != number || number < lowest ||
            number >= pastHighest) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// An empty array passes, which is how an empty list becomes zero rows instead of a refusal.
bool allObjects(const json& array) {
    for (const auto& element : array) {
        if (!element.is_object()) {
            return false;
        }
    }
    return true;
}

std::string joined(const std::vector<std::string>& texts) {
    return platform::text::joined(texts, ValueFree::listSeparator);
}

// Drops every forbidden key in place, without looking at its value. The depth test comes
// first, so a scalar too deep is refused as well, and the recursion never goes deeper
// than the limit.
void removeForbiddenKeys(json& value, std::size_t depth) {
    if (depth > ValueFree::maximumNestingDepth) {
        refuse();
    }
    if (value.is_object()) {
        const ReplyKeySet& forbidden = ValueFree::forbiddenReplyKeys();
        for (auto entry = value.begin(); entry != value.end();) {
            if (ResourceValueFree::isForbidden(entry.key(), forbidden)) {
                // Erasing returns the following entry, so only the other branch advances the
                // iterator. The dropped subtree is not descended into, so its depth cannot cause a
                // refusal here.
                entry = value.erase(entry);
            } else {
                removeForbiddenKeys(*entry, depth + 1);
                ++entry;
            }
        }
    } else if (value.is_array()) {
        for (auto& element : value) {
            removeForbiddenKeys(element, depth + 1);
        }
    }
}

// The error a GraphQL error list means: authenticationFailed as soon as a documented code
// maps to it, else the first documented code's error, else providerResultInvalid.
QuorvaneError strongestDocumentedFailure(const json& errors,
                                         const ValueFree::DocumentedFailures& table) {
    std::optional<QuorvaneError> kept;
    for (const auto& error : errors) {
        // An entry that is not an object, or has no text at extensions.code, is skipped, because
        // find answers null for both a non-object and a missing key.
        const json* extensions = ValueFree::find(error, "extensions");
        const json* code = extensions != nullptr ? ValueFree::find(*extensions, "code") : nullptr;
        if (code == nullptr || !code->is_string()) {
            continue;
        }
        const auto candidate = table.find(code->get_ref<const std::string&>());
        if (candidate == table.end()) {
            continue;
        }
        if (candidate->second.kind() == QuorvaneError::Kind::authenticationFailed) {
            return candidate->second;
        }
        // The first match is kept while the loop goes on, since a later entry may still map to
        // authenticationFailed. With codes mapping to some other error and then to
        // authenticationFailed, the second is returned.
        if (!kept) {
            kept = candidate->second;
        }
    }
    return kept.value_or(QuorvaneError::providerResultInvalid());
}

json parsedObject(platform::ByteView body) {
    auto document = reply::parseDocument(body);
    if (!document || !document->is_object()) {
        refuse();
    }
    return std::move(*document);
}

// Empties the array's elements into the rows without copying them. Callers have already checked
// that each one is an object.
ValueFree::Rows movedRows(json&& array) {
    ValueFree::Rows rows;
    rows.reserve(array.size());
    for (auto& element : array) {
        rows.push_back(std::move(element));
    }
    return rows;
}

}  // namespace

// --- Key sets -----------------------------------------------------------------------

const ReplyKeySet& ValueFree::forbiddenReplyKeys() {
    // Keys are matched whole, so "token" in the base set does not cover tokenPreview or id_token;
    // each such name needs an entry here. One spelling is enough, as "idtoken" also matches
    // id_token and idToken.
    static const ReplyKeySet keys = ResourceValueFree::forbiddenKeys().adding({
        "proxy",
        "proxypassword",
        "apitokens",
        "runnerstoken",
        "tokenpreview",
        "secrets",
        "idtoken",
        "assertion",
        "codeverifier",
        "signature",
        "autheduser",
        // An account row's own auth token: a stored secret whenever the row is the
        // connection's own account.
        "auth_token",
    });
    return keys;
}

// These names are evidence that an object is a structured reply and not a map of names to values.
// Listing a key does not exempt it from the forbidden set, but it does loosen
// refusingABareNameToValueMap, where a single documented key lets the whole object through.
const ReplyKeySet& ValueFree::documentedReplyKeys() {
    static const ReplyKeySet keys = {
        "data",         "items",       "results",    "records",       "values",        "edges",
        "nodes",        "list",        "projects",   "organizations", "organisations", "models",
        "scopes",       "sites",       "services",   "domains",       "stores",        "workspaces",
        "tables",       "websites",    "teams",      "guilds",        "accounts",      "apps",
        "actors",       "groups",      "products",   "environments",  "databases",     "branches",
        "connections",  "sources",     "page",       "pages",         "pagination",    "meta",
        "metadata",     "total",       "totalcount", "count",         "next",          "previous",
        "links",        "hasmore",     "object",     "error",         "errors",        "ok",
        "success",      "result",      "messages",   "status",        "message",       "detail",
        "code",         "requestid",   "limit",      "offset",        "cursor",        "pg",
        "id",           "uid",         "uuid",       "slug",          "name",          "title",
        "login",        "username",    "type",       "kind",          "state",         "plan",
        "region",       "version",     "url",        "weburl",        "createdat",     "updatedat",
        "createddate",  "description", "workplace",  "principal",     "user",          "team",
        "organization", "account",     "balance",    "available",     "pending",       "livemode",
        "rate",         "resources",   "limits",     "quota",         "owner",         "profile",
        "server",       "identity",    "info",       "arn",           "friendlyname",  "accountsid",
        "sid",          "displayname", "email",      "avatar",
    };
    return keys;
}

bool ValueFree::isDocumentedKey(std::string_view key) {
    return documentedReplyKeys().containsFolded(ResourceValueFree::fold(key));
}

// --- Cleaning -----------------------------------------------------------------------

platform::Bytes ValueFree::withoutForeignSecrets(platform::ByteView body) {
    // Checked before parsing, so an oversized body costs no parser work.
    if (body.size() > maximumReplyBytes) {
        refuse();
    }
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    auto parsed = platform::parseJSON(text);
    if (!parsed) {
        // The bounded parser also refuses JSON nested past its limit, and a body that holds
        // a NUL: such a reply is far deeper than any reply may be, or a document the JSON
        // library would read up to the NUL, forbidden keys and all. Neither passes as
        // "not JSON".
        if (reply::isJSONSyntax(body)) {
            refuse();
        }
        return platform::Bytes(body.begin(), body.end());
    }
    // A bare text, number, boolean or null has no keys to remove and goes back byte for byte.
    if (!parsed->is_object() && !parsed->is_array()) {
        return platform::Bytes(body.begin(), body.end());
    }
    // This look has to come before the removal. {"token":"a","secret":"b"} is refused here, but
    // with both keys removed it would be an empty object, which the same check lets through.
    refusingABareNameToValueMap(*parsed);
    removeForbiddenKeys(*parsed, 0);
    // Walks the result again with the same key set, so a forbidden key that the removal left
    // behind with a value refuses the reply instead of reaching the caller.
    if (ResourceValueFree::carriesForbiddenValue(*parsed, forbiddenReplyKeys(), 0)) {
        refuse();
    }
    // A forbidden member that is no text ({"DATABASE_URL":"postgres://…","token":null})
    // lets a map of values through the first look; once it is gone, what is left is that
    // map, and it is refused as one.
    refusingABareNameToValueMap(*parsed);
    // A library exception while writing becomes the same refusal as the others in this function.
    // The bytes returned are a fresh rendering, so they can differ from the body in spacing and
    // key order even when nothing was removed.
    try {
        return platform::toBytes(platform::jsonCompactSorted(*parsed));
    } catch (const nlohmann::json::exception&) {
        refuse();
    }
}

// Looks at the top level only and refuses when every entry is a text under an undocumented key.
// {"DATABASE_URL":"x","PORT":"1"} is refused; adding "name":"y" or making PORT the number 1 lets
// it pass.
void ValueFree::refusingABareNameToValueMap(const nlohmann::json& value) {
    if (!value.is_object() || value.empty()) {
        return;
    }
    for (auto entry = value.cbegin(); entry != value.cend(); ++entry) {
        if (!entry->is_string() || isDocumentedKey(entry.key())) {
            return;
        }
    }
    refuse();
}

// --- Parsing a body -------------------------------------------------------------------

nlohmann::json ValueFree::object(platform::ByteView body) {
    return parsedObject(body);
}

// One element that is not an object refuses the whole body; an empty array gives no rows.
ValueFree::Rows ValueFree::array(platform::ByteView body) {
    auto document = reply::parseDocument(body);
    if (!document || !document->is_array() || !allObjects(*document)) {
        refuse();
    }
    return movedRows(std::move(*document));
}

ValueFree::KeyedRows ValueFree::arrayOrKeyed(platform::ByteView body, std::string_view key) {
    auto document = reply::parseDocument(body);
    if (!document) {
        refuse();
    }
    if (document->is_array()) {
        if (!allObjects(*document)) {
            refuse();
        }
        // A bare array has no surrounding object, so the second part is absent. In the keyed form
        // below it is the whole document, from which a caller can read fields beside the rows.
        return {movedRows(std::move(*document)), std::nullopt};
    }
    // rows copies the elements out, so the document can be moved afterwards with its own list
    // intact.
    Rows found = rows(*document, key);
    return {std::move(found), std::move(*document)};
}

nlohmann::json ValueFree::graphQLData(platform::ByteView body,
                                      const DocumentedFailures& documentedFailures) {
    json document = parsedObject(body);
    // Errors are looked at before data, so a partial reply carrying both still throws. The key's
    // presence is enough: an empty list throws providerResultInvalid, and null is refused as not
    // being an array.
    if (const json* errors = find(document, "errors")) {
        if (!errors->is_array()) {
            refuse();
        }
        throw strongestDocumentedFailure(*errors, documentedFailures);
    }
    auto data = document.find("data");
    if (data == document.end() || !data->is_object()) {
        refuse();
    }
    return std::move(*data);
}

// --- Walking an object ------------------------------------------------------------------

const nlohmann::json* ValueFree::find(const nlohmann::json& object, std::string_view key) noexcept {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A missing key is refused, unlike an empty array, so a reply of another shape is not mistaken for
// an empty list.
ValueFree::Rows ValueFree::rows(const nlohmann::json& object, std::string_view key) {
    const json* value = find(object, key);
    if (value == nullptr || !value->is_array() || !allObjects(*value)) {
        refuse();
    }
    return Rows(value->begin(), value->end());
}

// With key "owner", [{"owner":{"id":"a"}}] becomes [{"id":"a"}]. A row without that inner object
// refuses everything, so the result has as many rows as the input.
ValueFree::Rows ValueFree::unwrapRows(std::span<const nlohmann::json> rows, std::string_view key) {
    Rows unwrapped;
    unwrapped.reserve(rows.size());
    for (const auto& row : rows) {
        const json* inner = find(row, key);
        if (inner == nullptr || !inner->is_object()) {
            refuse();
        }
        unwrapped.push_back(*inner);
    }
    return unwrapped;
}

// Follows key, edges and node: {"projects":{"edges":[{"node":{"id":"a"}}]}} with key "projects"
// gives [{"id":"a"}]. An edge whose node is null refuses the connection.
ValueFree::Rows ValueFree::connectionNodes(const nlohmann::json& object, std::string_view key) {
    const json* connection = find(object, key);
    if (connection == nullptr || !connection->is_object()) {
        refuse();
    }
    const json* edges = find(*connection, "edges");
    if (edges == nullptr || !edges->is_array() || !allObjects(*edges)) {
        refuse();
    }
    Rows nodes;
    nodes.reserve(edges->size());
    for (const auto& edge : *edges) {
        const json* node = find(edge, "node");
        if (node == nullptr || !node->is_object()) {
            refuse();
        }
        nodes.push_back(*node);
    }
    return nodes;
}

std::vector<nlohmann::json> ValueFree::scalarArray(const nlohmann::json& object,
                                                   std::string_view key) {
    const json* value = find(object, key);
    if (value == nullptr || !value->is_array()) {
        refuse();
    }
    for (const auto& element : *value) {
        // Only objects and arrays are refused. Nulls, numbers and booleans stay in the result, and
        // identifierColumn later passes over them because they are not texts.
        if (element.is_structured()) {
            refuse();
        }
    }
    return std::vector<json>(value->begin(), value->end());
}

std::string ValueFree::statedTotal(const nlohmann::json& object, std::string_view key,
                                   std::size_t atLeast) {
    const auto total = exactInteger(find(object, key));
    // The sign is tested before the cast, as -1 turned unsigned would be huge and pass as large
    // enough. A total of 3 stated beside 5 rows contradicts the reply and is refused.
    if (!total || *total < 0 || static_cast<std::uint64_t>(*total) < atLeast) {
        refuse();
    }
    return std::to_string(*total);
}

// --- Reading one value --------------------------------------------------------------------

std::optional<std::string> ValueFree::identifier(const nlohmann::json* value, std::size_t maxBytes,
                                                 const VaultSecret& credential) {
    return admittedText(value, maxBytes, credential, isIdentifierCharacter);
}

std::optional<std::string> ValueFree::displayText(const nlohmann::json* value, std::size_t maxBytes,
                                                  const VaultSecret& credential) {
    return admittedText(value, maxBytes, credential, isDisplayCharacter);
}

// Takes JSON numbers only: 12 and 12.0 both give "12", while the text "12" and -1 give nothing.
std::optional<std::string> ValueFree::integerIdentifier(const nlohmann::json* value) {
    const auto number = exactInteger(value);
    if (!number || *number < 0) {
        return std::nullopt;
    }
    return std::to_string(*number);
}

std::string ValueFree::boolean(const nlohmann::json* value) {
    // A missing or mistyped flag is reported as unknown and not as false, so absence is not read
    // as a statement by the provider.
    if (value == nullptr || !value->is_boolean()) {
        return std::string(unknownWord);
    }
    return std::string(value->get<bool>() ? trueWord : falseWord);
}

std::string ValueFree::documentedStatus(const nlohmann::json* value, const Words& oneOf) {
    // The answer is one of the caller's words or the unknown word, so free text from the reply
    // cannot pass through. The match is exact, letter case included.
    if (value != nullptr && value->is_string() &&
        oneOf.contains(value->get_ref<const std::string&>())) {
        return value->get<std::string>();
    }
    return std::string(unknownWord);
}

// --- Columns --------------------------------------------------------------------------------

ValueFree::RowColumn ValueFree::RowColumn::status(std::string field, std::string key, Words oneOf) {
    // The closure owns the key and the words, so the column stays usable after the arguments are
    // gone.
    return {std::move(field), [key = std::move(key), oneOf = std::move(oneOf)](const json& row) {
                return ValueFree::documentedStatus(ValueFree::find(row, key), oneOf);
            }};
}

ValueFree::RowColumn ValueFree::RowColumn::boolean(std::string field, std::string key) {
    return {std::move(field), [key = std::move(key)](const json& row) {
                return ValueFree::boolean(ValueFree::find(row, key));
            }};
}

ValueFree::RowColumn ValueFree::RowColumn::identifier(std::string field, std::string key,
                                                      VaultSecret credential) {
    // The column holds its own VaultSecret for the admission check. An unfit value yields the
    // mark, not an empty slot, so the column keeps one text per listed row.
    return {std::move(field),
            [key = std::move(key), credential = std::move(credential)](const json& row) {
                return ValueFree::identifier(ValueFree::find(row, key), maximumIdentifierBytes,
                                             credential)
                    .value_or(std::string(missingItemMark));
            }};
}

// --- Reducing rows --------------------------------------------------------------------------

ValueFree::Projection ValueFree::list(std::span<const nlohmann::json> rows,
                                      const VaultSecret& credential, std::string_view idKey,
                                      std::optional<std::string_view> nameKey,
                                      std::string_view idField, std::string_view nameField,
                                      const std::vector<RowColumn>& columns) {
    std::vector<std::string> identifiers;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> columnTexts(columns.size());
    // The minimum is required, since taking the first n of a shorter span is undefined.
    for (const auto& row : rows.first(std::min(rows.size(), maximumProjectedItems))) {
        auto id = identifier(find(row, idKey), maximumIdentifierBytes, credential);
        // A row without an admitted identifier is skipped before anything is appended. The
        // identifier, name and column lists therefore stay the same length, and one position means
        // the same row in each.
        if (!id) {
            continue;
        }
        identifiers.push_back(std::move(*id));
        if (nameKey) {
            names.push_back(displayText(find(row, *nameKey), maximumDisplayNameBytes, credential)
                                .value_or(std::string(missingItemMark)));
        }
        for (std::size_t index = 0; index < columns.size(); ++index) {
            columnTexts[index].push_back(columns[index].member(row));
        }
    }
    // No rows at all is a valid empty list, but rows without one usable identifier mean the reply
    // was not understood.
    if (!rows.empty() && identifiers.empty()) {
        refuse();
    }

    Projection result;
    // The lists can be shorter than the count written below, which covers all rows given: three
    // rows with one bad identifier give two identifiers and a count of "3". Rows past the item
    // limit are counted too.
    result[std::string(idField)] = joined(identifiers);
    if (nameKey) {
        result[std::string(nameField)] = joined(names);
    }
    for (std::size_t index = 0; index < columns.size(); ++index) {
        result[columns[index].field] = joined(columnTexts[index]);
    }
    // Written last: the count of the reply's rows is never overwritten.
    result[std::string(countKey)] = std::to_string(rows.size());
    return result;
}

// Unfit values are dropped without a mark, as no parallel list depends on their position: "a",
// null, "b" keeps just "a" and "b".
std::string ValueFree::identifierColumn(std::span<const nlohmann::json> values,
                                        const VaultSecret& credential) {
    std::vector<std::string> kept;
    for (const auto& value : values.first(std::min(values.size(), maximumProjectedItems))) {
        if (auto id = identifier(&value, maximumIdentifierBytes, credential)) {
            kept.push_back(std::move(*id));
        }
    }
    // As in list, an empty input gives an empty text, while an input with nothing admitted is
    // refused.
    if (!values.empty() && kept.empty()) {
        refuse();
    }
    return joined(kept);
}

}  // namespace quorvane
