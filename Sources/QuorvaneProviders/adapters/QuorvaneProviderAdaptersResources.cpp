/*
 * Forwards four calls to short-lived helpers: resource operations and the delivered-entry check go
 * to ProviderResourceAdapter, token creation and revocation to CloudflareTokens. Each method
 * builds its helper on the dereferenced transport_, so that pointer must not be null, and drops
 * the helper on return, so nothing is carried from one call to the next.
 */
#include "QuorvaneProviders/adapters/CloudflareTokens.hpp"
#include "QuorvaneProviders/adapters/ProviderResourceAdapter.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"

// Provider resources: the operations on a binding's resource scope and the scoped
// Cloudflare tokens, each driven by its own component over this value's transport.
namespace quorvane {

ResourceOperationResult QuorvaneProviderAdapters::performResourceOperation(
    Operation operation, const VaultSecret& credential, const ProviderResourceScope& scope,
    const ResourceMutationArguments& arguments, const std::optional<VaultSecret>& sourceValue) {
    return ProviderResourceAdapter(*transport_)
        .perform(operation, credential, scope, arguments, sourceValue);
}

// The optional is handed on untouched, so a caller has to treat an empty result apart from true
// and false.
std::optional<bool> QuorvaneProviderAdapters::deliveredEntryExists(
    const DeliveryDestination& destination, const VaultSecret& credential,
    const ProviderResourceScope& scope) {
    return ProviderResourceAdapter(*transport_)
        .deliveredEntryExists(destination, credential, scope);
}

CreatedProviderResource QuorvaneProviderAdapters::createCloudflareToken(
    const VaultSecret& managingToken, const CloudflareTokenCreationPlan& plan) {
    return CloudflareTokens(*transport_).create(managingToken, plan);
}

ProviderResourceRevocation QuorvaneProviderAdapters::revokeCloudflareToken(
    const VaultSecret& managingToken, const std::string& tokenID) {
    return CloudflareTokens(*transport_).revoke(managingToken, tokenID);
}

}  // namespace quorvane
