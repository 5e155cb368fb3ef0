#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"

#include "QuorvanePresentation/copy/ConnectionCopy.hpp"

namespace quorvane {

SpotlightCardContent spotlightCardContent(const CatalogProvider& provider,
                                          const Connection* connection,
                                          const ConnectionAgentUse* use) {
    SpotlightCardContent content;
    content.title = provider.name;
    content.shortName = provider.shortName;
    content.description = provider.valueLine ? *provider.valueLine : provider.serviceType;
    content.accessibleName = "Provider spotlight: " + provider.name + ". " + content.description;
    content.availability = provider.availability;
    if (connection == nullptr) {
        content.primaryTitle = "Connect";
        content.primaryHint = "Opens the " + provider.name + " connection form";
        content.pillText = "Not connected";
        content.pillTone = SpotlightPillTone::muted;
        return content;
    }
    content.primaryTitle = "Manage";
    content.primaryHint = "Opens the saved " + provider.name + " connection";
    switch (connection->state) {
        case ConnectionState::verified:
            content.pillText = "Connected";
            content.pillTone = SpotlightPillTone::success;
            break;
        case ConnectionState::failed:
            content.pillText = "Needs attention";
            content.pillTone = SpotlightPillTone::danger;
            break;
        case ConnectionState::unverified:
            content.pillText = "Unverified";
            content.pillTone = SpotlightPillTone::warning;
            break;
    }
    content.pillHelp = ConnectionCopy::verification(*connection);
    if (connection->state == ConnectionState::verified && use != nullptr &&
        use->needsAttention()) {
        content.pillText = "Needs attention";
        content.pillTone = SpotlightPillTone::warning;
        content.pillHelp = use->state();
    }
    return content;
}

const Connection* spotlightConnection(const std::vector<Connection>& connections,
                                      const CatalogProvider& provider) {
    for (const Connection& connection : connections) {
        if (connection.provider.rawValue() == provider.id) {
            return &connection;
        }
    }
    return nullptr;
}

}  // namespace quorvane
