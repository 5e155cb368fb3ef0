#pragma once

#include <QColor>

#include "QuorvanePresentation/content/secrets/CertificateExpiryChipContent.hpp"

namespace quorvane::kit {

// The colour of a certificate's expiry tint, the same on its chip and in the vault's rows.
QColor certificateExpiryColour(CertificateExpiryChipContent::Tint tint);

}  // namespace quorvane::kit
