#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/HTTPClient.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/signing/SigV4Signer.hpp"
#include "QuorvaneProvidersTests/transport/RequestHead.hpp"
#include "Support/TLSTestServer.hpp"

namespace quorvane {
namespace url_session_fixed_transport_tests {

using Kind = QuorvaneError::Kind;
using testing::requestHead;
using testing::ScriptedReply;
using testing::TestCertificateAuthority;
using testing::TLSTestServer;

const std::string openAIHost = "api.openai.com";
const std::string cloudflareHost = "api.cloudflare.com";
const std::string stsHost = "sts.amazonaws.com";
const std::string anthropicHost = "api.anthropic.com";
const std::string accountID = "0123456789abcdef0123456789abcdef";
const std::string workerSecretsPath =
    "/client/v4/accounts/" + accountID + "/workers/scripts/edge-worker/secrets";
const std::string stsBody = "Action=GetCallerIdentity&Version=2011-06-15";
const std::string stsContentType = "application/x-www-form-urlencoded; charset=utf-8";

VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

URL urlOf(const std::string& text) {
    auto url = URL::parse(text);
    if (!url) {
        throw std::invalid_argument("test URL does not parse");
    }
    return *url;
}

FixedHTTPRequest listModels(std::string_view credential = "sk-proj-canary") {
    return FixedHTTPRequest(Provider::openAI, ProviderRoute::openAIListModels(),
                            urlOf("https://" + openAIHost + "/v1/models"), HTTPMethod::get,
                            secretOf(credential), std::nullopt, std::nullopt, std::nullopt);
}

FixedHTTPRequest verifyToken() {
    return FixedHTTPRequest(Provider::cloudflare, ProviderRoute::cloudflareVerifyToken(),
                            urlOf("https://" + cloudflareHost + "/client/v4/user/tokens/verify"),
                            HTTPMethod::get, secretOf("cf-token"), std::nullopt, std::nullopt,
                            std::nullopt);
}

FixedHTTPRequest putWorkerSecret(
    std::string_view body = R"({"name":"API_KEY","text":"v","type":"secret_text"})") {
    return FixedHTTPRequest(
        Provider::cloudflare, ProviderRoute::cloudflareWorkerSecretPut(accountID, "edge-worker"),
        urlOf("https://" + cloudflareHost + workerSecretsPath), HTTPMethod::put,
        secretOf("cf-token"), SecretPayload(platform::asBytes(body)), std::nullopt, std::nullopt);
}

FixedHTTPRequest callerIdentity(const VaultSecret& key) {
    return FixedHTTPRequest(Provider::aws, ProviderRoute::table(TableRoute::awsGetCallerIdentity),
                            urlOf("https://" + stsHost + "/"), HTTPMethod::post, std::nullopt,
                            SecretPayload(platform::asBytes(stsBody)), key, std::nullopt);
}

FixedHTTPRequest anthropicModels() {
    return FixedHTTPRequest(Provider::anthropic,
                            ProviderRoute::table(TableRoute::anthropicListModels),
                            urlOf("https://" + anthropicHost + "/v1/models"), HTTPMethod::get,
                            secretOf("sk-ant-canary"), std::nullopt, std::nullopt, std::nullopt);
}

VaultSecret accessKeyPair() {
    return CompositeCredential::envelope(
        CompositeCredentialKind::accessKeyPair,
        {{CompositeCredentialField::identifier, secretOf("AKIAIOSFODNN7EXAMPLE")},
         {CompositeCredentialField::secret, secretOf("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")}});
}

// Two table-driven providers: AWS with its signed caller-identity read, Anthropic with a
// static header, a bare credential header and a projected reply header.
ProviderRouteTable testTable(std::set<SignedRequestHeader> signedHeaders) {
    ProviderRouteSpec sts{.provider = Provider::aws,
                          .url = urlOf("https://" + stsHost + "/"),
                          .credentialHeader = ProviderCredentialHeader::nowhere(),
                          .staticHeaders = {},
                          .projectedResponseHeader = std::nullopt,
                          .readOnlyDocument = std::nullopt,
                          .literalBody = stsBody,
                          .contentType = stsContentType,
                          .credentialSource = CredentialSource::computedSignature(),
                          .exchangeBody = std::nullopt,
                          .signedHeaders = std::move(signedHeaders),
                          .signingScope = SigV4Scope{"us-east-1", "sts"},
                          .urlTemplate = std::nullopt,
                          .variable = std::nullopt,
                          .tokenRoute = std::nullopt,
                          .tokenReply = std::nullopt};
    ProviderRouteSpec models{
        .provider = Provider::anthropic,
        .url = urlOf("https://" + anthropicHost + "/v1/models"),
        .credentialHeader = ProviderCredentialHeader::bare("x-api-key"),
        .staticHeaders = {{"anthropic-version", "2023-06-01"}},
        .projectedResponseHeader = "request-id",
        .readOnlyDocument = std::nullopt,
        .literalBody = std::nullopt,
        .contentType = std::nullopt,
        .credentialSource = CredentialSource::storedField(CompositeCredentialField::token),
        .exchangeBody = std::nullopt,
        .signedHeaders = {},
        .signingScope = std::nullopt,
        .urlTemplate = std::nullopt,
        .variable = std::nullopt,
        .tokenRoute = std::nullopt,
        .tokenReply = std::nullopt};
    auto manifest = [](Provider provider, CredentialClass credentialClass, TableRoute route,
                       ProviderRouteSpec spec) {
        return ProviderAdapterManifest{
            .provider = provider,
            .credentialClass = credentialClass,
            .verifyRoute = route,
            .principal = [](const FixedHTTPResponse&,
                            const VaultSecret&) { return ProviderPrincipal{}; },
            .operations = {},
            .statusOverrides = {},
            .routes = {{route, std::move(spec)}},
            .regionRoutes = {},
        };
    };
    return ProviderRouteTable({
        manifest(Provider::aws, CredentialClass::signedRequest(RequestSigningScheme::sigV4),
                 TableRoute::awsGetCallerIdentity, std::move(sts)),
        manifest(Provider::anthropic, CredentialClass::fixedToken(),
                 TableRoute::anthropicListModels, std::move(models)),
    });
}

platform::BundleSettings settingsOf(std::string_view channel) {
    return platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", channel}});
}

struct Caught {
    std::optional<QuorvaneError> error;
    std::optional<FixedTransportFailure> failure;
    bool mayHaveLeft = false;
};

template <class Action>
Caught caught(Action action) {
    Caught result;
    try {
        action();
    } catch (const FixedTransportError& error) {
        result.error = error;
        result.failure = error.failure();
        result.mayHaveLeft = error.requestMayHaveLeft();
    } catch (const QuorvaneError& error) {
        result.error = error;
    }
    return result;
}

class URLSessionFixedTransportTest : public ::testing::Test {
  protected:
    URLSessionFixedTransportTest()
        : server_(authority_, {openAIHost, cloudflareHost, stsHost, anthropicHost}),
          table_(testTable({SignedRequestHeader::contentType, SignedRequestHeader::host,
                            SignedRequestHeader::xAmzDate})),
          clock_(platform::Date(std::chrono::seconds(1767225600))) {  // 2026-01-01 00:00:00 UTC
        for (const auto& host : server_.hostNames()) {
            configuration_.connectionOverrides.push_back({host, "127.0.0.1", server_.port()});
        }
        configuration_.certificateAuthorityFile = authority_.certificateFile();
        configuration_.requestTimeout = std::chrono::milliseconds(1000);
        configuration_.resourceTimeout = std::chrono::milliseconds(1500);
    }

    URLSessionFixedTransport transport(const ProviderRouteTable* table = nullptr) {
        return URLSessionFixedTransport(configuration_, settingsOf("development-signed"), clock_,
                                        table ? *table : table_);
    }

    // Waits until the server is done with every connection so far, so that the next
    // exchange's connection is the next one it reads.
    void settle() { ASSERT_TRUE(server_.waitForFinishedConnections(server_.connectionCount())); }

    TestCertificateAuthority authority_;
    TLSTestServer server_;
    ProviderRouteTable table_;
    platform::ManualClock clock_;
    FixedTransportConfiguration configuration_;
};

TEST_F(URLSessionFixedTransportTest, AGoodSendPutsExactlyTheTemplateOnTheWire) {
    const std::string putBody = R"({"name":"API_KEY","text":"v","type":"secret_text"})";
    const std::string tokenID = "0123456789abcdef0123456789abcdef";
    struct Row {
        const char* name;
        FixedHTTPRequest request;
        std::string wire;
    };
    const std::vector<Row> rows = {
        {"hard-wired read", listModels(),
         requestHead("GET", "/v1/models", openAIHost) + "Authorization: Bearer sk-proj-canary\r\n\r\n"},
        {"write with a body", putWorkerSecret(putBody),
         requestHead("PUT", workerSecretsPath, cloudflareHost) +
             "Content-Type: application/json\r\nAuthorization: Bearer cf-token\r\n"
             "Content-Length: " +
             std::to_string(putBody.size()) + "\r\n\r\n" + putBody},
        {"delete", ApprovedRequest::cloudflareTokenRevoke(secretOf("cf-token"), tokenID),
         requestHead("DELETE", "/client/v4/user/tokens/" + tokenID, cloudflareHost) +
             "Authorization: Bearer cf-token\r\n\r\n"},
        {"table route", anthropicModels(),
         requestHead("GET", "/v1/models", anthropicHost) +
             "anthropic-version: 2023-06-01\r\nx-api-key: sk-ant-canary\r\n\r\n"},
    };
    auto sender = transport();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = server_.requests().size();
        auto response = sender.send(row.request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(platform::toString(response.body), "{}");
        EXPECT_FALSE(response.secondSecretNeedle);
        ASSERT_EQ(server_.requests().size(), before + 1);
        EXPECT_EQ(server_.requests().back(), row.wire);
        settle();
    }
}

TEST_F(URLSessionFixedTransportTest, RepliesOfEveryStatusAreReturnedWithTheirRoutesHeaders) {
    const ScriptedReply::Headers headers = {{"OpenAI-Organization", "org-canary"},
                                            {"Request-Id", "req_01"}};
    struct Row {
        const char* name;
        FixedHTTPRequest request;
        int status;
        std::optional<std::string> organization;
        std::optional<std::string> projected;
    };
    const std::vector<Row> rows = {
        {"models keep the organization", listModels(), 200, "org-canary", std::nullopt},
        {"a 404 is a reply", listModels(), 404, "org-canary", std::nullopt},
        {"other routes drop the organization", verifyToken(), 500, std::nullopt, std::nullopt},
        {"a table route projects its header", anthropicModels(), 429, std::nullopt, "req_01"},
    };
    auto sender = transport();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server_.enqueue(ScriptedReply::http(row.status, headers, "{\"error\":1}"));
        auto response = sender.send(row.request);
        EXPECT_EQ(response.status, row.status);
        EXPECT_EQ(platform::toString(response.body), "{\"error\":1}");
        EXPECT_EQ(response.openAIOrganization, row.organization);
        EXPECT_EQ(response.projectedHeader, row.projected);
        settle();
    }
}

TEST_F(URLSessionFixedTransportTest, ABodyOfExactlyTheLimitIsReturnedWhole) {
    const std::vector<ScriptedReply> replies = {
        ScriptedReply::http(200, {}, std::string(URLSessionFixedTransport::maxBodyBytes, 'a')),
        ScriptedReply::streamed(200, URLSessionFixedTransport::maxBodyBytes),
        ScriptedReply::streamed(200, URLSessionFixedTransport::maxBodyBytes, false),
    };
    auto sender = transport();
    for (const auto& reply : replies) {
        server_.enqueue(reply);
        auto response = sender.send(listModels());
        EXPECT_EQ(response.body, platform::Bytes(URLSessionFixedTransport::maxBodyBytes, 'a'));
        settle();
    }
}

// What each failure after the request left gives a read and a write: a read keeps the
// refusal's own sentence or is unavailable, a write whose change may have happened is
// always of unknown result.
TEST_F(URLSessionFixedTransportTest, FailuresAfterTheRequestLeftDependOnReadOrWrite) {
    const std::string tooLarge(URLSessionFixedTransport::tooLargeMessage);
    std::string endlessHead = "HTTP/1.1 200 OK\r\n";
    while (endlessHead.size() <= platform::HTTPSExchange::maxHeadBytes) {
        endlessHead += "OpenAI-Organization: org-0123456789abcdef0123456789abcdef\r\n";
    }
    struct Row {
        const char* name;
        ScriptedReply reply;
        FixedTransportFailure failure;
        Kind readKind;
        std::string readMessage;
    };
    const std::vector<Row> rows = {
        {"redirect", ScriptedReply::redirect(302, "https://elsewhere.example/v1/models"),
         FixedTransportFailure::redirected, Kind::transport,
         std::string(URLSessionFixedTransport::redirectMessage)},
        {"not HTTP", ScriptedReply::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n"),
         FixedTransportFailure::notHTTP, Kind::transport,
         std::string(URLSessionFixedTransport::notHTTPMessage)},
        // The server then holds the connection open and silent: only a refusal at the
        // head, before reading any body byte, ends the exchange before the time-out.
        {"announced over the limit",
         ScriptedReply::announced(200, URLSessionFixedTransport::maxBodyBytes + 1, 0)
             .thenHoldOpen(),
         FixedTransportFailure::responseTooLarge, Kind::transport, tooLarge},
        {"streamed over the limit",
         ScriptedReply::streamed(200, URLSessionFixedTransport::maxBodyBytes + 1).thenHoldOpen(),
         FixedTransportFailure::responseTooLarge, Kind::transport, tooLarge},
        {"head over its limit", ScriptedReply::raw(endlessHead).thenHoldOpen(),
         FixedTransportFailure::responseTooLarge, Kind::transport, tooLarge},
        {"stalled", ScriptedReply::stall(), FixedTransportFailure::timedOut,
         Kind::upstreamUnavailable, QuorvaneError::upstreamUnavailable().errorDescription()},
        {"dropped", ScriptedReply::drop(), FixedTransportFailure::connectionLost,
         Kind::upstreamUnavailable, QuorvaneError::upstreamUnavailable().errorDescription()},
        {"cut short", ScriptedReply::announced(200, 100, 10), FixedTransportFailure::connectionLost,
         Kind::upstreamUnavailable, QuorvaneError::upstreamUnavailable().errorDescription()},
    };
    auto sender = transport();
    for (const auto& row : rows) {
        for (const bool write : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (write ? " (write)" : " (read)"));
            server_.enqueue(row.reply);
            const std::size_t before = server_.requests().size();
            auto result = caught([&] { sender.send(write ? putWorkerSecret() : listModels()); });
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.failure, row.failure);
            EXPECT_TRUE(result.mayHaveLeft);
            if (write) {
                EXPECT_EQ(*result.error, QuorvaneError::resultUnknown());
            } else {
                EXPECT_EQ(result.error->kind(), row.readKind);
                EXPECT_EQ(result.error->errorDescription(), row.readMessage);
            }
            EXPECT_EQ(server_.requests().size(), before + 1);
            settle();
        }
    }
}

TEST_F(URLSessionFixedTransportTest, AProviderNeverReachedFailsTheSameForReadsAndWrites) {
    TestCertificateAuthority stranger("Unrelated Authority");
    struct Row {
        const char* name;
        FixedTransportConfiguration configuration;
        FixedTransportFailure failure;
        Kind kind;
        std::string messageStart;
    };
    auto untrusted = configuration_;
    untrusted.certificateAuthorityFile = stranger.certificateFile();
    auto closed = configuration_;
    for (auto& entry : closed.connectionOverrides) {
        entry.port = 1;
    }
    // A port that accepts connections (the kernel completes them from the backlog) and
    // never answers the handshake.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto unanswered = configuration_;
    for (auto& entry : unanswered.connectionOverrides) {
        entry.port = ntohs(address.sin_port);
    }
    const std::vector<Row> rows = {
        {"handshake never answered", unanswered, FixedTransportFailure::timedOut,
         Kind::upstreamUnavailable, QuorvaneError::upstreamUnavailable().errorDescription()},
        {"untrusted certificate", untrusted, FixedTransportFailure::secureConnectionFailed,
         Kind::transport, "Provider transport failed: SSL certificate problem"},
        {"nothing listening", closed, FixedTransportFailure::cannotConnect,
         Kind::upstreamUnavailable, QuorvaneError::upstreamUnavailable().errorDescription()},
    };
    for (const auto& row : rows) {
        URLSessionFixedTransport sender(row.configuration, settingsOf("development-signed"));
        for (const bool write : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (write ? " (write)" : " (read)"));
            auto result = caught([&] { sender.send(write ? putWorkerSecret() : listModels()); });
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.failure, row.failure);
            EXPECT_FALSE(result.mayHaveLeft);
            EXPECT_EQ(result.error->kind(), row.kind);
            EXPECT_TRUE(result.error->errorDescription().starts_with(row.messageStart))
                << result.error->errorDescription();
        }
    }
    ::close(silent);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(URLSessionFixedTransportTest, ARequestThatDoesNotMatchItsTemplateReachesNoConnection) {
    auto withURL = [](FixedHTTPRequest request, const std::string& url) {
        request.url = urlOf(url);
        return request;
    };
    auto withToken = [](FixedHTTPRequest request) {
        request.exchangedToken = secretOf("exchanged");
        return request;
    };
    auto emptyCredential = listModels("");
    const std::vector<std::pair<const char*, FixedHTTPRequest>> rows = {
        {"trailing slash", withURL(listModels(), "https://" + openAIHost + "/v1/models/")},
        {"another host", withURL(listModels(), "https://api.openai.com.example/v1/models")},
        {"a second secret", withToken(listModels())},
        {"an empty credential", emptyCredential},
        {"a route without a spec",
         FixedHTTPRequest(Provider::neon, ProviderRoute::table(TableRoute::neonUser),
                          urlOf("https://console.neon.tech/api/v2/users/me"), HTTPMethod::get,
                          secretOf("neon"), std::nullopt, std::nullopt, std::nullopt)},
        {"a body over the put limit", putWorkerSecret(std::string(6145, 'x'))},
    };
    auto sender = transport();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        auto result = caught([&] { sender.send(row.second); });
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind(), Kind::transport);
        EXPECT_EQ(result.error->errorDescription(), URLSessionFixedTransport::mismatchMessage);
        EXPECT_EQ(result.failure, FixedTransportFailure::notApproved);
        EXPECT_FALSE(result.mayHaveLeft);
    }
    EXPECT_EQ(server_.connectionCount(), 0u);
}

TEST_F(URLSessionFixedTransportTest, ACredentialThatCannotBeAHeaderIsRefusedBeforeSending) {
    auto sender = transport();
    for (std::string_view credential : {"sk-a\nX-Injected: 1", "sk-a\r", "sk-\x01"}) {
        auto result = caught([&] { sender.send(listModels(credential)); });
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind(), Kind::invalidInput);
        EXPECT_TRUE(result.error->errorDescription().starts_with(
            "The saved credential contains a control character"));
    }
    EXPECT_EQ(server_.connectionCount(), 0u);
}

TEST_F(URLSessionFixedTransportTest, SignedRoutesCarryTheSignatureAndReportItsNeedle) {
    const auto key = accessKeyPair();
    const std::set<SignedRequestHeader> base = {
        SignedRequestHeader::contentType, SignedRequestHeader::host, SignedRequestHeader::xAmzDate};
    auto withPayloadHash = base;
    withPayloadHash.insert(SignedRequestHeader::xAmzContentSHA256);
    for (const auto& signedHeaders : {base, withPayloadHash}) {
        const bool hashed = signedHeaders.contains(SignedRequestHeader::xAmzContentSHA256);
        SCOPED_TRACE(hashed ? "payload hash signed" : "payload hash not signed");
        const auto table = testTable(signedHeaders);
        auto sender = transport(&table);
        const auto response = sender.send(callerIdentity(key));

        const auto expected = SigV4Signer::authorization(
            HTTPMethod::post, urlOf("https://" + stsHost + "/"), platform::asBytes(stsBody),
            stsContentType, signedHeaders, SigV4Scope{"us-east-1", "sts"}, clock_.now(), key);
        std::string wire =
            requestHead("POST", "/", stsHost) + "Content-Type: " + stsContentType +
            "\r\nX-Amz-Date: 20260101T000000Z\r\n";
        if (hashed) {
            wire += "X-Amz-Content-Sha256: " + expected.payloadHash + "\r\n";
        }
        wire += "Authorization: " + expected.authorization +
                "\r\nContent-Length: " + std::to_string(stsBody.size()) + "\r\n\r\n" + stsBody;
        EXPECT_EQ(server_.requests().back(), wire);
        const auto signature =
            expected.authorization.substr(expected.authorization.rfind("Signature=") + 10);
        EXPECT_EQ(signature.size(), 64u);
        EXPECT_EQ(response.secondSecretNeedle, signature);
        EXPECT_EQ(wire.find("wJalrXUtnFEMI"), std::string::npos);
        settle();
    }
}

TEST_F(URLSessionFixedTransportTest, ConcurrentSendsShareNothing) {
    auto sender = transport();
    std::vector<std::thread> threads;
    std::vector<int> statuses(12, 0);
    for (std::size_t thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&, thread] {
            for (std::size_t round = 0; round < 3; ++round) {
                statuses[thread * 3 + round] = sender.send(listModels()).status;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(statuses, std::vector<int>(12, 200));
    EXPECT_EQ(server_.connectionCount(), 12u);
}

TEST(URLSessionFixedTransportConfiguration, OnlyTheProductionConfigurationRunsInAProductionBuild) {
    const auto production = settingsOf("production-signed");
    const auto development = settingsOf("development-signed");
    FixedTransportConfiguration redirected;
    redirected.connectionOverrides = {{openAIHost, "127.0.0.1", 8443}};
    FixedTransportConfiguration trusting;
    trusting.certificateAuthorityFile = "/tmp/authority.pem";
    FixedTransportConfiguration hurried;
    hurried.requestTimeout = std::chrono::milliseconds(500);
    hurried.resourceTimeout = std::chrono::milliseconds(500);
    for (const auto& configuration : {redirected, trusting, hurried}) {
        auto result = caught([&] { URLSessionFixedTransport sender(configuration, production); });
        ASSERT_TRUE(result.error);
        EXPECT_EQ(*result.error,
                  QuorvaneError::unsupported(FixedTransportConfiguration::productionRefusal));
        EXPECT_NO_THROW(URLSessionFixedTransport(configuration, development));
    }
    EXPECT_NO_THROW(
        URLSessionFixedTransport(FixedTransportConfiguration::production(), production));
    EXPECT_TRUE(URLSessionFixedTransport().configuration().isProduction());
    // Settings that name no channel are read as a production build's.
    auto result =
        caught([&] { URLSessionFixedTransport(redirected, platform::BundleSettings::empty()); });
    EXPECT_TRUE(result.error);
}

TEST(URLSessionFixedTransportConfiguration, AConfigurationThatCannotBeHonouredIsRefused) {
    auto with = [](auto change) {
        FixedTransportConfiguration configuration;
        change(configuration);
        return configuration;
    };
    using C = FixedTransportConfiguration;
    const std::vector<std::pair<const char*, C>> rows = {
        {"zero time-out", with([](C& c) { c.requestTimeout = std::chrono::milliseconds(0); })},
        {"resource shorter than request",
         with([](C& c) { c.resourceTimeout = std::chrono::milliseconds(10000); })},
        {"port 0", with([](C& c) {
             c.connectionOverrides = {{openAIHost, "127.0.0.1", 0}};
         })},
        {"host with a colon", with([](C& c) {
             c.connectionOverrides = {{"api.openai.com:443", "127.0.0.1", 1}};
         })},
        {"address that is a name", with([](C& c) {
             c.connectionOverrides = {{openAIHost, "example.com", 1}};
         })},
        {"one host twice", with([](C& c) {
             c.connectionOverrides = {{openAIHost, "127.0.0.1", 1}, {openAIHost, "::1", 2}};
         })},
        {"empty authority path", with([](C& c) { c.certificateAuthorityFile = ""; })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        auto result =
            caught([&] { URLSessionFixedTransport(row.second, settingsOf("development-signed")); });
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind(), Kind::invalidInput);
    }
}

// A build under test reaches a local server through its settings; the value is honoured
// whole or not at all, and never by a production build.
TEST(URLSessionFixedTransportConfiguration, ADevelopmentBuildsSettingMovesTheConnectionOnly) {
    const nlohmann::json good = {{"connectionOverrides",
                                  {{{"host", openAIHost}, {"address", "127.0.0.1"}, {"port", 8443}},
                                   {{"host", cloudflareHost}, {"address", "::1"}, {"port", 9443}}}},
                                 {"certificateAuthorityFile", "/tmp/ca.pem"}};
    auto settings = [](const std::string& channel, const nlohmann::json& value) {
        nlohmann::json object = {{"QuorvaneBuildChannel", channel}};
        if (!value.is_null()) {
            object[std::string(FixedTransportConfiguration::settingKey)] = value;
        }
        return platform::BundleSettings::fromJSON(object);
    };

    const auto honoured =
        FixedTransportConfiguration::fromSettings(settings("development-signed", good));
    ASSERT_EQ(honoured.connectionOverrides.size(), 2u);
    EXPECT_EQ(honoured.connectionOverrides[0].host, openAIHost);
    EXPECT_EQ(honoured.connectionOverrides[0].address, "127.0.0.1");
    EXPECT_EQ(honoured.connectionOverrides[0].port, 8443);
    EXPECT_EQ(honoured.connectionOverrides[1].address, "::1");
    EXPECT_EQ(honoured.certificateAuthorityFile, std::filesystem::path("/tmp/ca.pem"));
    EXPECT_EQ(honoured.requestTimeout, platform::HTTPSConnection::defaultRequestTimeout);

    auto entry = [](nlohmann::json changes) {
        nlohmann::json one = {{"host", "api.openai.com"}, {"address", "127.0.0.1"}, {"port", 1}};
        one.update(changes);
        return nlohmann::json{{"connectionOverrides", {one}}};
    };
    const std::vector<std::pair<const char*, nlohmann::json>> refused = {
        {"absent", nullptr},
        {"not an object", "127.0.0.1:8443"},
        {"port 0", entry({{"port", 0}})},
        {"port too large", entry({{"port", 65536}})},
        {"port as text", entry({{"port", "8443"}})},
        {"host with a port", entry({{"host", "api.openai.com:443"}})},
        {"address that is a name", entry({{"address", "example.com"}})},
        {"no address",
         nlohmann::json{{"connectionOverrides", {{{"host", openAIHost}, {"port", 1}}}}}},
        {"empty authority path", nlohmann::json{{"certificateAuthorityFile", ""}}},
    };
    for (const auto& [name, value] : refused) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(FixedTransportConfiguration::fromSettings(settings("development-signed", value))
                        .isProduction());
    }
    EXPECT_TRUE(FixedTransportConfiguration::fromSettings(settings("production-signed", good))
                    .isProduction());
    EXPECT_TRUE(FixedTransportConfiguration::fromSettings(
                    platform::BundleSettings::fromJSON(
                        {{std::string(FixedTransportConfiguration::settingKey), good}}))
                    .isProduction())
        << "settings that name no channel are a production build's";
}

TEST(URLSessionFixedTransportRoutes, WritesAreTheRoutesThatChangeSomething) {
    const std::vector<std::pair<ProviderRoute, bool>> rows = {
        {ProviderRoute::openAIListModels(), false},
        {ProviderRoute::cloudflareVerifyToken(), false},
        {ProviderRoute::cloudflareWorkerSecretList("a", "s"), false},
        {ProviderRoute::cloudflarePermissionGroups(), false},
        {ProviderRoute::cloudflareWorkerSecretPut("a", "s"), true},
        {ProviderRoute::cloudflareTokenCreate(), true},
        {ProviderRoute::cloudflareTokenRevoke("t"), true},
        {ProviderRoute::table(TableRoute::awsGetCallerIdentity), false},
        {ProviderRoute::tenantTable(TableRoute::azureOrganization, "t"), false},
        {ProviderRoute::mutation(MutationRoute::vercelProjects(), HTTPMethod::get), false},
        {ProviderRoute::mutation(MutationRoute::vercelProjects(), HTTPMethod::post), true},
        {ProviderRoute::mutation(MutationRoute::vercelProjects(), HTTPMethod::patch), true},
        {ProviderRoute::mutation(MutationRoute::vercelProjects(), HTTPMethod::delete_), true},
    };
    for (const auto& [route, write] : rows) {
        EXPECT_EQ(URLSessionFixedTransport::isWrite(route), write) << route.number();
    }
}

}  // namespace url_session_fixed_transport_tests
}  // namespace quorvane
