#pragma once

#include <QWidget>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"
#include "QuorvanePresentation/content/secrets/CertificateExpiryChipContent.hpp"

// How long a stored certificate stays valid, in one tinted capsule: expired, expiring soon,
// valid, or without a known end. Judged against the `now` it is made with; its parent
// makes it again to bring it up to date.
namespace quorvane::pages {

class CertificateExpiryChip : public kit::Chip {
  public:
    CertificateExpiryChip(const CertificateSummary& summary, Date now, QWidget* parent = nullptr);
    const CertificateExpiryChipContent& content() const { return content_; }

  private:
    CertificateExpiryChip(CertificateExpiryChipContent content, QWidget* parent);
    CertificateExpiryChipContent content_;
};

}  // namespace quorvane::pages
