#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"

// The words and rules of the blocks that list deployed credentials: the environment card's
// section with its actions and open-rotation banner, the connection page's read-only
// section, and the one row each credential is drawn as.
namespace quorvane::DeliverySectionsContent {

inline constexpr std::string_view caption = "DEPLOYED CREDENTIALS";
inline constexpr std::string_view deliverHint =
    "Writes one vault value into the provider's own secret store, under one approval naming "
    "the exact destination";
inline constexpr std::string_view verify = "Verify deployed";
inline constexpr std::string_view verifying = "Verifying\u2026";
inline constexpr std::string_view verifyHint =
    "Asks the provider which entry names exist. Names only, never values, and it changes "
    "nothing.";
inline constexpr std::string_view openRotation = "Open rotation";
inline constexpr std::string_view rotationSymbol = "arrow.triangle.2.circlepath";
inline constexpr std::string_view rotate = "Rotate\u2026";
inline constexpr std::string_view rotateHint =
    "Delivers a new credential to every destination this one reaches, verifies each, and only "
    "then revokes the old one";
inline constexpr std::string_view connectionHeader = "Deployed credentials";

// The provider title when every option of the environment delivers to one provider.
std::optional<std::string> deliverableProviderTitle(const QuorvaneMetadata& document,
                                                    const UUID& environmentID);
// "Deliver to Vercel secrets…", or "Deliver to provider secrets…".
std::string deliverTitle(const std::optional<std::string>& providerTitle);
std::string sectionAccessibleName(const EnvironmentDeliveryProjection& projection);
// The open-rotation banner's first line: title · state.
std::string bannerLine(const RotationProjection& rotation);

// What "Rotate…" on a row hands to the planning sheet.
struct Seed {
    UUID oldVaultItemID;
    std::string label;
    friend bool operator==(const Seed&, const Seed&) = default;
};
Seed rotationSeed(const DeployedCredentialRow& row);

// Which launch requests a section honours as it comes on screen. The consumed flags are
// process-wide: all sections together open at most one routed sheet of each kind.
struct Routing {
    bool routedDelivery = false;
    bool routedRotation = false;
    bool deliveryConsumed = false;
    bool rotationConsumed = false;
};
struct RoutedOpen {
    bool delivery = false;
    bool rotation = false;
    friend bool operator==(const RoutedOpen&, const RoutedOpen&) = default;
};
// Marks what it opens consumed and no longer routed in `routing`.
RoutedOpen honourRoutes(Routing& routing, bool hasDeliveryOption, bool hasOpenRotation);

// --- One row -----------------------------------------------------------------------

enum class Tint { accent, danger, warning, neutral };
struct Chip {
    std::string symbol;
    Tint tint = Tint::accent;
    friend bool operator==(const Chip&, const Chip&) = default;
};
Chip chip(DeployedCredentialStatus status);
bool showsRotate(const DeployedCredentialRow& row, bool compact, bool hasRotateAction);
// The meta line's pieces in order; `warns` marks the expiry.
struct MetaPiece {
    std::string text;
    bool warns = false;
    friend bool operator==(const MetaPiece&, const MetaPiece&) = default;
};
std::vector<MetaPiece> metaPieces(const DeployedCredentialRow& row);
std::string fingerprintAccessibleName(const DeployedCredentialRow& row);
std::string rowAccessibleName(const DeployedCredentialRow& row);

// --- The connection page's section ---------------------------------------------------

std::string groupHeading(const ConnectionDeliveryProjection::EnvironmentGroup& group);

}  // namespace quorvane::DeliverySectionsContent
