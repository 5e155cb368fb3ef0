/*
 * Supplies the engine with what it needs to use GitLab.com under a personal access token: two GET
 * routes, the functions that read their replies, a manifest joining both, and a descriptive
 * catalog entry. Verification goes to the current-user route and its reply to principal; the list
 * operation goes to the groups route and its reply to groups. The manifest takes its table from
 * routes(), and the group reader takes its permitted words from visibilities(). Nothing here sends
 * a request. The catalog entry is prose beside the behaviour, so a changed route, scope or reply
 * field must be carried into its wording by hand.
 */
#include "QuorvaneProviders/adapters/GitLab.hpp"

#include <string_view>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace gitlab {

using nlohmann::json;
using Parts = CatalogEntryParts;

// Both routes resolve their host through this one role, so the user check and the group list
// cannot end up on different hosts.
constexpr std::string_view hostRole = "gitlab";

namespace links {
// These addresses are for people to read: they feed the connection steps, the token source and the
// research list, and no route is built from them. The views point at string literals, which live
// as long as the program, so they can be passed on freely.
constexpr std::string_view restAuthentication = "https://docs.gitlab.com/api/rest/authentication/";
constexpr std::string_view restOverview = "https://docs.gitlab.com/api/rest/";
constexpr std::string_view statusCodes =
    "https://docs.gitlab.com/api/rest/troubleshooting/#status-codes";
constexpr std::string_view usersAPI = "https://docs.gitlab.com/api/users/";
constexpr std::string_view groupsAPI = "https://docs.gitlab.com/api/groups/";
constexpr std::string_view personalAccessTokens =
    "https://docs.gitlab.com/user/profile/personal_access_tokens/";
// Same page as personalAccessTokens plus a fragment, so if that page moves both constants have to
// change.
constexpr std::string_view tokenScopes =
    "https://docs.gitlab.com/user/profile/personal_access_tokens/#personal-access-token-scopes";
constexpr std::string_view rateLimits =
    "https://docs.gitlab.com/user/gitlab_com/#rate-limits-on-gitlabcom";
// Cited only in the research list, as the source for the notes on CI/CD variables. No route in the
// table reads variables.
constexpr std::string_view projectVariables =
    "https://docs.gitlab.com/api/project_level_variables/";
}  // namespace links

// Reader for the current-user reply. The id is mandatory and the username is only its label, so
// the principal rests on a number and not on a name the user can change.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Kept as a named local because both the id lookup and the display name read from it.
    const json user = ValueFree::object(reply.body);
    std::optional<std::string> id = ValueFree::integerIdentifier(ValueFree::find(user, "id"));
    // A reply without a usable integer id fails the check even though the request itself was
    // accepted. Going on would record a connection with no identity behind it.
    if (!id) {
        throw QuorvaneError::providerResultInvalid();
    }
    // With id 42 and username ada, the first part comes from 42 and the label is taken from ada.
    // Moving id is fine here, since braces evaluate left to right and nothing after the move reads
    // it.
    return {std::move(id), AdapterSupport::displayName(user, "username", credential)};
}

// Reader for the group list reply, whose rows sit in a top-level JSON array and not under a key.
// It must stay paired with the gitlabListGroups route in the manifest.
ValueFree::Projection groups(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = ValueFree::array(body);
    // Rows are identified by full_path because name alone can repeat: acme/tools and beta/tools
    // may both be called Tools. The first two texts are keys in GitLab's rows, the next two name
    // the resulting lists. The extra column pairs the result name visibilities with the row key
    // visibility and the permitted words.
    return ValueFree::list(rows, credential, "full_path", "name", "groups", "names",
                           {ValueFree::RowColumn::status("visibilities", "visibility",
                                                         GitLabAdapter::visibilities())});
}

// Assembles the catalog text field by field and returns it by value; catalogEntry() keeps the only
// copy made from it. Statements about scope, header and routes here are not checked against the
// manifest, so they have to be kept in step with it.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "gitlab";
    made.name = "GitLab";
    made.shortName = "GL";
    made.summary =
        "Identify the GitLab.com user behind a token and list the groups they belong to, with "
        "each group's visibility.";
    made.category = CatalogCategoryID::code;
    made.serviceType = "Source control and developer platform";
    made.authModes = {"Personal access token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "GitLab billing", "Group inventory");
    // The same Provider value stands in the routes and in the manifest. All of them must agree for
    // the entry to describe this adapter.
    made.implemented = Provider::gitlab;
    // The order is the order in which a user carries out the steps. The first three pass a
    // documentation link, while the last explains storage and passes none.
    made.connectionSteps = {
        Parts::step("On GitLab.com, open your user settings, then Access tokens, and add a new "
                    "personal access token.",
                    links::personalAccessTokens),
        Parts::step("Select the read_api scope and nothing else. read_api is read access to the "
                    "API; api adds write access this connection never uses, and read_user alone "
                    "covers the account check but not the group list.",
                    links::tokenScopes),
        Parts::step("Set an expiry date. GitLab.com sets one 365 days out when you leave it blank "
                    "and accepts no later one.",
                    links::personalAccessTokens),
        Parts::step("Copy the token (GitLab shows it once, and it cannot be viewed again after you "
                    "leave or refresh the page) and paste it here. It is stored in this computer's "
                    "keychain and sent only to GitLab's API host, in the PRIVATE-TOKEN header."),
    };
    made.providerCallout =
        "GitLab.com only. Nothing can tell a self-managed instance's personal access token from "
        "a GitLab.com one (both carry the same documented prefix), so a self-managed token would "
        "be sent to GitLab.com and refused there: do not paste one, self-managed instances are "
        "not supported. Quorvane reads the group list, which carries no token, and never a "
        "single group's details, because GitLab returns the group's runners token there to an "
        "owner or administrator.";
    // The scope named here appears again in the second connection step, in accessChip and in the
    // research notes. A route that needs a wider scope means changing all of them.
    made.minimumPermission =
        "A personal access token with the read_api scope. The api scope (write access to "
        "everything the token reaches) is not needed and not asked for. Quorvane reads no "
        "repository, file, issue, merge request, pipeline, job log, deploy token or CI/CD "
        "variable.";
    // Has to name the same operation as the manifest. Two limits meet in this text: the list holds
    // up to 25 groups, but the route sends no paging parameter, so GitLab's default page of 20 is
    // reached first. A user in 30 groups would therefore see 20.
    made.operationDetails = {Parts::read(
        Operation::gitlabListGroups, "List groups", "Groups",
        "Lists up to 25 group paths, names and visibility levels from the first page GitLab "
        "returns (which pages at 20 by default), for the groups the user is a member of. No "
        "repository, file, issue, pipeline, job log or CI/CD variable is read.")};
    // Spread evenly, 2,000 a minute is about 33 requests a second, and the unauthenticated 500
    // about 8.
    made.rateLimitNote =
        "GitLab.com allows 2,000 authenticated API requests a minute per user and 500 a minute "
        "from an unauthenticated IP address. An exceeded limit is HTTP 429, documented as \"The "
        "user exceeded the application rate limits\".";
    made.tokenLifetimeNote =
        "Personal access tokens expire: left blank, the date is set 365 days out, and no later "
        "date is accepted. The value is shown once, so a rotation means creating a new token and "
        "replacing the saved one; tokens are revoked on the same Access tokens page.";
    made.valueLine = "Your GitLab.com groups, without opening GitLab.";
    made.capabilityVerbs = {{"folder", "List your groups"},
                            {"person.crop.circle", "See the user behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "One scope: read_api";
    made.tokenSource =
        "Add a personal access token under User settings, then Access tokens, on "
        "GitLab.com.";
    made.tokenSourceURL = catalogURL(links::personalAccessTokens);
    // The members are given by position, and the first three are all texts, so swapping two of
    // them would still compile. Retrievability is oneTime because GitLab shows a token's value
    // once, which must match tokenLifetimeNote.
    made.research = ResearchManifest{
        "GitLab.com REST API v4",
        "The user behind a personal access token and the groups they belong to",
        "GET /api/v4/user for the principal, GET /api/v4/groups for the binding inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"REST API authentication", links::restAuthentication},
                     {"REST API overview", links::restOverview},
                     {"REST API status codes", links::statusCodes},
                     {"Users API", links::usersAPI},
                     {"Groups API", links::groupsAPI},
                     {"Personal access tokens", links::personalAccessTokens},
                     {"Token scopes", links::tokenScopes},
                     {"GitLab.com rate limits", links::rateLimits},
                     {"Project-level CI/CD variables", links::projectVariables}}),
        Parts::texts({
            "Read 2026-09-13. The credential goes in the PRIVATE-TOKEN header, GitLab's "
            "recommended way for a personal access token; Authorization Bearer is the documented "
            "alternative and a query parameter is accepted too, which the compiled table forbids "
            "outright.",
            "Read 2026-09-13. GitLab.com only: a self-managed instance lives on the customer's "
            "own host, which an exact-host table cannot name; a pasted token cannot be told apart "
            "(same documented prefix, no shape check on a pasted credential), so it is refused by "
            "GitLab rather than locally, as the callout says.",
            "Read 2026-09-13. The project list covers every public project unless narrowed by "
            "membership, while the group list without parameters returns only the groups the "
            "user is a member of; that is why the compiled read is groups rather than projects.",
            "Read 2026-09-13. The group list carries no token; the group detail route returns "
            "the runners token to an owner or administrator, so only the list is compiled.",
            "Read 2026-09-13. The current-user reply has an integer id, rendered as the "
            "principal, and the label is the username; name, e-mail addresses, identities, "
            "two-factor state and last sign-in are on the same reply and never read.",
            "Read 2026-09-13. GitLab pages at 20 records by default (100 at most) and states a "
            "total in the X-Total header, omitted above 10,000 records; a total that is "
            "sometimes absent is worse than none, so no header is projected and the reported "
            "count is the page returned.",
            "Read 2026-09-13. Minimum scope read_api; read_user covers verification alone but "
            "not the group list; api adds write access never used.",
            "Groups: create, list and read, update, delete; trust class admin (a group owns "
            "projects, members and CI/CD variables); deletion is scheduled with a 30-day "
            "retention on GitLab.com unless permanent removal is asked for, so a future deletion "
            "must tell the owner which of the two it does; the group detail read returns a "
            "runners token to owners and administrators and is not an ordinary read.",
            "Projects: create, list and read, update, delete, plus create for another user; "
            "trust class production-affecting; create is not idempotent and delete is terminal "
            "for the repository.",
            "Group and project members: list, add, change access level, remove; trust class "
            "admin.",
            "Deploy tokens and deploy keys: creating a deploy token mints a credential (a "
            "creation class, not an ordinary create); the list returns metadata without values "
            "and the create returns the value once.",
            "Secret store: CI/CD variables at project and group level, scoped by environment; "
            "values are returned after a write and on read (also for masked variables, and "
            "masking is documented as no guarantee), so GitLab can be a delivery destination only "
            "if its verification compares keys and never values, and its variables must stay out "
            "of any inventory.",
            "Quorvane reads no repository, file, branch, issue, merge request, pipeline, job log, "
            "artifact, deploy token, deploy key or CI/CD variable and no single group's details; "
            "the two compiled routes are the whole of its outgoing traffic.",
        }),
    };
    return made;
}

}  // namespace gitlab

// The table covers both requests this adapter describes. A route named in the manifest needs its
// row here.
const AdapterSupport::Routes& GitLabAdapter::routes() {
    static const AdapterSupport::Routes table = [] {
        // Keeps provider, host role and credential header the same for both rows, so they differ
        // only in path. The header takes the token as it is, without the word Bearer in front.
        const auto route = [](std::string_view path) {
            return AdapterSupport::tokenGet(Provider::gitlab,
                                            AdapterSupport::roleURL(gitlab::hostRole, path),
                                            ProviderCredentialHeader::bare("PRIVATE-TOKEN"));
        };
        // The paths carry the /api/v4 prefix themselves and have no query, so GitLab's own
        // defaults decide paging and filtering.
        return AdapterSupport::Routes{
            {TableRoute::gitlabCurrentUser, route("/api/v4/user")},
            {TableRoute::gitlabListGroups, route("/api/v4/groups")},
        };
    }();
    return table;
}

// Public to other code as well as the permitted set for the visibility column in groups. A new
// level at GitLab has to be added here before that column can recognise it.
const ValueFree::Words& GitLabAdapter::visibilities() {
    static const ValueFree::Words words = {"private", "internal", "public"};
    return words;
}

const ProviderAdapterManifest& GitLabAdapter::manifest() {
    // C++20 designated initialisers must follow the member order of ProviderAdapterManifest, so
    // these lines cannot be reordered freely. verifyRoute and principal belong together, since
    // principal expects the user object and not the group array. The empty statusOverrides adds no
    // GitLab-specific meaning to a status, and regionRoutes is empty because there is one host.
    static const ProviderAdapterManifest value{
        .provider = Provider::gitlab,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::gitlabCurrentUser,
        .principal = gitlab::principal,
        .operations = {{Operation::gitlabListGroups,
                        {TableRoute::gitlabListGroups, "GitLab group list retrieved.", gitlab::groups}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& GitLabAdapter::catalogEntry() {
    // If building the entry throws, the static stays uninitialised and the next call tries again.
    static const CatalogData::SupportEntry value = gitlab::entry();
    return value;
}

}  // namespace quorvane
