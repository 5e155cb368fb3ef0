#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"

namespace quorvane::brokertest {

// ScriptedSecretStores

ScriptedSecretStores::ScriptedSecretStores() = default;
ScriptedSecretStores::~ScriptedSecretStores() = default;

std::string ScriptedSecretStores::containerOf(const ProviderResourceScope& scope) {
    return scope.scriptName.value_or(scope.projectID.value_or(scope.repository.value_or("")));
}

ResourceOperationResult ScriptedSecretStores::performResourceOperation(
    Operation operation, const VaultSecret& credential, const ProviderResourceScope& scope,
    const ResourceMutationArguments& arguments, const std::optional<VaultSecret>& sourceValue) {
    std::unique_lock guard(mutex_);
    const std::string container = containerOf(scope);
    calls_.push_back({operation.rawValue(), container, arguments, text(credential),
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

std::optional<bool> ScriptedSecretStores::deliveredEntryExists(
    const DeliveryDestination& destination, const VaultSecret&, const ProviderResourceScope&) {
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

ProviderReceipt ScriptedSecretStores::putCloudflareWorkerSecret(
    const VaultSecret& destinationToken, const VaultSecret& sourceValue,
    const CloudflareWorkerDestination& destination, const std::string& variableName) {
    std::unique_lock guard(mutex_);
    calls_.push_back({"cloudflare.worker.secret.put", destination.scriptName, std::nullopt,
                      text(destinationToken), text(sourceValue)});
    if (auto failure = failures.find("cloudflare.worker.secret.put"); failure != failures.end()) {
        throw failure->second.error;
    }
    ++writes_;
    upsert(stores_[destination.scriptName], variableName, text(sourceValue));
    ProviderReceipt receipt;
    receipt.provider = "cloudflare";
    receipt.variableName = variableName;
    return receipt;
}

void ScriptedSecretStores::seed(const std::string& container, Entry entry) {
    std::unique_lock guard(mutex_);
    stores_[container].push_back(std::move(entry));
}

std::vector<ScriptedSecretStores::Entry> ScriptedSecretStores::entries(
    const std::string& container) {
    std::unique_lock guard(mutex_);
    return stores_[container];
}

std::vector<ScriptedSecretStores::Call> ScriptedSecretStores::calls() const {
    std::unique_lock guard(mutex_);
    return calls_;
}

std::vector<std::string> ScriptedSecretStores::operations() const {
    std::vector<std::string> names;
    for (const auto& call : calls()) {
        names.push_back(call.operation);
    }
    return names;
}

std::vector<std::string> ScriptedSecretStores::sentValues() const {
    std::vector<std::string> values;
    for (const auto& call : calls()) {
        if (call.value) {
            values.push_back(*call.value);
        }
    }
    return values;
}

std::string ScriptedSecretStores::text(const VaultSecret& secret) {
    std::string value;
    secret.withBytes([&](platform::ByteView bytes) { value = platform::toString(bytes); });
    return value;
}

std::size_t ScriptedSecretStores::countCalls(const std::string& operation) const {
    std::size_t count = 0;
    for (const auto& call : calls_) {
        count += call.operation == operation ? 1 : 0;
    }
    return count;
}

void ScriptedSecretStores::upsert(std::vector<Entry>& entries, const std::string& name,
                                  const std::string& value) {
    lastWritten_ = name;
    for (auto& entry : entries) {
        if (entry.name == name) {
            entry.value = value;
            return;
        }
    }
    entries.push_back({name, name, "", value});
}

ConnectionVerification verifiedAs(Provider provider, const std::string& account,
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

// DeliveryWorld

DeliveryWorld::DeliveryWorld() {
    vault->save(platform::asBytes(vercelToken), vercelAccount);
    vault->save(platform::asBytes(cloudflareToken), cloudflareAccount);
    vault->save(platform::asBytes(sourceValue), sourceAccount);
    store->update([&](QuorvaneMetadata& document) { seedDelivery(document); });
    compose = [this](QuorvaneBroker::Collaborators& parts) {
        parts.resourceExecutor = stores;
        parts.runtimeExecutor = stores;
    };
}

DeliveryWorld::~DeliveryWorld() = default;

Connection DeliveryWorld::connectionOf(const UUID& id, Provider provider, std::string label,
                                       const UUID& itemID, const std::string& account,
                                       const UUID& version) {
    Connection connection;
    connection.id = id;
    connection.provider = provider;
    connection.label = std::move(label);
    connection.vaultItemID = itemID;
    connection.state = ConnectionState::verified;
    connection.lastVerifiedAt = fixedTime(-60);
    connection.verification = verifiedAs(provider, account, version, connection.label + " owner");
    return connection;
}

ProviderResourceScope DeliveryWorld::vercelScope() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::vercelProject;
    scope.projectID = vercelProject;
    scope.label = "site";
    return scope;
}

ProviderResourceScope DeliveryWorld::repositoryScope() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::githubRepository;
    scope.repository = repository;
    scope.label = "Site repository";
    return scope;
}

Binding DeliveryWorld::bindingOf(const UUID& id, const UUID& connection,
                                 std::set<Operation> operations) const {
    Binding binding;
    binding.id = id;
    binding.projectID = projectID;
    binding.environmentID = environmentID;
    binding.connectionID = connection;
    binding.allowedOperations = std::move(operations);
    return binding;
}

void DeliveryWorld::seedDelivery(QuorvaneMetadata& document) const {
    document.vaultItems.push_back(credentialItem(vercelItemID, "Vercel token", Provider::vercel,
                                                 vercelAccount, vercelVersion));
    document.vaultItems.push_back(credentialItem(cloudflareItemID, "Cloudflare token",
                                                 Provider::cloudflare, cloudflareAccount,
                                                 cloudflareVersion));
    document.vaultItems.push_back(credentialItem(sourceID, "Stripe live key", Provider::stripe,
                                                 sourceAccount, sourceVersion));
    document.connections.push_back(connectionOf(vercelConnectionID, Provider::vercel, "Vercel team",
                                                vercelItemID, vercelAccount, vercelVersion));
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

CredentialDeliveryRequest DeliveryWorld::vercelRequest(const std::string& name,
                                                       DeliveryTarget target) const {
    return {projectID,    environmentID, vercelBindingID, sourceID,
            std::nullopt, name,          target,          std::nullopt};
}

CredentialDeliveryRequest DeliveryWorld::workerRequest(const std::string& name) const {
    return {projectID,    environmentID, workerBindingID, sourceID,
            std::nullopt, name,          std::nullopt,    std::nullopt};
}

CredentialDeliveryRequest DeliveryWorld::githubRequest(const std::string& name) const {
    return {projectID,    environmentID, githubBindingID, sourceID,
            std::nullopt, name,          std::nullopt,    std::nullopt};
}

void DeliveryWorld::allowForAgents(const UUID& binding) {
    store->update([&](QuorvaneMetadata& document) {
        document.runtimeSourceAuthorizations.push_back(
            {UUID::random(), sourceID, binding, projectID, environmentID});
    });
}

std::vector<DeployedCredential> DeliveryWorld::ledger() const {
    return store->load().deployedCredentials;
}

void DeliveryWorld::seedLedgerRows(const UUID& environment, const std::vector<std::string>& names,
                                   DeliveryTarget target) {
    store->update([&](QuorvaneMetadata& d) {
        for (const auto& name : names) {
            DeployedCredential row;
            row.destination = {SecretStore::vercelEnvironmentVariable, name, target, vercelProject,
                               "site"};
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

}  // namespace quorvane::brokertest
