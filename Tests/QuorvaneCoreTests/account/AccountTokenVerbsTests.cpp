/*
 * Tests the issuing, listing and revoking of API tokens through DeviceAccountClient, with the fake
 * service's replies scripted per route. SetUp links the machine first, since these calls need a
 * live session; the requests made by linking are therefore already in the service's log. Most
 * tests script a reply, make the call and compare the error case, and several also count requests
 * to show what was or was not sent. A token minted by the service but refused by the client gets
 * special care: it must be revoked, and its id must be named to the user.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/Cancellation.hpp"

namespace quorvane {
namespace account_token_verbs_tests {

using namespace std::chrono_literals;
using Case = APITokenError::Case;
using testing::FakeAccountService;
using testing::ScriptedReply;
using testing::thrownBy;

// The sample id has eight characters, including an underscore and a hyphen, so a value cannot be
// taken apart by splitting it at underscores. The secret part starts at offset 13: 4 for "qrn_", 8
// for the id and 1 for the separator.
const std::string& tokenID = testing::sampleTokenID;
const std::string& tokenValue = testing::sampleTokenValue;

class AccountTokenVerbsTest : public testing::AccountClientFixture {
  protected:
    // If linking fails, its fatal assertion inside SetUp makes GoogleTest skip the test body.
    void SetUp() override { link(); }

    // The change edits a good record in place, so a bad case states just what is wrong with it.
    nlohmann::json record(const std::function<void(nlohmann::json&)>& change = {}) const {
        return tokenRecord(change);
    }

    ScriptedReply revocationReply() const {
        return FakeAccountService::json(
            200,
            {{"token",
              {{"id", tokenID}, {"status", "revoked"}, {"revokedAt", millisecondsFromNow(0s)}}}});
    }

    // The spaces around the name are deliberate: the request body must carry it trimmed.
    IssuedAPIToken issue(APITokenExpiry expiry = APITokenExpiry::days30) {
        return client->issueAPIToken(
            "  Deploy bot ", {APITokenScope::accountRead, APITokenScope::devicesRead}, expiry);
    }

    // Counts what reached the service, so a revocation that was answered with an error is
    // included.
    std::size_t revocationsOf(const std::string& id) const {
        return service.requests("DELETE", "/api/tokens/" + id).size();
    }
};

TEST_F(AccountTokenVerbsTest, AnIssuedTokensValueIsHandedOutOnce) {
    service.script("POST", "/api/tokens", issueReply(record()));
    const IssuedAPIToken issued = issue();
    EXPECT_EQ(issued.token.id, tokenID);
    // The scripted record lists devices:read first, yet the result has account:read first, so the
    // order of the reply does not show through.
    EXPECT_EQ(issued.token.scopes,
              (std::vector<APITokenScope>{APITokenScope::accountRead, APITokenScope::devicesRead}));
    // Stops the test here if there is no value, because the lines below dereference it.
    ASSERT_TRUE(issued.value);
    EXPECT_EQ(issued.value->prefix(), "qrn_" + tokenID);
    // Taking the value ends its life in the issued token: isLive() turns false and a second
    // attempt throws. The prefix, which holds no secret, was read before that.
    const VaultSecret value = issued.value->consumedOnce();
    EXPECT_TRUE(value.matches(tokenValue));
    EXPECT_FALSE(issued.value->isLive());
    EXPECT_EQ(thrownBy<APITokenError>([&] { issued.value->consumedOnce(); }).errorCase(),
              Case::valueAlreadyConsumed);

    const auto sent = service.requests("POST", "/api/tokens");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].refusal);
    // Compared as text, so the order matters as well: members are alphabetical, and the name has
    // lost its outer spaces.
    EXPECT_EQ(
        sent[0].body,
        R"({"expiresInDays":30,"name":"Deploy bot","scopes":["account:read","devices:read"]})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(AccountTokenVerbsTest, TheBodyNamesTheLifetimeOnlyWhenThereIsOne) {
    service.script("POST", "/api/tokens",
                   issueReply(record([](auto& token) { token.erase("expiresAt"); })));
    // A token without an end sends no expiresInDays member at all, neither null nor 0, and the
    // reply may then lack expiresAt.
    issue(APITokenExpiry::never);
    service.script("POST", "/api/tokens", issueReply(record()));
    issue(APITokenExpiry::days90);  // 30 days out when 90 were asked: the lifetime
                                    // is not compared
    const auto sent = service.requests("POST", "/api/tokens");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, R"({"name":"Deploy bot","scopes":["account:read","devices:read"]})");
    EXPECT_TRUE(sent[1].body.starts_with(R"({"expiresInDays":90,)"));
    // A token named after the value's own member is no trouble: only the reply's
    // own member is taken.
    service.script("POST", "/api/tokens",
                   issueReply(record([](auto& token) { token["name"] = "value"; })));
    // In this reply the text "value" first appears as the token's name, ahead of the member that
    // carries the secret. A plain text search would stop at the wrong place.
    EXPECT_EQ(client
                  ->issueAPIToken("value", {APITokenScope::accountRead, APITokenScope::devicesRead},
                                  APITokenExpiry::days30)
                  .token.name,
              "value");
}

// Once the service has answered with a value, the token exists there even if the client rejects
// the reply. Dropping the reply would leave a working token nobody knows about, so the client
// revokes it and names it in the error.
TEST_F(AccountTokenVerbsTest, AMintedTokenThisMacRefusesIsRevokedAndNamed) {
    using Change = std::function<void(nlohmann::json&)>;
    // Each entry spoils one aspect of a good record. The superset carries three scopes where two
    // were asked for, and the missing expiry is wrong because issue() asks for 30 days.
    const std::vector<std::pair<std::string, Change>> refused = {
        {"expired", [](auto& token) { token["status"] = "expired"; }},
        {"revokedAt", [this](auto& token) { token["revokedAt"] = millisecondsFromNow(0s); }},
        {"superset",
         [](auto& token) {
             token["scopes"] = {"account:read", "devices:read", "tokens:manage"};
         }},
        {"other id",
         [](auto& token) {
             // The record's id and prefix agree with each other but not with the value. The
             // revocation is still expected for the sample id, so the id to revoke comes from the
             // value.
             token["id"] = "Zz9_y-8A";
             token["prefix"] = "qrn_Zz9_y-8A";
         }},
        {"no expiry", [](auto& token) { token.erase("expiresAt"); }},
        {"bad record", [](auto& token) { token["createdBy"] = "phone"; }},
    };
    for (const auto& [name, change] : refused) {
        service.script("POST", "/api/tokens", issueReply(record(change)));
        service.script("DELETE", "/api/tokens/" + tokenID, revocationReply());
        const auto error = thrownBy<APITokenError>([&] { issue(); });
        EXPECT_EQ(error.errorCase(), Case::invalidResponse) << name;
        EXPECT_NE(error.errorDescription().find(tokenID), std::string::npos) << name;
        EXPECT_NE(error.errorDescription().find("has been revoked"), std::string::npos) << name;
        // Offset 13 leaves the 43 secret characters, which must not appear in a message shown to
        // the user.
        EXPECT_EQ(error.errorDescription().find(tokenValue.substr(13)), std::string::npos);
    }
    // One revocation for each refused record, six in all.
    EXPECT_EQ(revocationsOf(tokenID), refused.size());

    // A value that is not one, and a revocation the service refuses.
    service.script("POST", "/api/tokens", issueReply(record(), tokenValue + "x"));
    service.script("DELETE", "/api/tokens/" + tokenID, FakeAccountService::text(500, ""));
    // When the revocation fails too, the message has to say so and give the id, so the user can
    // remove the token by other means.
    const auto unrevoked = thrownBy<APITokenError>([&] { issue(); });
    EXPECT_EQ(unrevoked.errorCase(), Case::invalidResponse);
    EXPECT_NE(unrevoked.errorDescription().find("could not be revoked"), std::string::npos);
    EXPECT_NE(unrevoked.errorDescription().find(tokenID), std::string::npos);

    // Nothing names a token: nothing to revoke.
    service.script("POST", "/api/tokens", FakeAccountService::text(201, "{}"));
    EXPECT_EQ(thrownBy<APITokenError>([&] { issue(); }), APITokenError(Case::invalidResponse));
    // The one added revocation is the failed attempt above; the empty object caused none.
    EXPECT_EQ(revocationsOf(tokenID), refused.size() + 1);
}

TEST_F(AccountTokenVerbsTest, LocalChecksComeBeforeAnythingIsSent) {
    // Linking has already sent requests, so the test compares with this count rather than with
    // zero.
    const auto before = service.requests().size();
    EXPECT_EQ(
        thrownBy<APITokenError>([&] {
            client->issueAPIToken("   ", {APITokenScope::accountRead}, APITokenExpiry::never);
        }),
        APITokenError::invalidRequest("Give the token a name so you can recognise it later."));
    EXPECT_EQ(thrownBy<APITokenError>([&] {
                  client->issueAPIToken("Bot", {}, APITokenExpiry::never);
              }).errorCase(),
              Case::invalidRequest);
    // Seven characters, one short of the sample id, so it is refused before it can become part of
    // a path.
    EXPECT_EQ(thrownBy<APITokenError>([&] { client->revokeAPIToken("Ab3_x-9"); }),
              APITokenError(Case::invalidTokenID));
    {
        platform::CancellationToken token;
        token.cancel();
        // The block bounds the scope, so that the cancellation does not reach the calls further
        // down.
        platform::CancellationScope scope(token);
        EXPECT_EQ(thrownBy<APITokenError>([&] { client->listAPITokens(); }),
                  APITokenError(Case::cancelled));
    }
    EXPECT_EQ(service.requests().size(), before);

    // From here the session has lapsed. The calls end in notLinked, again without a request, as
    // the last count shows.
    advance(FakeAccountService::sessionLifetime);
    EXPECT_EQ(thrownBy<APITokenError>([&] { client->listAPITokens(); }),
              APITokenError(Case::notLinked));
    EXPECT_EQ(thrownBy<APITokenError>([&] {
                  client->issueAPIToken("Bot", {APITokenScope::accountRead}, APITokenExpiry::never);
              }),
              APITokenError(Case::notLinked));
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(AccountTokenVerbsTest, ListingAndRevokingReadTheirReplies) {
    service.script(
        "GET", "/api/tokens",
        FakeAccountService::json(200, {{"tokens", {record()}}, {"scopes", {"tokens:manage"}}}));
    const APITokenListing listing = client->listAPITokens();
    // Must hold before the first element is read.
    ASSERT_EQ(listing.tokens.size(), 1u);
    EXPECT_EQ(listing.tokens[0].id, tokenID);

    service.script(
        "DELETE", "/api/tokens/" + tokenID,
        FakeAccountService::json(
            200,
            {{"token",
              {{"id", tokenID}, {"status", "revoked"}, {"revokedAt", millisecondsFromNow(0s)}}}}));
    EXPECT_EQ(client->revokeAPIToken(tokenID).id, tokenID);
    // A reply for another token is refused.
    service.script("DELETE", "/api/tokens/" + tokenID,
                   FakeAccountService::json(200, {{"token",
                                                   {{"id", "Zz9_y-8A"},
                                                    {"status", "revoked"},
                                                    {"revokedAt", millisecondsFromNow(0s)}}}}));
    // This reply is well formed and reports a revocation, but of another id. Accepting it would
    // tell the user that the wrong token is gone.
    EXPECT_EQ(thrownBy<APITokenError>([&] { client->revokeAPIToken(tokenID); }),
              APITokenError(Case::invalidResponse));
    // Covers the linking requests as well: the service found fault with none of the credentials
    // sent.
    for (const auto& request : service.requests()) {
        EXPECT_FALSE(request.refusal) << request.path;
    }
}

// Here the status comes first and the code refines it: invalid_scopes on a 429 is still
// rateLimited, and token_not_found on a 502 is still serviceUnavailable. The route matters for two
// codes, token_predates_mfa and insufficient_scope, which have a case of their own when issuing.
// On a 404 the code tells a missing token from a missing route.
TEST_F(AccountTokenVerbsTest, RefusedRepliesFollowOneTable) {
    const struct {
        int status;
        std::string code;
        Case issue;
        Case list;
        Case revoke;
    } rows[] = {
        {400, "invalid_token_name", Case::invalidName, Case::invalidName, Case::invalidName},
        {400, "invalid_scopes", Case::invalidScopes, Case::invalidScopes, Case::invalidScopes},
        {400, "invalid_expiry", Case::invalidExpiry, Case::invalidExpiry, Case::invalidExpiry},
        {400, "invalid_token_id", Case::invalidTokenID, Case::invalidTokenID, Case::invalidTokenID},
        {400, "", Case::invalidResponse, Case::invalidResponse, Case::invalidResponse},
        {401, "account_deletion_pending", Case::accountDeletionPending,
         Case::accountDeletionPending, Case::accountDeletionPending},
        {401, "token_predates_mfa", Case::deviceLinkPredatesMfa, Case::tokenPredatesMfa,
         Case::tokenPredatesMfa},
        {401, "authorization_revoked", Case::deviceSessionNotAccepted,
         Case::deviceSessionNotAccepted, Case::deviceSessionNotAccepted},
        {401, "", Case::deviceSessionNotAccepted, Case::deviceSessionNotAccepted,
         Case::deviceSessionNotAccepted},
        {403, "insufficient_scope", Case::scopeNotMintableFromThisMac, Case::insufficientScope,
         Case::insufficientScope},
        {403, "token_not_issued_by_caller", Case::tokenNotIssuedByCaller,
         Case::tokenNotIssuedByCaller, Case::tokenNotIssuedByCaller},
        {403, "", Case::deviceSessionNotAccepted, Case::deviceSessionNotAccepted,
         Case::deviceSessionNotAccepted},
        {404, "token_not_found", Case::tokenNotFound, Case::tokenNotFound, Case::tokenNotFound},
        {404, "", Case::routeNotDeployed, Case::routeNotDeployed, Case::routeNotDeployed},
        {429, "invalid_scopes", Case::rateLimited, Case::rateLimited, Case::rateLimited},
        {502, "token_not_found", Case::serviceUnavailable, Case::serviceUnavailable,
         Case::serviceUnavailable},
        {302, "", Case::invalidResponse, Case::invalidResponse, Case::invalidResponse},
    };
    for (const auto& row : rows) {
        // An empty code in a row stands for an empty body, not for an error member with empty
        // text.
        const auto reply = [&] {
            return row.code.empty() ? FakeAccountService::text(row.status, "")
                                    : FakeAccountService::json(row.status, {{"error", row.code}});
        };
        service.script("POST", "/api/tokens", reply());
        service.script("GET", "/api/tokens", reply());
        service.script("DELETE", "/api/tokens/" + tokenID, reply());
        EXPECT_EQ(thrownBy<APITokenError>([&] { issue(); }).errorCase(), row.issue)
            << row.status << " " << row.code;
        EXPECT_EQ(thrownBy<APITokenError>([&] { client->listAPITokens(); }).errorCase(), row.list)
            << row.status << " " << row.code;
        EXPECT_EQ(thrownBy<APITokenError>([&] { client->revokeAPIToken(tokenID); }).errorCase(),
                  row.revoke)
            << row.status << " " << row.code;
        // None of these rows may forget the session, not even the 401 ones. Otherwise the next
        // call would fail with notLinked before reaching the service.
        EXPECT_TRUE(client->isLinked()) << row.status << " " << row.code;
    }
    // A success the route does not give is refused too.
    service.script("POST", "/api/tokens", FakeAccountService::json(200, {}));
    EXPECT_EQ(thrownBy<APITokenError>([&] { issue(); }).errorCase(), Case::invalidResponse);
}

// Unlike the 401 rows of the table, this code concerns the session itself. The first call reports
// sessionRejected and drops the session, so the second finds none and reports notLinked.
TEST_F(AccountTokenVerbsTest, ASessionErrorForgetsTheSession) {
    service.script("GET", "/api/tokens",
                   FakeAccountService::json(401, {{"error", "invalid_dpop_proof"}}));
    EXPECT_EQ(thrownBy<APITokenError>([&] { client->listAPITokens(); }),
              APITokenError(Case::sessionRejected));
    EXPECT_FALSE(client->isLinked());
    EXPECT_EQ(thrownBy<APITokenError>([&] { client->listAPITokens(); }),
              APITokenError(Case::notLinked));
}

TEST_F(AccountTokenVerbsTest, ExchangeFailuresAreTheTokenErrors) {
    service.script("GET", "/api/tokens", ScriptedReply::drop());
    EXPECT_EQ(thrownBy<APITokenError>([&] { client->listAPITokens(); }),
              APITokenError(Case::networkUnavailable));
    // One byte above the transport's limit. The caller sees invalidResponse, not a network
    // failure, because the service did answer.
    service.script("GET", "/api/tokens",
                   ScriptedReply::streamed(200, URLSessionAccountTransport::maxBodyBytes + 1));
    EXPECT_EQ(thrownBy<APITokenError>([&] { client->listAPITokens(); }),
              APITokenError(Case::invalidResponse));
}

}  // namespace account_token_verbs_tests
}  // namespace quorvane
