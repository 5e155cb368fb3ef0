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

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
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

// Defined with the operation taxonomy (OperationTaxonomy.hpp).
struct OperationTaxonomy;
enum class ApprovalRequirement : std::uint8_t;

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
    // The operation's fixed class and what follows from it; defined with the class table
    // (include "QuorvaneCore/OperationTaxonomy.hpp" to call them).
    const OperationTaxonomy& taxonomy() const noexcept;
    ApprovalRequirement approvalRequirement() const noexcept;
    // Every operation but a delivery, which goes through the delivery verbs.
    bool isAgentReachable() const noexcept;
    bool isDelivery() const noexcept;
    bool isRemotelyApprovable() const noexcept;
    // "List", "Create", "Update", "Delete" or "Deliver", by kind.
    const std::string& verbLabel() const noexcept;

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
// the item's protected values, never a protected value.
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
    std::vector<VaultItemField> fields;
    std::vector<VaultItemAttachment> attachments;
    Date createdAt;

    VaultItem() = default;
    // Without a list of fields the item gets its single default field (see defaultField).
    // `storedType` is the type's raw name, stored as given.
    VaultItem(UUID id, std::string label, std::optional<Provider> provider,
              std::string keychainAccount, std::optional<UUID> credentialVersion, UUID vaultID,
              std::optional<UUID> folderID, std::string storedType,
              std::optional<std::vector<VaultItemField>> fields,
              std::vector<VaultItemAttachment> attachments, Date createdAt);

    // The stored type text read as a type; a text this build does not know reads as the
    // unsupported type carrying it.
    VaultItemType type() const { return VaultItemType(storedType); }
    void setType(const VaultItemType& type) { storedType = type.rawName(); }

    // The one field of an item stored or built without fields: the item's id, a name by
    // type ("API Key", "Password", "Note", "Private Key", else "Value"), secret, and the
    // item's own account and version.
    static VaultItemField defaultField(const UUID& id, std::string_view storedType,
                                       const std::string& keychainAccount,
                                       const std::optional<UUID>& credentialVersion);

    // Fields marked secret that hold a keychain account, in stored order.
    std::vector<VaultItemField> secretFields() const;
    // The first secret field holding the item's own keychain account.
    std::optional<VaultItemField> primaryField() const;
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

    // The rules below are defined with the resource kinds (ResourceKinds.cpp).

    // The provider of the scope's kind.
    Provider provider() const noexcept;
    // The label and the identifiers fit the kind: exactly the kind's identifiers are
    // present, each in its canonical shape. Decoding never checks this, so whoever relies
    // on a scope checks it first.
    bool isWellFormed() const;
    // What stands for the scope in every request digest: seven texts, nine with a
    // repository.
    std::vector<std::string> canonicalFields() const;
    // How approval sheets, owner-authentication reasons and result texts name the object.
    std::string sheetTarget() const;
    // The scope kinds `operation` can run against; empty for every operation that is not
    // a resource operation.
    static std::set<ProviderResourceScopeKind> kinds(Operation operation);

    // Shape checks of the identifiers; lengths in UTF-8 bytes, ASCII patterns only.
    static bool isCanonicalCloudflareID(std::string_view text) noexcept;
    static bool isCanonicalScriptName(std::string_view text) noexcept;
    static bool isCanonicalVercelProjectID(std::string_view text) noexcept;
    static bool isCanonicalGitHubRepository(std::string_view text) noexcept;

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
    // The arguments of a provider resource operation; absent for every other operation.
    std::optional<ResourceMutationArguments> resourceMutation;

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

// --- Grant rows ------------------------------------------------------------
// The stored auto-allow grants. The rules over them (well-formedness, usability, the
// covering digest, authorization, commit and revocation) live in Grant.cpp.

// How long a grant runs, in the order the grant sheet offers the choices.
struct GrantDuration {
    enum Value : std::uint8_t { oneDay, twoDays, sevenDays };
    static constexpr std::size_t caseCount = 3;

    constexpr GrantDuration() noexcept = default;
    constexpr GrantDuration(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // "oneDay", "twoDays", "sevenDays".
    const std::string& rawValue() const noexcept;
    // 86400, 172800 and 604800 seconds.
    std::chrono::seconds duration() const noexcept;
    double seconds() const noexcept { return static_cast<double>(duration().count()); }
    // "1 day", "2 days", "7 days".
    const std::string& label() const noexcept;

    static std::optional<GrantDuration> from(std::string_view rawValue) noexcept;
    static const std::array<GrantDuration, caseCount>& allCases() noexcept;

  private:
    Value value_ = oneDay;
};

// Who and where a grant covers: one enrolled client, or any enrolled client acting in
// the listed projects.
struct GrantScope {
    enum class Kind { client, projects };

    Kind kind = Kind::client;
    // Only a client scope names one; the key is left out when absent.
    std::optional<UUID> clientID;
    // Only a projects scope lists any.
    std::set<UUID> projectIDs;

    static GrantScope client(UUID clientID) { return {Kind::client, clientID, {}}; }
    static GrantScope projects(std::set<UUID> projectIDs) {
        return {Kind::projects, std::nullopt, std::move(projectIDs)};
    }

    // A client scope names a client and no project; a projects scope names no client and
    // 1 to Grant::maximumScopeProjects projects.
    bool isWellFormed() const;
    // The kind, the client id or "none", the project count, then the project ids sorted
    // (ids upper-case).
    std::vector<std::string> canonicalFields() const;

    nlohmann::json toJSON() const;
    static GrantScope fromJSON(const nlohmann::json& object);

    friend bool operator==(const GrantScope&, const GrantScope&) = default;
};
// "client" and "projects".
const std::string& rawValue(GrantScope::Kind kind) noexcept;
std::optional<GrantScope::Kind> grantScopeKindFromRawValue(std::string_view text) noexcept;
inline constexpr std::array<GrantScope::Kind, 2> allGrantScopeKinds = {GrantScope::Kind::client,
                                                                       GrantScope::Kind::projects};

// One binding a grant covers, with the operations the grant allows on it.
struct GrantBinding {
    UUID bindingID;
    UUID projectID;
    UUID environmentID;
    std::set<Operation> allowedOperations;

    // "binding", the three ids (upper-case), the operation count, then the wire names
    // sorted.
    std::vector<std::string> canonicalFields() const;

    nlohmann::json toJSON() const;
    static GrantBinding fromJSON(const nlohmann::json& object);

    friend bool operator==(const GrantBinding&, const GrantBinding&) = default;
};

// One stored auto-allow grant. Only revokedAt, armedAt, deviceKillSwitch and mac change
// after commit, and each change is followed by a fresh mac.
struct Grant {
    static constexpr std::string_view currentPolicyRevision = "quorvane.autoallow.v4";
    static constexpr std::size_t maximumGrants = 32;
    static constexpr std::size_t maximumScopeProjects = 16;
    static constexpr std::size_t maximumEnvironments = 32;
    static constexpr std::size_t maximumBindings = 64;

    UUID id;
    GrantScope scope;
    std::set<UUID> environmentIDs;
    std::vector<GrantBinding> bindings;
    bool includesProduction = false;
    Date createdAt;
    GrantDuration duration;
    // The first instant at which the grant no longer applies.
    Date expiresAt;
    std::optional<Date> revokedAt;
    std::string policyRevision;
    // The covering digest: 64 hexadecimal digits.
    std::string digest;
    // The paired phone whose decision created the grant; absent for a grant made here.
    std::optional<std::string> decidingDeviceID;
    std::optional<Date> armedAt;
    std::optional<Date> deviceKillSwitch;
    // The grant's authentication code: 64 lower-case hexadecimal digits.
    std::optional<std::string> mac;

    bool isRemote() const { return decidingDeviceID.has_value(); }
    bool isPendingArm() const {
        return decidingDeviceID.has_value() && !armedAt && !deviceKillSwitch;
    }
    // The grant's own limits and consistency; never compares it with the document.
    bool isWellFormed() const;
    // Well formed, not revoked, createdAt <= now < expiresAt, and armed without a kill
    // switch when a phone decided it. The code is not checked here.
    bool isUsable(Date now) const;
    // Whole seconds left while usable, otherwise 0.
    std::int64_t remainingSeconds(Date now) const;
    // Until when `verification` counts as current for an action this grant covers: the
    // grant's expiry, for a verification made at most 15 minutes before the grant began
    // or while it runs; absent otherwise.
    std::optional<Date> verificationFreshnessCeiling(const ConnectionVerification& verification,
                                                     Date now) const;

    // The digest of exactly the records a grant covers, read from `document`. Throws
    // QuorvaneError::policyDenied when the named client is not an active enrolled client
    // or a covered record no longer resolves.
    static std::string coveringDigest(const GrantScope& scope, const std::set<UUID>& environmentIDs,
                                      const std::vector<GrantBinding>& bindings,
                                      bool includesProduction,
                                      const std::optional<std::string>& decidingDeviceID,
                                      const QuorvaneMetadata& document);
    // "device", the deciding phone (or "none"), its pin's apv thumbprint and pin
    // generation (or "none" and "0").
    static std::vector<std::string> deviceSectionFields(
        const std::optional<std::string>& decidingDeviceID, const QuorvaneMetadata& document);

    // Absent optional fields are left out; reading is strict.
    nlohmann::json toJSON() const;
    static Grant fromJSON(const nlohmann::json& object);

    friend bool operator==(const Grant&, const Grant&) = default;
};

// ---------------------------------------------------------------------------
// Provisioning rows
// ---------------------------------------------------------------------------

// The policy a scoped token is minted from; declared with the provisioning vocabulary.
struct CloudflareTokenPolicyTemplate;

// What an agent may ask to be provisioned. The wire name (`rawValue`) is the one text
// form written to documents, wires and digests; any other text reads as no capability.
// The members other than the text forms are defined with the token templates.
struct ProvisioningCapability {
    enum Value : std::uint8_t {
        cloudflareWorkersDeploy,
        cloudflareDNSEdit,
    };
    static constexpr std::size_t caseCount = 2;

    constexpr ProvisioningCapability() noexcept = default;
    constexpr ProvisioningCapability(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // "cloudflare.workers.deploy" or "cloudflare.dns.edit".
    const std::string& rawValue() const noexcept;
    const std::string& title() const noexcept;
    Provider provider() const noexcept;
    const CloudflareTokenPolicyTemplate& policyTemplate() const noexcept;
    // What a binding must allow before it counts as covering the capability.
    const std::set<Operation>& bindingOperations() const noexcept;
    // What a token minted for the capability is meant to serve.
    const std::set<Operation>& resourceOperations() const noexcept;
    // The kinds of cached provider resources relevant to the capability: the scope kinds
    // of its resource operations.
    std::set<ProviderResourceScopeKind> inventoryScopeKinds() const;
    // Whether the binding allows every binding operation; nothing else is looked at.
    bool isCovered(const Binding& binding) const;

    // Exact, case-sensitive match against the wire names.
    static std::optional<ProvisioningCapability> from(std::string_view rawValue) noexcept;
    static const std::array<ProvisioningCapability, caseCount>& allCases() noexcept;
    // The capabilities of one provider, in case order; empty for most providers.
    static std::vector<ProvisioningCapability> supported(Provider provider);

  private:
    Value value_ = cloudflareWorkersDeploy;
};

// The kinds of provider resource the system mints.
struct ProviderResourceKind {
    enum Value : std::uint8_t {
        cloudflareAPIToken,
    };
    static constexpr std::size_t caseCount = 1;

    constexpr ProviderResourceKind() noexcept = default;
    constexpr ProviderResourceKind(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // "cloudflare.api_token".
    const std::string& rawValue() const noexcept;
    // "API token".
    const std::string& title() const noexcept;

    static std::optional<ProviderResourceKind> from(std::string_view rawValue) noexcept;
    static const std::array<ProviderResourceKind, caseCount>& allCases() noexcept;

  private:
    Value value_ = cloudflareAPIToken;
};

inline const std::string& rawValue(ProvisioningCapability capability) noexcept {
    return capability.rawValue();
}
inline const std::string& rawValue(ProviderResourceKind kind) noexcept {
    return kind.rawValue();
}

// JSON: the wire name as one string; any other value throws DecodingError.
void to_json(nlohmann::json& json, ProvisioningCapability capability);
void from_json(const nlohmann::json& json, ProvisioningCapability& capability);
void to_json(nlohmann::json& json, ProviderResourceKind kind);
void from_json(const nlohmann::json& json, ProviderResourceKind& kind);

// The value-free record of one scoped token minted on the owner's behalf. Rows are never
// removed: a revoked row stays as the audit record of its token. Only the four optional
// stamps change after the row is written.
struct ProvisionedResource {
    UUID id;
    Provider provider = Provider::cloudflare;
    ProviderResourceKind kind;
    // The token's identifier at the provider.
    std::string providerResourceID;
    // The vault item holding the token's value.
    UUID vaultItemID;
    // The connection whose credential minted the token.
    UUID connectionID;
    UUID projectID;
    UUID environmentID;
    // The binding created with the token.
    UUID bindingID;
    ProvisioningCapability capability;
    // The policy template the token was minted from.
    std::string templateID;
    Date createdAt;
    // The provider's expiry of the token.
    std::optional<Date> expiresAt;
    // When the provider confirmed the revocation.
    std::optional<Date> revokedAt;
    // When the last revocation attempt went unconfirmed.
    std::optional<Date> revocationFailedAt;
    // When the protected value was removed from this machine after revocation.
    std::optional<Date> valueSweptAt;

    // Not revoked. A failed revocation and a passed provider expiry leave a token live.
    bool isLive() const noexcept { return !revokedAt.has_value(); }
    // Revoked at the provider while its protected value could not be deleted here.
    bool hasUnsweptValue() const noexcept {
        return revokedAt.has_value() && !valueSweptAt.has_value();
    }

    // The four optional stamps are left out when absent; every other key is required.
    nlohmann::json toJSON() const;
    static ProvisionedResource fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProvisionedResource&, const ProvisionedResource&) = default;
};

// One open question of a provisioning conversation: the owner is to pick a vault item or
// to authorise a new scoped token. Its `id` is the provisioning identifier the agent sends
// back. It holds identifiers and times only.
struct PendingProvisioning {
    // How long the owner has to answer.
    static constexpr std::chrono::seconds lifetime{900};

    enum class Step {
        resourceSelection,
        creationAuthorization,
    };

    // The owner's recorded answer.
    class Resolution {
      public:
        enum class Kind {
            bound,
            denied,
            failed,
        };

        Resolution() = default;
        // The request ended with this binding.
        static Resolution bound(UUID bindingID);
        // The owner declined the request or refused its approval.
        static Resolution denied();
        // Carrying out the answer failed; the message is already the public, redacted text.
        static Resolution failed(std::string message);

        Kind kind() const noexcept { return kind_; }
        // Present exactly for `bound`.
        const std::optional<UUID>& bindingID() const noexcept { return bindingID_; }
        // Present exactly for `failed`.
        const std::optional<std::string>& message() const noexcept { return message_; }

        // An object with one member named after the case, holding the case's values:
        // {"bound":{"bindingID":…}}, {"denied":{}} or {"failed":{"message":…}}. Reading
        // an object with none or more than one of those names fails; other members are
        // ignored.
        nlohmann::json toJSON() const;
        static Resolution fromJSON(const nlohmann::json& object);

        friend bool operator==(const Resolution&, const Resolution&) = default;

      private:
        Kind kind_ = Kind::denied;
        std::optional<UUID> bindingID_;
        std::optional<std::string> message_;
    };

    UUID id;
    UUID projectID;
    UUID environmentID;
    Provider provider = Provider::cloudflare;
    ProvisioningCapability capability;
    // The usable connection the policy chose; a binding or a new token is made through it.
    UUID connectionID;
    Step step = Step::resourceSelection;
    // The vault items offered to the owner, in the policy's order; empty for a creation.
    std::vector<UUID> choiceVaultItemIDs;
    Date createdAt;
    Date expiresAt;
    std::optional<Resolution> resolution;

    PendingProvisioning() = default;
    // Without `expiresAt` the row expires `lifetime` after `createdAt`.
    PendingProvisioning(UUID id, UUID projectID, UUID environmentID, Provider provider,
                        ProvisioningCapability capability, UUID connectionID, Step step,
                        std::vector<UUID> choiceVaultItemIDs, Date createdAt,
                        std::optional<Date> expiresAt = std::nullopt,
                        std::optional<Resolution> resolution = std::nullopt);

    // Unanswered and not yet at its expiry.
    bool isOpen(Date at) const noexcept { return !resolution && expiresAt > at; }
    // Unanswered and at or past its expiry. An answered row is neither open nor expired.
    bool isExpired(Date at) const noexcept { return !resolution && expiresAt <= at; }
    // Same project, environment, provider and capability; nothing else is compared.
    bool matches(const UUID& project, const UUID& environment, Provider otherProvider,
                 ProvisioningCapability otherCapability) const noexcept {
        return projectID == project && environmentID == environment && provider == otherProvider &&
               capability == otherCapability;
    }

    // "resolution" is written only when present; every other member is required.
    nlohmann::json toJSON() const;
    static PendingProvisioning fromJSON(const nlohmann::json& object);

    friend bool operator==(const PendingProvisioning&, const PendingProvisioning&) = default;
};

// "resourceSelection" or "creationAuthorization".
const std::string& rawValue(PendingProvisioning::Step step) noexcept;
std::optional<PendingProvisioning::Step> pendingProvisioningStepFromRawValue(
    std::string_view text) noexcept;

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProvisioningCapability> {
    std::size_t operator()(quorvane::ProvisioningCapability capability) const noexcept {
        return std::hash<int>{}(static_cast<int>(capability.value()));
    }
};

template <>
struct std::hash<quorvane::ProviderResourceKind> {
    std::size_t operator()(quorvane::ProviderResourceKind kind) const noexcept {
        return std::hash<int>{}(static_cast<int>(kind.value()));
    }
};

template <>
struct std::hash<quorvane::ProvisionedResource> {
    std::size_t operator()(const quorvane::ProvisionedResource& row) const noexcept;
};

template <>
struct std::hash<quorvane::PendingProvisioning::Resolution> {
    std::size_t operator()(const quorvane::PendingProvisioning::Resolution& value) const noexcept;
};

template <>
struct std::hash<quorvane::PendingProvisioning> {
    std::size_t operator()(const quorvane::PendingProvisioning& row) const noexcept;
};

namespace quorvane {

// --- Delivery ledger and rotation rows -------------------------------------
// The deployed-credential ledger and the rotations with overlap. The rules over these
// rows (store rules, destination shapes, the ledger's repair and order, the rotation
// machine) live in CredentialDelivery.cpp, DeployedCredentialLedger.cpp and
// CredentialRotation.cpp.

// The provider secret stores a credential can be delivered into. The raw value is the
// one text form, in the document, in digests and on every wire.
struct SecretStore {
    enum Value : std::uint8_t {
        cloudflareWorkerSecret,
        vercelEnvironmentVariable,
        githubActionsSecret,
    };
    static constexpr std::size_t caseCount = 3;

    constexpr SecretStore() noexcept = default;
    constexpr SecretStore(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // "cloudflare.worker_secret", "vercel.environment_variable", "github.actions_secret".
    const std::string& rawValue() const noexcept;
    static std::optional<SecretStore> from(std::string_view rawValue) noexcept;
    static const std::array<SecretStore, caseCount>& allCases() noexcept;

    // Defined with the delivery rules.
    Provider provider() const noexcept;
    ProviderResourceScopeKind scopeKind() const noexcept;
    const std::string& label() const noexcept;
    // The label as it reads inside a sentence.
    const std::string& inlineLabel() const noexcept;
    // What a binding must allow before anything is delivered into the store.
    const std::vector<Operation>& deliveryOperations() const noexcept;
    // The operation that lists the entry names of one container.
    Operation nameListOperation() const noexcept;
    bool usesTargets() const noexcept;
    // Only a write into this store answers with an identifier of the entry.
    bool returnsIdentifier() const noexcept;
    // The largest value the store accepts, in bytes.
    std::size_t maximumValueBytes() const noexcept;
    // When the provider starts using a written value.
    const std::string& deploymentSentence() const noexcept;
    bool isCanonicalName(std::string_view name) const noexcept;
    // The store an operation writes or lists; absent for every other operation.
    static std::optional<SecretStore> of(Operation operation) noexcept;

  private:
    Value value_ = cloudflareWorkerSecret;
};

// The deploy targets of a Vercel project.
enum class DeliveryTarget { production, preview, development };
inline constexpr std::array<DeliveryTarget, 3> allDeliveryTargets = {
    DeliveryTarget::production, DeliveryTarget::preview, DeliveryTarget::development};
const std::string& rawValue(DeliveryTarget target) noexcept;
std::optional<DeliveryTarget> deliveryTargetFromRawValue(std::string_view text) noexcept;

// The state of a ledger row; "verify-failed" is the one hyphenated raw value.
enum class DeployedCredentialStatus { delivered, verifyFailed, superseded, revoked };
inline constexpr std::array<DeployedCredentialStatus, 4> allDeployedCredentialStatuses = {
    DeployedCredentialStatus::delivered, DeployedCredentialStatus::verifyFailed,
    DeployedCredentialStatus::superseded, DeployedCredentialStatus::revoked};
const std::string& rawValue(DeployedCredentialStatus status) noexcept;
std::optional<DeployedCredentialStatus> deployedCredentialStatusFromRawValue(
    std::string_view text) noexcept;

// Who asked for a delivery: the owner on this Mac, or an agent.
enum class DeliveryDoor { owner, agent };
inline constexpr std::array<DeliveryDoor, 2> allDeliveryDoors = {DeliveryDoor::owner,
                                                                 DeliveryDoor::agent};
const std::string& rawValue(DeliveryDoor door) noexcept;
std::optional<DeliveryDoor> deliveryDoorFromRawValue(std::string_view text) noexcept;

enum class RotationValueOrigin { pasted, provisioned };
inline constexpr std::array<RotationValueOrigin, 2> allRotationValueOrigins = {
    RotationValueOrigin::pasted, RotationValueOrigin::provisioned};
const std::string& rawValue(RotationValueOrigin origin) noexcept;
std::optional<RotationValueOrigin> rotationValueOriginFromRawValue(std::string_view text) noexcept;

// "old-revoked-locally" is the one hyphenated raw value.
enum class RotationState {
    preparing,
    delivering,
    delivered,
    oldRevokedLocally,
    completed,
    cancelled,
};
inline constexpr std::array<RotationState, 6> allRotationStates = {
    RotationState::preparing,         RotationState::delivering, RotationState::delivered,
    RotationState::oldRevokedLocally, RotationState::completed,  RotationState::cancelled};
const std::string& rawValue(RotationState state) noexcept;
std::optional<RotationState> rotationStateFromRawValue(std::string_view text) noexcept;

enum class RotationStepState { pending, delivered, verified, failed };
inline constexpr std::array<RotationStepState, 4> allRotationStepStates = {
    RotationStepState::pending, RotationStepState::delivered, RotationStepState::verified,
    RotationStepState::failed};
const std::string& rawValue(RotationStepState state) noexcept;
std::optional<RotationStepState> rotationStepStateFromRawValue(std::string_view text) noexcept;

// JSON: the raw value; anything else throws DecodingError.
void to_json(nlohmann::json& json, SecretStore value);
void from_json(const nlohmann::json& json, SecretStore& value);
void to_json(nlohmann::json& json, DeliveryTarget value);
void from_json(const nlohmann::json& json, DeliveryTarget& value);
void to_json(nlohmann::json& json, DeployedCredentialStatus value);
void from_json(const nlohmann::json& json, DeployedCredentialStatus& value);
void to_json(nlohmann::json& json, DeliveryDoor value);
void from_json(const nlohmann::json& json, DeliveryDoor& value);
void to_json(nlohmann::json& json, RotationValueOrigin value);
void from_json(const nlohmann::json& json, RotationValueOrigin& value);
void to_json(nlohmann::json& json, RotationState value);
void from_json(const nlohmann::json& json, RotationState& value);
void to_json(nlohmann::json& json, RotationStepState value);
void from_json(const nlohmann::json& json, RotationStepState& value);

// One entry in one container of one secret store. Built unchecked; whoever uses one
// tests isWellFormed first.
struct DeliveryDestination {
    SecretStore store;
    std::string name;
    // Only a Vercel destination has one; the key is left out when absent.
    std::optional<DeliveryTarget> target;
    // A Worker script name, a Vercel project id, or a GitHub repository as owner/name.
    std::string scopeID;
    std::string scopeLabel;

    static constexpr std::string_view oneTargetPerApprovalRationale =
        "This approval covers one deploy target. Delivering the same value to production, "
        "preview and development is three approvals, each naming its own target, because one "
        "approval covering every target would be a wider thing than the sentence above "
        "describes.";

    // Defined with the delivery rules.
    static std::optional<DeliveryDestination> from(const ProviderResourceScope& scope,
                                                   std::string name,
                                                   std::optional<DeliveryTarget> target);
    bool isWellFormed() const;
    // "destination", the store, the name, the target or "none", the scope id and label.
    std::vector<std::string> canonicalFields() const;
    std::string containerLine() const;
    // One line naming the destination on approval sheets, outcomes and rotation views.
    std::string sheetLine() const;

    nlohmann::json toJSON() const;
    // Checks types and raw values only.
    static DeliveryDestination fromJSON(const nlohmann::json& object);

    // Texts compare by canonical equivalence.
    friend bool operator==(const DeliveryDestination& a, const DeliveryDestination& b);
};

// One row of the deployed-credential ledger: which credential version was delivered
// where. Never holds a value.
struct DeployedCredential {
    static constexpr std::size_t maximumPrincipalBytes = 128;
    static constexpr std::size_t maximumIdentifierBytes = 128;

    UUID id;
    UUID projectID;
    UUID environmentID;
    UUID bindingID;
    UUID connectionID;
    UUID sourceVaultItemID;
    std::optional<CompositeCredentialField> sourceField;
    // 32 lower-case hexadecimal digits naming the item and its credential version.
    std::string fingerprint;
    Provider provider;
    std::optional<std::string> principal;
    DeliveryDestination destination;
    // The wire name of the operation that wrote the entry.
    std::string operation;
    std::optional<std::string> providerResourceID;
    Date deliveredAt;
    std::optional<Date> lastVerifiedAt;
    std::optional<Date> expiresAt;
    DeployedCredentialStatus status = DeployedCredentialStatus::delivered;
    std::optional<Date> supersededAt;
    std::optional<Date> revokedAt;
    std::optional<UUID> rotationID;
    std::optional<DeliveryDoor> requestedBy;
    std::optional<UUID> requestingClientID;

    // Defined with the ledger.
    DeliveryDoor door() const noexcept;
    // The environment and the destination: two rows with one key describe one entry.
    std::string identityKey() const;
    bool verificationIsStale(Date at, std::chrono::system_clock::duration window) const noexcept;
    // A corrected copy, or absent when the row cannot be trusted.
    std::optional<DeployedCredential> repaired() const;

    nlohmann::json toJSON() const;
    static DeployedCredential fromJSON(const nlohmann::json& object);

    // Texts compare by canonical equivalence.
    friend bool operator==(const DeployedCredential& a, const DeployedCredential& b);
};

// One destination of a rotation.
struct RotationStep {
    static constexpr std::int64_t maximumAttempts = 5;

    UUID id;
    // The ledger row that records the old credential at this destination.
    UUID ledgerRowID;
    UUID projectID;
    UUID environmentID;
    // As it was named when the rotation was planned.
    std::string environmentName;
    UUID bindingID;
    DeliveryDestination destination;
    std::optional<CompositeCredentialField> sourceField;
    RotationStepState state = RotationStepState::pending;
    std::optional<Date> deliveredAt;
    std::optional<Date> verifiedAt;
    std::optional<std::string> failure;
    std::int64_t attempts = 0;

    // Defined with the rotation rules.
    std::string summary() const;

    nlohmann::json toJSON() const;
    static RotationStep fromJSON(const nlohmann::json& object);

    friend bool operator==(const RotationStep&, const RotationStep&) = default;
};

// One rotation with overlap of an old vault item to a new one.
struct CredentialRotation {
    static constexpr std::size_t maximumSteps = 100;
    static constexpr std::size_t maximumRotations = 50;

    UUID id;
    UUID oldVaultItemID;
    std::string oldFingerprint;
    UUID newVaultItemID;
    std::string newFingerprint;
    RotationValueOrigin origin = RotationValueOrigin::pasted;
    Provider provider;
    // The old item's label when planned.
    std::string label;
    Date startedAt;
    std::vector<RotationStep> steps;
    RotationState state = RotationState::preparing;
    std::optional<Date> oldRevokedAt;
    std::optional<Date> completedAt;
    std::optional<Date> cancelledAt;
    std::optional<std::string> lastFailure;

    // Defined with the rotation rules.
    std::vector<RotationStep> verifiedSteps() const;
    std::vector<RotationStep> remainingSteps() const;
    // The first step neither verified nor out of attempts.
    std::optional<RotationStep> nextStep() const;
    std::string progressSummary() const;

    nlohmann::json toJSON() const;
    static CredentialRotation fromJSON(const nlohmann::json& object);

    friend bool operator==(const CredentialRotation&, const CredentialRotation&) = default;
};

// --- Resource mutation key rows -------------------------------------------

// One idempotency key under which a provider create was dispatched. A retry with the
// same key and request is answered from the row without a second provider call, another
// request under a used key is refused, and a dispatch whose result never became known is
// not sent again. Holds no secret value. The rules that claim, release and resolve rows
// are ResourceMutationKeys (ResourceMutationKeys.hpp).
struct ResourceMutationKey {
    // Eight days.
    static constexpr std::chrono::seconds lifetime{691200};
    static constexpr std::size_t maximumRecords = 2000;
    // The effect of a row whose dispatch has not reported a result.
    static constexpr std::string_view unresolvedEffect =
        "A dispatch under this key was started and has not reported a result.";

    UUID id;
    // As the agent gave it: 8 to 64 of A-Z a-z 0-9 _ -, checked before any claim.
    std::string key;
    UUID bindingID;
    // The operation's wire name.
    std::string operation;
    // The request digest the key was claimed for.
    std::string requestDigest;
    // When the key was claimed; the lifetime counts from here.
    Date at;
    // The provider id of the object created or changed, once known.
    std::optional<std::string> resourceID;
    // The value-free effect sentence of the result, or unresolvedEffect.
    std::string effect;

    // From `at` to `at` plus the lifetime, both ends included; a claim dated in the
    // future is not live. Defined with the claim rules.
    bool isLive(Date now) const noexcept;
    // Whether the row still holds the unresolved-effect sentinel.
    bool isUnresolved() const noexcept { return effect == unresolvedEffect; }

    // Keys "id", "key", "bindingID", "operation", "requestDigest", "at", "resourceID"
    // (left out when absent), "effect"; every other key is required.
    nlohmann::json toJSON() const;
    static ResourceMutationKey fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceMutationKey&, const ResourceMutationKey&) = default;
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
    static constexpr UUID defaultVaultID = Vault::defaultID;

    int schemaVersion = schemaVersionCurrent;
    std::optional<std::int64_t> minimumAppBuild;
    std::vector<Project> projects;
    std::vector<Environment> environments;
    std::vector<Vault> vaults;
    std::vector<Folder> folders;
    UUID activeVaultID = defaultVaultID;
    std::vector<VaultItem> vaultItems;
    std::vector<Connection> connections;
    std::vector<Binding> bindings;
    std::vector<RuntimeSourceAuthorization> runtimeSourceAuthorizations;
    std::vector<RuntimeInjectionAuthorization> runtimeInjectionAuthorizations;
    std::vector<EnrolledClient> enrolledClients;
    std::vector<Grant> grants;
    std::vector<VaultItemDeletionReservation> vaultItemDeletionReservations;
    std::vector<ProvisionedResource> provisionedResources;
    std::vector<PendingProvisioning> pendingProvisionings;
    std::vector<ResourceMutationKey> resourceMutationKeys;
    RawRows resources;
    RawRows inventoryRefreshes;
    std::vector<DeployedCredential> deployedCredentials;
    // Ledger rows this build cannot read, kept exactly as stored and written back after the
    // readable rows: a row is never the only record of a live deployment to be thrown away.
    RawRows unreadableDeployedCredentials;
    std::vector<CredentialRotation> rotations;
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
    // The vaults in display order: the active vault first, then unarchived before
    // archived, then by name ignoring case in the user's locale, then by identifier.
    std::vector<Vault> orderedVaults() const;
    // The first vault whose identifier is activeVaultID.
    std::optional<Vault> activeVault() const;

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
