#pragma once

#include <string_view>

#include "QuorvanePlatform/HTTPClient.hpp"

namespace quorvane {

namespace platform {
class BundleSettings;
}

// Where the provider transport connects and whom it trusts. The production value
// connects to the host a request's URL names, trusts the system's certificate
// authorities and waits the fixed times below. Every other value exists for tests
// and development builds: it may send the connection for a provider host to a local
// server and trust a certificate authority the test made, while the request itself
// (URL, Host header, the name the certificate must carry) stays exactly the approved
// one. A production build refuses any value but the production one.
struct FixedTransportConfiguration : platform::HTTPSConnection {
    static FixedTransportConfiguration production() { return {}; }
    bool isProduction() const;

    // The bundle setting of a development build's provider connection: {"connectionOverrides":
    // [{"host", "address", "port"}...], "certificateAuthorityFile": path}. It lets a build
    // under test reach a local server for the providers' hosts, the way the tests' own
    // transports do.
    static constexpr std::string_view settingKey = "QuorvaneProviderConnection";
    // The value `settings` declare under settingKey. The production value for a production
    // build whatever it declares, for settings without the key, and for a value that is
    // not well formed or that validate() refuses: a setting is honoured whole or not at all.
    static FixedTransportConfiguration fromSettings(const platform::BundleSettings& settings);

    // Throws QuorvaneError.invalidInput when a field cannot be honoured: a time-out
    // that is not positive or a resource time-out shorter than the request time-out,
    // an override whose host is not a DNS name, whose address is not a plain IPv4 or
    // IPv6 address or "localhost", or whose port is 0, two overrides of one host, or
    // an empty certificate authority path.
    void validate() const;

    // validate(), and then, when the settings are those of a production build and
    // this is not the production value, throws QuorvaneError.unsupported with
    // productionRefusal.
    void requireHonouredBy(const platform::BundleSettings& settings) const;

    static constexpr const char* productionRefusal =
        "Provider connection overrides, test certificate authorities and shortened "
        "time-outs are not available in a production build.";

    friend bool operator==(const FixedTransportConfiguration&,
                           const FixedTransportConfiguration&) = default;
};

}  // namespace quorvane
