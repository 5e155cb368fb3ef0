/*
 * Decides whether a request may go to a paired phone and how long it may stay pending. Each check
 * returns the first refusal that applies, or nullopt when nothing stands in the way, so the order
 * of the tests decides which reason is reported. The connect check runs the publication check
 * first, which in turn runs the position check; the check on the operation itself stands apart and
 * is not called by them. The functions keep no state and work only from their arguments, and two
 * text tables translate positions and refusals to and from their raw names.
 */
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"

#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

namespace quorvane {

namespace remote_mirror_eligibility_detail {

// Indexed by the numeric value of Position, so the texts must stay in the order of the
// enumerators: "when_away" sits at index 1 because whenAway is 1.
const std::array<std::string, 3> positionTexts = {"off", "when_away", "always"};
// Indexed by Refusal in the same way. Adding or moving an enumerator means changing this table at
// the same place, and the size 13 here and in allRefusals with it.
const std::array<std::string, 13> refusalTexts = {
    "runtime_injection",        "runtime_delivery",
    "mints_credential",         "production",
    "native_sheet_every_time",  "never_auto_allowed",
    "native_approval_only",     "mirroring_off",
    "presence_active_in_away_position", "consent_not_given",
    "no_paired_phone",          "too_many_open_pendings",
    "too_many_open_connect_requests"};

}  // namespace remote_mirror_eligibility_detail

namespace rme = remote_mirror_eligibility_detail;

const std::array<RemoteMirrorEligibility::Refusal, 13>& RemoteMirrorEligibility::allRefusals() {
    // Built once on first use. The cast relies on the enumerators running from 0 to 12 without
    // gaps or explicit values.
    static const std::array<Refusal, 13> all = [] {
        std::array<Refusal, 13> list{};
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i] = static_cast<Refusal>(i);
        }
        return list;
    }();
    return all;
}

// The value is used as an index without a range check, so it must be a declared enumerator.
const std::string& RemoteMirrorEligibility::rawValue(Position position) {
    return rme::positionTexts[static_cast<std::size_t>(position)];
}

// The match is exact, including case: "always" is found at index 2 and becomes Position::always,
// while "Always" gives nullopt.
std::optional<RemoteMirrorEligibility::Position> RemoteMirrorEligibility::position(
    std::string_view raw) {
    for (std::size_t i = 0; i < rme::positionTexts.size(); ++i) {
        if (rme::positionTexts[i] == raw) {
            return static_cast<Position>(i);
        }
    }
    return std::nullopt;
}

const std::string& RemoteMirrorEligibility::rawValue(Refusal refusal) {
    return rme::refusalTexts[static_cast<std::size_t>(refusal)];
}

std::optional<RemoteMirrorEligibility::Refusal> RemoteMirrorEligibility::refusal(
    std::string_view raw) {
    for (std::size_t i = 0; i < rme::refusalTexts.size(); ++i) {
        if (rme::refusalTexts[i] == raw) {
            return static_cast<Refusal>(i);
        }
    }
    return std::nullopt;
}

std::optional<RemoteMirrorEligibility::Refusal> RemoteMirrorEligibility::positionRefusal(
    Position position, RemotePresence presence) {
    switch (position) {
        case Position::off:
            return Refusal::mirroringOff;
        case Position::whenAway:
            // A reading this computer could not resolve counts as present, as the owner is
            // told on the settings page: a detection that never works must not look like
            // an owner who is always away.
            if (presence == RemotePresence::active || presence == RemotePresence::unknown) {
                return Refusal::presenceActiveInAwayPosition;
            }
            return std::nullopt;
        case Position::always:
            return std::nullopt;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return std::nullopt;
}

// Several reasons can hold at once and the earliest wins: a deliver operation on production
// reports runtimeDelivery, not production. The approval requirement is consulted last, so it
// matters only for a non-production operation that neither delivers nor mints a credential.
std::optional<RemoteMirrorEligibility::Refusal> RemoteMirrorEligibility::actionRefusal(
    Operation operation, bool isProduction) {
    const auto& taxonomy = operation.taxonomy();
    if (taxonomy.kind == OperationKind::deliver) {
        return Refusal::runtimeDelivery;
    }
    if (taxonomy.mintsCredential) {
        return Refusal::mintsCredential;
    }
    if (isProduction) {
        return Refusal::production;
    }
    switch (approvalRequirementOf(taxonomy)) {
        case ApprovalRequirement::nativeSheetEveryTime:
            return Refusal::nativeSheetEveryTime;
        case ApprovalRequirement::neverAutoAllowed:
            return Refusal::neverAutoAllowed;
        case ApprovalRequirement::nativeApprovalOnly:
            return Refusal::nativeApprovalOnly;
        default:
            return std::nullopt;
    }
}

std::int64_t RemotePendingTTL::seconds(RemoteApprovalClass requestClass,
                                       std::optional<std::int64_t> conversationRemaining) {
    switch (requestClass) {
        case RemoteApprovalClass::action:
        case RemoteApprovalClass::grant:
            return 300;
        case RemoteApprovalClass::connect:
            return 600;
        case RemoteApprovalClass::provisioningSelection:
            // The result is the smaller of the remaining conversation time and the ceiling, with
            // an absent time treated as unlimited: 1200 seconds left gives 900, 120 left gives
            // 120.
            if (!conversationRemaining || *conversationRemaining >= ceilingSeconds) {
                return ceilingSeconds;
            }
            return *conversationRemaining;
    }
    return 300;
}

std::optional<RemoteMirrorEligibility::Refusal> RemoteMirrorEligibility::publicationRefusal(
    const RemoteMirroringSetting& setting, RemotePresence presence, std::int64_t pairedPhoneCount,
    std::int64_t openPendingCount, std::int64_t agentClientPendingCount) {
    // Consent has to be tested before the position. The effective position falls back to off
    // without a current consent, so in the other order the caller would be told mirroringOff
    // instead of consentNotGiven.
    if (!setting.consent || setting.consent->revision != RemoteMirroringConsent::currentRevision) {
        return Refusal::consentNotGiven;
    }
    if (const auto refusal = positionRefusal(setting.effectivePosition(), presence)) {
        return refusal;
    }
    if (pairedPhoneCount == 0) {
        return Refusal::noPairedPhone;
    }
    // Reaching either limit already refuses: 7 open pendings on the account pass and 8 do not, and
    // an agent client with 4 is refused even while the account has room.
    if (openPendingCount >= RemoteOpenPendingLimits::perAccount ||
        agentClientPendingCount >= RemoteOpenPendingLimits::perAgentClient) {
        return Refusal::tooManyOpenPendings;
    }
    return std::nullopt;
}

std::optional<RemoteMirrorEligibility::Refusal> RemoteMirrorEligibility::connectRequestRefusal(
    const RemoteMirroringSetting& setting, RemotePresence presence, std::int64_t pairedPhoneCount,
    std::int64_t openPendingCount, std::int64_t agentClientPendingCount,
    std::int64_t openConnectRequestCount) {
    if (const auto refusal = publicationRefusal(setting, presence, pairedPhoneCount,
                                                openPendingCount, agentClientPendingCount)) {
        return refusal;
    }
    // Tested only after the general limits have passed; a count of 1 is let through and 2 is
    // refused.
    if (openConnectRequestCount >= RemoteOpenPendingLimits::connectRequestsPerAccount) {
        return Refusal::tooManyOpenConnectRequests;
    }
    return std::nullopt;
}

bool RemotePendingTTL::isWithinCeiling(std::int64_t issuedAt, std::int64_t expiresAt) {
    std::int64_t lifetime = 0;
    // The order test runs first, so equal times are refused. The checked subtraction catches a
    // very negative issuedAt with a large expiresAt, where a plain signed subtraction would be
    // undefined behaviour. Issued at 1000, an expiry of 1900 passes and 1901 does not.
    if (issuedAt >= expiresAt || __builtin_sub_overflow(expiresAt, issuedAt, &lifetime)) {
        return false;
    }
    return lifetime <= ceilingSeconds;
}

}  // namespace quorvane
