#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

struct VaultItem;
struct QuorvaneMetadata;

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

    // Whether this evidence covers `operation` on a connection of `provider`: it lists the
    // operation, was made under the provider's current contract revision, or (for an
    // operation of the provider that is not a plain read) lists one of its reads.
    bool covers(Operation operation, Provider provider, const ReadKindTest& isReadKind) const;
    // The last moment at which this evidence still counts for `item` on a connection of
    // `provider`, asked at `at`: the end of its freshness window (`verifiedAt` and `maxAge`,
    // or `freshUntil` when that is later), or the provider's stated expiry when that comes
    // first (the evidence counts only before it). None when it does not count at `at`: it
    // is dated later, was made for another credential of the item, or its time is past.
    std::optional<Date> countsUntil(const VaultItem& item, Provider provider, Date at,
                                    std::optional<Date> freshUntil) const;
    // Whether this evidence still permits `operation` with `item` on a connection of
    // `provider` at `at`: it covers the operation and counts at `at`. `freshUntil` can
    // only extend the freshness window. Never fails.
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
inline constexpr std::array<ConnectionState, 3> allConnectionStates = {
    ConnectionState::unverified, ConnectionState::verified, ConnectionState::failed};

// The owner's link between one provider account and one stored credential.
// "<provider> · <connection>", or the provider alone where the connection is called after
// it (trimmed, in any case): a first connection takes its provider's name, and "GitHub ·
// GitHub" said one thing twice.
std::string providerAndConnection(std::string_view provider, std::string_view connection);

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

    // Where a request through this connection is sent, as an approval shows it beside
    // the label: "region <id>" (or "primary region" for a provider that documents
    // several), then "tenant <id>", joined by ", "; none when neither applies.
    std::optional<std::string> requestIdentifiers() const;
    // The label, then the request identifiers in parentheses when there are any.
    std::string approvalLabel() const;

    // Until when a request through this connection with `item` may rest on the connection's
    // last verification, asked at `at`: the one rule the broker holds every request to, and
    // the one the window states. None when the connection is not verified, holds no
    // evidence or evidence made under an older revision of its provider's contract, or
    // evidence that no longer counts at `at` (ConnectionVerification::countsUntil, with the
    // later ceiling a grant may give as `freshUntil`); with `operation`, also when the
    // evidence does not cover it.
    std::optional<Date> verificationCountsUntil(const VaultItem& item, Date at,
                                                std::optional<Date> freshUntil = std::nullopt,
                                                std::optional<Operation> operation =
                                                    std::nullopt) const;

    // This connection with its evidence's times replaced by `verifiedAt` and the provider's
    // expiry `providerExpiresAt`: the broker's own record of its verification, which is what
    // the gate and the window count a verification's minutes from. The document's times are
    // anyone's to rewrite.
    Connection withVerificationTimes(Date verifiedAt, std::optional<Date> providerExpiresAt) const;

    nlohmann::json toJSON() const;
    static Connection fromJSON(const nlohmann::json& object);

    friend bool operator==(const Connection&, const Connection&);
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

// JSON: the raw value, exactly; any other value throws DecodingError.
void to_json(nlohmann::json& json, ScopeStatus value);
void from_json(const nlohmann::json& json, ScopeStatus& value);
void to_json(nlohmann::json& json, ConnectionState value);
void from_json(const nlohmann::json& json, ConnectionState& value);

}  // namespace quorvane
