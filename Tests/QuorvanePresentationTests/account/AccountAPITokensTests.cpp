#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/development/InMemoryTokenSource.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace account_api_tokens_tests {

using testing::FakeAccountService;

const std::string nameMissing = "Give the token a name so you can recognise it later.";
const std::string nameTooLong = "A token name is at most 64 characters.";
const std::string nameControl = "A token name cannot contain control characters.";
const std::string nameSecret =
    "That looks like a credential rather than a name. Name the token after what will use it.";
const std::string noScope = "Choose at least one scope. A token with no scope can reach nothing.";

Date at(const char* text) {
    return *platform::parseISO8601(text);
}

AccountAPIToken token(std::string id, APITokenStatus status, bool predatesMfa) {
    AccountAPIToken token;
    token.id = id;
    token.name = "Token " + id;
    token.prefix = "qrn_" + id;
    token.scopes = {APITokenScope::accountRead, APITokenScope::devicesRead};
    token.createdAt = at("2026-09-10T14:00:00Z");
    token.createdBy = "web";
    token.status = status;
    token.predatesMfa = predatesMfa;
    return token;
}

// A clipboard that records what reached it; its writes can be made to fail.
class RecordingPasteboard final : public ConcealedPasteboard {
  public:
    std::int64_t changeCount() const override { return count; }
    std::int64_t writeConcealed(const VaultSecret& value) override {
        if (refuses) {
            throw std::runtime_error("refused");
        }
        ++writes;
        written = value.matches(InMemoryTokenSource::placeholderValue);
        return ++count;
    }
    std::int64_t clear() override { return ++count; }

    std::atomic<std::int64_t> count = 0;
    std::atomic<int> writes = 0;
    bool written = false;
    bool refuses = false;
};

TEST(APITokenDraft, ValidationReportsTheFirstBrokenRule) {
    const std::string accented = "e\u0301";  // one character of two scalars
    const struct {
        std::string name;
        std::set<APITokenScope> scopes;
        std::optional<std::string> expected;
    } rows[] = {
        {std::string(64, 'a'), {APITokenScope::accountRead}, std::nullopt},
        {std::string(65, 'a'), {APITokenScope::accountRead}, nameTooLong},
        {[&] {
             std::string text;
             for (int i = 0; i < 64; ++i)
                 text += accented;
             return text;
         }(),
         {APITokenScope::accountRead},
         std::nullopt},
        {[&] {
             std::string text;
             for (int i = 0; i < 64; ++i)
                 text += "\U0001F600";
             return text;
         }(),
         {APITokenScope::accountRead},
         std::nullopt},
        {" \n\t \n", {APITokenScope::accountRead}, nameMissing},
        {"\nDeploy bot\n", {APITokenScope::accountRead}, std::nullopt},
        {"Deploy\tbot", {APITokenScope::accountRead}, nameControl},
        {"Deploy\nbot", {APITokenScope::accountRead}, nameControl},
        {"Rotate SSH private key", {APITokenScope::accountRead}, std::nullopt},
        {"My API key for CI", {APITokenScope::accountRead}, std::nullopt},
        {"-----BEGIN RSA PRIVATE KEY-----", {APITokenScope::accountRead}, nameSecret},
        {"-----BEGIN PRIVATE KEY-----", {APITokenScope::accountRead}, nameSecret},
        {std::string(32, 'a'), {APITokenScope::accountRead}, std::nullopt},
        {"abcdefghijkl" + std::string(20, 'x'), {APITokenScope::accountRead}, nameSecret},
        {"abcdefghijkl" + std::string(19, 'x'), {APITokenScope::accountRead}, std::nullopt},
        {"Deploy bot", {}, noScope},
        // Several rules broken: only the earliest is reported.
        {std::string(65, 'a') + "\t", {}, nameTooLong},
    };
    for (const auto& row : rows) {
        APITokenDraft draft = APITokenDraft::defaultDraft();
        draft.name = row.name;
        draft.scopes = row.scopes;
        EXPECT_EQ(draft.validate(), row.expected) << row.name;
        EXPECT_EQ(draft.name, row.name);
    }
    const APITokenDraft fresh = APITokenDraft::defaultDraft();
    EXPECT_EQ(fresh.name, "");
    EXPECT_EQ(fresh.scopes, std::set<APITokenScope>{APITokenScope::accountRead});
    EXPECT_EQ(fresh.expiry, APITokenExpiry::days90);
}

TEST(AccountAPIToken, LinesSayWhereATokenWasMadeAndWhatItCarries) {
    using S = APITokenStatus;
    const struct {
        S status;
        bool predates;
        std::string expected;
    } rows[] = {
        {S::active, false, "Created on the web \u00B7 active"},
        {S::active, true, "Created on the web \u00B7 refused \u2014 created before two-factor"},
        {S::expired, true, "Created on the web \u00B7 expired"},
        {S::revoked, true, "Created on the web \u00B7 revoked"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(api_token_lines::provenance(token("a", row.status, row.predates)), row.expected);
    }

    AccountAPIToken unused = token("Ab3_x-9Z", S::active, false);
    EXPECT_EQ(api_token_lines::fact(unused, "en_US", "UTC"),
              "qrn_Ab3_x-9Z \u00B7 account:read, devices:read \u00B7 created Sep 10, 2026, "
              "2:00\u202FPM \u00B7 never used \u00B7 no expiry");
    unused.lastUsedAt = at("2026-09-11T09:30:00Z");
    unused.expiresAt = at("2026-12-09T14:00:00Z");
    const std::string used = api_token_lines::fact(unused, "en_US", "UTC");
    EXPECT_NE(used.find(" \u00B7 last used Sep 11, 2026"), std::string::npos) << used;
    EXPECT_NE(used.find(" \u00B7 expires Dec 9, 2026"), std::string::npos) << used;
}

TEST(AccountTokenListing, TheSummaryCountsOnlyActiveTokensThatPredateTwoFactor) {
    AccountTokenListing listing;
    listing.tokens = {token("a", APITokenStatus::expired, true),
                      token("b", APITokenStatus::revoked, true),
                      token("c", APITokenStatus::active, false)};
    EXPECT_EQ(listing.predatingTokens().size(), 2u);
    EXPECT_EQ(api_token_lines::predatesMfaSummary(listing), std::nullopt);

    listing.tokens.push_back(token("d", APITokenStatus::active, true));
    EXPECT_EQ(api_token_lines::predatesMfaSummary(listing),
              "1 token was created before two-factor was enabled. It is not revoked and not "
              "expired, but every request it makes is refused. Create a new token for whatever "
              "uses it and revoke the old one.");

    listing.tokens.push_back(token("e", APITokenStatus::active, true));
    listing.mfaEnabledAt = at("2026-09-10T14:00:00Z");
    const auto summary = api_token_lines::predatesMfaSummary(listing, "en_US", "UTC");
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->starts_with(
        "2 tokens were created before two-factor was enabled on Sep 10, 2026, 2:00"))
        << *summary;
    EXPECT_TRUE(
        summary->ends_with(". They are not revoked and not expired, but every request "
                           "they make is refused. Create a new token for whatever uses "
                           "them and revoke the old one."))
        << *summary;
    std::vector<std::string> refused;
    for (const auto& item : api_token_lines::refusedForMfa(listing))
        refused.push_back(item.id);
    EXPECT_EQ(refused, (std::vector<std::string>{"d", "e"}));
}

TEST(APITokenFailure, EveryClientErrorBecomesTheFailureTheOwnerSees) {
    using E = APITokenError::Case;
    using F = APITokenFailure::Case;
    const struct {
        APITokenError error;
        F kind;
        std::string message;
    } rows[] = {
        {APITokenError::invalidRequest("Too long."), F::invalid, "Too long."},
        {APITokenError(E::notLinked), F::notLinked,
         std::string(APITokenFailure::notLinkedSentence)},
        {APITokenError(E::invalidTokenID), F::invalid, "That is not a token id."},
        {APITokenError(E::sessionRejected), F::sessionEnded,
         "This Mac's device session was refused, so it has been signed out. Link this Mac again "
         "under Security."},
        {APITokenError(E::deviceSessionNotAccepted), F::routeRefused,
         "GET /api/tokens does not accept this Mac's session. Nothing is wrong with this Mac and "
         "it is still linked; manage this on the web for now."},
        {APITokenError(E::tokenPredatesMfa), F::predatesMfa,
         std::string(MfaRefusalCopy::tokenPredatesMfa)},
        {APITokenError(E::deviceLinkPredatesMfa), F::deviceLinkPredatesMfa,
         std::string(MfaRefusalCopy::deviceLinkPredatesMfa)},
        {APITokenError(E::scopeNotMintableFromThisMac), F::scopeNotMintable,
         std::string(AccountRefusalCopy::scopeNotMintableFromThisMac)},
        {APITokenError(E::tokenNotIssuedByCaller), F::notIssuedByCaller,
         std::string(AccountRefusalCopy::tokenNotIssuedByCaller)},
        {APITokenError(E::accountDeletionPending), F::accountDeletionPending,
         std::string(AccountRefusalCopy::accountDeletionPending)},
        {APITokenError(E::rateLimited), F::failed, "Too many requests. Try again in a minute."},
        {APITokenError(E::valueAlreadyConsumed), F::failed,
         "This token's value has already been shown. It cannot be shown again."},
    };
    for (const auto& row : rows) {
        const APITokenFailure failure = APITokenFailure::from(row.error, "GET /api/tokens");
        EXPECT_EQ(failure.kind(), row.kind) << row.message;
        EXPECT_EQ(failure.message(), row.message);
    }
}

TEST(OneTimeSecret, TwoConcurrentSpendsWriteOnce) {
    for (int round = 0; round < 20; ++round) {
        InMemoryOneTimeSecret secret(InMemoryTokenSource::placeholderValue);
        RecordingPasteboard pasteboard;
        std::atomic<int> refused = 0;
        auto spend = [&] {
            try {
                (void)secret.spend(pasteboard);
            } catch (const APITokenError& error) {
                if (error.errorCase() == APITokenError::Case::valueAlreadyConsumed) {
                    ++refused;
                }
            }
        };
        std::thread first(spend);
        std::thread second(spend);
        first.join();
        second.join();
        EXPECT_EQ(pasteboard.writes, 1);
        EXPECT_EQ(refused, 1);
        EXPECT_TRUE(pasteboard.written);
        EXPECT_FALSE(secret.isLive());
    }
}

TEST(OneTimeSecret, DiscardingOrAFailedWriteSpendsTheValue) {
    RecordingPasteboard pasteboard;
    InMemoryOneTimeSecret discarded(InMemoryTokenSource::placeholderValue);
    discarded.discard();
    discarded.discard();
    EXPECT_FALSE(discarded.isLive());
    EXPECT_THROW(discarded.spend(pasteboard), APITokenError);

    pasteboard.refuses = true;
    InMemoryOneTimeSecret failing(InMemoryTokenSource::placeholderValue);
    EXPECT_THROW(failing.spend(pasteboard), std::runtime_error);
    pasteboard.refuses = false;
    try {
        (void)failing.spend(pasteboard);
        ADD_FAILURE() << "a retry was written";
    } catch (const APITokenError& error) {
        EXPECT_EQ(error.errorCase(), APITokenError::Case::valueAlreadyConsumed);
    }
    EXPECT_EQ(pasteboard.writes, 0);

    // The account client's value behaves the same way.
    const std::string value = "qrn_Ab3_x-9Z_" + std::string(43, 'v');
    auto handle = std::make_shared<OneTimeTokenValue>(
        VaultSecret(
            platform::ByteView(reinterpret_cast<const std::uint8_t*>(value.data()), value.size())),
        "qrn_Ab3_x-9Z");
    DeviceOneTimeSecret device(handle);
    EXPECT_TRUE(device.isLive());
    EXPECT_EQ(device.spend(pasteboard), 1);
    EXPECT_FALSE(handle->isLive());
    EXPECT_THROW(device.spend(pasteboard), APITokenError);
    EXPECT_EQ(pasteboard.writes, 1);
}

class DeviceSessionTokenSourceTest : public testing::AccountClientFixture {};

TEST_F(DeviceSessionTokenSourceTest, AsksTheServiceOnlyForDraftsThatValidate) {
    link();
    DeviceSessionTokenSource source(client);
    APITokenDraft draft = APITokenDraft::defaultDraft();
    EXPECT_EQ(std::get<APITokenFailure>(source.create(draft)),
              APITokenFailure::invalid(nameMissing));
    EXPECT_TRUE(service.requests("POST", "/api/tokens").empty());

    draft.name = "  Deploy bot ";
    draft.scopes = {APITokenScope::tokensManage, APITokenScope::accountRead};
    (void)source.create(draft);
    const auto sent = service.requests("POST", "/api/tokens");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find(R"("scopes":["account:read","tokens:manage"])"), std::string::npos)
        << sent[0].body;
    EXPECT_NE(sent[0].body.find(R"("name":"Deploy bot")"), std::string::npos) << sent[0].body;
}

TEST_F(DeviceSessionTokenSourceTest, ASignedOutMacListsAsNotLinked) {
    DeviceSessionTokenSource source(client);
    EXPECT_EQ(std::get<APITokenFailure>(source.list()), APITokenFailure::notLinked());
}

TEST(InMemoryTokenSource, RevokingATokenRevokesWhatItCreated) {
    AccountTokenListing listing;
    listing.tokens = {token("parent01", APITokenStatus::active, false),
                      token("child001", APITokenStatus::active, false),
                      token("child002", APITokenStatus::active, false)};
    listing.tokens[1].parentTokenId = "parent01";
    listing.tokens[2].parentTokenId = "parent01";
    InMemoryTokenSource source(listing);
    const auto outcome = std::get<RevokedTokenOutcome>(source.revoke("parent01"));
    EXPECT_EQ(outcome.alsoRevoked,
              (std::vector<RevokedTokenSummary>{{"child001", "Token child001"},
                                                {"child002", "Token child002"}}));
    EXPECT_EQ(std::get<APITokenFailure>(source.revoke("parent01")).kind(),
              APITokenFailure::Case::failed);
}

}  // namespace account_api_tokens_tests
}  // namespace quorvane
