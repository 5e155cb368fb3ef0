/*
 * Carries out one resource operation at GitHub, Vercel or Cloudflare: checks the input, looks up
 * the fixed route, builds the provider's body, sends it and reduces the reply to a result. Reads
 * and writes part ways at sending. A failed read reports its own error, while a write whose
 * outcome is in doubt ends as an unknown result, so the caller is not told that nothing changed
 * when something may have. A separate lookup asks whether a GitHub Actions secret exists, and
 * small probes expose the request check and the body capacities.
 */
#include "QuorvaneProviders/adapters/ProviderResourceAdapter.hpp"

#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvaneProviders/http/ProviderRoute.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/CloudflareMutations.hpp"
#include "QuorvaneProviders/routes/GitHubMutations.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ResourceMutationSupport.hpp"
#include "QuorvaneProviders/routes/VercelMutations.hpp"
#include "QuorvaneProviders/transport/FixedTransportError.hpp"
#include "QuorvaneProviders/transport/ProviderReadSender.hpp"

namespace quorvane {

namespace {

using Kind = QuorvaneError::Kind;

// A status with which the provider refused the request: nothing was changed.
bool isRefusal(int status) noexcept {
    // 404 and 422 count as refusals; 302 and 503 do not, and perform() then treats the outcome of
    // a write as unknown.
    return status >= 400 && status <= 499;
}

// Enforces the match in both directions: an operation that needs a vault value fails on a missing
// or empty one, and any other fails if it is given one, so a secret is not carried into a call
// that has no use for it.
void checkSourceValue(Operation operation, const std::optional<VaultSecret>& sourceValue) {
    if (ResourceFieldRules::requiresSourceVaultItem(operation)) {
        if (!sourceValue || sourceValue->byteCount() == 0) {
            throw QuorvaneError::invalidInput(operation.rawValue() +
                                              " needs the value the broker read from the vault.");
        }
    } else if (sourceValue) {
        throw QuorvaneError::invalidInput(operation.rawValue() +
                                          " must not be handed a secret value.");
    }
}

// Vercel's environment routes answer with variable values; their reply bytes are wiped
// once the reply has been reduced, however that ends.
struct WipedReply {
    FixedHTTPResponse response;
    bool carriesValues;

    // Also runs when an exception unwinds the stack. The returned result is built before this
    // runs, so it must own its text: a view into the body would end up pointing at zeroed, freed
    // bytes.
    ~WipedReply() {
        if (carriesValues) {
            SecretMemory::zero(response.body.data(), response.body.size());
        }
    }
};

// The provider list here has to match the body switch in perform(). A provider added only there
// would have its write sent first and then land in the default case, and perform() would turn that
// error into an unknown result.
ResourceOperationResult projected(Operation operation, const FixedHTTPResponse& response,
                                  const VaultSecret& credential, const ProviderResourceScope& scope,
                                  const ResourceMutationArguments& arguments) {
    switch (operation.provider()) {
        case Provider::github:
            return GitHubMutations::project(operation, response.body, credential, scope, arguments);
        case Provider::vercel:
            return VercelMutations::project(operation, response.body, credential, scope, arguments);
        case Provider::cloudflare:
            return CloudflareMutations::project(operation, response.body, credential, scope,
                                                arguments);
        default:
            throw QuorvaneError::unsupported(operation.rawValue() +
                                             " has no compiled resource projection.");
    }
}

}  // namespace

ResourceOperationResult ProviderResourceAdapter::perform(
    Operation operation, const VaultSecret& credential, const ProviderResourceScope& scope,
    const ResourceMutationArguments& arguments,
    const std::optional<VaultSecret>& sourceValue) const {
    // Everything down to the route lookup comes before the first send, so input rejected here has
    // changed nothing at the provider.
    if (credential.byteCount() == 0) {
        throw QuorvaneError::invalidInput("A provider token is required.");
    }
    ResourceFieldRules::validate(arguments, operation);
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    if (taxonomy.kind == OperationKind::delete_ && !arguments.confirmDelete) {
        throw QuorvaneError::invalidInput("A delete reaches the adapter only after confirmation.");
    }
    checkSourceValue(operation, sourceValue);
    const auto [route, method] = ProviderMutationRouteTable::route(operation, scope, arguments);
    const std::optional<MutationRouteSpec> spec = ProviderMutationRouteTable::spec(route);
    if (!spec) {
        throw ApprovedRequest::mismatch();
    }

    std::optional<SecretPayload> body;
    switch (operation.provider()) {
        case Provider::github: {
            std::optional<GitHubMutations::SealingKey> key;
            // The one operation that needs two requests: a sealing key is read from GitHub before
            // the body can be built. The source is checked ahead of that read, and a failure of
            // the read keeps its own error, since no write has been attempted yet.
            if (operation == Operation::githubActionsSecretPut) {
                GitHubMutations::validateSource(sourceValue);
                key = GitHubMutations::sealingKeyFrom(
                    ProviderReadSender::send(*transport_,
                                             GitHubMutations::sealingKeyRead(credential, scope)),
                    credential);
            }
            body = GitHubMutations::body(operation, sourceValue, key);
            break;
        }
        case Provider::vercel:
            body = VercelMutations::body(operation, arguments, sourceValue);
            break;
        case Provider::cloudflare:
            body = CloudflareMutations::body(operation, arguments);
            break;
        default:
            throw QuorvaneError::unsupported(operation.rawValue() +
                                             " has no compiled resource body.");
    }

    const FixedHTTPRequest request(spec->provider, ProviderRoute::mutation(route, method),
                                   spec->url, method, credential, std::move(body), std::nullopt,
                                   std::nullopt);
    const bool reads = taxonomy.kind == OperationKind::read;
    const bool carriesValues = taxonomy.providerReturnsValues;
    if (reads) {
        const WipedReply reply{ProviderReadSender::send(*transport_, request), carriesValues};
        const FixedHTTPResponse& response = reply.response;
        if (!mutation::isSuccess(response.status)) {
            throw ProviderStatus::replyError(spec->provider, response);
        }
        try {
            return projected(operation, response, credential, scope, arguments);
        } catch (const QuorvaneError&) {
            // Errors already in the program's own type keep their meaning; anything else becomes
            // an invalid result. The write path below cannot make this distinction, because there
            // the provider has already accepted the change.
            throw;
        } catch (...) {
            throw QuorvaneError::providerResultInvalid();
        }
    }

    const WipedReply reply{sendWrite(request), carriesValues};
    const FixedHTTPResponse& response = reply.response;
    if (!mutation::isSuccess(response.status)) {
        // Only a refusal says for certain that nothing changed.
        if (!isRefusal(response.status)) {
            throw QuorvaneError::resultUnknown();
        }
        throw ProviderStatus::replyError(spec->provider, response);
    }
    try {
        return projected(operation, response, credential, scope, arguments);
    } catch (...) {
        // The provider accepted the write; a reply we cannot reduce does not undo it.
        throw QuorvaneError::resultUnknown();
    }
}

FixedHTTPResponse ProviderResourceAdapter::sendWrite(const FixedHTTPRequest& request) const {
    try {
        return transport_->send(request);
    } catch (const FixedTransportError& error) {
        // Either sign is enough to stop claiming that nothing changed: the request may have left,
        // or the provider was unavailable. Only a transport error with neither sign passes through
        // as it is.
        if (error.requestMayHaveLeft() || error.kind() == Kind::upstreamUnavailable) {
            throw QuorvaneError::resultUnknown();
        }
        throw;
    } catch (const QuorvaneError& error) {
        if (error.kind() == Kind::upstreamUnavailable) {
            throw QuorvaneError::resultUnknown();
        }
        throw;
    } catch (...) {
        // An exception of unfamiliar type gives no hint whether the request went out, so the
        // cautious answer is used.
        throw QuorvaneError::resultUnknown();
    }
}

std::optional<bool> ProviderResourceAdapter::deliveredEntryExists(
    const DeliveryDestination& destination, const VaultSecret& credential,
    const ProviderResourceScope& scope) const {
    // Empty means that there is no answer for this kind of store, which differs from false, so
    // callers have to test the optional before the bool inside it.
    if (destination.store != SecretStore::githubActionsSecret) {
        return std::nullopt;
    }
    // Compared before sending, so a credential bound to one repository is not used to look into
    // another. An unset repository is denied as well.
    if (!scope.repository || *scope.repository != destination.scopeID) {
        throw QuorvaneError::policyDenied(
            "The destination does not belong to the bound repository.");
    }
    const FixedHTTPResponse reply = ProviderReadSender::send(
        *transport_, GitHubMutations::secretRead(destination.name, credential, scope));
    return GitHubMutations::secretExists(destination.name, reply, credential);
}

bool ProviderMutationRouteTableProbe::transportWouldSend(const FixedHTTPRequest& request) {
    // An empty optional means no approved form could be derived and gives false; otherwise the
    // request has to match that form exactly.
    const std::optional<ApprovedRequest> approved = ApprovedRequest::derive(request);
    return approved && approved->matchesExactly(request);
}

std::size_t ProviderMutationRouteTableProbe::githubSecretPutBodyCapacity() {
    return GitHubMutations::putBodyCapacity();
}

std::size_t ProviderMutationRouteTableProbe::vercelEnvironmentBodyCapacity() {
    return VercelMutations::environmentBodyCapacity();
}

}  // namespace quorvane
