#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The second launch's half of the deep-link hand-over: a launch that names a quorvane://
// link gives it to the instance already running for this user, over that instance's socket
// in the private runtime directory, and ends. The socket is trusted only when it sits in
// a 0700 directory of this user and its listener is this user (SO_PEERCRED). The link is
// never written anywhere else.
namespace DeepLinkHandOver {

enum class Outcome {
    delivered,   // the running instance took it
    dropped,     // an instance runs, but the text is over the limit and was not sent
    noInstance,  // nobody of this user listens: this launch carries on itself
};

// The first argument before "--" that is a quorvane: link (scheme in any case).
std::optional<std::string> linkArgument(const std::vector<std::string>& arguments);

Outcome handOver(const std::filesystem::path& directory, std::string_view link);

}  // namespace DeepLinkHandOver

}  // namespace quorvane
