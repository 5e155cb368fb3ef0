/*
 * Turns one route row into the concrete parts of a request: URL, method, content type and body.
 * The method and content type follow from which body source is present. bodyBytes supplies the
 * bodies known in advance, and bodyMatches compares against those same bytes, except that exchange
 * bodies are judged by their field names. Templated URLs are filled by resolvedURL, which parses
 * the finished text again before returning it. The hashes at the end follow the equality of the
 * two credential types.
 */
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"

#include <algorithm>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordHash.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

// The placeholder with { written as %7B and } as %7D, so a template can be parsed as a URL before
// its value is known.
constexpr std::string_view kEncodedPlaceholder = "%7BtenantID%7D";

// Works from left to right in one pass and goes on behind each match, so text brought in by the
// replacement is not searched again. The needle must not be empty, because the scan advances by
// its length. With replacement X, "/{tenantID}/a" yields "/", then X, then the tail "/a".
std::string replacingAll(std::string_view text, std::string_view needle,
                         std::string_view replacement) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        std::size_t found = text.find(needle, start);
        if (found == std::string_view::npos) {
            result.append(text.substr(start));
            return result;
        }
        result.append(text.substr(start, found - start));
        result.append(replacement);
        start = found + needle.size();
    }
}

[[noreturn]] void refuseUndescribedURL() {
    throw QuorvaneError::invalidInput(
        "That route's URL variable produced a URL the compiled template does not describe.");
}

}  // namespace

// --- URL variable ----------------------------------------------------------------

const std::string& rawValue(ProviderURLVariable) noexcept {
    static const std::string text = "tenantID";
    return text;
}

std::optional<ProviderURLVariable> providerURLVariableFromRawValue(std::string_view text) noexcept {
    if (text == "tenantID") {
        return ProviderURLVariable::tenantID;
    }
    return std::nullopt;
}

const std::string& placeholder(ProviderURLVariable) noexcept {
    static const std::string text = "{tenantID}";
    return text;
}

// The variable itself is ignored, since the enum has one member; a second member would need its
// own rule here.
bool admits(ProviderURLVariable, std::string_view value) noexcept {
    return ProviderTenantDirectory::isDocumented(value);
}

// --- Credential header -----------------------------------------------------------

ProviderCredentialHeader::BasicUsername ProviderCredentialHeader::BasicUsername::literal(
    std::string username) {
    return {Case::literal, std::move(username)};
}

ProviderCredentialHeader::BasicUsername
ProviderCredentialHeader::BasicUsername::compositeIdentifier() {
    return {Case::compositeIdentifier, {}};
}

// Relies on the member defaults, an empty name and Placement::nowhere; changing those defaults
// changes this preset.
ProviderCredentialHeader ProviderCredentialHeader::nowhere() {
    return {};
}

ProviderCredentialHeader ProviderCredentialHeader::bearer() {
    return authorization("Bearer");
}

ProviderCredentialHeader ProviderCredentialHeader::authorization(std::string scheme) {
    return {"Authorization", std::move(scheme), std::nullopt, Placement::header};
}

ProviderCredentialHeader ProviderCredentialHeader::bare(std::string name) {
    return {std::move(name), std::nullopt, std::nullopt, Placement::header};
}

ProviderCredentialHeader ProviderCredentialHeader::basic(std::string username) {
    return {"Authorization", "Basic", BasicUsername::literal(std::move(username)),
            Placement::header};
}

ProviderCredentialHeader ProviderCredentialHeader::basicComposite() {
    return {"Authorization", "Basic", BasicUsername::compositeIdentifier(), Placement::header};
}

// --- Credential source -----------------------------------------------------------

CredentialSource CredentialSource::storedField(CompositeCredentialField field) {
    return {Case::storedField, field};
}
CredentialSource CredentialSource::exchangedToken() {
    return {Case::exchangedToken, CompositeCredentialField::token};
}
CredentialSource CredentialSource::computedSignature() {
    return {Case::computedSignature, CompositeCredentialField::token};
}
CredentialSource CredentialSource::none() {
    return {Case::none, CompositeCredentialField::token};
}

std::optional<CompositeCredentialField> CredentialSource::field() const noexcept {
    if (kind_ == Case::storedField) {
        return field_;
    }
    return std::nullopt;
}

// --- Route description -----------------------------------------------------------

std::optional<URL> ProviderRouteSpec::templateURL(std::string_view urlTemplate) {
    return URL::parse(
        replacingAll(urlTemplate, placeholder(ProviderURLVariable::tenantID), kEncodedPlaceholder));
}

HTTPMethod ProviderRouteSpec::method() const noexcept {
    if (readOnlyDocument || literalBody || exchangeBody) {
        return HTTPMethod::post;
    }
    return HTTPMethod::get;
}

std::optional<std::string> ProviderRouteSpec::sentContentType() const {
    // A contentType set on a row without a body source is ignored, so a GET announces no type.
    // This test must name the same three sources as method().
    if (!readOnlyDocument && !literalBody && !exchangeBody) {
        return std::nullopt;
    }
    return contentType.value_or("application/json");
}

std::optional<platform::Bytes> ProviderRouteSpec::bodyBytes() const {
    if (literalBody) {
        return platform::toBytes(*literalBody);
    }
    if (readOnlyDocument) {
        // The one writer of this body: the adapter sends these bytes and the exact-match
        // check compares with them, so both must come from here.
        try {
            // The document "{ me }" becomes {"query":"{ me }"}; going through the JSON library
            // escapes quotes and line breaks inside the document.
            nlohmann::json body = nlohmann::json::object();
            body["query"] = *readOnlyDocument;
            return platform::toBytes(platform::jsonCompactSorted(body));
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

URL ProviderRouteSpec::resolvedURL(std::optional<std::string_view> filling) const {
    if (!isTemplated()) {
        // A filling for a route that cannot use it is an error, not something to drop silently,
        // because the caller then has the wrong route or the wrong value.
        if (filling) {
            throw QuorvaneError::invalidInput("That route takes no URL variable.");
        }
        return url;
    }
    // The value is tested before it is put into the text, so just hexadecimal digits and hyphens
    // can enter the URL and it cannot add a slash, a query or a host part.
    if (!filling || !admits(*variable, *filling)) {
        throw QuorvaneError::invalidInput(
            "That route's URL variable was not filled with a documented value.");
    }
    const std::string& marker = placeholder(*variable);
    std::string text = replacingAll(*urlTemplate, marker, *filling);
    if (text.find(marker) != std::string::npos) {
        refuseUndescribedURL();
    }
    std::optional<URL> resolved = URL::parse(text);
    // Comparing with the host of the row's url ties the filled URL to the host the table was
    // checked with. The remaining tests refuse parts that a row's template is not meant to carry,
    // even when the text parses.
    if (!resolved || resolved->scheme() != "https" || resolved->host() != url.host() ||
        resolved->port() || resolved->user() || resolved->password() || resolved->query() ||
        resolved->fragment()) {
        refuseUndescribedURL();
    }
    return *resolved;
}

bool ProviderRouteSpec::bodyMatches(const std::optional<SecretPayload>& body) const {
    // Exchange bodies must be handled first: bodyBytes returns nothing for them, so the code below
    // would take such a route for one without a body.
    if (exchangeBody) {
        if (!body || body->byteCount() < 1 ||
            body->byteCount() > ExchangeBodySpec::maximumBodyBytes) {
            return false;
        }
        // The comparison covers order as well as names, so the declared fields in another order do
        // not match.
        return ExchangeBodySpec::fieldNames(*body) == exchangeBody->fieldNames();
    }
    std::optional<platform::Bytes> expected = bodyBytes();
    if (!expected) {
        return !body.has_value();
    }
    // Lengths are compared first, so the payload's bytes are opened only when they could match.
    if (!body || body->byteCount() != expected->size()) {
        return false;
    }
    return body->withBytes([&](platform::ByteView bytes) {
        return std::equal(bytes.begin(), bytes.end(), expected->begin(), expected->end());
    });
}

}  // namespace quorvane

// Mixes in each member that equality compares, so equal headers hash alike. A new member should be
// added here too, or headers differing only in it will collide.
std::size_t std::hash<quorvane::ProviderCredentialHeader>::operator()(
    const quorvane::ProviderCredentialHeader& header) const noexcept {
    using quorvane::ProviderCredentialHeader;
    std::size_t seed = std::hash<std::string>{}(header.name);
    using quorvane::recordjson::hashCombine;
    // The added 1 keeps a present scheme apart from an absent one, which counts as 0, barring
    // wraparound.
    hashCombine(seed, header.scheme ? std::hash<std::string>{}(*header.scheme) + 1 : 0);
    std::size_t basic = 0;
    if (header.basicUsername) {
        // An absent user name stays 0. For equal user name text, a literal adds 1 and a composite
        // identifier adds 3 (1 + 1 * 2), so the two kinds get different values.
        basic = 1 + static_cast<std::size_t>(header.basicUsername->kind()) * 2 +
                std::hash<std::string>{}(header.basicUsername->username());
    }
    hashCombine(seed, basic);
    hashCombine(seed, static_cast<std::size_t>(header.placement));
    return seed;
}

std::size_t std::hash<quorvane::CredentialSource>::operator()(
    const quorvane::CredentialSource& source) const noexcept {
    std::size_t seed = static_cast<std::size_t>(source.kind());
    // The field is mixed in for storedField alone; the other kinds hash to their enumerator value.
    if (std::optional<quorvane::CompositeCredentialField> field = source.field()) {
        quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(*field));
    }
    return seed;
}
