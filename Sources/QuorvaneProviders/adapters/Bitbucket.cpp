/*
 * Sends one bearer-token GET to Bitbucket Cloud and reads the reply in two ways. The manifest
 * names the same route for verification and for the listing operation: one reader looks for a
 * single workspace to stand as the principal, the other projects the slugs of the page. Both take
 * their rows from one shared helper, so they accept and refuse the same page shape. Route table,
 * manifest and catalog entry are function-local statics, built on first call and then shared as
 * const references, and the manifest asks for the route table itself, so callers need no set
 * order.
 */
#include "QuorvaneProviders/adapters/Bitbucket.hpp"

#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace bitbucket {

using Parts = CatalogEntryParts;

namespace links {
// These views point at string literals, which last as long as the program, so they can be passed
// on freely. createToken serves the first step, the token source and the research list, so a moved
// page is changed in one place.
constexpr std::string_view restIntroduction =
    "https://developer.atlassian.com/cloud/bitbucket/rest/intro/";
constexpr std::string_view authentication =
    "https://developer.atlassian.com/cloud/bitbucket/rest/intro/#authentication";
constexpr std::string_view workspaces =
    "https://developer.atlassian.com/cloud/bitbucket/rest/api-group-workspaces/";
constexpr std::string_view users =
    "https://developer.atlassian.com/cloud/bitbucket/rest/api-group-users/";
constexpr std::string_view usingTokens =
    "https://support.atlassian.com/bitbucket-cloud/docs/using-api-tokens/";
constexpr std::string_view createToken =
    "https://support.atlassian.com/bitbucket-cloud/docs/create-an-api-token/";
constexpr std::string_view revokeToken =
    "https://support.atlassian.com/bitbucket-cloud/docs/revoke-an-api-token/";
constexpr std::string_view requestLimits =
    "https://support.atlassian.com/bitbucket-cloud/docs/api-request-limits/";
}  // namespace links

// The workspace objects the membership rows of the page wrap; a row without one refuses
// the whole page.
ValueFree::Rows workspaces(platform::ByteView body) {
    // Two steps: take the rows under "values", then replace each row by the object under its
    // "workspace" key. A row {"workspace": {"slug": "acme"}} becomes {"slug": "acme"}, which is
    // why the two readers below can ask for slug directly.
    return ValueFree::unwrapRows(AdapterSupport::rowsUnder(body, "values"), "workspace");
}

// Names a principal only when there is no choice to make: one workspace gives its slug, while none
// or several give an empty principal and no error. With slugs a and b, taking the first would tie
// the connection to an arbitrary workspace. A page that cannot be unwrapped is refused before this
// point.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const ValueFree::Rows found = workspaces(reply.body);
    // Also guards found.front() below, which must not be called on an empty list.
    if (found.size() != 1) {
        return {};
    }
    // The second field stays empty because workspace rows carry no name to put there.
    return {AdapterSupport::requiredIdentifier(found.front(), "slug", credential), std::nullopt};
}

// Reads the same page as principal but puts no condition of its own on the number of rows.
ValueFree::Projection list(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows found = workspaces(body);
    // slug is the identifier, and nullopt states that there is no name field to read. The count is
    // not replaced afterwards by the page's size, which Bitbucket documents as optional: a page of
    // 10 rows counts as 10 even when more workspaces exist.
    return ValueFree::list(found, credential, "slug", std::nullopt, "workspaces", "");
}

// Fills the entry in a local and returns it by value; catalogEntry keeps the single result. The
// texts describe the path, the scope and the projected fields used elsewhere in this file, and
// nothing here checks one against the other, so a change to the code needs the matching sentences
// changed by hand.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "bitbucket";
    made.name = "Bitbucket";
    made.shortName = "BB";
    made.summary =
        "Confirm a Bitbucket API token is accepted and list the workspaces it can see, by slug.";
    made.category = CatalogCategoryID::code;
    made.serviceType = "Source control and developer platform";
    made.authModes = {"API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Atlassian billing", "Workspace inventory");
    // The same enumerator appears in routes() and manifest(); the three must agree.
    made.implemented = Provider::bitbucket;
    // The steps are in the order a user follows. Scope and expiry are explained before the token
    // is copied because the scope cannot be changed, nor the chosen expiry looked up, once the
    // token exists.
    made.connectionSteps = {
        Parts::step("In your Atlassian account, open Security and choose Create and manage API "
                    "tokens, then Create API token with scopes. Pick Bitbucket as the app.",
                    links::createToken),
        Parts::step("Tick read:workspace:bitbucket and nothing else. Bitbucket makes you set an "
                    "expiry date, up to one year ahead: note it, because the connection stops "
                    "working the day it passes.",
                    links::restIntroduction),
        Parts::step("Copy the token (it is shown once and cannot be retrieved later) and paste it "
                    "here. It is stored in this computer's keychain and sent only to Bitbucket's API "
                    "host, in the Authorization header, never in a URL.",
                    links::usingTokens),
    };
    made.providerCallout =
        "Paste the token on its own. Bitbucket also documents basic authentication that pairs "
        "the token with your Atlassian account e-mail, but Quorvane uses the Bearer form, which "
        "needs no e-mail, and an address it never needs is never held. Two things cannot be told "
        "afterwards: a token cannot be viewed or re-scoped once created, and Bitbucket will not "
        "say which expiry date was chosen.";
    // The scope named here has to cover what routes() requests. Scopes do not imply one another,
    // so a further route with a different scope would fail for tokens created from this text.
    made.minimumPermission =
        "An API token with the single scope read:workspace:bitbucket (\"Allows viewing of "
        "workspace and workspace permission data\") and nothing else: no user, repository, pull "
        "request, pipeline, webhook, snippet, SSH key or GPG key scope. Token scopes do not imply "
        "one another, so such a token can do exactly this one read. Quorvane reads workspace "
        "slugs only: no repository, commit, branch, pull request, pipeline, variable, member or "
        "e-mail address.";
    // Uses the same Operation value as the key in the manifest's operations, so a new operation
    // needs an entry in both places.
    made.operationDetails = {Parts::read(
        Operation::bitbucketListWorkspaces, "List workspaces", "Workspaces",
        "Lists up to 25 workspace slugs the token can see. Bitbucket documents its page total as "
        "optional, so no total is read and the count is the page returned; workspace rows carry "
        "no name on this route, so there is no name column. No repository, commit, pull "
        "request, pipeline or member is read.")};
    made.rateLimitNote =
        "Bitbucket allows an authenticated caller 1,000 requests an hour on a rolling one-hour "
        "window, rising to at most 10,000 for large workspaces on scaled limits, and answers 429 "
        "once the limit is reached. Quorvane maps a 429 the standard way (the operation stops and "
        "reports it) and never retries automatically.";
    made.tokenLifetimeNote =
        "An API token expires: an expiry date of at most one year is required at creation, and "
        "the token cannot be viewed or re-scoped afterwards. The value is shown once; rotating "
        "means creating a new token with the same single scope and revoking the old one on the "
        "same Security page.";
    made.valueLine = "Your Bitbucket workspaces, without opening Atlassian.";
    made.capabilityVerbs = {{"folder", "List your workspaces"},
                            {"checkmark.seal", "Confirm a token is live"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "One scope: read:workspace:bitbucket";
    made.tokenSource = "Create an API token in your Atlassian account under Security → API tokens.";
    made.tokenSourceURL = catalogURL(links::createToken);
    // Filled by position, not by name: the first three arguments are plain strings, so swapping
    // two still compiles and shows the wrong text. The third repeats the path from routes() and
    // must follow it.
    made.research = ResearchManifest{
        "Bitbucket Cloud REST API 2.0",
        "The workspaces an API token can see",
        "GET /2.0/user/workspaces for both the acceptance check and the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Authentication methods", links::authentication},
                     {"Workspaces", links::workspaces},
                     {"Users", links::users},
                     {"Using API tokens", links::usingTokens},
                     {"Create an API token", links::createToken},
                     {"Revoke an API token", links::revokeToken},
                     {"API request limits", links::requestLimits}}),
        Parts::texts({
            "Read 2026-09-12. Bitbucket's documentation pages were read whole in a browser after "
            "automated fetches returned truncated content.",
            "Read 2026-09-12. The credential goes as Authorization Bearer on the exact API host; "
            "the documented basic form needs the account e-mail and the Bearer form removes that "
            "need, so no e-mail address is ever stored; one documented host, so the entry has no "
            "regions.",
            "Read 2026-09-12. The workspace list returns one object per workspace accessible to "
            "the caller and takes only optional sort and administrator parameters, so it is "
            "called without a query; its scope read:workspace:bitbucket grants nothing else, "
            "since scopes do not imply other scopes.",
            "Read 2026-09-12. The current-user route is documented but not compiled: it would "
            "need another scope for a principal the workspace list already supplies, and its "
            "only identifier is a brace-wrapped UUID outside the projection's character set, so "
            "it would refuse its own documented reply.",
            "Read 2026-09-12. The reply is a page (pagelen, page, size, values) whose rows are "
            "memberships wrapping the workspace (links, slug, type, uuid); the rows are "
            "unwrapped and a row without a workspace object is refused rather than skipped; the "
            "workspace documents no name, so the projection reports slugs and no name column; "
            "the per-member administrator flag is not projected.",
            "Read 2026-09-12. size is not read: it is documented as optional and not always "
            "provided, with only values and next guaranteed; a sometimes-missing number is worse "
            "than none, so the reported count is the page.",
            "Read 2026-09-12. Failures come as HTTP statuses (401 on this route; 400 only for a "
            "malformed request, which a parameterless GET cannot produce), so the standard table "
            "applies with no override and there is no in-body failure to map.",
            "Workspaces: list and read only; create, update and delete are dashboard and billing "
            "flows (the admin workspace scope would allow them); trust class admin beyond the "
            "read.",
            "Repositories (read, create, update, delete, with source, refs, commits and downloads "
            "beneath): production-affecting writes, terminal delete; not compiled, and reading "
            "them would need a repository scope this connection does not ask for.",
            "Webhooks (workspace and repository): trust class admin; their payloads carry a "
            "signing secret (the HMAC key of the X-Hub-Signature header), a second credential on "
            "a read reply, so they are not compiled and are to be treated as credential-bearing.",
            "Deploy keys, SSH keys and GPG keys: admin and credential-bearing by definition; none "
            "compiled, and none may be read into an inventory.",
            "Pipelines and pipeline variables: running a pipeline is production-affecting and "
            "writing a variable is admin (a pipeline variable is where a deployment secret "
            "lives); not compiled.",
            "Secret store: pipeline variables at workspace, repository and deployment-environment "
            "level, with a secured flag that makes a value write-only; delivering there would "
            "need a scope that can also read and edit a repository's build configuration, a "
            "separate decision, so nothing is compiled and this connection's token cannot reach "
            "it.",
            "Quorvane reads no repository, source file, commit, branch, tag, pull request, issue, "
            "snippet, wiki, pipeline, pipeline variable, deploy key, SSH key, GPG key, webhook, "
            "workspace member, permission or e-mail address; the one compiled route is the whole "
            "of its outgoing traffic.",
        }),
    };
    return made;
}

}  // namespace bitbucket

// The path includes the /2.0 version prefix, and roleURL is given a role name, so no host is
// spelled out here. There is no query because the workspace list has only optional parameters.
const AdapterSupport::Routes& BitbucketAdapter::routes() {
    // Initialized once even if several threads make the first call together; if building it
    // throws, the next call tries again.
    static const AdapterSupport::Routes table = {
        {TableRoute::bitbucketListWorkspaces,
         AdapterSupport::bearerGet(Provider::bitbucket,
                                   AdapterSupport::roleURL("bitbucket", "/2.0/user/workspaces"),
                                   {{"Accept", "application/json"}})},
    };
    return table;
}

// Ties the route to its two readers. Because verification and listing make the same request, a
// token that passes verification has already shown that it can do the one read this adapter
// offers.
const ProviderAdapterManifest& BitbucketAdapter::manifest() {
    // Designated initializers must keep the order in which the struct declares its members.
    // Calling routes() here builds that table first if nobody has asked for it yet. The empty
    // overrides leave failures to the standard status table, and a single API host needs no
    // regional routes.
    static const ProviderAdapterManifest value{
        .provider = Provider::bitbucket,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::bitbucketListWorkspaces,
        .principal = bitbucket::principal,
        .operations = {{Operation::bitbucketListWorkspaces,
                        {TableRoute::bitbucketListWorkspaces, "Bitbucket workspace list retrieved.",
                         bitbucket::list}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// Can be called without the manifest or the routes having been built, since entry() calls neither.
const CatalogData::SupportEntry& BitbucketAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = bitbucket::entry();
    return value;
}

}  // namespace quorvane
