/*
 * Provides the base page that stacks a settings section's cards in one column, and the factory
 * that picks the page for a section. A page can swap its whole stack through setCards, even from a
 * click inside one of the cards being replaced.
 */
#include "QuorvaneApp/pages/settings/SettingsSectionPages.hpp"

#include <QVBoxLayout>

#include "QuorvaneApp/pages/settings/SettingsWorkspaceSections.hpp"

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
    while (QLayoutItem* item = column_->takeAt(0)) {
        // Hiding at once keeps the old cards from showing beside the new ones until the event loop
        // deletes them.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller; deleting it leaves its widget alone, which
        // is why the widget is scheduled separately.
        delete item;
    }
    for (QWidget* card : cards) {
        column_->addWidget(card);
    }
}

QWidget* makeSettingsSectionPage(SettingsSection section, const SettingsPageContext& context) {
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
        // Sections without a case of their own get the bare base page, which has no cards until
        // setCards is called.
        default:
            break;
    }
    auto* page = new SettingsSectionPage(context);
    return page;
}

}  // namespace quorvane::pages
