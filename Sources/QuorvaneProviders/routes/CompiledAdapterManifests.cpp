#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

namespace quorvane {

// Each table-driven provider's adapter contributes its manifest to this list, and the
// shared route table is built from it once. The provider catalog's adapters are not yet
// part of this build, so no table-driven route is reachable: every table request derives
// no template and is refused before anything is sent.
std::vector<ProviderAdapterManifest> compiledAdapterManifests() {
    return {};
}

}  // namespace quorvane
