#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"
#include "Support/TLSTestServer.hpp"

// The provider write and read tests' common ground: the local TLS server answering for
// the Cloudflare, Vercel and GitHub API hosts through the production transport, the
// scopes and arguments of the resource operations, and a scripted transport for the
// outcomes no real server can produce.
namespace quorvane {

// Refusals read as their kind and sentence in a failed expectation.
inline void PrintTo(const QuorvaneError& error, std::ostream* out) {
    *out << "QuorvaneError(" << static_cast<int>(error.kind()) << ", \"" << error.what() << "\")";
}

}  // namespace quorvane

namespace quorvane::testing {

inline const std::string kZoneID = "023e105f4ecef8ad9ca31a8372d0c353";
inline const std::string kRecordID = "372e67954025e0ba6aaa6d586b9e0b59";
inline const std::string kAccountID = "01a7362d577a6c3019a474fd6f485823";
inline const std::string kProjectID = "prj_fixture1";
inline const std::string kRepository = "octo/hello-world";

inline VaultSecret secretOf(std::string_view text) {
    return VaultSecret(platform::asBytes(text));
}

inline ProviderResourceScope scopeOf(ProviderResourceScopeKind kind) {
    ProviderResourceScope scope;
    scope.kind = kind;
    scope.label = "Fixture";
    switch (kind) {
        case ProviderResourceScopeKind::cloudflareZone:
            scope.zoneID = kZoneID;
            break;
        case ProviderResourceScopeKind::cloudflareAccount:
            scope.accountID = kAccountID;
            break;
        case ProviderResourceScopeKind::cloudflareWorkerScript:
            scope.accountID = kAccountID;
            scope.scriptName = "edge-worker";
            break;
        case ProviderResourceScopeKind::vercelProject:
            scope.projectID = kProjectID;
            break;
        case ProviderResourceScopeKind::vercelAccount:
            break;
        case ProviderResourceScopeKind::githubRepository:
            scope.repository = kRepository;
            break;
    }
    return scope;
}

// Arguments as an agent sends them; a value-writing operation names its vault item.
inline ResourceMutationArguments argumentsOf(ResourceMutationArguments::Fields fields = {},
                                             std::optional<std::string> resourceID = std::nullopt,
                                             bool confirmDelete = false,
                                             bool namesSourceItem = false) {
    return ResourceMutationArguments(
        std::move(resourceID), std::move(fields), confirmDelete, std::nullopt,
        namesSourceItem ? std::optional<platform::UUID>(platform::UUID::random()) : std::nullopt);
}

// A transport that answers each send with the next scripted step, and counts the sends.
class ScriptedTransport final : public FixedHTTPTransport {
  public:
    using Step = std::function<FixedHTTPResponse(const FixedHTTPRequest&)>;

    explicit ScriptedTransport(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

    static Step reply(int status, std::string body) {
        return [status, body](const FixedHTTPRequest&) {
            return FixedHTTPResponse(status, platform::toBytes(body), std::nullopt, std::nullopt,
                                     std::nullopt);
        };
    }
    template <class Error>
    static Step raise(Error error) {
        return [error](const FixedHTTPRequest&) -> FixedHTTPResponse { throw error; };
    }

    FixedHTTPResponse send(const FixedHTTPRequest& request) override {
        ++sends_;
        if (steps_.empty()) {
            ADD_FAILURE() << "an unscripted send";
            throw std::logic_error("unscripted send");
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        return step(request);
    }

    std::size_t sends() const { return sends_; }

  private:
    std::deque<Step> steps_;
    std::size_t sends_ = 0;
};

// The production transport, its connections for the three API hosts sent to a local
// server that trusts a certificate authority made for the test.
class ProviderServerTest : public ::testing::Test {
  protected:
    ProviderServerTest()
        : server_(authority_, {"api.cloudflare.com", "api.vercel.com", "api.github.com"}),
          settings_(
              platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}})),
          transport_(configuration(), settings_) {}

    FixedTransportConfiguration configuration() const {
        FixedTransportConfiguration configuration;
        for (const auto& host : server_.hostNames()) {
            configuration.connectionOverrides.push_back({host, "127.0.0.1", server_.port()});
        }
        configuration.certificateAuthorityFile = authority_.certificateFile();
        configuration.requestTimeout = std::chrono::milliseconds(1000);
        configuration.resourceTimeout = std::chrono::milliseconds(1500);
        return configuration;
    }

    // The next connection's reply: `status` with a JSON body.
    void reply(int status, std::string body) {
        server_.enqueue(
            ScriptedReply::http(status, {{"Content-Type", "application/json"}}, std::move(body)));
    }

    // Waits until the server is done with every connection so far, so that the next
    // exchange meets the next scripted reply.
    void settle() { ASSERT_TRUE(server_.waitForFinishedConnections(server_.connectionCount())); }

    std::vector<std::string> requests() const { return server_.requests(); }

    // The request line of a recorded request, "POST /path HTTP/1.1".
    static std::string requestLine(const std::string& request) {
        return request.substr(0, request.find("\r\n"));
    }
    // The body of a recorded request: everything after the head.
    static std::string bodyOf(const std::string& request) {
        const auto end = request.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : request.substr(end + 4);
    }
    // Whether the head of a recorded request carries this exact header line.
    static bool hasHeader(const std::string& request, const std::string& line) {
        const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
        return head.find("\r\n" + line + "\r\n") != std::string::npos;
    }

    TestCertificateAuthority authority_;
    TLSTestServer server_;
    platform::BundleSettings settings_;
    URLSessionFixedTransport transport_;
};

}  // namespace quorvane::testing
