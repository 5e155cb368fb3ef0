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

    ScriptedSecretStores();
    ~ScriptedSecretStores() override;

    // The container a scope or a Worker destination names.
    static std::string containerOf(const ProviderResourceScope& scope);

    ResourceOperationResult performResourceOperation(
        Operation operation, const VaultSecret& credential, const ProviderResourceScope& scope,
        const ResourceMutationArguments& arguments,
        const std::optional<VaultSecret>& sourceValue) override;

    std::optional<bool> deliveredEntryExists(const DeliveryDestination& destination,
                                             const VaultSecret&,
                                             const ProviderResourceScope&) override;

    ProviderReceipt putCloudflareWorkerSecret(const VaultSecret& destinationToken,
                                              const VaultSecret& sourceValue,
                                              const CloudflareWorkerDestination& destination,
                                              const std::string& variableName) override;

    void seed(const std::string& container, Entry entry);
    std::vector<Entry> entries(const std::string& container);
    std::vector<Call> calls() const;
    // The operations asked for, in order ("exists" for a per-name question).
    std::vector<std::string> operations() const;
    // Every value that left the Mac, in order.
    std::vector<std::string> sentValues() const;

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
    static std::string text(const VaultSecret& secret);
    std::size_t countCalls(const std::string& operation) const;
    void upsert(std::vector<Entry>& entries, const std::string& name, const std::string& value);

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Entry>> stores_;
    std::vector<Call> calls_;
    std::size_t writes_ = 0;
    std::size_t created_ = 0;
    std::string lastWritten_;
};

ConnectionVerification verifiedAs(Provider provider, const std::string& account,
                                  const UUID& version, const std::string& principal);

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

    DeliveryWorld();
    ~DeliveryWorld();

    static Connection connectionOf(const UUID& id, Provider provider, std::string label,
                                   const UUID& itemID, const std::string& account,
                                   const UUID& version);

    static ProviderResourceScope vercelScope();
    static ProviderResourceScope repositoryScope();

    Binding bindingOf(const UUID& id, const UUID& connection, std::set<Operation> operations) const;

    void seedDelivery(QuorvaneMetadata& document) const;

    CredentialDeliveryRequest vercelRequest(
        const std::string& name = "STRIPE_KEY",
        DeliveryTarget target = DeliveryTarget::production) const;
    CredentialDeliveryRequest workerRequest(const std::string& name = "STRIPE_KEY") const;
    CredentialDeliveryRequest githubRequest(const std::string& name = "STRIPE_KEY") const;

    // The owner allows the source for agents through a binding.
    void allowForAgents(const UUID& binding);

    std::vector<DeployedCredential> ledger() const;

    // Live ledger rows of the source at Vercel names for one target, as deliveries would
    // have left them.
    void seedLedgerRows(const UUID& environment, const std::vector<std::string>& names,
                        DeliveryTarget target = DeliveryTarget::preview);
};

}  // namespace quorvane::brokertest
