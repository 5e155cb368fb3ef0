/*
 * Remembers which grants had their banners dismissed and hands that set to the code that builds
 * the banners from the caller's document and time.
 */
#include "QuorvaneWindow/workspace/ProductionBannerModel.hpp"

#include "QuorvanePresentation/content/remote/ProductionBannerContent.hpp"

namespace quorvane {

void ProductionBannerModel::dismiss(const UUID& grantID) {
    // Dismissing the same grant twice keeps one entry but signals again.
    dismissed_.insert(grantID);
    Q_EMIT changed();
}

void ProductionBannerModel::clearDismissed() {
    dismissed_.clear();
    Q_EMIT changed();
}

std::vector<GrantPolicy::ProductionBanner> ProductionBannerModel::banners(
    const QuorvaneMetadata& document, Date now) const {
    return ProductionBannerCopy::banners(document, dismissed_, now);
}

}  // namespace quorvane
