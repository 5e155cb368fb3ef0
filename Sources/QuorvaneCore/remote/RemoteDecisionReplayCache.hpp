#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// One phone decision this machine already acted on, kept in the metadata document so a
// relayed decision is never applied twice, by any process that loads the document.
struct RemoteDecisionReplayEntry {
    std::string decisionID;
    Date burnedAt;

    // Keys "decisionID" and "burnedAt", both required.
    nlohmann::json toJSON() const;
    static RemoteDecisionReplayEntry fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteDecisionReplayEntry&,
                           const RemoteDecisionReplayEntry&) = default;
};

// The burned decision identifiers of the document's "remoteDecisionReplays". Burning and
// pruning change the document and run inside the metadata store's update, in the same
// update that applies the decision.
struct RemoteDecisionReplayCache {
    RemoteDecisionReplayCache() = delete;

    static constexpr std::size_t capacity = 512;
    static constexpr double pruneAfterSeconds = 86400.0;

    // Prunes, then records the identifier unless it is already there, then evicts the
    // oldest beyond the capacity. True when newly burned.
    static bool burn(const std::string& decisionID, Date now, QuorvaneMetadata& document);
    static bool contains(const std::string& decisionID, const QuorvaneMetadata& document);
    // Drops entries burned more than a day before `now`; entries from the future stay.
    static void prune(Date now, QuorvaneMetadata& document);
};

// The last fetch of the account's device roster, as the refresher keeps it in memory: a
// decision is trusted only while a roster fetched at most a day ago, never older than one
// already seen, vouches for the deciding phone.
struct RemoteRosterCache {
    static constexpr double stalenessSeconds = 86400.0;

    Date issuedAt;
    Date fetchedAt;
    std::string digest;
    bool issuedAtRegressed = false;

    // Keys "issuedAt", "fetchedAt", "digest", "issuedAtRegressed", all required.
    nlohmann::json toJSON() const;
    static RemoteRosterCache fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteRosterCache&, const RemoteRosterCache&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::RemoteDecisionReplayEntry> {
    std::size_t operator()(const quorvane::RemoteDecisionReplayEntry& entry) const noexcept;
};

template <>
struct std::hash<quorvane::RemoteRosterCache> {
    std::size_t operator()(const quorvane::RemoteRosterCache& cache) const noexcept;
};
