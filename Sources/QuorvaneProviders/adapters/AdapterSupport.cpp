/*
 * Gives the provider adapters shared ways to build routes and to read replies. The route helpers
 * stack up: roleURL looks up a host and calls hostURL, and bearerGet fills in the header for
 * tokenGet. The readers rest on ValueFree and differ in how they treat a missing value: the
 * required ones throw providerResultInvalid, the others return an absent value. A URL that cannot
 * be formed is a logic_error instead, because it comes from an adapter's own constants and not
 * from a reply.
 */
#include "QuorvaneProviders/adapters/AdapterSupport.hpp"

#include <stdexcept>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

URL AdapterSupport::hostURL(std::string_view host, std::string_view path) {
    // Plain joining with no separator added, so the path must bring its leading slash, as "/" does
    // in the AWS route.
    std::string text = "https://";
    text += host;
    text += path;
    std::optional<URL> url = URL::parse(text);
    if (!url) {
        throw std::logic_error("An adapter route does not make a URL: " + text);
    }
    return *url;
}

URL AdapterSupport::roleURL(std::string_view role, std::string_view path) {
    return hostURL(ProviderAPIHosts::adapter(role), path);
}

ProviderRouteSpec AdapterSupport::tokenGet(Provider provider, URL url,
                                           ProviderCredentialHeader header, Headers staticHeaders) {
    // The header says where the token goes and the source which stored field it comes from. Fields
    // not named here, such as a literal body or a signing scope, keep their defaults.
    return ProviderRouteSpec{
        .provider = provider,
        .url = std::move(url),
        .credentialHeader = std::move(header),
        .staticHeaders = std::move(staticHeaders),
        .credentialSource = CredentialSource::storedField(CompositeCredentialField::token),
    };
}

ProviderRouteSpec AdapterSupport::bearerGet(Provider provider, URL url, Headers staticHeaders) {
    return tokenGet(provider, std::move(url), ProviderCredentialHeader::bearer(),
                    std::move(staticHeaders));
}

ProviderAdapterManifest::PrincipalReader AdapterSupport::noPrincipal() {
    return [](const FixedHTTPResponse&, const VaultSecret&) { return ProviderPrincipal{}; };
}

ProviderAdapterManifest::PrincipalReader AdapterSupport::noPrincipalAfterRows(std::string key) {
    // The reader outlives this call, so it owns the key. The rows are dropped: rowsUnder runs only
    // so that any refusal it raises stops the reply from being accepted.
    return [key = std::move(key)](const FixedHTTPResponse& reply, const VaultSecret&) {
        (void)rowsUnder(reply.body, key);
        return ProviderPrincipal{};
    };
}

ValueFree::Rows AdapterSupport::rowsUnder(platform::ByteView body, std::string_view key) {
    return ValueFree::rows(ValueFree::object(body), key);
}

nlohmann::json AdapterSupport::objectUnder(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* found = ValueFree::find(object, key);
    // A missing key, a null and an array are all refused alike. The pointer is tested first
    // because it is null for a missing key.
    if (found == nullptr || !found->is_object()) {
        throw QuorvaneError::providerResultInvalid();
    }
    return *found;
}

std::string AdapterSupport::requiredIdentifier(const nlohmann::json& object, std::string_view key,
                                               const VaultSecret& credential) {
    std::optional<std::string> id = ValueFree::identifier(
        ValueFree::find(object, key), ValueFree::maximumIdentifierBytes, credential);
    if (!id) {
        throw QuorvaneError::providerResultInvalid();
    }
    return std::move(*id);
}

ProviderPrincipal AdapterSupport::soleRowPrincipal(const ValueFree::Rows& rows,
                                                   std::string_view idKey,
                                                   std::string_view nameKey,
                                                   const VaultSecret& credential) {
    // With no row or several, no single one can speak for the credential, so the principal stays
    // empty and nothing is thrown. This also keeps front() off an empty list.
    if (rows.size() != 1) {
        return {};
    }
    const auto identifier = [&](std::string_view key) {
        return ValueFree::identifier(ValueFree::find(rows.front(), key),
                                     ValueFree::maximumIdentifierBytes, credential);
    };
    return {identifier(idKey), identifier(nameKey)};
}

std::optional<std::string> AdapterSupport::displayName(const nlohmann::json& object,
                                                       std::string_view key,
                                                       const VaultSecret& credential) {
    return ValueFree::displayText(ValueFree::find(object, key), ValueFree::maximumDisplayNameBytes,
                                  credential);
}

std::optional<std::string> AdapterSupport::identifierText(std::string_view text,
                                                          std::size_t maxBytes,
                                                          const VaultSecret& credential) {
    // Wrapped as a JSON string because ValueFree::identifier takes a pointer to a JSON value; XML
    // text thus passes the same check as JSON fields. It needs a name so that its address can be
    // taken.
    const nlohmann::json value = std::string(text);
    return ValueFree::identifier(&value, maxBytes, credential);
}

std::string AdapterSupport::orMissing(const std::optional<std::string>& text) {
    // Only an absent value is replaced; a present but empty string is returned as it is.
    return text.value_or(std::string(ValueFree::missingItemMark));
}

}  // namespace quorvane
