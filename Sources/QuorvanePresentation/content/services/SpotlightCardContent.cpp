/*
 * Builds the spotlight card's words and pill from a catalog row and the owner's connections to it.
 * Both public overloads reduce their arguments to a list of connection pointers and an agent-use
 * lookup, then hand them to one shared function, so the wording is the same either way.
 * ProviderStanding sums the connections up, and its absence selects the unconnected card.
 */
#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"

namespace quorvane {

namespace spotlight_card_content {

SpotlightCardContent card(const CatalogProvider& provider,
                          const std::vector<const Connection*>& connections,
                          const ProviderStanding::AgentUseOf& agentUse) {
    SpotlightCardContent content;
    content.title = provider.name;
    content.shortName = provider.shortName;
    content.description = provider.valueLine ? *provider.valueLine : provider.serviceType;
    content.accessibleName = "Provider spotlight: " + provider.name + ". " + content.description;
    content.availability = provider.availability;
    const std::optional<ProviderStanding> standing = ProviderStanding::of(connections, agentUse);
    // Without a standing the card offers to connect and returns early, leaving pillHelp empty.
    // Everything below may therefore read the standing.
    if (!standing) {
        content.primaryTitle = "Connect";
        content.primaryHint = "Opens the " + provider.name + " connection form";
        content.pillText = "Not connected";
        content.pillTone = SpotlightPillTone::muted;
        return content;
    }
    content.primaryTitle = "Manage";
    content.primaryHint = "Opens the saved " + provider.name + " connection";
    // The pill has room for a state, not for a count: the worst of them, and its help says
    // how many.
    content.pillText = standing->worst;
    // Each tone has its counterpart in the pill's own enum. Muted is not among them, as it is kept
    // for the card without a connection.
    switch (standing->tone) {
        case ProviderStanding::Tone::success:
            content.pillTone = SpotlightPillTone::success;
            break;
        case ProviderStanding::Tone::warning:
            content.pillTone = SpotlightPillTone::warning;
            break;
        case ProviderStanding::Tone::danger:
            content.pillTone = SpotlightPillTone::danger;
            break;
    }
    content.pillHelp = standing->help;
    return content;
}

}  // namespace spotlight_card_content

SpotlightCardContent spotlightCardContent(const CatalogProvider& provider,
                                          const std::vector<Connection>& connections,
                                          const ProviderStanding::AgentUseOf& agentUse) {
    // The pointers refer to elements of the caller's vector, which outlives this call.
    return spotlight_card_content::card(provider, spotlightConnections(connections, provider),
                                        agentUse);
}

SpotlightCardContent spotlightCardContent(const CatalogProvider& provider,
                                          const Connection* connection,
                                          const ConnectionAgentUse* use) {
    // A null connection leaves the list empty rather than adding a null entry, as the shared
    // function expects pointers to real connections.
    std::vector<const Connection*> connections;
    if (connection != nullptr) {
        connections.push_back(connection);
    }
    ProviderStanding::AgentUseOf agentUse;
    if (use != nullptr) {
        // The lookup gives the same answer for whichever connection it is asked about, which is
        // right because the list holds at most one. It keeps the pointer, not a copy, so the use
        // has to live until the card is built.
        agentUse = [use](const Connection&) { return *use; };
    }
    return spotlight_card_content::card(provider, connections, agentUse);
}

// The result borrows from the connections passed in: it must not outlive that vector or be used
// after the vector has changed. No match gives an empty list.
std::vector<const Connection*> spotlightConnections(const std::vector<Connection>& connections,
                                                    const CatalogProvider& provider) {
    std::vector<const Connection*> found;
    for (const Connection& connection : connections) {
        if (connection.provider.rawValue() == provider.id) {
            found.push_back(&connection);
        }
    }
    return found;
}

}  // namespace quorvane
