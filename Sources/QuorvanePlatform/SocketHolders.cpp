#include "QuorvanePlatform/SocketHolders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace quorvane::platform {

namespace socket_holders {

// Listening, as the kernel's socket states count it.
constexpr unsigned listenState = 10;
// The most sockets, processes and descriptors one look reads: a user's session holds far
// fewer, and a look that would read more tells nothing it can vouch for.
constexpr std::size_t mostSockets = 1 << 16;
constexpr std::size_t mostDescriptors = 1 << 20;
// The slack between a process's start time as it is computed (from the boot time the kernel
// gives in whole seconds) and a file's time.
constexpr std::int64_t startSlackMicroseconds = 1'000'000;

using Descriptor = files::ScopedDescriptor;

// Whether the process `pidfd` names still runs: a descriptor of a process that ended tells
// so, whatever process has its id now.
bool pidfdRuns(int pidfd) {
    if (::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0) {
        return true;
    }
    // Not ours to signal (it became another user's), yet running.
    return errno == EPERM;
}

// Whether the file at `path` was made after `startMicroseconds` less the slack: a process
// that started after the socket there was bound is not the process that bound it.
bool startedBeforeTheFile(std::int64_t startMicroseconds, const std::filesystem::path& path) {
    struct stat status {};
    if (path.empty() || ::lstat(path.c_str(), &status) != 0) {
        return false;
    }
    const std::int64_t changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000 +
                                 status.st_ctim.tv_nsec / 1000;
    return startMicroseconds <= changed + startSlackMicroseconds;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text, int base = 10) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The listening sockets bound at the file `path` names now, as the kernel's socket
// diagnostics list them: each names the inode and device of the file it was bound at. None
// where the kernel offers no such list (`offered` false).
std::vector<std::uint64_t> diagnosedListeners(const struct stat& file, bool& offered) {
    offered = false;
    std::vector<std::uint64_t> found;
    Descriptor netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0) {
        return found;
    }
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = 1u << listenState;
    message.request.udiag_show = UDIAG_SHOW_VFS;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        return found;
    }
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    std::size_t seen = 0;
    for (;;) {
        pollfd wait{netlink.get(), POLLIN, 0};
        if (::poll(&wait, 1, 2000) <= 0) {
            return found;
        }
        const ssize_t got = ::recv(netlink.get(), buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return found;
        }
        auto length = static_cast<unsigned>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                offered = true;
                return found;
            }
            if (header->nlmsg_type == NLMSG_ERROR || ++seen > mostSockets ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
                return found;
            }
            const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
            auto rest = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
            for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, rest);
                 attribute = RTA_NEXT(attribute, rest)) {
                if (attribute->rta_type != UNIX_DIAG_VFS ||
                    RTA_PAYLOAD(attribute) < sizeof(unix_diag_vfs)) {
                    continue;
                }
                unix_diag_vfs vfs{};
                std::memcpy(&vfs, RTA_DATA(attribute), sizeof vfs);
                // The kernel's own device number: its major above the twenty bits of the minor.
                const bool sameFile =
                    vfs.udiag_vfs_ino == static_cast<std::uint32_t>(file.st_ino) &&
                    (vfs.udiag_vfs_dev >> 20) == ::major(file.st_dev) &&
                    (vfs.udiag_vfs_dev & 0xFFFFFu) == ::minor(file.st_dev);
                if (sameFile) {
                    found.push_back(socket->udiag_ino);
                }
            }
        }
    }
}

// Where the kernel lists no diagnostics: /proc/net/unix, the listening sockets by the path
// they were bound at (which a later socket may have taken since: all of them then).
std::vector<std::uint64_t> listedListeners(const std::filesystem::path& path) {
    std::vector<std::uint64_t> found;
    const int fd = ::open("/proc/net/unix", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return found;
    }
    const Descriptor file(fd);
    std::string text;
    std::array<char, 8192> chunk{};
    while (text.size() < (std::size_t{16} << 20)) {
        const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    // "Num RefCount Protocol Flags Type St Inode Path": the flags name a listener.
    constexpr std::uint64_t accepts = 0x10000;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty() && found.size() < mostSockets) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (std::exchange(first, false)) {
            continue;
        }
        std::array<std::string_view, 8> fields{};
        std::size_t count = 0;
        while (count < fields.size() && !line.empty()) {
            const auto start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) {
                break;
            }
            line.remove_prefix(start);
            const auto stop = count + 1 == fields.size() ? std::string_view::npos : line.find(' ');
            fields[count++] = line.substr(0, stop);
            line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
        }
        if (count < fields.size() || fields[7] != path.string()) {
            continue;
        }
        const auto flags = parseUnsigned(fields[3], 16);
        const auto inode = parseUnsigned(fields[6]);
        if (flags && inode && (*flags & accepts) != 0) {
            found.push_back(*inode);
        }
    }
    return found;
}

bool contains(const std::vector<pid_t>& processes, pid_t process) {
    return std::binary_search(processes.begin(), processes.end(), process);
}

// What one process's descriptors say of the sockets `names` names: it holds one, it holds none
// of them, or they could not be read (it hides what it runs) or not all of them (over the
// bound, counted in `read`).
enum class Holds { yes, no, unreadable };

// Where it holds one, `found` (when given) becomes the descriptor that names it.
Holds descriptorsName(pid_t process, const std::vector<std::string>& names, std::size_t& read,
                      int* found = nullptr) {
    const std::string directory = "/proc/" + std::to_string(process) + "/fd";
    DIR* descriptors = ::opendir(directory.c_str());
    if (descriptors == nullptr) {
        return errno == EACCES || errno == EPERM ? Holds::unreadable : Holds::no;
    }
    Holds holds = Holds::no;
    std::array<char, 64> target{};
    while (const dirent* descriptor = ::readdir(descriptors)) {
        if (descriptor->d_name[0] == '.') {
            continue;
        }
        if (++read > mostDescriptors) {
            holds = Holds::unreadable;
            break;
        }
        const ssize_t length =
            ::readlinkat(::dirfd(descriptors), descriptor->d_name, target.data(), target.size());
        if (length > 0 && static_cast<std::size_t>(length) < target.size() &&
            std::find(names.begin(), names.end(),
                      std::string_view(target.data(), static_cast<std::size_t>(length))) !=
                names.end()) {
            holds = Holds::yes;
            if (found != nullptr) {
                *found = static_cast<int>(parseUnsigned(descriptor->d_name).value_or(0));
            }
            break;
        }
    }
    ::closedir(descriptors);
    return holds;
}

// Whether descriptor `fd` of `process` names one of the sockets `names` names.
bool descriptorNames(pid_t process, int fd, const std::vector<std::string>& names) {
    const std::string link = "/proc/" + std::to_string(process) + "/fd/" + std::to_string(fd);
    std::array<char, 64> target{};
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    return length > 0 && static_cast<std::size_t>(length) < target.size() &&
           std::find(names.begin(), names.end(),
                     std::string_view(target.data(), static_cast<std::size_t>(length))) != names.end();
}

std::vector<std::string> socketNames(const std::vector<std::uint64_t>& inodes) {
    std::vector<std::string> names;
    for (const std::uint64_t inode : inodes) {
        names.push_back("socket:[" + std::to_string(inode) + "]");
    }
    return names;
}

}  // namespace socket_holders

namespace sh = socket_holders;

std::optional<SocketPeer> socketPeer(int socket, const std::filesystem::path& boundAt) {
    const auto credentials = peerCredentials(socket);
    if (!credentials || credentials->pid <= 0) {
        return std::nullopt;
    }
    SocketPeer peer;
    peer.process = credentials->pid;
    peer.user = credentials->uid;
    // Read before the look at whether it runs: a process that still runs then had it then.
    peer.started = startTicks(peer.process).value_or(0);
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0 && pidfd >= 0) {
        const sh::Descriptor descriptor(pidfd);
        peer.runs = peer.started != 0 && sh::pidfdRuns(descriptor.get());
    } else {
        const auto snapshot = readProcess(peer.process);
        peer.runs = peer.started != 0 && snapshot && !snapshot->ended &&
                    startTicks(peer.process) == peer.started &&
                    sh::startedBeforeTheFile(snapshot->startTimeMicroseconds, boundAt);
    }
    if (!peer.runs) {
        peer.started = 0;
    }
    return peer;
}

std::vector<std::uint64_t> listeningSocketInodes(const std::filesystem::path& path) noexcept {
    try {
        struct stat file {};
        if (::lstat(path.c_str(), &file) != 0 || !S_ISSOCK(file.st_mode)) {
            return {};
        }
        bool offered = false;
        auto found = sh::diagnosedListeners(file, offered);
        if (!offered) {
            found = sh::listedListeners(path);
        }
        // In one order, so two looks compare alike.
        std::sort(found.begin(), found.end());
        return found;
    } catch (...) {
        return {};
    }
}

SocketDescriptors processesHolding(const std::vector<std::uint64_t>& inodes) noexcept {
    SocketDescriptors result;
    try {
        if (inodes.empty()) {
            return result;
        }
        const std::vector<std::string> names = sh::socketNames(inodes);
        DIR* processes = ::opendir("/proc");
        if (processes == nullptr) {
            return result;
        }
        const uid_t user = ::getuid();
        std::size_t read = 0;
        while (const dirent* entry = ::readdir(processes)) {
            const auto number = sh::parseUnsigned(entry->d_name);
            if (!number || *number == 0 || *number > static_cast<std::uint64_t>(INT32_MAX)) {
                continue;
            }
            const auto process = static_cast<pid_t>(*number);
            const auto users = processUsers(process);
            if (!users || users->real != user) {
                continue;
            }
            switch (sh::descriptorsName(process, names, read)) {
                case sh::Holds::yes:
                    result.holding.push_back(process);
                    break;
                case sh::Holds::unreadable:
                    result.unreadable.push_back(process);
                    break;
                case sh::Holds::no:
                    break;
            }
        }
        ::closedir(processes);
        std::sort(result.holding.begin(), result.holding.end());
        std::sort(result.unreadable.begin(), result.unreadable.end());
    } catch (...) {
        return {};
    }
    return result;
}

SocketHolding holderOfListeningSocket(const std::filesystem::path& path,
                                      const std::optional<SocketPeer>& peer) noexcept {
    SocketHolding holding;
    try {
        // The file first: where the path names another by the time its sockets are read, a
        // later look finds that the file changed.
        struct stat file {};
        if (::lstat(path.c_str(), &file) != 0) {
            return holding;
        }
        const auto inodes = listeningSocketInodes(path);
        if (inodes.empty()) {
            return holding;
        }
        holding.listened = true;
        holding.sockets = inodes;
        holding.fileDevice = file.st_dev;
        holding.fileInode = file.st_ino;
        const SocketDescriptors descriptors = processesHolding(inodes);
        const bool peerRuns = peer && peer->runs && peer->process > 0;
        pid_t chosen = 0;
        if (peerRuns && (sh::contains(descriptors.holding, peer->process) ||
                         (descriptors.holding.empty() &&
                          sh::contains(descriptors.unreadable, peer->process)))) {
            chosen = peer->process;
        } else if (descriptors.holding.size() == 1) {
            chosen = descriptors.holding.front();
        }
        if (chosen == 0) {
            return holding;
        }
        const auto snapshot = readProcess(chosen);
        const auto ticks = startTicks(chosen);
        if (!snapshot || snapshot->ended || !ticks) {
            return holding;
        }
        holding.process = chosen;
        holding.startTimeMicroseconds = snapshot->startTimeMicroseconds;
        holding.startTicks = *ticks;
        holding.holderRead = sh::contains(descriptors.holding, chosen);
        if (holding.holderRead) {
            std::size_t read = 0;
            (void)sh::descriptorsName(chosen, sh::socketNames(inodes), read, &holding.holderDescriptor);
        }
    } catch (...) {
        return holding;
    }
    return holding;
}

int holderHandle(const SocketHolding& holding) noexcept {
    if (holding.process <= 0 || holding.startTicks == 0) {
        return -1;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, holding.process, 0));
    if (pidfd < 0) {
        return -1;
    }
    // Opened first: a process that still has that start time now is the one the handle names.
    if (startTicks(holding.process) != holding.startTicks) {
        ::close(pidfd);
        return -1;
    }
    return pidfd;
}

bool stillHeld(const std::filesystem::path& path, const SocketHolding& holding,
               int handle) noexcept {
    try {
        struct stat file {};
        if (!holding.listened || ::lstat(path.c_str(), &file) != 0 ||
            file.st_dev != holding.fileDevice || file.st_ino != holding.fileInode) {
            return false;
        }
        if (holding.process > 0 && (handle >= 0 ? !sh::pidfdRuns(handle)
                                                : startTicks(holding.process) != holding.startTicks)) {
            return false;
        }
        if (holding.process > 0 && holding.holderRead) {
            // A socket a process holds is open, and one bound at that file listens there: the
            // descriptor that named it first, then any of them.
            const std::vector<std::string> names = sh::socketNames(holding.sockets);
            std::size_t read = 0;
            return (holding.holderDescriptor >= 0 &&
                    sh::descriptorNames(holding.process, holding.holderDescriptor, names)) ||
                   sh::descriptorsName(holding.process, names, read) == sh::Holds::yes;
        }
        return listeningSocketInodes(path) == holding.sockets;
    } catch (...) {
        return false;
    }
}

bool askForWriters(int socket) noexcept {
    const int on = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

ssize_t receiveFromWriter(int socket, char* buffer, std::size_t size, pid_t& writer) noexcept {
    writer = 0;
    iovec part{buffer, size};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 4)> control{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    for (cmsghdr* header = got >= 0 ? CMSG_FIRSTHDR(&message) : nullptr; header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET) {
            continue;
        }
        if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred sender{};
            std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
            writer = sender.pid;
        } else if (header->cmsg_type == SCM_RIGHTS) {
            // Descriptors nobody asked for are closed unread.
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t index = 0; index < count; ++index) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(header) + index * sizeof(int), sizeof passed);
                if (passed >= 0) {
                    ::close(passed);
                }
            }
        }
    }
    return got;
}

}  // namespace quorvane::platform
