/*
 * Runs HTTPSExchange::perform against a local TLS server and checks both the outcome and the exact
 * bytes that the server recorded. The fixture maps api.openai.com to the server's loopback port
 * and names the test authority's certificate file, so requests keep an ordinary URL and a real
 * certificate check. A test adjusts the request from get(), queues a scripted reply first if it
 * needs one, then calls perform(). The outcome holds a reply or a failure, and says whether
 * request bytes may have left or the exchange was cancelled. Connection and request counts prove
 * what did not happen.
 */
#include "QuorvanePlatform/HTTPClient.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/TLSTestServer.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::platform {
namespace http_client_tests {

using testing::ScriptedReply;
using testing::TestCertificateAuthority;
using testing::TLSTestServer;

// The body limit in bytes given to each exchange; ABodyPastTheLimitIsCutThereWhenTheRequestAsks
// sizes its replies from it to go over.
constexpr std::size_t limit = 524288;
const std::string host = "api.openai.com";

class HTTPSExchangeTest : public ::testing::Test {
  protected:
    HTTPSExchangeTest() : server_(authority_, {host}) {
        // Only the connection's target changes: the URL, the Host line and the name checked in the
        // certificate stay api.openai.com.
        configuration_.connectionOverrides = {{host, "127.0.0.1", server_.port()}};
        configuration_.certificateAuthorityFile = authority_.certificateFile();
    }

    HTTPSRequest get(std::string path = "/v1/models") {
        HTTPSRequest request;
        request.method = "GET";
        request.url = "https://" + host + path;
        return request;
    }

    HTTPSOutcome perform(const HTTPSRequest& request) {
        return HTTPSExchange::perform(request, configuration_, limit);
    }

    // Declaration order matters: server_ is constructed from authority_, and is destroyed before
    // it.
    TestCertificateAuthority authority_;
    TLSTestServer server_;
    HTTPSConnection configuration_;
};

TEST_F(HTTPSExchangeTest, GetCarriesOnlyItsOwnHeaderLines) {
    auto request = get();
    ASSERT_TRUE(request.headers.set("Authorization", "Bearer sk-test"));
    // An empty value is still sent, as a bare "X-Empty:" line, rather than dropping the header.
    ASSERT_TRUE(request.headers.set("X-Empty", ""));
    auto outcome = perform(request);
    ASSERT_TRUE(outcome.reply) << outcome.description;
    // No reply was queued, so this is the server's default one: status 200 with the body "{}".
    EXPECT_EQ(outcome.reply->status, 200);
    EXPECT_EQ(toString(outcome.reply->body), "{}");
    ASSERT_EQ(server_.requests().size(), 1u);
    // Comparing the whole request means that an extra line such as User-Agent or Accept would fail
    // the test.
    EXPECT_EQ(server_.requests()[0],
              "GET /v1/models HTTP/1.1\r\n"
              "Host: api.openai.com\r\n"
              "Authorization: Bearer sk-test\r\n"
              "X-Empty:\r\n"
              "\r\n");
}

TEST_F(HTTPSExchangeTest, BodiesGoWithTheirMethodAndNoDefaultContentType) {
    // An empty contentType means that the header is not set, so the POST row shows that none is
    // filled in.
    struct Row {
        std::string method;
        std::string body;
        std::string contentType;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"PUT", "{\"a\":1}", "application/json",
         "PUT /x HTTP/1.1\r\nHost: api.openai.com\r\nContent-Type: application/json\r\n"
         "Content-Length: 7\r\n\r\n{\"a\":1}"},
        {"POST", "a=b", "",
         "POST /x HTTP/1.1\r\nHost: api.openai.com\r\nContent-Length: 3\r\n\r\na=b"},
        {"PATCH", "", "application/json",
         "PATCH /x HTTP/1.1\r\nHost: api.openai.com\r\nContent-Type: application/json\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"DELETE", "", "", "DELETE /x HTTP/1.1\r\nHost: api.openai.com\r\n\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        auto request = get("/x");
        request.method = row.method;
        // An unset body and an empty one differ on the wire: DELETE sends no Content-Length, while
        // PATCH with an empty body sends "Content-Length: 0".
        if (row.method != "DELETE") {
            request.body = asBytes(row.body);
        }
        if (!row.contentType.empty()) {
            ASSERT_TRUE(request.headers.set("Content-Type", row.contentType));
        }
        auto outcome = perform(request);
        ASSERT_TRUE(outcome.reply) << outcome.description;
        ASSERT_TRUE(server_.waitForRequests(1));
        EXPECT_EQ(server_.requests().back(), row.expected);
        server_.waitForFinishedConnections(server_.connectionCount());
    }
}

TEST_F(HTTPSExchangeTest, ALargeBodyIsSentWithoutWaitingForContinue) {
    // HTTP lets a client announce a body with "Expect: 100-continue" and hold it back until the
    // server agrees; a body this large must still go at once.
    const std::string body(300000, 'b');
    auto request = get("/x");
    request.method = "PUT";
    request.body = asBytes(body);
    auto outcome = perform(request);
    ASSERT_TRUE(outcome.reply) << outcome.description;
    const auto recorded = server_.requests().at(0);
    EXPECT_EQ(recorded.find("Expect"), std::string::npos);
    EXPECT_TRUE(recorded.ends_with("\r\n\r\n" + body));
}

TEST_F(HTTPSExchangeTest, HeaderLinesRefuseWhatCouldSplitTheHead) {
    HTTPSRequestHeaders headers;
    // The CR LF would end the line, and the rest would be read as a header of its own.
    EXPECT_FALSE(headers.set("X-A", "one\r\nX-Injected: 1"));
    // The explicit length 7 keeps the NUL and "two"; a plain literal would stop at "one", which is
    // a valid value.
    EXPECT_FALSE(headers.set("X-A", std::string("one\0two", 7)));
    EXPECT_FALSE(headers.set("X A", "one"));
    EXPECT_FALSE(headers.set("", "one"));
    // A refused set() leaves no entry behind.
    EXPECT_TRUE(headers.entries().empty());
    ASSERT_TRUE(headers.set("authorization", "first"));
    // Names match without regard to case, and the later call replaces the spelling as well as the
    // value.
    ASSERT_TRUE(headers.set("Authorization", "second"));
    ASSERT_EQ(headers.entries().size(), 1u);
    EXPECT_EQ(headers.entries()[0].name, "Authorization");
    EXPECT_EQ(toString(headers.entries()[0].value.view()), "second");
}

TEST_F(HTTPSExchangeTest, ALaterHeaderOfTheSameNameReplacesTheEarlierOnTheWire) {
    auto request = get("/x");
    ASSERT_TRUE(request.headers.set("authorization", "Bearer static"));
    ASSERT_TRUE(request.headers.set("X-A", "1"));
    ASSERT_TRUE(request.headers.set("Authorization", "Bearer credential"));
    auto outcome = perform(request);
    ASSERT_TRUE(outcome.reply) << outcome.description;
    // The replacement keeps the first entry's place: Authorization goes out before X-A although it
    // was set last.
    EXPECT_EQ(server_.requests().at(0),
              "GET /x HTTP/1.1\r\nHost: api.openai.com\r\nAuthorization: Bearer credential\r\n"
              "X-A: 1\r\n\r\n");
}

TEST_F(HTTPSExchangeTest, KeptReplyHeadersAreJoinedAndOthersDropped) {
    // The interim 103 head comes before the final reply; its "early" value must not show up among
    // the kept headers.
    server_.enqueue(ScriptedReply::raw(
        "HTTP/1.1 103 Early Hints\r\nOpenAI-Organization: early\r\n\r\n"
        "HTTP/1.1 404 Not Found\r\nopenai-organization: org-1\r\nOpenAI-Organization: org-2\r\n"
        "X-Secret: dropped\r\nContent-Length: 2\r\n\r\nno"));
    auto request = get();
    request.keptReplyHeaders = {"openai-organization"};
    auto outcome = perform(request);
    ASSERT_TRUE(outcome.reply) << outcome.description;
    // An error status is still a reply, not a failure of the exchange.
    EXPECT_EQ(outcome.reply->status, 404);
    // The two final lines differ in case, yet are joined in the order received, and the lookup
    // ignores case too.
    EXPECT_EQ(outcome.reply->header("OpenAI-Organization"), "org-1, org-2");
    EXPECT_EQ(outcome.reply->headers.size(), 1u);
}

TEST_F(HTTPSExchangeTest, EachExchangeOpensItsOwnConnection) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(perform(get()).reply);
    }
    // A connection kept open and reused would give 1 here instead of 3.
    EXPECT_EQ(server_.connectionCount(), 3u);
}

TEST_F(HTTPSExchangeTest, ProxyEnvironmentIsIgnored) {
    // A proxy that would refuse every connection: the exchange only works if it is
    // never used.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        ::setenv(name, "http://127.0.0.1:9", 1);
    }
    auto outcome = perform(get());
    // The environment belongs to the whole process, so the variables are cleared before later
    // tests could see them.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        ::unsetenv(name);
    }
    EXPECT_TRUE(outcome.reply) << outcome.description;
}

TEST_F(HTTPSExchangeTest, OnlyHTTPSIsSpoken) {
    auto request = get();
    request.url = "http://" + host + "/v1/models";
    auto outcome = perform(request);
    EXPECT_FALSE(outcome.reply);
    // The scheme is refused before any connection is made, so nothing can have left.
    EXPECT_FALSE(outcome.requestMayHaveLeft);
    EXPECT_EQ(server_.connectionCount(), 0u);
}

TEST_F(HTTPSExchangeTest, NothingLeavesBeforeTheSecureConnection) {
    // A closed port and a certificate without the host's name: in each case the outcome
    // says that no request byte left. (A name that does not resolve would need a DNS
    // query, which tests do not make.)
    struct Row {
        const char* name;
        std::string url;
        std::vector<HTTPSConnection::ConnectionOverride> overrides;
        HTTPSFailure failure;
    };
    // The first row expects no listener on port 1. The second does reach the test server, whose
    // certificate names only api.openai.com.
    const std::vector<Row> rows = {
        {"closed port",
         "https://" + host + "/",
         {{host, "127.0.0.1", 1}},
         HTTPSFailure::cannotConnect},
        {"name not in certificate",
         "https://api.cloudflare.com/",
         {{"api.cloudflare.com", "127.0.0.1", server_.port()}},
         HTTPSFailure::secureConnectionFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        configuration_.connectionOverrides = row.overrides;
        auto request = get();
        request.url = row.url;
        auto outcome = perform(request);
        EXPECT_FALSE(outcome.reply);
        EXPECT_EQ(outcome.failure, row.failure) << outcome.description;
        EXPECT_FALSE(outcome.requestMayHaveLeft);
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HTTPSExchangeTest, ACertificateAuthorityFileIsReadAgainWhenItChanges) {
    testing::TemporaryDirectory directory;
    const auto file = directory / "authorities.pem";
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next exchange finds the complete new text.
    auto write = [&](const std::string& pem) { std::ofstream(file, std::ios::binary) << pem; };
    configuration_.certificateAuthorityFile = file;
    TestCertificateAuthority stranger("Unrelated Authority");

    write(authority_.certificatePEM());
    EXPECT_TRUE(perform(get()).reply);
    // The path stays the same while the contents change, so authorities remembered by path alone
    // would wrongly accept the server here.
    write(stranger.certificatePEM());
    auto refused = perform(get());
    EXPECT_FALSE(refused.reply);
    EXPECT_EQ(refused.failure, HTTPSFailure::secureConnectionFailed);
    // Every certificate in the file counts: the matching one comes second.
    write(stranger.certificatePEM() + authority_.certificatePEM());
    EXPECT_TRUE(perform(get()).reply);
    std::filesystem::remove(file);
    // With the file gone the exchange fails; the authorities read earlier are not used in its
    // place.
    auto missing = perform(get());
    EXPECT_EQ(missing.failure, HTTPSFailure::secureConnectionFailed);
    EXPECT_FALSE(missing.requestMayHaveLeft);
}

TEST_F(HTTPSExchangeTest, WithoutAFileTheSystemsAuthoritiesAreTrusted) {
    // The test authority is not among the system's, so the system's store is loaded and
    // refuses the server's certificate.
    configuration_.certificateAuthorityFile.reset();
    auto outcome = perform(get());
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, HTTPSFailure::secureConnectionFailed);
    EXPECT_NE(outcome.description.find("certificate"), std::string::npos) << outcome.description;
    // The handshake does reach the server, so requests are checked here rather than connections.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HTTPSExchangeTest, ARedirectIsAFailureUnlessTheRequestTakesItAsTheReply) {
    server_.enqueue(ScriptedReply::http(302, {{"Location", "https://elsewhere.example/"}}, "gone"));
    auto refused = perform(get());
    EXPECT_FALSE(refused.reply);
    EXPECT_EQ(refused.failure, HTTPSFailure::redirected);

    // Each exchange takes one queued reply, so the same redirect is queued again.
    server_.enqueue(ScriptedReply::http(302, {{"Location", "https://elsewhere.example/"}}, "gone"));
    auto request = get();
    request.returnsRedirects = true;
    auto returned = perform(request);
    ASSERT_TRUE(returned.reply) << returned.description;
    EXPECT_EQ(returned.reply->status, 302);
    EXPECT_EQ(toString(returned.reply->body), "gone");
    // Never followed, either way.
    EXPECT_EQ(server_.connectionCount(), 2u);
}

TEST_F(HTTPSExchangeTest, ACancelledTokenEndsTheExchange) {
    CancellationToken token;
    token.cancel();
    auto request = get();
    request.cancellation = token;
    auto before = perform(request);
    EXPECT_TRUE(before.cancelled);
    EXPECT_FALSE(before.requestMayHaveLeft);
    EXPECT_EQ(server_.connectionCount(), 0u);

    // The server holds back its reply, leaving cancellation to end the exchange.
    server_.enqueue(ScriptedReply::stall());
    CancellationToken later;
    request.cancellation = later;
    // perform() blocks this thread, so another one cancels, and only once the request has arrived.
    // Cancelling later after it was assigned still reaches the request, so the two share one
    // state.
    std::thread canceller([&] {
        server_.waitForRequests(1);
        later.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    auto during = perform(request);
    // Joined before the checks, because the thread uses locals by reference and destroying a
    // joinable std::thread ends the process.
    canceller.join();
    EXPECT_TRUE(during.cancelled);
    EXPECT_FALSE(during.reply);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(HTTPSExchangeTest, ABodyPastTheLimitIsCutThereWhenTheRequestAsks) {
    // The first reply announces its size, 524298 bytes, 10 too many; the second is chunked and
    // runs to 1048576 bytes without announcing a length.
    for (const ScriptedReply& reply :
         {ScriptedReply::announced(503, limit + 10, limit + 10), ScriptedReply::streamed(200, limit * 2)}) {
        server_.enqueue(reply);
        EXPECT_EQ(perform(get()).failure, HTTPSFailure::responseTooLarge);
        server_.enqueue(reply);
        auto request = get();
        request.cutsBodyAtLimit = true;
        const auto outcome = perform(request);
        ASSERT_TRUE(outcome.reply);
        EXPECT_EQ(outcome.reply->status, reply.chunked ? 200 : 503);
        // Cutting keeps exactly limit bytes, along with the reply's own status.
        EXPECT_EQ(outcome.reply->body.size(), limit);
    }
    // A body within the limit is whole either way.
    server_.enqueue(ScriptedReply::http(200, {}, "{}"));
    auto request = get();
    request.cutsBodyAtLimit = true;
    EXPECT_EQ(perform(request).reply->body, platform::toBytes("{}"));
}

}  // namespace http_client_tests
}  // namespace quorvane::platform
