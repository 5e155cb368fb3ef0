#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

using UUID = platform::UUID;
using Date = platform::Date;

// A stored record or wire value that cannot be read. `detail` says what was wrong in
// plain words and never repeats the value it could not read; `path` says where, as
// "connections[2].verification". `what()` joins the two.
class DecodingError : public std::runtime_error {
  public:
    explicit DecodingError(std::string detail, std::string path = {});

    const std::string& detail() const noexcept { return detail_; }
    const std::string& path() const noexcept { return path_; }
    // The same error one level further out: `segment` is a key or "key[index]".
    DecodingError inside(std::string_view segment) const;

  private:
    std::string detail_;
    std::string path_;
};

// ---------------------------------------------------------------------------
// Provider and operation vocabulary
// ---------------------------------------------------------------------------

// The outside services whose credentials the vault holds. The slug (`rawValue`) is the
// one text form written anywhere; it is matched exactly, never trimmed or case-folded.
struct Provider {
    enum Value : std::uint8_t {
        github,
        openAI,
        cloudflare,
        anthropic,
        googleGemini,
        vercel,
        netlify,
        supabase,
        neon,
        resend,
        stripe,
        sentry,
        railway,
        render,
        clerk,
        posthog,
        slack,
        discord,
        sendGrid,
        twilio,
        mailgun,
        postmark,
        xai,
        mistral,
        deepSeek,
        cohere,
        digitalOcean,
        apify,
        gitlab,
        make,
        paddle,
        segment,
        workos,
        bitbucket,
        lemonSqueezy,
        planetScale,
        glide,
        hostingerHorizons,
        v0,
        doppler,
        aws,
        azure,
        googleCloud,
    };
    static constexpr std::size_t caseCount = 43;

    constexpr Provider() noexcept = default;
    constexpr Provider(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // The slug, as "google-gemini".
    const std::string& rawValue() const noexcept;
    // The identity wherever providers are listed or keyed: the slug.
    const std::string& id() const noexcept { return rawValue(); }
    // The display title, as "Google Gemini".
    const std::string& title() const noexcept;

    // Exact, case-sensitive match against the 43 slugs.
    static std::optional<Provider> from(std::string_view rawValue) noexcept;
    // Every provider in declaration order.
    static const std::array<Provider, caseCount>& allCases() noexcept;

  private:
    Value value_ = github;
};

// The provider operations an agent can ask for; each belongs to exactly one provider.
// The wire name (`rawValue`) is the provider slug, a dot and the action.
struct Operation {
    enum Value : std::uint8_t {
        githubRateLimit,
        githubListRepositories,
        githubActionsSecretNameList,
        githubActionsSecretPut,
        openAIListModels,
        cloudflareVerifyToken,
        cloudflareWorkerSecretPut,
        anthropicListModels,
        geminiListModels,
        vercelListProjects,
        netlifyListSites,
        supabaseListProjects,
        neonListProjects,
        resendListDomains,
        stripeRetrieveBalance,
        sentryListOrganizations,
        railwayListProjects,
        renderListServices,
        renderListProjects,
        clerkListDomains,
        posthogListOrganizations,
        slackTeamInfo,
        discordListGuilds,
        sendGridListScopes,
        twilioListAccounts,
        mailgunListDomains,
        postmarkGetServer,
        xaiListModels,
        mistralListModels,
        deepSeekListModels,
        cohereListModels,
        digitalOceanListProjects,
        apifyListActors,
        gitlabListGroups,
        makeListOrganizations,
        paddleListProducts,
        segmentGetWorkspace,
        workosListOrganizations,
        bitbucketListWorkspaces,
        lemonSqueezyListStores,
        planetScaleListOrganizations,
        glideListTables,
        hostingerHorizonsListWebsites,
        v0ListScopes,
        dopplerListProjects,
        awsGetCallerIdentity,
        azureGetOrganization,
        googleCloudListProjects,
        cloudflareDNSRecordList,
        cloudflareDNSRecordCreate,
        cloudflareDNSRecordUpdate,
        cloudflareDNSRecordDelete,
        cloudflareWorkerScriptList,
        cloudflareWorkerSecretNameList,
        vercelProjectCreate,
        vercelEnvList,
        vercelEnvCreate,
        vercelEnvUpdate,
        vercelEnvDelete,
        vercelDomainList,
        vercelDomainAdd,
        vercelDomainRemove,
    };
    static constexpr std::size_t caseCount = 62;

    constexpr Operation() noexcept = default;
    constexpr Operation(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // The wire name, as "github.actions.secret.list".
    const std::string& rawValue() const noexcept;
    // The owning provider: always the one whose slug precedes the first dot.
    Provider provider() const noexcept;
    // Every operation is treated as sensitive.
    constexpr bool isSensitive() const noexcept { return true; }
    // The two GitHub secret operations and the Cloudflare and Vercel resource operations
    // from the DNS record list through the domain removal.
    bool isResourceOperation() const noexcept;
    // Whether a standing auto-allow grant may cover the operation. This is the approval
    // rule's answer for the operation's fixed class, so it is defined beside that rule
    // and its class table rather than here.
    bool isAutoAllowable() const noexcept;

    // Exact, case-sensitive match against the 62 wire names.
    static std::optional<Operation> from(std::string_view rawValue) noexcept;
    // Every operation in declaration order.
    static const std::array<Operation, caseCount>& allCases() noexcept;

  private:
    Value value_ = githubRateLimit;
};

// Free-function spellings, matching the other enumerations of the model.
inline const std::string& rawValue(Provider provider) noexcept {
    return provider.rawValue();
}
inline const std::string& rawValue(Operation operation) noexcept {
    return operation.rawValue();
}

// JSON: one string, the slug or wire name. Reading any other value throws DecodingError.
void to_json(nlohmann::json& json, Provider provider);
void from_json(const nlohmann::json& json, Provider& provider);
void to_json(nlohmann::json& json, Operation operation);
void from_json(const nlohmann::json& json, Operation& operation);
// The bare case names convert the same way, so `json(Provider::github)` is "github", not
// a number.
void to_json(nlohmann::json& json, Provider::Value provider);
void from_json(const nlohmann::json& json, Provider::Value& provider);
void to_json(nlohmann::json& json, Operation::Value operation);
void from_json(const nlohmann::json& json, Operation::Value& operation);

}  // namespace quorvane

template <>
struct std::hash<quorvane::Provider> {
    std::size_t operator()(quorvane::Provider provider) const noexcept {
        return std::hash<int>{}(static_cast<int>(provider.value()));
    }
};

template <>
struct std::hash<quorvane::Operation> {
    std::size_t operator()(quorvane::Operation operation) const noexcept {
        return std::hash<int>{}(static_cast<int>(operation.value()));
    }
};

namespace quorvane {

// The one error of the core. Each case reads as a complete sentence for the
// owner; the message cases carry theirs, the fixed cases always read the same.
class QuorvaneError : public std::exception {
  public:
    enum class Kind {
        invalidInput,
        policyDenied,
        unsupported,
        transport,
        storage,
        credentialKindRefused,
        approvalDenied,
        authenticationFailed,
        permissionMissing,
        destinationNotFound,
        rateLimited,
        upstreamUnavailable,
        providerResultInvalid,
        resultUnknown,
    };

    static QuorvaneError invalidInput(std::string message) {
        return {Kind::invalidInput, {}, std::move(message)};
    }
    static QuorvaneError policyDenied(std::string message) {
        return {Kind::policyDenied, {}, std::move(message)};
    }
    static QuorvaneError unsupported(std::string message) {
        return {Kind::unsupported, {}, std::move(message)};
    }
    static QuorvaneError transport(std::string message) {
        return {Kind::transport, {}, std::move(message)};
    }
    static QuorvaneError storage(std::string message) {
        return {Kind::storage, {}, std::move(message)};
    }
    static QuorvaneError credentialKindRefused(std::string code, std::string message) {
        return {Kind::credentialKindRefused, std::move(code), std::move(message)};
    }
    static QuorvaneError approvalDenied() { return QuorvaneError(Kind::approvalDenied); }
    static QuorvaneError authenticationFailed() {
        return QuorvaneError(Kind::authenticationFailed);
    }
    static QuorvaneError permissionMissing() { return QuorvaneError(Kind::permissionMissing); }
    static QuorvaneError destinationNotFound() { return QuorvaneError(Kind::destinationNotFound); }
    static QuorvaneError rateLimited() { return QuorvaneError(Kind::rateLimited); }
    static QuorvaneError upstreamUnavailable() { return QuorvaneError(Kind::upstreamUnavailable); }
    static QuorvaneError providerResultInvalid() {
        return QuorvaneError(Kind::providerResultInvalid);
    }
    static QuorvaneError resultUnknown() { return QuorvaneError(Kind::resultUnknown); }

    Kind kind() const noexcept { return kind_; }
    // The sentence shown wherever the error is reported; it is the whole story.
    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    std::optional<std::string> credentialKindCode() const;

    friend bool operator==(const QuorvaneError& a, const QuorvaneError& b) {
        return a.kind_ == b.kind_ && a.code_ == b.code_ && a.message_ == b.message_;
    }

  private:
    explicit QuorvaneError(Kind kind);
    QuorvaneError(Kind kind, std::string code, std::string message)
        : kind_(kind), code_(std::move(code)), message_(std::move(message)) {}

    Kind kind_;
    std::string code_;
    std::string message_;
};

// ---------------------------------------------------------------------------
// Shared JSON helpers of the document's rows
// ---------------------------------------------------------------------------

// Rows of collections whose record types live with their own subsystems: kept exactly
// as read and written back unchanged.
using RawRows = std::vector<nlohmann::json>;

// ---------------------------------------------------------------------------
// Projects and environments
// ---------------------------------------------------------------------------

struct Project {
    UUID id;
    std::string name;
    std::optional<std::string> folder;
    Date createdAt;

    nlohmann::json toJSON() const;
    static Project fromJSON(const nlohmann::json& object);

    friend bool operator==(const Project&, const Project&) = default;
};

enum class EnvironmentKind { local, cloud };
const std::string& rawValue(EnvironmentKind kind) noexcept;
std::optional<EnvironmentKind> environmentKindFromRawValue(std::string_view text) noexcept;
inline constexpr std::array<EnvironmentKind, 2> allEnvironmentKinds = {EnvironmentKind::local,
                                                                       EnvironmentKind::cloud};

enum class EnvironmentSensitivity {
    development,
    staging,
    production,
    // A second name for development, kept for older documents that wrote "standard".
    standard = development,
};
const std::string& rawValue(EnvironmentSensitivity sensitivity) noexcept;
// Exact match of "development", "staging" or "production". (The lenient reading of
// stored rows, which also takes "standard", is part of the environment reader.)
std::optional<EnvironmentSensitivity> environmentSensitivityFromRawValue(
    std::string_view text) noexcept;
inline constexpr std::array<EnvironmentSensitivity, 3> allEnvironmentSensitivities = {
    EnvironmentSensitivity::development, EnvironmentSensitivity::staging,
    EnvironmentSensitivity::production};

// What the folder rules need to know about the file system. The real one asks the
// operating system; tests pass a double.
class FileSystemProbe {
  public:
    enum class Entry { missing, file, directory };

    virtual ~FileSystemProbe() = default;
    // What is at `path` (symbolic links followed); anything but a directory counts as a file.
    virtual Entry entry(const std::string& path) const = 0;
    // The home directory of `user`, or of the current user when `user` is empty; absent
    // when there is no such user.
    virtual std::optional<std::string> homeDirectory(std::string_view user) const = 0;

    // The operating system's file system and user database.
    static const FileSystemProbe& real();
};

struct EnvironmentRoot {
    // Bytes of UTF-8.
    static constexpr std::size_t maximumLength = 1024;

    // The normalised absolute folder path for an owner-entered folder, or
    // QuorvaneError::invalidInput with a sentence saying what to fix.
    static std::string validated(std::string_view path, const FileSystemProbe& probe);
};

struct Environment {
    UUID id;
    UUID projectID;
    std::string name;
    EnvironmentKind kind = EnvironmentKind::cloud;
    // Only a local environment has one.
    std::optional<std::string> rootPath;
    EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development;
    Date createdAt;

    Environment() = default;
    // A cloud environment drops the given root; a local one keeps it unchanged.
    Environment(UUID id, UUID projectID, std::string name, EnvironmentKind kind,
                std::optional<std::string> rootPath, EnvironmentSensitivity sensitivity,
                Date createdAt);

    // A local environment whose root is the validated form of `root`; throws the
    // validation's error.
    static Environment local(UUID id, UUID projectID, std::string name, std::string_view root,
                             EnvironmentSensitivity sensitivity, Date createdAt,
                             const FileSystemProbe& probe);

    std::optional<std::string> localRoot() const;
    // Production by sensitivity, or by a name that is "production" once trimmed and
    // lower-cased.
    bool isProduction() const;

    nlohmann::json toJSON() const;
    // Lenient: an unknown sensitivity reads as production, an unknown kind as cloud, and
    // a local environment without a non-empty root as cloud.
    static Environment fromJSON(const nlohmann::json& object);

    friend bool operator==(const Environment&, const Environment&) = default;
};

// ---------------------------------------------------------------------------
// Vault item records
// ---------------------------------------------------------------------------

// One entry of the owner's vault. It holds names, structure and the keychain accounts of
// the item's protected values, never a protected value. Its fields and attachments are
// kept as their stored JSON objects until the item layout types join them.
struct VaultItem {
    UUID id;
    std::string label;
    std::optional<Provider> provider;
    // The keychain account of the item's own protected value.
    std::string keychainAccount;
    std::optional<UUID> credentialVersion;
    UUID vaultID;
    std::optional<UUID> folderID;
    // The raw name of the item's type, kept even when this build does not know it.
    std::string storedType = "apiKey";
    RawRows fields;
    RawRows attachments;
    Date createdAt;

    VaultItem() = default;
    // Without a list of fields the item gets its single default field (see defaultField).
    VaultItem(UUID id, std::string label, std::optional<Provider> provider,
              std::string keychainAccount, std::optional<UUID> credentialVersion, UUID vaultID,
              std::optional<UUID> folderID, std::string storedType, std::optional<RawRows> fields,
              RawRows attachments, Date createdAt);

    // The one field of an item stored or built without fields: the item's id, a name by
    // type ("API Key", "Password", "Note", "Private Key", else "Value"), secret, and the
    // item's own account and version.
    static nlohmann::json defaultField(const UUID& id, std::string_view storedType,
                                       const std::string& keychainAccount,
                                       const std::optional<UUID>& credentialVersion);

    // Fields marked secret that hold a keychain account, in stored order.
    RawRows secretFields() const;
    // The first secret field holding the item's own keychain account.
    std::optional<nlohmann::json> primaryField() const;
    bool hasProtectedValue() const { return primaryField().has_value(); }

    nlohmann::json toJSON() const;
    static VaultItem fromJSON(const nlohmann::json& object);

    friend bool operator==(const VaultItem&, const VaultItem&) = default;
};

// Marks an item whose deletion is under way.
struct VaultItemDeletionReservation {
    UUID id;
    UUID vaultItemID;
    std::string keychainAccount;
    std::optional<UUID> credentialVersion;
    Date reservedAt;

    nlohmann::json toJSON() const;
    static VaultItemDeletionReservation fromJSON(const nlohmann::json& object);

    friend bool operator==(const VaultItemDeletionReservation&,
                           const VaultItemDeletionReservation&) = default;
};

// ---------------------------------------------------------------------------
// Connection verification
// ---------------------------------------------------------------------------

enum class ScopeStatus { unknown, capabilityOnly, known };
const std::string& rawValue(ScopeStatus status) noexcept;
std::optional<ScopeStatus> scopeStatusFromRawValue(std::string_view text) noexcept;
inline constexpr std::array<ScopeStatus, 3> allScopeStatuses = {
    ScopeStatus::unknown, ScopeStatus::capabilityOnly, ScopeStatus::known};

// Evidence of a connection's last successful verification, bound to the one credential
// version and keychain account that were tested.
struct ConnectionVerification {
    UUID credentialVersion;
    std::string keychainAccount;
    std::string providerContractRevision;
    Date verifiedAt;
    std::optional<Date> providerExpiresAt;
    std::optional<std::string> principalID;
    std::optional<std::string> principalLabel;
    ScopeStatus scopeStatus = ScopeStatus::unknown;
    std::set<Operation> capabilities;

    // How long a verification stays fresh.
    static constexpr std::chrono::seconds maxAge{900};

    // The revision of the provider's verification contract that this build stamps.
    static const std::string& contractRevision(Provider provider) noexcept;

    // Whether an operation's fixed class is a read. The operation taxonomy answers it.
    using ReadKindTest = std::function<bool(Operation)>;

    // Whether this evidence still permits `operation` with `item` on a connection of
    // `provider` at `at`. `freshUntil` can only extend the freshness window. Never fails.
    bool permits(Operation operation, const VaultItem& item, Provider provider, Date at,
                 std::optional<Date> freshUntil, const ReadKindTest& isReadKind) const;
    // The same with the operation taxonomy's kinds; defined beside the taxonomy table.
    bool permits(Operation operation, const VaultItem& item, Provider provider, Date at,
                 std::optional<Date> freshUntil) const;

    nlohmann::json toJSON() const;
    static ConnectionVerification fromJSON(const nlohmann::json& object);

    friend bool operator==(const ConnectionVerification&, const ConnectionVerification&) = default;
};

// ---------------------------------------------------------------------------
// Connections, regions and tenants
// ---------------------------------------------------------------------------

enum class ConnectionState { unverified, verified, failed };
const std::string& rawValue(ConnectionState state) noexcept;
std::optional<ConnectionState> connectionStateFromRawValue(std::string_view text) noexcept;
inline constexpr std::array<ConnectionState, 3> allConnectionStates = {
    ConnectionState::unverified, ConnectionState::verified, ConnectionState::failed};

// The owner's link between one provider account and one stored credential.
struct Connection {
    UUID id;
    Provider provider;
    std::string label;
    UUID vaultItemID;
    ConnectionState state = ConnectionState::unverified;
    std::optional<Date> lastVerifiedAt;
    std::optional<ConnectionVerification> verification;
    // A documented region ID; absent means the provider's primary region. Set when the
    // record is built, by reconnect and by the load-time repair only.
    std::optional<std::string> region;
    // A tenant GUID for a tenanted provider; set like the region.
    std::optional<std::string> tenant;

    // Re-points the connection at a credential, region and tenant and returns it to
    // unverified. Throws QuorvaneError::invalidInput. A tenant refusal comes after the
    // new region is stored, so callers work on a copy they drop when this throws.
    void reconnect(std::optional<std::string> region, std::optional<std::string> tenant,
                   UUID vaultItemID);

    nlohmann::json toJSON() const;
    static Connection fromJSON(const nlohmann::json& object);

    friend bool operator==(const Connection&, const Connection&) = default;
};

// The documented region IDs of the providers that serve several regions; the first is
// the primary region.
struct ProviderRegionDirectory {
    static const std::vector<std::string>& documentedIDs(Provider provider) noexcept;
    static std::optional<std::string> primaryID(Provider provider);
    // Exact, case-sensitive membership.
    static bool isDocumented(std::string_view regionID, Provider provider) noexcept;
    // Absent passes; a documented ID comes back unchanged; anything else throws
    // QuorvaneError::invalidInput.
    static std::optional<std::string> validated(const std::optional<std::string>& regionID,
                                                Provider provider);
    // Like validated, but an undocumented ID becomes absent.
    static std::optional<std::string> repaired(const std::optional<std::string>& regionID,
                                               Provider provider);
};

struct ProviderTenantDirectory {
    static constexpr std::string_view guidPattern =
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$";

    static const std::set<Provider>& tenantedProviders() noexcept;
    static bool isTenanted(Provider provider) noexcept;
    // Exactly 36 bytes matching guidPattern; hexadecimal digits of either case.
    static bool isDocumented(std::string_view tenant) noexcept;
    static std::optional<std::string> validated(const std::optional<std::string>& tenant,
                                                Provider provider);
    static std::optional<std::string> repaired(const std::optional<std::string>& tenant,
                                               Provider provider);
};

// The process's record of region repairs: at most 16 messages kept, and only the first
// since start (or since reset) written out.
class RegionRepairDiagnostics {
  public:
    static constexpr std::size_t maximumRetained = 16;
    // Receives one whole line (with its line feed) to report; standard error by default.
    using Sink = std::function<void(std::string_view line)>;

    RegionRepairDiagnostics();

    std::vector<std::string> recorded() const;
    std::size_t count() const;
    void reset();
    void note(Provider provider, const std::optional<std::string>& refused);
    // Replaces where the first message goes; returns the previous sink.
    Sink setSink(Sink sink);

    // The region as a message may show it: quoted when short and plain, otherwise
    // described without echoing it.
    static std::string sanitized(const std::optional<std::string>& region);

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> repairs_;
    bool emitted_ = false;
    Sink sink_;
};

struct QuorvaneMetadata;

struct ConnectionRegions {
    // The shared instance of the process.
    static RegionRepairDiagnostics& diagnostics();
    // Clears stored regions the provider does not document and notes each one.
    static void normalize(QuorvaneMetadata& document);
};

struct ConnectionTenants {
    // Clears stored tenants that are not documented GUIDs of a tenanted provider.
    static void normalize(QuorvaneMetadata& document);
};

// ---------------------------------------------------------------------------
// Resource scopes, bindings and worker destinations
// ---------------------------------------------------------------------------

enum class ProviderResourceScopeKind {
    cloudflareZone,
    cloudflareAccount,
    cloudflareWorkerScript,
    vercelProject,
    vercelAccount,
    githubRepository,
};
// "cloudflare.zone", "cloudflare.account", "cloudflare.worker_script", "vercel.project",
// "vercel.account", "github.repository".
const std::string& rawValue(ProviderResourceScopeKind kind) noexcept;
std::optional<ProviderResourceScopeKind> providerResourceScopeKindFromRawValue(
    std::string_view text) noexcept;

// Confines a binding to one provider object.
struct ProviderResourceScope {
    ProviderResourceScopeKind kind = ProviderResourceScopeKind::cloudflareZone;
    std::optional<std::string> accountID;
    std::optional<std::string> zoneID;
    std::optional<std::string> scriptName;
    std::optional<std::string> projectID;
    std::optional<std::string> repository;
    std::string label;

    nlohmann::json toJSON() const;
    static ProviderResourceScope fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProviderResourceScope&, const ProviderResourceScope&) = default;
};

enum class CloudflareDeploymentMode { immediateScriptUpdate };
const std::string& rawValue(CloudflareDeploymentMode mode) noexcept;
std::optional<CloudflareDeploymentMode> cloudflareDeploymentModeFromRawValue(
    std::string_view text) noexcept;

enum class CloudflareDestinationClass { development, staging, production, unknown };
const std::string& rawValue(CloudflareDestinationClass destinationClass) noexcept;
std::optional<CloudflareDestinationClass> cloudflareDestinationClassFromRawValue(
    std::string_view text) noexcept;
// The order in which the owner's window offers them.
inline constexpr std::array<CloudflareDestinationClass, 4> allCloudflareDestinationClasses = {
    CloudflareDestinationClass::development, CloudflareDestinationClass::staging,
    CloudflareDestinationClass::production, CloudflareDestinationClass::unknown};

// Where a Worker secret delivery writes.
struct CloudflareWorkerDestination {
    std::string accountID;
    std::string scriptName;
    CloudflareDeploymentMode deploymentMode = CloudflareDeploymentMode::immediateScriptUpdate;
    CloudflareDestinationClass destinationClass = CloudflareDestinationClass::unknown;

    nlohmann::json toJSON() const;
    static CloudflareWorkerDestination fromJSON(const nlohmann::json& object);

    friend bool operator==(const CloudflareWorkerDestination&,
                           const CloudflareWorkerDestination&) = default;
};

// The owner's permission for one environment to run a fixed set of operations through
// one connection.
struct Binding {
    UUID id;
    UUID projectID;
    UUID environmentID;
    UUID connectionID;
    std::set<Operation> allowedOperations;
    std::optional<CloudflareWorkerDestination> cloudflareWorkerDestination;
    std::optional<ProviderResourceScope> resourceScope;

    nlohmann::json toJSON() const;
    static Binding fromJSON(const nlohmann::json& object);

    friend bool operator==(const Binding&, const Binding&) = default;
};

// ---------------------------------------------------------------------------
// Runtime authorizations
// ---------------------------------------------------------------------------

// Allows one vault item to be the source value delivered through one binding.
struct RuntimeSourceAuthorization {
    UUID id;
    UUID sourceVaultItemID;
    UUID bindingID;
    UUID projectID;
    UUID environmentID;

    nlohmann::json toJSON() const;
    static RuntimeSourceAuthorization fromJSON(const nlohmann::json& object);

    friend bool operator==(const RuntimeSourceAuthorization&,
                           const RuntimeSourceAuthorization&) = default;
};

// Allows the runtime-delivery command to place one vault item's value in one variable
// of one environment. Variable names compare exactly.
struct RuntimeInjectionAuthorization {
    UUID id;
    UUID vaultItemID;
    UUID projectID;
    UUID environmentID;
    std::string variableName;
    Date createdAt;

    nlohmann::json toJSON() const;
    static RuntimeInjectionAuthorization fromJSON(const nlohmann::json& object);

    friend bool operator==(const RuntimeInjectionAuthorization&,
                           const RuntimeInjectionAuthorization&) = default;
};

// ---------------------------------------------------------------------------
// Audit events
// ---------------------------------------------------------------------------

enum class AuditDecision {
    pending,
    approved,
    denied,
    blocked,
    executed,
    failed,
    resultUnknown,
    runtimeDelivered,
    runtimeDenied,
    humanRevealed,
    humanCopied,
    humanDenied,
};
const std::string& rawValue(AuditDecision decision) noexcept;
std::optional<AuditDecision> auditDecisionFromRawValue(std::string_view text) noexcept;
// False only for pending and approved.
bool isTerminal(AuditDecision decision) noexcept;
inline constexpr std::array<AuditDecision, 12> allAuditDecisions = {
    AuditDecision::pending,       AuditDecision::approved,         AuditDecision::denied,
    AuditDecision::blocked,       AuditDecision::executed,         AuditDecision::failed,
    AuditDecision::resultUnknown, AuditDecision::runtimeDelivered, AuditDecision::runtimeDenied,
    AuditDecision::humanRevealed, AuditDecision::humanCopied,      AuditDecision::humanDenied};

// JSON of the small enumerations: their texts, exactly; any other value throws
// DecodingError. (The environment reader's lenient rules are its own.)
void to_json(nlohmann::json& json, EnvironmentKind value);
void from_json(const nlohmann::json& json, EnvironmentKind& value);
void to_json(nlohmann::json& json, EnvironmentSensitivity value);
void from_json(const nlohmann::json& json, EnvironmentSensitivity& value);
void to_json(nlohmann::json& json, ScopeStatus value);
void from_json(const nlohmann::json& json, ScopeStatus& value);
void to_json(nlohmann::json& json, ConnectionState value);
void from_json(const nlohmann::json& json, ConnectionState& value);
void to_json(nlohmann::json& json, ProviderResourceScopeKind value);
void from_json(const nlohmann::json& json, ProviderResourceScopeKind& value);
void to_json(nlohmann::json& json, CloudflareDeploymentMode value);
void from_json(const nlohmann::json& json, CloudflareDeploymentMode& value);
void to_json(nlohmann::json& json, CloudflareDestinationClass value);
void from_json(const nlohmann::json& json, CloudflareDestinationClass& value);
void to_json(nlohmann::json& json, AuditDecision value);
void from_json(const nlohmann::json& json, AuditDecision& value);

// One decision or outcome of a brokered action, runtime delivery or disclosure. Never
// holds a secret value.
struct AuditEvent {
    // The audit collection keeps the newest rows up to this count.
    static constexpr std::size_t maximumRows = 500;

    UUID id;
    Date at;
    std::optional<UUID> projectID;
    std::optional<UUID> environmentID;
    std::optional<UUID> connectionID;
    // An operation's wire name or the name of the verb recorded.
    std::string operation;
    AuditDecision decision = AuditDecision::pending;
    std::string result;
    std::optional<std::string> decidingDeviceID;
    std::optional<std::string> decidingDeviceName;

    // Appends at the end, then drops the oldest rows beyond maximumRows.
    static void append(std::vector<AuditEvent>& audit, AuditEvent event);

    nlohmann::json toJSON() const;
    static AuditEvent fromJSON(const nlohmann::json& object);

    friend bool operator==(const AuditEvent&, const AuditEvent&) = default;
};

// ---------------------------------------------------------------------------
// Action request, provider receipt and action result
// ---------------------------------------------------------------------------

// What an agent asks for: one operation through one binding of one project environment.
struct ActionRequest {
    UUID projectID;
    UUID environmentID;
    UUID bindingID;
    Operation operation;
    // The arguments of a provider resource mutation, as their JSON object; the resource
    // operations read them.
    std::optional<nlohmann::json> resourceMutation;

    nlohmann::json toJSON() const;
    static ActionRequest fromJSON(const nlohmann::json& object);

    friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

// A provider's acknowledgement of a runtime write of one secret variable into a
// provider-hosted script.
struct ProviderReceipt {
    std::string provider;
    std::string accountID;
    std::string scriptName;
    std::string variableName;
    std::string bindingType;
    std::string status;
    bool valueVerified = false;

    nlohmann::json toJSON() const;
    static ProviderReceipt fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProviderReceipt&, const ProviderReceipt&) = default;
};

// What an agent gets back: a summary and value-free details.
struct ActionResult {
    std::string summary;
    std::map<std::string, std::string> fields;

    nlohmann::json toJSON() const;
    static ActionResult fromJSON(const nlohmann::json& object);

    friend bool operator==(const ActionResult&, const ActionResult&) = default;
};

// ---------------------------------------------------------------------------
// Metadata document
// ---------------------------------------------------------------------------

// The one persisted document of all non-secret state. A plain value: copies are
// independent, and every field is always present in memory.
struct QuorvaneMetadata {
    // The version of a fresh document and the one the store supports by default.
    static constexpr int schemaVersionCurrent = 30;
    // Documents older than this lose their runtime source authorizations on reading.
    static constexpr int runtimeSourceAuthorizationsSince = 28;
    // The fixed identifier of the default vault.
    static constexpr UUID defaultVaultID{UUID::ByteArray{0x56, 0x41, 0x55, 0x4C, 0x00, 0x01, 0x40,
                                                         0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                         0x00, 0x01}};

    int schemaVersion = schemaVersionCurrent;
    std::optional<std::int64_t> minimumAppBuild;
    std::vector<Project> projects;
    std::vector<Environment> environments;
    RawRows vaults;
    RawRows folders;
    UUID activeVaultID = defaultVaultID;
    std::vector<VaultItem> vaultItems;
    std::vector<Connection> connections;
    std::vector<Binding> bindings;
    std::vector<RuntimeSourceAuthorization> runtimeSourceAuthorizations;
    std::vector<RuntimeInjectionAuthorization> runtimeInjectionAuthorizations;
    RawRows enrolledClients;
    RawRows grants;
    std::vector<VaultItemDeletionReservation> vaultItemDeletionReservations;
    RawRows provisionedResources;
    RawRows pendingProvisionings;
    RawRows resourceMutationKeys;
    RawRows resources;
    RawRows inventoryRefreshes;
    RawRows deployedCredentials;
    RawRows rotations;
    RawRows devicePairings;
    RawRows deviceRevocations;
    std::set<std::string> everRevokedDeviceIDs;
    std::set<std::string> everRevokedKeyThumbprints;
    std::map<std::string, std::int64_t> revocationSerialWatermarks;
    RawRows remoteDecisionReplays;
    nlohmann::json remoteMirroringSetting = defaultRemoteMirroringSetting();
    std::int64_t revocationGeneration = 0;
    std::vector<AuditEvent> audit;

    // The owner's mirroring setting of a fresh document: chosen position "whenAway" and
    // no consent.
    static nlohmann::json defaultRemoteMirroringSetting();

    // A fresh document with load-time repairs 1 to 6 applied.
    static QuorvaneMetadata fresh();
    static QuorvaneMetadata fresh(Date now);
    // The given document with load-time repairs 1 to 6 applied, as built from its fields.
    static QuorvaneMetadata withRepairs(QuorvaneMetadata document);
    static QuorvaneMetadata withRepairs(QuorvaneMetadata document, Date now);

    // Reads a document and applies all seven load-time repairs. Throws DecodingError
    // when the top level is not an object, a scalar key has the wrong type, or a row of a
    // strict collection cannot be read.
    static QuorvaneMetadata fromJSON(const nlohmann::json& object);
    static QuorvaneMetadata fromJSON(const nlohmann::json& object, Date now);
    // Every key, empty collections included; minimumAppBuild only when present.
    nlohmann::json toJSON() const;

    friend bool operator==(const QuorvaneMetadata&, const QuorvaneMetadata&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProviderResourceScope> {
    std::size_t operator()(const quorvane::ProviderResourceScope& scope) const noexcept;
};

template <>
struct std::hash<quorvane::ActionRequest> {
    std::size_t operator()(const quorvane::ActionRequest& request) const noexcept;
};

template <>
struct std::hash<quorvane::ProviderReceipt> {
    std::size_t operator()(const quorvane::ProviderReceipt& receipt) const noexcept;
};

template <>
struct std::hash<quorvane::ActionResult> {
    std::size_t operator()(const quorvane::ActionResult& result) const noexcept;
};
