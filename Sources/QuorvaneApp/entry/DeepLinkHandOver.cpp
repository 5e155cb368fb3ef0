#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "QuorvanePlatform/LocalIPC.hpp"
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

}  // namespace deep_link_hand_over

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
    if (!privateDirectory(directory)) {
        return Outcome::noInstance;
    }
    const std::string path = (directory / std::string(DeepLinks::handOverSocketName)).string();
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return Outcome::noInstance;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                                      sizeof(address)) != 0) {
        return Outcome::noInstance;
    }
    const auto peer = platform::peerCredentials(socket.get());
    if (!peer || peer->uid != ::getuid()) {
        return Outcome::noInstance;  // not ours: it gets nothing
    }
    if (link.size() > DeepLinks::maximumBytes) {
        return Outcome::dropped;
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
    if (::poll(&wait, 1, 2000) > 0 && ::recv(socket.get(), answer, sizeof(answer), 0) > 0 &&
        answer[0] == '1') {
        return Outcome::delivered;
    }
    return Outcome::noInstance;
}

}  // namespace quorvane
