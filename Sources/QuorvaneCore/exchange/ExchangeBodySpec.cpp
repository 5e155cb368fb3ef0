/*
 * Compiles an ordered list of fields into a form-encoded request body held in a secret payload,
 * and reads the field names back out of such a body. Each value comes from a literal, the stored
 * credential, an assertion signed on the spot, or the inputs of a running ceremony. A field whose
 * source is absent throws, so a body with a gap in it is not returned. The JSON conversions and
 * hashes let the specification itself be stored and compared without holding any of those secrets.
 */
#include "QuorvaneCore/exchange/ExchangeBodySpec.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/exchange/FormEncoding.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

using Field = CompositeCredentialField;

constexpr const char* noAssertionSentence =
    "This exchange body compiles an assertion field with no assertion to sign.";
constexpr const char* noCodeSentence =
    "This exchange body compiles an authorization code with no code to fill it.";
constexpr const char* noVerifierSentence =
    "This exchange body compiles a PKCE verifier with no ceremony to take one from.";
constexpr const char* noRefreshTokenSentence =
    "This exchange body compiles a refresh token with no refresh token to fill it.";
constexpr const char* noReturnTargetSentence =
    "This exchange body compiles a ceremony return target with no ceremony to derive one from.";

// The order must follow the numeric values of ExchangeEphemeral, because rawValue uses the
// enumerator as an index. The strings are also the JSON form, so changing one would make documents
// written earlier fail to decode.
const std::array<std::string, 3>& ephemeralNames() {
    static const std::array<std::string, 3> names = {"code", "codeVerifier", "refreshToken"};
    return names;
}

// A secret of no bytes counts as absent wherever a value is asked for.
const VaultSecret* present(const std::optional<VaultSecret>& secret) noexcept {
    // The pointer leads into the optional passed in, so it is good only while that optional lives
    // and keeps its value.
    return secret && secret->byteCount() > 0 ? &*secret : nullptr;
}

// Appends bytes as UTF-8 text with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (as the Unicode standard recommends).
void appendRepairingUTF8(std::string& out, platform::ByteView bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t index = 0;
    while (index < bytes.size()) {
        const std::uint8_t lead = bytes[index];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++index;
            continue;
        }
        std::size_t length = 0;
        // The default range for a continuation byte. A few lead bytes narrow it for the second
        // byte only, which is where overlong forms, surrogates and values past the Unicode range
        // can be told apart.
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        // C0 and C1 could only start overlong forms, so they are left out. Like stray continuation
        // bytes and F5 to FF, they keep length at 0.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
            // would encode a surrogate.
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would
            // lie past U+10FFFF.
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        }
        if (length == 0) {
            out.append(replacement);
            ++index;
            continue;
        }
        // How many bytes of the sequence are well formed; the second byte has its own range.
        std::size_t valid = 1;
        // Stops at the first byte that does not fit or at the end of the input. For E2 82 41 it
        // ends with valid at 2, so the two bytes become one replacement and 41 is then read as the
        // letter A. For ED A0 80 it ends at 1, and the other two bytes are replaced one by one.
        while (valid < length && index + valid < bytes.size()) {
            const std::uint8_t next = bytes[index + valid];
            const std::uint8_t min = valid == 1 ? low : 0x80;
            const std::uint8_t max = valid == 1 ? high : 0xBF;
            if (next < min || next > max) {
                break;
            }
            ++valid;
        }
        if (valid == length) {
            out.append(reinterpret_cast<const char*>(bytes.data() + index), length);
        } else {
            out.append(replacement);
        }
        // The offending byte is not skipped, since it may start a character of its own. As valid
        // is at least 1, the loop moves on in each pass.
        index += valid;
    }
}

// Separators are written as raw bytes, because form encoding would escape them and they would no
// longer divide the fields.
void appendSeparator(SecretPayloadBuilder& builder, char separator) {
    const std::uint8_t byte = static_cast<std::uint8_t>(separator);
    builder.appendBytes(platform::ByteView(&byte, 1));
}

}  // namespace

// --- Ephemeral values -----------------------------------------------------------------

const std::string& rawValue(ExchangeEphemeral ephemeral) noexcept {
    // The index is not checked, so the value must be one of the three declared enumerators.
    return ephemeralNames()[static_cast<std::size_t>(ephemeral)];
}

// The match is exact and case-sensitive, and an unknown text gives an empty result, which
// from_json turns into an error.
std::optional<ExchangeEphemeral> exchangeEphemeralFromRawValue(std::string_view text) noexcept {
    for (ExchangeEphemeral ephemeral : allExchangeEphemerals) {
        if (rawValue(ephemeral) == text) {
            return ephemeral;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, ExchangeEphemeral ephemeral) {
    json = rawValue(ephemeral);
}

void from_json(const nlohmann::json& json, ExchangeEphemeral& ephemeral) {
    // Tested first so that a wrong type is reported as a CredentialDecodingError; get_ref would
    // otherwise throw the JSON library's own exception.
    if (!json.is_string()) {
        throw CredentialDecodingError(CredentialDecodingError::Reason::typeMismatch, {},
                                      "Expected to decode String but found another value instead.");
    }
    const auto& text = json.get_ref<const std::string&>();
    auto decoded = exchangeEphemeralFromRawValue(text);
    if (!decoded) {
        throw CredentialDecodingError(
            CredentialDecodingError::Reason::dataCorrupted, {},
            "Cannot initialize ExchangeEphemeral from invalid String value " + text + ".");
    }
    // Assigned only after decoding has succeeded, so a failure leaves the caller's value as it
    // was.
    ephemeral = *decoded;
}

// --- Fields -----------------------------------------------------------------------------

ExchangeBodyField ExchangeBodyField::literal(std::string name, std::string value) {
    // The factories fix the kind when the field is made and then fill just the member that belongs
    // to it. Readers should therefore look at the kind first.
    ExchangeBodyField field(Case::literal, std::move(name));
    field.literalValue_ = std::move(value);
    return field;
}

ExchangeBodyField ExchangeBodyField::credentialField(std::string name,
                                                     CompositeCredentialField credentialField) {
    ExchangeBodyField field(Case::credentialField, std::move(name));
    field.field_ = credentialField;
    return field;
}

ExchangeBodyField ExchangeBodyField::assertion(std::string name) {
    return ExchangeBodyField(Case::assertion, std::move(name));
}

ExchangeBodyField ExchangeBodyField::ephemeral(std::string name, ExchangeEphemeral value) {
    ExchangeBodyField field(Case::ephemeral, std::move(name));
    field.ephemeral_ = value;
    return field;
}

ExchangeBodyField ExchangeBodyField::ceremonyReturnTarget(std::string name) {
    return ExchangeBodyField(Case::ceremonyReturnTarget, std::move(name));
}

// Answers only for a credential field, so whatever the member holds in another kind of field
// cannot be taken for a real choice. ephemeralValue works the same way.
std::optional<CompositeCredentialField> ExchangeBodyField::field() const noexcept {
    if (kind_ != Case::credentialField) {
        return std::nullopt;
    }
    return field_;
}

std::optional<ExchangeEphemeral> ExchangeBodyField::ephemeralValue() const noexcept {
    if (kind_ != Case::ephemeral) {
        return std::nullopt;
    }
    return ephemeral_;
}

// --- Spec -------------------------------------------------------------------------------

std::vector<std::string> ExchangeBodySpec::fieldNames() const {
    std::vector<std::string> names;
    names.reserve(fields.size());
    for (const auto& field : fields) {
        names.push_back(field.name());
    }
    return names;
}

// Walks the fields once and appends straight into the builder. The time is passed on to the signer
// and not read here, so the caller decides which moment an assertion is signed for.
SecretPayload ExchangeBodySpec::body(const VaultSecret& credential,
                                     const std::optional<ExchangeCeremonyInputs>& ceremony,
                                     Date now) const {
    // Zero-filled when made and wiped, all of it, when the compile ends on any path.
    SecretPayloadBuilder builder(maximumBodyBytes);
    // May be null even when ceremony inputs are given, as these can carry a code or refresh token
    // without a ceremony object. The cases below therefore test each source separately.
    const ProviderConnectCeremony* connect = ceremony ? ceremony->ceremony : nullptr;
    for (std::size_t index = 0; index < fields.size(); ++index) {
        const ExchangeBodyField& field = fields[index];
        // The separator goes before each field but the first, so two fields give a=1&b=2 with no
        // trailing separator, and an empty list appends nothing.
        if (index > 0) {
            appendSeparator(builder, '&');
        }
        FormEncoding::appendFormName(builder, field.name());
        appendSeparator(builder, '=');
        switch (field.kind()) {
            case ExchangeBodyField::Case::literal:
                FormEncoding::appendFormValue(builder, field.literalValue());
                break;
            case ExchangeBodyField::Case::credentialField:
                // The dereference relies on the kind: field() has a value exactly when the case is
                // credentialField.
                FormEncoding::appendFormValue(builder, credential, *field.field());
                break;
            case ExchangeBodyField::Case::assertion: {
                // Refused before anything is signed.
                if (!assertion) {
                    throw QuorvaneError::unsupported(noAssertionSentence);
                }
                // The credential is the signing input here and is not itself written to the body.
                // Signing happens once for each assertion field, so a specification with two of
                // them signs twice.
                const SignedAssertion signedAssertion =
                    JWTAssertionSigner::sign(*assertion, credential, now);
                FormEncoding::appendFormValue(builder, signedAssertion.assertion, Field::token);
                break;
            }
            case ExchangeBodyField::Case::ephemeral:
                switch (*field.ephemeralValue()) {
                    case ExchangeEphemeral::code: {
                        // An empty code is refused like an absent one, so the body cannot carry a
                        // code field with nothing after the equals sign.
                        const VaultSecret* code = ceremony ? present(ceremony->code) : nullptr;
                        if (code == nullptr) {
                            throw QuorvaneError::unsupported(noCodeSentence);
                        }
                        FormEncoding::appendFormValue(builder, *code, Field::token);
                        break;
                    }
                    case ExchangeEphemeral::codeVerifier:
                        // The verifier belongs to the ceremony object, so this case needs that
                        // object and does not look at whether a code was given.
                        if (connect == nullptr) {
                            throw QuorvaneError::unsupported(noVerifierSentence);
                        }
                        FormEncoding::appendFormValue(builder, connect->codeVerifier());
                        break;
                    case ExchangeEphemeral::refreshToken: {
                        const VaultSecret* refreshToken =
                            ceremony ? present(ceremony->refreshToken) : nullptr;
                        if (refreshToken == nullptr) {
                            throw QuorvaneError::unsupported(noRefreshTokenSentence);
                        }
                        FormEncoding::appendFormValue(builder, *refreshToken, Field::token);
                        break;
                    }
                }
                break;
            case ExchangeBodyField::Case::ceremonyReturnTarget: {
                // Two failures meet in one refusal: no ceremony object, or a request ID for which
                // no return URL can be made.
                std::optional<std::string> target =
                    connect ? ProviderConnectReturn::url(connect->requestID()) : std::nullopt;
                if (!target) {
                    throw QuorvaneError::unsupported(noReturnTargetSentence);
                }
                FormEncoding::appendFormValue(builder, *target);
                break;
            }
        }
    }
    // Reached only when each field has been written, since a missing source leaves by an
    // exception.
    return builder.finish();
}

// Works on the finished bytes, so it shows what was really produced and not what a specification
// promises. Names are returned as they stand in the body, without undoing the form encoding. For
// a=1&b=2 the first piece ends at index 3 with its name ending at 1, the next starts at 4, and the
// result is a and b.
std::vector<std::string> ExchangeBodySpec::fieldNames(const SecretPayload& producedBody) {
    return producedBody.withBytes([](platform::ByteView bytes) {
        std::vector<std::string> names;
        // The loop below adds a name before it tests for the end, so without this an empty body
        // would yield one empty name.
        if (bytes.empty()) {
            return names;
        }
        // Pieces are split at the raw "&" bytes: an ASCII byte is never part of a UTF-8
        // sequence, so this is the split of the decoded text. Only each piece's name is
        // decoded; the values are stepped over.
        std::size_t start = 0;
        for (;;) {
            std::size_t end = start;
            while (end < bytes.size() && bytes[end] != '&') {
                ++end;
            }
            std::size_t nameEnd = start;
            // Only the first equals sign ends the name. A piece without one counts as a name in
            // full.
            while (nameEnd < end && bytes[nameEnd] != '=') {
                ++nameEnd;
            }
            std::string name;
            appendRepairingUTF8(name, bytes.subspan(start, nameEnd - start));
            names.push_back(std::move(name));
            // Tested after the name is added, so a body ending in & gives one last empty name
            // instead of silently losing that piece.
            if (end == bytes.size()) {
                break;
            }
            start = end + 1;
        }
        return names;
    });
}

}  // namespace quorvane

// The optional parts add 1 to the enumerator so that absent, which is 0, differs from the first
// enumerator, whose number is also 0.
std::size_t std::hash<quorvane::ExchangeBodyField>::operator()(
    const quorvane::ExchangeBodyField& field) const noexcept {
    std::size_t seed = 0;
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(field.kind()));
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(field.name()));
    quorvane::recordjson::hashCombine(seed, std::hash<std::string>{}(field.literalValue()));
    quorvane::recordjson::hashCombine(
        seed, field.field() ? static_cast<std::size_t>(*field.field()) + 1 : 0);
    quorvane::recordjson::hashCombine(
        seed, field.ephemeralValue() ? static_cast<std::size_t>(*field.ephemeralValue()) + 1 : 0);
    return seed;
}

// Mixes in the field count, then the fields in body order, then the assertion. An absent assertion
// counts as 0 and a present one as its hash plus 1, so specifications that differ only there
// usually hash apart.
std::size_t std::hash<quorvane::ExchangeBodySpec>::operator()(
    const quorvane::ExchangeBodySpec& spec) const noexcept {
    std::size_t seed = 0;
    quorvane::recordjson::hashCombine(seed, spec.fields.size());
    for (const auto& field : spec.fields) {
        quorvane::recordjson::hashCombine(seed, std::hash<quorvane::ExchangeBodyField>{}(field));
    }
    quorvane::recordjson::hashCombine(
        seed, spec.assertion ? std::hash<quorvane::JWTAssertionSpec>{}(*spec.assertion) + 1 : 0);
    return seed;
}
