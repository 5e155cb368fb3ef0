#pragma once

#include <optional>
#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

struct ProviderConnectionContext;
struct CloudflareWorkerDestination;
struct Connection;
struct ConnectionVerification;
struct VaultItem;
struct ResourceOperationResult;
struct ProviderResourceScope;
struct ResourceMutationArguments;
struct DeliveryDestination;
struct CloudflareTokenCreationPlan;
struct CreatedProviderResource;
struct ProviderResourceRevocation;

// Performs one provider operation with one credential. The broker calls it once per
// agent action, after every check, and tells it when the action has ended. Calls block
// the calling thread until the provider answers.
class ProviderExecutor {
  public:
    virtual ~ProviderExecutor() = default;

    // Told the action's correlation identifier once its one call has ended, either way.
    // Does nothing unless an executor keeps state per action.
    virtual void actionSettled(const UUID& actionID);

    virtual ActionResult execute(Operation operation, const VaultSecret& credential) = 0;
    // A present region is refused unless the executor overrides this: the simplest
    // executor reaches each provider's primary region only.
    virtual ActionResult execute(Operation operation, const std::optional<std::string>& region,
                                 const VaultSecret& credential);
    // A context with a tenant is refused unless the executor overrides this; otherwise the
    // context's region is all that is used.
    virtual ActionResult execute(Operation operation, const ProviderConnectionContext& context,
                                 const VaultSecret& credential);

    static constexpr std::string_view regionRefusal =
        "This Quorvane composition cannot reach a provider's non-primary region.";
    static constexpr std::string_view tenantRefusal =
        "This Quorvane composition cannot reach a provider that operates against a tenant.";
};

// Writes one vault value into a Cloudflare Worker's secrets at run time: the only road
// by which a Worker secret is written. Blocks the calling thread until the provider
// answers.
class RuntimeProviderExecutor {
  public:
    virtual ~RuntimeProviderExecutor() = default;

    // Writes `sourceValue` as the Worker secret `variableName` of the destination's
    // script, with `destinationToken` as the Cloudflare API token, and returns the
    // provider's acknowledgement. Once the write may have reached Cloudflare, every
    // failure is QuorvaneError::resultUnknown.
    virtual ProviderReceipt putCloudflareWorkerSecret(
        const VaultSecret& destinationToken, const VaultSecret& sourceValue,
        const CloudflareWorkerDestination& destination, const std::string& variableName) = 0;
};

// Proves that a vault item's credential works for a connection, by one verification read
// at the provider. The desktop calls it when the owner verifies a connection, and so does
// the consumer of remote connect requests. Blocks the calling thread until the provider
// answers.
class ConnectionVerifier {
  public:
    virtual ~ConnectionVerifier() = default;

    // The evidence to store on the connection; throws QuorvaneError when the credential
    // does not verify.
    virtual ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                          const VaultSecret& credential) = 0;
};

// Mints and revokes scoped provider tokens with the owner's stored managing token. The
// broker calls it only after the owner's approval and treats anything thrown as the
// verb's failure. Calls block the calling thread until the provider answers; nothing
// is retried.
class ProviderResourceCreating {
  public:
    virtual ~ProviderResourceCreating() = default;

    // The new token, its value only inside the result's zeroing `value`. Once the
    // creation request may have reached the provider, an outcome that cannot be known
    // is QuorvaneError::resultUnknown: the token may then exist without a record here.
    virtual CreatedProviderResource createCloudflareToken(
        const VaultSecret& managingToken, const CloudflareTokenCreationPlan& plan) = 0;
    // The revocation of the token with this identifier, confirmed by the provider;
    // anything the provider did not confirm is thrown.
    virtual ProviderResourceRevocation revokeCloudflareToken(const VaultSecret& managingToken,
                                                             const std::string& tokenID) = 0;
};

// Runs provider resource operations inside a binding's resource scope and checks
// delivered entries. Calls block the calling thread until the provider answers;
// nothing is retried.
class ProviderResourceExecuting {
  public:
    virtual ~ProviderResourceExecuting() = default;

    // One create, update, delete, delivery or list. `sourceValue` is the vault value for
    // the operations that write one and absent for every other. The broker also calls it
    // with a store's list operation and empty arguments to read the entry names during a
    // delivery. A write whose outcome cannot be known is QuorvaneError::resultUnknown.
    virtual ResourceOperationResult performResourceOperation(
        Operation operation, const VaultSecret& credential, const ProviderResourceScope& scope,
        const ResourceMutationArguments& arguments,
        const std::optional<VaultSecret>& sourceValue) = 0;

    // Whether the delivered entry exists at its destination; absent when the store offers
    // no such check. Absent unless the executor overrides this.
    virtual std::optional<bool> deliveredEntryExists(const DeliveryDestination& destination,
                                                     const VaultSecret& credential,
                                                     const ProviderResourceScope& scope);
};

// The account-service client as the broker holds it: stored at construction and handed
// to the verbs that talk to the account service. The broker calls nothing on it yet;
// DeviceAccountClient (core/account) is the production conformer.
class AccountClient {
  public:
    virtual ~AccountClient() = default;
};

}  // namespace quorvane
