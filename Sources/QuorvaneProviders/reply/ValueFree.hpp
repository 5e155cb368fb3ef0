#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"

namespace quorvane {

// What stands between a provider's reply and what an agent sees: the reply cleaner, run
// on every successful reply, and the vocabulary every projection composes to reduce a
// cleaned reply to a flat map of short texts (identifiers, display names, counts,
// booleans and documented status words). The readers of one value answer nothing, or
// "unknown", and never throw; every other operation admits one narrow shape and answers
// anything else with QuorvaneError::providerResultInvalid, so an unexpected reply fails
// closed instead of passing through. No refusal carries any text of the reply.
//
// Every identifier and display text let through is also tested against the credential
// that authorised the request: a text in which any secret field of it occurs is dropped,
// as if the provider had not sent it.
//
// Pure functions of their arguments, callable from any thread at once; the two key sets
// are built once, on first use.
struct ValueFree {
    ValueFree() = delete;

    // Parsed rows of a reply (JSON objects), and the flat result of a projection.
    using Rows = std::vector<nlohmann::json>;
    using Projection = std::map<std::string, std::string>;
    // A set of documented words, such as the status texts a provider documents.
    using Words = std::set<std::string, std::less<>>;
    // GraphQL error codes a provider documents, with what each one means.
    using DocumentedFailures = std::map<std::string, QuorvaneError, std::less<>>;

    // The rows `list` examines and the elements `identifierColumn` examines.
    static constexpr std::size_t maximumProjectedItems = 25;
    static constexpr std::size_t maximumIdentifierBytes = 128;
    static constexpr std::size_t maximumDisplayNameBytes = 96;
    // No value of a cleaned reply sits deeper than this (the top level is depth 0).
    static constexpr std::size_t maximumNestingDepth = ResourceValueFree::maximumNestingDepth;
    // The transport's reply cap. No reply can be larger, so the cleaner refuses a larger
    // body whoever hands it one: its work stays bounded by this size.
    static constexpr std::size_t maximumReplyBytes = 524'288;

    // Neither character set holds a comma, so joined lists can always be split again.
    static constexpr std::string_view identifierPattern = "^[A-Za-z0-9._:/@-]+$";
    static constexpr std::string_view displayTextPattern = "^[A-Za-z0-9 ._:/@()'-]+$";
    static constexpr std::string_view listSeparator = ", ";
    static constexpr std::string_view unknownWord = "unknown";
    static constexpr std::string_view trueWord = "true";
    static constexpr std::string_view falseWord = "false";
    // U+2014 EM DASH: stands in for a missing name or column identifier, keeping the
    // joined lists of one projection aligned.
    static constexpr std::string_view missingItemMark = "\xE2\x80\x94";
    static constexpr std::string_view countKey = "count";

    // The 16 forbidden keys of resource replies, with "proxy", "proxypassword",
    // "apitokens", "runnerstoken", "tokenpreview", "secrets", "idtoken", "assertion",
    // "codeverifier", "signature", "autheduser" and "auth_token": 28 in all. Matched as
    // ResourceValueFree::isForbidden matches.
    static const ReplyKeySet& forbiddenReplyKeys();
    // The 106 keys provider replies document for envelopes, paging, status and
    // identity, all already folded; a key is documented when its folded form is one.
    static const ReplyKeySet& documentedReplyKeys();
    static bool isDocumentedKey(std::string_view key);

    // One extra column of `list`, filled from each accepted row. `member` must be safe to
    // call from any thread; the three below capture only texts, words and the credential.
    struct RowColumn {
        std::string field;
        std::function<std::string(const nlohmann::json& row)> member;

        // The row's text under `key` when it is one of `oneOf`, else "unknown".
        static RowColumn status(std::string field, std::string key, Words oneOf);
        // "true" or "false" for a JSON boolean under `key`, else "unknown".
        static RowColumn boolean(std::string field, std::string key);
        // The identifier under `key` (at most 128 bytes, not carrying the credential),
        // else the missing-item mark.
        static RowColumn identifier(std::string field, std::string key, VaultSecret credential);
    };

    // The rows of `arrayOrKeyed`, with the top-level object they came from, if any.
    struct KeyedRows {
        Rows rows;
        std::optional<nlohmann::json> envelope;
    };

    // --- Cleaning -------------------------------------------------------------------

    // The reply cleaned, as compact JSON with sorted keys: refuses a bare name-to-value
    // map, removes every forbidden key at any depth, refuses nesting deeper than 8 and
    // re-checks the result: a forbidden value left, or a bare name-to-value map once the
    // forbidden keys are gone (one a forbidden member of no text stood beside), is refused,
    // so what it returns it would return unchanged. A body that is not JSON, or whose top level is a bare text,
    // number, boolean or null, comes back byte for byte unchanged (the caller's
    // occurrence checks run on what this returns, so they see such a body whole). Also refused: a
    // body larger than maximumReplyBytes, well-formed JSON nested beyond what the parser reads,
    // and JSON followed by a NUL byte, which the JSON library reads as the document before it.
    static platform::Bytes withoutForeignSecrets(platform::ByteView body);

    // Refuses a non-empty top-level object whose values are all texts and none of whose
    // keys is documented, such as a dump of environment variables. Only the top level is
    // examined; anything else passes.
    static void refusingABareNameToValueMap(const nlohmann::json& value);

    // --- Parsing a body ---------------------------------------------------------------

    // The body's top-level object; refused when it is not JSON or not an object.
    static nlohmann::json object(platform::ByteView body);
    // The body's top-level array, every element an object.
    static Rows array(platform::ByteView body);
    // A top-level array of objects as the rows with no envelope, or a top-level object
    // with `rows(object, key)` as the rows and the object as the envelope.
    static KeyedRows arrayOrKeyed(platform::ByteView body, std::string_view key);
    // The object under "data" of a GraphQL reply. A reply with "errors" always throws:
    // for an array, authenticationFailed as soon as any error's extensions.code maps to
    // it, else the mapped error of the first documented code, else providerResultInvalid.
    static nlohmann::json graphQLData(platform::ByteView body,
                                      const DocumentedFailures& documentedFailures);

    // --- Walking an object ----------------------------------------------------------

    // The member under `key`, or null when `object` is not an object or lacks it: the
    // argument the readers of one value take.
    static const nlohmann::json* find(const nlohmann::json& object, std::string_view key) noexcept;
    // The array under `key`, every element an object.
    static Rows rows(const nlohmann::json& object, std::string_view key);
    // The object under `key` of every row, in order; an empty list gives an empty list.
    static Rows unwrapRows(std::span<const nlohmann::json> rows, std::string_view key);
    // The "node" objects of the "edges" of the object under `key`, in edge order.
    static Rows connectionNodes(const nlohmann::json& object, std::string_view key);
    // The array under `key` when no element is an object or an array.
    static std::vector<nlohmann::json> scalarArray(const nlohmann::json& object,
                                                   std::string_view key);
    // The integer under `key` in decimal when it is at least 0 and at least `atLeast`.
    // Projections pass the number of rows they hold, so a stated total is never smaller
    // than what the reply itself shows.
    static std::string statedTotal(const nlohmann::json& object, std::string_view key,
                                   std::size_t atLeast);

    // --- Reading one value (absent: a null pointer) -----------------------------------

    // The text itself when it is a non-empty text of at most `maxBytes` UTF-8 bytes made
    // only of identifierPattern's characters in which no secret field of the credential
    // occurs; otherwise nothing. A JSON number is no text (see integerIdentifier).
    static std::optional<std::string> identifier(const nlohmann::json* value, std::size_t maxBytes,
                                                 const VaultSecret& credential);
    // The same with displayTextPattern, which also admits spaces, parentheses and the
    // apostrophe.
    static std::optional<std::string> displayText(const nlohmann::json* value, std::size_t maxBytes,
                                                  const VaultSecret& credential);
    // The decimal text of a number that is exactly a signed 64-bit integer (5.0 counts
    // as 5) and at least 0; nothing for a boolean, a fraction or anything else.
    static std::optional<std::string> integerIdentifier(const nlohmann::json* value);
    // "true" or "false" for a JSON boolean; "unknown" for anything else, absence
    // included. Numbers are not read as booleans.
    static std::string boolean(const nlohmann::json* value);
    // The text itself when it is one of `oneOf`; otherwise "unknown".
    static std::string documentedStatus(const nlohmann::json* value, const Words& oneOf);

    // --- Reducing rows --------------------------------------------------------------

    // Examines the first 25 rows. A row is accepted when its `idKey` holds an identifier
    // of at most 128 bytes; a refused row adds nothing anywhere. Result: "count" = the
    // number of all rows given; `idField` = the accepted identifiers; with a `nameKey`,
    // `nameField` = each accepted row's display text of at most 96 bytes or the missing
    // mark; each column's `field` = its texts for the accepted rows; every list joined
    // with ", ". Refused when the rows are not empty and none is accepted. The fields
    // must differ from each other and from "count".
    static Projection list(std::span<const nlohmann::json> rows, const VaultSecret& credential,
                           std::string_view idKey, std::optional<std::string_view> nameKey,
                           std::string_view idField, std::string_view nameField,
                           const std::vector<RowColumn>& columns = {});

    // The identifiers of at most 128 bytes among the first 25 values, in order, joined
    // with ", "; the empty text for no values. Refused when there are values and none
    // is an identifier.
    static std::string identifierColumn(std::span<const nlohmann::json> values,
                                        const VaultSecret& credential);
};

}  // namespace quorvane
