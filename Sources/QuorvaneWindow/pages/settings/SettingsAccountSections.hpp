#pragma once

#include <QPointer>

#include "QuorvaneWindow/pages/settings/SettingsSectionPages.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"

// The Account group's pages: security, connected providers, advanced and devices. Each
// redraws from the account model and the workspace model, and starts the account reads
// its cards show when it is built.
namespace quorvane::pages {

class SettingsAccountPage : public SettingsSectionPage {
  public:
    explicit SettingsAccountPage(SettingsPageContext context, QWidget* parent = nullptr);

  protected:
    // Called for every change of the two models, and once at the start.
    virtual void refresh() = 0;
    // `activity`: also the workspace model's open invocations.
    void follow(bool activity = false);
    bool openWeb(SettingsSection section) const;
};

class SettingsSecuritySection : public SettingsAccountPage {
  public:
    explicit SettingsSecuritySection(SettingsPageContext context, QWidget* parent = nullptr);

  protected:
    void refresh() override;

  private:
    void confirmSignOut(bool relink);
    bool confirmingSignOut_ = false;
    bool confirmingRelink_ = false;
};

class SettingsConnectionsSection : public SettingsAccountPage {
  public:
    explicit SettingsConnectionsSection(SettingsPageContext context, QWidget* parent = nullptr);

  protected:
    void refresh() override;
};

class SettingsAdvancedSection : public SettingsAccountPage {
  public:
    explicit SettingsAdvancedSection(SettingsPageContext context, QWidget* parent = nullptr);

  protected:
    void refresh() override;
};

// The Devices page. The paired phones card and the phone-approval switch belong to the
// remote approvals' views, which the context's slot builds; without one the page keeps an
// empty host in their place ("devices-remote-slot").
class SettingsDevicesSection : public SettingsAccountPage {
  public:
    explicit SettingsDevicesSection(SettingsPageContext context, QWidget* parent = nullptr);
    QWidget* remoteSlot() const { return remote_; }

  protected:
    void refresh() override;

  private:
    QPointer<QWidget> remote_;
    std::optional<std::string> remoteMessage_;
    bool remoteMessageIsError_ = false;
};

// An account section on a computer whose build names no account service: it says so once,
// in one sentence ("no-account-service"), and keeps only what this computer holds itself
// (the local custody under Security, the local records under Advanced). It offers no
// sign-in, link or web page, and starts no account read.
class SettingsNoAccountServiceSection : public SettingsSectionPage {
  public:
    SettingsNoAccountServiceSection(SettingsPageContext context, SettingsSection section,
                                    QWidget* parent = nullptr);
    SettingsSection section() const { return section_; }

  private:
    void refresh();
    SettingsSection section_;
};

// Whether `section` is one of the account sections that stand without an account service.
bool settingsSectionNeedsAccountService(SettingsSection section);

}  // namespace quorvane::pages
