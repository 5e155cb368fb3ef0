/*
 * Checks what a device account client does when its build names no usable account service.
 * entryPoints() lists calls into the client, each wrapped so that a thrown error becomes an Answer
 * holding its family and sentence. The fixture test runs that list against five combinations of
 * build setting and client origin, compares each answer with unavailable(), and uses a recording
 * transport to show that no request left. Those clients share the fixture's store, so the linked
 * records are compared before and after, then used once more by the properly configured client. A
 * separate test covers which settings count as a named origin and the page addresses derived from
 * it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/remote/RemoteConnectFormats.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {
namespace account_without_service_tests {

using testing::FakeAccountService;

// Serves as a request ID, as the tail of the link return address and as the UUID for fetchHead,
// which dereferences the parse result, so it must stay a well-formed UUID.
const std::string anID = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

// Records every request that reaches it and answers none: a client of a build that names
// no account service must never get this far.
class RecordingTransport final : public AccountHTTPTransport {
  public:
    AccountHTTPResponse send(const AccountHTTPRequest& request) override {
        std::lock_guard guard(mutex_);
        // Recorded before the throw, so a request leaves a trace even if the client catches this
        // error and turns it into another one.
        sent_.push_back(request.method + " " + request.url);
        throw AccountClientError::networkUnavailable();
    }
    std::vector<std::string> sent() const {
        std::lock_guard guard(mutex_);
        return sent_;
    }

  private:
    // Mutable because sent() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
};

platform::BundleSettings settingsNaming(std::optional<std::string> origin) {
    nlohmann::json values = {{"QuorvaneBuildChannel", "development-signed"}};
    // Tests whether a string is present, not whether it is empty: nullopt leaves the key out,
    // while "" writes the key with an empty value. The tests below need both forms.
    if (origin) {
        values[std::string(DeviceAccountClient::originSettingKey)] = *origin;
    }
    return platform::BundleSettings::fromJSON(values);
}

// The family an entry point answers in, and what it said.
struct Answer {
    // One of "client", "token", "read" or "relay"; unavailable() picks the expected sentence by
    // it.
    std::string family;
    std::string text;
};

// Catches the one error type it is given. An exception of another type passes through and fails
// the test, so a call that answers in the wrong family is not mistaken for a right one. A call
// that returns normally gives nullopt.
template <class Error>
std::optional<Answer> answerOf(const std::function<void()>& call, const std::string& family) {
    try {
        call();
    } catch (const Error& error) {
        return Answer{family, error.errorDescription()};
    }
    return std::nullopt;
}

// Every way into the client that could reach the account service, each with the family
// of error it answers in.
struct EntryPoint {
    // Used in failure messages alone, to tell which call went wrong.
    std::string name;
    std::function<std::optional<Answer>(DeviceAccountClient&)> call;
};

// The error type decides what is caught and the family string decides which sentence is expected,
// so the two have to agree in each row of entryPoints().
template <class Error>
EntryPoint entry(std::string name, std::function<void(DeviceAccountClient&)> call,
                 std::string family) {
    // The outer lambda owns its copies of call and family because it outlives this function. The
    // inner one may capture by reference, since answerOf runs it before returning.
    return {std::move(name), [call = std::move(call), family](DeviceAccountClient& client) {
                return answerOf<Error>([&] { call(client); }, family);
            }};
}

std::vector<EntryPoint> entryPoints() {
    using Client = AccountClientError;
    // The lambdas run after this function has returned, so this local and creation are captured by
    // value; anID has namespace scope and needs no capture.
    const std::string returned = "quorvane://link/" + anID;
    const RemoteConnectRequestCreation creation{anID,  "github", "credential:verify", "Work",
                                                "AQE", "phone",  "thumb",             1107};
    // The list is kept by hand: a new client method that talks to the service is not covered until
    // it gets a row here. The rows run in this order on one client, and since each is expected to
    // be refused, none may rely on the effect of an earlier one.
    return {
        entry<Client>("startLink", [](auto& c) { c.startLink("Studio"); }, "client"),
        entry<Client>("acceptLinkReturn", [returned](auto& c) { c.acceptLinkReturn(returned); },
                      "client"),
        entry<Client>("pollLink", [](auto& c) { c.pollLink(); }, "client"),
        entry<Client>("waitForLink", [](auto& c) { c.waitForLink(); }, "client"),
        entry<Client>("refreshSession", [](auto& c) { c.refreshSession(); }, "client"),
        entry<Client>("reportConnections", [](auto& c) { c.reportConnections({}); }, "client"),
        entry<Client>("deviceRouteRequest",
                      [](auto& c) { c.deviceRouteRequest("/api/devices", "GET", std::nullopt, {200}); },
                      "client"),
        entry<Client>("republishPendings", [](auto& c) { c.republishPendings({}); }, "client"),
        entry<Client>("cancelPending",
                      [](auto& c) { c.cancelPending(anID, RemoteCancelReason::decidedLocally); }, "client"),
        entry<Client>("fetchDecision", [](auto& c) { c.fetchDecision(anID); }, "client"),
        entry<Client>("createConnectRequest",
                      [creation](auto& c) { c.createConnectRequest(creation); }, "client"),
        entry<Client>("consumeEnvelope", [](auto& c) { c.consumeEnvelope(anID); }, "client"),
        entry<Client>("reportConnectResult",
                      [](auto& c) {
                          c.reportConnectResult(anID, {false, std::nullopt, std::nullopt, "denied"});
                      },
                      "client"),
        entry<APITokenError>("issueAPIToken",
                             [](auto& c) {
                                 c.issueAPIToken("CI", {APITokenScope::accountRead},
                                                 APITokenExpiry::days30);
                             },
                             "token"),
        entry<APITokenError>("listAPITokens", [](auto& c) { c.listAPITokens(); }, "token"),
        entry<APITokenError>("revokeAPIToken", [](auto& c) { c.revokeAPIToken("abcdefgh"); },
                             "token"),
        entry<AccountReadError>("fetchAccount", [](auto& c) { c.fetchAccount(); }, "read"),
        entry<AccountReadError>("listDevices", [](auto& c) { c.listDevices(); }, "read"),
        entry<AccountReadError>("listAccountConnections",
                                [](auto& c) { c.listAccountConnections(); }, "read"),
        entry<AccountReadError>("fetchReferrals", [](auto& c) { c.fetchReferrals(); }, "read"),
        entry<AccountReadError>("listActivity", [](auto& c) { c.listActivity(); }, "read"),
        entry<AccountReadError>("fetchMfaStatus", [](auto& c) { c.fetchMfaStatus(); }, "read"),
        entry<AccountReadError>("fetchDeletionRequest",
                                [](auto& c) { c.fetchDeletionRequest(); }, "read"),
        entry<VaultSyncRefusal>("fetchHead",
                                [](auto& c) { c.fetchHead(*platform::UUID::parse(anID)); },
                                "relay"),
    };
}

// The sentence of an unavailable service in each family.
std::string unavailable(const std::string& family) {
    // The strings must match those used in entryPoints(). An unknown or misspelt family falls
    // through to the client sentence at the end.
    if (family == "token") {
        return APITokenError(APITokenError::Case::serviceUnavailable).errorDescription();
    }
    if (family == "read") {
        return AccountReadError(AccountReadError::Case::serviceUnavailable).errorDescription();
    }
    // This family calls the condition transportUnavailable, where the other three say
    // serviceUnavailable.
    if (family == "relay") {
        return VaultSyncRefusal::of(VaultSyncRefusal::Case::transportUnavailable).errorDescription();
    }
    return AccountClientError::serviceUnavailable().errorDescription();
}

// Takes the named client, the fake service, the store and the clock from the base fixture, and
// adds a starting state with records that a wrongly handled refusal could damage.
class AccountWithoutServiceTest : public testing::AccountClientFixture {
  protected:
    // This machine is linked (through a build that named the service) and has a link
    // under way, so that nothing below fails for want of a session or a pending link.
    void SetUp() override {
        // Linking first and then starting another link leaves a session and a pending link present
        // at the same time.
        link();
        client->startLink("Studio");
        // A fatal failure in SetUp keeps the test body from running, so the test never goes on
        // with half of this state.
        ASSERT_TRUE(client->isLinked());
        ASSERT_TRUE(client->pendingLinkRequestID());
    }

    // The three records' bytes as stored, absent where there is none.
    std::vector<std::optional<std::vector<std::uint8_t>>> records() const {
        std::vector<std::optional<std::vector<std::uint8_t>>> held;
        // The order of the keys is fixed, because two snapshots are compared position by position.
        for (const auto key : {DeviceAccountClient::Key::deviceIdentity,
                               DeviceAccountClient::Key::deviceSession,
                               DeviceAccountClient::Key::pendingLink}) {
            const auto bytes = store->data(std::string(DeviceAccountClient::accountName(key)));
            // The bytes are copied out so that the snapshot does not depend on the store
            // afterwards. A missing record stays nullopt, which keeps a deleted record distinct
            // from an empty one.
            held.push_back(bytes ? std::optional<std::vector<std::uint8_t>>(
                                       std::vector<std::uint8_t>(bytes->view().begin(),
                                                                 bytes->view().end()))
                                 : std::nullopt);
        }
        return held;
    }
};

// With no account service named, every entry point answers as an unavailable service, in
// its own family, before it sends anything; the stored records stay as they were. A client that has an origin of its own is held to the same when its
// build names no service, and so is one without an origin in a build that names one.
TEST_F(AccountWithoutServiceTest, EveryEntryPointAnswersUnavailableAndSendsNothing) {
    const auto before = records();
    // Setting up the link has already used the service, so the later check compares with this
    // count and not with zero.
    const std::size_t requestsBefore = service.requests().size();
    struct Client {
        std::string label;
        platform::BundleSettings settings;
        std::string origin;
    };
    // The first four rows lack a usable setting, with and without an origin of the client's own;
    // the fourth shows that an http address does not count as one. The last row turns it round:
    // the setting names the service but the client's origin is empty. Either gap alone has to be
    // enough for a refusal.
    const std::vector<Client> clients = {
        {"no origin, no service named", settingsNaming(std::nullopt), ""},
        {"no origin, an empty setting", settingsNaming(""), ""},
        {"an origin, no service named", settingsNaming(std::nullopt),
         std::string(FakeAccountService::origin)},
        {"an origin, a setting that is no origin", settingsNaming("http://account.quorvane.com"),
         std::string(FakeAccountService::origin)},
        {"no origin, a service named", FakeAccountService::namingSettings(), ""},
    };
    for (const auto& row : clients) {
        // A fresh transport for each row, so that a stray request is reported under the row that
        // caused it.
        auto transport = std::make_shared<RecordingTransport>();
        // Shares the fixture's store and clock, so this client sees the same linked records as the
        // working one.
        DeviceAccountClient unnamed(row.settings, row.origin, store, transport, clock);
        for (const auto& point : entryPoints()) {
            const auto answer = point.call(unnamed);
            // Stops the test here, because the next line dereferences the answer.
            ASSERT_TRUE(answer) << row.label << ": " << point.name << " answered nothing";
            EXPECT_EQ(answer->text, unavailable(answer->family)) << row.label << ": " << point.name;
        }
        // Catches a request that was sent even though the call still ended in the expected
        // sentence.
        EXPECT_EQ(transport->sent(), std::vector<std::string>()) << row.label;
    }
    EXPECT_EQ(service.requests().size(), requestsBefore);
    EXPECT_EQ(records(), before);
    // The same records still serve a client of the service that is named.
    EXPECT_TRUE(client->isLinked());
    EXPECT_NO_THROW(client->refreshSession());
    // Exactly one refresh, the one just made: the refreshSession rows above did not reach the
    // service.
    EXPECT_EQ(service.requests("POST", "/api/device-sessions/refresh").size(), 1u);
}

// A usable setting is a bare https origin, and both page addresses are that origin plus a fixed
// path.
TEST(AccountServicePages, ThereAreNoAccountPagesWithoutANamedService) {
    const auto named = settingsNaming("https://account.example.test");
    EXPECT_EQ(DeviceAccountClient::namedOrigin(named), "https://account.example.test");
    EXPECT_EQ(DeviceAccountClient::accountURL(named), "https://account.example.test/account");
    EXPECT_EQ(DeviceAccountClient::linkURL(named), "https://account.example.test/app/link");
    // In order: absent, empty, wrong scheme, trailing slash, explicit port, user part, and text
    // that is no address. Each has to give nullopt from all three functions, so no page address is
    // built from a rejected origin.
    for (const std::optional<std::string>& setting :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("http://account.example.test"),
          std::optional<std::string>("https://account.example.test/"),
          std::optional<std::string>("https://account.example.test:8443"),
          std::optional<std::string>("https://owner@account.example.test"),
          std::optional<std::string>("not a url")}) {
        const auto settings = settingsNaming(setting);
        // The dash marks the absent setting in a failure message, where the empty one prints
        // nothing.
        EXPECT_EQ(DeviceAccountClient::namedOrigin(settings), std::nullopt) << setting.value_or("-");
        EXPECT_EQ(DeviceAccountClient::accountURL(settings), std::nullopt) << setting.value_or("-");
        EXPECT_EQ(DeviceAccountClient::linkURL(settings), std::nullopt) << setting.value_or("-");
    }
    // The program's own pages are those of the service its bundle names, if any.
    const auto& program = platform::BundleSettings::main();
    // Compared with the overload that takes settings, not with a literal, so the check holds
    // whatever the test program's own bundle names.
    EXPECT_EQ(DeviceAccountClient::accountURL(), DeviceAccountClient::accountURL(program));
    EXPECT_EQ(DeviceAccountClient::linkURL(), DeviceAccountClient::linkURL(program));
    // serviceOrigin() returns an empty string where namedOrigin() returns nullopt.
    EXPECT_EQ(DeviceAccountClient::serviceOrigin(),
              DeviceAccountClient::namedOrigin(program).value_or(""));
}

}  // namespace account_without_service_tests
}  // namespace quorvane
