/*
 * Describes a provider whose stored secret is exchanged for a short-lived token instead of being
 * sent with each read. The token route posts the client id and secret as a form, and the
 * organization route names that route as the source of its bearer token. Both URLs are templates
 * with the tenant id in the path, and their hosts are fixed. `GraphOrganizationReader::read` is
 * the single parser of the organization object, shared by `principal`, `organization` and the
 * probe's `readOrganization`, which differ in how they treat a missing id or an expected tenant.
 * The probe also supplies the token URL and scope, so the routes use the same strings.
 */
#include "QuorvaneProviders/adapters/Azure.hpp"

#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace azure {

using nlohmann::json;
using Parts = CatalogEntryParts;
using Reader = AzureAdapter::GraphOrganizationReader;

namespace links {
// The client-credentials page backs four of the five connection steps and the token source link as
// well as the research list, so a changed address here shows in all of those places.
constexpr std::string_view clientCredentials =
    "https://learn.microsoft.com/en-us/entra/identity-platform/v2-oauth2-client-creds-grant-flow";
constexpr std::string_view listOrganizations =
    "https://learn.microsoft.com/en-us/graph/api/organization-list";
constexpr std::string_view getOrganization =
    "https://learn.microsoft.com/en-us/graph/api/organization-get";
constexpr std::string_view accessTokens =
    "https://learn.microsoft.com/en-us/entra/identity-platform/access-tokens";
}  // namespace links

// Holds the text with {tenantID} still in it. The route needs it twice, once to derive its URL and
// once as `urlTemplate`, and taking both from this function keeps them identical. The reference
// stays valid because the string is a function-local static.
const std::string& organizationURLTemplate() {
    static const std::string text =
        "https://" + ProviderAPIHosts::adapter("azure-graph") + "/v1.0/organization/{tenantID}";
    return text;
}

// A tenant-templated route: its URL is the template with the placeholder kept encoded.
URL templated(const std::string& urlTemplate) {
    std::optional<URL> url = ProviderRouteSpec::templateURL(urlTemplate);
    if (!url) {
        // Reached only when a host setting and the fixed path do not form a URL, so no user input
        // can cause it. It is thrown while the table in `routes` is being built; that static then
        // stays unbuilt, and each later call runs into the same error again.
        throw std::logic_error("An adapter route template does not make a URL: " + urlTemplate);
    }
    return *url;
}

// Reads the principal from the verify reply. The signature carries no tenant, so `std::nullopt` is
// passed and the reader's comparison with an expected tenant does not take place here.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    AzureAdapter::Organization organization = Reader::read(reply.body, credential, std::nullopt);
    // The reader reports a missing or unusable id as an empty optional, not as an error. A
    // principal without an account id would name nobody, so it is refused here. The display name
    // may be empty.
    if (!organization.id) {
        throw QuorvaneError::providerResultInvalid();
    }
    // The members are moved out, so `organization` must not be read after this line; that is also
    // why it is not const.
    return {std::move(organization.id), std::move(organization.displayName)};
}

// The operation's view of the same reply, more lenient than `principal`: a missing id or name
// becomes the missing-item mark and the result is still returned. Only the number of verified
// domains is given, never their names.
ValueFree::Projection organization(platform::ByteView body, const VaultSecret& credential) {
    const AzureAdapter::Organization read = Reader::read(body, credential, std::nullopt);
    return {{"tenant_id", AdapterSupport::orMissing(read.id)},
            {"display_name", AdapterSupport::orMissing(read.displayName)},
            {"verified_domains", std::to_string(read.verifiedDomains)}};
}

// Assembles the catalog entry by value for the static in `catalogEntry`. Unlike the two
// single-token providers it also sets the custody kind and the credential class, because the user
// supplies a pair of values that goes through an exchange.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "azure";
    made.name = "Microsoft Azure";
    made.shortName = "AZ";
    made.summary =
        "Confirm an Entra app registration works and read the tenant behind it. The secret is "
        "exchanged, never sent on.";
    made.category = CatalogCategoryID::backendCloud;
    made.serviceType = "Cloud infrastructure and compute";
    made.authModes = {"Client ID and client secret"};
    made.capabilities =
        Parts::adapterTracks("Replace the client secret", "Azure billing", "Tenant organization");
    made.implemented = Provider::azure;
    // The order follows the work in the admin centre: the registration must exist before it can be
    // given a permission or a secret. The tenant id is asked for as a GUID because it fills the
    // path variable of both routes.
    made.connectionSteps = {
        Parts::step("In the Microsoft Entra admin centre, register an application for Quorvane. "
                    "Copy its Directory (tenant) ID and its Application (client) ID.",
                    links::clientCredentials),
        Parts::step("Under API permissions, add the Microsoft Graph application permission "
                    "Organization.Read.All and have an administrator grant admin consent. "
                    "Microsoft lists it as the least privileged application permission for "
                    "reading the organization.",
                    links::listOrganizations),
        Parts::step("Under Certificates & secrets, create a client secret and copy its value. "
                    "Microsoft shows it once.",
                    links::clientCredentials),
        Parts::step("Paste the tenant ID, client ID and client secret. The secret is stored in "
                    "this computer's keychain and sent only to the Microsoft login host, in exchange "
                    "for a short-lived token; Microsoft Graph never sees it.",
                    links::clientCredentials),
        Parts::step("The tenant ID must be the GUID, not a domain name. Quorvane supports the GUID "
                    "form only.",
                    links::clientCredentials),
    };
    made.providerCallout =
        "The first connection whose credential is exchanged rather than sent. The client secret "
        "stays in the Keychain and goes only to the Microsoft login host, inside a body whose "
        "every parameter is fixed in advance. The access token lives in broker memory only, is "
        "never written to disk, and is dropped at the earliest of Microsoft's expiry, thirty "
        "seconds after the last request of the action that minted it, and a two-minute ceiling. "
        "Two routes are in the route table and they are all the application can reach at "
        "Microsoft: the token endpoint and the tenant's organization object. Azure Resource "
        "Manager has no representation in the route table, because it needs a query parameter "
        "on every request, so no subscription, resource group, virtual machine, storage account "
        "or Key Vault secret is reachable. The flow grants no refresh token and none is asked "
        "for.";
    made.minimumPermission =
        "An Entra app registration with exactly one Microsoft Graph application permission, "
        "Organization.Read.All, with admin consent. Microsoft lists it first, as the least "
        "privileged, among the application permissions for reading the organization (followed "
        "by Directory.Read.All, Organization.ReadWrite.All and Directory.ReadWrite.All). Admin "
        "consent is needed because application permissions are granted by an administrator; "
        "Microsoft's note about User.Read concerns a delegated permission and does not apply to "
        "an app-only token. Not Directory.Read.All, not a Global Administrator, and no Azure role "
        "assignment on any subscription.";
    // The text describes two requests for one operation: the manifest names only the organization
    // route, and the exchange comes in through that route's `tokenRoute`.
    made.operationDetails = {Parts::read(
        Operation::azureGetOrganization, "Read the tenant", "Organization",
        "Exchanges the stored client secret at the login host for a short-lived access token, "
        "then sends one GET of the tenant's organization object to Graph, reading the tenant "
        "id, display name and the number of verified domains. The domain names, the technical "
        "and marketing notification addresses and every other property are dropped. Nothing is "
        "created, changed or revealed.")};
    made.rateLimitNote =
        "Graph throttles per app and per tenant and answers with 429 and Retry-After. A 429 maps "
        "the standard way and a 5xx to upstream unavailable; the operation stops and reports, "
        "and nothing retries automatically. An action makes at most two requests (one exchange, "
        "one read) and the token is cached for the action, so a repeated read inside one "
        "approval costs one request.";
    made.tokenLifetimeNote =
        "Two lifetimes. The client secret's expiry is chosen in the Entra admin centre, up to two "
        "years, and Microsoft shows its value once. The access token is Microsoft's (about an "
        "hour by its expires_in) but is kept here for at most two minutes and never written "
        "anywhere; there is no refresh token, so an expired token means another exchange. "
        "Rotation is create-then-delete with an overlap: Entra allows two client secrets per "
        "registration, so add the new one, save it here, verify, and remove the old one. If this "
        "computer is lost, delete the client secret in the admin centre.";
    made.valueLine = "Which Entra tenant your app registration belongs to.";
    made.capabilityVerbs = {{"checkmark.seal", "Confirm a secret works"},
                            {"building.2", "See the tenant"},
                            {"arrow.left.arrow.right", "Exchange, never send"},
                            {"link", "Bind one to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Organization.Read.All, admin consent";
    made.tokenSource = "Create a client secret on your app registration in the Entra admin centre.";
    made.tokenSourceURL = catalogURL(links::clientCredentials);
    // Two stored parts, the client id and the client secret, matching the `identifier` and
    // `secret` fields that `tokenBody` draws on. The tenant id is not part of this credential; it
    // enters the routes as the URL variable `tenantID`.
    made.custodyKind = CompositeCredentialKind::clientIDAndSecret;
    // Must stay equal to the `credentialClass` in the manifest. Both state the client-credentials
    // grant, and `tokenBody` sends that grant as its literal "grant_type".
    made.credentialClass = CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials);
    // Positional values in the field order of `ResearchManifest`. In the notes, a comma ends one
    // text and adjacent literals without a comma join, so keep the commas when adding or moving a
    // note.
    made.research = ResearchManifest{
        "Microsoft identity platform and Microsoft Graph",
        "The Entra tenant an app registration belongs to — never a resource inside any Azure "
        "subscription",
        "The client-credentials POST to the tenant's token endpoint, then the GET of the tenant's "
        "organization object with the minted token, for both the acceptance check and the "
        "principal",
        SecretValueRetrievability::metadataOnly,
        Parts::docs({{"OAuth 2.0 client credentials flow", links::clientCredentials},
                     {"Microsoft Graph — List organizations", links::listOrganizations},
                     {"Microsoft Graph — Get organization", links::getOrganization},
                     {"Access tokens in the Microsoft identity platform", links::accessTokens}}),
        Parts::texts({
            "Azure is the first token-exchange provider and comes second because client "
            "credentials are the simplest exchange shape (two fixed fields and a client secret, "
            "no assertion, no RSA key); it also forces the one new URL decision, the constrained "
            "path variable.",
            "The token request is a POST of a form body to /{tenant}/oauth2/v2.0/token on the "
            "login host with exactly four parameters in the order client_id, scope, "
            "client_secret, grant_type; Microsoft accepts the tenant as a GUID or a domain name, "
            "but only the GUID form is supported because a domain name would be "
            "customer-controlled text in a URL path.",
            "The variable is in the path, never the host: the login host is one literal host and "
            "only the path varies, which keeps the exact-host allowlist intact (providers whose "
            "host varies per customer stay blocked).",
            "Microsoft's reply carries only token_type Bearer, expires_in and access_token, with "
            "no scope field; the reader also accepts ext_expires_in, an extra value-free field.",
            "Microsoft grants no refresh token to this flow, so expiry means re-exchange.",
            "Verify and the one read are both the Graph organization read (exact and query-free; "
            "Microsoft documents exactly one organization object); the projection reads id, "
            "displayName and the number of verifiedDomains; the notification e-mail addresses are "
            "dropped; a collection is refused rather than its first member read.",
            "Least-privileged application permission: Organization.Read.All (Microsoft's table "
            "lists Organization.Read.All, Directory.Read.All, Organization.ReadWrite.All and "
            "Directory.ReadWrite.All from least to most privileged); admin consent is required; "
            "the delegated User.Read note does not apply to app-only tokens.",
            "Azure Resource Manager is not in the route table and must not be: every ARM request "
            "needs the api-version query parameter and the route table refuses query strings; "
            "Graph's organization object gives a real Azure connection without widening that "
            "rule.",
            "Graph directory: only the organization read is in the route table; users, groups, "
            "applications, service principals and directory roles are not, since each is personal "
            "data or a permission grant, and a second read needs its own citation and "
            "least-privilege permission.",
            "Graph application credentials (addPassword, removePassword, addKey): each mints or "
            "destroys a credential; none in the route table; a held client secret must never "
            "mint another.",
            "Azure Key Vault (GetSecret, SetSecret, versions): value-bearing and out of scope; "
            "this is the tenant connection and its entry is not a secret manager; no Key Vault "
            "route may be added.",
            "Azure Resource Manager resources (subscriptions, resource groups, virtual machines, "
            "storage accounts, app services and the rest): none is in the route table; the "
            "egress allowlist holds the two Microsoft hosts only.",
            "Cost Management: trust class billing and ARM-shaped, so doubly blocked; the billing "
            "capability track is marked external.",
            "Secret store: an Entra client secret could be delivered as AZURE_CLIENT_ID and "
            "AZURE_CLIENT_SECRET beside the tenant id, so that a runtime can run the same grant; "
            "the tenant id is a connection field, not a credential field, and is not part of a "
            "delivery.",
            "What is read: the tenant's id, display name and verified-domain count; no user, "
            "group, application, service principal, role assignment, subscription, resource, Key "
            "Vault secret, cost figure or sign-in log; two routes on two hosts are the whole "
            "egress surface and only one of them ever sees the stored secret.",
        }),
    };
    return made;
}

}  // namespace azure

const ExchangeBodySpec& AzureAdapter::tokenBody() {
    // The form fields in the order they are listed: client_id, scope, client_secret, grant_type.
    // Two are drawn from the stored credential and two are fixed texts, so the caller has no way
    // to add a parameter. With id "app1" and secret "s1" the fields are client_id=app1, the Graph
    // scope, client_secret=s1 and grant_type=client_credentials. This grant proves itself by the
    // secret, so there is no assertion.
    static const ExchangeBodySpec spec{
        .fields = {ExchangeBodyField::credentialField("client_id",
                                                      CompositeCredentialField::identifier),
                   ExchangeBodyField::literal("scope", AzureProbe::graphScope()),
                   ExchangeBodyField::credentialField("client_secret",
                                                      CompositeCredentialField::secret),
                   ExchangeBodyField::literal("grant_type", "client_credentials")},
        .assertion = std::nullopt,
    };
    return spec;
}

// States what the token reply has to look like: the token type "Bearer", a token in the JSON Web
// Token alphabet, and the scope. The scope is the same `graphScope()` that `tokenBody` requests,
// so what is asked for and what is expected cannot drift apart.
const TokenExchangeSpec& AzureAdapter::tokenReply() {
    static const TokenExchangeSpec spec{
        "Bearer", TokenExchangeAlphabet::jsonWebToken(), {AzureProbe::graphScope()}};
    return spec;
}

const AdapterSupport::Routes& AzureAdapter::routes() {
    // The rows form a chain. The token row sends no credential header and names no credential
    // source, since the secret travels in its form body. The organization row sends a bearer
    // header whose value is the exchanged token, obtained through `tokenRoute`. Giving the
    // organization row the stored credential instead would send the client secret to Graph. In
    // each row `url` and `urlTemplate` must come from the same template, because the first is only
    // the encoded form of the second.
    static const AdapterSupport::Routes table = {
        {TableRoute::azureToken,
         ProviderRouteSpec{
             .provider = Provider::azure,
             .url = azure::templated(AzureProbe::tokenURLTemplate()),
             .credentialHeader = ProviderCredentialHeader::nowhere(),
             .contentType = "application/x-www-form-urlencoded",
             .credentialSource = CredentialSource::none(),
             .exchangeBody = tokenBody(),
             .urlTemplate = AzureProbe::tokenURLTemplate(),
             .variable = ProviderURLVariable::tenantID,
             .tokenReply = tokenReply(),
         }},
        {TableRoute::azureOrganization,
         ProviderRouteSpec{
             .provider = Provider::azure,
             .url = azure::templated(azure::organizationURLTemplate()),
             .credentialHeader = ProviderCredentialHeader::bearer(),
             .credentialSource = CredentialSource::exchangedToken(),
             .urlTemplate = azure::organizationURLTemplate(),
             .variable = ProviderURLVariable::tenantID,
             .tokenRoute = TableRoute::azureToken,
         }},
    };
    return table;
}

const ProviderAdapterManifest& AzureAdapter::manifest() {
    // Verification reads the organization, not just a token. An exchange that succeeds is
    // therefore not enough: the application must also be allowed to read its tenant, and
    // `principal` must find an id in the reply. The one operation uses the same route, so a
    // connection that verifies has already made the read the operation makes.
    static const ProviderAdapterManifest value{
        .provider = Provider::azure,
        .credentialClass = CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials),
        .verifyRoute = TableRoute::azureOrganization,
        .principal = azure::principal,
        .operations = {{Operation::azureGetOrganization,
                        {TableRoute::azureOrganization, "Azure tenant organization read.",
                         azure::organization}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& AzureAdapter::catalogEntry() {
    // Built apart from the manifest and the routes, so reading the catalog needs no valid route
    // templates.
    static const CatalogData::SupportEntry value = azure::entry();
    return value;
}

// Parses one organization object. It throws when the reply is no object, is a collection, belongs
// to another tenant or lists too many domains. Otherwise missing members are left empty, and the
// caller decides whether that is acceptable. The tenant is optional because some callers have none
// to compare with.
AzureAdapter::Organization AzureAdapter::GraphOrganizationReader::read(
    platform::ByteView body, const VaultSecret& credential,
    const std::optional<std::string>& tenant) {
    const nlohmann::json reply = ValueFree::object(body);
    // Graph wraps collections in a "value" member. {"value": [{"id": "t1"}]} is refused although
    // its first member has an id: choosing one member of a list would be a guess about which
    // tenant is meant.
    if (ValueFree::find(reply, "value") != nullptr) {
        throw QuorvaneError::providerResultInvalid();
    }
    Organization organization;
    organization.id = ValueFree::identifier(ValueFree::find(reply, "id"),
                                            ValueFree::maximumIdentifierBytes, credential);
    // The comparison needs both sides: without an expected tenant, or without an id in the reply,
    // it is skipped and the id may still be empty on return. Case is ignored because the
    // hexadecimal digits of a GUID mean the same in either case, so "ab12" and "AB12" count as one
    // tenant.
    if (tenant && organization.id &&
        !platform::text::equalsIgnoringASCIICase(*organization.id, *tenant)) {
        throw QuorvaneError::providerResultInvalid();
    }
    // Read after the tenant comparison, so a reply for the wrong tenant is refused before its name
    // is taken. An empty result is no error here; `organization` later shows it as the
    // missing-item mark.
    organization.displayName = ValueFree::displayText(
        ValueFree::find(reply, "displayName"), ValueFree::maximumDisplayNameBytes, credential);
    // Counts only an array whose members are all objects. If the member is absent, is no array or
    // holds, say, one string among the objects, the count keeps its initial value and the read
    // goes on. An empty array passes, because `std::all_of` is true for an empty range, and gives
    // a count of 0.
    if (const nlohmann::json* domains = ValueFree::find(reply, "verifiedDomains");
        domains != nullptr && domains->is_array() &&
        std::all_of(domains->begin(), domains->end(),
                    [](const nlohmann::json& domain) { return domain.is_object(); })) {
        // A longer list is refused outright instead of being cut to the maximum, since a capped
        // number would look like a real count. A list of exactly `maximumVerifiedDomains` is still
        // accepted.
        if (domains->size() > maximumVerifiedDomains) {
            throw QuorvaneError::providerResultInvalid();
        }
        organization.verifiedDomains = domains->size();
    }
    return organization;
}

// The tenant placeholder sits in the path and the host comes from the "azure-login" setting, so
// filling in a tenant cannot change where the secret is sent. `AzureAdapter::routes` uses this
// text both for the URL and as the template.
const std::string& AzureProbe::tokenURLTemplate() {
    static const std::string text =
        "https://" + ProviderAPIHosts::adapter("azure-login") + "/{tenantID}/oauth2/v2.0/token";
    return text;
}

// The suffix /.default asks for the application permissions already granted to the registration on
// that resource, which is the form the client-credentials grant uses. The host is the same setting
// as in `organizationURLTemplate`, so the token is requested for the host it is then sent to.
const std::string& AzureProbe::graphScope() {
    static const std::string scope =
        "https://" + ProviderAPIHosts::adapter("azure-graph") + "/.default";
    return scope;
}

// Gives callers the reader's result as a plain tuple of id, display name and verified-domain
// count, in that order. It passes `tenant` through, so a caller that supplies one gets the
// mismatch refusal. An absent id comes back as an empty optional and is not refused here, unlike
// in `principal`.
std::tuple<std::optional<std::string>, std::optional<std::string>, std::size_t>
AzureProbe::readOrganization(platform::ByteView body, const VaultSecret& credential,
                             const std::optional<std::string>& tenant) {
    AzureAdapter::Organization read =
        AzureAdapter::GraphOrganizationReader::read(body, credential, tenant);
    return {std::move(read.id), std::move(read.displayName), read.verifiedDomains};
}

}  // namespace quorvane
