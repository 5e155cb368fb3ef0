#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "Support/ListeningSocket.hpp"

// What any process of the owner's can do where the window's link socket lies: listen there
// itself, and answer the starts that ask for the window as it likes.
namespace quorvane::apptest {

// A socket listening at `path`, its folder made 0700 where there is none and a file left
// there taken over; -1 where it cannot listen.
inline int listenAsTheLinkSocket(const std::filesystem::path& path) {
    ::mkdir(path.parent_path().c_str(), 0700);
    ::unlink(path.c_str());
    return testing::listeningAt(path);
}

// Answers the next start that connects to `listener` within `wait`: reads what it asks and
// writes what `answer` gives then and a line break (nothing where it gives nothing), then
// hangs up. Whether a start asked.
inline bool answerOneStart(int listener, const std::function<std::string()>& answer,
                           std::chrono::milliseconds wait = std::chrono::milliseconds(100)) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
        return false;
    }
    char line[64] = {};
    pollfd asked{connection, POLLIN, 0};
    const bool heard = ::poll(&asked, 1, 2000) > 0 && ::recv(connection, line, sizeof line - 1, 0) > 0;
    if (const std::string said = heard ? answer() : std::string(); !said.empty()) {
        const std::string written = said + "\n";
        (void)::send(connection, written.data(), written.size(), MSG_NOSIGNAL);
    }
    ::close(connection);
    return heard;
}
inline bool answerOneStart(int listener, const std::string& answer,
                           std::chrono::milliseconds wait = std::chrono::milliseconds(100)) {
    return answerOneStart(listener, [&] { return answer; }, wait);
}

}  // namespace quorvane::apptest
