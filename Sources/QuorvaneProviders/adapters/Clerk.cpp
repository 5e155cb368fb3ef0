/*
 * Finds out which Clerk instance a secret key belongs to and which domains that instance has, with
 * one bearer GET for each question. The manifest sends verification to the instance route, whose
 * id becomes the principal, and the listing operation to the domains route, whose rows and stated
 * total become the projection. The two readers share no state and need no order between them.
 * Routes, manifest and catalog entry are function-local statics built on first call.
 */
#include "QuorvaneProviders/adapters/Clerk.hpp"

#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace clerk {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
constexpr std::string_view backendAPI = "https://clerk.com/docs/reference/backend-api";
// This link is tied to one edition of the API description, and the research notes below list the
// fields that were read, so changing the link means checking those notes again.
constexpr std::string_view openAPI =
    "https://clerk.com/docs/reference/backend-api/openapi/2026-05-12";
constexpr std::string_view overview = "https://clerk.com/docs/reference/overview";
constexpr std::string_view listDomains =
    "https://clerk.com/docs/reference/backend-api/tag/domains/get/domains";
}  // namespace links

// Takes the id from the instance object and ignores its other fields, so the environment type does
// not reach the principal.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const json instance = ValueFree::object(reply.body);
    std::string id = AdapterSupport::requiredIdentifier(instance, "id", credential);
    // The id fills both fields, as no name is read from the instance: an id of ins_1 gives {ins_1,
    // ins_1}. Both are copies of a named variable; moving it into the first field would leave the
    // second without a dependable value.
    return {id, id};
}

// Projects the id and name of each domain, then sets the count from Clerk's own total, so the
// result can report more domains than the page holds.
ValueFree::Projection domains(platform::ByteView body, const VaultSecret& credential) {
    // Parsed once and kept, because the object is read twice: "data" for the rows here and
    // "total_count" for the count below.
    const json reply = ValueFree::object(body);
    const ValueFree::Rows rows = ValueFree::rows(reply, "data");
    ValueFree::Projection result =
        ValueFree::list(rows, credential, "id", "name", "domains", "names");
    // Must come after the list call, which creates the projection this writes into. rows.size()
    // goes along as the lower bound for the total: 25 rows with a total of 40 count as 40, while
    // 25 rows with a total of 10 are refused.
    result[std::string(ValueFree::countKey)] =
        ValueFree::statedTotal(reply, "total_count", rows.size());
    return result;
}

// Builds the text that users see about this adapter. It states which routes are called and which
// fields are kept, so it has to be changed by hand together with routes(), principal and domains.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "clerk";
    made.name = "Clerk";
    made.shortName = "CK";
    made.summary =
        "Identify the Clerk instance behind a secret key and list its domain IDs and names.";
    made.category = CatalogCategoryID::secure;
    made.serviceType = "Auth and identity";
    made.authModes = {"Secret key"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved key", "Clerk billing", "Instance and domains");
    made.implemented = Provider::clerk;
    // The environment check comes before pasting because the key's prefix shows it, while the
    // principal read later holds the instance id alone.
    made.connectionSteps = {
        Parts::step("In the Clerk Dashboard, open API keys and copy the Secret key for the "
                    "instance you want to connect.",
                    links::overview),
        Parts::step("Check the environment in the key itself: a key beginning sk_test_ belongs to "
                    "a development instance, one beginning sk_live_ to production.",
                    links::backendAPI),
        Parts::step("Paste the secret key here. It is stored in this computer's keychain and sent only "
                    "to Clerk's API host."),
    };
    made.providerCallout =
        "The Secret key, not the Publishable key. A Clerk secret key is instance-wide, so connect "
        "the instance whose domains you actually want to see.";
    // As the key itself cannot be narrowed, the limit described here lies in routes(), which holds
    // two GETs. Adding a route there makes this text untrue until it is changed too.
    made.minimumPermission =
        "A Clerk secret key for the instance. Clerk documents no scoped or read-only backend key, "
        "and the same key that reads the instance can also read and delete users, which is why "
        "only two read routes are compiled.";
    // One entry for the one operation in the manifest. The instance route is not listed because it
    // serves verification and is not an operation.
    made.operationDetails = {Parts::read(
        Operation::clerkListDomains, "List domains", "Domains",
        "Lists up to 25 domain IDs and names and the instance's own total. Users, sessions, "
        "organizations, JWT templates and API keys are never read.")};
    made.rateLimitNote =
        "Clerk publishes per-endpoint limits in its Backend API reference: 1000 requests per 10 "
        "seconds for a production instance and 100 for a development instance on the endpoints "
        "that state one. An exceeded limit is answered with HTTP 429.";
    made.tokenLifetimeNote =
        "A secret key has a documented form that names its environment, and no expiry. It is "
        "created, rotated and revoked on the Dashboard's API keys page; rotation invalidates the "
        "old value immediately, so replace the saved key here at the same time.";
    made.valueLine = "Your Clerk instance and its domains, at a glance.";
    made.capabilityVerbs = {{"globe", "List instance domains"},
                            {"person.crop.circle", "See which instance it is"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Secret key; Clerk offers no narrower";
    made.tokenSource = "Copy the Secret key from the Clerk Dashboard's API keys page.";
    made.tokenSourceURL = catalogURL(links::overview);
    // Arguments go by position, and the leading strings would still compile if swapped. The third
    // names both paths from routes() and must stay in step with them.
    made.research = ResearchManifest{
        "Clerk Backend API",
        "The authenticated instance and its domains",
        "GET /v1/instance for the principal, GET /v1/domains for the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Backend API reference", links::backendAPI},
                     {"Backend API OpenAPI 2026-05-12", links::openAPI},
                     {"API overview", links::overview},
                     {"List domains", links::listDomains}}),
        Parts::texts({
            "Read 2026-09-11. The Backend API description declares one server (the API host "
            "with the /v1 base path) and one security scheme, HTTP bearer carrying the secret key "
            "in its documented environment-naming form.",
            "Read 2026-09-11. Both routes take no parameters and are called without a query; the "
            "instance reply carries id, environment_type, allowed_origins, allowed_subdomains, "
            "subdomain_allowlist_enabled and workspace_id, and only id is projected.",
            "Read 2026-09-11. The domain list returns data and total_count; the projection "
            "reports Clerk's own total_count rather than the row count and refuses a total "
            "smaller than the page it accompanies; a domain's frontend API, accounts portal and "
            "proxy URLs and DNS targets are never projected.",
            "Domains: create, list, update, delete; production-affecting (a domain change moves "
            "where sign-in happens); the write returns the domain object and no credential.",
            "Organizations with memberships, roles, permissions, domains and invitations: admin "
            "(membership and role changes are access grants).",
            "Users with e-mail addresses and phone numbers: admin and personal data; nothing of "
            "this family is read.",
            "JWT templates and OAuth applications: admin and credential-minting (creating an "
            "OAuth application returns a client secret), so the creation class applies and that "
            "reply must never be projected.",
            "Clerk's own API keys, machines and machine tokens: admin and credential-minting.",
            "Instance settings and their sub-resources: admin; changing them changes how the "
            "whole instance authenticates.",
            "Secret store: none; Clerk's key and machine-token endpoints mint Clerk's own "
            "credentials, so Clerk is a credential source and never a delivery destination; a "
            "Clerk secret key belongs in the hosting provider's store at runtime.",
        }),
    };
    return made;
}

}  // namespace clerk

// Both requests carry the key as a bearer token and have no query or extra headers of their own.
// The /v1 base path is written into each path. The manifest refers to these entries by their
// TableRoute keys, so a key removed here must also go from there.
const AdapterSupport::Routes& ClerkAdapter::routes() {
    static const AdapterSupport::Routes table = {
        {TableRoute::clerkInstance,
         AdapterSupport::bearerGet(Provider::clerk,
                                   AdapterSupport::roleURL("clerk", "/v1/instance"))},
        {TableRoute::clerkListDomains,
         AdapterSupport::bearerGet(Provider::clerk,
                                   AdapterSupport::roleURL("clerk", "/v1/domains"))},
    };
    return table;
}

// Verification and listing use different routes, unlike an adapter with a single read: a key
// accepted on the instance route has not yet had a domains reply read. That happens when the
// operation runs.
const ProviderAdapterManifest& ClerkAdapter::manifest() {
    // The fields must stay in the struct's declaration order, as C++ requires of designated
    // initializers. routes() is called during this initialization and must therefore not call
    // manifest() in turn, since re-entering a static's initialization is undefined.
    static const ProviderAdapterManifest value{
        .provider = Provider::clerk,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::clerkInstance,
        .principal = clerk::principal,
        .operations = {{Operation::clerkListDomains,
                        {TableRoute::clerkListDomains, "Clerk instance domain list retrieved.",
                         clerk::domains}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// entry() runs on the first call, and later calls return the same object, so the long texts are
// built once.
const CatalogData::SupportEntry& ClerkAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = clerk::entry();
    return value;
}

}  // namespace quorvane
