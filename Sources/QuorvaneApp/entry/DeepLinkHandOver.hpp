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
// forward. Whatever answers is a process of this user's that holds the socket, which need not
// be Quorvane's: the launch sees for itself whether a window of that process came forward.
enum class Forward {
    shown,       // it answered that its window is the active one now
    waits,       // a Quorvane prompt on screen keeps its window where it is
    kept,        // it runs, but its window did not come forward (or it said nothing)
    noInstance,  // nobody of this user listens (any more): this launch may open its own
};
struct ForwardAnswer {
    Forward outcome = Forward::noInstance;
    // The running instance's process, as the kernel names it for the socket.
    pid_t listener = 0;
    // For `waits`: the name of the prompt it gave, on one line and bounded, as it wrote it.
    std::string prompt;
};
ForwardAnswer bringForward(const std::filesystem::path& directory);
// The process of this user's that listens on the socket in `directory`; none where nobody
// of this user does. Sends it nothing.
std::optional<pid_t> listener(const std::filesystem::path& directory);
// What a launch says when a Quorvane prompt keeps the running window where it is, and its
// status.
std::string waitingLine(pid_t listener, std::string_view prompt);
// What a launch says as it opens a window of its own because the process that holds the
// socket brought no window forward.
std::string holderLine(pid_t listener, std::string_view program);
inline constexpr int keptStatus = 69;

}  // namespace DeepLinkHandOver

}  // namespace quorvane
