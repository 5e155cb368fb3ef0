#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvaneCore/exchange/ExchangeBodySpec.hpp"
#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/http/HTTPMethod.hpp"
#include "QuorvaneProviders/http/TableRoute.hpp"
#include "QuorvaneProviders/http/URL.hpp"
#include "QuorvaneProviders/signing/SigV4Scope.hpp"

namespace quorvane {

// The one variable a route's URL may take: a tenant identifier.
enum class ProviderURLVariable {
    tenantID,
};

inline constexpr std::array<ProviderURLVariable, 1> allProviderURLVariables = {
    ProviderURLVariable::tenantID,
};

// "tenantID".
const std::string& rawValue(ProviderURLVariable variable) noexcept;
std::optional<ProviderURLVariable> providerURLVariableFromRawValue(std::string_view text) noexcept;
// "{tenantID}": what stands in a URL template where the value goes.
const std::string& placeholder(ProviderURLVariable variable) noexcept;
// Whether the tenant directory documents the value: a GUID written 8-4-4-4-12 in
// hexadecimal digits of either case, exactly 36 characters.
bool admits(ProviderURLVariable variable, std::string_view value) noexcept;

// How a credential is carried in a request header. The value a header yields, in this
// order: with a composite-identifier user name, HTTP Basic of the credential's
// identifier and secret fields; with a literal user name, HTTP Basic of that name and
// the token field; with a scheme, the scheme, one space and the secret; otherwise the
// secret itself.
struct ProviderCredentialHeader {
    // The Basic user name: a fixed text, or the identifier field of the credential.
    class BasicUsername {
      public:
        enum class Case : std::uint8_t { literal, compositeIdentifier };

        static BasicUsername literal(std::string username);
        static BasicUsername compositeIdentifier();

        Case kind() const noexcept { return kind_; }
        // The user name of `literal`; empty for `compositeIdentifier`.
        const std::string& username() const noexcept { return username_; }

        friend bool operator==(const BasicUsername&, const BasicUsername&) = default;

      private:
        BasicUsername(Case kind, std::string username)
            : kind_(kind), username_(std::move(username)) {}

        Case kind_;
        std::string username_;
    };

    enum class Placement : std::uint8_t { header, nowhere };

    // Empty when nothing is placed.
    std::string name;
    // The word written before the secret, as "Bearer".
    std::optional<std::string> scheme;
    // Present for an HTTP Basic credential.
    std::optional<BasicUsername> basicUsername;
    Placement placement = Placement::nowhere;

    // The presets manifests use.
    static ProviderCredentialHeader nowhere();
    // "Authorization", "Bearer".
    static ProviderCredentialHeader bearer();
    static ProviderCredentialHeader authorization(std::string scheme);
    // The named header with the bare secret.
    static ProviderCredentialHeader bare(std::string name);
    // "Authorization", "Basic", the literal user name.
    static ProviderCredentialHeader basic(std::string username);
    // "Authorization", "Basic", the credential's identifier as the user name.
    static ProviderCredentialHeader basicComposite();

    friend bool operator==(const ProviderCredentialHeader&,
                           const ProviderCredentialHeader&) = default;
};

// Where the credential a request carries comes from.
class CredentialSource {
  public:
    enum class Case : std::uint8_t {
        // The owner's stored credential, placed with the route's credential header; the
        // field says which field of the stored value the header carries.
        storedField,
        // A short-lived token obtained through the route's token route, placed with the
        // credential header; the stored credential is not sent.
        exchangedToken,
        // The stored credential keys a request signature and is not sent.
        computedSignature,
        // Nothing is placed (token routes, whose body carries the credential material).
        none,
    };

    static CredentialSource storedField(CompositeCredentialField field);
    static CredentialSource exchangedToken();
    static CredentialSource computedSignature();
    static CredentialSource none();

    Case kind() const noexcept { return kind_; }
    bool placesAStoredField() const noexcept { return kind_ == Case::storedField; }
    // The field of a storedField source; absent for the others.
    std::optional<CompositeCredentialField> field() const noexcept;

    friend bool operator==(const CredentialSource&, const CredentialSource&) = default;

  private:
    CredentialSource(Case kind, CompositeCredentialField field) : kind_(kind), field_(field) {}

    Case kind_;
    // Meaningful for storedField only; token otherwise, so equality compares only what
    // the case carries.
    CompositeCredentialField field_;
};

// One compiled table route: where the request goes, how the credential travels, which
// body it carries, how a tenant identifier fills its URL and, for a token route, how its
// reply is read. Rows are written by the provider manifests; the derived members below
// are what the adapter builds requests from and what the exact-match check compares
// them with.
//
// The rows keep these rules, which the route table checks when it is built: at most one
// of literalBody, readOnlyDocument and exchangeBody; urlTemplate contains "{tenantID}"
// and has the host of `url` when both it and `variable` are present (a route with only
// one of them is untemplated); a computedSignature route has a signingScope; storedField
// and exchangedToken routes place their header under a non-empty name, the others
// nowhere.
struct ProviderRouteSpec {
    Provider provider;
    // The request URL (https). For a templated route only its host counts: write it with
    // `templateURL`, which keeps the placeholder percent-encoded.
    URL url;
    ProviderCredentialHeader credentialHeader;
    // Sent with every request of the route.
    std::map<std::string, std::string> staticHeaders{};
    // One reply header whose value the transport copies into the reply.
    std::optional<std::string> projectedResponseHeader{};
    // A read-only GraphQL document, sent as {"query": document}.
    std::optional<std::string> readOnlyDocument{};
    // A fixed body, sent as its UTF-8 bytes.
    std::optional<std::string> literalBody{};
    // The Content-Type of the body.
    std::optional<std::string> contentType{};
    CredentialSource credentialSource;
    // On a token route: the form body built from the stored credential.
    std::optional<ExchangeBodySpec> exchangeBody{};
    // On a computedSignature route: the headers the signature covers.
    std::set<SignedRequestHeader> signedHeaders{};
    // On a computedSignature route: region and service of the signature.
    std::optional<SigV4Scope> signingScope{};
    // URL text containing "{tenantID}".
    std::optional<std::string> urlTemplate{};
    std::optional<ProviderURLVariable> variable{};
    // On an exchangedToken route: the route that obtains the token.
    std::optional<TableRoute> tokenRoute{};
    // On a token route: how its reply is read and checked.
    std::optional<TokenExchangeSpec> tokenReply{};

    // The URL to write as a templated route's `url`: the template with every
    // "{tenantID}" written "%7BtenantID%7D"; absent when that does not parse.
    static std::optional<URL> templateURL(std::string_view urlTemplate);

    // Both `variable` and `urlTemplate` are present.
    bool isTemplated() const noexcept { return variable.has_value() && urlTemplate.has_value(); }
    // POST when the route has a read-only document, a literal body or an exchange body;
    // GET otherwise.
    HTTPMethod method() const noexcept;
    // None without a body source; otherwise contentType, or "application/json".
    std::optional<std::string> sentContentType() const;
    // The literal body's bytes, else the document's {"query": ...} JSON (compact, keys
    // sorted), else none. An exchange body needs the credential and is never made here.
    std::optional<platform::Bytes> bodyBytes() const;
    // The URL of one request. Untemplated: `url`, and no filling may be given. Templated:
    // the template with the documented filling in place of every placeholder, which must
    // parse as an https URL with the host of `url` and no port, user, password, query or
    // fragment. Throws QuorvaneError::invalidInput with the rule's sentence.
    URL resolvedURL(std::optional<std::string_view> filling) const;
    // Whether an outgoing body is the body this route sends: for a token route, 1 to
    // ExchangeBodySpec::maximumBodyBytes bytes whose field names are the declared ones in
    // order (values are not compared); otherwise exactly the bytes of `bodyBytes`, or no
    // body at all when it has none.
    bool bodyMatches(const std::optional<SecretPayload>& body) const;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProviderCredentialHeader> {
    std::size_t operator()(const quorvane::ProviderCredentialHeader& header) const noexcept;
};

template <>
struct std::hash<quorvane::CredentialSource> {
    std::size_t operator()(const quorvane::CredentialSource& source) const noexcept;
};
