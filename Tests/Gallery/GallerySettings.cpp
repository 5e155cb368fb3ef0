#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/settings/SettingsModal.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneWindow/window/RemoteApprovalHosts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/agents/MCPInstallSnippets.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/remote/RemotePresence.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::gallery {

namespace gallery_settings {

// An owner's build: the words checked are the ones an owner reads.
const platform::BundleSettings& ownerBundle() {
    static const platform::BundleSettings bundle =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"},
                                            {"QuorvaneBrokerTransport", "xpc"},
                                            {"CFBundleShortVersionString", "0.1.0"},
                                            {"CFBundleVersion", "010"}});
    return bundle;
}

// The settings window over a main window of `shell` (1200 × 800 unless given), as the window
// presents it: the workspace fixture, the account fixture `route` and the section shown. It
// follows the main window's size as the window's own does, so the snapshot draws and checks
// its pages at every window size.
QWidget* settingsWindow(SettingsSection section, AccountFixtureRoute route,
                        QSize shell = QSize(1200, 800),
                        const std::function<void(pages::SettingsModalInputs&)>& adjust = {}) {
    QWidget* page = canvas(0);
    page->resize(shell);
    WorkspaceModel* model = fixtureModel(page);
    auto shown = std::make_shared<SettingsSection>(section);
    pages::SettingsModalInputs inputs;
    inputs.page.model = model;
    inputs.page.bundle = ownerBundle();
    inputs.page.executablePath = [] { return std::optional<std::string>("/usr/bin/quorvane"); };
    inputs.page.metadataDirectory = [] {
        return std::string("/home/owner/.local/share/QuorvaneBrightloam20260910");
    };
    inputs.page.usesOverriddenDirectory = [] { return false; };
    inputs.page.presence = std::make_shared<pages::NoPresenceReadings>();
    inputs.shellSize = [page] { return WindowSize{double(page->width()), double(page->height())}; };
    inputs.dismiss = [] {};
    inputs.section = [shown] { return *shown; };
    inputs.setSection = [shown](SettingsSection next) { *shown = next; };
    inputs.makeAccount = [route, section] {
        AccountSettingsEnvironment environment;
        // The perks page shows the development build's sample offer.
        environment.showsSampleOffer = section == SettingsSection::perks;
        return AccountSettingsModel::make(route, environment, ownerBundle());
    };
    inputs.makeTokens = [route] {
        AccountTokensEnvironment environment;
        environment.ticking = false;
        return APITokensModel::make(route, environment, ownerBundle());
    };
    if (adjust) {
        adjust(inputs);
    }
    const pages::SettingsSheet sheet = pages::makeSettingsSheet(std::move(inputs));
    auto* host = new SheetHost(page);
    host->setParent(page);
    host->present(sheet.widget, sheet.sizing);
    return page;
}

// Scrolls the settings page under `page` so the card named `card` comes to its top, once the
// page has laid out its cards (the phones arrive from the background runner first).
QWidget* scrolledTo(QWidget* page, const QString& card) {
    QTimer::singleShot(150, page, [page, card] {
        auto* modal = page->findChild<pages::SettingsModal*>();
        QWidget* target = modal ? modal->findChild<QWidget*>(card) : nullptr;
        if (target == nullptr || modal->contentArea()->widget() == nullptr) {
            return;
        }
        const int top = target->mapTo(modal->contentArea()->widget(), QPoint(0, 0)).y();
        modal->contentArea()->verticalScrollBar()->setValue(top - 16);
    });
    return page;
}

// The Devices page as the window hosts it, its phones read from the fixture phones; with
// `accountService`, in a build that names one, where the page also offers the switch that
// sends approvals to a phone and says what the phone and the services behind it receive.
QWidget* devicesWithPhones(bool accountService = false) {
    QWidget* page = settingsWindow(SettingsSection::devices, AccountFixtureRoute::mfaEnabled,
                          QSize(1200, 800), [accountService](pages::SettingsModalInputs& inputs) {
                              if (accountService) {
                                  inputs.page.accountOrigin = "https://accounts.example.com";
                              }
                              window::SettingsRemoteHostInputs remote;
                              RemoteApprovalEnvironment environment;
                              environment.dates = {"en_US", "UTC"};
                              remote.environment = environment;
                              remote.models = window::SettingsRemoteModels::make(
                                  RemoteFixtureRoute::devices, environment);
                              inputs.page.remoteDevices =
                                  window::settingsRemoteDevices(std::move(remote));
                          });
    return scrolledTo(page, accountService ? QStringLiteral("remote-mirroring-card")
                                           : QStringLiteral("devices-remote-slot"));
}

// The Devices page as the window hosts it where no phone can be paired: no account service
// and no development route, the phones waiting for the workspace model's broker.
QWidget* devicesWithoutPhones() {
    return settingsWindow(SettingsSection::devices, AccountFixtureRoute::mfaEnabled, QSize(1200, 800),
                          [](pages::SettingsModalInputs& inputs) {
                              window::SettingsRemoteHostInputs remote;
                              remote.environment.dates = {"en_US", "UTC"};
                              inputs.page.remoteDevices =
                                  window::settingsRemoteDevices(std::move(remote));
                          });
}

// The Enrolled clients page over a store of its own: none enrolled, or the client an
// enrolment from the page has just made, whose row offers rotating and revoking, beside one
// paired instance that may be granted auto-allow (so the page is given a grant sheet).
QWidget* clientsOver(bool enrolled) {
    static QTemporaryDir directory;
    const std::string path =
        directory.filePath(enrolled ? QStringLiteral("enrolled") : QStringLiteral("none")).toStdString();
    if (enrolled) {
        MetadataStore(path).update([](QuorvaneMetadata& document) {
            const Date now = platform::SystemClock::shared().now();
            using Host = MCPInstallSnippet::Host;
            (void)ClientEnrollment::enroll("Newcomer agent", MCPInstallSnippet::configPath(Host::openCode),
                                           MCPInstallSnippet::title(Host::openCode), now,
                                           EnrolledClientKind::legacyBearer, document);
            (void)ClientEnrollment::enroll("Claude Code \u2014 api repo",
                                           MCPInstallSnippet::configPath(Host::claudeCode),
                                           MCPInstallSnippet::title(Host::claudeCode), now,
                                           EnrolledClientKind::pairedInstance, document);
            // A client revoked earlier: kept, folded under the button that counts it.
            const auto old = ClientEnrollment::enroll("Old laptop", std::nullopt, std::nullopt,
                                                      now, EnrolledClientKind::legacyBearer,
                                                      document);
            (void)ClientEnrollment::revoke(old.client.id, now, document);
        });
    }
    return settingsWindow(SettingsSection::clients, AccountFixtureRoute::mfaEnabled,
                          QSize(1200, 800), [path](pages::SettingsModalInputs& inputs) {
                              inputs.page.clientStore = [path] {
                                  return std::make_shared<MetadataStore>(path);
                              };
                              inputs.page.grantSheet = [](WorkspaceModel&, const UUID&,
                                                          std::function<void()>) {
                                  return pages::SettingsChildSheet{};
                              };
                          });
}

// A development build's settings, launched over another metadata folder: what it says of
// itself, in words.
QWidget* developmentBuild(SettingsSection section) {
    return settingsWindow(section, AccountFixtureRoute::mfaEnabled, QSize(1200, 800),
                          [](pages::SettingsModalInputs& inputs) {
                              inputs.page.bundle = platform::BundleSettings::fromJSON(
                                  {{"QuorvaneBuildChannel", "development-signed"},
                                   {"QuorvaneBrokerTransport", "in-process"}});
                              inputs.page.usesOverriddenDirectory = [] { return true; };
                          });
}

// The Vaults page over the window's presence readings, from a detector that could not
// read this computer's session once, in a build that names an account service: the only
// one where presence decides anything.
QWidget* vaultsWithPresence() {
    QWidget* page = settingsWindow(SettingsSection::vaults, AccountFixtureRoute::mfaEnabled,
                          QSize(1200, 800), [](pages::SettingsModalInputs& inputs) {
                              inputs.page.accountOrigin = "https://accounts.example.com";
                              auto detector = std::make_shared<RemoteMacPresenceDetector>(
                                  RemotePresenceRule::idleThresholdSeconds,
                                  [](bool) { return RemotePresenceSignals{}; });
                              (void)detector->currentPresence();
                              inputs.page.presence =
                                  std::make_shared<window::RemotePresenceReadings>(detector);
                          });
    return scrolledTo(page, QStringLiteral("vaults-presence"));
}

}  // namespace gallery_settings

std::vector<GalleryEntry> settingsGalleryEntries() {
    using gallery_settings::settingsWindow;
    const QSize size(1200, 800);
    return {
        {"settings-mcp",
         [] { return settingsWindow(SettingsSection::mcp, AccountFixtureRoute::mfaEnabled); }, size},
        {"settings-clients",
         [] { return settingsWindow(SettingsSection::clients, AccountFixtureRoute::mfaEnabled); },
         size},
        {"settings-clients-none", [] { return gallery_settings::clientsOver(false); }, size},
        {"settings-clients-enrolled", [] { return gallery_settings::clientsOver(true); }, size},
        {"settings-runtime-delivery",
         [] {
             return settingsWindow(SettingsSection::runtimeDelivery, AccountFixtureRoute::mfaEnabled);
         },
         size},
        {"settings-vaults",
         [] { return settingsWindow(SettingsSection::vaults, AccountFixtureRoute::mfaEnabled); },
         size},
        {"settings-security",
         [] { return settingsWindow(SettingsSection::security, AccountFixtureRoute::mfaEnabled); },
         size},
        {"settings-security-signed-out",
         [] { return settingsWindow(SettingsSection::security, AccountFixtureRoute::signedOut); },
         size},
        {"settings-tokens",
         [] { return settingsWindow(SettingsSection::tokens, AccountFixtureRoute::tokensLineage); },
         size},
        {"settings-devices",
         [] { return settingsWindow(SettingsSection::devices, AccountFixtureRoute::mfaEnabled); },
         size},
        {"settings-devices-phones", [] { return gallery_settings::devicesWithPhones(); }, size},
        {"settings-devices-phones-account",
         [] { return gallery_settings::devicesWithPhones(true); }, size},
        {"settings-devices-local", [] { return gallery_settings::devicesWithoutPhones(); }, size},
        {"settings-vaults-presence", [] { return gallery_settings::vaultsWithPresence(); }, size},
        {"settings-mcp-development",
         [] { return gallery_settings::developmentBuild(SettingsSection::mcp); }, size},
        {"settings-vaults-development",
         [] { return gallery_settings::developmentBuild(SettingsSection::vaults); }, size},
        {"settings-connections",
         [] { return settingsWindow(SettingsSection::connections, AccountFixtureRoute::mfaEnabled); },
         size},
        {"settings-advanced",
         [] {
             return settingsWindow(SettingsSection::advanced, AccountFixtureRoute::deletionSuspended);
         },
         size},
        {"settings-profile",
         [] { return settingsWindow(SettingsSection::profile, AccountFixtureRoute::mfaEnabled); },
         size},
        {"settings-perks",
         [] { return settingsWindow(SettingsSection::perks, AccountFixtureRoute::mfaEnabled); }, size},
        {"settings-support",
         [] { return settingsWindow(SettingsSection::support, AccountFixtureRoute::mfaEnabled); },
         size},
        {"settings-appearance",
         [] { return settingsWindow(SettingsSection::appearance, AccountFixtureRoute::mfaEnabled); },
         size},
        {"settings-appearance-narrow",
         [] {
             return settingsWindow(SettingsSection::appearance, AccountFixtureRoute::mfaEnabled,
                                   QSize(900, 600));
         },
         QSize(900, 600)},
    };
}

}  // namespace quorvane::gallery
