/*
 * Turns an expiry tint into a design system colour; neutral leaves the switch and shares the final
 * return with a value no case names, so a colour always comes back.
 */
#include "QuorvaneWindow/kit/CertificateExpiryTint.hpp"

#include "QuorvaneWindow/kit/DesignSystem.hpp"

namespace quorvane::kit {

QColor certificateExpiryColour(CertificateExpiryChipContent::Tint tint) {
    switch (tint) {
        case CertificateExpiryChipContent::Tint::danger:
            return V::danger;
        case CertificateExpiryChipContent::Tint::warning:
            return V::warning;
        case CertificateExpiryChipContent::Tint::accent:
            return V::accent;
        case CertificateExpiryChipContent::Tint::neutral:
            break;
    }
    return V::neutral;
}

}  // namespace quorvane::kit
