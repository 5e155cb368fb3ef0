#pragma once

#include <cstddef>
#include <string_view>

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"
#include "QuorvaneProviders/http/ProviderRoute.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"
#include "QuorvaneProviders/transport/FixedTransportConfiguration.hpp"
#include "QuorvaneProviders/transport/FixedTransportError.hpp"

namespace quorvane {

namespace platform {
class BundleSettings;
}

// The production provider transport: the only component that puts provider requests on
// the network. A request goes out only when it derives its approved template and matches
// it exactly (ApprovedRequest); everything on the wire besides the URL and the body
// comes from that template: the method, the product's User-Agent (unless the route names
// its own), the static headers, the content type and the one credential header or the
// SigV4 signature, set in that order, a later header replacing an earlier one of the
// same name. Each send is one exchange on a fresh
// connection that shares nothing with any other (platform::HTTPSExchange): no redirect is
// followed, the reply is capped at 524,288 bytes while it arrives, and the exchange ends
// after 15 seconds without progress or 20 seconds in all. Every HTTP reply is returned,
// whatever its status.
//
// Failures are FixedTransportError (a QuorvaneError):
// - "Provider request does not match an approved operation template." (transport) for
//   no template, a template not matched, the template's secret missing, a placement
//   nowhere or under an empty name, or a signing scheme or scope missing or not SigV4;
//   nothing is sent.
// - "Provider redirects are not allowed.", "Provider did not return HTTP.",
//   "Provider response exceeded the 512 KiB limit." and "Provider transport failed: "
//   with the cause (transport), for a read; a refused certificate is always the last.
// - upstreamUnavailable when the provider was not reached (no name, no connection, a
//   time-out while connecting) and when a read timed out or lost its connection.
// - resultUnknown for every failure of a write after the request may have left.
// Errors of the credential's header-value operations and of the signer pass through
// unchanged, before anything is sent. Nothing is retried.
//
// Holds no state between sends and may send from many threads at once.
class URLSessionFixedTransport final : public FixedHTTPTransport {
  public:
    static constexpr std::size_t maxBodyBytes = 524288;

    static constexpr std::string_view mismatchMessage = ApprovedRequest::mismatchMessage;
    static constexpr std::string_view redirectMessage = "Provider redirects are not allowed.";
    static constexpr std::string_view notHTTPMessage = "Provider did not return HTTP.";
    static constexpr std::string_view tooLargeMessage =
        "Provider response exceeded the 512 KiB limit.";
    static constexpr std::string_view failedPrefix = "Provider transport failed: ";

    // The production transport.
    URLSessionFixedTransport();
    // A transport with a test or development configuration. A production build (by the
    // program's bundle settings) refuses anything but the production configuration with
    // FixedTransportConfiguration::productionRefusal, as does an invalid one.
    explicit URLSessionFixedTransport(FixedTransportConfiguration configuration);
    // The same, judged by `settings`, signing with the time of `clock` and deriving
    // table-route templates from `table` (both must outlive the transport).
    URLSessionFixedTransport(FixedTransportConfiguration configuration,
                             const platform::BundleSettings& settings,
                             const platform::Clock& clock = platform::SystemClock::shared(),
                             const ProviderRouteTable& table = ProviderRouteTable::shared());

    FixedHTTPResponse send(const FixedHTTPRequest& request) override;

    // Whether the route changes something at the provider: the Worker secret put, token
    // creation and revocation, and every write route used with another method than GET.
    // Reads (the other hard-wired routes, table routes, GET on a write route) can be
    // repeated without effect.
    static bool isWrite(const ProviderRoute& route) noexcept;

    const FixedTransportConfiguration& configuration() const noexcept { return configuration_; }

  private:
    FixedTransportConfiguration configuration_;
    const platform::Clock* clock_;
    const ProviderRouteTable* table_;
};

}  // namespace quorvane
