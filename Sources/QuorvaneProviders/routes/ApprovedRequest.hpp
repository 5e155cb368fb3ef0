#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CredentialClass.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"
#include "QuorvaneProviders/http/HTTPMethod.hpp"
#include "QuorvaneProviders/http/ProviderRoute.hpp"
#include "QuorvaneProviders/http/URL.hpp"
#include "QuorvaneProviders/routes/ProviderRouteSpec.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/signing/SigV4Scope.hpp"

namespace quorvane {

namespace platform {
class BundleSettings;
}

// The approved template of one provider request: the gate nothing passes unless it
// equals its template. The transport derives the template from the request's route,
// checks the request against it field by field, and then takes every header it puts on
// the wire from the template, never from the request. Templates are data: the route
// descriptions of the route table for table routes, the mutation route table for
// write routes, and the fixed values here for the seven hard-wired OpenAI and
// Cloudflare routes.
//
// A template mirrors the route it was derived from (`route()`), and all of its
// properties follow from that route and its table entry. A table-route template
// refers to its entry inside the route table it was derived from, which must
// outlive it (the shared table lives as long as the process).
//
// Deriving and matching are pure and may run on any thread; nothing here throws except
// the steps for the transport below, with `mismatch()` or the credential's own errors.
class ApprovedRequest {
  public:
    // Every disagreement between a request and its template.
    static constexpr std::string_view mismatchMessage =
        "Provider request does not match an approved operation template.";
    // QuorvaneError::transport with mismatchMessage.
    static QuorvaneError mismatch();

    // The template of the request's route: none when an identifier in the route is not
    // in canonical form, the route has no entry in `table`, a mutation route
    // does not admit its method, a table route's entry has a URL variable (it is admitted
    // only as a tenant-table route) or a tenant-table route's tenant does not fill its
    // spec's template. The request's provider, URL, method, body and secrets play no part
    // here; `matchesExactly` judges them.
    static std::optional<ApprovedRequest> derive(
        const FixedHTTPRequest& request,
        const ProviderRouteTable& table = ProviderRouteTable::shared());
    // A template refers into its table, so the table may not be a temporary.
    static std::optional<ApprovedRequest> derive(const FixedHTTPRequest& request,
                                                 const ProviderRouteTable&& table) = delete;

    // Whether the request equals this template in every respect: provider; method; the
    // URL's text character for character (no normalisation); the URL's parts (scheme
    // exactly "https", the template's host, no port, user, password, query or fragment);
    // exactly the secret the template's credential source needs, placed where that
    // source places it; and the body (table routes: the spec's body check; every other
    // route: none for GET and DELETE, 1 byte up to the route's capacity for POST, PUT
    // and PATCH).
    bool matchesExactly(const FixedHTTPRequest& request) const;

    // Both steps: the template of a request that matches it exactly, else mismatch().
    static ApprovedRequest approve(const FixedHTTPRequest& request,
                                   const ProviderRouteTable& table = ProviderRouteTable::shared());
    static ApprovedRequest approve(const FixedHTTPRequest& request,
                                   const ProviderRouteTable&& table) = delete;

    // --- Template properties -----------------------------------------------------------

    // The case of the template: the route it was derived from.
    const ProviderRoute& route() const noexcept { return route_; }
    Provider provider() const noexcept { return provider_; }
    HTTPMethod method() const noexcept { return method_; }
    const URL& expectedURL() const noexcept { return expectedURL_; }
    const std::map<std::string, std::string>& staticHeaders() const noexcept {
        return *staticHeaders_;
    }
    const std::optional<std::string>& sentContentType() const noexcept { return sentContentType_; }
    const CredentialSource& credentialSource() const noexcept { return credentialSource_; }
    const ProviderCredentialHeader& credentialHeader() const noexcept { return credentialHeader_; }
    const std::optional<std::string>& projectedResponseHeader() const noexcept;
    // The scheme of a signedRequest credential class; absent for the other classes.
    std::optional<RequestSigningScheme> signingScheme() const noexcept {
        return credentialClass_.scheme();
    }
    const std::optional<SigV4Scope>& signingScope() const noexcept;
    const std::set<SignedRequestHeader>& signedHeaders() const noexcept;
    // The class of the provider's manifest; fixedToken for a provider without one.
    CredentialClass credentialClass() const noexcept { return credentialClass_; }

    // --- What the transport puts on the wire, for a request that matched ----------------

    // One header of the template that holds no secret.
    struct WireHeader {
        std::string name;
        std::string value;

        friend bool operator==(const WireHeader&, const WireHeader&) = default;
    };

    // Where the request's one secret goes.
    enum class CredentialPlacement {
        // Nothing is placed.
        none,
        // In the template's credential header: `withCredentialHeader`.
        header,
        // It keys a request signature: `signingKey`, then the signer with the template's
        // method, content type, signed headers and scope.
        signature,
    };

    // "User-Agent" with productAgent() unless a static header names that header (in any
    // letter case), then the static headers in name order, then "Content-Type" with the
    // sent content type when there is one. A later header replaces an earlier one whose
    // name equals it ignoring ASCII letter case; the credential header and the signature
    // headers, set after these, replace them likewise.
    std::vector<WireHeader> fixedHeaders() const;

    // Providers such as GitHub refuse a request that names no agent (GitHub with 403,
    // which reads as a token without permission), so every request names one: its
    // route's own, or this.
    static constexpr std::string_view userAgentHeader = "User-Agent";
    // "Quorvane/" and the version of the program's bundle settings, read once: what
    // productAgent(settings) gives for BundleSettings::main().
    static const std::string& productAgent();
    // "Quorvane/" and the settings' "CFBundleShortVersionString", or "Quorvane" alone when
    // that is missing or not 1 to 32 ASCII letters, digits, ".", "-" and "+", so nothing
    // but a version can reach the header.
    static std::string productAgent(const platform::BundleSettings& settings);

    CredentialPlacement credentialPlacement() const noexcept;

    // Calls `body` once with the credential header's name and its value composed from
    // the request's secret: the exchanged token for an exchangedToken source, the stored
    // credential's field for a storedField source, read as the header says (Basic of the
    // identifier and secret fields, Basic of a literal user name and the token field,
    // the scheme and the secret, or the bare secret). The value lives in a buffer wiped
    // when the call returns or throws; `body` must not keep it. Throws mismatch() when
    // the template places no header, its header has no name, or the secret is missing;
    // the credential's own refusals (a scheme or user name that is not a short token, a
    // secret that is not UTF-8 or holds a control character, a missing field) pass
    // unchanged, and so does whatever `body` throws.
    void withCredentialHeader(
        const FixedHTTPRequest& request,
        const std::function<void(std::string_view name, std::string_view value)>& body) const;

    // The request's signing key, for a template whose credential source is
    // computedSignature with the sigV4 scheme and a signing scope; mismatch() otherwise,
    // or when the key is missing. Valid while the request lives.
    const VaultSecret& signingKey(const FixedHTTPRequest& request) const;

    // --- Cloudflare identifiers and requests --------------------------------------------

    // At most 32 bytes of ASCII letters and digits.
    static bool canonicalAccountID(std::string_view text) noexcept;
    // At most 128 bytes of ASCII letters, digits, ".", "_" and "-", without "..".
    static bool canonicalScriptName(std::string_view text) noexcept;
    // Exactly 32 lower-case hexadecimal digits.
    static bool canonicalTokenID(std::string_view text) noexcept;
    // The Worker secrets URL of the account and script, both inserted as they are: only
    // identifiers that passed the two checks above may be given.
    static URL cloudflareURL(std::string_view accountID, std::string_view scriptName);
    // The revocation request of a token ID that passed canonicalTokenID.
    static FixedHTTPRequest cloudflareTokenRevoke(const VaultSecret& credential,
                                                  std::string_view tokenID);

    // The largest body a hard-wired or write route admits for a method: 4,096 bytes for
    // POST, 6,144 for PUT and PATCH, the Vercel environment capacity for a POST to a
    // project's variables or a PATCH of one, the GitHub secret capacity for a PUT of an
    // Actions secret, and 0 for GET and DELETE, which take no body.
    static std::size_t bodyLimit(const ProviderRoute& route, HTTPMethod method);

  private:
    ApprovedRequest(ProviderRoute route, Provider provider, HTTPMethod method, URL expectedURL,
                    CredentialClass credentialClass);

    static std::optional<ApprovedRequest> hardWired(const ProviderRoute& route);
    static std::optional<ApprovedRequest> tableTemplate(const ProviderRoute& route,
                                                        const ProviderRouteSpec& spec,
                                                        URL expectedURL,
                                                        const ProviderRouteTable& table);

    bool secretsMatch(const FixedHTTPRequest& request) const;
    bool bodyMatches(const FixedHTTPRequest& request) const;

    ProviderRoute route_;
    Provider provider_;
    HTTPMethod method_;
    URL expectedURL_;
    // The table route's spec, in the table it was derived from; null for the others.
    const ProviderRouteSpec* tableSpec_ = nullptr;
    // The static headers: the spec's, the mutation spec's own, or an empty map.
    std::shared_ptr<const std::map<std::string, std::string>> staticHeaders_;
    std::optional<std::string> sentContentType_;
    CredentialSource credentialSource_;
    ProviderCredentialHeader credentialHeader_;
    CredentialClass credentialClass_;
};

}  // namespace quorvane
