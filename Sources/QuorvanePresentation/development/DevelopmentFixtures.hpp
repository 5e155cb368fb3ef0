#pragma once

#include "QuorvanePresentation/development/AccountFixtureRoute.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quorvane {

// The fixed states a development launch may force on a view for screen captures and
// reviews. Each is named by a word on the command line's environment; a word that names
// none of them is no state at all. The views decide what each state looks like.

// A forced state of the connect panel.
enum class PanelCaptureState {
    signIn,
    signInWaiting,
    enableEmpty,
    enableFilled,
    enableRevealed,
    enableDetails,
    verifying,
    error,
};

inline constexpr std::array<PanelCaptureState, 8> allPanelCaptureStates = {
    PanelCaptureState::signIn,         PanelCaptureState::signInWaiting,
    PanelCaptureState::enableEmpty,    PanelCaptureState::enableFilled,
    PanelCaptureState::enableRevealed, PanelCaptureState::enableDetails,
    PanelCaptureState::verifying,      PanelCaptureState::error};

std::string_view rawValue(PanelCaptureState state) noexcept;
// Exact, case-sensitive match against the raw values.
std::optional<PanelCaptureState> panelCaptureStateFromRawValue(std::string_view text) noexcept;
// The two sign-in states make the panel show its sign-in body.
bool forcesSignInBody(PanelCaptureState state) noexcept;

// The fake accounts are the account pages' own (AccountFixtureRoute).

// A fake set of paired devices and remote decisions.
enum class RemoteFixtureRoute {
    devices,
    devicesEmpty,
    unpair,
    devicesUnavailable,
    consent,
    mirroring,
    arming,
    decisions,
    banner,
    pairingQR,
    pairingWords,
};

inline constexpr std::array<RemoteFixtureRoute, 11> allRemoteFixtureRoutes = {
    RemoteFixtureRoute::devices,     RemoteFixtureRoute::devicesEmpty,
    RemoteFixtureRoute::unpair,      RemoteFixtureRoute::devicesUnavailable,
    RemoteFixtureRoute::consent,     RemoteFixtureRoute::mirroring,
    RemoteFixtureRoute::arming,      RemoteFixtureRoute::decisions,
    RemoteFixtureRoute::banner,      RemoteFixtureRoute::pairingQR,
    RemoteFixtureRoute::pairingWords};

std::string_view rawValue(RemoteFixtureRoute route) noexcept;
std::optional<RemoteFixtureRoute> remoteFixtureRouteFromRawValue(std::string_view text) noexcept;

}  // namespace quorvane
