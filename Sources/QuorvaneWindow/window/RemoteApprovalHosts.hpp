#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/pages/settings/SettingsPageContext.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/workspace/RemoteApprovalEnvironment.hpp"
#include "QuorvanePresentation/development/DevelopmentFixtures.hpp"

namespace quorvane {

class RemoteDevicesModel;
class RemoteMacPresenceDetector;
class RemoteMirroringModel;

namespace desktop {
class NotificationBus;
}

// Where the phone-approval views meet the window: the settings Devices page's part, the
// presence readings the Vaults page shows, the pairing ceremony sheet of the main window
// and the broker the activity sheet arms grants through. The broker is always the
// workspace model's one broker, so every approval prompt it raises waits in the window's
// one prompt queue.
namespace window {

// How many presence readings of this computer could not be resolved, from one detector that
// lives for the rest of the process. The count is read under the detector's lock, so a
// drawing never waits on the session bus.
class RemotePresenceReadings final : public pages::SettingsPresenceReadings {
  public:
    explicit RemotePresenceReadings(std::shared_ptr<RemoteMacPresenceDetector> detector);
    // The process's own: made on first use with the 120-second idle threshold over this
    // Mac's session and idle time.
    static std::shared_ptr<const RemotePresenceReadings> shared();

    std::uint64_t unknownPresenceReadings() const override;
    RemoteMacPresenceDetector& detector() const { return *detector_; }

  private:
    std::shared_ptr<RemoteMacPresenceDetector> detector_;
};

// The two phone-approval models of one opening of the settings window. With a development
// route the devices model reads the route's fixture broker, marked as fixture data, and
// the mirroring model keeps its setting in memory, starting at "when I'm away" with no
// consent; without one both wait for the workspace model's broker.
struct SettingsRemoteModels {
    std::shared_ptr<RemoteDevicesModel> devices;
    std::shared_ptr<RemoteMirroringModel> mirroring;

    static SettingsRemoteModels make(std::optional<RemoteFixtureRoute> route,
                                     const RemoteApprovalEnvironment& environment);
};

struct SettingsRemoteHostInputs {
    // Where "Pair a phone" asks the main window for the development ceremony.
    desktop::NotificationBus* bus = nullptr;
    const DevelopmentRoutes* routes = nullptr;
    // Closes the settings window, so that the ceremony the main window raises is seen
    // rather than queued behind it.
    std::function<void()> dismissSettings;
    RemoteApprovalEnvironment environment;
    // The models of this opening; absent, made from the route.
    std::optional<SettingsRemoteModels> models;
};

// The Devices page's slot for one opening of the settings window: each showing draws the
// paired phones and the switch over that opening's models, attaching the workspace
// model's broker the first time it is found.
pages::SettingsRemoteDevicesSlot settingsRemoteDevices(SettingsRemoteHostInputs inputs);

// The main window's pairing sheet for a ceremony the window raised; none for an object
// that is no pairing ceremony.
shell::ContentSheet pairingCeremonySheet(QObject& ceremony, std::function<void()> onClose);

// The development pairing ceremony of the launch's route, made afresh at each raising: the
// fixture code with the word list this build loads, and for "pairing-words" the fixture
// phone's answer already in. None for any other route, and never in a production build.
std::function<std::shared_ptr<QObject>()> pairingCeremonyRaiser(const DevelopmentRoutes* routes);

// The activity sheet's phone section under the launch's route ("arming", "decisions",
// "banner"): what it shows in place of live data, and the fixture broker it arms through.
// None for any other route.
struct ActivityRemoteFixture {
    pages::ActivitySheetSlots::RemoteCapture capture;
    std::shared_ptr<RemoteApprovalBroker> broker;

    static std::optional<ActivityRemoteFixture> of(std::optional<RemoteFixtureRoute> route);
};

// At launch, a development route opens the view it shows: the settings Devices page for
// the phones and switch routes, the activity sheet for the phone section's. A settings
// section the launch names itself is left as it is.
void openRemoteRoute(shell::ContentView& content, const DevelopmentRoutes& routes);

}  // namespace window
}  // namespace quorvane
