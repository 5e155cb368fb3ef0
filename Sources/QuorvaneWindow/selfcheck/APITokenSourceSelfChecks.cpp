// The API tokens section's model driven through its token-source seam without the
// account service: an empty account, issuing with and without expiry, the revoke
// confirmation and a refused revoke, every development fixture route, and the shipped
// model, which must stand on this computer's device session and ignore the capture routes.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/development/InMemoryTokenSource.hpp"
#include "QuorvanePresentation/development/AccountFixtureRoute.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

using Listing = APITokensModel::Listing;
using Route = AccountFixtureRoute;

constexpr std::string_view sourceSuite = "API token source";

void awaitTokens(const std::function<void(std::function<void()>)>& start, std::string_view what) {
    AppSelfTests::awaitDone(start, sourceSuite, what);
}

void loadTokens(APITokensModel& model) {
    awaitTokens([&](std::function<void()> done) { model.load(std::move(done)); }, "loading the tokens");
}

void createToken(APITokensModel& model) {
    awaitTokens([&](std::function<void()> done) { model.create(std::move(done)); }, "creating a token");
}

void revokeToken(APITokensModel& model, const AccountAPIToken& token) {
    model.setPendingRevoke(token);
    awaitTokens([&](std::function<void()> done) { model.confirmRevoke(token, std::move(done)); },
          "revoking a token");
}

const std::vector<AccountAPIToken>* listedTokens(const APITokensModel& model) {
    const AccountTokenListing* value = model.listing().value();
    return value != nullptr ? &value->tokens : nullptr;
}

bool tokenCount(const APITokensModel& model, std::size_t count) {
    const auto* listed = listedTokens(model);
    return listed != nullptr && listed->size() == count;
}

bool noPredating(const APITokensModel& model) {
    const AccountTokenListing* value = model.listing().value();
    return value != nullptr && value->predatingTokens().empty();
}

// The route's own expectations once its model has loaded.
void fixtureRouteChecks(Route route, const APITokensModel& model) {
    const AccountTokenListing* value = model.listing().value();
    const Listing::Case kind = model.listing().kind();
    switch (route) {
        case Route::tokens:
            AppSelfTests::check(tokenCount(model, 3), sourceSuite, "the populated fixture is not three rows");
            AppSelfTests::check(std::any_of(value->tokens.begin(), value->tokens.end(),
                                             [](const AccountAPIToken& token) {
                                                 return token.status == APITokenStatus::revoked;
                                             }),
                                 sourceSuite, "the populated fixture has no revoked row");
            return;
        case Route::tokensEmpty:
            AppSelfTests::check(tokenCount(model, 0), sourceSuite, "the empty fixture is not empty");
            return;
        case Route::tokensRouteRefused:
            AppSelfTests::require(kind == Listing::Case::routeRefused, sourceSuite,
                                  "the 403 fixture did not refuse");
            return;
        case Route::tokensSessionEnded:
            AppSelfTests::require(kind == Listing::Case::sessionEnded, sourceSuite,
                                  "the 401 fixture did not end the session");
            return;
        case Route::signedOut:
            AppSelfTests::require(kind == Listing::Case::signedOut, sourceSuite,
                                  "the signed-out fixture is not signed out");
            return;
        case Route::tokensPredateMfa:
            AppSelfTests::require(value != nullptr, sourceSuite, "the predating fixture did not list");
            AppSelfTests::check(value->predatingTokens().size() == 2, sourceSuite,
                                 "the predating fixture does not mark two rows");
            AppSelfTests::check(api_token_lines::refusedForMfa(*value).size() == 1, sourceSuite,
                                 "the predating fixture does not leave exactly one live refused row, "
                                 "so the capture cannot show the revoked case apart from it");
            AppSelfTests::check(
                std::any_of(value->tokens.begin(), value->tokens.end(),
                            [](const AccountAPIToken& token) { return !token.predatesMfa; }),
                sourceSuite,
                "every row in the predating fixture is marked, so the capture cannot show both "
                "sides of the stamp");
            AppSelfTests::check(value->mfaEnabledAt.has_value(), sourceSuite,
                                 "the predating fixture carries no mfaEnabledAt to explain the marks");
            return;
        case Route::tokensRefusedPredatesMfa:
            AppSelfTests::require(kind == Listing::Case::failed, sourceSuite,
                                  "the token_predates_mfa fixture did not fail the read");
            AppSelfTests::check(model.listingFailure() &&
                                     model.listingFailure()->kind() == APITokenFailure::Case::predatesMfa,
                                 sourceSuite,
                                 "the token_predates_mfa fixture is not recognised as a credential "
                                 "refusal");
            AppSelfTests::check(!model.createUnavailableReason().has_value(), sourceSuite,
                                 "the one refusal whose remedy is creating a token disabled the "
                                 "create control");
            return;
        case Route::deletionSuspended:
            AppSelfTests::require(kind == Listing::Case::accountDeletionPending, sourceSuite,
                                  "the suspension fixture did not resolve to the pending-deletion "
                                  "state");
            AppSelfTests::check(model.createUnavailableReason() ==
                                     std::string(AccountRefusalCopy::accountDeletionPending),
                                 sourceSuite,
                                 "a suspended account does not disable + New token with the "
                                 "suspension's own sentence");
            return;
        case Route::tokensLineage:
            AppSelfTests::require(value != nullptr, sourceSuite, "the lineage fixture did not list");
            AppSelfTests::check(
                std::count_if(value->tokens.begin(), value->tokens.end(),
                              [](const AccountAPIToken& token) {
                                  return token.parentTokenId.has_value();
                              }) == 1,
                sourceSuite, "the lineage fixture does not have exactly one minted row");
            AppSelfTests::check(
                std::any_of(value->tokens.begin(), value->tokens.end(),
                            [](const AccountAPIToken& token) { return !token.parentTokenId; }),
                sourceSuite,
                "every row in the lineage fixture has a parent, so the capture cannot show both");
            return;
        case Route::tokensMintRefusedPreLink:
            AppSelfTests::check(value != nullptr && value->mfaEnabledAt.has_value(), sourceSuite,
                                 "the pre-link mint fixture has no two-factor stamp to be refused "
                                 "against");
            AppSelfTests::check(noPredating(model), sourceSuite,
                                 "the pre-link mint fixture marked a row, which is MF-H1's case "
                                 "and not AS-H1's");
            return;
        default: {
            const std::string name(AccountFixtures::rawValue(route));
            AppSelfTests::check(tokenCount(model, 3), sourceSuite,
                                 name + " did not leave the token list alone");
            AppSelfTests::check(noPredating(model), sourceSuite,
                                 name + " marked a token as predating two-factor");
            return;
        }
    }
}

}  // namespace

void AppSelfTests::apiTokenSourceContracts() {
    {
        APITokensModel model(std::make_shared<InMemoryTokenSource>(InMemoryTokenSource::Seed::empty));
        loadTokens(model);
        check(tokenCount(model, 0), sourceSuite, "a fresh account is not empty");
        check(!model.listing().isRefusal(), sourceSuite, "an empty account rendered as a refusal");
        check(!model.createUnavailableReason().has_value(), sourceSuite,
               "an empty account could not create a token");
    }

    APITokensModel model(std::make_shared<InMemoryTokenSource>(InMemoryTokenSource::Seed::empty));
    loadTokens(model);
    model.setDraft(APITokenDraft{"Release script",
                                 {APITokenScope::accountRead, APITokenScope::devicesRead},
                                 APITokenExpiry::days90});
    createToken(model);
    check(!model.draftError().has_value(), sourceSuite,
           "a valid create failed: " + model.draftError().value_or(""));
    require(model.issued().has_value(), sourceSuite, "create returned no value");
    const AccountAPIToken& issued = model.issued()->token;
    check(issued.createdBy == "desktop", sourceSuite, "a token issued from this computer is not marked desktop");
    check(issued.expiresAt.has_value(), sourceSuite, "a 90-day token has no expiry");
    check(issued.scopes ==
               std::vector<APITokenScope>{APITokenScope::accountRead, APITokenScope::devicesRead},
           sourceSuite, "the issued token's scopes are not the ones asked for");
    require(listedTokens(model) != nullptr, sourceSuite, "the list was not re-read after the issue");
    check(listedTokens(model)->size() == 1, sourceSuite, "the created token is not listed after the issue");
    check(model.draft() == APITokenDraft::defaultDraft(), sourceSuite,
           "the draft survived a successful create");
    model.dismissIssued();

    model.setDraft(APITokenDraft{"Second", {APITokenScope::accountRead}, APITokenExpiry::never});
    createToken(model);
    check(!model.issued() || !model.issued()->token.expiresAt.has_value(), sourceSuite,
           "a \"no expiry\" token got one");
    model.dismissIssued();

    require(listedTokens(model) != nullptr && !listedTokens(model)->empty(), sourceSuite, "no token to revoke");
    const AccountAPIToken first = listedTokens(model)->back();
    revokeToken(model, first);
    check(!model.pendingRevoke().has_value(), sourceSuite, "the confirmation survived the revoke");
    require(listedTokens(model) != nullptr, sourceSuite, "the list was not re-read after the revoke");
    const std::vector<AccountAPIToken> afterRevoke = *listedTokens(model);
    const auto revoked = std::find_if(afterRevoke.begin(), afterRevoke.end(),
                                      [&](const AccountAPIToken& token) { return token.id == first.id; });
    check(revoked != afterRevoke.end() && revoked->status == APITokenStatus::revoked, sourceSuite,
           "the revoked token is not marked revoked");

    AccountAPIToken unknown;
    unknown.id = "ZzZzZzZz";
    unknown.name = "gone";
    unknown.prefix = "qzr_ZzZzZzZz";
    unknown.scopes = {APITokenScope::accountRead};
    unknown.createdAt = std::chrono::system_clock::now();
    unknown.createdBy = "web";
    unknown.status = APITokenStatus::active;
    revokeToken(model, unknown);
    check(model.message() == APITokenError(APITokenError::Case::tokenNotFound).errorDescription(),
           sourceSuite, "revoking an unknown token did not use the route's 404 copy");
    check(model.messageIsError(), sourceSuite, "a failed revoke was reported as a success");
    check(listedTokens(model) != nullptr && listedTokens(model)->size() == afterRevoke.size(), sourceSuite,
           "a failed revoke changed the list");

    for (const Route route : AccountFixtures::allRoutes()) {
        const std::unique_ptr<APITokensModel> fixture = APITokensModel::make(route);
        check(fixture->usesFixtureSource(), sourceSuite,
               std::string(AccountFixtures::rawValue(route)) +
                   " did not produce a fixture-backed model");
        loadTokens(*fixture);
        fixtureRouteChecks(route, *fixture);
    }

    // The capture hooks are asked whatever the environment says: a model over the device
    // session must do nothing for them.
    auto asked = std::make_shared<std::string>("issued");
    AccountTokensEnvironment capturing;
    capturing.tokenSheetCapture = [asked] { return std::optional<std::string>(*asked); };
    const std::unique_ptr<APITokensModel> shipped = APITokensModel::make(std::nullopt, capturing);
    check(!shipped->usesFixtureSource(), sourceSuite, "the shipped model claims a fixture");
    check(dynamic_cast<const DeviceSessionTokenSource*>(shipped->source().get()) != nullptr, sourceSuite,
           "the shipped model is not backed by the device session");
    awaitTokens([&](std::function<void()> done) { shipped->captureIssuedSheetIfRequested(std::move(done)); },
          "the issued-sheet capture");
    check(!shipped->issued().has_value(), sourceSuite,
           "the capture route issued a token against the shipped source");
    *asked = "revoked";
    awaitTokens([&](std::function<void()> done) {
        shipped->captureRevokeConfirmationIfRequested(std::move(done));
    },
          "the revoke capture");
    check(!shipped->pendingRevoke().has_value(), sourceSuite,
           "the capture route revoked a token against the shipped source");
}

}  // namespace quorvane
