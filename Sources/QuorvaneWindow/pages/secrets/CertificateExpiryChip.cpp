#include "QuorvaneWindow/pages/secrets/CertificateExpiryChip.hpp"

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/Symbols.hpp"

namespace quorvane::pages {

namespace certificate_expiry_chip_detail {

CertificateExpiryChipContent contentOf(const CertificateSummary& summary, Date now) {
    return CertificateExpiryChipContent::of(summary, now);
}

kit::Chip::Symbol symbolOf(const std::string& name) {
    const char32_t glyph = desktop::Symbols::glyph(name);
    return {QString::fromUcs4(&glyph, 1), QString::fromLatin1(desktop::Fonts::symbolFamily)};
}

}  // namespace certificate_expiry_chip_detail

CertificateExpiryChip::CertificateExpiryChip(const CertificateSummary& summary, Date now,
                                             QWidget* parent)
    : CertificateExpiryChip(certificate_expiry_chip_detail::contentOf(summary, now), parent) {}

CertificateExpiryChip::CertificateExpiryChip(CertificateExpiryChipContent content, QWidget* parent)
    : kit::Chip(QString::fromStdString(content.text), colour(content.tint),
                certificate_expiry_chip_detail::symbolOf(content.symbol), parent),
      content_(std::move(content)) {
    setObjectName(QStringLiteral("certificate.expiry"));
    setAccessibleName(QString::fromStdString(content_.accessibilityLabel));
}

QColor CertificateExpiryChip::colour(CertificateExpiryChipContent::Tint tint) {
    switch (tint) {
        case CertificateExpiryChipContent::Tint::danger:
            return kit::V::danger;
        case CertificateExpiryChipContent::Tint::warning:
            return kit::V::warning;
        case CertificateExpiryChipContent::Tint::accent:
            return kit::V::accent;
        case CertificateExpiryChipContent::Tint::neutral:
            break;
    }
    return kit::V::neutral;
}

}  // namespace quorvane::pages
