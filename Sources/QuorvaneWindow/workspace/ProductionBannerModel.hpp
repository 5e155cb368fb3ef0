#pragma once

#include <QtCore/QObject>

#include <set>
#include <vector>

#include "QuorvaneCore/grants/Grant.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// Which production banners the activity sheet shows: every live phone-approved grant over
// production, less the ones the owner dismissed while the sheet is open.
class ProductionBannerModel : public QObject {
    Q_OBJECT

  public:
    explicit ProductionBannerModel(QObject* parent = nullptr) : QObject(parent) {}

    const std::set<UUID>& dismissed() const { return dismissed_; }
    void dismiss(const UUID& grantID);
    void clearDismissed();

    std::vector<GrantPolicy::ProductionBanner> banners(const QuorvaneMetadata& document,
                                                       Date now) const;

  Q_SIGNALS:
    void changed();

  private:
    std::set<UUID> dismissed_;
};

}  // namespace quorvane
