/*
 * Lists the Google Cloud projects a service account can see, by signing a JWT assertion, trading
 * it for a short-lived token and sending that token with one GET. manifest() ties this together:
 * verification and the list operation both use the googleCloudProjects route, whose tokenRoute
 * names the exchange that has to come first. tokenURL() and readOnlyScope() hold the values that
 * the assertion, the exchange route and the reply spec must agree on. The accessors fill
 * function-local statics and nest from manifest() through routes(), tokenBody() and assertion()
 * down to tokenURL(), so none of them may call back up that chain.
 */
#include "QuorvaneProviders/adapters/GoogleCloud.hpp"

#include <utility>

#include "QuorvaneCore/exchange/ServiceAccountKey.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace googlecloud {

using Parts = CatalogEntryParts;

namespace links {
// Backs four of the five connection steps, the token-source link and the first research document,
// so a change here moves all of them at once.
constexpr std::string_view serviceAccountOAuth =
    "https://developers.google.com/identity/protocols/oauth2/service-account";
constexpr std::string_view oauthOverview =
    "https://developers.google.com/identity/protocols/oauth2";
// This page and the project resource page below are cited in the research documents alone; no
// connection step points at them.
constexpr std::string_view projectsList =
    "https://cloud.google.com/resource-manager/reference/rest/v1/projects/list";
constexpr std::string_view projectResource =
    "https://cloud.google.com/resource-manager/reference/rest/v1/projects";
constexpr std::string_view projectAccessControl =
    "https://cloud.google.com/resource-manager/docs/access-control-proj";
}  // namespace links

// The service-account address is the principal: a verification succeeds only when Google
// took the assertion that address signed and then answered the project list, so the
// reply itself is not read.
ProviderPrincipal principal(const FixedHTTPResponse&, const VaultSecret& credential) {
    // The address comes out of the stored key, not out of the reply, and is held to
    // maximumEmailBytes. The result is optional because the text may be turned down.
    std::optional<std::string> address =
        AdapterSupport::identifierText(ServiceAccountKey::clientEmail(credential),
                                       ServiceAccountKey::maximumEmailBytes, credential);
    // Without an address there is nobody to record, so the verification fails here even though
    // Google has already answered. Returning an empty principal would make the result hard to tell
    // from that of an adapter that declares noPrincipal().
    if (!address) {
        throw QuorvaneError::providerResultInvalid();
    }
    // The address is known to be present by now, so the optional moves as it stands into the first
    // slot. The second slot stays empty because nothing else about the account is read.
    return {std::move(address), std::nullopt};
}

// Builds the catalogue card. Its prose repeats facts that the functions below set, such as the
// one-hour assertion, the two form parameters and the two routes, and the compiler checks none of
// that, so a change to assertion(), tokenBody() or routes() needs the wording changed as well. The
// Gemini and Hostinger adapters define an entry() with the same signature; the enclosing namespace
// keeps them from clashing at link time.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "google-cloud";
    made.name = "Google Cloud";
    made.shortName = "GCP";
    made.summary =
        "Confirm a service-account key works and list the projects it can see. The key signs; it "
        "is never sent.";
    made.category = CatalogCategoryID::backendCloud;
    made.serviceType = "Cloud infrastructure and compute";
    made.authModes = {"Service account JSON key"};
    made.capabilities = Parts::adapterTracks("Replace the key", "Cloud Billing", "Project list");
    made.implemented = Provider::googleCloud;
    // The steps follow the order a user has to act in: the account must exist before it can be
    // given a role or a key. The last step asks for nothing and only explains what becomes of the
    // key.
    made.connectionSteps = {
        Parts::step("In the Google Cloud console, create a service account in the project you want "
                    "Quorvane to see, or pick one that already exists.",
                    links::serviceAccountOAuth),
        Parts::step("Grant it the Browser role (roles/browser): read access to browse the project "
                    "hierarchy, with no permission to view the resources inside a project. It is "
                    "the least privileged predefined role that carries "
                    "resourcemanager.projects.get.",
                    links::projectAccessControl),
        Parts::step(
            "Under Keys, add a key and choose JSON. Google downloads the file once and does "
            "not keep a copy of the private key.",
            links::serviceAccountOAuth),
        Parts::step("Choose that file here. The service-account address, private key and key id "
                    "are read out of it, its token_uri is checked to be Google's own endpoint, "
                    "and those three are stored in this computer's keychain; the rest of the file is "
                    "dropped and the file is not kept.",
                    links::serviceAccountOAuth),
        Parts::step("The private key never leaves this computer. It signs a one-hour assertion inside "
                    "the broker; the assertion is what goes to Google, in exchange for a "
                    "short-lived access token.",
                    links::serviceAccountOAuth),
    };
    // The text ends the access token at the earliest of three limits. For a token good for 3600
    // seconds, an action whose last request falls 5 seconds after minting ends it at 35, while one
    // that is still busy is cut off at 120.
    made.providerCallout =
        "The first connection whose credential signs rather than travels. The private key stays "
        "in the Keychain and is never sent; what goes to the token endpoint is a JWT signed on "
        "this computer naming the service account, the read-only scope, Google's endpoint and an "
        "expiry at most an hour away. The access token lives in broker memory only, is never "
        "written to disk, and is dropped at the earliest of Google's expiry, thirty seconds after "
        "the last request of the action that minted it, and a two-minute ceiling. Two routes are "
        "in the route table and they are all the application can reach at Google: no Secret "
        "Manager secret, Cloud Storage object, BigQuery dataset, Compute instance, billing figure "
        "or IAM policy is reachable. No refresh token is asked for, and domain-wide delegation "
        "(the sub claim) has no representation at all.";
    // Role and scope limit different things: the role decides what the account may see, the scope
    // caps what a token can do whatever the role. An account with a wider role therefore still
    // gets a read-only token.
    made.minimumPermission =
        "A service account with the Browser role (roles/browser) on the project or folder to be "
        "listed. Google documents it as read access to browse the hierarchy without permission "
        "to view the resources in a project, and it is the least privileged predefined role "
        "carrying resourcemanager.projects.get, the permission documented for projects.list. "
        "Viewer (roles/viewer) also works but is strictly wider. The assertion's scope is the "
        "second half of the narrowing: always the read-only cloud-platform scope (one of the four "
        "scopes projects.list documents), never the read-write one. No Owner, Editor, Security "
        "Admin or Secret Manager role.";
    // Names the same Operation that manifest() maps to the project route. A further operation
    // needs an entry in both places, or the card and the adapter disagree.
    made.operationDetails = {Parts::read(
        Operation::googleCloudListProjects, "List the projects", "Project",
        "Signs a one-hour assertion with the stored key, exchanges it at the token endpoint for a "
        "short-lived access token, then sends one GET of the project list, reading the id and "
        "display name of up to twenty-five projects and Google's own count. Project numbers, "
        "lifecycle states, creation times, parents and labels are dropped. Nothing is created, "
        "changed or revealed.")};
    made.rateLimitNote =
        "Cloud Resource Manager answers throttling with HTTP 429 and Google's standard error "
        "body. A 429 maps the standard way and a 5xx to upstream unavailable, and nothing retries "
        "automatically. An action makes at most two requests, and the token is cached for the "
        "action.";
    // The hour given for the assertion is the lifetime set in assertion(), so the two change
    // together. Creating the new key before deleting the old one avoids a gap, since both can sign
    // for the account in the meantime.
    made.tokenLifetimeNote =
        "The service-account key does not expire on its own (it lives until disabled or deleted), "
        "and Google shows the private key once, at download. The access token lasts an hour by "
        "its expires_in but is kept here at most two minutes and never written anywhere; the "
        "assertion is signed for an hour and used once; there is no refresh token, so expiry "
        "means another exchange. Rotation is create-then-delete with an overlap, since a service "
        "account may hold several keys. If this computer is lost, delete the key in the console.";
    made.valueLine = "Which Google Cloud projects your service account can see.";
    made.capabilityVerbs = {{"checkmark.seal", "Confirm a key works"},
                            {"square.stack.3d.up", "See your projects"},
                            {"signature", "Sign, never send"},
                            {"link", "Bind one to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Browser role, read-only scope";
    made.tokenSource = "Add a JSON key to a service account in the Google Cloud console.";
    made.tokenSourceURL = catalogURL(links::serviceAccountOAuth);
    // This line and the next mark a credential made of several parts that is exchanged and not
    // sent. The grant must stay equal to the one manifest() declares. The Gemini and Hostinger
    // entries set neither field.
    made.custodyKind = CompositeCredentialKind::serviceAccountKey;
    made.credentialClass = CredentialClass::tokenExchange(TokenExchangeGrant::serviceAccountJWT);
    // Filled by position. The first three values are all plain text, so swapping two of them would
    // still compile and put the request description where the reach belongs. metadataOnly fits the
    // step saying that Google keeps no copy of the private key: what can be read back later is
    // about the key, not the key itself.
    made.research = ResearchManifest{
        "Google identity platform and Cloud Resource Manager",
        "The Google Cloud projects a service account can see — never a resource inside any of "
        "them",
        "The jwt-bearer POST with an RS256 assertion to the token endpoint, then the GET of the "
        "v1 project list with the minted token, for both the acceptance check and the principal",
        SecretValueRetrievability::metadataOnly,
        Parts::docs(
            {{"Using OAuth 2.0 for Server to Server Applications", links::serviceAccountOAuth},
             {"Using OAuth 2.0 to Access Google APIs", links::oauthOverview},
             {"Cloud Resource Manager — projects.list", links::projectsList},
             {"Cloud Resource Manager — Project", links::projectResource},
             {"Access control for projects with IAM", links::projectAccessControl}}),
        Parts::texts({
            "Google Cloud is the third adapter of its family and comes after Azure because it "
            "only adds RS256 JWT construction and RSA key custody to the already proven exchange; "
            "still no browser, redirect or authorization code.",
            "The assertion header is alg RS256, typ JWT and an optional key id (the id of the "
            "service-account key); the claims are iss (the service-account e-mail), scope "
            "(space-delimited), aud (always the token endpoint), exp (at most an hour after "
            "issue) and iat; sub (domain-wide delegation) is not used and cannot be expressed.",
            "The exchange is a POST with the form content type and exactly two parameters, "
            "grant_type (the jwt-bearer grant) and assertion; signing is RSA with SHA-256.",
            "Google's reply carries access_token, scope, token_type Bearer and expires_in 3600; "
            "unlike Microsoft's it carries a scope, so the granted set is recorded and an unknown "
            "scope refuses.",
            "Google's access tokens are opaque, may contain \"/\" (which base64url does not "
            "admit) and are documented up to 2,048 bytes, so the token alphabet is Google's own "
            "(base64url plus \".\" and \"/\") with a 2,048-byte ceiling, not the JWT alphabet; "
            "the JWT in this flow is the assertion.",
            "The read is the v1 project list, documented with no required query parameter and "
            "returning a projects array and a next-page token; four scopes are accepted "
            "(cloud-platform, cloud-platform.read-only, cloudplatformprojects, "
            "cloudplatformprojects.readonly) and the IAM permission is "
            "resourcemanager.projects.get; only projectId and name are read; projectNumber, "
            "lifecycleState, createTime, parent and labels are dropped (labels being "
            "customer-authored key/value data).",
            "The v3 search route (projects:search) has the same envelope but names the display "
            "name displayName and is a search route; it was declined because the table refuses "
            "query strings; v1 is in the route table and a move to v3 would be a re-scoped "
            "operation.",
            "Least privileged predefined role: roles/browser (browse the hierarchy, no permission "
            "to view resources in the project; carries resourcemanager.projects.get and .list); "
            "roles/viewer also works and is strictly wider.",
            "Cloud Resource Manager writes and policy reads (get, create, delete, getIamPolicy, "
            "setIamPolicy, folders, organizations, liens): only the list is in the route table; "
            "setIamPolicy grants permissions and getIamPolicy returns people, so neither may be "
            "added without its own decision.",
            "Secret Manager: value-bearing and out of scope; this is the project connection and "
            "its entry is not a secret manager; no Secret Manager route may be added.",
            "IAM service accounts and keys: keys.create mints a credential; none in the route "
            "table; a held key must never mint another.",
            "Cloud Billing, Cloud Storage, BigQuery, Compute Engine and every other product API: "
            "none is in the route table; the egress allowlist holds the two Google hosts only.",
            "Secret store: a service-account key could be delivered as a file path variable "
            "(GOOGLE_APPLICATION_CREDENTIALS, a file delivery this product does not do) or as the "
            "whole key JSON in an environment variable (a whole private key in a process "
            "environment); neither is in the route table, both recorded as decisions.",
            "What is read: the ids and display names of the projects one service account can see "
            "and Google's own count; no secret, bucket, dataset, instance, IAM policy, billing "
            "figure or audit log; two routes on two hosts are the whole egress surface and the "
            "private key reaches neither.",
        }),
    };
    return made;
}

}  // namespace googlecloud

// The exchange is posted to this address and the assertion names it as its audience. Google
// refuses an assertion addressed elsewhere, so both must keep taking the text from here.
const std::string& GoogleCloudAdapter::tokenURL() {
    static const std::string text(ServiceAccountKey::tokenURI);
    return text;
}

// Describes how to sign without holding anything secret: the last three members name fields of the
// stored credential and carry no values. One immutable spec can therefore serve any number of
// stored keys.
const JWTAssertionSpec& GoogleCloudAdapter::assertion() {
    // The lifetime is in seconds and already at Google's ceiling of one hour: an assertion issued
    // at second 1000 runs out at 4600. A larger number would be refused at the token endpoint.
    static const JWTAssertionSpec spec{
        .algorithm = JWTSigningAlgorithm::rs256,
        .audience = tokenURL(),
        .scopes = {GoogleCloudProbe::readOnlyScope()},
        .lifetime = 3600,
        .issuerField = CompositeCredentialField::identifier,
        .keyField = CompositeCredentialField::privateKey,
        .keyIDField = CompositeCredentialField::keyIdentifier,
    };
    return spec;
}

const ExchangeBodySpec& GoogleCloudAdapter::tokenBody() {
    // The first field is fixed text and the second a slot for the signed JWT, which is why the
    // signing spec sits in the same object. Neither field names the stored key.
    static const ExchangeBodySpec spec{
        .fields = {ExchangeBodyField::literal("grant_type",
                                              "urn:ietf:params:oauth:grant-type:jwt-bearer"),
                   ExchangeBodyField::assertion("assertion")},
        .assertion = assertion(),
    };
    return spec;
}

const TokenExchangeSpec& GoogleCloudAdapter::tokenReply() {
    // Filled by position: token type, permitted characters, accepted scopes. The scope comes from
    // the same function as the one requested in assertion(), so what is asked for and what is
    // accepted cannot drift apart.
    static const TokenExchangeSpec spec{
        "Bearer", TokenExchangeAlphabet::googleAccessToken(), {GoogleCloudProbe::readOnlyScope()}};
    return spec;
}

// Keeps the exchange and the list as two requests. The token route has no credential header and no
// credential source, since its proof is the assertion in the body. The project route sends the
// exchanged token as a bearer header, and its tokenRoute says which request yields that token.
const AdapterSupport::Routes& GoogleCloudAdapter::routes() {
    // The dereference needs tokenURL() to be text that URL::parse accepts, so an edit to that
    // constant must leave it a well-formed URL. The form content type has to match tokenBody(),
    // which is a list of named fields and not JSON.
    static const AdapterSupport::Routes table = {
        {TableRoute::googleCloudToken,
         ProviderRouteSpec{
             .provider = Provider::googleCloud,
             .url = *URL::parse(tokenURL()),
             .credentialHeader = ProviderCredentialHeader::nowhere(),
             .contentType = "application/x-www-form-urlencoded",
             .credentialSource = CredentialSource::none(),
             .exchangeBody = tokenBody(),
             .tokenReply = tokenReply(),
         }},
        {TableRoute::googleCloudProjects,
         ProviderRouteSpec{
             .provider = Provider::googleCloud,
             .url = AdapterSupport::roleURL("google-resource-manager", "/v1/projects"),
             .credentialHeader = ProviderCredentialHeader::bearer(),
             .credentialSource = CredentialSource::exchangedToken(),
             .tokenRoute = TableRoute::googleCloudToken,
         }},
    };
    return table;
}

// Verification uses the project route and not the token route, so a pass shows two things: Google
// accepted the signature, and the API answered the token it issued. The empty overrides leave
// status codes to the standard mapping.
const ProviderAdapterManifest& GoogleCloudAdapter::manifest() {
    static const ProviderAdapterManifest value{
        .provider = Provider::googleCloud,
        .credentialClass = CredentialClass::tokenExchange(TokenExchangeGrant::serviceAccountJWT),
        .verifyRoute = TableRoute::googleCloudProjects,
        .principal = googlecloud::principal,
        .operations = {{Operation::googleCloudListProjects,
                        {TableRoute::googleCloudProjects, "Google Cloud project list retrieved.",
                         GoogleCloudProbe::readProjects}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& GoogleCloudAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = googlecloud::entry();
    return value;
}

// A scope looks like a web address but is an identifier compared as text, and nothing is fetched
// from it. The ending matters: without ".read-only" the same text would ask for the read-write
// scope.
const std::string& GoogleCloudProbe::readOnlyScope() {
    static const std::string scope = "https://" + ProviderAPIHosts::adapter("google-auth-scopes") +
                                     "/auth/cloud-platform.read-only";
    return scope;
}

// A row with projectId "shop-1" and name "Shop" puts shop-1 under projects and Shop under
// project_names. Labels, project numbers and the other members of the row are not named here, so
// they stay out of the projection.
ValueFree::Projection GoogleCloudProbe::readProjects(platform::ByteView body,
                                                     const VaultSecret& credential) {
    // This key is the member of Google's reply. The "projects" given to list() below names the
    // projection's own field; the two happen to match but can change separately.
    const ValueFree::Rows rows = AdapterSupport::rowsUnder(body, projectsEnvelopeKey);
    return ValueFree::list(rows, credential, "projectId", "name", "projects", "project_names");
}

}  // namespace quorvane
