#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"

namespace quorvane {
struct ServiceCatalog;
}

// The sheet that walks one rotation with overlap to its end. It keeps no copy of the
// rotation: every render reads the record from the current document, so the outcome of a
// broker verb shows once the model has reloaded.
namespace quorvane::RotationSheetContent {

inline constexpr int sheetWidth = 620;

inline constexpr std::string_view title = "Rotate with overlap";
inline constexpr std::string_view missing = "That rotation is no longer on this computer.";
inline constexpr std::string_view destinationsLabel = "Destinations";
inline constexpr std::string_view oldCredentialLabel = "The old credential";
inline constexpr std::string_view revocableText =
    "Every destination is delivered and verified, so the old credential is no longer carrying "
    "anything. Revoking it here stops Quorvane using it and marks its ledger rows revoked; it "
    "does not revoke it at the provider.";
inline constexpr std::string_view deliverNext = "Deliver the next destination";
inline constexpr std::string_view delivering = "Delivering\u2026";
inline constexpr std::string_view revoke = "Revoke the old credential";
inline constexpr std::string_view complete = "Mark this rotation complete";
inline constexpr std::string_view cancelRotation = "Cancel rotation";
inline constexpr std::string_view cancelHint =
    "Leaves every delivered destination delivered and never revokes the old credential";
inline constexpr std::string_view close = "Close";

// The broker verb a button runs.
enum class Verb { run, revoke, complete, cancel };

enum class Tone { muted, warning, success, danger };

struct StepRow {
    UUID id;
    std::string title;
    std::string stateLabel;
    std::optional<std::string> failure;
    std::string symbol;
    Tone tone = Tone::muted;
    bool hasDivider = false;
    std::string accessibleName;
    friend bool operator==(const StepRow&, const StepRow&) = default;
};

struct View {
    // No rotation with the id: only the missing text and "Close".
    bool isMissing = true;
    std::string title;
    std::string stateLabel;
    bool chipSucceeds = false;
    std::string progress;
    std::vector<StepRow> steps;
    std::optional<std::string> nextLine;
    bool showsRevoke = false;
    std::optional<std::string> blockedReason;
    bool showsProviderBlock = false;
    std::string providerExplanation;
    std::string providerPrompt;
    bool promptIsButton = false;
    bool showsComplete = false;
    std::string approvalsNote;
    bool showsDeliver = false;
    bool showsCancel = false;
    std::string deliverTitle;
    // While a verb runs the four broker buttons are disabled.
    bool brokerButtonsEnabled = true;
};

std::optional<RotationProjection> projection(const QuorvaneMetadata& document,
                                             const UUID& rotationID);
std::string approvalsNote(std::size_t steps);
View build(const QuorvaneMetadata& document, const UUID& rotationID, bool working);

// What the issuer's button does: the page to open, if the catalog names one, and the notice.
struct ProviderPage {
    std::optional<std::string> url;
    std::string notice;
    friend bool operator==(const ProviderPage&, const ProviderPage&) = default;
};
// Absent when the rotation names no issuer.
std::optional<ProviderPage> providerPage(const RotationProjection& projection,
                                         const ServiceCatalog& catalog);

}  // namespace quorvane::RotationSheetContent
