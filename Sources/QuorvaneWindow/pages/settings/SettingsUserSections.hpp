#pragma once

#include "QuorvaneWindow/pages/settings/SettingsAccountSections.hpp"
#include "QuorvanePresentation/content/settings/SettingsUserSectionsContent.hpp"

// The User group's pages: profile, promotions and referrals, and support.
namespace quorvane::pages {

class SettingsProfileSection : public SettingsAccountPage {
  public:
    explicit SettingsProfileSection(SettingsPageContext context, QWidget* parent = nullptr);

  protected:
    void refresh() override;
};

// One partner offer: its monogram and "Partner offer" chip, the partner, title and
// description, the terms link when there is one, and the claim button at the bottom.
class PartnerOfferCard : public QWidget {
  public:
    PartnerOfferCard(const PerksSectionContent::Offer& offer, SettingsPageContext context,
                     QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class SettingsPerksSection : public SettingsAccountPage {
  public:
    explicit SettingsPerksSection(SettingsPageContext context, QWidget* parent = nullptr);

  protected:
    void refresh() override;
};

class SettingsSupportSection : public SettingsAccountPage {
  public:
    explicit SettingsSupportSection(SettingsPageContext context, QWidget* parent = nullptr);

  protected:
    void refresh() override;
};

}  // namespace quorvane::pages
