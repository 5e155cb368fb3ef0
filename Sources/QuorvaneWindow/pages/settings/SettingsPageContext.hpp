#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/workspace/ClientEnrollmentModel.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsSectionParts.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

class QScrollArea;

namespace quorvane {

class AccountSettingsModel;
class APITokensModel;
class SheetHost;
class WorkspaceModel;

namespace desktop {
class Defaults;
}

namespace pages {

// How many presence readings of this computer could not be resolved. The Vaults page reads it at
// every drawing; the window supplies the process's one presence detector.
class SettingsPresenceReadings {
  public:
    virtual ~SettingsPresenceReadings() = default;
    virtual std::uint64_t unknownPresenceReadings() const = 0;
};

// A detector that has read nothing, so nothing is unresolved: for pages shown without the
// window.
class NoPresenceReadings final : public SettingsPresenceReadings {
  public:
    std::uint64_t unknownPresenceReadings() const override { return 0; }
};

// What the Devices page hands to the remote approvals' part of the page: the paired phones
// card and the phone-approval switch, with their sheets, are drawn by that part, which
// owns its models for as long as the settings window is open. Their broker is the
// workspace model's own, whose approvals wait in the process's one serializer: the page
// composes no broker of its own, so two approval prompts never show at once.
struct SettingsRemoteDevicesInputs {
    WorkspaceModel* model = nullptr;
    // Whether this build names an account service, the only way a phone pairs with this
    // computer: without one, nothing offers to send approvals to a phone.
    bool accountService = false;
    // Over the settings window, for the unpair confirmation and the consent statement.
    SheetHost* sheets = nullptr;
    // Shows a note at the page's bottom edge (none clears it), in the warning tone when the
    // flag is set.
    std::function<void(std::optional<std::string> message, bool isError)> showMessage;
};
// Builds the remote approvals' cards; absent, the page keeps an empty slot in their place.
using SettingsRemoteDevicesSlot = std::function<QWidget*(const SettingsRemoteDevicesInputs&)>;

// A sheet a page shows over the settings window, made by another page family.
struct SettingsChildSheet {
    QWidget* widget = nullptr;
    QSize size;
};
// The grant creation sheet for one enrolled client; absent, no grant can be started here.
using SettingsGrantSheet = std::function<SettingsChildSheet(
    WorkspaceModel& model, const UUID& clientID, std::function<void()> dismiss)>;

// What every page of the settings window is built with. None of the pointers is owned.
struct SettingsPageContext {
    WorkspaceModel* model = nullptr;
    AccountSettingsModel* account = nullptr;
    APITokensModel* tokens = nullptr;
    // The settings window's own sheets and confirmations, over the window.
    SheetHost* sheets = nullptr;
    desktop::Defaults* defaults = nullptr;
    const DevelopmentRoutes* routes = nullptr;
    WindowSize shellSize;
    std::function<void(SettingsSection)> openSection;
    // The account service's origin for the web pages; absent: the one this build names.
    std::optional<std::string> accountOrigin;
    platform::BundleSettings bundle = platform::BundleSettings::main();
    // The running program's path for the command lines; absent: /proc/self/exe.
    std::function<std::optional<std::string>()> executablePath;
    std::function<std::string()> metadataDirectory;
    std::function<bool()> usesOverriddenDirectory;
    std::shared_ptr<const SettingsPresenceReadings> presence;
    SettingsRemoteDevicesSlot remoteDevices;
    ClientEnrollmentEnvironment clients;
    // The store the enrolled clients page opens; absent: the metadata directory's.
    std::function<std::shared_ptr<MetadataStore>()> clientStore;
    SettingsGrantSheet grantSheet;
};

// A confirmation over the settings window: its title, message, the destructive choice and
// the cancelling one. Either button closes it first; Escape cancels.
struct SettingsConfirmation {
    QString id;
    QString title;
    QString message;
    QString confirm;
    QString cancel;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
};
// A confirmation found as `id`, in `words`; its actions are the caller's to set.
SettingsConfirmation settingsConfirmation(const QString& id, const SettingsConfirmationWords& words);
// Shows it on `sheets`; answers the presentation's token (0 without a host).
quint64 presentSettingsConfirmation(SheetHost* sheets, SettingsConfirmation confirmation);

// Where this computer's link stands, as the account model tells it now.
SettingsAccountLink settingsAccountLink(const AccountSettingsModel& account);

// The running program's own path, as /proc/self/exe names it; absent when unknown.
std::optional<std::string> settingsRunningExecutable();
// Opens `section`'s page of the account's web dashboard on the context's origin.
bool openSettingsWebPage(const SettingsPageContext& context, SettingsSection section);

// The pieces the pages draw with, from the content's plain descriptions.
namespace settings_pages {

// A vertical stack of `spacing` with no margins, for a page's cards.
QWidget* settingsColumn(int spacing, QWidget* parent = nullptr);
void settingsAdd(QWidget* column, QWidget* child);
kit::SettingsRowAction settingsAction(const SettingsActionSpec& spec, std::function<void()> perform);
// Facts with their actions; `perform` answers the call of an action id for a fact id.
kit::SettingsFactList* settingsFacts(
    const std::vector<SettingsFactItem>& items,
    const std::function<std::function<void()>(const std::string& factID,
                                              const std::string& actionID)>& perform = {});
kit::SettingsNote* settingsNote(const SettingsNoteSpec& spec);
kit::SettingsEmptyState* settingsEmpty(const SettingsEmptySpec& spec,
                               std::function<void()> perform = {});
kit::SettingsCard* settingsCard(const std::string& title, std::optional<std::string> help,
                        std::optional<kit::SettingsRowAction> action, bool padded,
                        QWidget* content);

}  // namespace settings_pages

}  // namespace pages
}  // namespace quorvane
