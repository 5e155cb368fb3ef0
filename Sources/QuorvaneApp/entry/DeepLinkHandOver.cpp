#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/URLComponents.hpp"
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
// it is longer, does not end in time, or the peer ends first. Where the socket asked for its
// writers, `writer` becomes the process that wrote the line's first bytes.
std::optional<std::string> readLine(int fd, std::size_t limit, int milliseconds,
                                    pid_t* writer = nullptr) {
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
        pid_t wrote = 0;
        const ssize_t got = writer != nullptr ? platform::receiveFromWriter(fd, chunk, room, wrote)
                                              : ::recv(fd, chunk, room, 0);
        if (writer != nullptr && got > 0 && line.empty()) {
            *writer = wrote;
        }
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

std::filesystem::path socketIn(const std::filesystem::path& directory,
                               std::string_view name = DeepLinks::handOverSocketName) {
    return directory / std::string(name);
}

// A connection to this user's listener in `directory`, and the process the kernel names
// behind it (with `peer`, as the connection found it); -1 where no listener of this user's
// is there. With `writers`, what it receives comes with the process that wrote it.
int connectToListener(const std::filesystem::path& directory, pid_t& listener,
                      platform::SocketPeer* found = nullptr, bool writers = false,
                      std::string_view name = DeepLinks::handOverSocketName) {
    if (!privateDirectory(directory)) {
        return -1;
    }
    const std::string path = socketIn(directory, name).string();
    // The socket at the path itself, never what a symbolic link there leads to (another
    // process's socket): opened without following a link, it is reached through that
    // descriptor, so nothing put at the path in between is reached either.
    const Descriptor file(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return -1;
    }
    const std::string reached = "/proc/self/fd/" + std::to_string(file.get());
    sockaddr_un address{};
    if (reached.size() >= sizeof(address.sun_path)) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, reached.c_str(), reached.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (writers) {
        (void)platform::askForWriters(fd);
    }
    // A listener that takes no connections, its queue full, would hold the connect (and a
    // send) for ever: after this long it counts as reached by nobody.
    const timeval bound{DeepLinkHandOver::connectMilliseconds / 1000,
                        (DeepLinkHandOver::connectMilliseconds % 1000) * 1000};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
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
        case Outcome::malformed:
            return malformedLine;
        case Outcome::delivered:
        case Outcome::dropped:
        case Outcome::noInstance:
            break;
    }
    return std::nullopt;
}

bool DeepLinkHandOver::malformed(std::string_view link) {
    return platform::text::containsControl(link) || platform::text::containsLineBreak(link);
}

std::string DeepLinkHandOver::pastTheSectionLine(SettingsSection section) {
    return "Quorvane: this link names the Settings section \u201C" + std::string(section.title()) +
           "\u201D but goes on past its name, with \u201C?\u201D or \u201C#\u201D, which a "
           "Settings link does not, so it opens none. Without what follows the name, it opens "
           "that section.";
}

std::optional<std::string> DeepLinkHandOver::unroutedLine(std::string_view link) {
    if (link.size() > DeepLinks::maximumBytes || malformed(link) || DeepLinks::classify(link) ||
        DeepLinks::handOverTerms(link).kind != DeepLinks::HandOverTerms::Kind::open) {
        return std::nullopt;
    }
    const auto parsed = platform::URLComponents::parse(link);
    if (parsed && parsed->host && platform::text::lowercased(*parsed->host) == "settings") {
        // A query or a fragment after a section's name keeps the link from opening it (only
        // the bare link does), but the link still names it: the owner hears which, and that
        // the link without them opens it.
        if ((parsed->percentEncodedQuery || parsed->fragment) && !parsed->user) {
            platform::URLComponents bare = *parsed;
            bare.percentEncodedQuery.reset();
            bare.fragment.reset();
            if (const auto section = SettingsRoute::section(bare)) {
                return pastTheSectionLine(*section);
            }
        }
        return std::string(noSectionLine);
    }
    return std::string(opensNothingLine);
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
                                                     std::string_view link, std::string_view name) {
    using namespace deep_link_hand_over;
    if (malformed(link)) {
        return Outcome::malformed;
    }
    pid_t listener = 0;
    Descriptor socket(connectToListener(directory, listener, nullptr, false, name));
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
    const std::filesystem::path& directory, std::string_view name) {
    using namespace deep_link_hand_over;
    ForwardAnswer answer;
    Descriptor socket(connectToListener(directory, answer.listener, &answer.peer, true, name));
    if (socket.get() < 0) {
        return answer;
    }
    const char request[] = {DeepLinks::forwardMark, '\n'};
    if (!sendAll(socket.get(), request, sizeof request)) {
        return answer;
    }
    ::shutdown(socket.get(), SHUT_WR);
    // The window answers once it is the active one, or once it gave up on becoming it.
    pid_t writer = 0;
    const auto said = readLine(socket.get(), DeepLinks::longestForwardAnswer,
                               DeepLinks::forwardMilliseconds + answerMilliseconds, &writer);
    if (writer > 0 && writer != answer.peer.process) {
        // Read after it wrote: a process that still runs with this start time wrote it.
        if (const auto started = platform::startTicks(writer)) {
            answer.answeredBy = writer;
            answer.answeredByStarted = *started;
        }
    } else if (writer > 0 && answer.peer.runs) {
        answer.answeredBy = writer;
        answer.answeredByStarted = answer.peer.started;
    }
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
    const std::string named =
        prompt.empty() ? std::string(".") : ": \u201C" + std::string(prompt) + "\u201D.";
    return "Quorvane is open in process " + std::to_string(listener) +
           ", and a Quorvane prompt waits for your answer" + named +
           " Its window stays behind the prompt until the prompt is answered; start "
           "Quorvane again then to bring the window forward.";
}

std::string DeepLinkHandOver::notHandedOnLine(pid_t window, const std::filesystem::path& socket,
                                              bool pathFree) {
    return "The link this start was given was not handed on: " +
           std::string(pathFree ? "nothing listened for links at " : "what lies at ") +
           platform::text::boundedRun(socket.string(), WindowPlaceNotice::longestPathShown) +
           (pathFree ? " as it looked" : " is no socket") +
           ", so it did not reach Quorvane's window, process " + std::to_string(window) +
           ". Open the link again " + (pathFree ? "in a few seconds." : "once that is removed.");
}

std::string DeepLinkHandOver::linkNotReachedLine() {
    return "The link this start was given was not handed on: the Quorvane window that came "
           "forward cannot be reached with a link while another process holds where it listens "
           "for them. Open the link again once that window no longer names that process.";
}

std::filesystem::path DeepLinkHandOver::socketPath(const std::filesystem::path& directory) {
    return deep_link_hand_over::socketIn(directory);
}

std::optional<LinkHolder> DeepLinkHandOver::lyingAtThePath(const std::filesystem::path& directory,
                                                          std::string_view name) {
    using namespace deep_link_hand_over;
    if (!privateDirectory(directory)) {
        return std::nullopt;
    }
    const std::filesystem::path path = socketIn(directory, name);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISSOCK(status.st_mode)) {
        return std::nullopt;
    }
    LinkHolder lying;
    lying.why = LinkHolder::Why::inThisWindowsPlace;
    lying.path = path.string();
    if (S_ISREG(status.st_mode)) {
        lying.lying = LinkHolder::Lying::file;
    } else if (S_ISDIR(status.st_mode)) {
        lying.lying = LinkHolder::Lying::directory;
    } else if (S_ISLNK(status.st_mode)) {
        lying.lying = LinkHolder::Lying::symbolicLink;
        char target[PATH_MAX] = {};
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length > 0) {
            // Whoever made the link wrote it.
            lying.leadsTo = platform::text::boundedRun(
                std::string_view(target, static_cast<std::size_t>(length)),
                WindowPlaceNotice::longestPathShown);
        }
    } else {
        lying.lying = LinkHolder::Lying::other;
    }
    return lying;
}

std::optional<LinkHolder> DeepLinkHandOver::folderFault(const std::filesystem::path& directory) {
    using namespace deep_link_hand_over;
    if (privateDirectory(directory)) {
        return std::nullopt;
    }
    LinkHolder fault;
    fault.why = LinkHolder::Why::inThisWindowsPlace;
    fault.path = directory.string();
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        const int missing = errno;
        struct stat runtime {};
        const bool runtimeThere = ::stat(directory.parent_path().c_str(), &runtime) == 0 &&
                                  S_ISDIR(runtime.st_mode);
        if ((missing != ENOENT && missing != ENOTDIR) || runtimeThere ||
            directory.parent_path().empty()) {
            // Only the folder is gone: whoever listens next makes it again. (Or it cannot be
            // looked at, which tells nothing.)
            return std::nullopt;
        }
        fault.lying = LinkHolder::Lying::folderMissing;
        fault.path = directory.parent_path().string();
        return fault;
    }
    if (S_ISLNK(status.st_mode)) {
        fault.lying = LinkHolder::Lying::folderLink;
        char target[PATH_MAX] = {};
        const ssize_t length = ::readlink(directory.c_str(), target, sizeof target - 1);
        if (length > 0) {
            // Whoever made the link wrote it.
            fault.leadsTo = platform::text::boundedRun(
                std::string_view(target, static_cast<std::size_t>(length)),
                WindowPlaceNotice::longestPathShown);
        }
    } else if (!S_ISDIR(status.st_mode)) {
        fault.lying = LinkHolder::Lying::folderNotAFolder;
    } else if (status.st_uid != ::getuid()) {
        fault.lying = LinkHolder::Lying::folderOfAnother;
    } else {
        fault.lying = LinkHolder::Lying::folderMode;
        fault.mode = status.st_mode & 07777;
    }
    return fault;
}

std::string DeepLinkHandOver::notHandedOnLine(pid_t window, const LinkHolder& folder) {
    return "The link this start was given was not handed on, so it did not reach Quorvane's "
           "window, process " +
           std::to_string(window) + ". Open the link again " +
           (folder.lying == LinkHolder::Lying::folderMissing
                ? std::string("in your desktop session.")
                : std::string("once that is done."));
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

// How long ago the process found listening started; none where it does not run.
std::optional<std::chrono::milliseconds> agedOf(const platform::SocketPeer& peer) {
    const auto now = ticksNow();
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!now || !peer.runs || peer.started == 0 || perSecond <= 0 || *now < peer.started) {
        return std::nullopt;
    }
    return std::chrono::milliseconds((*now - peer.started) * 1000 /
                                     static_cast<std::uint64_t>(perSecond));
}

std::chrono::milliseconds ageOf(const platform::SocketPeer& peer) {
    return agedOf(peer).value_or(std::chrono::milliseconds(0));
}

// Whether the process found listening started less than `within` ago.
bool startedWithin(const platform::SocketPeer& peer, std::chrono::milliseconds within) {
    const auto age = agedOf(peer);
    return age && *age < within;
}

bool standsAsTheWindow(const platform::SocketPeer& peer, const platform::PromptStandingNow& now) {
    return now.window > 0 && peer.runs && peer.process == now.window &&
           peer.started == now.windowStarted;
}

}  // namespace deep_link_hand_over

bool DeepLinkHandOver::handsOverAtOnce(
    const std::filesystem::path& directory,
    const std::function<std::optional<platform::PromptStandingNow>()>& standing) {
    using namespace deep_link_hand_over;
    // The service first: where none says who stands, what listens is not asked anything,
    // not even connected to, before the link goes to it.
    const auto now = standing ? standing() : std::nullopt;
    if (!now) {
        return true;
    }
    pid_t listener = 0;
    platform::SocketPeer peer;
    const Descriptor socket(connectToListener(directory, listener, &peer));
    return socket.get() < 0 || standsAsTheWindow(peer, *now);
}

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

std::string DeepLinkHandOver::showedNoWindowLine(pid_t window, std::string_view program,
                                                 Answered answered, std::string_view prompt,
                                                 bool opens) {
    std::string line = deep_link_hand_over::processNamed(window, program) +
                       " stands as Quorvane's window, but no window of it came forward";
    switch (answered) {
        case Answered::shown:
            line += ": it answered that one had, but none became the active window";
            break;
        case Answered::waits:
            line += ": it answered that a Quorvane prompt waits for your answer (\u201C" +
                    std::string(prompt) +
                    "\u201D), but no prompt the broker service vouches for is on screen";
            break;
        case Answered::nothing:
        case Answered::display:
            break;
    }
    line += ".";
    if (opens) {
        line += " This start opens a window of its own beside it, which names that process and "
                "offers to show its window or end it.";
    }
    return line;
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

std::string DeepLinkHandOver::turnUnseenLine(pid_t turn, std::string_view program) {
    return deep_link_hand_over::processNamed(turn, program) +
           " holds your turn to answer Quorvane's prompts, but shows no prompt where you can see "
           "it: none of its dialogs is in front, drawn and on this workspace. Other prompts wait "
           "behind it until its turn ends; if you did not start it, end it from a terminal: "
           "`kill -9 " +
           std::to_string(turn) + "`.";
}

std::string DeepLinkHandOver::asideLine(pid_t holder, std::string_view program, pid_t window) {
    return "A window of " + deep_link_hand_over::processNamed(holder, program).replace(0, 1, "p") +
           ", which holds Quorvane's link socket, came forward. The broker service counts "
           "process " + std::to_string(window) +
           " as Quorvane's window, but no window of it came forward: the window that did says "
           "who stands in its place, and offers to end it.";
}

std::string DeepLinkHandOver::besideLine(pid_t holder, std::string_view program, pid_t window) {
    // Whatever listens where the window opened beside the holder listens may be any process
    // of the owner's: the start says what it saw, and how to end it if it is not that window.
    return deep_link_hand_over::processNamed(holder, program) +
           " holds Quorvane's link socket, and the window that opened beside it, process " +
           std::to_string(window) +
           ", came forward: it names that process and offers to end it. This start opens no "
           "other window. If that window is not your Quorvane window, end it from a terminal "
           "(`kill -9 " + std::to_string(window) + "`).";
}

std::string DeepLinkHandOver::besideWaitingLine(pid_t window, std::string_view prompt) {
    return waitingLine(window, prompt) +
           " That process answers where the window that opened beside Quorvane's link socket's "
           "holder listens; if its dialog is not Quorvane's, end it from a terminal (`kill -9 " +
           std::to_string(window) + "`).";
}

std::string DeepLinkHandOver::youngListenerLine(pid_t listener, std::string_view program,
                                                std::chrono::milliseconds age,
                                                std::chrono::milliseconds within) {
    const auto seconds = [](std::int64_t whole) {
        return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
    };
    // Its age in whole seconds gone, and what is left of the wait counted from there, so the
    // two add up to the wait the start gives a window that has just opened.
    const std::int64_t gone = std::max<std::int64_t>(0, age.count() / 1000);
    const std::int64_t total = std::max<std::int64_t>(0, (within.count() + 999) / 1000);
    const std::int64_t left = std::max<std::int64_t>(0, total - gone);
    return deep_link_hand_over::processNamed(listener, program) +
           " holds Quorvane's link socket but does not stand as Quorvane's window yet. " +
           "It started " + (gone == 0 ? std::string("less than a second") : seconds(gone)) +
           " ago, as a window that has just opened would have: this start waits up to " +
           seconds(left) + " more for it to stand there.";
}

DeepLinkHandOver::HolderLook DeepLinkHandOver::lookAtTheHolder(
    const std::filesystem::path& directory, const std::optional<LinkHolder>& believed,
    std::string_view name) {
    using namespace deep_link_hand_over;
    HolderLook look;
    std::optional<platform::SocketPeer> peer;
    if (believed && believed->process > 0 && believed->startTicks != 0 &&
        platform::startTicks(believed->process) == believed->startTicks) {
        platform::SocketPeer thought;
        thought.process = believed->process;
        thought.user = ::getuid();
        thought.runs = true;
        thought.started = believed->startTicks;
        peer = thought;
    } else {
        // Nobody is believed, or the one believed has ended (End reached it): the process a
        // connection finds listening is looked at, so that a holder that remains (the one
        // that listened, where the one believed only wrote its answers) is named, not taken
        // for one that ended.
        pid_t process = 0;
        platform::SocketPeer found;
        const Descriptor socket(connectToListener(directory, process, &found, false, name));
        if (socket.get() >= 0) {
            peer = found;
        }
    }
    if (!privateDirectory(directory)) {
        return look;
    }
    look.holding = platform::holderOfListeningSocket(socketIn(directory, name), peer);
    if (!look.holding.listened) {
        return look;
    }
    LinkHolder named;
    named.process = look.holding.process;
    named.started = look.holding.startTimeMicroseconds;
    named.startTicks = look.holding.startTicks;
    if (believed) {
        named.why = believed->why;
        named.saidShown = believed->saidShown && believed->process == look.holding.process;
        named.saidWaits = believed->saidWaits && believed->process == look.holding.process;
    }
    look.holder = named;
    return look;
}

bool DeepLinkHandOver::stillHeld(const std::filesystem::path& directory, const HolderLook& last,
                                 int handle, std::string_view name) {
    using namespace deep_link_hand_over;
    return last.holder && privateDirectory(directory) &&
           platform::stillHeld(socketIn(directory, name), last.holding, handle);
}

std::optional<LinkHolder> DeepLinkHandOver::holder(const std::filesystem::path& directory,
                                                   const std::optional<LinkHolder>& believed) {
    return lookAtTheHolder(directory, believed).holder;
}

namespace deep_link_hand_over {

using Asked = DeepLinkHandOver::Asked;
using Asking = DeepLinkHandOver::Asking;
using Forward = DeepLinkHandOver::Forward;
using ForwardAnswer = DeepLinkHandOver::ForwardAnswer;
using Answered = DeepLinkHandOver::Answered;

// One launch's asking: what it found, and what it says.
struct Launch {
    const std::filesystem::path& directory;
    const Asking& asking;
    ForwardAnswer forward;
    Asked asked;
    // What the service said, where it said anything.
    std::optional<platform::PromptStandingNow> standing;

    std::string program(pid_t process) const {
        return asking.programOf && process > 0 ? asking.programOf(process) : std::string();
    }
    // A window of the process where the owner sees it, now or within the launch's time: an
    // answer at a socket any process of the owner's can hold counts only where one is.
    bool shows(pid_t process) const {
        return process > 0 && asking.shows && asking.shows(process, asking.shownWithin);
    }
    // A dialog of the process on the display, brought above any window that covers it.
    bool showsPrompt(pid_t process) const {
        return process > 0 && asking.showsPrompt && asking.showsPrompt(process);
    }
    pid_t turn() const { return standing ? standing->turn : 0; }
    void say(std::string line) {
        asked.lines.push_back(std::move(line));
    }
    Answered answered() const {
        switch (forward.outcome) {
            case Forward::shown:
                return Answered::shown;
            case Forward::waits:
                return Answered::waits;
            case Forward::kept:
            case Forward::noInstance:
                break;
        }
        return Answered::nothing;
    }
    Asked& end(Asked::End how, int status = 0) {
        asked.end = how;
        asked.status = status;
        return asked;
    }

    // The process believed to hold the socket: the one that wrote its answer where that runs
    // (the one serving it now), else the one that listened where that very one still runs.
    std::optional<LinkHolder> believed(LinkHolder::Why why) const {
        LinkHolder thought;
        thought.why = why;
        thought.saidShown = forward.outcome == Forward::shown;
        thought.saidWaits = forward.outcome == Forward::waits;
        if (forward.answeredBy > 0 && forward.answeredByStarted != 0) {
            thought.process = forward.answeredBy;
            thought.startTicks = forward.answeredByStarted;
        } else if (forward.peer.runs) {
            thought.process = forward.peer.process;
            thought.startTicks = forward.peer.started;
        }
        return thought.process > 0 ? std::optional<LinkHolder>(thought) : std::nullopt;
    }

    // The window an earlier start opened beside the holder, asked at the socket it listens on
    // meanwhile: a window of the process that answered shows where the owner sees it, and it
    // came forward (cameForward), or a dialog of that process or the prompt of the turn's
    // holder keeps it back (promptWaits, the dialog raised where covered); none where neither.
    std::optional<Asked::End> besideWindow(const LinkHolder& holder) {
        const ForwardAnswer aside =
            DeepLinkHandOver::bringForward(directory, DeepLinks::besideSocketName);
        const pid_t process = aside.answeredBy > 0 ? aside.answeredBy : aside.listener;
        // Only an answer that says a window came forward, or came below a prompt, is looked
        // for on the display.
        if (process <= 0 || (aside.outcome != Forward::shown && aside.outcome != Forward::waits) ||
            !shows(process)) {
            return std::nullopt;
        }
        if (aside.outcome == Forward::shown) {
            asked.reached = Asked::Reached::besideSocket;
            say(DeepLinkHandOver::besideLine(holder.process, program(holder.process), process));
            return Asked::End::cameForward;
        }
        if (aside.outcome == Forward::waits) {
            asked.reached = Asked::Reached::besideSocket;
            if (showsPrompt(turn()) || (turn() != process && showsPrompt(process))) {
                say(DeepLinkHandOver::besideWaitingLine(process, aside.prompt));
                return Asked::End::promptWaits;
            }
            say(DeepLinkHandOver::besideLine(holder.process, program(holder.process), process));
            return Asked::End::cameForward;
        }
        return std::nullopt;
    }

    // Where none answers for it at that socket (another process may hold it): a process the
    // service names as claiming the window's place beside the holder, brought forward by the
    // display (below the prompt of the turn's holder that is up, without the keyboard), once
    // a window of it shows where the owner sees it. The first of them that has one.
    std::optional<Asked::End> besideOnTheDisplay(const LinkHolder& holder) {
        if (!standing) {
            return std::nullopt;
        }
        const bool promptUp = showsPrompt(turn());
        for (const platform::PromptStandingNow::Beside& beside : standing->beside) {
            const pid_t process = beside.process;
            if (process <= 0 || process == holder.process || process == ::getpid() ||
                process == standing->window || platform::startTicks(process) != beside.started) {
                continue;
            }
            const bool asked = promptUp ? asking.bringBelow && asking.bringBelow(process, turn())
                                        : asking.bringForward && asking.bringForward(process);
            if (!asked || !shows(process)) {
                continue;
            }
            if (promptUp) {
                say(DeepLinkHandOver::besideWaitingLine(process, {}));
                return Asked::End::promptWaits;
            }
            say(DeepLinkHandOver::besideLine(holder.process, program(holder.process), process));
            return Asked::End::cameForward;
        }
        return std::nullopt;
    }

    // This launch opens a window of its own, which names what holds the socket now; where a
    // window of the owner's opened beside that holder already, that one comes forward instead.
    Asked& opensBeside(LinkHolder::Why why, std::optional<std::string> line = std::nullopt) {
        const auto thought = believed(why);
        asked.holder = DeepLinkHandOver::holder(directory, thought);
        if (!asked.holder) {
            // It closed in between: nobody listens any more.
            return end(Asked::End::free);
        }
        auto beside = besideWindow(*asked.holder);
        if (!beside) {
            beside = besideOnTheDisplay(*asked.holder);
        }
        if (beside) {
            asked.holder.reset();
            return *beside == Asked::End::promptWaits
                       ? end(Asked::End::promptWaits, DeepLinkHandOver::keptStatus)
                       : end(Asked::End::cameForward);
        }
        asked.holder->why = why;
        const bool same = thought && asked.holder->process == thought->process;
        asked.holder->saidShown = same && thought->saidShown;
        asked.holder->saidWaits = same && thought->saidWaits;
        say(line ? *line
                 : DeepLinkHandOver::holderLine(asked.holder->process,
                                                program(asked.holder->process)));
        return end(Asked::End::opensBeside);
    }

    // No service keeps the owner's queue, so none says who the window is: what the display
    // shows is all there is to go by.
    Asked& withoutService() {
        if (forward.outcome == Forward::shown && shows(forward.listener)) {
            asked.reached = Asked::Reached::linkSocket;
            return end(Asked::End::cameForward);
        }
        if (forward.outcome == Forward::waits && shows(forward.listener) &&
            showsPrompt(forward.listener)) {
            asked.reached = Asked::Reached::linkSocket;
            say(DeepLinkHandOver::waitingLine(forward.listener, forward.prompt));
            return end(Asked::End::promptWaits, DeepLinkHandOver::keptStatus);
        }
        return opensBeside(LinkHolder::Why::broughtNone);
    }

    // The process the service counts as the window holds the socket and answered. The launch
    // ends only where a window of it shows where the owner sees it: come forward, or brought
    // right below the prompt that is up, which keeps its keyboard. A prompt keeps the window
    // back (69) where a dialog is where the owner sees it (raised where it lies covered) of the
    // process the service says holds the owner's turn, or of the window itself: its own
    // dialogs (its first passphrase, its own prompts) hold no turn of the service's, and they
    // are its own; otherwise the window, which shows, came forward. A dialog of any other
    // process counts for nothing; no window of it on screen, and this launch opens its own
    // beside it.
    Asked& fromTheWindow(const platform::PromptStandingNow& now) {
        const pid_t window = now.window;
        // Another process holds the owner's turn, and no prompt of it kept the window back (or
        // none is where the owner sees it): the owner hears which process it is.
        const bool turnElsewhere = now.turn > 0 && now.turn != window;
        const auto tellTheTurn = [&] {
            if (turnElsewhere) {
                say(DeepLinkHandOver::turnUnseenLine(now.turn, program(now.turn)));
            }
        };
        if (forward.outcome == Forward::shown && shows(window)) {
            asked.reached = Asked::Reached::linkSocket;
            tellTheTurn();
            return end(Asked::End::cameForward);
        }
        if (forward.outcome == Forward::waits && shows(window)) {
            asked.reached = Asked::Reached::linkSocket;
            if (showsPrompt(now.turn) || (now.turn != window && showsPrompt(window))) {
                say(DeepLinkHandOver::waitingLine(forward.listener, forward.prompt));
                return end(Asked::End::promptWaits, DeepLinkHandOver::keptStatus);
            }
            tellTheTurn();
            return end(Asked::End::cameForward);
        }
        Asked& opened = opensBeside(LinkHolder::Why::showedNoWindow,
                                    DeepLinkHandOver::showedNoWindowLine(
                                        window, program(window), answered(), forward.prompt, true));
        if (forward.outcome == Forward::waits && opened.end == Asked::End::opensBeside) {
            tellTheTurn();
        }
        return opened;
    }

    // Another process holds the socket in the window's place: what it answered counts for
    // nothing, and the launch asks the display for the window itself, right below the prompt
    // of the turn's holder where one is up. Where that brings none and the holder's own window
    // came forward (a window of the owner's that stands aside), that one is on screen;
    // otherwise this launch opens its own.
    Asked& besideTheWindow(const platform::PromptStandingNow& now) {
        const pid_t window = now.window;
        const auto elsewhere = [&] {
            const auto held =
                DeepLinkHandOver::holder(directory, believed(LinkHolder::Why::notTheWindow));
            if (held && held->process != window) {
                say(DeepLinkHandOver::elsewhereLine(held->process, program(held->process), window));
            }
        };
        const bool promptUp = showsPrompt(now.turn);
        if (promptUp && asking.bringBelow && asking.bringBelow(window, now.turn) && shows(window)) {
            elsewhere();
            say(DeepLinkHandOver::waitingLine(window, {}));
            return end(Asked::End::promptWaits, DeepLinkHandOver::keptStatus);
        }
        if (!promptUp && asking.bringForward && asking.bringForward(window) && shows(window)) {
            elsewhere();
            return end(Asked::End::cameForward);
        }
        const pid_t holder = forward.answeredBy > 0 ? forward.answeredBy : forward.listener;
        if (forward.outcome == Forward::shown && shows(holder)) {
            say(DeepLinkHandOver::asideLine(holder, program(holder), window));
            return end(Asked::End::cameForward);
        }
        say(DeepLinkHandOver::showedNoWindowLine(window, program(window), Answered::display, {},
                                                 false));
        return opensBeside(LinkHolder::Why::notTheWindow);
    }
};

}  // namespace deep_link_hand_over

DeepLinkHandOver::Asked DeepLinkHandOver::askForTheWindow(const std::filesystem::path& directory,
                                                          const Asking& asking) {
    using namespace deep_link_hand_over;
    Launch launch{directory, asking, {}, {}, std::nullopt};
    auto standing = asking.standing ? asking.standing() : std::nullopt;
    launch.forward = bringForward(directory);
    if (launch.forward.outcome == Forward::noInstance) {
        return launch.asked;
    }
    if (standing && standing->window == 0 && startedWithin(launch.forward.peer, asking.newWindow)) {
        // A window just started listens before it claims its place with the service: it is
        // given its first moments to, and asked again once it has. The owner hears why the
        // start waits.
        const std::string line = youngListenerLine(
            launch.forward.listener, launch.program(launch.forward.listener),
            ageOf(launch.forward.peer), asking.newWindow);
        if (asking.say) {
            asking.say(line);
        } else {
            launch.say(line);
        }
        while (standing && standing->window == 0 &&
               startedWithin(launch.forward.peer, asking.newWindow)) {
            std::this_thread::sleep_for(asking.lookEvery);
            standing = asking.standing();
        }
        if (standing && standsAsTheWindow(launch.forward.peer, *standing)) {
            launch.forward = bringForward(directory);
            if (launch.forward.outcome == Forward::noInstance) {
                return launch.asked;
            }
        }
    }
    launch.standing = standing;
    if (!standing) {
        return launch.withoutService();
    }
    if (standsAsTheWindow(launch.forward.peer, *standing)) {
        return launch.fromTheWindow(*standing);
    }
    if (standing->window > 0) {
        return launch.besideTheWindow(*standing);
    }
    return launch.opensBeside(LinkHolder::Why::notTheWindow);
}

DeepLinkHandOver::Asked DeepLinkHandOver::askWithTheSocketFree(
    const Asking& asking, const std::optional<LinkHolder>& lying,
    const std::optional<std::filesystem::path>& linkFor) {
    Asked asked;
    const auto standing = asking.standing ? asking.standing() : std::nullopt;
    if (!standing || standing->window <= 0 || standing->window == ::getpid() ||
        standing->windowStarted == 0 ||
        platform::startTicks(standing->window) != standing->windowStarted) {
        return asked;
    }
    const pid_t window = standing->window;
    const auto showsPrompt = [&](pid_t process) {
        return process > 0 && asking.showsPrompt && asking.showsPrompt(process);
    };
    const auto shows = [&](pid_t process) {
        return asking.shows && asking.shows(process, asking.shownWithin);
    };
    const auto sayWhatWasNotReached = [&] {
        if (lying) {
            asked.lines.push_back(WindowPlaceNotice::lyingSentence(*lying));
        }
        if (linkFor) {
            asked.lines.push_back(lying && lying->aboutTheFolder()
                                      ? notHandedOnLine(window, *lying)
                                      : notHandedOnLine(window, *linkFor, !lying));
        }
    };
    // A prompt on screen, the turn holder's or the window's own, stays in front: the window is
    // brought right below it, without the keyboard, and counts only once it shows where the
    // owner sees it. The window stands and runs, but its socket cannot be reached: it takes it
    // again at its next look once the path is free.
    const pid_t prompt = showsPrompt(standing->turn) ? standing->turn
                         : standing->turn != window && showsPrompt(window) ? window
                                                                           : 0;
    const bool brought = prompt > 0 ? asking.bringBelow && asking.bringBelow(window, prompt)
                                    : asking.bringForward && asking.bringForward(window);
    if (!brought || !shows(window)) {
        // None of it shows: this start opens its own window, below the prompt that is up.
        return {};
    }
    if (prompt > 0) {
        asked.lines.push_back(waitingLine(window, {}));
        asked.end = Asked::End::promptWaits;
        asked.status = keptStatus;
    } else {
        asked.end = Asked::End::cameForward;
    }
    sayWhatWasNotReached();
    return asked;
}

}  // namespace quorvane
