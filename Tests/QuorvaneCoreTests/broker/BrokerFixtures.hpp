#pragma once

// Scripted doubles for driving a real QuorvaneBroker: the owner's answers, the
// keychain, the provider, the audit trail and the receipt log, on a metadata document
// in a temporary directory.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::brokertest {

inline UUID fixedID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

inline Date fixedTime(std::int64_t seconds = 0) {
    return *platform::parseISO8601("2026-09-10T12:00:00Z") + std::chrono::seconds(seconds);
}

// The keychain: values by account; every read is recorded with its prompt and whether
// it was handed a still-valid owner authentication.
class MemoryVault final : public SecretVault {
  public:
    struct Read {
        std::string account;
        std::string prompt;
        bool reusedAuthentication = false;
        // Whether the broker handed the read an owner authentication at all.
        bool handedAuthentication = false;
    };

    void save(platform::ByteView value, const std::string& account) override {
        std::lock_guard guard(mutex_);
        saves_.push_back(account);
        if (saveFailure_) {
            throw *saveFailure_;
        }
        values_[account] = platform::toString(value);
    }
    VaultSecret read(const std::string& account, const std::string& prompt) override {
        return read(account, prompt, std::nullopt);
    }
    VaultSecret read(const std::string& account, const std::string& prompt,
                     const std::optional<OwnerAuthentication>& authentication) override {
        std::function<void()> hook;
        std::optional<QuorvaneError> failure;
        std::optional<std::string> value;
        {
            std::lock_guard guard(mutex_);
            reads_.push_back({account, prompt,
                              authentication && authentication->isValid(
                                                    account, platform::SystemClock::shared().now()),
                              authentication.has_value()});
            hook = onRead;
            failure = failure_;
            if (auto found = values_.find(account); found != values_.end()) {
                value = found->second;
            }
        }
        if (hook) {
            hook();
        }
        if (failure) {
            throw *failure;
        }
        if (!value) {
            throw QuorvaneError::destinationNotFound();
        }
        return VaultSecret(platform::asBytes(*value));
    }
    void delete_(const std::string& account) override {
        std::lock_guard guard(mutex_);
        deletes_.push_back(account);
        if (auto failure = deleteFailures_.find(account); failure != deleteFailures_.end()) {
            throw failure->second;
        }
        values_.erase(account);
    }

    // The accounts saved and deleted, in order, failed attempts included.
    std::vector<std::string> saves() const {
        std::lock_guard guard(mutex_);
        return saves_;
    }
    std::vector<std::string> deletes() const {
        std::lock_guard guard(mutex_);
        return deletes_;
    }
    std::optional<std::string> value(const std::string& account) const {
        std::lock_guard guard(mutex_);
        if (auto found = values_.find(account); found != values_.end()) {
            return found->second;
        }
        return std::nullopt;
    }
    void failSavesWith(std::optional<QuorvaneError> failure) {
        std::lock_guard guard(mutex_);
        saveFailure_ = std::move(failure);
    }
    void failDeleteOf(const std::string& account, QuorvaneError failure) {
        std::lock_guard guard(mutex_);
        deleteFailures_.insert_or_assign(account, std::move(failure));
    }

    std::vector<Read> reads() const {
        std::lock_guard guard(mutex_);
        return reads_;
    }
    void failWith(std::optional<QuorvaneError> failure) {
        std::lock_guard guard(mutex_);
        failure_ = std::move(failure);
    }
    // Runs while the owner would be looking at the authentication prompt.
    std::function<void()> onRead;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
    std::vector<Read> reads_;
    std::optional<QuorvaneError> failure_;
    std::vector<std::string> saves_;
    std::vector<std::string> deletes_;
    std::optional<QuorvaneError> saveFailure_;
    std::map<std::string, QuorvaneError> deleteFailures_;
};

// The provider: answers from a script and records what it was asked.
class ScriptedExecutor final : public ProviderExecutor {
  public:
    using Script = std::function<ActionResult(Operation, const ProviderConnectionContext&,
                                              const VaultSecret&)>;

    ActionResult execute(Operation operation, const VaultSecret& credential) override {
        ProviderConnectionContext context;
        return execute(operation, context, credential);
    }
    ActionResult execute(Operation operation, const ProviderConnectionContext& context,
                         const VaultSecret& credential) override {
        Script run;
        {
            std::lock_guard guard(mutex_);
            contexts_.push_back(context);
            run = script;
        }
        if (!run) {
            return ActionResult{"Rate limit read.", {{"remaining", "4999"}}};
        }
        return run(operation, context, credential);
    }
    void actionSettled(const UUID& actionID) override {
        std::lock_guard guard(mutex_);
        settled_.push_back(actionID);
    }

    std::vector<ProviderConnectionContext> contexts() const {
        std::lock_guard guard(mutex_);
        return contexts_;
    }
    std::vector<UUID> settled() const {
        std::lock_guard guard(mutex_);
        return settled_;
    }

    Script script;

  private:
    mutable std::mutex mutex_;
    std::vector<ProviderConnectionContext> contexts_;
    std::vector<UUID> settled_;
};

// The audit trail, in memory; it can be told to fail every append.
class RecordingAudit final : public AuditPersisting {
  public:
    void append(const AuditEvent& event) override {
        std::lock_guard guard(mutex_);
        if (failing) {
            throw QuorvaneError::storage("Could not save local metadata: the disk is full.");
        }
        events_.push_back(event);
    }
    std::vector<AuditEvent> events() const {
        std::lock_guard guard(mutex_);
        return events_;
    }
    bool failing = false;

  private:
    mutable std::mutex mutex_;
    std::vector<AuditEvent> events_;
};

// The receipt log, in memory; `failWhen` decides which appends fail.
class RecordingReceipts final : public ReceiptPersisting {
  public:
    void append(const DurableReceipt& receipt) override {
        std::lock_guard guard(mutex_);
        if (failWhen && failWhen(receipt)) {
            throw QuorvaneError::storage("Could not append a durable receipt.");
        }
        lines_.push_back(receipt);
    }
    ReceiptRecovery recover() override { return ReceiptRecovery{}; }
    std::vector<DurableReceipt> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    std::function<bool(const DurableReceipt&)> failWhen;

  private:
    mutable std::mutex mutex_;
    std::vector<DurableReceipt> lines_;
};

// The owner's authentication with the operating system: answers from a script,
// records each request and keeps every context it handed out, so a test can see which
// ones the broker invalidated. Stamps each authentication with the broker's clock.
class ScriptedAuthenticator final : public OwnerAuthenticating {
  public:
    struct Request {
        std::string reason;
        std::set<std::string> accounts;
    };

    explicit ScriptedAuthenticator(std::shared_ptr<platform::ManualClock> clock)
        : clock_(std::move(clock)) {}

    OwnerAuthentication authenticateOwner(const std::string& reason,
                                          const std::set<std::string>& unlocking) override {
        std::function<void()> hook;
        std::optional<QuorvaneError> failure;
        {
            std::lock_guard guard(mutex_);
            requests_.push_back({reason, unlocking});
            hook = onAuthenticate;
            failure = failure_;
        }
        if (hook) {
            hook();
        }
        if (failure) {
            throw *failure;
        }
        auto context = std::make_shared<platform::AuthenticationContext>();
        {
            std::lock_guard guard(mutex_);
            contexts_.push_back(context);
        }
        return OwnerAuthentication(UUID::random(), clock_->now(), unlocking,
                                   std::make_shared<const OwnerAuthenticationContext>(context));
    }

    std::vector<Request> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }
    // Every context handed out, oldest first.
    std::vector<std::shared_ptr<platform::AuthenticationContext>> contexts() const {
        std::lock_guard guard(mutex_);
        return contexts_;
    }
    void failWith(std::optional<QuorvaneError> failure) {
        std::lock_guard guard(mutex_);
        failure_ = std::move(failure);
    }
    // Runs while the owner would be looking at the authentication dialog.
    std::function<void()> onAuthenticate;

  private:
    std::shared_ptr<platform::ManualClock> clock_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<std::shared_ptr<platform::AuthenticationContext>> contexts_;
    std::optional<QuorvaneError> failure_;
};

// A grant signer of the test's own, so no test sees the watermark another one raised in
// the process signer; it can be told to fail raising or reading the watermark.
class ScriptedSigner final : public GrantSigning {
  public:
    std::string mac(const Grant& grant) const override { return signer_.mac(grant); }
    std::optional<std::int64_t> revocationWatermark() const override {
        if (failReading) {
            throw QuorvaneError::storage("The revocation anchor could not be read.");
        }
        return signer_.revocationWatermark();
    }
    void raiseRevocationWatermark(std::int64_t target) const override {
        if (failRaising) {
            throw QuorvaneError::storage("The revocation anchor could not be written.");
        }
        signer_.raiseRevocationWatermark(target);
    }

    bool failRaising = false;
    bool failReading = false;

  private:
    GrantSigner signer_{platform::asBytes("broker tests' grant signing key, 32+ bytes long")};
};

// The grant signer the broker service runs with, over a keychain of the test's own: its
// key and its revocation watermark are item files that any process of the owner's user
// could delete.
struct KeychainSigning {
    static constexpr const char* group = "ABCDE12345.com.example.vault";

    quorvane::testing::TemporaryDirectory root;
    std::shared_ptr<platform::Keychain> keychain =
        std::make_shared<platform::Keychain>(root.path(), nullptr);
    std::shared_ptr<KeychainGrantSigningKey> signer = std::make_shared<KeychainGrantSigningKey>(
        std::string(KeychainVault::service), KeychainAccessGroup::LaunchDecision::pinned(group),
        keychain);

    platform::KeychainItemKey watermarkItem() const {
        return {std::string(group) + ".broker", std::string(KeychainVault::service),
                std::string(KeychainGrantSigningKey::watermarkAccount)};
    }
    bool holdsWatermark() const { return keychain->read(watermarkItem()).ok(); }
    void removeWatermark() const {
        ASSERT_EQ(keychain->remove(watermarkItem()), platform::KeychainStatus::success);
    }
};

// What every service over the metadata document is handed in a test: a manual clock, the
// keychain, the audit trail, the receipt log and the owner's authentication on that clock.
struct ScriptedCollaborators {
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(fixedTime());
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    std::shared_ptr<RecordingAudit> audit = std::make_shared<RecordingAudit>();
    std::shared_ptr<RecordingReceipts> receipts = std::make_shared<RecordingReceipts>();
    std::shared_ptr<ScriptedAuthenticator> authenticator =
        std::make_shared<ScriptedAuthenticator>(clock);

    // The decisions of the receipt lines so far, in order.
    std::vector<AuditDecision> decisions() const {
        std::vector<AuditDecision> decisions;
        for (const auto& line : receipts->lines()) {
            decisions.push_back(line.decision);
        }
        return decisions;
    }
    // The decisions of the audit events so far, in order.
    std::vector<AuditDecision> auditDecisions() const {
        std::vector<AuditDecision> decisions;
        for (const auto& event : audit->events()) {
            decisions.push_back(event.decision);
        }
        return decisions;
    }
};

inline Project projectNamed(const UUID& id, std::string name) {
    Project project;
    project.id = id;
    project.name = std::move(name);
    project.createdAt = fixedTime(-86400);
    return project;
}

inline Environment environmentNamed(const UUID& id, const UUID& projectID, std::string name,
                                    EnvironmentSensitivity sensitivity) {
    Environment environment;
    environment.id = id;
    environment.projectID = projectID;
    environment.name = std::move(name);
    environment.sensitivity = sensitivity;
    environment.createdAt = fixedTime(-86400);
    return environment;
}

// A vault item whose single default field holds the value under `account`.
inline VaultItem credentialItem(const UUID& id, std::string label, std::optional<Provider> provider,
                                const std::string& account, const UUID& version,
                                Date createdAt = fixedTime(-86400)) {
    VaultItem item;
    item.id = id;
    item.label = std::move(label);
    item.provider = provider;
    item.keychainAccount = account;
    item.credentialVersion = version;
    item.vaultID = Vault::defaultID;
    item.createdAt = createdAt;
    item.fields = {VaultItem::defaultField(id, "apiKey", account, version)};
    return item;
}

// One project "Website" with its "Production" environment, a verified GitHub
// connection whose credential sits in the keychain, and a binding that allows the rate
// limit read; a broker over it with scripted owner, keychain and provider.
struct BrokerWorld : ScriptedCollaborators {
    static constexpr const char* account = "quorvane.item.github";
    static constexpr const char* credential = "ghp_canaryCANARY0123456789abcdefCANARY";

    quorvane::testing::TemporaryDirectory temp;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(temp.path());
    std::shared_ptr<ScriptedExecutor> executor = std::make_shared<ScriptedExecutor>();
    std::shared_ptr<GrantSecretCache> cache = std::make_shared<GrantSecretCache>();
    std::shared_ptr<ScriptedSigner> signer = std::make_shared<ScriptedSigner>();

    std::mutex approvalMutex;
    std::vector<ApprovalDetails> approvals;
    // Adds or replaces collaborators of every broker made after it is set.
    std::function<void(QuorvaneBroker::Collaborators&)> compose;
    // The owner's answer; it may also change the world while the prompt is open.
    std::function<bool(const ApprovalDetails&)> answer = [](const ApprovalDetails&) {
        return true;
    };

    UUID projectID = fixedID(1);
    UUID environmentID = fixedID(2);
    UUID connectionID = fixedID(3);
    UUID itemID = fixedID(4);
    UUID bindingID = fixedID(5);
    UUID credentialVersion = fixedID(6);

    BrokerWorld() {
        vault->save(platform::asBytes(credential), account);
        store->update([&](QuorvaneMetadata& document) { seed(document); });
    }

    void seed(QuorvaneMetadata& document) const {
        document.projects.push_back(projectNamed(projectID, "Website"));
        document.environments.push_back(environmentNamed(environmentID, projectID, "Production",
                                                         EnvironmentSensitivity::production));
        document.vaultItems.push_back(
            credentialItem(itemID, "GitHub token", Provider::github, account, credentialVersion));

        Connection connection;
        connection.id = connectionID;
        connection.provider = Provider::github;
        connection.label = "octo-org";
        connection.vaultItemID = itemID;
        connection.state = ConnectionState::verified;
        connection.lastVerifiedAt = fixedTime(-60);
        ConnectionVerification verification;
        verification.credentialVersion = credentialVersion;
        verification.keychainAccount = account;
        verification.providerContractRevision =
            ConnectionVerification::contractRevision(Provider::github);
        verification.verifiedAt = fixedTime(-60);
        verification.principalLabel = "octocat";
        verification.scopeStatus = ScopeStatus::known;
        verification.capabilities = {Operation::githubRateLimit};
        connection.verification = verification;
        document.connections.push_back(connection);

        Binding binding;
        binding.id = bindingID;
        binding.projectID = projectID;
        binding.environmentID = environmentID;
        binding.connectionID = connectionID;
        binding.allowedOperations = {Operation::githubRateLimit};
        document.bindings.push_back(binding);
    }

    std::unique_ptr<QuorvaneBroker> broker() {
        QuorvaneBroker::Collaborators parts;
        parts.metadata = store;
        parts.vault = vault;
        parts.executor = executor;
        parts.receipts = receipts;
        parts.audit = audit;
        parts.now = [clock = clock] { return clock->now(); };
        parts.grantCache = cache;
        parts.authenticator = authenticator;
        parts.grantSigner = signer;
        parts.approve = [this](const ApprovalDetails& details) {
            std::function<bool(const ApprovalDetails&)> reply;
            {
                std::lock_guard guard(approvalMutex);
                approvals.push_back(details);
                reply = answer;
            }
            return reply(details);
        };
        if (compose) {
            compose(parts);
        }
        return std::make_unique<QuorvaneBroker>(std::move(parts));
    }

    ActionRequest request(Operation operation = Operation::githubRateLimit) const {
        ActionRequest action;
        action.projectID = projectID;
        action.environmentID = environmentID;
        action.bindingID = bindingID;
        action.operation = operation;
        return action;
    }

    void changeWorld(const std::function<void(QuorvaneMetadata&)>& change) {
        store->update(change);
    }
};

// Decisions and texts, in order.
using Trail = std::vector<std::pair<AuditDecision, std::string>>;

inline Trail receiptTrail(const BrokerWorld& world) {
    Trail trail;
    for (const auto& line : world.receipts->lines()) {
        trail.emplace_back(line.decision, line.result);
    }
    return trail;
}

// The audit events of one operation.
inline Trail auditTrail(const BrokerWorld& world, const std::string& operation) {
    Trail trail;
    for (const auto& event : world.audit->events()) {
        if (event.operation == operation) {
            trail.emplace_back(event.decision, event.result);
        }
    }
    return trail;
}

// Enrols a paired agent that the broker recognises by where it runs: the client row in the
// world's document and the origin's binding in `agents`.
inline void enrollPairedAgent(BrokerWorld& world, const UUID& clientID, const AgentOrigin& origin,
                              InMemoryAgentBindings& agents) {
    world.store->update([&](QuorvaneMetadata& document) {
        EnrolledClient client;
        client.id = clientID;
        client.displayName = "Site agent";
        client.credentialHash = ClientEnrollment::hash("pairing:" + origin.digest());
        client.createdAt = fixedTime(-3600);
        client.kind = EnrolledClientKind::pairedInstance;
        client.identificationStrength = origin.strength();
        client.pairingDigest = origin.digest();
        document.enrolledClients.push_back(client);
    });
    agents.bind(origin.digest(), clientID);
}

// The one-day auto-allow grant the owner makes for that client over the world's
// environment, production included; the grant's own approval is forgotten.
inline GrantSummary grantForClient(BrokerWorld& world, QuorvaneBroker& broker,
                                   const UUID& clientID) {
    GrantRequest request;
    request.scope = GrantScope::client(clientID);
    request.environmentIDs = {world.environmentID};
    request.duration = GrantDuration::oneDay;
    request.includeProduction = true;
    GrantSummary grant = broker.createGrant(request);
    world.approvals.clear();
    return grant;
}

// Every form a leaked credential could take in a text.
inline std::vector<std::string> canaryForms(const std::string& canary = BrokerWorld::credential) {
    const auto bytes = platform::asBytes(canary);
    std::string upperHex = platform::crypto::hex(bytes);
    for (auto& c : upperHex) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return {canary, platform::crypto::hex(bytes), upperHex, platform::crypto::base64Encode(bytes),
            platform::crypto::base64URLEncode(bytes),
            // A recognisable part alone is a leak too.
            canary.substr(4, 20)};
}

inline void expectNoCanary(const std::string& where, const std::string& text) {
    for (const auto& form : canaryForms()) {
        EXPECT_EQ(text.find(form), std::string::npos) << where << " holds the credential";
    }
}

}  // namespace quorvane::brokertest
