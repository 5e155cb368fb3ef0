/*
 * Tests how account requests are built and sent, in two halves. The first drives a
 * DeviceAccountClient against a fake service: a test scripts a reply, makes the call, then
 * inspects the recorded request for its URL, headers, body and signed proof. The second sends
 * through the real transport to a TLS server on this machine and checks size limits, redirects,
 * failures, timeouts and cancellation. Replies have to be queued before the call that uses them,
 * and session calls need link() first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace account_request_layer_tests {

using namespace std::chrono_literals;
using platform::URLQueryItem;
using testing::FakeAccountService;
using testing::ScriptedReply;
using testing::thrownBy;
namespace crypto = platform::crypto;

class AccountRequestLayerTest : public testing::AccountClientFixture {
  protected:
    // The new client shares the fixture's store, clock and fake service, so a difference in
    // behaviour can come only from the origin.
    DeviceAccountClient clientOn(std::string origin) {
        return DeviceAccountClient(FakeAccountService::namingSettings(), std::move(origin), store,
                                   service.transport(), clock);
    }

    // Splits a proof into header, claims and signature and decodes each. It expects two dots. A
    // piece that cannot be decoded becomes a marker text, so the comparison in the test fails with
    // something readable. The third entry holds raw signature bytes, not text.
    std::vector<std::string> decodedSegments(std::string_view proof) {
        std::vector<std::string> segments;
        std::size_t start = 0;
        for (int index = 0; index < 3; ++index) {
            // For the last piece there is no further dot: find returns npos, the length passed to
            // substr becomes huge, and substr stops at the end of the proof.
            const auto dot = proof.find('.', start);
            const auto piece = proof.substr(start, dot - start);
            auto bytes = crypto::base64URLDecode(piece);
            segments.push_back(bytes ? platform::toString(*bytes) : "(not base64url)");
            start = dot + 1;
        }
        return segments;
    }
};

TEST_F(AccountRequestLayerTest, EndpointsStayUnderTheApiPathOfTheOrigin) {
    EXPECT_EQ(client->endpoint("/api/devices"), "https://account.quorvane.com/api/devices");
    // The path must start with "/api/" including its second slash, so "/apikeys/x" and a bare
    // "/api" are both refused. Queries and fragments are refused as well; parameters go through
    // queriedEndpoint, which checks them.
    for (const char* path : {"api/devices", "/apikeys/x", "/other/api/x", "/api", "/api/x?y=1",
                             "/api/x#part", "/api/a b"}) {
        EXPECT_EQ(thrownBy<AccountClientError>([&] { client->endpoint(path); }),
                  AccountClientError::invalidResponse())
            << path;
    }
    // The origin has to be exactly scheme and host, with a port allowed as the next test shows.
    // Even a trailing slash is refused.
    for (const char* origin : {"https://account.quorvane.com/", "https://elsewhere.example",
                               "http://account.quorvane.com", "https://account.quorvane.com?x",
                               "https://account.quorvane.com#f", "not a url"}) {
        // The client is built inside the lambda, so the test holds whether the constructor or
        // endpoint() does the refusing.
        EXPECT_EQ(thrownBy<AccountClientError>([&] { clientOn(origin).endpoint("/api/devices"); }),
                  AccountClientError::invalidResponse())
            << origin;
    }
}

TEST_F(AccountRequestLayerTest, EveryBuilderKeepsTheOriginsPort) {
    // Both builders are checked because losing the port in one of them would send its requests to
    // the default port.
    auto onPort = clientOn("https://account.quorvane.com:8443");
    EXPECT_EQ(onPort.endpoint("/api/devices"), "https://account.quorvane.com:8443/api/devices");
    EXPECT_EQ(onPort.queriedEndpoint("/api/relay", {{"vault", std::string("v-1")}}),
              "https://account.quorvane.com:8443/api/relay?vault=v-1");
}

TEST_F(AccountRequestLayerTest, QueriedEndpointsReadBackExactlyTheirItems) {
    const std::vector<URLQueryItem> two = {{"vault", std::string("a1-b2")},
                                           {"after", std::string("7")}};
    const std::string url = client->queriedEndpoint("/api/relay", two);
    EXPECT_EQ(url, "https://account.quorvane.com/api/relay?vault=a1-b2&after=7");
    // Parsing the finished URL must give back the same items in the same order, so nothing was
    // dropped or altered by encoding.
    EXPECT_EQ(platform::URLComponents::parse(url)->queryItems(), two);
    // An empty list adds no question mark.
    EXPECT_EQ(client->queriedEndpoint("/api/relay", {}), client->endpoint("/api/relay"));
    // DPoP proofs name the URL without its query, so htu() has to strip what queriedEndpoint
    // added.
    EXPECT_EQ(DeviceAccountClient::htu(url), "https://account.quorvane.com/api/relay");

    // Each entry breaks one rule: five items at once, a digit in a name, a capital in a value, a
    // missing or empty value, a path that already has a query or fragment, and a path outside
    // "/api/". Digits are fine in values, as "a1-b2" above shows.
    const std::vector<std::pair<std::string, std::vector<URLQueryItem>>> refused = {
        {"/api/relay", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}},
        {"/api/relay", {{"vault2", std::string("x")}}},
        {"/api/relay", {{"vault", std::string("Upper")}}},
        {"/api/relay", {{"vault", std::nullopt}}},
        {"/api/relay", {{"vault", std::string("")}}},
        {"/api/relay?x=1", {{"vault", std::string("x")}}},
        {"/api/relay#x", {{"vault", std::string("x")}}},
        {"/relay", {{"vault", std::string("x")}}},
    };
    for (const auto& entry : refused) {
        EXPECT_EQ(thrownBy<AccountClientError>(
                      [&] { client->queriedEndpoint(entry.first, entry.second); }),
                  AccountClientError::invalidResponse())
            << entry.first;
    }
}

TEST_F(AccountRequestLayerTest, ProofsAreSignedFreshForEachRequest) {
    // This has to come before loadOrCreateIdentity: without a stored identity there is no key to
    // sign with.
    EXPECT_EQ(thrownBy<AccountClientError>(
                  [&] { client->dpop("https://account.quorvane.com/api/x", "GET", "t"); }),
              AccountClientError::accountNotLinked());

    const DeviceIdentity identity = client->loadOrCreateIdentity("Studio");
    const std::string url = "https://account.quorvane.com/api/tokens/abc";
    const std::string token(43, 'T');
    // The same inputs are signed twice, so whatever differs between the two proofs comes from the
    // signing and not from the request.
    const SecretText first = client->dpop(url, "PUT", token);
    const SecretText second = client->dpop(url, "PUT", token);

    const auto one = decodedSegments(first.view());
    const auto two = decodedSegments(second.view());
    // The text is compared whole, which fixes the alphabetical key order and shows that the header
    // carries no member beyond the public key and the two type fields.
    EXPECT_EQ(one[0], R"({"alg":"EdDSA","jwk":{"crv":"Ed25519","kty":"OKP","x":")" +
                          identity.publicJWK.x + R"("},"typ":"dpop+jwt"})");
    const auto claims = platform::parseJSON(one[1]);
    ASSERT_TRUE(claims);
    // Ties the proof to one token: the claim is the unpadded base64url of the token's SHA-256
    // digest.
    const std::string ath = crypto::base64URLEncode(crypto::sha256(token));
    // The jti is random, so it is taken from the decoded claims and put into the expected text.
    // Everything else is literal, including the escaped slashes and an iat that holds only while
    // the fixture's clock gives that time.
    EXPECT_EQ(
        one[1],
        R"({"ath":")" + ath +
            R"(","htm":"PUT","htu":"https:\/\/account.quorvane.com\/api\/tokens\/abc","iat":1789027200,"jti":")" +
            (*claims)["jti"].get<std::string>() + R"("})");
    // 16 bytes are 128 bits, which take 22 base64url characters at 6 bits each without padding.
    EXPECT_EQ((*claims)["jti"].get<std::string>().size(), 22u);
    // The token did not change, so ath repeats, while the jti must be new for each proof or a
    // server could take the second request for a replay.
    EXPECT_EQ(platform::parseJSON(two[1]).value()["ath"], ath);
    EXPECT_NE(platform::parseJSON(two[1]).value()["jti"], (*claims)["jti"]);

    // The signature covers the two encoded segments and the dot between them, exactly as sent.
    // Signing the decoded JSON would not verify.
    const std::string signedPart(first.view().substr(0, first.view().rfind('.')));
    EXPECT_EQ(one[2].size(), 64u);
    EXPECT_TRUE(crypto::ed25519Verify(*crypto::base64URLDecode(identity.publicJWK.x),
                                      platform::asBytes(signedPart), platform::asBytes(one[2])));
}

TEST_F(AccountRequestLayerTest, SessionCallsCarryOnlyTheirCredentialHeaders) {
    link();
    service.script("POST", "/api/remote-approvals", FakeAccountService::json(201, {{"ok", true}}));
    const std::string body = R"({"a":1})";
    // 201 is in the accepted set, so the reply comes back as it is; the next test shows what
    // happens when it is left out.
    const auto reply = client->deviceRouteRequest("/api/remote-approvals", "POST",
                                                  platform::asBytes(body), {200, 201});
    EXPECT_EQ(reply.statusCode, 201);
    EXPECT_EQ(platform::toString(reply.bodyBytes()), R"({"ok":true})");

    const auto sent = service.requests("POST", "/api/remote-approvals");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].refusal) << *sent[0].refusal;
    // The full list is compared in order, so an extra header, such as one that identifies the app,
    // would fail the test.
    EXPECT_EQ(sent[0].headerNames(), (std::vector<std::string>{"Host", "Authorization", "DPoP",
                                                               "Content-Type", "Content-Length"}));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].body, body);

    // Without a body there is no content type either.
    client->deviceRouteRequest("/api/remote-approvals", "GET", std::nullopt, {404});
    // The GET has no script of its own and accepts nothing but 404, so the call returns normally
    // and its request can be inspected.
    const auto get = service.requests("GET", "/api/remote-approvals");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].headerNames(), (std::vector<std::string>{"Host", "Authorization", "DPoP"}));
}

TEST_F(AccountRequestLayerTest, ARouteReplyOutsideTheAcceptedSetIsMapped) {
    link();
    // A 201 is a success in HTTP terms, but the caller listed only 200, and an unlisted success
    // becomes invalidResponse.
    service.script("POST", "/api/remote-approvals", FakeAccountService::json(201, {}));
    EXPECT_EQ(thrownBy<AccountClientError>([&] {
                  client->deviceRouteRequest("/api/remote-approvals", "POST", std::nullopt, {200});
              }),
              AccountClientError::invalidResponse());
    // The error code in the body decides here, not the 503 status: the caller sees
    // authorizationPending instead of a general server failure.
    service.script("POST", "/api/remote-approvals",
                   FakeAccountService::json(503, {{"error", "authorization_pending"}}));
    EXPECT_EQ(thrownBy<AccountClientError>([&] {
                  client->deviceRouteRequest("/api/remote-approvals", "POST", std::nullopt, {200});
              }),
              AccountClientError::authorizationPending());
}

TEST_F(AccountRequestLayerTest, UnauthenticatedPostsReturnEveryReply) {
    service.script("POST", "/api/device-authorizations",
                   FakeAccountService::json(400, {{"error", "bad"}}));
    // Unlike deviceRouteRequest, this call has no accepted set and hands back a 400 for the caller
    // to judge.
    const auto reply = client->sendJSON(
        "/api/device-authorizations", {{"b", "x/y"}, {"a", nullptr}, {"c", {{"z", 1}, {"y", 2}}}});
    EXPECT_EQ(reply.statusCode, 400);
    const auto sent = service.requests("POST", "/api/device-authorizations");
    ASSERT_EQ(sent.size(), 1u);
    // Keys are sorted at both levels, null members are kept and slashes are escaped, so the same
    // values give the same bytes whatever order they were written in.
    EXPECT_EQ(sent[0].body, R"({"a":null,"b":"x\/y","c":{"y":2,"z":1}})");
    EXPECT_EQ(sent[0].headerNames(),
              (std::vector<std::string>{"Host", "Content-Type", "Content-Length"}));
    // The body must be an object; an array is refused.
    EXPECT_EQ(thrownBy<AccountClientError>(
                  [&] { client->sendJSON("/api/device-authorizations", nlohmann::json::array()); }),
              AccountClientError::invalidResponse());
}

// --- The production transport on the local TLS server ----------------------------------

class AccountTransportTest : public ::testing::Test {
  protected:
    // Builds a new transport for each call, so no connection or setting carries over between sends
    // in a test.
    AccountHTTPResponse send(AccountTransportConfiguration configuration) {
        URLSessionAccountTransport transport(std::move(configuration));
        AccountHTTPRequest request;
        request.url = "https://account.quorvane.com/api/devices";
        request.method = "GET";
        return transport.send(request);
    }
    AccountHTTPResponse send() { return send(configuration()); }

    // Sends the real host name to the local server. The request still names account.quorvane.com,
    // so the certificate is checked against that name, and the test authority is the one that
    // vouches for it.
    AccountTransportConfiguration configuration() const {
        AccountTransportConfiguration configuration;
        configuration.connectionOverrides.push_back(
            {"account.quorvane.com", "127.0.0.1", server.port()});
        configuration.certificateAuthorityFile = authority.certificateFile();
        return configuration;
    }

    // Must be declared before the server, whose initialiser uses it to issue the certificate;
    // members are built in this order and destroyed in reverse.
    testing::TestCertificateAuthority authority;
    testing::TLSTestServer server{authority, {"account.quorvane.com"}};
};

TEST_F(AccountTransportTest, RepliesUpToTheCapComeBackWhateverTheirStatus) {
    // The transport does not judge the status: 302 and 503 come back with their bodies just like
    // 200, and mapping them is the client's work.
    for (int status : {200, 302, 404, 503}) {
        server.enqueue(ScriptedReply::http(status, {}, "body " + std::to_string(status)));
        const auto reply = send();
        EXPECT_EQ(reply.statusCode, status);
        EXPECT_EQ(platform::toString(reply.bodyBytes()), "body " + std::to_string(status));
    }
    // A body of exactly maxBodyBytes is accepted and one byte more is refused, both when the bytes
    // are streamed and when the size is announced.
    server.enqueue(ScriptedReply::streamed(200, URLSessionAccountTransport::maxBodyBytes));
    EXPECT_EQ(send().body.size(), URLSessionAccountTransport::maxBodyBytes);
    server.enqueue(ScriptedReply::streamed(200, URLSessionAccountTransport::maxBodyBytes + 1));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { send(); }), AccountClientError::invalidResponse());
    server.enqueue(ScriptedReply::announced(200, URLSessionAccountTransport::maxBodyBytes + 1, 0));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { send(); }), AccountClientError::invalidResponse());
}

TEST_F(AccountTransportTest, ARedirectIsTheReplyAndItsTargetIsNeverContacted) {
    // The target is on the same permitted host, so only a rule against following redirects at all
    // keeps it from being contacted.
    server.enqueue(
        ScriptedReply::http(307, {{"Location", "https://account.quorvane.com/other"}}, "moved"));
    const auto reply = send();
    EXPECT_EQ(reply.statusCode, 307);
    EXPECT_EQ(platform::toString(reply.bodyBytes()), "moved");
    // The counts are read after the first connection has finished, so they do not race with the
    // server's own bookkeeping.
    ASSERT_TRUE(server.waitForFinishedConnections(1));
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AccountTransportTest, FailuresOfTheExchangeAreTranslatedOnce) {
    // A reply that arrives but is not HTTP gives invalidResponse, whereas a connection dropped
    // without one counts as networkUnavailable.
    server.enqueue(ScriptedReply::raw("SSH-2.0-not-http\r\n"));
    EXPECT_EQ(thrownBy<AccountClientError>([&] { send(); }), AccountClientError::invalidResponse());

    server.enqueue(ScriptedReply::drop());
    EXPECT_EQ(thrownBy<AccountClientError>([&] { send(); }),
              AccountClientError::networkUnavailable());

    // Nothing listens on the port of a server that is gone.
    std::uint16_t closedPort = 0;
    {
        // The port is saved while the server lives, and the end of this block closes it. That
        // gives a port which was free a moment ago without hard-coding a number.
        testing::TLSTestServer gone(authority, {"account.quorvane.com"});
        closedPort = gone.port();
    }
    auto refused = configuration();
    refused.connectionOverrides[0].port = closedPort;
    EXPECT_EQ(thrownBy<AccountClientError>([&] { send(refused); }),
              AccountClientError::networkUnavailable());

    // Another authority's certificate is refused like any failed connection.
    testing::TestCertificateAuthority stranger("Someone Else");
    auto untrusted = configuration();
    untrusted.certificateAuthorityFile = stranger.certificateFile();
    EXPECT_EQ(thrownBy<AccountClientError>([&] { send(untrusted); }),
              AccountClientError::networkUnavailable());

    server.enqueue(ScriptedReply::stall());
    auto impatient = configuration();
    // Short limits keep the test quick, since the stalled server would never end the exchange
    // itself.
    impatient.requestTimeout = 1s;
    impatient.resourceTimeout = 1s;
    EXPECT_EQ(thrownBy<AccountClientError>([&] { send(impatient); }),
              AccountClientError::networkUnavailable());
}

TEST_F(AccountTransportTest, CancellingTheTaskEndsAStalledExchangePromptly) {
    server.enqueue(ScriptedReply::stall());
    platform::CancellationToken token;
    // Waits until the server has seen the request before cancelling, so the cancel lands in the
    // middle of an exchange and not before it starts.
    std::thread canceller([&] {
        server.waitForRequests(1);
        token.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto error = thrownBy<AccountClientError>([&] {
        // send() takes no token; the scope makes this one current for the calls made inside it.
        platform::CancellationScope scope(token);
        send();
    });
    // The thread uses the token and the server by reference, so it has to finish before either
    // goes away.
    canceller.join();
    EXPECT_EQ(error, AccountClientError::cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // A task cancelled before the send sends nothing.
    platform::CancellationScope scope(token);
    EXPECT_EQ(thrownBy<AccountClientError>([&] { send(); }), AccountClientError::cancelled());
    // Still the one request from the first half: the token stays cancelled, so the second send
    // stops before reaching the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AccountTransportConfigurationTest, AProductionBuildRefusesEverythingButProduction) {
    const auto production =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}});
    const auto development =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    // An override could point the production host at another machine, which is why the build
    // channel decides whether it is allowed.
    AccountTransportConfiguration overridden;
    overridden.connectionOverrides.push_back({"account.quorvane.com", "127.0.0.1", 4443});
    // The refusal comes from the constructor, so a production build never holds a transport with
    // overrides that could send.
    EXPECT_EQ(
        thrownBy<QuorvaneError>([&] { URLSessionAccountTransport(overridden, production); }),
        QuorvaneError::unsupported(std::string(AccountTransportConfiguration::productionRefusal)));
    EXPECT_NO_THROW(
        URLSessionAccountTransport(AccountTransportConfiguration::production(), production));
    EXPECT_NO_THROW(URLSessionAccountTransport(overridden, development));
    // Port 0 is invalid even where overrides are allowed. Only the kind is compared, which leaves
    // the wording of the message free to change.
    overridden.connectionOverrides[0].port = 0;
    EXPECT_EQ(thrownBy<QuorvaneError>([&] {
                  URLSessionAccountTransport(overridden, development);
              }).kind(),
              QuorvaneError::Kind::invalidInput);
}

}  // namespace account_request_layer_tests
}  // namespace quorvane
