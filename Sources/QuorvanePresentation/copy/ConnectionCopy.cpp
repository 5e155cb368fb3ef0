/*
 * Picks the display sentence for a provider, a connection or a capability. Provider texts come
 * from the catalog row found by the provider's raw value, with a fixed fallback; the other two
 * switch on a state, and one case of each leaves the switch for the code below it.
 */
#include "QuorvanePresentation/copy/ConnectionCopy.hpp"

#include <optional>

namespace quorvane {

std::string ConnectionCopy::minimumAccess(Provider provider, const ServiceCatalog& catalog) {
    const std::optional<CatalogProvider> row = catalog.provider(provider.rawValue());
    // Both the row and its permission may be absent, so each is tested before it is read.
    if (row && row->minimumPermission) {
        return *row->minimumPermission;
    }
    return std::string(minimumAccessFallback);
}

std::string ConnectionCopy::help(Provider provider, const ServiceCatalog& catalog) {
    const std::optional<CatalogProvider> row = catalog.provider(provider.rawValue());
    if (row) {
        return row->summary;
    }
    return std::string(helpFallback);
}

std::string ConnectionCopy::verification(const Connection& connection) {
    switch (connection.state) {
        case ConnectionState::unverified:
            return "Verification required";
        case ConnectionState::failed:
            return "Verification failed";
        case ConnectionState::verified:
            break;
    }
    // Only a verified connection gets here. The evidence and its label are separately optional; if
    // either is missing, the line says the principal is unknown.
    if (connection.verification && connection.verification->principalLabel) {
        return "Verified provider evidence: " + *connection.verification->principalLabel;
    }
    return "Verified capability \u00b7 provider principal unknown";
}

std::string CapabilityCopy::detail(const CatalogCapability& capability) {
    switch (capability.status) {
        case CapabilityStatus::available:
            if (capability.label) {
                return *capability.label + " is included in the shipped operations.";
            }
            return "Included in the operations Quorvane ships for this service.";
        case CapabilityStatus::guided:
            return "Quorvane can guide you through it. It does not perform it for you.";
        case CapabilityStatus::external:
            return "The provider owns this. Quorvane only links out to it.";
        // Planned takes the closing sentence, which also answers for a value outside the
        // enumerators.
        case CapabilityStatus::planned:
            break;
    }
    return "Researched, not built. Quorvane cannot do this yet.";
}

}  // namespace quorvane
