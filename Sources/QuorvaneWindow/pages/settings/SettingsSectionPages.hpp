#pragma once

#include <QWidget>
#include <vector>

#include "QuorvaneWindow/pages/settings/SettingsPageContext.hpp"

class QVBoxLayout;

namespace quorvane::pages {

// The page of one section, built with the settings window's models.
QWidget* makeSettingsSectionPage(SettingsSection section, const SettingsPageContext& context);

// A page's cards in a column 16 apart, replaced whole when what they show changes, so a
// page draws from its models and keeps nothing of its own.
class SettingsSectionPage : public QWidget {
  public:
    explicit SettingsSectionPage(SettingsPageContext context, QWidget* parent = nullptr);
    const SettingsPageContext& context() const { return context_; }

  protected:
    void setCards(std::vector<QWidget*> cards);

  private:
    SettingsPageContext context_;
    QVBoxLayout* column_;
};

}  // namespace quorvane::pages
