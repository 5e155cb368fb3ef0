#include "QuorvaneProviders/transport/FixedTransportConfiguration.hpp"

#include <arpa/inet.h>

#include <set>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane {

namespace {

// Letters, digits and hyphens in dot-separated labels of 1 to 63 characters, 253 at
// most in all: the only host texts that can reach the connection override list, which
// curl reads as "host:port:address:port".
bool isDNSName(std::string_view host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    std::size_t label = 0;
    for (std::size_t index = 0; index <= host.size(); ++index) {
        if (index == host.size() || host[index] == '.') {
            if (label == 0 || label > 63) {
                return false;
            }
            label = 0;
            continue;
        }
        const char c = host[index];
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) {
            return false;
        }
        ++label;
    }
    return true;
}

bool isAddress(const std::string& address) {
    if (address == "localhost") {
        return true;
    }
    unsigned char scratch[16];
    return ::inet_pton(AF_INET, address.c_str(), scratch) == 1 ||
           ::inet_pton(AF_INET6, address.c_str(), scratch) == 1;
}

}  // namespace

bool FixedTransportConfiguration::isProduction() const {
    return *this == production();
}

void FixedTransportConfiguration::validate() const {
    if (requestTimeout.count() <= 0 || resourceTimeout.count() <= 0) {
        throw QuorvaneError::invalidInput("Provider transport time-outs must be positive.");
    }
    if (resourceTimeout < requestTimeout) {
        throw QuorvaneError::invalidInput(
            "The provider transport's resource time-out cannot be shorter than its request "
            "time-out.");
    }
    std::set<std::string> hosts;
    for (const auto& entry : connectionOverrides) {
        if (!isDNSName(entry.host) || !isAddress(entry.address) || entry.port == 0) {
            throw QuorvaneError::invalidInput(
                "A provider connection override needs a host name, an IP address and a port.");
        }
        if (!hosts.insert(entry.host).second) {
            throw QuorvaneError::invalidInput(
                "A provider host can have only one connection override.");
        }
    }
    if (certificateAuthorityFile && certificateAuthorityFile->empty()) {
        throw QuorvaneError::invalidInput(
            "The provider transport's certificate authority file needs a path.");
    }
}

void FixedTransportConfiguration::requireHonouredBy(
    const platform::BundleSettings& settings) const {
    validate();
    if (settings.isProductionChannel() && !isProduction()) {
        throw QuorvaneError::unsupported(productionRefusal);
    }
}

}  // namespace quorvane
