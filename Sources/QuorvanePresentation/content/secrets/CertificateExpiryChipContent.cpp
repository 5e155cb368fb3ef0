/*
 * Turns a certificate's summary and a given time into the chip's text, symbol, tint and spoken
 * label, all drawn from a single expiry judgement so that they cannot disagree.
 */
#include "QuorvanePresentation/content/secrets/CertificateExpiryChipContent.hpp"

#include <cctype>
#include <string>

namespace quorvane {

CertificateExpiryChipContent CertificateExpiryChipContent::of(const CertificateSummary& summary,
                                                              Date now) {
    CertificateExpiryChipContent content;
    content.expiry = summary.expiry(now);
    content.text = content.expiry.title();
    using Kind = CertificateSummary::Expiry::Kind;
    // There is no default branch; a kind added later would keep the empty symbol and the neutral
    // tint until it gets a case here.
    switch (content.expiry.kind) {
        case Kind::expired:
            content.symbol = "exclamationmark.triangle.fill";
            content.tint = Tint::danger;
            break;
        case Kind::expiring:
            content.symbol = "clock.fill";
            content.tint = Tint::warning;
            break;
        case Kind::valid:
            content.symbol = "checkmark.seal.fill";
            content.tint = Tint::accent;
            break;
        case Kind::unknown:
            content.symbol = "questionmark.circle";
            content.tint = Tint::neutral;
            break;
    }
    // The titles are ASCII, so lower-casing byte by byte is the whole rule.
    std::string lower = content.text;
    for (char& character : lower) {
        // std::tolower is defined only for EOF and values an unsigned char can hold, hence the
        // cast before the call on a possibly signed char.
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    content.accessibilityLabel = "Certificate " + lower;
    return content;
}

}  // namespace quorvane
