#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

struct ConnectionVerification;
struct QuorvaneMetadata;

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

    friend bool operator==(const Grant&, const Grant&);
};

}  // namespace quorvane
