#pragma once

// The broker world of deliveries: verified Cloudflare, Vercel and GitHub connections whose
// bindings point at one Worker script, one Vercel project and one repository, a source
// item to deliver, and a scripted provider that keeps the three secret stores in memory.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/broker/RequestDigests.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"

namespace quorvane::brokertest {

// The three providers' secret stores: entries by container, listed by name, written by
// the delivery operations and by the Worker secret path. Every call is recorded with the
// value it carried; a test may script failures, page sizes and the per-name answer.
class ScriptedSecretStores final : public ProviderResourceExecuting,
                                   public RuntimeProviderExecutor {
  public:
    struct Entry {
        std::string id;
        std::string name;
        // Vercel only: "+"-joined deploy targets.
        std::string targets;
        std::string value;
    };
    struct Call {
        std::string operation;
        std::string container;
        std::optional<ResourceMutationArguments> arguments;
        std::string credential;
        std::optional<std::string> value;
    };

    // The container a scope or a Worker destination names.
    static std::string containerOf(const ProviderResourceScope& scope) {
        return scope.scriptName.value_or(scope.projectID.value_or(scope.repository.value_or("")));
    }

    ResourceOperationResult performResourceOperation(
        Operation operation, const VaultSecret& credential, const ProviderResourceScope& scope,
        const ResourceMutationArguments& arguments,
        const std::optional<VaultSecret>& sourceValue) override {
        std::unique_lock guard(mutex_);
        const std::string container = containerOf(scope);
        calls_.push_back(
            {operation.rawValue(), container, arguments, text(credential),
             sourceValue ? std::optional<std::string>(text(*sourceValue)) : std::nullopt});
        const std::size_t listings = countCalls(operation.rawValue());
        if (auto failure = failures.find(operation.rawValue()); failure != failures.end()) {
            if (!failure->second.onCall || *failure->second.onCall == listings) {
                throw failure->second.error;
            }
        }
        auto& entries = stores_[container];
        ResourceOperationResult result;
        result.operation = operation.rawValue();
        result.kind = operation.taxonomy().kind;
        result.resourceKind = operation.taxonomy().resource;
        if (operation.taxonomy().kind == OperationKind::read) {
            const bool hideWritten = hideAfterWrite && writes_ > 0;
            std::int64_t count = 0;
            for (const auto& entry : entries) {
                if (hideWritten && entry.name == lastWritten_) {
                    continue;
                }
                ++count;
                if (pageSize && result.items.size() >= *pageSize) {
                    continue;
                }
                ResourceOperationItem item{entry.id, entry.name, {}};
                if (!entry.targets.empty()) {
                    item.attributes["targets"] = entry.targets;
                }
                result.items.push_back(std::move(item));
            }
            if (reportsCount) {
                result.count = count;
            }
            result.effect = "Listed names.";
            return result;
        }
        const std::string value = sourceValue ? text(*sourceValue) : std::string();
        ++writes_;
        if (operation == Operation::vercelEnvUpdate) {
            for (auto& entry : entries) {
                if (entry.id == *arguments.resourceID) {
                    entry.value = value;
                    entry.targets = arguments.fields.at(ResourceFieldKey::target);
                    lastWritten_ = entry.name;
                }
            }
            result.resourceID = arguments.resourceID;
        } else if (operation == Operation::vercelEnvCreate) {
            const std::string id = "env_" + std::to_string(++created_);
            entries.push_back({id, arguments.fields.at(ResourceFieldKey::name),
                               arguments.fields.at(ResourceFieldKey::target), value});
            lastWritten_ = entries.back().name;
            result.resourceID = id;
        } else {
            upsert(entries, arguments.fields.at(ResourceFieldKey::name), value);
        }
        result.effect = "Wrote the entry.";
        return result;
    }

    std::optional<bool> deliveredEntryExists(const DeliveryDestination& destination,
                                             const VaultSecret&,
                                             const ProviderResourceScope&) override {
        std::unique_lock guard(mutex_);
        calls_.push_back({"exists", destination.scopeID, std::nullopt, "", std::nullopt});
        if (existsFailure) {
            throw *existsFailure;
        }
        // As the provider engine does: only GitHub can be asked for one secret by name.
        if (!answersExistence || destination.store != SecretStore::githubActionsSecret) {
            return std::nullopt;
        }
        for (const auto& entry : stores_[destination.scopeID]) {
            if (entry.name == destination.name) {
                return !(hideAfterWrite && writes_ > 0 && entry.name == lastWritten_);
            }
        }
        return false;
    }

    ProviderReceipt putCloudflareWorkerSecret(const VaultSecret& destinationToken,
                                              const VaultSecret& sourceValue,
                                              const CloudflareWorkerDestination& destination,
                                              const std::string& variableName) override {
        std::unique_lock guard(mutex_);
        calls_.push_back({"cloudflare.worker.secret.put", destination.scriptName, std::nullopt,
                          text(destinationToken), text(sourceValue)});
        if (auto failure = failures.find("cloudflare.worker.secret.put");
            failure != failures.end()) {
            throw failure->second.error;
        }
        ++writes_;
        upsert(stores_[destination.scriptName], variableName, text(sourceValue));
        ProviderReceipt receipt;
        receipt.provider = "cloudflare";
        receipt.variableName = variableName;
        return receipt;
    }

    void seed(const std::string& container, Entry entry) {
        std::unique_lock guard(mutex_);
        stores_[container].push_back(std::move(entry));
    }
    std::vector<Entry> entries(const std::string& container) {
        std::unique_lock guard(mutex_);
        return stores_[container];
    }
    std::vector<Call> calls() const {
        std::unique_lock guard(mutex_);
        return calls_;
    }
    // The operations asked for, in order ("exists" for a per-name question).
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const auto& call : calls()) {
            names.push_back(call.operation);
        }
        return names;
    }
    // Every value that left the Mac, in order.
    std::vector<std::string> sentValues() const {
        std::vector<std::string> values;
        for (const auto& call : calls()) {
            if (call.value) {
                values.push_back(*call.value);
            }
        }
        return values;
    }

    struct Failure {
        QuorvaneError error = QuorvaneError::upstreamUnavailable();
        // Only the n-th call of the operation (1-based); every call when absent.
        std::optional<std::size_t> onCall;
    };
    std::map<std::string, Failure> failures;
    // A listing shows at most this many entries, and reports them all in its count.
    std::optional<std::size_t> pageSize;
    bool reportsCount = true;
    // The per-name question is answered for GitHub's store, or not at all.
    bool answersExistence = false;
    std::optional<QuorvaneError> existsFailure;
    // The provider accepts writes but its listings never show the last written name.
    bool hideAfterWrite = false;

  private:
    static std::string text(const VaultSecret& secret) {
        std::string value;
        secret.withBytes([&](platform::ByteView bytes) { value = platform::toString(bytes); });
        return value;
    }
    std::size_t countCalls(const std::string& operation) const {
        std::size_t count = 0;
        for (const auto& call : calls_) {
            count += call.operation == operation ? 1 : 0;
        }
        return count;
    }
    void upsert(std::vector<Entry>& entries, const std::string& name, const std::string& value) {
        lastWritten_ = name;
        for (auto& entry : entries) {
            if (entry.name == name) {
                entry.value = value;
                return;
            }
        }
        entries.push_back({name, name, "", value});
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Entry>> stores_;
    std::vector<Call> calls_;
    std::size_t writes_ = 0;
    std::size_t created_ = 0;
    std::string lastWritten_;
};

inline ConnectionVerification verifiedAs(Provider provider, const std::string& account,
                                         const UUID& version, const std::string& principal) {
    ConnectionVerification verification;
    verification.credentialVersion = version;
    verification.keychainAccount = account;
    verification.providerContractRevision = ConnectionVerification::contractRevision(provider);
    verification.verifiedAt = fixedTime(-60);
    verification.principalID = principal + "-id";
    verification.principalLabel = principal;
    verification.scopeStatus = ScopeStatus::known;
    return verification;
}

// Three delivery bindings in the world's Production environment, one per store, and a
// source item "Stripe live key" whose value sits in the keychain.
struct DeliveryWorld : BrokerWorld {
    static constexpr const char* vercelAccount = "quorvane.item.vercel";
    static constexpr const char* vercelToken = "vercelTokenCANARY-00112233445566CANARY";
    static constexpr const char* cloudflareAccount = "quorvane.item.cloudflare";
    static constexpr const char* cloudflareToken = "cfWorkerTokenCANARY-778899aabbccCANARY";
    static constexpr const char* sourceAccount = "quorvane.item.stripe";
    static constexpr const char* sourceValue = "sk_live_SOURCECANARY0123456789abcdef";
    static constexpr const char* workerAccountID = "fedcba9876543210fedcba9876543210";
    static constexpr const char* script = "edge-worker";
    static constexpr const char* vercelProject = "prj_site1";
    static constexpr const char* repository = "octo/site";

    UUID vercelConnectionID = fixedID(30);
    UUID vercelItemID = fixedID(31);
    UUID vercelVersion = fixedID(32);
    UUID vercelBindingID = fixedID(33);
    UUID cloudflareConnectionID = fixedID(34);
    UUID cloudflareItemID = fixedID(35);
    UUID cloudflareVersion = fixedID(36);
    UUID workerBindingID = fixedID(37);
    UUID githubBindingID = fixedID(38);
    UUID sourceID = fixedID(50);
    UUID sourceVersion = fixedID(51);

    std::shared_ptr<ScriptedSecretStores> stores = std::make_shared<ScriptedSecretStores>();

    DeliveryWorld() {
        vault->save(platform::asBytes(vercelToken), vercelAccount);
        vault->save(platform::asBytes(cloudflareToken), cloudflareAccount);
        vault->save(platform::asBytes(sourceValue), sourceAccount);
        store->update([&](QuorvaneMetadata& document) { seedDelivery(document); });
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.resourceExecutor = stores;
            parts.runtimeExecutor = stores;
        };
    }

    static Connection connectionOf(const UUID& id, Provider provider, std::string label,
                                   const UUID& itemID, const std::string& account,
                                   const UUID& version) {
        Connection connection;
        connection.id = id;
        connection.provider = provider;
        connection.label = std::move(label);
        connection.vaultItemID = itemID;
        connection.state = ConnectionState::verified;
        connection.lastVerifiedAt = fixedTime(-60);
        connection.verification =
            verifiedAs(provider, account, version, connection.label + " owner");
        return connection;
    }

    static ProviderResourceScope vercelScope() {
        ProviderResourceScope scope;
        scope.kind = ProviderResourceScopeKind::vercelProject;
        scope.projectID = vercelProject;
        scope.label = "site";
        return scope;
    }
    static ProviderResourceScope repositoryScope() {
        ProviderResourceScope scope;
        scope.kind = ProviderResourceScopeKind::githubRepository;
        scope.repository = repository;
        scope.label = "Site repository";
        return scope;
    }

    Binding bindingOf(const UUID& id, const UUID& connection,
                      std::set<Operation> operations) const {
        Binding binding;
        binding.id = id;
        binding.projectID = projectID;
        binding.environmentID = environmentID;
        binding.connectionID = connection;
        binding.allowedOperations = std::move(operations);
        return binding;
    }

    void seedDelivery(QuorvaneMetadata& document) const {
        document.vaultItems.push_back(credentialItem(vercelItemID, "Vercel token", Provider::vercel,
                                                     vercelAccount, vercelVersion));
        document.vaultItems.push_back(credentialItem(cloudflareItemID, "Cloudflare token",
                                                     Provider::cloudflare, cloudflareAccount,
                                                     cloudflareVersion));
        document.vaultItems.push_back(credentialItem(sourceID, "Stripe live key", Provider::stripe,
                                                     sourceAccount, sourceVersion));
        document.connections.push_back(connectionOf(vercelConnectionID, Provider::vercel,
                                                    "Vercel team", vercelItemID, vercelAccount,
                                                    vercelVersion));
        document.connections.push_back(connectionOf(cloudflareConnectionID, Provider::cloudflare,
                                                    "Cloudflare main", cloudflareItemID,
                                                    cloudflareAccount, cloudflareVersion));

        Binding vercel = bindingOf(
            vercelBindingID, vercelConnectionID,
            {Operation::vercelEnvList, Operation::vercelEnvCreate, Operation::vercelEnvUpdate});
        vercel.resourceScope = vercelScope();
        document.bindings.push_back(vercel);

        Binding worker = bindingOf(
            workerBindingID, cloudflareConnectionID,
            {Operation::cloudflareWorkerSecretNameList, Operation::cloudflareWorkerSecretPut});
        worker.cloudflareWorkerDestination =
            CloudflareWorkerDestination{workerAccountID, script, {}, {}};
        document.bindings.push_back(worker);

        Binding github =
            bindingOf(githubBindingID, connectionID,
                      {Operation::githubActionsSecretNameList, Operation::githubActionsSecretPut});
        github.resourceScope = repositoryScope();
        document.bindings.push_back(github);
    }

    CredentialDeliveryRequest vercelRequest(
        const std::string& name = "STRIPE_KEY",
        DeliveryTarget target = DeliveryTarget::production) const {
        return {projectID,    environmentID, vercelBindingID, sourceID,
                std::nullopt, name,          target,          std::nullopt};
    }
    CredentialDeliveryRequest workerRequest(const std::string& name = "STRIPE_KEY") const {
        return {projectID,    environmentID, workerBindingID, sourceID,
                std::nullopt, name,          std::nullopt,    std::nullopt};
    }
    CredentialDeliveryRequest githubRequest(const std::string& name = "STRIPE_KEY") const {
        return {projectID,    environmentID, githubBindingID, sourceID,
                std::nullopt, name,          std::nullopt,    std::nullopt};
    }

    // The owner allows the source for agents through a binding.
    void allowForAgents(const UUID& binding) {
        store->update([&](QuorvaneMetadata& document) {
            document.runtimeSourceAuthorizations.push_back(
                {UUID::random(), sourceID, binding, projectID, environmentID});
        });
    }

    std::vector<DeployedCredential> ledger() const { return store->load().deployedCredentials; }

    // Live ledger rows of the source at Vercel names for one target, as deliveries would
    // have left them.
    void seedLedgerRows(const UUID& environment, const std::vector<std::string>& names,
                        DeliveryTarget target = DeliveryTarget::preview) {
        store->update([&](QuorvaneMetadata& d) {
            for (const auto& name : names) {
                DeployedCredential row;
                row.destination = {SecretStore::vercelEnvironmentVariable, name, target,
                                   vercelProject, "site"};
                row.id = DeployedCredentialLedger::rowID(environment, row.destination);
                row.projectID = projectID;
                row.environmentID = environment;
                row.bindingID = vercelBindingID;
                row.connectionID = vercelConnectionID;
                row.sourceVaultItemID = sourceID;
                row.fingerprint = DeployedCredentialLedger::fingerprint(sourceID, sourceVersion);
                row.provider = Provider::vercel;
                row.operation = "vercel.env.create";
                row.deliveredAt = fixedTime(-10);
                row.status = DeployedCredentialStatus::delivered;
                d.deployedCredentials.push_back(row);
            }
        });
    }
};

}  // namespace quorvane::brokertest
