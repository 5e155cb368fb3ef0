#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"
#include "QuorvanePresentation/projections/ProviderStanding.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// What a spotlight card says about a featured provider and the owner's connection to it.
// The services page and the home page build the card from the same words; the card's
// widget lays these out on its gradient.
namespace quorvane {

// The colour family of the connection pill, which the card maps to its tokens.
enum class SpotlightPillTone { muted, success, danger, warning };

struct SpotlightCardContent {
    std::string title;
    std::string shortName;
    // The value line, or the service type when the provider has none.
    std::string description;
    // The card as one container: "Provider spotlight: <name>. <description>".
    std::string accessibleName;
    // "Connect" before a connection exists, "Manage" after.
    std::string primaryTitle;
    std::string primaryHint;
    std::string pillText;
    SpotlightPillTone pillTone = SpotlightPillTone::muted;
    // With a connection: its verification sentence, shown as the pill's tooltip and read as
    // its name. The "Not connected" pill has neither.
    std::optional<std::string> pillHelp;
    CatalogAvailability availability = CatalogAvailability::available;

    friend bool operator==(const SpotlightCardContent&, const SpotlightCardContent&) = default;
};

// The card of `provider`, given the owner's connections to it, each with what agents can do
// with it now where it is known. The pill counts every one of them, as the reminders read
// them (ProviderStanding): a verified connection agents cannot use now (its verification
// lapsed, unrecorded, pointing elsewhere) reads "Needs attention", never a green
// "Connected", and so does a provider one of whose connections does, the pill's help then
// saying how many ("1 of 2 needs attention.") before each connection's sentence.
SpotlightCardContent spotlightCardContent(const CatalogProvider& provider,
                                          const std::vector<Connection>& connections,
                                          const ProviderStanding::AgentUseOf& agentUse);
// The card of `provider` with one connection or none.
SpotlightCardContent spotlightCardContent(const CatalogProvider& provider,
                                          const Connection* connection,
                                          const ConnectionAgentUse* use = nullptr);

// The owner's connections to a featured provider, in stored order: those whose provider
// slug equals the catalog row's id.
std::vector<const Connection*> spotlightConnections(const std::vector<Connection>& connections,
                                                    const CatalogProvider& provider);

}  // namespace quorvane
