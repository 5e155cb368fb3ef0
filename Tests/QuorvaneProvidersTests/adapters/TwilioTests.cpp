#include "QuorvaneProviders/adapters/Twilio.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"

namespace quorvane {
namespace twilio_tests {

using namespace adaptertest;
using Kind = QuorvaneError::Kind;
using nlohmann::json;

const std::string kOwner = "AC0123456789abcdef0123456789abcdef";
const std::string kSubA = "ACaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kSubB = "ACbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kAuthToken = "canary0auth0token0123456789abcdef";
const std::string kDash = "\xE2\x80\x94";

// Connected with the Account SID and Auth Token.
VaultSecret credential() {
    return CompositeCredential::envelope(CompositeCredentialKind::identifierAndSecret,
                                         {{CompositeCredentialField::identifier, secret(kOwner)},
                                          {CompositeCredentialField::secret, secret(kAuthToken)}});
}

// An account row as Twilio documents it, its own auth token included.
std::string account(const std::string& sid, const std::string& owner, const std::string& name,
                    const std::string& status, const std::string& authToken) {
    return R"({"auth_token":")" + authToken +
           R"(","date_created":"Thu, 10 Sep 2026 12:00:00 +0000",)"
           R"("friendly_name":")" +
           name + R"(","owner_account_sid":")" + owner + R"(","sid":")" + sid + R"(","status":")" +
           status + R"(","type":"Full","uri":"/2010-04-01/Accounts/)" + sid + R"(.json"})";
}

std::string accounts(const std::string& rows) {
    return R"({"accounts":[)" + rows +
           R"(],"first_page_uri":"/2010-04-01/Accounts.json?PageSize=50&Page=0","end":2,)"
           R"("next_page_uri":null,"page":0,"page_size":50,"start":0,"uri":"/2010-04-01/Accounts.json"})";
}

TEST(TwilioAdapterTest, DocumentedRepliesAndRefusals) {
    using enum Operation::Value;
    // Every row carries its auth token, the owner's being the stored secret.
    const std::string family = accounts(
        account(kOwner, kOwner, "Acme", "active", kAuthToken) + "," +
        account(kSubA, kOwner, "Acme staging", "suspended", "subtoken0aaaaaaaaaaaaaaaaaaaaaaaa") +
        "," + account(kSubB, kOwner, "Acme closed", "closed", "subtoken0bbbbbbbbbbbbbbbbbbbbbbbb"));
    const std::string subaccountAlone =
        accounts(account(kSubA, kOwner, "Acme staging", "active", kAuthToken));
    const std::string twoOwners =
        accounts(account(kOwner, kOwner, "Acme", "active", kAuthToken) + "," +
                 account(kSubA, kSubA, "Other", "active", "othertoken0aaaaaaaaaaaaaaaaaaaaaa"));
    std::vector<AdapterCase> cases = {
        // The owner's SID equals the stored identifier and is still the principal: the
        // identifier is no secret.
        verifying("the owner and two subaccounts, auth tokens and all", family)
            .sending({"/2010-04-01/Accounts.json"})
            .gives(kOwner, "Acme")
            .attesting({twilioListAccounts}),
        running(twilioListAccounts, "the owner and two subaccounts, auth tokens and all", family)
            .projects({{"count", "3"},
                       {"accounts", kOwner + ", " + kSubA + ", " + kSubB},
                       {"names", "Acme, Acme staging, Acme closed"},
                       {"statuses", "active, suspended, closed"}}),
        verifying("a subaccount listing only itself", subaccountAlone).givesNoPrincipal(),
        running(twilioListAccounts, "a subaccount listing only itself", subaccountAlone)
            .projects({{"count", "1"},
                       {"accounts", kSubA},
                       {"names", "Acme staging"},
                       {"statuses", "active"}}),
        verifying("two rows that own themselves", twoOwners).givesNoPrincipal(),
        running(twilioListAccounts, "two rows that own themselves", twoOwners)
            .projects({{"count", "2"},
                       {"accounts", kOwner + ", " + kSubA},
                       {"names", "Acme, Other"},
                       {"statuses", "active, active"}}),
        running(twilioListAccounts, "undocumented and recapitalised statuses",
                accounts(account(kOwner, kOwner, "Acme", "Active", kAuthToken) + "," +
                         account(kSubA, kOwner, "Acme staging", "paused", kAuthToken)))
            .projects({{"count", "2"},
                       {"accounts", kOwner + ", " + kSubA},
                       {"names", "Acme, Acme staging"},
                       {"statuses", "unknown, unknown"}}),
        verifying("no accounts", accounts("")).givesNoPrincipal(),
        running(twilioListAccounts, "no accounts", accounts(""))
            .projects({{"count", "0"}, {"accounts", ""}, {"names", ""}, {"statuses", ""}}),
        verifying("no accounts member", R"({"page":0})").fails(Kind::providerResultInvalid),
        running(twilioListAccounts, "no acceptable SID",
                accounts(account("AC has space", kOwner, "Acme", "active", kAuthToken)))
            .fails(Kind::providerResultInvalid),
        // Under any key but the account rows' own, the auth token refuses the reply.
        verifying("the auth token under an undocumented key",
                  accounts(account(kOwner, kOwner, "Acme", "active", kAuthToken) +
                           R"(,{"sid":"ACx","note":")" + kAuthToken + "\"}"))
            .fails(Kind::providerResultInvalid),
        running(twilioListAccounts, "the auth token in a friendly name",
                accounts(account(kOwner, kOwner, "Acme " + kAuthToken, "active", kAuthToken)))
            .fails(Kind::providerResultInvalid),
    };
    for (AdapterCase& c : standardStatusCases({std::nullopt, Operation::twilioListAccounts})) {
        cases.push_back(std::move(c));
    }
    AdapterFixtureRunner(TwilioAdapter::manifest(), credential()).checkAll(cases);
}

// The rules themselves, past the engine: a friendly name holding the stored Auth Token is
// dropped from the principal and shows the missing mark in the list.
TEST(TwilioAdapterTest, TheRulesDropANameHoldingTheAuthToken) {
    const std::string body = R"({"accounts":[{"sid":")" + kOwner + R"(","owner_account_sid":")" +
                             kOwner + R"(","friendly_name":"x)" + kAuthToken +
                             R"(","status":"active"}]})";
    const ProviderAdapterManifest& manifest = TwilioAdapter::manifest();
    const ProviderPrincipal principal = manifest.principal(
        FixedHTTPResponse(200, platform::toBytes(body), std::nullopt, std::nullopt, std::nullopt),
        credential());
    EXPECT_EQ(principal, (ProviderPrincipal{kOwner, std::nullopt}));
    EXPECT_EQ(manifest.operations.at(Operation::twilioListAccounts)
                  .project(platform::asBytes(body), credential()),
              (ValueFree::Projection{
                  {"count", "1"}, {"accounts", kOwner}, {"names", kDash}, {"statuses", "active"}}));
}

TEST(TwilioAdapterTest, OwnerRowsAreTheRowsThatOwnThemselves) {
    const ValueFree::Rows rows = {
        json{{"sid", "AC1"}, {"owner_account_sid", "AC1"}, {"n", 1}},
        json{{"sid", "AC2"}, {"owner_account_sid", "AC1"}},
        json{{"sid", "AC3"}},
        json{{"sid", 4}, {"owner_account_sid", 4}},
        json{{"sid", "ac5"}, {"owner_account_sid", "AC5"}},
        json{{"sid", "AC6"}, {"owner_account_sid", "AC6"}, {"n", 6}},
    };
    EXPECT_EQ(TwilioAdapter::ownerRows(rows), (ValueFree::Rows{rows[0], rows[5]}));
    EXPECT_TRUE(TwilioAdapter::ownerRows({}).empty());
}

}  // namespace twilio_tests
}  // namespace quorvane
