#pragma once

#include <optional>
#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

struct ProviderConnectionContext;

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

// Writes Cloudflare Worker secrets at run time. Its requirements arrive with the
// provider engine; the broker core only holds it.
class RuntimeProviderExecutor {
  public:
    virtual ~RuntimeProviderExecutor() = default;
};

// Mints and revokes scoped provider tokens; its requirements arrive with the provider
// engine.
class ProviderResourceCreating {
  public:
    virtual ~ProviderResourceCreating() = default;
};

// Runs provider resource operations and checks delivered entries; its requirements
// arrive with the provider engine.
class ProviderResourceExecuting {
  public:
    virtual ~ProviderResourceExecuting() = default;
};

// The account-service client as the broker holds it: stored at construction and handed
// to the verbs that talk to the account service. The broker calls nothing on it yet;
// DeviceAccountClient (core/account) is the production conformer.
class AccountClient {
  public:
    virtual ~AccountClient() = default;
};

}  // namespace quorvane
