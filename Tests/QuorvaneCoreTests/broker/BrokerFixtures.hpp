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
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::brokertest {

UUID fixedID(int n);
Date fixedTime(std::int64_t seconds = 0);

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
        // The owner action the broker named the read's prompt as part of, if any.
        std::optional<std::string> action = std::nullopt;
    };

    MemoryVault();
    ~MemoryVault() override;

    void save(platform::ByteView value, const std::string& account) override;
    VaultSecret read(const std::string& account, const std::string& prompt) override;
    VaultSecret read(const std::string& account, const std::string& prompt,
                     const std::optional<OwnerAuthentication>& authentication) override;
    void delete_(const std::string& account) override;
    // Every value was stored a day before fixedTime().
    std::optional<Date> storedAt(const std::string& account) override;
    static Date storedTime() { return fixedTime(-86400); }

    // The accounts saved and deleted, in order, failed attempts included.
    std::vector<std::string> saves() const;
    std::vector<std::string> deletes() const;
    std::optional<std::string> value(const std::string& account) const;
    void failSavesWith(std::optional<QuorvaneError> failure);
    void failDeleteOf(const std::string& account, QuorvaneError failure);

    std::vector<Read> reads() const;
    void failWith(std::optional<QuorvaneError> failure);
    // What the vault says a value was saved as, as a keychain of its own files does, once
    // told to keep names: a value saved without one reads as unnamed until named.
    void keepNames() {
        std::lock_guard guard(mutex_);
        keepsNames_ = true;
    }
    void nameAs(const std::string& account, SavedValueName as) {
        std::lock_guard guard(mutex_);
        names_[account] = std::move(as);
    }
    ValueNaming naming(const std::string& account) override {
        std::lock_guard guard(mutex_);
        if (!keepsNames_ || !values_.contains(account)) {
            return {};
        }
        const auto found = names_.find(account);
        return found == names_.end() ? ValueNaming{ValueNaming::Kind::unnamed, {}}
                                     : ValueNaming{ValueNaming::Kind::named, found->second};
    }
    bool name(const std::string& account, const SavedValueName& as) override {
        std::lock_guard guard(mutex_);
        if (!keepsNames_ || !values_.contains(account)) {
            return false;
        }
        names_[account] = as;
        return true;
    }
    // Runs while the owner would be looking at the authentication prompt.
    std::function<void()> onRead;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
    bool keepsNames_ = false;
    std::map<std::string, SavedValueName> names_;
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

    ScriptedExecutor();
    ~ScriptedExecutor() override;

    ActionResult execute(Operation operation, const VaultSecret& credential) override;
    ActionResult execute(Operation operation, const ProviderConnectionContext& context,
                         const VaultSecret& credential) override;
    void actionSettled(const UUID& actionID) override;

    std::vector<ProviderConnectionContext> contexts() const;
    std::vector<UUID> settled() const;

    Script script;

  private:
    mutable std::mutex mutex_;
    std::vector<ProviderConnectionContext> contexts_;
    std::vector<UUID> settled_;
};

// The audit trail, in memory; it can be told to fail every append.
class RecordingAudit final : public AuditPersisting {
  public:
    RecordingAudit();
    ~RecordingAudit() override;

    void append(const AuditEvent& event) override;
    std::vector<AuditEvent> events() const;
    bool failing = false;

  private:
    mutable std::mutex mutex_;
    std::vector<AuditEvent> events_;
};

// The receipt log, in memory; `failWhen` decides which appends fail.
class RecordingReceipts final : public ReceiptPersisting {
  public:
    RecordingReceipts();
    ~RecordingReceipts() override;

    void append(const DurableReceipt& receipt) override;
    ReceiptRecovery recover() override;
    std::vector<DurableReceipt> lines() const;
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

    explicit ScriptedAuthenticator(std::shared_ptr<platform::ManualClock> clock);
    ~ScriptedAuthenticator() override;

    OwnerAuthentication authenticateOwner(const std::string& reason,
                                          const std::set<std::string>& unlocking) override;

    std::vector<Request> requests() const;
    // Every context handed out, oldest first.
    std::vector<std::shared_ptr<platform::AuthenticationContext>> contexts() const;
    void failWith(std::optional<QuorvaneError> failure);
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
    ScriptedSigner();
    ~ScriptedSigner() override;

    std::string mac(const Grant& grant) const override;
    std::optional<std::int64_t> revocationWatermark() const override;
    void raiseRevocationWatermark(std::int64_t target) const override;
    std::optional<RevokedGrants> revokedGrants() const override;
    void changeRevokedGrants(const RevokedGrantsChange& change) const override;

    bool failRaising = false;
    bool failReading = false;
    // The record of ended grants: it cannot be written, or cannot be read.
    bool failRecording = false;
    bool failRecordReading = false;

  private:
    GrantSigner signer_;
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
    ScriptedCollaborators();
    ~ScriptedCollaborators();

    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(fixedTime());
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    std::shared_ptr<RecordingAudit> audit = std::make_shared<RecordingAudit>();
    std::shared_ptr<RecordingReceipts> receipts = std::make_shared<RecordingReceipts>();
    std::shared_ptr<ScriptedAuthenticator> authenticator =
        std::make_shared<ScriptedAuthenticator>(clock);

    // The decisions of the receipt lines so far, in order.
    std::vector<AuditDecision> decisions() const;
    // The decisions of the audit events so far, in order.
    std::vector<AuditDecision> auditDecisions() const;
};

Project projectNamed(const UUID& id, std::string name);

Environment environmentNamed(const UUID& id, const UUID& projectID, std::string name,
                             EnvironmentSensitivity sensitivity);

// GitHub's answer to the verification of `connection` through `item`, as these tests give
// it: the account road-user (4242), verified at `at`, able to read the rate limit.
ConnectionVerification gitHubVerification(const Connection& connection, const VaultItem& item,
                                          Date at = fixedTime());

// A vault item whose single default field holds the value under `account`.
VaultItem credentialItem(const UUID& id, std::string label, std::optional<Provider> provider,
                         const std::string& account, const UUID& version,
                         Date createdAt = fixedTime(-86400));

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
    // The paired phones' record signer, of the test's own, its migration already recorded:
    // a pin or revocation a test writes is trusted only once `trusted` coded it.
    std::shared_ptr<DeviceRecordSigner> deviceSigner =
        std::make_shared<DeviceRecordSigner>(platform::asBytes("device-record-key-of-this-world!"));

    // What the broker verified of each credential. Every broker made records first what
    // the world's verified connections say of their credentials, as if the broker had
    // verified them itself, unless `recordsSeededVerifications` is off.
    std::shared_ptr<InMemoryVerifiedCredentials> verified =
        std::make_shared<InMemoryVerifiedCredentials>();
    bool recordsSeededVerifications = true;
    // Records what the connection's verification says of its credential, for that
    // connection and its item, as the broker does once a provider accepted it.
    void recordVerification(const Connection& connection, const VaultItem& item);
    // The passphrase prompt's lines that name the credential under `account`, as the
    // broker's record of it reads: its account, then the name of the connection it was
    // last verified for with when, then its fingerprint; or that it is not verified.
    std::string credentialLines(const std::string& account, const std::string& provider) const;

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

    BrokerWorld();
    ~BrokerWorld();

    void seed(QuorvaneMetadata& document) const;

    std::unique_ptr<QuorvaneBroker> broker();

    ActionRequest request(Operation operation = Operation::githubRateLimit) const;

    void changeWorld(const std::function<void(QuorvaneMetadata&)>& change);

    // The row coded as the broker codes what it writes.
    DevicePairingRecord trusted(DevicePairingRecord pin) const;
    DeviceRevocationRecord trusted(DeviceRevocationRecord revocation) const;
    // Codes every phone row of `document`.
    void trustAll(QuorvaneMetadata& document) const;
};

// The passphrase prompt's lines naming a credential as `record` reads (BrokerWorld's
// credentialLines).
std::string recordedCredentialLines(const std::optional<VerifiedCredential>& record,
                                    const std::string& provider);

// Decisions and texts, in order.
using Trail = std::vector<std::pair<AuditDecision, std::string>>;

Trail receiptTrail(const BrokerWorld& world);

// The audit events of one operation.
Trail auditTrail(const BrokerWorld& world, const std::string& operation);

// Enrols a paired agent that the broker recognises by where it runs: the client row in the
// world's document and the origin's binding in `agents`.
void enrollPairedAgent(BrokerWorld& world, const UUID& clientID, const AgentOrigin& origin,
                       InMemoryAgentBindings& agents);

// The one-day auto-allow grant the owner makes for that client over the world's
// environment, production included; the grant's own approval is forgotten.
GrantSummary grantForClient(BrokerWorld& world, QuorvaneBroker& broker, const UUID& clientID);

// Every form a leaked credential could take in a text.
std::vector<std::string> canaryForms(const std::string& canary = BrokerWorld::credential);

void expectNoCanary(const std::string& where, const std::string& text);

}  // namespace quorvane::brokertest
