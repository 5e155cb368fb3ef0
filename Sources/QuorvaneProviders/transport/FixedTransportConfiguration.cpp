/*
 * Decides which connection settings a provider transport may use. fromSettings turns a bundle's
 * declared value into a configuration and falls back to production() when any part of it is
 * unacceptable, while requireHonouredBy judges a finished configuration and throws instead. Both
 * run validate(), so the same field rules hold on either path.
 */
#include "QuorvaneProviders/transport/FixedTransportConfiguration.hpp"

#include <cstdint>
#include <exception>
#include <set>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"

namespace quorvane {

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
        // insert reports false for a host already in the set, so a repeated host is refused even
        // when both entries name the same address and port.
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

FixedTransportConfiguration FixedTransportConfiguration::fromSettings(
    const platform::BundleSettings& settings) {
    const auto value = settings.infoValue(settingKey);
    if (settings.isProductionChannel() || !value || !value->is_object()) {
        return production();
    }
    FixedTransportConfiguration configuration;
    try {
        // A missing key yields the empty array, so a setting with only an authority file is
        // accepted. A missing or mistyped field inside an entry throws, and the catch below turns
        // that into production().
        for (const auto& entry : value->value("connectionOverrides", nlohmann::json::array())) {
            const auto port = entry.at("port").get<std::int64_t>();
            // The range is tested on the 64-bit number because the cast below would wrap: 65979
            // would become 443 and pass validate(), which refuses only 0.
            if (port <= 0 || port > 65535) {
                return production();
            }
            configuration.connectionOverrides.push_back({entry.at("host").get<std::string>(),
                                                         entry.at("address").get<std::string>(),
                                                         static_cast<std::uint16_t>(port)});
        }
        if (const auto file = value->find("certificateAuthorityFile"); file != value->end()) {
            configuration.certificateAuthorityFile = file->get<std::string>();
        }
        configuration.validate();
    } catch (const std::exception&) {
        return production();
    }
    return configuration;
}

void FixedTransportConfiguration::requireHonouredBy(
    const platform::BundleSettings& settings) const {
    // Runs first, so a malformed configuration is reported as invalidInput in a production build
    // too, not as unsupported.
    validate();
    if (settings.isProductionChannel() && !isProduction()) {
        throw QuorvaneError::unsupported(productionRefusal);
    }
}

}  // namespace quorvane
