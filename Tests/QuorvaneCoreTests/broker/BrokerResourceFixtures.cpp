/*
 * Implements the scripted collaborators that broker tests plug in, and the worlds that seed
 * Cloudflare data for them. The resource executor and the token creator record their input under a
 * mutex, copy the test's hook while still locked, and run it after unlocking; without a hook they
 * return a fixed success. The inventory fake returns whatever its public fields hold.
 * CloudflareWorld stores a credential, adds a connection and a zone binding to the document, and
 * sets compose, which passes the fakes to the broker. OfferedTokenWorld can add a second
 * credential and later connect it.
 */
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"

namespace quorvane::brokertest {

// Kind and resource kind are derived from the operation's taxonomy, so a scripted result cannot
// disagree with the operation it claims to answer.
ResourceOperationResult resourceResult(Operation operation, std::string effect,
                                       std::optional<std::string> resourceID) {
    ResourceOperationResult result;
    result.operation = operation.rawValue();
    result.kind = operation.taxonomy().kind;
    result.resourceKind = operation.taxonomy().resource;
    result.resourceID = std::move(resourceID);
    result.effect = std::move(effect);
    return result;
}

// ScriptedResourceExecutor

ScriptedResourceExecutor::ScriptedResourceExecutor() = default;
ScriptedResourceExecutor::~ScriptedResourceExecutor() = default;

// Records the call, then lets the script decide the result. The call is stored first, so it can
// still be inspected when the script throws.
ResourceOperationResult ScriptedResourceExecutor::performResourceOperation(
    Operation operation, const VaultSecret& credential, const ProviderResourceScope& scope,
    const ResourceMutationArguments& arguments, const std::optional<VaultSecret>&) {
    Script run;
    {
        std::lock_guard guard(mutex_);
        std::string value;
        // The bytes are reachable only inside this callback, so they are copied into a string that
        // tests can compare later.
        credential.withBytes([&](platform::ByteView bytes) { value = platform::toString(bytes); });
        calls_.push_back({operation, scope, arguments, value});
        // Copied under the lock and run outside it. A script that calls calls() while the mutex
        // was held would deadlock, because std::mutex is not recursive.
        run = script;
    }
    if (run) {
        return run(operation, scope, arguments);
    }
    // The effect text and id are the same for every operation; a test that cares about them has to
    // set a script.
    return resourceResult(operation, "Created the DNS record www.",
                          "0a1b2c3d4e5f60718293a4b5c6d7e8f9");
}

// Returns a copy made under the lock, so the caller can walk it while other calls are still being
// recorded.
std::vector<ScriptedResourceExecutor::Call> ScriptedResourceExecutor::calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
}

// ScriptedTokenCreator

ScriptedTokenCreator::ScriptedTokenCreator() = default;
ScriptedTokenCreator::~ScriptedTokenCreator() = default;

// Records the plan and the managing credential in the same locked block, so equal indexes in
// plans() and managingValues() belong to the same call.
CreatedProviderResource ScriptedTokenCreator::createCloudflareToken(
    const VaultSecret& managing, const CloudflareTokenCreationPlan& plan) {
    std::function<void(const CloudflareTokenCreationPlan&)> hook;
    {
        std::lock_guard guard(mutex_);
        plans_.push_back(plan);
        managing.withBytes([&](platform::ByteView bytes) {
            managingValues_.push_back(platform::toString(bytes));
        });
        hook = onCreate;
    }
    // The hook returns nothing and cannot alter the result. It can change the world in the middle
    // of a creation, or throw, in which case no token is returned but the plan stays recorded.
    if (hook) {
        hook(plan);
    }
    return CreatedProviderResource{
        ProviderResourceKind::cloudflareAPIToken,  tokenID, plan.tokenName, "active", std::nullopt,
        VaultSecret(platform::asBytes(tokenValue))};
}

// Ignores the credential and records the id before the hook runs. Unlike onCreate, this hook
// supplies the return value; without one, the revocation is reported as successful.
ProviderResourceRevocation ScriptedTokenCreator::revokeCloudflareToken(const VaultSecret&,
                                                                       const std::string& id) {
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

std::vector<CloudflareTokenCreationPlan> ScriptedTokenCreator::plans() const {
    std::lock_guard guard(mutex_);
    return plans_;
}

std::vector<std::string> ScriptedTokenCreator::managingValues() const {
    std::lock_guard guard(mutex_);
    return managingValues_;
}

std::vector<std::string> ScriptedTokenCreator::revocations() const {
    std::lock_guard guard(mutex_);
    return revocations_;
}

// ScriptedInventory

ScriptedInventory::ScriptedInventory() = default;
ScriptedInventory::~ScriptedInventory() = default;

std::vector<ProvisioningInventoryMatch> ScriptedInventory::provisioningMatches(
    Provider, const std::set<ProviderResourceScopeKind>&, const UUID&, const UUID&,
    const QuorvaneMetadata&, Date, std::size_t) const {
    return matches;
}

// The one rule enforced here is a limit of at least 1; zero and negative limits throw. A valid
// query comes back unchanged.
InventoryQuery ScriptedInventory::validated(const InventoryQuery& query) const {
    if (query.limit < 1) {
        throw QuorvaneError::invalidInput("A resource search returns at least one row.");
    }
    return query;
}

// The phrase ends up inside sheet and audit sentences. Text www gives: matching "www"; empty text
// gives: every cached resource.
std::string ScriptedInventory::description(const InventoryQuery& query) const {
    return query.text.empty() ? "every cached resource" : "matching \"" + query.text + "\"";
}

InventoryPage ScriptedInventory::search(const InventoryQuery&, const QuorvaneMetadata&,
                                        Date) const {
    return page;
}

std::optional<ProviderResourceScope> ScriptedInventory::scope(const ResourceRecord&) const {
    return recordScope;
}

std::set<Operation> ScriptedInventory::defaultOperations(const ProviderResourceScope&) const {
    return defaults;
}

std::vector<InventoryRefreshStep> ScriptedInventory::refreshSteps(const UUID&,
                                                                  const QuorvaneMetadata&) const {
    return steps;
}

InventoryReadRecords ScriptedInventory::recordsFromResourceRead(Operation operation,
                                                                const ResourceOperationResult&,
                                                                const ProviderResourceScope&,
                                                                const UUID& connectionID,
                                                                Date at) const {
    // An unset function gives an empty result instead of throwing bad_function_call, so worlds
    // that never refresh need not set one. The table read below behaves the same way.
    return records ? records(operation, connectionID, at) : InventoryReadRecords{};
}

InventoryReadRecords ScriptedInventory::recordsFromTableRead(
    Operation operation, const std::map<std::string, std::string>&, const UUID& connectionID,
    Date at) const {
    return records ? records(operation, connectionID, at) : InventoryReadRecords{};
}

std::optional<std::string> ScriptedInventory::coverageNotice(
    const std::map<std::string, std::string>& fields) const {
    // A missing field and a field with another value both mean that there is nothing to report.
    const auto scope = fields.find("inventory_scope");
    if (scope != fields.end() && scope->second == "first_page") {
        return "Inventory covers the first page only; additional resources may exist.";
    }
    return std::nullopt;
}

std::vector<Operation> ScriptedInventory::supportedOperations(Provider) const {
    return supported;
}

// CloudflareWorld

CloudflareWorld::CloudflareWorld() {
    // Saved under the same account name that the seeded vault item and verification carry, so the
    // three agree on which credential is meant.
    vault->save(platform::asBytes(managingToken), cloudflareAccount);
    // Adds to the base world's document rather than replacing it, so the GitHub connection and
    // binding keep index 0 and the Cloudflare ones follow.
    store->update([&](QuorvaneMetadata& document) { seedCloudflare(document); });
    // Captures this and reads the pointers when it runs, so a test can swap or clear a fake until
    // the broker is built. The world must outlive any use of this function.
    compose = [this](QuorvaneBroker::Collaborators& parts) {
        parts.resourceExecutor = resources;
        parts.resourceCreator = creator;
        parts.inventory = inventory;
    };
}

CloudflareWorld::~CloudflareWorld() = default;

ProviderResourceScope CloudflareWorld::zone() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareZone;
    scope.zoneID = zoneID;
    scope.label = "example.com";
    return scope;
}

// Appends a vault item, a verified connection to it and a zone binding on that connection, linked
// by their ids.
void CloudflareWorld::seedCloudflare(QuorvaneMetadata& document) const {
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
    // Version and account repeat those of the vault item, so the verification describes the
    // credential the connection now uses.
    verification.credentialVersion = cloudflareVersion;
    verification.keychainAccount = cloudflareAccount;
    // Asked from the code instead of fixed, so the seeded verification stays current when the
    // provider contract's revision changes.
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
    // All four are DNS record operations, matching the zone scope set below.
    binding.allowedOperations = {
        Operation::cloudflareDNSRecordList, Operation::cloudflareDNSRecordCreate,
        Operation::cloudflareDNSRecordUpdate, Operation::cloudflareDNSRecordDelete};
    binding.resourceScope = zone();
    document.bindings.push_back(binding);
}

// Targets the seeded zone binding. A read can pass nullopt, which leaves the mutation part of the
// request empty.
ActionRequest CloudflareWorld::resourceRequest(
    Operation operation, std::optional<ResourceMutationArguments> arguments) const {
    ActionRequest action;
    action.projectID = projectID;
    action.environmentID = environmentID;
    action.bindingID = zoneBindingID;
    action.operation = operation;
    action.resourceMutation = std::move(arguments);
    return action;
}

// Builds an A record request for www in which the key and the content vary, so tests can repeat a
// key with equal or different content. Field values are text, including the ttl.
ActionRequest CloudflareWorld::createRecord(const std::string& key,
                                            const std::string& content) const {
    return resourceRequest(Operation::cloudflareDNSRecordCreate,
                           ResourceMutationArguments(std::nullopt,
                                                     {{ResourceFieldKey::recordType, "A"},
                                                      {ResourceFieldKey::name, "www"},
                                                      {ResourceFieldKey::content, content},
                                                      {ResourceFieldKey::ttl, "300"}},
                                                     false, key, std::nullopt));
}

ProviderResourceCreationRequest CloudflareWorld::tokenCreation(std::string label) const {
    return {projectID,
            environmentID,
            cloudflareConnectionID,
            ProvisioningCapability::cloudflareDNSEdit,
            CloudflareTokenTarget{accountID, std::string(zoneID)},
            std::move(label)};
}

// The binding must be present, because the lookup result is dereferenced directly. The reference
// is valid until the bindings vector grows or loses an element, so use it before adding one.
Binding& CloudflareWorld::zoneBinding(QuorvaneMetadata& document) const {
    return *firstWithID(document.bindings, zoneBindingID);
}

// OfferedTokenWorld

OfferedTokenWorld::OfferedTokenWorld() = default;
OfferedTokenWorld::~OfferedTokenWorld() = default;

// Adds a vault item and the provisioning row that explains where it came from, joined by
// offeredItemID. No connection is made, so the credential exists without being in use.
void OfferedTokenWorld::offerAnItem() {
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

// Turns the offered item into a verified connection and returns its id. Call offerAnItem first, so
// that the vault item it points to exists.
UUID OfferedTokenWorld::connectTheOfferedItem() {
    const UUID id = fixedID(54);
    changeWorld([&](QuorvaneMetadata& document) {
        // Copying the seeded connection carries over its verified state and contract revision;
        // just the identifying fields need replacing.
        Connection connection = *firstWithID(document.connections, cloudflareConnectionID);
        connection.id = id;
        connection.label = "Scoped DNS";
        connection.vaultItemID = offeredItemID;
        // The copied verification still names the managing credential, so its account and version
        // are switched to the offered ones along with the item id.
        connection.verification->keychainAccount = offeredAccount;
        connection.verification->credentialVersion = offeredVersion;
        document.connections.push_back(connection);
    });
    return id;
}

}  // namespace quorvane::brokertest
