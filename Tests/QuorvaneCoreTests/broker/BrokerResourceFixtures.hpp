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
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"

namespace quorvane::brokertest {

// A provider's value-free answer to one resource operation.
inline ResourceOperationResult resourceResult(
    Operation operation, std::string effect, std::optional<std::string> resourceID = std::nullopt) {
    ResourceOperationResult result;
    result.operation = operation.rawValue();
    result.kind = operation.taxonomy().kind;
    result.resourceKind = operation.taxonomy().resource;
    result.resourceID = std::move(resourceID);
    result.effect = std::move(effect);
    return result;
}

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

    ResourceOperationResult performResourceOperation(Operation operation,
                                                     const VaultSecret& credential,
                                                     const ProviderResourceScope& scope,
                                                     const ResourceMutationArguments& arguments,
                                                     const std::optional<VaultSecret>&) override {
        Script run;
        {
            std::lock_guard guard(mutex_);
            std::string value;
            credential.withBytes(
                [&](platform::ByteView bytes) { value = platform::toString(bytes); });
            calls_.push_back({operation, scope, arguments, value});
            run = script;
        }
        if (run) {
            return run(operation, scope, arguments);
        }
        return resourceResult(operation, "Created the DNS record www.",
                              "0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    }

    std::vector<Call> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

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

    CreatedProviderResource createCloudflareToken(
        const VaultSecret& managing, const CloudflareTokenCreationPlan& plan) override {
        std::function<void(const CloudflareTokenCreationPlan&)> hook;
        {
            std::lock_guard guard(mutex_);
            plans_.push_back(plan);
            managing.withBytes([&](platform::ByteView bytes) {
                managingValues_.push_back(platform::toString(bytes));
            });
            hook = onCreate;
        }
        if (hook) {
            hook(plan);
        }
        return CreatedProviderResource{ProviderResourceKind::cloudflareAPIToken,
                                       tokenID,
                                       plan.tokenName,
                                       "active",
                                       std::nullopt,
                                       VaultSecret(platform::asBytes(tokenValue))};
    }

    ProviderResourceRevocation revokeCloudflareToken(const VaultSecret&,
                                                     const std::string& id) override {
        std::function<ProviderResourceRevocation(const std::string&)> hook;
        {
            std::lock_guard guard(mutex_);
            revocations_.push_back(id);
            hook = onRevoke;
        }
        if (hook) {
            return hook(id);
        }
        return ProviderResourceRevocation{id, true};
    }

    std::vector<CloudflareTokenCreationPlan> plans() const {
        std::lock_guard guard(mutex_);
        return plans_;
    }
    std::vector<std::string> managingValues() const {
        std::lock_guard guard(mutex_);
        return managingValues_;
    }
    std::vector<std::string> revocations() const {
        std::lock_guard guard(mutex_);
        return revocations_;
    }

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
        const QuorvaneMetadata&, Date, std::size_t) const override {
        return matches;
    }
    InventoryQuery validated(const InventoryQuery& query) const override {
        if (query.limit < 1) {
            throw QuorvaneError::invalidInput("A resource search returns at least one row.");
        }
        return query;
    }
    std::string description(const InventoryQuery& query) const override {
        return query.text.empty() ? "every cached resource" : "matching \"" + query.text + "\"";
    }
    InventoryPage search(const InventoryQuery&, const QuorvaneMetadata&, Date) const override {
        return page;
    }
    std::optional<ProviderResourceScope> scope(const ResourceRecord&) const override {
        return recordScope;
    }
    std::set<Operation> defaultOperations(const ProviderResourceScope&) const override {
        return defaults;
    }
    std::vector<InventoryRefreshStep> refreshSteps(const UUID&,
                                                   const QuorvaneMetadata&) const override {
        return steps;
    }
    InventoryReadRecords recordsFromResourceRead(Operation operation,
                                                 const ResourceOperationResult&,
                                                 const ProviderResourceScope&,
                                                 const UUID& connectionID, Date at) const override {
        return records ? records(operation, connectionID, at) : InventoryReadRecords{};
    }
    InventoryReadRecords recordsFromTableRead(Operation operation,
                                              const std::map<std::string, std::string>&,
                                              const UUID& connectionID, Date at) const override {
        return records ? records(operation, connectionID, at) : InventoryReadRecords{};
    }
    std::optional<std::string> coverageNotice(
        const std::map<std::string, std::string>& fields) const override {
        const auto scope = fields.find("inventory_scope");
        if (scope != fields.end() && scope->second == "first_page") {
            return "Inventory covers the first page only; additional resources may exist.";
        }
        return std::nullopt;
    }
    std::vector<Operation> supportedOperations(Provider) const override { return supported; }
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

    CloudflareWorld() {
        vault->save(platform::asBytes(managingToken), cloudflareAccount);
        store->update([&](QuorvaneMetadata& document) { seedCloudflare(document); });
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.resourceExecutor = resources;
            parts.resourceCreator = creator;
            parts.inventory = inventory;
        };
    }

    static ProviderResourceScope zone() {
        ProviderResourceScope scope;
        scope.kind = ProviderResourceScopeKind::cloudflareZone;
        scope.zoneID = zoneID;
        scope.label = "example.com";
        return scope;
    }

    void seedCloudflare(QuorvaneMetadata& document) const {
        const VaultItem item =
            credentialItem(cloudflareItemID, "Cloudflare managing token", Provider::cloudflare,
                           cloudflareAccount, cloudflareVersion);
        document.vaultItems.push_back(item);

        Connection connection;
        connection.id = cloudflareConnectionID;
        connection.provider = Provider::cloudflare;
        connection.label = "Cloudflare main";
        connection.vaultItemID = item.id;
        connection.state = ConnectionState::verified;
        connection.lastVerifiedAt = fixedTime(-60);
        ConnectionVerification verification;
        verification.credentialVersion = cloudflareVersion;
        verification.keychainAccount = cloudflareAccount;
        verification.providerContractRevision =
            ConnectionVerification::contractRevision(Provider::cloudflare);
        verification.verifiedAt = fixedTime(-60);
        verification.principalLabel = "owner@example.com";
        verification.scopeStatus = ScopeStatus::known;
        connection.verification = verification;
        document.connections.push_back(connection);

        Binding binding;
        binding.id = zoneBindingID;
        binding.projectID = projectID;
        binding.environmentID = environmentID;
        binding.connectionID = connection.id;
        binding.allowedOperations = {
            Operation::cloudflareDNSRecordList, Operation::cloudflareDNSRecordCreate,
            Operation::cloudflareDNSRecordUpdate, Operation::cloudflareDNSRecordDelete};
        binding.resourceScope = zone();
        document.bindings.push_back(binding);
    }

    ActionRequest resourceRequest(Operation operation,
                                  std::optional<ResourceMutationArguments> arguments) const {
        ActionRequest action;
        action.projectID = projectID;
        action.environmentID = environmentID;
        action.bindingID = zoneBindingID;
        action.operation = operation;
        action.resourceMutation = std::move(arguments);
        return action;
    }

    // A DNS record create under an idempotency key.
    ActionRequest createRecord(const std::string& key = "create-www-1",
                               const std::string& content = "192.0.2.10") const {
        return resourceRequest(Operation::cloudflareDNSRecordCreate,
                               ResourceMutationArguments(std::nullopt,
                                                         {{ResourceFieldKey::recordType, "A"},
                                                          {ResourceFieldKey::name, "www"},
                                                          {ResourceFieldKey::content, content},
                                                          {ResourceFieldKey::ttl, "300"}},
                                                         false, key, std::nullopt));
    }

    Binding& zoneBinding(QuorvaneMetadata& document) const {
        return *firstWithID(document.bindings, zoneBindingID);
    }
};

// The Cloudflare world, and a scoped token of the environment kept in the vault that
// provisioning can offer the owner instead of minting one.
struct OfferedTokenWorld : CloudflareWorld {
    static constexpr const char* offeredAccount = "quorvane.item.scoped";

    UUID offeredItemID = fixedID(50);
    UUID offeredVersion = fixedID(51);

    // The kept token and the row of the scoped token it was minted as.
    void offerAnItem() {
        changeWorld([&](QuorvaneMetadata& document) {
            document.vaultItems.push_back(credentialItem(offeredItemID, "Scoped DNS token",
                                                         Provider::cloudflare, offeredAccount,
                                                         offeredVersion, fixedTime(-600)));
            ProvisionedResource row;
            row.id = fixedID(52);
            row.providerResourceID = "aaaabbbbccccddddeeeeffff00001111";
            row.vaultItemID = offeredItemID;
            row.connectionID = cloudflareConnectionID;
            row.projectID = projectID;
            row.environmentID = environmentID;
            row.bindingID = fixedID(53);
            row.capability = ProvisioningCapability::cloudflareDNSEdit;
            row.templateID = "cloudflare.dns_edit.zone.v1";
            row.createdAt = fixedTime(-600);
            document.provisionedResources.push_back(row);
        });
    }

    // The owner connects and verifies the kept token as a connection of its own, so a
    // binding can act with it; answers the new connection's id.
    UUID connectTheOfferedItem() {
        const UUID id = fixedID(54);
        changeWorld([&](QuorvaneMetadata& document) {
            Connection connection = *firstWithID(document.connections, cloudflareConnectionID);
            connection.id = id;
            connection.label = "Scoped DNS";
            connection.vaultItemID = offeredItemID;
            connection.verification->keychainAccount = offeredAccount;
            connection.verification->credentialVersion = offeredVersion;
            document.connections.push_back(connection);
        });
        return id;
    }
};

}  // namespace quorvane::brokertest
