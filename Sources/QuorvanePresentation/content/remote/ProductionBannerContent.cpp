/*
 * Chooses which grants deserve a warning about production access and words each warning. The list
 * is worked out from the document, the dismissed set and the `now` passed in, so it has to be
 * asked for again as time passes. The spoken label wraps the visible sentence, which keeps the two
 * in step.
 */
#include "QuorvanePresentation/content/remote/ProductionBannerContent.hpp"

#include <algorithm>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

std::vector<GrantPolicy::ProductionBanner> ProductionBannerCopy::banners(
    const QuorvaneMetadata& document, const std::set<UUID>& dismissed, Date now) {
    std::vector<GrantPolicy::ProductionBanner> banners;
    for (const Grant& grant : document.grants) {
        // A grant that no longer authorizes anything gets no warning that it is in force.
        if (grant.revokedAt || grant.deviceKillSwitch || now >= grant.expiresAt) {
            // Expiry counts from the exact moment: a grant with `expiresAt` equal to `now` is
            // already left out.
            continue;
        }
        auto banner = GrantPolicy::productionBanner(grant, document);
        // The policy may return no banner for a grant, so that is tested before its grantID is
        // read.
        if (banner && !dismissed.contains(banner->grantID)) {
            banners.push_back(std::move(*banner));
        }
    }
    std::stable_sort(banners.begin(), banners.end(),
                     [](const auto& a, const auto& b) { return a.expiresAt < b.expiresAt; });
    return banners;
}

std::string ProductionBannerCopy::sentence(const GrantPolicy::ProductionBanner& banner,
                                           const PromptDateStyle& dates) {
    std::string environments;
    for (const std::string& label : banner.environmentLabels) {
        if (!environments.empty()) {
            environments += ", ";
        }
        environments += label;
    }
    // Without any label the sentence would break off after "access to", so a general phrase stands
    // in.
    if (environments.empty()) {
        environments = "a production environment";
    }
    // The expiry date appears only for an armed grant.
    std::string state =
        banner.isArmed
            ? "It is armed and in force until " + dates.mediumDateShortTime(banner.expiresAt) + "."
            : std::string("It is not armed yet and authorizes nothing until you confirm it here.");
    return banner.decidingDeviceName + " approved production access to " + environments + ". " +
           state;
}

std::string ProductionBannerCopy::accessibilityLabel(const GrantPolicy::ProductionBanner& banner,
                                                     const PromptDateStyle& dates) {
    return std::string(title) + ". " + sentence(banner, dates);
}

}  // namespace quorvane
