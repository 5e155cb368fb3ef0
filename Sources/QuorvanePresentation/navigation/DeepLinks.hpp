#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane {

// The deep links of the quorvane:// scheme the desktop application takes: a device-link
// return (quorvane://link/<uuid>, optionally with ?state=... and proof=...), a provider-connect return
// (quorvane://connect/<uuid>) and a settings route (quorvane://settings/<slug>). Each goes
// to its views as a notification on the window's bus. Pure.
namespace DeepLinks {

// Longer texts are dropped before any parsing; a text of exactly this many UTF-8 bytes
// is taken.
inline constexpr std::size_t maximumBytes = 2048;

// Posted with the link's text (std::string) as the object.
inline constexpr std::string_view linkReturnNotification = "quorvane.signIn.linkReturn";
inline constexpr std::string_view connectReturnNotification = "quorvane.connect.providerReturn";
// Posted with the SettingsSection as the object.
inline constexpr std::string_view openSettingsSectionNotification = "quorvane.openSettingsSection";

enum class Kind { linkReturn, connectReturn, settingsRoute };

struct Dispatch {
    Kind kind = Kind::linkReturn;
    std::string url;
    std::optional<SettingsSection> section;  // a settings route's section

    friend bool operator==(const Dispatch&, const Dispatch&) = default;
};

// What a delivered text is, first match winning in the order link return, connect
// return, settings route; none for an oversized text or one that matches no route.
std::optional<Dispatch> classify(std::string_view text);

// The notification a dispatch posts.
std::string_view notification(Kind kind) noexcept;

}  // namespace DeepLinks

// When a deep link may bring the application forward. Link and connect returns share
// one timestamp and activate at most once in five seconds, so repeated returns do not
// keep stealing focus; settings routes activate every time and neither read nor move the
// timestamp. A quiet capture launch never activates.
class DeepLinkActivation {
  public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds returnInterval{5};

    explicit DeepLinkActivation(bool quiet) : quiet_(quiet) {}

    // Whether `dispatch`, arriving at `now`, activates; an activating return moves the
    // timestamp.
    bool activates(DeepLinks::Kind kind, Time now);

  private:
    bool quiet_;
    std::optional<Time> lastReturnActivation_;
};

}  // namespace quorvane

#include <filesystem>
#include <map>

#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane::DeepLinks {

// Where the running desktop application listens for the deep links a second launch hands
// it: a socket in the user's own 0700 runtime directory ($XDG_RUNTIME_DIR/quorvane, or in
// a build other than production the directory QUORVANE_RUNTIME_DIRECTORY names). None
// without an absolute runtime directory: a shared temporary directory is never used.
inline constexpr std::string_view handOverSocketName = "desktop-links";
// Where a window that opened beside another process holding that socket listens meanwhile, so
// that a later start brings it forward rather than open yet another beside that process. What
// answers there is believed no more than what answers at the socket: only a window of it that
// becomes the active one counts.
inline constexpr std::string_view besideSocketName = "desktop-links-beside";
std::optional<std::filesystem::path> handOverDirectory(
    const std::map<std::string, std::string>& environment, const platform::BundleSettings& bundle);

// What the hand-over carries: the link's UTF-8 bytes and one line break, nothing longer
// than the limit plus the break.
inline constexpr std::size_t maximumHandOverBytes = maximumBytes + 1;

// What a second launch must know of the listener before it hands a link over. A link that
// carries a device link's proof or state is worth stealing: a same-user program that
// took the socket's name first would receive it. Such a link goes only to a listener that
// proves it holds the state the link carries, which only the window that started the link
// does (DeviceLinkStates): the launch first sends a challenge line, the mark and 43
// base64url characters, and the listener answers with one line of answers.
struct HandOverTerms {
    enum class Kind {
        open,        // neither proof nor state: to this user's listener, as it is
        proveState,  // a return with a state: only to a listener that proves it holds it
        withhold,    // a proof with no state to check a listener against: to nobody
    };
    Kind kind = Kind::open;
    // The state a listener must prove, for proveState.
    std::optional<std::string> state;
};
// A device-link return with a state is proveState, one with a proof and no state is
// withhold; any other text addressed to the link host with a query is withhold too, since
// it may be a return in a form this program does not read; everything else is open.
HandOverTerms handOverTerms(std::string_view text);

// The first character of a challenge line: no link begins with it.
inline constexpr char challengeMark = '?';

// A launch with no link asks the running window to come forward: one line of this mark
// alone. The window answers one line, `forwardShown` once its window is the active one,
// `forwardWaits`, a space and the name of the Quorvane prompt on screen (at most
// `longestWaitingPromptName` characters, the line at most `longestForwardAnswer` bytes) when
// that prompt keeps it where it is, or `forwardKept`
// when it stays where it is otherwise (no window yet, a capture launch that keeps out of the
// way, or a desktop that did not make it active within `forwardMilliseconds`). A listener
// that predates the request takes it for a link it drops, and answers neither.
inline constexpr char forwardMark = '!';
inline constexpr std::string_view forwardShown = "shown";
inline constexpr std::string_view forwardKept = "kept";
inline constexpr std::string_view forwardWaits = "waits";
inline constexpr std::size_t longestWaitingPromptName = 120;
inline constexpr std::size_t longestForwardAnswer = 2048;
inline constexpr int forwardMilliseconds = 2000;

}  // namespace quorvane::DeepLinks
