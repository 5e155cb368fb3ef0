/*
 * Checks a GitHub token, reads its rate limit and repository list, and supplies the catalog text
 * for the connection. The user reply goes to github::principal, and the two read operations go to
 * github::rateLimit and github::repositories; the manifest binds these functions to their routes.
 * A reply that lacks a number they depend on is refused as a whole through refuse(), with no
 * partial result. The catalog entry is separate data, and it also takes in the operations of
 * GitHubMutations, which the manifest here does not list.
 */
#include "QuorvaneProviders/adapters/GitHub.hpp"

#include <string_view>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"
#include "QuorvaneProviders/routes/GitHubMutations.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace github {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
// The pages are named once and used by the connection steps, the token source link and the
// research list, so a moved page is corrected in one place. Several serve the research list alone.
constexpr std::string_view managingTokens =
    "https://docs.github.com/en/authentication/keeping-your-account-and-data-secure/"
    "managing-your-personal-access-tokens";
constexpr std::string_view tokenPermissions =
    "https://docs.github.com/en/rest/authentication/"
    "permissions-required-for-fine-grained-personal-access-tokens";
constexpr std::string_view authenticating =
    "https://docs.github.com/en/rest/authentication/authenticating-to-the-rest-api";
constexpr std::string_view apiVersions =
    "https://docs.github.com/en/rest/about-the-rest-api/api-versions";
constexpr std::string_view rateLimits =
    "https://docs.github.com/en/rest/using-the-rest-api/rate-limits-for-the-rest-api";
constexpr std::string_view troubleshooting =
    "https://docs.github.com/en/rest/using-the-rest-api/troubleshooting-the-rest-api";
constexpr std::string_view users = "https://docs.github.com/en/rest/users/users";
constexpr std::string_view rateLimitStatus =
    "https://docs.github.com/en/rest/rate-limit/rate-limit";
constexpr std::string_view repositories = "https://docs.github.com/en/rest/repos/repos";
constexpr std::string_view billingUsage = "https://docs.github.com/en/rest/billing/usage";
constexpr std::string_view actionsSecrets = "https://docs.github.com/en/rest/actions/secrets";
}  // namespace links

// The one way out for a reply of the wrong shape; the error gives no detail of what was wrong.
// Because of noreturn, the code after a check can use the pointer or optional without an else
// branch.
[[noreturn]] void refuse() {
    throw QuorvaneError::providerResultInvalid();
}

// Spelled out as ASCII ranges because std::isalnum depends on the locale and is undefined for
// negative char values. A byte of a multi-byte character falls outside every range and is
// rejected.
bool isLoginCharacter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Runs on the reply of the verify route. For {"id": 1234, "login": "octo-cat"} the principal is
// "1234" with the login "octo-cat".
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Stays alive to the end of the function because find() hands back pointers, not copies.
    const json user = ValueFree::object(reply.body);
    // The number is the identity because GitHub keeps it when an account is renamed, while a login
    // can change.
    std::optional<std::string> id = ValueFree::integerIdentifier(ValueFree::find(user, "id"));
    // Without an id there is nothing to tell one account from another, so verification fails here
    // instead of returning an empty principal.
    if (!id) {
        refuse();
    }
    // The login is optional: if login() turns it down, the principal still stands on the id alone.
    return {std::move(id), GitHubAdapter::login(ValueFree::find(user, "login"), credential)};
}

// The credential is left unnamed because it is not needed: what leaves this function is digits
// rendered from parsed numbers. The parameter stays so that the signature matches repositories(),
// as both sit in the same operations table.
ValueFree::Projection rateLimit(platform::ByteView body, const VaultSecret&) {
    const json reply = ValueFree::object(body);
    const json* resources = ValueFree::find(reply, "resources");
    // Tests the outer pointer before following it, so a reply without "resources" ends in the
    // refusal below and not in a null dereference.
    const json* core = resources != nullptr ? ValueFree::find(*resources, "core") : nullptr;
    if (core == nullptr || !core->is_object()) {
        refuse();
    }
    ValueFree::Projection result;
    // Copies kept as numbers for the comparison after the loop; the projection itself holds text,
    // where "60" would sort after "5000".
    std::uint64_t limit = 0;
    std::uint64_t remaining = 0;
    // All four keys are required. If one is missing or is no count, the whole reply is refused, so
    // a caller never gets a limit without its reset time.
    for (const char* key : {"limit", "remaining", "used", "reset"}) {
        const std::optional<std::uint64_t> number =
            GitHubAdapter::count(ValueFree::find(*core, key));
        // Zero is a valid count and passes this test, as an optional holding 0 is not empty. A
        // used-up limit is therefore reported with remaining "0".
        if (!number) {
            refuse();
        }
        // Written from the parsed number, so the output is plain decimal digits.
        result[key] = std::to_string(*number);
        // The string_view makes this compare characters; two const char pointers would be compared
        // by address.
        if (std::string_view(key) == "limit") {
            limit = *number;
        } else if (std::string_view(key) == "remaining") {
            remaining = *number;
        }
    }
    // A page of the documented reply never has more left than the limit allows.
    if (limit < remaining) {
        // With limit 5000 and remaining 4987 the reply passes, and so does remaining 5000 when
        // nothing has been used; limit 60 with remaining 61 ends here. The values of used and
        // reset are not compared with anything.
        refuse();
    }
    return result;
}

// Reads the first page, as the route sends no page parameter.
ValueFree::Projection repositories(platform::ByteView body, const VaultSecret& credential) {
    // GitHub answers with a bare array, so there is no surrounding key to look under.
    const ValueFree::Rows rows = ValueFree::array(body);
    // full_name ("owner/name") is the identifier because a short name can occur under several
    // owners. It already serves as the label, so no separate name field is passed. Visibility is
    // held against the fixed words of visibilities(), and archived is read as a boolean.
    return ValueFree::list(
        rows, credential, "full_name", std::nullopt, "repositories", "",
        {ValueFree::RowColumn::status("visibilities", "visibility", GitHubAdapter::visibilities()),
         ValueFree::RowColumn::boolean("archived", "archived")});
}

// Fills in the entry that catalogEntry() keeps. Apart from the mutation operations it is fixed
// text, so changes to routes, headers or projections have to be carried over by hand.
CatalogData::SupportEntry entry() {
    using enum Operation::Value;
    CatalogData::SupportEntry made;
    made.id = "github";
    made.name = "GitHub";
    made.shortName = "GH";
    made.summary =
        "Identify the user behind a fine-grained token, read its rate limit and list the "
        "repositories it can see.";
    made.category = CatalogCategoryID::code;
    made.serviceType = "Source control and developer platform";
    made.authModes = {"Fine-grained personal access token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "GitHub billing", "Repository inventory");
    // Must name the same provider as the manifest and the routes, since it links this text to the
    // adapter.
    made.implemented = Provider::github;
    made.isSecretManager = false;
    // Follows the order of the pages on GitHub: owner and repositories are chosen first, then
    // permissions and expiry, and the token can be copied only at the end.
    made.connectionSteps = {
        Parts::step("On GitHub, open Settings, then Developer settings, then Personal access "
                    "tokens, then Fine-grained tokens, and generate a new token.",
                    links::managingTokens),
        Parts::step("Choose the resource owner: a fine-grained token reaches one user or one "
                    "organisation, never both. Select only the repositories this connection "
                    "should list; public repositories are readable whatever you select.",
                    links::managingTokens),
        Parts::step("For the reads, grant nothing: the Metadata read is applied to every selected "
                    "repository automatically. To list a repository's Actions secrets add the "
                    "repository permission Secrets: Read-only; to deliver secrets into them from "
                    "Quorvane, Secrets: Read and write. Nothing else.",
                    links::tokenPermissions),
        Parts::step("Set an expiry. GitHub defaults to 30 days and allows up to 366; an "
                    "organisation policy may cap it lower.",
                    links::managingTokens),
        Parts::step("Copy the token (GitHub shows it once) and paste it here. It is stored in this "
                    "computer's keychain and sent only to GitHub's API host.",
                    links::authenticating),
    };
    made.providerCallout =
        "Create a fine-grained personal access token, not a classic one. A classic token's "
        "narrowest scope that still reads a private repository is repo, which grants far more "
        "than this connection uses; a fine-grained token needs no permission for the reads and "
        "only Secrets for the Actions secret features. GitHub's hosted service only: a token "
        "from a GitHub Enterprise Server instance is sent to the public API host and refused "
        "there.";
    // The reads and the Actions secret features need different grants, so the text keeps them
    // apart. A new operation that needs a further permission has to be added here and in the third
    // connection step.
    made.minimumPermission =
        "No repository, organisation or account permission is needed for the reads. Every "
        "fine-grained token reads public repositories whatever is selected, the Metadata read "
        "is applied to every selected repository, and neither the user read nor the rate-limit "
        "read needs a permission. Selecting no repositories is valid: the list then holds only "
        "public repositories. Listing a repository's Actions secrets needs Secrets (read) on "
        "it; delivering one needs Secrets (read and write), and the write reads the "
        "repository's public key first.";
    // The two reads are the operations that the manifest maps to routes, in the same order. This
    // assignment replaces the whole list, so it has to come before the insertion below.
    made.operationDetails = {
        Parts::read(githubRateLimit, "Rate limit check", "Account",
                    "Reports the account's remaining and total API rate limit, how much of the "
                    "hour is used and when it resets. Reads nothing else, and does not itself "
                    "count against the limit."),
        Parts::read(githubListRepositories, "List repositories", "Repositories",
                    "Lists up to 25 repository names, each with its visibility and whether it is "
                    "archived, from the first page GitHub returns (which pages at 30 by default), "
                    "for repositories the owner owns, collaborates on or reaches through an "
                    "organisation. Reads no code, issue, secret or setting."),
    };
    // Bound by const reference, so the insertion copies the elements and leaves the list in
    // GitHubMutations as it was. Any operation added there shows up in this entry without a change
    // here.
    const auto& mutations = GitHubMutations::catalogOperations();
    made.operationDetails.insert(made.operationDetails.end(), mutations.begin(), mutations.end());
    // The statement about the rate-limit check matters because it is itself one of the operations:
    // asking how much is left does not use up the allowance.
    made.rateLimitNote =
        "GitHub allows 5,000 authenticated REST requests an hour per user. An exceeded limit is "
        "HTTP 403 or 429 with x-ratelimit-remaining at 0. Quorvane does not retry, and the "
        "rate-limit check itself does not count against the limit.";
    made.tokenLifetimeNote =
        "Fine-grained tokens expire: 30 days by default and at most 366, and an organisation "
        "policy may cap them lower. A token cannot be viewed again after creation, so replacing "
        "one means generating a new token and pasting it here.";
    made.valueLine = "Your GitHub repositories and rate limit, from any IDE.";
    made.capabilityVerbs = {{"shippingbox", "List your repositories"},
                            {"speedometer", "Read the rate limit"},
                            {"person.crop.circle", "See the user behind it"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Only the repositories you select";
    made.tokenSource =
        "Generate a fine-grained personal access token under Developer settings on GitHub.";
    // The same page as in the first connection step, so both lead the reader to one set of
    // instructions.
    made.tokenSourceURL = catalogURL(links::managingTokens);
    made.custodyKind = CompositeCredentialKind::singleToken;
    // Repeats the class given in the manifest. The two are set independently, so a change to one
    // has to be made to the other.
    made.credentialClass = CredentialClass::fixedToken();
    // Describes a second way to connect, in which a user authorises an app with the read:user
    // scope. It is marked pending, and authModes above lists just the pasted token. The disclosure
    // is turned into a std::string because the constant is of another type.
    made.managedApp = CatalogManagedApp{
        CredentialSubjectType::user,
        {"read:user"},
        std::string(CatalogManagedApp::workerHandlesTheExchangeDisclosure),
        CatalogManagedApp::Availability::pending,
    };
    // The values are given by position, so two neighbouring texts can be swapped without a compile
    // error. The documentation list repeats every constant in links, and a new link has to be
    // added to it by hand.
    made.research = ResearchManifest{
        "GitHub REST API",
        "The user behind a fine-grained personal access token, its rate limit and the "
        "repositories it can see",
        "GET /user for the principal, GET /rate_limit and GET /user/repos for the reads",
        SecretValueRetrievability::metadataOnly,
        Parts::docs({{"API versions", links::apiVersions},
                     {"Authenticating to the REST API", links::authenticating},
                     {"Fine-grained token permissions", links::tokenPermissions},
                     {"Rate limits", links::rateLimits},
                     {"Troubleshooting", links::troubleshooting},
                     {"Users", links::users},
                     {"Rate limit status", links::rateLimitStatus},
                     {"Repositories", links::repositories},
                     {"Billing usage", links::billingUsage},
                     {"Actions secrets", links::actionsSecrets},
                     {"Personal access tokens", links::managingTokens}}),
        Parts::texts({
            "Read 2026-09-18. The base is GitHub's API host, the credential goes as "
            "Authorization Bearer, and the API version is pinned at 2026-03-10 by the "
            "X-GitHub-Api-Version header (without it GitHub uses 2022-11-28, supported until "
            "2028-03-10); both request headers are on every route.",
            "Read 2026-09-18. GitHub's hosted service only: GitHub Enterprise Server serves the "
            "same API from the customer's own host, which an exact-host table cannot name; a "
            "token from one is sent to the public host and refused with a 401.",
            "Read 2026-09-18. GET /user answers a permission-less fine-grained token with the "
            "public user reply (id, login, name, type, public_repos, plan); the principal is the "
            "rendered integer id and the login; name and e-mail are never read.",
            "Read 2026-09-18. GET /rate_limit does not count against the limit and needs no "
            "permission; resources.core carries limit, used, remaining and reset (UTC epoch "
            "seconds); the top-level rate object is documented as closing down; the projection "
            "renders the four core integers and refuses a reply with remaining above limit.",
            "Read 2026-09-18. GET /user/repos without a query uses the documented defaults "
            "(visibility all; owner, collaborator and organisation member affiliation; sorted by "
            "full name; 30 a page) and returns the granted repositories plus public ones; the "
            "projection reads full_name, the documented visibility and archived, nothing else.",
            "Read 2026-09-18. GET /user/orgs answers a fine-grained token with 200 and an empty "
            "list, so it is not compiled.",
            "Read 2026-09-18. The billing usage routes (per user and per organisation) carry a "
            "path variable and need the account permission Plan (read); the compiled URL "
            "vocabulary has one variable (another provider's tenant GUID) and a login is a "
            "customer-controlled path text, so they wait for a positional URL variable filled "
            "from the connection's verified principal.",
            "Read 2026-09-18. Rate limit: 5,000 requests an hour per user, with the "
            "x-ratelimit-limit, -remaining, -used, -reset and -resource headers; an exceeded "
            "primary limit is 403 or 429 with remaining 0 and must not be retried before the "
            "reset; Quorvane reads the remaining count and the reset of a refusal only to "
            "tell the owner until when the limit is spent, and never retries.",
            "Read 2026-09-18. Fine-grained tokens are recommended over classic ones; each "
            "reaches the resources of one owner; default expiry 30 days, maximum 366, and "
            "organisation policies may cap lower; every one reads public repositories; the value "
            "is shown once.",
            "Repository create, read, update and delete (create under the user or an "
            "organisation, read one or the list, update and delete by owner and name): create, "
            "update and delete are trust class admin, since a repository owns code, secrets, "
            "environments and collaborators; only the list read ships, the rest needs owner and "
            "repository path variables and a mutation class.",
            "Environments (create or update, list and get, delete under a repository) need "
            "Administration (read for the list) and are production-affecting, since an "
            "environment gates deployments; not compiled: two path variables.",
            "Deploy keys mint a credential (a creation class) and webhooks carry a signing secret "
            "in their body; neither is compiled and neither is ordinary.",
            "Token actions, list: needs another token kind (a GitHub App); GitHub's page on "
            "managing personal access tokens. Read 2026-09-18.",
            "Token actions, read: needs another token kind (a GitHub App); GitHub's page on "
            "managing personal access tokens. Read 2026-09-18.",
            "Token actions, introspect: not offered; GitHub's page on managing personal access "
            "tokens. Read 2026-09-18.",
            "Token actions, create: not offered; GitHub's page on managing personal access "
            "tokens. Read 2026-09-18.",
            "Token actions, update: not offered; GitHub's page on managing personal access "
            "tokens. Read 2026-09-18.",
            "Token actions, mint: not offered; GitHub's page on managing personal access tokens. "
            "Read 2026-09-18.",
            "Token actions, roll in place: not offered; GitHub's page on managing personal access "
            "tokens. Read 2026-09-18.",
            "Token actions, revoke: offered, by value, through the credentials revoke route, "
            "which takes no permission and must be called unauthenticated; GitHub's page on "
            "revoking credentials. Read 2026-09-18.",
            "Token record: no fragments, no id, no owner; introspection not applicable.",
            "Secret store: GitHub Actions secrets at repository, environment and organisation "
            "level (organisation secrets with visibility all, private or selected); values are "
            "never returned by any read; a write must be sealed to the repository's public key "
            "with libsodium's sealed box (X25519 with XSalsa20-Poly1305) and is the delivery "
            "made from the application; reads need Secrets (read), the write Secrets (read and "
            "write).",
            "Quorvane reads no code, branch, commit, issue, pull request, workflow run, artifact, "
            "secret, deploy key, webhook, environment, billing item or organisation member, and "
            "sends nothing but the compiled GETs and, for a delivery the owner approves in the "
            "application, one sealed PUT of that secret.",
        }),
    };
    return made;
}

}  // namespace github

// Both headers go on every route. The version header fixes the shape of the replies that
// principal(), rateLimit() and repositories() take apart, so those three need checking against
// GitHub's documentation before the value is changed. Being a function-local static, the list is
// ready whenever routes() first asks for it.
const AdapterSupport::Headers& GitHubAdapter::staticHeaders() {
    static const AdapterSupport::Headers headers = {
        {"Accept", "application/vnd.github+json"},
        {"X-GitHub-Api-Version", "2026-03-10"},
    };
    return headers;
}

const AdapterSupport::Routes& GitHubAdapter::routes() {
    // The lambda is called on the spot, which lets the table be const although a helper is needed
    // to build it. It runs once, on the first call.
    static const AdapterSupport::Routes table = [] {
        // Each route is made here, so provider, host and headers are the same for all three and a
        // new row has to supply just its path.
        const auto route = [](std::string_view path) {
            return AdapterSupport::bearerGet(
                Provider::github, AdapterSupport::hostURL(ProviderAPIHosts::github(), path),
                staticHeaders());
        };
        // The paths are fixed and carry no query or variable part, so nothing a caller passes can
        // alter where a request goes.
        return AdapterSupport::Routes{
            {TableRoute::githubUser, route("/user")},
            {TableRoute::githubRateLimit, route("/rate_limit")},
            {TableRoute::githubListRepositories, route("/user/repos")},
        };
    }();
    return table;
}

// The full set that the visibility column is checked against, spelled in lower case as GitHub
// sends it. If GitHub adds a kind of visibility, its word has to be entered here.
const ValueFree::Words& GitHubAdapter::visibilities() {
    static const ValueFree::Words words = {"public", "private", "internal"};
    return words;
}

const ProviderAdapterManifest& GitHubAdapter::manifest() {
    // Designated initialisers must keep the order in which the members are declared. The user
    // route is used for verification and appears in no operation, so the table holds three routes
    // for two operations. Calling routes() here builds the table first if nothing has asked for it
    // yet.
    static const ProviderAdapterManifest value{
        .provider = Provider::github,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::githubUser,
        .principal = github::principal,
        .operations = {{Operation::githubRateLimit,
                        {TableRoute::githubRateLimit, "GitHub rate-limit status retrieved.",
                         github::rateLimit}},
                       {Operation::githubListRepositories,
                        {TableRoute::githubListRepositories, "GitHub repository list retrieved.",
                         github::repositories}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& GitHubAdapter::catalogEntry() {
    // The first call also runs GitHubMutations::catalogOperations() through entry(); later calls
    // return the finished object.
    static const CatalogData::SupportEntry value = github::entry();
    return value;
}

// Gives nothing instead of throwing, which leaves the decision to the caller; principal() carries
// on with the id alone.
std::optional<std::string> GitHubAdapter::login(const nlohmann::json* value,
                                                const VaultSecret& credential) {
    std::optional<std::string> text = ValueFree::identifier(value, 39, credential);
    // The empty optional is tested first, so the text is read only when there is one. "octo-cat"
    // passes, while "octo_cat" and "octo cat" fail on their fifth character, and an empty text
    // fails because the run must not be empty.
    if (!text || !platform::text::isNonEmptyRunOf(*text, github::isLoginCharacter)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::uint64_t> GitHubAdapter::count(const nlohmann::json* value) {
    // The value-free integer rule: booleans, fractions and negatives are no counts.
    const std::optional<std::string> decimal = ValueFree::integerIdentifier(value);
    // Returns nothing, not zero, because zero is a real count: a missing "remaining" would
    // otherwise look like a used-up limit.
    if (!decimal) {
        return std::nullopt;
    }
    // Turns the decimal text back into a number so that rateLimit() can compare values: 4987 in
    // the reply becomes "4987" and then 4987 again. Conversion relies on the text being plain
    // digits, which is why the check above comes first.
    return std::stoull(*decimal);
}

}  // namespace quorvane
