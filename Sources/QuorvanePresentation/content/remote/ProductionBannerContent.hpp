#pragma once

#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// The warnings of production access a phone approved: which grants get one, in which
// order, and what each says.
struct ProductionBannerCopy {
    ProductionBannerCopy() = delete;

    static constexpr const char* title = "Production access was approved from a phone";
    static constexpr const char* revokeTitle = "Revoke";
    static constexpr const char* revokeHint = "Ends this grant now. Nothing it already did is undone.";
    static constexpr const char* dismissTitle = "Dismiss";
    // Dismissing lasts as long as the activity sheet that shows the banner.
    static constexpr const char* dismissHint = "Hides this until the activity sheet is opened again.";

    // One banner per phone-approved grant over production that still lives at `now` (not
    // revoked, not ended by its phone's unpair, not expired), without the dismissed ones,
    // earliest expiry first, ties in the document's order.
    static std::vector<GrantPolicy::ProductionBanner> banners(const QuorvaneMetadata& document,
                                                              const std::set<UUID>& dismissed,
                                                              Date now);
    static std::string sentence(const GrantPolicy::ProductionBanner& banner,
                                const PromptDateStyle& dates = {});
    // "Production access was approved from a phone. <sentence>"
    static std::string accessibilityLabel(const GrantPolicy::ProductionBanner& banner,
                                          const PromptDateStyle& dates = {});
};

}  // namespace quorvane
