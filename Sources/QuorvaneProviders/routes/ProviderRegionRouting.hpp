#pragma once

#include <optional>
#include <string_view>

#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneProviders/http/TableRoute.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

namespace quorvane {

// The one place that turns a provider or an operation and the region a connection chose
// into the table route to send. A regional host is reachable only through a compiled
// regional route, and manifests compile regional variants of their verify route only,
// so a regional connection can verify itself and run the operations of its verify route,
// and every other operation is refused rather than sent to the default host. Region
// identifiers compare exactly, letter case included. Pure reads of the route table.
struct ProviderRegionRouting {
    ProviderRegionRouting() = delete;

    // The verify route without a region, else the region's route. Throws
    // QuorvaneError: unsupported "That provider has no compiled adapter.", invalidInput
    // "That region is not documented for this provider.".
    static TableRoute route(Provider provider, std::optional<std::string_view> region,
                            const ProviderRouteTable& table = ProviderRouteTable::shared());

    // The operation's route without a region; with one, the region's route when the
    // operation's route is the verify route. Throws QuorvaneError: the two refusals
    // above, unsupported "That operation has no compiled adapter." and, for a documented
    // region, unsupported "That operation has no compiled route for this region.".
    static TableRoute route(Operation operation, std::optional<std::string_view> region,
                            const ProviderRouteTable& table = ProviderRouteTable::shared());
};

}  // namespace quorvane
