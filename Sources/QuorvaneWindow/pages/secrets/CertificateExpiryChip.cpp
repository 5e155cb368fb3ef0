/*
 * Shows a certificate's remaining validity as a tinted chip: the summary and the given time become
 * chip content once, at construction, and the text, tint and symbol passed to the base chip all
 * come from it.
 */
#include "QuorvaneWindow/pages/secrets/CertificateExpiryChip.hpp"

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/CertificateExpiryTint.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane::pages {

namespace certificate_expiry_chip_detail {

CertificateExpiryChipContent contentOf(const CertificateSummary& summary, Date now) {
    return CertificateExpiryChipContent::of(summary, now);
}

kit::Chip::Symbol symbolOf(const std::string& name) {
    // A single code point without a terminator, so its length of 1 is passed explicitly.
    const char32_t glyph = desktop::Symbols::glyph(name);
    return {QString::fromUcs4(&glyph, 1), QString::fromLatin1(desktop::Fonts::symbolFamily)};
}

}  // namespace certificate_expiry_chip_detail

CertificateExpiryChip::CertificateExpiryChip(const CertificateSummary& summary, Date now,
                                             QWidget* parent)
    : CertificateExpiryChip(certificate_expiry_chip_detail::contentOf(summary, now), parent) {}

// The base chip reads the content before the member initialiser moves it away; the body must
// therefore use content_, as content is moved from by then.
CertificateExpiryChip::CertificateExpiryChip(CertificateExpiryChipContent content, QWidget* parent)
    : kit::Chip(qText(content.text), kit::certificateExpiryColour(content.tint),
                certificate_expiry_chip_detail::symbolOf(content.symbol), parent),
      content_(std::move(content)) {
    setObjectName(QStringLiteral("certificate.expiry"));
    setAccessibleName(qText(content_.accessibilityLabel));
}

}  // namespace quorvane::pages
