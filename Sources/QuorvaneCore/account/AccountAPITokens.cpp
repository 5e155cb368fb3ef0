/*
 * Checks what a caller wants to send about API tokens and decodes what the account service
 * answers, refusing a whole reply when a member it relies on breaks a rule. A reply with a new
 * token's value takes a path of its own: extract locates the value in the raw bytes, puts it in a
 * VaultSecret, overwrites it in the buffer and returns the redacted bytes for later JSON reading.
 * OneTimeTokenValue then gives a secret out at most once, under a mutex. Scopes are sorted into
 * one order in requests, records and listings, so equal choices give equal vectors.
 */
#include "QuorvaneCore/account/AccountAPITokens.hpp"

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <set>

#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCore/foundation/CredentialShapes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using recordjson::EnumTexts;
using Case = APITokenError::Case;

// Position alone ties a text to its enumerator, so a new scope needs its text at the matching
// place here, in grants and in allCases. The table is built on first use, which keeps it
// independent of the initialisation order of other statics.
const EnumTexts<APITokenScope::Value, APITokenScope::caseCount>& scopeTexts() {
    static const EnumTexts<APITokenScope::Value, APITokenScope::caseCount> table{
        {"account:read", "devices:read", "devices:revoke", "connections:read", "billing:read",
         "requests:write", "tokens:manage"}};
    return table;
}

const EnumTexts<APITokenStatus::Value, APITokenStatus::caseCount>& statusTexts() {
    static const EnumTexts<APITokenStatus::Value, APITokenStatus::caseCount> table{
        {"active", "expired", "revoked"}};
    return table;
}

bool isTokenIDCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The one rule for ids, applied to those a caller passes in and to those a reply carries: exactly
// eight characters, so "ab_-1234" passes and a ninth character fails.
bool isTokenID(std::string_view text) {
    return text.size() == 8 && platform::text::isNonEmptyRunOf(text, isTokenIDCharacter);
}

// --- Errors ------------------------------------------------------------------------

std::string describe(Case errorCase) {
    switch (errorCase) {
        case Case::invalidRequest:
            // This case normally comes with its own sentence through
            // APITokenError::invalidRequest. Built without one, it gets the closing sentence
            // below, the same as invalidResponse.
            break;
        case Case::notLinked:
            return "This Mac is not linked to an account.";
        case Case::invalidName:
            return "That name was refused. A token name is 1 to 64 characters and may not itself "
                   "be a credential.";
        case Case::invalidScopes:
            return "Those scopes were refused. Choose at least one, with no repeats.";
        case Case::invalidExpiry:
            return "That expiry was refused. Choose 30, 90 or 365 days, or no expiry.";
        case Case::invalidTokenID:
            return "That is not a token id.";
        case Case::sessionRejected:
            return "This device session is no longer active. Link this Mac again.";
        case Case::deviceSessionNotAccepted:
            return "This route does not accept this Mac's device session yet. Manage these "
                   "tokens on the web.";
        case Case::insufficientScope:
            return "That credential does not carry the scope this route needs.";
        case Case::tokenPredatesMfa:
            return std::string(MfaRefusalCopy::tokenPredatesMfa);
        case Case::deviceLinkPredatesMfa:
            return std::string(MfaRefusalCopy::deviceLinkPredatesMfa);
        case Case::scopeNotMintableFromThisMac:
            return std::string(AccountRefusalCopy::scopeNotMintableFromThisMac);
        case Case::tokenNotIssuedByCaller:
            return std::string(AccountRefusalCopy::tokenNotIssuedByCaller);
        case Case::accountDeletionPending:
            return std::string(AccountRefusalCopy::accountDeletionPending);
        case Case::tokenNotFound:
            return "That token no longer exists, or was already revoked.";
        case Case::routeNotDeployed:
            return "This route is not deployed on the account service yet.";
        case Case::rateLimited:
            return "Too many requests. Try again in a minute.";
        case Case::serviceUnavailable:
            return "Account service is not configured or is unavailable. Nothing was issued.";
        case Case::networkUnavailable:
            return "Could not reach the account service.";
        case Case::invalidResponse:
            return "The account service returned an invalid response.";
        case Case::valueAlreadyConsumed:
            return "This token's value has already been shown. It cannot be shown again.";
        case Case::cancelled:
            return "The request was cancelled.";
    }
    return "The account service returned an invalid response.";
}

// Carries no hint of which member failed, so no text from the reply ends up in the error. Being
// noreturn, it lets callers use a pointer or optional right after their check.
[[noreturn]] void refuseReply() {
    throw APITokenError(Case::invalidResponse);
}

// --- Reply members -----------------------------------------------------------------

const json* member(const json& object, std::string_view key) {
    // A null counts as present here. Members that may be null are tested for it by their reader,
    // and requiredText refuses null because it is not text.
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The reference points into `object`, so the parsed reply has to stay in a named variable while it
// is used. An empty text passes; readers that need more check it themselves.
const std::string& requiredText(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (value == nullptr || !value->is_string()) {
        refuseReply();
    }
    return value->get_ref<const std::string&>();
}

json parsedObject(platform::ByteView body) {
    auto parsed = accountReplyObject(body);
    if (!parsed) {
        refuseReply();
    }
    return std::move(*parsed);
}

// Sorting also brings equal scopes next to each other, which the repeat check in
// APITokenRequestValidation::scopes depends on.
void sortIntoScopeOrder(std::vector<APITokenScope>& scopes) {
    std::sort(scopes.begin(), scopes.end(), [](APITokenScope a, APITokenScope b) { return a < b; });
}

// --- Value extraction --------------------------------------------------------------

bool isJSONWhiteSpace(std::uint8_t byte) {
    // The four bytes JSON allows between tokens. std::isspace would also accept vertical tab and
    // form feed, and its answer depends on the locale.
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool isHexDigit(std::uint8_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
           (byte >= 'A' && byte <= 'F');
}

// Walks the members of the one JSON object a reply holds, without reading any string
// value into a text object: keys are compared as they are read, values are stepped over
// (objects and arrays with a bounded stack of open brackets), and the strings under a
// "value" key are only located. The walk checks the structure only as far as it needs
// to find the members; the JSON reader judges the rest later.
class ReplyMemberWalk {
  public:
    // Offsets instead of text, so that extract can both read the string and overwrite the same
    // bytes in place. In {"value":"ab"} the start is 10 and the end is 12, the offset of the
    // closing quote.
    struct Located {
        // The string's characters lie in [start, end).
        std::size_t start = 0;
        std::size_t end = 0;
        // Only letters, digits, "_" and "-": no escape, no other byte.
        bool plain = true;
    };

    explicit ReplyMemberWalk(std::span<const std::uint8_t> body) : body_(body) {}

    // False when the body is not one object as far as the walk can tell. The strings
    // under "value" keys are located in `values` either way, as far as the walk came.
    // `valueNotString` is set when a "value" member holds anything but a string.
    bool walk(std::vector<Located>& values, bool& valueNotString) {
        // White space is skipped only here, between tokens; readKey, skipValue and the string
        // helpers expect to stand on the first byte of their token.
        skipWhiteSpace();
        if (!consume('{')) {
            return false;
        }
        skipWhiteSpace();
        if (!consume('}')) {
            while (true) {
                bool isValueKey = false;
                if (!readKey(isValueKey)) {
                    return false;
                }
                skipWhiteSpace();
                if (!consume(':')) {
                    return false;
                }
                skipWhiteSpace();
                // Only members of the reply object itself are compared with the name. A "value"
                // inside a nested object is stepped over with the rest of that container.
                if (isValueKey && peek() == '"') {
                    Located located;
                    const bool closed = locateString(located);
                    // Recorded before the check on `closed`, so a string that breaks off is still
                    // in the list that extract overwrites.
                    values.push_back(located);
                    if (!closed) {
                        return false;
                    }
                } else {
                    // Once set, the flag stays set: a later string under the same key does not
                    // make up for an earlier number or null.
                    valueNotString = valueNotString || isValueKey;
                    if (!skipValue()) {
                        return false;
                    }
                }
                skipWhiteSpace();
                if (consume(',')) {
                    // After a comma the loop goes back to readKey, which insists on a quote, so
                    // {"a":1,} is refused at its closing brace.
                    skipWhiteSpace();
                    continue;
                }
                if (consume('}')) {
                    break;
                }
                return false;
            }
        }
        skipWhiteSpace();
        // Anything but white space after the closing brace fails the walk, so two objects in a row
        // do not count as one reply.
        return position_ == body_.size();
    }

  private:
    bool atEnd() const { return position_ >= body_.size(); }
    // The int result leaves room for -1, which no byte equals, so consume fails at the end of the
    // body without a test of its own.
    int peek() const { return atEnd() ? -1 : body_[position_]; }

    bool consume(std::uint8_t byte) {
        // On a mismatch the position stays put, which lets walk try a comma first and then a
        // closing brace on the same byte.
        if (peek() != byte) {
            return false;
        }
        ++position_;
        return true;
    }

    void skipWhiteSpace() {
        while (!atEnd() && isJSONWhiteSpace(body_[position_])) {
            ++position_;
        }
    }

    // One escape after its backslash; the character it stands for in `decoded` when it
    // is ASCII, else a value above 0x7F.
    bool readEscape(std::uint32_t& decoded) {
        if (atEnd()) {
            return false;
        }
        const std::uint8_t kind = body_[position_++];
        switch (kind) {
            case '"':
            case '\\':
            case '/':
                decoded = kind;
                return true;
            case 'b':
                decoded = '\b';
                return true;
            case 'f':
                decoded = '\f';
                return true;
            case 'n':
                decoded = '\n';
                return true;
            case 'r':
                decoded = '\r';
                return true;
            case 't':
                decoded = '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        // Exactly four hex digits must follow. A surrogate half decodes to a value far above 0x7F
        // and is not joined with its partner, which is enough for a comparison with an ASCII name.
        decoded = 0;
        for (int digit = 0; digit < 4; ++digit) {
            if (atEnd() || !isHexDigit(body_[position_])) {
                return false;
            }
            const std::uint8_t byte = body_[position_++];
            // Setting bit 0x20 turns an upper-case letter into lower case, so "F" and "f" both
            // give 15. Digits sort below the letters in ASCII, so the first test tells them apart.
            const std::uint32_t nibble = byte <= '9' ? byte - '0' : (byte | 0x20u) - 'a' + 10u;
            decoded = decoded * 16 + nibble;
        }
        return true;
    }

    // A member name, compared with "value" as the JSON reader will decode it, so an
    // escaped spelling of the name counts as the name.
    bool readKey(bool& isValueKey) {
        static constexpr std::string_view valueKey = "value";
        if (!consume('"')) {
            return false;
        }
        std::size_t decodedCount = 0;
        bool matches = true;
        while (true) {
            if (atEnd()) {
                return false;
            }
            const std::uint8_t byte = body_[position_++];
            // Only a bare quote ends the name. An escaped one is consumed by readEscape further
            // down and does not reach this test.
            if (byte == '"') {
                break;
            }
            // JSON does not allow raw control bytes inside a string; they have to be written as
            // escapes.
            if (byte < 0x20) {
                return false;
            }
            std::uint32_t decoded = byte;
            if (byte == '\\' && !readEscape(decoded)) {
                return false;
            }
            // The length test comes first to keep the index in range. After a mismatch the loop
            // still runs on, because the rest of the name has to be stepped over before the colon.
            if (decodedCount >= valueKey.size() ||
                decoded != static_cast<std::uint8_t>(valueKey[decodedCount])) {
                matches = false;
            }
            ++decodedCount;
        }
        // The count is needed as well: "val" matches every character it has and is told apart only
        // by its length.
        isValueKey = matches && decodedCount == valueKey.size();
        return true;
    }

    // Steps over one string at its opening quote, noting whether it is plain.
    bool stepOverString(bool& plain) {
        // `plain` is only ever cleared here, so the caller has to pass it in as true for the
        // answer to mean anything.
        if (!consume('"')) {
            return false;
        }
        while (!atEnd()) {
            const std::uint8_t byte = body_[position_++];
            if (byte == '"') {
                return true;
            }
            if (byte < 0x20) {
                return false;
            }
            if (byte == '\\') {
                plain = false;
                std::uint32_t ignored = 0;
                if (!readEscape(ignored)) {
                    return false;
                }
            } else if (!isTokenIDCharacter(static_cast<char>(byte))) {
                // Such a byte does not stop the walk. The string is still stepped over to its
                // closing quote, and extract later declines it as a token value.
                plain = false;
            }
        }
        return false;
    }

    // A string that is never closed runs to the end of the body.
    bool locateString(Located& located) {
        // The position is still on the opening quote, which stepOverString consumes, so the first
        // character lies one further.
        located.start = position_ + 1;
        if (!stepOverString(located.plain)) {
            // A raw control byte or a bad escape ends up here too. The string's real end is then
            // unknown, so it is taken to cover everything left and extract overwrites all of it.
            located.end = body_.size();
            located.plain = false;
            return false;
        }
        // The position is now just past the closing quote; one back is the quote itself, the
        // exclusive end.
        located.end = position_ - 1;
        return true;
    }

    bool skipValue() {
        bool ignored = true;
        const int first = peek();
        if (first == '"') {
            return stepOverString(ignored);
        }
        if (first == '{' || first == '[') {
            return skipContainer();
        }
        // A number, true, false or null: its bytes up to the next delimiter.
        const std::size_t start = position_;
        while (!atEnd()) {
            const std::uint8_t byte = body_[position_];
            if (byte == ',' || byte == '}' || byte == ']' || isJSONWhiteSpace(byte)) {
                break;
            }
            // These bytes cannot occur in a number or literal, so meeting one means that a comma
            // or a quote went missing.
            if (byte == '"' || byte == '{' || byte == '[' || byte == ':') {
                return false;
            }
            ++position_;
        }
        // No byte consumed means no value at all, as in {"a":,}. The spelling is not checked:
        // "tru" passes here and is left to the JSON reader.
        return position_ > start;
    }

    // An object or array nested in the reply object, up to the JSON reader's nesting
    // limit counting the reply object itself.
    bool skipContainer() {
        // Holds the closing bracket expected for each open one, innermost last, so [} is refused.
        // An explicit stack keeps deep nesting off the call stack.
        std::vector<std::uint8_t> closers;
        bool ignored = true;
        while (!atEnd()) {
            const std::uint8_t byte = body_[position_];
            // Strings are stepped over whole, so brackets inside them do not count as structure.
            if (byte == '"') {
                if (!stepOverString(ignored)) {
                    return false;
                }
                continue;
            }
            ++position_;
            if (byte == '{' || byte == '[') {
                // The added one is the reply object. With a limit of 3, two containers could be
                // open inside it and a third would be refused.
                if (closers.size() + 1 >= platform::maximumJSONNestingDepth) {
                    return false;
                }
                closers.push_back(byte == '{' ? '}' : ']');
            } else if (byte == '}' || byte == ']') {
                if (closers.empty() || closers.back() != byte) {
                    return false;
                }
                closers.pop_back();
                // The bracket that opened this container has just been closed, and the position is
                // right behind it, where walk looks for a comma or a brace.
                if (closers.empty()) {
                    return true;
                }
            }
        }
        return false;
    }

    std::span<const std::uint8_t> body_;
    std::size_t position_ = 0;
};

}  // namespace

// --- Scopes, lifetimes and statuses ---------------------------------------------------

const std::string& APITokenScope::rawValue() const noexcept {
    return scopeTexts().text(value_);
}

const std::string& APITokenScope::grants() const noexcept {
    static const std::array<std::string, caseCount> texts = {
        "GET /api/account, GET /api/activity, GET /api/referrals/me",
        "GET /api/devices",
        "POST /api/device-sessions/revoke",
        "GET /api/account/connections",
        "GET /api/entitlement, GET /api/billing/invoices",
        "GET /api/provider-requests, POST /api/provider-requests",
        "GET /api/tokens, POST /api/tokens, DELETE /api/tokens/:id",
    };
    // The enumerator's value is the index, so the order of the texts must follow the order of the
    // enumerators.
    return texts[static_cast<std::size_t>(value_)];
}

std::optional<APITokenScope> APITokenScope::from(std::string_view rawValue) noexcept {
    if (auto value = scopeTexts().parse(rawValue)) {
        return APITokenScope(*value);
    }
    return std::nullopt;
}

const std::array<APITokenScope, APITokenScope::caseCount>& APITokenScope::allCases() noexcept {
    static constexpr std::array<APITokenScope, caseCount> cases = {
        accountRead,   devicesRead,   devicesRevoke, connectionsRead,
        billingRead,   requestsWrite, tokensManage};
    return cases;
}

std::int64_t APITokenExpiry::rawValue() const noexcept {
    // Zero marks a token without expiry. It is the stored form only: days() gives nothing for it,
    // so no caller takes it for a lifetime of zero days.
    static constexpr std::array<std::int64_t, caseCount> values = {30, 90, 365, 0};
    return values[static_cast<std::size_t>(value_)];
}

std::optional<std::int64_t> APITokenExpiry::days() const noexcept {
    if (value_ == never) {
        return std::nullopt;
    }
    return rawValue();
}

std::optional<APITokenExpiry> APITokenExpiry::from(std::int64_t rawValue) noexcept {
    // Only the listed choices are accepted: 90 gives days90, 0 gives never, and 60 gives nothing.
    for (auto expiry : allCases()) {
        if (expiry.rawValue() == rawValue) {
            return expiry;
        }
    }
    return std::nullopt;
}

const std::array<APITokenExpiry, APITokenExpiry::caseCount>& APITokenExpiry::allCases() noexcept {
    static constexpr std::array<APITokenExpiry, caseCount> cases = {days30, days90, days365, never};
    return cases;
}

const std::string& APITokenStatus::rawValue() const noexcept {
    return statusTexts().text(value_);
}

std::optional<APITokenStatus> APITokenStatus::from(std::string_view rawValue) noexcept {
    if (auto value = statusTexts().parse(rawValue)) {
        return APITokenStatus(*value);
    }
    return std::nullopt;
}

const std::array<APITokenStatus, APITokenStatus::caseCount>& APITokenStatus::allCases() noexcept {
    static constexpr std::array<APITokenStatus, caseCount> cases = {active, expired, revoked};
    return cases;
}

void to_json(nlohmann::json& json, APITokenScope scope) {
    json = scope.rawValue();
}

void from_json(const nlohmann::json& json, APITokenScope& scope) {
    scope = scopeTexts().read(json, {});
}

void to_json(nlohmann::json& json, APITokenExpiry expiry) {
    json = expiry.rawValue();
}

void from_json(const nlohmann::json& json, APITokenExpiry& expiry) {
    // Two kinds of input miss the return and reach the failure below: a number that is no listed
    // choice, such as 60, and a float, so 30.0 is refused although 30 is accepted.
    if (json.is_number_integer()) {
        if (auto value = APITokenExpiry::from(json.get<std::int64_t>())) {
            expiry = *value;
            return;
        }
    }
    recordjson::fail("A stored choice is not one this build knows.");
}

void to_json(nlohmann::json& json, APITokenStatus status) {
    json = status.rawValue();
}

void from_json(const nlohmann::json& json, APITokenStatus& status) {
    status = statusTexts().read(json, {});
}

std::vector<APITokenRecord> APITokenListing::predatingTokens() const {
    std::vector<APITokenRecord> result;
    // Copies the matching records in the order of the listing and leaves the listing itself
    // unchanged.
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(result),
                 [](const APITokenRecord& record) { return record.predatesMfa; });
    return result;
}

// --- Errors ------------------------------------------------------------------------

namespace {

OwnerFacingError::Kind tokenErrorKind(APITokenError::Case errorCase) {
    using Kind = OwnerFacingError::Kind;
    switch (errorCase) {
        case Case::invalidRequest:
        case Case::invalidName:
        case Case::invalidScopes:
        case Case::invalidExpiry:
        case Case::invalidTokenID:
        case Case::tokenNotFound:
            return Kind::invalidInput;
        case Case::scopeNotMintableFromThisMac:
        case Case::tokenNotIssuedByCaller:
        case Case::valueAlreadyConsumed:
            return Kind::policyDenied;
        case Case::deviceLinkPredatesMfa:
            return Kind::authenticationFailed;
        // Cases not named above are offered to sessionFailureKind, the mapping kept in
        // account_detail. One that it does not place either counts as an invalid provider result.
        default:
            break;
    }
    return account_detail::sessionFailureKind(errorCase).value_or(Kind::providerResultInvalid);
}

}  // namespace

// The base is initialised before case_, so the kind is worked out from the parameter and not from
// the member.
APITokenError::APITokenError(Case errorCase, std::string description)
    : OwnerFacingError(tokenErrorKind(errorCase), std::move(description)), case_(errorCase) {}

APITokenError::APITokenError(Case errorCase) : APITokenError(errorCase, describe(errorCase)) {}

APITokenError APITokenError::invalidRequest(std::string message) {
    return APITokenError(Case::invalidRequest, std::move(message));
}

APITokenError APITokenError::refusedIssue(std::string_view tokenID, bool revoked) {
    // The error keeps the case invalidResponse, so code that switches on the case treats it like
    // any other bad reply; the added sentence tells the owner what became of the token.
    std::string sentence = describe(Case::invalidResponse);
    sentence += " The token it created (id ";
    sentence += tokenID;
    sentence += revoked ? ") has been revoked, so nothing was issued."
                        : ") could not be revoked from this Mac. Revoke it on the web dashboard.";
    APITokenError error(Case::invalidResponse, std::move(sentence));
    // Id and outcome are also kept as fields, so a caller can act on them without taking the
    // sentence apart.
    error.refusedTokenID_ = std::string(tokenID);
    error.refusedTokenRevoked_ = revoked;
    return error;
}

// --- Request checks ----------------------------------------------------------------

std::string APITokenRequestValidation::name(std::string_view text) {
    // Trimmed first, so the checks below judge exactly the text that is returned: a name of spaces
    // alone counts as empty, and outer spaces do not use up the limit.
    std::string trimmed = platform::text::trimmed(text);
    if (trimmed.empty()) {
        throw APITokenError::invalidRequest("Give the token a name so you can recognise it later.");
    }
    // Counted in characters as a reader sees them, not in bytes, so an emoji made of several code
    // points counts once.
    if (platform::text::graphemeCount(trimmed) > maximumNameCharacters) {
        throw APITokenError::invalidRequest("A token name is at most " +
                                            std::to_string(maximumNameCharacters) + " characters.");
    }
    if (hasControlCharacters(trimmed)) {
        throw APITokenError::invalidRequest("A token name cannot contain control characters.");
    }
    // The message does not repeat the text, so a credential pasted by mistake is not echoed in the
    // error.
    if (looksLikeASecret(trimmed)) {
        throw APITokenError::invalidRequest(
            "That looks like a credential rather than a name. Name the token after what will use "
            "it.");
    }
    return trimmed;
}

std::vector<APITokenScope> APITokenRequestValidation::scopes(std::vector<APITokenScope> scopes) {
    if (scopes.empty()) {
        throw APITokenError::invalidRequest(
            "Choose at least one scope. A token with no scope can reach nothing.");
    }
    // The vector was taken by value, so the caller's order is untouched. adjacent_find sees only
    // neighbours: without the sort, a repeat with another scope between would get through.
    sortIntoScopeOrder(scopes);
    if (std::adjacent_find(scopes.begin(), scopes.end()) != scopes.end()) {
        throw APITokenError::invalidRequest("A scope may only be chosen once.");
    }
    return scopes;
}

std::string APITokenRequestValidation::tokenID(std::string_view text) {
    // The text is not trimmed, unlike a name: an id with a space in front has nine characters and
    // is refused.
    if (!isTokenID(text)) {
        throw APITokenError(Case::invalidTokenID);
    }
    return std::string(text);
}

bool APITokenRequestValidation::hasControlCharacters(std::string_view text) noexcept {
    // C0 and DEL are single bytes; a C1 control U+0080 to U+009F is always encoded as
    // 0xC2 followed by 0x80 to 0x9F, and that pair is never part of anything else. The
    // format characters (the zero-width joiner of emoji sequences among them) do not
    // count, so the wider control class of the text layer is not used here.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, and every byte from 0x80 up would then compare as below 0x20
        // and be taken for a control character.
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<std::uint8_t>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

bool APITokenRequestValidation::looksLikeASecret(std::string_view text) {
    return CredentialShapes::looksLikeASecret(text);
}

// --- Reply readers -----------------------------------------------------------------

std::optional<nlohmann::json> accountReplyObject(platform::ByteView body) {
    // The view borrows the body's bytes and does not copy them. Valid JSON of another kind, such
    // as an array or a bare number, gives nothing, just like broken JSON.
    auto parsed = platform::parseJSON(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

Date AccountMilliseconds::date(double count) noexcept {
    // Whole milliseconds and the fraction are converted apart, so every whole count up
    // to the year 2100 lands on its exact instant, which one product in floating point
    // would miss by up to a microsecond.
    const double whole = std::floor(count);
    // One millisecond is 1,000,000 nanoseconds, so 1500.25 becomes 1,500,000,000 + 250,000.
    const auto nanoseconds = static_cast<std::int64_t>(whole) * 1'000'000 +
                             static_cast<std::int64_t>(std::llround((count - whole) * 1e6));
    return Date{} +
           std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(nanoseconds));
}

nlohmann::json AccountMilliseconds::json(Date date) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    // A whole count is written as a JSON integer, 1500 and not 1500.0; only a date with a part
    // below the millisecond becomes a float.
    if (nanoseconds % 1'000'000 == 0) {
        return nanoseconds / 1'000'000;
    }
    // Integer division and remainder both round towards zero, so the two parts share a sign and
    // add up again: 1,500,250,000 nanoseconds give 1500 + 0.25.
    return static_cast<double>(nanoseconds / 1'000'000) +
           static_cast<double>(nanoseconds % 1'000'000) / 1e6;
}

std::optional<Date> APITokenResponseDecoding::milliseconds(const nlohmann::json* value) noexcept {
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    const double count = value->get<double>();
    // Both ends are excluded, so zero is not a date. Written as a negated range, the test would
    // refuse NaN as well, which fails every comparison.
    if (!(count > 0 && count < millisecondsBound)) {
        return std::nullopt;
    }
    return AccountMilliseconds::date(count);
}

std::optional<Date> APITokenResponseDecoding::optionalMilliseconds(const nlohmann::json* value) {
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    // Absent and null mean there is no date, but a value that is present has to be a good one: 0
    // or a text refuses the reply instead of passing for "no date".
    auto date = milliseconds(value);
    if (!date) {
        refuseReply();
    }
    return date;
}

APITokenRecord APITokenResponseDecoding::record(const nlohmann::json& object) {
    if (!object.is_object()) {
        refuseReply();
    }
    APITokenRecord record;
    record.id = requiredText(object, "id");
    if (!isTokenID(record.id)) {
        refuseReply();
    }
    record.name = requiredText(object, "name");
    // Measured in bytes, as a bound on what a reply may carry, whereas the limit for a new name
    // counts visible characters.
    if (record.name.size() > maximumNameBytes) {
        refuseReply();
    }
    record.prefix = requiredText(object, "prefix");
    // The prefix has to be the fixed start followed by this record's own id, so a row cannot show
    // one token's prefix beside another token's id.
    if (record.prefix != std::string(APITokenValueExtraction::valuePrefix) + record.id) {
        refuseReply();
    }

    const json* scopes = member(object, "scopes");
    if (scopes == nullptr || !scopes->is_array() || scopes->empty()) {
        refuseReply();
    }
    for (const auto& element : *scopes) {
        auto scope = element.is_string()
                         ? APITokenScope::from(element.get_ref<const std::string&>())
                         : std::nullopt;
        // A record's scopes are taken strictly: an element that is not text, an unknown name or a
        // repeat refuses the reply.
        if (!scope ||
            std::find(record.scopes.begin(), record.scopes.end(), *scope) != record.scopes.end()) {
            refuseReply();
        }
        record.scopes.push_back(*scope);
    }
    sortIntoScopeOrder(record.scopes);

    // The creation date is required. The three dates after it may be absent or null, but must be
    // in range when given.
    auto createdAt = milliseconds(member(object, "createdAt"));
    if (!createdAt) {
        refuseReply();
    }
    record.createdAt = *createdAt;
    record.expiresAt = optionalMilliseconds(member(object, "expiresAt"));
    record.lastUsedAt = optionalMilliseconds(member(object, "lastUsedAt"));
    record.revokedAt = optionalMilliseconds(member(object, "revokedAt"));

    record.createdBy = requiredText(object, "createdBy");
    if (record.createdBy != "desktop" && record.createdBy != "web") {
        refuseReply();
    }
    auto status = APITokenStatus::from(requiredText(object, "status"));
    if (!status) {
        refuseReply();
    }
    record.status = *status;

    // Absent or null leaves the field as APITokenRecord initialises it; any other value that is
    // not a boolean refuses the reply.
    if (const json* predatesMfa = member(object, "predatesMfa");
        predatesMfa != nullptr && !predatesMfa->is_null()) {
        if (!predatesMfa->is_boolean()) {
            refuseReply();
        }
        record.predatesMfa = predatesMfa->get<bool>();
    }
    if (const json* parent = member(object, "parentTokenId");
        parent != nullptr && !parent->is_null()) {
        if (!parent->is_string()) {
            refuseReply();
        }
        const auto& parentID = parent->get_ref<const std::string&>();
        // A parent must have the form of an id and differ from the token itself. Whether it is in
        // the same listing is not checked here.
        if (!isTokenID(parentID) || parentID == record.id) {
            refuseReply();
        }
        record.parentTokenId = parentID;
    }
    return record;
}

APITokenListing APITokenResponseDecoding::listing(platform::ByteView body) {
    const json reply = parsedObject(body);
    APITokenListing listing;

    const json* tokens = member(reply, "tokens");
    // The size is bounded before reserve, so an oversized list is refused before memory is set
    // aside for it.
    if (tokens == nullptr || !tokens->is_array() || tokens->size() > maximumListedTokens) {
        refuseReply();
    }
    listing.tokens.reserve(tokens->size());
    for (const auto& entry : *tokens) {
        if (!entry.is_object()) {
            refuseReply();
        }
        listing.tokens.push_back(record(entry));
    }

    // The service's scope list is advisory: a missing or odd member is an empty list and
    // a repeat is taken once, but a name this build does not know refuses the reply.
    if (const json* scopes = member(reply, "scopes"); scopes != nullptr && scopes->is_array()) {
        for (const auto& element : *scopes) {
            auto scope = element.is_string()
                             ? APITokenScope::from(element.get_ref<const std::string&>())
                             : std::nullopt;
            if (!scope) {
                refuseReply();
            }
            // The linear search is enough, since the list cannot grow beyond the number of known
            // scopes.
            if (std::find(listing.scopes.begin(), listing.scopes.end(), *scope) ==
                listing.scopes.end()) {
                listing.scopes.push_back(*scope);
            }
        }
        sortIntoScopeOrder(listing.scopes);
    }
    listing.mfaEnabledAt = optionalMilliseconds(member(reply, "mfaEnabledAt"));
    return listing;
}

RevokedAPIToken APITokenResponseDecoding::revocation(platform::ByteView body,
                                                     std::string_view expecting) {
    const json reply = parsedObject(body);
    const json* token = member(reply, "token");
    // The order matters: the token is dereferenced only after it is known to be an object. The id
    // must be the one the caller asked to revoke, so a reply about another token is refused even
    // when its status is "revoked".
    if (token == nullptr || !token->is_object() || requiredText(*token, "id") != expecting ||
        requiredText(*token, "status") != APITokenStatus(APITokenStatus::revoked).rawValue()) {
        refuseReply();
    }
    // Required here, though optional in a record: a token reported as revoked must say when.
    auto revokedAt = milliseconds(member(*token, "revokedAt"));
    if (!revokedAt) {
        refuseReply();
    }

    RevokedAPIToken result{std::string(expecting), APITokenStatus::revoked, *revokedAt, {}};
    const json* also = member(reply, "alsoRevoked");
    // Without this member the result is complete with an empty list; no other token went with this
    // one.
    if (also == nullptr || also->is_null()) {
        return result;
    }
    if (!also->is_array() || also->size() > maximumListedTokens) {
        refuseReply();
    }
    // Ids met so far. insert reports false in `second` for an id already in the set, which refuses
    // a reply that names a token twice.
    std::set<std::string, std::less<>> seen;
    for (const auto& entry : *also) {
        if (!entry.is_object()) {
            refuseReply();
        }
        const std::string& id = requiredText(entry, "id");
        const std::string& name = requiredText(entry, "name");
        // The checks run left to right, so an id enters `seen` only once it has the right form and
        // is not the token that was asked for.
        if (!isTokenID(id) || id == expecting || !seen.insert(id).second || name.empty() ||
            name.size() > maximumNameBytes ||
            APITokenRequestValidation::hasControlCharacters(name)) {
            refuseReply();
        }
        result.alsoRevoked.push_back(RevokedTokenSummary{id, name});
    }
    return result;
}

// --- Value extraction --------------------------------------------------------------

std::optional<APITokenValueExtraction::Extracted> APITokenValueExtraction::extract(
    std::span<std::uint8_t> body) {
    std::vector<ReplyMemberWalk::Located> values;
    bool valueNotString = false;
    // Runs on the raw bytes before any JSON parsing, so the value is not copied into a JSON
    // string. `values` is filled even when the walk fails, and the overwriting below relies on
    // that.
    const bool wellFormed = ReplyMemberWalk(body).walk(values, valueNotString);

    std::optional<Extracted> result;
    // Exactly one string may stand under the key. With two, even one of the right form is not
    // picked, and both are overwritten. `plain` also guarantees that the bytes are the text
    // itself, with no escapes to decode.
    if (wellFormed && !valueNotString && values.size() == 1 && values.front().plain) {
        const auto value =
            body.subspan(values.front().start, values.front().end - values.front().start);
        // The length goes first, so the comparisons after it do not read past a short string.
        if (value.size() == valueLength &&
            std::equal(valuePrefix.begin(), valuePrefix.end(), value.begin()) && value[12] == '_') {
            // Secret and id have to be taken now, because the loop below overwrites the bytes that
            // `value` views. The redacted body stays empty until that is done.
            result.emplace(Extracted{
                VaultSecret(value),
                std::string(reinterpret_cast<const char*>(value.data()) + valuePrefix.size(), 8),
                {}});
        }
    }
    // Whatever the outcome, no string found under the value's key stays in the reply.
    for (const auto& located : values) {
        // Changes the caller's buffer in place. The length stays the same and "x" needs no escape,
        // so a well-formed reply is still valid JSON afterwards.
        std::fill(body.begin() + static_cast<std::ptrdiff_t>(located.start),
                  body.begin() + static_cast<std::ptrdiff_t>(located.end), 'x');
    }
    // Copied only after the loop above; any earlier and the copy would still hold the token's
    // value.
    if (result) {
        result->redactedBody.assign(body.begin(), body.end());
    }
    return result;
}

// --- One-time value ----------------------------------------------------------------

OneTimeTokenValue::OneTimeTokenValue(VaultSecret secret, std::string prefix)
    : prefix_(std::move(prefix)), secret_(std::move(secret)) {}

// The answer can be out of date as soon as the lock is released, so a caller must still expect
// take to throw.
bool OneTimeTokenValue::isLive() const {
    std::lock_guard lock(mutex_);
    return secret_.has_value();
}

VaultSecret OneTimeTokenValue::take() {
    // The lock covers the test, the move and the reset together, so of two threads calling at once
    // one gets the secret and the other the error.
    std::lock_guard lock(mutex_);
    if (!secret_) {
        throw APITokenError(Case::valueAlreadyConsumed);
    }
    VaultSecret secret = std::move(*secret_);
    // Moving out of the content leaves the optional engaged. Without the reset, isLive would still
    // say true and a second call would hand out a moved-from secret.
    secret_.reset();
    return secret;
}

VaultSecret OneTimeTokenValue::consumedOnce() {
    return take();
}

void OneTimeTokenValue::discard() noexcept {
    // Declared outside the locked block, so the secret is destroyed after the mutex is released.
    // If the value was already taken, the swap just exchanges two empty optionals.
    std::optional<VaultSecret> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(secret_);
    }
}

}  // namespace quorvane

std::size_t std::hash<quorvane::RevokedTokenSummary>::operator()(
    const quorvane::RevokedTokenSummary& summary) const noexcept {
    std::size_t seed = 0;
    // Both fields go in, in a fixed order, so summaries with the same id and name hash alike, as
    // unordered containers require.
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(summary.id));
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(summary.name));
    return seed;
}
