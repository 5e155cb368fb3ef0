/*
 * Turns account service replies into typed records, gives those records a JSON form of their own,
 * and hashes them. A reply body is parsed into one object, its members are read through small
 * checked readers, and a member that breaks its rule makes the whole reply fail with
 * invalidResponse, so no partly filled record gets out. The toJSON and fromJSON pairs are a
 * separate path: they use recordjson, report failures through it, and do not always have the shape
 * of the service's reply. Hashing combines a record's fields in a fixed order and descends into
 * nested lists through std::hash of the row type.
 */
#include "QuorvaneCore/account/AccountReads.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using Decoding = AccountReadDecoding;

// The one exit for a malformed reply. Being noreturn, it lets callers dereference a pointer or
// optional right after their check.
[[noreturn]] void refuseAccountReply() {
    throw AccountReadError(AccountReadError::Case::invalidResponse);
}

// A null pointer means the key is absent; a key holding JSON null gives a pointer to that null.
// Several readers below depend on the difference.
const json* readMember(const json& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

json parsedAccountObject(platform::ByteView body) {
    auto parsed = accountReplyObject(body);
    if (!parsed) {
        refuseAccountReply();
    }
    // The object is handed over by value, and the caller must keep it: objectMember and objectList
    // return references into it.
    return std::move(*parsed);
}

// The member under `key`, which must be an object.
const json& objectMember(const json& object, std::string_view key) {
    const json* value = readMember(object, key);
    if (value == nullptr || !value->is_object()) {
        refuseAccountReply();
    }
    return *value;
}

// The member under `key`, which must be an array of at most `maximum` objects. The
// length is judged before any entry is read.
const json& objectList(const json& object, std::string_view key, std::size_t maximum) {
    const json* value = readMember(object, key);
    if (value == nullptr || !value->is_array() || value->size() > maximum) {
        refuseAccountReply();
    }
    // Checking every entry here lets the row readers look up members without testing the entry's
    // type again.
    for (const auto& entry : *value) {
        if (!entry.is_object()) {
            refuseAccountReply();
        }
    }
    return *value;
}

// For times a record cannot do without: if milliseconds finds no date, the reply is refused
// instead of a default being filled in.
Date requiredTime(const json& object, std::string_view key) {
    auto time = Decoding::milliseconds(readMember(object, key));
    if (!time) {
        refuseAccountReply();
    }
    return *time;
}

std::optional<Date> optionalTime(const json& object, std::string_view key) {
    return Decoding::optionalMilliseconds(readMember(object, key));
}

// The maximum is in bytes and differs by field; a missing member is refused, unlike in
// optionalTextAt.
std::string textAt(const json& object, std::string_view key, std::size_t maximum) {
    return Decoding::text(readMember(object, key), maximum);
}

std::optional<std::string> optionalTextAt(const json& object, std::string_view key,
                                          std::size_t maximum) {
    return Decoding::optionalText(readMember(object, key), maximum);
}

std::int64_t count(const json& object, std::string_view key) {
    auto value = Decoding::integer(readMember(object, key));
    // Zero is a valid count; a missing, non-numeric or negative one is not.
    if (!value || *value < 0) {
        refuseAccountReply();
    }
    return *value;
}

// There is no default: a missing flag is refused, and so are 0, 1 and the string "true".
bool flag(const json& object, std::string_view key) {
    auto value = Decoding::boolean(readMember(object, key));
    if (!value) {
        refuseAccountReply();
    }
    return *value;
}

// Converts the entries in order. If readRow throws for one entry the whole list is given up, so a
// short result never stands in for a damaged reply.
template <typename Row, typename ReadRow>
std::vector<Row> rows(const json& list, ReadRow&& readRow) {
    std::vector<Row> result;
    result.reserve(list.size());
    for (const auto& entry : list) {
        result.push_back(readRow(entry));
    }
    return result;
}

AccountMfaEvent mfaEvent(const json& entry) {
    return {textAt(entry, "type", 48), requiredTime(entry, "at")};
}

// --- The records' own JSON form ------------------------------------------------------

Date storedDate(const json& value, std::string_view key) {
    // Strings holding digits are refused; the stored form of a time is a JSON number.
    if (!value.is_number()) {
        recordjson::fail("The key " + recordjson::quoted(key) + " must hold a number.");
    }
    const double count = value.get<double>();
    // Beyond about 292 years either side of 1970 a Date cannot hold the instant.
    constexpr double reach = 9.2e15;
    // The finite test and the range test come before the conversion, so AccountMilliseconds::date
    // is not given a count outside the reach.
    if (!std::isfinite(count) || std::abs(count) > reach) {
        recordjson::fail("The key " + recordjson::quoted(key) + " holds a time out of range.");
    }
    return AccountMilliseconds::date(count);
}

Date storedDate(const recordjson::ObjectFields& fields, std::string_view key) {
    return storedDate(fields.require(key), key);
}

std::optional<Date> storedOptionalDate(const recordjson::ObjectFields& fields,
                                       std::string_view key) {
    // A missing value is fine, but one that is found must pass the same number and range checks as
    // a required date.
    const json* value = fields.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return storedDate(*value, key);
}

std::int64_t storedInteger(const recordjson::ObjectFields& fields, std::string_view key) {
    return recordjson::readInteger(fields.require(key), key);
}

// An absent date leaves its key out instead of writing null, which storedOptionalDate then reads
// back as absent.
void putOptionalTime(json& object, const char* key, const std::optional<Date>& date) {
    if (date) {
        object[key] = AccountMilliseconds::json(*date);
    }
}

// Rows are read by their own fromJSON, so nested lists unfold by themselves: a stored connection
// listing reads its devices, and each device reads its connections.
template <typename Row>
std::vector<Row> storedRows(const recordjson::ObjectFields& fields, std::string_view key) {
    return recordjson::readStrictList<Row>(fields.find(key), key,
                                           [](const json& row) { return Row::fromJSON(row); });
}

// --- Hashing -----------------------------------------------------------------------

std::size_t hashOf(const std::string& text) {
    return std::hash<std::string>{}(text);
}
// Field types should match an overload exactly. A plain int would be ambiguous, since it converts
// equally well to std::int64_t and to bool.
std::size_t hashOf(std::int64_t number) {
    return std::hash<std::int64_t>{}(number);
}
std::size_t hashOf(bool value) {
    return std::hash<bool>{}(value);
}
std::size_t hashOf(Date date) {
    // Uses the clock's tick count, so dates hash alike when they are the same instant at the
    // clock's own precision.
    return std::hash<Date::rep>{}(date.time_since_epoch().count());
}
// Absent hashes to 0. The added 1 moves a present value whose own hash is 0 to 1, so the two do
// not coincide.
template <typename T>
std::size_t hashOf(const std::optional<T>& value) {
    return value ? hashOf(*value) + 1 : 0;
}
// Starting from the length makes an empty list contribute 0 and brings the row count into the
// hash. The rows use the std::hash specialisations defined at the end.
template <typename Row>
std::size_t hashOf(const std::vector<Row>& list) {
    std::size_t seed = list.size();
    for (const auto& row : list) {
        recordjson::hashCombine(seed, std::hash<Row>{}(row));
    }
    return seed;
}

// The hashOf overloads must stay above this template: for arguments such as bool and std::int64_t
// only those declared before it are found.
template <typename... Fields>
std::size_t hashFields(const Fields&... fields) {
    // The comma fold runs left to right, so the order of the arguments is the order of combining.
    std::size_t seed = 0;
    (recordjson::hashCombine(seed, hashOf(fields)), ...);
    return seed;
}

}  // namespace

// --- Errors ------------------------------------------------------------------------

namespace {

// Sentences are picked by the numeric value of the case, so the array must list them in the order
// of the enumerators. A case inserted in the middle of the enum needs its sentence at the same
// place, and the array size has to grow with it.
const std::string& readErrorSentence(AccountReadError::Case errorCase) {
    static const std::array<std::string, 12> sentences = {
        "This computer is not linked to an account.",
        "This computer was signed out. Link it again under Security.",
        "That route does not accept this computer's session. Nothing is wrong with this computer and it "
        "is still linked.",
        "This computer's session is not allowed to read that.",
        std::string(MfaRefusalCopy::tokenPredatesMfa),
        std::string(AccountRefusalCopy::accountDeletionPending),
        "This account service does not offer that yet.",
        "Too many requests. Try again shortly.",
        "The account service is unavailable.",
        "Could not reach the account service.",
        "The account service returned an invalid response.",
        "Cancelled.",
    };
    return sentences[static_cast<std::size_t>(errorCase)];
}

}  // namespace

// The kind comes from sessionFailureKind where that knows the case, and is providerResultInvalid
// otherwise. The base is built before case_, which is why both lookups use the parameter and not
// the member.
AccountReadError::AccountReadError(Case errorCase)
    : OwnerFacingError(account_detail::sessionFailureKind(errorCase)
                           .value_or(Kind::providerResultInvalid),
                       readErrorSentence(errorCase)),
      case_(errorCase) {}

// --- Member readers ----------------------------------------------------------------

std::string AccountReadDecoding::text(const nlohmann::json* value, std::size_t maximum) {
    if (value == nullptr || !value->is_string()) {
        refuseAccountReply();
    }
    // Taken by reference, so the string is copied only after it has passed the checks.
    const auto& string = value->get_ref<const std::string&>();
    // The smaller limit wins: a caller can tighten maximumTextBytes but not exceed it. The size
    // counts bytes, so a letter that takes two bytes in UTF-8 uses up two. With 48 as the
    // effective limit, 48 bytes pass and 49 are refused.
    if (string.size() > std::min(maximum, maximumTextBytes) ||
        APITokenRequestValidation::hasControlCharacters(string)) {
        refuseAccountReply();
    }
    return string;
}

std::optional<std::string> AccountReadDecoding::optionalText(const nlohmann::json* value,
                                                             std::size_t maximum) {
    // Absent and null both mean no value. Anything else has to be good text, so a number under an
    // optional key still fails the reply.
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return text(value, maximum);
}

std::optional<std::int64_t> AccountReadDecoding::integer(const nlohmann::json* value) noexcept {
    if (value == nullptr) {
        return std::nullopt;
    }
    // This test must come first, because is_number_integer is also true for unsigned numbers.
    // Values above the signed maximum would otherwise be converted without the range check.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        // 2^63 is exact as a double; everything at or beyond it is out of range.
        constexpr double limit = 9'223'372'036'854'775'808.0;
        // Fractions are cut towards zero: 3.7 reads as 3 and -3.7 as -3.
        const double whole = std::trunc(value->get<double>());
        // The limits are uneven on purpose of range: -2^63 fits in the result type, 2^63 does not.
        // Written as a negated condition, the test also turns away NaN, for which both comparisons
        // are false.
        if (!(whole >= -limit && whole < limit)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(whole);
    }
    // Strings, booleans, null and containers end up here; "5" is not read as 5.
    return std::nullopt;
}

std::optional<bool> AccountReadDecoding::boolean(const nlohmann::json* value) noexcept {
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<Date> AccountReadDecoding::milliseconds(const nlohmann::json* value) noexcept {
    return APITokenResponseDecoding::milliseconds(value);
}

std::optional<Date> AccountReadDecoding::optionalMilliseconds(const nlohmann::json* value) {
    try {
        return APITokenResponseDecoding::optionalMilliseconds(value);
    } catch (const APITokenError&) {
        refuseAccountReply();
    }
}

AccountReadDecoding::WithheldCount AccountReadDecoding::withheldCount(
    const nlohmann::json* value) noexcept {
    using Outcome = WithheldCount::Outcome;
    // Null must be tested before integer is called, which gives nothing for null just as it does
    // for a string. Null means the service withholds the count, while an absent key falls through
    // and is invalid.
    if (value != nullptr && value->is_null()) {
        return {Outcome::withheld, 0};
    }
    auto number = integer(value);
    // Both ends are allowed: 0 and maximumBackupCodes itself are counts.
    if (!number || *number < 0 || *number > maximumBackupCodes) {
        return {Outcome::invalid, 0};
    }
    return {Outcome::count, *number};
}

// --- Decoders ----------------------------------------------------------------------

AccountProfile AccountReadDecoding::profile(platform::ByteView body) {
    // Kept as a named local for the whole function, since account below is a reference into it.
    const json reply = parsedAccountObject(body);
    const json& account = objectMember(reply, "account");
    AccountProfile profile;
    profile.id = textAt(account, "id", 128);
    profile.createdAt = requiredTime(account, "createdAt");
    profile.email = optionalTextAt(account, "email", 254);
    return profile;
}

AccountDeviceListing AccountReadDecoding::devices(platform::ByteView body) {
    const json reply = parsedAccountObject(body);
    const json& list = objectList(reply, "devices", maximumDevices);
    AccountDeviceListing listing;
    listing.devices = rows<AccountDevice>(list, [](const json& entry) {
        AccountDevice device;
        device.id = textAt(entry, "id", 64);
        device.name = textAt(entry, "name", 96);
        device.fingerprint = textAt(entry, "fingerprint", 64);
        device.status = textAt(entry, "status", 24);
        device.createdAt = requiredTime(entry, "createdAt");
        device.revokedAt = optionalTime(entry, "revokedAt");
        return device;
    });
    // The cursor sits beside the list in the reply, not inside it; when it is absent or null,
    // nextCursor stays empty.
    listing.nextCursor = optionalTextAt(reply, "nextCursor", 256);
    return listing;
}

AccountConnectionListing AccountReadDecoding::connections(platform::ByteView body) {
    const json reply = parsedAccountObject(body);
    const json& list = objectList(reply, "devices", maximumConnectionDevices);
    AccountConnectionListing listing;
    // This is the service's own figure, taken as it stands and not compared with the number of
    // rows read below.
    listing.total = count(reply, "total");
    listing.devices = rows<AccountConnectionDevice>(list, [](const json& entry) {
        AccountConnectionDevice device;
        device.deviceId = textAt(entry, "deviceId", 64);
        device.deviceName = textAt(entry, "deviceName", 96);
        // The limit applies to each device separately, and an entry without a "connections" array
        // fails the whole reply; a device with none must carry an empty array.
        const json& connections = objectList(entry, "connections", maximumConnectionsPerDevice);
        device.connections = rows<AccountConnection>(connections, [](const json& item) {
            AccountConnection connection;
            connection.provider = textAt(item, "provider", 40);
            connection.label = optionalTextAt(item, "label", 96);
            connection.principalHint = optionalTextAt(item, "principalHint", 96);
            connection.verifiedAt = optionalTime(item, "verifiedAt");
            connection.updatedAt = optionalTime(item, "updatedAt");
            return connection;
        });
        return device;
    });
    return listing;
}

AccountReferralSummary AccountReadDecoding::referral(platform::ByteView body) {
    const json reply = parsedAccountObject(body);
    const json& referral = objectMember(reply, "referral");
    AccountReferralSummary summary;
    summary.code = textAt(referral, "code", 64);
    summary.link = textAt(referral, "link", 256);
    // The five counts lie one level deeper than the other members, but end up side by side in the
    // flat summary.
    const json& counts = objectMember(referral, "counts");
    summary.attributed = count(counts, "attributed");
    summary.converted = count(counts, "converted");
    summary.capped = count(counts, "capped");
    summary.credited = count(counts, "credited");
    summary.total = count(counts, "total");
    summary.creditsEnabled = flag(referral, "creditsEnabled");
    summary.monthlyCap = count(referral, "monthlyCap");
    summary.creditCents = count(referral, "creditCents");
    // The comparison is exact and from the first character, so a plain http link, an upper-case
    // scheme or a leading space is refused.
    if (!summary.link.starts_with("https://")) {
        refuseAccountReply();
    }
    return summary;
}

std::vector<AccountActivityEvent> AccountReadDecoding::activity(platform::ByteView body) {
    const json reply = parsedAccountObject(body);
    const json& list = objectList(reply, "events", maximumActivityEvents);
    return rows<AccountActivityEvent>(list, [](const json& entry) {
        // Braces fill the members by position and are evaluated left to right, so the order here
        // has to follow the struct's declaration.
        return AccountActivityEvent{textAt(entry, "type", 48), requiredTime(entry, "at"),
                                    optionalTextAt(entry, "detail", 256)};
    });
}

AccountMfaStatus AccountReadDecoding::mfaStatus(platform::ByteView body) {
    const json reply = parsedAccountObject(body);
    const json& mfa = objectMember(reply, "mfa");
    AccountMfaStatus status;
    status.ready = flag(mfa, "ready");
    status.enabled = flag(mfa, "enabled");
    status.pendingEnrolment = flag(mfa, "pendingEnrolment");
    // A missing count is refused here, unlike a null one, so the service has to say explicitly
    // that it withholds it.
    const WithheldCount backupCodes = withheldCount(readMember(mfa, "backupCodesRemaining"));
    switch (backupCodes.outcome) {
        // The member stays unset, which keeps a withheld count distinct from a known count of 0.
        case WithheldCount::Outcome::withheld:
            break;
        case WithheldCount::Outcome::count:
            status.backupCodesRemaining = backupCodes.count;
            break;
        case WithheldCount::Outcome::invalid:
            refuseAccountReply();
    }
    // Absent or null leaves the event list as it was constructed. The test is needed because
    // objectList would refuse both; once there is a value, it has to be an array within the limit.
    if (const json* events = readMember(mfa, "recentEvents"); events != nullptr && !events->is_null()) {
        status.recentEvents =
            rows<AccountMfaEvent>(objectList(mfa, "recentEvents", maximumMfaEvents), mfaEvent);
    }
    status.enabledAt = optionalTime(mfa, "enabledAt");
    status.accountLockedUntil = optionalTime(mfa, "accountLockedUntil");
    return status;
}

std::optional<AccountDeletionRequest> AccountReadDecoding::deletionRequest(
    platform::ByteView body) {
    const json reply = parsedAccountObject(body);
    const json* pending = readMember(reply, "deletionRequest");
    // Only an explicit null means that no deletion is pending. A reply without the key is refused,
    // so a reply of the wrong shape cannot pass for a clear answer.
    if (pending == nullptr) {
        refuseAccountReply();
    }
    if (pending->is_null()) {
        return std::nullopt;
    }
    const json& request = objectMember(reply, "deletionRequest");
    AccountDeletionRequest result;
    result.status = textAt(request, "status", 32);
    result.receiptId = textAt(request, "receiptId", 128);
    result.requestedAt = requiredTime(request, "requestedAt");
    result.completesAt = requiredTime(request, "completesAt");
    result.completesNoLaterThan = requiredTime(request, "completesNoLaterThan");
    result.credentialsSuspended = flag(request, "credentialsSuspended");
    // The times must run in order, strictly at first and then allowing equality. Requested at 100,
    // completing at 200 and no later than 200 is accepted; requested and completing both at 200 is
    // refused. An empty status is refused as well, although text itself lets it through.
    if (result.status.empty() || !(result.requestedAt < result.completesAt) ||
        !(result.completesAt <= result.completesNoLaterThan)) {
        refuseAccountReply();
    }
    return result;
}

// --- The records' own JSON form ------------------------------------------------------

json AccountProfile::toJSON() const {
    // Required members are written in the initialiser and optional ones added afterwards, a
    // pattern the other toJSON methods with optional members share.
    json object = {{"id", id}, {"createdAt", AccountMilliseconds::json(createdAt)}};
    recordjson::putOptionalText(object, "email", email);
    return object;
}

AccountProfile AccountProfile::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account profile");
    // Values go in by position, in the order of the struct's members, which differs from the order
    // in which toJSON names them.
    return {fields.text("id"), fields.optionalText("email"), storedDate(fields, "createdAt")};
}

json AccountDevice::toJSON() const {
    json object = {{"id", id},
                   {"name", name},
                   {"fingerprint", fingerprint},
                   {"status", status},
                   {"createdAt", AccountMilliseconds::json(createdAt)}};
    putOptionalTime(object, "revokedAt", revokedAt);
    return object;
}

AccountDevice AccountDevice::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account device");
    // The first four are all text, so swapping two of them would still compile and quietly
    // exchange, say, name and fingerprint.
    return {fields.text("id"),
            fields.text("name"),
            fields.text("fingerprint"),
            fields.text("status"),
            storedDate(fields, "createdAt"),
            storedOptionalDate(fields, "revokedAt")};
}

json AccountDeviceListing::toJSON() const {
    json object = {{"devices", recordjson::rowsJSON(devices)}};
    recordjson::putOptionalText(object, "nextCursor", nextCursor);
    return object;
}

AccountDeviceListing AccountDeviceListing::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account device listing");
    // The limits on list length that the reply decoder applies are not passed on here.
    return {storedRows<AccountDevice>(fields, "devices"), fields.optionalText("nextCursor")};
}

json AccountConnection::toJSON() const {
    json object = {{"provider", provider}};
    recordjson::putOptionalText(object, "label", label);
    recordjson::putOptionalText(object, "principalHint", principalHint);
    putOptionalTime(object, "verifiedAt", verifiedAt);
    putOptionalTime(object, "updatedAt", updatedAt);
    return object;
}

AccountConnection AccountConnection::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account connection");
    // Two optional texts and two optional dates stand next to each other, so only their position
    // tells them apart.
    return {fields.text("provider"), fields.optionalText("label"),
            fields.optionalText("principalHint"), storedOptionalDate(fields, "verifiedAt"),
            storedOptionalDate(fields, "updatedAt")};
}

json AccountConnectionDevice::toJSON() const {
    return {{"deviceId", deviceId},
            {"deviceName", deviceName},
            {"connections", recordjson::rowsJSON(connections)}};
}

AccountConnectionDevice AccountConnectionDevice::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account connection device");
    return {fields.text("deviceId"), fields.text("deviceName"),
            storedRows<AccountConnection>(fields, "connections")};
}

json AccountConnectionListing::toJSON() const {
    return {{"devices", recordjson::rowsJSON(devices)}, {"total", total}};
}

AccountConnectionListing AccountConnectionListing::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account connection listing");
    return {storedRows<AccountConnectionDevice>(fields, "devices"), storedInteger(fields, "total")};
}

json AccountReferralSummary::toJSON() const {
    // The stored form is flat, while the service nests the counts under "referral". A service
    // reply therefore cannot be read with fromJSON, nor a stored summary with the referral
    // decoder.
    return {{"code", code},
            {"link", link},
            {"attributed", attributed},
            {"converted", converted},
            {"capped", capped},
            {"credited", credited},
            {"total", total},
            {"creditsEnabled", creditsEnabled},
            {"monthlyCap", monthlyCap},
            {"creditCents", creditCents}};
}

AccountReferralSummary AccountReferralSummary::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account referral summary");
    // Five integers in a row share one type; their order must match the struct, because the
    // compiler would not notice an exchange.
    return {fields.text("code"),
            fields.text("link"),
            storedInteger(fields, "attributed"),
            storedInteger(fields, "converted"),
            storedInteger(fields, "capped"),
            storedInteger(fields, "credited"),
            storedInteger(fields, "total"),
            fields.boolean("creditsEnabled"),
            storedInteger(fields, "monthlyCap"),
            storedInteger(fields, "creditCents")};
}

json AccountActivityEvent::toJSON() const {
    json object = {{"type", type}, {"at", AccountMilliseconds::json(at)}};
    recordjson::putOptionalText(object, "detail", detail);
    return object;
}

AccountActivityEvent AccountActivityEvent::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account activity event");
    return {fields.text("type"), storedDate(fields, "at"), fields.optionalText("detail")};
}

json AccountMfaEvent::toJSON() const {
    return {{"type", type}, {"at", AccountMilliseconds::json(at)}};
}

AccountMfaEvent AccountMfaEvent::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "second-factor event");
    return {fields.text("type"), storedDate(fields, "at")};
}

json AccountMfaStatus::toJSON() const {
    json object = {{"ready", ready},
                   {"enabled", enabled},
                   {"pendingEnrolment", pendingEnrolment},
                   {"recentEvents", recordjson::rowsJSON(recentEvents)}};
    putOptionalTime(object, "enabledAt", enabledAt);
    // A withheld count is left out of the stored object, so it does not turn into a 0 when the
    // status is read again.
    if (backupCodesRemaining) {
        object["backupCodesRemaining"] = *backupCodesRemaining;
    }
    putOptionalTime(object, "accountLockedUntil", accountLockedUntil);
    return object;
}

AccountMfaStatus AccountMfaStatus::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "second-factor status");
    // The order is that of the struct: the event list comes last here, although toJSON writes it
    // with the first members.
    return {fields.boolean("ready"),
            fields.boolean("enabled"),
            fields.boolean("pendingEnrolment"),
            storedOptionalDate(fields, "enabledAt"),
            fields.optionalInteger("backupCodesRemaining"),
            storedOptionalDate(fields, "accountLockedUntil"),
            storedRows<AccountMfaEvent>(fields, "recentEvents")};
}

json AccountDeletionRequest::toJSON() const {
    return {{"status", status},
            {"receiptId", receiptId},
            {"requestedAt", AccountMilliseconds::json(requestedAt)},
            {"completesAt", AccountMilliseconds::json(completesAt)},
            {"completesNoLaterThan", AccountMilliseconds::json(completesNoLaterThan)},
            {"credentialsSuspended", credentialsSuspended}};
}

AccountDeletionRequest AccountDeletionRequest::fromJSON(const json& object) {
    recordjson::ObjectFields fields(object, "account deletion request");
    // Only the fields are read here; the check that the three dates run in order belongs to the
    // reply decoder and is not repeated.
    return {fields.text("status"),
            fields.text("receiptId"),
            storedDate(fields, "requestedAt"),
            storedDate(fields, "completesAt"),
            storedDate(fields, "completesNoLaterThan"),
            fields.boolean("credentialsSuspended")};
}

}  // namespace quorvane

// --- Hashes --------------------------------------------------------------------------

using quorvane::hashFields;

std::size_t std::hash<quorvane::AccountProfile>::operator()(
    const quorvane::AccountProfile& record) const noexcept {
    // A hash may leave out a field that equality compares, but must not use one that equality
    // ignores, or equal records could hash differently. The same holds for the specialisations
    // below.
    return hashFields(record.id, record.email, record.createdAt);
}

std::size_t std::hash<quorvane::AccountDevice>::operator()(
    const quorvane::AccountDevice& record) const noexcept {
    return hashFields(record.id, record.name, record.fingerprint, record.status, record.createdAt,
                      record.revokedAt);
}

std::size_t std::hash<quorvane::AccountDeviceListing>::operator()(
    const quorvane::AccountDeviceListing& record) const noexcept {
    // The list goes through the vector overload of hashOf, which calls the AccountDevice
    // specialisation above for each row.
    return hashFields(record.devices, record.nextCursor);
}

std::size_t std::hash<quorvane::AccountConnection>::operator()(
    const quorvane::AccountConnection& record) const noexcept {
    return hashFields(record.provider, record.label, record.principalHint, record.verifiedAt,
                      record.updatedAt);
}

std::size_t std::hash<quorvane::AccountConnectionDevice>::operator()(
    const quorvane::AccountConnectionDevice& record) const noexcept {
    return hashFields(record.deviceId, record.deviceName, record.connections);
}

std::size_t std::hash<quorvane::AccountConnectionListing>::operator()(
    const quorvane::AccountConnectionListing& record) const noexcept {
    // Three levels deep: the listing hashes its devices, and each device in turn hashes its
    // connections.
    return hashFields(record.devices, record.total);
}

std::size_t std::hash<quorvane::AccountReferralSummary>::operator()(
    const quorvane::AccountReferralSummary& record) const noexcept {
    // The counters are combined one by one at fixed positions, not summed, so each of them enters
    // the hash on its own.
    return hashFields(record.code, record.link, record.attributed, record.converted, record.capped,
                      record.credited, record.total, record.creditsEnabled, record.monthlyCap,
                      record.creditCents);
}

std::size_t std::hash<quorvane::AccountActivityEvent>::operator()(
    const quorvane::AccountActivityEvent& record) const noexcept {
    return hashFields(record.type, record.at, record.detail);
}

std::size_t std::hash<quorvane::AccountMfaEvent>::operator()(
    const quorvane::AccountMfaEvent& record) const noexcept {
    return hashFields(record.type, record.at);
}

std::size_t std::hash<quorvane::AccountMfaStatus>::operator()(
    const quorvane::AccountMfaStatus& record) const noexcept {
    // Absent dates and a withheld count contribute 0 through the optional overload, so they need
    // no special handling here.
    return hashFields(record.ready, record.enabled, record.pendingEnrolment, record.enabledAt,
                      record.backupCodesRemaining, record.accountLockedUntil, record.recentEvents);
}

std::size_t std::hash<quorvane::AccountDeletionRequest>::operator()(
    const quorvane::AccountDeletionRequest& record) const noexcept {
    return hashFields(record.status, record.receiptId, record.requestedAt, record.completesAt,
                      record.completesNoLaterThan, record.credentialsSuspended);
}
