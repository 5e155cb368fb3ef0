#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

QuorvaneError ProviderStatus::standardError(int status) {
    switch (status) {
        case 401:
            return QuorvaneError::authenticationFailed();
        case 403:
            return QuorvaneError::permissionMissing();
        case 404:
            return QuorvaneError::destinationNotFound();
        case 429:
            return QuorvaneError::rateLimited();
        default:
            break;
    }
    if (status >= 500 && status <= 599) {
        return QuorvaneError::upstreamUnavailable();
    }
    return QuorvaneError::providerResultInvalid();
}

QuorvaneError ProviderAdapterManifest::error(int status) const {
    if (auto found = statusOverrides.find(status); found != statusOverrides.end()) {
        return found->second;
    }
    return ProviderStatus::standardError(status);
}

std::set<Operation> ProviderAdapterManifest::verifyAttests() const {
    std::set<Operation> attested;
    for (const auto& [operation, spec] : operations) {
        if (spec.route == verifyRoute) {
            attested.insert(operation);
        }
    }
    return attested;
}

std::set<Operation> ProviderAdapterManifest::verifyAttests(const FixedHTTPResponse& reply,
                                                           const VaultSecret& credential) const {
    std::set<Operation> attested;
    for (Operation operation : verifyAttests()) {
        const ProviderOperationSpec& spec = operations.at(operation);
        if (!spec.project) {
            continue;
        }
        try {
            (void)spec.project(reply.body, credential);
            attested.insert(operation);
        } catch (...) {
            // A projection that refuses the reply only means the operation is not attested.
        }
    }
    return attested;
}

}  // namespace quorvane
