/*
 * Hands out the providers' credential shape check as a callable that captures nothing, so it can
 * be copied and kept freely.
 */
#include "QuorvaneApp/entry/WorkspaceItemRules.hpp"

#include "QuorvaneProviders/routes/ProviderCredentialShape.hpp"

namespace quorvane {

std::function<std::optional<QuorvaneError>(const std::optional<Provider>&, platform::ByteView)>
WorkspaceItemRules::credentialShape() {
    return [](const std::optional<Provider>& provider, platform::ByteView bytes) {
        return ProviderCredentialShape::refusal(provider, bytes);
    };
}

}  // namespace quorvane
