#include "QuorvaneWindow/pages/settings/SettingsSectionPages.hpp"

#include <QVBoxLayout>

#include <algorithm>

#include "QuorvaneWindow/pages/settings/APITokensSectionView.hpp"
#include "QuorvaneWindow/pages/settings/ClientEnrollmentSettingsView.hpp"
#include "QuorvaneWindow/pages/settings/SettingsAccountSections.hpp"
#include "QuorvaneWindow/pages/settings/SettingsUserSections.hpp"
#include "QuorvaneWindow/pages/settings/SettingsWorkspaceSections.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"

namespace quorvane::pages {

SettingsSectionPage::SettingsSectionPage(SettingsPageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
}

void SettingsSectionPage::setCards(std::vector<QWidget*> cards) {
    // The old cards go once the event that replaced them is over: a button of theirs may
    // be the one that asked.
    // A card that stays (one the page keeps across redraws) only moves.
    while (QLayoutItem* item = column_->takeAt(0)) {
        QWidget* widget = item->widget();
        if (widget != nullptr && std::find(cards.begin(), cards.end(), widget) == cards.end()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (QWidget* card : cards) {
        column_->addWidget(card);
        card->show();
    }
}

QWidget* makeSettingsSectionPage(SettingsSection section, const SettingsPageContext& context) {
    // With no account service there is nothing to sign in to, link or read: an account
    // section says so and keeps only what this computer holds.
    // The Devices page keeps the paired phones, which this computer's broker holds, and
    // says the rest itself.
    if (settingsSectionNeedsAccountService(section) && section != SettingsSection::devices &&
        NoAccountServiceContent::applies(context.bundle, context.accountOrigin)) {
        return new SettingsNoAccountServiceSection(context, section);
    }
    switch (section) {
        case SettingsSection::mcp:
            return new SettingsMCPSection(context);
        case SettingsSection::clients:
            return makeSettingsClientsSection(context);
        case SettingsSection::runtimeDelivery:
            return new SettingsRuntimeDeliverySection(context);
        case SettingsSection::vaults:
            return new SettingsVaultsSection(context);
        case SettingsSection::appearance:
            return new SettingsAppearanceSection(context);
        case SettingsSection::security:
            return new SettingsSecuritySection(context);
        case SettingsSection::tokens: {
            const auto open = context.openSection;
            const bool draft =
                context.routes != nullptr && context.routes->tokenSheetCapture() == "new";
            return new APITokensSectionView(
                context, context.account != nullptr && context.account->isLinked(),
                [open] {
                    if (open) {
                        open(SettingsSection::security);
                    }
                },
                draft);
        }
        case SettingsSection::devices:
            return new SettingsDevicesSection(context);
        case SettingsSection::connections:
            return new SettingsConnectionsSection(context);
        case SettingsSection::advanced:
            return new SettingsAdvancedSection(context);
        case SettingsSection::profile:
            return new SettingsProfileSection(context);
        case SettingsSection::perks:
            return new SettingsPerksSection(context);
        case SettingsSection::support:
            break;
    }
    return new SettingsSupportSection(context);
}

}  // namespace quorvane::pages
