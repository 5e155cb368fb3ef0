#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteDecisionReplayCache.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// Why this machine refused a phone's decision. A refusal is a value, never an error; the
// five local-only reasons stay on this machine, the others are told to the phone with
// the pending's cancellation.
class RemoteRefusalReason {
  public:
    enum Value : std::uint8_t {
        unknownPending,
        decidingDeviceUnrecognised,
        rosterUnavailable,
        decisionReplayed,
        presenceUnavailable,
        coverageEmpty,
        requestChanged,
        digestMismatch,
        decisionStale,
    };
    static constexpr std::size_t caseCount = 9;
    // What the agent that asked is told, whatever the reason.
    static constexpr std::string_view agentFacingOutcome = "approval_denied";

    constexpr RemoteRefusalReason() noexcept = default;
    constexpr RemoteRefusalReason(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    // The snake_case wire code, as "coverage_empty".
    const std::string& rawValue() const noexcept;
    // The reason sent with the pending's cancellation; none for the local-only reasons.
    std::optional<RemoteCancelReason> wireCancelReason() const noexcept;

    static std::optional<RemoteRefusalReason> from(std::string_view rawValue) noexcept;
    static const std::array<RemoteRefusalReason, caseCount>& allCases() noexcept;
    static const std::set<RemoteRefusalReason>& localOnly() noexcept;

  private:
    Value value_ = unknownPending;
};

// The check that refused and why: "1" to "10", "7a", "8a", "9a", "9b", "9c" from
// verification, "5" and "11" from applying a decision.
struct RemoteRefusal {
    std::string check;
    RemoteRefusalReason reason;

    std::optional<RemoteCancelReason> wireCancelReason() const { return reason.wireCancelReason(); }

    friend bool operator==(const RemoteRefusal& a, const RemoteRefusal& b) {
        return a.check == b.check && a.reason == b.reason;
    }
};

struct RemoteDecisionValidity {
    // The longest a decision stays valid after the phone issued it.
    static constexpr std::int64_t maximumSeconds = 900;
    // How far ahead of this machine's clock a phone's issue time may lie.
    static constexpr std::int64_t allowedClockSkewSeconds = 60;
};

// What the pending request offered the phone, in the text forms the phone saw.
struct RemoteDecisionOffer {
    RemoteApprovalClass summaryClass = RemoteApprovalClass::action;
    std::set<std::string> offeredScopes;
    std::set<std::string> offeredDurations;
    std::set<std::string> offeredProjectIDs;
    bool offeredProduction = false;
    std::set<std::string> offeredMutations;
    std::set<std::string> choiceIDs;
    std::optional<std::string> agentClientID;
    std::set<UUID> offeredEnvironmentIDs;

    friend bool operator==(const RemoteDecisionOffer&, const RemoteDecisionOffer&) = default;
};

struct RemoteDecisionVerificationInput {
    // The phone's decision as relayed.
    RemoteSignedDecision signedDecision;
    RemotePendingPublication pending;
    RemoteDecisionOffer offer;
    std::string macDeviceID;
    std::string accountSubject;
    std::optional<RemoteRosterCache> roster;
    Date now;
    // Re-derived from the live request; a check that needs one is skipped (9b, 10) or
    // refuses (9c) without it.
    std::optional<std::vector<std::string>> liveRebuiltFields;
    std::optional<std::string> recomputedOfferedCoverageDigest;
    std::optional<std::string> reprovedBrokerRequestDigest;
};

// A decision that passed every check: the only input a remote grant is committed from.
struct RemoteAcceptedDecision {
    RemoteDecisionPayload payload;
    DevicePairingRecord pairing;
    // Always the newest version retained for the deciding phone.
    RemoteRetainedVersion verifiedVersion;
    // The offered environments the decision reaches; never empty.
    std::set<UUID> narrowedEnvironmentIDs;
    std::optional<std::string> rosterDigest;

    friend bool operator==(const RemoteAcceptedDecision&, const RemoteAcceptedDecision&) = default;
};

// accepted, or refused by the first check that failed.
using RemoteDecisionVerificationOutcome = std::variant<RemoteAcceptedDecision, RemoteRefusal>;

// The gate every relayed phone decision passes before anything is applied: numbered
// checks in a fixed order over the decision, the pending it answers, the offer, the pin,
// the roster state and the replay cache. Reads only; the callers burn and apply.
struct RemoteDecisionVerification {
    RemoteDecisionVerification() = delete;

    // Positions of the display labels in a summary field list, counted after the tag and
    // the count: connection label, principal hint, project, environment, resource label.
    static const std::set<std::size_t>& displayFieldIndices();

    static RemoteDecisionVerificationOutcome verify(const RemoteDecisionVerificationInput& input,
                                                    const QuorvaneMetadata& document);

    // The field before the last "recipient", unless there is none or it is the first.
    static std::optional<std::string> signedOfferedCoverageDigest(
        const std::vector<std::string>& fields);
    // The field three places after the last "custodyClass", when the list is long enough.
    static std::optional<std::string> brokerRequestDigest(const std::vector<std::string>& fields);
    // NFC, trimmed of white space and line breaks, lower-cased.
    static std::string normalizedEnvironmentName(std::string_view name);
    static bool resolvesToExactlyOneProductionEnvironment(std::string_view typedName,
                                                          const std::set<UUID>& within,
                                                          const QuorvaneMetadata& document);
    // The positions (counted after the tag and the count) of the values that follow
    // "presence" and "openPendingCount".
    static std::set<std::size_t> presenceSnapshotIndices(const std::vector<std::string>& fields);
    // requestChanged when only display labels or the presence snapshot moved, else
    // digestMismatch.
    static RemoteRefusalReason classifyFieldDrift(const std::vector<std::string>& retained,
                                                  const std::vector<std::string>& live);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::RemoteDecisionOffer> {
    std::size_t operator()(const quorvane::RemoteDecisionOffer& offer) const noexcept;
};
