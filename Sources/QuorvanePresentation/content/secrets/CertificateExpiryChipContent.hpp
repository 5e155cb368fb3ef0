#pragma once

#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

// What the capsule that says how long a stored certificate stays valid shows: its text,
// symbol and tint, and what a screen reader hears. Judged against the `now` its caller
// draws with; it never updates itself.
namespace quorvane {

struct CertificateExpiryChipContent {
    enum class Tint { danger, warning, accent, neutral };

    CertificateSummary::Expiry expiry;
    std::string text;
    std::string symbol;
    Tint tint = Tint::neutral;
    // "Certificate " and the text in lower case.
    std::string accessibilityLabel;

    static CertificateExpiryChipContent of(const CertificateSummary& summary, Date now);

    friend bool operator==(const CertificateExpiryChipContent&,
                           const CertificateExpiryChipContent&) = default;
};

}  // namespace quorvane
