#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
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

std::filesystem::path socketIn(const std::filesystem::path& directory) {
    return directory / std::string(DeepLinks::handOverSocketName);
}

// A connection to this user's listener in `directory`, and the process the kernel names
// behind it (with `peer`, as the connection found it); -1 where no listener of this user's
// is there.
int connectToListener(const std::filesystem::path& directory, pid_t& listener,
                      platform::SocketPeer* found = nullptr) {
    if (!privateDirectory(directory)) {
        return -1;
    }
    const std::string path = socketIn(directory).string();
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
    if (found != nullptr) {
        *found = platform::socketPeer(fd, path).value_or(platform::SocketPeer{peer->pid, peer->uid});
    }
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
    Descriptor socket(connectToListener(directory, answer.listener, &answer.peer));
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

namespace deep_link_hand_over {

std::string processNamed(pid_t process, std::string_view program) {
    return "Process " + std::to_string(process) +
           (program.empty() ? std::string() : " (" + std::string(program) + ")");
}

// The clock ticks since boot now, as a process's start time counts them.
std::optional<std::uint64_t> ticksNow() {
    timespec now{};
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0 || perSecond <= 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(now.tv_sec) * static_cast<std::uint64_t>(perSecond) +
           static_cast<std::uint64_t>(now.tv_nsec) / (1'000'000'000 / static_cast<std::uint64_t>(perSecond));
}

// Whether the process found listening started less than `within` ago.
bool startedWithin(const platform::SocketPeer& peer, std::chrono::milliseconds within) {
    const auto now = ticksNow();
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!now || !peer.runs || peer.started == 0 || perSecond <= 0 || *now < peer.started) {
        return false;
    }
    const auto age = std::chrono::milliseconds((*now - peer.started) * 1000 /
                                               static_cast<std::uint64_t>(perSecond));
    return age < within;
}

bool standsAsTheWindow(const platform::SocketPeer& peer, const platform::PromptStandingNow& now) {
    return now.window > 0 && peer.runs && peer.process == now.window &&
           peer.started == now.windowStarted;
}

}  // namespace deep_link_hand_over

std::string DeepLinkHandOver::holderLine(pid_t listener, std::string_view program) {
    using deep_link_hand_over::processNamed;
    if (listener <= 0) {
        return "A process Quorvane cannot tell holds Quorvane's link socket: this start opens a "
               "window of its own beside it.";
    }
    return processNamed(listener, program) +
           " holds Quorvane's link socket, but it is not Quorvane's window as far as this start "
           "can tell: this start opens a window of its own, which names that process and offers "
           "to end it.";
}

std::string DeepLinkHandOver::notForwardLine(pid_t window, std::string_view program) {
    const std::string number = std::to_string(window);
    return deep_link_hand_over::processNamed(window, program) +
           " stands as Quorvane's window, but no window of it came forward: look for it among "
           "your windows, or, if you did not open it as Quorvane's window, end it from a "
           "terminal: `kill -9 " + number + "`. This start opens no second window beside it.";
}

std::string DeepLinkHandOver::elsewhereLine(pid_t holder, std::string_view program, pid_t window) {
    const std::string place = " holds Quorvane's link socket in the place of Quorvane's window, "
                              "process " + std::to_string(window) +
                              ": links you open go to it until it ends.";
    if (holder <= 0) {
        return "A process Quorvane cannot tell" + place;
    }
    return deep_link_hand_over::processNamed(holder, program) + place +
           " If you did not start it, end it from a terminal: `kill -9 " + std::to_string(holder) +
           "`.";
}

std::optional<LinkHolder> DeepLinkHandOver::holder(const std::filesystem::path& directory,
                                                   const std::optional<LinkHolder>& believed) {
    using namespace deep_link_hand_over;
    std::optional<platform::SocketPeer> peer;
    if (believed && believed->process > 0) {
        platform::SocketPeer thought;
        thought.process = believed->process;
        thought.user = ::getuid();
        thought.runs = believed->startTicks != 0 &&
                       platform::startTicks(believed->process) == believed->startTicks;
        thought.started = thought.runs ? believed->startTicks : 0;
        peer = thought;
    } else {
        pid_t process = 0;
        platform::SocketPeer found;
        const Descriptor socket(connectToListener(directory, process, &found));
        if (socket.get() >= 0) {
            peer = found;
        }
    }
    if (!privateDirectory(directory)) {
        return std::nullopt;
    }
    const platform::SocketHolding holding = platform::holderOfListeningSocket(socketIn(directory), peer);
    if (!holding.listened) {
        return std::nullopt;
    }
    LinkHolder named;
    named.process = holding.process;
    named.started = holding.startTimeMicroseconds;
    named.startTicks = holding.startTicks;
    if (believed) {
        named.why = believed->why;
        named.saidShown = believed->saidShown && believed->process == holding.process;
    }
    return named;
}

DeepLinkHandOver::Asked DeepLinkHandOver::askForTheWindow(const std::filesystem::path& directory,
                                                          const Asking& asking) {
    using namespace deep_link_hand_over;
    Asked asked;
    const auto program = [&](pid_t process) {
        return asking.programOf && process > 0 ? asking.programOf(process) : std::string();
    };
    const auto active = [&](pid_t process) {
        return process > 0 && asking.becomesActive && asking.becomesActive(process, asking.activeWithin);
    };
    auto standing = asking.standing ? asking.standing() : std::nullopt;
    ForwardAnswer forward = bringForward(directory);
    if (forward.outcome == Forward::noInstance) {
        return asked;
    }
    if (standing && standing->window == 0 && startedWithin(forward.peer, asking.newWindow)) {
        // A window just started listens before it claims its place with the service: it is
        // given its first moments to, and asked again once it has.
        while (standing && standing->window == 0 && startedWithin(forward.peer, asking.newWindow)) {
            std::this_thread::sleep_for(asking.lookEvery);
            standing = asking.standing();
        }
        if (standing && standsAsTheWindow(forward.peer, *standing)) {
            forward = bringForward(directory);
            if (forward.outcome == Forward::noInstance) {
                return asked;
            }
        }
    }
    const auto opensBeside = [&](LinkHolder::Why why) {
        LinkHolder believed;
        believed.why = why;
        believed.saidShown = forward.outcome == Forward::shown;
        if (forward.peer.runs) {
            believed.process = forward.peer.process;
            believed.startTicks = forward.peer.started;
        }
        asked.end = Asked::End::opensBeside;
        asked.holder = holder(directory, believed.process > 0 ? std::optional<LinkHolder>(believed)
                                                              : std::nullopt);
        if (!asked.holder) {
            // It closed in between: nobody listens any more.
            asked.end = Asked::End::free;
            return asked;
        }
        asked.holder->why = why;
        asked.holder->saidShown = believed.saidShown && asked.holder->process == believed.process;
        asked.lines.push_back(holderLine(asked.holder->process, program(asked.holder->process)));
        return asked;
    };
    const auto notForward = [&](pid_t window) {
        asked.end = Asked::End::notForward;
        asked.status = keptStatus;
        asked.lines.push_back(notForwardLine(window, program(window)));
        return asked;
    };
    if (!standing) {
        // No service keeps the owner's queue, so none says who the window is: what the
        // display shows is all there is to go by.
        if (forward.outcome == Forward::shown && active(forward.listener)) {
            asked.end = Asked::End::cameForward;
            return asked;
        }
        if (forward.outcome == Forward::waits && asking.showsPrompt &&
            asking.showsPrompt(forward.listener)) {
            asked.end = Asked::End::promptWaits;
            asked.status = keptStatus;
            asked.lines.push_back(waitingLine(forward.listener, forward.prompt));
            return asked;
        }
        return opensBeside(LinkHolder::Why::broughtNone);
    }
    if (standsAsTheWindow(forward.peer, *standing)) {
        if (forward.outcome == Forward::shown && active(standing->window)) {
            asked.end = Asked::End::cameForward;
            return asked;
        }
        if (forward.outcome == Forward::waits) {
            asked.end = Asked::End::promptWaits;
            asked.status = keptStatus;
            asked.lines.push_back(waitingLine(forward.listener, forward.prompt));
            return asked;
        }
        return notForward(standing->window);
    }
    if (standing->window > 0) {
        // Another process holds the socket in the window's place: what it answered counts for
        // nothing, and the launch asks the display for the window itself.
        if (asking.bringForward && asking.bringForward(standing->window) && active(standing->window)) {
            asked.end = Asked::End::cameForward;
            LinkHolder believed;
            if (forward.peer.runs) {
                believed.process = forward.peer.process;
                believed.startTicks = forward.peer.started;
            }
            const auto held = holder(directory, believed.process > 0 ? std::optional<LinkHolder>(believed)
                                                                     : std::nullopt);
            if (held && held->process != standing->window) {
                asked.lines.push_back(
                    elsewhereLine(held->process, program(held->process), standing->window));
            }
            return asked;
        }
        return notForward(standing->window);
    }
    return opensBeside(LinkHolder::Why::notTheWindow);
}

}  // namespace quorvane
