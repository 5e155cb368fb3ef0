#include "QuorvaneProviders/adapters/GitHub.hpp"
#include "QuorvaneProviders/adapters/GitLab.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

namespace quorvane {

// Each table-driven provider's adapter contributes its manifest here, and the shared
// route table is built from this list once. Declared with the route table; defined beside
// the adapters, which the route area may not see.
std::vector<ProviderAdapterManifest> compiledAdapterManifests() {
    return {
        GitHubAdapter::manifest(),
        GitLabAdapter::manifest(),
    };
}

}  // namespace quorvane
