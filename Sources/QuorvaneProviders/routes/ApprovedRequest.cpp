/*
 * Decides whether an outgoing provider request may go ahead by rebuilding, from its route and the
 * route table, the request that route stands for and comparing the two. The approve step calls
 * derive, which checks the route's identifiers and builds a template from hard-wired values, a
 * write-route spec or a table spec; matchesExactly then compares method, URL, secrets and body
 * against it. The approved template afterwards supplies the wire headers, the credential header or
 * the signing key, reading secrets from the request it is handed, not from storage of its own. A
 * template made from a table spec points into that table, so the table must outlive it.
 */
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"

#include <algorithm>
#include <stdexcept>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/routes/GitHubMutations.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"
#include "QuorvaneProviders/routes/ProviderMutationRouteTable.hpp"
#include "QuorvaneProviders/routes/VercelMutations.hpp"

namespace quorvane {

namespace {

// The body limits of the hard-wired and write routes whose bodies are not sized by a
// capacity of their own.
constexpr std::size_t kPostBodyLimit = 4096;
// Limits PATCH bodies as well as PUT bodies, so a change here moves both.
constexpr std::size_t kPutBodyLimit = 6144;

// Gives templates without headers of their own something to point at. The static map lives until
// the program ends, so a non-owning pointer to it stays valid in a template that is copied or
// moved.
const std::map<std::string, std::string>& noHeaders() {
    static const std::map<std::string, std::string> empty;
    return empty;
}

// Exists so that an accessor returning a reference has an empty value to refer to; a local would
// be gone on return.
const std::optional<std::string>& noText() {
    static const std::optional<std::string> none;
    return none;
}

// A URL of this file's own fixed texts; they always parse.
URL fixedURL(const std::string& text) {
    std::optional<URL> url = URL::parse(text);
    if (!url) {
        // A logic_error rather than a QuorvaneError, because a failure here means the program's
        // own text is wrong. The handler in derive that turns a QuorvaneError into a refusal would
        // not catch it.
        throw std::logic_error("A hard-wired provider URL does not parse.");
    }
    return *url;
}

std::string cloudflareOrigin() {
    return "https://" + ProviderAPIHosts::cloudflare();
}

std::string openAIOrigin() {
    return "https://" + ProviderAPIHosts::openAI();
}

using platform::text::isNonEmptyRunOf;

// Compares explicit ranges instead of calling std::isalnum, whose answer depends on the locale and
// which is undefined for negative char values. Bytes outside ASCII are refused.
bool isASCIIAlphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// HTTP header names compare without regard to case, so "user-agent" and "User-Agent" must count as
// one. Only A to Z are folded, by adding 32 ('A' is 65, 'a' is 97); other bytes must be identical.
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The credential's `field` as a secret of its own: the credential itself for the token
// of a single value, else a copy of the field in zeroing storage. A field the credential
// does not hold is refused by the credential.
VaultSecret fieldOf(const VaultSecret& credential, CompositeCredentialField field) {
    // A composite credential does not take this shortcut even for its token. Its token is read as
    // one field, so the whole composite is not passed on as if it were the token.
    if (field == CompositeCredentialField::token && !CompositeCredential::isComposite(credential)) {
        return credential;
    }
    return CompositeCredential::withCompositeField(
        credential, field, [](platform::ByteView bytes) { return VaultSecret(bytes); });
}

// Chooses one of four header forms, and the order of the tests matters: a Basic username wins over
// a scheme, so a header that has both is composed as Basic. A composite identifier takes the
// username from the credential itself, the second form takes it from the header description, the
// third puts the scheme with the secret, and the last sends the secret bare. The value reaches the
// caller only through the callback.
void composeHeaderValue(const ProviderCredentialHeader& header, const VaultSecret& secret,
                        const std::function<void(std::string_view)>& body) {
    using Basic = ProviderCredentialHeader::BasicUsername::Case;
    if (header.basicUsername && header.basicUsername->kind() == Basic::compositeIdentifier) {
        CompositeCredential::withCompositeBasicAuthorizationHeaderValue(
            secret, [&](std::string_view value) { body(value); });
    } else if (header.basicUsername) {
        CompositeCredential::withBasicAuthorizationHeaderValue(
            secret, header.basicUsername->username(), [&](std::string_view value) { body(value); });
    } else if (header.scheme) {
        secret.withAuthorizationHeaderValue(*header.scheme,
                                            [&](std::string_view value) { body(value); });
    } else {
        secret.withBareHeaderValue([&](std::string_view value) { body(value); });
    }
}

}  // namespace

// Builds the error without throwing it, so each caller writes the throw. Refusals made here share
// one fixed message, which therefore does not tell which check failed or repeat part of the
// request.
QuorvaneError ApprovedRequest::mismatch() {
    return QuorvaneError::transport(std::string(mismatchMessage));
}

// Starts from the settings hard-wired routes use unchanged: no static headers, and a stored token
// sent as a bearer header. Table and write routes overwrite these afterwards. The headers pointer
// is built with shared_ptr's aliasing constructor on an empty owner, so it points at the static
// map without counting or freeing it.
ApprovedRequest::ApprovedRequest(ProviderRoute route, Provider provider, HTTPMethod method,
                                 URL expectedURL, CredentialClass credentialClass)
    : route_(std::move(route)),
      provider_(provider),
      method_(method),
      expectedURL_(std::move(expectedURL)),
      staticHeaders_(std::shared_ptr<const void>(), &noHeaders()),
      credentialSource_(CredentialSource::storedField(CompositeCredentialField::token)),
      credentialHeader_(ProviderCredentialHeader::bearer()),
      credentialClass_(credentialClass) {}

// --- Canonical Cloudflare identifiers and requests -------------------------------------

bool ApprovedRequest::canonicalAccountID(std::string_view text) noexcept {
    // Admits 1 to 32 ASCII letters and digits. The text becomes a path segment in cloudflareURL,
    // so a slash, a question mark or a percent sign must not get through.
    return text.size() <= 32 && isNonEmptyRunOf(text, isASCIIAlphanumeric);
}

// Admits up to 128 letters, digits, dots, underscores and hyphens, but no two dots in a row:
// "my.worker" passes and "my..worker" does not.
bool ApprovedRequest::canonicalScriptName(std::string_view text) noexcept {
    return text.size() <= 128 &&
           isNonEmptyRunOf(
               text,
               [](char c) { return isASCIIAlphanumeric(c) || c == '.' || c == '_' || c == '-'; }) &&
           text.find("..") == std::string_view::npos;
}

// Exactly 32 lowercase hexadecimal digits. Uppercase is refused rather than folded, since the URL
// is later compared as text.
bool ApprovedRequest::canonicalTokenID(std::string_view text) noexcept {
    return text.size() == 32 && isNonEmptyRunOf(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Joins the identifiers in as they are, with no escaping or checking. In derive the canonical
// checks run first; another caller must do the same. Storing and listing Worker secrets share this
// URL and differ only in method.
URL ApprovedRequest::cloudflareURL(std::string_view accountID, std::string_view scriptName) {
    std::optional<URL> url = URL::parse(cloudflareOrigin() + "/client/v4/accounts/" +
                                        std::string(accountID) + "/workers/scripts/" +
                                        std::string(scriptName) + "/secrets");
    if (!url) {
        throw mismatch();
    }
    return *url;
}

// Does not check the token identifier; that happens when the request reaches approve. The path
// written here must stay the same text as the one hardWired builds for this route, or approve will
// refuse the request.
FixedHTTPRequest ApprovedRequest::cloudflareTokenRevoke(const VaultSecret& credential,
                                                        std::string_view tokenID) {
    std::optional<URL> url =
        URL::parse(cloudflareOrigin() + "/client/v4/user/tokens/" + std::string(tokenID));
    if (!url) {
        throw mismatch();
    }
    return FixedHTTPRequest(Provider::cloudflare,
                            ProviderRoute::cloudflareTokenRevoke(std::string(tokenID)),
                            std::move(*url), HTTPMethod::delete_, credential, std::nullopt,
                            std::nullopt, std::nullopt);
}

// --- Derivation ------------------------------------------------------------------------

std::optional<ApprovedRequest> ApprovedRequest::hardWired(const ProviderRoute& route) {
    using Case = ProviderRoute::Case;
    // Routes built here have the fixed-token class and keep the constructor's stored-token source,
    // so secretsMatch accepts them only with the stored credential and no other secret.
    const CredentialClass fixed = CredentialClass::fixedToken();
    const std::string cloudflare = cloudflareOrigin();
    std::optional<ApprovedRequest> made;
    switch (route.kind()) {
        case Case::openAIListModels:
            made.emplace(ApprovedRequest(route, Provider::openAI, HTTPMethod::get,
                                         fixedURL(openAIOrigin() + "/v1/models"), fixed));
            break;
        case Case::cloudflareVerifyToken:
            made.emplace(ApprovedRequest(route, Provider::cloudflare, HTTPMethod::get,
                                         fixedURL(cloudflare + "/client/v4/user/tokens/verify"),
                                         fixed));
            break;
        case Case::cloudflareWorkerSecretPut:
            made.emplace(ApprovedRequest(route, Provider::cloudflare, HTTPMethod::put,
                                         cloudflareURL(route.accountID(), route.scriptName()),
                                         fixed));
            // Set only on the routes that send a body. The GET and DELETE routes leave it empty,
            // and fixedHeaders then adds no content type for them.
            made->sentContentType_ = "application/json";
            break;
        case Case::cloudflareWorkerSecretList:
            made.emplace(ApprovedRequest(route, Provider::cloudflare, HTTPMethod::get,
                                         cloudflareURL(route.accountID(), route.scriptName()),
                                         fixed));
            break;
        case Case::cloudflarePermissionGroups:
            made.emplace(ApprovedRequest(
                route, Provider::cloudflare, HTTPMethod::get,
                fixedURL(cloudflare + "/client/v4/user/tokens/permission_groups"), fixed));
            break;
        case Case::cloudflareTokenCreate:
            made.emplace(ApprovedRequest(route, Provider::cloudflare, HTTPMethod::post,
                                         fixedURL(cloudflare + "/client/v4/user/tokens"), fixed));
            made->sentContentType_ = "application/json";
            break;
        case Case::cloudflareTokenRevoke:
            made.emplace(ApprovedRequest(route, Provider::cloudflare, HTTPMethod::delete_,
                                         fixedURL(cloudflare + "/client/v4/user/tokens/" +
                                                  route.tokenID()),
                                         fixed));
            break;
        // These kinds need a spec that this function does not have, so the result stays empty for
        // them; derive builds them itself.
        case Case::table:
        case Case::tenantTable:
        case Case::mutation:
            break;
    }
    return made;
}

std::optional<ApprovedRequest> ApprovedRequest::tableTemplate(const ProviderRoute& route,
                                                              const ProviderRouteSpec& spec,
                                                              URL expectedURL,
                                                              const ProviderRouteTable& table) {
    // Without a manifest the class falls back to a fixed token. For such a class secretsMatch
    // refuses an exchanged token, a computed signature and a request with no secret, so only a
    // stored credential can still match.
    const ProviderAdapterManifest* manifest = table.manifest(spec.provider);
    ApprovedRequest made(route, spec.provider, spec.method(), std::move(expectedURL),
                         manifest ? manifest->credentialClass : CredentialClass::fixedToken());
    // Keeps a pointer to the spec, not a copy, and the headers pointer below likewise owns
    // nothing. Both dangle if the table is destroyed or its specs move while the template is in
    // use.
    made.tableSpec_ = &spec;
    made.staticHeaders_ = std::shared_ptr<const std::map<std::string, std::string>>(
        std::shared_ptr<const void>(), &spec.staticHeaders);
    made.sentContentType_ = spec.sentContentType();
    made.credentialSource_ = spec.credentialSource;
    made.credentialHeader_ = spec.credentialHeader;
    return made;
}

// Works from the route and the table alone and looks at none of the request's other parts, which
// is what makes the later comparison meaningful. An empty result means the route itself is
// refused.
std::optional<ApprovedRequest> ApprovedRequest::derive(const FixedHTTPRequest& request,
                                                       const ProviderRouteTable& table) {
    const ProviderRoute& route = request.route;
    using Case = ProviderRoute::Case;
    switch (route.kind()) {
        case Case::cloudflareWorkerSecretPut:
        case Case::cloudflareWorkerSecretList:
            // Must come before hardWired, which puts both texts into the URL unchecked.
            if (!canonicalAccountID(route.accountID()) || !canonicalScriptName(route.scriptName())) {
                return std::nullopt;
            }
            return hardWired(route);
        case Case::cloudflareTokenRevoke:
            if (!canonicalTokenID(route.tokenID())) {
                return std::nullopt;
            }
            return hardWired(route);
        case Case::openAIListModels:
        case Case::cloudflareVerifyToken:
        case Case::cloudflarePermissionGroups:
        case Case::cloudflareTokenCreate:
            return hardWired(route);
        case Case::mutation: {
            // Both dereferences rely on a mutation route carrying its write and its method; an
            // empty optional here would be undefined behaviour.
            const MutationRoute& write = *route.mutationRoute();
            const HTTPMethod verb = *route.mutationMethod();
            std::optional<MutationRouteSpec> spec = ProviderMutationRouteTable::spec(write);
            // The verb comes from the route, so it has to be one the spec lists. matchesExactly
            // later requires the request's own method to equal it.
            if (!spec || !spec->methods.contains(verb)) {
                return std::nullopt;
            }
            const ProviderAdapterManifest* manifest = table.manifest(spec->provider);
            ApprovedRequest made(route, spec->provider, verb, spec->url,
                                 manifest ? manifest->credentialClass
                                          : CredentialClass::fixedToken());
            // Copies the headers into storage the template owns, unlike tableTemplate, because
            // this spec is a local value that ends with the block. The template gets no table spec
            // either, so its body is judged by bodyLimit and it has no signing scope.
            made.staticHeaders_ =
                std::make_shared<const std::map<std::string, std::string>>(spec->staticHeaders);
            if (verb != HTTPMethod::get && verb != HTTPMethod::delete_) {
                made.sentContentType_ = "application/json";
            }
            made.credentialSource_ = spec->credentialSource;
            made.credentialHeader_ = spec->credentialHeader;
            return made;
        }
        case Case::table: {
            const ProviderRouteSpec* spec = table.spec(*route.tableRoute());
            // A route with a URL variable is admitted only with a tenant that fills it.
            if (spec == nullptr || spec->variable) {
                return std::nullopt;
            }
            return tableTemplate(route, *spec, spec->url, table);
        }
        case Case::tenantTable: {
            const ProviderRouteSpec* spec = table.spec(*route.tableRoute());
            // The mirror of the table case: a tenant given for a route with no URL variable is
            // refused instead of being silently ignored.
            if (spec == nullptr || !spec->variable) {
                return std::nullopt;
            }
            try {
                URL resolved = spec->resolvedURL(route.tenantID());
                return tableTemplate(route, *spec, std::move(resolved), table);
            } catch (const QuorvaneError&) {
                // A tenant that cannot fill the URL becomes an ordinary refusal, so approve
                // reports it with the shared mismatch error. Exceptions of other types still pass
                // through.
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

ApprovedRequest ApprovedRequest::approve(const FixedHTTPRequest& request,
                                         const ProviderRouteTable& table) {
    // Both steps are needed: derive shows that the route is admitted, matchesExactly that this
    // request is what the route stands for. The caller gets the rebuilt template, not the request.
    std::optional<ApprovedRequest> approved = derive(request, table);
    if (!approved || !approved->matchesExactly(request)) {
        throw mismatch();
    }
    return std::move(*approved);
}

// --- Exact matching ----------------------------------------------------------------------

bool ApprovedRequest::secretsMatch(const FixedHTTPRequest& request) const {
    // Requires exactly the secret the source calls for and none of the others. A stored-field
    // route given its credential and also a signing key is refused, not sent with the extra
    // ignored. The header placement and credential class must agree with the source too, so an
    // inconsistent spec matches no request.
    const bool credential = FixedHTTPRequest::isPresent(request.credential);
    const bool signingKey = FixedHTTPRequest::isPresent(request.signingKey);
    const bool exchangedToken = FixedHTTPRequest::isPresent(request.exchangedToken);
    const bool inHeader = credentialHeader_.placement == ProviderCredentialHeader::Placement::header;
    const bool nowhere = credentialHeader_.placement == ProviderCredentialHeader::Placement::nowhere;
    const bool fixedToken = credentialClass_.kind() == CredentialClass::Case::fixedToken;
    switch (credentialSource_.kind()) {
        case CredentialSource::Case::storedField:
            return credential && !signingKey && !exchangedToken && inHeader;
        case CredentialSource::Case::exchangedToken:
            return exchangedToken && !credential && !signingKey &&
                   credentialClass_.kind() == CredentialClass::Case::tokenExchange && inHeader &&
                   !credentialHeader_.name.empty();
        case CredentialSource::Case::computedSignature:
            return signingKey && !credential && !exchangedToken && !fixedToken &&
                   signingScheme().has_value() && nowhere;
        case CredentialSource::Case::none:
            return !credential && !signingKey && !exchangedToken && !fixedToken && nowhere;
    }
    return false;
}

// Gives the largest body for routes without a table spec. Two Vercel writes and the GitHub secret
// write take the capacity stated by their own modules; the rest use the constants, so another POST
// may hold 4096 bytes and another PATCH 6144. GET and DELETE give 0, though bodyMatches settles
// those before asking.
std::size_t ApprovedRequest::bodyLimit(const ProviderRoute& route, HTTPMethod method) {
    using Write = MutationRoute::Case;
    const std::optional<MutationRoute>& write = route.mutationRoute();
    auto writes = [&](Write kind) { return write && write->kind() == kind; };
    switch (method) {
        case HTTPMethod::get:
        case HTTPMethod::delete_:
            return 0;
        case HTTPMethod::post:
            return writes(Write::vercelProjectEnvironment) ? VercelMutations::environmentBodyCapacity()
                                                           : kPostBodyLimit;
        case HTTPMethod::put:
            return writes(Write::githubActionsSecret) ? GitHubMutations::putBodyCapacity()
                                                      : kPutBodyLimit;
        case HTTPMethod::patch:
            return writes(Write::vercelProjectEnvironmentVariable)
                       ? VercelMutations::environmentBodyCapacity()
                       : kPutBodyLimit;
    }
    return 0;
}

bool ApprovedRequest::bodyMatches(const FixedHTTPRequest& request) const {
    // A table spec judges the body by its own rule, and the limits below are not consulted for it.
    if (tableSpec_ != nullptr) {
        return tableSpec_->bodyMatches(request.body);
    }
    if (method_ == HTTPMethod::get || method_ == HTTPMethod::delete_) {
        return !request.hasBody();
    }
    // A body that is present but has zero bytes is refused, as is an absent one. For an ordinary
    // POST, 1 and 4096 bytes pass while 0 and 4097 do not.
    const std::size_t count = request.bodyByteCount();
    return request.hasBody() && count >= 1 && count <= bodyLimit(route_, method_);
}

bool ApprovedRequest::matchesExactly(const FixedHTTPRequest& request) const {
    if (request.provider != provider_ || request.method != method_) {
        return false;
    }
    const URL& url = request.url;
    // Compares the full text, with no normalising: a trailing slash or a different letter case is
    // a mismatch.
    if (url.absoluteString() != expectedURL_.absoluteString()) {
        return false;
    }
    // Since the texts are already equal, these tests bind the template's URL as well. A route
    // whose own URL carried a port, user, query or fragment, or was not https, could not be
    // approved at all.
    if (url.scheme() != "https" || url.host() != expectedURL_.host() || url.port() ||
        url.user() || url.password() || url.query() || url.fragment()) {
        return false;
    }
    return secretsMatch(request) && bodyMatches(request);
}

// --- Template properties --------------------------------------------------------------------

const std::optional<std::string>& ApprovedRequest::projectedResponseHeader() const noexcept {
    return tableSpec_ != nullptr ? tableSpec_->projectedResponseHeader : noText();
}

const std::optional<SigV4Scope>& ApprovedRequest::signingScope() const noexcept {
    static const std::optional<SigV4Scope> none;
    return tableSpec_ != nullptr ? tableSpec_->signingScope : none;
}

// Empty for hard-wired and write routes, which have no table spec; the static set gives the
// returned reference something lasting to refer to.
const std::set<SignedRequestHeader>& ApprovedRequest::signedHeaders() const noexcept {
    static const std::set<SignedRequestHeader> none;
    return tableSpec_ != nullptr ? tableSpec_->signedHeaders : none;
}

// --- Wire headers ----------------------------------------------------------------------------

std::string ApprovedRequest::productAgent(const platform::BundleSettings& settings) {
    constexpr std::string_view product = "Quorvane";
    const std::optional<std::string> version = settings.string("CFBundleShortVersionString");
    // The version goes into a header, so it is used only when it is 1 to 32 characters from this
    // set. "1.4.0-beta+7" gives "Quorvane/1.4.0-beta+7"; "1.4 beta" has a space and gives plain
    // "Quorvane".
    const bool isVersion = version && version->size() <= 32 &&
                           isNonEmptyRunOf(*version, [](char c) {
                               return isASCIIAlphanumeric(c) || c == '.' || c == '-' || c == '+';
                           });
    return isVersion ? std::string(product) + "/" + *version : std::string(product);
}

const std::string& ApprovedRequest::productAgent() {
    // Read once, on first use, and kept until the program ends. Initialising a function-local
    // static is thread-safe, so concurrent first calls are fine.
    static const std::string agent = productAgent(platform::BundleSettings::main());
    return agent;
}

// Lists the headers that hold no credential: the product agent unless the route names its own,
// then the static headers in map order, then the content type.
std::vector<ApprovedRequest::WireHeader> ApprovedRequest::fixedHeaders() const {
    std::vector<WireHeader> headers;
    const bool routeNamesAnAgent =
        std::any_of(staticHeaders().begin(), staticHeaders().end(), [](const auto& header) {
            return equalsIgnoringASCIICase(header.first, userAgentHeader);
        });
    if (!routeNamesAnAgent) {
        headers.push_back({std::string(userAgentHeader), productAgent()});
    }
    // Replaces a header of the same name in place, ignoring case, so no name goes out twice. A
    // static "content-type: text/plain" followed by a sent type of "application/json" leaves one
    // header, "Content-Type: application/json", because the later call wins and brings its own
    // spelling.
    auto set = [&](const std::string& name, const std::string& value) {
        for (WireHeader& header : headers) {
            if (equalsIgnoringASCIICase(header.name, name)) {
                header = {name, value};
                return;
            }
        }
        headers.push_back({name, value});
    };
    for (const auto& [name, value] : staticHeaders()) {
        set(name, value);
    }
    if (sentContentType_) {
        set("Content-Type", *sentContentType_);
    }
    return headers;
}

// Follows the source alone: stored fields and exchanged tokens are sent as a header through
// withCredentialHeader, and a computed signature starts from signingKey.
ApprovedRequest::CredentialPlacement ApprovedRequest::credentialPlacement() const noexcept {
    switch (credentialSource_.kind()) {
        case CredentialSource::Case::storedField:
        case CredentialSource::Case::exchangedToken:
            return CredentialPlacement::header;
        case CredentialSource::Case::computedSignature:
            return CredentialPlacement::signature;
        case CredentialSource::Case::none:
            return CredentialPlacement::none;
    }
    return CredentialPlacement::none;
}

void ApprovedRequest::withCredentialHeader(
    const FixedHTTPRequest& request,
    const std::function<void(std::string_view name, std::string_view value)>& body) const {
    // Checked again here because secretsMatch tests the header name only for exchanged tokens; a
    // stored-field route with an empty name is stopped at this point, before the callback runs.
    if (credentialHeader_.placement != ProviderCredentialHeader::Placement::header ||
        credentialHeader_.name.empty()) {
        throw mismatch();
    }
    const std::string& name = credentialHeader_.name;
    auto place = [&](std::string_view value) { body(name, value); };
    switch (credentialSource_.kind()) {
        case CredentialSource::Case::storedField: {
            if (!FixedHTTPRequest::isPresent(request.credential)) {
                throw mismatch();
            }
            // With a Basic username the source's field is not consulted. In the other branch the
            // secret made by fieldOf is a temporary that lasts only until composeHeaderValue
            // returns, so the callback must not keep the view it is given.
            if (credentialHeader_.basicUsername) {
                // A Basic header reads the fields it names from the whole credential.
                composeHeaderValue(credentialHeader_, *request.credential, place);
            } else {
                composeHeaderValue(credentialHeader_,
                                   fieldOf(*request.credential, *credentialSource_.field()), place);
            }
            return;
        }
        case CredentialSource::Case::exchangedToken:
            if (!FixedHTTPRequest::isPresent(request.exchangedToken)) {
                throw mismatch();
            }
            composeHeaderValue(credentialHeader_, *request.exchangedToken, place);
            return;
        case CredentialSource::Case::computedSignature:
        case CredentialSource::Case::none:
            break;
    }
    throw mismatch();
}

// Hands out a reference into the request, so the request must outlive its use. This is stricter
// than secretsMatch, which accepts any signing scheme: here the scheme must be SigV4 and a scope
// must exist, and only a table spec can supply a scope.
const VaultSecret& ApprovedRequest::signingKey(const FixedHTTPRequest& request) const {
    if (credentialSource_.kind() != CredentialSource::Case::computedSignature ||
        signingScheme() != RequestSigningScheme::sigV4 || !signingScope() ||
        !FixedHTTPRequest::isPresent(request.signingKey)) {
        throw mismatch();
    }
    return *request.signingKey;
}

}  // namespace quorvane
