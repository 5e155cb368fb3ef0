#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Connections left behind by processes that ended: a child connects a socket its parent
// made, and exits; the parent goes on using the connection, which the kernel still names
// as the child's. And the frames of the local sockets, spoken by hand over such a
// connection.
namespace quorvane::testing {

// A socket and the address of `path`, or -1 when the path does not fit.
inline int socketFor(const std::filesystem::path& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// A connection to the socket at `path` made by this process; -1 when none could be made.
inline int connectedHere(const std::filesystem::path& path) {
    sockaddr_un address{};
    const int socket = socketFor(path, address);
    if (socket >= 0 &&
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// A connection to the socket at `path` made by a child of this process that has ended by
// the time this returns; -1 when it could not be made. The child does nothing but connect:
// this may be called from a process with threads.
inline int connectedByEndedChild(const std::filesystem::path& path) {
    sockaddr_un address{};
    const int socket = socketFor(path, address);
    if (socket < 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const int made = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::_exit(made == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// One connection spoken by hand: calls of its own, and the other end's frames read, calls
// of the other end left unanswered.
class HandSpokenConnection {
  public:
    explicit HandSpokenConnection(int socket) : socket_(socket) {
        timeval sending{5, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &sending, sizeof sending);
    }
    ~HandSpokenConnection() {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    HandSpokenConnection(const HandSpokenConnection&) = delete;
    HandSpokenConnection& operator=(const HandSpokenConnection&) = delete;

    bool valid() const { return socket_ >= 0; }

    // Sends a call; its identifier, or 0 when it could not be sent.
    std::uint64_t send(const std::string& method, const nlohmann::json& value = nlohmann::json::object(),
                       const std::optional<std::string>& body = std::nullopt) {
        const std::uint64_t id = nextID_++;
        nlohmann::json header = {{"kind", "call"}, {"id", id}, {"method", method}};
        if (!value.is_null()) {
            header["value"] = value;
        }
        const std::string text = header.dump();
        std::string frame;
        put(frame, static_cast<std::uint32_t>(text.size()));
        put(frame, body ? static_cast<std::uint32_t>(body->size()) : 0xFFFF'FFFFu);
        frame += text;
        if (body) {
            frame += *body;
        }
        std::size_t done = 0;
        while (done < frame.size()) {
            const ssize_t sent = ::send(socket_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                // The other end that closed it says so here before anything is read.
                closed_ = closed_ || (sent < 0 && (errno == EPIPE || errno == ECONNRESET));
                return 0;
            }
            done += static_cast<std::size_t>(sent);
        }
        return id;
    }

    // The reply to call `id` (its header's value, and its body), skipping whatever else
    // comes; none when the connection ends or `limit` passes first. A frame once begun is
    // read whole, so a wait that ends leaves the connection where a frame starts.
    struct Reply {
        nlohmann::json value;
        std::string body;
    };
    std::optional<Reply> replyTo(std::uint64_t id, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto frame = nextFrame(deadline);
            if (!frame) {
                return std::nullopt;
            }
            if (frame->header.value("kind", "") == "reply" &&
                frame->header.value("id", std::uint64_t{0}) == id) {
                return Reply{frame->header.value("value", nlohmann::json()), std::move(frame->body)};
            }
        }
    }
    // The call and its reply.
    std::optional<Reply> call(const std::string& method,
                              const nlohmann::json& value = nlohmann::json::object(),
                              const std::optional<std::string>& body = std::nullopt,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const std::uint64_t id = send(method, value, body);
        if (id == 0) {
            return std::nullopt;
        }
        return replyTo(id, limit);
    }
    // Whether the other end closed the connection, as far as what has come says.
    bool closed() const { return closed_; }
    // True once the other end has closed the connection, reading and dropping what it
    // sent before, within `limit`.
    bool closedWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!closed_) {
            if (!nextFrame(deadline) && !closed_) {
                return false;
            }
        }
        return true;
    }

  private:
    struct Frame {
        nlohmann::json header;
        std::string body;
    };

    static void put(std::string& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    // Whether something comes before `deadline`.
    bool readable(std::chrono::steady_clock::time_point deadline) const {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watched{socket_, POLLIN, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long>(0, left.count())));
            if (ready > 0) {
                return true;
            }
            if (ready == 0 || errno != EINTR) {
                return false;
            }
        }
    }
    bool readAll(char* data, std::size_t size) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::size_t done = 0;
        while (done < size) {
            if (!readable(deadline)) {
                return false;
            }
            const ssize_t got = ::recv(socket_, data + done, size - done, 0);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                closed_ = true;
                return false;
            }
            done += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        return true;
    }
    // The next frame to come before `deadline`, read whole once it begins.
    std::optional<Frame> nextFrame(std::chrono::steady_clock::time_point deadline) {
        if (closed_ || !readable(deadline)) {
            return std::nullopt;
        }
        unsigned char prefix[8];
        if (!readAll(reinterpret_cast<char*>(prefix), sizeof prefix)) {
            return std::nullopt;
        }
        const auto length = [&](int at) {
            return (std::uint32_t{prefix[at]} << 24) | (std::uint32_t{prefix[at + 1]} << 16) |
                   (std::uint32_t{prefix[at + 2]} << 8) | std::uint32_t{prefix[at + 3]};
        };
        std::string header(length(0), '\0');
        const std::uint32_t bodyLength = length(4);
        std::string body(bodyLength == 0xFFFF'FFFFu ? 0 : bodyLength, '\0');
        if (!readAll(header.data(), header.size()) || !readAll(body.data(), body.size())) {
            closed_ = true;
            return std::nullopt;
        }
        auto parsed = nlohmann::json::parse(header, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            closed_ = true;
            return std::nullopt;
        }
        return Frame{std::move(parsed), std::move(body)};
    }

    int socket_ = -1;
    std::uint64_t nextID_ = 1;
    bool closed_ = false;
};

}  // namespace quorvane::testing
