#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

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

// JSON: the raw value, exactly; any other value throws DecodingError.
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
    // The request (the receipt log's correlation) the row belongs to, so that an outcome
    // closes its own request's first step and no other. Rows written before it was recorded,
    // and rows of a verb that has no request, have none; a reader that does not know the key
    // skips it.
    std::optional<UUID> correlationID;

    // Appends at the end, then drops the oldest rows beyond maximumRows.
    static void append(std::vector<AuditEvent>& audit, AuditEvent event);

    nlohmann::json toJSON() const;
    static AuditEvent fromJSON(const nlohmann::json& object);

    friend bool operator==(const AuditEvent&, const AuditEvent&);
};

}  // namespace quorvane
