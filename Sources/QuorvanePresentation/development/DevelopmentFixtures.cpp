/*
 * Translates between the development states and the words that name them. Each switch is the one
 * place where a word is written down; the reverse lookups walk the header's arrays and ask the
 * switch for each entry's word, so the two directions cannot drift apart. A state missing from its
 * array still has a word but is never found by it. Matching is exact, so DevelopmentRoutes lowers
 * the case of a value before asking here.
 */
#include "QuorvanePresentation/development/DevelopmentFixtures.hpp"

namespace quorvane {

namespace {

// The type of the array's elements picks the rawValue overload, so one scan serves both enums.
template <typename Value, std::size_t count>
std::optional<Value> fromRawValue(const std::array<Value, count>& all, std::string_view text) {
    for (Value value : all) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(PanelCaptureState state) noexcept {
    // With no default case, a compiler can warn when a new enumerator has no word. The last one
    // breaks out to the final return, so the function ends in a value on every path.
    switch (state) {
        case PanelCaptureState::signIn:
            return "signin";
        case PanelCaptureState::signInWaiting:
            return "signin-waiting";
        case PanelCaptureState::enableEmpty:
            return "enable";
        case PanelCaptureState::enableFilled:
            return "enable-filled";
        case PanelCaptureState::enableRevealed:
            return "enable-revealed";
        case PanelCaptureState::enableDetails:
            return "enable-details";
        case PanelCaptureState::verifying:
            return "verifying";
        case PanelCaptureState::error:
            break;
    }
    return "error";
}

std::optional<PanelCaptureState> panelCaptureStateFromRawValue(std::string_view text) noexcept {
    // An empty text matches no word and gives no state.
    return fromRawValue(allPanelCaptureStates, text);
}

bool forcesSignInBody(PanelCaptureState state) noexcept {
    return state == PanelCaptureState::signIn || state == PanelCaptureState::signInWaiting;
}

std::string_view rawValue(RemoteFixtureRoute route) noexcept {
    switch (route) {
        case RemoteFixtureRoute::devices:
            return "devices";
        case RemoteFixtureRoute::devicesEmpty:
            return "devices-empty";
        case RemoteFixtureRoute::unpair:
            return "unpair";
        case RemoteFixtureRoute::devicesUnavailable:
            return "devices-unavailable";
        case RemoteFixtureRoute::consent:
            return "consent";
        case RemoteFixtureRoute::mirroring:
            return "mirroring";
        case RemoteFixtureRoute::arming:
            return "arming";
        case RemoteFixtureRoute::decisions:
            return "decisions";
        case RemoteFixtureRoute::banner:
            return "banner";
        case RemoteFixtureRoute::pairingQR:
            return "pairing-qr";
        case RemoteFixtureRoute::pairingWords:
            break;
    }
    return "pairing-words";
}

std::optional<RemoteFixtureRoute> remoteFixtureRouteFromRawValue(std::string_view text) noexcept {
    return fromRawValue(allRemoteFixtureRoutes, text);
}

}  // namespace quorvane
