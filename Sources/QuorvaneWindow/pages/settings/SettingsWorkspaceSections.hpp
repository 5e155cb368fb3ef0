#pragma once

#include <optional>
#include <string>

#include "QuorvaneWindow/pages/settings/SettingsSectionPages.hpp"
#include "QuorvanePresentation/content/settings/SettingsWorkspaceSectionsContent.hpp"

// The Workspace group's pages: MCP setup, enrolled clients, runtime delivery, vaults and
// appearance. Each redraws when the workspace model replaces its snapshot.
namespace quorvane::pages {

class SettingsMCPSection : public SettingsSectionPage {
  public:
    explicit SettingsMCPSection(SettingsPageContext context, QWidget* parent = nullptr);
    const MCPSetupSectionContent& content() const { return content_; }

  private:
    void refresh();
    bool built_ = false;
    MCPSetupSectionContent content_;
};

class SettingsRuntimeDeliverySection : public SettingsSectionPage {
  public:
    explicit SettingsRuntimeDeliverySection(SettingsPageContext context, QWidget* parent = nullptr);
    const RuntimeDeliverySectionContent& content() const { return content_; }

  private:
    void refresh();
    bool built_ = false;
    RuntimeDeliverySectionContent content_;
};

class SettingsVaultsSection : public SettingsSectionPage {
  public:
    explicit SettingsVaultsSection(SettingsPageContext context, QWidget* parent = nullptr);
    const VaultsSectionContent& content() const { return content_; }

  private:
    void refresh();
    bool built_ = false;
    VaultsSectionContent content_;
};

class SettingsAppearanceSection : public SettingsSectionPage {
  public:
    static constexpr std::string_view presentationKey = "quorvane.presentation";

    explicit SettingsAppearanceSection(SettingsPageContext context, QWidget* parent = nullptr);
    const AppearanceSectionContent& content() const { return content_; }
    // The stored string as the page reads it: "a" when unset, "" when not a string.
    std::optional<std::string> storedPresentation() const;

  private:
    void refresh();
    void choose(ShellPresentation presentation);
    bool built_ = false;
    AppearanceSectionContent content_;
};

// The enrolled clients section: the enrolment view, embedded, in a card.
QWidget* makeSettingsClientsSection(const SettingsPageContext& context);

}  // namespace quorvane::pages
