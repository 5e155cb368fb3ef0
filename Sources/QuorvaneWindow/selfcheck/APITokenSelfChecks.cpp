// The account API-token contract the API tokens section stands on: the scope vocabulary,
// the expiry choices, the name rules of a draft, what a row's one-line summary shows, and
// how each account-service error becomes a failure and a listing state, with a refused
// route (403) and an ended session (401) reading differently.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/development/InMemoryTokenSource.hpp"
#include "QuorvanePresentation/content/settings/APITokenSheetsContent.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

using std::chrono::seconds;
using Listing = APITokensModel::Listing;

constexpr std::string_view contractSuite = "API token contract";
constexpr std::string_view failureSuite = "API token 401 vs 403";

Date fixtureAt(std::int64_t secondsSince1970) { return Date(seconds(secondsSince1970)); }

std::string listingCaseName(Listing::Case kind) {
    switch (kind) {
        case Listing::Case::value:
            return "value";
        case Listing::Case::unavailable:
            return "unavailable";
        case Listing::Case::sessionEnded:
            return "sessionEnded";
        case Listing::Case::routeRefused:
            return "routeRefused";
        case Listing::Case::accountDeletionPending:
            return "accountDeletionPending";
        case Listing::Case::failed:
            return "failed";
        case Listing::Case::loading:
            return "loading";
        case Listing::Case::signedOut:
            return "signedOut";
    }
    return "unknown";
}


APITokenDraft draftNamed(std::string name, std::set<APITokenScope> scopes = {APITokenScope::accountRead}) {
    return APITokenDraft{std::move(name), std::move(scopes), APITokenExpiry::days90};
}

}  // namespace

void AppSelfTests::apiTokenContractTypes() {
    // The scopes as the account service names them; it also offers billing:read, which the
    // token sheet lists, so a reply carrying it still decodes.
    const std::vector<std::string> expectedScopes{"account:read",     "devices:read",
                                                  "devices:revoke",   "connections:read",
                                                  "billing:read",     "requests:write",
                                                  "tokens:manage"};
    std::vector<std::string> scopes;
    for (const APITokenScope scope : APITokenScope::allCases()) {
        scopes.push_back(scope.rawValue());
    }
    check(scopes == expectedScopes, contractSuite,
           "the scope set or its order differs from account-api-tokens.md");
    for (const APITokenScope scope : APITokenScope::allCases()) {
        check(contains(scope.grants(), "/api/"), contractSuite,
               scope.rawValue() + " does not name the routes it grants");
        check(!APITokenScopeTitles::title(scope).empty(), contractSuite,
               scope.rawValue() + " has no human summary");
    }
    check(contains(APITokenScope(APITokenScope::tokensManage).grants(), "DELETE /api/tokens/:id"),
           contractSuite, "tokens:manage does not admit that it can revoke");
    std::vector<std::optional<std::int64_t>> days;
    for (const APITokenExpiry expiry : APITokenExpiry::allCases()) {
        days.push_back(expiry.days());
    }
    check(days == std::vector<std::optional<std::int64_t>>{30, 90, 365, std::nullopt},
           contractSuite, "the expiry choices differ from the contract");
    for (const NewTokenSheetContent::ExpiryOption& option : NewTokenSheetContent::expiryOptions()) {
        check(!option.title.empty(), contractSuite, "an expiry choice has no label");
    }

    struct NameRule {
        APITokenDraft draft;
        bool accepted;
        std::string_view message;
    };
    const std::vector<NameRule> rules{
        {draftNamed(""), false, "an empty name was accepted"},
        {draftNamed("   "), false, "a whitespace name was accepted"},
        {draftNamed(std::string(65, 'a')), false, "a 65-character name was accepted"},
        {draftNamed(std::string(64, 'a')), true, "a 64-character name was refused"},
        {draftNamed("Release\nscript"), false, "a name with a newline was accepted"},
        {draftNamed("Release script", {}), false, "a token with no scope was accepted"},
        {draftNamed("Release script"), true, "a valid draft was refused"},
        {draftNamed("CI API key"), true, "a name that says \"API key\" was refused"},
    };
    for (const NameRule& rule : rules) {
        check(rule.draft.validate().has_value() != rule.accepted, contractSuite, rule.message);
    }
    const std::vector<std::string> credentialShaped{
        // A classic personal access token's shape.
        "ghp_0123456789abcdefghijklmnopqrstuvwxyz",
        // A fine-grained personal access token's shape.
        "github_pat_AbCdEfGhIjKlMnOpQrStUv0123",
        "sk-proj-0123456789abcdefghij",
        "sk-0123456789abcdefghijklmno",
        // A JSON Web Token's shape.
        "eyJhbGciOiJIUzI1NiIsInR5.eyJzdWIiOiIxMjM0.SflKxwRJSMe",
        "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789aBcDeFgHiJkLmN",
    };
    for (const std::string& name : credentialShaped) {
        check(draftNamed(name).validate().has_value(), contractSuite,
               "a credential-shaped name was accepted: " + name.substr(0, 12) + "\u2026");
    }
    const std::vector<std::string> pemHeaders{
        "-----BEGIN PRIVATE KEY-----", "-----BEGIN RSA PRIVATE KEY-----",
        "-----BEGIN EC PRIVATE KEY-----", "-----BEGIN OPENSSH PRIVATE KEY-----",
        "-----BEGIN RSA\tPRIVATE  KEY\n-----"};
    for (const std::string& name : pemHeaders) {
        check(draftNamed(name).validate().has_value(), contractSuite,
               "a PEM header was accepted as a token name: " + name.substr(0, 20) + "\u2026");
    }
    check(!draftNamed("Rotate SSH private key").validate().has_value(), contractSuite,
           "prose mentioning a private key was refused as a token name");

    AccountAPIToken a;
    a.id = "AbCdEfGh";
    a.name = "Release script";
    a.prefix = "qzr_AbCdEfGh";
    a.scopes = {APITokenScope::accountRead, APITokenScope::devicesRead};
    a.createdAt = fixtureAt(1'757'600'000);
    a.expiresAt = fixtureAt(1'765'376'000);
    a.createdBy = "desktop";
    a.status = APITokenStatus::active;
    const std::string lineA = api_token_lines::fact(a);
    check(contains(lineA, "qzr_AbCdEfGh"), contractSuite, "the token row does not show its prefix");
    check(contains(lineA, "account:read, devices:read"), contractSuite,
           "the token row does not show its scopes");
    check(contains(lineA, "never used"), contractSuite, "an unused token does not say so");
    AccountAPIToken b;
    b.id = "Xxxxxxxx";
    b.name = "n";
    b.prefix = "qzr_Xxxxxxxx";
    b.scopes = {APITokenScope::accountRead};
    b.createdAt = std::chrono::system_clock::now();
    b.createdBy = "web";
    b.status = APITokenStatus::active;
    check(contains(api_token_lines::fact(b), "no expiry"), contractSuite,
           "a token with no expiry does not say so");
}

void AppSelfTests::apiTokenFailureRules() {
    using E = APITokenError::Case;
    struct Row {
        E error;
        std::string_view name;
        std::string_view expected;
    };
    const std::vector<Row> table{
        {E::notLinked, "notLinked", "signedOut"},
        {E::sessionRejected, "sessionRejected", "sessionEnded"},
        {E::deviceSessionNotAccepted, "deviceSessionNotAccepted", "routeRefused"},
        {E::tokenNotFound, "tokenNotFound", "failed"},
        {E::rateLimited, "rateLimited", "failed"},
        {E::serviceUnavailable, "serviceUnavailable", "failed"},
        {E::networkUnavailable, "networkUnavailable", "failed"},
        {E::routeNotDeployed, "routeNotDeployed", "failed"},
        {E::insufficientScope, "insufficientScope", "failed"},
        {E::deviceLinkPredatesMfa, "deviceLinkPredatesMfa", "failed"},
        {E::scopeNotMintableFromThisMac, "scopeNotMintableFromThisMac", "failed"},
        {E::tokenNotIssuedByCaller, "tokenNotIssuedByCaller", "failed"},
        {E::accountDeletionPending, "accountDeletionPending", "accountDeletionPending"},
    };
    for (const Row& row : table) {
        const APITokenFailure failure =
            APITokenFailure::from(APITokenError(row.error), APITokenFailure::listRoute);
        const std::string actual = listingCaseName(APITokensModel::state(failure).kind());
        check(actual == row.expected, failureSuite,
               std::string(row.name) + " resolved to " + actual + ", not " +
                   std::string(row.expected));
    }

    const std::string refused =
        APITokenFailure::from(APITokenError(E::deviceSessionNotAccepted), APITokenFailure::revokeRoute)
            .message();
    check(contains(refused, "DELETE /api/tokens/:id"), failureSuite,
           "the 403 sentence does not name its route");
    check(contains(refused, "does not accept this Mac's session"), failureSuite,
           "the 403 sentence does not say what it means");
    check(contains(refused, "still linked"), failureSuite,
           "the 403 sentence does not say this Mac is still linked");
    for (const std::string_view phrase :
         {"signed out", "sign out", "Link this Mac again", "link this Mac again"}) {
        check(!contains(refused, phrase), failureSuite,
               "the 403 sentence tells a linked Mac to link again: \"" + std::string(phrase) + "\"");
    }
    const std::string ended =
        APITokenFailure::from(APITokenError(E::sessionRejected), APITokenFailure::revokeRoute)
            .message();
    check(contains(ended, "Link this Mac again"), failureSuite,
           "the 401 sentence does not say to link again");
    check(refused != ended, failureSuite, "the 403 and the 401 render the same sentence");

    const auto loaded = [](APITokenFailure failure) {
        auto model = std::make_unique<APITokensModel>(
            std::make_shared<RefusingTokenSource>(std::move(failure)));
        awaitDone([&](std::function<void()> done) { model->load(std::move(done)); }, failureSuite,
                  "loading the tokens");
        return model;
    };
    {
        const auto model = loaded(APITokenFailure::from(APITokenError(E::deviceSessionNotAccepted),
                                                        APITokenFailure::listRoute));
        require(model->listing().kind() == Listing::Case::routeRefused, failureSuite,
                "the model did not render a 403 as routeRefused");
        const std::optional<std::string> reason = model->createUnavailableReason();
        check(reason && contains(*reason, "does not accept"), failureSuite,
               "+ New token is not disabled with the 403's reason");
    }
    {
        const auto model =
            loaded(APITokenFailure::from(APITokenError(E::sessionRejected), APITokenFailure::listRoute));
        require(model->listing().kind() == Listing::Case::sessionEnded, failureSuite,
                "the model did not render a 401 device error as sessionEnded");
    }
    {
        const auto model = loaded(APITokenFailure::notLinked());
        require(model->listing().kind() == Listing::Case::signedOut, failureSuite,
                "the model did not render notLinked as signedOut");
        const std::optional<std::string> reason = model->createUnavailableReason();
        check(reason && contains(*reason, "not linked"), failureSuite,
               "+ New token is not disabled with the not-linked reason");
    }
}

}  // namespace quorvane
