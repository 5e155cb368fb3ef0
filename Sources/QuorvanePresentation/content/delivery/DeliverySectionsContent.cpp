/*
 * Turns ledger rows, rotation projections and the environment's delivery options into the text,
 * chips and small decisions of the deployed-credentials blocks. The functions keep no state of
 * their own; the only thing changed is the Routing that honourRoutes is handed. The optional from
 * deliverableProviderTitle is in the form deliverTitle takes, where an absent value becomes the
 * word "provider".
 */
#include "QuorvanePresentation/content/delivery/DeliverySectionsContent.hpp"

#include <set>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvanePresentation/projections/DeliveryDestinations.hpp"

namespace quorvane::DeliverySectionsContent {

std::optional<std::string> deliverableProviderTitle(const QuorvaneMetadata& document,
                                                    const UUID& environmentID) {
    // Options that share a provider collapse in the set, so three options over one provider still
    // leave a size of one. No options and two providers both end in nullopt.
    std::set<Provider::Value> providers;
    for (const auto& option : DeliveryDestinations::available(document, environmentID)) {
        providers.insert(option.store.provider().value());
    }
    if (providers.size() != 1) {
        return std::nullopt;
    }
    return Provider(*providers.begin()).title();
}

std::string deliverTitle(const std::optional<std::string>& providerTitle) {
    return "Deliver to " + providerTitle.value_or("provider") + " secrets\u2026";
}

std::string sectionAccessibleName(const EnvironmentDeliveryProjection& projection) {
    return "Deployed credentials in " + projection.environmentName;
}

std::string bannerLine(const RotationProjection& rotation) {
    return rotation.title + " \u00B7 " + rotation.stateLabel;
}

Seed rotationSeed(const DeployedCredentialRow& row) {
    // The item ID decides what a plan offers and reaches; the label is only quoted in its text, so
    // the row's own name can stand in for it.
    return {row.sourceVaultItemID, row.sourceLabel.value_or(row.name)};
}

// The two kinds are judged separately, so one call can open both. A request whose condition fails
// keeps its flags: a first section without an option opens nothing, a second with one opens the
// sheet, and a third finds it consumed.
RoutedOpen honourRoutes(Routing& routing, bool hasDeliveryOption, bool hasOpenRotation) {
    RoutedOpen opened;
    if (routing.routedDelivery && !routing.deliveryConsumed && hasDeliveryOption) {
        routing.deliveryConsumed = true;
        routing.routedDelivery = false;
        opened.delivery = true;
    }
    if (routing.routedRotation && !routing.rotationConsumed && hasOpenRotation) {
        routing.rotationConsumed = true;
        routing.routedRotation = false;
        opened.rotation = true;
    }
    return opened;
}

// There is no default label, so a compiler that checks switches can point out a new status.
// Revoked breaks out to the final return, which also covers a value outside the enumerators.
Chip chip(DeployedCredentialStatus status) {
    switch (status) {
    case DeployedCredentialStatus::delivered:
        return {"checkmark.seal", Tint::accent};
    case DeployedCredentialStatus::verifyFailed:
        return {"exclamationmark.triangle.fill", Tint::danger};
    case DeployedCredentialStatus::superseded:
        return {"arrow.triangle.2.circlepath", Tint::warning};
    case DeployedCredentialStatus::revoked:
        break;
    }
    return {"xmark.seal", Tint::neutral};
}

// The isLive test is the one PlanRotationContent::destinations filters by, so keep the two in
// step.
bool showsRotate(const DeployedCredentialRow& row, bool compact, bool hasRotateAction) {
    return hasRotateAction && isLive(row.status) && !compact;
}

std::vector<MetaPiece> metaPieces(const DeployedCredentialRow& row) {
    std::vector<MetaPiece> pieces;
    if (row.sourceLabel) {
        std::string source = "from " + *row.sourceLabel;
        // The field is only named as part of its source; a row with a field label but no source
        // label shows neither.
        if (row.sourceFieldLabel) {
            source += " \u00B7 " + *row.sourceFieldLabel;
        }
        pieces.push_back({std::move(source), false});
    }
    pieces.push_back({row.deliveredLabel, false});
    if (row.requesterLabel) {
        pieces.push_back({*row.requesterLabel, false});
    }
    if (row.verifiedLabel) {
        pieces.push_back({*row.verifiedLabel, false});
    }
    if (row.expiryLabel) {
        pieces.push_back({*row.expiryLabel, true});
    }
    return pieces;
}

std::string fingerprintAccessibleName(const DeployedCredentialRow& row) {
    return "Identity fingerprint " + row.fingerprintChip;
}

std::string rowAccessibleName(const DeployedCredentialRow& row) {
    std::string label =
        row.name + ", " + row.statusLabel + ", " + row.detail + ". " + row.deliveredLabel + ".";
    // The warning follows the closing full stop, so it is read as a sentence of its own.
    if (row.warning) {
        label += " " + *row.warning;
    }
    return label;
}

std::string groupHeading(const ConnectionDeliveryProjection::EnvironmentGroup& group) {
    return group.projectName + " / " + group.environmentName;
}

}  // namespace quorvane::DeliverySectionsContent
