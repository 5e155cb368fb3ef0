#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"

namespace quorvane {

struct Operation;
struct RemoteMirroringSetting;

// Whether a request may be sent to a paired phone, and why not: the owner's position and
// this machine's presence, then the operation itself.
struct RemoteMirrorEligibility {
    RemoteMirrorEligibility() = delete;

    enum class Position { off, whenAway, always };
    static constexpr std::array<Position, 3> allPositions = {Position::off, Position::whenAway,
                                                             Position::always};

    enum class Refusal {
        runtimeInjection,
        runtimeDelivery,
        mintsCredential,
        production,
        nativeSheetEveryTime,
        neverAutoAllowed,
        nativeApprovalOnly,
        mirroringOff,
        presenceActiveInAwayPosition,
        consentNotGiven,
        noPairedPhone,
        tooManyOpenPendings,
        tooManyOpenConnectRequests,
    };
    static const std::array<Refusal, 13>& allRefusals();

    static const std::string& rawValue(Position position);
    static std::optional<Position> position(std::string_view raw);
    static const std::string& rawValue(Refusal refusal);
    static std::optional<Refusal> refusal(std::string_view raw);

    // Off mirrors nothing; "when away" nothing while the owner is present, an unresolved
    // reading (unknown) counted as present; always, whatever the presence.
    static std::optional<Refusal> positionRefusal(Position position, RemotePresence presence);
    static std::optional<Refusal> actionRefusal(Operation operation, bool isProduction);

    // Whether a request may be sent to the paired phones now: a current consent, then the
    // position and presence, then a paired phone, then the open pendings of the account
    // (8) and of the asking agent client (4). Pure.
    static std::optional<Refusal> publicationRefusal(const RemoteMirroringSetting& setting,
                                                     RemotePresence presence,
                                                     std::int64_t pairedPhoneCount,
                                                     std::int64_t openPendingCount,
                                                     std::int64_t agentClientPendingCount);
    // The same, then at most one other open connect request.
    static std::optional<Refusal> connectRequestRefusal(const RemoteMirroringSetting& setting,
                                                        RemotePresence presence,
                                                        std::int64_t pairedPhoneCount,
                                                        std::int64_t openPendingCount,
                                                        std::int64_t agentClientPendingCount,
                                                        std::int64_t openConnectRequestCount);
};

struct RemoteOpenPendingLimits {
    static constexpr std::int64_t perAccount = 8;
    static constexpr std::int64_t perAgentClient = 4;
    static constexpr std::int64_t connectRequestsPerAccount = 2;
    static constexpr std::int64_t republishBatchSize = 8;
};

struct RemotePendingTTL {
    RemotePendingTTL() = delete;

    static constexpr std::int64_t ceilingSeconds = 900;

    static std::int64_t seconds(RemoteApprovalClass requestClass,
                                std::optional<std::int64_t> conversationRemaining);
    // issuedAt < expiresAt and at most 900 seconds apart; an overflowing difference is
    // outside.
    static bool isWithinCeiling(std::int64_t issuedAt, std::int64_t expiresAt);
};

}  // namespace quorvane
