/*
 * Checks a Doppler token, projects the list of projects it can see, and supplies the catalog text
 * for the connection. The verify reply goes to doppler::principal, which first judges the token's
 * kind through DopplerTokenKind and then takes the workplace as the principal; the list reply goes
 * to doppler::projects. The manifest ties routes, principal check and projection together and
 * calls routes() while it is being built, so the table exists first. The catalog entry is plain
 * data built apart from them, so its wording about routes, permissions and failures has to be kept
 * in step by hand.
 */
#include "QuorvaneProviders/adapters/Doppler.hpp"

#include <cstdint>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace doppler {

using nlohmann::json;
using Parts = CatalogEntryParts;

// Shared by both routes in routes(), so the two requests cannot drift apart in what they accept.
const AdapterSupport::Headers acceptJSON = {{"Accept", "application/json"}};

namespace links {
// The pages are named once because some are used in several places: serviceAccounts backs two
// connection steps, the token source link and the research list. The views point at string
// literals, so they stay valid for the whole run.
constexpr std::string_view apiReference = "https://docs.doppler.com/reference/api";
constexpr std::string_view tokenFormats = "https://docs.doppler.com/reference/auth-token-formats";
constexpr std::string_view tokenInformation = "https://docs.doppler.com/reference/auth-me";
constexpr std::string_view listProjects = "https://docs.doppler.com/reference/projects-list";
constexpr std::string_view serviceAccounts = "https://docs.doppler.com/docs/service-accounts";
constexpr std::string_view serviceTokens = "https://docs.doppler.com/docs/service-tokens";
constexpr std::string_view customRoles = "https://docs.doppler.com/docs/custom-roles";
constexpr std::string_view projectPermissions = "https://docs.doppler.com/docs/project-permissions";
}  // namespace links

// The next scalar of well-formed UTF-8 at `at`, moving past it; U+FFFD for a byte that
// begins no well-formed sequence (it is neither a letter nor a digit).
char32_t nextScalar(std::string_view text, std::size_t& at) {
    // Goes through an unsigned byte because char may be signed: 0xC3 would then be -61, pass the
    // test for less than 0x80 and be taken for ASCII. The index is not checked here, so each use
    // below has to be in range already.
    const auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
    // Requires at < text.size(); the loop in fold() tests that before each call.
    const std::uint8_t lead = byte(at);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so two bytes; 0xE2 >> 4 is
    // 0xE, so three; 0xF0 >> 3 is 0x1E, so four. A stray continuation byte such as 0xA9 matches
    // none of these and gets 0.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // Also catches a sequence cut off by the end of the text: 0xC3 as the last byte of five has at
    // = 4, and 4 + 2 > 5. Testing this before the loop keeps its reads inside the text.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return U'\uFFFD';
    }
    // Drops the length marker and keeps the payload bits: for two bytes the mask is 0x7F >> 2 =
    // 0x1F, so 0xC3 gives 3. A single byte is taken whole, since the mask 0x3F would turn 'a'
    // (0x61) into 0x21.
    char32_t scalar = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        // A continuation byte has the form 10xxxxxx, so its top two bits must be exactly 10.
        if ((byte(at + index) & 0xC0) != 0x80) {
            // Skips the lead byte alone, so the byte that broke the sequence is read again as a
            // start of its own: in 0xC3 0x28 the '(' is still seen by the next call.
            ++at;
            return U'\uFFFD';
        }
        // Each continuation byte adds six bits: after 0xC3 gave 3, 0xA9 makes (3 << 6) | 0x29 =
        // 0xE9, the letter é.
        scalar = (scalar << 6) | (byte(at + index) & 0x3F);
    }
    // The position moves by the full length only once every byte has passed; until here it still
    // points at the lead, which is what lets the failure branch step by one.
    at += length;
    return scalar;
}

// Runs on the reply of the verify route. The kind is judged before the workplace is looked at, so
// a token reported as another kind is refused even when its record has no workplace.
ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    // Kept in a local because find() hands back pointers, and those are used down to the return.
    const json token = ValueFree::object(reply.body);
    if (const json* kind = ValueFree::find(token, "type"); kind != nullptr && kind->is_string()) {
        // The stated type is folded and then matched as a whole word: "service_account" becomes
        // "serviceaccount" and passes, while "service_token" becomes "servicetoken" and is
        // refused. get_ref throws on a value that is not a string, so the is_string() test has to
        // stay in front of it.
        if (!DopplerTokenKind::serviceAccountSpellings().contains(
                DopplerTokenKind::fold(kind->get_ref<const std::string&>()))) {
            // Code and message are both fixed texts; the type that Doppler reported is not put
            // into the error.
            throw QuorvaneError::credentialKindRefused(
                std::string(DopplerAdapter::credentialKindCode),
                DopplerAdapter::credentialKindMessage());
        }
    }
    // The principal is the workplace; the token's own slug and name identify the token.
    const json* workplace = ValueFree::find(token, "workplace");
    // A record without a workplace object is no failure: the token passes with an empty principal.
    if (workplace == nullptr || !workplace->is_object()) {
        return {};
    }
    // The slug serves as the identifier and the name as the label. Both are read from the
    // workplace object, not from the top level, where the same two keys describe the token.
    return {AdapterSupport::requiredIdentifier(*workplace, "slug", credential),
            AdapterSupport::displayName(*workplace, "name", credential)};
}

// The rows sit under "projects" in the reply, next to the page number, unlike GitHub's repository
// list, which is a bare array.
ValueFree::Projection projects(platform::ByteView body, const VaultSecret& credential) {
    const ValueFree::Rows rows = AdapterSupport::rowsUnder(body, "projects");
    // The ids go out under "projects", the names under "names" and the slugs, as an extra column,
    // under "slugs". Other row fields, such as the description, are left behind because nothing
    // here asks for them.
    return ValueFree::list(rows, credential, "id", "name", "projects", "names",
                           {ValueFree::RowColumn::identifier("slugs", "slug", credential)});
}

// Fills in the entry that catalogEntry() keeps. Nothing here is computed from the route table or
// the manifest, so a change to either needs a matching change to the wording below.
CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "doppler";
    made.name = "Doppler";
    made.shortName = "DP";
    made.summary =
        "Confirm a Doppler token is accepted and list the project IDs, names and slugs it can "
        "see. Never a value.";
    made.category = CatalogCategoryID::secure;
    made.serviceType = "Secret management service";
    // The single mode offered agrees with principal(), which refuses a token whose stated type is
    // another kind.
    made.authModes = {"Service account token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Doppler billing", "Project inventory");
    // Has to be the same provider that the manifest and both routes name, since this value links
    // the text to the adapter.
    made.implemented = Provider::doppler;
    made.isSecretManager = true;
    // The order matters to the reader: the account must exist before it can be given a role, and
    // the token is made last. The prefixes named in the last step are text only; this adapter
    // judges a token by the type in its record.
    made.connectionSteps = {
        Parts::step("In Doppler's workplace settings, create a Service Account and leave its "
                    "workplace role empty: a new service account starts with no access at all.",
                    links::serviceAccounts),
        Parts::step("Give the service account the Viewer project role on only the projects you "
                    "want listed here. A project it cannot see does not appear in this "
                    "connection.",
                    links::projectPermissions),
        Parts::step("Create a Service Account API Token and copy its value, which Doppler shows "
                    "once. It is stored in this computer's keychain and sent only to the Doppler API "
                    "host, in the Authorization header, never in a URL.",
                    links::serviceAccounts),
        Parts::step("Do not paste a Doppler Service Token (dp.st.): it is scoped to one config's "
                    "secrets and cannot list projects. The connect panel refuses it before "
                    "anything is saved or sent, and refuses CLI (dp.ct.) and Personal (dp.pt.) "
                    "tokens the same way, since Doppler documents both as read/write on all "
                    "resources.",
                    links::serviceTokens),
    };
    // The count of two routes, and the claim that no secret-values route exists, rest on routes()
    // below. Adding a row there makes this text and the research notes untrue.
    made.providerCallout =
        "Doppler holds secrets and this connection never reads one. Two routes are in the route "
        "table, the token's own record and the project list, and they are all the application "
        "can reach; the secret-values route has no representation in the route table, so no "
        "agent, grant or approval can name it. Every reply is stripped of fields named value, "
        "secret, token, password or plaintext before it is read, and a reply still carrying one "
        "is refused. Use a Service Account token with the Viewer role on the projects to list; a "
        "Service Token is scoped to one config and cannot list projects.";
    made.minimumPermission =
        "A Service Account API token with no workplace role and the Viewer project role on only "
        "the projects to list. Doppler's default for a new service account is exactly this floor "
        "(\"By default, service accounts do not have a workplace role or any project access "
        "granted to them and thus can't do anything until access is granted\"). Not Access All "
        "Projects, Admin on All Projects, Create Project, View Billing or Manage Service Account "
        "API Tokens, and no CLI or Personal token, which are read/write on everything and which "
        "Doppler warns against in live environments. What is read is project IDs, names and "
        "slugs only.";
    // The operation is the same one the manifest maps to the project list route. A second
    // operation would need an entry in both places.
    made.operationDetails = {Parts::read(
        Operation::dopplerListProjects, "List projects", "Projects",
        "Lists up to 25 project IDs, names and slugs the token can see. Doppler pages by number "
        "and publishes no total, so the count is the page returned; description and creation "
        "date are on the row and neither is read. The route returns no config, secret name or "
        "secret value, and the routes that do have no representation in the route table.")};
    // That a 429 maps the standard way holds because the manifest leaves statusOverrides empty; an
    // override added there has to be described here too.
    made.rateLimitNote =
        "Doppler's per-minute limits vary by plan: reads 240 (Developer) and 480 (Team and "
        "Enterprise), secret reads 120 / 240 / 480, writes 60 / 120 / 240. Both routes are "
        "ordinary reads and never touch the secret-read budget. Replies carry x-ratelimit-limit, "
        "x-ratelimit-remaining and x-ratelimit-reset, and a 429 adds retry-after; a 429 maps the "
        "standard way and nothing retries automatically.";
    made.tokenLifetimeNote =
        "A Service Account API token has no documented expiry and lives until rolled or deleted; "
        "its value is shown once (\"will not be shown again\"). Doppler offers a roll, which "
        "invalidates the old value at once and is the thing to do if this computer is lost, and a "
        "delete, both on the Service Accounts page. A Service Token can be created with a "
        "maximum age and revoked from the config's Access tab, but it cannot be used for this "
        "connection.";
    made.valueLine = "Your Doppler projects. Never a secret value.";
    made.capabilityVerbs = {{"folder", "List your Doppler projects"},
                            {"checkmark.seal", "Confirm a token is live"},
                            {"eye.slash", "Read no secret value"},
                            {"link", "Bind one to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Service account, Viewer on your projects";
    made.tokenSource = "Create a Service Account API token in Doppler's settings.";
    made.tokenSourceURL = catalogURL(links::serviceAccounts);
    // The values are given by position, not by name, so neighbouring texts can be swapped without
    // a compile error. The documentation list covers every constant in links; a new link has to be
    // added there by hand.
    made.research = ResearchManifest{
        "Doppler API v3",
        "The projects a Doppler service account can see — never a config and never a value",
        "GET /v3/me for the acceptance check and the principal; GET /v3/projects for the binding "
        "inventory",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API Reference", links::apiReference},
                     {"Auth Token Formats", links::tokenFormats},
                     {"Get token information", links::tokenInformation},
                     {"List Projects", links::listProjects},
                     {"Service Accounts", links::serviceAccounts},
                     {"Service Tokens", links::serviceTokens},
                     {"Custom Roles", links::customRoles},
                     {"Project Permissions", links::projectPermissions}}),
        Parts::texts({
            "Doppler is the one secret manager present as a value-free read-only connection, an "
            "exception recorded so the owner can reverse it by removing this adapter and its two "
            "registrations.",
            "One exact API host with the path prefix /v3, no region and no tenant, so no regions; "
            "authentication is a bearer token in the Authorization header and there is no "
            "basic-auth alternative.",
            "Two routes and no third: the token record takes no parameters; the project list "
            "takes only optional page and per-page parameters and is called without them; the "
            "config list is not in the route table because its project parameter is required and "
            "the table forbids query strings.",
            "The secret-values route has no table route, so no caller, region or grant can name "
            "it; the second half of the value-free claim is the read family's removal of value, "
            "secret, token, password, plaintext and similar names at any depth, with refusal of a "
            "reply that still carries one.",
            "The verify reply carries the token's slug, name, dates, type, a masked token "
            "preview, a workplace (slug, name) and a principal (type, slug); the principal "
            "recorded is the workplace, because the top-level slug and name identify the token; a "
            "reply without a workplace records no principal; since Doppler does not enumerate the "
            "type values, every value that is not a service-account spelling is refused; the "
            "masked preview is among the names removed before the rule runs.",
            "The project list reply is a page number and a projects array (id, slug, name, "
            "description, created_at) with no total, so the count is the page; id, name and slug "
            "are projected (slug as a per-row identifier column); description (free text) and "
            "created_at are not.",
            "The credential is a Service Account API token (dp.sa.); a Service Token (dp.st.) is "
            "the wrong shape (read-only access to one config's secrets, cannot list projects); "
            "CLI (dp.ct.) and Personal (dp.pt.) tokens are read/write on everything and Doppler "
            "warns against them in live environments; Doppler documents seven token prefixes in "
            "all.",
            "The minimum permission is Doppler's own starting floor (no workplace role, no "
            "project access) plus the Viewer project role on the listed projects; the workplace "
            "permissions it must not have are named; a Viewer can read secret values at Doppler, "
            "which is why the value-free property is enforced here rather than left to the role.",
            "Rate limits per minute and plan as in the rate-limit note; both routes are ordinary "
            "reads.",
            "Failure is reported by HTTP status only (2xx, 4xx, 5xx, 429 for rate limit), so the "
            "standard table applies, with no override and no in-body failure to map.",
            "Projects: only the list is in the route table; the project delete (which takes its "
            "configs and secrets with it) is trust class admin and the update "
            "production-affecting; the detail route needs a query parameter.",
            "Configs and environments: every route needs a project query parameter and is "
            "production-affecting (locks, deletes and renames change what running applications "
            "resolve); none in the route table.",
            "Secrets routes: value-bearing by definition, the one family that must never be in "
            "the route table here; no mutation may be added and no secret name may be read into "
            "an inventory.",
            "Service tokens, service accounts and identities: these mint or delete credentials; "
            "none in the route table; a held token must never mint another.",
            "Workplace, members, roles, integrations, syncs, webhooks, audit logs and change "
            "requests: admin or standing-rule changes; none in the route table.",
            "Secret store: Doppler is a secret store but is not a delivery destination, because "
            "delivering would mean writing its secrets routes; the connection exists for the "
            "inventory, so that a project of this application can be bound to a Doppler project.",
            "What is not read: secret names, values and notes, configs, environments, service "
            "tokens, service accounts, identities, members, roles, integrations, syncs, webhooks, "
            "audit log entries, change requests and billing figures; the two routes are the whole "
            "egress surface.",
        }),
    };
    return made;
}

}  // namespace doppler

// Two plain GETs with the token as a bearer credential. Neither path carries a query, so the
// project list comes back with Doppler's default paging.
const AdapterSupport::Routes& DopplerAdapter::routes() {
    // A function-local static is initialised on the first call, and the language makes concurrent
    // first calls wait for it. The returned reference stays valid until the program ends.
    static const AdapterSupport::Routes table = {
        {TableRoute::dopplerMe,
         AdapterSupport::bearerGet(Provider::doppler, AdapterSupport::roleURL("doppler", "/v3/me"),
                                   doppler::acceptJSON)},
        {TableRoute::dopplerListProjects,
         AdapterSupport::bearerGet(Provider::doppler,
                                   AdapterSupport::roleURL("doppler", "/v3/projects"), doppler::acceptJSON)},
    };
    return table;
}

const ProviderAdapterManifest& DopplerAdapter::manifest() {
    // Designated initialisers must follow the order in which the members are declared, so lines
    // cannot be rearranged freely. The record route serves verification and is not an operation,
    // which is why the table has two routes but only one operation is listed.
    static const ProviderAdapterManifest value{
        .provider = Provider::doppler,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::dopplerMe,
        .principal = doppler::principal,
        .operations = {{Operation::dopplerListProjects,
                        {TableRoute::dopplerListProjects, "Doppler project list retrieved.",
                         doppler::projects}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

// Runs entry() on the first call and hands out the same object afterwards, so the long texts are
// assembled once.
const CatalogData::SupportEntry& DopplerAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = doppler::entry();
    return value;
}

// Thrown by principal() together with credentialKindCode. The text is constant, so nothing from
// the reply or the token can end up in it.
const std::string& DopplerAdapter::credentialKindMessage() {
    static const std::string message =
        "Doppler reports this token's kind as something other than a service account. This "
        "connection takes a Service Account API token (dp.sa.) with the Viewer project role; a "
        "CLI, Personal or Service Token is a different credential with different access. Nothing "
        "was verified.";
    return message;
}

// Words are compared with the output of fold(), so a new one must be entered already folded:
// "service_account" with its underscore would never match.
const ValueFree::Words& DopplerTokenKind::serviceAccountSpellings() {
    static const ValueFree::Words words = {"serviceaccount"};
    return words;
}

std::string DopplerTokenKind::fold(std::string_view text) {
    // The offsets below refer to this lower-cased copy, not to the input, because changing case
    // can change the number of bytes.
    const std::string lowered = platform::text::lowercased(text);
    std::string folded;
    std::size_t at = 0;
    // Ends for any input, malformed text included, because nextScalar() moves the position by at
    // least one byte per call.
    while (at < lowered.size()) {
        const std::size_t start = at;
        // Copies the original bytes of a kept scalar, so nothing has to be encoded again.
        // "SERVICE-ACCOUNT" is "service-account" by now; the hyphen is passed over and
        // "serviceaccount" remains. A malformed byte comes back as U+FFFD and is dropped the same
        // way.
        if (platform::text::isLetterOrNumber(doppler::nextScalar(lowered, at))) {
            folded.append(lowered, start, at - start);
        }
    }
    return folded;
}

}  // namespace quorvane
