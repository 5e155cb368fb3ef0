#pragma once

// The wire tests' common ground: the production transport over the shared route table, the
// connection of every adapter host sent to a local TLS server that answers for the real
// host names, and the check that one stored-token verification makes exactly one request.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/HTTPClient.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"
#include "QuorvaneProvidersTests/adapters/AdapterFixtureRunner.hpp"
#include "QuorvaneProvidersTests/transport/RequestHead.hpp"
#include "Support/TLSTestServer.hpp"

namespace quorvane::adaptertest {

class AdapterWire {
  public:
    AdapterWire()
        : server_(authority_, hosts()),
          clock_(*platform::parseISO8601("2026-09-10T12:00:00Z")),
          settings_(platform::BundleSettings::fromJSON(
              {{"QuorvaneBuildChannel", "development-signed"}})) {
        for (const std::string& host : hosts()) {
            configuration_.connectionOverrides.push_back({host, "127.0.0.1", server_.port()});
        }
        configuration_.certificateAuthorityFile = authority_.certificateFile();
        configuration_.requestTimeout = std::chrono::milliseconds(2000);
        configuration_.resourceTimeout = std::chrono::milliseconds(3000);
        adapters_.emplace(std::make_shared<URLSessionFixedTransport>(
                              configuration_, settings_, clock_, ProviderRouteTable::shared()),
                          std::make_shared<TokenExchangeCache>(), ProviderRouteTable::shared(),
                          clock_);
    }

    static std::vector<std::string> hosts() {
        const auto& all = ProviderRouteTable::shared().hosts();
        return {all.begin(), all.end()};
    }

    void reply(const std::string& body) {
        server_.enqueue(
            testing::ScriptedReply::http(200, {{"Content-Type", "application/json"}}, body));
    }
    // The same with one more reply header.
    void reply(const std::string& body, const std::string& header, const std::string& value) {
        server_.enqueue(testing::ScriptedReply::http(
            200, {{"Content-Type", "application/json"}, {header, value}}, body));
    }

    ConnectionVerification verify(Provider provider, const VaultSecret& credential,
                                  std::optional<std::string> region = std::nullopt,
                                  std::optional<std::string> tenant = std::nullopt) {
        return adapters_->verify(fixtureConnection(provider, std::move(region), std::move(tenant)),
                                 fixtureItem(provider), credential);
    }

    ActionResult execute(Operation operation, const VaultSecret& credential) {
        ProviderConnectionContext context;
        context.connectionID = *UUID::parse("00000000-0000-4000-8000-0000000000c1");
        context.approvedActionID = *UUID::parse("00000000-0000-4000-8000-0000000000e1");
        return adapters_->execute(operation, context, credential);
    }

    // Every later connection is answered by `handler` instead of the replies above.
    void answer(testing::TLSTestServer::Handler handler) { server_.setHandler(std::move(handler)); }
    // A GET of `url` over the same connections with no header line at all, as a client
    // that is not this program's transport would send it.
    platform::HTTPSOutcome bareGet(const std::string& url) const {
        platform::HTTPSRequest request;
        request.method = "GET";
        request.url = url;
        return platform::HTTPSExchange::perform(request, configuration_,
                                                URLSessionFixedTransport::maxBodyBytes);
    }

    std::vector<std::string> requests() const { return server_.requests(); }
    void settle() { ASSERT_TRUE(server_.waitForFinishedConnections(server_.connectionCount())); }
    platform::Date now() const { return clock_.now(); }

  private:
    testing::TestCertificateAuthority authority_;
    testing::TLSTestServer server_;
    platform::ManualClock clock_;
    platform::BundleSettings settings_;
    FixedTransportConfiguration configuration_;
    std::optional<QuorvaneProviderAdapters> adapters_;
};

// A GET as the server receives it: request line, host, the product's agent, the given
// header lines, blank line.
inline std::string get(const std::string& path, const std::string& host,
                       const std::string& headers) {
    return testing::requestHead("GET", path, host) + headers + "\r\n";
}
// The same for a route that names its own agent among `headers`: that one alone is sent.
inline std::string getWithOwnAgent(const std::string& path, const std::string& host,
                                   const std::string& headers) {
    return testing::requestStart("GET", path, host) + headers + "\r\n";
}

// One stored-token verification and the one request it must make.
struct TokenRow {
    Provider provider;
    std::string token;
    std::optional<std::string> region;
    std::string reply;
    std::string wire;
    std::optional<std::string> principal;
    // Compared only where the rows are checked with their labels.
    std::optional<std::string> label = std::nullopt;
};

enum class PrincipalLabels { unchecked, checked };

inline void expectWire(const std::vector<TokenRow>& rows,
                       PrincipalLabels labels = PrincipalLabels::unchecked) {
    AdapterWire wire;
    for (const TokenRow& row : rows) {
        SCOPED_TRACE(row.provider.rawValue() + (row.region ? " " + *row.region : ""));
        const std::size_t before = wire.requests().size();
        wire.reply(row.reply);
        const ConnectionVerification verification =
            wire.verify(row.provider, secret(row.token), row.region);
        EXPECT_EQ(verification.principalID, row.principal);
        if (labels == PrincipalLabels::checked) {
            EXPECT_EQ(verification.principalLabel, row.label);
        }
        const auto requests = wire.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back(), row.wire);
        wire.settle();
    }
}

}  // namespace quorvane::adaptertest
