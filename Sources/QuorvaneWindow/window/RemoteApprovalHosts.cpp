/*
 * Builds the window's side of phone approval, choosing between a development route's fixtures and
 * live objects. settingsRemoteDevices settles the route and the models once and returns a slot
 * that draws panes over them; its pairing action posts a request on the bus and then closes
 * settings. pairingCeremonyRaiser makes a ceremony object, and pairingCeremonySheet turns such an
 * object into a sheet. At launch openRemoteRoute brings up the settings or activity view a route
 * belongs to, and ActivityRemoteFixture supplies the fixture data for the activity routes.
 */
#include "QuorvaneWindow/window/RemoteApprovalHosts.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/pages/remote/RemoteApprovalsSettingsPane.hpp"
#include "QuorvaneWindow/pages/remote/RemotePairingCeremonySheet.hpp"
#include "QuorvaneWindow/workspace/RemoteDevicesModel.hpp"
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"
#include "QuorvaneWindow/workspace/RemotePairingCeremonyModel.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneWindow/selfcheck/RemoteApprovalFixtures.hpp"
#include "QuorvaneCore/remote/RemotePresence.hpp"
#include "QuorvaneCore/remote/RemoteSASWordlist.hpp"
#include "QuorvanePresentation/content/remote/RemotePairingContent.hpp"
#include "QuorvanePresentation/navigation/WindowRequests.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane::window {

// --- Presence -----------------------------------------------------------------------------

RemotePresenceReadings::RemotePresenceReadings(std::shared_ptr<RemoteMacPresenceDetector> detector)
    : detector_(std::move(detector)) {}

// A function-local static is initialised once even when several threads make the first call, so
// all callers share one detector and one count.
std::shared_ptr<const RemotePresenceReadings> RemotePresenceReadings::shared() {
    static const auto readings = std::make_shared<const RemotePresenceReadings>(
        std::make_shared<RemoteMacPresenceDetector>(RemotePresenceRule::idleThresholdSeconds));
    return readings;
}

// The detector's count is signed. It is raised to zero before the conversion because a negative
// value would wrap: -1 would become 18446744073709551615, while 3 stays 3.
std::uint64_t RemotePresenceReadings::unknownPresenceReadings() const {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, detector_->unknownPresenceReadings()));
}

// --- Settings -----------------------------------------------------------------------------

SettingsRemoteModels SettingsRemoteModels::make(std::optional<RemoteFixtureRoute> route,
                                                const RemoteApprovalEnvironment& environment) {
    SettingsRemoteModels models;
    if (route) {
        models.devices = std::make_shared<RemoteDevicesModel>(RemoteFixtureRoutes::broker(*route),
                                                              true, environment);
        models.mirroring = std::make_shared<RemoteMirroringModel>(
            std::make_shared<InMemoryRemoteMirroringStore>(RemoteMirroringSetting{}), environment);
        return models;
    }
    // Neither model has a broker yet. The pane receives findBroker from settingsRemoteDevices to
    // fetch one from the workspace model.
    models.devices = std::make_shared<RemoteDevicesModel>(nullptr, false, environment);
    // The typed empty pointer marks the argument as a broker, not as a mirroring store like the
    // one the route branch passes.
    models.mirroring = std::make_shared<RemoteMirroringModel>(
        std::shared_ptr<RemoteApprovalBroker>(), environment);
    return models;
}

pages::SettingsRemoteDevicesSlot settingsRemoteDevices(SettingsRemoteHostInputs inputs) {
    // The route and the models are settled here, outside the returned lambda, so each showing in
    // one opening of settings works on the same models. `routes` is read only now and need not
    // outlive this call, but `bus` is captured as a raw pointer and must.
    const std::optional<RemoteFixtureRoute> route =
        inputs.routes ? inputs.routes->remoteFixture() : std::nullopt;
    const SettingsRemoteModels models =
        inputs.models ? *inputs.models : SettingsRemoteModels::make(route, inputs.environment);
    std::function<void()> startCeremony;
    // Without a bus startCeremony stays empty, and the pane is handed that empty function.
    if (inputs.bus != nullptr) {
        // The timer's context is the application, not a widget of the settings window, so the
        // queued call still runs after the button is gone.
        startCeremony = [bus = inputs.bus, dismiss = inputs.dismissSettings] {
            // After the button's own click: closing the settings window takes the button
            // down with it.
            QTimer::singleShot(0, QCoreApplication::instance(), [bus, dismiss] {
                const std::string_view name = WindowRequests::startPairingNotification;
                // The request is posted before settings closes. Both the bus and `dismiss` are
                // held by the queued lambda itself, so neither depends on the pane still being
                // there.
                bus->post(qText(name));
                if (dismiss) {
                    dismiss();
                }
            });
        };
    }
    return [models, route, startCeremony, environment = inputs.environment](
               const pages::SettingsRemoteDevicesInputs& given) -> QWidget* {
        pages::RemoteApprovalsSettingsPane::Inputs pane;
        pane.sheets = given.sheets;
        pane.accountService = given.accountService;
        pane.showMessage = given.showMessage;
        pane.environment = environment;
        pane.devices = models.devices;
        pane.mirroring = models.mirroring;
        pane.route = route;
        pane.startCeremony = startCeremony;
        if (WorkspaceModel* model = given.model) {
            QPointer<WorkspaceModel> guarded(model);
            pane.findBroker =
                [guarded](std::function<void(std::shared_ptr<RemoteApprovalBroker>)> found) {
                    // The pane may ask after the workspace model is destroyed. The guarded pointer
                    // is null by then, and `found` is still called, with no broker, so the asker
                    // is not left waiting for an answer.
                    if (guarded) {
                        guarded->findRemoteApprovalBroker(std::move(found));
                    } else {
                        found(nullptr);
                    }
                };
        }
        return new pages::RemoteApprovalsSettingsPane(std::move(pane));
    };
}

// --- Pairing ------------------------------------------------------------------------------

shell::ContentSheet pairingCeremonySheet(QObject& ceremony, std::function<void()> onClose) {
    // The window hands over a plain QObject; the cast gives null for any other type, and the empty
    // sheet returned then holds no widget.
    auto* model = qobject_cast<RemotePairingCeremonyModel*>(&ceremony);
    if (model == nullptr) {
        return {};
    }
    return {new pages::RemotePairingCeremonySheet(*model, std::move(onClose)),
            QSize(RemotePairingContent::width, RemotePairingContent::height)};
}

std::function<std::shared_ptr<QObject>()> pairingCeremonyRaiser(const DevelopmentRoutes* routes) {
    if (routes == nullptr) {
        return {};
    }
    // `routes` is read at each raising and not when the raiser is made, so it must live as long as
    // the returned function.
    return [routes]() -> std::shared_ptr<QObject> {
        const auto route = routes->remoteFixture();
        if (!route || !RemoteFixtureRoutes::opensCeremony(*route)) {
            return nullptr;
        }
        auto ceremony = std::make_shared<RemotePairingCeremonyModel>(
            RemoteApprovalFixture::pairingPayload(), std::nullopt,
            RemoteSASWordlist::loadForRuntime(RemoteSASBundle::main(),
                                              RemoteSASWordlist::processEnvironment()));
        // The fixture phone answers before the ceremony is handed out, so whoever shows it finds
        // the answer already in it. For the other ceremony route it is returned still waiting for
        // the phone.
        if (*route == RemoteFixtureRoute::pairingWords) {
            ceremony->phoneResponded(RemoteApprovalFixture::sasInputs());
        }
        return ceremony;
    };
}

// --- Activity -----------------------------------------------------------------------------

std::optional<ActivityRemoteFixture> ActivityRemoteFixture::of(std::optional<RemoteFixtureRoute> route) {
    if (!route) {
        return std::nullopt;
    }
    ActivityRemoteFixture fixture;
    // Each case fills just the part of the capture its route shows. The arming route, for example,
    // sets the prompt and leaves outcomes and banner at their defaults, then gets its broker
    // below; the devices route falls to the default and returns none before any broker is made.
    switch (*route) {
        case RemoteFixtureRoute::arming:
            fixture.capture.armingPrompt = RemoteApprovalFixture::armingPrompt();
            break;
        case RemoteFixtureRoute::decisions:
            fixture.capture.outcomes = RemoteApprovalFixture::decisions();
            break;
        case RemoteFixtureRoute::banner:
            fixture.capture.bannerState = RemoteApprovalFixture::bannerState(false);
            fixture.capture.bannerNow = RemoteApprovalFixture::instant();
            break;
        default:
            return std::nullopt;
    }
    fixture.broker = RemoteFixtureRoutes::broker(*route);
    return fixture;
}

// --- Launch -------------------------------------------------------------------------------

void openRemoteRoute(shell::ContentView& content, const DevelopmentRoutes& routes) {
    const auto route = routes.remoteFixture();
    if (!route) {
        return;
    }
    shell::WindowState& window = content.window();
    // There is no default case, so a route added later opens nothing here until it is given a case
    // of its own.
    switch (*route) {
        case RemoteFixtureRoute::devices:
        case RemoteFixtureRoute::devicesEmpty:
        case RemoteFixtureRoute::devicesUnavailable:
        case RemoteFixtureRoute::unpair:
        case RemoteFixtureRoute::consent:
        case RemoteFixtureRoute::mirroring:
            // Settings that are already showing keep their section; opening them again here would
            // move them to Devices.
            if (!window.showSettings()) {
                window.openSettings(SettingsSection::devices);
            }
            break;
        case RemoteFixtureRoute::arming:
        case RemoteFixtureRoute::decisions:
        case RemoteFixtureRoute::banner:
            window.setShowActivity(true);
            break;
        case RemoteFixtureRoute::pairingQR:
        case RemoteFixtureRoute::pairingWords:
            // The main window raises the ceremony itself when it is first shown.
            break;
    }
}

}  // namespace quorvane::window
