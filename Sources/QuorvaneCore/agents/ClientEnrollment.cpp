/*
 * Keeps the list of enrolled clients in a QuorvaneMetadata document and decides which client a
 * caller is. A credential is taken once from the environment, wiped there, and matched by its hash
 * against the list, which gives a ClientIdentity; current() later checks that identity against the
 * document as it stands by then. Paired instances have no credential and are enrolled by the
 * digest of their origin. Names pass through one cleaning path before they are stored or shown.
 * The functions that change the document finish their checks first, so a refusal leaves it as it
 * was.
 */
#include "QuorvaneCore/agents/ClientEnrollment.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/ProcessHardening.hpp"
#include "QuorvanePlatform/Regex.hpp"
#include "QuorvanePlatform/Text.hpp"

// POSIX leaves this declaration to the program. The array ends with a null pointer, and the
// pointer itself may be null once the environment has been cleared.
extern char** environ;

namespace quorvane {

namespace {

using json = nlohmann::json;
namespace crypto = platform::crypto;
namespace text = platform::text;

// Put before the origin digest when a paired client's credentialHash is made. Credential texts
// begin with another prefix, so the two kinds of hash are taken from different texts.
constexpr std::string_view kPairingHashPrefix = "pairing:";

// --- Raw values ---------------------------------------------------------------

template <typename E, std::size_t N>
const std::string& textOf(const std::array<std::string, N>& texts, E value) {
    // The enum value is the index, with no range check, so each array must list its texts in the
    // numeric order of its enum. A value inserted in the middle of an enum needs its text at the
    // same place.
    return texts[static_cast<std::size_t>(value)];
}

// The inverse of textOf: the position of the matching text is the enum value. For "revoked" in
// {"active", "revoked"} the loop stops at 1, which becomes the second status. E can't be deduced
// from the arguments, so callers name it.
template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::string, N>& texts, std::string_view raw) {
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == raw) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// These texts are stored in records. Changing one makes records written with the old text fail to
// decode.
const std::array<std::string, 2>& enrollmentStatusTexts() {
    static const std::array<std::string, 2> texts = {"active", "revoked"};
    return texts;
}

const std::array<std::string, 2>& kindTexts() {
    static const std::array<std::string, 2> texts = {"legacy_bearer", "paired_instance"};
    return texts;
}

const std::array<std::string, 5>& reasonTexts() {
    static const std::array<std::string, 5> texts = {"notPresented", "malformed", "unknown",
                                                     "rotated", "revoked"};
    return texts;
}

const std::array<std::string, 2>& stateTexts() {
    static const std::array<std::string, 2> texts = {"enrolled", "unenrolled"};
    return texts;
}

// --- Reading one JSON object. Errors name the key, never the value. ---

using recordjson::quoted;

// The shared record readers, plus the enumerations only client records hold.
class Fields : public recordjson::ObjectFields {
  public:
    using ObjectFields::date;
    using ObjectFields::ObjectFields;
    using ObjectFields::text;
    using ObjectFields::uuid;

    // Reads a value already found, where the inherited form takes a key. Declaring a static of the
    // same name hides the inherited one, hence the using declarations above; without them calls
    // such as fields.text("displayName") would not compile.
    static std::string text(const json& value, std::string_view key) {
        return recordjson::readText(value, key);
    }
    static UUID uuid(const json& value, std::string_view key) {
        return recordjson::readUUID(value, key);
    }
    static Date date(const json& value, std::string_view key) {
        return recordjson::readDate(value, key);
    }
    static std::int64_t integer(const json& value, std::string_view key) {
        return recordjson::readInteger(value, key);
    }

    // A value of another type and an unknown text get the same error. A status of "paused", for
    // one, fails the whole record instead of falling back to a default.
    template <typename E, std::size_t N>
    static E enumeration(const json& value, std::string_view key,
                         const std::array<std::string, N>& texts) {
        if (value.is_string()) {
            if (auto parsed = valueOf<E>(texts, value.get_ref<const std::string&>())) {
                return *parsed;
            }
        }
        throw DecodingError("The key " + quoted(key) + " holds a value this build does not know.");
    }

    // Does the work of enumeration() for texts that have their own parser and no array in this
    // file.
    static AgentIdentificationStrength strength(const json& value, std::string_view key) {
        if (value.is_string()) {
            if (auto parsed =
                    agentIdentificationStrengthFromRawValue(value.get_ref<const std::string&>())) {
                return *parsed;
            }
        }
        throw DecodingError("The key " + quoted(key) + " holds a value this build does not know.");
    }

    // Absence gives nullopt, but whatever read throws passes through, so a value that is present
    // and wrong fails the record instead of being treated as absent.
    template <typename T, typename Read>
    std::optional<T> optional(std::string_view key, Read&& read) const {
        const json* value = find(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return read(*value, key);
    }
};

// --- Sanitizing owner-given texts ------------------------------------------------

// Every control and format scalar removed, white space and line breaks trimmed from both
// ends, then the first `maximum` user-perceived characters; absent when nothing is left.
// Ill-formed bytes read as U+FFFD.
std::optional<std::string> sanitized(std::string_view value, std::size_t maximum) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(value.data(), static_cast<int32_t>(value.size())));
    icu::UnicodeString kept;
    // Steps by code point, not by UTF-16 unit: a letter moves i by 1, an emoji above U+FFFF by 2.
    // Stepping by units would test the halves of a surrogate pair separately.
    for (int32_t i = 0; i < unicode.length();) {
        const UChar32 scalar = unicode.char32At(i);
        if (!text::isControl(static_cast<char32_t>(scalar))) {
            kept.append(scalar);
        }
        i = unicode.moveIndex32(i, 1);
    }
    std::string utf8;
    kept.toUTF8String(utf8);
    // Trimming comes after the removal because a control character may hide a blank: U+0001, a
    // space and "Ann" first become " Ann" and then "Ann". It comes before the cut so that leading
    // blanks use up none of the maximum.
    std::string trimmed = text::trimmed(utf8);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return text::graphemePrefix(trimmed, maximum);
}

// Absent and present values hash apart, so an absent field never collides with a
// present one whose own hash happens to be zero.
template <typename T>
std::size_t hashOptional(const std::optional<T>& value) {
    return value ? std::hash<T>{}(*value) + 1 : 0;
}

// Counts in nanoseconds, so the hash does not hang on the unit in which Date itself counts.
std::size_t hashEnrollmentDate(Date date) {
    return std::hash<std::int64_t>{}(
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count());
}

std::size_t hashOptionalDate(const std::optional<Date>& date) {
    return date ? hashEnrollmentDate(*date) + 1 : 0;
}

// Compares two texts' bytes without stopping at the first difference.
bool constantTimeTextEqual(std::string_view a, std::string_view b) {
    return crypto::constantTimeEqual(platform::asBytes(a), platform::asBytes(b));
}

// Returns a pointer into the vector, which lets rotate and revoke edit the row in place. Adding a
// client may move the rows, so don't hold the pointer across a push_back. Should an id occur
// twice, the first row is taken.
EnrolledClient* firstClient(QuorvaneMetadata& document, const UUID& id) {
    for (auto& client : document.enrolledClients) {
        if (client.id == id) {
            return &client;
        }
    }
    return nullptr;
}

const EnrolledClient* firstClient(const QuorvaneMetadata& document, const UUID& id) {
    for (const auto& client : document.enrolledClients) {
        if (client.id == id) {
            return &client;
        }
    }
    return nullptr;
}

void requireFreeSlot(const QuorvaneMetadata& document) {
    // Run before the new row is added: one below the maximum still passes, and that row then fills
    // the last slot. Revoked clients are not counted, so revoking one frees a slot.
    if (ClientEnrollment::activeClientCount(document) >= ClientEnrollment::maximumEnrolledClients) {
        throw QuorvaneError::policyDenied(std::string(ClientEnrollment::limitReachedMessage));
    }
}

}  // namespace

// --- Raw values -------------------------------------------------------------------

const std::string& rawValue(EnrolledClientStatus status) noexcept {
    return textOf(enrollmentStatusTexts(), status);
}
const std::string& rawValue(EnrolledClientKind kind) noexcept {
    return textOf(kindTexts(), kind);
}
const std::string& rawValue(UnenrolledReason reason) noexcept {
    return textOf(reasonTexts(), reason);
}
const std::string& rawValue(ClientIdentity::State state) noexcept {
    return textOf(stateTexts(), state);
}
// Matches the text exactly and gives nullopt for any other, leaving it to the caller to choose an
// answer.
std::optional<UnenrolledReason> unenrolledReasonFromRawValue(std::string_view raw) noexcept {
    return valueOf<UnenrolledReason>(reasonTexts(), raw);
}

// --- Client credentials -------------------------------------------------------------

ClientCredential ClientCredential::generate() {
    // The random bytes and the text are both made in secure memory; the text is
    // encoded straight into its own buffer.
    platform::SecureBytes bytes(secretByteCount);
    crypto::randomBytes(bytes.mutableView(), randomFailureMessage);
    SecretText text;
    // The full length is reserved up front so that the appends below fit in one buffer. In the
    // form that from() accepts this is 5 characters of prefix and 43 of base64, 48 in all;
    // unpadded base64 of 32 bytes takes 43 characters.
    text.reserve(textLength);
    text.append(prefix);
    text.appendBase64URL(bytes.view());
    return ClientCredential(std::move(text));
}

// Checks the form alone; whether the credential belongs to a client is settled by
// ClientEnrollment::resolve. Nothing is trimmed, so a copied text with a trailing newline is one
// character too long and is refused.
std::optional<ClientCredential> ClientCredential::from(std::string_view text) {
    if (text.size() != textLength) {
        return std::nullopt;
    }
    if (text.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    // The whole text matches ^kqc1_[A-Za-z0-9_-]{43}$: the URL-safe base64 alphabet.
    for (char c : text.substr(prefix.size())) {
        // Spelled out as ranges because the character functions of the C library depend on the
        // locale.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) {
            return std::nullopt;
        }
    }
    return ClientCredential(SecretText(text));
}

std::string ClientCredential::storedHash() const {
    // Must stay the same function that resolve applies to a presented text, or no stored
    // credential would match again.
    return ClientEnrollment::hash(text_.view());
}

bool operator==(const ClientCredential& a, const ClientCredential& b) {
    return a.text_.matches(b.text_.view());
}

// --- Enrolled clients ---------------------------------------------------------------

bool EnrolledClient::isActive() const noexcept {
    // Both marks must agree. A row whose status reads active but which has a revocation date
    // counts as revoked.
    return status == EnrolledClientStatus::active && !revokedAt;
}

bool EnrolledClient::isGrantEligible() const noexcept {
    // A row without a kind compares unequal here, so it is not eligible either.
    return kind == EnrolledClientKind::pairedInstance;
}

std::int64_t EnrolledClient::generation() const noexcept {
    // Rows that hold no generation count as generation 1, the number enroll gives a new client.
    return credentialGeneration.value_or(1);
}

// Optional fields are left out when absent, so a record read without them is written back without
// them. The credential itself can't appear, as the client holds no more than its hash.
json EnrolledClient::toJSON() const {
    json object = {{"id", id.toString()},
                   {"displayName", displayName},
                   {"credentialHash", credentialHash},
                   {"createdAt", platform::formatISO8601(createdAt)},
                   {"status", rawValue(status)}};
    if (installPathHint) {
        object["installPathHint"] = *installPathHint;
    }
    if (hostLabel) {
        object["hostLabel"] = *hostLabel;
    }
    if (revokedAt) {
        object["revokedAt"] = platform::formatISO8601(*revokedAt);
    }
    if (rotatedAt) {
        object["rotatedAt"] = platform::formatISO8601(*rotatedAt);
    }
    if (kind) {
        object["kind"] = rawValue(*kind);
    }
    if (credentialGeneration) {
        object["credentialGeneration"] = *credentialGeneration;
    }
    if (identificationStrength) {
        object["identificationStrength"] = rawValue(*identificationStrength);
    }
    if (pairingDigest) {
        object["pairingDigest"] = *pairingDigest;
    }
    return object;
}

// The display name is taken as stored. Cleaning happens later, in resolve, current and
// shownDisplayName, so a record with an unusable name still loads and can be revoked.
EnrolledClient EnrolledClient::fromJSON(const json& object) {
    Fields fields(object, "An enrolled client");
    EnrolledClient client;
    client.id = fields.uuid("id");
    client.displayName = fields.text("displayName");
    client.installPathHint = fields.optional<std::string>(
        "installPathHint", [](const json& v, std::string_view k) { return Fields::text(v, k); });
    client.hostLabel = fields.optional<std::string>(
        "hostLabel", [](const json& v, std::string_view k) { return Fields::text(v, k); });
    client.credentialHash = fields.text("credentialHash");
    client.createdAt = fields.date("createdAt");
    client.status = Fields::enumeration<EnrolledClientStatus>(fields.require("status"), "status",
                                                              enrollmentStatusTexts());
    client.revokedAt = fields.optional<Date>(
        "revokedAt", [](const json& v, std::string_view k) { return Fields::date(v, k); });
    client.rotatedAt = fields.optional<Date>(
        "rotatedAt", [](const json& v, std::string_view k) { return Fields::date(v, k); });
    // A missing kind stays missing. Such a client is matched by its credential in resolve like a
    // bearer client, since it does not equal pairedInstance.
    client.kind =
        fields.optional<EnrolledClientKind>("kind", [](const json& v, std::string_view k) {
            return Fields::enumeration<EnrolledClientKind>(v, k, kindTexts());
        });
    // Kept absent when missing, where generation() supplies the 1; filling it in here would change
    // the record on the next write.
    client.credentialGeneration = fields.optional<std::int64_t>(
        "credentialGeneration",
        [](const json& v, std::string_view k) { return Fields::integer(v, k); });
    client.identificationStrength = fields.optional<AgentIdentificationStrength>(
        "identificationStrength",
        [](const json& v, std::string_view k) { return Fields::strength(v, k); });
    client.pairingDigest = fields.optional<std::string>(
        "pairingDigest", [](const json& v, std::string_view k) { return Fields::text(v, k); });
    return client;
}

// --- Taking the credential from the environment ---------------------------------------

std::string ClientCredentialTransport::Result::diagnostic() const {
    if (credential) {
        return "Quorvane MCP: a client credential was presented.";
    }
    // A result with neither credential nor reason reads as not presented. The text names the
    // variable at most and never repeats its value, which might be a mistyped secret.
    switch (reason.value_or(UnenrolledReason::notPresented)) {
        case UnenrolledReason::notPresented:
            return "Quorvane MCP: no client credential was set; this client is unenrolled and "
                   "gets per-action approval only.";
        case UnenrolledReason::malformed:
            return "Quorvane MCP: the value in " + std::string(environmentKey) +
                   " is not a Quorvane client credential; it was ignored and this client is "
                   "unenrolled.";
        // credentialResult does not set these, as they take a look at the enrolled clients. They
        // are listed instead of covered by a default, so a compiler that warns on incomplete
        // switches points here when a reason is added.
        case UnenrolledReason::unknown:
        case UnenrolledReason::rotated:
        case UnenrolledReason::revoked:
            break;
    }
    return "Quorvane MCP: this client is unenrolled.";
}

namespace {

// The result for a value found under the key, or for none. A credential is copied into
// secure memory here; nothing else of the value is kept.
ClientCredentialTransport::Result credentialResult(std::optional<std::string_view> value) {
    ClientCredentialTransport::Result result;
    if (!value) {
        result.reason = UnenrolledReason::notPresented;
        return result;
    }
    // The size is checked before the content is looked at. A value that is set but empty gets past
    // this test, fails in from() and ends as malformed, not as notPresented.
    if (value->size() <= ClientCredential::maximumAcceptedBytes) {
        if (auto credential = ClientCredential::from(*value)) {
            result.credential = std::move(credential);
            return result;
        }
    }
    result.reason = UnenrolledReason::malformed;
    return result;
}

// Overwrites the value bytes of every entry of the key in the process's environment
// (an execve may have passed more than one), then removes the variable. The names stay
// intact so that unsetenv still finds every entry. The block the kernel handed over at
// exec is wiped as well: it is what /proc shows as the process's environment, and an
// entry set again since, or removed, no longer points into it.
void wipeAndUnset(std::string_view key) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        char* line = *entry;
        // The test for '=' keeps a longer name that begins with the key from matching. strncmp has
        // matched the whole key by then, so the index is at most that of the closing null byte and
        // stays inside the entry.
        if (std::strncmp(line, key.data(), key.size()) == 0 && line[key.size()] == '=') {
            // Skips the name and the '='. With a key of three letters and the entry "ABC=xy", the
            // value starts at index 4 and two bytes are wiped.
            char* value = line + key.size() + 1;
            platform::wipe(value, std::strlen(value));
        }
    }
    ::unsetenv(std::string(key).c_str());
    (void)platform::wipeOriginalEnvironmentValues(key);
}

}  // namespace

// Works once per process: a second call finds the variable gone and reports notPresented. Call it
// while no other thread reads or changes the environment, because getenv returns a pointer into it
// and unsetenv rearranges it.
ClientCredentialTransport::Result ClientCredentialTransport::takeFromProcessEnvironment() {
    const std::string key(environmentKey);
    const char* value = ::getenv(key.c_str());
    // Must come before the wipe. The value still lies in the environment's own memory, and after
    // wipeAndUnset the pointer would lead to overwritten bytes.
    Result result =
        credentialResult(value != nullptr ? std::optional<std::string_view>(value) : std::nullopt);
    wipeAndUnset(environmentKey);
    return result;
}

ClientCredentialTransport::Result ClientCredentialTransport::takeFromEnvironment(
    const std::map<std::string, std::string>& environment, bool unset) {
    const auto found = environment.find(std::string(environmentKey));
    // The flag acts on the process's environment, not on the map, which stays as the caller passed
    // it. The entry found above therefore remains readable after the wipe, and the order of these
    // steps is free.
    if (unset) {
        wipeAndUnset(environmentKey);
    }
    return credentialResult(
        found != environment.end() ? std::optional<std::string_view>(found->second) : std::nullopt);
}

// --- Client identity ------------------------------------------------------------------

ClientIdentity ClientIdentity::unenrolled(UnenrolledReason reason) {
    // Sets the reason and nothing else, so the identity carries no id or name that a reader could
    // take for an enrolled client's.
    ClientIdentity identity;
    identity.reason_ = reason;
    return identity;
}

ClientIdentity ClientIdentity::enrolled(const UUID& id, std::string_view name,
                                        std::optional<std::int64_t> generation,
                                        std::optional<AgentIdentificationStrength> identification) {
    // Cleans the name here as well as in the callers, so that each enrolled identity made by this
    // function has a name with something in it. A name that cleans to nothing gives an unenrolled
    // identity instead of an error.
    auto cleaned = ClientEnrollment::sanitizedDisplayName(name);
    if (!cleaned) {
        return unenrolled(UnenrolledReason::unknown);
    }
    ClientIdentity identity;
    identity.state_ = State::enrolled;
    identity.id_ = id;
    identity.name_ = std::move(cleaned);
    identity.reason_.reset();
    identity.generation_ = generation;
    identity.identification_ = identification;
    return identity;
}

bool ClientIdentity::isEnrolled() const noexcept {
    // Looks at the name as well as the state, so approvalLine may read name_ once this holds.
    return state_ == State::enrolled && name_ && !name_->empty();
}

std::string ClientIdentity::approvalLine() const {
    if (!isEnrolled()) {
        return PromptRowTitle("Client").line("unenrolled");
    }
    std::string line = PromptRowTitle("Client").line(*name_);
    // The suffix comes from the identification alone. A client known by its credential has none,
    // since resolve passes none, and gets the bare name; a strength of none adds nothing either.
    // The suffix uses the words that sanitizedName takes out of a name, so a client can't write
    // itself such a suffix.
    if (identification_ == AgentIdentificationStrength::codeSignature) {
        line += " (paired; identified by its code signature)";
    } else if (identification_ == AgentIdentificationStrength::fileLocation) {
        line += " (paired; identified by its file location only)";
    }
    return line;
}

json ClientIdentity::toJSON() const {
    // The state is written even when nothing else is set, and fromJSON decides by it.
    json object = {{"state", rawValue(state_)}};
    if (id_) {
        object["id"] = id_->toString();
    }
    if (name_) {
        object["name"] = *name_;
    }
    if (reason_) {
        object["reason"] = rawValue(*reason_);
    }
    if (generation_) {
        object["generation"] = *generation_;
    }
    if (identification_) {
        object["identification"] = rawValue(*identification_);
    }
    return object;
}

ClientIdentity ClientIdentity::fromJSON(const json& object) {
    Fields fields(object, "A client identity");
    const auto state = Fields::enumeration<State>(fields.require("state"), "state", stateTexts());
    // These fields are read before the state is considered, so one of the wrong type throws even
    // in an unenrolled identity, where it would not be used.
    const auto id = fields.optional<UUID>(
        "id", [](const json& v, std::string_view k) { return Fields::uuid(v, k); });
    const auto name = fields.optional<std::string>(
        "name", [](const json& v, std::string_view k) { return Fields::text(v, k); });
    const auto reason =
        fields.optional<UnenrolledReason>("reason", [](const json& v, std::string_view k) {
            return Fields::enumeration<UnenrolledReason>(v, k, reasonTexts());
        });
    const auto generation = fields.optional<std::int64_t>(
        "generation", [](const json& v, std::string_view k) { return Fields::integer(v, k); });
    const auto identification = fields.optional<AgentIdentificationStrength>(
        "identification", [](const json& v, std::string_view k) { return Fields::strength(v, k); });

    const auto cleaned = name ? ClientEnrollment::sanitizedDisplayName(*name) : std::nullopt;
    // All three must hold. A record that says enrolled but lacks an id, or whose name cleans to
    // nothing, falls through to unenrolled and loses its other fields except a reason given.
    if (state == State::enrolled && id && cleaned) {
        ClientIdentity identity;
        identity.state_ = State::enrolled;
        identity.id_ = *id;
        identity.name_ = cleaned;
        identity.reason_.reset();
        identity.generation_ = generation;
        identity.identification_ = identification;
        return identity;
    }
    // Without a reason in the record the answer is unknown, the same one resolve gives for a
    // credential it can't match.
    return unenrolled(reason.value_or(UnenrolledReason::unknown));
}

// --- Client enrollment ------------------------------------------------------------------

std::string ClientEnrollment::hash(std::string_view value) {
    // No salt goes in, so one text always gives the same hash; resolve depends on that to find a
    // client by comparing hashes.
    return crypto::sha256Hex(value);
}

namespace {

// The broker's words for how it identified a client.
constexpr std::array<std::string_view, 3> identificationWords = {"paired", "identified",
                                                                 "identification"};

// The name with nothing in it that draws nothing: every control and format character and
// every other default-ignorable one (a combining grapheme joiner, a variation selector but
// one that shapes an emoji) removed, and a letter drawn as a blank made a space. A word an
// invisible character split is whole again, and is read as what it shows. Only the name's
// first characters are read: what is shown of it is far shorter, and a name padded to
// megabytes costs no more than one of this length.
std::string visibleText(std::string_view name) {
    // At most 16384 bytes are read.
    std::size_t read = std::min<std::size_t>(name.size(), 16 * 1024);
    // Cut between two characters, never inside one.
    while (read > 0 && read < name.size() &&
           (static_cast<unsigned char>(name[read]) & 0xC0) == 0x80) {
        --read;
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(read)));
    icu::UnicodeString kept;
    UChar32 previous = 0;
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 scalar = unicode.char32At(i);
        // The two ranges of variation selectors. One is kept when the character before it has the
        // emoji property: U+2764 followed by U+FE0F stays whole, while "a" followed by U+FE0F
        // loses the selector.
        const bool selector = (scalar >= 0xFE00 && scalar <= 0xFE0F) ||
                              (scalar >= 0xE0100 && scalar <= 0xE01EF);
        // Hangul fillers, which are letters drawn as blanks. They are default-ignorable too, so
        // this test must come first; the next branch would drop them and join the words on either
        // side.
        if (scalar == 0x115F || scalar == 0x1160 || scalar == 0x3164 || scalar == 0xFFA0) {
            kept.append(UChar32{' '});
        } else if (selector ? u_hasBinaryProperty(previous, UCHAR_EMOJI)
                            : !text::isControl(static_cast<char32_t>(scalar)) &&
                                  !u_hasBinaryProperty(scalar, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
            kept.append(scalar);
        }
        // Remembers the character as read, even if it was dropped. In a run of selectors after an
        // emoji the second therefore follows a selector, not the emoji, and goes.
        previous = scalar;
    }
    std::string utf8;
    kept.toUTF8String(utf8);
    return utf8;
}

// The identification words of a visible name taken out, each with the blanks and the
// punctuation that follow it.
std::string withoutIdentificationWords(std::string text) {
    const std::vector<TextWord> words = wordsReadingAs(text, identificationWords);
    // Goes from the last word to the first, because erasing shifts the text behind it and would
    // spoil the offsets of words still to come. From "Ann (paired; identified)" it makes "Ann
    // (paired; )" and then, with the "; " taken along, "Ann ()".
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        std::size_t end = word->end;
        while (end < text.size() && std::string_view(" ;:,.").find(text[end]) != std::string_view::npos) {
            ++end;
        }
        text.erase(word->begin, end - word->begin);
    }
    return text;
}

// Brackets left holding nothing but blanks and punctuation.
const platform::Regex& emptyBrackets() {
    // Compiled once, on first use. The opening and closing bracket need not be of one kind, so
    // "(]" matches too, while "(work)" does not, as it holds letters.
    static const platform::Regex brackets =
        *platform::Regex::compile("[(\\[{][\\s;,.:\\-]*[)\\]}]");
    return brackets;
}

std::string withoutMatches(std::string text, const platform::Regex& pattern) {
    // Searches anew from the start after each removal, since taking out an inner pair may empty
    // the outer one: "(())" becomes "()" and then nothing. Each match is at least two characters
    // long, so the loop ends.
    while (const auto match = pattern.firstMatch(text)) {
        text.erase(match->first, match->second - match->first);
    }
    return text;
}

}  // namespace

// Looks at the visible text, so a word split by an invisible character is found. Enrollment asks
// this first and refuses the name; sanitizedDisplayName would take the words out without saying
// so.
bool ClientEnrollment::carriesIdentificationWords(std::string_view name) {
    return !wordsReadingAs(visibleText(name), identificationWords).empty();
}

namespace {

// The sanitized name, at most `maximum` characters.
std::optional<std::string> sanitizedName(std::string_view name, std::size_t maximum) {
    // The invisible characters go before the words are looked for, so that none hides one.
    const std::string visible = visibleText(name);
    std::string kept = withoutIdentificationWords(visible);
    // Words are taken out by erasing alone, so an equal size means none was found. The name then
    // skips the bracket step, and empty brackets that its owner typed stay as they are.
    if (kept.size() == visible.size()) {
        return sanitized(visible, maximum);
    }
    // Clears what the words leave behind: "Ann ()" becomes "Ann ", and the trimming in sanitized()
    // makes it "Ann".
    kept = withoutMatches(std::move(kept), emptyBrackets());
    // What the words stood between is left as one blank.
    return sanitized(text::boundedRun(kept, ClientEnrollment::maximumInstallPathHintLength),
                     maximum);
}

}  // namespace

std::optional<std::string> ClientEnrollment::sanitizedDisplayName(std::string_view name) {
    return sanitizedName(name, maximumDisplayNameLength);
}

bool ClientEnrollment::displayNameIsCut(std::string_view name) {
    // Asks for one character more than the limit, which is enough to tell a name that just fits
    // from a longer one. With a limit of 10, a name of 10 comes back as 10 and is not cut; one of
    // 30 comes back as 11 and is. A name with nothing left counts as not cut.
    const std::optional<std::string> whole = sanitizedName(name, maximumDisplayNameLength + 1);
    return whole && text::graphemeCount(*whole) > maximumDisplayNameLength;
}

std::string ClientEnrollment::shownDisplayName(std::string_view displayName) {
    // Cleans again, because a stored name need not have come through enroll; a name with nothing
    // left is shown as the fixed text for unnamed clients.
    const std::optional<std::string> name = sanitizedDisplayName(displayName);
    return name ? distinctName(*name, maximumDisplayNameLength) : std::string(unnamedClient);
}

std::optional<std::string> ClientEnrollment::sanitizedInstallPathHint(
    const std::optional<std::string>& hint) {
    if (!hint) {
        return std::nullopt;
    }
    // Identification words are left alone here, unlike in a display name. A hint that cleans to
    // nothing becomes absent, the same as no hint.
    return sanitized(*hint, maximumInstallPathHintLength);
}

std::size_t ClientEnrollment::activeClientCount(const QuorvaneMetadata& document) {
    std::size_t count = 0;
    for (const auto& client : document.enrolledClients) {
        if (client.isActive()) {
            ++count;
        }
    }
    return count;
}

// Adds a client that proves itself with a credential. The Issue returned is the one place where
// the caller gets the credential's text, since the document keeps just its hash; it can't be
// recovered later, only replaced through rotate.
ClientEnrollment::Issue ClientEnrollment::enroll(std::string_view displayName,
                                                 const std::optional<std::string>& installPathHint,
                                                 const std::optional<std::string>& hostLabel,
                                                 Date now, EnrolledClientKind kind,
                                                 QuorvaneMetadata& document) {
    // Asked of the name as given, before cleaning, which would remove the words and let the name
    // through.
    if (carriesIdentificationWords(displayName)) {
        throw QuorvaneError::invalidInput(std::string(identificationWordsMessage));
    }
    auto name = sanitizedDisplayName(displayName);
    if (!name) {
        throw QuorvaneError::invalidInput(std::string(enrolledNameMissingMessage));
    }
    requireFreeSlot(document);
    auto credential = ClientCredential::generate();

    EnrolledClient client;
    client.id = UUID::random();
    client.displayName = std::move(*name);
    client.installPathHint = sanitizedInstallPathHint(installPathHint);
    client.hostLabel = hostLabel;
    // Must be taken before the credential is moved into the Issue at the end.
    client.credentialHash = credential.storedHash();
    client.createdAt = now;
    client.status = EnrolledClientStatus::active;
    client.kind = kind;
    client.credentialGeneration = 1;
    // Stores a copy; the local client is then moved into the result.
    document.enrolledClients.push_back(client);
    return Issue{std::move(client), std::move(credential)};
}

// Adds a client known by its origin, so no credential is made and the row alone is returned. The
// document is touched after the last check has passed.
EnrolledClient ClientEnrollment::enrollPaired(std::string_view displayName,
                                              const AgentOrigin& origin, Date now,
                                              QuorvaneMetadata& document) {
    if (carriesIdentificationWords(displayName)) {
        throw QuorvaneError::invalidInput(std::string(identificationWordsMessage));
    }
    auto name = sanitizedDisplayName(displayName);
    if (!name) {
        throw QuorvaneError::invalidInput(std::string(pairedNameMissingMessage));
    }
    // Refuses an origin that can't be told apart well enough to pair, with the same sentence used
    // to describe a strength of none.
    if (!origin.canPair()) {
        throw QuorvaneError::policyDenied(sentence(AgentIdentificationStrength::none));
    }
    requireFreeSlot(document);
    const std::string digest = origin.digest();
    for (const auto& existing : document.enrolledClients) {
        // Just active rows count: once revoked, the same instance may be paired again, and gets a
        // new row with a new id.
        if (existing.isActive() && existing.pairingDigest == digest) {
            throw QuorvaneError::policyDenied(std::string(alreadyPairedMessage));
        }
    }

    EnrolledClient client;
    client.id = UUID::random();
    client.displayName = std::move(*name);
    client.installPathHint = sanitizedInstallPathHint(origin.folderLine());
    client.hostLabel = origin.clientLine();
    // Fills a field that fromJSON reads as required. It is no credential's hash, and resolve
    // passes over paired rows in any case.
    client.credentialHash = hash(std::string(kPairingHashPrefix) + digest);
    client.createdAt = now;
    client.status = EnrolledClientStatus::active;
    client.kind = EnrolledClientKind::pairedInstance;
    client.credentialGeneration = 1;
    client.identificationStrength = origin.strength();
    client.pairingDigest = digest;
    document.enrolledClients.push_back(client);
    return client;
}

ClientEnrollment::Issue ClientEnrollment::rotate(const UUID& id, Date now,
                                                 QuorvaneMetadata& document) {
    // The row is changed in place, so the client keeps its id, name and position in the list.
    EnrolledClient* client = firstClient(document, id);
    if (client == nullptr) {
        throw QuorvaneError::invalidInput(std::string(clientMissingMessage));
    }
    if (!client->isActive()) {
        throw QuorvaneError::policyDenied(std::string(revokedRotationMessage));
    }
    // A paired instance is recognised by where it runs. A bearer credential for it would
    // let any process that read the text pass as the paired, grant-eligible client.
    if (client->kind == EnrolledClientKind::pairedInstance) {
        throw QuorvaneError::policyDenied(std::string(pairedRotationMessage));
    }
    // Generated before the row is touched; if that throws, the old credential goes on working.
    auto credential = ClientCredential::generate();
    // Overwriting the hash ends the old credential at once. Presented again, it matches no row and
    // resolves as unknown, not as rotated.
    client->credentialHash = credential.storedHash();
    client->rotatedAt = now;
    // Identities resolved earlier hold the old number, and current() notices the difference. A row
    // without a generation counts as 1 and so becomes 2.
    client->credentialGeneration = client->generation() + 1;
    return Issue{*client, std::move(credential)};
}

EnrolledClient ClientEnrollment::revoke(const UUID& id, Date now, QuorvaneMetadata& document) {
    EnrolledClient* client = firstClient(document, id);
    if (client == nullptr) {
        throw QuorvaneError::invalidInput(std::string(clientMissingMessage));
    }
    // The row is kept and marked, not erased, which lets resolve and current answer revoked
    // instead of unknown.
    client->status = EnrolledClientStatus::revoked;
    // Revoking again is no error and keeps the first date.
    if (!client->revokedAt) {
        client->revokedAt = now;
    }
    return *client;
}

ClientIdentity ClientEnrollment::resolve(const std::optional<ClientCredential>& credential,
                                         const QuorvaneMetadata& document) {
    if (!credential) {
        return ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    }
    return resolve(*credential, document);
}

ClientIdentity ClientEnrollment::resolve(const ClientCredential& credential,
                                         const QuorvaneMetadata& document) {
    const std::string presented = hash(credential.text());
    // Every row is compared in full, even after a match, so the time taken does not
    // tell which row (or how much of a hash) matched. Paired instances are known by
    // their origin alone; a credential never stands for one.
    const EnrolledClient* matched = nullptr;
    for (const auto& client : document.enrolledClients) {
        // A row without a kind is not skipped here and is compared as a bearer client.
        if (client.kind == EnrolledClientKind::pairedInstance) {
            continue;
        }
        if (constantTimeTextEqual(presented, client.credentialHash)) {
            matched = &client;
        }
    }
    if (matched == nullptr) {
        return ClientIdentity::unenrolled(UnenrolledReason::unknown);
    }
    // Checked after the loop, so a revoked client is told apart from an unknown one without the
    // comparison ending early.
    if (!matched->isActive()) {
        return ClientIdentity::unenrolled(UnenrolledReason::revoked);
    }
    if (!sanitizedDisplayName(matched->displayName)) {
        return ClientIdentity::unenrolled(UnenrolledReason::unknown);
    }
    // No identification is passed, because a credential says nothing about where the client runs.
    return ClientIdentity::enrolled(matched->id, matched->displayName, matched->generation());
}

// Brings an identity resolved earlier up to date, so that a revocation or rotation since then
// takes effect without the credential being presented again.
ClientIdentity ClientEnrollment::current(const ClientIdentity& identity,
                                         const QuorvaneMetadata& document) {
    // An unenrolled identity is returned with its reason unchanged; it has no row to look up.
    if (identity.state() != ClientIdentity::State::enrolled || !identity.id()) {
        return identity;
    }
    const EnrolledClient* client = firstClient(document, *identity.id());
    if (client == nullptr) {
        return ClientIdentity::unenrolled(UnenrolledReason::unknown);
    }
    if (!client->isActive()) {
        return ClientIdentity::unenrolled(UnenrolledReason::revoked);
    }
    // If the identity holds generation 1 and the row has been rotated to 2, the answer is rotated.
    // An identity without a generation skips this test.
    if (identity.generation() && *identity.generation() != client->generation()) {
        return ClientIdentity::unenrolled(UnenrolledReason::rotated);
    }
    if (!sanitizedDisplayName(client->displayName)) {
        return ClientIdentity::unenrolled(UnenrolledReason::unknown);
    }
    // Name and generation come from the row, so a changed name shows at once. The identification
    // is carried over from the identity, which tells how this caller was recognised; the row's
    // stored strength is not used.
    return ClientIdentity::enrolled(client->id, client->displayName, client->generation(),
                                    identity.identification());
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const EnrolledClient&, const EnrolledClient&) = default;

}  // namespace quorvane

std::size_t std::hash<quorvane::EnrolledClient>::operator()(
    const quorvane::EnrolledClient& client) const noexcept {
    using quorvane::hashOptional;
    // Covers the fields of the record, so when a field is added, add it here too; leaving it out
    // keeps hashes valid but makes clients that differ in it collide.
    std::size_t seed = std::hash<quorvane::UUID>{}(client.id);
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(client.displayName));
    quorvane::recordjson::hashCombine(seed, hashOptional(client.installPathHint));
    quorvane::recordjson::hashCombine(seed, hashOptional(client.hostLabel));
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(client.credentialHash));
    quorvane::recordjson::hashCombine(seed, quorvane::hashEnrollmentDate(client.createdAt));
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(client.status));
    quorvane::recordjson::hashCombine(seed, quorvane::hashOptionalDate(client.revokedAt));
    quorvane::recordjson::hashCombine(seed, quorvane::hashOptionalDate(client.rotatedAt));
    quorvane::recordjson::hashCombine(seed, hashOptional(client.kind));
    quorvane::recordjson::hashCombine(seed, hashOptional(client.credentialGeneration));
    quorvane::recordjson::hashCombine(seed, hashOptional(client.identificationStrength));
    quorvane::recordjson::hashCombine(seed, hashOptional(client.pairingDigest));
    return seed;
}

std::size_t std::hash<quorvane::ClientIdentity>::operator()(
    const quorvane::ClientIdentity& identity) const noexcept {
    using quorvane::hashOptional;
    // Reads the identity through its accessors. Optional fields go through hashOptional, so an
    // identity without a generation and one with generation 0 differ in what is mixed in.
    std::size_t seed = static_cast<std::size_t>(identity.state());
    quorvane::recordjson::hashCombine(seed, hashOptional(identity.id()));
    quorvane::recordjson::hashCombine(seed, hashOptional(identity.name()));
    quorvane::recordjson::hashCombine(seed, hashOptional(identity.reason()));
    quorvane::recordjson::hashCombine(seed, hashOptional(identity.generation()));
    quorvane::recordjson::hashCombine(seed, hashOptional(identity.identification()));
    return seed;
}
