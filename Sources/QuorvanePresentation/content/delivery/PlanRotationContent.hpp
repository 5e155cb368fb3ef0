#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"

// The sheet that plans a rotation with overlap of one delivered vault item: where the old
// credential is deployed, which item replaces it and where that value came from. Planning
// only records the rotation; nothing is delivered and nothing is revoked.
namespace quorvane::PlanRotationContent {

inline constexpr int sheetWidth = 620;

inline constexpr std::string_view explanation =
    "Rotating delivers the new value to every destination this credential reaches, verifies "
    "each one, and only then revokes the old one. The old credential keeps working the whole "
    "time \u2014 that is the overlap, and it is why nothing goes down.";
inline constexpr std::string_view destinationsLabel = "Destinations this rotation would reach";
inline constexpr std::string_view newCredentialLabel = "The new credential";
inline constexpr std::string_view newCredentialPickerName = "New credential";
inline constexpr std::string_view originPickerName = "Where it came from";
inline constexpr std::string_view noCandidate =
    "No other vault item for this provider holds a value. Add the new credential to your vault "
    "first \u2014 rotation never creates one, because creating authority is its own approval.";
inline constexpr std::string_view removedEnvironment = "(removed environment)";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view plan = "Plan rotation";
inline constexpr std::string_view planning = "Planning\u2026";

struct State {
    std::optional<UUID> newItemID;
    RotationValueOrigin origin = RotationValueOrigin::pasted;
    bool working = false;
};

struct Choice {
    UUID id;
    std::string title;
    friend bool operator==(const Choice&, const Choice&) = default;
};

struct View {
    std::string title;
    // "• <destination> — <environment>", in ledger order.
    std::vector<std::string> destinations;
    std::optional<std::string> noDestinationWarning;
    std::vector<Choice> candidates;
    std::optional<UUID> shownCandidateID;
    bool canPlan = false;
    std::string planTitle;
};

std::string sheetTitle(std::string_view seedLabel);
// The items that may replace the old one: same provider, holding a value, by label.
std::vector<VaultItem> candidates(const QuorvaneMetadata& document, const UUID& oldVaultItemID);
// The live ledger rows of the old item, in ledger order.
std::vector<DeployedCredential> destinations(const QuorvaneMetadata& document,
                                             const UUID& oldVaultItemID);
std::string environmentName(const QuorvaneMetadata& document, const DeployedCredential& row);
View build(const State& state, const QuorvaneMetadata& document, const UUID& oldVaultItemID,
           std::string_view seedLabel);
// The item the plan names: the chosen one, else the first candidate; absent with neither.
std::optional<UUID> planTarget(const State& state, const QuorvaneMetadata& document,
                               const UUID& oldVaultItemID);

}  // namespace quorvane::PlanRotationContent
