#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisionedResource.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneProviders/adapters/TableDrivenProviderAdapter.hpp"
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"
#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ProviderRouteTable.hpp"

namespace quorvane {

// The one value through which the broker, and the desktop when it verifies a connection,
// reach every provider. Every request leaves through its transport, which sends only what
// equals the route's approved template; what comes back reaches the caller only as fixed
// summaries and value-free fields. Requests go by the hard-wired OpenAI and Cloudflare
// routes, by a provider manifest's table route (TableDrivenProviderAdapter), or by a
// regional or tenant-filled variant of one.
//
// A plain value: copies share the transport and the token cache, which holds the access
// tokens exchanged for approved actions until the action settles, the process locks or
// the cache's own limits end them. It holds no other state, no lock and no secret, and
// every verb may run on many threads at once. Nothing is retried. The route table and
// the clock are borrowed and must outlive every copy.
//
// The verbs are defined one file per area: the reads and the shared steps here, the
// connection verification, the Worker secret delivery and the provider resources beside.
// The resource operations and the scoped tokens are the resource adapter's and the
// Cloudflare token component's, driven with this value's transport.
class QuorvaneProviderAdapters final : public ProviderExecutor,
                                       public ConnectionVerifier,
                                       public RuntimeProviderExecutor,
                                       public ProviderResourceExecuting,
                                       public ProviderResourceCreating {
  public:
    QuorvaneProviderAdapters(std::shared_ptr<FixedHTTPTransport> transport,
                             std::shared_ptr<TokenExchangeCache> tokenCache,
                             const ProviderRouteTable& table = ProviderRouteTable::shared(),
                             const platform::Clock& clock = platform::SystemClock::shared());

    const std::shared_ptr<FixedHTTPTransport>& transport() const noexcept { return transport_; }
    const std::shared_ptr<TokenExchangeCache>& tokenCache() const noexcept { return tokenCache_; }
    const ProviderRouteTable& table() const noexcept { return *table_; }
    const platform::Clock& clock() const noexcept { return *clock_; }

    // --- Agent reads (ProviderExecutor) ---------------------------------------------------

    // Forgets the access tokens exchanged for the approved action.
    void actionSettled(const UUID& actionID) override;
    // The same as the region form without a region.
    ActionResult execute(Operation operation, const VaultSecret& credential) override;
    // One read, on the provider's primary region or the given one. Throws QuorvaneError:
    // invalidInput "A provider token is required." first; the regional routing's
    // refusals; unsupported "That provider documents one region only.", "That operation
    // has no compiled adapter." and the Worker secret refusal; the table adapter's and
    // the projection's errors; for the hard-wired reads the transport's errors, the
    // status refusal and providerResultInvalid for a reply that is not a JSON document.
    ActionResult execute(Operation operation, const std::optional<std::string>& region,
                         const VaultSecret& credential) override;
    // The broker's entry: a tenant is refused for a provider that takes none, and a
    // tenanted or token-exchange provider's table route receives the whole context.
    ActionResult execute(Operation operation, const ProviderConnectionContext& context,
                         const VaultSecret& credential) override;

    // --- Verification (ConnectionVerifier) -------------------------------------------------

    // One verification read for the connection with the item's credential. The access
    // token a verification exchanges is dropped as soon as it returns, either way.
    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret& credential) override;

    // --- Worker secret delivery (RuntimeProviderExecutor) ----------------------------------

    // At most three requests: a listing of the Worker's secrets that the destination token
    // must be able to read, the write, and, when the write's outcome is not a clean
    // acceptance, one more listing before the result is reported unknown.
    ProviderReceipt putCloudflareWorkerSecret(const VaultSecret& destinationToken,
                                              const VaultSecret& sourceValue,
                                              const CloudflareWorkerDestination& destination,
                                              const std::string& variableName) override;

    // --- Provider resources (ProviderResourceExecuting, ProviderResourceCreating) --------

    // One resource operation inside the bound scope, through the resource adapter.
    ResourceOperationResult performResourceOperation(
        Operation operation, const VaultSecret& credential, const ProviderResourceScope& scope,
        const ResourceMutationArguments& arguments,
        const std::optional<VaultSecret>& sourceValue) override;
    // Whether a delivered entry exists: GitHub's Actions secret check, absent elsewhere.
    std::optional<bool> deliveredEntryExists(const DeliveryDestination& destination,
                                             const VaultSecret& credential,
                                             const ProviderResourceScope& scope) override;
    // A scoped Cloudflare token minted with the managing token, and its revocation.
    CreatedProviderResource createCloudflareToken(const VaultSecret& managingToken,
                                                  const CloudflareTokenCreationPlan& plan) override;
    ProviderResourceRevocation revokeCloudflareToken(const VaultSecret& managingToken,
                                                     const std::string& tokenID) override;

    // --- Fixed texts and limits ------------------------------------------------------------

    static constexpr std::string_view tokenRequiredMessage = "A provider token is required.";
    static constexpr std::string_view noCompiledAdapterMessage =
        "That operation has no compiled adapter.";
    static constexpr std::string_view noCompiledProviderMessage =
        "That provider has no compiled adapter.";
    static constexpr std::string_view oneRegionMessage = "That provider documents one region only.";
    static constexpr std::string_view noTenantMessage = "That provider does not take a tenant.";
    static constexpr std::string_view workerSecretOnlyByDeliveryMessage =
        "Worker secret delivery requires an approved local source item.";
    static constexpr std::string_view itemCannotVerifyMessage =
        "The selected vault item cannot verify this connection.";
    static constexpr std::string_view openAIModelsSummary = "OpenAI model catalogue retrieved.";
    static constexpr std::string_view cloudflareVerifySummary =
        "Cloudflare token verification completed.";
    static constexpr std::string_view workerParametersMessage =
        "The bound Cloudflare Worker delivery parameters are invalid.";
    static constexpr std::string_view workerTokenOrValueMessage =
        "The protected token or source value is not valid UTF-8.";

    static constexpr std::size_t inspectedModelEntries = 25;
    static constexpr std::size_t longestReplyIdentifierBytes = 128;
    static constexpr std::size_t largestWorkerSecretBytes = 5120;
    static constexpr std::size_t workerSecretBodyCapacity = 6144;
    static constexpr std::size_t longestWorkerVariableNameBytes = 128;

  private:
    TableDrivenProviderAdapter tableAdapter() const;
    // The manifest and operation spec of a table operation, or the no-adapter refusal.
    const ProviderAdapterManifest& requireManifest(Operation operation) const;
    // One table read: send the route, then project the reply with the operation's spec.
    ActionResult runTable(Operation operation, TableRoute route, const VaultSecret& credential,
                          const std::optional<ProviderConnectionContext>& context) const;

    // The transport's send for a read: an error that is not a QuorvaneError, and a
    // resultUnknown, become upstreamUnavailable; every other QuorvaneError passes.
    FixedHTTPResponse safeSend(const FixedHTTPRequest& request) const;
    // The status check of the hard-wired reads: 200 to 299 pass, anything else is
    // transport "Provider request failed (HTTP <status>).".
    static void requireSuccess(const FixedHTTPResponse& reply);
    // The reply's document, or providerResultInvalid when it is not JSON with an object
    // or an array at the top.
    static nlohmann::json document(const FixedHTTPResponse& reply);

    FixedHTTPRequest openAIModelsRequest(const VaultSecret& credential) const;
    FixedHTTPRequest cloudflareVerifyRequest(const VaultSecret& credential) const;
    ActionResult openAIListModels(const VaultSecret& credential) const;
    ActionResult cloudflareVerifyToken(const VaultSecret& credential) const;

    // Verification steps (defined with verify).
    ConnectionVerification cloudflareVerification(const VaultItem& item,
                                                  const VaultSecret& credential) const;
    ConnectionVerification openAIVerification(const VaultItem& item,
                                              const VaultSecret& credential) const;
    ConnectionVerification tableVerification(const Connection& connection, const VaultItem& item,
                                             const VaultSecret& credential,
                                             const ProviderAdapterManifest& manifest,
                                             TableRoute route,
                                             const ProviderConnectionContext& context) const;
    static std::optional<std::string> safeOpenAIOrganization(
        const std::optional<std::string>& organization, const VaultSecret& credential);
    static std::string safeCloudflarePrincipal(const std::string& principal,
                                               const VaultSecret& credential);

    // Worker secret delivery steps (defined with the delivery).
    static void validate(const CloudflareWorkerDestination& destination,
                         const std::string& variableName, const VaultSecret& sourceValue);
    void preflight(const VaultSecret& destinationToken,
                   const CloudflareWorkerDestination& destination) const;
    static SecretPayload workerSecretBody(const std::string& variableName,
                                          const VaultSecret& sourceValue);
    static void requireCloudflarePutSuccess(const FixedHTTPResponse& reply,
                                            const std::string& variableName,
                                            const VaultSecret& source);
    bool reconcile(const VaultSecret& destinationToken, const VaultSecret& source,
                   const CloudflareWorkerDestination& destination,
                   const std::string& variableName) const;
    static bool isCloudflareSecretList(const FixedHTTPResponse& reply);
    static bool containsPlaintextEcho(const nlohmann::json& value, const VaultSecret& source);

    std::shared_ptr<FixedHTTPTransport> transport_;
    std::shared_ptr<TokenExchangeCache> tokenCache_;
    const ProviderRouteTable* table_;
    const platform::Clock* clock_;
};

}  // namespace quorvane
