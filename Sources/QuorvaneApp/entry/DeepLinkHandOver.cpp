#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

namespace quorvane {

namespace deep_link_hand_over {

bool privateDirectory(const std::filesystem::path& directory) {
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        return false;
    }
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & 07777) == 0700;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// One line of at most `limit` bytes before its break, within `milliseconds`; none when
// it is longer, does not end in time, or the peer ends first.
std::optional<std::string> readLine(int fd, std::size_t limit, int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::string line;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char chunk[256];
        const std::size_t room = std::min(sizeof chunk, limit + 1 - line.size());
        const ssize_t got = ::recv(fd, chunk, room, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        line.append(chunk, static_cast<std::size_t>(got));
        if (const std::size_t end = line.find('\n'); end != std::string::npos) {
            if (end > limit) {
                return std::nullopt;
            }
            line.resize(end);
            return line;
        }
        if (line.size() > limit) {
            return std::nullopt;
        }
    }
}

// Whether the listener behind `fd`, the process `listener`, holds `state`: it is sent a
// fresh challenge and must answer as only the window that minted the state can.
bool listenerHolds(int fd, std::string_view state, pid_t listener) {
    const auto challenge = DeviceLinkStates::freshChallenge();
    if (!challenge) {
        return false;
    }
    const std::string line = std::string(1, DeepLinks::challengeMark) + *challenge + "\n";
    if (!sendAll(fd, line.data(), line.size())) {
        return false;
    }
    const auto answers =
        readLine(fd, DeviceLinkStates::maximumAnswersLength, DeepLinkHandOver::answerMilliseconds);
    return answers &&
           DeviceLinkStates::holds(*answers, DeviceLinkStates::answer(state, *challenge, listener));
}

// A connection to this user's listener in `directory`, and the process the kernel names
// behind it; -1 where no listener of this user's is there.
int connectToListener(const std::filesystem::path& directory, pid_t& listener) {
    if (!privateDirectory(directory)) {
        return -1;
    }
    const std::string path = (directory / std::string(DeepLinks::handOverSocketName)).string();
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    const auto peer = platform::peerCredentials(fd);
    if (!peer || peer->uid != ::getuid()) {
        ::close(fd);  // not ours: it gets nothing
        return -1;
    }
    listener = peer->pid;
    return fd;
}

}  // namespace deep_link_hand_over

std::optional<std::string_view> DeepLinkHandOver::refusalLine(Outcome outcome) {
    switch (outcome) {
        case Outcome::withheld:
            return withheldLine;
        case Outcome::unverified:
            return unverifiedLine;
        case Outcome::delivered:
        case Outcome::dropped:
        case Outcome::noInstance:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> DeepLinkHandOver::linkArgument(
    const std::vector<std::string>& arguments) {
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            break;
        }
        constexpr std::string_view scheme = "quorvane:";
        if (argument.size() >= scheme.size() &&
            ::strncasecmp(argument.c_str(), scheme.data(), scheme.size()) == 0) {
            return argument;
        }
    }
    return std::nullopt;
}

DeepLinkHandOver::Outcome DeepLinkHandOver::handOver(const std::filesystem::path& directory,
                                                     std::string_view link) {
    using namespace deep_link_hand_over;
    pid_t listener = 0;
    Descriptor socket(connectToListener(directory, listener));
    if (socket.get() < 0) {
        return Outcome::noInstance;
    }
    if (link.size() > DeepLinks::maximumBytes) {
        return Outcome::dropped;
    }
    auto terms = DeepLinks::handOverTerms(link);
    if (terms.kind == DeepLinks::HandOverTerms::Kind::withhold) {
        return Outcome::withheld;
    }
    if (terms.kind == DeepLinks::HandOverTerms::Kind::proveState) {
        const bool holds = terms.state && listenerHolds(socket.get(), *terms.state, listener);
        if (terms.state) {
            std::fill(terms.state->begin(), terms.state->end(), '\0');
        }
        if (!holds) {
            return Outcome::unverified;  // it gets nothing
        }
    }
    std::string message(link);
    message.push_back('\n');
    const bool sent = sendAll(socket.get(), message.data(), message.size());
    std::fill(message.begin(), message.end(), '\0');
    if (!sent) {
        return Outcome::noInstance;
    }
    ::shutdown(socket.get(), SHUT_WR);
    // The instance answers once it has the link; a second is plenty.
    pollfd wait{socket.get(), POLLIN, 0};
    char answer[4] = {};
    if (::poll(&wait, 1, answerMilliseconds) > 0 && ::recv(socket.get(), answer, sizeof(answer), 0) > 0 &&
        answer[0] == '1') {
        return Outcome::delivered;
    }
    return Outcome::noInstance;
}

DeepLinkHandOver::ForwardAnswer DeepLinkHandOver::bringForward(
    const std::filesystem::path& directory) {
    using namespace deep_link_hand_over;
    ForwardAnswer answer;
    Descriptor socket(connectToListener(directory, answer.listener));
    if (socket.get() < 0) {
        return answer;
    }
    const char request[] = {DeepLinks::forwardMark, '\n'};
    if (!sendAll(socket.get(), request, sizeof request)) {
        return answer;
    }
    ::shutdown(socket.get(), SHUT_WR);
    // The window answers once it is the active one, or once it gave up on becoming it.
    const auto said = readLine(socket.get(), DeepLinks::longestForwardAnswer,
                               DeepLinks::forwardMilliseconds + answerMilliseconds);
    answer.outcome = Forward::kept;
    if (said && *said == DeepLinks::forwardShown) {
        answer.outcome = Forward::shown;
    } else if (said && said->size() > DeepLinks::forwardWaits.size() + 1 &&
               said->starts_with(DeepLinks::forwardWaits) &&
               (*said)[DeepLinks::forwardWaits.size()] == ' ') {
        // Outside text: whatever listens wrote it.
        answer.prompt = platform::text::boundedRun(
            std::string_view(*said).substr(DeepLinks::forwardWaits.size() + 1),
            DeepLinks::longestWaitingPromptName);
        if (!answer.prompt.empty()) {
            answer.outcome = Forward::waits;
        }
    }
    return answer;
}

std::optional<pid_t> DeepLinkHandOver::listener(const std::filesystem::path& directory) {
    using namespace deep_link_hand_over;
    pid_t process = 0;
    const Descriptor socket(connectToListener(directory, process));
    if (socket.get() < 0) {
        return std::nullopt;
    }
    return process;
}

std::string DeepLinkHandOver::waitingLine(pid_t listener, std::string_view prompt) {
    return "Quorvane is open in process " + std::to_string(listener) +
           ", and a Quorvane prompt waits for your answer: \u201C" + std::string(prompt) +
           "\u201D. Its window stays behind the prompt until the prompt is answered; start "
           "Quorvane again then to bring the window forward.";
}

std::string DeepLinkHandOver::holderLine(pid_t listener, std::string_view program) {
    return "Process " + std::to_string(listener) +
           (program.empty() ? std::string() : " (" + std::string(program) + ")") +
           " holds Quorvane's link socket, but no window of it came forward: this start opens "
           "a window of its own, which names that process and offers to end it.";
}

}  // namespace quorvane
