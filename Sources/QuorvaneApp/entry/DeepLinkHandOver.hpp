#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The second launch's half of the deep-link hand-over: a launch that names a quorvane://
// link gives it to the instance already running for this user, over that instance's socket
// in the private runtime directory, and ends. The socket is trusted only when it sits in
// a 0700 directory of this user and its listener is this user (SO_PEERCRED). A link that
// carries a device link's state goes only to a listener that answers the launch's
// challenge as the window that minted that state does; one that carries a proof without
// a state goes to nobody (DeepLinks::HandOverTerms). The link is never written anywhere
// else.
namespace DeepLinkHandOver {

enum class Outcome {
    delivered,   // the running instance took it
    dropped,     // an instance runs, but the text is over the limit and was not sent
    noInstance,  // nobody of this user listens: this launch carries on itself
    withheld,    // a proof with no state to check the listener against: nothing was sent
    unverified,  // the listener could not prove it started the link: nothing was sent
};

// How long the launch waits for each answer of the listener.
inline constexpr int answerMilliseconds = 2000;
// The status of a launch that kept its link from the listener.
inline constexpr int withheldStatus = 77;
inline constexpr std::string_view withheldLine =
    "Quorvane: this sign-in link did not come from a sign-in started in Quorvane, so it was "
    "not passed on.";
inline constexpr std::string_view unverifiedLine =
    "Quorvane: the program listening for Quorvane's links could not show that it started "
    "this sign-in, so the link was not passed on.";
// The line a launch says for an outcome that kept the link back; none for the others.
std::optional<std::string_view> refusalLine(Outcome outcome);

// The first argument before "--" that is a quorvane: link (scheme in any case).
std::optional<std::string> linkArgument(const std::vector<std::string>& arguments);

Outcome handOver(const std::filesystem::path& directory, std::string_view link);

// A launch with no link, while an instance runs: that instance's window is asked to come
// forward, and this launch ends.
enum class Forward {
    shown,       // the running window is the active one now
    kept,        // it runs, but its window did not come forward
    noInstance,  // nobody of this user listens (any more): this launch may open its own
};
struct ForwardAnswer {
    Forward outcome = Forward::noInstance;
    // The running instance's process, as the kernel names it for the socket.
    pid_t listener = 0;
};
ForwardAnswer bringForward(const std::filesystem::path& directory);
// What a launch says when the running window did not come forward, and its status.
std::string keptLine(pid_t listener);
inline constexpr int keptStatus = 69;

}  // namespace DeepLinkHandOver

}  // namespace quorvane
