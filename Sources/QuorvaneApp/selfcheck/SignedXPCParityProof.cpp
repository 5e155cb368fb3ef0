#include "QuorvaneApp/selfcheck/SignedXPCParityProof.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryRefresh.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::string_view developmentSignedChannel = "development-signed";

// An expectation that failed; its public text is the generic one.
struct ProofFailure : std::exception {
    const char* what() const noexcept override { return "parity proof failure"; }
};

void writeLine(std::FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void require(bool condition, std::string_view message) {
    if (!condition) {
        writeLine(stderr, std::string(SignedXPCParityProof::assertionPrefix) + std::string(message));
        throw ProofFailure();
    }
}

// The call must be refused with `kind`; a normal return fails the proof, and any other
// error ends it as it is.
template <class Call>
void requireRefusal(QuorvaneError::Kind kind, Call&& call) {
    try {
        call();
    } catch (const QuorvaneError& error) {
        if (error.kind() == kind) {
            return;
        }
        throw;
    }
    throw ProofFailure();
}

// What the agent's approval callback answers to the inventory-search prompts, and how
// many reached it. The proof and the callback (on a thread of the client's) meet only
// here.
class ProofDisclosure {
  public:
    void allow(bool allowed) {
        std::lock_guard guard(mutex_);
        allowed_ = allowed;
    }
    int seen() const {
        std::lock_guard guard(mutex_);
        return seen_;
    }
    // Counts one prompt and answers the current value.
    bool count() {
        std::lock_guard guard(mutex_);
        ++seen_;
        return allowed_;
    }

  private:
    mutable std::mutex mutex_;
    bool allowed_ = false;
    int seen_ = 0;
};

// A connection of the proof's own to the service, speaking the contract's method names
// and statuses by hand, with the same peer checks as the client's. It answers every
// callback of the service no.
class RawConnection {
  public:
    explicit RawConnection(const BrokerServiceEndpoint& endpoint)
        : presenter_(std::make_shared<const ApprovalPresenterExport>(
              [](const ApprovalDetails&, const PromptWithdrawal&) { return false; }, BrokerPair{})) {
        platform::LocalIPCConnection::Limits limits;
        // An oversized document must reach the service's codec, not end the connection.
        limits.maximumBodyBytes = 2 * BrokerWire::maximumPayloadBytes;
        std::optional<std::string> refusal;
        connection_ = endpoint.connect(endpoint.socketName, limits,
                                       std::make_shared<platform::WorkerPool>(1, 4),
                                       Clock::now() + patience, &refusal);
        if (!connection_) {
            throw QuorvaneError::transport(refusal.value_or(
                "The Quorvane credential broker service is unavailable."));
        }
        connection_->start(
            [presenter = presenter_](platform::IPCIncomingCall& call) {
                return presenter->answer(call);
            });
    }
    ~RawConnection() { invalidate(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void invalidate() {
        if (connection_) {
            connection_->close();
        }
    }

    std::int32_t negotiate(BrokerConnectionRole role) {
        return call(negotiateSelectorName,
                    json::array({BrokerContract::protocolVersion, rawValue(role)}), std::nullopt)
            .first;
    }
    // The status and the reply's text.
    std::pair<std::int32_t, std::optional<std::string>> call(BrokerSelector selector,
                                                             std::string_view text) {
        return call(selectorName(selector), nullptr, text);
    }

  private:
    // The watchdog of the mode bounds every call; the connection waits as long as it may.
    static constexpr auto patience = std::chrono::hours(24);

    std::pair<std::int32_t, std::optional<std::string>> call(std::string_view method,
                                                             const json& value,
                                                             std::optional<std::string_view> text) {
        std::optional<platform::ByteView> body;
        if (text) {
            body = platform::asBytes(*text);
        }
        auto result = connection_->call(method, value, body, Clock::now() + patience);
        if (!result.replied() || !result.value.is_number_integer()) {
            throw QuorvaneError::transport("The Quorvane credential broker service is unavailable.");
        }
        const auto status = result.value.get<std::int64_t>();
        if (status < INT32_MIN || status > INT32_MAX) {
            throw QuorvaneError::transport("The Quorvane credential broker service is unavailable.");
        }
        std::optional<std::string> reply;
        if (auto bodyText = platform::bodyText(result.body)) {
            reply = std::string(*bodyText);
        }
        return {static_cast<std::int32_t>(status), std::move(reply)};
    }

    std::shared_ptr<const ApprovalPresenterExport> presenter_;
    std::shared_ptr<platform::LocalIPCConnection> connection_;
};

std::filesystem::path standardized(std::filesystem::path path) {
    if (path.is_relative()) {
        path = std::filesystem::current_path() / path;
    }
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// The directory the proof may write to: the override, when this is a development-signed
// build whose broker is the service and the override is the store's own directory and
// is named as a parity fixture. Absent otherwise.
std::optional<std::filesystem::path> isolatedDirectory() {
    const auto& bundle = platform::BundleSettings::main();
    if (MetadataStore::buildChannel(bundle) != developmentSignedChannel) {
        return std::nullopt;
    }
    if (bundle.string(BrokerContract::transportInfoKey) != BrokerContract::xpcTransport) {
        return std::nullopt;
    }
    const char* value = std::getenv(MetadataStore::directoryOverrideEnvironmentKey.data());
    if (value == nullptr) {
        return std::nullopt;
    }
    const auto directory = standardized(value);
    if (!directory.filename().string().starts_with(SignedXPCParityProof::directoryPrefix)) {
        return std::nullopt;
    }
    if (standardized(MetadataStore::defaultDirectory()) != directory) {
        return std::nullopt;
    }
    return directory;
}

// Where the proof finds its service: its own, under the fixture directory's names, in a
// runtime directory of this user's own, started from beside this program; or why none can
// be had. Where the quorvane account exists, a client that is not root reaches the
// account's service alone, and that serves the owner's own directory, whatever the
// fixture's variable says. Root may run its own beside it, in the directory the standard
// placement would give it without the account; the service it starts learns of that
// directory from its variable, and would otherwise take the account's place for its own
// and refuse to run.
std::variant<BrokerServiceEndpoint, std::string> proofEndpoint(
    const std::filesystem::path& directory) {
    BrokerServiceEndpoint endpoint = BrokerServiceEndpoint::standard();
    if (endpoint.accountOwned) {
        if (::getuid() != 0) {
            return std::string(SignedXPCParityProof::accountServiceRefusal);
        }
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || runtime[0] != '/') {
            return std::string(SignedXPCParityProof::noRuntimeDirectoryRefusal);
        }
        const auto own =
            std::filesystem::path(runtime) / std::string(platform::RuntimeDirectory::directoryName);
        endpoint.runtimeDirectory = own;
        endpoint.runtimeDirectoryOwner.reset();
        endpoint.serviceUser.reset();
        endpoint.accountOwned = false;
        endpoint.serviceExecutable = BrokerContract::serviceExecutable();
        const std::string key =
            std::string(platform::RuntimeDirectory::overrideEnvironmentKey) + "=";
        std::erase_if(endpoint.serviceEnvironment,
                      [&](const std::string& entry) { return entry.starts_with(key); });
        endpoint.serviceEnvironment.push_back(key + own.string());
    } else if (endpoint.unavailable) {
        return std::string(SignedXPCParityProof::noServicePrefix) + *endpoint.unavailable;
    }
    const auto names = BrokerContract::serviceNames(directory);
    endpoint.socketName = names.socket;
    endpoint.keychainSocketName = names.keychainSocket;
    return endpoint;
}

Date epochPlus(int seconds) {
    return Date(std::chrono::seconds(seconds));
}

// The records of the first fixture world, made once per run.
struct FixtureWorld {
    Project project;
    Environment environment;
    VaultItem item;
    Connection connection;
    ResourceRecord resource;
    InventoryRefreshRecord refresh;

    static FixtureWorld make() {
        const Date now = std::chrono::system_clock::now();
        FixtureWorld world;
        world.project = Project{UUID::random(), "Synthetic XPC fixture", std::nullopt, now};
        world.environment = Environment(UUID::random(), world.project.id, "staging",
                                        EnvironmentKind::cloud, std::nullopt,
                                        EnvironmentSensitivity::staging, now);
        world.item = VaultItem(UUID::random(), "Synthetic cache only", Provider(Provider::render),
                               "NEVER_READ_XPC_FIXTURE", UUID::random(), Vault::defaultID,
                               std::nullopt, "apiKey", std::nullopt, {}, now);
        world.connection.id = UUID::random();
        world.connection.provider = Provider::render;
        world.connection.label = "Synthetic Render";
        world.connection.vaultItemID = world.item.id;
        world.connection.state = ConnectionState::verified;
        world.resource.id = UUID::random();
        world.resource.connectionID = world.connection.id;
        world.resource.provider = Provider::render;
        world.resource.kind = ResourceKind::deploymentProject;
        world.resource.name = "Synthetic stale project";
        world.resource.providerResourceID = "srv-synthetic";
        world.resource.fetchedAt = epochPlus(1);
        // Stale since long ago.
        world.resource.staleAfter = epochPlus(2);
        world.refresh.id = UUID::random();
        world.refresh.connectionID = world.connection.id;
        world.refresh.startedAt = epochPlus(1);
        world.refresh.finishedAt = epochPlus(2);
        // A binding that does not exist: the refresh read partly and failed once.
        world.refresh.operations.push_back(InventoryOperationOutcome(
            "render.list_projects", UUID::random(), 1, 2, "Synthetic partial read", std::nullopt));
        return world;
    }

    // Replaces exactly the six collections this world holds; the rest stays.
    void write(MetadataStore& store) const {
        store.update([&](QuorvaneMetadata& document) {
            document.projects = {project};
            document.environments = {environment};
            document.vaultItems = {item};
            document.connections = {connection};
            document.resources = {resource};
            document.inventoryRefreshes = {refresh};
        });
    }
};

// The second world: a verified Cloudflare connection whose verification lists only the
// token-verify read, appended.
struct PendingWorld {
    VaultItem item;
    Connection connection;

    static PendingWorld make() {
        const Date now = std::chrono::system_clock::now();
        PendingWorld world;
        world.item = VaultItem(UUID::random(), "Synthetic pending fixture",
                               Provider(Provider::cloudflare), "NEVER_READ_PENDING_FIXTURE",
                               UUID::random(), Vault::defaultID, std::nullopt, "apiKey",
                               std::nullopt, {}, now);
        ConnectionVerification verification;
        verification.credentialVersion = *world.item.credentialVersion;
        verification.keychainAccount = world.item.keychainAccount;
        verification.providerContractRevision =
            ConnectionVerification::contractRevision(Provider::cloudflare);
        verification.verifiedAt = now;
        verification.principalID = "synthetic";
        verification.scopeStatus = ScopeStatus::unknown;
        verification.capabilities = {Operation(Operation::cloudflareVerifyToken)};
        world.connection.id = UUID::random();
        world.connection.provider = Provider::cloudflare;
        world.connection.label = "Synthetic Cloudflare";
        world.connection.vaultItemID = world.item.id;
        world.connection.state = ConnectionState::verified;
        world.connection.lastVerifiedAt = now;
        world.connection.verification = verification;
        return world;
    }

    void write(MetadataStore& store) const {
        store.update([&](QuorvaneMetadata& document) {
            document.vaultItems.push_back(item);
            document.connections.push_back(connection);
        });
    }
};

// What the proof opened, invalidated on every way out.
struct Opened {
    std::unique_ptr<RawConnection> rawDesktop;
    std::unique_ptr<RawConnection> rawAgent;
    std::unique_ptr<XPCBrokerClient> agent;
    std::unique_ptr<XPCBrokerClient> desktop;

    ~Opened() {
        if (agent) {
            agent->invalidate();
        }
        if (desktop) {
            desktop->invalidate();
        }
        if (rawDesktop) {
            rawDesktop->invalidate();
        }
        if (rawAgent) {
            rawAgent->invalidate();
        }
    }
};

void runSteps(const std::filesystem::path& directory, const BrokerServiceEndpoint& endpoint) {
    MetadataStore store(directory, SignedXPCParityProof::schemaVersion);
    const FixtureWorld world = FixtureWorld::make();
    world.write(store);

    Opened opened;

    // 1–2: the service admits a desktop peer and, before any agent changed anything, sees
    // this run's own project in the metadata it resolved.
    opened.rawDesktop = std::make_unique<RawConnection>(endpoint);
    require(opened.rawDesktop->negotiate(BrokerConnectionRole::desktop) ==
                rawValue(BrokerWireStatus::success),
            "attestation admission");
    {
        const auto [status, reply] =
            opened.rawDesktop->call(BrokerSelector::attestFixture, world.project.id.toString());
        require(status == rawValue(BrokerWireStatus::success) && reply == "true",
                "resolved service sees unique synthetic project before any agent mutation");
    }

    // 3–4: identity.
    auto disclosure = std::make_shared<ProofDisclosure>();
    opened.agent = std::make_unique<XPCBrokerClient>(
        endpoint, BrokerConnectionRole::agent,
        [disclosure](const ApprovalDetails& details, const PromptWithdrawal&) {
            if (details.operation != "inventory.search" || details.connection != "No credential") {
                return false;
            }
            return disclosure->count();
        });
    XPCBrokerClient& agent = *opened.agent;
    agent.negotiate();
    require(!agent.identify(std::nullopt).isEnrolled(), "identity");

    // 5: no connection for the provider yet, asked twice.
    ProvisioningRequest request;
    request.projectID = world.project.id;
    request.environmentID = world.environment.id;
    request.provider = "cloudflare";
    request.capability = "cloudflare.workers.deploy";
    {
        const auto first = agent.provision(request);
        const auto second = agent.provision(request);
        require(first.status == ProvisioningStatus::connectionRequired &&
                    second.status == ProvisioningStatus::connectionRequired,
                "provision retry");
    }

    // 6: with the connection, one pending creation authorisation, the same on asking again.
    const PendingWorld pendingWorld = PendingWorld::make();
    pendingWorld.write(store);
    const auto third = agent.provision(request);
    const auto fourth = agent.provision(request);
    require(third.status == ProvisioningStatus::creationAuthorizationRequired &&
                third.provisioningID == fourth.provisioningID,
            "idempotent pending provisioning");
    if (!third.provisioningID) {
        throw ProofFailure();
    }
    const UUID pending = *third.provisioningID;

    // 7–8: owner-only verbs are refused to the agent.
    requireRefusal(QuorvaneError::Kind::policyDenied,
                   [&] { agent.resolveProvisioningSelection(pending, pendingWorld.item.id); });
    requireRefusal(QuorvaneError::Kind::policyDenied,
                   [&] { agent.revokeProviderResource(UUID::random()); });

    // 9: the owner's denial reaches the polling agent.
    opened.desktop = std::make_unique<XPCBrokerClient>(
        endpoint, BrokerConnectionRole::desktop,
        [](const ApprovalDetails&, const PromptWithdrawal&) { return false; });
    opened.desktop->negotiate();
    opened.desktop->denyProvisioning(pending);
    {
        ProvisioningRequest again = request;
        again.provisioningID = pending;
        require(agent.provision(again).status == ProvisioningStatus::denied,
                "desktop denial returned to polling agent");
    }

    // 10–12: the search asks the owner through the agent's connection, once per search.
    InventoryQuery query;
    query.text = "";
    query.limit = 50;
    disclosure->allow(false);
    requireRefusal(QuorvaneError::Kind::approvalDenied, [&] { agent.searchInventory(query); });
    query.limit = 1;
    disclosure->allow(true);
    {
        const InventoryPage page = agent.searchInventory(query);
        bool failed = false;
        for (const auto& connection : page.connections) {
            failed = failed || !connection.failures.empty();
        }
        require(page.rows.size() == 1 && page.staleCount == 1 && page.refreshNeeded && failed,
                "partial stale inventory");
    }
    require(disclosure->seen() == 2, "reverse approval disclosure");

    // 13–15: more owner-only verbs, and a grant that does not exist.
    requireRefusal(QuorvaneError::Kind::policyDenied,
                   [&] { agent.refreshInventory(world.connection.id, true); });
    requireRefusal(QuorvaneError::Kind::policyDenied,
                   [&] { agent.denyProvisioning(UUID::random()); });
    {
        bool returned = false;
        try {
            agent.revokeGrant(UUID::random());
            returned = true;
        } catch (...) {
            // Any refusal will do: the grant is not there.
        }
        if (returned) {
            throw ProofFailure();
        }
    }

    // 16–19: an agent connection by hand, malformed and oversized payloads, one role.
    opened.rawAgent = std::make_unique<RawConnection>(endpoint);
    RawConnection& raw = *opened.rawAgent;
    require(raw.negotiate(BrokerConnectionRole::agent) == rawValue(BrokerWireStatus::success),
            "raw negotiation");
    const std::string oversized(BrokerWire::maximumPayloadBytes + 1, 'x');
    for (const std::string_view payload :
         {std::string_view("{}"), std::string_view(R"({"text":"","limit":1,"unexpected":true})"),
          std::string_view(R"({"text":"x","limit":0})"), std::string_view(oversized)}) {
        require(raw.call(BrokerSelector::searchInventory, payload).first ==
                    rawValue(BrokerWireStatus::invalidPayload),
                "malformed query");
    }
    require(raw.call(BrokerSelector::provision, "{}").first ==
                rawValue(BrokerWireStatus::invalidPayload),
            "malformed provisioning");
    require(raw.negotiate(BrokerConnectionRole::desktop) ==
                rawValue(BrokerWireStatus::incompatibleProtocol),
            "one shot role");

    // 20: nothing granted, bound or connected beyond the fixture's own.
    const QuorvaneMetadata document = store.load();
    require(document.resources.size() == 1 && document.bindings.empty() &&
                document.grants.empty() && document.connections.size() == 2,
            "no unintended authority");
}

}  // namespace

int SignedXPCParityProof::run() {
    const auto directory = isolatedDirectory();
    if (!directory) {
        writeLine(stderr, refusalLine);
        return refusedStatus;
    }
    try {
        const auto endpoint = proofEndpoint(*directory);
        if (const auto* refusal = std::get_if<std::string>(&endpoint)) {
            writeLine(stderr, *refusal);
            return refusedStatus;
        }
        runSteps(*directory, std::get<BrokerServiceEndpoint>(endpoint));
    } catch (...) {
        writeLine(stderr, std::string(failurePrefix) + Redactor::publicError(std::current_exception()));
        return failedStatus;
    }
    writeLine(stdout, successLine);
    return passedStatus;
}

}  // namespace quorvane
