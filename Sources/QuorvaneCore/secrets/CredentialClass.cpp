/*
 * Maps the credential enumerations and CredentialClass to and from their stored text and JSON, and
 * answers from a class's case and payload which custody kinds it admits and whose authority it
 * carries. Reading runs from the outside in: CredentialClass::decode picks the one case member,
 * unwraps its payload object and hands the string inside to the same lookup that the enumerations'
 * own from_json functions use. Each step passes along a longer coding path, so a failure names the
 * value that broke. Writing goes through the storedText overloads, which the lookup also compares
 * against, so both directions share one spelling. The code keeps no mutable state.
 */
#include "QuorvaneCore/secrets/CredentialClass.hpp"

#include <nlohmann/json.hpp>

namespace quorvane {

namespace {

using Reason = CredentialDecodingError::Reason;

// Both encoded() and decode() use these member names, so changing one makes records written
// earlier undecodable.
constexpr std::string_view fixedTokenKey = "fixedToken";
constexpr std::string_view tokenExchangeKey = "tokenExchange";
constexpr std::string_view signedRequestKey = "signedRequest";
constexpr std::string_view payloadKey = "_0";

// Compares the text with storedText of each listed value, so there is no second table of names to
// keep in step. A value left out of `all` can be written but never read back. Empty text matches
// nothing, because every enumerator has a non-empty spelling.
template <class Enum, std::size_t Count>
std::optional<Enum> fromStoredText(const std::array<Enum, Count>& all, std::string_view text) {
    for (Enum value : all) {
        if (storedText(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

// The library's own type name, used in error messages; integers and floating-point values both
// read as "number".
std::string describeType(const nlohmann::json& json) {
    return json.type_name();
}

// Reads a string-stored enumeration, failing the way every credential record does.
template <class Enum, std::size_t Count>
Enum decodeStoredText(const nlohmann::json& json, const std::array<Enum, Count>& all,
                      std::string_view typeName, const std::vector<std::string>& codingPath) {
    // This check must come before get_ref, which would otherwise throw the library's own type
    // error without a coding path.
    if (!json.is_string()) {
        throw CredentialDecodingError(
            Reason::typeMismatch, codingPath,
            "Expected to decode String but found " + describeType(json) + " instead.");
    }
    // A reference into `json`, so the string is not copied.
    const auto& text = json.get_ref<const std::string&>();
    auto decoded = fromStoredText(all, text);
    if (!decoded) {
        throw CredentialDecodingError(Reason::dataCorrupted, codingPath,
                                      "Cannot initialize " + std::string(typeName) +
                                          " from invalid String value " + text + ".");
    }
    return *decoded;
}

// Returns its argument, so a caller can check and bind in one step. The reference lives only as
// long as the document passed in.
const nlohmann::json& requireObject(const nlohmann::json& json,
                                    const std::vector<std::string>& codingPath) {
    if (!json.is_object()) {
        throw CredentialDecodingError(Reason::typeMismatch, codingPath,
                                      "Expected to decode Dictionary<String, Any> but found " +
                                          describeType(json) + " instead.");
    }
    return json;
}

// Members beside the payload are ignored. A missing payload is reported at the case's path, for
// example {"tokenExchange"}, since there is no value at the longer path to point to.
const nlohmann::json& payloadOf(const nlohmann::json& caseValue,
                                const std::vector<std::string>& casePath) {
    const auto& object = requireObject(caseValue, casePath);
    auto found = object.find(payloadKey);
    if (found == object.end()) {
        throw CredentialDecodingError(Reason::keyNotFound, casePath,
                                      "No value associated with key _0.");
    }
    return *found;
}

// Takes the path by value, so the caller's path stays as it was and can still be used for errors
// at the outer level.
std::vector<std::string> appended(std::vector<std::string> path, std::string_view key) {
    path.emplace_back(key);
    return path;
}

}  // namespace

// --- Component enumerations -------------------------------------------------------

std::string_view storedText(TokenExchangeGrant grant) noexcept {
    switch (grant) {
        case TokenExchangeGrant::authorizationCodePKCE:
            return "authorizationCodePKCE";
        case TokenExchangeGrant::clientCredentials:
            return "clientCredentials";
        case TokenExchangeGrant::serviceAccountJWT:
            return "serviceAccountJWT";
    }
    // Reached only for a number that is no enumerator. With no default label in the switch, a
    // compiler can warn when a new enumerator is not handled.
    return {};
}

std::string_view storedText(RequestSigningScheme scheme) noexcept {
    switch (scheme) {
        case RequestSigningScheme::sigV4:
            return "sigV4";
        case RequestSigningScheme::ociRequestSignature:
            return "ociRequestSignature";
    }
    return {};
}

std::string_view storedText(CredentialSubjectType subject) noexcept {
    switch (subject) {
        case CredentialSubjectType::app:
            return "app";
        case CredentialSubjectType::user:
            return "user";
    }
    return {};
}

std::optional<TokenExchangeGrant> tokenExchangeGrant(std::string_view text) noexcept {
    return fromStoredText(allTokenExchangeGrants, text);
}

std::optional<RequestSigningScheme> requestSigningScheme(std::string_view text) noexcept {
    return fromStoredText(allRequestSigningSchemes, text);
}

std::optional<CredentialSubjectType> credentialSubjectType(std::string_view text) noexcept {
    return fromStoredText(allCredentialSubjectTypes, text);
}

void to_json(nlohmann::json& json, TokenExchangeGrant grant) {
    json = std::string(storedText(grant));
}

void from_json(const nlohmann::json& json, TokenExchangeGrant& grant) {
    // The path is empty because this hook receives only the value, not its place in a document.
    // `grant` is assigned after decoding succeeds, so a failure leaves it unchanged.
    grant = decodeStoredText(json, allTokenExchangeGrants, "TokenExchangeGrant", {});
}

void to_json(nlohmann::json& json, RequestSigningScheme scheme) {
    json = std::string(storedText(scheme));
}

void from_json(const nlohmann::json& json, RequestSigningScheme& scheme) {
    scheme = decodeStoredText(json, allRequestSigningSchemes, "RequestSigningScheme", {});
}

void to_json(nlohmann::json& json, CredentialSubjectType subject) {
    json = std::string(storedText(subject));
}

void from_json(const nlohmann::json& json, CredentialSubjectType& subject) {
    subject = decodeStoredText(json, allCredentialSubjectTypes, "CredentialSubjectType", {});
}

// --- CredentialClass ------------------------------------------------------------

const std::array<CredentialClass, 6>& CredentialClass::allCompiledClasses() noexcept {
    // Built at compile time, so the returned reference stays valid for the whole program.
    // CredentialClass has no default constructor, so a list shorter or longer than the array size
    // does not compile.
    static constexpr std::array<CredentialClass, 6> classes = {
        fixedToken(),
        tokenExchange(TokenExchangeGrant::authorizationCodePKCE),
        tokenExchange(TokenExchangeGrant::clientCredentials),
        tokenExchange(TokenExchangeGrant::serviceAccountJWT),
        signedRequest(RequestSigningScheme::sigV4),
        signedRequest(RequestSigningScheme::ociRequestSignature),
    };
    return classes;
}

std::optional<TokenExchangeGrant> CredentialClass::grant() const noexcept {
    // The payload byte means something only together with the case: 0 is authorizationCodePKCE
    // under tokenExchange, sigV4 under signedRequest, and a mere filler under fixedToken. The case
    // is therefore tested before the cast.
    if (case_ != Case::tokenExchange) {
        return std::nullopt;
    }
    return static_cast<TokenExchangeGrant>(payload_);
}

std::optional<RequestSigningScheme> CredentialClass::scheme() const noexcept {
    if (case_ != Case::signedRequest) {
        return std::nullopt;
    }
    return static_cast<RequestSigningScheme>(payload_);
}

bool CredentialClass::placesStoredCredentialInAHeader() const noexcept {
    return case_ == Case::fixedToken;
}

CredentialSubjectType CredentialClass::subjectType() const noexcept {
    // An absent grant compares unequal to any grant, so fixed tokens and signed requests fall
    // through to `app` without a test of their own.
    return grant() == TokenExchangeGrant::authorizationCodePKCE ? CredentialSubjectType::user
                                                                : CredentialSubjectType::app;
}

// Each custody kind appears under exactly one class, so the sets never overlap. The breaks after
// the inner switches are reached only by a payload that is no enumerator, and then the set is
// empty.
std::set<CompositeCredentialKind> CredentialClass::admissibleCustodyKinds() const {
    switch (case_) {
        case Case::fixedToken:
            return {CompositeCredentialKind::singleToken,
                    CompositeCredentialKind::identifierAndSecret};
        case Case::tokenExchange:
            switch (static_cast<TokenExchangeGrant>(payload_)) {
                case TokenExchangeGrant::authorizationCodePKCE:
                    return {CompositeCredentialKind::userGrant};
                case TokenExchangeGrant::clientCredentials:
                    return {CompositeCredentialKind::clientIDAndSecret};
                case TokenExchangeGrant::serviceAccountJWT:
                    return {CompositeCredentialKind::serviceAccountKey};
            }
            break;
        case Case::signedRequest:
            switch (static_cast<RequestSigningScheme>(payload_)) {
                case RequestSigningScheme::sigV4:
                    return {CompositeCredentialKind::accessKeyPair};
                case RequestSigningScheme::ociRequestSignature:
                    return {};
            }
            break;
    }
    return {};
}

bool CredentialClass::admits(CompositeCredentialKind custody) const {
    // An empty set refuses every custody kind, as happens for ociRequestSignature.
    return admissibleCustodyKinds().contains(custody);
}

std::string CredentialClass::receiptLabel() const {
    switch (case_) {
        case Case::fixedToken:
            return "fixed-token";
        case Case::tokenExchange:
            // The dereference relies on the enclosing case label, which guarantees that grant()
            // holds a value; the same goes for scheme() below.
            return "token-exchange/" + std::string(storedText(*grant()));
        case Case::signedRequest:
            return "signed-request/" + std::string(storedText(*scheme()));
    }
    return {};
}

nlohmann::json CredentialClass::encoded() const {
    nlohmann::json json = nlohmann::json::object();
    switch (case_) {
        case Case::fixedToken:
            json[std::string(fixedTokenKey)] = nlohmann::json::object();
            break;
        case Case::tokenExchange:
            // The library reads a braced list of pairs that start with a string as an object, so
            // this single pair becomes {"_0":"clientCredentials"} rather than an array.
            json[std::string(tokenExchangeKey)] = {
                {std::string(payloadKey), std::string(storedText(*grant()))}};
            break;
        case Case::signedRequest:
            json[std::string(signedRequestKey)] = {
                {std::string(payloadKey), std::string(storedText(*scheme()))}};
            break;
    }
    return json;
}

CredentialClass CredentialClass::decode(const nlohmann::json& json,
                                        const std::vector<std::string>& codingPath) {
    const auto& object = requireObject(json, codingPath);
    std::vector<std::string_view> present;
    // Only presence counts here, so a case member holding null is still counted and then fails the
    // object check further down.
    for (std::string_view key : {fixedTokenKey, tokenExchangeKey, signedRequestKey}) {
        if (object.contains(key)) {
            present.push_back(key);
        }
    }
    // Rejects none as well as several: {} gives 0, and an object with both fixedToken and
    // signedRequest gives 2, even if one of them is malformed.
    if (present.size() != 1) {
        throw CredentialDecodingError(Reason::typeMismatch, codingPath,
                                      "Invalid number of keys found, expected one.");
    }
    std::string_view key = present.front();
    auto casePath = appended(codingPath, key);
    const auto& caseValue = object.at(std::string(key));
    if (key == fixedTokenKey) {
        // Called only for its check. The object's contents are not looked at, so
        // {"fixedToken":{"x":1}} decodes as well, while {"fixedToken":null} fails with the path
        // ending in "fixedToken".
        requireObject(caseValue, casePath);
        return fixedToken();
    }
    const auto& payload = payloadOf(caseValue, casePath);
    // An unknown grant is reported one level deeper than a missing one:
    // {"tokenExchange":{"_0":"other"}} fails with dataCorrupted at {"tokenExchange", "_0"}, after
    // whatever path the caller supplied.
    auto payloadPath = appended(casePath, payloadKey);
    if (key == tokenExchangeKey) {
        return tokenExchange(
            decodeStoredText(payload, allTokenExchangeGrants, "TokenExchangeGrant", payloadPath));
    }
    // Only signedRequest is left here. A case name added to the list above needs its own branch
    // before this line, or its payload would be read as a signing scheme.
    return signedRequest(
        decodeStoredText(payload, allRequestSigningSchemes, "RequestSigningScheme", payloadPath));
}

}  // namespace quorvane
