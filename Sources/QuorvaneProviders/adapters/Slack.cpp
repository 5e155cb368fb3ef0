/*
 * Connects Slack through a single bearer GET whose reply both verifies the token and describes the
 * workspace. The two reply functions do not pick fields from the raw body: they go through
 * workspace(), which has SlackAdapter::payload() test the reply first and turn a refusal into an
 * exception taken from the failure table. Fields are read only after that test has passed. The
 * manifest wires the route to these functions, while the catalog entry holds the descriptive text,
 * part of which relies on how the failure table maps its codes.
 */
#include "QuorvaneProviders/adapters/Slack.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace slack {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
constexpr std::string_view webAPI = "https://docs.slack.dev/apis/web-api/";
constexpr std::string_view teamInfo = "https://docs.slack.dev/reference/methods/team.info";
// Cited in the research notes only; the adapter has no route for this method.
constexpr std::string_view authTest = "https://docs.slack.dev/reference/methods/auth.test";
constexpr std::string_view rateLimits = "https://docs.slack.dev/apis/web-api/rate-limits";
}  // namespace links

// The workspace object of a successful reply.
json workspace(platform::ByteView body) {
    // The payload() call has to come first. Looking for "team" straight in the body would lose the
    // error code of a refused reply, so an expired token would look like a reply without a
    // workspace and not like a failed authentication. The object is returned by value, so callers
    // can keep pointers into their own copy after the parsed reply is gone.
    return AdapterSupport::objectUnder(SlackAdapter::payload(body), "team");
}

// The id is required, while displayName gives an optional, so a workspace without a usable name
// still yields a principal. A refused reply throws out of workspace() before either field is read.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const json team = workspace(reply.body);
    return {AdapterSupport::requiredIdentifier(team, "id", credential),
            AdapterSupport::displayName(team, "name", credential)};
}

// The enterprise organisation is reported as a flag, never by id or name; the e-mail
// domain and the icons are not read.
ValueFree::Projection team(platform::ByteView body, const VaultSecret& credential) {
    // Parses the body again and shares nothing with principal(), so the refusal test applies here
    // as well. The local must stay alive to the end of the function because `enterprise` points
    // into it.
    const json team = workspace(body);
    ValueFree::Projection result = {
        {"team", AdapterSupport::requiredIdentifier(team, "id", credential)}};
    // Without a usable name the key is left out of the projection altogether; readers must allow
    // for its absence. The domain below is handled the same way.
    if (std::optional<std::string> name = AdapterSupport::displayName(team, "name", credential)) {
        result["name"] = std::move(*name);
    }
    // The domain is held to the identifier length limit. When the helper yields nothing, only this
    // key is missing and the rest of the projection stands.
    if (std::optional<std::string> domain = ValueFree::identifier(
            ValueFree::find(team, "domain"), ValueFree::maximumIdentifierBytes, credential)) {
        result["domain"] = std::move(*domain);
    }
    const json* enterprise = ValueFree::find(team, "enterprise_id");
    // Tests the type of the value and never copies its text. An enterprise_id of "E1" gives the
    // true word; a null, a number or a missing field gives the false word. Unlike name and domain,
    // this key is set on every successful return.
    result["enterprise"] =
        std::string(enterprise != nullptr && enterprise->is_string() ? ValueFree::trueWord
                                                                     : ValueFree::falseWord);
    return result;
}

CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "slack";
    made.name = "Slack";
    made.shortName = "SL";
    made.summary =
        "Identify the Slack workspace a bot token belongs to and read its ID, name and domain.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Messaging and collaboration";
    // Both kinds of token take the same path: one fixed-token credential class and one bearer
    // route, with no branch on which kind was pasted.
    made.authModes = {"Bot user OAuth token", "User OAuth token"};
    made.capabilities =
        Parts::adapterTracks("Reinstall to replace", "Slack billing", "Workspace identity");
    made.implemented = Provider::slack;
    made.connectionSteps = {
        Parts::step("Create or open an app on Slack's app management page and go to OAuth & "
                    "Permissions.",
                    links::webAPI),
        Parts::step("Add the team:read bot token scope — and nothing else — then install the app "
                    "to the workspace.",
                    links::teamInfo),
        Parts::step("Copy the app's Bot User OAuth Token (it begins with xoxb-) and paste it here. "
                    "It is stored in this computer's keychain and sent only to Slack's host."),
    };
    made.providerCallout =
        "team:read is the only scope this connection needs. Quorvane cannot post, read a "
        "message, list a channel or invite anyone, because no such route is compiled.";
    // This promise rests on documentedFailures(), where missing_scope maps to permissionMissing.
    // Changing that entry would make the text untrue.
    made.minimumPermission =
        "A bot or user token with the team:read scope. Slack answers a token without it with ok "
        "false and missing_scope, which Quorvane reports as a missing permission rather than a "
        "failure.";
    made.operationDetails = {Parts::read(
        Operation::slackTeamInfo, "Read workspace", "Workspace",
        "Reads the workspace ID, name and Slack domain, and whether the workspace belongs to an "
        "Enterprise Grid organization. No message, channel, file or member is read, and the "
        "workspace's e-mail domain is never projected.")};
    made.rateLimitNote =
        "Slack limits each method by tier, from about 1 request a minute (tier 1) to about 100 "
        "(tier 4), and answers an exceeded limit with HTTP 429 and a Retry-After header, or with "
        "ok false and ratelimited. Quorvane never retries automatically.";
    // Both codes named here map to authenticationFailed in the failure table, so a revoked token
    // and an expired one are reported alike.
    made.tokenLifetimeNote =
        "A bot token does not expire unless the app is uninstalled, the token is revoked or token "
        "rotation is enabled for the app. Slack reports a revoked or expired token as ok false "
        "with token_revoked or token_expired.";
    made.valueLine = "Your Slack workspace, named and identified.";
    made.capabilityVerbs = {{"bubble.left.and.bubble.right", "Read the workspace record"},
                            {"tag", "See its name and domain"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "One scope: team:read";
    made.tokenSource = "Add the team:read bot scope to a Slack app, then install it.";
    made.tokenSourceURL = catalogURL(links::webAPI);
    // Positional values: the order of the leading strings matters, and the compiler would not
    // notice two of them swapped. The notes also give the number of mapped error codes, which has
    // to be kept in step with documentedFailures().
    made.research = ResearchManifest{
        "Slack Web API",
        "The workspace a token belongs to",
        "GET team.info with the team:read scope, for the principal and the inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"Web API basics", links::webAPI},
                     {"team.info", links::teamInfo},
                     {"auth.test", links::authTest},
                     {"Rate limits", links::rateLimits}}),
        Parts::texts({
            "Read 2026-09-11. Slack refuses tokens sent as a query parameter and prefers the "
            "Authorization header, which is the only placement Quorvane has; team.info is a "
            "documented GET on the API host with every argument optional, so it is called "
            "without a query.",
            "auth.test would be the more obvious verify call but is documented as a POST; "
            "team.info identifies the same account over a documented GET with one scope, "
            "team:read, so no request body and no new transport shape are needed.",
            "Slack does not use the HTTP status to report failure: every reply carries a boolean "
            "ok, and a refused credential is HTTP 200 with ok false and an error code. The adapter "
            "maps the sixteen documented codes and refuses any other code as an unexpected "
            "result.",
            "The workspace object (team) carries id, name, domain, email_domain, icon, "
            "enterprise_id and enterprise_name; the e-mail domain and the icon addresses are "
            "never projected, and the Enterprise organization is reported as a boolean, not by "
            "name.",
            "Conversations can be created, listed, read, renamed or given a topic, and archived "
            "(the delete); production-affecting for a shared workspace; all need channel scopes "
            "Quorvane does not ask for.",
            "Messages can be posted, read from history, updated and deleted; production-affecting "
            "and irreversible in practice, since a posted message is seen before it can be "
            "deleted. This family needs the hardest approval class and none of it is in scope.",
            "Users and user groups can be listed and read, and groups created, updated, given "
            "members and disabled (the delete); admin and personal-data-bearing.",
            "Files can be uploaded (in two steps), listed, read and deleted; production-affecting, "
            "since an uploaded file is content, not metadata.",
            "No API creates a Slack token: installation is an OAuth flow in a browser, and an "
            "exchange or token rotation replaces one; admin; credential creation is out of scope.",
            "Secret store: none. The nearest thing is an app's own credentials, minted by the "
            "install flow and shown in the app configuration; Slack is a credential source, never "
            "a delivery destination, and a bot token's runtime home is the hosting provider's "
            "store.",
        }),
    };
    return made;
}

}  // namespace slack

const AdapterSupport::Routes& SlackAdapter::routes() {
    // Built on the first call, with concurrent first callers waiting for that one initialization.
    // The path is given without a query, since every argument of the method is optional.
    static const AdapterSupport::Routes table = {
        {TableRoute::slackTeamInfo,
         AdapterSupport::bearerGet(Provider::slack,
                                   AdapterSupport::roleURL("slack", "/api/team.info"))},
    };
    return table;
}

const ProviderAdapterManifest& SlackAdapter::manifest() {
    // The fields must stay in the order the manifest type declares them. One table key serves as
    // both verify route and operation route, so it has to exist in routes(), which is built during
    // this initialization. The statusOverrides list is empty: the refusals specific to Slack are
    // told apart in payload() by their error code and not by HTTP status.
    static const ProviderAdapterManifest value{
        .provider = Provider::slack,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::slackTeamInfo,
        .principal = slack::principal,
        .operations = {{Operation::slackTeamInfo,
                        {TableRoute::slackTeamInfo, "Slack workspace details retrieved.", slack::team}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& SlackAdapter::catalogEntry() {
    // Holds the one entry that entry() builds, for as long as the program's statics live.
    static const CatalogData::SupportEntry value = slack::entry();
    return value;
}

const ValueFree::DocumentedFailures& SlackAdapter::documentedFailures() {
    // Groups the codes by what the caller can do about them: five mean the token itself is no
    // good, five that it lacks permission, one that the workspace was not found, two that a limit
    // was reached and three that Slack is failing. Codes must match Slack's spelling exactly,
    // since payload() looks them up as they arrive. An added code also changes the count of 16
    // given in the header and in the research notes.
    static const ValueFree::DocumentedFailures failures = {
        {"not_authed", QuorvaneError::authenticationFailed()},
        {"invalid_auth", QuorvaneError::authenticationFailed()},
        {"account_inactive", QuorvaneError::authenticationFailed()},
        {"token_expired", QuorvaneError::authenticationFailed()},
        {"token_revoked", QuorvaneError::authenticationFailed()},
        {"missing_scope", QuorvaneError::permissionMissing()},
        {"no_permission", QuorvaneError::permissionMissing()},
        {"team_access_not_granted", QuorvaneError::permissionMissing()},
        {"not_allowed_token_type", QuorvaneError::permissionMissing()},
        {"access_denied", QuorvaneError::permissionMissing()},
        {"team_not_found", QuorvaneError::destinationNotFound()},
        {"ratelimited", QuorvaneError::rateLimited()},
        {"accesslimited", QuorvaneError::rateLimited()},
        {"internal_error", QuorvaneError::upstreamUnavailable()},
        {"fatal_error", QuorvaneError::upstreamUnavailable()},
        {"service_unavailable", QuorvaneError::upstreamUnavailable()},
    };
    return failures;
}

// Three outcomes, traced by example: {"ok":true,"team":{...}} returns the whole object;
// {"ok":false,"error":"missing_scope"} throws permissionMissing; {"ok":1} throws
// providerResultInvalid, because a number is not accepted as a boolean.
nlohmann::json SlackAdapter::payload(platform::ByteView body) {
    nlohmann::json reply = ValueFree::object(body);
    const nlohmann::json* ok = ValueFree::find(reply, "ok");
    // This type test must precede get<bool>(), which on any other JSON type would throw the JSON
    // library's own exception in place of a QuorvaneError.
    if (ok == nullptr || !ok->is_boolean()) {
        throw QuorvaneError::providerResultInvalid();
    }
    if (ok->get<bool>()) {
        return reply;
    }
    const nlohmann::json* error = ValueFree::find(reply, "error");
    // The string test guards get<std::string>() in the same way. An "error" that is missing or of
    // another type ends like an unlisted code.
    const std::string code =
        error != nullptr && error->is_string() ? error->get<std::string>() : "";
    const auto documented = documentedFailures().find(code);
    // Comparing find() with end() across two calls works because documentedFailures() returns a
    // reference to one static table. Returning it by value would compare iterators of two
    // different containers.
    if (documented == documentedFailures().end()) {
        throw QuorvaneError::providerResultInvalid();
    }
    // Throws a copy of the stored error, so the shared table stays unchanged for the next refused
    // reply.
    throw documented->second;
}

}  // namespace quorvane
