#pragma once

// The broker world with a verified Cloudflare connection whose binding is confined to one
// zone, and scripted doubles for the provider's resource operations and for minting and
// revoking scoped tokens.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/provisioning/ScopedTokenCreation.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"

namespace quorvane::brokertest {

// A provider's value-free answer to one resource operation.
ResourceOperationResult resourceResult(Operation operation, std::string effect,
                                       std::optional<std::string> resourceID = std::nullopt);

// The provider's resource operations: answers from a script and records each call with
// the credential it was handed.
class ScriptedResourceExecutor final : public ProviderResourceExecuting {
  public:
    struct Call {
        Operation operation;
        ProviderResourceScope scope;
        ResourceMutationArguments arguments;
        std::string credential;
    };
    using Script = std::function<ResourceOperationResult(Operation, const ProviderResourceScope&,
                                                         const ResourceMutationArguments&)>;

    ScriptedResourceExecutor();
    ~ScriptedResourceExecutor() override;

    ResourceOperationResult performResourceOperation(Operation operation,
                                                     const VaultSecret& credential,
                                                     const ProviderResourceScope& scope,
                                                     const ResourceMutationArguments& arguments,
                                                     const std::optional<VaultSecret>&) override;

    std::vector<Call> calls() const;

    Script script;

  private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// Minting and revoking scoped tokens at Cloudflare.
class ScriptedTokenCreator final : public ProviderResourceCreating {
  public:
    static constexpr const char* tokenID = "f00df00df00df00df00df00df00df00d";
    static constexpr const char* tokenValue = "cfMintedCANARY-0123456789abcdefCANARY";

    ScriptedTokenCreator();
    ~ScriptedTokenCreator() override;

    CreatedProviderResource createCloudflareToken(const VaultSecret& managing,
                                                  const CloudflareTokenCreationPlan& plan) override;

    ProviderResourceRevocation revokeCloudflareToken(const VaultSecret&,
                                                     const std::string& id) override;

    std::vector<CloudflareTokenCreationPlan> plans() const;
    std::vector<std::string> managingValues() const;
    std::vector<std::string> revocations() const;

    // Runs before the token is returned; it may throw to end the creation.
    std::function<void(const CloudflareTokenCreationPlan&)> onCreate;
    std::function<ProviderResourceRevocation(const std::string&)> onRevoke;

  private:
    mutable std::mutex mutex_;
    std::vector<CloudflareTokenCreationPlan> plans_;
    std::vector<std::string> managingValues_;
    std::vector<std::string> revocations_;
};

// The inventory's rules, as canned answers a test sets; every call is counted.
class ScriptedInventory final : public InventoryQueries {
  public:
    ScriptedInventory();
    ~ScriptedInventory() override;

    std::vector<ProvisioningInventoryMatch> matches;
    InventoryPage page;
    std::vector<InventoryRefreshStep> steps;
    std::optional<ProviderResourceScope> recordScope;
    std::set<Operation> defaults;
    std::vector<Operation> supported;
    // The records each read yields, by operation; a table read's first-page fields say so.
    std::function<InventoryReadRecords(Operation, const UUID&, Date)> records;

    std::vector<ProvisioningInventoryMatch> provisioningMatches(
        Provider, const std::set<ProviderResourceScopeKind>&, const UUID&, const UUID&,
        const QuorvaneMetadata&, Date, std::size_t) const override;
    InventoryQuery validated(const InventoryQuery& query) const override;
    std::string description(const InventoryQuery& query) const override;
    InventoryPage search(const InventoryQuery&, const QuorvaneMetadata&, Date) const override;
    std::optional<ProviderResourceScope> scope(const ResourceRecord&) const override;
    std::set<Operation> defaultOperations(const ProviderResourceScope&) const override;
    std::vector<InventoryRefreshStep> refreshSteps(const UUID&,
                                                   const QuorvaneMetadata&) const override;
    InventoryReadRecords recordsFromResourceRead(Operation operation,
                                                 const ResourceOperationResult&,
                                                 const ProviderResourceScope&,
                                                 const UUID& connectionID, Date at) const override;
    InventoryReadRecords recordsFromTableRead(Operation operation,
                                              const std::map<std::string, std::string>&,
                                              const UUID& connectionID, Date at) const override;
    std::optional<std::string> coverageNotice(
        const std::map<std::string, std::string>& fields) const override;
    std::vector<Operation> supportedOperations(Provider) const override;
};

// The world's project and environment, plus a verified Cloudflare connection whose
// managing token sits in the keychain, and a binding of it confined to the zone
// example.com that allows the DNS record operations.
struct CloudflareWorld : BrokerWorld {
    static constexpr const char* cloudflareAccount = "quorvane.item.cloudflare";
    static constexpr const char* managingToken = "cfManagingCANARY-9876543210fedcbaCANARY";
    static constexpr const char* zoneID = "0123456789abcdef0123456789abcdef";
    static constexpr const char* accountID = "fedcba9876543210fedcba9876543210";
    static constexpr const char* recordID = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

    UUID cloudflareConnectionID = fixedID(20);
    UUID cloudflareItemID = fixedID(21);
    UUID zoneBindingID = fixedID(22);
    UUID cloudflareVersion = fixedID(23);

    std::shared_ptr<ScriptedResourceExecutor> resources =
        std::make_shared<ScriptedResourceExecutor>();
    std::shared_ptr<ScriptedTokenCreator> creator = std::make_shared<ScriptedTokenCreator>();
    // The inventory's rules, scripted.
    std::shared_ptr<ScriptedInventory> inventory = std::make_shared<ScriptedInventory>();

    CloudflareWorld();
    ~CloudflareWorld();

    static ProviderResourceScope zone();

    void seedCloudflare(QuorvaneMetadata& document) const;

    ActionRequest resourceRequest(Operation operation,
                                  std::optional<ResourceMutationArguments> arguments) const;

    // A DNS record create under an idempotency key.
    ActionRequest createRecord(const std::string& key = "create-www-1",
                               const std::string& content = "192.0.2.10") const;

    // The creation of a zone DNS edit token for the world's environment, saved as `label`.
    ProviderResourceCreationRequest tokenCreation(std::string label = "Website DNS") const;

    Binding& zoneBinding(QuorvaneMetadata& document) const;
};

// The Cloudflare world, and a scoped token of the environment kept in the vault that
// provisioning can offer the owner instead of minting one.
struct OfferedTokenWorld : CloudflareWorld {
    static constexpr const char* offeredAccount = "quorvane.item.scoped";

    UUID offeredItemID = fixedID(50);
    UUID offeredVersion = fixedID(51);

    OfferedTokenWorld();
    ~OfferedTokenWorld();

    // The kept token and the row of the scoped token it was minted as.
    void offerAnItem();

    // The owner connects and verifies the kept token as a connection of its own, so a
    // binding can act with it; answers the new connection's id.
    UUID connectTheOfferedItem();
};

}  // namespace quorvane::brokertest
