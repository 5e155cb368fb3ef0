/*
 * Turns a service-account key file into a composite credential and reads values back out of such a
 * credential. The private key is first lifted out of a scratch copy and its text there replaced by
 * filler, so the JSON parser's ordinary strings receive filler in its place. The parsed document
 * is then checked member by member, the key itself is validated, and only then is the envelope
 * built. The readers check stored values again with the same shape rules that admitted them.
 */
#include "QuorvaneCore/exchange/ServiceAccountKey.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/RSAPrivateKeyMaterial.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using platform::ByteView;
using Field = CompositeCredentialField;

// The refusal sentences are fixed texts that quote nothing found in the file, so no part of a key
// can reach an error through them.
constexpr const char* sizeSentence =
    "That file is empty or larger than a service-account key can be.";
constexpr const char* notExactlyOneSentence = "That file does not carry exactly one private_key.";
constexpr const char* notStringSentence = "That file's private_key is not a JSON string.";
constexpr const char* notTerminatedSentence = "That file's private_key is not terminated.";
constexpr const char* emptySentence = "That file's private_key is empty.";
constexpr const char* controlSentence = "That file's private_key carries a control character.";
constexpr const char* tooLargeSentence =
    "That file's private_key is larger than a PEM private key can be.";
constexpr const char* escapeAtEndSentence = "That file's private_key ends inside an escape.";
constexpr const char* escapeSentence =
    "That file's private_key carries an escape a PEM cannot need.";
constexpr const char* notObjectSentence =
    "That file is not a Google service-account key: it is not a JSON object.";
constexpr const char* misplacedKeySentence =
    "That file's private key is not where a service-account key file carries it.";
constexpr const char* typeSentence =
    "That file is not a service-account key. Download the JSON key for a service account, not "
    "an OAuth client or a gcloud user credential.";
constexpr const char* emailSentence = "That file's client_email is not a service-account address.";
constexpr const char* keyIDSentence = "That file's private_key_id is not the shape a key id has.";
constexpr const char* noAddressSentence = "This credential carries no service-account address.";

std::string tokenURISentence() {
    return "That file's token_uri is not " + std::string(ServiceAccountKey::tokenURI) +
           ", which is the only token endpoint this build will send an assertion to.";
}

// Being noreturn lets callers dereference a pointer right after the check that refuses null, and
// lets the switch over escapes end without a break.
[[noreturn]] void refuse(const std::string& sentence) {
    throw QuorvaneError::invalidInput(sentence);
}

// The four bytes JSON allows between tokens; the scanner skips them on both sides of the colon.
bool isJSONWhitespace(std::uint8_t byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// Plain range comparisons keep the answer independent of the locale, and a byte above 0x7F falls
// outside all three ranges whether char is signed or not.
bool isASCIILetterOrDigit(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A view onto the same bytes, valid only as long as they are; it does not check for UTF-8, so the
// readers of stored values do that before calling it.
std::string_view textOf(ByteView bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The private key taken out of the document, and how many raw bytes its string held
// between the quotation marks (now filler in the working copy).
struct LiftedKey {
    VaultSecret pem;
    std::size_t rawLength;
};

// Decodes the one "private_key" string of the working copy into zeroed scratch memory,
// then overwrites its raw text with the filler. Only the escapes a PEM text could carry
// are decoded; a Unicode escape is refused rather than interpreted.
LiftedKey liftPrivateKey(std::span<std::uint8_t> working) {
    static constexpr std::string_view needle = "\"private_key\"";
    // The search runs over raw bytes and knows nothing of JSON structure. A second "private_key"
    // anywhere, even nested or used as a value, makes the count two and is refused. A name written
    // with escapes does not match.
    const auto found = TokenExchangeReader::occurrences(platform::asBytes(needle), working);
    if (found.size() != 1) {
        refuse(notExactlyOneSentence);
    }
    const std::size_t size = working.size();
    std::size_t position = found.front() + needle.size();
    auto skipWhitespace = [&] {
        while (position < size && isJSONWhitespace(working[position])) {
            ++position;
        }
    };
    skipWhitespace();
    // A match that is a value rather than a member name is followed by a comma or a brace, not a
    // colon, and stops here.
    if (position >= size || working[position] != ':') {
        refuse(notStringSentence);
    }
    ++position;
    skipWhitespace();
    if (position >= size || working[position] != '"') {
        refuse(notStringSentence);
    }
    ++position;

    // Marks the first raw byte after the opening quotation mark; the overwrite and the raw length
    // below are both measured from it.
    const std::size_t start = position;
    SecretScratch scratch(ServiceAccountKey::maximumPEMBytes);
    std::uint8_t* decoded = scratch.data();
    std::size_t count = 0;
    for (;;) {
        if (position >= size) {
            refuse(notTerminatedSentence);
        }
        const std::uint8_t byte = working[position];
        // Only an unescaped quotation mark gets here, because the escape branch steps over both of
        // its bytes at once.
        if (byte == '"') {
            if (count == 0) {
                refuse(emptySentence);
            }
            break;
        }
        // JSON forbids raw control characters inside a string, so a PEM's line breaks have to
        // arrive as the two characters \n. This also refuses a string broken by a real line end.
        if (byte < 0x20) {
            refuse(controlSentence);
        }
        // Tested before each write, so the scratch cannot overflow. A key of exactly
        // maximumPEMBytes decoded bytes still passes, since its closing quotation mark is seen
        // before this test.
        if (count == ServiceAccountKey::maximumPEMBytes) {
            refuse(tooLargeSentence);
        }
        if (byte != '\\') {
            decoded[count++] = byte;
            ++position;
            continue;
        }
        // The switch reads one byte ahead, which has to lie inside the document.
        if (position + 1 >= size) {
            refuse(escapeAtEndSentence);
        }
        switch (working[position + 1]) {
            case '"':
            case '/':
            case '\\':
                decoded[count++] = working[position + 1];
                break;
            case 'b':
                decoded[count++] = 0x08;
                break;
            case 'f':
                decoded[count++] = 0x0C;
                break;
            case 'n':
                decoded[count++] = 0x0A;
                break;
            case 'r':
                decoded[count++] = 0x0D;
                break;
            case 't':
                decoded[count++] = 0x09;
                break;
            default:
                refuse(escapeSentence);
        }
        // An escape takes two raw bytes but yields one decoded byte, so the raw length can exceed
        // count: A\nB is 4 raw bytes and 3 decoded ones.
        position += 2;
    }
    // The range runs from start up to, but not including, the closing quotation mark. The document
    // keeps its length and its string delimiters, so it can still be parsed.
    std::fill(working.begin() + static_cast<std::ptrdiff_t>(start),
              working.begin() + static_cast<std::ptrdiff_t>(position),
              ServiceAccountKeyProbe::fillerByte);
    return LiftedKey{VaultSecret(scratch.view().first(count)), position - start};
}

// The member `key` of an object, null included; absent only when the object has none.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    // The returned pointer refers into the object and is valid only while that object lives
    // unchanged.
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* stringMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = member(object, key);
    // A missing member, a null and a value of another type all give nullptr, so callers refuse the
    // three alike.
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace

VaultSecret ServiceAccountKey::envelope(platform::ByteView file) {
    if (file.empty() || file.size() > maximumDocumentBytes) {
        refuse(sizeSentence);
    }
    // Secure memory, wiped when it goes on every path below.
    SecretScratch working(file.size());
    // The lifting overwrites the key's text, so it works on a copy and the caller's bytes stay as
    // they were.
    std::memcpy(working.data(), file.data(), file.size());
    // Has to run before the parse: the parser copies strings into ordinary memory that is not
    // wiped.
    LiftedKey key = liftPrivateKey(working.span());

    // The parser sees the document with the key's text replaced by filler. It refuses
    // nesting deeper than the platform's limit, and nothing below reads further than the
    // top level's members.
    std::optional<nlohmann::json> parsed = platform::parseJSON(textOf(working.view()));
    if (!parsed || !parsed->is_object()) {
        refuse(notObjectSentence);
    }
    const nlohmann::json& object = *parsed;

    // The parser must have found the very string the scanner lifted: filler only, as
    // long as the raw text was.
    const std::string* placeholder = stringMember(object, "private_key");
    // For the raw text A\nB the scanner reports 4, so exactly four filler bytes must come back. A
    // key nested in an inner object gets through the scanner but is no top-level member, so it is
    // refused here.
    if (placeholder == nullptr || placeholder->empty() || placeholder->size() != key.rawLength ||
        placeholder->find_first_not_of(static_cast<char>(ServiceAccountKeyProbe::fillerByte)) !=
            std::string::npos) {
        refuse(misplacedKeySentence);
    }

    const std::string* type = stringMember(object, "type");
    if (type == nullptr || *type != documentedType) {
        refuse(typeSentence);
    }
    const std::string* tokenEndpoint = stringMember(object, "token_uri");
    // The comparison is exact: a different case or a trailing slash is enough to refuse the file.
    if (tokenEndpoint == nullptr || *tokenEndpoint != tokenURI) {
        refuse(tokenURISentence());
    }
    const std::string* email = stringMember(object, "client_email");
    if (email == nullptr || !isDocumentedEmail(*email)) {
        refuse(emailSentence);
    }
    const std::string* keyIdentifier = nullptr;
    // The key identifier is optional. An absent member and a null both leave keyIdentifier null,
    // while an empty string or a value that is not a string is refused.
    if (const nlohmann::json* value = member(object, "private_key_id");
        value != nullptr && !value->is_null()) {
        if (!value->is_string() || !isDocumentedKeyID(value->get_ref<const std::string&>())) {
            refuse(keyIDSentence);
        }
        keyIdentifier = &value->get_ref<const std::string&>();
    }

    // Nothing is stored unless the key is an unencrypted PKCS#8 RSA key.
    key.pem.withBytes(
        [](ByteView pem) { RSAPrivateKeyMaterial::withPKCS1DER(pem, [](ByteView) {}); });

    // The email and keyIdentifier pointers refer into the parsed document, which lives until this
    // function returns, so they are still valid here.
    std::map<Field, VaultSecret> values;
    values.emplace(Field::identifier, VaultSecret(platform::asBytes(*email)));
    values.emplace(Field::privateKey, key.pem);
    // Without an identifier the field is left out rather than stored empty, and keyID then reports
    // it as absent.
    if (keyIdentifier != nullptr) {
        values.emplace(Field::keyIdentifier, VaultSecret(platform::asBytes(*keyIdentifier)));
    }
    return CompositeCredential::envelope(CompositeCredentialKind::serviceAccountKey, values);
}

std::string ServiceAccountKey::clientEmail(const VaultSecret& credential) {
    // The stored address is checked again before it becomes an ordinary string. Refusals from
    // reading the field itself, such as a missing one, pass through to the caller.
    return CompositeCredential::withCompositeField(
        credential, Field::identifier, [](ByteView bytes) -> std::string {
            if (!VaultSecret::bytesAreValidUTF8(bytes) || !isDocumentedEmail(textOf(bytes))) {
                refuse(noAddressSentence);
            }
            return std::string(textOf(bytes));
        });
}

std::optional<std::string> ServiceAccountKey::keyID(const VaultSecret& credential) noexcept {
    try {
        // Listing the fields first lets a credential without an identifier return early instead of
        // going through an exception.
        const auto fields = CompositeCredential::compositeFields(credential);
        if (std::find(fields.begin(), fields.end(), Field::keyIdentifier) == fields.end()) {
            return std::nullopt;
        }
        return CompositeCredential::withCompositeField(
            credential, Field::keyIdentifier, [](ByteView bytes) -> std::optional<std::string> {
                if (!VaultSecret::bytesAreValidUTF8(bytes) || !isDocumentedKeyID(textOf(bytes))) {
                    return std::nullopt;
                }
                return std::string(textOf(bytes));
            });
    } catch (...) {
        return std::nullopt;
    }
}

bool ServiceAccountKey::keyMaterialOccurs(const VaultSecret& credential,
                                          platform::ByteView reply) noexcept {
    // A credential without a private key and any failure on the way both give false, the same
    // answer as a reply in which nothing was found.
    try {
        const auto fields = CompositeCredential::compositeFields(credential);
        if (std::find(fields.begin(), fields.end(), Field::privateKey) == fields.end()) {
            return false;
        }
        return CompositeCredential::withCompositeField(
            credential, Field::privateKey,
            [&](ByteView pem) { return RSAPrivateKeyMaterial::keyMaterialOccurs(pem, reply); });
    } catch (...) {
        return false;
    }
}

bool ServiceAccountKey::isDocumentedEmail(std::string_view text) noexcept {
    if (text.empty() || text.size() > maximumEmailBytes || !text.ends_with(emailDomainSuffix)) {
        return false;
    }
    // Exactly one '@' is accepted, with text on both sides. In a text starting "ci-bot@demo" the
    // position is 6, so bytes 0 to 5 are the local part and the domain starts at 7.
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == text.size() ||
        text.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    // '_', '%' and '+' are allowed only before the '@'. Spaces, control characters and bytes
    // outside ASCII fit neither set.
    const auto local = [](char c) {
        return isASCIILetterOrDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    };
    const auto domain = [](char c) { return isASCIILetterOrDigit(c) || c == '.' || c == '-'; };
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), local) &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at) + 1, text.end(), domain);
}

bool ServiceAccountKey::isDocumentedKeyID(std::string_view text) noexcept {
    // Letters and digits only, so a hyphen or a space refuses the text. The empty check is needed
    // because all_of is true for an empty range.
    return !text.empty() && text.size() <= maximumKeyIDBytes &&
           std::all_of(text.begin(), text.end(), isASCIILetterOrDigit);
}

}  // namespace quorvane
