/*
 * Turns one Postmark call, GET /server, into both the identity behind a token and a small reading
 * of that server. The route table sends the token in Postmark's own header, and the manifest uses
 * that one route for verification and for the operation. principal() and server() each parse the
 * reply afresh and both go through serverID(), so a reply without a usable id fails either way.
 * The catalog text in entry() has to agree with the fields server() returns and the header
 * routes() uses.
 */
#include "QuorvaneProviders/adapters/Postmark.hpp"

#include <optional>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

namespace quorvane {

namespace postmark {

using nlohmann::json;
using Parts = CatalogEntryParts;

namespace links {
constexpr std::string_view overview = "https://postmarkapp.com/developer/api/overview";
constexpr std::string_view serverAPI = "https://postmarkapp.com/developer/api/server-api";
}  // namespace links

// The server's id: a JSON integer of 0 or more; nothing else is a Postmark server.
std::string serverID(const json& server) {
    // An ID of 42 passes; the same digits in quotes, -1, 4.2 or a missing ID leave the optional
    // empty, and the check below throws.
    std::optional<std::string> id = ValueFree::integerIdentifier(ValueFree::find(server, "ID"));
    if (!id) {
        throw QuorvaneError::providerResultInvalid();
    }
    // The move is written out because *id is not a plain local name, so the language would copy
    // the string here instead of moving it. id is not used again.
    return std::move(*id);
}

ProviderPrincipal principal(const FixedHTTPResponse& reply, const VaultSecret& credential) {
    const json server = ValueFree::object(reply.body);
    // Braced values are evaluated left to right, so a bad id throws before the name is looked at.
    // The name is optional: a server without a usable one is still identified, by its id alone.
    return {serverID(server), AdapterSupport::displayName(server, "Name", credential)};
}

// Four members and no other: the token list, the hook URLs and the inbound address of the
// same reply are never read (the cleaner has already removed the tokens).
ValueFree::Projection server(platform::ByteView body, const VaultSecret& credential) {
    const json reply = ValueFree::object(body);
    // Members are picked by name instead of copying the reply and deleting what is unwanted, so a
    // member Postmark adds later stays out until someone lists it here. These three keys are set
    // on each successful call.
    ValueFree::Projection result = {
        {"server", serverID(reply)},
        {"delivery_type", ValueFree::documentedStatus(ValueFree::find(reply, "DeliveryType"),
                                                      PostmarkAdapter::deliveryTypes())},
        {"track_opens", ValueFree::boolean(ValueFree::find(reply, "TrackOpens"))},
    };
    // Leaves the key out altogether when there is no usable name, so a reader has to expect either
    // three or four keys.
    if (std::optional<std::string> name = AdapterSupport::displayName(reply, "Name", credential)) {
        result["name"] = std::move(*name);
    }
    return result;
}

CatalogData::SupportEntry entry() {
    CatalogData::SupportEntry made;
    made.id = "postmark";
    made.name = "Postmark";
    made.shortName = "PM";
    made.summary =
        "Identify the Postmark server a token belongs to and read whether it sends live or "
        "sandboxed mail.";
    made.category = CatalogCategoryID::connect;
    made.serviceType = "Messaging and collaboration";
    made.authModes = {"Server API token"};
    made.capabilities =
        Parts::adapterTracks("Replace the saved token", "Postmark billing", "Server identity");
    made.implemented = Provider::postmark;
    // The warning about the account token matters because, by the research notes below, Postmark
    // takes that token in a different header, and routes() sends only the server one.
    made.connectionSteps = {
        Parts::step("In Postmark, open the server you want to connect and go to its API Tokens "
                    "tab.",
                    links::overview),
        Parts::step("Copy a server token — not the account token, which is account-wide and only "
                    "Account Owners and Admins hold.",
                    links::serverAPI),
        Parts::step("Paste the server token here. It is stored in this computer's keychain and sent "
                    "only to Postmark's API host, in the X-Postmark-Server-Token header."),
    };
    made.providerCallout =
        "A server token, and it identifies one server. Connect the server this project sends "
        "from; a different server needs its own connection.";
    made.minimumPermission =
        "A server-level API token. Quorvane never uses the account token, never sends or reads a "
        "message, and never reads a bounce, an open, a click or an inbound payload.";
    // The wording follows server(): id, name, delivery type and open tracking. A member added to
    // that projection has to be described here as well, or the owner is told less than is read.
    made.operationDetails = {Parts::read(
        Operation::postmarkGetServer, "Read server", "Server",
        "Reads the server's ID and name, whether it delivers Live or Sandbox mail and whether "
        "open tracking is on. The API tokens Postmark returns on the same reply are never "
        "projected, nor are the webhook URLs or the inbound address.")};
    made.rateLimitNote =
        "Postmark answers a request rate it considers excessive with HTTP 429 and publishes no "
        "fixed threshold. Quorvane reports the refusal and never retries automatically.";
    // Rotation leaves the saved copy stale. Postmark then answers 401, which the notes below
    // record for a wrong token, until the new value is pasted in.
    made.tokenLifetimeNote =
        "A server token has no documented expiry. It is rotated on the server's API Tokens tab, "
        "which invalidates the previous value, so replace the saved token here right after "
        "rotating it.";
    made.valueLine = "Your Postmark server, and whether it sends live.";
    made.capabilityVerbs = {{"envelope", "Read the server's details"},
                            {"flask", "See live or sandbox mode"},
                            {"link", "Bind it to an environment"},
                            {"sparkles", "Let an agent use it"}};
    made.accessChip = "Server token, never the account token";
    made.tokenSource = "Copy a server token from that server's API Tokens tab in Postmark.";
    made.tokenSourceURL = catalogURL(links::serverAPI);
    // The notes on ApiTokens and on the hook URLs give the reason for the short member list in
    // server(): this reply can carry the credential itself and other secrets, so each further
    // member needs checking against them first.
    made.research = ResearchManifest{
        "Postmark API",
        "The server a token belongs to",
        "GET /server, which takes no parameters",
        SecretValueRetrievability::oneTime,
        Parts::docs({{"API overview", links::overview}, {"Server API", links::serverAPI}}),
        Parts::texts({
            "Read 2026-09-11. The credential travels in Postmark's own header: "
            "X-Postmark-Server-Token for server-level calls and X-Postmark-Account-Token for "
            "account-level ones. Quorvane uses the server token, the narrower of the two.",
            "The server read returns an ApiTokens list, documented as the tokens associated with "
            "the server, so the verify reply contains the credential it was authenticated with "
            "and every other token of that server. The projection names four fields and ApiTokens "
            "is not one of them; the credential-echo fixture of the self-checks is the documented "
            "reply.",
            "The same reply carries the inbound, bounce, open, delivery and click hook URLs, the "
            "inbound address and the inbound hash. Webhook URLs often carry a shared secret in "
            "their query and an inbound address is an e-mail address, so none of them is "
            "projected.",
            "DeliveryType is Live or Sandbox and cannot change after the server is created; "
            "TrackLinks is None, HtmlAndText, HtmlOnly or TextOnly. Postmark returns 401 for a "
            "missing or wrong token and 429 for an exceeded rate, so the standard status mapping "
            "applies unchanged.",
            "Servers can be created, listed, read, changed and deleted, all with the account "
            "token; admin and credential-minting, since a server create reply carries the new "
            "server's API tokens; deleting a server is irreversible.",
            "Sender signatures and domains can be created, read, changed and deleted, with DKIM "
            "and return-path verification; production-affecting, since a signature or DKIM change "
            "stops mail being accepted.",
            "Webhooks can be created, listed, read, changed and deleted; production-affecting and "
            "secret-bearing, since the URL itself is often the secret.",
            "Templates can be created, listed, read, changed and deleted; ordinary, with the "
            "caveat that an edit changes every future message.",
            "Messages are sent singly or in batches without undo, and outbound and inbound message "
            "records (recipients and content) can be read; production-affecting and "
            "personal-data-bearing; none of it is in scope for Quorvane's reads.",
            "Secret store: none. Postmark mints its own server and account tokens, so it is a "
            "credential source, never a delivery destination.",
        }),
    };
    return made;
}

}  // namespace postmark

const AdapterSupport::Routes& PostmarkAdapter::routes() {
    // One entry serves both uses in the manifest. The token does not travel as a bearer, so its
    // header is named here, along with an Accept header asking for JSON, the format
    // ValueFree::object() has to be given.
    static const AdapterSupport::Routes table = {
        {TableRoute::postmarkServer,
         AdapterSupport::tokenGet(Provider::postmark,
                                  AdapterSupport::roleURL("postmark", "/server"),
                                  ProviderCredentialHeader::bare("X-Postmark-Server-Token"),
                                  {{"Accept", "application/json"}})},
    };
    return table;
}

const ProviderAdapterManifest& PostmarkAdapter::manifest() {
    // Both empty tables carry meaning. Without a status override a 401 or 429 takes the standard
    // mapping, as the catalog text says, and having no region routes matches an entry() that sets
    // no regions.
    static const ProviderAdapterManifest value{
        .provider = Provider::postmark,
        .credentialClass = CredentialClass::fixedToken(),
        .verifyRoute = TableRoute::postmarkServer,
        .principal = postmark::principal,
        .operations = {{Operation::postmarkGetServer,
                        {TableRoute::postmarkServer, "Postmark server details retrieved.",
                         postmark::server}}},
        .statusOverrides = {},
        .routes = routes(),
        .regionRoutes = {},
    };
    return value;
}

const CatalogData::SupportEntry& PostmarkAdapter::catalogEntry() {
    static const CatalogData::SupportEntry value = postmark::entry();
    return value;
}

// The closed set of words that server() passes along when it reads DeliveryType. The spelling
// follows Postmark's documented values, so a newly documented mode has to be added here and in the
// catalog text.
const ValueFree::Words& PostmarkAdapter::deliveryTypes() {
    static const ValueFree::Words words = {"Live", "Sandbox"};
    return words;
}

}  // namespace quorvane
