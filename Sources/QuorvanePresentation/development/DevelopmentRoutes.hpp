#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/development/DevelopmentFixtures.hpp"

namespace quorvane {

// The process environment as a map from name to value.
using LaunchEnvironment = std::map<std::string, std::string>;

// The absolute path `environment` names under `name`; none for an absent, empty or
// relative value.
std::optional<std::filesystem::path> absolutePathNamed(const LaunchEnvironment& environment,
                                                       std::string_view name);

// The launch routes of the desktop application: environment variables that open it straight
// into a page, sheet or fixture state, for screen captures, design reviews and manual
// checks. Every route reads the environment anew when asked, so a view built late sees what
// one built early saw, and nothing is kept. An unreadable value is no route, silently.
//
// The routes that put fake data on screen (the fixtures) answer nothing in the production
// build channel, without looking at the environment; the navigation routes are honoured
// in every channel. Settings that name no channel count as production.
class DevelopmentRoutes {
  public:
    using EnvironmentSource = std::function<LaunchEnvironment()>;

    DevelopmentRoutes(EnvironmentSource environment, platform::BundleSettings bundle);
    // The running program's environment and bundle settings.
    static DevelopmentRoutes process();

    // --- Refused in the production channel ---------------------------------------
    // QUORVANE_OPEN_TOKENS lower-cased, not trimmed: "new", "issued" or "revoked".
    std::optional<std::string> tokenSheetCapture() const;
    // QUORVANE_OPEN_PERKS lower-cased, not trimmed, is "sample".
    bool showsSampleOffer() const;
    std::optional<RemoteFixtureRoute> remoteFixture() const;
    // QUORVANE_OPEN_CONNECT lower-cased, not trimmed; "1" stands for the empty enable form.
    std::optional<PanelCaptureState> panelCapture() const;
    std::optional<AccountFixtureRoute> accountFixture() const;
    bool opensDelivery() const;
    std::optional<std::string> settingsAnchor() const;
    bool opensRegionReconnect() const;
    // With a sign-in route, the file the window writes the sign-in page to in place of
    // opening the browser, so a check can follow the page's return address as the account
    // service would: QUORVANE_SIGNIN_PAGE_FILE, an absolute path.
    static constexpr std::string_view signInPageFileVariable = "QUORVANE_SIGNIN_PAGE_FILE";
    std::optional<std::filesystem::path> signInPageFile() const;

    // --- Honoured in every channel ------------------------------------------------
    std::optional<std::string> servicesDestination() const;
    std::optional<std::string> providerID() const;
    std::optional<std::string> settingsSection() const;
    bool opensActivity() const;
    // Any text opens the search palette; a text other than "1" is also its query.
    bool opensSearch() const;
    std::optional<std::string> searchQuery() const;
    std::optional<std::string> provisioningStep() const;
    std::optional<std::string> mode() const;
    std::optional<std::string> projectName() const;
    bool opensEnvMapping() const;
    // Exactly "1" opens the spreadsheet import, exactly "images" the image import.
    std::optional<std::string> importBranch() const;
    bool opensTransfer() const;
    bool opensRotation() const;
    std::optional<std::string> vaultFolderName() const;
    bool opensNewCollection() const;
    std::optional<std::string> vaultItemLabel() const;
    std::optional<std::string> addItemType() const;
    std::optional<std::string> connectedTab() const;
    std::optional<std::string> resourcesScope() const;
    std::optional<std::string> bindResourceName() const;
    std::optional<std::string> templateID() const;

    // A template role and the provider chosen for it, from "role=provider".
    struct TemplateChoice {
        std::string role;
        std::string providerID;

        friend bool operator==(const TemplateChoice&, const TemplateChoice&) = default;
    };
    std::optional<TemplateChoice> templateChoice() const;

    // Whether the build is a production one: what only a developer reads (the changelog
    // of builds) is left out of it.
    bool isProductionBuild() const { return production(); }

  private:
    std::optional<std::string> raw(std::string_view name) const;
    bool production() const { return bundle_.isProductionChannel(); }

    EnvironmentSource environment_;
    platform::BundleSettings bundle_;
};

// Whether this launch is a quiet capture launch: the window keeps out of the owner's way and
// writes its state for the capture script. Never in the production channel; otherwise when
// QUORVANE_CAPTURE_QUIET, trimmed of spaces, tabs and line breaks, is "1".
namespace QuietCaptureMode {

inline constexpr std::string_view variable = "QUORVANE_CAPTURE_QUIET";

bool isEnabled(const LaunchEnvironment& environment, const platform::BundleSettings& bundle);
// The same over a channel name; a missing name is not the production channel.
bool isEnabled(const LaunchEnvironment& environment, const std::optional<std::string>& channel);

}  // namespace QuietCaptureMode

struct WindowSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The main window's sizes, and the size a capture may force on it.
namespace MainWindowGeometry {

inline constexpr std::string_view sizeVariable = "QUORVANE_WINDOW_SIZE";
inline constexpr WindowSize minimum{640, 600};
// The first size of a window that opens smaller than the minimum.
inline constexpr WindowSize preferred{1200, 800};
inline constexpr double smallestForcedSide = 200;
inline constexpr double largestForcedSide = 20000;

// QUORVANE_WINDOW_SIZE as "<width>x<height>" (either case of x), each side a decimal number
// from 200 to 20000; honoured in every channel.
std::optional<WindowSize> overrideSize(const LaunchEnvironment& environment);

// How the window is first placed.
struct FirstPlacement {
    WindowSize size;
    bool centred = false;

    friend bool operator==(const FirstPlacement&, const FirstPlacement&) = default;
};

// `size` shrunk to what `room` holds, never under the minimum either way.
WindowSize fitted(WindowSize size, WindowSize room);

// The first placement of a window the toolkit made at `current`, on a screen whose free area
// leaves `room` for the window without its frame (none: not known): a forced size, centred;
// else the preferred size in place when the window is smaller than the minimum either way;
// else none (the window stays as it was made). A size the room cannot hold is fitted to
// it and centred in it: on a small screen the window's edges, and the window manager's
// buttons on its frame, stay in reach.
std::optional<FirstPlacement> firstPlacement(const LaunchEnvironment& environment,
                                             WindowSize current,
                                             std::optional<WindowSize> room = std::nullopt);

}  // namespace MainWindowGeometry

// The lines a quiet capture launch writes to standard error for the capture script, one a
// tick, every half second, twelve in all.
namespace QuietReport {

inline constexpr std::int64_t intervalMilliseconds = 500;
inline constexpr int reportCount = 12;

// What the report says of the main window.
struct WindowState {
    bool accessoryPolicy = false;
    bool appActive = false;
    std::int64_t windowNumber = 0;
    bool isKeyWindow = false;
    bool everBecameKey = false;
    bool isMainWindow = false;
    bool isVisible = false;
    std::int64_t level = 0;
    bool occluded = false;
    bool hidesOnDeactivate = false;
};

// The report line with its line break; "no window yet" while there is none.
std::string line(const std::optional<WindowState>& window);

// The report's count of one quiet launch: each tick gives the line to write until twelve
// are written; then the timer stops, and later ticks write nothing.
class Ticks {
  public:
    std::optional<std::string> tick(const std::optional<WindowState>& window);
    bool finished() const noexcept { return written_ >= reportCount; }
    int written() const noexcept { return written_; }

  private:
    int written_ = 0;
};

}  // namespace QuietReport

}  // namespace quorvane
